/*
 * Turns two procfs texts into a CPU percentage and a resident byte count. Sample limits how often
 * they are read, parses them one after the other and hands plain numbers to Take, which holds the
 * state: the load comes from the difference to the reading before, and the new reading becomes the
 * next baseline. A figure that cannot be read or parsed travels on as nullopt instead of as zero.
 */
#include "overlays/process_usage.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace tov::ui {
namespace {

// The next field separated by spaces, advancing `text` past it.
std::string_view NextField(std::string_view& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  // A newline ends a field but is not skipped at the start of one, so calls made at the line's end
  // return empty fields.
  const std::size_t end = std::min(text.find_first_of(" \n"), text.size());
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

std::optional<std::uint64_t> ToNumber(std::string_view field) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars accepts a numeric prefix, so the end is compared too: "12x" gives nothing, as does
  // a value too large for 64 bits.
  if (error != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
  return value;
}

#if defined(__linux__)
// A small procfs file whole, or nothing.
std::optional<std::string_view> ReadSmall(const char* path, char (&buffer)[512]) {
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return std::nullopt;
  const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  // A full buffer may hold a cut-off text, whose last number could be short of digits, so it
  // counts as unreadable.
  if (got == 0 || got == sizeof buffer) return std::nullopt;
  return std::string_view(buffer, got);
}
#endif

}  // namespace

std::optional<std::uint64_t> ParseStatCpuTicks(std::string_view stat) {
  // The command name (field 2) is in parentheses and may itself hold spaces and ')':
  // the fields that follow start after the last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  // Field 3 (state) comes first here; utime is field 14, stime field 15.
  for (int field = 3; field < 14; ++field) {
    if (NextField(rest).empty()) return std::nullopt;
  }
  // These two calls must stay in this order, since each advances `rest`; 250 and 50 give 300
  // ticks.
  const std::optional<std::uint64_t> user = ToNumber(NextField(rest));
  const std::optional<std::uint64_t> system = ToNumber(NextField(rest));
  if (!user || !system) return std::nullopt;
  return *user + *system;
}

std::optional<std::uint64_t> ParseStatmResidentPages(std::string_view statm) {
  if (!ToNumber(NextField(statm))) return std::nullopt;
  return ToNumber(NextField(statm));
}

void ProcessUsage::Sample(std::int64_t now_ns) {
  if (read_once_ && now_ns - last_read_ns_ < kIntervalNs) return;
#if defined(__linux__)
  char buffer[512];
  std::optional<std::uint64_t> ticks;
  std::optional<std::uint64_t> resident;
  if (const std::optional<std::string_view> stat = ReadSmall("/proc/self/stat", buffer)) ticks = ParseStatCpuTicks(*stat);
  const long page = sysconf(_SC_PAGESIZE);
  // The buffer can be reused here because `ticks` is already a number and no longer refers to the
  // text.
  if (const std::optional<std::string_view> statm = ReadSmall("/proc/self/statm", buffer); statm && page > 0) {
    if (const std::optional<std::uint64_t> pages = ParseStatmResidentPages(*statm)) {
      resident = *pages * static_cast<std::uint64_t>(page);
    }
  }
  const long hz = sysconf(_SC_CLK_TCK);
  Take(now_ns, ticks, resident, hz > 0 ? static_cast<std::uint64_t>(hz) : 0);
#else
  Take(now_ns, std::nullopt, std::nullopt, 0);
#endif
}

void ProcessUsage::Take(std::int64_t now_ns, std::optional<std::uint64_t> cpu_ticks,
                        std::optional<std::uint64_t> resident_bytes, std::uint64_t ticks_per_second) {
  const std::int64_t wall_ns = now_ns - last_read_ns_;
  if (read_once_ && cpu_ticks && last_ticks_ && *cpu_ticks >= *last_ticks_ && wall_ns > 0 && ticks_per_second > 0) {
    // For example, 100 ticks at 100 per second are 1e9 ns of CPU time; over 500 ms of wall time
    // that makes 200 %.
    const double cpu_ns = static_cast<double>(*cpu_ticks - *last_ticks_) * 1e9 / static_cast<double>(ticks_per_second);
    cpu_percent_ = 100.0 * cpu_ns / static_cast<double>(wall_ns);
  } else if (!cpu_ticks) {
    cpu_percent_.reset();
  }
  // Stored even when empty: after a failed read, the next good one only sets a baseline, and the
  // load returns with the one after it.
  last_ticks_ = cpu_ticks;
  resident_bytes_ = resident_bytes;
  last_read_ns_ = now_ns;
  read_once_ = true;
}

}  // namespace tov::ui
