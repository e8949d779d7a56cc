// InputBindings: the title's named actions and the chords bound to them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/hid/input.h"
#include "tov/host/services.h"

namespace tov::host {

/// The key bindings of the process as the settings browser asks about them:
/// the title's named actions bound to chords and, once a registry is given,
/// every bind setting of that registry (a setting whose constraint record has
/// the bind flag), each counting as one more action bound to the chord its
/// text names. Keys the UI binds and keys the title binds then collide visibly.
///
/// Handles. A chord text names the chord itself, and the chord is its handle.
/// A bind setting's full name gets a handle of its own (kSettingHandleBit set,
/// stable per name) that stands for the chord the setting holds at the time of
/// asking, minus the setting itself: ListBinds on it lists what *else* the key
/// does. In those lists, action ids with kSettingHandleBit set stand for bind
/// settings; a title should keep its own action ids below that bit.
class TOV_HOST_API InputBindings final : public hid::IInputBindings {
 public:
  /// No actions, no bindings.
  InputBindings();
  ~InputBindings() override;
  /// Declares an action; a known id is renamed.
  void AddAction(std::uint32_t action, std::string_view name) override;
  /// Removes an action and its bindings.
  void RemoveAction(std::uint32_t action) override;
  /// Binds a declared action to a chord; NotFound for an unknown action,
  /// InvalidArgument for a chord without a key or with bits beyond the modifiers.
  Result<void> Bind(std::uint32_t action, std::uint32_t chord) override;
  /// Set in handles and action ids that stand for bind settings.
  static constexpr std::uint32_t kSettingHandleBit = 0x80000000u;

  /// The bindings of a handle's chord: the title's in binding order, then the
  /// bind settings holding that chord in registry order (without the asking
  /// setting, for a setting's handle). Empty for an unknown handle.
  std::vector<hid::BindingEntry> ListBinds(std::uint32_t handle) const override;
  /// Removes the binding of an action to a chord.
  void Unbind(std::uint32_t action, std::uint32_t chord) override;
  /// The name of an action, empty if unknown.
  std::string GetActionName(std::uint32_t action) const override;
  /// Declared action ids, in declaration order.
  std::vector<std::uint32_t> ListActions() const override;
  /// The action bound to the chord first.
  std::optional<std::uint32_t> FindAction(std::uint32_t chord) const override;
  /// Whether a chord of the action is held (needs a chord query).
  bool IsActionDown(std::uint32_t action) const override;
  /// The entry's action while it is still bound to the handle's chord (a bind
  /// setting's entry: while that setting still holds the chord).
  std::optional<std::uint32_t> ActionOf(std::uint32_t handle, const hid::BindingEntry& entry) const override;
  /// The handle of a bind setting's full name (through the registry) or of a
  /// chord text, when anything (else) is bound to that chord; none otherwise.
  std::optional<std::uint32_t> FindBind(std::string_view name) const override;

  /// The registry FindBind resolves bind setting names through, read with its owners
  /// pinned (null: chord texts only).
  void SetSettingsRegistry(ISettingsPins* registry) noexcept;
  /// Tells IsActionDown which chords are held now.
  void SetChordQuery(std::function<bool(std::uint32_t chord)> is_held);

 private:
  struct Action {
    std::uint32_t id;
    std::string name;
  };
  // What a handle stands for: its chord now, and the bind setting that asked.
  struct Query {
    std::uint32_t chord = 0;
    std::string asker;  // full name; empty for a chord handle
  };
  std::optional<Query> Resolve(std::uint32_t handle) const;
  // The chord a bind setting of the registry holds now; none when it is no bind setting or its text is no chord.
  std::optional<std::uint32_t> BindSettingChord(std::string_view name) const;
  // The stable index of a bind setting's name (added on first use); needs lock_.
  std::uint32_t SettingIndex(std::string_view name) const;
  // The names of the registry's bind settings, in its order, read again only when its
  // owners changed (or every time, from a registry that does not count them).
  std::vector<std::string> BindSettingNames(ISettingsPins& registry) const;

  mutable std::mutex lock_;
  std::vector<Action> actions_;
  std::vector<hid::BindingEntry> binds_;
  std::function<bool(std::uint32_t)> is_held_;
  mutable std::vector<std::string> setting_names_;  // index | kSettingHandleBit names a bind setting
  // What BindSettingNames found, and the owners' generation it found it at (under lock_).
  mutable std::vector<std::string> bind_names_;
  mutable std::optional<std::uint64_t> bind_names_generation_;
  std::atomic<ISettingsPins*> registry_{nullptr};
};

}  // namespace tov::host
