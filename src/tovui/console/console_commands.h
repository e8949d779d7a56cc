// The console's own words and commands.
//
// A console line names a setting, a console command, or one of the two words the
// console handles itself ("clear" and "help"). Those two are not registered anywhere:
// line execution, completion and the input hint know them from the table below. The
// commands this module contributes, "echo" and "find", live in ConsoleCommandTable, a
// setting owner of scope "console" that the UI system registers with the host's
// settings registry like any other owner; from then on the console finds them through
// the registry, exactly as it finds the commands of other modules.
//
// Command output goes to the log category "console" at level info; the console shows
// it because it captures the log.
#pragma once

#include <span>
#include <string_view>

#include "tov/base/console_command.h"
#include "tov/base/settings.h"
#include "tov/host/services.h"

namespace tov::ui {

/// One word the console handles itself.
struct BuiltinCommand {
  std::string_view name;         ///< the word, matched against the whole trimmed line
  std::string_view description;  ///< shown by completion and the input hint
};

/// The built-in words, in the order completion offers them.
inline constexpr BuiltinCommand kBuiltinCommands[] = {
    {"clear", "Empties the console output"},
    {"help", "Lists every setting and command with its value"},
};

/// The built-in word of that exact name, or null.
constexpr const BuiltinCommand* FindBuiltinCommand(std::string_view name) noexcept {
  for (const BuiltinCommand& builtin : kBuiltinCommands) {
    if (builtin.name == name) return &builtin;
  }
  return nullptr;
}

/// The setting owner (scope "console") of the commands "echo" and "find".
class ConsoleCommandTable final : public SettingOwner {
 public:
  /// Creates "echo", then "find", which lists the names `registry` knows.
  explicit ConsoleCommandTable(ISettingsRegistry& registry, ISettingsPins* pins = nullptr);
  /// Destroys "find", then "echo", then the owner base.
  ~ConsoleCommandTable() override;

 private:
  Result<void> Echo(std::string_view arguments);
  Result<void> Find(std::string_view arguments);

  ConsoleCommand echo_;
  ConsoleCommand find_;
  ISettingsRegistry* registry_;
  ISettingsPins* pins_;  // may be null: find's listing is not pinned
};

}  // namespace tov::ui
