// Console commands: registration with the owner and running the handler.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "error_matchers.h"
#include "tov/base/console_command.h"
#include "tov/base/settings.h"

namespace {

using tov::test::FailsWith;

// Registers commands with a SettingOwner and runs them, checking that the argument text reaches
// the handler and that its result comes back. A command adds itself to the owner's list when
// constructed, so the owner is declared first and outlives it. A handler that throws or is absent
// gives an error from Run, not an exception.
TEST(ConsoleCommandTest, RunPassesArgumentsAndReturnsTheHandlersResult) {
  tov::SettingOwner owner("ui");
  std::string received;
  tov::ConsoleCommand echo(owner, "echo", "Prints its arguments", [&](std::string_view arguments) -> tov::Result<void> {
    received = arguments;
    if (arguments == "fail") return tov::MakeError(tov::ErrorCode::InvalidArgument, "cannot echo fail");
    return {};
  });
  EXPECT_EQ(echo.GetName(), "echo") << "commands keep their bare name, without the scope";
  EXPECT_EQ(echo.GetHelp(), "Prints its arguments");
  EXPECT_EQ(&echo.GetOwner(), &owner);
  ASSERT_EQ(owner.GetCommands().size(), 1u);
  EXPECT_EQ(owner.GetCommands()[0], &echo);

  // The two blanks must survive: Run hands over the text unsplit.
  EXPECT_TRUE(echo.Run("hello  world"));
  EXPECT_EQ(received, "hello  world");
  auto failed = echo.Run("fail");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "cannot echo fail");
}

TEST(ConsoleCommandTest, ThrowingOrMissingHandlerBecomesAnError) {
  tov::SettingOwner owner("ui");
  tov::ConsoleCommand thrower(owner, "boom", "", [](std::string_view) -> tov::Result<void> {
    throw std::runtime_error("exploded");
  });
  auto thrown = thrower.Run("");
  ASSERT_FALSE(thrown);
  // Run builds this message from the command's name and the exception's text.
  EXPECT_EQ(thrown.error().message, "boom failed, exploded");

  // A null handler is accepted at registration and counted by the owner; only Run reports it.
  tov::ConsoleCommand empty(owner, "empty", "", nullptr);
  auto missing = empty.Run("x");
  EXPECT_THAT(missing, FailsWith(tov::ErrorCode::InvalidState));
  EXPECT_EQ(owner.GetCommands().size(), 2u);
}

}  // namespace
