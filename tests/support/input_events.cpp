/*
 * Builds events in layers: `MakeInput` and `MakeWindowEvent` start from a value-initialized event
 * and set its kind, and the other helpers call one of them and fill in their own fields. Nothing
 * is delivered or stored; each call returns an independent value.
 */
#include "input_events.h"

namespace tov::test {

hid::InputEvent MakeInput(hid::InputEventType type, std::uint16_t key, std::uint8_t button) {
  // The braces matter: without them, fields lacking a default initializer would be indeterminate.
  hid::InputEvent event{};
  event.type = type;
  event.key = key;
  event.button = button;
  return event;
}

hid::InputEvent Key(hid::InputEventType type, std::uint16_t key, std::uint8_t modifiers) {
  hid::InputEvent event = MakeInput(type, key);
  event.modifiers = modifiers;
  return event;
}

hid::InputEvent Char(std::uint32_t code_point) {
  hid::InputEvent event = MakeInput(hid::InputEventType::Char);
  event.character = code_point;
  return event;
}

hid::InputEvent Mouse(hid::InputEventType type, float x, float y, std::uint8_t button) {
  // The key is passed as 0 only to reach the third parameter, the button.
  hid::InputEvent event = MakeInput(type, 0, button);
  event.x = x;
  event.y = y;
  return event;
}

hid::InputEvent WindowInput(hid::InputEventType type, std::uint32_t width, std::uint32_t height) {
  hid::InputEvent event = MakeInput(type);
  // Width goes first: 800 by 600 is stored as {800, 600}.
  event.size[0] = width;
  event.size[1] = height;
  return event;
}

ui::WindowEvent MakeWindowEvent(ui::WindowEventKind kind) {
  ui::WindowEvent event{};
  event.kind = kind;
  return event;
}

ui::WindowEvent Touch(std::int32_t pointer, std::uint8_t phase, float x, float y) {
  ui::WindowEvent event = MakeWindowEvent(ui::WindowEventKind::Touch);
  event.pointer_id = pointer;
  event.phase = phase;
  event.x = x;
  event.y = y;
  return event;
}

}  // namespace tov::test
