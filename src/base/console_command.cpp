// Console commands: named handlers registered with their owner.
#include "tov/base/console_command.h"

#include <exception>

#include <fmt/format.h>

#include "tov/base/settings.h"

namespace tov {

ConsoleCommand::ConsoleCommand(SettingOwner& owner, std::string_view name, std::string_view help, Handler handler)
    : owner_(&owner), name_(name), help_(help), handler_(std::move(handler)) {
  owner.Add(this);
}

ConsoleCommand::~ConsoleCommand() { owner_->Remove(this); }

Result<void> ConsoleCommand::Run(std::string_view arguments) {
  if (!handler_) return MakeError(ErrorCode::InvalidState, fmt::format("{} has nothing to run", name_));
  // The console calls this across the library boundary; a throwing handler
  // becomes an error the console shows, not an exception that unwinds it.
  try {
    return handler_(arguments);
  } catch (const std::exception& exception) {
    return MakeError(ErrorCode::Unknown, fmt::format("{} failed, {}", name_, exception.what()));
  } catch (...) {
    return MakeError(ErrorCode::Unknown, fmt::format("{} failed", name_));
  }
}

}  // namespace tov
