// The frame-time graph: what it keeps of the frames it is drawn in and what it says of them.
#include "overlays/frame_time_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "settings/gui_settings.h"

namespace tov::ui {
namespace {

TEST(FrameTimeSummaryTest, FiguresAndAxisFollowTheFrames) {
  struct Case {
    const char* what;
    std::vector<float> frames;
    FrameTimeSummary expected;
  };
  // 100 frames at 10 ms but one at 50: the 1% low is that one frame (20 FPS).
  std::vector<float> spike(100, 10.0f);
  spike[40] = 50.0f;
  // 200 frames: the 1% low is the mean of the slowest two.
  std::vector<float> two_slow(200, 16.0f);
  two_slow[3] = 40.0f;
  two_slow[150] = 60.0f;
  const Case cases[] = {
      {"none", {}, {}},
      {"steady", {16.0f, 16.0f, 16.0f}, {16.0f, 16.0f, 16.0f, 62.5f, 15.75f, 16.25f}},
      {"jitter", {16.0f, 17.0f, 18.0f, 17.0f}, {16.0f, 17.0f, 18.0f, 1000.0f / 18.0f, 15.75f, 18.25f}},
      {"wide", {10.0f, 30.0f}, {10.0f, 20.0f, 30.0f, 1000.0f / 30.0f, 8.0f, 32.0f}},
      {"near zero", {0.1f, 0.2f}, {0.1f, 0.15f, 0.2f, 5000.0f, 0.0f, 0.45f}},
      {"spike", spike, {10.0f, 10.4f, 50.0f, 20.0f, 6.0f, 54.0f}},
      {"two slow", two_slow, {16.0f, 16.34f, 60.0f, 20.0f, 11.6f, 64.4f}},
  };
  std::vector<float> scratch;
  for (const Case& c : cases) {
    const FrameTimeSummary s = SummarizeFrameTimes(c.frames, scratch);
    EXPECT_NEAR(s.min_ms, c.expected.min_ms, 1e-4) << c.what;
    EXPECT_NEAR(s.average_ms, c.expected.average_ms, 1e-4) << c.what;
    EXPECT_NEAR(s.max_ms, c.expected.max_ms, 1e-4) << c.what;
    EXPECT_NEAR(s.low_1_fps, c.expected.low_1_fps, 1e-3) << c.what;
    EXPECT_NEAR(s.axis_min_ms, c.expected.axis_min_ms, 1e-4) << c.what;
    EXPECT_NEAR(s.axis_max_ms, c.expected.axis_max_ms, 1e-4) << c.what;
    // The axis holds every frame, never hiding one above or below it.
    for (float f : c.frames) {
      EXPECT_GE(f, s.axis_min_ms) << c.what;
      EXPECT_LE(f, s.axis_max_ms) << c.what;
    }
  }
}

class FrameTimeOverlayTest : public testing::Test {
 protected:
  FrameTimeOverlayTest() { context_.gui_settings = &settings_; }
  // One GUI frame after the last, taking `ms`.
  void Frame(FrameTimeOverlayDialog& graph, float ms) { graph.Sample(ms / 1000.0f, ++frame_); }

  int frame_ = 0;
  GuiSettings settings_;
  OverlayContext context_{};
};

TEST_F(FrameTimeOverlayTest, KeepsEachFramesOwnTimeAndTheNewestWhenFull) {
  FrameTimeOverlayDialog graph(context_);
  EXPECT_EQ(graph.Capacity(), 240u) << "the default length";
  Frame(graph, 10.0f);
  EXPECT_TRUE(graph.Frames().empty()) << "the first frame drawn measures how long the graph was shut";
  Frame(graph, 10.0f);
  Frame(graph, 50.0f);  // a hitch stays a single tall point, not spread over the next frames
  Frame(graph, 10.0f);
  EXPECT_EQ(graph.Frames(), (std::vector<float>{10.0f, 50.0f, 10.0f}));

  ASSERT_TRUE(settings_.frame_graph_frames.SetText(SettingLayer::User, "16"));
  std::vector<float> expected;
  for (int i = 0; i < 40; ++i) Frame(graph, 11.0f + static_cast<float>(i));
  for (int i = 24; i < 40; ++i) expected.push_back(11.0f + static_cast<float>(i));
  EXPECT_EQ(graph.Capacity(), 16u);
  EXPECT_EQ(graph.Frames(), expected) << "the newest 16, oldest first";

  // Longer again: what is kept stays, in order, and new frames follow it.
  ASSERT_TRUE(settings_.frame_graph_frames.SetText(SettingLayer::User, "20"));
  Frame(graph, 99.0f);
  expected.push_back(99.0f);
  EXPECT_EQ(graph.Frames(), expected);

  // Shut for a while (GUI frames it was not drawn in): the gap is no frame time.
  frame_ += 30;
  Frame(graph, 500.0f);
  Frame(graph, 12.0f);
  expected.push_back(12.0f);
  EXPECT_EQ(graph.Frames(), expected);
}

// Hidden while nothing else was on screen, the GUI ran no frames at all: the next frame
// number follows the last one drawn, and its interval is the whole time it was hidden.
// Showing the graph again starts a new run of frames.
TEST_F(FrameTimeOverlayTest, AShowingStartsAfreshAndTheTimeHiddenIsNoFrame) {
  FrameTimeOverlayDialog graph(context_);
  graph.OnShow();
  Frame(graph, 16.0f);
  Frame(graph, 16.0f);
  Frame(graph, 17.0f);
  graph.OnShow();           // hidden, then shown again; no GUI frame in between
  Frame(graph, 2033.0f);    // the first frame drawn measures the time hidden
  Frame(graph, 15.0f);
  EXPECT_EQ(graph.Frames(), (std::vector<float>{16.0f, 17.0f, 15.0f}));
}

TEST_F(FrameTimeOverlayTest, BrokenTimesAreNotKept) {
  FrameTimeOverlayDialog graph(context_);
  Frame(graph, 10.0f);
  Frame(graph, std::nanf(""));
  Frame(graph, -1.0f);
  Frame(graph, 0.0f);
  Frame(graph, std::numeric_limits<float>::infinity());
  EXPECT_TRUE(graph.Frames().empty());
  Frame(graph, 16.0f);
  EXPECT_EQ(graph.Frames(), std::vector<float>{16.0f}) << "a frame after a broken one counts";
}

}  // namespace
}  // namespace tov::ui
