// UTF-8 helpers. The decoder is strict (RFC 3629): overlong forms,
// surrogates, values past U+10FFFF, stray continuation bytes and truncated
// sequences are malformed.
#include "tov/base/utf8.h"

namespace tov::string {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes at `offset`; on success stores the code point and the length of
// its sequence. False for a malformed sequence.
bool DecodeOne(std::string_view text, std::size_t offset, char32_t& code_point, std::size_t& length) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const std::size_t left = text.size() - offset;
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code_point = lead;
    length = 1;
    return true;
  }
  // Lead byte ranges and the allowed range of the second byte, which is
  // where overlong forms, surrogates and values past U+10FFFF show.
  unsigned char low = 0x80, high = 0xBF;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // U+D800..U+DFFF are surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return false;  // continuation byte, C0/C1 (always overlong) or F5..FF
  }
  if (left < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(i);
    if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return false;
    value = (value << 6) | (next & 0x3F);
  }
  code_point = value;
  return true;
}

}  // namespace

bool utf8_starts_with(std::string_view text, std::string_view prefix) noexcept { return text.starts_with(prefix); }

bool utf8_ends_with(std::string_view text, std::string_view suffix) noexcept { return text.ends_with(suffix); }

bool utf8_equals_ascii_nocase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string utf8_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

char32_t utf8_decode(std::string_view text, std::size_t& offset) noexcept {
  // Past the end there is nothing to consume; the offset stays.
  if (offset >= text.size()) return kReplacement;
  char32_t code_point = 0;
  std::size_t length = 0;
  if (!DecodeOne(text, offset, code_point, length)) {
    ++offset;
    return kReplacement;
  }
  offset += length;
  return code_point;
}

void utf8_append(std::string& out, char32_t code_point) {
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) code_point = kReplacement;
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

bool utf8_valid(std::string_view text) noexcept {
  for (std::size_t offset = 0; offset < text.size();) {
    char32_t code_point;
    std::size_t length;
    if (!DecodeOne(text, offset, code_point, length)) return false;
    offset += length;
  }
  return true;
}

}  // namespace tov::string
