// The arena of the module's blocks, on arenas of the test's own: slots and
// runs never overlap, alignments hold, freed memory is taken again, a full
// arena says so, and the counters come back to zero from any thread.
#include "block_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using tov::memory::internal::BlockArena;

constexpr std::size_t kUnit = BlockArena::kUnitBytes;

std::unique_ptr<BlockArena> MakeArena(std::size_t bytes) {
  auto arena = std::make_unique<BlockArena>();
  if (!arena->Reserve(bytes)) return nullptr;
  return arena;
}

std::int64_t LiveBlocks(const BlockArena& arena) { return static_cast<std::int64_t>(arena.Stats().live_blocks); }

TEST(BlockArena, BlocksAreInTheRangeAlignedAndWholeAndCountedWithTheirClassSize) {
  struct Case {
    std::size_t size;
    std::size_t alignment;
    std::size_t takes;  // the bytes the counters show
  };
  const Case cases[] = {
      {0, 0, 16},          {1, 0, 16},         {16, 0, 16},          {17, 0, 32},          {256, 0, 256},
      {257, 0, 320},       {1000, 0, 1024},    {32768, 0, 32768},    {32769, 0, 32769},    {200000, 0, 200000},
      {24, 64, 64},        {300, 128, 384},    {10, 4096, 4096},     {5000, 8192, 8192},   {100, 65536, 100},
  };
  auto arena = MakeArena(64 << 20);
  ASSERT_NE(arena, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, alignment " << c.alignment);
    void* block = arena->Allocate(c.size, c.alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(arena->Contains(block));
    EXPECT_TRUE(arena->Contains(static_cast<char*>(block) + std::max<std::size_t>(c.size, 1) - 1));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % std::max<std::size_t>(c.alignment, 16), 0u);
    std::memset(block, 0x5A, c.size);
    EXPECT_EQ(arena->Stats().live_blocks, 1u);
    EXPECT_EQ(arena->Stats().live_bytes, c.takes);
    arena->Free(block);
    EXPECT_EQ(arena->Stats().live_blocks, 0u);
    EXPECT_EQ(arena->Stats().live_bytes, 0u);
  }
  EXPECT_EQ(arena->Stats().total_blocks, std::size(cases));
}

TEST(BlockArena, NothingOutsideTheRangeIsContained) {
  BlockArena unreserved;
  int local = 0;
  EXPECT_FALSE(unreserved.Contains(&local));
  EXPECT_FALSE(unreserved.Contains(nullptr));
  EXPECT_EQ(unreserved.Allocate(16, 0), nullptr) << "an arena that reserved nothing gives nothing";

  auto arena = MakeArena(4 * kUnit);
  ASSERT_NE(arena, nullptr);
  void* block = arena->Allocate(kUnit, 0);
  ASSERT_NE(block, nullptr);
  auto* start = static_cast<char*>(block);
  void* heap = std::malloc(64);
  EXPECT_FALSE(arena->Contains(heap));
  EXPECT_FALSE(arena->Contains(&local));
  EXPECT_FALSE(arena->Contains(start - 1));
  EXPECT_TRUE(arena->Contains(start + 4 * kUnit - 1));
  EXPECT_FALSE(arena->Contains(start + 4 * kUnit));
  std::free(heap);
  arena->Free(block);
  EXPECT_FALSE(arena->Reserve(kUnit)) << "an arena reserves once";
}

// Every live block carries its own byte; a slot or run given twice, or a
// block overwritten by the arena's own books, shows as a wrong byte.
TEST(BlockArena, BlocksOfManyThreadsNeverOverlapAndTheCountersComeBackToZero) {
  constexpr int kThreads = 4;
  constexpr int kSteps = 6000;
  auto arena = MakeArena(std::size_t{1} << 30);
  ASSERT_NE(arena, nullptr);
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      struct Held {
        unsigned char* block;
        std::size_t size;
        unsigned char mark;
      };
      std::mt19937 random(1234u + static_cast<unsigned>(t));
      std::vector<Held> held;
      auto check_and_free = [&](std::size_t at) {
        const Held h = held[at];
        for (std::size_t i = 0; i < h.size; i += std::max<std::size_t>(1, h.size / 64)) {
          if (h.block[i] != h.mark) ++faults[t];
        }
        if (h.size > 0 && h.block[h.size - 1] != h.mark) ++faults[t];
        arena->Free(h.block);
        held[at] = held.back();
        held.pop_back();
      };
      for (int step = 0; step < kSteps; ++step) {
        const unsigned pick = random() % 100;
        std::size_t size = random() % 300;                       // mostly small
        if (pick >= 80) size = random() % 40000;                 // up to a few classes and short runs
        if (pick >= 97) size = kUnit * (1 + random() % 40);      // runs, some given back to the system
        const std::size_t alignment = pick % 7 == 0 ? std::size_t{1} << (4 + random() % 10) : 0;
        auto* block = static_cast<unsigned char*>(arena->Allocate(size, alignment));
        if (block == nullptr) {
          ++faults[t];
          continue;
        }
        if (alignment != 0 && reinterpret_cast<std::uintptr_t>(block) % alignment != 0) ++faults[t];
        const auto mark = static_cast<unsigned char>(random());
        std::memset(block, mark, size);
        held.push_back({block, size, mark});
        if (held.size() > 200 || random() % 3 == 0) check_and_free(random() % held.size());
      }
      while (!held.empty()) check_and_free(held.size() - 1);
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
  EXPECT_EQ(arena->Stats().live_blocks, 0u);
  EXPECT_EQ(arena->Stats().live_bytes, 0u);
  EXPECT_EQ(arena->Stats().total_blocks, std::uint64_t{kThreads} * kSteps);
}

TEST(BlockArena, FreedRunsAreTakenAgainBeforeTheTopGrows) {
  auto arena = MakeArena(256 * kUnit);
  ASSERT_NE(arena, nullptr);
  void* a = arena->Allocate(20 * kUnit, 0);  // long enough to go back to the system when freed
  void* b = arena->Allocate(3 * kUnit, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::size_t top = arena->UnitsInUse();
  static_cast<char*>(a)[5] = 1;
  arena->Free(a);
  // A shorter run fits where the freed one was, and what is left of it takes the next.
  void* c = arena->Allocate(8 * kUnit, 0);
  void* d = arena->Allocate(12 * kUnit, 0);
  EXPECT_EQ(c, a);
  EXPECT_EQ(d, static_cast<char*>(a) + 8 * kUnit);
  EXPECT_EQ(arena->UnitsInUse(), top);
  EXPECT_EQ(static_cast<char*>(c)[5], 0) << "a run given back to the system comes back as fresh pages";
  // Freeing the topmost run lowers the top, and the free runs it uncovers go with it.
  arena->Free(c);
  arena->Free(d);
  arena->Free(b);
  EXPECT_EQ(arena->UnitsInUse(), 0u);
  EXPECT_EQ(LiveBlocks(*arena), 0);
}

TEST(BlockArena, AFullArenaGivesNullAndWorksAgainOnceMemoryIsFreed) {
  auto arena = MakeArena(16 * kUnit);
  ASSERT_NE(arena, nullptr);
  std::vector<void*> runs;
  for (void* run = nullptr; (run = arena->Allocate(kUnit, 0)) != nullptr;) runs.push_back(run);
  EXPECT_EQ(runs.size(), 16u);
  EXPECT_EQ(arena->Allocate(16, 0), nullptr) << "no unit left for a span of small blocks";
  EXPECT_EQ(arena->Allocate(SIZE_MAX - 8, 0), nullptr) << "no size wraps around";
  EXPECT_EQ(arena->Allocate(16, std::size_t{1} << 17), nullptr) << "alignments above a unit are not given";
  arena->Free(runs[7]);
  void* small = arena->Allocate(16, 0);
  EXPECT_NE(small, nullptr);
  arena->Free(small);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i != 7) arena->Free(runs[i]);
  }
  EXPECT_EQ(LiveBlocks(*arena), 0);
}

// A pointer into the middle of a run, or a run freed twice, is no block of the
// arena's: its books must not go wrong for it.
TEST(BlockArena, PointersThatAreNoLiveRunAreLeftAlone) {
  auto arena = MakeArena(64 * kUnit);
  ASSERT_NE(arena, nullptr);
  auto* run = static_cast<char*>(arena->Allocate(3 * kUnit, 0));
  ASSERT_NE(run, nullptr);
  arena->Free(run + kUnit);
  arena->Free(run + 16);
  EXPECT_EQ(LiveBlocks(*arena), 1);
  arena->Free(run);
  arena->Free(run);
  EXPECT_EQ(LiveBlocks(*arena), 0);
  EXPECT_EQ(arena->Stats().live_bytes, 0u);
}

}  // namespace
