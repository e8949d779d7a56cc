// Console history files of any content: loaded, then written back in the history's own
// format and loaded again, which must give the same entries. Every kept entry must be one
// the format can give back: not empty, within the length limit, without line feed or NUL,
// not ending in a carriage return.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile* file = new MemoryFile;
  file->Write(data, size);
  tov::ui::ConsoleState loaded(nullptr, nullptr, file->Path());
  Check(loaded.history.size() <= tov::ui::ConsoleState::kMaxHistoryEntries);
  Check(loaded.history_cursor == loaded.history.size());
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
