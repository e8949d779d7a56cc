// WindowKeys: the UI's own keys beside the overlay toggles, bindings of the bind table
// that act on the window.
//
// The fullscreen toggle has two keys, F11 and Alt+Enter, the two a player tries first;
// each is a binding of its own ("ui.bind.fullscreen", "ui.bind.fullscreen_alt"), so
// either is rebound, or unbound with "none", like any other key. A toggle writes the
// other value of ui.fullscreen through the settings registry, as a console assignment
// does: the window follows through the setting's observer, and the console and the
// settings overlay show the new value.
//
// Threads: UI thread (construction, destruction and the actions, which run inside the
// bind table's Dispatch).
#pragma once

#include <string_view>

#include "tov/base/settings.h"
#include "tov/host/services.h"

namespace tov::ui {

class BindTable;

/// The window keys of one open window: registered on construction, gone on destruction.
class WindowKeys {
 public:
  /// Id (and setting name in "ui.bind") of the fullscreen toggle's first key, F11.
  static constexpr std::string_view kFullscreen = "fullscreen";
  /// Id of its second key, Alt+Enter.
  static constexpr std::string_view kFullscreenAlt = "fullscreen_alt";

  /// Registers the keys with `binds`; a toggle sets `fullscreen` through `registry`
  /// (without a registry the keys do nothing).
  WindowKeys(BindTable& binds, ISettingsRegistry* registry, const Setting<bool>& fullscreen);
  /// Unregisters the keys, with their settings.
  ~WindowKeys();
  WindowKeys(const WindowKeys&) = delete;
  WindowKeys& operator=(const WindowKeys&) = delete;

 private:
  BindTable& binds_;
};

}  // namespace tov::ui
