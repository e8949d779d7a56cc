// The console's host: what the console overlay asks of whoever shows it.
//
// The module's own host, ConsoleDockHost, shows the console docked at the top of the
// window and cannot undock it; a host that can show the console elsewhere would
// implement IConsoleHost itself.
#pragma once

#include "tov/base/interface.h"
#include "tov/ui/ui_system.h"

namespace tov::ui {

/// What the console overlay asks of its host. Operations in this order.
class IConsoleHost : public NonCopyable {
 public:
  virtual ~IConsoleHost();
  /// Whether the host can show the console outside the docked window.
  virtual bool CanUndock() = 0;
  /// Shows the console outside the docked window.
  virtual void Undock() = 0;
  /// Brings the console back into the docked window.
  virtual void Dock() = 0;
  /// Hides the console.
  virtual void Close() = 0;
  /// The console overlay was toggled while undocked.
  virtual void Activate() = 0;
};

/// The module's console host: docked only; Close hides the overlay "console".
class ConsoleDockHost final : public IConsoleHost {
 public:
  /// A host that closes the console through `ui_system` (borrowed).
  explicit ConsoleDockHost(IUISystem* ui_system) noexcept : ui_system_(ui_system) {}
  ~ConsoleDockHost() override;
  /// False: this host has no other place for the console.
  bool CanUndock() override { return false; }
  /// Nothing.
  void Undock() override {}
  /// Nothing.
  void Dock() override {}
  /// Posts the hiding of the overlay "console" to the UI thread. It runs after the
  /// frame that asked (an overlay must not leave the screen in its own Draw), and is
  /// dropped once the UI system stopped.
  void Close() override;
  /// Nothing.
  void Activate() override {}

 private:
  IUISystem* ui_system_;
};

}  // namespace tov::ui
