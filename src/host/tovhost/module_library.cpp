/*
 * Finds the UI module's shared object, loads it with dlopen and reaches it through three exported
 * functions looked up by name. Open tries the candidate paths in order and returns the first that
 * loads and has all three exports. The other methods call through the stored pointers, which Close
 * clears, so Interfaces, Create and Identity must not be called after it.
 */
#include "module_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace tov::demo {

std::vector<std::filesystem::path> ModuleCandidates() {
  // The variable replaces the whole list, so a wrong path there fails in Open instead of loading
  // another build.
  if (const char* override_path = std::getenv("TOVUI_MODULE"); override_path != nullptr && override_path[0] != '\0') {
    return {std::filesystem::path(override_path)};
  }
  std::vector<std::filesystem::path> candidates;
#ifdef TOVHOST_MODULE_PATH
  candidates.emplace_back(TOVHOST_MODULE_PATH);
#endif
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(self.parent_path() / "libtovui.so");
  return candidates;
}

Result<std::unique_ptr<ModuleLibrary>> ModuleLibrary::Open(const std::vector<std::filesystem::path>& candidates) {
  std::string reasons;
  for (const std::filesystem::path& path : candidates) {
    // RTLD_LOCAL: the module's symbols stay its own; RTLD_NOW: a missing symbol fails here, not later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      reasons += fmt::format("\n  {}: {}", path.string(), why != nullptr ? why : "unknown dlopen failure");
      continue;
    }
    std::unique_ptr<ModuleLibrary> library(new ModuleLibrary());
    library->handle_ = handle;
    library->path_ = path;
    library->enumerate_ = reinterpret_cast<TovEnumerateInterfacesFn>(dlsym(handle, "TovEnumerateInterfaces"));
    library->create_ = reinterpret_cast<TovCreateInterfaceFn>(dlsym(handle, "TovCreateInterface"));
    library->identity_ = reinterpret_cast<TovBuildIdentityFn>(dlsym(handle, "TovBuildIdentity"));
    if (library->enumerate_ == nullptr || library->create_ == nullptr || library->identity_ == nullptr) {
      reasons += fmt::format("\n  {}: not a module (TovEnumerateInterfaces, TovCreateInterface or TovBuildIdentity missing)",
                             path.string());
      continue;  // the destructor closes it
    }
    return library;
  }
  if (candidates.empty()) reasons = "\n  no file to try";
  return MakeError(ErrorCode::NotFound, fmt::format("unable to load the UI module libtovui.so:{}", reasons));
}

ModuleLibrary::~ModuleLibrary() { Close(); }

std::vector<InterfaceDescriptor> ModuleLibrary::Interfaces() const {
  const std::uint32_t count = enumerate_(nullptr, 0);
  std::vector<InterfaceDescriptor> list(count);
  const std::uint32_t filled = enumerate_(list.data(), count);
  // The first call only asked for the count. The smaller number wins: with count 3, filled 2 keeps
  // two entries, and filled 5 keeps three rather than adding empty ones.
  list.resize(std::min(filled, count));
  return list;
}

void* ModuleLibrary::Create(const char* name, std::uint32_t version) const { return create_(name, version); }

std::string ModuleLibrary::Identity() const {
  const char* identity = identity_();
  return identity != nullptr ? identity : "";
}

bool ModuleLibrary::Close() {
  // A repeated call, such as the destructor's after an explicit Close, returns true without
  // probing again, even if the first returned false.
  if (handle_ == nullptr) return true;
  dlclose(handle_);
  handle_ = nullptr;
  enumerate_ = nullptr;
  create_ = nullptr;
  identity_ = nullptr;
  // RTLD_NOLOAD loads nothing and yields a handle only if the library is still resident. That
  // handle holds a new reference, so it is closed too.
  void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (still == nullptr) return true;
  dlclose(still);
  return false;
}

}  // namespace tov::demo
