// The window keys; see window_keys.h.
#include "bind/window_keys.h"

#include "base/log_categories.h"
#include "bind/bind_table.h"
#include "tov/hid/input.h"
#include "tov/hid/keys.h"

namespace tov::ui {
namespace {

// The other value of the setting, through the registry: the layer a user's change goes
// to, the observers that move the window, a refusal reported as any refused change.
void ToggleFullscreen(ISettingsRegistry* registry, const Setting<bool>& fullscreen) {
  if (registry == nullptr) return;
  const std::string_view name = fullscreen.GetName();
  if (Result<void> set = registry->SetSettingText(name, fullscreen.Get() ? "false" : "true"); !set) {
    LogUi(log::Level::Warn, "cannot change '{}', {}", name, set.error().message);
  }
}

}  // namespace

WindowKeys::WindowKeys(BindTable& binds, ISettingsRegistry* registry, const Setting<bool>& fullscreen)
    : binds_(binds) {
  binds_.Register(kFullscreen, hid::kKeyF11, "Toggle fullscreen",
                  [registry, &fullscreen] { ToggleFullscreen(registry, fullscreen); });
  binds_.Register(kFullscreenAlt, hid::MakeChord(hid::kKeyEnter, hid::kModAlt), "Toggle fullscreen, second key",
                  [registry, &fullscreen] { ToggleFullscreen(registry, fullscreen); });
}

WindowKeys::~WindowKeys() {
  binds_.Unregister(kFullscreenAlt);
  binds_.Unregister(kFullscreen);
}

}  // namespace tov::ui
