// Memory blocks: the allocation service of the base library.
//
// The module routes every allocation through NewBlock/DeleteBlock (its own
// operator new/delete, hidden inside the module, call them). Blocks come from
// the C library's allocator, so any free or delete of the process may release
// one (a string the module hands to the host is the host's to free), and the
// library replaces no operator of the process: the host's own allocations
// never pass through it. Each thread keeps a few small blocks that the module
// freed for its next requests (at most 4 of each 16-byte size up to 1 KiB),
// and frees them when it ends.
//
// The library counts what went through its door: blocks made, their bytes,
// and pointers freed. These are not live counts: a block the host frees is
// never counted out, and the module's delete also frees memory the C++
// runtime made on its behalf. Their difference is exact only where nothing
// crosses between the module and the rest of the process; leaks are
// LeakSanitizer's to find. (Each thread counts on its own and gives its
// counters back when it ends; until then the C library keeps the base library
// loaded, even when the module that brought it in is unloaded.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "tov/base/export.h"

namespace tov::memory {

/// Allocation kind: a single object or an array (new vs new[]).
enum class BlockKind : std::uint8_t { Single = 0, Array = 1 };

/// What went through NewBlock and DeleteBlock since the library was loaded.
struct BlockStats {
  std::uint64_t blocks_made = 0;   ///< blocks NewBlock handed out
  std::uint64_t bytes_made = 0;    ///< the sizes they were asked with
  std::uint64_t blocks_freed = 0;  ///< non-null pointers DeleteBlock freed, the module's blocks or not
};

/// Sums the counters, which every thread keeps on its own without a lock: a
/// momentary view while other threads allocate, exact once they are done (a
/// joined thread's counts are all in). Threads: any.
TOV_BASE_API BlockStats GetBlockStats() noexcept;

// NewBlock and DeleteBlock keep their `detail` name although other libraries
// call them: they are symbols of the base library's fixed interface, which
// every module's own operator new and delete import under exactly these
// names. Nothing else should call them.
namespace detail {

/// Allocates `size` bytes aligned to `alignment` (0: the default new
/// alignment; otherwise a power of two) with the C library's allocator. On
/// failure, as operator new does, asks the new-handler until there is none,
/// then throws std::bad_alloc when `throws`, else returns null. Threads: any.
TOV_BASE_API void* NewBlock(std::size_t size, std::size_t alignment, BlockKind kind, bool throws);

/// Frees a block of NewBlock or any other pointer of the C++ runtime's
/// operator new (memory the runtime allocated on the module's behalf).
/// `size` is the size it was asked with, or 0 (unknown); `kind` matches the
/// form it was made with, as for a delete expression. Null does nothing.
/// Threads: any.
TOV_BASE_API void DeleteBlock(void* pointer, std::size_t size, BlockKind kind) noexcept;

}  // namespace detail
}  // namespace tov::memory
