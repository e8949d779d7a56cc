// Game controllers through the module: pad events as a driver reports them (the fake
// driver, in the order given), routed between the pad menu, Dear ImGui's gamepad
// navigation and the title's input system; read back from ImGui's state, the overlay
// registry and what the title's input system got.
#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "texture_sink.h"
#include "tov/hid/keys.h"

namespace tov::test {
namespace {

using hid::InputEvent;
using hid::InputEventType;
using enum hid::VirtualKey;

class GamepadTest : public WindowedModuleTest {
 protected:

  void StartWindowed() {
    HostSetup setup;
    setup.script.width = 1280;
    setup.script.height = 900;
    setup.overrides.push_back("ui.gui.scale=1");
    ASSERT_NO_FATAL_FAILURE(Boot(setup));
    ASSERT_TRUE(Start());
    journal_ = FakeUIDriver::Last();
    // What the title sees: also the releases its input system makes up when the GUI
    // takes input, which are no deliveries.
    title_guard_ = input_->SubscribeEvents([this](const InputEvent& e) {
      if (e.type >= InputEventType::PadButtonDown && e.type <= InputEventType::PadRemoved) {
        title_got_.push_back({e.type, e.pad, e.button});
      }
    });
  }
  void TearDown() override {
    title_guard_.Reset();
    ModuleTest::TearDown();
  }
  static InputEvent Pad(InputEventType type, std::uint32_t pad, std::uint8_t button = 0, float value = 0.0f) {
    InputEvent event{};
    event.type = type;
    event.pad = pad;
    event.button = button;
    event.x = value;
    return event;
  }
  void Connect(std::uint32_t pad) { Deliver(Pad(InputEventType::PadAdded, pad)); }
  // A press as a hand makes it, with frames between down and up.
  void Press(std::uint8_t button, std::uint32_t pad = 1) {
    Deliver(Pad(InputEventType::PadButtonDown, pad, button));
    RunFrames(1);
    Deliver(Pad(InputEventType::PadButtonUp, pad, button));
    RunFrames(2);
  }
  bool WindowActive(const char* name) {
    RunFrames(1);
    if (!ui_->HasOpenDialogs()) return false;
    return InContext([&](ImGuiContext&) {
      ImGuiWindow* window = ImGui::FindWindowByName(name);
      return window != nullptr && window->Active;
    });
  }
  bool MenuShown() { return WindowActive("Menu##pad"); }
  ImGuiID NavId() {
    return InContext([](ImGuiContext& g) { return g.NavId; });
  }
  // The pad events the title got, as {type, pad, button}.
  struct Got {
    InputEventType type;
    std::uint32_t pad;
    std::uint8_t button;
    bool operator==(const Got&) const = default;
  };
  std::vector<Got> PadInputTheTitleGot() const { return title_got_; }

  std::vector<Got> title_got_;
  ScopeGuard title_guard_;
};

TEST_F(GamepadTest, WithNoOverlayOpenEveryPadEventReachesTheTitle) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  Connect(1);
  Press(hid::kPadSouth);
  Deliver(Pad(InputEventType::PadAxis, 1, hid::kPadLeftX, -1.0f));
  EXPECT_EQ(PadInputTheTitleGot(), (std::vector<Got>{{InputEventType::PadAdded, 1, 0},
                                                     {InputEventType::PadButtonDown, 1, hid::kPadSouth},
                                                     {InputEventType::PadButtonUp, 1, hid::kPadSouth},
                                                     {InputEventType::PadAxis, 1, hid::kPadLeftX}}));
  EXPECT_FALSE(ui_->HasOpenDialogs()) << "nothing opened on the way";
}

// Back+Start opens the pad menu; the pad moves through it and opens the settings
// overlay, moves its focus and closes it with East. Meanwhile the title gets no pad
// input; afterwards it gets the pad again.
TEST_F(GamepadTest, BackAndStartOpenTheMenuFromWhichThePadOpensMovesAndClosesAnOverlay) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  Connect(1);
  title_got_.clear();
  Deliver(Pad(InputEventType::PadButtonDown, 1, hid::kPadBack));
  Deliver(Pad(InputEventType::PadButtonDown, 1, hid::kPadStart));
  RunFrames(2);
  EXPECT_TRUE(MenuShown()) << "Back+Start opened the pad menu";
  EXPECT_TRUE(input_->IsSuspended()) << "the menu takes the title's input";
  Deliver(Pad(InputEventType::PadButtonUp, 1, hid::kPadStart));
  Deliver(Pad(InputEventType::PadButtonUp, 1, hid::kPadBack));
  RunFrames(2);

  // The rows follow the registry: debug, console, settings, ...
  const ImGuiID first = NavId();
  EXPECT_NE(first, 0u) << "the first row has the focus at once";
  Press(hid::kPadDpadDown);
  Press(hid::kPadDpadDown);
  EXPECT_NE(NavId(), first);
  Press(hid::kPadSouth);
  RunFrames(2);
  EXPECT_FALSE(MenuShown()) << "choosing closes the menu";
  ASSERT_TRUE(WindowActive("Settings##tov")) << "the third row opened the settings overlay";

  const ImGuiID before = NavId();
  Press(hid::kPadDpadDown);
  Press(hid::kPadDpadDown);
  EXPECT_NE(NavId(), before) << "the pad moves the overlay's focus";
  InContext([](ImGuiContext& g) { EXPECT_EQ(g.NavInputSource, ImGuiInputSource_Gamepad); });

  Press(hid::kPadEast);
  RunFrames(2);
  EXPECT_FALSE(ui_->IsAnyOverlayOpen()) << "East closed the overlay";
  // Only the releases of Back (held when the menu opened, it was the title's) reached it.
  EXPECT_EQ(PadInputTheTitleGot(), (std::vector<Got>{{InputEventType::PadButtonDown, 1, hid::kPadBack},
                                                     {InputEventType::PadButtonUp, 1, hid::kPadBack}}));
  title_got_.clear();
  Press(hid::kPadSouth);
  EXPECT_EQ(PadInputTheTitleGot(), (std::vector<Got>{{InputEventType::PadButtonDown, 1, hid::kPadSouth},
                                                     {InputEventType::PadButtonUp, 1, hid::kPadSouth}}))
      << "the title has the pad back";
}

// A button the title holds when the GUI takes the pad is released to it then, not
// when the hand lets go; the Guide button alone opens and closes the menu.
TEST_F(GamepadTest, TheGuideButtonTogglesTheMenuAndHeldButtonsAreReleasedToTheTitle) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  Connect(1);
  title_got_.clear();
  Deliver(Pad(InputEventType::PadButtonDown, 1, hid::kPadWest));
  Deliver(Pad(InputEventType::PadButtonDown, 1, hid::kPadGuide));
  RunFrames(2);
  EXPECT_TRUE(MenuShown());
  EXPECT_EQ(PadInputTheTitleGot(), (std::vector<Got>{{InputEventType::PadButtonDown, 1, hid::kPadWest},
                                                     {InputEventType::PadButtonUp, 1, hid::kPadWest}}));
  Deliver(Pad(InputEventType::PadButtonUp, 1, hid::kPadWest));
  Deliver(Pad(InputEventType::PadButtonUp, 1, hid::kPadGuide));
  EXPECT_EQ(PadInputTheTitleGot().size(), 2u) << "no second release, no Guide";
  Press(hid::kPadGuide);
  EXPECT_FALSE(MenuShown());
  EXPECT_FALSE(input_->IsSuspended());
}

// Two pads: the first pressed while the GUI has the pad drives it; the other reaches
// neither the GUI nor the title until the GUI lets go.
TEST_F(GamepadTest, TheFirstPadUsedDrivesTheGuiAndTheOtherReachesNobodyMeanwhile) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  Connect(1);
  Connect(2);
  Press(hid::kPadGuide, 2);
  ASSERT_TRUE(MenuShown());
  title_got_.clear();
  const ImGuiID first = NavId();
  Press(hid::kPadDpadDown, 1);
  EXPECT_EQ(NavId(), first) << "pad 1 does not drive the menu pad 2 opened";
  Press(hid::kPadDpadDown, 2);
  EXPECT_NE(NavId(), first) << "pad 2 does";
  EXPECT_TRUE(PadInputTheTitleGot().empty());
  // Pad 2 goes: pad 1 may take over.
  Deliver(Pad(InputEventType::PadRemoved, 2));
  const ImGuiID at = NavId();
  Press(hid::kPadDpadDown, 1);
  EXPECT_NE(NavId(), at) << "the first pad pressed after the driving one went drives now";
}

// A prompt's text with the pad alone: the first press brings the on-screen keyboard up,
// the D-pad walks its keys, South types, Start enters. East on the keyboard cancels.
TEST_F(GamepadTest, APromptIsAnsweredWithTheOnScreenKeyboard) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  Connect(1);
  struct Answer {
    int calls = 0;
    ui::PromptResult result;
  } answer;
  const auto ask = [&] {
    ui::PromptRequest request;
    request.title = "Name";
    request.kind = ui::PromptKind::KeyboardInput;
    ui_->ShowPrompt(std::move(request), [&](ui::PromptResult result) {
      ++answer.calls;
      answer.result = std::move(result);
    });
    control_->PumpEvents(0);
    RunFrames(3);
  };
  ask();
  title_got_.clear();
  EXPECT_FALSE(WindowActive("##onscreen_keyboard")) << "no keyboard before the pad is used";
  Press(hid::kPadSouth);
  ASSERT_TRUE(WindowActive("##onscreen_keyboard")) << "the pad's first press brought it up";
  EXPECT_EQ(answer.calls, 0) << "that press only brought the keyboard";

  // From "q": down to "a", right to "h"; up to "y", right to "i".
  Press(hid::kPadDpadDown);
  for (int i = 0; i < 5; ++i) Press(hid::kPadDpadRight);
  Press(hid::kPadSouth);
  Press(hid::kPadDpadUp);
  for (int i = 0; i < 2; ++i) Press(hid::kPadDpadRight);
  Press(hid::kPadSouth);
  Press(hid::kPadLeftShoulder);  // capitals
  Press(hid::kPadSouth);         // "I"
  Press(hid::kPadWest);          // deletes it again
  Press(hid::kPadNorth);         // a space
  Press(hid::kPadStart);
  RunFrames(2);
  ASSERT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.result.cancelled);
  EXPECT_EQ(answer.result.text, "hi ");
  EXPECT_FALSE(WindowActive("##onscreen_keyboard"));
  EXPECT_TRUE(title_got_.empty()) << "the title got none of the typing";

  ask();
  Press(hid::kPadSouth);
  ASSERT_TRUE(WindowActive("##onscreen_keyboard"));
  Press(hid::kPadSouth);  // "q"
  Press(hid::kPadEast);
  RunFrames(2);
  ASSERT_EQ(answer.calls, 2);
  EXPECT_TRUE(answer.result.cancelled) << "East on the keyboard cancels";
}

// The overlay keys' bind settings take pad chords, and Rebind takes a pad button.
TEST_F(GamepadTest, AnOverlayBoundToAPadChordTogglesAndRebindCapturesAPadButton) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  Connect(1);
  Set("ui.bind.settings", "Pad:LB+RB");
  title_got_.clear();
  Deliver(Pad(InputEventType::PadButtonDown, 1, hid::kPadLeftShoulder));
  Press(hid::kPadRightShoulder);
  ASSERT_TRUE(WindowActive("Settings##tov")) << "LB held, RB pressed: the settings overlay";
  EXPECT_EQ(title_got_, (std::vector<Got>{{InputEventType::PadButtonDown, 1, hid::kPadLeftShoulder},
                                          {InputEventType::PadButtonUp, 1, hid::kPadLeftShoulder}}))
      << "RB was the binding's; the title's LB was released when the GUI took the pad";

  // Rebind on the debug overlay's row (in view in a tall window), pressed as South would,
  // then Start on the pad.
  InContext([](ImGuiContext&) { ImGui::SetWindowSize("Settings##tov", ImVec2(620.0f, 880.0f)); });
  RunFrames(2);
  const ImGuiID rebind = InContext([](ImGuiContext& g) -> ImGuiID {
    for (ImGuiWindow* window : g.Windows) {
      if (std::string_view(window->Name).starts_with("Settings##tov/##cvars_")) {
        const std::string_view row = "ui.bind.debug", item = "Rebind##v";
        return ImHashStr(item.data(), item.size(), ImHashStr(row.data(), row.size(), window->ID));
      }
    }
    return 0;
  });
  ASSERT_NE(rebind, 0u);
  InContext([&](ImGuiContext&) { ImGui::ActivateItemByID(rebind); });
  RunFrames(3);
  Press(hid::kPadStart);
  RunFrames(2);
  Result<SettingBase*> debug = services_->Registry().FindSetting("ui.bind.debug");
  ASSERT_TRUE(debug);
  EXPECT_EQ((*debug)->GetText(), "Pad:Start");

  // LB+RB again closes the overlay from inside; then Start, the title's pad, shows the read-out.
  Deliver(Pad(InputEventType::PadButtonUp, 1, hid::kPadLeftShoulder));
  Deliver(Pad(InputEventType::PadButtonDown, 1, hid::kPadLeftShoulder));
  Press(hid::kPadRightShoulder);
  Deliver(Pad(InputEventType::PadButtonUp, 1, hid::kPadLeftShoulder));
  RunFrames(2);
  EXPECT_FALSE(WindowActive("Settings##tov"));
  Press(hid::kPadStart);
  EXPECT_TRUE(WindowActive("Debug##overlay")) << "Start, bound by the capture, shows the debug overlay";
}

}  // namespace
}  // namespace tov::test
