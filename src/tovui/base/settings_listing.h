// Listing the host's settings and commands so that what is listed outlives the read.
//
// Another thread may unregister a setting owner and destroy it as soon as the call
// returns, so a pointer from ListSettings read a moment later may point at nothing.
// A host that offers "tov::ISettingsPins" pins the owners of what it lists until the
// guard goes; with a host that does not, the listing is the plain one, as safe as the
// host's own owners make it (owners that go away on the UI thread only).
#pragma once

#include <string_view>
#include <vector>

#include "tov/base/scope_guard.h"
#include "tov/host/services.h"

namespace tov::ui {

/// The host's registry and, where the host offers it, its pins (both borrowed).
struct SettingsAccess {
  ISettingsRegistry* registry = nullptr;  ///< may be null: nothing is listed
  ISettingsPins* pins = nullptr;          ///< may be null: listings are not pinned

  /// Lists what `filter` begins (either output may be null; each is replaced) and
  /// returns the guard that keeps the listed owners registered-or-waited-for.
  ScopeGuard List(std::string_view filter, std::vector<SettingBase*>* settings,
                  std::vector<ConsoleCommand*>* commands) const {
    if (pins != nullptr) return pins->PinListed(filter, settings, commands);
    if (settings != nullptr) {
      settings->clear();
      if (registry != nullptr) *settings = registry->ListSettings(filter);
    }
    if (commands != nullptr) {
      commands->clear();
      if (registry != nullptr) *commands = registry->ListCommands(filter);
    }
    return {};
  }
};

}  // namespace tov::ui
