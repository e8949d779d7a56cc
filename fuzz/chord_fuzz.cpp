// Chord texts as a user types them into a bind setting, and every 32-bit chord the
// settings overlay's capture could store, through the host input system's ParseChord and
// FormatChord (the pair the bind table uses) and the functions behind them.
//
// Checked on every input:
// - a text that parses gives a chord with only key and modifier bits (and a pad chord's
//   second button), whose text parses back to the same chord and formats to the same
//   text again;
// - the chord read from the first four bytes formats to a text that parses back to its
//   key, modifiers and second pad button (a chord without a key is the empty text, chord 0);
// - a text that does not parse gives an error with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tov/hid/keys.h"
#include "tov/host/services/chord_text.h"
#include "tov/host/services/input_system.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tov::host::InputSystem* input = new tov::host::InputSystem;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto parsed = input->ParseChord(text);
  auto direct = tov::host::ParseChordText(text);
  Check(parsed.has_value() == direct.has_value());
  if (parsed) {
    Check(*parsed == *direct);
    Check(*parsed == tov::hid::CanonicalChord(*parsed));
    const std::string formatted = input->FormatChord(*parsed);
    Check(formatted == tov::host::FormatChordText(*parsed));
    auto again = input->ParseChord(formatted);
    Check(again.has_value() && *again == *parsed);
    Check(input->FormatChord(*again) == formatted);
  } else {
    Check(!parsed.error().message.empty());
  }

  if (size >= 4) {
    std::uint32_t chord = 0;
    std::memcpy(&chord, data, 4);
    const std::string formatted = input->FormatChord(chord);
    auto back = input->ParseChord(formatted);
    Check(back.has_value());
    const std::uint32_t expected = tov::host::ChordKey(chord) == 0 ? 0u : tov::hid::CanonicalChord(chord);
    Check(*back == expected);
  }
  return 0;
}
