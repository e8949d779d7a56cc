// Resolution and aspect-ratio texts.
//
// Users type resolutions in many shapes ("1920 X 1080", "1_920x1_080",
// "1080 P", "4K"), so the text is first normalised: blanks, '-' and '_' are
// dropped and ASCII letters lower-cased. A text with an 'x' inside is then
// read as width x height and nothing else; only a text without one is
// looked up among the presets.
#include "resolution.h"

#include <limits>
#include <string>

#include "tov/base/utf8.h"

namespace tov::ui {
namespace {

struct Preset {
  std::string_view name;
  std::int32_t width;
  std::int32_t height;
};

constexpr Preset kPresets[] = {
    {"480p", 640, 480},     {"540p", 960, 540},     {"720p", 1280, 720},
    {"900p", 1600, 900},    {"1080p", 1920, 1080},  {"1440p", 2560, 1440},
    {"1800p", 3200, 1800},  {"2160p", 3840, 2160},  {"4k", 3840, 2160},
};

// The white-space set of the C classification (isspace in the "C" locale),
// spelled out so the current locale cannot change what is dropped.
constexpr bool IsDropped(char c) noexcept {
  switch (c) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case '-': case '_':
      return true;
    default:
      return false;
  }
}

std::string Normalise(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (!IsDropped(c)) kept.push_back(c);
  }
  return tov::string::utf8_lower_ascii(kept);
}

// A whole run of decimal digits (leading zeros allowed) whose value fits
// i32 and is above zero.
bool ParseDimension(std::string_view digits, std::int32_t& out) noexcept {
  if (digits.empty()) return false;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > kMax) return false;  // stops before the accumulator itself can overflow
  }
  if (value <= 0) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

bool ParseResolution(std::string_view text, std::int32_t& width, std::int32_t& height) {
  const std::string normal = Normalise(text);
  if (normal.empty()) return false;

  const std::size_t x = normal.find('x');
  if (x != std::string::npos && x > 0 && x + 1 < normal.size()) {
    std::int32_t w = 0;
    std::int32_t h = 0;
    const std::string_view view(normal);
    if (!ParseDimension(view.substr(0, x), w) || !ParseDimension(view.substr(x + 1), h)) return false;
    width = w;
    height = h;
    return true;
  }

  for (const Preset& preset : kPresets) {
    if (normal == preset.name) {
      width = preset.width;
      height = preset.height;
      return true;
    }
  }
  return false;
}

std::uint8_t AspectCode(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kAspectRatioValues.size(); ++i) {
    if (text == kAspectRatioValues[i]) return static_cast<std::uint8_t>(i);
  }
  return 0;
}

}  // namespace tov::ui
