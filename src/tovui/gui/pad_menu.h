// The pad menu: what a game controller opens the UI with (Back+Start, or the Guide
// button). A small window in the middle of the screen lists every overlay; pressing
// one shows it (or hides an open one) and the menu goes. It keeps no state but its
// registry, and it takes the title's input while it is on screen.
#pragma once

#include "tov/ui/dialog.h"

namespace tov::ui {

class OverlayRegistry;

/// The pad menu over one overlay registry (borrowed; it outlives the menu).
class PadMenuDialog final : public DialogBase {
 public:
  /// A menu of the overlays of `registry`.
  explicit PadMenuDialog(OverlayRegistry& registry) : registry_(&registry) {}
  /// One frame of the menu; false once an overlay was chosen or "Close" pressed.
  bool Draw(ImGuiIO& io) override;
  /// The title gets no input while the menu is up.
  bool WantsInput() override { return true; }

 private:
  OverlayRegistry* registry_;
  bool appearing_ = true;  // the first frame of a showing: the focus goes to the first row
};

}  // namespace tov::ui
