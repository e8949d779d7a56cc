// The render thread: picture, overlays, present, pace.
#include "presenter.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "caption.h"
#include "demo_log.h"
#include "frame_pacer.h"
#include "gl_context.h"
#include "picture.h"
#include "png.h"
#include "tov/base/clock.h"

namespace tov::demo {
namespace {

using log::Level;

constexpr std::uint64_t PackSize(std::int32_t width, std::int32_t height) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) << 32) | static_cast<std::uint32_t>(height);
}

const char* DialectName(ShaderDialect dialect) {
  switch (dialect) {
    case ShaderDialect::Glsl100Es: return "GLSL ES 1.00";
    case ShaderDialect::Glsl300Es: return "GLSL ES 3.00";
    case ShaderDialect::Glsl120: return "GLSL 1.20";
    case ShaderDialect::Glsl150: return "GLSL 1.50";
  }
  return "?";
}

}  // namespace

Result<std::unique_ptr<Presenter>> Presenter::Create(PresenterOptions options, const ui::WindowHandle& window) {
  if (window.native_window == nullptr || std::string_view(window.driver_name != nullptr ? window.driver_name : "") != "sdl3") {
    return MakeError(ErrorCode::Unsupported, "the presenter draws only into windows of the sdl3 UI driver");
  }
  auto* sdl_window = static_cast<SDL_Window*>(window.native_window);
  auto context = CreateGlContext(sdl_window);
  if (!context) return ForwardError(context);

  const char* video = SDL_GetCurrentVideoDriver();
  const bool fixed_surface = video != nullptr && std::string_view(video) == "offscreen";
  std::unique_ptr<Presenter> presenter(new Presenter(std::move(options), sdl_window, *context, fixed_surface));
  presenter->OnWindowResized(window.width, window.height);
  const char* wanted = std::getenv("TOVHOST_GL_PROFILE");
  const bool as_es2 = wanted != nullptr && std::string_view(wanted) == "es2";
  Result<void> loaded = presenter->gl_.Load(as_es2);  // the context is current here
  if (loaded) {
    loaded = presenter->overlay_gl_.Load(
        [](const char* name) { return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name)); }, as_es2);
  }
  const int depth_bits = CurrentDepthBits();
  // The render thread makes it current; a context is current on one thread at a time.
  SDL_GL_MakeCurrent(sdl_window, nullptr);
  if (!loaded) return ForwardError(loaded);
  const GlApi& gl = presenter->gl_;
  log::Write(HostLog(), Level::Info, "presenter: {} on {}, {}{}", gl.version_text, gl.renderer_text,
             DialectName(gl.dialect), gl.use_vertex_arrays ? " with vertex arrays" : "");
  if (depth_bits > 0) {
    log::Write(HostLog(), Level::Info, "presenter: the framebuffer has a {}-bit depth buffer", depth_bits);
  } else {
    log::Write(HostLog(), Level::Info, "presenter: the framebuffer has no depth buffer");
  }
  return presenter;
}

Presenter::Presenter(PresenterOptions options, SDL_Window* window, SDL_GLContextState* context, bool fixed_surface)
    : options_(std::move(options)), window_(window), context_(context), fixed_surface_(fixed_surface) {
  if (!(options_.refresh_rate >= 1.0f && options_.refresh_rate <= 1000.0f)) options_.refresh_rate = 60.0f;
}

Presenter::~Presenter() { Join(); }

void Presenter::Start() {
  if (thread_.joinable()) return;
  finished_.store(false);
  thread_ = std::thread([this] { Run(); });
}

void Presenter::RequestStop() {
  {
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
  if (context_ != nullptr) {
    SDL_GL_DestroyContext(context_);
    context_ = nullptr;
  }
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
    wake_.wait(guard, [this] { return visible_.load() || stop_.load(); });
  }
  log::Write(HostLog(), Level::Info, "presenter: the window is seen again, drawing");
  return true;
}

void Presenter::SleepUntil(std::int64_t deadline_ns) {
  const std::int64_t now = Clock::NowNs();
  if (deadline_ns <= now) return;
  std::unique_lock guard(wake_lock_);
  wake_.wait_for(guard, std::chrono::nanoseconds(deadline_ns - now), [this] { return stop_.load(); });
}

void Presenter::Run() {
  Result<void> result = [this]() -> Result<void> {
    if (!SDL_GL_MakeCurrent(window_, context_)) {
      return MakeError(ErrorCode::Unavailable, fmt::format("unable to use the GL context on the render thread, {}",
                                                           SDL_GetError()));
    }
    Result<void> frames = RunFrames();
    SDL_GL_MakeCurrent(window_, nullptr);
    return frames;
  }();
  // SDL keeps per-thread data (the current GL context, the error text) for
  // threads it did not start until they say they are done.
  SDL_CleanupTLS();
  if (!result) {
    log::Write(HostLog(), Level::Error, "presenter: {}", result.error().message);
    failure_ = result.error();
    // Nothing is shown any more: end the run rather than leave a dead window.
    options_.control->RequestQuit();
  }
  finished_.store(true);
}

Result<void> Presenter::RunFrames() {
  PictureRenderer picture(gl_);
  CaptionRenderer caption(gl_);
  render::Gl3Renderer overlays(overlay_gl_);
  // Frees the GL objects on every way out, while the context is still current.
  struct Release {
    PictureRenderer& picture;
    CaptionRenderer& caption;
    render::Gl3Renderer& overlays;
    ~Release() {
      overlays.Release();
      caption.Release();
      picture.Release();
    }
  } release{picture, caption, overlays};
  if (auto r = picture.Create(); !r) return ForwardError(r);
  if (auto r = caption.Create(); !r) return ForwardError(r);
  if (auto r = overlays.Create(); !r) return ForwardError(r);
  if (fixed_surface_) KeepSurfaceSize();

  FramePacer pacer = StartPacing();
  std::int64_t last_present_ns = Clock::NowNs();
  std::uint64_t presented = 0;
  for (;;) {
    // Nothing is drawn for a window nobody sees; the time asleep is no frame's time.
    if (WaitWhileUnseen()) last_present_ns = Clock::NowNs();
    const bool stopping = stop_.load();
    if (stopping && options_.screenshot.empty()) break;
    // The last frame: the Nth of a scripted run, or the one drawn after a stop
    // request so that the screenshot shows what was on screen.
    const bool last = stopping || (options_.frames && presented + 1 >= *options_.frames);

    const std::int64_t frame_start_ns = Clock::NowNs();
    const std::uint64_t packed = size_.load();
    const int width = static_cast<int>(packed >> 32);
    const int height = static_cast<int>(packed & 0xFFFFFFFFu);
    if (auto r = DrawFrame(picture, caption, overlays, frame_start_ns, width, height, last); !r) return ForwardError(r);

    const std::int64_t presented_ns = Clock::NowNs();
    // A frame's time is the time since the previous present; the first has none.
    if (presented > 0) options_.graphics->ReportFrame(static_cast<double>(presented_ns - last_present_ns) / 1e6);
    last_present_ns = presented_ns;
    frames_presented_.store(++presented);
    if (presented == 1) log::Write(HostLog(), Level::Info, "presenter: first frame presented ({}x{})", width, height);

    if (last) {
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

void Presenter::KeepSurfaceSize() {
  // A context made current on a surface for the first time gets a viewport of the
  // surface's size: that is the pbuffer's size.
  GLint viewport[4] = {};
  gl_.GetIntegerv(GL_VIEWPORT, viewport);
  if (viewport[2] > 0 && viewport[3] > 0) {
    size_fixed_.store(true);
    size_.store(PackSize(viewport[2], viewport[3]));
  }
}

FramePacer Presenter::StartPacing() {
  const bool vsync = SDL_GL_SetSwapInterval(1);
  if (!vsync) {
    log::Write(HostLog(), Level::Info, "presenter: no vsync ({}), pacing by a timer at {} Hz", SDL_GetError(),
               options_.refresh_rate);
  }
  return FramePacer(options_.refresh_rate, vsync, Clock::NowNs());
}

Result<void> Presenter::DrawFrame(PictureRenderer& picture, CaptionRenderer& caption, render::Gl3Renderer& overlays,
                                  std::int64_t now_ns, int width, int height, bool last) {
  const PictureState state = options_.title->Tick(now_ns);
  picture.Draw(state, width, height);
  // The title's own words over its picture, under the UI's overlays.
  caption.Draw(options_.title->GetCaption(), width, height);
  overlays.SetFramebufferSize(width, height);
  options_.ui->RenderOverlays(overlays);

  if (last && !options_.screenshot.empty()) {
    if (auto r = TakeScreenshot(width, height); !r) return ForwardError(r);
  }
  if (!SDL_GL_SwapWindow(window_) && !swap_failure_logged_) {
    swap_failure_logged_ = true;  // once: it would fail again every frame
    log::Write(HostLog(), Level::Warn, "presenter: presenting the frame failed, {}", SDL_GetError());
  }
  return {};
}

Result<void> Presenter::TakeScreenshot(int width, int height) {
  if (width <= 0 || height <= 0) return MakeError(ErrorCode::InvalidState, "the window has no size to take a screenshot of");
  const std::size_t row = static_cast<std::size_t>(width) * 4u;
  std::vector<std::uint8_t> rgba(row * static_cast<std::size_t>(height));
  ClearGlErrors(gl_);  // earlier errors are not this read's
  gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl_.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  if (const GLenum error = gl_.GetError(); error != GL_NO_ERROR) {
    return MakeError(ErrorCode::Unavailable, fmt::format("reading the frame back failed (GL error 0x{:04x})", error));
  }
  // GL's rows go bottom up; PNG's top down. Alpha is dropped: the picture is opaque.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3u * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(height - 1 - y) * row;
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3u;
    for (int x = 0; x < width; ++x, in += 4, out += 3) std::memcpy(out, in, 3);
  }
  if (auto r = WritePngFile(options_.screenshot, width, height, 3, rgb); !r) {
    return ForwardError(r, fmt::format("unable to write the screenshot {}, {}", options_.screenshot.string(),
                                       r.error().message));
  }
  log::Write(HostLog(), Level::Info, "screenshot {} written ({}x{})", options_.screenshot.string(), width, height);
  return {};
}

}  // namespace tov::demo
