// Saving the configuration file and reading it back, as the settings overlay's
// "Save to config" and the next start of the host do: exact values, what the
// file keeps that no setting claims, and failed saves that leave the old file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "config_toml.h"
#include "error_matchers.h"
#include "test_files.h"
#include "tov/host/host_services.h"

namespace tov::host {
namespace {

using testing::ReadFile;
using testing::TempDir;

// One setting of each type, as a module's owner holds them.
class DemoOwner : public SettingOwner {
 public:
  DemoOwner()
      : SettingOwner("demo"),
        text(*this, "text", std::string(), "A string"),
        folder(*this, "folder", std::filesystem::path(), "A path"),
        ratio(*this, "ratio", 0.0, "A double"),
        count(*this, "count", 0, "An i32"),
        big(*this, "big", std::int64_t{0}, "An i64"),
        huge(*this, "huge", std::uint64_t{0}, "A u64"),
        on(*this, "on", false, "A bool") {}
  Setting<std::string> text;
  Setting<std::filesystem::path> folder;
  Setting<double> ratio;
  Setting<int> count;
  Setting<std::int64_t> big;
  Setting<std::uint64_t> huge;
  Setting<bool> on;
};

// Saves `text` into one setting, loads the file into a fresh registry and
// returns the text the setting has there ("<load failed>" when the file does not read).
std::string RoundTrip(const TempDir& dir, std::string_view name, std::string_view text) {
  const auto file = dir.Path() / "config.toml";
  std::filesystem::remove(file);
  {
    SettingsRegistry registry;
    DemoOwner owner;
    EXPECT_TRUE(registry.RegisterOwner(owner));
    auto set = registry.SetSettingText(name, text);
    EXPECT_THAT(set, test::Succeeds()) << name;
    auto saved = registry.SaveToFile(file);
    EXPECT_THAT(saved, test::Succeeds());
  }
  SettingsRegistry registry;
  DemoOwner owner;
  EXPECT_TRUE(registry.RegisterOwner(owner));
  if (auto loaded = registry.LoadFromFile(file); !loaded) return "<load failed> " + loaded.error().message;
  auto setting = registry.FindSetting(name);
  EXPECT_TRUE(setting);
  return setting ? (*setting)->GetText() : std::string();
}

TEST(ConfigSave, EveryValueReadsBackExactlyAfterARealSaveAndLoad) {
  struct Case {
    std::string_view name;
    std::string text;
  };
  const Case cases[] = {
      {"demo.text", "plain"},
      {"demo.text", ""},
      {"demo.text", "say \"hi\""},
      {"demo.text", "it's"},
      {"demo.text", "both ' and \""},
      {"demo.text", "'''"},
      {"demo.text", "\"\"\""},
      {"demo.text", "C:\\Games\\Tolvane\\"},
      {"demo.text", "two\nlines"},
      {"demo.text", "ends with a line break\n"},
      {"demo.text", "windows\r\nline"},
      {"demo.text", "tab\there"},
      {"demo.text", std::string("nul\0inside", 10)},
      {"demo.text", "bell\x07 and delete\x7f"},
      {"demo.text", "  padded  "},
      {"demo.text", "Grüße, 日本語, ✓, 😀"},
      {"demo.text", "# not a comment"},
      {"demo.text", "[not.a.table]"},
      {"demo.text", "u2028\xe2\x80\xa8"},
      {"demo.folder", "/home/ünïcode/with space/and \"quote\"/and\\backslash"},
      {"demo.folder", "relative/dir\nwith break"},
      {"demo.ratio", "0.1"},
      {"demo.ratio", "1e+300"},
      {"demo.ratio", "5e-324"},
      {"demo.ratio", "1.0000000000000002"},
      {"demo.ratio", "-0"},
      {"demo.ratio", "60"},
      {"demo.count", "-2147483648"},
      {"demo.count", "2147483647"},
      {"demo.big", "-9223372036854775808"},
      {"demo.huge", "18446744073709551615"},
      {"demo.on", "true"},
      {"demo.on", "false"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(RoundTrip(dir, c.name, c.text), c.text) << c.name << " = " << ::testing::PrintToString(c.text);
  }
}

TEST(ConfigSave, TextThatIsNotUtf8StaysOutOfTheFileAndTheFilesOwnValueStays) {
  TempDir dir;
  const auto file = dir.Write("config.toml", "[demo]\ntext = \"before\"\ncount = 1\n");
  SettingsRegistry registry;
  DemoOwner owner;
  ASSERT_TRUE(registry.RegisterOwner(owner));
  ASSERT_TRUE(registry.LoadFromFile(file));
  ASSERT_TRUE(registry.SetSettingText("demo.text", "bad \xff\xfe bytes"));
  ASSERT_TRUE(registry.SetSettingText("demo.count", "2"));
  ASSERT_TRUE(registry.SaveToFile(file));
  toml::table saved = toml::parse_file(file.string());
  EXPECT_EQ(saved["demo"]["text"].value<std::string>(), "before") << ReadFile(file);
  EXPECT_EQ(saved["demo"]["count"].value<std::int64_t>(), 2);
}

TEST(ConfigSave, TheFilesLeadingCommentsAndUnclaimedEntriesSurviveASave) {
  TempDir dir;
  const auto file = dir.Write("config.toml",
                              "# Tolvane settings of this machine\n"
                              "#\n"
                              "# edited by hand, keep the [mods] table\n"
                              "\n"
                              "[demo]\n"
                              "count = 3 # a comment after a value is not kept\n"
                              "[mods]\n"
                              "enabled = [\"a\", \"b\"]\n"
                              "name = \"thing\"\n");
  SettingsRegistry registry;
  DemoOwner owner;
  ASSERT_TRUE(registry.RegisterOwner(owner));
  ASSERT_TRUE(registry.LoadFromFile(file));
  ASSERT_TRUE(registry.SetSettingText("demo.count", "4"));
  ASSERT_TRUE(registry.SaveToFile(file));
  const std::string text = ReadFile(file);
  EXPECT_EQ(text.rfind("# Tolvane settings of this machine\n#\n# edited by hand, keep the [mods] table\n\n", 0), 0u)
      << text;
  toml::table saved = toml::parse(text);
  EXPECT_EQ(saved["demo"]["count"].value<std::int64_t>(), 4);
  EXPECT_EQ(saved["mods"]["name"].value<std::string>(), "thing");
  ASSERT_TRUE(saved["mods"]["enabled"].is_array());
  EXPECT_EQ(saved["mods"]["enabled"].as_array()->size(), 2u);

  // Saving again changes nothing: the block is not doubled.
  ASSERT_TRUE(registry.LoadFromFile(file));
  ASSERT_TRUE(registry.SaveToFile(file));
  EXPECT_EQ(ReadFile(file), text);
}

TEST(ConfigSave, SavingOverAnotherFileKeepsThatFilesEntriesAndRefusesToReplaceOneThatDoesNotParse) {
  TempDir dir;
  const auto loaded = dir.Write("loaded.toml", "[demo]\ncount = 5\n[from_loaded]\nx = 1\n");
  const auto other = dir.Write("other.toml", "# other's header\n[demo]\ncount = 9\n[from_other]\ny = \"kept\"\n");
  const auto broken = dir.Write("broken.toml", "[demo\ncount = = 1\n");
  SettingsRegistry registry;
  DemoOwner owner;
  ASSERT_TRUE(registry.RegisterOwner(owner));
  ASSERT_TRUE(registry.LoadFromFile(loaded));

  ASSERT_TRUE(registry.SaveToFile(other));
  const std::string text = ReadFile(other);
  toml::table saved = toml::parse(text);
  EXPECT_EQ(saved["demo"]["count"].value<std::int64_t>(), 5) << "this run's value wins";
  EXPECT_EQ(saved["from_loaded"]["x"].value<std::int64_t>(), 1);
  EXPECT_EQ(saved["from_other"]["y"].value<std::string>(), "kept");
  EXPECT_EQ(text.rfind("# other's header\n", 0), 0u) << text;

  auto refused = registry.SaveToFile(broken);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("broken.toml"), std::string::npos) << refused.error().message;
  EXPECT_EQ(ReadFile(broken), "[demo\ncount = = 1\n");
}

// ---------------------------------------------------------------------------
// Saving the loaded file after another program (an editor, a launcher) changed
// it: the save merges with the file as it is then.
// ---------------------------------------------------------------------------

// Another program's edit: the file replaced whole, as editors save.
void EditElsewhere(const std::filesystem::path& file, std::string_view text) {
  const auto temporary = file.parent_path() / "elsewhere.tmp";
  { std::ofstream(temporary, std::ios::binary | std::ios::trunc) << text; }
  std::filesystem::rename(temporary, file);
}

TEST(ConfigSaveMerge, AnotherProgramsEntriesAndTheValuesThisRunDidNotChangeSurviveASave) {
  TempDir dir;
  const auto file = dir.Write("config.toml",
                              "# mine\n[demo]\ncount = 1\ntext = \"loaded\"\non = true\nratio = 0.5\nbig = 4\n"
                              "[mods]\nkept = 1\n");
  SettingsRegistry registry;
  DemoOwner owner;
  ASSERT_TRUE(registry.RegisterOwner(owner));
  ASSERT_TRUE(registry.LoadFromFile(file));
  ASSERT_TRUE(registry.SetSettingText("demo.text", "ours"));
  ASSERT_TRUE(registry.SetSettingText("demo.big", "5"));
  ASSERT_TRUE(registry.SetSettingText("demo.on", "yes"));  // the value the file has, written otherwise
  EditElsewhere(file,
                "# theirs\n[demo]\ncount = 2\ntext = \"theirs\"\non = false\nbig = 4\n"
                "[mods]\nkept = 1\nadded = \"new\"\n[launcher]\nlast = \"2024-05-01\"\n");

  ASSERT_TRUE(registry.SaveToFile(file));
  std::string text = ReadFile(file);
  toml::table saved = toml::parse(text);
  EXPECT_EQ(saved["demo"]["text"].value<std::string>(), "ours") << "changed in this run: this run's value\n" << text;
  EXPECT_EQ(saved["demo"]["big"].value<std::int64_t>(), 5);
  EXPECT_EQ(saved["demo"]["count"].value<std::int64_t>(), 2) << "not changed in this run: the other program's value";
  EXPECT_EQ(saved["demo"]["on"].value<bool>(), false) << "\"yes\" is the value loaded, not a change";
  EXPECT_FALSE(saved["demo"]["ratio"]) << "removed by the other program and not changed here: stays removed";
  EXPECT_EQ(saved["mods"]["kept"].value<std::int64_t>(), 1);
  EXPECT_EQ(saved["mods"]["added"].value<std::string>(), "new");
  EXPECT_EQ(saved["launcher"]["last"].value<std::string>(), "2024-05-01");
  EXPECT_EQ(text.rfind("# theirs\n", 0), 0u) << text;

  // A later edit of a value this run saved before is the other program's again:
  // this run changed nothing since its save.
  const std::size_t ours = text.find("\"ours\"");
  ASSERT_NE(ours, std::string::npos) << text;
  EditElsewhere(file, text.substr(0, ours) + "\"theirs again\"" + text.substr(ours + 6) + "[late]\nx = 1\n");
  ASSERT_TRUE(registry.SaveToFile(file));
  saved = toml::parse(ReadFile(file));
  EXPECT_EQ(saved["demo"]["text"].value<std::string>(), "theirs again") << ReadFile(file);
  EXPECT_EQ(saved["demo"]["big"].value<std::int64_t>(), 5);
  EXPECT_EQ(saved["late"]["x"].value<std::int64_t>(), 1);
  // And a new change of this run goes in over it.
  ASSERT_TRUE(registry.SetSettingText("demo.text", "ours again"));
  ASSERT_TRUE(registry.SaveToFile(file));
  saved = toml::parse(ReadFile(file));
  EXPECT_EQ(saved["demo"]["text"].value<std::string>(), "ours again");
  EXPECT_EQ(saved["demo"]["count"].value<std::int64_t>(), 2);
}

TEST(ConfigSaveMerge, ANameThisRunDroppedLeavesTheFileAndAFileBrokenSinceIsNotReplaced) {
  TempDir dir;
  const auto file = dir.Write("config.toml", "[demo]\ncount = 1\ntext = \"x\"\n[gone]\nunclaimed = 2\n");
  SettingsRegistry registry;
  DemoOwner owner;
  ASSERT_TRUE(registry.RegisterOwner(owner));
  ASSERT_TRUE(registry.LoadFromFile(file));
  ASSERT_TRUE(registry.ClearSettingLayer(SettingLayer::ConfigFile, "demo.count"));
  ASSERT_TRUE(registry.ClearSettingLayer(SettingLayer::ConfigFile, "gone.unclaimed"));
  EditElsewhere(file, "[demo]\ncount = 1\ntext = \"x\"\n[gone]\nunclaimed = 2\n[mods]\nadded = 1\n");
  ASSERT_TRUE(registry.SaveToFile(file));
  toml::table saved = toml::parse(ReadFile(file));
  EXPECT_FALSE(saved["demo"]["count"]) << ReadFile(file);
  EXPECT_FALSE(saved["gone"]["unclaimed"]);
  EXPECT_EQ(saved["demo"]["text"].value<std::string>(), "x");
  EXPECT_EQ(saved["mods"]["added"].value<std::int64_t>(), 1);

  // Put back by the other program after that save: the drop was saved, the entry stays.
  EditElsewhere(file, "[demo]\ncount = 7\ntext = \"x\"\n");
  ASSERT_TRUE(registry.SaveToFile(file));
  saved = toml::parse(ReadFile(file));
  EXPECT_EQ(saved["demo"]["count"].value<std::int64_t>(), 7);

  // Half-written by the other program: the save is refused and the file left to it.
  const std::string broken = "[demo]\ncount = = 7\n";
  EditElsewhere(file, broken);
  ASSERT_TRUE(registry.SetSettingText("demo.text", "y"));
  auto refused = registry.SaveToFile(file);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("the file there would be lost"), std::string::npos) << refused.error().message;
  EXPECT_EQ(ReadFile(file), broken);
}

// What the settings overlay's Reset relies on: clearing a name's file, command-line and
// user layers (in that order) gives the default back, and the saves after it leave the
// name out of the file, wherever the value had come from: the file loaded, this run's
// own earlier save of it, or the command line (which no save writes).
TEST(ConfigSaveMerge, ANameClearedOnEveryLayerLeavesTheFileWhereverItsValueCameFrom) {
  TempDir dir;
  const auto file = dir.Write("config.toml", "[demo]\ncount = 1\ntext = \"kept\"\n");
  SettingsRegistry registry;
  DemoOwner owner;
  ASSERT_TRUE(registry.RegisterOwner(owner));
  ASSERT_TRUE(registry.LoadFromFile(file));
  auto reset = [&](std::string_view name) {
    for (SettingLayer layer : {SettingLayer::ConfigFile, SettingLayer::CommandLine, SettingLayer::User}) {
      ASSERT_TRUE(registry.ClearSettingLayer(layer, name)) << name;
    }
  };
  int told = 0;
  ScopeGuard observer = owner.count.Subscribe([&](const int&) { ++told; });

  // Changed and saved by this run, then reset and saved: no line, as after a reload.
  ASSERT_TRUE(registry.SetSettingText("demo.count", "5"));
  ASSERT_TRUE(registry.SaveToFile(file));
  ASSERT_EQ(toml::parse(ReadFile(file))["demo"]["count"].value<std::int64_t>(), 5);
  told = 0;
  reset("demo.count");
  EXPECT_EQ(owner.count.Get(), 0);
  EXPECT_EQ(told, 1) << "the value changed once, not once per layer";
  ASSERT_TRUE(registry.SaveToFile(file));
  toml::table saved = toml::parse(ReadFile(file));
  EXPECT_FALSE(saved["demo"]["count"]) << ReadFile(file);
  EXPECT_EQ(saved["demo"]["text"].value<std::string>(), "kept");
  // From the file alone.
  reset("demo.text");
  EXPECT_EQ(owner.text.Get(), "");
  ASSERT_TRUE(registry.SaveToFile(file));
  EXPECT_FALSE(toml::parse(ReadFile(file))["demo"]["text"]) << ReadFile(file);

  // From the command line: the default for this run, and still nothing saved.
  ASSERT_TRUE(registry.ApplyOverride("demo.count=9"));
  reset("demo.count");
  EXPECT_EQ(owner.count.Get(), 0);
  ASSERT_TRUE(registry.SaveToFile(file));
  EXPECT_FALSE(toml::parse(ReadFile(file))["demo"]["count"]) << ReadFile(file);
  ASSERT_TRUE(registry.LoadFromFile(file));
  EXPECT_EQ(owner.count.Get(), 0);
  EXPECT_EQ(owner.text.Get(), "");
}

// Saves of one file from two registries of the process at once (two threads, as the
// overlay's button and a console command may be): each merges with what the other
// wrote, since the read and the write of one save are one step for the others.
TEST(ConfigSaveMerge, TwoSavesAtOnceKeepEachOthersChanges) {
  TempDir dir;
  const auto file = dir.Write("config.toml", "[demo]\ncount = 0\ntext = \"0\"\n");
  SettingsRegistry first, second;
  DemoOwner first_owner, second_owner;
  ASSERT_TRUE(first.RegisterOwner(first_owner));
  ASSERT_TRUE(second.RegisterOwner(second_owner));
  ASSERT_TRUE(first.LoadFromFile(file));
  ASSERT_TRUE(second.LoadFromFile(file));
  for (int round = 1; round <= 40; ++round) {
    SCOPED_TRACE(round);
    // Each changes its own value, then both save at the same moment.
    ASSERT_TRUE(first.SetSettingText("demo.count", std::to_string(round)));
    ASSERT_TRUE(second.SetSettingText("demo.text", std::to_string(round)));
    std::atomic<int> ready{0};
    auto save = [&](SettingsRegistry& registry) {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      EXPECT_TRUE(registry.SaveToFile(file));
    };
    std::thread a(save, std::ref(first));
    std::thread b(save, std::ref(second));
    a.join();
    b.join();
    toml::table saved = toml::parse(ReadFile(file));
    ASSERT_EQ(saved["demo"]["count"].value<std::int64_t>(), round) << ReadFile(file);
    ASSERT_EQ(saved["demo"]["text"].value<std::string>(), std::to_string(round)) << ReadFile(file);
  }
}

// ---------------------------------------------------------------------------
// Load, save, load again: files a user or an earlier save wrote. Every save
// must read back, and give back exactly the values and unclaimed entries
// that were loaded (a file that does not read back costs every setting at
// the next start).
// ---------------------------------------------------------------------------

// The names a module and its key bindings use, beside DemoOwner's.
class UiOwner : public SettingOwner {
 public:
  UiOwner() : SettingOwner("ui"), title(*this, "title", std::string(), "Window title") {}
  Setting<std::string> title;
};
class BindOwner : public SettingOwner {
 public:
  BindOwner() : SettingOwner("ui.bind"), console(*this, "console", std::string("`"), "Toggle the console") {}
  Setting<std::string> console;
};

struct World {
  World() {
    EXPECT_TRUE(registry.RegisterOwner(demo));
    EXPECT_TRUE(registry.RegisterOwner(ui));
    EXPECT_TRUE(registry.RegisterOwner(binds));
  }
  std::vector<std::pair<std::string, std::string>> Texts() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (SettingBase* setting : registry.ListSettings("")) texts.emplace_back(setting->GetName(), setting->GetText());
    return texts;
  }
  SettingsRegistry registry;
  DemoOwner demo;
  UiOwner ui;
  BindOwner binds;
};

// Each entry of a parsed file: its name and its text (or kind, for arrays and tables).
std::map<std::string, std::string> EntriesOf(std::string_view text) {
  auto file = detail::ParseConfigText(text, "entries.toml");
  EXPECT_THAT(file, test::Succeeds());
  std::map<std::string, std::string> entries;
  if (!file) return entries;
  for (const auto& entry : file->entries) entries.emplace(entry.name, entry.text ? *entry.text : std::string(entry.kind));
  return entries;
}

TEST(ConfigRoundTrip, ASavedFileLoadsAgainWithEveryValueAndEveryUnclaimedEntry) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::pair<std::string, std::string>> writes;  // made on the User layer before the save
  };
  const Case cases[] = {
      {"a two-line title as a multi-line string", "[ui]\ntitle = \"\"\"first\nsecond\"\"\"\n", {}},
      {"a title with an escaped line break", "[ui]\ntitle = \"a\\nb\"\n", {}},
      {"unclaimed multi-line strings", "[other]\ntitle = \"\"\"a\r\nb\n\"\"\"\nraw = '''c\nd'''\n", {}},
      {"a two-line title set in the run", "", {{"ui.title", "first\nsecond"}}},
      {"a quoted key with an apostrophe", "\"a'b\" = 1\n", {}},
      {"a quoted key with a tab escape", "\"a\\tb\" = 1\n", {}},
      {"a quoted key with a quote, a backslash and a control", R"("q\"\\\u0001" = "v")" "\n", {}},
      {"an unclaimed value where bind settings continue", "[ui]\nbind = \"F1\"\n", {{"ui.bind.console", "F2"}}},
      {"a bind setting loaded as a dotted root key", "\"ui.bind.console\" = \"F3\"\n[ui.bind]\n", {}},
      {"non-finite floats in arrays", "a = [inf]\nb = [nan, -inf, +inf]\n", {}},
      {"floats in arrays that are not whole", "c = [0.001, 1e300, -5e-324, 0.5]\nd = [[0.01], {x = 0.001}]\n", {}},
      {"the smallest integer in an array", "e = [-9223372036854775808, 0, 9223372036854775807]\n", {}},
      {"an array of tables", "[[f]]\nx = 1\n[[f]]\ny = \"two\"\n", {}},
      {"an empty table and an empty inline table", "[g]\n[h.i]\nj = {}\n", {}},
      {"dates and times",
       "k = 1979-05-27T07:32:00Z\nl = 1979-05-27\nm = 07:32:00.5\nn = [1979-05-27T00:32:00-07:00]\n", {}},
      {"whole floats", "[demo]\nratio = 60.0\no = 1.0\np = -0.0\n", {}},
  };
  TempDir dir;
  const auto file = dir.Path() / "config.toml";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << c.file; }
    std::vector<std::pair<std::string, std::string>> before;
    std::string saved;
    {
      World world;
      ASSERT_TRUE(world.registry.LoadFromFile(file));
      for (const auto& [name, text] : c.writes) ASSERT_TRUE(world.registry.SetSettingText(name, text)) << name;
      before = world.Texts();
      ASSERT_TRUE(world.registry.SaveToFile(file));
      saved = ReadFile(file);
    }
    World world;
    auto reloaded = world.registry.LoadFromFile(file);
    if (!reloaded) {
      ADD_FAILURE() << reloaded.error().message << "\n" << saved;
      continue;
    }
    EXPECT_EQ(world.Texts(), before) << saved;
    // Every entry of the file is still there, with its text; a setting written
    // in the run adds its own.
    std::map<std::string, std::string> expected = EntriesOf(c.file);
    for (const auto& [name, text] : c.writes) expected[name] = text;
    EXPECT_EQ(EntriesOf(saved), expected) << saved;
  }
}

TEST(ConfigRoundTrip, NonAsciiOutsideStringsIsAParseErrorWithItsLine) {
  // Such bytes are not TOML there; toml++ 3.3 reaches undefined behaviour on some
  // of them (seen under UBSan), so they never get to its parser.
  struct Case {
    const char* text;
    std::uint32_t line;
  };
  const Case refused[] = {
      {"caf\xC3\xA9 = 1\n", 1},
      {"a = 1\nb = 2\xEF\xBC\x8C\n", 2},             // a CJK comma after a value
      {"a = 1\xC2\xA0\n", 1},                         // a no-break space
      {"[t\xC3\xA9]\n", 1},
      {"a = \"x\"\n\xE3\x80\x80" "b = 1\n", 2},       // an ideographic space
      {"a = \"\"\"x\\\xC3\xA9\"\"\"\n", 1},            // escaped in a multi-line string
      {"a = \"\"\"x\\  \n\n  \xC3\xA9\"\"\"\n", 3},    // after a line-ending backslash
      {"a = \"\"\"\"\"\"\"\"\xC3\xA9\n", 1},           // five quotes close it, the rest is outside
      {"\"a'b\" = 1g\"-x=1\xC3\xA9\n", 1},             // a quote inside a bare value opens no string
      {"a = 1.5\"\xC3\xA9\"\n", 1},
      {"a = [1, 2\"\xC3\xA9\"]\n", 1},
      {"a = 2e30{\"\xE6\x97\xA5\" = 1}\n", 1},          // so does a brace or '=' inside one
      {"a = 1=\"\xC3\xA9\"\n", 1},
      {"a = 1979-05-27 \"\xC3\xA9\"\n", 1},
  };
  for (const Case& c : refused) {
    auto file = detail::ParseConfigText(c.text, "bad.toml");
    if (file) {
      ADD_FAILURE() << "loaded: " << ::testing::PrintToString(std::string(c.text));
      continue;
    }
    EXPECT_EQ(file.error().code, ErrorCode::ParseError);
    EXPECT_NE(file.error().message.find(fmt::format("cannot load bad.toml, line {}:", c.line)), std::string::npos)
        << file.error().message;
  }
  // Inside strings and comments they are fine, and so is a byte-order mark.
  const char* accepted[] = {
      "a = \"caf\xC3\xA9\"\n",
      "a = 'caf\xC3\xA9'\n",
      "# caf\xC3\xA9\na = 1 # \xEF\xBC\x8C\n",
      "\"caf\xC3\xA9\" = 1\n",
      "a = \"\"\"\n\xE6\x97\xA5\n\\\n  b \xC3\xA9\"\"\"\n",
      "a = '''\xC3\xA9\\'''\n",
      "\xEF\xBB\xBF" "a = \"\xC3\xA9\"\n",
      "a = \"\\\"\xC3\xA9\"\n",
      "a = [ # list\n  \"\xC3\xA9\",\n  '\xC3\xA9' ]\n",
      "t = { a = \"\xC3\xA9\", \"k\xC3\xA9\" = 1, b.\"c\xC3\xA9\" = [{ d = '\xC3\xA9' }] }\n",
      "[ \"h\xC3\xA9\" . 'x\xC3\xA9' ]\n[[\"\xC3\xA9\"]]\n\"a\" . \"b\xC3\xA9\" = 1\r\n",
  };
  for (const char* text : accepted) {
    auto file = detail::ParseConfigText(text, "good.toml");
    EXPECT_THAT(file, test::Succeeds()) << ::testing::PrintToString(std::string(text));
  }
}

TEST(ConfigRoundTrip, ARefusedFileKeepsEverySettingAsItWas) {
  TempDir dir;
  const auto good = dir.Write("good.toml", "[demo]\ncount = 4\n");
  const auto bad = dir.Write("bad.toml", "[demo]\ncount = 5\ncaf\xC3\xA9 = 1\n");
  World world;
  ASSERT_TRUE(world.registry.LoadFromFile(good));
  auto refused = world.registry.LoadFromFile(bad);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("line 3"), std::string::npos) << refused.error().message;
  EXPECT_EQ(world.demo.count.Get(), 4);
}

// ---------------------------------------------------------------------------
// Failed saves: the old file stays whole, the error carries the system's code,
// and no temporary file is left beside it.
// ---------------------------------------------------------------------------

constexpr std::string_view kOldFile = "# the old file\n[demo]\ncount = 1\n";

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `save` in a child process (which may drop privileges or limit file
// sizes without touching this one) and returns the errno it reported, or -1
// when the save succeeded, or -2 when the child did not finish normally.
int SaveInChild(const std::function<Result<void>()>& save, const std::function<bool()>& prepare) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!prepare()) ::_exit(200);
    Result<void> result = save();
    ::_exit(result ? 255 : static_cast<int>(std::min<std::uint32_t>(result.error().value, 199)));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
  const int code = WEXITSTATUS(status);
  if (code == 200) return -3;
  return code == 255 ? -1 : code;
}

// A registry with enough to say that a save of it is larger than the old file.
struct SavingRegistry {
  SavingRegistry() {
    EXPECT_TRUE(registry.RegisterOwner(owner));
    EXPECT_TRUE(registry.SetSettingText("demo.text", std::string(64 * 1024, 'x')));
  }
  SettingsRegistry registry;
  DemoOwner owner;
};

TEST(ConfigSaveFailure, ATargetThatIsADirectoryStaysAndTheErrorHasItsCode) {
  TempDir dir;
  const auto target = dir.Path() / "config.toml";
  std::filesystem::create_directory(target);
  SavingRegistry saving;
  auto result = saving.registry.SaveToFile(target);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().value, static_cast<std::uint32_t>(EISDIR)) << result.error().message;
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"config.toml"});
}

// A link loop has no file to save into, and a read-only file is the user's to keep
// (for root too): the save says why, and what is there stays as it was.
TEST(ConfigSaveFailure, ALinkLoopOrAReadOnlyFileIsRefusedAndLeftAsItWas) {
  TempDir dir;
  const auto loop = dir.Path() / "loop.toml";
  std::filesystem::create_symlink("loop.toml", loop);
  const auto locked = dir.Write("locked.toml", kOldFile);
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  struct Case {
    std::filesystem::path target;
    int error;
    std::string message;
  };
  const Case cases[] = {
      {loop, ELOOP, "cannot write " + loop.string() + ": its symbolic links form a loop"},
      {locked, EACCES, "cannot write " + locked.string() + ": the file is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    SavingRegistry saving;
    if (c.target == locked) {
      ASSERT_TRUE(saving.registry.LoadFromFile(locked));
    }
    auto result = saving.registry.SaveToFile(c.target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().value, static_cast<std::uint32_t>(c.error));
    EXPECT_EQ(result.error().message, c.message);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(loop)));
  EXPECT_EQ(std::filesystem::read_symlink(loop), "loop.toml");
  EXPECT_EQ(ReadFile(locked), kOldFile);
  struct stat info {};
  ASSERT_EQ(::stat(locked.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"locked.toml", "loop.toml"}));
}

// The configuration file kept elsewhere (a dotfiles folder) and linked in: a save
// writes the linked file, merged with it, and the link stays a link.
TEST(ConfigSave, ALinkedFileIsSavedWhereTheLinkPoints) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "dotfiles");
  const auto real = dir.Write("dotfiles/config.toml", "[demo]\ncount = 1\n");
  const auto link = dir.Path() / "config.toml";
  std::filesystem::create_symlink("dotfiles/config.toml", link);
  SettingsRegistry registry;
  DemoOwner owner;
  ASSERT_TRUE(registry.RegisterOwner(owner));
  ASSERT_TRUE(registry.LoadFromFile(link));
  ASSERT_TRUE(registry.SetSettingText("demo.text", "through the link"));
  EditElsewhere(real, "[demo]\ncount = 1\n[mods]\nadded = 1\n");
  ASSERT_TRUE(registry.SaveToFile(link));
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
  toml::table saved = toml::parse(ReadFile(real));
  EXPECT_EQ(saved["demo"]["text"].value<std::string>(), "through the link");
  EXPECT_EQ(saved["mods"]["added"].value<std::int64_t>(), 1) << ReadFile(real);
}

TEST(ConfigSaveFailure, AFolderThatCannotBeWrittenKeepsTheOldFile) {
  TempDir dir;
  const auto folder = dir.Path() / "locked";
  std::filesystem::create_directory(folder);
  const auto target = folder / "config.toml";
  { std::ofstream(target, std::ios::binary) << kOldFile; }
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  SavingRegistry saving;
  // Root writes anywhere: the child gives its rights up first.
  const int error = SaveInChild([&] { return saving.registry.SaveToFile(target); },
                                [] { return ::getuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0); });
  ::chmod(folder.c_str(), 0755);
  ASSERT_NE(error, -3) << "the child could not drop its rights";
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(ReadFile(target), kOldFile);
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"config.toml"});
}

TEST(ConfigSaveFailure, AWriteThatFailsMidwayKeepsTheOldFile) {
  TempDir dir;
  const auto target = dir.Write("config.toml", kOldFile);
  SavingRegistry saving;
  // The file size limit stops the write after 4 KiB of the 64 KiB, as a full disk would.
  const int error = SaveInChild([&] { return saving.registry.SaveToFile(target); },
                                [] {
                                  ::signal(SIGXFSZ, SIG_IGN);
                                  const rlimit limit{4096, 4096};
                                  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
                                });
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(ReadFile(target), kOldFile);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"config.toml"});
}

}  // namespace
}  // namespace tov::host
