// Text in every script: what the merged system fonts cost against the base font alone.
//
// Two figures, each beside the GUI host with only the embedded base font (the host as it
// is on a machine without the system fonts):
//   - making the GUI host, which with the system fonts looks them up through fontconfig and
//     reads their files;
//   - a frame that draws eight lines of text in five scripts (Latin with Latin Extended,
//     Japanese, Greek, Cyrillic), where the baseline has boxes for what its font lacks.
//     Glyphs are baked the first time they are drawn, so after the warm-up frames both are
//     plain frames; the counters show the atlas texture each ended with, which baking whole
//     ranges up front would make megabytes large.
// Texture requests are answered as a renderer would; nothing is rasterised on a GPU.
//
// The run ends with one table: metric, tovui, baseline, ratio, goal.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bench_args.h"
#include "bench_table.h"
#include "gui/font_lookup.h"
#include "gui/gui_host.h"
#include "imgui.h"
#include "texture_sink.h"
#include "tov/ui/dialog.h"

namespace {

using tov::test::AnswerTextureRequests;

constexpr const char* kScripts = "Zo\u00EB caf\u00E9 \u0151 \u65E5\u672C\u8A9E\u306E\u6587\u5B57 "
                                 "\u03A9\u03BC\u03AD\u03B3\u03B1 \u0416\u0443\u043A \u20AC";

std::unique_ptr<tov::ui::GuiHost> MakeHost(bool system_fonts) {
  tov::ui::FontFinder finder;
  if (!system_fonts) finder = [] { return tov::ui::FontChoice{}; };
  auto made = tov::ui::GuiHost::Create([](bool) {}, [](bool) {}, [] { return std::string(); },
                                       [](std::string_view) {}, std::move(finder));
  if (!made) return nullptr;
  std::unique_ptr<tov::ui::GuiHost> host = std::move(*made);
  host->SetDisplay(1280, 720, 1.0f);
  return host;
}

class TextDialog final : public tov::ui::DialogBase {
 public:
  explicit TextDialog(const char* text) : text_(text) {}
  bool Draw(ImGuiIO&) override {
    ImGui::SetNextWindowPos(ImVec2(20.0f, 20.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(600.0f, 200.0f), ImGuiCond_Always);
    if (ImGui::Begin("Text##bench")) {
      for (int i = 0; i < 8; ++i) ImGui::TextUnformatted(text_);
    }
    ImGui::End();
    return true;
  }

 private:
  const char* text_;
};

void TextFrame(benchmark::State& state, bool system_fonts, const char* text) {
  std::unique_ptr<tov::ui::GuiHost> host = MakeHost(system_fonts);
  if (!host) {
    state.SkipWithError("the GUI host could not be made");
    return;
  }
  TextDialog dialog(text);
  host->Show(&dialog);
  for (int i = 0; i < 3; ++i) AnswerTextureRequests(host->Frame());  // glyphs baked
  for (auto _ : state) AnswerTextureRequests(host->Frame());
  const ImTextureData* atlas = host->GetFontAtlas()->TexData;
  state.counters["atlas_pixels"] = atlas != nullptr ? static_cast<double>(atlas->Width) * atlas->Height : 0.0;
  host->Remove(&dialog);
}

void BM_FiveScriptFrame(benchmark::State& state) { TextFrame(state, true, kScripts); }

void BM_FiveScriptBaseFontFrame(benchmark::State& state) { TextFrame(state, false, kScripts); }

void BM_HostWithSystemFonts(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MakeHost(true));
}

void BM_HostWithBaseFont(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MakeHost(false));
}


// Text in every script the host finds fonts for, one line each.
constexpr const char* kEveryScript =
    "Zo\u00EB \u0151 \u0416\u0443\u043A \u03A9\u03BC\u03AD\u03B3\u03B1 "
    "\u65E5\u672C\u8A9E\u306E\u3072\u3089\u304C\u306A \u4EEC\u8FD9\u8BF4\u7B80\u4F53 "
    "\uD55C\uAD6D\uC5B4 \u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 "
    "\u0928\u092E\u0938\u094D\u0924\u0947 \u05E9\u05DC\u05D5\u05DD "
    "\uFEE3\uFEAE\uFEA3\uFE92\uFE8E \U0001F600\U0001F60A";

long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Resident memory of a fresh process that made a GUI host and drew text in every script
// for a few frames: with every system font the host finds, or with the base font alone.
// Each in a child of its own, so that neither sees the other's pages.
long ResidentAfterEveryScript(bool system_fonts) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::close(pipe_ends[0]);
    long kib = -1;
    if (std::unique_ptr<tov::ui::GuiHost> host = MakeHost(system_fonts)) {
      TextDialog dialog(kEveryScript);
      host->Show(&dialog);
      for (int i = 0; i < 5; ++i) AnswerTextureRequests(host->Frame());
      kib = ResidentKib();
      host->Remove(&dialog);
    }
    const ssize_t wrote = ::write(pipe_ends[1], &kib, sizeof kib);
    ::_exit(wrote == sizeof kib ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  long kib = -1;
  if (::read(pipe_ends[0], &kib, sizeof kib) != sizeof kib) kib = -1;
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  const auto in_microseconds = [](benchmark::internal::Benchmark* run, bool) { run->Unit(benchmark::kMicrosecond); };
  tov::bench::RegisterPairs("BM_FiveScriptFrame", BM_FiveScriptFrame, "BM_FiveScriptBaseFontFrame",
                            BM_FiveScriptBaseFontFrame, 15, in_microseconds);
  tov::bench::RegisterPairs("BM_HostWithSystemFonts", BM_HostWithSystemFonts, "BM_HostWithBaseFont", BM_HostWithBaseFont,
                            5, in_microseconds);
  if (!tov::bench::InitializeRounds(argc, argv, 0.1)) return 1;
  tov::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  using tov::bench::Goal;
  std::vector<tov::bench::Row> rows;
  const auto row = [&](const char* metric, const char* ours, const char* theirs, Goal goal) {
    const std::optional<double> a = reporter.Time(ours);
    const std::optional<double> b = reporter.Time(theirs);
    if (!a || !b) return;  // filtered
    rows.push_back({metric, *a, *b, "us", reporter.Ratio(ours, theirs), std::move(goal)});
  };
  row("frame, 8 lines in five scripts", "BM_FiveScriptFrame", "BM_FiveScriptBaseFontFrame",
      Goal::RatioAtMost(1.5, "base font alone"));
  // A goal for the time, not the ratio: the system fonts cost what reading them costs.
  row("GUI host made, system fonts vs base font", "BM_HostWithSystemFonts", "BM_HostWithBaseFont",
      Goal::ValueAtMost(20000));
  // Atlas texture pixels after the frames.
  const double a = reporter.Counter("BM_FiveScriptFrame", "atlas_pixels");
  const double b = reporter.Counter("BM_FiveScriptBaseFontFrame", "atlas_pixels");
  if (a > 0.0 && b > 0.0) {
    rows.push_back({"atlas texture pixels after those frames", a, b, "", std::nullopt, Goal::RatioAtMost(4, "base font alone")});
  }
  // Resident memory: the median of three fresh processes each.
  const auto median_of_three = [](bool system_fonts) {
    long runs[3];
    for (long& run : runs) run = ResidentAfterEveryScript(system_fonts);
    std::sort(std::begin(runs), std::end(runs));
    return runs[1];
  };
  const long with_fonts = median_of_three(true);
  const long bare = median_of_three(false);
  if (with_fonts > 0 && bare > 0) {
    // The GUI host alone is a small process: the ratio that has a goal is the demo's
    // (bench/demo_cpu.sh); this row shows what drawing every script adds.
    rows.push_back({"resident memory, GUI host, every script drawn", static_cast<double>(with_fonts),
                    static_cast<double>(bare), "KiB", std::nullopt, Goal::Note("the demo's row has the goal")});
  }
  return tov::bench::FinishTable(rows) ? 0 : 1;
}
