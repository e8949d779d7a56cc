// The console overlay in real Dear ImGui frames: its window, toolbar, output with
// selection and copy, and the input line with completion, history and hint, driven by
// scripted input events through the GUI host and read back from ImGui's state.
#include "console/console_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bind/bind_table.h"
#include "console_fixture.h"
#include "error_matchers.h"
#include "gui/gui_host.h"
#include "gui/style.h"
#include "imgui_internal.h"
#include "input_events.h"
#include "scripted_gui.h"
#include "system/ui_system.h"
#include "texture_sink.h"
#include "tov/hid/keys.h"

namespace tov::ui::test {
namespace {

using ::tov::test::AnswerTextureRequests;
using log::Level;
using enum hid::VirtualKey;


// What the console asks of its host.
struct RecordingHost final : IConsoleHost {
  bool CanUndock() override { return can_undock; }
  void Undock() override { ++undocks; }
  void Dock() override { ++docks; }
  void Close() override { ++closes; }
  void Activate() override { ++activations; }
  bool can_undock = false;
  int undocks = 0, docks = 0, closes = 0, activations = 0;
};

class ConsoleViewTest : public ConsoleFixture, public ::tov::test::ScriptedGui {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    Result<std::unique_ptr<GuiHost>> made = GuiHost::Create(
        [this](bool on) { text_input_.push_back(on); }, [](bool) {}, [this] { return clipboard_; },
        [this](std::string_view text) {
          clipboard_ = std::string(text);
          ++clipboard_writes_;
        });
    ASSERT_THAT(made, ::tov::test::Succeeds());
    gui_ = std::move(*made);
    gui_->SetDisplay(1280, 720, 1.0f);
    ApplyDefaultStyle(gui_->GetStyle(), system_.GetTheme().palette, system_.GetTheme().metrics);
    binds_.Register("console", kKeyGrave, "Toggle the console overlay", [] {});
    dialog_ = std::make_unique<ConsoleOverlayDialog>(system_, state_, host_, &binds_);
    state_.last_sequence = sink_.GetLatestSequence() + 1;  // what the tests write, not the set-up
    Show();
  }
  void TearDown() override {
    if (gui_) gui_->Clear();
    dialog_.reset();
    gui_.reset();
    ConsoleFixture::TearDown();
  }

  void Show() {
    gui_->Show(dialog_.get());
    dialog_->OnShow();
  }
  // The GUI host alone: an event goes straight to it; a frame is built as the UI system
  // builds one. ImGui takes queued input a few events a frame, so most input here comes
  // with a frame after each event.
  void DeliverNow(InputEvent& event) override { gui_->OnInput(event); }
  void BuildFrame() override { AnswerTextureRequests(gui_->Frame()); }
  ImGuiContext* GuiContext() override { return gui_->context; }

  void KeyAndRunFrame(InputEventType type, std::uint16_t key) { DeliverAndRunFrame(::tov::test::Key(type, key)); }
  void PressWith(std::uint16_t modifier, std::uint16_t key) {
    KeyAndRunFrame(InputEventType::KeyDown, modifier);
    PressAndRunFrames(key);
    KeyAndRunFrame(InputEventType::KeyUp, modifier);
  }
  void MouseAndRunFrame(InputEventType type, ImVec2 at) { DeliverAndRunFrame(::tov::test::Mouse(type, at.x, at.y)); }
  void ShiftClick(ImVec2 at) {
    KeyAndRunFrame(InputEventType::KeyDown, kKeyShift);
    ClickRunningFrameEach(at);
    KeyAndRunFrame(InputEventType::KeyUp, kKeyShift);
  }

 public:
  // A click into the input line, which then types.
  void ClickInput() { ClickRunningFrameEach(ImVec2(200.0f, Window()->Size.y - 30.0f)); }

 protected:
  // The console window open and its input line typing (the first frames give it the keyboard).
  void OpenAndFocus() {
    RunFrames(3);
    ASSERT_TRUE(InputActive());
  }

  ImGuiWindow* Window() {
    ImGuiWindow* window = nullptr;
    InContext([&](ImGuiContext&) { window = ImGui::FindWindowByName("Console##tov"); });
    return window;
  }
  // A child window of the console whose name begins with `name` ("##output", "##completions").
  ImGuiWindow* Child(std::string_view name) {
    ImGuiWindow* found = nullptr;
    InContext([&](ImGuiContext& g) {
      const std::string prefix = "Console##tov/" + std::string(name) + "_";
      for (ImGuiWindow* window : g.Windows) {
        if (std::string_view(window->Name).starts_with(prefix) && window->Active) found = window;
      }
    });
    return found;
  }
  bool InputActive() {
    bool active = false;
    InContext([&](ImGuiContext& g) {
      ImGuiWindow* window = ImGui::FindWindowByName("Console##tov");
      active = window != nullptr && g.ActiveId != 0 && g.ActiveId == window->GetID("##input");
    });
    return active;
  }
  bool PopupShown() { return Child("##completions") != nullptr; }
  // The centre of output row `row` (0: the first line the output shows).
  ImVec2 Row(int row) {
    ImGuiWindow* output = Child("##output");
    EXPECT_NE(output, nullptr);
    if (output == nullptr) return {};
    float pitch = 0.0f;
    InContext([&](ImGuiContext& g) { pitch = g.FontSize + g.Style.ItemSpacing.y; });
    return ImVec2(output->Pos.x + 40.0f, output->DC.CursorStartPos.y + pitch * static_cast<float>(row) + pitch * 0.4f);
  }
  // The centre of the toolbar button `label`, the `index`th control of the row (0: the
  // level combo, 5: the "Auto-scroll" box, 6: the start of the text filter's field).
  ImVec2 ToolbarControl(int index) {
    ImGuiWindow* window = Window();
    ImVec2 centre;
    InContext([&](ImGuiContext& g) {
      const ImGuiStyle& style = g.Style;
      const float frame = g.FontSize + 2.0f * style.FramePadding.y;
      float x = window->DC.CursorStartPos.x;
      const float widths[] = {
          frame * 2.0f + ImGui::CalcTextSize("critical").x,
          ImGui::CalcTextSize("Categories").x + 2.0f * style.FramePadding.x,
          ImGui::CalcTextSize("Clear").x + 2.0f * style.FramePadding.x,
          ImGui::CalcTextSize("Copy all").x + 2.0f * style.FramePadding.x,
          ImGui::CalcTextSize("Minimize").x + 2.0f * style.FramePadding.x,
          frame + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Auto-scroll").x,
          40.0f,
      };
      for (int i = 0; i < index; ++i) x += widths[i] + style.ItemSpacing.x;
      // The box of a checkbox is its part that takes a click for sure.
      const float middle = index == 5 ? frame * 0.5f : widths[index] * 0.5f;
      centre = ImVec2(x + middle, window->DC.CursorStartPos.y + frame * 0.5f);
    });
    return centre;
  }
  // The popup on top of the popup stack, once it has its size (a popup measures itself
  // in its first frame).
  ImGuiWindow* TopPopup() {
    RunFrames(2);
    ImGuiWindow* popup = nullptr;
    InContext([&](ImGuiContext& g) {
      if (!g.OpenPopupStack.empty()) popup = g.OpenPopupStack.back().Window;
    });
    return popup;
  }
  // Where the item `id` of `window` is under the mouse: found by moving the mouse down
  // the window a few pixels a frame, as a person would look for it.
  ImVec2 HoverFind(ImGuiWindow* window, ImGuiID id) {
    if (window == nullptr) {
      ADD_FAILURE() << "no window to look in";
      return {};
    }
    const ImVec2 origin = window->Pos;
    const ImVec2 size = window->Size;
    for (float y = origin.y + 1.0f; y < origin.y + size.y; y += 3.0f) {
      const ImVec2 at(origin.x + 12.0f, y);
      MouseAndRunFrame(InputEventType::MouseMove, at);
      ImGuiID hovered = 0;
      InContext([&](ImGuiContext& g) { hovered = g.HoveredId; });
      if (hovered == id) return at;
    }
    ADD_FAILURE() << "item " << id << " not found in " << window->Name << " at " << origin.x << "," << origin.y << " size "
                  << size.x << "x" << size.y;
    return {};
  }
  // Where each item of `window` lies, top to bottom, found by moving the mouse down it.
  std::vector<ImVec2> HoverItems(ImGuiWindow* window) {
    std::vector<ImVec2> found;
    ImGuiID last = 0;
    for (float y = window->Pos.y + 1.0f; y < window->Pos.y + window->Size.y; y += 3.0f) {
      const ImVec2 at(window->Pos.x + 12.0f, y);
      MouseAndRunFrame(InputEventType::MouseMove, at);
      ImGuiID hovered = 0;
      InContext([&](ImGuiContext& g) { hovered = g.HoveredId; });
      if (hovered != 0 && hovered != last) found.push_back(at);
      last = hovered;
    }
    return found;
  }
  // The id of the item `label` pushed under the index `index` in `window` (combo items, checkboxes).
  static ImGuiID IndexedId(ImGuiWindow* window, int index, const char* label) {
    return ImHashStr(label, 0, ImHashData(&index, sizeof(index), window->ID));
  }
  void Fill(int lines) {
    for (int i = 0; i < lines; ++i) state_.AppendLines(Level::Info, "fill", "line " + std::to_string(i));
  }

  UISystem system_;
  BindTable binds_;
  RecordingHost host_;
  std::unique_ptr<GuiHost> gui_;
  std::unique_ptr<ConsoleOverlayDialog> dialog_;
  std::vector<bool> text_input_;
  std::string clipboard_;
  int clipboard_writes_ = 0;
};

// ===================================================================================
// Window
// ===================================================================================

TEST_F(ConsoleViewTest, DockedAtTheTopLeftFullWidthAnd45PercentHigh) {
  RunFrames(2);
  ImGuiWindow* window = Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Active);
  EXPECT_EQ(window->Pos.x, 0.0f);
  EXPECT_EQ(window->Pos.y, 0.0f);
  EXPECT_EQ(window->Size.x, 1280.0f);
  EXPECT_FLOAT_EQ(window->Size.y, 720.0f * 0.45f);
  EXPECT_NE(window->Flags & ImGuiWindowFlags_NoMove, 0);
  EXPECT_NE(window->Flags & ImGuiWindowFlags_NoSavedSettings, 0);
  EXPECT_EQ(dialog_->WantsInput(), true);
  EXPECT_TRUE(InputActive()) << "showing the console gives its input line the keyboard";

  // The display changes: the window follows in proportion.
  gui_->SetDisplay(800, 600, 1.0f);
  RunFrames(2);
  EXPECT_EQ(window->Size.x, 800.0f);
  EXPECT_FLOAT_EQ(window->Size.y, 270.0f);
}

TEST_F(ConsoleViewTest, AZeroSizedDisplayDrawsNothingButTheConsoleStaysOpen) {
  gui_->SetDisplay(0, 0, 1.0f);
  RunFrames(2);
  EXPECT_EQ(Window(), nullptr);
  EXPECT_TRUE(gui_->Contains(dialog_.get()));
  gui_->SetDisplay(640, 480, 1.0f);
  RunFrames(2);
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(Window()->Size.x, 640.0f);
}

TEST_F(ConsoleViewTest, ResizingByTheGripKeepsTheProportionsWithinTheirBounds) {
  RunFrames(2);
  ImGuiWindow* window = Window();
  ASSERT_NE(window, nullptr);
  const ImVec2 grip(window->Size.x - 3.0f, window->Size.y - 3.0f);
  MouseAndRunFrame(InputEventType::MouseMove, grip);
  MouseAndRunFrame(InputEventType::MouseDown, grip);
  MouseAndRunFrame(InputEventType::MouseMove, ImVec2(640.0f, 216.0f));
  MouseAndRunFrame(InputEventType::MouseMove, ImVec2(643.0f, 219.0f));
  MouseAndRunFrame(InputEventType::MouseUp, ImVec2(643.0f, 219.0f));
  RunFrames(2);
  EXPECT_NEAR(state_.width_fraction, 0.5f, 0.01f);
  EXPECT_NEAR(state_.height_fraction, 0.3f, 0.01f);
  EXPECT_NEAR(window->Size.x, 640.0f, 8.0f);

  // Far smaller than allowed: the window keeps a fifth of the display's width.
  const ImVec2 grip2(window->Size.x - 3.0f, window->Size.y - 3.0f);
  MouseAndRunFrame(InputEventType::MouseMove, grip2);
  MouseAndRunFrame(InputEventType::MouseDown, grip2);
  MouseAndRunFrame(InputEventType::MouseMove, ImVec2(20.0f, 20.0f));
  MouseAndRunFrame(InputEventType::MouseMove, ImVec2(10.0f, 10.0f));
  MouseAndRunFrame(InputEventType::MouseUp, ImVec2(10.0f, 10.0f));
  RunFrames(2);
  EXPECT_GE(state_.width_fraction, 0.2f);
  EXPECT_GE(state_.height_fraction, 0.1f);
  EXPECT_NEAR(window->Size.x, 256.0f, 1.0f);
}

TEST_F(ConsoleViewTest, CollapsingByTheTitleBarAndMinimizeAreOneState) {
  OpenAndFocus();
  // The collapse arrow at the left of the title bar.
  ImVec2 arrow;
  InContext([&](ImGuiContext& g) { arrow = ImVec2(g.Style.FramePadding.x + g.FontSize * 0.5f, g.FontSize * 0.5f + g.Style.FramePadding.y); });
  ClickRunningFrameEach(arrow);
  RunFrames(2);
  EXPECT_EQ(state_.dock_state, ConsoleDockState::Minimized);
  EXPECT_TRUE(Window()->Collapsed) << "the next frames do not expand it again";
  ClickRunningFrameEach(arrow);
  RunFrames(2);
  EXPECT_EQ(state_.dock_state, ConsoleDockState::Docked);
  EXPECT_FALSE(Window()->Collapsed);

  ClickRunningFrameEach(ToolbarControl(4));  // "Minimize"
  RunFrames(2);
  EXPECT_EQ(state_.dock_state, ConsoleDockState::Minimized);
  EXPECT_TRUE(Window()->Collapsed);
}

TEST_F(ConsoleViewTest, TogglesGoToTheHostOnlyWhileUndocked) {
  EXPECT_FALSE(dialog_->OnToggleOpen());
  state_.dock_state = ConsoleDockState::Undocked;
  EXPECT_TRUE(dialog_->OnToggleOpen());
  EXPECT_EQ(host_.activations, 1);
  // Undocked, the toolbar offers "Dock" where "Minimize" was.
  RunFrames(3);
  ClickRunningFrameEach(ToolbarControl(4));
  EXPECT_EQ(host_.docks, 1);
  EXPECT_EQ(state_.dock_state, ConsoleDockState::Undocked) << "the host decides";
}

// ===================================================================================
// Output
// ===================================================================================

TEST_F(ConsoleViewTest, LinesAreDrawnInTheirLevelsColours) {
  for (int level = 0; level <= 7; ++level) {
    state_.AppendLines(static_cast<Level>(level), "colours", "level " + std::to_string(level));
  }
  RunFrames(3);
  ImGuiWindow* output = Child("##output");
  ASSERT_NE(output, nullptr);
  const UIStyle& theme = system_.GetTheme();
  std::vector<ImU32> colours;
  InContext([&](ImGuiContext&) {
    for (const ImVec4& colour : theme.overlay_style.level_colors) colours.push_back(ImGui::ColorConvertFloat4ToU32(colour));
  });
  std::vector<int> counts(colours.size(), 0);
  for (const ImDrawVert& vertex : output->DrawList->VtxBuffer) {
    for (std::size_t i = 0; i < colours.size(); ++i) counts[i] += vertex.col == colours[i];
  }
  for (std::size_t i = 0; i < colours.size(); ++i) EXPECT_GT(counts[i], 0) << "no text in the colour of level " << i;
  // "level 3" and "level 7" are both drawn in the info colour: twice the glyphs of one line.
  EXPECT_GE(counts[3], 2 * counts[2] - 8);
}

TEST_F(ConsoleViewTest, SelectedLinesAndAllLinesCopyToTheClipboard) {
  for (int i = 0; i < 6; ++i) state_.AppendLines(Level::Info, "sel", "row " + std::to_string(i));
  OpenAndFocus();

  // Ctrl+C with nothing selected copies nothing; the menu's Copy is disabled then.
  ClickRunningFrameEach(Row(5));
  KeyAndRunFrame(InputEventType::KeyDown, kKeyEscape);  // ClearOnEscape: the click selected row 5
  KeyAndRunFrame(InputEventType::KeyUp, kKeyEscape);
  ASSERT_EQ(dialog_->View().selection.Size, 0);
  const int writes = clipboard_writes_;
  PressWith(kKeyCtrl, 'C');
  EXPECT_EQ(clipboard_writes_, writes);

  ClickRunningFrameEach(Row(1));
  KeyAndRunFrame(InputEventType::KeyDown, kKeyShift);
  ClickRunningFrameEach(Row(3));
  KeyAndRunFrame(InputEventType::KeyUp, kKeyShift);
  KeyAndRunFrame(InputEventType::KeyDown, kKeyCtrl);
  ClickRunningFrameEach(Row(5));
  KeyAndRunFrame(InputEventType::KeyUp, kKeyCtrl);
  EXPECT_EQ(dialog_->View().selection.Size, 4);
  PressWith(kKeyCtrl, 'C');
  EXPECT_EQ(clipboard_, "row 1\nrow 2\nrow 3\nrow 5\n");

  // The selection follows the lines, not their places: new lines and lines falling off
  // the front do not move it.
  state_.AppendLines(Level::Info, "sel", "row 6");
  state_.output.pop_front();
  RunFrames(2);
  EXPECT_EQ(dialog_->View().CopyLines(false), "row 1\nrow 2\nrow 3\nrow 5\n");

  // "Copy all" copies what the filters let through, a line feed after each line.
  state_.SetCategoryShown("sel", false);
  state_.AppendConsoleLine(Level::Info, "mine");
  RunFrames(2);
  ClickRunningFrameEach(ToolbarControl(3));
  EXPECT_EQ(clipboard_, "mine\n");
  state_.SetCategoryShown("sel", true);
  RunFrames(2);
  ClickRunningFrameEach(ToolbarControl(3));
  EXPECT_EQ(clipboard_, "row 1\nrow 2\nrow 3\nrow 4\nrow 5\nrow 6\nmine\n");
  EXPECT_EQ(dialog_->View().CopyLines(false), "row 1\nrow 2\nrow 3\nrow 5\n");
}

// Ctrl+C as a keyboard tool plays it, at once: the events of a step reach the GUI
// together, and a frame runs after each step. Dear ImGui spreads them over frames only
// where one key changes twice, so Ctrl's release can share C's frame.
TEST_F(ConsoleViewTest, CtrlCCopiesTheSelectionHoweverTheChordsEventsFallIntoFrames) {
  for (int i = 0; i < 4; ++i) state_.AppendLines(Level::Info, "sel", "row " + std::to_string(i));
  OpenAndFocus();
  ClickRunningFrameEach(Row(2));
  ASSERT_EQ(dialog_->View().CopyLines(false), "row 2\n");

  struct Step {
    std::uint16_t key;
    bool down;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<Step>> frames;  // the events of each step
    bool copies;
  };
  constexpr Step kCtrlDown{kKeyCtrl, true}, kCtrlUp{kKeyCtrl, false}, kCDown{'C', true}, kCUp{'C', false};
  constexpr Step kShiftDown{kKeyShift, true}, kShiftUp{kKeyShift, false};
  const Case cases[] = {
      {"Ctrl first, then the rest at once, Ctrl let go before C", {{kCtrlDown}, {kCDown, kCtrlUp, kCUp}}, true},
      {"Ctrl first, then the rest at once, C let go first", {{kCtrlDown}, {kCDown, kCUp, kCtrlUp}}, true},
      {"all four at once", {{kCtrlDown, kCDown, kCtrlUp, kCUp}}, true},
      {"the presses, then the releases", {{kCtrlDown, kCDown}, {kCtrlUp, kCUp}}, true},
      {"one event a frame", {{kCtrlDown}, {kCDown}, {kCUp}, {kCtrlUp}}, true},
      {"Ctrl let go before C went down", {{kCtrlDown}, {kCtrlUp, kCDown, kCUp}}, false},
      {"Ctrl pressed and let go, then C", {{kCtrlDown, kCtrlUp}, {kCDown, kCUp}}, false},
      {"Ctrl+Shift+C is another chord", {{kCtrlDown, kShiftDown}, {kCDown, kCtrlUp, kShiftUp, kCUp}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int writes = clipboard_writes_;
      clipboard_.clear();
      for (const std::vector<Step>& frame : c.frames) {
        for (const Step& step : frame) {
          InputEvent event = ::tov::test::Key(step.down ? InputEventType::KeyDown : InputEventType::KeyUp, step.key);
          gui_->OnInput(event);
        }
        RunFrames(1);
      }
      RunFrames(3);  // what is still queued
      EXPECT_EQ(clipboard_writes_ - writes, c.copies ? 1 : 0) << "attempt " << attempt;
      if (c.copies) EXPECT_EQ(clipboard_, "row 2\n") << "attempt " << attempt;
    }
  }
  EXPECT_EQ(dialog_->View().CopyLines(false), "row 2\n") << "the chords left the selection as it was";
}

TEST_F(ConsoleViewTest, OneClickReachesTheToolbarAndTheOutputWhileTheLineTypes) {
  for (int i = 0; i < 3; ++i) state_.AppendLines(Level::Info, "click", "line " + std::to_string(i));
  OpenAndFocus();
  TypeRunningFrameEach("abc");
  ClickRunningFrameEach(ToolbarControl(3));  // "Copy all"
  EXPECT_EQ(clipboard_writes_, 1) << "the first click counts";
  EXPECT_EQ(clipboard_, "line 0\nline 1\nline 2\n");
  EXPECT_FALSE(InputActive()) << "the line let go of the keyboard";

  // Back in the line, a click on a line of the output selects it at once.
  ClickRunningFrameEach(ImVec2(200.0f, Window()->Size.y - 30.0f));
  ASSERT_TRUE(InputActive());
  ClickRunningFrameEach(Row(1));
  EXPECT_EQ(dialog_->View().CopyLines(false), "line 1\n");
  EXPECT_EQ(state_.input_text, "abc");

  // A click into the line itself keeps it typing.
  ClickRunningFrameEach(ImVec2(200.0f, Window()->Size.y - 30.0f));
  ClickRunningFrameEach(ImVec2(220.0f, Window()->Size.y - 30.0f));
  EXPECT_TRUE(InputActive());
}

// How far the output is scrolled, and how far from its end.
struct OutputScroll {
  float y = 0.0f;
  float to_end = 0.0f;
};

TEST_F(ConsoleViewTest, TheOutputFollowsNewLinesOnlyWhileKeptAtItsEndAndHoldsStillUnderAPress) {
  Fill(200);
  OpenAndFocus();
  RunFrames(2);
  const auto scroll = [this] {
    ImGuiWindow* output = Child("##output");
    EXPECT_NE(output, nullptr);
    return output == nullptr ? OutputScroll{} : OutputScroll{output->Scroll.y, output->ScrollMax.y - output->Scroll.y};
  };
  const auto more_lines = [this](int count) {
    for (int i = 0; i < count; ++i) state_.AppendLines(Level::Info, "more", "more " + std::to_string(i));
    RunFrames(3);
  };
  ASSERT_GT(scroll().y, 0.0f) << "the output starts at its end";
  ASSERT_EQ(scroll().to_end, 0.0f);
  more_lines(5);
  EXPECT_EQ(scroll().to_end, 0.0f) << "at its end, the output follows new lines";

  // A press on a line holds the output still, whatever arrives, until it is let go.
  ImGuiWindow* output = Child("##output");
  ASSERT_NE(output, nullptr);
  const ImVec2 on_line(output->Pos.x + 40.0f, output->Pos.y + output->Size.y * 0.5f);
  MouseAndRunFrame(InputEventType::MouseMove, on_line);
  MouseAndRunFrame(InputEventType::MouseDown, on_line);
  const float held = scroll().y;
  more_lines(5);
  EXPECT_EQ(scroll().y, held) << "the lines moved under the pointer while the button was held";
  MouseAndRunFrame(InputEventType::MouseUp, on_line);
  RunFrames(3);
  EXPECT_EQ(scroll().to_end, 0.0f) << "let go, the output follows again: the user did not scroll it away";
  EXPECT_EQ(dialog_->View().selection.Size, 1) << "the press selected the line under it";

  // Scrolled up by the user, it stays where it is; back at its end, it follows again.
  InputEvent wheel = ::tov::test::Mouse(InputEventType::MouseWheel, on_line.x, on_line.y);
  wheel.wheel = 2.0f;
  DeliverAndRunFrame(wheel);
  RunFrames(2);
  const OutputScroll up = scroll();
  ASSERT_GT(up.to_end, 0.0f);
  more_lines(5);
  EXPECT_EQ(scroll().y, up.y) << "a view scrolled up moved";
  wheel.wheel = -1000.0f;
  DeliverAndRunFrame(wheel);
  RunFrames(2);
  ASSERT_EQ(scroll().to_end, 0.0f);
  more_lines(5);
  EXPECT_EQ(scroll().to_end, 0.0f);

  // "Auto-scroll" off: the output stays at its end's old place; a line run still shows its answer.
  ClickRunningFrameEach(ToolbarControl(5));
  ASSERT_FALSE(state_.auto_scroll);
  const float still = scroll().y;
  more_lines(5);
  EXPECT_EQ(scroll().y, still) << "the output followed with Auto-scroll off";
  ClickInput();
  TypeRunningFrameEach("echo shown");
  PressAndRunFrames(kKeyEnter);
  RunFrames(3);
  EXPECT_EQ(scroll().to_end, 0.0f) << "the line run did not scroll to its answer";
  ClickRunningFrameEach(ToolbarControl(5));
  EXPECT_TRUE(state_.auto_scroll);
}

TEST_F(ConsoleViewTest, TheTextFilterFieldFiltersTheOutputAsItIsTyped) {
  state_.AppendLines(Level::Info, "title", "key 0x31 down");
  state_.AppendLines(Level::Info, "title", "palette 2");
  state_.AppendLines(Level::Info, "host", "GUI text input off");
  OpenAndFocus();
  const auto shown = [this] {
    std::vector<std::string> texts;
    for (const ConsoleLine* line : dialog_->View().visible) texts.push_back(line->text);
    return texts;
  };
  ClickRunningFrameEach(ToolbarControl(6));
  RunFrames(2);
  TypeRunningFrameEach("-key, -gui");
  RunFrames(2);
  EXPECT_EQ(state_.TextFilter(), "-key, -gui");
  EXPECT_EQ(shown(), std::vector<std::string>{"palette 2"});
  // Escape leaves the field and keeps what it filters.
  PressAndRunFrames(kKeyEscape);
  RunFrames(2);
  EXPECT_EQ(state_.TextFilter(), "-key, -gui");
  EXPECT_EQ(shown(), std::vector<std::string>{"palette 2"});
  EXPECT_EQ(host_.closes, 0) << "Escape from the field closed the console";
  InContext([](ImGuiContext& g) { EXPECT_EQ(g.ActiveId, 0u) << "the field kept the keyboard"; });
  // The console's key closes the console from the field too, and types nothing there.
  ClickRunningFrameEach(ToolbarControl(6));
  RunFrames(2);
  KeyAndRunFrame(InputEventType::KeyDown, kKeyGrave);
  DeliverAndRunFrame(::tov::test::Char('`'));
  KeyAndRunFrame(InputEventType::KeyUp, kKeyGrave);
  EXPECT_EQ(host_.closes, 1);
  EXPECT_EQ(state_.TextFilter(), "-key, -gui");
  // The filter stays while the console is hidden and shown again.
  gui_->Clear();
  Show();
  RunFrames(3);
  EXPECT_EQ(shown(), std::vector<std::string>{"palette 2"});
}

TEST_F(ConsoleViewTest, TheContextMenuCopiesTheSelectionOrEverything) {
  for (int i = 0; i < 3; ++i) state_.AppendLines(Level::Info, "menu", "item " + std::to_string(i));
  OpenAndFocus();
  auto right_click = [&](ImVec2 at) {
    MouseAndRunFrame(InputEventType::MouseMove, at);
    DeliverAndRunFrame(::tov::test::Mouse(InputEventType::MouseDown, at.x, at.y, 1));
    DeliverAndRunFrame(::tov::test::Mouse(InputEventType::MouseUp, at.x, at.y, 1));
    RunFrames(1);
  };
  auto choose = [&](const char* item) {
    ImGuiWindow* menu = TopPopup();
    ASSERT_NE(menu, nullptr);
    ClickRunningFrameEach(HoverFind(menu, menu->GetID(item)));
  };
  // Nothing selected (a right-click on a line would select it): "Copy" does nothing,
  // "Copy all" copies every visible line.
  right_click(Row(6));
  ImGuiWindow* menu = TopPopup();
  ASSERT_NE(menu, nullptr);
  const ImVec2 copy_all = HoverFind(menu, menu->GetID("Copy all"));
  float pitch = 0.0f;
  InContext([&](ImGuiContext& g) { pitch = g.FontSize + g.Style.ItemSpacing.y; });
  ClickRunningFrameEach(ImVec2(copy_all.x, copy_all.y - pitch));  // "Copy", disabled: it cannot even be hovered
  EXPECT_EQ(clipboard_writes_, 0) << "Copy is disabled without a selection";
  ASSERT_EQ(TopPopup(), menu) << "a click on a disabled item leaves the menu open";
  ClickRunningFrameEach(copy_all);
  EXPECT_EQ(clipboard_, "item 0\nitem 1\nitem 2\n");

  ClickRunningFrameEach(Row(1));
  right_click(Row(1));
  choose("Copy");
  EXPECT_EQ(clipboard_, "item 1\n");
}

TEST_F(ConsoleViewTest, TheLevelComboAndTheCategoriesPopupFilterTheOutput) {
  const log::LogCategory alpha{"alpha", "", 0xFFFF};
  const log::LogCategory beta{"beta", "", 0xFFFF};
  log::Write(beta, Level::Info, "beta info");
  log::Write(alpha, Level::Critical, "alpha critical");
  OpenAndFocus();
  state_.AppendConsoleLine(Level::Debug, "own debug");

  // The combo offers trace to critical, not off.
  ClickRunningFrameEach(ToolbarControl(0));
  ImGuiWindow* combo = TopPopup();
  ASSERT_NE(combo, nullptr);
  ClickRunningFrameEach(HoverFind(combo, IndexedId(combo, 6, "critical")));
  EXPECT_EQ(state_.minimum_level, 6);
  RunFrames(1);
  std::vector<std::string> visible;
  for (const ConsoleLine* line : dialog_->View().visible) visible.push_back(line->text);
  EXPECT_EQ(visible, (std::vector<std::string>{"alpha critical", "own debug"}))
      << "below critical only the console's own lines stay";
  ClickRunningFrameEach(ToolbarControl(0));
  combo = TopPopup();
  ASSERT_NE(combo, nullptr);
  ClickRunningFrameEach(HoverFind(combo, IndexedId(combo, 0, "trace")));
  EXPECT_EQ(state_.minimum_level, 0);

  // The categories popup: one checkbox per category seen, in byte-wise order.
  ClickRunningFrameEach(ToolbarControl(1));
  ImGuiWindow* categories = TopPopup();
  ASSERT_NE(categories, nullptr);
  const ImVec2 beta_box = HoverFind(categories, IndexedId(categories, 1, "beta"));
  const ImVec2 alpha_box = HoverFind(categories, IndexedId(categories, 0, "alpha"));
  EXPECT_LT(alpha_box.y, beta_box.y);
  ClickRunningFrameEach(alpha_box);
  EXPECT_FALSE(state_.IsCategoryShown("alpha"));
  EXPECT_TRUE(state_.IsCategoryShown("beta"));
  RunFrames(1);
  visible.clear();
  for (const ConsoleLine* line : dialog_->View().visible) visible.push_back(line->text);
  EXPECT_EQ(visible, (std::vector<std::string>{"beta info", "own debug"}));
  ClickRunningFrameEach(alpha_box);
  EXPECT_TRUE(state_.IsCategoryShown("alpha"));
}

// Text that is hard to draw: invalid UTF-8, control bytes, NUL, very long lines.
TEST_F(ConsoleViewTest, HostileLinesAreDrawnWithoutHarm) {
  const std::string long_line(64 * 1024, 'w');
  std::string mixed;
  for (int i = 0; i < 64 * 1024; ++i) mixed += static_cast<char>(i % 256);
  state_.AppendLines(Level::Info, "bad", "\xff\xfe\xc3(\xe2\x82 end");
  state_.AppendLines(Level::Info, "bad", std::string("nul\0in\x01\x1b[31m\r\x7f", 15));
  state_.AppendLines(Level::Error, "bad", long_line);
  state_.AppendLines(Level::Error, "bad", mixed);
  state_.AppendLines(Level::Error, "bad", std::string(1024 * 1024, '\xe3'));
  OpenAndFocus();
  // Scrolled to the right end of the longest lines too.
  ImGuiWindow* output = Child("##output");
  ASSERT_NE(output, nullptr);
  output->ScrollTarget.x = output->ScrollMax.x > 0 ? output->ScrollMax.x : 1e9f;
  RunFrames(3);
  EXPECT_GT(output->ScrollMax.x, 64.0f * 1024.0f) << "the scroll range covers the long lines";
  // The draw list holds only what can show, not a quad per byte.
  EXPECT_LT(output->DrawList->VtxBuffer.Size, 40000);

  // The same in the input line (its text survives hiding, and shows again).
  gui_->Remove(dialog_.get());
  state_.input_text = "cat " + long_line + "\xff\xc3(";
  Show();
  RunFrames(3);
  ASSERT_TRUE(InputActive());
  TypeRunningFrameEach("x");
  EXPECT_EQ(state_.input_text.size(), long_line.size() + 8) << "typing goes to the end of the shown text";
  PressAndRunFrames(kKeyEnter);
  EXPECT_EQ(state_.input_text, "");
  ASSERT_FALSE(other_.runs.empty());
  EXPECT_TRUE(other_.runs.back() == "cat(" + long_line + "\xff\xc3(x)") << "the line ran as typed";
  // Its echo is longer than an output line keeps: it is cut.
  ASSERT_FALSE(state_.output.empty());
  EXPECT_EQ(state_.output.back().text, "> cat " + long_line.substr(0, ConsoleState::kMaxLineBytes - 6));
}

// A NUL byte in a line (the log takes any bytes) would end the clipboard's C string
// there and lose every later line: it is copied as U+FFFD and every line comes whole.
TEST_F(ConsoleViewTest, CopiesKeepEveryLineWholeAndANulBecomesTheReplacementCharacter) {
  for (const std::string& text : {std::string("a\0b", 3), std::string(1, '\0'), std::string("end\0", 4)}) {
    state_.AppendLines(Level::Info, "nul", text);
  }
  state_.AppendLines(Level::Info, "nul", "after");
  const std::string expected = "a\xEF\xBF\xBD" "b\n\xEF\xBF\xBD\nend\xEF\xBF\xBD\nafter\n";
  OpenAndFocus();
  ClickRunningFrameEach(ToolbarControl(3));  // "Copy all"
  EXPECT_EQ(clipboard_, expected);

  clipboard_.clear();
  ClickRunningFrameEach(Row(0));
  ShiftClick(Row(3));
  ASSERT_EQ(dialog_->View().selection.Size, 4);
  PressWith(kKeyCtrl, 'C');
  EXPECT_EQ(clipboard_, expected);
}

// ===================================================================================
// Selection across changes of the list
// ===================================================================================

// Dear ImGui keeps the line a shift-click extends from as an index into the list. After
// the list changed under it (cleared, trimmed at the front, filtered) a shift-click
// extends from the line that was clicked if it is still shown, and from nowhere (it
// selects just the line clicked) if it is gone; never from a stale index, which selected
// lines never clicked and read past the list's end.
struct AnchorCase {
  const char* name;
  std::function<void(ConsoleViewTest&)> change;  // what happens after "row 4" was clicked
  int row;                                       // the row then shift-clicked
  std::string copied;                            // what Ctrl+C copies then
};

class ConsoleSelectionAnchorTest : public ConsoleViewTest, public ::testing::WithParamInterface<AnchorCase> {
 public:
  void AddNewLines(int count = 3, std::string_view category = "sel") {
    for (int i = 0; i < count; ++i) state_.AppendLines(Level::Info, category, "new " + std::to_string(i));
  }
  void ClickToolbar(int index) { ClickRunningFrameEach(ToolbarControl(index)); }
  void RunLine(std::string_view line) {
    ClickInput();
    ASSERT_TRUE(InputActive());
    TypeRunningFrameEach(line);
    PressAndRunFrames(kKeyEnter);
  }
  void SetRangeSourceIndex(ImGuiSelectionUserData index) {
    ImGuiWindow* output = Child("##output");
    ASSERT_NE(output, nullptr);
    InContext([&](ImGuiContext&) {
      ImGuiMultiSelectState* storage = ImGui::GetMultiSelectState(output->ID);
      ASSERT_NE(storage, nullptr);
      ASSERT_EQ(storage->RangeSrcItem, 4) << "the clicked line is the range source";
      storage->RangeSrcItem = index;
    });
  }
  ConsoleState& State() { return state_; }
};

TEST_P(ConsoleSelectionAnchorTest, AShiftClickExtendsOnlyFromTheClickedLineWhileItIsShown) {
  const AnchorCase& c = GetParam();
  for (int i = 0; i < 6; ++i) state_.AppendLines(Level::Info, i < 2 ? "early" : "sel", "row " + std::to_string(i));
  OpenAndFocus();
  ClickRunningFrameEach(Row(4));
  ASSERT_EQ(dialog_->View().CopyLines(false), "row 4\n");

  c.change(*this);
  RunFrames(2);
  ShiftClick(Row(c.row));
  PressWith(kKeyCtrl, 'C');
  EXPECT_EQ(clipboard_, c.copied);
  const std::string copied = dialog_->View().CopyLines(false);
  EXPECT_EQ(copied, c.copied);
  EXPECT_EQ(dialog_->View().selection.Size, std::count(copied.begin(), copied.end(), '\n'))
      << "nothing but the shown lines is selected";
}

INSTANTIATE_TEST_SUITE_P(
    ListChanges, ConsoleSelectionAnchorTest,
    ::testing::Values(
        AnchorCase{"TheClearButton",
                   [](ConsoleViewTest& t) {
                     auto& self = static_cast<ConsoleSelectionAnchorTest&>(t);
                     self.ClickToolbar(2);
                     self.AddNewLines();
                   },
                   1, "new 1\n"},
        AnchorCase{"TheClearLine",
                   [](ConsoleViewTest& t) {
                     auto& self = static_cast<ConsoleSelectionAnchorTest&>(t);
                     self.RunLine("clear");
                     self.AddNewLines();
                   },
                   1, "new 1\n"},
        AnchorCase{"LinesFallingOffTheFront",
                   [](ConsoleViewTest& t) {
                     auto& self = static_cast<ConsoleSelectionAnchorTest&>(t);
                     for (int i = 0; i < 2; ++i) self.State().output.pop_front();
                   },
                   0, "row 2\nrow 3\nrow 4\n"},
        // New lines fill the clicked line's place in the list again ("new 3").
        AnchorCase{"TheClickedLineFallingOff",
                   [](ConsoleViewTest& t) {
                     auto& self = static_cast<ConsoleSelectionAnchorTest&>(t);
                     for (int i = 0; i < 5; ++i) self.State().output.pop_front();
                     self.AddNewLines(6);
                   },
                   2, "new 1\n"},
        AnchorCase{"AFilterTakingOutLinesBeforeIt",
                   [](ConsoleViewTest& t) {
                     static_cast<ConsoleSelectionAnchorTest&>(t).State().SetCategoryShown("early", false);
                   },
                   0, "row 2\nrow 3\nrow 4\n"},
        AnchorCase{"AFilterTakingOutItsLine",
                   [](ConsoleViewTest& t) {
                     auto& self = static_cast<ConsoleSelectionAnchorTest&>(t);
                     self.State().SetCategoryShown("sel", false);
                     self.AddNewLines(4, "early");
                   },
                   1, "row 1\n"},
        // With the keyboard in the input line (the output does not mend its own state
        // then), an index past the list's end is never used.
        AnchorCase{"AnIndexPastTheEndFromDearImGui",
                   [](ConsoleViewTest& t) {
                     auto& self = static_cast<ConsoleSelectionAnchorTest&>(t);
                     self.ClickInput();
                     self.SetRangeSourceIndex(1000);
                   },
                   1, "row 1\n"}),
    [](const ::testing::TestParamInfo<AnchorCase>& info) { return std::string(info.param.name); });


// ===================================================================================
// Input line
// ===================================================================================

TEST_F(ConsoleViewTest, EnterRunsTheLineAndTheInputLineTypesOnAtItsEnd) {
  OpenAndFocus();
  TypeRunningFrameEach("test.count 5");
  EXPECT_EQ(state_.input_text, "test.count 5");
  EXPECT_EQ(dialog_->View().hint, "test.count i32 = 3, default 3, range 0 to 10. How many");
  PressAndRunFrames(kKeyEnter);
  EXPECT_EQ(OutputTexts(state_), (std::vector<std::string>{"> test.count 5", "test.count = 5"}));
  EXPECT_EQ(state_.input_text, "");
  EXPECT_EQ(settings_.count.Get(), 5);
  EXPECT_TRUE(InputActive()) << "the line keeps the keyboard";
  TypeRunningFrameEach("x");
  EXPECT_EQ(state_.input_text, "x") << "what is typed right after Enter is not lost";
  EXPECT_EQ(text_input_, (std::vector<bool>{true})) << "text input stays on across Enter";
  PressAndRunFrames(kKeyBackspace);
  ASSERT_EQ(state_.input_text, "");

  // Up brings the line back (the cursor at its end), Down empties the input again.
  PressAndRunFrames(kKeyUp);
  EXPECT_EQ(state_.input_text, "test.count 5");
  TypeRunningFrameEach("0");
  EXPECT_EQ(state_.input_text, "test.count 50");
  PressAndRunFrames(kKeyDown);
  EXPECT_EQ(state_.input_text, "");

  // Enter on an empty line runs nothing but keeps the keyboard.
  const std::size_t lines = state_.output.size();
  PressAndRunFrames(kKeyEnter);
  RunFrames(2);
  EXPECT_EQ(state_.output.size(), lines);
  EXPECT_EQ(state_.history.size(), 1u);
  EXPECT_TRUE(InputActive());
}

TEST_F(ConsoleViewTest, TabCompletesToTheCommonPrefixThenToTheOneCandidate) {
  OpenAndFocus();
  TypeRunningFrameEach("test.fl");
  EXPECT_TRUE(PopupShown());
  EXPECT_EQ(dialog_->View().candidates.size(), 3u);
  PressAndRunFrames(kKeyTab);
  EXPECT_EQ(state_.input_text, "test.fl") << "test.flag and test.floor share only test.fl";
  EXPECT_TRUE(PopupShown());
  TypeRunningFrameEach("o");
  ASSERT_EQ(dialog_->View().candidates.size(), 1u);
  PressAndRunFrames(kKeyTab);
  EXPECT_EQ(state_.input_text, "test.floor ");
  RunFrames(1);
  EXPECT_FALSE(PopupShown());
  EXPECT_EQ(dialog_->View().hint, "test.floor i64 = 5, default 5. At least one");
  TypeRunningFrameEach("7");
  PressAndRunFrames(kKeyEnter);
  EXPECT_EQ(state_.output.back().text, "test.floor = 7");
  RunFrames(2);  // the line takes the keyboard back on the next frames

  // Several candidates whose common prefix is longer than the input: extended, popup kept.
  TypeRunningFrameEach("cf");
  PressAndRunFrames(kKeyTab);
  EXPECT_EQ(state_.input_text, "cfg.");
  EXPECT_TRUE(PopupShown());
}

TEST_F(ConsoleViewTest, UpAndDownWalkTheCandidatesAndEnterAcceptsTheSelectedOne) {
  OpenAndFocus();
  TypeRunningFrameEach("c");
  ASSERT_EQ(dialog_->View().candidates.size(), 5u);
  EXPECT_EQ(dialog_->View().selected, -1);
  PressAndRunFrames(kKeyDown);
  EXPECT_EQ(dialog_->View().selected, 0) << "from none to the first";
  EXPECT_EQ(dialog_->View().hint, "clear. Empties the console output") << "the hint describes the selected candidate";
  PressAndRunFrames(kKeyUp);
  EXPECT_EQ(dialog_->View().selected, 4) << "from the first to the last";
  PressAndRunFrames(kKeyUp);
  EXPECT_EQ(dialog_->View().selected, 3);
  EXPECT_EQ(state_.input_text, "c") << "walking the candidates leaves the text alone";
  PressAndRunFrames(kKeyEnter);
  EXPECT_EQ(state_.input_text, "cfg.zeta ");
  EXPECT_TRUE(state_.output.empty()) << "accepting runs nothing";
  EXPECT_TRUE(state_.history.empty());
  RunFrames(2);
  EXPECT_FALSE(PopupShown());
  EXPECT_TRUE(InputActive());
  TypeRunningFrameEach("true");
  EXPECT_EQ(state_.input_text, "cfg.zeta true") << "typing goes on after the accepted name";
}

TEST_F(ConsoleViewTest, AClickOnACandidateAcceptsIt) {
  OpenAndFocus();
  TypeRunningFrameEach("cfg");
  ImGuiWindow* popup = Child("##completions");
  ASSERT_NE(popup, nullptr);
  // Rows: the heading "cfg" (not an item), then cfg.alpha, then cfg.zeta.
  const std::vector<ImVec2> rows = HoverItems(popup);
  ASSERT_EQ(rows.size(), 2u);
  ClickRunningFrameEach(rows[1]);
  EXPECT_EQ(state_.input_text, "cfg.zeta ");
  RunFrames(2);
  EXPECT_FALSE(PopupShown());
  EXPECT_TRUE(InputActive());
}

TEST_F(ConsoleViewTest, EscapeFirstDismissesTheCandidatesThenClosesTheConsole) {
  state_.AddHistory("cfg.alpha true");
  OpenAndFocus();
  TypeRunningFrameEach("cf");
  ASSERT_TRUE(PopupShown());
  PressAndRunFrames(kKeyEscape);
  EXPECT_FALSE(PopupShown());
  EXPECT_EQ(host_.closes, 0);
  EXPECT_EQ(state_.input_text, "cf") << "Escape did not revert the line";
  EXPECT_TRUE(InputActive());
  // Dismissed, Up walks the history.
  PressAndRunFrames(kKeyUp);
  EXPECT_EQ(state_.input_text, "cfg.alpha true");
  // Any edit brings the popup back; the next Escape dismisses it again, the one after closes.
  KeyAndRunFrame(InputEventType::KeyDown, kKeyBackspace);
  KeyAndRunFrame(InputEventType::KeyUp, kKeyBackspace);
  EXPECT_EQ(state_.input_text, "cfg.alpha tru");
  TypeRunningFrameEach("\b");
  PressAndRunFrames(kKeyEscape);
  EXPECT_EQ(host_.closes, 1) << "no candidates for a line with a space: Escape closes";
}

TEST_F(ConsoleViewTest, ASpaceClosesThePopupAndTabThenDoesNothing) {
  OpenAndFocus();
  TypeRunningFrameEach("test.count");
  EXPECT_TRUE(PopupShown());
  TypeRunningFrameEach(" ");
  EXPECT_FALSE(PopupShown());
  PressAndRunFrames(kKeyTab);
  EXPECT_EQ(state_.input_text, "test.count ");
  EXPECT_EQ(dialog_->View().hint, "test.count i32 = 3, default 3, range 0 to 10. How many");
}

// The completion popup sits directly above the input line, over the bottom of the
// output. A view kept at its end keeps its newest line above the popup; a view the user
// scrolled up does not move.
struct PopupCoverCase {
  const char* name;
  int earlier_lines;  // lines in the output before the line is run
  bool scrolled_up;   // the user scrolled the output up before typing
  const char* prefix; // what is typed: it shows candidates
};

class ConsolePopupCoverTest : public ConsoleViewTest, public ::testing::WithParamInterface<PopupCoverCase> {
 protected:
  struct Rect {
    float top = 0.0f, bottom = 0.0f;
  };
  // Where the output's last line lies on the screen now.
  Rect LastLine() {
    ImGuiWindow* output = Child("##output");
    EXPECT_NE(output, nullptr);
    const auto count = static_cast<float>(dialog_->View().visible.size());
    Rect line;
    InContext([&](ImGuiContext& g) {
      const float pitch = g.FontSize + g.Style.ItemSpacing.y;
      line.top = output->DC.CursorStartPos.y + pitch * (count - 1.0f);
      line.bottom = line.top + g.FontSize;
    });
    return line;
  }
  float ScrollY() {
    ImGuiWindow* output = Child("##output");
    return output == nullptr ? -1.0f : output->Scroll.y;
  }
};

TEST_P(ConsolePopupCoverTest, TheNewestLineStaysAboveTheCompletionPopup) {
  const PopupCoverCase& c = GetParam();
  Fill(c.earlier_lines);
  OpenAndFocus();
  TypeRunningFrameEach("echo the newest line");
  PressAndRunFrames(kKeyEnter);
  RunFrames(3);
  ASSERT_EQ(state_.output.back().text, "the newest line");
  if (c.scrolled_up) {
    ImGuiWindow* output = Child("##output");
    ASSERT_NE(output, nullptr);
    const ImVec2 over(output->Pos.x + 40.0f, output->Pos.y + output->Size.y * 0.5f);
    InputEvent wheel = ::tov::test::Mouse(InputEventType::MouseWheel, over.x, over.y);
    wheel.wheel = 2.0f;
    DeliverAndRunFrame(wheel);
    RunFrames(2);
    ASSERT_TRUE(InputActive()) << "the wheel left the input line typing";
  }
  const float scroll_before = ScrollY();

  TypeRunningFrameEach(c.prefix);
  RunFrames(3);
  ImGuiWindow* popup = Child("##completions");
  ASSERT_NE(popup, nullptr) << "typing '" << c.prefix << "' shows no candidates";
  ImGuiWindow* output = Child("##output");
  ASSERT_NE(output, nullptr);
  if (c.scrolled_up) {
    EXPECT_EQ(ScrollY(), scroll_before) << "the popup moved a view the user had scrolled up";
    return;
  }
  const Rect line = LastLine();
  EXPECT_GE(line.top, output->InnerRect.Min.y) << "the newest line went out of the output's top";
  EXPECT_LE(line.bottom, output->InnerRect.Max.y) << "the newest line is below the output's visible part";
  EXPECT_LE(line.bottom, popup->Pos.y) << "the popup (top " << popup->Pos.y << ") covers the newest line (" << line.top
                                       << " to " << line.bottom << ")";

  // Dismissed, the popup gives the room back: the newest line is at the output's end again.
  PressAndRunFrames(kKeyEscape);
  RunFrames(3);
  ASSERT_FALSE(PopupShown());
  EXPECT_EQ(output->Scroll.y, output->ScrollMax.y) << "the output did not go back to its end";
  EXPECT_LE(LastLine().bottom, output->InnerRect.Max.y);
}

INSTANTIATE_TEST_SUITE_P(
    Console, ConsolePopupCoverTest,
    ::testing::Values(PopupCoverCase{"AFullOutput", 200, false, "c"},
                      PopupCoverCase{"AFullOutputAndATallerPopup", 200, false, "t"},
                      PopupCoverCase{"AnOutputThatFillsHalfTheWindow", 8, false, "c"},
                      PopupCoverCase{"AViewScrolledUp", 200, true, "c"}),
    [](const ::testing::TestParamInfo<PopupCoverCase>& info) { return std::string(info.param.name); });

TEST_F(ConsoleViewTest, TheConsolesOwnKeyClosesItAndTypesNothing) {
  // The character of the key that opened the console does not land in the line.
  gui_->Remove(dialog_.get());
  Show();
  TypeRunningFrameEach("`");
  RunFrames(2);
  ASSERT_TRUE(InputActive());
  EXPECT_EQ(state_.input_text, "");

  TypeRunningFrameEach("ab");
  InputEvent down = ::tov::test::Key(InputEventType::KeyDown, kKeyGrave);
  gui_->OnInput(down);
  InputEvent grave = ::tov::test::Char('`');
  gui_->OnInput(grave);
  RunFrames(1);
  EXPECT_EQ(host_.closes, 1);
  EXPECT_EQ(state_.input_text, "ab");
  KeyAndRunFrame(InputEventType::KeyUp, kKeyGrave);

  // Bound to another key, the grave accent is just a character. A key the line has no use
  // for is not the line's: the GUI leaves it to the key binding (whose action closes the
  // console), and the line does not close the console as well.
  binds_.Unregister("console");
  binds_.Register("console", hid::MakeChord(kKeyF1, hid::kModCtrl), "Toggle the console overlay", [] {});
  gui_->Remove(dialog_.get());
  Show();
  RunFrames(2);
  TypeRunningFrameEach("`");
  EXPECT_EQ(state_.input_text, "ab`");
  KeyAndRunFrame(InputEventType::KeyDown, kKeyCtrl);
  InputEvent f1 = ::tov::test::Key(InputEventType::KeyDown, kKeyF1, hid::kModCtrl);
  gui_->OnInput(f1);
  EXPECT_FALSE(f1.handled) << "the GUI kept the key from its binding";
  RunFrames(1);
  KeyAndRunFrame(InputEventType::KeyUp, kKeyF1);
  KeyAndRunFrame(InputEventType::KeyUp, kKeyCtrl);
  EXPECT_EQ(host_.closes, 1);
}

}  // namespace
}  // namespace tov::ui::test
