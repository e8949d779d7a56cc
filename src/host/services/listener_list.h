// ListenerList: subscribers called outside any lock, with unsubscription
// that is a real barrier.
//
// Listeners run on whichever thread notifies. Removing a listener waits
// until calls of that listener on *other* threads have returned, so the
// subscriber may destroy what the listener captured as soon as its guard is
// reset. A listener that removes itself (or another one) from inside a call
// on the same thread does not wait for itself; it is simply not called again.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tov/base/scope_guard.h"

namespace tov::host::detail {

template <class Signature>
class ListenerList : public std::enable_shared_from_this<ListenerList<Signature>> {
 public:
  using Function = std::move_only_function<Signature>;

  /// Adds a listener; the guard removes it (and does nothing once the list is gone).
  ScopeGuard Add(Function function) {
    auto entry = std::make_shared<Entry>();
    entry->function = std::move(function);
    {
      std::lock_guard guard(lock_);
      entry->id = next_id_++;
      entries_.push_back(entry);
    }
    std::weak_ptr<ListenerList> weak = this->shared_from_this();
    const std::uint64_t id = entry->id;
    return ScopeGuard([weak, id] {
      if (auto list = weak.lock()) list->Remove(id);
    });
  }

  /// Calls every listener present when the call starts (and not removed since), in order.
  template <class... Args>
  void Notify(const Args&... args) {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
      std::lock_guard guard(lock_);
      snapshot = entries_;
    }
    const auto me = std::this_thread::get_id();
    for (auto& entry : snapshot) {
      {
        std::lock_guard guard(lock_);
        if (entry->removed) continue;
        entry->callers.push_back(me);
      }
      entry->function(args...);
      {
        std::lock_guard guard(lock_);
        auto it = std::find(entry->callers.begin(), entry->callers.end(), me);
        if (it != entry->callers.end()) entry->callers.erase(it);
      }
      idle_.notify_all();
    }
  }

  /// Number of listeners.
  std::size_t Size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::uint64_t id = 0;
    Function function;
    bool removed = false;                  // guarded by lock_
    std::vector<std::thread::id> callers;  // threads inside `function`, guarded by lock_
  };

  void Remove(std::uint64_t id) {
    std::unique_lock guard(lock_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const auto& e) { return e->id == id; });
    if (it == entries_.end()) return;
    std::shared_ptr<Entry> entry = *it;
    entries_.erase(it);
    entry->removed = true;
    const auto me = std::this_thread::get_id();
    idle_.wait(guard, [&] {
      return std::all_of(entry->callers.begin(), entry->callers.end(), [me](auto t) { return t == me; });
    });
    // Destroy what the listener captured now, outside the lock, unless this
    // very thread is still inside it (a listener removing itself): then the
    // last snapshot holding the entry destroys it after the call returns.
    Function dead;
    if (entry->callers.empty()) dead = std::move(entry->function);
    guard.unlock();
  }

  mutable std::mutex lock_;
  std::condition_variable idle_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tov::host::detail
