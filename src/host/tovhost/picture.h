// The demo title's picture: an animated plasma coloured by the title's
// palette, with a glow that follows the pointer and a ring that spreads
// from each click.
//
// The plasma is smooth, so it is computed in the vertex shader at the
// corners of a grid of small cells (24 pixels) and interpolated across
// them; its fragment shader only writes the interpolated colour. The glow
// and the ring are sharp, so they are shaded per pixel, in a second pass on
// squares around them, added to the plasma. A software rasteriser (Mesa's
// llvmpipe, under Xvfb or SDL's offscreen driver) fills plain interpolated
// colour fast but shades per pixel slowly and samples textures more slowly
// still, so this keeps an idle demo cheap where a per-pixel plasma or a
// low-resolution texture stretched over the window would not.
#pragma once

#include <vector>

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
  float zoom = 1.0f;           ///< pattern scale (the mouse wheel changes it)
};

/// Draws PictureState into the current framebuffer.
class PictureRenderer {
 public:
  /// Number of palettes the picture knows.
  static constexpr int kPaletteCount = 4;
  /// Grid cell size in pixels (the colour is exact at the cells' corners).
  static constexpr int kCellPixels = 24;

  /// A renderer for `gl`; call Create on the render thread before use.
  explicit PictureRenderer(const GlApi& gl) : gl_(gl) {}
  PictureRenderer(const PictureRenderer&) = delete;
  PictureRenderer& operator=(const PictureRenderer&) = delete;

  /// Builds the program and its buffers (GL context current).
  Result<void> Create();
  /// Frees its GL objects (GL context current).
  void Release();
  /// Fills a framebuffer of width x height pixels.
  void Draw(const PictureState& state, int width, int height);

 private:
  void EnsureGrid(int columns, int rows);
  void DrawSpot(float x, float y, float half, float radius, float sharpness, const float colour[3]);

  const GlApi& gl_;
  GLuint program_ = 0;
  GLuint vertex_buffer_ = 0;
  GLuint index_buffer_ = 0;
  GLuint square_buffer_ = 0;
  GLuint spot_ = 0;
  GLuint vertex_array_ = 0;
  int columns_ = 0, rows_ = 0;
  GLsizei index_count_ = 0;
  GLint u_resolution_ = -1, u_time_ = -1, u_zoom_ = -1, u_palette_ = -1;
  GLint s_resolution_ = -1, s_centre_ = -1, s_half_ = -1, s_radius_ = -1, s_sharpness_ = -1, s_colour_ = -1;
};

}  // namespace tov::demo
