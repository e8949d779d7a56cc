// Events from the driver: listeners, the UI system's reactions to window events, the
// routing of input between GUI, key bindings and the title, pointer mode, input capture
// and the idle cursor. Everything here runs on the UI thread, inside the driver's
// PumpEvents.
#include <algorithm>
#include <mutex>
#include <vector>

#include "base/host_clock.h"
#include "base/log_categories.h"
#include "console/console_overlay.h"
#include "dialogs/overlay_registry.h"
#include "gui/gui_host.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "system/thread_id.h"
#include "system/ui_system.h"
#include "system/ui_system_state.h"
#include "tov/hid/keys.h"

namespace tov::ui {

using log::Level;

namespace {

// Closes the console when `event` is its own key pressed while its line types; true then.
bool CloseConsoleByItsKey(UISystem::State& s, const InputEvent& event) {
  if (!s.overlays) return false;
  auto* console = dynamic_cast<ConsoleOverlayDialog*>(s.overlays->FindOverlay("console"));
  if (console == nullptr || !s.gui->Contains(console) || !console->IsOwnCloseKey(event)) return false;
  {
    ScopedGuiContext scope(s.gui->context);
    // Keys and text that no frame has seen yet (a line typed and entered in one go) come
    // first: then the console closes in the frame, after them, as it did before.
    for (const ImGuiInputEvent& queued : ImGui::GetCurrentContext()->InputEventsQueue) {
      if (queued.Type == ImGuiInputEventType_Key || queued.Type == ImGuiInputEventType_Text) return false;
    }
    // The line lets go of the keyboard at once: no frame of the hidden console would.
    ImGui::ClearActiveID();
  }
  console->View().ForgetTextFields();
  s.overlays->SetOverlayVisible("console", false);
  return true;
}

// The GUI is open while a GUI host shows a dialog; it then takes a device when ImGui
// wanted it at the start of the last frame.
bool GuiOpen(const UISystem::State& s) noexcept { return s.gui != nullptr && s.open_dialogs.load() != 0; }
bool GuiWantsMouse(const UISystem::State& s) noexcept { return GuiOpen(s) && s.gui->want_capture_mouse; }
bool GuiWantsKeyboard(const UISystem::State& s) noexcept { return GuiOpen(s) && s.gui->want_capture_keyboard; }

}  // namespace

// ---------------------------------------------------------------------------
// Listeners
// ---------------------------------------------------------------------------

ScopeGuard UISystem::AddEventListener(IUIEventListener* listener) {
  if (listener == nullptr) return ScopeGuard();
  State* s = state.get();
  {
    std::lock_guard lock(s->listener_lock);
    s->listeners.push_back(listener);
    s->listeners_version.fetch_add(1, std::memory_order_release);
  }
  return ScopeGuard([s, listener] {
    if (pthread_equal(s->dispatching_thread.load(), pthread_self()) != 0) {
      // Reset from inside a dispatch on this thread (a listener removing itself or a
      // sibling): this thread holds the dispatch lock, so it must not wait for it. The
      // dispatch in progress skips listeners removed since it began.
      std::replace(s->dispatch_copy.begin(), s->dispatch_copy.end(), listener, static_cast<IUIEventListener*>(nullptr));
      std::lock_guard lock(s->listener_lock);
      std::erase(s->listeners, listener);
      s->listeners_version.fetch_add(1, std::memory_order_release);
      return;
    }
    // Waiting for the dispatch lock means the listener is never called after its
    // guard was reset.
    std::lock_guard dispatch(s->dispatch_lock);
    std::lock_guard lock(s->listener_lock);
    std::erase(s->listeners, listener);
    s->listeners_version.fetch_add(1, std::memory_order_release);
  });
}

// ---------------------------------------------------------------------------
// Window events
// ---------------------------------------------------------------------------

void UISystem::State::Dispatcher::OnWindowEvent(const WindowEvent& event) {
  State& s = *state;
  s.DispatchToListeners([&event](IUIEventListener& listener) { listener.OnWindowEvent(event); });

  IUIDriver* driver = s.driver.load();
  switch (event.kind) {
    case WindowEventKind::DisplayChanged:
    case WindowEventKind::ScaleChanged:
      s.content_scale = driver->GetContentScale();
      break;
    case WindowEventKind::Resized: {
      driver->GetWindowSize(s.window_width, s.window_height);
      s.content_scale = driver->GetContentScale();
      if (s.resize_handler) s.resize_handler(s.window_width, s.window_height);
      s.owner->DeliverWindowSize();
      break;
    }
    case WindowEventKind::CloseRequested:
      if (s.close_handler) {
        s.close_told_in_pump = true;
        s.close_handler();
      }
      break;
    case WindowEventKind::FocusChanged: {
      const bool focused = driver->IsFocused();
      s.focused.exchange(focused ? 1 : 0);
      if (s.audio != nullptr) s.audio->SetFocused(focused);
      if (s.gui) s.gui->OnFocus(focused);
      s.owner->DeliverFocus(focused);
      s.owner->ApplyPointerMode();
      break;
    }
    case WindowEventKind::Touch:  // drives the GUI's emulated mouse
      if (s.gui) s.gui->OnTouch(event);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Input routing
// ---------------------------------------------------------------------------

// The stages run in a fixed order, listeners, GUI, key bindings, title, because each
// later one sees only what the earlier ones left: the GUI marks what it consumed, a
// binding runs only for a key press nobody consumed, and the title gets the rest.
void UISystem::State::Dispatcher::OnInputEvent(InputEvent& event) {
  State& s = *state;
  UISystem& system = *s.owner;
  const InputEventType type = event.type;
  if (type >= InputEventType::PadButtonDown && type <= InputEventType::PadRemoved) {
    system.RoutePadEvent(event);
    return;
  }

  // Listeners see what the GUI does not capture; releases always reach them. A key press
  // the GUI has no use for reaches them while it has the keyboard too: the host's quit
  // chord works from a text field.
  bool captured = false;
  switch (type) {
    case InputEventType::MouseDown:
    case InputEventType::MouseMove:
    case InputEventType::MouseWheel:
      captured = GuiWantsMouse(s);
      break;
    case InputEventType::KeyDown:
      captured = GuiOpen(s) && s.gui->KeepsKeyPress(event);
      break;
    case InputEventType::Char:
      captured = GuiWantsKeyboard(s) || s.console_closed_by_key != 0;
      break;
    default:
      break;
  }
  if (type == InputEventType::KeyDown || (type == InputEventType::KeyUp && event.key == s.console_closed_by_key)) {
    s.console_closed_by_key = 0;
  }
  if (type == InputEventType::Char && s.console_closed_by_key != 0) event.handled = true;
  if (!captured) s.DispatchToListeners([&event](IUIEventListener& listener) { listener.OnInputEvent(event); });

  // Mouse activity restarts the idle timer and brings an idle-hidden cursor back.
  if (type == InputEventType::MouseMove || type == InputEventType::MouseDown) system.RestartCursorIdle();

  // The console's own key while its line types closes it now, before the next GUI frame
  // is built, as its binding opens it: that frame shows it closed. Neither the GUI nor
  // the bindings get the key (the line would type it, the binding open the console again).
  if (type == InputEventType::KeyDown && GuiOpen(s) && CloseConsoleByItsKey(s, event)) {
    event.handled = true;
    s.console_closed_by_key = event.key;
  }

  // The GUI sees everything while a dialog is open, and marks what it consumed.
  if (s.gui && !event.handled) s.gui->OnInput(event);

  // A key press nobody consumed may be a key binding: also while a text field has the
  // keyboard, for the keys it leaves (the F-keys of the overlays, for one).
  if (type == InputEventType::KeyDown && !event.handled) event.handled = s.binds.Dispatch(event);

  // The title's input system. What it gets does not depend on the above: while the GUI
  // wants the keyboard, no key press reaches it, used by the GUI or not.
  hid::IInputSystem* input = s.input;
  if (input == nullptr) return;
  const bool gui_keyboard = GuiWantsKeyboard(s);
  const bool gui_mouse = GuiWantsMouse(s);
  switch (type) {
    case InputEventType::KeyDown:
      if (!event.handled && !gui_keyboard) input->DeliverInput(event);
      system.ApplyPointerMode();
      break;
    case InputEventType::KeyUp:  // key releases always reach the title
      input->DeliverInput(event);
      system.ApplyPointerMode();
      break;
    case InputEventType::Char:
      // While an overlay that takes input (the console) or a prompt is open, the GUI
      // holds the title's input: its characters stay away too, also before a text
      // field has the keyboard (the character of the key that opened the console).
      if (!event.handled && !gui_keyboard && !s.input_suspended) input->DeliverInput(event);
      break;
    case InputEventType::MouseDown:
      if (event.button != hid::kMouseWithheld && !gui_mouse) input->DeliverInput(event);
      system.ApplyPointerMode();
      break;
    case InputEventType::MouseUp:  // button releases always reach the title, the withheld button never
      if (event.button != hid::kMouseWithheld) input->DeliverInput(event);
      system.ApplyPointerMode();
      break;
    case InputEventType::MouseMove:
      system.ApplyPointerMode();
      if (!gui_mouse) input->DeliverInput(event);
      break;
    case InputEventType::MouseWheel:
      if (!gui_mouse) input->DeliverInput(event);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Pointer mode, input capture, idle cursor
// ---------------------------------------------------------------------------

void UISystem::ApplyPointerMode() {
  State& s = *state;
  if (s.input == nullptr || !s.window_open.load()) return;
  // The title owns the pointer while the window has focus, unless an open overlay's
  // GUI wants the mouse.
  const bool owned = s.focused.load() && (s.any_overlay_open.load() == 0 || !GuiWantsMouse(s));
  s.input->SetPointerOwned(owned);
  const std::uint8_t mode = s.input->GetWantedPointerMode();
  if (!s.window_open.load() || mode == s.pointer_mode) return;
  SetPointerMode(mode);
}

void UISystem::SetPointerMode(std::uint8_t mode) {
  State& s = *state;
  if (!s.window_open.load() || mode == s.pointer_mode) return;
  IUIDriver* driver = s.driver.load();
  driver->SetWindowPointerMode(mode);
  s.pointer_mode = mode;
  driver->SetCursorVisible(mode == hid::kPointerNormal && !s.cursor_idle_hidden, 0);
  LogUi(Level::Info, "pointer mode applied");
}

void UISystem::UpdateInputCapture() {
  State& s = *state;
  // Other threads ask IsAnyOverlayOpen, hence the exchange.
  s.any_overlay_open.exchange(s.overlays && s.overlays->AnyOpen() ? 1 : 0);
  const bool gui_takes_input =
      (s.overlays && s.overlays->AnyOpenWantsInput()) || s.open_prompts > 0 || PadMenuShown();
  hid::IInputSystem* input = s.input;
  if (input == nullptr) return;
  if (gui_takes_input && !s.input_suspended) {
    // The host's input system forgets what it had held; so does the pad's bookkeeping.
    s.title_pad_held.clear();
    input->SuspendInput();
    s.input_suspended = true;
  } else if (!gui_takes_input && s.input_suspended) {
    input->ResumeInput();
    s.input_suspended = false;
  }
  ApplyPointerMode();
}

// Records the UI system sends the title itself carry nothing but their type and, for a
// resize, the size: every other byte is zero.
void UISystem::DeliverWindowSize() {
  State& s = *state;
  if (s.input == nullptr) return;
  InputEvent resized{};
  resized.type = InputEventType::WindowResized;
  resized.size[0] = static_cast<std::uint32_t>(s.window_width);
  resized.size[1] = static_cast<std::uint32_t>(s.window_height);
  s.input->DeliverInput(resized);
}

void UISystem::DeliverFocus(bool focused) {
  State& s = *state;
  if (s.input == nullptr) return;
  InputEvent focus{};
  focus.type = focused ? InputEventType::FocusGained : InputEventType::FocusLost;
  s.input->DeliverInput(focus);
}

void UISystem::UpdateCursorIdle() {
  State& s = *state;
  if (!s.window_open.load() || s.cursor_idle_hidden || s.pointer_mode != hid::kPointerNormal) return;
  const double timeout_s = settings.cursor_timeout.Get();
  if (!(timeout_s > 0)) return;
  const double idle_ns = static_cast<double>(HostNowNs() - s.last_input_ns);
  if (idle_ns >= timeout_s * 1e9) {
    s.cursor_idle_hidden = true;
    s.driver.load()->SetCursorVisible(false, 0);
  }
}

}  // namespace tov::ui
