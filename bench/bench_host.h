// A small host for the benchmarks: the real host services, libtovui.so opened with
// dlopen and driven through its exports only, as a third-party host would.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tov/base/drivers.h"
#include "tov/host/host_services.h"
#include "tov/host/module.h"
#include "tov/ui/ui_system.h"

namespace tov::bench {

/// The module loaded into this process, initialised with a fresh set of host services.
class LoadedUi {
 public:
  /// Loads and initialises the module with these settings and this driver table; null
  /// (with the reason on stderr) when any step fails.
  static std::unique_ptr<LoadedUi> Load(std::vector<std::string> overrides, std::vector<DriverEntry> drivers);
  /// Stops (if started on this thread), shuts down and unloads.
  ~LoadedUi();
  LoadedUi(const LoadedUi&) = delete;
  LoadedUi& operator=(const LoadedUi&) = delete;

  /// Starts the module; the calling thread becomes its UI thread.
  bool Start();
  /// Stops it (on the UI thread).
  void Stop();

  IModule& Module() const { return *module_; }
  ui::IUISystem& Ui() const { return *ui_; }
  ui::IUIControl& Control() const { return *control_; }

 private:
  LoadedUi() = default;
  std::unique_ptr<host::HostServices> services_;
  void* handle_ = nullptr;
  IModule* module_ = nullptr;
  ui::IUISystem* ui_ = nullptr;
  ui::IUIControl* control_ = nullptr;
  bool started_ = false;
};

}  // namespace tov::bench
