// Resolution texts (presets and width x height) and aspect-ratio codes.
#include "settings/resolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string_view>

namespace {

struct ResolutionCase {
  std::string_view text;
  bool names_size;
  std::int32_t width;
  std::int32_t height;
};

std::ostream& operator<<(std::ostream& out, const ResolutionCase& c) {
  out << '"';
  for (char ch : c.text) {
    if (static_cast<unsigned char>(ch) < 0x20) {
      out << "\\x" << std::hex << static_cast<int>(static_cast<unsigned char>(ch)) << std::dec;
    } else {
      out << ch;
    }
  }
  return out << '"';
}

constexpr ResolutionCase kResolutionCases[] = {
    // Width x height, with the normalisation that makes typed texts work.
    {"1920x1080", true, 1920, 1080},
    {"1920X1080", true, 1920, 1080},
    {"1920 X 1080", true, 1920, 1080},
    {"2560 x 1440", true, 2560, 1440},
    {"1_920x1_080", true, 1920, 1080},
    {"-1920x1080", true, 1920, 1080},
    {"1920-x-1080", true, 1920, 1080},
    {" \t1280\nx\r720\v\f", true, 1280, 720},
    {"19 20x10 80", true, 1920, 1080},
    {"0001920x01080", true, 1920, 1080},
    {"1x1", true, 1, 1},
    {"8000x8000", true, 8000, 8000},
    {"2147483647x2147483647", true, 2147483647, 2147483647},
    {"00000000000000000000001x2", true, 1, 2},
    // Presets, after the same normalisation.
    {"480p", true, 640, 480},
    {"540p", true, 960, 540},
    {"720p", true, 1280, 720},
    {"900p", true, 1600, 900},
    {"1080p", true, 1920, 1080},
    {"1440p", true, 2560, 1440},
    {"1800p", true, 3200, 1800},
    {"2160p", true, 3840, 2160},
    {"4k", true, 3840, 2160},
    {"2160P", true, 3840, 2160},
    {"4K", true, 3840, 2160},
    {"1080 P", true, 1920, 1080},
    {" 4k\t", true, 3840, 2160},
    {"1_0_8_0_p", true, 1920, 1080},
    // Nothing at all.
    {"", false, 0, 0},
    {"   ", false, 0, 0},
    {"-_-", false, 0, 0},
    // An 'x' at either end is not width x height, and no preset either.
    {"x1080", false, 0, 0},
    {"1920x", false, 0, 0},
    {"x", false, 0, 0},
    // Each side must be a whole run of digits; presets are not tried then.
    {"1920x1080x", false, 0, 0},
    {"1920xx1080", false, 0, 0},
    {"1920x1080p", false, 0, 0},
    {"+1920x1080", false, 0, 0},
    {"1920.0x1080", false, 0, 0},
    {"4kx2k", false, 0, 0},
    {"0x4k", false, 0, 0},
    // Zero and values that do not fit 32 bits.
    {"1920x0", false, 0, 0},
    {"0x1080", false, 0, 0},
    {"0x0", false, 0, 0},
    {"000x1080", false, 0, 0},
    {"99999999999x1080", false, 0, 0},
    {"2147483648x1", false, 0, 0},
    {"1x2147483648", false, 0, 0},
    {"1x18446744073709551617", false, 0, 0},
    // Other separators and unknown presets.
    {"1920*1080", false, 0, 0},
    {"1920,1080", false, 0, 0},
    {"16:9", false, 0, 0},
    {"1080", false, 0, 0},
    {"1080i", false, 0, 0},
    {"8k", false, 0, 0},
    {"4kp", false, 0, 0},
    {"p1080", false, 0, 0},
    // Non-ASCII bytes are kept as they are, so they never match.
    {"\xEF\xBC\x91\xEF\xBC\x99\xEF\xBC\x92\xEF\xBC\x90x1080", false, 0, 0},
    {"1920\xC3\x97" "1080", false, 0, 0},
};

class ParseResolutionTest : public testing::TestWithParam<ResolutionCase> {};

TEST_P(ParseResolutionTest, ReadsSizeOrLeavesOutputsUntouched) {
  const ResolutionCase& c = GetParam();
  constexpr std::int32_t kUntouchedWidth = -7;
  constexpr std::int32_t kUntouchedHeight = -9;
  std::int32_t width = kUntouchedWidth;
  std::int32_t height = kUntouchedHeight;
  const bool named = tov::ui::ParseResolution(c.text, width, height);
  ASSERT_EQ(named, c.names_size);
  if (c.names_size) {
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  } else {
    EXPECT_EQ(width, kUntouchedWidth);
    EXPECT_EQ(height, kUntouchedHeight);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseResolutionTest, testing::ValuesIn(kResolutionCases));

TEST(ParseResolution, TextIsNotRequiredToBeTerminated) {
  // A view into a longer buffer must be read only within its bounds.
  constexpr std::string_view kBuffer = "1280x7209999";
  std::int32_t width = 0;
  std::int32_t height = 0;
  ASSERT_TRUE(tov::ui::ParseResolution(kBuffer.substr(0, 8), width, height));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
}

struct AspectCase {
  std::string_view text;
  std::uint8_t code;
};

constexpr AspectCase kAspectCases[] = {
    {"stretch", 0}, {"4:3", 1},   {"5:4", 2},     {"3:2", 3},     {"16:10", 4}, {"16:9", 5},
    {"21:9", 6},    {"32:9", 7},  {" 16:9", 0},   {"16:9 ", 0},   {"Stretch", 0}, {"STRETCH", 0},
    {"", 0},        {"16/9", 0},  {"1.777", 0},   {"32:", 0},   {"21:9x", 0},
};

TEST(AspectCode, ExactTextsOnly) {
  for (const AspectCase& c : kAspectCases) {
    EXPECT_EQ(tov::ui::AspectCode(c.text), c.code) << '"' << c.text << '"';
  }
  // A string_view with an embedded NUL after a known ratio is still not that ratio.
  EXPECT_EQ(tov::ui::AspectCode(std::string_view("16:9\0", 5)), 0);
}

}  // namespace
