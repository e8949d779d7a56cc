// Chord text: the readable form of key chords ("Ctrl+Shift+F5", "`", "Mouse4").
//
// The key table below is the single source of the names, in both
// directions. Names compare ASCII case-insensitively; the aliases table adds
// spellings that are only read, never written.
#include <iterator>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tov/base/utf8.h"
#include "tov/hid/input.h"
#include "tov/hid/keys.h"
#include "tov/host/services/chord_text.h"

namespace tov::host {
namespace {

using enum hid::VirtualKey;

// Both tables made of these rows are scanned from the front, so the first matching row wins.
// KeyCodeName reads kNamedKeys alone, which keeps an alias from ever being written out.
struct KeyName {
  std::uint16_t code;
  std::string_view name;
};

// Named keys, written exactly as listed. Letters, digits, F-keys and
// numpad digits are generated in KeyCodeName/ParseKey instead.
constexpr KeyName kNamedKeys[] = {
    {kKeyMouseLeft, "Mouse1"}, {kKeyMouseRight, "Mouse2"}, {kKeyMouseMiddle, "Mouse3"}, {kKeyMouseX1, "Mouse4"},
    {kKeyMouseX2, "Mouse5"}, {kKeyBackspace, "Backspace"}, {kKeyTab, "Tab"}, {kKeyEnter, "Enter"},
    {kKeyShift, "Shift"}, {kKeyCtrl, "Ctrl"}, {kKeyAlt, "Alt"}, {kKeyPause, "Pause"},
    {kKeyCapsLock, "CapsLock"}, {kKeyEscape, "Escape"}, {kKeySpace, "Space"}, {kKeyPageUp, "PageUp"},
    {kKeyPageDown, "PageDown"}, {kKeyEnd, "End"}, {kKeyHome, "Home"}, {kKeyLeft, "Left"}, {kKeyUp, "Up"},
    {kKeyRight, "Right"}, {kKeyDown, "Down"}, {kKeyPrintScreen, "PrintScreen"}, {kKeyInsert, "Insert"},
    {kKeyDelete, "Delete"}, {kKeyNumpadMultiply, "NumpadMultiply"}, {kKeyNumpadAdd, "NumpadAdd"},
    {kKeyNumpadSubtract, "NumpadSubtract"}, {kKeyNumpadDecimal, "NumpadDecimal"},
    {kKeyNumpadDivide, "NumpadDivide"}, {kKeyNumLock, "NumLock"}, {kKeyScrollLock, "ScrollLock"},
    {kKeySemicolon, ";"}, {kKeyEquals, "="}, {kKeyComma, ","}, {kKeyMinus, "-"}, {kKeyPeriod, "."},
    {kKeySlash, "/"}, {kKeyGrave, "`"}, {kKeyLeftBracket, "["}, {kKeyBackslash, "\\"}, {kKeyRightBracket, "]"},
    {kKeyApostrophe, "'"},
};

// Spellings accepted when reading only.
constexpr KeyName kAliases[] = {
    {kKeyCtrl, "Control"}, {kKeyEscape, "Esc"}, {kKeyEnter, "Return"}, {kKeyDelete, "Del"},
    {kKeyInsert, "Ins"}, {kKeyPageUp, "PgUp"}, {kKeyPageDown, "PgDn"}, {kKeyPrintScreen, "PrtSc"},
};

// Pad buttons after "Pad:", by PadButton; written as listed.
constexpr std::string_view kPadButtonNames[] = {"South", "East",  "West", "North", "Back",
                                                "Guide", "Start", "LStick", "RStick", "LB",
                                                "RB",    "Up",    "Down", "Left",  "Right"};
// Spellings read only: the letters most pads print, and other makers' names.
constexpr std::pair<std::string_view, std::uint8_t> kPadAliases[] = {
    {"A", hid::kPadSouth}, {"B", hid::kPadEast},    {"X", hid::kPadWest},          {"Y", hid::kPadNorth},
    {"Select", hid::kPadBack}, {"View", hid::kPadBack}, {"Menu", hid::kPadStart}, {"L1", hid::kPadLeftShoulder},
    {"R1", hid::kPadRightShoulder}, {"L3", hid::kPadLeftStick}, {"R3", hid::kPadRightStick},
};
constexpr std::string_view kPadPrefix = "Pad:";

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  return tov::string::utf8_equals_ascii_nocase(a, b);
}

// A true result also tells ParseKey that the text is at least as long as the prefix, so its substr
// calls past the prefix stay in range, at worst giving an empty rest.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The result views the caller's characters, so it must not outlive them. Text of blanks alone
// gives an empty view; a line break is not trimmed and stays part of the name.
std::string_view TrimBlanks(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Decimal number 1..max with no sign and no leading zero.
std::optional<unsigned> ParseSmallDecimal(std::string_view digits, unsigned max) noexcept {
  // Two digits at most keep the sum below 100, so it cannot overflow. Refusing a leading zero
  // leaves one spelling per number: "F1" is read, "F01" is not.
  if (digits.empty() || digits.size() > 2 || digits[0] == '0') return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > max) return std::nullopt;
  return value;
}

// The modifier a part names, 0 when it names none.
std::uint8_t ParseModifier(std::string_view part) noexcept {
  // "Control" is tested here as well as listed in kAliases, because that table is searched for
  // keys only. A new modifier spelling has to go into both places to work before a '+' and as the
  // last part.
  if (EqualsNoCase(part, "Ctrl") || EqualsNoCase(part, "Control")) return hid::kModCtrl;
  if (EqualsNoCase(part, "Shift")) return hid::kModShift;
  if (EqualsNoCase(part, "Alt")) return hid::kModAlt;
  return 0;
}

// The key code a part names (not 0), or nothing.
std::optional<std::uint16_t> ParseKey(std::string_view part) noexcept {
  // Letters and digits are their own key codes in ASCII, letters in upper case, so "a" gives 'A',
  // 65. Other single characters, such as ";", go on to the table.
  if (part.size() == 1) {
    char c = part[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint16_t>(c);
    if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(c);
  }
  for (const auto& key : kNamedKeys) {
    if (EqualsNoCase(part, key.name)) return key.code;
  }
  for (const auto& key : kAliases) {
    if (EqualsNoCase(part, key.name)) return key.code;
  }
  if (StartsWithNoCase(part, "Numpad")) {
    std::string_view rest = part.substr(6);
    if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') {
      return static_cast<std::uint16_t>(kKeyNumpad0 + (rest[0] - '0'));
    }
  }
  // A lone "F" was already taken as the letter above. "F12" parses to 12 and gives kKeyF1 + 11,
  // while "F25" is over the limit and falls through to the end.
  if (part.size() >= 2 && (part[0] == 'F' || part[0] == 'f')) {
    if (auto n = ParseSmallDecimal(part.substr(1), 24)) return static_cast<std::uint16_t>(kKeyF1 + *n - 1);
  }
  // Reads back what KeyCodeName writes for a code without a name. Four hex digits reach at most
  // FFFF, so the cast to 16 bits loses nothing, and 0 is refused because it stands for no key.
  if (StartsWithNoCase(part, "VK_0x")) {
    std::string_view hex = part.substr(5);
    if (hex.empty() || hex.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : hex) {
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
      value = value * 16 + digit;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
  }
  return std::nullopt;
}

// The pad button a name after "Pad:" names, or -1.
int ParsePadButton(std::string_view name) noexcept {
  for (std::uint8_t button = 0; button < std::size(kPadButtonNames); ++button) {
    if (EqualsNoCase(name, kPadButtonNames[button])) return button;
  }
  for (const auto& [alias, button] : kPadAliases) {
    if (EqualsNoCase(name, alias)) return button;
  }
  return -1;
}

// "Pad:" and one button, or two held together ("Pad:Start+Back"); no keyboard modifiers.
Result<std::uint32_t> ParsePadChord(std::string_view whole) {
  const std::string_view rest = TrimBlanks(whole.substr(kPadPrefix.size()));
  const std::size_t plus = rest.find('+');
  const std::string_view first = TrimBlanks(rest.substr(0, plus));
  const int button = ParsePadButton(first);
  if (button < 0) return MakeError(ErrorCode::InvalidArgument, fmt::format("unknown pad button {}", first));
  if (plus == std::string_view::npos) return hid::MakePadChord(static_cast<std::uint8_t>(button));
  const std::string_view second = TrimBlanks(rest.substr(plus + 1));
  const int partner = ParsePadButton(second);
  if (partner < 0) return MakeError(ErrorCode::InvalidArgument, fmt::format("unknown pad button {}", second));
  if (partner == button) {
    return MakeError(ErrorCode::InvalidArgument, fmt::format("a pad chord needs two different buttons, {}", whole));
  }
  return hid::MakePadChord(static_cast<std::uint8_t>(button), partner);
}

}  // namespace

std::string KeyCodeName(std::uint16_t key) {
  if (key == kKeyNone) return {};
  if ((key >= kKeyA && key <= kKeyZ) || (key >= kKey0 && key <= kKey9)) return std::string(1, static_cast<char>(key));
  if (key >= kKeyF1 && key <= kKeyF24) return fmt::format("F{}", key - kKeyF1 + 1);
  if (key >= kKeyNumpad0 && key <= kKeyNumpad9) return fmt::format("Numpad{}", key - kKeyNumpad0);
  for (const auto& named : kNamedKeys) {
    if (named.code == key) return std::string(named.name);
  }
  // At least two digits are written, so an unnamed code 7 becomes "VK_0x07". A 16-bit code needs
  // four at most, the length ParseKey accepts.
  return fmt::format("VK_0x{:02X}", key);
}

std::string FormatChordText(std::uint32_t chord) {
  const std::uint16_t key = ChordKey(chord);
  if (key == kKeyNone) return {};
  const std::uint8_t mods = ChordModifiers(chord);
  // A pad button without keyboard modifiers reads as one; with them (no pad has those),
  // the key keeps its code's name, which reads back the same.
  if (const int button = hid::PadButtonOfKey(key); button >= 0 && mods == 0) {
    std::string text = std::string(kPadPrefix) + std::string(kPadButtonNames[button]);
    if (const int partner = hid::ChordPadPartner(chord); partner >= 0) {
      text += '+';
      text += kPadButtonNames[partner];
    }
    return text;
  }
  std::string text;
  if (mods & hid::kModCtrl) text += "Ctrl+";
  if (mods & hid::kModShift) text += "Shift+";
  if (mods & hid::kModAlt) text += "Alt+";
  text += KeyCodeName(key);
  return text;
}

Result<std::uint32_t> ParseChordText(std::string_view text) {
  const std::string_view whole = TrimBlanks(text);
  if (whole.empty() || EqualsNoCase(whole, "none")) return 0u;
  if (StartsWithNoCase(whole, kPadPrefix)) return ParsePadChord(whole);

  std::uint8_t mods = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = whole.find('+', start);
    const std::string_view part = TrimBlanks(whole.substr(start, plus == std::string_view::npos ? whole.npos : plus - start));
    if (plus == std::string_view::npos) {
      // The last part is the key; it may itself be a modifier key ("Ctrl+Shift").
      if (part.empty()) return MakeError(ErrorCode::InvalidArgument, fmt::format("a chord needs exactly one key, {}", whole));
      auto key = ParseKey(part);
      if (!key) return MakeError(ErrorCode::InvalidArgument, fmt::format("unknown key {}", part));
      return MakeChord(*key, mods);
    }
    if (part.empty()) return MakeError(ErrorCode::InvalidArgument, fmt::format("a chord needs exactly one key, {}", whole));
    const std::uint8_t mod = ParseModifier(part);
    if (mod == 0) {
      // A key before the last part: two keys, or an unknown name.
      if (ParseKey(part)) return MakeError(ErrorCode::InvalidArgument, fmt::format("a chord needs exactly one key, {}", whole));
      return MakeError(ErrorCode::InvalidArgument, fmt::format("unknown key {}", part));
    }
    mods |= mod;
    start = plus + 1;
  }
}

}  // namespace tov::host
