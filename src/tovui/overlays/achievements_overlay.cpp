#include "overlays/achievements_overlay.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "base/log_categories.h"
#include "gui/style.h"
#include "imgui.h"
#include "overlays/overlay_placement.h"
#include "imgui_internal.h"
#include "tov/base/text_layout.h"
#include "tov/ui/ui_system.h"

namespace tov::ui {

using log::Level;

namespace {

struct Totals {
  long long count = 0;
  long long unlocked = 0;
  long long earned = 0;  // 64 bits: thousands of scores near the 32-bit limit must not overflow
  long long total = 0;
};

const std::string& ShownText(const Achievement& row) { return row.unlocked == 0 ? row.locked_description : row.description; }

// A hash of the first and last bytes of a text: a few dozen bytes, however long it is.
std::size_t Sample(std::string_view text) {
  constexpr std::size_t kEnds = 32;
  if (text.size() <= 2 * kEnds) return std::hash<std::string_view>{}(text);
  const std::size_t head = std::hash<std::string_view>{}(text.substr(0, kEnds));
  const std::size_t tail = std::hash<std::string_view>{}(text.substr(text.size() - kEnds));
  return head ^ (tail + 0x9E3779B97F4A7C15ull + (head << 6) + (head >> 2));
}

// A block of wrapped lines at the cursor, one item as tall as all of them; only the
// lines inside the clip rectangle are handed to the renderer (and to the text log).
void DrawLines(std::string_view text, const std::vector<AchievementsOverlayDialog::Line>& lines, float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float line_height = ImGui::GetTextLineHeight();
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size(std::max(width, 0.0f), line_height * static_cast<float>(lines.size()));
  const ImRect box(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(box, 0) || lines.empty()) return;
  const float top = std::max(window->ClipRect.Min.y, pos.y) - pos.y;
  const float bottom = std::min(window->ClipRect.Max.y, box.Max.y) - pos.y;
  const auto count = static_cast<std::ptrdiff_t>(lines.size());
  const auto first = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::floor(top / line_height)), 0, count);
  const auto last = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::ceil(bottom / line_height)), first, count);
  for (std::ptrdiff_t i = first; i < last; ++i) {
    const AchievementsOverlayDialog::Line& line = lines[static_cast<std::size_t>(i)];
    // Each wrapped line as it reads: right-to-left runs turned, Arabic letters joined.
    const text::VisualText shown(text.substr(line.begin, line.end - line.begin));
    ImGui::RenderText(ImVec2(pos.x, pos.y + line_height * static_cast<float>(i)), shown.begin(), shown.end(), false);
  }
}

// The lines a text of `bytes` bytes takes at `width`, estimated from the width of a
// typical character.
float EstimatedLines(std::size_t bytes, float width, float char_width) {
  if (bytes == 0) return 1.0f;
  const double per_line = std::max(1.0, std::floor(static_cast<double>(std::max(width, char_width)) / char_width));
  return static_cast<float>(std::max(1.0, std::ceil(static_cast<double>(bytes) / per_line)));
}

}  // namespace

AchievementsOverlayDialog::~AchievementsOverlayDialog() = default;

void AchievementsOverlayDialog::BreakLines(std::string_view text, float width, std::vector<Line>& lines) {
  lines.clear();
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  width = std::max(width, 1.0f);
  auto at = [begin](const char* p) { return static_cast<std::uint32_t>(p - begin); };
  if (text.empty()) {
    lines.push_back(Line{0, 0});
    return;
  }
  const char* s = begin;
  const char* hard = nullptr;  // the end of the hard line `s` is in: a '\n' or the end
  while (s < end) {
    if (hard == nullptr || hard < s) {
      const void* newline = std::memchr(s, '\n', static_cast<std::size_t>(end - s));
      hard = newline != nullptr ? static_cast<const char*>(newline) : end;
    }
    // Glyphs without width (or a font without them) must not make a line of megabytes.
    const char* limit = hard;
    if (static_cast<std::size_t>(hard - s) > kMaxLineBytes) {
      limit = s + kMaxLineBytes;
      for (int i = 0; i < 3 && limit > s + 1 && (static_cast<unsigned char>(*limit) & 0xC0u) == 0x80u; ++i) --limit;
    }
    const char* eol = s < limit ? font->CalcWordWrapPosition(size, s, limit, width) : s;
    if (eol > limit) eol = limit;
    if (eol <= s && s < limit) eol = s + 1;
    lines.push_back(Line{at(s), at(eol)});
    if (eol >= hard) {
      s = hard < end ? hard + 1 : end;  // past the line break
    } else {
      // As Dear ImGui wraps: the blanks where a line was broken are not shown.
      s = eol;
      while (s < hard && (*s == ' ' || *s == '\t')) ++s;
      if (s == hard && hard < end) ++s;
    }
  }
}

float AchievementsOverlayDialog::EstimateHeight(std::size_t name_bytes, std::size_t text_bytes) const {
  const float name_lines = EstimatedLines(name_bytes, list_width_ - name_offset_, char_width_);
  const float text_lines = EstimatedLines(text_bytes, list_width_ - text_offset_, char_width_);
  return row_extra_ + std::max(icon_size_, (name_lines + text_lines) * line_height_ + spacing_);
}

bool AchievementsOverlayDialog::Draw(ImGuiIO& io) {
  const UIStyle& theme = context->ui_system->GetTheme();
  const OverlayStyle& look = theme.overlay_style;

  // A first placement only: the user may move and resize the window afterwards.
  const ImVec2 first_size = placement::FitSize(io.DisplaySize, ImVec2(640.0f, 560.0f));
  ImGui::SetNextWindowPos(placement::PanelFirstPos(io.DisplaySize, first_size), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(first_size, ImGuiCond_FirstUseEver);
  placement::KeepInside("Achievements##overlay", io.DisplaySize);
  ImGui::SetNextWindowBgAlpha(theme.metrics.achievements_alpha);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, look.achievements_window_padding);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, look.achievements_item_spacing);
  if (ImGui::Begin("Achievements##overlay", nullptr, ImGuiWindowFlags_NoCollapse)) {
    IAchievementProvider* provider = context->achievements != nullptr ? *context->achievements : nullptr;
    if (provider == nullptr) {
      icons.reset();  // the previous title's textures go with it
      rows_.clear();
      tops_.clear();
      texts_.clear();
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
    // The UI system's lane of this attachment, which it waits for when the title goes.
    icons.emplace(&provider, context->icon_lane != nullptr ? *context->icon_lane : nullptr);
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

  // The one pass over the list: the totals, and each row's height and top. Nothing in it
  // reads a text, only the texts' sizes.
  if (list_width_ <= 0.0f) list_width_ = ImGui::GetContentRegionAvail().x;
  line_height_ = ImGui::GetTextLineHeight();
  spacing_ = ImGui::GetStyle().ItemSpacing.y;
  icon_size_ = theme.metrics.icon_size;
  char_width_ = std::max(ImGui::CalcTextSize("x").x, 1.0f);
  rows_.resize(list.size());
  tops_.resize(list.size() + 1);
  tops_[0] = 0.0f;
  Totals totals;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Achievement& a = list[i];
    ++totals.count;
    totals.total += a.score;
    const bool locked = a.unlocked == 0;
    if (!locked) {
      ++totals.unlocked;
      totals.earned += a.score;
    }
    RowHeight& row = rows_[i];
    const std::size_t text_bytes = ShownText(a).size();
    if (row.height <= 0.0f || row.id != a.id || row.locked != locked || row.name_bytes != a.name.size() ||
        row.text_bytes != text_bytes) {
      row = RowHeight{a.id, a.name.size(), text_bytes, locked, -1.0f, EstimateHeight(a.name.size(), text_bytes)};
    }
    tops_[i + 1] = tops_[i] + row.height;
  }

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

  if (ImGui::BeginChild("##achlist", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None)) DrawList(list, theme);
  ImGui::EndChild();
}

void AchievementsOverlayDialog::DrawList(const std::vector<Achievement>& list, const UIStyle& theme) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const int frame = ImGui::GetFrameCount();
  const ImVec2 origin = window->DC.CursorPos;  // the list's top, scrolled
  const float width = ImGui::GetContentRegionAvail().x;
  const float right = origin.x + width;
  list_width_ = width;
  const float view_top = window->ClipRect.Min.y;
  const float view_bottom = window->ClipRect.Max.y;
  const std::size_t count = list.size();

  // The first row that reaches into the view, then rows until the view is full.
  float moved_above = 0.0f;  // how much the rows above the view grew once drawn
  float grown = 0.0f;        // how much every row drawn grew
  if (count > 0) {
    const auto past = std::upper_bound(tops_.begin() + 1, tops_.end(), view_top - origin.y);
    std::size_t i = static_cast<std::size_t>(past - (tops_.begin() + 1));
    if (i < count) ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + tops_[i]));
    for (; i < count; ++i) {
      const float top = ImGui::GetCursorScreenPos().y;
      if (top >= view_bottom) break;
      const float height = DrawRow(i, list[i], theme, right);
      RowHeight& known = rows_[i];
      if (known.width != width || known.height != height) {
        if (top < view_top) moved_above += height - known.height;
        grown += height - known.height;
        known.width = width;
        known.height = height;
      }
    }
    // The list ends where its last row would: that is its scroll range.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + tops_[count] + grown - spacing_));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
  }
  // Keeps the rows in view where they are when a row above them was taller or
  // shorter than its estimate.
  if (moved_above != 0.0f) ImGui::SetScrollY(ImGui::GetScrollY() + moved_above);

  // The line breaks of rows not drawn in this frame or the last one go.
  for (auto it = texts_.begin(); it != texts_.end();) {
    it = it->second.drawn < frame - 1 || it->first >= count ? texts_.erase(it) : std::next(it);
  }
}

float AchievementsOverlayDialog::DrawRow(std::size_t index, const Achievement& row, const UIStyle& theme, float right) {
  const OverlayStyle& look = theme.overlay_style;
  const Metrics& metrics = theme.metrics;
  const bool locked = row.unlocked == 0;
  const ImVec4& title_colour = locked ? look.achievement_title_locked : look.achievement_title_unlocked;
  const std::string& description = ShownText(row);

  ImGui::PushID(static_cast<int>(static_cast<std::uint32_t>(row.id & 0xFFFFFFFFu)));
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* draw_list = window->DrawList;
  draw_list->ChannelsSplit(2);
  draw_list->ChannelsSetCurrent(1);

  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  if (ImTextureData* icon = icons ? icons->GetIcon(row) : nullptr; icon != nullptr) {
    ImGui::ImageWithBg(icon->GetTexRef(), ImVec2(metrics.icon_size, metrics.icon_size), ImVec2(0.0f, 0.0f),
                       ImVec2(1.0f, 1.0f), ImVec4(0.0f, 0.0f, 0.0f, 0.0f),
                       locked ? look.achievement_icon_locked : look.achievement_icon_unlocked);
  } else {
    ImGui::Dummy(ImVec2(metrics.icon_size, metrics.icon_size));
  }
  ImGui::SameLine();
  ImGui::BeginGroup();
  const float text_x = ImGui::GetCursorScreenPos().x;
  ImGui::TextColored(title_colour, "%s", locked ? "[ ]" : "[*]");
  ImGui::SameLine();
  ImGui::TextColored(look.achievement_score, "%dG", static_cast<int>(row.score));
  ImGui::SameLine();
  const float name_x = ImGui::GetCursorScreenPos().x;
  name_offset_ = name_x - top.x;
  text_offset_ = text_x - top.x;

  // The line breaks, made again only when the row or the width changed.
  RowText& text = texts_[index];
  const float name_width = right - name_x;
  const float text_width = right - text_x;
  const std::size_t sample = Sample(row.name) ^ (Sample(description) * 31u);
  const bool same_row = text.id == row.id && text.locked == locked && text.name_bytes == row.name.size() &&
                        text.text_bytes == description.size() && text.sample == sample;
  if (!same_row || text.name_width != name_width) BreakLines(row.name, name_width, text.name_lines);
  if (!same_row || text.text_width != text_width) BreakLines(description, text_width, text.text_lines);
  text.id = row.id;
  text.locked = locked;
  text.name_bytes = row.name.size();
  text.text_bytes = description.size();
  text.sample = sample;
  text.name_width = name_width;
  text.text_width = text_width;
  text.drawn = ImGui::GetFrameCount();

  ImGui::PushStyleColor(ImGuiCol_Text, title_colour);
  DrawLines(row.name, text.name_lines, name_width);
  ImGui::PopStyleColor();
  ImGui::PushStyleColor(ImGuiCol_Text, locked ? look.achievement_text_locked : look.achievement_text_unlocked);
  DrawLines(description, text.text_lines, text_width);
  ImGui::PopStyleColor();
  ImGui::EndGroup();
  const float content = ImGui::GetItemRectSize().y;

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
  const float height = ImGui::GetCursorScreenPos().y - top.y;
  row_extra_ = height - std::max(metrics.icon_size, content);
  return height;
}

}  // namespace tov::ui
