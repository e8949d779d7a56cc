// DriverContext: the drivers a host has, preferred first.
#pragma once

#include <span>
#include <vector>

#include "tov/base/drivers.h"
#include "tov/base/export.h"

namespace tov::host {

/// "tov::IDriverContext" version 2: the drivers this host has, preferred first.
/// Fill it before handing it out; Add is not meant to race with readers.
class TOV_HOST_API DriverContext final : public IDriverContext {
 public:
  /// An empty table.
  DriverContext();
  ~DriverContext() override;
  /// The drivers in the order they were added.
  std::span<const DriverEntry> GetAvailableDrivers() const override;
  /// Appends a driver; earlier entries are preferred.
  void Add(const DriverEntry& entry);

 private:
  std::vector<DriverEntry> entries_;
};

}  // namespace tov::host
