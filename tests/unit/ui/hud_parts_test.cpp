// The HUD's small parts: where it goes, and what it reads of the process.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "overlays/overlay_placement.h"
#include "overlays/process_usage.h"

namespace tov::ui {
namespace {

using placement::Corner;
using placement::Rect;

// The comparisons are strict, so rectangles that only share an edge do not count as overlapping,
// while a partial overlap on both axes does.
bool Covers(const Rect& a, ImVec2 pos, ImVec2 size) {
  return a.min.x < pos.x + size.x && pos.x < a.max.x && a.min.y < pos.y + size.y && pos.y < a.max.y;
}

TEST(HudPlacementTest, CornersAndWhatTheHudKeepsClearOf) {
  const ImVec2 display(1920.0f, 1080.0f);
  const ImVec2 size(340.0f, 200.0f);
  const Rect console{ImVec2(0.0f, 0.0f), ImVec2(1920.0f, 486.0f)};
  const Rect toast{ImVec2(1584.0f, 984.0f), ImVec2(1904.0f, 1054.0f)};
  const Rect debug{ImVec2(10.0f, 10.0f), ImVec2(230.0f, 70.0f)};
  struct Case {
    const char* what;
    Corner corner;
    std::vector<Rect> clear;
    ImVec2 expected;
  };
  // The expected positions follow from a 10-pixel gap to the display edge and to whatever is
  // avoided. Right is 1920 - 340 - 10 = 1570 and bottom is 1080 - 200 - 10 = 870; below the
  // console y is 486 + 10 = 496, and above the toast it is 984 - 200 - 10 = 774. With both debug
  // and console listed, stepping below the first alone would give 80, still inside the console, so
  // the result has to clear both.
  const Case cases[] = {
      {"top-left, nothing", Corner::TopLeft, {}, {10.0f, 10.0f}},
      {"top-right, nothing", Corner::TopRight, {}, {1570.0f, 10.0f}},
      {"bottom-left, nothing", Corner::BottomLeft, {}, {10.0f, 870.0f}},
      {"bottom-right, nothing", Corner::BottomRight, {}, {1570.0f, 870.0f}},
      {"top-left under the debug read-out", Corner::TopLeft, {debug}, {10.0f, 80.0f}},
      {"top-left under the console", Corner::TopLeft, {debug, console}, {10.0f, 496.0f}},
      {"top-right under the console", Corner::TopRight, {console}, {1570.0f, 496.0f}},
      {"bottom-right above the toast", Corner::BottomRight, {toast}, {1570.0f, 774.0f}},
      {"bottom-left beside the toast", Corner::BottomLeft, {toast, console}, {10.0f, 870.0f}},
      // The debug read-out lies in another corner: nothing moves.
      {"top-right beside the debug read-out", Corner::TopRight, {debug}, {1570.0f, 10.0f}},
  };
  for (const Case& c : cases) {
    const ImVec2 pos = placement::CornerPos(c.corner, display, size, c.clear);
    EXPECT_FLOAT_EQ(pos.x, c.expected.x) << c.what;
    EXPECT_FLOAT_EQ(pos.y, c.expected.y) << c.what;
    // Checks the result against the rectangles themselves, so a mistaken expected value in the
    // table cannot hide an overlap.
    for (const Rect& r : c.clear) EXPECT_FALSE(Covers(r, pos, size)) << c.what;
  }
}

// Where no place is free, the HUD still stays inside the display.
TEST(HudPlacementTest, ATooSmallDisplayKeepsItInside) {
  const ImVec2 display(450.0f, 250.0f);
  const ImVec2 size(340.0f, 200.0f);
  // Below the console the HUD would need 112 + 200 = 312 pixels of a 250-pixel height, so each
  // position inside the display overlaps it. That is why only the bounds are asserted here, not
  // Covers.
  const Rect console{ImVec2(0.0f, 0.0f), ImVec2(450.0f, 112.0f)};
  for (Corner corner : {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft, Corner::BottomRight}) {
    const Rect clear[] = {console};
    const ImVec2 pos = placement::CornerPos(corner, display, size, clear);
    EXPECT_GE(pos.x, 0.0f);
    EXPECT_GE(pos.y, 0.0f);
    EXPECT_LE(pos.x + size.x, display.x);
    EXPECT_LE(pos.y + size.y, display.y);
  }
}

TEST(HudPlacementTest, CornerNames) {
  EXPECT_EQ(placement::ParseCorner("top-left"), Corner::TopLeft);
  EXPECT_EQ(placement::ParseCorner("top-right"), Corner::TopRight);
  EXPECT_EQ(placement::ParseCorner("bottom-left"), Corner::BottomLeft);
  EXPECT_EQ(placement::ParseCorner("bottom-right"), Corner::BottomRight);
  // Matching is exact: a prefix, other letter case or a trailing space yields no corner.
  for (const char* bad : {"", "top", "Top-Left", "top-left ", "centre"}) {
    EXPECT_EQ(placement::ParseCorner(bad), std::nullopt) << bad;
  }
}

TEST(ProcessUsageTest, ProcTextsAreRead) {
  // The command name may hold spaces and parentheses: the fields follow the last ')'.
  const std::string stat =
      "4242 (my (odd) game) S 1 4242 4242 0 -1 4194304 1234 0 0 0 700 300 0 0 20 0 12 0 100 1000 500\n";
  // The result is user plus system time, 700 + 300 ticks.
  EXPECT_EQ(ParseStatCpuTicks(stat), std::optional<std::uint64_t>(1000));
  EXPECT_EQ(ParseStatCpuTicks("4242 (x) S 1 2 3"), std::nullopt) << "cut short";
  EXPECT_EQ(ParseStatCpuTicks("no parenthesis here"), std::nullopt);
  // The bad text sits in the user time field; the valid 3 after it must not be returned as a
  // partial sum.
  EXPECT_EQ(ParseStatCpuTicks("1 (x) S 1 1 1 0 -1 0 0 0 0 0 abc 3 0"), std::nullopt) << "not a number";
  // The second field is the resident size, counted in pages rather than bytes.
  EXPECT_EQ(ParseStatmResidentPages("51234 2048 512 10 0 4000 0\n"), std::optional<std::uint64_t>(2048));
  EXPECT_EQ(ParseStatmResidentPages("51234"), std::nullopt);
  EXPECT_EQ(ParseStatmResidentPages(""), std::nullopt);
}

TEST(ProcessUsageTest, LoadIsCpuTimeOverWallTime) {
  ProcessUsage usage;
  // The arguments are the time in nanoseconds, the CPU ticks so far, the resident bytes and the
  // ticks per second. Load needs an earlier reading to subtract; memory is available at once.
  usage.Take(1'000'000'000, 100, 8u << 20, 100);
  EXPECT_EQ(usage.CpuPercent(), std::nullopt) << "one reading is no interval";
  EXPECT_EQ(usage.ResidentBytes(), std::optional<std::uint64_t>(8u << 20));
  // Half a second of wall time, 25 ticks of 10 ms: half a core.
  usage.Take(1'500'000'000, 125, 9u << 20, 100);
  ASSERT_TRUE(usage.CpuPercent().has_value());
  EXPECT_DOUBLE_EQ(*usage.CpuPercent(), 50.0);
  // Two cores busy: 200 %.
  usage.Take(2'000'000'000, 225, 9u << 20, 100);
  // The load covers only the span since the previous reading: 100 ticks in half a second. Measured
  // from the first reading it would be 125 %.
  EXPECT_DOUBLE_EQ(*usage.CpuPercent(), 200.0);
  usage.Take(2'500'000'000, std::nullopt, std::nullopt, 100);
  EXPECT_EQ(usage.CpuPercent(), std::nullopt) << "procfs unreadable: no figure rather than an old one";
  EXPECT_EQ(usage.ResidentBytes(), std::nullopt);
}

#if defined(__linux__)
TEST(ProcessUsageTest, ThisProcessHasFigures) {
  ProcessUsage usage;
  usage.Sample(1'000'000'000);
  // The timestamps are made up, so the test need not wait, but the figures come from the running
  // process. Hardly any CPU time may pass between the calls, so only the presence of a load is
  // checked.
  usage.Sample(1'000'000'000 + ProcessUsage::kIntervalNs);
  ASSERT_TRUE(usage.ResidentBytes().has_value());
  EXPECT_GT(*usage.ResidentBytes(), 1u << 20);
  EXPECT_TRUE(usage.CpuPercent().has_value());
}
#endif

}  // namespace
}  // namespace tov::ui
