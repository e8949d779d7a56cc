// Settings: owners, the untyped setting base, constraints, layers, the
// text conversions, and the typed setting template tov::Setting<T>.
//
// Rules this library decides (hosts and tools rely on them):
// - Names. A setting is constructed with its short name ("fullscreen") and
//   an owner with a scope ("ui"); GetName() answers the full dotted name
//   ("ui.fullscreen"), which is what the registry, the console and the
//   configuration file use. GetShortName() answers the short one.
// - Layers. Every layer keeps its own text; the highest layer that has one
//   decides the value. Default < Application < ConfigFile < CommandLine <
//   User. A write to a layer below the deciding one is kept (and validated)
//   but does not change the value until the layers above are cleared.
//   The registry's SetSettingText (console, settings overlay) writes User.
// - Checks. A text must parse as the setting's type, lie within the
//   minimum/maximum when present, and be one of the allowed values when a
//   list is present; otherwise SetText fails and nothing changes.
// - Apply modes after start-up (see RunPhase): 0 applies at once; 1 keeps
//   the new text (GetText shows it, it is saved) but the value the program
//   uses changes only at the next start of the process; 2 refuses changes
//   once the host has finished starting; 3 refuses them once a title runs.
//   A refused setting also answers IsFrozen() true.
//
// Threads: owners, settings and their text conversions may be used from any
// thread (each keeps its own lock), except EditConstraints, which belongs to
// the owner's construction. Observers run on the thread that wrote the value.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/interface.h"
#include "tov/base/scope_guard.h"

// <X11/Xlib.h> defines Bool as a macro, and a host may include it before this
// header: Bool is an enumerator name here, so the macro is set aside until the end.
#pragma push_macro("Bool")
#undef Bool

namespace tov {

class ConsoleCommand;
class SettingBase;

/// Value types of settings. The numbers are ABI.
enum class SettingType : std::uint8_t { Bool = 0, I32 = 1, I64 = 2, U32 = 3, U64 = 4, F64 = 5, String = 6, Path = 7 };

/// The layer a value was written on; higher layers win.
enum class SettingLayer : std::uint8_t { Default = 0, Application = 1, ConfigFile = 2, CommandLine = 3, User = 4 };
/// Number of layers.
inline constexpr std::size_t kSettingLayerCount = 5;

/// When a change takes effect (the one-byte code of SettingConstraints).
enum class ApplyMode : std::uint8_t {
  ApplyImmediately = 0,
  RequiresRestart = 1,
  ReadOnlyAfterStartup = 2,
  ReadOnlyAfterLaunch = 3,
};

/// Phase of the process, which the apply modes are judged against.
enum class RunPhase : std::uint8_t { Starting = 0, Started = 1, TitleLaunched = 2 };
/// Moves the process to a phase (the host calls it after start-up and when a title launches).
TOV_BASE_API void SetRunPhase(RunPhase phase) noexcept;
/// The current phase (Starting until the host says otherwise).
TOV_BASE_API RunPhase GetRunPhase() noexcept;

/// The fixed English name of a setting type: "bool", "i32", ... "path".
TOV_BASE_API std::string_view SettingTypeName(SettingType type) noexcept;
/// What a value of the type is, in words for users: "a whole number", "a number",
/// "true or false (also yes/no, on/off, 1/0)", "a text", "a path".
TOV_BASE_API std::string_view SettingTypeWords(SettingType type) noexcept;

/// What a setting accepts and how the settings browser shows it.
struct SettingConstraints {
  std::optional<double> minimum;            ///< smallest numeric value, if bounded
  std::optional<double> maximum;            ///< largest numeric value, if bounded
  std::vector<std::string> allowed_values;  ///< exact texts accepted, if not empty
  std::uint8_t apply_mode = 0;              ///< ApplyMode code
  std::uint8_t hidden = 0;                  ///< 1: not shown in the settings browser
  std::uint8_t bind = 0;                    ///< 1: holds a key chord
};

/// A named group of settings and console commands (a scope such as "ui").
/// Settings and commands add themselves to their owner on construction and
/// remove themselves on destruction.
class TOV_BASE_API SettingOwner : public NonCopyable {
 public:
  /// An owner for the scope (e.g. "ui", "ui.bind").
  explicit SettingOwner(std::string_view scope);
  virtual ~SettingOwner();
  /// The scope.
  std::string_view GetScope() const noexcept { return scope_; }
  /// Settings in construction order.
  std::vector<SettingBase*> GetSettings() const;
  /// Commands in construction order.
  std::vector<ConsoleCommand*> GetCommands() const;

 private:
  friend class SettingBase;
  friend class ConsoleCommand;
  void Add(SettingBase* setting);
  void Remove(SettingBase* setting);
  void Add(ConsoleCommand* command);
  void Remove(ConsoleCommand* command);

  std::string scope_;
  mutable std::mutex lock_;
  std::vector<SettingBase*> settings_;
  std::vector<ConsoleCommand*> commands_;
};

/// What every setting has: owner, names, help, type, constraints, layers
/// and the frozen state. The value itself lives in the typed subclass and
/// is reached through the virtual slots below, in this order.
class TOV_BASE_API SettingBase : public NonCopyable {
 public:
  /// Registers the setting with its owner under `name` (the short name).
  SettingBase(SettingOwner& owner, std::string_view name, SettingType type, std::string_view help);
  /// Removes the setting from its owner.
  virtual ~SettingBase();

  /// Converts text into the staged value; false (nothing changed) when it does not parse.
  virtual bool ParseText(std::string_view text) = 0;
  /// Makes the staged value the current one.
  virtual void Commit() = 0;
  /// The staged value as text.
  virtual std::string RenderText() const = 0;
  /// The default value as text.
  virtual std::string RenderDefaultText() const = 0;
  /// Tells every observer the current value.
  virtual void NotifyObservers() = 0;

  /// The constraint record, for the owner to fill after construction.
  SettingConstraints& EditConstraints() noexcept { return constraints_; }
  /// The constraint record.
  const SettingConstraints& GetConstraints() const noexcept { return constraints_; }
  /// Full dotted name: scope, '.', short name ("ui.fullscreen").
  std::string_view GetName() const noexcept { return full_name_; }
  /// Short name as constructed ("fullscreen").
  std::string_view GetShortName() const noexcept;
  /// Help text.
  std::string_view GetHelp() const noexcept { return help_; }
  /// Value type.
  SettingType GetType() const noexcept { return type_; }
  /// The owner.
  SettingOwner& GetOwner() const noexcept { return *owner_; }
  /// The value as text (the staged value: what the user set last).
  std::string GetText() const { return RenderText(); }
  /// The default as text.
  std::string GetDefaultText() const { return RenderDefaultText(); }
  /// Writes text on a layer (rules at the top of this file).
  Result<void> SetText(SettingLayer layer, std::string_view text);
  /// Removes a layer's text; the next layer down (or the default) decides again.
  Result<void> ClearLayer(SettingLayer layer);
  /// The text a layer holds, if any (Default: the default text).
  std::optional<std::string> GetLayerText(SettingLayer layer) const;
  /// The deciding layer; Default while no layer was written.
  SettingLayer GetLayer() const;
  /// True when changes are refused (frozen by the host, or by the apply mode in this phase).
  bool IsFrozen() const noexcept;
  /// Freezes or thaws the setting explicitly.
  void SetFrozen(bool frozen) noexcept { frozen_.store(frozen, std::memory_order_relaxed); }

  /// Checks a text against type and constraints without storing it.
  Result<void> Validate(std::string_view text) const;

 private:
  Result<void> CheckWritable() const;
  SettingOwner* owner_;
  std::string full_name_;
  std::size_t short_name_offset_;
  std::string help_;
  SettingType type_;
  SettingConstraints constraints_;
  std::atomic<bool> frozen_{false};
  mutable std::mutex layer_lock_;  // guards layers_; taken before the typed value's lock
  std::optional<std::string> layers_[kSettingLayerCount];
};

// ParseSetting, RenderSetting and ResolveSettingPath keep their `detail` name
// although other libraries call them: they are symbols of the base library's
// fixed interface, imported under exactly these names by every module with
// typed settings (Setting<T> calls them inline in the caller).
namespace detail {
/// Text conversions of setting values. Parsing ignores leading and trailing
/// ASCII blanks (space, tab, CR, LF) except for string and path values.
///   bool: true/false, yes/no, on/off, 1/0 (ASCII case-insensitive).
///   integers: optional sign (unsigned: '+' only), decimal digits, within range.
///   double: decimal or scientific notation, finite; no hex, inf or nan.
/// Rendering: bool as "true"/"false"; integers in decimal; doubles as the
/// shortest text that reads back to the same value ("60", "0.5", "1e+300").
TOV_BASE_API bool ParseSetting(std::string_view text, bool& out);
TOV_BASE_API bool ParseSetting(std::string_view text, std::int32_t& out);
TOV_BASE_API bool ParseSetting(std::string_view text, std::int64_t& out);
TOV_BASE_API bool ParseSetting(std::string_view text, std::uint32_t& out);
TOV_BASE_API bool ParseSetting(std::string_view text, std::uint64_t& out);
TOV_BASE_API bool ParseSetting(std::string_view text, double& out);
TOV_BASE_API bool ParseSetting(std::string_view text, std::string& out);
TOV_BASE_API bool ParseSetting(std::string_view text, std::filesystem::path& out);
TOV_BASE_API std::string RenderSetting(bool value);
TOV_BASE_API std::string RenderSetting(std::int32_t value);
TOV_BASE_API std::string RenderSetting(std::int64_t value);
TOV_BASE_API std::string RenderSetting(std::uint32_t value);
TOV_BASE_API std::string RenderSetting(std::uint64_t value);
TOV_BASE_API std::string RenderSetting(double value);
TOV_BASE_API std::string RenderSetting(const std::string& value);
TOV_BASE_API std::string RenderSetting(const std::filesystem::path& value);

/// Turns a path setting's text into a usable path: a leading "~" becomes the
/// home folder, and a relative path is taken relative to the current folder;
/// the result is lexically normal. An empty path stays empty.
TOV_BASE_API std::filesystem::path ResolveSettingPath(const std::filesystem::path& path);

/// Maps a C++ value type to its SettingType.
template <class T> struct SettingTypeOf;
template <> struct SettingTypeOf<bool> { static constexpr SettingType value = SettingType::Bool; };
template <> struct SettingTypeOf<std::int32_t> { static constexpr SettingType value = SettingType::I32; };
template <> struct SettingTypeOf<std::int64_t> { static constexpr SettingType value = SettingType::I64; };
template <> struct SettingTypeOf<std::uint32_t> { static constexpr SettingType value = SettingType::U32; };
template <> struct SettingTypeOf<std::uint64_t> { static constexpr SettingType value = SettingType::U64; };
template <> struct SettingTypeOf<double> { static constexpr SettingType value = SettingType::F64; };
template <> struct SettingTypeOf<std::string> { static constexpr SettingType value = SettingType::String; };
template <> struct SettingTypeOf<std::filesystem::path> { static constexpr SettingType value = SettingType::Path; };
}  // namespace detail

/// A typed setting: default, staged and current value plus change
/// observers. Scalars keep their current value in an atomic so that any
/// thread may read it without the lock and never sees a torn value.
template <class T>
class Setting : public SettingBase {
  static constexpr bool kScalar = std::is_arithmetic_v<T>;
  using Stored = std::conditional_t<kScalar, std::atomic<T>, T>;

 public:
  /// The observer type: receives the current value.
  using Observer = std::move_only_function<void(const T&)>;

  /// A setting of `owner` named `name` with a default and a help text.
  Setting(SettingOwner& owner, std::string_view name, T default_value, std::string_view help)
      : SettingBase(owner, name, detail::SettingTypeOf<T>::value, help),
        default_value_(default_value),
        staged_value_(default_value),
        current_value_(default_value) {}
  /// The same, with an apply-mode code written into the constraints.
  Setting(SettingOwner& owner, std::string_view name, T default_value, std::string_view help, ApplyMode mode)
      : Setting(owner, name, std::move(default_value), help) {
    EditConstraints().apply_mode = static_cast<std::uint8_t>(mode);
  }
  /// The same, with a list of allowed values moved into the constraints.
  Setting(SettingOwner& owner, std::string_view name, T default_value, std::string_view help,
          std::vector<std::string>&& allowed)
      : Setting(owner, name, std::move(default_value), help) {
    EditConstraints().allowed_values = std::move(allowed);
    allowed.clear();
  }
  ~Setting() override {
    std::lock_guard guard(lock_);
    observers_.clear();
  }

  bool ParseText(std::string_view text) override {
    T parsed{};
    if (!detail::ParseSetting(text, parsed)) return false;
    std::lock_guard guard(lock_);
    staged_value_ = std::move(parsed);
    return true;
  }
  void Commit() override {
    std::lock_guard guard(lock_);
    if constexpr (kScalar) {
      current_value_.store(staged_value_, std::memory_order_relaxed);
    } else {
      current_value_ = staged_value_;
    }
  }
  std::string RenderText() const override {
    std::lock_guard guard(lock_);
    return detail::RenderSetting(staged_value_);
  }
  std::string RenderDefaultText() const override { return detail::RenderSetting(default_value_); }
  void NotifyObservers() override {
    const T value = Get();
    std::vector<std::shared_ptr<Observer>> local;
    {
      std::lock_guard guard(lock_);
      local.reserve(observers_.size());
      for (auto& entry : observers_) local.push_back(entry.second);
    }
    for (auto& observer : local) (*observer)(value);
  }

  /// The current value.
  T Get() const {
    if constexpr (kScalar) {
      return current_value_.load(std::memory_order_relaxed);
    } else {
      std::lock_guard guard(lock_);
      return current_value_;
    }
  }
  /// The default value.
  const T& GetDefault() const noexcept { return default_value_; }

  /// Calls `observer` with the current value after every committed change
  /// (on the writing thread) until the returned guard is reset.
  ScopeGuard Subscribe(Observer observer) {
    auto shared = std::make_shared<Observer>(std::move(observer));
    std::uint64_t id;
    {
      std::lock_guard guard(lock_);
      id = next_observer_id_++;
      observers_.emplace_back(id, std::move(shared));
    }
    return ScopeGuard([this, id] {
      std::lock_guard guard(lock_);
      std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
    });
  }

 private:
  const T default_value_;
  T staged_value_;
  Stored current_value_;
  mutable std::mutex lock_;
  std::uint64_t next_observer_id_ = 1;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> observers_;
};

}  // namespace tov

#pragma pop_macro("Bool")
