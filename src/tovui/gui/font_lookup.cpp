// System font lookup (fontconfig; Windows: the fixed Japanese font file) and mapped font files.
#include "gui/font_lookup.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>

#include <fmt/format.h>

// Only the metrics functions are used here (Dear ImGui in the base library has its own copy,
// which it does not export).
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include "stb_truetype.h"

#include "imgui.h"

namespace tov::ui {
namespace {

// Each probe holds letters that only a font made for the script has; Simplified Chinese
// asks for simplified forms, which a Japanese font mostly lacks. Arabic asks for the
// presentation forms too: joined letters are drawn with them.
constexpr ScriptFace kScripts[] = {
    {"Hebrew", "he", U"\u05D0\u05E9", "fonts-noto-core", U'\u05D4', U'H'},
    {"Arabic", "ar", U"\u0627\u0628\uFE91\uFEFB", "fonts-noto-core", U'\u0627', U'H'},
    {"Thai", "th", U"\u0E01\u0E32", "fonts-noto-core", U'\u0E01', U'x'},
    {"Devanagari", "hi", U"\u0915\u093F", "fonts-noto-core", U'\u0915', U'H'},
    {"Simplified Chinese", "zh-cn", U"\u4EEC\u8FD9\u8BF4", "fonts-noto-cjk", U'\u4E2D', U'H'},
    {"Korean", "ko", U"\uD55C\uAE00", "fonts-noto-cjk", U'\uD55C', U'H'},
#if defined(IMGUI_USE_WCHAR32)
    {"emoji", "", U"\U0001F600", "fonts-dejavu-core", U'\U0001F600', U'H'},
#endif
};

// A font file's face, read for its metrics.
struct Face {
  stbtt_fontinfo info{};
  int height = 0;  // ascender minus descender, in font units
};

std::optional<Face> ReadFace(std::span<const unsigned char> bytes, int index) {
  // Shorter than the smallest font header: not a font, and not to be read at all.
  if (bytes.size() < 12) return std::nullopt;
  const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), index);
  if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) return std::nullopt;
  Face face;
  if (stbtt_InitFont(&face.info, bytes.data(), offset) == 0) return std::nullopt;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&face.info, &ascent, &descent, &gap);
  face.height = ascent - descent;
  if (face.height <= 0) return std::nullopt;
  return face;
}

// How far a letter reaches above the baseline, in font units; nothing without the letter.
std::optional<int> Top(const Face& face, char32_t letter) {
  if (stbtt_FindGlyphIndex(&face.info, static_cast<int>(letter)) == 0) return std::nullopt;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (stbtt_GetCodepointBox(&face.info, static_cast<int>(letter), &x0, &y0, &x1, &y1) == 0 || y1 <= 0) {
    return std::nullopt;
  }
  return y1;
}

}  // namespace

std::optional<float> MatchingSize(std::span<const unsigned char> base, float base_size,
                                  std::span<const unsigned char> font, int index, char32_t reference,
                                  char32_t base_reference) {
  const std::optional<Face> base_face = ReadFace(base, 0);
  const std::optional<Face> face = ReadFace(font, index);
  if (!base_face || !face || base_size <= 0.0f) return std::nullopt;
  // Latin capitals first: fonts draw their other scripts to sit beside their own Latin.
  std::optional<int> top = Top(*face, U'H');
  std::optional<int> base_top = Top(*base_face, U'H');
  if (!top) {
    top = Top(*face, reference);
    base_top = Top(*base_face, base_reference);
  }
  if (!top || !base_top) return std::nullopt;
  const float base_px = base_size * static_cast<float>(*base_top) / static_cast<float>(base_face->height);
  const float size = base_px * static_cast<float>(face->height) / static_cast<float>(*top);
  // A font with odd metrics must not make its letters tiny or huge.
  return std::clamp(size, base_size * 0.75f, base_size * 2.0f);
}

std::span<const ScriptFace> Scripts() { return kScripts; }

std::string MissingFontsWarning(const FontChoice& choice) {
  std::string list;
  const auto add = [&list](std::string_view name, std::string_view package) {
    if (!list.empty()) list += ", ";
    list += fmt::format("{} ({})", name, package);
  };
  if (choice.fallback_missing) add("Latin Extended, Greek and Cyrillic", kFallbackPackage);
  for (std::size_t script : choice.missing) {
    if (script < std::size(kScripts)) add(kScripts[script].name, kScripts[script].package);
  }
  if (list.empty()) return {};
  return fmt::format("no font for {}; those characters show as boxes", list);
}

#if defined(_WIN32)

FontChoice FindSystemFonts() {
  FontChoice choice;
  choice.japanese = FontFile{"C:\\Windows\\Fonts\\msgothic.ttc", 0};
  return choice;
}

std::unique_ptr<MappedFont> MappedFont::Open(const std::string&) { return nullptr; }
MappedFont::~MappedFont() = default;

#else

FontChoice FindSystemFonts() {
  FontChoice choice;
  choice.japanese = fonts::MatchFont({.language = "ja"});
  // A monospaced face first, to sit well beside the monospaced base font.
  choice.fallback = fonts::MatchFont(
      {.family = "monospace", .characters = std::u32string_view(kFallbackProbe, std::size(kFallbackProbe))});
  choice.fallback_missing = !choice.fallback;
  // One face per script that no face chosen so far serves: a face that covers several
  // scripts (DejaVu Sans has Hebrew and Arabic, a CJK collection has Chinese and Korean)
  // is merged once.
  std::vector<FontFile> chosen;
  if (choice.japanese) chosen.push_back(*choice.japanese);
  if (choice.fallback) chosen.push_back(*choice.fallback);
  for (std::size_t i = 0; i < std::size(kScripts); ++i) {
    const ScriptFace& script = kScripts[i];
    bool covered = false;
    for (const FontFile& face : chosen) covered = covered || fonts::FaceCovers(face, script.probe);
    if (covered) continue;
    std::optional<FontFile> face =
        fonts::MatchFont({.family = "sans-serif", .language = script.language, .characters = script.probe});
    if (!face) {
      choice.missing.push_back(i);
      continue;
    }
    chosen.push_back(*face);
    choice.scripts.push_back({i, std::move(*face)});
  }
  return choice;
}

std::unique_ptr<MappedFont> MappedFont::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info{};
  void* data = MAP_FAILED;
  std::size_t size = 0;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    size = static_cast<std::size_t>(info.st_size);
    data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);  // the mapping stays
  if (data == MAP_FAILED) return nullptr;
  return std::unique_ptr<MappedFont>(new MappedFont(path, data, size));
}

MappedFont::~MappedFont() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

#endif

}  // namespace tov::ui
