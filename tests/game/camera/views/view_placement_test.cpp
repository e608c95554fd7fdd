#include "camera/views/view_placement.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "log_lines.h"
#include "views_fixture.h"

namespace tavo::game {
namespace {

using Vec4 = std::array<float, 4>;

class ViewPlacement : public test::ViewsFixture {
 protected:
  static constexpr std::uint32_t kView = 0x500000u;  // view 0 of the work area
  static Vec4 Vector(std::uint32_t at) { return {ReadF32(at), ReadF32(at + 4), ReadF32(at + 8), ReadF32(at + 12)}; }
  static void ExpectNear(const Vec4& got, const Vec4& want, float tolerance) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
  }
  // The eye at (0, y, 0) with zero angles and the dirty bits given.
  static void SetEye(float y, std::uint8_t dirty) {
    WriteVector(kView + 16, 0.0f, y, 0.0f, 1.0f);
    WriteU8(kView + 8, dirty);
  }
  static Vec4 C1() { return Vector(kView + 176); }
  static Vec4 C1Angles() { return Vector(kView + 192); }
  static Vec4 C2() { return Vector(kView + 624); }
  static Vec4 C2Angles() { return Vector(kView + 640); }
};

// The eye offset, turned by the eye base angles, moves the first camera
// from the eye and places the second relative to it.
TEST_F(ViewPlacement, EyeOffsetPlacesBothCameras) {
  SetEye(-1000.0f, 0x4);
  WriteVector(kView + 48, 8.0f, -64.0f, -256.0f, 0.0f);
  PlaceViewCameras(kView);
  EXPECT_EQ(C1(), (Vec4{8.0f, -1064.0f, -256.0f, 1.0f}));
  EXPECT_EQ(C2(), (Vec4{8.0f, -64.0f, -256.0f, 1.0f}));
  SetEye(-1000.0f, 0);
  PlaceViewCameras(kView);
  EXPECT_EQ(C1(), (Vec4{0.0f, -1000.0f, 0.0f, 1.0f}));
  EXPECT_EQ(C2(), (Vec4{0.0f, 0.0f, 0.0f, 1.0f}));

  // A quarter turn of yaw turns the offset's z into x.
  SetEye(-1000.0f, 0x4);
  WriteVector(kView + 32, 0.0f, 1.5707964f, 0.0f, 0.0f);
  WriteVector(kView + 48, 0.0f, 0.0f, 256.0f, 0.0f);
  PlaceViewCameras(kView);
  ExpectNear(C2(), {256.0f, 0.0f, 0.0f, 1.0f}, 0.01f);
  ExpectNear(C1Angles(), {0.0f, 1.5707964f, 0.0f, 0.0f}, 1e-6f);
}

// The look-at target becomes the look angles; a target on the eye itself
// is skipped.
TEST_F(ViewPlacement, TargetTurnsTheCamera) {
  const struct {
    Vec4 target;
    Vec4 angles;
  } cases[] = {
      {{0.0f, -1000.0f, 1000.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {{1000.0f, -1000.0f, 0.0f, 1.0f}, {0.0f, 1.5707964f, 0.0f, 0.0f}},
      {{0.0f, -2000.0f, 1000.0f, 1.0f}, {0.7853982f, 0.0f, 0.0f, 0.0f}},
      {{0.0f, -1000.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target[0] << " " << c.target[1] << " " << c.target[2]);
    SetEye(-1000.0f, 0x8);
    WriteVector(kView + 112, c.target[0], c.target[1], c.target[2], c.target[3]);
    WriteVector(kView + 128, 0.0f, 0.0f, 0.0f, 0.0f);
    PlaceViewCameras(kView);
    ExpectNear(Vector(kView + 128), c.angles, 1e-5f);
    ExpectNear(C1Angles(), c.angles, 1e-5f);
    EXPECT_EQ(C1Angles(), C2Angles());
  }
  // The roll of the look-at direction comes from +12; a target on the eye
  // takes none of the look-at step, its roll neither.
  SetEye(-1000.0f, 0x8);
  WriteVector(kView + 112, 0.0f, -1000.0f, 1000.0f, 1.0f);
  WriteF32(kView + 12, 0.5f);
  PlaceViewCameras(kView);
  EXPECT_EQ(ReadF32(kView + 136), 0.5f);
  SetEye(-1000.0f, 0x8);
  WriteVector(kView + 112, 0.0f, -1000.0f, 0.0f, 1.0f);
  PlaceViewCameras(kView);
  EXPECT_EQ(ReadF32(kView + 136), 0.0f);
}

// Smoothing moves the look angles an eighth of the wrapped difference each
// frame; without it, or on a snap request (which clears itself and the
// view's bit), they are taken wrapped as they are.
TEST_F(ViewPlacement, SmoothingAndSnap) {
  const struct {
    bool smoothing, snap;
    float from, offset, after;
  } cases[] = {
      {true, false, 0.0f, 1.0f, 0.125f},
      {true, false, 0.5f, 1.0f, 0.5625f},
      {true, false, 0.0f, 5.0f, -0.125f},  // 5 wraps to -1
      {false, false, 0.5f, 1.0f, 1.0f},
      {false, false, 0.5f, 5.0f, -1.0f},
      {true, true, 0.5f, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.smoothing << c.snap << " " << c.from << " " << c.offset);
    SetEye(-1000.0f, 0x2);
    WriteU32(kView, c.smoothing ? 0x100 : 0);
    WriteU32(kWork + 5736, c.snap ? 0x101 : 0x1);
    WriteVector(kView + 64, 0.0f, c.offset, 0.0f, 0.0f);
    WriteVector(kView + 128, 0.0f, c.from, 0.0f, 0.0f);
    WriteU32(kView + 140, 7);
    PlaceViewCameras(kView);
    EXPECT_EQ(ReadF32(kView + 132), c.after);
    EXPECT_EQ(ReadU32(kView + 140), 0u);
    EXPECT_EQ(ReadU32(kWork + 5736), 0x1u);
    EXPECT_EQ(ReadU32(kView) & 0x100u, c.smoothing && !c.snap ? 0x100u : 0u);
    EXPECT_NEAR(ReadF32(kView + 196), c.after, 1e-6f);
  }
  // Each axis of the offset, smoothed or taken as it is.
  for (const bool smoothing : {false, true}) {
    SCOPED_TRACE(smoothing);
    SetEye(-1000.0f, 0x2);
    WriteU32(kView, smoothing ? 0x100 : 0);
    WriteU32(kWork + 5736, 0);
    WriteVector(kView + 64, 0.25f, 0.5f, -4.0f, 0.0f);
    WriteVector(kView + 128, 0.0f, 0.0f, 0.0f, 0.0f);
    PlaceViewCameras(kView);
    const float k = smoothing ? 0.125f : 1.0f;
    EXPECT_EQ(Vector(kView + 128), (Vec4{0.25f * k, 0.5f * k, 2.0f * k, 0.0f}));
  }
}

// The angle offset is dropped when the ground lies within the look-around
// reach under the eye (K1 x |look-around vector| = 1.5 x 272 = 408).
TEST_F(ViewPlacement, AngleOffsetDroppedOverNearGround) {
  for (const float y : {-1000.0f, -400.0f}) {
    SCOPED_TRACE(y);
    SetEye(y, 0x3);
    WriteVector(kView + 80, 16.0f, -128.0f, 240.0f, 0.0f);  // length 272.5
    WriteVector(kView + 64, 0.0f, 0.25f, 0.0f, 0.0f);
    WriteVector(kView + 128, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteU32(kView, 0);
    PlaceViewCameras(kView);
    const float kept = y == -1000.0f ? 0.25f : 0.0f;
    EXPECT_EQ(ReadF32(kView + 68), kept);
    EXPECT_EQ(ReadF32(kView + 132), kept);
    EXPECT_EQ(Vector(kView + 80), (Vec4{16.0f, -128.0f, 240.0f, 0.0f}));  // the clear stops at the offset
  }
}

// Look-around: the vector moves both cameras, its y and z smoothed toward
// the focus point (3/4 new, 1/4 old); a look-around point inside the
// ground turns its height into depth and grows the blend factor toward 1,
// otherwise the factor halves.
TEST_F(ViewPlacement, LookAroundAndBlend) {
  SetEye(-1000.0f, 0x1);
  WriteVector(kView + 80, 0.0f, -64.0f, -256.0f, 0.0f);
  WriteVector(kView + 160, 5.0f, -32.0f, -128.0f, 9.0f);
  WriteF32(kView + 144, 0.5f);
  PlaceViewCameras(kView);
  EXPECT_EQ(ReadF32(kView + 144), 0.25f);
  EXPECT_EQ(Vector(kView + 160), (Vec4{5.0f, -56.0f, -224.0f, 9.0f}));
  EXPECT_EQ(C1(), (Vec4{0.0f, -1056.0f, -224.0f, 1.0f}));
  EXPECT_EQ(C2(), (Vec4{0.0f, -56.0f, -224.0f, 1.0f}));

  // The point 1.25 x the vector from the eye lies under the ground.
  SetEye(-100.0f, 0x1);
  WriteVector(kView + 80, 0.0f, 128.0f, -256.0f, 0.0f);
  WriteVector(kView + 160, 0.0f, 0.0f, 0.0f, 0.0f);
  WriteF32(kView + 144, 0.5f);
  PlaceViewCameras(kView);
  EXPECT_EQ(ReadF32(kView + 144), 0.625f);
  EXPECT_EQ(Vector(kView + 160), (Vec4{0.0f, 0.0f, -96.0f, 0.0f}));
  EXPECT_EQ(C1(), (Vec4{0.0f, -100.0f, -96.0f, 1.0f}));
}

// The pull-back takes a share B of the look-around turn back.
TEST_F(ViewPlacement, PullBackTakesTheTurnBack) {
  SetEye(-1000.0f, 0x3);
  WriteVector(kView + 80, 0.0f, -64.0f, -256.0f, 0.0f);
  WriteVector(kView + 64, 0.0f, 1.0f, 0.0f, 0.0f);
  WriteF32(kView + 144, 0.5f);
  PlaceViewCameras(kView);
  EXPECT_EQ(ReadF32(kView + 144), 0.25f);
  EXPECT_NEAR(ReadF32(kView + 196), 0.75f, 1e-6f);
  EXPECT_EQ(C1Angles(), C2Angles());
}

// The eye in the ground: the pitch turns by the angle that brings the eye
// up to the surface, and past the lower bound folds over the vertical with
// the yaw and roll turned half round.
TEST_F(ViewPlacement, EyeInTheGroundFoldsThePitch) {
  WriteF32(0x40DB50, 0.25f);   // the first probe stays above the ground
  WriteF32(0x40DB9C, -1.0f);   // fold below -1
  SetEye(-100.0f, 0x1);
  WriteVector(kView + 80, 0.0f, 300.0f, 0.0f, 0.0f);
  WriteVector(kView + 160, 0.0f, 300.0f, 0.0f, 0.0f);
  PlaceViewCameras(kView);
  // t = asin(-300 / 300) - asin(-(0 + 100) / 300) = -1.2309594; folded:
  // pitch -3 + 1.2309594, yaw 0 - 3.125, roll 0 - 2.5.
  ExpectNear(C1Angles(), {-1.7690406f, -3.125f, -2.5f, 0.0f}, 1e-5f);
  EXPECT_EQ(C1Angles(), C2Angles());

  // Without the fold the turned pitch stays.
  WriteF32(0x40DB9C, -1.5f);
  SetEye(-100.0f, 0x1);
  WriteVector(kView + 192, 0.0f, 0.0f, 0.0f, 0.0f);
  WriteVector(kView + 80, 0.0f, 300.0f, 0.0f, 0.0f);
  WriteVector(kView + 160, 0.0f, 300.0f, 0.0f, 0.0f);
  PlaceViewCameras(kView);
  ExpectNear(C1Angles(), {-1.2309594f, 0.0f, 0.0f, 0.0f}, 1e-5f);
}

// The fold's other branches: the yaw and roll turned by the constant of
// their sign; a pitched eye, whose look-around point lies on the other side
// of the vertical (b > 0 with W.z = 0), takes t off the pitch and folds
// over the upper bound; and the surface height found by the vertical probe
// under the point (ground at -80, so the eye comes up to it, not to 0).
TEST_F(ViewPlacement, EyeInTheGroundFoldBranches) {
  WriteF32(0x40DB50, 0.25f);
  WriteF32(0x40DB9C, -1.0f);
  WriteF32(0x40DBB0, 1.0f);
  const auto place = [&](float y, float pitch, float yaw, float look_y) {
    SetEye(y, 0x1);
    WriteVector(kView + 32, pitch, yaw, 0.0f, 0.0f);
    WriteVector(kView + 80, 0.0f, look_y, 0.0f, 0.0f);
    WriteVector(kView + 160, 0.0f, look_y, 0.0f, 0.0f);
    PlaceViewCameras(kView);
  };
  // Yaw 0.5 and -0.5: a vertical look-around vector is not turned by the
  // yaw, so t is as before (-1.2309594).
  place(-100.0f, 0.0f, 0.5f, 300.0f);
  ExpectNear(C1Angles(), {-1.7690406f, 0.5f - 3.125f, -2.5f, 0.0f}, 1e-5f);
  place(-100.0f, 0.0f, -0.5f, 300.0f);
  ExpectNear(C1Angles(), {-1.7690406f, -0.5f + 3.25f, -2.5f, 0.0f}, 1e-5f);
  // Pitch 0.5 turns the vector's point forward (b > 0, W.z = 0): t =
  // asin(-cos 0.5) - asin(-1/3) = -0.7309594 comes off, 1.2309594 folds
  // over the upper bound 1. Pitch -0.5 puts it behind: t is added,
  // -1.2309594 folds under -1.
  place(-100.0f, 0.5f, 0.0f, 300.0f);
  ExpectNear(C1Angles(), {3.0f - 1.2309594f, -3.0f, -2.5f, 0.0f}, 1e-5f);
  place(-100.0f, -0.5f, 0.0f, 300.0f);
  ExpectNear(C1Angles(), {-3.0f + 1.2309594f, -3.125f, -2.5f, 0.0f}, 1e-5f);

  // Roll +-pi/3 tilts the vector: a = 150, r = 150, t = asin(-1) -
  // asin(-2/3) = -0.8410687; folded under -0.5, the roll turned by the
  // constant of its sign.
  WriteF32(0x40DB9C, -0.5f);
  for (const float roll : {1.0471976f, -1.0471976f}) {
    SCOPED_TRACE(roll);
    SetEye(-100.0f, 0x1);
    WriteVector(kView + 32, 0.0f, 0.0f, roll, 0.0f);
    WriteVector(kView + 80, 0.0f, 300.0f, 0.0f, 0.0f);
    WriteVector(kView + 160, 0.0f, 300.0f, 0.0f, 0.0f);
    PlaceViewCameras(kView);
    ExpectNear(C1Angles(), {-3.0f + 0.8410687f, -3.125f, roll > 0.0f ? roll - 2.5f : roll + 2.75f, 0.0f}, 1e-4f);
  }

  // Ground at -80: the vertical probe finds it; t = asin(-1) - asin(-120 /
  // 170) = -0.7871283 (with the height taken as 0 the second arc sine is
  // out of range and t would be -pi/2).
  SetGround(1);
  WriteF32(0x40DB9C, -1.5f);
  place(-200.0f, 0.0f, 0.0f, 170.0f);
  ExpectNear(C1Angles(), {-0.7871283f, 0.0f, 0.0f, 0.0f}, 1e-5f);
}

// The wrap runs as long as it must, by the FPU rules (2^20 less a step
// just under 2 whose low bits the alignment drops, where a plain
// subtraction gives 1048574), and stops with one report where a step no
// longer moves the value.
TEST_F(ViewPlacement, WrapAngleRangeOnHugeValues) {
  const std::uint32_t k = 0x4D0000;
  WriteVector(k, 3.0f, 6.0f, -3.0f, 6.0f);
  EXPECT_EQ(WrapAngleRange(7.0f, k, k + 4, k + 8, k + 12), 1.0f);
  EXPECT_EQ(WrapAngleRange(-13.0f, k, k + 4, k + 8, k + 12), -1.0f);
  EXPECT_EQ(WrapAngleRange(3.0f, k, k + 4, k + 8, k + 12), 3.0f);
  WriteVector(k + 16, 1048575.0f, 1.99999988f, -3.0f, 6.0f);
  EXPECT_EQ(WrapAngleRange(1048576.0f, k + 16, k + 20, k + 24, k + 28), 1048574.0625f);

  const int before = test::CountLogLines("WrapAngleRange");
  EXPECT_EQ(WrapAngleRange(FLT_MAX, k, k + 4, k + 8, k + 12), FLT_MAX);
  EXPECT_EQ(WrapAngleRange(-FLT_MAX, k, k + 4, k + 8, k + 12), -FLT_MAX);
  EXPECT_EQ(test::CountLogLines("WrapAngleRange"), before + 1);
  WriteF32(k + 4, 0.0f);
  EXPECT_EQ(WrapAngleRange(7.0f, k, k + 4, k + 8, k + 12), 7.0f);
}

// Shake: three draws only with vibration, in their order: x by the first,
// the sign of y's share by the second, y by the third.
TEST_F(ViewPlacement, CameraShakeDrawsThreeTimes) {
  const std::uint32_t x = 0x4D0000, y = 0x4D0004;
  WriteRandomTable({0.75f, 0.25f, 1.0f, 0.0f, 0.75f, 0.5f});
  SetVibration(0, 0.0f);
  AddCameraShake(0, x, y, 0.125f);
  EXPECT_EQ(RandomIndex(), 0u);
  EXPECT_EQ(ReadF32(x), 0.0f);

  SetVibration(0, 0.5f);
  WriteF32(x, 1.0f);
  WriteF32(y, 2.0f);
  AddCameraShake(0, x, y, 0.125f);
  EXPECT_EQ(RandomIndex(), 3u);
  EXPECT_EQ(ReadF32(x), 1.015625f);  // + 0.25 x 0.0625
  EXPECT_EQ(ReadF32(y), 1.96875f);   // + 0.5 x -0.0625
  AddCameraShake(0, x, y, 0.125f);
  EXPECT_EQ(RandomIndex(), 6u);
  EXPECT_EQ(ReadF32(x), 0.984375f);  // - 0.5 x 0.0625
  EXPECT_EQ(ReadF32(y), 1.96875f);   // + 0 x 0.0625
}

}  // namespace
}  // namespace tavo::game
