/*
 * Attaches a virtual SDL gamepad, opens it and drives it from test code: each button or axis
 * change is set on the joystick and then pumped through an SDL update.
 */
#include "virtual_gamepad.h"

namespace tavo::test {

VirtualPad::VirtualPad(const char* name, int axes, bool rumble) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = static_cast<Uint16>(axes);
  desc.nbuttons = 15;
  desc.button_mask = (1u << 15) - 1;
  desc.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
  desc.name = name;
  // The rumble callback gets this pointer back, so the object must stay at its address while
  // attached.
  desc.userdata = this;
  if (rumble) {
    desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
      static_cast<VirtualPad*>(self)->rumbles.push_back({low, high});
      return true;
    };
  }
  id_ = SDL_AttachVirtualJoystick(&desc);
  joystick_ = SDL_OpenJoystick(id_);
}

VirtualPad::~VirtualPad() { Detach(); }

// Clears both handles, so the destructor's call after an explicit Detach does nothing.
void VirtualPad::Detach() {
  if (joystick_) SDL_CloseJoystick(joystick_);
  if (id_) SDL_DetachVirtualJoystick(id_);
  joystick_ = nullptr;
  id_ = 0;
}

void VirtualPad::Button(int button, bool down) {
  SDL_SetJoystickVirtualButton(joystick_, button, down);
  SDL_UpdateJoysticks();
}

void VirtualPad::Axis(int axis, int value) {
  SDL_SetJoystickVirtualAxis(joystick_, axis, static_cast<Sint16>(value));
  SDL_UpdateJoysticks();
}

}  // namespace tavo::test
