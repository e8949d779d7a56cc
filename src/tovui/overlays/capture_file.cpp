/*
 * Builds the text of a frame capture and reads such a file back into a summary. For writing,
 * CaptureHeader and AppendCaptureRow only produce text and leave the output to their caller. For
 * reading, SummarizeCaptureFile checks the size and opens the file, then SummarizeCaptureStream
 * splits it into lines, collects the frame times and hands them to SummarizeFrames.
 * CaptureFileReport turns that result into text for display.
 */
#include "overlays/capture_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace tov::ui {
namespace {

std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and so fall
    // below 0x20, which would blank out UTF-8 text.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// The third field of a row as milliseconds, or a negative value when it is no row.
double FrameField(std::string_view line) {
  const std::size_t first = line.find(',');
  if (first == std::string_view::npos) return -1.0;
  const std::size_t second = line.find(',', first + 1);
  if (second == std::string_view::npos) return -1.0;
  std::string_view field = line.substr(second + 1);
  while (!field.empty() && (field.back() == '\r' || field.back() == ' ')) field.remove_suffix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The number must fill the whole field, so "16.7x" and a row with a fourth column are no rows.
  // The negated comparison also turns away NaN, which fails every comparison, and the upper bound
  // turns away infinity.
  if (error != std::errc() || end != field.data() + field.size() || !(value >= 0.0) || value > 1e9) return -1.0;
  return value;
}

}  // namespace

std::string CaptureHeader(const CaptureInfo& info) {
  return fmt::format(
      "# tovui frame capture\n# build: {}\n# title: {}\n# window: {}x{}\n# video mode: {}x{} @ {:g} Hz\n{}\n",
      OneLine(info.build), OneLine(info.title), info.window_width, info.window_height, info.mode_width,
      info.mode_height, info.refresh_rate, kCaptureColumns);
}

void AppendCaptureRow(std::string& out, std::uint64_t index, double timestamp_ms, float frame_ms) {
  fmt::format_to(std::back_inserter(out), "{},{:.3f},{:.3f}\n", index, timestamp_ms, frame_ms);
}

Result<CaptureFileSummary> SummarizeCaptureFile(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return MakeError(ErrorCode::NotFound, fmt::format("cannot read {}, {}", path.string(), ec.message()));
  if (size > kMaxCaptureFileBytes) {
    return MakeError(ErrorCode::InvalidArgument,
                     fmt::format("{} is larger than {} MiB", path.string(), kMaxCaptureFileBytes >> 20));
  }
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) {
    return MakeError(ErrorCode::NotFound, fmt::format("cannot read {}, {}", path.string(), std::strerror(errno)));
  }
  // The callee leaves the stream open on its error returns too, so the one fclose below serves
  // every result.
  Result<CaptureFileSummary> read = SummarizeCaptureStream(file, path.string());
  std::fclose(file);
  return read;
}

Result<CaptureFileSummary> SummarizeCaptureStream(std::FILE* file, std::string_view name) {
  CaptureFileSummary out;
  std::vector<float> frames;
  bool columns = false;
  char buffer[4096];
  bool too_many = false;
  // Line by line through a fixed buffer; a line longer than the buffer is no row.
  const auto take = [&](std::string_view text) {
    if (text.starts_with("#")) {
      text.remove_prefix(1);
      if (text.starts_with(" ")) text.remove_prefix(1);
      // Only comments ahead of the column line are kept, at most 64 of 512 bytes each; others are
      // dropped without counting as skipped.
      if (!columns && out.header.size() < 64) out.header.emplace_back(text.substr(0, 512));
      return;
    }
    if (!columns && text.starts_with(kCaptureColumns)) {
      columns = true;
      return;
    }
    // Until the column line has been seen, even "0,0.000,16.667" counts as a skipped line.
    const double ms = columns ? FrameField(text) : -1.0;
    if (ms < 0.0) {
      ++out.skipped_lines;
      return;
    }
    // Past the limit the rest is still read but no longer stored, which bounds the memory; the
    // error is returned after the loop.
    if (frames.size() >= kMaxCaptureRows) {
      too_many = true;
      return;
    }
    frames.push_back(static_cast<float>(ms));
  };
  // A row fits one buffer; a longer line is no row and is skipped to its end.
  bool overlong = false;
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    std::string_view text(buffer, std::strlen(buffer));
    const bool complete = !text.empty() && text.back() == '\n';
    if (overlong) {
      if (complete) {
        overlong = false;
        ++out.skipped_lines;
      }
      continue;
    }
    // fgets stores at most 4095 bytes, so a line of 5000 and its '\n' arrives as 4095 and 906 and
    // counts as one skipped line. A last line without '\n' has reached the end of the file and is
    // still taken.
    if (!complete && !std::feof(file)) {
      overlong = true;
      continue;
    }
    if (complete) text.remove_suffix(1);
    if (!text.empty()) take(text);
  }
  // fgets returns null at the end and on a failure alike. This test comes first so that a broken
  // read is not reported as a missing column line.
  if (std::ferror(file) != 0) return MakeError(ErrorCode::IoError, fmt::format("cannot read {}", name));
  if (!columns) {
    return MakeError(ErrorCode::InvalidArgument,
                     fmt::format("{} is no frame capture: it has no line \"{}\"", name, kCaptureColumns));
  }
  if (too_many) {
    return MakeError(ErrorCode::InvalidArgument, fmt::format("{} has more than {} rows", name, kMaxCaptureRows));
  }
  std::vector<float> scratch;
  out.summary = SummarizeFrames(frames, scratch);
  return out;
}

std::string CaptureFileReport(const std::filesystem::path& path, const CaptureFileSummary& file) {
  std::string out = fmt::format("{}\n", path.string());
  for (const std::string& line : file.header) fmt::format_to(std::back_inserter(out), "  {}\n", line);
  fmt::format_to(std::back_inserter(out), "{}\n", FormatSummary(file.summary));
  if (file.skipped_lines != 0) fmt::format_to(std::back_inserter(out), "{} lines were no row\n", file.skipped_lines);
  return out;
}

}  // namespace tov::ui
