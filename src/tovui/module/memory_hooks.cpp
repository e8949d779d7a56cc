// The module's own operator new and delete.
//
// Every allocation the module's code makes goes to the base library's memory blocks
// (NewBlock/DeleteBlock), which take it from the C library's allocator and count what
// the module made and freed. These definitions are hidden: they bind only the module's
// own code and never replace the process's global operators, so the host's allocations
// never pass through the module. (A visibility attribute on the definition is ignored,
// because <new> declares the operators with default visibility; the assembler directive
// at the end marks the symbols hidden instead.)
//
// Freeing goes through DeleteBlock, which also takes memory that the C++ runtime
// allocated on the module's behalf: both come from the same allocator. The aligned forms
// free through it as well; the C library frees an aligned block as any other, so the
// alignment the caller names is not needed.
#include <cstddef>
#include <new>

#include "tov/base/memory.h"

namespace {

using tov::memory::BlockKind;
using tov::memory::detail::DeleteBlock;
using tov::memory::detail::NewBlock;

constexpr std::size_t Align(std::align_val_t alignment) noexcept { return static_cast<std::size_t>(alignment); }

}  // namespace

void* operator new(std::size_t size) { return NewBlock(size, 0, BlockKind::Single, true); }
void* operator new[](std::size_t size) { return NewBlock(size, 0, BlockKind::Array, true); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return NewBlock(size, 0, BlockKind::Single, false);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return NewBlock(size, 0, BlockKind::Array, false);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return NewBlock(size, Align(alignment), BlockKind::Single, true);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return NewBlock(size, Align(alignment), BlockKind::Array, true);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewBlock(size, Align(alignment), BlockKind::Single, false);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewBlock(size, Align(alignment), BlockKind::Array, false);
}

void operator delete(void* pointer) noexcept { DeleteBlock(pointer, 0, BlockKind::Single); }
void operator delete[](void* pointer) noexcept { DeleteBlock(pointer, 0, BlockKind::Array); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { DeleteBlock(pointer, 0, BlockKind::Single); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { DeleteBlock(pointer, 0, BlockKind::Array); }
void operator delete(void* pointer, std::size_t size) noexcept { DeleteBlock(pointer, size, BlockKind::Single); }
void operator delete[](void* pointer, std::size_t size) noexcept { DeleteBlock(pointer, size, BlockKind::Array); }
void operator delete(void* pointer, std::align_val_t) noexcept { DeleteBlock(pointer, 0, BlockKind::Single); }
void operator delete[](void* pointer, std::align_val_t) noexcept { DeleteBlock(pointer, 0, BlockKind::Array); }
void operator delete(void* pointer, std::size_t size, std::align_val_t) noexcept {
  DeleteBlock(pointer, size, BlockKind::Single);
}
void operator delete[](void* pointer, std::size_t size, std::align_val_t) noexcept {
  DeleteBlock(pointer, size, BlockKind::Array);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  DeleteBlock(pointer, 0, BlockKind::Single);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
  DeleteBlock(pointer, 0, BlockKind::Array);
}

// Hidden visibility for all twenty forms above (x86-64 / AArch64 Itanium mangling,
// where std::size_t is unsigned long).
static_assert(sizeof(std::size_t) == sizeof(unsigned long));
__asm__(
    ".hidden _Znwm\n"
    ".hidden _Znam\n"
    ".hidden _ZnwmRKSt9nothrow_t\n"
    ".hidden _ZnamRKSt9nothrow_t\n"
    ".hidden _ZnwmSt11align_val_t\n"
    ".hidden _ZnamSt11align_val_t\n"
    ".hidden _ZnwmSt11align_val_tRKSt9nothrow_t\n"
    ".hidden _ZnamSt11align_val_tRKSt9nothrow_t\n"
    ".hidden _ZdlPv\n"
    ".hidden _ZdaPv\n"
    ".hidden _ZdlPvRKSt9nothrow_t\n"
    ".hidden _ZdaPvRKSt9nothrow_t\n"
    ".hidden _ZdlPvm\n"
    ".hidden _ZdaPvm\n"
    ".hidden _ZdlPvSt11align_val_t\n"
    ".hidden _ZdaPvSt11align_val_t\n"
    ".hidden _ZdlPvmSt11align_val_t\n"
    ".hidden _ZdaPvmSt11align_val_t\n"
    ".hidden _ZdlPvSt11align_val_tRKSt9nothrow_t\n"
    ".hidden _ZdaPvSt11align_val_tRKSt9nothrow_t\n");
