// LogCaptureSink: a bounded ring of recent messages with sequence numbers.
#include <algorithm>

#include "tov/base/log.h"

namespace tov::log {

LogCaptureSink::LogCaptureSink(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

LogCaptureSink::~LogCaptureSink() = default;

void LogCaptureSink::Write(const LogMessage& message) {
  // The copies are made before the lock, so readers wait only for the move.
  CapturedMessage captured;
  captured.level = message.level;
  if (message.category != nullptr && message.category->name != nullptr) captured.category = message.category->name;
  captured.text = std::string(message.text);
  captured.time_ns = message.time_ns;
  std::lock_guard guard(lock_);
  captured.sequence = ++latest_;
  ring_.push_back(std::move(captured));
  while (ring_.size() > capacity_) ring_.pop_front();
}

std::uint64_t LogCaptureSink::CopySince(std::uint64_t sequence, std::vector<CapturedMessage>& out) const {
  std::lock_guard guard(lock_);
  if (!ring_.empty()) {
    // Sequences in the ring are consecutive, so the start is an index.
    const std::uint64_t first = ring_.front().sequence;
    const std::size_t start = sequence <= first ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                          sequence - first, ring_.size()));
    out.insert(out.end(), ring_.begin() + static_cast<std::ptrdiff_t>(start), ring_.end());
  }
  return latest_ + 1;
}

std::uint64_t LogCaptureSink::GetLatestSequence() const {
  std::lock_guard guard(lock_);
  return latest_;
}

}  // namespace tov::log
