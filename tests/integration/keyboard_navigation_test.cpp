// The overlays and the prompt with the keyboard alone: real key events through the fake
// driver, read back from Dear ImGui's focus (NavId, the focused window), from the host's
// settings registry and from the configuration file a save wrote; and what the title's
// input system got meanwhile.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "settings_overlay_lookup.h"
#include "scratch_folder.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "texture_sink.h"
#include "tov/hid/keys.h"

namespace tov::test {
namespace {

using hid::InputEvent;
using hid::InputEventType;
using enum hid::VirtualKey;

// Settings the keys change, under "nav".
class NavSettings : public SettingOwner {
 public:
  NavSettings()
      : SettingOwner("nav"),
        flag(*this, "flag", false, "A flag to tick"),
        count(*this, "count", 5, "A number to type"),
        mode(*this, "mode", std::string("low"), "A value to pick", std::vector<std::string>{"low", "high"}) {}
  Setting<bool> flag;
  Setting<int> count;
  Setting<std::string> mode;
};


class KeyboardNavigationTest : public SettingsOverlayLookup {
 protected:

  void StartWindowed() {
    HostSetup setup;
    setup.script.width = 1280;
    setup.script.height = 900;
    config_ = scratch_.Path() / "config.toml";
    setup.overrides.push_back("paths.config_file=" + config_.string());
    setup.overrides.push_back("ui.gui.scale=1");
    ASSERT_NO_FATAL_FAILURE(Boot(setup));
    ASSERT_TRUE(services_->Registry().RegisterOwner(nav_));
    ASSERT_TRUE(Start());
    journal_ = FakeUIDriver::Last();
    if (!ui_->FindOverlay("settings")) {
      const ui::OverlayDesc settings[] = {{"settings", 8, kKeyF4, 0, nullptr}};
      ASSERT_TRUE(ui_->AddOverlays(settings));
    }
  }
  void OpenSettings() {
    ASSERT_NO_FATAL_FAILURE(StartWindowed());
    PressAndSettle(kKeyF4);
    ASSERT_TRUE(SettingsShown()) << "F4 opens the settings overlay";
  }

  // A press as a person makes it, and one frame more for an item it pressed to let go
  // (the frame of the release still has it held).
  void PressAndSettle(std::uint16_t key, std::uint8_t modifiers = 0) {
    PressAndRunFrames(key, modifiers);
    RunFrames(1);
  }
  // Presses `key` until ImGui's keyboard focus is on `target`, at most `limit` times.
  bool MoveTo(ImGuiID target, std::uint16_t key, int limit = 80, std::uint8_t modifiers = 0) {
    for (int i = 0; i < limit; ++i) {
      if (NavId() == target) return true;
      PressAndSettle(key, modifiers);
    }
    return NavId() == target;
  }

  ImGuiID NavId() {
    return InContext([](ImGuiContext& g) { return g.NavId; });
  }
  bool FocusShown() {
    return InContext([](ImGuiContext& g) { return g.NavCursorVisible && g.NavId != 0; });
  }
  std::string FocusedWindow() {
    return InContext([](ImGuiContext& g) { return g.NavWindow != nullptr ? std::string(g.NavWindow->Name) : ""; });
  }
  // Drawn in the last frame while an overlay is open (with none, no frame runs and the
  // window keeps its last state).
  bool SettingsShown() {
    RunFrames(1);
    if (!ui_->IsAnyOverlayOpen()) return false;
    return InContext([](ImGuiContext&) {
      ImGuiWindow* window = ImGui::FindWindowByName("Settings##tov");
      return window != nullptr && window->Active;
    });
  }
  ImGuiWindow* Window(const char* name) {
    return InContext([&](ImGuiContext&) { return ImGui::FindWindowByName(name); });
  }
  ImGuiID SaveButton() { return Hash("Save to config", Window("Settings##tov")->ID); }
  ImGuiID SearchBox() { return Hash("##search", Window("Settings##tov")->ID); }
  ImGuiID RootNode() { return Hash("##root", Pane("##cats")->ID); }
  bool Listed(ImGuiID id) {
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

  std::vector<std::uint16_t> KeysTheTitleGot() const {
    std::vector<std::uint16_t> keys;
    for (const InputEvent& event : input_->Delivered()) {
      if (event.type == InputEventType::KeyDown) keys.push_back(event.key);
    }
    return keys;
  }
  std::size_t CharsTheTitleGot() const {
    std::size_t chars = 0;
    for (const InputEvent& event : input_->Delivered()) chars += event.type == InputEventType::Char ? 1 : 0;
    return chars;
  }
  static std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  ScratchFolder scratch_{"tov-keyboard-nav"};
  std::filesystem::path config_;
  NavSettings nav_;
};

// The whole road with keys: open, go down to a checkbox, tick it with Space, Tab on to
// "Save to config", press it with Enter, close with Escape. The title sees none of it.
TEST_F(KeyboardNavigationTest, TheSettingsOverlayIsOpenedEditedSavedAndClosedWithKeysAlone) {
  ASSERT_NO_FATAL_FAILURE(OpenSettings());
  EXPECT_EQ(FocusedWindow(), "Settings##tov") << "the overlay that opened has the keyboard";
  input_->ClearDelivered();

  const ImGuiID flag = RowItem("nav.flag");
  ASSERT_TRUE(MoveTo(flag, kKeyTab)) << "Tab goes through the tree and the rows to every editor";
  EXPECT_TRUE(FocusShown()) << "the item with the focus is marked";
  PressAndSettle(kKeySpace);
  EXPECT_EQ(nav_.flag.Get(), true) << "Space ticks the checkbox";

  // Back up with Shift+Tab and down again with the arrows: the focus walks both ways.
  const ImGuiID count = RowItem("nav.count");
  PressAndSettle(kKeyTab, hid::kModShift);
  EXPECT_NE(NavId(), flag);
  ASSERT_TRUE(MoveTo(count, kKeyDown, 20)) << "Down reaches the next row's editor";

  ASSERT_TRUE(MoveTo(SaveButton(), kKeyTab)) << "Tab reaches the save button below the panes";
  PressAndSettle(kKeyEnter);
  const std::string saved = ReadWhole(config_);
  EXPECT_NE(saved.find("flag = true"), std::string::npos) << saved;

  PressAndSettle(kKeyEscape);
  EXPECT_FALSE(SettingsShown()) << "Escape closes the overlay when no field has the keys";
  EXPECT_FALSE(ui_->IsAnyOverlayOpen());

  const std::vector<std::uint16_t> got = KeysTheTitleGot();
  for (std::uint16_t key : {kKeyTab, kKeySpace, kKeyDown, kKeyEnter}) {
    EXPECT_EQ(std::count(got.begin(), got.end(), key), 0) << "the title got key " << key;
  }
  EXPECT_EQ(CharsTheTitleGot(), 0u) << "the Space that ticked typed nothing for the title";
}

// A number is typed: Enter on its field starts editing, the digits replace the value,
// Enter sends it; Escape first leaves a field, and only the next one closes.
TEST_F(KeyboardNavigationTest, EnterEditsAFieldAndEscapeLeavesItBeforeItCloses) {
  ASSERT_NO_FATAL_FAILURE(OpenSettings());
  const ImGuiID count = RowItem("nav.count");
  ASSERT_TRUE(MoveTo(RowItem("nav.flag"), kKeyTab));
  ASSERT_TRUE(MoveTo(count, kKeyDown, 20));
  InContext([&](ImGuiContext& g) { EXPECT_EQ(g.ActiveId, 0u) << "an arrow only moves the focus"; });
  PressAndSettle(kKeyEnter);
  InContext([&](ImGuiContext& g) { EXPECT_EQ(g.ActiveId, count) << "Enter started editing"; });
  PressAndSettle(kKeyA, hid::kModCtrl);
  PressAndSettle(kKeyBackspace);
  TypeThenRunFrames("42");
  PressAndSettle(kKeyEnter);
  EXPECT_EQ(nav_.count.Get(), 42);

  // Tab into the search box starts editing it; Escape leaves it, and the overlay stays.
  ASSERT_TRUE(MoveTo(SearchBox(), kKeyTab));
  TypeThenRunFrames("mode");
  InContext([&](ImGuiContext& g) { EXPECT_EQ(g.ActiveId, SearchBox()); });
  PressAndSettle(kKeyEscape);
  InContext([](ImGuiContext& g) { EXPECT_EQ(g.ActiveId, 0u) << "Escape left the field"; });
  EXPECT_TRUE(SettingsShown());
  PressAndSettle(kKeyEscape);
  EXPECT_FALSE(SettingsShown());
}

// A list of values opens with Space, the arrows pick, Enter takes; Escape closes only
// the list. A category of the tree is selected with Space like a click.
TEST_F(KeyboardNavigationTest, AListIsPickedFromAndACategorySelectedWithKeys) {
  ASSERT_NO_FATAL_FAILURE(OpenSettings());
  const ImGuiID mode = RowItem("nav.mode");
  ASSERT_TRUE(MoveTo(mode, kKeyTab));
  PressAndSettle(kKeySpace);
  EXPECT_NE(FocusedWindow().find("##Combo"), std::string::npos) << "Space opened the list: " << FocusedWindow();
  PressAndSettle(kKeyEscape);
  EXPECT_TRUE(SettingsShown()) << "Escape closed the list, not the overlay";
  EXPECT_TRUE(FocusedWindow().starts_with("Settings##tov/##cvars")) << "back on the row: " << FocusedWindow();
  EXPECT_EQ(NavId(), mode);
  PressAndSettle(kKeySpace);
  PressAndSettle(kKeyDown);
  PressAndSettle(kKeyEnter);
  EXPECT_EQ(nav_.mode.Get(), "high");

  // The "nav" leaf of the tree: Space selects it, and only its rows stay.
  const ImGuiID leaf = Hash("nav", Hash("nav", RootNode()));
  ASSERT_TRUE(MoveTo(leaf, kKeyTab, 80, hid::kModShift));
  PressAndSettle(kKeySpace);
  EXPECT_TRUE(Listed(RowItem("nav.flag")));
  EXPECT_FALSE(Listed(RowItem("ui.window_width")));
  // Space on the root brings everything back.
  ASSERT_TRUE(MoveTo(RootNode(), kKeyUp, 80));
  PressAndSettle(kKeySpace);
  if (!Listed(RowItem("ui.window_width"))) PressAndSettle(kKeyRight);  // Space also folded the root: unfold
  EXPECT_TRUE(Listed(RowItem("ui.window_width")));
}

// With a row list longer than the pane, Down walks past the last row in view: the rows
// below are found and scrolled to.
TEST_F(KeyboardNavigationTest, DownWalksPastTheRowsInViewAndScrolls) {
  ASSERT_NO_FATAL_FAILURE(OpenSettings());
  ImGuiWindow* rows = Pane("##cvars");
  ASSERT_NE(rows, nullptr);
  ASSERT_GT(rows->ScrollMax.y, 0.0f) << "the test needs rows out of view";
  ASSERT_TRUE(MoveTo(RowItem("nav.flag"), kKeyTab));
  const float before = rows->Scroll.y;
  // The last editor of the pane, from the first one, with Down only.
  ImGuiID last = 0;
  for (int i = 0; i < 200; ++i) {
    const ImGuiID at = NavId();
    PressAndSettle(kKeyDown);
    if (NavId() == at) break;
    last = NavId();
  }
  EXPECT_NE(last, 0u);
  EXPECT_GT(rows->Scroll.y, before) << "the pane scrolled along";
  const float row = InContext([](ImGuiContext&) { return ImGui::GetFrameHeightWithSpacing(); });
  EXPECT_NEAR(rows->Scroll.y, rows->ScrollMax.y, row * 2.0f) << "down to the end";
}

// The key bindings keep their keys: F3 opens the debug read-out from the settings
// overlay's focus. A read-out with nothing to focus leaves the arrows to the title.
TEST_F(KeyboardNavigationTest, ANonInteractiveOverlayLeavesTheArrowsToTheTitle) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PressAndSettle(kKeyF3);
  RunFrames(2);
  ASSERT_TRUE(ui_->IsAnyOverlayOpen());
  input_->ClearDelivered();
  PressAndSettle(kKeyDown);
  PressAndSettle(kKeySpace);
  const std::vector<std::uint16_t> got = KeysTheTitleGot();
  EXPECT_EQ(got, (std::vector<std::uint16_t>{kKeyDown, kKeySpace}));

  PressAndSettle(kKeyF4);
  ASSERT_TRUE(SettingsShown());
  input_->ClearDelivered();
  PressAndSettle(kKeyDown);
  EXPECT_TRUE(KeysTheTitleGot().empty()) << "the settings overlay has the arrows";
  PressAndSettle(kKeyA);
  EXPECT_EQ(KeysTheTitleGot(), std::vector<std::uint16_t>{kKeyA}) << "a key the focus does not move with stays the title's";
}

// A message box answered with the keys: Tab goes from one button to the next, Enter
// presses it; a text prompt is typed into, Tab reaches "Cancel", Space presses it.
TEST_F(KeyboardNavigationTest, APromptIsAnsweredWithTabAndEnter) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  struct Answer {
    int calls = 0;
    ui::PromptResult result;
  } answer;
  ui::PromptRequest box;
  box.title = "Quit?";
  box.buttons = {"Yes", "No"};
  ui_->ShowPrompt(std::move(box), [&](ui::PromptResult result) {
    ++answer.calls;
    answer.result = std::move(result);
  });
  control_->PumpEvents(0);
  RunFrames(3);
  input_->ClearDelivered();
  PressAndSettle(kKeyTab);
  PressAndSettle(kKeyTab);
  EXPECT_TRUE(FocusShown());
  PressAndSettle(kKeyEnter);
  RunFrames(2);
  ASSERT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.result.cancelled);
  EXPECT_EQ(answer.result.button, 1) << "Tab went from Yes to No";

  ui::PromptRequest text;
  text.title = "Name";
  text.kind = ui::PromptKind::KeyboardInput;
  ui_->ShowPrompt(std::move(text), [&](ui::PromptResult result) {
    ++answer.calls;
    answer.result = std::move(result);
  });
  control_->PumpEvents(0);
  RunFrames(3);
  TypeThenRunFrames("abc");
  PressAndSettle(kKeyTab);  // to OK
  PressAndSettle(kKeyTab);  // to Cancel
  PressAndSettle(kKeySpace);
  RunFrames(2);
  ASSERT_EQ(answer.calls, 2);
  EXPECT_TRUE(answer.result.cancelled) << "Space pressed Cancel";
  EXPECT_TRUE(KeysTheTitleGot().empty());
}

}  // namespace
}  // namespace tov::test
