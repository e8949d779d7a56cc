// The plug-in protocol: how a host finds a module's interfaces.
//
// A module library exports three C functions (see ModuleExports). Through
// them the host lists the interfaces on offer and obtains them by name and
// version; the module object itself is "tov::IModule" version 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/interface.h"

namespace tov {

class IInterfaceFactory;

/// Names an interface across the library boundary; layout is fixed.
struct InterfaceDescriptor {
  const char* name;        ///< NUL-terminated, static lifetime
  std::uint32_t version;   ///< interface version
  std::uint32_t flags;     ///< host-defined meaning
};
static_assert(sizeof(InterfaceDescriptor) == 16);
static_assert(offsetof(InterfaceDescriptor, name) == 0);
static_assert(offsetof(InterfaceDescriptor, version) == 8);
static_assert(offsetof(InterfaceDescriptor, flags) == 12);

/// A module object as the host drives it: Initialize, Start, Stop, Shutdown.
///
/// Threads: the object is not synchronised. The host drives it from one
/// thread at a time ("the driving thread"); Start fixes the UI thread, and
/// Stop is called on that same thread.
class TOV_BASE_API IModule : public IInterface {
 public:
  ~IModule() override;
  /// The module's short name. Threads: any.
  virtual std::string_view GetName() const = 0;                                  // 2
  /// Host interfaces the module needs. Threads: any.
  virtual std::span<const InterfaceDescriptor> GetRequiredInterfaces() const = 0;  // 3
  /// Interfaces the module offers. Threads: any.
  virtual std::span<const InterfaceDescriptor> GetProvidedInterfaces() const = 0;  // 4
  /// Binds the host's services and registers what the module needs with them;
  /// MissingDependency when the host lacks a required interface. Threads: the
  /// driving thread.
  virtual Result<void> Initialize(IInterfaceFactory& factory) = 0;               // 5
  /// Undoes Initialize. Threads: the driving thread.
  virtual void Shutdown() = 0;                                                   // 6
  /// Starts the module; the calling thread becomes its UI thread. Threads: the
  /// driving thread, which must be the one that will pump the UI.
  virtual Result<void> Start() = 0;                                              // 7
  /// Stops it; nothing when not started. Threads: the UI thread.
  virtual void Stop() = 0;                                                       // 8
  /// An interface of the module by name and exact version, or null. Threads:
  /// the driving thread (it may create the object behind the interface).
  virtual void* QueryInterface(std::string_view name, std::uint32_t version) = 0;  // 9
};

// Signatures of the three exports a module library offers.
extern "C" {
/// TovEnumerateInterfaces: copies up to `capacity` descriptors of what the
/// library offers to `destination` (may be null) and answers how many there are.
using TovEnumerateInterfacesFn = std::uint32_t (*)(InterfaceDescriptor* destination, std::uint32_t capacity);
/// TovCreateInterface: the interface of that name and exact version, or null;
/// "tov::IModule" 2 is the library's one module object, which the library owns.
using TovCreateInterfaceFn = void* (*)(const char* name, std::uint32_t version);
/// TovBuildIdentity: the module's build identity, a static NUL-terminated text.
using TovBuildIdentityFn = const char* (*)();
}

}  // namespace tov
