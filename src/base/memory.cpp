// Memory blocks: NewBlock/DeleteBlock, the module's arena and the table of
// the blocks that did not come from it.
//
// [SECTION] Block table (sharded open-addressing hash, malloc-backed)
// [SECTION] The arena's start
// [SECTION] NewBlock / DeleteBlock / GetBlockStats
//
// Blocks come from the module's arena (block_arena.h): its own address range,
// so that the process's operator delete tells a module block from any other
// pointer with one compare. Only what the arena cannot give goes through the
// global operator new and into the table: alignments above a unit, requests
// once the range is full, and every block while the arena is off (a
// sanitizer's or another library's operator delete is in effect, or
// TOV_MEMORY_BLOCKS=malloc asks for it).
//
// Why a table and not a header in front of each block: DeleteBlock must
// accept pointers that NewBlock never saw (memory the C++ runtime allocated
// for the module and the module frees), and the process-wide operator delete
// must recognise module blocks freed by other code. Reading a header in
// front of a foreign pointer would be reading memory we do not own; a
// lookup by address is always safe.
//
// Constraints on the table:
// - It is used from operator new/delete, so it must work before main and
//   during exit: all of it is constant-initialised and never destroyed.
// - It must not allocate through operator new while holding its lock
//   (operator delete would re-enter it), so its storage comes from malloc.
// - Every delete of the process peeks at it, so a process without live
//   blocks pays one relaxed atomic load, and the table is split in shards
//   with a lock each, so threads freeing unrelated memory rarely meet.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "block_table.h"
#include "tov/base/memory.h"
#include "tov/base/memory_testing.h"

namespace tov::memory::internal {
namespace {

// ---------------------------------------------------------------------------
// [SECTION] Block table
// ---------------------------------------------------------------------------

struct Slot {
  std::uintptr_t key;  // 0: empty
  BlockRecord record;
};

// One shard: linear probing with backward-shift deletion (no tombstones, so
// lookups stay short however many blocks come and go).
struct Shard {
  std::mutex lock;
  Slot* slots = nullptr;
  std::size_t capacity = 0;  // power of two, or 0 before the first insert
  std::size_t count = 0;
  std::uint64_t live_bytes = 0;
  std::uint64_t total_blocks = 0;
};

constexpr std::size_t kShardCount = 16;
constexpr std::size_t kInitialCapacity = 64;

// Never destroyed: operator delete may run after every static destructor.
union ShardArray {
  Shard shards[kShardCount];
  constexpr ShardArray() : shards{} {}
  ~ShardArray() {}
};
constinit ShardArray g_table;
constinit std::atomic<std::uint64_t> g_live_blocks{0};

// Which addresses may be tracked blocks: a count of tracked blocks per bucket of
// block addresses (a counting filter with one hash). The process's operator
// delete reads one counter before it takes a shard's lock, and a 0 proves the
// pointer is not ours, so nearly every delete of the host's own memory skips the
// lock and the lookup; a host pointer meets a non-zero count only when it hashes
// where a live block does (about live blocks / buckets of the time). A tracked
// block's count is raised before its pointer is handed out and lowered when it is
// untracked, so a delete of that pointer, which must come after the hand-out,
// sees it. 2^17 counters: 512 KiB of address space, touched as blocks spread.
constexpr unsigned kAddressBucketBits = 17;
constinit std::atomic<std::uint32_t> g_address_counts[std::size_t{1} << kAddressBucketBits]{};

std::atomic<std::uint32_t>& AddressCount(std::uintptr_t key) noexcept {
  // Blocks are at least 16-byte aligned.
  const std::uint64_t slot = static_cast<std::uint64_t>(key) >> 4;
  return g_address_counts[(slot * 0x9E3779B97F4A7C15ull) >> (64 - kAddressBucketBits)];
}

std::size_t Hash(std::uintptr_t key) noexcept {
  // Blocks are at least 16-byte aligned; mix the high bits down.
  std::uint64_t h = static_cast<std::uint64_t>(key) >> 4;
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// The shard comes from the top bits of the hash and the slot from the low
// bits, so keys of one shard still spread over all of its slots.
Shard& ShardFor(std::uintptr_t key) noexcept {
  static_assert(kShardCount == 16 && sizeof(std::size_t) == 8);
  return g_table.shards[Hash(key) >> 60];
}

std::size_t Home(const Shard& shard, std::uintptr_t key) noexcept { return Hash(key) & (shard.capacity - 1); }

// Index of `key` in the shard, or capacity when absent.
std::size_t Find(const Shard& shard, std::uintptr_t key) noexcept {
  if (shard.capacity == 0) return 0;
  const std::size_t mask = shard.capacity - 1;
  for (std::size_t i = Home(shard, key);; i = (i + 1) & mask) {
    if (shard.slots[i].key == key) return i;
    if (shard.slots[i].key == 0) return shard.capacity;
  }
}

void PlaceNew(Slot* slots, std::size_t capacity, const Slot& slot) noexcept {
  const std::size_t mask = capacity - 1;
  std::size_t i = Hash(slot.key) & mask;
  while (slots[i].key != 0) i = (i + 1) & mask;
  slots[i] = slot;
}

// Doubles the shard (keeping the load below one half). malloc, not new.
bool Grow(Shard& shard) noexcept {
  const std::size_t capacity = shard.capacity ? shard.capacity * 2 : kInitialCapacity;
  auto* slots = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
  if (slots == nullptr) return false;
  for (std::size_t i = 0; i < shard.capacity; ++i) {
    if (shard.slots[i].key != 0) PlaceNew(slots, capacity, shard.slots[i]);
  }
  std::free(shard.slots);
  shard.slots = slots;
  shard.capacity = capacity;
  return true;
}

void EraseAt(Shard& shard, std::size_t hole) noexcept {
  const std::size_t mask = shard.capacity - 1;
  std::size_t j = hole;
  for (;;) {
    j = (j + 1) & mask;
    if (shard.slots[j].key == 0) break;
    const std::size_t home = Home(shard, shard.slots[j].key);
    // The entry at j may stay when its home lies cyclically in (hole, j].
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    shard.slots[hole] = shard.slots[j];
    hole = j;
  }
  shard.slots[hole].key = 0;
}

}  // namespace

bool AnyTracked() noexcept { return g_live_blocks.load(std::memory_order_relaxed) != 0; }

bool MayBeTracked(const void* pointer) noexcept {
  return AddressCount(reinterpret_cast<std::uintptr_t>(pointer)).load(std::memory_order_relaxed) != 0;
}

bool Track(void* pointer, const BlockRecord& record) noexcept {
  const auto key = reinterpret_cast<std::uintptr_t>(pointer);
  Shard& shard = ShardFor(key);
  std::lock_guard guard(shard.lock);
  const std::size_t at = Find(shard, key);
  if (at < shard.capacity) {
    // The address is live again although we never saw it freed: the old
    // block went back through a delete we do not own (an allocator that
    // took precedence over ours, e.g. a sanitizer's). Forget the stale
    // entry so the counters stay true.
    shard.live_bytes -= shard.slots[at].record.size;
    shard.slots[at].record = record;
    shard.live_bytes += record.size;
    ++shard.total_blocks;
    return true;
  }
  if ((shard.count + 1) * 2 > shard.capacity && !Grow(shard)) return false;
  PlaceNew(shard.slots, shard.capacity, Slot{key, record});
  ++shard.count;
  shard.live_bytes += record.size;
  ++shard.total_blocks;
  g_live_blocks.fetch_add(1, std::memory_order_relaxed);
  AddressCount(key).fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool Untrack(void* pointer, BlockRecord* record) noexcept {
  const auto key = reinterpret_cast<std::uintptr_t>(pointer);
  Shard& shard = ShardFor(key);
  std::lock_guard guard(shard.lock);
  const std::size_t at = Find(shard, key);
  if (at >= shard.capacity) return false;
  if (record != nullptr) *record = shard.slots[at].record;
  shard.live_bytes -= shard.slots[at].record.size;
  EraseAt(shard, at);
  --shard.count;
  g_live_blocks.fetch_sub(1, std::memory_order_relaxed);
  AddressCount(key).fetch_sub(1, std::memory_order_relaxed);
  return true;
}

BlockStats Stats() noexcept {
  BlockStats stats;
  for (Shard& shard : g_table.shards) {
    std::lock_guard guard(shard.lock);
    stats.live_blocks += shard.count;
    stats.live_bytes += shard.live_bytes;
    stats.total_blocks += shard.total_blocks;
  }
  return stats;
}

// ---------------------------------------------------------------------------
// [SECTION] The arena's start
// ---------------------------------------------------------------------------

constinit ModuleArenaStorage g_module_arena;

namespace {

// Address space for the module's blocks: far more than a user interface
// holds, and only reserved (pages cost nothing until a block takes them).
constexpr std::size_t kArenaBytes = std::size_t{16} << 30;

// 0: not tried yet, 1: being set up, 2: in use, 3: off.
constinit std::atomic<int> g_arena_state{0};

bool ArenaWanted() noexcept {
  // For tools that watch only malloc (a heap profiler, say).
  const char* choice = std::getenv("TOV_MEMORY_BLOCKS");
  if (choice != nullptr && std::strcmp(choice, "malloc") == 0) return false;
  return GlobalDeleteIsOurs();
}

}  // namespace

BlockArena* ArenaInUse() noexcept {
  int state = g_arena_state.load(std::memory_order_acquire);
  if (state == 2) return &ModuleArena();
  if (state != 0) return nullptr;
  // The first block sets the arena up; blocks asked for meanwhile on other
  // threads come from the global forms, which is always sound.
  if (!g_arena_state.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) return nullptr;
  const bool ready = ArenaWanted() && ModuleArena().Reserve(kArenaBytes);
  g_arena_state.store(ready ? 2 : 3, std::memory_order_release);
  return ready ? &ModuleArena() : nullptr;
}

}  // namespace tov::memory::internal

// ---------------------------------------------------------------------------
// [SECTION] NewBlock / DeleteBlock / GetBlockStats
// ---------------------------------------------------------------------------

namespace tov::memory {

using internal::BlockRecord;

BlockStats GetBlockStats() noexcept {
  BlockStats stats = internal::Stats();
  const BlockStats arena = internal::ModuleArena().Stats();
  stats.live_blocks += arena.live_blocks;
  stats.live_bytes += arena.live_bytes;
  stats.total_blocks += arena.total_blocks;
  return stats;
}

namespace detail {
namespace {

// Simulated out-of-memory for tests (memory_testing.h): requests of at least
// this many bytes fail. One relaxed load per block while it is off.
constinit std::atomic<std::size_t> g_fail_from{0};
constinit std::atomic<std::uint64_t> g_simulated_failures{0};

bool SimulatedFailure(std::size_t size) noexcept {
  const std::size_t from = g_fail_from.load(std::memory_order_relaxed);
  if (from == 0 || size < from) return false;
  g_simulated_failures.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool IsPowerOfTwo(std::size_t value) noexcept { return value != 0 && (value & (value - 1)) == 0; }

// Every block goes through the global operator new/delete (ours, or the one
// that takes precedence, such as a sanitizer's), in the form matching its
// kind and alignment, so the allocator that frees it always agrees with the
// one that made it.
void* Allocate(std::size_t size, std::size_t alignment, BlockKind kind, bool throws) {
  const bool array = kind == BlockKind::Array;
  if (alignment == 0) {
    if (throws) return array ? ::operator new[](size) : ::operator new(size);
    return array ? ::operator new[](size, std::nothrow) : ::operator new(size, std::nothrow);
  }
  const auto align = static_cast<std::align_val_t>(alignment);
  if (throws) return array ? ::operator new[](size, align) : ::operator new(size, align);
  return array ? ::operator new[](size, align, std::nothrow) : ::operator new(size, align, std::nothrow);
}

void Release(void* pointer, std::size_t alignment, BlockKind kind) noexcept {
  const bool array = kind == BlockKind::Array;
  if (alignment == 0) {
    if (array) {
      ::operator delete[](pointer);
    } else {
      ::operator delete(pointer);
    }
    return;
  }
  const auto align = static_cast<std::align_val_t>(alignment);
  if (array) {
    ::operator delete[](pointer, align);
  } else {
    ::operator delete(pointer, align);
  }
}

void Return(void* pointer, std::size_t alignment, BlockKind kind) noexcept {
  if (pointer == nullptr) return;
  if (internal::ModuleArena().Contains(pointer)) {
    internal::ModuleArena().Free(pointer);
    return;
  }
  BlockRecord record;
  if (internal::Untrack(pointer, &record)) {
    // Ours: free it the way it was made, whatever the caller says.
    Release(pointer, record.alignment, record.kind);
    return;
  }
  // Not ours (memory the runtime allocated on the module's behalf): hand it
  // back to the global delete of the caller's form, counters untouched.
  Release(pointer, alignment, kind);
}

}  // namespace

void* NewBlock(std::size_t size, std::size_t alignment, BlockKind kind, bool throws) {
  if (SimulatedFailure(size)) {
    if (throws) throw std::bad_alloc();
    return nullptr;
  }
  // The record keeps alignments in 32 bits; anything larger is no real request.
  if (alignment != 0 && (!IsPowerOfTwo(alignment) || alignment > (std::size_t{1} << 31))) {
    if (throws) throw std::bad_alloc();
    return nullptr;
  }
  // An alignment the plain forms already give needs no aligned form.
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) alignment = 0;
  if (internal::BlockArena* arena = internal::ArenaInUse()) {
    if (void* block = arena->Allocate(size, alignment)) return block;
  }
  void* pointer = Allocate(size, alignment, kind, throws);
  if (pointer == nullptr) return nullptr;
  if (!internal::Track(pointer, BlockRecord{size, static_cast<std::uint32_t>(alignment), kind})) {
    Release(pointer, alignment, kind);
    if (throws) throw std::bad_alloc();
    return nullptr;
  }
  return pointer;
}

void DeleteBlock(void* pointer, std::size_t /*size*/, BlockKind kind) noexcept { Return(pointer, 0, kind); }

}  // namespace detail

void DeleteAlignedBlock(void* pointer, std::size_t alignment, BlockKind kind) noexcept {
  // A tracked block is freed as its record says; a foreign one in exactly
  // the form the caller's compiler chose for it.
  detail::Return(pointer, alignment, kind);
}
}  // namespace tov::memory

namespace tov::memory::testing {

std::uint64_t FailBlocksFrom(std::size_t bytes) noexcept {
  detail::g_fail_from.store(bytes, std::memory_order_relaxed);
  return detail::g_simulated_failures.exchange(0, std::memory_order_relaxed);
}

bool InBlockRange(const void* block) noexcept { return internal::ModuleArena().Contains(block); }

}  // namespace tov::memory::testing
