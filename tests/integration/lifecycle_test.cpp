// The module's lifecycle with the host: Initialize, Start (driver selection, the
// headless decision, the window title), Stop, Shutdown, and unloading.
#include <ostream>
#include <string>

#include "error_matchers.h"
#include "harness.h"
#include "tov/base/build_stamp.h"
#include "tov/base/memory.h"
#include "tov/hid/keys.h"

namespace tov::test {
namespace {

using log::Level;

// The base library's stamp names the build's commit and type (tested there); the title carries it.
const std::string_view kWatermark = GetBuildStamp();

// --- Driver selection and the headless decision ------------------------------------

struct StartCase {
  const char* label;
  bool needs_window;
  const char* driver;            // ui.driver
  bool creation_fails;           // the fake driver's creation fails with "no display here"
  bool starts;                   // Start succeeds
  std::uint8_t error_code;       // when it does not
  const char* error_message;     // when it does not
  int creates;                   // fake driver creations
  const char* warning;           // the "ui driver: {}" warning, or null for none
  bool headless;                 // after a successful start
};

class StartTableTest : public ModuleTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTableTest, SelectsTheDriverOrRunsHeadless) {
  const StartCase& c = GetParam();
  HostSetup setup;
  setup.needs_window = c.needs_window;
  setup.overrides = {std::string("ui.driver=") + c.driver};
  if (c.creation_fails) setup.script.create_error = Error{ErrorCode::Unavailable, "no display here", 0};
  ASSERT_NO_FATAL_FAILURE(Boot(setup));

  Result<void> started = Start();
  ASSERT_EQ(started.has_value(), c.starts) << (started ? std::string() : started.error().message);
  if (!c.starts) {
    EXPECT_EQ(static_cast<int>(started.error().code), c.error_code);
    EXPECT_EQ(started.error().message, c.error_message);
  } else {
    EXPECT_EQ(ui_->IsHeadless(), c.headless);
    EXPECT_EQ(ui_->IsWindowOpen(), !c.headless);
  }
  EXPECT_EQ(FakeUIDriver::CreateCount(), c.creates);
  const std::vector<std::string> warnings = UiMessages(Level::Warn);
  int driver_warnings = 0;
  for (const std::string& w : warnings) driver_warnings += w.starts_with("ui driver: ") ? 1 : 0;
  if (c.warning == nullptr) {
    EXPECT_EQ(driver_warnings, 0);
  } else {
    EXPECT_EQ(driver_warnings, 1) << ::testing::PrintToString(warnings);
    if (std::string_view(c.warning) != "*") {
      EXPECT_EQ(CountUi(Level::Warn, c.warning), 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartTableTest,
    ::testing::Values(
        // "none" (exact) skips selection when a headless run is acceptable.
        StartCase{"NoneHeadless", false, "none", false, true, 0, "", 0, nullptr, true},
        // Any other spelling is a driver name and goes through selection.
        StartCase{"CapitalNoneIsSelected", false, "None", false, true, 0, "", 0, "*", true},
        StartCase{"FakeWindowed", false, "fake", false, true, 0, "", 1, nullptr, false},
        StartCase{"FakeWindowedNeedsWindow", true, "fake", false, true, 0, "", 1, nullptr, false},
        StartCase{"NoDisplayHeadless", false, "fake-nodisplay", false, true, 0, "", 1, nullptr, true},
        StartCase{"CreationFailsHeadless", false, "fake", true, true, 0, "", 1, "ui driver: no display here", true},
        StartCase{"NoneButWindowNeeded", true, "none", false, false, 8, "no UI driver is available", 0, "*", false},
        StartCase{"CreationFailsWindowNeeded", true, "fake", true, false, 8, "no UI driver is available", 1,
                  "ui driver: no display here", false},
        StartCase{"NoDisplayWindowNeeded", true, "fake-nodisplay", false, false, 8,
                  "the app needs a window, but the UI driver has no display or the window did not open", 1, nullptr,
                  false}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.label); });

// The "*" rows above expect exactly one selection warning whatever the base library's
// wording; this pins the format with a name that is not in the table.
TEST_F(ModuleTest, SelectionErrorIsLoggedWithItsMessage) {
  HostSetup setup;
  setup.overrides = {"ui.driver=None"};
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  const std::vector<std::string> warnings = UiMessages(Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("ui driver: ")) << warnings[0];
  EXPECT_NE(warnings[0].find("None"), std::string::npos) << warnings[0];
}

TEST_F(ModuleTest, OpenFailureWhenAWindowIsNeededReleasesTheDriver) {
  HostSetup setup;
  setup.needs_window = true;
  setup.script.open_error = "no gpu";
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  Result<void> started = Start();
  EXPECT_THAT(started,
              FailsWith(ErrorCode::Unavailable,
                        "the app needs a window, but the UI driver has no display or the window did not open"));
  EXPECT_EQ(CountUi(Level::Warn, "the window did not open, running headless, no gpu"), 1);
  auto journal = FakeUIDriver::Last();
  ASSERT_NE(journal, nullptr);
  EXPECT_TRUE(journal->ShutDown());
  EXPECT_TRUE(journal->Destroyed());
  EXPECT_FALSE(ui_->IsWindowOpen());
  // A failed start leaves the module bound: it can start again.
  FakeUIDriver::SetScript({});
  EXPECT_TRUE(Start());
  EXPECT_TRUE(ui_->IsWindowOpen());
}

// --- Missing host systems ----------------------------------------------------------

struct MissingCase {
  const char* label;
  bool with_input, with_audio, with_graphics;
  bool starts;
};

class MissingSystemTest : public ModuleTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingSystemTest, AudioAndGraphicsAreRequiredInputIsNot) {
  const MissingCase& c = GetParam();
  HostSetup setup;
  setup.with_input = c.with_input;
  setup.with_audio = c.with_audio;
  setup.with_graphics = c.with_graphics;
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  Result<void> started = Start();
  auto journal = FakeUIDriver::Last();
  ASSERT_NE(journal, nullptr) << "a driver is selected before the systems are asked for";
  if (c.starts) {
    ASSERT_THAT(started, test::Succeeds());
    EXPECT_TRUE(ui_->IsWindowOpen());
    EXPECT_FALSE(journal->Destroyed());
  } else {
    EXPECT_THAT(started, FailsWith(ErrorCode::MissingDependency, "the UI module finds no audio or graphics system"));
    EXPECT_TRUE(journal->ShutDown());
    EXPECT_TRUE(journal->Destroyed());
    EXPECT_EQ(journal->CountOf("OpenWindow"), 0u);
    EXPECT_TRUE(ui_->IsHeadless());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingSystemTest,
                         ::testing::Values(MissingCase{"NoInput", false, true, true, true},
                                           MissingCase{"NoAudio", true, false, true, false},
                                           MissingCase{"NoGraphics", true, true, false, false},
                                           MissingCase{"Neither", true, false, false, false}),
                         [](const ::testing::TestParamInfo<MissingCase>& info) {
                           return std::string(info.param.label);
                         });

// --- Window title ------------------------------------------------------------------

struct TitleCase {
  const char* label;
  const char* app_name;
  const char* driver;
  const char* configured_title;  // null: left at its default (empty)
  std::string expected;          // ui.title after Start
  bool application_layer;        // written by the module on the application layer
};

class TitleTest : public ModuleTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleTest, EmptyTitleGetsTheAppNameAndWatermark) {
  const TitleCase& c = GetParam();
  HostSetup setup;
  setup.app_name = c.app_name;
  setup.overrides = {std::string("ui.driver=") + c.driver};
  if (c.configured_title != nullptr) setup.overrides.push_back(std::string("ui.title=") + c.configured_title);
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  EXPECT_EQ(ui_->GetSettings().title.Get(), c.expected);
  EXPECT_EQ(ui_->GetSettings().title.GetLayer() == SettingLayer::Application, c.application_layer);
  if (auto journal = FakeUIDriver::Last(); journal && journal->LastWindowDesc()) {
    EXPECT_EQ(journal->LastWindowDesc()->title, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleTest,
    ::testing::Values(TitleCase{"AppName", "Demo", "fake", nullptr, "Demo " + std::string(kWatermark), true},
                      TitleCase{"EmptyAppName", "", "fake", nullptr, " " + std::string(kWatermark), true},
                      TitleCase{"ConfiguredTitleStays", "Demo", "fake", "My Game", "My Game", false},
                      TitleCase{"NoDisplayLeavesItEmpty", "Demo", "fake-nodisplay", nullptr, "", false},
                      TitleCase{"NoDriverLeavesItEmpty", "Demo", "none", nullptr, "", false}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.label); });

TEST(BuildStampTest, WatermarkHasTheStampsForm) {
  EXPECT_THAT(std::string(GetBuildStamp()),
              ::testing::MatchesRegex(R"(\[tolvane-v0\.11\.0\.0-dev\.([0-9a-f]+|unknown)-[A-Za-z]+\])"));
}

// --- Repeated starts and stops -----------------------------------------------------

TEST_F(ModuleTest, StopTwiceIsHarmlessAndStartAfterStopSelectsANewDriver) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto first = FakeUIDriver::Last();
  ASSERT_NE(first, nullptr);
  module_->Stop();
  EXPECT_TRUE(first->ShutDown());
  EXPECT_TRUE(first->Destroyed());
  EXPECT_EQ(first->CallsNamed("CloseWindow").size(), 1u);
  module_->Stop();
  EXPECT_EQ(first->CallsNamed("CloseWindow").size(), 1u);

  ASSERT_TRUE(Start());
  EXPECT_EQ(FakeUIDriver::CreateCount(), 2);
  auto second = FakeUIDriver::Last();
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->Destroyed());
  EXPECT_TRUE(ui_->IsWindowOpen());
}

// The host shut the module down without stopping it, initialised it again and starts
// it; this time no driver is selected. The driver of the earlier run is not used again:
// it is shut down and destroyed, and the run goes on without a driver.
struct LeftoverCase {
  const char* label;
  bool needs_window;
  bool creation_fails;      // the new selection fails to create the fake driver
  const char* driver_name;  // or ui.driver names no driver at all (null: unchanged)
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.label; }

class LeftoverDriverTest : public ModuleTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverDriverTest, StartAfterShutdownWithoutStopDoesNotReuseTheOldDriver) {
  const LeftoverCase& c = GetParam();
  HostSetup setup;
  setup.needs_window = c.needs_window;
  ASSERT_NO_FATAL_FAILURE(Boot(setup));
  ASSERT_TRUE(Start());
  auto earlier = FakeUIDriver::Last();
  module_->Shutdown();

  if (c.creation_fails) {
    FakeDriverScript script;
    script.create_error = Error{ErrorCode::Unavailable, "no display here", 0};
    FakeUIDriver::SetScript(script);
  }
  ASSERT_TRUE(module_->Initialize(services_->Factory()));
  ui_ = static_cast<ui::IUISystem*>(library_->Create("tov::ui::IUISystem", 2));
  control_ = static_cast<ui::IUIControl*>(library_->Create("tov::ui::IUIControl", 1));
  thread_ = static_cast<IUIThread*>(library_->Create("tov::IUIThread", 1));
  if (c.driver_name != nullptr) Set("ui.driver", c.driver_name);
  EXPECT_EQ(earlier->CountOf("CloseWindow"), 1u) << "the earlier UI system stopped when it was replaced";

  Result<void> started = Start();
  if (c.needs_window) {
    EXPECT_THAT(started, FailsWith(ErrorCode::Unavailable, "no UI driver is available"));
  } else {
    ASSERT_THAT(started, test::Succeeds());
    EXPECT_TRUE(ui_->IsHeadless());
  }
  EXPECT_FALSE(ui_->IsWindowOpen());
  EXPECT_EQ(earlier->CountOf("OpenWindow"), 1u) << "the new run opened its window on the old driver";
  EXPECT_TRUE(earlier->ShutDown());
  EXPECT_TRUE(earlier->Destroyed());
  EXPECT_EQ(FakeUIDriver::Last(), earlier) << "no new driver was made";
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftoverDriverTest,
                         ::testing::Values(LeftoverCase{"CreationFails", false, true, nullptr},
                                           LeftoverCase{"NoSuchDriver", false, false, "nothing-by-that-name"},
                                           LeftoverCase{"CreationFailsWindowNeeded", true, true, nullptr}),
                         [](const ::testing::TestParamInfo<LeftoverCase>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(ModuleTest, StartWhileRunningLeavesTheRunningUIAlone) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  Result<void> again = Start();
  EXPECT_THAT(again, FailsWith(ErrorCode::InvalidState, "the UI system already started"));
  EXPECT_EQ(FakeUIDriver::CreateCount(), 1);
  EXPECT_FALSE(journal->Destroyed());
  EXPECT_TRUE(ui_->IsWindowOpen());
  EXPECT_EQ(journal->CountOf("CloseWindow"), 0u);
}

TEST_F(ModuleTest, StartBeforeInitializeFails) {
  library_ = LoadedModule::Load();
  ASSERT_NE(library_, nullptr);
  IModule& module = library_->Module();
  Result<void> started = module.Start();
  EXPECT_THAT(started, FailsWith(ErrorCode::InvalidState));
}

// --- Initialize failures -----------------------------------------------------------

TEST_F(ModuleTest, InitializeReturnsTheLoggersRefusalUnchanged) {
  // A category named "ui" that is not the module's blocks registration.
  static constexpr log::LogCategory kSquatter{"ui", "someone else", 0xFFFF};
  const log::LogCategory* squatter[] = {&kSquatter};
  ASSERT_TRUE(log::RegisterCategories(squatter));
  host::HostOptions options;
  options.stderr_sink = false;
  auto created = host::HostServices::Create(std::move(options));
  ASSERT_TRUE(created);
  services_ = std::move(*created);
  library_ = LoadedModule::Load();
  ASSERT_NE(library_, nullptr);
  IModule& module = library_->Module();

  const Result<void> expected = services_->GetLogger().RegisterCategories(squatter);
  ASSERT_FALSE(expected);
  Result<void> initialized = module.Initialize(services_->Factory());
  EXPECT_THAT(initialized, FailsWith(expected.error().code, expected.error().message));
  // Nothing of the module was registered: its settings are unknown to the registry.
  EXPECT_FALSE(services_->Registry().FindSetting("ui.driver"));
  log::UnregisterCategories(squatter);
}

TEST_F(ModuleTest, InitializeUndoesTheCategoriesWhenTheRegistryRefuses) {
  host::HostOptions options;
  options.stderr_sink = false;
  auto created = host::HostServices::Create(std::move(options));
  ASSERT_TRUE(created);
  services_ = std::move(*created);
  // Another owner already holds one of the "ui" scope's names.
  struct Squatter : SettingOwner {
    Squatter() : SettingOwner("ui"), driver(*this, "driver", std::string("x"), "taken") {}
    Setting<std::string> driver;
  } squatter;
  ASSERT_TRUE(services_->Registry().RegisterOwner(squatter));
  library_ = LoadedModule::Load();
  ASSERT_NE(library_, nullptr);
  IModule& module = library_->Module();
  Result<void> initialized = module.Initialize(services_->Factory());
  EXPECT_THAT(initialized, FailsWith(ErrorCode::AlreadyExists));
  for (const log::CategoryInfo& category : log::ListCategories()) {
    EXPECT_NE(category.name, "ui");
    EXPECT_NE(category.name, "console");
  }
  services_->Registry().UnregisterOwner(squatter);
  EXPECT_TRUE(library_->Unload());
  library_.reset();
}

// --- Unloading ---------------------------------------------------------------------

// The module's allocations go through the base library's memory blocks, and a windowed
// run unloads completely. Whether it left memory behind, LeakSanitizer tells at exit in
// the ASan build: blocks cross between the module and this host (settings texts, posted
// work, answers), so no count of blocks made and freed can.
TEST_F(ModuleTest, WindowedRunAllocatesThroughTheBlocksAndUnloads) {
  const std::uint64_t before = memory::GetBlockStats().blocks_made;
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  EXPECT_GT(memory::GetBlockStats().blocks_made, before) << "the module allocates through the memory blocks";

  int ran = 0;
  for (int i = 0; i < 50; ++i) ui_->Post([&ran] { ++ran; });
  Set("ui.fullscreen", "false");  // an observer's posted task
  auto journal = FakeUIDriver::Last();
  journal->PushInputEvent(MakeInput(hid::InputEventType::KeyDown, hid::kKeyA));
  journal->PushWindowEvent(MakeWindowEvent(ui::WindowEventKind::FocusChanged));
  EXPECT_TRUE(PumpUntil([&] { return ran == 50; }));
  EXPECT_EQ(journal->CountOf("SetFullscreen"), 1u);

  EXPECT_TRUE(LoadedModule::IsLoaded());
  Unload();
  EXPECT_FALSE(LoadedModule::IsLoaded());
}

TEST_F(ModuleTest, UnloadingARunningModuleStopsTheUIBeforeTheDriverGoes) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_TRUE(Start());
  auto journal = FakeUIDriver::Last();
  module_->Shutdown();
  module_ = nullptr;  // the host forgets the module without stopping it
  EXPECT_TRUE(library_->Unload());
  library_.reset();
  // The module's destruction closed the window through the driver, then destroyed it
  // (without the driver's Shutdown, which only Stop calls).
  const std::vector<DriverCall> calls = journal->Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().name, "CloseWindow");
  EXPECT_TRUE(journal->Destroyed());
  EXPECT_FALSE(journal->ShutDown());
}

}  // namespace
}  // namespace tov::test
