// The demo host's window listener: when the presenter may rest (the window cannot be
// seen) and the quit key.
#include "demo_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tov/hid/keys.h"

namespace tov::demo {
namespace {

using ui::WindowEventKind;
using enum WindowEventKind;

// Checks when the demo's window listener reports the window as seen or unseen, and which key event
// makes it quit. Each case feeds events to a fresh listener whose two callbacks record into local
// variables. Hidden, minimised and covered count as separate reasons to be unseen, and the
// presenter is told only when the combined answer changes.
struct VisibilityCase {
  const char* name;
  std::vector<WindowEventKind> events;
  // Holds changes only, counted from a window that starts out seen, so a list that is not empty
  // begins with false.
  std::vector<bool> told;  // what the presenter is told, in order
};

TEST(DemoWindowListener, TellsThePresenterWhenTheWindowCanBeSeen) {
  // In the first case Hidden tells false, Minimized adds a second reason silently, Restored
  // removes it, and only Shown tells true. Exposed also ends a minimisation, which Shown does not.
  const VisibilityCase cases[] = {
      {"unmapped and mapped again (X11: hidden+minimised, restored+shown)",
       {Hidden, Minimized, Restored, Shown},
       {false, true}},
      {"minimised and restored", {Minimized, Restored}, {false, true}},
      {"covered and exposed", {Occluded, Exposed}, {false, true}},
      {"exposure ends a minimisation", {Minimized, Exposed}, {false, true}},
      {"shown while still minimised stays unseen", {Minimized, Hidden, Shown}, {false}},
      {"restored while still hidden stays unseen", {Hidden, Minimized, Restored}, {false}},
      {"restored while covered stays unseen", {Occluded, Minimized, Restored}, {false}},
      {"events of a window on screen change nothing",
       {Shown, Restored, Exposed, Resized, Moved, FocusChanged, ScaleChanged},
       {}},
      {"unseen twice is told once", {Hidden, Hidden, Occluded, Shown, Exposed}, {false, true}},
  };
  for (const VisibilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> told;
    int quits = 0;
    // The listener remembers state between events, so each case needs its own. Its callbacks hold
    // references to told and quits, which are declared first and therefore outlive it.
    DemoWindowListener listener([&told](bool visible) { told.push_back(visible); }, [&quits] { ++quits; });
    for (WindowEventKind kind : c.events) {
      ui::WindowEvent event;
      event.kind = kind;
      listener.OnWindowEvent(event);
    }
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(quits, 0);
  }
}

TEST(DemoWindowListener, CtrlQAloneQuitsAndIsTakenFromTheTitle) {
  struct Case {
    hid::InputEventType type;
    std::uint16_t key;
    std::uint8_t modifiers;
    // The event's handled flag before the listener sees it; when set, even Ctrl+Q must not quit.
    bool already_handled;
    bool quits;
  };
  const Case cases[] = {
      {hid::InputEventType::KeyDown, hid::kKeyQ, hid::kModCtrl, false, true},
      {hid::InputEventType::KeyDown, hid::kKeyQ, 0, false, false},
      {hid::InputEventType::KeyDown, hid::kKeyQ, hid::kModCtrl | hid::kModShift, false, false},
      {hid::InputEventType::KeyDown, hid::kKeyQ, hid::kModAlt, false, false},
      {hid::InputEventType::KeyDown, hid::kKeyW, hid::kModCtrl, false, false},
      {hid::InputEventType::KeyUp, hid::kKeyQ, hid::kModCtrl, false, false},
      // Someone before the host took it (a GUI text field typing a chord).
      {hid::InputEventType::KeyDown, hid::kKeyQ, hid::kModCtrl, true, false},
  };
  for (const Case& c : cases) {
    // The int conversion keeps the 8-bit modifiers from printing as a character.
    SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.key << " modifiers " << int{c.modifiers}
                                    << (c.type == hid::InputEventType::KeyUp ? " up" : " down"));
    int quits = 0;
    DemoWindowListener listener([](bool) {}, [&quits] { ++quits; });
    hid::InputEvent event;
    event.type = c.type;
    event.key = c.key;
    event.modifiers = c.modifiers;
    event.handled = c.already_handled;
    listener.OnInputEvent(event);
    EXPECT_EQ(quits, c.quits ? 1 : 0);
    // Quitting sets the flag, and any other event keeps the value it came with.
    EXPECT_EQ(event.handled, c.quits || c.already_handled);
  }
}

}  // namespace
}  // namespace tov::demo
