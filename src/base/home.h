// The user's home folder, for "~" in path settings and the XDG defaults.
#pragma once

#include <filesystem>

namespace tov::internal {

/// $HOME when it is an absolute path, else the password database's entry
/// for this user; empty when neither is known.
std::filesystem::path HomeFolder();

}  // namespace tov::internal
