// A frame of the achievements overlay against a bare Dear ImGui frame that draws the
// same rows through a list clipper.
//
// Both sides list 1,000 achievements with icons in a 640 x 560 window on a 1920 x 1080
// display, with the same font and style, and both read the rows from the same provider
// in every frame (the provider hands out a copy of its list; the overlay reads it afresh
// each frame). The module's frame runs the GUI host with the overlay; the baseline runs
// its own ImGui context and draws the rows itself, with the icons as ready textures.
// Texture requests are answered as a renderer would; nothing is rasterised. The
// provider's copy alone is measured too, as it is a large part of both frames. The
// counters show the icon requests: one per icon id in view, never one per frame.
//
// Texts of megabytes: the same overlay with a name and a description of 4 MiB in the
// first row, against the provider's copy of that list alone, and the toast showing a
// name of 4 MiB against one showing a short name.
//
// The run ends with one table: metric, tovui, baseline, ratio, goal.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_args.h"
#include "bench_table.h"
#include "achievement_provider.h"
#include "bare_gui.h"
#include "gui/base_font.h"
#include "gui/gui_host.h"
#include "gui/style.h"
#include "imgui.h"
#include "gui_context_scope.h"
#include "imgui_internal.h"
#include "overlays/achievement_toast.h"
#include "overlays/achievements_overlay.h"
#include "system/ui_system.h"
#include "texture_sink.h"

namespace {

using tov::test::AnswerTextureRequests;
using tov::test::FakeAchievementProvider;
using tov::test::MakeAchievement;
using tov::test::SolidPng;

constexpr int kRows = 1000;
constexpr int kIcons = 50;  // icon ids shared by the rows, as titles reuse tiles

std::vector<tov::ui::Achievement> MakeList() {
  std::vector<tov::ui::Achievement> list;
  for (int i = 0; i < kRows; ++i) {
    tov::ui::Achievement a = MakeAchievement(static_cast<std::uint64_t>(1000 + i), "Achievement number " + std::to_string(i),
                                             5 + i % 50, i % 3 == 0, static_cast<std::uint32_t>(1 + i % kIcons));
    a.description = "Unlocked by doing the thing that achievement " + std::to_string(i) + " asks for.";
    a.locked_description = "Do the thing that achievement " + std::to_string(i) + " asks for.";
    list.push_back(std::move(a));
  }
  return list;
}

// ---------------------------------------------------------------------------
// tovui: the GUI host with the overlay

// The GUI host with the overlay over `list`, its icons fetched before timing starts;
// the icon counters of the timed frames.
void RunOverlay(benchmark::State& state, std::vector<tov::ui::Achievement> list) {
  auto made = tov::ui::GuiHost::Create([](bool) {}, [](bool) {}, [] { return std::string(); }, [](std::string_view) {});
  if (!made) {
    state.SkipWithError(made.error().message.c_str());
    return;
  }
  std::unique_ptr<tov::ui::GuiHost> host = std::move(*made);
  host->SetDisplay(1920, 1080, 1.0f);
  tov::ui::UISystem system;
  FakeAchievementProvider provider;
  provider.SetList(std::move(list));
  for (int id = 1; id <= kIcons; ++id) {
    provider.SetIcon(static_cast<std::uint32_t>(id), SolidPng(64, 64, {static_cast<std::uint8_t>(id * 5), 100, 200, 255}));
  }
  tov::ui::IAchievementProvider* current = &provider;
  std::uint64_t attachment = 1;
  tov::ui::OverlayContext context;
  context.ui_system = &system;
  context.achievements = &current;
  context.title_attachment = &attachment;
  {
    tov::ui::AchievementsOverlayDialog overlay(context);
    host->Show(&overlay);
    // First layout; the icons in view are fetched on the background thread meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 3 || (overlay.icons && overlay.icons->FetchesInFlight() > 0); ++i) {
      AnswerTextureRequests(host->Frame());
      if (std::chrono::steady_clock::now() > deadline) break;
    }
    for (int i = 0; i < 3; ++i) AnswerTextureRequests(host->Frame());
    const int warm_requests = provider.TotalIconRequests();

    for (auto _ : state) AnswerTextureRequests(host->Frame());

    state.counters["icon_requests"] = static_cast<double>(provider.TotalIconRequests());
    state.counters["icon_requests_during_run"] = static_cast<double>(provider.TotalIconRequests() - warm_requests);
    state.counters["icon_textures"] = static_cast<double>(overlay.icons ? overlay.icons->TextureCount() : 0);
    host->Remove(&overlay);
  }
  host.reset();
}

void BM_OverlayFrame(benchmark::State& state) { RunOverlay(state, MakeList()); }

// The first row in view with a name and a description of 4 MiB each: wrapped in full,
// its lines in view drawn. Beside the provider's copy of that list alone, which the
// frame pays as it reads the list afresh: what the frame costs beyond it is ours.
constexpr std::size_t kLongText = std::size_t{4} << 20;

std::vector<tov::ui::Achievement> MakeLongList() {
  std::vector<tov::ui::Achievement> list = MakeList();
  std::string words;
  while (words.size() < kLongText) words += "a long text of words ";
  list[0].name = words;
  list[0].description = words;
  list[0].locked_description = words;
  return list;
}

void BM_OverlayFrameLongTexts(benchmark::State& state) { RunOverlay(state, MakeLongList()); }

// The toast showing one notification, its name ordinary or of 4 MiB.
void RunToast(benchmark::State& state, std::string name) {
  auto made = tov::ui::GuiHost::Create([](bool) {}, [](bool) {}, [] { return std::string(); }, [](std::string_view) {});
  if (!made) {
    state.SkipWithError(made.error().message.c_str());
    return;
  }
  std::unique_ptr<tov::ui::GuiHost> host = std::move(*made);
  host->SetDisplay(1920, 1080, 1.0f);
  tov::ui::UISystem system;
  FakeAchievementProvider provider;
  tov::ui::IAchievementProvider* current = &provider;
  tov::ui::OverlayContext context;
  context.ui_system = &system;
  context.achievements = &current;
  {
    tov::ui::AchievementToastDialog toast(context);
    host->Show(&toast);
    tov::ui::Achievement unlocked = MakeAchievement(1, std::move(name), 10, true, 0);
    for (auto _ : state) {
      // A fresh notification whenever the shown one's time is up (the clock is real).
      if (!toast.HasContent()) toast.OnUnlocked(unlocked);
      AnswerTextureRequests(host->Frame());
    }
    host->Remove(&toast);
  }
  host.reset();
}

void BM_ToastFrameLongName(benchmark::State& state) { RunToast(state, std::string(kLongText, 'N')); }
void BM_ToastFrameShortName(benchmark::State& state) { RunToast(state, "First steps"); }

// ---------------------------------------------------------------------------
// Baseline: bare Dear ImGui, the same rows through a list clipper

void BM_BareImGuiFrame(benchmark::State& state) {
  // The same font and style as the module's GUI.
  const tov::test::ImGuiContextScope context;
  tov::ui::UIStyle theme;
  tov::bench::SetUpBareGui(ImVec2(1920.0f, 1080.0f), theme);
  const tov::ui::OverlayStyle& look = theme.overlay_style;

  FakeAchievementProvider provider;
  provider.SetList(MakeList());
  std::vector<std::unique_ptr<ImTextureData>> icons;
  for (int id = 0; id < kIcons; ++id) {
    auto texture = std::make_unique<ImTextureData>();
    texture->Create(ImTextureFormat_RGBA32, 64, 64);
    ImGui::RegisterUserTexture(texture.get());
    icons.push_back(std::move(texture));
  }

  auto frame = [&] {
    const std::vector<tov::ui::Achievement> rows = provider.ListAchievements();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(960.0f, 40.0f), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(640.0f, 560.0f), ImGuiCond_FirstUseEver);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, look.achievements_window_padding);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, look.achievements_item_spacing);
    if (ImGui::Begin("Achievements##overlay", nullptr, ImGuiWindowFlags_NoCollapse)) {
      ImGui::Text("%d / %d unlocked", 334, kRows);
      ImGui::SameLine();
      ImGui::TextColored(look.achievement_score, "%dG / %dG", 9000, 27000);
      ImGui::ProgressBar(0.334f, ImVec2(-1.0f, 6.0f), "");
      ImGui::TextDisabled("Unlock progress is saved automatically");
      ImGui::Separator();
      ImGui::Spacing();
      if (ImGui::BeginChild("##achlist", ImVec2(0.0f, 0.0f))) {
        ImGuiListClipper clipper;
        clipper.Begin(kRows);
        while (clipper.Step()) {
          for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const tov::ui::Achievement& r = rows[static_cast<std::size_t>(i)];
            const bool locked = r.unlocked == 0;
            ImGui::PushID(static_cast<int>(r.id));
            ImGui::Dummy(ImVec2(0.0f, 2.0f));
            ImGui::ImageWithBg(icons[(r.icon_id - 1) % kIcons]->GetTexRef(), ImVec2(44.0f, 44.0f), ImVec2(0, 0),
                               ImVec2(1, 1), ImVec4(0, 0, 0, 0),
                               locked ? look.achievement_icon_locked : look.achievement_icon_unlocked);
            ImGui::SameLine();
            ImGui::BeginGroup();
            ImGui::TextColored(look.achievement_title_unlocked, "%s", locked ? "[ ]" : "[*]");
            ImGui::SameLine();
            ImGui::TextColored(look.achievement_score, "%dG", r.score);
            ImGui::SameLine();
            ImGui::TextColored(look.achievement_title_unlocked, "%s", r.name.c_str());
            ImGui::TextWrapped("%s", (locked ? r.locked_description : r.description).c_str());
            ImGui::EndGroup();
            ImGui::Dummy(ImVec2(0.0f, 2.0f));
            ImGui::Separator();
            ImGui::PopID();
          }
        }
      }
      ImGui::EndChild();
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::Render();
    AnswerTextureRequests(ImGui::GetDrawData());
  };
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) frame();

  for (auto& texture : icons) ImGui::UnregisterUserTexture(texture.get());
  icons.clear();
}

// ---------------------------------------------------------------------------
// The provider's copy of its list, which both frames above include

void BM_ProviderList(benchmark::State& state) {
  FakeAchievementProvider provider;
  provider.SetList(MakeList());
  for (auto _ : state) benchmark::DoNotOptimize(provider.ListAchievements());
}
BENCHMARK(BM_ProviderList)->Unit(benchmark::kMicrosecond);

void BM_ProviderListLong(benchmark::State& state) {
  FakeAchievementProvider provider;
  provider.SetList(MakeLongList());
  for (auto _ : state) benchmark::DoNotOptimize(provider.ListAchievements());
}

// ---------------------------------------------------------------------------
// The run, then the table

}  // namespace

int main(int argc, char** argv) {
  auto microseconds = [](benchmark::internal::Benchmark* run, bool) { run->Unit(benchmark::kMicrosecond); };
  tov::bench::RegisterPairs("BM_OverlayFrame", BM_OverlayFrame, "BM_BareImGuiFrame", BM_BareImGuiFrame, 15, microseconds);
  tov::bench::RegisterPairs("BM_OverlayFrameLongTexts", BM_OverlayFrameLongTexts, "BM_ProviderListLong",
                            BM_ProviderListLong, 5, microseconds);
  tov::bench::RegisterPairs("BM_ToastFrameLongName", BM_ToastFrameLongName, "BM_ToastFrameShortName",
                            BM_ToastFrameShortName, 5, microseconds);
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
  row("F7 frame, 1000 achievements with icons", "BM_OverlayFrame", "BM_BareImGuiFrame",
      Goal::RatioAtMost(1.5, "bare Dear ImGui frame"));
  if (const std::optional<double> list = reporter.Time("BM_ProviderList")) {
    rows.push_back({"  of which the provider's copy of its list", *list, std::nullopt, "us", std::nullopt, Goal::Note("")});
  }
  // Texts of megabytes: the frame against the provider's copy of its list alone (the
  // provider's cost, which every frame pays as it reads the list afresh).
  row("F7 frame, 4 MiB name and text / its list copy", "BM_OverlayFrameLongTexts", "BM_ProviderListLong",
      Goal::RatioAtMost(1.2, "the provider's copy of the list"));
  row("toast frame, a name of 4 MiB", "BM_ToastFrameLongName", "BM_ToastFrameShortName",
      Goal::RatioAtMost(1.5, "a short name"));
  if (reporter.Time("BM_OverlayFrame")) {
    // Icons: requested once per id in view while the overlay warmed up, none while timed.
    rows.push_back({"icon requests while timed", reporter.Counter("BM_OverlayFrame", "icon_requests_during_run"),
                    std::nullopt, "", std::nullopt, Goal::ValueAtMost(0)});
    rows.push_back({"icon requests in all (ids in view)", reporter.Counter("BM_OverlayFrame", "icon_requests"),
                    std::nullopt, "", std::nullopt, Goal::Note("")});
  }
  return tov::bench::FinishTable(rows) ? 0 : 1;
}
