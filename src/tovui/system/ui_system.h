// The UI system: the one object behind "tov::ui::IUISystem", "tov::ui::IUIControl" and
// "tov::IUIThread".
//
// It owns the UI settings and one state record (system/ui_system_state.h) in which
// everything of a running UI lives. The host starts it on the thread that is to pump
// the UI; from then on all UI work runs there, and other threads reach that thread
// through Post and RunSynchronous.
//
// [SECTION] lifecycle (ui_system.cpp)       Start, the window sequence, Stop, teardown
// [SECTION] work queue (ui_work_queue.cpp)  Post, RunSynchronous, PumpEvents, WaitForWork
// [SECTION] dispatcher (ui_dispatch.cpp)    listeners, window events, input routing,
//                                           pointer mode, input capture, idle cursor
// [SECTION] operations (ui_operations.cpp)  the queries and services of the interfaces
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/scope_guard.h"
#include "tov/host/services.h"
#include "tov/hid/input.h"
#include "tov/ui/driver.h"
#include "tov/ui/ui_settings.h"
#include "tov/ui/ui_system.h"

struct ImDrawData;

namespace tov::ui {

/// The UI system of the module. Views of it are handed to the host through the
/// three interfaces; the module owns it.
class UISystem final : public IUISystem, public IUIControl, public IUIThread {
 public:
  struct State;

  /// An idle system: headless, no driver, an empty work queue that already accepts work.
  UISystem();
  /// Stops the system (if started), then destroys the state, then the settings.
  ~UISystem() override;

  /// Starts the UI on the calling thread, which becomes the UI thread. `driver` and
  /// `input` may be null; without a driver, or with one that has no display, the UI runs
  /// headless. InvalidState "the UI system already started" while started.
  Result<void> Start(IUIDriver* driver, hid::IInputSystem* input, apu::IAudioSystem* audio,
                     gpu::IGraphicsSystem* graphics, ISettingsRegistry* settings_registry, ILogger* logger);
  /// Tears the UI down and returns to idle; nothing when not started. Returns once no
  /// other thread is inside the driver through this system. UI thread.
  void Stop();
  /// True from a successful Start until the end of Stop.
  bool IsStarted() const;

  // --- IUISystem --------------------------------------------------------------------
  /// The UI settings (scope "ui").
  UISettings& GetSettings() override;
  /// True while no window is open (also before Start).
  bool IsHeadless() const override;
  /// True while the window is open.
  bool IsWindowOpen() const override;
  /// True while the window is open and has focus.
  bool IsWindowFocused() const override;
  /// The video mode the title sees.
  VideoMode GetVideoMode() const override;
  /// The driver's window handle; NotFound "the window is not open" without a window,
  /// InvalidState "the UI system stopped" once stopping began. Any thread; Stop waits
  /// for a call in progress.
  Result<WindowHandle> QueryWindow() const override;
  /// Posts the driver's window command to the UI thread.
  void PostWindowCommand() override;
  /// Whether the caller is the UI thread (the thread that called Start).
  bool IsUIThread() const override;
  /// Queues work for the UI thread; dropped (destroyed unrun) once the system stopped.
  void Post(std::move_only_function<void()> work) override;
  /// Runs work on the UI thread and waits for it; inline on the UI thread or before
  /// Start; false (work destroyed unrun) once the system stopped.
  bool RunSynchronous(std::move_only_function<void()> work) override;
  /// Subscribes a listener to window and input events; the guard unsubscribes it and,
  /// reset on another thread, returns only after a dispatch in progress has ended.
  /// Reset from inside a listener (its own guard or another's), it removes the
  /// listener at once: a removed listener is not called again, not even for the event
  /// being dispatched.
  ScopeGuard AddEventListener(IUIEventListener* listener) override;
  /// The GUI's font atlas. Needs the GUI host; calling it without one ends the process.
  ImFontAtlas* GetFontAtlas() override;
  /// The GUI's style. Needs the GUI host; calling it without one ends the process.
  ImGuiStyle& GetStyle() override;
  /// The GUI's IO. Needs the GUI host; calling it without one ends the process.
  ImGuiIO& GetIO() override;
  /// The live theme (tov/ui/style.h). There from construction, with or without a
  /// window; palette and metrics edits reach the GUI's style at its next frame.
  UIStyle& GetTheme() override;
  /// Adds overlays to the registry; InvalidState "no window is open" without one.
  Result<void> AddOverlays(std::span<const OverlayDesc> overlays) override;
  /// Shows or hides an overlay; nothing without a registry.
  void SetOverlayVisible(std::string_view name, bool visible) override;
  /// Toggles an overlay; nothing without a registry.
  void ToggleOverlay(std::string_view name) override;
  /// The dialog of an overlay; NotFound "no overlay {name}".
  Result<IDialog*> FindOverlay(std::string_view name) override;
  /// Whether an overlay is visible.
  bool IsAnyOverlayOpen() const override;
  /// Hands a dialog to the GUI host, which owns and shows it; destroyed without one.
  void AdoptDialog(std::unique_ptr<IDialog> dialog) override;
  /// Shows a dialog owned elsewhere; the guard removes that showing. Empty without a GUI host.
  ScopeGuard ShowDialog(IDialog* dialog) override;
  /// Whether any dialog is on screen.
  bool HasOpenDialogs() const override;
  /// Builds one GUI frame on the UI thread and hands its draw data to `sink`; nothing
  /// while stopping or while no dialog is on screen. One render at a time; on the UI
  /// thread it serves queued work while another render finishes.
  void RenderOverlays(IUIDrawSink& sink) override;
  /// Logs "{title}: {message}" at the severity's level and shows a native box with "OK"
  /// (not once stopping began). Any thread; Stop waits for a box that is open.
  void ShowMessage(std::uint8_t severity, std::string_view title, std::string_view message) override;
  /// Logs the message and shows a native box; Unsupported without a display,
  /// InvalidState "the UI system stopped" once stopping began. Any thread; Stop waits
  /// for a box that is open.
  Result<std::int32_t> ShowMessageBox(const MessageBoxRequest& request) override;
  /// A native file dialog; Unsupported without a display, InvalidState "the UI system
  /// stopped" once stopping began. Any thread; Stop waits for a dialog that is open.
  Result<FileDialogResult> ShowFileDialog(const FileDialogRequest& request) override;
  /// Shows a prompt; the callback is called exactly once, or destroyed unrun when the
  /// posted request is dropped because the system stopped.
  void ShowPrompt(PromptRequest request, PromptCallback callback) override;
  /// Closes every dialog the GUI host owns (overlays stay), always on the UI thread:
  /// another thread waits for it, or, once stopping began, leaves it queued.
  void CloseAllDialogs() override;
  /// The driver's first list (displays); empty without a display or once stopping began.
  std::vector<std::string> GetDriverListA() const override;
  /// The driver's second list (fullscreen modes); empty without a display or once
  /// stopping began.
  std::vector<std::string> GetDriverListB() const override;

  // --- IUIControl -------------------------------------------------------------------
  /// Stores the title's description and achievement provider on the UI thread;
  /// InvalidState "the UI system stopped" once stopped.
  Result<void> AttachTitle(const TitleDescription& description, IAchievementProvider* provider) override;
  /// Forgets the achievement provider; false once stopped.
  bool DetachTitle() override;
  /// Makes PumpEvents return false from now on and wakes a waiting one.
  void RequestQuit() override;
  /// Replaces the handler called when the window asks to close. UI thread.
  void SetCloseHandler(std::move_only_function<void()> handler) override;
  /// Replaces the handler called with the window size when it changes. UI thread.
  void SetResizeHandler(std::move_only_function<void(std::int32_t, std::int32_t)> handler) override;
  /// Runs queued work and waits up to `timeout_ms` for more; false off the UI thread or
  /// when not started.
  bool WaitForWork(std::int64_t timeout_ms) override;
  /// Marks the system as stopping and closes the dialogs the GUI host owns (queued
  /// for the UI thread when called elsewhere).
  void BeginStop() override;
  /// One turn of the UI loop: queued work, driver events (waiting up to `timeout_ms`),
  /// queued work again, the idle cursor. False once quit was requested.
  bool PumpEvents(std::uint32_t timeout_ms) override;

  // --- module-internal operations (UI thread) ---------------------------------------
  /// Runs queued work, front first, one item at a time, until the queue is empty.
  void RunQueuedWork();
  /// Recomputes pointer ownership and applies the title's wanted pointer mode.
  void ApplyPointerMode();
  /// Applies a pointer mode to the window.
  void SetPointerMode(std::uint8_t mode);
  /// Re-evaluates whether the GUI has taken input from the title.
  void UpdateInputCapture();
  /// Hides the cursor once it has been idle for `cursor_timeout` seconds.
  void UpdateCursorIdle();
  /// How long the windowed loop lets the driver wait for events: `timeout_ms`, at most
  /// 250 ms while the idle-cursor timer runs, and 0 while work is queued.
  std::uint32_t DriverWait(std::uint32_t timeout_ms);
  /// Takes the render slot (one render at a time); on the UI thread it runs queued
  /// work while it waits, since the holder may be waiting for the UI thread. Any thread.
  void AcquireRenderSlot();
  /// Frees the render slot. Any thread.
  void ReleaseRenderSlot() noexcept;

  /// The UI settings, registered by the module with the host's registry.
  UISettings settings;
  /// Everything of the running UI; created with the object, destroyed with it.
  std::unique_ptr<State> state;

 private:
  void OpenWindowSequence();
  void Teardown();
  void SubscribeWindowSettings();
  void ApplyFullscreenSettings();
  void ApplyWindowSizeSettings();
  void ApplySizeLimitSettings();
  void ApplyTitleSetting();
  void RestartCursorIdle();
  void RunPromptTask(PromptRequest request, PromptCallback callback);
  void CloseOwnedDialogs();
  ImDrawData* RunOverlayFrame();
  void WakeUIThread();
  bool Enqueue(std::move_only_function<void()>& work);
  void InstallToast(IAchievementProvider* provider);
  void ShowToast();
  void RemoveToast(bool at_teardown);
};

}  // namespace tov::ui
