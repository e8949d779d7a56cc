// The title's input system: input state and a bounded event queue fed by
// the UI system (DeliverInput), read by the title.
//
// Locking: one mutex for the state and the queue. Event and pointer-mode
// listeners are called after it is released, on the delivering thread.
#include <algorithm>
#include <bitset>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "listener_list.h"
#include "tov/base/utf8.h"
#include "tov/hid/keys.h"
#include "tov/host/services/chord_text.h"
#include "tov/host/services/host_log.h"
#include "tov/host/services/input_system.h"

namespace tov::hid {

// The input settings belong to whichever input system a host provides;
// this library is that provider.
InputSettings::InputSettings()
    : SettingOwner("input"), allow_rebinding(*this, "allow_rebinding", true, "Allow key bindings to be changed") {}

InputSettings::~InputSettings() = default;

}  // namespace tov::hid

namespace tov::host {
namespace {

using hid::InputEvent;
using hid::InputEventType;

using enum hid::VirtualKey;

// The buttons the title sees: left, right, middle and the two side buttons.
constexpr std::size_t kMouseButtons = hid::kMouseX2 + 1;

// The modifier bit a modifier key stands for (0 for other keys), generic and left/right codes.
std::uint8_t ModifierOfKey(std::uint16_t key) noexcept {
  switch (key) {
    case kKeyShift: case kKeyLeftShift: case kKeyRightShift: return hid::kModShift;
    case kKeyCtrl: case kKeyLeftCtrl: case kKeyRightCtrl: return hid::kModCtrl;
    case kKeyAlt: case kKeyLeftAlt: case kKeyRightAlt: return hid::kModAlt;
    // Zero for an ordinary key lets callers OR the result in or mask it out without testing the
    // key first.
    default: return 0;
  }
}

}  // namespace

// Two kinds of member are used without `lock`: `capacity`, which is const, and the listener lists,
// which have a lock of their own. The other fields are read and written under it.
struct InputSystem::State {
  // At least 1, because Enqueue makes room by popping the front once the size reaches the
  // capacity; with 0 it would pop an empty queue.
  explicit State(std::size_t capacity) : capacity(capacity < 1 ? 1 : capacity) {}

  mutable std::mutex lock;
  const std::size_t capacity;
  std::deque<InputEvent> queue;
  // One bit for each 16-bit key code, so a key from an event or a chord is in range without a
  // check.
  std::bitset<65536> keys;
  bool buttons[kMouseButtons] = {};
  // Game-controller buttons held, by pad number: PadButton bits. Pads are few.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pad_buttons;
  std::uint8_t event_modifiers = 0;  // modifier byte of the last key event
  float x = 0.0f, y = 0.0f;
  // Movement summed since the last TakePointerDelta, not the step of the latest event.
  float dx = 0.0f, dy = 0.0f;
  float wheel = 0.0f;
  std::string text;
  std::uint32_t width = 0, height = 0;
  bool focused = false;
  bool suspended = false;
  bool pointer_owned = false;
  std::uint8_t wanted_pointer_mode = hid::kPointerNormal;
  // Counts events that DeliverInput accepted; the releases made up by ReleaseAll are queued but
  // not counted here.
  std::uint64_t delivered = 0;
  std::uint64_t dropped = 0;
  // Counts only events turned away by a suspend. Those ignored for other reasons, such as a
  // release without its press, appear in no counter.
  std::uint64_t refused = 0;
  std::uint64_t suspends = 0;
  std::uint64_t resumes = 0;

  // Held by shared_ptr because Add calls shared_from_this and its guard keeps a weak_ptr: a guard
  // that outlives the input system then does nothing.
  std::shared_ptr<detail::ListenerList<void(const InputEvent&)>> event_listeners =
      std::make_shared<detail::ListenerList<void(const InputEvent&)>>();
  std::shared_ptr<detail::ListenerList<void()>> mode_listeners = std::make_shared<detail::ListenerList<void()>>();

  // Needs `lock`.
  void Enqueue(const InputEvent& event) {
    // The oldest event gives way to the newest. With capacity 3 and a, b, c queued, adding d
    // leaves b, c, d and raises `dropped` by one. Listeners are not affected, as they are called
    // apart from the queue.
    if (queue.size() >= capacity) {
      queue.pop_front();
      ++dropped;
    }
    queue.push_back(event);
  }

  // Needs `lock`. Ends every held key and button with a release event, so the
  // title sees each press paired with a release.
  void ReleaseAll(std::vector<InputEvent>& out) {
    // `out` must be empty on entry, since all of it is queued at the end. The caller passes the
    // same events to the listeners once the lock is released.
    for (std::size_t code = 1; code < keys.size(); ++code) {
      if (!keys.test(code)) continue;
      InputEvent up;
      up.type = InputEventType::KeyUp;
      up.key = static_cast<std::uint16_t>(code);
      out.push_back(up);
    }
    for (std::uint8_t b = 0; b < kMouseButtons; ++b) {
      if (!buttons[b]) continue;
      InputEvent up;
      up.type = InputEventType::MouseUp;
      up.button = b;
      // A made-up release has no position of its own, so it takes the last one delivered.
      up.x = x;
      up.y = y;
      out.push_back(up);
    }
    for (const auto& [pad, held] : pad_buttons) {
      for (std::uint8_t b = 0; b < hid::kPadButtonCount; ++b) {
        if ((held & (1u << b)) == 0) continue;
        InputEvent up;
        up.type = InputEventType::PadButtonUp;
        up.pad = pad;
        up.button = b;
        out.push_back(up);
      }
    }
    pad_buttons.clear();
    keys.reset();
    for (bool& b : buttons) b = false;
    event_modifiers = 0;
    // With more releases than the capacity the queue keeps just the newest ones, while `out` still
    // holds the full set for the listeners.
    for (const auto& e : out) Enqueue(e);
  }

  std::uint8_t Modifiers() const {
    // Neither source is enough alone. The event byte can report a modifier whose own press was
    // never delivered, and the key bits correct the byte: with both Shift keys down, releasing the
    // left one clears Shift in the byte, but the right key's bit puts it back.
    std::uint8_t mods = event_modifiers & 7u;
    for (std::uint16_t code : {kKeyShift, kKeyCtrl, kKeyAlt, kKeyLeftShift, kKeyRightShift, kKeyLeftCtrl,
                               kKeyRightCtrl, kKeyLeftAlt, kKeyRightAlt}) {
      if (keys.test(code)) mods |= ModifierOfKey(code);
    }
    return mods;
  }
};

InputSystem::InputSystem(std::size_t event_capacity) : state_(std::make_unique<State>(event_capacity)) {
  // The bindings call this without holding their own lock, so IsChordHeld is free to take the
  // state's.
  bindings_.SetChordQuery([this](std::uint32_t chord) { return IsChordHeld(chord); });
}

// The query captures `this`, so it is taken out before the members go; without a query,
// IsActionDown answers false.
InputSystem::~InputSystem() { bindings_.SetChordQuery(nullptr); }

hid::InputSettings* InputSystem::GetSettings() { return &settings_; }

std::string_view InputSystem::GetName() const { return "host"; }

bool InputSystem::IsSuspended() const {
  std::lock_guard guard(state_->lock);
  return state_->suspended;
}

bool InputSystem::IsPointerOwned() const {
  std::lock_guard guard(state_->lock);
  return state_->pointer_owned;
}

bool InputSystem::IsKeyDown(std::uint16_t key) const {
  std::lock_guard guard(state_->lock);
  return key != kKeyNone && state_->keys.test(key);
}

bool InputSystem::IsMouseButtonDown(std::uint8_t button) const {
  std::lock_guard guard(state_->lock);
  return button < kMouseButtons && state_->buttons[button];
}

std::uint8_t InputSystem::GetModifiers() const {
  std::lock_guard guard(state_->lock);
  return state_->Modifiers();
}

// Suspends do not nest: a second call only raises the counter, and one ResumeInput ends the
// suspend however many calls came before.
void InputSystem::SuspendInput() {
  std::vector<InputEvent> released;
  {
    std::lock_guard guard(state_->lock);
    ++state_->suspends;
    if (state_->suspended) return;
    state_->suspended = true;
    // Done under the same lock that sets the flag, so no press can arrive between the two and stay
    // held through the suspend.
    state_->ReleaseAll(released);
  }
  for (const auto& e : released) state_->event_listeners->Notify(e);
}

// Nothing held before the suspend comes back. Such a key counts as down again only after a new
// KeyDown, and its late KeyUp is ignored.
void InputSystem::ResumeInput() {
  std::lock_guard guard(state_->lock);
  ++state_->resumes;
  state_->suspended = false;
}

void InputSystem::GetPointerPosition(float& x, float& y) const {
  std::lock_guard guard(state_->lock);
  x = state_->x;
  y = state_->y;
}

void InputSystem::TakePointerDelta(float& dx, float& dy) {
  std::lock_guard guard(state_->lock);
  // Read and cleared in one step under the lock, so movement delivered meanwhile is not lost.
  // Moves of 3 and 4 give 7, and the next call gives 0. Two readers would split the movement
  // between them.
  dx = std::exchange(state_->dx, 0.0f);
  dy = std::exchange(state_->dy, 0.0f);
}

float InputSystem::TakeWheel() {
  std::lock_guard guard(state_->lock);
  return std::exchange(state_->wheel, 0.0f);
}

std::string InputSystem::TakeText() {
  std::lock_guard guard(state_->lock);
  return std::exchange(state_->text, std::string());
}

bool InputSystem::PollEvent(hid::InputEvent& event) {
  std::lock_guard guard(state_->lock);
  // On an empty queue `event` is left as the caller passed it.
  if (state_->queue.empty()) return false;
  event = state_->queue.front();
  state_->queue.pop_front();
  return true;
}

std::size_t InputSystem::GetPendingEventCount() const {
  std::lock_guard guard(state_->lock);
  return state_->queue.size();
}

// Only the queue is emptied: held keys, collected text and the movement sums stay, and the dropped
// count does not rise.
void InputSystem::ClearEvents() {
  std::lock_guard guard(state_->lock);
  state_->queue.clear();
}

void InputSystem::GetWindowSize(std::uint32_t& width, std::uint32_t& height) const {
  std::lock_guard guard(state_->lock);
  width = state_->width;
  height = state_->height;
}

bool InputSystem::HasFocus() const {
  std::lock_guard guard(state_->lock);
  return state_->focused;
}

// The listener runs on the delivering thread with the state lock released, so it may call back
// into this object. Resetting the guard waits for calls still running on other threads.
ScopeGuard InputSystem::SubscribeEvents(std::move_only_function<void(const hid::InputEvent&)> listener) {
  return state_->event_listeners->Add(std::move(listener));
}

std::uint64_t InputSystem::GetDeliveredCount() const {
  std::lock_guard guard(state_->lock);
  return state_->delivered;
}

// Unlike a suspend, this makes no release events. A KeyUp or MouseUp that arrives later for a key
// or button cleared here is ignored, because its press is no longer recorded.
void InputSystem::ResetState() {
  std::lock_guard guard(state_->lock);
  state_->keys.reset();
  for (bool& b : state_->buttons) b = false;
  state_->event_modifiers = 0;
}

// Each event is checked, applied to the state, then queued and passed to the listeners. A `return`
// inside the switch discards the event altogether: it is not counted, queued or notified.
void InputSystem::DeliverInput(hid::InputEvent& event) {
  State& s = *state_;
  std::vector<InputEvent> out;
  {
    std::lock_guard guard(s.lock);
    // Focus and size changes pass even while suspended, so that HasFocus and GetWindowSize are
    // right on resume.
    const bool window_event = event.type == InputEventType::FocusGained || event.type == InputEventType::FocusLost ||
                              event.type == InputEventType::WindowResized;
    if (s.suspended && !window_event) {
      ++s.refused;
      return;
    }
    switch (event.type) {
      case InputEventType::KeyDown:
        if (event.key == kKeyNone) return;
        s.keys.set(event.key);
        // The key's own bit is added in case the event's modifier byte does not include it yet:
        // Shift pressed with a byte of 0 still records Shift. KeyUp takes the bit out in the same
        // way.
        s.event_modifiers = static_cast<std::uint8_t>((event.modifiers & 7u) | ModifierOfKey(event.key));
        break;
      case InputEventType::KeyUp:
        // A release without its press (the press went elsewhere, or the
        // release was already made up at a suspend) would confuse the title.
        if (event.key == kKeyNone || !s.keys.test(event.key)) return;
        s.keys.reset(event.key);
        s.event_modifiers = static_cast<std::uint8_t>((event.modifiers & 7u) & ~ModifierOfKey(event.key));
        break;
      case InputEventType::Char:
        if (event.character == 0) return;
        tov::string::utf8_append(s.text, static_cast<char32_t>(event.character));
        // The limit is in bytes, so the cut can land inside a character. If the text is one byte
        // too long and starts with a three-byte character, `cut` begins at 1, skips the two
        // continuation bytes (10xxxxxx) and ends at 3, removing the whole character.
        if (s.text.size() > kTextCapacity) {
          // Keep the newest text; cut at a code point boundary.
          std::size_t cut = s.text.size() - kTextCapacity;
          while (cut < s.text.size() && (static_cast<unsigned char>(s.text[cut]) & 0xC0u) == 0x80u) ++cut;
          s.text.erase(0, cut);
        }
        break;
      case InputEventType::MouseDown:
      case InputEventType::MouseUp: {
        // Guards the index into `buttons`; buttons the title does not see are discarded.
        if (event.button >= kMouseButtons) return;
        const bool down = event.type == InputEventType::MouseDown;
        if (!down && !s.buttons[event.button]) return;
        s.buttons[event.button] = down;
        s.x = event.x;
        s.y = event.y;
        break;
      }
      case InputEventType::MouseMove:
        s.x = event.x;
        s.y = event.y;
        // One NaN or infinity would spoil the sum until the next take, so such a step is left out
        // while the event itself still goes through.
        if (std::isfinite(event.dx)) s.dx += event.dx;
        if (std::isfinite(event.dy)) s.dy += event.dy;
        break;
      case InputEventType::MouseWheel:
        s.x = event.x;
        s.y = event.y;
        if (std::isfinite(event.wheel)) s.wheel += event.wheel;
        break;
      case InputEventType::FocusGained:
        s.focused = true;
        break;
      case InputEventType::FocusLost:
        // The made-up releases enter the queue and `out` before the FocusLost event, so the title
        // sees the keys go up first.
        s.focused = false;
        // Keys released while the window has no focus never arrive.
        s.ReleaseAll(out);
        break;
      case InputEventType::WindowResized:
        s.width = event.size[0];
        s.height = event.size[1];
        break;
      case InputEventType::PadButtonDown:
      case InputEventType::PadButtonUp: {
        if (event.button >= hid::kPadButtonCount) return;
        const bool down = event.type == InputEventType::PadButtonDown;
        const std::uint32_t bit = 1u << event.button;
        auto held = std::find_if(s.pad_buttons.begin(), s.pad_buttons.end(),
                                 [&](const auto& entry) { return entry.first == event.pad; });
        // As with keys, a release without its press would confuse the title.
        if (!down && (held == s.pad_buttons.end() || (held->second & bit) == 0)) return;
        // Only a press can get here without an entry, as a release was turned away above; `held`
        // is therefore valid from here on.
        if (held == s.pad_buttons.end()) held = s.pad_buttons.insert(s.pad_buttons.end(), {event.pad, 0u});
        held->second = down ? held->second | bit : held->second & ~bit;
        // Pads with nothing held keep no entry. With buttons 0 and 2 held the bits are 5;
        // releasing 2 leaves 1 and the entry stays, releasing 0 leaves 0 and it goes.
        if (held->second == 0) s.pad_buttons.erase(held);
        break;
      }
      // No state is kept for these; they are only queued and passed on.
      case InputEventType::PadAxis:
      case InputEventType::PadAdded:
      case InputEventType::PadRemoved:
        break;
      default:
        return;
    }
    ++s.delivered;
    s.Enqueue(event);
    // Copied so that the listeners can be called after the lock is released.
    out.push_back(event);
  }
  for (const auto& e : out) s.event_listeners->Notify(e);
}

void InputSystem::SetPointerOwned(bool owned) {
  std::lock_guard guard(state_->lock);
  state_->pointer_owned = owned;
}

std::uint8_t InputSystem::GetWantedPointerMode() const {
  std::lock_guard guard(state_->lock);
  return state_->wanted_pointer_mode;
}

ScopeGuard InputSystem::SubscribePointerMode(std::move_only_function<void()> listener) {
  return state_->mode_listeners->Add(std::move(listener));
}

hid::IInputBindings* InputSystem::GetBindings() { return &bindings_; }

void InputSystem::SetWantedPointerMode(std::uint8_t mode) {
  // Modes are compared by value, with kPointerRelative as the highest one accepted.
  if (mode > hid::kPointerRelative) {
    log::Write(HostLogCategory(), log::Level::Warn, "pointer mode {} is not known, the mode stays", mode);
    return;
  }
  {
    std::lock_guard guard(state_->lock);
    // Listeners hear of real changes only; asking for the current mode again is silent.
    if (state_->wanted_pointer_mode == mode) return;
    state_->wanted_pointer_mode = mode;
  }
  // The call carries no mode. A listener reads it with GetWantedPointerMode, which takes the lock,
  // so the lock must be free by now.
  state_->mode_listeners->Notify();
}

bool InputSystem::IsAcceptingInput() const {
  std::lock_guard guard(state_->lock);
  return !state_->suspended;
}

Result<std::uint32_t> InputSystem::ParseChord(std::string_view text) const { return ParseChordText(text); }

std::string InputSystem::FormatChord(std::uint32_t chord) const { return FormatChordText(chord); }

bool InputSystem::IsChordHeld(std::uint32_t chord) const {
  const std::uint16_t key = ChordKey(chord);
  if (key == kKeyNone) return false;
  std::lock_guard guard(state_->lock);
  bool down = false;
  bool mouse = false;
  // Mouse buttons have key codes of their own in chords but are recorded in `buttons`, not in
  // `keys`, so the code is matched against them first.
  for (std::size_t b = 0; b < kMouseButtons; ++b) {
    if (hid::MouseButtonKey(static_cast<std::uint8_t>(b)) == key) {
      down = state_->buttons[b];
      mouse = true;
    }
  }
  if (!mouse) down = state_->keys.test(key);
  if (!down) return false;
  // A modifier key chord ("Shift") holds its own modifier; only the others must match.
  const std::uint8_t own = ModifierOfKey(key);
  // The match is exact: with Ctrl+Shift+S held, the chord Ctrl+S is not held, because Shift is
  // extra. For the chord Shift alone, its own bit is masked on both sides and 0 equals 0.
  return (state_->Modifiers() & ~own) == (ChordModifiers(chord) & ~own);
}

// Counts calls, including those made while already suspended, so it can exceed the number of
// actual suspends.
std::uint64_t InputSystem::GetSuspendCount() const {
  std::lock_guard guard(state_->lock);
  return state_->suspends;
}

std::uint64_t InputSystem::GetResumeCount() const {
  std::lock_guard guard(state_->lock);
  return state_->resumes;
}

std::uint64_t InputSystem::GetDroppedEventCount() const {
  std::lock_guard guard(state_->lock);
  return state_->dropped;
}

std::uint64_t InputSystem::GetRefusedWhileSuspendedCount() const {
  std::lock_guard guard(state_->lock);
  return state_->refused;
}

// Needs no lock, as the capacity is const. It is the value in force, so a requested 0 reads as 1.
std::size_t InputSystem::GetEventCapacity() const noexcept { return state_->capacity; }

}  // namespace tov::host
