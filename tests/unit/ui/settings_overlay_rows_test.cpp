// The settings overlay's rules without a frame: categories, filters, the numbers
// its editors start from and send, the texts it logs and the key capture map.
#include "overlays/settings_overlay_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tov::ui {
namespace {

// ---------------------------------------------------------------------------
// Category tree
// ---------------------------------------------------------------------------

// The tree as lines "depth path label scope", in drawing order.
void Flatten(const CategoryMap& level, int depth, std::vector<std::string>& out) {
  // Takes the nodes in the map's own order and writes a node before its children, so the lines
  // read like the tree from top to bottom.
  for (const auto& [segment, node] : level) {
    // The segment is held twice, as the map key and as the node's label. The two must agree, also
    // for the empty segment of "odd..name".
    EXPECT_EQ(segment, node.label);
    // The path is the whole text from the top level down to this node, while the label is just its
    // last segment: "tree.a.b" prints with the label 'b'.
    out.push_back(std::to_string(depth) + " " + node.path + " '" + node.label + "'" + (node.is_scope ? " scope" : ""));
    Flatten(node.children, depth + 1, out);
  }
}

// Puts whole scopes and command prefixes into one set and compares the flattened tree line by
// line. "ui" is in the set beside "ui.bind", while "tree.a.b" comes without its parents, which
// shows a scope node next to one made just to reach its child.
TEST(SettingsOverlayCategories, ScopesAndCommandPrefixesFormOneTreeInByteOrder) {
  // What the overlay collects: owners' scopes, commands' first segments.
  CategorySet categories{"ui", "ui.bind", "paths", "input", std::string(CommandCategory("echo")),
                         std::string(CommandCategory("demo.reset")), "tree.a.b", "Zed", "odd..name"};
  // The root is a bare level without a node of its own, so the top categories are printed at depth
  // 1.
  CategoryMap root;
  BuildCategoryTree(categories, root);
  std::vector<std::string> lines;
  Flatten(root, 1, lines);
  // "odd..name" splits at both dots into "odd", "" and "name". The middle node's path is "odd.",
  // as the path keeps the dot in front of the empty segment. The command "demo.reset" leaves just
  // "demo", because it is cut to its category before it enters the set.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "1 Zed 'Zed' scope",  // capitals sort before lower case, byte-wise
                       "1 demo 'demo' scope",
                       "1 echo 'echo' scope",
                       "1 input 'input' scope",
                       "1 odd 'odd'",
                       "2 odd. ''",  // segments are not trimmed, empty ones included
                       "3 odd..name 'name' scope",
                       "1 paths 'paths' scope",
                       "1 tree 'tree'",  // only an intermediate segment: not selectable
                       "2 tree.a 'a'",
                       "3 tree.a.b 'b' scope",
                       "1 ui 'ui' scope",
                       "2 ui.bind 'bind' scope",
                   }));
}

// A category belongs to a selection when it equals it or continues it after a dot. A plain prefix
// test would put "uix" under "ui". The relation runs downwards only: selecting "ui.bind" does not
// bring in "ui".
TEST(SettingsOverlayCategories, ASelectedCategoryTakesItselfAndWhatIsBelowIt) {
  struct Case {
    std::string_view category;
    std::string_view selected;
    bool shown;
  };
  // An empty selection stands for no filter, so both categories tried with it are shown. The
  // reverse does not hold: an empty category is not under "ui".
  const Case cases[] = {
      {"ui", "", true},         {"ui.bind", "", true},     {"ui", "ui", true},
      {"ui.bind", "ui", true},  {"uix", "ui", false},      {"ui.bind", "ui.bind", true},
      {"ui", "ui.bind", false}, {"paths", "ui", false},    {"ui.bind.more", "ui.bind", true},
      {"", "ui", false},        {"gone", "removed", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InSelectedCategory(c.category, c.selected), c.shown) << c.category << " under '" << c.selected << "'";
  }
  // The category of a command is the text before its first dot: the whole of "echo", "demo"
  // without ".reset.all", and nothing for ".hidden", whose dot comes first.
  EXPECT_EQ(CommandCategory("echo"), "echo");
  EXPECT_EQ(CommandCategory("demo.reset.all"), "demo");
  EXPECT_EQ(CommandCategory(".hidden"), "");
}

// The searches are passed in lower case already; it is the text whose letters A to Z are folded
// during the comparison.
TEST(SettingsOverlaySearch, MatchesAsciiCaseInsensitivelyAndTakesEveryOtherByteLiterally) {
  struct Case {
    std::string_view text;
    std::string_view lowered_search;
    bool found;
  };
  // An empty search is found, and one longer than the text is not. In "GRÜSSE" the G and R fold to
  // match "gr", but Ü is stored in other bytes than ü and is not folded, so that search fails.
  const Case cases[] = {
      {"ui.window_width", "window_w", true},
      {"UI.WINDOW_WIDTH", "window_w", true},
      {"Window width, 0 for the video mode width", "video mode", true},
      {"ui.window_width", "height", false},
      {"ui.window_width", "", true},
      {"short", "much longer than the text", false},
      {"a.b", ".", true},
      {"ab", ".", false},  // no pattern language: a dot is a dot
      {"ui.window_width", "win.*th", false},
      {"regex [chars] (here)", "[chars] (", true},
      {"Grüße", "grü", true},  // non-ASCII bytes compare as they are
      {"GRÜSSE", "grü", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainsLowered(c.text, c.lowered_search), c.found) << c.text << " / " << c.lowered_search;
  }
}

// ---------------------------------------------------------------------------
// Number texts and clamping
// ---------------------------------------------------------------------------

TEST(SettingsOverlayNumbers, TextsSeedTheEditorsAsDecimalOrHexadecimal) {
  // Each text goes through both readers, as one text can be in range for the unsigned reader and
  // out of range for the signed one.
  struct Case {
    std::string_view text;
    std::int64_t as_signed;
    std::uint64_t as_unsigned;
  };
  // The smallest value comes from numeric_limits because the literal 9223372036854775808 does not
  // fit a signed 64-bit type before the minus is applied to it.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::uint64_t kUMax = std::numeric_limits<std::uint64_t>::max();
  // A minus sign makes the unsigned result wrap modulo 2^64, so "-5" becomes 18446744073709551611.
  // A number out of range gives 0 and is not cut to the nearest limit. The smallest signed value
  // is still read, although its digits alone are one above the signed maximum. A trailing h
  // selects base 16: "1Fh" is 1 * 16 + 15 = 31.
  const Case cases[] = {
      {"1280", 1280, 1280},
      {"-5", -5, 0 - std::uint64_t{5}},
      {"0x1F", 31, 31},
      {"1Fh", 31, 31},
      {"0xfFh", 0xFF, 0xFF},  // "0x" wins; the h is not a digit and ends the number
      {"-0x10", -16, 0 - std::uint64_t{16}},
      {"12abc", 12, 12},
      {"abc", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {"0x", 0, 0},
      {"h", 0, 0},
      {" 7", 0, 0},  // digits from the very start
      {"9223372036854775807", kMax, 9223372036854775807ull},
      {"9223372036854775808", 0, 9223372036854775808ull},  // beyond the signed range
      {"-9223372036854775808", kMin, 0 - 9223372036854775808ull},
      {"18446744073709551615", 0, kUMax},
      {"18446744073709551616", 0, 0},  // beyond 64 bits
      {"0xFFFFFFFFFFFFFFFF", 0, kUMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SignedFromText(c.text), c.as_signed) << c.text;
    EXPECT_EQ(UnsignedFromText(c.text), c.as_unsigned) << c.text;
  }
}

TEST(SettingsOverlayNumbers, FloatingPointTextsReadGenerallyOrAsABitPattern) {
  struct Case {
    std::string_view text;
    double value;
  };
  // 0x3FF8000000000000 has the exponent bits 0x3FF, which mean 2^0, and the top fraction bit,
  // which adds one half: 1.5. In "-0x4000000000000000" the digits give the pattern of 2.0 and the
  // minus then negates it. "1e999" is beyond the range of a double and gives 0, not infinity,
  // while "1.5e3x" is read up to the x.
  const Case cases[] = {
      {"60", 60.0},         {"0.5", 0.5},   {"-2.25", -2.25}, {"1e+300", 1e300},
      {"1.5e3x", 1500.0},   {"abc", 0.0},   {"", 0.0},        {"1e999", 0.0},
      {"0x3FF8000000000000", 1.5},          {"-0x4000000000000000", -2.0},
      {"3FF0000000000000h", 1.0},
  };
  for (const Case& c : cases) EXPECT_EQ(DoubleFromText(c.text), c.value) << c.text;
  // -0.0 compares equal to 0.0, so the equality check above could not show that the sign is kept.
  EXPECT_TRUE(std::signbit(DoubleFromText("-0")));
}

TEST(SettingsOverlayNumbers, EditsAreRaisedToTheMinimumThenLoweredToTheMaximum) {
  SettingConstraints bounded;
  bounded.minimum = 0.0;
  bounded.maximum = 100.0;
  EXPECT_EQ(ClampUnsigned(250, bounded), 100u);  // a u32 with maximum 100 given 250
  EXPECT_EQ(ClampSigned(-3, bounded), 0);
  EXPECT_EQ(ClampSigned(42, bounded), 42);
  EXPECT_EQ(ClampDouble(100.5, bounded), 100.0);

  // The integer clamps drop the fraction of each bound, so -10 is raised to -3, not -4, and 11 is
  // lowered to 10. For an unsigned value the negative minimum must not wrap to a huge number, so 0
  // stays 0. ClampDouble uses the bounds as they are.
  SettingConstraints fractional;
  fractional.minimum = -3.7;
  fractional.maximum = 10.9;
  EXPECT_EQ(ClampSigned(-10, fractional), -3) << "bounds are truncated toward zero";
  EXPECT_EQ(ClampSigned(11, fractional), 10);
  EXPECT_EQ(ClampUnsigned(0, fractional), 0u);
  EXPECT_EQ(ClampUnsigned(11, fractional), 10u);
  EXPECT_EQ(ClampDouble(-10.0, fractional), -3.7);

  // 0 is raised to 50 and then lowered to 10, so the maximum wins when the bounds cross. The other
  // order would end at 50.
  SettingConstraints crossed;  // minimum first, then maximum
  crossed.minimum = 50.0;
  crossed.maximum = 10.0;
  EXPECT_EQ(ClampSigned(0, crossed), 10);
  EXPECT_EQ(ClampDouble(0.0, crossed), 10.0);

  // Converting a double to an integer type that cannot hold it is undefined in C++, so a bound
  // such as 1e30 cannot simply be cast to 64 bits. It has to be recognised as out of range first.
  SettingConstraints huge;  // bounds beyond the editors' ranges leave every value on their side alone
  huge.minimum = -1e30;
  huge.maximum = 1e30;
  EXPECT_EQ(ClampSigned(std::numeric_limits<std::int64_t>::min(), huge), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(ClampSigned(std::numeric_limits<std::int64_t>::max(), huge), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ClampUnsigned(std::numeric_limits<std::uint64_t>::max(), huge), std::numeric_limits<std::uint64_t>::max());

  const SettingConstraints none;
  EXPECT_EQ(ClampSigned(-7, none), -7);
  EXPECT_EQ(ClampUnsigned(7, none), 7u);

  // The text has six decimals, so the trailing zeros stay, even for a whole number such as 60.
  EXPECT_EQ(DoubleText(1.5), "1.500000");
  EXPECT_EQ(DoubleText(-0.25), "-0.250000");
  EXPECT_EQ(DoubleText(60.0), "60.000000");
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

TEST(SettingsOverlayTexts, CheckboxesApplyModesAndSaveFailures) {
  // The match is exact: capitals and a leading space both matter, and "on" does not count as
  // ticked.
  for (std::string_view ticked : {"1", "yes", "true"}) EXPECT_TRUE(TickedText(ticked)) << ticked;
  for (std::string_view not_ticked : {"True", "YES", "on", "0", "false", "", " true"}) {
    EXPECT_FALSE(TickedText(not_ticked)) << not_ticked;
  }

  // Codes 2 and 3 share index 2. Codes past 3, tried at 4 and 255, give index 3 and so stay apart
  // from the colours of the known modes.
  EXPECT_EQ(ApplyModeColorIndex(0), 0u);
  EXPECT_EQ(ApplyModeColorIndex(1), 1u);
  EXPECT_EQ(ApplyModeColorIndex(2), 2u);
  EXPECT_EQ(ApplyModeColorIndex(3), 2u);
  EXPECT_EQ(ApplyModeColorIndex(4), 3u);
  EXPECT_EQ(ApplyModeColorIndex(255), 3u);

  // The number is added in brackets when it is not zero. ErrorCode::None gives "Success" and drops
  // both the message and the number 5.
  EXPECT_EQ(SaveFailureText(Error{ErrorCode::IoError, "cannot write /x/config.toml: Is a directory", 21}),
            "cannot write /x/config.toml: Is a directory (code 21)");
  EXPECT_EQ(SaveFailureText(Error{ErrorCode::ParseError, "cannot save to /x, bad", 0}), "cannot save to /x, bad");
  EXPECT_EQ(SaveFailureText(Error{ErrorCode::None, "ignored", 5}), "Success");
}

// What the floating-point editor sends on Enter: the number typed, none for a field
// that holds no number (emptied, or only a sign or a point).
TEST(SettingsOverlayNumbers, AnEnteredDoubleIsTheNumberTypedAndAFieldWithoutDigitsSendsNothing) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  // Blanks around the number are accepted here, so "  60 " gives 60, whereas SignedFromText reads
  // " 7" as 0.
  const Case cases[] = {
      {"1.5", 1.5},      {"  60 ", 60.0},  {"-0.25", -0.25}, {"1e3", 1000.0},
      {"0.123456789", 0.123456789},          {"", std::nullopt}, {"   ", std::nullopt},
      {"-", std::nullopt}, {".", std::nullopt}, {"e", std::nullopt},
  };
  // The optional keeps a field without a number apart from a typed 0. DoubleFromText cannot do
  // that, as it gives 0 for "abc" as well.
  for (const Case& c : cases) EXPECT_EQ(EnteredDouble(c.text), c.value) << "'" << c.text << "'";
}

// The legend says what the name colours mean: one entry per colour the names take,
// each covering exactly the apply modes drawn in its colour, every mode once.
TEST(SettingsOverlayTexts, TheLegendOfNameColoursCoversEachApplyModeOnceInItsColour) {
  // One counter for each of the apply modes 0 to 3, indexed by the code.
  std::vector<int> covered(4, 0);
  std::vector<std::size_t> colors;
  for (const NameColorLegendEntry& entry : NameColorLegend()) {
    EXPECT_NE(std::string_view(entry.label), "");
    // These two checks end the test on failure, because the loop below runs up to last_code
    // inclusive and uses the code as an index into covered.
    ASSERT_LE(entry.first_code, entry.last_code);
    ASSERT_LT(entry.last_code, covered.size());
    for (unsigned code = entry.first_code; code <= entry.last_code; ++code) {
      ++covered[code];
      EXPECT_EQ(ApplyModeColorIndex(static_cast<std::uint8_t>(code)), ApplyModeColorIndex(entry.first_code))
          << entry.label << ": mode " << code << " is drawn in another colour";
    }
    colors.push_back(ApplyModeColorIndex(entry.first_code));
  }
  // A gap between the entries would leave a 0 here, and an overlap a 2.
  EXPECT_EQ(covered, (std::vector<int>{1, 1, 1, 1}));
  // Three entries cover four modes, as modes 2 and 3 share one. Index 3, which ApplyModeColorIndex
  // gives for codes from 4 upwards, has no entry.
  EXPECT_EQ(colors, (std::vector<std::size_t>{0, 1, 2})) << "green, yellow, red, in that order";
}

// The times are passed in as plain numbers of seconds, so the test needs no clock and can check
// the ends of the display period exactly.
TEST(SettingsOverlayTexts, ASaveIsReportedWithItsFileForAWhileAndAFailureUntilTheNextChange) {
  const std::filesystem::path path = "/home/u/.config/tolvane/config.toml";
  const SaveNote saved = MakeSaveNote(Result<void>{}, path, 100.0);
  EXPECT_EQ(saved.text, "Saved to /home/u/.config/tolvane/config.toml");
  EXPECT_FALSE(saved.failed);
  EXPECT_TRUE(SaveNoteShown(saved, 100.0));
  // The period includes its start and excludes its end: the note is still shown 0.01 seconds
  // before the end and gone at the end itself.
  EXPECT_TRUE(SaveNoteShown(saved, 100.0 + kSaveNoteSeconds - 0.01));
  EXPECT_FALSE(SaveNoteShown(saved, 100.0 + kSaveNoteSeconds));

  const SaveNote failed =
      MakeSaveNote(MakeError(ErrorCode::IoError, "cannot write /x/config.toml: Is a directory", 21), path, 100.0);
  // The text is what SaveFailureText gives for the error, after "Not saved: ". The path argument
  // is not used in it; the file named here comes from the error's own message.
  EXPECT_EQ(failed.text, "Not saved: cannot write /x/config.toml: Is a directory (code 21)");
  EXPECT_TRUE(failed.failed);
  // 1e9 is far past the period a successful save gets, so a failure does not expire with time.
  EXPECT_TRUE(SaveNoteShown(failed, 1e9));
  EXPECT_FALSE(SaveNoteShown(SaveNote{}, 0.0)) << "nothing to say before a save";
}

TEST(SettingsOverlayTexts, ALongValueIsCutForItsTooltipBeforeAUtf8Sequence) {
  // The limit counts bytes, not letters, and a text within it comes back whole.
  EXPECT_EQ(CutAtCodePoint("short", 16), "short");
  EXPECT_EQ(CutAtCodePoint("abcdef", 3), "abc");
  // "\xC3\xA9" is one letter: a cut inside it goes before it.
  EXPECT_EQ(CutAtCodePoint("ab\xC3\xA9z", 3), "ab");
  // The a, the b and the two bytes of the letter make exactly 4, so the letter stays.
  EXPECT_EQ(CutAtCodePoint("ab\xC3\xA9z", 4), "ab\xC3\xA9");
  // Each of these characters takes 4 bytes. A cut at 6 would split the second one, so it moves
  // back to 4.
  EXPECT_EQ(CutAtCodePoint("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 6), "\xF0\x9F\x98\x80");
}

// ---------------------------------------------------------------------------
// Key capture map
// ---------------------------------------------------------------------------

TEST(SettingsOverlayCapture, KeysMapToVirtualKeyCodesAndModifiersNeverEndACapture) {
  struct Case {
    ImGuiKey key;
    std::uint16_t code;
  };
  // Runs of keys are tried at their ends: A to Z go from 0x41 to 0x41 + 25 = 0x5A, and F1 to F24
  // from 0x70 to 0x70 + 23 = 0x87. Both Enter keys give 0x0D, so the code cannot tell them apart.
  const Case cases[] = {
      {ImGuiKey_Tab, 0x09},          {ImGuiKey_LeftArrow, 0x25},    {ImGuiKey_RightArrow, 0x27},
      {ImGuiKey_UpArrow, 0x26},      {ImGuiKey_DownArrow, 0x28},    {ImGuiKey_PageUp, 0x21},
      {ImGuiKey_PageDown, 0x22},     {ImGuiKey_Home, 0x24},         {ImGuiKey_End, 0x23},
      {ImGuiKey_Insert, 0x2D},       {ImGuiKey_Delete, 0x2E},       {ImGuiKey_Backspace, 0x08},
      {ImGuiKey_Space, 0x20},        {ImGuiKey_Enter, 0x0D},        {ImGuiKey_KeypadEnter, 0x0D},
      {ImGuiKey_0, 0x30},            {ImGuiKey_9, 0x39},            {ImGuiKey_A, 0x41},
      {ImGuiKey_Z, 0x5A},            {ImGuiKey_F1, 0x70},           {ImGuiKey_F5, 0x74},
      {ImGuiKey_F6, 0x75},           {ImGuiKey_F24, 0x87},          {ImGuiKey_Apostrophe, 0xDE},
      {ImGuiKey_Comma, 0xBC},        {ImGuiKey_Minus, 0xBD},        {ImGuiKey_Period, 0xBE},
      {ImGuiKey_Slash, 0xBF},        {ImGuiKey_Semicolon, 0xBA},    {ImGuiKey_Equal, 0xBB},
      {ImGuiKey_LeftBracket, 0xDB},  {ImGuiKey_Backslash, 0xDC},    {ImGuiKey_RightBracket, 0xDD},
      {ImGuiKey_GraveAccent, 0xC0},  {ImGuiKey_CapsLock, 0x14},     {ImGuiKey_ScrollLock, 0x91},
      {ImGuiKey_NumLock, 0x90},      {ImGuiKey_PrintScreen, 0x2C},  {ImGuiKey_Pause, 0x13},
      {ImGuiKey_Keypad0, 0x60},      {ImGuiKey_Keypad9, 0x69},      {ImGuiKey_KeypadDecimal, 0x6E},
      {ImGuiKey_KeypadDivide, 0x6F}, {ImGuiKey_KeypadMultiply, 0x6A}, {ImGuiKey_KeypadSubtract, 0x6D},
      {ImGuiKey_KeypadAdd, 0x6B},
      // A pad's buttons, by the pad codes of chords ("Pad:Start").
      {ImGuiKey_GamepadStart, 0xCF}, {ImGuiKey_GamepadBack, 0xD0},  {ImGuiKey_GamepadFaceDown, 0xC3},
      {ImGuiKey_GamepadFaceRight, 0xC4}, {ImGuiKey_GamepadL1, 0xC8}, {ImGuiKey_GamepadDpadRight, 0xCE},
      // Named keys the map leaves out end a capture without a chord.
      {ImGuiKey_LeftSuper, 0},       {ImGuiKey_Menu, 0},            {ImGuiKey_KeypadEqual, 0},
      {ImGuiKey_MouseLeft, 0},       {ImGuiKey_Oem102, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureKeyCode(c.key), c.code) << ImGui::GetKeyName(c.key);
    // Having code 0 and being skipped are separate answers. This check also runs for the keys with
    // code 0, which must not be skipped.
    EXPECT_FALSE(CaptureSkipsKey(c.key)) << ImGui::GetKeyName(c.key);
  }
  // Escape and the pad's trigger and stick inputs are skipped along with the modifiers. The
  // ReservedForMod entries are ImGui's own keys for modifier state; if they were not skipped,
  // holding Ctrl could end a capture before the main key is pressed.
  for (ImGuiKey skipped : {ImGuiKey_Escape, ImGuiKey_LeftCtrl, ImGuiKey_LeftShift, ImGuiKey_LeftAlt, ImGuiKey_RightCtrl,
                           ImGuiKey_RightShift, ImGuiKey_RightAlt, ImGuiKey_ReservedForModCtrl,
                           ImGuiKey_ReservedForModShift, ImGuiKey_ReservedForModAlt, ImGuiKey_ReservedForModSuper,
                           ImGuiKey_GamepadL2, ImGuiKey_GamepadLStickLeft, ImGuiKey_GamepadRStickDown}) {
    EXPECT_TRUE(CaptureSkipsKey(skipped)) << ImGui::GetKeyName(skipped);
  }
  // The code is not simply the button number plus one: 0x03 is the Cancel key among the Windows
  // virtual-key codes, so button 2 gives 0x04. Numbers outside 0 to 4 give 0.
  EXPECT_EQ(CaptureMouseCode(0), 0x01);
  EXPECT_EQ(CaptureMouseCode(1), 0x02);
  EXPECT_EQ(CaptureMouseCode(2), 0x04);
  EXPECT_EQ(CaptureMouseCode(3), 0x05);
  EXPECT_EQ(CaptureMouseCode(4), 0x06);
  EXPECT_EQ(CaptureMouseCode(5), 0);
  EXPECT_EQ(CaptureMouseCode(-1), 0);
}

}  // namespace
}  // namespace tov::ui
