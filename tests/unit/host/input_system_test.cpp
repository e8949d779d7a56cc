// The title's input system and its key bindings.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "error_matchers.h"
#include "input_events.h"
#include "tov/hid/keys.h"
#include "tov/host/host_services.h"

namespace tov::host {
namespace {

using hid::InputEvent;
using hid::InputEventType;
using test::Char;
using test::FailsWith;
using test::Key;
using test::Mouse;
using test::WindowInput;
using enum hid::VirtualKey;

// Takes its own copy, so a test can pass a temporary or send the same named event twice, whatever
// DeliverInput does with its argument.
void Deliver(InputSystem& input, InputEvent e) { input.DeliverInput(e); }

// Polls until PollEvent returns false, so the queue is empty afterwards. The tests also use it to
// throw away setup events. It is called only where no other thread is delivering, or the loop
// could keep finding new events.
std::vector<InputEvent> Drain(InputSystem& input) {
  std::vector<InputEvent> events;
  InputEvent e;
  while (input.PollEvent(e)) events.push_back(e);
  return events;
}

// One delivery feeds two things: the state that the getters answer from, and the queue. The state
// is checked before anything is polled, which shows that it doesn't wait for the title to read its
// events.
TEST(InputSystem, DeliveredEventsUpdateStateAndWaitInOrder) {
  InputSystem input;
  Deliver(input, WindowInput(InputEventType::WindowResized, 1280, 720));
  Deliver(input, WindowInput(InputEventType::FocusGained));
  Deliver(input, Key(InputEventType::KeyDown, kKeyA));
  Deliver(input, Char('a'));
  Deliver(input, Char(0xE9));    // é
  Deliver(input, Char(0x20AC));  // €
  InputEvent move = Mouse(InputEventType::MouseMove, 10, 20);
  move.dx = 3;
  move.dy = -4;
  Deliver(input, move);
  // The same move twice: relative motion adds up (3 + 3 = 6, -4 + -4 = -8), while the position is
  // simply set again.
  Deliver(input, move);
  InputEvent wheel = Mouse(InputEventType::MouseWheel, 11, 21);
  wheel.wheel = 1.5f;
  Deliver(input, wheel);
  Deliver(input, Mouse(InputEventType::MouseDown, 12, 22, 1));

  EXPECT_TRUE(input.IsKeyDown(kKeyA));
  EXPECT_FALSE(input.IsKeyDown(kKeyB));
  EXPECT_TRUE(input.IsMouseButtonDown(1));
  EXPECT_FALSE(input.IsMouseButtonDown(0));
  EXPECT_TRUE(input.HasFocus());
  std::uint32_t w = 0, h = 0;
  input.GetWindowSize(w, h);
  EXPECT_EQ(w, 1280u);
  EXPECT_EQ(h, 720u);
  float x = 0, y = 0;
  // The position comes from the last mouse event of whatever type, here the button press at 12,
  // 22, not the move at 10, 20 or the wheel at 11, 21.
  input.GetPointerPosition(x, y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 22);
  float dx = 0, dy = 0;
  input.TakePointerDelta(dx, dy);
  EXPECT_EQ(dx, 6);
  EXPECT_EQ(dy, -8);
  // Taking clears the sum, so a second take without new motion gives 0. The wheel and the text
  // below work the same way.
  input.TakePointerDelta(dx, dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(input.TakeWheel(), 1.5f);
  EXPECT_EQ(input.TakeWheel(), 0.0f);
  // Characters arrive as code points and are handed out as UTF-8: one byte for a, C3 A9 for U+00E9
  // and E2 82 AC for U+20AC.
  EXPECT_EQ(input.TakeText(), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(input.TakeText(), "");

  EXPECT_EQ(input.GetDeliveredCount(), 10u);
  // Taking the delta, wheel and text used up none of the queued events. This is an ASSERT because
  // the indexing below needs all ten.
  ASSERT_EQ(input.GetPendingEventCount(), 10u);
  const auto events = Drain(input);
  ASSERT_EQ(events.size(), 10u);
  EXPECT_EQ(events[0].type, InputEventType::WindowResized);
  EXPECT_EQ(events[2].type, InputEventType::KeyDown);
  EXPECT_EQ(events[3].character, static_cast<std::uint32_t>('a'));
  EXPECT_EQ(events[9].type, InputEventType::MouseDown);
  EXPECT_EQ(input.GetPendingEventCount(), 0u);
}

// The queue holds 4 events. Ten moves numbered by their x (0 to 9) push out 0 to 5, so 6 are
// dropped and 6 to 9 remain, oldest first. Dropped events still count as delivered.
TEST(InputSystem, FullQueueDropsTheOldestAndCountsThem) {
  InputSystem input(4);
  for (std::uint16_t i = 0; i < 10; ++i) Deliver(input, Mouse(InputEventType::MouseMove, i, 0));
  EXPECT_EQ(input.GetPendingEventCount(), 4u);
  EXPECT_EQ(input.GetDroppedEventCount(), 6u);
  EXPECT_EQ(input.GetDeliveredCount(), 10u);
  const auto events = Drain(input);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.front().x, 6);
  EXPECT_EQ(events.back().x, 9);
  // Drain left the queue empty, so one event goes in to give ClearEvents something to remove.
  Deliver(input, Mouse(InputEventType::MouseMove, 1, 1));
  input.ClearEvents();
  EXPECT_EQ(input.GetPendingEventCount(), 0u);
}

TEST(InputSystem, SuspendReleasesHeldInputAndRefusesMoreUntilResumed) {
  InputSystem input;
  std::vector<InputEvent> heard;
  ScopeGuard listening = input.SubscribeEvents([&](const InputEvent& e) { heard.push_back(e); });
  Deliver(input, Key(InputEventType::KeyDown, kKeyW));  // held while the console opens
  Deliver(input, Mouse(InputEventType::MouseDown, 5, 6, 0));
  // Clears the two presses from the queue and from the listener's list, which fill independently,
  // so that everything seen below was caused by the suspend itself.
  Drain(input);
  heard.clear();

  input.SuspendInput();
  EXPECT_TRUE(input.IsSuspended());
  EXPECT_FALSE(input.IsAcceptingInput());
  EXPECT_FALSE(input.IsKeyDown(kKeyW));
  EXPECT_FALSE(input.IsMouseButtonDown(0));
  // The title is told about the releases, so nothing stays stuck down.
  auto released = Drain(input);
  // The made-up releases come in a fixed order, keys before mouse buttons.
  ASSERT_EQ(released.size(), 2u);
  EXPECT_EQ(released[0].type, InputEventType::KeyUp);
  EXPECT_EQ(released[0].key, kKeyW);
  EXPECT_EQ(released[1].type, InputEventType::MouseUp);
  EXPECT_EQ(released[1].button, 0);
  // Listeners hear the made-up releases too, not just the queue.
  EXPECT_EQ(heard.size(), 2u);

  // Input is refused while suspended; window events still count.
  Deliver(input, Key(InputEventType::KeyDown, kKeyA));
  Deliver(input, Char('x'));
  Deliver(input, WindowInput(InputEventType::WindowResized, 800, 600));
  EXPECT_FALSE(input.IsKeyDown(kKeyA));
  EXPECT_EQ(input.TakeText(), "");
  std::uint32_t w = 0, h = 0;
  input.GetWindowSize(w, h);
  EXPECT_EQ(w, 800u);
  // The key and the character were refused. The resize was not, which is why it alone is left in
  // the queue.
  EXPECT_EQ(input.GetRefusedWhileSuspendedCount(), 2u);
  EXPECT_EQ(Drain(input).size(), 1u);

  input.SuspendInput();  // nested calls change nothing but are counted
  // Suspends don't nest as a depth: after two suspends a single resume is enough to accept input
  // again.
  input.ResumeInput();
  EXPECT_FALSE(input.IsSuspended());
  EXPECT_TRUE(input.IsAcceptingInput());
  EXPECT_EQ(input.GetSuspendCount(), 2u);
  EXPECT_EQ(input.GetResumeCount(), 1u);

  // The real release of W arrives after resuming: its release was already
  // given, so it is not given twice.
  Deliver(input, Key(InputEventType::KeyUp, kKeyW));
  EXPECT_EQ(input.GetPendingEventCount(), 0u);
  Deliver(input, Key(InputEventType::KeyDown, kKeyA));
  EXPECT_TRUE(input.IsKeyDown(kKeyA));
}

// The button defaults to 0 for events that concern the pad or an axis rather than a button. Fields
// not set here keep InputEvent's own defaults.
InputEvent PadEvent(InputEventType type, std::uint32_t pad, std::uint8_t button = 0) {
  InputEvent e;
  e.type = type;
  e.pad = pad;
  e.button = button;
  return e;
}

// Pad events wait for the title like keys; a suspend releases the buttons held on
// every pad, and a release whose press was already made up is not given twice.
TEST(InputSystem, PadEventsAreQueuedAndHeldPadButtonsAreReleasedOnSuspend) {
  InputSystem input;
  Deliver(input, PadEvent(InputEventType::PadAdded, 2));
  Deliver(input, PadEvent(InputEventType::PadButtonDown, 2, hid::kPadSouth));
  Deliver(input, PadEvent(InputEventType::PadButtonDown, 3, hid::kPadStart));
  Deliver(input, PadEvent(InputEventType::PadAxis, 2, hid::kPadLeftX));
  Deliver(input, PadEvent(InputEventType::PadButtonUp, 2, hid::kPadEast));  // never pressed
  // Valid buttons lie below kPadButtonCount, so this is the first index out of range. It and the
  // unmatched release above are not queued, which leaves 4 of the 6 events.
  Deliver(input, PadEvent(InputEventType::PadButtonDown, 2, hid::kPadButtonCount));  // no such button
  const std::vector<InputEvent> queued = Drain(input);
  ASSERT_EQ(queued.size(), 4u);
  EXPECT_EQ(queued[1].type, InputEventType::PadButtonDown);
  EXPECT_EQ(queued[2].pad, 3u);

  input.SuspendInput();
  // Held buttons are tracked per pad, so each release must name the pad as well as the button. The
  // comparison below also fixes the order: pad 2 before pad 3.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> released;
  for (const InputEvent& e : Drain(input)) {
    EXPECT_EQ(e.type, InputEventType::PadButtonUp);
    released.emplace_back(e.pad, e.button);
  }
  EXPECT_EQ(released, (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{2, hid::kPadSouth}, {3, hid::kPadStart}}));
  Deliver(input, PadEvent(InputEventType::PadButtonDown, 2, hid::kPadNorth));
  EXPECT_EQ(input.GetPendingEventCount(), 0u) << "refused while suspended";
  input.ResumeInput();
  Deliver(input, PadEvent(InputEventType::PadButtonUp, 2, hid::kPadSouth));
  EXPECT_EQ(input.GetPendingEventCount(), 0u) << "its release was already given";
}

// The release is queued ahead of the FocusLost that caused it, so a title reading in order sees
// the key go up before it learns that focus is gone.
TEST(InputSystem, LosingFocusReleasesHeldKeys) {
  InputSystem input;
  Deliver(input, Key(InputEventType::KeyDown, kKeySpace));
  Deliver(input, WindowInput(InputEventType::FocusLost));
  EXPECT_FALSE(input.IsKeyDown(kKeySpace));
  EXPECT_FALSE(input.HasFocus());
  const auto events = Drain(input);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].type, InputEventType::KeyUp);
  EXPECT_EQ(events[2].type, InputEventType::FocusLost);
}

TEST(InputSystem, ModifiersFollowKeysAndChordsNeedExactlyTheirModifiers) {
  InputSystem input;
  Deliver(input, Key(InputEventType::KeyDown, kKeyLeftCtrl, hid::kModCtrl));
  Deliver(input, Key(InputEventType::KeyDown, kKeyShift, hid::kModCtrl | hid::kModShift));
  Deliver(input, Key(InputEventType::KeyDown, kKeyF5, hid::kModCtrl | hid::kModShift));
  EXPECT_EQ(input.GetModifiers(), hid::kModCtrl | hid::kModShift);
  // A chord has the key code in its low bits and the modifiers from bit 16 up: 0x10000 is Shift
  // and 0x20000 is Ctrl. So 0x30074 is both of them with key 0x74, F5.
  EXPECT_TRUE(input.IsChordHeld(0x30074));   // Ctrl+Shift+F5
  EXPECT_FALSE(input.IsChordHeld(0x20074));  // Ctrl+F5: Shift is held too
  // Shift is the chord's key here, so its own modifier bit isn't held against the exact match,
  // although GetModifiers reports it.
  EXPECT_TRUE(input.IsChordHeld(0x20010));   // Ctrl+Shift (the key Shift with Ctrl)
  // A key event carries the modifiers left after it, so releasing Shift passes Ctrl alone. F5 is
  // still down, and the plain Ctrl+F5 chord now matches.
  Deliver(input, Key(InputEventType::KeyUp, kKeyShift, hid::kModCtrl));
  EXPECT_EQ(input.GetModifiers(), hid::kModCtrl);
  EXPECT_TRUE(input.IsChordHeld(0x20074));
  Deliver(input, Mouse(InputEventType::MouseDown, 0, 0, 3));
  // Mouse buttons count as chord keys too: button index 3 is key code 5.
  EXPECT_TRUE(input.IsChordHeld(0x20005));  // Ctrl+Mouse4
  input.ResetState();
  EXPECT_EQ(input.GetModifiers(), 0);
  EXPECT_FALSE(input.IsChordHeld(0x20074));
}

TEST(InputSystem, PointerModeListenersHearEachChangeOnTheCallingThread) {
  InputSystem input;
  // A plain int is enough: the listener runs on the title thread, and join orders its writes
  // before the reads below.
  int calls = 0;
  std::thread::id caller;
  ScopeGuard guard = input.SubscribePointerMode([&] {
    ++calls;
    caller = std::this_thread::get_id();
    // Calling back into the input system from a listener must work. If the setter held a
    // non-recursive lock during the call, this would deadlock.
    EXPECT_EQ(input.GetWantedPointerMode(), hid::kPointerRelative);  // the lock is not held here
  });
  std::thread title([&] { input.SetWantedPointerMode(hid::kPointerRelative); });
  // The id has to be read before join, because a joined std::thread reports the empty id.
  const auto title_id = title.get_id();
  title.join();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(caller, title_id);
  input.SetWantedPointerMode(hid::kPointerRelative);  // no change, no call
  // An unknown value is ignored, so the mode set before stays and no listener is called.
  input.SetWantedPointerMode(9);                      // not a mode
  EXPECT_EQ(input.GetWantedPointerMode(), hid::kPointerRelative);
  EXPECT_EQ(calls, 1);
  guard.Reset();
  // This is a real change of mode, so only the reset guard explains why the count stays at 1.
  input.SetWantedPointerMode(hid::kPointerNormal);
  EXPECT_EQ(calls, 1);

  input.SetPointerOwned(true);
  EXPECT_TRUE(input.IsPointerOwned());
}

TEST(InputSystem, ManyDeliveringThreadsLoseNoEventAndListenersMayLeaveMidway) {
  // The queue is far smaller than the 2000 events sent, so it can overflow while threads deliver
  // and poll. Listener calls and the delivered count must be complete regardless of what the queue
  // drops.
  InputSystem input(64);
  // Atomic because the delivering threads may run the listener at the same time.
  std::atomic<int> heard{0};
  ScopeGuard counting = input.SubscribeEvents([&](const InputEvent&) { heard.fetch_add(1); });
  std::atomic<int> late{0};
  ScopeGuard leaving = input.SubscribeEvents([&](const InputEvent&) { late.fetch_add(1); });
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) Deliver(input, Mouse(InputEventType::MouseMove, 1, 1));
    });
  }
  std::thread poller([&] {
    InputEvent e;
    for (int i = 0; i < 1000; ++i) input.PollEvent(e);
  });
  // Reset may return only once no call to this listener is still running. Otherwise late could
  // rise after the load below, and a listener's captured variables could be gone while it runs.
  leaving.Reset();  // while events fly
  const int after_leaving = late.load();
  for (auto& t : threads) t.join();
  poller.join();
  // Compared after every thread has been joined, so a stray late call would already have been
  // counted.
  EXPECT_EQ(late.load(), after_leaving) << "a removed listener was called after its guard returned";
  EXPECT_EQ(heard.load(), kThreads * kEach);
  EXPECT_EQ(input.GetDeliveredCount(), static_cast<std::uint64_t>(kThreads * kEach));
  // Only the upper bound is certain, since how much the poller removes depends on timing.
  EXPECT_LE(input.GetPendingEventCount(), 64u);
}

TEST(InputSystem, SettingsAreTheInputScope) {
  InputSystem input;
  hid::InputSettings* settings = input.GetSettings();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->GetScope(), "input");
  // A setting's full name is its owner's scope, a dot and its own name.
  EXPECT_EQ(settings->allow_rebinding.GetName(), "input.allow_rebinding");
  EXPECT_TRUE(settings->allow_rebinding.Get());
  EXPECT_EQ(settings->allow_rebinding.GetHelp(), "Allow key bindings to be changed");
}

// Bindings ------------------------------------------------------------------

class UiBinds : public SettingOwner {
 public:
  // Both settings take the scope as prefix, giving ui.bind.debug and ui.bind.settings. The bind
  // constraint is what marks a string setting as a key binding; without it the bindings pass the
  // setting over.
  UiBinds()
      : SettingOwner("ui.bind"),
        debug(*this, "debug", std::string("F3"), "Toggle the debug overlay"),
        settings(*this, "settings", std::string("F4"), "Toggle the settings overlay") {
    debug.EditConstraints().bind = 1;
    settings.EditConstraints().bind = 1;
  }
  Setting<std::string> debug;
  Setting<std::string> settings;
};

// Its text reads as a chord, the same F3 that UiBinds uses, but it has no bind constraint. It must
// never turn up among the binds.
class PlainOwner : public SettingOwner {
 public:
  PlainOwner() : SettingOwner("demo"), label(*this, "label", std::string("F3"), "Not a binding") {}
  Setting<std::string> label;
};

TEST(InputBindings, ListBindsAndActionOfAnswerPerChord) {
  InputSystem input;
  InputBindings& binds = input.Bindings();
  binds.AddAction(1, "jump");
  binds.AddAction(2, "screenshot");
  binds.AddAction(3, "crouch");
  ASSERT_TRUE(binds.Bind(1, kKeyF3));
  ASSERT_TRUE(binds.Bind(2, kKeyF3));
  ASSERT_TRUE(binds.Bind(2, kKeyF3));  // twice is once
  ASSERT_TRUE(binds.Bind(3, MakeChord(kKeyC, hid::kModCtrl)));

  const auto entries = binds.ListBinds(kKeyF3);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].action, 1u);
  EXPECT_EQ(entries[1].action, 2u);
  // ActionOf checks an entry against the current bindings of the given handle rather than just
  // echoing its action, so an entry kept from an earlier list can go stale.
  EXPECT_EQ(binds.ActionOf(kKeyF3, entries[1]), 2u);
  EXPECT_EQ(binds.ActionOf(kKeyF4, entries[1]), std::nullopt);  // not that handle's entry
  // With two actions on the chord, FindAction gives the first one listed.
  EXPECT_EQ(binds.FindAction(kKeyF3), 1u);

  binds.Unbind(2, kKeyF3);
  EXPECT_EQ(binds.ActionOf(kKeyF3, entries[1]), std::nullopt);  // no longer bound there
  EXPECT_EQ(binds.ListBinds(kKeyF3).size(), 1u);

  // Adding an id that already exists renames the action and makes no second one, so three ids are
  // still listed.
  binds.AddAction(1, "leap");
  EXPECT_EQ(binds.GetActionName(1), "leap");
  EXPECT_EQ(binds.ListActions(), (std::vector<std::uint32_t>{1, 2, 3}));
  // Removing an action takes its bindings with it. Action 2 was unbound above, so nothing is left
  // on F3.
  binds.RemoveAction(1);
  EXPECT_TRUE(binds.ListBinds(kKeyF3).empty());
  EXPECT_EQ(binds.GetActionName(1), "");

  auto unknown = binds.Bind(42, kKeyF3);
  EXPECT_THAT(unknown, FailsWith(ErrorCode::NotFound));
  // Modifiers alone, with key 0, don't make a chord that can be bound.
  auto keyless = binds.Bind(3, MakeChord(0, hid::kModCtrl));
  EXPECT_THAT(keyless, FailsWith(ErrorCode::InvalidArgument));
}

TEST(InputBindings, FindBindTakesChordTextsAndBindSettingNames) {
  InputSystem input;
  SettingsRegistry registry;
  UiBinds ui;
  PlainOwner plain;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  ASSERT_TRUE(registry.RegisterOwner(plain));
  InputBindings& binds = input.Bindings();
  binds.AddAction(7, "photo mode");
  ASSERT_TRUE(binds.Bind(7, kKeyF3));  // the title also uses F3

  // For a chord text the handle is the chord value itself, here 0x72 for F3. Upper or lower case
  // makes no difference.
  EXPECT_EQ(binds.FindBind("F3"), 0x72u);
  EXPECT_EQ(binds.FindBind("f3"), 0x72u);
  EXPECT_EQ(binds.FindBind("F4"), std::nullopt);  // a chord, but nothing of the title's on it
  EXPECT_EQ(binds.FindBind("ui.bind.debug"), std::nullopt) << "no registry given yet";

  binds.SetSettingsRegistry(&registry);
  // F3 is now the title's photo mode and the debug overlay's key.
  const auto f3 = binds.ListBinds(0x72);
  // Two entries and not three: demo.label also holds F3 but isn't a binding.
  ASSERT_EQ(f3.size(), 2u);
  EXPECT_EQ(f3[0].action, 7u);
  // Entries that stand for settings carry this bit in their action, which tells them apart from
  // the title's own ids such as 7.
  EXPECT_NE(f3[1].action & InputBindings::kSettingHandleBit, 0u);
  EXPECT_EQ(binds.FindBind("F4"), 0x73u) << "the settings overlay's key";

  // A bind setting's handle leaves the setting itself out.
  const auto debug = binds.FindBind("ui.bind.debug");
  ASSERT_TRUE(debug);
  EXPECT_NE(*debug & InputBindings::kSettingHandleBit, 0u);
  const auto others = binds.ListBinds(*debug);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].action, 7u);
  EXPECT_EQ(binds.ActionOf(*debug, others[0]), 7u);
  EXPECT_EQ(binds.FindBind("ui.bind.debug"), debug) << "one handle per name";
  // A handle is given only if something else shares the chord, so a bind setting alone on its key
  // gets none.
  EXPECT_EQ(binds.FindBind("ui.bind.settings"), std::nullopt) << "nothing else is on F4";
  EXPECT_EQ(binds.FindBind("demo.label"), std::nullopt) << "not a bind setting";
  EXPECT_EQ(binds.FindBind("no such thing"), std::nullopt);
}

TEST(InputBindings, TwoBindSettingsOnOneChordSeeEachOtherUntilOneMoves) {
  InputSystem input;
  SettingsRegistry registry;
  UiBinds ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  InputBindings& binds = input.Bindings();
  binds.SetSettingsRegistry(&registry);
  // Moves the settings overlay from its default F4 onto F3, where the debug overlay already is.
  ASSERT_TRUE(registry.SetSettingText("ui.bind.settings", "F3"));

  // Both rows of the browser ask, and each hears of exactly one other action.
  const auto debug = binds.FindBind("ui.bind.debug");
  const auto settings = binds.FindBind("ui.bind.settings");
  ASSERT_TRUE(debug);
  ASSERT_TRUE(settings);
  EXPECT_NE(*debug, *settings);
  const auto of_debug = binds.ListBinds(*debug);
  const auto of_settings = binds.ListBinds(*settings);
  ASSERT_EQ(of_debug.size(), 1u);
  ASSERT_EQ(of_settings.size(), 1u);
  EXPECT_NE(of_debug[0].action, of_settings[0].action) << "each names the other setting";
  EXPECT_EQ(binds.ActionOf(*debug, of_debug[0]), of_debug[0].action);

  // An entry listed before a setting moved away no longer counts.
  ASSERT_TRUE(registry.SetSettingText("ui.bind.settings", "F4"));
  // The handle follows the setting's current chord. With the other setting back on F4, the old
  // entry no longer matches, the list is empty, and FindBind has no conflict to report.
  EXPECT_EQ(binds.ActionOf(*debug, of_debug[0]), std::nullopt);
  EXPECT_TRUE(binds.ListBinds(*debug).empty());
  EXPECT_EQ(binds.FindBind("ui.bind.debug"), std::nullopt);
  // A handle that was never handed out lists nothing.
  EXPECT_TRUE(binds.ListBinds(InputBindings::kSettingHandleBit | 99).empty());
  // A bind setting without a key has no handle.
  ASSERT_TRUE(registry.SetSettingText("ui.bind.debug", "none"));
  EXPECT_EQ(binds.FindBind("ui.bind.debug"), std::nullopt);
}

TEST(InputBindings, ActionIsDownWhileItsChordIsHeld) {
  InputSystem input;
  InputBindings& binds = input.Bindings();
  binds.AddAction(1, "sprint");
  ASSERT_TRUE(binds.Bind(1, MakeChord(kKeyW, hid::kModShift)));
  // The key goes down before its modifier. The action is worked out from what is held at the
  // moment of asking, so pressing Shift later completes the chord without a new press of W.
  Deliver(input, Key(InputEventType::KeyDown, kKeyW));
  EXPECT_FALSE(binds.IsActionDown(1));
  Deliver(input, Key(InputEventType::KeyDown, kKeyShift, hid::kModShift));
  EXPECT_TRUE(binds.IsActionDown(1));
  // Shift is still held, but letting go of the chord's key is enough to end the action.
  Deliver(input, Key(InputEventType::KeyUp, kKeyW, hid::kModShift));
  EXPECT_FALSE(binds.IsActionDown(1));
}

}  // namespace
}  // namespace tov::host
