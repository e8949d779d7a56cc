// Memory blocks: NewBlock/DeleteBlock on the C library's allocator, with the
// module's counters and a small cache of freed blocks per thread.
//
// [SECTION] Allocating (malloc, posix_memalign; the sanitizer's forms)
// [SECTION] Simulated failures
// [SECTION] Thread slots (counters and cache, one slot per thread, no lock)
// [SECTION] NewBlock / DeleteBlock / GetBlockStats
//
// Why malloc and nothing of our own: a block the module hands out may be freed
// by any code of the process (a std::string the host keeps), with whatever
// operator delete that code is bound to: the C++ runtime's, a copy linked
// statically into the host, the one an RTLD_DEEPBIND load finds first. Every
// one of them ends in free(). And the C library already does what a home-made
// allocator would have to redo: its locks are taken around fork, its address
// space counts against `ulimit -v` only as it is used, freed memory is joined
// and given back to the system. So the base library replaces no operator of
// the process; only the module's own (hidden) operators call NewBlock and
// DeleteBlock.
//
// Why a cache in front of it: a call through one more library costs as much as
// a fifth of a malloc/free pair, every allocation of the module pays it, and
// the module makes many small ones per frame. So each thread keeps a few small
// blocks that the module freed (at most 4 of each 16-byte size up to 1 KiB,
// 130 KiB at the very most, less than the C library's own cache of a thread
// may hold) and hands them out again without a call. They stay malloc's
// blocks: any free releases one, and the thread gives them back when it ends.
// No lock is involved, so fork is unaffected. (A cap on the cache's bytes
// below its blocks' count was slower than no cache: the C library, short of
// the blocks held, kept taking its slower paths.)
//
// What that costs: DeleteBlock cannot tell the module's blocks from memory the
// C++ runtime allocated for the module (any pointer from malloc is freed the
// same way, so it need not), and a block the host frees never comes back here.
// The counters therefore say what the module made and freed, not what is
// still alive; leaks are LeakSanitizer's to find (the ASan build).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "tov/base/memory.h"
#include "tov/base/memory_testing.h"

// Under AddressSanitizer every block is made and freed with the operator new
// and delete forms instead of malloc and free: the sanitizer checks that the
// two ends of a block agree, and a module block is freed by a host's delete
// expression (a sanitizer's operator delete, for which malloc's blocks are a
// mismatch), while the module's delete gets blocks that the C++ runtime made
// with operator new. Nor is anything cached there: the sanitizer must see
// every free to find a use after it.
#if defined(__SANITIZE_ADDRESS__)
#define TOV_MEMORY_OPERATOR_FORMS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOV_MEMORY_OPERATOR_FORMS 1
#endif
#endif
#ifndef TOV_MEMORY_OPERATOR_FORMS
#define TOV_MEMORY_OPERATOR_FORMS 0
#endif
#define TOV_MEMORY_CACHE (!TOV_MEMORY_OPERATOR_FORMS)
#if TOV_MEMORY_OPERATOR_FORMS
#include <pthread.h>

#include <mutex>
#include <unordered_map>
#endif

namespace tov::memory {
namespace {

// ---------------------------------------------------------------------------
// [SECTION] Allocating
// ---------------------------------------------------------------------------

constexpr std::size_t kMallocAlignment = alignof(std::max_align_t);

bool IsPowerOfTwo(std::size_t value) noexcept { return value != 0 && (value & (value - 1)) == 0; }

#if TOV_MEMORY_OPERATOR_FORMS

// The sanitizer also checks that a block made with an alignment is freed with it, and
// DeleteBlock is not told the alignment. So this build keeps the alignment of each live
// over-aligned block of NewBlock (few blocks are). A block that left through another
// delete leaves its entry behind: NewBlock drops the entry of an address it hands out
// again. An over-aligned block that the C++ runtime made for the module is freed with
// the default alignment, which the sanitizer reports. The lock is taken around fork, as
// malloc's are, so a child never finds it held by a thread that did not come along.
struct AlignedBlocks {
  std::mutex lock;
  std::unordered_map<void*, std::size_t> alignments;
};
constinit std::atomic<std::size_t> g_aligned_count{0};

AlignedBlocks& Aligned() {
  // Never destroyed: frees come until the end.
  static AlignedBlocks* blocks = [] {
    auto* made = new AlignedBlocks;
    pthread_atfork([] { Aligned().lock.lock(); }, [] { Aligned().lock.unlock(); }, [] { Aligned().lock.unlock(); });
    return made;
  }();
  return *blocks;
}

void NoteAlignment(void* block, std::size_t alignment) noexcept {
  if (alignment <= kMallocAlignment && g_aligned_count.load(std::memory_order_relaxed) == 0) return;
  AlignedBlocks& aligned = Aligned();
  std::lock_guard guard(aligned.lock);
  if (alignment > kMallocAlignment) {
    try {
      aligned.alignments[block] = alignment;
    } catch (...) {
      return;  // out of memory: freed with the default alignment, reported then
    }
  } else {
    aligned.alignments.erase(block);
  }
  g_aligned_count.store(aligned.alignments.size(), std::memory_order_relaxed);
}

std::size_t TakeAlignment(void* block) noexcept {
  if (g_aligned_count.load(std::memory_order_relaxed) == 0) return 0;
  AlignedBlocks& aligned = Aligned();
  std::lock_guard guard(aligned.lock);
  const auto found = aligned.alignments.find(block);
  if (found == aligned.alignments.end()) return 0;
  const std::size_t alignment = found->second;
  aligned.alignments.erase(found);
  g_aligned_count.store(aligned.alignments.size(), std::memory_order_relaxed);
  return alignment;
}

void* Allocate(std::size_t size, std::size_t alignment, BlockKind kind) noexcept {
  const bool array = kind == BlockKind::Array;
  void* block = nullptr;
  if (alignment <= kMallocAlignment) {
    block = array ? ::operator new[](size, std::nothrow) : ::operator new(size, std::nothrow);
  } else {
    const auto align = static_cast<std::align_val_t>(alignment);
    block = array ? ::operator new[](size, align, std::nothrow) : ::operator new(size, align, std::nothrow);
  }
  if (block != nullptr) NoteAlignment(block, alignment);
  return block;
}

void Release(void* block, [[maybe_unused]] std::size_t size, BlockKind kind) noexcept {
  // The sized forms let the sanitizer check the size too (where the compiler has them).
  const bool array = kind == BlockKind::Array;
  if (const std::size_t alignment = TakeAlignment(block); alignment != 0) {
    const auto align = static_cast<std::align_val_t>(alignment);
#ifdef __cpp_sized_deallocation
    if (size != 0) {
      array ? ::operator delete[](block, size, align) : ::operator delete(block, size, align);
      return;
    }
#endif
    array ? ::operator delete[](block, align) : ::operator delete(block, align);
    return;
  }
#ifdef __cpp_sized_deallocation
  if (size != 0) {
    array ? ::operator delete[](block, size) : ::operator delete(block, size);
    return;
  }
#endif
  array ? ::operator delete[](block) : ::operator delete(block);
}

#else

void* Allocate(std::size_t size, std::size_t alignment, BlockKind) noexcept {
  if (alignment <= kMallocAlignment) return std::malloc(size);
  void* block = nullptr;
  return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void Release(void* block, std::size_t, BlockKind) noexcept { std::free(block); }

#endif

// What operator new does when memory runs out: the new-handler may free some
// and is asked again until it is gone, then the request fails.
[[gnu::noinline, gnu::cold]] void* AllocateAfterFailure(std::size_t size, std::size_t alignment, BlockKind kind,
                                                      bool throws) {
  // Every new returns a distinct pointer, also for 0 bytes (malloc(0) may be null).
  if (size == 0) size = 1;
  for (;;) {
    if (void* block = Allocate(size, alignment, kind)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) break;
    if (throws) {
      handler();
    } else {
      try {
        handler();
      } catch (...) {
        return nullptr;
      }
    }
  }
  if (throws) throw std::bad_alloc();
  return nullptr;
}

[[gnu::noinline, gnu::cold]] void* Refuse(bool throws) {
  if (throws) throw std::bad_alloc();
  return nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] Simulated failures
// ---------------------------------------------------------------------------

// Requests of at least this many bytes fail (memory_testing.h). One relaxed
// load per block while it is off.
constinit std::atomic<std::size_t> g_fail_from{0};
constinit std::atomic<std::uint64_t> g_simulated_failures{0};

inline bool SimulatedFailure(std::size_t size) noexcept {
  const std::size_t from = g_fail_from.load(std::memory_order_relaxed);
  if (from == 0 || size < from) [[likely]] return false;
  g_simulated_failures.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Thread slots
// ---------------------------------------------------------------------------

// A thread counts into a slot of its own: a plain load and store of memory no
// other thread writes, on cache lines of its own, where an atomic increment of
// shared counters would cost more than the malloc it counts. A thread takes a
// free slot at its first block and gives it back when it ends; its counts stay
// in the slot, and the next thread adds to them. When every slot is taken
// (more threads alive than slots) the rest share one slot with atomic
// increments, and no cache. Readers sum the slots. (A forked child keeps the
// slots of the threads that did not come along, with what they cached: fewer
// slots are free there, and at most their caches' bytes stay unused.)
#if TOV_MEMORY_CACHE
constexpr std::size_t kCacheLargest = 1024;                  // bytes
constexpr std::size_t kCacheClasses = kCacheLargest / 16 + 1;  // 16-byte steps; class 0 stays empty
constexpr std::size_t kCacheDepth = 4;                       // blocks per class
#endif

struct alignas(64) ThreadSlot {
  std::atomic<std::uint64_t> blocks_made{0};
  std::atomic<std::uint64_t> bytes_made{0};
  std::atomic<std::uint64_t> blocks_freed{0};
  std::atomic<bool> taken{false};
#if TOV_MEMORY_CACHE
  // Only the owning thread touches these; a new owner finds them empty.
  std::uint8_t cached[kCacheClasses] = {};
  void* blocks[kCacheClasses][kCacheDepth] = {};
#endif
};

constexpr std::size_t kSlotCount = 256;
constinit ThreadSlot g_slots[kSlotCount];
constinit ThreadSlot g_shared_slot;
constinit std::atomic<std::size_t> g_next_slot{0};

// The calling thread's slot, null before its first block. Initial-exec: the
// fastest access, with no call (the library's few bytes of thread-local data
// then live in the static TLS area even when it is loaded with dlopen).
constinit thread_local ThreadSlot* t_slot __attribute__((tls_model("initial-exec"))) = nullptr;

#if TOV_MEMORY_CACHE

// A cached block's first word holds this key (the C library's cache does the
// same), so that a block freed twice on one thread is found: a block that
// carries it is looked for among the cached ones before it joins them.
std::uintptr_t CacheKey(const ThreadSlot& slot) noexcept {
  return reinterpret_cast<std::uintptr_t>(&slot) ^ std::uintptr_t{0x5bd1e9955bd1e995};
}

// A block of at least `size` bytes from the cache, or null.
inline void* TakeCached(ThreadSlot& slot, std::size_t size) noexcept {
  if (size > kCacheLargest) return nullptr;
  // A request takes a block of its class or above: class c holds blocks of at
  // least 16 c bytes, and requests of up to 16 c bytes ask for it.
  const std::size_t c = (size + 15) >> 4;
  if (slot.cached[c] == 0) return nullptr;
  void* block = slot.blocks[c][--slot.cached[c]];
  *static_cast<std::uintptr_t*>(block) = 0;
  return block;
}

[[gnu::noinline, gnu::cold]] void FoundInCache(const ThreadSlot& slot, std::size_t c, void* block) noexcept {
  for (std::size_t i = 0; i < slot.cached[c]; ++i) {
    if (slot.blocks[c][i] == block) {
      std::fputs("tovbase: a memory block was freed twice\n", stderr);
      std::abort();
    }
  }
}

// Keeps a freed block of `size` bytes (the size it was asked with; 0 when not
// known) for the next request on a thread's own slot; false when it is not kept.
inline bool KeepCached(ThreadSlot& slot, void* block, std::size_t size) noexcept {
  // Class c for a block of `size` bytes: the largest whose requests it fits.
  const std::size_t c = size >> 4;
  if (size > kCacheLargest || c == 0) return false;
  if (slot.cached[c] == kCacheDepth) return false;
  auto* first = static_cast<std::uintptr_t*>(block);
  const std::uintptr_t key = CacheKey(slot);
  if (*first == key) [[unlikely]] FoundInCache(slot, c, block);
  *first = key;
  slot.blocks[c][slot.cached[c]++] = block;
  return true;
}

void FreeCached(ThreadSlot& slot) noexcept {
  for (std::size_t c = 0; c < kCacheClasses; ++c) {
    for (std::size_t i = 0; i < slot.cached[c]; ++i) std::free(slot.blocks[c][i]);
    slot.cached[c] = 0;
  }
}

#endif

// Gives the slot back (with its cached blocks freed) when the thread ends. A
// thread-local object with a destructor keeps this library loaded while its
// thread lives (the C library defers the unload), so the destructor never
// runs after the library went.
struct SlotRelease {
  ~SlotRelease() {
    ThreadSlot* slot = t_slot;
    t_slot = nullptr;
    if (slot == nullptr || slot == &g_shared_slot) return;
#if TOV_MEMORY_CACHE
    FreeCached(*slot);
#endif
    slot->taken.store(false, std::memory_order_release);
  }
};
thread_local SlotRelease t_release;

[[gnu::noinline, gnu::cold]] ThreadSlot* TakeSlot() noexcept {
  const std::size_t start = g_next_slot.fetch_add(1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    ThreadSlot& slot = g_slots[(start + i) % kSlotCount];
    bool expected = false;
    if (slot.taken.load(std::memory_order_relaxed)) continue;
    // Acquire: what the slot's previous thread left is seen (its counts, added
    // to; its cache, emptied).
    if (!slot.taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
    t_slot = &slot;
    // The first use of the thread-local object registers its destructor.
    SlotRelease* release = &t_release;
    asm volatile("" : : "r"(release) : "memory");
    return &slot;
  }
  t_slot = &g_shared_slot;
  return &g_shared_slot;
}

inline ThreadSlot& Slot() noexcept {
  ThreadSlot* slot = t_slot;
  if (slot == nullptr) [[unlikely]] slot = TakeSlot();
  return *slot;
}

inline void Add(ThreadSlot& slot, std::atomic<std::uint64_t>& counter, std::uint64_t amount) noexcept {
  if (&slot == &g_shared_slot) [[unlikely]] {
    counter.fetch_add(amount, std::memory_order_relaxed);
  } else {
    // Only this thread writes the slot: no read-modify-write needed.
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] NewBlock / DeleteBlock / GetBlockStats
// ---------------------------------------------------------------------------

namespace detail {

namespace {

// Adds to a counter of the calling thread's own slot (not the shared one).
inline void AddOwn(std::atomic<std::uint64_t>& counter, std::uint64_t amount) noexcept {
  counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

// Everything but a block from the cache.
[[gnu::noinline]] void* NewBlockFromMalloc(std::size_t size, std::size_t alignment, BlockKind kind, bool throws) {
  if (SimulatedFailure(size)) [[unlikely]] return Refuse(throws);
  // 0 is the default alignment; anything else must be a power of two.
  if (alignment != 0 && !IsPowerOfTwo(alignment)) [[unlikely]] return Refuse(throws);
  void* block = Allocate(size, alignment, kind);
  if (block == nullptr) [[unlikely]] block = AllocateAfterFailure(size, alignment, kind, throws);
  if (block == nullptr) return nullptr;
  ThreadSlot& slot = Slot();
  Add(slot, slot.blocks_made, 1);
  Add(slot, slot.bytes_made, size);
  return block;
}

// A thread's first free, and frees on the threads that share a slot.
[[gnu::noinline]] void DeleteOnFirstOrSharedSlot(void* pointer, std::size_t size, BlockKind kind) noexcept {
  ThreadSlot& slot = Slot();
  Add(slot, slot.blocks_freed, 1);
#if TOV_MEMORY_CACHE
  if (&slot != &g_shared_slot && KeepCached(slot, pointer, size)) return;
#endif
  Release(pointer, size, kind);
}

}  // namespace

// The common cases are kept short: a small block of the default alignment from or to
// the cache of a thread that has its own slot (while no failure is simulated for the
// size); everything else is out of line.
void* NewBlock(std::size_t size, std::size_t alignment, BlockKind kind, bool throws) {
#if TOV_MEMORY_CACHE
  ThreadSlot* slot = t_slot;
  if (slot != nullptr && alignment == 0 && size <= g_fail_from.load(std::memory_order_relaxed) - 1) {
    // The shared slot's cache stays empty, so this is the thread's own slot.
    if (void* block = TakeCached(*slot, size)) {
      AddOwn(slot->blocks_made, 1);
      AddOwn(slot->bytes_made, size);
      return block;
    }
  }
#endif
  return NewBlockFromMalloc(size, alignment, kind, throws);
}

void DeleteBlock(void* pointer, std::size_t size, BlockKind kind) noexcept {
  if (pointer == nullptr) return;
  ThreadSlot* slot = t_slot;
  if (slot == nullptr || slot == &g_shared_slot) [[unlikely]] {
    DeleteOnFirstOrSharedSlot(pointer, size, kind);
    return;
  }
  AddOwn(slot->blocks_freed, 1);
#if TOV_MEMORY_CACHE
  if (KeepCached(*slot, pointer, size)) return;
#endif
  Release(pointer, size, kind);
}

}  // namespace detail

BlockStats GetBlockStats() noexcept {
  BlockStats stats;
  auto add = [&stats](const ThreadSlot& slot) {
    stats.blocks_made += slot.blocks_made.load(std::memory_order_relaxed);
    stats.bytes_made += slot.bytes_made.load(std::memory_order_relaxed);
    stats.blocks_freed += slot.blocks_freed.load(std::memory_order_relaxed);
  };
  for (const ThreadSlot& slot : g_slots) add(slot);
  add(g_shared_slot);
  return stats;
}

}  // namespace tov::memory

namespace tov::memory::testing {

std::uint64_t FailBlocksFrom(std::size_t bytes) noexcept {
  g_fail_from.store(bytes, std::memory_order_relaxed);
  return g_simulated_failures.exchange(0, std::memory_order_relaxed);
}

}  // namespace tov::memory::testing
