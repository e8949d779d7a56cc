// Apply-mode texts, indexed by the code stored in a setting's constraints.
#include "apply_mode.h"

namespace tov::ui {

std::string_view ApplyModeText(std::uint8_t code) noexcept {
  switch (code) {
    case 0: return "Changes apply immediately";
    case 1: return "Requires restart to take effect";
    case 2: return "Read only after startup";
    case 3: return "Read only after the title launches";
    default: return {};
  }
}

}  // namespace tov::ui
