#include "overlays/achievement_toast.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/host_clock.h"
#include "gui/style.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "tov/base/text_layout.h"
#include "tov/ui/ui_system.h"

namespace tov::ui {

namespace {

// No title bar, resize, move, scrollbar or collapse; not saved; the mouse and the
// keyboard navigation pass through it, and it never takes the focus. NoNavFocus alone
// does not stop Dear ImGui from focusing a window when it appears, and the toast
// appears with every unlock: without NoFocusOnAppearing it would take the keyboard from
// the field the user is typing in (the console, a prompt) and the next keys would be lost.
constexpr ImGuiWindowFlags kToastFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
static_assert(kToastFlags == (0x3032F | ImGuiWindowFlags_NoFocusOnAppearing));

ImVec4 Faded(ImVec4 colour, float fade) {
  colour.w *= fade;
  return colour;
}

// Opacity at `t` seconds into a notification: a fade in, full, a fade out.
float FadeAt(float t) {
  float fade = 1.0f;
  if (t < AchievementToastDialog::kFadeInSeconds) {
    fade = t / AchievementToastDialog::kFadeInSeconds;
  } else if (t > AchievementToastDialog::kShowSeconds - AchievementToastDialog::kFadeOutSeconds) {
    fade = (AchievementToastDialog::kShowSeconds - t) / AchievementToastDialog::kFadeOutSeconds;
  }
  return std::clamp(fade, 0.0f, 1.0f);
}

IAchievementProvider* ProviderOf(const OverlayContext& context) {
  return context.achievements != nullptr ? *context.achievements : nullptr;
}

std::shared_ptr<IconFetchLane> LaneOf(const OverlayContext& context) {
  return context.icon_lane != nullptr ? *context.icon_lane : nullptr;
}

// The longest prefix of `text` of at most `limit` bytes that ends at a character's start.
std::string_view CutAtCharacter(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Back over continuation bytes (10xxxxxx), at most the three a character can have.
  for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u; ++i) --end;
  return text.substr(0, end);
}

}  // namespace

AchievementToastDialog::AchievementToastDialog(OverlayContext& context)
    : ui_system(context.ui_system), icons(ProviderOf(context), LaneOf(context)) {}

AchievementToastDialog::~AchievementToastDialog() = default;

void AchievementToastDialog::OnUnlocked(const Achievement& achievement) {
  // The copy is made before the lock is taken: it may allocate, and the UI thread
  // should not wait for that. Only what the toast shows is copied.
  ToastEntry entry;
  entry.achievement.id = achievement.id;
  entry.achievement.name = CutAtCharacter(achievement.name, kNameBytes);
  entry.achievement.icon_id = achievement.icon_id;
  entry.achievement.score = achievement.score;
  entry.achievement.unlocked = achievement.unlocked;
  entry.queued_ns = entry.shown_ns = HostNowNs();
  std::lock_guard guard(lock);
  if (queue.size() < kQueueLength) {
    queue.push_back(std::move(entry));
  } else if (queue.back().more != UINT64_MAX) {
    ++queue.back().more;
  }
}

bool AchievementToastDialog::HasContent() {
  std::lock_guard guard(lock);
  return !queue.empty();
}

bool AchievementToastDialog::Draw(ImGuiIO& io) {
  const std::int64_t now = HostNowNs();
  std::optional<Achievement> shown;
  std::uint64_t more = 0;
  float t = 0.0f;
  {
    std::lock_guard guard(lock);
    while (!queue.empty()) {
      ToastEntry& front = queue.front();
      if (!front.started) {
        front.started = true;
        front.shown_ns = now;
      }
      t = static_cast<float>(static_cast<double>(now - front.shown_ns) / 1e9);
      if (t >= kShowSeconds) {
        queue.pop_front();
        continue;
      }
      shown = front.achievement;
      more = front.more;
      break;
    }
  }
  if (!shown) return true;

  const float fade = FadeAt(t);
  const UIStyle& theme = ui_system->GetTheme();
  const Metrics& metrics = theme.metrics;
  const OverlayStyle& look = theme.overlay_style;

  // Placed every frame: it follows the display and the metrics.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - metrics.toast_width - metrics.toast_margin,
                                 io.DisplaySize.y - metrics.toast_offset - metrics.toast_margin),
                          ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(metrics.toast_width, metrics.toast_height), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(metrics.toast_alpha * fade);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, metrics.toast_rounding);
  ImGui::PushStyleColor(ImGuiCol_Text, Faded(look.toast_text, fade));
  const bool visible = ImGui::Begin("##ach_toast", nullptr, kToastFlags);
  // Above every other window, so that an overlay the player opened does not hide it.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentContext()->CurrentWindow);
  if (visible) {
    if (ImTextureData* icon = icons.GetIcon(*shown); icon != nullptr) {
      ImGui::Image(icon->GetTexRef(), ImVec2(metrics.icon_size, metrics.icon_size), ImVec2(0.0f, 0.0f),
                   ImVec2(1.0f, 1.0f));
      ImGui::SameLine();
    }
    ImGui::BeginGroup();
    ImGui::PushStyleColor(ImGuiCol_Text, Faded(look.toast_title, fade));
    ImGui::TextUnformatted("Achievement Unlocked");
    ImGui::PopStyleColor();
    if (more > 0) {
      ImGui::SameLine();
      ImGui::TextDisabled("and %llu more", static_cast<unsigned long long>(more));
    }
    const text::VisualText name(shown->name);  // right-to-left names read as they should
    ImGui::TextUnformatted(name.begin(), name.end());
    ImGui::SameLine();
    ImGui::TextDisabled(" (%dG)", static_cast<int>(shown->score));
    ImGui::EndGroup();
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  return true;
}

}  // namespace tov::ui
