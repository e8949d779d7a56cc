// Chords (a key code and modifiers in one number) and their texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/hid/keys.h"

namespace tov::host {

// A chord is bits 0-15 a Windows virtual-key code and bits 16-23 the
// modifier mask (1 Shift, 2 Ctrl, 4 Alt). Its text is the modifiers in the
// order Ctrl, Shift, Alt, then the key, joined with '+': "F3",
// "Ctrl+Shift+F5", "`", "Alt+Mouse4". The key 0xBB is "=" (no key is named
// "+", so '+' only ever separates). Codes without a name are written
// "VK_0x3A" (hex), which parses back. Parsing ignores case and blanks around
// parts, accepts "Control" for Ctrl and a few other common spellings; every
// part before the last must be a modifier. The empty text and "none" are
// chord 0; a chord without a key (code 0) is written as the empty text.

// The chord itself and its parts (tov/hid/keys.h).
using hid::ChordKey;
using hid::ChordModifiers;
using hid::MakeChord;
/// Reads a chord text; InvalidArgument "unknown key {}" or "a chord needs exactly one key, {}".
TOV_HOST_API Result<std::uint32_t> ParseChordText(std::string_view text);
/// The text of a chord (bits outside the key and the three modifiers are ignored).
TOV_HOST_API std::string FormatChordText(std::uint32_t chord);
/// The name of a key code alone ("F3", "`", "VK_0x3A"); empty for 0.
TOV_HOST_API std::string KeyCodeName(std::uint16_t key);

}  // namespace tov::host
