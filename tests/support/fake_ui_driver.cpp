// The scripted UI driver and its journal.
#include "fake_ui_driver.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

namespace tov::test {

// The fake driver that also places an input method's candidate window.
class FakeTextAreaDriver final : public FakeUIDriver, public ui::ITextInputArea {
 public:
  // The journal comes in by const reference because it is copied twice, once for the base class
  // and once for area_journal_; both copies refer to the same journal, so area calls keep their
  // place among the window calls.
  FakeTextAreaDriver(const std::shared_ptr<FakeDriverJournal>& journal, std::string name)
      : FakeUIDriver(journal, std::move(name)), area_journal_(journal) {}
  void SetTextInputArea(const ui::TextInputRect& area, std::int32_t cursor) override {
    area_journal_->Record("SetTextInputArea",
                          fmt::format("{},{},{},{},{}", area.x, area.y, area.width, area.height, cursor));
  }

 private:
  // Needed because the base class keeps its own journal_ private. Record is private too and is
  // reached through the journal's friend declaration.
  std::shared_ptr<FakeDriverJournal> area_journal_;
};

namespace {

// Process-wide set-up shared by every creation.
struct Hub {
  // Guards the other three fields. It is never held together with a journal's lock_, so the two
  // locks need no order between them.
  std::mutex lock;
  FakeDriverScript script;
  // Null until a creation succeeds and again after Reset. Being an owner, it keeps the journal
  // readable once the driver is gone.
  std::shared_ptr<FakeDriverJournal> last;
  int creates = 0;
};

// The function-local static is built on first use, and the language makes that initialisation
// thread-safe, so entries may be used from any thread without a set-up call.
Hub& GetHub() {
  static Hub hub;
  return hub;
}

// Spelled out because fmt would print a bool as "true" or "false", while the recorded arguments
// use 1 and 0.
std::string Bool(bool value) { return value ? "1" : "0"; }


// Both driver entries end here. The script is copied, so a later SetScript changes only later
// drivers, and from then on the journal's copy is what a test alters through SetFocused,
// SetWindowSize and the like.
Result<std::unique_ptr<IDriver>> Create(std::string name, bool force_no_display) {
  Hub& hub = GetHub();
  FakeDriverScript script;
  {
    std::lock_guard guard(hub.lock);
    // Counted before the error check, so a failed attempt counts too: one scripted failure
    // followed by one success gives CreateCount() 2.
    ++hub.creates;
    script = hub.script;
  }
  // Returning here leaves hub.last alone, so after a failed creation Last() still gives the
  // journal of the previous driver, if there was one.
  if (script.create_error) return std::unexpected(*script.create_error);
  if (force_no_display) script.has_display = false;
  // Read before the script is moved into the journal on the next line; afterwards the local copy
  // must not be relied on.
  const bool offers_text_area = script.offers_text_area;
  auto journal = std::make_shared<FakeDriverJournal>(std::move(script));
  std::unique_ptr<FakeUIDriver> driver = offers_text_area
                                             ? std::make_unique<FakeTextAreaDriver>(journal, std::move(name))
                                             : std::make_unique<FakeUIDriver>(journal, std::move(name));
  {
    std::lock_guard guard(hub.lock);
    // Published only once the driver exists, so Last() never shows a journal whose driver was not
    // built.
    hub.last = journal;
  }
  return std::unique_ptr<IDriver>(std::move(driver));
}

Result<std::unique_ptr<IDriver>> CreateFake(IInterfaceFactory&, IDriverContext&) { return Create("fake", false); }
Result<std::unique_ptr<IDriver>> CreateNoDisplay(IInterfaceFactory&, IDriverContext&) {
  return Create("fake-nodisplay", true);
}

}  // namespace

// ---------------------------------------------------------------------------
// FakeDriverJournal
// ---------------------------------------------------------------------------

FakeDriverJournal::FakeDriverJournal(FakeDriverScript script) : script_(std::move(script)) {}

// Must be called without lock_ held, since it takes that non-recursive mutex itself. The driver's
// methods therefore record first and lock afterwards, which means a hook runs before the operation
// takes effect: during the "OpenWindow" hook, WindowOpen() is still false on a first open.
void FakeDriverJournal::Record(std::string name, std::string args) {
  std::shared_ptr<std::function<void(const DriverCall&)>> hook;
  DriverCall call{std::move(name), std::move(args), std::this_thread::get_id()};
  {
    std::lock_guard guard(lock_);
    calls_.push_back(call);
    // Copying the shared pointer keeps the function alive while it runs, even if SetCallHook
    // replaces or removes it from another thread or from inside the hook itself.
    hook = hook_;
    changed_.notify_all();
  }
  // Runs on the caller's thread after the lock is released, so the hook may read this journal or
  // cause further driver calls, which are recorded in turn.
  if (hook && *hook) (*hook)(call);
}

void FakeDriverJournal::SetCallHook(std::function<void(const DriverCall&)> hook) {
  std::lock_guard guard(lock_);
  // An empty function becomes a null pointer, so Record skips it. A call that already copied the
  // old hook may still run it after this returns.
  hook_ = hook ? std::make_shared<std::function<void(const DriverCall&)>>(std::move(hook)) : nullptr;
}

std::vector<DriverCall> FakeDriverJournal::Calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

std::vector<DriverCall> FakeDriverJournal::CallsNamed(std::string_view name) const {
  std::lock_guard guard(lock_);
  std::vector<DriverCall> out;
  for (const DriverCall& call : calls_) {
    if (call.name == name) out.push_back(call);
  }
  return out;
}

// Takes no lock here because CallsNamed takes it; locking in both would deadlock.
std::size_t FakeDriverJournal::CountOf(std::string_view name) const { return CallsNamed(name).size(); }

void FakeDriverJournal::ClearCalls() {
  std::lock_guard guard(lock_);
  // Only the call list is emptied. A later WaitForCall then needs a newly recorded call, while
  // pump and wake counts keep running.
  calls_.clear();
}

std::vector<std::uint32_t> FakeDriverJournal::PumpWaits() const {
  std::lock_guard guard(lock_);
  return pump_waits_;
}

std::uint64_t FakeDriverJournal::WakeCount() const {
  std::lock_guard guard(lock_);
  return wakes_;
}

std::optional<ui::WindowDesc> FakeDriverJournal::LastWindowDesc() const {
  std::lock_guard guard(lock_);
  return last_desc_;
}

bool FakeDriverJournal::WindowOpen() const {
  std::lock_guard guard(lock_);
  return window_open_;
}

bool FakeDriverJournal::ShutDown() const {
  std::lock_guard guard(lock_);
  return shut_down_;
}

bool FakeDriverJournal::Destroyed() const {
  std::lock_guard guard(lock_);
  return destroyed_;
}

std::size_t FakeDriverJournal::PumpCount() const {
  std::lock_guard guard(lock_);
  return pump_waits_.size();
}

// Window and input events share one queue, which is what keeps their relative order: a resize
// pushed before a key press is delivered before it.
void FakeDriverJournal::PushWindowEvent(const ui::WindowEvent& event) {
  std::lock_guard guard(lock_);
  events_.emplace_back(event);
  changed_.notify_all();
}

void FakeDriverJournal::PushInputEvent(const hid::InputEvent& event) {
  std::lock_guard guard(lock_);
  events_.emplace_back(event);
  changed_.notify_all();
}

void FakeDriverJournal::PushClose() {
  std::lock_guard guard(lock_);
  // A flag rather than a queue entry: two pushes before one pump yield a single false. Events
  // pushed after the close but before that pump are still delivered, ahead of the false.
  close_pending_ = true;
  changed_.notify_all();
}

void FakeDriverJournal::PushWake() {
  std::lock_guard guard(lock_);
  // Leaves wakes_ untouched, so tests can drive the loop without disturbing WakeCount.
  wake_pending_ = true;
  changed_.notify_all();
}

void FakeDriverJournal::SetFocused(bool focused) {
  std::lock_guard guard(lock_);
  // No notification is sent because no wait condition looks at the script; the new answer is seen
  // at the next IsFocused.
  script_.focused = focused;
}

void FakeDriverJournal::SetWindowSize(std::int32_t width, std::int32_t height) {
  std::lock_guard guard(lock_);
  script_.width = width;
  script_.height = height;
}

void FakeDriverJournal::SetContentScale(float scale) {
  std::lock_guard guard(lock_);
  script_.content_scale = scale;
}

// The count is a total since the driver was created, and a pump is counted on entry, before its
// events reach the listener. With one pumping thread, waiting for the count after it shows that
// the earlier pump has returned.
bool FakeDriverJournal::WaitForPumpCount(std::size_t count, std::uint32_t timeout_ms) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                           [&] { return pump_waits_.size() >= count; });
}

bool FakeDriverJournal::WaitUntilPumpWaits(std::uint32_t timeout_ms) const {
  std::unique_lock guard(lock_);
  // pump_waiting_ is set under the lock that the pump gives up only by going to sleep, so a true
  // result means the pump had really reached its wait. A pump with wait 0, or with something
  // already pending, never sets it.
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return pump_waiting_; });
}

bool FakeDriverJournal::WaitForWakeCount(std::uint64_t count, std::uint32_t timeout_ms) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return wakes_ >= count; });
}

bool FakeDriverJournal::WaitForCall(std::string_view name, std::uint32_t timeout_ms) const {
  std::unique_lock guard(lock_);
  // Earlier calls count as well, so this returns at once if the name is already in the list.
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
    for (const DriverCall& call : calls_) {
      if (call.name == name) return true;
    }
    return false;
  });
}

void FakeDriverJournal::HoldCalls() {
  std::lock_guard guard(lock_);
  // Affects calls that reach HoldHere from now on; a call past that point returns normally.
  hold_ = true;
}

void FakeDriverJournal::ReleaseCalls() {
  std::lock_guard guard(lock_);
  hold_ = false;
  changed_.notify_all();
}

bool FakeDriverJournal::WaitUntilHeld(int count, std::uint32_t timeout_ms) const {
  std::unique_lock guard(lock_);
  // A held call has already passed EnterCall, so once this returns true a test can tear the driver
  // down and expect the call to be noticed.
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return held_ >= count; });
}

bool FakeDriverJournal::WaitForTornDownUnderCall(std::uint32_t timeout_ms) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return torn_down_under_call_; });
}

bool FakeDriverJournal::TornDownUnderCall() const {
  std::lock_guard guard(lock_);
  return torn_down_under_call_;
}

// Separate from the hold: in_call_ spans the whole call, from entry until the answer has been
// handed back, whereas held_ covers only the wait.
void FakeDriverJournal::EnterCall() {
  std::lock_guard guard(lock_);
  ++in_call_;
}

void FakeDriverJournal::HoldHere() {
  std::unique_lock guard(lock_);
  if (!hold_) return;
  ++held_;
  changed_.notify_all();
  // The wait releases lock_, so tests can still read the journal, and ReleaseCalls or NoteTeardown
  // can clear hold_. There is no timeout: one of those two must happen.
  changed_.wait(guard, [&] { return !hold_; });
  --held_;
}

void FakeDriverJournal::LeaveCall() {
  std::lock_guard guard(lock_);
  --in_call_;
  changed_.notify_all();
}

void FakeDriverJournal::NoteTeardown() {
  std::lock_guard guard(lock_);
  // With nobody inside, teardown is in order and an active hold is left as it is.
  if (in_call_ == 0) return;
  // Stays set for the rest of the journal's life. Example: with one call held, Shutdown finds
  // in_call_ at 1, sets this and clears hold_; the call returns, and the destructor may then find
  // 0 without losing the finding.
  torn_down_under_call_ = true;
  hold_ = false;
  changed_.notify_all();
}


// ---------------------------------------------------------------------------
// FakeUIDriver: set-up
// ---------------------------------------------------------------------------

FakeUIDriver::FakeUIDriver(std::shared_ptr<FakeDriverJournal> journal, std::string name)
    : journal_(std::move(journal)), name_(std::move(name)) {}

FakeUIDriver::~FakeUIDriver() {
  journal_->NoteTeardown();
  // The guard is a local, so it unlocks before the member journal_ is released; the mutex is still
  // alive then even if the driver was the journal's last owner.
  std::lock_guard guard(journal_->lock_);
  journal_->destroyed_ = true;
}

void FakeUIDriver::SetScript(FakeDriverScript script) {
  Hub& hub = GetHub();
  std::lock_guard guard(hub.lock);
  hub.script = std::move(script);
}

void FakeUIDriver::Reset() {
  Hub& hub = GetHub();
  std::lock_guard guard(hub.lock);
  hub.script = FakeDriverScript{};
  hub.last.reset();
  hub.creates = 0;
}

std::shared_ptr<FakeDriverJournal> FakeUIDriver::Last() {
  Hub& hub = GetHub();
  std::lock_guard guard(hub.lock);
  return hub.last;
}

int FakeUIDriver::CreateCount() {
  Hub& hub = GetHub();
  std::lock_guard guard(hub.lock);
  return hub.creates;
}

DriverEntry FakeUIDriver::Entry() { return DriverEntry{DriverType::UI, "fake", "scripted test driver", &CreateFake}; }

DriverEntry FakeUIDriver::NoDisplayEntry() {
  return DriverEntry{DriverType::UI, "fake-nodisplay", "scripted test driver without a display", &CreateNoDisplay};
}

std::string_view FakeUIDriver::GetName() const { return name_; }

DriverType FakeUIDriver::GetType() const { return DriverType::UI; }

void FakeUIDriver::Shutdown() {
  // Comes before Record so that a call still inside is noted, and freed, before any hook runs.
  journal_->NoteTeardown();
  journal_->Record("Shutdown", "");
  std::lock_guard guard(journal_->lock_);
  journal_->shut_down_ = true;
}

// ---------------------------------------------------------------------------
// FakeUIDriver: window operations
// ---------------------------------------------------------------------------

bool FakeUIDriver::HasDisplay() const {
  journal_->Record("HasDisplay", "");
  std::lock_guard guard(journal_->lock_);
  return journal_->script_.has_display;
}

Result<void> FakeUIDriver::OpenWindow(const ui::WindowDesc& desc) {
  // Twelve values in a fixed order, which tests compare as text; fullscreen is the seventh and
  // vulkan the tenth. Adding or moving one changes every expected string.
  journal_->Record("OpenWindow", fmt::format("{},{},{},{},{},{},{},{},{},{},{},{}", desc.title, desc.width,
                                             desc.height, desc.min_width, desc.min_height, desc.aspect,
                                             Bool(desc.fullscreen), Bool(desc.fullscreen_exclusive), desc.monitor,
                                             Bool(desc.vulkan), desc.mode_width, desc.mode_height));
  std::lock_guard guard(journal_->lock_);
  // Stored before the error check, so LastWindowDesc also shows a request that was refused. The
  // scripted error is not used up: each later OpenWindow fails as well.
  journal_->last_desc_ = desc;
  if (journal_->script_.open_error) return MakeError(ErrorCode::Unavailable, *journal_->script_.open_error);
  journal_->window_open_ = true;
  return {};
}

void FakeUIDriver::CloseWindow() {
  journal_->Record("CloseWindow", "");
  std::lock_guard guard(journal_->lock_);
  journal_->window_open_ = false;
}

void FakeUIDriver::SetTitle(std::string_view title) { journal_->Record("SetTitle", std::string(title)); }

void FakeUIDriver::SetWindowSize(std::int32_t width, std::int32_t height, bool center) {
  // Only recorded: the script's size stays as it was, so GetWindowSize still reports 1280 by 720
  // by default after a request for 800 by 600. A test that wants the request honoured changes the
  // journal's size itself.
  journal_->Record("SetWindowSize", fmt::format("{},{},{}", width, height, Bool(center)));
}

void FakeUIDriver::SetSizeLimits(std::int32_t min_width, std::int32_t min_height, std::uint8_t aspect) {
  // fmt prints the 8-bit aspect as a number, not as a character, so limits of 640 by 360 with
  // aspect 2 read "640,360,2".
  journal_->Record("SetSizeLimits", fmt::format("{},{},{}", min_width, min_height, aspect));
}

void FakeUIDriver::SetFullscreen(bool fullscreen, bool exclusive, std::int32_t monitor, std::int32_t mode_width,
                                 std::int32_t mode_height) {
  journal_->Record("SetFullscreen",
                   fmt::format("{},{},{},{},{}", Bool(fullscreen), Bool(exclusive), monitor, mode_width, mode_height));
}

void FakeUIDriver::WindowCommand() { journal_->Record("WindowCommand", ""); }

void FakeUIDriver::SetCursorVisible(bool visible, std::int32_t reserved) {
  journal_->Record("SetCursorVisible", fmt::format("{},{}", Bool(visible), reserved));
}

void FakeUIDriver::SetWindowPointerMode(std::uint8_t mode) {
  journal_->Record("SetWindowPointerMode", fmt::format("{}", mode));
}

void FakeUIDriver::SetMouseCapture(bool capture) { journal_->Record("SetMouseCapture", Bool(capture)); }

float FakeUIDriver::GetContentScale() const {
  journal_->Record("GetContentScale", "");
  std::lock_guard guard(journal_->lock_);
  return journal_->script_.content_scale;
}

void FakeUIDriver::GetWindowSize(std::int32_t& width, std::int32_t& height) const {
  journal_->Record("GetWindowSize", "");
  std::lock_guard guard(journal_->lock_);
  // Both values are read under one lock, so a concurrent size change cannot mix an old width with
  // a new height.
  width = journal_->script_.width;
  height = journal_->script_.height;
}

bool FakeUIDriver::IsFocused() const {
  journal_->Record("IsFocused", "");
  std::lock_guard guard(journal_->lock_);
  return journal_->script_.focused;
}

void FakeUIDriver::SetTextInput(bool enabled) { journal_->Record("SetTextInput", Bool(enabled)); }

// The calls that may come from any thread hold their own reference to the journal and
// touch nothing of the driver once they entered: a faulty module may destroy the driver
// while such a call is still inside it, and the call must still return.
FakeUIDriver::AnyThreadCall::AnyThreadCall(std::shared_ptr<FakeDriverJournal> journal_in, std::string name,
                                           std::string args)
    : journal(std::move(journal_in)) {
  journal->Record(std::move(name), std::move(args));
  journal->EnterCall();
}

// Runs after the return value has been built, so the call counts as inside the driver for the
// whole of its hold.
FakeUIDriver::AnyThreadCall::~AnyThreadCall() { journal->LeaveCall(); }

// The answer is decided when the call comes in; a held call then waits, as a native
// dialog waits for its user, before it hands the answer back.
template <class Answer>
Answer FakeUIDriver::AnyThreadCall::Return(Answer answer) const {
  // The caller must not hold lock_ here, because HoldHere takes it; that is why each answer is
  // computed in a scope or lambda of its own.
  journal->HoldHere();
  return answer;
}

Result<ui::WindowHandle> FakeUIDriver::QueryWindow() const {
  const AnyThreadCall call(journal_, "QueryWindow", "");
  Result<ui::WindowHandle> answer = MakeError(ErrorCode::NotFound, "the window is not open");
  {
    FakeDriverJournal& j = *call.journal;
    std::lock_guard guard(j.lock_);
    if (j.window_open_) {
      ui::WindowHandle handle;
      // The driver's own address serves as a non-null window value. It is taken before the hold,
      // while the driver must still exist.
      handle.native_window = const_cast<FakeUIDriver*>(this);
      handle.width = j.script_.width;
      handle.height = j.script_.height;
      handle.content_scale = j.script_.content_scale;
      handle.driver_name = "fake";
      answer = handle;
    }
  }
  // If the window is closed while the call is held, the caller still receives the handle decided
  // above.
  return call.Return(std::move(answer));
}

bool FakeUIDriver::PumpEvents(ui::IUIEventListener& listener, std::uint32_t wait_ms) {
  FakeDriverJournal& j = *journal_;
  std::deque<FakeDriverJournal::Event> events;
  bool close = false;
  {
    std::unique_lock guard(j.lock_);
    // Recorded first, so polls with wait 0 count as pumps too.
    j.pump_waits_.push_back(wait_ms);
    auto ready = [&j] { return !j.events_.empty() || j.wake_pending_ || j.close_pending_; };
    // Anything already pending skips the wait, which is how a Wake sent between two pumps is not
    // lost. A timeout simply goes on with nothing to deliver.
    if (!ready() && wait_ms > 0) {
      j.pump_waiting_ = true;
      j.changed_.notify_all();
      j.changed_.wait_for(guard, std::chrono::milliseconds(wait_ms), ready);
      j.pump_waiting_ = false;
    }
    j.changed_.notify_all();
    // Several wakes before one pump merge into one early return, though wakes_ counts each: three
    // Wake calls add 3 to WakeCount but shorten one pump.
    j.wake_pending_ = false;
    // Taking the whole queue at once lets listeners push new events without a deadlock; those wait
    // for the next pump.
    events.swap(j.events_);
    close = std::exchange(j.close_pending_, false);
  }
  // Delivered outside the lock, on the pumping thread, in push order.
  for (FakeDriverJournal::Event& event : events) {
    if (auto* window = std::get_if<ui::WindowEvent>(&event)) {
      listener.OnWindowEvent(*window);
    } else {
      listener.OnInputEvent(std::get<hid::InputEvent>(event));
    }
  }
  // The close is reported only after the pending events were delivered, so the listener sees them
  // before the loop ends.
  return !close;
}

// Bypasses Record, so it appears in no call list and triggers no hook.
void FakeUIDriver::Wake() {
  std::lock_guard guard(journal_->lock_);
  ++journal_->wakes_;
  journal_->wake_pending_ = true;
  journal_->changed_.notify_all();
}

Result<std::int32_t> FakeUIDriver::ShowMessageBox(std::uint8_t severity, std::string_view title,
                                                  std::string_view message, std::span<const std::string> buttons) {
  std::string labels;
  for (const std::string& button : buttons) {
    // Buttons "Yes" and "No" are recorded as "Yes|No"; the bar keeps them apart from the
    // comma-separated arguments.
    if (!labels.empty()) labels += '|';
    labels += button;
  }
  const AnyThreadCall call(journal_, "ShowMessageBox", fmt::format("{},{},{},{}", severity, title, message, labels));
  // The lambda limits the lock to copying the answer. The copy leaves the script intact, so each
  // later box gets the same answer, be it a button index or an error.
  Result<std::int32_t> answer = [&] {
    std::lock_guard guard(call.journal->lock_);
    return call.journal->script_.message_box_answer;
  }();
  return call.Return(std::move(answer));
}

Result<ui::FileDialogResult> FakeUIDriver::ShowFileDialog(const ui::FileDialogRequest& request) {
  const AnyThreadCall call(journal_, "ShowFileDialog",
                           fmt::format("{},{}", static_cast<int>(request.kind), request.title));
  Result<ui::FileDialogResult> answer = [&] {
    std::lock_guard guard(call.journal->lock_);
    return call.journal->script_.file_dialog_answer;
  }();
  return call.Return(std::move(answer));
}

std::vector<std::string> FakeUIDriver::ListA() const {
  const AnyThreadCall call(journal_, "ListA", "");
  std::vector<std::string> answer = [&] {
    std::lock_guard guard(call.journal->lock_);
    return call.journal->script_.list_a;
  }();
  return call.Return(std::move(answer));
}

std::vector<std::string> FakeUIDriver::ListB() const {
  const AnyThreadCall call(journal_, "ListB", "");
  std::vector<std::string> answer = [&] {
    std::lock_guard guard(call.journal->lock_);
    return call.journal->script_.list_b;
  }();
  return call.Return(std::move(answer));
}

std::string FakeUIDriver::GetClipboardText() const {
  journal_->Record("GetClipboardText", "");
  std::lock_guard guard(journal_->lock_);
  return journal_->script_.clipboard;
}

void FakeUIDriver::SetClipboardText(std::string_view text) {
  journal_->Record("SetClipboardText", std::string(text));
  std::lock_guard guard(journal_->lock_);
  // Writes into the script, so the next GetClipboardText returns this text, unlike the window
  // setters, which only record.
  journal_->script_.clipboard = std::string(text);
}

}  // namespace tov::test
