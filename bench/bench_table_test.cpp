// The table's verdicts and its rows file: what `make bench-check` decides by.
#include <gtest/gtest.h>

#include <limits>

#include "bench_table.h"

namespace {

using tov::bench::Goal;
using tov::bench::Judge;
using tov::bench::Row;
using tov::bench::Verdict;

// The metric and unit are fixed because the verdict doesn't depend on them; "us" does show up in
// the expected text of a value goal and in the row read back from a line.
Row MakeRow(std::optional<double> ours, std::optional<double> baseline, std::optional<double> ratio, Goal goal) {
  Row row;
  row.metric = "a metric";
  row.ours = ours;
  row.baseline = baseline;
  row.unit = "us";
  row.ratio = ratio;
  row.goal = std::move(goal);
  return row;
}

// The label becomes the last part of the test's name, so it must be unique and made of letters,
// digits or underscores, as googletest requires.
struct JudgeCase {
  const char* label;
  Row row;
  Verdict expected;
};

class JudgeTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeTest, GivesTheVerdictOfTheGoal) { EXPECT_EQ(Judge(GetParam().row), GetParam().expected); }

// A NaN fails each comparison, so without the isfinite check in Judge it would count as a miss.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeTest,
    ::testing::Values(
        // The ratio the benchmark gives decides, not the quotient of the medians.
        JudgeCase{"GivenRatioUnderTheBound", MakeRow(20, 10, 1.1, Goal::RatioAtMost(1.2, "x")), Verdict::Met},
        JudgeCase{"GivenRatioOverTheBound", MakeRow(10, 10, 1.3, Goal::RatioAtMost(1.2, "x")), Verdict::Missed},
        JudgeCase{"QuotientWithoutAGivenRatio", MakeRow(13, 10, std::nullopt, Goal::RatioAtMost(1.2, "x")),
                  Verdict::Missed},
        JudgeCase{"BoundItselfMeets", MakeRow(12, 10, 1.2, Goal::RatioAtMost(1.2, "x")), Verdict::Met},
        JudgeCase{"AtLeastMet", MakeRow(9, 10, 0.95, Goal::RatioAtLeast(0.9, "x")), Verdict::Met},
        JudgeCase{"AtLeastMissed", MakeRow(8, 10, 0.8, Goal::RatioAtLeast(0.9, "x")), Verdict::Missed},
        JudgeCase{"ValueAtMostMissed", MakeRow(25, std::nullopt, std::nullopt, Goal::ValueAtMost(20)), Verdict::Missed},
        JudgeCase{"ValueAtLeastMet", MakeRow(2, 1, 2, Goal::ValueAtLeast(1)), Verdict::Met},
        // A row that was not measured is no pass and no miss.
        JudgeCase{"NoFigure", MakeRow(std::nullopt, 10, std::nullopt, Goal::RatioAtMost(1.2, "x")), Verdict::Unmeasured},
        JudgeCase{"NotANumber", MakeRow(1, 1, kNaN, Goal::RatioAtMost(1.2, "x")), Verdict::Unmeasured},
        JudgeCase{"NoBaseline", MakeRow(1, 0, std::nullopt, Goal::RatioAtMost(1.2, "x")), Verdict::Unmeasured},
        JudgeCase{"NoGoal", MakeRow(100, 1, 100, Goal::Note("explained")), Verdict::Unjudged}),
    [](const ::testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.label); });

TEST(RowsFileTest, ALineReadsBackAsTheRowItWasWrittenFrom) {
  // One third has no finite decimal form, so it only reads back equal because RowLine writes 17
  // significant digits.
  Row row = MakeRow(12.25, std::nullopt, 1.0 / 3.0, Goal::RatioAtLeast(0.98, "baseline: module not loaded"));
  row.metric = "host new/delete\t64 B";  // a tab in a name must not split the line
  const std::optional<Row> back = tov::bench::ParseRowLine(tov::bench::RowLine(row));
  // Stops the test here, since the checks below dereference the optional.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->metric, "host new/delete 64 B");
  EXPECT_EQ(back->ours, row.ours);
  EXPECT_FALSE(back->baseline);
  EXPECT_EQ(back->unit, "us");
  EXPECT_EQ(back->ratio, row.ratio) << "the ratio keeps every digit";
  EXPECT_EQ(back->goal.kind, Goal::Kind::RatioAtLeast);
  EXPECT_EQ(back->goal.limit, 0.98);
  EXPECT_EQ(back->goal.against, "baseline: module not loaded");
  // 0.333 is under the bound of 0.98, and with no baseline this verdict can only come from the
  // ratio field.
  EXPECT_EQ(Judge(*back), Verdict::Missed);
}

// In order: no fields, one field, an unknown goal kind, a ratio that is no number, nine fields,
// and an empty metric.
TEST(RowsFileTest, LinesThatAreNoRowsAreRefused) {
  for (const char* line : {"", "metric only", "m\t1\t2\tus\t0.5\tratio<\t1\tx", "m\t1\t2\tus\tfast\tratio<=\t1\tx",
                           "m\t1\t2\tus\t0.5\tratio<=\t1\tx\textra", "\t1\t2\tus\t0.5\tratio<=\t1\tx"}) {
    EXPECT_FALSE(tov::bench::ParseRowLine(line)) << line;
  }
  // The line ends in a tab, after which getline yields nothing; ParseRowLine adds the empty eighth
  // field itself.
  EXPECT_TRUE(tov::bench::ParseRowLine("m\t\t\t\t\t-\t0\t")) << "a row with nothing measured is a row";
}

// A ratio bound takes "x" and leaves the unit out; a value bound takes the row's unit, and an
// empty note adds no brackets.
TEST(GoalTextTest, SaysTheBoundAndWhatItIsMeasuredAgainst) {
  EXPECT_EQ(tov::bench::GoalText(MakeRow(1, 1, 1, Goal::RatioAtMost(1.5, "bare frame"))), "<= 1.5x (bare frame)");
  EXPECT_EQ(tov::bench::GoalText(MakeRow(1, 1, 1, Goal::ValueAtMost(20000))), "tovui <= 20000 us");
}

}  // namespace
