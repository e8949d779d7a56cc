// A parse of TOML text by toml++'s parser as compiled into the fuzz target (see the .cpp).
#pragma once

#include <string_view>

namespace tov::fuzz {

/// Whether toml++ parses the text; never throws.
bool ProbeTomlParse(std::string_view text);

}  // namespace tov::fuzz
