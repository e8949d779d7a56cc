// The console through the module's exports: the real console key opens it docked over
// the window, it takes input away from the title, its commands live in the host's
// registry while the window is open, its history survives a restart of the UI, and
// console work from other threads is safe while a presenter renders and the UI stops.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "error_matchers.h"
#include "harness.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "texture_sink.h"
#include "tov/base/log.h"
#include "tov/hid/keys.h"
#include "tov/ui/dialog.h"

namespace tov::test {
namespace {

using hid::InputEvent;
using hid::InputEventType;
using log::Level;
using enum hid::VirtualKey;


// A scratch user data folder, so the history file of the test is its own.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/tovui-console-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ConsoleTest : public WindowedModuleTest {
 protected:
  // With a user data folder of the test's own, where the console keeps its history.
  void StartWindowed(std::vector<std::string> extra = {}) {
    HostSetup setup;
    setup.overrides.push_back("paths.user_data_dir=" + folder_.Path().string());
    for (std::string& o : extra) setup.overrides.push_back(std::move(o));
    ASSERT_NO_FATAL_FAILURE(WindowedModuleTest::StartWindowed(std::move(setup)));
  }
  // A line typed and entered, then the frames the line needs to take the keyboard back.
  void Enter(std::string_view line) {
    TypeRunningFrameEach(line);
    PressAndRunFrames(kKeyEnter);
    control_->PumpEvents(0);
    RunFrames(2);
  }
  bool ConsoleOpen() {
    Result<ui::IDialog*> console = ui_->FindOverlay("console");
    return console && ui_->IsAnyOverlayOpen() && ui_->HasOpenDialogs();
  }
  // Everything the console shows, through its "Copy all" button and the window's clipboard.
  std::string CopyAll() {
    ImVec2 at;
    InContext([&](ImGuiContext& g) {
      ImGuiWindow* window = ImGui::FindWindowByName("Console##tov");
      ASSERT_NE(window, nullptr);
      const ImGuiStyle& style = g.Style;
      const float frame = g.FontSize + 2.0f * style.FramePadding.y;
      float x = window->DC.CursorStartPos.x;
      x += frame * 2.0f + ImGui::CalcTextSize("critical").x + style.ItemSpacing.x;
      x += ImGui::CalcTextSize("Categories").x + 2.0f * style.FramePadding.x + style.ItemSpacing.x;
      x += ImGui::CalcTextSize("Clear").x + 2.0f * style.FramePadding.x + style.ItemSpacing.x;
      at = ImVec2(x + 10.0f, window->DC.CursorStartPos.y + frame * 0.5f);
    });
    journal_->ClearCalls();
    ClickRunningFrameEach(at);
    const std::vector<DriverCall> set = journal_->CallsNamed("SetClipboardText");
    EXPECT_EQ(set.size(), 1u) << "Copy all put one text on the clipboard";
    return set.empty() ? std::string() : set.back().args;
  }
  std::vector<InputEventType> DeliveredTypes() const {
    std::vector<InputEventType> types;
    for (const InputEvent& event : input_->Delivered()) types.push_back(event.type);
    return types;
  }

  ScratchFolder folder_;
};

TEST_F(ConsoleTest, TheConsoleKeyOpensItDockedAndItTakesTheTitlesInput) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  Result<SettingBase*> bind = services_->Registry().FindSetting("ui.bind.console");
  ASSERT_THAT(bind, test::Succeeds());
  EXPECT_EQ((*bind)->GetDefaultText(), "`");

  input_->ClearDelivered();
  PressAndRunFrames(kKeyGrave, 0, '`');
  ASSERT_TRUE(ConsoleOpen());
  EXPECT_TRUE(input_->IsSuspended()) << "the open console takes input away from the title";
  EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::KeyUp}))
      << "the key that opened the console, and its character, are the console's";
  RunFrames(2);
  InContext([](ImGuiContext& g) {
    ImGuiWindow* window = ImGui::FindWindowByName("Console##tov");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Pos.x, 0.0f);
    EXPECT_EQ(window->Pos.y, 0.0f);
    EXPECT_EQ(window->Size.x, 1280.0f);
    EXPECT_FLOAT_EQ(window->Size.y, 720.0f * 0.45f);
    EXPECT_EQ(g.ActiveId, window->GetID("##input")) << "the input line has the keyboard";
  });
  EXPECT_EQ(journal_->CallsNamed("SetTextInput").back(), (DriverCall{"SetTextInput", "1"}));

  // Typing goes to the console; the title sees only the releases.
  input_->ClearDelivered();
  PressAndRunFrames('A', 0, 'a');
  PressAndRunFrames(kKeyEnter);
  for (InputEventType type : DeliveredTypes()) EXPECT_EQ(type, InputEventType::KeyUp);
  const std::string shown = CopyAll();
  EXPECT_NE(shown.find("> a\nunknown setting a\n"), std::string::npos) << shown;

  // The console key closes it again, also while its line types; nothing of it is typed.
  RunFrames(2);
  PressAndRunFrames(kKeyGrave, 0, '`');
  control_->PumpEvents(0);  // the close is posted to the UI thread
  EXPECT_FALSE(ConsoleOpen());
  EXPECT_FALSE(input_->IsSuspended());
  EXPECT_EQ(journal_->CallsNamed("SetTextInput").back(), (DriverCall{"SetTextInput", "0"}));

  // Escape closes it as well.
  PressAndRunFrames(kKeyGrave, 0, '`');
  ASSERT_TRUE(ConsoleOpen());
  RunFrames(2);
  PressAndRunFrames(kKeyEscape);
  control_->PumpEvents(0);
  EXPECT_FALSE(ConsoleOpen());
}

// A presenter's sink that keeps the names of the windows each frame's draw data draws.
class WindowNamesSink final : public ui::IUIDrawSink {
 public:
  void SubmitDrawData(ImDrawData* draw_data) override {
    AnswerTextureRequests(draw_data);
    names.clear();
    if (draw_data == nullptr) return;
    for (const ImDrawList* list : draw_data->CmdLists) {
      if (list->_OwnerName != nullptr) names.emplace_back(list->_OwnerName);
    }
  }
  bool Draws(std::string_view window) const {
    for (const std::string& name : names) {
      if (name.starts_with(window)) return true;
    }
    return false;
  }
  std::vector<std::string> names;
};

TEST_F(ConsoleTest, TheConsoleKeyClosesItInTheFirstFrameAfterThePressAsItOpensIt) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  // The debug overlay stays open, so every frame is built and drawn.
  ui_->SetOverlayVisible("debug", true);
  WindowNamesSink sink;
  const auto frame = [&] { ui_->RenderOverlays(sink); };
  DeliverKey(InputEventType::KeyDown, kKeyGrave);
  frame();
  EXPECT_TRUE(sink.Draws("Console##tov")) << "the frame after the key shows the console";
  DeliverKey(InputEventType::KeyUp, kKeyGrave);
  for (int i = 0; i < 3; ++i) frame();
  InContext([](ImGuiContext& g) {
    ImGuiWindow* window = ImGui::FindWindowByName("Console##tov");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(g.ActiveId, window->GetID("##input")) << "the input line types";
  });

  // The key again, with the line typing: the next frame has no console, and the line
  // typed nothing of it.
  input_->ClearDelivered();
  DeliverKey(InputEventType::KeyDown, kKeyGrave);
  InputEvent typed = MakeInput(InputEventType::Char);
  typed.character = '`';
  Deliver(typed);
  frame();
  EXPECT_FALSE(sink.Draws("Console##tov")) << "the frame after the key still shows the console";
  EXPECT_TRUE(sink.Draws("Debug##overlay"));
  EXPECT_FALSE(input_->IsSuspended()) << "the title has its input back";
  DeliverKey(InputEventType::KeyUp, kKeyGrave);
  frame();
  EXPECT_FALSE(sink.Draws("Console##tov")) << "closed once, not opened again";
  EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::KeyUp}))
      << "of the key, the title sees only the release";
  InContext([](ImGuiContext& g) { EXPECT_EQ(g.ActiveId, 0u) << "the line let go of the keyboard"; });

  // Opened again, the line types and its text has no trace of the key.
  DeliverKey(InputEventType::KeyDown, kKeyGrave);
  DeliverKey(InputEventType::KeyUp, kKeyGrave);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(sink.Draws("Console##tov"));
  InContext([](ImGuiContext& g) {
    EXPECT_EQ(std::string_view(g.InputTextState.TextA.Data, static_cast<std::size_t>(g.InputTextState.TextLen)), "");
  });

  // With the console the only dialog, no GUI wants the keyboard once it closed: its
  // character still goes nowhere, and the next key is the title's again.
  ui_->SetOverlayVisible("debug", false);
  input_->ClearDelivered();
  DeliverKey(InputEventType::KeyDown, kKeyGrave);
  Deliver(typed);
  EXPECT_FALSE(ConsoleOpen());
  DeliverKey(InputEventType::KeyUp, kKeyGrave);
  PressAndRunFrames('A', 0, 'a');
  EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::KeyUp, InputEventType::KeyDown,
                                                            InputEventType::Char, InputEventType::KeyUp}))
      << "the closing key's character is nobody's; the next key is the title's";

  // A line typed and entered with the key right after it, before a frame saw any of it:
  // the line runs first, then the console closes.
  PressAndRunFrames(kKeyGrave, 0, '`');
  RunFrames(3);
  ASSERT_TRUE(ConsoleOpen());
  for (char c : std::string_view("echo hi")) {
    InputEvent typed_char = MakeInput(InputEventType::Char);
    typed_char.character = static_cast<unsigned char>(c);
    Deliver(typed_char);
  }
  DeliverKey(InputEventType::KeyDown, kKeyEnter);
  DeliverKey(InputEventType::KeyUp, kKeyEnter);
  DeliverKey(InputEventType::KeyDown, kKeyGrave);
  Deliver(typed);
  DeliverKey(InputEventType::KeyUp, kKeyGrave);
  for (int i = 0; i < 3; ++i) frame();
  control_->PumpEvents(0);  // a close in the frame is posted to the UI thread
  EXPECT_FALSE(ConsoleOpen());
  {
    const std::string copied = [&] {
      PressAndRunFrames(kKeyGrave, 0, '`');
      RunFrames(2);
      return CopyAll();
    }();
    EXPECT_NE(copied.find("> echo hi\nhi"), std::string::npos) << copied;
  }
}

// Bound to a key its input line uses, the console's key types or completes there while
// the line has the keyboard. It still opens the console, and closes it once the line has
// let go of the keyboard.
struct LineKeyCase {
  const char* label;
  const char* bind;         // the text of ui.bind.console
  std::uint16_t key;
  std::uint32_t character;  // what the key types, 0 for none
  const char* before;       // typed before the key is pressed in the line
  const char* after;        // typed after it, then Enter
  const char* echoed;       // what the console then shows
};

void PrintTo(const LineKeyCase& c, std::ostream* out) { *out << c.label; }

class ConsoleLineKeyTest : public ConsoleTest, public ::testing::WithParamInterface<LineKeyCase> {};

TEST_P(ConsoleLineKeyTest, TheKeyTypesOrCompletesInTheLine) {
  const LineKeyCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  Set("ui.bind.console", c.bind);
  input_->ClearDelivered();
  PressAndRunFrames(c.key, 0, c.character);
  ASSERT_TRUE(ConsoleOpen());
  EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::KeyUp}))
      << "the key that opened the console, and its character, are the console's";
  RunFrames(2);

  TypeRunningFrameEach(c.before);
  PressAndRunFrames(c.key, 0, c.character);
  control_->PumpEvents(0);
  ASSERT_TRUE(ConsoleOpen()) << "the key closed the console instead of acting in its line";
  Enter(c.after);
  const std::string shown = CopyAll();
  EXPECT_NE(shown.find(c.echoed), std::string::npos) << shown;

  // "Copy all" took the keyboard from the line: once a frame has seen the button let go,
  // the key closes the console again.
  RunFrames(1);
  PressAndRunFrames(c.key, 0, c.character);
  control_->PumpEvents(0);
  EXPECT_FALSE(ConsoleOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleLineKeyTest,
    ::testing::Values(LineKeyCase{"TabCompletes", "Tab", kKeyTab, 0, "ech", "tab", "> echo tab\ntab\n"},
                      LineKeyCase{"SlashIsTyped", "/", kKeySlash, '/', "echo a", "b", "> echo a/b\na/b\n"}),
    [](const ::testing::TestParamInfo<LineKeyCase>& info) { return std::string(info.param.label); });

// Once the console has gone, a dialog that takes no keys may come up (an achievement's
// toast): the keys pressed before its first frame is built belong to the title and the
// key bindings, not to the console the GUI last drew.
TEST_F(ConsoleTest, KeysPressedAsADialogAppearsAfterTheConsoleClosedReachTheTitleAndTheBindings) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PressAndRunFrames(kKeyGrave, 0, '`');
  ASSERT_TRUE(ConsoleOpen());
  RunFrames(2);
  PressAndRunFrames(kKeyGrave, 0, '`');
  control_->PumpEvents(0);
  ASSERT_FALSE(ConsoleOpen());
  ASSERT_FALSE(ui_->HasOpenDialogs());

  struct Quiet final : ui::DialogBase {
    bool Draw(ImGuiIO&) override { return true; }
  } quiet;
  ScopeGuard shown = ui_->ShowDialog(&quiet);
  ASSERT_TRUE(ui_->HasOpenDialogs());
  EXPECT_FALSE(ui_->GetIO().WantCaptureKeyboard) << "no GUI frame has taken the keyboard since the console closed";
  EXPECT_FALSE(ui_->GetIO().WantTextInput);

  input_->ClearDelivered();
  DeliverKey(InputEventType::KeyDown, 'A');
  DeliverKey(InputEventType::KeyUp, 'A');
  EXPECT_EQ(DeliveredTypes(), (std::vector<InputEventType>{InputEventType::KeyDown, InputEventType::KeyUp}))
      << "the title lost a key press";
  DeliverKey(InputEventType::KeyDown, kKeyGrave);
  RunFrames(1);
  EXPECT_TRUE(ConsoleOpen()) << "the console key was swallowed";
  DeliverKey(InputEventType::KeyUp, kKeyGrave);
  shown.Reset();
}

// Ctrl+C as `xdotool key ctrl+c` plays it: Ctrl down, then C down, Ctrl up and C up in
// one pump. Every one of ten copies the selected line.
TEST_F(ConsoleTest, CtrlCPlayedAtOnceCopiesTheSelectedLineEveryTime) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PressAndRunFrames(kKeyGrave, 0, '`');
  RunFrames(2);
  Enter("clear");
  Enter("echo alpha");
  // A click on the second line of the output ("alpha", after the echo of its line).
  ImVec2 at;
  InContext([&](ImGuiContext& g) {
    for (ImGuiWindow* window : g.Windows) {
      if (std::string_view(window->Name).starts_with("Console##tov/##output_") && window->Active) {
        const float pitch = g.FontSize + g.Style.ItemSpacing.y;
        at = ImVec2(window->Pos.x + 40.0f, window->DC.CursorStartPos.y + pitch * 1.4f);
      }
    }
  });
  ASSERT_GT(at.y, 0.0f) << "no console output on screen";
  for (InputEventType type : {InputEventType::MouseMove, InputEventType::MouseDown, InputEventType::MouseUp}) {
    InputEvent mouse = MakeInput(type);
    mouse.x = at.x;
    mouse.y = at.y;
    Deliver(mouse);
    RunFrames(1);
  }

  journal_->ClearCalls();
  constexpr int kChords = 10;
  for (int i = 0; i < kChords; ++i) {
    DeliverKey(InputEventType::KeyDown, kKeyCtrl);
    RunFrames(1);
    journal_->PushInputEvent(MakeInput(InputEventType::KeyDown, 'C'));
    journal_->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyCtrl));
    journal_->PushInputEvent(MakeInput(InputEventType::KeyUp, 'C'));
    control_->PumpEvents(0);
    RunFrames(3);
  }
  const std::vector<DriverCall> copies = journal_->CallsNamed("SetClipboardText");
  EXPECT_EQ(copies.size(), static_cast<std::size_t>(kChords)) << "chords that copied nothing";
  for (const DriverCall& copy : copies) EXPECT_EQ(copy.args, "alpha\n");
}

// The toolbar with keys alone: Shift+Tab leaves the input line for it (Tab alone
// completes), Tab and the arrows move along it, Space and Enter press, and Escape goes
// back to the line, from where the next Escape closes the console as it always did.
TEST_F(ConsoleTest, ShiftTabReachesTheToolbarItsItemsWorkWithKeysAndEscapeGoesBackToTheLine) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PressAndRunFrames(kKeyGrave, 0, '`');
  ASSERT_TRUE(ConsoleOpen());
  RunFrames(2);
  Enter("echo before");
  const auto item = [&](const char* name) {
    return InContext([&](ImGuiContext&) { return ImGui::FindWindowByName("Console##tov")->GetID(name); });
  };
  const auto nav_id = [&] { return InContext([](ImGuiContext& g) { return g.NavId; }); };
  const auto active_id = [&] { return InContext([](ImGuiContext& g) { return g.ActiveId; }); };
  // Right along the row until the focus is on `name`; whether it got there.
  const auto right_to = [&](const char* name) {
    for (int i = 0; i < 8 && nav_id() != item(name); ++i) PressAndRunFrames(kKeyRight);
    return nav_id() == item(name);
  };
  // The output's scroll, and how far it could scroll.
  const auto output_scroll = [&] {
    return InContext([](ImGuiContext& g) {
      for (ImGuiWindow* window : g.Windows) {
        if (std::string_view(window->Name).starts_with("Console##tov/##output_") && window->Active) {
          return ImVec2(window->Scroll.y, window->ScrollMax.y);
        }
      }
      return ImVec2(-1.0f, -1.0f);
    });
  };
  const log::LogCategory lines{"lines", "", 0xFFFF};
  const auto log_lines = [&](int count) {
    for (int i = 0; i < count; ++i) log::Write(lines, Level::Info, "line {}", i);
    RunFrames(3);
  };
  input_->ClearDelivered();

  // Shift held as a person holds it: down a frame before Tab, up a frame after.
  DeliverKey(InputEventType::KeyDown, kKeyShift, hid::kModShift);
  RunFrames(1);
  PressAndRunFrames(kKeyTab, hid::kModShift);
  DeliverKey(InputEventType::KeyUp, kKeyShift);
  RunFrames(2);
  EXPECT_EQ(nav_id(), item("##level")) << "Shift+Tab lands on the toolbar's first item";
  EXPECT_EQ(active_id(), 0u) << "the input line let go of the keyboard";
  EXPECT_TRUE(InContext([](ImGuiContext& g) { return g.NavCursorVisible; })) << "the focus is framed";
  InContext([](ImGuiContext& g) { EXPECT_EQ(g.OpenPopupStack.Size, 0) << "the level list was not opened"; });

  PressAndRunFrames(kKeyTab);
  EXPECT_EQ(nav_id(), item("Categories")) << "Tab moves along the toolbar";
  ASSERT_TRUE(right_to("Clear")) << "the arrows move along the toolbar";
  PressAndRunFrames(kKeySpace, 0, ' ');
  RunFrames(1);
  ASSERT_TRUE(right_to("Copy all"));
  journal_->ClearCalls();
  PressAndRunFrames(kKeyEnter);
  RunFrames(1);
  const std::vector<DriverCall> copied = journal_->CallsNamed("SetClipboardText");
  ASSERT_EQ(copied.size(), 1u) << "Enter pressed \"Copy all\"";
  EXPECT_EQ(copied.back().args, "") << "Space pressed \"Clear\": the output is empty";

  // Auto-scroll off: new lines leave the view where it is; on again: it follows them.
  ASSERT_TRUE(right_to("Auto-scroll"));
  PressAndRunFrames(kKeySpace, 0, ' ');
  RunFrames(1);
  log_lines(80);
  ImVec2 scroll = output_scroll();
  ASSERT_GT(scroll.y, 0.0f) << "the test needs lines out of view";
  EXPECT_LT(scroll.x, scroll.y) << "Space turned auto-scroll off";
  PressAndRunFrames(kKeySpace, 0, ' ');
  RunFrames(1);
  log_lines(10);
  scroll = output_scroll();
  EXPECT_FLOAT_EQ(scroll.x, scroll.y) << "Space turned auto-scroll on again";

  PressAndRunFrames(kKeyEscape);
  control_->PumpEvents(0);
  RunFrames(2);
  ASSERT_TRUE(ConsoleOpen()) << "Escape from the toolbar closed the console";
  EXPECT_EQ(active_id(), item("##input")) << "Escape went back to the input line";
  Enter("echo after");
  const std::string shown = CopyAll();
  EXPECT_NE(shown.find("> echo after\nafter\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("before"), std::string::npos) << "the cleared lines are gone: " << shown;

  const std::vector<InputEventType> delivered = DeliveredTypes();
  EXPECT_EQ(std::count(delivered.begin(), delivered.end(), InputEventType::KeyDown), 0)
      << "the title got a key press while the console had the keyboard";
  EXPECT_EQ(std::count(delivered.begin(), delivered.end(), InputEventType::Char), 0);

  // "Copy all" was clicked: back on the line, the next Escape closes the console.
  RunFrames(1);
  PressAndRunFrames(kKeyEscape);
  control_->PumpEvents(0);
  EXPECT_TRUE(ConsoleOpen()) << "the first Escape only left the button for the line";
  RunFrames(2);
  PressAndRunFrames(kKeyEscape);
  control_->PumpEvents(0);
  EXPECT_FALSE(ConsoleOpen()) << "Escape from the line closes the console";
}

TEST_F(ConsoleTest, CommandsAndTheConsoleCategoryLiveWhileTheWindowIsOpen) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  std::vector<std::string> names;
  for (ConsoleCommand* command : services_->Registry().ListCommands({})) names.emplace_back(command->GetName());
  EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "find"), names.end());
  bool console_category = false;
  for (const log::CategoryInfo& info : log::ListCategories()) {
    if (info.name == "console") console_category = info.description == "Console command output";
  }
  EXPECT_TRUE(console_category);

  // What a command writes reaches every sink of the host, under "console".
  PressAndRunFrames(kKeyGrave, 0, '`');
  RunFrames(2);
  Enter("echo from the console");
  bool echoed = false;
  std::vector<log::CapturedMessage> messages;
  capture_.CopySince(0, messages);
  for (const log::CapturedMessage& m : messages) echoed |= m.category == "console" && m.text == "from the console";
  EXPECT_TRUE(echoed);
  EXPECT_NE(CopyAll().find("> echo from the console\nfrom the console\n"), std::string::npos);

  module_->Stop();
  EXPECT_EQ(services_->Registry().FindCommand("echo"), nullptr) << "the commands leave with the window";
  EXPECT_EQ(services_->Registry().FindCommand("find"), nullptr);
}

// A host module whose command another thread takes away while the console runs it. What
// the command learns is kept outside the owner, and it reads its captures only before it
// waits, so the test itself reads nothing of an owner that may be gone.
struct LeavingFlags {
  std::atomic<bool> running{false};
  std::atomic<bool> destroyed{false};
  std::atomic<bool> destroyed_while_running{false};
};
struct LeavingOwner final : SettingOwner {
  explicit LeavingOwner(LeavingFlags& flags) : SettingOwner("leaving"), flags_(flags) {}
  ~LeavingOwner() override { flags_.destroyed = true; }
  LeavingFlags& flags_;
  ConsoleCommand run{*this, "leaving.run", "Runs while its owner is taken away",
                     [flags = &flags_](std::string_view) -> Result<void> {
                       LeavingFlags* const f = flags;
                       f->running = true;
                       // Long enough for the other thread to unregister the owner and, were
                       // it not pinned, destroy it.
                       std::this_thread::sleep_for(std::chrono::milliseconds(200));
                       f->destroyed_while_running = f->destroyed.load();
                       return {};
                     }};
};

// The console keeps what a line runs pinned: an owner that another thread unregisters
// in the meantime is destroyed only once the command has returned.
TEST_F(ConsoleTest, ACommandWhoseOwnerAnotherThreadTakesAwayRunsToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  LeavingFlags flags;
  auto owner = std::make_unique<LeavingOwner>(flags);
  ASSERT_TRUE(services_->Registry().RegisterOwner(*owner));
  PressAndRunFrames(kKeyGrave, 0, '`');
  RunFrames(2);

  std::thread taker([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!flags.running.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    services_->Registry().UnregisterOwner(*owner);
    owner.reset();
  });
  Enter("leaving.run");
  taker.join();
  EXPECT_TRUE(flags.running.load()) << "the line ran the command";
  EXPECT_FALSE(flags.destroyed_while_running.load()) << "the owner was destroyed under its running command";
  EXPECT_TRUE(flags.destroyed.load());
  EXPECT_EQ(services_->Registry().FindCommand("leaving.run"), nullptr);
}

// A host module that took the name "echo" first.
struct EchoTaken final : SettingOwner {
  EchoTaken() : SettingOwner("other") {}
  ConsoleCommand echo{*this, "echo", "Someone else's echo", [](std::string_view) -> Result<void> { return {}; }};
};

TEST_F(ConsoleTest, CommandsThatCannotRegisterAreMissingAndTheConsoleStillWorks) {
  EchoTaken taken;
  HostSetup setup;
  setup.overrides.push_back("paths.user_data_dir=" + folder_.Path().string());
  ASSERT_NO_FATAL_FAILURE(Boot(std::move(setup)));
  ASSERT_TRUE(services_->Registry().RegisterOwner(taken));
  ASSERT_TRUE(Start());
  journal_ = FakeUIDriver::Last();
  EXPECT_EQ(CountUi(Level::Warn, "command echo is already registered"), 1);
  EXPECT_EQ(services_->Registry().FindCommand("find"), nullptr) << "the table is dropped whole";
  PressAndRunFrames(kKeyGrave, 0, '`');
  RunFrames(2);
  Enter("find ui");
  EXPECT_NE(CopyAll().find("> find ui\nunknown setting find\n"), std::string::npos);
  module_->Stop();
  services_->Registry().UnregisterOwner(taken);
}

TEST_F(ConsoleTest, TheHistorySurvivesARestartOfTheUI) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PressAndRunFrames(kKeyGrave, 0, '`');
  RunFrames(2);
  Enter("ui.cursor_timeout 7");
  Enter("echo last");
  module_->Stop();

  const std::filesystem::path file = folder_.Path() / "console_history.txt";
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "ui.cursor_timeout 7\necho last\n");

  // A new start reads it again: Up brings back the last line, and Enter runs it.
  ASSERT_TRUE(Start());
  journal_ = FakeUIDriver::Last();
  PressAndRunFrames(kKeyGrave, 0, '`');
  RunFrames(2);
  PressAndRunFrames(kKeyUp);
  PressAndRunFrames(kKeyEnter);
  control_->PumpEvents(0);
  RunFrames(1);
  const std::string shown = CopyAll();
  EXPECT_EQ(shown.find("ui.cursor_timeout = 7"), std::string::npos) << "a new start shows only what came after it";
  EXPECT_NE(shown.find("> echo last\nlast\n"), std::string::npos) << shown;
}

// Console work from other threads (showing, hiding, typing, logging) while a presenter
// renders it, and while the UI stops underneath.
TEST_F(ConsoleTest, ConsoleWorkFromOtherThreadsWhileAPresenterRendersAndTheUIStops) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  PressAndRunFrames(kKeyGrave, 0, '`');
  std::atomic<bool> stop{false};
  const log::LogCategory busy{"busy", "", 0xFFFF};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // the presenter
    while (!stop.load()) ui_->RenderOverlays(sink_);
  });
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {  // loggers
      for (int i = 0; !stop.load(); ++i) log::Write(busy, Level::Info, "thread {} line {}", t, i);
    });
  }
  threads.emplace_back([&] {  // a host thread that shows and hides the console
    ui::IUISystem* ui = ui_;
    while (!stop.load()) {
      thread_->Post([ui] { ui->ToggleOverlay("console"); });
      if (!thread_->RunSynchronous([ui] { ui->SetOverlayVisible("console", true); })) break;
    }
  });
  threads.emplace_back([&] {  // keys typed into the window: lines run and history is written
    const char* line = "echo typed\r";
    for (int i = 0; !stop.load(); ++i) {
      const char c = line[i % 11];
      if (c == '\r') {
        journal_->PushInputEvent(MakeInput(InputEventType::KeyDown, kKeyEnter));
        journal_->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyEnter));
      } else {
        InputEvent typed = MakeInput(InputEventType::Char);
        typed.character = static_cast<unsigned char>(c);
        journal_->PushInputEvent(typed);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < until) control_->PumpEvents(1);
  const int frames_before_stop = sink_.submitted.load();
  module_->Stop();  // the others keep going while it stops
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  for (std::thread& thread : threads) thread.join();

  EXPECT_GT(frames_before_stop, 0);
  EXPECT_FALSE(ui_->IsWindowOpen());
  EXPECT_FALSE(thread_->RunSynchronous([] {})) << "the stopped UI refuses work";
  EXPECT_EQ(services_->Registry().FindCommand("echo"), nullptr);
}

}  // namespace
}  // namespace tov::test
