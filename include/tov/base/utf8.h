// UTF-8 helpers for texts that users type and search. They keep no state:
// every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tov/base/export.h"

namespace tov::string {

/// True when `text` begins with `prefix` (byte comparison).
TOV_BASE_API bool utf8_starts_with(std::string_view text, std::string_view prefix) noexcept;
/// True when `text` ends with `suffix` (byte comparison).
TOV_BASE_API bool utf8_ends_with(std::string_view text, std::string_view suffix) noexcept;
/// Lower-cases the ASCII letters A-Z; every other byte stays as it is.
TOV_BASE_API std::string utf8_lower_ascii(std::string_view text);
/// True when the texts are equal once their ASCII letters are lower-cased.
TOV_BASE_API bool utf8_equals_ascii_nocase(std::string_view a, std::string_view b) noexcept;
/// Decodes one code point at `offset`, advancing it; U+FFFD for a malformed
/// sequence (one byte consumed), so decoding always makes progress.
TOV_BASE_API char32_t utf8_decode(std::string_view text, std::size_t& offset) noexcept;
/// Appends the UTF-8 form of `code_point` (U+FFFD for surrogates and values past U+10FFFF).
TOV_BASE_API void utf8_append(std::string& out, char32_t code_point);
/// True when `text` is well-formed UTF-8.
TOV_BASE_API bool utf8_valid(std::string_view text) noexcept;

}  // namespace tov::string
