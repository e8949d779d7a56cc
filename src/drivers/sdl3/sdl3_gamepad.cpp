// Game controllers of the SDL3 UI driver (see sdl3_gamepad.h).
//
// [SECTION] Tables
// [SECTION] Pads
#include "sdl3_gamepad.h"

#include <algorithm>

#include <SDL3/SDL_init.h>

#include "sdl3_driver_impl.h"
#include "tov/hid/input.h"

namespace tov::drivers::sdl3 {

//-----------------------------------------------------------------------------
// [SECTION] Tables
//-----------------------------------------------------------------------------

namespace {

// Pairs an SDL button with the code put into records. The code is also the bit number in a pad's
// `held` mask, which has 32 bits, so each code here must stay below 32.
struct ButtonEntry {
  SDL_GamepadButton sdl;
  hid::PadButton pad;
};
constexpr ButtonEntry kButtons[] = {
    {SDL_GAMEPAD_BUTTON_SOUTH, hid::kPadSouth},
    {SDL_GAMEPAD_BUTTON_EAST, hid::kPadEast},
    {SDL_GAMEPAD_BUTTON_WEST, hid::kPadWest},
    {SDL_GAMEPAD_BUTTON_NORTH, hid::kPadNorth},
    {SDL_GAMEPAD_BUTTON_BACK, hid::kPadBack},
    {SDL_GAMEPAD_BUTTON_GUIDE, hid::kPadGuide},
    {SDL_GAMEPAD_BUTTON_START, hid::kPadStart},
    {SDL_GAMEPAD_BUTTON_LEFT_STICK, hid::kPadLeftStick},
    {SDL_GAMEPAD_BUTTON_RIGHT_STICK, hid::kPadRightStick},
    {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, hid::kPadLeftShoulder},
    {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, hid::kPadRightShoulder},
    {SDL_GAMEPAD_BUTTON_DPAD_UP, hid::kPadDpadUp},
    {SDL_GAMEPAD_BUTTON_DPAD_DOWN, hid::kPadDpadDown},
    {SDL_GAMEPAD_BUTTON_DPAD_LEFT, hid::kPadDpadLeft},
    {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, hid::kPadDpadRight},
};

struct AxisEntry {
  SDL_GamepadAxis sdl;
  hid::PadAxis pad;
};
constexpr AxisEntry kAxes[] = {
    {SDL_GAMEPAD_AXIS_LEFTX, hid::kPadLeftX},
    {SDL_GAMEPAD_AXIS_LEFTY, hid::kPadLeftY},
    {SDL_GAMEPAD_AXIS_RIGHTX, hid::kPadRightX},
    {SDL_GAMEPAD_AXIS_RIGHTY, hid::kPadRightY},
    {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, hid::kPadLeftTrigger},
    {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, hid::kPadRightTrigger},
};

// Buttons and axes share one layout: `code` goes into `input.button` even when it names an axis,
// and an axis position goes into `input.x`. Added and removed records leave both at zero.
DriverEvent PadRecord(hid::InputEventType type, std::uint32_t number, std::uint8_t code = 0, float value = 0.0f) {
  DriverEvent record;
  record.kind = DriverEvent::Kind::Input;
  record.input.type = type;
  record.input.pad = number;
  record.input.button = code;
  record.input.x = value;
  return record;
}

}  // namespace

// Buttons missing from the table give -1, and Take then consumes their events without a record.
int PadButtonFromSdl(int sdl_button) noexcept {
  for (const ButtonEntry& entry : kButtons) {
    if (entry.sdl == sdl_button) return entry.pad;
  }
  return -1;
}

int PadAxisFromSdl(int sdl_axis) noexcept {
  for (const AxisEntry& entry : kAxes) {
    if (entry.sdl == sdl_axis) return entry.pad;
  }
  return -1;
}

float PadAxisValue(int sdl_axis, std::int16_t value) noexcept {
  // Dividing by 32767 makes full positive deflection exactly 1. The negative side reaches one step
  // further, so -32768 gives about -1.00003 and is clamped to -1.
  const float scaled = std::max(-1.0f, static_cast<float>(value) / 32767.0f);
  const bool trigger = sdl_axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || sdl_axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
  return trigger ? std::max(0.0f, scaled) : scaled;
}

//-----------------------------------------------------------------------------
// [SECTION] Pads
//-----------------------------------------------------------------------------

GamepadSet::~GamepadSet() { Close(); }

// A repeated call takes no second subsystem reference, so a single Close balances it.
bool GamepadSet::Open(std::deque<DriverEvent>& out) {
  if (open_) return true;
  if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) {
    log::Write(DriverLog(), log::Level::Info, "no game controllers, {}", SDL_GetError());
    return false;
  }
  // Set before the loop below, because Add ignores pads while the set is not open.
  open_ = true;
  // SDL also announces these with added events; Take skips a pad already open.
  int count = 0;
  // The caller owns the returned array, hence the SDL_free. A null result still counts as open:
  // pads can come later through added events.
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  if (ids != nullptr) {
    for (int i = 0; i < count; ++i) Add(ids[i], out);
    SDL_free(ids);
  }
  return true;
}

// Pads are closed while the subsystem is still up. `next_number_` is kept, so pads opened after a
// later Open continue the numbering. A second call, such as the destructor's, does nothing.
void GamepadSet::Close() {
  if (!open_) return;
  for (Pad& pad : pads_) SDL_CloseGamepad(pad.gamepad);
  pads_.clear();
  open_ = false;
  SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

// The pointer leads into `pads_` and is good only until Add or Remove changes the vector.
GamepadSet::Pad* GamepadSet::Find(SDL_JoystickID id) noexcept {
  for (Pad& pad : pads_) {
    if (pad.id == id) return &pad;
  }
  return nullptr;
}

void GamepadSet::Add(SDL_JoystickID id, std::deque<DriverEvent>& out) {
  if (!open_ || Find(id) != nullptr) return;
  SDL_Gamepad* gamepad = SDL_OpenGamepad(id);
  // A pad that fails to open uses up no number and is not stored, so Find misses its later button
  // and axis events and they yield nothing.
  if (gamepad == nullptr) {
    log::Write(DriverLog(), log::Level::Warn, "a game controller could not be opened, {}", SDL_GetError());
    return;
  }
  const std::uint32_t number = next_number_++;
  pads_.push_back(Pad{id, gamepad, number, 0});
  const char* name = SDL_GetGamepadName(gamepad);
  log::Write(DriverLog(), log::Level::Info, "game controller {} connected ({})", number,
             name != nullptr ? name : "no name");
  out.push_back(PadRecord(hid::InputEventType::PadAdded, number));
}

// An id that is not open, for example one whose opening failed, is ignored.
void GamepadSet::Remove(SDL_JoystickID id, std::deque<DriverEvent>& out) {
  Pad* pad = Find(id);
  if (pad == nullptr) return;
  // Whoever follows the pad hears every held button go up before the pad goes.
  for (int button = 0; button < hid::kPadButtonCount; ++button) {
    // With `held` at 5 (bits 0 and 2), releases go out for codes 0 and 2, in that order.
    if ((pad->held & (1u << button)) != 0) {
      out.push_back(PadRecord(hid::InputEventType::PadButtonUp, pad->number, static_cast<std::uint8_t>(button)));
    }
  }
  out.push_back(PadRecord(hid::InputEventType::PadRemoved, pad->number));
  log::Write(DriverLog(), log::Level::Info, "game controller {} disconnected", pad->number);
  SDL_CloseGamepad(pad->gamepad);
  // The erase comes last: `pad` points into the vector, and its number and handle are needed until
  // here.
  pads_.erase(pads_.begin() + (pad - pads_.data()));
}

// Returning true keeps TakeSdlEvent from passing the event on to TranslateEvent.
bool GamepadSet::Take(const SDL_Event& event, std::deque<DriverEvent>& out) {
  switch (event.type) {
    case SDL_EVENT_GAMEPAD_ADDED:
      Add(event.gdevice.which, out);
      return true;
    case SDL_EVENT_GAMEPAD_REMOVED:
      Remove(event.gdevice.which, out);
      return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: {
      Pad* pad = Find(event.gbutton.which);
      const int button = PadButtonFromSdl(event.gbutton.button);
      if (pad == nullptr || button < 0) return true;
      const bool down = event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN;
      const std::uint32_t bit = 1u << button;
      // Only changes: a release whose press went before the pad was opened means nothing.
      if (((pad->held & bit) != 0) == down) return true;
      // For code 3 the bit is 8: a press turns `held` from 1 into 9, and the release turns it back
      // into 1.
      pad->held = down ? pad->held | bit : pad->held & ~bit;
      out.push_back(PadRecord(down ? hid::InputEventType::PadButtonDown : hid::InputEventType::PadButtonUp,
                              pad->number, static_cast<std::uint8_t>(button)));
      return true;
    }
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
      Pad* pad = Find(event.gaxis.which);
      const int axis = PadAxisFromSdl(event.gaxis.axis);
      if (pad == nullptr || axis < 0) return true;
      // The value is scaled by the SDL axis, not the translated one, because PadAxisValue
      // recognises triggers by SDL's constants. Unlike buttons, repeated equal positions are not
      // filtered.
      out.push_back(PadRecord(hid::InputEventType::PadAxis, pad->number, static_cast<std::uint8_t>(axis),
                              PadAxisValue(event.gaxis.axis, event.gaxis.value)));
      return true;
    }
    // Consumed without a record.
    case SDL_EVENT_GAMEPAD_REMAPPED:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_DOWN:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_MOTION:
    case SDL_EVENT_GAMEPAD_TOUCHPAD_UP:
    case SDL_EVENT_GAMEPAD_SENSOR_UPDATE:
    case SDL_EVENT_GAMEPAD_UPDATE_COMPLETE:
    case SDL_EVENT_GAMEPAD_STEAM_HANDLE_UPDATED:
      return true;
    default:
      return false;
  }
}

}  // namespace tov::drivers::sdl3
