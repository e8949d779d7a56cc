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
#include "settings/gui_settings.h"
#include "tov/ui/ui_settings.h"
#include "tov/ui/ui_system.h"

struct ImDrawData;

namespace tov::ui {

class IconFetchLane;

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
                     gpu::IGraphicsSystem* graphics, ISettingsRegistry* settings_registry, ILogger* logger,
                     ISettingsPins* settings_pins = nullptr);
  /// Tears the UI down and returns to idle; nothing when not started. Returns once no
  /// other thread is inside the driver through this system. UI thread.
  void Stop();
  /// True from a successful Start until the end of Stop.
  bool IsStarted() const;

  // --- IUISystem (what each operation does: tov/ui/ui_system.h) -------------------
  UISettings& GetSettings() override;
  bool IsHeadless() const override;
  bool IsWindowOpen() const override;
  bool IsWindowFocused() const override;
  VideoMode GetVideoMode() const override;
  /// A counted driver call (as the native dialogs): Stop waits for one in progress
  /// and none starts once stopping began.
  Result<WindowHandle> QueryWindow() const override;
  void PostWindowCommand() override;
  /// Compares the caller's kernel thread id with the one Start recorded.
  bool IsUIThread() const override;
  void Post(std::move_only_function<void()> work) override;
  bool RunSynchronous(std::move_only_function<void()> work) override;
  /// The guard takes the dispatch lock before it erases, so a listener is never
  /// called after its guard was reset; on the dispatching thread itself, which holds
  /// that lock, it erases at once and the dispatch skips removed listeners.
  ScopeGuard AddEventListener(IUIEventListener* listener) override;
  /// Without a GUI host: a message naming the misuse, then abort.
  ImFontAtlas* GetFontAtlas() override;
  /// Without a GUI host: a message naming the misuse, then abort.
  ImGuiStyle& GetStyle() override;
  /// Without a GUI host: a message naming the misuse, then abort.
  ImGuiIO& GetIO() override;
  UIStyle& GetTheme() override;
  Result<void> AddOverlays(std::span<const OverlayDesc> overlays) override;
  void SetOverlayVisible(std::string_view name, bool visible) override;
  void ToggleOverlay(std::string_view name) override;
  Result<IDialog*> FindOverlay(std::string_view name) override;
  bool IsAnyOverlayOpen() const override;
  void AdoptDialog(std::unique_ptr<IDialog> dialog) override;
  /// The guard also checks the GUI host's generation: a host built after Stop and
  /// Start numbers its showings from 1 again.
  ScopeGuard ShowDialog(IDialog* dialog) override;
  bool HasOpenDialogs() const override;
  /// Holds the render slot for the whole call; on the UI thread it serves queued work
  /// while another render finishes, since that render may wait for the UI thread.
  void RenderOverlays(IUIDrawSink& sink) override;
  /// A counted driver call: Stop waits for a box that is open.
  void ShowMessage(std::uint8_t severity, std::string_view title, std::string_view message) override;
  /// A counted driver call: Stop waits for a box that is open.
  Result<std::int32_t> ShowMessageBox(const MessageBoxRequest& request) override;
  /// A counted driver call: Stop waits for a dialog that is open.
  Result<FileDialogResult> ShowFileDialog(const FileDialogRequest& request) override;
  void ShowPrompt(PromptRequest request, PromptCallback callback) override;
  /// Off the UI thread it never touches the GUI host (or ImGui's current context).
  void CloseAllDialogs() override;
  /// A counted driver call.
  std::vector<std::string> GetDriverListA() const override;
  /// A counted driver call.
  std::vector<std::string> GetDriverListB() const override;

  // --- IUIControl (what each operation does: tov/ui/ui_system.h) ------------------
  Result<void> AttachTitle(const TitleDescription& description, IAchievementProvider* provider) override;
  bool DetachTitle() override;
  /// Sets the flag under the queue lock, so a headless pump cannot miss it between
  /// its check and its wait.
  void RequestQuit() override;
  /// Takes no lock: the handler is only ever touched on the UI thread.
  void SetCloseHandler(std::move_only_function<void()> handler) override;
  /// Takes no lock: the handler is only ever touched on the UI thread.
  void SetResizeHandler(std::move_only_function<void(std::int32_t, std::int32_t)> handler) override;
  bool WaitForWork(std::int64_t timeout_ms) override;
  void BeginStop() override;
  bool PumpEvents(std::uint32_t timeout_ms) override;

  // --- module-internal operations (UI thread) ---------------------------------------
  /// Runs queued work, front first, one item at a time, until the queue is empty.
  /// Bounded (the loop's runs), it stops taking newly arrived work after a short
  /// budget, so work that keeps arriving cannot hold the loop away from the driver;
  /// unbounded (Stop, once nothing more can be queued), it drains everything.
  void RunQueuedWork(bool bounded = false);
  /// Recomputes pointer ownership and applies the title's wanted pointer mode.
  void ApplyPointerMode();
  /// Applies a pointer mode to the window.
  void SetPointerMode(std::uint8_t mode);
  /// Re-evaluates whether the GUI has taken input from the title.
  void UpdateInputCapture();
  /// Routes a game-controller event between the pad menu, the GUI and the title (ui_pad.cpp).
  void RoutePadEvent(InputEvent& event);
  /// Whether the pad drives the GUI now rather than the title.
  bool GuiTakesPad() const;
  /// Whether the pad menu is on screen.
  bool PadMenuShown() const;
  /// Shows the pad menu, or takes it away when it is shown.
  void TogglePadMenu();
  /// Delivers the release of every pad button the title holds.
  void ReleaseTitlePad();
  /// Hides the cursor once it has been idle for `cursor_timeout` seconds.
  void UpdateCursorIdle();
  /// Restarts the idle-cursor timer and brings back a cursor that it hid.
  void RestartCursorIdle();
  /// Tells the title's input system the window's size (a WindowResized event).
  void DeliverWindowSize();
  /// Tells the title's input system that the window gained or lost focus.
  void DeliverFocus(bool focused);
  /// How long the windowed loop lets the driver wait for events: `timeout_ms`, at most
  /// 250 ms while the idle-cursor timer runs, and 0 while work is queued.
  std::uint32_t DriverWait(std::uint32_t timeout_ms);
  /// Takes the render slot (one render at a time), in turn with the others who wait
  /// for it; on the UI thread it runs queued work while it waits, since the holder may
  /// be waiting for the UI thread. With `unless_stopping` it gives up, answering false,
  /// once stopping has begun. Any thread.
  bool AcquireRenderSlot(bool unless_stopping = false);
  /// Frees the render slot. Any thread.
  void ReleaseRenderSlot() noexcept;

  /// The UI settings, registered by the module with the host's registry.
  UISettings settings;
  /// The GUI layer's settings (scope "ui.gui"), registered beside `settings`.
  GuiSettings gui_settings;
  /// Everything of the running UI; created with the object, destroyed with it.
  std::unique_ptr<State> state;

 private:
  // The window sequence, its steps in order, and the teardown that undoes them.
  void OpenWindowSequence();
  bool OpenWindow();
  void CreateGuiHost();
  void StartWindowServices();
  void CreateConsole();
  void CreateOverlays();
  void SubscribeWindowSettings();
  void ConnectTitleSystems();
  void Teardown();
  void ApplyFullscreenSettings();
  void ApplyWindowSizeSettings();
  void ApplySizeLimitSettings();
  void ApplyTitleSetting();
  void RunPromptTask(PromptRequest request, PromptCallback callback);
  void CloseOwnedDialogs();
  ImDrawData* RunOverlayFrame();
  ImDrawData* RequestOverlayFrame();
  void MarkStopping();
  void WakeUIThread();
  bool Enqueue(std::move_only_function<void()>& work);
  void InstallToast(IAchievementProvider* provider);
  void ShowToast();
  void RemoveToast(bool at_teardown);
  static void EndIconFetches(std::shared_ptr<IconFetchLane> lane) noexcept;
  std::shared_ptr<IconFetchLane> RetireIconLane();
  void EndAllIconFetches() noexcept;
};

}  // namespace tov::ui
