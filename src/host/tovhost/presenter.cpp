// The render thread: picture, overlays, present, pace.
#include "presenter.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "demo_log.h"
#include "frame_pacer.h"
#include "gl_frames.h"
#include "png.h"
#include "tov/base/clock.h"
#include "vulkan_frames.h"

namespace tov::demo {
namespace {

using log::Level;

// Packs the size into one value, so that a single atomic store or load moves width and height
// together and the render thread cannot pair a new width with an old height. 1280x720 becomes
// 0x00000500000002D0. Going through uint32_t keeps a sign from spreading into the upper half.
constexpr std::uint64_t PackSize(std::int32_t width, std::int32_t height) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) << 32) | static_cast<std::uint32_t>(height);
}

}  // namespace

Result<std::unique_ptr<Presenter>> Presenter::Create(PresenterOptions options, const ui::WindowHandle& window) {
  // A string_view cannot be built from a null pointer, so a missing name is replaced before the
  // comparison. The cast of native_window to SDL_Window* below rests on this check.
  if (window.native_window == nullptr || std::string_view(window.driver_name != nullptr ? window.driver_name : "") != "sdl3") {
    return MakeError(ErrorCode::Unsupported, "the presenter draws only into windows of the sdl3 UI driver");
  }
  auto* sdl_window = static_cast<SDL_Window*>(window.native_window);
  std::unique_ptr<FrameBackend> backend;
  if (options.vulkan) {
    auto made = VulkanFrames::Create(sdl_window, *options.ui, *options.title);
    if (!made) return ForwardError(made);
    backend = std::move(*made);
  } else {
    auto made = GlFrames::Create(sdl_window, *options.ui, *options.title);
    if (!made) return ForwardError(made);
    backend = std::move(*made);
  }
  std::unique_ptr<Presenter> presenter(new Presenter(std::move(options), std::move(backend)));
  // Gives size_ its first value; without it the first frame would ask for 0x0 until a resize is
  // reported.
  presenter->OnWindowResized(window.width, window.height);
  return presenter;
}

Presenter::Presenter(PresenterOptions options, std::unique_ptr<FrameBackend> backend)
    : options_(std::move(options)), backend_(std::move(backend)) {
  // The range test is negated as a whole so that NaN, which fails both comparisons, also falls
  // back to 60.
  if (!(options_.refresh_rate >= 1.0f && options_.refresh_rate <= 1000.0f)) options_.refresh_rate = 60.0f;
}

Presenter::~Presenter() { Join(); }

void Presenter::Start() {
  if (thread_.joinable()) return;
  // Cleared before the thread exists, so a host that polls IsFinished right after Start does not
  // read the initial true.
  finished_.store(false);
  thread_ = std::thread([this] { Run(); });
}

void Presenter::RequestStop() {
  {
    // The flag is atomic, yet it changes under the lock: otherwise the change and its notification
    // could fall between a waiter's look at the predicate and its going to sleep, and the wake-up
    // would be lost. SetVisible does the same.
    std::lock_guard guard(wake_lock_);
    stop_.store(true);
  }
  wake_.notify_all();
}

void Presenter::Join() {
  if (thread_.joinable()) {
    RequestStop();
    thread_.join();
  }
  // Only after the join, because Run uses the backend until its End has returned.
  backend_.reset();
}

void Presenter::OnWindowResized(std::int32_t width, std::int32_t height) noexcept {
  // A fixed surface keeps its size whatever the window does.
  if (width > 0 && height > 0 && !size_fixed_.load()) size_.store(PackSize(width, height));
}

void Presenter::SetVisible(bool visible) {
  {
    std::lock_guard guard(wake_lock_);
    visible_.store(visible);
  }
  wake_.notify_all();
}

bool Presenter::WaitWhileUnseen() {
  if (visible_.load() || stop_.load()) return false;
  log::Write(HostLog(), Level::Info, "presenter: the window cannot be seen, drawing paused");
  {
    std::unique_lock guard(wake_lock_);
    // A stop request ends this wait as well, so a hidden window does not hold up Join.
    wake_.wait(guard, [this] { return visible_.load() || stop_.load(); });
  }
  log::Write(HostLog(), Level::Info, "presenter: the window is seen again, drawing");
  return true;
}

void Presenter::SleepUntil(std::int64_t deadline_ns) {
  const std::int64_t now = Clock::NowNs();
  if (deadline_ns <= now) return;
  std::unique_lock guard(wake_lock_);
  // SetVisible notifies the same condition variable, but the predicate looks at stop_ alone, so
  // such a wake-up goes back to sleep for the rest of the time.
  wake_.wait_for(guard, std::chrono::nanoseconds(deadline_ns - now), [this] { return stop_.load(); });
}

void Presenter::Run() {
  Result<void> result = [this]() -> Result<void> {
    Result<void> begun = backend_->Begin();
    Result<void> frames = begun ? RunFrames() : begun;
    backend_->End();  // frees what Begin made, also when it failed halfway
    return frames;
  }();
  // SDL keeps per-thread data (the current GL context, the error text) for
  // threads it did not start until they say they are done.
  SDL_CleanupTLS();
  if (!result) {
    log::Write(HostLog(), Level::Error, "presenter: {}", result.error().message);
    // failure_ is no atomic: it is written here, before the thread ends, and is meant to be read
    // after the join.
    failure_ = result.error();
    // Nothing is shown any more: end the run rather than leave a dead window.
    options_.control->RequestQuit();
  }
  // Stored last, so that a host which sees IsFinished knows that End has run and that the failure
  // is recorded.
  finished_.store(true);
}

Result<void> Presenter::RunFrames() {
  if (const auto fixed = backend_->FixedSize()) {
    // Set before the size is stored, so that window sizes reported from now on are turned away by
    // OnWindowResized.
    size_fixed_.store(true);
    size_.store(PackSize(fixed->first, fixed->second));
  }
  FramePacer pacer = StartPacing();
  std::int64_t last_present_ns = Clock::NowNs();
  std::uint64_t presented = 0;
  std::vector<std::uint8_t> shot;
  for (;;) {
    // Nothing is drawn for a window nobody sees; the time asleep is no frame's time.
    if (WaitWhileUnseen()) last_present_ns = Clock::NowNs();
    // Read once per frame, so that the decisions below agree with each other even when a stop
    // arrives while the frame is drawn.
    const bool stopping = stop_.load();
    if (stopping && options_.screenshot.empty()) break;
    // The last frame: the Nth of a scripted run, or the one drawn after a stop
    // request so that the screenshot shows what was on screen.
    const bool last = stopping || (options_.frames && presented + 1 >= *options_.frames);

    const std::int64_t frame_start_ns = Clock::NowNs();
    const std::uint64_t packed = size_.load();
    FrameRequest request;
    request.now_ns = frame_start_ns;
    request.width = static_cast<int>(packed >> 32);
    request.height = static_cast<int>(packed & 0xFFFFFFFFu);
    // With a frame count of 3, `last` turns true when two frames have been presented, so the third
    // is the one read back.
    const bool take_shot = last && !options_.screenshot.empty();
    request.shot = take_shot ? &shot : nullptr;
    auto drawn = backend_->DrawFrame(request);
    if (!drawn) return ForwardError(drawn);
    const auto [width, height] = *drawn;
    if (take_shot) {
      if (auto r = WriteScreenshot(width, height, shot); !r) return ForwardError(r);
    }

    const std::int64_t presented_ns = Clock::NowNs();
    // A frame's time is the time since the previous present; the first has none.
    if (presented > 0) options_.graphics->ReportFrame(static_cast<double>(presented_ns - last_present_ns) / 1e6);
    last_present_ns = presented_ns;
    frames_presented_.store(++presented);
    if (presented == 1) log::Write(HostLog(), Level::Info, "presenter: first frame presented ({}x{})", width, height);

    if (last) {
      // After a stop request the run is ending already; the UI is asked to quit only when the
      // frame count ran out.
      if (!stopping) {
        log::Write(HostLog(), Level::Info, "presenter: {} frames presented, quitting", presented);
        options_.control->RequestQuit();
      }
      break;
    }
    if (const std::optional<std::int64_t> deadline = pacer.AfterPresent(frame_start_ns, presented_ns)) {
      SleepUntil(*deadline);
    }
  }
  return {};
}

FramePacer Presenter::StartPacing() {
  const bool vsync = backend_->StartVsync();
  if (!vsync) {
    log::Write(HostLog(), Level::Info, "presenter: no vsync ({}), pacing by a timer at {} Hz", SDL_GetError(),
               options_.refresh_rate);
  }
  return FramePacer(options_.refresh_rate, vsync, Clock::NowNs());
}

Result<void> Presenter::WriteScreenshot(int width, int height, const std::vector<std::uint8_t>& rgb) {
  // Three channels, matching the tightly packed RGB rows that the backend leaves in `shot`.
  if (auto r = WritePngFile(options_.screenshot, width, height, 3, rgb); !r) {
    return ForwardError(r, fmt::format("unable to write the screenshot {}, {}", options_.screenshot.string(),
                                       r.error().message));
  }
  log::Write(HostLog(), Level::Info, "screenshot {} written ({}x{})", options_.screenshot.string(), width, height);
  return {};
}

}  // namespace tov::demo
