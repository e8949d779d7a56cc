// Display and mode texts and the aspect codes of the SDL3 driver.
#include "sdl3_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tov::drivers::sdl3 {
namespace {

// Feeds fixed values to the SDL3 driver's text and aspect helpers and compares whole results, so
// separators and left-out parts count too. A rate that is zero, negative or not finite gives an
// empty text, and the mode and display texts show no @ when the rate is zero.
TEST(RefreshRate, WholeOrTwoDecimals) {
  // Two decimals are the limit and trailing zeros go: 143.999 rounds to 144.00 and becomes 144,
  // while 75.5 keeps its one digit.
  const struct {
    float hertz;
    const char* text;
  } cases[] = {
      {60.0f, "60"},
      {59.94f, "59.94"},
      {60000.0f / 1001.0f, "59.94"},
      {119.88f, "119.88"},
      {75.5f, "75.5"},
      {143.999f, "144"},
      {29.97f, "29.97"},
      {0.0f, ""},
      {-1.0f, ""},
      {std::numeric_limits<float>::quiet_NaN(), ""},
      {std::numeric_limits<float>::infinity(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRefreshRate(c.hertz), c.text) << c.hertz;
}

TEST(ListTexts, ModesAndDisplays) {
  EXPECT_EQ(FormatModeText(1920, 1080, 60.0f), "1920x1080@60");
  EXPECT_EQ(FormatModeText(3840, 2160, 59.94f), "3840x2160@59.94");
  EXPECT_EQ(FormatModeText(1024, 768, 0.0f), "1024x768");
  EXPECT_EQ(FormatDisplayLine(0, "HDMI-1", 1920, 1080, 60.0f), "0: HDMI-1 1920x1080@60");
  EXPECT_EQ(FormatDisplayLine(2, "", 800, 600, 0.0f), "2: display 800x600");
}

// Codes 0 and 8 sit just outside the range 1 to 7 and give ratio 0, as does 255.
TEST(AspectCodes, RatioPerCode) {
  const struct {
    std::uint8_t code;
    float ratio;
  } cases[] = {
      {0, 0.0f},          {1, 4.0f / 3.0f},  {2, 5.0f / 4.0f}, {3, 1.5f},  {4, 1.6f},
      {5, 16.0f / 9.0f},  {6, 21.0f / 9.0f}, {7, 32.0f / 9.0f}, {8, 0.0f}, {255, 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(AspectRatioOfCode(c.code), c.ratio) << static_cast<int>(c.code);
}

}  // namespace
}  // namespace tov::drivers::sdl3
