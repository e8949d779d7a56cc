// HostServices and the small services: factory, logger, stderr sink,
// audio, graphics, and the host's command line.
#include <cmath>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "error_matchers.h"
#include "log_capture.h"
#include "test_files.h"
#include "tov/base/paths.h"
#include "tov/host/host_services.h"

namespace tov::host {
namespace {

using test::FailsWith;
using ::testing::HasSubstr;
using testing::TempDir;

// Builds whole hosts from options and feeds the small services and the command line parser known
// input, comparing exact results. Tests that need a host start from these options, which keep the
// stderr sink out of the test output, change the fields they are about and hand them to
// HostServices::Create. Create answers with a result, so it has to be checked before the host in
// it is used. A host also works on state of the whole process, the path settings and the run
// phase; a test that moves either checks that it was given back or resets it itself. The parser
// tests need no host.
HostOptions QuietOptions() {
  HostOptions options;
  options.stderr_sink = false;
  return options;
}

// A lookup matches the pair of name and version as a whole, so a caller built for another version
// gets null instead of an object it would misread.
TEST(HostServices, FactoryAnswersExactNamesAndVersionsOnly) {
  auto services = HostServices::Create(QuietOptions());
  ASSERT_THAT(services, test::Succeeds());
  HostServices& host = **services;
  InterfaceFactory& factory = host.Factory();

  // The factory hands out untyped pointers, so the casts matter: the address must be that of the
  // interface part of the object, which can differ from the address of the object itself when it
  // has several bases.
  EXPECT_EQ(factory.QueryInterface("tov::IDriverContext", 2), static_cast<IDriverContext*>(&host.Drivers()));
  EXPECT_EQ(factory.QueryInterface("tov::IAppInfo", 1), static_cast<IAppInfo*>(&host.App()));
  EXPECT_EQ(factory.QueryInterface("tov::ISettingsRegistry", 1), static_cast<ISettingsRegistry*>(&host.Registry()));
  EXPECT_EQ(factory.QueryInterface("tov::ILogger", 2), static_cast<ILogger*>(&host.GetLogger()));
  EXPECT_EQ(factory.QueryInterface("tov::hid::IInputSystem", 2), static_cast<hid::IInputSystem*>(host.Input()));
  EXPECT_EQ(factory.QueryInterface("tov::apu::IAudioSystem", 1), static_cast<apu::IAudioSystem*>(host.Audio()));
  EXPECT_EQ(factory.QueryInterface("tov::gpu::IGraphicsSystem", 1), static_cast<gpu::IGraphicsSystem*>(host.Graphics()));

  // Near misses: a version below and one above the offered one, other letter case, a trailing
  // space, a mere prefix, an empty name, and a name this host does not offer. None may fall back
  // to the closest match.
  const std::pair<const char*, std::uint32_t> misses[] = {
      {"tov::ILogger", 1}, {"tov::ILogger", 3}, {"tov::ilogger", 2}, {"tov::ILogger ", 2},
      {"tov::ILog", 2},    {"", 2},              {"tov::IModule", 2},
  };
  for (const auto& [name, version] : misses) {
    EXPECT_EQ(factory.QueryInterface(name, version), nullptr) << name << " " << version;
  }

  const AppInfoRecord* record = host.App().GetAppInfo();
  // The record is read by byte offset, not by field name, so a change of its layout fails here.
  // Byte 3 is 1 with these options and 0 in the next test, which sets needs_window to false.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(record)[3], 1);
  EXPECT_EQ(host.App().GetName(), "Demo");
}

// A system that is switched off must be missing everywhere at once: its accessor gives null, the
// factory does not know its name, and its settings are not in the registry.
TEST(HostServices, DisabledSystemsAreNotOffered) {
  HostOptions options = QuietOptions();
  options.with_input = false;
  options.with_audio = false;
  options.needs_window = false;
  options.app_name = "";
  auto services = HostServices::Create(options);
  ASSERT_TRUE(services.has_value());
  HostServices& host = **services;
  EXPECT_EQ(host.Input(), nullptr);
  EXPECT_EQ(host.Audio(), nullptr);
  // Graphics is still there although no window is needed.
  EXPECT_NE(host.Graphics(), nullptr);
  EXPECT_EQ(host.Factory().QueryInterface("tov::hid::IInputSystem", 2), nullptr);
  EXPECT_EQ(host.Factory().QueryInterface("tov::apu::IAudioSystem", 1), nullptr);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(host.App().GetAppInfo())[3], 0);
  // An empty name is kept as given; it is not replaced by the default "Demo".
  EXPECT_EQ(host.App().GetName(), "");
  // The setting belongs to the input system, so without that system nobody registers it.
  EXPECT_FALSE(host.Registry().FindSetting("input.allow_rebinding").has_value());
}

TEST(HostServices, LoadsTheConfigurationAppliesOverridesAndSavesToTheSameFile) {
  TempDir dir;
  // The [ui] table has no owner in this host. It is there to show that values nobody has claimed
  // survive a load and a save.
  const auto config = dir.Write("host.toml", "[input]\nallow_rebinding = false\n[ui]\nfullscreen = false\n");
  HostOptions options = QuietOptions();
  options.config_file = config;
  // Overrides are NAME=VALUE texts as --set delivers them. ui.window_width has no owner here
  // either, and Create still succeeds.
  options.overrides = {"paths.user_data_dir=" + (dir.Path() / "data").string(), "ui.window_width=1024"};
  {
    // The host lives in this inner scope so that it is destroyed before the path settings are
    // checked below; giving them back is part of its destruction.
    auto services = HostServices::Create(options);
    ASSERT_THAT(services, test::Succeeds());
    HostServices& host = **services;
    EXPECT_FALSE(host.Input()->GetSettings()->allow_rebinding.Get());
    EXPECT_EQ(GetPathSettings().user_data_dir.Get(), dir.Path() / "data");
    // The settings browser saves to paths.config_file: the file that was loaded.
    EXPECT_EQ(GetPathSettings().config_file.Get(), config);
    EXPECT_EQ(host.Registry().GetLoadedPath(), config);
    // Saving overwrites the file that was loaded, and the path comes from the setting instead of
    // the test's own variable, the same way the settings browser gets it.
    ASSERT_TRUE(host.Registry().SaveToFile(GetPathSettings().config_file.Get()));
    const std::string saved = testing::ReadFile(config);
    EXPECT_NE(saved.find("fullscreen = false"), std::string::npos) << saved;  // kept for the UI module
  }
  // The process's path settings are given back as they were.
  EXPECT_EQ(GetPathSettings().config_file.GetLayer(), SettingLayer::Default);
  // The layer is checked, not just the value: Default means that neither the loaded file nor the
  // override left a value behind for the next host in this process.
  EXPECT_EQ(GetPathSettings().user_data_dir.GetLayer(), SettingLayer::Default);
}

// Three ways to fail before there is a host: a file that does not parse, an override without a
// value, and an override whose value does not fit the setting's type.
TEST(HostServices, BadConfigurationOrOverrideIsTheError) {
  TempDir dir;
  HostOptions broken = QuietOptions();
  // The table header is never closed, which is a syntax error in TOML. The message has to name the
  // file so that the user knows which one to mend.
  broken.config_file = dir.Write("bad.toml", "[input\n");
  auto bad_file = HostServices::Create(broken);
  EXPECT_THAT(bad_file, FailsWith(ErrorCode::ParseError, HasSubstr("bad.toml")));

  HostOptions override = QuietOptions();
  override.overrides = {"input.allow_rebinding"};
  auto bad_override = HostServices::Create(override);
  EXPECT_THAT(bad_override, FailsWith(ErrorCode::InvalidArgument));

  // Well formed as NAME=VALUE, but "perhaps" is no boolean, so this gets past the check that
  // stopped the previous override and fails when the value is applied.
  override.overrides = {"input.allow_rebinding=perhaps"};
  EXPECT_FALSE(HostServices::Create(override).has_value());
  // The first attempt had a configuration file; a failed Create must not leave its path in the
  // process-wide setting.
  EXPECT_EQ(GetPathSettings().config_file.GetLayer(), SettingLayer::Default);
}

TEST(HostServices, FinishStartupEndsTheStartingPhase) {
  auto services = HostServices::Create(QuietOptions());
  ASSERT_TRUE(services.has_value());
  // Create alone leaves the phase at Starting. Only the explicit call ends it, which leaves room
  // to register more between the two.
  EXPECT_EQ(GetRunPhase(), RunPhase::Starting);
  (*services)->FinishStartup();
  EXPECT_EQ(GetRunPhase(), RunPhase::Started);
  SetRunPhase(RunPhase::Starting);  // the phase is the process's; leave it as found
}

TEST(HostServices, DriversKeepTheirOrder) {
  // Fails if it is ever called. Create succeeds all the same, so listing a driver does not depend
  // on being able to start it.
  auto create = [](IInterfaceFactory&, IDriverContext&) -> Result<std::unique_ptr<IDriver>> {
    return MakeError(ErrorCode::Unavailable, "no display");
  };
  HostOptions options = QuietOptions();
  // Both have the same type, and "sdl3" before "fake" is not alphabetical, so only keeping the
  // given order passes.
  options.drivers = {{DriverType::UI, "sdl3", "SDL3 window", create}, {DriverType::UI, "fake", "Scripted", create}};
  auto services = HostServices::Create(options);
  ASSERT_TRUE(services.has_value());
  auto drivers = (*services)->Drivers().GetAvailableDrivers();
  ASSERT_EQ(drivers.size(), 2u);
  EXPECT_STREQ(drivers[0].name, "sdl3");
  EXPECT_STREQ(drivers[1].name, "fake");
}

// Name and version together are the key: "x" 1 and "x" 2 live side by side, and removing one
// leaves the other.
TEST(InterfaceFactory, RegisterRefusesTakenPairsAndUnregisterWithdraws) {
  InterfaceFactory factory;
  int a = 0, b = 0;
  ASSERT_TRUE(factory.Register("x", 1, &a));
  ASSERT_TRUE(factory.Register("x", 2, &b));
  // Refused even though the pointer differs. The first registration stays in force, as the lookup
  // of &a below shows.
  auto taken = factory.Register("x", 1, &b);
  EXPECT_THAT(taken, FailsWith(ErrorCode::AlreadyExists));
  // Null is the answer for "not found", so an entry holding null could not be told from a missing
  // one.
  EXPECT_FALSE(factory.Register("y", 1, nullptr).has_value());
  EXPECT_EQ(factory.QueryInterface("x", 1), &a);
  factory.Unregister("x", 1);
  EXPECT_EQ(factory.QueryInterface("x", 1), nullptr);
  EXPECT_EQ(factory.QueryInterface("x", 2), &b);
}

// Logger and stderr sink ------------------------------------------------------

TEST(Logger, AttachedCaptureSinkSeesMessagesUntilDetached) {
  // No HostServices is created in this test, so it sees to the host category itself before writing
  // to it.
  EnsureHostLogCategory();
  Logger logger;
  log::LogCaptureSink sink;
  // The guard is declared after the sink and so is destroyed before it: even if an assertion
  // leaves the test early, the logger is never left with a dead sink.
  ScopeGuard attached = logger.AttachSink(sink);
  log::Write(HostLogCategory(), log::Level::Warn, "first {}", 1);
  attached.Reset();
  log::Write(HostLogCategory(), log::Level::Warn, "second");
  std::vector<log::CapturedMessage> messages;
  sink.CopySince(0, messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "first 1");
  EXPECT_EQ(messages[0].category, "host");

  // Levels go to the core by category name.
  log::LogCaptureSink quiet;
  ScopeGuard again = logger.AttachSink(quiet);
  // The level is set on the category by name, not on the sink, so it holds for whatever is written
  // to "host" from here on.
  logger.SetLevel("host", log::Level::Error);
  log::Write(HostLogCategory(), log::Level::Warn, "dropped");
  log::Write(HostLogCategory(), log::Level::Error, "kept");
  // The category outlives this logger; left at Error, it would swallow the warnings that later
  // tests wait for.
  logger.SetLevel("host", log::Level::Info);
  messages.clear();
  quiet.CopySince(0, messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "kept");
}

TEST(StderrSink, PrintsWholeLinesAtOrAboveItsLevel) {
  // A real stream that can be read back afterwards; the system removes the file when it is closed.
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    StderrSink sink(log::Level::Warn, stream);
    const log::LogCategory category{"ui", "Windows", 0xFFFF};
    // Info is below the sink's Warn level and leaves no line, so the first line in the file is the
    // window warning.
    sink.Write({&category, log::Level::Info, "not shown", 0});
    sink.Write({&category, log::Level::Warn, "window did not open", 0});
    sink.Write({&category, log::Level::Critical, "gone", 0});
    // Concurrent writers never split each other's lines.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        // The four threads write identical lines. Their order is unpredictable, but it does not
        // matter: a torn or mixed line is the only thing that could differ.
        for (int i = 0; i < 100; ++i) sink.Write({&category, log::Level::Error, "0123456789abcdefghij", 0});
      });
    }
    for (auto& t : threads) t.join();
  }
  // C requires a flush or a repositioning between writing to a stream and reading from it; the
  // rewind then starts the reading at the first line.
  std::fflush(stream);
  std::rewind(stream);
  std::vector<std::string> lines;
  // Longer than any line written here, so each fgets call returns one whole line with its newline.
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, stream) != nullptr) lines.emplace_back(buffer);
  std::fclose(stream);
  // Two lines from the single writes plus 4 threads times 100 lines make 402; the Info message is
  // not among them.
  ASSERT_EQ(lines.size(), 402u);
  EXPECT_EQ(lines[0], "[warn] ui: window did not open\n");
  EXPECT_EQ(lines[1], "[critical] ui: gone\n");
  for (std::size_t i = 2; i < lines.size(); ++i) ASSERT_EQ(lines[i], "[error] ui: 0123456789abcdefghij\n");
}

// Audio and graphics ------------------------------------------------------------

TEST(AudioSystem, RecordsWhatItIsTold) {
  AudioSystem audio;
  EXPECT_EQ(audio.GetName(), "null");
  audio.SetFocused(true);
  audio.SetFocused(false);
  audio.SetFocused(true);
  EXPECT_TRUE(audio.IsFocused());
  // The history holds each of the three changes in order, while IsFocused tells only the last one.
  EXPECT_EQ(audio.GetFocusHistory(), (std::vector<bool>{true, false, true}));
  // Volumes are clamped to 0 to 1: 1.7 becomes 1 and -1 becomes 0.
  audio.SetMasterVolume(1.7f);
  EXPECT_EQ(audio.GetMasterVolume(), 1.0f);
  audio.SetMasterVolume(-1.0f);
  EXPECT_EQ(audio.GetMasterVolume(), 0.0f);
  // NaN passes through a careless clamp because comparisons with it are false. It equals nothing,
  // itself included, so the check below would fail if it had been stored.
  audio.SetMasterVolume(std::nanf(""));
  EXPECT_EQ(audio.GetMasterVolume(), 0.0f);
  audio.SetMuted(true);
  EXPECT_TRUE(audio.IsMuted());
}

TEST(GraphicsSystem, AveragesTheLastSixtyFrames) {
  GraphicsSystem graphics;
  EXPECT_EQ(graphics.GetDriverName(), "software");
  gpu::FrameStats none = graphics.GetFrameStats();
  // Before the first frame there is nothing to average; the rate is a plain 0, not the result of a
  // division by zero.
  EXPECT_EQ(none.samples, 0u);
  EXPECT_EQ(none.frame_rate, 0.0);

  struct Case {
    int frames;          // frames 1..n reported with 1, 2, ... n ms
    double average_ms;   // of the last min(n, 60)
  };
  // Frame i takes i ms, so the average of the window is the mean of its first and last frame. With
  // 100 frames the window holds 41 to 100, (41 + 100) / 2 = 70.5; with 1000 it holds 941 to 1000,
  // giving 970.5. With 10 frames it is not yet full: (1 + 10) / 2 = 5.5.
  const Case cases[] = {{1, 1.0}, {10, 5.5}, {60, 30.5}, {100, 70.5}, {1000, 970.5}};
  for (const Case& c : cases) {
    GraphicsSystem g;
    for (int i = 1; i <= c.frames; ++i) g.ReportFrame(i);
    // Neither this nor the NaN may enter the window or the count. A single NaN in a running sum
    // would turn the later averages into NaN as well.
    g.ReportFrame(-5.0);  // ignored
    g.ReportFrame(std::nan(""));
    const gpu::FrameStats stats = g.GetFrameStats();
    // The count covers all accepted frames and is not capped at the window: 1000 reports give 1000
    // samples, although only 60 of them are averaged.
    EXPECT_EQ(stats.samples, static_cast<std::uint64_t>(c.frames));
    EXPECT_NEAR(stats.frame_time_ms, c.average_ms, 1e-9) << c.frames;
    // The rate follows from the averaged time, not from a clock: 1000 / 70.5 is about 14.2 frames
    // a second.
    EXPECT_NEAR(stats.frame_rate, 1000.0 / c.average_ms, 1e-9) << c.frames;
  }

  graphics.SetDriverName("vulkan");
  EXPECT_EQ(graphics.GetDriverName(), "vulkan");
  graphics.OnWindowResized(640, 480);
  std::int32_t w = 0, h = 0;
  graphics.GetLastWindowSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(graphics.GetResizeCount(), 1u);
}

// All frames take 16 ms, so any consistent snapshot averages 16 exactly as well, whatever moment
// it is taken. A sum and a count read halfway through an update would show up as another value.
TEST(GraphicsSystem, RenderThreadReportsWhileOthersRead) {
  GraphicsSystem graphics;
  std::thread render([&] {
    for (int i = 0; i < 5000; ++i) graphics.ReportFrame(16.0);
  });
  for (int i = 0; i < 2000; ++i) {
    const gpu::FrameStats stats = graphics.GetFrameStats();
    // The reader may run before the first report arrives, and then the average has no meaning yet.
    if (stats.samples > 0) {
      ASSERT_NEAR(stats.frame_time_ms, 16.0, 1e-9);
    }
  }
  render.join();
  // After the join the count is exact: no report was lost to the readers.
  EXPECT_EQ(graphics.GetFrameStats().samples, 5000u);
}

// Command line ---------------------------------------------------------------------

TEST(HostArguments, ReadsEveryOption) {
  // Values come both as the next word and after "=". Only the first "=" separates option and
  // value, so --set=ui.title=A b yields "ui.title=A b". Headless together with a screenshot is
  // accepted here just because --help is present as well.
  const char* argv[] = {"tovhost", "--config", "my.toml", "--set", "ui.fullscreen=false", "--set=ui.title=A b",
                        "--headless", "--frames", "30", "--screenshot=shot.png", "--log-level", "debug", "--help",
                        "--renderer", "vulkan"};
  auto args = ParseHostArguments(static_cast<int>(std::size(argv)), argv);
  ASSERT_THAT(args, test::Succeeds());
  EXPECT_EQ(args->config_file, "my.toml");
  // A repeated --set adds to the list and keeps the order of the command line.
  EXPECT_EQ(args->overrides, (std::vector<std::string>{"ui.fullscreen=false", "ui.title=A b"}));
  EXPECT_TRUE(args->headless);
  EXPECT_EQ(args->frames, 30u);
  EXPECT_EQ(args->screenshot, "shot.png");
  EXPECT_EQ(args->log_level, log::Level::Debug);
  EXPECT_TRUE(args->help);
  EXPECT_EQ(args->renderer, "vulkan");

  // Level names are read without regard to case, unlike renderer names, where "Vulkan" is refused.
  const char* level_inline[] = {"tovhost", "--log-level=ERROR"};
  auto inline_level = ParseHostArguments(2, level_inline);
  ASSERT_THAT(inline_level, test::Succeeds());
  EXPECT_EQ(inline_level->log_level, log::Level::Error);

  const char* none[] = {"tovhost"};
  auto defaults = ParseHostArguments(1, none);
  ASSERT_TRUE(defaults.has_value());
  // Frames has no default number: an absent option stays distinguishable from one that was given.
  EXPECT_FALSE(defaults->frames.has_value());
  EXPECT_FALSE(defaults->headless);
  EXPECT_EQ(defaults->log_level, log::Level::Warn);
  EXPECT_EQ(defaults->renderer, "gl");
  const std::string usage = HostUsageText("tovhost");
  EXPECT_NE(usage.find("--screenshot FILE"), std::string::npos);
  EXPECT_NE(usage.find("--log-level LEVEL"), std::string::npos);
}

TEST(HostArguments, ListSettingsIsAFlag) {
  const char* argv[] = {"tovhost", "--list-settings", "--set", "ui.title=x"};
  auto args = ParseHostArguments(static_cast<int>(std::size(argv)), argv);
  ASSERT_THAT(args, test::Succeeds());
  EXPECT_TRUE(args->list_settings);
  // A value on a flag is refused instead of ignored, so that nobody believes "all" had an effect.
  const char* valued[] = {"tovhost", "--list-settings=all"};
  EXPECT_THAT(ParseHostArguments(2, valued), FailsWith(ErrorCode::InvalidArgument, "option --list-settings takes no value"));
  EXPECT_NE(HostUsageText("tovhost").find("--list-settings"), std::string::npos);
}

TEST(HostArguments, TheSettingsListShowsTypeValueDefaultBoundsAndHelp) {
  // Each setting stands for one form of the output: both bounds, a lower bound only, no help text,
  // a list of choices with a restart note, a text that needs escaping, and a key chord.
  class Owner : public SettingOwner {
   public:
    // The settings are members and already built when the constructor body runs, so their
    // constraints can be edited here.
    Owner() : SettingOwner("demo") {
      width.EditConstraints().minimum = 0.0;
      width.EditConstraints().maximum = 16384.0;
      rate.EditConstraints().minimum = 24.0;
      shape.EditConstraints().apply_mode = static_cast<std::uint8_t>(ApplyMode::RequiresRestart);
      key.EditConstraints().bind = 1;
    }
    Setting<int> width{*this, "width", 0, "Window width"};
    Setting<double> rate{*this, "rate", 60.0, "Refresh rate"};
    Setting<bool> on{*this, "on", true, ""};
    Setting<std::string> shape{*this, "shape", "stretch", "Shape", std::vector<std::string>{"stretch", "4:3"}};
    Setting<std::string> title{*this, "title", "", "Title"};
    Setting<std::string> key{*this, "key", "F1", "Toggle"};
  } owner;
  ASSERT_TRUE(owner.width.SetText(SettingLayer::User, "800"));
  // The line break and the quotes must come out escaped, or the value would spill over several
  // lines of the list.
  ASSERT_TRUE(owner.title.SetText(SettingLayer::User, "two\n\"lines\""));
  // Settings appear in the order of their declaration, with the value in force first and the
  // default after it: width shows 800 with default 0. A whole double prints without decimals, and
  // an empty help text, as for "on", leaves its line out.
  EXPECT_EQ(SettingsListText(owner.GetSettings()),
            "demo.width = 800\n"
            "    a whole number, default 0, from 0 to 16384\n"
            "    Window width\n"
            "demo.rate = 60\n"
            "    a number, default 60, at least 24\n"
            "    Refresh rate\n"
            "demo.on = true\n"
            "    true or false (also yes/no, on/off, 1/0), default true\n"
            "demo.shape = \"stretch\"\n"
            "    a text, default \"stretch\", one of \"stretch\", \"4:3\", requires restart to take effect\n"
            "    Shape\n"
            "demo.title = \"two\\n\\\"lines\\\"\"\n"
            "    a text, default \"\"\n"
            "    Title\n"
            "demo.key = \"F1\"\n"
            "    a text, default \"F1\", a key chord\n"
            "    Toggle\n");
}

TEST(HostServices, AMissingConfigurationFileIsAWarningOnlyWhenTheUserNamedIt) {
  TempDir dir;
  for (const bool named : {true, false}) {
    // In place before Create, which is when the file is looked for, and new in each round so that
    // the first round's warning cannot count in the second.
    test::LogCapture capture;
    HostOptions options = QuietOptions();
    options.config_file = dir.Path() / "missing.toml";
    // The same missing file in both rounds; only this flag decides between a warning and silence.
    // Create succeeds either way.
    options.config_file_named = named;
    auto services = HostServices::Create(options);
    ASSERT_THAT(services, test::Succeeds());
    const std::vector<std::string> expected =
        named ? std::vector<std::string>{"the configuration file " + options.config_file.string() +
                                         " does not exist, using defaults"}
              : std::vector<std::string>{};
    EXPECT_EQ(capture.Texts("host", log::Level::Warn), expected) << named;
  }
}

TEST(HostServices, FinishingStartUpWarnsAboutNamesNoSettingHas) {
  TempDir dir;
  HostOptions options = QuietOptions();
  options.config_file = dir.Write("c.toml", "[paths]\nconfig_fil = \"x\"\n");
  options.overrides = {"input.allow_rebindin=false"};
  auto services = HostServices::Create(options);
  ASSERT_THAT(services, test::Succeeds());
  // Capturing starts after Create, so the warnings must come from FinishStartup. Until then an
  // unknown name may still get an owner, which is why Create accepts it.
  test::LogCapture capture;
  (*services)->FinishStartup();
  // Names from the file come first, then those from the command line, and each warning says where
  // its name came from, since the user has to correct it there.
  EXPECT_EQ(capture.Texts("host", log::Level::Warn),
            (std::vector<std::string>{"unknown setting paths.config_fil in " + options.config_file.string() +
                                          ", line 2, did you mean paths.config_file?",
                                      "unknown setting input.allow_rebindin on the command line, did you mean "
                                      "input.allow_rebinding?"}));
  SetRunPhase(RunPhase::Starting);
}

// A headless run opens no window to take a screenshot of; with --help nothing runs at all.
TEST(HostArguments, ScreenshotNeedsAWindowUnlessOnlyHelpIsAsked) {
  const char* headless_shot[] = {"tovhost", "--headless", "--screenshot", "x.png"};
  auto refused = ParseHostArguments(static_cast<int>(std::size(headless_shot)), headless_shot);
  EXPECT_THAT(refused, FailsWith(ErrorCode::InvalidArgument,
                                 "option --screenshot needs a window, it does not go with --headless"));

  // --help comes last and still lifts the conflict, so options can only be judged against each
  // other once the whole line has been read.
  const char* with_help[] = {"tovhost", "--headless", "--screenshot", "x.png", "--help"};
  auto help = ParseHostArguments(static_cast<int>(std::size(with_help)), with_help);
  ASSERT_THAT(help, test::Succeeds());
  EXPECT_TRUE(help->help);
}

// -h is what users type first; it is --help, alone or among other options. Other short
// options stay unknown words.
TEST(HostArguments, ShortHelpIsHelp) {
  const std::vector<std::vector<const char*>> asks = {{"tovhost", "-h"}, {"tovhost", "--set", "ui.title=x", "-h"}};
  for (const auto& argv : asks) {
    auto args = ParseHostArguments(static_cast<int>(argv.size()), argv.data());
    ASSERT_THAT(args, test::Succeeds());
    EXPECT_TRUE(args->help) << argv.back();
  }
  // A single dash with an unknown letter is reported as a stray argument, not as an unknown
  // option, which is the wording for words with two dashes.
  const char* other[] = {"tovhost", "-x"};
  EXPECT_THAT(ParseHostArguments(2, other), FailsWith(ErrorCode::InvalidArgument, "unexpected argument -x, see --help"));
  EXPECT_THAT(HostUsageText("tovhost"), ::testing::HasSubstr("  -h, --help          show this text\n"));
}

TEST(HostArguments, CaptureAndSummarizeTakeTheirValues) {
  const char* argv[] = {"tovhost", "--capture", "2.5", "--summarize=run.csv"};
  auto args = ParseHostArguments(static_cast<int>(std::size(argv)), argv);
  ASSERT_TRUE(args.has_value()) << args.error().message;
  // Fractions are allowed here, unlike for --frames, which takes whole numbers.
  EXPECT_EQ(args->capture_seconds, std::optional<double>(2.5));
  EXPECT_EQ(args->summarize, std::filesystem::path("run.csv"));
  const char* none[] = {"tovhost"};
  auto defaults = ParseHostArguments(1, none);
  ASSERT_TRUE(defaults.has_value());
  EXPECT_FALSE(defaults->capture_seconds.has_value());
  // An empty path stands for "not given". That works because --summarize= with nothing after it is
  // refused.
  EXPECT_TRUE(defaults->summarize.empty());
  const std::string usage = HostUsageText("tovhost");
  EXPECT_NE(usage.find("--capture SECONDS"), std::string::npos);
  EXPECT_NE(usage.find("--summarize FILE"), std::string::npos);
}

TEST(HostArguments, ErrorsNameTheOptionAndTheProblem) {
  struct Case {
    std::vector<const char*> argv;
    const char* message;
  };
  // Some pairs look alike but differ: --log-level alone lacks a value, while --log-level= has an
  // empty one and fails as an unknown level, so its message ends in a blank. "=1" has a value but
  // no name. "nan" parses as a number, yet must fail the range test, which it would slip past if
  // the test only asked whether it is too small or too large.
  const Case cases[] = {
      {{"tovhost", "--fullscreen"}, "unknown option --fullscreen, see --help"},
      {{"tovhost", "game.bin"}, "unexpected argument game.bin, see --help"},
      {{"tovhost", "--config"}, "option --config needs a value"},
      {{"tovhost", "--set"}, "option --set needs a value"},
      {{"tovhost", "--set", "ui.fullscreen"}, "option --set needs NAME=VALUE, not ui.fullscreen"},
      {{"tovhost", "--set", "=1"}, "option --set needs NAME=VALUE, not =1"},
      {{"tovhost", "--frames", "ten"}, "option --frames needs a positive whole number, not ten"},
      {{"tovhost", "--frames", "0"}, "option --frames needs a positive whole number, not 0"},
      {{"tovhost", "--frames", "-3"}, "option --frames needs a positive whole number, not -3"},
      {{"tovhost", "--headless=yes"}, "option --headless takes no value"},
      {{"tovhost", "--screenshot="}, "option --screenshot needs a file name"},
      {{"tovhost", "--log-level"}, "option --log-level needs a value"},
      {{"tovhost", "--log-level", "loud"},
       "option --log-level needs one of trace, dev, debug, info, warn, error, critical, off, not loud"},
      {{"tovhost", "--log-level="},
       "option --log-level needs one of trace, dev, debug, info, warn, error, critical, off, not "},
      {{"tovhost", "--renderer"}, "option --renderer needs a value"},
      {{"tovhost", "--renderer", "Vulkan"}, "option --renderer needs gl or vulkan, not Vulkan"},
      {{"tovhost", "--renderer=metal"}, "option --renderer needs gl or vulkan, not metal"},
      {{"tovhost", "--capture", "0"}, "option --capture needs seconds above 0 and at most 86400, not 0"},
      {{"tovhost", "--capture", "soon"}, "option --capture needs seconds above 0 and at most 86400, not soon"},
      {{"tovhost", "--capture", "nan"}, "option --capture needs seconds above 0 and at most 86400, not nan"},
      {{"tovhost", "--capture", "90000"}, "option --capture needs seconds above 0 and at most 86400, not 90000"},
      {{"tovhost", "--capture", "5", "--headless"}, "option --capture needs a window, it does not go with --headless"},
      {{"tovhost", "--summarize="}, "option --summarize needs a file name"},
  };
  for (const Case& c : cases) {
    // The vector has no null entry after its last word, which the argv of main would have, so the
    // parser must rely on the count alone.
    auto args = ParseHostArguments(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_THAT(args, FailsWith(ErrorCode::InvalidArgument, c.message)) << c.message;
  }
}

}  // namespace
}  // namespace tov::host
