// Where the host keeps its files, and how they are written safely.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/settings.h"

namespace tov {

/// The path settings of the process, scope "paths". On Linux they follow
/// the XDG conventions: the configuration file defaults to
/// $XDG_CONFIG_HOME/tolvane/config.toml (~/.config/...), the user data
/// folder to $XDG_DATA_HOME/tolvane (~/.local/share/...). The host may
/// override them like any other setting.
class TOV_BASE_API PathSettings final : public SettingOwner {
 public:
  PathSettings();
  ~PathSettings() override;
  /// The configuration file ("paths.config_file").
  Setting<std::filesystem::path> config_file;
  /// The folder for user data such as the console history ("paths.user_data_dir").
  Setting<std::filesystem::path> user_data_dir;
};

/// The process's path settings (created on first use, never destroyed
/// before the library unloads). Threads: any.
TOV_BASE_API PathSettings& GetPathSettings();

namespace platform {
/// Replaces the file at `path` with `bytes` atomically: the bytes go to a
/// temporary file in the same folder, which is flushed to disk and renamed
/// over the target, so a crash leaves either the old or the new file. The
/// folder is created when missing. A symbolic link is followed (the file it
/// points to is replaced, the link stays); links that form a loop are ELOOP,
/// and a file that its permission bits keep from being written (no write bit
/// at all, even for root) is EACCES: both leave everything as it was. Errors
/// carry the OS error number.
/// Threads: any (writers of the same file race: the last rename wins).
TOV_BASE_API Result<void> WriteHostFile(const std::filesystem::path& path, std::span<const std::byte> bytes);
/// The same for text. Threads: any.
TOV_BASE_API Result<void> WriteHostFile(const std::filesystem::path& path, std::string_view text);
}  // namespace platform

}  // namespace tov
