// The frame-time graph: what it keeps of the frames it is drawn in and what it says of them.
#include "overlays/frame_time_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "overlays/frame_scale.h"
#include "settings/gui_settings.h"

namespace tov::ui {
namespace {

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

// Steady frames within a tenth of the target never move the axis: the graph stays a
// flat line at the target instead of filling its height with jitter.
TEST_F(FrameTimeOverlayTest, TheScaleStaysStillForFramesNearTheTarget) {
  FrameTimeOverlayDialog graph(context_);
  const double base = graph.Scale().BaseTop();
  EXPECT_NEAR(graph.Scale().Target(), 1000.0 / 60.0, 1e-9) << "60 Hz without a known refresh rate";
  EXPECT_NEAR(base, 25.0, 1e-9);
  const float target = static_cast<float>(graph.Scale().Target());
  for (int i = 0; i < 2000; ++i) {
    // 16.41 to 16.94 ms as in the report, and the whole band of +-10 %.
    const float jitter = (i % 7 == 0) ? 1.1f : (i % 5 == 0) ? 0.9f : 0.985f + 0.03f * static_cast<float>(i % 3);
    Frame(graph, target * jitter);
    ASSERT_EQ(graph.Scale().Top(), base) << "frame " << i;
  }
}

// A spike grows the axis at once so that it shows whole; once it has left the graph
// the axis settles back to its steady top, in a bounded time of frames.
TEST_F(FrameTimeOverlayTest, TheScaleGrowsForASpikeAndSettlesBack) {
  ASSERT_TRUE(settings_.frame_graph_frames.SetText(SettingLayer::User, "60"));
  FrameTimeOverlayDialog graph(context_);
  const double base = graph.Scale().BaseTop();
  for (int i = 0; i < 30; ++i) Frame(graph, 16.7f);
  Frame(graph, 120.0f);
  EXPECT_NEAR(graph.Scale().Top(), 120.0 * SteadyScale::kSpikeRoom, 1e-3) << "the spike fits under the top";
  // While the spike is shown, the top stays above it.
  for (int i = 0; i < 58; ++i) {
    Frame(graph, 16.7f);
    ASSERT_GE(graph.Scale().Top(), 120.0) << "frame " << i << " after the spike";
  }
  // The spike leaves the 60 frames shown; the top falls back, never below its base.
  double last = graph.Scale().Top();
  int frames = 0;
  while (graph.Scale().Top() != base && frames < 1000) {
    Frame(graph, 16.7f);
    ASSERT_LE(graph.Scale().Top(), last);
    ASSERT_GE(graph.Scale().Top(), base);
    last = graph.Scale().Top();
    ++frames;
  }
  EXPECT_EQ(graph.Scale().Top(), base) << "settled after " << frames << " frames";
  EXPECT_GT(frames, 5) << "a gentle return, not a jump";
  EXPECT_LT(frames, 300) << "back within five seconds at 60 Hz";
}

TEST(SteadyScaleTest, TheTargetFollowsTheRefreshRate) {
  struct Case {
    double hz;
    double target_ms;
  };
  const Case cases[] = {{60.0, 1000.0 / 60.0}, {144.0, 1000.0 / 144.0}, {30.0, 1000.0 / 30.0},
                        {0.0, 1000.0 / 60.0},  {-5.0, 1000.0 / 60.0},   {std::nan(""), 1000.0 / 60.0}};
  for (const Case& c : cases) {
    SteadyScale scale;
    scale.Update(200.0, 16.0);  // a spike first: a new target starts afresh
    scale.SetRefreshRate(c.hz);
    EXPECT_DOUBLE_EQ(scale.Target(), c.target_ms) << c.hz;
    // The spike's top stays while the target is the same; a new target starts at its base.
    const bool same = c.target_ms == 1000.0 / 60.0;
    EXPECT_DOUBLE_EQ(scale.Top(), same ? 200.0 * SteadyScale::kSpikeRoom : c.target_ms * 1.5) << c.hz;
  }
}

}  // namespace
}  // namespace tov::ui
