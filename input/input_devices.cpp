/*
 * Keeps up to two SDL gamepads open and turns them, the keyboard and the mouse into two console
 * pad states. Device and wheel events arrive through HandleEvent, which fills or clears ports and
 * queues wheel notches. TickMouse then turns motion into a stick offset and steps the wheel
 * pulses, and BuildPadStates evaluates the bindings against that state, so a tick belongs before
 * the build. Keyboard and mouse bindings count on port index 0 only. Rumble runs the other way,
 * from levels given by the caller to the port's gamepad.
 */
#include "input_devices.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

#include "session_log.h"

namespace tavo::platform {

namespace {

constexpr const char* kModule = "input";
constexpr int kNoAxis = -1;

// Rounds halves away from zero.
int RoundToInt(float v) { return static_cast<int>(std::lround(v)); }

// Bindings that share one console input combine by the strongest, not by sum: 0.3 and 0.8 give
// 0.8, and one pressed binding is enough to press the input.
void Merge(InputValue& into, const InputValue& v) {
  into.pressed = into.pressed || v.pressed;
  into.value = std::max(into.value, v.value);
}

// The deflection towards one side, as 0 to 1; the other side clamps to 0. The clamp also covers
// the uneven raw range: -32768 with direction -1 gives slightly more than 1 before it.
float HalfAxis(int direction, int raw) {
  return std::clamp(static_cast<float>(direction) * static_cast<float>(raw) / 32767.0f, 0.0f, 1.0f);
}

// The full travel as one value, for controls that rest at one end: -32768 gives 0 and 32767 gives
// 1.
float WholeAxis(int raw) { return (static_cast<float>(raw) + 32768.0f) / 65535.0f; }

// The pair of console inputs (negative side, positive side) a mouse target
// drives on one mouse direction; -1 for none.
void TargetInputs(std::int32_t target, bool up_down, int& negative, int& positive) {
  negative = positive = -1;
  switch (target) {
    case kMouseRoll: negative = kPs2LeftStickLeft, positive = kPs2LeftStickRight; break;
    case kMousePitch: negative = kPs2LeftStickUp, positive = kPs2LeftStickDown; break;
    case kMouseYaw: negative = kPs2L2, positive = kPs2R2; break;
    case kMouseCamera:
      if (up_down) negative = kPs2RightStickUp, positive = kPs2RightStickDown;
      else negative = kPs2RightStickLeft, positive = kPs2RightStickRight;
      break;
    default: break;
  }
}

// Splits a signed offset over the two opposing inputs. With kMouseRoll, s = -0.6 gives stick left
// {pressed, 0.6} and stick right {not pressed, 0}. Merging keeps a stronger key already held on
// the same input.
void ApplyTarget(std::int32_t target, bool up_down, float s, InputValue* k) {
  int negative = 0, positive = 0;
  TargetInputs(target, up_down, negative, positive);
  if (negative < 0) return;
  const float n = std::max(-s, 0.0f), p = std::max(s, 0.0f);
  Merge(k[negative], {n > 0.5f, n});
  Merge(k[positive], {p > 0.5f, p});
}

std::uint8_t AxisByte(float positive, float negative) {
  const float d = positive - negative;
  // The two scales make both ends reachable around a centre of 127: d = 1 gives 255, d = 0 gives
  // 127 and d = -1 gives 0. Equal deflection on both sides cancels to the centre.
  return static_cast<std::uint8_t>(std::clamp(RoundToInt(d * (d >= 0 ? 128.0f : 127.0f) + 127.0f), 0, 255));
}

}  // namespace

void AppendUnique(BindingList& list, const InputBinding& binding) {
  if (std::find(list.begin(), list.end(), binding) == list.end()) list.push_back(binding);
}

// SDL chooses its joystick drivers when it enumerates controllers, so the hint has to be set
// before that.
void SetPs3PressureHint() { SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS3_SIXAXIS_DRIVER", "1"); }

// Exchanges bits 8-9 with bits 10-11 and the matching pressure bytes, keeping left and right
// apart. Buttons 0xFEFF (bit 8 clear, so pressed) become 0xFBFF (bit 10 clear). Applying it twice
// restores the pad.
void SwapShoulderButtons(PadState& pad) {
  const std::uint16_t b = pad.buttons;
  const std::uint16_t l2r2 = (b >> 8) & 3, l1r1 = (b >> 10) & 3;
  pad.buttons = static_cast<std::uint16_t>((b & ~0x0F00u) | (l2r2 << 10) | (l1r1 << 8));
  std::swap(pad.pressure[8], pad.pressure[10]);
  std::swap(pad.pressure[9], pad.pressure[11]);
}

// Fills the map from SDL button to the joystick axis carrying its pressure. The map is reset
// first, so on a return of 0 it holds kNoAxis throughout. At least 16 axes are required because
// the entries reach axis 15.
int DetectPressureAxes(SDL_GamepadType type, const SDL_GUID& guid, int axis_count, std::array<int, 15>& map) {
  map.fill(kNoAxis);
  if (type != SDL_GAMEPAD_TYPE_PS3 || guid.data[14] != 0x68 || axis_count < 16) return 0;
  map[SDL_GAMEPAD_BUTTON_SOUTH] = 6;
  map[SDL_GAMEPAD_BUTTON_EAST] = 7;
  map[SDL_GAMEPAD_BUTTON_WEST] = 8;
  map[SDL_GAMEPAD_BUTTON_NORTH] = 9;
  map[SDL_GAMEPAD_BUTTON_LEFT_SHOULDER] = 10;
  map[SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER] = 11;
  map[SDL_GAMEPAD_BUTTON_DPAD_UP] = 12;
  map[SDL_GAMEPAD_BUTTON_DPAD_DOWN] = 13;
  map[SDL_GAMEPAD_BUTTON_DPAD_LEFT] = 14;
  map[SDL_GAMEPAD_BUTTON_DPAD_RIGHT] = 15;
  return 12;
}

float GamepadButtonValue(bool down, bool has_pressure_axis, int raw) {
  if (!has_pressure_axis) return down ? 1.0f : 0.0f;
  const float v = WholeAxis(raw);
  // A button reported down keeps at least 1/255, which becomes pressure byte 1, so a held button
  // does not end up with pressure 0 while its axis still reads the minimum.
  return down ? std::max(v, 1.0f / 255.0f) : v;
}

// Plays one queued notch as a short button press. From timer 0 with a notch pending, three calls
// give active, active, inactive; the fourth may start the next notch. The inactive call separates
// consecutive notches, which would otherwise merge into one long press.
void StepWheelPulse(WheelPulse& wheel) {
  if (wheel.timer == 0 && wheel.pending > 0) {
    --wheel.pending;
    wheel.timer = 3;
  }
  wheel.active = wheel.timer >= 2;
  if (wheel.timer > 0) --wheel.timer;
}

// Zero is a valid axis index, so the maps must start at kNoAxis rather than zero-filled.
InputDevices::InputDevices() {
  pressure_axis_[0].fill(kNoAxis);
  pressure_axis_[1].fill(kNoAxis);
}

InputDevices::~InputDevices() { Close(); }

// May be called more than once: ClearPort nulls the handle, so the destructor's call then finds
// nothing to close.
void InputDevices::Close() {
  for (int port = 0; port < 2; ++port)
    if (gamepads_[port]) ClearPort(port);
}

void InputDevices::ApplySettings(const std::array<bool, 2>& modern_controls) {
  modern_[0] = modern_controls[0];
  modern_[1] = modern_controls[1];
}

void InputDevices::SetBindings(const InputBindings& bindings) { bindings_ = bindings; }

// Lists joysticks without a gamepad mapping too, so the log explains why a connected device does
// nothing. The logged index is the position in SDL's list, not a port.
void InputDevices::OpenGamepads() {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetJoysticks(&count);
  if (count <= 0) Log(kLogInfo, kModule, "no joystick or gamepad connected (keyboard on port 1)");
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetJoystickNameForID(ids[i]);
    Log(kLogInfo, kModule, "device %d: '%s' (%s)", i, name ? name : "?",
        SDL_IsGamepad(ids[i]) ? "gamepad" : "no SDL gamepad mapping: not used");
  }
  SDL_free(ids);
  AssignGamepads();
}

// Each empty port takes the first listed gamepad that the other port does not
// already hold: opening that one again would give the same handle, and one
// gamepad would drive both ports.
void InputDevices::AssignGamepads() {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  for (int port = 0; port < 2; ++port) {
    // A port that holds a gamepad keeps it, so plugging in another does not reshuffle the players,
    // and repeated calls are harmless.
    if (gamepads_[port]) continue;
    for (int i = 0; i < count; ++i) {
      const SDL_Gamepad* other = gamepads_[1 - port];
      // With gamepad A on the first port and the list {A, B}, the second port passes over A and
      // opens B.
      if (other && SDL_GetGamepadID(const_cast<SDL_Gamepad*>(other)) == ids[i]) continue;
      gamepads_[port] = SDL_OpenGamepad(ids[i]);
      if (gamepads_[port]) SetUpPort(port);
      break;
    }
  }
  SDL_free(ids);
}

// Needs an open handle in gamepads_[port]. The pressure map is worked out again here because it
// belongs to the device, not to the port.
void InputDevices::SetUpPort(int port) {
  SDL_Gamepad* g = gamepads_[port];
  SDL_Joystick* joystick = SDL_GetGamepadJoystick(g);
  pressure_count_[port] = DetectPressureAxes(SDL_GetGamepadType(g), SDL_GetJoystickGUID(joystick),
                                             SDL_GetNumJoystickAxes(joystick), pressure_axis_[port]);
  const char* name = SDL_GetGamepadName(g);
  if (pressure_count_[port] > 0)
    Log(kLogInfo, kModule, "port %d: gamepad '%s', pressure-sensitive buttons (%d)", port + 1, name ? name : "?",
        pressure_count_[port]);
  else
    Log(kLogInfo, kModule, "port %d: gamepad '%s'", port + 1, name ? name : "?");
}

void InputDevices::ClearPort(int port) {
  if (gamepads_[port]) SDL_CloseGamepad(gamepads_[port]);
  gamepads_[port] = nullptr;
  // SetRumbleAt compares with the levels last sent; forgetting them makes the first rumble for the
  // next gamepad go out instead of being taken for a repeat.
  rumble_[port] = Rumble{};
  pressure_axis_[port].fill(kNoAxis);
  pressure_count_[port] = 0;
}

void InputDevices::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_EVENT_GAMEPAD_ADDED: AssignGamepads(); break;
    case SDL_EVENT_GAMEPAD_REMOVED:
      for (int port = 0; port < 2; ++port) {
        // The event carries SDL's instance id, so it is matched against the open handles rather
        // than used as a port number.
        if (gamepads_[port] && SDL_GetGamepadID(gamepads_[port]) == event.gdevice.which) {
          Log(kLogInfo, kModule, "port %d: gamepad removed", port + 1);
          ClearPort(port);
        }
      }
      break;
    case SDL_EVENT_MOUSE_WHEEL: {
      // Whole notches; a high-resolution wheel's fractions add up to them.
      float y = event.wheel.y;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      // A NaN or infinity added to wheel_fraction_ would stay there and spoil later wheel events.
      if (!std::isfinite(y)) break;
      wheel_fraction_ += y;
      const float whole = std::trunc(wheel_fraction_);
      wheel_fraction_ -= whole;
      // Clamped before use as a count, since converting a float outside the range of int is
      // undefined. Three events of 0.4 give one step here and leave about 0.2 for the next.
      const int step = static_cast<int>(std::clamp(whole, -64.0f, 64.0f));
      // Up and down have separate queues, each capped at kMaxWheelNotches, which limits how long
      // pulses go on after a fast spin.
      if (step > 0) wheel_[0].pending = std::min(wheel_[0].pending + step, kMaxWheelNotches);
      if (step < 0) wheel_[1].pending = std::min(wheel_[1].pending - step, kMaxWheelNotches);
      break;
    }
    default: break;
  }
}

// Reads one binding. An absent device, an out-of-range code or an unknown kind gives the default
// value, so a stale binding does not index past an array. Keys, mouse buttons and the wheel need
// keyboard_allowed; gamepad kinds ignore it.
InputValue InputDevices::EvaluateBinding(const InputBinding& b, int port, bool keyboard_allowed, const bool* keys,
                                         int key_count, std::uint32_t mouse_buttons) const {
  SDL_Gamepad* g = gamepads_[port];
  switch (b.kind) {
    case kInputKey:
      if (keyboard_allowed && keys && b.code >= 0 && b.code < key_count && keys[b.code]) return {true, 1.0f};
      return {};
    case kInputGamepadButton: {
      // 15 is the size of the pressure_axis_ map indexed below, so buttons beyond it cannot be
      // bound this way.
      if (!g || b.code < 0 || b.code >= 15) return {};
      const bool down = SDL_GetGamepadButton(g, static_cast<SDL_GamepadButton>(b.code));
      const int axis = pressure_axis_[port][static_cast<std::size_t>(b.code)];
      SDL_Joystick* joystick = SDL_GetGamepadJoystick(g);
      const bool has_axis = axis != kNoAxis && joystick;
      return {down, GamepadButtonValue(down, has_axis, has_axis ? SDL_GetJoystickAxis(joystick, axis) : 0)};
    }
    case kInputGamepadAxis: {
      if (!g || b.code < 0 || b.code >= SDL_GAMEPAD_AXIS_COUNT) return {};
      const float v = HalfAxis(b.direction, SDL_GetGamepadAxis(g, static_cast<SDL_GamepadAxis>(b.code)));
      return {v > 0.5f, v};
    }
    case kInputJoystickAxis: {
      SDL_Joystick* joystick = g ? SDL_GetGamepadJoystick(g) : nullptr;
      if (!joystick || b.code < 0 || b.code >= SDL_GetNumJoystickAxes(joystick)) return {};
      const int raw = SDL_GetJoystickAxis(joystick, b.code);
      // Direction 0 means the whole travel counts; otherwise one half of the axis does, measured
      // from its centre.
      const float v = b.direction == 0 ? WholeAxis(raw) : HalfAxis(b.direction, raw);
      return {v > 0.5f, v};
    }
    case kInputJoystickButton: {
      SDL_Joystick* joystick = g ? SDL_GetGamepadJoystick(g) : nullptr;
      if (!joystick || b.code < 0 || b.code >= SDL_GetNumJoystickButtons(joystick)) return {};
      if (SDL_GetJoystickButton(joystick, b.code)) return {true, 1.0f};
      return {};
    }
    case kInputMouseButton:
      // SDL numbers mouse buttons from 1 and reports button n in bit n - 1. The range check also
      // keeps the shift between 0 and 31.
      if (keyboard_allowed && b.code >= 1 && b.code <= 32 && (mouse_buttons & (1u << (b.code - 1))) != 0)
        return {true, 1.0f};
      return {};
    case kInputMouseWheel:
      if (keyboard_allowed && wheel_[b.direction > 0 ? 0 : 1].active) return {true, 1.0f};
      return {};
    default: return {};
  }
}

// Takes one snapshot of keyboard and mouse buttons for the whole list. Those reflect the events
// SDL has processed so far, so events need pumping first.
InputValue InputDevices::EvaluateInputs(const BindingList& list, int port, bool keyboard_allowed) const {
  InputValue result;
  if (list.empty()) return result;
  int key_count = 0;
  const bool* keys = keyboard_allowed ? SDL_GetKeyboardState(&key_count) : nullptr;
  const std::uint32_t mouse_buttons = keyboard_allowed ? SDL_GetMouseState(nullptr, nullptr) : 0;
  for (const InputBinding& b : list) Merge(result, EvaluateBinding(b, port & 1, keyboard_allowed, keys, key_count, mouse_buttons));
  return result;
}

bool InputDevices::MouseStickEnabled() const {
  return bindings_.mouse_left_right != kMouseNone || bindings_.mouse_up_down != kMouseNone;
}

void InputDevices::TickMouse(bool captured) {
  // Read (and so discard) motion also while not captured.
  float dx = 0, dy = 0;
  SDL_GetRelativeMouseState(&dx, &dy);
  TickMouseWith(captured, dx, dy);
}

// Advances the mouse stick and wheel by one tick. The decay and the pulse lengths are counted in
// calls, so it should run once per frame.
void InputDevices::TickMouseWith(bool captured, float dx, float dy) {
  if (!std::isfinite(dx)) dx = 0;
  if (!std::isfinite(dy)) dy = 0;
  const bool swap = captured && EvaluateInputs(bindings_.hold_to_swap, 0, true).pressed;
  // Pressing or releasing the swap changes what the mouse drives; starting again from the centre
  // keeps an offset built up for steering from jumping to the camera, or back.
  if (swap != swap_held_) mouse_x_ = mouse_y_ = 0;
  swap_held_ = swap;
  if (captured) {
    if (bindings_.invert_up_down) dy = -dy;
    if (bindings_.return_to_centre) {
      const float k = bindings_.sensitivity * (1.0f / 60.0f);
      // The old offset fades to 80% per tick while new motion is added. At sensitivity 1, a steady
      // 6 counts per tick add 0.1 and settle at 0.1 / (1 - 0.8) = 0.5; once the mouse stops, that
      // falls to 0.4, then 0.32.
      mouse_x_ = k * dx + 0.8f * mouse_x_;
      mouse_y_ = k * dy + 0.8f * mouse_y_;
    } else {
      const float k = bindings_.sensitivity * 0.0025f;
      // Without the fade the offset stays where the mouse left it: at sensitivity 1, 400 counts go
      // from the centre to the edge.
      mouse_x_ += k * dx;
      mouse_y_ += k * dy;
    }
    // std::clamp lets NaN through, so this check has to come before it.
    if (!std::isfinite(mouse_x_)) mouse_x_ = 0;
    if (!std::isfinite(mouse_y_)) mouse_y_ = 0;
    // The stored offset itself is limited, so motion past the edge is not saved up and reversing
    // takes effect at once.
    mouse_x_ = std::clamp(mouse_x_, -1.0f, 1.0f);
    mouse_y_ = std::clamp(mouse_y_, -1.0f, 1.0f);
  } else {
    mouse_x_ = mouse_y_ = 0;
  }
  // Pulses are stepped even while not captured, so queued notches run out. The swap was evaluated
  // above, so a wheel binding there sees the previous tick's pulse.
  StepWheelPulse(wheel_[0]);
  StepWheelPulse(wheel_[1]);
}

// True when the port's gamepad bindings for square can give only on or off. One axis binding, or a
// button with a pressure axis, makes it analogue.
bool InputDevices::SquareIsDigital(int port) const {
  if (!gamepads_[port]) return true;
  for (const InputBinding& b : bindings_.gamepad[kPs2Square]) {
    if (b.kind == kInputGamepadAxis || b.kind == kInputJoystickAxis) return false;
    if (b.kind == kInputGamepadButton && b.code >= 0 && b.code < 15 &&
        pressure_axis_[port][static_cast<std::size_t>(b.code)] != kNoAxis)
      return false;
  }
  return true;
}

void InputDevices::BuildPadStates(bool keyboard_blocked) {
  for (int port = 0; port < 2; ++port) {
    PadState& pad = pads_[port];
    const bool keyboard_allowed = port == 0 && !keyboard_blocked;
    // The first port counts as connected even without a gamepad, since the keyboard plays there.
    const bool connected = port == 0 || gamepads_[port] != nullptr;
    pad.connected = connected ? 1 : 0;
    // Button bits are active low: all set means nothing is pressed, and a press clears its bit
    // below.
    pad.buttons = 0xFFFF;
    std::fill(std::begin(pad.pressure), std::end(pad.pressure), std::uint8_t{0});

    InputValue k[kPs2InputCount];
    if (port == 0) {
      for (int i = 0; i < kPs2InputCount; ++i) k[i] = EvaluateInputs(bindings_.keyboard[static_cast<std::size_t>(i)], 0, keyboard_allowed);
      std::int32_t lr = bindings_.mouse_left_right, ud = bindings_.mouse_up_down;
      // While the swap is held, a direction that drives the camera steers instead (roll sideways,
      // pitch up and down), and one that steers drives the camera. A direction set to kMouseNone
      // stays unused.
      if (swap_held_) {
        if (lr == kMouseCamera) lr = kMouseRoll;
        else if (lr != kMouseNone) lr = kMouseCamera;
        if (ud == kMouseCamera) ud = kMousePitch;
        else if (ud != kMouseNone) ud = kMouseCamera;
      }
      ApplyTarget(lr, false, mouse_x_, k);
      ApplyTarget(ud, true, mouse_y_, k);
    }

    InputValue g[kPs2InputCount];
    for (int i = 0; i < kPs2InputCount; ++i) {
      g[i] = EvaluateInputs(bindings_.gamepad[static_cast<std::size_t>(i)], port, keyboard_allowed);
      int j = i;
      // With modern controls, keyboard and mouse shoulder inputs are crossed over: the entry for
      // L1 goes to L2 and the reverse. SwapShoulderButtons applied to this pad crosses them back,
      // so only the gamepad's own shoulders end up exchanged.
      if (modern_[port] && i >= kPs2L2 && i <= kPs2R1) j = i < kPs2L1 ? i + 2 : i - 2;
      Merge(g[i], k[j]);
    }

    for (int i = 0; i < kPs2ButtonCount; ++i) {
      if (g[i].pressed) pad.buttons = static_cast<std::uint16_t>(pad.buttons & ~(1u << i));
      const int byte = kPressureByteOfButton[i];
      // Pressure comes from the value and the button bit from pressed, so a light touch on an
      // analogue input can give pressure with the bit still released. Buttons with a negative
      // index have no pressure byte.
      if (byte >= 0) pad.pressure[byte] = static_cast<std::uint8_t>(std::clamp(RoundToInt(g[i].value * 255.0f), 0, 255));
    }
    // Order is right X, right Y, left X, left Y. Down is the positive side, so full up gives 0 and
    // full down 255.
    pad.axes[0] = AxisByte(g[kPs2RightStickRight].value, g[kPs2RightStickLeft].value);
    pad.axes[1] = AxisByte(g[kPs2RightStickDown].value, g[kPs2RightStickUp].value);
    pad.axes[2] = AxisByte(g[kPs2LeftStickRight].value, g[kPs2LeftStickLeft].value);
    pad.axes[3] = AxisByte(g[kPs2LeftStickDown].value, g[kPs2LeftStickUp].value);
    pad.digital_square = connected && SquareIsDigital(port) ? 1 : 0;
  }
}

void InputDevices::SetRumble(int port, bool small_on, int large_level) {
  SetRumbleAt(port, small_on, large_level, SDL_GetTicks());
}

void InputDevices::SetRumbleAt(int port, bool small_on, int large_level, std::uint64_t now) {
  if (port != 0 && port != 1) return;
  Rumble& r = rumble_[port];
  SDL_Gamepad* g = gamepads_[port];
  if (!g) {
    r = Rumble{};
    return;
  }
  // 255 * 257 = 65535, so the level range maps exactly onto SDL's 16-bit range.
  const auto low = static_cast<std::uint16_t>(std::clamp(large_level, 0, 255) * 257);
  const std::uint16_t high = small_on ? 0xFFFF : 0;
  // Unchanged levels are sent again only while a motor runs and 500 ms have passed. Each request
  // lasts 1000 ms, so this keeps a steady rumble unbroken, while a caller that stops calling
  // leaves the motors running for at most about a second.
  if (low == r.low && high == r.high && ((low == 0 && high == 0) || now - r.time_ms < 500)) return;
  const bool running = low != 0 || high != 0;
  if (!SDL_RumbleGamepad(g, low, high, running ? 1000 : 0))
    LogOnce("input:rumble", kLogInfo, kModule, "port %d: the gamepad has no rumble (%s)", port + 1, SDL_GetError());
  else if (running)
    LogOnce("input:rumble-on", kLogInfo, kModule, "port %d: vibration started", port + 1);
  // Recorded even when SDL refuses, so an unchanged request to a gamepad without rumble is retried
  // every 500 ms at most, not on each call.
  r.low = low;
  r.high = high;
  r.time_ms = now;
}

// An empty result means no gamepad or an invalid port; a gamepad without a name gives "?" instead.
std::string InputDevices::DescribePort(int port, int& pressure_count) const {
  pressure_count = 0;
  if ((port != 0 && port != 1) || !gamepads_[port]) return {};
  pressure_count = pressure_count_[port];
  const char* name = SDL_GetGamepadName(gamepads_[port]);
  return name ? name : "?";
}

// Overrides one map entry without checking the device; the next SetUpPort or ClearPort on that
// port discards it.
void InputDevices::SetPressureAxisForTesting(int port, int button, int axis) {
  if (button < 0 || button >= 15) return;
  pressure_axis_[port & 1][static_cast<std::size_t>(button)] = axis;
  pressure_count_[port & 1] = 12;
}

}  // namespace tavo::platform
