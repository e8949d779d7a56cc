// The debug overlay: the title's frame rate and frame time in a small window, and the
// build watermark centred near the bottom of the display.
//
// It measures nothing itself: the figures come from the presenter's graphics system
// through the overlay context's frame-statistics provider, the watermark from the base
// library's build stamp.
#pragma once

#include "dialogs/overlay_registry.h"
#include "tov/ui/dialog.h"

namespace tov::ui {

/// The standard overlay "debug".
class DebugOverlayDialog final : public DialogBase {
 public:
  /// An overlay reading through `context`, which outlives it.
  explicit DebugOverlayDialog(OverlayContext& context) noexcept : context_(&context) {}
  /// Draws the read-out and the watermark; always true (it stays until toggled off).
  bool Draw(ImGuiIO& io) override;

 private:
  OverlayContext* context_;
};

}  // namespace tov::ui
