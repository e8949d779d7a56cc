// The GUI layer's own settings (scope "ui.gui"): the user's size factor on top of the
// display's scale, and the length of the frame-time graph.
//
// They live apart from the "ui" window settings so that those keep their set and order;
// the module registers both owners with the host's registry.
#pragma once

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

  /// The settings at their defaults, not yet registered anywhere.
  GuiSettings();
  ~GuiSettings() override;

  /// Size of every overlay and dialog on top of the display's content scale; 1.0 keeps
  /// the display's own, 2.0 doubles it.
  Setting<double> scale;
  /// Frames shown by the frame-time graph overlay.
  Setting<int> frame_graph_frames;
};

/// The scale the GUI is drawn at: the display's content scale times the user's factor,
/// each taken as 1.0 when it is not a positive finite number.
float EffectiveGuiScale(float content_scale, double user_scale) noexcept;

}  // namespace tov::ui
