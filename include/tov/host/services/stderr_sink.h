// StderrSink: prints log messages as whole lines to a stream.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "tov/base/export.h"
#include "tov/base/log.h"

namespace tov::host {

/// Prints every message at or above a minimum level as one whole line
/// "[level] category: text" to a stream (stderr unless told otherwise).
class TOV_HOST_API StderrSink final : public log::ILogSink {
 public:
  /// A sink printing messages at `minimum` and above to `stream`.
  explicit StderrSink(log::Level minimum = log::Level::Warn, std::FILE* stream = stderr);
  ~StderrSink() override;
  /// Prints the message when its level is high enough.
  void Write(const log::LogMessage& message) override;
  /// Changes the minimum level.
  void SetMinimumLevel(log::Level minimum) noexcept;
  /// The minimum level.
  log::Level GetMinimumLevel() const noexcept;
  /// The line printed for a message, with its final newline.
  static std::string FormatLine(const log::LogMessage& message);

 private:
  std::atomic<log::Level> minimum_;
  std::FILE* stream_;
  std::mutex write_lock_;
};

}  // namespace tov::host
