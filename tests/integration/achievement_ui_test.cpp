// Achievements through the module's interfaces, as a host and a player meet them: a
// title attached with its provider, unlocks announced by the toast one after another,
// the F7 overlay with its rows, a second title run in the same process, and what the
// toast and the overlay leave behind.
//
// Texts are read with Dear ImGui's own text log: a dialog of the test starts it before
// the module's dialogs draw and another one ends it after them.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "achievement_provider.h"
#include "error_matchers.h"
#include "harness.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "texture_sink.h"
#include "tov/base/clock.h"
#include "tov/hid/keys.h"
#include "tov/ui/dialog.h"

namespace tov::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t kMs = 1'000'000;

class AnsweringSink final : public ui::IUIDrawSink {
 public:
  void SubmitDrawData(ImDrawData* data) override {
    textures.clear();
    AnswerTextureRequests(data);
    for (ImTextureData* texture : *data->Textures) {
      // The user textures (icons) are the RGBA ones that are not the font atlas.
      if (texture->Format == ImTextureFormat_RGBA32 && texture->UseColors && texture->Width <= 64) {
        const auto* p = static_cast<const std::uint8_t*>(texture->GetPixels());
        textures.push_back({p[0], p[1], p[2], p[3]});
      }
    }
  }
  std::vector<Rgba> textures;  // colour of the first pixel of each icon texture listed
};

struct CaptureStart final : ui::DialogBase {
  bool Draw(ImGuiIO&) override {
    ImGui::LogToBuffer();
    return true;
  }
};
struct CaptureEnd final : ui::DialogBase {
  bool Draw(ImGuiIO&) override {
    text = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    return true;
  }
  std::string text;
};

class AchievementUiTest : public WindowedModuleTest {
 protected:
  void TearDown() override {
    // The guards' actions are the module's code: they run before it is unloaded.
    start_guard_.Reset();
    end_guard_.Reset();
    WindowedModuleTest::TearDown();
  }
  void StartWindowed() {
    ASSERT_NO_FATAL_FAILURE(WindowedModuleTest::StartWindowed());
    start_guard_ = ui_->ShowDialog(&start_);  // first on screen: sees everything after it
    ASSERT_TRUE(ui_->FindOverlay("achievements")) << "a standard overlay of every window";
  }
  // One frame as the presenter asks for it; the text the module's dialogs showed.
  std::string Frame() {
    control_->PumpEvents(0);  // work an unlock posted: the toast goes on screen
    end_guard_.Reset();
    end_guard_ = ui_->ShowDialog(&end_);  // last on screen
    end_.text.clear();  // work an unlock posted: the toast goes on screen
    ui_->RenderOverlays(icon_sink_);
    return end_.text;
  }
  // Frames until `done(text)` holds for a frame's text, for at most ten seconds of real
  // time (icons are fetched on the base library's thread); whether it came to hold.
  template <class Done>
  bool FramesUntil(Done&& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(Frame())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void Attach(ui::IAchievementProvider& provider) {
    ASSERT_TRUE(control_->AttachTitle(ui::TitleDescription{}, &provider));
  }

  ManualClock clock_;
  FakeAchievementProvider provider_;
  AnsweringSink icon_sink_;  // reads the icons' pixels
  CaptureStart start_;
  CaptureEnd end_;
  ScopeGuard start_guard_;
  ScopeGuard end_guard_;
};

std::vector<ui::Achievement> DemoLikeList() {
  return {MakeAchievement(1001, "First steps", 10, false, 1), MakeAchievement(1002, "Colour theory", 20, false, 2),
          MakeAchievement(1003, "Pointer person", 15, false, 3), MakeAchievement(1004, "Window shopper", 25, false, 4),
          MakeAchievement(1005, "Completionist", 50, false, 5)};
}

TEST_F(AchievementUiTest, ThreeQuickUnlocksAreShownOneAfterAnotherNoneLostOrDoubled) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  provider_.SetList(DemoLikeList());
  Attach(provider_);
  EXPECT_THAT(Frame(), Not(HasSubstr("Achievement Unlocked"))) << "nothing before an unlock";

  provider_.Unlock(1001);
  provider_.Unlock(1002);
  provider_.Unlock(1003);
  // Every 100 ms a frame, for long enough to see all three and their end.
  std::vector<std::string> shown;
  for (int i = 0; i < 150; ++i) {
    const std::string text = Frame();
    std::string name;
    for (const char* candidate : {"First steps", "Colour theory", "Pointer person"}) {
      if (text.find(candidate) != std::string::npos) {
        EXPECT_TRUE(name.empty()) << "two notifications in one frame";
        name = candidate;
      }
    }
    EXPECT_EQ(!name.empty(), text.find("Achievement Unlocked") != std::string::npos);
    if (!name.empty() && (shown.empty() || shown.back() != name)) shown.push_back(name);
    clock_.Advance(100 * kMs);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"First steps", "Colour theory", "Pointer person"}));
}

TEST_F(AchievementUiTest, AToastThatAppearsLeavesTheKeyboardWithTheFieldBeingTypedIn) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  provider_.SetList(DemoLikeList());
  Attach(provider_);
  ui_->SetOverlayVisible("console", true);
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_TRUE(ui_->GetIO().WantTextInput) << "the console's input line takes the keyboard when it opens";

  // An unlock while the user types: the toast must not take the focus, or what is typed
  // next is lost.
  provider_.Unlock(1004);
  std::string text;
  for (int i = 0; i < 3; ++i) text = Frame();
  EXPECT_THAT(text, HasSubstr("Window shopper"));
  EXPECT_TRUE(ui_->GetIO().WantTextInput) << "the toast took the keyboard from the console";
}

// The toast takes no keys: what is typed while it is shown is the title's, characters too.
TEST_F(AchievementUiTest, TypingWhileAToastIsShownReachesTheTitle) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  provider_.SetList(DemoLikeList());
  Attach(provider_);
  provider_.Unlock(1001);
  std::string text;
  for (int i = 0; i < 3; ++i) text = Frame();
  ASSERT_THAT(text, HasSubstr("First steps"));

  input_->ClearDelivered();
  for (const auto& [key, character] : {std::pair<std::uint16_t, std::uint32_t>{hid::kKeyH, 'h'}, {hid::kKeyI, 'i'}}) {
    journal_->PushInputEvent(MakeInput(hid::InputEventType::KeyDown, key));
    hid::InputEvent typed = MakeInput(hid::InputEventType::Char);
    typed.character = character;
    journal_->PushInputEvent(typed);
    journal_->PushInputEvent(MakeInput(hid::InputEventType::KeyUp, key));
    control_->PumpEvents(0);
    Frame();
  }
  std::string typed;
  for (const hid::InputEvent& event : input_->Delivered()) {
    if (event.type == hid::InputEventType::Char) typed += static_cast<char>(event.character);
  }
  EXPECT_EQ(typed, "hi");
  EXPECT_THAT(Frame(), HasSubstr("First steps")) << "the toast is still shown";
}

TEST_F(AchievementUiTest, F7ListsTheAchievementsAndFollowsUnlocksInTheNextFrame) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  provider_.SetList(DemoLikeList());
  for (std::uint32_t icon = 1; icon <= 5; ++icon) {
    provider_.SetIcon(icon, SolidPng(16, 16, {static_cast<std::uint8_t>(icon * 40), 10, 20, 255}));
  }
  Attach(provider_);
  QueuePress(hid::kKeyF7);
  EXPECT_TRUE(ui_->IsAnyOverlayOpen());
  Frame();  // a new window lays itself out in its first frame
  std::string text = Frame();
  EXPECT_THAT(text, HasSubstr("0 / 5 unlocked"));
  EXPECT_THAT(text, HasSubstr("0G / 120G"));
  for (const char* name : {"First steps", "Colour theory", "Pointer person", "Window shopper", "Completionist"}) {
    EXPECT_THAT(text, HasSubstr(name));
  }
  // The icons are fetched off the frame and come in later frames.
  EXPECT_TRUE(FramesUntil([&](const std::string&) { return icon_sink_.textures.size() == 5u; }))
      << "each row's icon is a texture for the renderer";

  provider_.Unlock(1004);
  text = Frame();
  EXPECT_THAT(text, HasSubstr("1 / 5 unlocked"));
  EXPECT_THAT(text, HasSubstr("25G / 120G"));
  EXPECT_THAT(text, HasSubstr("[*] 25G Window shopper"));
  EXPECT_TRUE(FramesUntil([&](const std::string&) { return provider_.IconRequests(4) == 2; }));
  // Once per cache: the overlay's asked for each icon, the toast's for the unlocked one's.
  for (std::uint32_t icon = 1; icon <= 5; ++icon) EXPECT_EQ(provider_.IconRequests(icon), icon == 4 ? 2 : 1) << icon;

  QueuePress(hid::kKeyF7);
  EXPECT_FALSE(ui_->IsAnyOverlayOpen());
  EXPECT_THAT(Frame(), Not(HasSubstr("unlocked")));
}

TEST_F(AchievementUiTest, WithoutATitleTheOverlaySaysSo) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  QueuePress(hid::kKeyF7);
  EXPECT_THAT(Frame(), HasSubstr("No title is running."));
}

// A second title run in one process: attached, detached, attached again with another
// provider whose icons share the first one's ids. The overlay and the toast show the
// second title's achievements and icons, never the first's.
TEST_F(AchievementUiTest, SecondTitleRunShowsOnlyItsOwnAchievementsAndIcons) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  provider_.SetList({MakeAchievement(1, "Red title", 10, true, 1)});
  provider_.SetIcon(1, SolidPng(16, 16, {250, 0, 0, 255}));
  Attach(provider_);
  QueuePress(hid::kKeyF7);
  EXPECT_THAT(Frame(), HasSubstr("Red title"));
  ASSERT_TRUE(FramesUntil([&](const std::string&) { return icon_sink_.textures.size() == 1u; }));
  EXPECT_EQ(icon_sink_.textures[0].r, 250);

  ASSERT_TRUE(control_->DetachTitle());
  QueuePress(hid::kKeyF7);  // hidden while the titles change
  FakeAchievementProvider second;
  second.SetList({MakeAchievement(1, "Blue title", 10, true, 1)});
  second.SetIcon(1, SolidPng(16, 16, {0, 0, 250, 255}));
  Attach(second);
  QueuePress(hid::kKeyF7);
  std::string text = Frame();
  EXPECT_THAT(text, HasSubstr("Blue title"));
  EXPECT_THAT(text, Not(HasSubstr("Red title")));
  ASSERT_TRUE(FramesUntil([&](const std::string&) { return !icon_sink_.textures.empty() && icon_sink_.textures[0].b == 250; }));
  ASSERT_EQ(icon_sink_.textures.size(), 1u) << "the first title's icon is gone";

  second.Unlock(1);
  text = Frame();
  EXPECT_THAT(text, HasSubstr("Achievement Unlocked"));
  EXPECT_EQ(provider_.IconRequests(1), 1) << "the first provider is never asked again";
  EXPECT_EQ(provider_.Subscribers(), 0u);
  EXPECT_EQ(second.Subscribers(), 1u);
  ASSERT_TRUE(control_->DetachTitle());  // before the provider goes, as a host does
  EXPECT_EQ(second.Subscribers(), 0u);
}

// A host that attaches its next title without detaching the first: the second title's
// unlocks are announced, and the first's no longer are.
TEST_F(AchievementUiTest, ASecondAttachWithoutDetachAnnouncesTheSecondTitle) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  provider_.SetList(DemoLikeList());
  Attach(provider_);
  FakeAchievementProvider second;
  second.SetList({MakeAchievement(7, "Second title's first", 10, false, 0)});
  Attach(second);
  second.Unlock(7);
  EXPECT_THAT(Frame(), HasSubstr("Second title's first"));
  provider_.Unlock(1001);
  for (int i = 0; i < 100; ++i) {
    EXPECT_THAT(Frame(), Not(HasSubstr("First steps"))) << "the first title is still heard";
    clock_.Advance(100 * kMs);
  }
  ASSERT_TRUE(control_->DetachTitle());
  EXPECT_EQ(second.Subscribers(), 0u);
  EXPECT_EQ(provider_.Subscribers(), 0u);
}

// A title whose icons take long to make (held here until the test lets them go): the
// toast and the F7 list are drawn without them meanwhile, frame after frame, and show
// them once they are there.
TEST_F(AchievementUiTest, SlowIconsNeverHoldUpAFrame) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  provider_.SetList(DemoLikeList());
  for (std::uint32_t icon = 1; icon <= 5; ++icon) provider_.SetIcon(icon, SolidPng(16, 16, {1, 2, 3, 255}));
  provider_.HoldIcons(true);
  Attach(provider_);
  QueuePress(hid::kKeyF7);
  provider_.Unlock(1001);
  EXPECT_THAT(Frame(), HasSubstr("First steps"));
  ASSERT_TRUE(provider_.WaitForHeldCall()) << "no icon fetch started";
  for (int i = 0; i < 5; ++i) {
    EXPECT_THAT(Frame(), HasSubstr("Achievement Unlocked"));
    EXPECT_EQ(provider_.IconCallsRunning(), 1) << "a frame waited for the provider";
  }
  EXPECT_TRUE(icon_sink_.textures.empty()) << "no icon until it is there";
  provider_.HoldIcons(false);
  // The list's five and the toast's own.
  EXPECT_TRUE(FramesUntil([&](const std::string&) { return icon_sink_.textures.size() == 6u; }));
  ASSERT_TRUE(control_->DetachTitle());
  EXPECT_EQ(provider_.IconCallsRunning(), 0);
}

TEST_F(AchievementUiTest, DetachTakesAShownToastAwayAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  provider_.SetList(DemoLikeList());
  Attach(provider_);
  provider_.Unlock(1001);
  EXPECT_THAT(Frame(), HasSubstr("First steps"));
  ASSERT_TRUE(control_->DetachTitle());
  EXPECT_THAT(Frame(), Not(HasSubstr("Achievement Unlocked")));
  provider_.Unlock(1002);
  EXPECT_THAT(Frame(), Not(HasSubstr("Colour theory")));
}

TEST_F(AchievementUiTest, AttachingAfterStopFails) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  module_->Stop();
  Result<void> attached = control_->AttachTitle(ui::TitleDescription{}, &provider_);
  EXPECT_THAT(attached, FailsWith(ErrorCode::InvalidState, "the UI system stopped"));
  EXPECT_FALSE(control_->DetachTitle());
  EXPECT_EQ(provider_.Subscribers(), 0u);
}

TEST_F(AchievementUiTest, HeadlessAttachStoresTheTitleWithoutAToast) {
  HostSetup setup;
  setup.overrides = {"ui.driver=none"};
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  Attach(provider_);
  EXPECT_FALSE(ui_->HasOpenDialogs());
  EXPECT_EQ(provider_.Subscribers(), 0u);
  EXPECT_TRUE(control_->DetachTitle());
}

// What these leave behind at unload, LeakSanitizer tells at exit in the ASan build.
TEST_F(AchievementUiTest, ToastAndOverlayUnloadWithTheTitleAttached) {
  ASSERT_NO_FATAL_FAILURE(StartWindowed());
  provider_.SetList(DemoLikeList());
  for (std::uint32_t icon = 1; icon <= 5; ++icon) provider_.SetIcon(icon, SolidPng(16, 16, {1, 2, 3, 255}));
  Attach(provider_);
  QueuePress(hid::kKeyF7);
  provider_.Unlock(1001);
  provider_.Unlock(1002);
  Frame();
  Frame();
  // Stopped with the title still attached and a toast on screen.
  start_guard_.Reset();
  end_guard_.Reset();
  Unload();
  EXPECT_EQ(provider_.Subscribers(), 0u);
}

}  // namespace
}  // namespace tov::test
