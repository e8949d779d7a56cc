// The demo title: a guest program in miniature. It reads its input from
// the title input system, says what it received in the log, and turns it
// into the picture's state; it owns the achievements.
//
// Keys (Windows virtual-key codes as delivered):
//   Space   next palette (the first press unlocks "First steps")
//   R       toggles wanting the relative pointer mode (3) and back to 0
//   Escape  back to the normal pointer mode
//   1 .. 5  unlock the achievement of that number
//   P       asks for a name in a prompt of the UI and logs the answer
// The pointer moves a glow (in relative mode a virtual pointer follows the
// motion), a click sends out a ring, the wheel zooms the pattern. Seeing
// every palette unlocks "Colour theory", wanting the relative pointer
// "Pointer person", a resize after the first size "Window shopper".
//
// The title also writes a caption over its picture: what each key does, and
// for a few seconds what just happened (an unlock, a prompt's answer), so a
// person sees the keys work without reading the log.
//
// Tick runs on one thread at a time (the render thread, or the main thread
// when there is no window). A prompt's answer arrives on the UI thread; it is
// handed over under a lock and logged (and shown) by the next Tick.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "caption.h"
#include "demo_achievements.h"
#include "picture.h"
#include "tov/hid/input.h"
#include "tov/ui/dialog.h"
#include "tov/ui/title.h"
#include "tov/ui/ui_system.h"

namespace tov::demo {

/// The demo title's state and rules.
class DemoTitle {
 public:
  /// A title reading `input` and asking `ui` for prompts (both borrowed and
  /// outliving the title; without `ui` the prompt key does nothing).
  explicit DemoTitle(hid::IInputSystem& input, ui::IUISystem* ui = nullptr);
  DemoTitle(const DemoTitle&) = delete;
  DemoTitle& operator=(const DemoTitle&) = delete;

  /// Takes every event delivered since the last tick and the typed text,
  /// applies them, and returns what to draw at `now_ns` (monotonic).
  PictureState Tick(std::int64_t now_ns);
  /// The achievement provider to attach to the UI.
  DemoAchievements& Achievements() noexcept { return achievements_; }
  /// The title's 16-byte description for AttachTitle.
  ui::TitleDescription Description() const;
  /// What to write over the picture, as of the last Tick.
  const Caption& GetCaption() const noexcept { return caption_; }

  /// The key help of the caption.
  static constexpr const char* kHelp =
      "F3 debug  ` console  F4 settings  F7 achievements\n"
      "Space palette  R pointer  P prompt  1-5 unlock  Ctrl+Q quit";
  /// How long a notice stays, and the fade at its end, in seconds.
  static constexpr double kNoticeSeconds = 4.0;
  static constexpr double kNoticeFadeSeconds = 0.5;

 private:
  void OnEvent(const hid::InputEvent& event, std::int64_t now_ns);
  void OnKeyDown(const hid::InputEvent& event);
  void NextPalette();
  void SetRelative(bool relative);
  void AskForName();
  void TakePromptAnswer();
  // Unlocks one achievement and says so on screen (also when it was unlocked already).
  void UnlockAndTell(int index, bool tell_if_unlocked);
  // Shows a notice from the next Tick on.
  void Tell(std::string text);
  void UpdateCaption(std::int64_t now_ns);

  // Shared with a prompt's callback, which may run after the title is gone.
  struct PromptExchange {
    std::mutex lock;
    bool pending = false;                    // a prompt is up; P asks no second one
    std::optional<ui::PromptResult> answer;  // handed over, not yet logged
  };

  hid::IInputSystem& input_;
  ui::IUISystem* ui_;
  std::shared_ptr<PromptExchange> prompt_ = std::make_shared<PromptExchange>();
  DemoAchievements achievements_;
  std::int64_t start_ns_ = -1;
  int palette_ = 0;
  unsigned palettes_seen_ = 1;  // bit per palette
  bool relative_ = false;
  float pointer_x_ = -1.0f, pointer_y_ = -1.0f;
  float pulse_x_ = 0.0f, pulse_y_ = 0.0f;
  std::int64_t pulse_start_ns_ = -1;
  float zoom_ = 1.0f;
  std::uint32_t width_ = 0, height_ = 0;
  bool sized_ = false;
  Caption caption_{kHelp, {}, 0.0f};
  std::string notice_;               // the latest notice
  std::int64_t notice_start_ns_ = -1;  // when it was first shown; -1: from the next Tick
};

}  // namespace tov::demo
