// Driver selection by name from a table of fake drivers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "error_matchers.h"
#include "tov/base/drivers.h"
#include "tov/host/services.h"

namespace {

using tov::DriverEntry;
using tov::DriverType;
using tov::IDriver;
using tov::test::FailsWith;

// Runs SelectDrivers over a table of fake drivers and checks which ones come back, in what order,
// or with what error. The creators in the table cover the possible outcomes: a driver, a returned
// error, an exception and a null pointer. Some of them note their call in a global list, which
// shows attempts that the result alone would hide. Since that list outlives a test, it is cleared
// before the tests that use it.
std::vector<std::string> g_created;  // names in creation order

class FakeDriver final : public IDriver {
 public:
  FakeDriver(std::string name, DriverType type) : name_(std::move(name)), type_(type) {}
  // The view points into name_, so it is valid only while the driver lives; the test copies it
  // into a string.
  std::string_view GetName() const override { return name_; }
  DriverType GetType() const override { return type_; }
  void Shutdown() override {}

 private:
  std::string name_;
  DriverType type_;
};

// The type is a template argument and the name a parameter, so each creator below stays a plain
// function whose address fits in the table.
template <DriverType kType>
tov::Result<std::unique_ptr<IDriver>> Make(const char* name) {
  g_created.push_back(name);
  return std::make_unique<FakeDriver>(name, kType);
}

tov::Result<std::unique_ptr<IDriver>> MakeSdl3(tov::IInterfaceFactory&, tov::IDriverContext&) {
  return Make<DriverType::UI>("sdl3");
}
tov::Result<std::unique_ptr<IDriver>> MakeNull(tov::IInterfaceFactory&, tov::IDriverContext&) {
  return Make<DriverType::UI>("null");
}
tov::Result<std::unique_ptr<IDriver>> MakeAudioSdl3(tov::IInterfaceFactory&, tov::IDriverContext&) {
  // This name differs from the table's "sdl3", so an audio driver picked by mistake shows in the
  // names too.
  return Make<DriverType::Audio>("audio-sdl3");
}
tov::Result<std::unique_ptr<IDriver>> FailNoDisplay(tov::IInterfaceFactory&, tov::IDriverContext&) {
  // Noted before the error is returned, so a test can see that creation was tried.
  g_created.push_back("x11(failed)");
  return tov::MakeError(tov::ErrorCode::Unavailable, "no display");
}
tov::Result<std::unique_ptr<IDriver>> FailThrows(tov::IInterfaceFactory&, tov::IDriverContext&) {
  // It throws without a note in g_created, so its absence from that list does not mean it was not
  // called.
  throw std::runtime_error("driver exploded");
}
tov::Result<std::unique_ptr<IDriver>> FailReturnsNull(tov::IInterfaceFactory&, tov::IDriverContext&) {
  // This is a successful Result holding a null pointer, so checking the Result for an error is not
  // enough to catch it.
  return std::unique_ptr<IDriver>();
}

class FakeFactory final : public tov::IInterfaceFactory {
 public:
  void* QueryInterface(std::string_view, std::uint32_t) override { return nullptr; }
};

class FakeContext final : public tov::IDriverContext {
 public:
  explicit FakeContext(std::vector<DriverEntry> entries) : entries_(std::move(entries)) {}
  // The span refers to entries_, so the context must outlive its use.
  std::span<const DriverEntry> GetAvailableDrivers() const override { return entries_; }

 private:
  std::vector<DriverEntry> entries_;
};

// Row order matters, since an empty name list creates drivers in this order. The audio row comes
// first so that a lookup by name without the type would hit it before the UI driver.
const std::vector<DriverEntry> kTable = {
    {DriverType::Audio, "sdl3", "audio through SDL3", &MakeAudioSdl3},  // same name, other type
    {DriverType::UI, "x11", "needs a display", &FailNoDisplay},
    {DriverType::UI, "sdl3", "SDL3 window", &MakeSdl3},
    {DriverType::UI, "null", "no window", &MakeNull},
    {DriverType::UI, "broken", "throws", &FailThrows},
    {DriverType::UI, "hollow", "returns nothing", &FailReturnsNull},
};

struct SelectCase {
  const char* name;
  const char* names;
  std::vector<std::string> selected;  // driver names, in order; empty: an error
  tov::ErrorCode code = tov::ErrorCode::None;
  const char* message = "";
  // Lets GoogleTest print the case's name when a test fails.
  friend void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }
};

class SelectDriversTest : public ::testing::TestWithParam<SelectCase> {
 protected:
  void SetUp() override { g_created.clear(); }
};

TEST_P(SelectDriversTest, SelectsInTheGivenOrder) {
  const SelectCase& c = GetParam();
  FakeFactory factory;
  FakeContext context(kTable);
  auto result = tov::SelectDrivers(factory, DriverType::UI, c.names, context);
  if (c.selected.empty()) {
    EXPECT_THAT(result, FailsWith(c.code, c.message));
    return;
  }
  ASSERT_THAT(result, tov::test::Succeeds());
  std::vector<std::string> names;
  for (const auto& driver : *result) {
    EXPECT_EQ(driver->GetType(), DriverType::UI) << "a driver of another type was selected";
    names.emplace_back(driver->GetName());
  }
  EXPECT_EQ(names, c.selected);
}

// In " null ,, \tsdl3 ," the items are trimmed and the empty ones dropped, leaving null and sdl3.
// Failed creations are skipped as long as one driver succeeds, so "x11,broken,hollow,null" gives
// null alone. If none succeeds, the last failure is reported: "broken,x11" ends with the error of
// x11.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectDriversTest,
    ::testing::Values(
        SelectCase{"OneName", "sdl3", {"sdl3"}},
        SelectCase{"OrderAsGiven", "null,sdl3", {"null", "sdl3"}},
        SelectCase{"BlanksAroundNamesAndEmptyItems", " null ,, \tsdl3 ,", {"null", "sdl3"}},
        SelectCase{"UnknownNamesAreSkipped", "vulkan, sdl3, metal", {"sdl3"}},
        SelectCase{"FailedCreationIsSkipped", "x11,broken,hollow,null", {"null"}},
        SelectCase{"NameGivenTwiceIsOneDriver", "sdl3,sdl3", {"sdl3"}},
        SelectCase{"EmptyMeansEveryDriverOfTheType", "", {"sdl3", "null"}},
        SelectCase{"BlankMeansEveryDriverOfTheType", "  ", {"sdl3", "null"}},
        SelectCase{"NamesAreCaseSensitive", "SDL3", {}, tov::ErrorCode::NotFound, "no ui driver named SDL3"},
        SelectCase{"NothingKnown", " foo, bar ", {}, tov::ErrorCode::NotFound, "no ui driver named foo, bar"},
        SelectCase{"LastCreationErrorWins", "broken,x11", {}, tov::ErrorCode::Unavailable, "no display"},
        SelectCase{"ThrowingCreateIsAnError", "broken", {}, tov::ErrorCode::Unknown,
                   "the ui driver broken failed, driver exploded"},
        SelectCase{"NullDriverIsAnError", "hollow", {}, tov::ErrorCode::Unavailable,
                   "the ui driver hollow created nothing"}),
    [](const ::testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

TEST(SelectDriversTableTest, EmptyTextCreatesInTableOrderAndNothingOfOtherTypes) {
  g_created.clear();
  FakeFactory factory;
  FakeContext context(kTable);
  auto result = tov::SelectDrivers(factory, DriverType::UI, "", context);
  ASSERT_TRUE(result);
  // The audio creator would have added "audio-sdl3". The rows broken and hollow leave no note, so
  // three entries remain.
  EXPECT_EQ(g_created, (std::vector<std::string>{"x11(failed)", "sdl3", "null"}));
}

TEST(SelectDriversTableTest, NoDriverOfTheTypeAtAll) {
  FakeFactory factory;
  FakeContext context(kTable);
  // The table has no Input row, and without a requested name the message says that none is
  // available instead of naming one.
  auto result = tov::SelectDrivers(factory, DriverType::Input, "", context);
  EXPECT_THAT(result, FailsWith(tov::ErrorCode::NotFound, "no input driver is available"));
  FakeContext empty({});
  EXPECT_FALSE(tov::SelectDrivers(factory, DriverType::UI, "sdl3", empty));
}

}  // namespace
