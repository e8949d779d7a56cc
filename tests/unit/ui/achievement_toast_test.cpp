// The unlock toast in real GUI frames on a manual clock: where it sits, how it fades,
// the order and timing of its queue, its icon, and notifications from other threads.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "achievement_fixture.h"
#include "overlays/achievement_toast.h"
#include "tov/base/utf8.h"

namespace tov::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ui::AchievementToastDialog;

constexpr std::int64_t kMs = 1'000'000;

class ToastTest : public AchievementGuiTest {
 protected:
  void SetUp() override {
    AchievementGuiTest::SetUp();
    toast_ = std::make_unique<AchievementToastDialog>(context_);
    host_->Show(toast_.get());
  }
  void TearDown() override {
    host_->Clear();
    toast_.reset();
    AchievementGuiTest::TearDown();
  }
  ImGuiWindow* ToastWindow() {
    ImGuiWindow* window = Window("##ach_toast");
    // A window not drawn in the last frame is left over from an earlier one.
    if (window != nullptr && !window->Active) return nullptr;
    return window;
  }
  // The alpha of the toast's background, 0..255, read from its draw list.
  int BackgroundAlpha() {
    ImGuiWindow* window = ToastWindow();
    if (window == nullptr || window->DrawList->VtxBuffer.Size == 0) return -1;
    return static_cast<int>(window->DrawList->VtxBuffer[0].col >> IM_COL32_A_SHIFT);
  }

  std::unique_ptr<AchievementToastDialog> toast_;
};

TEST_F(ToastTest, SitsAtTheBottomRightAndFollowsTheDisplay) {
  toast_->OnUnlocked(MakeAchievement(1, "First", 10));
  Frame();
  ImGuiWindow* window = ToastWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Pos.x, 1584.0f);
  EXPECT_EQ(window->Pos.y, 984.0f);
  EXPECT_EQ(window->Size.x, 320.0f);
  EXPECT_EQ(window->Size.y, 70.0f);
  EXPECT_EQ(window->Flags & 0x3032F, 0x3032F);

  host_->SetDisplay(1280, 720, 1.0f);
  system_.GetTheme().metrics.toast_margin = 20.0f;
  Frame();
  EXPECT_EQ(window->Pos.x, 1280.0f - 320.0f - 20.0f);
  EXPECT_EQ(window->Pos.y, 720.0f - 80.0f - 20.0f);
}

TEST_F(ToastTest, StaysAboveAWindowThatTookTheFocus) {
  struct Focused final : ui::DialogBase {
    bool Draw(ImGuiIO&) override {
      if (focus) ImGui::SetNextWindowFocus();
      focus = false;
      ImGui::SetNextWindowPos(ImVec2(1500.0f, 950.0f));
      ImGui::Begin("Overlay##test");
      ImGui::End();
      return true;
    }
    bool focus = true;
  } overlay;
  host_->Show(&overlay);
  toast_->OnUnlocked(MakeAchievement(1, "First", 10));
  Frame();  // the overlay opens and takes the focus, as an overlay does
  Frame();
  const auto order = InHost([] {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    int toast = -1, other = -1;
    for (int i = 0; i < g.Windows.Size; ++i) {
      if (std::string_view(g.Windows[i]->Name) == "##ach_toast") toast = i;
      if (std::string_view(g.Windows[i]->Name) == "Overlay##test") other = i;
    }
    return std::pair{toast, other};
  });
  ASSERT_NE(order.first, -1);
  ASSERT_NE(order.second, -1);
  EXPECT_GT(order.first, order.second) << "the toast is drawn behind the overlay";
  host_->Remove(&overlay);
}

struct FadeCase {
  const char* label;
  double seconds;  // after the first frame that showed it
  float fade;
};

class ToastFadeTest : public ToastTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(ToastFadeTest, BackgroundAndTextsFadeTogether) {
  const FadeCase& c = GetParam();
  const ui::UIStyle& theme = system_.GetTheme();
  toast_->OnUnlocked(MakeAchievement(1, "First", 10));
  clock_.Advance(10'000 * kMs);  // no frames for ten seconds: its time has not started yet
  Frame();
  clock_.Advance(static_cast<std::int64_t>(c.seconds * 1e9));
  Frame();

  ASSERT_NE(ToastWindow(), nullptr);
  // The window background (alpha 1 in the palette) at toast_alpha times the fade.
  EXPECT_NEAR(BackgroundAlpha(), 255.0f * theme.metrics.toast_alpha * c.fade, 1.0f);
  // The heading and the name in their colours with the fade in their alpha.
  for (ImVec4 colour : {theme.overlay_style.toast_title, theme.overlay_style.toast_text}) {
    colour.w *= c.fade;
    EXPECT_FALSE(VerticesIn(ToastWindow()->DrawList, Packed(colour)).empty())
        << "no text in " << colour.x << "," << colour.y << "," << colour.z << "," << colour.w;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToastFadeTest,
                         ::testing::Values(FadeCase{"FadingIn", 0.15, 0.5f}, FadeCase{"Full", 2.0, 1.0f},
                                           FadeCase{"FadingOut", 4.25, 0.5f}),
                         [](const ::testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.label); });

TEST_F(ToastTest, ShowsNotificationsOneAfterAnotherForTheirFullTime) {
  toast_->OnUnlocked(MakeAchievement(1, "Alpha", 10));
  toast_->OnUnlocked(MakeAchievement(2, "Bravo", 25));  // the same instant
  EXPECT_TRUE(toast_->HasContent());

  std::string text = FrameText();
  EXPECT_THAT(text, HasSubstr("Achievement Unlocked"));
  EXPECT_THAT(text, HasSubstr("Alpha"));
  EXPECT_THAT(text, HasSubstr("(10G)"));
  EXPECT_THAT(text, Not(HasSubstr("Bravo")));

  clock_.Advance(4'499 * kMs);
  EXPECT_THAT(FrameText(), HasSubstr("Alpha"));
  clock_.Advance(1 * kMs);  // 4.5 s: the first one's time is up, the second one's starts
  text = FrameText();
  EXPECT_THAT(text, HasSubstr("Bravo"));
  EXPECT_THAT(text, HasSubstr("(25G)"));
  EXPECT_THAT(text, Not(HasSubstr("Alpha")));
  EXPECT_TRUE(toast_->HasContent());

  clock_.Advance(4'499 * kMs);
  EXPECT_THAT(FrameText(), HasSubstr("Bravo"));
  EXPECT_TRUE(toast_->HasContent());
  clock_.Advance(1 * kMs);
  EXPECT_THAT(FrameText(), Not(HasSubstr("Achievement Unlocked")));
  EXPECT_EQ(ToastWindow(), nullptr) << "nothing is drawn once the queue is empty";
  EXPECT_FALSE(toast_->HasContent());
  EXPECT_EQ(host_->entries.size(), 1u) << "it does not close itself: the UI system takes it off";
}

TEST_F(ToastTest, DrawsTheIconLeftOfTheTextsAndAsksForItOnce) {
  provider_.SetIcon(5, SolidPng(16, 16, {0, 200, 0, 255}));

  toast_->OnUnlocked(MakeAchievement(1, "With icon", 10, true, 5));
  // The icon is fetched off the frame: shown from the frame after it came.
  ASSERT_TRUE(FramesUntil([&] {
    auto found = toast_->icons.textures.find("5");
    return found != toast_->icons.textures.end() && found->second.texture != nullptr;
  }));
  Frame();
  ImGuiWindow* window = ToastWindow();
  ASSERT_NE(window, nullptr);
  ImTextureData* icon = toast_->icons.textures.at("5").texture.get();
  ASSERT_NE(icon, nullptr);
  const ImDrawCmd* image = nullptr;
  for (const ImDrawCmd& cmd : window->DrawList->CmdBuffer) {
    if (cmd.TexRef._TexData == icon) image = &cmd;
  }
  ASSERT_NE(image, nullptr) << "the icon is drawn in the toast";
  // Its quad: 44 x 44 at the window's padding.
  const ImDrawVert& corner = window->DrawList->VtxBuffer[static_cast<int>(image->VtxOffset) +
                                                         window->DrawList->IdxBuffer[static_cast<int>(image->IdxOffset)]];
  EXPECT_NEAR(corner.pos.x, window->Pos.x + window->WindowPadding.x, 1.0f);

  // The next notification with the same icon, and one without any.
  clock_.Advance(4'500 * kMs);
  toast_->OnUnlocked(MakeAchievement(2, "Same icon", 10, true, 5));
  toast_->OnUnlocked(MakeAchievement(3, "No icon", 10, true, 0));
  Frame();
  clock_.Advance(4'500 * kMs);
  Frame();
  window = ToastWindow();
  ASSERT_NE(window, nullptr);
  for (const ImDrawCmd& cmd : window->DrawList->CmdBuffer) EXPECT_NE(cmd.TexRef._TexData, icon) << "no icon for id 0";
  EXPECT_EQ(provider_.IconRequests(5), 1);
  EXPECT_EQ(provider_.IconRequests(0), 0);
}

TEST_F(ToastTest, FailingIconIsAskedForOnceAndTheToastShowsWithoutIt) {
  provider_.SetIcon(9, PngHeaderClaiming(60000, 60000));
  for (int i = 0; i < 3; ++i) {
    toast_->OnUnlocked(MakeAchievement(static_cast<std::uint64_t>(i), "Broken icon", 5, true, 9));
    EXPECT_THAT(FrameText(), HasSubstr("Broken icon"));
    ASSERT_TRUE(FramesUntil([&] { return toast_->icons.FetchesInFlight() == 0; }));
    clock_.Advance(4'500 * kMs);
  }
  EXPECT_EQ(provider_.IconRequests(9), 1);
}

// A title that reports unlocks without end: the queue keeps a bounded number of them,
// the rest are counted on the last one queued, which says how many more there were.
TEST_F(ToastTest, AFloodOfUnlocksIsBoundedAndShownAsAndNMore) {
  constexpr int kUnlocks = 20'000;
  for (int i = 0; i < kUnlocks; ++i) toast_->OnUnlocked(MakeAchievement(static_cast<std::uint64_t>(i), "Flood", 1, true));
  std::size_t queued = 0;
  std::uint64_t folded = 0;
  {
    std::lock_guard guard(toast_->lock);
    queued = toast_->queue.size();
    for (const ui::ToastEntry& entry : toast_->queue) folded += entry.more;
  }
  EXPECT_EQ(queued, AchievementToastDialog::kQueueLength);
  EXPECT_EQ(queued + folded, static_cast<std::size_t>(kUnlocks)) << "every unlock is shown or counted";

  // The queued ones in turn, 4.5 s each; the last one says how many more came.
  std::string text;
  for (std::size_t i = 0; i < queued; ++i) {
    text = FrameText();
    EXPECT_THAT(text, HasSubstr("Flood"));
    if (i + 1 < queued) EXPECT_THAT(text, Not(HasSubstr("more"))) << i;
    clock_.Advance(4'500 * kMs);
  }
  EXPECT_THAT(text, HasSubstr("and " + std::to_string(folded) + " more"));
  EXPECT_THAT(FrameText(), Not(HasSubstr("Achievement Unlocked")));
  EXPECT_FALSE(toast_->HasContent()) << "a flood shows for the queue's length, not for days";

  // Room again: the next unlock is queued and shown on its own.
  toast_->OnUnlocked(MakeAchievement(1, "After the flood", 1, true));
  text = FrameText();
  EXPECT_THAT(text, HasSubstr("After the flood"));
  EXPECT_THAT(text, Not(HasSubstr("more")));
}

// Names of megabytes: the toast keeps what it can show (a bounded prefix, cut at a
// character's start) and none of the descriptions, which it never shows.
TEST_F(ToastTest, LongTextsAreKeptOnlyAsFarAsTheToastShowsThem) {
  ui::Achievement huge = MakeAchievement(1, "", 10, true);
  huge.name = "Start " + std::string(4 << 20, 'x');
  huge.description = std::string(4 << 20, 'd');
  huge.locked_description = std::string(4 << 20, 'l');
  huge.internal_name = std::string(4 << 20, 'i');
  ui::Achievement greek = MakeAchievement(2, "", 10, true);
  for (int i = 0; i < 1000; ++i) greek.name += "\xCE\xA9";  // 2000 bytes of two-byte characters
  greek.name = "\xCE\xA9" + std::string(1, 'a') + greek.name;  // an odd start: a cut may fall inside one
  for (int i = 0; i < 3; ++i) toast_->OnUnlocked(huge);
  toast_->OnUnlocked(greek);
  {
    std::lock_guard guard(toast_->lock);
    ASSERT_EQ(toast_->queue.size(), 4u);
    for (const ui::ToastEntry& entry : toast_->queue) {
      const ui::Achievement& kept = entry.achievement;
      EXPECT_LE(kept.name.size(), AchievementToastDialog::kNameBytes);
      EXPECT_GE(kept.name.size(), AchievementToastDialog::kNameBytes - 3);
      EXPECT_TRUE(kept.description.empty() && kept.locked_description.empty() && kept.internal_name.empty());
      EXPECT_TRUE(string::utf8_valid(kept.name)) << "cut inside a character";
    }
    EXPECT_EQ(toast_->queue.front().achievement.name.substr(0, 6), "Start ");
  }
  EXPECT_THAT(FrameText(), HasSubstr("Start xxx"));
}

// Notifications from several threads while the UI thread draws: every one is shown or,
// when it found the queue full, counted on the one before it; those shown come in the
// order each thread sent them, none twice.
TEST_F(ToastTest, NotificationsFromOtherThreadsWhileDrawingAreAllShownOrCounted) {
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([this, t, &running] {
      for (int i = 0; i < kEach; ++i) {
        toast_->OnUnlocked(MakeAchievement(static_cast<std::uint64_t>(t * 1000 + i), "n", i));
      }
      running.fetch_sub(1);
    });
  }
  // Each frame moves the clock past the shown notification's time, so each frame shows
  // the next one. The shown one is read from the queue's front after the frame.
  std::vector<std::uint64_t> shown;
  std::uint64_t counted = 0;
  auto draw_one = [&] {
    Frame();
    std::lock_guard guard(toast_->lock);
    if (!toast_->queue.empty() && toast_->queue.front().started) {
      shown.push_back(toast_->queue.front().achievement.id);
      counted += toast_->queue.front().more;
    }
    clock_.Advance(4'500 * kMs);
  };
  while (running.load() > 0) draw_one();
  for (std::thread& sender : senders) sender.join();
  while (toast_->HasContent()) draw_one();

  EXPECT_EQ(shown.size() + counted, static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> last(kThreads, -1);
  for (std::uint64_t id : shown) {
    const int t = static_cast<int>(id / 1000);
    EXPECT_GT(static_cast<int>(id % 1000), last[t]) << "thread " << t << " out of order";
    last[t] = static_cast<int>(id % 1000);
  }
}

}  // namespace
}  // namespace tov::test
