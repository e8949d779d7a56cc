/*
 * Blocked signals stay pending until the watcher's sigwait takes them, so the callback runs as
 * ordinary thread code; the destructor wakes that same wait to end it.
 */
#include "signal_watch.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tov::demo {
namespace {

// SIGUSR1 is only sent by the destructor, to end the wait.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

void SignalWatch::Block() {
  const sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatch::SignalWatch(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  thread_ = std::thread([this] {
    const sigset_t set = WatchedSignals();
    int received = 0;
    for (;;) {
      int signal_number = 0;
      if (sigwait(&set, &signal_number) != 0) continue;
      if (stopping_.load()) return;
      // A SIGUSR1 while not stopping is dropped and does not count as the first signal.
      if (signal_number == SIGUSR1) continue;
      if (++received == 1) {
        // Runs on this thread, so a second signal is taken only once the callback returns.
        on_signal_(signal_number);
      } else {
        static const char kMessage[] = "tovhost: second signal, exiting at once\n";
        (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        // Skips atexit handlers and static destructors; SIGINT (2) gives status 130.
        std::_Exit(128 + signal_number);
      }
    }
  });
}

SignalWatch::~SignalWatch() {
  // Set before the wake-up: otherwise the watcher could read false, wait again and leave join
  // hanging.
  stopping_.store(true);
  pthread_kill(thread_.native_handle(), SIGUSR1);
  thread_.join();
}

}  // namespace tov::demo
