// Small pure helpers of the SDL3 driver: the texts of its display and mode
// lists, and the window shapes of the aspect codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tov::drivers::sdl3 {

/// A refresh rate as listed: whole rates without decimals ("60"), others
/// rounded to two decimals without trailing zeros ("59.94"); empty when the
/// rate is unknown (0 or less).
std::string FormatRefreshRate(float hertz);

/// A mode as listed: "WxH@Hz", or "WxH" when the refresh rate is unknown.
std::string FormatModeText(std::int32_t width, std::int32_t height, float hertz);

/// A display as listed: "index: name WxH@Hz" (the desktop mode in pixels);
/// an empty name is listed as "display".
std::string FormatDisplayLine(int index, std::string_view name, std::int32_t width, std::int32_t height,
                              float hertz);

/// Width over height of an aspect code: 1 4:3, 2 5:4, 3 3:2, 4 16:10, 5 16:9,
/// 6 21:9, 7 32:9; 0 for code 0 and every unknown code (any shape).
float AspectRatioOfCode(std::uint8_t code) noexcept;

}  // namespace tov::drivers::sdl3
