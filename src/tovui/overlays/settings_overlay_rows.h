// What the settings overlay computes before it draws: the category tree, which
// rows a filter shows, the numbers its editors start from and send, the colour
// of an apply mode (its text is in settings/apply_mode.h) and the legend of
// those colours, the texts of a save, and the key capture map of bind rows.
//
// Plain functions over plain data, so each rule can be tested without a frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "imgui.h"
#include "settings/apply_mode.h"
#include "tov/base/error.h"
#include "tov/base/settings.h"

namespace tov::ui {

/// One node of the category tree.
struct CatNode {
  std::string path;                                    ///< dotted path from the top, e.g. "ui.bind"
  std::string label;                                   ///< this node's own segment, e.g. "bind"
  std::map<std::string, CatNode, std::less<>> children;  ///< sub-categories, byte-wise by segment
  bool is_scope = false;                               ///< `path` is a whole category string
};

/// The categories, in byte-wise order.
using CategorySet = std::set<std::string, std::less<>>;
/// The top level of the category tree.
using CategoryMap = std::map<std::string, CatNode, std::less<>>;

/// Builds the tree of `categories` (each split at '.', segments kept as they are) into `root`.
void BuildCategoryTree(const CategorySet& categories, CategoryMap& root);

/// A command's category: its name up to the first '.', the whole name when it has none.
std::string_view CommandCategory(std::string_view name) noexcept;

/// Whether a row of `category` belongs to the selected category: equal, or below it
/// (`category` begins with `selected` and a '.'). Every row belongs to an empty selection.
bool InSelectedCategory(std::string_view category, std::string_view selected) noexcept;

/// Whether `lowered_search` (already lowered) occurs in `text` lowered (ASCII letters only).
bool ContainsLowered(std::string_view text, std::string_view lowered_search) noexcept;

/// The signed number a setting text seeds the signed editor with (0 when it reads no number).
std::int64_t SignedFromText(std::string_view text) noexcept;
/// The unsigned number a setting text seeds the unsigned editor with (0 when it reads no number).
std::uint64_t UnsignedFromText(std::string_view text) noexcept;
/// The double a setting text seeds the floating-point editor with (0 when it reads no number).
double DoubleFromText(std::string_view text) noexcept;

/// A signed edit raised to the minimum and lowered to the maximum, where present.
std::int64_t ClampSigned(std::int64_t value, const SettingConstraints& constraints) noexcept;
/// An unsigned edit raised to the minimum and lowered to the maximum, where present.
std::uint64_t ClampUnsigned(std::uint64_t value, const SettingConstraints& constraints) noexcept;
/// A floating-point edit raised to the minimum and lowered to the maximum, where present.
double ClampDouble(double value, const SettingConstraints& constraints) noexcept;

/// The double a user entered in the floating-point editor (read as DoubleFromText does,
/// around ASCII blanks); none when the text holds no digit, so that an emptied field
/// sends nothing.
std::optional<double> EnteredDouble(std::string_view text) noexcept;

/// At most `limit` bytes of `text`, cut before a UTF-8 sequence rather than inside one.
std::string_view CutAtCodePoint(std::string_view text, std::size_t limit) noexcept;

/// The text a floating-point edit sends: printf's "%f" of the value.
std::string DoubleText(double value);

/// The text a checkbox shows ticked: exactly "1", "yes" or "true".
bool TickedText(std::string_view text) noexcept;

/// The index into the style's apply-mode colours: 0, 1, 2 for codes 2 and 3, else 3.
std::size_t ApplyModeColorIndex(std::uint8_t code) noexcept;

/// One colour of the legend of name colours: the words drawn in it, and the apply-mode
/// codes `first_code` to `last_code` whose names have it.
struct NameColorLegendEntry {
  const char* label;
  std::uint8_t first_code;
  std::uint8_t last_code;
};
/// The legend of name colours, in the order drawn: at once, after a restart, read only.
std::span<const NameColorLegendEntry> NameColorLegend() noexcept;

/// The log line of a failed save: the message, then " (code N)" when the error carries
/// a system code; "Success" for an error whose code is none.
std::string SaveFailureText(const Error& error);

/// What the footer says of the last "Save to config", beside the button.
struct SaveNote {
  std::string text;     ///< empty: nothing to say
  bool failed = false;  ///< drawn in the error colour
  double until = 0.0;   ///< GUI time after which a success is no longer shown
};
/// How long a successful save is reported, in seconds. A failure is reported until the
/// next change or save: the file on disk is then still not what the window shows.
inline constexpr double kSaveNoteSeconds = 5.0;
/// The note of a save to `path` that gave `saved`, made at GUI time `now`.
SaveNote MakeSaveNote(const Result<void>& saved, const std::filesystem::path& path, double now);
/// Whether `note` is still shown at GUI time `now`.
bool SaveNoteShown(const SaveNote& note, double now) noexcept;

/// The virtual-key code a key found pressed during a capture binds, 0 for keys that
/// have none.
std::uint16_t CaptureKeyCode(ImGuiKey key) noexcept;
/// Keys the capture scan passes over: Escape (it cancels), the six modifier keys and
/// ImGui's own modifier state keys, which are pressed with them.
bool CaptureSkipsKey(ImGuiKey key) noexcept;
/// The virtual-key code of ImGui mouse button 0 to 4; 0 for any other button.
std::uint16_t CaptureMouseCode(int button) noexcept;
/// Whether the capture of a bind setting whose owner has `scope` takes a mouse button.
/// Not for the UI's own bindings (scope "ui.bind"): they run on key presses only, and a
/// click while capturing one of them keeps its chord.
bool CaptureTakesMouse(std::string_view scope) noexcept;

}  // namespace tov::ui
