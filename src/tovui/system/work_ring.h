// WorkRing: the UI thread's queue of work, first in, first out.
//
// A ring of slots that grows by doubling and keeps its slots: in steady use neither a
// push nor a pop allocates, so nothing but the move of one callable happens under the
// queue lock (a node-based deque allocates and frees a node every few items, inside
// that lock). A ring that a flood made large is let go once it runs empty.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace tov::ui {

/// A first-in, first-out queue of move-only callables on a growable ring.
class WorkRing {
 public:
  using Work = std::move_only_function<void()>;

  WorkRing() = default;
  WorkRing(const WorkRing&) = delete;
  WorkRing& operator=(const WorkRing&) = delete;

  /// True when nothing is queued.
  bool empty() const noexcept { return count_ == 0; }
  /// How many callables are queued.
  std::size_t size() const noexcept { return count_; }

  /// Queues `work` at the back. May throw std::bad_alloc when the ring must grow.
  void push_back(Work&& work) {
    if (count_ == capacity_) Grow();
    slots_[(head_ + count_) & (capacity_ - 1)] = std::move(work);
    ++count_;
  }

  /// The oldest callable. Not empty.
  Work& front() noexcept { return slots_[head_]; }

  /// Removes the oldest callable (normally moved out through front() first).
  void pop_front() noexcept {
    slots_[head_] = nullptr;
    head_ = (head_ + 1) & (capacity_ - 1);
    --count_;
    if (count_ == 0) {
      head_ = 0;
      if (capacity_ > kKeptCapacity) Release();
    }
  }

  /// Exchanges the contents (and the slots) of two rings.
  void swap(WorkRing& other) noexcept {
    std::swap(slots_, other.slots_);
    std::swap(capacity_, other.capacity_);
    std::swap(head_, other.head_);
    std::swap(count_, other.count_);
  }

  /// Destroys every queued callable, oldest first.
  void clear() noexcept {
    while (count_ != 0) pop_front();
  }

 private:
  // Slots kept after the ring runs empty (a few thousand callables, some 128 KiB).
  static constexpr std::size_t kKeptCapacity = 4096;
  static constexpr std::size_t kFirstCapacity = 64;

  void Grow() {
    const std::size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
    std::unique_ptr<Work[]> slots(new Work[capacity]);
    for (std::size_t i = 0; i < count_; ++i) slots[i] = std::move(slots_[(head_ + i) & (capacity_ - 1)]);
    slots_ = std::move(slots);
    capacity_ = capacity;
    head_ = 0;
  }

  void Release() noexcept {
    slots_.reset();
    capacity_ = 0;
  }

  std::unique_ptr<Work[]> slots_;
  std::size_t capacity_ = 0;  // 0 or a power of two
  std::size_t head_ = 0;      // index of the oldest
  std::size_t count_ = 0;
};

}  // namespace tov::ui
