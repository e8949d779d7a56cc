// The small services: the "host" log category, the interface factory, the
// application information, the driver context, the logger and the stderr sink.
#include <algorithm>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "tov/host/services/app_info.h"
#include "tov/host/services/driver_context.h"
#include "tov/host/services/factory.h"
#include "tov/host/services/host_log.h"
#include "tov/host/services/logger.h"
#include "tov/host/services/stderr_sink.h"

namespace tov::host {

// ---------------------------------------------------------------------------
// Log category
// ---------------------------------------------------------------------------

namespace {
// HostLogCategory hands out this same object and EnsureHostLogCategory registers its address, so
// messages written under it refer to the registered record.
constexpr log::LogCategory kHostCategory{"host", "Host services: settings, configuration file, input", 0xFFFF};
}  // namespace

const log::LogCategory& HostLogCategory() noexcept { return kHostCategory; }

void EnsureHostLogCategory() {
  // Once per process. The registration is never undone: the category record
  // is a constant of this library and lives as long as the process, and
  // several HostServices (tests) may come and go.
  static std::once_flag once;
  // Concurrent first callers wait here until the registration has run, so each of them returns
  // with it done.
  std::call_once(once, [] {
    const log::LogCategory* categories[] = {&kHostCategory};
    // AlreadyExists means someone else registered "host" first; writing
    // under it works either way, so the result is deliberately ignored.
    (void)log::RegisterCategories(categories);
  });
}

// ---------------------------------------------------------------------------
// InterfaceFactory
// ---------------------------------------------------------------------------

InterfaceFactory::InterfaceFactory() = default;
InterfaceFactory::~InterfaceFactory() = default;

// The version must match exactly, with no fallback to a neighbouring one: tov::IDriverContext is
// offered at version 2, so asking for version 1 gives null. The caller must cast the result back
// to the interface type that was registered, since void* carries no type. Lookups share the lock
// and only wait for Register and Unregister.
void* InterfaceFactory::QueryInterface(std::string_view name, std::uint32_t version) {
  std::shared_lock guard(lock_);
  for (const auto& entry : entries_) {
    if (entry.version == version && entry.name == name) return entry.object;
  }
  return nullptr;
}

// Stores the bare pointer without taking ownership, so the object must stay alive until it is
// unregistered or the factory is no longer asked. Convert to the interface type before void*, as
// HostServices::Build does; a pointer to the concrete class may have a different address. The same
// name may be registered again under another version.
Result<void> InterfaceFactory::Register(std::string_view name, std::uint32_t version, void* object) {
  if (name.empty()) return MakeError(ErrorCode::InvalidArgument, "an interface needs a name");
  if (object == nullptr) {
    return MakeError(ErrorCode::InvalidArgument, fmt::format("interface {} version {} has no object", name, version));
  }
  // The duplicate check and the insertion share one exclusive lock; with a gap between them, two
  // callers could both add the same name and version.
  std::unique_lock guard(lock_);
  for (const auto& entry : entries_) {
    if (entry.version == version && entry.name == name) {
      return MakeError(ErrorCode::AlreadyExists,
                       fmt::format("interface {} version {} is already registered", name, version));
    }
  }
  // The name is copied, so the caller's view need not outlive the call.
  entries_.push_back(Entry{std::string(name), version, object});
  return {};
}

void InterfaceFactory::Unregister(std::string_view name, std::uint32_t version) {
  std::unique_lock guard(lock_);
  // A name and version that were never registered are passed over silently.
  std::erase_if(entries_, [&](const Entry& e) { return e.version == version && e.name == name; });
}

// ---------------------------------------------------------------------------
// AppInfo, DriverContext
// ---------------------------------------------------------------------------

AppInfo::AppInfo(std::string_view name, bool needs_window) : name_(name) {
  record_.needs_window = needs_window ? 1 : 0;
}
AppInfo::~AppInfo() = default;
// Points into this object, so the record is valid only as long as the AppInfo is.
const AppInfoRecord* AppInfo::GetAppInfo() const { return &record_; }
std::string_view AppInfo::GetName() const { return name_; }

DriverContext::DriverContext() = default;
DriverContext::~DriverContext() = default;
// The span looks straight into entries_, and a later Add may move the storage. Add every driver
// before handing the span out, as Build does; there is no lock here.
std::span<const DriverEntry> DriverContext::GetAvailableDrivers() const { return entries_; }
void DriverContext::Add(const DriverEntry& entry) { entries_.push_back(entry); }

// ---------------------------------------------------------------------------
// Logger
// ---------------------------------------------------------------------------

Logger::Logger() = default;
Logger::~Logger() = default;

// Logger keeps no state for this: this call and the ones below forward to the log library's free
// functions, so two Logger objects act on the same categories and sinks.
Result<void> Logger::RegisterCategories(std::span<const log::LogCategory* const> categories) {
  return log::RegisterCategories(categories);
}

void Logger::UnregisterCategories(std::span<const log::LogCategory* const> categories) {
  log::UnregisterCategories(categories);
}

// Keep the returned guard together with the sink. HostServices stores it as a member and resets it
// in its destructor, before the sink goes away.
ScopeGuard Logger::AttachSink(log::LogCaptureSink& sink) { return log::AttachSink(sink); }

ScopeGuard Logger::AttachAnySink(log::ILogSink& sink) { return log::AttachSink(sink); }

void Logger::SetLevel(std::string_view category, log::Level level) { log::SetCategoryLevel(category, level); }

// ---------------------------------------------------------------------------
// StderrSink
// ---------------------------------------------------------------------------

StderrSink::StderrSink(log::Level minimum, std::FILE* stream) : minimum_(minimum), stream_(stream) {}
StderrSink::~StderrSink() = default;

std::string StderrSink::FormatLine(const log::LogMessage& message) {
  // A message without a category, or whose category has no name, prints "?" in its place, so text
  // "x" ends the line as "?: x".
  const char* category = message.category != nullptr && message.category->name != nullptr ? message.category->name : "?";
  std::string line = fmt::format("[{}] {}: {}", log::LevelName(message.level), category, message.text);
  line.push_back('\n');
  return line;
}

void StderrSink::Write(const log::LogMessage& message) {
  // Read once, so both comparisons below see the same minimum even if SetMinimumLevel runs
  // meanwhile. Relaxed order is enough because the level guards no other data.
  const log::Level minimum = minimum_.load(std::memory_order_relaxed);
  // Off as the minimum silences the sink, and a message that itself carries Off is dropped
  // whatever the minimum is.
  if (minimum == log::Level::Off || message.level < minimum || message.level == log::Level::Off) return;
  // Formatted before the lock is taken, so other writers wait only for the output itself.
  const std::string line = FormatLine(message);
  // One fwrite per line under our own lock, so lines of concurrent writers
  // never interleave.
  std::lock_guard guard(write_lock_);
  std::fwrite(line.data(), 1, line.size(), stream_);
  // The stream may be buffered; flushing pushes each line out before Write returns instead of
  // leaving it in the buffer.
  std::fflush(stream_);
}

void StderrSink::SetMinimumLevel(log::Level minimum) noexcept { minimum_.store(minimum, std::memory_order_relaxed); }
log::Level StderrSink::GetMinimumLevel() const noexcept { return minimum_.load(std::memory_order_relaxed); }

}  // namespace tov::host
