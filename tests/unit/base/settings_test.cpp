// Settings: owners and names, SetText checks and messages, layers, apply
// modes and run phases, observers, and concurrent writers.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "error_matchers.h"
#include "tov/base/console_command.h"
#include "tov/base/settings.h"

namespace {

using tov::ApplyMode;
using tov::ErrorCode;
using tov::RunPhase;
using tov::Setting;
using tov::SettingLayer;
using tov::SettingOwner;
using tov::test::FailsWith;

// A small owner shaped like the module's: bounds, an allowed-value list and
// every apply mode.
class TestSettings : public SettingOwner {
 public:
  // The settings below are members, so they already exist, with their defaults, when this body
  // adds the bounds. Bounds are doubles whatever the type of the setting, integers included.
  TestSettings() : SettingOwner("ui") {
    window_width.EditConstraints().minimum = 0.0;
    window_width.EditConstraints().maximum = 16384.0;
    monitor.EditConstraints().minimum = 0.0;
    monitor.EditConstraints().maximum = 16.0;
    video_mode_width.EditConstraints().minimum = 640.0;
    video_mode_width.EditConstraints().maximum = 4095.0;
    refresh_rate.EditConstraints().minimum = 24.0;
    refresh_rate.EditConstraints().maximum = 240.0;
    scale.EditConstraints().minimum = 0.25;
    scale.EditConstraints().maximum = 1.5;
    // These two have a bound on one side alone, which leads to the "at least" and "at most"
    // messages in the reject cases.
    only_minimum.EditConstraints().minimum = 10.0;
    only_maximum.EditConstraints().maximum = 2.5;
  }
  // Each setting registers with the owner passed as *this. The SettingOwner base is built before
  // the members, so it is ready by then. Registration follows declaration order, and the name test
  // checks positions 0, 1 and 11, so moving or adding a setting here means updating that test.
  Setting<std::string> driver{*this, "driver", "sdl3", "UI driver", ApplyMode::ReadOnlyAfterStartup};
  Setting<std::string> title{*this, "title", "", "Window title"};
  Setting<int> window_width{*this, "window_width", 0, "Window width"};
  Setting<bool> fullscreen{*this, "fullscreen", true, "Fullscreen"};
  Setting<int> monitor{*this, "monitor", 0, "Display to open on"};
  // This setting is limited by a list instead of bounds. The reject cases expect the whole list in
  // the message, in this order.
  Setting<std::string> aspect_ratio{
      *this, "aspect_ratio", "stretch", "Window shape",
      std::vector<std::string>{"stretch", "4:3", "5:4", "3:2", "16:10", "16:9", "21:9", "32:9"}};
  Setting<int> video_mode_width{*this, "video_mode_width", 1280, "Video mode width", ApplyMode::RequiresRestart};
  Setting<double> refresh_rate{*this, "video_mode_refresh_rate", 60.0, "Refresh rate", ApplyMode::RequiresRestart};
  Setting<double> scale{*this, "scale", 1.0, "Scale"};
  Setting<std::string> save_slot{*this, "save_slot", "a", "Save slot", ApplyMode::ReadOnlyAfterLaunch};
  Setting<std::int64_t> only_minimum{*this, "only_minimum", 10, "Bounded below"};
  Setting<double> only_maximum{*this, "only_maximum", 1.0, "Bounded above"};
};

class SettingsTest : public ::testing::Test {
 protected:
  // The run phase is shared by the whole process, not held by the fixture. If a test left it at
  // Started, the driver setting of the next test would be frozen from the outset.
  void TearDown() override { tov::SetRunPhase(RunPhase::Starting); }
  TestSettings s;
};

// ---------------------------------------------------------------------------
// Owners and names

TEST_F(SettingsTest, NamesAreDottedAndOwnersListInConstructionOrder) {
  EXPECT_EQ(s.GetScope(), "ui");
  EXPECT_EQ(s.window_width.GetName(), "ui.window_width");
  EXPECT_EQ(s.window_width.GetShortName(), "window_width");
  EXPECT_EQ(s.window_width.GetHelp(), "Window width");
  EXPECT_EQ(s.window_width.GetType(), tov::SettingType::I32);
  EXPECT_EQ(s.fullscreen.GetType(), tov::SettingType::Bool);
  EXPECT_EQ(s.refresh_rate.GetType(), tov::SettingType::F64);
  EXPECT_EQ(&s.window_width.GetOwner(), &s);
  const auto settings = s.GetSettings();
  // This stops the test on a wrong count, since the indexing below would otherwise read past the
  // end of the list.
  ASSERT_EQ(settings.size(), 12u);
  EXPECT_EQ(settings[0], &s.driver);
  EXPECT_EQ(settings[1], &s.title);
  EXPECT_EQ(settings[11], &s.only_maximum);
  EXPECT_EQ(s.aspect_ratio.GetConstraints().allowed_values.size(), 8u);
}

TEST(SettingOwnerTest, SettingsAndCommandsLeaveTheirOwnerOnDestruction) {
  SettingOwner owner("scope");
  Setting<int> first(owner, "first", 1, "");
  {
    // The inner block ends the life of the second setting and the command while their owner lives
    // on. The owner must drop its pointers to them then, or its lists would point to destroyed
    // objects.
    Setting<int> second(owner, "second", 2, "");
    tov::ConsoleCommand command(owner, "cmd", "help", [](std::string_view) -> tov::Result<void> { return {}; });
    EXPECT_EQ(owner.GetSettings().size(), 2u);
    ASSERT_EQ(owner.GetCommands().size(), 1u);
    EXPECT_EQ(owner.GetCommands()[0]->GetName(), "cmd");
  }
  // The setting that is still alive stays listed; just the destroyed one is gone.
  EXPECT_EQ(owner.GetSettings(), std::vector<tov::SettingBase*>{&first});
  EXPECT_TRUE(owner.GetCommands().empty());

  SettingOwner unscoped("");
  Setting<int> bare(unscoped, "bare", 0, "");
  EXPECT_EQ(bare.GetName(), "bare");
  EXPECT_EQ(bare.GetShortName(), "bare");
}

// ---------------------------------------------------------------------------
// Rejected texts: the message says what and why; nothing changes.

struct RejectCase {
  // The name also becomes part of the test name through the lambda at the end of the suite below,
  // so it must be unique and made of letters and digits.
  const char* name;
  const char* setting;
  const char* text;
  ErrorCode code;
  const char* message;
  // GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
  // raw bytes of the struct.
  friend void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }
};

// Joins the fixture, which supplies the settings and resets the run phase, with the parameter
// interface that supplies GetParam.
class SettingRejectTest : public SettingsTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(SettingRejectTest, RefusesAndKeepsEverything) {
  const RejectCase& c = GetParam();
  tov::SettingBase* setting = nullptr;
  // The setting is looked up by its full name through the base class, so one test body serves
  // integer, bool, double and string settings alike.
  for (auto* candidate : s.GetSettings()) {
    if (candidate->GetName() == c.setting) setting = candidate;
  }
  ASSERT_NE(setting, nullptr) << c.setting;
  const std::string text_before = setting->GetText();

  auto result = setting->SetText(SettingLayer::User, c.text);
  EXPECT_THAT(result, FailsWith(c.code, c.message));
  EXPECT_EQ(setting->GetText(), text_before);
  EXPECT_EQ(setting->GetLayer(), SettingLayer::Default);
  // With no text in the User layer, the refused text was not even kept aside. Checking the current
  // value alone would not show that.
  EXPECT_EQ(setting->GetLayerText(SettingLayer::User), std::nullopt);

  // Validate gives the same verdict without storing anything.
  auto validated = setting->Validate(c.text);
  ASSERT_FALSE(validated);
  EXPECT_EQ(validated.error().message, c.message);
  // Lower layers are checked just the same.
  EXPECT_FALSE(setting->SetText(SettingLayer::Application, c.text));
}

// The code tells two stages apart. A text that does not fit the type is a ParseError: 99999999999
// is too big for a 32-bit integer, so it fails there before the bounds are looked at. A text that
// parses but breaks a rule is an InvalidArgument, like 17 against 0 to 16. A parse message quotes
// the bounds when both are set; only_minimum has one, so its message shows the full 64-bit range
// instead of the minimum of 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingRejectTest,
    ::testing::Values(
        RejectCase{"NotAnInteger", "ui.window_width", "abc", ErrorCode::ParseError,
                   "ui.window_width: 'abc' is not a whole number from 0 to 16384"},
        RejectCase{"IntegerOutOfRange", "ui.window_width", "99999999999", ErrorCode::ParseError,
                   "ui.window_width: '99999999999' is not a whole number from 0 to 16384"},
        RejectCase{"NotAnIntegerWithoutBothBounds", "ui.only_minimum", "1.5", ErrorCode::ParseError,
                   "ui.only_minimum: '1.5' is not a whole number from -9223372036854775808 to 9223372036854775807"},
        RejectCase{"NotABool", "ui.fullscreen", "maybe", ErrorCode::ParseError,
                   "ui.fullscreen: 'maybe' is not true or false (also yes/no, on/off, 1/0)"},
        RejectCase{"NotADouble", "ui.scale", "nan", ErrorCode::ParseError, "ui.scale: 'nan' is not a number from 0.25 to 1.5"},
        RejectCase{"AboveMaximum", "ui.monitor", "17", ErrorCode::InvalidArgument,
                   "ui.monitor must be between 0 and 16"},
        RejectCase{"BelowMinimum", "ui.monitor", "-1", ErrorCode::InvalidArgument,
                   "ui.monitor must be between 0 and 16"},
        RejectCase{"DoubleBounds", "ui.video_mode_refresh_rate", "240.5", ErrorCode::InvalidArgument,
                   "ui.video_mode_refresh_rate must be between 24 and 240"},
        RejectCase{"FractionalBounds", "ui.scale", "0.2", ErrorCode::InvalidArgument,
                   "ui.scale must be between 0.25 and 1.5"},
        RejectCase{"OnlyMinimum", "ui.only_minimum", "9", ErrorCode::InvalidArgument,
                   "ui.only_minimum must be at least 10"},
        RejectCase{"OnlyMaximum", "ui.only_maximum", "2.75", ErrorCode::InvalidArgument,
                   "ui.only_maximum must be at most 2.5"},
        RejectCase{"NotAllowed", "ui.aspect_ratio", "1:1", ErrorCode::InvalidArgument,
                   "ui.aspect_ratio must be one of stretch, 4:3, 5:4, 3:2, 16:10, 16:9, 21:9, 32:9"},
        RejectCase{"AllowedIsCaseSensitive", "ui.aspect_ratio", "Stretch", ErrorCode::InvalidArgument,
                   "ui.aspect_ratio must be one of stretch, 4:3, 5:4, 3:2, 16:10, 16:9, 21:9, 32:9"}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, BoundsAreInclusiveAndTextsAreKeptCanonical) {
  // 16 is the maximum itself and must be accepted. What gets stored is the value rendered again,
  // not the typed text, so the spaces are gone from both texts.
  ASSERT_TRUE(s.monitor.SetText(SettingLayer::User, " 16 "));
  EXPECT_EQ(s.monitor.Get(), 16);
  EXPECT_EQ(s.monitor.GetText(), "16");
  EXPECT_EQ(s.monitor.GetLayerText(SettingLayer::User), "16");
  ASSERT_TRUE(s.fullscreen.SetText(SettingLayer::ConfigFile, "OFF"));
  EXPECT_FALSE(s.fullscreen.Get());
  EXPECT_EQ(s.fullscreen.GetLayerText(SettingLayer::ConfigFile), "false");
  // "+240.0" parses to the upper bound and is rendered back as "240".
  ASSERT_TRUE(s.refresh_rate.SetText(SettingLayer::User, "+240.0"));
  EXPECT_EQ(s.refresh_rate.GetText(), "240");
  ASSERT_TRUE(s.title.SetText(SettingLayer::User, "  kept as typed "));
  EXPECT_EQ(s.title.Get(), "  kept as typed ");
}

TEST_F(SettingsTest, DefaultAndUnknownLayersAreNotWritable) {
  auto written = s.window_width.SetText(SettingLayer::Default, "5");
  EXPECT_THAT(written, FailsWith(ErrorCode::InvalidArgument, "ui.window_width: the default layer cannot be written"));
  // Clearing the default is refused as well, since there would be nothing left below it to fall
  // back to.
  EXPECT_FALSE(s.window_width.ClearLayer(SettingLayer::Default));
  // The cast makes a layer number that names no layer. A write to it must fail instead of reaching
  // outside the stored layers.
  EXPECT_FALSE(s.window_width.SetText(static_cast<SettingLayer>(5), "5"));
  // The default layer can still be read as text. An unknown layer gives nullopt, not the default
  // text.
  EXPECT_EQ(s.window_width.GetLayerText(SettingLayer::Default), "0");
  EXPECT_EQ(s.window_width.GetLayerText(static_cast<SettingLayer>(9)), std::nullopt);
  EXPECT_EQ(s.window_width.Get(), 0);
}

// ---------------------------------------------------------------------------
// Layers

TEST_F(SettingsTest, HighestLayerDecidesAndClearingFallsBack) {
  // Declared before the subscription, and so destroyed after it, because the observer holds a
  // reference to this vector.
  std::vector<int> seen;
  tov::ScopeGuard subscription = s.window_width.Subscribe([&](const int& value) { seen.push_back(value); });

  ASSERT_TRUE(s.window_width.SetText(SettingLayer::ConfigFile, "100"));
  EXPECT_EQ(s.window_width.Get(), 100);
  EXPECT_EQ(s.window_width.GetLayer(), SettingLayer::ConfigFile);

  // Below the deciding layer: validated and kept, value unchanged.
  ASSERT_TRUE(s.window_width.SetText(SettingLayer::Application, "50"));
  EXPECT_EQ(s.window_width.Get(), 100);
  EXPECT_EQ(s.window_width.GetText(), "100");
  EXPECT_EQ(s.window_width.GetLayer(), SettingLayer::ConfigFile);
  EXPECT_EQ(s.window_width.GetLayerText(SettingLayer::Application), "50");

  // User ranks above ConfigFile, which ranks above Application, whatever order they were written
  // in.
  ASSERT_TRUE(s.window_width.SetText(SettingLayer::User, "200"));
  EXPECT_EQ(s.window_width.Get(), 200);
  EXPECT_EQ(s.window_width.GetLayer(), SettingLayer::User);

  // Clearing a layer that does not decide changes nothing visible.
  ASSERT_TRUE(s.window_width.ClearLayer(SettingLayer::CommandLine));
  // Each clear from here on uncovers the next layer down that holds a text: 200 gives way to 100,
  // then 50, then the default 0.
  ASSERT_TRUE(s.window_width.ClearLayer(SettingLayer::User));
  EXPECT_EQ(s.window_width.Get(), 100);
  EXPECT_EQ(s.window_width.GetLayer(), SettingLayer::ConfigFile);
  ASSERT_TRUE(s.window_width.ClearLayer(SettingLayer::ConfigFile));
  EXPECT_EQ(s.window_width.Get(), 50);
  EXPECT_EQ(s.window_width.GetLayer(), SettingLayer::Application);
  ASSERT_TRUE(s.window_width.ClearLayer(SettingLayer::Application));
  EXPECT_EQ(s.window_width.Get(), 0);
  EXPECT_EQ(s.window_width.GetText(), "0");
  EXPECT_EQ(s.window_width.GetLayer(), SettingLayer::Default);

  // One entry for each change of the deciding value. Writing 50 below ConfigFile and clearing the
  // empty CommandLine layer add nothing; 50 shows up once, when ConfigFile is cleared and
  // Application takes over.
  EXPECT_EQ(seen, (std::vector<int>{100, 200, 100, 50, 0}));
}

TEST_F(SettingsTest, SameLayerWriteReplacesItsText) {
  ASSERT_TRUE(s.aspect_ratio.SetText(SettingLayer::User, "16:9"));
  ASSERT_TRUE(s.aspect_ratio.SetText(SettingLayer::User, "4:3"));
  EXPECT_EQ(s.aspect_ratio.Get(), "4:3");
  // A layer holds a single text, not a history. Clearing it gives the default "stretch", not the
  // earlier "16:9".
  ASSERT_TRUE(s.aspect_ratio.ClearLayer(SettingLayer::User));
  EXPECT_EQ(s.aspect_ratio.Get(), "stretch");
}

// ---------------------------------------------------------------------------
// Apply modes and run phases

TEST_F(SettingsTest, ReadOnlyAfterStartupRefusesOnceStarted) {
  // During start-up this mode is writable like any other, which is what lets the command line
  // choose the driver.
  ASSERT_TRUE(s.driver.SetText(SettingLayer::CommandLine, "none"));
  EXPECT_FALSE(s.driver.IsFrozen());
  tov::SetRunPhase(RunPhase::Started);
  EXPECT_TRUE(s.driver.IsFrozen());
  auto refused = s.driver.SetText(SettingLayer::User, "sdl3");
  EXPECT_THAT(refused, FailsWith(ErrorCode::Refused, "ui.driver is read only after startup"));
  // A clear can change the value just as a write can: here it would bring back the default "sdl3".
  // So it is refused too.
  EXPECT_FALSE(s.driver.ClearLayer(SettingLayer::CommandLine));
  EXPECT_EQ(s.driver.Get(), "none");
  // Other settings are unaffected.
  EXPECT_FALSE(s.title.IsFrozen());
  EXPECT_TRUE(s.title.SetText(SettingLayer::User, "t"));
}

TEST_F(SettingsTest, ReadOnlyAfterLaunchRefusesOnceTheTitleRuns) {
  tov::SetRunPhase(RunPhase::Started);
  // The Started phase is not enough to freeze this mode, which is how it differs from
  // ReadOnlyAfterStartup.
  EXPECT_FALSE(s.save_slot.IsFrozen());
  ASSERT_TRUE(s.save_slot.SetText(SettingLayer::User, "b"));
  tov::SetRunPhase(RunPhase::TitleLaunched);
  EXPECT_TRUE(s.save_slot.IsFrozen());
  auto refused = s.save_slot.SetText(SettingLayer::User, "c");
  EXPECT_THAT(refused, FailsWith(ErrorCode::Refused, "ui.save_slot is read only after the title launches"));
  EXPECT_EQ(s.save_slot.Get(), "b");
}

TEST_F(SettingsTest, ExplicitFreezeRefusesUntilThawed) {
  // This freeze is set by hand and works in any run phase, here still Starting. Its message gives
  // no reason, unlike those of the two read-only modes.
  s.title.SetFrozen(true);
  EXPECT_TRUE(s.title.IsFrozen());
  auto refused = s.title.SetText(SettingLayer::User, "x");
  EXPECT_THAT(refused, FailsWith(ErrorCode::Refused, "ui.title is read only"));
  s.title.SetFrozen(false);
  EXPECT_TRUE(s.title.SetText(SettingLayer::User, "x"));
}

// Mode 1 after start-up: the text (and what a save writes) shows the new
// value at once; the value the program uses stays until the next start.
TEST_F(SettingsTest, RequiresRestartKeepsTheRunningValue) {
  int notified = 0;
  tov::ScopeGuard subscription = s.video_mode_width.Subscribe([&](const int&) { ++notified; });
  // This layer text is what the later clear of the User layer falls back to.
  ASSERT_TRUE(s.video_mode_width.SetText(SettingLayer::ConfigFile, "1920"));
  EXPECT_EQ(s.video_mode_width.Get(), 1920) << "before start-up the value applies at once";
  EXPECT_EQ(notified, 1);

  tov::SetRunPhase(RunPhase::Started);
  EXPECT_FALSE(s.video_mode_width.IsFrozen());
  // 800 lies within 640 to 4095, so the write succeeds. From here the text and the value in use
  // differ on purpose.
  ASSERT_TRUE(s.video_mode_width.SetText(SettingLayer::User, "800"));
  EXPECT_EQ(s.video_mode_width.GetText(), "800");
  EXPECT_EQ(s.video_mode_width.GetLayerText(SettingLayer::User), "800");
  EXPECT_EQ(s.video_mode_width.Get(), 1920);
  // The text falls back to the ConfigFile layer's 1920, which happens to match the running value
  // again.
  ASSERT_TRUE(s.video_mode_width.ClearLayer(SettingLayer::User));
  EXPECT_EQ(s.video_mode_width.GetText(), "1920");
  EXPECT_EQ(s.video_mode_width.Get(), 1920);
  // Observers follow the value in use, not the text. The count stays at 1, from the write made
  // before start-up.
  EXPECT_EQ(notified, 1);
  // Still checked like any other write.
  EXPECT_FALSE(s.video_mode_width.SetText(SettingLayer::User, "100"));
}

// ---------------------------------------------------------------------------
// Observers run with no lock of the setting held.

TEST_F(SettingsTest, ObserverMayReadAndWriteSettings) {
  std::string layer_text_seen;
  // If the setting called its observers while holding its own lock, the reads and the write in
  // here could block on that same lock.
  tov::ScopeGuard subscription = s.window_width.Subscribe([&](const int& value) {
    layer_text_seen = s.window_width.GetLayerText(SettingLayer::User).value_or("");
    EXPECT_EQ(s.window_width.GetLayer(), SettingLayer::User);
    // A failed ASSERT in a lambda leaves the lambda, not the test, so the results are checked
    // again after the write. With 640 the monitor gets "2".
    ASSERT_TRUE(s.monitor.SetText(SettingLayer::User, value > 100 ? "2" : "1"));
    // A write to a lower layer of the same setting from inside its observer.
    ASSERT_TRUE(s.window_width.SetText(SettingLayer::Application, "7"));
  });
  // The observer's own write to Application sits below User, so it does not change the value and
  // does not call the observer again.
  ASSERT_TRUE(s.window_width.SetText(SettingLayer::User, "640"));
  EXPECT_EQ(layer_text_seen, "640");
  EXPECT_EQ(s.monitor.Get(), 2);
  EXPECT_EQ(s.window_width.GetLayerText(SettingLayer::Application), "7");
  EXPECT_EQ(s.window_width.Get(), 640);
}

TEST_F(SettingsTest, ObserverIsToldOnlyCommittedValues) {
  std::vector<std::string> seen;
  tov::ScopeGuard subscription =
      s.aspect_ratio.Subscribe([&](const std::string& value) { seen.push_back(value); });
  ASSERT_TRUE(s.aspect_ratio.SetText(SettingLayer::User, "16:9"));
  // A refused text must not reach observers, not even for a moment before the check.
  EXPECT_FALSE(s.aspect_ratio.SetText(SettingLayer::User, "bogus"));
  ASSERT_TRUE(s.aspect_ratio.SetText(SettingLayer::ConfigFile, "4:3"));  // below User
  // Reset ends the subscription early, so the valid change to "21:9" that follows goes unreported.
  subscription.Reset();
  ASSERT_TRUE(s.aspect_ratio.SetText(SettingLayer::User, "21:9"));
  EXPECT_EQ(seen, std::vector<std::string>{"16:9"});
}

// A failed result from SetText does not by itself mean that nothing changed. A rejected text
// leaves the setting alone, but an observer failure comes after the commit, and the new value
// stays.
TEST_F(SettingsTest, ThrowingObserverBecomesAnErrorAfterTheValueIsCommitted) {
  tov::ScopeGuard subscription =
      s.window_width.Subscribe([](const int&) { throw std::runtime_error("display gone"); });
  auto result = s.window_width.SetText(SettingLayer::User, "800");
  // The exception does not escape from SetText. Its what() text becomes the end of the message,
  // after the name of the setting.
  EXPECT_THAT(result,
              FailsWith(ErrorCode::Unknown, "ui.window_width was changed, but an observer of it failed, display gone"));
  EXPECT_EQ(s.window_width.Get(), 800);
  EXPECT_EQ(s.window_width.GetText(), "800");
}

// ---------------------------------------------------------------------------
// Concurrency

TEST_F(SettingsTest, ConcurrentWritersLeaveTextAndValueInAgreement) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 500;
  // Atomic because the writer threads set off notifications at the same time.
  std::atomic<int> notifications{0};
  tov::ScopeGuard subscription = s.window_width.Subscribe([&](const int& value) {
    EXPECT_GE(value, 0);
    notifications.fetch_add(1);
  });
  std::atomic<bool> stop{false};
  // Reads while the writers run. Any value it sees must be the default or one that was written, so
  // it stays within the bounds.
  std::thread reader([&] {
    while (!stop.load()) {
      const int value = s.window_width.Get();
      EXPECT_TRUE(value >= 0 && value < 16384);
      (void)s.window_width.GetText();
      (void)s.window_width.GetLayer();
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop changes t while the threads run. The
    // other captures are references to objects that outlive the threads, which are joined below.
    writers.emplace_back([&, t] {
      // Threads 1 and 3 share the User layer and threads 0 and 2 share ConfigFile, so there is
      // contention both within a layer and between layers.
      const auto layer = t % 2 ? SettingLayer::User : SettingLayer::ConfigFile;
      for (int i = 0; i < kWrites; ++i) {
        // Thread t writes t * 1000 to t * 1000 + 499. The highest value is 3499, well under the
        // maximum of 16384, so no write may fail.
        EXPECT_TRUE(s.window_width.SetText(layer, std::to_string(t * 1000 + i)));
        // Clears follow the writes at 0, 50 and so on up to 450. Each thread ends with a write, so
        // both layers hold a text at the end and User decides, with 1499 or 3499.
        if (i % 50 == 0) {
          EXPECT_TRUE(s.window_width.ClearLayer(layer));
        }
      }
    });
  }
  // The writers are joined before the reader is told to stop, so that it keeps reading for as long
  // as they write.
  for (auto& writer : writers) writer.join();
  stop = true;
  reader.join();
  // Which writer came last is not known, so the test compares the setting with itself: value, text
  // and the deciding layer's text must agree. A race that updated one without the others would
  // show up here.
  EXPECT_EQ(std::to_string(s.window_width.Get()), s.window_width.GetText());
  EXPECT_EQ(s.window_width.GetText(), *s.window_width.GetLayerText(s.window_width.GetLayer()));
  EXPECT_GT(notifications.load(), 0);
}

}  // namespace
