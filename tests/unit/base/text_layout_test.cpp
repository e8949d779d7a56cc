// Visual order and Arabic joining of the texts the overlays and the demo's caption draw.
#include "tov/base/text_layout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using tov::text::NeedsVisualLayout;
using tov::text::VisualLayout;
using tov::text::VisualText;

struct Case {
  const char* what;
  const char* logical;
  const char* visual;
};

const Case kCases[] = {
    {"Hebrew reads right to left", "\u05E9\u05DC\u05D5\u05DD", "\u05DD\u05D5\u05DC\u05E9"},
    // meem initial, reh final, hah initial, beh medial, alef final; then in visual order.
    {"Arabic letters are joined", "\u0645\u0631\u062D\u0628\u0627", "\uFE8E\uFE92\uFEA3\uFEAE\uFEE3"},
    {"lam and alef become one ligature", "\u0644\u0627", "\uFEFB"},
    {"a right-to-left run inside a left-to-right line", "id: \u05E9\u05DC\u05D5\u05DD ok",
     "id: \u05DD\u05D5\u05DC\u05E9 ok"},
    // A number after a right-to-left word belongs to its run (the bidirectional algorithm).
    {"a number joins the right-to-left run before it", "id: \u05E9\u05DC\u05D5\u05DD 42",
     "id: 42 \u05DD\u05D5\u05DC\u05E9"},
    {"numbers stay left to right in a right-to-left line", "\u05E9\u05DC\u05D5\u05DD 42",
     "42 \u05DD\u05D5\u05DC\u05E9"},
    {"right-to-left words read as one run, the last word leftmost", "a \u05D0\u05D1 \u05D2\u05D3 b",
     "a \u05D3\u05D2 \u05D1\u05D0 b"},
    {"brackets are mirrored", "(\u05E9\u05DC\u05D5\u05DD)", "(\u05DD\u05D5\u05DC\u05E9)"},
    {"each line on its own", "abc\n\u05D0\u05D1\n", "abc\n\u05D1\u05D0\n"},
};

TEST(TextLayoutTest, RightToLeftTextIsInVisualOrderWithJoinedForms) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(NeedsVisualLayout(c.logical));
    EXPECT_EQ(VisualLayout(c.logical), c.visual);
    EXPECT_EQ(VisualLayout(c.logical), c.visual) << "the cached answer is the same";
    const VisualText shown(c.logical);
    EXPECT_EQ(shown.view(), c.visual);
  }
}

TEST(TextLayoutTest, OtherTextIsDrawnAsItStandsWithoutACopy) {
  for (const char* text : {"", "plain ASCII", "Zo\u00EB \u0416\u0443\u043A \u65E5\u672C \u0E20\u0E32\u0E29\u0E32",
                           "\u0928\u092E\u0938\u094D\u0924\u0947 \U0001F600"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(NeedsVisualLayout(text));
    const std::string_view logical(text);
    const VisualText shown(logical);
    EXPECT_EQ(shown.view().data(), logical.data());
    EXPECT_EQ(VisualLayout(text), text);
  }
}

TEST(TextLayoutTest, MalformedAndCutTextIsLaidOutWithoutReadingPastIt) {
  // A lead byte of Hebrew at the very end, a presentation-form lead cut short, a stray
  // continuation byte: still laid out, into well-formed text.
  for (std::string text : {std::string("\u05D0\xD7"), std::string("\u05D0\xEF\xBB"), std::string("\x80\u05D0")}) {
    const std::string shown = VisualLayout(text);
    EXPECT_FALSE(shown.empty());
  }
}

// Texts are laid out on the UI thread while the presenter renders; the cache is shared.
TEST(TextLayoutTest, ManyThreadsLayOutTheSameAndDifferentTexts) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 2000; ++i) {
        const Case& c = kCases[static_cast<std::size_t>(i + t) % std::size(kCases)];
        if (VisualLayout(c.logical) != c.visual) ++wrong;
        // Enough different texts to make the cache start again now and then.
        const std::string unique = "\u05D0" + std::to_string(t * 100000 + i);
        if (VisualLayout(unique) != std::to_string(t * 100000 + i) + "\u05D0") ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
