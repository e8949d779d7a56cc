// Driver selection by name from the host's driver table.
#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "tov/base/drivers.h"

namespace tov {
namespace {

// The switch has no default, so a value outside the four falls through to "unknown" and error
// messages can still be built.
std::string_view TypeName(DriverType type) noexcept {
  switch (type) {
    case DriverType::Audio: return "audio";
    case DriverType::Graphics: return "graphics";
    case DriverType::UI: return "ui";
    case DriverType::Input: return "input";
  }
  return "unknown";
}

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the caller's text, so it must not outlive it; text of blanks alone
// gives an empty view.
std::string_view Trim(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Building a string_view from a null pointer is undefined, so a null name becomes an empty one.
// SelectDrivers skips empty names in a list, so such an entry is reachable only when the list is
// blank.
std::string_view NameOf(const DriverEntry& entry) noexcept {
  return entry.name != nullptr ? std::string_view(entry.name) : std::string_view();
}

// Runs one entry's create; a failure of any kind becomes an error value.
Result<std::unique_ptr<IDriver>> Create(const DriverEntry& entry, IInterfaceFactory& factory,
                                        IDriverContext& context) {
  if (entry.create == nullptr) {
    return MakeError(ErrorCode::Unavailable, fmt::format("the {} driver {} cannot be created", TypeName(entry.type),
                                                         NameOf(entry)));
  }
  try {
    auto created = entry.create(factory, context);
    // A success that holds a null pointer becomes an error here, so SelectDrivers never returns a
    // null driver. An error from the entry itself passes through unchanged.
    if (created && *created == nullptr) {
      return MakeError(ErrorCode::Unavailable,
                       fmt::format("the {} driver {} created nothing", TypeName(entry.type), NameOf(entry)));
    }
    return created;
  } catch (const std::exception& exception) {
    return MakeError(ErrorCode::Unknown, fmt::format("the {} driver {} failed, {}", TypeName(entry.type),
                                                     NameOf(entry), exception.what()));
  } catch (...) {
    return MakeError(ErrorCode::Unknown,
                     fmt::format("the {} driver {} failed", TypeName(entry.type), NameOf(entry)));
  }
}

}  // namespace

// Drivers come back in the order of the names given, or in table order for a blank list. One that
// fails to create is passed over as long as another succeeds.
Result<std::vector<std::unique_ptr<IDriver>>> SelectDrivers(IInterfaceFactory& factory, DriverType type,
                                                           std::string_view names, IDriverContext& context) {
  const std::span<const DriverEntry> table = context.GetAvailableDrivers();

  // The entries to try, in order: the named ones, or every one of the type.
  std::vector<const DriverEntry*> wanted;
  const std::string_view list = Trim(names);
  if (list.empty()) {
    for (const DriverEntry& entry : table) {
      if (entry.type == type) wanted.push_back(&entry);
    }
  } else {
    std::size_t start = 0;
    // The last name sets comma to the list's size, so start ends one past it and stops the loop.
    // For "a, b" (size 4) start goes 0, 2, 5. With "a," it reaches 2, equal to the size, where
    // substr is still valid and yields an empty name.
    while (start <= list.size()) {
      std::size_t comma = list.find(',', start);
      if (comma == std::string_view::npos) comma = list.size();
      const std::string_view name = Trim(list.substr(start, comma - start));
      // Advance before the empty-name check, or its continue would repeat the same position
      // forever.
      start = comma + 1;
      if (name.empty()) continue;
      for (const DriverEntry& entry : table) {
        // The match is exact and case-sensitive, and the first entry of the type wins. A name that
        // matches nothing is skipped without an error of its own.
        if (entry.type != type || NameOf(entry) != name) continue;
        // A name given twice is still one driver.
        if (std::find(wanted.begin(), wanted.end(), &entry) == wanted.end()) wanted.push_back(&entry);
        break;
      }
    }
  }

  std::vector<std::unique_ptr<IDriver>> drivers;
  std::optional<Error> last_error;
  for (const DriverEntry* entry : wanted) {
    auto created = Create(*entry, factory, context);
    if (created) {
      drivers.push_back(std::move(*created));
    } else {
      // Each failure replaces the one before, so only the last is reported, and only if no driver
      // was created.
      last_error = std::move(created.error());
    }
  }
  if (!drivers.empty()) return drivers;
  if (last_error) return std::unexpected(std::move(*last_error));
  // No error was recorded, so nothing was tried: the type has no entries, or no name matched.
  if (list.empty()) {
    return MakeError(ErrorCode::NotFound, fmt::format("no {} driver is available", TypeName(type)));
  }
  return MakeError(ErrorCode::NotFound, fmt::format("no {} driver named {}", TypeName(type), list));
}

}  // namespace tov
