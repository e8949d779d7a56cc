// The numeric range of a setting, set by its owner while it builds its settings.
#pragma once

#include "tov/base/settings.h"

namespace tov::ui {

/// Bounds `setting` to [minimum, maximum]; values outside are refused. Only while the
/// owner constructs its settings, as every constraint edit.
inline void SetBounds(SettingBase& setting, double minimum, double maximum) noexcept {
  SettingConstraints& constraints = setting.EditConstraints();
  constraints.minimum = minimum;
  constraints.maximum = maximum;
}

}  // namespace tov::ui
