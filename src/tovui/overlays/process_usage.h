// The process's own CPU load and resident memory, as the HUD shows them.
//
// On Linux both come from procfs: the user and system CPU time the process has used
// (fields 14 and 15 of /proc/self/stat, in clock ticks) and its resident pages (the
// second field of /proc/self/statm). The load is the CPU time used between two samples
// over the wall time between them, in per cent of one core, so a process busy on two
// cores shows 200 %. Elsewhere, or when procfs cannot be read, there are no figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tov::ui {

/// User plus system CPU time in clock ticks from the text of /proc/self/stat.
std::optional<std::uint64_t> ParseStatCpuTicks(std::string_view stat);
/// Resident pages from the text of /proc/self/statm.
std::optional<std::uint64_t> ParseStatmResidentPages(std::string_view statm);

/// Samples the process's CPU load and resident memory at most every kIntervalNs.
/// One thread (the UI thread).
class ProcessUsage {
 public:
  /// Time between two reads of procfs.
  static constexpr std::int64_t kIntervalNs = 500'000'000;

  /// Reads procfs when kIntervalNs has passed since the last read (`now_ns`: a
  /// monotonic clock); the first call only sets the starting point of the load.
  void Sample(std::int64_t now_ns);
  /// Feeds one reading (what Sample reads), for tests: CPU ticks, resident bytes.
  void Take(std::int64_t now_ns, std::optional<std::uint64_t> cpu_ticks, std::optional<std::uint64_t> resident_bytes,
            std::uint64_t ticks_per_second);

  /// CPU load in per cent of one core over the last interval, when known.
  std::optional<double> CpuPercent() const noexcept { return cpu_percent_; }
  /// Resident memory in bytes, when known.
  std::optional<std::uint64_t> ResidentBytes() const noexcept { return resident_bytes_; }

 private:
  std::int64_t last_read_ns_ = 0;
  bool read_once_ = false;
  std::optional<std::uint64_t> last_ticks_;
  std::optional<double> cpu_percent_;
  std::optional<std::uint64_t> resident_bytes_;
};

}  // namespace tov::ui
