// The settings overlay's rules that need no frame.
//
// [SECTION] categories and filters
// [SECTION] number texts
// [SECTION] clamping
// [SECTION] texts
// [SECTION] key capture map
#include "overlays/settings_overlay_rows.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "tov/hid/keys.h"

namespace tov::ui {

using enum hid::VirtualKey;

// ---------------------------------------------------------------------------
// [SECTION] categories and filters
// ---------------------------------------------------------------------------

void BuildCategoryTree(const CategorySet& categories, CategoryMap& root) {
  // "ui.bind" makes a node "ui" and below it a node "bind" with path "ui.bind". Only "bind" is
  // marked as a scope, unless "ui" is in the set as well. Nodes already in `root` are kept and
  // reused.
  for (const std::string& category : categories) {
    CategoryMap* level = &root;
    std::string path;
    std::size_t start = 0;
    while (true) {
      const std::size_t dot = category.find('.', start);
      const std::string_view segment =
          std::string_view(category).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      // The test is on `start`, not on an empty path: ".a" has an empty first segment, and its
      // path must still grow to ".a" to equal the category and mark the scope.
      if (start != 0) path.push_back('.');
      path.append(segment);
      auto it = level->find(segment);
      if (it == level->end()) it = level->emplace(std::string(segment), CatNode{}).first;
      CatNode& node = it->second;
      node.path = path;
      node.label = std::string(segment);
      // The flag is set but never cleared, so a node first made as a mere parent becomes a scope
      // when its own category comes up, and the order of the categories does not matter.
      if (path == category) node.is_scope = true;
      if (dot == std::string::npos) break;
      // Inserting into a std::map does not move its nodes, so this pointer stays good while deeper
      // levels are added.
      level = &node.children;
      start = dot + 1;
    }
  }
}

std::string_view CommandCategory(std::string_view name) noexcept {
  // Without a dot, find gives npos and substr takes the whole name. The result is a view into the
  // caller's text and lives no longer than that text.
  return name.substr(0, name.find('.'));
}

bool InSelectedCategory(std::string_view category, std::string_view selected) noexcept {
  if (selected.empty() || category == selected) return true;
  // The size test must come first, as it keeps the index in range. The dot test keeps a category
  // "uix" out of the selection "ui", while "ui.bind" has its dot at index 2 and belongs.
  return category.size() > selected.size() && category.starts_with(selected) && category[selected.size()] == '.';
}

bool ContainsLowered(std::string_view text, std::string_view lowered_search) noexcept {
  if (lowered_search.empty()) return true;
  // Without this test the unsigned subtraction for `last` would wrap around for a text shorter
  // than the search.
  if (text.size() < lowered_search.size()) return false;
  // Bytes outside A to Z pass through unchanged, so UTF-8 sequences are compared byte for byte and
  // the locale plays no part.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The last offset is itself tried: five bytes searched for two give 3, so offsets 0 to 3 are
  // compared.
  const std::size_t last = text.size() - lowered_search.size();
  for (std::size_t at = 0; at <= last; ++at) {
    std::size_t i = 0;
    while (i < lowered_search.size() && lower(text[at + i]) == lowered_search[i]) ++i;
    if (i == lowered_search.size()) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// [SECTION] number texts
// ---------------------------------------------------------------------------
//
// An optional '-', then hexadecimal after "0x" or before a final 'h', else
// decimal; digits up to the first character that is not one of the base.

namespace {

// Sign and base taken off a text, so that the three readers below share one rule. `rest` points
// into the caller's text and owns nothing.
struct NumberText {
  bool negative = false;
  bool hex = false;
  std::string_view rest;
};

// "-0x1F" and "-1Fh" both give negative, hex and rest "1F". The sign has to go first, or the "0x"
// behind it would not be seen. The prefix wins over the suffix: "0x1h" leaves "1h", whose 'h' then
// ends the digits. Only lower-case markers count, so "0X10" is decimal and reads as 0.
NumberText SplitNumberText(std::string_view text) noexcept {
  NumberText number;
  if (text.starts_with('-')) {
    number.negative = true;
    text.remove_prefix(1);
  }
  if (text.starts_with("0x")) {
    number.hex = true;
    text.remove_prefix(2);
  } else if (text.ends_with('h')) {
    number.hex = true;
    text.remove_suffix(1);
  }
  number.rest = text;
  return number;
}

// The -1 for a character outside the base is what stops LeadingDigits; 'a' is 10 in hexadecimal
// but ends a decimal number.
int DigitValue(char c, bool hex) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The leading digits as a number no larger than `limit`; none without digits or beyond the limit.
std::optional<std::uint64_t> LeadingDigits(std::string_view rest, bool hex, std::uint64_t limit) noexcept {
  const std::uint64_t base = hex ? 16 : 10;
  std::uint64_t value = 0;
  bool any = false;
  for (char c : rest) {
    const int digit = DigitValue(c, hex);
    // What follows the digits is ignored, so "12px" reads as 12.
    if (digit < 0) break;
    any = true;
    // Tested before the multiplication, so `value` can never wrap. With a limit of 255 in base 10
    // and 25 read so far, a digit 5 gives 250 / 10 = 25 and passes, while a digit 6 gives 249 / 10
    // = 24 and is refused. The limit must be at least as large as the digit, which the callers'
    // limits are.
    if (value > (limit - static_cast<std::uint64_t>(digit)) / base) return std::nullopt;
    value = value * base + static_cast<std::uint64_t>(digit);
  }
  if (!any) return std::nullopt;
  return value;
}

}  // namespace

std::int64_t SignedFromText(std::string_view text) noexcept {
  const NumberText number = SplitNumberText(text);
  // A negative number may reach the most negative value, one past the largest positive one.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (number.negative ? 1 : 0);
  const std::optional<std::uint64_t> magnitude = LeadingDigits(number.rest, number.hex, limit);
  // A number out of range becomes 0 rather than the nearest end: "9223372036854775808" gives 0,
  // though the same digits after a '-' are accepted.
  if (!magnitude) return 0;
  // The negation is done unsigned because the magnitude may be 2^63, which has no positive signed
  // counterpart; 0 - 2^63 wraps to the bit pattern of the most negative value.
  return number.negative ? static_cast<std::int64_t>(0 - *magnitude) : static_cast<std::int64_t>(*magnitude);
}

std::uint64_t UnsignedFromText(std::string_view text) noexcept {
  const NumberText number = SplitNumberText(text);
  const std::optional<std::uint64_t> value =
      LeadingDigits(number.rest, number.hex, std::numeric_limits<std::uint64_t>::max());
  if (!value) return 0;
  // A minus wraps modulo 2^64, so "-1" gives 18446744073709551615.
  return number.negative ? 0 - *value : *value;
}

double DoubleFromText(std::string_view text) noexcept {
  const NumberText number = SplitNumberText(text);
  double value = 0.0;
  if (number.hex) {
    // A hexadecimal text is the double's bit pattern.
    const std::optional<std::uint64_t> bits =
        LeadingDigits(number.rest, true, std::numeric_limits<std::uint64_t>::max());
    // "0x3FF0000000000000" therefore gives 1.0, not the integer those digits spell. A minus in
    // front is applied to the double afterwards.
    value = bits ? std::bit_cast<double>(*bits) : 0.0;
  } else {
    const char* first = number.rest.data();
    const char* last = first + number.rest.size();
    // Exponents are read too ("1.5e3" is 1500), but from_chars skips no leading blanks. A text it
    // cannot read and a number beyond the double range such as "1e400" both end as 0.
    if (std::from_chars(first, last, value, std::chars_format::general).ec != std::errc{}) value = 0.0;
  }
  return number.negative ? -value : value;
}

// ---------------------------------------------------------------------------
// [SECTION] clamping
// ---------------------------------------------------------------------------
//
// The bounds are doubles; the integer editors take them truncated toward zero.
// A bound beyond the editor's range saturates at the range's end, so that it
// leaves every value the editor can hold alone on its side.

namespace {

// Powers of two are exact as doubles, whereas the largest 64-bit integers are not and would round
// up to these very values. Hence the bound functions compare with >= here before they cast;
// casting a double outside the integer's range is undefined.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

std::optional<std::int64_t> SignedBound(const std::optional<double>& bound) noexcept {
  // A NaN bound counts as no bound; it would fail every comparison below and reach the cast.
  if (!bound || std::isnan(*bound)) return std::nullopt;
  if (*bound >= kTwoPow63) return std::numeric_limits<std::int64_t>::max();
  // Strictly less, since -2^63 itself fits and may go through the cast.
  if (*bound < -kTwoPow63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(*bound);
}

std::optional<std::uint64_t> UnsignedBound(const std::optional<double>& bound) noexcept {
  if (!bound || std::isnan(*bound)) return std::nullopt;
  if (*bound >= kTwoPow64) return std::numeric_limits<std::uint64_t>::max();
  // A minimum of -5 becomes 0 and so restricts nothing; a maximum of 0.5 becomes 0 as well and
  // admits only 0.
  if (*bound < 1.0) return 0;  // truncated toward zero, negative bounds included
  return static_cast<std::uint64_t>(*bound);
}

}  // namespace

// The maximum is applied last and so wins when the bounds cross: with minimum 10 and maximum 5, a
// 7 is raised to 10 and then lowered to 5.
std::int64_t ClampSigned(std::int64_t value, const SettingConstraints& constraints) noexcept {
  if (auto minimum = SignedBound(constraints.minimum); minimum && value < *minimum) value = *minimum;
  if (auto maximum = SignedBound(constraints.maximum); maximum && value > *maximum) value = *maximum;
  return value;
}

std::uint64_t ClampUnsigned(std::uint64_t value, const SettingConstraints& constraints) noexcept {
  if (auto minimum = UnsignedBound(constraints.minimum); minimum && value < *minimum) value = *minimum;
  if (auto maximum = UnsignedBound(constraints.maximum); maximum && value > *maximum) value = *maximum;
  return value;
}

// Fractions in the bounds count here. A NaN value comes back unchanged and a NaN bound has no
// effect, as comparisons with NaN are false.
double ClampDouble(double value, const SettingConstraints& constraints) noexcept {
  if (constraints.minimum && value < *constraints.minimum) value = *constraints.minimum;
  if (constraints.maximum && value > *constraints.maximum) value = *constraints.maximum;
  return value;
}

std::optional<double> EnteredDouble(std::string_view text) noexcept {
  // This also keeps out "inf" and "nan", which DoubleFromText would accept. A text like "x5" does
  // pass and is read as 0.
  if (text.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  // Blanks must go before the parse, because the sign, the "0x" and the final 'h' are looked for
  // at the very ends of the text; " 2.5" would otherwise read as 0.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return DoubleFromText(text);
}

// ---------------------------------------------------------------------------
// [SECTION] texts
// ---------------------------------------------------------------------------

std::string_view CutAtCodePoint(std::string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text;
  // `text[end]` exists, as the text is longer than the limit here. For "é" after an 'a' (bytes 61
  // C3 A9) and a limit of 2, the cut moves from A9 back to C3 and leaves "a".
  std::size_t end = limit;
  // Back over continuation bytes to the lead byte of the sequence the limit falls in.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Six decimals are kept: 0.1 is sent as "0.100000", and 0.0000001 as "0.000000".
std::string DoubleText(double value) { return fmt::format("{:f}", value); }

bool TickedText(std::string_view text) noexcept { return text == "1" || text == "yes" || text == "true"; }

std::size_t ApplyModeColorIndex(std::uint8_t code) noexcept {
  switch (code) {
    case 0: return 0;
    case 1: return 1;
    case 2:
    case 3: return 2;
    default: return 3;
  }
}

// The code ranges have to agree with ApplyModeColorIndex: codes 2 and 3 share one colour there and
// so one row here. Codes above 3 have a colour but no row.
std::span<const NameColorLegendEntry> NameColorLegend() noexcept {
  // The words a name's tooltip says at length ("Changes apply immediately", ...).
  static constexpr NameColorLegendEntry kLegend[] = {
      {"applies at once", 0, 0},
      {"after a restart", 1, 1},
      {"read only once started", 2, 3},
  };
  // The span refers to static storage, so callers may keep it.
  return kLegend;
}

std::string SaveFailureText(const Error& error) {
  if (error.code == ErrorCode::None) return "Success";
  if (error.value == 0) return error.message;
  return fmt::format("{} (code {})", error.message, error.value);
}

SaveNote MakeSaveNote(const Result<void>& saved, const std::filesystem::path& path, double now) {
  // A save at 12.0 is shown while the GUI time is below 17.0.
  if (saved) return {fmt::format("Saved to {}", path.string()), false, now + kSaveNoteSeconds};
  // The end time of a failure is never read, because SaveNoteShown tests `failed` first.
  return {fmt::format("Not saved: {}", SaveFailureText(saved.error())), true, 0.0};
}

bool SaveNoteShown(const SaveNote& note, double now) noexcept {
  if (note.text.empty()) return false;
  return note.failed || now < note.until;
}

// ---------------------------------------------------------------------------
// [SECTION] key capture map
// ---------------------------------------------------------------------------

std::uint16_t CaptureKeyCode(ImGuiKey key) noexcept {
  // The four ranges map by offset, which needs both enumerations to run in the same order without
  // gaps: ImGuiKey_F5 is 4 past F1 and gives kKeyF1 + 4.
  if (key >= ImGuiKey_0 && key <= ImGuiKey_9) return static_cast<std::uint16_t>(kKey0 + (key - ImGuiKey_0));
  if (key >= ImGuiKey_A && key <= ImGuiKey_Z) return static_cast<std::uint16_t>(kKeyA + (key - ImGuiKey_A));
  if (key >= ImGuiKey_F1 && key <= ImGuiKey_F24) return static_cast<std::uint16_t>(kKeyF1 + (key - ImGuiKey_F1));
  if (key >= ImGuiKey_Keypad0 && key <= ImGuiKey_Keypad9) {
    return static_cast<std::uint16_t>(kKeyNumpad0 + (key - ImGuiKey_Keypad0));
  }
  switch (key) {
    case ImGuiKey_Tab: return kKeyTab;
    case ImGuiKey_LeftArrow: return kKeyLeft;
    case ImGuiKey_RightArrow: return kKeyRight;
    case ImGuiKey_UpArrow: return kKeyUp;
    case ImGuiKey_DownArrow: return kKeyDown;
    case ImGuiKey_PageUp: return kKeyPageUp;
    case ImGuiKey_PageDown: return kKeyPageDown;
    case ImGuiKey_Home: return kKeyHome;
    case ImGuiKey_End: return kKeyEnd;
    case ImGuiKey_Insert: return kKeyInsert;
    case ImGuiKey_Delete: return kKeyDelete;
    case ImGuiKey_Backspace: return kKeyBackspace;
    case ImGuiKey_Space: return kKeySpace;
    // Both Enter keys give one code, so a binding cannot tell them apart, unlike the keypad's
    // digits and operators.
    case ImGuiKey_Enter:
    case ImGuiKey_KeypadEnter: return kKeyEnter;
    case ImGuiKey_Apostrophe: return kKeyApostrophe;
    case ImGuiKey_Comma: return kKeyComma;
    case ImGuiKey_Minus: return kKeyMinus;
    case ImGuiKey_Period: return kKeyPeriod;
    case ImGuiKey_Slash: return kKeySlash;
    case ImGuiKey_Semicolon: return kKeySemicolon;
    case ImGuiKey_Equal: return kKeyEquals;
    case ImGuiKey_LeftBracket: return kKeyLeftBracket;
    case ImGuiKey_Backslash: return kKeyBackslash;
    case ImGuiKey_RightBracket: return kKeyRightBracket;
    case ImGuiKey_GraveAccent: return kKeyGrave;
    case ImGuiKey_CapsLock: return kKeyCapsLock;
    case ImGuiKey_ScrollLock: return kKeyScrollLock;
    case ImGuiKey_NumLock: return kKeyNumLock;
    case ImGuiKey_PrintScreen: return kKeyPrintScreen;
    case ImGuiKey_Pause: return kKeyPause;
    case ImGuiKey_KeypadDecimal: return kKeyNumpadDecimal;
    case ImGuiKey_KeypadDivide: return kKeyNumpadDivide;
    case ImGuiKey_KeypadMultiply: return kKeyNumpadMultiply;
    case ImGuiKey_KeypadSubtract: return kKeyNumpadSubtract;
    case ImGuiKey_KeypadAdd: return kKeyNumpadAdd;
    // The pad's buttons, when the pad drives the GUI ("Pad:Start").
    case ImGuiKey_GamepadFaceDown: return kKeyPadSouth;
    case ImGuiKey_GamepadFaceRight: return kKeyPadEast;
    case ImGuiKey_GamepadFaceLeft: return kKeyPadWest;
    case ImGuiKey_GamepadFaceUp: return kKeyPadNorth;
    case ImGuiKey_GamepadBack: return kKeyPadBack;
    case ImGuiKey_GamepadStart: return kKeyPadStart;
    case ImGuiKey_GamepadL1: return kKeyPadLeftShoulder;
    case ImGuiKey_GamepadR1: return kKeyPadRightShoulder;
    case ImGuiKey_GamepadL3: return kKeyPadLeftStick;
    case ImGuiKey_GamepadR3: return kKeyPadRightStick;
    case ImGuiKey_GamepadDpadUp: return kKeyPadDpadUp;
    case ImGuiKey_GamepadDpadDown: return kKeyPadDpadDown;
    case ImGuiKey_GamepadDpadLeft: return kKeyPadDpadLeft;
    case ImGuiKey_GamepadDpadRight: return kKeyPadDpadRight;
    // For such a key CaptureKey changes the setting only if FormatChord still yields a text, but
    // the capture ends either way.
    default: return kKeyNone;
  }
}

// CaptureKey passes over these keys and goes on waiting, so Ctrl can be held until K follows. The
// modifiers enter the chord through its `mods` instead.
bool CaptureSkipsKey(ImGuiKey key) noexcept {
  switch (key) {
    case ImGuiKey_Escape:
    case ImGuiKey_LeftCtrl:
    case ImGuiKey_LeftShift:
    case ImGuiKey_LeftAlt:
    case ImGuiKey_RightCtrl:
    case ImGuiKey_RightShift:
    case ImGuiKey_RightAlt:
    // ImGui keeps the held modifiers as keys of their own at the end of the named
    // keys; they are pressed together with the keys above, and holding Ctrl alone
    // must not end a capture.
    case ImGuiKey_ReservedForModCtrl:
    case ImGuiKey_ReservedForModShift:
    case ImGuiKey_ReservedForModAlt:
    case ImGuiKey_ReservedForModSuper:
    // A stick leaning or a trigger pulled is no button: it neither binds nor ends a capture.
    case ImGuiKey_GamepadL2:
    case ImGuiKey_GamepadR2:
    case ImGuiKey_GamepadLStickLeft:
    case ImGuiKey_GamepadLStickRight:
    case ImGuiKey_GamepadLStickUp:
    case ImGuiKey_GamepadLStickDown:
    case ImGuiKey_GamepadRStickLeft:
    case ImGuiKey_GamepadRStickRight:
    case ImGuiKey_GamepadRStickUp:
    case ImGuiKey_GamepadRStickDown:
      return true;
    default:
      return false;
  }
}

// The match is exact; with false, CaptureKey still ends the capture on a click but sends no
// change.
bool CaptureTakesMouse(std::string_view scope) noexcept { return scope != "ui.bind"; }

std::uint16_t CaptureMouseCode(int button) noexcept {
  // The range is tested before the cast to eight bits, which would turn 256 into 0, the left
  // button.
  if (button < hid::kMouseLeft || button > hid::kMouseX2) return kKeyNone;
  return hid::MouseButtonKey(static_cast<std::uint8_t>(button));
}

}  // namespace tov::ui
