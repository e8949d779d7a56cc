// What a loaded module costs the host's own allocations: new/delete of 64 bytes on 1 and
// 8 threads, anywhere in the host process, with the module loaded, initialised and
// started (its memory blocks alive), against the same loop before the module was loaded.
// The module's blocks live in an address range of their own, which the process's
// operator delete tells apart with one compare, so the goal is that the host does not
// notice the module: at least 0.95 times the pairs per second.
//
// The rounds interleave (unloaded, loaded, unloaded, loaded, ...) so that a change of
// the machine's load hits both sides; the table shows the median of each side.
//
// After the benchmarks one table: metric, tovui, baseline, ratio, goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_host.h"
#include "tov/base/memory.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kThreadCounts[] = {1, 8};

std::unique_ptr<tov::bench::LoadedUi> g_module;

// Pairs per second of every round, by thread count and side.
struct Rates {
  std::mutex lock;
  std::vector<double> rounds[2][2];  // [thread count index][loaded]
  double current = 0.0;
};
Rates g_rates;

int CountIndex(int threads) { return threads == kThreadCounts[0] ? 0 : 1; }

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
  if (tov::memory::GetBlockStats().live_blocks == 0) std::fprintf(stderr, "no module block is alive\n");
}

void UnloadModule(const benchmark::State&) {
  BeginRound();
  g_module.reset();
}

void BM_HostNewDelete(benchmark::State& state) {
  const bool loaded = state.range(0) != 0;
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

// The last run of a benchmark (the measured one, after Google Benchmark's sizing runs)
// leaves its rate in `current`; Teardown runs after every run, so it keeps the latest.
void KeepRate(const benchmark::State& state) {
  std::lock_guard guard(g_rates.lock);
  auto& side = g_rates.rounds[CountIndex(state.threads())][state.range(0)];
  const auto round = static_cast<std::size_t>(state.range(1));
  if (side.size() <= round) side.resize(round + 1);
  side[round] = g_rates.current;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void PrintTable() {
  std::printf("\n%-60s %14s %14s %8s  %s\n", "metric", "tovui", "baseline", "ratio", "goal");
  for (int threads : kThreadCounts) {
    const int index = CountIndex(threads);
    const double loaded = Median(g_rates.rounds[index][1]) / 1e6;
    const double before = Median(g_rates.rounds[index][0]) / 1e6;
    const std::string metric =
        "host new/delete 64 B, " + std::to_string(threads) + (threads == 1 ? " thread" : " threads") + ", module loaded";
    std::printf("%-60s %10.1f M/s %10.1f M/s %7.2fx  >= 0.95x (baseline: before load)\n", metric.c_str(), loaded,
                before, before > 0.0 ? loaded / before : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (int round = 0; round < kRounds; ++round) {
    for (int loaded = 0; loaded <= 1; ++loaded) {
      for (int threads : kThreadCounts) {
        const std::string name = std::string("BM_HostNewDelete/") + (loaded ? "module_loaded" : "before_load");
        benchmark::RegisterBenchmark(name.c_str(), BM_HostNewDelete)
            ->Args({loaded, round})
            ->Threads(threads)
            ->Setup(loaded ? LoadModule : UnloadModule)
            ->Teardown(KeepRate);
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_module.reset();
  PrintTable();
  return 0;
}
