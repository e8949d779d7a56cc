// The title's caption; see caption.h.
#include "caption.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tov::demo {
namespace {

// a_position is in window pixels, y down; a_place is where in the box's picture.
constexpr const char* kVertexShader = R"(
uniform vec2 u_resolution;
ATTRIBUTE vec2 a_position;
ATTRIBUTE vec2 a_place;
VARYING_OUT vec2 v_place;
void main() {
  v_place = a_place;
  gl_Position = vec4(a_position.x / u_resolution.x * 2.0 - 1.0, 1.0 - a_position.y / u_resolution.y * 2.0, 0.0, 1.0);
}
)";

// The picture is premultiplied; u_alpha fades all of it (box and letters) at once.
constexpr const char* kFragmentShader = R"(
uniform sampler2D u_picture;
uniform float u_alpha;
VARYING_IN vec2 v_place;
void main() { FRAG_COLOR = TEXTURE2D(u_picture, v_place) * u_alpha; }
)";

constexpr float kMargin = 10.0f;       // from the window's edges, in pixels
constexpr float kGap = 6.0f;           // between the help box and the notice box
// The debug read-out opens at (10, 10), 220 wide: boxes keep left of this free.
constexpr float kDebugColumn = 240.0f;
// Clamping comes first because a value above 1 would wrap around in eight bits. A box alpha of
// 0.55 gives 140.25, stored as 140.
std::uint8_t Byte(float unit) { return static_cast<std::uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

// Fills the whole box, then has the font blend the letters over it. A size without area gives a
// picture of zero width and height with no bytes.
CaptionPicture PaintCaptionBox(std::string_view text, int width, int height, CaptionSize size,
                               const float text_colour[4], CaptionFont& font) {
  CaptionPicture picture;
  if (width <= 0 || height <= 0) return picture;
  picture.width = width;
  picture.height = height;
  const float a = std::clamp(kCaptionBoxColour[3], 0.0f, 1.0f);
  // The colour is multiplied by its alpha here because Draw blends with GL_ONE as the source
  // factor and so doesn't multiply again. The bytes go blue, green, red, alpha.
  const std::uint8_t box[4] = {Byte(kCaptionBoxColour[2] * a), Byte(kCaptionBoxColour[1] * a),
                               Byte(kCaptionBoxColour[0] * a), Byte(a)};
  picture.bgra.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
  for (std::size_t i = 0; i < picture.bgra.size(); i += 4) std::memcpy(picture.bgra.data() + i, box, sizeof box);
  const int padding = static_cast<int>(kCaptionPadding);
  font.Paint(text, size, padding, padding, text_colour, picture);
  return picture;
}

// Both boxes share the right edge and grow to the left with their text. An empty help text, or a
// window without area, leaves the layout at its zeros, and Rebuild shows no box for those.
CaptionLayout LayOutCaption(const Caption& caption, int width, int height, CaptionFont& font) {
  CaptionLayout layout;
  if (width <= 0 || height <= 0 || caption.help.empty()) return layout;
  // Large text where it leaves the debug read-out's column free, else the small size.
  const auto widest_at = [&](CaptionSize size) {
    // The wider text decides, so both boxes get the same letter size. The notice counts only when
    // there is one.
    return std::max(font.TextWidth(caption.help, size), caption.notice.empty() ? 0 : font.TextWidth(caption.notice, size));
  };
  // The left edge the wider box would have with large letters. In a window 800 wide, text of 540
  // pixels gives 800 - 10 - 540 - 10 = 240 and stays Large; at 541 both texts turn Small.
  const float large_left =
      static_cast<float>(width) - kMargin - static_cast<float>(widest_at(CaptionSize::Large)) - 2 * kCaptionPadding;
  layout.size = large_left >= kDebugColumn ? CaptionSize::Large : CaptionSize::Small;

  layout.help_right = static_cast<float>(width) - kMargin;
  // In a narrow window the left edge stops at the margin, so the box becomes narrower than its
  // text and the font clips the letters at the picture's right side.
  layout.help_left = std::max(
      kMargin, layout.help_right - static_cast<float>(font.TextWidth(caption.help, layout.size)) - 2 * kCaptionPadding);
  layout.help_top = kMargin;
  layout.help_bottom =
      layout.help_top + static_cast<float>(font.TextHeight(caption.help, layout.size)) + 2 * kCaptionPadding;
  if (!caption.notice.empty()) {
    layout.notice_right = layout.help_right;
    layout.notice_left = std::max(kMargin, layout.notice_right -
                                               static_cast<float>(font.TextWidth(caption.notice, layout.size)) -
                                               2 * kCaptionPadding);
    // Hung from the help's measured bottom, so more lines of help push the notice down.
    layout.notice_top = layout.help_bottom + kGap;
    layout.notice_bottom =
        layout.notice_top + static_cast<float>(font.TextHeight(caption.notice, layout.size)) + 2 * kCaptionPadding;
  }
  return layout;
}

// Needs the GL context current. The font is made before the program, so Font() has one even when
// the shaders fail to build; program_ then stays 0, which makes Draw return at once.
Result<void> CaptionRenderer::Create() {
  font_ = std::make_unique<CaptionFont>(finder_);
  // The order of the two names matters: Draw feeds the position through attribute 0 and the place
  // through attribute 1.
  auto program = BuildProgram(gl_, kVertexShader, kFragmentShader, {"a_position", "a_place"});
  if (!program) return ForwardError(program);
  program_ = *program;
  u_resolution_ = gl_.GetUniformLocation(program_, "u_resolution");
  u_alpha_ = gl_.GetUniformLocation(program_, "u_alpha");
  gl_.UseProgram(program_);
  // A sampler's unit is stored in the program, so setting it once is enough; Draw binds each
  // picture to unit 0.
  gl_.Uniform1i(gl_.GetUniformLocation(program_, "u_picture"), 0);
  gl_.UseProgram(0);
  // Without vertex array objects the name stays 0, and Draw and Release test for that.
  if (gl_.use_vertex_arrays) gl_.GenVertexArrays(1, &vertex_array_);
  gl_.GenBuffers(1, &vertex_buffer_);
  gl_.GenTextures(2, textures_);
  for (const GLuint texture : textures_) {
    // These parameters belong to the texture object and outlast later uploads. Box pictures have
    // arbitrary sizes, which OpenGL ES 2 samples only with clamped edges and a filter that uses no
    // mipmaps.
    gl_.BindTexture(GL_TEXTURE_2D, texture);
    // Drawn pixel for texel: nearest is exact, and the fastest to sample.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  gl_.BindTexture(GL_TEXTURE_2D, 0);
  return {};
}

// Zeroing the names makes a second call harmless and stops Draw until Create has run again.
// Clearing built_ then forces a rebuild, since the new textures are empty. The font is kept.
void CaptionRenderer::Release() {
  if (vertex_array_ != 0) gl_.DeleteVertexArrays(1, &vertex_array_);
  if (vertex_buffer_ != 0) gl_.DeleteBuffers(1, &vertex_buffer_);
  // Create makes both textures in one call, so the first name stands for the pair.
  if (textures_[0] != 0) gl_.DeleteTextures(2, textures_);
  if (program_ != 0) gl_.DeleteProgram(program_);
  vertex_array_ = vertex_buffer_ = program_ = textures_[0] = textures_[1] = 0;
  built_ = false;
}

// Repaints both textures and refills the one vertex buffer they share. Draw calls this only when
// the texts or the window size differ from the built_ fields.
void CaptionRenderer::Rebuild(const Caption& caption, int width, int height) {
  const CaptionLayout layout = LayOutCaption(caption, width, height, *font_);
  // Refers to the caption's strings rather than copying them, so a Part must not outlive this
  // call.
  struct Part {
    const std::string& text;
    float left, top, right, bottom;
    const float* colour;
  };
  const Part parts[2] = {
      {caption.help, layout.help_left, layout.help_top, layout.help_right, layout.help_bottom, kCaptionHelpColour},
      {caption.notice, layout.notice_left, layout.notice_top, layout.notice_right, layout.notice_bottom,
       kCaptionNoticeColour}};
  std::vector<float> vertices;
  for (int i = 0; i < 2; ++i) {
    const Part& part = parts[i];
    // The boxes sit on whole pixels, so each texel lands on one pixel; what falls
    // below the window is not painted (a box is never wider than the window).
    const float left = std::round(part.left), top = std::round(part.top);
    const float right = std::round(part.right);
    const float bottom = std::min(std::round(part.bottom), static_cast<float>(height));
    // A box that starts below the window drops out here: with a height of 40 and a top at 52, the
    // bottom is cut to 40 and is no longer greater than the top.
    shown_[i] = !part.text.empty() && right > left && bottom > top;
    if (!shown_[i]) continue;
    const CaptionPicture picture = PaintCaptionBox(part.text, static_cast<int>(right - left),
                                                   static_cast<int>(bottom - top), layout.size, part.colour, *font_);
    gl_.BindTexture(GL_TEXTURE_2D, textures_[i]);
    UploadBgraTexture(gl_, picture.width, picture.height, picture.bgra.data());
    // Two triangles of a list, which llvmpipe takes for a rectangle: x, y, s, t per corner.
    first_[i] = static_cast<GLint>(vertices.size() / 4);
    // Each corner takes four floats, so a box adds 24 floats or six vertices. The notice therefore
    // starts at vertex 6 after a shown help box, and at 0 without one.
    vertices.insert(vertices.end(), {left,  top,    0.0f, 0.0f, right, top,    1.0f, 0.0f, left,  bottom, 0.0f, 1.0f,
                                     left,  bottom, 0.0f, 1.0f, right, top,    1.0f, 0.0f, right, bottom, 1.0f, 1.0f});
  }
  gl_.BindTexture(GL_TEXTURE_2D, 0);
  gl_.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
  // Recorded even when no box is shown, so an empty result isn't rebuilt on each Draw. The
  // notice's alpha is left out because it is only a uniform, and a fade must not cause repainting.
  built_help_ = caption.help;
  built_notice_ = caption.notice;
  built_width_ = width;
  built_height_ = height;
  built_ = true;
}

void CaptionRenderer::Draw(const Caption& caption, int width, int height) {
  if (width <= 0 || height <= 0 || program_ == 0 || font_ == nullptr || (caption.help.empty() && caption.notice.empty())) {
    return;
  }
  if (!built_ || width != built_width_ || height != built_height_ || caption.help != built_help_ ||
      caption.notice != built_notice_) {
    Rebuild(caption, width, height);
  }
  // Only the notice fades; the help is drawn at full strength.
  const float alphas[2] = {1.0f, std::clamp(caption.notice_alpha, 0.0f, 1.0f)};

  gl_.Viewport(0, 0, width, height);
  gl_.Disable(GL_SCISSOR_TEST);
  gl_.Disable(GL_DEPTH_TEST);
  gl_.Disable(GL_CULL_FACE);
  gl_.Enable(GL_BLEND);
  gl_.BlendEquation(GL_FUNC_ADD);
  // Source over for a premultiplied picture: the bare box lets 1 - 0.55 = 0.45 of the colour
  // behind it through. The second pair of factors leaves the framebuffer's own alpha as it was.
  gl_.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  gl_.UseProgram(program_);
  gl_.Uniform2f(u_resolution_, static_cast<float>(width), static_cast<float>(height));
  if (vertex_array_ != 0) gl_.BindVertexArray(vertex_array_);
  gl_.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  gl_.EnableVertexAttribArray(0);
  gl_.EnableVertexAttribArray(1);
  // With a buffer bound, the last argument is a byte offset: corners are 16 bytes apart, with the
  // position at 0 and the place at 8. Without a vertex array this state is shared with other
  // drawing, so it is set on each Draw.
  gl_.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  gl_.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), reinterpret_cast<const void*>(2 * sizeof(float)));
  // The shader has no third attribute; one left enabled by other drawing would still have its own
  // pointer read by DrawArrays.
  gl_.DisableVertexAttribArray(2);
  gl_.ActiveTexture(GL_TEXTURE0);
  for (int i = 0; i < 2; ++i) {
    if (!shown_[i] || alphas[i] <= 0.0f) continue;
    gl_.BindTexture(GL_TEXTURE_2D, textures_[i]);
    gl_.Uniform1f(u_alpha_, alphas[i]);
    gl_.DrawArrays(GL_TRIANGLES, first_[i], 6);
  }
  gl_.BindTexture(GL_TEXTURE_2D, 0);
  gl_.DisableVertexAttribArray(1);
  gl_.Disable(GL_BLEND);
  gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
  if (vertex_array_ != 0) gl_.BindVertexArray(0);
}

}  // namespace tov::demo
