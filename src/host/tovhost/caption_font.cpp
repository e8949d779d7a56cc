// The caption's letters; see caption_font.h.
#include "caption_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "demo_log.h"
#include "tov/base/font_match.h"
#include "tov/base/text_layout.h"
#include "tov/base/utf8.h"

// stb_truetype's functions stay in this file (Dear ImGui in the base library has its own copy).
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include "stb_truetype.h"
// The built-in font for a machine without fonts.
#include "stb_easy_font.h"

namespace tov::demo {

// stbtt_fontinfo points into `bytes` rather than copying them, so the vector must live as long as
// `info` and must not be resized after stbtt_InitFont.
struct CaptionFont::Face {
  FaceFile file;
  std::vector<unsigned char> bytes;
  stbtt_fontinfo info{};
  // Font units: the distance from the top of a line to the baseline, and a line's height.
  int ascent = 0, descent = 0, line_gap = 0;
};

namespace {

// The built-in font: its pixels per font pixel at each size.
int EasyScale(CaptionSize size) { return size == CaptionSize::Large ? 2 : 1; }

// Text as the built-in font can show it: printable ASCII; anything else is '?'.
std::string EasyText(std::string_view text) {
  // Works by code point, not by byte, so a letter of several bytes becomes a single '?': "Zoë"
  // turns into "Zo?". Line breaks are kept because the built-in font's measuring and drawing both
  // follow them.
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = string::utf8_decode(text, at);
    shown.push_back(c == '\n' || (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?');
  }
  return shown;
}

std::uint8_t Byte(float unit) { return static_cast<std::uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f)); }

// Lays `coverage` (0..1) of `colour` over one premultiplied BGRA texel.
void Blend(std::uint8_t* texel, const float colour[4], float coverage) {
  // Source over on premultiplied values: the new colour is weighted by its alpha, and what is
  // there keeps the rest. Opaque white at coverage 0.2 over a texel of 0, 0, 0, 140 gives 51 in
  // each colour and 51 + 140 * 0.8 = 163 in alpha.
  const float a = std::clamp(colour[3] * coverage, 0.0f, 1.0f);
  if (a <= 0.0f) return;
  const float rgb[3] = {colour[2], colour[1], colour[0]};  // BGR order
  for (int k = 0; k < 3; ++k) texel[k] = Byte(rgb[k] * a + static_cast<float>(texel[k]) / 255.0f * (1.0f - a));
  texel[3] = Byte(a + static_cast<float>(texel[3]) / 255.0f * (1.0f - a));
}

// The right and bottom edges are exclusive. Clipping to the picture keeps the texel offsets inside
// its bytes, and an empty or reversed rectangle draws nothing.
void FillRect(CaptionPicture& picture, int x0, int y0, int x1, int y1, const float colour[4]) {
  for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) {
      Blend(picture.bgra.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + x) * 4u,
            colour, 1.0f);
    }
  }
}

// Whitespace draws nothing but still has a glyph.
bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000; }

std::optional<CaptionFont::FaceFile> FindWithFontconfig(char32_t code_point) {
  // Code point 0 asks for the family alone, which names the main face; any other is passed on as a
  // character the face should have.
  const std::u32string wanted = code_point != 0 ? std::u32string(1, code_point) : std::u32string();
  const std::optional<fonts::FaceFile> face = fonts::MatchFont({.family = "sans-serif", .characters = wanted});
  if (!face) return std::nullopt;
  return CaptionFont::FaceFile{face->path, face->index};
}

}  // namespace

CaptionFont::Finder CaptionFont::SystemFinder() { return &FindWithFontconfig; }

// The main face must be the first one loaded, since measuring and drawing take faces_.front() for
// the line metrics. If it fails to load, FaceFor returns before asking the finder, so no other
// face is loaded later and the built-in font stays in use. An empty finder has the same effect,
// without the warning.
CaptionFont::CaptionFont(Finder finder) : finder_(std::move(finder)) {
  if (!finder_) return;
  if (const std::optional<FaceFile> main = finder_(0)) LoadFace(*main);
  if (faces_.empty()) {
    log::Write(TitleLog(), log::Level::Warn, "no font for the caption, it shows ASCII letters only");
  }
}

// Defined here because destroying the faces needs the complete Face type, which the header only
// declares.
CaptionFont::~CaptionFont() = default;

// Returns the face's index in faces_, or -1 when it can't be used. Faces are only ever appended,
// so the indices remembered in face_of_ stay valid.
int CaptionFont::LoadFace(const FaceFile& file) {
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    if (faces_[i]->file.path == file.path && faces_[i]->file.index == file.index) return static_cast<int>(i);
  }
  // Tested after the search above, so a face already loaded is still found when the list is full.
  // The flag is set by the first request for a further face, and from then on FaceFor no longer
  // asks the finder.
  if (faces_.size() >= kMaxFaces) {
    faces_full_ = true;
    return -1;
  }
  std::error_code ec;
  // The size is checked before memory is taken for it. The error code form reports a missing file
  // without throwing.
  const std::uintmax_t size = std::filesystem::file_size(file.path, ec);
  if (ec || size == 0 || size > kMaxFileBytes) return -1;
  auto face = std::make_unique<Face>();
  face->file = file;
  face->bytes.resize(static_cast<std::size_t>(size));
  std::ifstream in(file.path, std::ios::binary);
  // A read that ends early also fails, so a file that shrank after its size was taken is not
  // parsed.
  if (!in.read(reinterpret_cast<char*>(face->bytes.data()), static_cast<std::streamsize>(size))) return -1;
  // A font collection holds several faces; this turns the face's index into its place in the file,
  // and is negative when there is no such face.
  const int offset = stbtt_GetFontOffsetForIndex(face->bytes.data(), file.index);
  if (offset < 0 || stbtt_InitFont(&face->info, face->bytes.data(), offset) == 0) {
    log::Write(TitleLog(), log::Level::Warn, "the caption cannot read the font {}", file.path);
    return -1;
  }
  stbtt_GetFontVMetrics(&face->info, &face->ascent, &face->descent, &face->line_gap);
  // The descent is normally negative, so the difference is the full height of the letters.
  // LineHeight divides by it, hence zero is refused.
  if (face->ascent - face->descent <= 0) return -1;
  faces_.push_back(std::move(face));
  return static_cast<int>(faces_.size() - 1);
}

// Looks in the remembered answers, then in the loaded faces with the main one first, and only then
// asks the finder, which may mean reading a font file. Failures are remembered as -1 too, so an
// unknown character isn't looked up again each time it is drawn.
int CaptionFont::FaceFor(char32_t c) {
  if (faces_.empty()) return -1;
  if (const auto known = face_of_.find(c); known != face_of_.end()) return known->second;
  // A long run of different characters must not grow the map without end.
  if (face_of_.size() >= 8192) face_of_.clear();
  const auto draws = [c](const Face& face) {
    const int glyph = stbtt_FindGlyphIndex(&face.info, static_cast<int>(c));
    // Glyph 0 is the font's "missing" glyph. A glyph without an outline counts as missing as well,
    // unless the character is blank by nature, so that another face gets its chance.
    return glyph != 0 && (IsBlank(c) || !stbtt_IsGlyphEmpty(&face.info, glyph));
  };
  int found = -1;
  for (std::size_t i = 0; i < faces_.size() && found < 0; ++i) {
    if (draws(*faces_[i])) found = static_cast<int>(i);
  }
  if (found < 0 && !faces_full_ && finder_) {
    if (const std::optional<FaceFile> file = finder_(c)) {
      const int loaded = LoadFace(*file);
      // The finder's answer is checked with the same test, because the face it names may still
      // lack a visible glyph.
      if (loaded >= 0 && draws(*faces_[static_cast<std::size_t>(loaded)])) found = loaded;
    }
  }
  face_of_[c] = found;
  return found;
}

// Not a plain query: it can load a face and so use up one of the few places for them.
bool CaptionFont::HasGlyph(char32_t code_point) { return FaceFor(code_point) >= 0; }

int CaptionFont::LineHeight(CaptionSize size) const {
  if (faces_.empty()) return stb_easy_font_height(const_cast<char*>("A")) * EasyScale(size);
  const Face& main = *faces_.front();
  const float px = Pixels(size);
  // The pixel size covers ascent to descent, and the line gap is added in proportion. With an
  // ascent of 1900, a descent of -500 and a gap of 200, the small size gives 13 * 2600 / 2400 =
  // 14.08, rounded up to 15.
  return static_cast<int>(std::ceil(px * static_cast<float>(main.ascent - main.descent + main.line_gap) /
                                    static_cast<float>(main.ascent - main.descent)));
}

int CaptionFont::TextHeight(std::string_view text, CaptionSize size) const {
  if (faces_.empty()) {
    const std::string shown = EasyText(text);
    return stb_easy_font_height(const_cast<char*>(shown.c_str())) * EasyScale(size);
  }
  // Empty text counts as one line, and a closing line break adds an empty one. PaintVisual steps
  // down in the same way, so the box fits what is drawn.
  const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  return lines * LineHeight(size);
}

// Must add up the same kerning, advances and empty boxes as PaintVisual moves its pen by, or the
// box would no longer fit its text. The sum stays fractional and is rounded up once at the end, so
// rounding errors don't pile up over a long line.
int CaptionFont::LineWidth(std::string_view line, CaptionSize size) {
  const float px = Pixels(size);
  float width = 0.0f;
  int last_face = -1, last_glyph = 0;
  for (std::size_t at = 0; at < line.size();) {
    const char32_t c = string::utf8_decode(line, at);
    const int index = FaceFor(c);
    if (index < 0) {
      width += px * 0.6f;  // the empty box
      last_face = -1;
      continue;
    }
    const Face& face = *faces_[static_cast<std::size_t>(index)];
    const float scale = stbtt_ScaleForPixelHeight(&face.info, px);
    const int glyph = stbtt_FindGlyphIndex(&face.info, static_cast<int>(c));
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&face.info, glyph, &advance, &bearing);
    // Glyph numbers mean something only within one face, so a pair is kerned only when both
    // letters come from the same one. Resetting last_face after an empty box rules out kerning
    // across it.
    if (last_face == index) width += scale * static_cast<float>(stbtt_GetGlyphKernAdvance(&face.info, last_glyph, glyph));
    width += scale * static_cast<float>(advance);
    last_face = index;
    last_glyph = glyph;
  }
  return static_cast<int>(std::ceil(width));
}

int CaptionFont::TextWidth(std::string_view logical, CaptionSize size) {
  // Joined Arabic letters are narrower than the letters they stand for.
  const text::VisualText shown_text(logical);
  // A view into shown_text, which therefore has to stay alive until the end of the method.
  const std::string_view text = shown_text.view();
  if (faces_.empty()) {
    const std::string shown = EasyText(text);
    return stb_easy_font_width(const_cast<char*>(shown.c_str())) * EasyScale(size);
  }
  int widest = 0;
  std::size_t start = 0;
  // The comparison includes the end, so that an empty last line is visited too. After the last
  // line, start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    widest = std::max(widest, LineWidth(text.substr(start, end - start), size));
    start = end + 1;
  }
  return widest;
}

void CaptionFont::Paint(std::string_view text, CaptionSize size, int x, int y, const float colour[4],
                        CaptionPicture& picture) {
  // Has to outlive the call below, which reads its characters through a view.
  const text::VisualText shown(text);
  PaintVisual(shown.view(), size, x, y, colour, picture);
}

// Draws with the built-in font when no face is loaded, otherwise with the faces. Either way, what
// falls outside the picture is clipped, so the caller may pass text larger than its box.
void CaptionFont::PaintVisual(std::string_view text, CaptionSize size, int x, int y, const float colour[4],
                              CaptionPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return;
  if (faces_.empty()) {
    // The built-in font: each character a few solid quads on whole font pixels; a pixel is
    // a letter's when its centre is inside one.
    const std::string shown = EasyText(text);
    // About 270 bytes a character, the font says; 300 is more than enough. Bounded, so a
    // caller's long text cannot take unbounded memory.
    constexpr std::size_t kQuadBytes = 64, kMaxQuads = 16384;
    // Three characters take 1924 bytes. From 3492 characters on, the limit of 1,048,576 bytes
    // applies, and the quads that don't fit are left out.
    std::vector<char> quads(std::min(shown.size() * 300 + 1024, kMaxQuads * kQuadBytes));
    const int count = stb_easy_font_print(0.0f, 0.0f, const_cast<char*>(shown.c_str()), nullptr, quads.data(),
                                          static_cast<int>(quads.size()));
    const float s = static_cast<float>(EasyScale(size));
    for (int q = 0; q < count; ++q) {
      float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
      for (int corner = 0; corner < 4; ++corner) {
        float xy[2];
        // Each corner is 16 bytes and begins with x and y; the depth and colour after them are
        // ignored. Copying avoids reading floats through a pointer into a char buffer.
        std::memcpy(xy, quads.data() + static_cast<std::size_t>(q) * kQuadBytes + static_cast<std::size_t>(corner) * 16,
                    sizeof xy);
        left = std::min(left, xy[0]), right = std::max(right, xy[0]);
        top = std::min(top, xy[1]), bottom = std::max(bottom, xy[1]);
      }
      // Scales before rounding, and sends equal coordinates to equal pixels, so quads that touch
      // leave no gap. At the large size with an origin of 5, an edge at 3 lands on 11.
      const auto at = [s](float v, int origin) { return origin + static_cast<int>(std::lround(v * s)); };
      FillRect(picture, at(left, x), at(top, y), at(right, x), at(bottom, y), colour);
    }
    return;
  }

  const float px = Pixels(size);
  const Face& main = *faces_.front();
  const int line_height = LineHeight(size);
  const float main_scale = stbtt_ScaleForPixelHeight(&main.info, px);
  std::vector<unsigned char> coverage;
  int line_top = y;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Every face's glyphs sit on the main face's baseline.
    const float baseline = static_cast<float>(line_top) + std::round(main_scale * static_cast<float>(main.ascent));
    // The pen stays fractional along the line; rounding it per letter would make the spacing
    // uneven and drift from LineWidth's sum.
    float pen = static_cast<float>(x);
    int last_face = -1, last_glyph = 0;
    for (std::size_t at = 0; at < line.size();) {
      const char32_t c = string::utf8_decode(line, at);
      const int index = FaceFor(c);
      if (index < 0) {
        // No face has it: an empty box, as wide as the advance keeps for it.
        const int left = static_cast<int>(std::lround(pen + px * 0.08f));
        const int right = static_cast<int>(std::lround(pen + px * 0.52f));
        const int top = static_cast<int>(std::lround(baseline - px * 0.7f));
        const int bottom = static_cast<int>(std::lround(baseline));
        // Four strips one pixel thick form the frame. At 13 pixels with the pen at 5 and the
        // baseline at 20, it spans columns 6 to 12 and rows 11 to 20, ends excluded, and the pen
        // moves on to 12.8.
        FillRect(picture, left, top, right, top + 1, colour);
        FillRect(picture, left, bottom - 1, right, bottom, colour);
        FillRect(picture, left, top, left + 1, bottom, colour);
        FillRect(picture, right - 1, top, right, bottom, colour);
        pen += px * 0.6f;
        last_face = -1;
        continue;
      }
      const Face& face = *faces_[static_cast<std::size_t>(index)];
      const float scale = stbtt_ScaleForPixelHeight(&face.info, px);
      const int glyph = stbtt_FindGlyphIndex(&face.info, static_cast<int>(c));
      if (last_face == index) pen += scale * static_cast<float>(stbtt_GetGlyphKernAdvance(&face.info, last_glyph, glyph));
      int advance = 0, bearing = 0;
      stbtt_GetGlyphHMetrics(&face.info, glyph, &advance, &bearing);
      if (!IsBlank(c)) {
        // Drawn at the pen's fraction of a pixel, so letters keep their spacing.
        const float whole = std::floor(pen);
        const float shift = pen - whole;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The bitmap box is relative to the pen and the baseline with y down, so y0 is negative
        // for parts above the baseline. With the pen at 12.25, the shift is 0.25, and an x0 of 1
        // puts the first column at 13.
        stbtt_GetGlyphBitmapBoxSubpixel(&face.info, glyph, scale, scale, shift, 0.0f, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        // Bounds the bitmap a font can ask for: 60 pixels a side at the small size, 80 at the
        // large. A bigger glyph isn't drawn, but the pen still moves past it.
        if (w > 0 && h > 0 && w <= 4 * static_cast<int>(px) + 8 && h <= 4 * static_cast<int>(px) + 8) {
          // Clears the buffer for this glyph while reusing the memory of earlier ones.
          coverage.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
          stbtt_MakeGlyphBitmapSubpixel(&face.info, coverage.data(), w, h, w, scale, scale, shift, 0.0f, glyph);
          const int left = static_cast<int>(whole) + x0;
          const int top = static_cast<int>(baseline) + y0;
          for (int gy = 0; gy < h; ++gy) {
            const int py = top + gy;
            if (py < 0 || py >= picture.height) continue;
            for (int gx = 0; gx < w; ++gx) {
              const int pxl = left + gx;
              const unsigned char cover = coverage[static_cast<std::size_t>(gy) * static_cast<std::size_t>(w) + gx];
              if (pxl < 0 || pxl >= picture.width || cover == 0) continue;
              Blend(picture.bgra.data() +
                        (static_cast<std::size_t>(py) * static_cast<std::size_t>(picture.width) + pxl) * 4u,
                    colour, static_cast<float>(cover) / 255.0f);
            }
          }
        }
      }
      // Applies to blanks as well, which draw nothing but take up their width.
      pen += scale * static_cast<float>(advance);
      last_face = index;
      last_glyph = glyph;
    }
    line_top += line_height;
  }
}

}  // namespace tov::demo
