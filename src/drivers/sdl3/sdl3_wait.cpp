// The SDL3 driver's own wait; see sdl3_wait.h for why it exists.
#include "sdl3_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "sdl3_x11.h"

#include <X11/Xlib.h>
// For the output buffer's two pointers, which Xlib's public header names only
// privately; the layout is part of libX11's ABI.
#include <X11/Xlibint.h>

namespace tov::drivers::sdl3 {

EventWait::~EventWait() {
  if (signal_fd_ >= 0) ::close(signal_fd_);
}

bool EventWait::Suits(std::string_view video_driver) {
  return video_driver == "x11" || video_driver == "offscreen" || video_driver == "dummy";
}

bool EventWait::Open() {
  if (signal_fd_ < 0) signal_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return signal_fd_ >= 0;
}

void EventWait::Signal() noexcept {
  const std::uint64_t one = 1;
  // Fails only when the counter is full, which is raised enough.
  [[maybe_unused]] const ssize_t written = ::write(signal_fd_, &one, sizeof(one));
}

void EventWait::Clear() noexcept {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(signal_fd_, &count, sizeof(count));
}

void EventWait::UseX11Display(void* display) {
  display_ = nullptr;
  x_fd_ = -1;
  if (display == nullptr) return;
  if (events_queued_ == nullptr || flush_ == nullptr || lock_ == nullptr || unlock_ == nullptr) {
    events_queued_ = reinterpret_cast<EventsQueuedFn>(X11Function("XEventsQueued"));
    flush_ = reinterpret_cast<FlushFn>(X11Function("XFlush"));
    lock_ = reinterpret_cast<LockFn>(X11Function("XLockDisplay"));
    unlock_ = reinterpret_cast<LockFn>(X11Function("XUnlockDisplay"));
    if (events_queued_ == nullptr || flush_ == nullptr || lock_ == nullptr || unlock_ == nullptr) return;
  }
  display_ = display;
  x_fd_ = ConnectionNumber(static_cast<Display*>(display));
}

bool EventWait::OutputPending() const {
  // Under the display's lock: another thread (a presenter's GL calls) may be
  // adding requests to the same buffer.
  auto* display = static_cast<Display*>(display_);
  lock_(display);
  const bool pending = display->bufptr != display->buffer;
  unlock_(display);
  return pending;
}

EventWait::Woke EventWait::Wait(int timeout_ms) {
  if (display_ != nullptr) {
    // Requests still in Xlib's buffer go out before we sleep, and events Xlib
    // already read (another thread's GL calls read the same connection) are
    // not waited for on the socket.
    if (OutputPending()) flush_(display_);
    if (events_queued_(display_, QueuedAlready) > 0) return Woke::Input;
  }
  pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {x_fd_, POLLIN, 0}};
  const nfds_t count = x_fd_ >= 0 ? 2 : 1;
  const int ready = ::poll(fds, count, timeout_ms);
  if (ready < 0 && errno == EINTR) return Woke::Interrupted;
  if (ready <= 0) return Woke::Timeout;
  if (count == 2 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) return Woke::Input;
  return Woke::Signal;
}

}  // namespace tov::drivers::sdl3
