// The settings overlay's window: the search box with the legend of the name
// colours, the category tree, the setting and command rows with their editors,
// and the footer with "Save to config" and what the last save did.
// Bind rows and their key capture are in settings_overlay_bind.cpp.
//
// [SECTION] construction
// [SECTION] one frame
// [SECTION] category pane
// [SECTION] settings pane
// [SECTION] editors
// [SECTION] changes
// [SECTION] command rows and footer
#include "overlays/settings_overlay.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/log_categories.h"
#include "gui/style.h"
#include "settings/gui_settings.h"
#include "imgui.h"
#include "overlays/overlay_placement.h"
#include "imgui_internal.h"
#include "tov/base/console_command.h"
#include "tov/base/paths.h"
#include "tov/base/text_layout.h"
#include "tov/base/utf8.h"

namespace tov::ui {

// What one call of Draw works from. The registry is listed anew in every frame, so
// settings that come or go show up at once. The listed settings and commands are read
// all through the frame, so their owners stay pinned until it ends: an owner that
// another thread unregisters meanwhile is destroyed only after the frame
// (UnregisterOwner waits for the pin).
struct SettingsOverlayDialog::Frame {
  const UIStyle* theme = nullptr;
  const Listing* listing = nullptr;       // what the registry lists now
  ScopeGuard pin;                         // keeps the owners of the listing; released last
  std::string lowered_search;             // empty while not searching
};

// What the overlay knows of the registry's listing. A registry of tens of thousands
// of settings is listed in every frame, but only the rows in view are read: what a row's
// place in the pane depends on (whether it is hidden, its category, whether it is a bind
// row, whether its name breaks the line) is read once, when the listing is new, and
// kept while the registry lists the very same settings and commands in the same order.
// The categories and their tree follow from the same facts, and the rows shown for a
// search text and a category are kept until either changes. So a frame costs a copy
// and a comparison of pointers plus the rows in view, however many settings there are.
// A row in view is read afresh, and when what it says differs from what was kept (a
// setting that took the place of another), everything is read again the next frame.
struct SettingsOverlayDialog::Listing {
  struct SettingFacts {
    SettingBase* setting = nullptr;
    std::uint32_t category = 0;     // index into `category_names`
    bool bind = false;              // a bind row
    bool irregular = false;         // a line break in its name or (bind rows) help: its height is its own
  };
  struct CommandFacts {
    ConsoleCommand* command = nullptr;
    std::uint32_t category = 0;
    bool irregular = false;
  };
  // One row of the pane: a setting (index into `settings`) or a command (into `commands`).
  struct ShownRow {
    std::uint32_t index = 0;
    bool command = false;
  };

  std::vector<SettingBase*> fresh_settings;    // this frame's listing (capacity kept)
  std::vector<ConsoleCommand*> fresh_commands;
  std::vector<SettingBase*> listed_settings;   // the listing the facts were read from
  std::vector<ConsoleCommand*> listed_commands;
  bool read = false;                           // the facts below match the listing above

  std::vector<SettingFacts> settings;          // registry order, hidden ones dropped
  std::vector<CommandFacts> commands;          // registry order
  std::vector<std::string> category_names;
  CategorySet categories;
  CategoryMap tree;
  std::ptrdiff_t scale_setting = -1;           // index of "ui.gui.scale" in `settings`

  // The rows shown for `shown_search` and `shown_category`, and how many of them before
  // each one are bind rows (one more entry than rows): a row's place follows from them.
  bool shown_valid = false;
  std::string shown_search;
  std::string shown_category;
  std::vector<ShownRow> shown;
  std::vector<std::uint32_t> binds_before;
  bool shown_irregular = false;                // some shown row has a height of its own

  // Takes this frame's listing; reads the facts again when it differs from the last one.
  void Refresh() {
    if (read && fresh_settings == listed_settings && fresh_commands == listed_commands) return;
    listed_settings.swap(fresh_settings);
    listed_commands.swap(fresh_commands);
    ReadFacts();
  }

  void ReadFacts() {
    settings.clear();
    commands.clear();
    category_names.clear();
    categories.clear();
    tree.clear();
    scale_setting = -1;
    std::map<std::string, std::uint32_t, std::less<>> index;
    const auto category_of = [&](std::string_view name) {
      auto it = index.find(name);
      if (it == index.end()) {
        it = index.emplace(std::string(name), static_cast<std::uint32_t>(category_names.size())).first;
        category_names.emplace_back(name);
        categories.emplace(name);
      }
      return it->second;
    };
    const SettingOwner* last_owner = nullptr;
    std::uint32_t last_category = 0;
    for (SettingBase* setting : listed_settings) {
      const SettingConstraints& constraints = setting->GetConstraints();
      if (constraints.hidden != 0) continue;
      // Settings come grouped by owner: most are of the owner before.
      const SettingOwner& owner = setting->GetOwner();
      if (&owner != last_owner || settings.empty()) {
        last_owner = &owner;
        last_category = category_of(owner.GetScope());
      }
      SettingFacts facts;
      facts.setting = setting;
      facts.category = last_category;
      facts.bind = constraints.bind != 0;
      facts.irregular = setting->GetName().find('\n') != std::string_view::npos ||
                        (facts.bind && setting->GetHelp().find('\n') != std::string_view::npos);
      if (setting->GetName() == "ui.gui.scale") scale_setting = static_cast<std::ptrdiff_t>(settings.size());
      settings.push_back(facts);
    }
    for (ConsoleCommand* command : listed_commands) {
      CommandFacts facts;
      facts.command = command;
      facts.category = category_of(CommandCategory(command->GetName()));
      facts.irregular = command->GetName().find('\n') != std::string_view::npos;
      commands.push_back(facts);
    }
    BuildCategoryTree(categories, tree);
    read = true;
    shown_valid = false;
  }

  // The rows shown for this search (lowered; empty: none) and category.
  void Select(std::string_view lowered_search, std::string_view category) {
    if (shown_valid && shown_search == lowered_search && shown_category == category) return;
    shown_valid = true;
    shown_search.assign(lowered_search);
    shown_category.assign(category);
    shown.clear();
    binds_before.assign(1, 0);
    shown_irregular = false;
    const bool searching = !lowered_search.empty();
    // Whether each category belongs to the selection, decided once per category.
    std::vector<std::uint8_t> selected(category_names.size());
    for (std::size_t i = 0; i < category_names.size(); ++i) {
      selected[i] = InSelectedCategory(category_names[i], category) ? 1 : 0;
    }
    for (std::size_t i = 0; i < settings.size(); ++i) {
      const SettingFacts& facts = settings[i];
      // While searching, the category selection is set aside.
      const bool show = searching ? ContainsLowered(facts.setting->GetName(), lowered_search) ||
                                        ContainsLowered(facts.setting->GetHelp(), lowered_search)
                                  : selected[facts.category] != 0;
      if (!show) continue;
      shown.push_back({static_cast<std::uint32_t>(i), false});
      binds_before.push_back(binds_before.back() + (facts.bind ? 1 : 0));
      shown_irregular = shown_irregular || facts.irregular;
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const CommandFacts& facts = commands[i];
      // A command's help is not searched.
      const bool show = searching ? ContainsLowered(facts.command->GetName(), lowered_search)
                                  : selected[facts.category] != 0;
      if (!show) continue;
      shown.push_back({static_cast<std::uint32_t>(i), true});
      binds_before.push_back(binds_before.back());
      shown_irregular = shown_irregular || facts.irregular;
    }
  }
};

namespace {

// What the empty search box says it is for.
constexpr const char* kSearchHint = "Search settings and commands";
// The console's colour of an error line, among trace, dev, debug, info, warn, error, critical.
constexpr std::size_t kErrorLineColor = 5;

// A tooltip holding `text`, wrapped: a help text may run to many kilobytes.
void WrappedTooltip(std::string_view text) {
  if (!ImGui::BeginTooltip()) return;
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40.0f);
  const text::VisualText shown(text);  // a value as it reads; the field above edits it as typed
  ImGui::TextUnformatted(shown.begin(), shown.end());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// More than a screen holds, wrapped at 40 characters' width: a longer value is
// shown up to here, and said to go on.
constexpr std::size_t kValueTooltipBytes = 16 * 1024;

// The whole value, while the pointer rests on a field that cuts it off (a path
// or a long text in a narrow field, a text over several lines), also on a frozen
// row. `reserved` is the width of the field that holds no text (a combo's arrow).
// Measured only while hovered: rows that are not pointed at cost nothing.
void WholeValueTooltip(std::string_view text, float reserved = 0.0f) {
  if (text.empty() || ImGui::IsItemActive() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const float room = ImGui::GetItemRectSize().x - reserved - 2.0f * ImGui::GetStyle().FramePadding.x;
  const std::string_view shown = CutAtCodePoint(text, kValueTooltipBytes);
  if (text.find('\n') == std::string_view::npos &&
      ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x <= room) {
    return;
  }
  if (shown.size() == text.size()) {
    WrappedTooltip(text);
  } else {
    WrappedTooltip(fmt::format("{}... ({} bytes in all)", shown, text.size()));
  }
}

// Whether the last item was pressed by the keys (Space or Enter on it), not the mouse.
// A tree node's label selects on a click only, which the keys never make.
bool PressedByKeys() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  return g.NavActivateId != 0 && g.NavActivateId == g.LastItemData.ID;
}

// The panes are one space for the keys with the window around them: the arrows cross
// from the tree to the rows and on to "Save to config", and Tab goes through all of it.
// Entered one by one instead, a pane would be left only with Escape, which closes.
constexpr ImGuiChildFlags kPaneFlags = ImGuiChildFlags_NavFlattened;

// ImGui grows the editor's text through this while the user types past its end.
int ResizeString(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] construction
// ---------------------------------------------------------------------------

SettingsOverlayDialog::SettingsOverlayDialog(const OverlayContext& context)
    : ui_system(context.ui_system),
      settings_registry(context.settings_registry),
      settings_access{context.settings_registry, context.settings_pins},
      input_bindings(context.input_bindings),
      input(context.input),
      input_settings(context.input_settings),
      config_path(detail::ResolveSettingPath(GetPathSettings().config_file.Get())) {}

SettingsOverlayDialog::~SettingsOverlayDialog() = default;

// ---------------------------------------------------------------------------
// [SECTION] one frame
// ---------------------------------------------------------------------------

bool SettingsOverlayDialog::Draw(ImGuiIO& io) {
  Frame frame;
  frame.theme = &ui_system->GetTheme();
  const Metrics& metrics = frame.theme->metrics;

  // What there is, and the categories it falls into.
  if (!listing_) listing_ = std::make_unique<Listing>();
  frame.pin = settings_access.List({}, &listing_->fresh_settings, &listing_->fresh_commands);
  listing_->Refresh();
  frame.listing = listing_.get();

  // The window.
  const ImVec2 first_size = placement::FitSize(io.DisplaySize, ImVec2(620.0f, 480.0f));
  ImGui::SetNextWindowPos(placement::PanelFirstPos(io.DisplaySize, first_size), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(first_size, ImGuiCond_FirstUseEver);
  placement::KeepInside("Settings##tov", io.DisplaySize);
  ImGui::SetNextWindowBgAlpha(metrics.overlay_alpha);
  if (!ImGui::Begin("Settings##tov", nullptr, ImGuiWindowFlags_NoCollapse)) {
    ImGui::End();
    return true;
  }

  // The search box follows every keystroke; the rows below filter by what it holds now.
  ImGui::SetNextItemWidth(-1.0f);
  ImGui::InputTextWithHint("##search", kSearchHint, search, kSearchCapacity);
  DrawLegend(*frame.theme);
  ImGui::Separator();
  frame.lowered_search = string::utf8_lower_ascii(std::string_view(search, ::strnlen(search, kSearchCapacity)));
  listing_->Select(frame.lowered_search, selected_category);

  // The two panes, side by side: the tree first, since its selection decides the rows.
  DrawCategories(frame);
  ImGui::SameLine();
  DrawSettings(frame, io);
  // The scale in use and where it comes from, for a user who finds the text too small or
  // too large; read before the pending changes run, which may take a setting's owner away.
  std::string scale_text;
  if (listing_->scale_setting >= 0) {
    const SettingBase* setting = listing_->settings[static_cast<std::size_t>(listing_->scale_setting)].setting;
    scale_text = GuiScaleText(io.DisplayFramebufferScale.x, setting->GetLayer() == SettingLayer::Default);
  }
  RunPending();

  DrawFooter(*frame.theme);
  // At the footer line's right end, unless a save's note has the line.
  if (!scale_text.empty() && !SaveNoteShown(save_note_, ImGui::GetTime())) {
    const float width = ImGui::CalcTextSize(scale_text.c_str()).x;
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;  // the next line's start
    const float after_footer = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SameLine(std::max(after_footer, right - width));
    ImGui::TextDisabled("%s", scale_text.c_str());
  }
  ImGui::End();
  return true;
}

// The colours of the names, in one line under the search box; each colour's words
// are drawn in it, and hovering them gives the words a name's tooltip uses.
void SettingsOverlayDialog::DrawLegend(const UIStyle& theme) {
  const auto& colors = theme.overlay_style.apply_mode_colors;
  ImGui::TextDisabled("Names:");
  for (const NameColorLegendEntry& entry : NameColorLegend()) {
    ImGui::SameLine();
    ImGui::TextColored(colors[ApplyModeColorIndex(entry.first_code)], "%s", entry.label);
    if (!ImGui::IsItemHovered()) continue;
    std::string modes;
    for (unsigned code = entry.first_code; code <= entry.last_code; ++code) {
      if (!modes.empty()) modes += '\n';
      modes += ApplyModeText(static_cast<std::uint8_t>(code));
    }
    WrappedTooltip(modes);
  }
}

// ---------------------------------------------------------------------------
// [SECTION] category pane
// ---------------------------------------------------------------------------

void SettingsOverlayDialog::DrawCategories(const Frame& frame) {
  const Metrics& metrics = frame.theme->metrics;
  ImGui::BeginChild("##cats", ImVec2(metrics.category_width, -metrics.footer_height),
                    ImGuiChildFlags_Borders | kPaneFlags);
  ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_DefaultOpen;
  if (selected_category.empty()) flags |= ImGuiTreeNodeFlags_Selected;
  // The root is named after the configuration file ("config"); its id does not depend on it.
  const std::string stem = config_path.stem().string();
  const bool open = ImGui::TreeNodeEx("##root", flags, "%s", stem.c_str());
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left) || PressedByKeys()) selected_category.clear();
  if (open) {
    DrawCategoryLevel(frame.listing->tree, 1);
    ImGui::TreePop();
  }
  ImGui::EndChild();
}

void SettingsOverlayDialog::DrawCategoryLevel(const CategoryMap& level, int depth) {
  for (const auto& [segment, node] : level) {
    if (!node.children.empty()) {
      ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_DefaultOpen;
      if (node.is_scope && node.path == selected_category) flags |= ImGuiTreeNodeFlags_Selected;
      // Ids by path: segments repeat across branches and may even be empty.
      const std::string id = "##" + node.path;
      const bool open = ImGui::TreeNodeEx(id.c_str(), flags, "%s", node.label.c_str());
      // Only a scope of its own can be selected; the arrow only opens and closes.
      if (node.is_scope &&
          ((ImGui::IsItemClicked(ImGuiMouseButton_Left) && !ImGui::IsItemToggledOpen()) || PressedByKeys())) {
        selected_category = node.path;
      }
      if (open) {
        DrawCategoryLevel(node.children, depth + 1);
        ImGui::TreePop();
      }
    } else {
      ImGui::PushID(node.path.data(), node.path.data() + node.path.size());
      if (depth > 0) ImGui::Indent(8.0f);
      if (ImGui::Selectable(node.label.c_str(), node.path == selected_category)) selected_category = node.path;
      if (depth > 0) ImGui::Unindent(8.0f);
      ImGui::PopID();
    }
  }
}

// ---------------------------------------------------------------------------
// [SECTION] settings pane
// ---------------------------------------------------------------------------

void SettingsOverlayDialog::DrawSettings(const Frame& frame, ImGuiIO& io) {
  const Metrics& metrics = frame.theme->metrics;
  ImGui::BeginChild("##cvars", ImVec2(0.0f, -metrics.footer_height), kPaneFlags);
  const Listing& listing = *frame.listing;
  // A row being edited, an open list or a key capture lives across frames and must be
  // built wherever it is; so must a row whose height is its own. Then every row is
  // looked at (PassRow); otherwise only those in view are.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiWindow* pane = ImGui::GetCurrentWindow();
  const bool editing = (g.ActiveId != 0 && g.ActiveIdWindow == pane) || !g.OpenPopupStack.empty();
  // A move of the keyboard focus looks for its target among the items of this frame, in
  // view or not: the row below the last one in view must be there to be found.
  const bool walk = listing.shown_irregular || !capturing.empty() || editing || edited_last_frame_ ||
                    g.NavMoveScoringItems;
  edited_last_frame_ = editing;
  if (walk) {
    for (const Listing::ShownRow& row : listing.shown) {
      if (row.command) {
        ConsoleCommand& command = *listing.commands[row.index].command;
        if (!PassRow(command.GetName(), ImGui::GetFrameHeight())) DrawCommandRow(command);
      } else {
        SettingBase& setting = *listing.settings[row.index].setting;
        if (!PassSettingRow(setting)) DrawSettingRow(frame, setting, io);
      }
    }
  } else {
    DrawRowsInView(frame, io);
  }
  ImGui::EndChild();
}

// Every shown row's height follows from its kind (a setting or command row is a frame
// high, a bind row a line of text), so the place of row i is i spacings, plus its bind
// rows before it times a line and the others times a frame. The rows above the view and
// below it are passed over with one spacer each, which scrolls and sizes the pane just
// as building them would; only the rows in view are built.
void SettingsOverlayDialog::DrawRowsInView(const Frame& frame, ImGuiIO& io) {
  const Listing& listing = *frame.listing;
  const std::size_t count = listing.shown.size();
  if (count == 0) return;
  const float frame_height = ImGui::GetFrameHeight();
  const float line_height = ImGui::GetFontSize();
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // Where row i begins, from the top of the first; rows(count) is where the last ends
  // and its spacing with it.
  const auto top = [&](std::size_t i) {
    const auto binds = static_cast<float>(listing.binds_before[i]);
    return static_cast<float>(i) * spacing + binds * line_height + (static_cast<float>(i) - binds) * frame_height;
  };
  const float start_y = ImGui::GetCursorScreenPos().y;
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  // The first row whose bottom is below the view's top, and the first whose top is below
  // its bottom: the rows in between are in view.
  const auto first_below = [&](float y, bool bottoms) {
    std::size_t low = 0, high = count;
    while (low < high) {
      const std::size_t mid = (low + high) / 2;
      const float edge = start_y + (bottoms ? top(mid + 1) - spacing : top(mid));
      if (edge > y) high = mid;
      else low = mid + 1;
    }
    return low;
  };
  const std::size_t first = first_below(clip.Min.y, true);
  const std::size_t end = std::max(first, first_below(clip.Max.y, false));
  const auto pass = [&](std::size_t from, std::size_t to) {
    if (from >= to) return;
    // One spacer for the rows: their heights and the spacings between them.
    ImGui::Dummy(ImVec2(0.0f, top(to) - top(from) - spacing));
  };
  pass(0, first);
  for (std::size_t i = first; i < end; ++i) {
    const Listing::ShownRow& row = listing.shown[i];
    if (row.command) {
      DrawCommandRow(*listing.commands[row.index].command);
      continue;
    }
    const Listing::SettingFacts& facts = listing.settings[row.index];
    SettingBase& setting = *facts.setting;
    // What was kept of the row must still be true of it; if not, read everything again.
    if ((setting.GetConstraints().bind != 0) != facts.bind || setting.GetConstraints().hidden != 0 ||
        setting.GetOwner().GetScope() != listing.category_names[facts.category]) {
      listing_->read = false;
    }
    DrawSettingRow(frame, setting, io);
  }
  pass(end, count);
}

// Rows out of the pane's view are not built: the cursor moves past them by their
// exact height, so the pane scrolls and looks just as if they had been. Only rows
// whose height follows from their kind are passed (a text with a line break makes
// a row taller; such rows are always built), and never a row with something that
// lives across frames: a text field being edited, an open list, a key capture.

bool SettingsOverlayDialog::PassSettingRow(SettingBase& setting) {
  const std::string_view name = setting.GetName();
  if (capturing == name) return false;
  if (setting.GetConstraints().bind == 0) return PassRow(name, ImGui::GetFrameHeight());
  // A bind row is a line of text and small buttons.
  if (setting.GetHelp().find('\n') != std::string_view::npos) return false;
  if (setting.GetText().find('\n') != std::string::npos) return false;
  return PassRow(name, ImGui::GetFontSize());
}

bool SettingsOverlayDialog::PassRow(std::string_view name, float height) {
  if (name.find('\n') != std::string_view::npos) return false;
  if (ImGui::IsRectVisible(ImVec2(1.0f, height))) return false;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // A move of the keyboard focus looks for its target among the items of this frame,
  // in view or not: the row below the last one in view must be there to be found.
  if (g.NavMoveScoringItems) return false;
  // Nothing is being edited and no list is open in most frames: no ids to compare then.
  if (g.ActiveId != 0 || g.ActiveIdPreviousFrame != 0 || !g.OpenPopupStack.empty()) {
    const ImGuiID editor = ImHashStr("##v", 0, ImGui::GetID(name.data(), name.data() + name.size()));
    if (g.ActiveId == editor || g.ActiveIdPreviousFrame == editor) return false;
    if (ImGui::IsPopupOpen(ImHashStr("##ComboPopup", 0, editor), ImGuiPopupFlags_None)) return false;
  }
  ImGui::Dummy(ImVec2(0.0f, height));
  return true;
}

void SettingsOverlayDialog::DrawSettingRow(const Frame& frame, SettingBase& setting, ImGuiIO& io) {
  const std::string_view name = setting.GetName();
  ImGui::PushID(name.data(), name.data() + name.size());
  const bool frozen = setting.IsFrozen();
  if (frozen) ImGui::BeginDisabled();
  const std::string text = setting.GetText();
  const SettingConstraints& constraints = setting.GetConstraints();

  if (constraints.bind != 0) {
    DrawBindRow(*frame.theme, setting, text, io);
  } else {
    const OverlayStyle& colors = frame.theme->overlay_style;
    ImGui::TextColored(colors.apply_mode_colors[ApplyModeColorIndex(constraints.apply_mode)], "%-20.*s",
                       static_cast<int>(name.size()), name.data());
    // Hovering works on a frozen row too: the tooltip says why it cannot be changed.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      const std::string_view help = setting.GetHelp();
      const std::string_view mode = ApplyModeText(constraints.apply_mode);
      WrappedTooltip(help.empty() ? fmt::format("[{}]", mode) : fmt::format("{}\n[{}]", help, mode));
    }
    ImGui::SameLine(240.0f);
    ImGui::SetNextItemWidth(frame.theme->metrics.editor_width);
    DrawEditor(setting, text);
  }

  if (frozen) ImGui::EndDisabled();
  ImGui::PopID();
}

// ---------------------------------------------------------------------------
// [SECTION] editors
// ---------------------------------------------------------------------------
//
// Each editor starts from the value read from the current text and, when the
// user changes it, sends a new text; the registry decides whether it is taken.
//
// Typed values, numbers as well as texts, are sent when Enter is pressed, not at
// every keystroke: typing 1000 into ui.window_width would otherwise resize the
// window to 1, 10 and 100 pixels on the way, and every partial number of a
// bounded setting would be sent clamped to its bound.

namespace {
constexpr ImGuiInputTextFlags kNumberFlags = ImGuiInputTextFlags_EnterReturnsTrue;
// The floating-point editor is a text field over the setting's text, taking what a
// number field takes: digits, sign, point and exponent; all of it selected on entry.
constexpr ImGuiInputTextFlags kDoubleFlags = ImGuiInputTextFlags_EnterReturnsTrue |
                                             ImGuiInputTextFlags_CharsScientific |
                                             ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_CallbackResize;

// A whole-number editor over ImGui's 64-bit scalar of `type`: the text of the entered
// value, kept within the setting's range by `clamp`, or none while nothing was entered.
template <class Int>
std::optional<std::string> EditWholeNumber(ImGuiDataType type, Int value, const SettingConstraints& constraints,
                                           Int (*clamp)(Int, const SettingConstraints&) noexcept) {
  if (!ImGui::InputScalar("##v", type, &value, nullptr, nullptr, nullptr, kNumberFlags)) return std::nullopt;
  return fmt::format("{}", clamp(value, constraints));
}
}  // namespace

void SettingsOverlayDialog::DrawEditor(SettingBase& setting, const std::string& text) {
  const std::string_view name = setting.GetName();
  const SettingConstraints& constraints = setting.GetConstraints();
  switch (setting.GetType()) {
    case SettingType::Bool: {
      bool ticked = TickedText(text);
      if (ImGui::Checkbox("##v", &ticked)) Change(name, ticked ? "true" : "false");
      return;
    }
    case SettingType::I32:
    case SettingType::I64:
      if (auto entered = EditWholeNumber(ImGuiDataType_S64, SignedFromText(text), constraints, &ClampSigned)) {
        Change(name, *entered);
      }
      return;
    case SettingType::U32:
    case SettingType::U64:
      if (auto entered = EditWholeNumber(ImGuiDataType_U64, UnsignedFromText(text), constraints, &ClampUnsigned)) {
        Change(name, *entered);
      }
      return;
    case SettingType::F64: {
      // The setting's own text, as the console prints it ("60", not "60.0000"), and
      // all of it while editing: a rounded text would go back on Enter and change the
      // value. Enter sends only a value other than the one shown.
      std::string buffer = text;
      if (ImGui::InputText("##v", buffer.data(), buffer.capacity() + 1, kDoubleFlags, &ResizeString, &buffer)) {
        const std::optional<double> entered = EnteredDouble(buffer.c_str());
        if (entered && std::bit_cast<std::uint64_t>(*entered) != std::bit_cast<std::uint64_t>(DoubleFromText(text))) {
          Change(name, DoubleText(ClampDouble(*entered, constraints)));
        }
      }
      WholeValueTooltip(text);
      return;
    }
    case SettingType::String:
      if (!constraints.allowed_values.empty()) {
        const std::vector<std::string>& allowed = constraints.allowed_values;
        const std::string* preview = &allowed.front();
        for (const std::string& value : allowed) {
          if (value == text) preview = &value;
        }
        const bool open = ImGui::BeginCombo("##v", preview->c_str());
        // An open list shows every value whole (and is then the current window).
        if (!open) WholeValueTooltip(*preview, ImGui::GetFrameHeight());
        if (open) {
          for (std::size_t i = 0; i < allowed.size(); ++i) {
            const bool chosen = allowed[i] == text;
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(allowed[i].c_str(), chosen)) Change(name, allowed[i]);
            if (chosen) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
          }
          ImGui::EndCombo();
        }
        return;
      }
      break;
    case SettingType::Path:
    default:
      break;
  }

  // Strings, paths and anything else: the text itself, sent on Enter. The buffer
  // grows as the user types, so a long value is edited whole, never cut.
  std::string buffer = text;
  if (ImGui::InputText("##v", buffer.data(), buffer.capacity() + 1,
                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackResize, &ResizeString,
                       &buffer)) {
    Change(name, std::string_view(buffer.c_str()));
  }
  WholeValueTooltip(text);
}

// ---------------------------------------------------------------------------
// [SECTION] changes
// ---------------------------------------------------------------------------

// A change makes what the last save reported out of date: the footer says no more of it.
void SettingsOverlayDialog::Change(std::string_view name, std::string_view text) {
  pending_.push_back({Pending::Kind::Change, std::string(name), std::string(text), nullptr});
  save_note_ = {};
}

void SettingsOverlayDialog::Reset(std::string_view name) {
  pending_.push_back({Pending::Kind::Reset, std::string(name), std::string(), nullptr});
  save_note_ = {};
}

namespace {

// Gives a setting its default back by taking away what this run, the command line
// and the configuration file set, rather than by setting the default as a value of
// its own: that would be saved as if the user had chosen it (debug = "F3"), and stay
// so when the default changes. What the application itself set (its own default)
// stays. The layers go from the bottom up, so only the last one to go, the deciding
// one, changes the value and runs the observers, once. The file's layer is cleared
// even when it holds nothing: the name then leaves the file at the next save, also
// where an earlier save of this run wrote it there.
Result<void> ResetToDefault(ISettingsRegistry& registry, std::string_view name) {
  for (const SettingLayer layer : {SettingLayer::ConfigFile, SettingLayer::CommandLine, SettingLayer::User}) {
    if (Result<void> cleared = registry.ClearSettingLayer(layer, name); !cleared) return cleared;
  }
  return {};
}

}  // namespace

// What the user asked for in a frame happens after its last row: a change runs
// the setting's observers and a command its own code, on this thread, and either
// may unregister and destroy an owner, which no pin can hold back on the thread
// that holds it. No row of the frame is read after that. A command asked for
// after an earlier action of the same frame runs only if it is still listed.
void SettingsOverlayDialog::RunPending() {
  // Taken out first: an observer's exception leaves nothing to be run again next frame.
  const std::vector<Pending> actions = std::exchange(pending_, {});
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const Pending& action = actions[i];
    if (action.kind != Pending::Kind::Command) {
      const Result<void> changed = action.kind == Pending::Kind::Reset
                                       ? ResetToDefault(*settings_registry, action.name)
                                       : settings_registry->SetSettingText(action.name, action.text);
      if (!changed) LogUi(log::Level::Warn, "cannot change '{}', {}", action.name, changed.error().message);
      continue;
    }
    ScopeGuard still_there;
    if (i != 0) {
      std::vector<ConsoleCommand*> listed;
      still_there = settings_access.List(action.name, nullptr, &listed);
      if (std::find(listed.begin(), listed.end(), action.command) == listed.end()) continue;
    }
    Result<void> ran;
    try {
      ran = action.command->Run("");
    } catch (const std::exception& error) {
      ran = MakeError(ErrorCode::Unknown, error.what());
    } catch (...) {
      ran = MakeError(ErrorCode::Unknown, "unknown exception");
    }
    if (!ran) LogUi(log::Level::Warn, "cannot change '{}', {}", action.name, ran.error().message);
  }
}

// ---------------------------------------------------------------------------
// [SECTION] command rows and footer
// ---------------------------------------------------------------------------

void SettingsOverlayDialog::DrawCommandRow(ConsoleCommand& command) {
  const std::string name(command.GetName());
  ImGui::PushID(name.data(), name.data() + name.size());
  if (ImGui::Button(name.c_str())) pending_.push_back({Pending::Kind::Command, name, std::string(), &command});
  if (const std::string_view help = command.GetHelp(); !help.empty() && ImGui::IsItemHovered()) WrappedTooltip(help);
  ImGui::PopID();
}

// The save is reported where it was asked for, on the button's line: the file it
// wrote (for a few seconds), or why it could not (until the next change or save),
// in the colour of an error line of the console. The line may be cut off at the
// window's edge; hovering it shows all of it.
void SettingsOverlayDialog::DrawFooter(const UIStyle& theme) {
  ImGui::Separator();
  if (ImGui::Button("Save to config")) {
    const Result<void> saved = settings_registry->SaveToFile(config_path);
    if (!saved) LogUi(log::Level::Error, "{}", SaveFailureText(saved.error()));
    save_note_ = MakeSaveNote(saved, config_path, ImGui::GetTime());
  }
  ImGui::SameLine();
  ImGui::TextDisabled("(%s)", config_path.filename().string().c_str());
  if (!SaveNoteShown(save_note_, ImGui::GetTime())) {
    if (!save_note_.text.empty()) save_note_ = {};
    return;
  }
  ImGui::SameLine();
  const std::string& note = save_note_.text;
  if (save_note_.failed) ImGui::PushStyleColor(ImGuiCol_Text, theme.overlay_style.level_colors[kErrorLineColor]);
  ImGui::TextUnformatted(note.data(), note.data() + note.size());
  if (save_note_.failed) ImGui::PopStyleColor();
  if (ImGui::IsItemHovered() && ImGui::GetItemRectMax().x > ImGui::GetCurrentWindow()->InnerClipRect.Max.x) {
    WrappedTooltip(note);
  }
}

}  // namespace tov::ui
