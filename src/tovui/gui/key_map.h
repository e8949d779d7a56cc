// Translation of the host's Windows virtual-key codes into Dear ImGui keys.
//
// Two tables: the key map proper (one ImGui key per code, built once per
// process on first use) and the modifier table, which names the ImGui
// modifier a code sends in addition to its key. The side-specific modifier
// codes (0xA0..0xA5) and the Windows keys (0x5B, 0x5C) are in the modifier
// table only, so they never press ImGui's left/right modifier keys.
#pragma once

#include <cstdint>
#include <map>

#include "imgui.h"

namespace tov::ui {

/// The process-wide key map, virtual-key code to ImGui key; built once, thread-safely.
const std::map<std::uint16_t, ImGuiKey>& GuiKeyMap();

/// The ImGui key of a virtual-key code, or ImGuiKey_None when the code has no entry.
ImGuiKey MapVirtualKey(std::uint16_t code);

/// The ImGui modifier (ImGuiMod_Shift, _Ctrl, _Alt, _Super) a code sends, or ImGuiKey_None.
ImGuiKey ModifierOfVirtualKey(std::uint16_t code) noexcept;

/// Whether an active one-line text field has a use for a chord (bits 0-15 the virtual-key
/// code, bits 16-23 the modifiers 1 Shift, 2 Ctrl, 4 Alt): a key that types a character
/// (with no Ctrl, or with Ctrl and Alt, which is AltGr on many layouts), Tab (completion),
/// Enter, the arrows, Home, End, Backspace and Delete (with any modifiers), and the field's
/// editing shortcuts (Ctrl+A, C, V, X, Y, Z, Ctrl+Shift+Z, Ctrl+Insert, Shift+Insert).
bool TextLineUsesChord(std::uint32_t chord) noexcept;

/// Whether the GUI keeps a key press (as a chord) away from the key bindings and the
/// host's listeners while it has the keyboard and no dialog claimed every key: what a
/// text field uses (TextLineUsesChord), Escape (it leaves the field, or cancels the
/// prompt that has the keyboard) and the modifier keys on their own (the first half of
/// the field's shortcuts). The rest, the F-keys or Ctrl with a letter no field uses
/// (Ctrl+Q), has no use in the GUI and works as it does with the GUI closed.
bool GuiKeyboardKeepsChord(std::uint32_t chord) noexcept;

/// Whether moving the keyboard focus through a window uses the chord: Tab (Shift+Tab),
/// the arrows, Home, End, Page Up and Page Down, Space and Enter (press an item) and
/// Escape, with any modifiers, and Shift, Ctrl and Alt on their own (the first half of
/// Shift+Tab). Other keys (letters, the F-keys) have no use there.
bool NavigationUsesChord(std::uint32_t chord) noexcept;

}  // namespace tov::ui
