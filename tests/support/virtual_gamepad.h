// A gamepad for tests without hardware: an SDL virtual joystick of the
// gamepad type (SDL gives it a gamepad mapping: buttons 0..14 and axes 0..5
// in SDL's gamepad order), attached while the object lives and opened so that
// its buttons and axes can be set. Rumble requests are recorded unless the
// pad is made without rumble. Needs SDL's joystick subsystem.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <vector>

namespace tavo::test {

struct RumbleCall {
  std::uint16_t low, high;
};

class VirtualPad {
 public:
  // `axes` above 6 adds raw joystick axes beyond the gamepad's own.
  explicit VirtualPad(const char* name, int axes = SDL_GAMEPAD_AXIS_COUNT, bool rumble = true);
  ~VirtualPad();
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  void Detach();
  void Button(int button, bool down);
  void Axis(int axis, int value);
  SDL_JoystickID id() const { return id_; }
  std::vector<RumbleCall> rumbles;

 private:
  SDL_JoystickID id_ = 0;
  SDL_Joystick* joystick_ = nullptr;
};

}  // namespace tavo::test
