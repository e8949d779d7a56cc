// The presenter's OpenGL backend: the GL context for the window, the title's picture
// and caption, and the overlays through the SDK's GL renderer.
//
// The context
//   Made by CreateGlContext (gl_context.h) on the main thread: without a depth or
//   stencil buffer where it can be, SDL's default context first, then GL ES 2, or the
//   one kind TOVHOST_GL_PROFILE asks for; with es2 the context is used as GL ES 2 even
//   when the driver gives a newer GL ES. It is released again there, so that the
//   render thread can make it current in Begin; the destructor destroys it.
//
// Size
//   SDL's offscreen video driver renders into a pbuffer whose size is fixed when the
//   window is made: there the size the surface had at the first frame is kept.
#pragma once

#include <memory>

#include "frame_backend.h"
#include "gl_api.h"
#include "tov/render/gl3_renderer.h"

struct SDL_Window;
struct SDL_GLContextState;

namespace tov::demo {

class CaptionRenderer;
class PictureRenderer;

/// See the file comment.
class GlFrames final : public FrameBackend {
 public:
  /// Creates the context for `window` (main thread). Unavailable when none can be made.
  static Result<std::unique_ptr<GlFrames>> Create(SDL_Window* window, ui::IUISystem& ui, DemoTitle& title);
  ~GlFrames() override;

  Result<void> Begin() override;
  void End() override;
  std::optional<std::pair<int, int>> FixedSize() override { return fixed_size_; }
  bool StartVsync() override;
  Result<std::pair<int, int>> DrawFrame(const FrameRequest& request) override;

 private:
  GlFrames(SDL_Window* window, SDL_GLContextState* context, ui::IUISystem& ui, DemoTitle& title);
  Result<void> ReadBack(int width, int height, std::vector<std::uint8_t>& rgb);

  SDL_Window* window_;
  SDL_GLContextState* context_;
  ui::IUISystem& ui_;
  DemoTitle& title_;
  bool fixed_surface_ = false;
  std::optional<std::pair<int, int>> fixed_size_;
  GlApi gl_;
  render::Gl3Functions overlay_gl_;  // the SDK renderer's entry points, of the same context
  std::unique_ptr<PictureRenderer> picture_;
  std::unique_ptr<CaptionRenderer> caption_;
  std::unique_ptr<render::Gl3Renderer> overlays_;
  bool current_ = false;
  bool swap_failure_logged_ = false;
};

}  // namespace tov::demo
