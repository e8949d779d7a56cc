// toml++'s parser compiled into the fuzz target itself, so that the sanitizers see inside
// it: the system's toml++ is a shared library built without them. The configuration
// fuzzer runs every text the loader's own check lets through this parser, so a text that
// still reaches the parser's undefined behaviour is reported where it happens.
#undef TOML_HEADER_ONLY
#define TOML_HEADER_ONLY 1
#undef TOML_SHARED_LIB
#include <toml++/toml.h>

#include "toml_probe.h"

namespace tov::fuzz {

bool ProbeTomlParse(std::string_view text) {
  try {
    (void)toml::parse(text, std::string_view("probe.toml"));
    return true;
  } catch (const toml::parse_error&) {
    return false;
  }
}

}  // namespace tov::fuzz
