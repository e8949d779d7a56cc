/*
 * Draws two separate windows in each frame: a movable read-out of the guest's frame rate, and a
 * watermark with the build stamp, centred near the bottom of the display. The figures are fetched
 * through the borrowed context on every draw, so nothing is kept here between frames.
 */
#include "overlays/debug_overlay.h"

#include "gui/style.h"
#include "imgui.h"
#include "overlays/overlay_placement.h"
#include "tov/base/build_stamp.h"

namespace tov::ui {

bool DebugOverlayDialog::Draw(ImGuiIO& io) {
  const UIStyle& theme = context_->ui_system->GetTheme();

  // A first placement only: the user may move and resize the read-out afterwards.
  ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_FirstUseEver, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(220.0f, 60.0f), ImGuiCond_FirstUseEver);
  placement::KeepInside("Debug##overlay", io.DisplaySize);
  ImGui::SetNextWindowBgAlpha(theme.metrics.debug_alpha);
  // Both the pointer and the callable behind it may be empty; the window then stays open without
  // text.
  if (ImGui::Begin("Debug##overlay", nullptr, ImGuiWindowFlags_NoCollapse) && context_->frame_stats != nullptr &&
      *context_->frame_stats) {
    const gpu::FrameStats stats = (*context_->frame_stats)();
    if (stats.samples != 0) ImGui::Text("Guest: %.1f FPS (%.2f ms)", stats.frame_rate, stats.frame_time_ms);
  }
  // Dear ImGui needs an End for each Begin, even one that returned false, so this stands outside
  // the condition.
  ImGui::End();

  // The watermark follows the display every frame and cannot be clicked or focused.
  const char* stamp = GetBuildStamp();
  const ImVec2 text = ImGui::CalcTextSize(stamp, nullptr, false, -1.0f);
  const ImVec2 display = io.DisplaySize;
  const float padding = ImGui::GetStyle().WindowPadding.x;
  // With a 1280x720 display, a stamp of 200x13 and a padding of 8, this gives x = (1280 - 200 -
  // 16) / 2 = 532 and y = 720 - 13 - 21.6 = 685.4.
  ImGui::SetNextWindowPos(ImVec2((display.x - text.x - 2.0f * padding) * 0.5f, display.y - text.y - 0.03f * display.y),
                          ImGuiCond_None, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(0.0f, 0.0f), ImGuiCond_None);
  ImGui::PushStyleColor(ImGuiCol_Text, theme.overlay_style.watermark_text);
  constexpr ImGuiWindowFlags kWatermarkFlags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBackground |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoNavInputs |
      ImGuiWindowFlags_NoNavFocus;
  // Stops the build when the flags above, or their values in Dear ImGui, change.
  static_assert(kWatermarkFlags == 0x303EB);
  if (ImGui::Begin("##watermark", nullptr, kWatermarkFlags)) ImGui::TextUnformatted(stamp);
  ImGui::End();
  ImGui::PopStyleColor();
  return true;
}

}  // namespace tov::ui
