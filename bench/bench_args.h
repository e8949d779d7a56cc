// The command line every table-printing benchmark starts with, and the runs its table shows.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tov::bench {

/// Initialises Google Benchmark for rounds that run in the order they were registered
/// (see RegisterPairs). Unless the command line chooses its own, each run lasts about
/// `seconds`. No random interleaving: it would pull the two runs of a round apart. False
/// when the command line has arguments Google Benchmark does not know.
inline bool InitializeRounds(int argc, char** argv, double seconds) {
  static std::vector<std::string> added;
  static std::vector<char*> args;
  args.assign(argv, argv + argc);
  bool chosen = false;
  for (int i = 1; i < argc; ++i) chosen |= std::string_view(argv[i]).starts_with("--benchmark_min_time");
  if (!chosen) {
    added = {"--benchmark_min_time=" + std::to_string(seconds)};
    for (std::string& arg : added) args.push_back(arg.data());
  }
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

/// Registers `rounds` rounds of a figure and its baseline: in each round the two run
/// back to back, the baseline first in even rounds and second in odd ones. This machine
/// (a shared VM) runs single-threaded code at one of two speeds for a second or more at
/// a time, so two medians taken over a minute can each land on a different speed; the
/// two runs of one round almost always share one, and the median of the rounds' ratios
/// (TableReporter::Ratio) then shows what the code costs. `configure(run, is_baseline)` is
/// applied to each registered run (unit, threads, set-up); the round's number is the
/// run's argument.
template <typename Configure>
void RegisterPairs(const std::string& ours, void (*ours_fn)(benchmark::State&), const std::string& baseline,
                   void (*baseline_fn)(benchmark::State&), int rounds, Configure configure) {
  for (int round = 0; round < rounds; ++round) {
    const bool baseline_first = round % 2 == 0;
    for (int side = 0; side < 2; ++side) {
      const bool is_baseline = (side == 0) == baseline_first;
      benchmark::internal::Benchmark* run =
          benchmark::RegisterBenchmark((is_baseline ? baseline : ours).c_str(), is_baseline ? baseline_fn : ours_fn);
      run->Arg(round)->ArgName("round");
      configure(run, is_baseline);
    }
  }
}

inline void RegisterPairs(const std::string& ours, void (*ours_fn)(benchmark::State&), const std::string& baseline,
                          void (*baseline_fn)(benchmark::State&), int rounds) {
  RegisterPairs(ours, ours_fn, baseline, baseline_fn, rounds, [](benchmark::internal::Benchmark*, bool) {});
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

/// The median of `ours[i] / baseline[i]` over the rounds both have; 0 when there is none.
inline double MedianOfRatios(const std::vector<double>& ours, const std::vector<double>& baseline) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(ours.size(), baseline.size()); ++i) {
    if (baseline[i] > 0.0) ratios.push_back(ours[i] / baseline[i]);
  }
  return Median(std::move(ratios));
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
/// runs (see IsTableRun) in the order they ran, one a round: their real time per
/// iteration in the benchmark's unit, and their counters (the last run's).
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (!IsTableRun(run)) continue;
      Kept& kept = kept_[run.run_name.function_name];
      kept.times.push_back(run.GetAdjustedRealTime());
      for (const auto& [name, counter] : run.counters) kept.counters[name] = counter.value;
    }
  }
  /// The median time of benchmark `name` over its rounds, or nothing when it did not run
  /// (filtered out, failed).
  std::optional<double> Time(const std::string& name) const {
    const auto it = kept_.find(name);
    if (it == kept_.end()) return std::nullopt;
    return Median(it->second.times);
  }
  /// The median over the rounds of `ours`'s time divided by `baseline`'s in the same
  /// round (see RegisterPairs), or nothing when either did not run.
  std::optional<double> Ratio(const std::string& ours, const std::string& baseline) const {
    const auto a = kept_.find(ours);
    const auto b = kept_.find(baseline);
    if (a == kept_.end() || b == kept_.end()) return std::nullopt;
    return MedianOfRatios(a->second.times, b->second.times);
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
    std::vector<double> times;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Kept> kept_;
};

}  // namespace tov::bench
