// UISystem::State: everything of a running UI, in one record.
//
// Borrowed pointers belong to the host and are never released; owned members are
// created and destroyed by the state. Members are destroyed in reverse order, so the
// later members (guards, subscriptions) go before what they refer to.
//
// Threads. The lifecycle flags are atomic bytes: written with exchanges, read with
// plain loads, from any thread. `driver` is atomic as well because the native-dialog
// operations and Wake read it on other threads while Start and Stop write it. Every
// other field is used on the UI thread only, or under the lock named beside it.
//
// The driver's lifetime. Other threads call the driver for Wake and for the native
// dialogs; each such call is counted under `queue_lock` (`pending_wakes`,
// `driver_calls`) and Stop waits until both counts are 0 before it lets the driver go,
// so the module never destroys a driver that a caller is still inside.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/module_owned.h"
#include "bind/bind_table.h"
#include "bind/window_keys.h"
#include "console/console_commands.h"
#include "console/console_host.h"
#include "console/console_state.h"
#include "dialogs/overlay_registry.h"
#include "gui/gui_host.h"
#include "gui/pad_menu.h"
#include "gui/style.h"
#include "overlays/achievement_toast.h"
#include "system/queue_lock.h"
#include "system/thread_id.h"
#include "system/ui_system.h"
#include "system/work_ring.h"
#include "tov/base/log.h"
#include "tov/base/scope_guard.h"
#include "tov/host/services.h"
#include "tov/ui/title.h"
#include "tov/ui/window.h"

namespace tov::ui {

/// One thread waiting for the render slot: a link of the state's line of them, on the
/// waiting thread's stack.
struct RenderWaiter {
  RenderWaiter* next = nullptr;  ///< the one who came next
  bool ui_thread = false;        ///< the UI thread, serving the queue while it waits
};

/// A frame that a render on another thread asked the UI thread to build, shared by the
/// render and the queued frame task. The task builds the frame only if it finds the
/// request still queued; stopping may abandon a request that is still queued.
struct FrameRequest {
  static constexpr int kQueued = 0;     ///< in the queue, not yet taken
  static constexpr int kBuilding = 1;   ///< the UI thread builds it
  static constexpr int kBuilt = 2;      ///< built (draw_data may be null)
  static constexpr int kAbandoned = 3;  ///< never to be built
  std::atomic<int> state{kQueued};      ///< waited on by the render
  ImDrawData* draw_data = nullptr;      ///< written before state becomes kBuilt
};

struct UISystem::State {
  /// The event listener handed to the driver: forwards to the state's event handling.
  class Dispatcher final : public IUIEventListener {
   public:
    /// A dispatcher for `owner_state`.
    explicit Dispatcher(State* owner_state) noexcept : state(owner_state) {}
    /// Listeners first, then the UI system's reaction to the event kind.
    void OnWindowEvent(const WindowEvent& event) override;
    /// Listeners (unless the GUI takes the event), then routing to GUI, bindings, title.
    void OnInputEvent(InputEvent& event) override;

    /// The state it forwards to.
    State* state;
  };

  /// A state for `owner_system`: headless, every other flag clear, nothing borrowed.
  explicit State(UISystem* owner_system) noexcept : owner(owner_system), dispatcher(this) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  /// Copies the listener list under `listener_lock` and calls `call` on each copy,
  /// in subscription order, while holding `dispatch_lock`.
  template <class Call>
  void DispatchToListeners(Call&& call);

  UISystem* owner;                                  ///< back pointer
  Dispatcher dispatcher;                            ///< handed to the driver's PumpEvents
  std::atomic<IUIDriver*> driver{nullptr};          ///< borrowed; set by Start, cleared by Stop
  hid::IInputSystem* input = nullptr;               ///< borrowed, may be null
  apu::IAudioSystem* audio = nullptr;               ///< borrowed
  gpu::IGraphicsSystem* graphics = nullptr;         ///< borrowed
  std::move_only_function<void(std::int32_t, std::int32_t)> resize_handler;  ///< set by the host
  std::atomic<std::uint32_t> ui_thread{0};          ///< kernel thread id of the thread that called Start

  std::atomic<std::uint8_t> started{0};             ///< set last by Start, cleared last by Stop
  std::atomic<std::uint8_t> headless{1};            ///< no window is open
  std::atomic<std::uint8_t> window_open{0};         ///< the driver's window is open
  std::atomic<std::uint8_t> focused{0};             ///< the window has focus
  std::atomic<std::uint8_t> stopping{0};            ///< Stop (or BeginStop) began; cleared by Start
  std::atomic<std::uint8_t> closed{0};              ///< the queue drops work; written under queue_lock
  std::atomic<std::uint8_t> quit_requested{0};      ///< PumpEvents answers false

  /// Dialogs on screen, written by the GUI host on the UI thread. Atomic because the
  /// presenter's thread reads it to skip frames and HasOpenDialogs may run anywhere.
  std::atomic<std::int32_t> open_dialogs{0};
  std::atomic<std::uint32_t> any_overlay_open{0};   ///< 1 while an overlay is visible

  // Eight threads posting at once bounce the cache lines of the lock and the queue;
  // the condition (which wakers and the waiting UI thread write) and the counts (which
  // threads change without the lock) sit on lines of their own, so they do not add to it.
  alignas(64) QueueLock queue_lock;                 ///< guards work_queue, closed, driver_calls
  WorkRing work_queue;                              ///< first in, first out
  /// Work queued, quit requested, or the render slot freed.
  alignas(64) std::condition_variable_any queue_ready;
  /// UI thread only: work taken out of `work_queue` in one move, run from its front
  /// before anything queued later. Its slots go back to `work_queue` with the next
  /// move, so neither side allocates in steady use.
  WorkRing work_taken;
  /// Threads that queued work (or asked to quit) and have not yet finished waking the
  /// UI thread. Stop waits for them, so no Wake can reach a driver that is released.
  /// Raised under queue_lock (never once `closed` is set), lowered without it: the
  /// lowering is a waker's last touch of the state.
  alignas(64) std::atomic<std::uint32_t> pending_wakes{0};
  /// RunSynchronous callers not yet done. Raised under queue_lock (never once `closed`
  /// is set), lowered without it as the caller's last touch of the state.
  std::atomic<std::uint32_t> pending_sync{0};
  /// Native-dialog and query calls into the driver from any thread still in progress;
  /// none may start once `stopping` is set.
  std::uint32_t driver_calls = 0;
  std::condition_variable_any sync_done;            ///< driver_calls went down

  std::mutex listener_lock;                         ///< guards listeners
  std::vector<IUIEventListener*> listeners;         ///< borrowed, subscription order
  /// Counts the changes of `listeners`; raised under listener_lock after each. A dispatch
  /// whose copy was taken at the count it reads now needs no new copy, and no lock.
  std::atomic<std::uint64_t> listeners_version{0};
  std::mutex dispatch_lock;                         ///< held while listeners run (taken before listener_lock)
  /// The thread inside a dispatch (none: a default handle): a guard reset on that thread,
  /// from a listener, must not wait for the dispatch lock that very thread holds. A
  /// pthread handle rather than the kernel's id: reading it is no system call.
  std::atomic<pthread_t> dispatching_thread{};
  /// `listeners` as of dispatch_copy_version; the holder of dispatch_lock only. A listener
  /// removed during a dispatch, by a listener, is nulled here, so the rest of that
  /// dispatch skips it.
  std::vector<IUIEventListener*> dispatch_copy;
  std::uint64_t dispatch_copy_version = ~std::uint64_t{0};  ///< none taken yet

  /// The render slot (one RenderOverlays at a time). A slot rather than a mutex, because
  /// the UI thread must keep running queued work while it waits: the holder may be a
  /// presenter that waits for the UI thread to build its frame. With nobody waiting it
  /// is taken with a compare-exchange. A thread that finds it taken, or finds others
  /// waiting, joins the back of the line below under queue_lock and waits on queue_ready
  /// until it is first in line and the slot is free, so a presenter that renders back to
  /// back cannot take the slot again before those who asked for it earlier. A release
  /// takes the lock to notify only when someone waits, so a presenter alone never meets
  /// the UI thread there.
  std::atomic<bool> render_busy{false};
  /// Threads in the line; changed under queue_lock, read without it.
  std::atomic<std::uint32_t> render_waiters{0};
  /// Who waits for the slot, in the order they came (under queue_lock).
  RenderWaiter* render_line_first = nullptr;
  RenderWaiter* render_line_last = nullptr;
  /// The frame that the slot's holder, on another thread, waits for the UI thread to
  /// build (under queue_lock). Stopping abandons it, so that its render returns without
  /// the UI thread: a host may stop pumping once stopping began.
  FrameRequest* render_frame = nullptr;
  std::unique_ptr<GuiHost> gui;                     ///< exists only while a window is open
  /// Counts the GUI hosts created, so that a ShowDialog guard recognises its own host:
  /// a new host after Stop and Start numbers its showings from 1 again.
  std::uint64_t gui_generation = 0;
  UIStyle theme;                                    ///< the live look; the host may edit it (GetTheme)
  UIStyle applied_theme;                            ///< the theme last written into the GUI's style
  std::move_only_function<void()> close_handler;    ///< set by the host
  /// The close handler ran for a close request event of the pump in progress. A driver
  /// reports one request both as the event and by its pump's answer; the handler runs once.
  bool close_told_in_pump = false;
  ISettingsRegistry* settings_registry = nullptr;   ///< borrowed; set by Start
  ISettingsPins* settings_pins = nullptr;           ///< borrowed, may be null; set by Start
  ILogger* logger = nullptr;                        ///< borrowed; set by Start
  BindTable binds;                                  ///< the key bindings (overlay toggles)
  std::unique_ptr<OverlayRegistry> overlays;        ///< exists only while a window is open
  std::unique_ptr<OverlayContext> overlay_context;  ///< what overlays reach of the UI system
  std::unique_ptr<WindowKeys> window_keys;          ///< the fullscreen keys, while a window is open
  ModuleOwned<log::LogCaptureSink> log_sink;        ///< every message while the window is open
  ScopeGuard log_sink_guard;                        ///< detaches log_sink from the logger
  ScopeGuard input_guard;                           ///< ends the pointer-mode subscription
  std::unique_ptr<ConsoleState> console;            ///< the console's model; only while a window is open
  std::unique_ptr<ConsoleCommandTable> console_commands;  ///< "echo" and "find"; null when not registered
  std::unique_ptr<ConsoleDockHost> console_host;    ///< closes the console overlay
  std::move_only_function<gpu::FrameStats()> frame_stats;  ///< the presenter's figures, zeros without graphics
  TitleDescription title_description;               ///< stored unchanged for the host
  IAchievementProvider* achievements = nullptr;     ///< borrowed; set by AttachTitle
  std::int32_t open_prompts = 0;                    ///< prompts on screen
  std::mutex achievement_lock;                      ///< guards the toast against unlock notifications
  /// Made by AttachTitle, destroyed by DetachTitle; on the GUI host while it has
  /// something to show. Set and cleared under achievement_lock, on the UI thread.
  std::unique_ptr<AchievementToastDialog> toast;
  /// Detached toasts whose icons a presenter may still be reading in the last frame's
  /// draw data; destroyed on the UI thread at the next frame task or at the teardown.
  std::vector<std::unique_ptr<AchievementToastDialog>> retired_toasts;
  std::uint64_t title_attachment = 0;               ///< counts AttachTitle and DetachTitle (UI thread)
  /// A task that puts the toast on screen is queued and has not run yet (any thread).
  std::atomic<bool> toast_show_posted{false};
  ScopeGuard achievement_guard;                     ///< ends the unlock subscription
  /// Where the attached title's icons are fetched, off the UI thread; closed and waited
  /// for when the title detaches, before the provider is let go. UI thread.
  std::shared_ptr<IconFetchLane> icon_lane;
  /// Lanes of titles gone whose callers may still be waiting for them (DetachTitle from
  /// another thread): Stop waits for them too. UI thread.
  std::vector<std::weak_ptr<IconFetchLane>> closing_lanes;
  std::int32_t window_width = 0;                    ///< pixels, as last reported by the driver
  std::int32_t window_height = 0;                   ///< pixels, as last reported by the driver
  float content_scale = 1.0f;                       ///< as last reported by the driver
  std::uint8_t pointer_mode = hid::kPointerNormal;  ///< mode last applied to the window
  bool cursor_idle_hidden = false;                  ///< the idle timer hid the cursor
  bool input_suspended = false;                     ///< the title was told the GUI took input
  // Game controllers (ui_pad.cpp), each pad by the number its driver gave it.
  std::int32_t pads_connected = 0;                  ///< pads the driver reported connected
  std::uint32_t gui_pad = 0;                        ///< the pad that drives the GUI; 0 before one is pressed
  /// Buttons held on each pad ({pad, PadButton bits}), and those of them the title was given.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pad_buttons_held;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> title_pad_held;
  std::unique_ptr<PadMenuDialog> pad_menu;          ///< made when first shown; goes with the overlays
  /// The key that just closed the console from its line, until its release: the
  /// character it types is the console's, not the title's, as when the console saw it.
  std::uint16_t console_closed_by_key = 0;
  std::int64_t last_input_ns = 0;                   ///< last mouse move or press, steady clock
  std::vector<ScopeGuard> setting_guards;           ///< live-setting subscriptions

  /// Whether the running value of `video_mode_width` / `video_mode_height` was decided
  /// by a layer above the default. Written when a value is committed, so a run-time
  /// write of these restart-only settings, which changes the layers but not the
  /// running value, does not change the video mode the title is told.
  std::atomic<bool> video_mode_width_configured{false};
  std::atomic<bool> video_mode_height_configured{false};
  std::vector<ScopeGuard> video_mode_guards;        ///< keep the two flags above in step
};

template <class Call>
void UISystem::State::DispatchToListeners(Call&& call) {
  std::lock_guard dispatch(dispatch_lock);
  struct Dispatching {
    State& s;
    explicit Dispatching(State& state) : s(state) { s.dispatching_thread.store(pthread_self()); }
    ~Dispatching() { s.dispatching_thread.store(pthread_t{}); }  // before the dispatch lock is released
  } dispatching(*this);
  // The copy is taken again only when the list changed since the last one: a dispatch
  // costs a loop over the listeners, however many events and listeners there are. A
  // subscription that is still raising the count belongs to the next dispatch.
  if (listeners_version.load(std::memory_order_acquire) != dispatch_copy_version) {
    std::lock_guard guard(listener_lock);
    dispatch_copy = listeners;
    dispatch_copy_version = listeners_version.load(std::memory_order_relaxed);
  }
  // Nothing in a dispatch resizes the copy (a removal makes the next dispatch copy again).
  IUIEventListener* const* const first = dispatch_copy.data();
  IUIEventListener* const* const last = first + dispatch_copy.size();
  for (IUIEventListener* const* at = first; at != last; ++at) {
    // A listener may have removed another one (or itself) during this dispatch: its
    // entry is null, and it is not called again, not even for the event in progress.
    IUIEventListener* listener = *at;
    if (listener != nullptr) call(*listener);
  }
}

/// Holds the UI system's render slot for a scope.
class RenderSlotScope {
 public:
  /// Takes the slot (see UISystem::AcquireRenderSlot).
  explicit RenderSlotScope(UISystem& system) : system_(system) { system_.AcquireRenderSlot(); }
  /// Frees it, on every exit path.
  ~RenderSlotScope() { system_.ReleaseRenderSlot(); }
  RenderSlotScope(const RenderSlotScope&) = delete;
  RenderSlotScope& operator=(const RenderSlotScope&) = delete;

 private:
  UISystem& system_;
};

}  // namespace tov::ui
