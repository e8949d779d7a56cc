// Ctrl+C and termination signals as a quit request. The signals are
// blocked in every thread (Block must run before any thread starts) and
// taken by one watcher thread, so the handler may do what a signal handler
// may not: call into the UI. A second signal ends the process at once.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace tov::demo {

/// Turns SIGINT, SIGTERM and SIGHUP into a callback on a watcher thread.
class SignalWatch {
 public:
  /// Blocks the watched signals in the calling thread, so threads started
  /// afterwards inherit the mask. Call first thing in main.
  static void Block();
  /// Starts watching; `on_signal` gets the signal number (first signal only).
  explicit SignalWatch(std::function<void(int)> on_signal);
  /// Stops the watcher thread.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  std::function<void(int)> on_signal_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tov::demo
