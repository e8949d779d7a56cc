// Compressor for the font atlas's stream format.
//
// Tokens (first byte decides; d = distance - 1, n = length - 1):
//   80..FF          match, n = byte - 0x80 (length 1..128), d in 1 byte (distance 1..256)
//   40..7F          match, d = 16-bit word - 0x4000 (1..16384), n in 1 byte
//   20..3F          literal run, n = byte - 0x20 (1..32), then the bytes
//   18..1F          match, d = 24-bit word - 0x180000 (1..524288), n in 1 byte
//   10..17          match, d = 24-bit word - 0x100000, n in 2 bytes (length up to 65536)
//   08..0F          literal run, n = 16-bit word - 0x0800 (1..2048), then the bytes
//   07              literal run, n in 2 bytes, then the bytes
//   06              match, d in 3 bytes (distance up to 2^24), n in 1 byte
//   04              match, d in 3 bytes, n in 2 bytes
// A match copies byte by byte from `distance` bytes back in the output, so a
// distance shorter than the length repeats a pattern (distance 1 is a run).
//
// The encoder is a greedy parser with one step of lazy matching over hash
// chains of 3-byte prefixes. Matches are ranked by the bytes they save over
// sending the same bytes as literals, which makes a short near match beat a
// slightly longer far one whose token is bigger.
#include "stream_compress.h"

#include <algorithm>

namespace tov::font_embed {
namespace {

constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 65536;
constexpr std::size_t kMaxDistance = std::size_t{1} << 24;
constexpr std::size_t kMaxLiteralRun = 65536;
constexpr unsigned kHashBits = 16;
// Candidates examined per position; bounds the time on repetitive input.
constexpr int kMaxChain = 1024;

class TokenWriter {
 public:
  explicit TokenWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void Byte(std::uint32_t v) { out_.push_back(static_cast<std::uint8_t>(v)); }
  void Be16(std::uint32_t v) { Byte(v >> 8), Byte(v); }
  void Be24(std::uint32_t v) { Byte(v >> 16), Be16(v & 0xFFFF); }
  void Be32(std::uint32_t v) { Be16(v >> 16), Be16(v & 0xFFFF); }

  void Literals(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
      const std::size_t run = std::min(count, kMaxLiteralRun);
      const auto n = static_cast<std::uint32_t>(run - 1);
      if (run <= 32) {
        Byte(0x20 + n);
      } else if (run <= 2048) {
        Be16(0x0800 + n);
      } else {
        Byte(0x07);
        Be16(n);
      }
      out_.insert(out_.end(), bytes, bytes + run);
      bytes += run;
      count -= run;
    }
  }

  // `length` 1..kMaxMatch, `distance` 1..kMaxDistance.
  void Match(std::size_t length, std::size_t distance) {
    const auto n = static_cast<std::uint32_t>(length - 1);
    const auto d = static_cast<std::uint32_t>(distance - 1);
    if (distance <= 256 && length <= 128) {
      Byte(0x80 + n);
      Byte(d);
    } else if (distance <= 16384 && length <= 256) {
      Be16(0x4000 + d);
      Byte(n);
    } else if (distance <= 0x80000 && length <= 256) {
      Be24(0x180000 + d);
      Byte(n);
    } else if (distance <= 0x80000) {
      Be24(0x100000 + d);
      Be16(n);
    } else if (length <= 256) {
      Byte(0x06);
      Be24(d);
      Byte(n);
    } else {
      Byte(0x04);
      Be24(d);
      Be16(n);
    }
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// Size of the token Match() writes for this length and distance.
std::size_t MatchCost(std::size_t length, std::size_t distance) noexcept {
  if (distance <= 256 && length <= 128) return 2;
  if (distance <= 16384 && length <= 256) return 3;
  if (distance <= 0x80000) return length <= 256 ? 4 : 5;
  return length <= 256 ? 5 : 6;
}

struct Candidate {
  std::size_t length = 0;
  std::size_t distance = 0;
  // Bytes saved against literals; 0 means "no usable match".
  std::size_t gain = 0;
};

class MatchFinder {
 public:
  explicit MatchFinder(std::span<const std::uint8_t> data)
      : data_(data), head_(std::size_t{1} << kHashBits, 0), prev_(data.size(), 0) {}

  // Makes `pos` a candidate for later positions. Call in increasing order,
  // after Find(pos), so that a position never matches itself.
  void Insert(std::size_t pos) {
    if (pos + kMinMatch > data_.size()) return;
    const std::uint32_t h = Hash(pos);
    prev_[pos] = head_[h];
    head_[h] = static_cast<std::uint32_t>(pos + 1);
  }

  // The candidate that saves the most bytes at `pos`; the nearest one on ties.
  Candidate Find(std::size_t pos) const {
    Candidate best;
    const std::size_t limit = std::min(kMaxMatch, data_.size() - pos);
    if (limit < kMinMatch) return best;
    const std::uint8_t* here = data_.data() + pos;
    std::uint32_t link = head_[Hash(pos)];
    for (int steps = 0; link != 0 && steps < kMaxChain; ++steps) {
      const std::size_t from = link - 1;
      const std::size_t distance = pos - from;
      if (distance > kMaxDistance) break;
      const std::uint8_t* there = data_.data() + from;
      std::size_t length = 0;
      while (length < limit && there[length] == here[length]) ++length;
      if (length >= kMinMatch) {
        const std::size_t cost = MatchCost(length, distance);
        if (length > cost && length - cost > best.gain) best = {length, distance, length - cost};
      }
      // Farther candidates cannot be longer than this and cost at least as much.
      if (length == limit) break;
      link = prev_[from];
    }
    return best;
  }

 private:
  std::uint32_t Hash(std::size_t pos) const noexcept {
    const std::uint32_t v = std::uint32_t{data_[pos]} | std::uint32_t{data_[pos + 1]} << 8 |
                            std::uint32_t{data_[pos + 2]} << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  std::span<const std::uint8_t> data_;
  std::vector<std::uint32_t> head_;  // per hash: latest position + 1, 0 = none
  std::vector<std::uint32_t> prev_;  // per position: previous one of its hash + 1, 0 = none
};

}  // namespace

std::uint32_t Adler32(std::span<const std::uint8_t> data) noexcept {
  constexpr std::uint32_t kMod = 65521;
  // 5552 bytes is the longest block whose sums cannot overflow 32 bits.
  constexpr std::size_t kBlock = 5552;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  std::size_t i = 0;
  while (i < data.size()) {
    const std::size_t end = std::min(data.size(), i + kBlock);
    for (; i < end; ++i) {
      a += data[i];
      b += a;
    }
    a %= kMod;
    b %= kMod;
  }
  return b << 16 | a;
}

std::expected<std::vector<std::uint8_t>, std::string> CompressStream(
    std::span<const std::uint8_t> data) {
  if (data.size() > kMaxStreamInput) {
    return std::unexpected(std::string("input of ") + std::to_string(data.size()) +
                           " bytes is too large for the stream format (at most 4294967295)");
  }
  std::vector<std::uint8_t> out;
  out.reserve(data.size() / 2 + 32);
  TokenWriter writer(out);

  writer.Be32(0x57BC0000);
  writer.Be32(0);  // upper half of a 64-bit length; readers require 0
  writer.Be32(static_cast<std::uint32_t>(data.size()));
  writer.Be32(static_cast<std::uint32_t>(kMaxDistance));

  const std::size_t size = data.size();
  MatchFinder finder(data);
  std::size_t pos = 0;
  std::size_t literal_start = 0;
  Candidate current = finder.Find(0);
  while (pos < size) {
    finder.Insert(pos);
    // Cutting into a pending literal run may cost a run header later, so a
    // match there must save two bytes to be worth it.
    const std::size_t needed = pos > literal_start ? 2 : 1;
    bool take = current.gain >= needed;
    if (take && pos + 1 < size) {
      const Candidate next = finder.Find(pos + 1);
      if (next.gain > current.gain) {
        // Lazy step: send this byte as a literal and take the better match next.
        ++pos;
        current = next;
        continue;
      }
    }
    if (take) {
      writer.Literals(data.data() + literal_start, pos - literal_start);
      writer.Match(current.length, current.distance);
      for (std::size_t k = 1; k < current.length; ++k) finder.Insert(pos + k);
      pos += current.length;
      literal_start = pos;
    } else {
      ++pos;
    }
    if (pos < size) current = finder.Find(pos);
  }
  writer.Literals(data.data() + literal_start, size - literal_start);

  writer.Byte(0x05);
  writer.Byte(0xFA);
  writer.Be32(Adler32(data));
  return out;
}

std::string EncodeBase85(std::span<const std::uint8_t> data) {
  std::string text;
  text.reserve((data.size() + 3) / 4 * 5);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    // Groups are little-endian words, written lowest digit first.
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4 && i + k < data.size(); ++k) {
      word |= std::uint32_t{data[i + k]} << (8 * k);
    }
    for (int digit = 0; digit < 5; ++digit) {
      // Digits 0..84 map to '#'..'x', skipping the backslash.
      char c = static_cast<char>('#' + word % 85);
      if (c >= '\\') ++c;
      text.push_back(c);
      word /= 85;
    }
  }
  return text;
}

}  // namespace tov::font_embed
