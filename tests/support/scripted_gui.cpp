/*
 * Turns scripted keys, text and clicks into input events and sets their order against frames.
 * Events end in the fixture's DeliverNow or its override of DeliverAllNow, frames in its
 * BuildFrame; the helpers keep no state between calls.
 */
#include "scripted_gui.h"

#include "input_events.h"
#include "tov/base/utf8.h"

namespace tov::test {

using hid::InputEventType;

void ScriptedGui::DeliverKey(InputEventType type, std::uint16_t key, std::uint8_t modifiers) {
  Deliver(Key(type, key, modifiers));
}

void ScriptedGui::DeliverInOnePump(std::initializer_list<hid::InputEvent> events) { DeliverAllNow(events); }

void ScriptedGui::DeliverAllNow(std::initializer_list<hid::InputEvent> events) {
  // The copy is needed: a list's elements are const, while DeliverNow takes a mutable reference.
  for (hid::InputEvent event : events) DeliverNow(event);
}

void ScriptedGui::DeliverAndRunFrame(hid::InputEvent event) {
  Deliver(event);
  RunFrames(1);
}

void ScriptedGui::RunFrames(int count) {
  for (int i = 0; i < count; ++i) BuildFrame();
}

void ScriptedGui::QueuePress(std::uint16_t key, std::uint8_t modifiers) {
  DeliverKey(InputEventType::KeyDown, key, modifiers);
  DeliverKey(InputEventType::KeyUp, key, modifiers);
}

void ScriptedGui::PressAndRunFrames(std::uint16_t key, std::uint8_t modifiers, std::uint32_t character) {
  DeliverKey(InputEventType::KeyDown, key, modifiers);
  // Sent before the frame, so key and character reach the same one.
  if (character != 0) Deliver(Char(character));
  RunFrames(1);
  DeliverKey(InputEventType::KeyUp, key, modifiers);
  RunFrames(1);
}

void ScriptedGui::QueueType(std::string_view text) {
  // The decoder moves `at` past each code point, hence no increment here: "aé", three bytes, gives
  // two events.
  for (std::size_t at = 0; at < text.size();) Deliver(Char(string::utf8_decode(text, at)));
}

void ScriptedGui::TypeThenRunFrames(std::string_view text, int frames) {
  QueueType(text);
  RunFrames(frames);
}

void ScriptedGui::TypeRunningFrameEach(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) DeliverAndRunFrame(Char(string::utf8_decode(text, at)));
}

void ScriptedGui::ClickRunningFrameEach(ImVec2 at, std::uint8_t button) {
  // The move gets its own frame so that the widget under the pointer is hovered before the button
  // goes down.
  DeliverAndRunFrame(Mouse(InputEventType::MouseMove, at.x, at.y));
  DeliverAndRunFrame(Mouse(InputEventType::MouseDown, at.x, at.y, button));
  DeliverAndRunFrame(Mouse(InputEventType::MouseUp, at.x, at.y, button));
}

}  // namespace tov::test
