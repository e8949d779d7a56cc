/*
 * Turns input into the state of a demo picture and its caption. Each tick drains the input events,
 * maps key chords to actions, and returns the palette, pointer, zoom and pulse to draw. Prompt
 * answers and the host's news are left in locked exchanges, which the tick empties after the
 * input. Actions and news can unlock achievements, and their outcome becomes a notice that is
 * timed and faded in the tick's last step. The keys are bound at construction and removed at
 * destruction; when the input system has no bindings, the fixed key table is used directly.
 */
#include "demo_title.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "demo_log.h"
#include "tov/base/utf8.h"
#include "tov/hid/keys.h"

namespace tov::demo {
namespace {

using hid::InputEventType;
using log::Level;

using enum hid::VirtualKey;

constexpr double kPulseSeconds = 1.2;

// Typed text as one printable log line: control characters become '?'.
std::string Printable(std::string text) {
  for (char& c : text) {
    // Without the cast, a signed char would make bytes from 0x80 up negative, and every non-ASCII
    // UTF-8 byte would become '?'.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

// At most this many characters of a prompt's answer are shown on screen.
constexpr std::size_t kShownAnswer = 32;

}  // namespace

// Replaces control characters by '?' and cuts longer text to limit characters, dots included. It
// counts code points, not bytes: with a limit of 32, 40 characters become the first 29 and "...".
// Once text is cut, a limit of 3 or less leaves only the dots.
std::string NoticeText(std::string_view text, std::size_t limit) {
  std::vector<char32_t> shown;
  // The loop has no step of its own: utf8_decode moves at past the character it reads.
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = tov::string::utf8_decode(text, at);
    shown.push_back(c < 0x20 || (c >= 0x7F && c < 0xA0) ? U'?' : c);
  }
  if (shown.size() > limit) {
    shown.resize(limit > 3 ? limit - 3 : 0);
    shown.insert(shown.end(), 3, U'.');
  }
  std::string out;
  for (const char32_t c : shown) tov::string::utf8_append(out, c);
  return out;
}

namespace {

// The title's keys: each action with its name in the bindings and the key it is bound to
// (no modifiers).
struct TitleKey {
  std::uint32_t action;
  const char* name;
  std::uint16_t key;
};
constexpr TitleKey kTitleKeys[] = {
    {DemoTitle::kActionPalette, "Next palette", kKeySpace},
    {DemoTitle::kActionRelativePointer, "Relative pointer mode", kKeyR},
    {DemoTitle::kActionNormalPointer, "Normal pointer mode", kKeyEscape},
    {DemoTitle::kActionPrompt, "Ask for a name", kKeyP},
    {DemoTitle::kActionUnlockFirst + 0, "Unlock achievement 1", kKey1},
    {DemoTitle::kActionUnlockFirst + 1, "Unlock achievement 2", kKey2},
    {DemoTitle::kActionUnlockFirst + 2, "Unlock achievement 3", kKey3},
    {DemoTitle::kActionUnlockFirst + 3, "Unlock achievement 4", kKey4},
    {DemoTitle::kActionUnlockFirst + 4, "Unlock achievement 5", kKey5},
};
constexpr std::uint32_t kUnlockActions = DemoAchievements::kCount;
// Each achievement needs its own row. The unlock actions must also run on from kActionUnlockFirst
// in list order, since OnKeyDown uses the difference as the achievement's index.
static_assert(std::size(kTitleKeys) == 4 + kUnlockActions);

bool IsTitleAction(std::uint32_t action) {
  return std::any_of(std::begin(kTitleKeys), std::end(kTitleKeys), [action](const TitleKey& k) { return k.action == action; });
}

std::uint32_t ChordOf(const TitleKey& key) { return hid::MakeChord(key.key, 0); }

// A virtual-key code as the log shows it: "0x72".
std::string KeyText(std::uint16_t key) { return fmt::format("0x{:02x}", key); }

}  // namespace

// True only when the size changes between two windowed reports. The first call just records the
// size. After 1280x720, a windowed 1600x900 gives true; going fullscreen then gives false, and so
// does the return to 1600x900, because the previous report was fullscreen.
bool UserResizeRule::OnSize(std::int32_t width, std::int32_t height, bool fullscreen) noexcept {
  const bool changed = sized_ && (width != width_ || height != height_);
  const bool users = changed && !fullscreen && !fullscreen_;
  sized_ = true;
  width_ = width;
  height_ = height;
  fullscreen_ = fullscreen;
  return users;
}

DemoTitle::DemoTitle(hid::IInputSystem& input, ui::IUISystem* ui, std::filesystem::path achievements_file)
    : input_(input), ui_(ui), bindings_(input.GetBindings()), achievements_(std::move(achievements_file)) {
  BindKeys();
  caption_.help = own_keys_;
}

// Uses the bindings once more, so they must still exist when the title is destroyed.
DemoTitle::~DemoTitle() {
  if (bindings_ == nullptr) return;
  for (const TitleKey& key : kTitleKeys) bindings_->RemoveAction(key.action);
}

void DemoTitle::BindKeys() {
  if (bindings_ != nullptr) {
    for (const TitleKey& key : kTitleKeys) {
      bindings_->AddAction(key.action, key.name);
      // A key that cannot be bound costs only its own action; the loop goes on with the others.
      if (Result<void> bound = bindings_->Bind(key.action, ChordOf(key)); !bound) {
        log::Write(TitleLog(), Level::Warn, "the title's key for \"{}\" is not bound, {}", key.name, bound.error().message);
      }
    }
  }
  // The caption's line, from the chords just bound: "Space palette  R pointer  P prompt  1-5 unlock".
  const auto text_of = [this](std::uint32_t action) {
    for (const TitleKey& key : kTitleKeys) {
      if (key.action == action) return input_.FormatChord(ChordOf(key));
    }
    return std::string();
  };
  own_keys_ = fmt::format("{} palette  {} pointer  {} prompt  ", text_of(kActionPalette), text_of(kActionRelativePointer),
                          text_of(kActionPrompt));
  std::vector<std::string> unlock_keys;
  for (std::uint32_t i = 0; i < kUnlockActions; ++i) unlock_keys.push_back(text_of(kActionUnlockFirst + i));
  // The short form is used only if the input system names the keys exactly so; otherwise the names
  // are joined with "/".
  const bool one_to_five = unlock_keys == std::vector<std::string>{"1", "2", "3", "4", "5"};
  own_keys_ += one_to_five ? std::string("1-5") : fmt::format("{}", fmt::join(unlock_keys, "/"));
  own_keys_ += " unlock";
}

// With bindings present they alone decide, and the key table is not a fallback. An action found
// there that is not in the table is ignored.
std::optional<std::uint32_t> DemoTitle::ActionOf(std::uint32_t chord) const {
  if (bindings_ != nullptr) {
    const std::optional<std::uint32_t> action = bindings_->FindAction(chord);
    if (action && IsTitleAction(*action)) return action;
    return std::nullopt;
  }
  for (const TitleKey& key : kTitleKeys) {
    if (ChordOf(key) == chord) return key.action;
  }
  return std::nullopt;
}

// Only news_ is touched here, under its lock. The flag stays set until TakeHostNews clears it, so
// several resizes between two ticks count as one.
void DemoTitle::OnWindowSize(std::int32_t width, std::int32_t height, bool fullscreen) {
  std::lock_guard guard(news_.lock);
  if (news_.resizes.OnSize(width, height, fullscreen)) news_.user_resized = true;
}

void DemoTitle::SetHostKeys(std::string text) {
  std::lock_guard guard(news_.lock);
  news_.host_keys = std::move(text);
  // A separate flag lets an empty text through as well, which removes the host's line from the
  // caption.
  news_.host_keys_changed = true;
}

// Takes what the host left since the last tick. The unlock waits until the lock is released,
// because it saves a file and runs listeners, and OnWindowSize would be blocked meanwhile.
void DemoTitle::TakeHostNews() {
  bool user_resized = false;
  {
    std::lock_guard guard(news_.lock);
    user_resized = std::exchange(news_.user_resized, false);
    if (news_.host_keys_changed) {
      host_keys_ = news_.host_keys;
      news_.host_keys_changed = false;
    }
  }
  caption_.help = host_keys_.empty() ? own_keys_ : host_keys_ + "\n" + own_keys_;
  if (user_resized) UnlockAndTell(DemoAchievements::kWindowShopper, false);
}

ui::TitleDescription DemoTitle::Description() const {
  // The host's layout: eight bytes of name, then a version (u32) and flags (u32).
  ui::TitleDescription description;
  constexpr char kName[8] = {'T', 'O', 'V', 'D', 'E', 'M', 'O', '\0'};
  const std::uint32_t version = 1, flags = 0;
  // The 16 bytes are copied field by field, the numbers in the machine's own byte order.
  std::memcpy(description.bytes, kName, 8);
  std::memcpy(description.bytes + 8, &version, 4);
  std::memcpy(description.bytes + 12, &flags, 4);
  return description;
}

// The order matters: events come first so that their effects are in this tick's state, and
// UpdateCaption comes after everything that can call Tell, so a new notice shows in the same tick.
// The first call sets the zero of time_s.
PictureState DemoTitle::Tick(std::int64_t now_ns) {
  if (start_ns_ < 0) start_ns_ = now_ns;
  hid::InputEvent event;
  while (input_.PollEvent(event)) OnEvent(event, now_ns);
  if (std::string text = input_.TakeText(); !text.empty()) {
    log::Write(TitleLog(), Level::Debug, "text typed \"{}\"", Printable(std::move(text)));
  }
  TakePromptAnswer();
  TakeHostNews();
  UpdateCaption(now_ns);

  PictureState state;
  state.time_s = static_cast<double>(now_ns - start_ns_) / 1e9;
  state.palette = palette_;
  state.pointer_x = pointer_x_;
  state.pointer_y = pointer_y_;
  state.zoom = zoom_;
  // -1 means no pulse. The strength falls linearly from 1 to 0: 0.3 s after the click t is 0.25
  // and the pulse 0.75.
  if (pulse_start_ns_ >= 0) {
    const double t = static_cast<double>(now_ns - pulse_start_ns_) / 1e9 / kPulseSeconds;
    if (t >= 1.0) {
      pulse_start_ns_ = -1;
    } else {
      state.pulse = static_cast<float>(1.0 - t);
      state.pulse_x = pulse_x_;
      state.pulse_y = pulse_y_;
    }
  }
  return state;
}

void DemoTitle::OnEvent(const hid::InputEvent& event, std::int64_t now_ns) {
  switch (event.type) {
    case InputEventType::KeyDown:
      OnKeyDown(event);
      break;
    case InputEventType::KeyUp:
      log::Write(TitleLog(), Level::Debug, "key {} up", KeyText(event.key));
      break;
    case InputEventType::Char:
      // The text itself arrives through TakeText, a whole run at a time.
      log::Write(TitleLog(), Level::Debug, "character U+{}", fmt::format("{:04X}", event.character));
      break;
    case InputEventType::MouseMove:
      if (relative_) {
        // The real pointer is held in place; a virtual one follows the motion.
        const float w = static_cast<float>(std::max<std::uint32_t>(width_, 1));
        const float h = static_cast<float>(std::max<std::uint32_t>(height_, 1));
        // A negative x counts as no position yet, so the virtual pointer starts in the middle, at
        // 640,360 in a 1280x720 window.
        if (pointer_x_ < 0.0f) pointer_x_ = w * 0.5f, pointer_y_ = h * 0.5f;
        pointer_x_ = std::clamp(pointer_x_ + event.dx, 0.0f, w - 1.0f);
        pointer_y_ = std::clamp(pointer_y_ + event.dy, 0.0f, h - 1.0f);
      } else {
        pointer_x_ = event.x;
        pointer_y_ = event.y;
      }
      break;
    case InputEventType::MouseDown:
      // In relative mode the event's own position is ignored and the pulse starts at the virtual
      // pointer.
      if (!relative_) pointer_x_ = event.x, pointer_y_ = event.y;
      pulse_x_ = pointer_x_;
      pulse_y_ = pointer_y_;
      pulse_start_ns_ = now_ns;
      log::Write(TitleLog(), Level::Debug, "mouse button {} down at {},{}", event.button, std::lround(pulse_x_),
                 std::lround(pulse_y_));
      break;
    case InputEventType::MouseUp:
      log::Write(TitleLog(), Level::Debug, "mouse button {} up", event.button);
      break;
    case InputEventType::MouseWheel:
      // Each wheel unit multiplies the zoom, so equal steps feel alike at any zoom: +1 takes 1.0
      // to 0.9, -1 takes it to about 1.11. From 1.0, 14 units up reach the limit of 0.25.
      zoom_ = std::clamp(zoom_ * std::pow(0.9f, event.wheel), 0.25f, 4.0f);
      break;
    case InputEventType::PadButtonDown:
    case InputEventType::PadButtonUp:
      log::Write(TitleLog(), Level::Debug, "pad {} button {} {}", event.pad, event.button,
                 event.type == InputEventType::PadButtonDown ? "down" : "up");
      // The pad's way to the name prompt, as P is the keyboard's.
      if (event.type == InputEventType::PadButtonDown && event.button == hid::kPadNorth) AskForName();
      break;
    case InputEventType::PadAxis:
      break;
    case InputEventType::PadAdded:
    case InputEventType::PadRemoved:
      log::Write(TitleLog(), Level::Info, "pad {} {}", event.pad,
                 event.type == InputEventType::PadAdded ? "connected" : "disconnected");
      break;
    case InputEventType::FocusGained:
    case InputEventType::FocusLost:
      log::Write(TitleLog(), Level::Debug, "focus {}", event.type == InputEventType::FocusGained ? "gained" : "lost");
      break;
    case InputEventType::WindowResized: {
      const std::uint32_t w = event.size[0], h = event.size[1];
      log::Write(TitleLog(), Level::Info, "window resized event {}x{}", w, h);
      // Whether the user made it is told by the host (OnWindowSize), which knows about fullscreen.
      width_ = w;
      height_ = h;
      break;
    }
  }
}

void DemoTitle::OnKeyDown(const hid::InputEvent& event) {
  log::Write(TitleLog(), Level::Debug, "key {} down", KeyText(event.key));
  // The modifiers are part of the chord, so a key held with Ctrl is looked up separately from the
  // key alone.
  const std::optional<std::uint32_t> action = ActionOf(hid::MakeChord(event.key, event.modifiers));
  if (!action) return;
  switch (*action) {
    case kActionPalette:
      // Runs on each press; after the first one Unlock returns false and the false here keeps the
      // caption quiet.
      UnlockAndTell(DemoAchievements::kFirstSteps, false);
      NextPalette();
      break;
    case kActionRelativePointer: SetRelative(!relative_); break;
    case kActionNormalPointer:
      if (relative_) SetRelative(false);
      break;
    case kActionPrompt: AskForName(); break;
    default:
      if (*action >= kActionUnlockFirst && *action < kActionUnlockFirst + kUnlockActions) {
        UnlockAndTell(static_cast<int>(*action - kActionUnlockFirst), true);
      }
      break;
  }
}

// Allows one open prompt at a time through pending. The lock is released before ShowPrompt, since
// the callback takes the same lock and would deadlock if it ran inside that call.
void DemoTitle::AskForName() {
  if (ui_ == nullptr) return;
  {
    std::lock_guard guard(prompt_->lock);
    if (prompt_->pending) return;
    prompt_->pending = true;
  }
  ui::PromptRequest request;
  request.kind = ui::PromptKind::KeyboardInput;
  request.title = "Name";
  request.message = "What is your name?";
  // The answer comes on the UI thread, perhaps while the title is ticking: only
  // the shared exchange is touched there, never the title.
  ui_->ShowPrompt(std::move(request), [exchange = prompt_](ui::PromptResult result) {
    std::lock_guard guard(exchange->lock);
    // A cancelled prompt ends here too, so the next one can be opened either way.
    exchange->pending = false;
    exchange->answer = std::move(result);
  });
}

void DemoTitle::TakePromptAnswer() {
  std::optional<ui::PromptResult> answer;
  {
    std::lock_guard guard(prompt_->lock);
    // The swap leaves the exchange empty, so an answer is told once, and the lock is held no
    // longer than that.
    answer.swap(prompt_->answer);
  }
  if (!answer) return;
  if (answer->cancelled) {
    log::Write(TitleLog(), Level::Info, "prompt cancelled");
    Tell("Prompt cancelled");
    return;
  }
  // Must come before the log line, which moves the text away.
  const std::string shown = NoticeText(answer->text, kShownAnswer);
  Tell(shown.empty() ? std::string("You answered nothing") : "You answered: " + shown);
  log::Write(TitleLog(), Level::Info, "prompt answered \"{}\"", Printable(std::move(answer->text)));
}

void DemoTitle::UnlockAndTell(int index, bool tell_if_unlocked) {
  const bool unlocked = achievements_.Unlock(index);
  if (!unlocked && !tell_if_unlocked) return;
  const std::vector<ui::Achievement> list = achievements_.ListAchievements();
  // Needed because Unlock also returns false for an index out of range, which gets this far when
  // tell_if_unlocked is set.
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return;
  const std::string name = NoticeText(list[static_cast<std::size_t>(index)].name, kShownAnswer);
  Tell((unlocked ? "Unlocked: " : "Already unlocked: ") + name);
}

// Replaces a notice still showing. The -1 makes UpdateCaption start the new one's time when it
// next runs, so it gets its full duration.
void DemoTitle::Tell(std::string text) {
  notice_ = std::move(text);
  notice_start_ns_ = -1;
}

void DemoTitle::UpdateCaption(std::int64_t now_ns) {
  if (notice_.empty()) return;
  if (notice_start_ns_ < 0) notice_start_ns_ = now_ns;
  const double shown_s = static_cast<double>(now_ns - notice_start_ns_) / 1e9;
  if (shown_s >= kNoticeSeconds) {
    // The caption is cleared here because later ticks return at once on an empty notice_.
    notice_.clear();
    caption_.notice.clear();
    caption_.notice_alpha = 0.0f;
    return;
  }
  caption_.notice = notice_;
  // Stays at 1 until kNoticeFadeSeconds remain, then falls to 0; with half of that time left it is
  // 0.5.
  caption_.notice_alpha = static_cast<float>(std::clamp((kNoticeSeconds - shown_s) / kNoticeFadeSeconds, 0.0, 1.0));
}

void DemoTitle::NextPalette() {
  palette_ = (palette_ + 1) % PictureRenderer::kPaletteCount;
  // One bit per palette seen, so the palette count must stay below 32. With four palettes the full
  // mask would be 15, reached in whatever order the bits were set.
  palettes_seen_ |= 1u << palette_;
  log::Write(TitleLog(), Level::Info, "palette {}", palette_);
  if (palettes_seen_ == (1u << PictureRenderer::kPaletteCount) - 1) {
    UnlockAndTell(DemoAchievements::kColourTheory, false);
  }
}

void DemoTitle::SetRelative(bool relative) {
  // The pointer's position is kept, so relative motion goes on from where the pointer last was.
  relative_ = relative;
  const std::uint8_t mode = relative ? hid::kPointerRelative : hid::kPointerNormal;
  input_.SetWantedPointerMode(mode);
  log::Write(TitleLog(), Level::Info, "wants pointer mode {} ({})", mode, relative ? "relative" : "normal");
  if (relative) UnlockAndTell(DemoAchievements::kPointerPerson, false);
}

}  // namespace tov::demo
