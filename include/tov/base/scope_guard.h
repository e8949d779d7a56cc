// ScopeGuard: the handle every registration and subscription hands back.
#pragma once

#include <functional>
#include <utility>

namespace tov {

/// Holds a move-only callable that runs exactly once: when the guard is
/// reset, assigned over or destroyed. An empty guard does nothing.
/// Threads: a guard is not synchronised (one thread at a time); its action
/// runs on the thread that resets it.
class ScopeGuard {
 public:
  /// An empty guard.
  ScopeGuard() noexcept = default;
  /// A guard that will run `action` once.
  explicit ScopeGuard(std::move_only_function<void()> action) noexcept : action_(std::move(action)) {}
  /// Takes over the other guard's action, leaving it empty.
  ScopeGuard(ScopeGuard&& other) noexcept : action_(std::exchange(other.action_, nullptr)) {}
  /// Runs the held action (if any) before taking over the other guard's.
  ScopeGuard& operator=(ScopeGuard&& other) noexcept {
    if (this != &other) {
      Reset();
      action_ = std::exchange(other.action_, nullptr);
    }
    return *this;
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() { Reset(); }

  /// Runs the held action now, once, and leaves the guard empty.
  void Reset() {
    if (action_) {
      auto action = std::exchange(action_, nullptr);
      action();
    }
  }
  /// Forgets the action without running it.
  void Release() noexcept { action_ = nullptr; }
  /// True while an action is held.
  explicit operator bool() const noexcept { return static_cast<bool>(action_); }

 private:
  std::move_only_function<void()> action_;
};

}  // namespace tov
