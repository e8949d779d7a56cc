// LogCaptureSink: a ring of recent messages with sequence numbers, bounded in count and
// in bytes.
#include <algorithm>

#include "tov/base/log.h"

namespace tov::log {

namespace {

// The longest start of `text` of at most `limit` bytes that does not end inside a UTF-8
// character: continuation bytes (10xxxxxx) after the cut go with the character they
// belong to. Text that is not UTF-8 there is cut at the limit.
std::size_t CutPoint(std::string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u; ++back) --cut;
  return (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u ? limit : cut;
}

std::size_t HeldBy(const CapturedMessage& message) noexcept { return message.text.size() + message.category.size(); }

}  // namespace

LogCaptureSink::LogCaptureSink(std::size_t capacity) : LogCaptureSink(capacity, kDefaultByteCapacity) {}

LogCaptureSink::LogCaptureSink(std::size_t capacity, std::size_t byte_capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)), byte_capacity_(std::max<std::size_t>(byte_capacity, 1)) {}

LogCaptureSink::~LogCaptureSink() = default;

void LogCaptureSink::Write(const LogMessage& message) {
  // The copies are made before the lock, so readers wait only for the move; only the
  // part of a long text that is kept is copied at all.
  CapturedMessage captured;
  captured.level = message.level;
  if (message.category != nullptr && message.category->name != nullptr) captured.category = message.category->name;
  // The newest message always stays, so it alone must fit the ring's bytes.
  const std::size_t room = byte_capacity_ > captured.category.size() ? byte_capacity_ - captured.category.size() : 0;
  captured.text = std::string(message.text.substr(0, CutPoint(message.text, std::min(kMaxTextBytes, room))));
  captured.time_ns = message.time_ns;
  const std::size_t size = HeldBy(captured);
  std::lock_guard guard(lock_);
  captured.sequence = ++latest_;
  ring_.push_back(std::move(captured));
  held_bytes_ += size;
  while (ring_.size() > capacity_ || (held_bytes_ > byte_capacity_ && ring_.size() > 1)) {
    held_bytes_ -= HeldBy(ring_.front());
    ring_.pop_front();
  }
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

std::size_t LogCaptureSink::GetHeldBytes() const {
  std::lock_guard guard(lock_);
  return held_bytes_;
}

std::uint64_t LogCaptureSink::GetLatestSequence() const {
  std::lock_guard guard(lock_);
  return latest_;
}

}  // namespace tov::log
