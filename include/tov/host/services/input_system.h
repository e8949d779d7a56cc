// InputSystem: the title's input state and event queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/scope_guard.h"
#include "tov/hid/input.h"
#include "tov/host/services/input_bindings.h"

namespace tov::host {

/// "tov::hid::IInputSystem" version 2: the title's input state and event queue.
///
/// Held keys and buttons, pointer position, accumulated motion and wheel, typed text,
/// window size and focus follow the delivered events. Delivered events wait in a
/// bounded queue (the oldest is dropped and counted when it is full) and go to the
/// event listeners, which run on the delivering thread outside any lock. While input
/// is suspended, key, text and mouse events are dropped; window events still count.
/// Suspending, and losing focus, release every held key and button: the title
/// receives a KeyUp or MouseUp for each, so it never sees a key stuck down.
/// A release of a key or button that is not held is dropped. GetDeliveredCount
/// counts the events accepted from DeliverInput (made-up releases not included).
/// Once a listener's guard has been reset, the listener is not called again, and
/// calls of it on other threads have returned.
class TOV_HOST_API InputSystem final : public hid::IInputSystem {
 public:
  /// Default capacity of the event queue.
  static constexpr std::size_t kDefaultEventCapacity = 1024;
  /// Default cap of the typed text kept between TakeText calls, in bytes.
  static constexpr std::size_t kTextCapacity = 16384;
  /// An input system whose queue keeps at most `event_capacity` events (at least 1).
  explicit InputSystem(std::size_t event_capacity = kDefaultEventCapacity);
  ~InputSystem() override;

  hid::InputSettings* GetSettings() override;
  std::string_view GetName() const override;
  bool IsSuspended() const override;
  bool IsPointerOwned() const override;
  bool IsKeyDown(std::uint16_t key) const override;
  bool IsMouseButtonDown(std::uint8_t button) const override;
  std::uint8_t GetModifiers() const override;
  void SuspendInput() override;
  void ResumeInput() override;
  void GetPointerPosition(float& x, float& y) const override;
  void TakePointerDelta(float& dx, float& dy) override;
  float TakeWheel() override;
  std::string TakeText() override;
  bool PollEvent(hid::InputEvent& event) override;
  std::size_t GetPendingEventCount() const override;
  void ClearEvents() override;
  void GetWindowSize(std::uint32_t& width, std::uint32_t& height) const override;
  bool HasFocus() const override;
  /// Calls `listener` with every delivered event until the guard is reset.
  ScopeGuard SubscribeEvents(std::move_only_function<void(const hid::InputEvent&)> listener) override;
  std::uint64_t GetDeliveredCount() const override;
  void ResetState() override;
  void DeliverInput(hid::InputEvent& event) override;
  void SetPointerOwned(bool owned) override;
  std::uint8_t GetWantedPointerMode() const override;
  ScopeGuard SubscribePointerMode(std::move_only_function<void()> listener) override;
  hid::IInputBindings* GetBindings() override;
  void SetWantedPointerMode(std::uint8_t mode) override;
  bool IsAcceptingInput() const override;
  Result<std::uint32_t> ParseChord(std::string_view text) const override;
  std::string FormatChord(std::uint32_t chord) const override;

  /// The concrete bindings (to give them a registry).
  InputBindings& Bindings() noexcept { return bindings_; }
  /// Whether a chord is held: its key (or mouse button) down with exactly its modifiers.
  bool IsChordHeld(std::uint32_t chord) const;
  /// Calls of SuspendInput so far.
  std::uint64_t GetSuspendCount() const;
  /// Calls of ResumeInput so far.
  std::uint64_t GetResumeCount() const;
  /// Events that fell out of the full queue.
  std::uint64_t GetDroppedEventCount() const;
  /// Input events refused while suspended.
  std::uint64_t GetRefusedWhileSuspendedCount() const;
  /// The queue's capacity.
  std::size_t GetEventCapacity() const noexcept;

 private:
  struct State;
  hid::InputSettings settings_;
  InputBindings bindings_;
  std::unique_ptr<State> state_;
};

}  // namespace tov::host
