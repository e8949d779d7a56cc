// SDL3 events to input and window records, without a display.
#include "sdl3_translate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace tov::drivers::sdl3 {
namespace {

using ui::InputEventType;
using ui::WindowEventKind;

// Builds SDL events by hand, runs them through TranslateEvent and checks the input and window
// records that come out. The event makers start from a zeroed SDL_Event and fill in what a case
// needs; Translate pairs the event with a context and returns the records in a fresh queue. The
// context carries the window id, density and pixel size, so nothing passes from one call to the
// next in these tests. The lookups for key codes, modifier bits and button codes are also tested
// directly, without an event.
constexpr SDL_WindowID kOurWindow = 7;
// Must differ from kOurWindow and from 0, because a key event with window id 0 is accepted.
constexpr SDL_WindowID kOtherWindow = 8;

// The density multiplies window coordinates, so the default of 1 leaves them unchanged. Touch
// positions scale by the pixel size instead: 0.5 across an 800 pixel width is 400.
TranslateContext Context(float density = 1.0f) {
  TranslateContext context;
  context.window_id = kOurWindow;
  context.pixel_density = density;
  context.pixel_width = 800;
  context.pixel_height = 600;
  return context;
}

//-----------------------------------------------------------------------------
// Keys
//-----------------------------------------------------------------------------

struct KeyCase {
  SDL_Scancode scancode;
  // Among these cases only the Num Lock bit changes a code, and only for the keypad digits and the
  // keypad period.
  SDL_Keymod mod;
  // The expected virtual key; 0 means the key has none.
  std::uint16_t code;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyCase. The scancode is written before the switch to hex, and the stream is set back to decimal
// at the end because std::hex would stick to whatever is printed next.
void PrintTo(const KeyCase& key, std::ostream* out) {
  *out << SDL_GetScancodeName(key.scancode) << " (scancode " << static_cast<int>(key.scancode) << ", mod 0x"
       << std::hex << key.mod << ") -> 0x" << key.code << std::dec;
}

// Gives the expected scancode table. Loops cover the runs where SDL's numbers and the codes both
// rise by one, and the fixed list covers the rest.
std::vector<KeyCase> KeyCases() {
  std::vector<KeyCase> cases;
  for (int i = 0; i < 26; ++i) {
    // Letters are consecutive in SDL and in ASCII: i = 2 pairs SDL_SCANCODE_C with 'C', 0x43.
    cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_A + i), SDL_KMOD_NONE,
                     static_cast<std::uint16_t>('A' + i)});
  }
  for (int i = 0; i < 9; ++i) {
    // SDL places the 0 key after 9, while ASCII places '0' before '1', so this loop covers 1 to 9
    // and 0 is added by itself.
    cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i), SDL_KMOD_NONE,
                     static_cast<std::uint16_t>('1' + i)});
  }
  cases.push_back({SDL_SCANCODE_0, SDL_KMOD_NONE, '0'});
  for (int i = 0; i < 12; ++i) {
    // F1 to F12 and F13 to F24 are two separate runs in SDL's numbering but one run of codes: F12
    // is 0x7B, F13 is 0x7C and F24 is 0x87. One loop over 24 scancodes would run into other keys
    // after F12.
    cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i), SDL_KMOD_NONE,
                     static_cast<std::uint16_t>(0x70 + i)});
    cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_F13 + i), SDL_KMOD_NONE,
                     static_cast<std::uint16_t>(0x7C + i)});
  }
  // Keypad digits with Num Lock on.
  for (int i = 0; i < 9; ++i) {
    // The keypad has the same order as the digit row, 1 to 9 and then 0, so KP_9 gives 0x69 here
    // and KP_0 with 0x60 is in the list below.
    cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + i), SDL_KMOD_NUM,
                     static_cast<std::uint16_t>(0x61 + i)});
  }
  // Several keys may share a code, such as Return and keypad Enter at 0x0D or BACKSLASH and
  // NONUSHASH at 0xDC, so the mapping cannot be reversed to find the physical key.
  const KeyCase fixed[] = {
      {SDL_SCANCODE_KP_0, SDL_KMOD_NUM, 0x60},
      {SDL_SCANCODE_KP_PERIOD, SDL_KMOD_NUM, 0x6E},
      // Keypad with Num Lock off: the navigation keys printed on them.
      {SDL_SCANCODE_KP_0, SDL_KMOD_NONE, 0x2D},
      {SDL_SCANCODE_KP_1, SDL_KMOD_NONE, 0x23},
      {SDL_SCANCODE_KP_2, SDL_KMOD_NONE, 0x28},
      {SDL_SCANCODE_KP_3, SDL_KMOD_NONE, 0x22},
      {SDL_SCANCODE_KP_4, SDL_KMOD_NONE, 0x25},
      {SDL_SCANCODE_KP_5, SDL_KMOD_NONE, 0x0C},
      {SDL_SCANCODE_KP_6, SDL_KMOD_NONE, 0x27},
      {SDL_SCANCODE_KP_7, SDL_KMOD_NONE, 0x24},
      {SDL_SCANCODE_KP_8, SDL_KMOD_NONE, 0x26},
      {SDL_SCANCODE_KP_9, SDL_KMOD_NONE, 0x21},
      {SDL_SCANCODE_KP_PERIOD, SDL_KMOD_NONE, 0x2E},
      // Keypad operators do not depend on Num Lock.
      {SDL_SCANCODE_KP_PLUS, SDL_KMOD_NONE, 0x6B},
      {SDL_SCANCODE_KP_MINUS, SDL_KMOD_NUM, 0x6D},
      {SDL_SCANCODE_KP_MULTIPLY, SDL_KMOD_NONE, 0x6A},
      {SDL_SCANCODE_KP_DIVIDE, SDL_KMOD_NUM, 0x6F},
      {SDL_SCANCODE_KP_ENTER, SDL_KMOD_NONE, 0x0D},
      {SDL_SCANCODE_RETURN, SDL_KMOD_NONE, 0x0D},
      {SDL_SCANCODE_TAB, SDL_KMOD_NONE, 0x09},
      {SDL_SCANCODE_LEFT, SDL_KMOD_NONE, 0x25},
      {SDL_SCANCODE_RIGHT, SDL_KMOD_NONE, 0x27},
      {SDL_SCANCODE_UP, SDL_KMOD_NONE, 0x26},
      {SDL_SCANCODE_DOWN, SDL_KMOD_NONE, 0x28},
      {SDL_SCANCODE_HOME, SDL_KMOD_NONE, 0x24},
      {SDL_SCANCODE_END, SDL_KMOD_NONE, 0x23},
      {SDL_SCANCODE_PAGEUP, SDL_KMOD_NONE, 0x21},
      {SDL_SCANCODE_PAGEDOWN, SDL_KMOD_NONE, 0x22},
      {SDL_SCANCODE_INSERT, SDL_KMOD_NONE, 0x2D},
      {SDL_SCANCODE_DELETE, SDL_KMOD_NONE, 0x2E},
      {SDL_SCANCODE_BACKSPACE, SDL_KMOD_NONE, 0x08},
      {SDL_SCANCODE_ESCAPE, SDL_KMOD_NONE, 0x1B},
      {SDL_SCANCODE_SPACE, SDL_KMOD_NONE, 0x20},
      // Either side of a modifier gives the generic code.
      {SDL_SCANCODE_LSHIFT, SDL_KMOD_LSHIFT, 0x10},
      {SDL_SCANCODE_RSHIFT, SDL_KMOD_RSHIFT, 0x10},
      {SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL, 0x11},
      {SDL_SCANCODE_RCTRL, SDL_KMOD_RCTRL, 0x11},
      {SDL_SCANCODE_LALT, SDL_KMOD_LALT, 0x12},
      {SDL_SCANCODE_RALT, SDL_KMOD_RALT, 0x12},
      {SDL_SCANCODE_LGUI, SDL_KMOD_LGUI, 0x5B},
      {SDL_SCANCODE_RGUI, SDL_KMOD_RGUI, 0x5C},
      {SDL_SCANCODE_APPLICATION, SDL_KMOD_NONE, 0x5D},
      {SDL_SCANCODE_CAPSLOCK, SDL_KMOD_NONE, 0x14},
      {SDL_SCANCODE_NUMLOCKCLEAR, SDL_KMOD_NUM, 0x90},
      {SDL_SCANCODE_SCROLLLOCK, SDL_KMOD_NONE, 0x91},
      {SDL_SCANCODE_PRINTSCREEN, SDL_KMOD_NONE, 0x2C},
      {SDL_SCANCODE_PAUSE, SDL_KMOD_NONE, 0x13},
      // Punctuation by position (US names), whatever the layout prints there.
      {SDL_SCANCODE_GRAVE, SDL_KMOD_NONE, 0xC0},
      {SDL_SCANCODE_MINUS, SDL_KMOD_NONE, 0xBD},
      {SDL_SCANCODE_EQUALS, SDL_KMOD_NONE, 0xBB},
      {SDL_SCANCODE_LEFTBRACKET, SDL_KMOD_NONE, 0xDB},
      {SDL_SCANCODE_RIGHTBRACKET, SDL_KMOD_NONE, 0xDD},
      {SDL_SCANCODE_BACKSLASH, SDL_KMOD_NONE, 0xDC},
      {SDL_SCANCODE_NONUSHASH, SDL_KMOD_NONE, 0xDC},
      {SDL_SCANCODE_SEMICOLON, SDL_KMOD_NONE, 0xBA},
      {SDL_SCANCODE_APOSTROPHE, SDL_KMOD_NONE, 0xDE},
      {SDL_SCANCODE_COMMA, SDL_KMOD_NONE, 0xBC},
      {SDL_SCANCODE_PERIOD, SDL_KMOD_NONE, 0xBE},
      {SDL_SCANCODE_SLASH, SDL_KMOD_NONE, 0xBF},
      {SDL_SCANCODE_NONUSBACKSLASH, SDL_KMOD_NONE, 0xE2},
      // Held modifiers do not change a key's code.
      {SDL_SCANCODE_A, static_cast<SDL_Keymod>(SDL_KMOD_SHIFT | SDL_KMOD_CTRL), 'A'},
      {SDL_SCANCODE_GRAVE, SDL_KMOD_CAPS, 0xC0},
      // Keys without a code.
      {SDL_SCANCODE_UNKNOWN, SDL_KMOD_NONE, 0},
      {SDL_SCANCODE_MUTE, SDL_KMOD_NONE, 0},
      {SDL_SCANCODE_KP_EQUALS, SDL_KMOD_NUM, 0},
  };
  cases.insert(cases.end(), std::begin(fixed), std::end(fixed));
  return cases;
}

TEST(KeyTable, ScancodeGivesVirtualKey) {
  for (const KeyCase& key : KeyCases()) {
    // PrintToString goes through PrintTo above, so a failure names the key, its modifiers and the
    // expected code.
    EXPECT_EQ(VirtualKeyFromScancode(key.scancode, key.mod), key.code) << testing::PrintToString(key);
  }
}

// Every code the UI module maps to a GUI key or modifier is produced by some
// physical key, so no key of the module's map is unreachable.
TEST(KeyTable, ProducesEveryCodeOfTheModulesKeyMap) {
  std::set<std::uint16_t> produced;
  // Walks the whole scancode range, including numbers that belong to no key, so the lookup has to
  // accept those as well. Keys without a code put 0 into the set, which does no harm because 0 is
  // not looked up.
  for (int scancode = 0; scancode < SDL_SCANCODE_COUNT; ++scancode) {
    // Both Num Lock states are needed: the keypad digit codes 0x60 to 0x69 come out only with it
    // on, and the same keys give navigation codes with it off.
    for (SDL_Keymod mod : {SDL_KMOD_NONE, SDL_KMOD_NUM}) {
      produced.insert(VirtualKeyFromScancode(static_cast<SDL_Scancode>(scancode), mod));
    }
  }
  std::vector<std::uint16_t> wanted;
  for (std::uint16_t code = 'A'; code <= 'Z'; ++code) wanted.push_back(code);
  for (std::uint16_t code = '0'; code <= '9'; ++code) wanted.push_back(code);
  // Stops at F12, although the table above also expects codes for F13 to F24.
  for (std::uint16_t code = 0x70; code <= 0x7B; ++code) wanted.push_back(code);
  for (std::uint16_t code = 0x60; code <= 0x69; ++code) wanted.push_back(code);
  // The check goes one way: 0x0C, 0x5D and 0xE2 are expected by the table above but not listed
  // here, and producing them does not fail this test. A code added to the module's key map has to
  // be added here by hand.
  const std::uint16_t others[] = {0x09, 0x25, 0x27, 0x26, 0x28, 0x24, 0x23, 0x21, 0x22, 0x2D, 0x2E, 0x08,
                                  0x0D, 0x1B, 0x20, 0x10, 0x11, 0x12, 0x14, 0x90, 0x91, 0x2C, 0x13, 0xC0,
                                  0xBD, 0xBB, 0xDB, 0xDD, 0xDC, 0xBA, 0xDE, 0xBC, 0xBE, 0xBF, 0x6B, 0x6D,
                                  0x6A, 0x6F, 0x6E, 0x5B, 0x5C};
  wanted.insert(wanted.end(), std::begin(others), std::end(others));
  for (std::uint16_t code : wanted) {
    EXPECT_TRUE(produced.count(code) == 1) << "no key produces 0x" << std::hex << code;
  }
  // The side-specific modifier codes are never sent.
  for (std::uint16_t code = 0xA0; code <= 0xA5; ++code) {
    // Left Shift, for example, must come out as 0x10 and not as 0xA0.
    EXPECT_EQ(produced.count(code), 0u) << "0x" << std::hex << code;
  }
}

// Shift is bit 1, Ctrl bit 2 and Alt bit 4, whichever side is held. Left Shift, right Ctrl and
// left Alt together give 1 + 2 + 4 = 7.
TEST(KeyTable, ModifierByteFromKeymod) {
  const struct {
    SDL_Keymod mod;
    std::uint8_t bits;
  } cases[] = {
      {SDL_KMOD_NONE, 0},
      {SDL_KMOD_LSHIFT, 1},
      {SDL_KMOD_RSHIFT, 1},
      {SDL_KMOD_LCTRL, 2},
      {SDL_KMOD_RCTRL, 2},
      {SDL_KMOD_LALT, 4},
      {SDL_KMOD_RALT, 4},
      {static_cast<SDL_Keymod>(SDL_KMOD_LSHIFT | SDL_KMOD_RCTRL | SDL_KMOD_LALT), 7},
      // No bit of their own: GUI, Num Lock, Caps Lock, Mode, Scroll Lock.
      {static_cast<SDL_Keymod>(SDL_KMOD_GUI | SDL_KMOD_NUM | SDL_KMOD_CAPS | SDL_KMOD_MODE | SDL_KMOD_SCROLL), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModifiersFromKeymod(c.mod), c.bits) << "mod 0x" << std::hex << c.mod;
  }
}

//-----------------------------------------------------------------------------
// Key and text events
//-----------------------------------------------------------------------------

SDL_Event KeyEvent(bool down, SDL_Scancode scancode, SDL_Keymod mod, SDL_WindowID window = kOurWindow,
                   bool repeat = false) {
  // Zeroing matters because SDL_Event is a union: a field left unset would otherwise hold an
  // indeterminate value and could make a test pass or fail by chance.
  SDL_Event event{};
  // The direction is stored twice, in the type here and in key.down below, and the two have to
  // agree as they do in events from SDL.
  event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  event.key.windowID = window;
  event.key.scancode = scancode;
  event.key.mod = mod;
  event.key.down = down;
  event.key.repeat = repeat;
  return event;
}

// The default context is built anew for each call, with density 1.
std::deque<DriverEvent> Translate(const SDL_Event& event, const TranslateContext& context = Context()) {
  std::deque<DriverEvent> out;
  const std::size_t count = TranslateEvent(event, context, out);
  // The queue starts empty, so the returned count must equal its size. EXPECT is used because
  // GoogleTest's ASSERT macros return without a value and do not compile in a function that
  // returns one.
  EXPECT_EQ(count, out.size());
  return out;
}

// F5 is the fifth function key, so its code is 0x70 + 4 = 0x74. Left Ctrl and right Shift make
// modifier byte 2 + 1 = 3, and Alt alone makes 4.
TEST(KeyEvents, DownAndUpCarryCodeAndModifiers) {
  auto down = Translate(KeyEvent(true, SDL_SCANCODE_F5, static_cast<SDL_Keymod>(SDL_KMOD_LCTRL | SDL_KMOD_RSHIFT)));
  // The size is asserted rather than expected because indexing an empty deque is undefined
  // behaviour.
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].kind, DriverEvent::Kind::Input);
  EXPECT_EQ(down[0].input.type, InputEventType::KeyDown);
  EXPECT_EQ(down[0].input.key, 0x74);
  EXPECT_EQ(down[0].input.modifiers, 3);
  // A record has to start out unhandled, since the flag is part of what the listener receives.
  EXPECT_FALSE(down[0].input.handled);

  auto up = Translate(KeyEvent(false, SDL_SCANCODE_F5, SDL_KMOD_LALT));
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].input.type, InputEventType::KeyUp);
  EXPECT_EQ(up[0].input.key, 0x74);
  EXPECT_EQ(up[0].input.modifiers, 4);
}

// Each dropped event differs from an accepted one in a single respect: the repeat flag, a key
// whose code is 0, or the window id.
TEST(KeyEvents, DropsRepeatsUnknownKeysAndOtherWindows) {
  EXPECT_TRUE(Translate(KeyEvent(true, SDL_SCANCODE_A, SDL_KMOD_NONE, kOurWindow, true)).empty());
  EXPECT_TRUE(Translate(KeyEvent(true, SDL_SCANCODE_MUTE, SDL_KMOD_NONE)).empty());
  EXPECT_TRUE(Translate(KeyEvent(true, SDL_SCANCODE_A, SDL_KMOD_NONE, kOtherWindow)).empty());
  // Without a focus window the key still counts.
  EXPECT_EQ(Translate(KeyEvent(true, SDL_SCANCODE_A, SDL_KMOD_NONE, 0)).size(), 1u);
}

// Both Shift keys share 0x10: it goes down with the first and up with the last.
TEST(KeyEvents, BothSidesOfAModifierShareOneCode) {
  // The order of the steps follows a real press and release sequence. When right Shift goes down,
  // the state holds both Shift bits, which shows that left Shift is already held, so nothing is
  // sent. When left Shift goes up, the right bit is still set, so the release waits for the last
  // key.
  const struct {
    bool down;
    SDL_Scancode scancode;
    SDL_Keymod mod_after;  // SDL's modifier state including this key's change
    int expected;          // -1: nothing, else the event type
  } steps[] = {
      {true, SDL_SCANCODE_LSHIFT, SDL_KMOD_LSHIFT, static_cast<int>(InputEventType::KeyDown)},
      {true, SDL_SCANCODE_RSHIFT, static_cast<SDL_Keymod>(SDL_KMOD_LSHIFT | SDL_KMOD_RSHIFT), -1},
      {false, SDL_SCANCODE_LSHIFT, SDL_KMOD_RSHIFT, -1},
      {false, SDL_SCANCODE_RSHIFT, SDL_KMOD_NONE, static_cast<int>(InputEventType::KeyUp)},
      {true, SDL_SCANCODE_RCTRL, SDL_KMOD_RCTRL, static_cast<int>(InputEventType::KeyDown)},
      {true, SDL_SCANCODE_LCTRL, static_cast<SDL_Keymod>(SDL_KMOD_LCTRL | SDL_KMOD_RCTRL), -1},
      {false, SDL_SCANCODE_RCTRL, SDL_KMOD_LCTRL, -1},
      {false, SDL_SCANCODE_LCTRL, SDL_KMOD_NONE, static_cast<int>(InputEventType::KeyUp)},
      {true, SDL_SCANCODE_LALT, SDL_KMOD_LALT, static_cast<int>(InputEventType::KeyDown)},
      {false, SDL_SCANCODE_LALT, SDL_KMOD_NONE, static_cast<int>(InputEventType::KeyUp)},
  };
  int index = 0;
  for (const auto& step : steps) {
    // Each step gets a new context and queue, so the translation has to tell from mod_after alone
    // whether the other side is held. Passing the state from before the change would give wrong
    // expectations.
    auto out = Translate(KeyEvent(step.down, step.scancode, step.mod_after));
    if (step.expected < 0) {
      EXPECT_TRUE(out.empty()) << "step " << index;
    } else {
      ASSERT_EQ(out.size(), 1u) << "step " << index;
      EXPECT_EQ(static_cast<int>(out[0].input.type), step.expected) << "step " << index;
    }
    ++index;
  }
}

// Only the pointer is stored in the event, so the text has to outlive the translation; the string
// literals used here do.
SDL_Event TextEvent(const char* text, SDL_WindowID window = kOurWindow) {
  SDL_Event event{};
  event.type = SDL_EVENT_TEXT_INPUT;
  event.text.windowID = window;
  event.text.text = text;
  return event;
}

TEST(TextEvents, OneCharPerCodePoint) {
  // Lengths count code points, not bytes or UTF-16 units: the four-byte emoji gives one record
  // with 0x1F600, not a surrogate pair. The byte 0xFF cannot occur in UTF-8, so it becomes 0xFFFD,
  // and the z after it still comes through. Empty text gives no record.
  const struct {
    const char* utf8;
    std::vector<std::uint32_t> code_points;
  } cases[] = {
      {"a", {0x61}},
      {"h\xC3\xA9", {0x68, 0xE9}},                                   // hé
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", {0x20AC, 0x1F600}},           // euro sign, emoji beyond 0xFFFF
      {"\xFFz", {0xFFFD, 0x7A}},                                     // malformed byte
      {"", {}},
  };
  for (const auto& c : cases) {
    auto out = Translate(TextEvent(c.utf8));
    // Has to hold before the loop, which uses the index of a record to read the expected list.
    ASSERT_EQ(out.size(), c.code_points.size()) << c.utf8;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].input.type, InputEventType::Char);
      EXPECT_EQ(out[i].input.character, c.code_points[i]) << c.utf8 << " #" << i;
    }
  }
  EXPECT_TRUE(Translate(TextEvent("a", kOtherWindow)).empty());
}

//-----------------------------------------------------------------------------
// Mouse
//-----------------------------------------------------------------------------

TEST(MouseEvents, ButtonCodes) {
  // SDL numbers the middle button 2 and the right button 3, while the codes put right at 1 and
  // middle at 2, so subtracting one from SDL's number would swap them. Buttons without a code give
  // -1, here 0 and 6.
  const struct {
    std::uint8_t sdl;
    int code;
  } cases[] = {{SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2},
               {SDL_BUTTON_X1, 3},   {SDL_BUTTON_X2, 4},    {6, -1},
               {0, -1}};
  // The cast makes a failure print the number; a std::uint8_t would be streamed as a character.
  for (const auto& c : cases) EXPECT_EQ(ButtonCodeFromSdl(c.sdl), c.code) << static_cast<int>(c.sdl);
}

// The default device id 1 stands for an ordinary mouse. Passing SDL_TOUCH_MOUSEID marks the event
// as one that SDL made from a touch.
SDL_Event ButtonEvent(bool down, std::uint8_t button, float x, float y, SDL_MouseID which = 1) {
  SDL_Event event{};
  event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  event.button.windowID = kOurWindow;
  event.button.which = which;
  event.button.button = button;
  event.button.down = down;
  event.button.x = x;
  event.button.y = y;
  return event;
}

TEST(MouseEvents, ButtonsInWindowPixels) {
  // At density 2 the window position 10.5, 20 becomes pixel 21, 40. The half unit shows that the
  // position is scaled as a float, without rounding first.
  auto down = Translate(ButtonEvent(true, SDL_BUTTON_RIGHT, 10.5f, 20.0f), Context(2.0f));
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].input.type, InputEventType::MouseDown);
  EXPECT_EQ(down[0].input.button, 1);
  EXPECT_FLOAT_EQ(down[0].input.x, 21.0f);
  EXPECT_FLOAT_EQ(down[0].input.y, 40.0f);

  auto up = Translate(ButtonEvent(false, SDL_BUTTON_X2, 1.0f, 2.0f));
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].input.type, InputEventType::MouseUp);
  EXPECT_EQ(up[0].input.button, 4);
  EXPECT_FLOAT_EQ(up[0].input.x, 1.0f);

  // Button 6 has the code -1, and such a press is dropped rather than delivered with a negative
  // button.
  EXPECT_TRUE(Translate(ButtonEvent(true, 6, 0, 0)).empty());
  // Touch arrives as touch; SDL's mouse copy of it is not delivered twice.
  EXPECT_TRUE(Translate(ButtonEvent(true, SDL_BUTTON_LEFT, 0, 0, SDL_TOUCH_MOUSEID)).empty());
}

TEST(MouseEvents, MotionCarriesPositionAndDelta) {
  SDL_Event event{};
  event.type = SDL_EVENT_MOUSE_MOTION;
  event.motion.windowID = kOurWindow;
  event.motion.which = 1;
  event.motion.x = 100.0f;
  event.motion.y = 50.25f;
  event.motion.xrel = -3.0f;
  event.motion.yrel = 4.5f;
  auto out = Translate(event, Context(1.5f));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].input.type, InputEventType::MouseMove);
  EXPECT_FLOAT_EQ(out[0].input.x, 150.0f);
  EXPECT_FLOAT_EQ(out[0].input.y, 75.375f);
  EXPECT_FLOAT_EQ(out[0].input.dx, -4.5f);
  EXPECT_FLOAT_EQ(out[0].input.dy, 6.75f);

  event.motion.which = SDL_TOUCH_MOUSEID;
  EXPECT_TRUE(Translate(event).empty());
  // The mouse id is put back before the window changes, so that the next drop can come only from
  // the window id.
  event.motion.which = 1;
  event.motion.windowID = kOtherWindow;
  EXPECT_TRUE(Translate(event).empty());
}

// A flipped direction negates both axes, so 1, 1 arrives as -1, -1. Fractions such as -0.5 are
// kept, not rounded to whole notches.
TEST(MouseEvents, WheelIsUnflippedAndSplitByAxis) {
  const struct {
    SDL_MouseWheelDirection direction;
    float x, y;
    float wheel_x, wheel;
  } cases[] = {
      {SDL_MOUSEWHEEL_NORMAL, 0.0f, 1.0f, 0.0f, 1.0f},
      {SDL_MOUSEWHEEL_NORMAL, -2.0f, -0.5f, -2.0f, -0.5f},
      {SDL_MOUSEWHEEL_FLIPPED, 1.0f, 1.0f, -1.0f, -1.0f},
  };
  for (const auto& c : cases) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_WHEEL;
    event.wheel.windowID = kOurWindow;
    event.wheel.direction = c.direction;
    event.wheel.x = c.x;
    event.wheel.y = c.y;
    event.wheel.mouse_x = 5.0f;
    event.wheel.mouse_y = 6.0f;
    // Density 2 turns the pointer position 5, 6 into 10, 12 but must leave the wheel amounts
    // alone, since they are not distances in the window.
    auto out = Translate(event, Context(2.0f));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].input.type, InputEventType::MouseWheel);
    EXPECT_FLOAT_EQ(out[0].input.wheel, c.wheel);
    EXPECT_FLOAT_EQ(out[0].input.wheel_x, c.wheel_x);
    EXPECT_FLOAT_EQ(out[0].input.x, 10.0f);
    EXPECT_FLOAT_EQ(out[0].input.y, 12.0f);
  }
}

//-----------------------------------------------------------------------------
// Touch
//-----------------------------------------------------------------------------

TEST(TouchEvents, PhasesAndPixelPositions) {
  // The phase is not the distance from SDL_EVENT_FINGER_DOWN: SDL numbers motion before canceled,
  // while the phases put canceled at 2 and motion at 3.
  const struct {
    SDL_EventType type;
    std::uint8_t phase;
  } cases[] = {
      {SDL_EVENT_FINGER_DOWN, 0},
      {SDL_EVENT_FINGER_UP, 1},
      {SDL_EVENT_FINGER_CANCELED, 2},
      {SDL_EVENT_FINGER_MOTION, 3},
  };
  for (const auto& c : cases) {
    SDL_Event event{};
    event.type = c.type;
    event.tfinger.windowID = kOurWindow;
    // Any device id will do here except SDL_MOUSE_TOUCHID, which is tried at the end of the loop.
    event.tfinger.touchID = 3;
    event.tfinger.fingerID = 42;
    // SDL gives finger positions as fractions of the window, so they are multiplied by the
    // context's pixel size: 0.5 * 800 = 400 and 0.25 * 600 = 150.
    event.tfinger.x = 0.5f;
    event.tfinger.y = 0.25f;
    event.tfinger.timestamp = 1234;
    auto out = Translate(event);
    ASSERT_EQ(out.size(), 1u) << c.type;
    EXPECT_EQ(out[0].kind, DriverEvent::Kind::Window);
    EXPECT_EQ(out[0].window.kind, WindowEventKind::Touch);
    EXPECT_EQ(out[0].window.pointer_id, 42);
    EXPECT_EQ(out[0].window.phase, c.phase);
    EXPECT_FLOAT_EQ(out[0].window.x, 400.0f);
    EXPECT_FLOAT_EQ(out[0].window.y, 150.0f);
    // The event's time is passed on as it is, with no change of unit.
    EXPECT_EQ(out[0].window.timestamp_ns, 1234u);

    // SDL's touch copy of mouse input is not delivered.
    event.tfinger.touchID = SDL_MOUSE_TOUCHID;
    EXPECT_TRUE(Translate(event).empty());
  }
}

//-----------------------------------------------------------------------------
// Window events
//-----------------------------------------------------------------------------

TEST(WindowEvents, EachKind) {
  // Two SDL events may share one kind. Focus gained and lost both become FocusChanged and differ
  // only in data1, 1 or 0. Both size events become Resized, so a listener may be told the same
  // size twice.
  const struct {
    SDL_EventType type;
    std::int32_t data1, data2;
    WindowEventKind kind;
    std::int32_t out1, out2;
  } cases[] = {
      {SDL_EVENT_WINDOW_DISPLAY_CHANGED, 1, 0, WindowEventKind::DisplayChanged, 1, 0},
      {SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED, 0, 0, WindowEventKind::ScaleChanged, 0, 0},
      {SDL_EVENT_WINDOW_SHOWN, 0, 0, WindowEventKind::Shown, 0, 0},
      {SDL_EVENT_WINDOW_HIDDEN, 0, 0, WindowEventKind::Hidden, 0, 0},
      {SDL_EVENT_WINDOW_MOVED, 30, 40, WindowEventKind::Moved, 30, 40},
      {SDL_EVENT_WINDOW_MINIMIZED, 0, 0, WindowEventKind::Minimized, 0, 0},
      // Window coordinates become pixels (density 2 below); pixel sizes stay.
      {SDL_EVENT_WINDOW_RESIZED, 640, 360, WindowEventKind::Resized, 1280, 720},
      {SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, 1280, 720, WindowEventKind::Resized, 1280, 720},
      {SDL_EVENT_WINDOW_CLOSE_REQUESTED, 0, 0, WindowEventKind::CloseRequested, 0, 0},
      {SDL_EVENT_WINDOW_FOCUS_GAINED, 0, 0, WindowEventKind::FocusChanged, 1, 0},
      {SDL_EVENT_WINDOW_FOCUS_LOST, 0, 0, WindowEventKind::FocusChanged, 0, 0},
      {SDL_EVENT_WINDOW_RESTORED, 0, 0, WindowEventKind::Restored, 0, 0},
      // A presenter stops drawing a covered window and starts again once it is exposed.
      {SDL_EVENT_WINDOW_OCCLUDED, 0, 0, WindowEventKind::Occluded, 0, 0},
      {SDL_EVENT_WINDOW_EXPOSED, 0, 0, WindowEventKind::Exposed, 0, 0},
  };
  for (const auto& c : cases) {
    SDL_Event event{};
    event.type = c.type;
    event.window.windowID = kOurWindow;
    event.window.data1 = c.data1;
    event.window.data2 = c.data2;
    event.window.timestamp = 99;
    // Density 2 applies to every row, which shows what is not scaled: a move to 30, 40 stays 30,
    // 40, while a resize to 640x360 becomes 1280x720.
    auto out = Translate(event, Context(2.0f));
    ASSERT_EQ(out.size(), 1u) << "SDL event 0x" << std::hex << c.type;
    EXPECT_EQ(out[0].kind, DriverEvent::Kind::Window);
    EXPECT_EQ(out[0].window.kind, c.kind) << "SDL event 0x" << std::hex << c.type;
    EXPECT_EQ(out[0].window.data1, c.out1) << "SDL event 0x" << std::hex << c.type;
    EXPECT_EQ(out[0].window.data2, c.out2) << "SDL event 0x" << std::hex << c.type;
    EXPECT_EQ(out[0].window.timestamp_ns, 99u);

    // Events of another window are not ours.
    event.window.windowID = kOtherWindow;
    EXPECT_TRUE(Translate(event).empty()) << "SDL event 0x" << std::hex << c.type;
  }
}

// A quit event names no window, so it has to pass without the window check. It becomes the same
// record as a close request for the window, and a listener cannot tell the two apart by kind.
TEST(WindowEvents, QuitIsACloseRequestAndOthersAreIgnored) {
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  auto out = Translate(quit);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].window.kind, WindowEventKind::CloseRequested);

  // Maximizing has no record of its own, unlike minimizing and restoring, which do.
  for (SDL_EventType type : {SDL_EVENT_WINDOW_MOUSE_ENTER, SDL_EVENT_WINDOW_MAXIMIZED,
                             SDL_EVENT_CLIPBOARD_UPDATE, SDL_EVENT_KEYMAP_CHANGED}) {
    SDL_Event event{};
    event.type = type;
    // With our own window id set, an empty result for the window events is due to their type and
    // not to the window check.
    event.window.windowID = kOurWindow;
    EXPECT_TRUE(Translate(event).empty()) << "SDL event 0x" << std::hex << type;
  }
}

}  // namespace
}  // namespace tov::drivers::sdl3
