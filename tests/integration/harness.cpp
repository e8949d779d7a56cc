/*
 * Boots a host around the real shared library for integration tests and watches what crosses the
 * boundary. Boot() creates the host services, swaps recording decorators into the interface
 * factory, then loads the library and initializes its module against that factory; teardown runs
 * the other way, module first. Recorders copy data under a lock and forward to the real object.
 * The thread helpers wait with a deadline and abort the process on expiry, because a deadlocked
 * thread can't be joined.
 */
#include "harness.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "error_matchers.h"

namespace tov::test {

// ---------------------------------------------------------------------------
// LoadedModule
// ---------------------------------------------------------------------------

std::unique_ptr<LoadedModule> LoadedModule::Load() {
  std::unique_ptr<LoadedModule> module(new LoadedModule());
  // RTLD_NOW makes an unresolved symbol fail here instead of at its first call; RTLD_LOCAL keeps
  // the library's symbols out of later lookups by other libraries.
  module->handle_ = dlopen(TOVUI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (module->handle_ == nullptr) {
    ADD_FAILURE() << "dlopen(" << TOVUI_LIBRARY_PATH << ") failed: " << dlerror();
    return nullptr;
  }
  module->enumerate_ = reinterpret_cast<TovEnumerateInterfacesFn>(dlsym(module->handle_, "TovEnumerateInterfaces"));
  module->create_ = reinterpret_cast<TovCreateInterfaceFn>(dlsym(module->handle_, "TovCreateInterface"));
  module->identity_ = reinterpret_cast<TovBuildIdentityFn>(dlsym(module->handle_, "TovBuildIdentity"));
  // The handle is already stored in the module, so returning nullptr runs the destructor, which
  // closes the library again.
  if (module->enumerate_ == nullptr || module->create_ == nullptr || module->identity_ == nullptr) {
    ADD_FAILURE() << "libtovui.so lacks one of its three exports";
    return nullptr;
  }
  return module;
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::uint32_t LoadedModule::Enumerate(InterfaceDescriptor* destination, std::uint32_t capacity) const {
  return enumerate_(destination, capacity);
}

void* LoadedModule::Create(const char* name, std::uint32_t version) const { return create_(name, version); }

const char* LoadedModule::Identity() const { return identity_(); }

IModule& LoadedModule::Module() const { return *static_cast<IModule*>(create_("tov::IModule", 2)); }

// dlclose only drops one reference, so the result comes from asking the loader whether the library
// is really gone. The function pointers are not cleared: Enumerate(), Create(), Identity() and
// Module() must not be called afterwards.
bool LoadedModule::Unload() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
  return !IsLoaded();
}

bool LoadedModule::IsLoaded() {
  // RTLD_NOLOAD loads nothing and yields a handle only if the library is already resident. That
  // handle counts as a reference, so it has to be closed or the probe itself would keep the
  // library loaded.
  void* handle = dlopen(TOVUI_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// ---------------------------------------------------------------------------
// Decorators
// ---------------------------------------------------------------------------

void RecordingInputSystem::DeliverInput(hid::InputEvent& event) {
  {
    // The copy is taken before forwarding, so it shows the event as it arrived even if the real
    // system changes it. The lock ends before the forward, so code reached from there can call
    // Delivered() without deadlocking.
    std::lock_guard guard(lock_);
    delivered_.push_back(event);
    threads_.push_back(std::this_thread::get_id());
  }
  real_.DeliverInput(event);
}

void RecordingInputSystem::SetPointerOwned(bool owned) {
  {
    std::lock_guard guard(lock_);
    owned_.push_back(owned);
  }
  real_.SetPointerOwned(owned);
}

std::vector<hid::InputEvent> RecordingInputSystem::Delivered() const {
  std::lock_guard guard(lock_);
  return delivered_;
}

// Events and thread ids are cleared together because entry i of one belongs to entry i of the
// other. The pointer ownership history is kept.
void RecordingInputSystem::ClearDelivered() {
  std::lock_guard guard(lock_);
  delivered_.clear();
  threads_.clear();
}

std::vector<bool> RecordingInputSystem::PointerOwnedHistory() const {
  std::lock_guard guard(lock_);
  return owned_;
}

std::vector<std::thread::id> RecordingInputSystem::DeliveryThreads() const {
  std::lock_guard guard(lock_);
  return threads_;
}

ScopeGuard ObservingLogger::AttachSink(log::LogCaptureSink& sink) {
  {
    std::lock_guard guard(lock_);
    // The sequence number is read before the real attach, so it marks where the sink stood
    // beforehand.
    attachments_.push_back(Attachment{&sink, sink.GetLatestSequence()});
  }
  attached_->fetch_add(1);
  // The returned guard owns the real attachment. It detaches first and lowers the count second, so
  // a count back at zero means the real guards have been reset. The lambda captures the counter,
  // not this.
  return ScopeGuard([inner = real_.AttachSink(sink), attached = attached_]() mutable {
    inner.Reset();
    attached->fetch_sub(1);
  });
}

std::vector<ObservingLogger::Attachment> ObservingLogger::Attachments() const {
  std::lock_guard guard(lock_);
  return attachments_;
}

int ObservingLogger::AttachedNow() const { return attached_->load(); }

// ---------------------------------------------------------------------------
// Watchdog
// ---------------------------------------------------------------------------

Watchdog::Watchdog(int seconds) {
  thread_ = std::thread([this, seconds] {
    std::unique_lock guard(lock_);
    // The predicate covers spurious wakeups and a test that finishes before this thread starts
    // waiting. False means the deadline passed with done_ still unset.
    if (!cv_.wait_for(guard, std::chrono::seconds(seconds), [this] { return done_; })) {
      std::fprintf(stderr, "watchdog: %s.%s did not finish within %d s (deadlock?)\n",
                   ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(),
                   ::testing::UnitTest::GetInstance()->current_test_info()->name(), seconds);
      std::fflush(stderr);
      std::abort();
    }
  });
}

Watchdog::~Watchdog() {
  {
    // Setting done_ under the lock keeps the watcher from missing the notification between its
    // check and its sleep.
    std::lock_guard guard(lock_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

// Runs body on a second thread while the caller waits. The limit is used as given, without
// TimeScale().
void RunBounded(const char* what, std::function<void()> body, int seconds) {
  struct Shared {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
  };
  auto shared = std::make_shared<Shared>();
  std::thread runner([shared, body = std::move(body)] {
    // Runs without the lock: a stuck body holding it would stop the waiter from ever reacquiring
    // it to report the timeout.
    body();
    std::lock_guard guard(shared->lock);
    shared->done = true;
    shared->cv.notify_all();
  });
  std::unique_lock guard(shared->lock);
  if (!shared->cv.wait_for(guard, std::chrono::seconds(seconds), [&] { return shared->done; })) {
    std::fprintf(stderr, "deadlock: %s did not return within %d s\n", what, seconds);
    std::fflush(stderr);
    std::abort();
  }
  guard.unlock();
  runner.join();
}

// Read once and cached, so later changes to the environment have no effect. "3" gives 3; unset,
// "abc" (atoi yields 0) and "-2" all give 1, so waits are never shortened.
int TimeScale() {
  static const int scale = [] {
    const char* text = std::getenv("E2E_TIME_SCALE");
    const int value = text != nullptr ? std::atoi(text) : 1;
    return value >= 1 ? value : 1;
  }();
  return scale;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds base) { return base * TimeScale(); }

// ---------------------------------------------------------------------------
// TestThread
// ---------------------------------------------------------------------------

TestThread::TestThread(std::function<void()> body) {
  // The thread holds the shared state rather than this. The flag is set only after body returns,
  // and under the lock so that WaitFinished() can't miss the wakeup.
  thread_ = std::thread([shared = shared_, body = std::move(body)] {
    body();
    std::lock_guard guard(shared->lock);
    shared->finished.store(true, std::memory_order_release);
    shared->cv.notify_all();
  });
}

TestThread::~TestThread() {
  if (!thread_.joinable()) return;
  // A finished body leaves only the thread's last few steps, so this join is brief.
  if (Finished()) {
    thread_.join();
    return;
  }
  // A test that returned early (a fatal assertion) with the thread still running: it
  // may still use the test's objects, and it cannot be waited for here.
  std::fprintf(stderr, "a test thread was left running\n");
  std::fflush(stderr);
  std::abort();
}

// Takes the timeout literally; callers that want it stretched pass it through Scaled(), as Join()
// does.
bool TestThread::WaitFinished(std::chrono::milliseconds timeout) const {
  std::unique_lock guard(shared_->lock);
  return shared_->cv.wait_for(guard, timeout, [this] { return Finished(); });
}

// Does nothing on a second call. The failure is recorded before the abort so that the test output
// names the culprit.
void TestThread::Join(const char* what) {
  if (!thread_.joinable()) return;
  if (!WaitFinished(Scaled(kPatience))) {
    ADD_FAILURE() << what << " did not return";
    std::fprintf(stderr, "deadlock: %s did not return within %lld ms\n", what,
                 static_cast<long long>(Scaled(kPatience).count()));
    std::fflush(stderr);
    std::abort();
  }
  thread_.join();
}

// ---------------------------------------------------------------------------
// ModuleTest
// ---------------------------------------------------------------------------

void ModuleTest::Boot(HostSetup setup) {
  FakeUIDriver::Reset();
  FakeUIDriver::SetScript(setup.script);

  host::HostOptions options;
  options.app_name = setup.app_name;
  options.needs_window = setup.needs_window;
  options.overrides = setup.overrides;
  options.drivers = {FakeUIDriver::Entry(), FakeUIDriver::NoDisplayEntry()};
  options.drivers.insert(options.drivers.end(), setup.extra_drivers.begin(), setup.extra_drivers.end());
  options.with_input = setup.with_input;
  options.with_audio = setup.with_audio;
  options.with_graphics = setup.with_graphics;
  options.stderr_sink = false;
  Result<std::unique_ptr<host::HostServices>> created = host::HostServices::Create(std::move(options));
  ASSERT_THAT(created, test::Succeeds());
  services_ = std::move(*created);

  host::InterfaceFactory& factory = services_->Factory();
  // The decorator takes over the name and version of the real interface, so the old entry is
  // removed first. This must precede Initialize(), which receives the factory.
  if (services_->Input() != nullptr) {
    input_ = std::make_unique<RecordingInputSystem>(*services_->Input());
    factory.Unregister("tov::hid::IInputSystem", 2);
    ASSERT_TRUE(factory.Register("tov::hid::IInputSystem", 2, static_cast<hid::IInputSystem*>(input_.get())));
  }
  if (!setup.with_settings_pins) factory.Unregister("tov::ISettingsPins", 1);
  logger_ = std::make_unique<ObservingLogger>(services_->GetLogger());
  factory.Unregister("tov::ILogger", 2);
  ASSERT_TRUE(factory.Register("tov::ILogger", 2, static_cast<ILogger*>(logger_.get())));

  services_->GetLogger().SetLevel("ui", setup.ui_level);
  // Attached to the real logger, not the observing one, so the harness's own capture never shows
  // up in Attachments() or AttachedNow(). Doing it before Initialize() captures startup messages
  // too.
  capture_guard_ = services_->GetLogger().AttachSink(capture_);

  library_ = LoadedModule::Load();
  ASSERT_NE(library_, nullptr);
  module_ = &library_->Module();
  Result<void> initialized = module_->Initialize(factory);
  ASSERT_THAT(initialized, test::Succeeds());
  ui_ = static_cast<ui::IUISystem*>(library_->Create("tov::ui::IUISystem", 2));
  control_ = static_cast<ui::IUIControl*>(library_->Create("tov::ui::IUIControl", 1));
  thread_ = static_cast<IUIThread*>(library_->Create("tov::IUIThread", 1));
  ASSERT_NE(ui_, nullptr);
  ASSERT_NE(control_, nullptr);
  ASSERT_NE(thread_, nullptr);
}

// Stops the module while the host services still exist, then drops every pointer into the library
// before its code is unmapped. A test may call this itself; the call from TearDown() then finds no
// library and does nothing.
void ModuleTest::Unload() {
  if (library_) {
    if (module_ != nullptr) {
      module_->Stop();
      module_->Shutdown();
    }
    module_ = nullptr;
    ui_ = nullptr;
    control_ = nullptr;
    thread_ = nullptr;
    EXPECT_TRUE(library_->Unload()) << "libtovui.so stayed loaded after dlclose";
    library_.reset();
  }
}

void ModuleTest::TearDown() {
  Unload();
  capture_guard_.Reset();
  // The services go before the decorators, since their factory was given raw pointers to both.
  services_.reset();
  input_.reset();
  logger_.reset();
  FakeUIDriver::Reset();
}

std::vector<std::string> ModuleTest::UiMessages(log::Level level) const {
  return CapturedTexts(capture_, "ui", level);
}

int ModuleTest::CountUi(log::Level level, std::string_view text) const {
  int count = 0;
  // Counts exact matches of the whole message, not substrings.
  for (const std::string& message : UiMessages(level)) count += message == text ? 1 : 0;
  return count;
}

void ModuleTest::Set(std::string_view name, std::string_view value) {
  Result<void> set = services_->Registry().SetSettingText(name, value);
  EXPECT_THAT(set, test::Succeeds()) << name << " = " << value;
}

// The condition is tested before the deadline, so one that already holds succeeds even with a zero
// timeout. With a scale of 2, 100 ms becomes 200 ms; the last pump may overrun that.
bool ModuleTest::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + Scaled(timeout);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    control_->PumpEvents(1);
  }
  return true;
}

void ModuleTest::PumpAndJoin(TestThread& thread, const char* what) {
  // Pumping lets a thread that is waiting on the UI thread make progress. A timeout here is not
  // fatal; Join() then waits once more and aborts if the thread is still stuck.
  EXPECT_TRUE(PumpUntil([&thread] { return thread.Finished(); })) << what << " did not return while the UI thread pumped";
  thread.Join(what);
}

// ---------------------------------------------------------------------------
// WindowedModuleTest
// ---------------------------------------------------------------------------

void WindowedModuleTest::StartWindowed(HostSetup setup) {
  // A fatal assertion only returns from Boot() itself, so the wrapper is needed to stop here as
  // well.
  ASSERT_NO_FATAL_FAILURE(Boot(std::move(setup)));
  ASSERT_THAT(Start(), Succeeds());
  ASSERT_TRUE(ui_->IsWindowOpen());
  journal_ = FakeUIDriver::Last();
  ASSERT_NE(journal_, nullptr);
}

void WindowedModuleTest::DeliverNow(hid::InputEvent& event) {
  journal_->PushInputEvent(event);
  control_->PumpEvents(0);
}

void WindowedModuleTest::DeliverAllNow(std::initializer_list<hid::InputEvent> events) {
  // Every event is queued before the single pump, unlike repeated DeliverNow() calls, which pump
  // after each one.
  for (const hid::InputEvent& event : events) journal_->PushInputEvent(event);
  control_->PumpEvents(0);
}

void WindowedModuleTest::BuildFrame() { ui_->RenderOverlays(sink_); }

ImGuiContext* WindowedModuleTest::GuiContext() { return ui_->GetIO().Ctx; }

}  // namespace tov::test
