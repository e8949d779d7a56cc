#include "overlays/overlay_placement.h"

#include <algorithm>
#include <iterator>

#include "imgui_internal.h"

namespace tov::ui::placement {

ImVec2 FitSize(ImVec2 display, ImVec2 size) noexcept {
  return ImVec2(std::max(1.0f, std::min(size.x, display.x - 2.0f * kMargin)),
                std::max(1.0f, std::min(size.y, display.y - 2.0f * kMargin)));
}

ImVec2 PanelFirstPos(ImVec2 display, ImVec2 size) noexcept {
  // Beside the left column when it is wide enough there, else centred on the display.
  const float beside = display.x - kMargin - (kColumnRight + kMargin);
  const float x = size.x <= beside ? kColumnRight + kMargin + (beside - size.x) * 0.5f : (display.x - size.x) * 0.5f;
  // Below the console's area when the window fits there, else as low as it fits, so that
  // the console's newest lines, at the bottom of its area, stay in view longest.
  const float below = display.y * kConsoleShare + kMargin;
  const float y = below + size.y <= display.y - kMargin ? below : display.y - kMargin - size.y;
  return ImVec2(std::max(0.0f, x), std::max(0.0f, y));
}

std::optional<Corner> ParseCorner(std::string_view text) noexcept {
  for (std::size_t i = 0; i < std::size(kCornerNames); ++i) {
    if (kCornerNames[i] == text) return static_cast<Corner>(i);
  }
  return std::nullopt;
}

namespace {

bool Covers(const Rect& a, const Rect& b) noexcept {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

}  // namespace

ImVec2 CornerPos(Corner corner, ImVec2 display, ImVec2 size, std::span<const Rect> keep_clear) noexcept {
  const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
  const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
  const float x = std::max(0.0f, left ? kMargin : display.x - kMargin - size.x);
  float y = top ? kMargin : display.y - kMargin - size.y;
  // Each move clears one rectangle and can only run into one further along the edge,
  // so as many passes as rectangles settle it.
  for (std::size_t pass = 0; pass <= keep_clear.size(); ++pass) {
    bool moved = false;
    for (const Rect& r : keep_clear) {
      // The margin is kept between the two as well.
      const Rect self{ImVec2(x - kMargin * 0.5f, y - kMargin * 0.5f),
                      ImVec2(x + size.x + kMargin * 0.5f, y + size.y + kMargin * 0.5f)};
      if (!Covers(self, r)) continue;
      y = top ? r.max.y + kMargin : r.min.y - kMargin - size.y;
      moved = true;
    }
    if (!moved) break;
  }
  y = std::clamp(y, 0.0f, std::max(0.0f, display.y - size.y));
  return ImVec2(x, y);
}

void KeepInside(const char* window_name, ImVec2 display) {
  if (!(display.x > 0.0f && display.y > 0.0f)) return;
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), display);
  const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  if (window == nullptr) return;
  const ImVec2 size(std::min(window->Size.x, display.x), std::min(window->Size.y, display.y));
  const ImVec2 pos(std::clamp(window->Pos.x, 0.0f, display.x - size.x), std::clamp(window->Pos.y, 0.0f, display.y - size.y));
  if (pos.x != window->Pos.x || pos.y != window->Pos.y) ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
}

}  // namespace tov::ui::placement
