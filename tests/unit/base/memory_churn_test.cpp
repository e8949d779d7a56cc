// Memory blocks under churn: large blocks come and go for a long time with a bounded
// number alive, and the process's resident memory must stay near what is alive.
//
// 20,000 rounds; each frees one of 24 live blocks at random and makes a new one of
// 64 KiB to 1 MiB, touching every page of it, so at most 24 MiB is alive at any time.
// The bound: the peak growth of resident memory over the run stays within the live
// maximum plus 40 MiB for what the allocator may keep (its caches, the parts of freed
// runs it has not given back yet), 64 MiB in all. The C library's allocator grows by
// about 20 MiB here; an allocator that never joins freed runs, or keeps the pages of
// small ones, grows by gigabytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>

#include "sanitizers.h"
#include "tov/base/memory.h"

namespace {

using tov::memory::BlockKind;
using tov::memory::detail::DeleteBlock;
using tov::memory::detail::NewBlock;

// Resident bytes of this process (/proc/self/statm), or -1.
std::int64_t ResidentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return -1;
  long size = 0;
  long resident = 0;
  const int read = std::fscanf(file, "%ld %ld", &size, &resident);
  std::fclose(file);
  return read == 2 ? static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE) : -1;
}

TEST(MemoryBlockChurn, ResidentMemoryStaysNearTheLiveSet) {
#if TOV_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer holds freed blocks back (its quarantine) by design";
#else
  constexpr int kRounds = 20000;
  constexpr int kLive = 24;
  constexpr std::size_t kMin = std::size_t{64} << 10;
  constexpr std::size_t kMax = std::size_t{1} << 20;
  constexpr std::int64_t kBound = std::int64_t{kLive} * kMax + (std::int64_t{40} << 20);
  const long page = sysconf(_SC_PAGESIZE);

  std::mt19937 random(20000);
  std::uniform_int_distribution<std::size_t> sizes(kMin, kMax);
  void* live[kLive] = {};
  std::size_t live_sizes[kLive] = {};
  const std::int64_t before = ResidentBytes();
  ASSERT_GT(before, 0);
  std::int64_t peak = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::size_t k = random() % kLive;
    DeleteBlock(live[k], live_sizes[k], BlockKind::Array);
    live_sizes[k] = sizes(random);
    auto* block = static_cast<unsigned char*>(NewBlock(live_sizes[k], 0, BlockKind::Array, true));
    for (std::size_t at = 0; at < live_sizes[k]; at += static_cast<std::size_t>(page)) block[at] = 1;
    block[live_sizes[k] - 1] = 1;
    live[k] = block;
    if (round % 100 == 0) peak = std::max(peak, ResidentBytes() - before);
  }
  peak = std::max(peak, ResidentBytes() - before);
  for (int k = 0; k < kLive; ++k) DeleteBlock(live[k], live_sizes[k], BlockKind::Array);
  EXPECT_LE(peak, kBound) << "resident memory grew by " << (peak >> 20) << " MiB with at most "
                          << ((std::int64_t{kLive} * kMax) >> 20) << " MiB alive";
  RecordProperty("resident_growth_mib", static_cast<int>(peak >> 20));
#endif
}

}  // namespace
