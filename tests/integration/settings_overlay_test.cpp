// The settings overlay through the module: opened with its key, driven with scripted
// keys, characters and clicks through the fake driver, read back from Dear ImGui's
// state and from the host's real settings registry.
//
// Finding widgets. The overlay's ids follow from its id stack (window, pane, the
// setting's name, "##v"), so a test computes them. Whether an item was drawn (and is
// in view) is asked with ImGui's own item locator: an item whose id is the located
// one clears the request when it is added. Buttons, checkboxes, selectables and text
// fields are pressed with ImGui's programmatic activation, exactly as a click or Enter
// would press them; where only a real click counts (a tree node's label) the mouse is
// moved over the pane until the item is hovered, then clicked.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "settings_overlay_lookup.h"
#include "scratch_folder.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "texture_sink.h"
#include "tov/base/console_command.h"
#include "tov/base/paths.h"
#include "tov/base/utf8.h"
#include "tov/hid/keys.h"
#include "tov/ui/dialog.h"

namespace tov::test {
namespace {

using hid::InputEvent;
using hid::InputEventType;
using log::Level;
using enum hid::VirtualKey;


// A setting of another module's making, which shows its text exactly as it was given.
class RawTextSetting final : public SettingBase {
 public:
  RawTextSetting(SettingOwner& owner, std::string_view name, SettingType type, std::string text)
      : SettingBase(owner, name, type, "Kept as written"), default_(text), staged_(std::move(text)) {}
  bool ParseText(std::string_view text) override {
    std::lock_guard guard(lock_);
    staged_ = std::string(text);
    return true;
  }
  void Commit() override {}
  std::string RenderText() const override {
    std::lock_guard guard(lock_);
    return staged_;
  }
  std::string RenderDefaultText() const override { return default_; }
  void NotifyObservers() override {}

 private:
  const std::string default_;
  mutable std::mutex lock_;
  std::string staged_;
};

// Settings of every kind the overlay draws differently, under "probe".
class ProbeSettings : public SettingOwner {
 public:
  ProbeSettings()
      : SettingOwner("probe"),
        flag(*this, "flag", false, "Turns the probe on"),
        count(*this, "count", 5, "How many probes"),
        ratio(*this, "ratio", 0.5, "Probe ratio"),
        label(*this, "label", std::string("hello"), "Probe label"),
        mode(*this, "mode", std::string("low"), "Probe mode", std::vector<std::string>{"low", "high"}),
        folder(*this, "folder", std::filesystem::path("/tmp"), "Probe folder"),
        limit(*this, "limit", std::uint32_t{7}, "Probe limit"),
        unbounded(*this, "unbounded", 1, "A number without bounds"),
        secret(*this, "secret", 1, "Never shown"),
        locked(*this, "locked", false, "Cannot be changed"),
        no_help(*this, "no_help", false, ""),
        long_help(*this, "long_help", 0, std::string(10 * 1024, 'h')),
        raw_flag(*this, "raw_flag", SettingType::Bool, "True"),
        ok(*this, "probe.ok", "Counts its runs",
           [this](std::string_view arguments) -> Result<void> {
             ok_runs.fetch_add(1);
             last_arguments = std::string(arguments);
             return {};
           }),
        fail(*this, "probe.fail", "Always fails",
             [](std::string_view) -> Result<void> { return MakeError(ErrorCode::Refused, "boom"); }) {
    count.EditConstraints().minimum = 0.0;
    count.EditConstraints().maximum = 100.0;
    ratio.EditConstraints().minimum = 0.0;
    ratio.EditConstraints().maximum = 10.0;
    limit.EditConstraints().maximum = 100.0;
    secret.EditConstraints().hidden = 1;
    locked.SetFrozen(true);
  }
  Setting<bool> flag;
  Setting<int> count;
  Setting<double> ratio;
  Setting<std::string> label;
  Setting<std::string> mode;
  Setting<std::filesystem::path> folder;
  Setting<std::uint32_t> limit;
  Setting<int> unbounded;
  Setting<int> secret;
  Setting<bool> locked;
  Setting<bool> no_help;
  Setting<int> long_help;
  RawTextSetting raw_flag;
  ConsoleCommand ok;
  ConsoleCommand fail;
  std::atomic<int> ok_runs{0};
  std::string last_arguments;
};

// A setting that calls `on_read` whenever its text is read.
class TripwireSetting final : public SettingBase {
 public:
  TripwireSetting(SettingOwner& owner, std::function<void()> on_read)
      : SettingBase(owner, "tripwire", SettingType::String, "Reading it sets something off"),
        on_read_(std::move(on_read)) {}
  bool ParseText(std::string_view) override { return true; }
  void Commit() override {}
  std::string RenderText() const override {
    on_read_();
    return "armed";
  }
  std::string RenderDefaultText() const override { return "armed"; }
  void NotifyObservers() override {}

 private:
  std::function<void()> on_read_;
};
class Tripwire : public SettingOwner {
 public:
  explicit Tripwire(std::function<void()> on_read) : SettingOwner("gone"), wire(*this, std::move(on_read)) {}
  TripwireSetting wire;
};
// An owner that goes while a frame draws it: a setting and a command.
class GoneSettings : public SettingOwner {
 public:
  GoneSettings()
      : SettingOwner("gone.victim"),
        knob(*this, "knob", 3, "A knob that goes"),
        run(*this, "gone.victim.run", "A command that goes", [](std::string_view) -> Result<void> { return {}; }) {}
  Setting<int> knob;
  ConsoleCommand run;
};

// A key binding of the title's own, kept as a setting like the UI's.
class TitleBinds : public SettingOwner {
 public:
  TitleBinds() : SettingOwner("title.bind"), fire(*this, "fire", std::string("Space"), "Fire") {
    fire.EditConstraints().bind = 1;
  }
  Setting<std::string> fire;
};

// A scope below "probe", and one whose first two segments no owner has.
class DeepSettings : public SettingOwner {
 public:
  DeepSettings() : SettingOwner("probe.deep"), knob(*this, "knob", 1, "A deep knob") {}
  Setting<int> knob;
};
class TreeSettings : public SettingOwner {
 public:
  TreeSettings()
      : SettingOwner("tree.a.b"),
        leaf(*this, "leaf", 1, "A leaf"),
        solo(*this, "solo", "A command of its own category", [](std::string_view) -> Result<void> { return {}; }) {}
  Setting<int> leaf;
  ConsoleCommand solo;
};


std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class SettingsOverlayTest : public SettingsOverlayLookup {
 protected:
  // Boots with the probe owners and a tall window (every row in view), starts, and
  // opens the overlay with its key. `config` becomes paths.config_file.
  void Open(HostSetup setup = {}, bool tall = true) {
    setup.script.width = 1280;
    setup.script.height = 1600;
    config_ = scratch_.Path() / "config.toml";
    setup.overrides.push_back("paths.config_file=" + config_.string());
    setup.overrides.push_back("ui.gui.scale=1");  // the pixel positions below are laid out at 1
    ASSERT_NO_FATAL_FAILURE(Boot(setup));
    ASSERT_TRUE(services_->Registry().RegisterOwner(probe_));
    ASSERT_TRUE(services_->Registry().RegisterOwner(deep_));
    ASSERT_TRUE(services_->Registry().RegisterOwner(tree_));
    ASSERT_TRUE(Start());
    journal_ = FakeUIDriver::Last();
    if (!ui_->FindOverlay("settings")) {
      const ui::OverlayDesc settings[] = {{"settings", 8, kKeyF4, 0, nullptr}};
      ASSERT_TRUE(ui_->AddOverlays(settings));
    }
    PressAndRunFrames(kKeyF4);
    ASSERT_TRUE(ui_->IsAnyOverlayOpen()) << "F4 opens the settings overlay";
    RunFrames(2);
    ASSERT_NE(Window(), nullptr);
    // Taller than its first size, so that no row scrolls out of view.
    if (tall) InContext([](ImGuiContext&) { ImGui::SetWindowSize("Settings##tov", ImVec2(620.0f, 1500.0f)); });
    RunFrames(2);
  }

  // --- input through the fake driver, as the window system delivers it ---
  void MoveMouse(ImVec2 at) { Deliver(Mouse(InputEventType::MouseMove, at.x, at.y)); }
  // A click, then one more frame: a tree node or a popup follows the click a frame later.
  void ClickThenSettle(ImVec2 at, std::uint8_t button = 0) {
    ClickRunningFrameEach(at, button);
    RunFrames(1);
  }

  // --- the overlay's ImGui state ---
  ImGuiWindow* Window() {
    return InContext([](ImGuiContext&) { return ImGui::FindWindowByName("Settings##tov"); });
  }
  ImGuiID CommandButton(std::string_view command) { return Hash(command, Hash(command, Pane("##cvars")->ID)); }
  ImGuiID RootNode() { return Hash("##root", Pane("##cats")->ID); }
  // A category with children, below the node (or root) whose id is `parent`.
  static ImGuiID BranchNode(ImGuiID parent, std::string_view path) { return Hash("##" + std::string(path), parent); }
  // A category without children.
  static ImGuiID LeafNode(ImGuiID parent, std::string_view path, std::string_view label) {
    return Hash(label, Hash(path, parent));
  }

  // Whether the item was drawn, in view, in the next frame.
  bool Shown(ImGuiID id) {
    InContext([&](ImGuiContext& g) {
      g.DebugLocateId = id;
      g.DebugLocateFrames = 2;
    });
    RunFrames(1);
    return InContext([](ImGuiContext& g) {
      const bool found = g.DebugLocateId == 0;
      g.DebugLocateId = 0;
      g.DebugLocateFrames = 0;
      return found;
    });
  }
  bool SettingShown(std::string_view name) {
    const bool bind = name.starts_with("ui.bind.");
    return Shown(RowItem(name, bind ? "Reset##v" : "##v"));
  }
  // Presses an item as a click (or Enter on a text field) would.
  void Activate(ImGuiID id, bool text_field = false) {
    InContext([&](ImGuiContext& g) {
      ImGui::ActivateItemByID(id);
      if (text_field) g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    });
    // Pressed in the first frame, released in the second; the third no longer wants
    // the keyboard for it, as a frame after a real click would not.
    RunFrames(3);
  }
  // Replaces a text field's text and presses Enter.
  void Edit(ImGuiID field, std::string_view text) {
    Activate(field, true);  // selects all of it
    PressAndRunFrames(kKeyBackspace);
    TypeThenRunFrames(text);
    PressAndRunFrames(kKeyEnter);
  }
  // A point of `pane` where the item is hovered, found by moving the mouse over it
  // (over its top `height` pixels only, when given: a search puts a row there).
  std::optional<ImVec2> Locate(ImGuiID id, ImGuiWindow* pane, float height = 0.0f) {
    const ImRect area = pane->InnerRect;
    const float bottom = height > 0.0f ? std::min(area.Max.y, area.Min.y + height) : area.Max.y;
    for (float y = area.Min.y + 1.0f; y < bottom; y += 3.0f) {
      for (float x = area.Min.x + 2.0f; x < area.Max.x; x += 12.0f) {
        MoveMouse(ImVec2(x, y));
        RunFrames(1);
        if (InContext([&](ImGuiContext& g) { return g.HoveredId == id; })) return ImVec2(x, y);
      }
    }
    return std::nullopt;
  }
  // Narrows the rows to those matching `text` with the search box.
  void Only(std::string_view text) { Edit(Hash("##search", Window()->ID), text); }
  // Clicks an item of the top row of the settings pane with the real mouse; false when it is not there.
  bool ClickRow(ImGuiID id, std::uint8_t button = 0) {
    std::optional<ImVec2> at = Locate(id, Pane("##cvars"), 40.0f);
    if (!at) return false;
    ClickThenSettle(*at, button);
    return true;
  }
  bool TooltipShown() {
    return InContext([](ImGuiContext&) {
      ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
      return tip != nullptr && tip->Active;
    });
  }
  // The text the next frame draws, in every window, as ImGui's text log takes it down:
  // in drawing order, the items of one line separated by blanks, a text field's text in
  // braces ("{ 0.5 }"), a wrapped text as one line.
  std::string Drawn() {
    InContext([](ImGuiContext& g) {
      g.LogEnabled = true;
      g.LogFlags = ImGuiLogFlags_OutputBuffer;
      g.LogWindow = nullptr;    // no window's End ends it
      g.LogDepthRef = 0;
      g.LogDepthToExpand = 0;   // opens no tree node that is closed
      g.LogLinePosY = FLT_MAX;
      g.LogLineFirstItem = true;
      g.LogBuffer.clear();
    });
    RunFrames(1);
    return InContext([](ImGuiContext& g) {
      std::string text(g.LogBuffer.c_str(), static_cast<std::size_t>(g.LogBuffer.size()));
      g.LogEnabled = false;
      g.LogFlags = ImGuiLogFlags_None;
      g.LogBuffer.clear();
      return text;
    });
  }
  static bool Has(const std::string& drawn, std::string_view text) { return drawn.find(text) != std::string::npos; }
  // The text a field being edited holds.
  std::string EditedText() {
    return InContext([](ImGuiContext& g) {
      return std::string(g.InputTextState.TextA.Data, static_cast<std::size_t>(g.InputTextState.TextLen));
    });
  }
  // Moves the GUI's clock on, as that much time passing between frames would.
  void Later(double seconds) {
    InContext([&](ImGuiContext& g) { g.Time += seconds; });
    RunFrames(1);
  }

  std::string Text(std::string_view name) {
    Result<SettingBase*> setting = services_->Registry().FindSetting(name);
    EXPECT_TRUE(setting) << name;
    return setting ? (*setting)->GetText() : std::string();
  }
  std::vector<std::uint16_t> KeysTheTitleGot() const {
    std::vector<std::uint16_t> keys;
    for (const InputEvent& event : input_->Delivered()) {
      if (event.type == InputEventType::KeyDown) keys.push_back(event.key);
    }
    return keys;
  }
  bool OverlayOpen(std::string_view name) {
    Result<ui::IDialog*> dialog = ui_->FindOverlay(name);
    if (!dialog) return false;
    // Open overlays are drawn: their windows are active in the last frame.
    RunFrames(1);
    return InContext([&](ImGuiContext&) {
      ImGuiWindow* window = ImGui::FindWindowByName(name == "debug" ? "Debug##overlay" : "Settings##tov");
      return window != nullptr && window->Active;
    });
  }

  ScratchFolder scratch_{"tov-settings-overlay"};
  std::filesystem::path config_;
  ProbeSettings probe_;
  DeepSettings deep_;
  TreeSettings tree_;
};

// ===================================================================================
// The window and its rows
// ===================================================================================

TEST_F(SettingsOverlayTest, F4OpensAWindowWithEveryVisibleSettingEveryCommandAndTheSaveButton) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ImGuiWindow* window = Window();
  EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoCollapse);
  EXPECT_FLOAT_EQ(Pane("##cats")->Size.x, 160.0f);

  for (SettingBase* setting : services_->Registry().ListSettings({})) {
    const bool hidden = setting->GetConstraints().hidden != 0;
    EXPECT_EQ(SettingShown(setting->GetName()), !hidden) << setting->GetName();
  }
  for (ConsoleCommand* command : services_->Registry().ListCommands({})) {
    EXPECT_TRUE(Shown(CommandButton(command->GetName()))) << command->GetName();
  }
  EXPECT_TRUE(Shown(Hash("Save to config", window->ID)));

  // The tree: the root named after the file, the scopes and command prefixes below it.
  const ImGuiID root = RootNode();
  EXPECT_TRUE(Shown(root));
  const ImGuiID ui_node = BranchNode(root, "ui");
  EXPECT_TRUE(Shown(ui_node));
  EXPECT_TRUE(Shown(LeafNode(ui_node, "ui.bind", "bind")));
  EXPECT_TRUE(Shown(LeafNode(root, "paths", "paths")));
  EXPECT_TRUE(Shown(LeafNode(root, "solo", "solo"))) << "a command's name is its category";
  const ImGuiID probe_node = BranchNode(root, "probe");
  EXPECT_TRUE(Shown(LeafNode(probe_node, "probe.deep", "deep")));
  // The hidden setting's owner is still a category: its other settings are visible.
  EXPECT_TRUE(Shown(BranchNode(BranchNode(root, "tree"), "tree.a")));
}

// A host made before registry pins existed offers only the registry: the overlay lists
// through it alone and still shows everything.
TEST_F(SettingsOverlayTest, AHostWithoutSettingsPinsStillListsEverySettingAndCommand) {
  HostSetup setup;
  setup.with_settings_pins = false;
  ASSERT_NO_FATAL_FAILURE(Open(setup));
  for (SettingBase* setting : services_->Registry().ListSettings({})) {
    const bool hidden = setting->GetConstraints().hidden != 0;
    EXPECT_EQ(SettingShown(setting->GetName()), !hidden) << setting->GetName();
  }
  for (ConsoleCommand* command : services_->Registry().ListCommands({})) {
    EXPECT_TRUE(Shown(CommandButton(command->GetName()))) << command->GetName();
  }
}

TEST_F(SettingsOverlayTest, ACategoryShowsItsOwnRowsAndThoseBelowItAndOnlyScopesCanBeSelected) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ImGuiWindow* cats = Pane("##cats");
  const ImGuiID root = RootNode();
  const ImGuiID ui_node = BranchNode(root, "ui");

  std::optional<ImVec2> ui_label = Locate(ui_node, cats);
  ASSERT_TRUE(ui_label);
  ClickThenSettle(ImVec2(ui_label->x + 12.0f, ui_label->y));  // on the label, right of the arrow
  EXPECT_TRUE(SettingShown("ui.window_width"));
  EXPECT_TRUE(SettingShown("ui.bind.settings")) << "ui takes ui.bind along";
  EXPECT_FALSE(SettingShown("probe.count"));
  EXPECT_FALSE(SettingShown("paths.config_file"));
  EXPECT_FALSE(Shown(CommandButton("probe.ok")));

  std::optional<ImVec2> bind_leaf = Locate(LeafNode(ui_node, "ui.bind", "bind"), cats);
  ASSERT_TRUE(bind_leaf);
  ClickThenSettle(*bind_leaf);
  EXPECT_TRUE(SettingShown("ui.bind.debug"));
  EXPECT_FALSE(SettingShown("ui.window_width"));

  // "tree" and "tree.a" are only segments of "tree.a.b": clicking them selects nothing.
  const ImGuiID tree_node = BranchNode(root, "tree");
  std::optional<ImVec2> tree_label = Locate(tree_node, cats);
  ASSERT_TRUE(tree_label);
  ClickThenSettle(ImVec2(tree_label->x + 12.0f, tree_label->y));
  EXPECT_TRUE(SettingShown("ui.bind.debug")) << "the selection stays ui.bind";
  EXPECT_FALSE(SettingShown("tree.a.b.leaf"));

  // A command category selects its commands.
  std::optional<ImVec2> solo = Locate(LeafNode(root, "solo", "solo"), cats);
  ASSERT_TRUE(solo);
  ClickThenSettle(*solo);
  EXPECT_TRUE(Shown(CommandButton("solo")));
  EXPECT_FALSE(Shown(CommandButton("probe.ok")));
  EXPECT_FALSE(SettingShown("ui.bind.debug"));

  // The root shows everything again.
  std::optional<ImVec2> root_label = Locate(root, cats);
  ASSERT_TRUE(root_label);
  ClickThenSettle(ImVec2(root_label->x + 12.0f, root_label->y));
  RunFrames(1);
  if (!SettingShown("probe.count")) {
    // The click also folded the root (it opens on a click anywhere): unfold it.
    ClickThenSettle(ImVec2(root_label->x + 12.0f, root_label->y));
  }
  EXPECT_TRUE(SettingShown("probe.count"));
  EXPECT_TRUE(SettingShown("ui.window_width"));
  EXPECT_TRUE(Shown(CommandButton("probe.ok")));
}

TEST_F(SettingsOverlayTest, SearchFindsNamesAndHelpInAnyCaseOverAnySelectionAndCommandsByNameOnly) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const ImGuiID search = Hash("##search", Window()->ID);
  // A category is selected first; searching sets it aside.
  std::optional<ImVec2> bind_leaf = Locate(LeafNode(BranchNode(RootNode(), "ui"), "ui.bind", "bind"), Pane("##cats"));
  ASSERT_TRUE(bind_leaf);
  ClickThenSettle(*bind_leaf);
  ASSERT_FALSE(SettingShown("ui.window_width"));

  Edit(search, "WINDOW_W");
  EXPECT_TRUE(SettingShown("ui.window_width"));
  EXPECT_FALSE(SettingShown("ui.window_height"));
  EXPECT_FALSE(SettingShown("ui.bind.debug"));

  Edit(search, "PROBE RATIO");  // the help text "Probe ratio"
  EXPECT_TRUE(SettingShown("probe.ratio"));
  EXPECT_FALSE(SettingShown("probe.count"));

  Edit(search, "counts its");  // a command's help is not searched...
  EXPECT_FALSE(Shown(CommandButton("probe.ok")));
  Edit(search, "PROBE.O");  // ...its name is
  EXPECT_TRUE(Shown(CommandButton("probe.ok")));
  EXPECT_FALSE(Shown(CommandButton("probe.fail")));

  Edit(search, "[.*(?\\");  // no pattern language: nothing has these bytes, nothing breaks
  EXPECT_FALSE(SettingShown("ui.window_width"));
  EXPECT_FALSE(Shown(CommandButton("probe.ok")));

  // Far more than the box holds: it keeps what fits and the overlay goes on working.
  Activate(search, true);
  PressAndRunFrames(kKeyBackspace);
  TypeThenRunFrames(std::string(200, 'w'));
  InContext([&](ImGuiContext& g) {
    EXPECT_EQ(g.InputTextState.ID, search);
    EXPECT_EQ(g.InputTextState.TextLen, 127);
  });
  PressAndRunFrames(kKeyEnter);
  EXPECT_FALSE(SettingShown("ui.window_width"));
  Edit(search, "");
  EXPECT_TRUE(SettingShown("ui.bind.debug")) << "an empty search shows the selected category again";
  EXPECT_FALSE(SettingShown("ui.window_width"));
}

TEST_F(SettingsOverlayTest, RowsOutOfViewScrollAndMeasureAsIfTheyWereDrawn) {
  ASSERT_NO_FATAL_FAILURE(Open({}, /*tall=*/false));
  ImGuiWindow* pane = Pane("##cvars");
  ASSERT_LT(pane->Size.y, 480.0f) << "the first size: most rows are out of view";
  const float content_small = InContext([&](ImGuiContext&) { return pane->ContentSize.y; });
  EXPECT_FALSE(Shown(CommandButton("solo"))) << "the last row is out of view";

  // Scrolled to the end, the last rows are there and the first ones are gone.
  InContext([&](ImGuiContext&) { ImGui::SetScrollY(pane, pane->ScrollMax.y); });
  RunFrames(2);
  EXPECT_TRUE(Shown(CommandButton("solo")));
  EXPECT_TRUE(Shown(RowItem("tree.a.b.leaf")));
  EXPECT_FALSE(SettingShown("paths.config_file"));
  // A text field being edited stays with the edit while it is scrolled out of view.
  // Scrolled up from the end until its row is there (the rows after it decide how far).
  for (float y = pane->ScrollMax.y; y > 0.0f && !SettingShown("probe.label"); y -= 10.0f) {
    InContext([&](ImGuiContext&) { ImGui::SetScrollY(pane, y); });
    RunFrames(1);
  }
  ASSERT_TRUE(SettingShown("probe.label"));
  Activate(RowItem("probe.label"), true);
  PressAndRunFrames(kKeyBackspace);
  TypeThenRunFrames("ab");
  InContext([&](ImGuiContext&) { ImGui::SetScrollY(pane, 0.0f); });
  RunFrames(2);
  EXPECT_TRUE(SettingShown("paths.config_file"));
  TypeThenRunFrames("cd");
  PressAndRunFrames(kKeyEnter);
  EXPECT_EQ(Text("probe.label"), "abcd");
  EXPECT_FALSE(SettingShown("probe.label")) << "out of view again once the edit is done";

  // With every row in view (none passed over), the pane measures the same.
  InContext([](ImGuiContext&) { ImGui::SetWindowSize("Settings##tov", ImVec2(620.0f, 1500.0f)); });
  RunFrames(3);
  const float content_tall = InContext([&](ImGuiContext&) { return pane->ContentSize.y; });
  EXPECT_EQ(content_small, content_tall);
  // And the row heights it is made of: editor rows, bind rows, command buttons.
  int frame_rows = 0, bind_rows = 0;
  for (SettingBase* setting : services_->Registry().ListSettings({})) {
    if (setting->GetConstraints().hidden != 0) continue;
    (setting->GetConstraints().bind != 0 ? bind_rows : frame_rows) += 1;
  }
  frame_rows += static_cast<int>(services_->Registry().ListCommands({}).size());
  InContext([&](ImGuiContext& g) {
    const float expected = frame_rows * ImGui::GetFrameHeight() + bind_rows * g.FontSize +
                           (frame_rows + bind_rows - 1) * g.Style.ItemSpacing.y;
    EXPECT_EQ(content_tall, expected);
  });
}

// An owner of many plain settings, "many.s0000" and on.
class ManySettings : public SettingOwner {
 public:
  explicit ManySettings(int count) : SettingOwner("many") {
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "s%04d", i);
      settings_.push_back(std::make_unique<Setting<int>>(*this, name, i, "One of many"));
    }
  }

 private:
  std::vector<std::unique_ptr<Setting<int>>> settings_;
};

TEST_F(SettingsOverlayTest, ARegistryOfThousandsOfSettingsBuildsOnlyTheRowsInViewAndShowsChangesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Open({}, /*tall=*/false));
  ImGuiWindow* pane = Pane("##cvars");
  RunFrames(2);
  const float content_before = InContext([&](ImGuiContext&) { return pane->ContentSize.y; });
  // An owner that comes while the overlay is open is there in the next frames.
  ManySettings many(2000);
  ASSERT_TRUE(services_->Registry().RegisterOwner(many));
  RunFrames(2);
  const float row = InContext([](ImGuiContext& g) { return ImGui::GetFrameHeight() + g.Style.ItemSpacing.y; });
  const float content_many = InContext([&](ImGuiContext&) { return pane->ContentSize.y; });
  EXPECT_EQ(content_many, content_before + 2000 * row) << "the rows out of view measure as if they were built";
  EXPECT_TRUE(Has(Drawn(), "many")) << "its scope is a category";

  // Half way down, rows from the middle are built and those at either end are not.
  InContext([&](ImGuiContext&) { ImGui::SetScrollY(pane, pane->ScrollMax.y / 2.0f); });
  RunFrames(2);
  EXPECT_FALSE(SettingShown("many.s0000"));
  EXPECT_FALSE(SettingShown("many.s1999"));
  EXPECT_FALSE(Shown(CommandButton("solo")));
  // The row at the top of the view is the one whose place is there.
  const float scroll = InContext([&](ImGuiContext&) { return pane->Scroll.y; });
  int first_shown = -1;
  for (int i = 0; i < 2000 && first_shown < 0; i += 25) {
    char name[16];
    std::snprintf(name, sizeof name, "many.s%04d", i);
    if (SettingShown(name)) first_shown = i;
  }
  ASSERT_GE(first_shown, 0) << "some row of the middle is built at scroll " << scroll;
  EXPECT_GT(first_shown, 200);
  EXPECT_LT(first_shown, 1800);

  // At the end: the last setting and the commands after it.
  InContext([&](ImGuiContext&) { ImGui::SetScrollY(pane, pane->ScrollMax.y); });
  RunFrames(2);
  EXPECT_TRUE(SettingShown("many.s1999"));
  EXPECT_TRUE(Shown(CommandButton("solo")));

  // Gone from the registry, gone from the pane in the next frames.
  services_->Registry().UnregisterOwner(many);
  RunFrames(2);
  EXPECT_EQ(InContext([&](ImGuiContext&) { return pane->ContentSize.y; }), content_before);
  EXPECT_FALSE(Has(Drawn(), "many"));
}

// ===================================================================================
// Editors
// ===================================================================================

TEST_F(SettingsOverlayTest, EachEditorSendsItsTextClampedToTheBounds) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // Bool: ticked only by "1", "yes" and "true"; a capital T reads as unticked.
  Activate(RowItem("probe.flag"));
  EXPECT_EQ(Text("probe.flag"), "true");
  Activate(RowItem("probe.flag"));
  EXPECT_EQ(Text("probe.flag"), "false");
  // A setting that shows "True" as it was given: the box is empty, and ticking it sends true.
  ASSERT_EQ(Text("probe.raw_flag"), "True");
  Activate(RowItem("probe.raw_flag"));
  EXPECT_EQ(Text("probe.raw_flag"), "true");

  // Integers, clamped to the bounds; the u32 editor too. A typed number is sent on Enter.
  Activate(RowItem("probe.count"), true);
  PressAndRunFrames(kKeyBackspace);
  TypeThenRunFrames("250");
  EXPECT_EQ(Text("probe.count"), "5") << "nothing sent before Enter";
  PressAndRunFrames(kKeyEnter);
  EXPECT_EQ(Text("probe.count"), "100");
  Edit(RowItem("probe.count"), "250");
  EXPECT_EQ(Text("probe.count"), "100");
  Edit(RowItem("probe.limit"), "250");
  EXPECT_EQ(Text("probe.limit"), "100");
  Edit(RowItem("probe.count"), "42");
  EXPECT_EQ(Text("probe.count"), "42");
  // Floating point.
  Edit(RowItem("probe.ratio"), "1.5");
  EXPECT_EQ(probe_.ratio.Get(), 1.5);
  Edit(RowItem("probe.ratio"), "99");
  EXPECT_EQ(probe_.ratio.Get(), 10.0);

  // A combo of the allowed values.
  Activate(RowItem("probe.mode"));
  const ImGuiID high = InContext([](ImGuiContext&) -> ImGuiID {
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    const int index = 1;  // the second allowed value
    return popup != nullptr ? ImHashStr("high", 0, ImHashData(&index, sizeof index, popup->ID)) : 0u;
  });
  ASSERT_NE(high, 0u) << "the combo opened";
  Activate(high);
  EXPECT_EQ(Text("probe.mode"), "high");

  // A string: sent on Enter only.
  Activate(RowItem("probe.label"), true);
  TypeThenRunFrames("typed");
  EXPECT_EQ(Text("probe.label"), "hello") << "nothing sent before Enter";
  PressAndRunFrames(kKeyEnter);
  EXPECT_EQ(Text("probe.label"), "typed");
  // A path.
  Edit(RowItem("probe.folder"), "/var/tmp/ünïcode dir");
  EXPECT_EQ(Text("probe.folder"), "/var/tmp/ünïcode dir");
}

TEST_F(SettingsOverlayTest, ALongStringIsEditedWholeNeverCut) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // Longer than any fixed buffer would hold; typing at its end keeps every byte.
  std::string long_text;
  for (int i = 0; long_text.size() < 1000; ++i) long_text += "segment-" + std::to_string(i) + "/";
  Set("probe.label", long_text);
  Activate(RowItem("probe.label"), true);
  PressAndRunFrames(kKeyEnd);
  TypeThenRunFrames("+tail");
  PressAndRunFrames(kKeyEnter);
  EXPECT_EQ(Text("probe.label"), long_text + "+tail");

  // And typed from nothing, far past 255 bytes.
  const std::string typed(700, 'k');
  Edit(RowItem("probe.folder"), typed);
  EXPECT_EQ(Text("probe.folder"), typed);
}

TEST_F(SettingsOverlayTest, ARefusedEditKeepsTheOldValueAndSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Edit(RowItem("probe.unbounded"), "3000000000");  // fits the editor, not an i32
  EXPECT_EQ(Text("probe.unbounded"), "1");
  const std::vector<std::string> warnings = UiMessages(Level::Warn);
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.back().rfind("cannot change 'probe.unbounded', ", 0), 0u) << warnings.back();

  // A frozen row is drawn disabled: a click on it sends nothing (not even a refused text).
  Only("probe.locked");
  const std::size_t warnings_before = UiMessages(Level::Warn).size();
  ASSERT_TRUE(ClickRow(RowItem("probe.locked")));
  EXPECT_EQ(Text("probe.locked"), "false");
  EXPECT_EQ(UiMessages(Level::Warn).size(), warnings_before);
}

TEST_F(SettingsOverlayTest, HelpTooltipsStayReadableForLongAndEmptyHelpTexts) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ImGuiWindow* pane = Pane("##cvars");
  const float font = InContext([](ImGuiContext& g) { return g.FontSize; });
  for (std::string_view name : {"probe.long_help", "probe.no_help", "probe.locked"}) {
    // The name sits left of the editor, on the editor's line.
    Only(name);
    std::optional<ImVec2> editor = Locate(RowItem(name), pane, 40.0f);
    ASSERT_TRUE(editor) << name;
    MoveMouse(ImVec2(pane->Pos.x + 20.0f, editor->y));
    RunFrames(2);
    EXPECT_TRUE(TooltipShown()) << name;
    InContext([&](ImGuiContext&) {
      ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
      ASSERT_NE(tip, nullptr);
      EXPECT_LT(tip->Size.x, font * 40.0f + 40.0f) << name << ": the help is wrapped, not one endless line";
    });
  }
}

// A double shows the text the setting gives it, as the console prints it, and is
// edited from all of that text: a field rounded for show would send the rounded value
// back on Enter.
TEST_F(SettingsOverlayTest, ADoubleShowsTheSettingsOwnTextAndIsEditedAtFullPrecision) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Only("probe.ratio");
  std::string drawn = Drawn();
  EXPECT_TRUE(Has(drawn, "{ 0.5 }")) << drawn;
  EXPECT_FALSE(Has(drawn, "0.5000")) << drawn;
  Set("probe.ratio", "10");
  drawn = Drawn();
  EXPECT_TRUE(Has(drawn, "{ 10 }")) << drawn;

  Set("probe.ratio", "0.123456789");
  Activate(RowItem("probe.ratio"), true);
  EXPECT_EQ(EditedText(), "0.123456789");
  PressAndRunFrames(kKeyEnter);
  EXPECT_EQ(Text("probe.ratio"), "0.123456789") << "Enter on the value as it was changes nothing";
  // An emptied field sends nothing; a typed number is sent (within the bounds).
  Edit(RowItem("probe.ratio"), "");
  EXPECT_EQ(Text("probe.ratio"), "0.123456789");
  Edit(RowItem("probe.ratio"), "2.25");
  EXPECT_EQ(Text("probe.ratio"), "2.25");
  EXPECT_TRUE(Has(Drawn(), "{ 2.25 }"));
}

// A path or a text longer than its field is shown whole while the pointer rests on the
// field, wrapped; a value that fits gets no tooltip.
TEST_F(SettingsOverlayTest, AValueItsFieldCutsOffIsShownWholeAndWrappedOnHover) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ImGuiWindow* pane = Pane("##cvars");
  std::string long_path = "/home/someone/.local/share/tolvane";
  for (int i = 0; long_path.size() < 300; ++i) long_path += "/folder-" + std::to_string(i);
  // A list of allowed values, one of them long: the closed list's field cuts it off too.
  class Choices : public SettingOwner {
   public:
    explicit Choices(const std::string& long_value)
        : SettingOwner("wide"), choice(*this, "choice", std::string("short"), "A list",
                                       std::vector<std::string>{"short", long_value}) {}
    Setting<std::string> choice;
  };
  Choices choices(long_path);
  ASSERT_TRUE(services_->Registry().RegisterOwner(choices));
  ScopeGuard unregister([&] { services_->Registry().UnregisterOwner(choices); });
  struct Case {
    std::string_view name;
    bool frozen;  // a frozen row cannot be edited, but its value can be read
  };
  for (const Case& each : {Case{"probe.folder", false}, Case{"probe.label", false}, Case{"wide.choice", false},
                           Case{"probe.folder", true}}) {
    SCOPED_TRACE(std::string(each.name) + (each.frozen ? ", frozen" : ""));
    Set(each.name, long_path);
    probe_.folder.SetFrozen(each.frozen);
    Only(each.name);
    std::optional<ImVec2> field = Locate(RowItem(each.name), pane, 40.0f);
    ASSERT_TRUE(field);
    RunFrames(1);
    ASSERT_TRUE(TooltipShown());
    InContext([&](ImGuiContext& g) {
      ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
      // Wrapped at 40 characters' width from the tooltip's left edge.
      const float wrap = g.FontSize * 40.0f - tip->WindowPadding.x;
      const ImVec2 wrapped = ImGui::CalcTextSize(long_path.c_str(), nullptr, false, wrap);
      EXPECT_GT(wrapped.y, 2.0f * g.FontSize) << "several lines";
      EXPECT_NEAR(tip->ContentSize.x, wrapped.x, 1.0f) << "the whole value, wrapped";
      EXPECT_NEAR(tip->ContentSize.y, wrapped.y, 1.0f) << "the whole value, wrapped";
    });
  }
  probe_.folder.SetFrozen(false);
  Set("probe.folder", "/tmp");
  RunFrames(2);
  EXPECT_FALSE(TooltipShown()) << "a value that fits its field";
}

TEST_F(SettingsOverlayTest, TheEmptySearchBoxSaysWhatItSearches) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_TRUE(Has(Drawn(), "Search settings and commands"));
  Only("window");
  EXPECT_FALSE(Has(Drawn(), "Search settings and commands"));
  Only("");
  EXPECT_TRUE(Has(Drawn(), "Search settings and commands"));
}

// A line under the search box names what each colour of the names means, and hovering a
// colour's words gives the words a name's own tooltip uses for it.
TEST_F(SettingsOverlayTest, ALegendUnderTheSearchBoxSaysWhatTheNameColoursMean) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::string drawn = Drawn();
  EXPECT_TRUE(Has(drawn, "Names: applies at once after a restart read only once started")) << drawn;
  // Between the search box and the panes: across it, each colour's tooltip in turn.
  ImGuiWindow* window = Window();
  const float y = InContext([&](ImGuiContext& g) {
    return Pane("##cats")->Pos.y - 2.0f * g.Style.ItemSpacing.y - 1.0f - g.FontSize * 0.5f;
  });
  const std::vector<std::string> modes = {"Changes apply immediately", "Requires restart to take effect",
                                          "Read only after startup\nRead only after the title launches"};
  std::vector<std::string> seen;
  for (float x = window->Pos.x + 2.0f; x < window->Pos.x + window->Size.x; x += 4.0f) {
    MoveMouse(ImVec2(x, y));
    const std::string now = Drawn();
    for (const std::string& mode : modes) {
      if (Has(now, mode) && (seen.empty() || seen.back() != mode)) seen.push_back(mode);
    }
  }
  EXPECT_EQ(seen, modes);
}

// ===================================================================================
// Commands and saving
// ===================================================================================

TEST_F(SettingsOverlayTest, ACommandButtonRunsItWithoutArgumentsAndAFailureIsLogged) {
  ASSERT_NO_FATAL_FAILURE(Open());
  probe_.last_arguments = "unset";
  Activate(CommandButton("probe.ok"));
  EXPECT_EQ(probe_.ok_runs.load(), 1);
  EXPECT_EQ(probe_.last_arguments, "");
  Activate(CommandButton("probe.fail"));
  EXPECT_EQ(CountUi(Level::Warn, "cannot change 'probe.fail', boom"), 1);
}

TEST_F(SettingsOverlayTest, SaveToConfigWritesTheFileAndAFailedSaveLogsOneErrorWithItsCode) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Edit(RowItem("probe.count"), "77");
  Set("probe.label", "say \"hi\"\nback\\slash");
  const ImGuiID save = Hash("Save to config", Window()->ID);
  Activate(save);
  const std::string saved = ReadWhole(config_);
  EXPECT_NE(saved.find("count = 77"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"(label = "say \"hi\"\nback\\slash")"), std::string::npos) << saved;

  // The file is replaced by a folder of the same name: the save fails, the folder
  // stays, one error line names the failure and the system's code.
  std::filesystem::remove(config_);
  std::filesystem::create_directory(config_);
  const std::size_t errors_before = UiMessages(Level::Error).size();
  Activate(save);
  const std::vector<std::string> errors = UiMessages(Level::Error);
  ASSERT_EQ(errors.size(), errors_before + 1);
  EXPECT_EQ(errors.back(), "cannot write " + config_.string() + ": Is a directory (code 21)");
  EXPECT_TRUE(std::filesystem::is_directory(config_));
  EXPECT_TRUE(Shown(save)) << "the overlay is as it was";
}

// What a save did is said beside its button: the file it wrote, for a few seconds or
// until the next change; why it could not, until the next change or save.
TEST_F(SettingsOverlayTest, SaveToConfigSaysBesideTheButtonWhichFileItWroteOrWhyNot) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const ImGuiID save = Hash("Save to config", Window()->ID);
  const std::string saved = "Saved to " + config_.string();
  EXPECT_FALSE(Has(Drawn(), "Saved to"));
  Activate(save);
  std::string drawn = Drawn();
  EXPECT_TRUE(Has(drawn, "[ Save to config ] (config.toml) " + saved)) << drawn;
  // It says so for 5 seconds.
  Later(4.0);
  EXPECT_TRUE(Has(Drawn(), saved)) << "still there a moment later";
  Later(2.0);
  EXPECT_FALSE(Has(Drawn(), saved)) << "gone after a few seconds";

  Activate(save);
  ASSERT_TRUE(Has(Drawn(), saved));
  Edit(RowItem("probe.count"), "78");
  EXPECT_FALSE(Has(Drawn(), saved)) << "gone with the next change";

  // A failure names the file and the reason, in the error colour, and stays.
  std::filesystem::remove(config_);
  std::filesystem::create_directory(config_);
  Activate(save);
  const std::string failed = "Not saved: cannot write " + config_.string() + ": Is a directory (code 21)";
  EXPECT_TRUE(Has(Drawn(), failed));
  Later(60.0);
  EXPECT_TRUE(Has(Drawn(), failed));
  Edit(RowItem("probe.count"), "79");
  EXPECT_FALSE(Has(Drawn(), "Not saved"));
  // And a save that works again says so.
  std::filesystem::remove(config_);
  Activate(save);
  EXPECT_TRUE(Has(Drawn(), saved));
  EXPECT_NE(ReadWhole(config_).find("count = 79"), std::string::npos);
}

// Reset gives the default back as the default: the file then names the key no more
// (after an earlier save of this run wrote it there, too), and a restart reads the
// default. A key given on the command line is this run's own: Reset takes it away as
// well, so the row shows the default it promises; the command line is never saved.
TEST_F(SettingsOverlayTest, ResetGivesTheDefaultBackWithoutSavingItAsAValueOfItsOwn) {
  ASSERT_NO_FATAL_FAILURE(Open());
  {
    std::ofstream file(config_);
    file << "[ui.bind]\ndebug = \"F5\"\nconsole = \"F2\"\n\n[probe]\ncount = 9\n";
  }
  ASSERT_TRUE(services_->Registry().LoadFromFile(config_));
  ASSERT_EQ(Text("ui.bind.debug"), "F5");
  const ImGuiID save = Hash("Save to config", Window()->ID);
  auto file_has = [&](std::string_view line) {
    const std::string text = ReadWhole(config_);
    std::istringstream lines(text);
    for (std::string each; std::getline(lines, each);) {
      if (each.starts_with(line)) return true;
    }
    return false;
  };

  // Rebound and saved, then reset and saved.
  Activate(RowItem("ui.bind.debug", "Rebind##v"));
  PressAndRunFrames(kKeyF6);
  Activate(save);
  ASSERT_TRUE(file_has("debug = \"F6\"")) << ReadWhole(config_);
  Activate(RowItem("ui.bind.debug", "Reset##v"));
  EXPECT_EQ(Text("ui.bind.debug"), "F3");
  Activate(save);
  EXPECT_FALSE(file_has("debug =")) << ReadWhole(config_);
  EXPECT_TRUE(file_has("console = \"F2\"")) << "the other keys stay: " << ReadWhole(config_);
  EXPECT_TRUE(file_has("count = 9")) << ReadWhole(config_);

  // A key that came from the file alone: reset, it leaves the file.
  Activate(RowItem("ui.bind.console", "Reset##v"));
  Result<SettingBase*> console = services_->Registry().FindSetting("ui.bind.console");
  ASSERT_TRUE(console);
  EXPECT_EQ(Text("ui.bind.console"), (*console)->GetDefaultText());
  Activate(save);
  EXPECT_FALSE(file_has("console =")) << ReadWhole(config_);

  // As a restart reads it: the defaults.
  ASSERT_TRUE(services_->Registry().LoadFromFile(config_));
  EXPECT_EQ(Text("ui.bind.debug"), "F3");
  EXPECT_EQ(Text("ui.bind.console"), (*console)->GetDefaultText());

  // From the command line: reset to the default for this run, and nothing saved.
  ASSERT_TRUE(services_->Registry().ApplyOverride("ui.bind.settings=F9"));
  ASSERT_EQ(Text("ui.bind.settings"), "F9");
  Activate(RowItem("ui.bind.settings", "Reset##v"));
  EXPECT_EQ(Text("ui.bind.settings"), "F4");
  Activate(save);
  EXPECT_FALSE(file_has("settings =")) << ReadWhole(config_);
  EXPECT_EQ(Text("ui.bind.settings"), "F4");
  PressAndRunFrames(kKeyF4);
  EXPECT_FALSE(ui_->IsAnyOverlayOpen()) << "F4 is the settings overlay's key again";
}

// ===================================================================================
// Bind rows
// ===================================================================================

TEST_F(SettingsOverlayTest, RebindCapturesARealKeyWhichThenTogglesTheOverlayAndResetGivesTheOldKeyBack) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(Text("ui.bind.debug"), "F3");
  Activate(RowItem("ui.bind.debug", "Rebind##v"));
  EXPECT_TRUE(Shown(RowItem("ui.bind.debug", "Press any key...##v")));
  input_->ClearDelivered();
  PressAndRunFrames(kKeyF6);
  EXPECT_EQ(Text("ui.bind.debug"), "F6");
  EXPECT_TRUE(Shown(RowItem("ui.bind.debug", "Rebind##v"))) << "the capture ended";
  EXPECT_TRUE(KeysTheTitleGot().empty()) << "the captured key went to the capture only";

  // F6 now toggles the debug overlay; F3 is the title's again.
  PressAndRunFrames(kKeyF6);
  EXPECT_TRUE(OverlayOpen("debug"));
  PressAndRunFrames(kKeyF6);
  EXPECT_FALSE(OverlayOpen("debug"));
  PressAndRunFrames(kKeyF3);
  EXPECT_FALSE(OverlayOpen("debug"));
  EXPECT_EQ(KeysTheTitleGot(), std::vector<std::uint16_t>{kKeyF3});

  Activate(RowItem("ui.bind.debug", "Reset##v"));
  EXPECT_EQ(Text("ui.bind.debug"), "F3");
  PressAndRunFrames(kKeyF3);
  EXPECT_TRUE(OverlayOpen("debug"));
}

TEST_F(SettingsOverlayTest, CaptureTakesChordsWithModifiersAndClicksAndEscapeCancels) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const ImGuiID rebind = RowItem("ui.bind.debug", "Rebind##v");
  const ImGuiID waiting = RowItem("ui.bind.debug", "Press any key...##v");

  // Escape sets nothing.
  Activate(rebind);
  PressAndRunFrames(kKeyEscape);
  EXPECT_EQ(Text("ui.bind.debug"), "F3");
  EXPECT_TRUE(Shown(rebind));

  // Ctrl alone keeps the capture running; Ctrl+Shift+F5 ends it.
  Activate(rebind);
  DeliverKey(InputEventType::KeyDown, kKeyCtrl, hid::kModCtrl);
  RunFrames(2);
  EXPECT_TRUE(Shown(waiting)) << "a modifier alone is no chord";
  DeliverKey(InputEventType::KeyDown, kKeyShift, hid::kModCtrl | hid::kModShift);
  RunFrames(2);
  DeliverKey(InputEventType::KeyDown, kKeyF5, hid::kModCtrl | hid::kModShift);
  RunFrames(2);
  DeliverKey(InputEventType::KeyUp, kKeyF5, hid::kModCtrl | hid::kModShift);
  DeliverKey(InputEventType::KeyUp, kKeyShift, hid::kModCtrl);
  DeliverKey(InputEventType::KeyUp, kKeyCtrl, 0);
  RunFrames(2);
  EXPECT_EQ(Text("ui.bind.debug"), "Ctrl+Shift+F5");
  EXPECT_EQ(input_->ParseChord(Text("ui.bind.debug")), (std::uint32_t{3} << 16) | kKeyF5);

  // While it runs, a key bound to something else is captured, not run: F4 does not
  // close this overlay but becomes the chord.
  Activate(rebind);
  PressAndRunFrames(kKeyF4);
  EXPECT_TRUE(ui_->IsAnyOverlayOpen());
  EXPECT_EQ(Text("ui.bind.debug"), "F4");

  // Hiding the overlay does not end a capture.
  Activate(rebind);
  ui_->SetOverlayVisible("settings", false);
  RunFrames(2);
  ui_->SetOverlayVisible("settings", true);
  RunFrames(2);
  EXPECT_TRUE(Shown(waiting));
  PressAndRunFrames(kKeyEscape);
  EXPECT_EQ(Text("ui.bind.debug"), "F4");
}

// The overlay keys run on key presses only: bound to a mouse button, an overlay could
// no longer be opened with its key. A click gives their capture up and the key stays;
// a binding of the title's own, which its input system can trigger by a button, takes it.
TEST_F(SettingsOverlayTest, AClickWhileRebindingAnOverlayKeyKeepsTheKeyAndATitlesBindingTakesTheButton) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TitleBinds title;
  ASSERT_TRUE(services_->Registry().RegisterOwner(title));
  ScopeGuard unregister([&] { services_->Registry().UnregisterOwner(title); });

  Only("ui.bind.debug");
  const ImGuiID rebind = RowItem("ui.bind.debug", "Rebind##v");
  const ImGuiID waiting = RowItem("ui.bind.debug", "Press any key...##v");
  for (const std::uint8_t button : {0, 1}) {  // the buttons the GUI gets
    SCOPED_TRACE(static_cast<int>(button));
    Activate(rebind);
    ASSERT_TRUE(ClickRow(waiting, button));
    EXPECT_EQ(Text("ui.bind.debug"), "F3");
    EXPECT_FALSE(Shown(waiting)) << "the click ended the capture";
    EXPECT_TRUE(Shown(rebind));
  }
  PressAndRunFrames(kKeyF3);
  EXPECT_TRUE(OverlayOpen("debug")) << "the overlay still has its key";
  PressAndRunFrames(kKeyF3);
  EXPECT_FALSE(OverlayOpen("debug"));

  // A key still binds as before.
  Activate(rebind);
  PressAndRunFrames(kKeyF8);
  EXPECT_EQ(Text("ui.bind.debug"), "F8");

  Only("title.bind.fire");
  Activate(RowItem("title.bind.fire", "Rebind##v"));
  ASSERT_TRUE(ClickRow(RowItem("title.bind.fire", "Press any key...##v"), 1));
  EXPECT_EQ(Text("title.bind.fire"), "Mouse2");
}

TEST_F(SettingsOverlayTest, TwoBindingsOnOneKeyMarkBothRows) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ImGuiWindow* pane = Pane("##cvars");
  // The marker sits right of Reset; hovering it tells what else the key does.
  auto marked = [&](std::string_view setting) {
    Only(setting);
    std::optional<ImVec2> reset = Locate(RowItem(setting, "Reset##v"), pane, 40.0f);
    EXPECT_TRUE(reset) << setting;
    if (!reset) return false;
    for (float x = reset->x; x < reset->x + 90.0f; x += 3.0f) {
      MoveMouse(ImVec2(x, reset->y));
      RunFrames(1);
      if (TooltipShown()) return true;
    }
    return false;
  };
  EXPECT_FALSE(marked("ui.bind.debug"));
  EXPECT_FALSE(marked("ui.bind.settings"));
  Set("ui.bind.settings", "F3");
  EXPECT_TRUE(marked("ui.bind.debug"));
  EXPECT_TRUE(marked("ui.bind.settings"));
  Set("ui.bind.settings", "F4");
  EXPECT_FALSE(marked("ui.bind.debug"));
}

TEST_F(SettingsOverlayTest, BindRowsAreDisabledWhileRebindingIsNotAllowed) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Only("ui.bind.debug");
  Set("input.allow_rebinding", "false");
  Set("ui.bind.debug", "F9");
  RunFrames(1);
  ASSERT_TRUE(ClickRow(RowItem("ui.bind.debug", "Rebind##v")));
  EXPECT_FALSE(Shown(RowItem("ui.bind.debug", "Press any key...##v")));
  ASSERT_TRUE(ClickRow(RowItem("ui.bind.debug", "Reset##v")));
  EXPECT_EQ(Text("ui.bind.debug"), "F9");

  Set("input.allow_rebinding", "true");
  RunFrames(1);
  ASSERT_TRUE(ClickRow(RowItem("ui.bind.debug", "Reset##v")));
  EXPECT_EQ(Text("ui.bind.debug"), "F3");
  ASSERT_TRUE(ClickRow(RowItem("ui.bind.debug", "Rebind##v")));
  EXPECT_TRUE(Shown(RowItem("ui.bind.debug", "Press any key...##v")));
  PressAndRunFrames(kKeyEscape);
}

TEST_F(SettingsOverlayTest, WithoutAnInputSystemThereIsNoRebindAndResetIsDisabled) {
  HostSetup setup;
  setup.with_input = false;
  ASSERT_NO_FATAL_FAILURE(Open(setup));
  Only("ui.bind.debug");
  EXPECT_FALSE(Shown(RowItem("ui.bind.debug", "Rebind##v")));
  EXPECT_TRUE(Shown(RowItem("ui.bind.debug", "Reset##v")));
  Set("ui.bind.debug", "F9");
  ASSERT_TRUE(ClickRow(RowItem("ui.bind.debug", "Reset##v")));
  EXPECT_EQ(Text("ui.bind.debug"), "F9");
}

// ===================================================================================
// Threads: writers, a presenter thread, and Stop while the overlay is open
// ===================================================================================

TEST_F(SettingsOverlayTest, SettingsWrittenFromAnotherThreadWhileTheOverlayDraws) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Watchdog watchdog;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; !done.load(); ++i) {
      (void)services_->Registry().SetSettingText("probe.count", std::to_string(i % 100));
      (void)services_->Registry().SetSettingText("probe.label", std::string(static_cast<std::size_t>(i % 300), 'x'));
      (void)services_->Registry().SetSettingText("ui.bind.settings", i % 2 ? "F3" : "F4");
    }
  });
  for (int frame = 0; frame < 150; ++frame) {
    RunFrames(1);
    control_->PumpEvents(0);
  }
  done = true;
  writer.join();
  Set("ui.bind.settings", "F4");
  RunFrames(1);
  EXPECT_TRUE(Shown(RowItem("probe.count")));
}

// An owner that another thread unregisters and destroys while a frame of the overlay
// draws it: the frame listed it and reads it to its end, so the owner may go only
// after the frame, however the frames come (from the UI thread itself, or from a
// presenter's thread while the UI thread pumps). The tripwire, the first row, sends
// the remover off and gives it time to finish; the victim's rows follow.
TEST_F(SettingsOverlayTest, AnOwnerUnregisteredOnAnotherThreadMidFrameIsDestroyedOnlyAfterTheFrame) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Watchdog watchdog;
  for (const bool presenter_thread : {false, true}) {
    SCOPED_TRACE(presenter_thread ? "a presenter thread renders" : "the UI thread renders");
    auto victim = std::make_unique<GoneSettings>();
    std::mutex lock;
    std::condition_variable wake;
    bool go = false;
    std::atomic<bool> gone{false};
    std::atomic<bool> armed{false};
    std::atomic<bool> gone_while_listed{false};
    std::atomic<bool> tripped{false};
    Tripwire trip([&] {
      if (!armed.exchange(false)) return;
      {
        std::lock_guard guard(lock);
        go = true;
      }
      wake.notify_all();
      // The remover takes the victim out of the registry first; without a pin it
      // would destroy it at once after that.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (services_->Registry().FindSetting("gone.victim.knob") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (!gone.load() && std::chrono::steady_clock::now() < grace) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      gone_while_listed.store(gone.load());
      tripped.store(true);
    });
    ASSERT_TRUE(services_->Registry().RegisterOwner(trip));
    ScopeGuard unregister_trip([&] { services_->Registry().UnregisterOwner(trip); });
    ASSERT_TRUE(services_->Registry().RegisterOwner(*victim));
    Only("gone");
    ASSERT_TRUE(SettingShown("gone.tripwire"));
    ASSERT_TRUE(SettingShown("gone.victim.knob"));
    ASSERT_TRUE(Shown(CommandButton("gone.victim.run")));

    std::thread remover([&] {
      {
        std::unique_lock guard(lock);
        if (!wake.wait_for(guard, std::chrono::seconds(30), [&] { return go; })) return;
      }
      services_->Registry().UnregisterOwner(*victim);
      victim.reset();  // at once, as the registry allows
      gone.store(true);
    });
    armed.store(true);
    std::atomic<bool> done{false};
    std::atomic<bool> presenter_ended{false};
    std::thread presenter;
    if (presenter_thread) {
      presenter = std::thread([&] {
        while (!done.load()) ui_->RenderOverlays(sink_);
        presenter_ended.store(true);
      });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(tripped.load() && gone.load()) && std::chrono::steady_clock::now() < deadline) {
      if (presenter_thread) {
        control_->PumpEvents(1);
      } else {
        RunFrames(1);
      }
    }
    done.store(true);
    if (presenter.joinable()) {
      // The presenter may be waiting for one more frame of the UI thread: pump until it ends.
      const auto join_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!presenter_ended.load() && std::chrono::steady_clock::now() < join_by) control_->PumpEvents(1);
      if (!presenter_ended.load()) {
        ADD_FAILURE() << "the presenter thread did not end";
        std::abort();  // it can be neither joined nor left running
      }
      presenter.join();
    }
    {
      std::lock_guard guard(lock);
      go = true;  // a remover that never got the word gives up
    }
    wake.notify_all();
    remover.join();
    EXPECT_TRUE(tripped.load()) << "the overlay never read the tripwire";
    EXPECT_TRUE(gone.load()) << "the remover never finished";
    EXPECT_FALSE(gone_while_listed.load()) << "the owner was destroyed while the frame still read its rows";

    RunFrames(1);
    EXPECT_TRUE(SettingShown("gone.tripwire"));
    EXPECT_FALSE(SettingShown("gone.victim.knob"));
    EXPECT_FALSE(Shown(CommandButton("gone.victim.run")));
  }
}

// What a click sets off runs on the UI thread itself, where no pin holds an owner
// back: a setting whose observer unregisters and destroys an owner listed after it.
// The change is made once the frame has drawn its last row, so no later row of that
// frame reads the owner that went.
TEST_F(SettingsOverlayTest, AChangeWhoseObserverDestroysAnOwnerListedAfterItComesAfterTheFrameRows) {
  ASSERT_NO_FATAL_FAILURE(Open());
  class Killer : public SettingOwner {
   public:
    Killer() : SettingOwner("gone.killer"), flag(*this, "flag", false, "Ticking it removes the victim") {}
    Setting<bool> flag;
  };
  Killer killer;
  auto victim = std::make_unique<GoneSettings>();
  std::optional<int> destroyed_in_frame;  // the frames submitted when it went (UI thread only)
  bool read_after_it_went = false;
  Tripwire late([&] {
    if (destroyed_in_frame && *destroyed_in_frame == sink_.submitted.load()) read_after_it_went = true;
  });
  ScopeGuard observer = killer.flag.Subscribe([&](const bool&) {
    if (!victim) return;
    services_->Registry().UnregisterOwner(*victim);
    victim.reset();
    destroyed_in_frame = sink_.submitted.load();
  });
  ASSERT_TRUE(services_->Registry().RegisterOwner(killer));
  ScopeGuard unregister_killer([&] { services_->Registry().UnregisterOwner(killer); });
  ASSERT_TRUE(services_->Registry().RegisterOwner(*victim));
  ASSERT_TRUE(services_->Registry().RegisterOwner(late));
  ScopeGuard unregister_late([&] { services_->Registry().UnregisterOwner(late); });
  Only("gone");
  ASSERT_TRUE(SettingShown("gone.victim.knob"));
  ASSERT_TRUE(SettingShown("gone.tripwire"));

  Activate(RowItem("gone.killer.flag"));
  EXPECT_EQ(Text("gone.killer.flag"), "true");
  ASSERT_TRUE(destroyed_in_frame.has_value()) << "the observer ran";
  EXPECT_FALSE(read_after_it_went) << "a row after the change was drawn from what the change destroyed";
  EXPECT_FALSE(SettingShown("gone.victim.knob"));
  EXPECT_TRUE(SettingShown("gone.tripwire"));
}

TEST_F(SettingsOverlayTest, APresenterThreadRendersWhileTheUiThreadTypesIntoTheOverlayAndStops) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Watchdog watchdog;
  std::atomic<bool> done{false};
  std::thread presenter([&] {
    while (!done.load()) ui_->RenderOverlays(sink_);
  });
  // From here on only the presenter builds frames; this thread pumps, as a host's loop does.
  auto pump_frames = [&](int count) {
    const int target = sink_.submitted.load() + count;
    EXPECT_TRUE(PumpUntil([&] { return sink_.submitted.load() >= target; }));
  };
  auto activate = [&](ImGuiID id, bool text_field) {
    InContext([&](ImGuiContext& g) {
      ImGui::ActivateItemByID(id);
      if (text_field) g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    });
    pump_frames(3);
  };
  activate(RowItem("probe.label"), true);
  for (const char c : std::string("threaded")) {
    journal_->PushInputEvent(Char(static_cast<unsigned char>(c)));
    pump_frames(1);
  }
  journal_->PushInputEvent(MakeInput(InputEventType::KeyDown, kKeyEnter));
  pump_frames(2);
  journal_->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyEnter));
  pump_frames(2);
  EXPECT_EQ(Text("probe.label"), "threaded");

  // Stop comes while the overlay is open and a capture runs.
  activate(RowItem("ui.bind.debug", "Rebind##v"), false);
  module_->Stop();
  done = true;
  presenter.join();
  EXPECT_FALSE(ui_->IsWindowOpen());
  // Nothing is drawn once the window is gone, from any thread.
  const int after_stop = sink_.submitted.load();
  std::thread late([&] { ui_->RenderOverlays(sink_); });
  late.join();
  EXPECT_EQ(sink_.submitted.load(), after_stop);
}

}  // namespace
}  // namespace tov::test
