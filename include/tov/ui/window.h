// Window records exchanged between the UI system and the UI driver, and
// the listener interface through which a driver delivers events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tov/hid/input.h"

// <X11/Xlib.h> defines None as a macro, and a host may include it before this
// header: None is an enumerator name here, so the macro is set aside until the end.
#pragma push_macro("None")
#undef None

namespace tov::ui {

using hid::InputEvent;
using hid::InputEventType;

/// The window the UI system asks the driver to open.
struct WindowDesc {
  std::string title;                ///< window title
  std::int32_t width = 1280;        ///< pixels, at least 1
  std::int32_t height = 720;        ///< pixels, at least 1
  std::int32_t min_width = 0;       ///< smallest width, 0 for none
  std::int32_t min_height = 0;      ///< smallest height, 0 for none
  std::uint8_t aspect = 0;          ///< shape code: 0 free, 1..7 a fixed ratio
  bool fullscreen = true;           ///< open fullscreen
  bool fullscreen_exclusive = false;  ///< exclusive fullscreen (mode change) instead of desktop fullscreen
  std::int32_t monitor = 0;         ///< display index
  bool vulkan = false;              ///< the title renders with Vulkan
  std::int32_t mode_width = 0;      ///< fullscreen mode width, 0 for the desktop's
  std::int32_t mode_height = 0;     ///< fullscreen mode height, 0 for the desktop's
};

/// The video mode the title is told it runs in.
struct VideoMode {
  std::int32_t width = 0;      ///< pixels
  std::int32_t height = 0;     ///< pixels
  float refresh_rate = 0.0f;   ///< Hz
};

/// Kinds of window events.
enum class WindowEventKind : std::uint8_t {
  None = 0,
  DisplayChanged = 1,       ///< moved to another display
  ScaleChanged = 2,         ///< content scale changed
  Shown = 3,
  Hidden = 4,
  Moved = 5,
  Minimized = 6,
  Resized = 7,              ///< pixel size changed
  CloseRequested = 8,       ///< the user asked to close the window
  FocusChanged = 9,         ///< focus gained or lost (ask IsFocused)
  Touch = 10,               ///< a touch point (fields below)
  Restored = 11,
  Occluded = 12,            ///< the window is on screen but fully covered
  Exposed = 13,             ///< the window (or a covered part of it) is to be drawn again
};

/// Touch phases of a Touch window event; any other value is a move.
enum TouchPhase : std::uint8_t { kTouchDown = 0, kTouchUp = 1, kTouchCancelled = 2, kTouchMoved = 3 };

/// A window event (40 bytes, fixed layout).
struct WindowEvent {
  std::uint64_t timestamp_ns = 0;   ///< driver time of the event
  WindowEventKind kind = WindowEventKind::None;  ///< what happened
  std::uint8_t reserved0[3] = {};   ///< zero
  std::int32_t data1 = 0;           ///< kind-specific (Resized: width)
  std::int32_t data2 = 0;           ///< kind-specific (Resized: height)
  std::int32_t pointer_id = 0;      ///< Touch: finger id
  std::uint8_t phase = 0;           ///< Touch: TouchPhase
  std::uint8_t reserved1[3] = {};   ///< zero
  float x = 0.0f;                   ///< Touch: x in window pixels
  float y = 0.0f;                   ///< Touch: y in window pixels
  std::uint32_t reserved2 = 0;      ///< zero
};
static_assert(sizeof(WindowEvent) == 40);
static_assert(offsetof(WindowEvent, kind) == 8);
static_assert(offsetof(WindowEvent, pointer_id) == 20);
static_assert(offsetof(WindowEvent, phase) == 24);
static_assert(offsetof(WindowEvent, x) == 28);
static_assert(offsetof(WindowEvent, y) == 32);

/// Receives window and input events, from the driver's PumpEvents or from
/// the UI system's dispatch to its listeners.
class TOV_BASE_API IUIEventListener {
 public:
  virtual ~IUIEventListener();
  /// A window event. Threads: called on the thread inside PumpEvents (the UI
  /// thread), before PumpEvents returns.
  virtual void OnWindowEvent(const WindowEvent& event) = 0;                      // 2
  /// An input event; a consumer may set `handled`. Threads: called as
  /// OnWindowEvent.
  virtual void OnInputEvent(InputEvent& event) = 0;                              // 3
};

}  // namespace tov::ui

#pragma pop_macro("None")
