#include "camera/views/player_views.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "log_lines.h"
#include "views_fixture.h"

namespace tavo::game {
namespace {

using test::CallRecorder;
using Vec4 = std::array<float, 4>;

class PlayerViews : public test::ViewsFixture {
 protected:
  static Vec4 Vector(std::uint32_t at) { return {ReadF32(at), ReadF32(at + 4), ReadF32(at + 8), ReadF32(at + 12)}; }
  static void ExpectNear(const Vec4& got, const Vec4& want, float tolerance) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
  }
  // A player at (1024, -2048, 3072) looking along +z in aircraft view mode 0
  // with its eye 64 up and 256 behind.
  static void PlacePlayer(std::uint32_t p) {
    WriteVector(Unit(p), 1024.0f, -2048.0f, 3072.0f, 1.0f);
    WriteVector(Aircraft(p) + 80, 0.0f, -64.0f, -256.0f, 0.0f);
  }
};

// One view over the whole screen, and two side by side in split screen,
// whose near distance at set-up is a sixteenth of the last frame's second
// camera projection distance.
TEST_F(PlayerViews, SetupGivesOneFullViewOrTwoHalves) {
  WriteU32(View(0) + 4, 0x09090909u);
  SetupPlayerViews();
  EXPECT_EQ(ReadU8(kWork + 5712), 1u);
  EXPECT_EQ(ReadU32(View(0)), 0x8000000Fu);
  EXPECT_EQ(ReadU32(View(0) + 4), 0u);  // +4 0, +5 and +6 the player, +7 0
  EXPECT_EQ(ReadU32(View(1)), 0u);
  for (const std::uint32_t camera : {View(0) + 176, View(0) + 624}) {
    SCOPED_TRACE(camera);
    EXPECT_EQ(ReadF32(camera + 352), 640.0f);
    EXPECT_EQ(ReadF32(camera + 356), 480.0f);
    EXPECT_EQ(ReadF32(camera + 360), 448.0f);
    EXPECT_EQ(ReadF32(camera + 364), 1.0f);
    EXPECT_EQ(ReadF32(camera + 368), 40960.0f);
    EXPECT_EQ(ReadU16(camera + 392), 0u);
    EXPECT_EQ(ReadU16(camera + 396), 640u);
    EXPECT_EQ(ReadU16(camera + 398), 448u);
    EXPECT_EQ(ReadF32(camera + 400), 1.0f);
    EXPECT_EQ(ReadF32(camera + 404), 0.5f);
    EXPECT_EQ(ReadF32(camera + 376), 2048.0f);
    EXPECT_EQ(ReadF32(camera + 380), 2048.0f);
    EXPECT_EQ(ReadU32(camera + 408) & 1u, 1u);
  }
  WriteU32(kMain, 0x10000);
  SetupPlayerViews();
  EXPECT_EQ(ReadF32(View(0) + 176 + 352), 864.0f);

  WriteU32(kMain, 0);
  WriteU8(kMissionContext + 37, 2);
  WriteU8(kMissionContext + 38, 1);
  WriteF32(View(0) + 984, 256.0f);
  WriteF32(View(1) + 984, 512.0f);
  SetupPlayerViews();
  EXPECT_EQ(ReadU8(kWork + 5712), 2u);
  const struct {
    std::uint32_t view;
    std::uint16_t x;
    float near, centre_x;
  } cases[] = {{0, 0, 16.0f, 1888.0f}, {1, 320, 32.0f, 2208.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    const std::uint32_t v = View(c.view);
    EXPECT_EQ(ReadU32(v), 0x8000000Fu);
    EXPECT_EQ(ReadU8(v + 5), c.view);
    EXPECT_EQ(ReadU8(v + 6), c.view);
    for (const std::uint32_t camera : {v + 176, v + 624}) {
      EXPECT_EQ(ReadF32(camera + 352), 320.0f);
      EXPECT_EQ(ReadF32(camera + 360), 384.0f);
      EXPECT_EQ(ReadF32(camera + 364), c.near);
      EXPECT_EQ(ReadU16(camera + 392), c.x);
      EXPECT_EQ(ReadU16(camera + 396), 320u);
      EXPECT_EQ(ReadU16(camera + 398), 448u);
      EXPECT_EQ(ReadF32(camera + 404), 0.75f);
      EXPECT_EQ(ReadF32(camera + 376), c.centre_x);
    }
  }
}

// The aircraft views: each view mode's kind, state, eye offset and base
// projection distance, the near factor of kind 2, and the smoothing bit
// that the aircraft's view-changed bit holds back for one frame.
TEST_F(PlayerViews, AircraftViewModes) {
  PlacePlayer(0);
  WriteVector(Aircraft(0) + 64, 0.0f, -32.0f, -128.0f, 0.0f);
  WriteVector(Aircraft(0) + 48, 1.0f, 2.0f, 3.0f, 0.0f);
  WriteVector(Aircraft(0) + 112, 0.125f, 0.0f, 0.0f, 0.0f);
  const struct {
    std::uint8_t mode;
    bool wide;
    std::uint8_t kind, state, dirty;
    float projection, near;
    Vec4 eye;
  } cases[] = {
      {0, false, 0, 0, 0x6, 320.0f, 10.0f, {1024.0f, -2112.0f, 2816.0f, 1.0f}},
      {1, false, 0x82, 1, 0x6, 320.0f, 2.5f, {1024.0f, -2112.0f, 2816.0f, 1.0f}},
      {2, false, 0x83, 2, 0x7, 272.0f, 8.5f, {1024.0f, -2080.0f, 2944.0f, 1.0f}},
      {2, true, 0x83, 2, 0x7, 336.0f, 10.5f, {1024.0f, -2080.0f, 2944.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << (c.wide ? " wide" : ""));
    WriteU8(Aircraft(0) + 329, c.mode);
    WriteU32(kMain, c.wide ? 0x10000 : 0);
    UpdatePlayerViews();
    EXPECT_EQ(ReadU8(View(0) + 7), c.kind);
    EXPECT_EQ(ReadU8(View(0) + 9), c.state);
    EXPECT_EQ(ReadU8(View(0) + 8), c.dirty);
    EXPECT_EQ(ReadF32(View(0) + 536), c.projection);
    EXPECT_EQ(ReadF32(View(0) + 984), c.projection);
    EXPECT_EQ(ReadF32(View(0) + 540), c.near);
    EXPECT_EQ(ReadF32(View(0) + 988), c.near);
    EXPECT_EQ(ReadU32(View(0)), 0x8000010Fu);
    if (c.mode != 2) EXPECT_EQ(Vector(View(0) + 176), c.eye);
    EXPECT_EQ(ReadU32(View(1)), 0u) << "one player: view 1 untouched";
    EXPECT_EQ(ReadU8(View(1) + 9), 0u);
    if (c.mode == 2) {
      EXPECT_EQ(Vector(View(0) + 80), (Vec4{1.0f, 2.0f, 3.0f, 0.0f}));
      EXPECT_EQ(Vector(View(0) + 96), (Vec4{0.125f, 0.0f, 0.0f, 0.0f}));
    }
  }
  // A changed view skips the smoothing for one frame and clears its bit.
  WriteU8(Aircraft(0) + 329, 0);
  WriteU32(Aircraft(0) + 392, 0x40);
  UpdatePlayerViews();
  EXPECT_EQ(ReadU32(View(0)), 0x8000000Fu);
  EXPECT_EQ(ReadU32(Aircraft(0) + 392), 0u);
}

// The zoom: toward 4096 and no further without a target, toward a quarter
// of the distance to the look-at target with one, cut to half the depth of
// the terrain ahead but never below the base distance.
TEST_F(PlayerViews, ZoomReachesItsLimits) {
  PlacePlayer(0);
  WriteVector(Unit(1), 1024.0f, -2048.0f, 11072.0f, 1.0f);  // 8000 ahead
  WriteVector(Aircraft(0) + 96, 1024.0f, -2112.0f, 11072.0f, 1.0f);
  const struct {
    float zoom;
    bool target;
    float projection;
  } cases[] = {{0.5f, false, 2208.0f}, {1.0f, false, 4096.0f}, {0.5f, true, 1160.0f}, {1.0f, true, 2000.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << (c.target ? " target" : ""));
    WriteF32(Aircraft(0) + 396, c.zoom);
    WriteU32(Aircraft(0) + 392, c.target ? 1u : 0u);
    WriteU8(Aircraft(0) + 330, c.target ? 1 : 255);
    UpdatePlayerViews();
    EXPECT_EQ(ReadF32(View(0) + 536), c.projection);
    EXPECT_EQ(ReadF32(View(0) + 984), c.projection);
    EXPECT_EQ(ReadF32(View(0) + 540), c.projection * 0.03125f);
  }
  // Looking down at 30 degrees from 1000 above the ground: the ground lies
  // 2000 ahead along the view, so the zoom stops at 1000.
  WriteVector(Unit(0), 0.0f, -1000.0f, 0.0f, 1.0f);
  WriteVector(Aircraft(0) + 80, 0.0f, 0.0f, 0.0f, 0.0f);
  WriteF32(Unit(0) + 16, -0.5235988f);
  WriteU32(Aircraft(0) + 392, 0);
  WriteF32(Aircraft(0) + 396, 0.5f);
  UpdatePlayerViews();
  EXPECT_NEAR(ReadF32(View(0) + 536), 1000.0f, 0.5f);
  // From 100 above the ground the half depth (100) is below the base 320.
  WriteVector(Unit(0), 0.0f, -100.0f, 0.0f, 1.0f);
  UpdatePlayerViews();
  EXPECT_EQ(ReadF32(View(0) + 536), 320.0f);
  // Without zoom there is no limit to apply (the half depth 1000 would
  // raise the distance).
  WriteVector(Unit(0), 0.0f, -1000.0f, 0.0f, 1.0f);
  WriteF32(Aircraft(0) + 396, 0.0f);
  UpdatePlayerViews();
  EXPECT_EQ(ReadF32(View(0) + 536), 320.0f);
}

// The crash view: with no free direction the eye rises straight above the
// wreck with a fixed pitch; otherwise it recedes along the chosen direction
// and looks 60 frames ahead of the wreck. The counter stops while paused
// except in step 12.
TEST_F(PlayerViews, CrashView) {
  PlacePlayer(0);
  WriteU32(Unit(0) + 76, 0x10000000u);
  WriteVector(Unit(0) + 32, 1.0f, 0.5f, 2.0f, 0.0f);
  WriteU32(View(0) + 1072, 75);  // h = -2048 - 1024
  WriteU8(View(0) + 11, 255);
  WriteU32(View(0), 0x102);
  WriteU8(View(0) + 8, 0x7);
  SetStep(11);
  UpdatePlayerViews();
  EXPECT_EQ(ReadU8(View(0) + 4), 5u);
  EXPECT_EQ(ReadU8(View(0) + 7), 1u);
  EXPECT_EQ(ReadU8(View(0) + 9), 4u);
  EXPECT_EQ(ReadU8(View(0) + 8), 0u);
  EXPECT_EQ(Vector(View(0) + 16), (Vec4{1024.0f, -5120.0f, 3071.0f, 1.0f}));
  EXPECT_EQ(Vector(View(0) + 32), (Vec4{0.75f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(ReadF32(View(0) + 536), 288.0f);
  EXPECT_EQ(ReadF32(View(0) + 540), 9.0f);
  EXPECT_EQ(ReadU32(View(0) + 1072), 76u);

  WriteU32(View(0) + 1072, 75);
  WriteU8(View(0) + 11, 0);
  WriteF32(View(0) + 1076, 0.0f);
  UpdatePlayerViews();
  EXPECT_EQ(Vector(View(0) + 16), (Vec4{1024.0f, -5120.0f, 0.0f, 1.0f}));
  EXPECT_EQ(ReadU8(View(0) + 8), 0x8u);
  EXPECT_EQ(Vector(View(0) + 112), (Vec4{1084.0f, -2018.0f, 3192.0f, 1.0f}));
  EXPECT_EQ(ReadU32(View(0)) & 0x102u, 0u);

  const struct {
    std::uint16_t step;
    bool paused;
    std::uint32_t after;
  } counts[] = {{11, true, 76}, {12, true, 77}, {11, false, 78}};
  for (const auto& c : counts) {
    SCOPED_TRACE(testing::Message() << c.step << (c.paused ? " paused" : ""));
    SetStep(c.step);
    WriteU32(kMain, c.paused ? 0x100 : 0);
    UpdatePlayerViews();
    EXPECT_EQ(ReadU32(View(0) + 1072), c.after);
  }
}

// The fixed views: the mission-end showcase rising 20 per counted frame,
// the intro's three variants with the height divided down (a zero divisor
// giving the largest float), the nine presets.
TEST_F(PlayerViews, ShowcaseIntroAndPresetViews) {
  PlacePlayer(0);
  WriteVector(0x2A16E0, 100.0f, -500.0f, 200.0f, 1.0f);
  WriteVector(0x2A16F0, 0.0f, -100.0f, 0.0f, 1.0f);
  WriteU32(kMissionState + 32, 0x100000);
  WriteU32(View(0) + 1072, 10);
  WriteF32(View(0) + 144, 0.5f);
  SetStep(12);
  UpdatePlayerViews();
  EXPECT_EQ(Vector(View(0) + 16), (Vec4{100.0f, -700.0f, 200.0f, 1.0f}));
  EXPECT_EQ(Vector(View(0) + 112), (Vec4{0.0f, -100.0f, 0.0f, 1.0f}));
  EXPECT_EQ(ReadU8(View(0) + 8), 0x8u);
  EXPECT_EQ(ReadU8(View(0) + 9), 4u);
  EXPECT_EQ(ReadF32(View(0) + 144), 0.0f);
  EXPECT_EQ(ReadU32(View(0) + 1072), 11u);
  SetStep(11);
  UpdatePlayerViews();
  EXPECT_EQ(ReadU32(View(0) + 1072), 11u);

  // Intro: variant (+36 mod 3).
  WriteU32(kMissionState + 32, 0);
  WriteVector(0x2A1700, 0.125f, 0.25f, 4.0f, 0.0f);
  WriteVector(0x2A170C, 0.25f, -0.5f, 2.0f, 0.0f);
  WriteF32(0x2A1718 + 8, 0.0f);
  WriteVector(Aircraft(0) + 64, 8.0f, -64.0f, -256.0f, 0.0f);
  WriteVector(Aircraft(0) + 48, 0.0f, -16.0f, 32.0f, 0.0f);
  WriteVector(Aircraft(0) + 112, 0.5f, 0.0f, 0.0f, 0.0f);
  WriteU32(kMissionState + 36, 4);
  SetStep(20);
  UpdatePlayerViews();
  EXPECT_EQ(ReadU8(View(0) + 7), 0x83u);
  EXPECT_EQ(ReadU8(View(0) + 9), 2u);
  EXPECT_EQ(ReadU8(View(0) + 8), 0x7u);
  EXPECT_EQ(Vector(View(0) + 48), (Vec4{8.0f, -32.0f, -256.0f, 0.0f}));
  EXPECT_EQ(Vector(View(0) + 80), (Vec4{0.0f, -8.0f, 32.0f, 0.0f}));
  EXPECT_EQ(Vector(View(0) + 96), (Vec4{0.5f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(Vector(View(0) + 64), (Vec4{0.25f, -0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(ReadF32(View(0) + 536), 352.0f);
  WriteU32(kMain, 0x10000);
  SetStep(27);
  UpdatePlayerViews();
  EXPECT_EQ(ReadF32(View(0) + 536), 416.0f);
  WriteU32(kMain, 0);
  WriteU32(kMissionState + 36, 5);
  UpdatePlayerViews();
  EXPECT_EQ(ReadF32(View(0) + 52), -FLT_MAX);
  EXPECT_EQ(ReadF32(View(0) + 84), -FLT_MAX);

  // Presets: +36 mod 3, moved up by 6 for the first set, by 3 for the second.
  for (std::uint32_t r = 0; r < 9; ++r) {
    WriteVector(0x2A1730 + 16 * r, 10.0f * r, -1000.0f, 0.0f, 1.0f);
    WriteVector(0x2A17C0 + 16 * r, 0.0f, -900.0f, 100.0f * r, 1.0f);
    WriteF32(0x2A1850 + 4 * r, 256.0f + r);
  }
  const struct {
    std::uint32_t flags, r;
  } presets[] = {{0, 2}, {0x2000000, 8}, {0x6000000, 5}, {0x4000000, 2}};
  SetStep(25);
  for (const auto& c : presets) {
    SCOPED_TRACE(c.flags);
    WriteU32(kMissionState + 32, c.flags);
    UpdatePlayerViews();
    EXPECT_EQ(ReadU8(View(0) + 7), 3u);
    EXPECT_EQ(ReadU8(View(0) + 9), 2u);
    EXPECT_EQ(Vector(View(0) + 16), (Vec4{10.0f * c.r, -1000.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Vector(View(0) + 112), (Vec4{0.0f, -900.0f, 100.0f * c.r, 1.0f}));
    EXPECT_EQ(ReadF32(View(0) + 536), 256.0f + c.r);
    EXPECT_EQ(ReadF32(View(0) + 540), (256.0f + c.r) * 0.03125f);
  }
}

// The weapon view hands the record to the guided-weapon or missile view of
// the tracked weapon, and keeps the dirty bits and eye offset of the frames
// before; with no live weapon it keeps the eye the record holds.
TEST_F(PlayerViews, WeaponViewFollowsTheTrackedWeapon) {
  PlacePlayer(0);
  WriteU32(Aircraft(0) + 392, 0x6);
  WriteU8(View(0) + 8, 0x4);
  WriteVector(View(0) + 48, 1.0f, 2.0f, 3.0f, 0.0f);
  WriteVector(View(0) + 64, 1.0f, 2.0f, 3.0f, 0.0f);
  WriteVector(View(0) + 16, 5.0f, -500.0f, 7.0f, 1.0f);
  const struct {
    std::uint32_t flags;
    std::int32_t missile, guided;
    std::uint8_t flight_mode;
    const char* call;
    std::uint8_t kind;
  } cases[] = {
      {0x3, -1, 3, 0, "UpdateGuidedWeaponView", 67},
      {0x3, 4, 3, 2, "UpdateGuidedWeaponView", 65},
      {0x3, 4, -1, 0, "UpdateMissileView", 67},
      {0x1, 4, 3, 0, "UpdateMissileView", 67},
      {0x0, -1, -1, 0, nullptr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.missile << " " << c.guided);
    WriteU32(Tracker(0) + 12, c.flags);
    WriteU32(Tracker(0) + 16, static_cast<std::uint32_t>(c.missile));
    WriteU32(Tracker(0) + 20, static_cast<std::uint32_t>(c.guided));
    WriteU8(kWork + 5715, c.flight_mode);
    CallRecorder calls;
    UpdatePlayerViews();
    if (c.call) {
      EXPECT_EQ(calls.Names(), (std::vector<std::string>{c.call}));
      EXPECT_EQ(calls.calls()[0].args, (std::vector<std::uint32_t>{View(0)}));
    } else {
      EXPECT_TRUE(calls.Names().empty());
    }
    EXPECT_EQ(ReadU8(View(0) + 7), c.kind);
    EXPECT_EQ(ReadU8(View(0) + 9), 3u);
    EXPECT_EQ(ReadU8(View(0) + 8), 0x4u);
    EXPECT_EQ(Vector(View(0) + 48), (Vec4{1.0f, 2.0f, 3.0f, 0.0f}));
    EXPECT_EQ(Vector(View(0) + 64), (Vec4{}));
    EXPECT_EQ(Vector(View(0) + 16), (Vec4{5.0f, -500.0f, 7.0f, 1.0f}));
    EXPECT_EQ(ReadU32(Tracker(0) + 12) & 0x100u, 0x100u);
  }
  WriteU32(Aircraft(0) + 392, 0x2);
  UpdatePlayerViews();
  EXPECT_EQ(ReadU32(Tracker(0) + 12) & 0x100u, 0u);
}

// A player count past two sets up and updates two views only (the view
// count byte keeps the count), with one report.
TEST_F(PlayerViews, AtMostTwoViews) {
  PlacePlayer(0);
  PlacePlayer(1);
  WriteU8(kMissionContext + 37, 3);
  WriteU32(View(2), 0x5A5A5A5Au);
  const int before = test::CountLogLines("player count 3 cut to 2");
  UpdatePlayerViews();
  UpdatePlayerViews();
  EXPECT_EQ(test::CountLogLines("player count 3 cut to 2"), before + 1);
  EXPECT_EQ(ReadU8(kWork + 5712), 3u);
  EXPECT_EQ(ReadU32(View(0)), 0x8000010Fu);
  EXPECT_EQ(ReadU32(View(1)), 0x8000010Fu);
  EXPECT_EQ(ReadU32(View(2)), 0x5A5A5A5Au);
  EXPECT_EQ(ReadU8(View(1) + 6), 1u);
}

// The record's reset leaves the blend factor, the view state and the crash
// direction, and gives both cameras their defaults.
TEST_F(PlayerViews, InitClearsTheRecord) {
  for (std::uint32_t at = 0; at < 1088; at += 4) WriteU32(View(2) + at, 0xA5A5A5A5u);
  WriteF32(0x40DA08, 30000.0f);
  InitPlayerView(View(2));
  EXPECT_EQ(ReadU32(View(2)), 0u);
  EXPECT_EQ(ReadU32(View(2) + 4), 0u);
  EXPECT_EQ(ReadU8(View(2) + 8), 0u);
  EXPECT_EQ(ReadU8(View(2) + 9), 0xA5u);
  EXPECT_EQ(ReadU8(View(2) + 10), 0u);
  EXPECT_EQ(ReadU8(View(2) + 11), 0xA5u);
  for (std::uint32_t at = 12; at < 144; at += 4) EXPECT_EQ(ReadU32(View(2) + at), 0u) << at;
  EXPECT_EQ(ReadU32(View(2) + 144), 0xA5A5A5A5u);
  for (std::uint32_t at = 160; at < 176; at += 4) EXPECT_EQ(ReadU32(View(2) + at), 0u) << at;
  EXPECT_EQ(ReadF32(View(2) + 176 + 360), 512.0f);
  EXPECT_EQ(ReadF32(View(2) + 624 + 368), 30000.0f);
  for (std::uint32_t at = 1072; at < 1088; at += 4) EXPECT_EQ(ReadU32(View(2) + at), 0u) << at;
  EXPECT_EQ(ReadU32(View(3)), 0u);
}

// The crash direction: the first of four tries whose segment up and back
// from the unit meets no terrain.
TEST_F(PlayerViews, CrashDirectionAvoidsTheTerrain) {
  // A wall 20400 high from z -12288 to -8192 around x 0.
  for (std::int32_t sx = 252; sx <= 260; ++sx) {
    for (std::int32_t sz = 244; sz <= 248; ++sz) terrain_->SetSample(0, sx, sz, 255);
  }
  tavo::game::BuildTerrainDrawState(terrain_->DrawState());
  WriteVector(Unit(0), 0.0f, -100.0f, 0.0f, 1.0f);
  WriteU32(View(0) + 1072, 9);
  WriteF32(View(0) + 1080, 9.0f);
  WriteF32(View(0) + 1084, 9.0f);
  FindCrashViewDirection(0.0f, 0);
  EXPECT_EQ(ReadU8(View(0) + 11), 1u);
  EXPECT_EQ(ReadF32(View(0) + 1076), 1.5f);
  EXPECT_EQ(ReadU32(View(0) + 1072), 0u);
  EXPECT_EQ(ReadF32(View(0) + 1080), 0.0f);
  EXPECT_EQ(ReadF32(View(0) + 1084), 0.0f);

  FindCrashViewDirection(1.5f, 0);
  EXPECT_EQ(ReadU8(View(0) + 11), 0u);
  EXPECT_EQ(ReadF32(View(0) + 1076), 1.5f);

  // Under the ground every try meets it: 0, 1.5, 3.0, 4.5 - 6.25, then one
  // more step.
  WriteVector(Unit(0), 0.0f, 100.0f, 0.0f, 1.0f);
  FindCrashViewDirection(0.0f, 0);
  EXPECT_EQ(ReadU8(View(0) + 11), 255u);
  EXPECT_EQ(ReadF32(View(0) + 1076), -0.25f);
}

TEST_F(PlayerViews, CameraCopiesTakeTheirWordsOnly) {
  const std::uint32_t src = 0x4D0000, dst = 0x4D1000;
  for (std::uint32_t at = 0; at < 448; at += 4) WriteU32(src + at, 0x1000 + at);
  CopyCameraProjection(dst, src);
  for (std::uint32_t at = 0; at < 448; at += 4) {
    const bool copied = (at >= 352 && at <= 368) || at == 408;
    EXPECT_EQ(ReadU32(dst + at), copied ? 0x1000 + at : 0u) << at;
  }
  Memory().Fill(dst, 0, 448);
  CopyCameraViewport(dst, src);
  for (std::uint32_t at = 0; at < 448; at += 4) {
    const bool copied = at == 376 || at == 380 || (at >= 392 && at <= 404) || at == 408;
    EXPECT_EQ(ReadU32(dst + at), copied ? 0x1000 + at : 0u) << at;
  }
}

// Trackers: created in the arena with no weapon; a missile or a guided
// weapon taken on (a guided weapon in state 16 refused, an active tracker
// kept during replay playback), and dropped when its pool slot is freed.
TEST_F(PlayerViews, WeaponTrackers) {
  CreateWeaponTrackers();
  const std::uint32_t first = ReadU32(0x410680), second = ReadU32(0x410684);
  EXPECT_GE(first, 0x1400000u);
  EXPECT_EQ(second, first + 24);
  for (const std::uint32_t t : {first, second}) {
    EXPECT_EQ(ReadBytes(t, 24), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF,
                                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  }
  WriteU32(first + 8, 7);
  StartWeaponTracking(0, 0, 5);
  EXPECT_EQ(ReadU32(first + 12), 0x1u);
  EXPECT_EQ(ReadU32(first + 16), 5u);
  EXPECT_EQ(ReadU32(first), kWeaponArea + 0x4000 + 480);
  EXPECT_EQ(ReadU32(first + 8), 0u);

  WriteU8(kWeaponArea + 0x4C00 + 128 * 2 + 90, 16);
  WriteU32(first + 8, 7);
  StartWeaponTracking(0, 1, 2);
  EXPECT_EQ(ReadU32(first + 12), 0x1u);
  EXPECT_EQ(ReadU32(first + 8), 7u);
  WriteU8(kWeaponArea + 0x4C00 + 128 * 2 + 90, 3);
  StartWeaponTracking(0, 1, 2);
  EXPECT_EQ(ReadU32(first + 12), 0x3u);
  EXPECT_EQ(ReadU32(first + 20), 2u);
  EXPECT_EQ(ReadU32(first + 4), kWeaponArea + 0x4C00 + 256);

  // Replay playback: an active tracker stays; an idle one starts with its
  // first-frame bit, which another kind clears.
  SetStep(17);
  WriteU32(first + 8, 7);
  StartWeaponTracking(0, 0, 9);
  EXPECT_EQ(ReadU32(first + 16), 5u);
  EXPECT_EQ(ReadU32(first + 8), 7u);
  StartWeaponTracking(1, 0, 9);
  EXPECT_EQ(ReadU32(second + 12), 0x101u);
  WriteU32(second + 12, 0x100);
  StartWeaponTracking(1, 2, 9);
  EXPECT_EQ(ReadU32(second + 12), 0u);

  // The guided tracker's slot 2 is freed; a missile in slot 40 counts as in
  // use; a guided slot of 35 reads bit 3.
  WriteU32(first + 12, 0x3);
  WriteU32(first + 8, 7);
  WriteU32(kWeaponArea + 0x8A2C, 0xFFFFFFFBu);
  WriteU32(second + 12, 0x1);
  WriteU32(second + 16, 40);
  WriteU32(second + 8, 0);
  UpdateWeaponTrackers();
  EXPECT_EQ(ReadU32(first + 12), 0x2u);
  EXPECT_EQ(ReadU32(first + 20), 0xFFFFFFFFu);
  EXPECT_EQ(ReadU32(first + 4), 0u);
  EXPECT_EQ(ReadU32(first + 8), 8u);
  EXPECT_EQ(ReadU32(second + 12), 0x1u);
  EXPECT_EQ(ReadU32(second + 8), 1u);
  WriteU32(first + 12, 0x3);
  WriteU32(first + 20, 35);
  WriteU32(kWeaponArea + 0x8A2C, 0x8);
  UpdateWeaponTrackers();
  EXPECT_EQ(ReadU32(first + 12), 0x3u);
  WriteU32(second + 16, 6);
  WriteU32(kWeaponArea + 0x8A28, 0xFFFFFFBFu);
  UpdateWeaponTrackers();
  EXPECT_EQ(ReadU32(second + 12), 0x0u);
  EXPECT_EQ(ReadU32(second + 16), 0xFFFFFFFFu);
  EXPECT_EQ(ReadU32(second), 0u);
  EXPECT_EQ(ReadU32(second + 8), 3u);
  // A missile whose slot bit is set stays; slot 31 is the last one tested.
  WriteU32(second + 12, 0x1);
  WriteU32(second + 16, 6);
  WriteU32(kWeaponArea + 0x8A28, 0x40);
  UpdateWeaponTrackers();
  EXPECT_EQ(ReadU32(second + 12), 0x1u);
  WriteU32(second + 16, 31);
  UpdateWeaponTrackers();
  EXPECT_EQ(ReadU32(second + 12), 0x0u);
  // A reset clears every word.
  for (std::uint32_t w = 0; w < 24; w += 4) WriteU32(second + w, 0x5A5A5A5Au);
  ResetWeaponTracker(1);
  EXPECT_EQ(ReadBytes(second, 24), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF,
                                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(GetViewWeaponTracker(View(0)), first);
  WriteU8(View(0) + 6, 1);
  EXPECT_EQ(GetViewWeaponTracker(View(0)), second);
}

}  // namespace
}  // namespace tavo::game
