// Game controllers of the SDL3 UI driver: SDL's gamepad subsystem, pads opened as they
// are connected and closed as they go, and their buttons and sticks as input events
// (InputEventType 10..14, tov/hid/input.h).
//
// Each pad the driver opens gets a number of its own, from 1, which no later pad of the
// same driver takes again: a pad pulled out and plugged back in is a new pad. Every
// record says which pad it is from (`pad`); which pad drives what is the UI system's
// choice. A pad that goes has its held buttons released first, then PadRemoved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>

#include "sdl3_translate.h"

namespace tov::drivers::sdl3 {

/// The PadButton of an SDL gamepad button, or -1 for one that is not reported.
int PadButtonFromSdl(int sdl_button) noexcept;
/// The PadAxis of an SDL gamepad axis, or -1.
int PadAxisFromSdl(int sdl_axis) noexcept;
/// An SDL axis value as reported: sticks -1..1 (the most negative value also -1),
/// triggers 0..1.
float PadAxisValue(int sdl_axis, std::int16_t value) noexcept;

/// The open pads of one driver. UI thread only (the thread that pumps).
class GamepadSet {
 public:
  GamepadSet() = default;
  ~GamepadSet();
  GamepadSet(const GamepadSet&) = delete;
  GamepadSet& operator=(const GamepadSet&) = delete;

  /// Takes a reference on SDL's gamepad subsystem and opens the pads connected now,
  /// each reported as PadAdded into `out`. False (and nothing held) when SDL has no
  /// gamepad support here; the driver works on without pads then.
  bool Open(std::deque<DriverEvent>& out);
  /// Closes every pad and gives the subsystem reference back; nothing is reported.
  void Close();
  /// Whether Open succeeded and Close did not run since.
  bool IsOpen() const noexcept { return open_; }

  /// Translates an SDL event of a pad (added, removed, button, axis) into `out`; true
  /// when the event was a pad's (also when it gave no record), false for any other.
  bool Take(const SDL_Event& event, std::deque<DriverEvent>& out);

  /// The number of open pads.
  std::size_t Count() const noexcept { return pads_.size(); }

 private:
  struct Pad {
    SDL_JoystickID id = 0;
    SDL_Gamepad* gamepad = nullptr;
    std::uint32_t number = 0;
    std::uint32_t held = 0;  // PadButton bits
  };

  Pad* Find(SDL_JoystickID id) noexcept;
  void Add(SDL_JoystickID id, std::deque<DriverEvent>& out);
  void Remove(SDL_JoystickID id, std::deque<DriverEvent>& out);

  bool open_ = false;
  std::vector<Pad> pads_;
  std::uint32_t next_number_ = 1;
};

}  // namespace tov::drivers::sdl3
