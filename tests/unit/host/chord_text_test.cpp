// Chord text: readable names both ways, and every chord surviving the trip.
#include <gtest/gtest.h>

#include "error_matchers.h"
#include "tov/hid/input.h"
#include "tov/hid/keys.h"
#include "tov/host/host_services.h"

namespace tov::host {
namespace {

using test::FailsWith;

// One row pairs a text with a chord. The parsing table reads it from text to chord and the
// formatting table from chord to text.
struct ChordExample {
  const char* text;
  // The low 16 bits hold the key, and Shift, Ctrl and Alt add 0x10000, 0x20000 and 0x40000:
  // Ctrl+Shift+F5 is 0x20000 + 0x10000 + 0x74 = 0x30074. For a pad button the top byte names the
  // second button and is zero when it is held alone, so Start+Back (0x050000CF) and Back+Start
  // (0x070000D0) differ.
  std::uint32_t chord;
};

// Texts as a user writes them in the configuration file or the console.
constexpr ChordExample kReadable[] = {
    {"F3", 0x72},
    {"Ctrl+Shift+F5", 0x30074},
    {"`", 0xC0},
    {"ctrl + shift + f5", 0x30074},
    {"  Shift+Ctrl+F5 ", 0x30074},
    {"Control+A", 0x20041},
    {"a", 0x41},
    {"7", 0x37},
    {"Alt+Mouse4", 0x40005},
    {"Mouse1", 0x01},
    {"Mouse2", 0x02},
    {"Mouse3", 0x04},
    {"Mouse5", 0x06},
    {"Shift+=", 0x100BB},
    {"Ctrl+-", 0x200BD},
    {"\\", 0xDC},
    {"NumpadAdd", 0x6B},
    {"numpad7", 0x67},
    {"F24", 0x87},
    {"Escape", 0x1B},
    {"Esc", 0x1B},
    {"Space", 0x20},
    {"PageDown", 0x22},
    {"PrintScreen", 0x2C},
    {"VK_0x3A", 0x3A},
    {"vk_0x3a", 0x3A},
    {"Ctrl+Shift", 0x20010},  // the last part is the key, even a modifier key
    {"Shift", 0x10},
    {"none", 0},
    {"NONE", 0},
    {"", 0},
    {"   ", 0},
    // Game-controller buttons, alone or two held together, in either order.
    {"Pad:Start", 0xCF},
    {"Pad:Start+Back", 0x050000CF},
    {"pad: back + start", 0x070000D0},
    {"Pad:A", 0xC3},
    {"Pad:Guide", 0x07},
    {"Pad:LB+RB", 0x0B0000C8},
};

// Zero is a successful result that means no chord, so the empty and "none" rows must parse rather
// than fail.
TEST(ChordText, ParsesReadableTexts) {
  for (const auto& example : kReadable) {
    auto chord = ParseChordText(example.text);
    ASSERT_THAT(chord, test::Succeeds()) << "'" << example.text << "'";
    EXPECT_EQ(*chord, example.chord) << "'" << example.text << "'";
  }
}

// Kept apart from the parsing rows because several texts can share one chord while formatting
// picks a single one: "Pad:A" parses to 0xC3, which prints as "Pad:South".
constexpr ChordExample kFormatted[] = {
    {"F3", 0x72},
    {"Ctrl+Shift+F5", 0x30074},
    {"Ctrl+Shift+Alt+F5", 0x70074},
    {"`", 0xC0},
    {"Alt+Mouse4", 0x40005},
    {"=", 0xBB},
    {"NumpadDivide", 0x6F},
    {"Numpad0", 0x60},
    {"VK_0x3A", 0x3A},
    {"VK_0xFF", 0xFF},
    {"", 0},
    {"", 0x30000},     // modifiers without a key are no chord
    {"F1", 0xFF000070}, // bits beyond the modifiers are ignored
    {"Pad:South", 0xC3},
    {"Pad:Start+Back", 0x050000CF},
    {"Pad:South", 0xFF0000C3},       // no button of that number: the second part is ignored
    {"Pad:South", 0x010000C3},       // the same button twice is one
    {"Ctrl+VK_0xC3", 0x000200C3},    // a pad button with keyboard modifiers keeps its code
};

// The printed order is not the bit order: Shift is the lowest modifier bit, yet 0x70074 prints
// Ctrl first.
TEST(ChordText, FormatsInModifierOrderCtrlShiftAlt) {
  for (const auto& example : kFormatted) {
    EXPECT_EQ(FormatChordText(example.chord), example.text) << std::hex << example.chord;
  }
}

struct BadChord {
  const char* text;
  // An unknown name is quoted alone, while a wrong number of keys or a repeated pad button quotes
  // the whole text.
  const char* message;
};

// Parts before the last must be modifiers. A known key there is a count error ("A+B"), an unknown
// word is an unknown key ("Meta+A"). A pad text splits only at its first plus, so "Pad:A+B+X"
// looks up "B+X".
constexpr BadChord kBadChords[] = {
    {"Foo", "unknown key Foo"},
    {"Ctrl+Foo", "unknown key Foo"},
    {"Meta+A", "unknown key Meta"},
    {"F25", "unknown key F25"},
    {"F0", "unknown key F0"},
    {"VK_0x", "unknown key VK_0x"},
    {"VK_0x10000", "unknown key VK_0x10000"},
    {"A+B", "a chord needs exactly one key, A+B"},
    {"Ctrl+", "a chord needs exactly one key, Ctrl+"},
    {"Ctrl++A", "a chord needs exactly one key, Ctrl++A"},
    {"+", "a chord needs exactly one key, +"},
    {"Pad:Foo", "unknown pad button Foo"},
    {"Pad:Start+Start", "a pad chord needs two different buttons, Pad:Start+Start"},
    {"Pad:A+B+X", "unknown pad button B+X"},
    {"Ctrl+Pad:A", "unknown key Pad:A"},
};

TEST(ChordText, RejectsUnknownKeysAndKeyCounts) {
  for (const auto& bad : kBadChords) {
    auto chord = ParseChordText(bad.text);
    EXPECT_THAT(chord, FailsWith(ErrorCode::InvalidArgument, bad.message)) << bad.text;
  }
}

TEST(ChordText, EveryKeyWithEveryModifierMaskRoundTrips) {
  // Starts at 1 because key 0 is no chord and formats to an empty text.
  for (std::uint32_t key = 1; key <= 0xFE; ++key) {
    // The mask runs through all eight combinations of the three modifiers; 3 is Ctrl+Shift.
    for (std::uint8_t mods = 0; mods <= 7; ++mods) {
      const std::uint32_t chord = MakeChord(static_cast<std::uint16_t>(key), mods);
      const std::string text = FormatChordText(chord);
      ASSERT_FALSE(text.empty()) << std::hex << chord;
      auto parsed = ParseChordText(text);
      ASSERT_THAT(parsed, test::Succeeds()) << text;
      ASSERT_EQ(*parsed, chord) << text;
    }
  }
}

TEST(ChordText, EveryPadButtonAloneAndWithEveryOtherRoundTrips) {
  for (std::uint8_t button = 0; button < hid::kPadButtonCount; ++button) {
    // A partner of -1 means the button alone, hence the signed type.
    for (int partner = -1; partner < hid::kPadButtonCount; ++partner) {
      // A button paired with itself formats as the single button, so 0x010000C3 would come back as
      // 0xC3.
      if (partner == button) continue;
      const std::uint32_t chord = hid::MakePadChord(button, partner);
      const std::string text = FormatChordText(chord);
      // A VK_ code could also survive the trip, so the prefix is checked separately.
      ASSERT_TRUE(text.starts_with("Pad:")) << text;
      auto parsed = ParseChordText(text);
      ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
      ASSERT_EQ(*parsed, chord) << text;
    }
  }
}

TEST(ChordText, InputSystemUsesTheSameText) {
  InputSystem input;
  EXPECT_EQ(input.FormatChord(0x30074), "Ctrl+Shift+F5");
  auto parsed = input.ParseChord("Ctrl+Shift+F5");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, 0x30074u);
  EXPECT_FALSE(input.ParseChord("Hyper+Q").has_value());
}

}  // namespace
}  // namespace tov::host
