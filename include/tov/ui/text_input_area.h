// Where text is being typed in the window, for an input method's candidate
// window: an interface a UI driver may offer beside tov::ui::IUIDriver.
#pragma once

#include <cstdint>

#include "tov/base/export.h"
#include "tov/base/interface.h"

namespace tov::ui {

/// A rectangle in window pixels (the units of IUIDriver::GetWindowSize).
struct TextInputRect {
  std::int32_t x = 0;       ///< left edge
  std::int32_t y = 0;       ///< top edge
  std::int32_t width = 0;   ///< width
  std::int32_t height = 0;  ///< height (one line of text)

  /// The same place and size.
  friend bool operator==(const TextInputRect&, const TextInputRect&) = default;
};

/// "tov::ui::ITextInputArea" version 1: the place of the text being typed, so
/// that an input method shows its candidate window next to it. A UI driver
/// that can do this derives from it as well as from IUIDriver (the driver's
/// slots stay as they are); a module finds it on the driver it holds with
/// dynamic_cast, whose type information libtovbase exports once. A driver
/// without it simply leaves the candidate window where the platform puts it.
/// A later version is a new class beside this one, never a change of it.
class TOV_BASE_API ITextInputArea : public IInterface {
 public:
  /// The interface's name.
  static constexpr const char* kName = "tov::ui::ITextInputArea";
  /// The interface's version.
  static constexpr std::uint32_t kVersion = 1;

  ~ITextInputArea() override;
  /// Sets the area of the focused text field: `area` is the caret's line, in
  /// window pixels; `cursor` is the caret's offset from the area's left edge.
  /// Called while text input is on, whenever the place changes. Threads: UI thread.
  virtual void SetTextInputArea(const TextInputRect& area, std::int32_t cursor) = 0;  // 2
};

}  // namespace tov::ui
