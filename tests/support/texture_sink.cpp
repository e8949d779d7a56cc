/*
 * Stands in for a renderer by walking the draw data's texture list and moving each pending request
 * to its finished status.
 */
#include "texture_sink.h"

namespace tov::test {

int AnswerTextureRequests(ImDrawData* draw_data) {
  if (draw_data == nullptr || draw_data->Textures == nullptr) return 0;
  int created = 0;
  for (ImTextureData* texture : *draw_data->Textures) {
    switch (texture->Status) {
      case ImTextureStatus_WantCreate:
        // Adding one keeps the id off zero, Dear ImGui's default invalid id: `UniqueID` 4 gives 5.
        texture->SetTexID(static_cast<ImTextureID>(texture->UniqueID + 1));
        texture->SetStatus(ImTextureStatus_OK);
        ++created;
        break;
      case ImTextureStatus_WantUpdates:
        texture->SetStatus(ImTextureStatus_OK);
        break;
      case ImTextureStatus_WantDestroy:
        texture->SetTexID(ImTextureID_Invalid);
        texture->SetStatus(ImTextureStatus_Destroyed);
        break;
      default:
        break;
    }
  }
  return created;
}

void TextureSink::SubmitDrawData(ImDrawData* draw_data) {
  created += AnswerTextureRequests(draw_data);
  lists = draw_data->CmdListsCount;
  vertices = draw_data->TotalVtxCount;
  // Counted last, so a thread that sees the new count also sees this submission's plain fields.
  ++submitted;
}

}  // namespace tov::test
