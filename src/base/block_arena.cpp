// The module's address range: size classes, runs of units, counters.
//
// [SECTION] Size classes
// [SECTION] Reserving the range
// [SECTION] Units: free runs and the top
// [SECTION] Allocate / Free / Stats
#include "block_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>

namespace tov::memory::internal {
namespace {

// ---------------------------------------------------------------------------
// [SECTION] Size classes
// ---------------------------------------------------------------------------

// 16 to 256 bytes in steps of 16, then four steps per doubling up to 32 KiB:
// at most a quarter of a block is slack. A slot's alignment is the largest
// power of two dividing its class size, because spans start on a unit.
constexpr std::array<std::uint32_t, BlockArena::kClassCount> MakeClassSizes() {
  std::array<std::uint32_t, BlockArena::kClassCount> sizes{};
  std::size_t i = 0;
  for (std::uint32_t size = 16; size <= 256; size += 16) sizes[i++] = size;
  for (std::uint32_t group = 256; group < BlockArena::kMaxClassBytes; group *= 2) {
    for (std::uint32_t step = 1; step <= 4; ++step) sizes[i++] = group + group / 4 * step;
  }
  return sizes;
}
constexpr std::array<std::uint32_t, BlockArena::kClassCount> kClassSizes = MakeClassSizes();
static_assert(kClassSizes.back() == BlockArena::kMaxClassBytes);
static_assert(kClassSizes[16] == 320 && kClassSizes[19] == 512);

// A span holds at least eight slots of its class.
constexpr std::size_t SpanUnits(std::size_t size) {
  return std::max<std::size_t>(1, (size * 8 + BlockArena::kUnitBytes - 1) / BlockArena::kUnitBytes);
}

// Freed runs at least this long give their memory back to the system; shorter
// ones keep it for the next run (a syscall per free would cost more).
constexpr std::size_t kReleaseUnits = 16;

}  // namespace

int BlockArena::ClassFor(std::size_t size, std::size_t alignment) noexcept {
  if (size > kMaxClassBytes) return -1;
  if (alignment <= 16) {
    if (size <= 256) return static_cast<int>((std::max<std::size_t>(size, 1) + 15) / 16 - 1);
    alignment = 16;
  }
  for (std::size_t c = 0; c < kClassCount; ++c) {
    if (kClassSizes[c] >= size && (kClassSizes[c] & (alignment - 1)) == 0) return static_cast<int>(c);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// [SECTION] Reserving the range
// ---------------------------------------------------------------------------

bool BlockArena::Reserve(std::size_t bytes) noexcept {
  std::lock_guard guard(region_lock_);
  if (size_.load(std::memory_order_relaxed) != 0) return false;
  const std::size_t units = bytes >> kUnitShift;
  // Unit indices are kept in 32 bits.
  if (units == 0 || units >= (std::size_t{1} << 31)) return false;
  const std::size_t length = units << kUnitShift;
  // Address space only: no page is usable (or counted against the system's
  // commit limit) until a span or run takes it.
  void* raw = mmap(nullptr, length + kUnitBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return false;
  void* table = mmap(nullptr, units * sizeof(Unit), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
  if (table == MAP_FAILED) {
    munmap(raw, length + kUnitBytes);
    return false;
  }
  // Spans start on a unit, so keep the unit-aligned part and give back the rest.
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t base = (start + kUnitBytes - 1) & ~(kUnitBytes - 1);
  if (base > start) munmap(raw, base - start);
  const std::uintptr_t end = start + length + kUnitBytes;
  if (end > base + length) munmap(reinterpret_cast<void*>(base + length), end - (base + length));
  units_ = static_cast<Unit*>(table);  // zero pages: every unit kUnused
  unit_count_ = units;
  base_.store(base, std::memory_order_relaxed);
  size_.store(length, std::memory_order_release);
  return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Units: free runs and the top
// ---------------------------------------------------------------------------

std::int64_t BlockArena::TakeUnits(std::size_t units) noexcept {
  // First fit among the freed runs; the rest of a longer one stays free.
  for (std::uint32_t* link = &first_free_run_; *link != 0; link = &units_[*link - 1].next_free_run) {
    const std::size_t at = *link - 1;
    Unit& run = units_[at];
    if (run.run_units < units) continue;
    *link = run.next_free_run;
    if (run.run_units > units) {
      Unit& rest = units_[at + units];
      rest = Unit{kRun, 0, true, static_cast<std::uint32_t>(run.run_units - units), first_free_run_, 0};
      first_free_run_ = static_cast<std::uint32_t>(at + units + 1);
    }
    run.run_free = false;
    run.next_free_run = 0;
    return static_cast<std::int64_t>(at);
  }
  if (units > unit_count_ - top_) return -1;
  if (mprotect(reinterpret_cast<void*>(UnitAddress(top_)), units << kUnitShift, PROT_READ | PROT_WRITE) != 0) {
    return -1;
  }
  const std::size_t at = top_;
  top_ += units;
  return static_cast<std::int64_t>(at);
}

std::size_t BlockArena::UnitsInUse() const noexcept {
  std::lock_guard guard(region_lock_);
  return top_;
}

// ---------------------------------------------------------------------------
// [SECTION] Allocate / Free / Stats
// ---------------------------------------------------------------------------

void* BlockArena::AllocateFromClass(int size_class) noexcept {
  SizeClass& c = classes_[size_class];
  const std::size_t slot = kClassSizes[static_cast<std::size_t>(size_class)];
  std::lock_guard guard(c.lock);
  void* block = nullptr;
  if (c.free != nullptr) {
    block = c.free;
    c.free = c.free->next;
  } else {
    if (c.fresh + slot > c.fresh_end) {
      const std::size_t units = SpanUnits(slot);
      std::int64_t at = -1;
      {
        // The class lock is held here while the region's is taken; the region
        // lock is never held while a class lock is taken, so they cannot cross.
        std::lock_guard region(region_lock_);
        at = TakeUnits(units);
        if (at >= 0) {
          for (std::size_t u = 0; u < units; ++u) {
            units_[static_cast<std::size_t>(at) + u] =
                Unit{kClassSpan, static_cast<std::uint8_t>(size_class), false, 0, 0, 0};
          }
        }
      }
      if (at < 0) return nullptr;
      c.fresh = UnitAddress(static_cast<std::size_t>(at));
      c.fresh_end = c.fresh + (units << kUnitShift);
    }
    block = reinterpret_cast<void*>(c.fresh);
    c.fresh += slot;
  }
  ++c.live;
  ++c.total;
  return block;
}

void* BlockArena::AllocateRun(std::size_t size) noexcept {
  if (size > size_.load(std::memory_order_relaxed)) return nullptr;
  const std::size_t units = (size + kUnitBytes - 1) >> kUnitShift;
  std::lock_guard guard(region_lock_);
  const std::int64_t at = TakeUnits(units);
  if (at < 0) return nullptr;
  const auto first = static_cast<std::size_t>(at);
  units_[first] = Unit{kRun, 0, false, static_cast<std::uint32_t>(units), 0, size};
  // The other units of the run are marked too, so no stale class mark is left
  // where the run now lies.
  for (std::size_t u = 1; u < units; ++u) units_[first + u] = Unit{kRun, 0, false, 0, 0, 0};
  ++run_live_;
  ++run_total_;
  run_bytes_ += size;
  return reinterpret_cast<void*>(UnitAddress(first));
}

void* BlockArena::Allocate(std::size_t size, std::size_t alignment) noexcept {
  if (size_.load(std::memory_order_acquire) == 0 || alignment > kMaxAlignment) return nullptr;
  const int size_class = ClassFor(size, alignment);
  return size_class >= 0 ? AllocateFromClass(size_class) : AllocateRun(size);
}

void BlockArena::Free(void* pointer) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(pointer);
  const std::size_t at = (address - base_.load(std::memory_order_relaxed)) >> kUnitShift;
  const Unit unit = units_[at];  // stable while the block is live: only its owner frees it
  if (unit.kind == kClassSpan) {
    SizeClass& c = classes_[unit.size_class];
    std::lock_guard guard(c.lock);
    auto* slot = static_cast<FreeSlot*>(pointer);
    slot->next = c.free;
    c.free = slot;
    --c.live;
    return;
  }
  // Anything else than the start of a live run is no block of ours (a pointer
  // into the middle of a block, or freed twice): leave it rather than break the
  // arena's books.
  if (unit.kind != kRun || unit.run_units == 0 || unit.run_free || address != UnitAddress(at)) return;
  if (unit.run_units >= kReleaseUnits) {
    // Before the run is free to be taken again, or a new owner's data would go.
    madvise(pointer, std::size_t{unit.run_units} << kUnitShift, MADV_DONTNEED);
  }
  std::lock_guard guard(region_lock_);
  Unit& run = units_[at];
  if (run.run_free) return;
  --run_live_;
  run_bytes_ -= run.run_bytes;
  run.run_free = true;
  run.run_bytes = 0;
  if (at + run.run_units == top_) {
    // The topmost run lowers the top instead, and so do free runs it uncovers.
    top_ = at;
    for (bool lowered = true; lowered;) {
      lowered = false;
      for (std::uint32_t* link = &first_free_run_; *link != 0; link = &units_[*link - 1].next_free_run) {
        const std::size_t below = *link - 1;
        if (below + units_[below].run_units != top_) continue;
        *link = units_[below].next_free_run;
        top_ = below;
        lowered = true;
        break;
      }
    }
    return;
  }
  run.next_free_run = first_free_run_;
  first_free_run_ = static_cast<std::uint32_t>(at + 1);
}

BlockStats BlockArena::Stats() const noexcept {
  BlockStats stats;
  for (std::size_t c = 0; c < kClassCount; ++c) {
    const SizeClass& size_class = classes_[c];
    std::lock_guard guard(size_class.lock);
    stats.live_blocks += size_class.live;
    stats.live_bytes += size_class.live * kClassSizes[c];
    stats.total_blocks += size_class.total;
  }
  std::lock_guard guard(region_lock_);
  stats.live_blocks += run_live_;
  stats.live_bytes += run_bytes_;
  stats.total_blocks += run_total_;
  return stats;
}

}  // namespace tov::memory::internal
