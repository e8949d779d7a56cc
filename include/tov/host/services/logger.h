// Logger: the host's logger over the base library's logging core.
#pragma once

#include <span>
#include <string_view>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/log.h"
#include "tov/base/scope_guard.h"
#include "tov/host/services.h"

namespace tov::host {

/// "tov::ILogger" version 2 over the base library's logging core.
class TOV_HOST_API Logger final : public ILogger {
 public:
  /// A logger; it keeps no state of its own besides the core's.
  Logger();
  ~Logger() override;
  /// Registers the categories with the core (all or none).
  Result<void> RegisterCategories(std::span<const log::LogCategory* const> categories) override;
  /// Unregisters them from the core.
  void UnregisterCategories(std::span<const log::LogCategory* const> categories) override;
  /// Attaches a capture sink to the core; the guard detaches it.
  ScopeGuard AttachSink(log::LogCaptureSink& sink) override;
  /// Attaches any sink to the core; the guard detaches it.
  ScopeGuard AttachAnySink(log::ILogSink& sink) override;
  /// Sets a category's threshold by name.
  void SetLevel(std::string_view category, log::Level level) override;
};

}  // namespace tov::host
