// The operations of IUISystem and IUIControl that are not the loop or the lifecycle:
// queries, GUI access, overlays, dialogs, rendering, native dialogs, prompts, the title.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/log_categories.h"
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

}  // namespace

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

UISettings& UISystem::GetSettings() { return settings; }

bool UISystem::IsStarted() const { return state->started.load() != 0; }

bool UISystem::IsHeadless() const { return state->headless.load() != 0; }

bool UISystem::IsWindowOpen() const { return state->window_open.load() != 0; }

bool UISystem::IsWindowFocused() const { return state->window_open.load() != 0 && state->focused.load() != 0; }

VideoMode UISystem::GetVideoMode() const { return ComputeVideoMode(settings); }

Result<WindowHandle> UISystem::QueryWindow() const {
  IUIDriver* driver = state->driver.load();
  if (state->window_open.load() && driver != nullptr) return driver->QueryWindow();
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

ImFontAtlas* UISystem::GetFontAtlas() { NoGuiHost("GetFontAtlas"); }

ImGuiStyle& UISystem::GetStyle() { NoGuiHost("GetStyle"); }

ImGuiIO& UISystem::GetIO() { NoGuiHost("GetIO"); }

UIStyle& UISystem::GetTheme() { NoGuiHost("GetTheme"); }

// ---------------------------------------------------------------------------
// Overlays and dialogs
// ---------------------------------------------------------------------------
//
// The overlay registry exists only while a window is open and the GUI layer built it;
// without it there are no overlays to add, show, toggle or find.

Result<void> UISystem::AddOverlays(std::span<const OverlayDesc>) {
  return MakeError(ErrorCode::InvalidState, "no window is open");
}

void UISystem::SetOverlayVisible(std::string_view, bool) {}

void UISystem::ToggleOverlay(std::string_view) {}

Result<IDialog*> UISystem::FindOverlay(std::string_view name) {
  return MakeError(ErrorCode::NotFound, fmt::format("no overlay {}", name));
}

bool UISystem::IsAnyOverlayOpen() const { return state->any_overlay_open.load() != 0; }

void UISystem::AdoptDialog(std::unique_ptr<IDialog> dialog) {
  // Without a GUI host nobody could ever draw or close it: it goes at once.
  dialog.reset();
}

ScopeGuard UISystem::ShowDialog(IDialog*) { return ScopeGuard(); }

bool UISystem::HasOpenDialogs() const { return state->open_dialogs.load() != 0; }

void UISystem::CloseOwnedDialogs() {
  // The GUI host closes the dialogs it owns (CloseOwned) here; overlays and the toast,
  // which it does not own, stay.
}

void UISystem::CloseAllDialogs() {
  State& s = *state;
  if (IsUIThread() || !s.started.load() || s.stopping.load()) {
    CloseOwnedDialogs();
    return;
  }
  RunSynchronous([this] { CloseOwnedDialogs(); });
}

void UISystem::BeginStop() {
  State& s = *state;
  if (!s.started.load()) return;
  s.stopping.exchange(1);
  CloseOwnedDialogs();
}

// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

ImDrawData* UISystem::RunOverlayFrame() {
  // The GUI host's frame runs here: re-apply the style when the theme changed, give
  // the host the window size and content scale, run Frame() and return its draw data.
  return nullptr;
}

void UISystem::RenderOverlays(IUIDrawSink& sink) {
  State& s = *state;
  if (s.stopping.load() || s.open_dialogs.load() == 0) return;
  std::lock_guard render(s.render_lock);
  ImDrawData* draw_data = nullptr;
  RunSynchronous([this, &draw_data] { draw_data = RunOverlayFrame(); });
  // The draw data belongs to the GUI context and is rebuilt only by the next frame
  // task, which cannot start before render_lock is released.
  if (draw_data != nullptr) sink.SubmitDrawData(draw_data);
}

// ---------------------------------------------------------------------------
// Native dialogs
// ---------------------------------------------------------------------------

void UISystem::ShowMessage(std::uint8_t severity, std::string_view title, std::string_view message) {
  if (const Level level = SeverityLevel(severity); level != Level::Off) LogUi(level, "{}: {}", title, message);
  IUIDriver* driver = state->driver.load();
  if (state->headless.load() || driver == nullptr) return;
  const std::string ok[] = {"OK"};
  if (Result<std::int32_t> shown = driver->ShowMessageBox(severity, title, message, ok); !shown) {
    LogUi(Level::Debug, "message box not shown, {}", shown.error().message);
  }
}

Result<std::int32_t> UISystem::ShowMessageBox(const MessageBoxRequest& request) {
  if (const Level level = SeverityLevel(request.severity); level != Level::Off) {
    LogUi(level, "{}: {}", request.title, request.message);
  }
  IUIDriver* driver = state->driver.load();
  if (state->headless.load() || driver == nullptr) {
    return MakeError(ErrorCode::Unsupported, "there is no display for a message box");
  }
  if (request.buttons.empty()) {
    const std::string ok[] = {"OK"};
    return driver->ShowMessageBox(request.severity, request.title, request.message, ok);
  }
  return driver->ShowMessageBox(request.severity, request.title, request.message, request.buttons);
}

Result<FileDialogResult> UISystem::ShowFileDialog(const FileDialogRequest& request) {
  IUIDriver* driver = state->driver.load();
  if (state->headless.load() || driver == nullptr) {
    return MakeError(ErrorCode::Unsupported, "there is no display for a file dialog");
  }
  return driver->ShowFileDialog(request);
}

std::vector<std::string> UISystem::GetDriverListA() const {
  IUIDriver* driver = state->driver.load();
  if (state->headless.load() || driver == nullptr) return {};
  return driver->ListA();
}

std::vector<std::string> UISystem::GetDriverListB() const {
  IUIDriver* driver = state->driver.load();
  if (state->headless.load() || driver == nullptr) return {};
  return driver->ListB();
}

// ---------------------------------------------------------------------------
// Prompts
// ---------------------------------------------------------------------------

void UISystem::RunPromptTask(PromptRequest request, PromptCallback callback) {
  // With a GUI host the request becomes a prompt dialog: open_prompts goes up, input
  // capture is re-evaluated and the host adopts the dialog, whose answer comes back
  // through a wrapper of the callback. Without one the prompt cannot be shown, and the
  // caller hears so at once.
  static_cast<void>(request);
  if (callback) callback(CancelledPrompt());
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

Result<void> UISystem::AttachTitle(const TitleDescription& description, IAchievementProvider* provider) {
  const bool ran = RunSynchronous([this, &description, provider] {
    State& s = *state;
    s.title_description = description;
    s.achievements = provider;
    // The achievement toast is installed here, once per attachment, when the provider,
    // the GUI host and the overlay context all exist.
  });
  if (!ran) return MakeError(ErrorCode::InvalidState, "the UI system stopped");
  return {};
}

bool UISystem::DetachTitle() {
  return RunSynchronous([this] {
    State& s = *state;
    s.achievement_guard.Reset();  // no more unlock notifications
    // Under the achievement lock the toast leaves the GUI host and is destroyed here.
    s.achievements = nullptr;
  });
}

void UISystem::SetCloseHandler(std::move_only_function<void()> handler) { state->close_handler = std::move(handler); }

void UISystem::SetResizeHandler(std::move_only_function<void(std::int32_t, std::int32_t)> handler) {
  state->resize_handler = std::move(handler);
}

}  // namespace tov::ui
