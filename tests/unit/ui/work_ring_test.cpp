#include "system/work_ring.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace tov::ui {
namespace {

// A sequence of pushes (positive: that many) and pops (negative), checked step by step
// against std::deque: the ring must hand the callables back in the order they came, across
// wrap-around, growth while wrapped, and being let go when it runs empty.
struct RingCase {
  const char* name;
  std::vector<int> steps;
};

class WorkRingOrder : public ::testing::TestWithParam<RingCase> {};

TEST_P(WorkRingOrder, GivesWorkBackFirstInFirstOut) {
  WorkRing ring;
  std::deque<int> expected;
  std::vector<int> ran;
  int next = 0;
  for (int step : GetParam().steps) {
    for (int i = 0; i < step; ++i) {
      const int id = next++;
      ring.push_back([id, &ran] { ran.push_back(id); });
      expected.push_back(id);
    }
    for (int i = 0; i < -step; ++i) {
      ASSERT_FALSE(ring.empty());
      WorkRing::Work work = std::move(ring.front());
      ring.pop_front();
      ran.clear();
      work();
      ASSERT_EQ(ran.size(), 1u);
      EXPECT_EQ(ran[0], expected.front());
      expected.pop_front();
    }
    ASSERT_EQ(ring.size(), expected.size());
    EXPECT_EQ(ring.empty(), expected.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, WorkRingOrder,
    ::testing::Values(RingCase{"OneInOneOut", {1, -1, 1, -1}},
                      RingCase{"FillsThenDrains", {64, -64}},
                      RingCase{"GrowsWhileWrapped", {40, -30, 60, -70}},
                      RingCase{"GrowsManyTimes", {1000, -999, 5000, -5001}},
                      RingCase{"FloodIsLetGoAndRefills", {10000, -10000, 3, -1, 70, -72}},
                      RingCase{"SlidingWindow", {10, -5, 10, -5, 10, -5, 10, -5, 10, -5, 10, -5, 10, -5, -35}}),
    [](const ::testing::TestParamInfo<RingCase>& info) { return info.param.name; });

// Popping releases what the callable held at once, not when its slot is reused, and
// clear destroys everything still queued.
TEST(WorkRing, PopAndClearDestroyWhatTheWorkHeld) {
  WorkRing ring;
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  ring.push_back([held] {});
  ring.push_back([held = std::move(held)] {});
  ring.pop_front();
  EXPECT_FALSE(watch.expired()) << "the second callable still holds it";
  ring.push_back([] {});
  ring.clear();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(ring.empty());
}

}  // namespace
}  // namespace tov::ui
