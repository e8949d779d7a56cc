// One GUI frame with the settings overlay open over a registry of settings (the
// module's own, the base library's paths, the input system's flag, key bindings,
// and generated settings of every type), in the same GUI host, window and display
// as its baseline:
//
// - 300 settings in scopes of 20, against a bare Dear ImGui frame that draws all
//   300 rows (label and one widget each);
// - 3,000 and 30,000 settings in scopes of 2,000, against a bare frame that draws
//   the same rows through a list clipper (only those in view are built).
//
// The overlay lists the registry in every frame and builds the rows in view; the
// bare frames only draw. The goal is that all of that costs at most half again the
// drawing, however many settings the registry holds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_table.h"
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

constexpr int kSizes[] = {300, 3000, 30000};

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

// The bare frame: the same rows, label and one widget each, in a window of the same
// size. Unclipped, every row alone, from texts read before. Clipped, the window the
// overlay draws, built by Dear ImGui alone over the registry as the overlay must read
// it: a search box, a line of four coloured words, a pane with one item per category,
// a pane of the rows in which a list clipper builds those in view from the registry's
// listing of this frame (each row's name and text read from its setting), and a footer
// with a button and a note.
class BareRowsDialog final : public ui::DialogBase {
 public:
  BareRowsDialog(ISettingsRegistry& registry, bool clipped)
      : registry_(registry), settings_(registry.ListSettings({})), clipped_(clipped) {
    std::set<std::string> scopes;
    for (SettingBase* s : settings_) scopes.emplace(s->GetOwner().GetScope());
    categories_.assign(scopes.begin(), scopes.end());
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
      if (clipped_) {
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::InputTextWithHint("##search", "Search settings and commands", search_, sizeof search_);
        ImGui::TextDisabled("Names:");
        for (const char* word : {"live", "restart", "read only", "other"}) {
          ImGui::SameLine();
          ImGui::TextColored(ImVec4(0.8f, 0.8f, 0.5f, 1.0f), "%s", word);
        }
        ImGui::Separator();
        ImGui::BeginChild("##cats", ImVec2(160.0f, -30.0f), ImGuiChildFlags_Borders);
        for (const std::string& category : categories_) ImGui::Selectable(category.c_str(), false);
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("##cvars", ImVec2(0.0f, -30.0f), ImGuiChildFlags_None);
        const std::vector<SettingBase*> listed = registry_.ListSettings({});
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(listed.size()), ImGui::GetFrameHeightWithSpacing());
        while (clipper.Step()) {
          for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            SettingBase& setting = *listed[static_cast<std::size_t>(i)];
            Row& row = rows_[static_cast<std::size_t>(i)];
            row.label.assign(setting.GetName());
            row.text = setting.GetText();
            DrawRow(row);
          }
        }
        ImGui::EndChild();
        ImGui::Separator();
        ImGui::Button("Save to config");
        ImGui::SameLine();
        ImGui::TextDisabled("(%s)", "config.toml");
      } else {
        for (Row& row : rows_) DrawRow(row);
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
  static void DrawRow(Row& row) {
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
  ISettingsRegistry& registry_;
  std::vector<SettingBase*> settings_;
  bool clipped_;
  std::vector<std::string> categories_;
  char search_[128] = {};
  std::vector<Row> rows_;
};

// Everything both benchmarks draw from: a GUI host, the real registry and input system.
struct World {
  explicit World(int setting_count) {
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

    // The real owners first, then generated groups up to `setting_count` settings in all.
    (void)registry.RegisterOwner(system->GetSettings());
    (void)registry.RegisterOwner(GetPathSettings());
    (void)registry.RegisterOwner(*input.GetSettings());
    (void)registry.RegisterOwner(binds);
    int count = static_cast<int>(registry.ListSettings({}).size());
    const int group_size = setting_count <= 300 ? 20 : 2000;
    for (int group = 0; count < setting_count; ++group) {
      const int size = std::min(group_size, setting_count - count);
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

World& TheWorld(int setting_count) {
  // Each outlives the benchmarks; the process ends after them.
  static std::map<int, World*> worlds;
  World*& world = worlds[setting_count];
  if (world == nullptr) world = new World(setting_count);
  return *world;
}

template <int kSettings>
void BM_SettingsOverlayFrame(benchmark::State& state) {
  World& world = TheWorld(kSettings);
  ui::OverlayContext context;
  context.ui_system = world.system.get();
  context.settings_registry = &world.registry;
  context.settings_pins = &world.registry;  // as the module is given them by the host
  context.input_bindings = world.input.GetBindings();
  context.input = &world.input;
  context.input_settings = world.input.GetSettings();
  ui::SettingsOverlayDialog overlay(context);
  world.Run(state, overlay);
  state.counters["settings"] = static_cast<double>(world.registry.ListSettings({}).size());
}

template <int kSettings, bool kClipped>
void BM_BareImGuiFrame(benchmark::State& state) {
  World& world = TheWorld(kSettings);
  BareRowsDialog bare(world.registry, kClipped);
  world.Run(state, bare);
  state.counters["settings"] = static_cast<double>(world.registry.ListSettings({}).size());
}


}  // namespace

int main(int argc, char** argv) {
  // Both benchmarks run in rounds, back to back, and the table shows the median of the
  // rounds' ratios: a machine busy with other work slows both alike instead of only one.
  const auto in_microseconds = [](benchmark::internal::Benchmark* run, bool) { run->Unit(benchmark::kMicrosecond); };
  tov::bench::RegisterPairs("BM_SettingsOverlayFrame/300", BM_SettingsOverlayFrame<300>, "BM_BareImGuiFrame/300",
                            BM_BareImGuiFrame<300, false>, 15, in_microseconds);
  tov::bench::RegisterPairs("BM_SettingsOverlayFrame/3000", BM_SettingsOverlayFrame<3000>,
                            "BM_ClippedImGuiFrame/3000", BM_BareImGuiFrame<3000, true>, 9, in_microseconds);
  tov::bench::RegisterPairs("BM_SettingsOverlayFrame/30000", BM_SettingsOverlayFrame<30000>,
                            "BM_ClippedImGuiFrame/30000", BM_BareImGuiFrame<30000, true>, 9, in_microseconds);
  if (!tov::bench::InitializeRounds(argc, argv, 0.1)) return 1;
  tov::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::vector<tov::bench::Row> rows;
  for (int size : kSizes) {
    const std::string ours = "BM_SettingsOverlayFrame/" + std::to_string(size);
    const bool clipped = size > 300;
    const std::string base = (clipped ? "BM_ClippedImGuiFrame/" : "BM_BareImGuiFrame/") + std::to_string(size);
    // The goal is at the two ends; 3,000 shows the way between them.
    tov::bench::Goal goal = size == 3000 ? tov::bench::Goal::Note("(between the two ends)")
                            : clipped    ? tov::bench::Goal::RatioAtMost(1.5, "bare frame, clipped list of the same rows")
                                         : tov::bench::Goal::RatioAtMost(1.5, "bare frame of the same rows");
    rows.push_back({"GUI frame, settings overlay open over " + std::to_string(size) + " settings", reporter.Time(ours),
                    reporter.Time(base), "us", reporter.Ratio(ours, base), std::move(goal)});
  }
  return tov::bench::FinishTable(rows) ? 0 : 1;
}
