// The input record against the numbers of the contract: its size, the place of every
// field, the values of the event kinds. The game-controller kinds and the `pad` field
// were added later, the way a record that crosses a library boundary grows: kinds
// appended, the field made of bytes that were reserved, nothing else moved. A consumer
// built against the record as it was reads every record of today as before.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tov/hid/input.h"

namespace {

using tov::hid::InputEvent;
using tov::hid::InputEventType;

TEST(InputRecordTest, SizeAndEveryFieldsPlaceAreThoseOfTheContract) {
  EXPECT_EQ(sizeof(InputEvent), 56u);
  struct Field {
    const char* name;
    std::size_t offset;
    std::size_t expected;
  };
  const Field fields[] = {
      {"type", offsetof(InputEvent, type), 0},        {"key", offsetof(InputEvent, key), 2},
      {"modifiers", offsetof(InputEvent, modifiers), 4}, {"character", offsetof(InputEvent, character), 8},
      {"button", offsetof(InputEvent, button), 12},   {"x", offsetof(InputEvent, x), 16},
      {"y", offsetof(InputEvent, y), 20},             {"dx", offsetof(InputEvent, dx), 24},
      {"dy", offsetof(InputEvent, dy), 28},           {"wheel_x", offsetof(InputEvent, wheel_x), 32},
      {"wheel", offsetof(InputEvent, wheel), 36},     {"size", offsetof(InputEvent, size), 40},
      {"handled", offsetof(InputEvent, handled), 48}, {"pad", offsetof(InputEvent, pad), 52},
  };
  for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
}

TEST(InputRecordTest, KindsKeepTheirValuesAndTheNewOnesComeAfterThem) {
  const std::pair<InputEventType, int> kinds[] = {
      {InputEventType::KeyDown, 0},        {InputEventType::KeyUp, 1},         {InputEventType::Char, 2},
      {InputEventType::MouseDown, 3},      {InputEventType::MouseUp, 4},       {InputEventType::MouseMove, 5},
      {InputEventType::MouseWheel, 6},     {InputEventType::FocusGained, 7},   {InputEventType::FocusLost, 8},
      {InputEventType::WindowResized, 9},  {InputEventType::PadButtonDown, 10}, {InputEventType::PadButtonUp, 11},
      {InputEventType::PadAxis, 12},       {InputEventType::PadAdded, 13},     {InputEventType::PadRemoved, 14},
  };
  for (const auto& [kind, value] : kinds) EXPECT_EQ(static_cast<int>(kind), value);
}

// The record as a consumer built before the pads saw it: the same 56 bytes, with the
// bytes of `pad` still reserved.
struct OldInputEvent {
  std::uint8_t type;
  std::uint8_t reserved0;
  std::uint16_t key;
  std::uint8_t modifiers;
  std::uint8_t reserved1[3];
  std::uint32_t character;
  std::uint8_t button;
  std::uint8_t reserved2[3];
  float x, y, dx, dy, wheel_x, wheel;
  std::uint32_t size[2];
  bool handled;
  std::uint8_t reserved3[7];
};
static_assert(sizeof(OldInputEvent) == 56);

// An old consumer: keys held, text typed; kinds it does not know are passed over.
struct OldTitle {
  std::vector<std::uint16_t> held;
  std::uint32_t typed = 0;
  void Take(const OldInputEvent& e) {
    switch (e.type) {
      case 0: held.push_back(e.key); break;
      case 1: std::erase(held, e.key); break;
      case 2: typed = e.character; break;
      default: break;
    }
  }
};

TEST(InputRecordTest, AConsumerBuiltBeforeThePadsReadsTodaysRecordsAsBefore) {
  std::vector<InputEvent> stream(5);
  stream[0].type = InputEventType::KeyDown;
  stream[0].key = 0x41;
  stream[1].type = InputEventType::PadButtonDown;
  stream[1].pad = 3;
  stream[1].button = tov::hid::kPadSouth;
  stream[2].type = InputEventType::PadAxis;
  stream[2].pad = 3;
  stream[2].x = -1.0f;
  stream[3].type = InputEventType::Char;
  stream[3].character = 'a';
  stream[4].type = InputEventType::PadRemoved;
  stream[4].pad = 3;
  OldTitle title;
  for (const InputEvent& event : stream) {
    OldInputEvent old;
    std::memcpy(&old, &event, sizeof old);
    title.Take(old);
    // What the old layout calls reserved is zero in every record that is not a pad's.
    if (event.type < InputEventType::PadButtonDown) {
      for (std::uint8_t byte : old.reserved3) EXPECT_EQ(byte, 0);
    }
  }
  EXPECT_EQ(title.held, std::vector<std::uint16_t>{0x41});
  EXPECT_EQ(title.typed, static_cast<std::uint32_t>('a'));
  // And a pad's number sits in the old record's last four bytes.
  OldInputEvent old;
  std::memcpy(&old, &stream[1], sizeof old);
  std::uint32_t number = 0;
  std::memcpy(&number, old.reserved3 + 3, sizeof number);
  EXPECT_EQ(number, 3u);
}

}  // namespace
