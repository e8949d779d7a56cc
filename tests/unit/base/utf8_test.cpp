// UTF-8 helpers: strict decoding of malformed input, encoding, validity,
// and the byte-wise prefix/suffix/lower-case helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tov/base/utf8.h"

namespace {

using namespace tov::string;

// Checks the UTF-8 helpers with boundary values and malformed bytes. Each table entry is decoded
// to its end by repeated utf8_decode calls and, separately, judged by utf8_valid, so the two
// functions must agree on what is well formed. Plain tests then cover decoding at the end of the
// text, appending, and the byte-wise helpers. The expected values fix one rule: malformed input
// gives one U+FFFD per byte, not one per sequence.
std::vector<char32_t> DecodeAll(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t before = offset;
    // The call moves offset past what it read, and nothing else advances the loop. For "a\x80z"
    // offset goes 0, 1, 2, 3 and the results are 'a', U+FFFD, 'z'.
    out.push_back(utf8_decode(text, offset));
    EXPECT_GT(offset, before) << "decoding must always make progress";
  }
  return out;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<char32_t> code_points;
  // Kept apart from code_points because U+FFFD in the result does not prove an error: EF BF BD
  // decodes to it and is valid.
  bool valid;
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class Utf8DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8DecodeTest, DecodesOrReplacesByteByByte) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(DecodeAll(c.bytes), c.code_points);
  EXPECT_EQ(utf8_valid(c.bytes), c.valid);
}

// Expected once for each rejected byte. F4 90 80 80 would stand for 0x110000, one past the
// maximum, and so gives four.
constexpr char32_t R = 0xFFFD;

// The NUL case passes a length because a plain literal would end at the zero byte. The closing
// lambda turns each name into part of the test's name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8DecodeTest,
    ::testing::Values(
        DecodeCase{"Ascii", "aZ~", {'a', 'Z', '~'}, true},
        DecodeCase{"EveryLength", "\x7F\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                   {0x7F, 0x80, 0x800, 0x10000, 0x10FFFF}, true},
        DecodeCase{"Mixed", "Grüße 世界 🎮", {'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x4E16, 0x754C, ' ', 0x1F3AE}, true},
        DecodeCase{"ReplacementCharacterItselfIsValid", "\xEF\xBF\xBD", {0xFFFD}, true},
        DecodeCase{"NulIsACodePoint", std::string("a\0b", 3), {'a', 0, 'b'}, true},
        DecodeCase{"OverlongTwoBytes", "\xC0\xAF", {R, R}, false},
        DecodeCase{"OverlongC1", "\xC1\xBF", {R, R}, false},
        DecodeCase{"OverlongThreeBytes", "\xE0\x80\xAF", {R, R, R}, false},
        DecodeCase{"OverlongFourBytes", "\xF0\x80\x80\xAF", {R, R, R, R}, false},
        DecodeCase{"HighSurrogate", "\xED\xA0\x80", {R, R, R}, false},
        DecodeCase{"LowSurrogate", "\xED\xBF\xBF", {R, R, R}, false},
        DecodeCase{"LastBeforeSurrogates", "\xED\x9F\xBF", {0xD7FF}, true},
        DecodeCase{"PastMaximum", "\xF4\x90\x80\x80", {R, R, R, R}, false},
        DecodeCase{"LeadF5", "\xF5\x80\x80\x80", {R, R, R, R}, false},
        DecodeCase{"LoneContinuation", "a\x80z", {'a', R, 'z'}, false},
        DecodeCase{"TruncatedAtEnd", "ab\xE4\xB8", {'a', 'b', R, R}, false},
        DecodeCase{"TruncatedBeforeAscii", "\xF0\x9F\x8E" "x", {R, R, R, 'x'}, false},
        DecodeCase{"InvalidFF", "\xFF", {R}, false},
        DecodeCase{"Empty", "", {}, true}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(Utf8Test, DecodeAtTheEndStaysThere) {
  std::size_t offset = 3;
  // With offset equal to the size there is nothing to read, yet the answer is still U+FFFD.
  // Callers must compare offset with the size themselves, as DecodeAll does.
  EXPECT_EQ(utf8_decode("abc", offset), R);
  EXPECT_EQ(offset, 3u);
}

TEST(Utf8Test, AppendEncodesAndReplacesWhatCannotBeEncoded) {
  std::string out;
  // The values need 1, 2, 3, 4 and 4 bytes, so every encoded length is covered.
  for (char32_t cp : {char32_t{'A'}, char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}, char32_t{0x10FFFF}}) {
    utf8_append(out, cp);
  }
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  std::string bad;
  utf8_append(bad, 0xD800);
  utf8_append(bad, 0xDFFF);
  utf8_append(bad, 0x110000);
  EXPECT_EQ(bad, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // Everything appended decodes back.
  EXPECT_EQ(DecodeAll(out), (std::vector<char32_t>{'A', 0xE9, 0x20AC, 0x1F600, 0x10FFFF}));
}

TEST(Utf8Test, PrefixSuffixAndLowerCaseAreByteWise) {
  EXPECT_TRUE(utf8_starts_with("ui.window_width", "ui."));
  EXPECT_FALSE(utf8_starts_with("ui", "ui."));
  EXPECT_TRUE(utf8_starts_with("x", ""));
  EXPECT_TRUE(utf8_ends_with("console_history.txt", ".txt"));
  // A text shorter than the suffix must give false.
  EXPECT_FALSE(utf8_ends_with("txt", ".txt"));
  EXPECT_FALSE(utf8_starts_with("Ui.x", "ui."));
  EXPECT_EQ(utf8_lower_ascii("Video MODE ÄÖ 16:9"), "video mode ÄÖ 16:9");
  EXPECT_EQ(utf8_lower_ascii(""), "");
  EXPECT_TRUE(utf8_equals_ascii_nocase("Ctrl", "cTRL"));
  EXPECT_FALSE(utf8_equals_ascii_nocase("Ctrl", "Ctr"));
  // Only ASCII letters fold: "Ä" and "ä" are different bytes.
  EXPECT_FALSE(utf8_equals_ascii_nocase("\xC3\x84", "\xC3\xA4"));
}

}  // namespace
