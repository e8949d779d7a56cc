// The demo host's listener on the UI's events; see demo_window.h.
#include "demo_window.h"

#include "tov/hid/keys.h"

namespace tov::demo {

// Compares the visibility before and after the event, so only a flip is reported. With the window
// hidden and then also occluded, the second event returns false, and so does the Shown after it,
// because occluded_ still holds.
bool WindowVisibility::OnWindowEvent(ui::WindowEventKind kind) noexcept {
  const bool before = IsVisible();
  switch (kind) {
    case ui::WindowEventKind::Hidden: hidden_ = true; break;
    case ui::WindowEventKind::Shown: hidden_ = false; break;
    case ui::WindowEventKind::Minimized: minimized_ = true; break;
    case ui::WindowEventKind::Restored: minimized_ = false; break;
    case ui::WindowEventKind::Occluded: occluded_ = true; break;
    case ui::WindowEventKind::Exposed:
      occluded_ = false;
      minimized_ = false;
      break;
    default: break;
  }
  return IsVisible() != before;
}

bool IsQuitKey(const hid::InputEvent& event) noexcept {
  // Equality on the modifiers means one more modifier held with Ctrl makes the press no quit key.
  return event.type == hid::InputEventType::KeyDown && event.key == hid::ChordKey(kQuitChord) &&
         event.modifiers == hid::ChordModifiers(kQuitChord);
}

void DemoWindowListener::OnWindowEvent(const ui::WindowEvent& event) {
  // The update stands first in the condition, so the state follows the events even when
  // on_visible_ is empty.
  if (visibility_.OnWindowEvent(event.kind) && on_visible_) on_visible_(visibility_.IsVisible());
}

void DemoWindowListener::OnInputEvent(hid::InputEvent& event) {
  if (event.handled || !IsQuitKey(event)) return;
  event.handled = true;
  if (on_quit_) on_quit_();
}

}  // namespace tov::demo
