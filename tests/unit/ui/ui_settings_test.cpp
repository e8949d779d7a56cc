// The ui settings: names, order, types, defaults, help texts, bounds,
// allowed shapes and apply modes, as the host and the settings browser see
// them through the owner.
#include "tov/ui/ui_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/apply_mode.h"
#include "settings/gui_settings.h"
#include "settings/resolution.h"

namespace {

using tov::SettingBase;
using tov::SettingLayer;
using tov::SettingType;

// One row of the expected registration. An empty minimum or maximum means that the setting has no
// bound on that side, and apply_mode is the code that ApplyModeText turns into words.
struct ExpectedSetting {
  std::string_view name;
  SettingType type;
  std::string_view default_text;
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::uint8_t apply_mode;
  std::string_view help;
};

constexpr std::optional<double> kNone = std::nullopt;

// The order of the rows counts, as row i is compared with registered setting i. Defaults are
// written as texts whatever the type, because they are checked against GetDefaultText;
// TypedDefaults looks at the values behind them.
const ExpectedSetting kExpected[] = {
    {"ui.driver", SettingType::String, "sdl3", kNone, kNone, 2,
     "UI driver, none for headless in an app that does not require a UI"},
    {"ui.title", SettingType::String, "", kNone, kNone, 0, "Window title, the app name when empty"},
    {"ui.window_width", SettingType::I32, "0", 0.0, 16384.0, 0, "Window width, 0 for the video mode width"},
    {"ui.window_height", SettingType::I32, "0", 0.0, 16384.0, 0, "Window height, 0 for the video mode height"},
    {"ui.fullscreen", SettingType::Bool, "true", kNone, kNone, 0, "Fullscreen"},
    {"ui.fullscreen_exclusive", SettingType::Bool, "false", kNone, kNone, 0, "Exclusive fullscreen"},
    {"ui.monitor", SettingType::I32, "0", 0.0, 16.0, 0, "Display to open on"},
    {"ui.min_width", SettingType::I32, "0", 0.0, 16384.0, 0, "Smallest window width"},
    {"ui.min_height", SettingType::I32, "0", 0.0, 16384.0, 0, "Smallest window height"},
    {"ui.aspect_ratio", SettingType::String, "stretch", kNone, kNone, 0, "Window shape"},
    {"ui.resolution", SettingType::String, "", kNone, kNone, 0,
     "Video mode preset or WxH, empty to use the ui.video_mode_* settings"},
    {"ui.video_mode_width", SettingType::I32, "1280", 640.0, 4095.0, 1, "Video mode width the title sees"},
    {"ui.video_mode_height", SettingType::I32, "720", 480.0, 4095.0, 1, "Video mode height the title sees"},
    {"ui.video_mode_refresh_rate", SettingType::F64, "60", 24.0, 240.0, 1, "Refresh rate the title sees"},
    {"ui.cursor_timeout", SettingType::F64, "0", 0.0, 3600.0, 0,
     "Seconds before an idle cursor hides, 0 never hides"},
};

// A setting added to the class needs a row in kExpected, an entry at the same position in the
// members array of the next test, and a new count where 15 is written out.
TEST(UISettings, RegistersFifteenSettingsInOrderWithTheirRecords) {
  tov::ui::UISettings settings;
  EXPECT_EQ(settings.GetScope(), "ui");
  const std::vector<SettingBase*> registered = settings.GetSettings();
  // Ends the test on a mismatch, because the loop would otherwise read past the end of kExpected
  // or leave rows unchecked.
  ASSERT_EQ(registered.size(), std::size(kExpected));
  for (std::size_t i = 0; i < registered.size(); ++i) {
    const ExpectedSetting& want = kExpected[i];
    const SettingBase& got = *registered[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.GetName(), want.name);
    EXPECT_EQ(got.GetType(), want.type);
    EXPECT_EQ(got.GetDefaultText(), want.default_text);
    // No layer has been written yet, so the current text must equal the default and the layer must
    // be reported as Default.
    EXPECT_EQ(got.GetText(), want.default_text);
    EXPECT_EQ(got.GetHelp(), want.help);
    EXPECT_EQ(got.GetLayer(), SettingLayer::Default);
    // Compared by address: the setting must refer back to this very object, not to another one
    // with equal contents.
    EXPECT_EQ(&got.GetOwner(), &settings);
    const tov::SettingConstraints& constraints = got.GetConstraints();
    EXPECT_EQ(constraints.minimum, want.minimum);
    EXPECT_EQ(constraints.maximum, want.maximum);
    EXPECT_EQ(constraints.apply_mode, want.apply_mode);
    EXPECT_EQ(constraints.hidden, 0);
    EXPECT_EQ(constraints.bind, 0);
    // The aspect ratio has a list of allowed texts, which a test of its own covers. The other
    // settings must leave theirs empty, string settings such as ui.driver included.
    if (want.name != "ui.aspect_ratio") {
      EXPECT_TRUE(constraints.allowed_values.empty());
    }
  }
}

// Compares addresses, so two members registered in swapped places, or a registered copy, are
// caught even where types and values are the same, as with window_width and window_height.
TEST(UISettings, MembersAreTheRegisteredSettings) {
  tov::ui::UISettings settings;
  const std::vector<SettingBase*> registered = settings.GetSettings();
  ASSERT_EQ(registered.size(), 15u);
  // The entries stand in registration order, read from left to right and then down. The index
  // printed on a failure is a position in this list.
  const SettingBase* members[] = {
      &settings.driver,          &settings.title,
      &settings.window_width,    &settings.window_height,
      &settings.fullscreen,      &settings.fullscreen_exclusive,
      &settings.monitor,         &settings.min_width,
      &settings.min_height,      &settings.aspect_ratio,
      &settings.resolution,      &settings.video_mode_width,
      &settings.video_mode_height, &settings.video_mode_refresh_rate,
      &settings.cursor_timeout,
  };
  for (std::size_t i = 0; i < registered.size(); ++i) EXPECT_EQ(registered[i], members[i]) << i;
}

TEST(UISettings, TypedDefaults) {
  tov::ui::UISettings settings;
  EXPECT_EQ(settings.driver.Get(), "sdl3");
  EXPECT_EQ(settings.title.Get(), "");
  EXPECT_EQ(settings.window_width.Get(), 0);
  EXPECT_EQ(settings.window_height.Get(), 0);
  EXPECT_TRUE(settings.fullscreen.Get());
  EXPECT_FALSE(settings.fullscreen_exclusive.Get());
  EXPECT_EQ(settings.monitor.Get(), 0);
  EXPECT_EQ(settings.aspect_ratio.Get(), "stretch");
  EXPECT_EQ(settings.resolution.Get(), "");
  EXPECT_EQ(settings.video_mode_width.Get(), 1280);
  EXPECT_EQ(settings.video_mode_height.Get(), 720);
  EXPECT_EQ(settings.video_mode_refresh_rate.Get(), 60.0);
  EXPECT_EQ(settings.cursor_timeout.Get(), 0.0);
}

TEST(UISettings, AspectRatioListsTheEightShapesInCodeOrder) {
  tov::ui::UISettings settings;
  const std::vector<std::string> expected = {"stretch", "4:3", "5:4", "3:2", "16:10", "16:9", "21:9", "32:9"};
  const auto& allowed = settings.aspect_ratio.GetConstraints().allowed_values;
  // The loop that follows depends on this order. AspectCode also gives 0 for a text it does not
  // know, so only the entries after "stretch" can show there that a name is really recognised.
  EXPECT_EQ(allowed, expected);
  // The shape code handed to the driver is the index in this very list.
  for (std::size_t i = 0; i < allowed.size(); ++i) EXPECT_EQ(tov::ui::AspectCode(allowed[i]), i) << allowed[i];
}

// A refused write reports failure and keeps the earlier value; it is not cut to the nearest bound.
TEST(UISettings, ConstraintsAreEnforcedOnWrites) {
  tov::ui::UISettings settings;
  EXPECT_TRUE(settings.aspect_ratio.SetText(SettingLayer::User, "21:9").has_value());
  EXPECT_EQ(settings.aspect_ratio.Get(), "21:9");
  // Allowed values are compared exactly, so the capital S alone is enough for a refusal. "21:9"
  // must survive both refused writes.
  EXPECT_FALSE(settings.aspect_ratio.SetText(SettingLayer::User, "Stretch").has_value());
  EXPECT_FALSE(settings.aspect_ratio.SetText(SettingLayer::User, "17:9").has_value());
  EXPECT_EQ(settings.aspect_ratio.Get(), "21:9");

  // The bounds are inclusive: 16 is accepted, and it stays when 17 and -1 are refused.
  EXPECT_TRUE(settings.monitor.SetText(SettingLayer::User, "16").has_value());
  EXPECT_FALSE(settings.monitor.SetText(SettingLayer::User, "17").has_value());
  EXPECT_FALSE(settings.monitor.SetText(SettingLayer::User, "-1").has_value());
  EXPECT_EQ(settings.monitor.Get(), 16);

  EXPECT_TRUE(settings.cursor_timeout.SetText(SettingLayer::User, "3600").has_value());
  EXPECT_FALSE(settings.cursor_timeout.SetText(SettingLayer::User, "3600.5").has_value());
  EXPECT_EQ(settings.cursor_timeout.Get(), 3600.0);

  // 16385 and 4096 are each one above their maximum. Neither setting has accepted a write before,
  // so both must still hold their defaults.
  EXPECT_FALSE(settings.window_width.SetText(SettingLayer::User, "16385").has_value());
  EXPECT_FALSE(settings.video_mode_width.SetText(SettingLayer::User, "4096").has_value());
  EXPECT_EQ(settings.window_width.Get(), 0);
  EXPECT_EQ(settings.video_mode_width.Get(), 1280);
}

// The GUI's own settings ("ui.gui") take their ranges the same way: the ends are accepted,
// a step beyond either is refused and leaves the value.
TEST(GuiSettings, BoundsAreEnforcedOnWrites) {
  tov::ui::GuiSettings settings;
  // The bounds are kept as texts because SetText takes text. They are turned into numbers where
  // they are compared with the constraints.
  struct Case {
    SettingBase* setting;
    const char* lowest;
    const char* below;
    const char* highest;
    const char* above;
  };
  // The step beyond a bound is 0.01 for the scale and 1 for the number of frames. Pointers to the
  // base type let one loop cover both settings.
  const Case cases[] = {
      {&settings.scale, "0.5", "0.49", "4", "4.01"},
      {&settings.frame_graph_frames, "16", "15", "4096", "4097"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting->GetName());
    EXPECT_EQ(c.setting->GetConstraints().minimum, std::stod(c.lowest));
    EXPECT_EQ(c.setting->GetConstraints().maximum, std::stod(c.highest));
    EXPECT_TRUE(c.setting->SetText(SettingLayer::User, c.lowest).has_value());
    EXPECT_FALSE(c.setting->SetText(SettingLayer::User, c.below).has_value());
    // The highest value is written last, so the final check would notice if the value above it had
    // been stored after all.
    EXPECT_TRUE(c.setting->SetText(SettingLayer::User, c.highest).has_value());
    EXPECT_FALSE(c.setting->SetText(SettingLayer::User, c.above).has_value());
    // Compared as numbers, so the result does not depend on how the setting formats its text.
    EXPECT_EQ(std::stod(c.setting->GetText()), std::stod(c.highest));
  }
}

// Both objects exist at the same time and only the first is written, so a value kept in shared
// storage would show up in the second title.
TEST(UISettings, TwoObjectsAreIndependent) {
  tov::ui::UISettings first;
  tov::ui::UISettings second;
  ASSERT_TRUE(first.title.SetText(SettingLayer::User, "first").has_value());
  EXPECT_EQ(first.title.Get(), "first");
  EXPECT_EQ(second.title.Get(), "");
  EXPECT_EQ(second.GetSettings().size(), 15u);
}

// Codes 0 to 3 have texts. Other codes give an empty text, tried just above the range and at the
// largest 8-bit value.
TEST(ApplyModeText, TextsByCode) {
  EXPECT_EQ(tov::ui::ApplyModeText(0), "Changes apply immediately");
  EXPECT_EQ(tov::ui::ApplyModeText(1), "Requires restart to take effect");
  EXPECT_EQ(tov::ui::ApplyModeText(2), "Read only after startup");
  EXPECT_EQ(tov::ui::ApplyModeText(3), "Read only after the title launches");
  EXPECT_EQ(tov::ui::ApplyModeText(4), "");
  EXPECT_EQ(tov::ui::ApplyModeText(255), "");
}

// Joins the two halves: the apply_mode code from each setting's constraints goes through
// ApplyModeText, and the name decides which text is expected.
TEST(ApplyModeText, WhatTheBrowserShowsForTheUISettings) {
  tov::ui::UISettings settings;
  // A new setting falls into the last branch and is expected to apply immediately, unless its name
  // begins with "ui.video_mode_". One with another apply mode needs a branch of its own.
  for (const SettingBase* setting : settings.GetSettings()) {
    const std::string_view name = setting->GetName();
    const std::string_view text = tov::ui::ApplyModeText(setting->GetConstraints().apply_mode);
    if (name == "ui.driver") {
      EXPECT_EQ(text, "Read only after startup");
    } else if (name.starts_with("ui.video_mode_")) {
      EXPECT_EQ(text, "Requires restart to take effect") << name;
    } else {
      EXPECT_EQ(text, "Changes apply immediately") << name;
    }
  }
}

}  // namespace
