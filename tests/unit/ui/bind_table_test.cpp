// BindTable against the real settings registry and the real title input
// system: bind settings under "ui.bind", chord texts, rebinding from any
// thread, exact-modifier dispatch, the registry given and taken away, and
// actions that re-enter the table.
#include "bind/bind_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "forwarding_input_system.h"
#include "input_events.h"
#include "log_capture.h"
#include "tov/base/log.h"
#include "tov/hid/keys.h"
#include "tov/host/host_services.h"

namespace {

using tov::SettingBase;
using tov::SettingLayer;
using tov::hid::MakeChord;
using tov::hid::InputEvent;
using tov::hid::InputEventType;
using tov::log::Level;
using tov::ui::BindTable;
using enum tov::hid::VirtualKey;


InputEvent KeyDown(std::uint16_t key, std::uint8_t modifiers = 0) {
  return tov::test::Key(InputEventType::KeyDown, key, modifiers);
}

// The real input system with a gate in front of ParseChord: a parse of the gated
// text waits until the test opens the gate, so a test can hold one change
// callback in the middle while another change runs to its end.
class GatedInput final : public tov::test::ForwardingInputSystem {
 public:
  explicit GatedInput(tov::hid::IInputSystem& real) : ForwardingInputSystem(real) {}

  void Gate(std::string text) { gated_ = std::move(text); }
  void WaitUntilEntered() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return entered_; });
  }
  void Open() {
    {
      std::lock_guard guard(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }

  tov::Result<std::uint32_t> ParseChord(std::string_view text) const override {
    if (text == gated_) {
      std::unique_lock guard(lock_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(guard, [this] { return open_; });
    }
    return real_.ParseChord(text);
  }

 private:
  std::string gated_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  mutable bool entered_ = false;
  bool open_ = false;
};

class BindTableTest : public testing::Test {
 protected:
  // The table as the UI system sets it up: input system first, then the registry.
  void Connect() {
    table_.SetInput(&input_);
    table_.SetRegistry(&registry_);
  }

  // A binding whose action counts its runs in `runs_[id]`.
  void Bind(const std::string& id, std::uint32_t chord, std::string_view help = "test binding") {
    auto& counter = runs_[id];
    table_.Register(id, chord, help, [&counter] { ++counter; });
  }

  SettingBase* Find(std::string_view name) {
    auto found = registry_.FindSetting(name);
    return found ? *found : nullptr;
  }

  // Warnings of the "ui" category captured so far.
  std::vector<std::string> UiWarnings() const { return log_.Texts("ui", Level::Warn); }

  tov::test::LogCapture log_{256};
  tov::host::SettingsRegistry registry_;
  tov::host::InputSystem input_;
  std::map<std::string, std::atomic<int>> runs_;
  BindTable table_;  // last: its bindings go before the registry, input and counters
};

// --- Settings -----------------------------------------------------------------

struct SettingCase {
  const char* id;
  std::uint32_t chord;
  const char* full_name;
  const char* default_text;
};

TEST_F(BindTableTest, EachBindingIsAStringBindSettingUnderUiBind) {
  const SettingCase cases[] = {
      {"console", kKeyGrave, "ui.bind.console", "`"},
      {"bind_zoom", MakeChord(kKeyF5, tov::hid::kModCtrl | tov::hid::kModShift), "ui.bind.zoom", "Ctrl+Shift+F5"},
      {"bind", kKeyF4, "ui.bind.bind", "F4"},          // too short to carry the prefix
      {"binder", kKeyF6, "ui.bind.binder", "F6"},      // "bind" without the underscore stays
      {"x_bind_y", kKeyF7, "ui.bind.x_bind_y", "F7"},  // only a leading prefix is stripped
  };
  Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    table_.Register(c.id, c.chord, "Toggle the console overlay", [] {});
    SettingBase* setting = Find(c.full_name);
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->GetType(), tov::SettingType::String);
    EXPECT_EQ(setting->GetOwner().GetScope(), "ui.bind");
    EXPECT_EQ(setting->GetHelp(), "Toggle the console overlay");
    EXPECT_EQ(setting->GetConstraints().bind, 1);
    EXPECT_EQ(setting->GetConstraints().apply_mode, 0);
    EXPECT_EQ(setting->GetDefaultText(), c.default_text);
    EXPECT_EQ(setting->GetDefaultText(), input_.FormatChord(c.chord));
    EXPECT_EQ(setting->GetText(), c.default_text);
    EXPECT_EQ(table_.GetChord(c.id), c.chord);
  }
  EXPECT_TRUE(UiWarnings().empty());
}

// --- Dispatch ---------------------------------------------------------------------

struct DispatchCase {
  InputEvent event;
  const char* expected;  // id of the binding that runs, or null
};

TEST_F(BindTableTest, DispatchNeedsTheKeyAndExactlyTheModifiers) {
  Connect();
  Bind("debug", kKeyF3);
  Bind("zoom", MakeChord(kKeyF5, tov::hid::kModCtrl | tov::hid::kModShift));
  const InputEvent key_up = tov::test::Key(InputEventType::KeyUp, kKeyF3);
  const InputEvent mouse = tov::test::Mouse(InputEventType::MouseDown, 0, 0, 1);

  const DispatchCase cases[] = {
      {KeyDown(kKeyF3), "debug"},
      {KeyDown(kKeyF3, tov::hid::kModShift), nullptr},
      {KeyDown(kKeyF3, tov::hid::kModCtrl), nullptr},
      {KeyDown(kKeyF4), nullptr},
      {key_up, nullptr},
      {mouse, nullptr},
      {KeyDown(kKeyF5, tov::hid::kModCtrl | tov::hid::kModShift), "zoom"},
      {KeyDown(kKeyF5, tov::hid::kModCtrl), nullptr},
      {KeyDown(kKeyF5, tov::hid::kModCtrl | tov::hid::kModShift | tov::hid::kModAlt), nullptr},
      {KeyDown(kKeyF5), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.event.key << " modifiers " << int(c.event.modifiers) << " type "
                                    << int(c.event.type));
    const int debug_before = runs_["debug"];
    const int zoom_before = runs_["zoom"];
    const bool ran = table_.Dispatch(c.event);
    EXPECT_EQ(ran, c.expected != nullptr);
    const std::string expected = c.expected ? c.expected : "";
    EXPECT_EQ(runs_["debug"] - debug_before, expected == "debug" ? 1 : 0);
    EXPECT_EQ(runs_["zoom"] - zoom_before, expected == "zoom" ? 1 : 0);
  }
}

TEST_F(BindTableTest, ChordWithoutKeyNeverRuns) {
  Connect();
  Bind("nothing", 0);
  Bind("shifted_nothing", MakeChord(0, tov::hid::kModShift));
  EXPECT_EQ(Find("ui.bind.nothing")->GetText(), "");
  EXPECT_FALSE(table_.Dispatch(KeyDown(0)));
  EXPECT_FALSE(table_.Dispatch(KeyDown(0, tov::hid::kModShift)));
  EXPECT_EQ(runs_["nothing"], 0);
  EXPECT_EQ(runs_["shifted_nothing"], 0);
}

TEST_F(BindTableTest, FirstRegisteredBindingWinsACollision) {
  Connect();
  Bind("first", kKeyF7);
  Bind("second", kKeyF7);
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF7)));
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF7)));
  EXPECT_EQ(runs_["first"], 2);
  EXPECT_EQ(runs_["second"], 0);

  table_.Unregister("first");
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF7)));
  EXPECT_EQ(runs_["first"], 2);
  EXPECT_EQ(runs_["second"], 1);
}

// --- Rebinding ----------------------------------------------------------------------

TEST_F(BindTableTest, RebindingThroughTheRegistryTakesEffectAtOnceFromAnyThread) {
  Connect();
  Bind("debug", kKeyF3);

  ASSERT_TRUE(registry_.SetSettingText("ui.bind.debug", "F5").has_value());
  EXPECT_EQ(table_.GetChord("debug"), kKeyF5);
  EXPECT_FALSE(table_.Dispatch(KeyDown(kKeyF3)));
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF5)));
  EXPECT_EQ(runs_["debug"], 1);

  std::thread writer([this] { ASSERT_TRUE(registry_.SetSettingText("ui.bind.debug", "Ctrl+F6").has_value()); });
  writer.join();
  EXPECT_EQ(table_.GetChord("debug"), MakeChord(kKeyF6, tov::hid::kModCtrl));
  EXPECT_FALSE(table_.Dispatch(KeyDown(kKeyF5)));
  EXPECT_FALSE(table_.Dispatch(KeyDown(kKeyF6)));
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF6, tov::hid::kModCtrl)));
  EXPECT_EQ(runs_["debug"], 2);

  // Back to the default through the layers, as the settings browser's Reset does.
  ASSERT_TRUE(registry_.ClearSettingLayer(SettingLayer::User, "ui.bind.debug").has_value());
  EXPECT_EQ(table_.GetChord("debug"), kKeyF3);
  EXPECT_TRUE(UiWarnings().empty());
}

TEST_F(BindTableTest, TextTheInputSystemRejectsKeepsTheChordAndWarns) {
  Connect();
  Bind("debug", kKeyF3);
  ASSERT_TRUE(registry_.SetSettingText("ui.bind.debug", "Ctrl+Nope").has_value());

  const std::vector<std::string> expected = {"bind debug keeps its chord, unknown key Nope"};
  EXPECT_EQ(UiWarnings(), expected);
  EXPECT_EQ(Find("ui.bind.debug")->GetText(), "Ctrl+Nope");  // the setting shows what was rejected
  EXPECT_EQ(table_.GetChord("debug"), kKeyF3);
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF3)));
  EXPECT_EQ(runs_["debug"], 1);
}

TEST_F(BindTableTest, ValueKeptBeforeRegistrationApplies) {
  ASSERT_TRUE(registry_.ApplyOverride("ui.bind.console=F9").has_value());
  Connect();
  Bind("console", kKeyGrave, "Toggle the console overlay");

  SettingBase* setting = Find("ui.bind.console");
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(setting->GetText(), "F9");
  EXPECT_EQ(setting->GetDefaultText(), "`");
  EXPECT_FALSE(table_.Dispatch(KeyDown(kKeyGrave)));
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF9)));
  EXPECT_EQ(runs_["console"], 1);
}

TEST_F(BindTableTest, WithoutInputSystemTextsAreEmptyAndChangesKeepTheChord) {
  table_.SetRegistry(&registry_);
  Bind("debug", kKeyF3);
  SettingBase* setting = Find("ui.bind.debug");
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(setting->GetDefaultText(), "");

  ASSERT_TRUE(registry_.SetSettingText("ui.bind.debug", "F5").has_value());
  EXPECT_EQ(table_.GetChord("debug"), kKeyF3);
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF3)));
  EXPECT_TRUE(UiWarnings().empty());

  // An input system given later parses later changes; the default text stays empty.
  table_.SetInput(&input_);
  ASSERT_TRUE(registry_.SetSettingText("ui.bind.debug", "F6").has_value());
  EXPECT_EQ(table_.GetChord("debug"), kKeyF6);
  EXPECT_EQ(setting->GetDefaultText(), "");
}

TEST_F(BindTableTest, BindingRegisteredBeforeRegistryAndInputKeepsItsKey) {
  Bind("debug", kKeyF3);
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF3)));  // works while unregistered
  EXPECT_EQ(Find("ui.bind.debug"), nullptr);

  Connect();
  SettingBase* setting = Find("ui.bind.debug");
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(setting->GetDefaultText(), "");  // no input system formatted it
  // Registering must not read the empty default text as "no key".
  EXPECT_EQ(table_.GetChord("debug"), kKeyF3);
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF3)));
  EXPECT_EQ(runs_["debug"], 2);

  ASSERT_TRUE(registry_.SetSettingText("ui.bind.debug", "F5").has_value());
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF5)));
  EXPECT_EQ(runs_["debug"], 3);
}

// --- Registry given and taken away ----------------------------------------------------

TEST_F(BindTableTest, TakingTheRegistryAwayUnregistersAndGivingItBackReapplies) {
  Connect();
  Bind("debug", kKeyF3);
  Bind("console", kKeyGrave);
  ASSERT_TRUE(registry_.SetSettingText("ui.bind.debug", "F5").has_value());
  SettingBase* debug = Find("ui.bind.debug");
  ASSERT_NE(debug, nullptr);

  table_.SetRegistry(nullptr);
  EXPECT_TRUE(registry_.ListSettings("ui.bind").empty());
  EXPECT_FALSE(registry_.SetSettingText("ui.bind.debug", "F6").has_value());
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF5)));  // keys keep working
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyGrave)));

  // A change while unregistered does not reach the table...
  ASSERT_TRUE(debug->SetText(SettingLayer::User, "F7").has_value());
  EXPECT_EQ(table_.GetChord("debug"), kKeyF5);
  // ...until the registry is given back: the current texts apply again.
  table_.SetRegistry(&registry_);
  EXPECT_EQ(registry_.ListSettings("ui.bind").size(), 2u);
  EXPECT_EQ(table_.GetChord("debug"), kKeyF7);
  EXPECT_EQ(table_.GetChord("console"), kKeyGrave);
  ASSERT_TRUE(registry_.SetSettingText("ui.bind.debug", "F9").has_value());
  EXPECT_EQ(table_.GetChord("debug"), kKeyF9);
}

TEST_F(BindTableTest, AnotherRegistryTakesTheSettingsOver) {
  Connect();
  Bind("debug", kKeyF3);
  tov::host::SettingsRegistry other;
  table_.SetRegistry(&other);
  EXPECT_EQ(Find("ui.bind.debug"), nullptr);
  ASSERT_TRUE(other.FindSetting("ui.bind.debug").has_value());
  ASSERT_TRUE(other.SetSettingText("ui.bind.debug", "F6").has_value());
  EXPECT_EQ(table_.GetChord("debug"), kKeyF6);
  table_.SetRegistry(nullptr);  // before `other` goes away
  EXPECT_FALSE(other.FindSetting("ui.bind.debug").has_value());
}

TEST_F(BindTableTest, RefusedRegistrationWarnsAndTheBindingStillWorks) {
  Connect();
  Bind("debug", kKeyF3);
  Bind("debug", kKeyF4);  // same setting name: the registry refuses the second owner

  const std::vector<std::string> expected = {"setting ui.bind.debug is already registered"};
  EXPECT_EQ(UiWarnings(), expected);
  EXPECT_EQ(table_.Size(), 2u);
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF4)));
  EXPECT_EQ(runs_["debug"], 1);

  // Unregister takes the first entry; the second never had a visible setting.
  table_.Unregister("debug");
  EXPECT_EQ(Find("ui.bind.debug"), nullptr);
  EXPECT_FALSE(table_.Dispatch(KeyDown(kKeyF3)));
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF4)));
  table_.Unregister("debug");
  EXPECT_EQ(table_.Size(), 0u);
}

TEST_F(BindTableTest, UnregisterAndClearRemoveBindingsAndSettings) {
  Connect();
  Bind("debug", kKeyF3);
  Bind("console", kKeyGrave);
  Bind("settings", kKeyF4);

  table_.Unregister("console");
  table_.Unregister("no_such_binding");
  EXPECT_EQ(table_.Size(), 2u);
  EXPECT_EQ(table_.GetChord("console"), std::nullopt);
  EXPECT_EQ(Find("ui.bind.console"), nullptr);
  EXPECT_FALSE(table_.Dispatch(KeyDown(kKeyGrave)));
  // Its name is free again: a new registration under it works and gets a setting.
  Bind("console", kKeyGrave);
  EXPECT_NE(Find("ui.bind.console"), nullptr);

  table_.Clear();
  EXPECT_EQ(table_.Size(), 0u);
  EXPECT_TRUE(registry_.ListSettings("ui.bind").empty());
  EXPECT_FALSE(table_.Dispatch(KeyDown(kKeyF3)));
  // Clear forgot the registry: a later binding stays unregistered.
  Bind("late", kKeyF9);
  EXPECT_EQ(Find("ui.bind.late"), nullptr);
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF9)));
}

// --- Actions that re-enter the table ----------------------------------------------------

TEST_F(BindTableTest, ActionMayRemoveItsOwnBindingAndAddOthers) {
  Connect();
  auto payload = std::make_shared<std::string>("still alive");
  std::string seen;
  table_.Register("once", kKeyF3, "runs once", [this, payload, &seen] {
    // The table lock is not held here, so this does not deadlock, and the
    // running action (with its captures) outlives the removal of its binding.
    table_.Unregister("once");
    table_.Register("next", kKeyF4, "added by an action", [] {});
    seen = *payload;
  });
  std::weak_ptr<std::string> watch = payload;
  payload.reset();

  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF3)));
  EXPECT_EQ(seen, "still alive");
  EXPECT_TRUE(watch.expired());  // released once the call returned
  EXPECT_FALSE(table_.Dispatch(KeyDown(kKeyF3)));
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF4)));
  EXPECT_EQ(Find("ui.bind.once"), nullptr);
  EXPECT_NE(Find("ui.bind.next"), nullptr);
}

// --- Threads ----------------------------------------------------------------------------

// Two writers whose change callbacks finish in the opposite order of their
// writes: the older text, parsed last, must not overwrite the newer chord.
TEST_F(BindTableTest, OlderChangeParsedLastDoesNotWin) {
  GatedInput gated(input_);
  gated.Gate("F5");
  table_.SetInput(&gated);
  table_.SetRegistry(&registry_);
  Bind("debug", kKeyF3);

  std::thread first([this] { ASSERT_TRUE(registry_.SetSettingText("ui.bind.debug", "F5").has_value()); });
  gated.WaitUntilEntered();  // its callback now waits inside ParseChord("F5")
  ASSERT_TRUE(registry_.SetSettingText("ui.bind.debug", "F6").has_value());
  EXPECT_EQ(table_.GetChord("debug"), kKeyF6);
  gated.Open();
  first.join();

  EXPECT_EQ(Find("ui.bind.debug")->GetText(), "F6");
  EXPECT_EQ(table_.GetChord("debug"), kKeyF6);
  EXPECT_TRUE(table_.Dispatch(KeyDown(kKeyF6)));
  EXPECT_FALSE(table_.Dispatch(KeyDown(kKeyF5)));
  table_.Clear();  // before `gated` goes away
}

// Writers rebind through the registry on their own threads while the UI thread
// dispatches keys and takes the registry away and gives it back. Meant for
// ThreadSanitizer; it also checks that the chord ends up agreeing with the
// setting's final text, however the notifications interleaved.
TEST_F(BindTableTest, ConcurrentRebindingWhileTheUiThreadDispatches) {
  Connect();
  std::atomic<int> action_runs{0};
  table_.Register("debug", kKeyF3, "Toggle the debug overlay", [&action_runs] { ++action_runs; });
  Bind("console", kKeyGrave);

  constexpr int kWriters = 3;
  constexpr int kWrites = 1000;
  constexpr int kMinRounds = 200;
  const char* const texts[] = {"F5", "F6", "Ctrl+F7", "Shift+F9", "F3"};
  std::atomic<bool> go{false};
  std::atomic<int> writers_left{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kWrites; ++i) {
        // Refused (not found) while the UI thread has the registry taken away.
        (void)registry_.SetSettingText("ui.bind.debug", texts[(w + i) % std::size(texts)]);
      }
      --writers_left;
    });
  }

  const InputEvent keys[] = {KeyDown(kKeyF3), KeyDown(kKeyF5), KeyDown(kKeyF6), KeyDown(kKeyF7, tov::hid::kModCtrl),
                             KeyDown(kKeyF9, tov::hid::kModShift), KeyDown(kKeyF9)};
  int handled = 0;
  go = true;
  for (int round = 0; writers_left.load() > 0 || round < kMinRounds; ++round) {
    for (const auto& key : keys) handled += table_.Dispatch(key) ? 1 : 0;
    if (table_.Dispatch(KeyDown(kKeyGrave))) ++handled;
    if (round % 25 == 24) {
      table_.SetRegistry(nullptr);
      table_.SetRegistry(&registry_);
    }
  }
  for (auto& writer : writers) writer.join();

  EXPECT_EQ(handled, action_runs.load() + runs_["console"].load());
  EXPECT_EQ(table_.GetChord("console"), kKeyGrave);
  SettingBase* setting = Find("ui.bind.debug");
  ASSERT_NE(setting, nullptr);
  auto expected = input_.ParseChord(setting->GetText());
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(table_.GetChord("debug"), *expected) << "final text " << setting->GetText();
  EXPECT_TRUE(UiWarnings().empty());
}

}  // namespace
