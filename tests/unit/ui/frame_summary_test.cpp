// The figures of a run of frame times, checked exactly on runs whose answers are known.
#include "overlays/frame_summary.h"

#include <gtest/gtest.h>

#include <vector>

namespace tov::ui {
namespace {

std::vector<float> Ramp(int n) {
  std::vector<float> frames;
  for (int i = 1; i <= n; ++i) frames.push_back(static_cast<float>(i));
  return frames;
}

TEST(FrameSummaryTest, KnownRunsGiveExactFigures) {
  // 990 frames at 16 ms, 9 at 20 and one at 50: the slowest 1 % are ten frames.
  std::vector<float> hitches(990, 16.0f);
  hitches.insert(hitches.end(), 9, 20.0f);
  hitches.insert(hitches.begin() + 500, 50.0f);
  // 100 frames at 10 ms but one at 50: the 1 % low is that one frame (20 FPS).
  std::vector<float> spike(100, 10.0f);
  spike[40] = 50.0f;
  // 200 frames: the 1 % low is the mean of the slowest two, the 0.1 % low the slowest.
  std::vector<float> two_slow(200, 16.0f);
  two_slow[3] = 40.0f;
  two_slow[150] = 60.0f;
  struct Case {
    const char* what;
    std::vector<float> frames;
    FrameSummary expected;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"one frame", {20.0f}, {1, 20.0, 20.0, 20.0, 20.0, 20.0, 50.0, 50.0, 50.0}},
      {"hitches", hitches,
       {1000, 16070.0, 16070.0 / 1000.0, 16.0, 50.0, 16.0, 1000.0 / (16070.0 / 1000.0), 1000.0 / 23.0, 1000.0 / 50.0}},
      {"spike", spike, {100, 1040.0, 10.4, 10.0, 50.0, 10.0, 1000.0 / 10.4, 20.0, 20.0}},
      {"two slow", two_slow, {200, 3268.0, 16.34, 16.0, 60.0, 16.0, 1000.0 / 16.34, 20.0, 1000.0 / 60.0}},
      // 1..100 ms: p97 is the 97th, the 1 % and 0.1 % lows are the slowest frame alone.
      {"ramp 100", Ramp(100), {100, 5050.0, 50.5, 1.0, 100.0, 97.0, 1000.0 / 50.5, 10.0, 10.0}},
      // 150 frames: 1 % is 1.5, so two frames (1000 / 149.5); p97 is rank ceil(145.5) = 146.
      {"ramp 150", Ramp(150), {150, 11325.0, 75.5, 1.0, 150.0, 146.0, 1000.0 / 75.5, 1000.0 / 149.5, 1000.0 / 150.0}},
      // 2000 frames: the slowest 20 (1981..2000) and the slowest 2 (1999, 2000); p97 rank 1940.
      {"ramp 2000", Ramp(2000),
       {2000, 2001000.0, 1000.5, 1.0, 2000.0, 1940.0, 1000.0 / 1000.5, 1000.0 / 1990.5, 1000.0 / 1999.5}},
  };
  std::vector<float> scratch;
  for (const Case& c : cases) {
    const FrameSummary s = SummarizeFrames(c.frames, scratch);
    EXPECT_EQ(s.frames, c.expected.frames) << c.what;
    EXPECT_DOUBLE_EQ(s.total_ms, c.expected.total_ms) << c.what;
    EXPECT_DOUBLE_EQ(s.average_ms, c.expected.average_ms) << c.what;
    EXPECT_DOUBLE_EQ(s.min_ms, c.expected.min_ms) << c.what;
    EXPECT_DOUBLE_EQ(s.max_ms, c.expected.max_ms) << c.what;
    EXPECT_DOUBLE_EQ(s.p97_ms, c.expected.p97_ms) << c.what;
    EXPECT_DOUBLE_EQ(s.fps, c.expected.fps) << c.what;
    EXPECT_DOUBLE_EQ(s.low_1_fps, c.expected.low_1_fps) << c.what;
    EXPECT_DOUBLE_EQ(s.low_01_fps, c.expected.low_01_fps) << c.what;
  }
}

// The order of the frames changes nothing, and the input is left as it was.
TEST(FrameSummaryTest, OrderDoesNotMatterAndTheInputStays) {
  std::vector<float> forward = Ramp(500);
  std::vector<float> backward(forward.rbegin(), forward.rend());
  const std::vector<float> copy = backward;
  std::vector<float> scratch;
  const FrameSummary a = SummarizeFrames(forward, scratch);
  const FrameSummary b = SummarizeFrames(backward, scratch);
  EXPECT_EQ(backward, copy);
  EXPECT_DOUBLE_EQ(a.p97_ms, b.p97_ms);
  EXPECT_DOUBLE_EQ(a.low_1_fps, b.low_1_fps);
  EXPECT_DOUBLE_EQ(a.low_01_fps, b.low_01_fps);
  EXPECT_DOUBLE_EQ(a.p97_ms, 485.0);
}

TEST(FrameSummaryTest, TheLineNamesEveryFigure) {
  std::vector<float> scratch;
  const std::vector<float> frames = {10.0f, 20.0f};
  EXPECT_EQ(FormatSummary(SummarizeFrames(frames, scratch)),
            "66.7 FPS, avg 15.00 ms, 1% low 50.0 FPS, 0.1% low 50.0 FPS, p97 20.00 ms, min 10.00 ms, max 20.00 ms, 2 frames");
}

}  // namespace
}  // namespace tov::ui
