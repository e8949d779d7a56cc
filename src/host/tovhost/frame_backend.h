// What draws and presents the presenter's frames: OpenGL (gl_frames.h) or Vulkan
// (vulkan_frames.h). The presenter's render thread owns the loop, the pacing and
// the screenshot file; a backend owns its API's context and objects.
//
// Threads: made and destroyed on the main thread (the UI thread) while the window is
// open; Begin, the frames and End on the render thread, in that order.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tov/base/error.h"

namespace tov::ui {
class IUISystem;
}

namespace tov::demo {

class DemoTitle;

/// One frame to draw.
struct FrameRequest {
  std::int64_t now_ns = 0;           ///< the title's clock
  int width = 0;                     ///< the window's pixel size as last reported
  int height = 0;
  std::vector<std::uint8_t>* shot = nullptr;  ///< read the frame back into this as RGB rows
};

/// Draws and presents frames in the window; see the file comment.
class FrameBackend {
 public:
  virtual ~FrameBackend() = default;
  /// Render thread, before the first frame: takes the context, makes the objects.
  virtual Result<void> Begin() = 0;
  /// Render thread, after the last frame, also after a failed Begin: frees them.
  virtual void End() = 0;
  /// The surface's size when the window cannot change it (after Begin).
  virtual std::optional<std::pair<int, int>> FixedSize() { return std::nullopt; }
  /// Render thread: asks for presents paced by the display; whether they are.
  virtual bool StartVsync() = 0;
  /// Render thread: the title's picture for `now_ns`, the overlays over it, then presents.
  /// The size drawn, which may differ from the one asked (a swapchain's own extent).
  virtual Result<std::pair<int, int>> DrawFrame(const FrameRequest& request) = 0;
};

}  // namespace tov::demo
