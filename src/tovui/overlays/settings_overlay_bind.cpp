// Bind rows of the settings overlay: a setting that holds a key chord shows the
// chord, "Rebind" (capture the next key or mouse button), "Reset" (back to the
// default chord, see ResetToDefault) and a "(!)" marker when its key does other things too.
//
// A capture runs across frames: "Rebind" names the setting in `capturing`, the
// frames after it look for a pressed key or a clicked button, Escape gives up.
// The UI's own bindings (the overlay keys, scope "ui.bind") run on key presses
// only, so for them a click gives up as Escape does: bound to a mouse button,
// an overlay could no longer be opened with its key.
// While it runs the GUI claims the keyboard and the mouse, so the key being
// captured reaches neither the key bindings (capturing F4 would otherwise close
// this very overlay before it sees the key) nor the title.
//
// [SECTION] bind row
// [SECTION] key capture
// [SECTION] conflict marker
#include <algorithm>
#include <vector>

#include "gui/style.h"
#include "imgui.h"
#include "overlays/settings_overlay.h"
#include "tov/hid/keys.h"

namespace tov::ui {

// ---------------------------------------------------------------------------
// [SECTION] bind row
// ---------------------------------------------------------------------------

void SettingsOverlayDialog::DrawBindRow(const UIStyle& theme, SettingBase& setting, const std::string& text,
                                        ImGuiIO& io) {
  const std::string_view name = setting.GetName();
  // This block is separate from the frozen one the row may already be in.
  const bool enabled = input_settings != nullptr && input_settings->allow_rebinding.Get();
  if (!enabled) ImGui::BeginDisabled();

  const std::string_view help = setting.GetHelp();
  ImGui::Text("%-20.*s", static_cast<int>(help.size()), help.data());
  ImGui::SameLine(240.0f);
  if (capturing != name) {
    ImGui::SetNextItemWidth(80.0f);
    ImGui::Text("%-10s", text.c_str());
    if (input != nullptr) {
      ImGui::SameLine();
      if (ImGui::SmallButton("Rebind##v")) capturing = std::string(name);
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Reset##v")) Reset(name);
  } else {
    ImGui::Button("Press any key...##v", ImVec2(theme.metrics.bind_button_width, 0.0f));
    CaptureKey(io, name, CaptureTakesMouse(setting.GetOwner().GetScope()));
  }
  if (capturing == name) {
    ImGui::SetNextFrameWantCaptureKeyboard(true);
    ImGui::SetNextFrameWantCaptureMouse(true);
  }

  if (!text.empty() && input_bindings != nullptr) DrawConflictMarker(name, text, theme);
  if (!enabled) ImGui::EndDisabled();
}

// ---------------------------------------------------------------------------
// [SECTION] key capture
// ---------------------------------------------------------------------------

void SettingsOverlayDialog::CaptureKey(ImGuiIO& io, std::string_view name, bool takes_mouse) {
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, true)) {
    capturing.clear();
    return;
  }
  if (input == nullptr) {  // nothing can name a chord any more
    capturing.clear();
    return;
  }
  const auto mods = static_cast<std::uint8_t>((io.KeyShift ? hid::kModShift : 0) | (io.KeyCtrl ? hid::kModCtrl : 0) |
                                              (io.KeyAlt ? hid::kModAlt : 0));

  for (int k = ImGuiKey_Tab; k < ImGuiKey_NamedKey_END; ++k) {
    const auto key = static_cast<ImGuiKey>(k);
    if (CaptureSkipsKey(key) || !ImGui::IsKeyPressed(key, true)) continue;
    const std::string chord_text = input->FormatChord(hid::MakeChord(CaptureKeyCode(key), mods));
    if (!chord_text.empty()) Change(name, chord_text);
    capturing.clear();
    break;
  }
  // A click counts too, even in the frame a key was taken: the click's chord is the one kept.
  // A binding that only key presses trigger cannot take a click: the click ends the
  // capture as Escape does, and the setting keeps its chord.
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
    if (!ImGui::IsMouseClicked(button, false)) continue;
    if (takes_mouse) Change(name, input->FormatChord(hid::MakeChord(CaptureMouseCode(button), mods)));
    capturing.clear();
    break;
  }
}

// ---------------------------------------------------------------------------
// [SECTION] conflict marker
// ---------------------------------------------------------------------------

void SettingsOverlayDialog::DrawConflictMarker(std::string_view name, const std::string& text, const UIStyle& theme) {
  const std::optional<std::uint32_t> handle = input_bindings->FindBind(name);
  if (!handle) return;
  std::vector<std::uint32_t> actions;
  for (const hid::BindingEntry& entry : input_bindings->ListBinds(*handle)) {
    const std::optional<std::uint32_t> action = input_bindings->ActionOf(*handle, entry);
    if (action && std::find(actions.begin(), actions.end(), *action) == actions.end()) actions.push_back(*action);
  }
  if (actions.empty()) return;
  ImGui::SameLine();
  ImGui::TextColored(theme.overlay_style.conflict_marker, "(!)");
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("Key '%s' is also bound to %d other action(s)", text.c_str(), static_cast<int>(actions.size()));
  }
}

}  // namespace tov::ui
