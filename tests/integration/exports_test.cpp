// The library's three exports and the interface table, as a host sees them.
#include <cstring>
#include <string>

#include "harness.h"

namespace tov::test {
namespace {

struct ExpectedDescriptor {
  const char* name;
  std::uint32_t version;
  std::uint32_t flags;
};

// Order matters: EnumerateTest compares the table with the library's records index by index.
// tov::IUIThread is absent on purpose of the check: Create answers it, yet Enumerate must still
// report 3.
constexpr ExpectedDescriptor kEnumerated[] = {
    {"tov::IModule", 2, 0},
    {"tov::ui::IUISystem", 2, 0},
    {"tov::ui::IUIControl", 1, 1},
};

// Loads the library but calls neither Boot nor Initialize, so these tests see what the exports
// answer before the module has been given host services.
class ExportsTest : public ModuleTest {
 protected:
  void SetUp() override {
    library_ = LoadedModule::Load();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can use library_
    // without checking it again.
    ASSERT_NE(library_, nullptr);
  }
};

class EnumerateTest : public ExportsTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(EnumerateTest, CopiesAtMostCapacityAndAlwaysCountsAll) {
  const std::uint32_t capacity = GetParam();
  const char* const sentinel_name = "untouched";
  // Ten slots match the largest capacity in the suite, so a copy of that size stays in bounds and
  // the slots past the third can show a stray write.
  InterfaceDescriptor records[10];
  for (InterfaceDescriptor& record : records) record = {sentinel_name, 99, 99};

  EXPECT_EQ(library_->Enumerate(records, capacity), 3u);

  // Capacity 2 gives copied = 2, so slots 0 and 1 must match the table and 2 to 9 keep their
  // sentinels; capacity 10 gives 3, and slots 3 to 9 stay untouched.
  const std::uint32_t copied = std::min<std::uint32_t>(capacity, 3);
  for (std::uint32_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    if (i < copied) {
      EXPECT_STREQ(records[i].name, kEnumerated[i].name);
      EXPECT_EQ(records[i].version, kEnumerated[i].version);
      EXPECT_EQ(records[i].flags, kEnumerated[i].flags);
    } else {
      // Compares the pointer, not the text: an unwritten slot still holds the very address stored
      // before the call.
      EXPECT_EQ(records[i].name, sentinel_name);
      EXPECT_EQ(records[i].version, 99u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Capacities, EnumerateTest, ::testing::Values(0u, 1u, 2u, 10u));

TEST_F(ExportsTest, EnumerateWithoutDestinationOnlyCounts) { EXPECT_EQ(library_->Enumerate(nullptr, 0), 3u); }

struct CreateCase {
  const char* name;
  std::uint32_t version;
  bool answered;
};

class CreateInterfaceTest : public ExportsTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateInterfaceTest, AnswersExactNamesAndVersionsOnly) {
  const CreateCase& c = GetParam();
  // Both sides are bools, so a refusal has to be a null pointer. The streamed name and version
  // identify the failing case.
  EXPECT_EQ(library_->Create(c.name, c.version) != nullptr, c.answered) << c.name << " " << c.version;
}

// Versions match exactly, not as a minimum: tov::IModule answers 2 but neither 1 nor 3. The other
// refusals cover changed case, a leading or trailing space, a mere prefix and the empty name.
INSTANTIATE_TEST_SUITE_P(
    Names, CreateInterfaceTest,
    ::testing::Values(CreateCase{"tov::IModule", 2, true}, CreateCase{"tov::IModule", 1, false},
                      CreateCase{"tov::IModule", 3, false}, CreateCase{"tov::ui::IUISystem", 2, true},
                      CreateCase{"tov::ui::IUISystem", 1, false}, CreateCase{"tov::ui::IUIControl", 1, true},
                      CreateCase{"tov::ui::IUIControl", 2, false}, CreateCase{"tov::IUIThread", 1, true},
                      CreateCase{"tov::IUIThread", 2, false}, CreateCase{"tov::ui::iuisystem", 2, false},
                      CreateCase{"TOV::IMODULE", 2, false}, CreateCase{"tov::ui::IUISystem ", 2, false},
                      CreateCase{"tov::IModule ", 2, false}, CreateCase{" tov::IUIThread", 1, false},
                      CreateCase{"tov::ui::IUI", 2, false}, CreateCase{"", 2, false}));

TEST_F(ExportsTest, ModuleObjectDescribesItself) {
  IModule& module = library_->Module();
  EXPECT_EQ(&module, static_cast<IModule*>(library_->Create("tov::IModule", 2)));
  EXPECT_EQ(module.GetName(), "tovui");

  const auto required = module.GetRequiredInterfaces();
  // Must be fatal, because the loop below indexes four entries.
  ASSERT_EQ(required.size(), 4u);
  const ExpectedDescriptor expected_required[] = {
      {"tov::IDriverContext", 2, 0}, {"tov::IAppInfo", 1, 0}, {"tov::ISettingsRegistry", 1, 0}, {"tov::ILogger", 2, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(required[i].name, expected_required[i].name);
    EXPECT_EQ(required[i].version, expected_required[i].version);
    EXPECT_EQ(required[i].flags, 0u);
  }
  const auto provided = module.GetProvidedInterfaces();
  // Two here against three from Enumerate: the module lists what it provides, without its own
  // tov::IModule entry.
  ASSERT_EQ(provided.size(), 2u);
  EXPECT_STREQ(provided[0].name, "tov::ui::IUISystem");
  EXPECT_EQ(provided[1].flags, 1u);
  // QueryInterface does not answer the module's own name.
  EXPECT_EQ(module.QueryInterface("tov::IModule", 2), nullptr);
}

TEST_F(ExportsTest, BuildIdentityIsOneStaticText) {
  const char* first = library_->Identity();
  EXPECT_STREQ(first, "0.11.0.0-dev.unknown");
  // Equal addresses show that repeated calls return the same storage, which equal text alone would
  // not.
  EXPECT_EQ(library_->Identity(), first);
}

TEST_F(ExportsTest, ThreeInterfacesAreViewsOfOneSystem) {
  auto* system = static_cast<ui::IUISystem*>(library_->Create("tov::ui::IUISystem", 2));
  auto* control = static_cast<ui::IUIControl*>(library_->Create("tov::ui::IUIControl", 1));
  auto* thread = static_cast<IUIThread*>(library_->Create("tov::IUIThread", 1));
  ASSERT_NE(system, nullptr);
  ASSERT_NE(control, nullptr);
  ASSERT_NE(thread, nullptr);
  // dynamic_cast to void* yields the address of the most derived object. The interface pointers
  // themselves may differ, since each can point at its own base subobject.
  EXPECT_EQ(dynamic_cast<void*>(system), dynamic_cast<void*>(control));
  EXPECT_EQ(dynamic_cast<void*>(system), dynamic_cast<void*>(thread));
  EXPECT_EQ(static_cast<ui::IUISystem*>(library_->Create("tov::ui::IUISystem", 2)), system);

  // Work posted through one view is run through another: the same queue.
  int ran = 0;
  thread->Post([&ran] { ++ran; });
  EXPECT_EQ(ran, 0);
  system->Post([&ran] { ++ran; });
  // Not started: RunSynchronous runs inline, and the queue keeps the posted work.
  EXPECT_TRUE(thread->RunSynchronous([&ran] { ran += 10; }));
  // Exactly 10 means only the inline call ran; had the two posted increments run as well, the
  // count would be 12.
  EXPECT_EQ(ran, 10);
  // Returns false even though two posted items are still queued.
  EXPECT_FALSE(control->WaitForWork(0)) << "not started";
}

TEST_F(ModuleTest, ShutdownMakesTheNextQueryBuildAFreshSystem) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  ui::IUISystem* first = ui_;
  // The pointer that Boot left in ui_ and the export's answer must be one system, otherwise the
  // comparisons after Shutdown would prove nothing.
  EXPECT_EQ(static_cast<ui::IUISystem*>(library_->Create("tov::ui::IUISystem", 2)), first);
  module_->Shutdown();
  auto* second = static_cast<ui::IUISystem*>(library_->Create("tov::ui::IUISystem", 2));
  ASSERT_NE(second, nullptr);
  // From here on, first serves only as an address to compare and is not dereferenced after
  // Shutdown.
  EXPECT_NE(second, first);
  // The fresh system is built once; later queries return it again.
  EXPECT_EQ(static_cast<ui::IUISystem*>(library_->Create("tov::ui::IUISystem", 2)), second);

  // Initialize registers the new system's settings, not the old one's.
  ASSERT_TRUE(module_->Initialize(services_->Factory()));
  // Initialize has to adopt the system that the query already created, not replace it with a
  // third.
  EXPECT_EQ(static_cast<ui::IUISystem*>(library_->Create("tov::ui::IUISystem", 2)), second);
  Result<SettingBase*> title = services_->Registry().FindSetting("ui.title");
  ASSERT_TRUE(title);
  // The cast converts to the SettingOwner base, so both sides point at the same subobject and
  // equality means the same owner.
  EXPECT_EQ(&(*title)->GetOwner(), static_cast<SettingOwner*>(&second->GetSettings()));
}

}  // namespace
}  // namespace tov::test
