// The demo title's caption: a few lines of text over its picture that say
// what each key does, and for a few seconds what just happened (an unlock, a
// prompt's answer). It is the title's own drawing, under the UI's overlays.
//
// The letters are TrueType glyphs (caption_font.h), so a notice shows every script a
// font on the machine has, laid out as the overlays' texts are (tov/base/text_layout.h:
// right-to-left runs read right to left, Arabic letters joined). Each box with its text
// is painted once into a texture (when the text or the window size changes) and drawn as
// one rectangle, texel for pixel; the fading of a notice is a uniform. A software rasteriser (llvmpipe) fills such a
// rectangle on its fast linear path, where drawing the letters as triangles each frame
// cost about a quarter of a bare window's frame.
//
// Layout: the key help sits in the top right corner, clear of the debug
// read-out (top left), the achievement toast (bottom right) and the debug
// watermark (bottom centre); the notice sits under it. Both are drawn on a
// dark box, in the larger of two sizes where that still leaves the debug
// read-out's column free.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "caption_font.h"
#include "gl_api.h"

namespace tov::demo {

/// Space around the text inside its box, in pixels.
inline constexpr float kCaptionPadding = 5.0f;
/// The boxes' colour (RGBA; a notice's alpha is also faded), and the text's.
inline constexpr float kCaptionBoxColour[4] = {0.0f, 0.0f, 0.0f, 0.55f};
inline constexpr float kCaptionHelpColour[4] = {1.0f, 1.0f, 0.92f, 1.0f};
inline constexpr float kCaptionNoticeColour[4] = {1.0f, 0.86f, 0.35f, 1.0f};

/// What the title writes over its picture this frame.
struct Caption {
  std::string help;            ///< UTF-8; lines separated by '\n'
  std::string notice;          ///< one UTF-8 line; empty: none
  float notice_alpha = 0.0f;   ///< 0..1, the notice's fade
};

/// Where a caption's boxes go in a window, in pixels (y down).
struct CaptionLayout {
  CaptionSize size = CaptionSize::Small;   ///< the letters' size
  float help_left = 0, help_top = 0;       ///< the help box
  float help_right = 0, help_bottom = 0;
  float notice_left = 0, notice_top = 0;   ///< the notice box (empty without a notice)
  float notice_right = 0, notice_bottom = 0;
};

/// Places a caption's boxes in a window of width x height pixels, measured with `font`.
CaptionLayout LayOutCaption(const Caption& caption, int width, int height, CaptionFont& font);

/// Paints a box of width x height pixels in kCaptionBoxColour with `text` at
/// kCaptionPadding from its top left corner, in `text_colour` (RGBA).
CaptionPicture PaintCaptionBox(std::string_view text, int width, int height, CaptionSize size,
                               const float text_colour[4], CaptionFont& font);

/// Draws a Caption over the current framebuffer.
class CaptionRenderer {
 public:
  /// A renderer for `gl`; call Create on the render thread before use. Its letters come
  /// from the faces `finder` names (fontconfig's by default).
  explicit CaptionRenderer(const GlApi& gl, CaptionFont::Finder finder = CaptionFont::SystemFinder())
      : gl_(gl), finder_(std::move(finder)) {}
  CaptionRenderer(const CaptionRenderer&) = delete;
  CaptionRenderer& operator=(const CaptionRenderer&) = delete;

  /// Builds the program and its buffers (GL context current) and finds the font.
  Result<void> Create();
  /// The font, once created (render thread).
  CaptionFont* Font() noexcept { return font_.get(); }
  /// Frees its GL objects (GL context current).
  void Release();
  /// Draws the caption over a framebuffer of width x height pixels.
  void Draw(const Caption& caption, int width, int height);

 private:
  void Rebuild(const Caption& caption, int width, int height);

  const GlApi& gl_;
  CaptionFont::Finder finder_;
  std::unique_ptr<CaptionFont> font_;
  GLuint program_ = 0;
  GLuint vertex_buffer_ = 0;
  GLuint vertex_array_ = 0;
  GLuint textures_[2] = {0, 0};  // the help's box, the notice's
  GLint u_resolution_ = -1, u_alpha_ = -1;
  // What the buffer and the textures hold.
  std::string built_help_, built_notice_;
  int built_width_ = 0, built_height_ = 0;
  bool built_ = false;
  bool shown_[2] = {false, false};
  GLint first_[2] = {0, 0};  // each box's first vertex
};

}  // namespace tov::demo
