// ConsoleState: the history of lines run and its file.
//
// The file holds the entries oldest first, each followed by one line feed; it is read
// once, when the state is created, and rewritten whole (atomically, by the base
// library's WriteHostFile) whenever an entry is added.
//
// Reading is bounded whatever the file holds, in memory and in what is read. It reads
// the file backwards from its end through a fixed 64 KiB buffer and stops as soon as it
// has the newest 256 entries, so a long file costs what is kept, not its size. It never
// reads more than the file's last 256 x (64 KiB + 2) bytes (256 entries at the limit
// with CR LF ends, the most a file written here can hold): a line that starts before
// that is not read, so a huge file (10 GiB, or sparse) costs at most 16 MiB of reading.
// A line longer than kMaxHistoryEntryBytes is skipped as it streams by (it is never held
// whole), so the kept entries never exceed 256 x 64 KiB. A line holding a NUL byte is
// skipped too: the input line is a C string and could neither show nor run it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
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

// The most of the file's end that is read: kMaxHistoryEntries entries at the limit with
// CR LF ends. A file this console wrote always fits, whatever it held.
constexpr std::uint64_t kHistoryReadWindow =
    static_cast<std::uint64_t>(ConsoleState::kMaxHistoryEntries) * (ConsoleState::kMaxHistoryEntryBytes + 2);

// Reads exactly `length` bytes at `offset`; false on an error or an end of file before
// them (the file shrank while it was read).
bool ReadAt(int fd, char* out, std::size_t length, std::uint64_t offset) {
  while (length > 0) {
    const ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    length -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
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
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return;

  // Read backwards from the end, a chunk at a time, until the newest entries are found
  // or the window of what could be kept is read: a line that starts before it is older
  // than kMaxHistoryEntries full entries.
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // One byte more than the window, to see whether a line starts right at its beginning.
  const std::uint64_t lowest = size > kHistoryReadWindow ? size - kHistoryReadWindow - 1 : 0;

  std::deque<std::string> found;  // oldest first, as they are put in front
  std::string line;               // the line being read, at most kMaxHistoryEntryBytes + 1 bytes (room for a CR)
  bool overlong = false;          // the line being read is longer and is skipped as it streams by
  auto take = [&](std::string_view piece) {
    // Pieces come last part first: each goes in front of what the line has.
    if (overlong) return;
    if (line.size() + piece.size() > kMaxHistoryEntryBytes + 1) {
      overlong = true;
      line.clear();
    } else {
      line.insert(0, piece);
    }
  };
  auto finish_line = [&] {
    if (!overlong) {
      // CR LF files read the same. Every carriage return at the end goes, not just one: an
      // entry is a line that ran, which never ends in one, and "x\r" would be written back
      // as "x\r\n" and read as "x" the next time.
      while (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line.size() <= kMaxHistoryEntryBytes && line.find('\0') == std::string::npos) {
        found.emplace_front(line);  // a copy of its own size; the line's buffer is reused
      }
    }
    line.clear();
    overlong = false;
  };

  std::string buffer(kReadChunk, '\0');
  std::uint64_t position = size;  // everything from here to the end has been read
  while (position > lowest && found.size() < kMaxHistoryEntries) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, position - lowest));
    position -= length;
    if (!ReadAt(file.fd, buffer.data(), length, position)) {
      // The complete lines read so far stay; a torn one does not.
      line.clear();
      overlong = true;
      break;
    }
    std::string_view chunk(buffer.data(), length);
    while (found.size() < kMaxHistoryEntries) {
      const std::size_t feed = chunk.rfind('\n');
      if (feed == std::string_view::npos) {
        take(chunk);
        break;
      }
      take(chunk.substr(feed + 1));
      finish_line();
      chunk = chunk.substr(0, feed);
    }
  }
  // The file's first line has no line feed before it.
  if (position == 0 && found.size() < kMaxHistoryEntries) finish_line();

  for (std::string& entry : found) history.push_back(std::move(entry));
  while (history.size() > kMaxHistoryEntries) history.pop_front();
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
