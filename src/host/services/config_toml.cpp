// Reading and writing the TOML configuration file.
//
// Reading flattens the document: tables nest by dots, so `[ui.bind]
// console = "`"` is the entry "ui.bind.console" with the text "`". Scalars of
// every TOML type become setting text; arrays and empty tables are kept as
// entries without text, so that a save can write them back unchanged.
//
// Writing is done here rather than by toml++'s formatter, which writes some
// keys (one holding an apostrophe or a tab) in forms no TOML reader accepts,
// and whose layout code converts floats such as inf, nan or 0.001 inside
// arrays to an unsigned integer (undefined behaviour). A file that does not load again
// costs the user every setting at the next start, so every text is written as
// a basic (double-quoted) string with every control character escaped, every
// key that is not bare likewise, and every float in a form that reads back
// bit for bit.
#include "config_toml.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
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
    const auto line = static_cast<std::uint32_t>(node.source().begin.line);
    if (const toml::table* sub = node.as_table()) {
      if (sub->empty()) {
        out.push_back(ConfigEntry{Join(keys), keys, std::nullopt, "a table", line});
      } else {
        Flatten(*sub, keys, out);
      }
    } else if (node.is_array()) {
      out.push_back(ConfigEntry{Join(keys), keys, std::nullopt, "an array", line});
    } else {
      out.push_back(ConfigEntry{Join(keys), keys, ScalarText(node), {}, line});
    }
    keys.pop_back();
  }
}

// ---------------------------------------------------------------------------
// Writing TOML text
// ---------------------------------------------------------------------------

bool IsBareKey(std::string_view key) noexcept {
  if (key.empty()) return false;
  for (char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}


void AppendKey(std::string& out, std::string_view key) {
  if (IsBareKey(key)) {
    out += key;
  } else {
    AppendBasicString(out, key);
  }
}

void AppendFloat(std::string& out, double value) {
  if (std::isnan(value)) {
    out += std::signbit(value) ? "-nan" : "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // The shortest text that reads back to this value; TOML wants a point or an
  // exponent in a float, so "60" becomes "60.0".
  std::string text = tov::detail::RenderSetting(value);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  out += text;
}

void AppendInline(std::string& out, const toml::node& node);

void AppendInlineTable(std::string& out, const toml::table& table) {
  if (table.empty()) {
    out += "{}";
    return;
  }
  out += "{ ";
  bool first = true;
  for (auto&& [key, value] : table) {
    if (!first) out += ", ";
    first = false;
    AppendKey(out, key.str());
    out += " = ";
    AppendInline(out, value);
  }
  out += " }";
}

void AppendInline(std::string& out, const toml::node& node) {
  if (const auto* s = node.as_string()) {
    AppendBasicString(out, s->get());
  } else if (const auto* i = node.as_integer()) {
    out += fmt::format("{}", i->get());
  } else if (const auto* f = node.as_floating_point()) {
    AppendFloat(out, f->get());
  } else if (const auto* b = node.as_boolean()) {
    out += b->get() ? "true" : "false";
  } else if (const auto* a = node.as_array()) {
    out.push_back('[');
    for (std::size_t n = 0; n < a->size(); ++n) {
      if (n != 0) out += ", ";
      AppendInline(out, *a->get(n));
    }
    out.push_back(']');
  } else if (const auto* t = node.as_table()) {
    AppendInlineTable(out, *t);
  } else {
    // Dates and times: toml++ writes their TOML form ("1979-05-27T07:32:00Z").
    std::ostringstream text;
    node.visit([&text](const auto& value) { text << value; });
    out += text.str();
  }
}

// A table as a [header] with its values, then its sub-tables. A table that
// holds only sub-tables needs no header of its own; an empty one does, or it
// would vanish.
void AppendTable(std::string& out, const toml::table& table, std::vector<std::string>& path) {
  bool has_values = false;
  bool has_tables = false;
  for (auto&& [key, node] : table) (node.is_table() ? has_tables : has_values) = true;
  if (!path.empty() && (has_values || !has_tables)) {
    if (!out.empty()) out.push_back('\n');
    out.push_back('[');
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (i != 0) out.push_back('.');
      AppendKey(out, path[i]);
    }
    out += "]\n";
  }
  for (auto&& [key, node] : table) {
    if (node.is_table()) continue;
    AppendKey(out, key.str());
    out += " = ";
    AppendInline(out, node);
    out.push_back('\n');
  }
  for (auto&& [key, node] : table) {
    const toml::table* sub = node.as_table();
    if (sub == nullptr) continue;
    path.emplace_back(key.str());
    AppendTable(out, *sub, path);
    path.pop_back();
  }
}

// The table the last of `keys` goes into, creating tables on the way. A key
// that already holds a value cannot become a table: the rest of the keys then
// form one dotted key there, which reads back as the same name.
toml::table& ParentFor(toml::table& root, std::span<const std::string> keys, std::string& last_key) {
  toml::table* table = &root;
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

}  // namespace

void AppendBasicString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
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

namespace {

// The scan of FindMisplacedNonAscii: a small lexer of TOML that knows only where
// strings and comments start and end, one function per place a byte can be in.
class NonAsciiScan {
 public:
  explicit NonAsciiScan(std::string_view text) : text_(text) {
    // A byte-order mark at the very start is not part of the document.
    if (text_.starts_with("\xEF\xBB\xBF")) i_ = 3;
  }

  // The line of the first misplaced non-ASCII byte, or 0.
  std::uint32_t Run() {
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == '\n') ++line_;
      bool found = false;
      bool advance = true;
      switch (in_) {
        case In::Code: found = Code(c, advance); break;
        case In::Comment: Comment(c); break;
        case In::Basic: Basic(c); break;
        case In::Literal: Literal(c); break;
        case In::MultiBasic: found = MultiBasic(c, advance); break;
        case In::MultiLiteral: MultiLiteral(c, advance); break;
      }
      if (found) return line_;
      if (advance) ++i_;
    }
    return 0;
  }

 private:
  enum class In { Code, Comment, Basic, Literal, MultiBasic, MultiLiteral };

  char At(std::size_t n) const { return n < text_.size() ? text_[n] : '\0'; }
  static bool IsAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool NonAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

  void AtLineStart() {
    in_key_ = brackets_.empty();
    may_open_ = true;
  }

  // Closes a multi-line string: three quotes, and up to two more that belong to
  // its text (a string may end in one or two quote characters).
  void CloseMulti(char quote) {
    std::size_t run = 0;
    while (At(i_ + run) == quote && run < 5) ++run;
    i_ += run;
    in_ = In::Code;
  }

  // True when `c` is a misplaced non-ASCII byte.
  bool Code(char c, bool& advance) {
    if (NonAscii(c)) return true;
    if (in_bare_) {
      // A bare value (number, date, boolean, or a stray word) runs to the first
      // character that ends a value; toml++ reads quotes, '=' and brackets in it as
      // part of it.
      if (c == ' ' || c == '\t' || c == '\r') {
        in_bare_ = false;
        may_open_ = false;
        return false;
      }
      if (c == '\n') {
        in_bare_ = false;
        AtLineStart();
        return false;
      }
      if (c != ',' && c != ']' && c != '}' && c != '#') return false;
      in_bare_ = false;
    }
    if (c == '#') {
      in_ = In::Comment;
    } else if ((c == '"' || c == '\'') && may_open_) {
      const bool multi = At(i_ + 1) == c && At(i_ + 2) == c;
      in_ = c == '"' ? (multi ? In::MultiBasic : In::Basic) : (multi ? In::MultiLiteral : In::Literal);
      may_open_ = false;
      if (multi) {
        i_ += 3;
        advance = false;
      }
    } else if (c == '\n') {
      AtLineStart();
    } else if (c == ' ' || c == '\t' || c == '\r') {
      // Blanks keep what the last token allows.
    } else if (c == '=') {
      may_open_ = in_key_;
      in_key_ = false;
    } else if (c == '[' && in_key_) {
      // A table header ("[a]", "[[a]]"), whose keys may be quoted.
    } else if ((c == '[' || c == '{') && may_open_) {
      brackets_.push_back(c);
      in_key_ = c == '{';
    } else if ((c == ']' || c == '}') && !brackets_.empty()) {
      brackets_.pop_back();
      in_key_ = false;
      may_open_ = false;
    } else if (c == ',' && !brackets_.empty()) {
      in_key_ = brackets_.back() == '{';
      may_open_ = true;
    } else if (c == '.' && in_key_) {
      may_open_ = true;
    } else {
      // Part of a bare key, the start of a bare value, or a stray character.
      in_bare_ = !in_key_ && may_open_;
      may_open_ = false;
    }
    return false;
  }

  void Comment(char c) {
    if (c == '\n') {
      in_ = In::Code;
      AtLineStart();
    }
  }

  void Basic(char c) {
    if (c == '\\') {
      // The escaped character stays in the string; a line break ends it anyway.
      if (At(i_ + 1) != '\n') ++i_;
    } else if (c == '"') {
      in_ = In::Code;
    } else if (c == '\n') {
      in_ = In::Code;
      AtLineStart();
    }
  }

  void Literal(char c) {
    if (c == '\'') {
      in_ = In::Code;
    } else if (c == '\n') {
      in_ = In::Code;
      AtLineStart();
    }
  }

  bool MultiBasic(char c, bool& advance) {
    if (c == '\\') {
      // toml++ checks the escaped character, and after a line-ending backslash
      // every character up to the next text, for Unicode white space: a non-ASCII
      // one there reaches its undefined behaviour.
      advance = false;
      if (NonAscii(At(i_ + 1))) return true;
      if (IsAsciiBlank(At(i_ + 1))) {
        ++i_;
        while (i_ < text_.size() && IsAsciiBlank(text_[i_])) {
          if (text_[i_] == '\n') ++line_;
          ++i_;
        }
        return NonAscii(At(i_));
      }
      i_ += 2;
      return false;
    }
    if (c == '"' && At(i_ + 1) == '"' && At(i_ + 2) == '"') {
      CloseMulti('"');
      advance = false;
    }
    return false;
  }

  void MultiLiteral(char c, bool& advance) {
    if (c == '\'' && At(i_ + 1) == '\'' && At(i_ + 2) == '\'') {
      CloseMulti('\'');
      advance = false;
    }
  }

  std::string_view text_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  In in_ = In::Code;
  // Where a quote opens a string: toml++ reads one only where a key or a value starts
  // (a line's start, after a key's '=' or '.', an array's '[' or ',', an inline table's
  // '{' or ','); a quote elsewhere is a stray byte, inside a bare value even one that
  // toml++ reads on through, checking each character.
  bool may_open_ = true;
  bool in_key_ = true;            // between a line's start (or '{', or ',' in one) and '='
  bool in_bare_ = false;          // inside a bare value
  std::vector<char> brackets_;    // the arrays and inline tables open around here
};

}  // namespace

std::uint32_t FindMisplacedNonAscii(std::string_view text) { return NonAsciiScan(text).Run(); }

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
  if (const std::uint32_t line = FindMisplacedNonAscii(text); line != 0) {
    return MakeError(ErrorCode::ParseError,
                     fmt::format("cannot load {}, line {}: a character that is not ASCII stands outside a quoted "
                                 "string or a comment",
                                 path.string(), line));
  }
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
  // A configuration file is a few kilobytes; one near the bound is not one (a path
  // setting pointed at a disk image, say) and is refused, not read whole into memory
  // and handed to the parser. Read in pieces, so a file that grows while it is read
  // is held to the bound as well.
  std::string text;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec) text.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kMaxConfigBytes + 1)));
  char piece[1 << 16];
  while (text.size() <= kMaxConfigBytes) {
    in.read(piece, sizeof piece);
    text.append(piece, static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  if (text.size() > kMaxConfigBytes) {
    return MakeError(ErrorCode::IoError,
                     fmt::format("cannot read {}, it has more than the {} bytes allowed", path.string(), kMaxConfigBytes));
  }
  if (in.bad()) {
    const int error = errno;
    return MakeError(ErrorCode::IoError, fmt::format("cannot read {}, {}", path.string(), std::strerror(error)),
                     static_cast<std::uint32_t>(error));
  }
  return ParseConfigText(text, path);
}

bool ConfigWriter::AddSetting(std::string_view full_name, SettingType type, std::string_view text) {
  const std::vector<std::string> keys = SplitName(full_name);
  return AddSetting(full_name, keys, type, text);
}

bool ConfigWriter::AddSetting(std::string_view full_name, std::span<const std::string> keys, SettingType type,
                              std::string_view text) {
  if (keys.empty() || std::find(setting_names_.begin(), setting_names_.end(), full_name) != setting_names_.end()) {
    return false;
  }
  auto add = [&](auto&& value) {
    setting_names_.emplace_back(full_name);
    pending_.push_back(Pending{std::vector<std::string>(keys.begin(), keys.end()), values_.size()});
    values_.push_back(std::forward<decltype(value)>(value));
    return true;
  };
  switch (type) {
    case SettingType::Bool: {
      bool value = false;
      if (tov::detail::ParseSetting(text, value)) return add(value);
      break;
    }
    case SettingType::I32:
    case SettingType::I64: {
      std::int64_t value = 0;
      if (tov::detail::ParseSetting(text, value)) return add(value);
      break;
    }
    case SettingType::U32:
    case SettingType::U64: {
      // TOML integers are signed 64-bit; larger values stay text, which the
      // setting reads back just the same.
      std::uint64_t value = 0;
      if (tov::detail::ParseSetting(text, value) &&
          value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return add(static_cast<std::int64_t>(value));
      }
      break;
    }
    case SettingType::F64: {
      double value = 0.0;
      if (tov::detail::ParseSetting(text, value)) return add(value);
      break;
    }
    case SettingType::String:
    case SettingType::Path:
    default:
      break;
  }
  return add(std::string(text));
}

bool ConfigWriter::AddLoaded(const ConfigEntry& entry, const toml::table& document) {
  if (entry.keys.empty()) return false;
  const toml::node* node = &document;
  for (const auto& key : entry.keys) {
    const toml::table* table = node->as_table();
    node = table != nullptr ? table->get(key) : nullptr;
    if (node == nullptr) return false;
  }
  pending_.push_back(Pending{entry.keys, values_.size()});
  node->visit([&](const auto& value) { values_.push_back(value); });
  return true;
}

std::string ConfigWriter::Render(std::string_view header) const {
  // Shortest key paths first (see the class comment); ties keep the order added.
  std::vector<const Pending*> order;
  order.reserve(pending_.size());
  for (const Pending& p : pending_) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(),
                   [](const Pending* a, const Pending* b) { return a->keys.size() < b->keys.size(); });
  toml::table root;
  for (const Pending* p : order) {
    std::string last;
    toml::table& parent = ParentFor(root, p->keys, last);
    const toml::node* value = values_.get(p->slot);
    if (value == nullptr || parent.contains(last)) continue;
    value->visit([&](const auto& v) { parent.insert(last, v); });
  }

  std::string body;
  std::vector<std::string> path;
  AppendTable(body, root, path);
  if (header.empty()) return body;
  std::string text(header);
  if (text.back() != '\n') text.push_back('\n');
  if (!body.empty()) text.push_back('\n');
  return text + body;
}

}  // namespace tov::host::detail
