// The host clock: a monotonic tick counter, and a test hook that replaces
// it so that timing behaviour (idle timers, frame deltas) can be tested
// without sleeping.
#pragma once

#include <cstdint>
#include <functional>

#include "tov/base/export.h"

namespace tov {

/// Monotonic time of the host.
class TOV_BASE_API Clock {
 public:
  /// Ticks since an arbitrary start; never goes backwards. Threads: any.
  static std::uint64_t GetHostTickCount() noexcept;
  /// Ticks per second. Threads: any.
  static std::uint64_t GetHostTickFrequency() noexcept;
  /// Nanoseconds of the same clock (what timers in nanoseconds use). Threads: any.
  static std::int64_t NowNs() noexcept;
  /// Replaces the time source with `now_ns` (nanoseconds) until reset with
  /// an empty function. Meant for tests. Threads: one, while no other thread
  /// reads the clock.
  static void SetTestSource(std::function<std::int64_t()> now_ns);
};

/// A manually driven time source for tests: installs itself on
/// construction, removes itself on destruction.
class TOV_BASE_API ManualClock {
 public:
  /// Starts at `start_ns`.
  explicit ManualClock(std::int64_t start_ns = 1'000'000'000);
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  /// Moves time forward. Threads: any (readers see the new time at once).
  void Advance(std::int64_t ns) noexcept;
  /// Current time in nanoseconds. Threads: any.
  std::int64_t Now() const noexcept;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tov
