// The presenter: the host's render thread. Each frame it lets the demo
// title take its input, draws the title's picture and caption, then the UI module's
// overlays (RenderOverlays with the SDK's GL or Vulkan renderer as the sink),
// presents, and reports the frame's time to the graphics system.
//
// Threads and the backend
//   Create runs on the main thread (the UI thread) once the window is open: it
//   makes the backend (frame_backend.h) for the renderer asked for, OpenGL
//   (gl_frames.h) or Vulkan (vulkan_frames.h), whose context the render thread
//   takes. Join, on the main thread, destroys it after the render thread has freed
//   its objects. While the render thread runs, the main thread must keep pumping
//   the UI: RenderOverlays builds each GUI frame on the UI thread and waits for it.
//   So a host stops the presenter with RequestStop and pumps until IsFinished
//   before it calls Join, and stops the module only after that (the module closes
//   the window the presenter draws in).
//
// Size
//   The framebuffer size follows the window's pixel size as the UI's resize
//   handler reports it (OnWindowResized, any thread); a backend whose surface
//   has a size of its own (a GL pbuffer, a swapchain's extent) says so.
//
// Pacing
//   A FramePacer (frame_pacer.h) at the refresh rate of the UI's video mode
//   (60 Hz when it reports none) decides after each present how long the
//   render thread sleeps. While the window cannot be seen (hidden, minimised,
//   covered: SetVisible, from the host's window listener) nothing is drawn at
//   all; the render thread sleeps until the window is shown or it is stopped,
//   and draws at once then.
//
// Scripted runs
//   With a frame count it stops after that many frames and asks the UI to
//   quit. With a screenshot file it reads the last frame back (the Nth, or
//   the one drawn after RequestStop) and writes it as an RGB PNG image.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "demo_title.h"
#include "frame_backend.h"
#include "frame_pacer.h"
#include "tov/host/host_services.h"
#include "tov/ui/ui_system.h"

namespace tov::demo {

/// What the presenter draws for and reports to.
struct PresenterOptions {
  ui::IUISystem* ui = nullptr;              ///< the overlays' source
  ui::IUIControl* control = nullptr;        ///< asked to quit after a scripted run
  host::GraphicsSystem* graphics = nullptr; ///< told the frame times
  DemoTitle* title = nullptr;               ///< ticked once per frame
  std::optional<std::uint64_t> frames;      ///< stop after this many frames
  std::filesystem::path screenshot;         ///< PNG of the last frame (empty: none)
  float refresh_rate = 60.0f;               ///< timer pacing rate in Hz
  bool vulkan = false;                      ///< draw with Vulkan instead of OpenGL
};

/// The render thread and its backend.
class Presenter {
 public:
  /// Makes the backend for the window of `window` (main thread; the window must be
  /// the SDL3 driver's, made for Vulkan when options.vulkan is set). Unavailable when
  /// no context, device or swapchain can be made.
  static Result<std::unique_ptr<Presenter>> Create(PresenterOptions options, const ui::WindowHandle& window);
  /// Joins the render thread if still running and destroys the context.
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  /// Starts the render thread.
  void Start();
  /// Asks the render thread to end after the current frame (with a
  /// screenshot file, after one more frame that it reads back). Any thread.
  void RequestStop();
  /// Whether the render thread has ended (or never started).
  bool IsFinished() const noexcept { return finished_.load(); }
  /// Joins the render thread and destroys the backend (main thread).
  void Join();
  /// The window's new pixel size; any thread.
  void OnWindowResized(std::int32_t width, std::int32_t height) noexcept;
  /// Whether the window can be seen; while it cannot, no frame is drawn. Any thread.
  void SetVisible(bool visible);

  /// What ended the render thread abnormally, once joined.
  const std::optional<Error>& GetFailure() const noexcept { return failure_; }
  /// Frames presented, once joined (or approximately while running).
  std::uint64_t GetFrameCount() const noexcept { return frames_presented_.load(); }

 private:
  Presenter(PresenterOptions options, std::unique_ptr<FrameBackend> backend);
  void Run();
  // The frame loop of the render thread.
  Result<void> RunFrames();
  // Asks for vsync and makes the pacer that follows from the answer.
  FramePacer StartPacing();
  Result<void> WriteScreenshot(int width, int height, const std::vector<std::uint8_t>& rgb);
  void SleepUntil(std::int64_t deadline_ns);
  // While the window cannot be seen: waits until it can or a stop is asked for.
  // Whether it waited.
  bool WaitWhileUnseen();

  PresenterOptions options_;
  std::unique_ptr<FrameBackend> backend_;
  std::thread thread_;
  std::atomic<std::uint64_t> size_{0};  // width << 32 | height
  std::atomic<bool> size_fixed_{false};  // the surface's size was read and does not change
  std::atomic<bool> stop_{false};
  std::atomic<bool> visible_{true};
  std::atomic<bool> finished_{true};
  std::atomic<std::uint64_t> frames_presented_{0};
  std::mutex wake_lock_;
  std::condition_variable wake_;
  std::optional<Error> failure_;
};

}  // namespace tov::demo
