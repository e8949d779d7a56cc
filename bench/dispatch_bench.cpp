// Event dispatch to listeners: one window event through the UI system's dispatcher with
// 10 and with 10,000 listeners subscribed, against the plainest dispatch there is, a
// loop over a snapshot (under one mutex the list is copied into a vector kept from the
// last event, then every listener is called outside it). Both sides call the same
// listeners, each of which counts its calls. Goal: at most 1.2 times the loop, at both
// sizes: the work grows with the listeners, never faster.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_table.h"
#include "system/ui_system.h"
#include "system/ui_system_state.h"
#include "tov/ui/window.h"

namespace {

class CountingListener final : public tov::ui::IUIEventListener {
 public:
  void OnWindowEvent(const tov::ui::WindowEvent&) override { ++calls; }
  void OnInputEvent(tov::ui::InputEvent&) override { ++calls; }
  std::uint64_t calls = 0;
};

// The kind the UI system has no reaction to: what is timed is the listeners' dispatch.
tov::ui::WindowEvent Event() {
  tov::ui::WindowEvent event;
  event.kind = tov::ui::WindowEventKind::None;
  return event;
}

template <int kListeners>
void BM_Dispatch(benchmark::State& state) {
  tov::ui::UISystem system;
  std::vector<CountingListener> listeners(kListeners);
  std::vector<tov::ScopeGuard> guards;
  for (CountingListener& listener : listeners) guards.push_back(system.AddEventListener(&listener));
  const tov::ui::WindowEvent event = Event();
  tov::ui::IUIEventListener& dispatcher = system.state->dispatcher;
  for (auto _ : state) dispatcher.OnWindowEvent(event);
  if (listeners.front().calls != listeners.back().calls || listeners.back().calls == 0) {
    state.SkipWithError("not every listener saw every event");
  }
  guards.clear();
}

// A mutex-guarded list copied into a kept vector, then called.
class SnapshotList {
 public:
  void Add(tov::ui::IUIEventListener* listener) {
    std::lock_guard guard(lock_);
    listeners_.push_back(listener);
  }
  void Dispatch(const tov::ui::WindowEvent& event) {
    {
      std::lock_guard guard(lock_);
      snapshot_.assign(listeners_.begin(), listeners_.end());
    }
    for (tov::ui::IUIEventListener* listener : snapshot_) listener->OnWindowEvent(event);
  }

 private:
  std::mutex lock_;
  std::vector<tov::ui::IUIEventListener*> listeners_;
  std::vector<tov::ui::IUIEventListener*> snapshot_;
};

template <int kListeners>
void BM_SnapshotLoop(benchmark::State& state) {
  SnapshotList list;
  std::vector<CountingListener> listeners(kListeners);
  for (CountingListener& listener : listeners) list.Add(&listener);
  const tov::ui::WindowEvent event = Event();
  for (auto _ : state) list.Dispatch(event);
  benchmark::DoNotOptimize(listeners.back().calls);
}

}  // namespace

int main(int argc, char** argv) {
  auto nanoseconds = [](benchmark::internal::Benchmark* run, bool) { run->Unit(benchmark::kNanosecond); };
  tov::bench::RegisterPairs("BM_Dispatch/10", BM_Dispatch<10>, "BM_SnapshotLoop/10", BM_SnapshotLoop<10>, 9,
                            nanoseconds);
  tov::bench::RegisterPairs("BM_Dispatch/10000", BM_Dispatch<10000>, "BM_SnapshotLoop/10000",
                            BM_SnapshotLoop<10000>, 9, nanoseconds);
  if (!tov::bench::InitializeRounds(argc, argv, 0.1)) return 1;
  tov::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::vector<tov::bench::Row> rows;
  for (int count : {10, 10000}) {
    const std::string ours = "BM_Dispatch/" + std::to_string(count);
    const std::string base = "BM_SnapshotLoop/" + std::to_string(count);
    const std::optional<double> a = reporter.Time(ours);
    const std::optional<double> b = reporter.Time(base);
    rows.push_back({"window event to " + std::to_string(count) + " listeners", a ? a : std::nullopt,
                    b ? b : std::nullopt, "ns", reporter.Ratio(ours, base),
                    tov::bench::Goal::RatioAtMost(1.2, "a loop over a snapshot")});
  }
  return tov::bench::FinishTable(rows) ? 0 : 1;
}
