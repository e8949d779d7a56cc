// The logging core of the process: categories, thresholds, sinks, and the
// "{}" formatting of messages.
//
// [SECTION] Level names
// [SECTION] Core state
// [SECTION] Categories and thresholds
// [SECTION] Sinks
// [SECTION] Formatting and writing
//
// Sink locking. The core's sink lock is held only to copy the list of
// attached sinks (shared slots); sinks are called with no lock of the core
// held, each write counted in its slot's in-flight count while it runs. So
// a sink may itself write a message, attach or detach sinks (itself or
// others), or change levels without deadlocking. Detaching removes the
// slot from the list under the lock, marks it, and waits on a condition
// until no write to it is in flight, so the sink may be destroyed as soon
// as its guard returns.
// - A thread that detaches a sink from inside that sink's own Write does
//   not wait for itself (it would wait forever); it must not destroy the
//   sink before that Write returns.
// - A message written from inside a sink's Write reaches every other sink
//   but not the one(s) this thread is already inside, so a sink that logs
//   never recurses into itself (nor blocks on its own lock).
// - Two sinks that each detach the other from inside their Writes, on two
//   threads at once, wait for each other; nothing here can break that.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "tov/base/clock.h"
#include "tov/base/log.h"
#include "tov/base/utf8.h"

namespace tov::log {

// ---------------------------------------------------------------------------
// [SECTION] Level names
// ---------------------------------------------------------------------------

namespace {
constexpr std::string_view kLevelNames[] = {"trace", "dev", "debug", "info", "warn", "error", "critical", "off"};

// Levels past Off (a number from elsewhere) behave as Off.
Level Clamp(Level level) noexcept { return level > Level::Off ? Level::Off : level; }
}  // namespace

std::string_view LevelName(Level level) noexcept {
  const auto index = static_cast<std::size_t>(level);
  return index < std::size(kLevelNames) ? kLevelNames[index] : std::string_view("unknown");
}

std::optional<Level> ParseLevel(std::string_view text) noexcept {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '7') return static_cast<Level>(text[0] - '0');
  for (std::size_t i = 0; i < std::size(kLevelNames); ++i) {
    if (tov::string::utf8_equals_ascii_nocase(text, kLevelNames[i])) return static_cast<Level>(i);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// [SECTION] Core state
// ---------------------------------------------------------------------------

namespace {

struct RegisteredCategory {
  const LogCategory* record;
  std::string name;
  std::string description;
};

struct SinkSlot {
  ILogSink* sink;
  std::atomic<std::uint32_t> in_flight{0};
  std::atomic<bool> detaching{false};
};

struct Core {
  // Categories and thresholds. Readers (IsEnabled) take it shared, and only
  // when some category has a threshold of its own.
  mutable std::shared_mutex levels_lock;
  std::vector<RegisteredCategory> categories;
  std::vector<std::pair<std::string, Level>> thresholds;
  std::atomic<std::size_t> threshold_count{0};
  std::atomic<Level> default_level{Level::Info};

  // Sinks.
  std::mutex sinks_lock;
  std::condition_variable sink_idle;
  std::vector<std::shared_ptr<SinkSlot>> sinks;
  std::atomic<std::size_t> sink_count{0};
};

// Created on first use and never destroyed: messages may be written from
// static destructors of any library, in any order.
Core& GetCore() {
  static Core* core = new Core;
  return *core;
}

std::string_view NameOf(const LogCategory& category) noexcept {
  return category.name != nullptr ? std::string_view(category.name) : std::string_view();
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Categories and thresholds
// ---------------------------------------------------------------------------

namespace {
// Caller holds levels_lock (shared or exclusive).
Level ThresholdLocked(const Core& core, std::string_view name) {
  for (const auto& [key, level] : core.thresholds) {
    if (key == name) return level;
  }
  return core.default_level.load(std::memory_order_relaxed);
}
}  // namespace

bool LogCategory::IsEnabled(Level level) const noexcept {
  if (level >= Level::Off) return false;
  if ((level_mask & (1u << static_cast<unsigned>(level))) == 0) return false;
  const Core& core = GetCore();
  Level threshold;
  if (core.threshold_count.load(std::memory_order_acquire) == 0) {
    threshold = core.default_level.load(std::memory_order_relaxed);
  } else {
    std::shared_lock guard(core.levels_lock);
    threshold = ThresholdLocked(core, NameOf(*this));
  }
  return threshold != Level::Off && level >= threshold;
}

Result<void> RegisterCategories(std::span<const LogCategory* const> categories) {
  Core& core = GetCore();
  std::unique_lock guard(core.levels_lock);
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const LogCategory* category = categories[i];
    if (category == nullptr) return MakeError(ErrorCode::InvalidArgument, "a log category to register is null");
    const std::string_view name = NameOf(*category);
    if (name.empty()) return MakeError(ErrorCode::InvalidArgument, "a log category needs a name");
    const bool taken = std::any_of(core.categories.begin(), core.categories.end(),
                                   [&](const RegisteredCategory& entry) { return entry.name == name; }) ||
                       std::any_of(categories.begin(), categories.begin() + i,
                                   [&](const LogCategory* other) { return NameOf(*other) == name; });
    if (taken) {
      return MakeError(ErrorCode::AlreadyExists, fmt::format("log category {} is already registered", name));
    }
  }
  for (const LogCategory* category : categories) {
    core.categories.push_back(RegisteredCategory{
        category, std::string(NameOf(*category)),
        category->description != nullptr ? std::string(category->description) : std::string()});
  }
  return {};
}

// Registrations are removed by record, not by name: a module that was
// refused a name must not remove the category of whoever holds it.
void UnregisterCategories(std::span<const LogCategory* const> categories) {
  Core& core = GetCore();
  std::unique_lock guard(core.levels_lock);
  for (const LogCategory* category : categories) {
    std::erase_if(core.categories, [category](const RegisteredCategory& entry) { return entry.record == category; });
  }
}

std::vector<CategoryInfo> ListCategories() {
  const Core& core = GetCore();
  std::shared_lock guard(core.levels_lock);
  std::vector<CategoryInfo> out;
  out.reserve(core.categories.size());
  for (const auto& entry : core.categories) {
    out.push_back(CategoryInfo{entry.name, entry.description, ThresholdLocked(core, entry.name)});
  }
  return out;
}

void SetCategoryLevel(std::string_view name, Level level) {
  Core& core = GetCore();
  level = Clamp(level);
  std::unique_lock guard(core.levels_lock);
  for (auto& [key, value] : core.thresholds) {
    if (key == name) {
      value = level;
      return;
    }
  }
  core.thresholds.emplace_back(std::string(name), level);
  core.threshold_count.store(core.thresholds.size(), std::memory_order_release);
}

void SetDefaultLevel(Level level) { GetCore().default_level.store(Clamp(level), std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// [SECTION] Sinks
// ---------------------------------------------------------------------------

namespace {

// The sink slots this thread is inside right now (innermost last). Plain
// thread-local data: no constructor, no destructor, usable at any time.
constexpr std::size_t kMaxSinkDepth = 8;
thread_local SinkSlot* t_writing[kMaxSinkDepth];
thread_local std::size_t t_depth = 0;

// True when this thread is inside a Write of `sink` (through any slot).
bool InsideSink(const ILogSink* sink) noexcept {
  for (std::size_t i = 0; i < t_depth; ++i) {
    if (t_writing[i]->sink == sink) return true;
  }
  return false;
}

// How many of the slot's in-flight writes are this thread's own.
std::uint32_t OwnWrites(const SinkSlot* slot) noexcept {
  std::uint32_t own = 0;
  for (std::size_t i = 0; i < t_depth; ++i) {
    if (t_writing[i] == slot) ++own;
  }
  return own;
}

void Detach(const std::shared_ptr<SinkSlot>& slot) {
  Core& core = GetCore();
  std::unique_lock guard(core.sinks_lock);
  const auto it = std::find(core.sinks.begin(), core.sinks.end(), slot);
  if (it == core.sinks.end()) return;
  core.sinks.erase(it);
  core.sink_count.store(core.sinks.size(), std::memory_order_relaxed);
  slot->detaching.store(true);
  // This thread's own write to the sink (if any) cannot finish while we wait.
  const std::uint32_t own = OwnWrites(slot.get());
  core.sink_idle.wait(guard, [&] { return slot->in_flight.load() <= own; });
}

// A few sinks are the rule; the copy of the list lives on the stack then.
// The copy keeps each slot alive, nothing more: a write counts as in flight
// only while it runs (see Deliver), so a thread that holds a copy never
// blocks a detach of a sink it is not writing to.
class SinkSnapshot {
 public:
  explicit SinkSnapshot(Core& core) {
    std::lock_guard guard(core.sinks_lock);
    size_ = core.sinks.size();
    if (size_ > kInline) {
      overflow_ = core.sinks;
    } else {
      std::copy(core.sinks.begin(), core.sinks.end(), inline_);
    }
  }
  SinkSnapshot(const SinkSnapshot&) = delete;
  SinkSnapshot& operator=(const SinkSnapshot&) = delete;

  std::size_t size() const noexcept { return size_; }
  SinkSlot& At(std::size_t i) noexcept { return size_ > kInline ? *overflow_[i] : *inline_[i]; }

 private:
  static constexpr std::size_t kInline = 8;
  std::size_t size_ = 0;
  std::shared_ptr<SinkSlot> inline_[kInline];
  std::vector<std::shared_ptr<SinkSlot>> overflow_;
};

// Ends one in-flight write and wakes a detacher that may wait for it.
void EndWrite(SinkSlot& slot) {
  slot.in_flight.fetch_sub(1);
  if (slot.detaching.load()) {
    Core& core = GetCore();
    std::lock_guard guard(core.sinks_lock);
    core.sink_idle.notify_all();
  }
}

void Deliver(const LogMessage& message) {
  Core& core = GetCore();
  if (core.sink_count.load(std::memory_order_relaxed) == 0) return;
  SinkSnapshot snapshot(core);
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    SinkSlot& slot = snapshot.At(i);
    if (InsideSink(slot.sink) || t_depth >= kMaxSinkDepth) continue;
    // Raise the count, then look at the flag; the detacher sets the flag,
    // then looks at the count. Both sequentially consistent, so either this
    // thread sees the detach and skips the sink, or the detacher sees the
    // count and waits for this write to end.
    slot.in_flight.fetch_add(1);
    if (!slot.detaching.load()) {
      t_writing[t_depth++] = &slot;
      try {
        slot.sink->Write(message);
      } catch (...) {
        // A failing sink must not cost the other sinks their message, and
        // no exception leaves the logging core.
      }
      --t_depth;
    }
    EndWrite(slot);
  }
}

}  // namespace

ScopeGuard AttachSink(ILogSink& sink) {
  Core& core = GetCore();
  auto slot = std::make_shared<SinkSlot>();
  slot->sink = &sink;
  {
    std::lock_guard guard(core.sinks_lock);
    core.sinks.push_back(slot);
    core.sink_count.store(core.sinks.size(), std::memory_order_relaxed);
  }
  return ScopeGuard([slot = std::move(slot)] { Detach(slot); });
}

ILogSink::~ILogSink() = default;

// ---------------------------------------------------------------------------
// [SECTION] Formatting and writing
// ---------------------------------------------------------------------------

std::string FormatArgs(std::string_view format, std::span<const std::string_view> args) {
  std::string out;
  std::size_t reserve = format.size();
  for (std::string_view arg : args) reserve += arg.size() + 1;
  out.reserve(reserve);
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    // The plain text up to the next brace, in one piece: every message is formatted here.
    const std::size_t brace = format.find_first_of("{}", i);
    if (brace == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, brace - i));
    i = brace;
    const char c = format[i];
    const char following = i + 1 < format.size() ? format[i + 1] : '\0';
    if (c == '{' && following == '{') {
      out.push_back('{');
      ++i;
    } else if (c == '}' && following == '}') {
      out.push_back('}');
      ++i;
    } else if (c == '{' && following == '}') {
      // A placeholder without an argument stays visible as it was written.
      if (next < args.size()) {
        out.append(args[next++]);
      } else {
        out.append("{}");
      }
      ++i;
    } else {
      out.push_back(c);  // any other brace is plain text
    }
    ++i;
  }
  for (; next < args.size(); ++next) {
    out.push_back(' ');
    out.append(args[next]);
  }
  return out;
}

namespace detail {

void WriteArgs(const LogCategory& category, Level level, std::string_view format,
               std::span<const std::string_view> args) {
  // Off is a threshold, not a level to write at.
  if (level >= Level::Off) return;
  if (GetCore().sink_count.load(std::memory_order_relaxed) == 0) return;
  const std::string text = FormatArgs(format, args);
  Deliver(LogMessage{&category, level, text, Clock::NowNs()});
}

}  // namespace detail
}  // namespace tov::log
