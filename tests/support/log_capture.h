// LogCapture: what the logging core wrote while a test ran, read back by category and level.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/log.h"
#include "tov/base/scope_guard.h"

namespace tov::test {

/// The texts of the messages `sink` holds of `category` at exactly `level`, oldest first.
std::vector<std::string> CapturedTexts(const log::LogCaptureSink& sink, std::string_view category, log::Level level);

/// Captures every message written to the logging core from its construction to its destruction.
class LogCapture {
 public:
  /// Attaches a capture sink that keeps the newest `capacity` messages.
  explicit LogCapture(std::size_t capacity = 4096);
  /// Detaches the sink.
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// The texts of the captured messages of `category` at exactly `level`, oldest first.
  std::vector<std::string> Texts(std::string_view category, log::Level level) const;
  /// Whether any captured message, of any category and level, contains `piece`.
  bool Contains(std::string_view piece) const;
  /// Every captured message, oldest first.
  std::vector<log::CapturedMessage> Messages() const;

 private:
  log::LogCaptureSink sink_;
  ScopeGuard attached_;
};

}  // namespace tov::test
