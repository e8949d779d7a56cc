// Drivers: pluggable back ends chosen by name at run time, and the
// selection that picks them from the host's table of available drivers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/interface.h"

namespace tov {

class IInterfaceFactory;
class IDriverContext;

/// Kinds of drivers. The numbers are ABI.
enum class DriverType : std::uint8_t { Audio = 1, Graphics = 2, UI = 3, Input = 4 };

/// Base of every driver. A driver of type UI is a tov::ui::IUIDriver.
class TOV_BASE_API IDriver : public IInterface, public NonCopyable {
 public:
  ~IDriver() override;
  /// The name it is selected by ("sdl3"). Threads: any.
  virtual std::string_view GetName() const = 0;                                  // 2
  /// Its kind. Threads: any.
  virtual DriverType GetType() const = 0;                                        // 3
  /// Releases what the driver holds; called once before it is destroyed.
  /// Threads: the thread that drives the module that owns it.
  virtual void Shutdown() = 0;                                                   // 4
};

/// One row of a driver table: how to make a driver of a name.
struct DriverEntry {
  DriverType type;              ///< kind of driver
  const char* name;             ///< name users select it by
  const char* description;      ///< one line for listings
  /// Creates the driver; an error when it cannot work here (no display, ...).
  /// Called on the thread that selects drivers.
  Result<std::unique_ptr<IDriver>> (*create)(IInterfaceFactory& factory, IDriverContext& context);
};

/// The host's driver context (interface "tov::IDriverContext", version 2):
/// the table of drivers this host has, in order of preference.
class TOV_BASE_API IDriverContext : public IInterface {
 public:
  ~IDriverContext() override;
  /// The available drivers, preferred first; the table does not change while
  /// it is handed out. Threads: any.
  virtual std::span<const DriverEntry> GetAvailableDrivers() const = 0;
};

/// Chooses drivers of `type` by a comma-separated list of names (blanks
/// around names are ignored; names compare case-sensitively), in the order
/// given, creating each. The empty text means every driver of that type in
/// table order. A name that is not in the table, or whose creation fails,
/// is skipped; if nothing could be created, the error says why (the last
/// creation error, or NotFound "no {type} driver named {names}"). Threads:
/// any; the drivers are created on the calling thread.
TOV_BASE_API Result<std::vector<std::unique_ptr<IDriver>>> SelectDrivers(IInterfaceFactory& factory, DriverType type,
                                                                        std::string_view names,
                                                                        IDriverContext& context);

}  // namespace tov
