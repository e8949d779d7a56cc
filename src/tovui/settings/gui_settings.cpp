/*
 * Gives the two GUI settings their defaults and limits, and multiplies display and user scale into
 * one factor.
 */
#include "settings/gui_settings.h"

#include <cmath>

namespace tov::ui {
namespace {

void SetBounds(SettingBase& setting, double minimum, double maximum) noexcept {
  SettingConstraints& constraints = setting.EditConstraints();
  constraints.minimum = minimum;
  constraints.maximum = maximum;
}

}  // namespace

GuiSettings::GuiSettings()
    : SettingOwner("ui.gui"),
      scale(*this, "scale", 1.0, "Size of overlays and dialogs on top of the display's scale, 1 for the display's own"),
      frame_graph_frames(*this, "frame_graph_frames", 240, "Frames shown by the frame-time graph overlay") {
  // Only limits are written here, so the defaults 1.0 and 240 must already lie inside them.
  SetBounds(scale, kMinScale, kMaxScale);
  SetBounds(frame_graph_frames, kMinGraphFrames, kMaxGraphFrames);
}

GuiSettings::~GuiSettings() = default;

float EffectiveGuiScale(float content_scale, double user_scale) noexcept {
  // An unusable factor drops out and the other still counts: 0 with 2.0 gives 2.0, 1.5 with 2.0
  // gives 3.0.
  const double display = std::isfinite(content_scale) && content_scale > 0.0f ? content_scale : 1.0;
  const double user = std::isfinite(user_scale) && user_scale > 0.0 ? user_scale : 1.0;
  return static_cast<float>(display * user);
}

}  // namespace tov::ui
