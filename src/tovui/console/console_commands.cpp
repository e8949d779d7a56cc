// "echo" and "find".
#include "console/console_commands.h"

#include "base/log_categories.h"
#include "base/settings_listing.h"
#include "console/console_text.h"

namespace tov::ui {

using log::Level;

// Both handlers capture `this` and read `registry_` and `pins_` only when a command runs, so it
// doesn't matter that these members are initialized after the commands. The registry is borrowed
// and must outlive this table.
ConsoleCommandTable::ConsoleCommandTable(ISettingsRegistry& registry, ISettingsPins* pins)
    : SettingOwner("console"),
      echo_(*this, "echo", "Echo arguments to the console",
            [this](std::string_view arguments) { return Echo(arguments); }),
      find_(*this, "find", "List setting and command names containing a substring",
            [this](std::string_view arguments) { return Find(arguments); }),
      registry_(&registry),
      pins_(pins) {}

ConsoleCommandTable::~ConsoleCommandTable() = default;

// Unlike Find, keeps the argument text untrimmed; empty arguments still log a line.
Result<void> ConsoleCommandTable::Echo(std::string_view arguments) {
  // The argument text is the whole message: "{}" with it as its only argument.
  LogConsole(Level::Info, "{}", arguments);
  return {};
}

Result<void> ConsoleCommandTable::Find(std::string_view arguments) {
  const std::string_view needle = TrimConsoleBlanks(arguments);
  if (needle.empty()) {
    LogConsole(Level::Info, "find: usage: find <substr>");
    return {};
  }
  // Every match counts, also when the category is switched off and its line is not written.
  std::size_t matches = 0;
  std::vector<SettingBase*> settings;
  std::vector<ConsoleCommand*> commands;
  // The guard needs a name: a discarded temporary would end before the loops below use the listed
  // pointers.
  const ScopeGuard pin = SettingsAccess{registry_, pins_}.List({}, &settings, &commands);
  for (SettingBase* setting : settings) {
    // Plain, case-sensitive substring test: "screen" matches "ui.fullscreen", "Screen" does not.
    if (setting->GetName().find(needle) == std::string_view::npos) continue;
    LogConsole(Level::Info, "  {}", setting->GetName());
    ++matches;
  }
  for (ConsoleCommand* command : commands) {
    if (command->GetName().find(needle) == std::string_view::npos) continue;
    LogConsole(Level::Info, "  {}", command->GetName());
    ++matches;
  }
  // Settings and commands share the count, so two settings and one command give 3; zero matches
  // still succeed.
  LogConsole(Level::Info, "find: {} match(es) for '{}'", matches, needle);
  return {};
}

}  // namespace tov::ui
