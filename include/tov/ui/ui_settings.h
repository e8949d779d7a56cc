// The UI module's settings (scope "ui"). The class is exported by the
// module so that a host can construct and read it.
#pragma once

#include <cstdint>
#include <string>

#include "tov/base/export.h"
#include "tov/base/settings.h"

namespace tov::ui {

/// Every setting of the UI module, in registration order. Settings may be
/// read and written from any thread (tov/base/settings.h).
class TOV_VISIBLE UISettings : public SettingOwner {
 public:
  /// The fifteen settings at their defaults, not yet registered anywhere.
  UISettings();
  /// Destroys the settings; the owner must be unregistered first.
  ~UISettings() override;

  Setting<std::string> driver;            ///< UI driver, "none" for headless
  Setting<std::string> title;             ///< window title
  Setting<int> window_width;              ///< window width, 0 for the video mode's
  Setting<int> window_height;             ///< window height, 0 for the video mode's
  Setting<bool> fullscreen;               ///< fullscreen
  Setting<bool> fullscreen_exclusive;     ///< exclusive fullscreen
  Setting<int> monitor;                   ///< display index
  Setting<int> min_width;                 ///< smallest window width
  Setting<int> min_height;                ///< smallest window height
  Setting<std::string> aspect_ratio;      ///< window shape
  Setting<std::string> resolution;        ///< preset or WxH
  Setting<int> video_mode_width;          ///< video mode width the title sees
  Setting<int> video_mode_height;         ///< video mode height the title sees
  Setting<double> video_mode_refresh_rate;  ///< refresh rate the title sees
  Setting<double> cursor_timeout;         ///< seconds before an idle cursor hides
};

}  // namespace tov::ui
