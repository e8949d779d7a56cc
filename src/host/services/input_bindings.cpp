// The key bindings: the title's named actions, each bound to any number of
// chords (several actions may share a chord), and the registry's bind
// settings, which the settings browser asks about by name. A chord text's
// handle is the chord; a bind setting's handle names the setting, so that the
// answer can leave the asking setting out.
//
// The registry is asked outside our lock: its calls take the registry's and
// the settings' locks, and a setting's observers may call back into us.
#include <algorithm>

#include <fmt/format.h>

#include "tov/host/services/chord_text.h"
#include "tov/host/services/input_bindings.h"
#include "tov/host/services/settings_registry.h"

namespace tov::host {

InputBindings::InputBindings() = default;
InputBindings::~InputBindings() = default;

// Adding a known id again only renames it: its chords and its place in the list stay.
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

// Takes the action and its chords away under one lock, so no reader finds a bind whose action is
// gone.
void InputBindings::RemoveAction(std::uint32_t action) {
  std::lock_guard guard(lock_);
  std::erase_if(actions_, [action](const Action& a) { return a.id == action; });
  std::erase_if(binds_, [action](const hid::BindingEntry& b) { return b.action == action; });
}

// The action must have been added first, otherwise the result is NotFound. Binding the same pair
// twice succeeds and leaves one entry, while one chord may serve several actions.
Result<void> InputBindings::Bind(std::uint32_t action, std::uint32_t chord) {
  if (ChordKey(chord) == 0) {
    return MakeError(ErrorCode::InvalidArgument, fmt::format("a binding needs a key, chord 0x{:X} has none", chord));
  }
  // The mask is a chord with key 0xFFFF and modifiers 7. A bit outside it is refused rather than
  // stripped, because lookups compare whole chords and would never match it.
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
  const std::optional<Query> query = Resolve(handle);
  if (!query) return {};
  std::vector<hid::BindingEntry> out;
  {
    std::lock_guard guard(lock_);
    for (const auto& bind : binds_) {
      if (bind.chord == query->chord) out.push_back(bind);
    }
  }
  ISettingsPins* registry = registry_.load(std::memory_order_acquire);
  if (registry == nullptr) return out;
  // The bind settings only, each looked up by name: a settings browser asks this for
  // every bind row it shows, in every frame, of a registry of any size.
  for (const std::string& name : BindSettingNames(*registry)) {
    if (name == query->asker) continue;
    const std::optional<std::uint32_t> chord = BindSettingChord(name);
    if (!chord || *chord != query->chord) continue;
    std::lock_guard guard(lock_);
    out.push_back(hid::BindingEntry{query->chord, kSettingHandleBit | SettingIndex(name)});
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

// The earliest bind wins when actions share a chord: with action 1 and then action 2 on it, the
// answer is 1, and 2 once action 1 is unbound. Bind settings are not considered; ListBinds covers
// those.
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
    // Copied so that SetChordQuery can replace the function while this call is still using it.
    is_held = is_held_;
    for (const auto& bind : binds_) {
      if (bind.action == action) chords.push_back(bind.chord);
    }
  }
  // Asked outside our lock: the query takes the input system's.
  return std::any_of(chords.begin(), chords.end(), [&](std::uint32_t chord) { return is_held(chord); });
}

// Checks an entry from ListBinds against the present state, as binds and settings may have changed
// since. It returns the entry's action while the entry still holds for the handle, and nothing
// otherwise.
std::optional<std::uint32_t> InputBindings::ActionOf(std::uint32_t handle, const hid::BindingEntry& entry) const {
  const std::optional<Query> query = Resolve(handle);
  if (!query || entry.chord != query->chord) return std::nullopt;
  if ((entry.action & kSettingHandleBit) != 0) {
    std::string name;
    {
      std::lock_guard guard(lock_);
      const std::uint32_t index = entry.action & ~kSettingHandleBit;
      if (index >= setting_names_.size()) return std::nullopt;
      name = setting_names_[index];
    }
    // The setting's text is read afresh: a setting that was rebound, cleared or removed no longer
    // gives the query's chord and is turned down.
    if (name == query->asker || BindSettingChord(name) != query->chord) return std::nullopt;
    return entry.action;
  }
  std::lock_guard guard(lock_);
  const bool bound = std::any_of(binds_.begin(), binds_.end(), [&](const hid::BindingEntry& b) {
    return b.action == entry.action && b.chord == query->chord;
  });
  if (!bound) return std::nullopt;
  return entry.action;
}

// Tries the name as a bind setting first and as chord text second. A bind setting without a usable
// chord therefore falls through to the second attempt.
std::optional<std::uint32_t> InputBindings::FindBind(std::string_view name) const {
  std::uint32_t handle = 0;
  if (BindSettingChord(name)) {
    std::lock_guard guard(lock_);
    handle = kSettingHandleBit | SettingIndex(name);
  } else if (auto parsed = ParseChordText(name); parsed && ChordKey(*parsed) != 0) {
    handle = *parsed;
  } else {
    return std::nullopt;
  }
  // A handle is given only when something is bound there. For a setting this means something other
  // than itself, so a setting alone on its chord finds nothing.
  if (ListBinds(handle).empty()) return std::nullopt;
  return handle;
}

// Turns a handle into the chord it stands for now. Without kSettingHandleBit the handle is the
// chord; with it, the remaining bits index setting_names_, and the chord comes from that setting's
// current text, so an old handle follows a rebound setting.
std::optional<InputBindings::Query> InputBindings::Resolve(std::uint32_t handle) const {
  if ((handle & kSettingHandleBit) == 0) {
    if (ChordKey(handle) == 0) return std::nullopt;
    return Query{handle, {}};
  }
  Query query;
  {
    std::lock_guard guard(lock_);
    const std::uint32_t index = handle & ~kSettingHandleBit;
    if (index >= setting_names_.size()) return std::nullopt;
    query.asker = setting_names_[index];
  }
  const std::optional<std::uint32_t> chord = BindSettingChord(query.asker);
  if (!chord) return std::nullopt;
  query.chord = *chord;
  return query;
}

std::optional<std::uint32_t> InputBindings::BindSettingChord(std::string_view name) const {
  ISettingsPins* registry = registry_.load(std::memory_order_acquire);
  if (registry == nullptr) return std::nullopt;
  // Pinned while it is read: another thread may unregister its owner meanwhile.
  SettingBase* found = nullptr;
  ScopeGuard pin;
  if (auto* ours = dynamic_cast<SettingsRegistry*>(registry)) {
    pin = ours->PinNamed(name, found);
  } else {
    std::vector<SettingBase*> settings;
    pin = registry->PinListed(name, &settings, nullptr);
    auto it = std::find_if(settings.begin(), settings.end(), [&](SettingBase* s) { return s->GetName() == name; });
    if (it != settings.end()) found = *it;
  }
  if (found == nullptr || found->GetConstraints().bind == 0) return std::nullopt;
  auto chord = ParseChordText(found->GetText());
  if (!chord || ChordKey(*chord) == 0) return std::nullopt;
  return *chord;
}

std::vector<std::string> InputBindings::BindSettingNames(ISettingsPins& registry) const {
  // A setting's bind flag is set before its owner registers (the bind table's owners
  // are made so), so the names change only with the owners.
  auto* ours = dynamic_cast<SettingsRegistry*>(&registry);
  std::optional<std::uint64_t> generation;
  if (ours != nullptr) {
    generation = ours->OwnersGeneration();
    std::lock_guard guard(lock_);
    if (bind_names_generation_ == generation) return bind_names_;
  }
  std::vector<std::string> names;
  {
    std::vector<SettingBase*> settings;
    const ScopeGuard pin = registry.PinListed({}, &settings, nullptr);
    for (SettingBase* setting : settings) {
      if (setting->GetConstraints().bind != 0) names.emplace_back(setting->GetName());
    }
  }
  std::lock_guard guard(lock_);
  bind_names_ = names;
  bind_names_generation_ = generation;
  return names;
}

// The caller must hold lock_, as this may append. Names are never removed or reordered, so an
// index stays valid in handles given out earlier: the first name gets 0, the next new one 1, and a
// repeated name its old number.
std::uint32_t InputBindings::SettingIndex(std::string_view name) const {
  for (std::size_t i = 0; i < setting_names_.size(); ++i) {
    if (setting_names_[i] == name) return static_cast<std::uint32_t>(i);
  }
  setting_names_.emplace_back(name);
  return static_cast<std::uint32_t>(setting_names_.size() - 1);
}

void InputBindings::SetSettingsRegistry(ISettingsPins* registry) noexcept {
  registry_.store(registry, std::memory_order_release);
}

// An empty function makes IsActionDown answer false. The function runs outside lock_, and a copy
// taken earlier may still be called after it was replaced here.
void InputBindings::SetChordQuery(std::function<bool(std::uint32_t chord)> is_held) {
  std::lock_guard guard(lock_);
  is_held_ = std::move(is_held);
}

}  // namespace tov::host
