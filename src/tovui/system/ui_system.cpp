// UISystem lifecycle: construction, Start with the window sequence, Stop with the
// teardown, and the live window settings.
//
// [SECTION] construction and destruction
// [SECTION] Start and the window sequence
// [SECTION] live window settings
// [SECTION] Stop and the teardown
#include "system/ui_system.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "base/host_clock.h"
#include "base/log_categories.h"
#include "base/teardown_step.h"
#include "settings/resolution.h"
#include "system/thread_id.h"
#include "system/ui_system_state.h"
#include "tov/ui/text_input_area.h"
#include "window/window_request.h"

namespace tov::ui {

using log::Level;

// ---------------------------------------------------------------------------
// [SECTION] construction and destruction
// ---------------------------------------------------------------------------

UISystem::UISystem() : settings(), state(std::make_unique<State>(this)) {
  // The video mode the title is told follows the window unless the video mode was
  // configured on its own. What counts is the layer that decided the running value:
  // these settings take a run-time write only at the next start, so the flag is kept
  // in step when a value is committed, not read from the layers at query time.
  State& s = *state;
  auto track = [](Setting<std::int32_t>& setting, std::atomic<bool>& configured) {
    configured.store(setting.GetLayer() != SettingLayer::Default);
    return setting.Subscribe([watched = &setting, flag = &configured](const std::int32_t&) {
      flag->store(watched->GetLayer() != SettingLayer::Default);
    });
  };
  s.video_mode_guards.push_back(track(settings.video_mode_width, s.video_mode_width_configured));
  s.video_mode_guards.push_back(track(settings.video_mode_height, s.video_mode_height_configured));
}

UISystem::~UISystem() {
  // A failure escaping Stop here ends the process (destructors do not throw): the
  // state must not be destroyed while the UI is half torn down.
  Stop();
}

// ---------------------------------------------------------------------------
// [SECTION] Start and the window sequence
// ---------------------------------------------------------------------------

Result<void> UISystem::Start(IUIDriver* driver, hid::IInputSystem* input, apu::IAudioSystem* audio,
                             gpu::IGraphicsSystem* graphics, ISettingsRegistry* settings_registry,
                             ILogger* logger, ISettingsPins* settings_pins) {
  State& s = *state;
  if (s.started.load()) return MakeError(ErrorCode::InvalidState, "the UI system already started");

  s.ui_thread.exchange(CurrentThreadId());
  s.driver.exchange(driver);
  s.input = input;
  s.audio = audio;
  s.graphics = graphics;
  s.settings_registry = settings_registry;
  s.settings_pins = settings_pins;
  s.logger = logger;
  s.headless.exchange(driver == nullptr || !driver->HasDisplay() ? 1 : 0);

  // Pointer state starts afresh with every start.
  s.pointer_mode = hid::kPointerNormal;
  s.cursor_idle_hidden = false;
  s.input_suspended = false;

  s.stopping.exchange(0);
  {
    std::lock_guard lock(s.queue_lock);
    s.closed.exchange(0);
  }
  s.quit_requested.exchange(0);
  s.started.exchange(1);

  if (!s.headless.load()) OpenWindowSequence();
  return {};
}

// Each step builds on the ones before it: the GUI host needs the window's size; the
// console shows the log capture; the overlays are shown on the GUI host, reach the
// console and register their keys in the bind table; and the title's input comes last
// so that its first pointer-mode decision sees the GUI layer complete. The teardown
// undoes the steps in reverse.
void UISystem::OpenWindowSequence() {
  if (!OpenWindow()) return;
  CreateGuiHost();
  StartWindowServices();
  CreateConsole();
  CreateOverlays();
  // After the overlays' keys, which win where a chord is bound twice.
  state->window_keys = std::make_unique<WindowKeys>(state->binds, state->settings_registry, settings.fullscreen);
  SubscribeWindowSettings();
  ConnectTitleSystems();
}

bool UISystem::OpenWindow() {
  State& s = *state;
  IUIDriver* driver = s.driver.load();
  // Without the window nothing of the windowed UI is built.
  const WindowDesc desc = BuildWindowDesc(settings, s.graphics);
  if (Result<void> opened = driver->OpenWindow(desc); !opened) {
    LogUi(Level::Warn, "the window did not open, running headless, {}", opened.error().message);
    s.headless.exchange(1);
    return false;
  }
  // The window's state as the driver reports it, which may differ from what was asked.
  s.window_open.exchange(1);
  s.focused.exchange(driver->IsFocused() ? 1 : 0);
  driver->GetWindowSize(s.window_width, s.window_height);
  s.content_scale = driver->GetContentScale();
  if (s.resize_handler) s.resize_handler(s.window_width, s.window_height);
  return true;
}

void UISystem::CreateGuiHost() {
  State& s = *state;
  IUIDriver* driver = s.driver.load();
  // The GUI host talks to the window through the driver. Without it the window still
  // serves the title; only the GUI layer (overlays, prompts) is missing.
  Result<std::unique_ptr<GuiHost>> created = GuiHost::Create(
      [driver](bool enabled) { driver->SetTextInput(enabled); },
      [driver](bool capture) { driver->SetMouseCapture(capture); },
      [driver]() { return driver->GetClipboardText(); },
      [driver](std::string_view text) { driver->SetClipboardText(text); });
  if (!created) {
    LogUi(Level::Warn, "{}", created.error().message);
    return;
  }
  s.gui = std::move(*created);
  // A driver that can place an input method's candidate window says so by offering the
  // text-input area beside its driver interface; without it the platform's place stands.
  if (auto* area = dynamic_cast<ui::ITextInputArea*>(driver); area != nullptr) {
    s.gui->on_text_area = [area](const ui::TextInputRect& rect, std::int32_t cursor) {
      area->SetTextInputArea(rect, cursor);
    };
  }
  ++s.gui_generation;
  s.gui->SetCountOut(&s.open_dialogs);
  // Every dialog that comes or goes may change who holds the title's input, also one
  // that closes itself during a frame.
  s.gui->on_dialogs_changed = [this] { UpdateInputCapture(); };
  s.gui->chord_bound = [&s](std::uint32_t chord) { return s.binds.Binds(chord); };
  s.gui->SetGamepadConnected(s.pads_connected > 0);
  s.gui->SetDisplay(static_cast<std::uint32_t>(std::max(s.window_width, 0)),
                    static_cast<std::uint32_t>(std::max(s.window_height, 0)),
                    GuiScaleInUse(gui_settings, s.content_scale, s.window_height));
  ApplyDefaultStyle(s.gui->GetStyle(), s.theme.palette, s.theme.metrics);
  s.applied_theme = s.theme;
}

void UISystem::StartWindowServices() {
  State& s = *state;
  // The idle cursor counts from the moment the window opened.
  s.last_input_ns = HostNowNs();

  // A fresh capture, so the console shows only what happened since this start.
  s.log_sink = MakeModuleOwned<log::LogCaptureSink>();
  if (s.logger != nullptr) s.log_sink_guard = s.logger->AttachSink(*s.log_sink);

  // The bind table formats and parses chord texts with the title's input system and
  // keeps its settings in the host's registry; the input system comes first, so that
  // the settings registered next get the key's text as their default.
  s.binds.SetInput(s.input);
  s.binds.SetRegistry(s.settings_registry);
}

void UISystem::CreateConsole() {
  State& s = *state;
  // Its state reads the history file; its output comes from the log capture.
  s.console = std::make_unique<ConsoleState>(s.settings_registry, s.log_sink.get(), DefaultConsoleHistoryPath());
  s.console->pins = s.settings_pins;
  if (s.settings_registry != nullptr) {
    auto commands = std::make_unique<ConsoleCommandTable>(*s.settings_registry, s.settings_pins);
    if (Result<void> registered = s.settings_registry->RegisterOwner(*commands); registered) {
      s.console_commands = std::move(commands);
    } else {
      LogUi(Level::Warn, "{}", registered.error().message);  // the console works without them
    }
  }
  s.console_host = std::make_unique<ConsoleDockHost>(this);
}

void UISystem::CreateOverlays() {
  State& s = *state;
  // Frame figures for the debug read-out; they read `graphics` when asked, so they turn
  // to zeros once Stop has let go of the graphics system.
  s.frame_stats = [st = &s]() -> gpu::FrameStats {
    return st->graphics != nullptr ? st->graphics->GetFrameStats() : gpu::FrameStats{};
  };

  // Overlays are shown on the GUI host, so without one there are none.
  if (!s.gui) return;
  auto context = std::make_unique<OverlayContext>();
  context->ui_system = this;
  context->settings_registry = s.settings_registry;
  context->settings_pins = s.settings_pins;
  context->input = s.input;
  context->input_bindings = s.input != nullptr ? s.input->GetBindings() : nullptr;
  context->input_settings = s.input != nullptr ? s.input->GetSettings() : nullptr;
  context->console = s.console.get();
  context->console_host = s.console_host.get();
  context->log_sink = s.log_sink.get();
  context->achievements = &s.achievements;
  context->title_attachment = &s.title_attachment;
  context->icon_lane = &s.icon_lane;
  context->frame_stats = &s.frame_stats;
  context->binds = &s.binds;
  context->gui_settings = &gui_settings;
  s.overlay_context = std::move(context);
  s.overlays = std::make_unique<OverlayRegistry>(*s.gui, s.binds, *s.overlay_context);
  s.overlays->on_change = [this] { UpdateInputCapture(); };
  // In one call, as a host adds its overlays: the table holds only overlays that this
  // build draws, so none is missing, and a failure keeps those added before it.
  if (Result<void> added = s.overlays->AddOverlays(StandardOverlayDescs()); !added) {
    LogUi(Level::Warn, "{}", added.error().message);
  }
}

void UISystem::ConnectTitleSystems() {
  State& s = *state;
  // The title's input: pointer-mode changes from now on, then the window's size and
  // focus as they are, and the pointer mode that follows from them.
  if (s.input != nullptr) {
    s.input_guard = s.input->SubscribePointerMode([this] { Post([this] { ApplyPointerMode(); }); });
    DeliverWindowSize();
    DeliverFocus(s.focused.load() != 0);
    ApplyPointerMode();
  }
  // The audio system learns whether the window has focus, as the title's input just did.
  if (s.audio != nullptr) s.audio->SetFocused(s.focused.load() != 0);
}

// ---------------------------------------------------------------------------
// [SECTION] live window settings
// ---------------------------------------------------------------------------
//
// An observer runs on whichever thread wrote the setting, so it only posts. The task
// reads the settings when it runs: several quick changes may give several identical
// driver calls, each with the latest values, and a task that finds the window closed
// does nothing.

void UISystem::SubscribeWindowSettings() {
  State& s = *state;
  auto follow = [this, &s](auto& setting, void (UISystem::*apply)()) {
    s.setting_guards.push_back(setting.Subscribe([this, apply](const auto&) {
      Post([this, apply] {
        if (state->window_open.load()) (this->*apply)();
      });
    }));
  };
  follow(settings.fullscreen, &UISystem::ApplyFullscreenSettings);
  follow(settings.fullscreen_exclusive, &UISystem::ApplyFullscreenSettings);
  follow(settings.monitor, &UISystem::ApplyFullscreenSettings);
  follow(settings.window_width, &UISystem::ApplyWindowSizeSettings);
  follow(settings.window_height, &UISystem::ApplyWindowSizeSettings);
  // A new resolution changes both the window and the fullscreen mode size.
  follow(settings.resolution, &UISystem::ApplyWindowSizeSettings);
  follow(settings.resolution, &UISystem::ApplyFullscreenSettings);
  follow(settings.min_width, &UISystem::ApplySizeLimitSettings);
  follow(settings.min_height, &UISystem::ApplySizeLimitSettings);
  follow(settings.aspect_ratio, &UISystem::ApplySizeLimitSettings);
  follow(settings.title, &UISystem::ApplyTitleSetting);
  follow(settings.cursor_timeout, &UISystem::RestartCursorIdle);
}

void UISystem::ApplyFullscreenSettings() {
  std::int32_t mode_width = 0;
  std::int32_t mode_height = 0;
  ModeSize(settings, mode_width, mode_height);
  state->driver.load()->SetFullscreen(settings.fullscreen.Get(), settings.fullscreen_exclusive.Get(),
                                      settings.monitor.Get(), mode_width, mode_height);
}

void UISystem::ApplyWindowSizeSettings() {
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (WindowSize(settings, width, height) && width > 0 && height > 0) {
    state->driver.load()->SetWindowSize(width, height, true);
  }
}

void UISystem::ApplySizeLimitSettings() {
  state->driver.load()->SetSizeLimits(settings.min_width.Get(), settings.min_height.Get(),
                                      AspectCode(settings.aspect_ratio.Get()));
}

void UISystem::ApplyTitleSetting() { state->driver.load()->SetTitle(WindowTitleText(settings)); }

void UISystem::RestartCursorIdle() {
  State& s = *state;
  s.last_input_ns = HostNowNs();
  if (s.cursor_idle_hidden) {
    s.cursor_idle_hidden = false;
    if (s.pointer_mode == hid::kPointerNormal) s.driver.load()->SetCursorVisible(true, 0);
  }
}

// ---------------------------------------------------------------------------
// [SECTION] Stop and the teardown
// ---------------------------------------------------------------------------

void UISystem::Stop() {
  State& s = *state;
  if (!s.started.load()) return;

  MarkStopping();  // renders waiting for a frame return without one
  CloseOwnedDialogs();

  {
    std::lock_guard lock(s.queue_lock);
    s.closed.exchange(1);  // from here on Post drops and RunSynchronous refuses
  }
  RunQueuedWork();          // what was queued before Stop still runs, before the teardown
  if (s.window_open.load()) Teardown();
  RunQueuedWork();          // and what the teardown itself queued

  {
    // Every RunSynchronous caller must have collected its result, every thread that
    // queued work must have finished waking the driver, and every native dialog or
    // window query another thread has open must have returned, before the driver and
    // the host systems are let go. No new driver call starts now that `stopping` is
    // set; the window is closed already, so a driver that hands such calls to the UI
    // thread has answered them.
    std::unique_lock lock(s.queue_lock);
    s.sync_done.wait(lock, [&s] { return s.driver_calls == 0; });
  }
  // A waker is inside one driver call at most, and a synchronous caller whose work has
  // run is only waking up; `closed` keeps new ones from starting.
  while (s.pending_wakes.load(std::memory_order_acquire) != 0 || s.pending_sync.load(std::memory_order_acquire) != 0) {
    std::this_thread::yield();
  }

  s.driver.exchange(nullptr);
  s.input = nullptr;
  s.audio = nullptr;
  s.graphics = nullptr;
  s.headless.exchange(1);
  s.started.exchange(0);
}

// The window sequence undone in reverse: what uses an object goes before it (the
// overlays before the bind table and the GUI host they live in, the GUI host after
// everything shown on it), and the window closes last.
void UISystem::Teardown() {
  State& s = *state;

  // Give the title its input and pointer back. Dialogs leaving the screen from
  // here on must not take them again.
  RunTeardownStep([&] {
    if (s.gui) s.gui->on_dialogs_changed = nullptr;
    if (s.gui) s.gui->chord_bound = nullptr;
    if (s.input == nullptr) return;
    s.input_guard.Reset();
    if (s.pointer_mode != hid::kPointerNormal) SetPointerMode(hid::kPointerNormal);
    s.input->SetPointerOwned(true);
    if (s.input_suspended) {
      s.input->ResumeInput();
      s.input_suspended = false;
    }
  });

  // No more live window settings.
  RunTeardownStep([&] {
    for (ScopeGuard& guard : s.setting_guards) guard.Reset();
    s.setting_guards.clear();
  });

  // Detach the achievement provider: no more unlocks, the toast goes, and no icon fetch
  // calls the provider once Stop has returned (one under way is waited for).
  RunTeardownStep([&] {
    RemoveToast(true);
    EndAllIconFetches();
    s.achievements = nullptr;
  });

  // The overlays leave the screen and the bind table with the registry. A presenter
  // may still be reading the last frame, which drew the achievement icons of an overlay
  // (see the GUI host's step below on why the render slot can be waited for here).
  RunTeardownStep([&] {
    const RenderSlotScope render(*this);
    s.window_keys.reset();
    if (s.pad_menu && s.gui) s.gui->Remove(s.pad_menu.get());
    s.pad_menu.reset();
    s.overlays.reset();
    s.overlay_context.reset();
  });

  // The console's host and state, once the overlay that drew them has gone.
  RunTeardownStep([&] {
    s.console_host.reset();
    s.console.reset();
  });

  // The console's commands leave the registry before they go.
  RunTeardownStep([&] {
    if (!s.console_commands) return;
    if (s.settings_registry != nullptr) s.settings_registry->UnregisterOwner(*s.console_commands);
    s.console_commands.reset();
  });

  // The bind settings leave the registry; the keys would still work.
  RunTeardownStep([&] {
    s.binds.SetRegistry(nullptr);
    s.binds.SetInput(nullptr);
  });

  // Stop capturing the log.
  RunTeardownStep([&] {
    if (!s.log_sink) return;
    s.log_sink_guard.Reset();
    s.log_sink.reset();
  });

  // The GUI host closes what it still shows (prompts report their cancellation now).
  // Its own steps catch and log text-input failures.
  // A presenter may still be reading the last frame's draw data, which belongs to the
  // GUI context: the host goes only once that render has ended. The queue is closed
  // and was drained, so a render that holds the slot is either in its sink or about
  // to be refused, and taking the slot on this thread serves the queue meanwhile.
  RunTeardownStep([&] {
    if (!s.gui) return;
    const RenderSlotScope render(*this);
    s.gui->Clear();
    s.gui.reset();
  });

  // Every window operation (Wake, the window query, pointer mode, window commands)
  // looks at `window_open`: cleared before the window closes, none reaches it after.
  s.any_overlay_open.exchange(0);
  s.window_open.exchange(0);

  // The last call of a teardown.
  RunTeardownStep([&] { s.driver.load()->CloseWindow(); });
}

}  // namespace tov::ui
