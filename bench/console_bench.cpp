// The console's speed, each figure beside a baseline measured in the same process:
//
// - one GUI frame with the console open over 4096 lines, against a bare Dear ImGui frame
//   that draws the same 4096 lines through a list clipper in a window of the same size
//   (goal: at most 1.5 times its time);
// - 400,000 log messages written by 1, 4 and 16 threads through the logging core into
//   the capture sink, pulled into the console's output once a millisecond on the UI
//   thread, against a plain mutex ring (each writer formats the same text and pushes it
//   into a deque of the newest 4096 under one mutex; the UI thread takes them all out);
//   goal: at least the ring's messages per second.
//
// The two frames run in rounds, back to back, and the table shows the median of the
// rounds' ratios: a machine busy with other work then slows both alike instead of only
// one of them.
//
// After the benchmarks one table: metric, tovui, baseline, ratio, goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/console_host.h"
#include "console/console_overlay.h"
#include "console/console_state.h"
#include "bare_gui.h"
#include "bench_args.h"
#include "bench_table.h"
#include "gui/base_font.h"
#include "gui/gui_host.h"
#include "gui/style.h"
#include "imgui.h"
#include "gui_context_scope.h"
#include "system/ui_system.h"
#include "texture_sink.h"
#include "tov/base/log.h"

namespace {

using tov::log::Level;
using tov::test::AnswerTextureRequests;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 4096;
constexpr float kWidth = 1280.0f;
constexpr float kHeight = 720.0f;
constexpr int kWriterCounts[] = {1, 4, 16};

struct SampleLine {
  Level level;
  std::string category;
  std::string text;
};

// 4096 lines such as a run logs: several categories, every level, 30 to 110 characters.
const std::vector<SampleLine>& SampleLines() {
  static const std::vector<SampleLine> lines = [] {
    const char* categories[] = {"host", "ui", "title", "console", "gpu"};
    std::vector<SampleLine> out;
    for (int i = 0; i < kLines; ++i) {
      std::string text = "frame " + std::to_string(i) + " presented in " + std::to_string(16 + i % 7) + ".4 ms";
      text.append(static_cast<std::size_t>(i * 37 % 80), i % 2 != 0 ? 'x' : '.');
      out.push_back({static_cast<Level>(i % 7), categories[i % 5], std::move(text)});
    }
    return out;
  }();
  return lines;
}

struct QuietHost final : tov::ui::IConsoleHost {
  bool CanUndock() override { return false; }
  void Undock() override {}
  void Dock() override {}
  void Close() override {}
  void Activate() override {}
};

// ---------------------------------------------------------------------------
// A GUI frame with the console open
// ---------------------------------------------------------------------------

void BM_ConsoleFrame(benchmark::State& state) {
  tov::ui::UISystem system;
  QuietHost host;
  tov::ui::ConsoleState console(nullptr, nullptr, {});
  for (const SampleLine& line : SampleLines()) console.AppendLines(line.level, line.category, line.text);
  auto made = tov::ui::GuiHost::Create([](bool) {}, [](bool) {}, [] { return std::string(); }, [](std::string_view) {});
  if (!made) {
    state.SkipWithError(made.error().message.c_str());
    return;
  }
  std::unique_ptr<tov::ui::GuiHost> gui = std::move(*made);
  gui->SetDisplay(static_cast<std::uint32_t>(kWidth), static_cast<std::uint32_t>(kHeight), 1.0f);
  tov::ui::ApplyDefaultStyle(gui->GetStyle(), system.GetTheme().palette, system.GetTheme().metrics);
  tov::ui::ConsoleOverlayDialog dialog(system, console, host, nullptr);
  gui->Show(&dialog);
  dialog.OnShow();
  for (int i = 0; i < 10; ++i) AnswerTextureRequests(gui->Frame());  // fonts baked, window settled

  for (auto _ : state) AnswerTextureRequests(gui->Frame());
  if (dialog.View().visible.size() != static_cast<std::size_t>(kLines)) state.SkipWithError("the console did not show every line");
  gui->Clear();
}

// The same lines in the same window size, drawn by Dear ImGui alone: a window, a child
// of the console's output size, a list clipper, one coloured text per visible line.
void BM_BareFrame(benchmark::State& state) {
  const tov::test::ImGuiContextScope context;
  const tov::ui::UIStyle theme;
  tov::bench::SetUpBareGui(ImVec2(kWidth, kHeight), theme);
  const std::vector<SampleLine>& lines = SampleLines();

  auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight * 0.45f));
    ImGui::Begin("Lines", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    const float reserved = ImGui::GetFrameHeightWithSpacing() * 2.0f + ImGui::GetTextLineHeightWithSpacing();
    if (ImGui::BeginChild("##lines", ImVec2(0.0f, -reserved), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar)) {
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(lines.size()));
      while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          const SampleLine& line = lines[static_cast<std::size_t>(i)];
          ImGui::PushStyleColor(ImGuiCol_Text, theme.overlay_style.level_colors[static_cast<std::size_t>(line.level)]);
          ImGui::TextUnformatted(line.text.data(), line.text.data() + line.text.size());
          ImGui::PopStyleColor();
        }
      }
      ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
    AnswerTextureRequests(ImGui::GetDrawData());
  };
  for (int i = 0; i < 10; ++i) frame();

  for (auto _ : state) frame();
}

// ---------------------------------------------------------------------------
// The log path into the open console, from 1, 4 and 16 writers
// ---------------------------------------------------------------------------

constexpr int kPathMessages = 400000;  // in all, per run

// Starts `writers` threads that write kPathMessages messages between them with `write`,
// while this thread, the UI thread, calls `pull` once a millisecond as a UI drawing
// frames quickly would, and once more after the writers ended. Returns the writers'
// messages per second: from the start until the last of them finished.
template <class Write, class Pull>
double RunLogPath(int writers, Write write, Pull pull) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> running{writers};
  std::vector<std::thread> threads;
  for (int t = 0; t < writers; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (int n = 0; n < kPathMessages / writers; ++n) write(t, n);
      running.fetch_sub(1);
    });
  }
  while (ready.load() != writers) std::this_thread::yield();
  const auto start = Clock::now();
  go.store(true, std::memory_order_release);
  Clock::time_point finished{};
  while (running.load() != 0) {
    pull();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  finished = Clock::now();
  pull();
  for (std::thread& thread : threads) thread.join();
  return (kPathMessages / writers) * writers / std::chrono::duration<double>(finished - start).count();
}

// The module's path: log::Write through the logging core into the capture sink the UI
// system attaches (4096 messages), pulled into the console's output.
template <int kWriters>
void BM_LogIntoConsole(benchmark::State& state) {
  static const tov::log::LogCategory category{"load", "Benchmark load", 0xFFFF};
  tov::log::LogCaptureSink sink;
  tov::ScopeGuard attached = tov::log::AttachSink(sink);
  tov::ui::ConsoleState console(nullptr, &sink, {});
  for (auto _ : state) {
    const double rate = RunLogPath(
        kWriters,
        [](int t, int n) { tov::log::Write(category, Level::Info, "writer {} message {} with some text after it", t, n); },
        [&] { console.PullCapturedMessages(); });
    state.SetIterationTime(kPathMessages / rate);
    state.counters["messages_per_s"] = rate;
  }
}

// The plainest path: each writer formats its text and pushes it into a deque of the
// newest 4096 under one mutex; the UI thread takes them all out under it and keeps the
// newest 4096.
template <int kWriters>
void BM_PlainMutexRing(benchmark::State& state) {
  std::mutex lock;
  std::deque<std::string> ring;
  std::deque<std::string> kept;
  for (auto _ : state) {
    const double rate = RunLogPath(
        kWriters,
        [&](int t, int n) {
          std::string text = fmt::format("writer {} message {} with some text after it", t, n);
          std::lock_guard guard(lock);
          ring.push_back(std::move(text));
          if (ring.size() > 4096) ring.pop_front();
        },
        [&] {
          std::deque<std::string> taken;
          {
            std::lock_guard guard(lock);
            taken.swap(ring);
          }
          for (std::string& text : taken) {
            kept.push_back(std::move(text));
            if (kept.size() > 4096) kept.pop_front();
          }
        });
    state.SetIterationTime(kPathMessages / rate);
    state.counters["messages_per_s"] = rate;
  }
}

std::vector<tov::bench::Row> TableRows(const tov::bench::TableReporter& reporter) {
  using tov::bench::Goal;
  std::vector<tov::bench::Row> rows;
  rows.push_back({"GUI frame, console open over 4096 lines", reporter.Time("BM_ConsoleFrame"),
                  reporter.Time("BM_BareFrame"), "us", reporter.Ratio("BM_ConsoleFrame", "BM_BareFrame"),
                  Goal::RatioAtMost(1.5, "bare Dear ImGui frame of the same lines")});
  for (int writers : kWriterCounts) {
    const std::string ours = "BM_LogIntoConsole/" + std::to_string(writers);
    const std::string base = "BM_PlainMutexRing/" + std::to_string(writers);
    const std::optional<double> a = reporter.Time(ours);
    const std::optional<double> b = reporter.Time(base);
    // Times of kPathMessages messages; the row shows rates, so its ratio is the inverse.
    rows.push_back({"log messages into the open console, " + std::to_string(writers) +
                        (writers == 1 ? " writer" : " writers"),
                    a ? std::optional<double>(kPathMessages / *a / 1e6 * 1e3) : std::nullopt,
                    b ? std::optional<double>(kPathMessages / *b / 1e6 * 1e3) : std::nullopt, "M/s",
                    reporter.Ratio(base, ours), Goal::RatioAtLeast(1.0, "a plain mutex ring")});
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  tov::bench::RegisterPairs("BM_ConsoleFrame", BM_ConsoleFrame, "BM_BareFrame", BM_BareFrame, 15,
                            [](benchmark::internal::Benchmark* run, bool) { run->Unit(benchmark::kMicrosecond); });
  const auto log_runs = [](benchmark::internal::Benchmark* run, bool) {
    run->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
  };
  tov::bench::RegisterPairs("BM_LogIntoConsole/1", BM_LogIntoConsole<1>, "BM_PlainMutexRing/1", BM_PlainMutexRing<1>, 5,
                            log_runs);
  tov::bench::RegisterPairs("BM_LogIntoConsole/4", BM_LogIntoConsole<4>, "BM_PlainMutexRing/4", BM_PlainMutexRing<4>, 5,
                            log_runs);
  tov::bench::RegisterPairs("BM_LogIntoConsole/16", BM_LogIntoConsole<16>, "BM_PlainMutexRing/16",
                            BM_PlainMutexRing<16>, 5, log_runs);
  if (!tov::bench::InitializeRounds(argc, argv, 0.1)) return 1;
  tov::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return tov::bench::FinishTable(TableRows(reporter)) ? 0 : 1;
}
