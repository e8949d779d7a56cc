// The module's side of its look: the record and ApplyDefaultStyle are public
// (tov/ui/style.h, for hosts using GetTheme); what only the module needs is here.
#pragma once

#include "tov/ui/style.h"

namespace tov::ui {

/// Whether the palettes or the metrics of two themes differ in any float
/// (the overlay styles are not compared: they reach no ImGui style value).
bool StyleDiffers(const UIStyle& a, const UIStyle& b) noexcept;

}  // namespace tov::ui
