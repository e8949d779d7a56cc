// The SDL3 UI driver's event pump, its wake-up, and the work other threads
// hand to the UI thread.
//
// Events are translated the moment they leave SDL's queue: the text of a
// text-input event belongs to SDL only until the next pump, and a file dialog
// on the UI thread pumps SDL while the translated events wait in `pending_`.
#include <algorithm>
#include <climits>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_timer.h>

#include "sdl3_driver.h"
#include "sdl3_driver_impl.h"

namespace tov::drivers::sdl3 {

TranslateContext Sdl3Driver::CurrentContext() const {
  TranslateContext context;
  context.window_id = window_id_;
  if (window_ != nullptr) {
    context.pixel_density = PixelDensity();
    GetWindowSize(context.pixel_width, context.pixel_height);
  }
  return context;
}

void Sdl3Driver::TakeSdlEvent(const SDL_Event& event) {
  if (event.type == wake_type_) {
    // Later wakes push a new event from now on.
    wake_pending_.store(false);
    wake_seen_ = true;
    return;
  }
  if ((event.type >= SDL_EVENT_DISPLAY_FIRST && event.type <= SDL_EVENT_DISPLAY_LAST) ||
      event.type == SDL_EVENT_WINDOW_DISPLAY_CHANGED) {
    displays_dirty_ = true;
  }
  if (pads_.Take(event, pending_)) return;
  TranslateEvent(event, CurrentContext(), pending_);
}

void Sdl3Driver::DrainSdl() {
  SDL_PumpEvents();
  TakeQueuedSdl();
}

void Sdl3Driver::TakeQueuedSdl() {
  // Only what is queued now: events that arrive while these are taken wait
  // for the next pump, so a flood cannot hold the loop.
  SDL_Event batch[32];
  for (;;) {
    const int count = SDL_PeepEvents(batch, 32, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST);
    for (int i = 0; i < count; ++i) TakeSdlEvent(batch[i]);
    if (count < 32) break;
  }
}

// True when the video driver must be pumped afterwards: X input came, or the
// time ran out. A wake alone (the usual end: work was queued) needs only SDL's
// own queue looked at, which saves the video driver's pump on every hand-over.
//
// A signal interrupts the wait as it does SDL's own: the video driver is
// pumped then, which turns a SIGINT or SIGTERM that SDL's handler caught into
// its quit event, and the wait ends when that (or anything else) is queued.
// Otherwise the wait goes on until the deadline set at the start, however
// many signals come.
bool Sdl3Driver::WaitOwn(std::uint32_t wait_ms) {
  // This thread's own events, or ones a file dialog left, are there already.
  if (SDL_HasEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST)) return false;
  const std::uint64_t deadline_ns = SDL_GetTicksNS() + std::uint64_t{wait_ms} * 1'000'000;
  std::uint64_t left_ns = std::uint64_t{wait_ms} * 1'000'000;
  for (;;) {
    // Rounded up: a wait cut to 0 ms would spin through the last millisecond.
    const std::uint64_t left_ms = (left_ns + 999'999) / 1'000'000;
    const int timeout = left_ms > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(left_ms);
    switch (own_wait_.Wait(timeout)) {
      case EventWait::Woke::Signal:
        // Lowered before the flag: a Wake after the flag's reset raises it again.
        own_wait_.Clear();
        wake_pending_.store(false);
        return false;
      case EventWait::Woke::Input:
      case EventWait::Woke::Timeout:
        return true;
      case EventWait::Woke::Interrupted:
        break;
    }
    last_video_pump_ns_ = SDL_GetTicksNS();
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST)) return false;
    const std::uint64_t now_ns = SDL_GetTicksNS();
    if (now_ns >= deadline_ns) return false;
    left_ns = deadline_ns - now_ns;
  }
}

// Another thread pushed an event into SDL's queue (SDL calls its watchers just
// before it queues the event): wake a pump that waits on the driver's own signal.
bool Sdl3Driver::OnSdlEventQueued(void* userdata, SDL_Event* /*event*/) {
  auto* self = static_cast<Sdl3Driver*>(userdata);
  // The UI thread's own events are in the queue before it next waits.
  if (std::this_thread::get_id() != self->ui_thread_.load()) self->Wake();
  return true;
}

bool Sdl3Driver::PumpEvents(ui::IUIEventListener& listener, std::uint32_t wait_ms) {
  ui_thread_.store(std::this_thread::get_id());
  if (!video_held_) return true;

  // No wait when something is already there to deliver, or a wake was taken
  // while a file dialog pumped.
  const bool ready = !pending_.empty() || wake_seen_;
  wake_seen_ = false;
  // SDL reads a pad's state when it is pumped, and nothing wakes a wait when a button
  // goes down: while pads are open the wait is short, or a quick press that comes and
  // goes between two pumps is never seen (and a move shows a frame late).
  if (pads_.Count() > 0) wait_ms = std::min(wait_ms, kPadPollMs);
  bool pump_video = true;
  if (wait_ms > 0 && !ready) {
    if (waits_itself_) {
      pump_video = WaitOwn(wait_ms);
    } else {
      const Sint32 timeout =
          wait_ms > static_cast<std::uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<Sint32>(wait_ms);
      SDL_Event first;
      if (SDL_WaitEventTimeout(&first, timeout)) TakeSdlEvent(first);
    }
  }
  // SDL's video driver also does timed work in its pump (X11: focus changes it holds
  // back after a mode change, ending a window's brief flash, keeping the screensaver
  // off); a UI thread that wakes only for other threads' work would never get there.
  const std::uint64_t now_ns = SDL_GetTicksNS();
  if (!pump_video && now_ns - last_video_pump_ns_ >= kVideoPumpEveryNs) pump_video = true;
  if (pump_video) {
    last_video_pump_ns_ = now_ns;
    DrainSdl();
  } else {
    TakeQueuedSdl();
  }
  NoticeLostWindow();
  LogIgnoredXErrors();
  RunUiTasks();

  bool keep_open = true;
  while (!pending_.empty()) {
    DriverEvent event = pending_.front();
    pending_.pop_front();
    if (event.kind == DriverEvent::Kind::Input) {
      listener.OnInputEvent(event.input);
      continue;
    }
    ui::WindowEvent& window = event.window;
    switch (window.kind) {
      case ui::WindowEventKind::CloseRequested:
        // A close request of the last window is followed by SDL's quit
        // event; the UI system hears about it once.
        if (!keep_open) continue;
        keep_open = false;
        break;
      case ui::WindowEventKind::FocusChanged: {
        // Only changes are news. X11 gives the window the focus when it is first
        // mapped, which OpenWindow already read, and SDL then reports that focus
        // again; the UI system would tell the title twice.
        const bool focused = window.data1 != 0;
        if (focused == focused_) continue;
        focused_ = focused;
        break;
      }
      case ui::WindowEventKind::Resized:
        // SDL reports a resize twice (window coordinates, then pixels).
        if (window.data1 == reported_width_ && window.data2 == reported_height_) continue;
        reported_width_ = window.data1;
        reported_height_ = window.data2;
        RefreshWindowView();
        break;
      case ui::WindowEventKind::DisplayChanged:
      case ui::WindowEventKind::ScaleChanged:
        RefreshWindowView();
        break;
      default:
        break;
    }
    listener.OnWindowEvent(window);
  }
  if (displays_dirty_) {
    displays_dirty_ = false;
    RefreshDisplays();
  }
  return keep_open;
}

void Sdl3Driver::NoticeLostWindow() {
  if (window_ == nullptr || window_lost_ || !x11_watch_.Vanished()) return;
  // Nothing can be shown any more; the UI system decides as for a close
  // request, and until it closes the window the driver leaves it alone.
  window_lost_ = true;
  log::Write(DriverLog(), log::Level::Warn, "the window was destroyed by someone else, asking to close it");
  DriverEvent lost;
  lost.kind = DriverEvent::Kind::Window;
  lost.window.kind = ui::WindowEventKind::CloseRequested;
  lost.window.timestamp_ns = SDL_GetTicksNS();
  pending_.push_back(lost);
}

void Sdl3Driver::Wake() {
  // One wake event in the queue (or one raise of the own signal) is enough;
  // the pump that takes it clears the flag, so a wake after that pushes
  // again and is never lost.
  if (wake_pending_.exchange(true)) return;
  std::lock_guard lock(wake_mutex_);
  if (!wake_ready_) {
    wake_pending_.store(false);
    return;
  }
  if (waits_itself_) {
    own_wait_.Signal();
    return;
  }
  SDL_Event event{};
  event.type = wake_type_;
  if (!SDL_PushEvent(&event)) wake_pending_.store(false);
}

bool Sdl3Driver::HandToUiThread(UiTask task) {
  {
    std::lock_guard lock(shared_mutex_);
    if (!view_.window_open) return false;
    ui_tasks_.push_back(std::move(task));
  }
  Wake();
  return true;
}

void Sdl3Driver::RunUiTasks() {
  for (;;) {
    UiTask task;
    {
      std::lock_guard lock(shared_mutex_);
      if (ui_tasks_.empty()) return;
      task = std::move(ui_tasks_.front());
      ui_tasks_.pop_front();
    }
    task.run();
  }
}

void Sdl3Driver::CancelUiTasks() {
  std::deque<UiTask> tasks;
  {
    std::lock_guard lock(shared_mutex_);
    tasks.swap(ui_tasks_);
  }
  for (UiTask& task : tasks) task.cancel();
}

}  // namespace tov::drivers::sdl3

namespace tov::drivers {

bool Sdl3WakePending(const IDriver& driver) { return static_cast<const sdl3::Sdl3Driver&>(driver).WakePending(); }

std::size_t Sdl3OpenPadCount(const IDriver& driver) {
  return static_cast<const sdl3::Sdl3Driver&>(driver).OpenPadCount();
}

}  // namespace tov::drivers
