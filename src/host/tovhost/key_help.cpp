// The caption's overlay and host keys; see key_help.h.
#include "key_help.h"

#include <string_view>

#include "tov/host/services/chord_text.h"

namespace tov::demo {
namespace {

// Builds the caption's key lines from the bind settings. Refresh lists the settings of this scope,
// gets a chord for each from ShownChord and a name from Label, then wraps the items into lines.
// The chords last shown are kept between calls, so a setting whose text stops parsing still has
// one.
constexpr std::string_view kBindScope = "ui.bind.";

// Overlays whose name does not say it well in the caption.
struct Named {
  std::string_view name, label;
};
constexpr Named kLabels[] = {{"frametime", "frame times"}, {"fullscreen_alt", "fullscreen"}};

}  // namespace

KeyHelp::KeyHelp(ISettingsRegistry& registry, std::string host_keys)
    : registry_(registry), host_keys_(std::move(host_keys)) {}

std::string KeyHelp::Label(std::string_view short_name) {
  for (const Named& named : kLabels) {
    if (named.name == short_name) return std::string(named.label);
  }
  std::string label(short_name);
  for (char& c : label) {
    if (c == '_') c = ' ';
  }
  return label;
}

std::string KeyHelp::ShownChord(const SettingBase& setting) {
  const std::string name(setting.GetName());
  std::string* last = nullptr;
  // `last` points into the vector; the emplace_back below, which could move the elements, runs
  // only when it is null.
  for (auto& [known, chord] : last_chords_) {
    if (known == name) last = &chord;
  }
  if (auto chord = host::ParseChordText(setting.GetText())) {
    std::string text = host::FormatChordText(*chord);
    if (last != nullptr) {
      *last = text;
    } else {
      last_chords_.emplace_back(name, text);
    }
    return text;
  }
  if (last != nullptr) return *last;
  // Never a chord since it was read first: the UI keeps the default chord then.
  auto fallback = host::ParseChordText(setting.GetDefaultText());
  return fallback ? host::FormatChordText(*fallback) : std::string();
}

bool KeyHelp::Refresh() {
  std::vector<std::string> items;
  for (SettingBase* setting : registry_.ListSettings(kBindScope)) {
    if (setting == nullptr || setting->GetConstraints().bind == 0) continue;
    const std::string name(setting->GetName());
    // The substr below relies on this prefix: "ui.bind.frametime" becomes "frametime", which Label
    // turns into "frame times".
    if (!name.starts_with(kBindScope)) continue;
    const std::string chord = ShownChord(*setting);
    if (chord.empty()) continue;  // bound to nothing: no key to tell of
    items.push_back(chord + " " + Label(std::string_view(name).substr(kBindScope.size())));
  }
  if (!host_keys_.empty()) items.push_back(host_keys_);

  std::string text, line;
  for (const std::string& item : items) {
    // The 2 is for the separating spaces. A line of 40 takes an item of 10 (52 in all), while one
    // of 11 starts a new line. An item longer than the limit gets a line of its own, uncut.
    if (!line.empty() && line.size() + 2 + item.size() > kLineChars) {
      text += (text.empty() ? "" : "\n") + line;
      line.clear();
    }
    line += (line.empty() ? "" : "  ") + item;
  }
  if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
  // Unchanged text reports false, so the caller can refresh after every pump and pass on only real
  // changes.
  if (text == text_) return false;
  text_ = std::move(text);
  return true;
}

}  // namespace tov::demo
