// What the demo host tells the user when the UI module does not start: the module's
// reason, and then what really stopped it with what to do about it. A ui.driver that
// names no UI driver of this host ("none", a typo) is said as such; only when the driver
// exists is the display the likely cause.
#pragma once

#include <string>
#include <vector>

#include "tov/base/error.h"

namespace tov::demo {

/// Everything the explanation depends on, gathered by the host.
struct StartFailure {
  Error error;                        ///< what Start returned
  std::string driver_text;            ///< the text of ui.driver
  std::string driver_origin;          ///< where it was set ("on the command line", ...); empty: its default
  std::vector<std::string> drivers;   ///< the names of the host's UI drivers, preferred first
  std::string display;                ///< $DISPLAY (empty: not set)
  bool wayland_display = false;       ///< $WAYLAND_DISPLAY is set
  bool sdl_video_driver = false;      ///< $SDL_VIDEO_DRIVER is set
  std::string program;                ///< how the host was started (argv[0])
};

/// The lines to print, each beginning with "tovhost: " and ending with a line feed.
std::string StartFailureText(const StartFailure& failure);

}  // namespace tov::demo
