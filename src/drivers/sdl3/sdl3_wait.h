// How the SDL3 driver's PumpEvents waits for its next event or a Wake.
//
// SDL_WaitEventTimeout is only as good as the video driver under it: X11 and
// Wayland sleep on their connection and SDL_PushEvent from another thread
// wakes them, but a wake pushed to X11 is a round trip through the X server,
// and video drivers without a wait of their own (offscreen, dummy) make SDL
// poll with a millisecond's sleep between looks, so a Wake is noticed a
// millisecond late. With those drivers, and with X11, the driver therefore
// waits itself, on two things at once:
// - its own wake signal (an eventfd), which Wake and every event another
//   thread pushes into SDL's queue raise;
// - with X11, the X connection becoming readable (poll on its descriptor,
//   after looking at what Xlib already read and flushing what it holds).
//   Xlib's flush also reads the connection (two recvmsg calls that find
//   nothing, on every wait), so it is made only when Xlib holds requests:
//   whatever is readable the poll reports anyway.
// A wait that a signal of the system interrupts (EINTR) returns, as SDL's own
// does: the caller pumps SDL, so that SDL's quit event for SIGINT or SIGTERM
// is queued, and waits the rest of its time when nothing came.
// A wait ended by the signal alone needs no pump of the video driver: only
// SDL's own queue is looked at (and the video driver is pumped anyway when its
// last pump is 100 ms old, for the timed work SDL does there). Other video
// drivers keep SDL's wait.
#pragma once

#include <string_view>

namespace tov::drivers::sdl3 {

/// The driver's own wait: a wake signal and, with X11, the X connection.
class EventWait {
 public:
  /// What ended a wait.
  enum class Woke {
    Timeout,      ///< nothing happened within the time
    Signal,       ///< the wake signal only
    Input,        ///< the X connection has (or Xlib holds) input
    Interrupted,  ///< a signal interrupted the wait (EINTR)
  };

  EventWait() = default;
  ~EventWait();
  EventWait(const EventWait&) = delete;
  EventWait& operator=(const EventWait&) = delete;

  /// Whether the driver should wait itself under this SDL video driver
  /// (rather than in SDL_WaitEventTimeout).
  static bool Suits(std::string_view video_driver);

  /// Creates the wake signal; false when the system refuses one.
  bool Open();
  /// Whether Open succeeded.
  bool IsOpen() const noexcept { return signal_fd_ >= 0; }

  /// Raises the signal. Threads: any, while open.
  void Signal() noexcept;
  /// Lowers the signal (consumes every raise so far).
  void Clear() noexcept;

  /// Also waits for input on this X11 display (an Xlib Display*, or null to
  /// stop). Reaches libX11 through the copy SDL loaded.
  void UseX11Display(void* display);

  /// Waits up to `timeout_ms` (> 0) for the signal or for X input. A signal
  /// delivered to the thread ends the wait early (Interrupted), as it ends
  /// SDL's own; the caller decides whether to wait the rest.
  Woke Wait(int timeout_ms);

 private:
  using EventsQueuedFn = int (*)(void*, int);
  using FlushFn = int (*)(void*);
  using LockFn = void (*)(void*);

  /// Whether Xlib's output buffer holds requests not yet sent.
  bool OutputPending() const;

  int signal_fd_ = -1;
  void* display_ = nullptr;
  int x_fd_ = -1;
  EventsQueuedFn events_queued_ = nullptr;
  FlushFn flush_ = nullptr;
  LockFn lock_ = nullptr;
  LockFn unlock_ = nullptr;
};

}  // namespace tov::drivers::sdl3
