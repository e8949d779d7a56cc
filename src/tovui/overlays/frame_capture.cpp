#include "overlays/frame_capture.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>

namespace tov::ui {
namespace {

std::string Errno(int error) { return std::strerror(error); }

// Writes all of `text`, retrying after signals and short writes. 0 or the errno.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

// "frames-YYYYMMDD-HHMMSS" in local time.
std::string StampName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  if (std::strftime(text, sizeof text, "frames-%Y%m%d-%H%M%S", &local) == 0) return "frames";
  return text;
}

}  // namespace

std::string CaptureResultText(const CaptureResult& result) {
  if (result.path.empty()) return fmt::format("frame capture failed, {}", result.error);
  std::string text = fmt::format("frame capture saved to {}: {}", result.path.string(), FormatSummary(result.summary));
  if (result.dropped != 0) text += fmt::format(", {} frames dropped from the file (the writer fell behind)", result.dropped);
  if (!result.error.empty()) text += fmt::format(", the file is incomplete, {}", result.error);
  return text;
}

FrameCapture::FrameCapture(std::size_t buffer_rows, std::size_t batch_rows)
    : capacity_(std::max<std::size_t>(1, buffer_rows)), batch_(std::clamp<std::size_t>(batch_rows, 1, capacity_)) {
  pending_.reserve(capacity_);
  writer_.rows.reserve(capacity_);
}

FrameCapture::~FrameCapture() {
  Stop();
  if (finishing_) (void)WaitForResult(kFinishWaitMs);
  jobs_.reset();  // no job runs from here on
  if (writer_.fd >= 0) ::close(writer_.fd);
}

Result<void> FrameCapture::Start(const std::filesystem::path& folder, const CaptureInfo& info, std::int64_t now_ns) {
  if (running_ || finishing_) return MakeError(ErrorCode::Unavailable, "a frame capture is still running");
  if (!jobs_) jobs_ = std::make_unique<BackgroundJobs>();
  {
    std::lock_guard guard(lock_);
    pending_.clear();
    dropped_ = 0;
    write_queued_ = false;
    result_.reset();
  }
  // The writer's state is set before its first job, which the queue orders after this.
  writer_ = Writer{};
  writer_.rows.reserve(capacity_);
  writer_.folder = folder;
  writer_.header = CaptureHeader(info);
  if (!jobs_->Submit([this] { OpenFile(); })) {
    return MakeError(ErrorCode::Unavailable, "the frame capture's writer cannot start");
  }
  running_ = true;
  next_index_ = 0;
  accepted_ = 0;
  start_ns_ = now_ns;
  return {};
}

void FrameCapture::Record(float frame_ms, std::int64_t now_ns) {
  if (!running_) return;
  const Row row{next_index_++, static_cast<double>(now_ns - start_ns_) / 1e6, frame_ms};
  bool queue = false;
  {
    std::lock_guard guard(lock_);
    if (pending_.size() >= capacity_ || accepted_ >= kMaxCaptureRows) {
      ++dropped_;
    } else {
      pending_.push_back(row);  // within the capacity reserved: no allocation
      ++accepted_;
    }
    queue = pending_.size() >= batch_ && !write_queued_;
    if (queue) write_queued_ = true;
  }
  // Queued outside the lock, which the writer takes: the queue has a lock of its own.
  if (queue && !jobs_->Submit([this] { WriteJob(); })) {
    // Refused: the rows wait for the next job, or for Stop's.
    std::lock_guard guard(lock_);
    write_queued_ = false;
  }
}

void FrameCapture::Stop() {
  if (!running_) return;
  running_ = false;
  finishing_ = true;
  if (!jobs_->Submit([this] { FinishJob(); })) {
    // No writer: whatever is open stays a ".part" file, and the result says so.
    std::lock_guard guard(lock_);
    CaptureResult result;
    result.error = "its writer cannot run";
    result_ = std::move(result);
  }
}

std::optional<CaptureResult> FrameCapture::TakeResult() {
  std::lock_guard guard(lock_);
  if (!result_) return std::nullopt;
  finishing_ = false;
  std::optional<CaptureResult> taken = std::move(result_);
  result_.reset();
  return taken;
}

bool FrameCapture::WaitForResult(std::int64_t timeout_ms) {
  std::unique_lock guard(lock_);
  return finished_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return result_.has_value(); });
}

std::uint64_t FrameCapture::Dropped() const {
  std::lock_guard guard(lock_);
  return dropped_;
}

// ---------------------------------------------------------------------------
// The background side
// ---------------------------------------------------------------------------

void FrameCapture::OpenFile() {
  Writer& w = writer_;
  std::error_code ec;
  std::filesystem::create_directories(w.folder, ec);
  if (ec) {
    w.error = fmt::format("the folder {} cannot be made, {}", w.folder.string(), ec.message());
    return;
  }
  const std::string stem = StampName();
  for (int n = 1; n <= 100 && w.fd < 0; ++n) {
    const std::string name = n == 1 ? stem : fmt::format("{}-{}", stem, n);
    w.final_path = w.folder / (name + ".csv");
    w.part = w.folder / (name + ".csv.part");
    // A finished file of that name stays as it is; so does another capture's ".part".
    if (std::filesystem::exists(w.final_path, ec)) continue;
    w.fd = ::open(w.part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (w.fd < 0 && errno != EEXIST) {
      w.error = fmt::format("{} cannot be made, {}", w.part.string(), Errno(errno));
      return;
    }
  }
  if (w.fd < 0) {
    w.error = fmt::format("no free file name in {}", w.folder.string());
    return;
  }
  if (const int error = WriteAll(w.fd, w.header); error != 0) {
    w.error = fmt::format("writing {} failed, {}", w.part.string(), Errno(error));
  }
}

void FrameCapture::WriteJob() {
  Writer& w = writer_;
  {
    std::lock_guard guard(lock_);
    std::swap(pending_, w.rows);  // both keep the capacity reserved
    write_queued_ = false;
  }
  w.text.clear();
  if (w.fd < 0 || !w.error.empty()) {  // the failure is reported at the end
    w.rows.clear();
    return;
  }
  for (const Row& row : w.rows) AppendCaptureRow(w.text, row.index, row.timestamp_ms, row.frame_ms);
  if (const int error = WriteAll(w.fd, w.text); error != 0) {
    w.error = fmt::format("writing {} failed, {}", w.part.string(), Errno(error));
    w.rows.clear();
    return;
  }
  for (const Row& row : w.rows) w.frames.push_back(row.frame_ms);
  w.written += w.rows.size();
  w.rows.clear();
}

void FrameCapture::FinishJob() {
  WriteJob();
  Writer& w = writer_;
  CaptureResult result;
  if (w.fd >= 0) {
    // The rows on disk before the name says the file is complete.
    if (w.error.empty() && ::fsync(w.fd) != 0) w.error = fmt::format("flushing {} failed, {}", w.part.string(), Errno(errno));
    if (::close(w.fd) != 0 && w.error.empty()) w.error = fmt::format("closing {} failed, {}", w.part.string(), Errno(errno));
    w.fd = -1;
    if (w.error.empty()) {
      std::error_code ec;
      std::filesystem::rename(w.part, w.final_path, ec);
      if (ec) {
        w.error = fmt::format("{} cannot be renamed, {}", w.part.string(), ec.message());
      } else if (const int dir = ::open(w.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);  // the new name on disk too
        ::close(dir);
      }
    }
    result.path = w.error.empty() ? w.final_path : w.part;
  }
  result.rows = w.written;
  result.error = w.error;
  std::vector<float> scratch;
  // The figures of the rows in the file, as a summary of the file itself gives them.
  result.summary = SummarizeFrames(w.frames, scratch);
  w.frames = {};
  {
    std::lock_guard guard(lock_);
    result.dropped = dropped_;
    result_ = std::move(result);
  }
  finished_.notify_all();
}

}  // namespace tov::ui
