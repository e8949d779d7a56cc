// The one table every benchmark ends with: metric, tovui, baseline, ratio, goal. Each row
// carries its goal as data, so a run can judge it (bench_table --check), and the rows of
// every benchmark of a run are appended to one file (TOV_BENCH_ROWS) that the combined
// table, the check and the performance page are made from.
//
// The rows file has one row a line, fields separated by tabs:
//   metric  tovui  baseline  unit  ratio  goal  limit  against
// An empty figure is one that was not measured (filtered, skipped, no X server); goal is
// one of "-" (not judged), "ratio<=", "ratio>=", "value<=", "value>=".
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tov::bench {

/// What a row promises: nothing, or a bound on its ratio or on its own figure.
struct Goal {
  enum class Kind { None, RatioAtMost, RatioAtLeast, ValueAtMost, ValueAtLeast };
  Kind kind = Kind::None;
  double limit = 0.0;
  std::string against;  ///< what the baseline is, or a note for a row without one

  static Goal RatioAtMost(double limit, std::string against) { return {Kind::RatioAtMost, limit, std::move(against)}; }
  static Goal RatioAtLeast(double limit, std::string against) { return {Kind::RatioAtLeast, limit, std::move(against)}; }
  static Goal ValueAtMost(double limit, std::string note = {}) { return {Kind::ValueAtMost, limit, std::move(note)}; }
  static Goal ValueAtLeast(double limit, std::string note = {}) { return {Kind::ValueAtLeast, limit, std::move(note)}; }
  static Goal Note(std::string note) { return {Kind::None, 0.0, std::move(note)}; }
};

/// One row of the table. `ratio` is given by the benchmark (the median of its rounds'
/// ratios, which can differ from the quotient of the two medians); without one, and with
/// both figures, it is their quotient.
struct Row {
  std::string metric;
  std::optional<double> ours;
  std::optional<double> baseline;
  std::string unit;
  std::optional<double> ratio;
  Goal goal;

  std::optional<double> Ratio() const {
    if (ratio) return ratio;
    if (ours && baseline && *baseline != 0.0) return *ours / *baseline;
    return std::nullopt;
  }
};

/// A row's verdict: its figure meets the goal, misses it, or was not measured (or
/// promises nothing).
enum class Verdict { Met, Missed, Unmeasured, Unjudged };

inline Verdict Judge(const Row& row) {
  using Kind = Goal::Kind;
  const Kind kind = row.goal.kind;
  if (kind == Kind::None) return Verdict::Unjudged;
  const bool on_ratio = kind == Kind::RatioAtMost || kind == Kind::RatioAtLeast;
  const std::optional<double> figure = on_ratio ? row.Ratio() : row.ours;
  if (!figure || !std::isfinite(*figure)) return Verdict::Unmeasured;
  const bool at_most = kind == Kind::RatioAtMost || kind == Kind::ValueAtMost;
  const bool met = at_most ? *figure <= row.goal.limit : *figure >= row.goal.limit;
  return met ? Verdict::Met : Verdict::Missed;
}

namespace table_detail {

inline std::string Number(double value) {
  char text[64];
  const double magnitude = std::fabs(value);
  std::snprintf(text, sizeof text, magnitude >= 1000.0 || value == std::floor(value) ? "%.0f"
                                   : magnitude >= 100.0                               ? "%.1f"
                                                                                      : "%.2f",
                value);
  return text;
}

inline std::string Figure(const std::optional<double>& value, const std::string& unit) {
  if (!value) return "-";
  return unit.empty() ? Number(*value) : Number(*value) + " " + unit;
}

inline std::string Limit(double limit) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", limit);
  return text;
}

inline const char* KindName(Goal::Kind kind) {
  switch (kind) {
    case Goal::Kind::RatioAtMost: return "ratio<=";
    case Goal::Kind::RatioAtLeast: return "ratio>=";
    case Goal::Kind::ValueAtMost: return "value<=";
    case Goal::Kind::ValueAtLeast: return "value>=";
    default: return "-";
  }
}

inline std::optional<Goal::Kind> KindFromName(const std::string& name) {
  for (Goal::Kind kind : {Goal::Kind::None, Goal::Kind::RatioAtMost, Goal::Kind::RatioAtLeast, Goal::Kind::ValueAtMost,
                          Goal::Kind::ValueAtLeast}) {
    if (name == KindName(kind)) return kind;
  }
  return std::nullopt;
}

inline std::optional<double> ParseNumber(const std::string& field) {
  if (field.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(field.c_str(), &end);
  if (end == field.c_str() || *end != '\0') return std::nullopt;
  return value;
}

// Tabs and line breaks would break the file's fields and lines.
inline std::string Clean(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

inline std::string Field(const std::optional<double>& value) {
  if (!value) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", *value);
  return text;
}

}  // namespace table_detail

/// The goal as a reader sees it: "<= 1.5x (bare Dear ImGui frame)", ">= 1 M/s".
inline std::string GoalText(const Row& row) {
  using table_detail::Limit;
  const Goal& goal = row.goal;
  const std::string note = goal.against.empty() ? std::string() : " (" + goal.against + ")";
  const std::string unit = row.unit.empty() ? std::string() : " " + row.unit;
  switch (goal.kind) {
    case Goal::Kind::RatioAtMost: return "<= " + Limit(goal.limit) + "x" + note;
    case Goal::Kind::RatioAtLeast: return ">= " + Limit(goal.limit) + "x" + note;
    case Goal::Kind::ValueAtMost: return "tovui <= " + Limit(goal.limit) + unit + note;
    case Goal::Kind::ValueAtLeast: return "tovui >= " + Limit(goal.limit) + unit + note;
    default: return goal.against.empty() ? "-" : goal.against;
  }
}

inline const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::Met: return "met";
    case Verdict::Missed: return "MISSED";
    case Verdict::Unmeasured: return "not run";
    default: return "";
  }
}

/// Prints `rows` as the plain-text table; with `verdicts`, a last column says whether
/// each goal was met.
inline void PrintTable(const std::vector<Row>& rows, bool verdicts, std::FILE* out = stdout) {
  using table_detail::Figure;
  std::fprintf(out, "\n%-62s %15s %15s %8s  %s%s\n", "metric", "tovui", "baseline", "ratio", verdicts ? "verdict  " : "",
               "goal");
  for (const Row& row : rows) {
    const std::optional<double> ratio = row.Ratio();
    const std::string ratio_text = ratio ? table_detail::Number(*ratio) + "x" : "-";
    char verdict[16] = "";
    if (verdicts) std::snprintf(verdict, sizeof verdict, "%-7s  ", VerdictText(Judge(row)));
    std::fprintf(out, "%-62s %15s %15s %8s  %s%s\n", row.metric.c_str(), Figure(row.ours, row.unit).c_str(),
                 Figure(row.baseline, row.unit).c_str(), ratio_text.c_str(), verdict, GoalText(row).c_str());
  }
  std::fflush(out);
}

/// The same rows as a Markdown table.
inline std::string MarkdownTable(const std::vector<Row>& rows) {
  using table_detail::Figure;
  std::string text = "| metric | tovui | baseline | ratio | goal | verdict |\n|---|---|---|---|---|---|\n";
  for (const Row& row : rows) {
    const std::optional<double> ratio = row.Ratio();
    text += "| " + row.metric + " | " + Figure(row.ours, row.unit) + " | " + Figure(row.baseline, row.unit) + " | " +
            (ratio ? table_detail::Number(*ratio) + "x" : "-") + " | " + GoalText(row) + " | " +
            VerdictText(Judge(row)) + " |\n";
  }
  return text;
}

/// One row as a line of the rows file (without the line break).
inline std::string RowLine(const Row& row) {
  using table_detail::Clean;
  using table_detail::Field;
  return Clean(row.metric) + "\t" + Field(row.ours) + "\t" + Field(row.baseline) + "\t" + Clean(row.unit) + "\t" +
         Field(row.ratio) + "\t" + table_detail::KindName(row.goal.kind) + "\t" +
         table_detail::Limit(row.goal.limit) + "\t" + Clean(row.goal.against);
}

/// Parses a line of the rows file; nothing when it is not one.
inline std::optional<Row> ParseRowLine(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  if (fields.size() != 8 || fields[0].empty()) return std::nullopt;
  const std::optional<Goal::Kind> kind = table_detail::KindFromName(fields[5]);
  const std::optional<double> limit = table_detail::ParseNumber(fields[6]);
  if (!kind || !limit) return std::nullopt;
  Row row;
  row.metric = fields[0];
  row.ours = table_detail::ParseNumber(fields[1]);
  row.baseline = table_detail::ParseNumber(fields[2]);
  row.unit = fields[3];
  row.ratio = table_detail::ParseNumber(fields[4]);
  row.goal = Goal{*kind, *limit, fields[7]};
  if ((!fields[1].empty() && !row.ours) || (!fields[2].empty() && !row.baseline) || (!fields[4].empty() && !row.ratio)) {
    return std::nullopt;
  }
  return row;
}

/// What a benchmark does last: prints its table and appends its rows to the file that
/// TOV_BENCH_ROWS names, if any. False when that file cannot be written.
inline bool FinishTable(const std::vector<Row>& rows) {
  PrintTable(rows, false);
  const char* path = std::getenv("TOV_BENCH_ROWS");
  if (path == nullptr || *path == '\0') return true;
  std::ofstream out(path, std::ios::app);
  for (const Row& row : rows) out << RowLine(row) << '\n';
  out.flush();
  if (!out) std::fprintf(stderr, "could not append the rows to %s\n", path);
  return static_cast<bool>(out);
}

}  // namespace tov::bench
