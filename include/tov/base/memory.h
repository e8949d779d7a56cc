// Memory blocks: the allocation service of the base library.
//
// The module routes every allocation through NewBlock/DeleteBlock (its own
// operator new/delete, hidden inside the module, call them). The library
// counts the blocks it handed out and has not yet got back, so a host or a
// test can prove that nothing of the module is left after it unloaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tov/base/export.h"

namespace tov::memory {

/// Allocation kind: a single object or an array (new vs new[]).
enum class BlockKind : std::uint8_t { Single = 0, Array = 1 };

/// Live blocks and bytes handed out by NewBlock and not yet returned.
struct BlockStats {
  std::uint64_t live_blocks = 0;  ///< blocks not yet deleted
  std::uint64_t live_bytes = 0;   ///< the bytes they take: sizes rounded up to the library's block sizes
  std::uint64_t total_blocks = 0; ///< blocks ever allocated
};

/// Reads the live block counters. Threads: any.
TOV_BASE_API BlockStats GetBlockStats() noexcept;

/// DeleteBlock for a block allocated with an explicit alignment, which also
/// frees a foreign pointer in the aligned form. Not needed for blocks of
/// NewBlock: DeleteBlock frees each of them in the form it was made, which is
/// why the module's aligned operator delete uses DeleteBlock. Threads: any.
TOV_BASE_API void DeleteAlignedBlock(void* pointer, std::size_t alignment, BlockKind kind) noexcept;

// NewBlock and DeleteBlock keep their `detail` name although other libraries
// call them: they are symbols of the base library's fixed interface, which
// every module's own operator new and delete import under exactly these
// names. Nothing else should call them.
namespace detail {

/// Allocates `size` bytes aligned to `alignment` (0: the default new
/// alignment). On failure throws std::bad_alloc when `throws`, else returns null.
/// Threads: any.
TOV_BASE_API void* NewBlock(std::size_t size, std::size_t alignment, BlockKind kind, bool throws);

/// Returns a block. `size` may be 0 (unknown). A pointer that NewBlock did
/// not hand out (memory that the C++ runtime allocated on the module's
/// behalf, e.g. inside a non-inline library function) is released through
/// the runtime's own operator delete, so mixed ownership stays safe. Threads: any.
TOV_BASE_API void DeleteBlock(void* pointer, std::size_t size, BlockKind kind) noexcept;

}  // namespace detail
}  // namespace tov::memory
