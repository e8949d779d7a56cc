// One GUI frame with the settings overlay open over a registry of 300 settings
// (the module's own, the base library's paths, the input system's flag, key
// bindings, and generated settings of every type), against a bare Dear ImGui
// frame that draws the same 300 rows (label and one widget each) in the same
// GUI host, window and display: both figures, then their ratio and the goal.
//
// The overlay builds its lists, categories and tree and reads every shown
// setting's text in each frame; the bare frame only draws. The goal is that
// all of that costs at most half again the drawing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "bench_args.h"
#include "gui/gui_host.h"
#include "gui/style.h"
#include "imgui.h"
#include "overlays/settings_overlay.h"
#include "texture_sink.h"
#include "tov/base/paths.h"
#include "tov/host/host_services.h"
#include "tov/ui/ui_settings.h"
#include "tov/ui/ui_system.h"

namespace {

using namespace tov;

constexpr int kSettingCount = 300;

// The one thing the overlay asks of the UI system in a frame is its theme.
class ThemeOnlyUISystem final : public ui::IUISystem {
 public:
  explicit ThemeOnlyUISystem(ui::GuiHost& gui) : gui_(gui) {}
  ui::UISettings& GetSettings() override { return settings_; }
  bool IsHeadless() const override { return false; }
  bool IsWindowOpen() const override { return true; }
  bool IsWindowFocused() const override { return true; }
  ui::VideoMode GetVideoMode() const override { return {}; }
  Result<ui::WindowHandle> QueryWindow() const override { return MakeError(ErrorCode::Unsupported, "none"); }
  void PostWindowCommand() override {}
  bool IsUIThread() const override { return true; }
  void Post(std::move_only_function<void()> work) override { work(); }
  bool RunSynchronous(std::move_only_function<void()> work) override {
    work();
    return true;
  }
  ScopeGuard AddEventListener(ui::IUIEventListener*) override { return {}; }
  ImFontAtlas* GetFontAtlas() override { return gui_.GetFontAtlas(); }
  ImGuiStyle& GetStyle() override { return gui_.GetStyle(); }
  ImGuiIO& GetIO() override { return gui_.GetIO(); }
  ui::UIStyle& GetTheme() override { return theme_; }
  Result<void> AddOverlays(std::span<const ui::OverlayDesc>) override { return {}; }
  void SetOverlayVisible(std::string_view, bool) override {}
  void ToggleOverlay(std::string_view) override {}
  Result<ui::IDialog*> FindOverlay(std::string_view) override { return MakeError(ErrorCode::NotFound, "none"); }
  bool IsAnyOverlayOpen() const override { return true; }
  void AdoptDialog(std::unique_ptr<ui::IDialog>) override {}
  ScopeGuard ShowDialog(ui::IDialog*) override { return {}; }
  bool HasOpenDialogs() const override { return true; }
  void RenderOverlays(ui::IUIDrawSink&) override {}
  void ShowMessage(std::uint8_t, std::string_view, std::string_view) override {}
  Result<std::int32_t> ShowMessageBox(const ui::MessageBoxRequest&) override { return 0; }
  Result<ui::FileDialogResult> ShowFileDialog(const ui::FileDialogRequest&) override { return ui::FileDialogResult{}; }
  void ShowPrompt(ui::PromptRequest, ui::PromptCallback) override {}
  void CloseAllDialogs() override {}
  std::vector<std::string> GetDriverListA() const override { return {}; }
  std::vector<std::string> GetDriverListB() const override { return {}; }

 private:
  ui::GuiHost& gui_;
  ui::UISettings settings_;
  ui::UIStyle theme_;
};

// Generated settings of every type, a group of twenty per owner.
class GeneratedGroup final : public SettingOwner {
 public:
  GeneratedGroup(int group, int count) : SettingOwner("gen.group" + std::to_string(group)) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "setting_" + std::to_string(i);
      const std::string help = "Generated setting " + std::to_string(i) + " of group " + std::to_string(group);
      switch (i % 9) {
        case 0: Make<bool>(name, i % 2 == 0, help); break;
        case 1: Make<std::int32_t>(name, i * 10, help).EditConstraints().maximum = 1000.0; break;
        case 2: Make<std::int64_t>(name, -i, help); break;
        case 3: Make<std::uint32_t>(name, static_cast<std::uint32_t>(i), help); break;
        case 4: Make<std::uint64_t>(name, static_cast<std::uint64_t>(i) << 40, help); break;
        case 5: Make<double>(name, i * 0.25, help).EditConstraints().minimum = 0.0; break;
        case 6: Make<std::string>(name, "text " + std::to_string(i), help); break;
        case 7: {
          auto& choice = Make<std::string>(name, std::string("b"), help);
          choice.EditConstraints().allowed_values = {"a", "b", "c", "d"};
          break;
        }
        default: Make<std::filesystem::path>(name, std::filesystem::path("/tmp/gen") / name, help); break;
      }
    }
  }

 private:
  template <class T>
  Setting<T>& Make(const std::string& name, T value, const std::string& help) {
    auto setting = std::make_unique<Setting<T>>(*this, name, std::move(value), help);
    Setting<T>& made = *setting;
    settings_.push_back(std::move(setting));
    return made;
  }
  std::vector<std::unique_ptr<SettingBase>> settings_;
};

// Key bindings as the bind table keeps them: a string setting with the bind flag.
class BindGroup final : public SettingOwner {
 public:
  BindGroup()
      : SettingOwner("ui.bind"),
        debug(*this, "debug", std::string("F3"), "Toggle the debug overlay"),
        console(*this, "console", std::string("`"), "Toggle the console overlay"),
        settings(*this, "settings", std::string("F4"), "Toggle the settings overlay"),
        achievements(*this, "achievements", std::string("F7"), "Toggle the achievements overlay") {
    for (SettingBase* s : GetSettings()) s->EditConstraints().bind = 1;
  }
  Setting<std::string> debug, console, settings, achievements;
};

// The bare frame: the same 300 rows, label and one widget each, in a window of the same size.
class BareRowsDialog final : public ui::DialogBase {
 public:
  explicit BareRowsDialog(std::vector<SettingBase*> settings) : settings_(std::move(settings)) {
    for (SettingBase* s : settings_) {
      Row row;
      row.label = std::string(s->GetName());
      row.type = s->GetType();
      row.text = s->GetText();
      row.text.reserve(256);
      rows_.push_back(std::move(row));
    }
  }
  bool Draw(ImGuiIO&) override {
    ImGui::SetNextWindowSize(ImVec2(620.0f, 480.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Rows##bare")) {
      for (Row& row : rows_) {
        ImGui::PushID(row.label.c_str());
        ImGui::TextUnformatted(row.label.c_str());
        ImGui::SameLine(240.0f);
        ImGui::SetNextItemWidth(160.0f);
        switch (row.type) {
          case SettingType::Bool: ImGui::Checkbox("##v", &row.flag); break;
          case SettingType::I32:
          case SettingType::I64:
          case SettingType::U32:
          case SettingType::U64: ImGui::InputScalar("##v", ImGuiDataType_S64, &row.number); break;
          case SettingType::F64: ImGui::InputDouble("##v", &row.real, 0.0, 0.0, "%.4f"); break;
          default: ImGui::InputText("##v", row.text.data(), row.text.capacity() + 1); break;
        }
        ImGui::PopID();
      }
    }
    ImGui::End();
    return true;
  }

 private:
  struct Row {
    std::string label;
    SettingType type = SettingType::String;
    bool flag = false;
    std::int64_t number = 0;
    double real = 0.0;
    std::string text;
  };
  std::vector<SettingBase*> settings_;
  std::vector<Row> rows_;
};

// Everything both benchmarks draw from: a GUI host, the real registry and input system.
struct World {
  World() {
    auto made = ui::GuiHost::Create([](bool) {}, [](bool) {}, [] { return std::string(); }, [](std::string_view) {});
    if (!made) {
      std::fprintf(stderr, "settings_overlay_bench: no GUI host, %s\n", made.error().message.c_str());
      std::abort();
    }
    gui = std::move(*made);
    gui->SetDisplay(1280, 720, 1.0f);
    system = std::make_unique<ThemeOnlyUISystem>(*gui);
    ui::ApplyDefaultStyle(gui->GetStyle(), system->GetTheme().palette, system->GetTheme().metrics);
    input.Bindings().SetSettingsRegistry(&registry);

    // The real owners first, then generated groups up to 300 settings in all.
    (void)registry.RegisterOwner(system->GetSettings());
    (void)registry.RegisterOwner(GetPathSettings());
    (void)registry.RegisterOwner(*input.GetSettings());
    (void)registry.RegisterOwner(binds);
    int count = static_cast<int>(registry.ListSettings({}).size());
    for (int group = 0; count < kSettingCount; ++group) {
      const int size = std::min(20, kSettingCount - count);
      groups.push_back(std::make_unique<GeneratedGroup>(group, size));
      (void)registry.RegisterOwner(*groups.back());
      count += size;
    }
  }
  ~World() {
    for (auto& group : groups) registry.UnregisterOwner(*group);
    registry.UnregisterOwner(binds);
    registry.UnregisterOwner(*input.GetSettings());
    registry.UnregisterOwner(GetPathSettings());
    registry.UnregisterOwner(system->GetSettings());
    input.Bindings().SetSettingsRegistry(nullptr);
  }

  // Runs frames with only `dialog` on screen.
  void Run(benchmark::State& state, ui::IDialog& dialog) {
    gui->Show(&dialog);
    for (int i = 0; i < 3; ++i) test::AnswerTextureRequests(gui->Frame());  // fonts uploaded, windows placed
    // Frame() builds the whole GUI frame as its side effect; nothing is left to optimise away.
    for (auto _ : state) test::AnswerTextureRequests(gui->Frame());
    gui->Remove(&dialog);
  }

  std::unique_ptr<ui::GuiHost> gui;
  std::unique_ptr<ThemeOnlyUISystem> system;
  host::SettingsRegistry registry;
  host::InputSystem input;
  BindGroup binds;
  std::vector<std::unique_ptr<GeneratedGroup>> groups;
};

World& TheWorld() {
  static World* world = new World;  // outlives the benchmarks; the process ends after them
  return *world;
}

void BM_SettingsOverlayFrame(benchmark::State& state) {
  World& world = TheWorld();
  ui::OverlayContext context;
  context.ui_system = world.system.get();
  context.settings_registry = &world.registry;
  context.input_bindings = world.input.GetBindings();
  context.input = &world.input;
  context.input_settings = world.input.GetSettings();
  ui::SettingsOverlayDialog overlay(context);
  world.Run(state, overlay);
  state.counters["settings"] = static_cast<double>(world.registry.ListSettings({}).size());
}

void BM_BareImGuiFrame(benchmark::State& state) {
  World& world = TheWorld();
  BareRowsDialog bare(world.registry.ListSettings({}));
  world.Run(state, bare);
  state.counters["settings"] = static_cast<double>(world.registry.ListSettings({}).size());
}


}  // namespace

int main(int argc, char** argv) {
  // Both benchmarks run in rounds, back to back, and the table shows the median of the
  // rounds' ratios: a machine busy with other work slows both alike instead of only one.
  tov::bench::RegisterPairs("BM_SettingsOverlayFrame", BM_SettingsOverlayFrame, "BM_BareImGuiFrame", BM_BareImGuiFrame,
                            15, [](benchmark::internal::Benchmark* run, bool) { run->Unit(benchmark::kMicrosecond); });
  if (!tov::bench::InitializeRounds(argc, argv, 0.1)) return 1;
  tov::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::optional<double> overlay = reporter.Time("BM_SettingsOverlayFrame");
  const std::optional<double> bare = reporter.Time("BM_BareImGuiFrame");
  if (overlay && bare && *bare > 0.0) {
    std::printf("\n%-52s %14s %14s %8s  %s\n", "metric", "tovui", "baseline", "ratio", "goal");
    std::printf("%-52s %12.1f us %12.1f us %7.2fx  <= 1.5x\n", "GUI frame, settings overlay open over 300 settings",
                *overlay, *bare, reporter.Ratio("BM_SettingsOverlayFrame", "BM_BareImGuiFrame").value_or(0.0));
  }
  return 0;
}
