// The demo's picture: what a frame shows (the background fills the window, the shapes lie
// inside it, the colours stay in range, the pointer's square and the click's ring sit where
// they should) and, against a recording GL, what one frame asks of the renderer: the
// window's own rectangle, then one opaque rectangle per shape, and the state it leaves.
#include "picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace tov::demo {
namespace {

// One draw of a frame and the state it was made in.
struct DrawCall {
  GLint first = 0;
  GLsizei count = 0;
  // Taken from the set of enabled capabilities at the moment of the draw, so a later Enable or
  // Disable does not change it. The same goes for blend.
  bool scissor = false;
  bool blend = false;
};

// The GL the renderer sees. Function pointers have no state, so the recording is global;
// each test starts it afresh.
struct Recording {
  std::vector<DrawCall> draws;
  int clears = 0;
  std::vector<float> vertices;  // the last buffer uploaded
  // Holds what has been switched on and not yet off. A test may fill it beforehand to play the
  // state that earlier drawing left behind.
  std::set<GLenum> enabled;
  // Starts at 1 because GL reserves the name 0 for no object. Shaders, programs and buffers draw
  // from this one counter, so no two of them share a name.
  GLuint next_name = 1;
};
Recording g_gl;

// Takes the place of a GL function the tests do not watch. One that returns something yields a
// value-initialised result, such as 0 or a null pointer; a void one simply does nothing.
template <class R, class... A>
R Ignore(A...) {
  if constexpr (!std::is_void_v<R>) return R{};
}
// R and A are deduced from the type of the slot itself, so each slot receives the instance of
// Ignore with its exact signature and none has to be spelt out.
template <class R, class... A>
void SetIgnored(R (*&slot)(A...)) {
  slot = &Ignore<R, A...>;
}

// Fills the slots with Ignore first and then replaces the few whose effect a test reads. The order
// matters: the macro run last would overwrite the recording functions it lists. The lambdas
// capture nothing, since only then do they convert to plain function pointers, and so they write
// to g_gl directly.
GlApi RecordingGl() {
  GlApi gl;
#define TOV_GL_IGNORE(name) SetIgnored(gl.name);
  TOV_GL_REQUIRED_FUNCTIONS(TOV_GL_IGNORE)
#undef TOV_GL_IGNORE
  gl.dialect = ShaderDialect::Glsl120;
  gl.CreateShader = [](GLenum) { return g_gl.next_name++; };
  gl.CreateProgram = [] { return g_gl.next_name++; };
  // Answers any query with GL_TRUE, so a compile status reads as success without a compiler behind
  // it. GetProgramiv below does the same for linking.
  gl.GetShaderiv = [](GLuint, GLenum, GLint* out) { *out = GL_TRUE; };
  gl.GetProgramiv = [](GLuint, GLenum, GLint* out) { *out = GL_TRUE; };
  gl.GenBuffers = [](GLsizei n, GLuint* names) {
    for (GLsizei i = 0; i < n; ++i) names[i] = g_gl.next_name++;
  };
  gl.Enable = [](GLenum cap) { g_gl.enabled.insert(cap); };
  gl.Disable = [](GLenum cap) { g_gl.enabled.erase(cap); };
  // The size is in bytes: one rectangle of six vertices with five floats each is 120 bytes and
  // gives 30 floats. The data is copied because GL lets the caller reuse its memory once the call
  // returns, and each upload replaces the one before.
  gl.BufferData = [](GLenum, GLsizeiptr size, const void* data, GLenum) {
    const auto* floats = static_cast<const float*>(data);
    g_gl.vertices.assign(floats, floats + size / static_cast<GLsizeiptr>(sizeof(float)));
  };
  gl.Clear = [](GLbitfield) { ++g_gl.clears; };
  gl.DrawArrays = [](GLenum, GLint first, GLsizei count) {
    g_gl.draws.push_back({first, count, g_gl.enabled.contains(GL_SCISSOR_TEST), g_gl.enabled.contains(GL_BLEND)});
  };
  return gl;
}

PictureState Idle() { return PictureState{.time_s = 3.0}; }
PictureState Pointer() { return PictureState{.time_s = 3.0, .pointer_x = 600.0f, .pointer_y = 300.0f}; }
PictureState PointerAndRing() {
  return PictureState{.time_s = 3.0, .pointer_x = 600.0f, .pointer_y = 300.0f, .pulse = 0.4f, .pulse_x = 500.0f,
                      .pulse_y = 200.0f};
}
PictureState RingInACorner() { return PictureState{.time_s = 3.0, .pulse = 0.9f, .pulse_x = 10.0f, .pulse_y = 10.0f}; }

// Each vertex of the last buffer: x, y in clip space (y up), then r, g, b.
constexpr std::size_t kStride = 5;

// The extent of rectangle `i` of the last buffer (six vertices) in window pixels (y down),
// and whether its six vertices have one colour, `colour`.
struct Extent {
  double left, top, right, bottom;
};
// Undoes the mapping to clip space. At 1280 by 720, a clip x of 0 gives (0 + 1) / 2 * 1280 = 640,
// and a clip y of 1 gives (1 - 1) / 2 * 720 = 0, the top edge. Taking minima and maxima makes the
// order of the six vertices irrelevant.
Extent ExtentOf(std::size_t i, int width, int height) {
  // The sides start inverted and far outside any window, so the first vertex replaces all four.
  Extent e{1e9, 1e9, -1e9, -1e9};
  for (std::size_t v = i * 6; v < i * 6 + 6; ++v) {
    // at() throws when the buffer holds fewer rectangles than asked for, which fails the test
    // instead of reading past the end.
    const double x = (g_gl.vertices.at(v * kStride) + 1.0) / 2.0 * width;
    const double y = (1.0 - g_gl.vertices.at(v * kStride + 1)) / 2.0 * height;
    e = {std::min(e.left, x), std::min(e.top, y), std::max(e.right, x), std::max(e.bottom, y)};
  }
  return e;
}
// Compares exactly, as a colour is expected to reach the buffer unchanged. The offset of 2 skips a
// vertex's x and y.
bool AllOfColour(std::size_t i, const std::array<float, 3>& colour) {
  for (std::size_t v = i * 6; v < i * 6 + 6; ++v) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (g_gl.vertices.at(v * kStride + 2 + k) != colour[k]) return false;
    }
  }
  return true;
}

// Draws each state through the recording GL, composes the same state separately and matches the
// two: rectangle 0 is the background, rectangle i is shapes[i - 1]. This relies on Compose giving
// the same frame for the same state and size.
TEST(PictureFrame, IsTheWindowsRectangleThenOneOpaqueRectanglePerShapeInOneDraw) {
  struct Case {
    const char* name;
    PictureState state;
    // Leaves the background out, hence the 1 + c.shapes in the counts below.
    std::size_t shapes;
  };
  const Case cases[] = {
      {"untouched", Idle(), 0},
      {"pointer", Pointer(), 1},
      {"pointer and ring", PointerAndRing(), 4},      // the ring's top side lies above the window
      {"ring cut by the corner", RingInACorner(), 2},  // its top and left sides lie outside
  };
  constexpr int kWidth = 1280, kHeight = 720;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last frame's overlays leave scissor and blending on, as a renderer may.
    g_gl = Recording{};
    // Has to follow the reset, which empties the set. With both switched on here, the recorded
    // draw shows them off only if the renderer turned them off itself.
    g_gl.enabled = {GL_SCISSOR_TEST, GL_BLEND};
    const GlApi gl = RecordingGl();
    PictureRenderer picture(gl);
    ASSERT_TRUE(picture.Create());
    picture.Draw(c.state, kWidth, kHeight);
    const PictureFrame frame = PictureRenderer::Compose(c.state, kWidth, kHeight);
    // Fatal on a mismatch, because the loop below uses the expected count to index the shapes.
    ASSERT_EQ(frame.shape_count, c.shapes);

    EXPECT_EQ(g_gl.clears, 0) << "the window's rectangle covers every pixel; a clear under it is work for nothing";
    ASSERT_EQ(g_gl.draws.size(), 1u) << "one draw for the whole picture";
    const DrawCall& draw = g_gl.draws[0];
    EXPECT_EQ(draw.first, 0);
    ASSERT_EQ(draw.count, static_cast<GLsizei>(6 * (1 + c.shapes))) << "each rectangle two triangles of a list";
    // The buffer may be larger than what is drawn, but not smaller: with pointer and ring, 5
    // rectangles need 5 * 6 * 5 = 150 floats.
    ASSERT_GE(g_gl.vertices.size(), (1 + c.shapes) * 6 * kStride);
    EXPECT_FALSE(draw.blend) << "the picture is opaque: blending reads every pixel back";
    EXPECT_FALSE(draw.scissor) << "a scissored background leaves older pixels showing";
    for (std::size_t i = 0; i <= c.shapes; ++i) {
      const std::array<float, 3>& colour = i == 0 ? frame.background : frame.shapes[i - 1].colour;
      EXPECT_TRUE(AllOfColour(i, colour)) << "rectangle " << i << " has one colour, its own";
      const Extent e = ExtentOf(i, kWidth, kHeight);
      const Extent want = i == 0 ? Extent{0, 0, kWidth, kHeight}
                                 : Extent{double(frame.shapes[i - 1].x), double(frame.shapes[i - 1].y),
                                          double(frame.shapes[i - 1].x + frame.shapes[i - 1].width),
                                          double(frame.shapes[i - 1].y + frame.shapes[i - 1].height)};
      // A hundredth of a pixel leaves room for float rounding; one pixel of width is 2 / 1280 =
      // 0.0015625 in clip space.
      EXPECT_NEAR(e.left, want.left, 0.01) << "rectangle " << i;
      EXPECT_NEAR(e.top, want.top, 0.01) << "rectangle " << i << " (window y is down, clip space y up)";
      EXPECT_NEAR(e.right, want.right, 0.01) << "rectangle " << i;
      EXPECT_NEAR(e.bottom, want.bottom, 0.01) << "rectangle " << i;
    }
    EXPECT_FALSE(g_gl.enabled.contains(GL_SCISSOR_TEST)) << "the scissor is left off for what comes next";
    EXPECT_FALSE(g_gl.enabled.contains(GL_BLEND)) << "blending is left off for what comes next";
    picture.Release();
  }
}

TEST(PictureFrame, NothingIsDrawnIntoAnEmptyWindow) {
  g_gl = Recording{};
  const GlApi gl = RecordingGl();
  PictureRenderer picture(gl);
  ASSERT_TRUE(picture.Create());
  // Each call has one bad side only, a zero width and then a negative height, so both dimensions
  // have to be checked. The state has a pointer, which gives a shape to draw in a window of normal
  // size.
  picture.Draw(Pointer(), 0, 720);
  picture.Draw(Pointer(), 1280, -1);
  EXPECT_TRUE(g_gl.draws.empty());
  picture.Release();
}

// Tries every combination: 5 sizes, 6 times, 4 zooms, 6 palettes and 5 places make 3600 frames.
// The first failure ends the test, and `where` names the combination behind it.
TEST(PictureCompose, ShapesLieInsideTheWindowAndColoursInRangeWhateverTheState) {
  const int sizes[][2] = {{1280, 720}, {1, 1}, {4000, 300}, {300, 4000}, {16384, 16384}};
  // A NaN that reached a colour would be caught below, since each comparison with NaN is false and
  // the range check would fail.
  const double times[] = {0.0, 1.7, 1000.25, 86400.0 * 30, -5.0, std::numeric_limits<double>::quiet_NaN()};
  const float zooms[] = {0.25f, 1.0f, 40.0f, std::numeric_limits<float>::infinity()};
  // The -1 matters because % of a negative number is negative or zero in C++, which will not do as
  // an index.
  const int palettes[] = {0, 1, 2, 3, -1, 9};
  const float places[][2] = {{600.0f, 300.0f}, {0.0f, 0.0f}, {-50.0f, 20.0f}, {1e9f, 1e9f}, {5.0f, 9000.0f}};
  for (const auto& size : sizes) {
    for (double time : times) {
      for (float zoom : zooms) {
        for (int palette : palettes) {
          for (const auto& at : places) {
            const PictureState state{.time_s = time, .palette = palette, .pointer_x = at[0], .pointer_y = at[1],
                                     .pulse = 0.5f, .pulse_x = at[0], .pulse_y = at[1], .zoom = zoom};
            const PictureFrame frame = PictureRenderer::Compose(state, size[0], size[1]);
            const std::string where = std::to_string(size[0]) + "x" + std::to_string(size[1]) + " t=" +
                                      std::to_string(time) + " zoom=" + std::to_string(zoom) + " palette=" +
                                      std::to_string(palette) + " at " + std::to_string(at[0]) + "," + std::to_string(at[1]);
            for (float c : frame.background) {
              ASSERT_TRUE(c >= 0.0f && c <= 1.0f) << where;
            }
            for (std::size_t i = 0; i < frame.shape_count; ++i) {
              const PictureRect& r = frame.shapes[i];
              // A shape that falls wholly outside the window has to be left out of the frame;
              // keeping it with a width or height of 0 fails here.
              ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.width >= 1 && r.height >= 1) << "shape " << i << " " << where;
              ASSERT_TRUE(r.x + r.width <= size[0] && r.y + r.height <= size[1]) << "shape " << i << " " << where;
              for (float c : r.colour) ASSERT_TRUE(c >= 0.0f && c <= 1.0f) << "shape " << i << " " << where;
            }
          }
        }
      }
    }
  }
}

// Sums the channel differences: (0.5, 0.5, 0.5) and (0.6, 0.4, 0.5) are 0.2 apart. Channels within
// 0 to 1 give at most 3.
float Distance(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

TEST(PictureCompose, TheBackgroundDriftsWithTimeAndChangesWithThePalette) {
  const auto at = [](double t, int palette) {
    return PictureRenderer::Compose(PictureState{.time_s = t, .palette = palette}, 1280, 720).background;
  };
  EXPECT_GT(Distance(at(20.0, 0), at(24.0, 0)), 0.05f) << "a few seconds on, another colour";
  EXPECT_LT(Distance(at(20.0, 0), at(20.05, 0)), 0.02f) << "from frame to frame, a small step";
  EXPECT_GT(Distance(at(20.0, 0), at(20.0, 1)), 0.1f) << "another palette, another colour";
  // Holds as long as the number of palettes divides 5 - 1 = 4.
  EXPECT_EQ(at(20.0, 5), at(20.0, 1)) << "palettes wrap";
  // The first palette keeps one brightness whatever the time: what lies over it (the
  // caption's dark boxes) is told apart by brightness alone.
  for (double t = 0.0; t < 40.0; t += 1.3) {
    const std::array<float, 3> c = at(t, 0);
    EXPECT_NEAR((c[0] + c[1] + c[2]) / 3.0f, 0.5f, 0.02f) << "t=" << t;
  }
}

TEST(PictureCompose, ThePointersSquareIsCentredOnItAndFollowsTheZoom) {
  constexpr int kHeight = 720;
  for (float zoom : {1.0f, 2.0f, 0.5f}) {
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    const PictureFrame frame = PictureRenderer::Compose(
        PictureState{.time_s = 1.0, .pointer_x = 640.0f, .pointer_y = 360.0f, .zoom = zoom}, 1280, kHeight);
    ASSERT_EQ(frame.shape_count, 1u);
    const PictureRect& r = frame.shapes[0];
    // kGlowHalf is half a side as a share of the window's height, so the width of 1280 plays no
    // part and zoom 2 doubles the side.
    const double side = 2.0 * PictureRenderer::kGlowHalf * zoom * kHeight;
    // On whole pixels, covering every pixel the square touches.
    EXPECT_NEAR(r.width, side, 2.0);
    EXPECT_NEAR(r.height, side, 2.0);
    // An edge rounded outward moves by less than one pixel, so the side grows by less than 2 and
    // the centre moves by less than half a pixel.
    EXPECT_NEAR(r.x + r.width / 2.0, 640.0, 1.0);
    EXPECT_NEAR(r.y + r.height / 2.0, 360.0, 1.0);
    EXPECT_GT(r.colour[0] + r.colour[1] + r.colour[2],
              frame.background[0] + frame.background[1] + frame.background[2])
        << "the square is a light";
  }
}

TEST(PictureCompose, TheRingSpreadsFromTheClickAsItFades) {
  // The pulse runs downwards: 0.95 is a fresh click, 0.5 an older one and 0 none, so the smaller
  // pulse has to give the wider ring.
  const auto ring_width = [](float pulse) {
    const PictureFrame frame =
        PictureRenderer::Compose(PictureState{.time_s = 1.0, .pulse = pulse, .pulse_x = 640.0f, .pulse_y = 360.0f}, 1280, 720);
    // Not an ASSERT, because those return without a value and this lambda returns the width.
    EXPECT_EQ(frame.shape_count, 4u) << "four sides around the click";
    // Relies on Compose putting the ring's top side first; no pointer is set here, so no square
    // comes before it.
    const PictureRect& top = frame.shapes[0];
    EXPECT_NEAR(top.x + top.width / 2.0, 640.0, 1.0) << "centred on the click";
    return top.width;
  };
  const int fresh = ring_width(0.95f);
  const int older = ring_width(0.5f);
  EXPECT_GT(older, fresh) << "it spreads as it fades";
  // The click's position is still given, so it is the pulse of 0 alone that removes the ring.
  EXPECT_EQ(PictureRenderer::Compose(PictureState{.pulse = 0.0f, .pulse_x = 640.0f, .pulse_y = 360.0f}, 1280, 720).shape_count, 0u)
      << "a ring that has faded is gone";
}

}  // namespace
}  // namespace tov::demo
