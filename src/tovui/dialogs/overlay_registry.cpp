// The overlay registry and the table of standard overlays.
//
// [SECTION] standard overlays
// [SECTION] adding overlays
// [SECTION] showing, hiding, toggling
// [SECTION] destruction
#include "dialogs/overlay_registry.h"

#include <fmt/format.h>

#include <utility>

#include "bind/bind_table.h"
#include "console/console_overlay.h"
#include "gui/gui_host.h"
#include "overlays/achievements_overlay.h"
#include "overlays/debug_overlay.h"
#include "overlays/settings_overlay.h"
#include "tov/hid/keys.h"

namespace tov::ui {

// ---------------------------------------------------------------------------
// [SECTION] standard overlays
// ---------------------------------------------------------------------------
//
// The overlays this module draws itself. A descriptor without a `create` function
// names one of these.

namespace {

std::unique_ptr<IDialog> MakeDebugOverlay(OverlayContext& context) {
  return std::make_unique<DebugOverlayDialog>(context);
}

std::unique_ptr<IDialog> MakeSettingsOverlay(OverlayContext& context) {
  return std::make_unique<SettingsOverlayDialog>(context);
}

std::unique_ptr<IDialog> MakeAchievementsOverlay(OverlayContext& context) {
  return std::make_unique<AchievementsOverlayDialog>(context);
}

constexpr StandardOverlay kStandardOverlays[] = {
    {"debug", &MakeDebugOverlay},
    {"console", &MakeConsoleOverlay},
    {"settings", &MakeSettingsOverlay},
    {"achievements", &MakeAchievementsOverlay},
};

StandardOverlayFactory FindStandardFactory(std::string_view name) noexcept {
  for (const StandardOverlay& overlay : kStandardOverlays) {
    if (overlay.name == name) return overlay.create;
  }
  return nullptr;
}

}  // namespace

std::span<const StandardOverlay> StandardOverlays() noexcept { return kStandardOverlays; }

// ---------------------------------------------------------------------------
// [SECTION] adding overlays
// ---------------------------------------------------------------------------

OverlayRegistry::OverlayRegistry(GuiHost& gui_host, BindTable& bind_table, OverlayContext& overlay_context) noexcept
    : gui(gui_host), binds(bind_table), context(overlay_context) {}

Result<void> OverlayRegistry::AddOverlays(std::span<const OverlayDesc> overlays) {
  for (const OverlayDesc& desc : overlays) {
    const std::string_view name =
        desc.name != nullptr ? std::string_view(desc.name, desc.name_length) : std::string_view();
    if (Find(name) != nullptr) {
      return MakeError(ErrorCode::Unavailable, fmt::format("overlay '{}' exists", name));
    }

    std::unique_ptr<IDialog> dialog;
    if (desc.create != nullptr) {
      dialog.reset(desc.create(*context.ui_system));
    } else if (StandardOverlayFactory factory = FindStandardFactory(name); factory != nullptr) {
      dialog = factory(context);
    }
    if (dialog == nullptr) {
      return MakeError(ErrorCode::Unavailable,
                       fmt::format("overlay '{}' has no create function and is not a standard overlay", name));
    }

    OverlayEntry entry;
    entry.name = std::string(name);
    entry.dialog = std::move(dialog);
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

// ---------------------------------------------------------------------------
// [SECTION] destruction
// ---------------------------------------------------------------------------

OverlayRegistry::~OverlayRegistry() {
  for (OverlayEntry& entry : entries) {
    if (entry.has_bind) binds.Unregister(entry.name);
    if (gui.Contains(entry.dialog.get())) gui.Remove(entry.dialog.get(), 0);
  }
  entries.clear();
  // on_change goes with the registry without being called: the window is closing.
}

}  // namespace tov::ui
