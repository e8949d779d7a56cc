// Where the overlays first appear, and how each is kept inside the window.
//
// The console docks at the top over the full width; the debug read-out and the frame-time
// graph sit at the left, one under the other; the settings and achievements windows go
// beside that column and below the console's area where their sizes fit, else as near to
// it as the window allows. Those are first places only: the user may move and resize the
// windows. Whatever the user did, every frame puts a window that no longer lies inside the
// display (after a resize, a scale change or a drag) back inside it, shrunk if it is larger.
#pragma once

#include "imgui.h"

namespace tov::ui::placement {

/// Space kept between an overlay and the window's edges or another overlay.
inline constexpr float kMargin = 10.0f;
/// The share of the display's height the console covers until the user resizes it.
inline constexpr float kConsoleShare = 0.45f;
/// Right edge of the column of the debug read-out and the frame-time graph.
inline constexpr float kColumnRight = 10.0f + 340.0f;

/// `size` made to fit inside the display with the margin on each side.
ImVec2 FitSize(ImVec2 display, ImVec2 size) noexcept;

/// First top-left corner of a large window (settings, achievements) of the given size,
/// already fitted with FitSize: right of the left column and below the console's area
/// where there is room, else centred and as low as it fits.
ImVec2 PanelFirstPos(ImVec2 display, ImVec2 size) noexcept;

/// Before the window's Begin: limits its size to the display and, when the window as
/// last drawn leaves the display, moves it back inside. Nothing for a window not yet drawn.
void KeepInside(const char* window_name, ImVec2 display);

}  // namespace tov::ui::placement
