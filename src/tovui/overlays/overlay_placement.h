// Where the overlays first appear, and how each is kept inside the window.
//
// The console docks at the top over the full width; the debug read-out and the frame-time
// graph sit at the left, one under the other; the settings and achievements windows go
// beside that column and below the console's area where their sizes fit, else as near to
// it as the window allows. Those are first places only: the user may move and resize the
// windows. Whatever the user did, every frame puts a window that no longer lies inside the
// display (after a resize, a scale change or a drag) back inside it, shrunk if it is larger.
//
// The performance HUD is placed every frame instead: in the corner its setting names,
// moved along the display's edge away from the corner until it clears the windows it
// must never cover (the console, the debug read-out, the achievement toast's place).
#pragma once

#include <optional>
#include <span>
#include <string_view>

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

/// A corner of the display.
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };
/// The setting texts of the corners, in Corner order.
inline constexpr std::string_view kCornerNames[] = {"top-left", "top-right", "bottom-left", "bottom-right"};
/// The corner of a setting text; none for another text.
std::optional<Corner> ParseCorner(std::string_view text) noexcept;

/// A rectangle on the display.
struct Rect {
  ImVec2 min;  ///< top-left
  ImVec2 max;  ///< bottom-right
};

/// Top-left corner of a window of `size` in `corner`, the margin from the edges, moved
/// down (top corners) or up (bottom corners) past every rectangle of `keep_clear` that it
/// would cover, with the margin between. Kept inside the display; where the display is
/// too small for it to clear them all, it still lies inside.
ImVec2 CornerPos(Corner corner, ImVec2 display, ImVec2 size, std::span<const Rect> keep_clear) noexcept;

/// Before the window's Begin: limits its size to the display and, when the window as
/// last drawn leaves the display, moves it back inside. Nothing for a window not yet drawn.
void KeepInside(const char* window_name, ImVec2 display);

}  // namespace tov::ui::placement
