// The SDL3 UI driver's class, shared by its source files:
//   sdl3_driver.cpp    entry, lifecycle, window operations
//   sdl3_events.cpp    event pump, wake, work handed to the UI thread
//   sdl3_dialogs.cpp   message boxes and file dialogs
//   sdl3_displays.cpp  displays, modes and their lists
//   sdl3_wait.cpp      (own header) the pump's wait on its signal and the X connection
//   sdl3_gamepad.cpp   (own header) game controllers: opening, hot-plug, their events
//   sdl3_text_area.cpp where text is typed, for an input method
//   sdl3_translate.cpp (own header) SDL events to input and window events
//   sdl3_format.cpp    (own header) the texts of the lists
//   sdl3_x11.cpp       (own header) a window destroyed under the driver
// Behaviour is described in docs/sdl3-driver.md.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_video.h>

#include "sdl3_gamepad.h"
#include "sdl3_translate.h"
#include "sdl3_wait.h"
#include "sdl3_x11.h"
#include "tov/base/drivers.h"
#include "tov/base/error.h"
#include "tov/base/log.h"
#include "tov/ui/driver.h"
#include "tov/ui/text_input_area.h"

namespace tov::drivers::sdl3 {

/// The driver's log category, "sdl3"; registered when the first driver is made.
const log::LogCategory& DriverLog() noexcept;

/// The largest window side the driver ever asks for, in pixels, whatever the
/// display: X11 window sizes are 16-bit, and a software renderer holds the
/// whole window in memory.
inline constexpr std::int32_t kMaxWindowSide = 16384;

/// One result handed from one thread to a waiting one.
template <class T>
class Handoff {
 public:
  /// Stores the result (the first one wins) and wakes the waiter.
  void Finish(Result<T> result) {
    {
      std::lock_guard lock(mutex_);
      if (result_.has_value()) return;
      result_.emplace(std::move(result));
    }
    ready_.notify_all();
  }
  /// Whether a result is there.
  bool IsDone() {
    std::lock_guard lock(mutex_);
    return result_.has_value();
  }
  /// Waits up to `timeout` for the result; true when it is there.
  template <class Duration>
  bool WaitFor(Duration timeout) {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, timeout, [this] { return result_.has_value(); });
  }
  /// Waits for the result and takes it.
  Result<T> Take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return result_.has_value(); });
    return std::move(*result_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Result<T>> result_;
};

/// Work another thread hands to the UI thread: `run` there, or `cancel` when
/// the window closes before it ran. Exactly one of the two is called.
struct UiTask {
  std::move_only_function<void()> run;     ///< runs on the UI thread
  std::move_only_function<void()> cancel;  ///< runs when the task will never run
};

/// What other threads may read about the window and the displays.
struct SharedView {
  bool window_open = false;             ///< a window exists
  ui::WindowHandle handle;              ///< QueryWindow's answer
  int display_count = 0;                ///< displays present
  std::vector<std::string> list_a;      ///< ListA's answer
  std::vector<std::string> list_b;      ///< ListB's answer
};

/// The "sdl3" UI driver; it also places an input method's candidate window.
class Sdl3Driver final : public ui::IUIDriver, public ui::ITextInputArea {
 public:
  /// Initialises SDL video on the calling thread and makes the driver.
  static Result<std::unique_ptr<IDriver>> Create();
  /// Shuts down if Shutdown was not called.
  ~Sdl3Driver() override;

  // The driver operations, documented in tov/ui/driver.h; what this driver
  // does where that leaves room is described in docs/sdl3-driver.md.
  std::string_view GetName() const override;
  DriverType GetType() const override;
  void Shutdown() override;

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
  void SetTextInputArea(const ui::TextInputRect& area, std::int32_t cursor) override;
  Result<ui::WindowHandle> QueryWindow() const override;
  bool PumpEvents(ui::IUIEventListener& listener, std::uint32_t wait_ms) override;
  void Wake() override;
  /// A wake raised and not yet taken by a pump (tests).
  bool WakePending() const noexcept { return wake_pending_.load(); }
  /// The number of game controllers open now (tests).
  std::size_t OpenPadCount() const noexcept { return pads_.Count(); }
  Result<std::int32_t> ShowMessageBox(std::uint8_t severity, std::string_view title, std::string_view message,
                                      std::span<const std::string> buttons) override;
  Result<ui::FileDialogResult> ShowFileDialog(const ui::FileDialogRequest& request) override;
  std::vector<std::string> ListA() const override;
  std::vector<std::string> ListB() const override;
  std::string GetClipboardText() const override;
  void SetClipboardText(std::string_view text) override;

 private:
  explicit Sdl3Driver(std::uint32_t wake_type);

  // --- sdl3_driver.cpp
  bool OnUiThread() const;
  void DropWindowRecords();
  bool WindowUsable() const;
  float PixelDensity() const;
  bool FitToDisplay(SDL_DisplayID display, std::int32_t& width, std::int32_t& height) const;
  int ToPoints(std::int32_t pixels) const;
  void ApplySizeLimits(std::int32_t min_width, std::int32_t min_height, std::uint8_t aspect);
  void ApplyFullscreen(bool fullscreen, bool exclusive, std::int32_t monitor, std::int32_t mode_width,
                       std::int32_t mode_height);
  void MoveToDisplay(SDL_DisplayID display);
  void RefreshWindowView();

  // --- sdl3_events.cpp
  TranslateContext CurrentContext() const;
  void TakeSdlEvent(const SDL_Event& event);
  void DrainSdl();
  void TakeQueuedSdl();
  bool WaitOwn(std::uint32_t wait_ms);
  static bool OnSdlEventQueued(void* userdata, SDL_Event* event);
  void NoticeLostWindow();
  bool HandToUiThread(UiTask task);
  void RunUiTasks();
  void CancelUiTasks();

  // --- sdl3_displays.cpp
  SDL_DisplayID DisplayAt(std::int32_t index) const;
  void RefreshDisplays();
  std::vector<std::string> ComputeListA() const;
  std::vector<std::string> ComputeListB() const;

  // --- sdl3_dialogs.cpp
  Result<std::int32_t> ShowMessageBoxHere(std::uint8_t severity, const std::string& title,
                                          const std::string& message, const std::vector<std::string>& buttons);

  // Lifecycle.
  std::atomic<bool> video_held_{false};     // this driver holds a video reference
  std::atomic<std::thread::id> ui_thread_;  // the thread that pumps

  // Waking: one pushed user event at a time.
  const std::uint32_t wake_type_;
  std::atomic<bool> wake_pending_{false};
  std::mutex wake_mutex_;    // orders Wake against Shutdown
  bool wake_ready_ = false;  // guarded by wake_mutex_
  bool wake_seen_ = false;   // UI thread: a wake was taken outside PumpEvents
  // With video drivers whose own wait is slow or missing, the driver waits
  // itself (sdl3_wait.h); a Wake then raises its signal instead of pushing.
  EventWait own_wait_;
  bool waits_itself_ = false;  // fixed at creation
  // A pump that the wait does not call for still pumps the video driver when the last
  // such pump is this old (UI thread only).
  static constexpr std::uint64_t kVideoPumpEveryNs = 100'000'000;
  std::uint64_t last_video_pump_ns_ = 0;
  // The longest wait for events while game controllers are open, in ms.
  static constexpr std::uint32_t kPadPollMs = 4;

  // UI thread state.
  SDL_Window* window_ = nullptr;
  SDL_WindowID window_id_ = 0;
  bool focused_ = false;
  bool window_lost_ = false;         // destroyed by someone else; only closing is left
  X11WindowWatch x11_watch_;         // notices that (X11 only)
  std::uint8_t pointer_mode_ = 0;
  std::int32_t reported_width_ = 0;   // pixel size of the last Resized delivered
  std::int32_t reported_height_ = 0;
  bool displays_dirty_ = false;
  std::deque<DriverEvent> pending_;  // translated, not yet delivered
  GamepadSet pads_;                  // game controllers (sdl3_gamepad.h)

  // Shared with other threads.
  mutable std::mutex shared_mutex_;
  SharedView view_;                 // guarded by shared_mutex_
  std::deque<UiTask> ui_tasks_;     // guarded by shared_mutex_
};

}  // namespace tov::drivers::sdl3
