// Input and window events as drivers deliver them, built with just the fields a test sets;
// every other field keeps its zero default.
#pragma once

#include <cstdint>

#include "tov/hid/input.h"
#include "tov/ui/window.h"

namespace tov::test {

/// An input event of `type` with a key code or mouse button.
hid::InputEvent MakeInput(hid::InputEventType type, std::uint16_t key = 0, std::uint8_t button = 0);
/// A key event (KeyDown, KeyUp) with the modifiers held.
[[nodiscard]] hid::InputEvent Key(hid::InputEventType type, std::uint16_t key, std::uint8_t modifiers = 0);
/// A typed character.
[[nodiscard]] hid::InputEvent Char(std::uint32_t code_point);
/// A mouse event (MouseMove, MouseDown, MouseUp, ...) at a position.
[[nodiscard]] hid::InputEvent Mouse(hid::InputEventType type, float x, float y, std::uint8_t button = 0);
/// A window input event (WindowResized with its size, FocusGained, ...).
hid::InputEvent WindowInput(hid::InputEventType type, std::uint32_t width = 0, std::uint32_t height = 0);

/// A window event of `kind`.
ui::WindowEvent MakeWindowEvent(ui::WindowEventKind kind);
/// A touch of finger `pointer` in `phase` (a TouchPhase) at a position.
ui::WindowEvent Touch(std::int32_t pointer, std::uint8_t phase, float x, float y);

}  // namespace tov::test
