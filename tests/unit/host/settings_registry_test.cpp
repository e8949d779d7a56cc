// The settings registry with real configuration files.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "error_matchers.h"
#include "log_capture.h"
#include "test_files.h"
#include "tov/base/console_command.h"
#include "tov/host/host_services.h"

namespace tov::host {
namespace {

using test::FailsWith;
using ::testing::AllOf;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::TempDir;

// Settings of every type under "ui", like a module's owner.
class UiOwner : public SettingOwner {
 public:
  // Each member attaches itself to the owner through *this. Members are built in the order they
  // are declared, and ListSettings returns them in that order, so moving a declaration changes
  // what the listing test expects.
  UiOwner()
      : SettingOwner("ui"),
        fullscreen(*this, "fullscreen", true, "Fullscreen"),
        window_width(*this, "window_width", 1280, "Window width"),
        scale(*this, "scale", 1.0, "Scale"),
        title(*this, "title", std::string("Demo"), "Title"),
        big(*this, "big", std::uint64_t{1}, "A large number"),
        folder(*this, "folder", std::filesystem::path("/var/lib"), "A folder"),
        untouched(*this, "untouched", 7, "Never written"),
        echo(*this, "echo", "Prints its arguments", [](std::string_view) -> Result<void> { return {}; }) {
    // Gives the tests a value to have refused: a width of 50 from a file stays out and the default
    // of 1280 remains.
    window_width.EditConstraints().minimum = 100;
  }
  Setting<bool> fullscreen;
  Setting<int> window_width;
  Setting<double> scale;
  Setting<std::string> title;
  // Unsigned, so its largest value lies above the signed 64-bit range of a TOML integer. That is
  // why the files here hold it as a string.
  Setting<std::uint64_t> big;
  Setting<std::filesystem::path> folder;
  // Missing from kUserFile, so it shows what becomes of a setting that the file does not name.
  Setting<int> untouched;
  // Looked up by its bare name: FindCommand takes "echo", without the scope "ui" that the settings
  // carry.
  ConsoleCommand echo;
};

// A key binding setting under "ui.bind".
class BindOwner : public SettingOwner {
 public:
  // This scope lies inside that of UiOwner by name only; the two are separate owners. A listing by
  // "ui." finds both, and in a file this one becomes a table within [ui].
  BindOwner() : SettingOwner("ui.bind"), console(*this, "console", std::string("F1"), "Toggle the console overlay") {
    console.EditConstraints().bind = 1;
  }
  Setting<std::string> console;
};

// Mixes values for the two owners with entries that no setting claims: a top-level key, an unknown
// key inside [ui], and a table holding a date, a nested table and an empty one. The test below
// checks that these come back with their types.
constexpr std::string_view kUserFile = R"(# the user's own file
top_level_unknown = "keep me"

[ui]
fullscreen = false
window_width = 1920
scale = 1.5
title = "My \"Game\""
big = "18446744073709551615"
folder = "/home/someone/games"
future_option = [1, 2, 3]

[ui.bind]
console = "`"

[other]
when = 1979-05-27
nested = { deep = 42 }
empty = {}
)";

// Loads, changes and saves, then judges the saved file twice: parsed directly with toml++, and
// loaded into a second registry with new owners.
TEST(SettingsRegistryFile, LoadThenSaveKeepsEveryValueAndEveryUnknownEntry) {
  TempDir dir;
  const auto in = dir.Write("config.toml", kUserFile);
  // Nothing here creates the folder "saved", so SaveToFile has to do it.
  const auto out = dir.Path() / "saved" / "config.toml";

  SettingsRegistry registry;
  UiOwner ui;
  BindOwner binds;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  ASSERT_TRUE(registry.RegisterOwner(binds));
  ASSERT_TRUE(registry.LoadFromFile(in)) << "load";
  EXPECT_EQ(registry.GetLoadedPath(), in);

  EXPECT_FALSE(ui.fullscreen.Get());
  EXPECT_EQ(ui.window_width.Get(), 1920);
  EXPECT_DOUBLE_EQ(ui.scale.Get(), 1.5);
  EXPECT_EQ(ui.title.Get(), "My \"Game\"");
  EXPECT_EQ(ui.big.Get(), 18446744073709551615ull);
  EXPECT_EQ(ui.folder.Get(), std::filesystem::path("/home/someone/games"));
  EXPECT_EQ(binds.console.Get(), "`");
  EXPECT_EQ(ui.fullscreen.GetLayer(), SettingLayer::ConfigFile);

  // A user change wins over the file's value in the saved file; a
  // command-line value is never written.
  ASSERT_TRUE(registry.SetSettingText("ui.window_width", "800"));
  ASSERT_TRUE(registry.ApplyOverride("ui.untouched=5"));
  ASSERT_TRUE(registry.SaveToFile(out)) << "save";

  toml::table saved = toml::parse_file(out.string());
  EXPECT_EQ(saved["ui"]["fullscreen"].value<bool>(), false);
  EXPECT_EQ(saved["ui"]["window_width"].value<std::int64_t>(), 800);
  EXPECT_EQ(saved["ui"]["scale"].value<double>(), 1.5);
  EXPECT_EQ(saved["ui"]["title"].value<std::string>(), "My \"Game\"");
  EXPECT_EQ(saved["ui"]["big"].value<std::string>(), "18446744073709551615");  // beyond TOML's integers
  EXPECT_EQ(saved["ui"]["folder"].value<std::string>(), "/home/someone/games");
  EXPECT_FALSE(saved["ui"]["untouched"]) << "only a command-line value: not saved";
  EXPECT_EQ(saved["ui"]["bind"]["console"].value<std::string>(), "`");
  EXPECT_TRUE(saved["ui"]["bind"].is_table());
  // Nothing of the user's file is lost.
  EXPECT_EQ(saved["top_level_unknown"].value<std::string>(), "keep me");
  ASSERT_TRUE(saved["ui"]["future_option"].is_array());
  EXPECT_EQ(saved["ui"]["future_option"].as_array()->size(), 3u);
  EXPECT_TRUE(saved["other"]["when"].is_date());
  EXPECT_EQ(saved["other"]["nested"]["deep"].value<std::int64_t>(), 42);
  EXPECT_TRUE(saved["other"]["empty"].is_table());

  // And a fresh process reads back what it saved.
  SettingsRegistry again;
  UiOwner ui2;
  BindOwner binds2;
  ASSERT_TRUE(again.RegisterOwner(ui2));
  ASSERT_TRUE(again.RegisterOwner(binds2));
  ASSERT_TRUE(again.LoadFromFile(out));
  EXPECT_FALSE(ui2.fullscreen.Get());
  EXPECT_EQ(ui2.window_width.Get(), 800);
  EXPECT_EQ(ui2.big.Get(), 18446744073709551615ull);
  EXPECT_EQ(binds2.console.Get(), "`");
  // The override of 5 was left out of the file, so the new registry shows the default of 7.
  EXPECT_EQ(ui2.untouched.Get(), 7);
}

TEST(SettingsRegistryFile, SettingsWithDefaultOrApplicationOrCommandLineValuesOnlyAreNotWritten) {
  TempDir dir;
  SettingsRegistry registry;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  ASSERT_TRUE(registry.SetSettingTextOn(SettingLayer::Application, "ui.title", "App"));
  ASSERT_TRUE(registry.ApplyOverride("ui.scale=2"));
  // The text "no" is read as false. Of the three values set here this is the only one on a layer
  // that a save writes, hence the single entry expected in [ui] below.
  ASSERT_TRUE(registry.SetSettingText("ui.fullscreen", "no"));
  const auto out = dir.Path() / "out.toml";
  ASSERT_TRUE(registry.SaveToFile(out));
  toml::table saved = toml::parse_file(out.string());
  EXPECT_EQ(saved["ui"]["fullscreen"].value<bool>(), false);
  ASSERT_TRUE(saved["ui"].is_table());
  EXPECT_EQ(saved["ui"].as_table()->size(), 1u) << ReadFile(out);
}

// Puts a value on each of three layers, against the order in which they win, then takes the layers
// away from the top down.
TEST(SettingsRegistryLayers, FileLosesToCommandLineWhichLosesToUser) {
  TempDir dir;
  SettingsRegistry registry;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  ASSERT_TRUE(registry.ApplyOverride("ui.window_width=200"));
  // A file loaded after the override does not beat it.
  ASSERT_TRUE(registry.LoadFromFile(dir.Write("c.toml", "[ui]\nwindow_width = 100\n")));
  EXPECT_EQ(ui.window_width.Get(), 200);
  ASSERT_TRUE(registry.SetSettingText("ui.window_width", "300"));
  EXPECT_EQ(ui.window_width.Get(), 300);
  EXPECT_EQ(ui.window_width.GetLayer(), SettingLayer::User);

  // Each clear uncovers the layer beneath: 300 from the user, then 200 from the command line, 100
  // from the file and at last the default of 1280.
  ASSERT_TRUE(registry.ClearSettingLayer(SettingLayer::User, "ui.window_width"));
  EXPECT_EQ(ui.window_width.Get(), 200);
  ASSERT_TRUE(registry.ClearSettingLayer(SettingLayer::CommandLine, "ui.window_width"));
  EXPECT_EQ(ui.window_width.Get(), 100);
  ASSERT_TRUE(registry.ClearSettingLayer(SettingLayer::ConfigFile, "ui.window_width"));
  EXPECT_EQ(ui.window_width.Get(), 1280);

  // Cleared layers stay cleared for an owner that registers again.
  registry.UnregisterOwner(ui);
  // The registry hands the values it keeps to an owner that registers. A value cleared on the
  // setting alone, but not in that store, would come back at this point.
  ASSERT_TRUE(registry.RegisterOwner(ui));
  EXPECT_EQ(ui.window_width.Get(), 1280);
}

// Values are held by name while no setting has that name, and RegisterOwner applies them. Loading
// a file and applying overrides can therefore come before the owners exist.
TEST(SettingsRegistryLayers, ValuesWaitForAnOwnerThatRegistersLater) {
  TempDir dir;
  SettingsRegistry registry;
  ASSERT_TRUE(registry.LoadFromFile(dir.Write("c.toml", "[ui]\nfullscreen = false\nwindow_width = 640\n[ui.bind]\nconsole = \"F12\"\n")));
  ASSERT_TRUE(registry.ApplyOverride("  ui.window_width  = 1024"));  // name trimmed
  ASSERT_TRUE(registry.ApplyOverride("ui.title=a=b"));                // split at the first '='

  UiOwner ui;
  BindOwner binds;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  ASSERT_TRUE(registry.RegisterOwner(binds));
  EXPECT_FALSE(ui.fullscreen.Get());
  // Both the file's 640 and the command line's 1024 were waiting. The layers decide between them
  // just as they do for a setting that is already registered.
  EXPECT_EQ(ui.window_width.Get(), 1024);
  EXPECT_EQ(ui.window_width.GetLayer(), SettingLayer::CommandLine);
  EXPECT_EQ(ui.title.Get(), "a=b");
  EXPECT_EQ(binds.console.Get(), "F12");

  // Owners may come and go: a new owner object of the same scope gets the values again.
  registry.UnregisterOwner(ui);
  {
    // A new object starts out with its own default of 1280, so the 1024 can only come from the
    // registry.
    UiOwner other;
    ASSERT_TRUE(registry.RegisterOwner(other));
    EXPECT_EQ(other.window_width.Get(), 1024);
    // Has to happen before the block ends and destroys the owner, because the registry refers to
    // registered settings by pointer.
    registry.UnregisterOwner(other);
  }
}

TEST(SettingsRegistryFile, ReloadingDropsWhatTheNewFileNoLongerSets) {
  TempDir dir;
  SettingsRegistry registry;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  ASSERT_TRUE(registry.LoadFromFile(dir.Write("a.toml", "[ui]\nfullscreen = false\nwindow_width = 640\n")));
  ASSERT_TRUE(registry.LoadFromFile(dir.Write("b.toml", "[ui]\nwindow_width = 800\n")));
  // The first file set this to false and the second does not mention it. A load replaces the whole
  // file layer instead of merging into it, so the default of true shows again.
  EXPECT_TRUE(ui.fullscreen.Get());
  EXPECT_EQ(ui.window_width.Get(), 800);
}

TEST(SettingsRegistryFile, MissingFileIsAnEmptyConfiguration) {
  TempDir dir;
  SettingsRegistry registry;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  const auto missing = dir.Path() / "nope.toml";
  // A path that does not exist counts as a successful load without values, and it is still
  // remembered as the loaded path.
  ASSERT_TRUE(registry.LoadFromFile(missing));
  EXPECT_EQ(registry.GetLoadedPath(), missing);
  EXPECT_EQ(ui.fullscreen.GetLayer(), SettingLayer::Default);
}

// A file far too big to be a configuration file (a path pointed at something else) is
// refused before it is read into memory, and changes nothing.
TEST(SettingsRegistryFile, AFileOverTheBoundIsRefusedUnreadAndChangesNothing) {
  TempDir dir;
  SettingsRegistry registry;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  const auto good = dir.Write("good.toml", "[ui]\nwindow_width = 640\n");
  ASSERT_TRUE(registry.LoadFromFile(good));
  // Sparse: valid text at its start, the size of a disk image in all.
  const auto huge = dir.Write("huge.toml", "[ui]\nwindow_width = 800\n");
  // Grows the file to 2^33 bytes, which is 8 GiB. Where the file system supports sparse files, the
  // added part takes up almost no disk space.
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 33);
  EXPECT_THAT(registry.LoadFromFile(huge),
              FailsWith(ErrorCode::IoError, AllOf(HasSubstr(huge.string()), HasSubstr("bytes allowed"))));
  // The start of the big file is valid and asks for 800, so a width of 640 shows that not even
  // that part was applied.
  EXPECT_EQ(ui.window_width.Get(), 640);
  EXPECT_EQ(registry.GetLoadedPath(), good);
}

struct MalformedCase {
  const char* name;
  const char* text;
  const char* line;  // "line N" that the message names
};

// Keeps the generated test names readable in ctest listings.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

// Adds nothing of its own; TEST_P needs a class that carries the parameter type.
class SettingsRegistryMalformed : public ::testing::TestWithParam<MalformedCase> {};

// Loads a good file first so that there is something to lose, then checks after the failed load
// that its values, its path and its contents are all still in place.
TEST_P(SettingsRegistryMalformed, IsAnErrorNamingFileAndLineAndChangesNothing) {
  TempDir dir;
  SettingsRegistry registry;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  // No setting claims "keep". Finding it in the saved file at the end shows that the registry
  // still holds the good file's entries and not only the values it applied.
  const auto good = dir.Write("good.toml", "keep = 1\n[ui]\nwindow_width = 640\n");
  ASSERT_TRUE(registry.LoadFromFile(good));

  const auto bad = dir.Write("bad.toml", GetParam().text);
  auto result = registry.LoadFromFile(bad);
  EXPECT_THAT(result, FailsWith(ErrorCode::ParseError, AllOf(HasSubstr(bad.string()), HasSubstr(GetParam().line))));

  // Nothing of the bad file took effect, and the good file is still the one kept.
  EXPECT_EQ(ui.window_width.Get(), 640);
  // Two of the cases set fullscreen to false above their broken line. Seeing true here means that
  // the valid lines before an error are not applied either.
  EXPECT_TRUE(ui.fullscreen.Get());
  EXPECT_EQ(registry.GetLoadedPath(), good);
  const auto out = dir.Path() / "out.toml";
  ASSERT_TRUE(registry.SaveToFile(out));
  toml::table saved = toml::parse_file(out.string());
  EXPECT_EQ(saved["keep"].value<std::int64_t>(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsRegistryMalformed,
    ::testing::Values(MalformedCase{"UnclosedHeader", "[ui]\nfullscreen = false\n[ui\nwindow_width = 1\n", "line 3"},
                      MalformedCase{"DuplicateKey", "[ui]\nwindow_width = 1\nwindow_width = 2\n", "line 3"},
                      MalformedCase{"MissingValue", "[ui]\nfullscreen = false\nwindow_width =\n", "line 3"},
                      MalformedCase{"BareWord", "[ui]\ntitle = hello\n", "line 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsRegistryFile, RefusedValueWarnsAndTheRestApplies) {
  TempDir dir;
  // Has to exist before the load, as it collects the warnings that the load writes.
  test::LogCapture capture;
  SettingsRegistry registry;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  const auto file = dir.Write("c.toml", "[ui]\nwindow_width = 50\nfullscreen = false\nscale = [1, 2]\n");
  // A value that a setting refuses does not fail the load, unlike a syntax error. The load
  // succeeds, and the log alone tells of the refused entries.
  ASSERT_TRUE(registry.LoadFromFile(file));
  EXPECT_FALSE(ui.fullscreen.Get());
  EXPECT_EQ(ui.window_width.Get(), 1280);  // below its minimum
  EXPECT_DOUBLE_EQ(ui.scale.Get(), 1.0);   // an array is not a value
  // For a single value the message repeats the text that was refused; for the array below it gives
  // just the setting's name.
  EXPECT_TRUE(capture.Contains("cannot apply ui.window_width = 50 from " + file.string()));
  EXPECT_TRUE(capture.Contains("cannot apply ui.scale from " + file.string()));

  // The refused entries are still the user's: a save keeps them for them to fix.
  const auto out = dir.Path() / "out.toml";
  ASSERT_TRUE(registry.SaveToFile(out));
  toml::table saved = toml::parse_file(out.string());
  EXPECT_EQ(saved["ui"]["window_width"].value<std::int64_t>(), 50);
  EXPECT_TRUE(saved["ui"]["scale"].is_array());
}

TEST(SettingsRegistryFile, SaveFailureIsReportedAndWritesNothing) {
  TempDir dir;
  SettingsRegistry registry;
  const auto blocker = dir.Write("file", "x");
  auto result = registry.SaveToFile(blocker / "config.toml");  // a file where a folder should be
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().code, ErrorCode::None);
  // The plain file in the way has to keep its contents; it is neither replaced by a folder nor
  // written to.
  EXPECT_EQ(ReadFile(blocker), "x");
}

TEST(SettingsRegistryNames, DuplicateNamesAreRefusedAndNothingIsRegistered) {
  SettingsRegistry registry;
  UiOwner first;
  ASSERT_TRUE(registry.RegisterOwner(first));

  class Clash : public SettingOwner {
   public:
    // The new name comes before the clashing one. A registry that added settings one at a time
    // would already have taken in ui.fresh on meeting ui.fullscreen, which the lookup below would
    // find.
    Clash() : SettingOwner("ui"), fresh(*this, "fresh", 1, "New"), fullscreen(*this, "fullscreen", false, "Clash") {}
    Setting<int> fresh;
    Setting<bool> fullscreen;
  } clash;
  auto result = registry.RegisterOwner(clash);
  EXPECT_THAT(result, FailsWith(ErrorCode::AlreadyExists, "setting ui.fullscreen is already registered"));
  EXPECT_FALSE(registry.FindSetting("ui.fresh").has_value());
  // The name still leads to the first owner's object, so the refused owner has not displaced it.
  EXPECT_EQ(*registry.FindSetting("ui.fullscreen"), &first.fullscreen);

  // The same object a second time is refused as well, since its names are already taken, if only
  // by itself.
  auto again = registry.RegisterOwner(first);
  EXPECT_THAT(again, FailsWith(ErrorCode::AlreadyExists));
}

TEST(SettingsRegistryNames, FindAndListByExactNameAndPrefixInRegistrationOrder) {
  SettingsRegistry registry;
  BindOwner binds;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(binds));
  ASSERT_TRUE(registry.RegisterOwner(ui));

  // Differs from a registered name only in the case of one letter, so names are matched with case.
  // The next check shows that a mere beginning of a name is not enough either.
  auto missing = registry.FindSetting("ui.Fullscreen");
  EXPECT_THAT(missing, FailsWith(ErrorCode::NotFound, "unknown setting ui.Fullscreen"));
  EXPECT_FALSE(registry.FindSetting("ui.fullscree").has_value());

  std::vector<std::string> names;
  for (SettingBase* s : registry.ListSettings("ui.")) names.emplace_back(s->GetName());
  // This is registration order and not alphabetical order: binds was registered first, then come
  // the settings of ui as UiOwner declares them.
  const std::vector<std::string> expected = {"ui.bind.console", "ui.fullscreen", "ui.window_width", "ui.scale",
                                             "ui.title", "ui.big", "ui.folder", "ui.untouched"};
  EXPECT_EQ(names, expected);
  // The prefix is compared as plain text and need not end in a dot; the empty prefix below matches
  // every setting.
  EXPECT_EQ(registry.ListSettings("ui.bind").size(), 1u);
  EXPECT_EQ(registry.ListSettings("").size(), expected.size());
  EXPECT_TRUE(registry.ListSettings("uix").empty());

  ASSERT_EQ(registry.ListCommands("").size(), 1u);
  EXPECT_EQ(registry.FindCommand("echo"), &ui.echo);
  // An unknown command gives a null pointer, whereas an unknown setting gives an error that names
  // it.
  EXPECT_EQ(registry.FindCommand("ech"), nullptr);

  auto unknown = registry.SetSettingText("ui.nothing", "1");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "unknown setting ui.nothing");

  // Takes the owner's commands out together with its settings, as the two lookups below show.
  registry.UnregisterOwner(ui);
  EXPECT_FALSE(registry.FindSetting("ui.fullscreen").has_value());
  EXPECT_EQ(registry.FindCommand("echo"), nullptr);
}

struct OverrideCase {
  const char* assignment;
  ErrorCode code;
  // Only a part of the message, matched with HasSubstr, so the wording around it may change.
  const char* message_piece;
};

TEST(SettingsRegistryOverride, BadAssignmentsAreClearErrors) {
  SettingsRegistry registry;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  // Names are trimmed before the check, so "   =5" is left with an empty name just as "=5" is. The
  // last case passes the form check and fails in the setting, because "wide" is not a number.
  const OverrideCase cases[] = {
      {"ui.window_width", ErrorCode::InvalidArgument, "needs the form name=value, not ui.window_width"},
      {"=5", ErrorCode::InvalidArgument, "needs a name before '='"},
      {"   =5", ErrorCode::InvalidArgument, "needs a name before '='"},
      {"ui.window_width=wide", ErrorCode::ParseError,  // the setting's own code
       "cannot apply ui.window_width = wide from the command line"},
  };
  for (const auto& c : cases) {
    auto result = registry.ApplyOverride(c.assignment);
    EXPECT_THAT(result, FailsWith(c.code, HasSubstr(c.message_piece))) << c.assignment;
  }
  EXPECT_EQ(ui.window_width.Get(), 1280);
  // A refused override must leave no mark on the layer: the setting still reports Default and not
  // CommandLine.
  EXPECT_EQ(ui.window_width.GetLayer(), SettingLayer::Default);
}

// The observer runs inside the write that triggered it and calls back into the registry. A
// registry that held a plain mutex while it notified would block on itself here, and the threads
// could also block one another.
TEST(SettingsRegistryThreads, ObserversThatWriteSettingsDoNotDeadlock) {
  SettingsRegistry registry;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  std::atomic<int> observed{0};
  // Every width change writes another setting and reads the registry, from
  // inside SetText, on whichever thread made the change.
  ScopeGuard subscription = ui.window_width.Subscribe([&](const int& width) {
    // Writes a setting other than the one observed, so the observer does not trigger itself. The
    // value lies between 1 and 7: a width of 200 gives 200 % 7 + 1 = 5.
    ASSERT_TRUE(registry.SetSettingText("ui.scale", std::to_string(width % 7 + 1)));
    EXPECT_FALSE(registry.ListSettings("ui.").empty());
    EXPECT_TRUE(registry.FindSetting("ui.title").has_value());
    observed.fetch_add(1);
  });
  TempDir dir;
  constexpr int kThreads = 4;
  constexpr int kWrites = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        // No two writes share a value: thread 0 covers 200 to 399 and thread 3 covers 3200 to
        // 3399. The count of observer calls therefore does not depend on how a write of an
        // unchanged value is treated.
        ASSERT_TRUE(registry.SetSettingText("ui.window_width", std::to_string(200 + t * 1000 + i)));
      }
    });
  }
  // Saves while the other threads write, so that reading all values for a file is also tried
  // against running observers.
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(registry.SaveToFile(dir.Path() / "c.toml"));
  });
  for (auto& t : threads) t.join();
  // One call for each write, 4 * 200 = 800, and all of them finished by the time the writers are
  // joined.
  EXPECT_EQ(observed.load(), kThreads * kWrites);
}

// The observer holds the writer inside SetSettingText until `release` is set, so the remover is
// certain to meet a write in progress. `in_observer` and `release` are guarded by `m`;
// `unregistered` is atomic because it is read without that lock.
TEST(SettingsRegistryThreads, UnregisterWaitsForAWriteInProgressOnAnotherThread) {
  SettingsRegistry registry;
  auto ui = std::make_unique<UiOwner>();
  ASSERT_TRUE(registry.RegisterOwner(*ui));

  std::mutex m;
  std::condition_variable cv;
  bool in_observer = false, release = false;
  std::atomic<bool> unregistered{false};
  ScopeGuard subscription = ui->title.Subscribe([&](const std::string&) {
    std::unique_lock lock(m);
    in_observer = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    // The owner is still registered (and alive) while its setting runs.
    EXPECT_FALSE(unregistered.load());
  });
  std::thread writer([&] { ASSERT_TRUE(registry.SetSettingText("ui.title", "x")); });
  {
    // Without this wait the remover might unregister the owner before the write has begun, and
    // there would be nothing for it to wait for.
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return in_observer; });
  }
  std::thread remover([&] {
    registry.UnregisterOwner(*ui);
    unregistered.store(true);
  });
  // Gives the remover time to reach UnregisterOwner. If that thread starts late, the check below
  // passes without having tested much, but it does not fail by mistake.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(unregistered.load());
  {
    // Set under the mutex, so the change cannot fall between the observer's test of `release` and
    // its going to sleep, where the wake-up would be lost.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  writer.join();
  remover.join();
  EXPECT_TRUE(unregistered.load());
  // The subscription is given up before the owner it was made on is destroyed.
  subscription.Reset();
  ui.reset();  // safe: the registry no longer touches it
}

// UnregisterOwner waits for writes in progress on other threads. Here the write in progress is the
// caller's own, and waiting for it would not end, so the call has to return from inside the
// observer.
TEST(SettingsRegistryThreads, AnObserverMayUnregisterItsOwnOwner) {
  SettingsRegistry registry;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  ScopeGuard subscription = ui.title.Subscribe([&](const std::string&) { registry.UnregisterOwner(ui); });
  ASSERT_TRUE(registry.SetSettingText("ui.title", "bye"));
  EXPECT_FALSE(registry.FindSetting("ui.title").has_value());
}

// ---------------------------------------------------------------------------
// Pins: what a reader listed stays alive until it lets go, whatever other
// threads unregister meanwhile.
// ---------------------------------------------------------------------------

// Polls `done` until it holds or `limit` has passed.
bool Within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  // The steady clock does not jump when the system time is set, so the limit stays true.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tried before the deadline is looked at, so it is called at least once, even
  // with a limit of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Follows one pinned owner through its removal: lookups stop finding it first, while the remover
// stays blocked and the listed pointer still works, and only the release of the pin lets
// UnregisterOwner return.
TEST(SettingsRegistryPins, AListedOwnerIsTakenOutAtOnceButUnregisterReturnsOnlyOnceThePinGoes) {
  SettingsRegistry registry;
  auto ui = std::make_unique<UiOwner>();
  auto binds = std::make_unique<BindOwner>();
  ASSERT_TRUE(registry.RegisterOwner(*ui));
  ASSERT_TRUE(registry.RegisterOwner(*binds));

  // The lists are emptied first; only "ui.t..." is listed, so only its owner is pinned.
  std::vector<SettingBase*> settings{nullptr, nullptr};
  std::vector<ConsoleCommand*> commands{nullptr};
  ScopeGuard pin = registry.PinListed("ui.t", &settings, &commands);
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0]->GetName(), "ui.title");
  // The prefix is compared with the command's own name, "echo", which does not begin with "ui.t".
  EXPECT_TRUE(commands.empty());

  // An owner nothing of which was listed is not held.
  std::thread other([&] {
    registry.UnregisterOwner(*binds);
    binds.reset();
  });
  // Would hang if the pin held binds too, as the pin is still in place.
  other.join();

  std::atomic<bool> returned{false};
  std::thread remover([&] {
    registry.UnregisterOwner(*ui);
    returned.store(true);
  });
  // Out of the registry at once...
  ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return !registry.FindSetting("ui.title").has_value(); }));
  EXPECT_TRUE(registry.ListSettings("ui.").empty());
  // ...but not gone: the pinned setting is still whole.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load()) << "UnregisterOwner returned while its owner was pinned";
  // Reads through the pointer listed earlier, although the registry no longer finds the setting by
  // name.
  EXPECT_EQ(settings[0]->GetText(), "Demo");
  pin.Reset();
  EXPECT_TRUE(Within(std::chrono::seconds(10), [&] { return returned.load(); }));
  // The remover still refers to the owner, so it has to end before the owner is destroyed.
  remover.join();
  ui.reset();
}

TEST(SettingsRegistryPins, ThePinningThreadUnregistersWithoutWaitingForItself) {
  SettingsRegistry registry;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  std::atomic<bool> done{false};
  // Runs on a thread of its own so that the test can notice a hang and report it, instead of
  // hanging itself.
  std::thread reader([&] {
    std::vector<SettingBase*> settings;
    std::vector<ConsoleCommand*> commands;
    ScopeGuard pin = registry.PinListed({}, &settings, &commands);
    EXPECT_EQ(settings.size(), ui.GetSettings().size());
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->GetName(), "echo");
    // A pin with nothing listed holds nothing either.
    EXPECT_FALSE(registry.PinListed("nothing.", &settings, nullptr));
    // Although nothing matched, the list passed in was emptied of its earlier entries. The null
    // pointer in that call stands for a list the caller does not want.
    EXPECT_TRUE(settings.empty());
    registry.UnregisterOwner(ui);  // would wait for ever for its own pin
    done.store(true);
  });
  // Waits with a limit in place of a plain join, which would block for ever if the reader were
  // stuck.
  const bool finished = Within(std::chrono::seconds(10), [&] { return done.load(); });
  EXPECT_TRUE(finished) << "UnregisterOwner waited for its own thread's pin";
  if (!finished) std::abort();  // the stuck thread can be neither joined nor left running
  reader.join();
}

// Readers pin and read everything listed while other threads register, unregister
// and destroy owners as fast as they can: no listed setting or command is ever read
// after its owner went (the sanitizer builds catch any such read).
TEST(SettingsRegistryPins, ReadersAndOwnersComingAndGoingOnManyThreads) {
  SettingsRegistry registry;
  // Stays registered throughout, so each round of a reader finds settings to read even while
  // neither of the short-lived owners is there.
  UiOwner stays;
  ASSERT_TRUE(registry.RegisterOwner(stays));
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      std::vector<SettingBase*> settings;
      std::vector<ConsoleCommand*> commands;
      while (!stop.load()) {
        // Made anew in each round and destroyed at the end of the loop body. That lets a waiting
        // UnregisterOwner go on, so the pointers in the two lists may be used only up to that
        // point.
        ScopeGuard pin = registry.PinListed({}, &settings, &commands);
        std::this_thread::yield();  // a frame's worth of time between listing and reading
        for (SettingBase* setting : settings) {
          // What counts is the reading itself, which touches memory that belongs to the owner; a
          // registered setting has a name, so the condition is not expected to hold.
          if (setting->GetText().empty() && setting->GetName().empty()) ADD_FAILURE();
          reads.fetch_add(1, std::memory_order_relaxed);
        }
        for (ConsoleCommand* command : commands) {
          if (command->GetName().empty()) ADD_FAILURE();
        }
      }
    });
  }
  class Churn : public SettingOwner {
   public:
    // The number keeps the two threads' names apart, "churn0.value" and "churn1.value", so their
    // registrations do not clash.
    explicit Churn(int n)
        : SettingOwner("churn" + std::to_string(n)),
          value(*this, "value", std::string(64, 'v'), "Comes and goes"),
          command(*this, "churn" + std::to_string(n) + ".run", "Comes and goes too",
                  [](std::string_view) -> Result<void> { return {}; }) {}
    // Its default of 64 characters is longer than the usual small-string buffer, so the text lies
    // on the heap and is freed with the owner. That lets a sanitizer notice a read that comes too
    // late.
    Setting<std::string> value;
    ConsoleCommand command;
  };
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < 300; ++i) {
        auto owner = std::make_unique<Churn>(c);
        ASSERT_TRUE(registry.RegisterOwner(*owner));
        std::this_thread::yield();
        // May block while a reader's pin covers this owner. The wait ends because each reader
        // drops its pin at the end of its round.
        registry.UnregisterOwner(*owner);
        owner.reset();  // at once, as the registry allows
      }
    });
  }
  // Threads 0 to 2 read until `stop` is set, while threads 3 and 4 run a fixed number of rounds.
  // The latter have to be joined first; joining a reader before `stop` is set would hang.
  for (std::size_t t = 3; t < threads.size(); ++t) threads[t].join();
  stop.store(true);
  for (std::size_t t = 0; t < 3; ++t) threads[t].join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(registry.ListSettings("churn").size(), 0u);
}

}  // namespace
}  // namespace tov::host

namespace tov::host {
namespace {

// Names no setting claims, reported once the host has started ------------------------

TEST(SettingsRegistryUnclaimed, TheClosestNameIsOnlyOfferedForALikelyTypo) {
  const std::vector<std::string_view> known = {"ui.window_width", "ui.window_height", "ui.fullscreen",
                                               "ui.fullscreen_exclusive", "ui.bind.console", "paths.config_file"};
  // An empty second text means that nothing is offered. "window_width" is matched against the part
  // after "ui." and "console" against the last part of "ui.bind.console", while "paths.config"
  // lacks the five characters "_file" and is too far away.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ui.window_widht", "ui.window_width"},    // two letters swapped
      {"ui.widow_width", "ui.window_width"},     // one left out
      {"ui.window_heigth", "ui.window_height"},
      {"UI.Fullscreen", "ui.fullscreen"},        // case
      {"ui.fulscreen", "ui.fullscreen"},
      {"window_width", "ui.window_width"},       // the scope left out
      {"console", "ui.bind.console"},
      {"ui.fullscreen_exclusiv", "ui.fullscreen_exclusive"},
      {"paths.config", ""},                      // too far from any name
      {"mods.enabled", ""},
      {"zzz", ""},
      {"", ""},
  };
  for (const auto& [name, closest] : cases) {
    EXPECT_EQ(SettingsRegistry::ClosestName(name, known), closest) << name;
  }
  EXPECT_EQ(SettingsRegistry::ClosestName("ui.fullscreen", {}), "");
}

TEST(SettingsRegistryUnclaimed, EveryUnclaimedNameIsWarnedAboutWithWhereItCameFromAndStaysSaved) {
  TempDir dir;
  const auto file = dir.Write("c.toml",
                              "[ui]\n"
                              "fullscreen = false\n"
                              "window_widht = 800\n"
                              "late = 1\n"
                              "[mods]\n"
                              "enabled = [\"a\"]\n");
  SettingsRegistry registry;
  UiOwner ui;
  ASSERT_TRUE(registry.RegisterOwner(ui));
  ASSERT_TRUE(registry.LoadFromFile(file));
  ASSERT_TRUE(registry.ApplyOverride("ui.titel=Hello"));
  ASSERT_TRUE(registry.ApplyOverride("ui.scale=2"));
  ASSERT_TRUE(registry.ApplyOverride("ui.later=3"));
  // Owners that register before the report claim their names.
  class LateOwner : public SettingOwner {
   public:
    // Shares the scope "ui" with UiOwner, which is allowed as long as no setting name occurs in
    // both.
    LateOwner() : SettingOwner("ui"), late(*this, "late", 0, ""), later(*this, "later", 0, "") {}
    Setting<int> late;
    Setting<int> later;
  } late;
  ASSERT_TRUE(registry.RegisterOwner(late));

  // Started only after the load and the overrides, so that it collects nothing but the report.
  test::LogCapture capture;
  // Five names had no setting at first: window_widht, late and mods.enabled from the file, titel
  // and later from the command line. LateOwner has claimed late and later, which leaves three.
  EXPECT_EQ(registry.ReportUnclaimedNames(), 3u);
  const std::string where = file.string();
  // The warnings come in a fixed order, first the file's names by line and then the command
  // line's. mods.enabled resembles no known name, so its message offers none.
  EXPECT_EQ(capture.Texts("host", log::Level::Warn),
            (std::vector<std::string>{
                "unknown setting ui.window_widht in " + where + ", line 3, did you mean ui.window_width?",
                "unknown setting mods.enabled in " + where + ", line 6, kept as it is",
                "unknown setting ui.titel on the command line, did you mean ui.title?",
            }));
  // The values that were waiting reached the late owner, one from the file and one from the
  // command line, so claiming a name does more than silence its warning.
  EXPECT_EQ(late.late.Get(), 1);
  EXPECT_EQ(late.later.Get(), 3);

  // Warned about, and still the user's: a save writes them back.
  const auto out = dir.Path() / "out.toml";
  ASSERT_TRUE(registry.SaveToFile(out));
  toml::table saved = toml::parse_file(out.string());
  // Written back under its misspelt name and with its value unchanged; the suggestion in the
  // warning is not applied.
  EXPECT_EQ(saved["ui"]["window_widht"].value<std::int64_t>(), 800);
  EXPECT_TRUE(saved["mods"]["enabled"].is_array());
  registry.UnregisterOwner(late);
}

}  // namespace
}  // namespace tov::host
