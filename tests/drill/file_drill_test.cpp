// Crash drill of the files that must survive a crash: the configuration file, saved by the
// real settings registry, and the console history, saved by the real history writer. A child
// process (this executable, started with --writer) saves new versions in a loop and is killed
// with SIGKILL at random moments, hundreds of times. After every kill the file on disk must
// be one whole version, the last one the child said it saved or the one it was writing, and
// no temporary files may pile up. The same runs on a nearly full disk (a small tmpfs, or a
// file size limit where nothing can be mounted): a save that cannot be done is reported as a
// failure and leaves the old version whole.
//
//   TOV_DRILL_KILLS   kills per drill (default 200); TOV_DRILL_SEED   the random seed
//
// Every version is self-checking: version k holds a text derived from k alone, of a length
// that changes with k, so a torn, empty, truncated or mixed file never passes for a version.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/console_state.h"
#include "tov/base/log.h"
#include "tov/base/settings.h"
#include "tov/host/services/settings_registry.h"

namespace tov::drill {
namespace {

namespace fs = std::filesystem;
using ui::ConsoleState;

constexpr int kExitSaveFailed = 3;
constexpr int kExitBadFile = 4;

// ---------------------------------------------------------------------------
// Versions

// The payload of version k: 1000 to 4999 bytes, derived from k alone.
std::string Payload(std::int64_t k) {
  const std::size_t length = 1000 + static_cast<std::size_t>((k * 7919) % 4000);
  std::string text(length, ' ');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (k + static_cast<std::int64_t>(i)) % 26);
  return text;
}

// History entry n: its number, then 0 to 199 bytes derived from n.
std::string HistoryLine(std::int64_t n) {
  std::string line = "entry " + std::to_string(n) + " ";
  line.append(static_cast<std::size_t>((n * 131) % 200), static_cast<char>('A' + n % 26));
  return line;
}

struct DrillSettings final : SettingOwner {
  DrillSettings() : SettingOwner("drill") {}
  Setting<std::int64_t> version{*this, "version", std::int64_t{0}, "The version saved last"};
  Setting<std::string> payload{*this, "payload", std::string(), "The version's text"};
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The version a configuration file holds: 0 when there is none, nullopt (with `why`) when
// the file is not one whole version.
std::optional<std::int64_t> ConfigVersion(const fs::path& path, std::string& why) {
  std::error_code error;
  if (!fs::exists(path, error)) return 0;
  host::SettingsRegistry registry;
  DrillSettings settings;
  if (!registry.RegisterOwner(settings)) return std::nullopt;
  if (auto loaded = registry.LoadFromFile(path); !loaded) {
    why = "does not load: " + loaded.error().message;
    return std::nullopt;
  }
  const std::int64_t k = settings.version.Get();
  if (k <= 0 || settings.payload.Get() != Payload(k)) {
    why = "version " + std::to_string(k) + " with a payload of " + std::to_string(settings.payload.Get().size()) +
          " bytes that is not its own";
    return std::nullopt;
  }
  return k;
}

// The newest entry of a history file (0 when there is no file), nullopt (with `why`) when
// the file is not exactly the consecutive entries up to its newest, at most 256 of them.
std::optional<std::int64_t> HistoryVersion(const fs::path& path, std::string& why) {
  std::error_code error;
  if (!fs::exists(path, error)) return 0;
  const std::string bytes = ReadAll(path);
  if (bytes.empty() || bytes.back() != '\n') {
    why = "empty or cut off (" + std::to_string(bytes.size()) + " bytes)";
    return std::nullopt;
  }
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\n', start);
    lines.emplace_back(bytes.data() + start, end - start);
    start = end + 1;
  }
  std::int64_t newest = 0;
  const std::string_view last = lines.back();
  if (!last.starts_with("entry ") ||
      std::from_chars(last.data() + 6, last.data() + last.size(), newest).ec != std::errc() || newest <= 0) {
    why = "its last line is no entry";
    return std::nullopt;
  }
  const std::int64_t expected_count = std::min<std::int64_t>(newest, ConsoleState::kMaxHistoryEntries);
  if (static_cast<std::int64_t>(lines.size()) != expected_count) {
    why = std::to_string(lines.size()) + " lines up to entry " + std::to_string(newest);
    return std::nullopt;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::int64_t n = newest - expected_count + 1 + static_cast<std::int64_t>(i);
    if (lines[i] != HistoryLine(n)) {
      why = "line " + std::to_string(i + 1) + " is not entry " + std::to_string(n);
      return std::nullopt;
    }
  }
  return newest;
}

enum class Kind { Config, History };

const char* KindName(Kind kind) { return kind == Kind::Config ? "config" : "history"; }
fs::path FileOf(Kind kind, const fs::path& folder) {
  return folder / (kind == Kind::Config ? "config.toml" : "console_history.txt");
}
std::optional<std::int64_t> VersionOf(Kind kind, const fs::path& file, std::string& why) {
  return kind == Kind::Config ? ConfigVersion(file, why) : HistoryVersion(file, why);
}

// ---------------------------------------------------------------------------
// The writer (child process)
//
//   --writer config|history FILE SAVES [FSIZE_LIMIT]
//
// Continues from the version on disk, as a host that starts again does, and saves SAVES
// more versions (0: until killed). Prints "C k" after version k was saved and "F message"
// when a save failed (then exits with kExitSaveFailed).

void Say(const std::string& line) {
  const std::string text = line + "\n";
  const ssize_t ignored = ::write(STDOUT_FILENO, text.data(), text.size());
  (void)ignored;
}

int RunWriter(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string_view kind = argv[2];
  const fs::path file = argv[3];
  const long saves = std::strtol(argv[4], nullptr, 10);
  if (argc > 5) {
    // A file size limit fails writes as a full disk does (EFBIG instead of ENOSPC).
    const rlimit limit{static_cast<rlim_t>(std::strtoull(argv[5], nullptr, 10)), RLIM_INFINITY};
    ::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  }
  log::SetDefaultLevel(log::Level::Warn);
  log::LogCaptureSink capture;
  ScopeGuard attached = log::AttachSink(capture);

  if (kind == "config") {
    host::SettingsRegistry registry;
    DrillSettings settings;
    if (!registry.RegisterOwner(settings)) return 2;
    std::string why;
    if (!ConfigVersion(file, why)) {
      Say("F the file on disk is no whole version: " + why);
      return kExitBadFile;
    }
    if (fs::exists(file) && !registry.LoadFromFile(file)) return kExitBadFile;
    std::int64_t k = settings.version.Get();
    for (long done = 0; saves == 0 || done < saves; ++done) {
      ++k;
      if (!registry.SetSettingText("drill.version", std::to_string(k)) ||
          !registry.SetSettingText("drill.payload", Payload(k))) {
        return 2;
      }
      if (auto saved = registry.SaveToFile(file); !saved) {
        Say("F " + saved.error().message);
        return kExitSaveFailed;
      }
      Say("C " + std::to_string(k));
    }
    return 0;
  }
  if (kind == "history") {
    std::string why;
    const std::optional<std::int64_t> on_disk = HistoryVersion(file, why);
    if (!on_disk) {
      Say("F the file on disk is no whole version: " + why);
      return kExitBadFile;
    }
    ConsoleState state(nullptr, nullptr, file);
    if (static_cast<std::int64_t>(state.history.size()) != std::min<std::int64_t>(*on_disk, 256)) return kExitBadFile;
    std::int64_t k = *on_disk;
    std::uint64_t seen = capture.GetLatestSequence();
    for (long done = 0; saves == 0 || done < saves; ++done) {
      ++k;
      state.AddHistory(HistoryLine(k));
      // The writer answers a failed save with its warning; that is how it reports.
      std::vector<log::CapturedMessage> messages;
      seen = capture.CopySince(seen, messages);
      for (const log::CapturedMessage& m : messages) {
        if (m.level == log::Level::Warn && m.text.starts_with("console history not saved, ")) {
          Say("F " + m.text);
          return kExitSaveFailed;
        }
      }
      Say("C " + std::to_string(k));
    }
    return 0;
  }
  return 2;
}

// ---------------------------------------------------------------------------
// The drill (parent)

std::string g_self;

struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of the child's stdout
};

Child StartWriter(Kind kind, const fs::path& file, long saves, std::optional<std::uint64_t> fsize_limit) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  const std::string saves_text = std::to_string(saves);
  const std::string limit_text = fsize_limit ? std::to_string(*fsize_limit) : std::string();
  std::vector<char*> args{g_self.data(), const_cast<char*>("--writer"), const_cast<char*>(KindName(kind)),
                          const_cast<char*>(file.c_str()), const_cast<char*>(saves_text.c_str())};
  if (fsize_limit) args.push_back(const_cast<char*>(limit_text.c_str()));
  args.push_back(nullptr);
  Child child;
  if (::posix_spawn(&child.pid, g_self.c_str(), &actions, nullptr, args.data(), environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  child.out = pipe_fds[0];
  return child;
}

struct Outcome {
  std::int64_t last_saved = 0;  // 0: the child said it saved nothing
  std::string failure;          // the child's "F" line, if any
  bool killed = false;
  int exit_code = -1;
};

// Reads what the child printed until it ends, and reaps it.
Outcome Finish(Child& child) {
  Outcome outcome;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(child.out, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(child.out);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("C ")) outcome.last_saved = std::stoll(line.substr(2));
    if (line.starts_with("F ")) outcome.failure = line.substr(2);
  }
  return outcome;
}

// Waits up to `timeout` for the child's first line (its first save), without taking it.
void WaitForFirstLine(const Child& child, std::chrono::milliseconds timeout) {
  pollfd wait{child.out, POLLIN, 0};
  ::poll(&wait, 1, static_cast<int>(timeout.count()));
}

// The folder's entries that are neither the drilled file nor one of `keep`.
std::vector<std::string> Leftovers(const fs::path& folder, const fs::path& file, const std::vector<std::string>& keep) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path() == file || std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    names.push_back(name);
  }
  return names;
}

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

std::uint64_t Seed() {
  static const std::uint64_t seed = [] {
    const char* text = std::getenv("TOV_DRILL_SEED");
    std::uint64_t s = text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : std::random_device{}();
    std::printf("drill seed %llu (TOV_DRILL_SEED=%llu repeats it)\n", static_cast<unsigned long long>(s),
                static_cast<unsigned long long>(s));
    return s;
  }();
  return seed;
}

class FolderGuard {
 public:
  FolderGuard() {
    std::string pattern = (fs::temp_directory_path() / "tov-drill-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~FolderGuard() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A small tmpfs mounted for one test and always taken away again.
class TmpfsGuard {
 public:
  TmpfsGuard(const fs::path& where, std::string_view options) : where_(where) {
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, std::string(options).c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~TmpfsGuard() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  TmpfsGuard(const TmpfsGuard&) = delete;
  TmpfsGuard& operator=(const TmpfsGuard&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  fs::path where_;
  bool mounted_ = false;
  std::string error_;
};

// Fills the file system of `folder` with `filler` until it is full, or to `bytes` at most.
void Fill(const fs::path& filler, std::uint64_t bytes) {
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string block(4096, 'f');
  for (std::uint64_t written = 0; written < bytes;) {
    const ssize_t n = ::write(fd, block.data(), std::min<std::uint64_t>(block.size(), bytes - written));
    if (n <= 0) break;
    written += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
}

struct DrillOptions {
  int kills = 200;
  // Where the disk is full: how a full disk is made (tmpfs filler, or a size limit).
  bool disk_full = false;
  bool tmpfs = false;
};

// The kill loop over one file; `keep` names files of the folder that are not ours.
void KillLoop(Kind kind, const fs::path& folder, const DrillOptions& options, const std::vector<std::string>& keep) {
  const fs::path file = FileOf(kind, folder);
  const fs::path filler = folder / "filler.bin";
  std::mt19937_64 random(Seed() ^ (static_cast<std::uint64_t>(kind) << 32) ^ (options.disk_full ? 0x5eedULL : 0));
  std::string why;
  const std::optional<std::int64_t> at_start = VersionOf(kind, file, why);
  ASSERT_TRUE(at_start) << why;
  std::int64_t committed = *at_start;  // the newest version on disk, or a writer said it saved
  int kills = 0, failures = 0, saves_seen = 0, mid_write = 0;
  std::error_code ignored;
  std::vector<std::string> ignore = keep;
  ignore.push_back(filler.filename().string());

  for (int round = 0; round < options.kills; ++round) {
    std::optional<std::uint64_t> fsize_limit;
    // The old file stays while its replacement is written: room for both or less.
    const std::uint64_t size = fs::exists(file) ? fs::file_size(file) : 0;
    if (options.disk_full && options.tmpfs) {
      // Anything from a full disk to room for a few saves.
      fs::remove(filler, ignored);
      Fill(filler, 1ULL << 30);  // full
      const std::uint64_t room = 4096ULL * (random() % (size / 4096 + 4));
      if (room > 0) {
        fs::resize_file(filler, fs::file_size(filler) > room ? fs::file_size(filler) - room : 0, ignored);
      }
    } else if (options.disk_full) {
      fsize_limit = random() % (2 * size + 8000);  // some versions fit, many do not
    }
    Child child = StartWriter(kind, file, 0, fsize_limit);
    ASSERT_GT(child.pid, 0) << "cannot start " << g_self;
    // A quarter of the kills land anywhere from the start (loading, the first clean-up),
    // the others somewhere among the saves.
    if (random() % 4 != 0) WaitForFirstLine(child, std::chrono::milliseconds(5000));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(child.pid, SIGKILL);
    const Outcome outcome = Finish(child);
    kills += outcome.killed ? 1 : 0;
    ASSERT_TRUE(outcome.killed || outcome.exit_code == kExitSaveFailed)
        << "round " << round << ": the writer ended with " << outcome.exit_code << ": " << outcome.failure;
    if (!outcome.failure.empty()) {
      ++failures;
      ASSERT_TRUE(options.disk_full) << "round " << round << ": a save failed: " << outcome.failure;
    }

    const std::optional<std::int64_t> on_disk = VersionOf(kind, file, why);
    ASSERT_TRUE(on_disk) << "round " << round << ": " << file << " is torn: " << why;
    const std::int64_t told = std::max(committed, outcome.last_saved);
    // Whole and either the last one the writer reported or the one it was writing.
    ASSERT_TRUE(*on_disk == told || *on_disk == told + 1)
        << "round " << round << ": the file holds version " << *on_disk << ", the writer saved " << told;
    // A failed save is never the one on disk.
    if (!outcome.failure.empty()) {
      ASSERT_EQ(*on_disk, told) << "round " << round << ": " << outcome.failure;
    }
    saves_seen += static_cast<int>(*on_disk - committed);
    committed = *on_disk;

    // At most the temporary of the writer just killed; the earlier ones were cleaned.
    const std::vector<std::string> left = Leftovers(folder, file, ignore);
    ASSERT_LE(left.size(), 1u) << "round " << round << ": temporaries pile up, e.g. " << left.front();
    // The killed writer's own temporary left behind: the kill landed inside a save.
    const std::string own = ".tmp." + std::to_string(child.pid) + ".";
    if (outcome.killed && !left.empty() && left.front().find(own) != std::string::npos) ++mid_write;
  }
  std::printf("%s drill: %d kills (%d inside a save), %d saves, %d failed saves reported%s\n", KindName(kind), kills,
              mid_write, saves_seen, failures,
              options.disk_full ? (options.tmpfs ? " (full tmpfs)" : " (file size limit)") : "");
  EXPECT_GT(saves_seen, 0) << "the writers never got to save: the drill drilled nothing";
  // (On a full disk most writers end with a failed save before the kill comes.)
  if (!options.disk_full) {
    EXPECT_GT(mid_write, options.kills / 10) << "few kills landed inside a save: the drill drilled little";
  }
  // On a full disk many writers end on their own, with a failed save.
  EXPECT_GT(kills, options.kills / (options.disk_full ? 5 : 2))
      << "most writers ended before the kill: the drill drilled little";
  if (options.disk_full) {
    EXPECT_GT(failures, 0) << "no save ever hit the full disk";
  }

  // A writer that ends normally leaves no temporary at all, and takes the last one away.
  fs::remove(filler, ignored);
  Child last = StartWriter(kind, file, 1, std::nullopt);
  ASSERT_GT(last.pid, 0);
  const Outcome outcome = Finish(last);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.failure;
  EXPECT_EQ(outcome.last_saved, committed + 1);
  EXPECT_EQ(Leftovers(folder, file, keep), std::vector<std::string>());
}

class FileDrill : public ::testing::TestWithParam<Kind> {};

// Files that are not ours, among them one that looks like a temporary of a live writer
// (process 1 never ends): every one of them outlives the drill.
std::vector<std::string> PlantForeignFiles(const fs::path& folder, Kind kind) {
  const std::string name = FileOf(kind, folder).filename().string();
  const std::vector<std::string> names{"notes.txt", "." + name + ".tmp.1.0", "." + name + ".tmp.mine", name + ".bak"};
  for (const std::string& n : names) std::ofstream(folder / n) << "someone else's";
  return names;
}

TEST_P(FileDrill, EveryKillLeavesOneWholeVersionAndNoPileOfTemporaries) {
  const FolderGuard folder;
  ASSERT_FALSE(folder.path().empty());
  const std::vector<std::string> foreign = PlantForeignFiles(folder.path(), GetParam());
  DrillOptions options;
  options.kills = EnvInt("TOV_DRILL_KILLS", 200);
  KillLoop(GetParam(), folder.path(), options, foreign);
  for (const std::string& n : foreign) EXPECT_EQ(ReadAll(folder.path() / n), "someone else's") << n;
}

TEST_P(FileDrill, OnAFullDiskSavesFailAsFailuresAndTheOldVersionStaysWhole) {
  const FolderGuard folder;
  ASSERT_FALSE(folder.path().empty());
  // 256 KiB: a few versions fit once the filler leaves room.
  const TmpfsGuard tmpfs(folder.path(), "size=256k,nr_inodes=64,mode=0700");
  DrillOptions options;
  options.kills = std::max(20, EnvInt("TOV_DRILL_KILLS", 200) / 2);
  options.disk_full = true;
  options.tmpfs = tmpfs.mounted();
  if (!tmpfs.mounted()) std::printf("no tmpfs (%s): a file size limit fills the disk\n", tmpfs.error().c_str());
  const fs::path file = FileOf(GetParam(), folder.path());

  // One whole version first, then a save onto a disk with no room left at all.
  Child first = StartWriter(GetParam(), file, 1, std::nullopt);
  ASSERT_EQ(Finish(first).exit_code, 0);
  const std::string before = ReadAll(file);
  if (tmpfs.mounted()) Fill(folder.path() / "filler.bin", 1ULL << 30);
  Child full = StartWriter(GetParam(), file, 1, tmpfs.mounted() ? std::nullopt : std::optional<std::uint64_t>(0));
  const Outcome outcome = Finish(full);
  EXPECT_EQ(outcome.exit_code, kExitSaveFailed) << "a save onto a full disk was reported as done";
  EXPECT_NE(outcome.failure.find(tmpfs.mounted() ? std::strerror(ENOSPC) : std::strerror(EFBIG)), std::string::npos)
      << outcome.failure;
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_EQ(Leftovers(folder.path(), file, {"filler.bin"}), std::vector<std::string>());
  std::error_code ignored;
  fs::remove(folder.path() / "filler.bin", ignored);

  if (tmpfs.mounted()) {
    // No inode left for the temporary: the save fails before it writes a byte.
    std::vector<fs::path> inodes;
    for (int i = 0; i < 100; ++i) {
      const fs::path p = folder.path() / ("inode" + std::to_string(i));
      const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) break;
      ::close(fd);
      inodes.push_back(p);
    }
    Child no_inode = StartWriter(GetParam(), file, 1, std::nullopt);
    const Outcome refused = Finish(no_inode);
    EXPECT_EQ(refused.exit_code, kExitSaveFailed) << "a save without an inode was reported as done";
    EXPECT_EQ(ReadAll(file), before);
    for (const fs::path& p : inodes) fs::remove(p, ignored);
  }

  KillLoop(GetParam(), folder.path(), options, {});
}

INSTANTIATE_TEST_SUITE_P(Files, FileDrill, ::testing::Values(Kind::Config, Kind::History),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return info.param == Kind::Config ? "ConfigFile" : "ConsoleHistory";
                         });

}  // namespace
}  // namespace tov::drill

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--writer") return tov::drill::RunWriter(argc, argv);
  std::error_code error;
  tov::drill::g_self = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) tov::drill::g_self = argv[0];
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
