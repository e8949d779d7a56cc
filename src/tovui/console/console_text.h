// Small text helpers shared by the console's parts.
#pragma once

#include <string_view>

namespace tov::ui {

/// The four bytes the console treats as blanks at the ends of a line: space, tab, LF, CR.
constexpr bool IsConsoleBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// `text` without leading and trailing console blanks.
constexpr std::string_view TrimConsoleBlanks(std::string_view text) noexcept {
  while (!text.empty() && IsConsoleBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsConsoleBlank(text.back())) text.remove_suffix(1);
  return text;
}

/// `text` without leading console blanks.
constexpr std::string_view TrimLeadingConsoleBlanks(std::string_view text) noexcept {
  while (!text.empty() && IsConsoleBlank(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace tov::ui
