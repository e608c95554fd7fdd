// The input devices with real SDL gamepads: virtual joysticks attached,
// pressed, moved and detached. Keyboard and mouse state comes from the X
// server and is tested under a display (input_keyboard_test.cpp); here the
// mouse stick and the wheel are driven through their entry points.
#include <gtest/gtest.h>

#include <array>

#include <SDL3/SDL.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "controls_file.h"
#include "input_devices.h"
#include "platform.h"
#include "log_lines.h"
#include "virtual_gamepad.h"

namespace tavo::platform {
namespace input_devices_test {
namespace {

using test::CountLogLines;
using test::VirtualPad;

class InputDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD));
    KeepGamepadLibraryLoaded();  // as the program does: SDL_Quit must not unload it
  }
  void TearDown() override {
    devices_.reset();
    pads_.clear();
    SDL_Quit();
  }
  VirtualPad& Attach(const char* name, int axes = SDL_GAMEPAD_AXIS_COUNT, bool rumble = true) {
    pads_.push_back(std::make_unique<VirtualPad>(name, axes, rumble));
    return *pads_.back();
  }
  void Events() {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e)) devices_->HandleEvent(e);
  }
  InputDevices& Devices() {
    devices_ = std::make_unique<InputDevices>();
    devices_->SetBindings(ApplyControls(DefaultControls()));
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    devices_->OpenGamepads();
    return *devices_;
  }
  // One mouse wheel event of `y` notches (positive: up).
  void Wheel(float y, SDL_MouseWheelDirection direction = SDL_MOUSEWHEEL_NORMAL) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.y = y;
    e.wheel.direction = direction;
    devices_->HandleEvent(e);
  }
  std::vector<std::unique_ptr<VirtualPad>> pads_;
  std::unique_ptr<InputDevices> devices_;
};

TEST_F(InputDevicesTest, StartUpListsTheDevicesAndFillsThePortsInOrder) {
  Devices();
  EXPECT_EQ(CountLogLines("no joystick or gamepad connected (keyboard on port 1)"), 1);
  EXPECT_EQ(devices_->Pad(0).connected, 0) << "nothing built yet";
  devices_->BuildPadStates(false);
  EXPECT_EQ(devices_->Pad(0).connected, 1);
  EXPECT_EQ(devices_->Pad(1).connected, 0);
  EXPECT_EQ(devices_->Pad(0).digital_square, 1) << "keyboard only: Square has no analog source";
  EXPECT_EQ(devices_->Pad(1).digital_square, 0) << "not connected";
  devices_.reset();

  // One gamepad: listed as device 0, and no line saying there is none.
  Attach("Pad A");
  test::MarkLog();
  Devices();
  EXPECT_EQ(CountLogLines("no joystick or gamepad connected"), 0);
  EXPECT_EQ(CountLogLines("device 0: 'Pad A' (gamepad)"), 1);
  EXPECT_EQ(CountLogLines("device 1:"), 0);
  devices_.reset();

  // (SDL maps every virtual joystick as a gamepad, so a joystick without a
  // mapping cannot be attached here.)
  Attach("Pad B");
  Attach("Pad C");
  test::MarkLog();
  InputDevices& d = Devices();
  EXPECT_EQ(CountLogLines("device 2: 'Pad C' (gamepad)"), 1);
  EXPECT_EQ(CountLogLines("device 3:"), 0) << "three devices";
  int pressure = -1;
  EXPECT_EQ(d.DescribePort(0, pressure), "Pad A");
  EXPECT_EQ(pressure, 0);
  EXPECT_EQ(d.DescribePort(1, pressure), "Pad B");
  pressure = -1;
  EXPECT_EQ(d.DescribePort(2, pressure), "");
  EXPECT_EQ(pressure, 0);
  EXPECT_EQ(CountLogLines("port 1: gamepad 'Pad A'"), 1);
  EXPECT_EQ(CountLogLines("port 2: gamepad 'Pad B'"), 1);
  EXPECT_EQ(CountLogLines("pressure-sensitive buttons"), 0) << "pads without pressure axes";
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(1).connected, 1);

  // Shutting down: the gamepads are closed before SDL goes.
  d.Close();
  EXPECT_EQ(d.gamepad(0), nullptr);
  EXPECT_EQ(d.gamepad(1), nullptr);
  EXPECT_EQ(d.DescribePort(0, pressure), "");
  EXPECT_EQ(SDL_GetGamepadFromID(pads_[0]->id()), nullptr) << "no longer open";
}

TEST_F(InputDevicesTest, HotPlugGivesAnEmptyPortAGamepadTheOtherPortDoesNotHold) {
  VirtualPad& a = Attach("Pad A");
  VirtualPad& b = Attach("Pad B");
  InputDevices& d = Devices();
  ASSERT_EQ(SDL_GetGamepadID(d.gamepad(0)), a.id());
  ASSERT_EQ(SDL_GetGamepadID(d.gamepad(1)), b.id());

  a.Detach();
  Events();
  EXPECT_EQ(d.gamepad(0), nullptr);
  EXPECT_EQ(CountLogLines("port 1: gamepad removed"), 1);
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(0).connected, 1) << "the keyboard keeps port 1";

  VirtualPad& c = Attach("Pad C");
  Events();
  ASSERT_NE(d.gamepad(0), nullptr);
  EXPECT_NE(d.gamepad(0), d.gamepad(1));
  EXPECT_EQ(SDL_GetGamepadID(d.gamepad(0)), c.id());
  EXPECT_EQ(SDL_GetGamepadID(d.gamepad(1)), b.id());

  b.Detach();
  Events();
  EXPECT_EQ(d.gamepad(1), nullptr);
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(1).connected, 0);
  EXPECT_TRUE(d.Pad(1) == PadState{}) << "a port without a gamepad stays neutral";
}

TEST_F(InputDevicesTest, GamepadButtonsSticksAndTriggersBuildThePort) {
  Attach("Pad A");
  VirtualPad& pad = Attach("Pad B");
  InputDevices& d = Devices();
  // Three quarters right: 24575 / 32767 x 128 + 127 = 222.997, so 223 (the
  // positive side scales by 128, not 127).
  pad.Axis(SDL_GAMEPAD_AXIS_LEFTX, 24575);
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(1).axes[2], 223);
  pad.Button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pad.Axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
  pad.Axis(SDL_GAMEPAD_AXIS_RIGHTY, 32767);
  d.BuildPadStates(true);  // the overlay takes the keyboard: gamepads still count
  const PadState& p = d.Pad(1);
  EXPECT_EQ(p.buttons, static_cast<std::uint16_t>(~(1u << kPs2Cross)));
  EXPECT_EQ(p.pressure[6], 255);
  EXPECT_EQ(p.axes[2], 0);
  EXPECT_EQ(p.axes[3], 127);
  EXPECT_EQ(p.axes[1], 255);
  EXPECT_EQ(p.digital_square, 1) << "Square is a button without pressure";

  struct Case {
    int virtual_raw;  // a virtual trigger's whole range maps onto the gamepad's 0..32767
    int raw;
    std::uint8_t pressure;
    bool pressed;
  };
  for (const Case& c : {Case{-1, 16383, 127, false}, Case{1, 16384, 128, true}, Case{32767, 32767, 255, true},
                        Case{-32768, 0, 0, false}}) {
    pad.Axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, c.virtual_raw);
    ASSERT_EQ(SDL_GetGamepadAxis(d.gamepad(1), SDL_GAMEPAD_AXIS_LEFT_TRIGGER), c.raw);
    d.BuildPadStates(false);
    EXPECT_EQ(d.Pad(1).pressure[10], c.pressure) << c.raw;
    EXPECT_EQ((d.Pad(1).buttons >> kPs2L2 & 1) == 0, c.pressed) << c.raw;
  }

  InputBindings b = ApplyControls(DefaultControls());
  b.gamepad[kPs2Square] = {{kInputGamepadAxis, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1}};
  d.SetBindings(b);
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(1).digital_square, 0) << "Square has an analog source";
  EXPECT_EQ(d.Pad(0).digital_square, 0) << "port 1's gamepad too";
}

// Every one of the 15 gamepad buttons through the default bindings: each
// presses its PS2 button (Guide none), one at a time, and a button with a
// pressure byte fills that byte alone (Select, L3, R3 and Start have none).
TEST_F(InputDevicesTest, EachGamepadButtonOfTheDefaultBindings) {
  Attach("Pad A");
  VirtualPad& pad = Attach("Pad B");
  InputDevices& d = Devices();
  // SDL buttons 0..14: south, east, west, north, back, guide, start, left
  // stick, right stick, left and right shoulder, d-pad up, down, left, right.
  const int ps2_bit[15] = {14, 13, 15, 12, 0, -1, 3, 1, 2, 10, 11, 4, 6, 7, 5};
  // Pressure bytes in PS2 order: Right 0, Left 1, Up 2, Down 3, Triangle 4,
  // Circle 5, Cross 6, Square 7, L1 8, R1 9.
  const int pressure_byte[15] = {6, 5, 7, 4, -1, -1, -1, -1, -1, 8, 9, 2, 3, 1, 0};
  for (int button = 0; button < 15; ++button) {
    pad.Button(button, true);
    d.BuildPadStates(false);
    const std::uint16_t expected =
        ps2_bit[button] < 0 ? 0xFFFF : static_cast<std::uint16_t>(~(1u << ps2_bit[button]));
    EXPECT_EQ(d.Pad(1).buttons, expected) << "SDL button " << button;
    for (int byte = 0; byte < 12; ++byte)
      EXPECT_EQ(d.Pad(1).pressure[byte], byte == pressure_byte[button] ? 255 : 0)
          << "SDL button " << button << ", pressure byte " << byte;
    pad.Button(button, false);
  }
}

TEST_F(InputDevicesTest, ModernControlsMoveTheGamepadShoulderAfterTheSwap) {
  VirtualPad& pad = Attach("Pad A");
  InputDevices& d = Devices();
  d.ApplySettings({true, true});
  pad.Button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
  d.BuildPadStates(false);
  PadState p = d.Pad(0);
  EXPECT_EQ(p.buttons, static_cast<std::uint16_t>(~(1u << kPs2L1)));
  SwapShoulderButtons(p);
  EXPECT_EQ(p.buttons, static_cast<std::uint16_t>(~(1u << kPs2L2)));
}

TEST_F(InputDevicesTest, PressureAxesGiveLightPressesTheirValue) {
  VirtualPad& pad = Attach("Pad A", 16);
  InputDevices& d = Devices();
  d.SetPressureAxisForTesting(0, SDL_GAMEPAD_BUTTON_SOUTH, 6);
  int pressure = 0;
  d.DescribePort(0, pressure);
  EXPECT_EQ(pressure, 12);
  pad.Axis(6, -32768 + 100);  // a light press
  pad.Button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(0).pressure[6], 1);
  EXPECT_EQ(d.Pad(0).buttons >> kPs2Cross & 1, 0);
  EXPECT_EQ(d.Pad(0).digital_square, 1);
  pad.Axis(6, 0);
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(0).pressure[6], 128);
  InputBindings b = ApplyControls(DefaultControls());
  b.gamepad[kPs2Square] = {{kInputGamepadButton, SDL_GAMEPAD_BUTTON_SOUTH, 1}};
  d.SetBindings(b);
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(0).digital_square, 0) << "Square on a button with a pressure axis";
  // The last button (d-pad right, 14) with a pressure axis counts too; a
  // button number past the 15 never does, whatever port 2's map holds.
  d.SetPressureAxisForTesting(0, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 15);
  d.SetPressureAxisForTesting(1, SDL_GAMEPAD_BUTTON_SOUTH, 6);
  for (const auto& [button, digital] : {std::pair{static_cast<int>(SDL_GAMEPAD_BUTTON_DPAD_RIGHT), 0}, std::pair{15, 1}}) {
    b.gamepad[kPs2Square] = {{kInputGamepadButton, button, 1}};
    d.SetBindings(b);
    d.BuildPadStates(false);
    EXPECT_EQ(d.Pad(0).digital_square, digital) << "Square on button " << button;
  }
}

// Raw joystick axes and buttons of port 1's gamepad (16 axes, 15 buttons),
// bound to Cross: a whole axis (direction 0) gives (raw + 32768) / 65535, a
// half axis its side's share; pressed past one half. Numbers from the axis
// or button count on are no input.
TEST_F(InputDevicesTest, JoystickAxesAndButtonsWithinTheDeviceCounts) {
  VirtualPad& pad = Attach("Pad A", 16);
  InputDevices& d = Devices();
  struct Case {
    InputBinding binding;
    int axis, raw;      // what the pad reports first (axis -1: a button)
    bool pressed;
    std::uint8_t pressure;
  };
  const Case cases[] = {
      {{3, 0, 0}, 0, 32767, true, 255},
      {{3, 0, 0}, 0, -32768, false, 0},
      {{3, 15, 0}, 15, 0, true, 128},  // 32768 / 65535 is just past one half
      {{3, 15, 0}, 15, -1, false, 127},
      {{3, 15, 1}, 15, 16384, true, 128},
      {{3, 15, 1}, 15, 16383, false, 127},
      {{3, 15, -1}, 15, 32767, false, 0},
      {{3, 15, -1}, 15, -32767, true, 255},
      {{3, 16, 0}, 15, 32767, false, 0},  // beyond the 16 axes (an unread axis would give 0.5+)
      {{4, 0, 1}, -1, 0, true, 255},
      {{4, 14, 1}, -1, 14, true, 255},
      {{4, 3, 1}, -1, 14, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.binding.kind << " code " << c.binding.code << " direction "
                                    << c.binding.direction << " raw " << c.raw);
    InputBindings b;
    b.gamepad[14] = {c.binding};
    d.SetBindings(b);
    for (int button = 0; button < 15; ++button) pad.Button(button, c.axis < 0 && button == c.raw);
    if (c.axis >= 0) pad.Axis(c.axis, c.raw);
    d.BuildPadStates(false);
    EXPECT_EQ((d.Pad(0).buttons >> 14 & 1) == 0, c.pressed);
    EXPECT_EQ(d.Pad(0).pressure[6], c.pressure);
    if (c.axis >= 0) pad.Axis(c.axis, 0);
  }
}

TEST(InputPressure, OnlyAPs3ControllerOnTheHidapiDriverHasPressureAxes) {
  SDL_GUID hidapi{}, other{};
  hidapi.data[14] = 'h';
  other.data[14] = 'v';
  struct Case {
    SDL_GamepadType type;
    SDL_GUID guid;
    int axes;
    int count;
  };
  for (const Case& c : {Case{SDL_GAMEPAD_TYPE_PS3, hidapi, 16, 12}, Case{SDL_GAMEPAD_TYPE_PS3, hidapi, 15, 0},
                        Case{SDL_GAMEPAD_TYPE_PS3, other, 16, 0}, Case{SDL_GAMEPAD_TYPE_PS4, hidapi, 16, 0}}) {
    std::array<int, 15> map{};
    EXPECT_EQ(DetectPressureAxes(c.type, c.guid, c.axes, map), c.count);
    // SDL buttons 0..14: south, east, west, north, back, guide, start, left
    // stick, right stick, left and right shoulder, d-pad up, down, left, right.
    const std::array<int, 15> pressure_map = {6, 7, 8, 9, -1, -1, -1, -1, -1, 10, 11, 12, 13, 14, 15};
    std::array<int, 15> none;
    none.fill(-1);
    EXPECT_EQ(map, c.count ? pressure_map : none);
  }
  struct Value {
    bool down, axis;
    int raw;
    float expected;
  };
  for (const Value& v : {Value{true, false, 0, 1.0f}, Value{false, false, 0, 0.0f}, Value{true, true, -32768, 1.0f / 255},
                         Value{false, true, 32767, 1.0f}, Value{true, true, -32768 + 65535 / 2, 32767.0f / 65535}}) {
    EXPECT_FLOAT_EQ(GamepadButtonValue(v.down, v.axis, v.raw), v.expected) << v.raw;
  }
}

TEST(InputShoulders, SwapExchangesTheShoulderBitsAndPressures) {
  // Bits 8 L2, 9 R2, 10 L1, 11 R1 (clear = pressed); Cross (14) stays.
  const std::uint16_t cases[][2] = {{0xBFFF & 0xF9FF, 0xBFFF & 0xF6FF},   // L1 and R2 pressed: L2 and R1
                                    {0xFFFF & 0xF6FF, 0xFFFF & 0xF9FF}};  // L2 and R1 pressed: L1 and R2
  for (const auto& c : cases) {
    PadState p;
    p.buttons = c[0];
    for (int i = 0; i < 12; ++i) p.pressure[i] = static_cast<std::uint8_t>(i + 1);
    SwapShoulderButtons(p);
    EXPECT_EQ(p.buttons, c[1]) << std::hex << c[0];
    EXPECT_EQ(std::vector<int>(p.pressure, p.pressure + 12), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 9, 10}));
  }
}

TEST_F(InputDevicesTest, RumbleIsRenewedEveryHalfSecondAndOffIsSentOnce) {
  VirtualPad& pad = Attach("Pad A");
  InputDevices& d = Devices();
  struct Step {
    std::uint64_t t;
    bool small;
    int large;
    std::uint64_t sent_at;  // last send time afterwards
  };
  const Step steps[] = {{1000, true, 200, 1000}, {1100, true, 200, 1000}, {1499, true, 200, 1000},
                        {1500, true, 200, 1500}, {1600, true, 100, 1600}, {1700, false, 0, 1700},
                        {1800, false, 0, 1700},  {5000, false, 0, 1700}};
  for (const Step& s : steps) {
    d.SetRumbleAt(0, s.small, s.large, s.t);
    EXPECT_EQ(d.last_rumble_ms(0), s.sent_at) << s.t;
    if (s.t == 1000) {
      EXPECT_EQ(test::CountLogLinesEver("port 1: vibration started"), 1) << "at the first send with a motor on";
    }
  }
  ASSERT_EQ(pad.rumbles.size(), 3u);
  EXPECT_EQ(pad.rumbles[0].low, 200 * 257);
  EXPECT_EQ(pad.rumbles[0].high, 0xFFFF);
  EXPECT_EQ(pad.rumbles[1].low, 100 * 257);
  EXPECT_EQ(pad.rumbles[2].low, 0);
  EXPECT_EQ(pad.rumbles[2].high, 0);
  EXPECT_EQ(test::CountLogLinesEver("vibration started"), 1);

  d.SetRumbleAt(1, true, 255, 1000);  // no gamepad on port 2
  EXPECT_EQ(d.last_rumble_ms(1), 0u);

  // Port indexes other than 0 and 1 are ignored: nothing is sent, logged or
  // stored.
  for (int port : {2, -1, 3}) d.SetRumbleAt(port, true, 255, 9000);
  EXPECT_EQ(pad.rumbles.size(), 3u);
  EXPECT_EQ(d.last_rumble_ms(0), 1700u);
  EXPECT_EQ(d.last_rumble_ms(1), 0u);
  EXPECT_EQ(test::CountLogLinesEver("the gamepad has no rumble"), 0);

  // Port 2 with a gamepad of its own: the large level is clamped to 0..255
  // before it is scaled by 257.
  VirtualPad& second = Attach("Pad B");
  Events();
  ASSERT_NE(d.gamepad(1), nullptr);
  d.SetRumbleAt(1, true, 300, 2000);
  d.SetRumbleAt(1, false, 255, 2100);
  d.SetRumbleAt(1, false, -5, 2200);
  ASSERT_EQ(second.rumbles.size(), 3u);
  EXPECT_EQ(second.rumbles[0].low, 0xFFFF);
  EXPECT_EQ(second.rumbles[0].high, 0xFFFF);
  EXPECT_EQ(second.rumbles[1].low, 0xFFFF);
  EXPECT_EQ(second.rumbles[1].high, 0);
  EXPECT_EQ(second.rumbles[2].low, 0);
  EXPECT_EQ(d.last_rumble_ms(1), 2200u);
  // Only the large motor running is renewed after 500 ms as well.
  d.SetRumbleAt(1, false, 200, 3000);
  d.SetRumbleAt(1, false, 200, 3400);
  EXPECT_EQ(d.last_rumble_ms(1), 3000u);
  d.SetRumbleAt(1, false, 200, 3500);
  EXPECT_EQ(d.last_rumble_ms(1), 3500u);
  EXPECT_EQ(pad.rumbles.size(), 3u) << "port 1's gamepad got none of them";
}

TEST_F(InputDevicesTest, GamepadWithoutRumbleIsLoggedOnce) {
  Attach("Pad A", SDL_GAMEPAD_AXIS_COUNT, false);
  InputDevices& d = Devices();
  for (std::uint64_t t = 1000; t < 5000; t += 100) d.SetRumbleAt(0, true, 255, t);
  EXPECT_EQ(test::CountLogLinesEver("the gamepad has no rumble ("), 1);
  EXPECT_EQ(test::CountLogLinesEver("port 1: the gamepad has no rumble ("), 1);
}

TEST_F(InputDevicesTest, WheelNotchesPlayAsTwoTickPressesUpToEightQueued) {
  InputDevices& d = Devices();
  InputBindings b;
  b.keyboard[kPs2Select] = {{kInputMouseWheel, 0, 1}};
  b.keyboard[kPs2Start] = {{kInputMouseWheel, 0, -1}};
  d.SetBindings(b);
  auto run = [&](int ticks, int bit) {
    std::string pattern;
    for (int t = 0; t < ticks; ++t) {
      d.TickMouseWith(false, 0, 0);
      d.BuildPadStates(false);
      pattern += (d.Pad(0).buttons >> bit & 1) ? '.' : 'X';
    }
    return pattern;
  };
  Wheel(3);
  EXPECT_EQ(run(10, kPs2Select), "XX.XX.XX..");
  Wheel(12);
  EXPECT_EQ(run(27, kPs2Select), "XX.XX.XX.XX.XX.XX.XX.XX....");
  Wheel(1, SDL_MOUSEWHEEL_FLIPPED);  // a flipped wheel up is a notch down
  Wheel(0.5f);
  Wheel(-0.5f);  // halves add up: no whole notch
  EXPECT_EQ(run(4, kPs2Start), "XX..");
  d.BuildPadStates(true);
  EXPECT_EQ(d.Pad(0).buttons, 0xFFFF);
}

// Keys, mouse buttons and the wheel belong to port 1: named in the gamepad
// list of an input, they count on port 1 only (port 2 has a gamepad of its
// own here), and on neither port while the overlay holds the keyboard.
TEST_F(InputDevicesTest, KeyboardAndMouseInputsCountOnPortOneOnly) {
  Attach("Pad A");
  Attach("Pad B");
  InputDevices& d = Devices();
  InputBindings b;
  b.gamepad[0] = {{kInputMouseWheel, 0, 1}};  // Select: wheel up
  d.SetBindings(b);
  Wheel(1);
  d.TickMouseWith(false, 0, 0);
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(0).buttons, 0xFFFE);
  EXPECT_EQ(d.Pad(1).connected, 1);
  EXPECT_EQ(d.Pad(1).buttons, 0xFFFF);
  d.BuildPadStates(true);
  EXPECT_EQ(d.Pad(0).buttons, 0xFFFF);
  EXPECT_EQ(d.Pad(1).buttons, 0xFFFF);

  // A wheel binding of direction 0 is the wheel down.
  b.gamepad[0] = {{kInputMouseWheel, 0, 0}};
  d.SetBindings(b);
  for (int tick = 0; tick < 3; ++tick) d.TickMouseWith(false, 0, 0);  // the notch up played out
  Wheel(-1);
  d.TickMouseWith(false, 0, 0);
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(0).buttons, 0xFFFE);
}

// A gamepad input in a [Keyboard] list is read on port 1's gamepad, and what
// it drives reaches port 1 only.
TEST_F(InputDevicesTest, GamepadInputsOfKeyboardListsUsePortOnesGamepad) {
  VirtualPad& a = Attach("Pad A");
  VirtualPad& b = Attach("Pad B");
  InputDevices& d = Devices();
  InputBindings bindings;
  bindings.keyboard[3] = {{kInputGamepadButton, SDL_GAMEPAD_BUTTON_SOUTH, 1}};  // Start
  d.SetBindings(bindings);
  b.Button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(0).buttons, 0xFFFF) << "port 2's gamepad does not drive port 1's keyboard list";
  EXPECT_EQ(d.Pad(1).buttons, 0xFFFF);
  a.Button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(0).buttons, 0xFFF7);
  EXPECT_EQ(d.Pad(1).buttons, 0xFFFF);
}

// Where each mouse target steers, with and without the swap held: Roll the
// left stick's X, Pitch its Y, Yaw L2/R2, Camera the right stick's X (for
// left/right) or Y (for up/down). Held swap: Camera becomes Roll (left/right)
// or Pitch (up/down), every other target but None becomes Camera.
TEST_F(InputDevicesTest, MouseTargetsAndTheirSwap) {
  VirtualPad& pad = Attach("Pad A");
  InputDevices& d = Devices();
  d.ApplySettings({false, false});
  struct Case {
    std::int32_t left_right, up_down;
    bool swap;
    std::array<std::uint8_t, 4> axes;  // right X, right Y, left X, left Y
    std::uint16_t buttons;
  };
  const Case cases[] = {
      {1, 2, false, {127, 127, 0, 0}, 0xFFFF},
      {1, 2, true, {0, 0, 127, 127}, 0xFFFF},
      {4, 4, false, {0, 0, 127, 127}, 0xFFFF},
      {4, 4, true, {127, 127, 0, 0}, 0xFFFF},
      {3, 0, false, {127, 127, 127, 127}, 0xFEFF},  // full left: L2
      {3, 3, true, {0, 0, 127, 127}, 0xFFFF},
      {0, 0, true, {127, 127, 127, 127}, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left_right << " " << c.up_down << " swap " << c.swap);
    InputBindings b;
    b.mouse_left_right = c.left_right;
    b.mouse_up_down = c.up_down;
    b.hold_to_swap = {{kInputGamepadButton, SDL_GAMEPAD_BUTTON_NORTH, 1}};
    d.SetBindings(b);
    pad.Button(SDL_GAMEPAD_BUTTON_NORTH, c.swap);
    d.TickMouseWith(true, 0, 0);
    d.TickMouseWith(true, -60.0f, -60.0f);  // full left and full up
    d.BuildPadStates(false);
    const PadState& p = d.Pad(0);
    EXPECT_EQ((std::array<std::uint8_t, 4>{p.axes[0], p.axes[1], p.axes[2], p.axes[3]}), c.axes);
    EXPECT_EQ(p.buttons, c.buttons);
  }
}

// A mouse target's side is pressed only past one half: X exactly 0.5
// (200 counts at 0.0025 a count, no return to centre) drives R2 to pressure
// 128 without pressing it; a little more presses it. The same to the left
// for L2.
TEST_F(InputDevicesTest, MouseSidesArePressedOnlyPastOneHalf) {
  InputDevices& d = Devices();
  InputBindings b;
  b.mouse_left_right = 3;  // Yaw: L2 (8) to the left, R2 (9) to the right
  b.mouse_up_down = 0;
  b.return_to_centre = false;
  d.SetBindings(b);
  d.ApplySettings({false, false});  // the classic scheme: L2 and R2 stay where they are built
  struct Case {
    float dx, x;
    int bit;
    bool pressed;
    std::uint8_t pressure;  // of that side: R2 is byte 11, L2 byte 10
  };
  const Case cases[] = {{200, 0.5f, 9, false, 128},
                        {204, 0.51f, 9, true, 130},
                        {-200, -0.5f, 8, false, 128},
                        {-204, -0.51f, 8, true, 130}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    d.TickMouseWith(false, 0, 0);  // back to the centre
    d.TickMouseWith(true, c.dx, 0);
    if (c.dx == 200 || c.dx == -200) {
      ASSERT_EQ(d.mouse_stick_x(), c.x);
    }
    d.BuildPadStates(false);
    EXPECT_EQ(d.Pad(0).buttons, c.pressed ? static_cast<std::uint16_t>(~(1u << c.bit)) : 0xFFFF);
    EXPECT_EQ(d.Pad(0).pressure[c.bit == 9 ? 11 : 10], c.pressure);
    EXPECT_EQ(d.Pad(0).pressure[c.bit == 9 ? 10 : 11], 0);
  }
}

// The swap input may be a keyboard or mouse input (here the wheel): it is
// read with the keyboard allowed, at the start of the tick.
TEST_F(InputDevicesTest, SwapHeldByAWheelNotch) {
  InputDevices& d = Devices();
  InputBindings b;
  b.hold_to_swap = {{kInputMouseWheel, 0, 1}};
  d.SetBindings(b);
  Wheel(1);
  d.TickMouseWith(true, 0, 0);       // the notch's pulse starts at the end of this tick
  d.TickMouseWith(true, -60.0f, 0);  // held: Roll becomes Camera
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(0).axes[0], 0);
  EXPECT_EQ(d.Pad(0).axes[2], 127);
}

// With modern controls on, keyboard and mouse inputs of L2, R2, L1 and R1 are
// built onto the other pair: L2 (8) onto L1 (10), R2 (9) onto R1 (11) and
// back, so that the pad source's later shoulder swap puts them where the
// classic scheme has them.
TEST_F(InputDevicesTest, ModernControlsMoveKeyboardShoulderInputsOntoTheOtherPair) {
  InputDevices& d = Devices();
  struct Case {
    bool modern;
    int input, bit;
  };
  const Case cases[] = {{false, 8, 8},  {false, 9, 9},  {false, 10, 10}, {false, 11, 11}, {false, 12, 12},
                        {true, 8, 10},  {true, 9, 11},  {true, 10, 8},   {true, 11, 9},   {true, 12, 12},
                        {true, 7, 7},   {false, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "modern " << c.modern << " input " << c.input);
    d.ApplySettings({c.modern, false});
    InputBindings b;
    b.keyboard[static_cast<std::size_t>(c.input)] = {{kInputMouseWheel, 0, 1}};
    d.SetBindings(b);
    Wheel(1);
    d.TickMouseWith(false, 0, 0);
    d.BuildPadStates(false);
    EXPECT_EQ(d.Pad(0).buttons, static_cast<std::uint16_t>(~(1u << c.bit)));
    if (c.bit == 5) {
      EXPECT_EQ(d.Pad(0).pressure[0], 255) << "Right's pressure byte is byte 0";
    }
    for (int tick = 0; tick < 3; ++tick) d.TickMouseWith(false, 0, 0);  // the notch played out
  }
}

TEST_F(InputDevicesTest, MouseStickReturnsToCentreOrStaysAndSwapMovesTheOtherStick) {
  VirtualPad& pad = Attach("Pad A");
  InputDevices& d = Devices();
  InputBindings b = ApplyControls(DefaultControls());
  b.hold_to_swap = {{kInputGamepadButton, SDL_GAMEPAD_BUTTON_NORTH, 1}};
  d.SetBindings(b);
  const float centring[] = {0.5f, 0.4f, 0.32f};
  for (int tick = 0; tick < 3; ++tick) {
    d.TickMouseWith(true, tick == 0 ? 30.0f : 0.0f, tick == 0 ? -30.0f : 0.0f);
    EXPECT_NEAR(d.mouse_stick_x(), centring[tick], 1e-6f) << tick;
    EXPECT_NEAR(d.mouse_stick_y(), -centring[tick], 1e-6f) << tick;
  }
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(0).axes[2], static_cast<int>(std::lround(0.32 * 128 + 127)));

  // Held swap: the stick restarts at the centre and steers the camera.
  pad.Button(SDL_GAMEPAD_BUTTON_NORTH, true);
  d.TickMouseWith(true, 0, 0);
  EXPECT_EQ(d.mouse_stick_x(), 0.0f);
  d.TickMouseWith(true, -60.0f, 0);
  d.BuildPadStates(false);
  EXPECT_EQ(d.Pad(0).axes[0], 0) << "right stick full left";
  EXPECT_EQ(d.Pad(0).axes[2], 127);
  pad.Button(SDL_GAMEPAD_BUTTON_NORTH, false);
  d.TickMouseWith(true, 0, 0);
  EXPECT_EQ(d.mouse_stick_x(), 0.0f) << "released: centred again";

  b.return_to_centre = false;
  b.invert_up_down = true;
  d.SetBindings(b);
  d.TickMouseWith(true, 30.0f, 30.0f);
  d.TickMouseWith(true, 0, 0);
  EXPECT_NEAR(d.mouse_stick_x(), 0.075f, 1e-6f);
  EXPECT_NEAR(d.mouse_stick_y(), -0.075f, 1e-6f);
  d.TickMouseWith(true, 1e6f, 0);
  EXPECT_EQ(d.mouse_stick_x(), 1.0f);
  d.TickMouseWith(false, 30.0f, 0);
  EXPECT_EQ(d.mouse_stick_x(), 0.0f) << "not captured: centred";
  d.TickMouseWith(true, std::nanf(""), -INFINITY);  // motion that is no number moves nothing
  EXPECT_EQ(d.mouse_stick_x(), 0.0f);
  EXPECT_EQ(d.mouse_stick_y(), 0.0f);
  EXPECT_TRUE(d.MouseStickEnabled());
  for (const auto& [left_right, up_down, enabled] :
       {std::tuple{kMouseNone, kMousePitch, true}, std::tuple{kMouseCamera, kMouseNone, true},
        std::tuple{kMouseNone, kMouseNone, false}}) {
    b.mouse_left_right = left_right;
    b.mouse_up_down = up_down;
    d.SetBindings(b);
    EXPECT_EQ(d.MouseStickEnabled(), enabled) << left_right << " " << up_down;
  }
}

}  // namespace
}  // namespace input_devices_test
}  // namespace tavo::platform
