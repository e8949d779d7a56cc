// A title input system that forwards every call to another one. Test doubles
// derive from it and override only the calls they observe or hold back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "tov/hid/input.h"

namespace tov::test {

/// Forwards every operation to `real`; override what a test needs to see.
class ForwardingInputSystem : public hid::IInputSystem {
 public:
  /// Forwards to `real`, which must outlive this object.
  explicit ForwardingInputSystem(hid::IInputSystem& real) : real_(real) {}

  // The pointer comes straight from `real_`, so calls made through it go past this object and past
  // whatever a derived class overrides.
  hid::InputSettings* GetSettings() override { return real_.GetSettings(); }
  // The view is passed on without a copy, so it stays valid only as long as the one `real_`
  // returned.
  std::string_view GetName() const override { return real_.GetName(); }
  bool IsSuspended() const override { return real_.IsSuspended(); }
  bool IsPointerOwned() const override { return real_.IsPointerOwned(); }
  bool IsKeyDown(std::uint16_t key) const override { return real_.IsKeyDown(key); }
  bool IsMouseButtonDown(std::uint8_t button) const override { return real_.IsMouseButtonDown(button); }
  std::uint8_t GetModifiers() const override { return real_.GetModifiers(); }
  void SuspendInput() override { real_.SuspendInput(); }
  void ResumeInput() override { real_.ResumeInput(); }
  void GetPointerPosition(float& x, float& y) const override { real_.GetPointerPosition(x, y); }
  // Nothing is buffered here: `real_` writes straight into the caller's variables, so a call
  // through this object has the same effect on it as a direct one.
  void TakePointerDelta(float& dx, float& dy) override { real_.TakePointerDelta(dx, dy); }
  float TakeWheel() override { return real_.TakeWheel(); }
  std::string TakeText() override { return real_.TakeText(); }
  bool PollEvent(hid::InputEvent& event) override { return real_.PollEvent(event); }
  std::size_t GetPendingEventCount() const override { return real_.GetPendingEventCount(); }
  void ClearEvents() override { real_.ClearEvents(); }
  void GetWindowSize(std::uint32_t& width, std::uint32_t& height) const override {
    real_.GetWindowSize(width, height);
  }
  bool HasFocus() const override { return real_.HasFocus(); }
  // The listener is registered with `real_`, not with this object, so overriding `PollEvent` does
  // not filter what it receives. The returned guard is the one `real_` made.
  ScopeGuard SubscribeEvents(std::move_only_function<void(const hid::InputEvent&)> listener) override {
    // A move-only function cannot be copied, so without the move this would not compile.
    return real_.SubscribeEvents(std::move(listener));
  }
  std::uint64_t GetDeliveredCount() const override { return real_.GetDeliveredCount(); }
  void ResetState() override { real_.ResetState(); }
  // `real_` gets the caller's own event, so any change it makes to it is visible to the caller. An
  // override holds an event back by not calling this version, and lets it through later by calling
  // it.
  void DeliverInput(hid::InputEvent& event) override { real_.DeliverInput(event); }
  void SetPointerOwned(bool owned) override { real_.SetPointerOwned(owned); }
  std::uint8_t GetWantedPointerMode() const override { return real_.GetWantedPointerMode(); }
  ScopeGuard SubscribePointerMode(std::move_only_function<void()> listener) override {
    return real_.SubscribePointerMode(std::move(listener));
  }
  hid::IInputBindings* GetBindings() override { return real_.GetBindings(); }
  void SetWantedPointerMode(std::uint8_t mode) override { real_.SetWantedPointerMode(mode); }
  bool IsAcceptingInput() const override { return real_.IsAcceptingInput(); }
  // A failed parse comes back as the same failed result; nothing is checked or replaced here.
  Result<std::uint32_t> ParseChord(std::string_view text) const override { return real_.ParseChord(text); }
  std::string FormatChord(std::uint32_t chord) const override { return real_.FormatChord(chord); }

 protected:
  // Protected so that overrides can reach the wrapped system directly, without going through their
  // own overrides again.
  hid::IInputSystem& real_;  ///< where every call goes
};

}  // namespace tov::test
