// For end-to-end tests only: a virtual game controller the tests press from outside.
//
// When TOVHOST_TEST_VIRTUAL_PAD names a FIFO, the demo attaches one of SDL's virtual
// joysticks with the standard gamepad layout (the SDL3 driver opens it like a real pad)
// and reads commands from the FIFO, one a line:
//   down BUTTON | up BUTTON | axis AXIS VALUE | detach
// BUTTON is south, east, west, north, back, guide, start, lstick, rstick, lb, rb, up,
// down, left, right; AXIS is leftx, lefty, rightx, righty, lt, rt; VALUE -32768..32767.
// Without the variable nothing of this runs. A person has real pads for this.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace tov::demo {

class TestPad {
 public:
  /// Attaches the pad and starts reading when the variable is set; otherwise null.
  static std::unique_ptr<TestPad> FromEnvironment();
  /// Stops reading and detaches the pad.
  ~TestPad();
  TestPad(const TestPad&) = delete;
  TestPad& operator=(const TestPad&) = delete;

 private:
  TestPad() = default;
  void Read(int fd);
  void Apply(const std::string& line);

  unsigned id_ = 0;             // SDL_JoystickID
  void* joystick_ = nullptr;    // SDL_Joystick*
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace tov::demo
