// The presenter's draw sink: renders the UI module's Dear ImGui draw data
// with GL and answers the texture requests that come with it.
//
// The ImGui context belongs to the module; this sink only reads the draw
// data it is handed (valid until SubmitDrawData returns) and writes back
// what the texture protocol asks of a renderer: a texture's id and status.
// Every GL texture it made is remembered, so Release frees them even when
// the module has dropped its context (and its texture records) already.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "gl_api.h"
#include "tov/ui/title.h"

struct ImDrawData;
struct ImTextureData;
template <typename T>
struct ImVector;

namespace tov::demo {

/// Renders overlay draw data into the current framebuffer.
class OverlayRenderer final : public ui::IUIDrawSink {
 public:
  /// A renderer for `gl`; call Create on the render thread before use.
  explicit OverlayRenderer(const GlApi& gl) : gl_(gl) {}
  ~OverlayRenderer() override;
  OverlayRenderer(const OverlayRenderer&) = delete;
  OverlayRenderer& operator=(const OverlayRenderer&) = delete;

  /// Builds the program and buffers (GL context current).
  Result<void> Create();
  /// Frees every GL object, the textures it created included (GL context current).
  void Release();
  /// The framebuffer size the next draw data is rendered into, in pixels.
  void SetFramebufferSize(int width, int height) noexcept {
    fb_width_ = width;
    fb_height_ = height;
  }
  /// Services the texture requests, then draws every command list.
  void SubmitDrawData(ImDrawData* draw_data) override;

 private:
  void UpdateTexture(ImTextureData& texture);
  void ReleaseUnlisted(const ImVector<ImTextureData*>& listed);
  void SetupRenderState(const ImDrawData& draw_data);
  void BindVertexLayout(std::size_t vertex_offset_bytes);

  const GlApi& gl_;
  GLuint program_ = 0;
  GLint projection_location_ = -1;
  GLint texture_location_ = -1;
  GLuint vertex_buffer_ = 0;
  GLuint index_buffer_ = 0;
  GLuint vertex_array_ = 0;
  int fb_width_ = 0;
  int fb_height_ = 0;
  std::unordered_set<GLuint> textures_;
  std::vector<GLuint> listed_names_;   // textures listed in the current draw data
  std::vector<std::uint8_t> staging_;  // rows of an update, packed (GL ES 2 has no unpack row length)
};

}  // namespace tov::demo
