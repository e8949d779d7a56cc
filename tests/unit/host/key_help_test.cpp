// The caption's key help follows the bind settings: every overlay's chord as the user set
// it, in the usual spelling, an unparsable text keeping the chord the UI keeps too, an
// unbound overlay left out, and the settings going away with the UI's window.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "key_help.h"
#include "tov/host/host_services.h"

namespace tov::demo {
namespace {

// The UI's bind settings as its overlays register them (one owner per binding).
struct Bind : SettingOwner {
  Bind(std::string_view name, std::string_view chord) : SettingOwner("ui.bind"), setting(*this, name, std::string(chord), "") {
    setting.EditConstraints().bind = 1;
  }
  Setting<std::string> setting;
};

class KeyHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto [name, chord] : {std::pair{"debug", "F3"}, {"console", "`"}, {"settings", "F4"}, {"achievements", "F7"},
                               {"frametime", "Shift+F3"}}) {
      binds_.push_back(std::make_unique<Bind>(name, chord));
      ASSERT_TRUE(registry_.RegisterOwner(*binds_.back()).has_value());
    }
  }
  void TearDown() override {
    for (auto& bind : binds_) registry_.UnregisterOwner(*bind);
  }
  Setting<std::string>& Of(std::size_t i) { return binds_[i]->setting; }

  host::SettingsRegistry registry_;
  std::vector<std::unique_ptr<Bind>> binds_;
};

TEST_F(KeyHelpTest, ListsEveryOverlayKeyAndFollowsRebinding) {
  // A setting of another scope is no overlay key.
  SettingOwner other("ui");
  Setting<std::string> title(other, "title", "", "");
  ASSERT_TRUE(registry_.RegisterOwner(other).has_value());

  KeyHelp help(registry_, "Ctrl+Q quit");
  EXPECT_TRUE(help.Refresh());
  EXPECT_EQ(help.Text(),
            "F3 debug  ` console  F4 settings  F7 achievements\n"
            "Shift+F3 frame times  Ctrl+Q quit");
  EXPECT_FALSE(help.Refresh()) << "nothing changed";

  struct Step {
    const char* console_text;
    const char* first_line;
  };
  const Step steps[] = {
      {"f1", "F3 debug  F1 console  F4 settings  F7 achievements"},  // as the user typed it, spelt as usual
      {"shift + ctrl + F9", "F3 debug  Ctrl+Shift+F9 console  F4 settings"},
      {"NoSuchKey", "F3 debug  Ctrl+Shift+F9 console  F4 settings"},  // the UI keeps its chord, so does the help
      {"none", "F3 debug  F4 settings  F7 achievements"},             // unbound: no key to tell of
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(Of(1).SetText(SettingLayer::User, step.console_text).has_value()) << step.console_text;
    help.Refresh();
    EXPECT_EQ(help.Text().substr(0, help.Text().find('\n')), step.first_line) << step.console_text;
  }
  registry_.UnregisterOwner(other);
}

TEST_F(KeyHelpTest, LinesStayShortAndTheKeysGoWithTheirSettings) {
  ASSERT_TRUE(Of(0).SetText(SettingLayer::User, "Ctrl+Shift+Alt+PrintScreen").has_value());
  KeyHelp help(registry_, "Ctrl+Q quit");
  help.Refresh();
  std::size_t start = 0;
  while (start < help.Text().size()) {
    const std::size_t end = std::min(help.Text().find('\n', start), help.Text().size());
    EXPECT_LE(end - start, KeyHelp::kLineChars) << help.Text();
    start = end + 1;
  }
  // The window closed: its bind settings are gone, only the host's key is left.
  for (auto& bind : binds_) registry_.UnregisterOwner(*bind);
  EXPECT_TRUE(help.Refresh());
  EXPECT_EQ(help.Text(), "Ctrl+Q quit");
}

}  // namespace
}  // namespace tov::demo
