#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "camera/views/view_placement.h"
#include "views_fixture.h"

namespace tavo::game {
namespace {

using Vec4 = std::array<float, 4>;

class ViewControl : public test::ViewsFixture {
 protected:
  static constexpr std::uint32_t kA = 0x4C4000u;  // player 0's AircraftState
  static constexpr std::uint32_t kP = 0x4C6000u;  // player 0's FlightParams
  void SetUp() override {
    ViewsFixture::SetUp();
    WriteVector(kP + 0, 1.0f, -16.0f, 32.0f, 0.0f);
    WriteVector(kP + 16, 8.0f, 16.0f, 32.0f, 0.0f);
    WriteVector(kP + 32, 0.0f, -64.0f, -256.0f, 0.0f);
  }
  static Vec4 Vector(std::uint32_t at) { return {ReadF32(at), ReadF32(at + 4), ReadF32(at + 8), ReadF32(at + 12)}; }
  // One frame with these buttons held and newly pressed.
  static void Frame(std::uint32_t held, std::uint32_t pressed = 0) {
    WriteU32(Pad(0), held);
    WriteU32(Pad(0) + 4, pressed);
    UpdatePlayerViewControl(0);
  }
  static void Analog(std::uint8_t down, std::uint8_t up, std::uint8_t left, std::uint8_t right) {
    WriteU8(Pad(0) + 24, down);
    WriteU8(Pad(0) + 25, up);
    WriteU8(Pad(0) + 26, left);
    WriteU8(Pad(0) + 27, right);
  }
};

// Three presses bring the view mode round; mode 2 snaps the focus point to
// the look-around vector, mode 1 clears its look angles. Flight mode 2
// keeps mode 0; flight mode 3 with auto-levelling forces mode 2.
TEST_F(ViewControl, ViewModeButton) {
  WriteVector(kA + 32, 0.5f, 0.5f, 0.5f, 0.5f);
  Frame(0, 0x10);
  EXPECT_EQ(ReadU8(kA + 329), 1u);
  EXPECT_EQ(ReadU32(kA + 392) & 0x40u, 0x40u);
  // The old look angles are gone before mode 1 follows them an eighth of
  // the way; the focus point stays.
  EXPECT_EQ(Vector(kA + 32), (Vec4{}));
  EXPECT_EQ(Vector(kWork + 160), (Vec4{}));
  WriteU8(kWork + 10, 9);
  Frame(0, 0x10);
  EXPECT_EQ(ReadU8(kA + 329), 2u);
  EXPECT_EQ(Vector(kWork + 160), (Vec4{1.0f, -16.0f, 32.0f, 0.0f}));
  EXPECT_EQ(ReadU8(kWork + 10), 0u);
  Frame(0, 0x10);
  EXPECT_EQ(ReadU8(kA + 329), 0u);

  WriteU8(kWork + 5715, 2);
  Frame(0, 0x10);
  EXPECT_EQ(ReadU8(kA + 329), 0u);

  WriteU8(kWork + 5715, 3);
  Frame(0);
  EXPECT_EQ(ReadU8(kA + 329), 0u);
  WriteVector(kWork + 160, 0.0f, 0.0f, 0.0f, 0.0f);
  WriteU8(kA + 389, 0x10);
  Frame(0);
  EXPECT_EQ(ReadU8(kA + 329), 2u);
  EXPECT_EQ(Vector(kWork + 160), (Vec4{1.0f, -16.0f, 32.0f, 0.0f}));
  WriteU8(kA + 389, 0);
  WriteU8(kMissionState + 127, 1);
  WriteVector(kWork + 160, 0.0f, 0.0f, 0.0f, 0.0f);
  Frame(0);
  EXPECT_EQ(ReadU8(kA + 329), 2u);
  EXPECT_EQ(Vector(kWork + 160), (Vec4{}));  // already in mode 2: no snap

  // Player 1: its own pad, aircraft, FlightParams and view.
  WriteU8(kWork + 5715, 0);
  WriteU8(Aircraft(1) + 329, 1);
  WriteVector(Params(1), 7.0f, 8.0f, 9.0f, 0.0f);
  WriteU32(Pad(1) + 4, 0x10);
  UpdatePlayerViewControl(1);
  EXPECT_EQ(ReadU8(Aircraft(1) + 329), 2u);
  EXPECT_EQ(Vector(kWork + 1088 + 160), (Vec4{7.0f, 8.0f, 9.0f, 0.0f}));
}

// The weapon view starts on the 31st frame of holding its button with a
// tracked weapon; the first frame and the frame after release are marked.
TEST_F(ViewControl, WeaponViewHold) {
  WriteU32(Tracker(0) + 12, 1);
  for (std::uint32_t f = 1; f <= 30; ++f) {
    Frame(0x2);
    ASSERT_EQ(ReadU8(kA + 336), f);
    ASSERT_EQ(ReadU32(kA + 392) & 0xEu, 0u) << f;
  }
  Frame(0x2);
  EXPECT_EQ(ReadU32(kA + 392) & 0xEu, 0x6u);
  Frame(0x2);
  EXPECT_EQ(ReadU32(kA + 392) & 0xEu, 0x2u);
  Frame(0);
  EXPECT_EQ(ReadU32(kA + 392) & 0xEu, 0x8u);
  EXPECT_EQ(ReadU8(kA + 336), 0u);
  Frame(0);
  EXPECT_EQ(ReadU32(kA + 392) & 0xEu, 0u);
  // Without a tracked weapon the hold does not count.
  WriteU32(Tracker(0) + 12, 0);
  Frame(0x2);
  EXPECT_EQ(ReadU8(kA + 336), 0u);
}

// The look target: the unit's own target; else a press drops a set look
// target; else the best of the target list on the player's side, at least
// the floor, among active units without the 0x4000 bit.
TEST_F(ViewControl, LookTargetChoice) {
  WriteU32(kUnitHeader, 6);
  const struct {
    std::uint32_t flags, side;
    float value;
  } units[] = {{0x10000001u, 1, 0.75f}, {0x10000000u, 2, 2.0f}, {0x10004000u, 1, 1.5f},
               {0x10000000u, 1, 0.25f}, {0x10000000u, 1, 3.0f}};  // the last past the count
  WriteU32(Unit(0) + 72, 1);
  for (std::uint32_t i = 0; i < 5; ++i) {
    WriteU32(0x2A1F70 + 4 * (i + 2), Unit(i + 2));
    WriteU32(Unit(i + 2) + 76, units[i].flags);
    WriteU32(Unit(i + 2) + 72, units[i].side);
    WriteF32(kTargetList + 12 * (i + 2) + 8, units[i].value);
  }
  Frame(0, 0x8);
  EXPECT_EQ(ReadU8(kA + 330), 2u);
  Frame(0, 0x8);
  EXPECT_EQ(ReadU8(kA + 330), 255u);
  WriteF32(kTargetList + 12 * 2 + 8, 0.375f);  // below the floor 0.5
  Frame(0, 0x8);
  EXPECT_EQ(ReadU8(kA + 330), 255u);
  WriteU8(Unit(0) + 98, 3);
  Frame(0, 0x8);
  EXPECT_EQ(ReadU8(kA + 330), 3u);

  // Held on a target that left play: dropped after 120 frames.
  WriteU32(Unit(3) + 76, 0);
  for (std::int32_t f = 1; f <= 120; ++f) Frame(0x8);
  EXPECT_EQ(ReadU32(kA + 400), 120u);
  EXPECT_EQ(ReadU8(kA + 330), 3u);
  Frame(0x8);
  EXPECT_EQ(ReadU8(kA + 330), 255u);
  Frame(0);
  EXPECT_EQ(ReadU32(kA + 400), 0u);

  // A target in play counts only while the player is down (+76 bit
  // 0x40000000; other bits do not count); a release resets the count.
  WriteU8(kA + 330, 4);
  WriteU32(Unit(4) + 76, 0x10000000u);
  WriteU32(Unit(0) + 76, 0x11000001u);
  Frame(0x8);
  EXPECT_EQ(ReadU32(kA + 400), 0u);
  WriteU32(Unit(0) + 76, 0x51000000u);
  Frame(0x8);
  Frame(0x8);
  EXPECT_EQ(ReadU32(kA + 400), 2u);
  Frame(0);
  EXPECT_EQ(ReadU32(kA + 400), 0u);
  EXPECT_EQ(ReadU8(kA + 330), 4u);
}

// View mode 1: the yaw follows the analog bytes within the yaw limit and
// an eighth of the way; the pitch floor rises from |yaw / hi| x S at the
// centre to q60 at the limit (both sides by the formula as it stands); the
// eye shifts sideways with the yaw.
TEST_F(ViewControl, ModeOneLookAnglesAndPitchFloor) {
  WriteU8(kA + 329, 1);
  WriteF32(kP + 48, 2.0f);
  WriteF32(kP + 52, 4.0f);
  WriteF32(kP + 56, 0.5f);
  WriteF32(kP + 60, 0.5625f);
  WriteF32(kP + 64, 0.5f);
  WriteF32(kA + 36, 0.25f);
  Analog(0, 0, 0, 255);
  Frame(0);
  EXPECT_EQ(ReadF32(kA + 36), 0.28125f);
  EXPECT_EQ(ReadF32(kA + 32), 0.0f);
  EXPECT_EQ(Vector(kA + 16), (Vec4{0.1875f, 0.28125f, 0.0f, 0.0f}));
  EXPECT_EQ(ReadU32(kA + 392) & 0x40u, 0x40u);
  EXPECT_EQ(Vector(kA + 80), (Vec4{1.125f, -64.0f, -256.0f, 0.0f}));

  // At the yaw limit (R = 1.75) on both sides the floor is q60.
  WriteF32(kP + 56, 1.75f);
  const struct {
    std::uint8_t left, right;
    float old_yaw, eye_x;
  } sides[] = {{0, 255, 1.75f, 2.0f}, {255, 0, -1.75f, 4.0f}};
  for (const auto& c : sides) {
    SCOPED_TRACE(c.old_yaw);
    WriteF32(kA + 32, 0.0f);
    WriteF32(kA + 36, c.old_yaw);
    Analog(0, 0, c.left, c.right);
    Frame(0);
    EXPECT_EQ(ReadF32(kA + 36), c.old_yaw);
    EXPECT_EQ(ReadF32(kA + 16), 0.5625f);
    EXPECT_EQ(ReadF32(kA + 80), c.eye_x);
  }
  // The pitch: a full stick is 0.5 a frame, clamped to lo..hi (-0.5..0.75),
  // then an eighth of the way; the ceiling 0.625 caps the offset.
  WriteF32(kA + 32, 0.75f);
  WriteF32(kA + 36, 0.0f);
  Analog(255, 0, 0, 0);
  Frame(0);
  EXPECT_EQ(ReadF32(kA + 32), 0.71875f);  // 0.5 / 8 + 0.75 x 7 / 8
  EXPECT_EQ(ReadF32(kA + 16), 0.625f);
  WriteF32(kA + 32, -0.25f);
  Analog(0, 255, 0, 0);
  Frame(0);
  EXPECT_EQ(ReadF32(kA + 32), -0.28125f);  // -0.5 / 8 - 0.25 x 7 / 8
  EXPECT_EQ(ReadF32(kA + 16), 0.0f);       // the floor at yaw 0

  // At yaw = lo exactly the floor is the centre's |y / hi| x S = 1/3.
  WriteF32(kP + 56, 0.5f);
  WriteF32(kA + 32, 0.0f);
  WriteF32(kA + 36, -0.5f);
  Analog(0, 0, 255, 0);
  Frame(0);
  EXPECT_EQ(ReadF32(kA + 36), -0.5f);
  EXPECT_NEAR(ReadF32(kA + 16), 0.5f / 0.75f * 0.5f, 1e-7f);

  // Held on a target: the look angles point at it in the unit's frame
  // (then an eighth of the way); the angular rates are left alone.
  WriteVector(kA + 0, 0.5f, 0.25f, 0.125f, 0.0f);
  WriteVector(kA + 32, 0.0f, 0.0f, 0.0f, 0.0f);
  WriteU8(kA + 330, 1);
  WriteVector(Unit(1), 100.0f, -100.0f, 1000.0f, 1.0f);
  Analog(0, 0, 0, 0);
  Frame(0x8);
  EXPECT_NEAR(ReadF32(kA + 32), 0.0991773f * 0.125f, 1e-6f);
  EXPECT_NEAR(ReadF32(kA + 36), 0.0996687f * 0.125f, 1e-6f);
  EXPECT_EQ(Vector(kA + 0), (Vec4{0.5f, 0.25f, 0.125f, 0.0f}));
}

// View modes 0 and 2: the head-look from the analog differences and the
// look-back button, the eye offsets from the FlightParams, mode 2's lean,
// the shake only in mode 0, and the zoom from a pressure-sensitive pad.
TEST_F(ViewControl, ModesZeroAndTwo) {
  Analog(7, 7, 9, 9);
  Frame(0);
  EXPECT_EQ(Vector(kA + 16), (Vec4{}));
  EXPECT_EQ(Vector(kA + 80), (Vec4{0.0f, -64.0f, -256.0f, 0.0f}));
  EXPECT_EQ(Vector(kA + 48), (Vec4{1.0f, -16.0f, 32.0f, 0.0f}));
  Analog(255, 0, 0, 0);
  Frame(0x20);
  EXPECT_EQ(Vector(kA + 16), (Vec4{0.25f, 0.5f, 0.0f, 0.0f}));
  // The yaw wraps past 3.
  WriteF32(0x40DE6C, 4.0f);
  Analog(0, 0, 0, 0);
  Frame(0x20);
  EXPECT_EQ(ReadF32(kA + 20), -2.0f);
  WriteF32(0x40DE6C, 0.5f);

  // Mode 2: rates (0.5, 0.25, 1.0), throttle 0.75.
  WriteU8(kA + 329, 2);
  WriteVector(kA + 0, 0.5f, 0.25f, 1.0f, 0.0f);
  WriteF32(kA + 576, 0.75f);
  WriteRandomTable({0.75f, 0.75f, 0.75f});
  SetVibration(0, 0.5f);
  Frame(0);
  EXPECT_EQ(Vector(kA + 64), (Vec4{-67.0f + 0.25f, -134.0f + 0.25f, 29.5f, 0.0f}));
  EXPECT_EQ(Vector(kA + 112), (Vec4{-3.0f, -3.0f, -3.0f, 0.0f}));
  EXPECT_EQ(RandomIndex(), 3u);
  EXPECT_EQ(Vector(kA + 16), (Vec4{}));

  // Mode 0 shakes the angle offset: 0.5 x 0.125 = 0.0625.
  WriteU8(kA + 329, 0);
  WriteRandomTable({1.0f, 0.75f, 0.0f});
  Frame(0);
  EXPECT_EQ(Vector(kA + 16), (Vec4{0.03125f, -0.03125f, 0.0f, 0.0f}));
  SetVibration(0, 0.0f);

  // Zoom: kinds 5 and 6 past half pressure, a quarter of the way.
  const struct {
    std::uint32_t kind;
    std::uint8_t pressure;
    std::uint32_t held;
    float before, after;
  } zooms[] = {{5, 192, 0x8, 0.0f, 0.125f}, {6, 192, 0x8, 0.5f, 0.5f},   {5, 100, 0x8, 0.5f, 0.375f},
               {0, 255, 0x8, 0.5f, 0.375f}, {5, 255, 0x0, 0.5f, 0.0f}};
  for (const auto& z : zooms) {
    SCOPED_TRACE(testing::Message() << z.kind << " " << int(z.pressure));
    WriteU32(kMain + 528, z.kind);
    WriteU8(Pad(0) + 28, z.pressure);
    WriteF32(kA + 396, z.before);
    Frame(z.held);
    EXPECT_EQ(ReadF32(kA + 396), z.after);
  }
  WriteU8(kA + 329, 2);
  WriteU32(kMain + 528, 5);
  WriteF32(kA + 396, 0.5f);
  Frame(0x8);
  EXPECT_EQ(ReadF32(kA + 396), 0.0f);
}

// Held on a target in modes 0 and 2 the view looks at it.
TEST_F(ViewControl, LookAtTheHeldTarget) {
  WriteU8(kA + 330, 1);
  WriteVector(Unit(1), 5.0f, 6.0f, 7.0f, 1.0f);
  Frame(0x8);
  EXPECT_EQ(ReadU32(kA + 392) & 0x1u, 0x1u);
  EXPECT_EQ(Vector(kA + 96), (Vec4{5.0f, 6.0f, 7.0f, 1.0f}));
  Frame(0);
  EXPECT_EQ(ReadU32(kA + 392) & 0x1u, 0u);
}

}  // namespace
}  // namespace tavo::game
