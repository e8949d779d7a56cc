// QueueLock: the lock of the UI thread's work queue.
//
// It is held for the move of one callable, and many threads posting at once meet here.
// A plain mutex sends a thread that finds it held to sleep in the kernel at once, and
// the unlock then wakes that thread with a system call of its own: at these hold times
// that hand-off cost about half a system call per posted item, most of what a Post cost
// under eight posters. An adaptive mutex first retries for a while in user space, with
// a spin length it learns from how long the lock took before, and sleeps only when the
// holder takes longer, as when it was preempted. (A plain three-state futex lock with a
// fixed spin was tried too: a little better than the plain mutex, well short of this.)
//
// It meets BasicLockable and Lockable, so std::lock_guard, std::unique_lock and
// std::condition_variable_any take it, and thread sanitizers see a pthread mutex.
#pragma once

#include <pthread.h>

namespace tov::ui {

/// A mutex for very short hold times under many threads: retries briefly, then sleeps.
class QueueLock {
 public:
  QueueLock() noexcept = default;
  ~QueueLock() { pthread_mutex_destroy(&mutex_); }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

  /// Takes the lock, waiting as long as it takes.
  void lock() noexcept { pthread_mutex_lock(&mutex_); }
  /// Takes the lock if it is free; never waits.
  bool try_lock() noexcept { return pthread_mutex_trylock(&mutex_) == 0; }
  /// Lets the lock go.
  void unlock() noexcept { pthread_mutex_unlock(&mutex_); }

 private:
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
  pthread_mutex_t mutex_ = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
#else
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;  // C libraries without the adaptive kind
#endif
};

}  // namespace tov::ui
