// The 32-bit id the UI system records for its UI thread.
#pragma once

#include <unistd.h>

#include <cstdint>

namespace tov::ui {

/// The kernel's id of the calling thread; never 0, unique among live threads.
/// Asked of the kernel at every call, not kept in a thread_local: the module is
/// unloaded with dlclose, and a thread-local block of an unloaded library stays
/// in every thread's table of such blocks, where LeakSanitizer's scan at exit
/// reads it after it is gone. One system call per hand-over costs little beside it.
inline std::uint32_t CurrentThreadId() noexcept { return static_cast<std::uint32_t>(::gettid()); }

}  // namespace tov::ui
