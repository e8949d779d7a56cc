// Text conversions of setting values, path resolution and type names.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tov/base/settings.h"

namespace {

using tov::detail::ParseSetting;
using tov::detail::RenderSetting;

// ---------------------------------------------------------------------------
// Parsing: a table of texts, each with the value it gives or nullopt.

template <class T>
struct ParseCase {
  const char* text;
  // A nullopt here means the text must be refused. A value means the parse must succeed and give
  // exactly this.
  std::optional<T> expected;
};

// Callers name T themselves, as in ExpectParses<bool>, because the nested braces give the compiler
// nothing to deduce it from.
template <class T>
void ExpectParses(std::initializer_list<ParseCase<T>> cases) {
  for (const auto& c : cases) {
    // The copy taken before the parse is what a refused text is compared with, so a parser that
    // writes half a result and then fails is caught.
    T value{};
    const T untouched = value;
    const bool parsed = ParseSetting(c.text, value);
    // This asks whether a value is present, not whether it is true: the case {"FALSE", false}
    // holds a value and so takes the success branch.
    if (c.expected) {
      EXPECT_TRUE(parsed) << "'" << c.text << "'";
      EXPECT_EQ(value, *c.expected) << "'" << c.text << "'";
    } else {
      EXPECT_FALSE(parsed) << "'" << c.text << "' should not parse";
      EXPECT_EQ(value, untouched) << "a failed parse changed the value for '" << c.text << "'";
    }
  }
}

TEST(SettingParse, Bool) {
  // Case and outer whitespace, line breaks included, do not matter, but the rest must be a whole
  // known word. "tru", "y" and "01" are refused even though each is close to an accepted form.
  ExpectParses<bool>({{"true", true},   {"FALSE", false}, {"Yes", true},  {"no", false},  {"ON", true},
                      {"off", false},   {"1", true},      {"0", false},   {" true\t", true}, {"\r\nno\n", false},
                      {"", std::nullopt}, {"2", std::nullopt}, {"tru", std::nullopt}, {"y", std::nullopt},
                      {"t rue", std::nullopt}, {"01", std::nullopt}});
}

TEST(SettingParse, SignedIntegers) {
  // The limits are tried on both sides: 2147483647 fits in 32 bits and 2147483648 must fail, not
  // wrap to a negative number. Leading zeros stay decimal, so "007" is 7, while "0x10", "1e3" and
  // "1.0" are refused in full, not read up to the first odd character.
  ExpectParses<std::int32_t>({{"42", 42},
                              {"-42", -42},
                              {"+42", 42},
                              {" 7 ", 7},
                              {"007", 7},
                              {"2147483647", 2147483647},
                              {"-2147483648", std::numeric_limits<std::int32_t>::min()},
                              {"2147483648", std::nullopt},
                              {"-2147483649", std::nullopt},
                              {"", std::nullopt},
                              {"+", std::nullopt},
                              {"-", std::nullopt},
                              {"1.0", std::nullopt},
                              {"0x10", std::nullopt},
                              {"1e3", std::nullopt},
                              {"+-1", std::nullopt},
                              {"--1", std::nullopt},
                              {"12a", std::nullopt},
                              {"1 2", std::nullopt},
                              {"abc", std::nullopt}});
  // The same edges at 64 bits: 9223372036854775808 is one more than the largest value.
  ExpectParses<std::int64_t>({{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                              {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                              {"9223372036854775808", std::nullopt}});
}

TEST(SettingParse, UnsignedIntegersTakeOnlyAPlusSign) {
  // "-0" is refused although its value would fit: the minus sign itself is not accepted. This also
  // keeps "-1" from wrapping round to 4294967295.
  ExpectParses<std::uint32_t>({{"+5", 5u},
                               {"4294967295", 4294967295u},
                               {"4294967296", std::nullopt},
                               {"-1", std::nullopt},
                               {"-0", std::nullopt}});
  ExpectParses<std::uint64_t>({{"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
                               {"18446744073709551616", std::nullopt},
                               {"-5", std::nullopt}});
}

TEST(SettingParse, DoublesAreFiniteDecimalOrScientific) {
  // Either side of the point may be left out, as in ".5" and "5.", but not both. 1e400 is beyond
  // the largest double, about 1.8e308, and must fail instead of turning into infinity.
  ExpectParses<double>({{"0.5", 0.5},
                        {"-2.5e3", -2500.0},
                        {"+1", 1.0},
                        {" 60 ", 60.0},
                        {".5", 0.5},
                        {"5.", 5.0},
                        {"1E2", 100.0},
                        {"1e+2", 100.0},
                        {"inf", std::nullopt},
                        {"-inf", std::nullopt},
                        {"infinity", std::nullopt},
                        {"nan", std::nullopt},
                        {"NaN", std::nullopt},
                        {"0x1p3", std::nullopt},
                        {"1e400", std::nullopt},
                        {"", std::nullopt},
                        {"+-1", std::nullopt},
                        {"1,5", std::nullopt},
                        {"e5", std::nullopt},
                        {"1e", std::nullopt},
                        {".", std::nullopt}});
}

TEST(SettingParse, StringsAndPathsKeepEveryByte) {
  std::string text;
  // Unlike numbers and bools, text is not trimmed: spaces may be part of a title or a file name.
  ASSERT_TRUE(ParseSetting("  spaced\t", text));
  EXPECT_EQ(text, "  spaced\t");
  ASSERT_TRUE(ParseSetting("", text));
  EXPECT_EQ(text, "");
  std::filesystem::path path;
  ASSERT_TRUE(ParseSetting(" dir/file name ", path));
  EXPECT_EQ(path.native(), " dir/file name ");
}

// ---------------------------------------------------------------------------
// Rendering

TEST(SettingRender, ShortestForms) {
  EXPECT_EQ(RenderSetting(true), "true");
  EXPECT_EQ(RenderSetting(false), "false");
  EXPECT_EQ(RenderSetting(std::int32_t{-17}), "-17");
  EXPECT_EQ(RenderSetting(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(RenderSetting(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  // A whole number is written with no decimal point, so a double setting of 60.0 reads "60" in
  // texts and messages.
  EXPECT_EQ(RenderSetting(60.0), "60");
  EXPECT_EQ(RenderSetting(0.5), "0.5");
  EXPECT_EQ(RenderSetting(0.1), "0.1");
  EXPECT_EQ(RenderSetting(1e300), "1e+300");
  // The sign of negative zero is kept in the text. Without it the round trip below would lose the
  // sign bit.
  EXPECT_EQ(RenderSetting(-0.0), "-0");
  EXPECT_EQ(RenderSetting(std::string(" as is ")), " as is ");
  EXPECT_EQ(RenderSetting(std::filesystem::path("/a/b c")), "/a/b c");
}

TEST(SettingRender, DoublesRoundTripBitForBit) {
  // The values sit at the edges of the format: the largest double, the smallest normal and
  // subnormal ones, and the next double after 1.0. The literal -9007199254740993.0 needs one bit
  // more than a double has, so what is stored and compared is -9007199254740992.
  const double values[] = {0.1,
                           1e-300,
                           1.7976931348623157e308,
                           -0.0,
                           0.0,
                           5e-324,  // the smallest subnormal
                           2.2250738585072014e-308,
                           1.0 / 3.0,
                           123456.789,
                           -9007199254740993.0,
                           std::nextafter(1.0, 2.0)};
  for (double value : values) {
    const std::string text = RenderSetting(value);
    // 42.0 is not among the values, so a parse that reports success without storing anything fails
    // the comparison.
    double back = 42.0;
    ASSERT_TRUE(ParseSetting(text, back)) << text;
    // The bits are compared because == treats -0.0 and 0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
  }
}

// ---------------------------------------------------------------------------
// Paths and type names

TEST(SettingPaths, ResolveHomeRelativeAndNormal) {
  // The expected paths are built from HOME, so the test needs it set. The assertion stops the test
  // before a null pointer reaches the path constructor.
  const char* home_env = std::getenv("HOME");
  ASSERT_NE(home_env, nullptr);
  const std::filesystem::path home = home_env;
  const std::filesystem::path cwd = std::filesystem::current_path();
  using tov::detail::ResolveSettingPath;
  EXPECT_EQ(ResolveSettingPath(""), std::filesystem::path());
  EXPECT_EQ(ResolveSettingPath("~"), home.lexically_normal());
  EXPECT_EQ(ResolveSettingPath("~/"), home.lexically_normal());
  // The path is normalised after the home folder is put in: "a/.." cancels out and "." drops away,
  // leaving b/c under home.
  EXPECT_EQ(ResolveSettingPath("~/a/../b/./c"), (home / "b/c").lexically_normal());
  // More slashes after the "~" still name a folder under the home folder, not the root.
  EXPECT_EQ(ResolveSettingPath("~//etc/x"), (home / "etc/x").lexically_normal());
  EXPECT_EQ(ResolveSettingPath("~///"), home.lexically_normal());
  // A relative path is taken from the current folder, which was read above at the start of the
  // test.
  EXPECT_EQ(ResolveSettingPath("rel/x"), (cwd / "rel/x").lexically_normal());
  // An absolute path is just tidied: "." and the doubled slash go, and "c/.." cancels, which gives
  // /a/b/d.
  EXPECT_EQ(ResolveSettingPath("/a/./b//c/../d"), std::filesystem::path("/a/b/d"));
  // "~name" is not the home folder.
  EXPECT_EQ(ResolveSettingPath("~other/x"), (cwd / "~other/x").lexically_normal());
  // "~" has its special meaning at the start of the path; further in it is an ordinary folder
  // name.
  EXPECT_EQ(ResolveSettingPath("a/~"), (cwd / "a/~").lexically_normal());
}

TEST(SettingTypes, Names) {
  using tov::SettingType;
  const std::pair<SettingType, const char*> names[] = {
      {SettingType::Bool, "bool"}, {SettingType::I32, "i32"}, {SettingType::I64, "i64"},
      {SettingType::U32, "u32"},   {SettingType::U64, "u64"}, {SettingType::F64, "f64"},
      {SettingType::String, "string"}, {SettingType::Path, "path"}};
  for (const auto& [type, name] : names) EXPECT_EQ(tov::SettingTypeName(type), name);
  // A number outside the enum gives a fixed word, so a bad type can still be printed in a message.
  EXPECT_EQ(tov::SettingTypeName(static_cast<SettingType>(42)), "unknown");
}

}  // namespace
