// The console overlay: the standard overlay "console".
//
// One window docked to the top-left corner of the display, full width and 45% high
// until the user resizes it (the proportions then stay while the console state lives),
// that cannot be moved and writes nothing to the GUI's settings file. Collapsing it by
// its title bar and pressing "Minimize" are the same state. Its contents are the
// ConsoleView; while it is open the GUI takes input away from the title.
#pragma once

#include <cstdint>
#include <memory>

#include "console/console_host.h"
#include "console/console_state.h"
#include "console/console_view.h"
#include "tov/ui/dialog.h"
#include "tov/ui/ui_system.h"

namespace tov::ui {

class BindTable;
struct OverlayContext;

/// The console window.
class ConsoleOverlayDialog final : public DialogBase {
 public:
  /// A console over `console_state` in a window of `ui_system` (whose theme it reads),
  /// closed and docked through `console_host`. `binds` (may be null) tells it its own
  /// toggle key. All are borrowed and outlive the dialog.
  ConsoleOverlayDialog(IUISystem& ui_system, ConsoleState& console_state, IConsoleHost& console_host,
                       const BindTable* binds);
  ~ConsoleOverlayDialog() override;

  /// Draws the window; always true (the console never closes itself from here).
  bool Draw(ImGuiIO& io) override;
  /// True: the open console takes input away from the title.
  bool WantsInput() override { return true; }
  /// The input line takes the keyboard when the console shows again.
  void OnShow() override { view_.focus_input = true; }
  /// While undocked the host handles the toggle (Activate) and the overlay stays hidden.
  bool OnToggleOpen() override;

  /// Whether a key press is the console's own key while the input line or the filter
  /// field types, which closes the console from there (the key bindings never see it).
  /// The UI system asks this as the key arrives, before the next GUI frame is built, so
  /// that frame shows the console closed, as the key's binding shows it opened.
  bool IsOwnCloseKey(const InputEvent& event) const noexcept;

  /// The view, for tests and the host's own inspection.
  ConsoleView& View() noexcept { return view_; }

 private:
  IUISystem* ui_system_;
  ConsoleState* state_;
  IConsoleHost* host_;
  ConsoleView view_;
  bool last_collapsed_ = false;
  bool collapse_sync_pending_ = true;
  const BindTable* binds_;
};

/// The standard overlay factory of "console": the dialog over the context's console
/// state and host; null when the context has none.
std::unique_ptr<IDialog> MakeConsoleOverlay(OverlayContext& context);

}  // namespace tov::ui
