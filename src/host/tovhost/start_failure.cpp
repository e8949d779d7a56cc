// The start failure's explanation; see start_failure.h.
#include "start_failure.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tov::demo {
namespace {

// Returns a view into the caller's text, so the result lives no longer than that text. Text of
// blanks alone comes back empty.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether the driver list of ui.driver (names separated by commas, as the driver selection
// reads it; empty: every driver) names at least one of the host's drivers.
bool NamesAKnownDriver(std::string_view list, const std::vector<std::string>& drivers) {
  list = Trim(list);
  if (list.empty()) return !drivers.empty();
  std::size_t start = 0;
  // The bound includes size() so that the last name, which has no comma after it, is handled like
  // the others. For "a,b" start goes 0, 2, 4 and the loop ends, as 4 is past the size of 3.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view name = Trim(list.substr(start, comma - start));
    start = comma + 1;
    if (std::find(drivers.begin(), drivers.end(), name) != drivers.end()) return true;
  }
  return false;
}

// Brings its own leading space, so the messages can put it right behind the quoted value and read
// well without it too.
std::string Origin(const StartFailure& f) { return f.driver_origin.empty() ? std::string() : " " + f.driver_origin; }

}  // namespace

std::string StartFailureText(const StartFailure& f) {
  std::string out = fmt::format("tovhost: the UI did not start, {}\n", f.error.message);
  // Other error codes are explained by the module's message alone; the driver and display advice
  // below fits only Unavailable.
  if (f.error.code != ErrorCode::Unavailable) return out;
  const std::string program = f.program.empty() ? std::string("tovhost") : f.program;
  const std::string drivers = f.drivers.empty() ? std::string("none") : fmt::format("{}", fmt::join(f.drivers, ", "));

  if (!NamesAKnownDriver(f.driver_text, f.drivers)) {
    // Reached only when no listed name matched, so a host that did have a driver called "none"
    // would not get this text. A list such as "none,x" takes the other branch, as the whole
    // trimmed text is compared.
    if (Trim(f.driver_text) == "none") {
      out += fmt::format(
          "tovhost: ui.driver is \"none\"{}, so no UI driver was started, and the demo needs one for its window "
          "(\"none\" runs headless only an application that can do without a window). To run the demo without a "
          "window: {} --headless. For a window, leave ui.driver unset (UI drivers of this host: {})\n",
          Origin(f), program, drivers);
    } else {
      out += fmt::format("tovhost: ui.driver is \"{}\"{}, which names no UI driver of this host (it has: {})\n",
                         f.driver_text, Origin(f), drivers);
    }
    return out;
  }

  // The driver exists but gave no window: the display is the usual reason.
  if (f.display.empty() && !f.wayland_display && !f.sdl_video_driver) {
    // Each of the three display settings was found missing, so the text offers ways to run without
    // a real display. {0} repeats the program name in each command.
    out += fmt::format(
        "tovhost: there is no display to open the window on (DISPLAY is not set). Ways to run the demo:\n"
        "  under a virtual X server:  xvfb-run -a -s '-screen 0 1280x1024x24' {0} --set ui.fullscreen=false\n"
        "                             (with make: xvfb-run -a make demo DEMO_ARGS='--frames 120 --screenshot demo.png')\n"
        "  without any X server:      SDL_VIDEO_DRIVER=offscreen {0} --frames 3 --screenshot demo.png\n"
        "  without a window at all:   {0} --headless\n",
        program);
  } else {
    // At least one display setting exists, so the advice is to check it. DISPLAY is printed even
    // when empty, for instance when only Wayland's variable is set.
    out += fmt::format(
        "tovhost: check that the display can be reached (DISPLAY={}) or choose SDL's video driver with "
        "SDL_VIDEO_DRIVER (x11, wayland, offscreen)\n",
        f.display);
  }
  return out;
}

}  // namespace tov::demo
