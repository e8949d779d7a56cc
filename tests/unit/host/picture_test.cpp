// The demo's picture: what a frame shows (the background fills the window, the shapes lie
// inside it, the colours stay in range, the pointer's square and the click's ring sit where
// they should) and, against a recording GL, what one frame asks of the renderer: a clear of
// the whole window, then one clear cut by the scissor per shape, and the state it leaves.
#include "picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace tov::demo {
namespace {

// One clear of a frame and the state it was made in.
struct ClearCall {
  bool scissor = false;
  bool blend = false;
  GLint box[4] = {};  // the scissor box at the call
  float colour[3] = {};
};

// The GL the renderer sees. Function pointers have no state, so the recording is global;
// each test starts it afresh.
struct Recording {
  std::vector<ClearCall> clears;
  int draws = 0;  // anything drawn other than by clearing
  std::set<GLenum> enabled;
  GLint box[4] = {};
  float colour[3] = {};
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
  gl.Enable = [](GLenum cap) { g_gl.enabled.insert(cap); };
  gl.Disable = [](GLenum cap) { g_gl.enabled.erase(cap); };
  gl.Scissor = [](GLint x, GLint y, GLsizei w, GLsizei h) {
    g_gl.box[0] = x;
    g_gl.box[1] = y;
    g_gl.box[2] = w;
    g_gl.box[3] = h;
  };
  gl.ClearColor = [](GLfloat r, GLfloat g, GLfloat b, GLfloat) {
    g_gl.colour[0] = r;
    g_gl.colour[1] = g;
    g_gl.colour[2] = b;
  };
  gl.Clear = [](GLbitfield) {
    ClearCall call{g_gl.enabled.contains(GL_SCISSOR_TEST), g_gl.enabled.contains(GL_BLEND)};
    std::copy(g_gl.box, g_gl.box + 4, call.box);
    std::copy(g_gl.colour, g_gl.colour + 3, call.colour);
    g_gl.clears.push_back(call);
  };
  gl.DrawArrays = [](GLenum, GLint, GLsizei) { ++g_gl.draws; };
  gl.DrawElements = [](GLenum, GLsizei, GLenum, const void*) { ++g_gl.draws; };
  return gl;
}

PictureState Idle() { return PictureState{.time_s = 3.0}; }
PictureState Pointer() { return PictureState{.time_s = 3.0, .pointer_x = 600.0f, .pointer_y = 300.0f}; }
PictureState PointerAndRing() {
  return PictureState{.time_s = 3.0, .pointer_x = 600.0f, .pointer_y = 300.0f, .pulse = 0.4f, .pulse_x = 500.0f,
                      .pulse_y = 200.0f};
}
PictureState RingInACorner() { return PictureState{.time_s = 3.0, .pulse = 0.9f, .pulse_x = 10.0f, .pulse_y = 10.0f}; }

TEST(PictureFrame, IsOneWholeClearThenOneScissoredClearPerShape) {
  struct Case {
    const char* name;
    PictureState state;
    std::size_t shapes;
  };
  const Case cases[] = {
      {"untouched", Idle(), 0},
      {"pointer", Pointer(), 1},
      {"pointer and ring", PointerAndRing(), 4},  // the ring's top side lies above the window
      {"ring cut by the corner", RingInACorner(), 2},  // its top and left sides lie outside
  };
  constexpr int kWidth = 1280, kHeight = 720;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last frame's overlays leave scissor and blending on, as a renderer may.
    g_gl = Recording{};
    g_gl.enabled = {GL_SCISSOR_TEST, GL_BLEND};
    const GlApi gl = RecordingGl();
    PictureRenderer picture(gl);
    ASSERT_TRUE(picture.Create());
    picture.Draw(c.state, kWidth, kHeight);
    const PictureFrame frame = PictureRenderer::Compose(c.state, kWidth, kHeight);
    ASSERT_EQ(frame.shape_count, c.shapes);

    EXPECT_EQ(g_gl.draws, 0) << "the picture is clears only";
    ASSERT_EQ(g_gl.clears.size(), 1 + c.shapes);
    const ClearCall& whole = g_gl.clears[0];
    EXPECT_FALSE(whole.scissor) << "a scissored background leaves older pixels showing";
    EXPECT_FALSE(whole.blend);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(whole.colour[k], frame.background[k]);
    for (std::size_t i = 0; i < c.shapes; ++i) {
      const ClearCall& clear = g_gl.clears[1 + i];
      const PictureRect& r = frame.shapes[i];
      EXPECT_TRUE(clear.scissor) << "shape " << i << " is cut to its rectangle";
      // GL's scissor box has y up.
      const GLint want[4] = {r.x, kHeight - r.y - r.height, r.width, r.height};
      for (int k = 0; k < 4; ++k) EXPECT_EQ(clear.box[k], want[k]) << "shape " << i << " box " << k;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(clear.colour[k], r.colour[k]) << "shape " << i;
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
  picture.Draw(Pointer(), 0, 720);
  picture.Draw(Pointer(), 1280, -1);
  EXPECT_TRUE(g_gl.clears.empty());
}

TEST(PictureCompose, ShapesLieInsideTheWindowAndColoursInRangeWhateverTheState) {
  const int sizes[][2] = {{1280, 720}, {1, 1}, {4000, 300}, {300, 4000}, {16384, 16384}};
  const double times[] = {0.0, 1.7, 1000.25, 86400.0 * 30, -5.0, std::numeric_limits<double>::quiet_NaN()};
  const float zooms[] = {0.25f, 1.0f, 40.0f, std::numeric_limits<float>::infinity()};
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
    const double side = 2.0 * PictureRenderer::kGlowHalf * zoom * kHeight;
    // On whole pixels, covering every pixel the square touches.
    EXPECT_NEAR(r.width, side, 2.0);
    EXPECT_NEAR(r.height, side, 2.0);
    EXPECT_NEAR(r.x + r.width / 2.0, 640.0, 1.0);
    EXPECT_NEAR(r.y + r.height / 2.0, 360.0, 1.0);
    EXPECT_GT(r.colour[0] + r.colour[1] + r.colour[2],
              frame.background[0] + frame.background[1] + frame.background[2])
        << "the square is a light";
  }
}

TEST(PictureCompose, TheRingSpreadsFromTheClickAsItFades) {
  const auto ring_width = [](float pulse) {
    const PictureFrame frame =
        PictureRenderer::Compose(PictureState{.time_s = 1.0, .pulse = pulse, .pulse_x = 640.0f, .pulse_y = 360.0f}, 1280, 720);
    EXPECT_EQ(frame.shape_count, 4u) << "four sides around the click";
    const PictureRect& top = frame.shapes[0];
    EXPECT_NEAR(top.x + top.width / 2.0, 640.0, 1.0) << "centred on the click";
    return top.width;
  };
  const int fresh = ring_width(0.95f);
  const int older = ring_width(0.5f);
  EXPECT_GT(older, fresh) << "it spreads as it fades";
  EXPECT_EQ(PictureRenderer::Compose(PictureState{.pulse = 0.0f, .pulse_x = 640.0f, .pulse_y = 360.0f}, 1280, 720).shape_count, 0u)
      << "a ring that has faded is gone";
}

}  // namespace
}  // namespace tov::demo
