// The table of standard overlays: the rows keep the order and the default keys that a new
// window adds them with, and the descriptors made from them say the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "dialogs/overlay_registry.h"

namespace tov::ui {
namespace {

// Every overlay this module may draw itself, in the order a window adds them, with the
// chord of its default toggle (virtual-key code and modifiers).
struct KnownOverlay {
  std::string_view name;
  std::uint32_t key;
};
constexpr KnownOverlay kKnownOverlays[] = {
    {"debug", 0x72},         // F3
    {"console", 0xC0},       // the key left of 1
    {"settings", 0x73},      // F4
    {"achievements", 0x76},  // F7
    {"frametime", 0x10072},  // Shift+F3
};

TEST(StandardOverlayTable, RowsKeepTheOrderAndTheDefaultKeys) {
  const auto rows = StandardOverlays();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().name, "debug");
  std::size_t next = 0;
  for (const StandardOverlay& row : rows) {
    while (next < std::size(kKnownOverlays) && kKnownOverlays[next].name != row.name) ++next;
    ASSERT_LT(next, std::size(kKnownOverlays)) << row.name << " is out of order or no standard overlay";
    EXPECT_EQ(row.key, kKnownOverlays[next].key) << row.name;
    EXPECT_EQ(row.bind_setting, "ui.bind." + std::string(row.name));
    EXPECT_NE(row.create, nullptr) << row.name;
    ++next;
  }
}

TEST(StandardOverlayTable, DescriptorsCarryEachRowsNameAndKeyAndNoCreate) {
  const auto rows = StandardOverlays();
  const auto descs = StandardOverlayDescs();
  ASSERT_EQ(descs.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_NE(descs[i].name, nullptr);
    EXPECT_EQ(std::string_view(descs[i].name, descs[i].name_length), rows[i].name);
    EXPECT_EQ(descs[i].chord, rows[i].key);
    EXPECT_EQ(descs[i].reserved, 0u);
    EXPECT_EQ(descs[i].create, nullptr) << "built by the row's factory";
  }
}

}  // namespace
}  // namespace tov::ui
