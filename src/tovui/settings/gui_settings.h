// The GUI layer's own settings (scope "ui.gui"): the user's size factor on top of the
// display's scale, and the length, corner and opacity of the frame-time graph (the HUD).
//
// While no layer holds a value for ui.gui.scale, the scale follows the display: a whole
// step (so the pixel font stays crisp) from the window's height, one per 1000 pixels
// (1 below 1000, 2 from 1000 such as 1080p, 3 from 2000 such as 2160p, at most 4), and
// at least the display's content scale rounded to a whole step. A value the user sets,
// even 1, replaces that choice and multiplies the display's content scale as it is.
//
// They live apart from the "ui" window settings so that those keep their set and order;
// the module registers both owners with the host's registry.
#pragma once

#include <cstdint>
#include <string>

#include "tov/base/settings.h"

namespace tov::ui {

/// Settings of the GUI layer, readable and writable from any thread.
class GuiSettings : public SettingOwner {
 public:
  /// Smallest and largest user size factor.
  static constexpr double kMinScale = 0.5;
  static constexpr double kMaxScale = 4.0;
  /// Fewest and most frames the frame-time graph keeps.
  static constexpr int kMinGraphFrames = 16;
  static constexpr int kMaxGraphFrames = 4096;
  /// Faintest and fullest background of the performance HUD.
  static constexpr double kMinHudOpacity = 0.1;
  static constexpr double kMaxHudOpacity = 1.0;

  /// The settings at their defaults, not yet registered anywhere.
  GuiSettings();
  ~GuiSettings() override;

  /// Size of every overlay and dialog on top of the display's content scale; 1.0 keeps
  /// the display's own, 2.0 doubles it.
  Setting<double> scale;
  /// Frames shown by the frame-time graph overlay.
  Setting<int> frame_graph_frames;
  /// The corner the performance HUD sits in: "top-left", "top-right", "bottom-left" or "bottom-right".
  Setting<std::string> hud_corner;
  /// Background opacity of the performance HUD, 0.1 to 1.
  Setting<double> hud_opacity;
};

/// The scale the GUI is drawn at: the display's content scale times the user's factor,
/// each taken as 1.0 when it is not a positive finite number.
float EffectiveGuiScale(float content_scale, double user_scale) noexcept;

/// The whole-step scale chosen for a window of this height (pixels) on a display of this
/// content scale, used while the user has not set ui.gui.scale.
float AutomaticGuiScale(float content_scale, std::int32_t window_height) noexcept;

/// Whether the scale follows the display: no layer holds a value for ui.gui.scale.
bool IsGuiScaleAutomatic(const GuiSettings& settings);

/// The scale the GUI is drawn at for this window: the automatic one while ui.gui.scale is
/// not set, otherwise EffectiveGuiScale with the user's factor.
float GuiScaleInUse(const GuiSettings& settings, float content_scale, std::int32_t window_height);

/// One line for the user saying which scale is in use and where it comes from.
std::string GuiScaleText(float in_use, bool automatic);

}  // namespace tov::ui
