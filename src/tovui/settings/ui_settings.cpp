// The settings of the UI module (scope "ui").
//
// The members are constructed in declaration order, which is also the order
// they register with the owner and the order the settings browser lists them.
// Everything that can fail (allocation of names, help texts, the list of
// shapes) happens inside a member's own construction, so a failure unwinds
// only the members already built, in reverse order, and then the owner. The
// constructor body only fills bounds, which cannot fail.
#include "tov/ui/ui_settings.h"

#include <string>
#include <vector>

#include "resolution.h"
#include "setting_bounds.h"

namespace tov::ui {
namespace {

std::vector<std::string> AspectRatioList() {
  return std::vector<std::string>(kAspectRatioValues.begin(), kAspectRatioValues.end());
}

}  // namespace

UISettings::UISettings()
    : SettingOwner("ui"),
      driver(*this, "driver", std::string("sdl3"),
             "UI driver, none for headless in an app that does not require a UI", ApplyMode::ReadOnlyAfterStartup),
      title(*this, "title", std::string(), "Window title, the app name when empty"),
      window_width(*this, "window_width", 0, "Window width, 0 for the video mode width"),
      window_height(*this, "window_height", 0, "Window height, 0 for the video mode height"),
      fullscreen(*this, "fullscreen", true, "Fullscreen"),
      fullscreen_exclusive(*this, "fullscreen_exclusive", false, "Exclusive fullscreen"),
      monitor(*this, "monitor", 0, "Display to open on"),
      min_width(*this, "min_width", 0, "Smallest window width"),
      min_height(*this, "min_height", 0, "Smallest window height"),
      aspect_ratio(*this, "aspect_ratio", std::string("stretch"), "Window shape", AspectRatioList()),
      resolution(*this, "resolution", std::string(),
                 "Video mode preset or WxH, empty to use the ui.video_mode_* settings"),
      video_mode_width(*this, "video_mode_width", 1280, "Video mode width the title sees", ApplyMode::RequiresRestart),
      video_mode_height(*this, "video_mode_height", 720, "Video mode height the title sees",
                        ApplyMode::RequiresRestart),
      video_mode_refresh_rate(*this, "video_mode_refresh_rate", 60.0, "Refresh rate the title sees",
                              ApplyMode::RequiresRestart),
      cursor_timeout(*this, "cursor_timeout", 0.0, "Seconds before an idle cursor hides, 0 never hides") {
  // Window sizes go up to 16384; the video mode stops at 4095, which is
  // also where the reported mode is clamped.
  SetBounds(window_width, 0.0, 16384.0);
  SetBounds(window_height, 0.0, 16384.0);
  SetBounds(monitor, 0.0, 16.0);
  SetBounds(min_width, 0.0, 16384.0);
  SetBounds(min_height, 0.0, 16384.0);
  SetBounds(video_mode_width, 640.0, 4095.0);
  SetBounds(video_mode_height, 480.0, 4095.0);
  SetBounds(video_mode_refresh_rate, 24.0, 240.0);
  SetBounds(cursor_timeout, 0.0, 3600.0);
}

UISettings::~UISettings() {
  // The lists of allowed texts were made here, from the module's memory blocks; the base
  // library's setting destructor would free them outside the module, where the block
  // counters never see them go. Release them on this side.
  std::vector<std::string>().swap(aspect_ratio.EditConstraints().allowed_values);
}

}  // namespace tov::ui
