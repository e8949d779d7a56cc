// Test-only reader of the compressed stream and its base85 text.
//
// Written separately from the compressor, from the format alone, and strict
// where the font atlas's own reader is lenient: every length, distance and
// input position is checked, so a stream it accepts is one the atlas reads
// exactly. It also counts which token forms a stream used, so tests can show
// that their inputs reach every form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tov::font_embed::testing {

/// Token forms, in the order of TokenCounts.
enum TokenForm : std::size_t {
  kMatchShort,         ///< 80..FF
  kMatchNear,          ///< 40..7F
  kLiteralShort,       ///< 20..3F
  kMatchFar,           ///< 18..1F
  kMatchFarLong,       ///< 10..17
  kLiteralMedium,      ///< 08..0F
  kLiteralLong,        ///< 07
  kMatchVeryFar,       ///< 06
  kMatchVeryFarLong,   ///< 04
  kTokenFormCount,
};

/// The expanded bytes and how many tokens of each form produced them.
struct Expanded {
  std::vector<std::uint8_t> bytes;                      ///< The original data.
  std::array<std::size_t, kTokenFormCount> forms{};     ///< Count per TokenForm.
};

/// Adler-32, computed the slow and obvious way.
inline std::uint32_t ReferenceAdler32(std::span<const std::uint8_t> data) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

/// Bytes of base85 text; nothing when the length is not a multiple of 5, a
/// character is outside the alphabet or a group exceeds 32 bits.
inline std::optional<std::vector<std::uint8_t>> DecodeBase85(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    std::uint64_t word = 0;
    for (int k = 4; k >= 0; --k) {
      const char c = text[i + k];
      if (c < '#' || c > 'x' || c == '\\') return std::nullopt;
      word = word * 85 + static_cast<std::uint64_t>(c > '\\' ? c - 36 : c - 35);
    }
    if (word > 0xFFFFFFFFu) return std::nullopt;
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
  }
  return out;
}

/// The data of one stream; nothing when any part of it is malformed. Bytes
/// after the trailer (base85 padding) are ignored.
inline std::optional<Expanded> ExpandStream(std::span<const std::uint8_t> in) {
  auto be = [&](std::size_t at, int count) {
    std::uint32_t v = 0;
    for (int k = 0; k < count; ++k) v = v << 8 | in[at + k];
    return v;
  };
  if (in.size() < 16 || be(0, 4) != 0x57BC0000u || be(4, 4) != 0) return std::nullopt;
  const std::size_t length = be(8, 4);

  Expanded result;
  std::vector<std::uint8_t>& out = result.bytes;
  out.reserve(length);
  std::size_t i = 16;
  auto has = [&](std::size_t count) { return in.size() - i >= count; };
  auto match = [&](TokenForm form, std::size_t token, std::size_t distance, std::size_t count) {
    if (distance == 0 || distance > out.size() || count > length - out.size()) return false;
    const std::size_t from = out.size() - distance;
    // Byte by byte: the source may overlap what is being written.
    for (std::size_t k = 0; k < count; ++k) out.push_back(out[from + k]);
    i += token;
    ++result.forms[form];
    return true;
  };
  auto literal = [&](TokenForm form, std::size_t head, std::size_t count) {
    if (!has(head + count) || count > length - out.size()) return false;
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i + head),
               in.begin() + static_cast<std::ptrdiff_t>(i + head + count));
    i += head + count;
    ++result.forms[form];
    return true;
  };

  for (;;) {
    if (!has(1)) return std::nullopt;
    const std::uint8_t op = in[i];
    bool ok = false;
    if (op >= 0x80) {
      ok = has(2) && match(kMatchShort, 2, in[i + 1] + 1u, op - 0x80u + 1);
    } else if (op >= 0x40) {
      ok = has(3) && match(kMatchNear, 3, be(i, 2) - 0x4000u + 1, in[i + 2] + 1u);
    } else if (op >= 0x20) {
      ok = literal(kLiteralShort, 1, op - 0x20u + 1);
    } else if (op >= 0x18) {
      ok = has(4) && match(kMatchFar, 4, be(i, 3) - 0x180000u + 1, in[i + 3] + 1u);
    } else if (op >= 0x10) {
      ok = has(5) && match(kMatchFarLong, 5, be(i, 3) - 0x100000u + 1, be(i + 3, 2) + 1u);
    } else if (op >= 0x08) {
      ok = has(2) && literal(kLiteralMedium, 2, be(i, 2) - 0x0800u + 1);
    } else if (op == 0x07) {
      ok = has(3) && literal(kLiteralLong, 3, be(i + 1, 2) + 1u);
    } else if (op == 0x06) {
      ok = has(5) && match(kMatchVeryFar, 5, be(i + 1, 3) + 1u, in[i + 4] + 1u);
    } else if (op == 0x04) {
      ok = has(6) && match(kMatchVeryFarLong, 6, be(i + 1, 3) + 1u, be(i + 4, 2) + 1u);
    } else if (op == 0x05) {
      if (!has(6) || in[i + 1] != 0xFA || out.size() != length) return std::nullopt;
      if (be(i + 2, 4) != ReferenceAdler32(out)) return std::nullopt;
      return result;
    }
    if (!ok) return std::nullopt;
  }
}

}  // namespace tov::font_embed::testing
