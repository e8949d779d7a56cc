// X11 window watch of the SDL3 driver; see sdl3_x11.h for why it exists.
//
// The state is process-wide, because X has one error handler per process and
// SDL one event hook: a small table of watched windows, read lock-free by the
// error handler (which runs inside Xlib, on whichever thread read the error,
// and must neither block nor call Xlib).
#include "sdl3_x11.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include <SDL3/SDL_system.h>
#include <X11/Xlib.h>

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
// The handler found when ours was installed, the only one chained to.
constinit std::atomic<XErrorHandler> g_previous{nullptr};
std::mutex g_install_mutex;
bool g_installed = false;  // guarded by g_install_mutex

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
  return previous != nullptr ? previous(display, error) : 0;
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

// Puts our handler in front of the current one, through the libX11 that SDL
// loaded: once per process (see sdl3_x11.h). The reference to libX11 is kept
// for good: SDL unloads its copy when its video subsystem quits (a module
// that stops and starts again), and a libX11 loaded afresh would have
// forgotten our handler.
bool InstallErrorHandler() {
  std::lock_guard lock(g_install_mutex);
  if (g_installed) return true;
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return false;
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  const auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"));
  if (set == nullptr) {
    dlclose(x11);
    return false;
  }
  g_previous.store(set(&OnXError), std::memory_order_release);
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

}  // namespace

bool X11WindowWatch::Watch(std::uint64_t xwindow) {
  Stop();
  if (xwindow == 0 || !InstallErrorHandler()) return false;
  SDL_SetX11EventHook(&OnXEvent, nullptr);
  slot_ = Claim(xwindow);
  return slot_ >= 0;
}

bool X11WindowWatch::Vanished() const {
  return slot_ >= 0 && g_slots[slot_].vanished.load(std::memory_order_acquire);
}

void X11WindowWatch::Stop() {
  if (slot_ < 0) return;
  Slot& slot = g_slots[slot_];
  if (!slot.vanished.load(std::memory_order_acquire)) slot.window.store(0, std::memory_order_release);
  slot.owned.store(false, std::memory_order_release);
  slot_ = -1;
}

}  // namespace tov::drivers::sdl3
