// The UI thread's work queue and loop: Post, RunSynchronous, RunQueuedWork, PumpEvents,
// WaitForWork, RequestQuit.
//
// Only the move of one callable in or out happens under `queue_lock`; work always runs
// outside it, and a Post takes the lock once. The thread whose item made the queue
// non-empty wakes the UI thread after unlocking; Stop waits for such threads
// (`pending_wakes`, `pending_sync`) before it lets the driver go, so a Wake never
// reaches a driver that the module has already destroyed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include "base/log_categories.h"
#include "system/thread_id.h"
#include "system/ui_system.h"
#include "system/ui_system_state.h"

namespace tov::ui {

using log::Level;

namespace {

// The drop warning is given once per loaded module; the first drop consumes it even
// when warnings are not enabled, so enabling them later does not report an old drop.
constinit std::atomic<bool> g_drop_reported{false};

// While the idle-cursor timer runs, the loop waits no longer than this, so the cursor
// hides within a quarter second of its timeout.
constexpr std::uint32_t kCursorIdleWaitCapMs = 250;

// Waits are capped so that a huge timeout cannot overflow the clock's arithmetic; a
// caller asking for longer simply gets an earlier, ordinary timeout.
constexpr std::int64_t kLongestWaitMs = std::numeric_limits<std::int32_t>::max();
// How long one run of the queue inside the loop keeps taking work that arrived while
// it ran. Threads that queue again as soon as their last item has run (a presenter
// rendering without pause, work that posts itself) would otherwise keep the queue from
// ever being empty, and the loop would never get back to the window's events.
constexpr auto kLoopWorkBudget = std::chrono::milliseconds(50);

// What a RunSynchronous caller and its queued task share.
//
// The caller waits on `done` itself (a futex on Linux) rather than on a mutex and a
// condition: waking from a condition retakes its mutex marked as contended, so every
// answer cost the woken caller one more system call to unlock it, for nothing.
struct SyncRecord {
  std::atomic<int> done{0};  // 1 once released; waited on by the caller
  bool ran = false;          // written before done is set
  std::move_only_function<void()> work;
};

// The record outlives the call: the releasing side holds a share.
void ReleaseWaiter(SyncRecord& record) noexcept {
  record.done.store(1, std::memory_order_release);
  record.done.notify_all();
}

// The queued half of RunSynchronous. Its waiter is released when the work has run
// (also when it threw: the exception then goes on to the queue runner) or, should the
// task ever be destroyed unrun, when it is destroyed.
class SyncTask {
 public:
  explicit SyncTask(std::shared_ptr<SyncRecord> record) noexcept : record_(std::move(record)) {}
  SyncTask(SyncTask&&) noexcept = default;
  SyncTask& operator=(SyncTask&&) = delete;
  ~SyncTask() {
    if (record_) ReleaseWaiter(*record_);
  }

  void operator()() {
    std::shared_ptr<SyncRecord> record = std::move(record_);
    struct Release {
      SyncRecord& record;
      ~Release() { ReleaseWaiter(record); }
    } release{*record};
    // The work is destroyed here, on the UI thread, before its waiter wakes.
    std::move_only_function<void()> work = std::move(record->work);
    record->ran = true;
    if (work) work();
  }

 private:
  std::shared_ptr<SyncRecord> record_;
};

// A frame request's share held by its queued task. Destroyed unrun, the task abandons a
// request still queued, so that its render does not wait for ever.
void AbandonFrame(FrameRequest& request) noexcept {
  int queued = FrameRequest::kQueued;
  if (request.state.compare_exchange_strong(queued, FrameRequest::kAbandoned)) request.state.notify_all();
}

struct FrameTicket {
  explicit FrameTicket(std::shared_ptr<FrameRequest> shared) noexcept : request(std::move(shared)) {}
  FrameTicket(FrameTicket&&) noexcept = default;
  FrameTicket& operator=(FrameTicket&&) = delete;
  ~FrameTicket() {
    if (request) AbandonFrame(*request);
  }
  std::shared_ptr<FrameRequest> request;
};

// Whether `me` may take a free render slot: it is first in line, or it is the UI thread
// and so is the first in line. There is one UI thread, so that first one is an outer
// render of its own, which waits for this one to return: this one takes its turn.
bool IsMyTurn(const UISystem::State& s, const RenderWaiter& me) {
  const RenderWaiter* first = s.render_line_first;
  return first == &me || (me.ui_thread && first != nullptr && first->ui_thread);
}

// Runs one callable; a standard exception is logged and swallowed, any other goes on.
void RunLogged(std::move_only_function<void()>& work) {
  if (!work) return;
  try {
    work();
  } catch (const std::exception& error) {
    LogUi(Level::Error, "posted work failed, {}", error.what());
  }
}

}  // namespace

bool UISystem::IsUIThread() const { return state->ui_thread.load() == CurrentThreadId(); }

void UISystem::WakeUIThread() {
  State& s = *state;
  s.queue_ready.notify_all();
  IUIDriver* driver = s.driver.load();
  if (driver != nullptr && s.window_open.load()) driver->Wake();
}

bool UISystem::Enqueue(std::move_only_function<void()>& work) {
  State& s = *state;
  bool was_empty = false;
  {
    std::lock_guard lock(s.queue_lock);
    if (s.closed.load()) return false;
    was_empty = s.work_queue.empty();
    s.work_queue.push_back(std::move(work));
    if (was_empty) s.pending_wakes.fetch_add(1, std::memory_order_relaxed);
  }
  // Only the item that made the queue non-empty wakes the UI thread: the UI thread
  // takes items until it finds the queue empty, and decides how long to wait under the
  // lock, so it cannot miss the ones queued behind it.
  if (!was_empty) return true;
  WakeUIThread();
  // The last touch of the state: once Stop sees the count at 0 it may let the driver
  // and the state go.
  s.pending_wakes.fetch_sub(1, std::memory_order_release);
  return true;
}

void UISystem::Post(std::move_only_function<void()> work) {
  if (Enqueue(work)) return;
  work = nullptr;  // dropped: destroyed unrun
  if (!g_drop_reported.exchange(true)) LogUi(Level::Warn, "work posted after the UI system stopped is dropped");
}

bool UISystem::RunSynchronous(std::move_only_function<void()> work) {
  State& s = *state;
  if (s.closed.load()) return false;  // the work is destroyed unrun with the argument
  if (IsUIThread() || !s.started.load()) {
    RunLogged(work);
    return true;
  }

  auto record = std::make_shared<SyncRecord>();
  record->work = std::move(work);
  {
    std::lock_guard lock(s.queue_lock);
    if (s.closed.load()) return false;
    s.pending_sync.fetch_add(1, std::memory_order_relaxed);
    s.work_queue.push_back(SyncTask(record));
  }
  WakeUIThread();
  {
    // The caller sleeps at once rather than spinning for the answer: the scheduler tends
    // to put the woken UI thread on the waker's CPU, where a spinning caller keeps it
    // from running until the spin ends (a render then took twice the bare frame's time).
    // (The wait's own few looks before it sleeps yield the CPU.)
    while (record->done.load(std::memory_order_acquire) == 0) record->done.wait(0, std::memory_order_acquire);
  }
  const bool ran = record->ran;
  s.pending_sync.fetch_sub(1, std::memory_order_release);  // the last touch of the state
  return ran;
}

// The UI thread takes everything queued in one move under the lock (a swap of two
// rings) and runs it from the front, one callable at a time, outside the lock; then it
// looks again. Eight posting threads thus meet the UI thread at the lock once per batch
// rather than once per item. The order stays first in, first out: what was taken runs
// before anything queued later, also when a work item runs the queue itself (a render
// on the UI thread) or an exception leaves part of a batch behind.
void UISystem::RunQueuedWork(bool bounded) {
  State& s = *state;
  std::chrono::steady_clock::time_point until{};  // set when the first batch is taken
  bool first = true;
  for (;;) {
    if (s.work_taken.empty()) {
      // What arrived after the budget ran out waits for the next turn, which does not
      // sleep: the driver's wait is zero while work is queued.
      if (bounded && !first && std::chrono::steady_clock::now() >= until) return;
      {
        std::lock_guard lock(s.queue_lock);
        if (s.work_queue.empty()) return;
        s.work_queue.swap(s.work_taken);
      }
      if (bounded && first) until = std::chrono::steady_clock::now() + kLoopWorkBudget;
      first = false;
    }
    std::move_only_function<void()> work = std::move(s.work_taken.front());
    s.work_taken.pop_front();
    RunLogged(work);
  }
}

std::uint32_t UISystem::DriverWait(std::uint32_t timeout_ms) {
  State& s = *state;
  std::uint32_t wait = timeout_ms;
  if (settings.cursor_timeout.Get() > 0 && !s.cursor_idle_hidden) wait = std::min(wait, kCursorIdleWaitCapMs);
  // Decided under the lock: work queued after this point wakes the driver instead.
  std::lock_guard lock(s.queue_lock);
  return s.work_queue.empty() && s.work_taken.empty() ? wait : 0;
}

bool UISystem::PumpEvents(std::uint32_t timeout_ms) {
  State& s = *state;
  RunQueuedWork(true);

  if (s.window_open.load()) {
    s.close_told_in_pump = false;
    const bool keep_open = s.driver.load()->PumpEvents(s.dispatcher, DriverWait(timeout_ms));
    const bool close_told = std::exchange(s.close_told_in_pump, false);
    RunQueuedWork(true);
    UpdateCursorIdle();
    if (!keep_open && !close_told && s.close_handler) s.close_handler();
  } else {
    if (timeout_ms > 0) {
      std::unique_lock lock(s.queue_lock);
      s.queue_ready.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&s] { return !s.work_queue.empty() || !s.work_taken.empty() || s.quit_requested.load(); });
    }
    RunQueuedWork(true);
    UpdateCursorIdle();
  }
  return !s.quit_requested.load();
}

bool UISystem::WaitForWork(std::int64_t timeout_ms) {
  State& s = *state;
  if (!IsUIThread() || !s.started.load()) return false;
  RunQueuedWork(true);
  if (timeout_ms > 0) {
    std::unique_lock lock(s.queue_lock);
    s.queue_ready.wait_for(lock, std::chrono::milliseconds(std::min(timeout_ms, kLongestWaitMs)),
                           [&s] { return !s.work_queue.empty() || !s.work_taken.empty(); });
  }
  RunQueuedWork(true);
  return true;
}

// The render slot, handed over in turn. A render that finds it taken, or finds others
// waiting for it, joins the back of the line and takes it only once it is first in line:
// a presenter that renders back to back would otherwise take it again at once, each
// time, before a woken waiter got to look, and a render of the UI thread waited for as
// long as the presenter kept rendering.
//
// Another thread simply waits for its turn. The UI thread must not just wait: the
// holder may be a presenter inside RenderOverlays that waits for the UI thread to build
// its frame, so while it waits the UI thread runs queued work (the presenter's frame
// task among it), and the queue's condition wakes it both for new work and for the
// slot's release. A render that the UI thread began while it served the queue for an
// outer render of its own (queued work that renders) may go before that outer one,
// which cannot go on before it returns.
bool UISystem::AcquireRenderSlot(bool unless_stopping) {
  State& s = *state;
  bool free = false;
  if (s.render_waiters.load() == 0 && s.render_busy.compare_exchange_strong(free, true)) return true;
  const bool serves_queue = s.started.load() && IsUIThread();
  std::unique_lock lock(s.queue_lock);
  RenderWaiter me;
  me.ui_thread = serves_queue;
  if (s.render_line_last != nullptr) {
    s.render_line_last->next = &me;
  } else {
    s.render_line_first = &me;
  }
  s.render_line_last = &me;
  s.render_waiters.fetch_add(1);
  // Out of the line on every way out, also when queued work run meanwhile throws.
  struct Leave {
    State& s;
    RenderWaiter& me;
    std::unique_lock<QueueLock>& lock;
    bool took = false;
    ~Leave() {
      if (!lock.owns_lock()) lock.lock();
      RenderWaiter* previous = nullptr;
      for (RenderWaiter* w = s.render_line_first; w != &me; w = w->next) previous = w;
      (previous != nullptr ? previous->next : s.render_line_first) = me.next;
      if (s.render_line_last == &me) s.render_line_last = previous;
      s.render_waiters.fetch_sub(1);
      // One that gave up may have been first, with the slot free: the next one's turn.
      if (!took && s.render_line_first != nullptr) s.queue_ready.notify_all();
    }
  } leave{s, me, lock};
  for (;;) {
    if (unless_stopping && s.stopping.load()) return false;
    if (IsMyTurn(s, me)) {
      free = false;
      if (s.render_busy.compare_exchange_strong(free, true)) {
        leave.took = true;
        return true;
      }
    }
    // (work_taken is the UI thread's own: read only when serving the queue.)
    if (serves_queue && (!s.work_queue.empty() || !s.work_taken.empty())) {
      lock.unlock();
      RunQueuedWork(true);
      lock.lock();
      continue;
    }
    s.queue_ready.wait(lock);
  }
}

// A waiter counts itself under the lock before it looks at the slot, and the release
// clears the slot before it looks at the count, so either the waiter sees the slot
// free or the release sees the waiter and notifies it under the lock. A render that
// comes while someone waits finds the count raised and queues behind them.
void UISystem::ReleaseRenderSlot() noexcept {
  State& s = *state;
  s.render_busy.store(false);
  if (s.render_waiters.load() == 0) return;
  std::lock_guard lock(s.queue_lock);
  s.queue_ready.notify_all();
}

// The frame of a render on another thread, built on the UI thread. As RunSynchronous,
// except that the wait also ends when stopping begins before the UI thread has taken the
// request: a host may stop pumping then, to join its render thread, and the render must
// return without a frame rather than wait for a loop turn that never comes.
ImDrawData* UISystem::RequestOverlayFrame() {
  State& s = *state;
  auto request = std::make_shared<FrameRequest>();
  {
    // Stopping is looked at under the lock that MarkStopping takes to abandon the
    // request, so either this render sees it or the request is there to be abandoned.
    std::lock_guard lock(s.queue_lock);
    if (s.closed.load() || s.stopping.load() || !s.started.load()) return nullptr;
    s.pending_sync.fetch_add(1, std::memory_order_relaxed);
    s.work_queue.push_back([this, ticket = FrameTicket(request)]() mutable {
      std::shared_ptr<FrameRequest> taken = std::move(ticket.request);
      int queued = FrameRequest::kQueued;
      if (!taken->state.compare_exchange_strong(queued, FrameRequest::kBuilding)) return;  // abandoned
      // Settled on every way out: a frame that throws is a frame without draw data.
      struct Built {
        FrameRequest& request;
        ~Built() {
          request.state.store(FrameRequest::kBuilt, std::memory_order_release);
          request.state.notify_all();
        }
      } built{*taken};
      taken->draw_data = RunOverlayFrame();
    });
    s.render_frame = request.get();
  }
  WakeUIThread();
  for (int now = request->state.load(std::memory_order_acquire);
       now == FrameRequest::kQueued || now == FrameRequest::kBuilding;
       now = request->state.load(std::memory_order_acquire)) {
    request->state.wait(now, std::memory_order_acquire);
  }
  {
    std::lock_guard lock(s.queue_lock);
    s.render_frame = nullptr;
  }
  ImDrawData* draw_data =
      request->state.load(std::memory_order_acquire) == FrameRequest::kBuilt ? request->draw_data : nullptr;
  s.pending_sync.fetch_sub(1, std::memory_order_release);
  return draw_data;
}

// Stopping begins (BeginStop, or Stop itself). Renders that wait give up: the one whose
// frame is still queued, and those waiting for the slot. A frame the UI thread is
// building already is finished and drawn; that takes no loop turn.
void UISystem::MarkStopping() {
  State& s = *state;
  s.stopping.exchange(1);
  std::lock_guard lock(s.queue_lock);
  if (s.render_frame != nullptr) AbandonFrame(*s.render_frame);
  s.queue_ready.notify_all();
}

void UISystem::RequestQuit() {
  State& s = *state;
  {
    // Set under the lock so that a headless pump between its check and its wait
    // cannot miss it.
    std::lock_guard lock(s.queue_lock);
    s.quit_requested.exchange(1);
    // Once the queue is closed Stop may be letting the driver go: no Wake then, only
    // the headless loop's condition.
    if (s.closed.load()) {
      s.queue_ready.notify_all();
      return;
    }
    s.pending_wakes.fetch_add(1, std::memory_order_relaxed);
  }
  WakeUIThread();
  s.pending_wakes.fetch_sub(1, std::memory_order_release);
}

}  // namespace tov::ui
