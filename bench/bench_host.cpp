/*
 * Opens the UI library at run time and takes it through initialise, start, stop, shutdown and
 * unload. Load fills a LoadedUi step by step, so an early return lets the destructor undo just
 * what was reached. Start and Stop share a flag with the destructor, which tells it whether a stop
 * is still due.
 */
#include "bench_host.h"

#include <dlfcn.h>

#include <utility>

namespace tov::bench {

std::unique_ptr<LoadedUi> LoadedUi::Load(std::vector<std::string> overrides, std::vector<DriverEntry> drivers) {
  std::unique_ptr<LoadedUi> loaded(new LoadedUi());
  host::HostOptions options;
  options.app_name = "Bench";
  options.needs_window = false;
  options.overrides = std::move(overrides);
  options.drivers = std::move(drivers);
  options.stderr_sink = false;
  Result<std::unique_ptr<host::HostServices>> services = host::HostServices::Create(std::move(options));
  if (!services) {
    std::fprintf(stderr, "host services: %s\n", services.error().message.c_str());
    return nullptr;
  }
  loaded->services_ = std::move(*services);
  // RTLD_NOW makes an unresolved function fail here rather than in the middle of a measurement.
  loaded->handle_ = dlopen(TOVUI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (loaded->handle_ == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return nullptr;
  }
  auto create = reinterpret_cast<TovCreateInterfaceFn>(dlsym(loaded->handle_, "TovCreateInterface"));
  if (create == nullptr) {
    std::fprintf(stderr, "libtovui.so has no TovCreateInterface\n");
    return nullptr;
  }
  loaded->module_ = static_cast<IModule*>(create("tov::IModule", 2));
  if (loaded->module_ == nullptr) return nullptr;
  if (Result<void> initialized = loaded->module_->Initialize(loaded->services_->Factory()); !initialized) {
    std::fprintf(stderr, "initialize: %s\n", initialized.error().message.c_str());
    // Cleared so that the destructor skips Shutdown on a module that never initialised; it still
    // closes the library.
    loaded->module_ = nullptr;
    return nullptr;
  }
  loaded->ui_ = static_cast<ui::IUISystem*>(create("tov::ui::IUISystem", 2));
  loaded->control_ = static_cast<ui::IUIControl*>(create("tov::ui::IUIControl", 1));
  if (loaded->ui_ == nullptr || loaded->control_ == nullptr) return nullptr;
  return loaded;
}

// The services are a member, released after this body, so they outlive the module's shutdown and
// unloading.
LoadedUi::~LoadedUi() {
  if (module_ != nullptr) {
    if (started_) module_->Stop();
    module_->Shutdown();
  }
  if (handle_ != nullptr) dlclose(handle_);
}

bool LoadedUi::Start() {
  Result<void> started = module_->Start();
  if (!started) {
    std::fprintf(stderr, "start: %s\n", started.error().message.c_str());
    return false;
  }
  // Set only on success, so a failed start is followed by Shutdown without Stop.
  started_ = true;
  return true;
}

void LoadedUi::Stop() {
  if (!started_) return;
  module_->Stop();
  started_ = false;
}

}  // namespace tov::bench
