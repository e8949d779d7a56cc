// ConsoleState: completion candidates and the hint line of the input.
#include <algorithm>

#include <fmt/format.h>

#include "console/console_commands.h"
#include "console/console_state.h"
#include "console/console_text.h"

namespace tov::ui {

namespace {

// Case counts, and an empty prefix matches every text.
bool StartsWith(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The type names of the hint, by SettingType value.
std::string_view HintTypeName(SettingType type) noexcept {
  // The order must follow the numeric values of SettingType: a type inserted in the enum but not
  // here would shift every later name.
  constexpr std::string_view kNames[] = {"bool", "i32", "i64", "u32", "u64", "f64", "string", "path"};
  const auto index = static_cast<std::size_t>(type);
  // A value past the table reads as "value" instead of indexing out of bounds.
  return index < std::size(kNames) ? kNames[index] : std::string_view("value");
}

}  // namespace

// Candidates hold copies of names and help, so they stay valid after the listing's pin is released
// on return. A setting and a command of the same name both appear.
std::vector<ConsoleCandidate> ConsoleState::BuildCompletions(std::string_view input) const {
  std::vector<ConsoleCandidate> candidates;
  // Only the first word completes; a space anywhere (leading blanks too) ends it.
  if (input.empty() || input.find(' ') != std::string_view::npos) return candidates;

  for (const BuiltinCommand& builtin : kBuiltinCommands) {
    if (StartsWith(builtin.name, input)) {
      candidates.push_back({std::string(builtin.name), std::string(), std::string(builtin.description)});
    }
  }
  // An index, not an iterator, because the appends below may reallocate the vector. With two
  // built-in matches it is 2, and sorting starts at the third candidate.
  const auto first_registered = static_cast<std::ptrdiff_t>(candidates.size());
  if (registry != nullptr) {
    const Listing listing = ListPinned(input);
    for (SettingBase* setting : listing.settings) {
      if (!StartsWith(setting->GetName(), input)) continue;
      candidates.push_back({std::string(setting->GetName()), std::string(setting->GetOwner().GetScope()),
                            std::string(setting->GetHelp())});
    }
    for (ConsoleCommand* command : listing.commands) {
      const std::string_view name = command->GetName();
      if (!StartsWith(name, input)) continue;
      // The group is the part before the first dot: "net.stats" goes under "net". Without a dot,
      // find gives npos and the whole name becomes the group.
      candidates.push_back({std::string(name), std::string(name.substr(0, name.find('.'))), std::string(command->GetHelp())});
    }
  }
  // The built-in words stay first, in table order; the rest by group, then name.
  std::stable_sort(candidates.begin() + first_registered, candidates.end(),
                   [](const ConsoleCandidate& a, const ConsoleCandidate& b) {
                     if (a.group != b.group) return a.group < b.group;
                     return a.name < b.name;
                   });
  // Cut only after sorting, so what is dropped is the end of the shown order, not whatever was
  // registered last.
  if (candidates.size() > kMaxCandidates) candidates.resize(kMaxCandidates);
  return candidates;
}

// Looks only at the first word, so the hint stays while an argument is typed: "volume 5" still
// describes "volume". An unknown word gives an empty hint.
std::string ConsoleState::DescribeInput(std::string_view text) const {
  const std::string_view trimmed = TrimConsoleBlanks(text);
  const std::string_view word = trimmed.substr(0, trimmed.find(' '));
  if (word.empty()) return {};

  if (const BuiltinCommand* builtin = FindBuiltinCommand(word); builtin != nullptr) {
    return fmt::format("{}. {}", word, builtin->description);
  }
  if (registry == nullptr) return {};
  // Must live until the hint is built: its pin keeps the command or setting read below from being
  // destroyed by another thread.
  const Listing listing = ListPinned(word);
  // Commands come before settings, as in Execute, so the hint describes what Enter would run.
  if (ConsoleCommand* command = FindCommand(listing, word); command != nullptr) {
    return fmt::format("{} command. {}", word, command->GetHelp());
  }
  const SettingBase* found = FindSetting(listing, word);
  if (found == nullptr) return {};
  const SettingBase& setting = *found;

  std::string hint =
      fmt::format("{} {} = {}, default {}", word, HintTypeName(setting.GetType()), setting.GetText(), setting.GetDefaultText());
  const SettingConstraints& constraints = setting.GetConstraints();
  if (!constraints.allowed_values.empty()) {
    hint += ", allowed";
    for (const std::string& value : constraints.allowed_values) {
      hint += ' ';
      // An empty allowed value is written as a pair of quotes; otherwise it would show only as a
      // stray space.
      hint += value.empty() ? std::string_view("\"\"") : std::string_view(value);
    }
  }
  // A setting with just one bound shows no range.
  if (constraints.minimum && constraints.maximum) {
    // Shortest form that reads back the same: 0 as "0", 0.5 as "0.5".
    hint += fmt::format(", range {} to {}", *constraints.minimum, *constraints.maximum);
  }
  hint += fmt::format(". {}", setting.GetHelp());
  return hint;
}

}  // namespace tov::ui
