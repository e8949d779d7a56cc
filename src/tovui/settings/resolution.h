// Text grammars of two ui settings: the resolution (a preset such as
// "1080p" or "4k", or width x height) and the window shape (aspect ratio).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tov::ui {

/// The shapes `ui.aspect_ratio` accepts; a shape's code is its index here
/// (0 "stretch" leaves the window free to take any shape).
inline constexpr std::array<std::string_view, 8> kAspectRatioValues = {
    "stretch", "4:3", "5:4", "3:2", "16:10", "16:9", "21:9", "32:9"};

/// Reads a size from a resolution text; on false the outputs are left untouched.
bool ParseResolution(std::string_view text, std::int32_t& width, std::int32_t& height);

/// The shape code of an aspect-ratio text (exact match), 0 for an unknown text.
std::uint8_t AspectCode(std::string_view text) noexcept;

}  // namespace tov::ui
