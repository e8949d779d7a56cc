// Background jobs: work that must not hold up the thread that asks for it (a call
// into a title's code that may take long, such as decoding an image it hands out),
// run one at a time on a thread that the base library owns.
//
// The thread is the base library's, not its users'. It starts with the first job
// submitted while any group lives and ends when the last group is destroyed, so no
// code of a plug-in runs on it once the plug-in has destroyed its groups, which it
// must do before it is unloaded (a job is the plug-in's code).
//
// Jobs run in the order they were submitted, one at a time, over all groups. Close
// refuses new jobs of a group and drops its queued ones; Wait returns once none of
// the group's jobs is running; the destructor does both. A job's captures are
// destroyed before the job counts as finished.
//
// Threads: every operation may be called from any thread. A job must not wait for
// its own group: Wait and the destructor called on the background thread do not wait.
#pragma once

#include <functional>

#include "tov/base/export.h"

namespace tov {

/// A group of jobs for the base library's background thread.
class TOV_BASE_API BackgroundJobs {
 public:
  /// An open group with no jobs.
  BackgroundJobs();
  /// Closes the group and waits for its running job (see Wait).
  ~BackgroundJobs();
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;

  /// Queues `job` behind every job submitted before it. False, and `job` is destroyed
  /// unrun, once the group is closed or when the thread cannot be started.
  bool Submit(std::move_only_function<void()> job);
  /// Refuses new jobs and destroys the queued ones unrun, on the calling thread.
  void Close() noexcept;
  /// Returns once no job of this group is running (at once on the background thread).
  /// After Close, no job of the group runs again once this has returned.
  void Wait() noexcept;
  /// Whether Close was called.
  bool IsClosed() const noexcept;

  struct Group;  ///< the group's state, kept by the background thread's queue

 private:
  Group* group_;
};

}  // namespace tov
