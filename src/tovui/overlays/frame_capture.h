// The frame capture: every frame's time written to a CSV file (see capture_file.h)
// without ever holding up a frame.
//
// Record, on the UI thread, only appends a row to a buffer of fixed size under a short
// lock; the rows are formatted and written by jobs on the base library's background
// thread (tov::BackgroundJobs), which take the whole buffer at once. When the writer
// falls behind and the buffer is full, a row is dropped and counted: the file then has
// a gap in its indices, and the result says how many. Nothing is allocated per frame.
//
// The file is written as "<name>.csv.part" and renamed to "<name>.csv" only once Stop
// has written every row and flushed it to disk (fsync, then the folder's entry): a
// stopped capture's file is complete; a capture cut short by a crash leaves a ".part"
// file with the rows written until then.
//
// Threads. Start, Record, Stop, TakeResult and the destructor run on one thread (the
// UI thread); the jobs run on the background thread. `lock_` guards the buffer, the
// drop count and the result; it is never held while a file is written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "overlays/capture_file.h"
#include "overlays/frame_summary.h"
#include "tov/base/background.h"
#include "tov/base/error.h"

namespace tov::ui {

/// What a finished capture says.
struct CaptureResult {
  std::filesystem::path path;    ///< the file (empty when it could not be made)
  std::uint64_t rows = 0;        ///< rows written
  std::uint64_t dropped = 0;     ///< rows dropped because the writer fell behind
  FrameSummary summary;          ///< of the rows written
  std::string error;             ///< why the file is incomplete or missing; empty when it is whole
};

/// One line for a person about a finished capture.
std::string CaptureResultText(const CaptureResult& result);

/// A frame capture to one file.
class FrameCapture {
 public:
  /// Rows the buffer holds by default: over two seconds at 240 Hz.
  static constexpr std::size_t kDefaultBufferRows = 600;
  /// A write job is queued once this many rows wait (and at Stop).
  static constexpr std::size_t kDefaultBatchRows = 120;

  /// A capture not yet started; its buffer holds `buffer_rows` rows (at least 1).
  explicit FrameCapture(std::size_t buffer_rows = kDefaultBufferRows, std::size_t batch_rows = kDefaultBatchRows);
  /// Stops a running capture and waits, at most kFinishWait, for its file to be finished.
  ~FrameCapture();
  FrameCapture(const FrameCapture&) = delete;
  FrameCapture& operator=(const FrameCapture&) = delete;

  /// How long the destructor waits for the writer.
  static constexpr std::int64_t kFinishWaitMs = 5000;

  /// Starts writing to a new file in `folder` (created when missing) named after the
  /// local time, "frames-YYYYMMDD-HHMMSS.csv" ("-2", "-3"... when taken); `now_ns` is
  /// the capture's time 0. The file is made by the writer, so its name and any failure
  /// arrive with the result. Unavailable while a capture runs or has not finished
  /// writing, or when no background job can be queued.
  Result<void> Start(const std::filesystem::path& folder, const CaptureInfo& info, std::int64_t now_ns);
  /// One frame of `frame_ms` that ended at `now_ns`; nothing while no capture runs.
  void Record(float frame_ms, std::int64_t now_ns);
  /// Ends the capture: the rest is written and the file finished in the background,
  /// and the result appears in TakeResult. Nothing while none runs.
  void Stop();
  /// Whether a capture runs (Start without Stop).
  bool IsRunning() const noexcept { return running_; }
  /// Whether a stopped capture's result has not been taken yet.
  bool IsFinishing() const noexcept { return finishing_; }
  /// The result of the last stopped capture once its file is finished, once.
  std::optional<CaptureResult> TakeResult();
  /// Waits at most `timeout_ms` for the stopped capture's result; true when it is there.
  bool WaitForResult(std::int64_t timeout_ms);
  /// Rows dropped so far in this capture.
  std::uint64_t Dropped() const;

 private:
  struct Row {
    std::uint64_t index;
    double timestamp_ms;
    float frame_ms;
  };
  // The writer's side, touched only by jobs (one runs at a time).
  struct Writer {
    int fd = -1;
    std::filesystem::path folder;     // where the file goes
    std::filesystem::path part;       // where the rows go
    std::filesystem::path final_path; // the name once finished
    std::string header;
    std::vector<Row> rows;            // the buffer taken from the UI side
    std::string text;                 // formatted rows
    std::vector<float> frames;        // for the summary
    std::uint64_t written = 0;
    std::string error;
  };

  void WriteJob();          // background: writes the rows waiting
  void FinishJob();         // background: the last rows, fsync, rename, result
  void OpenFile();          // background: creates the ".part" file and writes the header

  std::size_t capacity_;
  std::size_t batch_;
  bool running_ = false;                  // UI thread only
  bool finishing_ = false;                // UI thread: a stopped capture has no result yet
  std::uint64_t next_index_ = 0;          // UI thread
  std::uint64_t accepted_ = 0;            // UI thread: rows handed to the writer
  std::int64_t start_ns_ = 0;             // UI thread

  mutable std::mutex lock_;
  std::condition_variable finished_;
  std::vector<Row> pending_;              // under lock_: rows for the writer
  bool write_queued_ = false;             // under lock_
  std::uint64_t dropped_ = 0;             // under lock_
  std::optional<CaptureResult> result_;   // under lock_

  Writer writer_;
  // Last: destroyed first, so no job runs once the members above go.
  std::unique_ptr<BackgroundJobs> jobs_;
};

}  // namespace tov::ui
