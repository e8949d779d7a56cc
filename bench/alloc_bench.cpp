// What a loaded module costs the host's own allocations: new/delete of 64 bytes on 1 and
// 8 threads, anywhere in the host process, with the module loaded, initialised and
// started (its memory blocks alive), against the same loop before the module was loaded.
// Neither the module nor the base library replaces the process's operator new or delete
// (the module's own are hidden in it, and its blocks come from malloc), so the goal is
// that the host does not notice the module: at least 0.98 times the pairs per second.
//
// The two sides run in rounds, back to back (see RegisterPairs in bench_args.h): the
// module is unloaded for the baseline's run and loaded for the other, and the table
// shows each side's median and the median of the rounds' ratios. The baseline is the
// loop with the module not loaded, before its first load or after an unload: the same
// code of the process either way.
//
// After the benchmarks one table: metric, tovui, baseline, ratio, goal.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_host.h"
#include "bench_table.h"
#include "tov/base/memory.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;
constexpr int kThreadCounts[] = {1, 8};

std::unique_ptr<tov::bench::LoadedUi> g_module;

// Pairs per second of every round, by benchmark name.
struct Rates {
  std::mutex lock;
  std::map<std::string, std::vector<double>> rounds;
  double current = 0.0;
};
Rates g_rates;

std::string Name(int threads, bool loaded) {
  return "BM_HostNewDelete/" + std::to_string(threads) + (threads == 1 ? "_thread/" : "_threads/") +
         (loaded ? "module_loaded" : "before_load");
}

void BeginRound() {
  std::lock_guard guard(g_rates.lock);
  g_rates.current = 0.0;
}

void LoadModule(const benchmark::State&) {
  BeginRound();
  if (g_module) return;
  g_module = tov::bench::LoadedUi::Load({"ui.driver=none"}, {});
  if (!g_module || !g_module->Start()) {
    std::fprintf(stderr, "the module did not load and start; the loaded rounds measure nothing of it\n");
    g_module.reset();
    return;
  }
  // Make sure blocks are alive while the host allocates, as in a real run.
  const tov::memory::BlockStats stats = tov::memory::GetBlockStats();
  if (stats.blocks_made <= stats.blocks_freed) std::fprintf(stderr, "no module block is alive\n");
}

void UnloadModule(const benchmark::State&) {
  BeginRound();
  g_module.reset();
}

void HostNewDelete(benchmark::State& state, bool loaded) {
  std::uint64_t pairs = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    char* block = new char[64];
    benchmark::DoNotOptimize(block);
    delete[] block;
    ++pairs;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetItemsProcessed(static_cast<std::int64_t>(pairs));
  std::lock_guard guard(g_rates.lock);
  // Each thread's own rate; their sum is the process's rate.
  g_rates.current += static_cast<double>(pairs) / std::max(seconds, 1e-9);
  if (state.thread_index() == 0) state.counters["loaded"] = loaded ? 1 : 0;
}
void BM_Loaded(benchmark::State& state) { HostNewDelete(state, true); }
void BM_BeforeLoad(benchmark::State& state) { HostNewDelete(state, false); }

// The last run of a benchmark (the measured one, after Google Benchmark's sizing runs)
// leaves its rate in `current`; Teardown runs after every run, so it keeps the latest.
void KeepRate(const benchmark::State& state, bool loaded) {
  std::lock_guard guard(g_rates.lock);
  auto& side = g_rates.rounds[Name(state.threads(), loaded)];
  const auto round = static_cast<std::size_t>(state.range(0));
  if (side.size() <= round) side.resize(round + 1);
  side[round] = g_rates.current;
}
void KeepLoadedRate(const benchmark::State& state) { KeepRate(state, true); }
void KeepBaselineRate(const benchmark::State& state) { KeepRate(state, false); }

std::vector<tov::bench::Row> TableRows() {
  using tov::bench::Median;
  std::vector<tov::bench::Row> rows;
  for (int threads : kThreadCounts) {
    const std::vector<double>& loaded = g_rates.rounds[Name(threads, true)];
    const std::vector<double>& before = g_rates.rounds[Name(threads, false)];
    if (loaded.empty() || before.empty()) continue;  // filtered
    const std::string metric =
        "host new/delete 64 B, " + std::to_string(threads) + (threads == 1 ? " thread" : " threads") + ", module loaded";
    rows.push_back({metric, Median(loaded) / 1e6, Median(before) / 1e6, "M/s", tov::bench::MedianOfRatios(loaded, before),
                    tov::bench::Goal::RatioAtLeast(0.98, "baseline: module not loaded")});
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  for (int threads : kThreadCounts) {
    tov::bench::RegisterPairs(Name(threads, true), BM_Loaded, Name(threads, false), BM_BeforeLoad, kRounds,
                              [threads](benchmark::internal::Benchmark* run, bool baseline) {
                                run->Threads(threads)
                                    ->Setup(baseline ? UnloadModule : LoadModule)
                                    ->Teardown(baseline ? KeepBaselineRate : KeepLoadedRate);
                              });
  }
  if (!tov::bench::InitializeRounds(argc, argv, 0.1)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_module.reset();
  return tov::bench::FinishTable(TableRows()) ? 0 : 1;
}
