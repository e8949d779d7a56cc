/*
 * Reduces a run of frame times to one set of figures and formats them as a line. Minimum, maximum
 * and mean are read straight from the caller's span, which stays untouched; the percentile and
 * both lows need partial sorting, so they share one copy in the scratch vector. Each selection
 * only reorders that copy, so the next can start from whatever order the last one left.
 */
#include "overlays/frame_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <numeric>

namespace tov::ui {
namespace {

// The slowest `share` of the frames (at least one), their mean time as a rate. `scratch`
// holds the frames and is partly reordered.
double LowFps(std::vector<float>& scratch, std::size_t per_thousand) {
  const std::size_t n = scratch.size();
  // Rounds up: 240 frames give (2400 + 999) / 1000 = 3 for the 1 % low and 1 for the 0.1 % low.
  const std::size_t slow = std::max<std::size_t>(1, (n * per_thousand + 999) / 1000);
  std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(slow - 1), scratch.end(),
                   std::greater<float>());
  const double sum = std::accumulate(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(slow), 0.0,
                                     [](double a, float b) { return a + static_cast<double>(b); });
  const double mean = sum / static_cast<double>(slow);
  return mean > 0.0 ? 1000.0 / mean : 0.0;
}

}  // namespace

FrameSummary SummarizeFrames(std::span<const float> frames_ms, std::vector<float>& scratch) {
  FrameSummary s;
  // The dereferences and the division below need at least one frame.
  if (frames_ms.empty()) return s;
  s.frames = frames_ms.size();
  const auto [lowest, highest] = std::minmax_element(frames_ms.begin(), frames_ms.end());
  s.min_ms = *lowest;
  s.max_ms = *highest;
  s.total_ms = std::accumulate(frames_ms.begin(), frames_ms.end(), 0.0,
                               [](double a, float b) { return a + static_cast<double>(b); });
  s.average_ms = s.total_ms / static_cast<double>(s.frames);
  s.fps = s.average_ms > 0.0 ? 1000.0 / s.average_ms : 0.0;

  scratch.assign(frames_ms.begin(), frames_ms.end());
  // Nearest rank: the ceil(0.97 N)-th smallest, counted from 1.
  const std::size_t rank = std::max<std::size_t>(1, (s.frames * 97 + 99) / 100);
  // For 240 frames the rank is (23280 + 99) / 100 = 233, so the value lands at index 232.
  std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(rank - 1), scratch.end());
  s.p97_ms = scratch[rank - 1];
  s.low_1_fps = LowFps(scratch, 10);
  s.low_01_fps = LowFps(scratch, 1);
  return s;
}

std::string FormatSummary(const FrameSummary& s) {
  return fmt::format("{:.1f} FPS, avg {:.2f} ms, 1% low {:.1f} FPS, 0.1% low {:.1f} FPS, p97 {:.2f} ms, "
                     "min {:.2f} ms, max {:.2f} ms, {} frames",
                     s.fps, s.average_ms, s.low_1_fps, s.low_01_fps, s.p97_ms, s.min_ms, s.max_ms, s.frames);
}

}  // namespace tov::ui
