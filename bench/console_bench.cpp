// The console's speed, each figure beside a baseline measured in the same process:
//
// - one GUI frame with the console open over 4096 lines, against a bare Dear ImGui frame
//   that draws the same 4096 lines through a list clipper in a window of the same size
//   (goal: at most 1.5 times its time);
// - 1M log messages written by 4 threads through a capture sink into the console's
//   output, pulled on the UI thread (goal: at least 1M lines a second of the UI thread's
//   time, the output staying at 4096 lines), against a bare consumer that moves the same
//   messages into a bounded list of strings.
//
// The two frames run in rounds, back to back, and the table shows the median of the
// rounds' ratios: a machine busy with other work then slows both alike instead of only
// one of them.
//
// After the benchmarks one table: metric, tovui, baseline, ratio, goal.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/console_host.h"
#include "console/console_overlay.h"
#include "console/console_state.h"
#include "bare_gui.h"
#include "bench_args.h"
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
constexpr int kWriters = 4;
constexpr int kMessages = 1000000;

// What the table shows of the pulls: the total of every measured repetition.
struct Figure {
  double total = 0.0;
  double count = 0.0;
  void Add(double value, double weight = 1.0) {
    total += value;
    count += weight;
  }
  double Mean() const { return count > 0.0 ? total / count : 0.0; }
};
Figure g_console_pull_lines, g_console_pull_seconds, g_bare_pull_lines, g_bare_pull_seconds;
std::size_t g_max_output_lines = 0;
long g_rss_growth_kib = 0;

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
// 1M messages from 4 threads, pulled on the UI thread
// ---------------------------------------------------------------------------

// Runs the writers while `pull` drains the sink on this thread; returns the time spent
// inside `pull` and the lines it reported (messages the sink dropped before a pull are
// not lines: the sink keeps the newest 4096).
template <class Pull>
void RunWriters(tov::log::LogCaptureSink& sink, Pull&& pull, double& pull_seconds, std::uint64_t& lines) {
  static const tov::log::LogCategory category{"load", "Benchmark load", 0xFFFF};
  tov::ScopeGuard attached = tov::log::AttachSink(sink);
  std::atomic<int> running{kWriters};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&running, t] {
      for (int n = 0; n < kMessages / kWriters; ++n) {
        tov::log::Write(category, Level::Info, "writer {} message {} with some text after it", t, n);
      }
      running.fetch_sub(1);
    });
  }
  // The UI thread pulls once a millisecond, as a UI drawing frames quickly would: what is
  // timed is its own work of moving lines, not its waiting for the writers.
  pull_seconds = 0.0;
  lines = 0;
  bool last = false;
  for (;;) {
    const bool done = running.load() == 0;
    const auto start = Clock::now();
    lines += pull();
    pull_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (last) break;
    last = done;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::thread& writer : writers) writer.join();
}

long PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ConsolePull(benchmark::State& state) {
  for (auto _ : state) {
    tov::log::LogCaptureSink sink;  // 4096 messages, as the UI system's
    tov::ui::ConsoleState console(nullptr, &sink, {});
    const long rss_before = PeakRssKib();
    double seconds = 0.0;
    std::uint64_t lines = 0;
    RunWriters(
        sink,
        [&] {
          const std::uint64_t before = console.line_counter;
          console.PullCapturedMessages();
          g_max_output_lines = std::max(g_max_output_lines, console.output.size());
          return console.line_counter - before;
        },
        seconds, lines);
    g_rss_growth_kib = std::max(g_rss_growth_kib, PeakRssKib() - rss_before);
    state.SetIterationTime(seconds);
    g_console_pull_lines.Add(static_cast<double>(lines));
    g_console_pull_seconds.Add(seconds);
    state.counters["lines_per_s"] = static_cast<double>(lines) / std::max(seconds, 1e-9);
  }
}

// The least a consumer can do with the same messages: copy them out of the sink and keep
// the newest 4096 texts.
void BM_BarePull(benchmark::State& state) {
  for (auto _ : state) {
    tov::log::LogCaptureSink sink;
    std::deque<std::string> kept;
    std::vector<tov::log::CapturedMessage> scratch;
    std::uint64_t next = 0;
    double seconds = 0.0;
    std::uint64_t lines = 0;
    RunWriters(
        sink,
        [&] {
          next = sink.CopySince(next, scratch);
          for (tov::log::CapturedMessage& message : scratch) {
            kept.push_back(std::move(message.text));
            if (kept.size() > 4096) kept.pop_front();
          }
          const std::uint64_t got = scratch.size();
          scratch.clear();
          return got;
        },
        seconds, lines);
    state.SetIterationTime(seconds);
    g_bare_pull_lines.Add(static_cast<double>(lines));
    g_bare_pull_seconds.Add(seconds);
    state.counters["lines_per_s"] = static_cast<double>(lines) / std::max(seconds, 1e-9);
  }
}

// A pull run takes a second or more and measures the UI thread's own time: once is enough.
BENCHMARK(BM_ConsolePull)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(1);
BENCHMARK(BM_BarePull)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(1);


void PrintTable(const tov::bench::TableReporter& frames) {
  const double console_frame = frames.Time("BM_ConsoleFrame").value_or(0.0);
  const double bare_frame = frames.Time("BM_BareFrame").value_or(0.0);
  const double console_rate = g_console_pull_lines.total / std::max(g_console_pull_seconds.total, 1e-9);
  const double bare_rate = g_bare_pull_lines.total / std::max(g_bare_pull_seconds.total, 1e-9);
  std::printf("\n%-52s %14s %14s %8s  %s\n", "metric", "tovui", "baseline", "ratio", "goal");
  std::printf("%-52s %12.1f us %12.1f us %7.2fx  <= 1.5x\n", "GUI frame, console open over 4096 lines", console_frame,
              bare_frame, frames.Ratio("BM_ConsoleFrame", "BM_BareFrame").value_or(0.0));
  std::printf("%-52s %10.2f M/s %10.2f M/s %7.2fx  >= 1 M lines/s\n", "lines pulled per second of UI thread, 4 writers",
              console_rate / 1e6, bare_rate / 1e6, bare_rate > 0.0 ? console_rate / bare_rate : 0.0);
  std::printf("%-52s %14.0f %14.0f %8s  (the rest fell out of the sink)\n", "of 1M messages pulled",
              g_console_pull_lines.Mean(), g_bare_pull_lines.Mean(), "-");
  std::printf("%-52s %14zu %14s %8s  <= 4096 (flat)\n", "most output lines while pulling", g_max_output_lines, "-", "-");
  std::printf("%-52s %11ld KiB %14s %8s  flat\n", "peak memory growth over 1M messages", g_rss_growth_kib, "-", "-");
}

}  // namespace

int main(int argc, char** argv) {
  tov::bench::RegisterPairs("BM_ConsoleFrame", BM_ConsoleFrame, "BM_BareFrame", BM_BareFrame, 15,
                            [](benchmark::internal::Benchmark* run, bool) { run->Unit(benchmark::kMicrosecond); });
  if (!tov::bench::InitializeRounds(argc, argv, 0.1)) return 1;
  tov::bench::TableReporter frames;
  benchmark::RunSpecifiedBenchmarks(&frames);
  benchmark::Shutdown();
  PrintTable(frames);
  return 0;
}
