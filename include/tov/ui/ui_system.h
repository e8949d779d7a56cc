// The UI system's interfaces: "tov::ui::IUISystem" 2, "tov::ui::IUIControl"
// 1 and "tov::IUIThread" 1, all views of the one UI system of the module.
// The order of the operations is ABI.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/interface.h"
#include "tov/base/scope_guard.h"
#include "tov/ui/dialog.h"
#include "tov/ui/driver.h"
#include "tov/ui/title.h"
#include "tov/ui/window.h"

struct ImFontAtlas;
struct ImGuiStyle;
struct ImGuiIO;

namespace tov {

/// Reaches the UI thread from any thread: the small view for code that only
/// posts work. The same operations as in tov::ui::IUISystem.
class TOV_BASE_API IUIThread : public IInterface, public NonCopyable {
 public:
  ~IUIThread() override;
  /// Whether the caller is the UI thread. Threads: any.
  virtual bool IsUIThread() const = 0;                                            // 1
  /// Queues work for the UI thread; once the UI system stopped it is destroyed
  /// unrun. Threads: any.
  virtual void Post(std::move_only_function<void()> work) = 0;                    // 2
  /// Runs work on the UI thread and waits for it; false when it was refused
  /// (the UI system stopped). Threads: any.
  virtual bool RunSynchronous(std::move_only_function<void()> work) = 0;          // 3
};

}  // namespace tov

namespace tov::ui {

class UISettings;
struct UIStyle;  // tov/ui/style.h, for GetTheme

/// The UI system as the host and the title use it.
///
/// Threads: each operation names the threads it may be called from. The UI
/// thread is the thread that started the UI system (the module's Start); "UI
/// thread" operations may also be called before Start, from the thread that
/// drives the module. Operations that need the window find nothing while
/// headless: they fail, do nothing, or, for the GUI accessors, must not be
/// called (check IsWindowOpen first).
class TOV_BASE_API IUISystem : public IInterface, public NonCopyable {
 public:
  ~IUISystem() override;
  /// The UI settings (scope "ui"). Threads: any (settings are thread-safe).
  virtual UISettings& GetSettings() = 0;                                          // 1
  /// True while no window is open: before Start, without a driver or display,
  /// or when the window did not open. Threads: any.
  virtual bool IsHeadless() const = 0;                                            // 2
  /// True while the window is open. Threads: any.
  virtual bool IsWindowOpen() const = 0;                                          // 3
  /// True while the window is open and has keyboard focus. Threads: any.
  virtual bool IsWindowFocused() const = 0;                                       // 4
  /// The video mode the title is told it runs in: the configured video mode,
  /// or else the window size the settings ask for. Threads: any.
  virtual VideoMode GetVideoMode() const = 0;                                     // 5
  /// What a presenter needs to render into the window. NotFound "the window is
  /// not open" without an open window; InvalidState "the UI system stopped"
  /// once stopping began. Threads: any; the driver answers on the calling thread.
  virtual Result<WindowHandle> QueryWindow() const = 0;                           // 6
  /// Queues the driver's window command for the UI thread; nothing if no window
  /// is open when it runs. Threads: any.
  virtual void PostWindowCommand() = 0;                                           // 7
  /// Whether the caller is the UI thread. Threads: any.
  virtual bool IsUIThread() const = 0;                                            // 8
  /// Queues work for the UI thread, first in, first out; it runs at the next
  /// PumpEvents or WaitForWork, also when posted from the UI thread itself.
  /// Once the UI system stopped the work is destroyed unrun (the first such
  /// drop is logged). Threads: any.
  virtual void Post(std::move_only_function<void()> work) = 0;                    // 9
  /// Runs work on the UI thread and waits until it has run; inline when called
  /// on the UI thread or before Start. False, the work destroyed unrun, once
  /// the UI system stopped. Work that throws a standard exception is logged
  /// and still counts as run. Threads: any.
  virtual bool RunSynchronous(std::move_only_function<void()> work) = 0;          // 10
  /// Subscribes a listener (borrowed) to the window and input events, which
  /// reach it on the UI thread in subscription order, except input the GUI
  /// takes. The guard unsubscribes it: reset on another thread it waits for a
  /// dispatch in progress; reset from inside a listener, the removed listener
  /// is not called again, not even for the current event. Null gives an empty
  /// guard. Threads: any.
  virtual ScopeGuard AddEventListener(IUIEventListener* listener) = 0;            // 11
  /// The GUI's font atlas. Only while the window is open: without a GUI the
  /// process ends. Threads: UI thread.
  virtual ImFontAtlas* GetFontAtlas() = 0;                                        // 12
  /// The GUI's style. Only while the window is open: without a GUI the process
  /// ends. Threads: UI thread.
  virtual ImGuiStyle& GetStyle() = 0;                                             // 13
  /// The GUI's IO. Only while the window is open: without a GUI the process
  /// ends. Threads: UI thread.
  virtual ImGuiIO& GetIO() = 0;                                                   // 14
  /// The live theme (tov/ui/style.h), there with or without a window; palette
  /// and metrics edits take effect at the next rendered frame. Threads: read
  /// and edit it on the UI thread.
  virtual UIStyle& GetTheme() = 0;                                                // 15
  /// Adds overlays, in order, hidden; a chord with a key binds the overlay's
  /// toggle. Stops at the first failure, keeping those already added:
  /// Unavailable "overlay '{}' exists" or "overlay '{}' has no create function
  /// and is not a standard overlay"; InvalidState "no window is open" without
  /// a window. Threads: UI thread.
  virtual Result<void> AddOverlays(std::span<const OverlayDesc> overlays) = 0;    // 16
  /// Shows (then calls its OnShow) or hides an overlay; nothing for an unknown
  /// name, the state it already has, or without a window. Threads: UI thread.
  virtual void SetOverlayVisible(std::string_view name, bool visible) = 0;        // 17
  /// Hides a visible overlay, or shows a hidden one unless its OnToggleOpen
  /// handles the request; nothing for an unknown name or without a window.
  /// Threads: UI thread.
  virtual void ToggleOverlay(std::string_view name) = 0;                          // 18
  /// An overlay's dialog; NotFound "no overlay {}" with the name otherwise.
  /// Threads: UI thread.
  virtual Result<IDialog*> FindOverlay(std::string_view name) = 0;                // 19
  /// Whether an overlay is visible. Threads: any.
  virtual bool IsAnyOverlayOpen() const = 0;                                      // 20
  /// Hands a dialog to the GUI, which shows it, owns it and destroys it once it
  /// closes; without a window the dialog is destroyed at once. Threads: UI thread.
  virtual void AdoptDialog(std::unique_ptr<IDialog> dialog) = 0;                  // 21
  /// Shows a dialog owned elsewhere, which must outlive its showing (for a
  /// dialog already on screen: its current showing). The guard ends exactly
  /// that showing; a later showing of the same dialog stays. An empty guard
  /// without a window or for null. Threads: UI thread, for the call and the guard.
  virtual ScopeGuard ShowDialog(IDialog* dialog) = 0;                             // 22
  /// Whether any dialog is on screen (overlay, prompt, toast, other). Threads: any.
  virtual bool HasOpenDialogs() const = 0;                                        // 23
  /// Builds one GUI frame on the UI thread and hands its draw data to `sink`
  /// on the calling thread, valid until the sink returns. Nothing while no
  /// dialog is on screen or once stopping began; a call already waiting when
  /// stopping begins returns without drawing. One render at a time, in the
  /// order they came: a render waits only for those that asked before it.
  /// Threads: any, normally the presenter's render thread; it waits for the
  /// UI thread to build the frame (see IUIControl on stopping).
  virtual void RenderOverlays(IUIDrawSink& sink) = 0;                             // 24
  /// Logs "{title}: {message}" at the severity's level (0 info, 1 warn,
  /// 2 error; other values log nothing) and, with a display, shows a native box
  /// with the single button "OK"; a box that is not shown is logged at debug.
  /// Threads: any; the driver shows the box on the calling thread.
  virtual void ShowMessage(std::uint8_t severity, std::string_view title, std::string_view message) = 0;  // 25
  /// Logs as ShowMessage does, shows a native box with the request's buttons
  /// ("OK" when it has none) and answers the index of the button pressed.
  /// Unsupported "there is no display for a message box" without a display;
  /// InvalidState "the UI system stopped" once stopping began. Threads: any;
  /// the driver shows the box on the calling thread.
  virtual Result<std::int32_t> ShowMessageBox(const MessageBoxRequest& request) = 0;  // 26
  /// A native file dialog for the request, answered by the driver. Unsupported
  /// "there is no display for a file dialog" without a display; InvalidState
  /// "the UI system stopped" once stopping began. Threads: any; the driver
  /// shows the dialog on the calling thread.
  virtual Result<FileDialogResult> ShowFileDialog(const FileDialogRequest& request) = 0;  // 27
  /// Shows a prompt while a window is open, or answers it as cancelled. The
  /// callback is called exactly once, on the UI thread (at once on the calling
  /// thread when there is no window and the caller is the UI thread or the UI
  /// system has not started), or destroyed unrun when the UI system stops
  /// before the request is taken. Threads: any.
  virtual void ShowPrompt(PromptRequest request, PromptCallback callback) = 0;    // 28
  /// Closes every dialog the GUI owns (prompts, adopted dialogs); overlays and
  /// the toast stay. It runs on the UI thread: another caller waits for it,
  /// except once stopping began, when it is left queued. Threads: any.
  virtual void CloseAllDialogs() = 0;                                             // 29
  /// The driver's first list (for "sdl3": the displays, one line each); empty
  /// without a display or once stopping began. Threads: any; the driver answers
  /// on the calling thread.
  virtual std::vector<std::string> GetDriverListA() const = 0;                    // 30
  /// The driver's second list (for "sdl3": the fullscreen modes of the
  /// window's display); empty without a display or once stopping began.
  /// Threads: any; the driver answers on the calling thread.
  virtual std::vector<std::string> GetDriverListB() const = 0;                    // 31
};

/// The loop and handlers that only the host's main loop uses. Threads: as in
/// IUISystem.
///
/// Stopping with a render thread. A RenderOverlays in progress waits for the
/// UI thread to build its frame, so the UI thread must not simply stop pumping
/// and join a render thread that is rendering. Do one of these, then stop the
/// module:
/// - call BeginStop on the UI thread, then end and join the render thread:
///   from BeginStop on its renders return at once, also one already waiting
///   (one inside its sink returns when the sink does);
/// - or, to keep the overlays in a last frame, end the render thread and keep
///   pumping until it has returned, then join it.
/// Other calls that wait for the UI thread (RunSynchronous, AttachTitle,
/// DetachTitle, and CloseAllDialogs before stopping began) still need the loop
/// to turn, or Stop, which runs or refuses what they wait for: join a thread
/// that makes them while pumping, or after Stop.
class TOV_BASE_API IUIControl : public IInterface, public NonCopyable {
 public:
  ~IUIControl() override;
  /// Stores the running title's description (kept as it is, never read) and
  /// borrows its achievement provider (may be null), on the UI thread; waits
  /// for it. InvalidState "the UI system stopped" once stopped. Threads: any.
  virtual Result<void> AttachTitle(const TitleDescription& description, IAchievementProvider* provider) = 0;  // 1
  /// Ends the unlock subscription and forgets the provider, on the UI thread;
  /// waits for it. False when refused because the UI system stopped. Threads: any.
  virtual bool DetachTitle() = 0;                                                 // 2
  /// Makes PumpEvents return false from now until the next Start, and wakes a
  /// waiting one. Threads: any.
  virtual void RequestQuit() = 0;                                                 // 3
  /// Replaces the handler called on the UI thread when the window asks to
  /// close; the old one is destroyed. Threads: UI thread.
  virtual void SetCloseHandler(std::move_only_function<void()> handler) = 0;      // 4
  /// Replaces the handler called on the UI thread with the window's pixel
  /// size when the window opens and whenever it is resized. Threads: UI thread.
  virtual void SetResizeHandler(std::move_only_function<void(std::int32_t, std::int32_t)> handler) = 0;  // 5
  /// Runs queued work, waits up to `timeout_ms` for more (not at all when 0 or
  /// less) and runs that: a loop turn without window events. False, doing
  /// nothing, off the UI thread or when not started. Threads: UI thread.
  virtual bool WaitForWork(std::int64_t timeout_ms) = 0;                          // 6
  /// Announces the end of the run: from now on renders are skipped, renders
  /// that wait (for their turn or their frame) return without drawing, and the
  /// dialogs the GUI owns close. Nothing when not started. Threads: UI thread;
  /// from another thread the closing is queued for the UI thread.
  virtual void BeginStop() = 0;                                                   // 7
  /// One turn of the UI loop: runs queued work, lets the driver deliver window
  /// and input events (waiting up to `timeout_ms` for the first, less while
  /// work is queued or the idle cursor is timed), then runs queued work again.
  /// Without a window it waits for work or RequestQuit instead. False once quit
  /// was requested. Threads: UI thread.
  virtual bool PumpEvents(std::uint32_t timeout_ms) = 0;                          // 8
};

}  // namespace tov::ui
