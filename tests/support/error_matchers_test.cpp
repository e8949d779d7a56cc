// FailsWith and Succeeds: every test that checks a result through them relies on them
// refusing what they must refuse, so each way a result can differ is shown to fail the match.
#include "error_matchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tov::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Matcher;

// Converting to Result<int> on return lets a failing row fill the same table field as the success
// row's Result<int>(3).
Result<int> Failed(ErrorCode code, std::string message) { return MakeError(code, std::move(message)); }

// The refusing rows depart from their matcher one respect at a time. "other code" keeps the text
// "no overlay x", so only the code can make it fail; "other text" keeps NotFound, so only the
// message can.
TEST(FailsWithTest, MatchesOnlyTheCodeAndMessageItNames) {
  struct Case {
    const char* label;
    Result<int> result;
    // FailsWith yields a polymorphic matcher that fits several result types. This field pins it to
    // Result<int>, so the loop can call MatchAndExplain on it directly.
    Matcher<const Result<int>&> matcher;
    bool matches;
    const char* explanation;  // what a mismatch says about the result
  };
  const Case cases[] = {
      {"same code and text", Failed(ErrorCode::NotFound, "no overlay x"), FailsWith(ErrorCode::NotFound, "no overlay x"),
       true, ""},
      {"any message", Failed(ErrorCode::NotFound, "no overlay x"), FailsWith(ErrorCode::NotFound), true, ""},
      {"message matcher", Failed(ErrorCode::NotFound, "no overlay x"),
       FailsWith(ErrorCode::NotFound, HasSubstr("overlay")), true, ""},
      {"success", Result<int>(3), FailsWith(ErrorCode::NotFound), false, "which succeeded"},
      {"other code", Failed(ErrorCode::Unavailable, "no overlay x"), FailsWith(ErrorCode::NotFound, "no overlay x"),
       false, "whose error code is unavailable"},
      {"other text", Failed(ErrorCode::NotFound, "no overlay y"), FailsWith(ErrorCode::NotFound, "no overlay x"),
       false, "whose message \"no overlay y\" does not match"},
      {"text is not a prefix match", Failed(ErrorCode::NotFound, "no overlay x, or y"),
       FailsWith(ErrorCode::NotFound, "no overlay x"), false, "whose message \"no overlay x, or y\" does not match"},
      {"message matcher refuses", Failed(ErrorCode::NotFound, "no overlay x"),
       FailsWith(ErrorCode::NotFound, HasSubstr("dialog")), false, "whose message \"no overlay x\" does not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::testing::StringMatchResultListener listener;
    // The listener is new for each row because it accumulates text; a shared one would carry one
    // row's explanation into the next.
    EXPECT_EQ(c.matcher.MatchAndExplain(c.result, &listener), c.matches);
    // The whole text is compared, so a match must leave the listener empty. Text equality and
    // HasSubstr explain nothing themselves, which is why the mismatch text ends at "does not
    // match".
    EXPECT_EQ(listener.str(), c.explanation);
  }
}

TEST(FailsWithTest, TakesResultsWithoutAValue) {
  // A default-constructed Result<void> is a success, so this pair runs the matcher's template with
  // T as void on both outcomes.
  const Result<void> ok;
  const Result<void> failed = MakeError(ErrorCode::Refused, "ui.title is read only");
  EXPECT_THAT(failed, FailsWith(ErrorCode::Refused, "ui.title is read only"));
  EXPECT_THAT(ok, ::testing::Not(FailsWith(ErrorCode::Refused)));
  EXPECT_EQ(::testing::PrintToString(failed), "error refused: \"ui.title is read only\"");
  EXPECT_EQ(::testing::PrintToString(ok), "success");
}

TEST(SucceedsTest, MatchesOnlyResultsWithoutAnError) {
  struct Case {
    const char* label;
    bool matches;
    std::string explanation;  // what a mismatch says about the result
    // A function pointer hides the result type: Result<int> and Result<void> rows could not share
    // one typed result field. Lambdas without captures convert to it.
    bool (*match)(::testing::MatchResultListener*);
  };
  // The first row uses Result<int>(0) to show that success depends on has_value(), not on the
  // value being nonzero.
  const Case cases[] = {
      {"a value", true, "",
       [](::testing::MatchResultListener* l) { return Matcher<const Result<int>&>(Succeeds()).MatchAndExplain(Result<int>(0), l); }},
      {"no value, no error", true, "",
       [](::testing::MatchResultListener* l) { return Matcher<const Result<void>&>(Succeeds()).MatchAndExplain(Result<void>(), l); }},
      {"an error", false, "which failed with not found: \"no overlay x\"",
       [](::testing::MatchResultListener* l) {
         return Matcher<const Result<int>&>(Succeeds()).MatchAndExplain(Failed(ErrorCode::NotFound, "no overlay x"), l);
       }},
      {"an error without a value type", false, "which failed with refused: \"ui.title is read only\"",
       [](::testing::MatchResultListener* l) {
         const Result<void> failed = MakeError(ErrorCode::Refused, "ui.title is read only");
         return Matcher<const Result<void>&>(Succeeds()).MatchAndExplain(failed, l);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::testing::StringMatchResultListener listener;
    EXPECT_EQ(c.match(&listener), c.matches);
    EXPECT_EQ(listener.str(), c.explanation);
  }
  EXPECT_EQ(::testing::DescribeMatcher<const Result<int>&>(Succeeds()), "succeeds");
  // The second argument asks for the negated description, which comes from DescribeNegationTo.
  EXPECT_EQ(::testing::DescribeMatcher<const Result<int>&>(Succeeds(), true), "fails");
}

}  // namespace
}  // namespace tov::test
