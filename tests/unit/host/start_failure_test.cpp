// What the demo host says when the UI module does not start: a ui.driver that names no UI
// driver is said as such (never blamed on the display), and only a driver that exists but
// opened no window points at the display.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>

#include "start_failure.h"

namespace tov::demo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks the wording of StartFailureText against hand-built StartFailure records, so no UI module
// or display is needed. Failure() fills in a record, and some cases then override one field. The
// loop formats each record once and looks for fragments that must and must not appear, so wording
// outside those fragments may change freely.
constexpr const char* kNoDriver = "no UI driver is available";

// Leaves driver_origin at its default; only the command line case sets it and expects its text
// after the quoted driver.
StartFailure Failure(std::string driver, std::string display) {
  StartFailure f;
  f.error = Error{ErrorCode::Unavailable, kNoDriver, 0};
  f.driver_text = std::move(driver);
  // With sdl3 as the one known driver, "x11,sdl3" counts as known, while " sdl " does not: a mere
  // prefix is no match.
  f.drivers = {"sdl3"};
  f.display = std::move(display);
  f.program = "build/src/host/tovhost";
  return f;
}

TEST(StartFailureText, TellsWhatReallyStoppedTheStart) {
  struct Case {
    const char* name;
    StartFailure failure;
    std::vector<std::string> says;
    // Matching is case-sensitive, so "display" here does not rule out "DISPLAY".
    std::vector<std::string> never;
  };
  StartFailure none_on_command_line = Failure("none", ":0");
  none_on_command_line.driver_origin = "(set on the command line)";
  StartFailure lost_display = Failure("sdl3", ":7");
  StartFailure no_display = Failure("", "");
  StartFailure other_error = Failure("none", ":0");
  // The driver is still "none", so this shows that the error code, not the setting alone, decides
  // whether ui.driver is mentioned.
  other_error.error = Error{ErrorCode::MissingDependency, "the UI module finds no audio or graphics system", 0};
  const Case cases[] = {
      {"driver none",
       none_on_command_line,
       {"tovhost: the UI did not start, no UI driver is available\n",
        "ui.driver is \"none\" (set on the command line), so no UI driver was started, and the demo needs one",
        "build/src/host/tovhost --headless", "UI drivers of this host: sdl3"},
       {"display"}},
      {"driver misspelt",
       Failure(" sdl ", ":0"),
       {"ui.driver is \" sdl \", which names no UI driver of this host (it has: sdl3)"},
       {"display", "--headless"}},
      {"one known name in a list is a known driver", Failure("x11,sdl3", ":7"),
       {"check that the display can be reached (DISPLAY=:7)"}, {"names no UI driver"}},
      {"display not reached", lost_display, {"check that the display can be reached (DISPLAY=:7)"}, {"ui.driver"}},
      {"no display at all",
       no_display,
       {"there is no display to open the window on (DISPLAY is not set)",
        "SDL_VIDEO_DRIVER=offscreen build/src/host/tovhost --frames 3"},
       {"ui.driver"}},
      {"other errors carry only their own reason",
       other_error,
       {"tovhost: the UI did not start, the UI module finds no audio or graphics system\n"},
       {"ui.driver", "display"}},
  };
  for (const Case& c : cases) {
    const std::string text = StartFailureText(c.failure);
    for (const std::string& part : c.says) EXPECT_THAT(text, HasSubstr(part)) << c.name;
    for (const std::string& part : c.never) EXPECT_THAT(text, Not(HasSubstr(part))) << c.name;
    // Also fails on an empty text.
    EXPECT_TRUE(text.ends_with('\n')) << c.name;
  }
}

}  // namespace
}  // namespace tov::demo
