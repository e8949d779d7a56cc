// The operations that any thread may call, called from other threads while the UI
// system stops, while the UI thread is inside a dispatch, and while a presenter thread
// renders: the driver's native dialogs and lists, CloseAllDialogs, RenderOverlays and
// listener guards. Real threads; a deadlock fails the test through a bounded wait.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "imgui.h"
#include "texture_sink.h"
#include "tov/hid/keys.h"
#include "tov/ui/dialog.h"

namespace tov::test {
namespace {

using hid::InputEvent;
using hid::InputEventType;
using log::Level;
using enum hid::VirtualKey;

constexpr std::uint32_t kLongWaitMs = 30'000;  // only ever reached when something is stuck

std::string ErrorText(const Error& error) {
  return "err:" + std::to_string(static_cast<int>(error.code)) + ":" + error.message;
}

HostSetup WithLists() {
  HostSetup setup;
  setup.ui_level = Level::Debug;
  setup.script.message_box_answer = 1;
  setup.script.list_a = {"0: fake 1280x720"};
  setup.script.list_b = {"1280x720@60", "640x480@60"};
  return setup;
}

// ===================================================================================
// The driver's native dialogs, window query and lists
// ===================================================================================

// One operation that calls the driver on the caller's thread, and what it answers.
struct DriverOp {
  const char* label;
  const char* driver_call;           // the driver operation it makes
  std::string (*run)(ui::IUISystem&);
  const char* answered;              // its outcome when the driver answers
  const char* refused;               // its outcome once stopping began
};

std::string RunQueryWindow(ui::IUISystem& ui) {
  Result<ui::WindowHandle> window = ui.QueryWindow();
  return window ? std::string("ok:") + window->driver_name : ErrorText(window.error());
}
std::string RunShowMessage(ui::IUISystem& ui) {
  ui.ShowMessage(0, "Note", "hello");
  return "done";
}
std::string RunShowMessageBox(ui::IUISystem& ui) {
  Result<std::int32_t> answer = ui.ShowMessageBox({1, "Save?", "unsaved", {"Yes", "No"}});
  return answer ? "ok:" + std::to_string(*answer) : ErrorText(answer.error());
}
std::string RunShowFileDialog(ui::IUISystem& ui) {
  ui::FileDialogRequest request;
  request.title = "Open";
  Result<ui::FileDialogResult> file = ui.ShowFileDialog(request);
  return file ? std::string("ok") : ErrorText(file.error());
}
std::string RunListA(ui::IUISystem& ui) { return "list:" + std::to_string(ui.GetDriverListA().size()); }
std::string RunListB(ui::IUISystem& ui) { return "list:" + std::to_string(ui.GetDriverListB().size()); }

constexpr const char* kStopped = "err:6:the UI system stopped";

const DriverOp kDriverOps[] = {
    {"QueryWindow", "QueryWindow", &RunQueryWindow, "ok:fake", kStopped},
    {"ShowMessage", "ShowMessageBox", &RunShowMessage, "done", "done"},
    {"ShowMessageBox", "ShowMessageBox", &RunShowMessageBox, "ok:1", kStopped},
    {"ShowFileDialog", "ShowFileDialog", &RunShowFileDialog, "ok", kStopped},
    {"GetDriverListA", "ListA", &RunListA, "list:1", "list:0"},
    {"GetDriverListB", "ListB", &RunListB, "list:2", "list:0"},
};

void PrintTo(const DriverOp& op, std::ostream* out) { *out << op.label; }

class DriverCallTest : public ModuleTest, public ::testing::WithParamInterface<DriverOp> {};

std::string OpName(const ::testing::TestParamInfo<DriverOp>& info) { return info.param.label; }

// A worker has a native dialog open (the call is inside the driver) when the window is
// closed and the module stopped: the driver must outlive the call.
TEST_P(DriverCallTest, StopAndTheDriverReleaseWaitForACallInProgress) {
  Watchdog watchdog;
  const DriverOp& op = GetParam();
  ASSERT_NO_FATAL_FAILURE(Boot(WithLists()));
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  journal->HoldCalls();

  std::string outcome;
  std::thread worker([&] { outcome = op.run(*ui_); });
  ASSERT_TRUE(journal->WaitUntilHeld(1, kLongWaitMs)) << "the call never reached the driver";

  // Lets the call answer once Stop is past the window's close. A module that does not
  // wait releases the driver right after that, which the journal notes (and which
  // releases the call as well); one that waits is blocked until the call is let go.
  // The pause only decides when the user "answers"; no check depends on it.
  std::thread user([&] {
    journal->WaitForCall("CloseWindow", kLongWaitMs);
    journal->WaitForTornDownUnderCall(200);
    journal->ReleaseCalls();
  });
  module_->Stop();
  user.join();
  worker.join();

  EXPECT_FALSE(journal->TornDownUnderCall()) << "the driver was shut down or destroyed under the " << op.driver_call
                                             << " call";
  EXPECT_TRUE(journal->ShutDown());
  EXPECT_TRUE(journal->Destroyed());
  EXPECT_EQ(outcome, op.answered);
}

// Once stopping has begun (BeginStop, or Stop itself), a new call does not reach the
// driver: Stop would otherwise wait for calls that keep coming.
TEST_P(DriverCallTest, CallThatStartsAfterStoppingBeganIsRefused) {
  Watchdog watchdog;
  const DriverOp& op = GetParam();
  ASSERT_NO_FATAL_FAILURE(Boot(WithLists()));
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();

  std::string before;
  std::thread([&] { before = op.run(*ui_); }).join();
  EXPECT_EQ(before, op.answered);
  EXPECT_EQ(journal->CountOf(op.driver_call), 1u);

  control_->BeginStop();
  std::string after_begin_stop;
  std::thread([&] { after_begin_stop = op.run(*ui_); }).join();
  EXPECT_EQ(after_begin_stop, op.refused);

  // Inside Stop: the window's close is the last step of the teardown.
  std::string inside_stop;
  journal->SetCallHook([&](const DriverCall& call) {
    if (call.name == "CloseWindow") std::thread([&] { inside_stop = op.run(*ui_); }).join();
  });
  module_->Stop();
  journal->SetCallHook(nullptr);
  EXPECT_EQ(inside_stop, op.refused);
  EXPECT_EQ(journal->CountOf(op.driver_call), 1u) << "no call after stopping began reached the driver";

  // After Stop there is no driver at all, as before the first Start.
  std::string after_stop;
  std::thread([&] { after_stop = op.run(*ui_); }).join();
  EXPECT_NE(after_stop, kStopped) << "a stopped UI system has no display, it is not stopping";
  EXPECT_EQ(journal->CountOf(op.driver_call), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ops, DriverCallTest, ::testing::ValuesIn(kDriverOps), OpName);

TEST_F(ModuleTest, MessageAfterStoppingBeganIsOnlyLogged) {
  ASSERT_NO_FATAL_FAILURE(Boot(WithLists()));
  ASSERT_TRUE(Start());
  control_->BeginStop();
  std::thread([&] { ui_->ShowMessage(1, "Careful", "hot"); }).join();
  EXPECT_EQ(CountUi(Level::Warn, "Careful: hot"), 1);
  EXPECT_EQ(CountUi(Level::Debug, "message box not shown, the UI system stopped"), 1);
  EXPECT_EQ(FakeUIDriver::Last()->CountOf("ShowMessageBox"), 0u);
}

// ===================================================================================
// CloseAllDialogs from another thread
// ===================================================================================

// A dialog of the test that notes the thread it was destroyed on.
struct ThreadNotingDialog final : ui::DialogBase {
  explicit ThreadNotingDialog(std::shared_ptr<std::atomic<std::thread::id>> where) : destroyed_on(std::move(where)) {}
  ~ThreadNotingDialog() override {
    destroyed_on->store(std::this_thread::get_id());
    if (on_destroy) on_destroy();
  }
  bool Draw(ImGuiIO&) override { return true; }
  std::shared_ptr<std::atomic<std::thread::id>> destroyed_on;
  std::function<void()> on_destroy;
};

std::shared_ptr<std::atomic<std::thread::id>> NoThread() {
  return std::make_shared<std::atomic<std::thread::id>>(std::thread::id());
}

TEST_F(ModuleTest, CloseAllDialogsAfterBeginStopClosesOnTheUIThread) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  control_->BeginStop();
  // The UI thread still runs after BeginStop, and the host may still show dialogs.
  auto destroyed_on = NoThread();
  ui_->AdoptDialog(std::make_unique<ThreadNotingDialog>(destroyed_on));
  ASSERT_TRUE(ui_->HasOpenDialogs());

  // The UI thread does not pump meanwhile: the caller must not wait for it.
  RunBounded("CloseAllDialogs from a worker after BeginStop", [&] { ui_->CloseAllDialogs(); });
  EXPECT_EQ(destroyed_on->load(), std::thread::id()) << "the worker touched the GUI host itself";

  control_->PumpEvents(0);
  EXPECT_EQ(destroyed_on->load(), std::this_thread::get_id());
  EXPECT_FALSE(ui_->HasOpenDialogs());
}

// Stop closes the dialogs the GUI host owns, on the UI thread. A worker that asks for
// the same at that moment (here: while one of those dialogs is being destroyed, and a
// new one has just been adopted) must leave the closing to the UI thread.
TEST_F(ModuleTest, CloseAllDialogsWhileStopClosesTheDialogsLeavesThemToTheUIThread) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto late_destroyed_on = NoThread();
  auto first = std::make_unique<ThreadNotingDialog>(NoThread());
  first->on_destroy = [&] {
    ui_->AdoptDialog(std::make_unique<ThreadNotingDialog>(late_destroyed_on));
    RunBounded("CloseAllDialogs from a worker during Stop", [&] { ui_->CloseAllDialogs(); });
  };
  ui_->AdoptDialog(std::move(first));
  module_->Stop();
  EXPECT_EQ(late_destroyed_on->load(), std::this_thread::get_id()) << "closed on the worker, beside the UI thread";
  EXPECT_FALSE(ui_->HasOpenDialogs());
}

TEST_F(ModuleTest, CloseAllDialogsFromAnotherThreadWithoutAWindowDoesNothing) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(Boot());
  RunBounded("CloseAllDialogs before Start", [&] { ui_->CloseAllDialogs(); });
  ASSERT_TRUE(Start());
  module_->Stop();
  RunBounded("CloseAllDialogs after Stop", [&] { ui_->CloseAllDialogs(); });
  EXPECT_FALSE(ui_->HasOpenDialogs());
}

// ===================================================================================
// RenderOverlays from the UI thread and a presenter thread at once
// ===================================================================================

// The presenter holds the render slot and waits for the UI thread to build its frame;
// the UI thread renders too. Neither may wait for the other for ever.
TEST_F(ModuleTest, RenderOverlaysOnTheUIThreadWhileAPresenterWaitsForIt) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  TextureSink presenter_sink;
  TextureSink ui_sink;
  RunBounded("RenderOverlays on the UI thread beside a presenter", [&] {
    // This thread is the UI thread.
    ASSERT_TRUE(Start());
    auto journal = FakeUIDriver::Last();
    journal->PushInputEvent(MakeInput(InputEventType::KeyDown, kKeyF3));
    journal->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyF3));
    control_->PumpEvents(0);
    ASSERT_TRUE(ui_->HasOpenDialogs()) << "F3 shows the debug overlay";

    const std::uint64_t wakes = journal->WakeCount();
    TestThread presenter([&] { ui_->RenderOverlays(presenter_sink); });
    // The presenter's frame task is queued once it woke the UI thread; it holds the
    // render slot from before that until its sink has returned.
    EXPECT_TRUE(journal->WaitForWakeCount(wakes + 1, kLongWaitMs));
    ui_->RenderOverlays(ui_sink);
    PumpAndJoin(presenter, "the presenter");
    EXPECT_EQ(presenter_sink.submitted.load(), 1);
    EXPECT_EQ(ui_sink.submitted.load(), 1);
    module_->Stop();
  });
}

// Many frames from a presenter thread and from the UI thread, mixed with pumping.
TEST_F(ModuleTest, RenderOverlaysFromTheUIThreadAndAPresenterInTurn) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  TextureSink presenter_sink;
  TextureSink ui_sink;
  RunBounded("frames from two threads", [&] {
    ASSERT_TRUE(Start());
    auto journal = FakeUIDriver::Last();
    journal->PushInputEvent(MakeInput(InputEventType::KeyDown, kKeyF3));
    journal->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyF3));
    control_->PumpEvents(0);
    constexpr int kFrames = 200;
    TestThread presenter([&] {
      for (int i = 0; i < kFrames; ++i) ui_->RenderOverlays(presenter_sink);
    });
    for (int i = 0; i < kFrames; ++i) {
      ui_->RenderOverlays(ui_sink);
      control_->PumpEvents(0);
    }
    PumpAndJoin(presenter, "the presenter");
    EXPECT_EQ(presenter_sink.submitted.load(), kFrames);
    EXPECT_EQ(ui_sink.submitted.load(), kFrames);
    module_->Stop();
  });
}

// Queued work that renders, run by the UI thread while its own render waits for the
// slot that a presenter holds: the inner render cannot wait behind the outer one, which
// goes on only once the inner one has returned.
TEST_F(ModuleTest, RenderOverlaysFromQueuedWorkWhileTheUIThreadWaitsForTheSlot) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  TextureSink presenter_sink;
  TextureSink outer_sink;
  TextureSink inner_sink;
  RunBounded("a render inside the UI thread's wait for the slot", [&] {
    ASSERT_TRUE(Start());
    auto journal = FakeUIDriver::Last();
    journal->PushInputEvent(MakeInput(InputEventType::KeyDown, kKeyF3));
    journal->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyF3));
    control_->PumpEvents(0);
    ASSERT_TRUE(ui_->HasOpenDialogs());

    const std::uint64_t wakes = journal->WakeCount();
    TestThread presenter([&] { ui_->RenderOverlays(presenter_sink); });
    EXPECT_TRUE(journal->WaitForWakeCount(wakes + 1, kLongWaitMs));  // it holds the slot
    // Queued behind the presenter's frame task.
    ui_->Post([&] { ui_->RenderOverlays(inner_sink); });
    ui_->RenderOverlays(outer_sink);
    PumpAndJoin(presenter, "the presenter");
    EXPECT_EQ(presenter_sink.submitted.load(), 1);
    EXPECT_EQ(inner_sink.submitted.load(), 1);
    EXPECT_EQ(outer_sink.submitted.load(), 1);
    module_->Stop();
  });
}

// A presenter that renders back to back hands the render slot over in turn: a render
// of the UI thread waits for the presenter's frame in progress (and at most one that
// took the slot as this render asked for it), never for a run of them.
TEST_F(ModuleTest, RenderOverlaysOnTheUIThreadWaitsForNoMoreThanThePresenterFrameInProgress) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  journal->PushInputEvent(MakeInput(InputEventType::KeyDown, kKeyF3));
  journal->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyF3));
  control_->PumpEvents(0);
  ASSERT_TRUE(ui_->HasOpenDialogs());

  TextureSink presenter_sink;
  TextureSink ui_sink;
  std::atomic<bool> quit{false};
  // Bounded by itself as well, so that a UI thread kept waiting still gets its frame
  // once the presenter gives up, and the test reports the count instead of hanging.
  constexpr int kPresenterLimit = 3000;
  TestThread presenter([&] {
    for (int i = 0; i < kPresenterLimit && !quit.load(); ++i) ui_->RenderOverlays(presenter_sink);
  });
  int longest = 0;
  for (int round = 0; round < 20 && !presenter.Finished(); ++round) {
    // The presenter is rendering (it needs this thread for each frame).
    const int target = presenter_sink.submitted.load() + 3;
    EXPECT_TRUE(PumpUntil([&] { return presenter_sink.submitted.load() >= target || presenter.Finished(); }));
    const int before = presenter_sink.submitted.load();
    ui_->RenderOverlays(ui_sink);
    longest = std::max(longest, presenter_sink.submitted.load() - before);
  }
  quit = true;
  PumpAndJoin(presenter, "the presenter");
  EXPECT_LE(longest, 2) << "presenter frames submitted while one render of the UI thread waited for the slot";
  EXPECT_EQ(ui_sink.submitted.load(), 20);
  module_->Stop();
}

// ===================================================================================
// RenderOverlays while the UI system stops
// ===================================================================================

// How a host ends the run while presenters render.
struct StopCase {
  const char* label;
  void (*begin)(ui::IUIControl&, IModule&);
  bool waits_for_the_presenters;  // the UI thread itself waits for them to return, without pumping
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.label; }

class RenderStopTest : public ModuleTest, public ::testing::WithParamInterface<StopCase> {};

// One presenter holds the render slot and waits for the UI thread to build its frame, a
// second waits for the slot. The UI thread does not pump: it begins to stop and then
// joins its render threads, as a host does. Both renders must return, drawing nothing.
TEST_P(RenderStopTest, RendersThatWaitWhenStoppingBeginsReturnWithoutDrawing) {
  Watchdog watchdog;
  const StopCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  journal->PushInputEvent(MakeInput(InputEventType::KeyDown, kKeyF3));
  journal->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyF3));
  control_->PumpEvents(0);
  ASSERT_TRUE(ui_->HasOpenDialogs());

  TextureSink first_sink;
  TextureSink second_sink;
  const std::uint64_t wakes = journal->WakeCount();
  TestThread first([&] { ui_->RenderOverlays(first_sink); });
  // Its frame task is queued once it has woken the UI thread.
  EXPECT_TRUE(journal->WaitForWakeCount(wakes + 1, kLongWaitMs));
  TestThread second([&] { ui_->RenderOverlays(second_sink); });
  // Only decides whether the second render is already waiting for the slot or comes
  // just as stopping begins; it must return either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  c.begin(*control_, *module_);
  if (c.waits_for_the_presenters) {
    const bool first_returned = first.WaitFinished(Scaled(std::chrono::seconds(10)));
    const bool second_returned = second.WaitFinished(Scaled(std::chrono::seconds(10)));
    EXPECT_TRUE(first_returned) << "the render waiting for its frame";
    EXPECT_TRUE(second_returned) << "the render waiting for the slot";
  }
  // (A module that kept them waiting gets its frames now, so the test can end.)
  PumpAndJoin(first, "the render waiting for its frame");
  PumpAndJoin(second, "the render waiting for the slot");
  EXPECT_EQ(first_sink.submitted.load(), 0) << "drawn after stopping began";
  EXPECT_EQ(second_sink.submitted.load(), 0) << "drawn after stopping began";

  // The frame task left in the queue builds nothing when Stop runs it.
  module_->Stop();
  EXPECT_EQ(first_sink.submitted.load(), 0);
  EXPECT_FALSE(ui_->IsWindowOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, RenderStopTest,
    ::testing::Values(
        StopCase{"BeginStop", [](ui::IUIControl& control, IModule&) { control.BeginStop(); }, true},
        StopCase{"BeginStopFromAnotherThread",
                 [](ui::IUIControl& control, IModule&) {
                   std::thread([&control] { control.BeginStop(); }).join();
                 },
                 true},
        StopCase{"Stop", [](ui::IUIControl&, IModule& module) { module.Stop(); }, false}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.label); });

// A presenter that renders without pause while the host begins to stop and joins it at
// once, without pumping first: the join returns, whatever the render was doing.
TEST_F(ModuleTest, HostJoinsARenderingPresenterRightAfterBeginStop) {
  Watchdog watchdog;
  ASSERT_NO_FATAL_FAILURE(Boot());
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(Start());
    auto journal = FakeUIDriver::Last();
    journal->PushInputEvent(MakeInput(InputEventType::KeyDown, kKeyF3));
    journal->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyF3));
    control_->PumpEvents(0);
    TextureSink sink;
    std::atomic<bool> quit{false};
    TestThread presenter([&] {
      while (!quit.load()) ui_->RenderOverlays(sink);
    });
    const int target = 1 + run % 4;
    EXPECT_TRUE(PumpUntil([&] { return sink.submitted.load() >= target; }));
    // Every other run, the presenter surely waits for its next frame by now (it renders
    // without pause, and each frame needs this thread); otherwise stopping begins while
    // it is anywhere in its render.
    if (run % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    control_->BeginStop();
    quit = true;
    const bool returned = presenter.WaitFinished(Scaled(std::chrono::seconds(10)));
    EXPECT_TRUE(returned) << "the join after BeginStop hangs";
    PumpAndJoin(presenter, "the presenter");
    module_->Stop();
    if (!returned) break;  // once is enough to know
  }
}

// ===================================================================================
// Listener guards reset from inside a dispatch
// ===================================================================================

// A listener that, at its first input event, resets a guard (its own or another's).
class ResettingListener final : public ui::IUIEventListener {
 public:
  ResettingListener(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void OnWindowEvent(const ui::WindowEvent&) override {}
  void OnInputEvent(InputEvent& event) override {
    log_.push_back(name_ + ":" + std::to_string(static_cast<int>(event.type)));
    if (target != nullptr) std::exchange(target, nullptr)->Reset();
  }
  ScopeGuard* target = nullptr;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

struct ResetCase {
  const char* label;
  int resetter;  // index of the listener that resets (subscription order a, b, c)
  int target;    // index of the listener whose guard it resets
  std::vector<std::string> expected;  // what the listeners saw of a key press and release
};

void PrintTo(const ResetCase& c, std::ostream* out) { *out << c.label; }

class ListenerResetTest : public ModuleTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ListenerResetTest, ResetInsideTheDispatchRemovesTheListenerAtOnce) {
  const ResetCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Boot());
  std::vector<std::string> log;
  RunBounded("a guard reset inside a dispatch", [&] {
    ASSERT_TRUE(Start());
    auto journal = FakeUIDriver::Last();
    ResettingListener listeners[] = {{"a", log}, {"b", log}, {"c", log}};
    ScopeGuard guards[3];
    for (int i = 0; i < 3; ++i) guards[i] = ui_->AddEventListener(&listeners[i]);
    listeners[c.resetter].target = &guards[c.target];

    journal->PushInputEvent(MakeInput(InputEventType::KeyDown, kKeyA));
    control_->PumpEvents(0);
    journal->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyA));
    control_->PumpEvents(0);
    module_->Stop();
  });
  EXPECT_EQ(log, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerResetTest,
    ::testing::Values(
        // A later sibling removed before its turn misses the event in progress too.
        ResetCase{"LaterSibling", 0, 2, {"a:0", "b:0", "a:1", "b:1"}},
        ResetCase{"NextSibling", 0, 1, {"a:0", "c:0", "a:1", "c:1"}},
        // An earlier one has had its turn; it sees nothing afterwards.
        ResetCase{"EarlierSibling", 2, 0, {"a:0", "b:0", "c:0", "b:1", "c:1"}},
        // Its own guard: not called again.
        ResetCase{"Itself", 1, 1, {"a:0", "b:0", "c:0", "a:1", "c:1"}}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.label); });

// A listener that, at its first input event, subscribes a listener (it may be one whose
// guard it resets first): a subscription made during a dispatch begins with the next
// event, also for a listener that was subscribed before under another guard.
class SubscribingListener final : public ui::IUIEventListener {
 public:
  SubscribingListener(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void OnWindowEvent(const ui::WindowEvent&) override {}
  void OnInputEvent(InputEvent& event) override {
    log_.push_back(name_ + ":" + std::to_string(static_cast<int>(event.type)));
    if (subscribe == nullptr) return;
    if (reset != nullptr) std::exchange(reset, nullptr)->Reset();
    *made = ui->AddEventListener(std::exchange(subscribe, nullptr));
  }
  ui::IUISystem* ui = nullptr;
  ui::IUIEventListener* subscribe = nullptr;
  ScopeGuard* reset = nullptr;
  ScopeGuard* made = nullptr;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST_F(ModuleTest, ASubscriptionMadeDuringADispatchBeginsWithTheNextEvent) {
  struct Case {
    const char* label;
    bool resubscribe;  // the listener subscribed is b, whose guard is reset first
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"new listener d", false, {"a:0", "b:0", "c:0", "a:1", "b:1", "c:1", "d:1"}},
      {"b again, after its reset", true, {"a:0", "c:0", "a:1", "c:1", "b:1"}},
  };
  ASSERT_NO_FATAL_FAILURE(Boot());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> log;
    RunBounded("a subscription inside a dispatch", [&] {
      ASSERT_TRUE(Start());
      auto journal = FakeUIDriver::Last();
      SubscribingListener listeners[] = {{"a", log}, {"b", log}, {"c", log}, {"d", log}};
      ScopeGuard guards[3];
      for (int i = 0; i < 3; ++i) guards[i] = ui_->AddEventListener(&listeners[i]);
      ScopeGuard made;
      listeners[0].ui = ui_;
      listeners[0].subscribe = c.resubscribe ? &listeners[1] : &listeners[3];
      listeners[0].reset = c.resubscribe ? &guards[1] : nullptr;
      listeners[0].made = &made;

      journal->PushInputEvent(MakeInput(InputEventType::KeyDown, kKeyA));
      control_->PumpEvents(0);
      journal->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyA));
      control_->PumpEvents(0);
      made.Reset();
      for (ScopeGuard& guard : guards) guard.Reset();
      module_->Stop();
    });
    EXPECT_EQ(log, c.expected);
  }
}

// ===================================================================================
// Everything at once: workers, a presenter and the UI thread that stops
// ===================================================================================

class RaceTest : public ModuleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RaceTest, AnyThreadOperationsWhileAPresenterRendersAndTheUIStops) {
  Watchdog watchdog(240);
  ASSERT_NO_FATAL_FAILURE(Boot(WithLists()));
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  // F3: the debug overlay gives the presenter something to draw.
  journal->PushInputEvent(MakeInput(InputEventType::KeyDown, kKeyF3));
  journal->PushInputEvent(MakeInput(InputEventType::KeyUp, kKeyF3));
  control_->PumpEvents(0);
  ASSERT_TRUE(ui_->HasOpenDialogs());

  std::atomic<bool> quit{false};
  std::atomic<int> rounds{0};
  std::vector<std::string> bad;  // outcomes that are neither an answer nor a refusal
  std::mutex bad_lock;
  TextureSink sink;

  // TestThread is not movable: the workers live in a list that never moves them.
  std::deque<TestThread> threads;
  threads.emplace_back([&] {
    while (!quit) ui_->RenderOverlays(sink);
  });
  for (const DriverOp& op : kDriverOps) {
    threads.emplace_back([&, op] {
      while (!quit) {
        const std::string outcome = op.run(*ui_);
        // After Stop a query finds no window or no display.
        if (outcome != op.answered && outcome != op.refused && !outcome.starts_with("err:10:") &&
            !outcome.starts_with("err:7:")) {
          std::lock_guard guard(bad_lock);
          bad.push_back(std::string(op.label) + " " + outcome);
        }
        ++rounds;
      }
    });
  }
  threads.emplace_back([&] {
    while (!quit) {
      ui_->CloseAllDialogs();
      std::this_thread::yield();
    }
  });
  // The rest of what any thread may call: queries, posting, prompts, the title.
  std::atomic<int> prompt_answers{0};
  auto prompts_gone = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> prompts_asked{0};
  threads.emplace_back([&] {
    ui::TitleDescription description{};
    while (!quit) {
      (void)ui_->IsHeadless();
      (void)ui_->IsWindowOpen();
      (void)ui_->IsWindowFocused();
      (void)ui_->HasOpenDialogs();
      (void)ui_->IsAnyOverlayOpen();
      (void)ui_->GetVideoMode();
      EXPECT_FALSE(thread_->IsUIThread());
      thread_->Post([] {});
      ui_->PostWindowCommand();
      ++prompts_asked;
      ui_->ShowPrompt(ui::PromptRequest{}, [&, probe = DestructionProbe(prompts_gone)](ui::PromptResult) {
        ++prompt_answers;
      });
      // Refused once the UI system stops, which is part of the race under test.
      (void)control_->AttachTitle(description, nullptr);
      (void)control_->DetachTitle();
    }
  });

  // The UI thread pumps and keeps giving the workers dialogs to close, then stops
  // (with BeginStop first, or without) while everything keeps coming.
  EXPECT_TRUE(PumpUntil([&] {
    ui_->AdoptDialog(std::make_unique<ThreadNotingDialog>(NoThread()));
    return rounds.load() >= 600;
  }));
  if (GetParam()) {
    control_->BeginStop();
    for (int i = 0; i < 50; ++i) control_->PumpEvents(0);
  }
  module_->Stop();
  // The workers go on against the stopped system for a while; nothing of theirs needs
  // the UI thread any more.
  const int at_stop = rounds.load();
  const auto until = std::chrono::steady_clock::now() + Scaled(kPatience);
  while (rounds.load() < at_stop + 200 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_GE(rounds.load(), at_stop + 200) << "the workers stalled after Stop";
  quit = true;
  for (TestThread& thread : threads) thread.Join("a worker, after Stop");

  EXPECT_FALSE(journal->TornDownUnderCall());
  EXPECT_TRUE(journal->Destroyed());
  EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
  EXPECT_LE(prompt_answers.load(), prompts_asked.load());
  EXPECT_EQ(prompts_gone->load(), prompts_asked.load()) << "every prompt callback was answered or dropped";
}

INSTANTIATE_TEST_SUITE_P(Stops, RaceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AfterBeginStop" : "Directly";
                         });

}  // namespace
}  // namespace tov::test
