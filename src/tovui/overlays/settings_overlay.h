// The settings overlay: every setting and console command of the host's
// settings registry, sorted into a tree of categories (the owners' scopes and
// the commands' prefixes), with a search box, an editor per value type, key
// capture for bind settings, and a button that saves the configuration file.
//
// Every change goes to the registry as text (SetSettingText), exactly as if it
// had been typed in the console; the overlay keeps no copy of any value between
// frames, so what it shows is always the registry's. What a frame lists stays
// pinned until the frame ends (SettingsAccess, where the host offers pins):
// another thread may unregister an owner meanwhile, but it cannot destroy it
// under the frame. What it keeps are the
// user's own choices in it: the search text, the selected category and the
// bind setting whose key is being captured; they survive hiding the overlay.
//
// Refused changes and failed saves are reported through the log (category
// "ui"), which the console shows. A save is also reported beside its button,
// where it was asked for: the file it wrote or why it could not.
//
// Threads: UI thread only, inside a GUI frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings_listing.h"
#include "dialogs/overlay_registry.h"
#include "overlays/settings_overlay_rows.h"
#include "tov/ui/dialog.h"

namespace tov {
class ConsoleCommand;
class SettingBase;
}  // namespace tov

namespace tov::ui {

struct UIStyle;

/// The standard overlay "settings".
class SettingsOverlayDialog final : public DialogBase {
 public:
  /// Capacity of the search box, its terminating NUL included.
  static constexpr std::size_t kSearchCapacity = 128;

  /// An overlay over the first five members of `context`; computes the configuration
  /// file's path from the base library's path settings.
  explicit SettingsOverlayDialog(const OverlayContext& context);
  ~SettingsOverlayDialog() override;

  /// Draws one frame of the overlay; always true (it is hidden through its key).
  bool Draw(ImGuiIO& io) override;

  IUISystem* ui_system;                     ///< borrowed: the style record
  ISettingsRegistry* settings_registry;     ///< borrowed: lists, changes and saves settings
  SettingsAccess settings_access;           ///< lists settings with their owners pinned
  hid::IInputBindings* input_bindings;      ///< borrowed, may be null: conflicts of bind rows
  hid::IInputSystem* input;                 ///< borrowed, may be null: text of a captured key
  hid::InputSettings* input_settings;       ///< borrowed, may be null: the flag that enables bind rows
  std::filesystem::path config_path;        ///< the file "Save to config" writes
  char search[kSearchCapacity] = {};        ///< the search text
  std::string selected_category;            ///< dotted path of the selected category; empty: all
  std::string capturing;                    ///< bind setting whose key is being captured; empty: none

 private:
  // One frame's rows and their filter, built at the start of Draw.
  struct Frame;
  // What the overlay read of the registry's listing (see settings_overlay.cpp).
  struct Listing;
  // A change or a command run that the user asked for in this frame; run once
  // every row of the frame has been drawn (see RunPending).
  struct Pending {
    enum class Kind : std::uint8_t { Change, Reset, Command };
    Kind kind = Kind::Change;
    std::string name;                  // the setting's or the command's name
    std::string text;                  // the setting's new text (Change)
    ConsoleCommand* command = nullptr; // the command to run (Command)
  };

  void DrawCategories(const Frame& frame);
  void DrawCategoryLevel(const CategoryMap& level, int depth);
  void DrawSettings(const Frame& frame, ImGuiIO& io);
  void DrawRowsInView(const Frame& frame, ImGuiIO& io);
  // True when the row is out of view and was passed over instead of built.
  bool PassSettingRow(SettingBase& setting);
  bool PassRow(std::string_view name, float height);
  void DrawSettingRow(const Frame& frame, SettingBase& setting, ImGuiIO& io);
  void DrawEditor(SettingBase& setting, const std::string& text);
  void DrawBindRow(const UIStyle& theme, SettingBase& setting, const std::string& text, ImGuiIO& io);
  void CaptureKey(ImGuiIO& io, std::string_view name, bool takes_mouse);
  void DrawConflictMarker(std::string_view name, const std::string& text, const UIStyle& theme);
  void DrawLegend(const UIStyle& theme);
  void DrawCommandRow(ConsoleCommand& command);
  void DrawFooter(const UIStyle& theme);
  // Asks for a text to be sent to the registry at the end of the frame.
  void Change(std::string_view name, std::string_view text);
  // Asks for a setting to be given its default back at the end of the frame.
  void Reset(std::string_view name);
  // Sends the frame's changes (a refusal is logged and changes nothing) and runs its commands.
  void RunPending();

  std::vector<Pending> pending_;  // empty between frames
  std::unique_ptr<Listing> listing_;  // made at the first frame
  bool edited_last_frame_ = false;    // a row of the pane was active last frame
  SaveNote save_note_;            // what the footer says of the last save
};

}  // namespace tov::ui
