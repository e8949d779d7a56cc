// The frame capture's file: a CSV file with a header of comment lines.
//
//   # tovui frame capture
//   # build: <build stamp>
//   # title: <window title>
//   # window: 1280x720
//   # video mode: 1280x720 @ 60 Hz
//   index,timestamp_ms,frame_ms
//   0,0.000,16.667
//   1,16.667,16.701
//
// `index` counts the frames since the capture started, also those the writer had to
// drop (so a gap in the indices shows where); `timestamp_ms` is the end of the frame,
// from the capture's start; `frame_ms` its time. The comment lines are also kept by
// every common CSV reader that skips lines starting with '#'.
//
// Used by the module, which writes the file, and by the demo host, which summarises one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "overlays/frame_summary.h"
#include "tov/base/error.h"

namespace tov::ui {

/// What the header of a capture names.
struct CaptureInfo {
  std::string build;         ///< the build stamp
  std::string title;         ///< the title (window title)
  std::int32_t window_width = 0;   ///< window size, pixels
  std::int32_t window_height = 0;
  std::int32_t mode_width = 0;     ///< the video mode the title runs in
  std::int32_t mode_height = 0;
  float refresh_rate = 0.0f;       ///< Hz
};

/// The column line.
inline constexpr std::string_view kCaptureColumns = "index,timestamp_ms,frame_ms";
/// The most rows a file is read or written with (over 19 hours at 60 Hz): bounds the
/// memory of a summary.
inline constexpr std::size_t kMaxCaptureRows = std::size_t{1} << 22;
/// The largest file SummarizeCaptureFile reads.
inline constexpr std::uintmax_t kMaxCaptureFileBytes = std::uintmax_t{256} << 20;

/// The header lines, the column line included, each ending in '\n'. Line breaks and
/// other control characters in the texts become spaces, so every field stays on its line.
std::string CaptureHeader(const CaptureInfo& info);
/// Appends one row.
void AppendCaptureRow(std::string& out, std::uint64_t index, double timestamp_ms, float frame_ms);

/// A file read back.
struct CaptureFileSummary {
  std::vector<std::string> header;  ///< the comment lines without their "# "
  FrameSummary summary;             ///< of every row
  std::size_t skipped_lines = 0;    ///< lines that were no row
};

/// Reads a capture file and summarises its rows. NotFound or the OS error when it
/// cannot be read; InvalidArgument when it is larger than kMaxCaptureFileBytes, has
/// more than kMaxCaptureRows rows, or no column line.
Result<CaptureFileSummary> SummarizeCaptureFile(const std::filesystem::path& path);
/// The same for an open stream, read to its end; `name` names it in messages. The size
/// is not checked here (the row count is).
Result<CaptureFileSummary> SummarizeCaptureStream(std::FILE* file, std::string_view name);

/// Text of a summary read back: the header lines, then the figures.
std::string CaptureFileReport(const std::filesystem::path& path, const CaptureFileSummary& file);

}  // namespace tov::ui
