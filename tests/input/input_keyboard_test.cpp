// The keyboard and the mouse as real input through the X server: key and
// button presses sent with XTest change SDL's keyboard and mouse state, which
// the input devices read for port 1.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <SDL3/SDL.h>

#include <string>

#include "controls_file.h"
#include "display.h"
#include "input_devices.h"
#include "platform.h"
#include "xtest_input.h"

namespace tavo::platform {
namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANEL_REQUIRE_DISPLAY();
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    KeepGamepadLibraryLoaded();  // as the program does: SDL_Quit must not unload it
    std::string error;
    ASSERT_TRUE(x_.Open(error)) << error;
    devices_.SetBindings(ApplyControls(DefaultControls()));
    devices_.ApplySettings({false, false});
    devices_.OpenGamepads();
  }
  void TearDown() override {
    devices_.Close();
    SDL_Quit();
  }
  void Key(unsigned long keysym, bool down, SDL_Scancode code) {
    x_.Key(keysym, down);
    ASSERT_TRUE(x_.PumpUntil([&] { return SDL_GetKeyboardState(nullptr)[code] == down; })) << SDL_GetScancodeName(code);
  }
  // Port 1's buttons, freshly built.
  std::uint16_t Built(bool keyboard_blocked = false) {
    devices_.BuildPadStates(keyboard_blocked);
    return devices_.Pad(0).buttons;
  }
  static std::uint16_t Pressed(int input) { return static_cast<std::uint16_t>(~(1u << input)); }

  test::XTestInput x_;
  InputDevices devices_;
};

TEST_F(KeyboardTest, KeysDrivePortOneThroughTheirBindings) {
  Key(XK_w, true, SDL_SCANCODE_W);  // Throttle up: R1
  EXPECT_EQ(Built(), Pressed(kPs2R1));
  EXPECT_EQ(devices_.Pad(0).pressure[9], 255);
  EXPECT_EQ(Built(true), 0xFFFF) << "the overlay has the keyboard";
  Key(XK_w, false, SDL_SCANCODE_W);

  Key(XK_a, true, SDL_SCANCODE_A);  // Roll left
  Built();
  EXPECT_EQ(devices_.Pad(0).axes[2], 0);
  Key(XK_d, true, SDL_SCANCODE_D);  // and Roll right at once
  Built();
  EXPECT_EQ(devices_.Pad(0).axes[2], 127);
  Key(XK_a, false, SDL_SCANCODE_A);
  Built();
  EXPECT_EQ(devices_.Pad(0).axes[2], 255);
  Key(XK_d, false, SDL_SCANCODE_D);
  EXPECT_EQ(devices_.Pad(0).digital_square, 1) << "keyboard only: Square is digital";
  EXPECT_EQ(devices_.Pad(1).connected, 0);
}

TEST_F(KeyboardTest, ModernControlsKeepKeysOnTheSameConsoleButtons) {
  devices_.ApplySettings({true, false});
  Key(XK_s, true, SDL_SCANCODE_S);  // Throttle down: the keyboard binding of L1
  Built();
  PadState p = devices_.Pad(0);
  EXPECT_EQ(p.buttons, Pressed(kPs2L2)) << "before the pad source's swap";
  SwapShoulderButtons(p);
  EXPECT_EQ(p.buttons, Pressed(kPs2L1)) << "the game sees L1 under both schemes";
  devices_.ApplySettings({false, false});
  EXPECT_EQ(Built(), Pressed(kPs2L1));
  Key(XK_s, false, SDL_SCANCODE_S);
}

TEST_F(KeyboardTest, MouseButtonsAndTheWheelDrivePortOne) {
  x_.Button(1, true);  // Mouse Left: Machine gun, Cross
  ASSERT_TRUE(x_.PumpUntil([] { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0; }));
  EXPECT_EQ(Built(), Pressed(kPs2Cross));
  x_.Button(1, false);
  ASSERT_TRUE(x_.PumpUntil([] { return SDL_GetMouseState(nullptr, nullptr) == 0; }));

  x_.Button(4, true);  // one notch up: Change weapon, Select
  x_.Button(4, false);
  ASSERT_TRUE(x_.PumpUntil([&] { return devices_.wheel(0).pending > 0; },
                           [&](const SDL_Event& e) { devices_.HandleEvent(e); }));
  std::string pattern;
  for (int tick = 0; tick < 4; ++tick) {
    devices_.TickMouse(false);
    pattern += Built() == Pressed(kPs2Select) ? 'X' : '.';
  }
  EXPECT_EQ(pattern, "XX..");
}

}  // namespace
}  // namespace tavo::platform
