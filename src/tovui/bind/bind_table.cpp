// BindTable: registration, rebinding through the settings, dispatch.
//
// Locking order and why it looks the way it does
// -----------------------------------------------
// `lock` is a leaf for everything outside the table: while it is held the
// table calls no registry, no input system, no subscription and no action.
//   - The registry: RegisterOwner writes values kept from the configuration
//     file or command line into the setting, which notifies observers; those
//     observers (ours among them) take `lock`. UnregisterOwner waits for other
//     threads still inside the owner's settings, and such a thread may be in
//     ApplyText waiting for `lock`. Holding `lock` across either call would
//     deadlock.
//   - The input system: FormatChord / ParseChord are the host's code and may
//     take the host's locks; keeping them out of `lock` keeps the two
//     independent.
//   - Actions: an action toggles overlays, which may register or unregister
//     bindings and so re-enter the table. Dispatch copies the shared action
//     under the lock and calls it after releasing it; the copy keeps the
//     callable alive even when the action removes its own binding.
//   - Destruction: Unregister and Clear move entries out under the lock and
//     destroy them after releasing it, because destroying an entry may drop
//     the last reference to an action, whose captured state may do anything.
// The only lock taken while `lock` is held is a setting's own value lock
// (Setting::Get in ApplyText). Setting code never takes any other lock while
// holding its value lock and never runs observers under it, so the order
// table lock -> setting lock cannot close a cycle.
//
// Fields besides `registry`, `input`, the sequence and the chords (`owner`,
// `subscription`, `registered`) are written by the UI thread only. The UI
// thread may read the sequence without the lock because only it changes the
// sequence; it does so under the lock, since change callbacks of other
// threads walk the sequence.
#include "bind/bind_table.h"

#include <utility>

#include "base/log_categories.h"
#include "tov/hid/keys.h"

namespace tov::ui {
namespace {

constexpr std::string_view kBindScope = "ui.bind";
constexpr std::string_view kBindPrefix = "bind_";

// Settings are named after the binding, without the "bind_" prefix some
// callers use for their ids: "bind_zoom" is the setting ui.bind.zoom.
std::string_view SettingNameOf(std::string_view id) noexcept {
  if (id.size() > 4 && id.starts_with(kBindPrefix)) id.remove_prefix(kBindPrefix.size());
  return id;
}

}  // namespace

// ---------------------------------------------------------------------------
// BindOwner
// ---------------------------------------------------------------------------

BindTable::BindOwner::BindOwner(std::string_view setting_name, std::string default_text, std::string_view help)
    : SettingOwner(kBindScope), setting(*this, setting_name, std::move(default_text), help) {
  // The flag makes the settings browser show the text as a key with Rebind and Reset.
  setting.EditConstraints().bind = 1;
}

BindTable::BindOwner::~BindOwner() = default;

// ---------------------------------------------------------------------------
// Table
// ---------------------------------------------------------------------------

BindTable::BindTable() noexcept = default;

BindTable::~BindTable() { Clear(); }

BindTable::BindEntry* BindTable::EntryAtLocked(std::size_t index) {
  return index < entries.size() ? &entries[index] : nullptr;
}

ISettingsRegistry* BindTable::CurrentRegistry() const {
  std::lock_guard guard(lock);
  return registry;
}

hid::IInputSystem* BindTable::CurrentInput() const {
  std::lock_guard guard(lock);
  return input;
}

template <class Visit>
void BindTable::ForEachEntry(Visit&& visit) {
  // One entry per turn of the lock: `visit` calls the registry, which must never
  // run under it. Only this thread changes the sequence, so an entry stays valid.
  for (std::size_t i = 0;; ++i) {
    BindEntry* entry;
    {
      std::lock_guard guard(lock);
      entry = EntryAtLocked(i);
    }
    if (entry == nullptr) return;
    visit(*entry);
  }
}

BindTable::BindEntry* BindTable::FindLocked(std::string_view id) {
  for (BindEntry& entry : entries) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

void BindTable::Register(std::string_view id, std::uint32_t default_chord, std::string_view help, Action action) {
  hid::IInputSystem* formatter = CurrentInput();
  // Without an input system there is no text form: the default text stays empty.
  std::string default_text = formatter ? formatter->FormatChord(default_chord) : std::string();

  // Everything of the entry is built before it joins the sequence, so the lock
  // covers only the append.
  BindEntry fresh;
  fresh.id = std::string(id);
  fresh.setting_name = std::string(SettingNameOf(id));
  fresh.help = std::string(help);
  fresh.action = std::make_shared<Action>(std::move(action));
  fresh.chord = default_chord;
  fresh.owner = std::make_unique<BindOwner>(fresh.setting_name, std::move(default_text), fresh.help);

  BindEntry* entry;
  {
    std::lock_guard guard(lock);
    entry = &entries.emplace_back(std::move(fresh));
  }
  // Appending to a deque keeps references to its elements, and only this thread
  // erases, so `entry` stays valid.
  RegisterEntry(*entry);
}

void BindTable::RegisterEntry(BindEntry& entry) {
  ISettingsRegistry* target = CurrentRegistry();
  if (target == nullptr || entry.registered) return;

  if (auto result = target->RegisterOwner(*entry.owner); !result) {
    // The binding keeps working by its chord; only its setting is not visible.
    LogUi(log::Level::Warn, "{}", result.error().message);
    return;
  }
  entry.registered = true;
  entry.subscription =
      entry.owner->setting.Subscribe([this, id = entry.id](const std::string& text) { ApplyText(id, text); });

  // A value the setting got before the subscription existed (from the configuration
  // file or command line while registering, or written while it was unregistered)
  // takes effect now. A setting still on its default layer has nothing to apply:
  // its chord already is the default chord, and its default text may be empty
  // because no input system was there to format it, which must not unbind the key.
  if (entry.owner->setting.GetLayer() != SettingLayer::Default) ApplyText(entry.id, entry.owner->setting.Get());
}

void BindTable::UnregisterEntry(BindEntry& entry, ISettingsRegistry* from) {
  // Subscription first: once the owner is out of the registry, no change made
  // through the registry can reach the table any more.
  entry.subscription.Reset();
  if (entry.registered) {
    if (from != nullptr) from->UnregisterOwner(*entry.owner);
    entry.registered = false;
  }
}

void BindTable::ApplyText(std::string_view id, const std::string& text) {
  hid::IInputSystem* parser = CurrentInput();
  if (parser == nullptr) return;  // no text form: the chord stays

  auto parsed = parser->ParseChord(text);
  if (!parsed) {
    LogUi(log::Level::Warn, "bind {} keeps its chord, {}", id, parsed.error().message);
    return;
  }

  std::lock_guard guard(lock);
  BindEntry* entry = FindLocked(id);
  if (entry == nullptr) return;  // unregistered meanwhile
  // Two threads writing the setting at once may have their notifications arrive
  // here in the opposite order of their writes. Only the text the setting holds
  // now may set the chord; an older one is dropped, as the newer write's own
  // notification follows (or already came). Without this the chord could end up
  // disagreeing with the setting's text for good.
  if (entry->owner->setting.Get() != text) return;
  entry->chord = *parsed;
}

bool BindTable::DispatchChord(std::uint32_t chord) {
  if (hid::ChordKey(chord) == hid::kKeyNone) return false;
  std::shared_ptr<Action> action;
  {
    std::lock_guard guard(lock);
    for (const BindEntry& entry : entries) {
      if (entry.action && *entry.action && entry.chord == chord) {
        action = entry.action;
        break;
      }
    }
  }
  if (!action) return false;
  (*action)();  // outside the lock, as Dispatch runs it
  return true;
}

bool BindTable::Binds(std::uint32_t chord) const {
  if (hid::ChordKey(chord) == hid::kKeyNone) return false;
  std::lock_guard guard(lock);
  for (const BindEntry& entry : entries) {
    if (entry.action && *entry.action && entry.chord == chord) return true;
  }
  return false;
}

bool BindTable::Dispatch(const hid::InputEvent& event) {
  if (event.type != hid::InputEventType::KeyDown || event.key == hid::kKeyNone) return false;

  std::shared_ptr<Action> action;
  {
    std::lock_guard guard(lock);
    for (const BindEntry& entry : entries) {
      if (!entry.action || !*entry.action) continue;
      const std::uint16_t key = hid::ChordKey(entry.chord);
      if (key == hid::kKeyNone || key != event.key) continue;
      if (hid::ChordModifiers(entry.chord) != event.modifiers) continue;
      action = entry.action;
      break;
    }
  }
  if (!action) return false;
  // Outside the lock: the action may add, remove or toggle overlays and so
  // re-enter the table, even remove this very binding.
  (*action)();
  return true;
}

void BindTable::Unregister(std::string_view id) {
  BindEntry* entry;
  ISettingsRegistry* from;
  {
    std::lock_guard guard(lock);
    entry = FindLocked(id);
    if (entry == nullptr) return;
    from = registry;
  }
  UnregisterEntry(*entry, from);

  BindEntry removed;
  {
    std::lock_guard guard(lock);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->id == id) {
        removed = std::move(*it);
        entries.erase(it);
        break;
      }
    }
  }
  // `removed` (owner, setting, help, action reference) is destroyed here, outside the lock.
}

void BindTable::SetInput(hid::IInputSystem* input_system) {
  std::lock_guard guard(lock);
  input = input_system;
}

void BindTable::SetRegistry(ISettingsRegistry* settings_registry) {
  ISettingsRegistry* old = CurrentRegistry();
  if (old != nullptr && old != settings_registry) {
    ForEachEntry([this, old](BindEntry& entry) { UnregisterEntry(entry, old); });
  }
  {
    std::lock_guard guard(lock);
    registry = settings_registry;
  }
  if (settings_registry == nullptr) return;
  // Entries already registered with this registry are skipped by RegisterEntry.
  ForEachEntry([this](BindEntry& entry) { RegisterEntry(entry); });
}

void BindTable::Clear() {
  ISettingsRegistry* from = CurrentRegistry();
  ForEachEntry([this, from](BindEntry& entry) { UnregisterEntry(entry, from); });

  std::deque<BindEntry> removed;
  {
    std::lock_guard guard(lock);
    registry = nullptr;
    removed.swap(entries);
  }
  // The entries die here, outside the lock.
}

std::optional<std::uint32_t> BindTable::GetChord(std::string_view id) const {
  std::lock_guard guard(lock);
  for (const BindEntry& entry : entries) {
    if (entry.id == id) return entry.chord;
  }
  return std::nullopt;
}

std::size_t BindTable::Size() const {
  std::lock_guard guard(lock);
  return entries.size();
}

}  // namespace tov::ui
