// The module's own allocations: NewBlock/DeleteBlock against malloc/free measured in
// the same run, the goal at least 0.9 times malloc's rate.
//
// - Pairs: each thread keeps 64 blocks alive and replaces one per step by a block of
//   16 to 1024 bytes (random, the same sequence on both sides), freed with its size as
//   the module's sized delete does; on 1 and on 8 threads, the process's pairs per second.
// - The newest of 30,000 large blocks: 30,000 blocks of 64 KiB are made, all but the
//   newest freed newest first, then the newest is freed; only that free is timed. (An
//   allocator that lowers its top by walking its free runs again for each run spends
//   most of a second here, under the lock of every large allocation.)
//
// The two sides run in rounds, back to back (see RegisterPairs in bench_args.h); the
// table shows each side's median over the rounds and the median of the rounds' ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_table.h"
#include "tov/base/memory.h"

namespace {

using Clock = std::chrono::steady_clock;
using tov::memory::BlockKind;

constexpr int kPairRounds = 15;
constexpr int kLargeRounds = 7;
constexpr int kThreadCounts[] = {1, 8};
constexpr std::size_t kLive = 64;
constexpr int kLargeBlocks = 30000;
constexpr std::size_t kLargeBytes = std::size_t{64} << 10;

struct Blocks {
  static void* New(std::size_t size) { return tov::memory::detail::NewBlock(size, 0, BlockKind::Single, true); }
  static void Delete(void* block, std::size_t size) { tov::memory::detail::DeleteBlock(block, size, BlockKind::Single); }
};
struct Malloc {
  static void* New(std::size_t size) { return std::malloc(size); }
  static void Delete(void* block, std::size_t) { std::free(block); }
};

// Operations per second of every round, by benchmark name; `current` sums the threads
// of the run in progress.
struct Rates {
  std::mutex lock;
  std::map<std::string, std::vector<double>> rounds;
  double current = 0.0;
};
Rates g_rates;

void BeginRound(const benchmark::State&) {
  std::lock_guard guard(g_rates.lock);
  g_rates.current = 0.0;
}

void AddRate(double operations, double seconds) {
  std::lock_guard guard(g_rates.lock);
  g_rates.current += operations / std::max(seconds, 1e-9);
}

// --- Pairs ------------------------------------------------------------------------

template <typename Allocator>
void Pairs(benchmark::State& state) {
  std::mt19937 random(static_cast<unsigned>(state.thread_index()) + 1);
  std::uniform_int_distribution<std::size_t> sizes(16, 1024);
  constexpr std::size_t kSequence = 4096;  // a power of two: no division per step
  std::vector<std::size_t> sequence(kSequence);
  for (std::size_t& size : sequence) size = sizes(random);
  void* live[kLive] = {};
  std::size_t live_sizes[kLive] = {};
  for (std::size_t k = 0; k < kLive; ++k) {
    live_sizes[k] = sequence[k];
    live[k] = Allocator::New(live_sizes[k]);
  }
  std::uint64_t pairs = 0;
  std::size_t step = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    const std::size_t k = step % kLive;
    Allocator::Delete(live[k], live_sizes[k]);
    live_sizes[k] = sequence[step % kSequence];
    live[k] = Allocator::New(live_sizes[k]);
    benchmark::DoNotOptimize(live[k]);
    static_cast<char*>(live[k])[0] = 1;
    ++step;
    ++pairs;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (std::size_t k = 0; k < kLive; ++k) Allocator::Delete(live[k], live_sizes[k]);
  state.SetItemsProcessed(static_cast<std::int64_t>(pairs));
  AddRate(static_cast<double>(pairs), seconds);
}

std::string PairsName(int threads, bool baseline) {
  return std::string("BM_Pairs/") + (baseline ? "malloc_free/" : "NewBlock_DeleteBlock/") + std::to_string(threads) +
         (threads == 1 ? "_thread" : "_threads");
}

// --- The newest of many large blocks ------------------------------------------------

template <typename Allocator>
void NewestLargeBlock(benchmark::State& state) {
  std::vector<void*> blocks(kLargeBlocks);
  double seconds = 0.0;
  std::uint64_t frees = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (void*& block : blocks) block = Allocator::New(kLargeBytes);
    for (int i = kLargeBlocks - 2; i >= 0; --i) Allocator::Delete(blocks[static_cast<std::size_t>(i)], kLargeBytes);
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    Allocator::Delete(blocks.back(), kLargeBytes);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++frees;
  }
  AddRate(static_cast<double>(frees), seconds);
}

std::string LargeName(bool baseline) {
  return std::string("BM_NewestOf30000LargeBlocks/") + (baseline ? "free" : "DeleteBlock");
}

// Teardown runs after every run; the last (the measured one, after Google Benchmark's
// sizing runs) leaves its rate.
enum class Row { Pairs, Large };
template <Row row, bool baseline>
void KeepRate(const benchmark::State& state) {
  const std::string name = row == Row::Pairs ? PairsName(state.threads(), baseline) : LargeName(baseline);
  std::lock_guard guard(g_rates.lock);
  auto& side = g_rates.rounds[name];
  const auto round = static_cast<std::size_t>(state.range(0));
  if (side.size() <= round) side.resize(round + 1);
  side[round] = g_rates.current;
}

// --- The table ----------------------------------------------------------------------

void AddRow(std::vector<tov::bench::Row>& rows, const std::string& metric, const std::string& ours,
            const std::string& baseline, double scale, const char* unit, const char* against) {
  using tov::bench::Median;
  const std::vector<double>& a = g_rates.rounds[ours];
  const std::vector<double>& b = g_rates.rounds[baseline];
  if (a.empty() || b.empty()) return;  // filtered
  rows.push_back({metric, Median(a) * scale, Median(b) * scale, unit, tov::bench::MedianOfRatios(a, b),
                  tov::bench::Goal::RatioAtLeast(0.9, against)});
}

std::vector<tov::bench::Row> TableRows() {
  std::vector<tov::bench::Row> rows;
  for (int threads : kThreadCounts) {
    const std::string metric = "NewBlock/DeleteBlock 16-1024 B, 64 live, " + std::to_string(threads) +
                               (threads == 1 ? " thread" : " threads");
    AddRow(rows, metric, PairsName(threads, false), PairsName(threads, true), 1e-6, "M/s", "baseline: malloc/free");
  }
  AddRow(rows, "free the newest of 30,000 64 KiB blocks, the rest freed", LargeName(false), LargeName(true), 1.0, "/s",
         "baseline: free");
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  for (int threads : kThreadCounts) {
    tov::bench::RegisterPairs(PairsName(threads, false), Pairs<Blocks>, PairsName(threads, true), Pairs<Malloc>,
                              kPairRounds, [threads](benchmark::internal::Benchmark* run, bool baseline) {
                                run->Threads(threads)->Setup(BeginRound)->Teardown(
                                    baseline ? KeepRate<Row::Pairs, true> : KeepRate<Row::Pairs, false>);
                              });
  }
  tov::bench::RegisterPairs(LargeName(false), NewestLargeBlock<Blocks>, LargeName(true), NewestLargeBlock<Malloc>,
                            kLargeRounds, [](benchmark::internal::Benchmark* run, bool baseline) {
                              run->Iterations(3)->Setup(BeginRound)->Teardown(
                                  baseline ? KeepRate<Row::Large, true> : KeepRate<Row::Large, false>);
                            });
  // Runs of a tenth of a second scattered by several percent here; a third is steadier.
  if (!tov::bench::InitializeRounds(argc, argv, 0.3)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return tov::bench::FinishTable(TableRows()) ? 0 : 1;
}
