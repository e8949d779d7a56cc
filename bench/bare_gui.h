// The bare Dear ImGui set-up the GUI benchmarks measure the module against: the
// current context gets the module's base font and default style, and nothing of the
// module, so a bare frame of the same windows costs what Dear ImGui alone costs.
#pragma once

#include "gui/base_font.h"
#include "gui/style.h"
#include "imgui.h"

namespace tov::bench {

/// Sets up the current Dear ImGui context like the module's GUI: no ini file,
/// textures answered by the renderer, `size` pixels at 60 Hz, the base font at
/// 10 px for Latin-1, and `theme`'s default style.
inline void SetUpBareGui(ImVec2 size, const tov::ui::UIStyle& theme) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.DisplaySize = size;
  io.DeltaTime = 1.0f / 60.0f;
  ImFontConfig config;
  config.PixelSnapH = true;
  config.OversampleH = 1;
  config.OversampleV = 1;
  static const ImWchar ranges[] = {0x0020, 0x00FF, 0};
  io.Fonts->AddFontFromMemoryCompressedBase85TTF(tov::ui::BaseFontCompressedBase85(), 10.0f, &config, ranges);
  tov::ui::ApplyDefaultStyle(ImGui::GetStyle(), theme.palette, theme.metrics);
}

}  // namespace tov::bench
