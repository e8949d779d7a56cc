// Virtual-key code to ImGui key translation.
#include "gui/key_map.h"

#include <utility>

namespace tov::ui {
namespace {

// Keys that are not in one of the contiguous ranges. The generic Shift,
// Control and Alt codes stand for the left keys: a driver that cannot tell
// the sides apart still gets a working modifier key in ImGui.
constexpr std::pair<std::uint16_t, ImGuiKey> kNamedKeys[] = {
    {0x09, ImGuiKey_Tab},
    {0x25, ImGuiKey_LeftArrow},
    {0x27, ImGuiKey_RightArrow},
    {0x26, ImGuiKey_UpArrow},
    {0x28, ImGuiKey_DownArrow},
    {0x24, ImGuiKey_Home},
    {0x23, ImGuiKey_End},
    {0x21, ImGuiKey_PageUp},
    {0x22, ImGuiKey_PageDown},
    {0x2D, ImGuiKey_Insert},
    {0x2E, ImGuiKey_Delete},
    {0x08, ImGuiKey_Backspace},
    {0x0D, ImGuiKey_Enter},
    {0x1B, ImGuiKey_Escape},
    {0x20, ImGuiKey_Space},
    {0x10, ImGuiKey_LeftShift},
    {0x11, ImGuiKey_LeftCtrl},
    {0x12, ImGuiKey_LeftAlt},
    {0x14, ImGuiKey_CapsLock},
    {0x90, ImGuiKey_NumLock},
    {0x91, ImGuiKey_ScrollLock},
    {0x2C, ImGuiKey_PrintScreen},
    {0x13, ImGuiKey_Pause},
    {0xC0, ImGuiKey_GraveAccent},
    {0xBD, ImGuiKey_Minus},
    {0xBB, ImGuiKey_Equal},
    {0xDB, ImGuiKey_LeftBracket},
    {0xDD, ImGuiKey_RightBracket},
    {0xDC, ImGuiKey_Backslash},
    {0xBA, ImGuiKey_Semicolon},
    {0xDE, ImGuiKey_Apostrophe},
    {0xBC, ImGuiKey_Comma},
    {0xBE, ImGuiKey_Period},
    {0xBF, ImGuiKey_Slash},
    {0x6B, ImGuiKey_KeypadAdd},
    {0x6D, ImGuiKey_KeypadSubtract},
    {0x6A, ImGuiKey_KeypadMultiply},
    {0x6F, ImGuiKey_KeypadDivide},
    {0x6E, ImGuiKey_KeypadDecimal},
};

// Runs of codes that map onto runs of ImGui keys: {first code, last code, first key}.
struct KeyRange {
  std::uint16_t first;
  std::uint16_t last;
  ImGuiKey first_key;
};
constexpr KeyRange kKeyRanges[] = {
    {0x41, 0x5A, ImGuiKey_A},        // 'A'..'Z'
    {0x30, 0x39, ImGuiKey_0},        // '0'..'9'
    {0x70, 0x7B, ImGuiKey_F1},       // F1..F12
    {0x60, 0x69, ImGuiKey_Keypad0},  // numeric pad 0..9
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
    case 0x10: case 0xA0: case 0xA1: return ImGuiMod_Shift;
    case 0x11: case 0xA2: case 0xA3: return ImGuiMod_Ctrl;
    case 0x12: case 0xA4: case 0xA5: return ImGuiMod_Alt;
    case 0x5B: case 0x5C: return ImGuiMod_Super;
    default: return ImGuiKey_None;
  }
}

}  // namespace tov::ui
