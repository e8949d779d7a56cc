// FakeUIDriver: a scripted UI driver for tests.
//
// How a test uses it:
//
//   1. Put FakeUIDriver::Entry() (name "fake") or FakeUIDriver::NoDisplayEntry() (name
//      "fake-nodisplay") into the host's driver table, and select it with ui.driver.
//   2. Before the module's Start, call FakeUIDriver::SetScript() to describe the next
//      driver: whether it has a display, whether creation or OpenWindow fails (with
//      which message), focus, window size, content scale, clipboard, dialog answers.
//      The script is process-wide and used by every later creation until changed;
//      FakeUIDriver::Reset() restores the defaults and zeroes the counters.
//   3. After Start, FakeUIDriver::Last() gives the journal of the driver created last.
//      The journal is shared between the test and the driver and outlives the driver,
//      so a test can still read it after the module destroyed the driver.
//
// The journal records every window operation in call order with its arguments as
// text (see DriverCall), except PumpEvents and Wake, which have their own records
// (PumpWaits, WakeCount) because they come from several threads and would blur the
// order of the window calls. Events pushed into the journal (from any thread) are
// delivered by the driver's PumpEvents on the pumping thread, in push order, exactly
// as a real driver delivers them: PumpEvents waits up to its wait for the first event,
// a Wake or a scripted close, then hands every pending event to the listener and
// returns false if a close was pushed. A Wake that arrives while no pump waits is kept,
// so the next pump returns at once, as with a real driver's wake event.
//
// The calls the module makes on whichever thread asks for them (QueryWindow,
// ShowMessageBox, ShowFileDialog, ListA, ListB) can be held, as a native dialog holds
// its caller until the user answers: HoldCalls() makes every such call wait inside the
// driver until ReleaseCalls(). The journal notes when the module shuts the driver down
// or destroys it while such a call is still inside it (TornDownUnderCall); that also
// releases the held calls, so a faulty module fails the test instead of hanging it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "tov/base/drivers.h"
#include "tov/base/error.h"
#include "tov/ui/driver.h"
#include "tov/ui/text_input_area.h"
#include "tov/ui/window.h"

namespace tov::test {

/// What the next fake driver does.
struct FakeDriverScript {
  bool has_display = true;                  ///< HasDisplay's answer
  std::optional<Error> create_error;        ///< creation fails with this error
  std::optional<std::string> open_error;    ///< OpenWindow fails with this message (code Unavailable)
  bool focused = true;                      ///< IsFocused's answer
  std::int32_t width = 1280;                ///< GetWindowSize's answer once open
  std::int32_t height = 720;                ///< GetWindowSize's answer once open
  float content_scale = 1.0f;               ///< GetContentScale's answer
  std::string clipboard;                    ///< GetClipboardText's answer
  Result<std::int32_t> message_box_answer = 0;  ///< ShowMessageBox's answer
  Result<ui::FileDialogResult> file_dialog_answer = ui::FileDialogResult{};  ///< ShowFileDialog's answer
  std::vector<std::string> list_a;          ///< ListA's answer
  std::vector<std::string> list_b;          ///< ListB's answer
  /// Also offer ui::ITextInputArea (recorded as "SetTextInputArea" "x,y,w,h,cursor"),
  /// as the "sdl3" driver does; a driver without it is the default.
  bool offers_text_area = false;
};

/// One recorded driver call: the operation's name and its arguments, comma-separated
/// ("SetFullscreen", "1,0,0,0,0"); booleans are 1/0.
struct DriverCall {
  std::string name;             ///< operation name
  std::string args;             ///< arguments as text
  std::thread::id thread = {};  ///< the calling thread (not compared)

  /// Equal when name and arguments are.
  friend bool operator==(const DriverCall& a, const DriverCall& b) { return a.name == b.name && a.args == b.args; }
};

/// What a test sees of one fake driver; shared by the test and the driver, thread-safe.
class FakeDriverJournal {
 public:
  /// A journal for a driver built from `script`.
  explicit FakeDriverJournal(FakeDriverScript script);

  // --- reading what the module did ---
  /// Every window call so far, in order.
  std::vector<DriverCall> Calls() const;
  /// The calls of one operation, in order.
  std::vector<DriverCall> CallsNamed(std::string_view name) const;
  /// Number of calls of one operation.
  std::size_t CountOf(std::string_view name) const;
  /// Forgets the calls recorded so far (events and counters stay).
  void ClearCalls();
  /// The wait of every PumpEvents call, in order.
  std::vector<std::uint32_t> PumpWaits() const;
  /// Number of Wake calls.
  std::uint64_t WakeCount() const;
  /// The request of the last OpenWindow call.
  std::optional<ui::WindowDesc> LastWindowDesc() const;
  /// Whether the window is open now.
  bool WindowOpen() const;
  /// Whether the module called Shutdown.
  bool ShutDown() const;
  /// Whether the module destroyed the driver.
  bool Destroyed() const;
  /// Number of PumpEvents calls so far.
  std::size_t PumpCount() const;

  // --- scripting what the driver reports ---
  /// Queues a window event for the next PumpEvents; wakes a waiting one.
  void PushWindowEvent(const ui::WindowEvent& event);
  /// Queues an input event for the next PumpEvents; wakes a waiting one.
  void PushInputEvent(const hid::InputEvent& event);
  /// Makes the next PumpEvents return false (the window asks to close).
  void PushClose();
  /// Makes the next PumpEvents return at once, as a pending wake does; not counted as
  /// a Wake call. Lets a test run the loop without waiting out real time.
  void PushWake();
  /// Changes IsFocused's answer.
  void SetFocused(bool focused);
  /// Changes GetWindowSize's answer.
  void SetWindowSize(std::int32_t width, std::int32_t height);
  /// Changes GetContentScale's answer.
  void SetContentScale(float scale);
  /// Calls `hook` after every recorded window call, on the calling thread, outside the
  /// journal's lock (so the hook may call into the module). An empty hook removes it.
  void SetCallHook(std::function<void(const DriverCall&)> hook);
  /// Blocks until PumpEvents has been entered `count` times in total, or `timeout_ms`
  /// passed; true when it was.
  bool WaitForPumpCount(std::size_t count, std::uint32_t timeout_ms) const;
  /// Blocks until a PumpEvents call is waiting for events, or `timeout_ms` passed.
  bool WaitUntilPumpWaits(std::uint32_t timeout_ms) const;
  /// Blocks until Wake has been called `count` times in total, or `timeout_ms` passed.
  bool WaitForWakeCount(std::uint64_t count, std::uint32_t timeout_ms) const;
  /// Blocks until a call named `name` has been recorded, or `timeout_ms` passed.
  bool WaitForCall(std::string_view name, std::uint32_t timeout_ms) const;

  // --- holding the calls made from any thread ---
  /// From now on, QueryWindow, ShowMessageBox, ShowFileDialog, ListA and ListB wait
  /// inside the driver until ReleaseCalls.
  void HoldCalls();
  /// Lets every held call (and every later one) return.
  void ReleaseCalls();
  /// Blocks until `count` calls are held, or `timeout_ms` passed.
  bool WaitUntilHeld(int count, std::uint32_t timeout_ms) const;
  /// Blocks until the driver was shut down or destroyed while one of those calls was
  /// inside it, or `timeout_ms` passed; true when it was.
  bool WaitForTornDownUnderCall(std::uint32_t timeout_ms) const;
  /// Whether the driver was shut down or destroyed while one of those calls was inside it.
  bool TornDownUnderCall() const;

 private:
  friend class FakeUIDriver;
  friend class FakeTextAreaDriver;
  using Event = std::variant<ui::WindowEvent, hid::InputEvent>;

  void Record(std::string name, std::string args);
  // Counts a call made from any thread as inside the driver; waits while calls are held.
  void EnterCall();
  void HoldHere();
  void LeaveCall();
  // The driver is shut down or destroyed: notes a call still inside and frees it.
  void NoteTeardown();

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  FakeDriverScript script_;
  std::shared_ptr<std::function<void(const DriverCall&)>> hook_;
  std::vector<DriverCall> calls_;
  std::vector<std::uint32_t> pump_waits_;
  std::deque<Event> events_;
  bool close_pending_ = false;
  bool wake_pending_ = false;
  bool pump_waiting_ = false;
  std::uint64_t wakes_ = 0;
  bool window_open_ = false;
  bool shut_down_ = false;
  bool destroyed_ = false;
  bool hold_ = false;
  int held_ = 0;
  int in_call_ = 0;
  bool torn_down_under_call_ = false;
  std::optional<ui::WindowDesc> last_desc_;
};

/// The scripted UI driver; made by the driver entries below.
class FakeUIDriver : public ui::IUIDriver {
 public:
  /// A driver that records into `journal` and answers from its script.
  explicit FakeUIDriver(std::shared_ptr<FakeDriverJournal> journal, std::string name);
  ~FakeUIDriver() override;

  // --- test set-up (process-wide) ---
  /// The script for every later creation.
  static void SetScript(FakeDriverScript script);
  /// Default script, counters zeroed, no last driver.
  static void Reset();
  /// Journal of the driver created last, or null before the first.
  static std::shared_ptr<FakeDriverJournal> Last();
  /// Number of creation attempts (also failed ones) since Reset.
  static int CreateCount();
  /// The driver table entry "fake".
  static DriverEntry Entry();
  /// The driver table entry "fake-nodisplay": as "fake", but never with a display.
  static DriverEntry NoDisplayEntry();

  // --- tov::IDriver ---
  std::string_view GetName() const override;
  DriverType GetType() const override;
  void Shutdown() override;

  // --- tov::ui::IUIDriver ---
  bool HasDisplay() const override;
  Result<void> OpenWindow(const ui::WindowDesc& desc) override;
  void CloseWindow() override;
  void SetTitle(std::string_view title) override;
  void SetWindowSize(std::int32_t width, std::int32_t height, bool center) override;
  void SetSizeLimits(std::int32_t min_width, std::int32_t min_height, std::uint8_t aspect) override;
  void SetFullscreen(bool fullscreen, bool exclusive, std::int32_t monitor, std::int32_t mode_width,
                     std::int32_t mode_height) override;
  void WindowCommand() override;
  void SetCursorVisible(bool visible, std::int32_t reserved) override;
  void SetWindowPointerMode(std::uint8_t mode) override;
  void SetMouseCapture(bool capture) override;
  float GetContentScale() const override;
  void GetWindowSize(std::int32_t& width, std::int32_t& height) const override;
  bool IsFocused() const override;
  void SetTextInput(bool enabled) override;
  Result<ui::WindowHandle> QueryWindow() const override;
  bool PumpEvents(ui::IUIEventListener& listener, std::uint32_t wait_ms) override;
  void Wake() override;
  Result<std::int32_t> ShowMessageBox(std::uint8_t severity, std::string_view title, std::string_view message,
                                      std::span<const std::string> buttons) override;
  Result<ui::FileDialogResult> ShowFileDialog(const ui::FileDialogRequest& request) override;
  std::vector<std::string> ListA() const override;
  std::vector<std::string> ListB() const override;
  std::string GetClipboardText() const override;
  void SetClipboardText(std::string_view text) override;

  /// The journal this driver records into.
  FakeDriverJournal& Journal() const noexcept { return *journal_; }

 private:
  // One call that may come from any thread: recorded, counted as inside the driver,
  // held while the journal holds calls.
  struct AnyThreadCall {
    AnyThreadCall(std::shared_ptr<FakeDriverJournal> journal, std::string name, std::string args);
    ~AnyThreadCall();
    AnyThreadCall(const AnyThreadCall&) = delete;
    AnyThreadCall& operator=(const AnyThreadCall&) = delete;
    /// Waits while calls are held, then hands `answer` back.
    template <class Answer>
    Answer Return(Answer answer) const;
    std::shared_ptr<FakeDriverJournal> journal;  ///< outlives the driver if need be
  };

  std::shared_ptr<FakeDriverJournal> journal_;
  std::string name_;
};

}  // namespace tov::test
