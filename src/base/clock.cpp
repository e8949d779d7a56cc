// The host clock and its test hook.
//
// Ticks are nanoseconds of std::chrono::steady_clock, so the frequency is a
// constant 1'000'000'000 and tick counts and NowNs agree exactly; callers
// that convert ticks to time divide by GetHostTickFrequency and need no
// special case.
#include "tov/base/clock.h"

#include <atomic>
#include <chrono>
#include <utility>

namespace tov {
namespace {

struct TestSource {
  std::function<std::int64_t()> now_ns;
  bool heap = false;  // made by SetTestSource (a ManualClock embeds its own)
};

void Free(TestSource* source) noexcept {
  if (source != nullptr && source->heap) delete source;
}

// The installed test source, or null for the real clock. Readers load it
// once per call; replacing it while another thread reads is not supported
// (the old source is freed), as clock.h says.
constinit std::atomic<TestSource*> g_source{nullptr};

TestSource* Exchange(TestSource* source) noexcept { return g_source.exchange(source, std::memory_order_acq_rel); }

}  // namespace

std::int64_t Clock::NowNs() noexcept {
  if (TestSource* source = g_source.load(std::memory_order_acquire)) return source->now_ns();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint64_t Clock::GetHostTickCount() noexcept { return static_cast<std::uint64_t>(NowNs()); }

std::uint64_t Clock::GetHostTickFrequency() noexcept { return 1'000'000'000; }

void Clock::SetTestSource(std::function<std::int64_t()> now_ns) {
  TestSource* source = now_ns ? new TestSource{std::move(now_ns), true} : nullptr;
  Free(Exchange(source));
}

struct ManualClock::Impl {
  std::atomic<std::int64_t> now;
  TestSource source;
  TestSource* previous = nullptr;
};

ManualClock::ManualClock(std::int64_t start_ns) : impl_(new Impl{{start_ns}, {}, nullptr}) {
  Impl* impl = impl_;
  impl->source.now_ns = [impl] { return impl->now.load(std::memory_order_acquire); };
  // Nested manual clocks restore the one they replaced.
  impl->previous = Exchange(&impl->source);
}

// Manual clocks nest like scopes: each restores the source it replaced.
// When a newer source was installed over ours, that one stays, and the
// source we replaced is no longer reachable, so it is freed.
ManualClock::~ManualClock() {
  TestSource* expected = &impl_->source;
  if (!g_source.compare_exchange_strong(expected, impl_->previous, std::memory_order_acq_rel)) {
    Free(impl_->previous);
  }
  delete impl_;
}

void ManualClock::Advance(std::int64_t ns) noexcept {
  // The clock never goes backwards, so only forward steps count.
  if (ns > 0) impl_->now.fetch_add(ns, std::memory_order_acq_rel);
}

std::int64_t ManualClock::Now() const noexcept { return impl_->now.load(std::memory_order_acquire); }

}  // namespace tov
