// The host services library (tovhostsvc): real implementations of every
// interface a host hands to modules, and HostServices, which builds and
// owns a complete set of them for a host executable or a test.
//
// Contents
//   [1] log category of the host services
//   [2] interface factory, application information, driver context
//   [3] logger and the stderr sink
//   [4] settings registry (configuration file, command-line overrides)
//   [5] chord text
//   [6] title input: bindings, input system
//   [7] audio and graphics systems
//   [8] HostServices and the command line of a host
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/drivers.h"
#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/log.h"
#include "tov/base/scope_guard.h"
#include "tov/base/settings.h"
#include "tov/hid/input.h"
#include "tov/hid/keys.h"
#include "tov/host/services.h"

namespace tov::host {

// ---------------------------------------------------------------------------
// [1] Log category
// ---------------------------------------------------------------------------

/// The category every message of the host services is written under ("host").
TOV_HOST_API const log::LogCategory& HostLogCategory() noexcept;
/// Registers the "host" category with the logging core once per process; later calls do nothing.
TOV_HOST_API void EnsureHostLogCategory();

// ---------------------------------------------------------------------------
// [2] Interface factory, application information, driver context
// ---------------------------------------------------------------------------

/// The host's table of interfaces, looked up by exact name bytes and version.
/// Lookups may run on any thread while others register.
class TOV_HOST_API InterfaceFactory final : public IInterfaceFactory {
 public:
  /// An empty table.
  InterfaceFactory();
  ~InterfaceFactory() override;
  /// The object offered under exactly this name and version, or null.
  void* QueryInterface(std::string_view name, std::uint32_t version) override;
  /// Offers `object` (already cast to the named interface type); AlreadyExists when the
  /// name and version are taken, InvalidArgument for an empty name or a null object.
  Result<void> Register(std::string_view name, std::uint32_t version, void* object);
  /// Withdraws what is offered under the name and version; unknown pairs are ignored.
  void Unregister(std::string_view name, std::uint32_t version);

 private:
  struct Entry {
    std::string name;
    std::uint32_t version;
    void* object;
  };
  mutable std::shared_mutex lock_;
  std::vector<Entry> entries_;
};

/// "tov::IAppInfo" version 1: the application's name and its information record.
class TOV_HOST_API AppInfo final : public IAppInfo {
 public:
  /// Information for an application of that name that does or does not need a window.
  AppInfo(std::string_view name, bool needs_window);
  ~AppInfo() override;
  /// The record (byte 3: needs a window).
  const AppInfoRecord* GetAppInfo() const override;
  /// The application's name.
  std::string_view GetName() const override;

 private:
  std::string name_;
  AppInfoRecord record_;
};

/// "tov::IDriverContext" version 2: the drivers this host has, preferred first.
/// Fill it before handing it out; Add is not meant to race with readers.
class TOV_HOST_API DriverContext final : public IDriverContext {
 public:
  /// An empty table.
  DriverContext();
  ~DriverContext() override;
  /// The drivers in the order they were added.
  std::span<const DriverEntry> GetAvailableDrivers() const override;
  /// Appends a driver; earlier entries are preferred.
  void Add(const DriverEntry& entry);

 private:
  std::vector<DriverEntry> entries_;
};

// ---------------------------------------------------------------------------
// [3] Logger and stderr sink
// ---------------------------------------------------------------------------

/// "tov::ILogger" version 2 over the base library's logging core.
class TOV_HOST_API Logger final : public ILogger {
 public:
  /// A logger; it keeps no state of its own besides the core's.
  Logger();
  ~Logger() override;
  /// Registers the categories with the core (all or none).
  Result<void> RegisterCategories(std::span<const log::LogCategory* const> categories) override;
  /// Unregisters them from the core.
  void UnregisterCategories(std::span<const log::LogCategory* const> categories) override;
  /// Attaches a capture sink to the core; the guard detaches it.
  ScopeGuard AttachSink(log::LogCaptureSink& sink) override;
  /// Attaches any sink to the core; the guard detaches it.
  ScopeGuard AttachAnySink(log::ILogSink& sink) override;
  /// Sets a category's threshold by name.
  void SetLevel(std::string_view category, log::Level level) override;
};

/// Prints every message at or above a minimum level as one whole line
/// "[level] category: text" to a stream (stderr unless told otherwise).
class TOV_HOST_API StderrSink final : public log::ILogSink {
 public:
  /// A sink printing messages at `minimum` and above to `stream`.
  explicit StderrSink(log::Level minimum = log::Level::Warn, std::FILE* stream = stderr);
  ~StderrSink() override;
  /// Prints the message when its level is high enough.
  void Write(const log::LogMessage& message) override;
  /// Changes the minimum level.
  void SetMinimumLevel(log::Level minimum) noexcept;
  /// The minimum level.
  log::Level GetMinimumLevel() const noexcept;
  /// The line printed for a message, with its final newline.
  static std::string FormatLine(const log::LogMessage& message);

 private:
  std::atomic<log::Level> minimum_;
  std::FILE* stream_;
  std::mutex write_lock_;
};

// ---------------------------------------------------------------------------
// [4] Settings registry
// ---------------------------------------------------------------------------

/// "tov::ISettingsRegistry" version 1 (rules in the interface's comment).
///
/// Decisions of this implementation:
/// - An owner's settings and commands are those it has when it registers.
/// - Setting names and command names are two separate name spaces.
/// - Loading a file replaces what the previous load put on the ConfigFile
///   layer: a setting the new file no longer names loses its ConfigFile text.
///   A missing file loads as an empty one.
/// - ClearSettingLayer on ConfigFile (CommandLine) also forgets the value
///   kept by name from the file (the command line), so a later save or a
///   later registration does not bring it back.
/// - SaveToFile writes a loaded entry back unchanged unless a registered
///   setting of that name wrote a value of its own, so a value a setting
///   refused, an array or an empty table of the file survives a save.
/// - UnregisterOwner waits until calls of other threads into that owner's
///   settings (made by this registry) have returned; afterwards the registry
///   never touches the owner again.
/// - No lock of the registry is held while a setting runs SetText, so
///   observers may call back into the registry.
class TOV_HOST_API SettingsRegistry final : public ISettingsRegistry {
 public:
  /// An empty registry; registers the "host" log category if needed.
  SettingsRegistry();
  ~SettingsRegistry() override;
  /// Registers an owner; a full setting name or command name already taken is AlreadyExists.
  Result<void> RegisterOwner(SettingOwner& owner) override;
  /// Unregisters an owner (see the class comment for the wait).
  void UnregisterOwner(SettingOwner& owner) override;
  /// The setting of that full name, or NotFound "unknown setting {}".
  Result<SettingBase*> FindSetting(std::string_view name) override;
  /// Settings whose full names begin with `filter`, in registration order.
  std::vector<SettingBase*> ListSettings(std::string_view filter) override;
  /// Commands whose names begin with `filter`, in registration order.
  std::vector<ConsoleCommand*> ListCommands(std::string_view filter) override;
  /// The command of exactly that name, or null.
  ConsoleCommand* FindCommand(std::string_view name) override;
  /// Sets a setting's text on the User layer.
  Result<void> SetSettingText(std::string_view name, std::string_view text) override;
  /// Sets a setting's text on the given layer.
  Result<void> SetSettingTextOn(SettingLayer layer, std::string_view name, std::string_view text) override;
  /// Clears one layer of a setting (and what is kept by name for that layer).
  Result<void> ClearSettingLayer(SettingLayer layer, std::string_view name) override;
  /// Reads a TOML file onto the ConfigFile layer; a malformed file is ParseError
  /// naming the file, line and reason, and nothing of it is applied.
  Result<void> LoadFromFile(const std::filesystem::path& path) override;
  /// Applies "name=value" (split at the first '=', name trimmed) on the CommandLine layer.
  Result<void> ApplyOverride(std::string_view assignment) override;
  /// The file LoadFromFile was given last (empty before).
  std::filesystem::path GetLoadedPath() const override;
  /// Writes the configuration file atomically.
  Result<void> SaveToFile(const std::filesystem::path& path) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------------------
// [5] Chord text
// ---------------------------------------------------------------------------
//
// A chord is bits 0-15 a Windows virtual-key code and bits 16-23 the
// modifier mask (1 Shift, 2 Ctrl, 4 Alt). Its text is the modifiers in the
// order Ctrl, Shift, Alt, then the key, joined with '+': "F3",
// "Ctrl+Shift+F5", "`", "Alt+Mouse4". The key 0xBB is "=" (no key is named
// "+", so '+' only ever separates). Codes without a name are written
// "VK_0x3A" (hex), which parses back. Parsing ignores case and blanks around
// parts, accepts "Control" for Ctrl and a few other common spellings; every
// part before the last must be a modifier. The empty text and "none" are
// chord 0; a chord without a key (code 0) is written as the empty text.

// The chord itself and its parts (tov/hid/keys.h).
using hid::ChordKey;
using hid::ChordModifiers;
using hid::MakeChord;
/// Reads a chord text; InvalidArgument "unknown key {}" or "a chord needs exactly one key, {}".
TOV_HOST_API Result<std::uint32_t> ParseChordText(std::string_view text);
/// The text of a chord (bits outside the key and the three modifiers are ignored).
TOV_HOST_API std::string FormatChordText(std::uint32_t chord);
/// The name of a key code alone ("F3", "`", "VK_0x3A"); empty for 0.
TOV_HOST_API std::string KeyCodeName(std::uint16_t key);

// ---------------------------------------------------------------------------
// [6] Title input
// ---------------------------------------------------------------------------

/// The key bindings of the process as the settings browser asks about them:
/// the title's named actions bound to chords and, once a registry is given,
/// every bind setting of that registry (a setting whose constraint record has
/// the bind flag), each counting as one more action bound to the chord its
/// text names. Keys the UI binds and keys the title binds then collide visibly.
///
/// Handles. A chord text names the chord itself, and the chord is its handle.
/// A bind setting's full name gets a handle of its own (kSettingHandleBit set,
/// stable per name) that stands for the chord the setting holds at the time of
/// asking, minus the setting itself: ListBinds on it lists what *else* the key
/// does. In those lists, action ids with kSettingHandleBit set stand for bind
/// settings; a title should keep its own action ids below that bit.
class TOV_HOST_API InputBindings final : public hid::IInputBindings {
 public:
  /// No actions, no bindings.
  InputBindings();
  ~InputBindings() override;
  /// Declares an action; a known id is renamed.
  void AddAction(std::uint32_t action, std::string_view name) override;
  /// Removes an action and its bindings.
  void RemoveAction(std::uint32_t action) override;
  /// Binds a declared action to a chord; NotFound for an unknown action,
  /// InvalidArgument for a chord without a key or with bits beyond the modifiers.
  Result<void> Bind(std::uint32_t action, std::uint32_t chord) override;
  /// Set in handles and action ids that stand for bind settings.
  static constexpr std::uint32_t kSettingHandleBit = 0x80000000u;

  /// The bindings of a handle's chord: the title's in binding order, then the
  /// bind settings holding that chord in registry order (without the asking
  /// setting, for a setting's handle). Empty for an unknown handle.
  std::vector<hid::BindingEntry> ListBinds(std::uint32_t handle) const override;
  /// Removes the binding of an action to a chord.
  void Unbind(std::uint32_t action, std::uint32_t chord) override;
  /// The name of an action, empty if unknown.
  std::string GetActionName(std::uint32_t action) const override;
  /// Declared action ids, in declaration order.
  std::vector<std::uint32_t> ListActions() const override;
  /// The action bound to the chord first.
  std::optional<std::uint32_t> FindAction(std::uint32_t chord) const override;
  /// Whether a chord of the action is held (needs a chord query).
  bool IsActionDown(std::uint32_t action) const override;
  /// The entry's action while it is still bound to the handle's chord (a bind
  /// setting's entry: while that setting still holds the chord).
  std::optional<std::uint32_t> ActionOf(std::uint32_t handle, const hid::BindingEntry& entry) const override;
  /// The handle of a bind setting's full name (through the registry) or of a
  /// chord text, when anything (else) is bound to that chord; none otherwise.
  std::optional<std::uint32_t> FindBind(std::string_view name) const override;

  /// The registry FindBind resolves bind setting names through (null: chord texts only).
  void SetSettingsRegistry(ISettingsRegistry* registry) noexcept;
  /// Tells IsActionDown which chords are held now.
  void SetChordQuery(std::function<bool(std::uint32_t chord)> is_held);

 private:
  struct Action {
    std::uint32_t id;
    std::string name;
  };
  // What a handle stands for: its chord now, and the bind setting that asked.
  struct Query {
    std::uint32_t chord = 0;
    std::string asker;  // full name; empty for a chord handle
  };
  std::optional<Query> Resolve(std::uint32_t handle) const;
  // The chord a bind setting of the registry holds now; none when it is no bind setting or its text is no chord.
  std::optional<std::uint32_t> BindSettingChord(std::string_view name) const;
  // The stable index of a bind setting's name (added on first use); needs lock_.
  std::uint32_t SettingIndex(std::string_view name) const;

  mutable std::mutex lock_;
  std::vector<Action> actions_;
  std::vector<hid::BindingEntry> binds_;
  std::function<bool(std::uint32_t)> is_held_;
  mutable std::vector<std::string> setting_names_;  // index | kSettingHandleBit names a bind setting
  std::atomic<ISettingsRegistry*> registry_{nullptr};
};

/// "tov::hid::IInputSystem" version 2: the title's input state and event queue.
///
/// Held keys and buttons, pointer position, accumulated motion and wheel, typed text,
/// window size and focus follow the delivered events. Delivered events wait in a
/// bounded queue (the oldest is dropped and counted when it is full) and go to the
/// event listeners, which run on the delivering thread outside any lock. While input
/// is suspended, key, text and mouse events are dropped; window events still count.
/// Suspending, and losing focus, release every held key and button: the title
/// receives a KeyUp or MouseUp for each, so it never sees a key stuck down.
/// A release of a key or button that is not held is dropped. GetDeliveredCount
/// counts the events accepted from DeliverInput (made-up releases not included).
/// Once a listener's guard has been reset, the listener is not called again, and
/// calls of it on other threads have returned.
class TOV_HOST_API InputSystem final : public hid::IInputSystem {
 public:
  /// Default capacity of the event queue.
  static constexpr std::size_t kDefaultEventCapacity = 1024;
  /// Default cap of the typed text kept between TakeText calls, in bytes.
  static constexpr std::size_t kTextCapacity = 16384;
  /// An input system whose queue keeps at most `event_capacity` events (at least 1).
  explicit InputSystem(std::size_t event_capacity = kDefaultEventCapacity);
  ~InputSystem() override;

  hid::InputSettings* GetSettings() override;
  std::string_view GetName() const override;
  bool IsSuspended() const override;
  bool IsPointerOwned() const override;
  bool IsKeyDown(std::uint16_t key) const override;
  bool IsMouseButtonDown(std::uint8_t button) const override;
  std::uint8_t GetModifiers() const override;
  void SuspendInput() override;
  void ResumeInput() override;
  void GetPointerPosition(float& x, float& y) const override;
  void TakePointerDelta(float& dx, float& dy) override;
  float TakeWheel() override;
  std::string TakeText() override;
  bool PollEvent(hid::InputEvent& event) override;
  std::size_t GetPendingEventCount() const override;
  void ClearEvents() override;
  void GetWindowSize(std::uint32_t& width, std::uint32_t& height) const override;
  bool HasFocus() const override;
  ScopeGuard SubscribeEvents(std::move_only_function<void(const hid::InputEvent&)> listener) override;
  std::uint64_t GetDeliveredCount() const override;
  void ResetState() override;
  void DeliverInput(hid::InputEvent& event) override;
  void SetPointerOwned(bool owned) override;
  std::uint8_t GetWantedPointerMode() const override;
  ScopeGuard SubscribePointerMode(std::move_only_function<void()> listener) override;
  hid::IInputBindings* GetBindings() override;
  void SetWantedPointerMode(std::uint8_t mode) override;
  bool IsAcceptingInput() const override;
  Result<std::uint32_t> ParseChord(std::string_view text) const override;
  std::string FormatChord(std::uint32_t chord) const override;

  /// The concrete bindings (to give them a registry).
  InputBindings& Bindings() noexcept { return bindings_; }
  /// Whether a chord is held: its key (or mouse button) down with exactly its modifiers.
  bool IsChordHeld(std::uint32_t chord) const;
  /// Calls of SuspendInput so far.
  std::uint64_t GetSuspendCount() const;
  /// Calls of ResumeInput so far.
  std::uint64_t GetResumeCount() const;
  /// Events that fell out of the full queue.
  std::uint64_t GetDroppedEventCount() const;
  /// Input events refused while suspended.
  std::uint64_t GetRefusedWhileSuspendedCount() const;
  /// The queue's capacity.
  std::size_t GetEventCapacity() const noexcept;

 private:
  struct State;
  hid::InputSettings settings_;
  InputBindings bindings_;
  std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------------------
// [7] Audio and graphics
// ---------------------------------------------------------------------------

/// "tov::apu::IAudioSystem" version 1: an audio system without output ("null")
/// that records what it is told.
class TOV_HOST_API AudioSystem final : public apu::IAudioSystem {
 public:
  /// Volume 1, not muted, not focused.
  AudioSystem();
  ~AudioSystem() override;
  std::string_view GetName() const override;
  std::uint32_t GetSampleRate() const override;
  std::uint32_t GetChannelCount() const override;
  /// Clamped to 0..1; a value that is not a number is ignored.
  void SetMasterVolume(float volume) override;
  float GetMasterVolume() const override;
  void SetMuted(bool muted) override;
  bool IsMuted() const override;
  void SetFocused(bool focused) override;
  bool IsFocused() const override;
  /// Every focus value it was told, in order.
  std::vector<bool> GetFocusHistory() const;

 private:
  mutable std::mutex lock_;
  float volume_ = 1.0f;
  bool muted_ = false;
  bool focused_ = false;
  std::vector<bool> focus_history_;
};

/// "tov::gpu::IGraphicsSystem" version 1: the frame figures of the host's presenter.
/// ReportFrame may run on the render thread while other threads read.
class TOV_HOST_API GraphicsSystem final : public gpu::IGraphicsSystem {
 public:
  /// Frames averaged by GetFrameStats.
  static constexpr std::size_t kAverageWindow = 60;
  /// A ready system whose driver is "software".
  GraphicsSystem();
  ~GraphicsSystem() override;
  std::string_view GetName() const override;
  bool IsReady() const override;
  std::string GetDriverName() const override;
  void OnWindowResized(std::int32_t width, std::int32_t height) override;
  /// Average frame time over the last 60 frames, its rate, and the frames reported.
  gpu::FrameStats GetFrameStats() const override;
  /// Records a frame; negative or non-finite times are ignored.
  void ReportFrame(double frame_time_ms) override;
  /// Names the rendering back end.
  void SetDriverName(std::string_view name);
  /// Says whether the presenter can present.
  void SetReady(bool ready);
  /// The last size OnWindowResized was told (0, 0 before).
  void GetLastWindowSize(std::int32_t& width, std::int32_t& height) const;
  /// Calls of OnWindowResized so far.
  std::uint64_t GetResizeCount() const;

 private:
  mutable std::mutex lock_;
  std::string driver_name_ = "software";
  bool ready_ = true;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::uint64_t resizes_ = 0;
  double ring_[kAverageWindow] = {};
  std::size_t ring_next_ = 0;
  std::size_t ring_count_ = 0;
  double ring_sum_ = 0.0;
  std::uint64_t samples_ = 0;
};

// ---------------------------------------------------------------------------
// [8] HostServices and the host's command line
// ---------------------------------------------------------------------------

/// What HostServices::Create builds.
struct HostOptions {
  std::string app_name = "Demo";              ///< the application's name
  bool needs_window = true;                   ///< the application cannot run headless
  std::filesystem::path config_file;          ///< TOML file to load (empty: none)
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

  /// Marks the end of the host's start-up (settings of apply mode 2 freeze).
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

/// The options of a host's command line.
struct HostArguments {
  std::filesystem::path config_file;    ///< --config FILE
  std::vector<std::string> overrides;   ///< --set NAME=VALUE, in order
  bool headless = false;                ///< --headless
  std::optional<std::uint64_t> frames;  ///< --frames N: stop after N frames
  std::filesystem::path screenshot;     ///< --screenshot FILE
  bool help = false;                    ///< --help
};

/// Reads a host's command line (argv[0] is the program); options also take
/// "--name=value". Unknown options, stray arguments and missing or bad values
/// are InvalidArgument with a message naming them.
TOV_HOST_API Result<HostArguments> ParseHostArguments(int argc, const char* const* argv);
/// The usage text --help prints.
TOV_HOST_API std::string HostUsageText(std::string_view program);

}  // namespace tov::host
