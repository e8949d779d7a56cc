// The command line every table-printing benchmark starts with, and the runs its table shows.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tov::bench {

/// Initialises Google Benchmark. The machine may be shared, so unless the command line
/// chooses repetitions of its own, each benchmark runs `repetitions` times with the
/// repetitions interleaved at random (a change of load hits both sides of a ratio alike)
/// and only their aggregates are reported, for the table's medians. False when the
/// command line has arguments Google Benchmark does not know.
inline bool InitializeInterleaved(int argc, char** argv, int repetitions) {
  static std::vector<std::string> added;
  static std::vector<char*> args;
  args.assign(argv, argv + argc);
  bool chosen = false;
  for (int i = 1; i < argc; ++i) chosen |= std::string_view(argv[i]).starts_with("--benchmark_repetitions");
  if (!chosen) {
    added = {"--benchmark_repetitions=" + std::to_string(repetitions), "--benchmark_enable_random_interleaving=true",
             "--benchmark_report_aggregates_only=true"};
    for (std::string& arg : added) args.push_back(arg.data());
  }
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

/// True for the run of a benchmark that a closing table shows: the median of its
/// repetitions, or its one run when it was not repeated (errors are never shown).
inline bool IsTableRun(const benchmark::BenchmarkReporter::Run& run) {
  using Run = benchmark::BenchmarkReporter::Run;
  if (run.error_occurred) return false;
  const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
  const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
  return single || median;
}

/// The console reporter that also keeps, for a closing table, each benchmark's table
/// run (see IsTableRun): its real time per iteration in the benchmark's unit, and its
/// counters.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (!IsTableRun(run)) continue;
      Kept& kept = kept_[run.run_name.function_name];
      kept.time = run.GetAdjustedRealTime();
      for (const auto& [name, counter] : run.counters) kept.counters[name] = counter.value;
    }
  }
  /// The time of benchmark `name`, or nothing when it did not run (filtered out, failed).
  std::optional<double> Time(const std::string& name) const {
    const auto it = kept_.find(name);
    if (it == kept_.end()) return std::nullopt;
    return it->second.time;
  }
  /// Counter `counter` of benchmark `name`, 0 when there is none.
  double Counter(const std::string& name, const std::string& counter) const {
    const auto it = kept_.find(name);
    if (it == kept_.end()) return 0.0;
    const auto found = it->second.counters.find(counter);
    return found == it->second.counters.end() ? 0.0 : found->second;
  }

 private:
  struct Kept {
    double time = 0.0;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Kept> kept_;
};

}  // namespace tov::bench
