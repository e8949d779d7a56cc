// The base library's background thread and its queue of jobs.
//
// One thread for the whole process, started by the first Submit while no thread runs
// and joined by the destructor of the last group. A thread that is to end is told so
// by a new generation number; the next Submit starts a new thread, which never takes
// the old one's place in the loop: the old one only leaves.
//
// The worker record is made once and never destroyed: a static destructor run at
// exit must not wait for (or free the queue of) a thread that a leaked group keeps.
#include "tov/base/background.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tov {

struct BackgroundJobs::Group {
  bool closed = false;  // under the worker's lock
};

namespace {

struct Pending {
  BackgroundJobs::Group* group;
  std::move_only_function<void()> job;
};

struct Worker {
  std::mutex lock;
  std::condition_variable work;  // a job was queued, or a thread is to end
  std::condition_variable done;  // a job finished
  std::deque<Pending> queue;
  BackgroundJobs::Group* running = nullptr;  // the group of the job running now
  std::thread thread;
  std::thread::id thread_id;
  std::uint64_t generation = 0;  // the running thread's; a new one tells it to end
  std::size_t groups = 0;        // groups alive
};

Worker& TheWorker() {
  static Worker* const worker = new Worker();
  return *worker;
}

void Loop(Worker& w, std::uint64_t generation) {
  std::unique_lock hold(w.lock);
  for (;;) {
    w.work.wait(hold, [&] { return w.generation != generation || !w.queue.empty(); });
    if (w.generation != generation) return;
    Pending next = std::move(w.queue.front());
    w.queue.pop_front();
    w.running = next.group;
    hold.unlock();
    try {
      next.job();
    } catch (...) {
      // A job reports its own failures; one that throws must not end the thread.
    }
    next.job = nullptr;  // its captures go before anyone hears it finished
    hold.lock();
    w.running = nullptr;
    w.done.notify_all();
  }
}

}  // namespace

BackgroundJobs::BackgroundJobs() : group_(new Group()) {
  Worker& w = TheWorker();
  std::lock_guard hold(w.lock);
  ++w.groups;
}

BackgroundJobs::~BackgroundJobs() {
  Close();
  Wait();
  Worker& w = TheWorker();
  std::thread ending;
  {
    std::lock_guard hold(w.lock);
    if (--w.groups == 0 && w.thread.joinable()) {
      ++w.generation;
      ending = std::move(w.thread);
      w.thread_id = std::thread::id();
      w.work.notify_all();
    }
  }
  if (ending.joinable()) {
    // The last group went from inside a job: the thread ends once that job is done.
    if (ending.get_id() == std::this_thread::get_id()) {
      ending.detach();
    } else {
      ending.join();
    }
  }
  delete group_;
}

bool BackgroundJobs::Submit(std::move_only_function<void()> job) {
  Worker& w = TheWorker();
  {
    std::lock_guard hold(w.lock);
    if (!group_->closed && job) {
      if (!w.thread.joinable()) {
        try {
          const std::uint64_t generation = ++w.generation;
          w.thread = std::thread([&w, generation] { Loop(w, generation); });
          w.thread_id = w.thread.get_id();
        } catch (const std::system_error&) {
          return false;  // `job` is destroyed on return, outside the lock
        }
      }
      w.queue.push_back(Pending{group_, std::move(job)});
      w.work.notify_one();
      return true;
    }
  }
  return false;
}

void BackgroundJobs::Close() noexcept {
  Worker& w = TheWorker();
  std::deque<Pending> dropped;
  {
    std::lock_guard hold(w.lock);
    group_->closed = true;
    for (auto it = w.queue.begin(); it != w.queue.end();) {
      if (it->group == group_) {
        dropped.push_back(std::move(*it));
        it = w.queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Destroyed here, without the lock: a job's captures may be anything.
}

void BackgroundJobs::Wait() noexcept {
  Worker& w = TheWorker();
  std::unique_lock hold(w.lock);
  if (std::this_thread::get_id() == w.thread_id) return;
  w.done.wait(hold, [&] { return w.running != group_; });
}

bool BackgroundJobs::IsClosed() const noexcept {
  Worker& w = TheWorker();
  std::lock_guard hold(w.lock);
  return group_->closed;
}

}  // namespace tov
