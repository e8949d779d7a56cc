// Memory blocks: what the counters count, blocks freed outside the module,
// foreign pointers, alignment, failures and the new-handler, many threads.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <new>
#include <thread>
#include <vector>

#include "memory_other_tu.h"
#include "sanitizers.h"
#include "tov/base/memory.h"

namespace {

using tov::memory::BlockKind;
using tov::memory::BlockStats;
using tov::memory::GetBlockStats;
using tov::memory::detail::DeleteBlock;
using tov::memory::detail::NewBlock;

// Counter changes since construction.
struct StatsDelta {
  BlockStats before = GetBlockStats();
  std::int64_t Made() const { return static_cast<std::int64_t>(GetBlockStats().blocks_made - before.blocks_made); }
  std::int64_t Bytes() const { return static_cast<std::int64_t>(GetBlockStats().bytes_made - before.bytes_made); }
  std::int64_t Freed() const { return static_cast<std::int64_t>(GetBlockStats().blocks_freed - before.blocks_freed); }
};

struct BlockCase {
  std::size_t size;
  std::size_t alignment;
  BlockKind kind;
};

class BlockCountTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockCountTest, CountedWhenMadeAndWhenFreedAndAlignedAsAsked) {
  const BlockCase c = GetParam();
  StatsDelta delta;
  void* block = NewBlock(c.size, c.alignment, c.kind, true);
  ASSERT_NE(block, nullptr);
  const std::size_t alignment = c.alignment != 0 ? c.alignment : __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u);
  std::memset(block, 0xA5, c.size);  // all of it is ours to write
  EXPECT_EQ(delta.Made(), 1);
  EXPECT_EQ(delta.Bytes(), static_cast<std::int64_t>(c.size));
  EXPECT_EQ(delta.Freed(), 0);
  DeleteBlock(block, c.size, c.kind);
  EXPECT_EQ(delta.Made(), 1);
  EXPECT_EQ(delta.Freed(), 1);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockCountTest,
                         ::testing::Values(BlockCase{100, 0, BlockKind::Single}, BlockCase{100, 0, BlockKind::Array},
                                           BlockCase{0, 0, BlockKind::Single}, BlockCase{24, 8, BlockKind::Single},
                                           BlockCase{64, 64, BlockKind::Single}, BlockCase{640, 64, BlockKind::Array},
                                           BlockCase{10, 4096, BlockKind::Single},
                                           BlockCase{40000, 0, BlockKind::Array},
                                           BlockCase{3 << 20, 0, BlockKind::Single},
                                           BlockCase{100, 1 << 17, BlockKind::Single},
                                           BlockCase{16, 1 << 21, BlockKind::Array}));

TEST(MemoryBlocks, ZeroSizedBlocksAreDistinct) {
  StatsDelta delta;
  void* a = NewBlock(0, 0, BlockKind::Single, true);
  void* b = NewBlock(0, 0, BlockKind::Single, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(delta.Made(), 2);
  DeleteBlock(a, 0, BlockKind::Single);
  DeleteBlock(b, 0, BlockKind::Single);
  EXPECT_EQ(delta.Freed(), 2);
}

// Memory the C++ runtime allocated for the module and the module frees: released (a
// sanitizer build checks that the forms agree), and counted as freed, since nothing
// tells it from a block of the module.
TEST(MemoryBlocks, ForeignPointersAreReleasedAndCountedAsFreed) {
  StatsDelta delta;
  DeleteBlock(new int(7), sizeof(int), BlockKind::Single);
  DeleteBlock(new int[8](), 0, BlockKind::Array);
  int freed = 2;
  // Over-aligned ones too, except under AddressSanitizer, which wants their free to
  // name the alignment (DeleteBlock is not told it).
  if (!TOV_TEST_ASAN) {
    DeleteBlock(::operator new(128, std::align_val_t{64}), 128, BlockKind::Single);
    DeleteBlock(::operator new[](128, std::align_val_t{128}), 0, BlockKind::Array);
    freed += 2;
  }
  DeleteBlock(nullptr, 0, BlockKind::Single);
  EXPECT_EQ(delta.Freed(), freed) << "null is no block";
  EXPECT_EQ(delta.Made(), 0);
}

// A block the module hands out and other code frees with a plain delete expression
// (a std::string returned to the host, say): the process's own operator delete takes
// it, and the counters never hear of it.
TEST(MemoryBlocks, ABlockFreedByADeleteExpressionElsewhereIsReleasedWithoutUs) {
  StatsDelta delta;
  tov::test::DeleteInt(new (NewBlock(sizeof(int), 0, BlockKind::Single, true)) int(42));
  tov::test::DeleteIntArray(static_cast<int*>(NewBlock(4 * sizeof(int), 0, BlockKind::Array, true)));
  tov::test::DeleteOverAligned(new (NewBlock(sizeof(tov::test::OverAligned), alignof(tov::test::OverAligned),
                                             BlockKind::Single, true)) tov::test::OverAligned{});
  tov::test::OperatorDelete(NewBlock(33, 0, BlockKind::Single, true));
  tov::test::OperatorDelete(NewBlock(2 << 20, 0, BlockKind::Single, true));
  EXPECT_EQ(delta.Made(), 5);
  EXPECT_EQ(delta.Freed(), 0);
}

// Any free of the process releases a block: it is the C library's. (Under ASan the
// blocks come from the operator new forms, whose pairing the sanitizer checks.)
TEST(MemoryBlocks, ABlockFreedByFreeIsReleased) {
#if TOV_TEST_ASAN
  GTEST_SKIP() << "under AddressSanitizer blocks are made with operator new, which free must not take";
#else
  for (std::size_t alignment : {std::size_t{0}, std::size_t{64}, std::size_t{1} << 16}) {
    void* block = NewBlock(1000, alignment, BlockKind::Single, true);
    std::memset(block, 1, 1000);
    std::free(block);
  }
#endif
}

TEST(MemoryBlocks, InvalidAlignmentFailsAsAskedAndCountsNothing) {
  StatsDelta delta;
  EXPECT_EQ(NewBlock(16, 24, BlockKind::Single, false), nullptr);
  EXPECT_THROW(NewBlock(16, 3, BlockKind::Array, true), std::bad_alloc);
  EXPECT_EQ(delta.Made(), 0);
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
  EXPECT_EQ(delta.Made(), 0);
#endif
}

// As operator new does: when memory runs out the new-handler is asked, again and again
// until there is none; a handler that throws ends a nothrow request with null.
int g_handler_calls = 0;
void HandlerThatGivesUp() {
  ++g_handler_calls;
  std::set_new_handler(nullptr);
}
void HandlerThatThrows() {
  ++g_handler_calls;
  throw std::bad_alloc();
}

TEST(MemoryBlocks, TheNewHandlerIsAskedBeforeARequestFails) {
#if TOV_TEST_SANITIZED
  GTEST_SKIP() << "sanitizer allocators do not return failures";
#else
  volatile std::size_t huge = SIZE_MAX / 2;
  const std::new_handler previous = std::get_new_handler();
  struct Case {
    std::new_handler handler;
    bool throws;
    std::size_t alignment;
  };
  for (const Case c : {Case{HandlerThatGivesUp, true, 0}, Case{HandlerThatGivesUp, false, 0},
                       Case{HandlerThatGivesUp, true, 256}, Case{HandlerThatThrows, false, 0},
                       Case{HandlerThatThrows, true, 64}}) {
    g_handler_calls = 0;
    std::set_new_handler(c.handler);
    if (c.throws) {
      EXPECT_THROW(NewBlock(huge, c.alignment, BlockKind::Single, true), std::bad_alloc);
    } else {
      EXPECT_EQ(NewBlock(huge, c.alignment, BlockKind::Single, false), nullptr);
    }
    EXPECT_EQ(g_handler_calls, 1);
  }
  std::set_new_handler(previous);
#endif
}

// The few small blocks a thread keeps for its next requests are bounded: what the module
// frees beyond them goes back to the C library at once, and what a thread kept goes back
// when it ends.
TEST(MemoryBlocks, FreedBlocksGoBackToTheCLibraryBeyondASmallCacheAndAllWhenTheThreadEnds) {
#if TOV_TEST_SANITIZED
  GTEST_SKIP() << "sanitizers have an allocator of their own";
#else
  auto in_use = [] { return static_cast<std::int64_t>(mallinfo2().uordblks); };
  const std::int64_t before = in_use();
  std::int64_t made = 0;
  std::int64_t kept = 0;
  std::thread thread([&] {
    std::vector<void*> blocks(20000);
    auto size = [](std::size_t i) { return 16 + i % 1009; };
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = NewBlock(size(i), 0, BlockKind::Single, true);
    made = in_use() - before;
    for (std::size_t i = 0; i < blocks.size(); ++i) DeleteBlock(blocks[i], size(i), BlockKind::Single);
    kept = in_use() - before;
  });
  thread.join();
  const std::int64_t left = in_use() - before;
  EXPECT_GT(made, 10 << 20) << "the blocks were the C library's";
  // 4 blocks of each 16-byte class up to 1 KiB, at most 16 bytes more each than asked
  // for; as many as 7 of each that the C library's own cache of the thread keeps (its
  // blocks count as in use); and the thread's vector of 160,000 bytes.
  EXPECT_LE(kept, (4 + 7) * 64 * (1024 + 16) + 160000 + 4096) << "more than the caches stayed with the thread";
  EXPECT_LE(left, 4096) << "the thread's cache did not go back when it ended";
#endif
}

// A block freed twice ends the process, as the C library's free does (or, in the ASan
// build, the sanitizer), also when the first free kept it for a next request.
TEST(MemoryBlocksDeathTest, ABlockFreedTwiceEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if TOV_TEST_ASAN
  constexpr const char* kReport = "double-free";
#else
  constexpr const char* kReport = "a memory block was freed twice";
#endif
  for (std::size_t size : {std::size_t{100}, std::size_t{1000}}) {
    EXPECT_DEATH(
        {
          void* block = NewBlock(size, 0, BlockKind::Single, true);
          DeleteBlock(block, size, BlockKind::Single);
          DeleteBlock(block, size, BlockKind::Single);
        },
        kReport);
  }
}

// Each thread counts on its own; the sums are exact once the threads are joined, with
// any mix of sizes, alignments and forms.
TEST(MemoryBlocks, CountersAreExactOnceTheThreadsEnd) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 5000;
  StatsDelta delta;
  std::vector<std::thread> threads;
  std::atomic<std::int64_t> bytes{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &bytes] {
      std::vector<void*> held;
      std::int64_t mine = 0;
      for (int i = 0; i < kRounds; ++i) {
        const std::size_t size = static_cast<std::size_t>(8 + (i * 7 + t) % 3000);
        const std::size_t alignment = (i % 3 == 0) ? 64 : 0;
        held.push_back(NewBlock(size, alignment, BlockKind::Single, true));
        mine += static_cast<std::int64_t>(size);
        if (held.size() == 50) {
          for (void* block : held) DeleteBlock(block, 0, BlockKind::Single);
          held.clear();
        }
      }
      for (void* block : held) DeleteBlock(block, 0, BlockKind::Single);
      bytes += mine;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(delta.Made(), kThreads * kRounds);
  EXPECT_EQ(delta.Freed(), kThreads * kRounds);
  EXPECT_EQ(delta.Bytes(), bytes.load());
}

// More threads alive at once than the library has counter slots: the rest count in a
// shared slot. Two waves, so the second takes the slots the first gave back.
TEST(MemoryBlocks, CountersStayExactWithMoreThreadsAliveThanSlots) {
  constexpr int kThreads = 300;
  constexpr int kPairs = 100;
  StatsDelta delta;
  for (int wave = 0; wave < 2; ++wave) {
    std::latch all_counting(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&all_counting] {
        void* first = NewBlock(16, 0, BlockKind::Single, true);
        all_counting.arrive_and_wait();  // every thread holds its slot now
        for (int i = 0; i < kPairs; ++i) DeleteBlock(NewBlock(32, 0, BlockKind::Single, true), 32, BlockKind::Single);
        DeleteBlock(first, 16, BlockKind::Single);
      });
    }
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(delta.Made(), 2 * kThreads * (kPairs + 1));
  EXPECT_EQ(delta.Freed(), 2 * kThreads * (kPairs + 1));
  EXPECT_EQ(delta.Bytes(), 2 * kThreads * (16 + kPairs * 32));
}

}  // namespace
