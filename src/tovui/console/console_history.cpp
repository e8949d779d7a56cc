// ConsoleState: the history of lines run and its file.
//
// The file holds the entries oldest first, each followed by one line feed; it is read
// once, when the state is created, and rewritten whole (atomically, by the base
// library's WriteHostFile) whenever an entry is added.
//
// Reading is bounded whatever the file holds. It streams through a fixed 64 KiB
// buffer and keeps at most the newest 256 entries as it goes, so a huge file costs its
// reading time, not its size in memory; a line longer than kMaxHistoryEntryBytes is
// skipped as it streams by (it is never held whole), so the kept entries never exceed
// 256 x 64 KiB. A line holding a NUL byte is skipped too: the input line is a C string
// and could neither show nor run it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "base/log_categories.h"
#include "console/console_state.h"
#include "tov/base/paths.h"
#include "tov/base/settings.h"

namespace tov::ui {

using log::Level;

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// What an entry must be to survive a save and a load unchanged.
bool Storable(std::string_view line) noexcept {
  return !line.empty() && line.size() <= ConsoleState::kMaxHistoryEntryBytes &&
         line.find('\n') == std::string_view::npos && line.find('\0') == std::string_view::npos &&
         line.back() != '\r';
}

// Closes a descriptor on every exit path.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::filesystem::path DefaultConsoleHistoryPath() {
  const std::filesystem::path folder = tov::detail::ResolveSettingPath(GetPathSettings().user_data_dir.Get());
  if (folder.empty()) return {};
  // Joined here rather than with operator/, whose out-of-line code in the C++ runtime
  // would regrow (free and allocate again) the module's buffer outside the module's
  // memory blocks.
  std::string joined = folder.native();
  if (joined.back() != '/') joined.push_back('/');
  joined += "console_history.txt";
  return std::filesystem::path(std::move(joined));
}

void ConsoleState::LoadHistory() {
  if (history_path.empty()) return;
  // Non-blocking, so a FIFO in the file's place cannot stall the start; anything but a
  // regular file (a folder, a device) reads as no history.
  FileCloser file{::open(history_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return;

  std::string line;       // the line being read: at most kMaxHistoryEntryBytes + 1 bytes (room for a CR)
  bool overlong = false;  // the line being read is longer and is skipped as it streams by
  auto finish_line = [&] {
    if (!overlong) {
      // CR LF files read the same. Every carriage return at the end goes, not just one: an
      // entry is a line that ran, which never ends in one, and "x\r" would be written back
      // as "x\r\n" and read as "x" the next time.
      while (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line.size() <= kMaxHistoryEntryBytes && line.find('\0') == std::string::npos) {
        history.push_back(std::move(line));
        if (history.size() > kMaxHistoryEntries) history.pop_front();
      }
    }
    line.clear();
    overlong = false;
  };

  std::string buffer(kReadChunk, '\0');
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      line.clear();  // the complete lines read so far stay; a torn last one does not
      break;
    }
    if (got == 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    for (;;) {
      const std::size_t end = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, end);
      if (!overlong) {
        if (line.size() + piece.size() > kMaxHistoryEntryBytes + 1) {
          overlong = true;
          line.clear();
        } else {
          line.append(piece);
        }
      }
      if (end == std::string_view::npos) break;
      finish_line();
      chunk.remove_prefix(end + 1);
    }
  }
  finish_line();  // a last line without its line feed
}

void ConsoleState::AddHistory(std::string_view line) {
  if (!history.empty() && history.back() == line) {
    history_cursor = history.size();
    return;
  }
  // A line the file could not give back as it was is run but not remembered.
  if (!Storable(line)) {
    history_cursor = history.size();
    return;
  }
  history.emplace_back(line);
  while (history.size() > kMaxHistoryEntries) history.pop_front();
  SaveHistory();
  history_cursor = history.size();
}

void ConsoleState::SaveHistory() {
  if (history_path.empty()) return;
  std::size_t size = 0;
  for (const std::string& entry : history) size += entry.size() + 1;
  std::string text;
  text.reserve(size);
  for (const std::string& entry : history) {
    text += entry;
    text += '\n';
  }
  if (Result<void> written = platform::WriteHostFile(history_path, text); !written) {
    // No retry: the next added entry tries again.
    LogUi(Level::Warn, "console history not saved, {}", written.error().message);
  }
}

std::string_view ConsoleState::HistoryPrevious() {
  if (history.empty()) return {};
  if (history_cursor > 0) --history_cursor;
  if (history_cursor >= history.size()) history_cursor = history.size() - 1;
  return history[static_cast<std::size_t>(history_cursor)];
}

std::string_view ConsoleState::HistoryNext() {
  if (history_cursor < history.size()) ++history_cursor;
  if (history_cursor < history.size()) return history[static_cast<std::size_t>(history_cursor)];
  return {};
}

}  // namespace tov::ui
