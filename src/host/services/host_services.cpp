// HostServices: one complete, registered set of host services.
#include <filesystem>
#include <system_error>

#include "tov/base/paths.h"
#include "tov/host/host_services.h"

namespace tov::host {
namespace {

constexpr std::string_view kConfigFileSetting = "paths.config_file";

}  // namespace

HostServices::HostServices(HostOptions options)
    : options_(std::move(options)), app_(options_.app_name, options_.needs_window) {}

Result<std::unique_ptr<HostServices>> HostServices::Create(HostOptions options) {
  std::unique_ptr<HostServices> services(new HostServices(std::move(options)));
  auto built = services->Build();
  if (!built) return ForwardError(built);
  return services;
}

Result<void> HostServices::Build() {
  EnsureHostLogCategory();
  // The sink comes first, so warnings about refused configuration values reach the user.
  if (options_.stderr_sink) {
    stderr_sink_ = std::make_unique<StderrSink>(options_.stderr_level);
    stderr_guard_ = logger_.AttachAnySink(*stderr_sink_);
  }
  for (const DriverEntry& entry : options_.drivers) drivers_.Add(entry);
  if (options_.with_input) {
    input_ = std::make_unique<InputSystem>();
    input_->Bindings().SetSettingsRegistry(&registry_);
  }
  if (options_.with_audio) audio_ = std::make_unique<AudioSystem>();
  if (options_.with_graphics) graphics_ = std::make_unique<GraphicsSystem>();

  // Owners first, so that a bad value for one of their settings on the
  // command line is reported right here rather than kept for later.
  if (auto r = registry_.RegisterOwner(GetPathSettings()); !r) return ForwardError(r);
  paths_registered_ = true;
  if (input_) {
    if (auto r = registry_.RegisterOwner(*input_->GetSettings()); !r) return ForwardError(r);
    input_settings_registered_ = true;
  }

  if (!options_.config_file.empty()) {
    // Saving from the settings browser writes paths.config_file: make it the
    // file that was loaded, independent of later changes of the working folder.
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(options_.config_file, ec);
    if (ec) absolute = options_.config_file;
    if (auto r = registry_.SetSettingTextOn(SettingLayer::Application, kConfigFileSetting, absolute.string()); !r) {
      return ForwardError(r);
    }
    config_path_set_ = true;
    if (options_.config_file_named) {
      // A file the user named and that is not there is most likely a wrong name: the
      // run goes on with the defaults, but the user hears of it.
      std::error_code missing;
      if (std::filesystem::status(options_.config_file, missing).type() == std::filesystem::file_type::not_found) {
        log::Write(HostLogCategory(), log::Level::Warn, "the configuration file {} does not exist, using defaults",
                   options_.config_file.string());
      }
    }
    if (auto r = registry_.LoadFromFile(options_.config_file); !r) return ForwardError(r);
  }
  for (const std::string& assignment : options_.overrides) {
    if (auto r = registry_.ApplyOverride(assignment); !r) return ForwardError(r);
  }

  struct Offer {
    std::string_view name;
    std::uint32_t version;
    void* object;
  };
  const Offer offers[] = {
      {"tov::IDriverContext", 2, static_cast<IDriverContext*>(&drivers_)},
      {"tov::IAppInfo", 1, static_cast<IAppInfo*>(&app_)},
      {"tov::ISettingsRegistry", 1, static_cast<ISettingsRegistry*>(&registry_)},
      {"tov::ISettingsPins", 1, static_cast<ISettingsPins*>(&registry_)},
      {"tov::ILogger", 2, static_cast<ILogger*>(&logger_)},
      {"tov::hid::IInputSystem", 2, input_ ? static_cast<hid::IInputSystem*>(input_.get()) : nullptr},
      {"tov::apu::IAudioSystem", 1, audio_ ? static_cast<apu::IAudioSystem*>(audio_.get()) : nullptr},
      {"tov::gpu::IGraphicsSystem", 1, graphics_ ? static_cast<gpu::IGraphicsSystem*>(graphics_.get()) : nullptr},
  };
  for (const Offer& offer : offers) {
    if (offer.object == nullptr) continue;
    if (auto r = factory_.Register(offer.name, offer.version, offer.object); !r) return ForwardError(r);
  }
  return {};
}

HostServices::~HostServices() {
  // The path settings belong to the process and outlive this object: take
  // back what this host put on them, so that a later host starts clean.
  // Clearing fails only for a frozen setting (nothing changed) or when an
  // observer fails (the layer is gone all the same); a destructor has nobody
  // to report either to, so the results are dropped.
  PathSettings& paths = GetPathSettings();
  if (config_path_set_) (void)paths.config_file.ClearLayer(SettingLayer::Application);
  if (paths_registered_) {
    registry_.UnregisterOwner(paths);
    for (SettingBase* setting : paths.GetSettings()) {
      (void)setting->ClearLayer(SettingLayer::ConfigFile);
      (void)setting->ClearLayer(SettingLayer::CommandLine);
    }
  }
  if (input_settings_registered_) registry_.UnregisterOwner(*input_->GetSettings());
  if (input_) input_->Bindings().SetSettingsRegistry(nullptr);
  stderr_guard_.Reset();
}

void HostServices::FinishStartup() {
  SetRunPhase(RunPhase::Started);
  // Every owner has registered now: a name still unclaimed is most likely a typo.
  registry_.ReportUnclaimedNames();
}

}  // namespace tov::host
