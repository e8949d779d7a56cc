// Game controllers through the real SDL3 driver: SDL's virtual joysticks stand in for
// pads (a gamepad-typed virtual joystick gets SDL's standard mapping), the offscreen
// video driver for the screen. What the driver delivers is read back from its listener.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdl3_driver.h"
#include "sdl3_gamepad.h"
#include "sdl3_test_host.h"
#include "tov/hid/input.h"
#include "tov/ui/driver.h"

namespace tov::drivers {
namespace {

using hid::InputEventType;
using sdl3_test::NoInterfaces;
using sdl3_test::Sdl3Only;

// The tables, without SDL running.
TEST(Sdl3GamepadTableTest, ButtonsAndAxesMapByPlaceAndValuesAreScaled) {
  struct ButtonCase {
    int sdl;
    int pad;
  };
  const ButtonCase buttons[] = {
      {SDL_GAMEPAD_BUTTON_SOUTH, hid::kPadSouth},          {SDL_GAMEPAD_BUTTON_EAST, hid::kPadEast},
      {SDL_GAMEPAD_BUTTON_WEST, hid::kPadWest},            {SDL_GAMEPAD_BUTTON_NORTH, hid::kPadNorth},
      {SDL_GAMEPAD_BUTTON_BACK, hid::kPadBack},            {SDL_GAMEPAD_BUTTON_GUIDE, hid::kPadGuide},
      {SDL_GAMEPAD_BUTTON_START, hid::kPadStart},          {SDL_GAMEPAD_BUTTON_LEFT_STICK, hid::kPadLeftStick},
      {SDL_GAMEPAD_BUTTON_RIGHT_STICK, hid::kPadRightStick}, {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, hid::kPadLeftShoulder},
      {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, hid::kPadRightShoulder}, {SDL_GAMEPAD_BUTTON_DPAD_UP, hid::kPadDpadUp},
      {SDL_GAMEPAD_BUTTON_DPAD_DOWN, hid::kPadDpadDown},   {SDL_GAMEPAD_BUTTON_DPAD_LEFT, hid::kPadDpadLeft},
      {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, hid::kPadDpadRight}, {SDL_GAMEPAD_BUTTON_MISC1, -1},
      {SDL_GAMEPAD_BUTTON_TOUCHPAD, -1},                   {SDL_GAMEPAD_BUTTON_INVALID, -1},
  };
  for (const ButtonCase& c : buttons) EXPECT_EQ(sdl3::PadButtonFromSdl(c.sdl), c.pad) << "SDL button " << c.sdl;
  EXPECT_EQ(sdl3::PadAxisFromSdl(SDL_GAMEPAD_AXIS_LEFTX), hid::kPadLeftX);
  EXPECT_EQ(sdl3::PadAxisFromSdl(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), hid::kPadRightTrigger);
  EXPECT_EQ(sdl3::PadAxisFromSdl(SDL_GAMEPAD_AXIS_INVALID), -1);

  struct ValueCase {
    int axis;
    std::int16_t value;
    float expected;
  };
  const ValueCase values[] = {
      {SDL_GAMEPAD_AXIS_LEFTX, 32767, 1.0f},          {SDL_GAMEPAD_AXIS_LEFTX, -32768, -1.0f},
      {SDL_GAMEPAD_AXIS_LEFTY, 0, 0.0f},              {SDL_GAMEPAD_AXIS_RIGHTY, -16384, -16384.0f / 32767.0f},
      {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767, 1.0f},   {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -100, 0.0f},
  };
  for (const ValueCase& c : values) {
    EXPECT_FLOAT_EQ(sdl3::PadAxisValue(c.axis, c.value), c.expected) << "axis " << c.axis << " value " << c.value;
  }
}

// Records the pad events the driver delivers.
class PadRecorder final : public ui::IUIEventListener {
 public:
  void OnWindowEvent(const ui::WindowEvent&) override {}
  void OnInputEvent(ui::InputEvent& event) override {
    if (event.type >= InputEventType::PadButtonDown && event.type <= InputEventType::PadRemoved) pads.push_back(event);
  }
  std::vector<ui::InputEvent> pads;
};

// One virtual pad: SDL's standard gamepad layout, 15 buttons, 6 axes.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = hid::kPadButtonCount;
    desc.name = "tovui test pad";
    id_ = SDL_AttachVirtualJoystick(&desc);
    if (id_ == 0) {
      ADD_FAILURE() << "no virtual joystick: " << SDL_GetError();
      return;
    }
    joystick_ = SDL_OpenJoystick(id_);
    if (joystick_ == nullptr) ADD_FAILURE() << "the virtual joystick did not open: " << SDL_GetError();
  }
  ~VirtualPad() { Detach(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  void Button(SDL_GamepadButton button, bool down) { SDL_SetJoystickVirtualButton(joystick_, button, down); }
  void Axis(SDL_GamepadAxis axis, std::int16_t value) { SDL_SetJoystickVirtualAxis(joystick_, axis, value); }
  void Detach() {
    if (joystick_ != nullptr) SDL_CloseJoystick(joystick_);
    joystick_ = nullptr;
    if (id_ != 0) SDL_DetachVirtualJoystick(id_);
    id_ = 0;
  }

 private:
  SDL_JoystickID id_ = 0;
  SDL_Joystick* joystick_ = nullptr;
};

class Sdl3GamepadTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    // The test's own reference keeps the joystick core up for its virtual pads, which
    // exist before the driver and after it.
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_JOYSTICK)) << SDL_GetError();
  }
  void TearDown() override {
    pads_.clear();
    if (owned_) owned_->Shutdown();
    owned_.reset();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  void CreateDriver() {
    auto created = GetSdl3DriverEntry().create(factory_, context_);
    ASSERT_TRUE(created.has_value()) << created.error().message;
    owned_ = std::move(*created);
    driver_ = static_cast<ui::IUIDriver*>(owned_.get());
  }
  VirtualPad& Attach() { return *pads_.emplace_back(std::make_unique<VirtualPad>()); }
  // Pumps until `count` pad records came (at most 2 s: each pump updates the joysticks).
  std::vector<ui::InputEvent> Take(std::size_t count) {
    PadRecorder recorder;
    const std::uint64_t deadline = SDL_GetTicks() + 2000;
    while (recorder.pads.size() < count && SDL_GetTicks() < deadline) driver_->PumpEvents(recorder, 5);
    // Anything more that is already there comes along.
    driver_->PumpEvents(recorder, 0);
    return recorder.pads;
  }
  struct Seen {
    InputEventType type;
    std::uint32_t pad;
    std::uint8_t button;
    bool operator==(const Seen&) const = default;
  };
  static std::vector<Seen> Summary(const std::vector<ui::InputEvent>& events) {
    std::vector<Seen> seen;
    for (const ui::InputEvent& e : events) {
      if (e.type != InputEventType::PadAxis) seen.push_back({e.type, e.pad, e.button});
    }
    return seen;
  }

  NoInterfaces factory_;
  Sdl3Only context_;
  std::unique_ptr<IDriver> owned_;
  ui::IUIDriver* driver_ = nullptr;
  std::vector<std::unique_ptr<VirtualPad>> pads_;
};

TEST_F(Sdl3GamepadTest, APadPresentAtStartIsOpenedAndItsButtonsAndSticksAreReported) {
  VirtualPad& pad = Attach();
  ASSERT_NO_FATAL_FAILURE(CreateDriver());
  EXPECT_EQ(Sdl3OpenPadCount(*owned_), 1u);
  // A window opened before the first pump: the pad found at start is still told.
  ui::WindowDesc desc;
  desc.title = "tovui pad test";
  desc.width = 320;
  desc.height = 240;
  desc.fullscreen = false;
  ASSERT_TRUE(driver_->OpenWindow(desc).has_value());
  EXPECT_EQ(Summary(Take(1)), (std::vector<Seen>{{InputEventType::PadAdded, 1, 0}}));

  pad.Button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pad.Button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  EXPECT_EQ(Summary(Take(2)), (std::vector<Seen>{{InputEventType::PadButtonDown, 1, hid::kPadSouth},
                                                 {InputEventType::PadButtonDown, 1, hid::kPadDpadDown}}));
  pad.Button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  EXPECT_EQ(Summary(Take(1)), (std::vector<Seen>{{InputEventType::PadButtonUp, 1, hid::kPadSouth}}));

  pad.Axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
  pad.Axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  bool stick = false, trigger = false;
  for (const ui::InputEvent& e : Take(2)) {
    ASSERT_EQ(e.type, InputEventType::PadAxis);
    EXPECT_EQ(e.pad, 1u);
    if (e.button == hid::kPadLeftX) stick = e.x == 1.0f;
    if (e.button == hid::kPadRightTrigger) trigger = e.x == 1.0f;
  }
  EXPECT_TRUE(stick) << "the left stick went full right";
  EXPECT_TRUE(trigger) << "the right trigger was pulled";
}

// Pads come and go while the driver runs; each gets a number of its own, a pad that goes
// has its held buttons released first, and one plugged in again is a new pad.
TEST_F(Sdl3GamepadTest, PadsArePluggedInAndOutAndEachKeepsItsNumber) {
  ASSERT_NO_FATAL_FAILURE(CreateDriver());
  EXPECT_TRUE(Take(0).empty());
  VirtualPad& first = Attach();
  EXPECT_EQ(Summary(Take(1)), (std::vector<Seen>{{InputEventType::PadAdded, 1, 0}}));
  VirtualPad& second = Attach();
  EXPECT_EQ(Summary(Take(1)), (std::vector<Seen>{{InputEventType::PadAdded, 2, 0}}));
  EXPECT_EQ(Sdl3OpenPadCount(*owned_), 2u);

  second.Button(SDL_GAMEPAD_BUTTON_START, true);
  first.Button(SDL_GAMEPAD_BUTTON_EAST, true);
  EXPECT_EQ(Summary(Take(2)), (std::vector<Seen>{{InputEventType::PadButtonDown, 2, hid::kPadStart},
                                                 {InputEventType::PadButtonDown, 1, hid::kPadEast}}));
  first.Detach();
  EXPECT_EQ(Summary(Take(2)), (std::vector<Seen>{{InputEventType::PadButtonUp, 1, hid::kPadEast},
                                                 {InputEventType::PadRemoved, 1, 0}}));
  EXPECT_EQ(Sdl3OpenPadCount(*owned_), 1u);
  Attach();
  EXPECT_EQ(Summary(Take(1)), (std::vector<Seen>{{InputEventType::PadAdded, 3, 0}}));

  // The driver's shutdown closes them; the pads themselves stay attached.
  owned_->Shutdown();
  EXPECT_EQ(Sdl3OpenPadCount(*owned_), 0u);
}

}  // namespace
}  // namespace tov::drivers
