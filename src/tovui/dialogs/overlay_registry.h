// The overlay registry: long-lived, named dialogs that the user toggles with keys.
//
// Overlays (debug, console, settings, achievements and any the host adds) are created
// hidden when added, live until the window closes and keep their state while hidden.
// An overlay is open exactly while the GUI host has an entry for its dialog. Each
// overlay with a key gets a toggle binding in the bind table under its own name. The
// standard overlays a user works in (settings, achievements) also close on Escape while
// their window has the focus, once no text field or key capture of theirs holds it; the
// console closes on Escape from its own input line.
//
// Everything an overlay needs of the rest of the UI system reaches it through one
// record, OverlayContext; the standard overlays get it from their factories, overlays
// of the host get the UI system from their `create` function.
//
// Threads: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/log.h"
#include "tov/hid/input.h"
#include "tov/host/services.h"
#include "tov/ui/dialog.h"
#include "tov/ui/title.h"
#include "tov/ui/ui_system.h"

namespace tov::ui {

class BindTable;
class ConsoleDockHost;
class ConsoleState;
class GuiHost;
class GuiSettings;
class IconFetchLane;

/// What overlays reach of the UI system; every member is borrowed and lives as long as the window.
struct OverlayContext {
  IUISystem* ui_system = nullptr;                     ///< the UI system
  ISettingsRegistry* settings_registry = nullptr;     ///< the host's settings
  ISettingsPins* settings_pins = nullptr;             ///< pins of the host's settings, or null
  hid::IInputBindings* input_bindings = nullptr;      ///< the input system's bindings, or null
  hid::IInputSystem* input = nullptr;                 ///< the title's input system, or null
  hid::InputSettings* input_settings = nullptr;       ///< the input system's settings, or null
  ConsoleState* console = nullptr;                    ///< the console's model
  ConsoleDockHost* console_host = nullptr;            ///< closes the console
  log::LogCaptureSink* log_sink = nullptr;            ///< every message since the window opened
  IAchievementProvider* const* achievements = nullptr;  ///< the UI system's current provider (may point at null)
  /// Changes with every AttachTitle and DetachTitle, so an overlay can tell a new
  /// attachment from the old one even when the provider's address is the same.
  const std::uint64_t* title_attachment = nullptr;
  /// Where the current attachment's icons are fetched (points at null without a title).
  const std::shared_ptr<IconFetchLane>* icon_lane = nullptr;
  std::move_only_function<gpu::FrameStats()>* frame_stats = nullptr;  ///< the presenter's figures
  BindTable* binds = nullptr;                         ///< the key bindings (an overlay may look up or add its own keys)
  const GuiSettings* gui_settings = nullptr;          ///< the GUI layer's settings (scale, frame graph)
};

/// Makes one standard overlay's dialog from the overlay context; null on failure.
using StandardOverlayFactory = std::unique_ptr<IDialog> (*)(OverlayContext& context);

/// One overlay this module draws itself: what a descriptor without `create` may name,
/// and what every new window adds.
struct StandardOverlay {
  std::string_view name;          ///< the overlay's name, also the id of its toggle binding
  std::uint32_t key;              ///< default toggle chord (virtual-key code, and modifiers for added overlays)
  std::string_view bind_setting;  ///< full name of the toggle's setting: "ui.bind." and the name
  StandardOverlayFactory create;  ///< builds its dialog
  bool escape_closes;             ///< Escape hides it while its window has the focus
};

/// The standard overlays, in the order a new window adds them.
std::span<const StandardOverlay> StandardOverlays() noexcept;
/// One descriptor per standard overlay, in table order: the name, the default key as
/// the chord and no `create`, so that AddOverlays builds each with its factory.
std::span<const OverlayDesc> StandardOverlayDescs() noexcept;

/// One overlay of the registry.
struct OverlayEntry {
  std::string name;                 ///< the overlay's name
  std::unique_ptr<IDialog> dialog;  ///< owned, created hidden
  bool has_bind = false;            ///< a toggle binding was registered under the name
  bool escape_closes = false;       ///< a standard overlay that Escape hides (a host's never)
};

/// The registry of overlays of one open window.
class OverlayRegistry {
 public:
  /// A registry that shows overlays on `gui_host`, registers toggle keys with `bind_table`
  /// and hands `overlay_context` to the standard factories. It answers the GUI host's
  /// Escape (`on_escape`) until it is destroyed.
  OverlayRegistry(GuiHost& gui_host, BindTable& bind_table, OverlayContext& overlay_context) noexcept;
  /// Unbinds every overlay, takes the open ones off the screen and destroys them all.
  ~OverlayRegistry();
  OverlayRegistry(const OverlayRegistry&) = delete;
  OverlayRegistry& operator=(const OverlayRegistry&) = delete;

  /// Adds overlays in order, hidden; the first failure skips the rest (those added stay).
  /// Unavailable "overlay '{}' exists" or "overlay '{}' has no create function and is
  /// not a standard overlay".
  Result<void> AddOverlays(std::span<const OverlayDesc> overlays);
  /// Shows or hides an overlay; unknown names and the current state do nothing.
  void SetOverlayVisible(std::string_view name, bool visible);
  /// Hides an open overlay, or shows a hidden one unless its OnToggleOpen handles it.
  void ToggleOverlay(std::string_view name);
  /// The overlay's dialog, or null.
  IDialog* FindOverlay(std::string_view name) const;
  /// Whether any overlay is open.
  bool AnyOpen() const;
  /// Whether any open overlay takes input from the title.
  bool AnyOpenWantsInput() const;
  /// Escape with the focus in `focused`: hides it when it is an open overlay that Escape
  /// closes; true when it did.
  bool CloseOnEscape(const IDialog* focused);

  GuiHost& gui;                          ///< borrowed: where overlays are shown
  BindTable& binds;                      ///< borrowed: where toggle keys are registered
  OverlayContext& context;               ///< borrowed: handed to standard factories
  std::vector<OverlayEntry> entries;     ///< in the order added
  std::move_only_function<void()> on_change;  ///< called after an overlay was shown or hidden

 private:
  OverlayEntry* Find(std::string_view name);
  const OverlayEntry* Find(std::string_view name) const;
};

}  // namespace tov::ui
