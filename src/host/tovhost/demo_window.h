// What the demo host itself takes from the UI's events, on the UI thread:
// whether the window can be seen at all (the presenter draws nothing while it
// cannot) and the quit key, Ctrl+Q.
//
// Threads: a WindowVisibility belongs to whoever feeds it; the listener runs
// on the UI thread and hands changes on through its callables.
#pragma once

#include <cstdint>
#include <functional>

#include "tov/hid/input.h"
#include "tov/hid/keys.h"
#include "tov/ui/window.h"

namespace tov::demo {

/// Follows the window events that say whether the window is on screen.
///
/// Hidden (unmapped), minimised and fully covered (occluded) windows show
/// nothing, so drawing them is wasted work. Any of the three makes the window
/// unseen; each is undone by its counterpart (shown, restored, exposed). An
/// exposed window is being shown again whatever came before, so exposure
/// also ends a minimisation.
class WindowVisibility {
 public:
  /// Takes one window event; true when it changed whether the window is seen.
  bool OnWindowEvent(ui::WindowEventKind kind) noexcept;
  /// Whether the window is on screen (true until an event says otherwise).
  bool IsVisible() const noexcept { return !hidden_ && !minimized_ && !occluded_; }

 private:
  bool hidden_ = false;
  bool minimized_ = false;
  bool occluded_ = false;
};

/// The demo's quit key: Q with Ctrl alone.
inline constexpr std::uint32_t kQuitChord = hid::MakeChord(hid::kKeyQ, hid::kModCtrl);

/// Whether a key press is the demo's quit key (kQuitChord).
bool IsQuitKey(const hid::InputEvent& event) noexcept;

/// The demo host's listener on the UI's events (see the file comment).
class DemoWindowListener final : public ui::IUIEventListener {
 public:
  /// Told whether the window is seen, on each change (UI thread).
  using VisibleFn = std::function<void(bool)>;
  /// Told that the quit key was pressed (UI thread).
  using QuitFn = std::function<void()>;

  DemoWindowListener(VisibleFn on_visible, QuitFn on_quit)
      : on_visible_(std::move(on_visible)), on_quit_(std::move(on_quit)) {}

  void OnWindowEvent(const ui::WindowEvent& event) override;
  /// Takes the quit key (marks it handled, so that the title does not see it).
  void OnInputEvent(hid::InputEvent& event) override;

 private:
  WindowVisibility visibility_;
  VisibleFn on_visible_;
  QuitFn on_quit_;
};

}  // namespace tov::demo
