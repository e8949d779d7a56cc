// Dialogs: everything the GUI draws, called once per frame while on screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tov/base/export.h"

struct ImGuiIO;

namespace tov::ui {

class IUISystem;

/// A dialog. Operations in this order (ABI). The GUI calls every one of them
/// on the UI thread, with the GUI's Dear ImGui context current for Draw.
class TOV_BASE_API IDialog {
 public:
  virtual ~IDialog();
  /// Draws into the current frame; false asks to close it (the GUI then calls
  /// OnClose and removes it). It may close itself or other dialogs. Threads:
  /// UI thread, once per frame while on screen.
  virtual bool Draw(ImGuiIO& io) = 0;                                            // 2
  /// The dialog leaves the screen because Draw returned false. Threads: UI thread.
  virtual void OnClose() = 0;                                                    // 3
  /// Whether it has something to draw now. Threads: UI thread.
  virtual bool HasContent() = 0;                                                 // 4
  /// True: while this dialog is an open overlay, the GUI takes keyboard and
  /// mouse input from the title. Threads: UI thread.
  virtual bool WantsInput() = 0;                                                 // 5
  /// The overlay has just been made visible. Threads: UI thread.
  virtual void OnShow() = 0;                                                     // 6
  /// The user toggles a hidden overlay; true: handled here, do not show it.
  /// Threads: UI thread.
  virtual bool OnToggleOpen() = 0;                                               // 7
};

/// Defaults for dialogs: only Draw is left to implement. Holds no data.
class TOV_BASE_API DialogBase : public IDialog {
 public:
  /// Does nothing.
  void OnClose() override {}
  /// Always has content.
  bool HasContent() override { return true; }
  /// Leaves the title its input.
  bool WantsInput() override { return false; }
  /// Does nothing.
  void OnShow() override {}
  /// Lets the overlay be shown.
  bool OnToggleOpen() override { return false; }
};

/// Describes an overlay to AddOverlays (32 bytes, fixed layout).
struct OverlayDesc {
  const char* name = nullptr;        ///< name characters, not necessarily NUL-terminated
  std::size_t name_length = 0;       ///< their number
  std::uint32_t chord = 0;           ///< default toggle chord; key 0 for no binding
  std::uint32_t reserved = 0;        ///< not read
  IDialog* (*create)(IUISystem& system) = nullptr;  ///< makes the dialog, or null for a standard overlay
};
static_assert(sizeof(OverlayDesc) == 32);
static_assert(offsetof(OverlayDesc, name_length) == 8);
static_assert(offsetof(OverlayDesc, chord) == 16);
static_assert(offsetof(OverlayDesc, create) == 24);

/// Kinds of prompts.
enum class PromptKind : std::uint8_t { MessageBox = 0, KeyboardInput = 1 };

/// The longest keyboard input a prompt takes, in bytes (64 KiB). A line typed by a
/// person never comes near it; a larger `max_length` is cut to it, so that what a
/// caller asks for never decides how much memory the field takes.
inline constexpr std::uint32_t kPromptMaxLengthLimit = 65536;

/// A prompt request.
struct PromptRequest {
  std::string title;                 ///< popup title; may be empty
  std::string message;               ///< text above the controls; may be empty
  std::vector<std::string> buttons;  ///< message-box buttons; may be empty
  PromptKind kind = PromptKind::MessageBox;  ///< message box or keyboard input
  std::string default_text;          ///< initial text of a keyboard input
  std::uint32_t max_length = 0;      ///< longest input in bytes; 0 for 1024; at most kPromptMaxLengthLimit
};

/// A prompt's answer.
struct PromptResult {
  bool cancelled = true;   ///< ended without an answer or with Cancel
  std::int32_t button = 0; ///< pressed message-box button
  std::string text;        ///< entered text of a keyboard input
};

/// Receives a prompt's answer exactly once.
using PromptCallback = std::move_only_function<void(PromptResult)>;

}  // namespace tov::ui
