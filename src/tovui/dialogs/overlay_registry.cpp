// The overlay registry and the table of standard overlays.
//
// [SECTION] standard overlays
// [SECTION] adding overlays
// [SECTION] showing, hiding, toggling
// [SECTION] destruction
#include "dialogs/overlay_registry.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <utility>

#include "bind/bind_table.h"
#include "console/console_overlay.h"
#include "gui/gui_host.h"
#include "overlays/achievements_overlay.h"
#include "overlays/debug_overlay.h"
#include "overlays/frame_time_overlay.h"
#include "overlays/settings_overlay.h"
#include "tov/hid/keys.h"

namespace tov::ui {

// ---------------------------------------------------------------------------
// [SECTION] standard overlays
// ---------------------------------------------------------------------------
//
// The overlays this module draws itself, one row each; a descriptor without a `create`
// function names one of these. A row stands here only once its dialog exists: every
// row is added to every new window, and a row without a dialog would greet the user
// with a failure each time.
//
// The rows' order is the order in which a window adds them, and so the order of their
// toggles in the bind table, where the first of two equal chords wins: debug first,
// then console, settings and achievements, then the frame-time graph.

namespace {

// The factory of a dialog that needs nothing but the overlay context.
template <class Dialog>
std::unique_ptr<IDialog> MakeOverlay(OverlayContext& context) {
  return std::make_unique<Dialog>(context);
}

// Escape closes the overlays a user works in and leaves, as any window of that kind
// closes. The console closes on Escape from its input line (it first dismisses the
// completion list), and its output uses Escape to clear a selection; the read-outs go
// with their keys.
constexpr StandardOverlay kStandardOverlays[] = {
    {"debug", hid::kKeyF3, "ui.bind.debug", &MakeOverlay<DebugOverlayDialog>, false},
    {"console", hid::kKeyGrave, "ui.bind.console", &MakeConsoleOverlay, false},
    {"settings", hid::kKeyF4, "ui.bind.settings", &MakeOverlay<SettingsOverlayDialog>, true},
    {"achievements", hid::kKeyF7, "ui.bind.achievements", &MakeOverlay<AchievementsOverlayDialog>, true},
    // Beside the debug read-out's key, with Shift, which no other overlay uses.
    {"frametime", hid::MakeChord(hid::kKeyF3, hid::kModShift), "ui.bind.frametime",
     &MakeOverlay<FrameTimeOverlayDialog>, false},
};

// The bind table names a binding's setting after its id, which for an overlay is its name.
constexpr bool BindSettingsFollowNames() {
  constexpr std::string_view kScope = "ui.bind.";
  for (const StandardOverlay& overlay : kStandardOverlays) {
    if (!overlay.bind_setting.starts_with(kScope) || overlay.bind_setting.substr(kScope.size()) != overlay.name) {
      return false;
    }
  }
  return true;
}
static_assert(BindSettingsFollowNames(), "a standard overlay's bind setting is \"ui.bind.\" and its name");

template <std::size_t N>
constexpr std::array<OverlayDesc, N> DescriptorsOf(const StandardOverlay (&overlays)[N]) {
  std::array<OverlayDesc, N> descs{};
  for (std::size_t i = 0; i < N; ++i) {
    descs[i].name = overlays[i].name.data();
    descs[i].name_length = overlays[i].name.size();
    descs[i].chord = overlays[i].key;
  }
  return descs;
}

constexpr std::array kStandardOverlayDescs = DescriptorsOf(kStandardOverlays);

const StandardOverlay* FindStandard(std::string_view name) noexcept {
  for (const StandardOverlay& overlay : kStandardOverlays) {
    if (overlay.name == name) return &overlay;
  }
  return nullptr;
}

}  // namespace

std::span<const StandardOverlay> StandardOverlays() noexcept { return kStandardOverlays; }

std::span<const OverlayDesc> StandardOverlayDescs() noexcept { return kStandardOverlayDescs; }

// ---------------------------------------------------------------------------
// [SECTION] adding overlays
// ---------------------------------------------------------------------------

OverlayRegistry::OverlayRegistry(GuiHost& gui_host, BindTable& bind_table, OverlayContext& overlay_context) noexcept
    : gui(gui_host), binds(bind_table), context(overlay_context) {
  gui.on_escape = [this](IDialog* focused) { return CloseOnEscape(focused); };
}

Result<void> OverlayRegistry::AddOverlays(std::span<const OverlayDesc> overlays) {
  for (const OverlayDesc& desc : overlays) {
    const std::string_view name =
        desc.name != nullptr ? std::string_view(desc.name, desc.name_length) : std::string_view();
    if (Find(name) != nullptr) {
      return MakeError(ErrorCode::Unavailable, fmt::format("overlay '{}' exists", name));
    }

    std::unique_ptr<IDialog> dialog;
    const StandardOverlay* standard = desc.create == nullptr ? FindStandard(name) : nullptr;
    if (desc.create != nullptr) {
      dialog.reset(desc.create(*context.ui_system));
    } else if (standard != nullptr) {
      dialog = standard->create(context);
    }
    if (dialog == nullptr) {
      return MakeError(ErrorCode::Unavailable,
                       fmt::format("overlay '{}' has no create function and is not a standard overlay", name));
    }

    OverlayEntry entry;
    entry.name = std::string(name);
    entry.dialog = std::move(dialog);
    entry.escape_closes = standard != nullptr && standard->escape_closes;
    if (hid::ChordKey(desc.chord) != hid::kKeyNone) {
      binds.Register(name, desc.chord, fmt::format("Toggle the {} overlay", name),
                     [this, toggled = std::string(name)] { ToggleOverlay(toggled); });
      entry.has_bind = true;
    }
    entries.push_back(std::move(entry));
  }
  return {};
}

// ---------------------------------------------------------------------------
// [SECTION] showing, hiding, toggling
// ---------------------------------------------------------------------------

OverlayEntry* OverlayRegistry::Find(std::string_view name) {
  for (OverlayEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

const OverlayEntry* OverlayRegistry::Find(std::string_view name) const {
  for (const OverlayEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

void OverlayRegistry::SetOverlayVisible(std::string_view name, bool visible) {
  OverlayEntry* entry = Find(name);
  if (entry == nullptr) return;
  IDialog* dialog = entry->dialog.get();
  if (gui.Contains(dialog) == visible) return;
  if (visible) {
    gui.Show(dialog);
    dialog->OnShow();
  } else {
    gui.Remove(dialog, 0);
  }
  if (on_change) on_change();
}

void OverlayRegistry::ToggleOverlay(std::string_view name) {
  OverlayEntry* entry = Find(name);
  if (entry == nullptr) return;
  // The entry's name is copied: SetOverlayVisible may run code that adds overlays,
  // which moves the entries (and the name the caller's view points into).
  const std::string own_name = entry->name;
  if (gui.Contains(entry->dialog.get())) {
    SetOverlayVisible(own_name, false);
    return;
  }
  if (entry->dialog->OnToggleOpen()) return;
  SetOverlayVisible(own_name, true);
}

IDialog* OverlayRegistry::FindOverlay(std::string_view name) const {
  const OverlayEntry* entry = Find(name);
  return entry != nullptr ? entry->dialog.get() : nullptr;
}

bool OverlayRegistry::AnyOpen() const {
  for (const OverlayEntry& entry : entries) {
    if (gui.Contains(entry.dialog.get())) return true;
  }
  return false;
}

bool OverlayRegistry::AnyOpenWantsInput() const {
  for (const OverlayEntry& entry : entries) {
    if (gui.Contains(entry.dialog.get()) && entry.dialog->WantsInput()) return true;
  }
  return false;
}

bool OverlayRegistry::CloseOnEscape(const IDialog* focused) {
  for (const OverlayEntry& entry : entries) {
    if (entry.dialog.get() != focused) continue;
    if (!entry.escape_closes || !gui.Contains(focused)) return false;
    const std::string name = entry.name;  // hiding may run code that adds overlays
    SetOverlayVisible(name, false);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// [SECTION] destruction
// ---------------------------------------------------------------------------

OverlayRegistry::~OverlayRegistry() {
  gui.on_escape = nullptr;
  for (OverlayEntry& entry : entries) {
    if (entry.has_bind) binds.Unregister(entry.name);
    if (gui.Contains(entry.dialog.get())) gui.Remove(entry.dialog.get(), 0);
  }
  entries.clear();
  // on_change goes with the registry without being called: the window is closing.
}

}  // namespace tov::ui
