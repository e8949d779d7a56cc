// The table of live memory blocks, shared by the memory-block service
// (memory.cpp) and the process-wide operator new/delete (global_new.cpp).
//
// Everything here is hidden inside libtovbase. The table is usable before
// main and during exit (constant-initialised, never destroyed) and never
// allocates through operator new, so operator delete may consult it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_arena.h"
#include "tov/base/memory.h"

namespace tov::memory::internal {

/// The arena of the module's blocks. Never destroyed: operator delete may run
/// after every static destructor.
union ModuleArenaStorage {
  BlockArena arena;
  constexpr ModuleArenaStorage() : arena() {}
  ~ModuleArenaStorage() {}
};
extern ModuleArenaStorage g_module_arena;

/// The arena, whether or not it is in use (Contains is false for every
/// pointer until it is reserved).
inline BlockArena& ModuleArena() noexcept { return g_module_arena.arena; }

/// True when the process's global operator delete is this library's, so a
/// block of the arena freed anywhere in the process comes back to the arena.
/// (A sanitizer's, or any library's found first, take precedence when they are
/// loaded; their delete would not know the arena's blocks.)
bool GlobalDeleteIsOurs() noexcept;

/// The arena when blocks come from it (set up on the first call), else null.
BlockArena* ArenaInUse() noexcept;

/// What the table knows of a block that NewBlock handed out.
struct BlockRecord {
  std::uint64_t size = 0;       ///< requested size
  std::uint32_t alignment = 0;  ///< 0: allocated with the unaligned forms
  BlockKind kind = BlockKind::Single;
};

/// True while at least one tracked block is live (a cheap, lock-free peek:
/// operator delete skips the lookup when nothing is tracked).
bool AnyTracked() noexcept;

/// False when `pointer` is surely not tracked (a lock-free peek at a count of
/// tracked blocks per bucket of addresses); true when it may be.
bool MayBeTracked(const void* pointer) noexcept;

/// Records a block; false when the table could not grow (out of memory).
bool Track(void* pointer, const BlockRecord& record) noexcept;

/// Removes a block from the table and counts it down. False, and nothing
/// changed, when the pointer is not tracked.
bool Untrack(void* pointer, BlockRecord* record) noexcept;

/// The counters, summed over the table.
BlockStats Stats() noexcept;

}  // namespace tov::memory::internal
