// Matchers for Result values: ASSERT_THAT(result, Succeeds()) and
// EXPECT_THAT(result, FailsWith(ErrorCode::NotFound, "no overlay x")).
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include <gmock/gmock.h>

#include "tov/base/error.h"

namespace tov {

// Found through the error type (ADL), so that failure messages show results and errors
// as text rather than as bytes.
inline void PrintTo(const Error& error, std::ostream* os) {
  *os << "error " << ErrorCodeName(error.code) << ": \"" << error.message << "\"";
}
template <class T>
void PrintTo(const std::expected<T, Error>& result, std::ostream* os) {
  if (!result.has_value()) {
    PrintTo(result.error(), os);
  } else if constexpr (std::is_void_v<T>) {
    *os << "success";
  } else {
    *os << "success with " << ::testing::PrintToString(*result);
  }
}
template <class T>
void PrintTo(const Result<T>& result, std::ostream* os) {
  PrintTo(static_cast<const std::expected<T, Error>&>(result), os);
}

namespace test {

/// The matcher behind FailsWith.
class FailsWithMatcher {
 public:
  FailsWithMatcher(ErrorCode code, ::testing::Matcher<const std::string&> message)
      : code_(code), message_(std::move(message)) {}

  template <class T>
  bool MatchAndExplain(const std::expected<T, Error>& result, ::testing::MatchResultListener* listener) const {
    if (result.has_value()) {
      *listener << "which succeeded";
      return false;
    }
    const Error& error = result.error();
    if (error.code != code_) {
      *listener << "whose error code is " << ErrorCodeName(error.code);
      return false;
    }
    ::testing::StringMatchResultListener message_listener;
    if (!message_.MatchAndExplain(error.message, &message_listener)) {
      *listener << "whose message \"" << error.message << "\" does not match";
      if (!message_listener.str().empty()) *listener << ", " << message_listener.str();
      return false;
    }
    return true;
  }
  void DescribeTo(std::ostream* os) const {
    *os << "fails with " << ErrorCodeName(code_) << " and a message that ";
    message_.DescribeTo(os);
  }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "does not fail with " << ErrorCodeName(code_) << " and a message that ";
    message_.DescribeTo(os);
  }

 private:
  ErrorCode code_;
  ::testing::Matcher<const std::string&> message_;
};

/// Matches a Result that failed with `code` and a message `message` accepts: a text (equal
/// to it), a matcher such as HasSubstr, or nothing (any message).
inline ::testing::PolymorphicMatcher<FailsWithMatcher> FailsWith(
    ErrorCode code, ::testing::Matcher<const std::string&> message = ::testing::_) {
  return ::testing::MakePolymorphicMatcher(FailsWithMatcher(code, std::move(message)));
}

/// The matcher behind Succeeds.
class SucceedsMatcher {
 public:
  template <class T>
  bool MatchAndExplain(const std::expected<T, Error>& result, ::testing::MatchResultListener* listener) const {
    if (result.has_value()) return true;
    *listener << "which failed with " << ErrorCodeName(result.error().code) << ": \"" << result.error().message << "\"";
    return false;
  }
  void DescribeTo(std::ostream* os) const { *os << "succeeds"; }
  void DescribeNegationTo(std::ostream* os) const { *os << "fails"; }
};

/// Matches a Result that holds a value (or, for Result<void>, no error); a mismatch says the
/// error's code and message.
inline ::testing::PolymorphicMatcher<SucceedsMatcher> Succeeds() {
  return ::testing::MakePolymorphicMatcher(SucceedsMatcher());
}

}  // namespace test
}  // namespace tov
