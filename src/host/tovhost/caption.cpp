// The title's caption; see caption.h.
#include "caption.h"

#include <algorithm>
#include <cstring>

// The font's functions are static and its tables are read-only: one copy in this file.
#include "stb_easy_font.h"

namespace tov::demo {
namespace {

constexpr const char* kVertexShader = R"(
uniform vec2 u_resolution;
ATTRIBUTE vec2 a_position;
void main() {
  gl_Position = vec4(a_position.x / u_resolution.x * 2.0 - 1.0, 1.0 - a_position.y / u_resolution.y * 2.0, 0.0, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(
uniform vec3 u_colour;
uniform float u_alpha;
void main() { FRAG_COLOR = vec4(u_colour, u_alpha); }
)";

constexpr float kMargin = 10.0f;       // from the window's edges, in pixels
constexpr float kGap = 6.0f;           // between the help box and the notice box
// The debug read-out opens at (10, 10), 220 wide: boxes keep left of this free.
constexpr float kDebugColumn = 240.0f;
// A quad of stb_easy_font: four corners of x, y, z (floats) and a colour (4 bytes).
constexpr std::size_t kCornerBytes = 16;
constexpr std::size_t kQuadBytes = 4 * kCornerBytes;
// 16-bit indices (all GL ES 2 has) reach this many vertices.
constexpr std::size_t kMaxVertices = 65536;
constexpr std::size_t kBoxVertices = 5;  // see AddBox


// The font's own size of a text, in font pixels.
int TextWidth(const std::string& text) { return stb_easy_font_width(const_cast<char*>(text.c_str())); }
int TextHeight(const std::string& text) { return stb_easy_font_height(const_cast<char*>(text.c_str())); }

}  // namespace

CaptionLayout LayOutCaption(const Caption& caption, int width, int height) {
  CaptionLayout layout;
  if (width <= 0 || height <= 0 || caption.help.empty()) return layout;
  const int help_width = TextWidth(caption.help);
  const int notice_width = caption.notice.empty() ? 0 : TextWidth(caption.notice);
  const int widest = std::max(help_width, notice_width);
  // Large text where it leaves the debug read-out's column free, else the font's own size.
  const float large_left = static_cast<float>(width) - kMargin - static_cast<float>(2 * widest) - 2 * kCaptionPadding;
  layout.scale = large_left >= kDebugColumn ? 2 : 1;
  const float s = static_cast<float>(layout.scale);

  layout.help_right = static_cast<float>(width) - kMargin;
  layout.help_left = std::max(kMargin, layout.help_right - static_cast<float>(help_width) * s - 2 * kCaptionPadding);
  layout.help_top = kMargin;
  layout.help_bottom = layout.help_top + static_cast<float>(TextHeight(caption.help)) * s + 2 * kCaptionPadding;
  if (!caption.notice.empty()) {
    layout.notice_right = layout.help_right;
    layout.notice_left = std::max(kMargin, layout.notice_right - static_cast<float>(notice_width) * s - 2 * kCaptionPadding);
    layout.notice_top = layout.help_bottom + kGap;
    layout.notice_bottom = layout.notice_top + static_cast<float>(TextHeight(caption.notice)) * s + 2 * kCaptionPadding;
  }
  return layout;
}

Result<void> CaptionRenderer::Create() {
  auto program = BuildProgram(gl_, kVertexShader, kFragmentShader, {"a_position"});
  if (!program) return ForwardError(program);
  program_ = *program;
  u_resolution_ = gl_.GetUniformLocation(program_, "u_resolution");
  u_colour_ = gl_.GetUniformLocation(program_, "u_colour");
  u_alpha_ = gl_.GetUniformLocation(program_, "u_alpha");
  if (gl_.use_vertex_arrays) gl_.GenVertexArrays(1, &vertex_array_);
  gl_.GenBuffers(1, &vertex_buffer_);
  gl_.GenBuffers(1, &index_buffer_);
  return {};
}

void CaptionRenderer::Release() {
  if (vertex_array_ != 0) gl_.DeleteVertexArrays(1, &vertex_array_);
  if (vertex_buffer_ != 0) gl_.DeleteBuffers(1, &vertex_buffer_);
  if (index_buffer_ != 0) gl_.DeleteBuffers(1, &index_buffer_);
  if (program_ != 0) gl_.DeleteProgram(program_);
  vertex_array_ = vertex_buffer_ = index_buffer_ = program_ = 0;
  built_ = false;
}

// A box is four triangles that meet at its centre, not the usual two. Mesa 22.3's
// llvmpipe takes two triangles that make an axis-aligned rectangle of one colour
// for a rectangle, and on a framebuffer without a depth buffer (the demo's) its
// linear path leaves such a rectangle out of many of its 64x64 tiles when it is
// blended with an alpha below 1: the boxes came out as a patchwork of the picture
// and the box, whichever buffer, draw call, blend function or preceding draw. Four
// triangles are no rectangle to it, and are drawn right on every path. The text's
// quads are left as they are: small and opaque (or fading, and then drawn right
// too), they take the rectangle path correctly.
CaptionRenderer::Range CaptionRenderer::AddBox(float left, float top, float right, float bottom) {
  Range range{static_cast<GLsizei>(indices_.size()), 12};
  const auto base = static_cast<std::uint16_t>(vertices_.size() / 2);
  const auto at = [base](int i) { return static_cast<std::uint16_t>(base + i); };
  vertices_.insert(vertices_.end(),
                   {left, top, right, top, right, bottom, left, bottom, (left + right) * 0.5f, (top + bottom) * 0.5f});
  indices_.insert(indices_.end(), {at(0), at(1), at(4), at(1), at(2), at(4), at(2), at(3), at(4), at(3), at(0), at(4)});
  return range;
}

CaptionRenderer::Range CaptionRenderer::AddText(const std::string& text, float left, float top, int scale) {
  Range range{static_cast<GLsizei>(indices_.size()), 0};
  // Room is kept for the notice's box, which may follow.
  const std::size_t used = vertices_.size() / 2 + kBoxVertices;
  const std::size_t room = used < kMaxVertices ? (kMaxVertices - used) / 4 : 0;  // quads
  // About 270 bytes a character, the font says; more than enough.
  quads_.assign(std::min(room, text.size() * 8 + 16) * kQuadBytes, 0);
  const int count = stb_easy_font_print(0.0f, 0.0f, const_cast<char*>(text.c_str()), nullptr, quads_.data(),
                                        static_cast<int>(quads_.size()));
  const float s = static_cast<float>(scale);
  for (int q = 0; q < count; ++q) {
    const auto base = static_cast<std::uint16_t>(vertices_.size() / 2);
    for (int corner = 0; corner < 4; ++corner) {
      float xy[2];
      std::memcpy(xy, quads_.data() + static_cast<std::size_t>(q) * kQuadBytes + static_cast<std::size_t>(corner) * kCornerBytes,
                  sizeof xy);
      vertices_.push_back(left + xy[0] * s);
      vertices_.push_back(top + xy[1] * s);
    }
    indices_.insert(indices_.end(), {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                                     base, static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 3)});
    range.count += 6;
  }
  return range;
}

void CaptionRenderer::Rebuild(const Caption& caption, int width, int height) {
  vertices_.clear();
  indices_.clear();
  help_box_ = help_text_ = notice_box_ = notice_text_ = Range{};
  const CaptionLayout layout = LayOutCaption(caption, width, height);
  if (!caption.help.empty()) {
    help_box_ = AddBox(layout.help_left, layout.help_top, layout.help_right, layout.help_bottom);
    help_text_ = AddText(caption.help, layout.help_left + kCaptionPadding, layout.help_top + kCaptionPadding, layout.scale);
  }
  if (!caption.notice.empty()) {
    notice_box_ = AddBox(layout.notice_left, layout.notice_top, layout.notice_right, layout.notice_bottom);
    notice_text_ = AddText(caption.notice, layout.notice_left + kCaptionPadding, layout.notice_top + kCaptionPadding, layout.scale);
  }
  gl_.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(float)), vertices_.data(),
                 GL_STATIC_DRAW);
  // The element buffer binding belongs to the vertex array object when there is one.
  if (vertex_array_ != 0) gl_.BindVertexArray(vertex_array_);
  gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
  gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(std::uint16_t)),
                 indices_.data(), GL_STATIC_DRAW);
  built_help_ = caption.help;
  built_notice_ = caption.notice;
  built_width_ = width;
  built_height_ = height;
  built_ = true;
}

void CaptionRenderer::DrawRange(Range range, const float colour[4]) {
  if (range.count == 0) return;
  gl_.Uniform3fv(u_colour_, 1, colour);
  gl_.Uniform1f(u_alpha_, colour[3]);
  gl_.DrawElements(GL_TRIANGLES, range.count, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(static_cast<std::uintptr_t>(range.first) * sizeof(std::uint16_t)));
}

void CaptionRenderer::Draw(const Caption& caption, int width, int height) {
  if (width <= 0 || height <= 0 || program_ == 0 || (caption.help.empty() && caption.notice.empty())) return;
  const bool notice_shown = !caption.notice.empty() && caption.notice_alpha > 0.0f;
  if (!built_ || width != built_width_ || height != built_height_ || caption.help != built_help_ ||
      caption.notice != built_notice_) {
    Rebuild(caption, width, height);
  } else if (vertex_array_ != 0) {
    gl_.BindVertexArray(vertex_array_);
  }
  if (vertex_array_ == 0) gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);

  gl_.Viewport(0, 0, width, height);
  gl_.Disable(GL_SCISSOR_TEST);
  gl_.Disable(GL_DEPTH_TEST);
  gl_.Disable(GL_CULL_FACE);
  gl_.Enable(GL_BLEND);
  gl_.BlendEquation(GL_FUNC_ADD);
  gl_.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  gl_.UseProgram(program_);
  gl_.Uniform2f(u_resolution_, static_cast<float>(width), static_cast<float>(height));
  gl_.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  gl_.EnableVertexAttribArray(0);
  gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  gl_.DisableVertexAttribArray(1);
  gl_.DisableVertexAttribArray(2);

  DrawRange(help_box_, kCaptionBoxColour);
  DrawRange(help_text_, kCaptionHelpColour);
  if (notice_shown) {
    const float a = std::clamp(caption.notice_alpha, 0.0f, 1.0f);
    const float box[4] = {kCaptionBoxColour[0], kCaptionBoxColour[1], kCaptionBoxColour[2], kCaptionBoxColour[3] * a};
    const float text[4] = {kCaptionNoticeColour[0], kCaptionNoticeColour[1], kCaptionNoticeColour[2], kCaptionNoticeColour[3] * a};
    DrawRange(notice_box_, box);
    DrawRange(notice_text_, text);
  }
  gl_.Disable(GL_BLEND);
  gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
  if (vertex_array_ != 0) gl_.BindVertexArray(0);
}

}  // namespace tov::demo
