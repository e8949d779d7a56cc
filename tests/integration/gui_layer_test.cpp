// The GUI layer through the module's interfaces: real GUI frames with the fake driver
// and the real host services, read back from Dear ImGui's state and the draw data.
//
// The test links the base library, which holds Dear ImGui, so after GetIO it can make
// the module's context current and look at windows, items and popups directly.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error_matchers.h"
#include "harness.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "texture_sink.h"
#include "tov/base/build_stamp.h"
#include "tov/base/clock.h"
#include "tov/base/memory.h"
#include "tov/base/memory_testing.h"
#include "tov/base/utf8.h"
#include "tov/hid/keys.h"
#include "tov/ui/dialog.h"
// The theme a host edits through GetTheme, from the public headers alone.
#include "tov/ui/style.h"

namespace tov::test {
namespace {

using hid::InputEvent;
using hid::InputEventType;
using log::Level;
using enum hid::VirtualKey;


// A dialog of the test: counts its calls, closes itself after `lifetime` frames
// (0: never), reports its destruction.
struct CountingDialog final : ui::DialogBase {
  explicit CountingDialog(int frames_to_live, std::shared_ptr<std::atomic<int>> destroyed_flag = nullptr)
      : lifetime(frames_to_live), probe(std::move(destroyed_flag)) {}
  bool Draw(ImGuiIO&) override {
    ++draws;
    return lifetime == 0 || draws < lifetime;
  }
  void OnClose() override { ++closes; }
  int lifetime;
  int draws = 0;
  int closes = 0;
  DestructionProbe probe;
};

struct PromptAnswer {
  int calls = 0;
  ui::PromptResult result;
  ui::PromptCallback Callback() {
    return [this](ui::PromptResult answer) {
      ++calls;
      result = std::move(answer);
    };
  }
};

ui::PromptRequest TextRequest() {
  ui::PromptRequest request;
  request.title = "Name";
  request.kind = ui::PromptKind::KeyboardInput;
  return request;
}

class GuiTest : public WindowedModuleTest {
 protected:
  // Enter as a person presses it, with frames in between, so the GUI sees the press.
  void PressEnterInFrames() {
    PressAndRunFrames(kKeyEnter);
    RunFrames(1);
  }

  // A "Quit?" message box with the buttons "Yes" and "No", on screen.
  void ShowYesNo(PromptAnswer& answer) {
    ui::PromptRequest request;
    request.title = "Quit?";
    request.buttons = {"Yes", "No"};
    ui_->ShowPrompt(std::move(request), answer.Callback());
    control_->PumpEvents(0);
    RunFrames(3);
  }
  // The centre of the "No" button of ShowYesNo's box and its id. The buttons sit side
  // by side from the popup's first content position: "Yes", then "No" one item
  // spacing further.
  void FindNoButton(ImVec2& centre, ImGuiID& id) {
    InContext([&](ImGuiContext& g) {
      ASSERT_FALSE(g.OpenPopupStack.empty());
      ImGuiWindow* popup = g.OpenPopupStack.back().Window;
      ASSERT_NE(popup, nullptr);
      EXPECT_EQ(std::string(popup->Name).rfind("Quit?###prompt", 0), 0u);
      const ImGuiStyle& style = g.Style;
      const float yes = ImGui::CalcTextSize("Yes").x + 2.0f * style.FramePadding.x;
      const float no = ImGui::CalcTextSize("No").x + 2.0f * style.FramePadding.x;
      const float height = ImGui::GetFontSize() + 2.0f * style.FramePadding.y;
      centre = ImVec2(popup->DC.CursorStartPos.x + yes + style.ItemSpacing.x + no * 0.5f,
                      popup->DC.CursorStartPos.y + height * 0.5f);
      id = popup->GetID("No##1");
    });
  }

  std::vector<InputEventType> DeliveredTypes() const {
    std::vector<InputEventType> types;
    for (const InputEvent& event : input_->Delivered()) types.push_back(event.type);
    return types;
  }

};

// ===================================================================================
// Standard overlays and their keys
// ===================================================================================

TEST_F(GuiTest, StartAddsTheStandardOverlaysHiddenWithTheirKeys) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  for (const std::string& warning : UiMessages(Level::Warn)) {
    EXPECT_EQ(warning.find("overlay '"), std::string::npos) << "every standard overlay is added: " << warning;
  }
  // Each comes with its toggle setting, which shows the title input system's text of
  // the default key.
  struct Standard {
    const char* name;
    const char* key_text;
  };
  const Standard standards[] = {{"debug", "F3"}, {"console", "`"}, {"settings", "F4"}, {"achievements", "F7"},
                               {"frametime", "Shift+F3"}};
  for (const Standard& standard : standards) {
    EXPECT_TRUE(ui_->FindOverlay(standard.name)) << standard.name;
    Result<SettingBase*> bind = services_->Registry().FindSetting(std::string("ui.bind.") + standard.name);
    ASSERT_THAT(bind, test::Succeeds()) << standard.name;
    EXPECT_EQ((*bind)->GetDefaultText(), standard.key_text) << standard.name;
  }
  Result<ui::IDialog*> found = ui_->FindOverlay("Settings");
  EXPECT_THAT(found, FailsWith(ErrorCode::NotFound, "no overlay Settings")) << "names are compared case-sensitively";
  // The toggle key is a setting of the registry, with the title input system's text.
  Result<SettingBase*> bind = services_->Registry().FindSetting("ui.bind.debug");
  ASSERT_THAT(bind, test::Succeeds());
  EXPECT_EQ((*bind)->GetDefaultText(), "F3");
  EXPECT_FALSE(ui_->HasOpenDialogs()) << "overlays are created hidden";

  // Adding the same name again fails and leaves the first overlay.
  const ui::OverlayDesc again[] = {{"debug", 5, 0, 0, nullptr}};
  Result<void> added = ui_->AddOverlays(again);
  EXPECT_THAT(added, FailsWith(ErrorCode::Unavailable, "overlay 'debug' exists"));

  module_->Stop();
  EXPECT_FALSE(services_->Registry().FindSetting("ui.bind.debug")) << "the binding leaves with the overlay";
}

TEST_F(GuiTest, F3ShowsTheDebugOverlayAndTheWatermarkAndF3HidesThem) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  input_->ClearDelivered();

  // Shift+F3 is the frame-time graph's chord, not the debug overlay's.
  DeliverKey(InputEventType::KeyDown, kKeyF3, hid::kModShift);
  EXPECT_TRUE(ui_->HasOpenDialogs());
  DeliverKey(InputEventType::KeyUp, kKeyF3, hid::kModShift);
  DeliverKey(InputEventType::KeyDown, kKeyF3, hid::kModShift);
  DeliverKey(InputEventType::KeyUp, kKeyF3, hid::kModShift);
  EXPECT_FALSE(ui_->HasOpenDialogs());
  input_->ClearDelivered();

  QueuePress(kKeyF3);
  EXPECT_TRUE(ui_->HasOpenDialogs());
  EXPECT_TRUE(ui_->IsAnyOverlayOpen());
  EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::KeyUp}))
      << "the binding took the press; the release reaches the title";
  EXPECT_FALSE(input_->IsSuspended()) << "the debug overlay takes no input";

  RunFrames(3);
  EXPECT_EQ(sink_.submitted.load(), 3);
  EXPECT_GE(sink_.created, 1) << "the font atlas arrived as a texture request";
  EXPECT_GE(sink_.lists, 1);
  EXPECT_GT(sink_.vertices, 0);

  InContext([](ImGuiContext& g) {
    ImGuiWindow* debug = ImGui::FindWindowByName("Debug##overlay");
    ASSERT_NE(debug, nullptr);
    EXPECT_TRUE(debug->Active);
    EXPECT_EQ(debug->Pos.x, 10.0f);
    EXPECT_EQ(debug->Pos.y, 10.0f);
    EXPECT_EQ(debug->Size.x, 220.0f);
    EXPECT_EQ(debug->Size.y, 60.0f);

    ImGuiWindow* mark = ImGui::FindWindowByName("##watermark");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->Active);
    EXPECT_EQ(static_cast<int>(mark->Flags & 0x303EB), 0x303EB);
    const ImVec2 display = g.IO.DisplaySize;
    EXPECT_EQ(display.x, 1280.0f);
    EXPECT_EQ(display.y, 720.0f);
    // Centred horizontally, its text 3% of the display above the bottom edge.
    EXPECT_NEAR(mark->Pos.x + mark->Size.x * 0.5f, display.x * 0.5f, 1.0f);
    const ImVec2 text = ImGui::CalcTextSize(GetBuildStamp());
    EXPECT_NEAR(mark->Pos.y, display.y - text.y - 0.03f * display.y, 0.5f);
    EXPECT_GT(text.x, 0.0f);
  });

  // With an overlay open that takes no keys, typing reaches the title: the key press,
  // its character and the release.
  input_->ClearDelivered();
  DeliverKey(InputEventType::KeyDown, 'A');
  InputEvent character = MakeInput(InputEventType::Char);
  character.character = 'a';
  Deliver(character);
  DeliverKey(InputEventType::KeyUp, 'A');
  EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::KeyDown, InputEventType::Char,
                                                           InputEventType::KeyUp}));
  if (input_->Delivered().size() == 3) EXPECT_EQ(input_->Delivered()[1].character, 'a');

  // The display follows the window.
  journal_->SetWindowSize(800, 600);
  journal_->PushWindowEvent(MakeWindowEvent(ui::WindowEventKind::Resized));
  control_->PumpEvents(0);
  RunFrames(2);
  InContext([](ImGuiContext& g) {
    ImGuiWindow* mark = ImGui::FindWindowByName("##watermark");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(g.IO.DisplaySize.x, 800.0f);
    EXPECT_NEAR(mark->Pos.x + mark->Size.x * 0.5f, 400.0f, 1.0f);
  });

  QueuePress(kKeyF3);
  EXPECT_FALSE(ui_->HasOpenDialogs());
  EXPECT_FALSE(ui_->IsAnyOverlayOpen());
  const int before = sink_.submitted.load();
  RunFrames(1);
  EXPECT_EQ(sink_.submitted.load(), before) << "nothing on screen, no frame";
}

TEST_F(GuiTest, ReboundChordTogglesInsteadOfTheDefault) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  Set("ui.bind.debug", "F5");
  input_->ClearDelivered();
  QueuePress(kKeyF3);
  EXPECT_FALSE(ui_->HasOpenDialogs());
  EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::KeyDown, InputEventType::KeyUp}))
      << "F3 is an ordinary key now and reaches the title";
  QueuePress(kKeyF5);
  EXPECT_TRUE(ui_->IsAnyOverlayOpen());
  QueuePress(kKeyF5);
  EXPECT_FALSE(ui_->IsAnyOverlayOpen());

  // A text the input system cannot read keeps the chord.
  Set("ui.bind.debug", "Ctrl+");
  EXPECT_EQ(UiMessages(Level::Warn).back().rfind("bind debug keeps its chord, ", 0), 0u);
  QueuePress(kKeyF5);
  EXPECT_TRUE(ui_->IsAnyOverlayOpen());
}

// Overlays of the host, built by its create functions (plain function pointers, so the
// dialogs they make report through one record of the test).
struct HostOverlayLog {
  int shows = 0;
  int toggles = 0;
  bool handle_toggle = false;  // OnToggleOpen's answer
  bool wants_input = false;
};
HostOverlayLog g_host_overlay;

struct HostOverlay final : ui::DialogBase {
  bool Draw(ImGuiIO&) override { return true; }
  bool WantsInput() override { return g_host_overlay.wants_input; }
  void OnShow() override { ++g_host_overlay.shows; }
  bool OnToggleOpen() override {
    ++g_host_overlay.toggles;
    return g_host_overlay.handle_toggle;
  }
};

ui::IDialog* MakeHostOverlay(ui::IUISystem&) { return new HostOverlay(); }
ui::IDialog* MakeNothing(ui::IUISystem&) { return nullptr; }

TEST_F(GuiTest, HostOverlaysShowHideAndToggleAsAsked) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  g_host_overlay = {};
  const ui::OverlayDesc overlays[] = {
      {"keyless", 7, 0, 0, &MakeHostOverlay},
      {"keyed", 5, hid::MakeChord(kKeyF5, hid::kModCtrl), 0, &MakeHostOverlay},
      {"Debug", 5, 0, 0, nullptr},  // names are case-sensitive: no standard overlay
      {"after", 5, 0, 0, &MakeHostOverlay},
  };
  Result<void> added = ui_->AddOverlays(overlays);
  EXPECT_THAT(
      added, FailsWith(ErrorCode::Unavailable, "overlay 'Debug' has no create function and is not a standard overlay"));
  EXPECT_TRUE(ui_->FindOverlay("keyless"));
  EXPECT_TRUE(ui_->FindOverlay("keyed"));
  EXPECT_FALSE(ui_->FindOverlay("after")) << "the rest of the list is skipped";
  EXPECT_FALSE(services_->Registry().FindSetting("ui.bind.keyless")) << "chord 0: no binding";
  Result<SettingBase*> keyed = services_->Registry().FindSetting("ui.bind.keyed");
  ASSERT_TRUE(keyed);
  EXPECT_EQ((*keyed)->GetDefaultText(), "Ctrl+F5");
  EXPECT_EQ((*keyed)->GetHelp(), "Toggle the keyed overlay");

  const ui::OverlayDesc null_dialog[] = {{"null", 4, 0, 0, &MakeNothing}};
  added = ui_->AddOverlays(null_dialog);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, "overlay 'null' has no create function and is not a standard overlay");

  // Showing twice shows once; a key-less overlay is still reachable by name.
  ui_->SetOverlayVisible("keyless", true);
  ui_->SetOverlayVisible("keyless", true);
  EXPECT_EQ(g_host_overlay.shows, 1);
  EXPECT_TRUE(ui_->IsAnyOverlayOpen());
  EXPECT_FALSE(input_->IsSuspended());
  ui_->ToggleOverlay("keyless");
  EXPECT_FALSE(ui_->IsAnyOverlayOpen());
  EXPECT_EQ(g_host_overlay.toggles, 0) << "hiding does not ask OnToggleOpen";

  // An overlay that handles the toggle itself stays hidden.
  g_host_overlay.handle_toggle = true;
  QueuePress(kKeyF5, hid::kModCtrl);
  EXPECT_EQ(g_host_overlay.toggles, 1);
  EXPECT_FALSE(ui_->IsAnyOverlayOpen());

  // One that wants input takes it from the title while it is open.
  g_host_overlay.handle_toggle = false;
  g_host_overlay.wants_input = true;
  QueuePress(kKeyF5, hid::kModCtrl);
  EXPECT_TRUE(ui_->IsAnyOverlayOpen());
  EXPECT_TRUE(input_->IsSuspended());
  ui_->SetOverlayVisible("keyed", false);
  EXPECT_FALSE(input_->IsSuspended());
  ui_->SetOverlayVisible("nothing", true);
  EXPECT_FALSE(ui_->HasOpenDialogs());
}

// An overlay of the host that takes input and closes itself (its Draw returns false)
// when told to, as a console closes on Escape.
bool g_close_yourself = false;
struct SelfClosingOverlay final : ui::DialogBase {
  bool Draw(ImGuiIO&) override { return !g_close_yourself; }
  bool WantsInput() override { return true; }
};
ui::IDialog* MakeSelfClosingOverlay(ui::IUISystem&) { return new SelfClosingOverlay(); }

TEST_F(GuiTest, AnOverlayClosingItselfGivesTheTitleItsInputBack) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  g_close_yourself = false;
  const ui::OverlayDesc overlays[] = {{"closer", 6, kKeyF5, 0, &MakeSelfClosingOverlay}};
  ASSERT_TRUE(ui_->AddOverlays(overlays));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    g_close_yourself = false;
    QueuePress(kKeyF5);
    EXPECT_TRUE(ui_->IsAnyOverlayOpen());
    EXPECT_TRUE(input_->IsSuspended());
    RunFrames(2);
    EXPECT_TRUE(input_->IsSuspended());

    g_close_yourself = true;
    RunFrames(1);
    EXPECT_FALSE(ui_->HasOpenDialogs());
    EXPECT_FALSE(ui_->IsAnyOverlayOpen()) << "other threads ask this";
    EXPECT_FALSE(input_->IsSuspended()) << "the overlay went, so did its hold on the title's input";
    EXPECT_TRUE(input_->PointerOwnedHistory().back()) << "and the pointer is the title's again";

    // The title hears keys again.
    input_->ClearDelivered();
    QueuePress('A');
    EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::KeyDown, InputEventType::KeyUp}));
  }
}

// The key press that closes the last overlay reaches ImGui, its release does not (nothing
// is open any more). Whatever ImGui still had queued must not come back the next time
// the GUI opens.
TEST_F(GuiTest, KeysThatClosedTheLastOverlayAreNotReplayedWhenTheGuiOpensAgain) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  auto key_down = [this](ImGuiKey key) {
    bool down = false;
    InContext([&](ImGuiContext&) { down = ImGui::IsKeyDown(key); });
    return down;
  };

  QueuePress(kKeyF3);
  RunFrames(2);
  QueuePress(kKeyF3);
  ASSERT_FALSE(ui_->HasOpenDialogs());
  QueuePress(kKeyF3);
  RunFrames(1);
  EXPECT_FALSE(key_down(ImGuiKey_F3)) << "F3 is up";
  RunFrames(2);
  EXPECT_FALSE(key_down(ImGuiKey_F3));
  QueuePress(kKeyF3);
  ASSERT_FALSE(ui_->HasOpenDialogs());

  // A chord with Ctrl: Ctrl must not stay held, or typed text goes nowhere.
  g_host_overlay = {};
  const ui::OverlayDesc overlays[] = {{"keyed", 5, kKeyF5 | (hid::kModCtrl << 16), 0, &MakeHostOverlay}};
  ASSERT_TRUE(ui_->AddOverlays(overlays));
  auto ctrl_f5 = [this] {
    DeliverKey(InputEventType::KeyDown, kKeyCtrl, hid::kModCtrl);
    DeliverKey(InputEventType::KeyDown, kKeyF5, hid::kModCtrl);
    DeliverKey(InputEventType::KeyUp, kKeyF5, hid::kModCtrl);
    DeliverKey(InputEventType::KeyUp, kKeyCtrl);
  };
  ctrl_f5();
  ASSERT_TRUE(ui_->IsAnyOverlayOpen());
  RunFrames(2);
  ctrl_f5();
  ASSERT_FALSE(ui_->HasOpenDialogs());

  PromptAnswer answer;
  ui_->ShowPrompt(TextRequest(), answer.Callback());
  control_->PumpEvents(0);
  RunFrames(3);
  EXPECT_FALSE(key_down(ImGuiKey_LeftCtrl));
  EXPECT_FALSE(key_down(ImGuiMod_Ctrl));
  QueueType("abc");
  RunFrames(1);
  PressEnterInFrames();
  ASSERT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.result.cancelled);
  EXPECT_EQ(answer.result.text, "abc");
}

// ===================================================================================
// Dialogs
// ===================================================================================

TEST_F(GuiTest, DialogsClosingThemselvesDuringAFrameDoNotSkipTheNextOne) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  auto destroyed = std::make_shared<std::atomic<int>>(0);
  auto first = std::make_unique<CountingDialog>(1, destroyed);  // closes in its first frame
  CountingDialog shown(2);                                       // closes in its second frame
  auto last = std::make_unique<CountingDialog>(0);
  CountingDialog* last_raw = last.get();

  ui_->AdoptDialog(std::move(first));
  ScopeGuard showing = ui_->ShowDialog(&shown);
  ASSERT_TRUE(showing);
  ui_->AdoptDialog(std::move(last));
  EXPECT_TRUE(ui_->HasOpenDialogs());

  RunFrames(1);
  EXPECT_EQ(destroyed->load(), 1) << "retired during the frame, destroyed after it";
  EXPECT_EQ(shown.draws, 1);
  EXPECT_EQ(last_raw->draws, 1) << "the dialog after the closed one kept its turn";

  RunFrames(1);
  EXPECT_EQ(shown.draws, 2);
  EXPECT_EQ(shown.closes, 1);
  EXPECT_EQ(last_raw->draws, 2) << "and again after the second closed itself";

  // The old guard belongs to a showing that ended: it leaves a new showing alone.
  ScopeGuard again = ui_->ShowDialog(&shown);
  showing.Reset();
  RunFrames(1);
  EXPECT_EQ(shown.draws, 3);
  again.Reset();
  RunFrames(1);
  EXPECT_EQ(shown.draws, 3);
  EXPECT_EQ(last_raw->draws, 4);
}

// Showing ids count per GUI host, and the next run's host counts from 1 again: a guard
// kept from the run before must not take the new showing off the screen.
TEST_F(GuiTest, ShowDialogGuardFromAnEarlierRunLeavesTheNextRunsShowingAlone) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  CountingDialog shown(0);
  ScopeGuard earlier_run = ui_->ShowDialog(&shown);
  ASSERT_TRUE(earlier_run);
  RunFrames(1);
  EXPECT_EQ(shown.draws, 1);

  module_->Stop();
  ASSERT_TRUE(Start());
  ScopeGuard this_run = ui_->ShowDialog(&shown);
  ASSERT_TRUE(this_run);
  earlier_run.Reset();
  EXPECT_TRUE(ui_->HasOpenDialogs()) << "the old guard removed the new showing";
  RunFrames(1);
  EXPECT_EQ(shown.draws, 2);
  this_run.Reset();
  EXPECT_FALSE(ui_->HasOpenDialogs());
}

TEST_F(GuiTest, CloseAllDialogsLeavesVisibleOverlaysVisible) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  QueuePress(kKeyF3);
  auto destroyed = std::make_shared<std::atomic<int>>(0);
  ui_->AdoptDialog(std::make_unique<CountingDialog>(0, destroyed));
  ui_->AdoptDialog(std::make_unique<CountingDialog>(0, destroyed));
  RunFrames(1);

  TestThread closer([&] { ui_->CloseAllDialogs(); });
  PumpAndJoin(closer, "CloseAllDialogs from another thread");
  EXPECT_EQ(destroyed->load(), 2);
  EXPECT_TRUE(ui_->IsAnyOverlayOpen());
  EXPECT_TRUE(ui_->HasOpenDialogs());
  RunFrames(1);
  InContext([](ImGuiContext&) {
    ImGuiWindow* debug = ImGui::FindWindowByName("Debug##overlay");
    ASSERT_NE(debug, nullptr);
    EXPECT_TRUE(debug->Active);
  });
}

TEST_F(GuiTest, ThemeEditsReachTheStyleAtTheNextFrame) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  EXPECT_EQ(ui_->GetStyle().WindowBorderSize, ui_->GetTheme().metrics.window_border_size);
  ui_->GetTheme().metrics.window_rounding = 7.0f;
  ui_->GetTheme().palette.window_bg = ImVec4(0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(ui_->GetStyle().WindowRounding, 0.0f) << "not before a frame";
  QueuePress(kKeyF3);
  RunFrames(1);
  EXPECT_EQ(ui_->GetStyle().WindowRounding, 7.0f);
  EXPECT_EQ(ui_->GetStyle().Colors[ImGuiCol_WindowBg].z, 0.75f);
}

// ===================================================================================
// Prompts
// ===================================================================================


// A driver that offers the text-input area hears where the prompt's field is, in window
// pixels at the window's scale, only while the field is active. The default fake driver
// does not offer it, and every other test here runs without it.
TEST_F(GuiTest, APromptsFieldTellsTheDriverWhereTextIsTyped) {
  HostSetup setup;
  setup.script.offers_text_area = true;
  setup.script.content_scale = 2.0f;
  setup.script.width = 1600;
  setup.script.height = 1200;
  ASSERT_NO_FATAL_FAILURE(StartWindowed(std::move(setup)));
  RunFrames(3);
  EXPECT_TRUE(journal_->CallsNamed("SetTextInputArea").empty()) << "no field, no area";

  PromptAnswer answer;
  ui_->ShowPrompt(TextRequest(), answer.Callback());
  control_->PumpEvents(0);
  RunFrames(3);
  const std::vector<DriverCall> areas = journal_->CallsNamed("SetTextInputArea");
  ASSERT_FALSE(areas.empty()) << "the active field's place reached the driver";
  int x = -1, y = -1, w = -1, h = -1, cursor = -1;
  ASSERT_EQ(std::sscanf(areas.back().args.c_str(), "%d,%d,%d,%d,%d", &x, &y, &w, &h, &cursor), 5)
      << areas.back().args;
  // The prompt's window as Dear ImGui laid it out, in its units; the driver hears
  // window pixels.
  float scale = 0.0f, line = 0.0f;
  ImRect field;
  InContext([&](ImGuiContext& g) {
    scale = g.IO.DisplayFramebufferScale.x;
    line = g.FontSize;
    const ImGuiInputTextState* state = ImGui::GetInputTextState(g.ActiveId);
    ASSERT_NE(state, nullptr) << "a text field is active";
    const ImGuiWindow* window = g.ActiveIdWindow;
    ASSERT_NE(window, nullptr);
    field = window->InnerRect;
  });
  EXPECT_GT(scale, 1.0f) << "the window's scale is in use";
  EXPECT_GE(x, static_cast<int>(field.Min.x * scale));
  EXPECT_LE(x, static_cast<int>(field.Max.x * scale) + 1);
  EXPECT_GE(y, static_cast<int>(field.Min.y * scale));
  EXPECT_LE(y + h, static_cast<int>(field.Max.y * scale) + 1);
  EXPECT_NEAR(h, line * scale, 1.0);
  EXPECT_GE(w, 1);
  EXPECT_LT(x, 1600);
  EXPECT_LT(y, 1200);

  // Typing moves the caret, and the driver hears it.
  QueueType("ab");
  RunFrames(2);
  const std::vector<DriverCall> moved = journal_->CallsNamed("SetTextInputArea");
  ASSERT_GT(moved.size(), areas.size());
  int x2 = -1, y2 = -1;
  ASSERT_EQ(std::sscanf(moved.back().args.c_str(), "%d,%d", &x2, &y2), 2);
  EXPECT_GT(x2, x);
  EXPECT_EQ(y2, y);

  // With a presenter rendering on its own thread, the frames (and so the area) are still
  // built on the UI thread, the only thread the driver takes the area on.
  const std::size_t before_presenter = journal_->CountOf("SetTextInputArea");
  TestThread presenter([&] {
    for (int i = 0; i < 4; ++i) ui_->RenderOverlays(sink_);
  });
  QueueType("c");
  PumpAndJoin(presenter, "the presenter");
  const std::vector<DriverCall> presented = journal_->CallsNamed("SetTextInputArea");
  ASSERT_GT(presented.size(), before_presenter) << "the caret moved while the presenter rendered";
  for (const DriverCall& call : presented) EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.args;

  PressEnterInFrames();
  RunFrames(2);
  EXPECT_EQ(answer.calls, 1);
  const std::size_t after = journal_->CountOf("SetTextInputArea");
  RunFrames(3);
  EXPECT_EQ(journal_->CountOf("SetTextInputArea"), after) << "no field, no more areas";
  module_->Stop();
}

TEST_F(GuiTest, TypingIntoAPromptGoesToTheGuiOnlyAndEnterAnswers) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PromptAnswer answer;
  ui_->ShowPrompt(TextRequest(), answer.Callback());
  control_->PumpEvents(0);
  EXPECT_TRUE(ui_->HasOpenDialogs());
  EXPECT_TRUE(input_->IsSuspended()) << "a prompt takes input from the title";
  RunFrames(3);
  EXPECT_EQ(journal_->CallsNamed("SetTextInput"), (std::vector<DriverCall>{{"SetTextInput", "1"}}))
      << "the focused field asked the window for text input";
  InContext([](ImGuiContext& g) { EXPECT_NE(g.ActiveId, 0u) << "the text field is active"; });

  input_->ClearDelivered();
  DeliverKey(InputEventType::KeyDown, 'A');
  for (char c : std::string("abc")) {
    InputEvent character = MakeInput(InputEventType::Char);
    character.character = static_cast<std::uint32_t>(c);
    Deliver(character);
  }
  DeliverKey(InputEventType::KeyUp, 'A');
  RunFrames(1);
  EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::KeyUp}))
      << "only the release reaches the title";

  DeliverKey(InputEventType::KeyDown, kKeyEnter);
  RunFrames(1);
  DeliverKey(InputEventType::KeyUp, kKeyEnter);
  RunFrames(2);
  EXPECT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.result.cancelled);
  EXPECT_EQ(answer.result.button, 0);
  EXPECT_EQ(answer.result.text, "abc");
  EXPECT_FALSE(ui_->HasOpenDialogs());
  EXPECT_FALSE(input_->IsSuspended()) << "the title has its input back";
  EXPECT_EQ(journal_->CallsNamed("SetTextInput").back(), (DriverCall{"SetTextInput", "0"}));
  module_->Stop();
  EXPECT_EQ(answer.calls, 1);
}

// The demo's prompt showed "Zoë café ?? ?" for "Zoë café 日本 Ω": only the base font's
// Latin-1 had glyphs. Latin (with Latin Extended), Hiragana, Han, Greek and Cyrillic, typed
// as the driver reports text (one code point per event), and a few symbols must each draw a
// glyph of one of the merged system fonts and reach the callback unchanged.
TEST_F(GuiTest, APromptAnsweredInFiveScriptsDrawsEveryGlyphAndAnswersByteForByte) {
  const std::string typed =
      "Zo\u00EB caf\u00E9 \u0151 \u65E5\u672C\u306E \u03A9\u03BC\u03AD\u03B3\u03B1 \u0416\u0443\u043A "
      "\u20AC \u2192 \u2713";
  std::vector<char32_t> code_points;
  for (std::size_t i = 0; i < typed.size();) {
    const auto lead = static_cast<unsigned char>(typed[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(typed[i + k]) & 0x3F);
    code_points.push_back(c);
    i += static_cast<std::size_t>(length);
  }

  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PromptAnswer answer;
  ui_->ShowPrompt(TextRequest(), answer.Callback());
  control_->PumpEvents(0);
  RunFrames(3);
  for (char32_t c : code_points) {
    InputEvent character = MakeInput(InputEventType::Char);
    character.character = static_cast<std::uint32_t>(c);
    Deliver(character);
  }
  RunFrames(2);  // the field draws the text, which loads each glyph as it is drawn

  InContext([&](ImGuiContext& g) {
    ImFont* font = g.IO.Fonts->Fonts[0];
    ImFontBaked* baked = font->GetFontBaked(font->LegacySize);
    ASSERT_NE(baked, nullptr);
    for (char32_t c : code_points) {
      const auto w = static_cast<ImWchar>(c);
      // Loaded by the frames above, not by this look: the field drew it.
      EXPECT_TRUE(baked->IsGlyphLoaded(w)) << "U+" << std::hex << static_cast<unsigned>(c) << " was not drawn";
      const ImFontGlyph* glyph = baked->FindGlyphNoFallback(w);
      ASSERT_NE(glyph, nullptr) << "U+" << std::hex << static_cast<unsigned>(c) << " has no glyph in any font";
      EXPECT_EQ(glyph->Codepoint, static_cast<unsigned>(c));
      if (c == U' ') continue;
      EXPECT_TRUE(glyph->Visible) << "U+" << std::hex << static_cast<unsigned>(c);
    }
    // The fonts are merged in order: the base font, the Japanese font, the fallback; Latin
    // Extended, Greek and Cyrillic come from the fallback even where the Japanese font has them.
    ASSERT_GE(font->Sources.Size, 3);  // the script fonts come after these three
    const struct {
      ImWchar c;
      unsigned source;
    } from[] = {{ImWchar('Z'), 0}, {ImWchar(0x65E5), 1}, {ImWchar(0x306E), 1}, {ImWchar(0x0151), 2},
                {ImWchar(0x03A9), 2}, {ImWchar(0x0416), 2}};
    for (const auto& f : from) {
      const ImFontGlyph* glyph = baked->FindGlyphNoFallback(f.c);
      ASSERT_NE(glyph, nullptr);
      EXPECT_EQ(glyph->SourceIdx, f.source) << "U+" << std::hex << static_cast<unsigned>(f.c);
    }
  });

  PressEnterInFrames();
  EXPECT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.result.cancelled);
  EXPECT_EQ(answer.result.text, typed);
}

// Text in every script the set-up installs fonts for: each sample, typed into a prompt as
// the driver reports text, draws a glyph for every code point from the base font or a
// merged one (no fallback "?"), and the answer is the text as typed. Letters of the
// scripts that have capitals stand as tall as the base font's "H", where a font merged at
// the base font's pixel size drew them a pixel or two shorter.
TEST_F(GuiTest, EveryScriptDrawsAGlyphForEachCodePoint) {
  const struct {
    const char* script;
    const char* text;
    char32_t capital;  // a capital that must be as tall as the base font's "H"; 0: none
  } samples[] = {
      {"Latin Extended", "\u0141\u00F3d\u017A \u0150\u0151 \u010C\u0161", U'\u0141'},
      {"Cyrillic", "\u041F\u0440\u0438\u0432\u0435\u0442 \u0416\u041D", U'\u041D'},
      {"Greek", "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u0397", U'\u0397'},
      {"Japanese", "\u65E5\u672C\u8A9E\u306E\u3072\u3089\u304C\u306A\u30AB\u30BF", 0},
      {"Simplified Chinese", "\u4EEC\u8FD9\u8BF4\u7B80\u4F53\u4E2D\u6587", 0},
      {"Korean", "\uD55C\uAD6D\uC5B4 \uAE00", 0},
      {"Thai", "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", 0},
      {"Devanagari", "\u0928\u092E\u0938\u094D\u0924\u0947 \u0939\u093F\u0928\u094D\u0926\u0940", 0},
      {"Hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", 0},
      {"Arabic", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 0},
      // Past U+FFFF: typed, kept in the answer and drawn (in one colour).
      {"emoji", "\U0001F600\U0001F60A \U0001F60E", 0},
  };
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.script);
    const std::string typed = sample.text;
    std::vector<char32_t> code_points;
    for (std::size_t at = 0; at < typed.size();) code_points.push_back(string::utf8_decode(typed, at));

    PromptAnswer answer;
    ui_->ShowPrompt(TextRequest(), answer.Callback());
    control_->PumpEvents(0);
    RunFrames(3);
    for (char32_t c : code_points) {
      InputEvent character = MakeInput(InputEventType::Char);
      character.character = static_cast<std::uint32_t>(c);
      Deliver(character);
    }
    RunFrames(2);  // the field draws the text, which loads each glyph as it is drawn

    InContext([&](ImGuiContext& g) {
      ImFont* font = g.IO.Fonts->Fonts[0];
      ImFontBaked* baked = font->GetFontBaked(font->LegacySize);
      ASSERT_NE(baked, nullptr);
      for (char32_t c : code_points) {
        const auto w = static_cast<ImWchar>(c);
        EXPECT_TRUE(baked->IsGlyphLoaded(w)) << "U+" << std::hex << static_cast<unsigned>(c) << " was not drawn";
        const ImFontGlyph* glyph = baked->FindGlyphNoFallback(w);
        ASSERT_NE(glyph, nullptr) << "U+" << std::hex << static_cast<unsigned>(c) << " has no glyph in any font";
        if (c == U' ') continue;
        EXPECT_TRUE(glyph->Visible) << "U+" << std::hex << static_cast<unsigned>(c);
        // The base font has printable ASCII and Latin-1; everything else is a merged font's.
        if (c > 0xFF) EXPECT_GT(glyph->SourceIdx, 0u) << "U+" << std::hex << static_cast<unsigned>(c);
      }
      // At the sizes the GUI is drawn at on scaled displays too, where a pixel at 1.0 is more.
      for (const float size : {10.0f, 15.0f, 20.0f}) {
        if (sample.capital == 0) break;
        ImFontBaked* sized = font->GetFontBaked(size);
        ASSERT_NE(sized, nullptr);
        const ImFontGlyph* base = sized->FindGlyphNoFallback(ImWchar('H'));
        const ImFontGlyph* capital = sized->FindGlyphNoFallback(static_cast<ImWchar>(sample.capital));
        ASSERT_NE(base, nullptr);
        ASSERT_NE(capital, nullptr);
        EXPECT_NEAR(capital->Y1 - capital->Y0, base->Y1 - base->Y0, 0.5f)
            << "U+" << std::hex << static_cast<unsigned>(sample.capital) << " at " << size << " pixels";
      }
    });

    PressEnterInFrames();
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.result.text, typed);
  }
}

// Dear ImGui draws code points left to right, one by one. A prompt's title in Arabic and
// Hebrew reaches it laid out: a right-to-left line (its first letter is Arabic) with the
// Hebrew word left of the Arabic one, each read right to left, and the Arabic letters in
// their joined forms (initial, medial, final), never the unjoined letters.
TEST_F(GuiTest, APromptTitleInArabicAndHebrewIsDrawnRightToLeftWithJoinedLetters) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PromptAnswer answer;
  ui::PromptRequest request;
  request.title = "\u0645\u0631\u062D\u0628\u0627 \u05E9\u05DC\u05D5\u05DD";
  request.buttons = {"OK for everyone here"};  // wider than the title: nothing is cut
  request.kind = ui::PromptKind::MessageBox;
  ui_->ShowPrompt(std::move(request), answer.Callback());
  control_->PumpEvents(0);
  RunFrames(3);

  const struct {
    const char* line;
    std::vector<ImWchar> left_to_right;  // the glyphs as they stand on screen
    std::vector<ImWchar> never;          // glyphs that must not be drawn
  } lines[] = {
      {"title",
       {0x05DD, 0x05D5, 0x05DC, 0x05E9, 0xFE8E, 0xFE92, 0xFEA3, 0xFEAE, 0xFEE3},
       {0x0645, 0x0631, 0x062D, 0x0628, 0x0627}},
  };
  InContext([&](ImGuiContext& g) {
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    const ImDrawList& list = *popup->DrawList;
    ImFont* font = g.IO.Fonts->Fonts[0];
    ImFontBaked* baked = font->GetFontBaked(g.FontSize);
    ASSERT_NE(baked, nullptr);
    // Where a glyph was drawn: the middle of the quad that has its texture corners (a
    // glyph's ink may reach under its neighbour, so its left edges need not be in order).
    const auto drawn_at = [&](ImWchar c) -> std::vector<float> {
      std::vector<float> xs;
      const ImFontGlyph* glyph = baked->FindGlyphNoFallback(c);
      if (glyph == nullptr || !glyph->Visible) return xs;
      for (int i = 0; i + 1 < list.VtxBuffer.Size; ++i) {
        const ImDrawVert& a = list.VtxBuffer[i];
        const ImDrawVert& b = list.VtxBuffer[i + 1];
        if (a.uv.x == glyph->U0 && a.uv.y == glyph->V0 && b.uv.x == glyph->U1 && b.uv.y == glyph->V0) {
          xs.push_back((a.pos.x + b.pos.x) * 0.5f);
        }
      }
      return xs;
    };
    for (const auto& line : lines) {
      SCOPED_TRACE(line.line);
      float previous = -FLT_MAX;
      for (ImWchar c : line.left_to_right) {
        const std::vector<float> xs = drawn_at(c);
        ASSERT_EQ(xs.size(), 1u) << "U+" << std::hex << static_cast<unsigned>(c) << " drawn once";
        EXPECT_GT(xs[0], previous) << "U+" << std::hex << static_cast<unsigned>(c) << " right of the one before, at "
                                   << xs[0];
        previous = xs[0];
      }
      for (ImWchar c : line.never) {
        EXPECT_TRUE(drawn_at(c).empty()) << "U+" << std::hex << static_cast<unsigned>(c) << " unjoined";
      }
    }
  });
  ui_->CloseAllDialogs();
}

TEST_F(GuiTest, PromptAnsweredByAButton) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PromptAnswer answer;
  ASSERT_NO_FATAL_FAILURE(ShowYesNo(answer));
  ImVec2 centre;
  ImGuiID no_button = 0;
  ASSERT_NO_FATAL_FAILURE(FindNoButton(centre, no_button));

  input_->ClearDelivered();
  Deliver(test::Mouse(InputEventType::MouseMove, centre.x, centre.y));
  RunFrames(1);
  InContext([&](ImGuiContext& g) { ASSERT_EQ(g.HoveredId, no_button) << "the pointer is on the second button"; });
  Deliver(test::Mouse(InputEventType::MouseDown, centre.x, centre.y));
  RunFrames(1);
  EXPECT_EQ(journal_->CallsNamed("SetMouseCapture"), (std::vector<DriverCall>{{"SetMouseCapture", "1"}}));
  Deliver(test::Mouse(InputEventType::MouseUp, centre.x, centre.y));
  RunFrames(2);
  EXPECT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.result.cancelled);
  EXPECT_EQ(answer.result.button, 1);
  EXPECT_EQ(answer.result.text, "");
  EXPECT_FALSE(ui_->HasOpenDialogs());
  EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::MouseUp}))
      << "the modal took the movement and the press; the release reaches the title";
}

// A click whose press and release the driver reports in one pump (a touchpad tap, a
// quick click on a busy machine) clicks the button as a slow one does.
TEST_F(GuiTest, AnInstantClickWithinOnePumpPressesThePromptsButton) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PromptAnswer answer;
  ASSERT_NO_FATAL_FAILURE(ShowYesNo(answer));
  ImVec2 centre;
  ImGuiID no_button = 0;
  ASSERT_NO_FATAL_FAILURE(FindNoButton(centre, no_button));

  DeliverInOnePump({test::Mouse(InputEventType::MouseMove, centre.x, centre.y),
                   test::Mouse(InputEventType::MouseDown, centre.x, centre.y),
                   test::Mouse(InputEventType::MouseUp, centre.x, centre.y)});
  EXPECT_EQ(journal_->CallsNamed("SetMouseCapture"),
            (std::vector<DriverCall>{{"SetMouseCapture", "1"}, {"SetMouseCapture", "0"}}));
  RunFrames(3);
  EXPECT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.result.cancelled);
  EXPECT_EQ(answer.result.button, 1);
  EXPECT_FALSE(ui_->HasOpenDialogs());
}

// The window losing the focus reaches the GUI: a GUI button held then is let go, and the
// mouse capture it took ends, as the release would never come to the window.
TEST_F(GuiTest, LosingTheFocusLetsGoOfAGuiPress) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PromptAnswer answer;
  ASSERT_NO_FATAL_FAILURE(ShowYesNo(answer));
  ImVec2 centre;
  ImGuiID no_button = 0;
  ASSERT_NO_FATAL_FAILURE(FindNoButton(centre, no_button));
  Deliver(test::Mouse(InputEventType::MouseMove, centre.x, centre.y));
  Deliver(test::Mouse(InputEventType::MouseDown, centre.x, centre.y));
  RunFrames(2);
  InContext([&](ImGuiContext& g) { ASSERT_EQ(g.ActiveId, no_button) << "the press holds the button"; });
  journal_->SetFocused(false);
  journal_->PushWindowEvent(MakeWindowEvent(ui::WindowEventKind::FocusChanged));
  control_->PumpEvents(0);
  EXPECT_EQ(journal_->CallsNamed("SetMouseCapture"),
            (std::vector<DriverCall>{{"SetMouseCapture", "1"}, {"SetMouseCapture", "0"}}));
  RunFrames(3);
  InContext([](ImGuiContext& g) { EXPECT_FALSE(g.IO.MouseDown[0]); });
  EXPECT_EQ(answer.calls, 0) << "a press let go by the lost focus is no click";
  EXPECT_TRUE(ui_->HasOpenDialogs());
  module_->Stop();  // while the answer is still there to take the cancellation
  EXPECT_EQ(answer.calls, 1);
}

// Escape ends a prompt as its cancel button does, however quickly it is pressed, and
// the keyboard is the title's again at once.
TEST_F(GuiTest, EscapeCancelsAPromptAndGivesTheKeyboardBack) {
  struct Case {
    const char* name;
    ui::PromptKind kind;
    bool one_pump;  // press and release reported together
  };
  const Case cases[] = {
      {"text field, press then release", ui::PromptKind::KeyboardInput, false},
      {"text field, within one pump", ui::PromptKind::KeyboardInput, true},
      {"message box, press then release", ui::PromptKind::MessageBox, false},
      {"message box, within one pump", ui::PromptKind::MessageBox, true},
  };
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  // Outlive every prompt, also one a failing case leaves open until the UI stops.
  std::deque<PromptAnswer> answers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::PromptRequest request = TextRequest();
    request.kind = c.kind;
    if (c.kind == ui::PromptKind::MessageBox) request.buttons = {"Yes", "No"};
    PromptAnswer& answer = answers.emplace_back();
    ui_->ShowPrompt(std::move(request), answer.Callback());
    control_->PumpEvents(0);
    RunFrames(3);
    if (c.kind == ui::PromptKind::KeyboardInput) {
      QueueType("ab");
      RunFrames(1);
    }
    input_->ClearDelivered();
    if (c.one_pump) {
      DeliverInOnePump({test::Key(InputEventType::KeyDown, kKeyEscape), test::Key(InputEventType::KeyUp, kKeyEscape)});
      RunFrames(3);
    } else {
      DeliverKey(InputEventType::KeyDown, kKeyEscape);
      RunFrames(1);
      DeliverKey(InputEventType::KeyUp, kKeyEscape);
      RunFrames(2);
    }
    EXPECT_EQ(answer.calls, 1);
    EXPECT_TRUE(answer.result.cancelled);
    EXPECT_EQ(answer.result.button, 0);
    EXPECT_EQ(answer.result.text, "");
    EXPECT_FALSE(ui_->HasOpenDialogs());
    EXPECT_FALSE(input_->IsSuspended()) << "the title has its input back";
    EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::KeyUp}))
        << "the prompt took the press of Escape; its release reaches the title";

    input_->ClearDelivered();
    QueuePress('X');
    EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::KeyDown, InputEventType::KeyUp}))
        << "the next key goes to the title";
  }
}

// HiDPI: the GUI is laid out at the display's content scale times the user's own factor
// (ui.gui.scale), so at 2 every overlay covers twice the pixels, its glyphs are baked at
// that density, and a click at the pixels where a button is drawn hits that button.
TEST_F(GuiTest, AtEveryScaleOverlaysGrowWithItAndClicksHitTheButtonsShown) {
  struct Case {
    float content_scale;
    const char* user_scale;
    float effective;
  };
  const Case cases[] = {{1.0f, "1", 1.0f}, {2.0f, "1", 2.0f}, {1.0f, "2", 2.0f}, {2.0f, "1.5", 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "content scale " << c.content_scale << ", ui.gui.scale " << c.user_scale);
    HostSetup setup;
    setup.script.content_scale = c.content_scale;
    setup.overrides.push_back(std::string("ui.gui.scale=") + c.user_scale);
    ASSERT_NO_FATAL_FAILURE(StartWindowed(std::move(setup)));

    QueuePress(kKeyF3);
    RunFrames(2);
    InContext([&](ImGuiContext& g) {
      EXPECT_FLOAT_EQ(g.IO.DisplayFramebufferScale.x, c.effective) << "glyphs are baked at the scale";
      EXPECT_FLOAT_EQ(g.IO.DisplaySize.x, 1280.0f / c.effective);
      ImGuiWindow* debug = ImGui::FindWindowByName("Debug##overlay");
      ASSERT_NE(debug, nullptr);
      // The presenter maps DisplaySize onto the window's pixels.
      const float pixels_per_unit = 1280.0f / g.IO.DisplaySize.x;
      EXPECT_FLOAT_EQ(debug->Size.x * pixels_per_unit, 220.0f * c.effective);
      EXPECT_FLOAT_EQ(debug->Pos.x * pixels_per_unit, 10.0f * c.effective);
    });
    QueuePress(kKeyF3);

    ui::PromptRequest request;
    request.title = "Quit?";
    request.buttons = {"Yes", "No"};
    PromptAnswer answer;
    ui_->ShowPrompt(std::move(request), answer.Callback());
    control_->PumpEvents(0);
    RunFrames(3);
    ImVec2 centre;
    InContext([&](ImGuiContext& g) {
      ASSERT_FALSE(g.OpenPopupStack.empty());
      ImGuiWindow* popup = g.OpenPopupStack.back().Window;
      const ImGuiStyle& style = g.Style;
      const float yes = ImGui::CalcTextSize("Yes").x + 2.0f * style.FramePadding.x;
      const float no = ImGui::CalcTextSize("No").x + 2.0f * style.FramePadding.x;
      const float height = ImGui::GetFontSize() + 2.0f * style.FramePadding.y;
      centre = ImVec2(popup->DC.CursorStartPos.x + yes + style.ItemSpacing.x + no * 0.5f,
                      popup->DC.CursorStartPos.y + height * 0.5f);
    });
    // The driver reports the pointer in the window's pixels.
    const ImVec2 pixel(centre.x * c.effective, centre.y * c.effective);
    Deliver(test::Mouse(InputEventType::MouseMove, pixel.x, pixel.y));
    RunFrames(1);
    Deliver(test::Mouse(InputEventType::MouseDown, pixel.x, pixel.y));
    RunFrames(1);
    Deliver(test::Mouse(InputEventType::MouseUp, pixel.x, pixel.y));
    RunFrames(2);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.result.button, 1) << "the click hit No";
    Unload();
  }
}

TEST_F(GuiTest, MovingToADisplayWithAnotherScaleRescalesTheGui) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  QueuePress(kKeyF3);
  RunFrames(1);
  InContext([](ImGuiContext& g) { EXPECT_FLOAT_EQ(g.IO.DisplaySize.x, 1280.0f); });
  journal_->SetContentScale(2.0f);
  journal_->PushWindowEvent(MakeWindowEvent(ui::WindowEventKind::ScaleChanged));
  control_->PumpEvents(0);
  RunFrames(1);
  InContext([](ImGuiContext& g) {
    EXPECT_FLOAT_EQ(g.IO.DisplaySize.x, 640.0f);
    EXPECT_FLOAT_EQ(g.IO.DisplayFramebufferScale.x, 2.0f);
  });
  // The user's factor is read at every frame.
  Set("ui.gui.scale", "1.5");
  RunFrames(1);
  InContext([](ImGuiContext& g) { EXPECT_FLOAT_EQ(g.IO.DisplayFramebufferScale.x, 3.0f); });
}

// Shift+F3 toggles the frame-time graph; F3 still toggles only the debug read-out.
TEST_F(GuiTest, ShiftF3TogglesTheFrameTimeGraphBesideTheDebugOverlay) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  QueuePress(kKeyF3, hid::kModShift);
  for (int i = 0; i < 5; ++i) {
    services_->Graphics()->ReportFrame(16.0 + i);
    RunFrames(1);
  }
  InContext([](ImGuiContext&) {
    ImGuiWindow* graph = ImGui::FindWindowByName("Frame times##overlay");
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->Active);
    EXPECT_EQ(ImGui::FindWindowByName("Debug##overlay"), nullptr);
  });
  EXPECT_FALSE(input_->IsSuspended()) << "the graph takes no input";
  QueuePress(kKeyF3);
  RunFrames(1);
  InContext([](ImGuiContext&) {
    ASSERT_NE(ImGui::FindWindowByName("Debug##overlay"), nullptr);
    EXPECT_TRUE(ImGui::FindWindowByName("Frame times##overlay")->Active) << "both may be open";
  });
  QueuePress(kKeyF3, hid::kModShift);
  QueuePress(kKeyF3);
  EXPECT_FALSE(ui_->HasOpenDialogs());
}

// Starts capturing the text that later dialogs of the frame render.
struct TextCaptureStart final : ui::DialogBase {
  bool Draw(ImGuiIO&) override {
    ImGui::LogToBuffer();
    return true;
  }
};

// Ends the capture and keeps what it got.
struct TextCaptureEnd final : ui::DialogBase {
  bool Draw(ImGuiIO&) override {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    text = g.LogBuffer.empty() ? std::string() : std::string(g.LogBuffer.c_str());
    ImGui::LogFinish();
    return true;
  }
  std::string text;
};

// The graph hidden for two seconds with nothing else on screen: the GUI runs no frame
// meanwhile, and the first frame after it is shown again spans the whole time hidden.
// That is no presented frame of the graph's and stays out of its figures.
TEST_F(GuiTest, TheFrameTimeGraphCountsNoneOfTheTimeItWasHidden) {
  ManualClock clock;  // before the GUI host: it reads the clock when it is made
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  TextCaptureStart start;
  TextCaptureEnd end;
  // The graph drawn between the two, with frames of 16 ms.
  auto show_graph = [&](ScopeGuard& started, ScopeGuard& ended) {
    started = ui_->ShowDialog(&start);
    QueuePress(kKeyF3, hid::kModShift);
    ended = ui_->ShowDialog(&end);
    for (int i = 0; i < 5; ++i) {
      clock.Advance(16'000'000);
      RunFrames(1);
    }
  };
  ScopeGuard started;
  ScopeGuard ended;
  show_graph(started, ended);
  EXPECT_NE(end.text.find("max 16.00 ms"), std::string::npos) << end.text;

  started.Reset();
  ended.Reset();
  QueuePress(kKeyF3, hid::kModShift);
  ASSERT_FALSE(ui_->HasOpenDialogs()) << "nothing on screen: no GUI frame runs";
  clock.Advance(2'000'000'000);

  show_graph(started, ended);
  EXPECT_NE(end.text.find("max 16.00 ms"), std::string::npos) << end.text;
  EXPECT_NE(end.text.find("1% low 62.5 FPS"), std::string::npos) << end.text;
  EXPECT_EQ(end.text.find("2016"), std::string::npos) << end.text;
  started.Reset();
  ended.Reset();
}

TEST_F(GuiTest, PromptEndedByTeardownIsCancelledOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PromptAnswer answer;
  ui_->ShowPrompt(TextRequest(), answer.Callback());
  control_->PumpEvents(0);
  RunFrames(2);
  EXPECT_EQ(answer.calls, 0);
  module_->Stop();
  EXPECT_EQ(answer.calls, 1);
  EXPECT_TRUE(answer.result.cancelled);
  EXPECT_EQ(answer.result.text, "");
  EXPECT_FALSE(input_->IsSuspended());
}

TEST_F(GuiTest, PromptReachingAStoppingUIIsCancelledAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PromptAnswer answer;
  ui_->ShowPrompt(TextRequest(), answer.Callback());
  control_->BeginStop();
  control_->PumpEvents(0);
  EXPECT_EQ(answer.calls, 1);
  EXPECT_TRUE(answer.result.cancelled);
  EXPECT_FALSE(ui_->HasOpenDialogs());
  EXPECT_FALSE(input_->IsSuspended());
}

TEST_F(GuiTest, TwoPromptsAreShownInTurnAndEachAnswersItsOwnCallback) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PromptAnswer first;
  PromptAnswer second;
  // The same title for both: their popups still differ.
  ui_->ShowPrompt(TextRequest(), first.Callback());
  ui_->ShowPrompt(TextRequest(), second.Callback());
  control_->PumpEvents(0);
  RunFrames(3);
  EXPECT_EQ(first.calls, 0) << "the second prompt must not close the first";
  EXPECT_EQ(second.calls, 0);
  std::string shown;
  auto popup_on_screen = [&] {
    shown.clear();
    InContext([&](ImGuiContext& g) {
      ASSERT_EQ(g.OpenPopupStack.Size, 1) << "one prompt at a time";
      ASSERT_NE(g.OpenPopupStack[0].Window, nullptr);
      shown = g.OpenPopupStack[0].Window->Name;
    });
    return shown;
  };
  const std::string first_popup = popup_on_screen();
  EXPECT_EQ(first_popup.rfind("Name###prompt", 0), 0u) << first_popup;

  QueueType("one");
  RunFrames(1);
  PressEnterInFrames();
  ASSERT_EQ(first.calls, 1);
  EXPECT_FALSE(first.result.cancelled);
  EXPECT_EQ(first.result.text, "one");
  EXPECT_EQ(second.calls, 0);
  EXPECT_TRUE(ui_->HasOpenDialogs());
  EXPECT_TRUE(input_->IsSuspended()) << "the second prompt still holds the input";

  RunFrames(2);
  const std::string second_popup = popup_on_screen();
  EXPECT_EQ(second_popup.rfind("Name###prompt", 0), 0u) << second_popup;
  EXPECT_NE(second_popup, first_popup);
  QueueType("two");
  RunFrames(1);
  PressEnterInFrames();
  ASSERT_EQ(second.calls, 1);
  EXPECT_FALSE(second.result.cancelled);
  EXPECT_EQ(second.result.text, "two");
  EXPECT_EQ(first.calls, 1);
  EXPECT_FALSE(ui_->HasOpenDialogs());
  EXPECT_FALSE(input_->IsSuspended());
}

// A prompt closed from outside (CloseAllDialogs) leaves its popup behind in ImGui; the
// next prompt must not wait for it for ever.
TEST_F(GuiTest, APromptAfterOneClosedFromOutsideStillGetsItsTurn) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PromptAnswer closed;
  ui_->ShowPrompt(TextRequest(), closed.Callback());
  control_->PumpEvents(0);
  RunFrames(3);
  ui_->CloseAllDialogs();
  ASSERT_EQ(closed.calls, 1);
  EXPECT_TRUE(closed.result.cancelled);

  PromptAnswer next;
  ui_->ShowPrompt(TextRequest(), next.Callback());
  control_->PumpEvents(0);
  RunFrames(4);
  InContext([](ImGuiContext& g) {
    ASSERT_EQ(g.OpenPopupStack.Size, 1) << "opening the new popup closed the one left behind";
    ASSERT_NE(g.OpenPopupStack[0].Window, nullptr);
    EXPECT_TRUE(g.OpenPopupStack[0].Window->Active) << "the new prompt is drawn";
  });
  QueueType("go");
  RunFrames(1);
  PressEnterInFrames();
  ASSERT_EQ(next.calls, 1);
  EXPECT_FALSE(next.result.cancelled);
  EXPECT_EQ(next.result.text, "go");
}

TEST_F(GuiTest, PromptsWithHugeMaximumLengthsAreLimitedAndWork) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  for (std::uint32_t max_length : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(max_length);
    ui::PromptRequest request = TextRequest();
    request.max_length = max_length;
    PromptAnswer answer;
    const std::uint64_t bytes_before = memory::GetBlockStats().bytes_made;
    ui_->ShowPrompt(std::move(request), answer.Callback());
    control_->PumpEvents(0);
    EXPECT_LE(memory::GetBlockStats().bytes_made - bytes_before, 4u * ui::kPromptMaxLengthLimit)
        << "the buffer is sized from the limit, not from the request";
    RunFrames(3);
    QueueType("yz");
    RunFrames(1);
    PressEnterInFrames();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.result.cancelled);
    EXPECT_EQ(answer.result.text, "yz");
  }
}

// A default text longer than the field is cut where a character starts: the answer is
// the whole characters that fit, and valid UTF-8.
TEST_F(GuiTest, APromptsDefaultTextIsCutBeforeACharacterThatDoesNotFitWhole) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  ui::PromptRequest request = TextRequest();
  request.default_text = "\u03a9\u03bc\u03ad\u03b3\u03b1";  // "Ωμέγα", two bytes a letter
  request.max_length = 5;
  PromptAnswer answer;
  ui_->ShowPrompt(std::move(request), answer.Callback());
  control_->PumpEvents(0);
  RunFrames(3);
  PressEnterInFrames();
  ASSERT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.result.cancelled);
  EXPECT_EQ(answer.result.text, "\u03a9\u03bc");
  EXPECT_TRUE(string::utf8_valid(answer.result.text));
}

TEST_F(GuiTest, APromptThatCannotBeBuiltIsCancelledAndGivesTheInputBack) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  // The field's buffer is the one block of this size; the request is otherwise fine.
  ui::PromptRequest request = TextRequest();
  request.max_length = 65536;
  PromptAnswer answer;
  ui_->ShowPrompt(std::move(request), answer.Callback());
  {
    memory::testing::ScopedBlockFailure out_of_memory(65537);
    control_->PumpEvents(0);
    ASSERT_GE(out_of_memory.Failures(), 1u) << "building the prompt never asked for its buffer";
  }
  EXPECT_EQ(answer.calls, 1) << "the caller hears of it";
  EXPECT_TRUE(answer.result.cancelled);
  EXPECT_EQ(answer.result.button, 0);
  EXPECT_EQ(answer.result.text, "");
  EXPECT_FALSE(input_->IsSuspended()) << "the title's input is not held by a prompt that never showed";
  EXPECT_FALSE(ui_->HasOpenDialogs());
  EXPECT_EQ(CountUi(Level::Error, "posted work failed, std::bad_alloc"), 1);

  // Nothing is left over: the next prompt shows, holds the input and answers.
  PromptAnswer next;
  ui_->ShowPrompt(TextRequest(), next.Callback());
  control_->PumpEvents(0);
  EXPECT_TRUE(input_->IsSuspended());
  RunFrames(3);
  QueueType("ok");
  RunFrames(1);
  PressEnterInFrames();
  ASSERT_EQ(next.calls, 1);
  EXPECT_EQ(next.result.text, "ok");
  EXPECT_FALSE(input_->IsSuspended());
  EXPECT_EQ(answer.calls, 1);
}

// ===================================================================================
// Threads
// ===================================================================================

TEST_F(GuiTest, RenderOverlaysFromAnotherThreadWhileTheUIThreadPumps) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  QueuePress(kKeyF3);
  constexpr int kFrames = 200;
  TestThread presenter([&] {
    for (int i = 0; i < kFrames; ++i) ui_->RenderOverlays(sink_);
  });
  float x = 0.0f;
  // Input keeps arriving on the UI thread between the frames it runs. The presenter's
  // every frame waits for this thread, so it pumps until the presenter has returned.
  EXPECT_TRUE(PumpUntil([&] {
    InputEvent move = MakeInput(InputEventType::MouseMove);
    move.x = x;
    move.y = x;
    x = std::fmod(x + 7.0f, 700.0f);
    journal_->PushInputEvent(move);
    return presenter.Finished();
  }));
  PumpAndJoin(presenter, "the presenter");
  EXPECT_EQ(sink_.submitted.load(), kFrames);
  EXPECT_GT(sink_.vertices, 0);
}

// A presenter still reading the last frame when the UI stops: the GUI context (and the
// draw data it owns) must outlive that read.
class SlowSink final : public ui::IUIDrawSink {
 public:
  void SubmitDrawData(ImDrawData* data) override {
    answering.SubmitDrawData(data);
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < data->CmdListsCount; ++i) vertices += data->CmdLists[i]->VtxBuffer.Size;
    finished = true;
  }
  TextureSink answering;
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  int vertices = 0;
};

TEST_F(GuiTest, StopWaitsForAPresenterThatIsStillReadingTheDrawData) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  QueuePress(kKeyF3);
  SlowSink sink;
  TestThread presenter([&] { ui_->RenderOverlays(sink); });
  EXPECT_TRUE(PumpUntil([&] { return sink.entered.load(); }));
  module_->Stop();
  EXPECT_TRUE(sink.finished.load()) << "the GUI host went while the sink still read its draw data";
  presenter.Join("the presenter, after Stop");
  EXPECT_GT(sink.vertices, 0);
}

// ===================================================================================
// Memory
// ===================================================================================

// What these leave behind at unload, LeakSanitizer tells at exit in the ASan build.
TEST_F(GuiTest, GuiFramesAndPromptsUnloadWithTheirDialogsAnswered) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  QueuePress(kKeyF3);
  PromptAnswer answer;
  ui_->ShowPrompt(TextRequest(), answer.Callback());
  control_->PumpEvents(0);
  ui_->AdoptDialog(std::make_unique<CountingDialog>(0));
  RunFrames(3);
  Unload();
  EXPECT_EQ(answer.calls, 1);
}

// The answer's text is the title's to free: a text longer than a string keeps in place
// is memory the module allocated, and the title's own delete gives it back, also after
// the module is gone (in the ASan build the sanitizer checks that the two ends agree).
TEST_F(GuiTest, AnAnswerTheTitleFreesAfterUnloadIsItsOwn) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  int calls = 0;
  std::string kept;
  ui::PromptRequest request = TextRequest();
  request.default_text = "a name long enough to need memory of its own";
  ui_->ShowPrompt(std::move(request), [&](ui::PromptResult answer) {
    ++calls;
    kept = std::move(answer.text);
  });
  control_->PumpEvents(0);
  RunFrames(3);
  PressEnterInFrames();
  ASSERT_EQ(calls, 1);
  Unload();
  EXPECT_EQ(kept, "a name long enough to need memory of its own");
  kept = std::string();  // freed here, by the title, with the module unloaded
}

}  // namespace
}  // namespace tov::test

namespace tov::test {
namespace {

// While ui.gui.scale is not set the scale is a whole step from the window's height (one
// per 1000 pixels) and at least the display's content scale; a value the user sets, even
// the default 1, replaces that choice.
TEST_F(GuiTest, TheScaleFollowsTheDisplayUntilTheUserSetsIt) {
  struct Case {
    std::int32_t width, height;
    float content_scale;
    const char* user_scale;  // null: not set
    float expected;
  };
  const Case cases[] = {
      {1280, 720, 1.0f, nullptr, 1.0f}, {900, 500, 1.0f, nullptr, 1.0f},  {1920, 999, 1.0f, nullptr, 1.0f},
      {1920, 1080, 1.0f, nullptr, 2.0f}, {3840, 2160, 1.0f, nullptr, 3.0f}, {1280, 720, 2.0f, nullptr, 2.0f},
      {1280, 720, 1.25f, nullptr, 1.0f}, {1920, 1080, 1.0f, "1", 1.0f},     {1920, 1080, 1.0f, "1.5", 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " content scale " << c.content_scale
                                    << " ui.gui.scale " << (c.user_scale != nullptr ? c.user_scale : "not set"));
    HostSetup setup;
    setup.script.width = c.width;
    setup.script.height = c.height;
    setup.script.content_scale = c.content_scale;
    if (c.user_scale != nullptr) setup.overrides.push_back(std::string("ui.gui.scale=") + c.user_scale);
    ASSERT_NO_FATAL_FAILURE(StartWindowed(std::move(setup)));
    QueuePress(kKeyF3);
    RunFrames(1);
    InContext([&](ImGuiContext& g) {
      EXPECT_FLOAT_EQ(g.IO.DisplayFramebufferScale.x, c.expected);
      EXPECT_FLOAT_EQ(g.IO.DisplaySize.y, static_cast<float>(c.height) / c.expected);
    });
    Unload();
  }
}

TEST_F(GuiTest, TheAutomaticScaleFollowsResizesAndMovesToAnotherDisplay) {
  HostSetup setup;
  setup.script.width = 1920;
  setup.script.height = 1080;
  ASSERT_NO_FATAL_FAILURE(StartWindowed(std::move(setup)));
  QueuePress(kKeyF3);
  RunFrames(1);
  InContext([](ImGuiContext& g) { EXPECT_FLOAT_EQ(g.IO.DisplayFramebufferScale.x, 2.0f); });
  const auto resize = [this](std::int32_t width, std::int32_t height) {
    journal_->SetWindowSize(width, height);
    journal_->PushWindowEvent(MakeWindowEvent(ui::WindowEventKind::Resized));
    control_->PumpEvents(0);
    RunFrames(1);
  };
  resize(900, 500);
  InContext([](ImGuiContext& g) { EXPECT_FLOAT_EQ(g.IO.DisplayFramebufferScale.x, 1.0f); });
  resize(3840, 2160);
  InContext([](ImGuiContext& g) { EXPECT_FLOAT_EQ(g.IO.DisplayFramebufferScale.x, 3.0f); });
  // A small window on a high-density display.
  resize(1280, 720);
  journal_->SetContentScale(2.0f);
  journal_->PushWindowEvent(MakeWindowEvent(ui::WindowEventKind::DisplayChanged));
  control_->PumpEvents(0);
  RunFrames(1);
  InContext([](ImGuiContext& g) { EXPECT_FLOAT_EQ(g.IO.DisplayFramebufferScale.x, 2.0f); });
  // Setting the value takes over; clearing it gives the display its say back.
  Set("ui.gui.scale", "1");
  RunFrames(1);
  InContext([](ImGuiContext& g) { EXPECT_FLOAT_EQ(g.IO.DisplayFramebufferScale.x, 2.0f) << "1 times the content scale"; });
  Set("ui.gui.scale", "0.5");
  RunFrames(1);
  InContext([](ImGuiContext& g) { EXPECT_FLOAT_EQ(g.IO.DisplayFramebufferScale.x, 1.0f); });
}

struct WindowRect {
  std::string name;
  ImVec2 min, max;
};

// The rects of the named windows drawn in the last frame (one not drawn is missing).
std::vector<WindowRect> DrawnRects(ImGuiContext& g, std::initializer_list<const char*> names) {
  std::vector<WindowRect> rects;
  for (const char* name : names) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (window == nullptr || !window->WasActive) continue;
    rects.push_back({name, window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)});
  }
  (void)g;
  return rects;
}

bool Overlap(const WindowRect& a, const WindowRect& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

void ExpectInside(ImGuiContext& g, const std::vector<WindowRect>& rects) {
  for (const WindowRect& r : rects) {
    EXPECT_GE(r.min.x, 0.0f) << r.name;
    EXPECT_GE(r.min.y, 0.0f) << r.name;
    EXPECT_LE(r.max.x, g.IO.DisplaySize.x + 0.5f) << r.name;
    EXPECT_LE(r.max.y, g.IO.DisplaySize.y + 0.5f) << r.name;
  }
}

// The console docks over the full width at the top and the debug read-out keeps its
// corner inside that strip, so those two may share it; the frame-time HUD moves out of
// the console's way.
bool MayShare(const WindowRect& a, const WindowRect& b) {
  const auto hud = [](const WindowRect& r) { return r.name == "Debug##overlay"; };
  return (a.name == "Console##tov" && hud(b)) || (b.name == "Console##tov" && hud(a));
}

void ExpectApart(const std::vector<WindowRect>& rects) {
  for (std::size_t i = 0; i < rects.size(); ++i) {
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      if (MayShare(rects[i], rects[j])) continue;
      EXPECT_FALSE(Overlap(rects[i], rects[j])) << rects[i].name << " overlaps " << rects[j].name;
    }
  }
}

// What the settings window lays out (its footer with "Save to config" last) ends inside it.
void ExpectSettingsContentInside() {
  ImGuiWindow* settings = ImGui::FindWindowByName("Settings##tov");
  ASSERT_NE(settings, nullptr);
  EXPECT_LE(settings->DC.CursorMaxPos.y, settings->Pos.y + settings->Size.y) << "the footer is cut off";
}

constexpr std::initializer_list<const char*> kOverlayWindows = {"Debug##overlay", "Frame times##overlay",
                                                                 "Console##tov", "Settings##tov"};
constexpr std::initializer_list<const char*> kAchievementWindows = {"Debug##overlay", "Frame times##overlay",
                                                                     "Console##tov", "Achievements##overlay"};

// Opened together on a large enough display, the overlays do not cover one another.
TEST_F(GuiTest, OverlaysOpenApartOnALargeDisplay) {
  HostSetup setup;
  setup.script.width = 1920;
  setup.script.height = 1080;
  setup.overrides.push_back("ui.gui.scale=1");
  ASSERT_NO_FATAL_FAILURE(StartWindowed(std::move(setup)));
  for (const char* name : {"debug", "frametime", "console", "settings"}) ui_->SetOverlayVisible(name, true);
  RunFrames(3);
  InContext([](ImGuiContext& g) {
    const std::vector<WindowRect> rects = DrawnRects(g, kOverlayWindows);
    ASSERT_EQ(rects.size(), 4u);
    ExpectApart(rects);
    ExpectInside(g, rects);
  });
  ui_->SetOverlayVisible("settings", false);
  ui_->SetOverlayVisible("achievements", true);
  RunFrames(3);
  InContext([](ImGuiContext& g) {
    const std::vector<WindowRect> rects = DrawnRects(g, kAchievementWindows);
    ASSERT_EQ(rects.size(), 4u);
    ExpectApart(rects);
    ExpectInside(g, rects);
  });
}

// On a small window and at scale 2 on 1080p, every overlay fits inside the window, with
// the settings window's footer in reach; also after a resize and a scale change.
TEST_F(GuiTest, OverlaysStayInsideTheWindowWhenItIsSmallOrScaled) {
  struct Case {
    std::int32_t width, height;
    const char* user_scale;
  };
  for (const Case& c : {Case{900, 500, nullptr}, Case{1920, 1080, nullptr}, Case{1920, 1080, "2"}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " ui.gui.scale "
                                    << (c.user_scale != nullptr ? c.user_scale : "not set"));
    HostSetup setup;
    setup.script.width = c.width;
    setup.script.height = c.height;
    if (c.user_scale != nullptr) setup.overrides.push_back(std::string("ui.gui.scale=") + c.user_scale);
    ASSERT_NO_FATAL_FAILURE(StartWindowed(std::move(setup)));
    for (const char* name : {"debug", "frametime", "console", "settings"}) ui_->SetOverlayVisible(name, true);
    RunFrames(3);
    InContext([](ImGuiContext& g) {
      ExpectInside(g, DrawnRects(g, kOverlayWindows));
      ExpectSettingsContentInside();
    });
    ui_->SetOverlayVisible("achievements", true);
    RunFrames(3);
    InContext([](ImGuiContext& g) { ExpectInside(g, DrawnRects(g, {"Achievements##overlay"})); });
    Unload();
  }

  // Placed on a large display first, then the window shrinks and the scale grows.
  HostSetup setup;
  setup.script.width = 1920;
  setup.script.height = 1080;
  setup.overrides.push_back("ui.gui.scale=1");
  ASSERT_NO_FATAL_FAILURE(StartWindowed(std::move(setup)));
  for (const char* name : {"debug", "frametime", "console", "settings", "achievements"}) {
    ui_->SetOverlayVisible(name, true);
  }
  RunFrames(3);
  journal_->SetWindowSize(900, 500);
  journal_->PushWindowEvent(MakeWindowEvent(ui::WindowEventKind::Resized));
  control_->PumpEvents(0);
  RunFrames(2);
  InContext([](ImGuiContext& g) {
    ExpectInside(g, DrawnRects(g, {"Debug##overlay", "Frame times##overlay", "Console##tov", "Settings##tov",
                                   "Achievements##overlay"}));
  });
  Set("ui.gui.scale", "2");
  RunFrames(2);
  InContext([](ImGuiContext& g) {
    EXPECT_FLOAT_EQ(g.IO.DisplaySize.x, 450.0f);
    ExpectInside(g, DrawnRects(g, {"Debug##overlay", "Frame times##overlay", "Console##tov", "Settings##tov",
                                   "Achievements##overlay"}));
  });
}

// ===================================================================================
// Performance HUD: capture and placement
// ===================================================================================

// A capture folder of the test's own, set as the user data folder.
class HudTest : public GuiTest {
 protected:
  void StartWithDataFolder(HostSetup setup = {}) {
    folder_ = std::filesystem::temp_directory_path() /
              ("tovui-hud-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    setup.overrides.push_back("paths.user_data_dir=" + folder_.string());
    ASSERT_NO_FATAL_FAILURE(StartWindowed(std::move(setup)));
  }
  void TearDown() override {
    GuiTest::TearDown();
    std::filesystem::remove_all(folder_);
  }
  std::vector<std::filesystem::path> Captures() const {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path captures = folder_ / "captures";
    if (std::filesystem::exists(captures)) {
      for (const auto& entry : std::filesystem::directory_iterator(captures)) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  int Started() const {
    int started = 0;
    for (const std::string& text : UiMessages(Level::Info)) started += text.starts_with("frame capture started in ");
    return started;
  }
  int SavedMessages() const {
    int saved = 0;
    for (const std::string& text : UiMessages(Level::Info)) saved += text.starts_with("frame capture saved to ");
    return saved;
  }
  // Rows of a capture file.
  static int RowsOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    int rows = 0;
    bool columns = false;
    while (std::getline(in, line)) {
      if (columns) ++rows;
      columns = columns || line == "index,timestamp_ms,frame_ms";
    }
    return rows;
  }
  std::filesystem::path folder_;
};

// Shift+F2 shows the HUD and starts a capture; pressed again it stops, and the summary
// with the file's name appears on the HUD and in the log.
TEST_F(HudTest, TheCaptureKeyStartsAndStopsACaptureThatSaysItsSummary) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(StartWithDataFolder());
  Result<SettingBase*> bind = services_->Registry().FindSetting("ui.bind.capture");
  ASSERT_TRUE(bind.has_value()) << "a bind setting like the other overlay keys";
  EXPECT_EQ((*bind)->GetText(), "Shift+F2");
  QueuePress(kKeyF2, hid::kModShift);
  RunFrames(40);
  InContext([](ImGuiContext&) {
    ImGuiWindow* hud = ImGui::FindWindowByName("Frame times##overlay");
    ASSERT_NE(hud, nullptr) << "starting a capture shows the HUD";
    EXPECT_TRUE(hud->Active);
  });
  QueuePress(kKeyF2, hid::kModShift);
  EXPECT_TRUE(PumpUntil([&] {
    RunFrames(1);
    return SavedMessages() == 1;
  })) << "no summary in the log";
  const std::vector<std::filesystem::path> files = Captures();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".csv");
  EXPECT_GE(RowsOf(files[0]), 30) << "the frames drawn while capturing";
  std::string logged;
  for (const std::string& text : UiMessages(Level::Info)) {
    if (text.starts_with("frame capture saved to ")) logged = text;
  }
  EXPECT_NE(logged.find(files[0].string()), std::string::npos) << logged;
  EXPECT_NE(logged.find("1% low"), std::string::npos) << logged;
  EXPECT_NE(logged.find("p97"), std::string::npos) << logged;
  EXPECT_FALSE(input_->IsSuspended()) << "the HUD takes no input from the title";
}

// The command "capture" may come from any thread: from a script's thread while a
// presenter renders, and while the UI system stops, when a running capture's file is
// still finished.
TEST_F(HudTest, TheCaptureCommandFromAnotherThreadWhileAPresenterRendersAndWhileStopping) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(StartWithDataFolder());
  ConsoleCommand* capture = services_->Registry().FindCommand("capture");
  ASSERT_NE(capture, nullptr);
  EXPECT_FALSE(capture->Run("sideways").has_value()) << "only start, stop or nothing";

  std::atomic<bool> scripted{false};
  TestThread presenter([&] {
    const auto deadline = std::chrono::steady_clock::now() + Scaled(kPatience);
    while (!scripted.load() && std::chrono::steady_clock::now() < deadline) ui_->RenderOverlays(sink_);
    for (int i = 0; i < 40; ++i) ui_->RenderOverlays(sink_);
  });
  TestThread script([&] {
    EXPECT_TRUE(capture->Run("start").has_value());
    // Stopped once it runs: a stop that comes before the HUD drew a frame takes the start back.
    const auto deadline = std::chrono::steady_clock::now() + Scaled(kPatience);
    while (std::chrono::steady_clock::now() < deadline && Started() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(capture->Run("stop").has_value());
    EXPECT_TRUE(capture->Run("stop").has_value()) << "stopping a stopped capture does nothing";
    scripted = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return presenter.Finished() && script.Finished(); }));
  PumpAndJoin(script, "the script");
  PumpAndJoin(presenter, "the presenter");
  EXPECT_TRUE(PumpUntil([&] {
    RunFrames(1);
    return SavedMessages() == 1;
  }));
  ASSERT_EQ(Captures().size(), 1u);

  // A second capture, stopped by the UI system's stop: the file is finished all the same.
  TestThread start([&] { EXPECT_TRUE(capture->Run("").has_value()); });
  PumpAndJoin(start, "the second start");
  EXPECT_TRUE(PumpUntil([&] {
    RunFrames(1);
    return Started() == 2;
  }));
  RunFrames(20);
  control_->BeginStop();
  TestThread late([&] { EXPECT_TRUE(capture->Run("").has_value()) << "its work is refused, not the call"; });
  late.Join("the command while stopping");
  module_->Stop();
  EXPECT_EQ(SavedMessages(), 2);
  const std::vector<std::filesystem::path> files = Captures();
  ASSERT_EQ(files.size(), 2u);
  for (const std::filesystem::path& file : files) EXPECT_EQ(file.extension(), ".csv") << file;
  EXPECT_EQ(services_->Registry().FindCommand("capture"), nullptr) << "the command leaves with the window";
}

// In every corner, the HUD covers neither the console nor the achievement toast's place.
TEST_F(HudTest, TheHudKeepsClearOfTheConsoleAndTheToastInEveryCorner) {
  HostSetup setup;
  setup.script.width = 1920;
  setup.script.height = 1080;
  setup.overrides.push_back("ui.gui.scale=1");
  ASSERT_NO_FATAL_FAILURE(StartWithDataFolder(std::move(setup)));
  const ui::Metrics metrics = ui_->GetTheme().metrics;
  for (const char* corner : {"top-left", "top-right", "bottom-left", "bottom-right"}) {
    SCOPED_TRACE(corner);
    Set("ui.gui.hud_corner", corner);
    for (const char* name : {"frametime", "console"}) ui_->SetOverlayVisible(name, true);
    RunFrames(3);
    InContext([&](ImGuiContext& g) {
      const std::vector<WindowRect> rects = DrawnRects(g, {"Frame times##overlay", "Console##tov"});
      ASSERT_EQ(rects.size(), 2u);
      const WindowRect& hud = rects[0];
      EXPECT_FALSE(Overlap(hud, rects[1])) << "over the console";
      const float x = g.IO.DisplaySize.x - metrics.toast_width - metrics.toast_margin;
      const float y = g.IO.DisplaySize.y - metrics.toast_offset - metrics.toast_margin;
      const WindowRect toast{"toast", ImVec2(x, y), ImVec2(x + metrics.toast_width, y + metrics.toast_height)};
      EXPECT_FALSE(Overlap(hud, toast)) << "over the toast";
      ExpectInside(g, rects);
      // In its corner's half of the display.
      const bool left = std::string_view(corner).ends_with("left");
      EXPECT_EQ(hud.min.x < g.IO.DisplaySize.x * 0.5f, left);
    });
    ui_->SetOverlayVisible("console", false);
    RunFrames(2);
    InContext([&](ImGuiContext& g) {
      const std::vector<WindowRect> rects = DrawnRects(g, {"Frame times##overlay"});
      ASSERT_EQ(rects.size(), 1u);
      const bool top = std::string_view(corner).starts_with("top");
      EXPECT_EQ(rects[0].min.y < g.IO.DisplaySize.y * 0.5f, top) << "back in its corner once the console is shut";
    });
  }
  // The opacity setting is the HUD's background alpha.
  Set("ui.gui.hud_opacity", "0.9");
  RunFrames(2);
  InContext([](ImGuiContext& g) {
    ImGuiWindow* hud = ImGui::FindWindowByName("Frame times##overlay");
    ASSERT_NE(hud, nullptr);
    EXPECT_NEAR(ImGui::ColorConvertU32ToFloat4(hud->DrawList->CmdBuffer.Size > 0 ? hud->DrawList->VtxBuffer[0].col : 0).w,
                0.9f * g.Style.Colors[ImGuiCol_WindowBg].w, 0.01f);
  });
}

}  // namespace
}  // namespace tov::test
