// Display and mode texts, aspect ratios; see sdl3_format.h.
#include "sdl3_format.h"

#include <cmath>

#include <fmt/format.h>

namespace tov::drivers::sdl3 {

// Builds the list texts in layers: the rate text goes into the mode text, and the mode text into
// the display line. An empty rate text is how an unknown rate travels upward, so callers test for
// it instead of checking the number again. The aspect lookup stands apart and keeps no state.
std::string FormatRefreshRate(float hertz) {
  // The negated comparison also catches NaN, and isfinite catches infinity, which llround cannot
  // turn into an integer.
  if (!(hertz > 0.0f) || !std::isfinite(hertz)) return {};
  // Hundredths, so 59.94 and 143.86 keep the digits people know them by.
  const long long hundredths = std::llround(static_cast<double>(hertz) * 100.0);
  if (hundredths % 100 == 0) return fmt::format("{}", hundredths / 100);
  // 59.9 gives 5990, printed as "59.9".
  if (hundredths % 10 == 0) return fmt::format("{}.{}", hundredths / 100, (hundredths % 100) / 10);
  // The padding matters: 60.05 gives 6005 and must read "60.05", not "60.5".
  return fmt::format("{}.{:02}", hundredths / 100, hundredths % 100);
}

std::string FormatModeText(std::int32_t width, std::int32_t height, float hertz) {
  const std::string rate = FormatRefreshRate(hertz);
  if (rate.empty()) return fmt::format("{}x{}", width, height);
  return fmt::format("{}x{}@{}", width, height, rate);
}

std::string FormatDisplayLine(int index, std::string_view name, std::int32_t width, std::int32_t height,
                              float hertz) {
  return fmt::format("{}: {} {}", index, name.empty() ? std::string_view("display") : name,
                     FormatModeText(width, height, hertz));
}

float AspectRatioOfCode(std::uint8_t code) noexcept {
  switch (code) {
    case 1: return 4.0f / 3.0f;
    case 2: return 5.0f / 4.0f;
    case 3: return 3.0f / 2.0f;
    case 4: return 16.0f / 10.0f;
    case 5: return 16.0f / 9.0f;
    case 6: return 21.0f / 9.0f;
    case 7: return 32.0f / 9.0f;
    default: return 0.0f;
  }
}

}  // namespace tov::drivers::sdl3
