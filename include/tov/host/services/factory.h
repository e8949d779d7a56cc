// InterfaceFactory: the table of interfaces a host hands to modules.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/host/services.h"

namespace tov::host {

/// The host's table of interfaces, looked up by exact name bytes and version.
/// Lookups may run on any thread while others register.
class TOV_HOST_API InterfaceFactory final : public IInterfaceFactory {
 public:
  /// An empty table.
  InterfaceFactory();
  ~InterfaceFactory() override;
  /// The object offered under exactly this name and version, or null.
  void* QueryInterface(std::string_view name, std::uint32_t version) override;
  /// Offers `object` (already cast to the named interface type); AlreadyExists when the
  /// name and version are taken, InvalidArgument for an empty name or a null object.
  Result<void> Register(std::string_view name, std::uint32_t version, void* object);
  /// Withdraws what is offered under the name and version; unknown pairs are ignored.
  void Unregister(std::string_view name, std::uint32_t version);

 private:
  struct Entry {
    std::string name;
    std::uint32_t version;
    void* object;
  };
  mutable std::shared_mutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace tov::host
