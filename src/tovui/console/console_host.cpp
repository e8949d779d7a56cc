/*
 * Closes the docked console by posting the hiding of its overlay to the UI system.
 */
#include "console/console_host.h"

namespace tov::ui {

IConsoleHost::~IConsoleHost() = default;

ConsoleDockHost::~ConsoleDockHost() = default;

void ConsoleDockHost::Close() {
  // The copy lets the posted task run without touching this host, which may be gone by then.
  IUISystem* ui_system = ui_system_;
  ui_system->Post([ui_system] { ui_system->SetOverlayVisible("console", false); });
}

}  // namespace tov::ui
