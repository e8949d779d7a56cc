// The demo's achievements are kept: every unlock rewrites the file in the user data
// folder, a new provider (the next run) reads it, and what cannot be read or written is
// warned about without losing the unlocks of this run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "demo_achievements.h"
#include "log_capture.h"
#include "test_files.h"

namespace tov::demo {
namespace {

using host::testing::TempDir;
using ::testing::HasSubstr;

std::vector<bool> UnlockedFlags(DemoAchievements& provider) {
  std::vector<bool> flags;
  for (const ui::Achievement& a : provider.ListAchievements()) flags.push_back(a.unlocked != 0);
  return flags;
}

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DemoAchievements, UnlocksSurviveARestart) {
  TempDir dir;
  const auto file = dir.Path() / "data" / DemoAchievements::kFileName;  // the folder does not exist yet
  {
    DemoAchievements first(file);
    EXPECT_EQ(UnlockedFlags(first), (std::vector<bool>{false, false, false, false, false}));
    ASSERT_TRUE(first.Unlock(DemoAchievements::kFirstSteps));
    ASSERT_TRUE(first.Unlock(DemoAchievements::kPointerPerson));
  }
  const std::string saved = Read(file);
  EXPECT_THAT(saved, ::testing::MatchesRegex("first_steps [0-9]+\npointer_person [0-9]+\n"));

  test::LogCapture capture;
  DemoAchievements second(file);
  EXPECT_EQ(UnlockedFlags(second), (std::vector<bool>{true, false, true, false, false}));
  EXPECT_NE(second.ListAchievements()[0].unlock_time, 0u);
  EXPECT_FALSE(second.Unlock(DemoAchievements::kFirstSteps)) << "already unlocked";
  EXPECT_EQ(capture.Texts("title", log::Level::Info),
            std::vector<std::string>{"achievements loaded from " + file.string() + ": 2 of 5 unlocked"});
  // The rest unlocks "Completionist" too, and the file holds all five.
  for (int i : {1, 3}) ASSERT_TRUE(second.Unlock(i));
  DemoAchievements third(file);
  EXPECT_EQ(UnlockedFlags(third), (std::vector<bool>(5, true)));
}

TEST(DemoAchievements, AFileThatCannotBeReadLeavesThemLocked) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    std::vector<bool> unlocked;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {"unknown names and malformed lines are skipped",
       "first_steps 100\r\nno_such_one 5\ncolour_theory\nwindow_shopper x\n\n pointer_person 7\ncompletionist 9",
       {true, false, false, false, true}, ""},
      {"too large", std::string(DemoAchievements::kMaxFileBytes + 1, 'x'), {false, false, false, false, false},
       "more than"},
  };
  for (const Case& c : cases) {
    test::LogCapture capture;
    DemoAchievements provider(dir.Write(DemoAchievements::kFileName, c.text));
    EXPECT_EQ(UnlockedFlags(provider), c.unlocked) << c.name;
    const std::vector<std::string> warnings = capture.Texts("title", log::Level::Warn);
    if (c.warning[0] == '\0') {
      EXPECT_TRUE(warnings.empty()) << c.name;
    } else {
      ASSERT_EQ(warnings.size(), 1u) << c.name;
      EXPECT_THAT(warnings[0], HasSubstr(c.warning)) << c.name;
    }
  }
  // No file yet is the first run: nothing to warn about.
  test::LogCapture capture;
  DemoAchievements fresh(dir.Path() / "missing.txt");
  EXPECT_TRUE(capture.Texts("title", log::Level::Warn).empty());
}

TEST(DemoAchievements, AFolderThatCannotBeWrittenKeepsTheUnlockOfThisRun) {
  TempDir dir;
  // The user data "folder" is a file: nothing can be written into it, not even by root.
  const auto folder = dir.Write("not-a-folder", "");
  test::LogCapture capture;
  DemoAchievements provider(folder / DemoAchievements::kFileName);
  EXPECT_TRUE(provider.Unlock(0));
  EXPECT_TRUE(provider.ListAchievements()[0].unlocked != 0);
  // Reading it already failed (warned about too); the save says so.
  EXPECT_THAT(capture.Texts("title", log::Level::Warn),
              ::testing::Contains(HasSubstr("achievements not saved to " + (folder / DemoAchievements::kFileName).string())));
}

// Unlocks from several threads at once: the last file written holds every one of them.
TEST(DemoAchievements, UnlocksFromManyThreadsAreAllSaved) {
  TempDir dir;
  const auto file = dir.Path() / DemoAchievements::kFileName;
  {
    DemoAchievements provider(file);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&provider, i] {
        for (int round = 0; round < 20; ++round) provider.Unlock(i);
      });
    }
    for (auto& t : threads) t.join();
  }
  DemoAchievements reread(file);
  EXPECT_EQ(UnlockedFlags(reread), (std::vector<bool>(5, true)));
}

}  // namespace
}  // namespace tov::demo
