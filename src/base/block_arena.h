// The address range the module's memory blocks come from.
//
// Why a range of its own: a block the module hands out may be freed by any
// code of the process (a std::string the host keeps), through the process's
// global operator delete. That delete must tell the module's blocks from
// everything else, and it runs for every delete of the host. With the
// module's blocks in one reserved range, the test is one compare of the
// pointer against two numbers that never change, and the host's own memory
// goes to free() untouched.
//
// Inside the range: 64 KiB units. Blocks up to 32 KiB come from size classes
// (a span of units cut into equal slots, a free list per class, a lock per
// class); bigger blocks get a run of units of their own, which goes back to
// the system when freed (the address range stays reserved for the next one).
// Counters live with the classes and runs, so nothing else needs a lock.
//
// Like the block table, an arena is usable before main and during exit
// (constant-initialised, never destroyed) and never allocates through
// operator new. Its memory is reserved with mmap, not taken from malloc, so
// a sanitizer or a leak checker does not see inside it: the base library
// uses the arena only while its own global operator delete is the one in
// effect (see memory.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "tov/base/memory.h"

namespace tov::memory::internal {

class BlockArena {
 public:
  static constexpr unsigned kUnitShift = 16;  // 64 KiB
  static constexpr std::size_t kUnitBytes = std::size_t{1} << kUnitShift;
  /// The largest alignment a block of the arena can have (a unit's).
  static constexpr std::size_t kMaxAlignment = kUnitBytes;
  static constexpr std::size_t kClassCount = 44;
  /// Blocks up to this size come from size classes.
  static constexpr std::size_t kMaxClassBytes = 32768;

  constexpr BlockArena() = default;
  BlockArena(const BlockArena&) = delete;
  BlockArena& operator=(const BlockArena&) = delete;

  /// Reserves `bytes` of address space (rounded down to whole units), once.
  /// False when the system refuses or the arena was reserved already.
  bool Reserve(std::size_t bytes) noexcept;

  /// True when `pointer` lies in the reserved range (the one test the
  /// process's operator delete makes). Threads: any.
  bool Contains(const void* pointer) const noexcept {
    // The size first: once it is seen set, so is the base (Reserve stores the
    // base before it), and a pointer is never taken for ours against a stale base.
    const std::uintptr_t size = size_.load(std::memory_order_acquire);
    return reinterpret_cast<std::uintptr_t>(pointer) - base_.load(std::memory_order_relaxed) < size;
  }

  /// A block of at least `size` bytes aligned to `alignment` (0 or a power of
  /// two), counted as live; null when the arena cannot give one (not
  /// reserved, full, or an alignment above kMaxAlignment). Threads: any.
  void* Allocate(std::size_t size, std::size_t alignment) noexcept;

  /// Returns a block of this arena (Contains(pointer) must hold). Threads: any.
  void Free(void* pointer) noexcept;

  /// Live blocks, the bytes they take (sizes rounded up to their class, or
  /// the exact size of a block with its own run) and blocks ever given.
  BlockStats Stats() const noexcept;

  /// Units taken from the top of the range so far (a freed run is reused
  /// before the top grows). For tests of reuse.
  std::size_t UnitsInUse() const noexcept;

 private:
  struct FreeSlot {
    FreeSlot* next;
  };
  struct SizeClass {
    mutable std::mutex lock;
    FreeSlot* free = nullptr;
    std::uintptr_t fresh = 0;      // the part of the newest span never handed out
    std::uintptr_t fresh_end = 0;
    std::uint64_t live = 0;
    std::uint64_t total = 0;
  };
  // What the arena knows of a unit. For a unit of a class span: its class
  // (every unit of the span, so a slot that straddles units is found). For the
  // first unit of a run of its own (live or free): its length and, while live,
  // the size asked for.
  struct Unit {
    std::uint8_t kind = 0;  // kUnused, kClassSpan or kRun
    std::uint8_t size_class = 0;
    bool run_free = false;
    std::uint32_t run_units = 0;
    std::uint32_t next_free_run = 0;  // unit index + 1 of the next free run; 0 ends
    std::uint64_t run_bytes = 0;
  };
  static constexpr std::uint8_t kUnused = 0;
  static constexpr std::uint8_t kClassSpan = 1;
  static constexpr std::uint8_t kRun = 2;

  static int ClassFor(std::size_t size, std::size_t alignment) noexcept;
  void* AllocateFromClass(int size_class) noexcept;
  void* AllocateRun(std::size_t size) noexcept;
  // Takes `units` units for a new span or run (a fitting free run first, then
  // the top of the range); the index of the first unit, or -1 when full.
  // Called with region_lock_ held.
  std::int64_t TakeUnits(std::size_t units) noexcept;
  std::uintptr_t UnitAddress(std::size_t unit) const noexcept {
    return base_.load(std::memory_order_relaxed) + (unit << kUnitShift);
  }

  std::atomic<std::uintptr_t> base_{0};
  std::atomic<std::uintptr_t> size_{0};
  std::size_t unit_count_ = 0;
  Unit* units_ = nullptr;  // unit_count_ entries, mapped beside the range

  mutable std::mutex region_lock_;  // the top, the free runs and the run counters
  std::size_t top_ = 0;             // units below it were taken at least once
  std::uint32_t first_free_run_ = 0;
  std::uint64_t run_live_ = 0;
  std::uint64_t run_bytes_ = 0;
  std::uint64_t run_total_ = 0;

  SizeClass classes_[kClassCount];
};

}  // namespace tov::memory::internal
