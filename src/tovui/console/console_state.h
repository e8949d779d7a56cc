// ConsoleState: the console's model.
//
// The UI system creates one when its window opens and hands it to the console overlay
// through the overlay context; it outlives the overlay's visibility, so the output, the
// input text, the filters and the history survive hiding and showing the console.
//
// [SECTION] output     captured log messages and the console's own answers, at most
//                      4096 lines and 8 MiB of text, oldest first (console_state.cpp)
// [SECTION] execution  one console line: built-in words, commands, settings
// [SECTION] filters    level, category and text filters of the overlay, window fractions
// [SECTION] input      completion candidates and the hint line (console_input.cpp)
// [SECTION] history    the bounded history and its file (console_history.cpp)
//
// Threads: the UI thread alone uses a state. The capture sink is filled by whatever
// threads log; CopySince is its own safe hand-over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings_listing.h"
#include "tov/base/console_command.h"
#include "tov/base/log.h"
#include "tov/host/services.h"

namespace tov::ui {

/// Where the console window is: docked at the top, collapsed to its title bar, or
/// shown elsewhere by a host that can undock it.
enum class ConsoleDockState : std::uint8_t { Docked = 0, Minimized = 1, Undocked = 2 };

/// One line of the console's output.
struct ConsoleLine {
  log::Level level = log::Level::Info;  ///< 0 trace .. 7 off
  std::string category;                 ///< the log category, "console" for the console's own lines
  std::string text;                     ///< never contains a line feed
  std::uint64_t id = 0;                 ///< unique in the state, increasing in order of arrival
};

/// One completion candidate of the input line.
struct ConsoleCandidate {
  std::string name;         ///< the word completion inserts
  std::string group;        ///< heading in the popup; empty for the built-in words
  std::string description;  ///< shown beside the name
};

/// The console's model: output, input text, filters and history.
class ConsoleState {
 public:
  /// Most lines the output keeps.
  static constexpr std::size_t kMaxOutputLines = 4096;
  /// Most bytes of text (texts and category names) the output keeps; the oldest lines
  /// go first, as they do past kMaxOutputLines. 4096 lines of a megabyte would be 4 GiB.
  static constexpr std::size_t kMaxOutputBytes = 8 * 1024 * 1024;
  /// Longest text of one output line, in bytes: a longer one keeps its first part, cut at
  /// the start of a UTF-8 character. It is still more than a window can show at once, and
  /// the view measures lines of this size exactly.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;
  /// Most entries the history keeps.
  static constexpr std::size_t kMaxHistoryEntries = 256;
  /// Longest history entry, in bytes. Longer lines are run but not remembered, and a
  /// longer line in the file is skipped, so 256 entries never hold more than 16 MiB
  /// however large the file is.
  static constexpr std::size_t kMaxHistoryEntryBytes = 64 * 1024;
  /// Most completion candidates offered.
  static constexpr std::size_t kMaxCandidates = 64;
  /// Longest text filter, in bytes (what its field takes).
  static constexpr std::size_t kMaxTextFilterBytes = 255;

  /// A state over `settings_registry` and `capture` (both borrowed, may be null in
  /// tests) that reads its history from `history_file` (empty: history in memory only).
  ConsoleState(ISettingsRegistry* settings_registry, log::LogCaptureSink* capture, std::filesystem::path history_file);
  ConsoleState(const ConsoleState&) = delete;
  ConsoleState& operator=(const ConsoleState&) = delete;

  // --- output -----------------------------------------------------------------------
  /// Moves the messages captured since the last pull into the output.
  void PullCapturedMessages();
  /// Appends `text` as lines, split at each line feed; an empty text adds none. A line
  /// longer than kMaxLineBytes is cut; old lines go while the output holds more than
  /// kMaxOutputLines lines or kMaxOutputBytes bytes.
  void AppendLines(log::Level level, std::string_view category, std::string_view text);
  /// AppendLines under the category "console".
  void AppendConsoleLine(log::Level level, std::string_view text);
  /// Removes every output line (the line counter keeps counting).
  void ClearOutput();
  /// Bytes of text the output holds now: its lines' texts and category names.
  std::size_t OutputBytes() const noexcept { return output_bytes_; }

  // --- execution --------------------------------------------------------------------
  /// What the registry lists under `filter` now, with the owners of what it lists pinned
  /// (where the host offers pins) while the listing lives: another thread may unregister
  /// an owner meanwhile, but cannot destroy it under the reader.
  struct Listing {
    ScopeGuard pin;                         ///< destroyed last
    std::vector<SettingBase*> settings;     ///< in registry order
    std::vector<ConsoleCommand*> commands;  ///< in registry order
  };
  /// The pinned listing of the settings and commands whose names begin with `filter`.
  Listing ListPinned(std::string_view filter) const;
  /// The registered command of exactly this name in `listing`, or null.
  static ConsoleCommand* FindCommand(const Listing& listing, std::string_view name);
  /// The registered setting of exactly this name in `listing`, or null.
  static SettingBase* FindSetting(const Listing& listing, std::string_view name);
  /// Writes the help listing: every setting and command, sorted by name.
  void ListAll();
  /// Runs one console line.
  void Execute(std::string_view line);

  // --- filters ----------------------------------------------------------------------
  /// The lines that pass the filters, oldest first.
  std::vector<const ConsoleLine*> VisibleLines() const;
  /// The same into `out` (emptied first), so a caller can reuse its storage every frame.
  void VisibleLines(std::vector<const ConsoleLine*>& out) const;
  /// False when the user switched the category off.
  bool IsCategoryShown(std::string_view category) const;
  /// Switches a category on or off.
  void SetCategoryShown(std::string_view category, bool shown);
  /// Stores the window's share of the display: width clamped to [0.2, 1], height to [0.1, 1].
  void SetDockFractions(float width, float height);
  /// The text filter as typed: words separated by commas; a line of the log passes when
  /// it contains none of the words written with a leading '-' and, if there are words
  /// without one, at least one of those. Letters A-Z match either case.
  std::string_view TextFilter() const noexcept;
  /// Sets the text filter (cut to kMaxTextFilterBytes at a character's start).
  void SetTextFilter(std::string_view text);

  // --- input ------------------------------------------------------------------------
  /// Completion candidates for the first word of `input`.
  std::vector<ConsoleCandidate> BuildCompletions(std::string_view input) const;
  /// The hint line for `text`: what its first word is.
  std::string DescribeInput(std::string_view text) const;

  // --- history ----------------------------------------------------------------------
  /// Reads the history file (the constructor does).
  void LoadHistory();
  /// Records a line that was run, and writes the file when it changed.
  void AddHistory(std::string_view line);
  /// Writes the whole history to its file.
  void SaveHistory();
  /// One entry back (Up); the oldest entry stays; empty with an empty history.
  std::string_view HistoryPrevious();
  /// One entry forward (Down); empty past the newest.
  std::string_view HistoryNext();

  // Members. The overlay reads and writes the filter, input and dock members directly.
  ISettingsRegistry* registry;                          ///< borrowed
  ISettingsPins* pins = nullptr;                        ///< borrowed, may be null: listings are not pinned
  log::LogCaptureSink* capture_sink;                    ///< borrowed
  std::filesystem::path history_path;                   ///< may be empty
  std::deque<ConsoleLine> output;                       ///< oldest first, within kMaxOutputLines and kMaxOutputBytes
  std::deque<std::string> history;                      ///< oldest first, at most kMaxHistoryEntries
  std::vector<log::CapturedMessage> scratch;            ///< reused by every pull, empty between pulls
  std::set<std::string, std::less<>> seen_categories;   ///< of every pulled message; only grows
  std::set<std::string, std::less<>> hidden_categories; ///< switched off by the user
  std::string input_text;                               ///< the input line
  std::uint64_t last_sequence = 0;                      ///< what the last CopySince returned
  std::uint64_t line_counter = 0;                       ///< the id of the newest line
  std::uint64_t history_cursor = 0;                     ///< 0 .. history.size(); size: past the newest
  std::uint8_t minimum_level = 0;                       ///< a log::Level value
  float width_fraction = 1.0f;                          ///< of the display width
  float height_fraction = 0.45f;                        ///< of the display height
  ConsoleDockState dock_state = ConsoleDockState::Docked;  ///< docked, minimised or undocked
  /// The text filter's field, NUL-terminated (TextFilter, SetTextFilter).
  std::array<char, kMaxTextFilterBytes + 1> text_filter{};
  bool auto_scroll = true;                              ///< the output follows new lines while at its end

 private:
  // Appends one piece that holds no line feed, moving its texts in.
  void AppendPiece(log::Level level, std::string category, std::string text);
  // Drops the oldest lines while either bound is passed.
  void TrimOutput();
  void DropFrontLine();
  // "unknown setting {}" for a name that is no command and no setting, with the
  // closest name the console knows when one is a likely typo of it.
  void ReportUnknownName(std::string_view name);

  // What `output` holds in bytes, kept as lines come and go through the operations above.
  std::size_t output_bytes_ = 0;
};

/// The name of a log level as the console shows it ("trace" .. "off"); "off" past 7.
std::string_view ConsoleLevelName(std::uint8_t level) noexcept;

/// The console's history file: "console_history.txt" in the resolved user data folder
/// of the base library's path settings; empty when that folder is empty.
std::filesystem::path DefaultConsoleHistoryPath();

}  // namespace tov::ui
