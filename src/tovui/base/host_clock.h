// The host clock in nanoseconds, as the module's timers (the idle cursor, input
// times) count it.
//
// The base library offers the clock as a tick counter and its frequency; the
// conversion is the module's, so the module needs nothing of the clock beyond
// those two.
#pragma once

#include <cstdint>

#include "tov/base/clock.h"

namespace tov::ui {

/// Nanoseconds of the host's monotonic clock (GetHostTickCount scaled by
/// GetHostTickFrequency; 0 when the frequency is unknown).
inline std::int64_t HostNowNs() noexcept {
  constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
  const std::uint64_t ticks = Clock::GetHostTickCount();
  const std::uint64_t frequency = Clock::GetHostTickFrequency();
  if (frequency == kNsPerSecond) return static_cast<std::int64_t>(ticks);
  if (frequency == 0) return 0;
  // 128 bits, so a counter of many years at a high frequency does not overflow.
  return static_cast<std::int64_t>(static_cast<unsigned __int128>(ticks) * kNsPerSecond / frequency);
}

}  // namespace tov::ui
