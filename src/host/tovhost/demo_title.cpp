#include "demo_title.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "demo_log.h"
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
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

// At most this many characters of a prompt's answer are shown on screen.
constexpr std::size_t kShownAnswer = 32;

// Text as the caption's font can show it: printable ASCII; anything else is '?'.
std::string Showable(std::string_view text) {
  std::string shown;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // the rest of a multi-byte character
    shown.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return shown;
}

// A virtual-key code as the log shows it: "0x72".
std::string KeyText(std::uint16_t key) { return fmt::format("0x{:02x}", key); }

}  // namespace

DemoTitle::DemoTitle(hid::IInputSystem& input, ui::IUISystem* ui) : input_(input), ui_(ui) {}

ui::TitleDescription DemoTitle::Description() const {
  // The host's layout: eight bytes of name, then a version (u32) and flags (u32).
  ui::TitleDescription description;
  constexpr char kName[8] = {'T', 'O', 'V', 'D', 'E', 'M', 'O', '\0'};
  const std::uint32_t version = 1, flags = 0;
  std::memcpy(description.bytes, kName, 8);
  std::memcpy(description.bytes + 8, &version, 4);
  std::memcpy(description.bytes + 12, &flags, 4);
  return description;
}

PictureState DemoTitle::Tick(std::int64_t now_ns) {
  if (start_ns_ < 0) start_ns_ = now_ns;
  hid::InputEvent event;
  while (input_.PollEvent(event)) OnEvent(event, now_ns);
  if (std::string text = input_.TakeText(); !text.empty()) {
    log::Write(TitleLog(), Level::Debug, "text typed \"{}\"", Printable(std::move(text)));
  }
  TakePromptAnswer();
  UpdateCaption(now_ns);

  PictureState state;
  state.time_s = static_cast<double>(now_ns - start_ns_) / 1e9;
  state.palette = palette_;
  state.pointer_x = pointer_x_;
  state.pointer_y = pointer_y_;
  state.zoom = zoom_;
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
        if (pointer_x_ < 0.0f) pointer_x_ = w * 0.5f, pointer_y_ = h * 0.5f;
        pointer_x_ = std::clamp(pointer_x_ + event.dx, 0.0f, w - 1.0f);
        pointer_y_ = std::clamp(pointer_y_ + event.dy, 0.0f, h - 1.0f);
      } else {
        pointer_x_ = event.x;
        pointer_y_ = event.y;
      }
      break;
    case InputEventType::MouseDown:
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
      zoom_ = std::clamp(zoom_ * std::pow(0.9f, event.wheel), 0.25f, 4.0f);
      break;
    case InputEventType::FocusGained:
    case InputEventType::FocusLost:
      log::Write(TitleLog(), Level::Debug, "focus {}", event.type == InputEventType::FocusGained ? "gained" : "lost");
      break;
    case InputEventType::WindowResized: {
      const std::uint32_t w = event.size[0], h = event.size[1];
      log::Write(TitleLog(), Level::Info, "window resized event {}x{}", w, h);
      // The first event is the size the window opened with.
      if (sized_ && (w != width_ || h != height_)) UnlockAndTell(DemoAchievements::kWindowShopper, false);
      sized_ = true;
      width_ = w;
      height_ = h;
      break;
    }
  }
}

void DemoTitle::OnKeyDown(const hid::InputEvent& event) {
  log::Write(TitleLog(), Level::Debug, "key {} down", KeyText(event.key));
  if (event.key == kKeySpace) {
    UnlockAndTell(DemoAchievements::kFirstSteps, false);
    NextPalette();
  } else if (event.key == kKeyR && event.modifiers == 0) {
    SetRelative(!relative_);
  } else if (event.key == kKeyEscape && relative_) {
    SetRelative(false);
  } else if (event.key >= kKey1 && event.key <= kKey5 && event.modifiers == 0) {
    UnlockAndTell(event.key - kKey1, true);
  } else if (event.key == kKeyP && event.modifiers == 0) {
    AskForName();
  }
}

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
    exchange->pending = false;
    exchange->answer = std::move(result);
  });
}

void DemoTitle::TakePromptAnswer() {
  std::optional<ui::PromptResult> answer;
  {
    std::lock_guard guard(prompt_->lock);
    answer.swap(prompt_->answer);
  }
  if (!answer) return;
  if (answer->cancelled) {
    log::Write(TitleLog(), Level::Info, "prompt cancelled");
    Tell("Prompt cancelled");
    return;
  }
  std::string shown = Showable(answer->text);
  if (shown.size() > kShownAnswer) shown = shown.substr(0, kShownAnswer - 3) + "...";
  Tell(shown.empty() ? std::string("You answered nothing") : "You answered: " + shown);
  log::Write(TitleLog(), Level::Info, "prompt answered \"{}\"", Printable(std::move(answer->text)));
}

void DemoTitle::UnlockAndTell(int index, bool tell_if_unlocked) {
  const bool unlocked = achievements_.Unlock(index);
  if (!unlocked && !tell_if_unlocked) return;
  const std::vector<ui::Achievement> list = achievements_.ListAchievements();
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return;
  const std::string name = Showable(list[static_cast<std::size_t>(index)].name);
  Tell((unlocked ? "Unlocked: " : "Already unlocked: ") + name);
}

void DemoTitle::Tell(std::string text) {
  notice_ = std::move(text);
  notice_start_ns_ = -1;
}

void DemoTitle::UpdateCaption(std::int64_t now_ns) {
  if (notice_.empty()) return;
  if (notice_start_ns_ < 0) notice_start_ns_ = now_ns;
  const double shown_s = static_cast<double>(now_ns - notice_start_ns_) / 1e9;
  if (shown_s >= kNoticeSeconds) {
    notice_.clear();
    caption_.notice.clear();
    caption_.notice_alpha = 0.0f;
    return;
  }
  caption_.notice = notice_;
  caption_.notice_alpha = static_cast<float>(std::clamp((kNoticeSeconds - shown_s) / kNoticeFadeSeconds, 0.0, 1.0));
}

void DemoTitle::NextPalette() {
  palette_ = (palette_ + 1) % PictureRenderer::kPaletteCount;
  palettes_seen_ |= 1u << palette_;
  log::Write(TitleLog(), Level::Info, "palette {}", palette_);
  if (palettes_seen_ == (1u << PictureRenderer::kPaletteCount) - 1) {
    UnlockAndTell(DemoAchievements::kColourTheory, false);
  }
}

void DemoTitle::SetRelative(bool relative) {
  relative_ = relative;
  const std::uint8_t mode = relative ? hid::kPointerRelative : hid::kPointerNormal;
  input_.SetWantedPointerMode(mode);
  log::Write(TitleLog(), Level::Info, "wants pointer mode {} ({})", mode, relative ? "relative" : "normal");
  if (relative) UnlockAndTell(DemoAchievements::kPointerPerson, false);
}

}  // namespace tov::demo
