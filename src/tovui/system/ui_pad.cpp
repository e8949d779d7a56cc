// Game controllers: which pad drives the GUI, the pad menu, and what the title gets.
// Everything here runs on the UI thread, inside the driver's PumpEvents.
//
// The GUI takes the pad while it takes the title's input (an overlay that wants input,
// a prompt, the pad menu) or while an overlay's window has the focus with something to
// move to: the pad then drives Dear ImGui's navigation and the title gets no pad input,
// only the releases of what it holds. Otherwise every pad event reaches the title. The
// first pad pressed while the GUI takes the pad drives it until it goes; the others'
// presses reach nobody meanwhile.
#include <algorithm>

#include "gui/pad_menu.h"
#include "tov/hid/keys.h"
#include "system/ui_system.h"
#include "system/ui_system_state.h"

namespace tov::ui {

namespace {

bool IsPadButton(InputEventType type) noexcept {
  return type == InputEventType::PadButtonDown || type == InputEventType::PadButtonUp;
}

std::uint32_t* HeldOf(std::vector<std::pair<std::uint32_t, std::uint32_t>>& held, std::uint32_t pad) {
  for (auto& entry : held) {
    if (entry.first == pad) return &entry.second;
  }
  return nullptr;
}

// Records a press or release in a held-buttons list; false when it changed nothing.
bool Track(std::vector<std::pair<std::uint32_t, std::uint32_t>>& held, const InputEvent& event) {
  if (!IsPadButton(event.type) || event.button >= hid::kPadButtonCount) return false;
  const std::uint32_t bit = 1u << event.button;
  const bool down = event.type == InputEventType::PadButtonDown;
  std::uint32_t* mask = HeldOf(held, event.pad);
  if (mask == nullptr) {
    if (!down) return false;
    held.emplace_back(event.pad, 0u);
    mask = &held.back().second;
  }
  const bool was = (*mask & bit) != 0;
  *mask = down ? *mask | bit : *mask & ~bit;
  std::erase_if(held, [](const auto& entry) { return entry.second == 0; });
  return was != down;
}

}  // namespace

bool UISystem::GuiTakesPad() const {
  const State& s = *state;
  if (s.gui == nullptr || s.open_dialogs.load() == 0) return false;
  return s.input_suspended || PadMenuShown() || s.gui->keyboard_navigation || s.gui->want_capture_keyboard;
}

bool UISystem::PadMenuShown() const {
  const State& s = *state;
  return s.gui != nullptr && s.pad_menu != nullptr && s.gui->Contains(s.pad_menu.get());
}

void UISystem::ReleaseTitlePad() {
  State& s = *state;
  if (s.title_pad_held.empty()) return;
  const auto held = std::exchange(s.title_pad_held, {});
  if (s.input == nullptr) return;
  for (const auto& [pad, mask] : held) {
    for (std::uint8_t button = 0; button < hid::kPadButtonCount; ++button) {
      if ((mask & (1u << button)) == 0) continue;
      InputEvent up{};
      up.type = InputEventType::PadButtonUp;
      up.pad = pad;
      up.button = button;
      s.input->DeliverInput(up);
    }
  }
}

void UISystem::TogglePadMenu() {
  State& s = *state;
  if (s.gui == nullptr || s.overlays == nullptr) return;
  if (PadMenuShown()) {
    s.gui->Remove(s.pad_menu.get());
  } else {
    if (s.pad_menu == nullptr) s.pad_menu = std::make_unique<PadMenuDialog>(*s.overlays);
    s.gui->Show(s.pad_menu.get());
  }
  UpdateInputCapture();
}

void UISystem::RoutePadEvent(InputEvent& event) {
  State& s = *state;
  switch (event.type) {
    case InputEventType::PadAdded:
      ++s.pads_connected;
      if (s.gui) s.gui->SetGamepadConnected(true);
      break;
    case InputEventType::PadRemoved:
      s.pads_connected = std::max(0, s.pads_connected - 1);
      if (s.gui && s.pads_connected == 0) s.gui->SetGamepadConnected(false);
      if (s.gui_pad == event.pad) s.gui_pad = 0;
      std::erase_if(s.pad_buttons_held, [&](const auto& entry) { return entry.first == event.pad; });
      break;
    default:
      break;
  }
  const bool changed = Track(s.pad_buttons_held, event);

  // A binding on the pad (an overlay's key set to "Pad:Start+Back"): two buttons held
  // together work also while the pad drives the GUI, one alone only while the title has it.
  if (event.type == InputEventType::PadButtonDown && changed) {
    const std::uint32_t* held = HeldOf(s.pad_buttons_held, event.pad);
    bool ran = false;
    for (std::uint8_t other = 0; !ran && held != nullptr && other < hid::kPadButtonCount; ++other) {
      if (other == event.button || (*held & (1u << other)) == 0) continue;
      ran = s.binds.DispatchChord(hid::MakePadChord(event.button, other)) ||
            s.binds.DispatchChord(hid::MakePadChord(other, event.button));
    }
    if (!ran && !GuiTakesPad()) ran = s.binds.DispatchChord(hid::MakePadChord(event.button));
    if (ran) {
      event.handled = true;
      ReleaseTitlePad();
      return;
    }
  }

  // The chord that opens (and closes) the pad menu: the Guide button, or Back and Start
  // together, whichever goes down second. It is the menu's: neither the title nor the
  // GUI sees the press that completed it.
  if (event.type == InputEventType::PadButtonDown && changed && s.overlays != nullptr) {
    const std::uint32_t* held = HeldOf(s.pad_buttons_held, event.pad);
    const std::uint32_t chord = (1u << hid::kPadBack) | (1u << hid::kPadStart);
    const bool guide = event.button == hid::kPadGuide;
    const bool back_start = (event.button == hid::kPadBack || event.button == hid::kPadStart) && held != nullptr &&
                            (*held & chord) == chord;
    if (guide || back_start) {
      s.gui_pad = event.pad;
      TogglePadMenu();
      event.handled = true;
      ReleaseTitlePad();
      return;
    }
  }

  const bool gui_takes = GuiTakesPad();
  if (!gui_takes) {
    s.DispatchToListeners([&event](IUIEventListener& listener) { listener.OnInputEvent(event); });
  }
  if (gui_takes) {
    if (s.gui_pad == 0 && event.type == InputEventType::PadButtonDown) s.gui_pad = event.pad;
    if (event.pad == s.gui_pad && s.gui) s.gui->OnInput(event);
    ReleaseTitlePad();
  }

  hid::IInputSystem* input = s.input;
  if (input == nullptr) return;
  switch (event.type) {
    case InputEventType::PadAdded:
    case InputEventType::PadRemoved:
      input->DeliverInput(event);
      break;
    case InputEventType::PadButtonUp:
      // A release of what the title holds always reaches it (ReleaseTitlePad may have
      // sent it already).
      if (std::uint32_t* mask = HeldOf(s.title_pad_held, event.pad);
          mask != nullptr && (*mask & (1u << event.button)) != 0) {
        Track(s.title_pad_held, event);
        input->DeliverInput(event);
      }
      break;
    case InputEventType::PadButtonDown:
      if (gui_takes || event.handled) break;
      Track(s.title_pad_held, event);
      input->DeliverInput(event);
      break;
    case InputEventType::PadAxis:
      if (!gui_takes) input->DeliverInput(event);
      break;
    default:
      break;
  }
}

}  // namespace tov::ui
