// Errors as values: every fallible operation returns Result<T>, either the
// value or a tov::Error with a code and a user-readable message.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tov {

/// Error codes. The numbers are part of the host ABI: hosts compare them.
enum class ErrorCode : std::uint8_t {
  None = 0,
  Unknown = 1,
  InvalidArgument = 2,
  OutOfMemory = 3,
  IoError = 4,
  ParseError = 5,
  InvalidState = 6,
  Unsupported = 7,
  Unavailable = 8,
  AlreadyExists = 9,
  NotFound = 10,
  Refused = 11,
  MissingDependency = 12,
};

/// The error record of every fallible operation.
struct Error {
  ErrorCode code = ErrorCode::Unknown;  ///< what kind of failure
  std::string message;                  ///< lower-case phrase, no final period
  std::uint32_t value = 0;              ///< extra value (an OS error number, or 0)
};

/// The result of a fallible operation.
template <class T = void>
using Result = std::expected<T, Error>;

/// Builds the unexpected value for a Result from a code and a message.
inline std::unexpected<Error> MakeError(ErrorCode code, std::string message, std::uint32_t value = 0) {
  return std::unexpected<Error>(Error{code, std::move(message), value});
}

/// Returns the fixed English name of an error code ("not found", ...).
std::string_view ErrorCodeName(ErrorCode code) noexcept __attribute__((visibility("default")));

}  // namespace tov
