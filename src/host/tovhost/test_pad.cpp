/*
 * Turns lines of text read from a FIFO into button and axis changes on a virtual SDL joystick.
 * FromEnvironment opens the FIFO, starts SDL's joystick subsystem, attaches the joystick and only
 * then starts the reader thread, which owns the descriptor from there on. Read cuts the bytes into
 * lines and hands each to Apply, which changes the joystick or, on detach, removes it. The
 * joystick handle and id are shared without a lock: they are set before the thread starts, and the
 * destructor touches them only after joining it.
 */
#include "test_pad.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include <SDL3/SDL.h>

#include "demo_log.h"

namespace tov::demo {
namespace {

using log::Level;

// Returns SDL's enum value, which serves directly as the virtual joystick's button index. "south"
// is 0, so callers must test for >= 0 and not for non-zero.
int ButtonNamed(std::string_view name) {
  constexpr std::pair<std::string_view, SDL_GamepadButton> kNames[] = {
      {"south", SDL_GAMEPAD_BUTTON_SOUTH}, {"east", SDL_GAMEPAD_BUTTON_EAST},
      {"west", SDL_GAMEPAD_BUTTON_WEST},   {"north", SDL_GAMEPAD_BUTTON_NORTH},
      {"back", SDL_GAMEPAD_BUTTON_BACK},   {"guide", SDL_GAMEPAD_BUTTON_GUIDE},
      {"start", SDL_GAMEPAD_BUTTON_START}, {"lstick", SDL_GAMEPAD_BUTTON_LEFT_STICK},
      {"rstick", SDL_GAMEPAD_BUTTON_RIGHT_STICK}, {"lb", SDL_GAMEPAD_BUTTON_LEFT_SHOULDER},
      {"rb", SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER},  {"up", SDL_GAMEPAD_BUTTON_DPAD_UP},
      {"down", SDL_GAMEPAD_BUTTON_DPAD_DOWN},     {"left", SDL_GAMEPAD_BUTTON_DPAD_LEFT},
      {"right", SDL_GAMEPAD_BUTTON_DPAD_RIGHT},
  };
  for (const auto& [text, button] : kNames) {
    if (text == name) return button;
  }
  return -1;
}

// As with the buttons, "leftx" is axis 0 and -1 means an unknown name.
int AxisNamed(std::string_view name) {
  constexpr std::pair<std::string_view, SDL_GamepadAxis> kNames[] = {
      {"leftx", SDL_GAMEPAD_AXIS_LEFTX},   {"lefty", SDL_GAMEPAD_AXIS_LEFTY},
      {"rightx", SDL_GAMEPAD_AXIS_RIGHTX}, {"righty", SDL_GAMEPAD_AXIS_RIGHTY},
      {"lt", SDL_GAMEPAD_AXIS_LEFT_TRIGGER}, {"rt", SDL_GAMEPAD_AXIS_RIGHT_TRIGGER},
  };
  for (const auto& [text, axis] : kNames) {
    if (text == name) return axis;
  }
  return -1;
}

}  // namespace

std::unique_ptr<TestPad> TestPad::FromEnvironment() {
  const char* path = std::getenv("TOVHOST_TEST_VIRTUAL_PAD");
  if (path == nullptr || *path == 0) return nullptr;
  // Read and write: the FIFO then never reports its end when a writer closes it.
  const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    log::Write(HostLog(), Level::Warn, "test pad: {} cannot be opened", path);
    return nullptr;
  }
  if (!SDL_InitSubSystem(SDL_INIT_JOYSTICK)) {
    ::close(fd);
    log::Write(HostLog(), Level::Warn, "test pad: no joysticks, {}", SDL_GetError());
    return nullptr;
  }
  // Made only once the subsystem has started, because the destructor gives it back without asking
  // whether it was started.
  std::unique_ptr<TestPad> pad(new TestPad());
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  // The d-pad's right button is the highest one that ButtonNamed can return, so the count is its
  // value plus one.
  desc.nbuttons = SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1;
  desc.name = "tovhost test pad";
  pad->id_ = SDL_AttachVirtualJoystick(&desc);
  pad->joystick_ = pad->id_ != 0 ? SDL_OpenJoystick(pad->id_) : nullptr;
  if (pad->joystick_ == nullptr) {
    ::close(fd);
    log::Write(HostLog(), Level::Warn, "test pad: not attached, {}", SDL_GetError());
    return nullptr;  // the destructor gives the subsystem back
  }
  log::Write(HostLog(), Level::Info, "test pad attached, reading {}", path);
  // Started last, when id_ and joystick_ have their values; the thread closes the descriptor when
  // Read ends.
  pad->reader_ = std::thread([raw = pad.get(), fd] { raw->Read(fd); });
  return pad;
}

TestPad::~TestPad() {
  stop_.store(true);
  // The join comes before the handles are looked at, since a detach command may be clearing them
  // on the reader thread.
  if (reader_.joinable()) reader_.join();
  if (joystick_ != nullptr) SDL_CloseJoystick(static_cast<SDL_Joystick*>(joystick_));
  if (id_ != 0) SDL_DetachVirtualJoystick(id_);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void TestPad::Read(int fd) {
  std::string pending;
  char buffer[256];
  while (!stop_.load()) {
    pollfd wait{fd, POLLIN, 0};
    // The wait of 100 ms bounds how long the destructor's join can take while nothing is written
    // to the FIFO.
    if (::poll(&wait, 1, 100) <= 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) continue;
    // A read may end in the middle of a line: "down so" stays in `pending` until "uth" and its
    // line feed arrive.
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      Apply(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  ::close(fd);
}

void TestPad::Apply(const std::string& line) {
  std::istringstream words(line);
  std::string verb, name;
  int value = 0;
  words >> verb >> name;
  auto* joystick = static_cast<SDL_Joystick*>(joystick_);
  if ((verb == "down" || verb == "up") && ButtonNamed(name) >= 0) {
    SDL_SetJoystickVirtualButton(joystick, ButtonNamed(name), verb == "down");
  } else if (verb == "axis" && AxisNamed(name) >= 0 && (words >> value)) {
    // Values beyond the 16-bit range are clamped before the cast, so 40000 becomes 32767 and does
    // not wrap to a negative number.
    SDL_SetJoystickVirtualAxis(joystick, AxisNamed(name), static_cast<Sint16>(std::clamp(value, -32768, 32767)));
  } else if (verb == "detach" && id_ != 0) {
    SDL_CloseJoystick(joystick);
    // Both members are cleared so that the destructor does not close or detach the joystick a
    // second time.
    joystick_ = nullptr;
    SDL_DetachVirtualJoystick(id_);
    id_ = 0;
  } else {
    log::Write(HostLog(), Level::Warn, "test pad: '{}' is no command", line);
    return;
  }
  log::Write(HostLog(), Level::Debug, "test pad: {}", line);
}

}  // namespace tov::demo
