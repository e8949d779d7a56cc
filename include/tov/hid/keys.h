// Key and button codes of input events, and the 32-bit key chord.
//
// Keys are Windows virtual-key codes: drivers translate their own key
// numbers into them, the GUI and the bind table read them, and the title's
// input system hands them to the title. The codes name key positions of a
// US keyboard layout; the comments say what that key shows there.
//
// A chord is bits 0-15 a virtual-key code (0: no key) and bits 16-23 the
// modifier mask of `ModifierBits` (1 Shift, 2 Ctrl, 4 Alt); bits 24-31 are 0.
// Key-down events carry the same code and the same mask, so a chord matches
// an event by comparing the two fields.
#pragma once

#include <cstdint>

namespace tov::hid {

/// Windows virtual-key codes (the `key` of key events, bits 0-15 of a chord).
enum VirtualKey : std::uint16_t {
  kKeyNone = 0x00,  ///< no key

  // Mouse buttons as chords hold them. Input events carry buttons in `button`
  // instead (see MouseButton).
  kKeyMouseLeft = 0x01,
  kKeyMouseRight = 0x02,
  kKeyMouseMiddle = 0x04,
  kKeyMouseX1 = 0x05,
  kKeyMouseX2 = 0x06,

  kKeyBackspace = 0x08,
  kKeyTab = 0x09,
  kKeyClear = 0x0C,  ///< keypad 5 with Num Lock off
  kKeyEnter = 0x0D,  ///< Return and keypad Enter alike
  // The generic modifier keys, sent for the left and the right key alike.
  kKeyShift = 0x10,
  kKeyCtrl = 0x11,
  kKeyAlt = 0x12,
  kKeyPause = 0x13,
  kKeyCapsLock = 0x14,
  kKeyEscape = 0x1B,
  kKeySpace = 0x20,
  kKeyPageUp = 0x21,
  kKeyPageDown = 0x22,
  kKeyEnd = 0x23,
  kKeyHome = 0x24,
  kKeyLeft = 0x25,
  kKeyUp = 0x26,
  kKeyRight = 0x27,
  kKeyDown = 0x28,
  kKeyPrintScreen = 0x2C,
  kKeyInsert = 0x2D,
  kKeyDelete = 0x2E,

  // The digit row and the letters are their ASCII characters.
  kKey0 = 0x30, kKey1 = 0x31, kKey2 = 0x32, kKey3 = 0x33, kKey4 = 0x34,
  kKey5 = 0x35, kKey6 = 0x36, kKey7 = 0x37, kKey8 = 0x38, kKey9 = 0x39,
  kKeyA = 0x41, kKeyB = 0x42, kKeyC = 0x43, kKeyD = 0x44, kKeyE = 0x45, kKeyF = 0x46, kKeyG = 0x47,
  kKeyH = 0x48, kKeyI = 0x49, kKeyJ = 0x4A, kKeyK = 0x4B, kKeyL = 0x4C, kKeyM = 0x4D, kKeyN = 0x4E,
  kKeyO = 0x4F, kKeyP = 0x50, kKeyQ = 0x51, kKeyR = 0x52, kKeyS = 0x53, kKeyT = 0x54, kKeyU = 0x55,
  kKeyV = 0x56, kKeyW = 0x57, kKeyX = 0x58, kKeyY = 0x59, kKeyZ = 0x5A,

  kKeyLeftWin = 0x5B,
  kKeyRightWin = 0x5C,
  kKeyApps = 0x5D,  ///< the context-menu key

  // The keypad with Num Lock on.
  kKeyNumpad0 = 0x60, kKeyNumpad1 = 0x61, kKeyNumpad2 = 0x62, kKeyNumpad3 = 0x63, kKeyNumpad4 = 0x64,
  kKeyNumpad5 = 0x65, kKeyNumpad6 = 0x66, kKeyNumpad7 = 0x67, kKeyNumpad8 = 0x68, kKeyNumpad9 = 0x69,
  kKeyNumpadMultiply = 0x6A,
  kKeyNumpadAdd = 0x6B,
  kKeyNumpadSubtract = 0x6D,
  kKeyNumpadDecimal = 0x6E,
  kKeyNumpadDivide = 0x6F,

  kKeyF1 = 0x70, kKeyF2 = 0x71, kKeyF3 = 0x72, kKeyF4 = 0x73, kKeyF5 = 0x74, kKeyF6 = 0x75,
  kKeyF7 = 0x76, kKeyF8 = 0x77, kKeyF9 = 0x78, kKeyF10 = 0x79, kKeyF11 = 0x7A, kKeyF12 = 0x7B,
  kKeyF13 = 0x7C, kKeyF14 = 0x7D, kKeyF15 = 0x7E, kKeyF16 = 0x7F, kKeyF17 = 0x80, kKeyF18 = 0x81,
  kKeyF19 = 0x82, kKeyF20 = 0x83, kKeyF21 = 0x84, kKeyF22 = 0x85, kKeyF23 = 0x86, kKeyF24 = 0x87,

  kKeyNumLock = 0x90,
  kKeyScrollLock = 0x91,

  // The side-specific modifier keys; a driver may send these instead of the generic ones.
  kKeyLeftShift = 0xA0,
  kKeyRightShift = 0xA1,
  kKeyLeftCtrl = 0xA2,
  kKeyRightCtrl = 0xA3,
  kKeyLeftAlt = 0xA4,
  kKeyRightAlt = 0xA5,

  kKeySemicolon = 0xBA,     ///< ;
  kKeyEquals = 0xBB,        ///< = (the plus key)
  kKeyComma = 0xBC,         ///< ,
  kKeyMinus = 0xBD,         ///< -
  kKeyPeriod = 0xBE,        ///< full stop
  kKeySlash = 0xBF,         ///< /
  kKeyGrave = 0xC0,         ///< ` and ~, left of 1
  kKeyLeftBracket = 0xDB,   ///< [
  kKeyBackslash = 0xDC,     ///< backslash
  kKeyRightBracket = 0xDD,  ///< ]
  kKeyApostrophe = 0xDE,    ///< '
  kKeyNonUsBackslash = 0xE2,  ///< the extra key of ISO keyboards, left of Z
  // Game-controller buttons, for chords ("Pad:Start"): the platform's gamepad codes where
  // it has one; the Guide button, which it lacks, takes an unassigned code.
  kKeyPadGuide = 0x07,
  kKeyPadSouth = 0xC3,
  kKeyPadEast = 0xC4,
  kKeyPadWest = 0xC5,
  kKeyPadNorth = 0xC6,
  kKeyPadRightShoulder = 0xC7,
  kKeyPadLeftShoulder = 0xC8,
  kKeyPadDpadUp = 0xCB,
  kKeyPadDpadDown = 0xCC,
  kKeyPadDpadLeft = 0xCD,
  kKeyPadDpadRight = 0xCE,
  kKeyPadStart = 0xCF,
  kKeyPadBack = 0xD0,
  kKeyPadLeftStick = 0xD1,
  kKeyPadRightStick = 0xD2,
};

/// Mouse button codes (the `button` of mouse events).
enum MouseButton : std::uint8_t {
  kMouseLeft = 0,
  kMouseRight = 1,
  kMouseMiddle = 2,
  kMouseX1 = 3,
  kMouseX2 = 4,
  /// Driver-defined; the UI system never hands it on to the title.
  kMouseWithheld = 5,
};

/// The virtual-key code by which chords name a mouse button; kKeyNone for a button
/// that has none (the withheld button and any further code). Threads: any.
constexpr std::uint16_t MouseButtonKey(std::uint8_t button) noexcept {
  switch (button) {
    case kMouseLeft: return kKeyMouseLeft;
    case kMouseRight: return kKeyMouseRight;
    case kMouseMiddle: return kKeyMouseMiddle;
    case kMouseX1: return kKeyMouseX1;
    case kMouseX2: return kKeyMouseX2;
    default: return kKeyNone;
  }
}

/// The key code by which chords name a pad button (PadButton, tov/hid/input.h), kKeyNone
/// for a code that is no button. Threads: any.
constexpr std::uint16_t PadButtonKey(std::uint8_t button) noexcept {
  constexpr std::uint16_t kKeys[] = {kKeyPadSouth,     kKeyPadEast,       kKeyPadWest,          kKeyPadNorth,
                                     kKeyPadBack,      kKeyPadGuide,      kKeyPadStart,         kKeyPadLeftStick,
                                     kKeyPadRightStick, kKeyPadLeftShoulder, kKeyPadRightShoulder, kKeyPadDpadUp,
                                     kKeyPadDpadDown,  kKeyPadDpadLeft,   kKeyPadDpadRight};
  return button < sizeof kKeys / sizeof kKeys[0] ? kKeys[button] : static_cast<std::uint16_t>(kKeyNone);
}
/// The pad button a key code names, or -1. Threads: any.
constexpr int PadButtonOfKey(std::uint16_t key) noexcept {
  for (std::uint8_t button = 0; button < 15; ++button) {
    if (PadButtonKey(button) == key) return button;
  }
  return -1;
}

/// Bit position of the modifier mask in a chord.
inline constexpr std::uint32_t kChordModifierShift = 16;

/// Builds a chord from a key code and a modifier mask (bits other than Shift, Ctrl and
/// Alt are dropped). Threads: any.
constexpr std::uint32_t MakeChord(std::uint16_t key, std::uint8_t modifiers) noexcept {
  return static_cast<std::uint32_t>(key) | (static_cast<std::uint32_t>(modifiers & 7u) << kChordModifierShift);
}
/// The key code of a chord. Threads: any.
constexpr std::uint16_t ChordKey(std::uint32_t chord) noexcept { return static_cast<std::uint16_t>(chord & 0xFFFFu); }
/// The modifier byte of a chord. Threads: any.
constexpr std::uint8_t ChordModifiers(std::uint32_t chord) noexcept {
  return static_cast<std::uint8_t>((chord >> kChordModifierShift) & 0xFFu);
}

/// Bit position, in a pad chord, of the second button held with its key ("Pad:Start+Back"):
/// that button's PadButton plus one, 0 for none. Older chords have zeros there.
inline constexpr std::uint32_t kChordPadPartnerShift = 24;

/// A chord of one pad button, or of two held together (`partner` a PadButton, or -1).
/// Threads: any.
constexpr std::uint32_t MakePadChord(std::uint8_t button, int partner = -1) noexcept {
  const std::uint32_t key = PadButtonKey(button);
  if (key == kKeyNone) return 0;
  const bool paired = partner >= 0 && partner != button && PadButtonKey(static_cast<std::uint8_t>(partner)) != kKeyNone;
  return key | (paired ? static_cast<std::uint32_t>(partner + 1) << kChordPadPartnerShift : 0u);
}
/// The second button of a pad chord (a PadButton), or -1. Threads: any.
constexpr int ChordPadPartner(std::uint32_t chord) noexcept {
  const int partner = static_cast<int>(chord >> kChordPadPartnerShift) - 1;
  const int button = PadButtonOfKey(ChordKey(chord));
  if (partner < 0 || button < 0 || partner == button || ChordModifiers(chord) != 0) return -1;
  return PadButtonKey(static_cast<std::uint8_t>(partner)) != kKeyNone ? partner : -1;
}
/// The chord as texts and bindings read it: the key, the three modifiers and a pad
/// chord's second button; every other bit dropped. Threads: any.
constexpr std::uint32_t CanonicalChord(std::uint32_t chord) noexcept {
  const std::uint32_t base = chord & 0x0007FFFFu;
  const int partner = ChordPadPartner(chord);
  return partner >= 0 ? base | (static_cast<std::uint32_t>(partner + 1) << kChordPadPartnerShift) : base;
}

}  // namespace tov::hid
