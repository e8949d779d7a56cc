// ConsoleState: output, line execution and filters.
//
// [SECTION] construction
// [SECTION] output
// [SECTION] execution
// [SECTION] filters
#include "console/console_state.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "console/console_commands.h"
#include "console/console_text.h"
#include "tov/base/closest_name.h"

namespace tov::ui {

using log::Level;

namespace {

constexpr std::string_view kConsoleCategoryName = "console";

constexpr std::string_view kLevelNames[] = {"trace", "dev", "debug", "info", "warn", "error", "critical", "off"};

// The longest start of `text` of at most `limit` bytes that ends before a character
// starts: UTF-8 continuation bytes (10xxxxxx) after the cut belong to the character
// before it. Text that is not UTF-8 is cut at the limit after at most three steps back.
std::size_t Utf8CutPoint(std::string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u; ++back) --cut;
  return (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u ? limit : cut;
}

}  // namespace

std::string_view ConsoleLevelName(std::uint8_t level) noexcept {
  return kLevelNames[std::min<std::size_t>(level, std::size(kLevelNames) - 1)];
}

// ---------------------------------------------------------------------------
// [SECTION] construction
// ---------------------------------------------------------------------------

ConsoleState::ConsoleState(ISettingsRegistry* settings_registry, log::LogCaptureSink* capture,
                           std::filesystem::path history_file)
    : registry(settings_registry), capture_sink(capture), history_path(std::move(history_file)) {
  LoadHistory();
  history_cursor = history.size();
}

// ---------------------------------------------------------------------------
// [SECTION] output
// ---------------------------------------------------------------------------

void ConsoleState::PullCapturedMessages() {
  if (capture_sink == nullptr) return;
  last_sequence = capture_sink->CopySince(last_sequence, scratch);
  // Runs of messages usually share their category: one set lookup per run.
  const std::string* last_category = nullptr;
  for (log::CapturedMessage& message : scratch) {
    if (last_category == nullptr || *last_category != message.category) {
      last_category = &*seen_categories.insert(message.category).first;
    }
    if (message.text.find('\n') == std::string::npos) {
      // The common case: one line, whose texts the scratch message no longer needs.
      if (!message.text.empty()) AppendPiece(message.level, std::move(message.category), std::move(message.text));
    } else {
      AppendLines(message.level, message.category, message.text);
    }
  }
  scratch.clear();
  TrimOutput();
}

void ConsoleState::AppendLines(Level level, std::string_view category, std::string_view text) {
  if (text.empty()) return;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      AppendPiece(level, std::string(category), std::string(text.substr(start)));
      break;
    }
    AppendPiece(level, std::string(category), std::string(text.substr(start, end - start)));
    start = end + 1;  // a final line feed gives a final empty line
  }
  TrimOutput();
}

void ConsoleState::AppendConsoleLine(Level level, std::string_view text) {
  AppendLines(level, kConsoleCategoryName, text);
}

void ConsoleState::AppendPiece(Level level, std::string category, std::string text) {
  if (text.size() > kMaxLineBytes) {
    // A fresh string of the kept size: resizing would keep the whole buffer alive.
    text = std::string(text.data(), Utf8CutPoint(text, kMaxLineBytes));
  }
  ++line_counter;
  output_bytes_ += text.size() + category.size();
  output.push_back(ConsoleLine{level, std::move(category), std::move(text), line_counter});
  // Bounded as it grows, so a long pull never holds more than one line too many.
  if (output.size() > kMaxOutputLines || output_bytes_ > kMaxOutputBytes) TrimOutput();
}

void ConsoleState::DropFrontLine() {
  const ConsoleLine& line = output.front();
  // Never below zero, even if someone took lines out of `output` by hand.
  output_bytes_ -= std::min(output_bytes_, line.text.size() + line.category.size());
  output.pop_front();
}

void ConsoleState::TrimOutput() {
  // The newest line always stays: it is cut to kMaxLineBytes, far below the byte bound.
  while (output.size() > kMaxOutputLines || (output_bytes_ > kMaxOutputBytes && output.size() > 1)) DropFrontLine();
  if (output.empty()) output_bytes_ = 0;
}

void ConsoleState::ClearOutput() {
  output.clear();
  output_bytes_ = 0;
}

// ---------------------------------------------------------------------------
// [SECTION] execution
// ---------------------------------------------------------------------------

ConsoleState::Listing ConsoleState::ListPinned(std::string_view filter) const {
  Listing listing;
  listing.pin = SettingsAccess{registry, pins}.List(filter, &listing.settings, &listing.commands);
  return listing;
}

ConsoleCommand* ConsoleState::FindCommand(const Listing& listing, std::string_view name) {
  for (ConsoleCommand* command : listing.commands) {
    if (command->GetName() == name) return command;
  }
  return nullptr;
}

SettingBase* ConsoleState::FindSetting(const Listing& listing, std::string_view name) {
  for (SettingBase* setting : listing.settings) {
    if (setting->GetName() == name) return setting;
  }
  return nullptr;
}

void ConsoleState::ListAll() {
  if (registry == nullptr) return;
  struct Entry {
    std::string key;
    std::string text;
  };
  std::vector<Entry> entries;
  const Listing listing = ListPinned({});
  for (SettingBase* setting : listing.settings) {
    entries.push_back(
        {std::string(setting->GetName()), fmt::format("  {} = {}  {}", setting->GetName(), setting->GetText(), setting->GetHelp())});
  }
  for (ConsoleCommand* command : listing.commands) {
    entries.push_back({std::string(command->GetName()), fmt::format("  {}  {}", command->GetName(), command->GetHelp())});
  }
  // Byte-wise, a key that is a prefix of another first.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  for (const Entry& entry : entries) AppendConsoleLine(Level::Info, entry.text);
}

void ConsoleState::Execute(std::string_view line) {
  const std::string_view trimmed = TrimConsoleBlanks(line);
  if (trimmed.empty()) return;
  // The line may point into the input text or the history, which the steps below change.
  const std::string text(trimmed);

  AddHistory(text);
  // What was logged before the line was entered shows above its echo.
  PullCapturedMessages();

  if (text == "clear") {
    ClearOutput();
    return;
  }
  AppendConsoleLine(Level::Info, fmt::format("> {}", text));
  if (text == "help") {
    ListAll();
    return;
  }

  // The name ends at the first space; tabs do not split.
  const std::size_t space = text.find(' ');
  const std::string_view whole(text);
  const std::string_view name = whole.substr(0, space);
  const std::string_view argument =
      space == std::string_view::npos ? std::string_view() : TrimLeadingConsoleBlanks(whole.substr(space + 1));

  // Commands first: a command shadows a setting of the same name. What is found stays
  // pinned while it runs or is read, so another thread cannot destroy its owner meanwhile.
  const Listing listing = ListPinned(name);
  if (ConsoleCommand* command = FindCommand(listing, name); command != nullptr) {
    if (Result<void> ran = command->Run(argument); !ran) AppendConsoleLine(Level::Warn, ran.error().message);
    return;
  }

  SettingBase* setting = FindSetting(listing, name);
  if (setting == nullptr) {
    // The registry's own wording is not shown: the user may have meant a command.
    ReportUnknownName(name);
    return;
  }
  if (!argument.empty()) {
    if (Result<void> set = registry->SetSettingText(name, argument); !set) {
      AppendConsoleLine(Level::Warn, set.error().message);
      return;
    }
  }
  // The setting's own text, which may differ from what was typed (a normalised number).
  AppendConsoleLine(Level::Info, fmt::format("{} = {}", name, setting->GetText()));
}

void ConsoleState::ReportUnknownName(std::string_view name) {
  // A likely typo of a word the console knows is named, as the configuration file's
  // warnings name one: the built-in words, the settings and the commands.
  // The name itself is left out: "clear now" is no typo of "clear".
  std::vector<std::string_view> known;
  const auto add = [&](std::string_view word) {
    if (word != name) known.push_back(word);
  };
  for (const BuiltinCommand& builtin : kBuiltinCommands) add(builtin.name);
  const Listing listing = ListPinned({});
  for (SettingBase* setting : listing.settings) add(setting->GetName());
  for (ConsoleCommand* command : listing.commands) add(command->GetName());
  const std::string closest = ClosestName(name, known);
  if (closest.empty()) {
    AppendConsoleLine(Level::Warn, fmt::format("unknown setting {}", name));
  } else {
    AppendConsoleLine(Level::Warn, fmt::format("unknown setting {}, did you mean {}?", name, closest));
  }
}

// ---------------------------------------------------------------------------
// [SECTION] filters
// ---------------------------------------------------------------------------

namespace {

constexpr char LowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ContainsIgnoringAsciiCase(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [](char a, char b) { return LowerAscii(a) == LowerAscii(b); }) != text.end();
}

// The words of a text filter: those a line must show one of, and those it must not show.
struct TextFilterWords {
  std::vector<std::string_view> wanted;
  std::vector<std::string_view> unwanted;
  bool empty() const noexcept { return wanted.empty() && unwanted.empty(); }
};

TextFilterWords ParseTextFilter(std::string_view text) {
  TextFilterWords words;
  const auto trim = [](std::string_view word) {
    while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
    return word;
  };
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view word = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (!word.empty() && word.front() == '-') {
      word = trim(word.substr(1));
      if (!word.empty()) words.unwanted.push_back(word);  // a lone '-' is no word yet
    } else if (!word.empty()) {
      words.wanted.push_back(word);
    }
  }
  return words;
}

// Unlike Dear ImGui's text filter, an unwanted word drops a line wherever it stands in
// the filter: "alpha, -beta" drops "alpha beta".
bool Passes(const TextFilterWords& words, std::string_view text) {
  for (std::string_view word : words.unwanted) {
    if (ContainsIgnoringAsciiCase(text, word)) return false;
  }
  if (words.wanted.empty()) return true;
  for (std::string_view word : words.wanted) {
    if (ContainsIgnoringAsciiCase(text, word)) return true;
  }
  return false;
}

}  // namespace

void ConsoleState::VisibleLines(std::vector<const ConsoleLine*>& out) const {
  out.clear();
  out.reserve(output.size());
  const auto minimum = static_cast<Level>(minimum_level);
  const TextFilterWords words = ParseTextFilter(TextFilter());
  if (minimum == Level::Trace && hidden_categories.empty() && words.empty()) {
    // Nothing is filtered: every line passes.
    for (const ConsoleLine& line : output) out.push_back(&line);
    return;
  }
  for (const ConsoleLine& line : output) {
    // The console's own lines and command output are never filtered out.
    if (line.category == kConsoleCategoryName ||
        (line.level >= minimum && !hidden_categories.contains(line.category) && Passes(words, line.text))) {
      out.push_back(&line);
    }
  }
}

std::string_view ConsoleState::TextFilter() const noexcept {
  const std::string_view field(text_filter.data(), text_filter.size());
  return field.substr(0, field.find('\0'));
}

void ConsoleState::SetTextFilter(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const std::size_t kept = Utf8CutPoint(text, kMaxTextFilterBytes);
  std::copy_n(text.data(), kept, text_filter.data());
  text_filter[kept] = '\0';
}

std::vector<const ConsoleLine*> ConsoleState::VisibleLines() const {
  std::vector<const ConsoleLine*> out;
  VisibleLines(out);
  return out;
}

bool ConsoleState::IsCategoryShown(std::string_view category) const { return !hidden_categories.contains(category); }

void ConsoleState::SetCategoryShown(std::string_view category, bool shown) {
  if (shown) {
    if (auto it = hidden_categories.find(category); it != hidden_categories.end()) hidden_categories.erase(it);
  } else {
    hidden_categories.emplace(category);
  }
}

void ConsoleState::SetDockFractions(float width, float height) {
  // A NaN (a zero-sized display divided through) keeps the stored value.
  if (width == width) width_fraction = std::clamp(width, 0.2f, 1.0f);
  if (height == height) height_fraction = std::clamp(height, 0.1f, 1.0f);
}

}  // namespace tov::ui
