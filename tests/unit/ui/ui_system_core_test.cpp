// UISystem pieces that the module's interfaces cannot reach: the windowed loop's wait
// decision (only visible in a race through the interfaces: work arriving between the
// loop's first run of the queue and the driver's wait) and a second Start of the system
// itself (the module refuses it before the system is asked).
#include <gtest/gtest.h>

#include "error_matchers.h"
#include "system/ui_system.h"
#include "system/ui_system_state.h"
#include "tov/host/host_services.h"

namespace tov::ui {
namespace {

using test::FailsWith;

struct WaitCase {
  const char* label;
  const char* cursor_timeout;  // ui.cursor_timeout
  bool idle_hidden;            // the idle timer already hid the cursor
  bool work_queued;
  std::uint32_t timeout_ms;
  std::uint32_t expected;
};

class DriverWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(DriverWaitTest, FollowsTimeoutIdleTimerAndQueue) {
  const WaitCase& c = GetParam();
  UISystem system;
  ASSERT_TRUE(system.settings.cursor_timeout.SetText(SettingLayer::User, c.cursor_timeout));
  system.state->cursor_idle_hidden = c.idle_hidden;
  if (c.work_queued) system.state->work_queue.push_back([] {});
  EXPECT_EQ(system.DriverWait(c.timeout_ms), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverWaitTest,
    ::testing::Values(WaitCase{"Plain", "0", false, false, 1000, 1000},
                      WaitCase{"ZeroStaysZero", "0", false, false, 0, 0},
                      WaitCase{"QueuedWorkMeansNoWait", "0", false, true, 1000, 0},
                      WaitCase{"IdleTimerCapsTheWait", "2", false, false, 1000, 250},
                      WaitCase{"ShortTimeoutBelowTheCap", "2", false, false, 100, 100},
                      WaitCase{"HiddenCursorNeedsNoCap", "2", true, false, 1000, 1000},
                      WaitCase{"QueuedWorkBeatsTheCap", "2", false, true, 1000, 0}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.label); });

TEST(UISystemStartTest, SecondStartFailsAndChangesNothing) {
  host::AudioSystem audio;
  host::GraphicsSystem graphics;
  host::SettingsRegistry registry;
  host::Logger logger;
  UISystem system;
  ASSERT_TRUE(system.Start(nullptr, nullptr, &audio, &graphics, &registry, &logger));
  EXPECT_TRUE(system.IsStarted());
  EXPECT_TRUE(system.IsHeadless());
  EXPECT_TRUE(system.IsUIThread());

  host::AudioSystem other_audio;
  Result<void> again = system.Start(nullptr, nullptr, &other_audio, &graphics, &registry, &logger);
  EXPECT_THAT(again, FailsWith(ErrorCode::InvalidState, "the UI system already started"));
  EXPECT_EQ(system.state->audio, &audio);
  EXPECT_TRUE(system.IsStarted());

  system.Stop();
  EXPECT_FALSE(system.IsStarted());
  EXPECT_EQ(system.state->audio, nullptr);
  system.Stop();  // idle: nothing
  EXPECT_TRUE(system.Start(nullptr, nullptr, &audio, &graphics, &registry, &logger)) << "a stopped system starts again";
}

}  // namespace
}  // namespace tov::ui
