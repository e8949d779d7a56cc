// The combined table of a benchmark run, from the rows file every benchmark appended to
// (see bench_table.h):
//
//   bench_table [--check] [--markdown] ROWS_FILE
//
// Prints every row in the order the benchmarks wrote them. --check adds each row's verdict
// and exits with 1 when any measured figure misses its goal (rows that were not measured,
// for want of an X server for one, are listed as such and do not fail the check);
// --markdown prints the table as Markdown instead, for the performance page.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_table.h"

int main(int argc, char** argv) {
  bool check = false;
  bool markdown = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) check = true;
    else if (std::strcmp(argv[i], "--markdown") == 0) markdown = true;
    else if (path == nullptr && argv[i][0] != '-') path = argv[i];
    else {
      std::fprintf(stderr, "usage: bench_table [--check] [--markdown] ROWS_FILE\n");
      return 2;
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: bench_table [--check] [--markdown] ROWS_FILE\n");
    return 2;
  }
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "bench_table: cannot read %s\n", path);
    return 2;
  }
  std::vector<tov::bench::Row> rows;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    std::optional<tov::bench::Row> row = tov::bench::ParseRowLine(line);
    if (!row) {
      std::fprintf(stderr, "bench_table: %s:%d is not a row\n", path, number);
      return 2;
    }
    rows.push_back(std::move(*row));
  }
  if (rows.empty()) {
    std::fprintf(stderr, "bench_table: %s has no rows\n", path);
    return 2;
  }
  if (markdown) {
    std::fputs(tov::bench::MarkdownTable(rows).c_str(), stdout);
  } else {
    tov::bench::PrintTable(rows, check);
  }
  if (!check) return 0;
  int met = 0, missed = 0, unmeasured = 0;
  for (const tov::bench::Row& row : rows) {
    switch (tov::bench::Judge(row)) {
      case tov::bench::Verdict::Met: ++met; break;
      case tov::bench::Verdict::Missed: ++missed; break;
      case tov::bench::Verdict::Unmeasured: ++unmeasured; break;
      default: break;
    }
  }
  std::fprintf(markdown ? stderr : stdout, "\ngoals met: %d, missed: %d, not measured: %d\n", met, missed, unmeasured);
  return missed > 0 ? 1 : 0;
}
