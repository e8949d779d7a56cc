// A library that leaks on purpose, for the test that shows what finds a leak of the
// module's: it allocates as the module does (the module's hidden operator new and
// delete, memory_hooks.cpp, are built in, so its blocks go through NewBlock), and it
// keeps one block in a static of its own, which nothing else knows of. Unloaded without
// TovTestFreeBlock, that block is lost with the library's globals.
#include <cstddef>

namespace {
char* g_kept = nullptr;
}  // namespace

#define TOV_TEST_EXPORT extern "C" __attribute__((visibility("default")))

/// Keeps a block of `bytes` bytes (replacing the one kept before, which is freed).
TOV_TEST_EXPORT void TovTestKeepBlock(std::size_t bytes) {
  delete[] g_kept;
  g_kept = new char[bytes];
  g_kept[0] = 1;
}

/// Frees the kept block.
TOV_TEST_EXPORT void TovTestFreeBlock() {
  delete[] g_kept;
  g_kept = nullptr;
}
