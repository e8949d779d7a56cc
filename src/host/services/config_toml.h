// The configuration file's TOML side: reading a file into flat entries
// ("ui.bind.console" = "`") and writing settings back as nested tables.
// Internal to the host services library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "tov/base/error.h"
#include "tov/base/settings.h"

namespace tov::host::detail {

/// One leaf of a loaded file.
struct ConfigEntry {
  std::string name;               ///< keys joined with '.': the setting's full name
  std::vector<std::string> keys;  ///< the keys as written in the file
  std::optional<std::string> text;  ///< the value as setting text; none for arrays and empty tables
  std::string_view kind;          ///< "an array" or "a table" when `text` is none
  std::uint32_t line = 0;         ///< where the value stands in the file (1 is the first line)
};

/// A loaded file.
struct ConfigFile {
  std::shared_ptr<const toml::table> document;  ///< the parsed file (empty when missing)
  std::vector<ConfigEntry> entries;             ///< its leaves
  std::string header;                           ///< its leading comment block, as written (see LeadingComments)
  bool missing = false;                         ///< the file did not exist
};

/// The comment lines at the very top of a TOML text, before its first key or
/// table, with the blank lines between them, ending in a newline; empty when
/// the text does not begin with a comment. The parser drops comments, so this
/// block is the part of them a save can give back.
std::string LeadingComments(std::string_view text);

/// Reads and parses a file. Missing: an empty ConfigFile with `missing` set.
/// Unreadable: IoError. Malformed: ParseError "cannot load {file}, line {n}: {reason}".
Result<ConfigFile> ReadConfigFile(const std::filesystem::path& path);

/// The largest configuration file read; a larger one is an IoError "cannot read {file}, it has
/// more than the {bound} bytes allowed".
inline constexpr std::size_t kMaxConfigBytes = std::size_t{16} << 20;

/// Parses TOML text (the file's name is only used in messages).
Result<ConfigFile> ParseConfigText(std::string_view text, const std::filesystem::path& path);

/// The first line holding a byte that is not ASCII outside a quoted string or a
/// comment, or right after a backslash in a multi-line string, with the reason;
/// 0 when there is none. Such bytes are never valid TOML there, and toml++ 3.3
/// reaches undefined behaviour on some of them, so the text is refused before
/// the parser sees it.
std::uint32_t FindMisplacedNonAscii(std::string_view text);

/// Splits a full setting name into its keys at the dots.
std::vector<std::string> SplitName(std::string_view name);

/// Appends `text` as a TOML basic string: in double quotes, with quotes, backslashes and
/// control characters escaped, so it reads back as exactly `text`.
void AppendBasicString(std::string& out, std::string_view text);

/// Builds the document SaveToFile writes. Values are collected first and
/// placed when rendering, the shortest key paths first: a value that sits
/// where other names continue (`ui.bind` beside `ui.bind.console`) keeps its
/// key, and the longer names become dotted keys there, which read back as the
/// same names. The text is written by this class itself (see the .cpp).
class ConfigWriter {
 public:
  /// Places a setting's text under `keys` (the loaded entry's keys, or the
  /// name split at its dots), typed after the setting's type. Returns false
  /// when a setting of that name was already added.
  bool AddSetting(std::string_view full_name, std::span<const std::string> keys, SettingType type,
                  std::string_view text);
  /// The same under the name split at its dots.
  bool AddSetting(std::string_view full_name, SettingType type, std::string_view text);
  /// Copies a loaded entry unchanged under its original keys.
  bool AddLoaded(const ConfigEntry& entry, const toml::table& document);
  /// The TOML text, after `header` (a comment block from LeadingComments) when it is not empty.
  std::string Render(std::string_view header = {}) const;

 private:
  struct Pending {
    std::vector<std::string> keys;
    std::size_t slot;  // index of its value in values_
  };
  std::vector<Pending> pending_;
  toml::array values_;  // one element per pending value
  std::vector<std::string> setting_names_;
};

}  // namespace tov::host::detail
