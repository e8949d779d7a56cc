// The figures players compare between runs, from a run of frame times.
//
// Definitions (milliseconds in, the usual units out):
//   average    the mean frame time; FPS is 1000 / average, i.e. frames over the time they took
//   min, max   the fastest and the slowest frame
//   1 % low    the slowest 1 % of the frames (at least one), their mean time as a frame rate
//   0.1 % low  the same over the slowest 0.1 % (at least one)
//   p97        the 97th percentile frame time by nearest rank: the smallest time that at
//              least 97 % of the frames do not exceed (sorted ascending, entry ceil(0.97 N))
// The lows average the tail rather than pick one frame, so a single hitch in a long run
// still counts and the figure does not jump between two neighbouring frames.
//
// Pure and allocation-free once `scratch` has grown: the HUD runs it every frame.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tov::ui {

/// The summary of a run of frame times.
struct FrameSummary {
  std::size_t frames = 0;   ///< frames summarised
  double total_ms = 0.0;    ///< their sum
  double average_ms = 0.0;  ///< mean frame time
  double min_ms = 0.0;      ///< fastest frame
  double max_ms = 0.0;      ///< slowest frame
  double p97_ms = 0.0;      ///< 97th percentile frame time (nearest rank)
  double fps = 0.0;         ///< 1000 / average_ms
  double low_1_fps = 0.0;   ///< mean of the slowest 1 % as a rate
  double low_01_fps = 0.0;  ///< mean of the slowest 0.1 % as a rate
};

/// Summarises `frames_ms` (all zeros for none); `scratch` is reused for the partial sorts.
FrameSummary SummarizeFrames(std::span<const float> frames_ms, std::vector<float>& scratch);

/// One line for a person: "60.0 FPS, avg 16.67 ms, 1% low 55.2 FPS, 0.1% low 50.1 FPS,
/// p97 17.30 ms, min 15.90 ms, max 19.96 ms, 600 frames".
std::string FormatSummary(const FrameSummary& summary);

}  // namespace tov::ui
