// The closest known name: the typos it forgives, the names it will not guess at, and
// the edit distance under its limit.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tov/base/closest_name.h"

namespace {

TEST(EditDistance, CountsInsertionsDeletionsReplacementsAndSwapsUpToTheLimit) {
  struct Case {
    std::string_view a, b;
    std::size_t limit, distance;
  };
  const Case cases[] = {
      {"", "", 2, 0},
      {"echo", "echo", 2, 0},
      {"echo", "ecoh", 2, 1},    // two neighbours swapped
      {"echo", "eco", 2, 1},     // one left out
      {"echo", "echoo", 2, 1},   // one too many
      {"echo", "acho", 2, 1},    // one replaced
      {"echo", "ohce", 4, 3},    // a swap and two replacements
      {"echo", "ohce", 1, 2},    // past the limit: limit + 1
      {"a", "abcdef", 2, 3},     // lengths alone are past the limit
      {"", "abc", 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tov::EditDistance(c.a, c.b, c.limit), c.distance) << c.a << " -> " << c.b << " limit " << c.limit;
    EXPECT_EQ(tov::EditDistance(c.b, c.a, c.limit), c.distance) << c.b << " -> " << c.a << " limit " << c.limit;
  }
}

TEST(ClosestName, OffersOnlyALikelyTypoAndTheFirstOfEquallyCloseNames) {
  const std::vector<std::string_view> known = {"clear", "help", "echo", "find", "ui.fullscreen", "ui.window_width",
                                               "ui.window_height", "ui.bind.console"};
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"hlep", "help"},                    // a console word swapped
      {"ecoh", "echo"},
      {"cler", "clear"},
      {"ui.fulscreen", "ui.fullscreen"},
      {"UI.FULLSCREEN", "ui.fullscreen"},  // case alone
      {"window_width", "ui.window_width"}, // the scope left out
      {"ui.window_wid", "ui.window_width"},
      {"fi", "find"},                      // two edits: the limit of a short name
      {"ui.windowheight", "ui.window_height"},
      {"xyzzy", ""},                       // nothing like it
      {"ui.window", ""},
      {"", ""},
  };
  for (const auto& [name, closest] : cases) EXPECT_EQ(tov::ClosestName(name, known), closest) << name;
  // Equally close: the first in the list.
  const std::vector<std::string_view> tie = {"cat", "car"};
  EXPECT_EQ(tov::ClosestName("ca", tie), "cat");
  EXPECT_EQ(tov::ClosestName("anything", {}), "");
}

}  // namespace
