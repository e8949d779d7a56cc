// The UI thread's work queue and loop: Post, RunSynchronous, PumpEvents, WaitForWork and
// RequestQuit, with real threads.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace tov::test {
namespace {

using log::Level;

HostSetup Headless() {
  HostSetup setup;
  setup.overrides = {"ui.driver=none"};
  return setup;
}

// Runs the test once headless and once with a window: the two loops wait differently
// (the queue's condition, or the driver with its Wake).
class LoopTest : public ModuleTest, public ::testing::WithParamInterface<bool> {
 protected:
  void BootAndStart() {
    ASSERT_NO_FATAL_FAILURE(Boot(GetParam() ? HostSetup{} : Headless()));
    ASSERT_TRUE(Start());
    ASSERT_EQ(ui_->IsWindowOpen(), GetParam());
  }
};

std::string LoopName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Windowed" : "Headless"; }

TEST_P(LoopTest, PostFromTheUIThreadQueuesAndWorkPostedByWorkRunsInTheSameTurn) {
  ASSERT_NO_FATAL_FAILURE(BootAndStart());
  std::vector<int> order;
  ui_->Post([&] {
    order.push_back(1);
    ui_->Post([&] { order.push_back(3); });
    order.push_back(2);
  });
  EXPECT_TRUE(order.empty()) << "Post never runs inline";
  EXPECT_TRUE(control_->PumpEvents(0));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Work that queues itself again whenever it runs (as a presenter rendering without pause
// and a thread calling RunSynchronous in a loop do between them) never lets the queue
// be empty: a turn of the loop still ends, having run many of them, and the next one
// picks up where it stopped.
TEST_P(LoopTest, WorkThatKeepsQueueingItselfStillLetsEachTurnOfTheLoopEnd) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(BootAndStart());
  std::atomic<bool> keep_going{true};
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    if (keep_going.load()) ui_->Post([&] { again(); });
  };
  ui_->Post([&] { again(); });
  EXPECT_TRUE(control_->PumpEvents(0));
  const int after_first = runs;
  EXPECT_GT(after_first, 1) << "work posted by work runs in the same turn";
  EXPECT_TRUE(control_->PumpEvents(0));
  EXPECT_GT(runs, after_first) << "the next turn goes on with it";
  keep_going = false;
  EXPECT_TRUE(control_->PumpEvents(0));
}

TEST_P(LoopTest, RunSynchronousRunsOnTheUIThreadAndReturnsAfterTheWork) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(BootAndStart());
  const std::thread::id ui_thread = std::this_thread::get_id();

  // Inline on the UI thread.
  std::thread::id ran_on;
  EXPECT_TRUE(ui_->RunSynchronous([&] { ran_on = std::this_thread::get_id(); }));
  EXPECT_EQ(ran_on, ui_thread);

  // From a worker: queued, run by the loop, and the caller returns only afterwards.
  std::atomic<bool> work_done{false};
  std::atomic<bool> seen_done_on_return{false};
  std::thread::id worker_ran_on;
  TestThread worker([&] {
    const bool ran = thread_->RunSynchronous([&] {
      worker_ran_on = std::this_thread::get_id();
      work_done = true;
    });
    seen_done_on_return = ran && work_done.load();
  });
  PumpAndJoin(worker, "RunSynchronous from a worker");
  EXPECT_TRUE(seen_done_on_return);
  EXPECT_EQ(worker_ran_on, ui_thread);
}

TEST_F(ModuleTest, RunSynchronousBeforeStartRunsOnTheCallingThread) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  std::thread::id caller;
  std::thread::id ran_on;
  bool result = false;
  std::thread([&] {
    caller = std::this_thread::get_id();
    result = ui_->RunSynchronous([&] { ran_on = std::this_thread::get_id(); });
  }).join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ran_on, caller);
}

TEST_P(LoopTest, FailingWorkIsLoggedAndTheQueueGoesOn) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(BootAndStart());
  int after = 0;
  ui_->Post([] { throw std::runtime_error("boom"); });
  ui_->Post([&] { ++after; });
  EXPECT_TRUE(control_->PumpEvents(0));
  EXPECT_EQ(after, 1);
  EXPECT_EQ(CountUi(Level::Error, "posted work failed, boom"), 1);

  // A RunSynchronous caller whose work throws is still released, with true.
  std::atomic<int> result{-1};
  TestThread worker([&] {
    result = ui_->RunSynchronous([] { throw std::logic_error("sync boom"); }) ? 1 : 0;
  });
  PumpAndJoin(worker, "RunSynchronous of throwing work");
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(CountUi(Level::Error, "posted work failed, sync boom"), 1);

  // Inline as well: logged, and the caller hears that the work ran.
  EXPECT_TRUE(ui_->RunSynchronous([] { throw std::runtime_error("inline boom"); }));
  EXPECT_EQ(CountUi(Level::Error, "posted work failed, inline boom"), 1);
}

TEST_P(LoopTest, OtherExceptionsReachTheCallerOfTheLoop) {
  ASSERT_NO_FATAL_FAILURE(BootAndStart());
  int after = 0;
  ui_->Post([] { throw 42; });
  ui_->Post([&] { ++after; });
  EXPECT_THROW(control_->PumpEvents(0), int);
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(control_->PumpEvents(0));
  EXPECT_EQ(after, 1) << "the next item is still queued";
}

// The UI thread takes queued work in batches; work that runs the queue itself (here
// through WaitForWork, as a render on the UI thread does) must still see what was taken
// before it run first, ahead of anything queued later.
TEST_P(LoopTest, WorkThatRunsTheQueueItselfKeepsFirstInFirstOut) {
  ASSERT_NO_FATAL_FAILURE(BootAndStart());
  std::vector<std::string> order;
  ui_->Post([&] {
    order.push_back("a");
    ui_->Post([&] { order.push_back("d"); });
    EXPECT_TRUE(control_->WaitForWork(0));
    order.push_back("a done");
  });
  ui_->Post([&] { order.push_back("b"); });
  ui_->Post([&] { order.push_back("c"); });
  EXPECT_TRUE(control_->PumpEvents(0));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "a done"}));
}

// Waking the driver costs a system call or an X round trip: only the item that finds
// the queue empty wakes it; items behind it are taken in the same turn anyway.
TEST_F(ModuleTest, OnlyWorkThatFillsAnEmptyQueueWakesTheDriver) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  const std::uint64_t wakes = journal->WakeCount();
  int ran = 0;
  std::thread poster([&] {
    for (int i = 0; i < 10; ++i) ui_->Post([&ran] { ++ran; });
  });
  poster.join();
  EXPECT_EQ(journal->WakeCount(), wakes + 1);
  EXPECT_TRUE(control_->PumpEvents(0));
  EXPECT_EQ(ran, 10);
  ui_->Post([&ran] { ++ran; });
  EXPECT_EQ(journal->WakeCount(), wakes + 2) << "an emptied queue wakes again";
  EXPECT_TRUE(control_->PumpEvents(0));
  EXPECT_EQ(ran, 11);
}

TEST_P(LoopTest, ZeroTimeoutDoesNotWait) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(BootAndStart());
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(control_->PumpEvents(0));
  if (GetParam()) {
    for (std::uint32_t wait : FakeUIDriver::Last()->PumpWaits()) ASSERT_EQ(wait, 0u);
  }
  EXPECT_TRUE(control_->WaitForWork(0));
}

// A long wait that another thread must cut short; the watchdog turns a missed wake-up
// into a failure instead of an hour's wait.
TEST_P(LoopTest, WaitingLoopIsWokenByPostAndByRequestQuit) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(BootAndStart());
  constexpr std::uint32_t kHour = 3'600'000;

  std::atomic<bool> ran{false};
  std::thread poster([&] {
    if (GetParam()) FakeUIDriver::Last()->WaitUntilPumpWaits(10'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ui_->Post([&] { ran = true; });
  });
  while (!ran) ASSERT_TRUE(control_->PumpEvents(kHour));
  poster.join();

  std::thread quitter([&] {
    if (GetParam()) FakeUIDriver::Last()->WaitUntilPumpWaits(10'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    control_->RequestQuit();
  });
  bool keep_running = true;
  while (keep_running) keep_running = control_->PumpEvents(kHour);
  quitter.join();
  EXPECT_FALSE(control_->PumpEvents(0)) << "quit stays requested";
  if (GetParam()) {
    EXPECT_GE(FakeUIDriver::Last()->WakeCount(), 2u);
  }
}

TEST_P(LoopTest, WaitForWorkRunsWorkAndWaitsOnlyOnTheUIThread) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(BootAndStart());
  int ran = 0;
  ui_->Post([&] { ++ran; });
  bool elsewhere = true;
  std::thread([&] { elsewhere = control_->WaitForWork(10); }).join();
  EXPECT_FALSE(elsewhere) << "off the UI thread nothing runs";
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(control_->WaitForWork(0));
  EXPECT_EQ(ran, 1);

  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ui_->Post([&] { ++ran; });
  });
  while (ran < 2) ASSERT_TRUE(control_->WaitForWork(3'600'000));
  poster.join();
  EXPECT_TRUE(control_->WaitForWork(-5)) << "a negative timeout does not wait";

  module_->Stop();
  EXPECT_FALSE(control_->WaitForWork(0)) << "not started any more";
}

INSTANTIATE_TEST_SUITE_P(Loops, LoopTest, ::testing::Bool(), LoopName);

TEST_F(ModuleTest, RequestQuitMakesEveryLaterPumpReturnFalseUntilTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  EXPECT_TRUE(control_->PumpEvents(0));
  control_->RequestQuit();
  EXPECT_FALSE(control_->PumpEvents(0));
  EXPECT_FALSE(control_->PumpEvents(0));
  EXPECT_EQ(FakeUIDriver::Last()->WakeCount(), 1u) << "RequestQuit wakes a windowed loop";
  module_->Stop();
  ASSERT_TRUE(Start());
  EXPECT_TRUE(control_->PumpEvents(0));
}

// ---------------------------------------------------------------------------
// Many threads against the queue while Stop races them
// ---------------------------------------------------------------------------

struct StressItem {
  std::atomic<int> runs{0};
  std::atomic<int> destroyed_unrun{0};
};

// A callable that records whether it ran and whether it was destroyed without running.
class TrackedWork {
 public:
  explicit TrackedWork(StressItem* item) : item_(item) {}
  TrackedWork(TrackedWork&& other) noexcept : item_(std::exchange(other.item_, nullptr)), ran_(other.ran_) {}
  TrackedWork& operator=(TrackedWork&&) = delete;
  ~TrackedWork() {
    if (item_ != nullptr && !ran_) item_->destroyed_unrun.fetch_add(1);
  }
  void operator()() {
    ran_ = true;
    item_->runs.fetch_add(1);
  }

 private:
  StressItem* item_;
  bool ran_ = false;
};

class StressTest : public ModuleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StressTest, EveryItemRunsOnceOrIsDroppedAndEveryCallerReturns) {
  Watchdog watchdog(240);
  ASSERT_NO_FATAL_FAILURE(Boot(GetParam() ? HostSetup{} : Headless()));
  ASSERT_TRUE(Start());

  constexpr int kThreads = 8;
  constexpr int kOpsPerThread = 1500;
  struct SyncCall {
    std::atomic<int> result{-1};  // 0 false, 1 true
  };
  struct PromptCall {
    std::atomic<int> calls{0};
    std::shared_ptr<std::atomic<int>> destroyed = std::make_shared<std::atomic<int>>(0);
  };
  std::vector<StressItem> posted(kThreads * kOpsPerThread);
  std::vector<StressItem> synced(kThreads * kOpsPerThread);
  std::vector<SyncCall> sync_results(kThreads * kOpsPerThread);
  std::vector<PromptCall> prompts(kThreads * kOpsPerThread);
  std::vector<int> kinds(kThreads * kOpsPerThread, -1);
  std::atomic<int> finished{0};
  std::atomic<int> done_ops{0};
  // The last quarter of each worker's calls waits for Stop to have returned, so that some
  // work surely comes after it even when the workers outrun the UI thread on a busy
  // machine; the quarter before races with Stop itself.
  std::atomic<bool> stopped{false};

  std::deque<TestThread> workers;  // never moved
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      std::minstd_rand random(static_cast<unsigned>(t + 1));
      for (int i = 0; i < kOpsPerThread; ++i) {
        if (i == kOpsPerThread * 3 / 4) {
          while (!stopped.load()) std::this_thread::yield();
        }
        const int index = t * kOpsPerThread + i;
        const int kind = static_cast<int>(random() % 8);
        kinds[index] = kind;
        if (kind < 5) {
          // Half the threads post through IUIThread, half through IUISystem.
          if (t % 2 == 0) {
            thread_->Post(TrackedWork(&posted[index]));
          } else {
            ui_->Post(TrackedWork(&posted[index]));
          }
        } else if (kind < 7) {
          const bool ran = ui_->RunSynchronous(TrackedWork(&synced[index]));
          sync_results[index].result = ran ? 1 : 0;
        } else {
          ui_->ShowPrompt(ui::PromptRequest{},
                          [&call = prompts[index], probe = DestructionProbe(prompts[index].destroyed)](
                              ui::PromptResult) { ++call.calls; });
        }
        ++done_ops;
      }
      ++finished;
    });
  }

  // The UI thread pumps until about half of the work is done, then stops while the
  // workers keep going.
  const int total = kThreads * kOpsPerThread;
  EXPECT_TRUE(PumpUntil([&] { return done_ops.load() >= total / 2; }, std::chrono::seconds(120)));
  module_->Stop();
  stopped = true;
  // Synchronous callers that were refused or released return; the loop is not needed
  // any more for anyone to finish.
  for (TestThread& worker : workers) worker.Join("a worker, after Stop");
  EXPECT_EQ(finished.load(), kThreads);

  int ran_posts = 0;
  int dropped_posts = 0;
  int refused_syncs = 0;
  for (int index = 0; index < total; ++index) {
    SCOPED_TRACE(index);
    const int kind = kinds[index];
    if (kind < 5) {
      const int runs = posted[index].runs.load();
      const int dropped = posted[index].destroyed_unrun.load();
      ASSERT_EQ(runs + dropped, 1) << "ran " << runs << ", dropped " << dropped;
      ran_posts += runs;
      dropped_posts += dropped;
    } else if (kind < 7) {
      const int runs = synced[index].runs.load();
      ASSERT_LE(runs, 1);
      ASSERT_EQ(sync_results[index].result.load(), runs) << "RunSynchronous is true exactly when its work ran";
      ASSERT_EQ(synced[index].destroyed_unrun.load(), 1 - runs);
      refused_syncs += 1 - runs;
    } else {
      const int calls = prompts[index].calls.load();
      ASSERT_LE(calls, 1);
      ASSERT_EQ(prompts[index].destroyed->load(), 1) << "every prompt callback is gone in the end";
    }
  }
  EXPECT_GT(ran_posts, 0);
  // Some work must have been refused after Stop (the last quarter came after it).
  EXPECT_GT(dropped_posts + refused_syncs, 0);
  EXPECT_LE(CountUi(Level::Warn, "work posted after the UI system stopped is dropped"), 1);
}

INSTANTIATE_TEST_SUITE_P(Loops, StressTest, ::testing::Bool(), LoopName);

}  // namespace
}  // namespace tov::test
