// The demo's picture: its light's triangle (it must hold the whole window whatever
// the size, time, zoom and palette, or pixels of older frames show through), and,
// against a recording GL, what one frame of it asks of the renderer. On a software
// rasteriser a frame's cost is in the pixels its draws cover and in the edges of its
// triangles (a fine grid of them cost four times a bare window), so the frame's
// shape is pinned: one opaque draw of one triangle, then blended squares only for
// what is on screen (the pointer's glow, a click's ring).
#include "picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <set>
#include <type_traits>
#include <string>
#include <vector>

namespace tov::demo {
namespace {

// One call of a frame that touches pixels.
struct Call {
  enum Kind { Clear, Draw } kind;
  GLsizei vertices = 0;       // Draw
  bool scissor = false;       // scissor test on at the call
  bool blend = false;         // blending on at the call
  GLint square_half = -1;     // Draw of a spot: its half size in pixels; -1: the plasma
};

// The GL the renderer sees. Function pointers have no state, so the recording is global;
// each test starts it afresh.
struct Recording {
  std::vector<Call> calls;
  std::set<GLenum> enabled;
  GLuint next_name = 1;
  float last_half = -1.0f;
};
Recording g_gl;

template <class R, class... A>
R Ignore(A...) {
  if constexpr (!std::is_void_v<R>) return R{};
}
template <class R, class... A>
void SetIgnored(R (*&slot)(A...)) {
  slot = &Ignore<R, A...>;
}

GlApi RecordingGl() {
  GlApi gl;
#define TOV_GL_IGNORE(name) SetIgnored(gl.name);
  TOV_GL_REQUIRED_FUNCTIONS(TOV_GL_IGNORE)
#undef TOV_GL_IGNORE
  gl.dialect = ShaderDialect::Glsl120;
  gl.CreateShader = [](GLenum) { return g_gl.next_name++; };
  gl.CreateProgram = [] { return g_gl.next_name++; };
  gl.GetShaderiv = [](GLuint, GLenum, GLint* out) { *out = GL_TRUE; };
  gl.GetProgramiv = [](GLuint, GLenum, GLint* out) { *out = GL_TRUE; };
  gl.GenBuffers = [](GLsizei n, GLuint* names) {
    for (GLsizei i = 0; i < n; ++i) names[i] = g_gl.next_name++;
  };
  // Each uniform its own location, so that the spot's half size can be told apart.
  gl.GetUniformLocation = [](GLuint, const GLchar* name) {
    return std::string(name) == "u_half" ? GLint{7} : GLint{1};
  };
  gl.Uniform1f = [](GLint location, GLfloat value) {
    if (location == 7) g_gl.last_half = value;
  };
  gl.Enable = [](GLenum cap) { g_gl.enabled.insert(cap); };
  gl.Disable = [](GLenum cap) { g_gl.enabled.erase(cap); };
  gl.Clear = [](GLbitfield) {
    g_gl.calls.push_back({Call::Clear, 0, g_gl.enabled.contains(GL_SCISSOR_TEST), g_gl.enabled.contains(GL_BLEND)});
  };
  gl.DrawElements = [](GLenum, GLsizei count, GLenum, const void*) {
    g_gl.calls.push_back({Call::Draw, count, g_gl.enabled.contains(GL_SCISSOR_TEST), g_gl.enabled.contains(GL_BLEND)});
  };
  gl.DrawArrays = [](GLenum, GLint, GLsizei count) {
    g_gl.calls.push_back({Call::Draw, count, g_gl.enabled.contains(GL_SCISSOR_TEST), g_gl.enabled.contains(GL_BLEND),
                          static_cast<GLint>(g_gl.last_half)});
  };
  return gl;
}

struct FrameCase {
  const char* name;
  PictureState state;
  int blended_squares;  // spots drawn after the plasma
};

void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

class PictureFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(PictureFrame, IsOneOpaqueRectangleAndBlendsOnlyTheSpotsShown) {
  const FrameCase& c = GetParam();
  // The last frame's overlays leave scissor and blending on, as a renderer may.
  g_gl = Recording{};
  g_gl.enabled = {GL_SCISSOR_TEST, GL_BLEND};
  const GlApi gl = RecordingGl();
  PictureRenderer picture(gl);
  ASSERT_TRUE(picture.Create());
  picture.Draw(c.state, 1280, 720);

  ASSERT_EQ(g_gl.calls.size(), static_cast<std::size_t>(1 + c.blended_squares));
  const Call& light = g_gl.calls[0];
  ASSERT_EQ(light.kind, Call::Draw);
  EXPECT_EQ(light.vertices, 6) << "the light is one rectangle: a grid's many edges cost a software rasteriser dearly";
  EXPECT_FALSE(light.blend) << "the light is opaque: blending it reads every pixel back";
  EXPECT_FALSE(light.scissor) << "a scissored light leaves older pixels showing";
  for (int i = 0; i < c.blended_squares; ++i) {
    const Call& spot = g_gl.calls[static_cast<std::size_t>(1 + i)];
    EXPECT_EQ(spot.kind, Call::Draw);
    EXPECT_TRUE(spot.blend) << "spot " << i << " adds to the light";
    // A spot covers a square around it, never the whole window.
    EXPECT_GT(spot.square_half, 0) << "spot " << i;
    EXPECT_LT(spot.square_half, 720) << "spot " << i;
  }
  EXPECT_FALSE(g_gl.enabled.contains(GL_BLEND)) << "blending is left off for what comes next";
  picture.Release();
}

PictureState Idle() { return PictureState{.time_s = 3.0}; }
PictureState Pointer() { return PictureState{.time_s = 3.0, .pointer_x = 600.0f, .pointer_y = 300.0f}; }
PictureState PointerAndRing() {
  return PictureState{.time_s = 3.0, .pointer_x = 600.0f, .pointer_y = 300.0f, .pulse = 0.4f, .pulse_x = 500.0f,
                      .pulse_y = 200.0f};
}
PictureState RingOnly() { return PictureState{.time_s = 3.0, .pulse = 0.9f, .pulse_x = 10.0f, .pulse_y = 10.0f}; }

INSTANTIATE_TEST_SUITE_P(Cases, PictureFrame,
                         testing::Values(FrameCase{"untouched", Idle(), 0}, FrameCase{"pointer_glow", Pointer(), 1},
                                         FrameCase{"glow_and_ring", PointerAndRing(), 2},
                                         FrameCase{"ring_alone", RingOnly(), 1}),
                         [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tov::demo

namespace tov::demo {
namespace {

// Whether clip-space point (x, y) is inside the triangle (or on its edge).
bool Inside(const std::array<PictureRenderer::Corner, 3>& t, float x, float y) {
  auto side = [&](int a, int b) {
    return (t[b].x - t[a].x) * (y - t[a].y) - (t[b].y - t[a].y) * (x - t[a].x);
  };
  const float d0 = side(0, 1), d1 = side(1, 2), d2 = side(2, 0);
  return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
}

TEST(PictureLight, HoldsTheWholeWindowWithPaletteColoursAtAnySizeTimeZoomAndPalette) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1280, 720}, {1, 1}, {4000, 300}, {300, 4000}, {16384, 16384}, {1024, 640}};
  const double times[] = {0.0, 1.7, 33.3, 1000.25, 86400.0 * 30};
  const float zooms[] = {0.25f, 1.0f, 4.0f};
  const int palettes[] = {0, 1, 2, 3, -1, 9};
  for (const Size& size : sizes) {
    for (double time : times) {
      for (float zoom : zooms) {
        for (int palette : palettes) {
          PictureState state{.time_s = time, .palette = palette, .zoom = zoom};
          const auto light = PictureRenderer::Light(state, size.width, size.height);
          const std::string at = testing::PrintToString(size.width) + "x" + testing::PrintToString(size.height) +
                                 " t=" + testing::PrintToString(time) + " zoom=" + testing::PrintToString(zoom) +
                                 " palette=" + testing::PrintToString(palette);
          for (float x : {-1.0f, 1.0f}) {
            for (float y : {-1.0f, 1.0f}) EXPECT_TRUE(Inside(light, x, y)) << "window corner " << x << "," << y << " at " << at;
          }
          for (const auto& corner : light) {
            for (float c : corner.colour) {
              EXPECT_GE(c, 0.0f) << at;
              EXPECT_LE(c, 1.0f) << at;
            }
          }
        }
      }
    }
  }
}

float ColourDistance(const PictureRenderer::Corner& a, const PictureRenderer::Corner& b) {
  return std::fabs(a.colour[0] - b.colour[0]) + std::fabs(a.colour[1] - b.colour[1]) + std::fabs(a.colour[2] - b.colour[2]);
}

TEST(PictureLight, MovesWithTimeChangesWithThePaletteAndIsNoFlatColour) {
  const PictureState now{.time_s = 20.0};
  const auto light = PictureRenderer::Light(now, 1280, 720);
  // Three different colours: a blend, not one flat colour.
  EXPECT_GT(ColourDistance(light[0], light[1]), 0.1f);
  EXPECT_GT(ColourDistance(light[1], light[2]), 0.1f);
  // A few seconds on, the colours and the corners have moved.
  const auto later = PictureRenderer::Light(PictureState{.time_s = 24.0}, 1280, 720);
  EXPECT_GT(ColourDistance(light[0], later[0]), 0.02f);
  EXPECT_NE(light[0].x, later[0].x);
  // Another palette, other colours at the same moment.
  const auto other = PictureRenderer::Light(PictureState{.time_s = 20.0, .palette = 1}, 1280, 720);
  EXPECT_GT(ColourDistance(light[0], other[0]), 0.1f);
}

// The colour the light's triangle has at clip-space point (x, y), from the plane
// through its three corners (another way than the renderer's barycentric weights).
double PlaneColour(const std::array<PictureRenderer::Corner, 3>& t, double x, double y, int channel) {
  const double ax = t[1].x - t[0].x, ay = t[1].y - t[0].y, bx = t[2].x - t[0].x, by = t[2].y - t[0].y;
  const double da = t[1].colour[channel] - t[0].colour[channel], db = t[2].colour[channel] - t[0].colour[channel];
  const double det = ax * by - ay * bx;
  const double gx = (da * by - db * ay) / det, gy = (db * ax - da * bx) / det;
  return t[0].colour[channel] + gx * (x - t[0].x) + gy * (y - t[0].y);
}

TEST(PictureLight, WindowRectangleShowsTheTrianglesBlendAndIsExactlyAffine) {
  const PictureState states[] = {{.time_s = 0.0},
                                 {.time_s = 20.0, .palette = 1},
                                 {.time_s = 1000.25, .palette = 2, .zoom = 4.0f},
                                 {.time_s = 86400.0 * 30, .palette = 3, .zoom = 0.25f}};
  const int sizes[][2] = {{1280, 720}, {1, 1}, {4000, 300}, {16384, 16384}};
  for (const PictureState& state : states) {
    for (const auto& size : sizes) {
      const std::string at = "t=" + testing::PrintToString(state.time_s) + " " + testing::PrintToString(size[0]) + "x" +
                             testing::PrintToString(size[1]);
      const auto light = PictureRenderer::Light(state, size[0], size[1]);
      const auto quad = PictureRenderer::WindowQuad(light);
      const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(quad[k].x, corners[k][0]) << at;
        EXPECT_EQ(quad[k].y, corners[k][1]) << at;
        for (int channel = 0; channel < 3; ++channel) {
          EXPECT_NEAR(quad[k].colour[channel], PlaneColour(light, quad[k].x, quad[k].y, channel), 1.0 / 1024)
              << "corner " << k << " channel " << channel << " at " << at;
        }
      }
      // Bit for bit, as a rasteriser that checks for a true rectangle compares them: the
      // change along each edge is the same on the opposite edge.
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(quad[1].colour[channel] - quad[0].colour[channel], quad[3].colour[channel] - quad[2].colour[channel])
            << "channel " << channel << " at " << at;
        EXPECT_EQ(quad[2].colour[channel] - quad[0].colour[channel], quad[3].colour[channel] - quad[1].colour[channel])
            << "channel " << channel << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace tov::demo
