// The 32-bit id the UI system records for its UI thread.
#pragma once

#include <unistd.h>

#include <cstdint>

namespace tov::ui {

/// The kernel's id of the calling thread; never 0, unique among live threads.
inline std::uint32_t CurrentThreadId() noexcept { return static_cast<std::uint32_t>(::gettid()); }

}  // namespace tov::ui
