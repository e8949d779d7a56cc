// Background jobs: they run in order on the base library's thread, Close drops what
// is queued, Wait and the destructor wait for what runs, and the thread goes with the
// last group. Every wait here is bounded: a fault fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tov/base/background.h"

namespace {

using namespace std::chrono_literals;
using tov::BackgroundJobs;

// A flag one thread raises and others wait for, each wait bounded.
class Gate {
 public:
  void Open() {
    std::lock_guard hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  bool WaitOpen(std::chrono::milliseconds limit = 10s) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard hold(lock_);
    return open_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

int ThreadsOfThisProcess() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
  }
  return count;
}

// A thread that ended is taken out of /proc a moment after its join returned (on a busy
// machine, a visible one): the count once it has stopped changing, looked at for at most
// a few seconds.
int SettledThreadsOfThisProcess() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int count = ThreadsOfThisProcess();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int now = ThreadsOfThisProcess();
    if (now == count) break;
    count = now;
  }
  return count;
}

TEST(BackgroundJobsTest, RunsJobsInOrderOffTheCallersThread) {
  BackgroundJobs jobs;
  std::mutex lock;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  Gate all_ran;
  constexpr int kJobs = 100;
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(jobs.Submit([&, i] {
      std::lock_guard hold(lock);
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      if (i == kJobs - 1) all_ran.Open();
    }));
  }
  ASSERT_TRUE(all_ran.WaitOpen());
  std::lock_guard hold(lock);
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  for (std::thread::id id : threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, threads.front()) << "one thread runs them all";
  }
}

TEST(BackgroundJobsTest, CloseDropsQueuedJobsAndWaitWaitsForTheRunningOne) {
  BackgroundJobs jobs;
  Gate started, release;
  std::atomic<bool> first_done{false};
  std::atomic<int> later_ran{0};
  ASSERT_TRUE(jobs.Submit([&] {
    started.Open();
    release.WaitOpen();
    first_done.store(true);
  }));
  auto token = std::make_shared<int>(0);  // held by each queued job's captures
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(jobs.Submit([&, token] { later_ran.fetch_add(1); }));
  ASSERT_TRUE(started.WaitOpen());
  EXPECT_EQ(token.use_count(), 5);

  jobs.Close();
  EXPECT_TRUE(jobs.IsClosed());
  EXPECT_EQ(token.use_count(), 1) << "the queued jobs were destroyed unrun by Close";
  EXPECT_FALSE(jobs.Submit([&] { later_ran.fetch_add(1); })) << "a closed group takes no more jobs";

  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    release.Open();
  });
  jobs.Wait();
  EXPECT_TRUE(first_done.load()) << "Wait returned while the job still ran";
  releaser.join();
  EXPECT_EQ(later_ran.load(), 0);
}

TEST(BackgroundJobsTest, AJobThatThrowsLeavesTheThreadRunning) {
  BackgroundJobs jobs;
  Gate after;
  ASSERT_TRUE(jobs.Submit([] { throw std::runtime_error("broken"); }));
  ASSERT_TRUE(jobs.Submit([&] { after.Open(); }));
  EXPECT_TRUE(after.WaitOpen());
}

// The group's destructor waits for its running job, and no job of it starts later;
// the other group's jobs go on. Many threads submit meanwhile (run under TSan too).
TEST(BackgroundJobsTest, DestroyingAGroupWhileOthersSubmitFromManyThreads) {
  auto keep = std::make_unique<BackgroundJobs>();
  auto doomed = std::make_unique<BackgroundJobs>();
  std::atomic<bool> destroyed{false};
  std::atomic<int> late_runs{0};
  std::atomic<int> kept_runs{0};
  std::atomic<int> kept_accepted{0};
  std::vector<std::thread> submitters;
  for (int t = 0; t < 4; ++t) {
    submitters.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (t % 2 == 0) {
          if (keep->Submit([&] { kept_runs.fetch_add(1); })) kept_accepted.fetch_add(1);
        } else {
          (void)doomed->Submit([&] {
            if (destroyed.load()) late_runs.fetch_add(1);
            std::this_thread::yield();
          });
        }
      }
    });
  }
  std::this_thread::sleep_for(2ms);
  // Stop the odd submitters from touching `doomed` before it goes.
  for (std::size_t t = 1; t < submitters.size(); t += 2) submitters[t].join();
  doomed.reset();
  destroyed.store(true);
  for (std::size_t t = 0; t < submitters.size(); t += 2) submitters[t].join();

  Gate drained;
  ASSERT_TRUE(keep->Submit([&] { drained.Open(); }));
  ASSERT_TRUE(drained.WaitOpen());
  EXPECT_EQ(late_runs.load(), 0) << "a job ran after its group was destroyed";
  EXPECT_EQ(kept_runs.load(), kept_accepted.load()) << "every accepted job of the other group ran once";
}

TEST(BackgroundJobsTest, TheThreadEndsWithTheLastGroup) {
  {
    // Once before counting: a sanitizer's runtime starts a thread of its own with the
    // first thread the process makes.
    BackgroundJobs warm_up;
    Gate ran;
    ASSERT_TRUE(warm_up.Submit([&] { ran.Open(); }));
    ASSERT_TRUE(ran.WaitOpen());
  }
  const int before = SettledThreadsOfThisProcess();
  {
    BackgroundJobs first;
    BackgroundJobs second;
    Gate ran;
    ASSERT_TRUE(first.Submit([&] { ran.Open(); }));
    ASSERT_TRUE(ran.WaitOpen());
    EXPECT_EQ(ThreadsOfThisProcess(), before + 1);
  }
  EXPECT_EQ(SettledThreadsOfThisProcess(), before) << "the background thread outlived every group";

  // And starts again for a new group.
  BackgroundJobs again;
  Gate ran;
  ASSERT_TRUE(again.Submit([&] { ran.Open(); }));
  EXPECT_TRUE(ran.WaitOpen());
}

TEST(BackgroundJobsTest, AJobMayDestroyTheLastGroup) {
  auto group = std::make_unique<BackgroundJobs>();
  BackgroundJobs* raw = group.get();
  Gate done;
  // The job holds its own group and destroys it: its Wait must not wait for itself.
  ASSERT_TRUE(raw->Submit([&, owned = std::shared_ptr<BackgroundJobs>(group.release())]() mutable {
    owned.reset();
    done.Open();
  }));
  EXPECT_TRUE(done.WaitOpen());
}

}  // namespace
