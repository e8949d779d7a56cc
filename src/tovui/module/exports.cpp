// The library's three C exports and the one module object.
//
// The module object lives in constant-initialised storage: it exists, fully formed,
// from the moment the library is mapped, so no export can find it missing. Its
// destructor is registered on the first call of an export that uses it (thread-safe,
// once), with this library's handle, so it runs when the library is unloaded with
// dlclose (or at exit): that destroys the UI system and then the driver, while the
// library's code and the base library are still there.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "module/ui_module.h"
#include "system/ui_system.h"  // the module's members are complete here (constant initialisation)
#include "tov/base/export.h"
#include "tov/host/module.h"

namespace tov::ui {
namespace {

constexpr InterfaceDescriptor kModuleDescriptor = {"tov::IModule", 2, 0};
constexpr std::string_view kModuleInterfaceName = "tov::IModule";

// Storage whose constant initialisation builds the module and whose own destructor
// does nothing, so the module's destruction is tied to first use, not to load.
union ModuleStorage {
  constexpr ModuleStorage() noexcept : module() {}
  ~ModuleStorage() {}
  UIModule module;
};
constinit ModuleStorage g_storage;

// Destroys the module when the library goes.
struct ModuleDestroyer {
  ~ModuleDestroyer() { g_storage.module.~UIModule(); }
};

UIModule& Module() {
  static ModuleDestroyer destroyer;
  return g_storage.module;
}

constexpr char kBuildIdentity[] = "0.11.0.0-dev.unknown";

// The module descriptor plus every provided interface fits in this many records.
constexpr std::size_t kMaxDescriptors = 8;

}  // namespace
}  // namespace tov::ui

extern "C" {

TOV_VISIBLE std::uint32_t TovEnumerateInterfaces(tov::InterfaceDescriptor* destination, std::uint32_t capacity) {
  tov::ui::UIModule& module = tov::ui::Module();
  std::array<tov::InterfaceDescriptor, tov::ui::kMaxDescriptors> list{};
  std::size_t count = 0;
  list[count++] = tov::ui::kModuleDescriptor;
  for (const tov::InterfaceDescriptor& provided : module.GetProvidedInterfaces()) {
    if (std::string_view(provided.name) == tov::ui::kModuleInterfaceName) continue;
    if (count < list.size()) list[count++] = provided;
  }
  if (destination != nullptr) {
    const std::size_t copied = std::min<std::size_t>(count, capacity);
    std::copy_n(list.begin(), copied, destination);
  }
  return static_cast<std::uint32_t>(count);
}

TOV_VISIBLE void* TovCreateInterface(const char* name, std::uint32_t version) {
  tov::ui::UIModule& module = tov::ui::Module();
  if (name == nullptr) return nullptr;
  const std::string_view view(name, std::strlen(name));
  if (view == tov::ui::kModuleInterfaceName && version == 2) return static_cast<tov::IModule*>(&module);
  return module.QueryInterface(view, version);
}

TOV_VISIBLE const char* TovBuildIdentity() { return tov::ui::kBuildIdentity; }

}  // extern "C"

// The exports keep the signatures hosts call them through.
static_assert(std::is_same_v<decltype(&TovEnumerateInterfaces), tov::TovEnumerateInterfacesFn>);
static_assert(std::is_same_v<decltype(&TovCreateInterface), tov::TovCreateInterfaceFn>);
static_assert(std::is_same_v<decltype(&TovBuildIdentity), tov::TovBuildIdentityFn>);
