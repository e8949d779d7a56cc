// Scripted input and frames for a GUI under test, shared by every fixture that drives one:
// the module through the fake driver (integration tests) and a GUI host on its own (unit
// tests). The pacing is in each name, because what a test proves depends on it:
//   Queue...             delivers the events one after another and builds no frame, as when
//                        they all come before the next frame (a quick press, a paste);
//   ...AndRunFrames      builds a frame after the press and after the release, as a person's
//                        key presses come frames apart;
//   ...RunningFrameEach  builds a frame after every event;
//   ...ThenRunFrames     delivers everything, then builds the frames.
// Dear ImGui takes a few queued input events a frame, so a test of what a widget does with
// a key wants frames in between; a test of routing (who gets the event) wants none.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "imgui.h"
#include "tov/hid/input.h"

namespace tov::test {

/// The mix-in: a fixture derives from it and says how an event is delivered, how a frame
/// is built and which Dear ImGui context the GUI runs in.
class ScriptedGui {
 public:
  virtual ~ScriptedGui() = default;

  /// One event, handled at once; no frame.
  void Deliver(hid::InputEvent event) { DeliverNow(event); }
  /// A key event (KeyDown, KeyUp) with the modifiers held; no frame.
  void DeliverKey(hid::InputEventType type, std::uint16_t key, std::uint8_t modifiers = 0);
  /// Several events handled together, as a driver delivers everything that came since its
  /// last pump (a quick click, a fast chord); no frame.
  void DeliverInOnePump(std::initializer_list<hid::InputEvent> events);
  /// One event, then one frame.
  void DeliverAndRunFrame(hid::InputEvent event);
  /// Builds `count` frames.
  void RunFrames(int count);

  /// Key down and key up; no frame.
  void QueuePress(std::uint16_t key, std::uint8_t modifiers = 0);
  /// Key down (and its typed `character`, unless 0), a frame, key up, a frame.
  void PressAndRunFrames(std::uint16_t key, std::uint8_t modifiers = 0, std::uint32_t character = 0);
  /// One character event per code point of the UTF-8 `text`; no frame.
  void QueueType(std::string_view text);
  /// One character event per code point, then `frames` frames.
  void TypeThenRunFrames(std::string_view text, int frames = 2);
  /// One character event per code point, a frame after each.
  void TypeRunningFrameEach(std::string_view text);
  /// The pointer moves to `at`, the button goes down and up, a frame after each.
  void ClickRunningFrameEach(ImVec2 at, std::uint8_t button = 0);

  /// Runs `look` with the GUI's Dear ImGui context current and gives back what it returns;
  /// the context current before is current again afterwards, also after a fatal failure.
  template <class Look>
  auto InContext(Look&& look) {
    struct Restore {
      ImGuiContext* context;
      ~Restore() { ImGui::SetCurrentContext(context); }
    } restore{ImGui::GetCurrentContext()};
    ImGui::SetCurrentContext(GuiContext());
    return look(*ImGui::GetCurrentContext());
  }

 protected:
  /// Hands one event to the GUI under test and lets it handle it.
  virtual void DeliverNow(hid::InputEvent& event) = 0;
  /// Hands several events over at once; by default one after another.
  virtual void DeliverAllNow(std::initializer_list<hid::InputEvent> events);
  /// Builds one frame as a presenter asks for it.
  virtual void BuildFrame() = 0;
  /// The GUI's Dear ImGui context.
  virtual ImGuiContext* GuiContext() = 0;
};

}  // namespace tov::test
