// The font embedding tool's compressor and base85 encoder, checked by
// expanding what they write with an independent, strict reader.
#include "stream_compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "stream_decoder.h"

namespace tov::font_embed {
namespace {

using testing::DecodeBase85;
using testing::ExpandStream;
using testing::kTokenFormCount;
using Bytes = std::vector<std::uint8_t>;

Bytes RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A random block of `distance` bytes followed by a copy of its first
// `length` bytes: the only long match lies exactly `distance` back.
Bytes RepeatAt(std::size_t distance, std::size_t length, std::uint32_t seed) {
  Bytes block = RandomBytes(distance, seed);
  Bytes out = block;
  for (std::size_t k = 0; k < length; ++k) out.push_back(block[k % distance]);
  return out;
}

struct RoundTripCase {
  const char* name;
  Bytes data;
};

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"one_byte", {0x42}});
  cases.push_back({"two_bytes", {0x00, 0xFF}});
  cases.push_back({"zeros_100k", Bytes(100 * 1024, 0)});
  cases.push_back({"random_200k", RandomBytes(200 * 1024, 1)});
  // Literal runs at the edges of each run form.
  for (std::size_t n : {32u, 33u, 2048u, 2049u, 65536u, 65537u}) {
    cases.push_back({"random_run", RandomBytes(n, static_cast<std::uint32_t>(n))});
  }
  // A short pattern repeated far beyond the longest single match.
  {
    Bytes unit = RandomBytes(1000, 2);
    Bytes data;
    for (int k = 0; k < 300; ++k) data.insert(data.end(), unit.begin(), unit.end());
    cases.push_back({"pattern_repeated_300x", data});
  }
  cases.push_back({"text", [] {
                     std::string s;
                     for (int k = 0; k < 2000; ++k) s += "line " + std::to_string(k * 7 % 113) + " of text\n";
                     return Bytes(s.begin(), s.end());
                   }()});
  // Matches at the edges of every distance and length class.
  const std::size_t distances[] = {256, 257, 16384, 16385, 0x80000, 0x80001};
  const std::size_t lengths[] = {3, 128, 129, 256, 257, 65536, 70000};
  std::uint32_t seed = 10;
  for (std::size_t distance : distances) {
    for (std::size_t length : lengths) {
      // Far matches need the big block anyway; a few lengths suffice there.
      if (distance > 16385 && length != 3 && length != 256 && length != 70000) continue;
      cases.push_back({"repeat_at_distance", RepeatAt(distance, length, seed++)});
    }
  }
  // Random tail after a match, and a match ending exactly at the end.
  cases.push_back({"zeros_then_random", Concat(Bytes(5000, 0), RandomBytes(77, 3))});
  cases.push_back({"random_then_zeros", Concat(RandomBytes(77, 4), Bytes(5000, 0))});
  return cases;
}

TEST(StreamCompressTest, RoundTripsAwkwardInputsThroughAnIndependentReader) {
  std::array<std::size_t, kTokenFormCount> forms_seen{};
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.data.size()) + " bytes");
    auto stream = CompressStream(c.data);
    ASSERT_TRUE(stream.has_value()) << stream.error();

    auto expanded = ExpandStream(*stream);
    ASSERT_TRUE(expanded.has_value()) << "the reader rejected the stream";
    EXPECT_EQ(expanded->bytes, c.data);

    // And through the text form the font atlas is given.
    const std::string text = EncodeBase85(*stream);
    ASSERT_EQ(text.size() % 5, 0u);
    auto decoded = DecodeBase85(text);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_GE(decoded->size(), stream->size());
    EXPECT_LT(decoded->size() - stream->size(), 4u);
    auto from_text = ExpandStream(*decoded);
    ASSERT_TRUE(from_text.has_value());
    EXPECT_EQ(from_text->bytes, c.data);

    for (std::size_t f = 0; f < kTokenFormCount; ++f) forms_seen[f] += expanded->forms[f];
  }
  // The cases above are only worth their time if they reach every token form.
  for (std::size_t f = 0; f < kTokenFormCount; ++f) {
    EXPECT_GT(forms_seen[f], 0u) << "token form " << f << " never written";
  }
}

TEST(StreamCompressTest, RepetitiveInputShrinksAndRandomInputBarelyGrows) {
  auto zeros = CompressStream(Bytes(100 * 1024, 0));
  ASSERT_TRUE(zeros.has_value());
  EXPECT_LT(zeros->size(), 64u);

  const Bytes random = RandomBytes(100 * 1024, 5);
  auto noise = CompressStream(random);
  ASSERT_TRUE(noise.has_value());
  // Header, trailer and one 3-byte run header per 64 KiB.
  EXPECT_LE(noise->size(), random.size() + 16 + 6 + 2 * 3);
}

TEST(StreamCompressTest, CompressesTheFontToAFractionOfItsSize) {
  std::ifstream in(TOV_PROGGY_TINY_TTF, std::ios::binary);
  ASSERT_TRUE(in) << TOV_PROGGY_TINY_TTF;
  const Bytes font{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(font.size(), 35656u);

  auto stream = CompressStream(font);
  ASSERT_TRUE(stream.has_value());
  const std::string text = EncodeBase85(*stream);
  RecordProperty("compressed_bytes", static_cast<int>(stream->size()));
  RecordProperty("base85_characters", static_cast<int>(text.size()));
  EXPECT_LT(stream->size(), font.size() * 2 / 5);

  auto decoded = DecodeBase85(text);
  ASSERT_TRUE(decoded.has_value());
  auto expanded = ExpandStream(*decoded);
  ASSERT_TRUE(expanded.has_value());
  EXPECT_EQ(expanded->bytes, font);
}

TEST(StreamCompressTest, AdlerMatchesKnownValues) {
  const std::string wiki = "Wikipedia";
  EXPECT_EQ(Adler32(std::span(reinterpret_cast<const std::uint8_t*>(wiki.data()), wiki.size())),
            0x11E60398u);
  EXPECT_EQ(Adler32({}), 1u);
  // Past the block length where the sums must be reduced.
  const Bytes ff(20000, 0xFF);
  EXPECT_EQ(Adler32(ff), testing::ReferenceAdler32(ff));
}

TEST(StreamCompressTest, Base85UsesTheAtlasAlphabetLowDigitFirst) {
  EXPECT_EQ(EncodeBase85({}), "");
  EXPECT_EQ(EncodeBase85(Bytes{0, 0, 0, 0}), "#####");
  // 1 is the lowest digit of the first character.
  EXPECT_EQ(EncodeBase85(Bytes{1, 0, 0, 0}), "$####");
  // Digit 57 would be the backslash; it is written one character later.
  EXPECT_EQ(EncodeBase85(Bytes{57, 0, 0, 0}), "]####");
  EXPECT_EQ(EncodeBase85(Bytes{56, 0, 0, 0}), "[####");
  // The largest group still has a top digit inside the alphabet.
  EXPECT_EQ(EncodeBase85(Bytes{0xFF, 0xFF, 0xFF, 0xFF}), "#/Y:v");
  // A partial group is padded with zero bytes.
  EXPECT_EQ(EncodeBase85(Bytes{1}), EncodeBase85(Bytes{1, 0, 0, 0}));
  EXPECT_EQ(EncodeBase85(Bytes{1, 2, 3, 4, 5}).size(), 10u);
}

TEST(StreamDecoderTest, RejectsDamagedStreams) {
  // The round trips only prove something if the reader does refuse bad input.
  const Bytes data = Concat(RandomBytes(300, 6), Bytes(300, 7));
  auto good = CompressStream(data);
  ASSERT_TRUE(good.has_value());
  ASSERT_TRUE(ExpandStream(*good).has_value());

  struct Damage {
    const char* name;
    void (*apply)(Bytes&);
  };
  const Damage damages[] = {
      {"bad magic", [](Bytes& s) { s[1] ^= 1; }},
      {"length too large", [](Bytes& s) { s[11] += 1; }},
      {"upper length set", [](Bytes& s) { s[7] = 1; }},
      {"checksum", [](Bytes& s) { s.back() ^= 0x10; }},
      {"literal byte", [](Bytes& s) { s[18] ^= 0x55; }},
      {"no trailer", [](Bytes& s) { s.erase(s.end() - 6, s.end()); }},
      {"truncated trailer", [](Bytes& s) { s.erase(s.end() - 2, s.end()); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    Bytes s = *good;
    d.apply(s);
    EXPECT_FALSE(ExpandStream(s).has_value());
  }
  EXPECT_FALSE(DecodeBase85("####").has_value());
  EXPECT_FALSE(DecodeBase85("###\\#").has_value());
  EXPECT_FALSE(DecodeBase85("xxxxx").has_value());  // above 2^32
}

}  // namespace
}  // namespace tov::font_embed
