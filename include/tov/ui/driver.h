// The UI driver: the window and its events, native dialogs and the
// clipboard, as a driver of type UI. The order of the operations is ABI.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/drivers.h"
#include "tov/base/error.h"
#include "tov/ui/window.h"

namespace tov::ui {

/// What a presenter needs to render into the window.
struct WindowHandle {
  void* native_window = nullptr;    ///< the driver's window object (an SDL_Window* for "sdl3")
  void* native_display = nullptr;   ///< platform display connection, if any (X11 Display*)
  std::uint64_t native_id = 0;      ///< platform window id (X11 Window), if any
  std::int32_t width = 0;           ///< pixel width
  std::int32_t height = 0;          ///< pixel height
  float content_scale = 1.0f;       ///< content scale
  const char* driver_name = "";     ///< the driver that made it
};

/// A file filter of a file dialog: a label and ';'-separated patterns ("png;jpg").
struct FileFilter {
  std::string name;     ///< "Images"
  std::string pattern;  ///< "png;jpg", or "*" for everything
};

/// Kinds of file dialogs.
enum class FileDialogKind : std::uint8_t { OpenFile = 0, SaveFile = 1, OpenFolder = 2 };

/// A file dialog request.
struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::OpenFile;  ///< what to ask for
  std::string title;                               ///< dialog title
  std::vector<FileFilter> filters;                 ///< offered filters
  std::string default_location;                    ///< starting folder or file
  bool allow_many = false;                         ///< more than one file may be chosen
};

/// The answer of a file dialog: the chosen paths (empty when cancelled).
struct FileDialogResult {
  std::vector<std::string> paths;  ///< chosen paths
  std::int32_t filter = -1;        ///< index of the filter in use, -1 if unknown
};

/// A message box request.
struct MessageBoxRequest {
  std::uint8_t severity = 0;         ///< 0 information, 1 warning, 2 error
  std::string title;                 ///< box title
  std::string message;               ///< text
  std::vector<std::string> buttons;  ///< labels; empty means a single "OK"
};

/// A UI driver (DriverType::UI).
///
/// Threads: each operation names the threads the UI system calls it from, which
/// a driver must accept. "The driving thread" is the thread that drives the
/// module (Start, Stop); "the UI thread" is the one that started the UI system,
/// normally the same thread.
class TOV_BASE_API IUIDriver : public IDriver {
 public:
  ~IUIDriver() override;
  /// Whether a window can be opened here. Threads: the driving thread.
  virtual bool HasDisplay() const = 0;                                                         // 5
  /// Opens the window. Threads: UI thread.
  virtual Result<void> OpenWindow(const WindowDesc& desc) = 0;                                 // 6
  /// Closes the window (nothing when none is open); the last call of a
  /// teardown. Threads: UI thread.
  virtual void CloseWindow() = 0;                                                              // 7
  /// Retitles the window. Threads: UI thread.
  virtual void SetTitle(std::string_view title) = 0;                                           // 8
  /// Resizes the window; `center` re-centres it on its display. Threads: UI thread.
  virtual void SetWindowSize(std::int32_t width, std::int32_t height, bool center) = 0;        // 9
  /// Smallest size and kept shape (aspect code 0..7). Threads: UI thread.
  virtual void SetSizeLimits(std::int32_t min_width, std::int32_t min_height, std::uint8_t aspect) = 0;  // 10
  /// Enters or leaves fullscreen on a display, with a mode size (0: desktop's).
  /// Threads: UI thread.
  virtual void SetFullscreen(bool fullscreen, bool exclusive, std::int32_t monitor, std::int32_t mode_width,
                             std::int32_t mode_height) = 0;                                    // 11
  /// The driver's window command (toggles maximised/restored for "sdl3").
  /// Threads: UI thread.
  virtual void WindowCommand() = 0;                                                            // 12
  /// Shows or hides the cursor; `reserved` is 0. Threads: UI thread.
  virtual void SetCursorVisible(bool visible, std::int32_t reserved) = 0;                      // 13
  /// Applies a pointer mode (hid::PointerMode). Threads: UI thread.
  virtual void SetWindowPointerMode(std::uint8_t mode) = 0;                                    // 14
  /// Captures the mouse (keeps reporting it outside the window while a button
  /// is held). Threads: UI thread.
  virtual void SetMouseCapture(bool capture) = 0;                                              // 15
  /// Content scale of the window's display. Threads: UI thread.
  virtual float GetContentScale() const = 0;                                                   // 16
  /// Window size in pixels. Threads: UI thread.
  virtual void GetWindowSize(std::int32_t& width, std::int32_t& height) const = 0;             // 17
  /// Whether the window has keyboard focus. Threads: UI thread.
  virtual bool IsFocused() const = 0;                                                          // 18
  /// Starts or stops text input (IME, on-screen keyboard). Threads: UI thread.
  virtual void SetTextInput(bool enabled) = 0;                                                 // 19
  /// What a presenter needs; NotFound when no window is open. Threads: any
  /// thread that asks the UI system for it.
  virtual Result<WindowHandle> QueryWindow() const = 0;                                        // 20
  /// Delivers pending events to `listener`, synchronously on the calling
  /// thread, waiting up to `wait_ms` for the first (or until Wake); false when
  /// the window asks to close. Threads: UI thread.
  virtual bool PumpEvents(IUIEventListener& listener, std::uint32_t wait_ms) = 0;              // 21
  /// Ends a waiting PumpEvents early. Threads: any.
  virtual void Wake() = 0;                                                                     // 22
  /// A native message box; the index of the button pressed. Threads: any
  /// thread that asks the UI system for one.
  virtual Result<std::int32_t> ShowMessageBox(std::uint8_t severity, std::string_view title,
                                              std::string_view message,
                                              std::span<const std::string> buttons) = 0;      // 23
  /// A native file dialog; blocks the calling thread until answered. Threads:
  /// any thread that asks the UI system for one.
  virtual Result<FileDialogResult> ShowFileDialog(const FileDialogRequest& request) = 0;      // 24
  /// The displays, one line each ("0: name 1920x1080"). Threads: any thread
  /// that asks the UI system for them.
  virtual std::vector<std::string> ListA() const = 0;                                          // 25
  /// The fullscreen modes of the window's display ("1920x1080@60"). Threads:
  /// any thread that asks the UI system for them.
  virtual std::vector<std::string> ListB() const = 0;                                          // 26
  /// The clipboard's text. Threads: UI thread.
  virtual std::string GetClipboardText() const = 0;                                            // 27
  /// Sets the clipboard's text. Threads: UI thread.
  virtual void SetClipboardText(std::string_view text) = 0;                                    // 28
};

}  // namespace tov::ui
