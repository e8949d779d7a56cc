// Console history files of any content: loaded, then written back in the history's own
// format and loaded again, which must give the same entries. Every kept entry must be one
// the format can give back: not empty, within the length limit, without line feed or NUL,
// not ending in a carriage return. The entries are those of the plain reading, front to
// back, of every line (the history reads backwards from the end and stops early).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "console/console_state.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A file in memory with a path the history can open.
struct MemoryFile {
  MemoryFile() : fd(memfd_create("console_history", 0)) { Check(fd >= 0); }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd); }
  void Write(const void* data, std::size_t size) {
    Check(ftruncate(fd, 0) == 0);
    Check(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  }
  int fd;
};

// The newest entries of `bytes` read line by line from the front, as the format says.
std::deque<std::string> ReadFront(std::string_view bytes) {
  std::deque<std::string> entries;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.size() > tov::ui::ConsoleState::kMaxHistoryEntryBytes + 1) continue;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.size() > tov::ui::ConsoleState::kMaxHistoryEntryBytes) continue;
    if (line.find('\0') != std::string_view::npos) continue;
    entries.emplace_back(line);
    if (entries.size() > tov::ui::ConsoleState::kMaxHistoryEntries) entries.pop_front();
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile* file = new MemoryFile;
  file->Write(data, size);
  tov::ui::ConsoleState loaded(nullptr, nullptr, file->Path());
  Check(loaded.history.size() <= tov::ui::ConsoleState::kMaxHistoryEntries);
  Check(loaded.history_cursor == loaded.history.size());
  // Inputs are far smaller than the window read from the end.
  Check(loaded.history == ReadFront(std::string_view(reinterpret_cast<const char*>(data), size)));
  std::string text;
  for (const std::string& entry : loaded.history) {
    Check(!entry.empty() && entry.size() <= tov::ui::ConsoleState::kMaxHistoryEntryBytes);
    Check(entry.find('\n') == std::string::npos && entry.find('\0') == std::string::npos);
    Check(entry.back() != '\r');
    text += entry;
    text += '\n';
  }
  file->Write(text.data(), text.size());
  tov::ui::ConsoleState again(nullptr, nullptr, file->Path());
  Check(again.history == loaded.history);
  // Walking it never leaves its bounds.
  for (std::size_t i = 0; i <= again.history.size(); ++i) (void)again.HistoryPrevious();
  for (std::size_t i = 0; i <= again.history.size() + 1; ++i) (void)again.HistoryNext();
  Check(again.history_cursor == again.history.size());
  return 0;
}
