// What a renderer does with Dear ImGui's texture requests, without drawing anything.
//
// With ImGuiBackendFlags_RendererHasTextures the font atlas and other textures arrive as
// requests in the draw data; a renderer that never answers them is asked again every frame.
#pragma once

#include <atomic>

#include "imgui.h"
#include "tov/ui/title.h"

namespace tov::test {

/// Answers the texture requests of `draw_data` (null is fine): a texture to create gets an id
/// of its own and is ready, one to update is ready again, one to destroy is destroyed.
/// Returns how many textures it created.
int AnswerTextureRequests(ImDrawData* draw_data);

/// A presenter's draw sink that draws nothing but answers the texture requests as a renderer
/// would, and remembers what the last draw data held. One thread submits to it at a time;
/// `submitted` may be read from any thread.
class TextureSink final : public ui::IUIDrawSink {
 public:
  void SubmitDrawData(ImDrawData* draw_data) override;

  std::atomic<int> submitted{0};  ///< draw data submitted so far
  int created = 0;                ///< textures created so far
  int lists = 0;                  ///< command lists of the last draw data
  int vertices = 0;               ///< vertices of the last draw data
};

}  // namespace tov::test
