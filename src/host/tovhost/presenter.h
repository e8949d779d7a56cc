// The presenter: the host's render thread. Each frame it lets the demo
// title take its input, draws the title's picture and caption, then the UI module's
// overlays (RenderOverlays with the SDK's GL renderer as the sink), presents,
// and reports the frame's time to the graphics system.
//
// Threads and the GL context
//   Create runs on the main thread (the UI thread) once the window is open:
//   it creates the GL context for the window, loads the entry points and
//   releases the context again, so that the render thread can make it
//   current. Join, on the main thread, destroys it after the render thread
//   has freed its GL objects. While the render thread runs, the main thread
//   must keep pumping the UI: RenderOverlays builds each GUI frame on the UI
//   thread and waits for it. So a host stops the presenter with RequestStop
//   and pumps until IsFinished before it calls Join, and stops the module
//   only after that (the module closes the window the presenter draws in).
//
// The context
//   Made by CreateGlContext (gl_context.h): without a depth or stencil buffer
//   where it can be, SDL's default context first, then GL ES 2, or the one
//   kind TOVHOST_GL_PROFILE asks for; with es2 the context is used as GL ES 2
//   even when the driver gives a newer GL ES.
//
// Size
//   The framebuffer size follows the window's pixel size as the UI's resize
//   handler reports it (OnWindowResized, any thread). SDL's offscreen video
//   driver renders into a pbuffer whose size is fixed when the window is
//   made, so there the size the surface had at the first frame is kept.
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

#include "demo_title.h"
#include "frame_pacer.h"
#include "gl_api.h"
#include "tov/host/host_services.h"
#include "tov/render/gl3_renderer.h"
#include "tov/ui/ui_system.h"

struct SDL_Window;
struct SDL_GLContextState;

namespace tov::demo {

class CaptionRenderer;
class PictureRenderer;

/// What the presenter draws for and reports to.
struct PresenterOptions {
  ui::IUISystem* ui = nullptr;              ///< the overlays' source
  ui::IUIControl* control = nullptr;        ///< asked to quit after a scripted run
  host::GraphicsSystem* graphics = nullptr; ///< told the frame times
  DemoTitle* title = nullptr;               ///< ticked once per frame
  std::optional<std::uint64_t> frames;      ///< stop after this many frames
  std::filesystem::path screenshot;         ///< PNG of the last frame (empty: none)
  float refresh_rate = 60.0f;               ///< timer pacing rate in Hz
};

/// The render thread and its GL context.
class Presenter {
 public:
  /// Creates the GL context for the window of `window` (main thread; the
  /// window must be the SDL3 driver's). Unavailable when no context can be made.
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
  /// Joins the render thread and destroys the GL context (main thread).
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
  Presenter(PresenterOptions options, SDL_Window* window, SDL_GLContextState* context, bool fixed_surface);
  void Run();
  // The frame loop of the render thread, with the GL objects it draws with.
  Result<void> RunFrames();
  // Keeps the size of a fixed surface, read from the context's first viewport.
  void KeepSurfaceSize();
  // Asks for vsync and makes the pacer that follows from the answer.
  FramePacer StartPacing();
  // Draws one frame at `now_ns` (picture, overlays, the screenshot of the last) and presents it.
  Result<void> DrawFrame(PictureRenderer& picture, CaptionRenderer& caption, render::Gl3Renderer& overlays,
                         std::int64_t now_ns, int width, int height, bool last);
  Result<void> TakeScreenshot(int width, int height);
  void SleepUntil(std::int64_t deadline_ns);
  // While the window cannot be seen: waits until it can or a stop is asked for.
  // Whether it waited.
  bool WaitWhileUnseen();

  PresenterOptions options_;
  SDL_Window* window_;
  SDL_GLContextState* context_;
  bool fixed_surface_;
  GlApi gl_;
  render::Gl3Functions overlay_gl_;  // the SDK renderer's entry points, of the same context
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
  bool swap_failure_logged_ = false;  // render thread only
};

}  // namespace tov::demo
