// Simulated out-of-memory: NewBlock fails from a chosen size on, in both of
// its failure forms, counts what it refused, and works again once it is off.
#include <gtest/gtest.h>

#include <new>

#include "tov/base/memory.h"
#include "tov/base/memory_testing.h"

namespace {

using tov::memory::BlockKind;
using tov::memory::GetBlockStats;
using tov::memory::detail::DeleteBlock;
using tov::memory::detail::NewBlock;
using tov::memory::testing::FailBlocksFrom;
using tov::memory::testing::ScopedBlockFailure;

TEST(SimulatedBlockFailure, RequestsFromTheSizeOnFailAndNothingIsCounted) {
  const std::uint64_t made = GetBlockStats().blocks_made;
  {
    ScopedBlockFailure failing(4096);
    void* small = NewBlock(4095, 0, BlockKind::Single, true);
    ASSERT_NE(small, nullptr) << "below the size: a real block";
    EXPECT_EQ(NewBlock(4096, 0, BlockKind::Array, false), nullptr);
    EXPECT_EQ(NewBlock(1 << 20, 64, BlockKind::Single, false), nullptr);
    EXPECT_THROW(NewBlock(4096, 0, BlockKind::Single, true), std::bad_alloc);
    EXPECT_EQ(failing.Failures(), 3u);
    EXPECT_EQ(GetBlockStats().blocks_made, made + 1) << "refused requests make no block";
    DeleteBlock(small, 0, BlockKind::Single);
  }
  // Off again: the same request succeeds, and no failure more is counted.
  void* block = NewBlock(4096, 0, BlockKind::Single, true);
  ASSERT_NE(block, nullptr);
  DeleteBlock(block, 0, BlockKind::Single);
  EXPECT_EQ(FailBlocksFrom(0), 0u);
  EXPECT_EQ(GetBlockStats().blocks_made, made + 2);
}

}  // namespace
