// The host's keyboard, mouse and up to two SDL gamepads, turned into the two
// console controller ports the game reads: one PadState per port, rebuilt
// before every game tick. Port 1 always exists (the keyboard and the mouse
// belong to it); port 2 exists while a gamepad is assigned to it. In the other
// direction the game's motor values become gamepad rumble. Main thread only.
#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pad_state.h"

namespace tavo::platform {

// The 24 console inputs bindings address: 16 buttons (index = bit in
// PadState::buttons), then the eight stick half-axes.
constexpr int kPs2InputCount = 24;
constexpr int kPs2ButtonCount = 16;
enum Ps2Input : int {
  kPs2Select = 0, kPs2L3, kPs2R3, kPs2Start, kPs2Up, kPs2Right, kPs2Down, kPs2Left,
  kPs2L2, kPs2R2, kPs2L1, kPs2R1, kPs2Triangle, kPs2Circle, kPs2Cross, kPs2Square,
  kPs2LeftStickLeft, kPs2LeftStickRight, kPs2LeftStickUp, kPs2LeftStickDown,
  kPs2RightStickLeft, kPs2RightStickRight, kPs2RightStickUp, kPs2RightStickDown,
};
// The pressure byte of each button input, -1 for those without one.
constexpr int kPressureByteOfButton[kPs2ButtonCount] = {-1, -1, -1, -1, 2, 0, 3, 1, 10, 11, 8, 9, 4, 5, 6, 7};

enum InputKind : std::int32_t {
  kInputKey = 0,             // code: SDL scancode
  kInputGamepadButton = 1,   // code: SDL gamepad button 0..14
  kInputGamepadAxis = 2,     // code: SDL gamepad axis 0..5; direction +1 or -1
  kInputJoystickAxis = 3,    // code: raw axis 0..255; direction +1, -1 or 0 (whole axis)
  kInputJoystickButton = 4,  // code: raw button 0..255
  kInputMouseButton = 5,     // code: 1 left, 2 middle, 3 right, 4 back, 5 forward
  kInputMouseWheel = 6,      // direction +1 up, -1 down
};

// One host input that drives a console input.
struct InputBinding {
  std::int32_t kind = 0;
  std::int32_t code = 0;
  std::int32_t direction = 1;
  bool operator==(const InputBinding&) const = default;
};
// Drives its console input while any member is active.
using BindingList = std::vector<InputBinding>;
// Appends unless an equal binding is already there.
void AppendUnique(BindingList& list, const InputBinding& binding);

enum MouseTarget : std::int32_t { kMouseNone = 0, kMouseRoll = 1, kMousePitch = 2, kMouseYaw = 3, kMouseCamera = 4 };

// What controls.ini produces; installed whole by InputDevices::SetBindings.
struct InputBindings {
  std::array<BindingList, kPs2InputCount> gamepad;   // every port, on its gamepad
  std::array<BindingList, kPs2InputCount> keyboard;  // port 1 only
  std::int32_t mouse_left_right = kMouseRoll;
  std::int32_t mouse_up_down = kMousePitch;
  float sensitivity = 1.0f;
  bool invert_up_down = false;
  bool return_to_centre = true;
  BindingList hold_to_swap;
};

// The evaluation of a binding list: pressed, and a value 0..1.
struct InputValue {
  bool pressed = false;
  float value = 0;
};

// Asks SDL to open PS3 controllers through its HIDAPI driver, which reports
// their button pressures as extra joystick axes. Called before SDL_Init.
void SetPs3PressureHint();

// Exchanges L1/R1 with L2/R2 (button bits 10, 11 with 8, 9, pressure bytes 8,
// 9 with 10, 11): the pad source applies it to ports with modern controls.
void SwapShoulderButtons(PadState& pad);

// The pressure axes of a gamepad: per SDL gamepad button 0..14 the joystick
// axis that reports its pressure, or -1. Only a PS3 controller on SDL's
// HIDAPI driver (GUID byte 14 'h') with at least 16 axes has them; the result
// is then 12 (ten buttons and the two triggers), else 0 with every entry -1.
int DetectPressureAxes(SDL_GamepadType type, const SDL_GUID& guid, int axis_count, std::array<int, 15>& map);

// A gamepad button's value: with a pressure axis (raw -32768..32767) the
// pressure, at least 1/255 while pressed; without one 1 or 0.
float GamepadButtonValue(bool down, bool has_pressure_axis, int raw);

// One mouse wheel direction: notches waiting to be played as 2-tick presses.
struct WheelPulse {
  std::int32_t pending = 0;
  std::int32_t timer = 0;
  bool active = false;
};
constexpr std::int32_t kMaxWheelNotches = 8;
// One tick of a wheel direction: start the next notch when idle, then count
// down. A notch is held for 2 ticks and released for 1.
void StepWheelPulse(WheelPulse& wheel);

class InputDevices {
 public:
  InputDevices();
  ~InputDevices();  // Close()
  // Closes both gamepads (the ports keep their last records); called before
  // SDL shuts down.
  void Close();
  InputDevices(const InputDevices&) = delete;
  InputDevices& operator=(const InputDevices&) = delete;

  // The two ports' current records (port 1, port 2), read by the pad source.
  const PadState* PadStates() const { return pads_; }
  const PadState& Pad(int port) const { return pads_[port & 1]; }

  // The per-port "modern_controls" flags of the settings' input section.
  void ApplySettings(const std::array<bool, 2>& modern_controls);
  void SetBindings(const InputBindings& bindings);
  const InputBindings& bindings() const { return bindings_; }

  // Lists the joysticks and assigns gamepads to the empty ports.
  void OpenGamepads();
  // Gamepad arrival and removal, and the mouse wheel; other events are ignored.
  void HandleEvent(const SDL_Event& event);

  InputValue EvaluateInputs(const BindingList& list, int port, bool keyboard_allowed) const;

  // True when the mouse steers something (a target is not None).
  bool MouseStickEnabled() const;
  // Once per game tick, before BuildPadStates: mouse stick and wheel pulses.
  void TickMouse(bool captured);
  // The same with the relative motion given (read from SDL by TickMouse).
  void TickMouseWith(bool captured, float dx, float dy);
  float mouse_stick_x() const { return mouse_x_; }
  float mouse_stick_y() const { return mouse_y_; }
  const WheelPulse& wheel(int up_or_down) const { return wheel_[up_or_down & 1]; }  // 0 up, 1 down

  void BuildPadStates(bool keyboard_blocked);

  // The game's motors for a port (0 or 1): small motor on/off, large 0..255.
  void SetRumble(int port, bool small_on, int large_level);
  // The same at a given SDL time in milliseconds (SetRumble passes SDL_GetTicks).
  void SetRumbleAt(int port, bool small_on, int large_level, std::uint64_t now_ms);
  // When rumble was last sent to the port's gamepad (SDL milliseconds; 0: never).
  std::uint64_t last_rumble_ms(int port) const { return rumble_[port & 1].time_ms; }
  // The SDL name of the port's gamepad ("?" when unnamed) and its pressure
  // count; empty and 0 without a gamepad.
  std::string DescribePort(int port, int& pressure_count) const;

  SDL_Gamepad* gamepad(int port) const { return gamepads_[port & 1]; }
  // Gives a port's gamepad button a pressure axis, as the PS3 detection does
  // (tests with virtual joysticks, which cannot pose as that controller).
  void SetPressureAxisForTesting(int port, int button, int axis);

 private:
  void AssignGamepads();
  void SetUpPort(int port);
  void ClearPort(int port);
  InputValue EvaluateBinding(const InputBinding& b, int port, bool keyboard_allowed, const bool* keys, int key_count,
                             std::uint32_t mouse_buttons) const;
  bool SquareIsDigital(int port) const;

  PadState pads_[2];
  SDL_Gamepad* gamepads_[2] = {nullptr, nullptr};
  std::array<int, 15> pressure_axis_[2];
  int pressure_count_[2] = {0, 0};
  struct Rumble {
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    std::uint64_t time_ms = 0;
  } rumble_[2];
  InputBindings bindings_;
  bool modern_[2] = {true, true};
  float mouse_x_ = 0, mouse_y_ = 0;
  bool swap_held_ = false;
  WheelPulse wheel_[2];  // up, down
  float wheel_fraction_ = 0;
};

}  // namespace tavo::platform
