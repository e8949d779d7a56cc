// X11 window watch of the SDL3 driver; see sdl3_x11.h for why it exists.
//
// The state is process-wide, because X has one error handler per process and
// SDL one event hook: a small table of watched windows, read lock-free by the
// error handler (which runs inside Xlib, on whichever thread read the error,
// and must neither block nor call Xlib), and a small record of the errors it
// ignored, which the UI thread writes to the log.
#include "sdl3_x11.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <SDL3/SDL_system.h>
#include <fmt/format.h>

#include "sdl3_driver_impl.h"
#include "tov/base/log.h"

// Last: Xlib's macros (None, Success, ...) would rename our enumerators.
#include <X11/Xlib.h>
// For a display's resource id range, which Xlib's public header names only
// privately; the layout is part of libX11's ABI.
#include <X11/Xlibint.h>

namespace tov::drivers::sdl3 {
namespace {

// One watched window. `window` 0 is a free slot; a slot whose owner ended
// its watch after the window vanished keeps the number (see Stop).
struct Slot {
  std::atomic<std::uint64_t> window{0};
  std::atomic<bool> owned{false};
  std::atomic<bool> vanished{false};
};

// A process has a window or two at a time; the rest of the table remembers
// windows that vanished, the oldest being reused first when it is full.
constexpr int kSlotCount = 16;
constinit Slot g_slots[kSlotCount];

// The handlers found when ours were installed, the only ones chained to, and
// Xlib's own defaults, which print and call exit().
constinit std::atomic<XErrorHandler> g_previous{nullptr};
constinit std::atomic<XErrorHandler> g_xlib_default{nullptr};
constinit std::atomic<XIOErrorHandler> g_previous_io{nullptr};
constinit std::atomic<XIOErrorHandler> g_xlib_default_io{nullptr};
std::mutex g_install_mutex;
bool g_installed = false;  // guarded by g_install_mutex

// The errors about other clients' windows that were ignored, the newest few:
// entry n (counting from 1) lives at (n - 1) % kIgnoredKept and is complete
// when its stamp is n. The handler may run on several threads at once.
struct IgnoredError {
  std::atomic<std::uint64_t> stamp{0};
  std::atomic<std::uint64_t> resource{0};
  std::atomic<int> error_code{0};
  std::atomic<int> request_code{0};
};
constexpr std::uint64_t kIgnoredKept = 8;
constinit IgnoredError g_ignored[kIgnoredKept];
constinit std::atomic<std::uint64_t> g_ignored_count{0};
std::mutex g_logged_mutex;
std::uint64_t g_logged = 0;  // guarded by g_logged_mutex: entries written to the log

void RecordIgnored(const XErrorEvent& error) {
  const std::uint64_t n = g_ignored_count.fetch_add(1, std::memory_order_acq_rel) + 1;
  IgnoredError& entry = g_ignored[(n - 1) % kIgnoredKept];
  entry.stamp.store(0, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  entry.resource.store(error.resourceid, std::memory_order_relaxed);
  entry.error_code.store(error.error_code, std::memory_order_relaxed);
  entry.request_code.store(error.request_code, std::memory_order_relaxed);
  entry.stamp.store(n, std::memory_order_release);
}

// Whether `resource` was made by the client of `display`: X hands every
// client its own range of resource ids.
bool MadeBy(Display* display, std::uint64_t resource) {
  const auto* d = reinterpret_cast<const _XDisplay*>(display);
  return (resource & ~static_cast<std::uint64_t>(d->resource_mask)) == d->resource_base;
}

int OnXError(Display* display, XErrorEvent* error) {
  const std::uint64_t resource = error->resourceid;
  if (resource != 0) {
    for (Slot& slot : g_slots) {
      if (slot.window.load(std::memory_order_acquire) != resource) continue;
      // The window does not exist any more: whoever asked about it next
      // (SDL, OpenGL, closing it) gets a failed call, not an ended process.
      if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        slot.vanished.store(true, std::memory_order_release);
      }
      if (slot.vanished.load(std::memory_order_acquire)) return 0;
    }
  }
  const XErrorHandler previous = g_previous.load(std::memory_order_acquire);
  const bool other_clients_window =
      (error->error_code == BadWindow || error->error_code == BadDrawable) && !MadeBy(display, resource);
  if (other_clients_window && (previous == nullptr || previous == g_xlib_default.load(std::memory_order_acquire))) {
    RecordIgnored(*error);
    return 0;
  }
  return previous != nullptr ? previous(display, error) : 0;
}

// Never returns (see sdl3_x11.h).
int OnXIOError(Display* display) {
  const XIOErrorHandler previous = g_previous_io.load(std::memory_order_acquire);
  // A host's own handler first: it may have its own way out.
  if (previous != nullptr && previous != g_xlib_default_io.load(std::memory_order_acquire)) previous(display);
  static constinit std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    // Another thread found the connection gone too and is ending the process.
    for (;;) pause();
  }
  const char* name = DisplayString(display);
  log::Write(DriverLog(), log::Level::Error, "the connection to the X server {} was lost, ending the process",
             name != nullptr ? name : "");
  std::_Exit(kX11ConnectionLostExitCode);
}

bool OnXEvent(void* /*userdata*/, XEvent* event) {
  if (event->type == DestroyNotify) {
    const std::uint64_t gone = event->xdestroywindow.window;
    for (Slot& slot : g_slots) {
      if (slot.owned.load(std::memory_order_acquire) && slot.window.load(std::memory_order_acquire) == gone) {
        slot.vanished.store(true, std::memory_order_release);
      }
    }
  }
  return true;  // SDL goes on with the event as usual
}

// Puts our handlers in front of the current ones, through the libX11 that
// SDL loaded: once per process (see sdl3_x11.h).
bool InstallHandlersOnce() {
  std::lock_guard lock(g_install_mutex);
  if (g_installed) return true;
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  using SetIOHandler = XIOErrorHandler (*)(XIOErrorHandler);
  const auto set = reinterpret_cast<SetHandler>(X11Function("XSetErrorHandler"));
  const auto set_io = reinterpret_cast<SetIOHandler>(X11Function("XSetIOErrorHandler"));
  if (set == nullptr || set_io == nullptr) return false;
  // Xlib hands out its defaults as "the handler before" when none was set;
  // libX11 exports them under these names.
  g_xlib_default.store(reinterpret_cast<XErrorHandler>(X11Function("_XDefaultError")), std::memory_order_release);
  g_xlib_default_io.store(reinterpret_cast<XIOErrorHandler>(X11Function("_XDefaultIOError")), std::memory_order_release);
  g_previous.store(set(&OnXError), std::memory_order_release);
  g_previous_io.store(set_io(&OnXIOError), std::memory_order_release);
  g_installed = true;
  return true;
}

int Claim(std::uint64_t xwindow) {
  // A free slot first; else one that only remembers a vanished window.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kSlotCount; ++i) {
      Slot& slot = g_slots[i];
      if (pass == 0 && slot.window.load(std::memory_order_acquire) != 0) continue;
      bool expected = false;
      if (!slot.owned.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
      slot.vanished.store(false, std::memory_order_release);
      slot.window.store(xwindow, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

std::string_view ErrorName(int code) {
  switch (code) {
    case BadWindow: return "BadWindow";
    case BadDrawable: return "BadDrawable";
    default: return "an X error";
  }
}

}  // namespace

void* X11Function(const char* name) {
  static std::mutex loader_lock;
  static void* library = nullptr;
  void* handle = nullptr;
  {
    std::lock_guard lock(loader_lock);
    // RTLD_NOLOAD: only the copy SDL loaded, never one of our own. Its reference is
    // kept, never closed (see the header).
    if (library == nullptr) library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    handle = library;
  }
  return handle != nullptr ? dlsym(handle, name) : nullptr;
}

bool InstallX11Handlers() { return InstallHandlersOnce(); }

bool X11WindowWatch::Watch(std::uint64_t xwindow) {
  Stop();
  if (xwindow == 0 || !InstallX11Handlers()) return false;
  SDL_SetX11EventHook(&OnXEvent, nullptr);
  slot_ = Claim(xwindow);
  return slot_ >= 0;
}

bool X11WindowWatch::Vanished() const { return slot_ >= 0 && g_slots[slot_].vanished.load(std::memory_order_acquire); }

void X11WindowWatch::Stop() {
  if (slot_ < 0) return;
  Slot& slot = g_slots[slot_];
  if (!slot.vanished.load(std::memory_order_acquire)) slot.window.store(0, std::memory_order_release);
  slot.owned.store(false, std::memory_order_release);
  slot_ = -1;
}

void LogIgnoredXErrors() {
  const std::uint64_t count = g_ignored_count.load(std::memory_order_acquire);
  std::lock_guard lock(g_logged_mutex);
  if (count == g_logged) return;
  std::uint64_t unread = 0;
  for (std::uint64_t n = g_logged + 1; n <= count; ++n) {
    const IgnoredError& entry = g_ignored[(n - 1) % kIgnoredKept];
    // Overwritten by a later one, or still being written.
    if (count - n >= kIgnoredKept || entry.stamp.load(std::memory_order_acquire) != n) {
      ++unread;
      continue;
    }
    const std::uint64_t resource = entry.resource.load(std::memory_order_relaxed);
    const int error_code = entry.error_code.load(std::memory_order_relaxed);
    const int request_code = entry.request_code.load(std::memory_order_relaxed);
    // A newer error may have taken the entry while it was read.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (entry.stamp.load(std::memory_order_acquire) != n) {
      ++unread;
      continue;
    }
    log::Write(DriverLog(), log::Level::Warn,
               "ignored an X error about a window of another client: {} (error {}, request {}) on {}",
               ErrorName(error_code), error_code, request_code, fmt::format("0x{:x}", resource));
  }
  if (unread > 0) {
    log::Write(DriverLog(), log::Level::Warn, "ignored {} more X errors about windows of other clients", unread);
  }
  g_logged = count;
}

}  // namespace tov::drivers::sdl3
