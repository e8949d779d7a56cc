// libtovui.so opened with dlopen and reached only through its three C
// exports: no link-time shortcut into the module.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tov/base/error.h"
#include "tov/host/module.h"

namespace tov::demo {

/// The files tovhost tries to load the module from, in order: $TOVUI_MODULE
/// alone when it is set; otherwise the library of the build tree tovhost
/// was built in, then libtovui.so beside the executable.
std::vector<std::filesystem::path> ModuleCandidates();

/// An opened module library.
class ModuleLibrary {
 public:
  /// Opens the first candidate that loads and has the three exports; the
  /// error lists what every candidate said.
  static Result<std::unique_ptr<ModuleLibrary>> Open(const std::vector<std::filesystem::path>& candidates);
  /// Unloads the library if Close was not called.
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  /// The interfaces the library lists (TovEnumerateInterfaces).
  std::vector<InterfaceDescriptor> Interfaces() const;
  /// TovCreateInterface.
  void* Create(const char* name, std::uint32_t version) const;
  /// TovBuildIdentity.
  std::string Identity() const;
  /// The file it was loaded from.
  const std::filesystem::path& Path() const noexcept { return path_; }
  /// dlclose; true when the library has left the process afterwards.
  bool Close();

 private:
  ModuleLibrary() = default;
  void* handle_ = nullptr;
  std::filesystem::path path_;
  TovEnumerateInterfacesFn enumerate_ = nullptr;
  TovCreateInterfaceFn create_ = nullptr;
  TovBuildIdentityFn identity_ = nullptr;
};

}  // namespace tov::demo
