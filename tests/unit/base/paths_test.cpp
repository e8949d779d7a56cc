// Path settings (XDG defaults) and whole-file writes of host files.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "error_matchers.h"
#include "tov/base/paths.h"

namespace {

using tov::test::FailsWith;

namespace fs = std::filesystem;

// Sets (or unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied into a string before the variable is changed, because the pointer from
  // getenv may stop being valid after setenv. No value means the variable is unset, while an empty
  // string sets it to empty, which is a case of its own. Only the pointer to the name is kept, so
  // the name must outlive the object, as a string literal does.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that did not exist before is unset again rather than left empty, so later code sees
  // the environment as it was.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tovbase-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so the pattern has to be
    // a writable string and holds the real path afterwards.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The overloads with an error code are used so that cleaning up cannot throw a filesystem
    // error out of the destructor.
    std::error_code error;
    // The owner's rights on the folder come back first, since entries cannot be listed or removed
    // in a folder without them.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Gives an empty string for a file that cannot be opened as well as for an empty one. The test
// with concurrent writers relies on this while the file is not there yet.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Counts direct entries only, without descending. Names that begin with a dot count too, so a
// leftover temporary file shows up here.
std::size_t EntriesIn(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

// ---------------------------------------------------------------------------
// Path settings

struct XdgCase {
  // Also becomes the suffix of the test name, so it may hold only letters, digits and underscores.
  const char* name;
  // No value leaves the variable unset, and "" sets it to empty. The two are separate cases with
  // the same expected result.
  std::optional<std::string> config_home;
  std::optional<std::string> data_home;
  const char* config_file;    // "~" stands for $HOME
  const char* user_data_dir;
  // GoogleTest finds this through argument-dependent lookup and prints the case name in failure
  // reports in place of the raw bytes.
  friend void PrintTo(const XdgCase& c, std::ostream* os) { *os << c.name; }
};

class PathSettingsXdgTest : public ::testing::TestWithParam<XdgCase> {};

TEST_P(PathSettingsXdgTest, DefaultsFollowTheXdgRules) {
  const XdgCase& c = GetParam();
  // Declared before the environment guards and therefore destroyed after them: HOME no longer
  // points at the folder when it is removed.
  const TempFolder home;
  const ScopedEnv home_env("HOME", home.path().string());
  const ScopedEnv config_env("XDG_CONFIG_HOME", c.config_home);
  const ScopedEnv data_env("XDG_DATA_HOME", c.data_home);
  // Only the tilde is cut, the slash after it stays: with a home of /tmp/h,
  // "~/.config/tolvane/config.toml" becomes "/tmp/h/.config/tolvane/config.toml". Text without a
  // tilde passes through unchanged.
  const auto expand = [&](std::string text) {
    if (text.starts_with("~")) text = home.path().string() + text.substr(1);
    return fs::path(text);
  };
  // A local object, made once the environment is in place, keeps the process-wide settings out of
  // the test.
  tov::PathSettings settings;
  EXPECT_EQ(settings.GetScope(), "paths");
  EXPECT_EQ(settings.config_file.GetName(), "paths.config_file");
  EXPECT_EQ(settings.user_data_dir.GetName(), "paths.user_data_dir");
  EXPECT_EQ(settings.config_file.GetType(), tov::SettingType::Path);
  EXPECT_EQ(settings.config_file.Get(), expand(c.config_file));
  EXPECT_EQ(settings.user_data_dir.Get(), expand(c.user_data_dir));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathSettingsXdgTest,
    ::testing::Values(
        XdgCase{"Unset", std::nullopt, std::nullopt, "~/.config/tolvane/config.toml", "~/.local/share/tolvane"},
        XdgCase{"Absolute", "/xdg/config", "/xdg/data", "/xdg/config/tolvane/config.toml", "/xdg/data/tolvane"},
        XdgCase{"Empty", "", "", "~/.config/tolvane/config.toml", "~/.local/share/tolvane"},
        XdgCase{"RelativeIsIgnored", "rel/config", "./data", "~/.config/tolvane/config.toml",
                "~/.local/share/tolvane"}),
    [](const ::testing::TestParamInfo<XdgCase>& info) { return std::string(info.param.name); });

TEST(PathSettingsTest, ProcessSettingsAreOneObjectAndWritable) {
  tov::PathSettings& settings = tov::GetPathSettings();
  EXPECT_EQ(&settings, &tov::GetPathSettings());
  ASSERT_TRUE(settings.user_data_dir.SetText(tov::SettingLayer::User, "/tmp/tovbase-data"));
  EXPECT_EQ(settings.user_data_dir.Get(), fs::path("/tmp/tovbase-data"));
  // The object lives as long as the process, so the user layer is cleared again, or later tests
  // would read the value set here.
  ASSERT_TRUE(settings.user_data_dir.ClearLayer(tov::SettingLayer::User));
}

// ---------------------------------------------------------------------------
// WriteHostFile

TEST(WriteHostFileTest, CreatesFoldersAndReplacesContentWhole) {
  const TempFolder temp;
  const fs::path file = temp.path() / "a" / "b" / "history.txt";
  // Neither "a" nor "b" exists yet, so the write has to make both folders. The contents that
  // follow get shorter each time, so a write that did not cut the old text off would leave its
  // tail behind.
  ASSERT_TRUE(tov::platform::WriteHostFile(file, "first\nsecond\n"));
  EXPECT_EQ(ReadFile(file), "first\nsecond\n");
  ASSERT_TRUE(tov::platform::WriteHostFile(file, "short\n"));
  EXPECT_EQ(ReadFile(file), "short\n");
  ASSERT_TRUE(tov::platform::WriteHostFile(file, ""));
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_EQ(fs::file_size(file), 0u);

  // The length is given because the text starts with a zero byte; without it the string would end
  // there and be empty. The five bytes are 0, 1, 255, carriage return and newline.
  const std::string binary("\0\x01\xff\r\n", 5);
  ASSERT_TRUE(tov::platform::WriteHostFile(file, std::as_bytes(std::span(binary.data(), binary.size()))));
  EXPECT_EQ(ReadFile(file), binary);
  EXPECT_EQ(EntriesIn(file.parent_path()), 1u) << "no temporary file may stay behind";
}

TEST(WriteHostFileTest, NewFilesGetTheUsualModeAndReplacedFilesKeepTheirs) {
  const TempFolder temp;
  // The mask is set for the whole process, so it is fixed here to make the result predictable and
  // put back at the end. A usual new file then gets 0666 without 022, which is 0644.
  const mode_t old_mask = umask(022);
  const fs::path fresh = temp.path() / "fresh.txt";
  ASSERT_TRUE(tov::platform::WriteHostFile(fresh, "x"));
  struct stat info {};
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  const fs::path secret = temp.path() / "secret.txt";
  ASSERT_TRUE(tov::platform::WriteHostFile(secret, "v1"));
  // 0600 differs from the 0644 a new file gets, so a replacement that took the default mode would
  // be noticed.
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  ASSERT_TRUE(tov::platform::WriteHostFile(secret, "v2"));
  ASSERT_EQ(stat(secret.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(secret), "v2");
  umask(old_mask);
}

TEST(WriteHostFileTest, SymbolicLinkStaysALink) {
  const TempFolder temp;
  const fs::path real = temp.path() / "dotfiles" / "config.toml";
  ASSERT_TRUE(tov::platform::WriteHostFile(real, "old"));
  const fs::path link = temp.path() / "config.toml";
  // The link's target is relative to the folder the link is in, not to the working directory of
  // the process.
  fs::create_symlink("dotfiles/config.toml", link);
  ASSERT_TRUE(tov::platform::WriteHostFile(link, "new"));
  // symlink_status looks at the link itself. Had the write replaced the link with a plain file,
  // this would fail and the real file would still hold "old".
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(ReadFile(real), "new");
}

// What a save must not replace, whoever runs it: links that end in no file, and a
// file whose mode has no write bit (root included). Everything stays as it was.
TEST(WriteHostFileTest, LinkLoopsAndReadOnlyFilesAreRefusedAndLeftAsTheyWere) {
  // The text in "what" both names the case in failure reports and selects the setup below, so the
  // two places must match.
  struct Case {
    const char* what;
    int error;
    const char* message;
  };
  const Case cases[] = {
      {"a link to itself", ELOOP, "its symbolic links form a loop"},
      {"two links to each other", ELOOP, "its symbolic links form a loop"},
      {"a loop two links down the chain", ELOOP, "its symbolic links form a loop"},
      {"a chain longer than the kernel follows", ELOOP, "it leads through more than 40 symbolic links"},
      {"a read-only file", EACCES, "the file is read-only"},
      {"a link to a read-only file", EACCES, "the file is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder temp;
    const fs::path target = temp.path() / "config.toml";
    // A string_view makes the comparisons below compare text; with the plain pointers they would
    // compare addresses.
    const std::string_view what = c.what;
    fs::path read_only;
    if (what == "a link to itself") {
      fs::create_symlink("config.toml", target);
    } else if (what == "two links to each other") {
      fs::create_symlink("other.toml", target);
      fs::create_symlink("config.toml", temp.path() / "other.toml");
    } else if (what == "a loop two links down the chain") {
      // The target leads to a.toml, that to b.toml, and that back to a.toml. The target is not
      // part of the loop, so watching for a return to the start would not find it. The links are
      // also spelled in three ways: plain, with "./" and absolute.
      fs::create_symlink("a.toml", target);
      fs::create_symlink("./b.toml", temp.path() / "a.toml");
      fs::create_symlink(temp.path() / "a.toml", temp.path() / "b.toml");
    } else if (what == "a chain longer than the kernel follows") {
      fs::create_symlink("l1", target);
      // The target leads to l1, and l1 to l45 each lead to the next, which makes 46 links in a
      // row. No name comes twice and l46 does not exist, so only the number of links can stop the
      // walk.
      for (int i = 1; i <= 45; ++i) {
        fs::create_symlink("l" + std::to_string(i + 1), temp.path() / ("l" + std::to_string(i)));
      }
    } else if (what == "a read-only file") {
      read_only = target;
    } else {
      // The last branch takes each text not matched above, so a new case needs a branch of its own
      // before it.
      read_only = temp.path() / "real.toml";
      fs::create_symlink("real.toml", target);
    }
    if (!read_only.empty()) {
      std::ofstream(read_only, std::ios::binary) << "old";
      // The mode changes only after the content is written, since a file without write bits could
      // not be opened for writing by an ordinary user.
      ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
    }
    // What the folder holds before, each link with its target.
    auto snapshot = [&] {
      std::vector<std::string> entries;
      for (const auto& entry : fs::directory_iterator(temp.path())) {
        std::string line = entry.path().filename().string();
        // The entry is examined without following it, because following a looping link would end
        // in an error.
        if (fs::is_symlink(entry.symlink_status())) line += " -> " + fs::read_symlink(entry.path()).string();
        entries.push_back(line);
      }
      // A directory is listed in no particular order, so the lines are sorted to make two
      // snapshots comparable.
      std::sort(entries.begin(), entries.end());
      return entries;
    };
    const std::vector<std::string> before = snapshot();

    auto result = tov::platform::WriteHostFile(target, "new");
    ASSERT_THAT(result, FailsWith(tov::ErrorCode::IoError));
    EXPECT_EQ(result.error().value, static_cast<std::uint32_t>(c.error));
    // The message names the path the caller passed, not the file it leads to: for the link to a
    // read-only file that is config.toml, not real.toml.
    EXPECT_EQ(result.error().message, "cannot write " + target.string() + ": " + c.message);
    EXPECT_EQ(snapshot(), before) << "no link replaced, no temporary left";
    if (!read_only.empty()) {
      EXPECT_EQ(ReadFile(read_only), "old");
      struct stat info {};
      ASSERT_EQ(stat(read_only.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0444u);
    }
  }
}

// A link that points where no file is yet is followed: the file is made there.
TEST(WriteHostFileTest, ALinkToAFileNotYetThereMakesTheFileWhereItPoints) {
  const TempFolder temp;
  const fs::path link = temp.path() / "config.toml";
  // The folder "dotfiles" is missing too, so the write has to create it at the place the link
  // points to.
  fs::create_symlink("dotfiles/config.toml", link);
  ASSERT_TRUE(tov::platform::WriteHostFile(link, "first"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(ReadFile(temp.path() / "dotfiles" / "config.toml"), "first");
}

// Failures that hold for root as well (CI runs as root, where permission
// bits do not stop a write).
TEST(WriteHostFileTest, TargetThatIsAFolderFailsAndLeavesEverythingAsItWas) {
  const TempFolder temp;
  const fs::path target = temp.path() / "taken";
  fs::create_directory(target);
  // The file inside lets the test see that the folder kept its content, not just its name.
  ASSERT_TRUE(tov::platform::WriteHostFile(target / "inside.txt", "keep me"));

  auto result = tov::platform::WriteHostFile(target, "new content");
  ASSERT_THAT(result, FailsWith(tov::ErrorCode::IoError));
  EXPECT_NE(result.error().value, 0u);
  EXPECT_NE(result.error().message.find(target.string()), std::string::npos) << result.error().message;
  // The error value is an errno number, and the message must contain the system's text for that
  // same number.
  EXPECT_NE(result.error().message.find(std::strerror(static_cast<int>(result.error().value))), std::string::npos)
      << result.error().message;
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(ReadFile(target / "inside.txt"), "keep me");
  EXPECT_EQ(EntriesIn(temp.path()), 1u) << "the temporary file must be removed";
}

TEST(WriteHostFileTest, ParentThatIsAFileFailsWithItsErrorNumber) {
  const TempFolder temp;
  const fs::path blocker = temp.path() / "plain";
  ASSERT_TRUE(tov::platform::WriteHostFile(blocker, "I am a file"));
  auto result = tov::platform::WriteHostFile(blocker / "sub" / "file.txt", "x");
  ASSERT_THAT(result, FailsWith(tov::ErrorCode::IoError));
  // Walking through a plain file gives ENOTDIR, and making a folder where a file has the name
  // gives EEXIST. Either is accepted, so the test does not depend on which step fails first.
  EXPECT_TRUE(result.error().value == ENOTDIR || result.error().value == EEXIST) << result.error().value;
  EXPECT_NE(result.error().message.find((blocker / "sub" / "file.txt").string()), std::string::npos);
  EXPECT_EQ(ReadFile(blocker), "I am a file");
}

// A writer killed mid-way leaves its temporary file; the next write of the same file
// takes away exactly those, and nothing that might belong to someone else.
TEST(WriteHostFileTest, AbandonedTemporariesOfThisFileGoAndNothingElseDoes) {
  const TempFolder temp;
  const fs::path target = temp.path() / "config.toml";
  ASSERT_TRUE(tov::platform::WriteHostFile(target, "old"));

  // A process number that is certainly free now: a child that has ended and been reaped.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit leaves without running exit handlers or flushing output buffers that the child copied
  // from the test process.
  if (child == 0) _exit(0);
  // An ended child keeps its process number until it is waited for, so the number is free only
  // after this call.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(getpid());
  // A full temporary name is this prefix, a process number, a dot and a further number: for
  // process 4242, ".config.toml.tmp.4242.0".
  const std::string prefix = ".config.toml.tmp.";

  enum Kind { kFile, kFolder, kLink, kHardLink };
  struct Case {
    std::string name;
    Kind kind;
    bool removed;
  };
  // The row with 1ULL << 32 guards against cutting a number to 32 bits: for child 4242 the name
  // holds 4294971538, whose low 32 bits are 4242 again. Read that way, the file would wrongly pass
  // for a leftover of the dead child.
  const Case cases[] = {
      {prefix + dead + ".0", kFile, true},        // a killed writer's leftover
      {prefix + dead + ".17", kFile, true},
      {prefix + live + ".99", kFile, false},      // a live writer (this process) owns it
      {prefix + "1.0", kFile, false},             // init never goes away
      {prefix + dead, kFile, false},              // not the full pattern
      {prefix + dead + ".", kFile, false},
      {prefix + dead + ".0.bak", kFile, false},
      {prefix + dead + ".x", kFile, false},
      {prefix + "-" + dead + ".0", kFile, false},
      {prefix + std::to_string((1ULL << 32) + static_cast<unsigned>(child)) + ".0", kFile, false},  // no process number
      {".other.toml.tmp." + dead + ".0", kFile, false},  // another file's temporary
      {"config.toml.tmp." + dead + ".0", kFile, false},
      {prefix + dead + ".1", kFolder, false},     // not a regular file
      {prefix + dead + ".2", kLink, false},       // a link is never followed nor removed
      {prefix + dead + ".3", kHardLink, false},   // a second name of some other file
  };
  // Both the symbolic and the hard link lead to this file, so its text shows whether the cleaning
  // up reached through either of them.
  const fs::path outside = temp.path() / "outside.txt";
  {
    std::ofstream(outside) << "not ours";
  }
  for (const Case& c : cases) {
    const fs::path path = temp.path() / c.name;
    switch (c.kind) {
      case kFile: std::ofstream(path) << "partial"; break;
      case kFolder: fs::create_directory(path); break;
      case kLink: fs::create_symlink(outside, path); break;
      // By type a hard link is a regular file like the leftovers; what sets it apart is a link
      // count above one.
      case kHardLink: fs::create_hard_link(outside, path); break;
    }
  }

  ASSERT_TRUE(tov::platform::WriteHostFile(target, "new"));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(ReadFile(outside), "not ours");
  for (const Case& c : cases) {
    // The status is taken without following links, so the symbolic link itself is what must still
    // exist.
    EXPECT_EQ(fs::exists(fs::symlink_status(temp.path() / c.name)), !c.removed) << c.name;
  }
}

// A temporary whose writer still holds it (its lock) stays, even when its process number
// looks free, as it does for a writer in another PID namespace sharing the folder.
TEST(WriteHostFileTest, ALockedTemporaryStaysWhateverItsName) {
  const TempFolder temp;
  const fs::path target = temp.path() / "console_history.txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const fs::path busy = temp.path() / (".console_history.txt.tmp." + std::to_string(child) + ".0");
  const int fd = open(busy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // The lock belongs to this open file, so another open of the same file conflicts with it even
  // within one process. That lets the test play the other writer itself.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);

  ASSERT_TRUE(tov::platform::WriteHostFile(target, "a\n"));
  EXPECT_TRUE(fs::exists(busy)) << "a temporary in use was taken away";
  // Closing the only descriptor releases the lock, which leaves the file looking like that of a
  // writer that has died.
  close(fd);
  ASSERT_TRUE(tov::platform::WriteHostFile(target, "b\n"));
  EXPECT_FALSE(fs::exists(busy)) << "the abandoned temporary stayed";
  EXPECT_EQ(ReadFile(target), "b\n");
}

// Writers of one file in several processes at once: none takes another's temporary away
// (every write succeeds), the file is always one writer's whole text, and none is left over.
TEST(WriteHostFileTest, ConcurrentWritersInSeveralProcessesNeverSpoilEachOther) {
  const TempFolder temp;
  const fs::path target = temp.path() / "shared.txt";
  constexpr int kWriters = 4;
  constexpr int kWrites = 150;
  // Each writer has its own letter and its own length, from 200,000 times 'a' to 221,000 times
  // 'd'. A mix of two texts, a cut or a leftover tail therefore cannot equal any of them.
  auto text_of = [](int writer) { return std::string(200000 + writer * 7000, static_cast<char>('a' + writer)); };
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string text = text_of(w);
      for (int i = 0; i < kWrites; ++i) {
        // A GoogleTest assertion in the child would not reach the parent, so a failed write is
        // reported through the exit status checked below.
        if (!tov::platform::WriteHostFile(target, text)) _exit(1);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  bool whole = true;
  // The reads run alongside the writers and stop at the first bad one. The result is kept and
  // checked only after the children are reaped.
  for (int look = 0; look < 200 && whole; ++look) {
    const std::string seen = ReadFile(target);
    if (seen.empty()) continue;  // not written yet
    // The first letter tells whose text it should be: 'c' gives writer 2, so exactly 214,000 times
    // 'c' is expected.
    whole = seen == text_of(seen[0] - 'a');
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed in writer " << child;
  }
  EXPECT_TRUE(whole) << "a reader saw a mixed or torn file";
  // Counted only once all writers have ended, since a writer still at work may rightly have a
  // temporary file in the folder.
  EXPECT_EQ(EntriesIn(temp.path()), 1u) << "temporaries were left behind";
}

TEST(WriteHostFileTest, EmptyPathIsRefused) {
  // An empty path names no file at all, so it is reported as a bad argument and not as an
  // input/output error.
  auto result = tov::platform::WriteHostFile(fs::path(), "x");
  EXPECT_THAT(result, FailsWith(tov::ErrorCode::InvalidArgument));
}

}  // namespace
