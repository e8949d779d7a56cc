// The window request and the video mode, computed from ui settings.
#include "window/window_request.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "error_matchers.h"
#include "tov/host/services.h"

namespace {

using tov::SettingLayer;
using tov::ui::UISettings;

// Just enough of a graphics system to answer the driver-name question.
class NamedGraphics final : public tov::gpu::IGraphicsSystem {
 public:
  explicit NamedGraphics(std::string driver) : driver_(std::move(driver)) {}
  std::string_view GetName() const override { return "test graphics"; }
  bool IsReady() const override { return true; }
  std::string GetDriverName() const override {
    // Counts calls from a const method, which is why the counter is mutable.
    ++asked;
    return driver_;
  }
  void OnWindowResized(std::int32_t, std::int32_t) override {}
  tov::gpu::FrameStats GetFrameStats() const override { return {}; }
  void ReportFrame(double) override {}

  mutable int asked = 0;  ///< how often GetDriverName was called

 private:
  std::string driver_;
};

class WindowRequestTest : public testing::Test {
 protected:
  // Writes a setting the way the console does, and insists that it took.
  void Set(tov::SettingBase& setting, std::string_view text) {
    auto result = setting.SetText(SettingLayer::User, text);
    ASSERT_THAT(result, ::tov::test::Succeeds()) << setting.GetName() << " = " << text;
  }
  // Puts a value in place without the range checks of SetText, as a value
  // that slipped past them would arrive; the layer stays as it was.
  static void Force(tov::SettingBase& setting, std::string_view text) {
    ASSERT_TRUE(setting.ParseText(text)) << text;
    setting.Commit();
  }

  // GoogleTest builds a new fixture for each test, so every test starts from the defaults and no
  // write carries over.
  UISettings settings;
};

// The window size settings default to 0, which hands the size over to the video mode, 1280x720.
// Passing no graphics system is allowed and leaves vulkan off.
TEST_F(WindowRequestTest, DefaultsGiveFullscreenWindowOfTheVideoModeSize) {
  const tov::ui::WindowDesc desc = tov::ui::BuildWindowDesc(settings, nullptr);
  EXPECT_EQ(desc.title, "Tolvane");
  EXPECT_EQ(desc.width, 1280);
  EXPECT_EQ(desc.height, 720);
  EXPECT_EQ(desc.min_width, 0);
  EXPECT_EQ(desc.min_height, 0);
  EXPECT_EQ(desc.aspect, 0);
  EXPECT_TRUE(desc.fullscreen);
  EXPECT_FALSE(desc.fullscreen_exclusive);
  EXPECT_EQ(desc.monitor, 0);
  EXPECT_FALSE(desc.vulkan);
  // The mode size comes from ui.resolution alone. With that empty it stays 0x0, even though the
  // window is fullscreen.
  EXPECT_EQ(desc.mode_width, 0);
  EXPECT_EQ(desc.mode_height, 0);

  const tov::ui::VideoMode mode = tov::ui::ComputeVideoMode(settings);
  EXPECT_EQ(mode.width, 1280);
  EXPECT_EQ(mode.height, 720);
  EXPECT_EQ(mode.refresh_rate, 60.0f);
}

// Uses values that differ from the defaults and from each other, so a field filled from the wrong
// setting shows up. The exclusive flag is passed on even with fullscreen off.
TEST_F(WindowRequestTest, EverySettingReachesItsField) {
  Set(settings.title, "Demo");
  Set(settings.window_width, "1000");
  Set(settings.window_height, "600");
  Set(settings.min_width, "320");
  Set(settings.min_height, "200");
  Set(settings.aspect_ratio, "21:9");
  Set(settings.fullscreen, "false");
  Set(settings.fullscreen_exclusive, "true");
  Set(settings.monitor, "2");
  const tov::ui::WindowDesc desc = tov::ui::BuildWindowDesc(settings, nullptr);
  EXPECT_EQ(desc.title, "Demo");
  EXPECT_EQ(desc.width, 1000);
  EXPECT_EQ(desc.height, 600);
  EXPECT_EQ(desc.min_width, 320);
  EXPECT_EQ(desc.min_height, 200);
  // "21:9" is entry 6 of the allowed shapes, counted from 0.
  EXPECT_EQ(desc.aspect, 6);
  EXPECT_FALSE(desc.fullscreen);
  EXPECT_TRUE(desc.fullscreen_exclusive);
  EXPECT_EQ(desc.monitor, 2);
  EXPECT_EQ(desc.mode_width, 0);
  EXPECT_EQ(desc.mode_height, 0);
  // With no video mode of its own, the title sees the window's size.
  const tov::ui::VideoMode mode = tov::ui::ComputeVideoMode(settings);
  EXPECT_EQ(mode.width, 1000);
  EXPECT_EQ(mode.height, 600);
}

TEST_F(WindowRequestTest, ResolutionPresetSizesWindowModeAndVideoMode) {
  Set(settings.resolution, "1440p");
  Set(settings.window_width, "1000");  // the resolution wins over the window size
  Set(settings.window_height, "600");
  const tov::ui::WindowDesc desc = tov::ui::BuildWindowDesc(settings, nullptr);
  EXPECT_EQ(desc.width, 2560);
  EXPECT_EQ(desc.height, 1440);
  EXPECT_EQ(desc.mode_width, 2560);
  EXPECT_EQ(desc.mode_height, 1440);
  const tov::ui::VideoMode mode = tov::ui::ComputeVideoMode(settings);
  EXPECT_EQ(mode.width, 2560);
  EXPECT_EQ(mode.height, 1440);
  // Computing the video mode must only read the settings. Had it stored 2560x1440 in them, they
  // would count as configured, and later changes of the resolution would no longer reach the video
  // mode.
  EXPECT_EQ(settings.video_mode_width.GetLayer(), SettingLayer::Default);
  EXPECT_EQ(settings.video_mode_height.GetLayer(), SettingLayer::Default);
}

// Setting one video mode dimension makes the pair count as configured. The height therefore stays
// at its default of 720 and is not taken from the 2160 of the 4k preset.
TEST_F(WindowRequestTest, ConfiguredVideoModeIsNotReplacedByTheWindowSize) {
  Set(settings.resolution, "4k");
  Set(settings.video_mode_width, "800");
  const tov::ui::VideoMode mode = tov::ui::ComputeVideoMode(settings);
  EXPECT_EQ(mode.width, 800);
  EXPECT_EQ(mode.height, 720);
  // The window itself still follows the resolution.
  std::int32_t width = 0;
  std::int32_t height = 0;
  EXPECT_TRUE(tov::ui::WindowSize(settings, width, height));
  EXPECT_EQ(width, 3840);
  EXPECT_EQ(height, 2160);
}

// The mirror case: with only the height set, the width is the default 1280, not the window's 1000.
TEST_F(WindowRequestTest, ConfiguredVideoModeHeightAloneAlsoCounts) {
  Set(settings.window_width, "1000");
  Set(settings.window_height, "600");
  Set(settings.video_mode_height, "1080");
  const tov::ui::VideoMode mode = tov::ui::ComputeVideoMode(settings);
  EXPECT_EQ(mode.width, 1280);
  EXPECT_EQ(mode.height, 1080);
}

// Having been configured once leaves no trace: after the user value is cleared, the window's
// 1000x600 is used again.
TEST_F(WindowRequestTest, ClearedVideoModeFollowsTheWindowAgain) {
  Set(settings.window_width, "1000");
  Set(settings.window_height, "600");
  Set(settings.video_mode_width, "800");
  ASSERT_TRUE(settings.video_mode_width.ClearLayer(SettingLayer::User).has_value());
  const tov::ui::VideoMode mode = tov::ui::ComputeVideoMode(settings);
  EXPECT_EQ(mode.width, 1000);
  EXPECT_EQ(mode.height, 600);
}

// The two sources are never mixed: a width of 1000 without a height gives 1280x720, not 1000x720.
TEST_F(WindowRequestTest, OneMissingWindowDimensionTakesBothFromTheVideoMode) {
  Set(settings.window_width, "1000");
  std::int32_t width = 0;
  std::int32_t height = 0;
  EXPECT_TRUE(tov::ui::WindowSize(settings, width, height));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  const tov::ui::WindowDesc desc = tov::ui::BuildWindowDesc(settings, nullptr);
  EXPECT_EQ(desc.width, 1280);
  EXPECT_EQ(desc.height, 720);

  // A 0 written by the user means the same as the default 0, so the height of 900 is dropped along
  // with it.
  Set(settings.window_width, "0");
  Set(settings.window_height, "900");
  EXPECT_TRUE(tov::ui::WindowSize(settings, width, height));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
}

TEST_F(WindowRequestTest, UnusableResolutionFallsBackToWindowSize) {
  // The setting accepts this text, as Set insists, but a zero dimension makes it useless as a
  // size, so the window settings decide.
  Set(settings.resolution, "1920x0");
  Set(settings.window_width, "1024");
  Set(settings.window_height, "768");
  std::int32_t width = 0;
  std::int32_t height = 0;
  EXPECT_TRUE(tov::ui::WindowSize(settings, width, height));
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 768);
  // The variables still hold 1024 and 768 here, so the zeros show that ModeSize writes its outputs
  // even when there is no usable resolution.
  tov::ui::ModeSize(settings, width, height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

TEST_F(WindowRequestTest, HugeResolutionIsClampedOnlyInTheVideoMode) {
  Set(settings.resolution, "8000x8000");
  const tov::ui::VideoMode mode = tov::ui::ComputeVideoMode(settings);
  // 4095 is the maximum of the video mode settings, and it also limits a size that came from the
  // resolution.
  EXPECT_EQ(mode.width, 4095);
  EXPECT_EQ(mode.height, 4095);
  // The window request goes to the driver as the user asked.
  const tov::ui::WindowDesc desc = tov::ui::BuildWindowDesc(settings, nullptr);
  EXPECT_EQ(desc.width, 8000);
  EXPECT_EQ(desc.height, 8000);
  EXPECT_EQ(desc.mode_width, 8000);
  EXPECT_EQ(desc.mode_height, 8000);
}

TEST_F(WindowRequestTest, ResolutionBeyondTheWindowBoundKeepsToTheBoundOfTheSizeSettings) {
  // Each text names a size that fits 32 bits; the window and mode sizes keep to 16384,
  // the maximum ui.window_width and ui.window_height allow.
  struct Case {
    const char* text;
    std::int32_t width, height;
  };
  // Each dimension is limited separately and the proportions are not kept: 60115x1 becomes
  // 16384x1. 2147483647 is the largest 32-bit signed value, and the last row shows that 16384
  // itself passes unchanged.
  const Case cases[] = {{"60115x1", 16384, 1}, {"1x2147483647", 1, 16384}, {"16385x16384", 16384, 16384},
                        {"16384x16383", 16384, 16383}};
  for (const Case& c : cases) {
    Set(settings.resolution, c.text);
    const tov::ui::WindowDesc desc = tov::ui::BuildWindowDesc(settings, nullptr);
    EXPECT_EQ(desc.width, c.width) << c.text;
    EXPECT_EQ(desc.height, c.height) << c.text;
    EXPECT_EQ(desc.mode_width, c.width) << c.text;
    EXPECT_EQ(desc.mode_height, c.height) << c.text;
  }
}

// 640 and 480 are the minimums of the video mode settings, applied here to a size taken from the
// window.
TEST_F(WindowRequestTest, SmallWindowIsRaisedToTheSmallestVideoMode) {
  Set(settings.window_width, "100");
  Set(settings.window_height, "50");
  const tov::ui::VideoMode mode = tov::ui::ComputeVideoMode(settings);
  EXPECT_EQ(mode.width, 640);
  EXPECT_EQ(mode.height, 480);
}

TEST_F(WindowRequestTest, RefreshRateIsClamped) {
  struct Case {
    std::string_view text;
    float reported;
  };
  // Covers both limits, values outside them and 59.94, which passes through. 1e300 fits a double
  // but not a float, so the limit has to be applied before the rate is narrowed.
  const Case cases[] = {{"500", 240.0f}, {"10", 24.0f}, {"0", 24.0f}, {"-5", 24.0f},
                        {"240", 240.0f}, {"24", 24.0f}, {"59.94", 59.94f}, {"1e300", 240.0f}};
  for (const Case& c : cases) {
    // The setting's own bounds refuse most of these; force them in to see
    // that the reported rate is safe whatever the stored value is.
    Force(settings.video_mode_refresh_rate, c.text);
    EXPECT_EQ(tov::ui::ComputeVideoMode(settings).refresh_rate, c.reported) << c.text;
  }
}

TEST_F(WindowRequestTest, WindowSizeFailsWithoutUsableVideoMode) {
  // The window size settings are 0, so the size falls back to the video mode, which is now 0x720
  // and not usable.
  Force(settings.video_mode_width, "0");
  // Starting at -1 proves that the failing call still writes both values.
  std::int32_t width = -1;
  std::int32_t height = -1;
  EXPECT_FALSE(tov::ui::WindowSize(settings, width, height));
  EXPECT_EQ(width, 0);  // the video mode values are written out anyway
  EXPECT_EQ(height, 720);
  const tov::ui::WindowDesc desc = tov::ui::BuildWindowDesc(settings, nullptr);
  // The window request raises the missing width to 1, while the video mode below raises it to its
  // own minimum of 640.
  EXPECT_EQ(desc.width, 1);
  EXPECT_EQ(desc.height, 720);
  const tov::ui::VideoMode mode = tov::ui::ComputeVideoMode(settings);
  EXPECT_EQ(mode.width, 640);
  EXPECT_EQ(mode.height, 720);
}

TEST_F(WindowRequestTest, TitleFallsBackWhenEmpty) {
  EXPECT_EQ(tov::ui::WindowTitleText(settings), "Tolvane");
  Set(settings.title, "My Title");
  EXPECT_EQ(tov::ui::WindowTitleText(settings), "My Title");
  EXPECT_EQ(tov::ui::BuildWindowDesc(settings, nullptr).title, "My Title");
  // An empty text written by the user brings the fallback back too; what counts is the text, not
  // whether the setting was ever written.
  Set(settings.title, "");
  EXPECT_EQ(tov::ui::WindowTitleText(settings), "Tolvane");
}

TEST_F(WindowRequestTest, VulkanOnlyForTheExactDriverName) {
  struct Case {
    std::string_view driver;
    bool vulkan;
  };
  const Case cases[] = {{"vulkan", true}, {"Vulkan", false}, {"vulkan ", false},
                        {"opengl", false}, {"", false}};
  for (const Case& c : cases) {
    NamedGraphics graphics{std::string(c.driver)};
    EXPECT_EQ(tov::ui::BuildWindowDesc(settings, &graphics).vulkan, c.vulkan) << c.driver;
    // Each case has its own graphics object, so the count starts at 0 and building one request
    // must ask for the name exactly once.
    EXPECT_EQ(graphics.asked, 1);
  }
  // The explicit length of 7 keeps the null character after the six letters. A comparison that
  // stopped at the null would wrongly take this name for "vulkan".
  NamedGraphics embedded{std::string("vulkan\0", 7)};
  EXPECT_FALSE(tov::ui::BuildWindowDesc(settings, &embedded).vulkan);
}

TEST_F(WindowRequestTest, AspectRatioBecomesItsCode) {
  Set(settings.aspect_ratio, "16:10");
  EXPECT_EQ(tov::ui::BuildWindowDesc(settings, nullptr).aspect, 4);
  // Going back to "stretch" after "16:10" shows that the code follows the current value, from 4
  // back to 0.
  Set(settings.aspect_ratio, "stretch");
  EXPECT_EQ(tov::ui::BuildWindowDesc(settings, nullptr).aspect, 0);
}

}  // namespace
