// Console commands: named actions that the console runs by name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/interface.h"

namespace tov {

class SettingOwner;

/// A command of an owner. Its name is registered bare ("echo"), without the
/// owner's scope, because that is what a user types.
class TOV_BASE_API ConsoleCommand : public NonCopyable {
 public:
  /// The handler: receives the argument text (already cut from the line).
  using Handler = std::move_only_function<Result<void>(std::string_view arguments)>;
  /// Adds the command to `owner`.
  ConsoleCommand(SettingOwner& owner, std::string_view name, std::string_view help, Handler handler);
  /// Removes the command from its owner.
  virtual ~ConsoleCommand();
  /// The name.
  std::string_view GetName() const noexcept { return name_; }
  /// The help text.
  std::string_view GetHelp() const noexcept { return help_; }
  /// The owner.
  SettingOwner& GetOwner() const noexcept { return *owner_; }
  /// Runs the handler with the argument text, on the calling thread. Threads:
  /// any, as far as the handler allows; the console runs commands on the UI thread.
  Result<void> Run(std::string_view arguments);

 private:
  SettingOwner* owner_;
  std::string name_;
  std::string help_;
  Handler handler_;
};

}  // namespace tov
