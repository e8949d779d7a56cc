// A frame of the performance HUD while it captures every frame's time to a file,
// against the same frame without a capture.
//
// Both sides run the GUI host with the HUD shown on a 1920 x 1080 display (graph of 240
// frames, figures, CPU and memory read-out); the capturing side also hands each frame
// to the capture, whose rows are written by the base library's background thread.
// Texture requests are answered as a renderer would; nothing is rasterised. The
// counters say how many rows the file got and how many were dropped because the writer
// fell behind (frames here come far faster than any display shows them).
//
// The run ends with one table: metric, tovui, baseline, ratio, goal.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_table.h"
#include "dialogs/overlay_registry.h"
#include "gui/gui_host.h"
#include "overlays/frame_time_overlay.h"
#include "settings/gui_settings.h"
#include "system/ui_system.h"
#include "texture_sink.h"
#include "tov/base/paths.h"

namespace {

using tov::test::AnswerTextureRequests;

std::filesystem::path Folder() {
  return std::filesystem::temp_directory_path() / ("tovui-hud-bench-" + std::to_string(::getpid()));
}

void RunHud(benchmark::State& state, bool capturing) {
  auto made = tov::ui::GuiHost::Create([](bool) {}, [](bool) {}, [] { return std::string(); }, [](std::string_view) {});
  if (!made) {
    state.SkipWithError(made.error().message.c_str());
    return;
  }
  std::unique_ptr<tov::ui::GuiHost> host = std::move(*made);
  host->SetDisplay(1920, 1080, 1.0f);
  tov::ui::UISystem system;
  tov::ui::GuiSettings settings;
  tov::ui::OverlayContext context;
  context.ui_system = &system;
  context.gui_settings = &settings;
  {
    tov::ui::FrameTimeOverlayDialog hud(context);
    host->Show(&hud);
    for (int i = 0; i < 250; ++i) AnswerTextureRequests(host->Frame());  // the graph full
    if (capturing) {
      hud.SetCapturing(true);
      AnswerTextureRequests(host->Frame());
      if (!hud.Capture().IsRunning()) state.SkipWithError("the capture did not start");
    }
    for (auto _ : state) AnswerTextureRequests(host->Frame());
    if (capturing) {
      hud.SetCapturing(false);
      tov::ui::FrameCapture& capture = hud.Capture();
      if (capture.WaitForResult(30'000)) {
        const std::optional<tov::ui::CaptureResult> result = capture.TakeResult();
        state.counters["rows"] = static_cast<double>(result->rows);
        state.counters["dropped"] = static_cast<double>(result->dropped);
      }
    }
    host->Remove(&hud);
  }
  host.reset();
}

void BM_HudFrameCapturing(benchmark::State& state) { RunHud(state, true); }
void BM_HudFrame(benchmark::State& state) { RunHud(state, false); }

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder = Folder();
  (void)tov::GetPathSettings().user_data_dir.SetText(tov::SettingLayer::User, folder.string());
  const auto microseconds = [](benchmark::internal::Benchmark* run, bool) { run->Unit(benchmark::kMicrosecond); };
  tov::bench::RegisterPairs("BM_HudFrameCapturing", BM_HudFrameCapturing, "BM_HudFrame", BM_HudFrame, 9, microseconds);
  if (!tov::bench::InitializeRounds(argc, argv, 0.2)) return 1;
  tov::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);

  using tov::bench::Goal;
  const std::optional<double> capturing = reporter.Time("BM_HudFrameCapturing");
  // The capture's counts say nothing when its side did not run (filtered, skipped).
  const auto count = [&](const char* counter) -> std::optional<double> {
    if (!capturing) return std::nullopt;
    return reporter.Counter("BM_HudFrameCapturing", counter);
  };
  const std::vector<tov::bench::Row> rows = {
      {"HUD frame capturing / not capturing", capturing, reporter.Time("BM_HudFrame"), "us",
       reporter.Ratio("BM_HudFrameCapturing", "BM_HudFrame"), Goal::RatioAtMost(1.1, "the same frame without a capture")},
      {"rows written (last round)", count("rows"), std::nullopt, "", std::nullopt, Goal::Note("")},
      {"rows dropped, writer behind (last round)", count("dropped"), std::nullopt, "", std::nullopt, Goal::Note("")},
  };
  return tov::bench::FinishTable(rows) ? 0 : 1;
}
