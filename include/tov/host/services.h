// Interfaces the host hands to modules by name and version. Every
// interface begins with its destructor; the order of the virtual
// operations is ABI and must not change.
//
// Threads: modules call these from their own threads (the UI thread, a
// presenter's render thread, threads that write settings), so a host
// implements every operation here for any thread unless its comment says
// otherwise. Callbacks a host calls back (observers, sinks) run on the thread
// that caused them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/console_command.h"
#include "tov/base/drivers.h"
#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/interface.h"
#include "tov/base/log.h"
#include "tov/base/scope_guard.h"
#include "tov/base/settings.h"

namespace tov {

/// Hands out the host's interfaces by name and version.
class TOV_BASE_API IInterfaceFactory : public IInterface {
 public:
  ~IInterfaceFactory() override;
  /// The interface of exactly that name and version, or null. The result
  /// points at the interface type the name names (e.g. ILogger*). Threads: any.
  virtual void* QueryInterface(std::string_view name, std::uint32_t version) = 0;  // 2
};

/// The application information record. Byte 3 says whether the application
/// needs a window; the rest is the host's.
struct AppInfoRecord {
  std::uint8_t record_version = 1;  ///< layout version of this record
  std::uint8_t reserved0 = 0;       ///< zero
  std::uint8_t reserved1 = 0;       ///< zero
  std::uint8_t needs_window = 1;    ///< 1: the application cannot run headless
  std::uint32_t reserved2 = 0;      ///< zero
};
static_assert(sizeof(AppInfoRecord) == 8);
static_assert(offsetof(AppInfoRecord, needs_window) == 3);

/// "tov::IAppInfo" version 1.
class TOV_BASE_API IAppInfo : public IInterface {
 public:
  ~IAppInfo() override;
  /// The record; lives as long as the host. Threads: any.
  virtual const AppInfoRecord* GetAppInfo() const = 0;                           // 2
  /// The application's name (may be empty). Threads: any.
  virtual std::string_view GetName() const = 0;                                  // 3
};

/// "tov::ILogger" version 2: the host's logging policy over the base
/// library's logging core.
class TOV_BASE_API ILogger : public IInterface {
 public:
  ~ILogger() override;
  /// Registers categories (all or none); a name already registered is
  /// AlreadyExists. Threads: any.
  virtual Result<void> RegisterCategories(std::span<const log::LogCategory* const> categories) = 0;  // 2
  /// Unregisters them; unknown ones are ignored. Threads: any.
  virtual void UnregisterCategories(std::span<const log::LogCategory* const> categories) = 0;  // 3
  /// Attaches a capture sink; the guard detaches it, waiting for writes in
  /// progress to it. The sink is written from every thread that logs.
  /// Threads: any.
  virtual ScopeGuard AttachSink(log::LogCaptureSink& sink) = 0;                  // 4
  /// Attaches any sink, as AttachSink. Threads: any.
  virtual ScopeGuard AttachAnySink(log::ILogSink& sink) = 0;                     // 5
  /// Sets the threshold of a category by name. Threads: any.
  virtual void SetLevel(std::string_view category, log::Level level) = 0;        // 6
};

/// "tov::ISettingsRegistry" version 1: every setting and console command
/// of the process, by full name.
///
/// Rules of this registry: names are the settings' full dotted names and
/// the commands' bare names; a filter is a name prefix (empty: everything);
/// lists come in owner registration order, then construction order. Values
/// read from the configuration file and from the command line are kept by
/// name and applied to a setting when its owner registers, so owners may
/// come and go. SetSettingText writes the User layer. SaveToFile writes,
/// per setting, the text of its highest ConfigFile or User layer, and keeps
/// every entry of the loaded file that no registered setting claims; it
/// merges with the file as it is on disk when it saves, so what another
/// program changed there and this run did not stays. A pointer it hands out
/// stays valid only while its owner is registered, and another thread may
/// unregister the owner and destroy it at once: a reader other than the
/// owner pins what it reads, through "tov::ISettingsPins" where the host
/// offers it.
class TOV_BASE_API ISettingsRegistry : public IInterface {
 public:
  ~ISettingsRegistry() override;
  /// Registers an owner with its settings and commands; a name already
  /// taken is refused (code AlreadyExists) and nothing is registered.
  /// Threads: any.
  virtual Result<void> RegisterOwner(SettingOwner& owner) = 0;                   // 2
  /// Unregisters an owner; unknown owners are ignored. Threads: any; it may
  /// wait for other threads' calls into the owner's settings to return.
  virtual void UnregisterOwner(SettingOwner& owner) = 0;                         // 3
  /// The setting of that full name, or NotFound "unknown setting {}". The
  /// pointer is valid while its owner stays registered. Threads: any.
  virtual Result<SettingBase*> FindSetting(std::string_view name) = 0;           // 4
  /// Settings whose full names begin with `filter`, valid as FindSetting's.
  /// Threads: any.
  virtual std::vector<SettingBase*> ListSettings(std::string_view filter) = 0;   // 5
  /// Commands whose names begin with `filter`. Threads: any.
  virtual std::vector<ConsoleCommand*> ListCommands(std::string_view filter) = 0;  // 6
  /// The command of that name, or null. Threads: any.
  virtual ConsoleCommand* FindCommand(std::string_view name) = 0;                // 7
  /// Sets a setting's text on the User layer; its observers run on the
  /// calling thread. Threads: any.
  virtual Result<void> SetSettingText(std::string_view name, std::string_view text) = 0;  // 8
  /// Sets a setting's text on a given layer, as SetSettingText. Threads: any.
  virtual Result<void> SetSettingTextOn(SettingLayer layer, std::string_view name, std::string_view text) = 0;  // 9
  /// Clears one layer of a setting, as SetSettingText. Threads: any.
  virtual Result<void> ClearSettingLayer(SettingLayer layer, std::string_view name) = 0;  // 10
  /// Reads a TOML configuration file onto the ConfigFile layer. A missing
  /// file is not an error; a malformed one is (nothing of it is applied).
  /// Threads: any.
  virtual Result<void> LoadFromFile(const std::filesystem::path& path) = 0;      // 11
  /// Applies one "name=value" override onto the CommandLine layer. Threads: any.
  virtual Result<void> ApplyOverride(std::string_view assignment) = 0;           // 12
  /// The file LoadFromFile read last (empty before). Threads: any.
  virtual std::filesystem::path GetLoadedPath() const = 0;                       // 13
  /// Writes the configuration file (atomically). Threads: any.
  virtual Result<void> SaveToFile(const std::filesystem::path& path) = 0;        // 14
};

/// "tov::ISettingsPins" version 1: pins of the settings registry's owners, offered
/// by a host beside "tov::ISettingsRegistry" 1 (whose operations stay as they are)
/// and usually the same object. A module asks for it and, where a host does not
/// offer it, lists through the registry alone, as it did before pins existed.
class TOV_BASE_API ISettingsPins : public IInterface {
 public:
  ~ISettingsPins() override;
  /// Lists as ListSettings and ListCommands do, into `settings` and `commands`
  /// (each cleared first, its capacity kept; either may be null), and pins the
  /// owners of what it listed: until the returned guard is reset, every pointer
  /// listed stays valid, however long it is read. UnregisterOwner of a pinned
  /// owner on another thread takes it out of the registry at once (it is found
  /// and listed no more) but returns only once the pin is released, so the
  /// owner is not destroyed under a reader. On the thread that pinned,
  /// UnregisterOwner does not wait for its own pin. Hold a pin briefly (one
  /// frame), and never wait for another thread while holding it: that thread
  /// may be waiting in UnregisterOwner. Reset the guard before the registry
  /// goes. Threads: any; the guard may be reset on any thread.
  virtual ScopeGuard PinListed(std::string_view filter, std::vector<SettingBase*>* settings,
                               std::vector<ConsoleCommand*>* commands) = 0;   // 2
};

}  // namespace tov

namespace tov::apu {
/// "tov::apu::IAudioSystem" version 1: the title's audio. SetFocused is the
/// 8th operation (the destructor being the 1st); the UI module calls it.
class TOV_BASE_API IAudioSystem : public IInterface {
 public:
  ~IAudioSystem() override;
  /// Name of the audio back end. Threads: any.
  virtual std::string_view GetName() const = 0;                                  // 2
  /// Output sample rate in Hz. Threads: any.
  virtual std::uint32_t GetSampleRate() const = 0;                               // 3
  /// Output channel count. Threads: any.
  virtual std::uint32_t GetChannelCount() const = 0;                             // 4
  /// Sets the master volume, 0..1. Threads: any.
  virtual void SetMasterVolume(float volume) = 0;                                // 5
  /// The master volume, 0..1. Threads: any.
  virtual float GetMasterVolume() const = 0;                                     // 6
  /// Mutes or unmutes the output. Threads: any.
  virtual void SetMuted(bool muted) = 0;                                         // 7
  /// Told whenever the window gains or loses focus. Threads: any; the UI
  /// system calls it on the UI thread.
  virtual void SetFocused(bool focused) = 0;                                     // 8
  /// The focus it was last told. Threads: any.
  virtual bool IsFocused() const = 0;                                            // 9
  /// Whether the output is muted. Threads: any.
  virtual bool IsMuted() const = 0;                                              // 10
};
}  // namespace tov::apu

struct ImDrawData;

namespace tov::gpu {
/// Frame figures of the title's presenter (24 bytes).
struct FrameStats {
  double frame_time_ms = 0.0;  ///< milliseconds per frame
  double frame_rate = 0.0;     ///< frames per second
  std::uint64_t samples = 0;   ///< 0: no figures yet
};
static_assert(sizeof(FrameStats) == 24);

/// "tov::gpu::IGraphicsSystem" version 1: the title's graphics.
class TOV_BASE_API IGraphicsSystem : public IInterface {
 public:
  ~IGraphicsSystem() override;
  /// Name of the graphics system. Threads: any.
  virtual std::string_view GetName() const = 0;                                  // 2
  /// Whether it is ready to present. Threads: any.
  virtual bool IsReady() const = 0;                                              // 3
  /// Name of its rendering back end ("opengl", "vulkan", "software", ...).
  /// Threads: any.
  virtual std::string GetDriverName() const = 0;                                 // 4
  /// Told when the window's pixel size changed. Threads: any.
  virtual void OnWindowResized(std::int32_t width, std::int32_t height) = 0;     // 5
  /// The latest frame figures. Threads: any, also while frames are reported.
  virtual FrameStats GetFrameStats() const = 0;                                  // 6
  /// Records one presented frame of `frame_time_ms` (its presenter calls it).
  /// Threads: any, normally the render thread.
  virtual void ReportFrame(double frame_time_ms) = 0;                            // 7
};
}  // namespace tov::gpu
