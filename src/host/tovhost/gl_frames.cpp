// The presenter's OpenGL backend; see gl_frames.h.
#include "gl_frames.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "caption.h"
#include "demo_log.h"
#include "demo_title.h"
#include "gl_context.h"
#include "picture.h"
#include "tov/ui/ui_system.h"

namespace tov::demo {
namespace {

using log::Level;

// Draws the demo's frames with OpenGL on a render thread. Create makes the context, loads both
// function tables while it is current and releases it again; Begin then makes it current on the
// render thread and builds the three renderers. DrawFrame lays picture, caption and overlays over
// each other, reads the pixels back when a screenshot is asked for, and swaps. End belongs on the
// thread that ran Begin, before the destructor, because the renderers' GL objects need the current
// context.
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

Result<std::unique_ptr<GlFrames>> GlFrames::Create(SDL_Window* window, ui::IUISystem& ui, DemoTitle& title) {
  auto context = CreateGlContext(window);
  if (!context) return ForwardError(context);
  // From here the object owns the context, so an early return below destroys it through the
  // destructor.
  std::unique_ptr<GlFrames> frames(new GlFrames(window, *context, ui, title));
  const char* video = SDL_GetCurrentVideoDriver();
  frames->fixed_surface_ = video != nullptr && std::string_view(video) == "offscreen";
  const char* wanted = std::getenv("TOVHOST_GL_PROFILE");
  const bool as_es2 = wanted != nullptr && std::string_view(wanted) == "es2";
  Result<void> loaded = frames->gl_.Load(as_es2);  // the context is current here
  // The second table is loaded only when the first succeeded, so `loaded` carries the first
  // failure.
  if (loaded) {
    loaded = frames->overlay_gl_.Load(
        [](const char* name) { return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name)); }, as_es2);
  }
  const int depth_bits = CurrentDepthBits();
  // The render thread makes it current; a context is current on one thread at a time.
  SDL_GL_MakeCurrent(window, nullptr);
  // Checked only after the context was released, so that neither outcome leaves it current on this
  // thread.
  if (!loaded) return ForwardError(loaded);
  const GlApi& gl = frames->gl_;
  log::Write(HostLog(), Level::Info, "presenter: {} on {}, {}{}", gl.version_text, gl.renderer_text,
             DialectName(gl.dialect), gl.use_vertex_arrays ? " with vertex arrays" : "");
  if (depth_bits > 0) {
    log::Write(HostLog(), Level::Info, "presenter: the framebuffer has a {}-bit depth buffer", depth_bits);
  } else {
    log::Write(HostLog(), Level::Info, "presenter: the framebuffer has no depth buffer");
  }
  return frames;
}

GlFrames::GlFrames(SDL_Window* window, SDL_GLContextState* context, ui::IUISystem& ui, DemoTitle& title)
    : window_(window), context_(context), ui_(ui), title_(title) {}

GlFrames::~GlFrames() {
  if (context_ != nullptr) SDL_GL_DestroyContext(context_);
}

Result<void> GlFrames::Begin() {
  if (!SDL_GL_MakeCurrent(window_, context_)) {
    return MakeError(ErrorCode::Unavailable,
                     fmt::format("unable to use the GL context on the render thread, {}", SDL_GetError()));
  }
  // Set before the renderers are created, since one of them may fail: End then still releases what
  // exists and lets go of the context.
  current_ = true;
  picture_ = std::make_unique<PictureRenderer>(gl_);
  caption_ = std::make_unique<CaptionRenderer>(gl_);
  overlays_ = std::make_unique<render::Gl3Renderer>(overlay_gl_);
  if (auto r = picture_->Create(); !r) return ForwardError(r);
  if (auto r = caption_->Create(); !r) return ForwardError(r);
  if (auto r = overlays_->Create(); !r) return ForwardError(r);
  if (fixed_surface_) {
    // A context made current on a surface for the first time gets a viewport of the
    // surface's size: that is the pbuffer's size.
    GLint viewport[4] = {};
    gl_.GetIntegerv(GL_VIEWPORT, viewport);
    // A zero width or height is not taken as a size; fixed_size_ stays empty then.
    if (viewport[2] > 0 && viewport[3] > 0) fixed_size_ = std::pair{viewport[2], viewport[3]};
  }
  return {};
}

void GlFrames::End() {
  // Makes a second call, or one after a Begin that could not make the context current, do nothing.
  if (!current_) return;
  // The GL objects go while the context is still current.
  if (overlays_) overlays_->Release();
  if (caption_) caption_->Release();
  if (picture_) picture_->Release();
  overlays_.reset();
  caption_.reset();
  picture_.reset();
  SDL_GL_MakeCurrent(window_, nullptr);
  current_ = false;
}

// The interval belongs to the current context, so this has to follow Begin on the same thread.
bool GlFrames::StartVsync() { return SDL_GL_SetSwapInterval(1); }

Result<std::pair<int, int>> GlFrames::DrawFrame(const FrameRequest& request) {
  const int width = request.width, height = request.height;
  const PictureState state = title_.Tick(request.now_ns);
  picture_->Draw(state, width, height);
  // The title's own words over its picture, under the UI's overlays.
  caption_->Draw(title_.GetCaption(), width, height);
  overlays_->SetFramebufferSize(width, height);
  ui_.RenderOverlays(*overlays_);
  if (request.shot != nullptr) {
    // Read before the swap, after which the back buffer's contents are undefined. A failed read
    // returns here, so that frame is never presented.
    if (auto r = ReadBack(width, height, *request.shot); !r) return ForwardError(r);
  }
  // A failed swap is no error to the caller: the frame's size is returned as usual.
  if (!SDL_GL_SwapWindow(window_) && !swap_failure_logged_) {
    swap_failure_logged_ = true;  // once: it would fail again every frame
    log::Write(HostLog(), Level::Warn, "presenter: presenting the frame failed, {}", SDL_GetError());
  }
  return std::pair{width, height};
}

Result<void> GlFrames::ReadBack(int width, int height, std::vector<std::uint8_t>& rgb) {
  if (width <= 0 || height <= 0) return MakeError(ErrorCode::InvalidState, "the window has no size to take a screenshot of");
  const std::size_t row = static_cast<std::size_t>(width) * 4u;
  std::vector<std::uint8_t> rgba(row * static_cast<std::size_t>(height));
  ClearGlErrors(gl_);  // earlier errors are not this read's
  // Rows are packed without padding, as the buffer expects. At an alignment of 8, a width of 3
  // would take 16 bytes a row instead of 12 and run past the end.
  gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl_.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  if (const GLenum error = gl_.GetError(); error != GL_NO_ERROR) {
    return MakeError(ErrorCode::Unavailable, fmt::format("reading the frame back failed (GL error 0x{:04x})", error));
  }
  // GL's rows go bottom up; PNG's top down. Alpha is dropped: the picture is opaque.
  rgb.resize(static_cast<std::size_t>(width) * 3u * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // With a height of 1080, output row 0 comes from GL row 1079 and output row 1079 from GL row
    // 0.
    const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(height - 1 - y) * row;
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3u;
    for (int x = 0; x < width; ++x, in += 4, out += 3) std::memcpy(out, in, 3);
  }
  return {};
}

}  // namespace tov::demo
