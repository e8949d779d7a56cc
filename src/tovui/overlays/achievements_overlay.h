// The achievements overlay (standard overlay "achievements", F7): the running title's
// achievements as its provider reports them, read afresh in every frame. A summary of
// the number unlocked and the score earned, a progress bar, and one row per
// achievement with its icon, a locked "[ ]" or unlocked "[*]" marker, its score, its
// name and the description that fits its state. Without a title: "No title is running.".
//
// Long lists. Every row has the same height (the icon, or a title line and two lines
// of description, whichever is taller), so a list clipper draws only the rows in view
// and a title with thousands of achievements costs what its visible rows cost. A
// description longer than its row is cut at the row's edge.
//
// Icons. The only thing the overlay keeps between frames is its icon cache, built for
// one attachment of one title. It is dropped at the first frame drawn without a title,
// and rebuilt when the UI system reports another attachment (a title detached and the
// same or another attached while the overlay was hidden), so a cache never asks a
// provider other than the one it was built with, nor shows the icons of a title gone.
//
// Threads: UI thread only.
#pragma once

#include <cstdint>
#include <optional>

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

  OverlayContext* context;           ///< borrowed; the UI system and its current provider
  std::optional<IconCache> icons;    ///< the textures of the current title's icons, built on demand

 private:
  void DrawTitle(IAchievementProvider& provider);
  std::uint64_t attachment_ = 0;     // the UI system's attachment the cache was built for
  bool list_failure_logged_ = false; // one warning per run of failing frames
};

}  // namespace tov::ui
