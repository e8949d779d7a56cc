// SDL3 events to input and window records; see sdl3_translate.h.
#include "sdl3_translate.h"

#include <cmath>
#include <string_view>

#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_touch.h>

#include "tov/base/utf8.h"
#include "tov/hid/keys.h"

namespace tov::drivers::sdl3 {
namespace {

using ui::InputEventType;
using ui::WindowEventKind;
using enum hid::VirtualKey;

// The keypad digits 1..9 and 0 as SDL orders its scancodes, with the key
// each stands for while Num Lock is off.
constexpr std::uint16_t kKeypadNavigation[10] = {
    kKeyEnd, kKeyDown, kKeyPageDown, kKeyLeft, kKeyClear, kKeyRight, kKeyHome, kKeyUp, kKeyPageUp, kKeyInsert,
};

// Tests the lock state carried in the event's modifier word, so the answer belongs to that key
// event and not to the moment of translation.
bool NumLockOn(SDL_Keymod mod) noexcept { return (mod & SDL_KMOD_NUM) != 0; }

// The two SDL modifier bits of a Shift/Ctrl/Alt key: its own side's and the
// other side's. Zero for every other key.
struct ModifierSides {
  SDL_Keymod own = 0;
  SDL_Keymod other = 0;
};

// Returns the pair swapped for the right-hand key, so a caller can test the other side without
// knowing which side was pressed. Keys outside the three pairs get zeros, which the caller must
// check before masking.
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

// Keeps the fraction, since pointer positions and movements are floats in the record too.
float ToPixels(float coordinate, const TranslateContext& context) noexcept {
  return coordinate * context.pixel_density;
}

// Rounds to the nearest whole pixel, halves away from zero: 1281 at density 1.5 is 1921.5 and
// becomes 1922. Truncating would give 1921.
std::int32_t ToPixelCount(std::int32_t coordinate, const TranslateContext& context) noexcept {
  return static_cast<std::int32_t>(std::lround(static_cast<double>(coordinate) * context.pixel_density));
}

// Appends first and lets the caller fill in the rest through the returned reference. Appending to
// a deque leaves references to its elements valid, but the event must not be used once it is
// popped. Callers therefore do all their filtering before this call, because a pushed event is not
// taken back.
DriverEvent& PushInput(std::deque<DriverEvent>& out, InputEventType type) {
  DriverEvent& event = out.emplace_back();
  event.kind = DriverEvent::Kind::Input;
  event.input.type = type;
  return event;
}

// Window counterpart of PushInput. The timestamp is a parameter here so that each window record
// carries the time of the SDL event it came from.
DriverEvent& PushWindow(std::deque<DriverEvent>& out, WindowEventKind kind, std::uint64_t timestamp) {
  DriverEvent& event = out.emplace_back();
  event.kind = DriverEvent::Kind::Window;
  event.window.kind = kind;
  event.window.timestamp_ns = timestamp;
  return event;
}

// Filters in order: foreign window or auto-repeat, key without a code, then a modifier whose twin
// is held. Whatever passes yields exactly one record, and a dropped event leaves the queue
// untouched.
std::size_t TranslateKey(const SDL_KeyboardEvent& key, const TranslateContext& context,
                         std::deque<DriverEvent>& out) {
  if (!OursOrNone(key.windowID, context) || (key.down && key.repeat)) return 0;
  const std::uint16_t code = VirtualKeyFromScancode(key.scancode, key.mod);
  if (code == kKeyNone) return 0;
  // Both sides of a modifier share one code: it goes down with the first key
  // and up with the last, so holding the other side keeps it held.
  const ModifierSides sides = SidesOf(key.scancode);
  // With left Shift held, pressing right Shift finds the left bit set and is dropped. Releasing
  // left while right is still held finds the right bit and is dropped as well. The last release
  // finds no other bit and sends the KeyUp.
  if (sides.other != 0 && (key.mod & sides.other) != 0) return 0;
  DriverEvent& event = PushInput(out, key.down ? InputEventType::KeyDown : InputEventType::KeyUp);
  event.input.key = code;
  event.input.modifiers = ModifiersFromKeymod(key.mod);
  return 1;
}

std::size_t TranslateText(const SDL_TextInputEvent& text, const TranslateContext& context,
                          std::deque<DriverEvent>& out) {
  // The null test has to come before the string_view is built, because its constructor reads the
  // text up to the terminator.
  if (!OursOrNone(text.windowID, context) || text.text == nullptr) return 0;
  const std::string_view utf8(text.text);
  std::size_t count = 0;
  // The loop has no step of its own: utf8_decode moves the offset past what it consumed. Empty
  // text skips the loop and returns 0.
  for (std::size_t offset = 0; offset < utf8.size();) {
    const char32_t code_point = string::utf8_decode(utf8, offset);
    DriverEvent& event = PushInput(out, InputEventType::Char);
    event.input.character = static_cast<std::uint32_t>(code_point);
    ++count;
  }
  return count;
}

// Mouse events of our window (or of none), except those SDL makes up from touches:
// touch arrives on its own, as window events.
bool OurMouse(SDL_WindowID window, SDL_MouseID which, const TranslateContext& context) noexcept {
  // SDL_TOUCH_MOUSEID marks the mouse events made from touches. Letting them through would report
  // one tap twice, as a click and as a touch.
  return OursOrNone(window, context) && which != SDL_TOUCH_MOUSEID;
}

// A mouse input event at a position in SDL's window coordinates.
DriverEvent& PushMouse(std::deque<DriverEvent>& out, InputEventType type, float x, float y,
                       const TranslateContext& context) {
  DriverEvent& event = PushInput(out, type);
  event.input.x = ToPixels(x, context);
  event.input.y = ToPixels(y, context);
  return event;
}

// The button is mapped before anything is pushed, so an unsupported button adds no half-filled
// record.
std::size_t TranslateButton(const SDL_MouseButtonEvent& button, const TranslateContext& context,
                            std::deque<DriverEvent>& out) {
  if (!OurMouse(button.windowID, button.which, context)) return 0;
  // Held as an int because -1 stands for no code; the narrowing to a byte below is sound only
  // after that test.
  const int code = ButtonCodeFromSdl(button.button);
  if (code < 0) return 0;
  DriverEvent& event =
      PushMouse(out, button.down ? InputEventType::MouseDown : InputEventType::MouseUp, button.x, button.y, context);
  event.input.button = static_cast<std::uint8_t>(code);
  return 1;
}

std::size_t TranslateMotion(const SDL_MouseMotionEvent& motion, const TranslateContext& context,
                            std::deque<DriverEvent>& out) {
  if (!OurMouse(motion.windowID, motion.which, context)) return 0;
  DriverEvent& event = PushMouse(out, InputEventType::MouseMove, motion.x, motion.y, context);
  // Relative movement is scaled by the same density as the position, so both stay in one unit: 4
  // coordinates at density 1.5 are 6 pixels.
  event.input.dx = ToPixels(motion.xrel, context);
  event.input.dy = ToPixels(motion.yrel, context);
  return 1;
}

std::size_t TranslateWheel(const SDL_MouseWheelEvent& wheel, const TranslateContext& context,
                           std::deque<DriverEvent>& out) {
  if (!OurMouse(wheel.windowID, wheel.which, context)) return 0;
  // In flipped mode SDL reports both axes with the opposite sign, so multiplying by -1 restores
  // them: a y of -1 becomes 1.
  const float sign = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
  // For a wheel event x and y are scroll amounts; the pointer position is in mouse_x and mouse_y.
  DriverEvent& event = PushMouse(out, InputEventType::MouseWheel, wheel.mouse_x, wheel.mouse_y, context);
  event.input.wheel = wheel.y * sign;
  event.input.wheel_x = wheel.x * sign;
  return 1;
}

// Becomes a window record, not an input record, so it goes through PushWindow and keeps its
// timestamp. The SDL_MOUSE_TOUCHID test mirrors the one in OurMouse: together they keep one
// gesture from arriving both as mouse and as touch.
std::size_t TranslateFinger(const SDL_TouchFingerEvent& finger, const TranslateContext& context,
                            std::deque<DriverEvent>& out) {
  if (!OursOrNone(finger.windowID, context) || finger.touchID == SDL_MOUSE_TOUCHID) return 0;
  std::uint8_t phase = ui::kTouchMoved;
  switch (finger.type) {
    case SDL_EVENT_FINGER_DOWN: phase = ui::kTouchDown; break;
    case SDL_EVENT_FINGER_UP: phase = ui::kTouchUp; break;
    case SDL_EVENT_FINGER_CANCELED: phase = ui::kTouchCancelled; break;
    // TranslateEvent sends four finger types here, so this branch stands for motion.
    default: phase = ui::kTouchMoved; break;
  }
  DriverEvent& event = PushWindow(out, WindowEventKind::Touch, finger.timestamp);
  // Finger ids are 64-bit; the record keeps 32. The low bits differ between
  // the fingers of one touch, which is what a follower compares.
  event.window.pointer_id = static_cast<std::int32_t>(static_cast<std::uint32_t>(finger.fingerID));
  event.window.phase = phase;
  // SDL gives finger positions as fractions of the window, so they are multiplied by the pixel
  // size and not by the density: 0.5 of a 1920 pixel width is 960. The context must therefore hold
  // the current size when the event is translated.
  event.window.x = finger.x * static_cast<float>(context.pixel_width);
  event.window.y = finger.y * static_cast<float>(context.pixel_height);
  return 1;
}

// Picks the kind and its two numbers first and pushes once at the end, so kinds without data carry
// zeros and an unlisted type leaves the queue alone.
std::size_t TranslateWindow(const SDL_WindowEvent& window, const TranslateContext& context,
                            std::deque<DriverEvent>& out) {
  // Stricter than OursOrNone: a window event has to name the driver's window, and an id of 0 gets
  // no special pass.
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
      // The position is passed on as SDL gives it, without the density, unlike the sizes below.
      kind = WindowEventKind::Moved;
      data1 = window.data1;
      data2 = window.data2;
      break;
    case SDL_EVENT_WINDOW_MINIMIZED: kind = WindowEventKind::Minimized; break;
    case SDL_EVENT_WINDOW_RESIZED:
      // Window coordinates; the record carries pixels.
      kind = WindowEventKind::Resized;
      // 1280 by 720 at density 1.5 is recorded as 1920 by 1080.
      data1 = ToPixelCount(window.data1, context);
      data2 = ToPixelCount(window.data2, context);
      break;
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
      kind = WindowEventKind::Resized;
      // Already in pixels; converting again would apply the density twice and turn 1920 into 2880
      // at density 1.5. One resize can produce both SDL events, so a receiver should expect
      // Resized more than once with the same size.
      data1 = window.data1;
      data2 = window.data2;
      break;
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED: kind = WindowEventKind::CloseRequested; break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED: kind = WindowEventKind::FocusChanged; data1 = 1; break;
    case SDL_EVENT_WINDOW_FOCUS_LOST: kind = WindowEventKind::FocusChanged; data1 = 0; break;
    case SDL_EVENT_WINDOW_RESTORED: kind = WindowEventKind::Restored; break;
    case SDL_EVENT_WINDOW_OCCLUDED: kind = WindowEventKind::Occluded; break;
    case SDL_EVENT_WINDOW_EXPOSED: kind = WindowEventKind::Exposed; break;
    // Returns before the push, so the kind None set above does not reach the queue.
    default: return 0;
  }
  DriverEvent& event = PushWindow(out, kind, window.timestamp);
  event.window.data1 = data1;
  event.window.data2 = data2;
  return 1;
}

}  // namespace

// Runs of consecutive scancodes are computed by offset, and the switch handles the rest. The
// offsets hold only while both SDL and the key codes number a run without gaps. The modifier state
// matters just for the keypad digits and the decimal point.
std::uint16_t VirtualKeyFromScancode(SDL_Scancode scancode, SDL_Keymod mod) noexcept {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return static_cast<std::uint16_t>(kKeyA + (scancode - SDL_SCANCODE_A));
  }
  // SDL orders the digit row 1..9, 0.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    // Zero is left to the switch: SDL places it after 9, so the offset would run past the code of
    // 9.
    return static_cast<std::uint16_t>(kKey1 + (scancode - SDL_SCANCODE_1));
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return static_cast<std::uint16_t>(kKeyF1 + (scancode - SDL_SCANCODE_F1));
  }
  // Kept apart from F1 to F12 because SDL's scancodes for the two groups are not adjacent.
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
    return static_cast<std::uint16_t>(kKeyF13 + (scancode - SDL_SCANCODE_F13));
  }
  // The keypad digits, ordered 1..9, 0 like the digit row.
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0) {
    // Runs from 0 for keypad 1 to 9 for keypad 0, matching the ten entries of kKeypadNavigation.
    const int index = scancode - SDL_SCANCODE_KP_1;
    if (!NumLockOn(mod)) return kKeypadNavigation[index];
    // Keypad 5 has index 4 and gives kKeyNumpad0 + 5. Keypad 0 has index 9, which the sum would
    // place ten past kKeyNumpad0, so it is picked out by name.
    return static_cast<std::uint16_t>(scancode == SDL_SCANCODE_KP_0 ? kKeyNumpad0 : kKeyNumpad0 + 1 + index);
  }
  switch (scancode) {
    case SDL_SCANCODE_0: return kKey0;
    case SDL_SCANCODE_RETURN: return kKeyEnter;
    case SDL_SCANCODE_KP_ENTER: return kKeyEnter;
    case SDL_SCANCODE_ESCAPE: return kKeyEscape;
    case SDL_SCANCODE_BACKSPACE: return kKeyBackspace;
    case SDL_SCANCODE_TAB: return kKeyTab;
    case SDL_SCANCODE_SPACE: return kKeySpace;
    case SDL_SCANCODE_MINUS: return kKeyMinus;
    case SDL_SCANCODE_EQUALS: return kKeyEquals;
    case SDL_SCANCODE_LEFTBRACKET: return kKeyLeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return kKeyRightBracket;
    case SDL_SCANCODE_BACKSLASH: return kKeyBackslash;
    // ISO keyboards report the key beside Enter as NONUSHASH where ANSI ones
    // report BACKSLASH; it is the same position.
    case SDL_SCANCODE_NONUSHASH: return kKeyBackslash;
    case SDL_SCANCODE_SEMICOLON: return kKeySemicolon;
    case SDL_SCANCODE_APOSTROPHE: return kKeyApostrophe;
    case SDL_SCANCODE_GRAVE: return kKeyGrave;
    case SDL_SCANCODE_COMMA: return kKeyComma;
    case SDL_SCANCODE_PERIOD: return kKeyPeriod;
    case SDL_SCANCODE_SLASH: return kKeySlash;
    case SDL_SCANCODE_NONUSBACKSLASH: return kKeyNonUsBackslash;
    case SDL_SCANCODE_CAPSLOCK: return kKeyCapsLock;
    case SDL_SCANCODE_PRINTSCREEN: return kKeyPrintScreen;
    case SDL_SCANCODE_SCROLLLOCK: return kKeyScrollLock;
    case SDL_SCANCODE_PAUSE: return kKeyPause;
    case SDL_SCANCODE_INSERT: return kKeyInsert;
    case SDL_SCANCODE_HOME: return kKeyHome;
    case SDL_SCANCODE_PAGEUP: return kKeyPageUp;
    case SDL_SCANCODE_DELETE: return kKeyDelete;
    case SDL_SCANCODE_END: return kKeyEnd;
    case SDL_SCANCODE_PAGEDOWN: return kKeyPageDown;
    case SDL_SCANCODE_RIGHT: return kKeyRight;
    case SDL_SCANCODE_LEFT: return kKeyLeft;
    case SDL_SCANCODE_DOWN: return kKeyDown;
    case SDL_SCANCODE_UP: return kKeyUp;
    case SDL_SCANCODE_NUMLOCKCLEAR: return kKeyNumLock;
    case SDL_SCANCODE_KP_DIVIDE: return kKeyNumpadDivide;
    case SDL_SCANCODE_KP_MULTIPLY: return kKeyNumpadMultiply;
    case SDL_SCANCODE_KP_MINUS: return kKeyNumpadSubtract;
    case SDL_SCANCODE_KP_PLUS: return kKeyNumpadAdd;
    // Lies outside the digit run, so it makes its own Num Lock choice.
    case SDL_SCANCODE_KP_PERIOD: return NumLockOn(mod) ? kKeyNumpadDecimal : kKeyDelete;
    case SDL_SCANCODE_APPLICATION: return kKeyApps;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return kKeyShift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return kKeyCtrl;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return kKeyAlt;
    case SDL_SCANCODE_LGUI: return kKeyLeftWin;
    case SDL_SCANCODE_RGUI: return kKeyRightWin;
    default: return kKeyNone;
  }
}

// Each SDL mask used here covers the left and the right bit, so the test is for nonzero: comparing
// with the whole mask would require both sides to be held.
std::uint8_t ModifiersFromKeymod(SDL_Keymod mod) noexcept {
  std::uint8_t bits = 0;
  if ((mod & SDL_KMOD_SHIFT) != 0) bits |= tov::hid::kModShift;
  if ((mod & SDL_KMOD_CTRL) != 0) bits |= tov::hid::kModCtrl;
  if ((mod & SDL_KMOD_ALT) != 0) bits |= tov::hid::kModAlt;
  return bits;
}

// A table instead of an offset, because SDL numbers the middle button before the right one while
// the codes here put right before middle. Returns an int so that -1 stays distinct from every
// button code.
int ButtonCodeFromSdl(std::uint8_t sdl_button) noexcept {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return hid::kMouseLeft;
    case SDL_BUTTON_RIGHT: return hid::kMouseRight;
    case SDL_BUTTON_MIDDLE: return hid::kMouseMiddle;
    case SDL_BUTTON_X1: return hid::kMouseX1;
    case SDL_BUTTON_X2: return hid::kMouseX2;
    default: return -1;
  }
}

// The type decides which member of the SDL_Event union is valid, so each case hands on the member
// that belongs to it. The helpers do the filtering and their counts are returned unchanged.
// Records are appended in the order of the calls, and what is already in the queue stays as it is.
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
    // A quit event names no window, so it skips the window test and always yields one record.
    case SDL_EVENT_QUIT: PushWindow(out, WindowEventKind::CloseRequested, event.quit.timestamp); return 1;
    default: break;
  }
  // Window events form one contiguous range of types; TranslateWindow then chooses those it knows
  // and returns 0 for the others.
  if (event.type >= SDL_EVENT_WINDOW_FIRST && event.type <= SDL_EVENT_WINDOW_LAST) {
    return TranslateWindow(event.window, context, out);
  }
  return 0;
}

}  // namespace tov::drivers::sdl3
