// Errors as values: every fallible operation returns Result<T>, either the
// value or a tov::Error with a code and a user-readable message.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// <X11/Xlib.h> defines None as a macro, and a host may include it before this
// header: None is an enumerator name here, so the macro is set aside until the end.
#pragma push_macro("None")
#undef None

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

/// The result of a fallible operation: the value, or the error. It must be
/// looked at: the compiler warns about a call whose result is dropped. Where
/// dropping one is right, say so with an explicit `(void)` and a comment.
///
/// It is a std::expected in every other respect (same layout, same
/// operations); it is a class of its own only so that it can carry the
/// must-check attribute, which an alias cannot.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  using Base::operator=;
  Result() = default;
  /// From the plain expected type (what its monadic operations return).
  Result(const Base& other) : Base(other) {}
  /// From the plain expected type, moved.
  Result(Base&& other) noexcept(std::is_nothrow_move_constructible_v<Base>) : Base(std::move(other)) {}
};

/// Builds the unexpected value for a Result from a code and a message.
inline std::unexpected<Error> MakeError(ErrorCode code, std::string message, std::uint32_t value = 0) {
  return std::unexpected<Error>(Error{code, std::move(message), value});
}

/// Passes the error of a failed result on to the caller, whatever the value
/// type of the caller's Result: `if (!opened) return ForwardError(opened);`.
/// The error is moved out of `failed`.
template <class T>
std::unexpected<Error> ForwardError(Result<T>& failed) {
  return std::unexpected<Error>(std::move(failed.error()));
}

/// The same, with a message that says what the caller was doing; the code and
/// the value stay those of the original error.
template <class T>
std::unexpected<Error> ForwardError(Result<T>& failed, std::string message) {
  return MakeError(failed.error().code, std::move(message), failed.error().value);
}

/// Returns the fixed English name of an error code ("not found", ...). Threads: any.
std::string_view ErrorCodeName(ErrorCode code) noexcept __attribute__((visibility("default")));

}  // namespace tov

#pragma pop_macro("None")
