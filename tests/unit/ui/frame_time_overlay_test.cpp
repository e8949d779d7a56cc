// The frame-time graph: what it keeps of the reported figures and what it says of them.
#include "overlays/frame_time_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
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

// A provider scripted by the test, as the UI system's reads the graphics system.
class FrameTimeOverlayTest : public testing::Test {
 protected:
  FrameTimeOverlayTest() {
    provider_ = [this] { return stats_; };
    context_.frame_stats = &provider_;
    context_.gui_settings = &settings_;
  }
  void Report(double ms) {
    stats_.frame_time_ms = ms;
    stats_.frame_rate = 1000.0 / ms;
    ++stats_.samples;
  }

  gpu::FrameStats stats_{};
  std::move_only_function<gpu::FrameStats()> provider_;
  GuiSettings settings_;
  OverlayContext context_{};
};

TEST_F(FrameTimeOverlayTest, KeepsOnePointPerNewFigureAndTheNewestWhenFull) {
  FrameTimeOverlayDialog graph(context_);
  EXPECT_EQ(graph.Capacity(), 240u) << "the default length";
  graph.Sample();
  EXPECT_TRUE(graph.Frames().empty()) << "a count of 0 means no figures";

  Report(10.0);
  graph.Sample();
  graph.Sample();  // the same figure again: the presenter has not drawn a new frame
  EXPECT_EQ(graph.Frames(), std::vector<float>{10.0f});

  ASSERT_TRUE(settings_.frame_graph_frames.SetText(SettingLayer::User, "16"));
  std::vector<float> expected;
  for (int i = 0; i < 40; ++i) {
    Report(11.0 + i);
    graph.Sample();
  }
  for (int i = 24; i < 40; ++i) expected.push_back(static_cast<float>(11.0 + i));
  EXPECT_EQ(graph.Capacity(), 16u);
  EXPECT_EQ(graph.Frames(), expected) << "the newest 16, oldest first";

  // Longer again: what is kept stays, in order, and new frames follow it.
  ASSERT_TRUE(settings_.frame_graph_frames.SetText(SettingLayer::User, "20"));
  Report(99.0);
  graph.Sample();
  expected.push_back(99.0f);
  EXPECT_EQ(graph.Frames(), expected);

  // A count that went back is a new graphics system: its frames start afresh.
  stats_.samples = 0;
  Report(5.0);
  graph.Sample();
  EXPECT_EQ(graph.Frames(), std::vector<float>{5.0f});
}

TEST_F(FrameTimeOverlayTest, WithoutAProviderOrWithBrokenFiguresNothingIsKept) {
  FrameTimeOverlayDialog graph(context_);
  Report(std::nan(""));
  graph.Sample();
  Report(-1.0);
  graph.Sample();
  EXPECT_TRUE(graph.Frames().empty());
  context_.frame_stats = nullptr;
  Report(10.0);
  graph.Sample();
  EXPECT_TRUE(graph.Frames().empty());
}

}  // namespace
}  // namespace tov::ui
