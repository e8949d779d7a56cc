// The module object's lifecycle with the host: Initialize, Start, Stop, Shutdown, and
// the interface lookup.
#include "module/ui_module.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/log_categories.h"
#include "system/ui_system.h"
#include "tov/base/build_stamp.h"
#include "tov/hid/input.h"

namespace tov::ui {

using log::Level;

namespace {

constexpr InterfaceDescriptor kRequiredInterfaces[] = {
    {"tov::IDriverContext", 2, 0},
    {"tov::IAppInfo", 1, 0},
    {"tov::ISettingsRegistry", 1, 0},
    {"tov::ILogger", 2, 0},
};

constexpr InterfaceDescriptor kProvidedInterfaces[] = {
    {"tov::ui::IUISystem", 2, 0},
    {"tov::ui::IUIControl", 1, 1},
};

// The driver text that asks for a headless run (exact bytes).
constexpr std::string_view kNoDriver = "none";

template <class T>
T* QueryHost(IInterfaceFactory& factory, std::string_view name, std::uint32_t version) {
  return static_cast<T*>(factory.QueryInterface(name, version));
}

}  // namespace

UIModule::~UIModule() {
  // The UI system may still use the driver while it stops, so it goes first. This path
  // does not call the driver's Shutdown: the host never stopped the module.
  system_.reset();
  driver_.reset();
}

std::string_view UIModule::GetName() const { return "tovui"; }

std::span<const InterfaceDescriptor> UIModule::GetRequiredInterfaces() const { return kRequiredInterfaces; }

std::span<const InterfaceDescriptor> UIModule::GetProvidedInterfaces() const { return kProvidedInterfaces; }

UISystem& UIModule::EnsureSystem() {
  if (!system_ || system_stale_) {
    auto fresh = std::make_unique<UISystem>();
    std::unique_ptr<UISystem> old = std::exchange(system_, std::move(fresh));
    old.reset();  // stops it, then releases it
    system_stale_ = false;
  }
  return *system_;
}

void* UIModule::QueryInterface(std::string_view name, std::uint32_t version) {
  UISystem& system = EnsureSystem();
  if (name == "tov::ui::IUISystem" && version == 2) return static_cast<IUISystem*>(&system);
  if (name == "tov::ui::IUIControl" && version == 1) return static_cast<IUIControl*>(&system);
  if (name == "tov::IUIThread" && version == 1) return static_cast<IUIThread*>(&system);
  return nullptr;
}

Result<void> UIModule::Initialize(IInterfaceFactory& factory) {
  UISystem& system = EnsureSystem();

  auto* driver_context = QueryHost<IDriverContext>(factory, "tov::IDriverContext", 2);
  auto* app = QueryHost<IAppInfo>(factory, "tov::IAppInfo", 1);
  auto* settings_registry = QueryHost<ISettingsRegistry>(factory, "tov::ISettingsRegistry", 1);
  auto* logger = QueryHost<ILogger>(factory, "tov::ILogger", 2);
  // A host is meant to offer all four; one that does not gets an error instead of a
  // crash on the first use of the missing service.
  for (std::size_t i = 0; i < std::size(kRequiredInterfaces); ++i) {
    const void* found[] = {driver_context, app, settings_registry, logger};
    if (found[i] == nullptr) {
      return MakeError(ErrorCode::MissingDependency,
                       fmt::format("the host offers no {} version {}", kRequiredInterfaces[i].name,
                                   kRequiredInterfaces[i].version));
    }
  }
  driver_context_ = driver_context;
  app_ = app;
  settings_registry_ = settings_registry;
  // Optional: without it the overlays list settings unpinned, as with hosts made before it.
  settings_pins_ = QueryHost<ISettingsPins>(factory, "tov::ISettingsPins", 1);
  logger_ = logger;
  app_info_ = app_->GetAppInfo();
  factory_ = &factory;

  if (Result<void> registered = logger_->RegisterCategories(kModuleCategories); !registered) {
    return ForwardError(registered);
  }
  if (Result<void> registered = settings_registry_->RegisterOwner(system.settings); !registered) {
    logger_->UnregisterCategories(kModuleCategories);
    return ForwardError(registered);
  }
  if (Result<void> registered = settings_registry_->RegisterOwner(system.gui_settings); !registered) {
    settings_registry_->UnregisterOwner(system.settings);
    logger_->UnregisterCategories(kModuleCategories);
    return ForwardError(registered);
  }
  return {};
}

void UIModule::Shutdown() {
  if (settings_registry_ != nullptr && system_) {
    settings_registry_->UnregisterOwner(system_->gui_settings);
    settings_registry_->UnregisterOwner(system_->settings);
  }
  if (logger_ != nullptr) logger_->UnregisterCategories(kModuleCategories);
  system_stale_ = true;
  app_info_ = nullptr;
  app_ = nullptr;
  factory_ = nullptr;
  settings_registry_ = nullptr;
  settings_pins_ = nullptr;
  logger_ = nullptr;
  driver_context_ = nullptr;
}

Result<void> UIModule::Start() {
  if (factory_ == nullptr) return MakeError(ErrorCode::InvalidState, "the UI module is not initialized");
  UISystem& system = EnsureSystem();
  // Starting twice would replace the driver under the running UI system; the running
  // UI stays as it is instead.
  if (system.IsStarted()) {
    return MakeError(ErrorCode::InvalidState, "the UI system already started");
  }

  // A driver still held here belongs to an earlier run that was never stopped (a
  // Shutdown without Stop): the UI system that used it is gone, so it is released
  // properly now. Keeping it would start this run on it whenever the selection below
  // finds nothing.
  ReleaseDriver();

  // The driver, unless a headless run is acceptable and asked for.
  const bool needs_window = app_info_ != nullptr && app_info_->needs_window != 0;
  const std::string driver_names = system.settings.driver.Get();
  if (needs_window || driver_names != kNoDriver) {
    Result<std::vector<std::unique_ptr<IDriver>>> selected =
        SelectDrivers(*factory_, DriverType::UI, driver_names, *driver_context_);
    if (!selected) {
      LogUi(Level::Warn, "ui driver: {}", selected.error().message);
    } else if (!selected->empty() && selected->front()) {
      driver_ = std::move(selected->front());
    }
  }
  IUIDriver* driver = static_cast<IUIDriver*>(driver_.get());

  // Checked before anything else is fetched, so that this failure has nothing to undo.
  if (driver == nullptr && needs_window) return MakeError(ErrorCode::Unavailable, "no UI driver is available");

  // The title's systems; only input may be missing.
  auto* input = QueryHost<hid::IInputSystem>(*factory_, "tov::hid::IInputSystem", 2);
  auto* audio = QueryHost<apu::IAudioSystem>(*factory_, "tov::apu::IAudioSystem", 1);
  auto* graphics = QueryHost<gpu::IGraphicsSystem>(*factory_, "tov::gpu::IGraphicsSystem", 1);
  if (audio == nullptr || graphics == nullptr) {
    return FailStart(MakeError(ErrorCode::MissingDependency, "the UI module finds no audio or graphics system"));
  }

  // An empty title becomes the application's name with the build watermark, on the
  // application layer, so that anything the user configured still wins. Before the UI
  // system starts, because that is when the window opens with its title.
  if (driver != nullptr && system.settings.title.Get().empty() && driver->HasDisplay()) {
    std::string title(app_->GetName());
    title += ' ';
    title += GetBuildStamp();
    if (Result<void> set = system.settings.title.SetText(SettingLayer::Application, title); !set) {
      LogUi(Level::Warn, "window title: {}", set.error().message);
    }
  }

  // The UI system last, with everything it borrows in hand. A failed start, or no
  // window for an application that needs one, leaves nothing running.
  if (Result<void> started = system.Start(driver, input, audio, graphics, settings_registry_, logger_, settings_pins_); !started) {
    return FailStart(ForwardError(started));
  }
  if (needs_window && system.IsHeadless()) {
    return FailStart(MakeError(ErrorCode::Unavailable,
                               "the app needs a window, but the UI driver has no display or the window did not open"));
  }
  return {};
}

Result<void> UIModule::FailStart(std::unexpected<Error> error) {
  // A start that fails leaves nothing running: what it began is stopped as Stop does.
  Stop();
  return error;
}

void UIModule::Stop() {
  if (system_) system_->Stop();
  ReleaseDriver();
}

void UIModule::ReleaseDriver() {
  if (!driver_) return;
  driver_->Shutdown();
  driver_.reset();
}

}  // namespace tov::ui
