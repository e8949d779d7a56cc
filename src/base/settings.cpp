// Settings: owners, the untyped setting base with its layers, checks and
// apply modes, and the process's run phase.
//
// Lock order: a setting's layer_lock_ is taken before the typed setting's
// own lock (ParseText/Commit take that one). Observers are told with no
// lock held, because an observer may write settings itself.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "tov/base/console_command.h"
#include "tov/base/settings.h"

namespace tov {

// ---------------------------------------------------------------------------
// Run phase and type names
// ---------------------------------------------------------------------------

namespace {
constinit std::atomic<RunPhase> g_run_phase{RunPhase::Starting};
}  // namespace

void SetRunPhase(RunPhase phase) noexcept { g_run_phase.store(phase, std::memory_order_release); }

RunPhase GetRunPhase() noexcept { return g_run_phase.load(std::memory_order_acquire); }

std::string_view SettingTypeName(SettingType type) noexcept {
  switch (type) {
    case SettingType::Bool: return "bool";
    case SettingType::I32: return "i32";
    case SettingType::I64: return "i64";
    case SettingType::U32: return "u32";
    case SettingType::U64: return "u64";
    case SettingType::F64: return "f64";
    case SettingType::String: return "string";
    case SettingType::Path: return "path";
  }
  return "unknown";
}

std::string_view SettingTypeWords(SettingType type) noexcept {
  switch (type) {
    case SettingType::Bool: return "true or false (also yes/no, on/off, 1/0)";
    case SettingType::I32:
    case SettingType::I64: return "a whole number";
    case SettingType::U32:
    case SettingType::U64: return "a whole number, 0 or more";
    case SettingType::F64: return "a number";
    case SettingType::String: return "a text";
    case SettingType::Path: return "a path";
  }
  return "a value of an unknown type";
}

// ---------------------------------------------------------------------------
// SettingOwner
// ---------------------------------------------------------------------------

SettingOwner::SettingOwner(std::string_view scope) : scope_(scope) {}

SettingOwner::~SettingOwner() = default;

std::vector<SettingBase*> SettingOwner::GetSettings() const {
  std::lock_guard guard(lock_);
  return settings_;
}

std::vector<ConsoleCommand*> SettingOwner::GetCommands() const {
  std::lock_guard guard(lock_);
  return commands_;
}

void SettingOwner::Add(SettingBase* setting) {
  std::lock_guard guard(lock_);
  settings_.push_back(setting);
}

void SettingOwner::Remove(SettingBase* setting) {
  std::lock_guard guard(lock_);
  std::erase(settings_, setting);
}

void SettingOwner::Add(ConsoleCommand* command) {
  std::lock_guard guard(lock_);
  commands_.push_back(command);
}

void SettingOwner::Remove(ConsoleCommand* command) {
  std::lock_guard guard(lock_);
  std::erase(commands_, command);
}

// ---------------------------------------------------------------------------
// Checking a text against the type and the constraints
// ---------------------------------------------------------------------------

namespace {

bool IsIntegerType(SettingType type) noexcept {
  return type == SettingType::I32 || type == SettingType::I64 || type == SettingType::U32 ||
         type == SettingType::U64;
}

// Bounds of integer settings read as integers ("between 0 and 16"), those
// of doubles in their shortest form ("between 24 and 240", "0.5").
std::string RenderBound(SettingType type, double bound) {
  if (IsIntegerType(type) && std::isfinite(bound) && bound == std::trunc(bound) && std::fabs(bound) < 9.2e18) {
    return detail::RenderSetting(static_cast<std::int64_t>(bound));
  }
  return detail::RenderSetting(bound);
}

Result<void> CheckBounds(const SettingBase& setting, long double value) {
  const SettingConstraints& constraints = setting.GetConstraints();
  const auto& minimum = constraints.minimum;
  const auto& maximum = constraints.maximum;
  const bool below = minimum && value < static_cast<long double>(*minimum);
  const bool above = maximum && value > static_cast<long double>(*maximum);
  if (!below && !above) return {};
  const SettingType type = setting.GetType();
  if (minimum && maximum) {
    return MakeError(ErrorCode::InvalidArgument,
                     fmt::format("{} must be between {} and {}", setting.GetName(), RenderBound(type, *minimum),
                                 RenderBound(type, *maximum)));
  }
  if (minimum) {
    return MakeError(ErrorCode::InvalidArgument,
                     fmt::format("{} must be at least {}", setting.GetName(), RenderBound(type, *minimum)));
  }
  return MakeError(ErrorCode::InvalidArgument,
                   fmt::format("{} must be at most {}", setting.GetName(), RenderBound(type, *maximum)));
}

// The range a number of the setting may take, as text: its bounds where it has
// both, else the range of its type (" from 0 to 16384"); empty for other types.
std::string RangeText(const SettingBase& setting) {
  const SettingType type = setting.GetType();
  const SettingConstraints& constraints = setting.GetConstraints();
  if ((IsIntegerType(type) || type == SettingType::F64) && constraints.minimum && constraints.maximum) {
    return fmt::format(" from {} to {}", RenderBound(type, *constraints.minimum), RenderBound(type, *constraints.maximum));
  }
  switch (type) {
    case SettingType::I32:
      return fmt::format(" from {} to {}", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    case SettingType::I64:
      return fmt::format(" from {} to {}", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    case SettingType::U32: return fmt::format(" up to {}", std::numeric_limits<std::uint32_t>::max());
    case SettingType::U64: return fmt::format(" up to {}", std::numeric_limits<std::uint64_t>::max());
    default: return {};
  }
}

std::unexpected<Error> NotValid(const SettingBase& setting, std::string_view text) {
  // Words, not type names: the user who typed the text is told what it should be.
  return MakeError(ErrorCode::ParseError, fmt::format("{}: '{}' is not {}{}", setting.GetName(), text,
                                                      SettingTypeWords(setting.GetType()), RangeText(setting)));
}

template <class T>
Result<std::string> CheckNumber(const SettingBase& setting, std::string_view text) {
  T value{};
  if (!detail::ParseSetting(text, value)) return NotValid(setting, text);
  if (auto bounds = CheckBounds(setting, static_cast<long double>(value)); !bounds) {
    return ForwardError(bounds);
  }
  return detail::RenderSetting(value);
}

// The text a layer keeps for `text`: its canonical rendering ("1" for a
// bool becomes "true", " 42 " becomes "42"), so what is saved reads back
// the same. Fails when the text does not fit the type or the constraints.
Result<std::string> CanonicalText(const SettingBase& setting, std::string_view text) {
  Result<std::string> canonical;
  switch (setting.GetType()) {
    case SettingType::Bool: {
      bool value = false;
      if (!detail::ParseSetting(text, value)) return NotValid(setting, text);
      canonical = detail::RenderSetting(value);
      break;
    }
    case SettingType::I32: canonical = CheckNumber<std::int32_t>(setting, text); break;
    case SettingType::I64: canonical = CheckNumber<std::int64_t>(setting, text); break;
    case SettingType::U32: canonical = CheckNumber<std::uint32_t>(setting, text); break;
    case SettingType::U64: canonical = CheckNumber<std::uint64_t>(setting, text); break;
    case SettingType::F64: canonical = CheckNumber<double>(setting, text); break;
    case SettingType::String:
    case SettingType::Path: canonical = std::string(text); break;
    default: return NotValid(setting, text);
  }
  if (!canonical) return ForwardError(canonical);
  const auto& allowed = setting.GetConstraints().allowed_values;
  if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), *canonical) == allowed.end()) {
    return MakeError(ErrorCode::InvalidArgument,
                     fmt::format("{} must be one of {}", setting.GetName(), fmt::join(allowed, ", ")));
  }
  return canonical;
}

std::optional<std::size_t> LayerIndex(SettingLayer layer) noexcept {
  const auto index = static_cast<std::size_t>(layer);
  if (index >= kSettingLayerCount) return std::nullopt;
  return index;
}

}  // namespace

// ---------------------------------------------------------------------------
// SettingBase
// ---------------------------------------------------------------------------

SettingBase::SettingBase(SettingOwner& owner, std::string_view name, SettingType type, std::string_view help)
    : owner_(&owner), help_(help), type_(type) {
  const std::string_view scope = owner.GetScope();
  if (scope.empty()) {
    full_name_ = std::string(name);
    short_name_offset_ = 0;
  } else {
    full_name_.reserve(scope.size() + 1 + name.size());
    full_name_.append(scope).append(".").append(name);
    short_name_offset_ = scope.size() + 1;
  }
  owner.Add(this);
}

SettingBase::~SettingBase() { owner_->Remove(this); }

std::string_view SettingBase::GetShortName() const noexcept {
  return std::string_view(full_name_).substr(short_name_offset_);
}

namespace {
enum class Frozen { No, Explicitly, AfterStartup, AfterLaunch };

// Cheap enough for the settings browser, which asks every row every frame.
Frozen WhyFrozen(bool frozen, std::uint8_t apply_mode) noexcept {
  if (frozen) return Frozen::Explicitly;
  const RunPhase phase = GetRunPhase();
  if (apply_mode == static_cast<std::uint8_t>(ApplyMode::ReadOnlyAfterStartup) && phase >= RunPhase::Started) {
    return Frozen::AfterStartup;
  }
  if (apply_mode == static_cast<std::uint8_t>(ApplyMode::ReadOnlyAfterLaunch) && phase >= RunPhase::TitleLaunched) {
    return Frozen::AfterLaunch;
  }
  return Frozen::No;
}
}  // namespace

bool SettingBase::IsFrozen() const noexcept {
  return WhyFrozen(frozen_.load(std::memory_order_relaxed), constraints_.apply_mode) != Frozen::No;
}

Result<void> SettingBase::CheckWritable() const {
  switch (WhyFrozen(frozen_.load(std::memory_order_relaxed), constraints_.apply_mode)) {
    case Frozen::No: return {};
    case Frozen::Explicitly: return MakeError(ErrorCode::Refused, fmt::format("{} is read only", full_name_));
    case Frozen::AfterStartup:
      return MakeError(ErrorCode::Refused, fmt::format("{} is read only after startup", full_name_));
    case Frozen::AfterLaunch:
      return MakeError(ErrorCode::Refused, fmt::format("{} is read only after the title launches", full_name_));
  }
  return {};
}

Result<void> SettingBase::Validate(std::string_view text) const {
  auto canonical = CanonicalText(*this, text);
  if (!canonical) return ForwardError(canonical);
  return {};
}

namespace {
// The highest layer holding a text (Default when none). Caller holds the layer lock.
std::size_t DecidingLayer(const std::optional<std::string> (&layers)[kSettingLayerCount]) noexcept {
  for (std::size_t i = kSettingLayerCount; i-- > 1;) {
    if (layers[i]) return i;
  }
  return 0;
}

// The index of a layer that a write or a clear may change; `done` ("written",
// "cleared") names the change in the default layer's refusal.
Result<std::size_t> ChangeableLayerIndex(const SettingBase& setting, SettingLayer layer, std::string_view done) {
  const auto index = LayerIndex(layer);
  if (!index) {
    return MakeError(ErrorCode::InvalidArgument,
                     fmt::format("{}: there is no setting layer {}", setting.GetName(), static_cast<unsigned>(layer)));
  }
  if (*index == 0) {
    return MakeError(ErrorCode::InvalidArgument,
                     fmt::format("{}: the default layer cannot be {}", setting.GetName(), done));
  }
  return *index;
}

// Whether a new deciding text becomes the value at once. A restart-only setting
// outside the start shows the new text (and so the saved configuration does) but
// keeps its value: the next start of the process reads the text from the
// configuration file and uses it from the start.
bool TakesValueNow(const SettingConstraints& constraints) noexcept {
  return constraints.apply_mode != static_cast<std::uint8_t>(ApplyMode::RequiresRestart) ||
         GetRunPhase() == RunPhase::Starting;
}
}  // namespace

namespace {

// Observers run the code of whoever subscribed; an exception of theirs must
// not travel on through the registry or the console, which promise errors as
// values. The value is already committed then, so the error says so.
Result<void> NotifyChanged(SettingBase& setting) {
  try {
    setting.NotifyObservers();
  } catch (const std::exception& e) {
    return MakeError(ErrorCode::Unknown,
                     fmt::format("{} was changed, but an observer of it failed, {}", setting.GetName(), e.what()));
  } catch (...) {
    return MakeError(ErrorCode::Unknown,
                     fmt::format("{} was changed, but an observer of it failed", setting.GetName()));
  }
  return {};
}

}  // namespace

Result<void> SettingBase::SetText(SettingLayer layer, std::string_view text) {
  Result<std::size_t> index = ChangeableLayerIndex(*this, layer, "written");
  if (!index) return ForwardError(index);
  if (auto writable = CheckWritable(); !writable) return ForwardError(writable);
  auto canonical = CanonicalText(*this, text);
  if (!canonical) return ForwardError(canonical);

  bool committed = false;
  {
    std::lock_guard guard(layer_lock_);
    if (*index < DecidingLayer(layers_)) {
      // A higher layer decides: keep this text for when that one is cleared.
      layers_[*index] = std::move(*canonical);
      return {};
    }
    // Only a subclass with its own notion of the type can disagree here.
    if (!ParseText(*canonical)) return NotValid(*this, text);
    layers_[*index] = std::move(*canonical);
    if (TakesValueNow(constraints_)) {
      Commit();
      committed = true;
    }
  }
  if (committed) return NotifyChanged(*this);
  return {};
}

Result<void> SettingBase::ClearLayer(SettingLayer layer) {
  Result<std::size_t> index = ChangeableLayerIndex(*this, layer, "cleared");
  if (!index) return ForwardError(index);
  if (auto writable = CheckWritable(); !writable) return ForwardError(writable);

  bool committed = false;
  {
    std::lock_guard guard(layer_lock_);
    if (!layers_[*index]) return {};
    const bool deciding = *index == DecidingLayer(layers_);
    std::optional<std::string> removed = std::exchange(layers_[*index], std::nullopt);
    if (!deciding) return {};
    const std::size_t next = DecidingLayer(layers_);
    const std::string text = next == 0 ? RenderDefaultText() : *layers_[next];
    if (!ParseText(text)) {
      // Only a subclass with its own notion of the type can refuse a text
      // it took before; keep the layer so text and value stay in step.
      layers_[*index] = std::move(removed);
      return NotValid(*this, text);
    }
    if (TakesValueNow(constraints_)) {
      Commit();
      committed = true;
    }
  }
  if (committed) return NotifyChanged(*this);
  return {};
}

std::optional<std::string> SettingBase::GetLayerText(SettingLayer layer) const {
  const auto index = LayerIndex(layer);
  if (!index) return std::nullopt;
  if (*index == 0) return RenderDefaultText();
  std::lock_guard guard(layer_lock_);
  return layers_[*index];
}

SettingLayer SettingBase::GetLayer() const {
  std::lock_guard guard(layer_lock_);
  return static_cast<SettingLayer>(DecidingLayer(layers_));
}

}  // namespace tov
