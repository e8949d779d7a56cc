// Integration test harness: the module loaded with dlopen and driven only through its
// three exports and its interfaces, the real host services, and the fake UI driver.
//
// ModuleTest::Boot builds the host services (driver table: "fake", "fake-nodisplay"),
// puts two observing decorators in front of the real input system and logger (they
// forward every call and record what the module did), loads the library, initialises
// the module and fetches the UI system's three interfaces. TearDown stops and shuts
// the module down, unloads the library and checks that it really left the process.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_ui_driver.h"
#include "forwarding_input_system.h"
#include "input_events.h"
#include "log_capture.h"
#include "scripted_gui.h"
#include "texture_sink.h"
#include "tov/base/log.h"
#include "tov/hid/input.h"
#include "tov/host/host_services.h"
#include "tov/host/module.h"
#include "tov/ui/ui_settings.h"
#include "tov/ui/ui_system.h"

namespace tov::test {

/// libtovui.so opened with dlopen, with its three exports.
class LoadedModule {
 public:
  /// Opens the library; null (with a test failure) when it cannot be opened.
  static std::unique_ptr<LoadedModule> Load();
  /// Unloads it (if Unload was not called).
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  /// TovEnumerateInterfaces.
  std::uint32_t Enumerate(InterfaceDescriptor* destination, std::uint32_t capacity) const;
  /// TovCreateInterface.
  void* Create(const char* name, std::uint32_t version) const;
  /// TovBuildIdentity.
  const char* Identity() const;
  /// The module object ("tov::IModule" 2).
  IModule& Module() const;
  /// dlclose; true when the library is no longer loaded afterwards (checked with RTLD_NOLOAD).
  bool Unload();
  /// Whether the library is loaded in the process right now.
  static bool IsLoaded();

 private:
  LoadedModule() = default;
  void* handle_ = nullptr;
  TovEnumerateInterfacesFn enumerate_ = nullptr;
  TovCreateInterfaceFn create_ = nullptr;
  TovBuildIdentityFn identity_ = nullptr;
};

/// A decorator in front of the real title input system: forwards every call and records
/// what the module delivered and told it.
class RecordingInputSystem final : public ForwardingInputSystem {
 public:
  /// Records calls and forwards them to `real`.
  explicit RecordingInputSystem(hid::IInputSystem& real) : ForwardingInputSystem(real) {}

  /// Every event the module delivered, as delivered.
  std::vector<hid::InputEvent> Delivered() const;
  /// Forgets the delivered events.
  void ClearDelivered();
  /// Every SetPointerOwned value, in order.
  std::vector<bool> PointerOwnedHistory() const;
  /// The thread ids the deliveries ran on.
  std::vector<std::thread::id> DeliveryThreads() const;

  void DeliverInput(hid::InputEvent& event) override;
  void SetPointerOwned(bool owned) override;

 private:
  mutable std::mutex lock_;
  std::vector<hid::InputEvent> delivered_;
  std::vector<std::thread::id> threads_;
  std::vector<bool> owned_;
};

/// A decorator in front of the real logger: forwards every call and records the capture
/// sinks the module attaches.
class ObservingLogger final : public ILogger {
 public:
  /// Forwards to `real`.
  explicit ObservingLogger(ILogger& real) : real_(real) {}

  /// Sinks attached so far, with the sequence each had when attached.
  struct Attachment {
    const log::LogCaptureSink* sink;  ///< the sink
    std::uint64_t sequence_at_attach; ///< its latest sequence then (0: fresh)
  };
  /// Every attachment, in order.
  std::vector<Attachment> Attachments() const;
  /// Attached sinks not yet detached.
  int AttachedNow() const;

  Result<void> RegisterCategories(std::span<const log::LogCategory* const> categories) override {
    return real_.RegisterCategories(categories);
  }
  void UnregisterCategories(std::span<const log::LogCategory* const> categories) override {
    real_.UnregisterCategories(categories);
  }
  ScopeGuard AttachSink(log::LogCaptureSink& sink) override;
  ScopeGuard AttachAnySink(log::ILogSink& sink) override { return real_.AttachAnySink(sink); }
  void SetLevel(std::string_view category, log::Level level) override { real_.SetLevel(category, level); }

 private:
  ILogger& real_;
  mutable std::mutex lock_;
  std::vector<Attachment> attachments_;
  std::shared_ptr<std::atomic<int>> attached_ = std::make_shared<std::atomic<int>>(0);
};

/// How ModuleTest::Boot sets up the host.
struct HostSetup {
  std::string app_name = "Demo";                       ///< the application's name
  bool needs_window = false;                           ///< the application cannot run headless
  std::vector<std::string> overrides = {"ui.driver=fake"};  ///< command-line settings
  bool with_input = true;                              ///< offer a title input system
  bool with_audio = true;                              ///< offer an audio system
  bool with_graphics = true;                           ///< offer a graphics system
  bool with_settings_pins = true;                      ///< offer "tov::ISettingsPins" (hosts made before it do not)
  FakeDriverScript script;                             ///< the next fake driver
  std::vector<DriverEntry> extra_drivers;              ///< offered after the two fakes
  log::Level ui_level = log::Level::Info;              ///< threshold of the "ui" category
};

/// Ends the process with a message when a test does not finish in time, so that a hang
/// fails the run instead of stalling it. Generous on purpose: it only catches deadlocks.
class Watchdog {
 public:
  /// Arms the watchdog for `seconds`.
  explicit Watchdog(int seconds = 120);
  /// Disarms it.
  ~Watchdog();

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

/// Runs `body` on a thread of its own and waits up to `seconds` for it to return. A body
/// that does not return in time is deadlocked: the test fails with `what` and the process
/// ends, since the stuck threads can be neither joined nor left running.
void RunBounded(const char* what, std::function<void()> body, int seconds = 60);

/// How much longer than usual the tests' waits may take: E2E_TIME_SCALE (a whole number,
/// 1 when unset), which the sanitizer runs raise.
int TimeScale();
/// `base` stretched by TimeScale(). Every wait of a test for another thread ends after
/// such a time: a wait counted in loop turns ends far too early on a busy machine, where
/// a turn passes in microseconds while the thread waited for does not get a CPU.
std::chrono::milliseconds Scaled(std::chrono::milliseconds base);
/// How long a test waits for something that normally takes milliseconds.
inline constexpr std::chrono::milliseconds kPatience{30'000};

/// A thread of a test that notes when its body has returned, so that the UI thread can
/// keep pumping until then (the body may wait for the UI thread) and join only a thread
/// that needs nothing more from it. It must be joined before it is destroyed.
class TestThread {
 public:
  /// Starts `body` on a new thread.
  explicit TestThread(std::function<void()> body);
  /// Ends the process if the thread was never joined (it might still use the test's
  /// objects); joins one that has finished.
  ~TestThread();
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;

  /// Whether the body has returned.
  bool Finished() const { return shared_->finished.load(std::memory_order_acquire); }
  /// Waits up to `timeout` for the body to return, without doing anything else.
  bool WaitFinished(std::chrono::milliseconds timeout) const;
  /// Joins a finished thread. One that has not finished within Scaled(kPatience) is
  /// stuck: the test fails with `what` and the process ends, since the thread can be
  /// neither joined nor left running.
  void Join(const char* what);

 private:
  struct Shared {
    std::mutex lock;
    std::condition_variable cv;
    std::atomic<bool> finished{false};
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread thread_;
};

/// The fixture: host services, the loaded module and the UI system's interfaces.
class ModuleTest : public ::testing::Test {
 protected:
  void TearDown() override;

  /// Builds the host and loads and initialises the module; fatal failures on errors.
  void Boot(HostSetup setup = {});
  /// The module's Start.
  Result<void> Start() { return module_->Start(); }
  /// Stop, Shutdown and unload (TearDown does it too); checks the library left.
  void Unload();

  /// The texts of captured "ui" messages at `level`.
  std::vector<std::string> UiMessages(log::Level level) const;
  /// How many captured "ui" messages at `level` equal `text`.
  int CountUi(log::Level level, std::string_view text) const;
  /// Sets a setting on the User layer through the registry; expects success.
  void Set(std::string_view name, std::string_view value);
  /// Pumps (waiting up to 1 ms a turn) until `done` is true or `timeout` (stretched by
  /// TimeScale) has passed; whether `done` came true.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience);
  /// Pumps until `thread` has finished, since it may wait for the UI thread, then joins
  /// it; a thread that does not finish in time ends the process (TestThread::Join).
  void PumpAndJoin(TestThread& thread, const char* what);

  std::unique_ptr<host::HostServices> services_;
  std::unique_ptr<RecordingInputSystem> input_;
  std::unique_ptr<ObservingLogger> logger_;
  std::unique_ptr<LoadedModule> library_;
  IModule* module_ = nullptr;
  ui::IUISystem* ui_ = nullptr;
  ui::IUIControl* control_ = nullptr;
  IUIThread* thread_ = nullptr;
  log::LogCaptureSink capture_{65536};
  ScopeGuard capture_guard_;
};

/// The fixture of tests that run the module with a window of the fake driver: scripted
/// input through the driver (each event delivered by a pump on this thread, the UI thread)
/// and frames rendered as the presenter asks for them (scripted_gui.h says the pacing).
class WindowedModuleTest : public ModuleTest, public ScriptedGui {
 protected:
  /// Boots with `setup`, starts and checks that the window is open; fatal failures otherwise.
  void StartWindowed(HostSetup setup = {});

  std::shared_ptr<FakeDriverJournal> journal_;  ///< the window's driver
  TextureSink sink_;                            ///< where the frames go

 private:
  void DeliverNow(hid::InputEvent& event) override;
  void DeliverAllNow(std::initializer_list<hid::InputEvent> events) override;
  void BuildFrame() override;
  ImGuiContext* GuiContext() override;
};

/// Sets a flag when destroyed unless moved from: tells whether a callable was destroyed.
struct DestructionProbe {
  /// A probe that reports into `flag`.
  explicit DestructionProbe(std::shared_ptr<std::atomic<int>> flag) : destroyed(std::move(flag)) {}
  DestructionProbe(DestructionProbe&& other) noexcept : destroyed(std::move(other.destroyed)) {}
  DestructionProbe& operator=(DestructionProbe&&) = delete;
  ~DestructionProbe() {
    if (destroyed) destroyed->fetch_add(1);
  }
  std::shared_ptr<std::atomic<int>> destroyed;  ///< incremented once at destruction
};

}  // namespace tov::test
