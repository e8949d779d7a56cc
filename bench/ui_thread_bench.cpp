// The UI thread's hand-overs, each figure beside a baseline measured in the same process:
//
// - Post from 8 producer threads while the UI thread pumps (headless, and with the SDL3
//   driver's window on the offscreen video driver), against a raw queue of the same
//   callables (mutex, deque, condition variable, a consumer thread); goal: at least
//   0.9 times its items per second;
// - RunSynchronous round trip from another thread while the UI thread waits in
//   PumpEvents, with the SDL3 driver on the offscreen video driver and (when DISPLAY is
//   set) on X11, against a raw condition-variable round trip; goal: at most 1.3 times;
// - RenderOverlays with the debug overlay shown, from a presenter thread, with the same
//   drivers, against a bare Dear ImGui frame of the same two windows plus a raw
//   condition-variable round trip; goal: at most 1.5 times that sum;
// - the UI thread's CPU time per presented frame while a presenter thread calls
//   RenderOverlays at 60 Hz, against the CPU time of a thread that builds the same bare
//   Dear ImGui frame at 60 Hz; goal: at most 3 times.
//
// After the benchmarks one table: metric, tovui, baseline, ratio, goal.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_host.h"
#include "bench_table.h"
#include "bare_gui.h"
#include "gui/base_font.h"
#include "gui/style.h"
#include "imgui.h"
#include "gui_context_scope.h"
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_video.h>
#include "sdl3_driver.h"
#include "texture_sink.h"
#include "tov/base/build_stamp.h"

namespace {

using Clock = std::chrono::steady_clock;
using tov::test::AnswerTextureRequests;

constexpr int kProducers = 8;
constexpr int kItemsPerProducer = 25000;

double Seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// Every measured repetition of a figure, for the table's median.
std::map<std::string, std::vector<double>> g_figures;
std::mutex g_figures_lock;

void Record(const std::string& name, double value) {
  std::lock_guard guard(g_figures_lock);
  g_figures[name].push_back(value);
}

double Median(const std::string& name) {
  std::lock_guard guard(g_figures_lock);
  auto found = g_figures.find(name);
  if (found == g_figures.end() || found->second.empty()) return 0.0;
  std::vector<double> values = found->second;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ---------------------------------------------------------------------------
// The module on a UI thread of its own
// ---------------------------------------------------------------------------

// Loads the module on this thread, then starts it on a thread that pumps with a long
// timeout until told to stop: a host's main loop with nothing else to do.
class UiThread {
 public:
  // `video`: empty for headless, else the SDL video driver ("offscreen", "x11").
  explicit UiThread(std::string video) {
    std::vector<std::string> overrides = {"ui.fullscreen=false", "ui.window_width=640", "ui.window_height=360"};
    std::vector<tov::DriverEntry> drivers;
    if (video.empty()) {
      overrides.push_back("ui.driver=none");
    } else {
      // A hint, not the environment: SDL reads its copy of the environment once.
      SDL_SetHint(SDL_HINT_VIDEO_DRIVER, video.c_str());
      drivers.push_back(tov::drivers::GetSdl3DriverEntry());
    }
    module_ = tov::bench::LoadedUi::Load(std::move(overrides), std::move(drivers));
    if (!module_) return;
    if (video == "x11" && std::getenv("DISPLAY") == nullptr) {
      module_.reset();  // nothing to measure without an X server
      return;
    }
    thread_ = std::thread([this, video] {
      bool started = module_->Start();
      // SDL falls back to another video driver when the one asked for cannot work here.
      const char* running = SDL_GetCurrentVideoDriver();
      if (started && !video.empty() && (running == nullptr || video != running)) {
        std::fprintf(stderr, "SDL runs the %s video driver, not %s\n", running ? running : "no", video.c_str());
        module_->Stop();
        started = false;
      }
      {
        std::lock_guard guard(lock_);
        state_ = started ? kRunning : kFailed;
      }
      changed_.notify_all();
      if (!started) return;
      while (!stop_.load()) module_->Control().PumpEvents(1000);
      module_->Stop();
    });
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return state_ != kStarting; });
  }

  bool Loaded() const { return module_ != nullptr; }

  ~UiThread() {
    if (thread_.joinable()) {
      stop_.store(true);
      module_->Ui().Post([] {});
      thread_.join();
    }
    module_.reset();
  }

  bool Running() const { return state_ == kRunning; }
  tov::ui::IUISystem& Ui() const { return module_->Ui(); }

  /// The CPU-time clock of the thread that pumps, which any thread may read.
  bool CpuClock(clockid_t& clock) const {
    bool found = false;
    module_->Ui().RunSynchronous([&] { found = pthread_getcpuclockid(pthread_self(), &clock) == 0; });
    return found;
  }

 private:
  enum State { kStarting, kRunning, kFailed };
  std::unique_ptr<tov::bench::LoadedUi> module_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  State state_ = kStarting;
  std::atomic<bool> stop_{false};
};

// The module is one object per process, so one configuration runs at a time; it stays
// up while consecutive benchmarks use it.
std::unique_ptr<UiThread> g_current_ui;
std::string g_current_video;

UiThread* UiFor(const std::string& video) {
  std::unique_ptr<UiThread>& current = g_current_ui;
  std::string& current_video = g_current_video;
  if (!current || current_video != video) {
    current.reset();
    current = std::make_unique<UiThread>(video);
    current_video = video;
  }
  return current->Loaded() && current->Running() ? current.get() : nullptr;
}

std::string VideoOf(const benchmark::State& state) {
  switch (state.range(0)) {
    case 1:
      return "offscreen";
    case 2:
      return "x11";
    default:
      return "";
  }
}

std::string LabelOf(const std::string& video) { return video.empty() ? "headless" : video; }

bool SkipUnless(benchmark::State& state, UiThread* ui, const std::string& video) {
  if (ui != nullptr) return false;
  state.SkipWithError(("no UI on " + LabelOf(video)).c_str());
  for (auto _ : state) {
  }
  return true;
}

// ---------------------------------------------------------------------------
// Post from 8 producers
// ---------------------------------------------------------------------------

// Starts the producers together and returns when every item has run.
template <typename PostFn, typename DoneFn>
double ProduceAll(PostFn post, DoneFn wait_done) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (int i = 0; i < kItemsPerProducer; ++i) post();
    });
  }
  while (ready.load() != kProducers) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  go.store(true, std::memory_order_release);
  wait_done();
  const double seconds = Seconds(Clock::now() - start);
  for (std::thread& producer : producers) producer.join();
  return seconds;
}

// Counts items run and releases the timer once all have.
struct Tally {
  std::atomic<int> ran{0};
  std::mutex lock;
  std::condition_variable all_ran;
  void Add() {
    if (ran.fetch_add(1, std::memory_order_relaxed) + 1 == kProducers * kItemsPerProducer) {
      std::lock_guard guard(lock);
      all_ran.notify_all();
    }
  }
  void Wait() {
    std::unique_lock guard(lock);
    all_ran.wait(guard, [this] { return ran.load() == kProducers * kItemsPerProducer; });
  }
};

void BM_Post(benchmark::State& state) {
  const std::string video = VideoOf(state);
  UiThread* ui = UiFor(video);
  if (SkipUnless(state, ui, video)) return;
  constexpr double kItems = kProducers * kItemsPerProducer;
  for (auto _ : state) {
    Tally tally;
    const double seconds = ProduceAll([&] { ui->Ui().Post([&tally] { tally.Add(); }); }, [&] { tally.Wait(); });
    state.SetIterationTime(seconds);
    Record("post/" + LabelOf(video), kItems / seconds);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

// The same callables through the plainest queue: one lock per push and per pop, a
// notify per push, a consumer thread that waits while the queue is empty.
class RawQueue {
 public:
  RawQueue()
      : consumer_([this] {
          for (;;) {
            std::move_only_function<void()> work;
            {
              std::unique_lock guard(lock_);
              ready_.wait(guard, [this] { return !queue_.empty() || stop_; });
              if (queue_.empty()) return;
              work = std::move(queue_.front());
              queue_.pop_front();
            }
            work();
          }
        }) {}
  ~RawQueue() {
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    ready_.notify_all();
    consumer_.join();
  }
  void Post(std::move_only_function<void()> work) {
    {
      std::lock_guard guard(lock_);
      queue_.push_back(std::move(work));
    }
    ready_.notify_one();
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::move_only_function<void()>> queue_;
  bool stop_ = false;
  std::thread consumer_;
};

void BM_RawPost(benchmark::State& state) {
  const std::string beside = LabelOf(VideoOf(state));
  RawQueue queue;
  constexpr double kItems = kProducers * kItemsPerProducer;
  for (auto _ : state) {
    Tally tally;
    const double seconds = ProduceAll([&] { queue.Post([&tally] { tally.Add(); }); }, [&] { tally.Wait(); });
    state.SetIterationTime(seconds);
    Record("post/raw/" + beside, kItems / seconds);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

// ---------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------

void BM_RunSynchronous(benchmark::State& state) {
  const std::string video = VideoOf(state);
  UiThread* ui = UiFor(video);
  if (SkipUnless(state, ui, video)) return;
  // Let the UI thread settle into its wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // as in the raw round trip
    const Clock::time_point start = Clock::now();
    const bool ran = ui->Ui().RunSynchronous([] {});
    const double seconds = Seconds(Clock::now() - start);
    benchmark::DoNotOptimize(ran);
    state.SetIterationTime(seconds);
    Record("sync/" + LabelOf(video), seconds * 1e6);
  }
}

// A thread waiting on a condition variable runs an empty request and answers: the round
// trip any hand-over to a sleeping thread costs at least.
class RawRoundTrip {
 public:
  RawRoundTrip()
      : server_([this] {
          std::unique_lock guard(lock_);
          for (;;) {
            changed_.wait(guard, [this] { return requested_ || stop_; });
            if (stop_) return;
            requested_ = false;
            answered_ = true;
            changed_.notify_all();
          }
        }) {}
  ~RawRoundTrip() {
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    server_.join();
  }
  void Ask() {
    std::unique_lock guard(lock_);
    requested_ = true;
    answered_ = false;
    changed_.notify_all();
    changed_.wait(guard, [this] { return answered_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool requested_ = false;
  bool answered_ = false;
  bool stop_ = false;
  std::thread server_;
};

// The argument names the rounds it runs beside (the table pairs each with its own).
void BM_RawRoundTrip(benchmark::State& state) {
  const std::string beside = LabelOf(VideoOf(state));
  RawRoundTrip trip;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // the server is asleep again, as in a real hand-over
    const Clock::time_point start = Clock::now();
    trip.Ask();
    const double seconds = Seconds(Clock::now() - start);
    state.SetIterationTime(seconds);
    Record("sync/raw/" + beside, seconds * 1e6);
  }
}

// ---------------------------------------------------------------------------
// RenderOverlays with the debug overlay, from a presenter thread
// ---------------------------------------------------------------------------

void BM_RenderOverlays(benchmark::State& state) {
  const std::string video = VideoOf(state);
  UiThread* ui = UiFor(video);
  if (SkipUnless(state, ui, video)) return;
  tov::test::TextureSink sink;
  ui->Ui().RunSynchronous([&] { ui->Ui().SetOverlayVisible("debug", true); });
  for (int i = 0; i < 10; ++i) ui->Ui().RenderOverlays(sink);
  for (auto _ : state) {
    // The UI thread is back in its wait between two presented pictures.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const Clock::time_point start = Clock::now();
    ui->Ui().RenderOverlays(sink);
    const double seconds = Seconds(Clock::now() - start);
    state.SetIterationTime(seconds);
    Record("overlays/" + LabelOf(video), seconds * 1e6);
  }
  ui->Ui().RunSynchronous([&] { ui->Ui().SetOverlayVisible("debug", false); });
  if (sink.submitted.load() == 0) state.SkipWithError("the sink never got draw data");
}

// The debug overlay's two windows (the read-out and the watermark) drawn by Dear ImGui
// alone, at the module's window size and font.
class BareOverlayFrame {
 public:
  BareOverlayFrame() {
    tov::bench::SetUpBareGui(ImVec2(640.0f, 360.0f), theme_);
    for (int i = 0; i < 10; ++i) Run();
  }

  void Run() {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(220.0f, 60.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowBgAlpha(theme_.metrics.debug_alpha);
    if (ImGui::Begin("Debug##overlay", nullptr, ImGuiWindowFlags_NoCollapse)) {
      ImGui::Text("Guest: %.1f FPS (%.2f ms)", 60.0, 16.67);
    }
    ImGui::End();
    const ImVec2 text = ImGui::CalcTextSize(stamp_);
    ImGui::SetNextWindowPos(ImVec2((io.DisplaySize.x - text.x) * 0.5f, io.DisplaySize.y - text.y - 10.0f));
    ImGui::SetNextWindowSize(ImVec2(0.0f, 0.0f));
    ImGui::Begin("##watermark", nullptr, 0x303EB);
    ImGui::TextUnformatted(stamp_);
    ImGui::End();
    ImGui::Render();
    AnswerTextureRequests(ImGui::GetDrawData());
  }

 private:
  const tov::test::ImGuiContextScope context_;
  const tov::ui::UIStyle theme_;
  const char* stamp_ = tov::GetBuildStamp();
};

void BM_BareOverlayFrame(benchmark::State& state) {
  const std::string beside = LabelOf(VideoOf(state));
  BareOverlayFrame frame;
  for (auto _ : state) {
    // The same pause as before each RenderOverlays: both frames start from caches that
    // the sleep let go cold, as between two presented pictures.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const Clock::time_point start = Clock::now();
    frame.Run();
    const double seconds = Seconds(Clock::now() - start);
    state.SetIterationTime(seconds);
    Record("frame/bare/" + beside, seconds * 1e6);
  }
}

// ---------------------------------------------------------------------------
// CPU per presented frame at 60 Hz
// ---------------------------------------------------------------------------

// Each iteration paces this many frames at 60 Hz and reports the CPU time per frame.
constexpr int kPacedFrames = 30;
constexpr auto kFramePeriod = std::chrono::nanoseconds(1'000'000'000 / 60);

double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Calls `frame` kPacedFrames times at 60 Hz (sleeping until each frame is due) and
// returns the CPU time that `clock` counted meanwhile, per frame.
template <typename Frame>
double PacedCpuPerFrame(clockid_t clock, Frame frame) {
  Clock::time_point due = Clock::now() + kFramePeriod;
  const double start = CpuSeconds(clock);
  for (int i = 0; i < kPacedFrames; ++i) {
    std::this_thread::sleep_until(due);
    due += kFramePeriod;
    frame();
  }
  return (CpuSeconds(clock) - start) / kPacedFrames;
}

// A presenter at 60 Hz: everything the UI thread does for it (waking, pumping, the frame
// task, going back to sleep) counts, read on the UI thread's own CPU clock.
void BM_UiCpuPerFrame(benchmark::State& state) {
  const std::string video = VideoOf(state);
  UiThread* ui = UiFor(video);
  if (SkipUnless(state, ui, video)) return;
  clockid_t ui_clock{};
  if (!ui->CpuClock(ui_clock)) {
    state.SkipWithError("no CPU clock for the UI thread");
    return;
  }
  tov::test::TextureSink sink;
  ui->Ui().RunSynchronous([&] { ui->Ui().SetOverlayVisible("debug", true); });
  for (int i = 0; i < 10; ++i) ui->Ui().RenderOverlays(sink);
  for (auto _ : state) {
    const double per_frame = PacedCpuPerFrame(ui_clock, [&] { ui->Ui().RenderOverlays(sink); });
    state.SetIterationTime(per_frame);
    Record("cpu/" + LabelOf(video), per_frame * 1e6);
  }
  ui->Ui().RunSynchronous([&] { ui->Ui().SetOverlayVisible("debug", false); });
  if (sink.submitted.load() == 0) state.SkipWithError("the sink never got draw data");
}

// The same pacing on this thread, which builds the bare frame itself: its CPU time is
// the frame's plus one wake-up from a sleep.
void BM_BareCpuPerFrame(benchmark::State& state) {
  const std::string beside = LabelOf(VideoOf(state));
  BareOverlayFrame frame;
  for (auto _ : state) {
    const double per_frame = PacedCpuPerFrame(CLOCK_THREAD_CPUTIME_ID, [&] { frame.Run(); });
    state.SetIterationTime(per_frame);
    Record("cpu/bare/" + beside, per_frame * 1e6);
  }
}

// A row from two medians; a figure that was not measured (no X server, filtered) is none.
tov::bench::Row MakeRow(std::string metric, double tovui, double baseline, const char* unit, tov::bench::Goal goal) {
  tov::bench::Row row{std::move(metric), std::nullopt, std::nullopt, unit, std::nullopt, std::move(goal)};
  if (tovui > 0.0) row.ours = tovui;
  if (baseline > 0.0) row.baseline = baseline;
  return row;
}

std::vector<tov::bench::Row> TableRows() {
  using tov::bench::Goal;
  std::vector<tov::bench::Row> rows;
  rows.push_back(MakeRow("Post from 8 producers, headless UI thread pumping", Median("post/headless") / 1e6,
                         Median("post/raw/headless") / 1e6, "M/s", Goal::RatioAtLeast(0.9, "raw mutex+deque+condvar")));
  rows.push_back(MakeRow("Post from 8 producers, offscreen window pumping", Median("post/offscreen") / 1e6,
                         Median("post/raw/offscreen") / 1e6, "M/s", Goal::RatioAtLeast(0.9, "raw mutex+deque+condvar")));
  for (const char* video : {"offscreen", "x11"}) {
    const std::string v = video;
    const std::string label = v == "x11" ? "X11" : v;
    const double raw_trip = Median("sync/raw/" + v);
    rows.push_back(MakeRow("RunSynchronous round trip, " + label + ", UI in PumpEvents", Median("sync/" + v), raw_trip,
                           "us", Goal::RatioAtMost(1.3, "raw condvar round trip")));
    const double bare_frame = Median("frame/bare/" + v);
    rows.push_back(MakeRow("RenderOverlays, debug overlay, presenter thread, " + label, Median("overlays/" + v),
                           bare_frame > 0.0 && raw_trip > 0.0 ? bare_frame + raw_trip : 0.0, "us",
                           Goal::RatioAtMost(1.5, "bare frame + raw round trip")));
    rows.push_back(MakeRow("UI-thread CPU per presented frame, 60 Hz, " + label, Median("cpu/" + v),
                           Median("cpu/bare/" + v), "us", Goal::RatioAtMost(3, "bare frame's CPU at 60 Hz")));
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  // A run that chooses its own minimum time is a smoke run (CI): one round is enough.
  bool smoke = false;
  for (int i = 1; i < argc; ++i) smoke |= std::string_view(argv[i]).starts_with("--benchmark_min_time");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Rounds interleave each figure with its baseline, so that a change of the machine's
  // load hits both sides; the table shows medians.
  const int kRounds = smoke ? 1 : 5;
  for (const int video : {0, 1}) {
    for (int round = 0; round < kRounds; ++round) {
      benchmark::RegisterBenchmark("BM_RawPost", BM_RawPost)
          ->Arg(video)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
      benchmark::RegisterBenchmark("BM_Post", BM_Post)
          ->Arg(video)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
    }
  }
  for (const int video : {1, 2}) {
    for (int round = 0; round < kRounds; ++round) {
      benchmark::RegisterBenchmark("BM_RawRoundTrip", BM_RawRoundTrip)
          ->Arg(video)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);
      benchmark::RegisterBenchmark("BM_RunSynchronous", BM_RunSynchronous)
          ->Arg(video)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);
      benchmark::RegisterBenchmark("BM_BareOverlayFrame", BM_BareOverlayFrame)
          ->Arg(video)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);
      benchmark::RegisterBenchmark("BM_RenderOverlays", BM_RenderOverlays)
          ->Arg(video)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);
      benchmark::RegisterBenchmark("BM_BareCpuPerFrame", BM_BareCpuPerFrame)
          ->Arg(video)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(4);
      benchmark::RegisterBenchmark("BM_UiCpuPerFrame", BM_UiCpuPerFrame)
          ->Arg(video)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(4);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_current_ui.reset();  // before the process's static objects go
  return tov::bench::FinishTable(TableRows()) ? 0 : 1;
}
