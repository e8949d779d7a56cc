// Text conversions of setting values, and path resolution.
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "home.h"
#include "tov/base/settings.h"
#include "tov/base/utf8.h"

namespace tov::detail {
namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsNoCase(std::string_view text, std::string_view lower) noexcept {
  return tov::string::utf8_equals_ascii_nocase(text, lower);
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Optional sign (a '-' only for signed types), then decimal digits only.
template <class T>
bool ParseInteger(std::string_view text, T& out) noexcept {
  text = Trim(text);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    if (negative && !std::is_signed_v<T>) return false;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  for (char c : digits) {
    if (!IsDigit(c)) return false;
  }
  // from_chars takes the '-' itself (keeps the full negative range) but not '+'.
  const std::string_view number = negative ? text : digits;
  T value{};
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, 10);
  if (error != std::errc() || end != number.data() + number.size()) return false;
  out = value;
  return true;
}

template <class T>
std::string RenderInteger(T value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

}  // namespace

bool ParseSetting(std::string_view text, bool& out) {
  text = Trim(text);
  for (std::string_view yes : {"true", "yes", "on", "1"}) {
    if (EqualsNoCase(text, yes)) {
      out = true;
      return true;
    }
  }
  for (std::string_view no : {"false", "no", "off", "0"}) {
    if (EqualsNoCase(text, no)) {
      out = false;
      return true;
    }
  }
  return false;
}

bool ParseSetting(std::string_view text, std::int32_t& out) { return ParseInteger(text, out); }
bool ParseSetting(std::string_view text, std::int64_t& out) { return ParseInteger(text, out); }
bool ParseSetting(std::string_view text, std::uint32_t& out) { return ParseInteger(text, out); }
bool ParseSetting(std::string_view text, std::uint64_t& out) { return ParseInteger(text, out); }

bool ParseSetting(std::string_view text, double& out) {
  text = Trim(text);
  std::string_view number = text;
  if (!number.empty() && number.front() == '+') {
    number.remove_prefix(1);
    if (!number.empty() && number.front() == '-') return false;
  }
  // from_chars reads the '-' itself but also "inf", "nan" and "infinity":
  // the first character after the sign must be a digit or a point.
  const std::size_t first = !number.empty() && number.front() == '-' ? 1 : 0;
  if (first >= number.size() || !(IsDigit(number[first]) || number[first] == '.')) return false;
  double value = 0.0;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

bool ParseSetting(std::string_view text, std::string& out) {
  out.assign(text);
  return true;
}

bool ParseSetting(std::string_view text, std::filesystem::path& out) {
  out = std::filesystem::path(std::string(text));
  return true;
}

std::string RenderSetting(bool value) { return value ? "true" : "false"; }
std::string RenderSetting(std::int32_t value) { return RenderInteger(value); }
std::string RenderSetting(std::int64_t value) { return RenderInteger(value); }
std::string RenderSetting(std::uint32_t value) { return RenderInteger(value); }
std::string RenderSetting(std::uint64_t value) { return RenderInteger(value); }

std::string RenderSetting(double value) {
  // The shortest text that reads back to exactly this value; to_chars picks
  // plain or scientific notation, whichever is shorter ("60", "1e+300").
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

std::string RenderSetting(const std::string& value) { return value; }

std::string RenderSetting(const std::filesystem::path& value) { return value.string(); }

std::filesystem::path ResolveSettingPath(const std::filesystem::path& path) {
  if (path.empty()) return path;
  std::filesystem::path resolved = path;
  const std::string& text = path.native();
  // Only "~" and "~/..." name the home folder; "~name" is an ordinary name.
  if (text[0] == '~' && (text.size() == 1 || text[1] == '/')) {
    const std::filesystem::path home = internal::HomeFolder();
    if (!home.empty()) {
      // Every slash after the "~" goes: "~//etc/x" is a folder under the
      // home folder, and appending "/etc/x" would replace the home folder.
      const std::size_t rest = text.find_first_not_of('/', 1);
      resolved = rest == std::string::npos ? home : home / text.substr(rest);
    }
  }
  if (resolved.is_relative()) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (!error) resolved = current / resolved;
  }
  return resolved.lexically_normal();
}

}  // namespace tov::detail
