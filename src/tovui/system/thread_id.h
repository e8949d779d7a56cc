// The 32-bit id the UI system records for its UI thread.
#pragma once

#include <unistd.h>

#include <cstdint>

namespace tov::ui {

/// The kernel's id of the calling thread; never 0, unique among live threads.
/// Asked of the kernel once per thread: IsUIThread runs on every hand-over.
inline std::uint32_t CurrentThreadId() noexcept {
  thread_local const std::uint32_t id = static_cast<std::uint32_t>(::gettid());
  return id;
}

}  // namespace tov::ui
