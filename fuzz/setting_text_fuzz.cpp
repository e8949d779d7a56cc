// Setting texts of every type: the conversions alone, and writes into real settings with
// bounds and allowed values. The first byte picks the type, the rest is the text.
//
// Checked on every input:
// - a text that parses renders to a text that parses to the same value (bit for bit for
//   doubles), and rendering that value again gives the same text;
// - a write succeeds exactly when Validate says it would, and then the setting's text is
//   the canonical rendering, its value lies within its bounds and, with a list, is one of
//   the allowed values; a refused write changes neither the text, the value nor the layer;
// - a path resolves to an absolute, lexically normal path, under the home folder when the
//   text starts with "~/".
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/settings.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

template <class T>
bool Same(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, double>) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  } else {
    return a == b;
  }
}

template <class T>
void CheckConversions(std::string_view text) {
  T value{};
  if (!tov::detail::ParseSetting(text, value)) return;
  if constexpr (std::is_same_v<T, double>) Check(std::isfinite(value));
  const std::string rendered = tov::detail::RenderSetting(value);
  T again{};
  Check(tov::detail::ParseSetting(rendered, again));
  Check(Same(value, again));
  Check(tov::detail::RenderSetting(again) == rendered);
}

struct Owner final : tov::SettingOwner {
  Owner() : tov::SettingOwner("fuzz") {
    Bound(small, -5.0, 5.0);
    Bound(wide, -1e18, 1e18);
    Bound(unsigned_small, 0.0, 1000.0);
    Bound(unsigned_big, 10.0, 1.8e19);
    Bound(ratio, 0.25, 240.0);
    minimum_only.EditConstraints().minimum = 0.0;
  }
  static void Bound(tov::SettingBase& setting, double minimum, double maximum) {
    setting.EditConstraints().minimum = minimum;
    setting.EditConstraints().maximum = maximum;
  }
  tov::Setting<bool> flag{*this, "flag", false, ""};
  tov::Setting<std::int32_t> small{*this, "small", 0, ""};
  tov::Setting<std::int64_t> wide{*this, "wide", 0, ""};
  tov::Setting<std::uint32_t> unsigned_small{*this, "unsigned_small", 0, ""};
  tov::Setting<std::uint64_t> unsigned_big{*this, "unsigned_big", 10, ""};
  tov::Setting<double> ratio{*this, "ratio", 60.0, ""};
  tov::Setting<double> minimum_only{*this, "minimum_only", 0.0, ""};
  tov::Setting<std::string> choice{*this, "choice", "4:3", "", std::vector<std::string>{"stretch", "4:3", "", " x"}};
  tov::Setting<std::string> text{*this, "text", "", ""};
  tov::Setting<std::filesystem::path> where{*this, "where", "", ""};
};

template <class T>
void CheckWrite(tov::Setting<T>& setting, std::string_view text, tov::SettingLayer layer) {
  const std::string text_before = setting.GetText();
  const T value_before = setting.Get();
  const tov::SettingLayer layer_before = setting.GetLayer();
  const bool valid = setting.Validate(text).has_value();
  const auto written = setting.SetText(layer, text);
  Check(written.has_value() == valid);
  if (!written) {
    Check(setting.GetText() == text_before);
    Check(Same(setting.Get(), value_before));
    Check(setting.GetLayer() == layer_before);
    return;
  }
  const T value = setting.Get();
  T parsed{};
  Check(tov::detail::ParseSetting(text, parsed));
  Check(Same(value, parsed));
  Check(setting.GetText() == tov::detail::RenderSetting(value));
  Check(setting.GetLayerText(layer) == setting.GetText());
  const tov::SettingConstraints& constraints = setting.GetConstraints();
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    if (constraints.minimum) Check(static_cast<long double>(value) >= static_cast<long double>(*constraints.minimum));
    if (constraints.maximum) Check(static_cast<long double>(value) <= static_cast<long double>(*constraints.maximum));
  }
  if (!constraints.allowed_values.empty()) {
    bool listed = false;
    for (const auto& allowed : constraints.allowed_values) listed = listed || allowed == setting.GetText();
    Check(listed);
  }
  // Clearing the layer again brings the default back.
  Check(setting.ClearLayer(layer).has_value());
  Check(setting.GetText() == setting.GetDefaultText());
}

void CheckPath(std::string_view text) {
  const std::filesystem::path resolved = tov::detail::ResolveSettingPath(std::filesystem::path(std::string(text)));
  if (text.empty()) {
    Check(resolved.empty());
    return;
  }
  Check(resolved.is_absolute());
  Check(resolved == resolved.lexically_normal());
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/' && text.size() >= 2 && text[0] == '~' && text[1] == '/') {
    const std::filesystem::path base = std::filesystem::path(home).lexically_normal();
    // Under the home folder, unless ".." climbs out of it.
    if (text.find("..") == std::string_view::npos) {
      const std::string r = resolved.string();
      std::string b = base.string();
      while (b.size() > 1 && b.back() == '/') b.pop_back();
      Check(r.compare(0, b.size(), b) == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static Owner* owner = new Owner;
  const std::uint8_t pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto layer = static_cast<tov::SettingLayer>(1 + (pick >> 4) % 4);
  switch (pick % 12) {
    case 0: CheckConversions<bool>(text); CheckWrite(owner->flag, text, layer); break;
    case 1: CheckConversions<std::int32_t>(text); CheckWrite(owner->small, text, layer); break;
    case 2: CheckConversions<std::int64_t>(text); CheckWrite(owner->wide, text, layer); break;
    case 3: CheckConversions<std::uint32_t>(text); CheckWrite(owner->unsigned_small, text, layer); break;
    case 4: CheckConversions<std::uint64_t>(text); CheckWrite(owner->unsigned_big, text, layer); break;
    case 5: CheckConversions<double>(text); CheckWrite(owner->ratio, text, layer); break;
    case 6: CheckConversions<double>(text); CheckWrite(owner->minimum_only, text, layer); break;
    case 7: CheckConversions<std::string>(text); CheckWrite(owner->choice, text, layer); break;
    case 8: CheckConversions<std::string>(text); CheckWrite(owner->text, text, layer); break;
    case 9: CheckConversions<std::filesystem::path>(text); CheckWrite(owner->where, text, layer); CheckPath(text); break;
    default: CheckPath(text); break;
  }
  return 0;
}
