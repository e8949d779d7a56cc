// The process's global operator new/delete, replaced by libtovbase.
//
// The module allocates through NewBlock, and its own (hidden) operator
// delete returns blocks through DeleteBlock. But a block can leave the
// module: a std::string the module hands to the host is freed by the host's
// code, which calls the global operator delete. For the block counters to
// see that block go, the global delete must know the module's blocks, so
// this library replaces the whole family (plain, array, nothrow, sized,
// aligned) with versions on malloc/posix_memalign/free whose delete first
// asks whether the pointer lies in the module's arena (one compare) and, for
// the few blocks that could not come from the arena, the block table. The
// host's new is plain malloc; blocks are never tracked here, only in NewBlock.
//
// Under AddressSanitizer or ThreadSanitizer the sanitizer runtime's
// new/delete take precedence over these (it is first in symbol lookup), and
// so may any library loaded before this one that defines them. NewBlock then leaves the arena alone (it asks
// GlobalDeleteIsOurs) and takes every block from the global forms, so
// whatever allocator wins makes and frees every block consistently; only
// blocks that leave the module are then not counted down.
#include <dlfcn.h>

#include <cstdlib>
#include <new>

#include "block_table.h"

namespace {

using tov::memory::internal::AnyTracked;
using tov::memory::internal::MayBeTracked;
using tov::memory::internal::ModuleArena;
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
  // A module block freed outside the module: one compare tells it.
  if (ModuleArena().Contains(pointer)) {
    ModuleArena().Free(pointer);
    return;
  }
  // Blocks the arena could not give (it is off, full, or the alignment is
  // too large) are in the table. The peeks keep the common cases lock-free:
  // no such block alive, or none where the pointer hashes.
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

// Our own plain and sized delete, named so that their addresses can be told
// from the ones the dynamic linker binds the process to.
extern "C" void TovOwnPlainDelete(void*) noexcept __attribute__((alias("_ZdlPv"), visibility("hidden")));
extern "C" void TovOwnSizedDelete(void*, std::size_t) noexcept
    __attribute__((alias("_ZdlPvm"), visibility("hidden")));

bool tov::memory::internal::GlobalDeleteIsOurs() noexcept {
  // What a delete expression anywhere in the process calls: the first
  // definition in the global lookup scope.
  void* plain = dlsym(RTLD_DEFAULT, "_ZdlPv");
  void* sized = dlsym(RTLD_DEFAULT, "_ZdlPvm");
  return plain == reinterpret_cast<void*>(&TovOwnPlainDelete) && sized == reinterpret_cast<void*>(&TovOwnSizedDelete);
}
