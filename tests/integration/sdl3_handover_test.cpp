// The hand-over to the UI thread through the real SDL3 driver on SDL's offscreen video
// driver, where the driver waits on its own wake signal instead of in SDL: presenters,
// synchronous callers and posters from other threads, while the UI thread waits in long
// pumps and while the UI system stops.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_video.h>

#include "harness.h"
#include "sdl3_driver.h"
#include "texture_sink.h"

namespace tov::test {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough that a request whose wake went missing shows as a pump that slept it out.
constexpr std::uint32_t kLongWaitMs = 8000;
constexpr auto kLostWake = std::chrono::seconds(5);

class Sdl3HandoverTest : public ModuleTest {
 protected:
  void StartOnSdl3() {
    // A hint, not the environment: SDL reads its copy of the environment once.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    HostSetup setup;
    setup.overrides = {"ui.driver=sdl3", "ui.fullscreen=false", "ui.window_width=320", "ui.window_height=200"};
    setup.extra_drivers = {drivers::GetSdl3DriverEntry()};
    ASSERT_NO_FATAL_FAILURE(Boot(setup));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(ui_->IsWindowOpen());
    const char* video = SDL_GetCurrentVideoDriver();
    ASSERT_NE(video, nullptr);
    ASSERT_STREQ(video, "offscreen");
    ui_->SetOverlayVisible("debug", true);
    ASSERT_TRUE(ui_->HasOpenDialogs());
  }

  // One long pump; counts it when it slept about its whole wait although work came.
  // After the first such pump the waits are short, so that a lost wake fails the test
  // instead of stalling it until the watchdog.
  void PumpLong() {
    const Clock::time_point start = Clock::now();
    control_->PumpEvents(slept_out_ == 0 ? kLongWaitMs : 1);
    if (Clock::now() - start >= kLostWake) ++slept_out_;
  }

  int slept_out_ = 0;
};

// Each frame a presenter asks for, each synchronous call and each post ends the UI
// thread's long wait: a wake that is lost leaves the pump asleep for its whole timeout.
TEST_F(Sdl3HandoverTest, EveryRequestFromAnotherThreadEndsALongWait) {
  Watchdog watchdog(240);
  ASSERT_NO_FATAL_FAILURE(StartOnSdl3());
  constexpr int kFrames = 150;
  constexpr int kCalls = 150;
  // Counted on the UI thread, so the loop below sees the last one as its pump returns.
  std::atomic<int> finished{0};
  const auto finish = [&] { thread_->Post([&] { ++finished; }); };
  TextureSink sink;
  std::atomic<int> ran_sync{0};
  std::atomic<int> ran_posted{0};

  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kFrames; ++i) {
      ui_->RenderOverlays(sink);
      // Also from a UI thread that went back to sleep in between.
      if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    finish();
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kCalls; ++i) {
      EXPECT_TRUE(ui_->RunSynchronous([&] { ++ran_sync; }));
      if (i % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    finish();
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kCalls; ++i) {
      thread_->Post([&] { ++ran_posted; });
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    finish();
  });
  while (finished.load() < 3) PumpLong();
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(slept_out_, 0) << "a request did not wake the UI thread";
  EXPECT_EQ(sink.submitted.load(), kFrames);
  EXPECT_EQ(ran_sync.load(), kCalls);
  EXPECT_EQ(ran_posted.load(), kCalls);
  module_->Stop();
}

// Presenters and synchronous callers keep coming while the UI system stops: every
// synchronous call returns, true exactly when its work ran; every post runs once or is
// destroyed unrun; the presenter's calls return; nothing deadlocks.
TEST_F(Sdl3HandoverTest, PresenterAndSynchronousCallersRacingStop) {
  Watchdog watchdog(240);
  ASSERT_NO_FATAL_FAILURE(StartOnSdl3());

  struct Call {
    std::atomic<int> ran{0};
    std::shared_ptr<std::atomic<int>> destroyed = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> answer{-1};  // RunSynchronous's result: 0 false, 1 true
  };
  constexpr int kCallers = 4;
  constexpr int kCallsEach = 400;
  std::vector<Call> calls(kCallers * kCallsEach);
  std::vector<Call> posts(kCallers * kCallsEach);
  std::atomic<int> done{0};
  std::atomic<bool> stopped{false};
  std::atomic<bool> quit{false};
  TextureSink sink;

  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!quit.load()) ui_->RenderOverlays(sink);
  });
  for (int t = 0; t < kCallers; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        // The last quarter comes surely after Stop; the quarter before races it.
        if (i == kCallsEach * 3 / 4) {
          while (!stopped.load()) std::this_thread::yield();
        }
        Call& call = calls[t * kCallsEach + i];
        Call& post = posts[t * kCallsEach + i];
        const bool ran = ui_->RunSynchronous(
            [&call, probe = DestructionProbe(call.destroyed)] { ++call.ran; });
        call.answer = ran ? 1 : 0;
        thread_->Post([&post, probe = DestructionProbe(post.destroyed)] { ++post.ran; });
        ++done;
      }
    });
  }

  const int total = kCallers * kCallsEach;
  while (done.load() < total / 2) PumpLong();
  module_->Stop();
  stopped = true;
  while (done.load() < total) std::this_thread::yield();
  quit = true;
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(slept_out_, 0) << "a request did not wake the UI thread";
  EXPECT_GT(sink.submitted.load(), 0);
  int refused = 0;
  for (int index = 0; index < total; ++index) {
    SCOPED_TRACE(index);
    const Call& call = calls[index];
    ASSERT_LE(call.ran.load(), 1);
    ASSERT_EQ(call.answer.load(), call.ran.load()) << "RunSynchronous is true exactly when its work ran";
    ASSERT_EQ(call.destroyed->load(), 1) << "the work is destroyed once, run or not";
    refused += 1 - call.ran.load();
    const Call& post = posts[index];
    ASSERT_LE(post.ran.load(), 1);
    ASSERT_EQ(post.destroyed->load(), 1);
  }
  EXPECT_GT(refused, 0) << "the last quarter came after Stop";
}

}  // namespace
}  // namespace tov::test
