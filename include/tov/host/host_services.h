// The host services library (tovhostsvc): real implementations of every
// interface a host hands to modules, one header per service below
// tov/host/services/, and HostServices, which builds and owns a complete set
// of them for a host executable or a test. This header brings every service,
// the chord texts and the host's command line along.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tov/base/drivers.h"
#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/log.h"
#include "tov/base/scope_guard.h"
#include "tov/host/services/app_info.h"
#include "tov/host/services/audio_system.h"
#include "tov/host/services/chord_text.h"
#include "tov/host/services/command_line.h"
#include "tov/host/services/driver_context.h"
#include "tov/host/services/factory.h"
#include "tov/host/services/graphics_system.h"
#include "tov/host/services/host_log.h"
#include "tov/host/services/input_bindings.h"
#include "tov/host/services/input_system.h"
#include "tov/host/services/logger.h"
#include "tov/host/services/settings_registry.h"
#include "tov/host/services/stderr_sink.h"

namespace tov::host {

/// What HostServices::Create builds.
struct HostOptions {
  std::string app_name = "Demo";              ///< the application's name
  bool needs_window = true;                   ///< the application cannot run headless
  std::filesystem::path config_file;          ///< TOML file to load (empty: none)
  bool config_file_named = false;             ///< the user named it (--config): a missing one is warned about
  std::vector<std::string> overrides;         ///< "name=value" assignments, in order
  std::vector<DriverEntry> drivers;           ///< the driver table, preferred first
  bool with_input = true;                     ///< offer a title input system
  bool with_audio = true;                     ///< offer an audio system
  bool with_graphics = true;                  ///< offer a graphics system
  bool stderr_sink = true;                    ///< print messages to stderr
  log::Level stderr_level = log::Level::Warn; ///< lowest level printed to stderr
};

/// A complete set of host services, registered in its own interface factory:
/// "tov::IDriverContext" 2, "tov::IAppInfo" 1, "tov::ISettingsRegistry" 1,
/// "tov::ILogger" 2, and when enabled "tov::hid::IInputSystem" 2,
/// "tov::apu::IAudioSystem" 1, "tov::gpu::IGraphicsSystem" 1. The base library's
/// path settings and the input settings are registered with its registry; with a
/// configuration file, "paths.config_file" names it (Application layer), so that
/// saving writes the file that was loaded.
class TOV_HOST_API HostServices final : public NonCopyable {
 public:
  /// Builds everything; a configuration file or an override that fails is the error returned.
  static Result<std::unique_ptr<HostServices>> Create(HostOptions options);
  ~HostServices();

  /// Marks the end of the host's start-up (settings of apply mode 2 freeze) and
  /// warns about configuration entries and overrides that no setting claims.
  void FinishStartup();

  /// The interface factory to give modules.
  InterfaceFactory& Factory() noexcept { return factory_; }
  /// The application information.
  AppInfo& App() noexcept { return app_; }
  /// The driver table.
  DriverContext& Drivers() noexcept { return drivers_; }
  /// The logger.
  Logger& GetLogger() noexcept { return logger_; }
  /// The settings registry.
  SettingsRegistry& Registry() noexcept { return registry_; }
  /// The title input system, or null when disabled.
  InputSystem* Input() noexcept { return input_.get(); }
  /// The audio system, or null when disabled.
  AudioSystem* Audio() noexcept { return audio_.get(); }
  /// The graphics system, or null when disabled.
  GraphicsSystem* Graphics() noexcept { return graphics_.get(); }
  /// The stderr sink, or null when disabled.
  StderrSink* GetStderrSink() noexcept { return stderr_sink_.get(); }
  /// The options it was built from.
  const HostOptions& Options() const noexcept { return options_; }

 private:
  explicit HostServices(HostOptions options);
  Result<void> Build();

  HostOptions options_;
  InterfaceFactory factory_;
  AppInfo app_;
  DriverContext drivers_;
  Logger logger_;
  SettingsRegistry registry_;
  std::unique_ptr<InputSystem> input_;
  std::unique_ptr<AudioSystem> audio_;
  std::unique_ptr<GraphicsSystem> graphics_;
  std::unique_ptr<StderrSink> stderr_sink_;
  ScopeGuard stderr_guard_;
  bool paths_registered_ = false;
  bool input_settings_registered_ = false;
  bool config_path_set_ = false;
};

}  // namespace tov::host
