// The console's history: the bounded list with its cursor and its file, which is read
// once when the state is made and rewritten whole whenever an entry is added. Bad files
// of every kind give a clear result, nothing the file held in good order is lost, and
// reading stays bounded in memory however large the file is.
#include "console/console_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tov/base/log.h"

namespace tov::ui::test {
namespace {

namespace fs = std::filesystem;
using log::Level;

// Each test gets its own new folder under /tmp and its own sink on the process's log, so neither
// files nor warnings carry over from one test to the next.
class ConsoleHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/tovui-history-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // Only the path is formed here. The file does not exist until a test or a ConsoleState writes
    // it.
    file_ = folder_ / "console_history.txt";
    guard_ = log::AttachSink(sink_);
  }
  void TearDown() override {
    guard_.Reset();
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, ignored);
    fs::remove_all(folder_, ignored);
  }

  // A failed ASSERT leaves only this helper, not the test that called it. Binary mode keeps the CR
  // and NUL bytes of the cases exactly as given.
  void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }
  // A missing file reads as an empty string, just like an empty one.
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static std::vector<std::string> Entries(const ConsoleState& state) {
    return std::vector<std::string>(state.history.begin(), state.history.end());
  }
  // Tells a replaced file from an untouched one. A temporary file renamed over the old one existed
  // beside it and so has another inode number, while a skipped write leaves the number as it was.
  // Gives 0 when the path cannot be read by stat.
  static ino_t Inode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  }
  // The "console history not saved, ..." warnings written so far.
  std::vector<std::string> NotSaved() {
    // Copies from sequence 0, so the result covers the whole test so far. A caller that wants only
    // new warnings must compare with an earlier count.
    std::vector<log::CapturedMessage> messages;
    sink_.CopySince(0, messages);
    std::vector<std::string> texts;
    for (const log::CapturedMessage& m : messages) {
      if (m.category == "ui" && m.level == Level::Warn && m.text.starts_with("console history not saved, ")) {
        texts.push_back(m.text);
      }
    }
    return texts;
  }
  // Files of the folder besides the history (a write's temporary file left behind).
  std::vector<std::string> Strays() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      if (entry.path().filename() != file_.filename()) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
  fs::path file_;
  log::LogCaptureSink sink_{4096};
  // Declared after the sink, so it is destroyed first and the log never points to a sink that is
  // gone.
  ScopeGuard guard_;
};

TEST_F(ConsoleHistoryTest, TheSameLineTwiceInARowIsStoredAndWrittenOnce) {
  ConsoleState state(nullptr, nullptr, file_);
  state.AddHistory("one");
  EXPECT_EQ(Read(file_), "one\n");
  const ino_t first = Inode(file_);
  // Moves the cursor from 1 to 0, so that the check for 1 below shows that adding a repeated line
  // resets the cursor even though nothing is stored.
  state.HistoryPrevious();
  state.AddHistory("one");
  EXPECT_EQ(Entries(state), (std::vector<std::string>{"one"}));
  EXPECT_EQ(Inode(file_), first) << "an unchanged history is not written again";
  EXPECT_EQ(state.history_cursor, 1u) << "the cursor stands past the newest entry again";

  state.AddHistory("two");
  // Only the newest entry counts as a repeat. "one" is stored again here because "two" stands
  // between.
  state.AddHistory("one");
  EXPECT_EQ(Entries(state), (std::vector<std::string>{"one", "two", "one"}));
  EXPECT_EQ(Read(file_), "one\ntwo\none\n");
  EXPECT_TRUE(Strays().empty()) << "every write replaced the file whole";
}

TEST_F(ConsoleHistoryTest, The257thLineDropsTheOldestFromMemoryAndFromTheFile) {
  ConsoleState state(nullptr, nullptr, file_);
  for (int i = 0; i <= 256; ++i) state.AddHistory("line " + std::to_string(i));
  ASSERT_EQ(state.history.size(), 256u);
  EXPECT_EQ(state.history.front(), "line 1");
  EXPECT_EQ(state.history.back(), "line 256");
  std::string expected;
  for (int i = 1; i <= 256; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(Read(file_), expected);

  // A new state reads the same back.
  ConsoleState again(nullptr, nullptr, file_);
  EXPECT_EQ(Entries(again), Entries(state));
  EXPECT_EQ(again.history_cursor, 256u);
}

TEST_F(ConsoleHistoryTest, UpAndDownWalkTheEntriesAndStopAtTheEnds) {
  ConsoleState state(nullptr, nullptr, file_);
  EXPECT_EQ(state.HistoryPrevious(), "") << "Up on an empty history empties the input";
  EXPECT_EQ(state.HistoryNext(), "");
  state.AddHistory("a");
  state.AddHistory("b");
  // The cursor stands at 2 after two entries. Up moves it to 1 ("b"), then 0 ("a"), where it
  // stays. Down goes to 1 ("b"), then 2, which is past the newest and gives the empty text.
  EXPECT_EQ(state.HistoryPrevious(), "b");
  EXPECT_EQ(state.HistoryPrevious(), "a");
  EXPECT_EQ(state.HistoryPrevious(), "a") << "the oldest entry stays";
  EXPECT_EQ(state.HistoryNext(), "b");
  EXPECT_EQ(state.HistoryNext(), "") << "past the newest the input empties";
  EXPECT_EQ(state.HistoryNext(), "");
  EXPECT_EQ(state.HistoryPrevious(), "b");
}

TEST_F(ConsoleHistoryTest, WithoutAPathTheHistoryLivesInMemoryOnly) {
  const fs::path cwd = fs::current_path();
  // A file written under a relative name would land in the test's empty folder, where the check at
  // the end finds it.
  fs::current_path(folder_);
  {
    ConsoleState state(nullptr, nullptr, {});
    state.AddHistory("kept");
    EXPECT_EQ(Entries(state), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(state.HistoryPrevious(), "kept");
  }
  // The working directory belongs to the whole process, so it must be put back before TearDown
  // removes the folder and before other tests run.
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_empty(folder_)) << "no file was written anywhere";
}

TEST_F(ConsoleHistoryTest, FilesLoadAsTheirLinesWhateverTheyHold) {
  const std::string at_limit(ConsoleState::kMaxHistoryEntryBytes, 'k');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> entries;
  };
  std::vector<std::string> newest;
  std::string many;
  // 300 lines for 256 places: 300 - 256 = 44, so n44 is the oldest one kept. The empty and CR-only
  // lines after each entry must not use up places.
  for (int i = 0; i < 300; ++i) {
    many += "n" + std::to_string(i) + "\n\n\r\n";
    if (i >= 44) newest.push_back("n" + std::to_string(i));
  }
  // The NUL case passes its length of 17, because a string made from the bare literal would end at
  // the NUL. The limit counts a line without its line end, so a line of exactly that length
  // followed by CR LF still fits. Equal neighbours in a file both load, unlike a line repeated
  // through AddHistory.
  const Case cases[] = {
      {"the newest 256, empty and CR-only lines skipped", many, newest},
      {"blank lines are entries", "  \n\t\nx\n", {"  ", "\t", "x"}},
      {"CR LF line ends", "x\r\ny\r\n", {"x", "y"}},
      {"every carriage return at a line's end", "x\r\r\n\r\r\na\rb\r\n", {"x", "a\rb"}},
      {"no final line feed", "a\nb", {"a", "b"}},
      {"old Mac line ends are one line", "a\rb\rc\r", {"a\rb\rc"}},
      {"invalid UTF-8 stays as it is", "\xff\xfe\n\xc3(\n", {"\xff\xfe", "\xc3("}},
      {"a line with a NUL is skipped", std::string("ok1\nbad\0line\nok2\n", 17), {"ok1", "ok2"}},
      {"a 1 MB line is skipped", "before\n" + std::string(1 << 20, 'x') + "\nafter\n", {"before", "after"}},
      {"a line at the limit is kept", at_limit + "\r\n" + at_limit + "\n", {at_limit, at_limit}},
      {"one byte past the limit is skipped", at_limit + "+\nend\n", {"end"}},
      {"an empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(file_, c.bytes);
    ConsoleState state(nullptr, nullptr, file_);
    // Comparing to a bool makes a failure print the entry count instead of the entries themselves,
    // which can be very long or hold invalid UTF-8.
    EXPECT_EQ(Entries(state) == c.entries, true) << state.history.size() << " entries";
    EXPECT_EQ(state.history_cursor, c.entries.size());
  }

  // CR LF is written back with line feeds only.
  Write(file_, "x\r\ny\r\n");
  ConsoleState state(nullptr, nullptr, file_);
  state.AddHistory("z");
  EXPECT_EQ(Read(file_), "x\ny\nz\n");
}

TEST_F(ConsoleHistoryTest, LinesTheFileCouldNotGiveBackAreRunButNotRemembered) {
  ConsoleState state(nullptr, nullptr, file_);
  state.AddHistory("good");
  // Each line would break the round trip through the file: the first is one byte over the limit,
  // the second would come back as two entries, and the third would be skipped when read. Its
  // length of 8 keeps the part after the NUL.
  for (const std::string& line : {std::string(ConsoleState::kMaxHistoryEntryBytes + 1, 'x'), std::string("two\nlines"),
                                  std::string("nul\0byte", 8)}) {
    state.AddHistory(line);
    EXPECT_EQ(Entries(state), (std::vector<std::string>{"good"}));
    EXPECT_EQ(state.history_cursor, 1u);
  }
  EXPECT_EQ(Read(file_), "good\n");
}

// A 100 MB file: a sparse hole of 100 MB (one line of NUL bytes, far past the limit)
// between a few real lines. Reading it whole would take 100 MB; the history keeps only
// what it needs and streams the rest.
TEST_F(ConsoleHistoryTest, AHugeFileIsReadWithBoundedMemory) {
  {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string head = "first\n";
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    // Seeking past the end and then writing leaves a hole that reads as zero bytes, so the file is
    // large without 100 MB being written.
    ASSERT_GE(::lseek(fd, 100 << 20, SEEK_CUR), 0);
    // The leading line feed ends the line of NUL bytes. Without it "t0" would belong to that line.
    std::string tail = "\n";
    for (int i = 0; i < 300; ++i) tail += "t" + std::to_string(i) + "\n";
    ASSERT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  ASSERT_GT(fs::file_size(file_), 100u << 20);
  struct rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  // The file is read in this constructor, so the two usage readings must stand directly around it.
  // ru_maxrss is a peak that does not fall again, and the difference is how far loading raised it.
  ConsoleState state(nullptr, nullptr, file_);
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  ASSERT_EQ(state.history.size(), 256u);
  EXPECT_EQ(state.history.front(), "t44");
  EXPECT_EQ(state.history.back(), "t299");
  // Peak resident memory in KiB; a whole read would add 100 MiB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 24 * 1024) << "KiB more at the peak";
}

// Bytes this process has read through read(2) and pread(2) so far ("rchar").
std::uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// The history keeps 256 entries of at most 64 KiB, so that is all that is read, from the
// file's end: a 512 MiB file was read whole (518 MiB), and a 10 GiB sparse one kept the
// UI thread for 9.3 s at start.
TEST_F(ConsoleHistoryTest, OnlyTheEndOfTheFileThatCanBeKeptIsRead) {
  constexpr std::uint64_t kWindow = 256 * (ConsoleState::kMaxHistoryEntryBytes + 2);
  constexpr std::uint64_t kChunk = 64 * 1024;
  struct Case {
    const char* name;
    std::string before;     // bytes before the hole
    std::uint64_t hole;     // bytes of a sparse hole (NUL bytes, one line far past the limit)
    int lines;              // lines "t0", "t1", ... after it
    std::uint64_t at_most;  // bytes the load may read
  };
  std::string old_lines;
  for (int i = 0; i < 200000; ++i) old_lines += "old line " + std::to_string(i) + "\n";
  const Case cases[] = {
      // The newest 256 entries lie in the last chunk.
      {"many short lines", old_lines, 0, 300, kChunk},
      {"a 4 GiB sparse file, the newest entries at its end", "first\n", 4ull << 30, 300, kChunk},
      // Fewer than 256 entries: the search ends at the window, far from the file's start.
      {"a 4 GiB sparse file with a few entries", "first\n", 4ull << 30, 10, kWindow + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tail = c.hole > 0 ? "\n" : "";
    std::vector<std::string> newest;
    for (int i = 0; i < c.lines; ++i) {
      tail += "t" + std::to_string(i) + "\n";
      if (i >= c.lines - 256) newest.push_back("t" + std::to_string(i));
    }
    {
      const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, c.before.data(), c.before.size()), static_cast<ssize_t>(c.before.size()));
      ASSERT_GE(::lseek(fd, static_cast<off_t>(c.hole), SEEK_CUR), 0);
      ASSERT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
      ::close(fd);
    }
    ASSERT_GT(fs::file_size(file_), c.at_most * 4);
    const std::uint64_t before = BytesReadSoFar();
    ConsoleState state(nullptr, nullptr, file_);
    // The slack is the read of /proc/self/io itself.
    const std::uint64_t read = BytesReadSoFar() - before;
    EXPECT_EQ(Entries(state) == newest, true) << state.history.size() << " entries";
    EXPECT_EQ(state.history_cursor, newest.size());
    EXPECT_LE(read, c.at_most + 4096) << "bytes read of " << fs::file_size(file_) << " in the file";
  }
}

// The read window holds every file this console can write: 256 entries at the limit,
// with CR LF ends. A line that starts before the window is older than those.
TEST_F(ConsoleHistoryTest, AFileOfFullEntriesReadsWholeAndALineBeforeTheWindowIsNotRead) {
  const std::size_t limit = ConsoleState::kMaxHistoryEntryBytes;
  std::string full;
  std::vector<std::string> entries;
  for (int i = 0; i < 256; ++i) {
    entries.push_back(std::to_string(i % 10) + std::string(limit - 1, static_cast<char>('a' + i % 26)));
    full += entries.back() + "\r\n";
  }
  Write(file_, full);
  {
    ConsoleState state(nullptr, nullptr, file_);
    EXPECT_EQ(state.history.size(), 256u);
    EXPECT_EQ(Entries(state) == entries, true);
  }
  // Half of the entries skipped lines (one byte past the limit): the oldest half was
  // then the window's start and before it; "old" precedes it and is not read.
  std::string mixed = "old\n";
  std::vector<std::string> kept;
  for (int i = 0; i < 256; ++i) {
    if (i % 2 == 0) {
      mixed += std::string(limit + 1, 's') + "\r\n";
    } else {
      mixed += entries[static_cast<std::size_t>(i)] + "\r\n";
      kept.push_back(entries[static_cast<std::size_t>(i)]);
    }
  }
  Write(file_, mixed);
  ConsoleState state(nullptr, nullptr, file_);
  EXPECT_EQ(Entries(state) == kept, true) << state.history.size() << " entries";
}

TEST_F(ConsoleHistoryTest, PlacesThatCannotBeReadOrWrittenGiveAWarningPerWriteAndNothingElse) {
  struct Case {
    const char* name;
    // Called inside the loop, so a skipped case leaves nothing behind in the folder.
    std::function<fs::path()> prepare;  // makes the place, returns the history path
    bool needs_permissions;             // root ignores permission bits
  };
  const Case cases[] = {
      {"a folder in the file's place",
       [&] {
         fs::create_directory(file_);
         return file_;
       },
       false},
      {"a file in the folder's place",
       [&] {
         Write(folder_ / "plain", "x\n");
         // The parent of this path is a regular file, so no file can be opened or created below
         // it.
         return folder_ / "plain" / "console_history.txt";
       },
       false},
      {"a read-only folder",
       [&] {
         fs::create_directory(folder_ / "ro");
         Write(folder_ / "ro" / "console_history.txt", "old\n");
         // The old file can still be read, but without write permission on the folder no file can
         // be created in it or renamed over the old one.
         fs::permissions(folder_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
         return folder_ / "ro" / "console_history.txt";
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_permissions && ::geteuid() == 0) {
      std::printf("skipped (root ignores permissions): %s\n", c.name);
      continue;
    }
    const fs::path path = c.prepare();
    // Counted before the state is made, so a warning from loading would also show: the difference
    // must be exactly 2, one for each AddHistory.
    const std::size_t warned = NotSaved().size();
    ConsoleState state(nullptr, nullptr, path);
    state.AddHistory("first");
    state.AddHistory("second");
    EXPECT_EQ(state.history.back(), "second") << "the history works in memory";
    const std::vector<std::string> warnings = NotSaved();
    EXPECT_EQ(warnings.size() - warned, 2u) << "one warning per attempt";
    if (!warnings.empty()) {
      EXPECT_NE(warnings.back().find(path.filename().string()), std::string::npos) << warnings.back();
    }
  }
}

TEST_F(ConsoleHistoryTest, UnreadableFilesAndFifosGiveAnEmptyHistorySilently) {
  ASSERT_EQ(::mkfifo(file_.c_str(), 0644), 0);
  {
    ConsoleState state(nullptr, nullptr, file_);  // would block on a FIFO opened for reading
    EXPECT_TRUE(state.history.empty());
    state.AddHistory("over the fifo");
  }
  // Opening a FIFO with no writer blocks, so if the file had not been replaced this read would
  // hang rather than fail.
  EXPECT_EQ(Read(file_), "over the fifo\n") << "the write replaced the FIFO with the file";
  // Root can read the file whatever its permission bits say, so this part would find the entry.
  if (::geteuid() != 0) {
    Write(file_, "secret\n");
    fs::permissions(file_, fs::perms::none);
    ConsoleState state(nullptr, nullptr, file_);
    EXPECT_TRUE(state.history.empty());
  }
  // Covers both halves: neither the two loads nor the write over the FIFO may warn.
  EXPECT_TRUE(NotSaved().empty());
}

}  // namespace
}  // namespace tov::ui::test
