// Keys that work whatever has the keyboard, through the module's exports: real GUI frames
// with scripted key events from the fake driver, the real host services, and Dear ImGui's
// state read back.
//
// - A key the GUI has no use for (an F-key, Ctrl+Q) reaches the key bindings and the
//   host's listeners while a text field has the keyboard; the title gets what it got.
// - Escape leaves a text field or a key capture first, then closes the settings or the
//   achievements overlay whose window has the focus.
// - F11 and Alt+Enter toggle ui.fullscreen through the registry, and the window follows.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "texture_sink.h"
#include "tov/hid/keys.h"
#include "tov/ui/dialog.h"

namespace tov::test {
namespace {

using hid::InputEvent;
using hid::InputEventType;
using enum hid::VirtualKey;

// The host's ears on the UI: every key press its listener was shown.
class KeyListener final : public ui::IUIEventListener {
 public:
  void OnWindowEvent(const ui::WindowEvent&) override {}
  void OnInputEvent(InputEvent& event) override {
    if (event.type == InputEventType::KeyDown) presses.push_back(hid::MakeChord(event.key, event.modifiers));
  }
  bool Saw(std::uint32_t chord) const {
    for (std::uint32_t seen : presses) {
      if (seen == chord) return true;
    }
    return false;
  }
  std::vector<std::uint32_t> presses;
};

// The window each standard overlay draws.
const char* WindowOf(std::string_view overlay) {
  if (overlay == "settings") return "Settings##tov";
  if (overlay == "achievements") return "Achievements##overlay";
  if (overlay == "console") return "Console##tov";
  return "Debug##overlay";
}

class KeysTest : public WindowedModuleTest {
 protected:
  void TearDown() override {
    listening_.Reset();  // before the module goes
    WindowedModuleTest::TearDown();
  }
  // With the host's listener on the window.
  void StartWindowed() {
    ASSERT_NO_FATAL_FAILURE(WindowedModuleTest::StartWindowed());
    listening_ = ui_->AddEventListener(&listener_);
  }

  // --- input as the window system delivers it, with frames in between ---
  // A chord as fingers make it: the modifier goes down first and up last.
  void PressWith(std::uint16_t modifier_key, std::uint8_t modifier, std::uint16_t key) {
    DeliverKey(InputEventType::KeyDown, modifier_key, modifier);
    RunFrames(1);
    PressAndRunFrames(key, modifier);
    DeliverKey(InputEventType::KeyUp, modifier_key, 0);
    RunFrames(1);
  }

  // --- what ImGui shows ---
  // Whether the overlay's window was drawn in a new frame (none runs without a dialog).
  bool Shown(std::string_view overlay) {
    if (!ui_->HasOpenDialogs()) return false;
    RunFrames(1);
    return InContext([&](ImGuiContext&) {
      ImGuiWindow* window = ImGui::FindWindowByName(WindowOf(overlay));
      return window != nullptr && window->Active;
    });
  }
  ImGuiID SearchField() {
    return InContext([](ImGuiContext&) {
      ImGuiWindow* window = ImGui::FindWindowByName("Settings##tov");
      return window != nullptr ? ImHashStr("##search", 0, window->ID) : 0u;
    });
  }
  ImGuiID ActiveId() {
    return InContext([](ImGuiContext& g) { return g.ActiveId; });
  }
  // Gives a text field (or presses a button) as a click would.
  void Activate(ImGuiID id, bool text_field) {
    InContext([&](ImGuiContext& g) {
      ImGui::ActivateItemByID(id);
      if (text_field) g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    });
    RunFrames(3);
  }
  void FocusSearch() {
    const ImGuiID search = SearchField();
    ASSERT_NE(search, 0u);
    Activate(search, true);
    ASSERT_EQ(ActiveId(), search) << "the search field has the keyboard";
  }
  void FocusWindow(std::string_view overlay) {
    InContext([&](ImGuiContext&) { ImGui::SetWindowFocus(WindowOf(overlay)); });
    RunFrames(2);
  }
  std::vector<std::uint16_t> KeysTheTitleGot() const {
    std::vector<std::uint16_t> keys;
    for (const InputEvent& event : input_->Delivered()) {
      if (event.type == InputEventType::KeyDown) keys.push_back(event.key);
    }
    return keys;
  }
  std::string Text(std::string_view name) {
    Result<SettingBase*> setting = services_->Registry().FindSetting(name);
    EXPECT_TRUE(setting) << name;
    return setting ? (*setting)->GetText() : std::string();
  }

  KeyListener listener_;
  ScopeGuard listening_;
};

// ===================================================================================
// Keys the GUI has no use for, while a text field has the keyboard
// ===================================================================================

// Where the keyboard is while the keys are pressed.
enum class Holder { ConsoleLine, SettingsSearch, Prompt };

struct HolderCase {
  const char* label;
  Holder holder;
};

class KeysWithAFieldTest : public KeysTest, public ::testing::WithParamInterface<HolderCase> {
 protected:
  // Puts a text field in charge of the keyboard.
  void GiveTheKeyboardToTheField() {
    switch (GetParam().holder) {
      case Holder::ConsoleLine:
        PressAndRunFrames(kKeyGrave);
        ASSERT_TRUE(Shown("console"));
        RunFrames(2);
        ASSERT_EQ(ActiveId(), InContext([](ImGuiContext&) {
                    return ImGui::FindWindowByName("Console##tov")->GetID("##input");
                  })) << "the console's line has the keyboard";
        break;
      case Holder::SettingsSearch:
        PressAndRunFrames(kKeyF4);
        ASSERT_TRUE(Shown("settings"));
        ASSERT_NO_FATAL_FAILURE(FocusSearch());
        break;
      case Holder::Prompt: {
        ui::PromptRequest request;
        request.title = "Name";
        request.kind = ui::PromptKind::KeyboardInput;
        ui_->ShowPrompt(std::move(request), [this](ui::PromptResult result) { answered_ = !result.cancelled; });
        control_->PumpEvents(0);
        RunFrames(3);
        ASSERT_NE(ActiveId(), 0u) << "the prompt's field has the keyboard";
        break;
      }
    }
    ASSERT_TRUE(ui_->GetIO().WantCaptureKeyboard);
    ASSERT_TRUE(ui_->GetIO().WantTextInput);
  }
  bool answered_ = false;
};

void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.label; }

TEST_P(KeysWithAFieldTest, TheQuitChordAndTheOverlayKeysStillWorkAndTheTitleGetsNoneOfThem) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  ASSERT_NO_FATAL_FAILURE(GiveTheKeyboardToTheField());
  const ImGuiID field = ActiveId();
  input_->ClearDelivered();
  listener_.presses.clear();

  // What the field uses stays the field's: typing, and its Ctrl shortcuts.
  DeliverKey(InputEventType::KeyDown, 'Q');
  Deliver(Char('q'));
  RunFrames(1);
  DeliverKey(InputEventType::KeyUp, 'Q');
  PressWith(kKeyCtrl, hid::kModCtrl, 'A');
  EXPECT_FALSE(listener_.Saw('Q')) << "a typed letter reached the host's listener";
  EXPECT_FALSE(listener_.Saw(hid::MakeChord('A', hid::kModCtrl))) << "the field's select-all reached the listener";
  EXPECT_EQ(ActiveId(), field);

  // Ctrl+Q, which no text field uses, reaches the host (the demo quits on it).
  PressWith(kKeyCtrl, hid::kModCtrl, 'Q');
  EXPECT_TRUE(listener_.Saw(hid::MakeChord('Q', hid::kModCtrl))) << "the quit chord stopped at the field";

  // The debug overlay's F3 opens it and closes it again.
  PressAndRunFrames(kKeyF3);
  EXPECT_TRUE(Shown("debug")) << "F3 stopped at the field";
  PressAndRunFrames(kKeyF3);
  EXPECT_FALSE(Shown("debug"));

  EXPECT_TRUE(KeysTheTitleGot().empty()) << "the title got a key press while the GUI had the keyboard";
}

// The overlay whose search field has the keyboard closes with its own key.
TEST_F(KeysTest, F4ClosesTheSettingsOverlayFromItsSearchField) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PressAndRunFrames(kKeyF4);
  ASSERT_TRUE(Shown("settings"));
  ASSERT_NO_FATAL_FAILURE(FocusSearch());
  TypeThenRunFrames("ui");
  input_->ClearDelivered();
  PressAndRunFrames(kKeyF4);
  EXPECT_FALSE(Shown("settings"));
  EXPECT_FALSE(ui_->IsAnyOverlayOpen());
  EXPECT_TRUE(KeysTheTitleGot().empty());
  // Shown again, it opens as the user left it, and the next F4 closes it again.
  PressAndRunFrames(kKeyF4);
  EXPECT_TRUE(Shown("settings"));
  PressAndRunFrames(kKeyF4);
  EXPECT_FALSE(Shown("settings"));
}

INSTANTIATE_TEST_SUITE_P(Fields, KeysWithAFieldTest,
                         ::testing::Values(HolderCase{"ConsoleLine", Holder::ConsoleLine},
                                           HolderCase{"SettingsSearch", Holder::SettingsSearch},
                                           HolderCase{"Prompt", Holder::Prompt}),
                         [](const ::testing::TestParamInfo<HolderCase>& info) { return std::string(info.param.label); });

// ===================================================================================
// Escape
// ===================================================================================

TEST_F(KeysTest, EscapeLeavesTheSearchFieldFirstThenClosesTheSettingsOverlay) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PressAndRunFrames(kKeyF4);
  ASSERT_TRUE(Shown("settings"));
  ASSERT_NO_FATAL_FAILURE(FocusSearch());
  TypeThenRunFrames("ui");
  input_->ClearDelivered();

  PressAndRunFrames(kKeyEscape);
  EXPECT_EQ(ActiveId(), 0u) << "the search field let go of the keyboard";
  EXPECT_TRUE(Shown("settings")) << "the Escape that left the field also closed the overlay";
  PressAndRunFrames(kKeyEscape);
  EXPECT_FALSE(Shown("settings"));
  EXPECT_FALSE(ui_->IsAnyOverlayOpen());
  EXPECT_TRUE(KeysTheTitleGot().empty()) << "the Escape that closed the overlay reached the title";

  // With the overlay closed, Escape is the title's again.
  PressAndRunFrames(kKeyEscape);
  EXPECT_EQ(KeysTheTitleGot(), std::vector<std::uint16_t>{kKeyEscape});
}

TEST_F(KeysTest, EscapeCancelsAKeyCaptureFirstThenClosesTheSettingsOverlay) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PressAndRunFrames(kKeyF4);
  ASSERT_TRUE(Shown("settings"));
  // The row comes first once searched for; Enter leaves the search field with the text.
  ASSERT_NO_FATAL_FAILURE(FocusSearch());
  TypeThenRunFrames("ui.bind.debug");
  PressAndRunFrames(kKeyEnter);
  ASSERT_EQ(ActiveId(), 0u);
  const ImGuiID rebind = InContext([](ImGuiContext& g) -> ImGuiID {
    const std::string prefix = "Settings##tov/##cvars_";
    for (ImGuiWindow* window : g.Windows) {
      if (std::string_view(window->Name).starts_with(prefix)) {
        return ImHashStr("Rebind##v", 0, ImHashStr("ui.bind.debug", 0, window->ID));
      }
    }
    return 0u;
  });
  ASSERT_NE(rebind, 0u);
  Activate(rebind, false);
  ASSERT_TRUE(ui_->GetIO().WantCaptureKeyboard) << "the capture runs";

  PressAndRunFrames(kKeyEscape);
  EXPECT_TRUE(Shown("settings")) << "the Escape that cancelled the capture also closed the overlay";
  EXPECT_EQ(Text("ui.bind.debug"), "F3") << "Escape is no key to bind";
  EXPECT_FALSE(ui_->GetIO().WantCaptureKeyboard) << "the capture ended";
  PressAndRunFrames(kKeyEscape);
  EXPECT_FALSE(Shown("settings"));
}

TEST_F(KeysTest, EscapeClosesTheOverlayWithTheFocusOnly) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PressAndRunFrames(kKeyF4);
  PressAndRunFrames(kKeyF7);
  ASSERT_TRUE(Shown("settings"));
  ASSERT_TRUE(Shown("achievements"));

  // The achievements window came up last and has the focus: it goes, settings stays.
  PressAndRunFrames(kKeyEscape);
  EXPECT_FALSE(Shown("achievements"));
  EXPECT_TRUE(Shown("settings"));
  // The focus went back to settings, which the next Escape closes.
  PressAndRunFrames(kKeyEscape);
  EXPECT_FALSE(Shown("settings"));

  // Focused on another window, Escape leaves the settings overlay open: the debug
  // read-out does not close on Escape.
  PressAndRunFrames(kKeyF4);
  PressAndRunFrames(kKeyF3);
  ASSERT_TRUE(Shown("settings"));
  ASSERT_TRUE(Shown("debug"));
  input_->ClearDelivered();
  PressAndRunFrames(kKeyEscape);
  EXPECT_TRUE(Shown("settings"));
  EXPECT_TRUE(Shown("debug"));
  EXPECT_EQ(KeysTheTitleGot(), std::vector<std::uint16_t>{kKeyEscape}) << "an Escape that closed nothing is the title's";
  FocusWindow("settings");
  PressAndRunFrames(kKeyEscape);
  EXPECT_FALSE(Shown("settings"));
  EXPECT_TRUE(Shown("debug"));
}

// A host's own overlay decides for itself what Escape does.
TEST_F(KeysTest, EscapeLeavesAHostsOverlayOpen) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  struct HostOverlay final : ui::DialogBase {
    bool Draw(ImGuiIO&) override {
      ImGui::Begin("Host##overlay");
      ImGui::TextUnformatted("host");
      ImGui::End();
      return true;
    }
  };
  const ui::OverlayDesc desc[] = {{"host", 4, kKeyF8, 0, [](ui::IUISystem&) -> ui::IDialog* { return new HostOverlay(); }}};
  ASSERT_TRUE(ui_->AddOverlays(desc));
  PressAndRunFrames(kKeyF8);
  ASSERT_TRUE(ui_->IsAnyOverlayOpen());
  RunFrames(2);
  ASSERT_EQ(InContext([](ImGuiContext& g) { return g.NavWindow; }),
            InContext([](ImGuiContext&) { return ImGui::FindWindowByName("Host##overlay"); }));
  PressAndRunFrames(kKeyEscape);
  EXPECT_TRUE(ui_->IsAnyOverlayOpen());
}

// ===================================================================================
// The fullscreen keys
// ===================================================================================

TEST_F(KeysTest, F11AndAltEnterToggleFullscreenThroughTheSettingAndTheWindowFollows) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  EXPECT_EQ(Text("ui.bind.fullscreen"), "F11");
  EXPECT_EQ(Text("ui.bind.fullscreen_alt"), "Alt+Enter");
  ASSERT_EQ(Text("ui.fullscreen"), "true");
  input_->ClearDelivered();
  journal_->ClearCalls();

  PressAndRunFrames(kKeyF11);
  control_->PumpEvents(0);  // the setting's observer posts the window's change
  EXPECT_EQ(Text("ui.fullscreen"), "false");
  EXPECT_EQ(journal_->CallsNamed("SetFullscreen"), (std::vector<DriverCall>{{"SetFullscreen", "0,0,0,0,0"}}));

  PressWith(kKeyAlt, hid::kModAlt, kKeyEnter);
  control_->PumpEvents(0);
  EXPECT_EQ(Text("ui.fullscreen"), "true");
  EXPECT_EQ(journal_->CallsNamed("SetFullscreen"),
            (std::vector<DriverCall>{{"SetFullscreen", "0,0,0,0,0"}, {"SetFullscreen", "1,0,0,0,0"}}));
  EXPECT_EQ(KeysTheTitleGot(), (std::vector<std::uint16_t>{kKeyAlt})) << "a fullscreen key reached the title";

  // From the console's line too.
  PressAndRunFrames(kKeyGrave);
  RunFrames(2);
  ASSERT_TRUE(ui_->GetIO().WantTextInput);
  PressAndRunFrames(kKeyF11);
  control_->PumpEvents(0);
  EXPECT_EQ(Text("ui.fullscreen"), "false");
}

TEST_F(KeysTest, TheFullscreenKeysAreRebound) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  Set("ui.bind.fullscreen", "Ctrl+F");
  Set("ui.bind.fullscreen_alt", "none");
  input_->ClearDelivered();
  PressAndRunFrames(kKeyF11);
  PressWith(kKeyAlt, hid::kModAlt, kKeyEnter);
  EXPECT_EQ(Text("ui.fullscreen"), "true");
  EXPECT_EQ(KeysTheTitleGot(), (std::vector<std::uint16_t>{kKeyF11, kKeyAlt, kKeyEnter})) << "the old keys are the title's";
  PressWith(kKeyCtrl, hid::kModCtrl, 'F');
  EXPECT_EQ(Text("ui.fullscreen"), "false");

  // The keys and their settings go with the window.
  module_->Stop();
  EXPECT_FALSE(services_->Registry().FindSetting("ui.bind.fullscreen"));
  EXPECT_FALSE(services_->Registry().FindSetting("ui.bind.fullscreen_alt"));
}

// The keys arrive from the driver while a host thread rebinds them and flips the setting,
// a presenter renders, and the UI stops under all of them.
TEST_F(KeysTest, KeysAndRebindsFromOtherThreadsWhileAPresenterRendersAndTheUIStops) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // the presenter
    while (!stop.load()) ui_->RenderOverlays(sink_);
  });
  threads.emplace_back([&] {  // a host thread: rebinds the key and sets the value itself
    ISettingsRegistry& registry = services_->Registry();
    for (int i = 0; !stop.load(); ++i) {
      (void)registry.SetSettingText("ui.bind.fullscreen", i % 2 == 0 ? "F10" : "F11");
      (void)registry.SetSettingText("ui.fullscreen", i % 3 == 0 ? "true" : "false");
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  threads.emplace_back([&] {  // keys pressed in the window: both fullscreen keys, F4, Escape, text
    const InputEvent presses[] = {test::Key(InputEventType::KeyDown, kKeyF11),
                                  test::Key(InputEventType::KeyDown, kKeyEnter, hid::kModAlt),
                                  test::Key(InputEventType::KeyDown, kKeyF4), Char('u'),
                                  test::Key(InputEventType::KeyDown, kKeyEscape),
                                  test::Key(InputEventType::KeyDown, kKeyF10)};
    for (int i = 0; !stop.load(); ++i) {
      InputEvent down = presses[i % 6];
      journal_->PushInputEvent(down);
      if (down.type == InputEventType::KeyDown) {
        down.type = InputEventType::KeyUp;
        journal_->PushInputEvent(down);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < until) control_->PumpEvents(1);
  const std::size_t switches = journal_->CallsNamed("SetFullscreen").size();
  module_->Stop();  // the others keep going while it stops
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  for (std::thread& thread : threads) thread.join();

  EXPECT_GT(switches, 0u);
  EXPECT_FALSE(ui_->IsWindowOpen());
  EXPECT_FALSE(services_->Registry().FindSetting("ui.bind.fullscreen"));
}

}  // namespace
}  // namespace tov::test
