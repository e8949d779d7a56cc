// What the settings browser tells a user about when a change takes effect.
#pragma once

#include <cstdint>
#include <string_view>

namespace tov::ui {

/// The text of an apply-mode code (0 to 3); an empty text for any other code.
std::string_view ApplyModeText(std::uint8_t code) noexcept;

}  // namespace tov::ui
