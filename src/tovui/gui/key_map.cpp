// Virtual-key code to ImGui key translation.
#include "gui/key_map.h"

#include <utility>

#include "tov/hid/input.h"
#include "tov/hid/keys.h"

namespace tov::ui {
namespace {

using enum hid::VirtualKey;

// Keys that are not in one of the contiguous ranges. The generic Shift,
// Control and Alt codes stand for the left keys: a driver that cannot tell
// the sides apart still gets a working modifier key in ImGui.
constexpr std::pair<std::uint16_t, ImGuiKey> kNamedKeys[] = {
    {kKeyTab, ImGuiKey_Tab},
    {kKeyLeft, ImGuiKey_LeftArrow},
    {kKeyRight, ImGuiKey_RightArrow},
    {kKeyUp, ImGuiKey_UpArrow},
    {kKeyDown, ImGuiKey_DownArrow},
    {kKeyHome, ImGuiKey_Home},
    {kKeyEnd, ImGuiKey_End},
    {kKeyPageUp, ImGuiKey_PageUp},
    {kKeyPageDown, ImGuiKey_PageDown},
    {kKeyInsert, ImGuiKey_Insert},
    {kKeyDelete, ImGuiKey_Delete},
    {kKeyBackspace, ImGuiKey_Backspace},
    {kKeyEnter, ImGuiKey_Enter},
    {kKeyEscape, ImGuiKey_Escape},
    {kKeySpace, ImGuiKey_Space},
    {kKeyShift, ImGuiKey_LeftShift},
    {kKeyCtrl, ImGuiKey_LeftCtrl},
    {kKeyAlt, ImGuiKey_LeftAlt},
    {kKeyCapsLock, ImGuiKey_CapsLock},
    {kKeyNumLock, ImGuiKey_NumLock},
    {kKeyScrollLock, ImGuiKey_ScrollLock},
    {kKeyPrintScreen, ImGuiKey_PrintScreen},
    {kKeyPause, ImGuiKey_Pause},
    {kKeyGrave, ImGuiKey_GraveAccent},
    {kKeyMinus, ImGuiKey_Minus},
    {kKeyEquals, ImGuiKey_Equal},
    {kKeyLeftBracket, ImGuiKey_LeftBracket},
    {kKeyRightBracket, ImGuiKey_RightBracket},
    {kKeyBackslash, ImGuiKey_Backslash},
    {kKeySemicolon, ImGuiKey_Semicolon},
    {kKeyApostrophe, ImGuiKey_Apostrophe},
    {kKeyComma, ImGuiKey_Comma},
    {kKeyPeriod, ImGuiKey_Period},
    {kKeySlash, ImGuiKey_Slash},
    {kKeyNumpadAdd, ImGuiKey_KeypadAdd},
    {kKeyNumpadSubtract, ImGuiKey_KeypadSubtract},
    {kKeyNumpadMultiply, ImGuiKey_KeypadMultiply},
    {kKeyNumpadDivide, ImGuiKey_KeypadDivide},
    {kKeyNumpadDecimal, ImGuiKey_KeypadDecimal},
};

// Runs of codes that map onto runs of ImGui keys: {first code, last code, first key}.
struct KeyRange {
  std::uint16_t first;
  std::uint16_t last;
  ImGuiKey first_key;
};
constexpr KeyRange kKeyRanges[] = {
    {kKeyA, kKeyZ, ImGuiKey_A},
    {kKey0, kKey9, ImGuiKey_0},
    {kKeyF1, kKeyF12, ImGuiKey_F1},
    {kKeyNumpad0, kKeyNumpad9, ImGuiKey_Keypad0},
};

std::map<std::uint16_t, ImGuiKey> BuildKeyMap() {
  std::map<std::uint16_t, ImGuiKey> map;
  for (const KeyRange& range : kKeyRanges) {
    for (unsigned code = range.first; code <= range.last; ++code) {
      map.emplace(static_cast<std::uint16_t>(code),
                  static_cast<ImGuiKey>(range.first_key + static_cast<int>(code - range.first)));
    }
  }
  for (const auto& [code, key] : kNamedKeys) map.emplace(code, key);
  return map;
}

}  // namespace

const std::map<std::uint16_t, ImGuiKey>& GuiKeyMap() {
  // A function-local static is built exactly once, even when the first key
  // events of two threads race.
  static const std::map<std::uint16_t, ImGuiKey> map = BuildKeyMap();
  return map;
}

ImGuiKey MapVirtualKey(std::uint16_t code) {
  const auto& map = GuiKeyMap();
  const auto found = map.find(code);
  return found != map.end() ? found->second : ImGuiKey_None;
}

ImGuiKey ModifierOfVirtualKey(std::uint16_t code) noexcept {
  switch (code) {
    case kKeyShift: case kKeyLeftShift: case kKeyRightShift: return ImGuiMod_Shift;
    case kKeyCtrl: case kKeyLeftCtrl: case kKeyRightCtrl: return ImGuiMod_Ctrl;
    case kKeyAlt: case kKeyLeftAlt: case kKeyRightAlt: return ImGuiMod_Alt;
    case kKeyLeftWin: case kKeyRightWin: return ImGuiMod_Super;
    default: return ImGuiKey_None;
  }
}

namespace {

// Keys that type a character on some layout: letters, digits, Space, the punctuation
// keys and the numeric pad's digits and operators.
bool TypesACharacter(std::uint16_t code) noexcept {
  return (code >= kKeyA && code <= kKeyZ) || (code >= kKey0 && code <= kKey9) || code == kKeySpace ||
         (code >= kKeyNumpad0 && code <= kKeyNumpadDivide) || (code >= kKeySemicolon && code <= kKeyGrave) ||
         (code >= kKeyLeftBracket && code <= 0xDF) || code == kKeyNonUsBackslash;
}

}  // namespace

bool TextLineUsesChord(std::uint32_t chord) noexcept {
  const std::uint16_t code = hid::ChordKey(chord);
  const std::uint8_t mods = hid::ChordModifiers(chord);
  const bool ctrl = (mods & hid::kModCtrl) != 0;
  const bool alt = (mods & hid::kModAlt) != 0;
  const bool shift = (mods & hid::kModShift) != 0;
  switch (code) {
    // Completion, the line's own moves and deletions, Enter; Up and Down walk the
    // candidates and the history. Modifiers select, move by words and so on.
    case kKeyTab: case kKeyEnter: case kKeyLeft: case kKeyRight: case kKeyUp: case kKeyDown:
    case kKeyHome: case kKeyEnd: case kKeyBackspace: case kKeyDelete:
      return true;
    case kKeyInsert:  // copy (Ctrl) and paste (Shift)
      return !alt && (ctrl != shift);
    case kKeyA: case kKeyC: case kKeyV: case kKeyX: case kKeyY:
      if (ctrl && !alt && !shift) return true;
      break;
    case kKeyZ:  // undo, and redo with Shift
      if (ctrl && !alt) return true;
      break;
    default:
      break;
  }
  // Dear ImGui's text fields drop characters typed with Ctrl held, unless Alt is held
  // too: AltGr arrives as both (Windows) or as Alt (X11 reports it as the right Alt).
  return TypesACharacter(code) && (!ctrl || alt);
}

bool NavigationUsesChord(std::uint32_t chord) noexcept {
  switch (hid::ChordKey(chord)) {
    case kKeyTab: case kKeyLeft: case kKeyRight: case kKeyUp: case kKeyDown:
    case kKeyHome: case kKeyEnd: case kKeyPageUp: case kKeyPageDown:
    case kKeySpace: case kKeyEnter: case kKeyEscape:
    // On their own, the first half of Shift+Tab (and of Ctrl+Tab, which changes windows).
    case kKeyShift: case kKeyCtrl: case kKeyAlt:
    case kKeyLeftShift: case kKeyRightShift: case kKeyLeftCtrl: case kKeyRightCtrl: case kKeyLeftAlt: case kKeyRightAlt:
      return true;
    default:
      return false;
  }
}

bool GuiKeyboardKeepsChord(std::uint32_t chord) noexcept {
  switch (hid::ChordKey(chord)) {
    case kKeyEscape:
    case kKeyShift: case kKeyCtrl: case kKeyAlt:
    case kKeyLeftShift: case kKeyRightShift: case kKeyLeftCtrl: case kKeyRightCtrl: case kKeyLeftAlt: case kKeyRightAlt:
    case kKeyLeftWin: case kKeyRightWin:
      return true;
    default:
      return TextLineUsesChord(chord);
  }
}

}  // namespace tov::ui
