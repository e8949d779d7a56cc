// The host clock, its test source and the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tov/base/clock.h"

namespace {

using tov::Clock;
using tov::ManualClock;

// Checks that the host clock counts nanoseconds and that tests can put their own time in its
// place. A replacement, set with SetTestSource or by a ManualClock for its lifetime, acts on the
// whole process, so each test removes what it installed. NowNs and GetHostTickCount both read
// whichever source is current.
TEST(ClockTest, RealClockIsMonotonicNanoseconds) {
  EXPECT_EQ(Clock::GetHostTickFrequency(), 1'000'000'000u);
  const std::int64_t a = Clock::NowNs();
  const std::uint64_t ticks = Clock::GetHostTickCount();
  const std::int64_t b = Clock::NowNs();
  // The tick count was read between a and b, so it must lie between them, which shows that both
  // calls share one time base.
  EXPECT_LE(a, b);
  EXPECT_LE(static_cast<std::uint64_t>(a), ticks);
  EXPECT_LE(ticks, static_cast<std::uint64_t>(b));
}

TEST(ClockTest, TestSourceReplacesTheClockUntilReset) {
  std::int64_t now = 5'000;
  // The lambda reads now by reference, so a later assignment moves the clock without setting the
  // source again.
  Clock::SetTestSource([&] { return now; });
  EXPECT_EQ(Clock::NowNs(), 5'000);
  now = 7'000;
  EXPECT_EQ(Clock::GetHostTickCount(), 7'000u);
  Clock::SetTestSource({});
  EXPECT_GT(Clock::NowNs(), 7'000);
}

TEST(ClockTest, ManualClockAdvancesOnlyForwardAndNests) {
  {
    ManualClock outer;
    EXPECT_EQ(Clock::NowNs(), 1'000'000'000);
    outer.Advance(250);
    EXPECT_EQ(Clock::NowNs(), 1'000'000'250);
    outer.Advance(-100);  // the clock never goes backwards
    EXPECT_EQ(outer.Now(), 1'000'000'250);
    {
      ManualClock inner(42);
      EXPECT_EQ(Clock::NowNs(), 42);
    }
    EXPECT_EQ(Clock::NowNs(), 1'000'000'250) << "the inner clock restores the outer one";
  }
  EXPECT_GT(Clock::NowNs(), 0);
  EXPECT_NE(Clock::NowNs(), 1'000'000'250);
}

TEST(ClockTest, SetTestSourceOverAManualClockIsSafe) {
  ManualClock manual(10);
  Clock::SetTestSource([] { return std::int64_t{99}; });
  EXPECT_EQ(Clock::NowNs(), 99);
  // Clearing the source leaves the manual clock's own time at 10.
  Clock::SetTestSource({});
  EXPECT_EQ(manual.Now(), 10);
}

TEST(ClockTest, ManualClockReadsAreThreadSafe) {
  ManualClock manual(0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<bool> went_back{false};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      std::int64_t last = 0;
      while (!stop.load()) {
        const std::int64_t now = Clock::NowNs();
        if (now < last) went_back = true;
        last = now;
      }
    });
  }
  // Only this thread advances the clock, 10000 steps of 3, hence 30000 at the end.
  for (int i = 0; i < 10000; ++i) manual.Advance(3);
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_FALSE(went_back.load());
  EXPECT_EQ(manual.Now(), 30000);
}

}  // namespace
