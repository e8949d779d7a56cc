// BindTable: the UI's key bindings. Each binding maps a key chord to an
// action and keeps the chord as text in a string setting of the scope
// "ui.bind", so the user rebinds it like any other setting (console,
// settings overlay, configuration file).
//
// A chord is 32 bits: bits 0-15 the Windows virtual-key code (0: no key),
// bits 16-23 the modifier mask (1 Shift, 2 Ctrl, 4 Alt), bits 24-31 zero.
// The table only ever works with that number; the text form belongs to the
// title's input system (FormatChord / ParseChord).
//
// Threads. Register, Unregister, SetInput, SetRegistry, Dispatch and Clear
// run on the UI thread. The change callbacks of the bind settings run on
// whichever thread wrote the setting. `lock` guards `registry`, `input`,
// the sequence of entries and every entry's `chord`; the other entry fields
// (`owner`, `subscription`, `registered`) are touched by the UI thread only,
// and `id`/`owner` never change while an entry is in the sequence. The
// lock is never held while the registry, the input system, a setting's
// subscription or an action runs (see bind_table.cpp for why each matters).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tov/base/scope_guard.h"
#include "tov/base/settings.h"
#include "tov/hid/input.h"
#include "tov/host/services.h"

namespace tov::ui {

/// The key bindings of the UI: chords, their actions and their "ui.bind" settings.
class BindTable {
 public:
  /// What a binding does; runs on the UI thread inside Dispatch.
  using Action = std::move_only_function<void()>;

  /// The setting owner of one binding: scope "ui.bind", one string setting holding the chord text.
  class BindOwner final : public SettingOwner {
   public:
    /// An owner whose setting is `setting_name` with the default chord text and help text given.
    BindOwner(std::string_view setting_name, std::string default_text, std::string_view help);
    /// Destroys the setting, then the owner base.
    ~BindOwner() override;

    /// The chord text; flagged as a key chord (bind flag 1), applied at once (apply mode 0).
    Setting<std::string> setting;
  };

  /// One binding, in registration order.
  struct BindEntry {
    std::string id;                      ///< the name it was registered under
    std::string setting_name;            ///< `id` without a leading "bind_"
    std::string help;                    ///< the setting's help text
    std::unique_ptr<BindOwner> owner;    ///< holds the bind setting
    ScopeGuard subscription;             ///< ends the subscription to the setting's changes
    std::uint32_t chord = 0;             ///< the chord that triggers the action now (under `lock`)
    std::shared_ptr<Action> action;      ///< shared so a running action outlives its removal
    bool registered = false;             ///< `owner` is registered with `registry`
  };

  /// An empty table without registry and input system.
  BindTable() noexcept;
  /// Unregisters every bind setting and destroys the entries (as Clear).
  ~BindTable();
  BindTable(const BindTable&) = delete;
  BindTable& operator=(const BindTable&) = delete;

  /// Adds a binding under `id` with its default chord, help text and action, and
  /// registers its setting when a registry is set. A second registration under the
  /// same id adds a second entry (whose setting name the registry then refuses).
  void Register(std::string_view id, std::uint32_t default_chord, std::string_view help, Action action);
  /// Removes the first binding registered under `id`, with its setting; unknown ids do nothing.
  void Unregister(std::string_view id);
  /// Runs the first binding whose chord has the event's key and exactly its modifiers;
  /// true when an action ran. Only key-down events with a key code other than 0 match.
  bool Dispatch(const hid::InputEvent& event);
  /// Gives the table the input system that formats and parses chord texts (null: none).
  void SetInput(hid::IInputSystem* input_system);
  /// Gives the table the registry its settings live in (null: takes them out of the old one).
  void SetRegistry(ISettingsRegistry* settings_registry);
  /// Unregisters every bind setting, forgets the registry and destroys every entry.
  void Clear();

  /// The chord of the first binding under `id` now, or none when there is no such binding.
  std::optional<std::uint32_t> GetChord(std::string_view id) const;
  /// Runs the first binding whose chord is exactly `chord` (a pad chord, made by the UI
  /// system from the buttons held); true when an action ran.
  bool DispatchChord(std::uint32_t chord);
  /// Whether some binding with an action has exactly this chord (key and modifiers).
  bool Binds(std::uint32_t chord) const;
  /// The number of bindings.
  std::size_t Size() const;

 private:
  // Registers one entry's owner with the registry, subscribes to its setting and
  // applies a value the setting got before (UI thread, no lock held).
  void RegisterEntry(BindEntry& entry);
  // Ends an entry's subscription and takes its owner out of `from` (UI thread, no lock held).
  void UnregisterEntry(BindEntry& entry, ISettingsRegistry* from);
  // Parses a new chord text of the binding `id` and makes it the chord (any thread, no lock held).
  void ApplyText(std::string_view id, const std::string& text);
  // The entry at `index`, or null past the end; needs `lock`.
  BindEntry* EntryAtLocked(std::size_t index);
  // `registry` and `input` as they are now, read under `lock`.
  ISettingsRegistry* CurrentRegistry() const;
  hid::IInputSystem* CurrentInput() const;
  // Calls `visit` for every entry in order, taking `lock` only to find each one
  // (UI thread, no lock held).
  template <class Visit>
  void ForEachEntry(Visit&& visit);
  // The first entry with that id, or null; needs `lock`.
  BindEntry* FindLocked(std::string_view id);

  mutable std::mutex lock;                 // guards registry, input, the entry sequence and each chord
  std::deque<BindEntry> entries;           // registration order: the first match wins
  ISettingsRegistry* registry = nullptr;   // borrowed, may be null
  hid::IInputSystem* input = nullptr;      // borrowed, may be null
};

/// One binding of the table.
using BindEntry = BindTable::BindEntry;

}  // namespace tov::ui
