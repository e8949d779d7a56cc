// A third-party host of the module, as small as it gets: it loads libtovui.so with
// dlopen, reaches it only through its exports and virtual calls, makes the module hand
// it strings that the host's own delete frees, unloads the module and exits 0. Each way
// a host may differ from ours is a build of this file or an option:
//
//   memory_host MODULE [--deepbind] [--fork N] [--address-limit MiB] [--host-block MiB]
//
//   (built as it is)                links nothing of ours, not even the base library,
//                                   which comes in with the module
//   (built with TOV_HOST_LINKS_BASE) links the base library, as a host built against the
//                                   SDK does; it checks that the module's blocks went
//                                   through the base library
//   (built with -static-libstdc++)  the host's operator new/delete are its own copies
//   --deepbind       the module is loaded with RTLD_DEEPBIND
//   --fork N         N children forked, one after another, while four threads make and
//                    free module strings; each child frees strings the module made
//                    before the fork and makes new ones, then exits
//   --address-limit  the address space is limited to MiB, as `ulimit -v` does
//   --host-block     with the module loaded, the host maps a block of MiB of its own
//
// It prints "done" and exits 0, or says what failed and exits 1. A child that does not
// end within 10 s is killed and counted as hung.
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tov/host/module.h"
#include "tov/ui/ui_system.h"
#ifdef TOV_HOST_LINKS_BASE
#include "tov/base/memory.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

int Fail(const std::string& text) {
  std::fprintf(stderr, "memory_host: %s\n", text.c_str());
  return 1;
}

struct Options {
  const char* module = nullptr;
  bool deepbind = false;
  int forks = 0;
  unsigned long address_limit_mib = 0;
  unsigned long host_block_mib = 0;
};

bool ParseCount(const char* text, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text, &end, 10);
  return end != text && *end == '\0' && value > 0;
}

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    unsigned long value = 0;
    if (arg == "--deepbind") {
      options.deepbind = true;
    } else if (arg == "--fork" && i + 1 < argc && ParseCount(argv[++i], value)) {
      options.forks = static_cast<int>(value);
    } else if (arg == "--address-limit" && i + 1 < argc && ParseCount(argv[++i], value)) {
      options.address_limit_mib = value;
    } else if (arg == "--host-block" && i + 1 < argc && ParseCount(argv[++i], value)) {
      options.host_block_mib = value;
    } else if (!arg.starts_with("--") && options.module == nullptr) {
      options.module = argv[i];
    } else {
      return false;
    }
  }
  return options.module != nullptr;
}

// A name of `length` bytes; the module's answer "no overlay NAME" is a string that the
// module has fmt make for it.
std::string OverlayName(std::size_t length) { return std::string(length, static_cast<char>('a' + length % 26)); }

// Strings the module made and this host now owns: one the module's own code made
// (through its memory blocks), and some of many sizes, up to a megabyte, that it had
// the formatting library make.
bool TakeModuleStrings(tov::IModule& module, tov::ui::IUISystem& ui, std::vector<tov::Error>& kept) {
  tov::Result<void> started = module.Start();  // not initialised: refused, no lock taken
  if (started || started.error().message != "the UI module is not initialized") return false;
  kept.push_back(std::move(started.error()));
  for (std::size_t length : {20, 40, 100, 300, 1000, 5000, 40000, 70000, 300000, 1100000}) {
    tov::Result<tov::ui::IDialog*> found = ui.FindOverlay(OverlayName(length));
    if (found || found.error().message.size() != length + 11) return false;
    kept.push_back(std::move(found.error()));
  }
  return true;
}

// The children forked while other threads make and free module strings. A child may
// use only what a fork leaves usable: the memory allocator, and module calls that take
// no lock of the module (Start refused and FindOverlay, before the UI system started).
bool ForkWhileOthersAllocate(tov::IModule& module, tov::ui::IUISystem& ui, int forks) {
  std::atomic<bool> running{true};
  std::atomic<long> made{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      tov::ui::FileDialogRequest request;
      while (running.load(std::memory_order_relaxed)) {
        // The module makes the error's message; this thread frees it.
        tov::Result<tov::ui::FileDialogResult> shown = ui.ShowFileDialog(request);
        if (!shown) made.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  int hung = 0;
  int failed = 0;
  for (int i = 0; i < forks; ++i) {
    std::vector<tov::Error> before_fork;
    for (int k = 0; k < 8; ++k) before_fork.push_back(ui.ShowFileDialog({}).error());
    if (!TakeModuleStrings(module, ui, before_fork)) {
      running = false;
      for (std::thread& thread : threads) thread.join();
      std::fprintf(stderr, "memory_host: the module's answers are not the expected strings\n");
      return false;
    }
    const pid_t child = fork();
    if (child < 0) {
      std::perror("memory_host: fork");
      ++failed;
      break;
    }
    if (child == 0) {
      before_fork.clear();  // the module's blocks, freed by the host in the child
      std::vector<tov::Error> again;
      const bool answered = TakeModuleStrings(module, ui, again);
      again.clear();
      _exit(answered ? 0 : 3);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ended == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ++hung;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  running = false;
  for (std::thread& thread : threads) thread.join();
  std::printf("forked %d children while %ld module strings were made and freed: %d hung, %d failed\n", forks,
              made.load(), hung, failed);
  return hung == 0 && failed == 0 && made.load() > 0;
}

int Run(const Options& options) {
  if (options.address_limit_mib != 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(options.address_limit_mib) << 20;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return Fail(std::string("cannot limit the address space, ") + std::strerror(errno));
    std::printf("address space limited to %lu MiB\n", options.address_limit_mib);
  }

#ifdef TOV_HOST_LINKS_BASE
  const std::uint64_t made_before = tov::memory::GetBlockStats().blocks_made;
#endif
  int mode = RTLD_NOW | RTLD_LOCAL;
  if (options.deepbind) mode |= RTLD_DEEPBIND;
  void* library = dlopen(options.module, mode);
  if (library == nullptr) return Fail(std::string("cannot load the module, ") + dlerror());
  auto create = reinterpret_cast<tov::TovCreateInterfaceFn>(dlsym(library, "TovCreateInterface"));
  if (create == nullptr) return Fail("the module lacks TovCreateInterface");
  auto* module = static_cast<tov::IModule*>(create("tov::IModule", 2));
  if (module == nullptr) return Fail("the module has no tov::IModule 2");

  {
    // Strings the module made, freed here by the host's own delete.
    auto* ui = static_cast<tov::ui::IUISystem*>(module->QueryInterface("tov::ui::IUISystem", 2));
    if (ui == nullptr) return Fail("the module has no tov::ui::IUISystem 2");
    for (int round = 0; round < 200; ++round) {
      std::vector<tov::Error> kept;
      if (!TakeModuleStrings(*module, *ui, kept)) return Fail("the module's answers are not the expected strings");
      tov::Result<tov::ui::FileDialogResult> shown = ui->ShowFileDialog({});
      if (shown || shown.error().message != "there is no display for a file dialog") {
        return Fail("a file dialog without a display did not fail as it should");
      }
    }
    std::printf("freed the module's strings\n");

    if (options.forks > 0 && !ForkWhileOthersAllocate(*module, *ui, options.forks)) return Fail("a forked child did not end well");

    if (options.host_block_mib != 0) {
      // The host's own memory, with the module loaded: the module must leave it the room.
      const std::size_t bytes = static_cast<std::size_t>(options.host_block_mib) << 20;
      void* block = std::malloc(bytes);
      if (block == nullptr) return Fail("the host cannot map " + std::to_string(options.host_block_mib) + " MiB of its own");
      static_cast<volatile char*>(block)[0] = 1;
      std::free(block);
      std::printf("mapped %lu MiB of the host's own\n", options.host_block_mib);
    }
  }

  if (dlclose(library) != 0) return Fail(std::string("dlclose failed, ") + dlerror());
  if (void* still = dlopen(options.module, RTLD_NOW | RTLD_NOLOAD); still != nullptr) {
    dlclose(still);
    return Fail("the module is still loaded after dlclose");
  }
  std::printf("unloaded\n");
#ifdef TOV_HOST_LINKS_BASE
  const std::uint64_t made = tov::memory::GetBlockStats().blocks_made - made_before;
  std::printf("the module made %llu blocks through the base library\n", static_cast<unsigned long long>(made));
  if (made == 0) return Fail("the module's allocations did not go through the base library");
#endif
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s MODULE [--deepbind] [--fork N] [--address-limit MiB] [--host-block MiB]\n", argv[0]);
    return 2;
  }
  const int status = Run(options);
  if (status == 0) std::printf("done\n");
  return status;
}
