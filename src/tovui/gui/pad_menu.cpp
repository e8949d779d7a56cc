/*
 * Each frame copies the overlay names and open flags out of the registry, builds the buttons from
 * those copies, and toggles the chosen overlay only after the loop. Returning false ends the
 * showing and re-arms the focus request for the next one.
 */
#include "gui/pad_menu.h"

#include <string>
#include <vector>

#include "dialogs/overlay_registry.h"
#include "gui/gui_host.h"
#include "imgui.h"

namespace tov::ui {

bool PadMenuDialog::Draw(ImGuiIO& io) {
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
  if (appearing_) ImGui::SetNextWindowFocus();
  bool keep = true;
  if (ImGui::Begin("Menu##pad", nullptr, kFlags)) {
    // Names first: choosing runs code that may add or remove overlays.
    std::vector<std::string> names;
    std::vector<bool> open;
    for (const OverlayEntry& entry : registry_->entries) {
      names.push_back(entry.name);
      open.push_back(registry_->gui.Contains(entry.dialog.get()));
    }
    std::string chosen;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (appearing_ && i == 0) ImGui::SetKeyboardFocusHere();
      // ImGui hides the text from ## on, so an open overlay "Log" reads "Hide Log" from "Hide
      // Log##Log".
      const std::string label = (open[i] ? "Hide " : "Show ") + names[i] + "##" + names[i];
      if (ImGui::Button(label.c_str(), ImVec2(200.0f, 0.0f))) chosen = names[i];
    }
    ImGui::Separator();
    if (ImGui::Button("Close##pad", ImVec2(200.0f, 0.0f))) keep = false;
    // Cleared only when Begin returned true, so a skipped body leaves the focus request pending.
    appearing_ = false;
    if (!chosen.empty()) {
      registry_->ToggleOverlay(chosen);
      keep = false;
    }
  }
  // ImGui requires End even when Begin returned false.
  ImGui::End();
  if (!keep) appearing_ = true;
  return keep;
}

}  // namespace tov::ui
