// Reading and writing the TOML configuration file.
//
// Reading flattens the document: tables nest by dots, so `[ui.bind]
// console = "`"` is the entry "ui.bind.console" with the text "`". Scalars of
// every TOML type become setting text; arrays and empty tables are kept as
// entries without text, so that a save can write them back unchanged.
//
// Writing uses basic (double-quoted) strings only. toml++ would write a text
// holding a line break as a single-quoted literal string with the raw break
// in it, which no TOML reader accepts: the next start would refuse the whole
// file. Basic strings escape every control character and read back exactly.
#include "config_toml.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <fmt/format.h>

namespace tov::host::detail {
namespace {

std::string Join(std::span<const std::string> keys) {
  std::string name;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i != 0) name.push_back('.');
    name += keys[i];
  }
  return name;
}

std::vector<std::string> SplitName(std::string_view name) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) {
      keys.emplace_back(name.substr(start));
      return keys;
    }
    keys.emplace_back(name.substr(start, dot - start));
    start = dot + 1;
  }
}

std::string ScalarText(const toml::node& node) {
  if (auto* s = node.as_string()) return s->get();
  if (auto* i = node.as_integer()) return fmt::format("{}", i->get());
  if (auto* f = node.as_floating_point()) return tov::detail::RenderSetting(f->get());
  if (auto* b = node.as_boolean()) return b->get() ? "true" : "false";
  // Dates and times: their TOML form ("1979-05-27", "07:32:00", ...).
  std::ostringstream out;
  node.visit([&out](const auto& value) { out << value; });
  return out.str();
}

void Flatten(const toml::table& table, std::vector<std::string>& keys, std::vector<ConfigEntry>& out) {
  for (auto&& [key, node] : table) {
    keys.emplace_back(key.str());
    if (const toml::table* sub = node.as_table()) {
      if (sub->empty()) {
        out.push_back(ConfigEntry{Join(keys), keys, std::nullopt, "a table"});
      } else {
        Flatten(*sub, keys, out);
      }
    } else if (node.is_array()) {
      out.push_back(ConfigEntry{Join(keys), keys, std::nullopt, "an array"});
    } else {
      out.push_back(ConfigEntry{Join(keys), keys, ScalarText(node), {}});
    }
    keys.pop_back();
  }
}

}  // namespace

std::string LeadingComments(std::string_view text) {
  std::size_t end = 0;  // just past the last comment line of the block
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t eol = text.find('\n', at);
    const std::size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
    std::string_view line = text.substr(at, next - at);
    std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
      at = next;  // a blank line may sit between comments
      continue;
    }
    if (line[first] != '#') break;
    end = next;
    at = next;
  }
  std::string header(text.substr(0, end));
  if (!header.empty() && header.back() != '\n') header.push_back('\n');
  return header;
}

Result<ConfigFile> ParseConfigText(std::string_view text, const std::filesystem::path& path) {
  toml::table document;
  try {
    document = toml::parse(text, path.string());
  } catch (const toml::parse_error& error) {
    return MakeError(ErrorCode::ParseError, fmt::format("cannot load {}, line {}: {}", path.string(),
                                                         error.source().begin.line, error.description()));
  } catch (const std::exception& error) {
    return MakeError(ErrorCode::ParseError, fmt::format("cannot load {}, {}", path.string(), error.what()));
  }
  ConfigFile file;
  std::vector<std::string> keys;
  Flatten(document, keys, file.entries);
  file.document = std::make_shared<const toml::table>(std::move(document));
  file.header = LeadingComments(text);
  return file;
}

Result<ConfigFile> ReadConfigFile(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    ConfigFile file;
    file.document = std::make_shared<const toml::table>();
    file.missing = true;
    return file;
  }
  if (ec) {
    return MakeError(ErrorCode::IoError, fmt::format("cannot read {}, {}", path.string(), ec.message()),
                     static_cast<std::uint32_t>(ec.value()));
  }
  if (status.type() != std::filesystem::file_type::regular) {
    return MakeError(ErrorCode::IoError, fmt::format("cannot read {}, it is not a regular file", path.string()));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int error = errno;
    return MakeError(ErrorCode::IoError, fmt::format("cannot read {}, {}", path.string(), std::strerror(error)),
                     static_cast<std::uint32_t>(error));
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    const int error = errno;
    return MakeError(ErrorCode::IoError, fmt::format("cannot read {}, {}", path.string(), std::strerror(error)),
                     static_cast<std::uint32_t>(error));
  }
  return ParseConfigText(bytes.str(), path);
}

toml::table& ConfigWriter::ParentFor(std::span<const std::string> keys, std::string& last_key) {
  toml::table* table = &root_;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    toml::node* existing = table->get(keys[i]);
    if (existing == nullptr) {
      auto [it, inserted] = table->insert(keys[i], toml::table{});
      table = it->second.as_table();
      continue;
    }
    if (toml::table* sub = existing->as_table()) {
      table = sub;
      continue;
    }
    last_key = Join(keys.subspan(i));
    return *table;
  }
  last_key = keys.empty() ? std::string() : keys.back();
  return *table;
}

bool ConfigWriter::AddSetting(std::string_view full_name, SettingType type, std::string_view text) {
  const std::vector<std::string> keys = SplitName(full_name);
  std::string last;
  toml::table& parent = ParentFor(keys, last);
  switch (type) {
    case SettingType::Bool: {
      bool value = false;
      if (tov::detail::ParseSetting(text, value)) return parent.insert(last, value).second;
      break;
    }
    case SettingType::I32:
    case SettingType::I64: {
      std::int64_t value = 0;
      if (tov::detail::ParseSetting(text, value)) return parent.insert(last, value).second;
      break;
    }
    case SettingType::U32:
    case SettingType::U64: {
      // TOML integers are signed 64-bit; larger values stay text, which the
      // setting reads back just the same.
      std::uint64_t value = 0;
      if (tov::detail::ParseSetting(text, value) &&
          value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return parent.insert(last, static_cast<std::int64_t>(value)).second;
      }
      break;
    }
    case SettingType::F64: {
      double value = 0.0;
      if (tov::detail::ParseSetting(text, value)) return parent.insert(last, value).second;
      break;
    }
    case SettingType::String:
    case SettingType::Path:
    default:
      break;
  }
  return parent.insert(last, std::string(text)).second;
}

bool ConfigWriter::AddLoaded(const ConfigEntry& entry, const toml::table& document) {
  if (entry.keys.empty()) return false;
  const toml::node* node = &document;
  for (const auto& key : entry.keys) {
    const toml::table* table = node->as_table();
    node = table != nullptr ? table->get(key) : nullptr;
    if (node == nullptr) return false;
  }
  std::string last;
  toml::table& parent = ParentFor(entry.keys, last);
  bool inserted = false;
  node->visit([&](const auto& value) { inserted = parent.insert(last, value).second; });
  return inserted;
}

std::string ConfigWriter::Render(std::string_view header) const {
  std::ostringstream out;
  // No allow_literal_strings: see the top of this file.
  constexpr auto flags = toml::format_flags::allow_unicode_strings | toml::format_flags::allow_binary_integers |
                         toml::format_flags::allow_octal_integers | toml::format_flags::allow_hexadecimal_integers;
  out << toml::toml_formatter(root_, flags);
  std::string body = out.str();
  if (!body.empty() && body.back() != '\n') body.push_back('\n');
  if (header.empty()) return body;
  std::string text(header);
  if (text.back() != '\n') text.push_back('\n');
  if (!body.empty()) text.push_back('\n');
  return text + body;
}

}  // namespace tov::host::detail
