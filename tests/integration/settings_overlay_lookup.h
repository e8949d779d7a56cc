// Finding the settings overlay's panes and a row's items in Dear ImGui's state, for the
// tests that drive the overlay (with the mouse or with the keys alone).
#pragma once

#include <string>
#include <string_view>

#include "harness.h"
#include "imgui.h"
#include "imgui_internal.h"

namespace tov::test {

/// A windowed module test that can name the settings overlay's items.
class SettingsOverlayLookup : public WindowedModuleTest {
 protected:
  /// A pane of the overlay's window: "##cats" or "##cvars"; null while it is not there.
  ImGuiWindow* Pane(std::string_view child) {
    return InContext([&](ImGuiContext& g) -> ImGuiWindow* {
      const std::string prefix = "Settings##tov/" + std::string(child) + "_";
      for (ImGuiWindow* window : g.Windows) {
        if (std::string_view(window->Name).starts_with(prefix)) return window;
      }
      return nullptr;
    });
  }
  /// Dear ImGui's id of `text` under `seed`.
  static ImGuiID Hash(std::string_view text, ImGuiID seed) { return ImHashStr(text.data(), text.size(), seed); }
  /// An item of a setting's row ("##v", "Rebind##v", ...).
  ImGuiID RowItem(std::string_view setting, std::string_view item = "##v") {
    return Hash(item, Hash(setting, Pane("##cvars")->ID));
  }
};

}  // namespace tov::test
