// The achievements overlay (standard overlay "achievements", F7): the running title's
// achievements as its provider reports them, read afresh in every frame. A summary of
// the number unlocked and the score earned, a progress bar, and one row per
// achievement with its icon, a locked "[ ]" or unlocked "[*]" marker, its score, its
// name and the description that fits its state. Without a title: "No title is running.".
//
// Rows. A row's name and description are wrapped in full, so rows differ in height: a
// long description makes its row as tall as the text needs, and the list scrolls to
// the end of it. A frame costs what it shows, however long the list or its texts:
// besides the one pass over the list that counts it (which also adds up the rows'
// heights, a few numbers per row), only the rows in view are drawn, and of a row's text
// only the lines in view. Heights are kept between frames by row: a row's height is
// known exactly once it has been drawn at the list's width, and estimated from its
// texts' sizes before (a row whose id, state or text sizes change is estimated again).
// The line breaks of the rows in view are kept too, so a row of megabytes is broken
// into lines once, not in every frame. When a row above the view turns out taller or
// shorter than estimated, the list scrolls by the difference, so the rows in view stay
// where they are.
//
// Icons. The only other thing the overlay keeps between frames is its icon cache,
// built for one attachment of one title. It is dropped at the first frame drawn without
// a title, and rebuilt when the UI system reports another attachment (a title detached
// and the same or another attached while the overlay was hidden), so a cache never asks
// a provider other than the one it was built with, nor shows the icons of a title gone.
//
// Threads: UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dialogs/overlay_registry.h"
#include "overlays/achievement_icons.h"
#include "tov/ui/dialog.h"

namespace tov::ui {

/// The standard overlay "achievements".
class AchievementsOverlayDialog final : public DialogBase {
 public:
  /// An overlay reading through `overlay_context`, which outlives it; no cache yet.
  explicit AchievementsOverlayDialog(OverlayContext& overlay_context) noexcept : context(&overlay_context) {}
  /// Frees the icon cache, if one was built.
  ~AchievementsOverlayDialog() override;

  /// Draws one frame; always true (it stays until toggled off).
  bool Draw(ImGuiIO& io) override;

  /// Whether an icon cache is built.
  bool HasIcons() const noexcept { return icons.has_value(); }

  /// One wrapped line of a text: its bytes [begin, end).
  struct Line {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };
  /// The lines of `text` wrapped at `width` pixels in the current font, as Dear ImGui
  /// wraps text (its word-wrap rule; a line break starts a new line), each at most
  /// kMaxLineBytes long; an empty text is one empty line.
  static void BreakLines(std::string_view text, float width, std::vector<Line>& lines);
  /// The most bytes one line holds, whatever the glyphs' widths.
  static constexpr std::size_t kMaxLineBytes = 4096;

  OverlayContext* context;           ///< borrowed; the UI system and its current provider
  std::optional<IconCache> icons;    ///< the textures of the current title's icons, built on demand

 private:
  // What is known of a row's height between frames.
  struct RowHeight {
    std::uint64_t id = 0;
    std::size_t name_bytes = 0;
    std::size_t text_bytes = 0;
    bool locked = true;
    float width = -1.0f;   // the list width it was drawn at; < 0: estimated
    float height = 0.0f;   // from its top to the next row's top
  };
  // The line breaks of a row in view.
  struct RowText {
    std::uint64_t id = 0;
    bool locked = true;
    std::size_t name_bytes = 0;
    std::size_t text_bytes = 0;
    std::size_t sample = 0;  // a hash of the texts' ends: catches most edits of the same size
    float name_width = -1.0f;
    float text_width = -1.0f;
    std::vector<Line> name_lines;
    std::vector<Line> text_lines;
    int drawn = 0;           // the GUI frame that last drew it
  };

  void DrawTitle(IAchievementProvider& provider);
  void DrawList(const std::vector<Achievement>& list, const UIStyle& theme);
  float DrawRow(std::size_t index, const Achievement& row, const UIStyle& theme, float right);
  float EstimateHeight(std::size_t name_bytes, std::size_t text_bytes) const;

  std::uint64_t attachment_ = 0;     // the UI system's attachment the cache was built for
  bool list_failure_logged_ = false; // one warning per run of failing frames
  std::vector<RowHeight> rows_;      // by position in the list
  std::vector<float> tops_;          // each row's top below the list's, and the end
  std::unordered_map<std::size_t, RowText> texts_;  // the rows drawn lately, by position
  // Measures of the last frame, for the estimates.
  float list_width_ = 0.0f;
  float line_height_ = 13.0f;
  float char_width_ = 7.0f;
  float name_offset_ = 120.0f;       // from a row's left to its name
  float text_offset_ = 52.0f;        // from a row's left to its description
  float row_extra_ = 29.0f;          // a row's height beyond its icon or texts
  float icon_size_ = 44.0f;
  float spacing_ = 6.0f;
};

}  // namespace tov::ui
