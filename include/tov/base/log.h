// Logging: categories, levels, sinks, "{}" formatting and log capture.
//
// The base library keeps the logging core of the process: the registered
// categories with their runtime levels and the attached sinks. The host's
// logger interface is a thin policy layer over it (which sinks, which
// levels); the module writes through the category records it defines.
//
// Threads: every function here, and every operation of LogCaptureSink, may be
// called from any thread; sinks receive messages on the writing thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/scope_guard.h"

namespace tov::log {

/// Message levels, lowest first. `Off` disables a category.
enum class Level : std::uint8_t { Trace = 0, Dev = 1, Debug = 2, Info = 3, Warn = 4, Error = 5, Critical = 6, Off = 7 };

/// The fixed lower-case name of a level: "trace", "dev", ... "off".
TOV_BASE_API std::string_view LevelName(Level level) noexcept;
/// Parses a level name (ASCII case-insensitive) or its digit 0..7.
TOV_BASE_API std::optional<Level> ParseLevel(std::string_view text) noexcept;

/// A log category: a constant record defined by whoever writes under it.
/// `level_mask` has one bit per level the category may ever write at
/// (bit n = level n); 0xFFFF allows all. The runtime threshold of a
/// registered category is kept by the logging core, by name.
struct LogCategory {
  const char* name;          ///< "ui", "console", ...
  const char* description;   ///< one line for listings
  std::uint16_t level_mask;  ///< levels allowed at all; 0xFFFF for every level

  /// True when a message at `level` would be written: the level is in the
  /// mask, at or above the category's threshold, and not Off.
  TOV_BASE_API bool IsEnabled(Level level) const noexcept;
};

/// One message as the sinks receive it. Views are valid during Write only.
struct LogMessage {
  const LogCategory* category;  ///< the category written under
  Level level;                  ///< its level
  std::string_view text;        ///< the formatted text
  std::int64_t time_ns;         ///< steady clock, nanoseconds
};

/// Receives every message written while it is attached. Write may be
/// called from any thread, concurrently.
class TOV_BASE_API ILogSink {
 public:
  virtual ~ILogSink();
  /// Takes one message.
  virtual void Write(const LogMessage& message) = 0;
};

/// Registers categories with the core; a name already registered is refused
/// (code AlreadyExists) and nothing of the list is registered then.
TOV_BASE_API Result<void> RegisterCategories(std::span<const LogCategory* const> categories);
/// Unregisters categories; unknown ones are ignored.
TOV_BASE_API void UnregisterCategories(std::span<const LogCategory* const> categories);
/// Names of the registered categories with their descriptions and thresholds.
struct CategoryInfo {
  std::string name;         ///< category name
  std::string description;  ///< its description
  Level threshold;          ///< lowest level written
};
/// Lists the registered categories in registration order.
TOV_BASE_API std::vector<CategoryInfo> ListCategories();
/// Sets the threshold of one category by name (registered or not yet).
TOV_BASE_API void SetCategoryLevel(std::string_view name, Level level);
/// Sets the threshold of every category without its own (default Info).
TOV_BASE_API void SetDefaultLevel(Level level);
/// Attaches a sink; the guard detaches it. Detaching waits for writes in
/// progress to that sink, so the sink may be destroyed right after.
TOV_BASE_API ScopeGuard AttachSink(ILogSink& sink);

/// A captured message, owned.
struct CapturedMessage {
  std::uint64_t sequence = 0;  ///< 1, 2, 3 ... in capture order
  Level level = Level::Info;   ///< its level
  std::string category;        ///< category name
  std::string text;            ///< formatted text
  std::int64_t time_ns = 0;    ///< steady clock, nanoseconds
};

/// A bounded, thread-safe ring of the most recent messages, each with an
/// increasing sequence number, so a reader can fetch only what is new.
///
/// Bounded in count and in bytes: it keeps at most `capacity` messages and at most
/// `byte_capacity` bytes of their texts and category names, and the oldest messages fall
/// out first when either bound is passed (the newest one always stays). A text longer
/// than kMaxTextBytes keeps only its first kMaxTextBytes bytes, cut at the start of a
/// UTF-8 character, so no single message can take the whole ring. With the defaults the
/// ring holds at most 4096 messages and 8 MiB of text, whatever is logged.
class TOV_BASE_API LogCaptureSink final : public ILogSink {
 public:
  /// Most bytes of text one captured message keeps.
  static constexpr std::size_t kMaxTextBytes = 1024 * 1024;
  /// The byte bound of a ring made without one.
  static constexpr std::size_t kDefaultByteCapacity = 8 * 1024 * 1024;

  /// Keeps at most `capacity` messages (at least 1) and kDefaultByteCapacity bytes.
  explicit LogCaptureSink(std::size_t capacity = 4096);
  /// Keeps at most `capacity` messages (at least 1) and `byte_capacity` bytes (at least
  /// 1); a text that would not fit the byte capacity with its category name is cut.
  LogCaptureSink(std::size_t capacity, std::size_t byte_capacity);
  ~LogCaptureSink() override;
  void Write(const LogMessage& message) override;
  /// Appends every kept message with a sequence >= `sequence` to `out`, in
  /// order, and returns the sequence the next call should ask for.
  std::uint64_t CopySince(std::uint64_t sequence, std::vector<CapturedMessage>& out) const;
  /// The sequence of the newest message, 0 before the first.
  std::uint64_t GetLatestSequence() const;
  /// The ring's capacity in messages.
  std::size_t GetCapacity() const noexcept { return capacity_; }
  /// The ring's capacity in bytes of texts and category names.
  std::size_t GetByteCapacity() const noexcept { return byte_capacity_; }
  /// The bytes of texts and category names the ring holds now.
  std::size_t GetHeldBytes() const;

 private:
  using Kept = std::shared_ptr<const CapturedMessage>;
  // Drops the oldest message into `dropped` (released by the caller after the lock).
  void DropOldestLocked(std::vector<Kept>& dropped);

  mutable std::mutex lock_;
  // A circular buffer of slots, grown up to `capacity_`: the oldest kept message is at
  // `head_`, `count_` in all. Messages are shared and never changed once kept: a reader
  // takes references under the lock and copies the texts after it, and what a write
  // replaces is released after the lock, so neither waits for a copy or a free.
  std::vector<Kept> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t capacity_;
  std::size_t byte_capacity_;
  std::size_t held_bytes_ = 0;
  std::uint64_t latest_ = 0;
};

/// Fills the "{}" placeholders of `format` in order with `args`: the text
/// that Write hands to the sinks. "{{" and "}}" stand for single braces. A
/// "{}" without an argument stays as it is; arguments without a "{}" are
/// appended, each after one blank, so nothing given is lost. Threads: any.
TOV_BASE_API std::string FormatArgs(std::string_view format, std::span<const std::string_view> args);

// WriteArgs keeps its `detail` name although other libraries call it: it is
// a symbol of the base library's fixed interface, imported under exactly this
// name by every module that writes a message (through Write, which is inline
// in the caller). Call Write, not WriteArgs.
namespace detail {
/// Formats as FormatArgs does and hands the text to every sink. Threads: any.
TOV_BASE_API void WriteArgs(const LogCategory& category, Level level, std::string_view format,
                            std::span<const std::string_view> args);

/// Renders one argument as text the way "{}" shows it.
template <class T>
std::string ToText(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else {
    return fmt::format("{}", value);
  }
}
}  // namespace detail

/// Writes a message when the category is enabled at the level.
template <class... Args>
void Write(const LogCategory& category, Level level, std::string_view format, const Args&... args) {
  if (!category.IsEnabled(level)) return;
  if constexpr (sizeof...(Args) == 0) {
    detail::WriteArgs(category, level, format, {});
  } else {
    const std::string texts[] = {detail::ToText(args)...};
    std::string_view views[sizeof...(Args)];
    for (std::size_t i = 0; i < sizeof...(Args); ++i) views[i] = texts[i];
    detail::WriteArgs(category, level, format, std::span<const std::string_view>(views, sizeof...(Args)));
  }
}

}  // namespace tov::log
