// SettingsRegistry: the settings of every owner, the configuration file and the
// command-line overrides.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/settings.h"
#include "tov/host/services.h"

namespace tov::host {

/// "tov::ISettingsRegistry" version 1 (rules in the interface's comment).
///
/// Decisions of this implementation:
/// - An owner's settings and commands are those it has when it registers.
/// - Setting names and command names are two separate name spaces.
/// - Loading a file replaces what the previous load put on the ConfigFile
///   layer: a setting the new file no longer names loses its ConfigFile text.
///   A missing file loads as an empty one.
/// - ClearSettingLayer on ConfigFile (CommandLine) also forgets the value
///   kept by name from the file (the command line), so a later save or a
///   later registration does not bring it back.
/// - SaveToFile reads the file again just before it replaces it, under a
///   lock that no other save of this process passes meanwhile, and merges:
///   saving the loaded file keeps what is on disk then (entries another
///   program added, values it changed or removed) and writes over it only
///   what this run changed since the load or its own last save of the file:
///   a setting whose ConfigFile or User text holds another value than the
///   file had, and a name whose file value ClearSettingLayer dropped. Saving
///   to another file writes every setting's value, the loaded file's entries
///   and that file's own. So a value a setting refused, an array or an empty
///   table of the file survives a save; a file there that does not parse is
///   not replaced.
/// - UnregisterOwner waits until calls of other threads into that owner's
///   settings (made by this registry) have returned, and until pins of other
///   threads on it (PinListed) are released; afterwards the registry never
///   touches the owner again.
/// - No lock of the registry is held while a setting runs SetText, so
///   observers may call back into the registry.
class TOV_HOST_API SettingsRegistry final : public ISettingsRegistry, public ISettingsPins {
 public:
  /// An empty registry; registers the "host" log category if needed.
  SettingsRegistry();
  ~SettingsRegistry() override;
  /// Registers an owner; a full setting name or command name already taken is AlreadyExists.
  Result<void> RegisterOwner(SettingOwner& owner) override;
  /// Unregisters an owner (see the class comment for the wait).
  void UnregisterOwner(SettingOwner& owner) override;
  /// The setting of that full name, or NotFound "unknown setting {}".
  Result<SettingBase*> FindSetting(std::string_view name) override;
  /// Settings whose full names begin with `filter`, in registration order.
  std::vector<SettingBase*> ListSettings(std::string_view filter) override;
  /// Commands whose names begin with `filter`, in registration order.
  std::vector<ConsoleCommand*> ListCommands(std::string_view filter) override;
  /// The command of exactly that name, or null.
  ConsoleCommand* FindCommand(std::string_view name) override;
  /// Sets a setting's text on the User layer.
  Result<void> SetSettingText(std::string_view name, std::string_view text) override;
  /// Sets a setting's text on the given layer.
  Result<void> SetSettingTextOn(SettingLayer layer, std::string_view name, std::string_view text) override;
  /// Clears one layer of a setting (and what is kept by name for that layer).
  Result<void> ClearSettingLayer(SettingLayer layer, std::string_view name) override;
  /// Reads a TOML file onto the ConfigFile layer; a malformed file is ParseError
  /// naming the file, line and reason, and nothing of it is applied.
  Result<void> LoadFromFile(const std::filesystem::path& path) override;
  /// Applies "name=value" (split at the first '=', name trimmed) on the CommandLine layer.
  Result<void> ApplyOverride(std::string_view assignment) override;
  /// The file LoadFromFile was given last (empty before).
  std::filesystem::path GetLoadedPath() const override;
  /// Writes the configuration file atomically, merged with the file on disk (see the class comment).
  Result<void> SaveToFile(const std::filesystem::path& path) override;
  /// Lists settings and commands with their owners pinned (see the interface).
  ScopeGuard PinListed(std::string_view filter, std::vector<SettingBase*>* settings,
                       std::vector<ConsoleCommand*>* commands) override;
  /// Pins the owner of the setting of exactly that full name, as PinListed does, and
  /// hands the setting out; null (with an empty guard) when no setting has that name.
  /// A lookup by name: it costs the same however many settings there are.
  ScopeGuard PinNamed(std::string_view name, SettingBase*& setting);
  /// Counts the owners registered and unregistered so far: what a reader learnt of the
  /// listed settings (which are bind settings, for one) holds while it is unchanged.
  std::uint64_t OwnersGeneration() const;

  /// Warns (category "host", level warn) about every entry of the loaded file and
  /// every command-line override that no registered setting claims, naming where it
  /// came from and the closest known name, if one is close. The entries stay kept and
  /// saved as before. The host calls it once start-up is done, when every owner that
  /// is going to register has; before that a name may simply belong to a later owner.
  /// Returns the number of names warned about.
  std::size_t ReportUnclaimedNames();

  /// The known name closest to a name no setting has ("ui.window_widht" ->
  /// "ui.window_width"), or empty when none is close enough to be a likely typo.
  static std::string ClosestName(std::string_view name, const std::vector<std::string_view>& known);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tov::host
