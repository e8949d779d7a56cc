/*
 * Sets up the "ui.gui" settings with their bounds and works out the factor the GUI is drawn at.
 * GuiScaleInUse picks the rule: while the scale is still on its default layer, the factor comes
 * from window height and display, otherwise from the display's factor times the user's. No result
 * is stored, so a changed setting or window counts from the next call.
 */
#include "settings/gui_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "settings/setting_bounds.h"

namespace tov::ui {

GuiSettings::GuiSettings()
    : SettingOwner("ui.gui"),
      scale(*this, "scale", 1.0, "Size of overlays and dialogs on top of the display's scale; while not set, a whole step from the window height (2 from 1000 px, 3 from 2000 px)"),
      frame_graph_frames(*this, "frame_graph_frames", 240, "Frames shown by the frame-time graph overlay"),
      hud_corner(*this, "hud_corner", std::string("top-left"), "Corner of the frame-time graph overlay",
                 std::vector<std::string>{"top-left", "top-right", "bottom-left", "bottom-right"}),
      hud_opacity(*this, "hud_opacity", 0.5, "Background opacity of the frame-time graph overlay, 0.1 to 1") {
  SetBounds(scale, kMinScale, kMaxScale);
  SetBounds(frame_graph_frames, kMinGraphFrames, kMaxGraphFrames);
  SetBounds(hud_opacity, kMinHudOpacity, kMaxHudOpacity);
}

GuiSettings::~GuiSettings() = default;

float EffectiveGuiScale(float content_scale, double user_scale) noexcept {
  // A zero, negative or non-finite factor counts as 1 on either side; 1.5 and 2 give 3.
  const double display = std::isfinite(content_scale) && content_scale > 0.0f ? content_scale : 1.0;
  const double user = std::isfinite(user_scale) && user_scale > 0.0 ? user_scale : 1.0;
  return static_cast<float>(display * user);
}

float AutomaticGuiScale(float content_scale, std::int32_t window_height) noexcept {
  // One step per 1000 pixels of height keeps at least 500 units of layout height from
  // 1000 pixels on, enough for the settings and achievements windows.
  const int by_height = std::clamp(std::max(window_height, 0) / 1000 + 1, 1, static_cast<int>(GuiSettings::kMaxScale));
  // A display that asks for larger content (a high-density panel) gets at least that.
  int by_density = 1;
  // Tested first because lround has no defined result for NaN or infinity. A factor of 1.5 rounds
  // to 2.
  if (std::isfinite(content_scale) && content_scale > 0.0f) {
    by_density = static_cast<int>(std::clamp(std::lround(content_scale), 1L, static_cast<long>(GuiSettings::kMaxScale)));
  }
  return static_cast<float>(std::max(by_height, by_density));
}

// The layer decides, not the value: a scale explicitly set to its default 1.0 is no longer
// automatic.
bool IsGuiScaleAutomatic(const GuiSettings& settings) { return settings.scale.GetLayer() == SettingLayer::Default; }

float GuiScaleInUse(const GuiSettings& settings, float content_scale, std::int32_t window_height) {
  if (IsGuiScaleAutomatic(settings)) return AutomaticGuiScale(content_scale, window_height);
  return EffectiveGuiScale(content_scale, settings.scale.Get());
}

std::string GuiScaleText(float in_use, bool automatic) {
  return fmt::format("GUI scale {:g} ({})", in_use, automatic ? "automatic" : "ui.gui.scale");
}

}  // namespace tov::ui
