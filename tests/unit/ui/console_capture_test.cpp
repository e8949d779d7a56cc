// Many threads logging while the console is open: every message the capture sink kept
// reaches the console's output, in order and whole, and the output stays bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bind/bind_table.h"
#include "console/console_host.h"
#include "console/console_overlay.h"
#include "console/console_state.h"
#include "error_matchers.h"
#include "gui/gui_host.h"
#include "gui/style.h"
#include "imgui_internal.h"
#include "system/ui_system.h"
#include "texture_sink.h"
#include "tov/base/log.h"

namespace tov::ui::test {
namespace {

using ::tov::test::AnswerTextureRequests;
using log::Level;

struct QuietHost final : IConsoleHost {
  bool CanUndock() override { return false; }
  void Undock() override {}
  void Dock() override {}
  void Close() override {}
  void Activate() override {}
};

// The text thread `t` writes as its message number `n`: a payload whose length and
// letter both follow from t and n, so a torn or mixed-up text shows.
std::string Payload(int t, int n) { return std::string(static_cast<std::size_t>(n % 37 + 1), static_cast<char>('a' + (t * 7 + n) % 26)); }

// Reads "t<T> n<N> <payload>" back; false when the text is not whole.
bool Parse(const std::string& text, int& t, int& n) {
  int used = 0;
  if (std::sscanf(text.c_str(), "t%d n%d %n", &t, &n, &used) != 2 || used <= 0) return false;
  return text.compare(static_cast<std::size_t>(used), std::string::npos, Payload(t, n)) == 0;
}

struct WritersCase {
  int threads;
  int messages;  // each
};

class ConsoleCaptureTest : public ::testing::TestWithParam<WritersCase> {};

TEST_P(ConsoleCaptureTest, EveryMessageTheSinkKeptReachesTheOpenConsoleInOrderAndWhole) {
  const int kThreads = GetParam().threads;
  const int kMessages = GetParam().messages;
  const log::LogCategory load{"load", "", 0xFFFF};

  // As the UI system has them: a capture sink of 4096 messages, the console over it, open.
  log::LogCaptureSink sink;
  ScopeGuard attached = log::AttachSink(sink);
  ConsoleState state(nullptr, &sink, {});
  UISystem system;
  QuietHost host;
  Result<std::unique_ptr<GuiHost>> made =
      GuiHost::Create([](bool) {}, [](bool) {}, [] { return std::string(); }, [](std::string_view) {});
  ASSERT_THAT(made, ::tov::test::Succeeds());
  std::unique_ptr<GuiHost> gui = std::move(*made);
  gui->SetDisplay(1280, 720, 1.0f);
  ConsoleOverlayDialog console(system, state, host, nullptr);
  gui->Show(&console);
  console.OnShow();
  state.last_sequence = sink.GetLatestSequence() + 1;  // what the writers write, not the set-up

  std::atomic<int> running{kThreads};
  std::vector<std::thread> writers;
  // A failed check returns early; the writers are joined on every way out.
  struct Joiner {
    std::vector<std::thread>& threads;
    ~Joiner() {
      for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
      }
    }
  } joiner{writers};
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int n = 0; n < kMessages; ++n) log::Write(load, Level::Info, "t{} n{} {}", t, n, Payload(t, n));
      running.fetch_sub(1);
    });
  }

  std::vector<int> next(kThreads, 0);  // the lowest number each thread may show next
  std::uint64_t checked_id = 0;        // lines up to this id were checked
  std::uint64_t shown = 0;
  std::size_t frames = 0;
  bool last_round = false;
  for (;;) {
    const bool writers_done = running.load() == 0;
    const std::uint64_t wanted = state.last_sequence;
    const std::uint64_t lines = state.line_counter;
    AnswerTextureRequests(gui->Frame());  // the console pulls once per frame
    ++frames;

    // Nothing the sink kept is lost: the sink keeps the newest 4096 of what came since.
    const std::uint64_t since = state.last_sequence - wanted;
    ASSERT_EQ(state.line_counter - lines, std::min<std::uint64_t>(since, log::LogCaptureSink().GetCapacity()));
    ASSERT_LE(state.output.size(), ConsoleState::kMaxOutputLines);

    // A pull adds at most 4096 lines, so every new line is still in the output.
    for (const ConsoleLine& line : state.output) {
      if (line.id <= checked_id) continue;
      checked_id = line.id;
      if (line.category != "load") continue;
      int t = -1, n = -1;
      ASSERT_TRUE(Parse(line.text, t, n)) << "torn: " << line.text.substr(0, 80);
      ASSERT_TRUE(t >= 0 && t < kThreads);
      ASSERT_GE(n, next[static_cast<std::size_t>(t)]) << "thread " << t << " out of order";
      next[static_cast<std::size_t>(t)] = n + 1;
      EXPECT_EQ(line.level, Level::Info);
      ++shown;
    }
    if (last_round) break;
    last_round = writers_done;  // one more frame after the writers finished
  }
  for (std::thread& writer : writers) writer.join();
  writers.clear();

  // At the end the output holds exactly what the sink still keeps, in the sink's order.
  std::vector<log::CapturedMessage> kept;
  sink.CopySince(0, kept);
  std::erase_if(kept, [](const log::CapturedMessage& m) { return m.category != "load"; });
  ASSERT_EQ(kept.size(), state.output.size());
  for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(state.output[i].text, kept[i].text) << i;
  std::printf("%zu frames showed %llu of %d messages\n", frames, static_cast<unsigned long long>(shown), kThreads * kMessages);
  gui->Clear();
}

// 800,000 messages from 8 threads, and a million from 16.
INSTANTIATE_TEST_SUITE_P(Writers, ConsoleCaptureTest, ::testing::Values(WritersCase{8, 100000}, WritersCase{16, 62500}),
                         [](const ::testing::TestParamInfo<WritersCase>& info) {
                           return std::to_string(info.param.threads) + "Writers";
                         });

}  // namespace
}  // namespace tov::ui::test
