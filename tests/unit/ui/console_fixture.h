// What the console's unit tests share: a real settings registry with a few owners of
// known settings and commands, the console's own command table, and a capture sink on
// the process's logging core, so command output reaches the console as in a run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_commands.h"
#include "console/console_state.h"
#include "error_matchers.h"
#include "tov/base/console_command.h"
#include "tov/base/log.h"
#include "tov/base/settings.h"
#include "tov/host/host_services.h"

namespace tov::ui::test {

/// Settings of every kind the hint and the assignment care about (scope "test").
struct TestSettings final : SettingOwner {
  TestSettings() : SettingOwner("test") {
    count.EditConstraints().minimum = 0.0;
    count.EditConstraints().maximum = 10.0;
    ratio.EditConstraints().minimum = 0.0;
    ratio.EditConstraints().maximum = 0.5;
    floor.EditConstraints().minimum = 1.0;
  }
  Setting<bool> flag{*this, "flag", false, "A flag"};
  Setting<std::int32_t> count{*this, "count", 3, "How many"};
  Setting<double> ratio{*this, "ratio", 0.25, "A share"};
  Setting<std::int64_t> floor{*this, "floor", 5, "At least one"};
  Setting<std::string> mode{*this, "mode", "x", "The mode", std::vector<std::string>{"", "x"}};
  Setting<std::string> label{*this, "label", "", ""};
};

/// Names that start with "c" in several groups, for the completion order (scope "cfg").
struct LetterSettings final : SettingOwner {
  LetterSettings() : SettingOwner("cfg") {}
  Setting<bool> zeta{*this, "zeta", false, "Last of cfg"};
  Setting<bool> alpha{*this, "alpha", false, "First of cfg"};
};

/// Commands of another module: one that fails, two whose names start with "c", and one
/// named like a setting, which shadows it.
struct OtherCommands final : SettingOwner {
  OtherCommands() : SettingOwner("other") {}
  std::vector<std::string> runs;  ///< "name(arguments)" per run
  ConsoleCommand fail{*this, "fail", "Always fails",
                      [this](std::string_view a) -> Result<void> {
                        runs.push_back("fail(" + std::string(a) + ")");
                        return MakeError(ErrorCode::InvalidArgument, "fail refuses " + std::string(a));
                      }};
  ConsoleCommand go{*this, "cmd.go", "Goes", [this](std::string_view a) -> Result<void> {
                      runs.push_back("cmd.go(" + std::string(a) + ")");
                      return {};
                    }};
  ConsoleCommand cat{*this, "cat", "Shows", [this](std::string_view a) -> Result<void> {
                       runs.push_back("cat(" + std::string(a) + ")");
                       return {};
                     }};
  ConsoleCommand shadow{*this, "test.flag", "Shadows a setting", [this](std::string_view a) -> Result<void> {
                          runs.push_back("test.flag(" + std::string(a) + ")");
                          return {};
                        }};
};

/// The output's texts of `state` after its first `skip` lines, oldest first.
inline std::vector<std::string> OutputTexts(const ConsoleState& state, std::size_t skip = 0) {
  std::vector<std::string> texts;
  for (const ConsoleLine& line : state.output) {
    if (skip > 0) {
      --skip;
      continue;
    }
    texts.push_back(line.text);
  }
  return texts;
}

/// A registry with the owners above and the console's commands, and a console state
/// over it that captures the process's log.
class ConsoleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_guard_ = log::AttachSink(sink_);
    for (SettingOwner* owner : std::initializer_list<SettingOwner*>{&settings_, &letters_, &commands_, &other_}) {
      Result<void> registered = registry_.RegisterOwner(*owner);
      ASSERT_THAT(registered, ::tov::test::Succeeds());
    }
  }
  void TearDown() override {
    for (SettingOwner* owner : std::initializer_list<SettingOwner*>{&other_, &commands_, &letters_, &settings_}) {
      registry_.UnregisterOwner(*owner);
    }
    sink_guard_.Reset();
  }

  /// The fixture state's output texts, oldest first.
  std::vector<std::string> Texts() const { return OutputTexts(state_); }

  host::SettingsRegistry registry_;
  TestSettings settings_;
  LetterSettings letters_;
  ConsoleCommandTable commands_{registry_};
  OtherCommands other_;
  log::LogCaptureSink sink_{1 << 16};
  ScopeGuard sink_guard_;
  ConsoleState state_{&registry_, &sink_, {}};
};

}  // namespace tov::ui::test
