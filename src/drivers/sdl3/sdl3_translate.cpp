// SDL3 events to input and window records; see sdl3_translate.h.
#include "sdl3_translate.h"

#include <cmath>
#include <string_view>

#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_touch.h>

#include "tov/base/utf8.h"

namespace tov::drivers::sdl3 {
namespace {

using ui::InputEventType;
using ui::WindowEventKind;

// Virtual-key codes that have no letter or digit of their own.
enum : std::uint16_t {
  kVkBack = 0x08,
  kVkTab = 0x09,
  kVkClear = 0x0C,
  kVkReturn = 0x0D,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12,
  kVkPause = 0x13,
  kVkCapital = 0x14,
  kVkEscape = 0x1B,
  kVkSpace = 0x20,
  kVkPrior = 0x21,
  kVkNext = 0x22,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkSnapshot = 0x2C,
  kVkInsert = 0x2D,
  kVkDelete = 0x2E,
  kVkLWin = 0x5B,
  kVkRWin = 0x5C,
  kVkApps = 0x5D,
  kVkNumpad0 = 0x60,
  kVkMultiply = 0x6A,
  kVkAdd = 0x6B,
  kVkSubtract = 0x6D,
  kVkDecimal = 0x6E,
  kVkDivide = 0x6F,
  kVkF1 = 0x70,
  kVkF13 = 0x7C,
  kVkNumLock = 0x90,
  kVkScroll = 0x91,
  kVkOem1 = 0xBA,       // ;
  kVkOemPlus = 0xBB,    // =
  kVkOemComma = 0xBC,   // ,
  kVkOemMinus = 0xBD,   // -
  kVkOemPeriod = 0xBE,  // .
  kVkOem2 = 0xBF,       // /
  kVkOem3 = 0xC0,       // `
  kVkOem4 = 0xDB,       // [
  kVkOem5 = 0xDC,       // backslash
  kVkOem6 = 0xDD,       // ]
  kVkOem7 = 0xDE,       // '
  kVkOem102 = 0xE2,     // the extra key of ISO keyboards, left of Z
};

// The keypad digits 1..9 and 0 as SDL orders its scancodes, with the key
// each stands for while Num Lock is off.
constexpr std::uint16_t kKeypadNavigation[10] = {
    kVkEnd, kVkDown, kVkNext, kVkLeft, kVkClear, kVkRight, kVkHome, kVkUp, kVkPrior, kVkInsert,
};

bool NumLockOn(SDL_Keymod mod) noexcept { return (mod & SDL_KMOD_NUM) != 0; }

// The two SDL modifier bits of a Shift/Ctrl/Alt key: its own side's and the
// other side's. Zero for every other key.
struct ModifierSides {
  SDL_Keymod own = 0;
  SDL_Keymod other = 0;
};

ModifierSides SidesOf(SDL_Scancode scancode) noexcept {
  switch (scancode) {
    case SDL_SCANCODE_LSHIFT: return {SDL_KMOD_LSHIFT, SDL_KMOD_RSHIFT};
    case SDL_SCANCODE_RSHIFT: return {SDL_KMOD_RSHIFT, SDL_KMOD_LSHIFT};
    case SDL_SCANCODE_LCTRL: return {SDL_KMOD_LCTRL, SDL_KMOD_RCTRL};
    case SDL_SCANCODE_RCTRL: return {SDL_KMOD_RCTRL, SDL_KMOD_LCTRL};
    case SDL_SCANCODE_LALT: return {SDL_KMOD_LALT, SDL_KMOD_RALT};
    case SDL_SCANCODE_RALT: return {SDL_KMOD_RALT, SDL_KMOD_LALT};
    default: return {};
  }
}

// Whether an event of window `id` belongs to the driver's window. Events
// without a window (0) always do: the keyboard may have no focus window.
bool OursOrNone(SDL_WindowID id, const TranslateContext& context) noexcept {
  return id == 0 || id == context.window_id;
}

float ToPixels(float coordinate, const TranslateContext& context) noexcept {
  return coordinate * context.pixel_density;
}

std::int32_t ToPixelCount(std::int32_t coordinate, const TranslateContext& context) noexcept {
  return static_cast<std::int32_t>(std::lround(static_cast<double>(coordinate) * context.pixel_density));
}

DriverEvent& PushInput(std::deque<DriverEvent>& out, InputEventType type) {
  DriverEvent& event = out.emplace_back();
  event.kind = DriverEvent::Kind::Input;
  event.input.type = type;
  return event;
}

DriverEvent& PushWindow(std::deque<DriverEvent>& out, WindowEventKind kind, std::uint64_t timestamp) {
  DriverEvent& event = out.emplace_back();
  event.kind = DriverEvent::Kind::Window;
  event.window.kind = kind;
  event.window.timestamp_ns = timestamp;
  return event;
}

std::size_t TranslateKey(const SDL_KeyboardEvent& key, const TranslateContext& context,
                         std::deque<DriverEvent>& out) {
  if (!OursOrNone(key.windowID, context) || (key.down && key.repeat)) return 0;
  const std::uint16_t code = VirtualKeyFromScancode(key.scancode, key.mod);
  if (code == 0) return 0;
  // Both sides of a modifier share one code: it goes down with the first key
  // and up with the last, so holding the other side keeps it held.
  const ModifierSides sides = SidesOf(key.scancode);
  if (sides.other != 0 && (key.mod & sides.other) != 0) return 0;
  DriverEvent& event = PushInput(out, key.down ? InputEventType::KeyDown : InputEventType::KeyUp);
  event.input.key = code;
  event.input.modifiers = ModifiersFromKeymod(key.mod);
  return 1;
}

std::size_t TranslateText(const SDL_TextInputEvent& text, const TranslateContext& context,
                          std::deque<DriverEvent>& out) {
  if (!OursOrNone(text.windowID, context) || text.text == nullptr) return 0;
  const std::string_view utf8(text.text);
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < utf8.size();) {
    const char32_t code_point = string::utf8_decode(utf8, offset);
    DriverEvent& event = PushInput(out, InputEventType::Char);
    event.input.character = static_cast<std::uint32_t>(code_point);
    ++count;
  }
  return count;
}

std::size_t TranslateButton(const SDL_MouseButtonEvent& button, const TranslateContext& context,
                            std::deque<DriverEvent>& out) {
  if (!OursOrNone(button.windowID, context) || button.which == SDL_TOUCH_MOUSEID) return 0;
  const int code = ButtonCodeFromSdl(button.button);
  if (code < 0) return 0;
  DriverEvent& event = PushInput(out, button.down ? InputEventType::MouseDown : InputEventType::MouseUp);
  event.input.button = static_cast<std::uint8_t>(code);
  event.input.x = ToPixels(button.x, context);
  event.input.y = ToPixels(button.y, context);
  return 1;
}

std::size_t TranslateMotion(const SDL_MouseMotionEvent& motion, const TranslateContext& context,
                            std::deque<DriverEvent>& out) {
  if (!OursOrNone(motion.windowID, context) || motion.which == SDL_TOUCH_MOUSEID) return 0;
  DriverEvent& event = PushInput(out, InputEventType::MouseMove);
  event.input.x = ToPixels(motion.x, context);
  event.input.y = ToPixels(motion.y, context);
  event.input.dx = ToPixels(motion.xrel, context);
  event.input.dy = ToPixels(motion.yrel, context);
  return 1;
}

std::size_t TranslateWheel(const SDL_MouseWheelEvent& wheel, const TranslateContext& context,
                           std::deque<DriverEvent>& out) {
  if (!OursOrNone(wheel.windowID, context) || wheel.which == SDL_TOUCH_MOUSEID) return 0;
  const float sign = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
  DriverEvent& event = PushInput(out, InputEventType::MouseWheel);
  event.input.x = ToPixels(wheel.mouse_x, context);
  event.input.y = ToPixels(wheel.mouse_y, context);
  event.input.wheel = wheel.y * sign;
  event.input.wheel_x = wheel.x * sign;
  return 1;
}

std::size_t TranslateFinger(const SDL_TouchFingerEvent& finger, const TranslateContext& context,
                            std::deque<DriverEvent>& out) {
  if (!OursOrNone(finger.windowID, context) || finger.touchID == SDL_MOUSE_TOUCHID) return 0;
  std::uint8_t phase = ui::kTouchMoved;
  switch (finger.type) {
    case SDL_EVENT_FINGER_DOWN: phase = ui::kTouchDown; break;
    case SDL_EVENT_FINGER_UP: phase = ui::kTouchUp; break;
    case SDL_EVENT_FINGER_CANCELED: phase = ui::kTouchCancelled; break;
    default: phase = ui::kTouchMoved; break;
  }
  DriverEvent& event = PushWindow(out, WindowEventKind::Touch, finger.timestamp);
  // Finger ids are 64-bit; the record keeps 32. The low bits differ between
  // the fingers of one touch, which is what a follower compares.
  event.window.pointer_id = static_cast<std::int32_t>(static_cast<std::uint32_t>(finger.fingerID));
  event.window.phase = phase;
  event.window.x = finger.x * static_cast<float>(context.pixel_width);
  event.window.y = finger.y * static_cast<float>(context.pixel_height);
  return 1;
}

std::size_t TranslateWindow(const SDL_WindowEvent& window, const TranslateContext& context,
                            std::deque<DriverEvent>& out) {
  if (window.windowID != context.window_id) return 0;
  WindowEventKind kind = WindowEventKind::None;
  std::int32_t data1 = 0;
  std::int32_t data2 = 0;
  switch (window.type) {
    case SDL_EVENT_WINDOW_DISPLAY_CHANGED: kind = WindowEventKind::DisplayChanged; data1 = window.data1; break;
    case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED: kind = WindowEventKind::ScaleChanged; break;
    case SDL_EVENT_WINDOW_SHOWN: kind = WindowEventKind::Shown; break;
    case SDL_EVENT_WINDOW_HIDDEN: kind = WindowEventKind::Hidden; break;
    case SDL_EVENT_WINDOW_MOVED:
      kind = WindowEventKind::Moved;
      data1 = window.data1;
      data2 = window.data2;
      break;
    case SDL_EVENT_WINDOW_MINIMIZED: kind = WindowEventKind::Minimized; break;
    case SDL_EVENT_WINDOW_RESIZED:
      // Window coordinates; the record carries pixels.
      kind = WindowEventKind::Resized;
      data1 = ToPixelCount(window.data1, context);
      data2 = ToPixelCount(window.data2, context);
      break;
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
      kind = WindowEventKind::Resized;
      data1 = window.data1;
      data2 = window.data2;
      break;
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED: kind = WindowEventKind::CloseRequested; break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED: kind = WindowEventKind::FocusChanged; data1 = 1; break;
    case SDL_EVENT_WINDOW_FOCUS_LOST: kind = WindowEventKind::FocusChanged; data1 = 0; break;
    case SDL_EVENT_WINDOW_RESTORED: kind = WindowEventKind::Restored; break;
    default: return 0;
  }
  DriverEvent& event = PushWindow(out, kind, window.timestamp);
  event.window.data1 = data1;
  event.window.data2 = data2;
  return 1;
}

}  // namespace

std::uint16_t VirtualKeyFromScancode(SDL_Scancode scancode, SDL_Keymod mod) noexcept {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return static_cast<std::uint16_t>('A' + (scancode - SDL_SCANCODE_A));
  }
  // SDL orders the digit row 1..9, 0.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    return static_cast<std::uint16_t>('1' + (scancode - SDL_SCANCODE_1));
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return static_cast<std::uint16_t>(kVkF1 + (scancode - SDL_SCANCODE_F1));
  }
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
    return static_cast<std::uint16_t>(kVkF13 + (scancode - SDL_SCANCODE_F13));
  }
  // The keypad digits, ordered 1..9, 0 like the digit row.
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0) {
    const int index = scancode - SDL_SCANCODE_KP_1;
    if (!NumLockOn(mod)) return kKeypadNavigation[index];
    return static_cast<std::uint16_t>(scancode == SDL_SCANCODE_KP_0 ? kVkNumpad0 : kVkNumpad0 + 1 + index);
  }
  switch (scancode) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_RETURN: return kVkReturn;
    case SDL_SCANCODE_KP_ENTER: return kVkReturn;
    case SDL_SCANCODE_ESCAPE: return kVkEscape;
    case SDL_SCANCODE_BACKSPACE: return kVkBack;
    case SDL_SCANCODE_TAB: return kVkTab;
    case SDL_SCANCODE_SPACE: return kVkSpace;
    case SDL_SCANCODE_MINUS: return kVkOemMinus;
    case SDL_SCANCODE_EQUALS: return kVkOemPlus;
    case SDL_SCANCODE_LEFTBRACKET: return kVkOem4;
    case SDL_SCANCODE_RIGHTBRACKET: return kVkOem6;
    case SDL_SCANCODE_BACKSLASH: return kVkOem5;
    // ISO keyboards report the key beside Enter as NONUSHASH where ANSI ones
    // report BACKSLASH; it is the same position.
    case SDL_SCANCODE_NONUSHASH: return kVkOem5;
    case SDL_SCANCODE_SEMICOLON: return kVkOem1;
    case SDL_SCANCODE_APOSTROPHE: return kVkOem7;
    case SDL_SCANCODE_GRAVE: return kVkOem3;
    case SDL_SCANCODE_COMMA: return kVkOemComma;
    case SDL_SCANCODE_PERIOD: return kVkOemPeriod;
    case SDL_SCANCODE_SLASH: return kVkOem2;
    case SDL_SCANCODE_NONUSBACKSLASH: return kVkOem102;
    case SDL_SCANCODE_CAPSLOCK: return kVkCapital;
    case SDL_SCANCODE_PRINTSCREEN: return kVkSnapshot;
    case SDL_SCANCODE_SCROLLLOCK: return kVkScroll;
    case SDL_SCANCODE_PAUSE: return kVkPause;
    case SDL_SCANCODE_INSERT: return kVkInsert;
    case SDL_SCANCODE_HOME: return kVkHome;
    case SDL_SCANCODE_PAGEUP: return kVkPrior;
    case SDL_SCANCODE_DELETE: return kVkDelete;
    case SDL_SCANCODE_END: return kVkEnd;
    case SDL_SCANCODE_PAGEDOWN: return kVkNext;
    case SDL_SCANCODE_RIGHT: return kVkRight;
    case SDL_SCANCODE_LEFT: return kVkLeft;
    case SDL_SCANCODE_DOWN: return kVkDown;
    case SDL_SCANCODE_UP: return kVkUp;
    case SDL_SCANCODE_NUMLOCKCLEAR: return kVkNumLock;
    case SDL_SCANCODE_KP_DIVIDE: return kVkDivide;
    case SDL_SCANCODE_KP_MULTIPLY: return kVkMultiply;
    case SDL_SCANCODE_KP_MINUS: return kVkSubtract;
    case SDL_SCANCODE_KP_PLUS: return kVkAdd;
    case SDL_SCANCODE_KP_PERIOD: return NumLockOn(mod) ? kVkDecimal : kVkDelete;
    case SDL_SCANCODE_APPLICATION: return kVkApps;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return kVkShift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return kVkControl;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return kVkMenu;
    case SDL_SCANCODE_LGUI: return kVkLWin;
    case SDL_SCANCODE_RGUI: return kVkRWin;
    default: return 0;
  }
}

std::uint8_t ModifiersFromKeymod(SDL_Keymod mod) noexcept {
  std::uint8_t bits = 0;
  if ((mod & SDL_KMOD_SHIFT) != 0) bits |= tov::hid::kModShift;
  if ((mod & SDL_KMOD_CTRL) != 0) bits |= tov::hid::kModCtrl;
  if ((mod & SDL_KMOD_ALT) != 0) bits |= tov::hid::kModAlt;
  return bits;
}

int ButtonCodeFromSdl(std::uint8_t sdl_button) noexcept {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

std::size_t TranslateEvent(const SDL_Event& event, const TranslateContext& context, std::deque<DriverEvent>& out) {
  switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: return TranslateKey(event.key, context, out);
    case SDL_EVENT_TEXT_INPUT: return TranslateText(event.text, context, out);
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: return TranslateButton(event.button, context, out);
    case SDL_EVENT_MOUSE_MOTION: return TranslateMotion(event.motion, context, out);
    case SDL_EVENT_MOUSE_WHEEL: return TranslateWheel(event.wheel, context, out);
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_MOTION:
    case SDL_EVENT_FINGER_CANCELED: return TranslateFinger(event.tfinger, context, out);
    case SDL_EVENT_QUIT: PushWindow(out, WindowEventKind::CloseRequested, event.quit.timestamp); return 1;
    default: break;
  }
  if (event.type >= SDL_EVENT_WINDOW_FIRST && event.type <= SDL_EVENT_WINDOW_LAST) {
    return TranslateWindow(event.window, context, out);
  }
  return 0;
}

}  // namespace tov::drivers::sdl3
