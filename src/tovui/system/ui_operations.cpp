// The operations of IUISystem and IUIControl that are not the loop or the lifecycle:
// queries, GUI access, overlays, dialogs, rendering, native dialogs, prompts, the title.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/log_categories.h"
#include "dialogs/prompt_dialog.h"
#include "system/ui_system.h"
#include "system/ui_system_state.h"
#include "window/window_request.h"

namespace tov::ui {

using log::Level;

namespace {

// A caller must check IsWindowOpen before it asks for the GUI's objects. Without a GUI
// host there is no object to hand out, and returning anything else would let the
// caller write into memory that is not a GUI context, so the process ends with a
// message that names the misuse.
[[noreturn]] void NoGuiHost(const char* operation) noexcept {
  std::fprintf(stderr, "tovui: %s called without a GUI host (check IsWindowOpen first)\n", operation);
  std::fflush(stderr);
  std::abort();
}

PromptResult CancelledPrompt() { return PromptResult{true, 0, std::string()}; }

std::unexpected<Error> StoppedError() { return MakeError(ErrorCode::InvalidState, "the UI system stopped"); }

// One call into the driver on the caller's thread (the native dialogs, the window
// query, the driver's lists). It is counted as in progress from before the driver is
// read until the call has returned, and Stop waits for the count to fall to 0 before
// the driver is let go; a call that would start after stopping began is refused
// instead (`stopped`), so Stop never waits for calls that keep coming.
class DriverCall {
 public:
  // What the call needs: an open window, or only a display.
  enum class Needs : std::uint8_t { Display, Window };

  DriverCall(UISystem::State& state, Needs needs) : state_(state) {
    std::lock_guard lock(state_.queue_lock);
    if (state_.stopping.load()) {
      // After Stop has ended (and before the next Start) there simply is no driver.
      stopped_ = state_.started.load() != 0;
      return;
    }
    IUIDriver* driver = state_.driver.load();
    const bool usable = needs == Needs::Window ? state_.window_open.load() != 0 : state_.headless.load() == 0;
    if (driver == nullptr || !usable) return;
    ++state_.driver_calls;
    driver_ = driver;
  }
  ~DriverCall() {
    if (driver_ == nullptr) return;
    std::lock_guard lock(state_.queue_lock);
    // Under the lock, as in Post: once Stop sees 0 the driver may go at once.
    if (--state_.driver_calls == 0) state_.sync_done.notify_all();
  }
  DriverCall(const DriverCall&) = delete;
  DriverCall& operator=(const DriverCall&) = delete;

  // The driver to call, or null when there is none to call.
  IUIDriver* driver() const noexcept { return driver_; }
  // Refused because the UI system is stopping.
  bool stopped() const noexcept { return stopped_; }

 private:
  UISystem::State& state_;
  IUIDriver* driver_ = nullptr;
  bool stopped_ = false;
};

// One prompt's share of `open_prompts`, held for as long as the prompt may still be on
// screen. Its destruction gives the share back, however the prompt ends: answered,
// destroyed unanswered, or never built at all (a failure halfway through building
// it), so the title's input is never left suspended for a prompt that is gone.
class PromptTicket {
 public:
  explicit PromptTicket(UISystem& system) : system_(system) {
    ++system_.state->open_prompts;
    system_.UpdateInputCapture();
  }
  ~PromptTicket() {
    --system_.state->open_prompts;
    system_.UpdateInputCapture();
  }
  PromptTicket(const PromptTicket&) = delete;
  PromptTicket& operator=(const PromptTicket&) = delete;

  /// The requester's callback; set only once the prompt is built.
  PromptCallback caller;

 private:
  UISystem& system_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

UISettings& UISystem::GetSettings() { return settings; }

bool UISystem::IsStarted() const { return state->started.load() != 0; }

bool UISystem::IsHeadless() const { return state->headless.load() != 0; }

bool UISystem::IsWindowOpen() const { return state->window_open.load() != 0; }

bool UISystem::IsWindowFocused() const { return state->window_open.load() != 0 && state->focused.load() != 0; }

VideoMode UISystem::GetVideoMode() const {
  return ComputeVideoMode(settings, state->video_mode_width_configured.load() ||
                                        state->video_mode_height_configured.load());
}

Result<WindowHandle> UISystem::QueryWindow() const {
  const DriverCall call(*state, DriverCall::Needs::Window);
  if (call.driver() != nullptr) return call.driver()->QueryWindow();
  if (call.stopped()) return StoppedError();
  return MakeError(ErrorCode::NotFound, "the window is not open");
}

void UISystem::PostWindowCommand() {
  Post([this] {
    if (state->window_open.load()) state->driver.load()->WindowCommand();
  });
}

// ---------------------------------------------------------------------------
// GUI access
// ---------------------------------------------------------------------------

ImFontAtlas* UISystem::GetFontAtlas() {
  if (!state->gui) NoGuiHost("GetFontAtlas");
  return state->gui->GetFontAtlas();
}

ImGuiStyle& UISystem::GetStyle() {
  if (!state->gui) NoGuiHost("GetStyle");
  return state->gui->GetStyle();
}

ImGuiIO& UISystem::GetIO() {
  if (!state->gui) NoGuiHost("GetIO");
  return state->gui->GetIO();
}

// The theme lives in the state from construction on, so it can be prepared before the
// window opens; the GUI picks it up at its creation and at every rendered frame.
UIStyle& UISystem::GetTheme() { return state->theme; }

// ---------------------------------------------------------------------------
// Overlays and dialogs
// ---------------------------------------------------------------------------
//
// The overlay registry exists only while a window is open and the GUI layer built it;
// without it there are no overlays to add, show, toggle or find.

Result<void> UISystem::AddOverlays(std::span<const OverlayDesc> overlays) {
  if (!state->overlays) return MakeError(ErrorCode::InvalidState, "no window is open");
  return state->overlays->AddOverlays(overlays);
}

void UISystem::SetOverlayVisible(std::string_view name, bool visible) {
  if (state->overlays) state->overlays->SetOverlayVisible(name, visible);
}

void UISystem::ToggleOverlay(std::string_view name) {
  if (state->overlays) state->overlays->ToggleOverlay(name);
}

Result<IDialog*> UISystem::FindOverlay(std::string_view name) {
  if (state->overlays) {
    if (IDialog* dialog = state->overlays->FindOverlay(name); dialog != nullptr) return dialog;
  }
  return MakeError(ErrorCode::NotFound, fmt::format("no overlay {}", name));
}

bool UISystem::IsAnyOverlayOpen() const { return state->any_overlay_open.load() != 0; }

void UISystem::AdoptDialog(std::unique_ptr<IDialog> dialog) {
  if (state->gui) {
    state->gui->Adopt(std::move(dialog));
    return;
  }
  // Without a GUI host nobody could ever draw or close it: it goes at once.
  dialog.reset();
}

ScopeGuard UISystem::ShowDialog(IDialog* dialog) {
  if (!state->gui || dialog == nullptr) return ScopeGuard();
  const std::uint64_t id = state->gui->Show(dialog);
  // Removes only this showing: once the dialog closed and was shown again under a new
  // id, this guard leaves the new showing alone. Ids count per GUI host, and a new
  // host (after Stop and Start) counts from 1 again, so the guard also checks that
  // the host is still the one it showed the dialog on.
  return ScopeGuard([s = state.get(), dialog, id, generation = state->gui_generation] {
    if (s->gui && s->gui_generation == generation) s->gui->Remove(dialog, id);
  });
}

bool UISystem::HasOpenDialogs() const { return state->open_dialogs.load() != 0; }

void UISystem::CloseOwnedDialogs() {
  // Overlays and the toast, which the GUI host does not own, stay.
  if (state->gui) state->gui->CloseOwned();
}

// The GUI host belongs to the UI thread: any other caller only ever asks the UI thread
// to close the dialogs, and never touches the host (or Dear ImGui's current context)
// itself.
void UISystem::CloseAllDialogs() {
  State& s = *state;
  if (IsUIThread()) {
    CloseOwnedDialogs();
    return;
  }
  if (!s.started.load()) return;  // no GUI host exists outside a run
  if (s.stopping.load()) {
    // The UI thread may be inside Stop, or about to call it, and must not be waited
    // for. The close runs at its next turn or in Stop's drain; once the queue has
    // closed, the teardown closes every dialog anyway.
    std::move_only_function<void()> close = [this] { CloseOwnedDialogs(); };
    Enqueue(close);
    return;
  }
  RunSynchronous([this] { CloseOwnedDialogs(); });
}

void UISystem::BeginStop() {
  State& s = *state;
  if (!s.started.load()) return;
  // Renders waiting for this thread return from now on: the host may stop pumping.
  MarkStopping();
  if (IsUIThread()) {
    CloseOwnedDialogs();
  } else {
    // Called from elsewhere after all: the closing is the UI thread's work.
    std::move_only_function<void()> close = [this] { CloseOwnedDialogs(); };
    Enqueue(close);
  }
}

// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

ImDrawData* UISystem::RunOverlayFrame() {
  State& s = *state;
  // Toasts detached since the last frame go now: the presenter that may have been
  // reading the frame that drew their icons has finished with it, since whoever asked
  // for this frame holds the render slot.
  s.retired_toasts.clear();
  if (!s.gui) return nullptr;
  // Palette and metrics edits through GetTheme take effect here, at the next frame.
  if (StyleDiffers(s.theme, s.applied_theme)) {
    ApplyDefaultStyle(s.gui->GetStyle(), s.theme.palette, s.theme.metrics);
    s.applied_theme = s.theme;
  }
  // The display's scale and the window's height (both follow a resize or a move to another
  // display), or the user's own factor on the display's scale.
  s.gui->SetDisplay(static_cast<std::uint32_t>(std::max(s.window_width, 0)),
                    static_cast<std::uint32_t>(std::max(s.window_height, 0)),
                    GuiScaleInUse(gui_settings, s.content_scale, s.window_height));
  ImDrawData* draw_data = s.gui->Frame();
  // A toast whose queue ran out drew nothing in this frame and leaves the screen until
  // the next unlock (see InstallToast).
  if (s.toast && s.gui->Contains(s.toast.get()) && !s.toast->HasContent()) s.gui->Remove(s.toast.get(), 0);
  return draw_data;
}

void UISystem::RenderOverlays(IUIDrawSink& sink) {
  State& s = *state;
  if (s.stopping.load() || s.open_dialogs.load() == 0) return;
  // In turn with the other renders. On the UI thread this keeps serving queued work
  // while another render holds the slot, so a presenter waiting for its frame task is
  // never waited for in turn. Once stopping began nothing more is drawn, and a render
  // still waiting for its turn or its frame returns: the host may have stopped pumping
  // to join its render thread.
  if (!AcquireRenderSlot(true)) return;
  struct Release {
    UISystem& system;
    ~Release() { system.ReleaseRenderSlot(); }
  } release{*this};
  ImDrawData* draw_data = nullptr;
  if (IsUIThread()) {
    if (s.stopping.load()) return;
    RunSynchronous([this, &draw_data] { draw_data = RunOverlayFrame(); });
  } else {
    draw_data = RequestOverlayFrame();
  }
  // The draw data belongs to the GUI context and is rebuilt only by the next frame
  // task, which cannot start before the render slot is released.
  if (draw_data != nullptr) sink.SubmitDrawData(draw_data);
}

// ---------------------------------------------------------------------------
// Native dialogs
// ---------------------------------------------------------------------------

// These call the driver on the caller's thread, which may be any thread; each call
// is counted (DriverCall) so that Stop and the module's driver release wait for it.

void UISystem::ShowMessage(std::uint8_t severity, std::string_view title, std::string_view message) {
  if (const Level level = SeverityLevel(severity); level != Level::Off) LogUi(level, "{}: {}", title, message);
  const DriverCall call(*state, DriverCall::Needs::Display);
  if (call.driver() == nullptr) {
    if (call.stopped()) LogUi(Level::Debug, "message box not shown, {}", StoppedError().error().message);
    return;
  }
  const std::string ok[] = {"OK"};
  if (Result<std::int32_t> shown = call.driver()->ShowMessageBox(severity, title, message, ok); !shown) {
    LogUi(Level::Debug, "message box not shown, {}", shown.error().message);
  }
}

Result<std::int32_t> UISystem::ShowMessageBox(const MessageBoxRequest& request) {
  if (const Level level = SeverityLevel(request.severity); level != Level::Off) {
    LogUi(level, "{}: {}", request.title, request.message);
  }
  const DriverCall call(*state, DriverCall::Needs::Display);
  IUIDriver* driver = call.driver();
  if (driver == nullptr) {
    if (call.stopped()) return StoppedError();
    return MakeError(ErrorCode::Unsupported, "there is no display for a message box");
  }
  if (request.buttons.empty()) {
    const std::string ok[] = {"OK"};
    return driver->ShowMessageBox(request.severity, request.title, request.message, ok);
  }
  return driver->ShowMessageBox(request.severity, request.title, request.message, request.buttons);
}

Result<FileDialogResult> UISystem::ShowFileDialog(const FileDialogRequest& request) {
  const DriverCall call(*state, DriverCall::Needs::Display);
  if (call.driver() == nullptr) {
    if (call.stopped()) return StoppedError();
    return MakeError(ErrorCode::Unsupported, "there is no display for a file dialog");
  }
  return call.driver()->ShowFileDialog(request);
}

std::vector<std::string> UISystem::GetDriverListA() const {
  const DriverCall call(*state, DriverCall::Needs::Display);
  if (call.driver() == nullptr) return {};
  return call.driver()->ListA();
}

std::vector<std::string> UISystem::GetDriverListB() const {
  const DriverCall call(*state, DriverCall::Needs::Display);
  if (call.driver() == nullptr) return {};
  return call.driver()->ListB();
}

// ---------------------------------------------------------------------------
// Prompts
// ---------------------------------------------------------------------------

void UISystem::RunPromptTask(PromptRequest request, PromptCallback callback) {
  State& s = *state;
  // Without a GUI host the prompt cannot be shown. While stopping it would only be
  // closed again by the teardown, after the title got its input back, so it is
  // answered at once as well.
  if (!s.gui || s.stopping.load()) {
    if (callback) callback(CancelledPrompt());
    return;
  }
  try {
    auto ticket = std::make_unique<PromptTicket>(*this);  // the title's input is held from here
    PromptTicket& held = *ticket;
    // The wrapper answers the caller, then gives the input back; destroyed unrun, it
    // destroys the caller's callback unrun with it (and still gives the input back).
    PromptCallback wrapper = [ticket = std::move(ticket)](PromptResult result) mutable {
      PromptCallback caller = std::move(ticket->caller);
      ticket->caller = nullptr;
      if (caller) caller(std::move(result));
      ticket.reset();
    };
    auto dialog = std::make_unique<PromptDialog>(std::move(request), std::move(wrapper));
    // The caller's callback moves in only now: every step before could fail and
    // destroy the wrapper unrun, and the callback must survive that to be answered.
    // From here on the dialog answers it, also if Adopt fails and destroys it.
    held.caller = std::move(callback);
    callback = nullptr;
    s.gui->Adopt(std::move(dialog));
  } catch (...) {
    // Out of memory, most likely. The prompt never showed: the caller hears so, and
    // the failure goes on to be logged as posted work that failed.
    if (callback) callback(CancelledPrompt());
    throw;
  }
}

void UISystem::ShowPrompt(PromptRequest request, PromptCallback callback) {
  State& s = *state;
  if (s.window_open.load()) {
    Post([this, request = std::move(request), callback = std::move(callback)]() mutable {
      RunPromptTask(std::move(request), std::move(callback));
    });
    return;
  }
  if (!IsUIThread() && s.started.load()) {
    // Answered on the UI thread, where a windowed prompt's answer would arrive too.
    Post([callback = std::move(callback)]() mutable {
      if (callback) callback(CancelledPrompt());
    });
    return;
  }
  if (callback) callback(CancelledPrompt());
}

// ---------------------------------------------------------------------------
// Title and handlers
// ---------------------------------------------------------------------------

// Every attachment is a title of its own: the previous one's toast, subscription and
// icon fetches end first, so that the new title's unlocks are the ones announced, and
// its icons come from its own provider.
Result<void> UISystem::AttachTitle(const TitleDescription& description, IAchievementProvider* provider) {
  std::shared_ptr<IconFetchLane> previous;
  const bool ran = RunSynchronous([this, &description, provider, &previous] {
    State& s = *state;
    RemoveToast(false);
    previous = RetireIconLane();
    s.title_description = description;
    s.achievements = provider;
    ++s.title_attachment;
    if (provider != nullptr) s.icon_lane = std::make_shared<IconFetchLane>(provider);
    InstallToast(provider);
  });
  // The previous provider's fetch under way is waited for on the caller's thread, not
  // the UI thread's (unless they are one): once this returns, it is not called again.
  EndIconFetches(std::move(previous));
  if (!ran) return MakeError(ErrorCode::InvalidState, "the UI system stopped");
  return {};
}

bool UISystem::DetachTitle() {
  std::shared_ptr<IconFetchLane> lane;
  const bool ran = RunSynchronous([this, &lane] {
    RemoveToast(false);
    State& s = *state;
    lane = RetireIconLane();
    s.achievements = nullptr;
    ++s.title_attachment;
  });
  // As in AttachTitle: the host may destroy the provider as soon as this returns.
  EndIconFetches(std::move(lane));
  return ran;
}

// No fetch of the lane starts any more, and the one under way (a call into the title's
// provider, which may take long) has returned. The caches that still hold the lane find
// their fetches never finish; they go with the attachment.
void UISystem::EndIconFetches(std::shared_ptr<IconFetchLane> lane) noexcept {
  if (!lane) return;
  lane->Close();
  lane->Wait();
}

// On the UI thread: the attached title's lane takes no more fetches and is handed to the
// caller to wait for. Until that wait is over it is remembered, so that a Stop running
// meanwhile waits for it too: once Stop has returned no fetch runs, and the module may
// be unloaded.
std::shared_ptr<IconFetchLane> UISystem::RetireIconLane() {
  State& s = *state;
  std::shared_ptr<IconFetchLane> lane = std::move(s.icon_lane);
  std::erase_if(s.closing_lanes, [](const std::weak_ptr<IconFetchLane>& gone) { return gone.expired(); });
  if (lane) {
    lane->Close();
    s.closing_lanes.push_back(lane);
  }
  return lane;
}

// At the teardown (UI thread): every fetch of every title, attached or gone, has ended.
void UISystem::EndAllIconFetches() noexcept {
  State& s = *state;
  EndIconFetches(std::move(s.icon_lane));
  for (const std::weak_ptr<IconFetchLane>& closing : s.closing_lanes) EndIconFetches(closing.lock());
  s.closing_lanes.clear();
}

// The toast is made once per attachment, while the GUI layer exists.
//
// It is on the GUI host only while it has something to show: from the unlock that
// fills its queue until the frame in which the queue ran out. A dialog on screen takes
// the title's typed characters and makes every presented picture build a GUI frame, so
// a toast shown for the whole run would keep typed text from every title that has
// achievements, and frames running while nothing is drawn.
void UISystem::InstallToast(IAchievementProvider* provider) {
  State& s = *state;
  if (provider == nullptr || !s.gui || !s.overlay_context) return;
  {
    std::lock_guard guard(s.achievement_lock);
    if (s.toast) return;
    s.toast = std::make_unique<AchievementToastDialog>(*s.overlay_context);
  }
  // A task dropped when the last run stopped left this set.
  s.toast_show_posted.store(false);
  // Subscribed outside the achievement lock: a provider calls its listeners under a
  // lock of its own, and the listener takes the achievement lock, so holding it here
  // would order the two locks both ways. Only the UI thread installs and removes the
  // toast, so nothing can come between the two steps.
  try {
    s.achievement_guard = provider->SubscribeUnlocks([this, st = &s](const Achievement& achievement) {
      {
        std::lock_guard guard(st->achievement_lock);
        if (!st->toast) return;
        st->toast->OnUnlocked(achievement);
      }
      // On screen from the UI thread, the only one that touches the GUI host. One such
      // task at a time is enough, as it shows whatever the toast holds by then: a title
      // that reports unlocks in a burst (or without end, from a thread of its own) must
      // not fill the queue faster than the UI thread empties it, or PumpEvents, which
      // runs the queue until it is empty, would never return.
      if (!st->toast_show_posted.exchange(true)) Post([this] { ShowToast(); });
    });
  } catch (const std::exception& error) {
    LogUi(Level::Warn, "unlocks of the title are not announced, {}", error.what());
  }
}

void UISystem::ShowToast() {
  State& s = *state;
  // Cleared before the toast is asked: an unlock from now on posts a new task.
  s.toast_show_posted.store(false);
  if (s.gui && s.toast && s.toast->HasContent()) s.gui->Show(s.toast.get());
}

namespace {

// Takes the render slot only if it is free at once. A presenter that holds it may be
// inside its sink, reading the last frame's draw data, or waiting for this very thread.
bool TryTakeRenderSlot(UISystem::State& s) {
  bool free = false;
  return s.render_busy.compare_exchange_strong(free, true);
}

}  // namespace

// Ends the unlock subscription and takes the toast off the screen at once. Its icon
// textures may still be read by a presenter that is inside its sink with the last
// frame's draw data: while a render holds the slot, the toast is kept until the next
// frame task (which runs within the slot, after that presenter is done), or until the
// teardown. At the teardown the slot is simply waited for (Teardown explains why).
void UISystem::RemoveToast(bool at_teardown) {
  State& s = *state;
  // Outside the achievement lock: a provider's reset waits for a running listener,
  // which may be waiting for that lock.
  s.achievement_guard.Reset();
  std::unique_ptr<AchievementToastDialog> toast;
  {
    std::lock_guard guard(s.achievement_lock);
    toast = std::move(s.toast);
  }
  if (toast && s.gui) s.gui->Remove(toast.get(), 0);
  if (at_teardown) {
    const RenderSlotScope render(*this);
    toast.reset();
    s.retired_toasts.clear();
    return;
  }
  if (!toast) return;
  // Inside a frame (a dialog detaching the title) the frame's own draw lists refer to the
  // icon, and the slot belongs to whoever asked for the frame.
  const bool in_frame = s.gui && s.gui->draw_index != -1;
  if (!in_frame && TryTakeRenderSlot(s)) {
    toast.reset();
    s.retired_toasts.clear();
    ReleaseRenderSlot();
  } else {
    s.retired_toasts.push_back(std::move(toast));
  }
}

void UISystem::SetCloseHandler(std::move_only_function<void()> handler) { state->close_handler = std::move(handler); }

void UISystem::SetResizeHandler(std::move_only_function<void(std::int32_t, std::int32_t)> handler) {
  state->resize_handler = std::move(handler);
}

}  // namespace tov::ui
