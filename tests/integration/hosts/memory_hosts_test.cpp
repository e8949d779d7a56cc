// Hosts of every kind the module must live in (memory_host.cpp, built several ways):
// each loads the module, frees strings the module made with its own delete, unloads
// it and exits 0. And the leak that a module may leave at unload, found.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "sanitizers.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  bool started = false;
  bool timed_out = false;
  int exit_code = -1;  // -1 when it did not exit (a signal ended it)
  int signal = 0;
  std::string output;  // stdout and stderr, interleaved
};

// Runs `argv` with this process's environment plus `env` (NAME=value, replacing a
// variable of the same name), for at most `limit`; a run that takes longer is killed.
Outcome RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, Clock::duration limit) {
  Outcome outcome;
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    bool replaced = false;
    for (const std::string& mine : env) {
      const std::string_view name = std::string_view(mine).substr(0, mine.find('=') + 1);
      replaced |= entry.starts_with(name);
    }
    if (!replaced) environment.emplace_back(entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (spawned != 0) {
    close(pipe_ends[0]);
    outcome.output = std::string("posix_spawn: ") + std::strerror(spawned);
    return outcome;
  }
  outcome.started = true;
  const Clock::time_point deadline = Clock::now() + limit;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      outcome.timed_out = true;
      break;
    }
    pollfd readable{pipe_ends[0], POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    if (got <= 0) break;  // the child and all it started closed the pipe
    outcome.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  if (outcome.timed_out) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

// ASAN_OPTIONS as this process has them, with `more` added.
std::string AsanOptions(std::string_view more) {
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string text = options != nullptr ? options : "";
  if (!text.empty()) text += ':';
  text += more;
  return "ASAN_OPTIONS=" + text;
}

// --- The hosts ------------------------------------------------------------------------

// Where a row cannot run: sanitizers map their shadow memory over terabytes (no room
// under `ulimit -v`) and refuse to load a library with RTLD_DEEPBIND; and the
// AddressSanitizer of this compiler takes no lock of its allocator around fork, so a
// forked child may find one held by a thread that did not come along.
enum class Skip : std::uint8_t { Never, UnderAsan, UnderSanitizers };

struct HostCase {
  const char* name;
  const char* host;
  std::vector<std::string> args;
  Skip skip = Skip::Never;
  // A host with its own static C++ runtime frees with free(), which AddressSanitizer
  // takes for a mismatch with the operator new that the module's blocks come from there
  // (in a plain build both are malloc and free).
  bool own_runtime = false;
};

class MemoryHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(MemoryHostTest, TakesTheModulesStringsUnloadsItAndExitsZero) {
  const HostCase& c = GetParam();
  if (TOV_TEST_SANITIZED && c.skip == Skip::UnderSanitizers) GTEST_SKIP() << "a plain build's host only";
  if (TOV_TEST_ASAN && c.skip == Skip::UnderAsan) GTEST_SKIP() << "AddressSanitizer's allocator is not fork-safe";
  std::vector<std::string> argv = {c.host, TOVUI_LIBRARY_PATH};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  std::vector<std::string> env;
  if (TOV_TEST_ASAN && c.own_runtime) env.push_back(AsanOptions("alloc_dealloc_mismatch=0"));
  const Outcome run = RunProgram(argv, env, std::chrono::seconds(240));
  ASSERT_TRUE(run.started) << run.output;
  EXPECT_FALSE(run.timed_out) << "the host did not end within 240 s\n" << run.output;
  EXPECT_EQ(run.signal, 0) << "the host ended by signal " << run.signal << "\n" << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("freed the module's strings\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("unloaded\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("done\n"), std::string::npos) << run.output;
}

const std::vector<std::string> kForking = {"--fork", "30"};

INSTANTIATE_TEST_SUITE_P(
    Hosts, MemoryHostTest,
    ::testing::Values(
        HostCase{"plain", TOV_MEMORY_HOST, {}},
        HostCase{"static_libstdcxx", TOV_MEMORY_HOST_STATIC, {}, Skip::Never, true},
        HostCase{"deepbind", TOV_MEMORY_HOST, {"--deepbind"}, Skip::UnderSanitizers},
        HostCase{"static_libstdcxx_deepbind", TOV_MEMORY_HOST_STATIC, {"--deepbind"}, Skip::UnderSanitizers, true},
        HostCase{"linked_to_the_base_library", TOV_MEMORY_HOST_LINKED, {}},
        HostCase{"fork_from_a_thread_while_others_allocate", TOV_MEMORY_HOST_LINKED, kForking, Skip::UnderAsan},
        HostCase{"fork_without_the_base_library_linked", TOV_MEMORY_HOST, kForking, Skip::UnderAsan},
        HostCase{"ulimit_2_GiB", TOV_MEMORY_HOST_LINKED, {"--address-limit", "2048", "--host-block", "1024"},
                 Skip::UnderSanitizers},
        // Room for a 16 GiB reservation and little more: the host's own 2 GiB must fit.
        HostCase{"ulimit_18_GiB", TOV_MEMORY_HOST_LINKED, {"--address-limit", "18432", "--host-block", "2048"},
                 Skip::UnderSanitizers}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// --- A leak, on purpose ---------------------------------------------------------------

// What finds a block that a module left when it was unloaded: with nothing crossing
// between the library and the host, the base library's count is exact; and in the ASan
// build, LeakSanitizer reports the block at exit, as it reports any the module leaks in
// every test of the suite (the library's globals, the block's only root, went with it).
TEST(ModuleLeak, ABlockLeftByAnUnloadedLibraryIsCountedAndReported) {
  constexpr std::string_view kBytes = "12345";
  const std::vector<std::string> env = {AsanOptions("detect_leaks=1")};
  const Outcome leaked = RunProgram({TOV_LEAK_HOST, TOV_LEAKY_MODULE, std::string(kBytes)}, env, std::chrono::seconds(120));
  const Outcome freed =
      RunProgram({TOV_LEAK_HOST, TOV_LEAKY_MODULE, std::string(kBytes), "--free"}, env, std::chrono::seconds(120));
  ASSERT_TRUE(leaked.started && freed.started) << leaked.output << freed.output;
  ASSERT_FALSE(leaked.timed_out || freed.timed_out) << leaked.output << freed.output;

  EXPECT_NE(leaked.output.find("made 1 blocks (12345 bytes), freed 0\n"), std::string::npos) << leaked.output;
  EXPECT_NE(freed.output.find("made 1 blocks (12345 bytes), freed 1\n"), std::string::npos) << freed.output;
  EXPECT_EQ(freed.exit_code, 0) << freed.output;
  EXPECT_EQ(freed.output.find("LeakSanitizer"), std::string::npos) << freed.output;
#if TOV_TEST_ASAN
  EXPECT_TRUE(leaked.exit_code != 0 || leaked.signal != 0) << leaked.output;
  EXPECT_NE(leaked.output.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << leaked.output;
  EXPECT_NE(leaked.output.find("12345 byte(s) leaked in 1 allocation(s)"), std::string::npos) << leaked.output;
#else
  EXPECT_EQ(leaked.exit_code, 0) << leaked.output;
#endif
}

}  // namespace
