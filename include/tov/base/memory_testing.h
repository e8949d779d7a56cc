// Test support for the memory blocks: simulated out-of-memory.
//
// A test that must see how code copes with a failed allocation (that it
// answers, undoes and cleans up instead of leaving things half done) makes
// NewBlock fail for requests from a chosen size on. Nothing in the library
// or the module calls this; hosts have no reason to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tov/base/export.h"

namespace tov::memory::testing {

/// From now on NewBlock fails, as when memory runs out, for every request of
/// at least `bytes` bytes, on any thread; 0 turns the failures off. Returns
/// how many requests failed this way since the previous call.
TOV_BASE_API std::uint64_t FailBlocksFrom(std::size_t bytes) noexcept;

/// Makes NewBlock fail from `bytes` on for as long as it lives.
class ScopedBlockFailure {
 public:
  /// Starts failing requests of at least `bytes` bytes.
  explicit ScopedBlockFailure(std::size_t bytes) noexcept : bytes_(bytes) { FailBlocksFrom(bytes); }
  /// Stops failing.
  ~ScopedBlockFailure() { FailBlocksFrom(0); }
  ScopedBlockFailure(const ScopedBlockFailure&) = delete;
  ScopedBlockFailure& operator=(const ScopedBlockFailure&) = delete;
  /// How many requests failed since the scope began.
  std::uint64_t Failures() noexcept {
    // Reading the library's count restarts it; the threshold stays.
    failures_ += FailBlocksFrom(bytes_);
    return failures_;
  }

 private:
  std::size_t bytes_ = 0;
  std::uint64_t failures_ = 0;
};

}  // namespace tov::memory::testing
