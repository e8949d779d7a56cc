// The title's key bindings: named actions, each bound to any number of
// chords; several actions may share a chord. The key handle the settings
// browser asks about is simply the chord.
#include <algorithm>

#include <fmt/format.h>

#include "tov/host/host_services.h"

namespace tov::host {

InputBindings::InputBindings() = default;
InputBindings::~InputBindings() = default;

void InputBindings::AddAction(std::uint32_t action, std::string_view name) {
  std::lock_guard guard(lock_);
  for (auto& known : actions_) {
    if (known.id == action) {
      known.name = std::string(name);
      return;
    }
  }
  actions_.push_back(Action{action, std::string(name)});
}

void InputBindings::RemoveAction(std::uint32_t action) {
  std::lock_guard guard(lock_);
  std::erase_if(actions_, [action](const Action& a) { return a.id == action; });
  std::erase_if(binds_, [action](const hid::BindingEntry& b) { return b.action == action; });
}

Result<void> InputBindings::Bind(std::uint32_t action, std::uint32_t chord) {
  if (ChordKey(chord) == 0) {
    return MakeError(ErrorCode::InvalidArgument, fmt::format("a binding needs a key, chord 0x{:X} has none", chord));
  }
  if ((chord & ~MakeChord(0xFFFF, 7)) != 0) {
    return MakeError(ErrorCode::InvalidArgument, fmt::format("chord 0x{:X} has bits beyond the modifiers", chord));
  }
  std::lock_guard guard(lock_);
  const bool known = std::any_of(actions_.begin(), actions_.end(), [action](const Action& a) { return a.id == action; });
  if (!known) return MakeError(ErrorCode::NotFound, fmt::format("unknown action {}", action));
  const bool bound = std::any_of(binds_.begin(), binds_.end(),
                                 [&](const hid::BindingEntry& b) { return b.action == action && b.chord == chord; });
  if (!bound) binds_.push_back(hid::BindingEntry{chord, action});
  return {};
}

std::vector<hid::BindingEntry> InputBindings::ListBinds(std::uint32_t handle) const {
  std::lock_guard guard(lock_);
  std::vector<hid::BindingEntry> out;
  for (const auto& bind : binds_) {
    if (bind.chord == handle) out.push_back(bind);
  }
  return out;
}

void InputBindings::Unbind(std::uint32_t action, std::uint32_t chord) {
  std::lock_guard guard(lock_);
  std::erase_if(binds_, [&](const hid::BindingEntry& b) { return b.action == action && b.chord == chord; });
}

std::string InputBindings::GetActionName(std::uint32_t action) const {
  std::lock_guard guard(lock_);
  for (const auto& known : actions_) {
    if (known.id == action) return known.name;
  }
  return {};
}

std::vector<std::uint32_t> InputBindings::ListActions() const {
  std::lock_guard guard(lock_);
  std::vector<std::uint32_t> out;
  out.reserve(actions_.size());
  for (const auto& known : actions_) out.push_back(known.id);
  return out;
}

std::optional<std::uint32_t> InputBindings::FindAction(std::uint32_t chord) const {
  std::lock_guard guard(lock_);
  for (const auto& bind : binds_) {
    if (bind.chord == chord) return bind.action;
  }
  return std::nullopt;
}

bool InputBindings::IsActionDown(std::uint32_t action) const {
  std::vector<std::uint32_t> chords;
  std::function<bool(std::uint32_t)> is_held;
  {
    std::lock_guard guard(lock_);
    if (!is_held_) return false;
    is_held = is_held_;
    for (const auto& bind : binds_) {
      if (bind.action == action) chords.push_back(bind.chord);
    }
  }
  // Asked outside our lock: the query takes the input system's.
  return std::any_of(chords.begin(), chords.end(), [&](std::uint32_t chord) { return is_held(chord); });
}

std::optional<std::uint32_t> InputBindings::ActionOf(std::uint32_t handle, const hid::BindingEntry& entry) const {
  if (entry.chord != handle) return std::nullopt;
  std::lock_guard guard(lock_);
  const bool bound = std::any_of(binds_.begin(), binds_.end(), [&](const hid::BindingEntry& b) {
    return b.action == entry.action && b.chord == handle;
  });
  if (!bound) return std::nullopt;
  return entry.action;
}

std::optional<std::uint32_t> InputBindings::FindBind(std::string_view name) const {
  std::optional<std::uint32_t> chord;
  // A bind setting's full name first: its current text is the chord.
  if (ISettingsRegistry* registry = registry_.load(std::memory_order_acquire)) {
    if (auto setting = registry->FindSetting(name); setting && (*setting)->GetConstraints().bind != 0) {
      if (auto parsed = ParseChordText((*setting)->GetText())) chord = *parsed;
    }
  }
  if (!chord) {
    if (auto parsed = ParseChordText(name)) chord = *parsed;
  }
  if (!chord || ChordKey(*chord) == 0) return std::nullopt;
  std::lock_guard guard(lock_);
  const bool any = std::any_of(binds_.begin(), binds_.end(), [&](const hid::BindingEntry& b) { return b.chord == *chord; });
  if (!any) return std::nullopt;
  return chord;
}

void InputBindings::SetSettingsRegistry(ISettingsRegistry* registry) noexcept {
  registry_.store(registry, std::memory_order_release);
}

void InputBindings::SetChordQuery(std::function<bool(std::uint32_t chord)> is_held) {
  std::lock_guard guard(lock_);
  is_held_ = std::move(is_held);
}

}  // namespace tov::host
