// Attaching and detaching a title on a running UI system (fake driver, real host
// services), looked at from inside: the toast, the subscription, and what happens when
// unlocks, renders, detaching and stopping come from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "achievement_fixture.h"
#include "fake_ui_driver.h"
#include "system/ui_system.h"
#include "system/ui_system_state.h"
#include "tov/host/host_services.h"

namespace tov::test {
namespace {

// Draws nothing; answers the texture requests and reads every listed texture, as a
// renderer uploading the icons would, so that reading a freed one shows under ASan.
class ReadingSink final : public ui::IUIDrawSink {
 public:
  void SubmitDrawData(ImDrawData* data) override {
    AnswerTextureRequests(data);
    if (during) during();
    for (ImTextureData* texture : *data->Textures) checksum += texture->Width + static_cast<int>(texture->Status);
    for (const ImDrawList* list : data->CmdLists) {
      for (const ImDrawCmd& cmd : list->CmdBuffer) checksum += static_cast<int>(cmd.GetTexID() & 1);
    }
    submits.fetch_add(1);
  }
  std::function<void()> during;  // runs inside SubmitDrawData, the render lock held, before the reading
  std::atomic<int> submits{0};
  int checksum = 0;
};

class TitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = std::make_unique<FakeUIDriver>(std::make_shared<FakeDriverJournal>(FakeDriverScript{}), "fake");
    ASSERT_TRUE(system_.Start(driver_.get(), nullptr, &audio_, &graphics_, &registry_, &logger_));
    ASSERT_TRUE(system_.IsWindowOpen());
    provider_.SetIcon(1, SolidPng(8, 8, {255, 0, 0, 255}));
  }
  void TearDown() override { system_.Stop(); }

  ui::UISystem::State& State() { return *system_.state; }
  void Attach(ui::IAchievementProvider& provider) {
    ASSERT_TRUE(system_.AttachTitle(ui::TitleDescription{}, &provider));
  }
  // The number of notifications the toast holds (waiting, shown, or counted on one that
  // is when the queue was full); -1 without a toast.
  int Queued() {
    std::lock_guard guard(State().achievement_lock);
    if (!State().toast) return -1;
    std::lock_guard queue(State().toast->lock);
    std::uint64_t held = 0;
    for (const ui::ToastEntry& entry : State().toast->queue) held += 1 + entry.more;
    return static_cast<int>(held);
  }

  ManualClock clock_;  // frozen: nothing the toast shows ever expires
  host::AudioSystem audio_;
  host::GraphicsSystem graphics_;
  host::SettingsRegistry registry_;
  host::Logger logger_;
  FakeAchievementProvider provider_;
  std::unique_ptr<FakeUIDriver> driver_;
  ui::UISystem system_;  // last: stopped and destroyed before what it borrows
};

TEST_F(TitleTest, AttachMakesOneToastAndSubscribesOnce) {
  Attach(provider_);
  ui::AchievementToastDialog* toast = State().toast.get();
  ASSERT_NE(toast, nullptr);
  EXPECT_FALSE(State().gui->Contains(toast)) << "nothing to show yet";
  EXPECT_FALSE(system_.HasOpenDialogs());
  EXPECT_EQ(provider_.Subscribers(), 1u);
  provider_.Notify(MakeAchievement(1, "One", 10, true, 1));
  EXPECT_EQ(Queued(), 1);
}

// A second AttachTitle without DetachTitle is another title: its unlocks are the ones
// announced, from a toast of its own, and the first title's are heard no more.
TEST_F(TitleTest, ASecondAttachAnnouncesTheSecondTitle) {
  Attach(provider_);
  provider_.Notify(MakeAchievement(1, "First title", 10, true, 1));
  FakeAchievementProvider second;
  Attach(second);
  EXPECT_EQ(State().achievements, &second);
  EXPECT_EQ(provider_.Subscribers(), 0u) << "still subscribed to the first title";
  EXPECT_EQ(second.Subscribers(), 1u) << "not subscribed to the second title";
  ASSERT_NE(State().toast, nullptr);
  EXPECT_EQ(Queued(), 0) << "the first title's notifications went with its toast";
  EXPECT_EQ(State().toast->icons.provider, &second) << "the toast's icons come from the second title";

  EXPECT_EQ(second.Notify(MakeAchievement(2, "Second title", 10, true, 1)), 1);
  EXPECT_EQ(provider_.Notify(MakeAchievement(3, "Late first", 10, true, 1)), 0);
  EXPECT_EQ(Queued(), 1);

  // Attaching the same provider again is a new attachment too: one subscription.
  Attach(second);
  EXPECT_EQ(second.Subscribers(), 1u);
  ASSERT_TRUE(system_.DetachTitle());  // before the provider goes, as a host does
}

// The toast is on screen from an unlock until the frame in which its queue ran out, so
// that in between the title's typed text and frames are not taken by an empty toast.
TEST_F(TitleTest, ToastIsOnScreenOnlyWhileItHasSomethingToShow) {
  Attach(provider_);
  ReadingSink sink;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    provider_.Notify(MakeAchievement(1, "One", 10, true, 1));
    system_.PumpEvents(0);  // the unlock's work puts it on screen
    EXPECT_TRUE(State().gui->Contains(State().toast.get()));
    EXPECT_TRUE(system_.HasOpenDialogs());
    system_.RenderOverlays(sink);
    clock_.Advance(4'499'000'000);
    system_.RenderOverlays(sink);
    EXPECT_TRUE(system_.HasOpenDialogs());
    clock_.Advance(1'000'000);
    system_.RenderOverlays(sink);  // its time is up: it drew nothing and leaves
    EXPECT_FALSE(system_.HasOpenDialogs());
    const int submitted = sink.submits.load();
    system_.RenderOverlays(sink);
    EXPECT_EQ(sink.submits.load(), submitted) << "no frames while nothing is on screen";
  }
}

// A burst of unlocks queues one task to put the toast on screen, not one per unlock: a
// title unlocking faster than the UI thread runs its queue would otherwise grow the
// queue without end, and a presenter's frame task behind it would never run.
TEST_F(TitleTest, ABurstOfUnlocksQueuesOneShowing) {
  Attach(provider_);
  auto queued_work = [this] {
    std::lock_guard lock(State().queue_lock);
    return State().work_queue.size();
  };
  ASSERT_EQ(queued_work(), 0u);
  for (int i = 1; i <= 500; ++i) provider_.Notify(MakeAchievement(static_cast<std::uint64_t>(i), "Burst", 1, true, 1));
  EXPECT_EQ(queued_work(), 1u);
  EXPECT_EQ(Queued(), 500) << "every notification is kept";
  system_.PumpEvents(0);
  EXPECT_TRUE(State().gui->Contains(State().toast.get()));

  // Once that task has run, the next unlock queues one again.
  provider_.Notify(MakeAchievement(501, "Later", 1, true, 1));
  EXPECT_EQ(queued_work(), 1u);
}

TEST_F(TitleTest, DetachRemovesTheToastAtOnceAndEndsTheSubscription) {
  Attach(provider_);
  provider_.Notify(MakeAchievement(1, "One", 10, true, 1));
  system_.PumpEvents(0);
  ReadingSink sink;
  system_.RenderOverlays(sink);
  ASSERT_EQ(sink.submits.load(), 1);

  ASSERT_TRUE(system_.DetachTitle());
  EXPECT_EQ(State().toast, nullptr);
  EXPECT_TRUE(State().retired_toasts.empty()) << "no render was going on: it went at once";
  EXPECT_FALSE(system_.HasOpenDialogs());
  EXPECT_EQ(provider_.Subscribers(), 0u);
  EXPECT_EQ(State().achievements, nullptr);
  EXPECT_EQ(provider_.Notify(MakeAchievement(2, "Two", 10)), 0) << "no listener is left";
  system_.RenderOverlays(sink);
  EXPECT_EQ(sink.submits.load(), 1) << "nothing is on screen any more";
}

// The presenter is inside its sink, reading the draw data of a frame that drew the
// toast's icon, when the UI thread detaches the title. The toast leaves the screen at
// once, but its icon stays alive until the presenter is done.
TEST_F(TitleTest, DetachWhileThePresenterReadsTheLastFrameKeepsTheIconUntilItIsDone) {
  Attach(provider_);
  provider_.Notify(MakeAchievement(1, "One", 10, true, 1));
  system_.PumpEvents(0);

  std::mutex lock;
  std::condition_variable changed;
  bool in_sink = false;
  bool detached = false;
  ReadingSink sink;
  sink.during = [&] {
    std::unique_lock guard(lock);
    in_sink = true;
    changed.notify_all();
    changed.wait(guard, [&] { return detached; });
  };
  std::thread presenter([&] { system_.RenderOverlays(sink); });
  {
    std::unique_lock guard(lock);
    // The frame task needs this thread (the UI thread) to pump.
    while (!in_sink) {
      guard.unlock();
      system_.PumpEvents(1);
      guard.lock();
    }
  }
  ASSERT_TRUE(system_.DetachTitle());
  EXPECT_EQ(State().toast, nullptr);
  EXPECT_EQ(State().retired_toasts.size(), 1u) << "kept while the presenter reads";
  if (!State().retired_toasts.empty()) {
    EXPECT_FALSE(State().gui->Contains(State().retired_toasts[0].get())) << "but off the screen at once";
  }
  {
    std::lock_guard guard(lock);
    detached = true;
  }
  changed.notify_all();
  presenter.join();  // it read the icon's texture after the detach
  sink.during = nullptr;

  // The next frame task lets it go (with another dialog on screen, frames go on).
  struct Other final : ui::DialogBase {
    bool Draw(ImGuiIO&) override { return true; }
  } other;
  ScopeGuard shown = system_.ShowDialog(&other);
  system_.RenderOverlays(sink);
  EXPECT_TRUE(State().retired_toasts.empty());
}

TEST_F(TitleTest, RetiredToastGoesAtTheTeardownWhenNoFrameComes) {
  Attach(provider_);
  provider_.Notify(MakeAchievement(1, "One", 10, true, 1));
  system_.PumpEvents(0);
  // Another thread holds the render slot, as a presenter inside its sink does.
  std::mutex lock;
  std::condition_variable changed;
  int step = 0;  // 1: the slot is held; 2: let it go
  std::thread holder([&] {
    system_.AcquireRenderSlot();
    std::unique_lock guard(lock);
    step = 1;
    changed.notify_all();
    changed.wait(guard, [&] { return step == 2; });
    guard.unlock();
    system_.ReleaseRenderSlot();
  });
  {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return step == 1; });
  }
  ASSERT_TRUE(system_.DetachTitle());
  EXPECT_EQ(State().retired_toasts.size(), 1u);
  {
    std::lock_guard guard(lock);
    step = 2;
  }
  changed.notify_all();
  holder.join();
  system_.Stop();  // no frame came: the teardown lets it go
  EXPECT_TRUE(State().retired_toasts.empty());
}

// Title threads unlock while the UI thread pumps and a presenter thread renders: every
// notification that reached the UI is in the toast. Then they go on while another
// thread detaches: nothing reaches the UI once DetachTitle has returned.
TEST_F(TitleTest, UnlocksFromTitleThreadsWhileRenderingAndDetaching) {
  Attach(provider_);
  std::atomic<bool> stop_presenter{false};
  std::atomic<bool> presenter_done{false};
  ReadingSink sink;
  std::thread presenter([&] {
    while (!stop_presenter.load()) system_.RenderOverlays(sink);
    presenter_done.store(true);
  });

  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::atomic<int> delivered{0};
  std::atomic<int> running{0};
  auto unlock_all = [&](int round) {
    std::vector<std::thread> threads;
    running.store(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t, round] {
        for (int i = 0; i < kEach; ++i) {
          const auto id = static_cast<std::uint64_t>(round * 100000 + t * 1000 + i);
          delivered.fetch_add(provider_.Notify(MakeAchievement(id, "Unlocked", i, true, 1 + i % 2)));
        }
        running.fetch_sub(1);
      });
    }
    return threads;
  };

  // Round 1: attached throughout.
  std::vector<std::thread> threads = unlock_all(1);
  // Until the presenter has drawn at least one frame too: on a busy machine the unlockers
  // may all be done before the presenter's thread first runs, and the point is to have
  // renders and unlocks at the same time.
  while (running.load() > 0 || sink.submits.load() == 0) system_.PumpEvents(1);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(delivered.load(), kThreads * kEach);
  EXPECT_EQ(Queued(), kThreads * kEach) << "every notification that reached the UI is in the toast";

  // Round 2: a detach from another thread in the middle of it.
  std::atomic<bool> detach_returned{false};
  std::atomic<int> late{0};
  threads.clear();
  running.store(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const bool after = detach_returned.load();
        const int told = provider_.Notify(MakeAchievement(static_cast<std::uint64_t>(t * 1000 + i), "Late", i, true, 1));
        if (after && told != 0) late.fetch_add(1);
      }
      running.fetch_sub(1);
    });
  }
  std::thread detacher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(system_.DetachTitle());
    detach_returned.store(true);
  });
  while (running.load() > 0 || !detach_returned.load()) system_.PumpEvents(1);
  for (std::thread& thread : threads) thread.join();
  detacher.join();
  EXPECT_EQ(late.load(), 0) << "a notification reached the UI after DetachTitle returned";
  EXPECT_EQ(provider_.Subscribers(), 0u);
  EXPECT_EQ(Queued(), -1);

  // A render in progress may still wait for a frame from this thread.
  stop_presenter.store(true);
  while (!presenter_done.load()) system_.PumpEvents(1);
  presenter.join();
  EXPECT_GT(sink.submits.load(), 0);
}

// The presenter is still reading a frame that drew the F7 overlay's icons and the
// toast's when the UI stops: both sets of textures outlive that read.
TEST_F(TitleTest, StopWaitsForAPresenterReadingAFrameWithIcons) {
  provider_.SetList({MakeAchievement(1, "One", 10, true, 1)});
  Attach(provider_);
  system_.ToggleOverlay("achievements");
  ASSERT_TRUE(system_.IsAnyOverlayOpen());
  provider_.Notify(MakeAchievement(1, "One", 10, true, 1));
  system_.PumpEvents(0);
  ReadingSink sink;
  system_.RenderOverlays(sink);  // the overlay lays itself out; its icons are made
  std::atomic<bool> in_sink{false};
  sink.during = [&] {
    in_sink.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  std::thread presenter([&] { system_.RenderOverlays(sink); });
  while (!in_sink.load()) system_.PumpEvents(1);
  system_.Stop();
  presenter.join();
  EXPECT_EQ(sink.submits.load(), 2);
}

// Stop while a toast shows and a presenter renders, with title threads still unlocking.
TEST_F(TitleTest, StopWhileAToastShowsAndThreadsUnlock) {
  Attach(provider_);
  provider_.Notify(MakeAchievement(1, "One", 10, true, 1));
  std::atomic<bool> done{false};
  ReadingSink sink;
  // After Stop every render returns at once: the UI thread is not needed to end it.
  std::thread presenter([&] {
    while (!done.load()) system_.RenderOverlays(sink);
  });
  std::thread unlocker([&] {
    int i = 0;
    while (!done.load()) provider_.Notify(MakeAchievement(static_cast<std::uint64_t>(++i), "More", 1, true, 1));
  });
  while (sink.submits.load() < 3) system_.PumpEvents(1);
  system_.Stop();
  EXPECT_EQ(State().toast, nullptr);
  EXPECT_EQ(provider_.Subscribers(), 0u);
  done.store(true);
  presenter.join();
  unlocker.join();
  EXPECT_EQ(provider_.Notify(MakeAchievement(99, "After", 1)), 0);
}

// The F7 overlay asks for an icon whose provider takes long (held here until the
// test lets it go): frames go on meanwhile, and a DetachTitle from another thread
// returns only once that call into the provider has returned, so the host may destroy
// the provider right after it.
TEST_F(TitleTest, DetachFromAnotherThreadWaitsForAnIconFetchUnderWay) {
  provider_.SetList({MakeAchievement(1, "One", 10, true, 1)});
  provider_.HoldIcons(true);
  Attach(provider_);
  system_.ToggleOverlay("achievements");
  ReadingSink sink;
  system_.RenderOverlays(sink);
  ASSERT_TRUE(provider_.WaitForHeldCall()) << "the overlay's icon was not fetched off the frame";
  system_.RenderOverlays(sink);  // frames go on while the fetch runs
  EXPECT_EQ(sink.submits.load(), 2);

  std::atomic<bool> detach_returned{false};
  std::atomic<int> calls_at_return{-1};
  std::thread detacher([&] {
    EXPECT_TRUE(system_.DetachTitle());
    calls_at_return.store(provider_.IconCallsRunning());
    detach_returned.store(true);
  });
  // The detach's work runs on this thread; then the provider is let go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (State().achievements != nullptr && std::chrono::steady_clock::now() < deadline) system_.PumpEvents(1);
  ASSERT_EQ(State().achievements, nullptr);
  EXPECT_FALSE(detach_returned.load()) << "DetachTitle returned while the provider was still being called";
  provider_.HoldIcons(false);
  detacher.join();
  EXPECT_EQ(calls_at_return.load(), 0);
  EXPECT_EQ(provider_.IconRequests(1), 1);
}

// The UI system stops while an icon fetch runs, another thread detaches the title at
// the same time and a presenter renders: Stop waits for the fetch, and once Stop and
// DetachTitle have returned the provider is never called again.
TEST_F(TitleTest, StopWhileAnIconFetchRunsAndAnotherThreadDetaches) {
  auto provider = std::make_unique<FakeAchievementProvider>();
  provider->SetList({MakeAchievement(1, "One", 10, true, 1), MakeAchievement(2, "Two", 10, false, 2)});
  provider->SetIcon(1, SolidPng(8, 8, {1, 2, 3, 255}));
  provider->HoldIcons(true);
  Attach(*provider);
  system_.ToggleOverlay("achievements");
  ReadingSink sink;
  system_.RenderOverlays(sink);
  ASSERT_TRUE(provider->WaitForHeldCall());

  std::atomic<bool> done{false};
  std::thread presenter([&] {
    while (!done.load()) system_.RenderOverlays(sink);
  });
  std::thread detacher([&] { (void)system_.DetachTitle(); });
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    provider->HoldIcons(false);
  });
  system_.Stop();
  EXPECT_EQ(provider->IconCallsRunning(), 0) << "Stop returned while the provider was being called";
  detacher.join();
  releaser.join();
  done.store(true);
  presenter.join();
  const int requests = provider->TotalIconRequests();
  provider.reset();  // as a host does once the title is gone: a later call would be a use after free
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LE(requests, 2);
}

}  // namespace
}  // namespace tov::test
