// The path settings of the process, and the home folder.
//
// Defaults follow the XDG base directory rules: $XDG_CONFIG_HOME and
// $XDG_DATA_HOME are used only when set to an absolute path; unset, empty
// or relative values fall back to ~/.config and ~/.local/share.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "home.h"
#include "tov/base/paths.h"

namespace tov {

namespace internal {

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace internal

namespace {

// $variable when absolute, else the home folder joined with `fallback`
// (kept as "~/..." when no home folder is known, for ResolveSettingPath).
std::filesystem::path XdgBase(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  const std::filesystem::path home = internal::HomeFolder();
  if (home.empty()) return std::filesystem::path("~") / fallback;
  return home / fallback;
}

}  // namespace

PathSettings::PathSettings()
    : SettingOwner("paths"),
      config_file(*this, "config_file", XdgBase("XDG_CONFIG_HOME", ".config") / "tolvane" / "config.toml",
                  "Configuration file"),
      user_data_dir(*this, "user_data_dir", XdgBase("XDG_DATA_HOME", ".local/share") / "tolvane",
                    "Folder for user data such as the console history") {}

PathSettings::~PathSettings() = default;

PathSettings& GetPathSettings() {
  // Never destroyed: the settings registry, the console and static
  // destructors of other libraries may still look at it during exit.
  static PathSettings* settings = new PathSettings;
  return *settings;
}

}  // namespace tov
