// The process's global operator new/delete, replaced by libtovbase.
//
// The module allocates through NewBlock, and its own (hidden) operator
// delete returns blocks through DeleteBlock. But a block can leave the
// module: a std::string the module hands to the host is freed by the host's
// code, which calls the global operator delete. For the block counters to
// see that block go, the global delete must know the table, so this library
// replaces the whole family (plain, array, nothrow, sized, aligned) with
// versions on malloc/posix_memalign/free that also untrack a pointer the
// table holds. Blocks are never tracked here, only in NewBlock.
//
// Under AddressSanitizer or ThreadSanitizer the sanitizer runtime's
// new/delete take precedence over these (it is first in symbol lookup).
// That is fine: NewBlock and DeleteBlock call the global forms, so whatever
// allocator wins makes and frees every block consistently; only blocks that
// leave the module are then not counted down.
#include <cstdlib>
#include <new>

#include "block_table.h"

namespace {

using tov::memory::internal::AnyTracked;
using tov::memory::internal::MayBeTracked;
using tov::memory::internal::Untrack;

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;  // every new returns a distinct pointer
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  for (;;) {
    void* pointer = nullptr;
    if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      pointer = std::malloc(size);
    } else if (posix_memalign(&pointer, alignment, size) != 0) {
      pointer = nullptr;
    }
    if (pointer != nullptr) return pointer;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* AllocateOrNull(std::size_t size, std::size_t alignment) noexcept {
  try {
    return AllocateOrThrow(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void Free(void* pointer) noexcept {
  if (pointer == nullptr) return;
  // The peeks keep the common cases lock-free: no module block alive, or none
  // where the pointer hashes (every delete of the host's own memory, nearly).
  if (AnyTracked() && MayBeTracked(pointer)) Untrack(pointer, nullptr);
  std::free(pointer);
}

constexpr std::size_t Plain = 0;

}  // namespace

#define TOV_NEW_API __attribute__((visibility("default")))

TOV_NEW_API void* operator new(std::size_t size) { return AllocateOrThrow(size, Plain); }
TOV_NEW_API void* operator new[](std::size_t size) { return AllocateOrThrow(size, Plain); }
TOV_NEW_API void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, Plain); }
TOV_NEW_API void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, Plain);
}
TOV_NEW_API void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
TOV_NEW_API void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
TOV_NEW_API void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(alignment));
}
TOV_NEW_API void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(alignment));
}

TOV_NEW_API void operator delete(void* pointer) noexcept { Free(pointer); }
TOV_NEW_API void operator delete[](void* pointer) noexcept { Free(pointer); }
TOV_NEW_API void operator delete(void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }
TOV_NEW_API void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }
TOV_NEW_API void operator delete(void* pointer, std::size_t) noexcept { Free(pointer); }
TOV_NEW_API void operator delete[](void* pointer, std::size_t) noexcept { Free(pointer); }
TOV_NEW_API void operator delete(void* pointer, std::align_val_t) noexcept { Free(pointer); }
TOV_NEW_API void operator delete[](void* pointer, std::align_val_t) noexcept { Free(pointer); }
TOV_NEW_API void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { Free(pointer); }
TOV_NEW_API void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { Free(pointer); }
TOV_NEW_API void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { Free(pointer); }
TOV_NEW_API void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { Free(pointer); }
