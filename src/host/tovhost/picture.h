// The demo title's picture: a soft light of the title's palette that turns
// and drifts slowly across the window, with a glow that follows the pointer
// and a ring that spreads from each click.
//
// The light is one large triangle around the window whose three corners
// carry palette colours; the colour between them is interpolated, so every
// pixel of the window is a blend of the three and the frame is one opaque
// draw of whole screen tiles (drawn as the window's rectangle with the colours
// the triangle has at its corners, which is the same picture: llvmpipe's linear
// path, its fastest, takes rectangles only). That is what a software rasteriser (Mesa's
// llvmpipe, under Xvfb or SDL's offscreen driver) fills fastest: the cost of a
// draw there is in the edges of its triangles, which a fine grid of cells has
// everywhere (a vertex-shaded 24-pixel grid cost four times a bare window's
// clear), and in per-pixel shading, which a per-pixel plasma needs. The glow
// is a texture of a soft circle, drawn as a square added to the light; the
// ring, which grows, is shaded per pixel on a square around it.
#pragma once

#include <array>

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
  /// The pointer's glow, added to the light: kGlowStrength * exp(-x^2 * kGlowSharpness)
  /// at x window heights from the pointer, drawn on a square kGlowReach window heights
  /// from its centre to each side (where the glow is below 1/255).
  static constexpr float kGlowStrength = 0.55f;
  static constexpr float kGlowSharpness = 220.0f;
  static constexpr float kGlowReach = 0.16f;

  /// A corner of the light: where it is in GL's clip space (-1..1 is the
  /// window, y up) and its colour (RGB, each 0..1).
  struct Corner {
    float x, y;
    float colour[3];
  };
  /// The light's triangle for `state` in a window of width x height pixels
  /// (both above 0): it holds the whole window, and its corners' colours are
  /// the palette's, so every pixel is a blend of palette colours.
  static std::array<Corner, 3> Light(const PictureState& state, int width, int height);
  /// The same light as the window's own rectangle: corners (-1,-1), (1,-1), (-1,1),
  /// (1,1) with the colours the triangle has there. Each colour is an exact affine
  /// function of the corner (the fourth is the third plus the second minus the
  /// first, on a grid of 1/4096 where float sums are exact), so the rectangle shows
  /// the triangle's blend, and a rasteriser that checks for a true rectangle (Mesa's
  /// llvmpipe does, bit for bit) takes it for one.
  static std::array<Corner, 4> WindowQuad(const std::array<Corner, 3>& light);

  /// A renderer for `gl`; call Create on the render thread before use.
  explicit PictureRenderer(const GlApi& gl) : gl_(gl) {}
  PictureRenderer(const PictureRenderer&) = delete;
  PictureRenderer& operator=(const PictureRenderer&) = delete;

  /// Builds the program and its buffers (GL context current).
  Result<void> Create();
  /// Frees its GL objects (GL context current).
  void Release();
  /// Fills a framebuffer of width x height pixels (blending, scissor, depth
  /// test and culling are off afterwards).
  void Draw(const PictureState& state, int width, int height);

 private:
  void CreateGlowTexture();
  void DrawSpot(float x, float y, float half, float radius, float sharpness, const float colour[3]);

  const GlApi& gl_;
  GLuint program_ = 0;
  GLuint light_buffer_ = 0;
  GLuint square_buffer_ = 0;
  GLuint spot_ = 0;
  GLuint glow_ = 0;
  GLuint glow_texture_ = 0;
  GLuint vertex_array_ = 0;
  GLint s_resolution_ = -1, s_centre_ = -1, s_half_ = -1, s_radius_ = -1, s_sharpness_ = -1, s_colour_ = -1;
  GLint g_resolution_ = -1, g_centre_ = -1, g_half_ = -1;
};

}  // namespace tov::demo
