// ConsoleView: toolbar, output, input line, completion popup and hint.
//
// [SECTION] construction and copying
// [SECTION] frame
// [SECTION] toolbar
// [SECTION] output
// [SECTION] input line
// [SECTION] completion
#include "console/console_view.h"

#include <algorithm>

#include "gui/key_map.h"
#include "gui/style.h"
#include "imgui_internal.h"
#include "tov/base/text_layout.h"

namespace tov::ui {

namespace {

// The names the level combo offers: trace to critical ("off" is never a filter).
constexpr const char* kLevelItems[] = {"trace", "dev", "debug", "info", "warn", "error", "critical"};
constexpr int kLevelItemCount = 7;

// Lines up to this many bytes are handed to the draw list whole; longer ones only
// with the part that can show, since the draw list reserves room for every byte.
constexpr std::size_t kDirectDrawBytes = 1024;
// Lines up to this many bytes are measured exactly; the width of longer ones is
// estimated from their first part, which is what the horizontal scroll range needs.
constexpr std::size_t kMeasureBytes = 64 * 1024;

ImGuiID LineSelectionId(const ConsoleLine& line) noexcept { return static_cast<ImGuiID>(line.id); }

const ImVec4& LevelColor(const UIStyle& theme, log::Level level) noexcept {
  const auto index = static_cast<std::size_t>(level);
  return theme.overlay_style.level_colors[index < theme.overlay_style.level_colors.size() ? index : 3];
}

// Decodes one character at `s` (end `end`); returns its byte count (at least 1).
int DecodeChar(const char* s, const char* end, unsigned int& c) {
  c = static_cast<unsigned char>(*s);
  if (c < 0x80) return 1;
  const int length = ImTextCharFromUtf8(&c, s, end);
  return length > 0 ? length : 1;
}

float LineWidth(std::string_view text) {
  if (text.size() <= kMeasureBytes) return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
  const float head = ImGui::CalcTextSize(text.data(), text.data() + kMeasureBytes).x;
  return head * (static_cast<float>(text.size()) / static_cast<float>(kMeasureBytes));
}

// Draws a line's text at `pos`, handing the draw list only what the clip rectangle can show.
void DrawLineText(ImDrawList* list, ImVec2 pos, ImU32 colour, std::string_view logical) {
  // Right-to-left runs and joined Arabic as they read; a line too long to draw whole is
  // drawn as stored, where laying it out would cost every frame.
  const text::VisualText shown(logical.size() <= kDirectDrawBytes ? logical : std::string_view());
  const std::string_view text = logical.size() <= kDirectDrawBytes ? shown.view() : logical;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.size() > kDirectDrawBytes) {
    ImFontBaked* baked = ImGui::GetFontBaked();
    const float scale = baked->Size > 0.0f ? ImGui::GetFontSize() / baked->Size : 1.0f;
    const ImVec2 clip_min = list->GetClipRectMin();
    const ImVec2 clip_max = list->GetClipRectMax();
    auto advance = [&](unsigned int c) {
      // The text renderer skips carriage returns without moving on.
      return c == '\r' ? 0.0f : baked->GetCharAdvance(static_cast<ImWchar>(c <= IM_UNICODE_CODEPOINT_MAX ? c : 0xFFFD)) * scale;
    };
    const char* s = begin;
    float x = pos.x;
    while (s < end) {
      unsigned int c = 0;
      const int length = DecodeChar(s, end, c);
      const float width = advance(c);
      if (x + width >= clip_min.x) break;
      x += width;
      s += length;
    }
    begin = s;
    pos.x = x;
    while (s < end && x <= clip_max.x) {
      unsigned int c = 0;
      s += DecodeChar(s, end, c);
      x += advance(c);
    }
    end = s;
    if (begin == end) return;
  }
  list->AddText(pos, colour, begin, end);
}

// The ImGui modifier flags of a chord's modifier bits (1 Shift, 2 Ctrl, 4 Alt).
ImGuiKeyChord ChordMods(std::uint32_t chord) noexcept {
  const std::uint32_t bits = (chord >> 16) & 0xFFu;
  ImGuiKeyChord mods = 0;
  if (bits & 1u) mods |= ImGuiMod_Shift;
  if (bits & 2u) mods |= ImGuiMod_Ctrl;
  if (bits & 4u) mods |= ImGuiMod_Alt;
  return mods;
}

// Whether `key` went down in this frame while exactly the modifiers `mods` (of Ctrl,
// Shift and Alt, the modifiers a chord has) were held.
//
// Dear ImGui's own check (Shortcut, or IsKeyPressed with io.KeyMods) reads the
// modifiers as they are at the end of the frame's events. Its input queue spreads a
// burst over frames only where one key changes twice, so a chord played at once
// (xdotool key ctrl+c: Ctrl down, C down, Ctrl up, C up) lands Ctrl's release in the
// frame of C's press when Ctrl went down a frame earlier: the chord is missed. The
// key events of this frame, in their order, say what was held when the key went down.
bool KeyWentDownWith(ImGuiKey key, ImGuiKeyChord mods) {
  if (key == ImGuiKey_None || !ImGui::IsKeyPressed(key, false)) return false;
  constexpr ImGuiKeyChord kMods[] = {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt};
  constexpr ImGuiKeyChord kChordMods = ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiMod_Alt;
  // Held before this frame's events: down at the end of the last frame.
  ImGuiKeyChord held = 0;
  for (ImGuiKeyChord mod : kMods) {
    if (ImGui::GetKeyData(static_cast<ImGuiKey>(mod))->DownDurationPrev >= 0.0f) held |= mod;
  }
  for (const ImGuiInputEvent& event : GImGui->InputEventsTrail) {
    if (event.Type != ImGuiInputEventType_Key) continue;
    const ImGuiKeyChord changed = static_cast<ImGuiKeyChord>(event.Key.Key);
    if ((changed & ImGuiMod_Mask_) != 0) {
      const ImGuiKeyChord mod = changed & kChordMods;  // Super is no part of a chord
      held = event.Key.Down ? (held | mod) : (held & ~mod);
    } else if (event.Key.Key == key && event.Key.Down) {
      return held == mods;
    }
  }
  return false;
}

// Whether the chord's key went down this frame with exactly its modifiers.
bool ChordPressed(std::uint32_t chord) {
  const std::uint16_t code = static_cast<std::uint16_t>(chord & 0xFFFFu);
  if (code == 0) return false;
  return KeyWentDownWith(MapVirtualKey(code), ChordMods(chord));
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] construction and copying
// ---------------------------------------------------------------------------

ConsoleView::ConsoleView(ConsoleState& console_state, IConsoleHost& console_host)
    : state(&console_state), host(&console_host) {
  // The selection keeps line ids; Dear ImGui talks in indexes into this frame's list.
  selection.UserData = &visible;
  selection.AdapterIndexToStorageId = [](ImGuiSelectionBasicStorage* self, int index) -> ImGuiID {
    const auto& lines = *static_cast<const std::vector<const ConsoleLine*>*>(self->UserData);
    // The requests are checked before they are applied; this is the last guard.
    if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) return 0;
    return LineSelectionId(*lines[static_cast<std::size_t>(index)]);
  };
}

std::string ConsoleView::CopyLines(bool all) const {
  // The clipboard takes a C string: a NUL would end the copy there, so it goes over as
  // U+FFFD, the character that stands for one that cannot be shown.
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  for (const ConsoleLine* line : visible) {
    if (!all && !selection.Contains(LineSelectionId(*line))) continue;
    std::string_view rest = line->text;
    for (std::size_t nul = rest.find('\0'); nul != std::string_view::npos; nul = rest.find('\0')) {
      text.append(rest.substr(0, nul));
      text.append(kReplacement);
      rest.remove_prefix(nul + 1);
    }
    text.append(rest);
    text += '\n';
  }
  return text;
}

// ---------------------------------------------------------------------------
// [SECTION] frame
// ---------------------------------------------------------------------------

void ConsoleView::Draw(const UIStyle& theme, std::uint32_t toggle_chord) {
  state->PullCapturedMessages();
  RefreshVisible();

  DrawToolbar(toggle_chord);

  // Below the output: one input line and one hint line.
  const float reserved = ImGui::GetFrameHeightWithSpacing() + ImGui::GetTextLineHeightWithSpacing();
  if (ImGui::BeginChild("##output", ImVec2(0.0f, -reserved), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar)) {
    DrawOutput(theme);
  }
  ImGui::EndChild();

  DrawInput(theme, toggle_chord);
}

void ConsoleView::RefreshVisible() {
  // The list is what the output and the filters give; while neither changed since the
  // last frame, the list is still that (an append counts up the line counter, a line
  // falling off the front changes the front id, a clear the size).
  const std::deque<ConsoleLine>& output = state->output;
  const std::uint64_t front = output.empty() ? 0 : output.front().id;
  const std::string_view text_filter = state->TextFilter();
  if (visible_valid_ && visible_counter_ == state->line_counter && visible_front_ == front &&
      visible_size_ == output.size() && visible_level_ == state->minimum_level &&
      visible_hidden_ == state->hidden_categories && visible_text_filter_ == text_filter) {
    return;
  }
  // Every line the last list showed is gone (a clear, or a flood that pushed them all
  // out): nothing that was selected can be selected any more.
  if (visible_valid_ && (output.empty() || front > visible_counter_)) selection.Clear();
  state->VisibleLines(visible);
  ++visible_generation_;
  visible_valid_ = true;
  visible_counter_ = state->line_counter;
  visible_front_ = front;
  visible_size_ = output.size();
  visible_level_ = state->minimum_level;
  if (visible_hidden_ != state->hidden_categories) visible_hidden_ = state->hidden_categories;
  visible_text_filter_.assign(text_filter);
}

// ---------------------------------------------------------------------------
// [SECTION] toolbar
// ---------------------------------------------------------------------------

void ConsoleView::DrawToolbar(std::uint32_t toggle_chord) {
  // Escape with the focus on a toolbar item (none of them being edited) goes back to the
  // input line; Dear ImGui has only dropped the focus, and the console stays open. The
  // next Escape, from the line, closes it.
  if (toolbar_had_focus_ && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    ImGui::SetKeyOwner(ImGuiKey_Escape, ImGui::GetID("##toolbar_escape"), ImGuiInputFlags_LockThisFrame);
    focus_input = true;
  }
  bool focused = false;

  ImGui::SetNextItemWidth(ImGui::GetFrameHeight() * 2.0f + ImGui::CalcTextSize("critical").x);
  if (focus_toolbar_) {
    // Shift+Tab from the input line: the focus lands on the first item, framed, and
    // moves on from there with Tab and the arrows. Only focused: a list is not opened.
    ImGui::SetKeyboardFocusHere(0);
    ImGui::SetNavCursorVisible(true);
    focus_toolbar_ = false;
  }
  int level = state->minimum_level;
  if (ImGui::Combo("##level", &level, kLevelItems, kLevelItemCount)) {
    state->minimum_level = static_cast<std::uint8_t>(std::clamp(level, 0, kLevelItemCount - 1));
  }
  focused |= ImGui::IsItemFocused();

  ImGui::SameLine();
  if (ImGui::Button("Categories", ImVec2(0.0f, 0.0f))) ImGui::OpenPopup("##categories");
  focused |= ImGui::IsItemFocused();
  if (ImGui::BeginPopup("##categories")) {
    int index = 0;
    for (const std::string& category : state->seen_categories) {
      ImGui::PushID(index++);
      bool shown = state->IsCategoryShown(category);
      if (ImGui::Checkbox(category.c_str(), &shown)) state->SetCategoryShown(category, shown);
      ImGui::PopID();
    }
    ImGui::EndPopup();
  }

  ImGui::SameLine();
  if (ImGui::Button("Clear", ImVec2(0.0f, 0.0f))) {
    state->ClearOutput();
    RefreshVisible();  // the output then drops Dear ImGui's indexes into the old list
    selection.Clear();
  }
  focused |= ImGui::IsItemFocused();

  ImGui::SameLine();
  if (ImGui::Button("Copy all", ImVec2(0.0f, 0.0f))) ImGui::SetClipboardText(CopyLines(true).c_str());
  focused |= ImGui::IsItemFocused();

  ImGui::SameLine();
  if (state->dock_state == ConsoleDockState::Undocked) {
    if (ImGui::Button("Dock", ImVec2(0.0f, 0.0f))) host->Dock();
    focused |= ImGui::IsItemFocused();
  } else {
    // The window collapses on the next frame.
    if (ImGui::Button("Minimize", ImVec2(0.0f, 0.0f))) state->dock_state = ConsoleDockState::Minimized;
    focused |= ImGui::IsItemFocused();
    if (host->CanUndock()) {
      ImGui::SameLine();
      if (ImGui::Button("Undock", ImVec2(0.0f, 0.0f))) host->Undock();
      focused |= ImGui::IsItemFocused();
    }
  }

  ImGui::SameLine();
  ImGui::Checkbox("Auto-scroll", &state->auto_scroll);
  focused |= ImGui::IsItemFocused();

  // The text filter, in the rest of the row. The console's own key closes the console
  // from this field as it does from the input line, and types nothing here either.
  ImGui::SameLine();
  if (filter_was_active_ && ChordPressed(toggle_chord)) {
    filter_was_active_ = false;
    toolbar_had_focus_ = false;
    if (ImGui::GetActiveID() == ImGui::GetID("##filter")) ImGui::ClearActiveID();
    host->Close();
    return;
  }
  // Escape leaves the field and keeps the filter: the lines follow the filter as it is
  // typed, so the text the field had before it took the keyboard (what Dear ImGui's
  // Escape would bring back) means nothing to the user.
  if (filter_was_active_ && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    ImGui::SetKeyOwner(ImGuiKey_Escape, ImGui::GetID("##filter_escape"), ImGuiInputFlags_LockThisFrame);
    if (ImGui::GetActiveID() == ImGui::GetID("##filter")) ImGui::ClearActiveID();
  }
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, ImGui::CalcTextSize("filter: word, -word").x));
  ImGui::InputTextWithHint("##filter", "filter: word, -word", state->text_filter.data(), state->text_filter.size());
  filter_was_active_ = ImGui::IsItemActive();
  // The field being edited takes Escape itself (above); focused only, it is one of the items.
  focused |= ImGui::IsItemFocused() && !filter_was_active_;
  toolbar_had_focus_ = focused && ImGui::GetActiveID() == 0;
}

// ---------------------------------------------------------------------------
// [SECTION] output
// ---------------------------------------------------------------------------

void ConsoleView::DrawOutput(const UIStyle& theme) {
  // Measured before anything is drawn: new lines follow the end only while the user
  // keeps the view there. Lines that arrived while the view held still do not count as
  // the user scrolling up; the user's own scrolling up (wheel, scrollbar, a drag past
  // the top) does.
  const float scroll_y = ImGui::GetScrollY();
  if (scroll_y >= ImGui::GetScrollMaxY() - 2.0f) {
    following_ = true;
  } else if (scroll_y < last_scroll_y_ - 0.5f) {
    following_ = false;
  }
  last_scroll_y_ = scroll_y;
  // A press on the output holds it still until the button is let go: the line under the
  // pointer stays the line clicked, and a drag selects the lines it crosses.
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    pressed_in_output_ = false;
  } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered()) {
    pressed_in_output_ = true;
  }

  constexpr ImGuiMultiSelectFlags kSelectFlags = ImGuiMultiSelectFlags_BoxSelect1d |
                                                 ImGuiMultiSelectFlags_ClearOnEscape |
                                                 ImGuiMultiSelectFlags_ClearOnClickVoid;
  const int count = static_cast<int>(visible.size());
  // The multi-select scope's state is keyed by this child window's id.
  const ImGuiID scope = ImGui::GetCurrentWindow()->IDStack.back();
  FixSelectionAnchor(scope);
  ImGuiMultiSelectIO* requests = ImGui::BeginMultiSelect(kSelectFlags, selection.Size, count);
  ApplySelectionRequests(requests);

  ImGuiListClipper clipper;
  clipper.Begin(count);
  // The item a shift-click extends from must be submitted even when scrolled away.
  if (requests->RangeSrcItem >= 0 && requests->RangeSrcItem < count) {
    clipper.IncludeItemByIndex(static_cast<int>(requests->RangeSrcItem));
  }
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const ConsoleLine& line = *visible[static_cast<std::size_t>(i)];
      const ImVec2 position = ImGui::GetCursorScreenPos();
      // The row's id follows its line, not its place: keyboard focus and a press in
      // progress stay with the line while lines before it come and go.
      ImGui::PushID(static_cast<int>(LineSelectionId(line)));
      ImGui::SetNextItemSelectionUserData(i);
      const float width = std::max(LineWidth(line.text), ImGui::GetContentRegionAvail().x);
      ImGui::Selectable("##line", selection.Contains(LineSelectionId(line)), ImGuiSelectableFlags_None,
                        ImVec2(width, 0.0f));
      ImGui::PopID();
      // The selectable gives the full-width highlight and hit area; the text goes on top in its level's colour.
      DrawLineText(draw_list, position, ImGui::GetColorU32(LevelColor(theme, line.level)), line.text);
    }
  }

  requests = ImGui::EndMultiSelect();
  ApplySelectionRequests(requests);
  RememberSelectionAnchor(scope);

  // Ctrl+C takes Dear ImGui's routing (it reaches the output while the output has the
  // focus, not while the input line types), but the press is read from the key events
  // (KeyWentDownWith), so a chord that arrives in one burst is not missed.
  constexpr ImGuiKeyChord kCopyChord = ImGuiMod_Ctrl | ImGuiKey_C;
  const ImGuiID copy_owner = ImGui::GetCurrentFocusScope();
  const bool copy_routed = ImGui::SetShortcutRouting(kCopyChord, ImGuiInputFlags_RouteFocused, copy_owner);
  if (copy_routed && selection.Size > 0 && KeyWentDownWith(ImGuiKey_C, ImGuiMod_Ctrl) &&
      ImGui::TestKeyOwner(ImGuiKey_C, copy_owner)) {
    ImGui::SetClipboardText(CopyLines(false).c_str());
  }

  if (ImGui::BeginPopupContextWindow("##output_menu", ImGuiPopupFlags_MouseButtonRight)) {
    if (ImGui::MenuItem("Copy", "Ctrl+C", false, selection.Size > 0)) ImGui::SetClipboardText(CopyLines(false).c_str());
    if (ImGui::MenuItem("Copy all")) ImGui::SetClipboardText(CopyLines(true).c_str());
    ImGui::EndPopup();
  }

  // The completion popup sits over the bottom of the output, directly above the input
  // line. Room as high as the part it covers goes after the last line, so a view kept at
  // its end shows its newest lines above the popup; a view the user scrolled up, or holds
  // still under a press, keeps its place, and can still be scrolled down to the last line.
  const float covered = CompletionsCover();
  if (covered > 0.0f) ImGui::Dummy(ImVec2(0.0f, covered));

  // A line run from the input line shows its answer whatever the view was doing.
  if (scroll_to_bottom || (state->auto_scroll && following_ && !pressed_in_output_)) {
    ImGui::SetScrollHereY(1.0f);
    scroll_to_bottom = false;
  }
}

// Dear ImGui keeps the line a shift-click extends from (the range source) and the line
// with keyboard focus as indexes into the list, across frames. The list changes under
// them: a clear empties it, lines fall off its front, filters take lines out. Each
// index is remembered as the id of its line, and when the list was rebuilt it is moved
// to where that line is now, or dropped when the line is gone; a range from a stale
// index would select lines never clicked, and read past the list's end.
void ConsoleView::RememberSelectionAnchor(ImGuiID scope) {
  ImGuiMultiSelectState* storage = ImGui::GetMultiSelectState(scope);
  anchor_generation_ = visible_generation_;
  range_src_line_ = storage != nullptr ? LineIdAt(storage->RangeSrcItem) : 0;
  nav_line_ = storage != nullptr ? LineIdAt(storage->NavIdItem) : 0;
}

void ConsoleView::FixSelectionAnchor(ImGuiID scope) {
  ImGuiMultiSelectState* storage = ImGui::GetMultiSelectState(scope);
  if (storage == nullptr) return;
  const bool rebuilt = anchor_generation_ != visible_generation_;
  if (storage->RangeSrcItem != ImGuiSelectionUserData_Invalid) {
    const ImGuiSelectionUserData moved = rebuilt ? IndexOfLine(range_src_line_) : storage->RangeSrcItem;
    if (moved < 0 || moved >= static_cast<ImGuiSelectionUserData>(visible.size())) {
      storage->RangeSrcItem = ImGuiSelectionUserData_Invalid;
      storage->RangeSelected = -1;
    } else {
      storage->RangeSrcItem = moved;
    }
  }
  if (storage->NavIdItem != ImGuiSelectionUserData_Invalid) {
    const ImGuiSelectionUserData moved = rebuilt ? IndexOfLine(nav_line_) : storage->NavIdItem;
    if (moved < 0 || moved >= static_cast<ImGuiSelectionUserData>(visible.size())) {
      storage->NavIdItem = ImGuiSelectionUserData_Invalid;
      storage->NavIdSelected = -1;
    } else {
      storage->NavIdItem = moved;
    }
  }
  anchor_generation_ = visible_generation_;
}

std::uint64_t ConsoleView::LineIdAt(ImGuiSelectionUserData index) const noexcept {
  if (index < 0 || index >= static_cast<ImGuiSelectionUserData>(visible.size())) return 0;
  return visible[static_cast<std::size_t>(index)]->id;
}

ImGuiSelectionUserData ConsoleView::IndexOfLine(std::uint64_t id) const noexcept {
  if (id == 0) return ImGuiSelectionUserData_Invalid;  // line ids start at 1
  // Ids increase from the front of the list to its back.
  const auto found = std::lower_bound(visible.begin(), visible.end(), id,
                                      [](const ConsoleLine* line, std::uint64_t wanted) { return line->id < wanted; });
  if (found == visible.end() || (*found)->id != id) return ImGuiSelectionUserData_Invalid;
  return static_cast<ImGuiSelectionUserData>(found - visible.begin());
}

void ConsoleView::ApplySelectionRequests(ImGuiMultiSelectIO* io) {
  // Every index Dear ImGui hands back is checked against this frame's list: a range is
  // kept to the lines there are, one wholly outside them is dropped.
  const auto last_index = static_cast<ImGuiSelectionUserData>(visible.size()) - 1;
  ImVector<ImGuiSelectionRequest>& requests = io->Requests;
  for (int r = 0; r < requests.Size;) {
    ImGuiSelectionRequest& request = requests[r];
    if (request.Type == ImGuiSelectionRequestType_SetRange) {
      const ImGuiSelectionUserData first = std::max<ImGuiSelectionUserData>(
          std::min(request.RangeFirstItem, request.RangeLastItem), 0);
      const ImGuiSelectionUserData last = std::min(std::max(request.RangeFirstItem, request.RangeLastItem), last_index);
      if (first > last) {
        requests.erase(requests.Data + r);
        continue;
      }
      request.RangeFirstItem = first;
      request.RangeLastItem = last;
    }
    ++r;
  }
  io->ItemsCount = static_cast<int>(visible.size());
  selection.ApplyRequests(io);
}

// ---------------------------------------------------------------------------
// [SECTION] input line
// ---------------------------------------------------------------------------

void ConsoleView::DrawInput(const UIStyle& theme, std::uint32_t toggle_chord) {
  // The console's own key, pressed while the line types, closes the console. The
  // bind table never sees it then (the GUI took the key), and the character it
  // types is dropped with the line not drawn this frame.
  if (input_was_active && ChordPressed(toggle_chord)) {
    input_was_active = false;
    // Let go of the keyboard now: hidden, the console draws no frame that would.
    if (ImGui::GetActiveID() == ImGui::GetID("##input")) ImGui::ClearActiveID();
    host->Close();
    return;
  }

  // Shift+Tab (Tab alone completes) leaves the line for the toolbar above the output.
  // Dear ImGui's own backward tabbing would stop at the output first: it is dropped.
  if (input_was_active && KeyWentDownWith(ImGuiKey_Tab, ImGuiMod_Shift)) {
    if ((GImGui->NavMoveFlags & ImGuiNavMoveFlags_IsTabbing) != 0) ImGui::NavMoveRequestCancel();
    focus_toolbar_ = true;
  }

  // Escape: first it dismisses the candidates, then it closes the console. Claimed
  // for this frame, so the input line does not also revert its text.
  if (input_was_active && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    ImGui::SetKeyOwner(ImGuiKey_Escape, ImGui::GetID("##escape"), ImGuiInputFlags_LockThisFrame);
    if (candidates.empty() || candidates_dismissed) {
      host->Close();
    } else {
      candidates_dismissed = true;
      selected = -1;
    }
  }

  ImGui::SetNextItemWidth(-1.0f);
  if (focus_input) {
    // A line that is still active (the console was hidden and shown again) keeps its
    // own copy of the text: it takes the state's text again.
    if (ImGuiInputTextState* edit = ImGui::GetInputTextState(ImGui::GetID("##input"))) edit->ReloadUserBufAndMoveToEnd();
    ImGui::SetKeyboardFocusHere(0);
    focus_input = false;
    cursor_to_end_frames_ = 2;
  }
  constexpr ImGuiInputTextFlags kInputFlags =
      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion |
      ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit;
  std::string& text = state->input_text;
  // Enter keeps the line active: it is emptied (or completed) and types on at once.
  // A line that let go of the keyboard on Enter would take it back only two frames
  // later, and what was typed in between would be lost.
  ImGuiIO& io = ImGui::GetIO();
  const bool keep_active = io.ConfigInputTextEnterKeepActive;
  io.ConfigInputTextEnterKeepActive = true;
  const bool entered = ImGui::InputText("##input", text.data(), text.capacity() + 1, kInputFlags, &InputCallback, this);
  io.ConfigInputTextEnterKeepActive = keep_active;
  input_was_active = ImGui::IsItemActive();
  const ImVec2 corner = ImGui::GetItemRectMin();
  const float width = ImGui::GetItemRectSize().x;
  if (cursor_to_end_frames_ > 0) {
    if (ImGui::IsItemActivated()) {
      if (ImGuiInputTextState* edit = ImGui::GetInputTextState(ImGui::GetItemID())) edit->ReloadUserBufAndMoveToEnd();
      cursor_to_end_frames_ = 0;
    } else {
      --cursor_to_end_frames_;
    }
  }

  if (candidates_dirty) {
    candidates_dirty = false;
    candidates = state->BuildCompletions(text);
    selected = -1;
  }

  // What Enter does, what the hint describes, whether the popup shows.
  bool popup = false;
  std::string described;
  if (candidates.empty()) {
    if (entered) RunInputLine();
    described = state->input_text;
  } else if (entered) {
    if (candidates_dismissed || selected < 0 || selected >= static_cast<std::int32_t>(candidates.size())) {
      RunInputLine();
    } else {
      const ConsoleCandidate accepted = candidates[static_cast<std::size_t>(selected)];
      AcceptCandidate(accepted);
    }
    described = state->input_text;
  } else if (candidates_dismissed) {
    described = state->input_text;
  } else {
    popup = true;
    described = selected >= 0 && selected < static_cast<std::int32_t>(candidates.size())
                    ? candidates[static_cast<std::size_t>(selected)].name
                    : state->input_text;
  }

  hint = state->DescribeInput(described);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
  ImGui::PopStyleColor();

  if (popup) DrawCompletions(corner, width, theme);
}

void ConsoleView::RunInputLine() {
  const std::string line = state->input_text;
  state->Execute(line);
  // The output changed: this frame's list must not point at lines that fell off.
  RefreshVisible();
  state->input_text.clear();
  candidates.clear();
  selected = -1;
  candidates_dismissed = false;
  focus_input = true;
  scroll_to_bottom = true;
}

int ConsoleView::InputCallback(ImGuiInputTextCallbackData* data) {
  auto* view = static_cast<ConsoleView*>(data->UserData);
  const ImGuiInputTextFlags event = data->EventFlag;
  if (view == nullptr || event == 0 || (event & (event - 1)) != 0) return 0;
  switch (event) {
    case ImGuiInputTextFlags_CallbackCompletion:
      view->CompleteInput(data);
      break;
    case ImGuiInputTextFlags_CallbackHistory:
      view->StepInput(data);
      break;
    case ImGuiInputTextFlags_CallbackResize: {
      // The string follows the text's length; ImGui writes into its storage.
      std::string& text = view->state->input_text;
      text.resize(static_cast<std::size_t>(std::max(data->BufTextLen, 0)));
      data->Buf = text.data();
      data->BufSize = static_cast<int>(text.capacity() + 1);
      break;
    }
    case ImGuiInputTextFlags_CallbackEdit:
      view->candidates_dirty = true;
      view->candidates_dismissed = false;
      break;
    default:
      break;
  }
  return 0;
}

void ConsoleView::ReplaceInput(ImGuiInputTextCallbackData* data, std::string_view text) {
  // The input line is a C string: nothing from a NUL on can be in it.
  text = text.substr(0, text.find('\0'));
  data->DeleteChars(0, data->BufTextLen);
  if (!text.empty()) data->InsertChars(0, text.data(), text.data() + text.size());
}

void ConsoleView::StepInput(ImGuiInputTextCallbackData* data) {
  const bool up = data->EventKey == ImGuiKey_UpArrow;
  const bool down = data->EventKey == ImGuiKey_DownArrow;
  if (!up && !down) return;
  if (candidates.empty() || candidates_dismissed) {
    const std::string entry(up ? state->HistoryPrevious() : state->HistoryNext());
    ReplaceInput(data, entry);
    candidates.clear();
    selected = -1;
    candidates_dismissed = false;
    return;
  }
  const auto count = static_cast<std::int32_t>(candidates.size());
  if (down) {
    selected = (selected + 1) % count;  // from none to the first
  } else {
    selected = selected <= 0 ? count - 1 : selected - 1;
  }
}

// ---------------------------------------------------------------------------
// [SECTION] completion
// ---------------------------------------------------------------------------

void ConsoleView::AcceptCandidate(const ConsoleCandidate& candidate) {
  const std::string name = candidate.name;  // the candidate may live in the list emptied below
  state->input_text = name + " ";
  candidates.clear();
  selected = -1;
  candidates_dismissed = false;
  focus_input = true;
}

void ConsoleView::CompleteInput(ImGuiInputTextCallbackData* data) {
  if (candidates.empty()) return;
  const ConsoleCandidate* only = nullptr;
  if (selected >= 0 && selected < static_cast<std::int32_t>(candidates.size()) && !candidates_dismissed) {
    only = &candidates[static_cast<std::size_t>(selected)];
  } else if (candidates.size() == 1) {
    only = &candidates.front();
  }
  std::string completed;
  if (only != nullptr) {
    completed = only->name + " ";
  } else {
    // The longest byte prefix that every candidate shares, built-in words included.
    std::string_view prefix = candidates.front().name;
    for (const ConsoleCandidate& candidate : candidates) {
      std::size_t n = 0;
      while (n < prefix.size() && n < candidate.name.size() && prefix[n] == candidate.name[n]) ++n;
      prefix = prefix.substr(0, n);
    }
    completed = std::string(prefix);
  }
  ReplaceInput(data, completed);
  if (only != nullptr) {
    candidates.clear();
    selected = -1;
    candidates_dismissed = false;
  }
}

float ConsoleView::CompletionsHeight() const {
  int rows = 0;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    if (j == 0 || candidates[j].group != candidates[j - 1].group) ++rows;  // a heading
    ++rows;
  }
  const float line = ImGui::GetTextLineHeightWithSpacing();
  return std::min(12.0f * line, 2.0f * ImGui::GetStyle().WindowPadding.y + static_cast<float>(rows) * line);
}

float ConsoleView::CompletionsCover() const {
  if (candidates.empty() || candidates_dismissed) return 0.0f;
  // Called inside the output. The input line starts one item spacing below the output,
  // and the popup reaches its height up from there. Measured from the output's outer
  // edge, not from above a horizontal scrollbar: the room stays the same while a
  // scrollbar comes and goes, so the view does not shift back and forth under it.
  const ImGuiWindow* output = ImGui::GetCurrentWindowRead();
  const float covered = CompletionsHeight() - ImGui::GetStyle().ItemSpacing.y;
  return std::clamp(covered, 0.0f, std::max(output->Rect().GetHeight(), 0.0f));
}

void ConsoleView::DrawCompletions(ImVec2 corner, float width, const UIStyle& theme) {
  const float height = CompletionsHeight();
  ImGui::SetCursorScreenPos(ImVec2(corner.x, corner.y - height));

  const ImVec4 disabled = ImGui::GetStyle().Colors[ImGuiCol_TextDisabled];
  int clicked = -1;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme.overlay_style.completion_bg);
  if (ImGui::BeginChild("##completions", ImVec2(width, height), ImGuiChildFlags_Borders,
                        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs)) {
    if (ImGui::BeginTable("##candidates", 2, ImGuiTableFlags_None)) {
      ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed);
      ImGui::TableSetupColumn("description", ImGuiTableColumnFlags_WidthStretch);
      for (std::size_t j = 0; j < candidates.size(); ++j) {
        const ConsoleCandidate& candidate = candidates[j];
        if (j == 0 || candidate.group != candidates[j - 1].group) {
          ImGui::TableNextRow();
          ImGui::TableSetColumnIndex(0);
          const std::string_view heading = candidate.group.empty() ? std::string_view("console") : candidate.group;
          ImGui::PushStyleColor(ImGuiCol_Text, disabled);
          ImGui::TextUnformatted(heading.data(), heading.data() + heading.size());
          ImGui::PopStyleColor();
        }
        ImGui::TableNextRow();
        if (static_cast<std::int32_t>(j) == selected) {
          ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ImGui::GetColorU32(theme.overlay_style.completion_selected));
          ImGui::SetScrollHereY(0.5f);  // keep the selected row in view
        }
        ImGui::TableSetColumnIndex(0);
        ImGui::PushID(static_cast<int>(j));
        if (ImGui::Selectable(candidate.name.c_str(), false, ImGuiSelectableFlags_SpanAllColumns, ImVec2(0.0f, 0.0f))) {
          clicked = static_cast<int>(j);
        }
        ImGui::PopID();
        ImGui::TableSetColumnIndex(1);
        ImGui::PushStyleColor(ImGuiCol_Text, disabled);
        ImGui::TextUnformatted(candidate.description.data(), candidate.description.data() + candidate.description.size());
        ImGui::PopStyleColor();
      }
      ImGui::EndTable();
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();

  if (clicked >= 0) {
    const ConsoleCandidate accepted = candidates[static_cast<std::size_t>(clicked)];
    AcceptCandidate(accepted);
  }
}

}  // namespace tov::ui
