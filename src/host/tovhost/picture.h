// The demo title's picture, plain on purpose: the window filled with a colour of the
// title's palette that drifts with time, a square of light where the pointer is, and a
// square ring that spreads from each click. Every part is an opaque rectangle of one
// colour, all drawn in one call with one small shader. A host draws its own picture
// here; what matters for the overlays is only that it comes first and covers the window.
//
// Rectangles, not a clear: Mesa's software rasteriser (llvmpipe) fills a tile on its fast
// linear path only when every draw in it is a rectangle, and a tile that began with a clear
// and then got the caption's blended box cost more (docs/performance.md).
#pragma once

#include <array>
#include <cstddef>

#include "gl_api.h"

namespace tov::demo {

/// What the title wants the picture to show this frame.
struct PictureState {
  double time_s = 0.0;         ///< animation time
  int palette = 0;             ///< palette index (any value; wraps)
  float pointer_x = -1.0f;     ///< pointer in window pixels, y down; negative: none
  float pointer_y = -1.0f;     ///< pointer in window pixels
  float pulse = 0.0f;          ///< 0..1 strength of the click ring
  float pulse_x = 0.0f;        ///< where the last click was
  float pulse_y = 0.0f;        ///< where the last click was
  float zoom = 1.0f;           ///< size of the shapes (the mouse wheel changes it)
};

/// A filled rectangle of the picture in window pixels (y down) and its colour (RGB, 0..1).
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  std::array<float, 3> colour{};
};

/// One frame of the picture: the background, then the shapes over it in drawing order,
/// each inside the window and at least a pixel wide and high.
struct PictureFrame {
  std::array<float, 3> background{};
  std::array<PictureRect, 5> shapes{};  ///< the pointer's square, the ring's four sides
  std::size_t shape_count = 0;
};

/// Draws PictureState into the current framebuffer.
class PictureRenderer {
 public:
  /// Number of palettes the picture knows.
  static constexpr int kPaletteCount = 4;
  /// Half the side of the pointer's square, in window heights at zoom 1.
  static constexpr float kGlowHalf = 0.06f;

  /// What a frame of `state` shows in a window of width x height pixels.
  static PictureFrame Compose(const PictureState& state, int width, int height);

  /// A renderer for `gl`.
  explicit PictureRenderer(const GlApi& gl) : gl_(gl) {}
  PictureRenderer(const PictureRenderer&) = delete;
  PictureRenderer& operator=(const PictureRenderer&) = delete;

  /// Builds the program and its buffer (GL context current).
  Result<void> Create();
  /// Frees its GL objects (GL context current).
  void Release();
  /// Fills a framebuffer of width x height pixels (blending, scissor, depth test and
  /// culling are off afterwards).
  void Draw(const PictureState& state, int width, int height);

 private:
  const GlApi& gl_;
  GLuint program_ = 0;
  GLuint buffer_ = 0;
  GLuint vertex_array_ = 0;
};

}  // namespace tov::demo
