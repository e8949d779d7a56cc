// Memory blocks: counting, foreign pointers, blocks freed outside the
// module, aligned blocks, failures and concurrent use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "memory_other_tu.h"
#include "tov/base/memory.h"
#include "tov/base/memory_testing.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOV_TEST_SANITIZED 1
#endif
#endif
#ifndef TOV_TEST_SANITIZED
#define TOV_TEST_SANITIZED 0
#endif

namespace {

using tov::memory::BlockKind;
using tov::memory::BlockStats;
using tov::memory::GetBlockStats;
using tov::memory::DeleteAlignedBlock;
using tov::memory::detail::DeleteBlock;
using tov::memory::detail::NewBlock;

// Counter changes since construction.
struct StatsDelta {
  BlockStats before = GetBlockStats();
  std::int64_t Live() const { return static_cast<std::int64_t>(GetBlockStats().live_blocks - before.live_blocks); }
  std::int64_t Bytes() const { return static_cast<std::int64_t>(GetBlockStats().live_bytes - before.live_bytes); }
  std::int64_t Total() const { return static_cast<std::int64_t>(GetBlockStats().total_blocks - before.total_blocks); }
};

struct BlockCase {
  std::size_t size;
  std::size_t alignment;
  BlockKind kind;
  friend void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.size << " bytes, alignment " << c.alignment << (c.kind == BlockKind::Array ? ", array" : ", single");
  }
};

class BlockCountTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockCountTest, CountedUpOnNewAndDownOnDelete) {
  const BlockCase c = GetParam();
  StatsDelta delta;
  void* block = NewBlock(c.size, c.alignment, c.kind, true);
  ASSERT_NE(block, nullptr);
  if (c.alignment != 0) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % c.alignment, 0u);
  }
  std::memset(block, 0xA5, c.size);
  EXPECT_EQ(delta.Live(), 1);
  // The bytes the block takes: its size rounded up to a block size of the
  // library, which wastes at most a quarter (or, for a small block with a
  // large alignment, the alignment itself).
  const auto size = static_cast<std::int64_t>(c.size);
  EXPECT_GE(delta.Bytes(), size);
  EXPECT_LE(delta.Bytes(), std::max<std::int64_t>(size + size / 4 + 16, static_cast<std::int64_t>(c.alignment)));
  EXPECT_EQ(delta.Total(), 1);

  if (c.alignment == 0) {
    DeleteBlock(block, c.size, c.kind);
  } else {
    DeleteAlignedBlock(block, c.alignment, c.kind);
  }
  EXPECT_EQ(delta.Live(), 0);
  EXPECT_EQ(delta.Bytes(), 0);
  EXPECT_EQ(delta.Total(), 1);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockCountTest,
                         ::testing::Values(BlockCase{100, 0, BlockKind::Single}, BlockCase{100, 0, BlockKind::Array},
                                           BlockCase{0, 0, BlockKind::Single}, BlockCase{24, 8, BlockKind::Single},
                                           BlockCase{64, 64, BlockKind::Single}, BlockCase{640, 64, BlockKind::Array},
                                           BlockCase{10, 4096, BlockKind::Single},
                                           BlockCase{40000, 0, BlockKind::Array},
                                           BlockCase{3 << 20, 0, BlockKind::Single},
                                           BlockCase{100, 1 << 17, BlockKind::Single}));

TEST(MemoryBlocks, ZeroSizedBlocksAreDistinct) {
  StatsDelta delta;
  void* a = NewBlock(0, 0, BlockKind::Single, true);
  void* b = NewBlock(0, 0, BlockKind::Single, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(delta.Live(), 2);
  DeleteBlock(a, 0, BlockKind::Single);
  DeleteBlock(b, 0, BlockKind::Single);
  EXPECT_EQ(delta.Live(), 0);
}

// Memory the runtime allocated for the module and the module frees: it goes
// back to the global delete of the right form (a sanitizer build reports a
// mismatch otherwise) and the counters do not move.
TEST(MemoryBlocks, ForeignPointersAreReleasedWithoutCounting) {
  StatsDelta delta;
  DeleteBlock(new int(7), sizeof(int), BlockKind::Single);
  DeleteBlock(new int[8](), 0, BlockKind::Array);
  DeleteAlignedBlock(::operator new(128, std::align_val_t{64}), 64, BlockKind::Single);
  DeleteAlignedBlock(::operator new[](128, std::align_val_t{128}), 128, BlockKind::Array);
  DeleteBlock(nullptr, 0, BlockKind::Single);
  DeleteAlignedBlock(nullptr, 64, BlockKind::Array);
  EXPECT_EQ(delta.Live(), 0);
  EXPECT_EQ(delta.Bytes(), 0);
  EXPECT_EQ(delta.Total(), 0);
}

// A tracked block is freed the way it was made, whatever the caller says,
// and only once counted down.
TEST(MemoryBlocks, TrackedBlockUsesItsOwnRecordOnDelete) {
  StatsDelta delta;
  void* block = NewBlock(256, 256, BlockKind::Array, true);
  ASSERT_NE(block, nullptr);
  DeleteBlock(block, 0, BlockKind::Single);  // wrong kind and no alignment given
  EXPECT_EQ(delta.Live(), 0);
  EXPECT_EQ(delta.Bytes(), 0);
}

// A block the module hands out and other code frees with a plain delete
// expression (a std::string returned to the host, say) is counted down by
// the library's replacement of the global operator delete.
TEST(MemoryBlocks, BlockFreedByPlainDeleteElsewhereIsCountedDown) {
  StatsDelta delta;
  tov::test::DeleteInt(new (NewBlock(sizeof(int), 0, BlockKind::Single, true)) int(42));
  tov::test::DeleteIntArray(static_cast<int*>(NewBlock(4 * sizeof(int), 0, BlockKind::Array, true)));
  tov::test::DeleteOverAligned(new (NewBlock(sizeof(tov::test::OverAligned), alignof(tov::test::OverAligned),
                                             BlockKind::Single, true)) tov::test::OverAligned{});
  tov::test::OperatorDelete(NewBlock(33, 0, BlockKind::Single, true));
  EXPECT_EQ(delta.Total(), 4);
#if !TOV_TEST_SANITIZED
  EXPECT_EQ(delta.Live(), 0);
  EXPECT_EQ(delta.Bytes(), 0);
#else
  // Under a sanitizer its runtime's operator new/delete take precedence
  // over the library's replacement, so a delete outside the module does not
  // reach the block table. The frees above still ran through the
  // sanitizer, which checks that they match how the blocks were made.
#endif
}

// Where blocks live decides what the host's deletes cost: in the module's own
// range one compare tells a module block from the host's memory. Under a
// sanitizer, whose delete would not know that range, blocks come from it.
TEST(MemoryBlocks, BlocksComeFromTheirOwnRangeUnlessAnotherDeleteIsInEffect) {
  struct Case {
    std::size_t size;
    std::size_t alignment;
    bool in_range;  // when the library's own delete is in effect
  };
  const Case cases[] = {{1, 0, true}, {100, 0, true}, {40000, 0, true}, {1 << 20, 0, true},
                        {64, 4096, true}, {64, 1 << 16, true}, {64, 1 << 17, false}};
  // TOV_MEMORY_BLOCKS=malloc turns the range off for the whole process.
  const char* choice = std::getenv("TOV_MEMORY_BLOCKS");
  const bool range_off = TOV_TEST_SANITIZED || (choice != nullptr && std::string_view(choice) == "malloc");
  for (const Case& c : cases) {
    void* block = NewBlock(c.size, c.alignment, BlockKind::Single, true);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(tov::memory::testing::InBlockRange(block), c.in_range && !range_off)
        << c.size << " bytes, alignment " << c.alignment;
    DeleteAlignedBlock(block, c.alignment, BlockKind::Single);
  }
  int host_value = 0;
  auto* host_block = new int(1);
  EXPECT_FALSE(tov::memory::testing::InBlockRange(&host_value));
  EXPECT_FALSE(tov::memory::testing::InBlockRange(host_block));
  delete host_block;
}

TEST(MemoryBlocks, InvalidAlignmentFailsAsAskedAndCountsNothing) {
  StatsDelta delta;
  EXPECT_EQ(NewBlock(16, 24, BlockKind::Single, false), nullptr);
  EXPECT_THROW(NewBlock(16, 3, BlockKind::Array, true), std::bad_alloc);
  EXPECT_EQ(delta.Live(), 0);
  EXPECT_EQ(delta.Total(), 0);
}

TEST(MemoryBlocks, ImpossibleSizeFailsAsAsked) {
#if TOV_TEST_SANITIZED
  // Sanitizer allocators abort on absurd sizes instead of failing.
  GTEST_SKIP() << "sanitizer allocators do not return failures";
#else
  StatsDelta delta;
  volatile std::size_t huge = SIZE_MAX / 2;
  EXPECT_EQ(NewBlock(huge, 0, BlockKind::Single, false), nullptr);
  EXPECT_EQ(NewBlock(huge, 64, BlockKind::Array, false), nullptr);
  EXPECT_THROW(NewBlock(huge, 0, BlockKind::Array, true), std::bad_alloc);
  EXPECT_THROW(NewBlock(huge, 128, BlockKind::Single, true), std::bad_alloc);
  EXPECT_EQ(delta.Live(), 0);
  EXPECT_EQ(delta.Total(), 0);
#endif
}

TEST(MemoryBlocks, ConcurrentUseKeepsCountersExact) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  StatsDelta delta;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      std::vector<std::pair<void*, std::size_t>> held;
      for (int i = 0; i < kRounds; ++i) {
        const std::size_t alignment = (i % 3 == 0) ? 64 : 0;
        void* block = NewBlock(static_cast<std::size_t>(8 + (i + t) % 200), alignment, BlockKind::Single, true);
        held.emplace_back(block, alignment);
        // Free in bursts, so the table grows and shrinks while others use it.
        if (held.size() == 50) {
          for (auto [pointer, align] : held) {
            if (align == 0) {
              DeleteBlock(pointer, 0, BlockKind::Single);
            } else {
              DeleteAlignedBlock(pointer, align, BlockKind::Single);
            }
          }
          held.clear();
        }
      }
      for (auto [pointer, align] : held) DeleteAlignedBlock(pointer, align, BlockKind::Single);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(delta.Live(), 0);
  EXPECT_EQ(delta.Bytes(), 0);
  EXPECT_EQ(delta.Total(), kThreads * kRounds);
}

TEST(MemoryBlocks, ManyLiveBlocksAreAllFound) {
  // Enough blocks to make every shard grow several times.
  constexpr int kBlocks = 20000;
  StatsDelta delta;
  std::vector<void*> blocks;
  blocks.reserve(kBlocks);
  for (int i = 0; i < kBlocks; ++i) blocks.push_back(NewBlock(16, 0, BlockKind::Single, true));
  EXPECT_EQ(delta.Live(), kBlocks);
  // Free every other block first, then the rest in reverse, so deletions
  // happen in the middle of probe chains.
  for (int i = 0; i < kBlocks; i += 2) DeleteBlock(blocks[i], 16, BlockKind::Single);
  EXPECT_EQ(delta.Live(), kBlocks / 2);
  for (int i = kBlocks - 1; i > 0; i -= 2) DeleteBlock(blocks[i], 16, BlockKind::Single);
  EXPECT_EQ(delta.Live(), 0);
  EXPECT_EQ(delta.Bytes(), 0);
}

}  // namespace
