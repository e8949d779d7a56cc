// The demo title: a guest program in miniature. It reads its input from
// the title input system, says what it received in the log, and turns it
// into the picture's state; it owns the achievements.
//
// Keys. The title declares its actions with the input system's bindings
// and binds each to its key, as a title does, so that the UI knows which keys
// the title uses (the settings overlay marks an overlay key that is also one
// of these). A key press runs the title's action bound to its chord (key and
// exactly those modifiers):
//   Space   next palette (the first press unlocks "First steps")
//   R       toggles wanting the relative pointer mode (3) and back to 0
//   Escape  back to the normal pointer mode
//   1 .. 5  unlock the achievement of that number
//   P       asks for a name in a prompt of the UI and logs the answer
// The pointer moves a glow (in relative mode a virtual pointer follows the
// motion), a click sends out a ring, the wheel zooms the pattern. Seeing
// every palette unlocks "Colour theory", wanting the relative pointer
// "Pointer person", a resize of the window that the user makes "Window
// shopper" (see UserResizeRule).
//
// The title also writes a caption over its picture: the keys of the UI's
// overlays and of the host (handed in by the host, which reads them from the
// bind settings), its own keys, and for a few seconds what just happened (an
// unlock, a prompt's answer), so a person sees the keys work without reading
// the log.
//
// Tick runs on one thread at a time (the render thread, or the main thread
// when there is no window). A prompt's answer arrives on the UI thread, and so
// do the window's sizes and the host's key help; each is handed over under a
// lock and taken up (logged, shown) by the next Tick.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "caption.h"
#include "demo_achievements.h"
#include "picture.h"
#include "tov/hid/input.h"
#include "tov/ui/dialog.h"
#include "tov/ui/title.h"
#include "tov/ui/ui_system.h"

namespace tov::demo {

/// Text as a notice shows it: every character as it is (the caption's font has the
/// letters of every script it finds a font for), control characters as '?', malformed
/// UTF-8 as U+FFFD; at most `limit` characters (at least 4), the last three "..." when cut.
std::string NoticeText(std::string_view text, std::size_t limit);

/// Which of the window's sizes come from a resize the user made. The window
/// opens at one size and the window system may give it another at once (a
/// fullscreen start), and going into or out of fullscreen changes the size
/// too; none of that is the user resizing the window. A size counts as the
/// user's when it differs from the last one and the window was asked to be
/// windowed both then and now (ui.fullscreen, read when the size arrives on
/// the UI thread, which is also where a change of the setting is sent on to
/// the window, so a size always comes after the request that caused it).
class UserResizeRule {
 public:
  /// Takes the window's new size and whether fullscreen is asked for now;
  /// true when it is a resize the user made. The first size is the opening one.
  bool OnSize(std::int32_t width, std::int32_t height, bool fullscreen) noexcept;

 private:
  bool sized_ = false;
  std::int32_t width_ = 0, height_ = 0;
  bool fullscreen_ = false;
};

/// The demo title's state and rules.
class DemoTitle {
 public:
  /// A title reading `input` and asking `ui` for prompts (both borrowed and
  /// outliving the title; without `ui` the prompt key does nothing), keeping
  /// its unlocks in `achievements_file` (empty: nowhere). Declares and binds
  /// its actions with the input system's bindings.
  explicit DemoTitle(hid::IInputSystem& input, ui::IUISystem* ui = nullptr,
                     std::filesystem::path achievements_file = {});
  /// Removes its actions from the bindings again.
  ~DemoTitle();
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

  /// The window's size as the UI reports it, and whether fullscreen is asked
  /// for at that moment (the host's resize handler, on the UI thread).
  void OnWindowSize(std::int32_t width, std::int32_t height, bool fullscreen);
  /// The caption's first lines: the keys of the UI's overlays and of the host
  /// (any thread; shown from the next Tick on).
  void SetHostKeys(std::string text);
  /// The caption's line for the title's own keys, from the chords it bound.
  const std::string& OwnKeys() const noexcept { return own_keys_; }

  /// The title's actions (ids in the input system's bindings).
  enum Action : std::uint32_t {
    kActionPalette = 1,
    kActionRelativePointer,
    kActionNormalPointer,
    kActionPrompt,
    kActionUnlockFirst,  ///< "Unlock achievement 1"; the next four follow
  };
  /// How long a notice stays, and the fade at its end, in seconds.
  static constexpr double kNoticeSeconds = 4.0;
  static constexpr double kNoticeFadeSeconds = 0.5;

 private:
  void OnEvent(const hid::InputEvent& event, std::int64_t now_ns);
  void OnKeyDown(const hid::InputEvent& event);
  // The title's action bound to a chord, if any.
  std::optional<std::uint32_t> ActionOf(std::uint32_t chord) const;
  void BindKeys();
  // Takes what the UI thread handed over: a user's resize, the host's key help.
  void TakeHostNews();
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

  // What the UI thread hands to the title.
  struct HostNews {
    std::mutex lock;
    UserResizeRule resizes;
    bool user_resized = false;  // not yet taken by a Tick
    std::string host_keys;
    bool host_keys_changed = false;
  };

  hid::IInputSystem& input_;
  ui::IUISystem* ui_;
  hid::IInputBindings* bindings_;  // the input system's; null: the title's own table decides
  std::string own_keys_;
  HostNews news_;
  std::string host_keys_;  // Tick's copy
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
  Caption caption_;
  std::string notice_;               // the latest notice
  std::int64_t notice_start_ns_ = -1;  // when it was first shown; -1: from the next Tick
};

}  // namespace tov::demo
