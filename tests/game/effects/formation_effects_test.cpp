#include "effects/formation_effects.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "guest_memory_fixture.h"

namespace tavo::game {
namespace formation_effects_test {
namespace {

// A formation item at 0x600000: members' positions +0 + 16i, velocities +384,
// timers +768, axis +1152, depths +1168 + 4i, count +1264, age +1268, phase +1272.
class FormationTest : public test::GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kItem = 0x600000;
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteF32(0x40FBE0, 0.5f);  // K0..K2
    WriteF32(0x40FBE4, 0.25f);
    WriteF32(0x40FBE8, 0.125f);
    WriteU32(kItem + 1264, 2);
    WriteVector(kItem + 1152, 1.0f, 0.0f, 0.0f, 0.0f);
    WriteF32(kItem + 1168, 10.0f);
    WriteF32(kItem + 1172, 10.0f);
    WriteVector(kItem + 0, 0.0f, -700.0f, 0.0f, 1.0f);
    WriteVector(kItem + 16, -100.0f, -700.0f, 0.0f, 1.0f);
  }
  static float Timer(int i, int k) { return ReadF32(kItem + 768 + 16 * i + 4 * k); }
};

TEST_F(FormationTest, AnItemNeverDrawnOnlyAgesAndEndsAtTwentyFourHundred) {
  WriteU32(kItem + 1264, 0xFFFFFFFFu);
  for (int update = 1; update < 2400; ++update) ASSERT_EQ(UpdatePool61F00(kItem), 0) << update;
  EXPECT_EQ(ReadF32(kItem + 1268), 2399.0f);
  EXPECT_EQ(UpdatePool61F00(kItem), 1);
  EXPECT_EQ(ReadF32(kItem + 16), -100.0f);
  EXPECT_EQ(ReadF32(kItem + 4), -700.0f);
}

TEST_F(FormationTest, ABurstRampsUpTowardsTheLeaderAndEndsAtItsTimerLimit) {
  EXPECT_EQ(UpdatePool61F00(kItem), 0);
  // Only the x axis strays (wanted distance 0 here): timer 1, velocity 100 x K0,
  // a sixtieth of it this frame.
  EXPECT_EQ(Timer(1, 0), 1.0f);
  EXPECT_EQ(Timer(1, 1), 0.0f);
  EXPECT_EQ(Timer(1, 2), 0.0f);
  EXPECT_EQ(ReadF32(kItem + 384 + 16), 50.0f);
  // -100 + 50/60 by the FPU add (the plain or VU0 sum: -0x1.8caaaap+6).
  EXPECT_EQ(ReadF32(kItem + 16), -0x1.8caaacp+6f);
  // The leader never starts a burst; a member past the count stays where it is.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Timer(0, k), 0.0f);
  EXPECT_EQ(ReadF32(kItem + 32 + 4), 0.0f);
  // The full velocity from timer 60 to 400, then a ramp down over 240 frames;
  // equal depths: the burst ends when its timer reaches 640.
  float before = 0.0f;
  for (int update = 2; update < 640; ++update) {
    before = ReadF32(kItem + 16);
    UpdatePool61F00(kItem);
    const float moved = ReadF32(kItem + 16) - before;
    if (update == 59) EXPECT_NEAR(moved, 50.0f * 59.0f / 60.0f, 0.01f);
    if (update == 60 || update == 200 || update == 400) EXPECT_NEAR(moved, 50.0f, 0.01f) << update;
    if (update == 520) EXPECT_NEAR(moved, 25.0f, 0.01f);
  }
  EXPECT_EQ(Timer(1, 0), 639.0f);
  EXPECT_NE(ReadF32(kItem + 384 + 16), 0.0f);
  UpdatePool61F00(kItem);
  EXPECT_EQ(Timer(1, 0), 0.0f);
  EXPECT_EQ(ReadF32(kItem + 384 + 16), 0.0f);
}

TEST_F(FormationTest, AMemberWithinEightTimesItsWantedDistanceStartsNoBurst) {
  // The random vectors place member 1 at 320 x (R[ph] - R[ph + 1]) = 32 along x.
  WriteF32(0x2B91C0 + 16 * 5, 0.2f);
  WriteF32(0x2B91C0 + 16 * 6, 0.1f);
  WriteU16(kItem + 1272, 5);
  // Along z: 320 x (0.3 - 0.1) = 64, and 100 is not beyond 8 x 64 either.
  WriteF32(0x2B91C0 + 16 * 5 + 8, 0.3f);
  WriteF32(0x2B91C0 + 16 * 6 + 8, 0.1f);
  WriteF32(kItem + 16 + 8, 100.0f);
  UpdatePool61F00(kItem);
  EXPECT_EQ(Timer(1, 0), 0.0f);  // 100 is not beyond 8 x 32
  EXPECT_EQ(Timer(1, 2), 0.0f);
  WriteF32(kItem + 16, -300.0f);
  UpdatePool61F00(kItem);
  EXPECT_EQ(Timer(1, 0), 1.0f);
}

TEST_F(FormationTest, TheLeaderDriftsAndSinksAndEveryMemberKeepsBelowItsHeightLimit) {
  WriteU32(kItem + 1264, 1);
  WriteF32(0x40FBEC, 0.5f);  // k1..k3
  WriteF32(0x40FBF0, 2.0f);
  WriteF32(0x40FBF4, 600.0f);
  WriteVector(kItem + 384, 6.0f, 0.0f, 0.0f, 0.0f);
  WriteF32(kItem + 1268, 1800.0f);
  UpdatePool61F00(kItem);
  // x += 1 x 6; z += 6 x k1, then d = 1/600 x k3 = 1: y -= k2 + 1, z += d x 6.
  EXPECT_EQ(ReadF32(kItem + 0), 6.0f);
  EXPECT_EQ(ReadF32(kItem + 4), -703.0f);
  EXPECT_EQ(ReadF32(kItem + 8), 9.0f);
  // Above -500 - 10 x depth the height is set to exactly that.
  WriteF32(kItem + 4, 0.0f);
  UpdatePool61F00(kItem);
  EXPECT_EQ(ReadF32(kItem + 4), -600.0f);
}

TEST_F(FormationTest, MembersSwayByTheWobbleOfTheirIndex) {
  WriteU32(kItem + 1264, 11);
  for (std::uint32_t i = 0; i < 11; ++i) {
    WriteVector(kItem + 16 * i, 0.0f, -700.0f, 0.0f, 1.0f);
    WriteF32(kItem + 1168 + 4 * i, 10.0f);
  }
  WriteVector(kItem + 384, 2.0f, 1.0f, 4.0f, 0.0f);
  WriteF32(0x2B90BC + 4 * 0, 1.0f);
  WriteF32(0x2B90BC + 4 * 6, 3.0f);
  WriteF32(0x2B90BC + 4 * 10, 5.0f);
  UpdatePool61F00(kItem);
  // s = (wobble[i] + wobble[(i + 6) AND 15]) x 0.5: x += V.x - s V.z, z += V.z + s V.x.
  EXPECT_EQ(ReadF32(kItem + 0), -6.0f);
  EXPECT_EQ(ReadF32(kItem + 8), 8.0f);
  EXPECT_EQ(ReadF32(kItem + 160), -10.0f);
  EXPECT_EQ(ReadF32(kItem + 168), 10.0f);
  EXPECT_EQ(ReadF32(kItem + 4), -699.0f);
  EXPECT_EQ(ReadF32(kItem + 164), -699.0f);
}

TEST_F(FormationTest, PositionsAddByTheFpuRule) {
  WriteU32(kItem + 1264, 1);
  WriteVector(kItem + 0, 1.0f, -700.0f, 5.0f, 1.0f);
  WriteVector(kItem + 384, 0x1.8p-24f, 0.0f, 0.0f, 0.0f);
  UpdatePool61F00(kItem);
  // The FPU add drops the aligned bits: 1.0 (the VU0 or plain add: 0x1.000002p+0).
  EXPECT_EQ(ReadF32(kItem + 0), 1.0f);
  EXPECT_EQ(ReadF32(kItem + 8), 5.0f);
}

}  // namespace
}  // namespace formation_effects_test
}  // namespace tavo::game
