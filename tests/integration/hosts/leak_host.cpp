// The host of the test that leaks on purpose: it loads leaky_module.cpp's library, has
// it keep one block (and free it again with --free), unloads it, and prints what the
// base library counted in between: nothing else of the process allocates through the
// memory blocks here, so the count is exact.
//
//   leak_host LIBRARY BYTES [--free]
//
// It prints "made N blocks (B bytes), freed F" and exits 0; LeakSanitizer, in the ASan
// build, may then report the leak at exit.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tov/base/memory.h"

int main(int argc, char** argv) {
  if (argc < 3 || (argc == 4 && std::strcmp(argv[3], "--free") != 0) || argc > 4) {
    std::fprintf(stderr, "usage: %s LIBRARY BYTES [--free]\n", argv[0]);
    return 2;
  }
  const std::size_t bytes = std::strtoul(argv[2], nullptr, 10);
  const bool free_it = argc == 4;
  const tov::memory::BlockStats before = tov::memory::GetBlockStats();
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "leak_host: cannot load %s, %s\n", argv[1], dlerror());
    return 1;
  }
  auto keep = reinterpret_cast<void (*)(std::size_t)>(dlsym(library, "TovTestKeepBlock"));
  auto release = reinterpret_cast<void (*)()>(dlsym(library, "TovTestFreeBlock"));
  if (keep == nullptr || release == nullptr) {
    std::fprintf(stderr, "leak_host: %s lacks the test functions\n", argv[1]);
    return 1;
  }
  keep(bytes);
  if (free_it) release();
  dlclose(library);
  if (void* still = dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD); still != nullptr) {
    std::fprintf(stderr, "leak_host: %s is still loaded after dlclose\n", argv[1]);
    return 1;
  }
  const tov::memory::BlockStats after = tov::memory::GetBlockStats();
  std::printf("made %llu blocks (%llu bytes), freed %llu\n",
              static_cast<unsigned long long>(after.blocks_made - before.blocks_made),
              static_cast<unsigned long long>(after.bytes_made - before.bytes_made),
              static_cast<unsigned long long>(after.blocks_freed - before.blocks_freed));
  return 0;
}
