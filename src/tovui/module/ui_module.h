// The module object: what the host initialises, starts, stops and shuts down, and the
// name lookup that hands out the UI system's interfaces.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "tov/base/drivers.h"
#include "tov/base/error.h"
#include "tov/base/interface.h"
#include "tov/host/module.h"
#include "tov/host/services.h"

namespace tov::ui {

class UISystem;

/// "tov::IModule" version 2 of the UI module. One per loaded library; its initial
/// state (all null or false) needs no code, so it can live in constant-initialised
/// storage.
class UIModule final : public IModule, public NonCopyable {
 public:
  /// A module with nothing bound, no UI system and no driver.
  constexpr UIModule() noexcept = default;
  /// Destroys the UI system (which stops it) and then the driver it used.
  ~UIModule() override;

  /// "tovui".
  std::string_view GetName() const override;
  /// The four host interfaces the module needs.
  std::span<const InterfaceDescriptor> GetRequiredInterfaces() const override;
  /// "tov::ui::IUISystem" 2 and "tov::ui::IUIControl" 1.
  std::span<const InterfaceDescriptor> GetProvidedInterfaces() const override;
  /// Binds the host's services and registers the log categories and the ui settings.
  Result<void> Initialize(IInterfaceFactory& factory) override;
  /// Unregisters what Initialize registered and lets go of the host's services.
  void Shutdown() override;
  /// Selects the UI driver and starts the UI system on the calling thread.
  Result<void> Start() override;
  /// Stops the UI system and releases the driver.
  void Stop() override;
  /// The UI system as "tov::ui::IUISystem" 2, "tov::ui::IUIControl" 1 or
  /// "tov::IUIThread" 1 (exact name bytes and version); null for anything else.
  void* QueryInterface(std::string_view name, std::uint32_t version) override;

  /// The UI system, created if there is none or the old one went stale at Shutdown.
  UISystem& EnsureSystem();

 private:
  void ReleaseDriver();
  // Stops what a failed Start began and hands its error on.
  Result<void> FailStart(std::unexpected<Error> error);

  const AppInfoRecord* app_info_ = nullptr;      // from IAppInfo, borrowed
  IAppInfo* app_ = nullptr;                      // borrowed
  std::unique_ptr<UISystem> system_;             // owned, created on first need
  bool system_stale_ = false;                    // set by Shutdown: the next use builds a new one
  IInterfaceFactory* factory_ = nullptr;         // borrowed
  ISettingsRegistry* settings_registry_ = nullptr;  // borrowed
  ISettingsPins* settings_pins_ = nullptr;          // borrowed, may be null
  ILogger* logger_ = nullptr;                    // borrowed
  IDriverContext* driver_context_ = nullptr;     // borrowed
  std::unique_ptr<IDriver> driver_;              // owned, selected by Start
};

}  // namespace tov::ui
