// The UI system through its interfaces: start and stop, the window and its live
// settings, events and input routing, pointer mode and the idle cursor, native dialogs,
// prompts and the remaining operations.
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "error_matchers.h"
#include "harness.h"
#include "tov/base/build_stamp.h"
#include "tov/base/clock.h"
#include "tov/hid/keys.h"

namespace tov::test {
namespace {

using hid::InputEvent;
using hid::InputEventType;
using log::Level;
using ui::WindowEventKind;

// Assigning to overrides replaces the whole list that HostSetup starts with, so only the driver
// choice remains. Tests that want to keep those defaults append with push_back instead.
HostSetup Headless() {
  HostSetup setup;
  setup.overrides = {"ui.driver=none"};
  return setup;
}

// Reduces the calls to their names for a failure message, where the sequence matters more than the
// arguments.
std::vector<std::string> Names(const std::vector<DriverCall>& calls) {
  std::vector<std::string> names;
  for (const DriverCall& call : calls) names.push_back(call.name);
  return names;
}

// Calls of the window operations only (the queries the UI system makes while it reacts
// are left out, so that tables can list what was asked of the window).
std::vector<DriverCall> WindowCommands(const FakeDriverJournal& journal) {
  std::vector<DriverCall> out;
  for (const DriverCall& call : journal.Calls()) {
    // These four names are questions put to the driver. Everything else passes, including the
    // closing CloseWindow and Shutdown, so a teardown can be checked with the same filter.
    if (call.name == "GetContentScale" || call.name == "GetWindowSize" || call.name == "IsFocused" ||
        call.name == "HasDisplay") {
      continue;
    }
    out.push_back(call);
  }
  return out;
}

// ===================================================================================
// Start and stop
// ===================================================================================

TEST_F(ModuleTest, OpenWindowFailureIsLoggedOnceAndTheUIRunsHeadless) {
  HostSetup setup;
  // The scripted error makes the fake's OpenWindow fail. Its text comes back at the end of the
  // expected warning, which shows that the driver's reason is passed on.
  setup.script.open_error = "no gpu";
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  EXPECT_TRUE(ui_->IsHeadless());
  EXPECT_FALSE(ui_->IsWindowOpen());
  EXPECT_EQ(CountUi(Level::Warn, "the window did not open, running headless, no gpu"), 1);
  auto journal = FakeUIDriver::Last();
  EXPECT_EQ(journal->CountOf("OpenWindow"), 1u);
  // Nothing of the windowed UI was built: no capture, no input subscription.
  EXPECT_EQ(logger_->Attachments().size(), 0u);
  EXPECT_TRUE(input_->Delivered().empty());
  control_->PumpEvents(0);
  EXPECT_EQ(journal->PumpCount(), 0u) << "a headless UI does not pump the driver";
  module_->Stop();
  EXPECT_EQ(journal->CountOf("CloseWindow"), 0u) << "no window, no teardown";
  // Counted again after Stop, so a second warning raised by the stop itself would show here as 2.
  EXPECT_EQ(CountUi(Level::Warn, "the window did not open, running headless, no gpu"), 1);
}

TEST_F(ModuleTest, DriverWithoutDisplayIsNeverAskedToOpenAWindow) {
  HostSetup setup;
  // The replaced list names a driver that exists but reports no display. Unlike a failed open,
  // this must be found out before OpenWindow is called at all.
  setup.overrides = {"ui.driver=fake-nodisplay"};
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  EXPECT_TRUE(ui_->IsHeadless());
  EXPECT_EQ(journal->CountOf("OpenWindow"), 0u);
  EXPECT_EQ(journal->CountOf("HasDisplay"), 2u) << "asked by the module (title) and by the UI system";
  Result<ui::WindowHandle> window = ui_->QueryWindow();
  EXPECT_THAT(window, FailsWith(ErrorCode::NotFound, "the window is not open"));
}

TEST_F(ModuleTest, StopRunsQueuedWorkBeforeTheTeardownAndDropsWhatComesAfter) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  std::vector<std::string> order;
  // No pump follows this Post, so Stop alone can run the task. It records the state it sees when
  // it runs: the window must still be open and CloseWindow not yet called, otherwise the entry
  // reads "late".
  ui_->Post([&] {
    order.push_back(ui_->IsWindowOpen() && journal->CountOf("CloseWindow") == 0 ? "before teardown" : "late");
  });
  // The queue is closed before the teardown starts, so work posted by a teardown step
  // is dropped like any other late work.
  auto destroyed = std::make_shared<std::atomic<int>>(0);
  // The hook runs inside the driver call, so its Post happens in the middle of the teardown. The
  // probe travels with the closure and counts its destruction in a counter that outlives it, which
  // is how the test tells a dropped task from one still waiting.
  journal->SetCallHook([&](const DriverCall& call) {
    if (call.name == "CloseWindow") {
      ui_->Post([&order, probe = DestructionProbe(destroyed)] { order.push_back("posted during teardown"); });
    }
  });
  module_->Stop();
  // The hook refers to locals of this test, so it is cleared before they go out of scope.
  journal->SetCallHook(nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"before teardown"}));
  // One destruction together with no "posted during teardown" entry means that the closure was
  // discarded without running.
  EXPECT_EQ(destroyed->load(), 1);
  EXPECT_EQ(CountUi(Level::Warn, "work posted after the UI system stopped is dropped"), 1);
}

// One way for a teardown step to fail, with the log line it must produce.
struct TeardownFailure {
  const char* label;
  bool standard;         // a std::exception, or something else
  const char* expected;  // the error logged
};

class TeardownFailureTest : public ModuleTest, public ::testing::WithParamInterface<TeardownFailure> {};

TEST_P(TeardownFailureTest, IsLoggedAndTheStopCompletes) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  const bool standard = GetParam().standard;
  // The driver fails while the window closes, the teardown's last step.
  journal->SetCallHook([standard](const DriverCall& call) {
    // Other driver calls pass untouched, so the earlier teardown steps run normally and exactly
    // one step fails.
    if (call.name != "CloseWindow") return;
    if (standard) throw std::runtime_error("window stuck");
    // An int does not derive from std::exception, so only a catch-all handler can stop it. There
    // is no message to read from it, hence the expected text "unknown exception".
    throw 7;
  });
  module_->Stop();
  journal->SetCallHook(nullptr);
  EXPECT_EQ(CountUi(Level::Error, GetParam().expected), 1);
  // The state must be fully reset although closing threw. A window still marked open would leave
  // the UI between started and stopped, and the new Start further down would not begin from a
  // clean state.
  EXPECT_FALSE(ui_->IsWindowOpen());
  EXPECT_TRUE(ui_->IsHeadless());
  EXPECT_TRUE(journal->Destroyed()) << "the driver is still released";
  EXPECT_EQ(logger_->AttachedNow(), 0);
  ASSERT_TRUE(Start()) << "and the UI can start again";
  EXPECT_TRUE(ui_->IsWindowOpen());
}

// Both rows expect the same prefix. Only the end differs: the what() text for a std::exception, a
// fixed phrase for anything else.
INSTANTIATE_TEST_SUITE_P(Failures, TeardownFailureTest,
                         ::testing::Values(TeardownFailure{"Standard", true, "teardown step failed, window stuck"},
                                           TeardownFailure{"Other", false, "teardown step failed, unknown exception"}),
                         [](const ::testing::TestParamInfo<TeardownFailure>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(ModuleTest, WorkPostedAfterStopIsDroppedWithOneWarningPerProcess) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  module_->Stop();
  const std::string warning = "work posted after the UI system stopped is dropped";

  // The shared counter is held by the test and by the probe in the closure, so it can be read
  // after the closure has been destroyed.
  auto destroyed = std::make_shared<std::atomic<int>>(0);
  bool ran = false;
  ui_->Post([&ran, probe = DestructionProbe(destroyed)] { ran = true; });
  EXPECT_EQ(destroyed->load(), 1) << "dropped work is destroyed at once, unrun";
  EXPECT_FALSE(ran);
  EXPECT_EQ(CountUi(Level::Warn, warning), 1);

  // The second late post comes from another thread and through the other interface. It must share
  // the same "already warned" state, so the count stays at 1.
  std::thread([this] { thread_->Post([] {}); }).join();
  EXPECT_EQ(CountUi(Level::Warn, warning), 1);

  // A full start and stop in between must not arm the warning again: the state belongs to the
  // process and not to one run of the UI.
  ASSERT_TRUE(Start());
  module_->Stop();
  ui_->Post([] {});
  EXPECT_EQ(CountUi(Level::Warn, warning), 1) << "silent after a new start and stop as well";

  bool sync_ran = false;
  // The caller of RunSynchronous expects the work to be done on return, so a refusal has to be
  // visible to it as false and not only in the log.
  EXPECT_FALSE(ui_->RunSynchronous([&] { sync_ran = true; }));
  EXPECT_FALSE(sync_ran);
  // A last pump after the stop shows that the dropped closures were not kept in a queue. The
  // references they captured are still valid here, so a late run would set the flag.
  control_->PumpEvents(0);
  EXPECT_FALSE(ran);
}

TEST_F(ModuleTest, FirstDropConsumesTheWarningEvenWhenWarningsAreOff) {
  HostSetup setup;
  // At Error level the first drop's warning is filtered out. The test then lowers the level to
  // Info and drops again: the total stays 0 because the first drop already used up the single
  // warning, whether or not anyone saw it.
  setup.ui_level = Level::Error;
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  module_->Stop();
  ui_->Post([] {});
  services_->GetLogger().SetLevel("ui", Level::Info);
  ui_->Post([] {});
  EXPECT_EQ(CountUi(Level::Warn, "work posted after the UI system stopped is dropped"), 0);
}

// Attachments() keeps the history of log captures while AttachedNow() counts those still attached,
// so after two starts and one stop the first holds 2 entries and the second is 1.
TEST_F(ModuleTest, EachWindowedStartCapturesTheLogAfresh) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  ASSERT_EQ(logger_->Attachments().size(), 1u);
  EXPECT_EQ(logger_->AttachedNow(), 1);
  // Without a record in the first capture, a sequence of 0 at the second attach would prove
  // nothing, as a reused capture could also be empty.
  ui_->ShowMessage(0, "first", "run");  // lands in the first capture
  module_->Stop();
  EXPECT_EQ(logger_->AttachedNow(), 0) << "the capture is detached at teardown";

  ASSERT_TRUE(Start());
  const auto attachments = logger_->Attachments();
  ASSERT_EQ(attachments.size(), 2u);
  EXPECT_EQ(attachments[1].sequence_at_attach, 0u) << "a new, empty capture";
  EXPECT_EQ(logger_->AttachedNow(), 1);
}

TEST_F(ModuleTest, HeadlessUIHasNoWindowedServices) {
  ASSERT_NO_FATAL_FAILURE(Boot(Headless()));
  ASSERT_TRUE(Start());
  EXPECT_TRUE(ui_->IsHeadless());
  EXPECT_FALSE(ui_->IsWindowOpen());
  EXPECT_FALSE(ui_->IsWindowFocused());

  // Even an empty list is refused, so the answer depends on the missing window and not on what is
  // being added.
  Result<void> added = ui_->AddOverlays({});
  EXPECT_THAT(added, FailsWith(ErrorCode::InvalidState, "no window is open"));

  Result<ui::IDialog*> found = ui_->FindOverlay("console");
  EXPECT_THAT(found, FailsWith(ErrorCode::NotFound, "no overlay console"));

  // These two calls return nothing, so without a window they can only be ignored. The queries
  // after them show that no overlay state was left behind.
  ui_->SetOverlayVisible("console", true);
  ui_->ToggleOverlay("debug");
  EXPECT_FALSE(ui_->IsAnyOverlayOpen());
  EXPECT_FALSE(ui_->HasOpenDialogs());
  EXPECT_TRUE(ui_->GetDriverListA().empty());
  EXPECT_TRUE(ui_->GetDriverListB().empty());
}

// ===================================================================================
// Window request, video mode and live settings
// ===================================================================================

TEST_F(ModuleTest, DefaultWindowRequest) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  // Set before Start because the window request is built there. The later test that leaves the
  // name alone gets a request with vulkan false.
  services_->Graphics()->SetDriverName("vulkan");
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  const std::vector<DriverCall> opens = journal->CallsNamed("OpenWindow");
  ASSERT_EQ(opens.size(), 1u);
  // The arguments are compared as one string, so a change to the default of any field in the
  // request fails here. The build stamp is part of the title and is read at run time, since it
  // differs between builds.
  EXPECT_EQ(opens[0].args, "Demo " + std::string(GetBuildStamp()) + ",1280,720,0,0,0,1,0,0,1,0,0");
  EXPECT_EQ(opens[0].thread, std::this_thread::get_id());
  const ui::VideoMode mode = ui_->GetVideoMode();
  EXPECT_EQ(mode.width, 1280);
  EXPECT_EQ(mode.height, 720);
  EXPECT_FLOAT_EQ(mode.refresh_rate, 60.0f);
}

TEST_F(ModuleTest, WindowRequestFollowsTheSettings) {
  HostSetup setup;
  // This list replaces the defaults, so the fake driver has to be named again. The settings are
  // given together to show that each reaches its own field of the request.
  setup.overrides = {"ui.driver=fake",      "ui.resolution=1440p",  "ui.aspect_ratio=16:9",
                     "ui.min_width=800",    "ui.min_height=600",    "ui.fullscreen=false",
                     "ui.monitor=1",        "ui.title=Windowed"};
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  auto desc = FakeUIDriver::Last()->LastWindowDesc();
  ASSERT_TRUE(desc);
  EXPECT_EQ(desc->title, "Windowed");
  // The preset 1440p stands for 2560 by 1440. It fills the window size and, further down, the mode
  // size as well, even though fullscreen is off.
  EXPECT_EQ(desc->width, 2560);
  EXPECT_EQ(desc->height, 1440);
  EXPECT_EQ(desc->min_width, 800);
  EXPECT_EQ(desc->min_height, 600);
  // The ratio travels to the driver as a number and not as text: 16:9 becomes 5 here, and 21:9
  // becomes 6 in the live settings table.
  EXPECT_EQ(desc->aspect, 5);
  EXPECT_FALSE(desc->fullscreen);
  EXPECT_EQ(desc->monitor, 1);
  EXPECT_FALSE(desc->vulkan);
  EXPECT_EQ(desc->mode_width, 2560);
  EXPECT_EQ(desc->mode_height, 1440);
  // No ui.video_mode setting is given, so the reported mode follows the window and shows 2560
  // instead of the default 1280.
  EXPECT_EQ(ui_->GetVideoMode().width, 2560) << "the title sees the window's size";
}

// The video mode settings take a run-time write only at the next start: the value the
// title is told, and whether it follows the window, stay as the start decided them.
struct VideoModeCase {
  const char* label;
  std::vector<std::string> preset;  // command-line settings
  const char* setting;              // written after start-up
  const char* value;
  std::int32_t width, height;       // what the title is told, before and after the write
};

// GoogleTest finds this overload through the namespace of the type and prints the label when a
// case fails. Without it the parameter would be shown as raw bytes.
void PrintTo(const VideoModeCase& c, std::ostream* out) { *out << c.label; }

class RunTimeVideoModeTest : public ModuleTest, public ::testing::WithParamInterface<VideoModeCase> {};

TEST_P(RunTimeVideoModeTest, WriteWaitsForTheNextStart) {
  const VideoModeCase& c = GetParam();
  HostSetup setup;
  // Appended to the default overrides, which keeps the harness's own driver choice in place.
  for (const std::string& extra : c.preset) setup.overrides.push_back(extra);
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  // Until this call the process is still in its starting phase. The write below has to count as a
  // run-time write, which is the situation the test is about.
  services_->FinishStartup();
  // The phase belongs to the process; leave it as the next test expects it.
  const ScopeGuard phase([] { SetRunPhase(RunPhase::Starting); });
  // Checked before the write as well. Otherwise a wrong value decided at the start could be
  // mistaken for an effect of the write.
  ASSERT_EQ(ui_->GetVideoMode().width, c.width);
  ASSERT_EQ(ui_->GetVideoMode().height, c.height);

  Set(c.setting, c.value);
  Result<SettingBase*> written = services_->Registry().FindSetting(c.setting);
  ASSERT_TRUE(written);
  // The setting and the mode now disagree on purpose: the registry already holds the new text,
  // while GetVideoMode keeps answering with what the start decided.
  EXPECT_EQ((*written)->GetText(), c.value) << "the write is kept for the next start";
  const ui::VideoMode mode = ui_->GetVideoMode();
  EXPECT_EQ(mode.width, c.width);
  EXPECT_EQ(mode.height, c.height);
}

// In the Configured case the window is 2560 by 1440 but only the mode width is set, to 800. The
// title is told 800 by 720, not 800 by 1440, so configuring one half stops the other half from
// following the window too.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunTimeVideoModeTest,
    ::testing::Values(
        // Not configured at start: the title sees the window, and still does.
        VideoModeCase{"WidthFollowingTheWindow", {"ui.resolution=1440p"}, "ui.video_mode_width", "800", 2560, 1440},
        VideoModeCase{"HeightFollowingTheWindow", {"ui.resolution=1440p"}, "ui.video_mode_height", "600", 2560, 1440},
        VideoModeCase{"DefaultSizeFollowingTheWindow", {"ui.window_width=1000", "ui.window_height=700"},
                      "ui.video_mode_width", "1280", 1000, 700},
        // Configured at start: the configured mode stays until the next start.
        VideoModeCase{"Configured", {"ui.resolution=1440p", "ui.video_mode_width=800"}, "ui.video_mode_width", "1024",
                      800, 720}),
    [](const ::testing::TestParamInfo<VideoModeCase>& info) { return std::string(info.param.label); });

// One setting written while the window is open, and the exact driver calls it must cause. An empty
// list means that the write must not reach the window at all.
struct LiveCase {
  const char* label;
  std::vector<std::string> preset;  // extra overrides before Start
  const char* setting;
  const char* value;
  // Equality of DriverCall covers the name and the arguments but not the thread: the rows leave
  // the thread unset, and the test checks it separately.
  std::vector<DriverCall> expected;
};

class LiveSettingTest : public ModuleTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveSettingTest, ChangeReachesTheWindowOnTheUIThread) {
  const LiveCase& c = GetParam();
  HostSetup setup;
  for (const std::string& extra : c.preset) setup.overrides.push_back(extra);
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  // Start has already made calls of its own. Clearing them leaves only what the setting change
  // causes.
  journal->ClearCalls();

  // Written on another thread: the observer only posts.
  std::thread([&] { Set(c.setting, c.value); }).join();
  EXPECT_TRUE(WindowCommands(*journal).empty()) << "nothing happens before the UI thread runs the task";
  control_->PumpEvents(0);
  const std::vector<DriverCall> calls = WindowCommands(*journal);
  EXPECT_EQ(calls, c.expected) << ::testing::PrintToString(Names(calls));
  for (const DriverCall& call : calls) EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.name;

  // Once the window is gone, changes reach the driver no more.
  module_->Stop();
  // The journal is shared and stays readable after the driver has shut down. The count is taken
  // over all calls, queries included, so even a question to the closed driver would be noticed.
  const std::size_t after_stop = journal->Calls().size();
  Set(c.setting, c.value);
  control_->PumpEvents(0);
  EXPECT_EQ(journal->Calls().size(), after_stop);
  EXPECT_EQ(journal->Calls().back().name, "Shutdown");
}

// Several settings travel in one driver call, so a change to one sends the current values of the
// others too. MinHeight set to 480 with a preset width of 800 gives "800,480,0". A width of 1000
// alone still gives 1280 by 720, and only with the height 600 does it become 1000 by 600.
// Resolution touches both the window size and the fullscreen mode, so it makes two calls in this
// order.
INSTANTIATE_TEST_SUITE_P(
    Settings, LiveSettingTest,
    ::testing::Values(
        LiveCase{"Fullscreen", {}, "ui.fullscreen", "false", {{"SetFullscreen", "0,0,0,0,0"}}},
        LiveCase{"Exclusive", {}, "ui.fullscreen_exclusive", "true", {{"SetFullscreen", "1,1,0,0,0"}}},
        LiveCase{"Monitor", {}, "ui.monitor", "2", {{"SetFullscreen", "1,0,2,0,0"}}},
        // Half a window size sends both dimensions to the video mode.
        LiveCase{"WidthAlone", {}, "ui.window_width", "1000", {{"SetWindowSize", "1280,720,1"}}},
        LiveCase{"WidthAndHeight", {"ui.window_width=1000"}, "ui.window_height", "600",
                 {{"SetWindowSize", "1000,600,1"}}},
        LiveCase{"Resolution", {}, "ui.resolution", "1440p",
                 {{"SetWindowSize", "2560,1440,1"}, {"SetFullscreen", "1,0,0,2560,1440"}}},
        LiveCase{"MinWidth", {}, "ui.min_width", "640", {{"SetSizeLimits", "640,0,0"}}},
        LiveCase{"MinHeight", {"ui.min_width=800"}, "ui.min_height", "480", {{"SetSizeLimits", "800,480,0"}}},
        LiveCase{"Aspect", {"ui.min_width=320", "ui.min_height=200"}, "ui.aspect_ratio", "21:9",
                 {{"SetSizeLimits", "320,200,6"}}},
        LiveCase{"Title", {}, "ui.title", "Hello", {{"SetTitle", "Hello"}}},
        LiveCase{"EmptyTitle", {}, "ui.title", "", {{"SetTitle", "Tolvane"}}},
        // Settings without an observer: seen at the next query or start.
        LiveCase{"VideoModeWidth", {}, "ui.video_mode_width", "800", {}},
        LiveCase{"Driver", {}, "ui.driver", "fake-nodisplay", {}}),
    [](const ::testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.label); });

TEST_F(ModuleTest, WindowTaskThatFindsNoWindowDoesNothing) {
  HostSetup setup;
  setup.overrides = {"ui.driver=fake-nodisplay"};
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ui_->PostWindowCommand();  // queued before Start, runs at the first turn after it
  ASSERT_TRUE(Start());
  control_->PumpEvents(0);
  // The task checks for a window when it runs, not when it is posted. It was accepted before Start
  // and did run its turn, yet made no call.
  EXPECT_EQ(FakeUIDriver::Last()->CountOf("WindowCommand"), 0u);
}

TEST_F(ModuleTest, PostWindowCommandRunsOnTheUIThread) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  std::thread([this] { ui_->PostWindowCommand(); }).join();
  // The posting thread has finished, so a call made directly on it would already be in the
  // journal.
  EXPECT_EQ(journal->CountOf("WindowCommand"), 0u);
  control_->PumpEvents(0);
  const auto commands = journal->CallsNamed("WindowCommand");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].thread, std::this_thread::get_id());

  Result<ui::WindowHandle> window = ui_->QueryWindow();
  ASSERT_THAT(window, test::Succeeds());
  EXPECT_EQ(window->width, 1280);
  EXPECT_STREQ(window->driver_name, "fake");
}

// ===================================================================================
// Events: listeners, window events, what the title is told
// ===================================================================================

// Records every event it sees into a shared log, and can mark input handled.
class RecordingListener final : public ui::IUIEventListener {
 public:
  RecordingListener(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void OnWindowEvent(const ui::WindowEvent& event) override {
    // Entries carry the numeric value of the kind, so "a:window5" is listener a seeing Moved. The
    // expected strings in the tests depend on these values, and reordering the enum would break
    // them.
    log_.push_back(name_ + ":window" + std::to_string(static_cast<int>(event.kind)));
  }
  void OnInputEvent(InputEvent& event) override {
    log_.push_back(name_ + ":input" + std::to_string(static_cast<int>(event.type)));
    // The flag is only ever set, so a listener that does not handle an event leaves an earlier
    // listener's mark in place.
    if (handle_) event.handled = true;
  }
  void SetHandling(bool handle) { handle_ = handle; }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool handle_ = false;
};

TEST_F(ModuleTest, ListenersSeeEventsInSubscriptionOrderUntilTheirGuardIsReset) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  std::vector<std::string> log;
  RecordingListener first("a", log);
  RecordingListener second("b", log);
  // The guards are declared after the listeners and are therefore destroyed first, which ends each
  // subscription before its listener goes away.
  ScopeGuard first_guard = ui_->AddEventListener(&first);
  ScopeGuard second_guard = ui_->AddEventListener(&second);
  EXPECT_FALSE(ui_->AddEventListener(nullptr)) << "a null listener gets an empty guard";

  journal->PushWindowEvent(MakeWindowEvent(WindowEventKind::Moved));
  journal->PushInputEvent(MakeInput(InputEventType::KeyDown, hid::kKeyA));
  control_->PumpEvents(0);
  // Both listeners get the window event before either gets the input event: the events are
  // dispatched one at a time in the order they were pushed, each to all listeners.
  EXPECT_EQ(log, (std::vector<std::string>{"a:window5", "b:window5", "a:input0", "b:input0"}));

  log.clear();
  // Only the first subscription ends. The second listener must go on receiving events, which shows
  // that a guard removes its own entry and no other.
  first_guard.Reset();
  journal->PushInputEvent(MakeInput(InputEventType::KeyUp, hid::kKeyA));
  control_->PumpEvents(0);
  EXPECT_EQ(log, (std::vector<std::string>{"b:input1"}));
}

TEST_F(ModuleTest, ResettingAGuardWaitsForTheDispatchInProgress) {
  // The listener and the resetting thread wait for each other's flags, so an error in the locking
  // would show as a hang and not as a failed expectation.
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();

  // The listener holds the dispatch until the resetting thread has begun its reset,
  // then checks that the reset has not returned while the listener still runs.
  struct BlockingListener final : ui::IUIEventListener {
    std::atomic<bool> entered{false};
    std::atomic<bool> reset_started{false};
    std::atomic<bool> reset_returned{false};
    std::atomic<int> calls{0};
    // A plain bool is enough here: it is written inside PumpEvents and read after it, both on the
    // test's thread. The other flags cross threads and are atomic.
    bool returned_early = false;
    void OnWindowEvent(const ui::WindowEvent&) override {}
    void OnInputEvent(InputEvent&) override {
      ++calls;
      entered = true;
      while (!reset_started) std::this_thread::yield();
      // The pause gives a reset that does not wait time to return. If it did, reset_returned would
      // already be true at the next read and the test would fail.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      returned_early = reset_returned.load();
    }
  } listener;
  ScopeGuard guard = ui_->AddEventListener(&listener);

  std::thread resetter([&] {
    while (!listener.entered) std::this_thread::yield();
    // Raised before Reset and not after it. Reset blocks until the listener returns, and the
    // listener spins until this flag is set, so the opposite order would deadlock.
    listener.reset_started = true;
    guard.Reset();
    listener.reset_returned = true;
  });
  journal->PushInputEvent(MakeInput(InputEventType::KeyDown, hid::kKeyA));
  control_->PumpEvents(0);
  // The join comes before the expectations because the resetting thread uses locals of this test
  // and sets the last flag only after Reset has returned.
  resetter.join();
  EXPECT_FALSE(listener.returned_early) << "the reset returned while the listener was still being called";
  EXPECT_TRUE(listener.reset_returned);

  journal->PushInputEvent(MakeInput(InputEventType::KeyUp, hid::kKeyA));
  control_->PumpEvents(0);
  EXPECT_EQ(listener.calls.load(), 1) << "no event after the reset";
}

TEST_F(ModuleTest, StartTellsTheTitleTheWindowSizeThenTheFocus) {
  HostSetup setup;
  setup.script.width = 1600;
  setup.script.height = 900;
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  std::vector<std::pair<int, int>> resizes;
  // Installed before Start so that the handler also receives the first size, which is announced
  // while the UI starts and not by a later pump.
  control_->SetResizeHandler([&](std::int32_t w, std::int32_t h) { resizes.emplace_back(w, h); });
  ASSERT_TRUE(Start());

  const std::vector<InputEvent> delivered = input_->Delivered();
  ASSERT_EQ(delivered.size(), 2u);
  // The expected events start from all zeros and are compared byte by byte, which also catches
  // stray values in fields that the test does not name.
  InputEvent resized{};
  resized.type = InputEventType::WindowResized;
  resized.size[0] = 1600;
  resized.size[1] = 900;
  InputEvent focus{};
  focus.type = InputEventType::FocusGained;
  EXPECT_EQ(std::memcmp(&delivered[0], &resized, sizeof(InputEvent)), 0) << "all bytes zero but type and size";
  EXPECT_EQ(std::memcmp(&delivered[1], &focus, sizeof(InputEvent)), 0) << "all bytes zero but type";
  EXPECT_EQ(resizes, (std::vector<std::pair<int, int>>{{1600, 900}}));
  EXPECT_EQ(services_->Audio()->GetFocusHistory(), std::vector<bool>{true});
  EXPECT_TRUE(ui_->IsWindowFocused());
  // The pointer has been claimed once, after the focus was known. The test without focus gets a
  // single false in the same place.
  EXPECT_EQ(input_->PointerOwnedHistory(), std::vector<bool>{true});
}

TEST_F(ModuleTest, StartWithoutFocusTellsTheTitleFocusLost) {
  HostSetup setup;
  // The focus is still reported at the start, as lost and not left out, so that the title and the
  // audio do not have to assume a state.
  setup.script.focused = false;
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  const std::vector<InputEvent> delivered = input_->Delivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].type, InputEventType::FocusLost);
  EXPECT_EQ(services_->Audio()->GetFocusHistory(), std::vector<bool>{false});
  EXPECT_FALSE(ui_->IsWindowFocused());
  EXPECT_EQ(input_->PointerOwnedHistory(), std::vector<bool>{false}) << "no focus, no pointer";
}

TEST_F(ModuleTest, WindowEventsReachHandlersAudioAndTheTitle) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  std::vector<std::pair<int, int>> resizes;
  int closes = 0;
  control_->SetResizeHandler([&](std::int32_t w, std::int32_t h) { resizes.emplace_back(w, h); });
  control_->SetCloseHandler([&] { ++closes; });
  // Drops the size and focus events from Start, so the counts below belong to the pushed events
  // alone. The resize handler was also set after Start and therefore has not seen the first size.
  input_->ClearDelivered();

  // 7: resized.
  journal->SetWindowSize(800, 600);
  journal->PushWindowEvent(MakeWindowEvent(WindowEventKind::Resized));
  control_->PumpEvents(0);
  EXPECT_EQ(resizes, (std::vector<std::pair<int, int>>{{800, 600}}));
  std::vector<InputEvent> delivered = input_->Delivered();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].type, InputEventType::WindowResized);
  EXPECT_EQ(delivered[0].size[0], 800u);
  EXPECT_EQ(delivered[0].size[1], 600u);

  // 8: close requested.
  journal->PushWindowEvent(MakeWindowEvent(WindowEventKind::CloseRequested));
  EXPECT_TRUE(control_->PumpEvents(0));
  EXPECT_EQ(closes, 1);

  // 9: focus changed.
  input_->ClearDelivered();
  // As with the size, the event says only that the focus changed and the driver's answer decides
  // which way. Without this line the title would not be told FocusLost.
  journal->SetFocused(false);
  journal->PushWindowEvent(MakeWindowEvent(WindowEventKind::FocusChanged));
  control_->PumpEvents(0);
  EXPECT_FALSE(ui_->IsWindowFocused());
  EXPECT_EQ(services_->Audio()->GetFocusHistory(), (std::vector<bool>{true, false}));
  delivered = input_->Delivered();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].type, InputEventType::FocusLost);
  EXPECT_EQ(input_->PointerOwnedHistory().back(), false);

  // 1 and 2 read the content scale again; others change nothing.
  const std::size_t scale_reads = journal->CountOf("GetContentScale");
  journal->PushWindowEvent(MakeWindowEvent(WindowEventKind::DisplayChanged));
  journal->PushWindowEvent(MakeWindowEvent(WindowEventKind::ScaleChanged));
  journal->PushWindowEvent(MakeWindowEvent(WindowEventKind::Shown));
  input_->ClearDelivered();
  control_->PumpEvents(0);
  EXPECT_EQ(journal->CountOf("GetContentScale"), scale_reads + 2);
  EXPECT_TRUE(input_->Delivered().empty());
  EXPECT_EQ(closes, 1);
}

TEST_F(ModuleTest, DriverCloseCallsTheCloseHandler) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  int closes = 0;
  control_->PumpEvents(0);
  FakeUIDriver::Last()->PushClose();
  EXPECT_TRUE(control_->PumpEvents(0)) << "no close handler: nothing happens";
  // The close request from before is already spent: after the next one the count is 1 and not 2,
  // so a handler installed late does not receive old requests.
  control_->SetCloseHandler([&] { ++closes; });
  FakeUIDriver::Last()->PushClose();
  EXPECT_TRUE(control_->PumpEvents(0)) << "closing is the handler's decision, not a quit";
  EXPECT_EQ(closes, 1);
  control_->PumpEvents(0);
  EXPECT_EQ(closes, 1);

  // One request that the driver reports both ways in one pump (its event and its
  // answer, as the SDL driver does) is one request for the host.
  FakeUIDriver::Last()->PushWindowEvent(MakeWindowEvent(WindowEventKind::CloseRequested));
  FakeUIDriver::Last()->PushClose();
  // Merging works within a single pump only. The event and the close answer together raise the
  // count from 1 to 2, while the same pair spread over two pumps below raises it from 2 to 4.
  control_->PumpEvents(0);
  EXPECT_EQ(closes, 2);
  // Two requests in two pumps are two.
  FakeUIDriver::Last()->PushWindowEvent(MakeWindowEvent(WindowEventKind::CloseRequested));
  control_->PumpEvents(0);
  FakeUIDriver::Last()->PushClose();
  control_->PumpEvents(0);
  EXPECT_EQ(closes, 4);
}

// One input event and where it must end up. The three outcomes are independent of each other: an
// event can re-apply the pointer mode without reaching the title, and the other way round.
struct RouteCase {
  const char* label;
  InputEvent event;
  bool listener_handles;  // the listener marks the event handled
  bool title_gets;        // the title's input system receives it
  bool applies;           // the pointer mode is re-applied (SetPointerOwned)
};

// Lets the table leave out the key and the button where they do not matter. The pad rows use the
// button position for their pad button or axis code.
InputEvent Input(InputEventType type, std::uint16_t key = 0, std::uint8_t button = 0) {
  return MakeInput(type, key, button);
}

class InputRoutingTest : public ModuleTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(InputRoutingTest, ListenersThenTheTitle) {
  const RouteCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  std::vector<std::string> log;
  RecordingListener listener("l", log);
  listener.SetHandling(c.listener_handles);
  ScopeGuard guard = ui_->AddEventListener(&listener);
  input_->ClearDelivered();
  // Start has already recorded one ownership decision, so the test looks at how much the history
  // grows and not at its length.
  const std::size_t owned_before = input_->PointerOwnedHistory().size();

  journal->PushInputEvent(c.event);
  control_->PumpEvents(0);

  EXPECT_EQ(log, std::vector<std::string>{"l:input" + std::to_string(static_cast<int>(c.event.type))})
      << "with no dialog open, listeners see every event";
  const std::vector<InputEvent> delivered = input_->Delivered();
  ASSERT_EQ(delivered.size(), c.title_gets ? 1u : 0u);
  if (c.title_gets) {
    EXPECT_EQ(delivered[0].type, c.event.type);
    EXPECT_EQ(delivered[0].key, c.event.key);
    // The title receives the handled mark together with the event. For a handled KeyUp it is
    // therefore true, and the title can tell that a listener has already used the release.
    EXPECT_EQ(delivered[0].handled, c.listener_handles);
    EXPECT_EQ(input_->DeliveryThreads()[0], std::this_thread::get_id());
  }
  EXPECT_EQ(input_->PointerOwnedHistory().size() - owned_before, c.applies ? 1u : 0u);
}

// A handled KeyDown or Char is kept from the title, but a handled KeyUp still goes through, so a
// key that the title saw pressed is also released there. Mouse button 5 is withheld yet re-applies
// the pointer mode. Focus and resize events pushed by the driver as input stop at the listeners,
// because the title gets its own versions built from window events.
INSTANTIATE_TEST_SUITE_P(
    Events, InputRoutingTest,
    ::testing::Values(RouteCase{"KeyDown", Input(InputEventType::KeyDown, hid::kKeyA), false, true, true},
                      RouteCase{"KeyDownHandled", Input(InputEventType::KeyDown, hid::kKeyA), true, false, true},
                      RouteCase{"KeyUp", Input(InputEventType::KeyUp, hid::kKeyA), false, true, true},
                      RouteCase{"KeyUpHandledStillReachesTheTitle", Input(InputEventType::KeyUp, hid::kKeyA), true, true,
                                true},
                      RouteCase{"Char", Input(InputEventType::Char), false, true, false},
                      RouteCase{"CharHandled", Input(InputEventType::Char), true, false, false},
                      RouteCase{"MouseDown", Input(InputEventType::MouseDown, 0, 0), false, true, true},
                      RouteCase{"MouseDownButton5", Input(InputEventType::MouseDown, 0, 5), false, false, true},
                      RouteCase{"MouseUp", Input(InputEventType::MouseUp, 0, 1), false, true, true},
                      RouteCase{"MouseUpButton5", Input(InputEventType::MouseUp, 0, 5), false, false, true},
                      RouteCase{"MouseMove", Input(InputEventType::MouseMove), false, true, true},
                      RouteCase{"MouseWheel", Input(InputEventType::MouseWheel), false, true, false},
                      RouteCase{"FocusFromTheDriver", Input(InputEventType::FocusGained), false, false, false},
                      RouteCase{"ResizeFromTheDriver", Input(InputEventType::WindowResized), false, false, false},
                      // 12 was unknown until the pad kinds took 10..14; a kind past them still is.
                      RouteCase{"UnknownType", Input(static_cast<InputEventType>(200)), false, false, false},
                      RouteCase{"PadButtonDown", Input(InputEventType::PadButtonDown, 0, hid::kPadSouth), false, true,
                                false},
                      RouteCase{"PadAxis", Input(InputEventType::PadAxis, 0, hid::kPadLeftY), false, true, false}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.label); });

TEST_F(ModuleTest, InputWithoutATitleInputSystemStillReachesListeners) {
  HostSetup setup;
  // Without a title input system there is nobody to deliver to. The focus event is included
  // because it normally produces an input event for the title and an ownership change, and both
  // must be skipped.
  setup.with_input = false;
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  std::vector<std::string> log;
  RecordingListener listener("l", log);
  ScopeGuard guard = ui_->AddEventListener(&listener);
  FakeUIDriver::Last()->PushInputEvent(MakeInput(InputEventType::KeyDown, hid::kKeyA));
  FakeUIDriver::Last()->PushWindowEvent(MakeWindowEvent(WindowEventKind::FocusChanged));
  control_->PumpEvents(0);
  EXPECT_EQ(log, (std::vector<std::string>{"l:input0", "l:window9"}));
}

// ===================================================================================
// Pointer mode and the idle cursor
// ===================================================================================

TEST_F(ModuleTest, PointerModeFollowsTheTitleAndIsGivenBackAtTeardown) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  journal->ClearCalls();

  // The title asks on another thread; the change is applied on the UI thread.
  std::thread([this] { input_->SetWantedPointerMode(hid::kPointerRelative); }).join();
  EXPECT_EQ(journal->CountOf("SetWindowPointerMode"), 0u);
  control_->PumpEvents(0);
  EXPECT_EQ(WindowCommands(*journal),
            (std::vector<DriverCall>{{"SetWindowPointerMode", "3"}, {"SetCursorVisible", "0,0"}}));
  EXPECT_EQ(CountUi(Level::Info, "pointer mode applied"), 1);

  // The same mode again changes nothing.
  journal->PushInputEvent(MakeInput(InputEventType::MouseMove));
  control_->PumpEvents(0);
  EXPECT_EQ(journal->CountOf("SetWindowPointerMode"), 1u);

  journal->ClearCalls();
  module_->Stop();
  const std::vector<DriverCall> teardown = WindowCommands(*journal);
  // The order matters: the pointer mode and the cursor are restored while the window still exists,
  // then the window closes, and the driver shuts down last.
  EXPECT_EQ(teardown, (std::vector<DriverCall>{{"SetWindowPointerMode", "0"},
                                               {"SetCursorVisible", "1,0"},
                                               {"CloseWindow", ""},
                                               {"Shutdown", ""}}));
  EXPECT_TRUE(input_->IsPointerOwned()) << "the title owns the pointer again";
  // One entry for switching to the relative mode and one for the teardown switching back to
  // normal.
  EXPECT_EQ(CountUi(Level::Info, "pointer mode applied"), 2);

  // After the teardown the subscription is gone: nothing is posted (and dropped).
  input_->SetWantedPointerMode(hid::kPointerHidden);
  EXPECT_EQ(CountUi(Level::Warn, "work posted after the UI system stopped is dropped"), 0);
}

TEST_F(ModuleTest, PointerModeWantedBeforeStartIsAppliedWhenTheWindowOpens) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  input_->SetWantedPointerMode(hid::kPointerConfined);
  ASSERT_TRUE(Start());
  const auto modes = FakeUIDriver::Last()->CallsNamed("SetWindowPointerMode");
  // No pump has run, so the one call was made within Start itself. A request made before there was
  // a window is remembered and not lost.
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].args, "2");
}

class CursorIdleTest : public ModuleTest {
 protected:
  // Returns void because the ASSERT macros return from the function they stand in. Such a return
  // leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to end the test as
  // well.
  void BootWithTimeout(const char* seconds) {
    HostSetup setup;
    setup.overrides.push_back(std::string("ui.cursor_timeout=") + seconds);
    ASSERT_NO_FATAL_FAILURE(Boot(setup));
    ASSERT_TRUE(Start());
    journal_ = FakeUIDriver::Last();
    // The cursor checks look at all calls since the last clear, so calls made during Start must
    // not be among them.
    journal_->ClearCalls();
  }

  // One loop turn as a host makes it, with the driver's wait passing on the manual
  // clock instead of in real time. Returns the wait the driver was given.
  std::uint32_t Turn(std::uint32_t timeout_ms) {
    // The queued wake ends the fake's wait at once, so a turn of 1000 ms costs no real time.
    journal_->PushWake();
    control_->PumpEvents(timeout_ms);
    const std::uint32_t wait = journal_->PumpWaits().back();
    // Milliseconds become nanoseconds, so 250 ms advance the clock by 250'000'000. The cast comes
    // before the multiplication because in 32 bits the product would overflow from about 4.3
    // seconds on. The clock moves after the pump, so the pump itself still sees the time at which
    // the turn began.
    clock_.Advance(static_cast<std::int64_t>(wait) * 1'000'000);
    return wait;
  }

  // True only if there has been exactly one cursor call since the last clear and it hid the
  // cursor. A show call or a second hide makes it false, so tests clear the journal before they
  // use it again.
  bool Hidden() const { return journal_->CallsNamed("SetCursorVisible") == std::vector<DriverCall>{{"SetCursorVisible", "0,0"}}; }

  ManualClock clock_;
  std::shared_ptr<FakeDriverJournal> journal_;
};

TEST_F(CursorIdleTest, HidesBetweenTheTimeoutAndAQuarterSecondLater) {
  ASSERT_NO_FATAL_FAILURE(BootWithTimeout("2"));
  const std::int64_t opened = clock_.Now();
  std::int64_t hidden_at = -1;
  // The loop ends at the first cursor call, or after 100 turns if none comes. With waits of 250 ms
  // the turns begin at 0, 250, 500 and so on, and the ninth begins at 2000 ms, the earliest moment
  // at which hiding is allowed.
  for (int i = 0; i < 100 && hidden_at < 0; ++i) {
    const std::int64_t before = clock_.Now();
    EXPECT_LE(Turn(1000), 250u) << "the loop waits at most 250 ms while the timer runs";
    // Uses the time before the turn, because Turn has already advanced the clock by the wait when
    // it returns.
    if (!journal_->CallsNamed("SetCursorVisible").empty()) hidden_at = before;
  }
  ASSERT_TRUE(Hidden());
  const double seconds = static_cast<double>(hidden_at - opened) / 1e9;
  EXPECT_GE(seconds, 2.0);
  EXPECT_LE(seconds, 2.25);
  EXPECT_EQ(Turn(1000), 1000u) << "an idle-hidden cursor needs no short waits";

  // Mouse movement brings it back and restarts the timer.
  journal_->ClearCalls();
  journal_->PushInputEvent(MakeInput(InputEventType::MouseMove));
  control_->PumpEvents(0);
  EXPECT_EQ(journal_->CallsNamed("SetCursorVisible"), (std::vector<DriverCall>{{"SetCursorVisible", "1,0"}}));
  // 1.999 seconds after the movement the show call is still the only one. One more millisecond
  // reaches exactly 2 seconds and the second call follows, so the limit itself already counts as
  // idle.
  clock_.Advance(1'999'000'000);
  control_->PumpEvents(0);
  EXPECT_EQ(journal_->CountOf("SetCursorVisible"), 1u);
  clock_.Advance(1'000'000);
  control_->PumpEvents(0);
  EXPECT_EQ(journal_->CountOf("SetCursorVisible"), 2u);
}

TEST_F(CursorIdleTest, KeysDoNotRestartTheTimer) {
  ASSERT_NO_FATAL_FAILURE(BootWithTimeout("2"));
  // The key and the wheel arrive at 1.5 seconds and the check comes at 2.0. If either had
  // restarted the timer, only 0.5 seconds would have passed and the cursor would still be visible.
  clock_.Advance(1'500'000'000);
  journal_->PushInputEvent(MakeInput(InputEventType::KeyDown, hid::kKeyA));
  journal_->PushInputEvent(MakeInput(InputEventType::MouseWheel));
  control_->PumpEvents(0);
  clock_.Advance(500'000'000);
  control_->PumpEvents(0);
  EXPECT_TRUE(Hidden());
}

TEST_F(CursorIdleTest, ZeroTimeoutNeverHidesNorShortensTheWait) {
  ASSERT_NO_FATAL_FAILURE(BootWithTimeout("0"));
  EXPECT_EQ(Turn(1000), 1000u);
  // One hour in nanoseconds. Zero turns the timer off and does not mean "hide at once", and the
  // full wait of 1000 ms above shows that no timer is shortening the loop.
  clock_.Advance(3600'000'000'000);
  control_->PumpEvents(0);
  EXPECT_EQ(journal_->CountOf("SetCursorVisible"), 0u);
}

TEST_F(CursorIdleTest, NonZeroPointerModeNeverIdleHides) {
  ASSERT_NO_FATAL_FAILURE(BootWithTimeout("2"));
  input_->SetWantedPointerMode(hid::kPointerHidden);
  control_->PumpEvents(0);
  // Applying the hidden mode itself hides the cursor. That call is cleared so that only a hide
  // caused by the timer could be counted after the 10 seconds.
  journal_->ClearCalls();
  clock_.Advance(10'000'000'000);
  control_->PumpEvents(0);
  EXPECT_EQ(journal_->CountOf("SetCursorVisible"), 0u);
  // Back to the normal pointer: visible, then, long idle already, hidden by the timer
  // in the same loop turn.
  input_->SetWantedPointerMode(hid::kPointerNormal);
  control_->PumpEvents(0);
  EXPECT_EQ(journal_->CallsNamed("SetCursorVisible"),
            (std::vector<DriverCall>{{"SetCursorVisible", "1,0"}, {"SetCursorVisible", "0,0"}}));
}

TEST_F(CursorIdleTest, ChangingTheTimeoutShowsAnIdleCursorAndRestartsTheTimer) {
  ASSERT_NO_FATAL_FAILURE(BootWithTimeout("2"));
  clock_.Advance(2'000'000'000);
  control_->PumpEvents(0);
  ASSERT_TRUE(Hidden());
  journal_->ClearCalls();
  // Written on the UI thread, yet it takes effect only with the next pump, because the observer
  // posts its work whichever thread writes.
  Set("ui.cursor_timeout", "3");
  control_->PumpEvents(0);
  EXPECT_EQ(journal_->CallsNamed("SetCursorVisible"), (std::vector<DriverCall>{{"SetCursorVisible", "1,0"}}));
  // 2.999 seconds exceed the old limit of 2 but not the new one of 3. The count staying at 1 shows
  // both that the new value is in use and that the timer began again at the change.
  clock_.Advance(2'999'000'000);
  control_->PumpEvents(0);
  EXPECT_EQ(journal_->CountOf("SetCursorVisible"), 1u);
}

// ===================================================================================
// Native dialogs
// ===================================================================================

TEST_F(ModuleTest, MessagesAreLoggedAndShownWithTheDriver) {
  HostSetup setup;
  // Debug is needed for the last check: the note about a box that was not shown is a debug record,
  // and at a higher level its absence would prove nothing.
  setup.ui_level = Level::Debug;
  setup.script.message_box_answer = 1;
  setup.script.list_a = {"0: fake 1280x720"};
  setup.script.list_b = {"1280x720@60", "640x480@60"};
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();

  ui_->ShowMessage(0, "Note", "hello");
  ui_->ShowMessage(1, "Careful", "hot");
  ui_->ShowMessage(2, "Broken", "gone");
  // An unknown severity is still handed to the driver unchanged. Only the log entry is left out,
  // as there is no level to choose for it.
  ui_->ShowMessage(9, "Odd", "severity");
  EXPECT_EQ(CountUi(Level::Info, "Note: hello"), 1);
  EXPECT_EQ(CountUi(Level::Warn, "Careful: hot"), 1);
  EXPECT_EQ(CountUi(Level::Error, "Broken: gone"), 1);
  for (Level level : {Level::Trace, Level::Dev, Level::Debug, Level::Info, Level::Warn, Level::Error, Level::Critical}) {
    EXPECT_EQ(CountUi(level, "Odd: severity"), 0) << "an unknown severity logs nothing";
  }
  EXPECT_EQ(journal->CallsNamed("ShowMessageBox"),
            (std::vector<DriverCall>{{"ShowMessageBox", "0,Note,hello,OK"},
                                     {"ShowMessageBox", "1,Careful,hot,OK"},
                                     {"ShowMessageBox", "2,Broken,gone,OK"},
                                     {"ShowMessageBox", "9,Odd,severity,OK"}}));

  // From another thread the driver is called on that thread.
  Result<std::int32_t> answer;
  // The join returns although this thread does not pump meanwhile, so the call cannot depend on
  // the UI thread. The answer 1 is the scripted one and selects "No" if buttons are counted from
  // 0.
  std::thread([&] { answer = ui_->ShowMessageBox({1, "Save?", "unsaved", {"Yes", "No"}}); }).join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 1);
  EXPECT_EQ(journal->CallsNamed("ShowMessageBox").back(), (DriverCall{"ShowMessageBox", "1,Save?,unsaved,Yes|No"}));
  EXPECT_NE(journal->CallsNamed("ShowMessageBox").back().thread, std::this_thread::get_id());
  EXPECT_EQ(CountUi(Level::Warn, "Save?: unsaved"), 1);

  // An empty list of buttons would leave a box that cannot be answered, so the driver is given a
  // single OK.
  ASSERT_TRUE(ui_->ShowMessageBox({0, "Plain", "box", {}}));
  EXPECT_EQ(journal->CallsNamed("ShowMessageBox").back(), (DriverCall{"ShowMessageBox", "0,Plain,box,OK"}));

  EXPECT_EQ(ui_->GetDriverListA(), std::vector<std::string>{"0: fake 1280x720"});
  EXPECT_EQ(ui_->GetDriverListB(), (std::vector<std::string>{"1280x720@60", "640x480@60"}));
  EXPECT_EQ(CountUi(Level::Debug, "message box not shown, no box"), 0);
}

TEST_F(ModuleTest, FailedDriverDialogsAreReportedOrPassedThrough) {
  HostSetup setup;
  setup.ui_level = Level::Debug;
  setup.script.message_box_answer = std::unexpected(Error{ErrorCode::Unavailable, "no box", 0});
  ui::FileDialogResult chosen;
  chosen.paths = {"/tmp/picture.png"};
  chosen.filter = 0;
  setup.script.file_dialog_answer = chosen;
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());

  ui_->ShowMessage(0, "Note", "hello");
  // ShowMessage has no result to return, so a box that fails is only noted at debug level.
  // ShowMessageBox below hands the same error to its caller.
  EXPECT_EQ(CountUi(Level::Debug, "message box not shown, no box"), 1);
  Result<std::int32_t> answer = ui_->ShowMessageBox({0, "Box", "text", {}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "no box") << "the driver's result is returned unchanged";

  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::SaveFile;
  request.title = "Save as";
  Result<ui::FileDialogResult> file = ui_->ShowFileDialog(request);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->paths, std::vector<std::string>{"/tmp/picture.png"});
  // The journal records the kind as a number, and SaveFile is 1. The answer comes from the script,
  // so the request and the result are checked separately.
  EXPECT_EQ(FakeUIDriver::Last()->CallsNamed("ShowFileDialog"),
            (std::vector<DriverCall>{{"ShowFileDialog", "1,Save as"}}));
}

// Two ways to have no display: no driver at all, or a driver that says it has none. Callers must
// see the same behaviour in both.
struct NoDisplayCase {
  const char* label;
  const char* driver;
};

class NoDisplayDialogTest : public ModuleTest, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(NoDisplayDialogTest, OnlyLogs) {
  HostSetup setup;
  setup.overrides = {std::string("ui.driver=") + GetParam().driver};
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  ui_->ShowMessage(1, "Careful", "hot");
  // The text goes to the log before the display is considered, so the message is kept even though
  // no box can appear. The failed message box below leaves its entry in the same way.
  EXPECT_EQ(CountUi(Level::Warn, "Careful: hot"), 1);
  Result<std::int32_t> box = ui_->ShowMessageBox({2, "Broken", "gone", {}});
  EXPECT_THAT(box, FailsWith(ErrorCode::Unsupported, "there is no display for a message box"));
  EXPECT_EQ(CountUi(Level::Error, "Broken: gone"), 1);
  Result<ui::FileDialogResult> file = ui_->ShowFileDialog({});
  EXPECT_THAT(file, FailsWith(ErrorCode::Unsupported, "there is no display for a file dialog"));
  // With the driver "none" there is no fake and so no journal to look into. The checks inside
  // apply to the driver without a display, which must not even be asked.
  if (auto journal = FakeUIDriver::Last()) {
    EXPECT_EQ(journal->CountOf("ShowMessageBox"), 0u);
    EXPECT_EQ(journal->CountOf("ShowFileDialog"), 0u);
    EXPECT_TRUE(ui_->GetDriverListA().empty());
    EXPECT_EQ(journal->CountOf("ListA"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, NoDisplayDialogTest,
                         ::testing::Values(NoDisplayCase{"NoDriver", "none"},
                                           NoDisplayCase{"NoDisplay", "fake-nodisplay"}),
                         [](const ::testing::TestParamInfo<NoDisplayCase>& info) {
                           return std::string(info.param.label);
                         });

// ===================================================================================
// Prompts
// ===================================================================================

// Counts how a prompt callback ended: called (with which result, on which thread) or
// destroyed unrun.
struct PromptProbe {
  std::atomic<int> calls{0};
  std::atomic<bool> cancelled{false};
  // The starting values differ from those of a cancelled prompt, which gives button 0 and an empty
  // text. A callback that did not run can therefore not be taken for a cancelled one.
  std::atomic<int> button{-1};
  std::string text = "unset";
  std::thread::id thread;
  std::shared_ptr<std::atomic<int>> destroyed = std::make_shared<std::atomic<int>>(0);

  ui::PromptCallback Callback() {
    // The callback points back at this object, so the probe must outlive it. The destruction
    // counter is shared and does not have that limit.
    return [this, probe = DestructionProbe(destroyed)](ui::PromptResult result) {
      cancelled = result.cancelled;
      button = result.button;
      text = result.text;
      thread = std::this_thread::get_id();
      // Counted last, after the plain text and thread fields are written. A thread that reads the
      // new count from this atomic also sees those fields complete.
      ++calls;
    };
  }
};

ui::PromptRequest KeyboardRequest() {
  ui::PromptRequest request;
  request.title = "Name";
  request.kind = ui::PromptKind::KeyboardInput;
  // A default text that is not empty makes the cancelled result meaningful: the empty text that
  // tests find shows that the default was not returned as if it had been typed.
  request.default_text = "player";
  return request;
}

TEST_F(ModuleTest, PromptWithoutAWindowOnTheUIThreadIsAnsweredAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Boot(Headless()));
  PromptProbe before_start;
  // There is no UI thread yet that could take the prompt, so the caller gets its cancelled answer
  // before ShowPrompt returns.
  ui_->ShowPrompt(KeyboardRequest(), before_start.Callback());
  EXPECT_EQ(before_start.calls.load(), 1) << "before Start: on the calling thread, at once";

  ASSERT_TRUE(Start());
  PromptProbe probe;
  ui_->ShowPrompt(KeyboardRequest(), probe.Callback());
  EXPECT_EQ(probe.calls.load(), 1);
  EXPECT_TRUE(probe.cancelled);
  EXPECT_EQ(probe.button.load(), 0);
  EXPECT_EQ(probe.text, "");
  EXPECT_EQ(probe.thread, std::this_thread::get_id());
  // Releasing the callback at once matters to callers that hold resources in it, as nothing else
  // would free them until the UI stops.
  EXPECT_EQ(probe.destroyed->load(), 1) << "and the callback is gone afterwards";
}

TEST_F(ModuleTest, PromptFromAnotherThreadIsAnsweredOnTheUIThread) {
  ASSERT_NO_FATAL_FAILURE(Boot(Headless()));
  ASSERT_TRUE(Start());
  PromptProbe probe;
  std::thread([&] { ui_->ShowPrompt(KeyboardRequest(), probe.Callback()); }).join();
  EXPECT_EQ(probe.calls.load(), 0) << "posted, not called on the requesting thread";
  control_->PumpEvents(0);
  EXPECT_EQ(probe.calls.load(), 1);
  EXPECT_TRUE(probe.cancelled);
  EXPECT_EQ(probe.thread, std::this_thread::get_id());
  // A second pump shows that the answer is given once and that the posted task does not stay in
  // the queue.
  control_->PumpEvents(0);
  EXPECT_EQ(probe.calls.load(), 1);
}

TEST_F(ModuleTest, PromptWithAWindowGoesThroughThePromptTask) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  PromptProbe probe;
  // With a window, ShowPrompt has two stages: the call only posts, and the posted task puts the
  // prompt on screen. The callback is kept through both and runs when the prompt is answered or
  // cancelled.
  ui_->ShowPrompt(KeyboardRequest(), probe.Callback());
  EXPECT_EQ(probe.calls.load(), 0) << "posted even from the UI thread";
  control_->PumpEvents(0);
  // The task put the prompt on screen; it waits for an answer.
  EXPECT_TRUE(ui_->HasOpenDialogs());
  EXPECT_EQ(probe.calls.load(), 0);
  module_->Stop();
  EXPECT_EQ(probe.calls.load(), 1) << "the teardown cancels it";
  EXPECT_TRUE(probe.cancelled);
  EXPECT_EQ(probe.text, "");
  EXPECT_EQ(probe.destroyed->load(), 1);
}

TEST_F(ModuleTest, PromptDroppedByStopIsDestroyedUnrun) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  PromptProbe probe;
  // Runs in Stop's first drain: the window is still open, but the queue is closed.
  ui_->Post([&] { ui_->ShowPrompt(KeyboardRequest(), probe.Callback()); });
  module_->Stop();
  // Inside the drain ShowPrompt still finds an open window and so posts its task, but the closed
  // queue drops it. The callback goes down with the task and is destroyed without an answer,
  // unlike a prompt already on screen, which the teardown cancels.
  EXPECT_EQ(probe.calls.load(), 0);
  EXPECT_EQ(probe.destroyed->load(), 1);

  // Once stopped, a request is answered on the calling thread.
  PromptProbe after;
  std::thread([&] { ui_->ShowPrompt(KeyboardRequest(), after.Callback()); }).join();
  EXPECT_EQ(after.calls.load(), 1);
  EXPECT_NE(after.thread, std::this_thread::get_id());
}

// ===================================================================================
// Other operations
// ===================================================================================

class CountingSink final : public ui::IUIDrawSink {
 public:
  // Ignores the draw data and only counts. The counter is atomic because RenderOverlays is called
  // from a thread other than the one that reads it.
  void SubmitDrawData(ImDrawData*) override { ++submitted; }
  std::atomic<int> submitted{0};
};

TEST_F(ModuleTest, RenderOverlaysWithoutDialogsReturnsWithoutTheUIThread) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  CountingSink sink;
  // The UI thread does not pump meanwhile: a frame task would never run.
  std::thread([&] {
    // With no dialog open there is nothing to draw, so each call must return without waiting for
    // the UI thread. If it waited, the join below would block for good, since this thread is the
    // one that pumps.
    for (int i = 0; i < 100; ++i) ui_->RenderOverlays(sink);
  }).join();
  EXPECT_EQ(sink.submitted.load(), 0);
  EXPECT_FALSE(ui_->HasOpenDialogs());
  // After BeginStop the call is made on the UI thread itself. It must still return at once and
  // submit nothing.
  control_->BeginStop();
  ui_->RenderOverlays(sink);
  EXPECT_EQ(sink.submitted.load(), 0);
}

TEST_F(ModuleTest, DialogsWithoutAGuiHost) {
  ASSERT_NO_FATAL_FAILURE(Boot(Headless()));
  ASSERT_TRUE(Start());
  // The smallest dialog that can be adopted. Its probe tells when the object is destroyed, which
  // is the only visible sign of what AdoptDialog did with it.
  struct Dialog final : ui::DialogBase {
    explicit Dialog(std::shared_ptr<std::atomic<int>> flag) : probe(std::move(flag)) {}
    bool Draw(ImGuiIO&) override { return true; }
    DestructionProbe probe;
  };
  auto destroyed = std::make_shared<std::atomic<int>>(0);
  // Ownership passes with the unique_ptr. The UI must destroy the dialog itself when it cannot
  // show it, since the caller no longer has it.
  ui_->AdoptDialog(std::make_unique<Dialog>(destroyed));
  EXPECT_EQ(destroyed->load(), 1) << "nobody could draw it: it is destroyed";
  Dialog shown(std::make_shared<std::atomic<int>>(0));
  // Here the dialog stays with the caller and only a pointer is passed. The empty guard says that
  // nothing was registered, so there is nothing to undo when it goes out of scope.
  ScopeGuard guard = ui_->ShowDialog(&shown);
  EXPECT_FALSE(guard);
  EXPECT_FALSE(ui_->HasOpenDialogs());
  EXPECT_FALSE(ui_->IsAnyOverlayOpen());
  Result<void> added = ui_->AddOverlays({});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, "no window is open");
  Result<ui::IDialog*> found = ui_->FindOverlay("settings");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, "no overlay settings");

  // CloseAllDialogs from another thread goes through the UI thread.
  Watchdog watchdog;
  TestThread closer([&] { ui_->CloseAllDialogs(); });
  // The closing thread waits until the UI thread has done the work, so this thread has to pump
  // while it joins. A plain join would deadlock.
  PumpAndJoin(closer, "CloseAllDialogs from another thread");
  ui_->CloseAllDialogs();  // on the UI thread: at once
}

TEST_F(ModuleTest, AttachAndDetachTitle) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(Boot());
  ui::TitleDescription description;
  description.bytes[0] = 7;
  // There is no UI thread yet to hand the call to, so it completes on the calling thread and
  // reports success.
  EXPECT_TRUE(control_->AttachTitle(description, nullptr)) << "before Start it runs inline";
  ASSERT_TRUE(Start());

  Result<void> attached;
  // From a worker the call waits for its result, which only a pump on this thread can produce.
  // That is why it is joined with PumpAndJoin.
  TestThread worker([&] { attached = control_->AttachTitle(description, nullptr); });
  PumpAndJoin(worker, "AttachTitle from a worker");
  EXPECT_TRUE(attached);
  EXPECT_TRUE(control_->DetachTitle());

  module_->Stop();
  // Before the first Start the call runs inline, but after a stop it is refused even on the thread
  // that was the UI thread. The two states without a running UI must not be treated alike.
  Result<void> refused = control_->AttachTitle(description, nullptr);
  EXPECT_THAT(refused, FailsWith(ErrorCode::InvalidState, "the UI system stopped"));
  EXPECT_FALSE(control_->DetachTitle());
}

TEST_F(ModuleTest, UIThreadIsTheThreadThatStarted) {
  ASSERT_NO_FATAL_FAILURE(Boot(Headless()));
  EXPECT_FALSE(ui_->IsUIThread()) << "no UI thread before Start";
  ASSERT_TRUE(Start());
  EXPECT_TRUE(ui_->IsUIThread());
  EXPECT_TRUE(thread_->IsUIThread());
  // Starts as true so that the test fails if the lambda does not write its result. Only a real
  // "no" from both interfaces makes it false.
  bool elsewhere = true;
  std::thread([&] { elsewhere = ui_->IsUIThread() || thread_->IsUIThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace tov::test
