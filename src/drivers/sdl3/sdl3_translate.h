// SDL3 events to the records a UI driver delivers: input events with
// Windows virtual-key codes and window events.
//
// [SECTION] Keys and modifiers
// [SECTION] Mouse buttons
// [SECTION] Events
//
// Everything here is a pure function of its arguments, so the tables can be
// tested without a display. The driver supplies what the functions cannot
// know on their own (its window, the pixel density and the pixel size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_scancode.h>

#include "tov/ui/window.h"

namespace tov::drivers::sdl3 {

//-----------------------------------------------------------------------------
// [SECTION] Keys and modifiers
//-----------------------------------------------------------------------------

/// The virtual-key code of a physical key, 0 when the key has none.
///
/// Keys are taken by scancode, that is by their position on a US keyboard,
/// not by the character the active layout puts there: the key left of "1" is
/// 0xC0 (grave) on every layout, so bindings such as the console key stay on
/// the same key everywhere. Characters come separately, as text input.
/// Shift, Ctrl and Alt report the generic codes 0x10, 0x11 and 0x12 for the
/// left and the right key alike. The GUI keys report 0x5B and 0x5C. Keypad
/// keys follow Num Lock like the platform the codes come from: with Num Lock
/// on (`mod` has SDL_KMOD_NUM) the digits and the decimal point report
/// 0x60..0x69 and 0x6E, with it off they report the navigation keys printed
/// on them (Insert, End, Down, PageDown, Left, Clear 0x0C, Right, Home, Up,
/// PageUp, Delete). Keypad Enter reports 0x0D like Return.
std::uint16_t VirtualKeyFromScancode(SDL_Scancode scancode, SDL_Keymod mod) noexcept;

/// The modifier byte (1 Shift, 2 Ctrl, 4 Alt) of SDL's modifier state; either
/// side counts. GUI, Num Lock, Caps Lock and the others have no bit.
std::uint8_t ModifiersFromKeymod(SDL_Keymod mod) noexcept;

//-----------------------------------------------------------------------------
// [SECTION] Mouse buttons
//-----------------------------------------------------------------------------

/// The button code (0 left, 1 right, 2 middle, 3 and 4 the side buttons) of
/// an SDL button number, -1 for buttons beyond those five.
int ButtonCodeFromSdl(std::uint8_t sdl_button) noexcept;

//-----------------------------------------------------------------------------
// [SECTION] Events
//-----------------------------------------------------------------------------

/// What the translation needs to know about the driver's window.
struct TranslateContext {
  SDL_WindowID window_id = 0;   ///< the driver's window; events of other windows are dropped
  float pixel_density = 1.0f;   ///< window pixels per window coordinate
  std::int32_t pixel_width = 0;   ///< window width in pixels (touch positions)
  std::int32_t pixel_height = 0;  ///< window height in pixels (touch positions)
};

/// One translated event: an input event or a window event.
struct DriverEvent {
  /// Which of the two records is meant.
  enum class Kind : std::uint8_t { Input = 0, Window = 1 };
  Kind kind = Kind::Input;   ///< the record in use
  ui::InputEvent input{};    ///< valid for Kind::Input
  ui::WindowEvent window{};  ///< valid for Kind::Window
};

/// Appends to `out` what one SDL event means to the UI system and returns how
/// many records were appended (0 for events it has no use for).
///
/// - Key down/up: KeyDown/KeyUp with the virtual-key code and modifier byte.
///   Auto-repeated key-downs are dropped: the GUI repeats held keys itself and
///   text repeats arrive as text input. Pressing the second Shift (Ctrl, Alt)
///   while the other one is held, and releasing one of two held, reports
///   nothing, so the generic code goes down with the first key and up with
///   the last. Keys without a code are dropped.
/// - Text input: one Char event per code point of the UTF-8 text (U+FFFD for
///   malformed bytes).
/// - Mouse buttons, motion and wheel: positions in window pixels (SDL's
///   window coordinates times the pixel density; motion also carries dx/dy in
///   pixels); the vertical wheel in `wheel`, the horizontal one in `wheel_x`
///   (positive to the right), in notches, un-flipped for natural scrolling.
///   Mouse events that SDL synthesised from touch are dropped, because touch
///   arrives as touch.
/// - Touch: window event Touch with the finger id, phase 0 down, 1 up,
///   2 cancelled, 3 moved and the position in window pixels. Touch events
///   that SDL synthesised from the mouse are dropped.
/// - Window: DisplayChanged 1, ScaleChanged 2, Shown 3, Hidden 4, Moved 5
///   (data1/data2 = position), Minimized 6, Resized 7 (data1/data2 = pixel
///   size, from both the resize and the pixel-size event), CloseRequested 8,
///   FocusChanged 9 (data1 = 1 gained, 0 lost), Restored 11. Quit is a close
///   request too.
std::size_t TranslateEvent(const SDL_Event& event, const TranslateContext& context, std::deque<DriverEvent>& out);

}  // namespace tov::drivers::sdl3
