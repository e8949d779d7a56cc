// The UI system's interfaces: "tov::ui::IUISystem" 2, "tov::ui::IUIControl"
// 1 and "tov::IUIThread" 1, all views of the one UI system of the module.
// The order of the operations is ABI.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/interface.h"
#include "tov/base/scope_guard.h"
#include "tov/ui/dialog.h"
#include "tov/ui/driver.h"
#include "tov/ui/title.h"
#include "tov/ui/window.h"

struct ImFontAtlas;
struct ImGuiStyle;
struct ImGuiIO;

namespace tov {

/// Reaches the UI thread from any thread.
class TOV_BASE_API IUIThread : public IInterface, public NonCopyable {
 public:
  ~IUIThread() override;
  /// Whether the caller is the UI thread.
  virtual bool IsUIThread() const = 0;
  /// Queues work for the UI thread; dropped once the UI system stopped.
  virtual void Post(std::move_only_function<void()> work) = 0;
  /// Runs work on the UI thread and waits; false when it was refused.
  virtual bool RunSynchronous(std::move_only_function<void()> work) = 0;
};

}  // namespace tov

namespace tov::ui {

class UISettings;
struct UIStyle;  // tov/ui/style.h, for GetTheme

/// The UI system as the host and the title use it.
class TOV_BASE_API IUISystem : public IInterface, public NonCopyable {
 public:
  ~IUISystem() override;
  virtual UISettings& GetSettings() = 0;                                          // 1
  virtual bool IsHeadless() const = 0;                                            // 2
  virtual bool IsWindowOpen() const = 0;                                          // 3
  virtual bool IsWindowFocused() const = 0;                                       // 4
  virtual VideoMode GetVideoMode() const = 0;                                     // 5
  virtual Result<WindowHandle> QueryWindow() const = 0;                           // 6
  virtual void PostWindowCommand() = 0;                                           // 7
  virtual bool IsUIThread() const = 0;                                            // 8
  virtual void Post(std::move_only_function<void()> work) = 0;                    // 9
  virtual bool RunSynchronous(std::move_only_function<void()> work) = 0;          // 10
  virtual ScopeGuard AddEventListener(IUIEventListener* listener) = 0;            // 11
  virtual ImFontAtlas* GetFontAtlas() = 0;                                        // 12
  virtual ImGuiStyle& GetStyle() = 0;                                             // 13
  virtual ImGuiIO& GetIO() = 0;                                                   // 14
  virtual UIStyle& GetTheme() = 0;                                                // 15
  virtual Result<void> AddOverlays(std::span<const OverlayDesc> overlays) = 0;    // 16
  virtual void SetOverlayVisible(std::string_view name, bool visible) = 0;        // 17
  virtual void ToggleOverlay(std::string_view name) = 0;                          // 18
  virtual Result<IDialog*> FindOverlay(std::string_view name) = 0;                // 19
  virtual bool IsAnyOverlayOpen() const = 0;                                      // 20
  virtual void AdoptDialog(std::unique_ptr<IDialog> dialog) = 0;                  // 21
  virtual ScopeGuard ShowDialog(IDialog* dialog) = 0;                             // 22
  virtual bool HasOpenDialogs() const = 0;                                        // 23
  virtual void RenderOverlays(IUIDrawSink& sink) = 0;                             // 24
  virtual void ShowMessage(std::uint8_t severity, std::string_view title, std::string_view message) = 0;  // 25
  virtual Result<std::int32_t> ShowMessageBox(const MessageBoxRequest& request) = 0;  // 26
  virtual Result<FileDialogResult> ShowFileDialog(const FileDialogRequest& request) = 0;  // 27
  virtual void ShowPrompt(PromptRequest request, PromptCallback callback) = 0;    // 28
  virtual void CloseAllDialogs() = 0;                                             // 29
  virtual std::vector<std::string> GetDriverListA() const = 0;                    // 30
  virtual std::vector<std::string> GetDriverListB() const = 0;                    // 31
};

/// The loop and handlers that only the host's main loop uses.
class TOV_BASE_API IUIControl : public IInterface, public NonCopyable {
 public:
  ~IUIControl() override;
  virtual Result<void> AttachTitle(const TitleDescription& description, IAchievementProvider* provider) = 0;  // 1
  virtual bool DetachTitle() = 0;                                                 // 2
  virtual void RequestQuit() = 0;                                                 // 3
  virtual void SetCloseHandler(std::move_only_function<void()> handler) = 0;      // 4
  virtual void SetResizeHandler(std::move_only_function<void(std::int32_t, std::int32_t)> handler) = 0;  // 5
  virtual bool WaitForWork(std::int64_t timeout_ms) = 0;                          // 6
  virtual void BeginStop() = 0;                                                   // 7
  virtual bool PumpEvents(std::uint32_t timeout_ms) = 0;                          // 8
};

}  // namespace tov::ui
