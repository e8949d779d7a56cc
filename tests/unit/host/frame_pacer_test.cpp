// The demo presenter's frame pacer, fed with made-up present times: vsync that
// waits, vsync that does not, no vsync at all, and a stall.
#include "frame_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace tov::demo {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::uint64_t kJudged = FramePacer::kWarmUpFrames + FramePacer::kCalibrationFrames;

// Runs `frames` frames that each take `frame_ns` from start to present, starting at
// `now`; returns the answer for the last one and leaves `now` at its present.
std::optional<std::int64_t> PresentFrames(FramePacer& pacer, std::uint64_t frames, std::int64_t frame_ns,
                                      std::int64_t& now) {
  std::optional<std::int64_t> answer;
  for (std::uint64_t i = 0; i < frames; ++i) {
    const std::int64_t start = now;
    now += frame_ns;
    answer = pacer.AfterPresent(start, now);
  }
  return answer;
}

TEST(FramePacer, SwapsThatWaitForTheDisplayKeepVsyncWithAFloor) {
  FramePacer pacer(50.0f, true, 0);  // 20 ms a refresh
  std::int64_t now = 0;
  EXPECT_EQ(PresentFrames(pacer, kJudged - 1, 20 * kMs, now), std::nullopt) << "measuring: no waits of its own";
  EXPECT_EQ(pacer.GetMode(), FramePacer::Mode::Calibrating);
  const std::int64_t start = now;
  ASSERT_EQ(PresentFrames(pacer, 1, 20 * kMs, now), start + 18 * kMs) << "90% of an interval after the frame began";
  EXPECT_EQ(pacer.GetMode(), FramePacer::Mode::Vsync);
}

TEST(FramePacer, SwapsThatDoNotWaitTurnToATimerAtTheRefreshRate) {
  FramePacer pacer(50.0f, true, 0);
  std::int64_t now = 0;
  const std::optional<std::int64_t> first = PresentFrames(pacer, kJudged, 1 * kMs, now);
  ASSERT_EQ(first, now + 20 * kMs) << "one interval after the judging frame";
  EXPECT_EQ(pacer.GetMode(), FramePacer::Mode::Timer);
  now = *first;  // slept until the deadline
  EXPECT_EQ(PresentFrames(pacer, 1, 1 * kMs, now), *first + 20 * kMs) << "deadlines keep their rhythm";
}

TEST(FramePacer, WithoutVsyncATimerPacesFromTheStartAndStartsAfreshAfterAStall) {
  FramePacer pacer(50.0f, false, 1000 * kMs);
  EXPECT_EQ(pacer.GetMode(), FramePacer::Mode::Timer);
  std::int64_t now = 1000 * kMs;
  EXPECT_EQ(PresentFrames(pacer, 1, 1 * kMs, now), 1020 * kMs);
  now = 1020 * kMs;
  EXPECT_EQ(PresentFrames(pacer, 1, 1 * kMs, now), 1040 * kMs);
  // A frame that took far longer than an interval: no burst of frames to catch up.
  now = 1040 * kMs;
  EXPECT_EQ(PresentFrames(pacer, 1, 500 * kMs, now), 1540 * kMs + 20 * kMs);
}

}  // namespace
}  // namespace tov::demo
