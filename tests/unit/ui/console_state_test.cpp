// ConsoleState: line execution, the console's commands, the output buffer, the
// filters, completion candidates and the hint line, against a real settings registry.
#include "console/console_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "console_fixture.h"

namespace tov::ui::test {
namespace {

using log::Level;

// A line of the output as "I text" / "W text" (info, warn, ...), so a table shows levels too.
std::vector<std::string> Marked(const ConsoleState& state) {
  std::vector<std::string> lines;
  for (const ConsoleLine& line : state.output) {
    // Only the first letter of the level's name is kept, in upper case, so a Warn line "x" reads
    // "W x" and a Critical one "C x". The expected tables below depend on that letter and the
    // single space after it.
    lines.push_back(std::string(1, static_cast<char>(std::toupper(ConsoleLevelName(static_cast<std::uint8_t>(line.level))[0]))) +
                    " " + line.text);
  }
  return lines;
}

// ===================================================================================
// Executing a line
// ===================================================================================

class ConsoleExecuteTest : public ConsoleFixture {};

// Each row runs one line in a new state and checks three effects together: what was printed, which
// commands of the other owner ran, and what went into the history. A typo row therefore also
// proves that nothing ran.
TEST_F(ConsoleExecuteTest, LinesAreLookedUpAsBuiltInWordsThenCommandsThenSettings) {
  // The expected wording is taken from the setting itself: count allows 0 to 10, so "11" is
  // refused, and the row for "test.count 11" compares with that very message instead of a copy
  // that could drift from it.
  const std::string too_many = settings_.count.Validate("11").error().message;
  struct Case {
    const char* line;
    std::vector<std::string> output;
    std::vector<std::string> runs;  // commands of the other owner that ran
  };
  // The built-in words match only as the whole trimmed line, so "clear now" falls through to the
  // settings. Only a space ends the first word: in "test.count\t5" the tab and the 5 stay part of
  // the name, which is then unknown. Blanks between the name and its argument are dropped, those
  // inside the argument are kept. "+7" is accepted and shown as 7.
  const Case cases[] = {
      {" \t \r\n", {}, {}},
      {"Clear", {"I > Clear", "W unknown setting Clear, did you mean clear?"}, {}},
      {"clear now", {"I > clear now", "W unknown setting clear"}, {}},
      {"help me", {"I > help me", "W unknown setting help"}, {}},
      {"test.count\t5", {"I > test.count\t5", "W unknown setting test.count\t5, did you mean test.count?"}, {}},
      // A likely typo names the built-in word, command or setting meant; nothing runs.
      {"hlep", {"I > hlep", "W unknown setting hlep, did you mean help?"}, {}},
      {"ecoh hi", {"I > ecoh hi", "W unknown setting ecoh, did you mean echo?"}, {}},
      {"test.cuont 5", {"I > test.cuont 5", "W unknown setting test.cuont, did you mean test.count?"}, {}},
      {"count", {"I > count", "W unknown setting count, did you mean test.count?"}, {}},
      {"test.count", {"I > test.count", "I test.count = 3"}, {}},
      {"  test.count 7  ", {"I > test.count 7", "I test.count = 7"}, {}},
      {"test.count    +7", {"I > test.count    +7", "I test.count = 7"}, {}},
      {"test.count 11", {"I > test.count 11", "W " + too_many}, {}},
      {"test.label a  b \t", {"I > test.label a  b", "I test.label = a  b"}, {}},
      {"nosuch 1", {"I > nosuch 1", "W unknown setting nosuch"}, {}},
      {"test.flag yes", {"I > test.flag yes"}, {"test.flag(yes)"}},
      {"fail   now", {"I > fail   now", "W fail refuses now"}, {"fail(now)"}},
      {"cmd.go", {"I > cmd.go"}, {"cmd.go()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // With no sink the output holds just what Execute appends itself, so messages that other code
    // logs meanwhile can't get into the expected lines.
    ConsoleState state(&registry_, nullptr, {});
    // The settings belong to the fixture and outlive the row's state. Without this reset, the 7
    // assigned by one row would still be there for the next, and a later row could not count on
    // starting from 3.
    ASSERT_TRUE(settings_.count.SetText(SettingLayer::User, "3"));
    ASSERT_TRUE(settings_.label.SetText(SettingLayer::User, ""));
    other_.runs.clear();
    state.Execute(c.line);
    EXPECT_EQ(Marked(state), c.output);
    EXPECT_EQ(other_.runs, c.runs);
    // Every line that is not blank is remembered, as trimmed.
    const std::string trimmed = [&] {
      std::string_view v(c.line);
      while (!v.empty() && std::string_view(" \t\r\n").find(v.front()) != std::string_view::npos) v.remove_prefix(1);
      while (!v.empty() && std::string_view(" \t\r\n").find(v.back()) != std::string_view::npos) v.remove_suffix(1);
      return std::string(v);
    }();
    // A line of blanks alone trims to nothing and must leave the history empty. Rejected lines and
    // typos are stored like any other, so the user can recall and correct them.
    EXPECT_EQ(std::vector<std::string>(state.history.begin(), state.history.end()),
              trimmed.empty() ? std::vector<std::string>{} : std::vector<std::string>{trimmed});
  }
  EXPECT_FALSE(settings_.flag.Get()) << "the command named like the setting ran instead of the assignment";
}

TEST_F(ConsoleExecuteTest, ClearEmptiesTheOutputWithoutAnEchoAndIsRemembered) {
  state_.Execute("test.count");
  const std::uint64_t last_id = state_.output.back().id;
  state_.Execute("  clear ");
  EXPECT_TRUE(state_.output.empty());
  EXPECT_EQ(std::vector<std::string>(state_.history.begin(), state_.history.end()),
            (std::vector<std::string>{"test.count", "clear"}));
  // This line's echo is the first thing added after the clear, so it must carry the id right after
  // last_id. That holds only if the clear neither restarted the counter nor used up an id for an
  // echo of its own.
  state_.Execute("test.count");
  ASSERT_FALSE(state_.output.empty());
  EXPECT_EQ(state_.output.front().id, last_id + 1) << "clearing does not reset the line counter";
}

TEST_F(ConsoleExecuteTest, HelpListsEverySettingAndCommandSortedByName) {
  state_.Execute("help");
  const std::vector<std::string> texts = Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "> help");
  // The first line is the echo of "help" itself. What follows is one line per setting or command,
  // which is why the size can be compared with the two registry lists.
  const std::vector<std::string> listing(texts.begin() + 1, texts.end());
  EXPECT_EQ(listing.size(), registry_.ListSettings({}).size() + registry_.ListCommands({}).size());
  // A setting is listed as name, " = ", value, two spaces and description. With value and
  // description both empty, test.label ends in three spaces: one from the equals sign and two from
  // the separator. test.flag appears twice, once as the command and once as the setting it
  // shadows.
  for (const char* expected : {"  test.count = 3  How many", "  test.label =   ", "  echo  Echo arguments to the console",
                               "  cat  Shows", "  test.flag  Shadows a setting", "  test.flag = false  A flag"}) {
    EXPECT_NE(std::find(listing.begin(), listing.end(), expected), listing.end()) << expected;
  }
  // Sorted by name, byte-wise; the built-in words are not listed.
  std::vector<std::string> keys;
  // The name starts after the two-space indent and runs to the next space. In "  test.count = 3
  // How many" that space is at index 12, so the key is the 10 characters from index 2. Equal keys
  // side by side, such as test.flag, still count as sorted.
  for (const std::string& line : listing) keys.push_back(line.substr(2, line.find(' ', 2) - 2));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << ::testing::PrintToString(keys);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "clear"), 0);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "help"), 0);
  for (const ConsoleLine& line : state_.output) {
    EXPECT_EQ(line.category, "console");
    EXPECT_EQ(line.level, Level::Info);
  }
}

TEST_F(ConsoleExecuteTest, EchoWritesItsArgumentToTheLogAndTheConsoleShowsIt) {
  log::LogCategory earlier{"earlier", "", 0xFFFF};
  log::Write(earlier, Level::Warn, "logged before the line");
  // No pull happens between the log write above and this call, yet the logged line is expected
  // ahead of the echo. Execute must therefore take in pending messages before it adds its own
  // line, or the output would show them out of order.
  state_.Execute("echo  hello   world ");
  state_.Execute("echo");
  // Commands answer through the log, so their text reaches the output only with a pull. This last
  // one would bring in a line from the bare "echo" if that had logged any text.
  state_.PullCapturedMessages();
  EXPECT_EQ(Marked(state_), (std::vector<std::string>{"W logged before the line", "I > echo  hello   world",
                                                       "I hello   world", "I > echo"}))
      << "an empty echo adds no line";
  EXPECT_EQ(state_.output[2].category, "console");
  EXPECT_EQ(state_.output[0].category, "earlier");
}

TEST_F(ConsoleExecuteTest, FindListsMatchingSettingsThenCommandsAndCountsThem) {
  struct Case {
    const char* line;
    std::vector<std::string> written;
  };
  // Matches come in the order the owner declares them, not sorted as in help: cfg.zeta precedes
  // cfg.alpha. The built-in words are not searched, so "clear" finds nothing. "find \t " is
  // trimmed to a bare "find" and gets the usage line.
  const Case cases[] = {
      {"find", {"find: usage: find <substr>"}},
      {"find \t ", {"find: usage: find <substr>"}},
      {"find UI", {"find: 0 match(es) for 'UI'"}},
      {"find clear", {"find: 0 match(es) for 'clear'"}},
      {"find   flag ", {"  test.flag", "  test.flag", "find: 2 match(es) for 'flag'"}},
      {"find cfg.", {"  cfg.zeta", "  cfg.alpha", "find: 2 match(es) for 'cfg.'"}},
      {"find test.floor.x", {"find: 0 match(es) for 'test.floor.x'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ConsoleState state(&registry_, &sink_, {});
    state.last_sequence = sink_.GetLatestSequence() + 1;  // only what this case writes
    state.Execute(c.line);
    state.PullCapturedMessages();
    // The first line is the echo of the input, which is skipped so that the table lists only what
    // the command wrote.
    EXPECT_EQ(OutputTexts(state, 1), c.written);
  }
}


// ===================================================================================
// Output
// ===================================================================================

TEST(ConsoleOutputTest, TextsSplitIntoLinesAtLineFeedsOnly) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // A text with n line feeds gives n + 1 lines, so "a\n\n\nb" gives four and "\n" gives two empty
  // ones. The empty text is the exception and gives none. Carriage returns are ordinary characters
  // and stay at the end of their line.
  const Case cases[] = {
      {"word\n", {"word", ""}},
      {"", {}},
      {"a\n\n\nb", {"a", "", "", "b"}},
      {"cr\r\nlf\r", {"cr\r", "lf\r"}},
      {"\n", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    ConsoleState state(nullptr, nullptr, {});
    state.AppendLines(Level::Error, "cat", c.text);
    EXPECT_EQ(OutputTexts(state), c.lines);
    for (std::size_t i = 0; i < state.output.size(); ++i) {
      // The first line of a new state has id 1, so 0 is free to mean that no line has been seen
      // yet.
      EXPECT_EQ(state.output[i].id, i + 1) << "consecutive ids";
      EXPECT_EQ(state.output[i].level, Level::Error);
      EXPECT_EQ(state.output[i].category, "cat");
    }
  }
}

TEST(ConsoleOutputTest, KeepsTheNewest4096LinesAndTheIdsKeepCounting) {
  ConsoleState state(nullptr, nullptr, {});
  for (int i = 0; i < 4096; ++i) state.AppendConsoleLine(Level::Info, std::to_string(i));
  EXPECT_EQ(state.output.size(), 4096u);
  EXPECT_EQ(state.output.front().text, "0");
  state.AppendConsoleLine(Level::Info, "one more");
  EXPECT_EQ(state.output.size(), 4096u);
  EXPECT_EQ(state.output.front().text, "1");
  EXPECT_EQ(state.output.front().id, 2u);
  EXPECT_EQ(state.output.back().id, 4097u);
  // One text of many lines drops as many from the front, never more than needed.
  state.AppendLines(Level::Info, "x", "a\nb\nc");
  // The front held "1" and three new lines arrived, so "1", "2" and "3" went. The new lines took
  // ids 4098 to 4100, which is why the line added after the clear below gets 4101.
  EXPECT_EQ(state.output.size(), 4096u);
  EXPECT_EQ(state.output.front().text, "4");
  state.ClearOutput();
  EXPECT_TRUE(state.output.empty());
  state.AppendConsoleLine(Level::Info, "after");
  EXPECT_EQ(state.output.back().id, 4101u);
}

// What the output's lines hold as allocated: their texts' and categories' buffers.
std::size_t HeldBytes(const ConsoleState& state) {
  std::size_t bytes = 0;
  for (const ConsoleLine& line : state.output) bytes += line.text.capacity() + line.category.capacity();
  return bytes;
}

// The same sum by length instead of allocated room. This is the figure OutputBytes has to report,
// so a line's category counts towards the byte bound as well as its text.
std::size_t TextBytes(const ConsoleState& state) {
  std::size_t bytes = 0;
  for (const ConsoleLine& line : state.output) bytes += line.text.size() + line.category.size();
  return bytes;
}

TEST(ConsoleOutputTest, ALongLineKeepsItsFirstBytesCutAtTheStartOfACharacter) {
  constexpr std::size_t kLimit = ConsoleState::kMaxLineBytes;
  // After the single "a" the two-byte characters start at odd offsets. With an even limit, the
  // last byte inside it is the first half of a character, so that character has to go whole and
  // kLimit - 1 bytes remain.
  std::string accents = "a";  // "é" (two bytes) from byte 1 on: the limit falls inside one
  while (accents.size() <= kLimit) accents += "\xC3\xA9";
  // The four-byte character starts two bytes before the limit and ends two bytes past it, so only
  // the kLimit - 2 letters before it may stay.
  const std::string emoji = std::string(kLimit - 2, 'e') + "\xF0\x9F\x98\x80" + "tail";
  struct Case {
    const char* name;
    std::string text;
    std::size_t kept;
  };
  // In the last row every byte is a continuation byte, so there is no character start to step back
  // to. The cut then falls at the limit itself and must not go on searching backwards until
  // nothing is left.
  const Case cases[] = {
      {"at the limit", std::string(kLimit, 'a'), kLimit},
      {"one byte past it", std::string(kLimit + 1, 'a'), kLimit},
      {"a megabyte", std::string(1 << 20, 'a'), kLimit},
      {"a two-byte character across the limit", accents, kLimit - 1},
      {"a four-byte character across the limit", emoji, kLimit - 2},
      {"bytes that are not UTF-8", std::string(kLimit + 9, '\x80'), kLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleState state(nullptr, nullptr, {});
    // The limit applies to each line after the split. The second line shows that the bytes cut
    // from the first are dropped, not carried over, and that the text behind them is still read.
    state.AppendLines(Level::Info, "cut", c.text + "\nnext");
    ASSERT_EQ(state.output.size(), 2u);
    EXPECT_TRUE(state.output[0].text == c.text.substr(0, c.kept)) << state.output[0].text.size() << " bytes kept";
    // Shortening a string in place leaves its buffer as large as before. Checking the capacity
    // makes sure that a line cut from a megabyte doesn't go on holding that megabyte.
    EXPECT_LE(state.output[0].text.capacity(), kLimit) << "the cut part is not held";
    EXPECT_EQ(state.output[1].text, "next") << "the next line is whole";
  }
}

// 256 log lines of 1 MiB once added 513 MiB: 256 MiB in the capture and as much in the
// output. Both are bounded in bytes now, and keep the newest lines.
TEST_F(ConsoleExecuteTest, LogLinesOfAMegabyteKeepTheOutputAndItsCaptureWithinTheirBytes) {
  const log::LogCategory big{"big", "", 0xFFFF};
  state_.last_sequence = sink_.GetLatestSequence() + 1;
  const std::string mib(1 << 20, 'm');
  for (int i = 0; i < 256; ++i) {
    log::Write(big, Level::Info, "{} {}", i, mib);
    // Every fourth message is followed by a pull, and the last one, 255, is among them (255 % 4 is
    // 3), so nothing is left waiting in the sink when the output is checked below.
    if (i % 4 == 3) state_.PullCapturedMessages();  // a frame now and then
    ASSERT_LE(sink_.GetHeldBytes(), log::LogCaptureSink::kDefaultByteCapacity);
  }
  std::vector<log::CapturedMessage> captured;
  sink_.CopySince(0, captured);
  std::size_t capture_bytes = 0;
  for (const log::CapturedMessage& m : captured) capture_bytes += m.text.size() + m.category.size();
  EXPECT_LE(capture_bytes, log::LogCaptureSink::kDefaultByteCapacity);

  ASSERT_FALSE(state_.output.empty());
  EXPECT_LE(TextBytes(state_), ConsoleState::kMaxOutputBytes);
  EXPECT_EQ(state_.OutputBytes(), TextBytes(state_));
  // Buffers as allocated: the bound, and at most a small string's room per line beyond it.
  EXPECT_LE(HeldBytes(state_), ConsoleState::kMaxOutputBytes + state_.output.size() * 2 * sizeof(std::string));
  // Dropping old lines stops as soon as the total fits, so the total can fall short of the bound
  // by no more than about one full line. The 64 leaves room for that line's category.
  EXPECT_GT(TextBytes(state_), ConsoleState::kMaxOutputBytes - ConsoleState::kMaxLineBytes - 64)
      << "no more old lines go than the bound needs";
  // "255 " takes four bytes of the line's limit, which leaves kMaxLineBytes - 4 for the letters.
  EXPECT_EQ(state_.output.back().text, "255 " + mib.substr(0, ConsoleState::kMaxLineBytes - 4));
  for (const ConsoleLine& line : state_.output) ASSERT_LE(line.text.size(), ConsoleState::kMaxLineBytes);

  // The line bound still holds for short lines, and a clear gives all the bytes back.
  for (int i = 0; i < 5000; ++i) state_.AppendConsoleLine(Level::Info, "short");
  EXPECT_EQ(state_.output.size(), ConsoleState::kMaxOutputLines);
  EXPECT_EQ(state_.OutputBytes(), TextBytes(state_));
  state_.ClearOutput();
  EXPECT_EQ(state_.OutputBytes(), 0u);
}

TEST_F(ConsoleExecuteTest, PulledMessagesKeepTheirLevelAndCategoryAndTheCategoriesAreRemembered) {
  const log::LogCategory zeta{"zeta", "", 0xFFFF};
  const log::LogCategory upper{"Alpha", "", 0xFFFF};
  const log::LogCategory lower{"alpha", "", 0xFFFF};
  state_.last_sequence = sink_.GetLatestSequence() + 1;
  // One message with a line feed becomes two output lines, and both carry the message's level and
  // category.
  log::Write(zeta, Level::Error, "one\ntwo");
  log::Write(upper, Level::Warn, "three");
  log::Write(lower, Level::Info, "");
  log::Write(zeta, Level::Critical, "four");
  state_.PullCapturedMessages();
  EXPECT_EQ(Marked(state_), (std::vector<std::string>{"E one", "E two", "W three", "C four"}));
  EXPECT_EQ(state_.output[2].category, "Alpha");
  EXPECT_TRUE(state_.scratch.empty());
  EXPECT_EQ(std::vector<std::string>(state_.seen_categories.begin(), state_.seen_categories.end()),
            (std::vector<std::string>{"Alpha", "alpha", "zeta"}))
      << "byte-wise order; an empty message still names its category";
  // Clearing must not move the pull position back. If it did, the next pull would bring the
  // messages just cleared into view again.
  state_.ClearOutput();
  state_.PullCapturedMessages();
  EXPECT_TRUE(state_.output.empty()) << "nothing is pulled twice";
  EXPECT_EQ(state_.seen_categories.size(), 3u) << "clearing keeps the categories";
}

// ===================================================================================
// Filters and fractions
// ===================================================================================

TEST(ConsoleFilterTest, LevelAndCategoryFiltersNeverHideTheConsolesOwnLines) {
  ConsoleState state(nullptr, nullptr, {});
  state.AppendLines(Level::Trace, "a", "a trace");
  state.AppendLines(Level::Critical, "a", "a critical");
  state.AppendLines(Level::Debug, "console", "console debug");
  state.AppendLines(Level::Error, "b", "b error");
  state.AppendLines(static_cast<Level>(9), "b", "b nine");
  struct Case {
    std::uint8_t minimum;
    std::vector<std::string> hidden;
    std::vector<std::string> visible;
  };
  // A minimum of 6 still lets Critical through, as well as the out-of-range level 9, while Error
  // is hidden. The category filter applies on top of the level, so the third row also loses "b
  // nine".
  const Case cases[] = {
      {0, {}, {"a trace", "a critical", "console debug", "b error", "b nine"}},
      {6, {}, {"a critical", "console debug", "b nine"}},
      {5, {"b"}, {"a critical", "console debug"}},
      {0, {"console", "a"}, {"console debug", "b error", "b nine"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.hidden) + " from level " + std::to_string(c.minimum));
    state.minimum_level = c.minimum;
    state.hidden_categories.clear();
    for (const std::string& category : c.hidden) state.SetCategoryShown(category, false);
    std::vector<std::string> texts;
    for (const ConsoleLine* line : state.VisibleLines()) texts.push_back(line->text);
    EXPECT_EQ(texts, c.visible);
    // Hiding "console" is recorded like any other choice, although its lines stay visible. The
    // stored flag and what is displayed differ for this one category.
    for (const std::string& category : c.hidden) EXPECT_FALSE(state.IsCategoryShown(category));
  }
  state.SetCategoryShown("a", true);
  EXPECT_TRUE(state.IsCategoryShown("a"));
  EXPECT_FALSE(state.IsCategoryShown("console"));
}

TEST(ConsoleFilterTest, TheTextFilterKeepsLinesWithAWordAndDropsLinesWithAMinusWord) {
  ConsoleState state(nullptr, nullptr, {});
  state.AppendLines(Level::Info, "title", "key 0x31 down");
  state.AppendLines(Level::Info, "host", "GUI text input off");
  state.AppendLines(Level::Warn, "host", "Presenter: no vsync");
  state.AppendLines(Level::Info, "title", "palette 2, key held");
  state.AppendLines(Level::Info, "console", "> echo key");
  struct Case {
    const char* filter;
    std::vector<std::string> visible;
  };
  // The filter is split at commas and each word is trimmed, also after its minus, so "-  down"
  // excludes "down". With no plain word, everything not excluded shows; with at least one, a line
  // needs a match. An exclusion wins over a match: "palette 2, key held" contains "key" but is
  // dropped by "-palette". "> echo key" survives even "-key" because of its category.
  const Case cases[] = {
      {"", {"key 0x31 down", "GUI text input off", "Presenter: no vsync", "palette 2, key held", "> echo key"}},
      {"key", {"key 0x31 down", "palette 2, key held", "> echo key"}},
      {"KEY", {"key 0x31 down", "palette 2, key held", "> echo key"}},  // letters match either case
      {"-key", {"GUI text input off", "Presenter: no vsync", "> echo key"}},
      {"presenter, gui", {"GUI text input off", "Presenter: no vsync", "> echo key"}},  // any of the words
      {"key, -palette", {"key 0x31 down", "> echo key"}},  // a minus word drops wherever it stands
      {"-palette, key", {"key 0x31 down", "> echo key"}},
      {"  key  ,, -  down ", {"palette 2, key held", "> echo key"}},  // blanks and empty words are nothing
      {"-", {"key 0x31 down", "GUI text input off", "Presenter: no vsync", "palette 2, key held", "> echo key"}},
      {"text input", {"GUI text input off", "> echo key"}},  // a word may hold spaces
      {"nothing like it", {"> echo key"}},  // the console's own lines always show
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    state.SetTextFilter(c.filter);
    // The filter reads back exactly as it was entered, with its blanks and empty words, so the
    // user's typing isn't rewritten in the field.
    EXPECT_EQ(state.TextFilter(), c.filter);
    std::vector<std::string> texts;
    for (const ConsoleLine* line : state.VisibleLines()) texts.push_back(line->text);
    EXPECT_EQ(texts, c.visible);
  }
  // The filter works with the level and category filters.
  state.SetTextFilter("key");
  state.SetCategoryShown("title", false);
  // Both other lines with "key" are in the category "title", which was just hidden, so the
  // console's own line is the one left.
  EXPECT_EQ(state.VisibleLines().size(), 1u);
  // A long filter is cut to its field's size, where a character starts.
  std::string long_filter(ConsoleState::kMaxTextFilterBytes - 1, 'a');
  // The character's first byte is at kMaxTextFilterBytes - 1 and its second one past that. Neither
  // may remain, since a lone \xC3 would be invalid UTF-8.
  long_filter += "\xC3\xA9";  // é across the end of the field
  state.SetTextFilter(long_filter);
  EXPECT_EQ(state.TextFilter(), long_filter.substr(0, ConsoleState::kMaxTextFilterBytes - 1));
}

TEST(ConsoleFilterTest, DockFractionsStayWithinTheirBounds) {
  struct Case {
    float width, height;
    float want_width, want_height;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {0.5f, 0.3f, 0.5f, 0.3f}, {0.1f, 0.05f, 0.2f, 0.1f}, {1.5f, 2.0f, 1.0f, 1.0f},
      {-1.0f, 0.0f, 0.2f, 0.1f}, {nan, nan, 0.5f, 0.3f},
  };
  ConsoleState state(nullptr, nullptr, {});
  EXPECT_EQ(state.width_fraction, 1.0f);
  EXPECT_EQ(state.height_fraction, 0.45f);
  for (const Case& c : cases) {
    // Each row starts from the same in-range values, which differ from the defaults. The NaN row
    // depends on this: getting 0.5 and 0.3 back shows that the old fractions were kept, neither
    // clamped nor reset to 1.0 and 0.45.
    state.width_fraction = 0.5f;
    state.height_fraction = 0.3f;
    state.SetDockFractions(c.width, c.height);
    EXPECT_EQ(state.width_fraction, c.want_width) << c.width;
    EXPECT_EQ(state.height_fraction, c.want_height) << c.height;
  }
}

// ===================================================================================
// Completion and hint
// ===================================================================================

std::vector<std::string> Names(const std::vector<ConsoleCandidate>& candidates) {
  std::vector<std::string> names;
  for (const ConsoleCandidate& candidate : candidates) names.push_back(candidate.name);
  return names;
}

TEST_F(ConsoleExecuteTest, CandidatesAreTheBuiltInWordsThenSettingsAndCommandsByGroupAndName) {
  const std::vector<ConsoleCandidate> c = state_.BuildCompletions("c");
  // "clear" leads although "cat" sorts before it, because built-in words come first. The rest goes
  // by group and then by name, so cfg.alpha precedes cfg.zeta despite being declared after it.
  EXPECT_EQ(Names(c), (std::vector<std::string>{"clear", "cat", "cfg.alpha", "cfg.zeta", "cmd.go"}));
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0].group, "");
  EXPECT_EQ(c[0].description, "Empties the console output");
  EXPECT_EQ(c[1].group, "cat") << "a command without a dot is its own group";
  EXPECT_EQ(c[2].group, "cfg") << "a setting's group is its owner's scope";
  EXPECT_EQ(c[2].description, "First of cfg");
  EXPECT_EQ(c[4].group, "cmd");

  struct Case {
    const char* input;
    std::vector<std::string> names;
  };
  // Completion works on the first word alone and is case-sensitive: empty input or a blank before
  // or after the word gives no candidates. A name typed in full is still offered, and a name
  // shared by a setting and a command is offered twice.
  const Case cases[] = {
      {"", {}},
      {"c ", {}},
      {" c", {}},
      {"clear", {"clear"}},
      {"he", {"help"}},
      {"test.f", {"test.flag", "test.flag", "test.floor"}},
      {"Test", {}},
      {"echo", {"echo"}},
  };
  for (const Case& k : cases) EXPECT_EQ(Names(state_.BuildCompletions(k.input)), k.names) << k.input;
}

// An owner with more settings than the candidate list may hold. Each setting is allocated
// separately, so its address stays the same while the vector grows.
struct ManySettings final : SettingOwner {
  ManySettings() : SettingOwner("many") {
    for (int i = 0; i < 70; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "s%02d", 69 - i);  // constructed in reverse
      settings.push_back(std::make_unique<Setting<bool>>(*this, name, false, ""));
    }
  }
  std::vector<std::unique_ptr<Setting<bool>>> settings;
};

TEST_F(ConsoleExecuteTest, AtMost64CandidatesAfterSorting) {
  ManySettings many;
  ASSERT_TRUE(registry_.RegisterOwner(many));
  const std::vector<ConsoleCandidate> c = state_.BuildCompletions("many.");
  ASSERT_EQ(c.size(), 64u);
  // Sorting has to come before the cut. Taking the first 64 of the 70 in construction order would
  // keep s69 down to s06 and lose the names that belong at the top.
  EXPECT_EQ(c.front().name, "many.s00");
  EXPECT_EQ(c.back().name, "many.s63");
  // The owner is a local of this test while the registry belongs to the fixture and lives longer,
  // so it has to be taken out before it goes out of scope.
  registry_.UnregisterOwner(many);
}

TEST_F(ConsoleExecuteTest, TheHintSaysWhatTheFirstWordIs) {
  struct Case {
    const char* text;
    const char* hint;
  };
  // The hint looks up the first word as Execute does, so test.flag is described as the command. It
  // shows the current value, not the one being typed: "test.count 4" still says 3. A range needs
  // both bounds, so test.floor with just a minimum shows none. An empty allowed value is written
  // as two quotes, whereas an empty current or default value leaves a gap.
  const Case cases[] = {
      {"help", "help. Lists every setting and command with its value"},
      {" \tclear  ", "clear. Empties the console output"},
      {"echo hi there", "echo command. Echo arguments to the console"},
      {"test.flag", "test.flag command. Shadows a setting"},
      {"test.count 4", "test.count i32 = 3, default 3, range 0 to 10. How many"},
      {"test.ratio", "test.ratio f64 = 0.25, default 0.25, range 0 to 0.5. A share"},
      {"test.floor", "test.floor i64 = 5, default 5. At least one"},
      {"test.mode", "test.mode string = x, default x, allowed \"\" x. The mode"},
      {"test.label", "test.label string = , default . "},
      {"cfg.alpha", "cfg.alpha bool = false, default false. First of cfg"},
      {"nosuch", ""},
      {"", ""},
      {"   ", ""},
      {"Help", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(state_.DescribeInput(c.text), c.hint) << c.text;
}

}  // namespace
}  // namespace tov::ui::test
