// The demo title's promises: only a resize the user makes unlocks "Window shopper", its
// keys are the title's bindings (so a bind setting on one of them is seen as a conflict),
// and its caption carries the host's key help above its own keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "demo_title.h"
#include "input_events.h"
#include "tov/hid/keys.h"
#include "tov/host/host_services.h"

namespace tov::demo {
namespace {

using hid::InputEventType;
using enum hid::VirtualKey;

struct SizeStep {
  std::int32_t width, height;
  bool fullscreen;  // asked for as the size arrives
  bool users;       // a resize the user made
};

// Sequences of sizes as a window reports them, each with what counts.
TEST(UserResizeRule, OnlyAResizeOfTheWindowedWindowCounts) {
  struct Case {
    const char* name;
    std::vector<SizeStep> steps;
  };
  const Case cases[] = {
      {"fullscreen start: the open size, then the screen",
       {{1280, 720, true, false}, {1920, 1080, true, false}}},
      {"windowed start, then the user drags",
       {{1024, 640, false, false}, {900, 600, false, true}, {900, 600, false, false}, {800, 600, false, true}}},
      {"leaving fullscreen gives the window its size back; a drag after it counts",
       {{1280, 720, true, false}, {1920, 1080, true, false}, {1280, 720, false, false}, {1000, 700, false, true}}},
      {"going fullscreen from a window does not count",
       {{1024, 640, false, false}, {1920, 1080, true, false}, {1024, 640, false, false}}},
      {"the same size again is no resize", {{1024, 640, false, false}, {1024, 640, false, false}}},
  };
  for (const Case& c : cases) {
    UserResizeRule rule;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const SizeStep& s = c.steps[i];
      EXPECT_EQ(rule.OnSize(s.width, s.height, s.fullscreen), s.users) << c.name << ", step " << i;
    }
  }
}

bool Unlocked(DemoTitle& title, int index) {
  return title.Achievements().ListAchievements()[static_cast<std::size_t>(index)].unlocked != 0;
}

TEST(DemoTitle, WindowShopperNeedsTheUsersResize) {
  host::InputSystem input;
  DemoTitle title(input);
  std::int64_t now = 1'000'000'000;
  // A fullscreen start: nothing unlocks, however many frames pass.
  title.OnWindowSize(1280, 720, true);
  title.OnWindowSize(1920, 1080, true);
  for (int frame = 0; frame < 3; ++frame) title.Tick(now += 16'000'000);
  EXPECT_FALSE(Unlocked(title, DemoAchievements::kWindowShopper));
  // Out of fullscreen, then the user's drag.
  title.OnWindowSize(1280, 720, false);
  title.Tick(now += 16'000'000);
  EXPECT_FALSE(Unlocked(title, DemoAchievements::kWindowShopper));
  title.OnWindowSize(1100, 700, false);
  title.Tick(now += 16'000'000);
  EXPECT_TRUE(Unlocked(title, DemoAchievements::kWindowShopper));
  EXPECT_EQ(title.GetCaption().notice, "Unlocked: Window shopper");
}

// A bind setting as the UI makes one: scope "ui.bind", the bind flag set.
struct BindSettings : SettingOwner {
  BindSettings() : SettingOwner("ui.bind") { debug.EditConstraints().bind = 1; }
  Setting<std::string> debug{*this, "debug", "F3", "Toggle the debug overlay"};
};

TEST(DemoTitle, ItsKeysAreTheTitlesBindingsAndAnOverlayOnOneOfThemConflicts) {
  host::InputSystem input;
  host::SettingsRegistry registry;
  BindSettings binds;
  ASSERT_TRUE(registry.RegisterOwner(binds).has_value());
  input.Bindings().SetSettingsRegistry(&registry);
  {
    DemoTitle title(input);
    hid::IInputBindings& bindings = *input.GetBindings();
    const std::vector<std::uint32_t> actions = bindings.ListActions();
    EXPECT_EQ(actions.size(), 9u) << "palette, relative and normal pointer, prompt, five unlocks";
    EXPECT_EQ(bindings.GetActionName(DemoTitle::kActionPalette), "Next palette");
    EXPECT_EQ(bindings.FindAction(hid::MakeChord(kKeySpace, 0)), DemoTitle::kActionPalette);
    EXPECT_EQ(bindings.FindAction(hid::MakeChord(kKey3, 0)), DemoTitle::kActionUnlockFirst + 2);
    EXPECT_EQ(title.OwnKeys(), "Space palette  R pointer  P prompt  1-5 unlock");

    // The settings overlay's question for the debug overlay's row: on F3 nothing else; on
    // Space, the title's palette key.
    EXPECT_FALSE(bindings.FindBind("ui.bind.debug").has_value());
    ASSERT_TRUE(binds.debug.SetText(SettingLayer::User, "Space").has_value());
    const std::optional<std::uint32_t> handle = bindings.FindBind("ui.bind.debug");
    ASSERT_TRUE(handle.has_value());
    std::vector<std::uint32_t> others;
    for (const hid::BindingEntry& entry : bindings.ListBinds(*handle)) {
      if (auto action = bindings.ActionOf(*handle, entry)) others.push_back(*action);
    }
    EXPECT_THAT(others, ::testing::ElementsAre(DemoTitle::kActionPalette));

    // The key works through the binding, with exactly its modifiers.
    hid::InputEvent shifted = test::Key(InputEventType::KeyDown, kKeySpace);
    shifted.modifiers = hid::kModShift;
    input.DeliverInput(shifted);
    EXPECT_EQ(title.Tick(1'000'000'000).palette, 0);
    hid::InputEvent space = test::Key(InputEventType::KeyDown, kKeySpace);
    input.DeliverInput(space);
    EXPECT_EQ(title.Tick(1'016'000'000).palette, 1);
    EXPECT_TRUE(Unlocked(title, DemoAchievements::kFirstSteps));
  }
  // A title that is gone leaves no actions behind.
  EXPECT_TRUE(input.GetBindings()->ListActions().empty());
  input.Bindings().SetSettingsRegistry(nullptr);
  registry.UnregisterOwner(binds);
}

TEST(DemoTitle, TheCaptionShowsTheHostsKeysAboveItsOwn) {
  host::InputSystem input;
  DemoTitle title(input);
  title.Tick(1'000'000'000);
  EXPECT_EQ(title.GetCaption().help, title.OwnKeys());
  title.SetHostKeys("F1 console  Ctrl+Q quit");
  title.Tick(1'016'000'000);
  EXPECT_EQ(title.GetCaption().help, "F1 console  Ctrl+Q quit\n" + title.OwnKeys());
}

// The UI thread hands sizes and key help over while the render thread ticks: each is taken
// whole, and a user's resize among them unlocks "Window shopper" once.
TEST(DemoTitle, WhatTheUIThreadHandsOverMeetsTicksOnAnotherThread) {
  host::InputSystem input;
  DemoTitle title(input);
  std::atomic<bool> done{false};
  std::thread ui_thread([&] {
    title.OnWindowSize(1280, 720, true);
    for (int i = 0; i < 2000; ++i) {
      title.SetHostKeys(i % 2 == 0 ? "F3 debug" : "F1 debug");
      title.OnWindowSize(1920, 1080, true);
    }
    title.OnWindowSize(1280, 720, false);
    title.OnWindowSize(1000, 700, false);
    done = true;
  });
  std::int64_t now = 1'000'000'000;
  bool torn = false;
  while (!done) {
    title.Tick(now += 1'000'000);
    const std::string& help = title.GetCaption().help;
    torn |= help != title.OwnKeys() && help != "F3 debug\n" + title.OwnKeys() && help != "F1 debug\n" + title.OwnKeys();
  }
  ui_thread.join();
  title.Tick(now += 1'000'000);
  EXPECT_FALSE(torn);
  EXPECT_TRUE(Unlocked(title, DemoAchievements::kWindowShopper));
}

// A prompt's answer as the notice shows it: every letter kept (the caption's font has
// them), control characters as '?', cut after a number of characters, never inside one.
TEST(NoticeText, KeepsEveryLetterAndCutsWholeCharacters) {
  struct Case {
    const char* text;
    std::size_t limit;
    const char* shown;
  };
  const Case cases[] = {
      {"Ann", 32, "Ann"},
      {"Zoë Łódź Ωμέγα 日本語", 32, "Zoë Łódź Ωμέγα 日本語"},
      {"tab\there\x7f", 32, "tab?here?"},
      {"日本語日本語日本語", 6, "日本語..."},
      {"\xff\xfeok", 32, "\uFFFD\uFFFDok"},
  };
  for (const Case& c : cases) EXPECT_EQ(NoticeText(c.text, c.limit), c.shown) << c.text;
}

}  // namespace
}  // namespace tov::demo
