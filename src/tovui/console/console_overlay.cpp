#include "console/console_overlay.h"

#include "bind/bind_table.h"
#include "dialogs/overlay_registry.h"
#include "gui/key_map.h"
#include "gui/style.h"
#include "imgui.h"
#include "tov/hid/keys.h"

namespace tov::ui {
namespace {

// The console's own key, as far as the line has to close the console itself: the keys
// the GUI keeps from the key bindings while the line types (GuiKeyboardKeepsChord) never
// reach the console's binding then. Of those, a key the line has a use for belongs to
// the line: bound to Tab, Tab completes; bound to '/', a '/' is typed. Such a key closes
// the console once the line has let go of the keyboard, and Escape closes it from the
// line. The console's usual key, the one left of 1 on its own, keeps closing it from the
// line: the driver finds it by its place on every layout, so what it types differs
// between layouts (often a dead key), and no console line needs it. Any other key (an
// F-key) reaches the binding, which closes the console; the line closing it as well
// would close it again as soon as it is shown in the frame after.
std::uint32_t ChordThatClosesFromTheLine(std::uint32_t chord) noexcept {
  if (chord == hid::kKeyGrave) return chord;
  if (TextLineUsesChord(chord)) return 0u;
  return GuiKeyboardKeepsChord(chord) ? chord : 0u;
}

}  // namespace

ConsoleOverlayDialog::ConsoleOverlayDialog(IUISystem& ui_system, ConsoleState& console_state,
                                           IConsoleHost& console_host, const BindTable* binds)
    : ui_system_(&ui_system), state_(&console_state), host_(&console_host), view_(console_state, console_host),
      binds_(binds) {}

ConsoleOverlayDialog::~ConsoleOverlayDialog() = default;

bool ConsoleOverlayDialog::IsOwnCloseKey(const InputEvent& event) const noexcept {
  if (event.type != InputEventType::KeyDown || !view_.TextFieldWasActive() || binds_ == nullptr) return false;
  const std::uint32_t closing = ChordThatClosesFromTheLine(binds_->GetChord("console").value_or(0u));
  return closing != 0u && hid::MakeChord(event.key, event.modifiers) == closing;
}

bool ConsoleOverlayDialog::OnToggleOpen() {
  if (state_->dock_state != ConsoleDockState::Undocked) return false;
  host_->Activate();
  return true;
}

bool ConsoleOverlayDialog::Draw(ImGuiIO& io) {
  const ImVec2 display = io.DisplaySize;
  if (!(display.x > 0.0f) || !(display.y > 0.0f)) return true;
  const UIStyle& theme = ui_system_->GetTheme();

  const bool minimized = state_->dock_state == ConsoleDockState::Minimized;
  if (collapse_sync_pending_ || minimized != last_collapsed_) {
    ImGui::SetNextWindowCollapsed(minimized, ImGuiCond_Always);
    last_collapsed_ = minimized;
    collapse_sync_pending_ = false;
  }
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  if (!minimized) {
    ImGui::SetNextWindowSize(ImVec2(display.x * state_->width_fraction, display.y * state_->height_fraction),
                             ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(display.x * 0.2f, ImGui::GetFrameHeightWithSpacing() * 6.0f), display,
                                        nullptr, nullptr);
  }
  ImGui::SetNextWindowBgAlpha(theme.metrics.overlay_alpha);
  const bool open = ImGui::Begin("Console##tov", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);

  // The title bar's arrow and the "Minimize" button are one state.
  const bool collapsed = ImGui::IsWindowCollapsed();
  if (collapsed != last_collapsed_) {
    state_->dock_state = collapsed ? ConsoleDockState::Minimized : ConsoleDockState::Docked;
    last_collapsed_ = collapsed;
  }
  if (!collapsed && open) {
    // A resize by the user becomes the new proportions (within their bounds).
    const ImVec2 size = ImGui::GetWindowSize();
    state_->SetDockFractions(size.x / display.x, size.y / display.y);
    const std::uint32_t toggle = binds_ != nullptr ? binds_->GetChord("console").value_or(0u) : 0u;
    view_.Draw(theme, ChordThatClosesFromTheLine(toggle));
  }
  ImGui::End();
  return true;
}

std::unique_ptr<IDialog> MakeConsoleOverlay(OverlayContext& context) {
  if (context.ui_system == nullptr || context.console == nullptr || context.console_host == nullptr) return nullptr;
  return std::make_unique<ConsoleOverlayDialog>(*context.ui_system, *context.console, *context.console_host,
                                                context.binds);
}

}  // namespace tov::ui
