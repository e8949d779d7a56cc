// The configuration file's TOML side: reading a file into flat entries
// ("ui.bind.console" = "`") and writing settings back as nested tables.
// Internal to the host services library.
#pragma once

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

/// Parses TOML text (the file's name is only used in messages).
Result<ConfigFile> ParseConfigText(std::string_view text, const std::filesystem::path& path);

/// Builds the document SaveToFile writes.
class ConfigWriter {
 public:
  /// Places a setting's text under its full name, typed after the setting's type.
  /// Returns false when the name was already taken.
  bool AddSetting(std::string_view full_name, SettingType type, std::string_view text);
  /// Copies a loaded entry unchanged under its original keys.
  bool AddLoaded(const ConfigEntry& entry, const toml::table& document);
  /// The TOML text, after `header` (a comment block from LeadingComments) when it is not empty.
  std::string Render(std::string_view header = {}) const;

 private:
  // The table the last of `keys` goes into, creating tables on the way. A
  // key that already holds a value cannot become a table: the rest of the
  // keys then form one dotted key there, which reads back as the same name.
  toml::table& ParentFor(std::span<const std::string> keys, std::string& last_key);
  toml::table root_;
};

}  // namespace tov::host::detail
