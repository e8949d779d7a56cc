// The virtual-key code to ImGui key map, the modifier table and the keys a text line uses.
#include "gui/key_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>

#include "tov/hid/input.h"
#include "tov/hid/keys.h"

namespace {

using tov::ui::GuiKeyMap;
using tov::ui::MapVirtualKey;
using tov::ui::ModifierOfVirtualKey;
using tov::ui::GuiKeyboardKeepsChord;
using tov::ui::NavigationUsesChord;
using tov::ui::TextLineUsesChord;

// The whole map as it must be: the four ranges spelt out by their ends and
// every named key, written independently of the implementation's tables.
std::map<std::uint16_t, ImGuiKey> ExpectedMap() {
  // Keyed by code, so each virtual-key code can carry just one ImGui key, while the order of the
  // fills below does not matter because their codes do not overlap.
  std::map<std::uint16_t, ImGuiKey> expected;
  const ImGuiKey letters[] = {ImGuiKey_A, ImGuiKey_B, ImGuiKey_C, ImGuiKey_D, ImGuiKey_E, ImGuiKey_F, ImGuiKey_G,
                              ImGuiKey_H, ImGuiKey_I, ImGuiKey_J, ImGuiKey_K, ImGuiKey_L, ImGuiKey_M, ImGuiKey_N,
                              ImGuiKey_O, ImGuiKey_P, ImGuiKey_Q, ImGuiKey_R, ImGuiKey_S, ImGuiKey_T, ImGuiKey_U,
                              ImGuiKey_V, ImGuiKey_W, ImGuiKey_X, ImGuiKey_Y, ImGuiKey_Z};
  // Letter codes are the ASCII capitals, so position alone picks the code: i = 0 writes 0x41 for A
  // and i = 25 writes 0x5A for Z. The array must stay complete and alphabetical.
  for (int i = 0; i < 26; ++i) expected[static_cast<std::uint16_t>('A' + i)] = letters[i];
  const ImGuiKey digits[] = {ImGuiKey_0, ImGuiKey_1, ImGuiKey_2, ImGuiKey_3, ImGuiKey_4,
                             ImGuiKey_5, ImGuiKey_6, ImGuiKey_7, ImGuiKey_8, ImGuiKey_9};
  const ImGuiKey keypad[] = {ImGuiKey_Keypad0, ImGuiKey_Keypad1, ImGuiKey_Keypad2, ImGuiKey_Keypad3,
                             ImGuiKey_Keypad4, ImGuiKey_Keypad5, ImGuiKey_Keypad6, ImGuiKey_Keypad7,
                             ImGuiKey_Keypad8, ImGuiKey_Keypad9};
  // Both digit runs have ten consecutive codes, so one loop fills them: i = 7 writes 0x37 for the
  // main row and 0x67 for the keypad.
  for (int i = 0; i < 10; ++i) {
    expected[static_cast<std::uint16_t>('0' + i)] = digits[i];
    expected[static_cast<std::uint16_t>(0x60 + i)] = keypad[i];
  }
  const ImGuiKey functions[] = {ImGuiKey_F1, ImGuiKey_F2, ImGuiKey_F3, ImGuiKey_F4,  ImGuiKey_F5,  ImGuiKey_F6,
                                ImGuiKey_F7, ImGuiKey_F8, ImGuiKey_F9, ImGuiKey_F10, ImGuiKey_F11, ImGuiKey_F12};
  // F1 lands on 0x70 and F12 on 0x7B. The next code, 0x7C, must stay out of the map, which
  // CodesWithoutAnEntryMapToNone checks.
  for (int i = 0; i < 12; ++i) expected[static_cast<std::uint16_t>(0x70 + i)] = functions[i];

  // The side-neutral modifier codes 0x10, 0x11 and 0x12 are expected on the left-hand keys. 0x6C
  // is left out on purpose, a gap between keypad add (0x6B) and subtract (0x6D).
  const std::pair<std::uint16_t, ImGuiKey> named[] = {
      {0x09, ImGuiKey_Tab},          {0x25, ImGuiKey_LeftArrow},      {0x27, ImGuiKey_RightArrow},
      {0x26, ImGuiKey_UpArrow},      {0x28, ImGuiKey_DownArrow},      {0x24, ImGuiKey_Home},
      {0x23, ImGuiKey_End},          {0x21, ImGuiKey_PageUp},         {0x22, ImGuiKey_PageDown},
      {0x2D, ImGuiKey_Insert},       {0x2E, ImGuiKey_Delete},         {0x08, ImGuiKey_Backspace},
      {0x0D, ImGuiKey_Enter},        {0x1B, ImGuiKey_Escape},         {0x20, ImGuiKey_Space},
      {0x10, ImGuiKey_LeftShift},    {0x11, ImGuiKey_LeftCtrl},       {0x12, ImGuiKey_LeftAlt},
      {0x14, ImGuiKey_CapsLock},     {0x90, ImGuiKey_NumLock},        {0x91, ImGuiKey_ScrollLock},
      {0x2C, ImGuiKey_PrintScreen},  {0x13, ImGuiKey_Pause},          {0xC0, ImGuiKey_GraveAccent},
      {0xBD, ImGuiKey_Minus},        {0xBB, ImGuiKey_Equal},          {0xDB, ImGuiKey_LeftBracket},
      {0xDD, ImGuiKey_RightBracket}, {0xDC, ImGuiKey_Backslash},      {0xBA, ImGuiKey_Semicolon},
      {0xDE, ImGuiKey_Apostrophe},   {0xBC, ImGuiKey_Comma},          {0xBE, ImGuiKey_Period},
      {0xBF, ImGuiKey_Slash},        {0x6B, ImGuiKey_KeypadAdd},      {0x6D, ImGuiKey_KeypadSubtract},
      {0x6A, ImGuiKey_KeypadMultiply}, {0x6F, ImGuiKey_KeypadDivide}, {0x6E, ImGuiKey_KeypadDecimal},
  };
  // Assignment through operator[] replaces silently, so a code listed twice would shrink the map;
  // the size check in HoldsExactlyTheTableEntries would then fail.
  for (const auto& [code, key] : named) expected[code] = key;
  return expected;
}

TEST(KeyMapTest, HoldsExactlyTheTableEntries) {
  const auto expected = ExpectedMap();
  // An assertion that stops the test, because a wrong count means the expectation itself is broken
  // and comparing against it would prove nothing.
  ASSERT_EQ(expected.size(), 97u);  // 26 letters, 10 digits, 12 F-keys, 10 keypad digits, 39 named keys
  // Whole-map equality also catches surplus entries, which the loop below cannot see since it only
  // visits expected codes.
  EXPECT_EQ(GuiKeyMap(), expected);
  for (const auto& [code, key] : expected) EXPECT_EQ(MapVirtualKey(code), key) << "code 0x" << std::hex << code;
}

TEST(KeyMapTest, CodesWithoutAnEntryMapToNone) {
  // Side-specific modifiers and the Windows keys are modifiers only; the
  // rest are codes next to the ranges or simply unknown.
  const std::uint16_t unmapped[] = {0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x5B, 0x5C, 0x40,
                                    0x5D, 0x2F, 0x3A, 0x6C, 0x7C, 0x87, 0xFF, 0x0100, 0xFFFF};
  // The range ends are probed from outside: 0x2F and 0x3A around the digits, 0x40 before A, 0x5B
  // after Z.
  for (std::uint16_t code : unmapped) EXPECT_EQ(MapVirtualKey(code), ImGuiKey_None) << "code 0x" << std::hex << code;
}

TEST(KeyMapTest, ModifierTable) {
  // ImGui's modifier flags are values of ImGuiKey, so one column holds both flags and
  // ImGuiKey_None. Shift, Ctrl and Alt each answer to a neutral, a left and a right code, as 0x10,
  // 0xA0 and 0xA1 do for Shift. The sided codes have a modifier here although MapVirtualKey gives
  // None for them.
  const std::pair<std::uint16_t, ImGuiKey> cases[] = {
      {0x10, ImGuiMod_Shift}, {0xA0, ImGuiMod_Shift}, {0xA1, ImGuiMod_Shift}, {0x11, ImGuiMod_Ctrl},
      {0xA2, ImGuiMod_Ctrl},  {0xA3, ImGuiMod_Ctrl},  {0x12, ImGuiMod_Alt},   {0xA4, ImGuiMod_Alt},
      {0xA5, ImGuiMod_Alt},   {0x5B, ImGuiMod_Super}, {0x5C, ImGuiMod_Super},
      // Keys that are not modifiers, including neighbours of the modifier codes.
      {0x13, ImGuiKey_None},  {0x14, ImGuiKey_None},  {0x5D, ImGuiKey_None},  {0xA6, ImGuiKey_None},
      {0x41, ImGuiKey_None},  {0x0F, ImGuiKey_None},  {0x9F, ImGuiKey_None},
  };
  for (const auto& [code, modifier] : cases) {
    EXPECT_EQ(ModifierOfVirtualKey(code), modifier) << "code 0x" << std::hex << code;
  }
}

// What a console bound to a key loses to its input line: keys that type, complete, move
// or edit there. Chords of function keys, Ctrl with a letter the line does not use, Escape
// and the like stay free.
TEST(KeyMapTest, TheKeysATextLineUses) {
  using namespace tov::hid;
  struct Case {
    std::uint32_t chord;
    bool used;
  };
  const Case cases[] = {
      // Typing keys, alone, with Shift, with AltGr (Ctrl+Alt, or Alt alone on X11).
      {kKeySlash, true}, {MakeChord(kKeySlash, kModShift), true}, {'A', true}, {'0', true}, {kKeySpace, true},
      {kKeyGrave, true}, {kKeyApostrophe, true}, {0xDF, true}, {kKeyNonUsBackslash, true}, {kKeyNumpad5, true},
      {kKeyNumpadDivide, true}, {MakeChord('Q', kModCtrl | kModAlt), true}, {MakeChord('2', kModAlt), true},
      // With Ctrl alone they type nothing; Ctrl+A, C, V, X, Y, Z edit.
      {MakeChord(kKeySlash, kModCtrl), false}, {MakeChord('B', kModCtrl), false},
      {MakeChord('Q', kModCtrl | kModShift), false}, {MakeChord('A', kModCtrl), true}, {MakeChord('C', kModCtrl), true},
      {MakeChord('V', kModCtrl), true}, {MakeChord('X', kModCtrl), true}, {MakeChord('Y', kModCtrl), true},
      {MakeChord('Z', kModCtrl), true}, {MakeChord('Z', kModCtrl | kModShift), true},
      {MakeChord('C', kModCtrl | kModShift), false},
      {MakeChord(kKeyInsert, kModCtrl), true}, {MakeChord(kKeyInsert, kModShift), true}, {kKeyInsert, false},
      // Completion, Enter, moves and deletions, with any modifiers.
      {kKeyTab, true}, {MakeChord(kKeyTab, kModShift), true}, {kKeyEnter, true}, {kKeyUp, true}, {kKeyDown, true},
      {MakeChord(kKeyLeft, kModCtrl | kModShift), true}, {kKeyRight, true}, {kKeyHome, true}, {kKeyEnd, true},
      {kKeyBackspace, true}, {MakeChord(kKeyDelete, kModShift), true},
      // Keys the line has no use for.
      {kKeyF1, false}, {MakeChord(kKeyF3, kModShift), false}, {kKeyEscape, false}, {kKeyPageUp, false},
      {kKeyPause, false}, {kKeyNone, false}, {kKeyMouseLeft, false}, {kKeyLeftWin, false}, {0x40, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TextLineUsesChord(c.chord), c.used) << "chord 0x" << std::hex << c.chord;
}

// What the GUI keeps from the key bindings and the host's listeners while a text field or
// a prompt has the keyboard: everything a line uses, Escape and the modifier keys alone.
// The F-keys of the overlays and the host's Ctrl+Q go on to them.
TEST(KeyMapTest, TheKeysTheGuiKeepsWhileItHasTheKeyboard) {
  using namespace tov::hid;
  struct Case {
    std::uint32_t chord;
    bool kept;
  };
  const Case cases[] = {
      {'Q', true}, {MakeChord('A', kModCtrl), true}, {kKeyTab, true}, {kKeyEnter, true},
      {MakeChord(kKeyEnter, kModAlt), true}, {kKeyGrave, true},
      {kKeyEscape, true}, {kKeyShift, true}, {MakeChord(kKeyCtrl, kModCtrl), true}, {kKeyAlt, true},
      {kKeyLeftShift, true}, {kKeyRightCtrl, true}, {kKeyRightAlt, true}, {kKeyLeftWin, true},
      {MakeChord('Q', kModCtrl), false}, {kKeyF3, false}, {kKeyF4, false}, {MakeChord(kKeyF3, kModShift), false},
      {kKeyF11, false}, {MakeChord(kKeyF4, kModAlt), false}, {MakeChord(kKeyEscape, kModShift), true},
      {kKeyPageUp, false}, {kKeyPause, false}, {kKeyNone, false},
  };
  for (const Case& c : cases) EXPECT_EQ(GuiKeyboardKeepsChord(c.chord), c.kept) << "chord 0x" << std::hex << c.chord;
}

// What moving the keyboard focus through a window takes while no field has the keys:
// its own keys and the modifiers alone; letters and the F-keys stay the title's.
TEST(KeyMapTest, TheKeysTheFocusMovesWith) {
  using namespace tov::hid;
  struct Case {
    std::uint32_t chord;
    bool used;
  };
  const Case cases[] = {
      {kKeyTab, true}, {MakeChord(kKeyTab, kModShift), true}, {kKeyLeft, true}, {kKeyRight, true}, {kKeyUp, true},
      {kKeyDown, true}, {kKeyHome, true}, {kKeyEnd, true}, {kKeyPageUp, true}, {kKeyPageDown, true},
      {kKeySpace, true}, {kKeyEnter, true}, {kKeyEscape, true}, {MakeChord(kKeyTab, kModCtrl), true},
      {kKeyShift, true}, {kKeyLeftShift, true}, {kKeyRightCtrl, true}, {kKeyAlt, true},
      {'A', false}, {'0', false}, {kKeyF3, false}, {kKeyF4, false}, {kKeyGrave, false}, {kKeyBackspace, false},
      {kKeyDelete, false}, {kKeyLeftWin, false}, {kKeyNone, false}, {kKeyMouseLeft, false},
  };
  for (const Case& c : cases) EXPECT_EQ(NavigationUsesChord(c.chord), c.used) << "chord 0x" << std::hex << c.chord;
}

}  // namespace
