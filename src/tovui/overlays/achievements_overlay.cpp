#include "overlays/achievements_overlay.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <string>
#include <vector>

#include "base/log_categories.h"
#include "gui/style.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "tov/ui/ui_system.h"

namespace tov::ui {

using log::Level;

namespace {

// Lines of description a row has room for: with the base font, two lines fit beside
// the icon, so a row is as tall as its icon.
constexpr int kDescriptionLines = 2;

struct Totals {
  long long count = 0;
  long long unlocked = 0;
  long long earned = 0;  // 64 bits: thousands of scores near the 32-bit limit must not overflow
  long long total = 0;
};

Totals Sum(const std::vector<Achievement>& list) {
  Totals totals;
  for (const Achievement& a : list) {
    ++totals.count;
    totals.total += a.score;
    if (a.unlocked != 0) {
      ++totals.unlocked;
      totals.earned += a.score;
    }
  }
  return totals;
}

void Text(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

// One row at the cursor, `content_height` tall between its two 2-pixel pads.
void DrawRow(const Achievement& row, IconCache& icons, const UIStyle& theme, float content_height) {
  const OverlayStyle& look = theme.overlay_style;
  const Metrics& metrics = theme.metrics;
  const bool locked = row.unlocked == 0;
  const ImVec4& title_colour = locked ? look.achievement_title_locked : look.achievement_title_unlocked;

  ImGui::PushID(static_cast<int>(static_cast<std::uint32_t>(row.id & 0xFFFFFFFFu)));
  ImGuiWindow* window = ImGui::GetCurrentContext()->CurrentWindow;
  ImDrawList* draw_list = window->DrawList;
  draw_list->ChannelsSplit(2);
  draw_list->ChannelsSetCurrent(1);

  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  const ImVec2 content_top = ImGui::GetCursorScreenPos();
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const ImVec2 max_before = window->DC.CursorMaxPos;

  // The content stays inside its row: a long text is cut at the row's edge.
  ImGui::PushClipRect(ImVec2(window->Pos.x, content_top.y),
                      ImVec2(window->Pos.x + window->Size.x, content_top.y + content_height), true);
  if (ImTextureData* icon = icons.GetIcon(row); icon != nullptr) {
    ImGui::ImageWithBg(icon->GetTexRef(), ImVec2(metrics.icon_size, metrics.icon_size), ImVec2(0.0f, 0.0f),
                       ImVec2(1.0f, 1.0f), ImVec4(0.0f, 0.0f, 0.0f, 0.0f),
                       locked ? look.achievement_icon_locked : look.achievement_icon_unlocked);
  } else {
    ImGui::Dummy(ImVec2(metrics.icon_size, metrics.icon_size));
  }
  ImGui::SameLine();
  ImGui::BeginGroup();
  ImGui::TextColored(title_colour, "%s", locked ? "[ ]" : "[*]");
  ImGui::SameLine();
  ImGui::TextColored(look.achievement_score, "%dG", static_cast<int>(row.score));
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, title_colour);
  Text(row.name);
  ImGui::PopStyleColor();
  ImGui::PushStyleColor(ImGuiCol_Text, locked ? look.achievement_text_locked : look.achievement_text_unlocked);
  const std::string& description = locked ? row.locked_description : row.description;
  ImGui::PushTextWrapPos(0.0f);
  Text(description);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::EndGroup();
  ImGui::PopClipRect();

  // Every row ends at the same height, however much of its text was cut, so the list
  // clipper can place the rows it skips.
  window->DC.CursorMaxPos.y = std::max(max_before.y, content_top.y + content_height);
  ImGui::SetCursorScreenPos(ImVec2(top.x, content_top.y + content_height + spacing));
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  const ImVec2 bottom = ImGui::GetCursorScreenPos();

  if (!locked) {
    draw_list->ChannelsSetCurrent(0);
    draw_list->AddRectFilled(ImVec2(window->Pos.x + 2.0f, top.y), ImVec2(window->Pos.x + window->Size.x - 2.0f, bottom.y),
                             ImGui::GetColorU32(look.achievement_row_bg), metrics.row_rounding, ImDrawFlags_RoundCornersAll);
  }
  draw_list->ChannelsMerge();
  ImGui::Separator();
  ImGui::PopID();
}

}  // namespace

AchievementsOverlayDialog::~AchievementsOverlayDialog() = default;

bool AchievementsOverlayDialog::Draw(ImGuiIO& io) {
  const UIStyle& theme = context->ui_system->GetTheme();
  const OverlayStyle& look = theme.overlay_style;

  // A first placement only: the user may move and resize the window afterwards.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, 40.0f), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(640.0f, 560.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowBgAlpha(theme.metrics.achievements_alpha);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, look.achievements_window_padding);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, look.achievements_item_spacing);
  if (ImGui::Begin("Achievements##overlay", nullptr, ImGuiWindowFlags_NoCollapse)) {
    IAchievementProvider* provider = context->achievements != nullptr ? *context->achievements : nullptr;
    if (provider == nullptr) {
      icons.reset();  // the previous title's textures go with it
      ImGui::TextUnformatted("No title is running.");
    } else {
      DrawTitle(*provider);
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
  return true;
}

void AchievementsOverlayDialog::DrawTitle(IAchievementProvider& provider) {
  const UIStyle& theme = context->ui_system->GetTheme();
  const OverlayStyle& look = theme.overlay_style;

  const std::uint64_t attachment = context->title_attachment != nullptr ? *context->title_attachment : 0;
  if (icons && (icons->provider != &provider || attachment_ != attachment)) icons.reset();
  if (!icons) {
    icons.emplace(&provider);
    attachment_ = attachment;
  }

  // The list lives for this frame. A provider that throws leaves the overlay usable:
  // it says so and shows the empty summary.
  std::vector<Achievement> list;
  bool listed = true;
  try {
    list = provider.ListAchievements();
  } catch (const std::exception& error) {
    listed = false;
    if (!list_failure_logged_) LogUi(Level::Warn, "the title's achievements could not be read, {}", error.what());
  } catch (...) {
    listed = false;
    if (!list_failure_logged_) LogUi(Level::Warn, "the title's achievements could not be read, unknown exception");
  }
  list_failure_logged_ = !listed;
  const Totals totals = Sum(list);

  ImGui::PushStyleColor(ImGuiCol_Text, look.achievement_summary);
  ImGui::Text("%lld / %lld unlocked", totals.unlocked, totals.count);
  ImGui::PopStyleColor();
  ImGui::SameLine();
  ImGui::TextColored(look.achievement_score, "%lldG / %lldG", totals.earned, totals.total);
  const float fraction =
      totals.count > 0 ? static_cast<float>(static_cast<double>(totals.unlocked) / static_cast<double>(totals.count))
                       : 0.0f;
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, look.achievement_progress);
  ImGui::ProgressBar(fraction, ImVec2(-1.0f, 6.0f), "");
  ImGui::PopStyleColor();
  ImGui::TextDisabled("Unlock progress is saved automatically");
  if (!listed) ImGui::TextDisabled("The title's achievements could not be read.");
  ImGui::Separator();
  ImGui::Spacing();

  if (ImGui::BeginChild("##achlist", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None)) {
    const float line = ImGui::GetTextLineHeight();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float content_height =
        std::max(theme.metrics.icon_size, line + spacing + static_cast<float>(kDescriptionLines) * line);
    const int count = static_cast<int>(std::min<std::size_t>(list.size(), INT_MAX));
    ImGuiListClipper clipper;
    clipper.Begin(count);  // the first row drawn measures the height of all of them
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        DrawRow(list[static_cast<std::size_t>(i)], *icons, theme, content_height);
      }
    }
  }
  ImGui::EndChild();
}

}  // namespace tov::ui
