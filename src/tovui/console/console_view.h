// ConsoleView: what the console window shows inside it, once per frame.
//
// From top to bottom: a toolbar (level filter, category filter, Clear, Copy all,
// Minimize, auto-scroll, text filter; Shift+Tab from the input line reaches it, Escape
// goes back), the output with its multi-line selection and copy, the input line with
// its completion popup, and the hint line. The data lives in ConsoleState; the view
// keeps only what belongs to the screen: the visible lines of this frame, the line
// selection (keyed by line id, so it survives new lines, filters and lines falling
// off the front), the completion candidates and the input line's requests.
//
// Threads: the UI thread, inside the console window's frame.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "console/console_host.h"
#include "console/console_state.h"
#include "imgui.h"

namespace tov::ui {

struct UIStyle;

/// The console window's contents.
class ConsoleView {
 public:
  /// A view of `console_state` whose Close and Dock requests go to `console_host`.
  ConsoleView(ConsoleState& console_state, IConsoleHost& console_host);
  ConsoleView(const ConsoleView&) = delete;
  ConsoleView& operator=(const ConsoleView&) = delete;

  /// Draws the view inside the current window. `toggle_chord` is the console's own
  /// key (0: none): pressed while the input line types, it closes the console
  /// instead of typing itself.
  void Draw(const UIStyle& theme, std::uint32_t toggle_chord);

  /// The text of every visible line (`all`) or of every selected visible line, in
  /// display order, each followed by a line feed.
  std::string CopyLines(bool all) const;
  /// Input := the candidate's name and a space; the candidates close; the input line
  /// takes the keyboard again.
  void AcceptCandidate(const ConsoleCandidate& candidate);
  /// Tab: completes the input from the candidates.
  void CompleteInput(ImGuiInputTextCallbackData* data);
  /// Up and Down: walk the candidates while the popup shows, else the history.
  void StepInput(ImGuiInputTextCallbackData* data);
  /// The completion popup, directly above the input line at `corner`, `width` wide.
  void DrawCompletions(ImVec2 corner, float width, const UIStyle& theme);
  /// The input line's callback; `data->UserData` is the view. Always 0.
  static int InputCallback(ImGuiInputTextCallbackData* data);

  // Members (the input-line members are the completion's and the input's state).
  ConsoleState* state;                          ///< borrowed
  IConsoleHost* host;                           ///< borrowed
  ImGuiSelectionBasicStorage selection;         ///< selected lines by id (low 32 bits)
  std::vector<const ConsoleLine*> visible;      ///< the lines of this frame, rebuilt each frame
  std::vector<ConsoleCandidate> candidates;     ///< at most ConsoleState::kMaxCandidates
  std::int32_t selected = -1;                   ///< selected candidate, -1 for none
  bool candidates_dirty = false;                ///< rebuild the candidates this frame
  bool candidates_dismissed = false;            ///< Escape dismissed the popup
  bool focus_input = true;                      ///< give the input line the keyboard
  bool input_was_active = false;                ///< the input line was active last frame
  bool scroll_to_bottom = true;                 ///< scroll the output to its end
  std::string hint;                             ///< the hint line drawn last

  /// Whether the input line or the filter field had the keyboard last frame.
  bool TextFieldWasActive() const noexcept { return input_was_active || filter_was_active_; }
  /// Forgets that a field had the keyboard (the console closed before its next frame).
  void ForgetTextFields() noexcept { input_was_active = filter_was_active_ = false; }

 private:
  void DrawToolbar(std::uint32_t toggle_chord);
  void DrawOutput(const UIStyle& theme);
  void DrawInput(const UIStyle& theme, std::uint32_t toggle_chord);
  void RunInputLine();
  // The completion popup's height for the candidates there are now.
  float CompletionsHeight() const;
  // How much of the output's visible bottom the completion popup covers (0 while it is
  // not shown); called inside the output.
  float CompletionsCover() const;
  // Applies Dear ImGui's selection requests, each index checked against `visible`.
  void ApplySelectionRequests(ImGuiMultiSelectIO* io);
  // Moves the multi-select scope's remembered indexes to where their lines are now.
  void FixSelectionAnchor(ImGuiID scope);
  // Remembers the lines at the scope's indexes, for the next FixSelectionAnchor.
  void RememberSelectionAnchor(ImGuiID scope);
  std::uint64_t LineIdAt(ImGuiSelectionUserData index) const noexcept;
  ImGuiSelectionUserData IndexOfLine(std::uint64_t id) const noexcept;
  // Makes `visible` the lines that pass the filters now (rebuilt when anything it depends on changed).
  void RefreshVisible();
  void ReplaceInput(ImGuiInputTextCallbackData* data, std::string_view text);

  // Frames left in which an activation of the input line that the view asked for
  // puts the cursor at the end (the activation comes a frame after the request; a
  // text set by the view would otherwise start out selected as a whole).
  int cursor_to_end_frames_ = 0;
  // What `visible` was built from: the output's line counter, front id and size, and the filters.
  bool visible_valid_ = false;
  std::uint64_t visible_counter_ = 0;
  std::uint64_t visible_front_ = 0;
  std::size_t visible_size_ = 0;
  std::uint8_t visible_level_ = 0;
  std::set<std::string, std::less<>> visible_hidden_;
  std::string visible_text_filter_;
  // Counts the rebuilds of `visible`: indexes into it from before a rebuild need moving.
  std::uint64_t visible_generation_ = 0;
  // The rebuild the multi-select scope's indexes belong to, and the ids of the lines at
  // its range source and its keyboard focus then (0: none).
  std::uint64_t anchor_generation_ = 0;
  std::uint64_t range_src_line_ = 0;
  std::uint64_t nav_line_ = 0;
  // The output follows new lines while the user keeps it at its end: set when its end is
  // reached, cleared when the user scrolls it up (from where it was the frame before).
  bool following_ = true;
  float last_scroll_y_ = 0.0f;
  // The left button went down on the output and is still held: a click or a drag
  // selecting lines, under which the lines must not move.
  bool pressed_in_output_ = false;
  // The text filter's field had the keyboard last frame.
  bool filter_was_active_ = false;
  // Shift+Tab left the input line: the toolbar's first item takes the focus next frame.
  bool focus_toolbar_ = false;
  // A toolbar item had the keyboard focus at the end of the last toolbar drawn, and none
  // was being edited: Escape goes back to the input line.
  bool toolbar_had_focus_ = false;
};

}  // namespace tov::ui
