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
  auto captured = std::make_shared<CapturedMessage>();
  captured->level = message.level;
  if (message.category != nullptr && message.category->name != nullptr) captured->category = message.category->name;
  // The newest message always stays, so it alone must fit the ring's bytes.
  const std::size_t room = byte_capacity_ > captured->category.size() ? byte_capacity_ - captured->category.size() : 0;
  captured->text = std::string(message.text.substr(0, CutPoint(message.text, std::min(kMaxTextBytes, room))));
  captured->time_ns = message.time_ns;
  const std::size_t size = HeldBy(*captured);
  // What leaves the ring is released once the lock is let go.
  Kept replaced;
  std::vector<Kept> dropped;
  std::lock_guard guard(lock_);
  captured->sequence = ++latest_;
  if (count_ == capacity_) {
    held_bytes_ -= HeldBy(*ring_[head_]);
    head_ = (head_ + 1) % capacity_;
    --count_;
  }
  const std::size_t slot = (head_ + count_) % capacity_;
  if (slot == ring_.size()) {
    ring_.push_back(std::move(captured));
  } else {
    replaced = std::exchange(ring_[slot], std::move(captured));
  }
  ++count_;
  held_bytes_ += size;
  while (held_bytes_ > byte_capacity_ && count_ > 1) DropOldestLocked(dropped);
}

void LogCaptureSink::DropOldestLocked(std::vector<Kept>& dropped) {
  Kept& oldest = ring_[head_];
  held_bytes_ -= HeldBy(*oldest);
  dropped.push_back(std::move(oldest));
  head_ = (head_ + 1) % capacity_;
  --count_;
}

std::uint64_t LogCaptureSink::CopySince(std::uint64_t sequence, std::vector<CapturedMessage>& out) const {
  // References under the lock, the texts' copies after it: writers wait for no copy.
  std::vector<Kept> taken;
  std::uint64_t next;
  {
    std::lock_guard guard(lock_);
    next = latest_ + 1;
    if (count_ != 0) {
      // Sequences in the ring are consecutive, so the start is an index.
      const std::uint64_t first = ring_[head_]->sequence;
      const std::size_t start =
          sequence <= first ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(sequence - first, count_));
      taken.reserve(count_ - start);
      for (std::size_t i = start; i < count_; ++i) taken.push_back(ring_[(head_ + i) % capacity_]);
    }
  }
  out.reserve(out.size() + taken.size());
  for (const Kept& message : taken) out.push_back(*message);
  return next;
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
