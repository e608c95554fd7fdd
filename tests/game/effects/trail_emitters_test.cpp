/*
 * Exercises the emitters that put points into trails, ribbons, puffs and point rings of one effect
 * arena, and checks the arena's words at fixed offsets. An emitter called with handle -1 takes a
 * free item from its pool and returns its index; later calls pass that index back to add a point
 * or move the newest one. A full pool or a missing arena gives -1. Missile trails, unit trails and
 * the +0x267F0 item share one pool of 4096 particles, so its live count is compared after pushes
 * to catch lost particles.
 */
#include "effects/trail_emitters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effect_arena_fixture.h"
#include "guest_memory.h"
#include "guest_random_counter.h"
#include "vu0_math.h"

namespace tavo::game {
namespace trail_emitters_test {
namespace {

constexpr std::uint32_t kArena = 0x1000000;  // the fixture's arena
// Particles are 32 bytes each, 4096 of them, ending at +0x22010, where 128 words of used bits
// begin; the live count follows those bits at +0x22210.
constexpr std::uint32_t kParticles = kArena + 0x2010;
constexpr std::uint32_t kParticleLive = kArena + 0x22210;
constexpr std::uint32_t kP = 0x500000, kV = 0x500010, kQ = 0x500020;

std::vector<float> Vec(std::uint32_t a) {
  return {guest::LoadF32(a), guest::LoadF32(a + 4), guest::LoadF32(a + 8), guest::LoadF32(a + 12)};
}
// The VU0 random register's next value: the mantissa shifted left with bit
// 22 XOR bit 4 coming in at bit 0.
std::uint32_t NextVuRandom(std::uint32_t x) {
  // The exponent of 1.0 is forced in, so as a float the value lies in [1, 2), and the 2R - 3 used
  // further down covers [-1, 1).
  return (((x << 1) | (((x >> 22) ^ (x >> 4)) & 1u)) & 0x7FFFFFu) | 0x3F800000u;
}

class TrailEmittersTest : public test::EffectArenaTest {
 protected:
  void SetUp() override {
    EffectArenaTest::SetUp();
    SetMission(5);
    test::WriteGuestVector(kP, 10.0f, 20.0f, 30.0f, 1.0f);
    // The velocity points along z with length 2, so its unit vector is (0, 0, 1) and the expected
    // offsets appear in z; the w of 0.5 is carried through the sums as well.
    test::WriteGuestVector(kV, 0.0f, 0.0f, 2.0f, 0.5f);
  }
  // The particle at ring position `slot` of a trail whose ring starts at +ring.
  static std::uint32_t RingParticle(std::uint32_t item, std::uint32_t ring, std::int32_t slot) {
    // The ring holds 16-bit particle indices, each scaled here by the 32-byte particle size.
    return kParticles + 32 * ReadU16(item + ring + 2 * static_cast<std::uint32_t>(slot));
  }
  // +232 is the tail and +236 the head, the next slot to write. Adding 106 before the remainder
  // keeps the wrapped case right: head 1 and tail 105 give 2.
  static std::uint32_t Count(std::uint32_t trail) { return (ReadU32(trail + 236) - ReadU32(trail + 232) + 106) % 106; }
};

TEST_F(TrailEmittersTest, TrailParticleAddressesClampToTheLastParticle) {
  EXPECT_EQ(TrailParticleAddress(0), kArena + 0x2010);
  EXPECT_EQ(TrailParticleAddress(4095), kArena + 0x21FF0);
  EXPECT_EQ(TrailParticleAddress(4096), kArena + 0x21FF0);
  EXPECT_EQ(TrailParticleAddress(0xFFFF), kArena + 0x21FF0);
}

// ---- Particle trails
// ----------------------------------------------------------------------------

TEST_F(TrailEmittersTest, MissileTrailAddsOnEvenPushesAndMovesTheNewestOnOdd) {
  WriteF32(0x40FDA4, 0.875f);
  const std::uint32_t trail = kArena;
  std::vector<std::vector<float>> points;
  // Call 2 still adds, because a lone particle is not moved. Call 3 finds an even push count and
  // adds; call 4 finds a count of 3 and moves the newest, so the ring stays at three.
  for (int call = 1; call <= 4; ++call) {
    SCOPED_TRACE(call);
    test::WriteGuestVector(kP, 10.0f * call, 20.0f, 30.0f, 1.0f);
    EXPECT_EQ(EmitMissileTrail(call == 1 ? -1 : 0, kP, kV, 300, 1), 0);
    EXPECT_EQ(ReadU32(trail + 244), static_cast<std::uint32_t>(call));
    EXPECT_EQ(Count(trail), call < 4 ? static_cast<std::uint32_t>(call) : 3u);
    EXPECT_EQ(ReadU32(kParticleLive), Count(trail));
    // The head is the next free slot, so the newest particle is one before it; + 105 is - 1 modulo
    // 106.
    const std::uint32_t newest = RingParticle(trail, 16, (ReadU32(trail + 236) + 105) % 106);
    // 8 units behind the position along the direction.
    EXPECT_EQ(Vec(newest)[0], 10.0f * call);
    EXPECT_EQ(Vec(newest)[2], 22.0f);
    EXPECT_EQ(Vec(newest)[3], -3.0f);  // 1 + (0 + 0.5) x -8
    EXPECT_EQ(ReadF32(newest + 28), 0.875f);
    // +0: the newest particle's position before this push.
    EXPECT_EQ(Vec(trail), call == 1 ? (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}) : points.back());
    points.push_back(Vec(newest));
  }
  EXPECT_EQ(ReadU32(trail + 248), 210u);  // the length held to 210
  EXPECT_EQ(ReadU16(trail + 252), 1u);
  EXPECT_EQ(ReadU32(kArena + 8196), 1u);  // one live trail
}

TEST_F(TrailEmittersTest, JitteredPointsDriftAcrossTheDirectionFromTheVuRegister) {
  // w = 0.5 x 2 = 1, g2 = 1: the drift is 2R - 3 per axis before the cross
  // product.
  WriteF32(0x411998 + 4 * 256, 0.5f);
  // The random table is read at the index in 0x411780, here entry 256, and one draw steps the
  // index to 257.
  WriteU32(0x411780, 256);
  WriteF32(0x40FD98, 2.0f);
  WriteF32(0x40FD9C, 1.0f);
  WriteF32(0x40FDA0, 0.25f);
  WriteF32(0x40FDA4, 0.875f);
  const std::uint32_t seed = 0x3F812345u;
  sce::Vu0RandomRegister::Instance().word = seed;
  // The register steps four times in one push. With D = (dx, dy, dz) the cross product with (0, 0,
  // 2) is (2 dy, -2 dx, 0), so the drift's z drops out and only r1 and r2 enter the expected
  // result.
  const std::uint32_t r1 = NextVuRandom(seed), r2 = NextVuRandom(r1), r3 = NextVuRandom(r2), r4 = NextVuRandom(r3);
  const float dx = 2.0f * std::bit_cast<float>(r1) - 3.0f, dy = 2.0f * std::bit_cast<float>(r2) - 3.0f;
  EXPECT_EQ(EmitMissileTrail(-1, kP, kV, 100, 1), 0);
  EXPECT_EQ(sce::Vu0RandomRegister::Instance().word, r4);
  EXPECT_EQ(RandomIndex(), 257u);
  // D x (0, 0, 2), then B x 0.25 = (0, 0, -2) added; w the drift factor.
  EXPECT_EQ(Vec(kParticles + 16), (std::vector<float>{2.0f * dy, -2.0f * dx, -2.0f, 0.875f}));
  EXPECT_EQ(Vec(0x70000000), (std::vector<float>{10.0f, 20.0f, 22.0f, -3.0f}));
  // A direction whose square passes the largest float: the VU rules still give
  // a unit vector.
  test::WriteGuestVector(kQ, 0.0f, 0.0f, 2e19f, 0.0f);
  EXPECT_EQ(EmitMissileTrail(-1, kP, kQ, 100, 1), 1);
  // 2e19 squared is 4e38, above the largest float 3.4028e38, and is held to that float. Its root
  // is about 1.8447e19, so the unit length comes out as 2e19 / 1.8447e19 = 1.0842 and the step
  // back as 8 x 1.0842.
  EXPECT_EQ(ReadF32(kParticles + 32 + 8), 30.0f + -8.0f * 1.08420229f);
}

TEST_F(TrailEmittersTest, TrailLengthKeepsTheRingBelowHalfItsLimit) {
  struct Case {
    std::int32_t length;
    // The longest ring expected for a length: half of it, rounded down, less one, and not below 0.
    // 210 gives 104, 20 gives 9, 1 gives 0.
    std::uint32_t most;
  } cases[] = {{210, 104}, {20, 9}, {1, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    guest::GuestMemory::Instance().Fill(kArena, 0, 0x22214);
    std::int32_t handle = -1;
    std::uint32_t most = 0;
    // At length 210 about every second push adds, so 300 pushes carry the head round the 106-entry
    // ring.
    for (int call = 0; call < 300; ++call) {
      test::WriteGuestVector(kP, static_cast<float>(call), 20.0f, 30.0f, 1.0f);
      handle = EmitMissileTrail(handle, kP, kV, c.length, 1);
      // +0: the newest point before this push, the last call's.
      if (c.most > 0 && call > 0) ASSERT_EQ(ReadF32(kArena), static_cast<float>(call - 1)) << call;
      ASSERT_EQ(handle, 0);
      most = std::max(most, Count(kArena));
      ASSERT_EQ(ReadU32(kParticleLive), Count(kArena)) << call;  // no particle lost
    }
    EXPECT_EQ(most, c.most);
  }
  // Length 6: the third push trims the first particle away; the fourth (an odd
  // push with two particles) moves the newest, so the second stays the oldest.
  guest::GuestMemory::Instance().Fill(kArena, 0, 0x22214);
  for (int call = 0; call < 4; ++call) {
    test::WriteGuestVector(kP, static_cast<float>(call), 20.0f, 30.0f, 1.0f);
    EmitMissileTrail(call == 0 ? -1 : 0, kP, kV, 6, 1);
  }
  EXPECT_EQ(Count(kArena), 2u);
  EXPECT_EQ(ReadF32(RingParticle(kArena, 16, static_cast<std::int32_t>(ReadU32(kArena + 232)))), 1.0f);
  EXPECT_EQ(ReadF32(RingParticle(kArena, 16, static_cast<std::int32_t>((ReadU32(kArena + 236) + 105) % 106))), 3.0f);
}

TEST_F(TrailEmittersTest, AFullParticlePoolChangesOnlyTheNewestPosition) {
  EXPECT_EQ(EmitMissileTrail(-1, kP, kV, 100, 1), 0);
  // All 4096 used bits are set by hand, so the second push, which needs a new particle, cannot get
  // one. The 7s written to +0 show that the newest point is copied there even so.
  for (std::uint32_t w = 0; w < 128; ++w) WriteU32(kArena + 0x22010 + 4 * w, 0xFFFFFFFFu);
  test::WriteGuestVector(kArena, 7.0f, 7.0f, 7.0f, 7.0f);
  EXPECT_EQ(EmitMissileTrail(0, kP, kV, 100, 1), 0);
  EXPECT_EQ(Vec(kArena), (std::vector<float>{10.0f, 20.0f, 22.0f, -3.0f}));
  EXPECT_EQ(ReadU32(kArena + 244), 1u);  // the push counter stays
  EXPECT_EQ(Count(kArena), 1u);
}

TEST_F(TrailEmittersTest, ParticleTrailHandlesOfFreedTrailsGiveMinusOne) {
  EXPECT_EQ(EmitMissileTrail(-1, kP, kV, 100, 1), 0);
  EXPECT_EQ(EmitUnitTrail(-1, kP, kV, 2, 100), 0);
  // The words of used bits: +0x2000 for the missile trails, +0x267E0 for the unit trails. Clearing
  // them frees both trails while their handles are still held.
  WriteU32(kArena + 0x2000, 0);
  WriteU32(kArena + 0x267E0, 0);
  const std::uint32_t index = RandomIndex();
  EXPECT_EQ(EmitMissileTrail(0, kP, kV, 100, 1), -1);
  EXPECT_EQ(EmitUnitTrail(0, kP, kV, 2, 100), -1);
  EXPECT_EQ(ReadU32(kArena + 244), 1u);
  EXPECT_EQ(ReadU32(kArena + 0x247E0 + 244), 1u);
  EXPECT_EQ(RandomIndex(), index);
  // The used bit of the handle's own trail decides.
  EXPECT_EQ(EmitMissileTrail(-1, kP, kV, 100, 1), 0);
  EXPECT_EQ(EmitMissileTrail(-1, kP, kV, 100, 1), 1);
  // Bit 1 set and bit 0 clear: handle 1 is in use, handle 0 is not.
  WriteU32(kArena + 0x2000, 0x2);
  EXPECT_EQ(EmitMissileTrail(1, kP, kV, 100, 1), 1);
  EXPECT_EQ(EmitMissileTrail(0, kP, kV, 100, 1), -1);
  WriteU32(kArena + 0x2000, 0);
  // A missile-trail handle of 32 or more starts a new trail.
  EXPECT_EQ(EmitMissileTrail(32, kP, kV, 100, 1), 0);
  EXPECT_EQ(ReadU32(kArena + 0x2000), 1u);
  // Full pools.
  WriteU32(kArena + 0x2000, 0xFFFFFFFFu);
  WriteU32(kArena + 0x267E0, 0xFFFFFFFFu);
  EXPECT_EQ(EmitMissileTrail(-1, kP, kV, 100, 1), -1);
  EXPECT_EQ(EmitUnitTrail(-1, kP, kV, 2, 100), -1);
  // No arena.
  WriteU32(0x4106B4, 0);
  EXPECT_EQ(EmitMissileTrail(0, kP, kV, 100, 1), -1);
  EXPECT_EQ(EmitUnitTrail(-1, kP, kV, 2, 100), -1);
  EXPECT_EQ(SpawnPool268E0Effect(kP, 1, 5), -1);
  EXPECT_EQ(EmitPool267F0Effect(-1, kP, kV, 5), -1);
  EXPECT_EQ(EmitRibbonTrail(-1, kP, kV), -1);
  EXPECT_EQ(EmitPuffTrail(-1, kP, kV, 5), -1);
  EXPECT_EQ(SpawnPuff(1.0f, kP, kV, 0), -1);
  EXPECT_EQ(EmitPool38B30Effect(-1, kP), -1);
  EXPECT_EQ(SpawnPool2E4F0Effect(-1, kP, kV), -1);
  // Missile trail 0 sits at arena offset 0, so a write through a zero arena address would land in
  // these first bytes.
  for (std::uint32_t a = 0; a < 0x400; a += 4) ASSERT_EQ(ReadU32(a), 0u) << a;
}

TEST_F(TrailEmittersTest, UnitTrailPointsTrailTheUnitAndDropGroundPuffs) {
  // Distance behind the unit for each kind, 10 for kind 1 up to 50 for kind 5. The next table
  // gives the value a puff stores at +20, 101 to 103.
  for (std::uint32_t k = 1; k <= 5; ++k) WriteF32(0x405988 + 4 * k, 10.0f * k);
  for (std::uint32_t k = 1; k <= 3; ++k) WriteU32(0x4059E8 + 4 * k, 100 + k);
  WriteF32(0x40FEFC, 0.0f);
  struct Case {
    // The kind the trail keeps: 6, 7 and 0 lie outside 1 to 5 and are stored as 1, with all the
    // results of kind 1.
    std::int32_t kind, stored;
    float puff_y;  // 0: no puff
  } cases[] = {{1, 1, -330.0f}, {2, 2, -320.0f}, {3, 3, 20.0f},   {4, 4, 0.0f},
               {5, 5, 0.0f},    {6, 1, -330.0f}, {7, 1, -330.0f}, {0, 1, -330.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    guest::GuestMemory::Instance().Fill(kArena, 0, 402848);
    EXPECT_EQ(EmitUnitTrail(-1, kP, kV, c.kind, 500), 0);
    const std::uint32_t trail = kArena + 0x247E0;
    EXPECT_EQ(ReadU16(trail + 252), static_cast<std::uint32_t>(c.stored));
    EXPECT_EQ(ReadU32(trail + 248), 210u);
    // position - f x unit(velocity) + velocity, w: 1 - f x 0.5 + 0.5; the drift
    // (0, 0, 0, 1).
    const float f = 10.0f * c.stored;
    // For kind 2, f = 20: z = 30 - 20 + 2 = 12 and w = 1 - 10 + 0.5 = -8.5.
    EXPECT_EQ(Vec(kParticles), (std::vector<float>{10.0f, 20.0f, 30.0f - f + 2.0f, 1.0f - f * 0.5f + 0.5f}));
    EXPECT_EQ(Vec(kParticles + 16), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(ReadU32(kArena + 161000), c.puff_y == 0.0f ? 0u : 1u);
    if (c.puff_y != 0.0f) {
      const std::uint32_t puff = kArena + 0x268E0;
      EXPECT_EQ(Vec(puff), (std::vector<float>{10.0f, c.puff_y, 30.0f, 1.0f}));
      EXPECT_EQ(ReadU16(puff + 24), static_cast<std::uint32_t>(c.stored));
      EXPECT_EQ(ReadU32(puff + 20), 100u + c.stored);
      EXPECT_EQ(ReadU16(puff + 26), 4u * c.stored + 4);
    }
    EXPECT_EQ(Vec(kP), (std::vector<float>{10.0f, 20.0f, 30.0f, 1.0f}));  // the caller's position kept
    // Later calls: kind 1 and 2 puffs only on ages that are multiples of 30,
    // kind 3 never again.
    for (std::int32_t age : {29, 30}) {
      // The age is set by hand. Age 29 drops no puff for the kinds here, and age 30 only for kinds
      // 1 and 2, so those end with two puffs, kind 3 with one, and 4 and 5 with none.
      WriteU32(trail + 240, static_cast<std::uint32_t>(age));
      EmitUnitTrail(0, kP, kV, c.kind, 500);
    }
    const std::uint32_t puffs = c.stored <= 2 ? 2 : (c.stored == 3 ? 1 : 0);
    EXPECT_EQ(ReadU32(kArena + 161000), puffs);
  }
  // Low units drop no puffs.
  guest::GuestMemory::Instance().Fill(kArena, 0, 402848);
  test::WriteGuestVector(kQ, 0.0f, -2000.0f, 0.0f, 1.0f);
  EmitUnitTrail(-1, kQ, kV, 1, 100);
  EXPECT_EQ(ReadU32(kArena + 161000), 0u);
}

TEST_F(TrailEmittersTest, Pool268E0TakesTheGivenValueAndAStartFrame) {
  // The range of the random part of the start frame: 100 / 512 x 1000 = 195.3 is cut to 195, and
  // with the counter at 50 the frame is 245.
  WriteF32(0x40FEFC, 1000.0f);
  WriteU32(kArena + 402588, 50);
  WriteU32(0x411780, 100);
  // The fill shows which words a spawn leaves alone, such as +32. The used bits and the live count
  // lie right after the 64 items of 48 bytes and are zeroed apart.
  guest::GuestMemory::Instance().Fill(kArena + 0x268E0, 0xA5, 64 * 48);
  WriteU32(kArena + 160992, 0);
  WriteU32(kArena + 160996, 0);
  WriteU32(kArena + 161000, 0);
  EXPECT_EQ(SpawnPool268E0Effect(kP, 2, 77), 0);
  const std::uint32_t item = kArena + 0x268E0;
  EXPECT_EQ(Vec(item), (std::vector<float>{10.0f, 20.0f, 30.0f, 1.0f}));
  EXPECT_EQ(ReadU32(item + 16), 0u);
  EXPECT_EQ(ReadU32(item + 20), 77u);
  EXPECT_EQ(ReadU16(item + 24), 2u);
  EXPECT_EQ(ReadU16(item + 26), 12u);
  EXPECT_EQ(ReadU32(item + 28),
            195u + 50u);  // uint(100/512 x 1000) + the counter
  EXPECT_EQ(ReadU32(item + 32), 0xA5A5A5A5u);
  for (std::uint32_t w = 0; w < 2; ++w) WriteU32(kArena + 160992 + 4 * w, 0xFFFFFFFFu);
  EXPECT_EQ(SpawnPool268E0Effect(kP, 2, 77), -1);
  // One draw for the spawn that worked, none for the one refused by the full pool.
  EXPECT_EQ(RandomIndex(), 101u);
}

TEST_F(TrailEmittersTest, Pool267F0IsASingletonThatAddsAParticleEveryThirtyTwoFrames) {
  for (std::uint32_t k = 1; k <= 5; ++k) WriteF32(0x405988 + 4 * k, 1.0f);
  const std::uint32_t item = kArena + 0x267F0;
  EXPECT_EQ(EmitPool267F0Effect(-1, kP, kV, 5), 0);
  EXPECT_EQ(EmitPool267F0Effect(-1, kP, kV, 5), -1);  // taken
  EXPECT_EQ(ReadU32(item + 204), 2048u);
  EXPECT_EQ(ReadU16(item + 208), 5u);
  // +212 holds the handle of a unit trail; -1 means that none is attached until kind 4 starts one.
  EXPECT_EQ(ReadU32(item + 212), 0xFFFFFFFFu);
  // Kind 5: position - (0, -200, 0, 1) + velocity.
  EXPECT_EQ(Vec(kParticles), (std::vector<float>{10.0f, 220.0f, 32.0f, 0.5f}));
  EXPECT_EQ(Vec(item + 16), (std::vector<float>{10.0f, 220.0f, 32.0f, 0.5f}));
  EXPECT_EQ(Vec(item), (std::vector<float>{10.0f, 20.0f, 30.0f, 1.0f}));
  EXPECT_EQ(ReadU32(kParticleLive), 1u);
  // Frames 1..31 move the newest particle; frame 32 adds one. +0 keeps the
  // first position.
  test::WriteGuestVector(kQ, 1.0f, 2.0f, 3.0f, 1.0f);
  WriteU32(item + 192, 5);
  EXPECT_EQ(EmitPool267F0Effect(0, kQ, kV, 5), 0);
  EXPECT_EQ(ReadU32(kParticleLive), 1u);
  EXPECT_EQ(Vec(kParticles)[1], 202.0f);
  WriteU32(item + 192, 64);
  EXPECT_EQ(EmitPool267F0Effect(0, kQ, kV, 5), 0);
  EXPECT_EQ(ReadU32(kParticleLive), 2u);
  EXPECT_EQ(ReadU32(item + 188), 2u);
  EXPECT_EQ(ReadU32(item + 196), 3u);
  EXPECT_EQ(Vec(item), (std::vector<float>{10.0f, 20.0f, 30.0f, 1.0f}));
  EXPECT_EQ(Vec(item + 32), (std::vector<float>{0.0f, 0.0f, 2.0f, 0.5f}));
  // A full ring of 64: the tail moves on and the oldest particle is freed.
  for (int call = 0; call < 62; ++call) {
    WriteU32(item + 192, 32);
    EmitPool267F0Effect(0, kQ, kV, 5);
  }
  // The ring held two particles, and 62 more take the head from 2 round to 0, where it meets the
  // tail. Head equal to tail cannot stand for a full ring, so the tail moves to 1 and 63 particles
  // remain.
  EXPECT_EQ(ReadU32(item + 188), 0u);
  EXPECT_EQ(ReadU32(item + 184), 1u);
  EXPECT_EQ(ReadU32(kParticleLive), 63u);
  EXPECT_EQ(ReadU32(kArena + 0x22010), 0xFFFFFFFEu);  // particle 0 freed
  // The newest (ring slot 63) follows the emitter between the 32-frame steps.
  WriteU32(item + 192, 33);
  test::WriteGuestVector(kQ, 9.0f, 2.0f, 3.0f, 1.0f);
  EmitPool267F0Effect(0, kQ, kV, 5);
  EXPECT_EQ(ReadF32(RingParticle(item, 52, 63)), 9.0f);
  EXPECT_EQ(ReadU32(kParticleLive), 63u);
  WriteU32(item + 192, 64);
  // Kind 4: 200 behind along the velocity, and a unit trail of kind 4 driven
  // from +212.
  EXPECT_EQ(EmitPool267F0Effect(0, kP, kV, 4), 0);
  EXPECT_EQ(Vec(item + 16), (std::vector<float>{10.0f, 20.0f, 30.0f - 200.0f + 2.0f, 1.0f - 100.0f + 0.5f}));
  EXPECT_EQ(ReadU32(item + 200), 1u);
  EXPECT_EQ(ReadU32(item + 212), 0u);
  EXPECT_EQ(ReadU16(kArena + 0x247E0 + 252), 4u);
  EXPECT_EQ(ReadU32(kArena + 0x247E0 + 248), 210u);
}

// ---- Ribbons, puff trails, puffs and point rings
// ---------------------------------------------

TEST_F(TrailEmittersTest, RibbonsStartWithTwoEqualSlotsAndKeepAtMostSixteen) {
  WriteF32(0x40EDC8, 2.0f);
  WriteF32(0x40EDCC, 0.5f);
  const std::uint32_t item = kArena + 0x4A830;
  EXPECT_EQ(EmitRibbonTrail(-1, kP, kV), 0);
  EXPECT_EQ(ReadU16(item + 522), 1u);
  EXPECT_EQ(ReadU16(item + 520), 0u);
  EXPECT_EQ(ReadU32(item + 516), 1u);
  EXPECT_EQ(ReadU32(item + 512), 0u);
  // The two position slots start equal, but the velocity slots differ: slot 0 is scaled by
  // 0x40EDC8's 2, slot 1 by 0x40EDCC's 0.5, so z = 2 gives 4 and 1.
  EXPECT_EQ(Vec(item), Vec(item + 16));
  EXPECT_EQ(Vec(item + 256), (std::vector<float>{0.0f, 0.0f, 4.0f, 0.5f}));  // scaled by 2, w kept
  EXPECT_EQ(Vec(item + 256 + 16), (std::vector<float>{0.0f, 0.0f, 1.0f, 0.5f}));
  // Calls 2..4 move slot 1; call 5 steps the head.
  test::WriteGuestVector(kQ, 1.0f, 2.0f, 3.0f, 4.0f);
  for (int call = 2; call <= 4; ++call) EXPECT_EQ(EmitRibbonTrail(0, kQ, kV), 0);
  EXPECT_EQ(ReadU16(item + 522), 1u);
  EXPECT_EQ(Vec(item + 16), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
  EXPECT_EQ(Vec(item), (std::vector<float>{10.0f, 20.0f, 30.0f, 1.0f}));
  // The head steps at calls 5, 9 and so on to 61, 15 steps from 1 to 16. It reads as 16, not 0,
  // though there are only 16 slots and the next one in turn is slot 0.
  for (int call = 5; call <= 61; ++call) EXPECT_EQ(EmitRibbonTrail(0, kQ, kV), 0);
  // 16 head steps: the last reaches the tail's slot and pushes it on.
  EXPECT_EQ(ReadU16(item + 522), 16u);
  EXPECT_EQ(ReadU16(item + 520), 1u);
  EXPECT_EQ(ReadU32(kArena + 372800), 1u);
  // Full pool.
  for (std::uint32_t w = 0; w < 4; ++w) WriteU32(kArena + 372784 + 4 * w, 0xFFFFFFFFu);
  EXPECT_EQ(EmitRibbonTrail(-1, kP, kV), -1);
  EXPECT_EQ(ReadU32(item + 127 * 528 + 516), 0u);  // nothing written
}

TEST_F(TrailEmittersTest, PuffTrailsKeepTenPointsAndTheVelocityLength) {
  const std::uint32_t item = kArena + 0x274F0;
  test::WriteGuestVector(kQ, 5.0f, 6.0f, 7.0f, 9.0f);
  test::WriteGuestVector(kV, 3.0f, 0.0f, 4.0f, 0.0f);
  EXPECT_EQ(EmitPuffTrail(-1, kQ, kV, 500), 0);
  // The w in the caller's vector is set to 1, yet +176 holds the 9, so that copy takes the value
  // from before the change.
  EXPECT_EQ(ReadF32(kQ + 12), 1.0f);  // the caller's w
  EXPECT_EQ(Vec(item + 176), (std::vector<float>{5.0f, 6.0f, 7.0f, 9.0f}));
  EXPECT_EQ(Vec(item), (std::vector<float>{5.0f, 6.0f, 7.0f, 1.0f}));
  EXPECT_EQ(ReadU32(item + 168), 1u);
  // The given 500 is held to 120, while the 50 of the later calls is stored as it is.
  EXPECT_EQ(ReadU32(item + 216), 120u);
  EXPECT_EQ(ReadF32(item + 220), 32.0f);
  EXPECT_EQ(ReadF32(item + 224), 5.0f);
  EXPECT_EQ(ReadU32(item + 212), 1u);
  // A second point is added; then, off the twelfth frames, the newest moves.
  EXPECT_EQ(EmitPuffTrail(0, kP, kV, 50), 0);
  EXPECT_EQ(ReadU32(item + 168), 2u);
  WriteU32(item + 208, 5);
  test::WriteGuestVector(kQ, 1.0f, 1.0f, 1.0f, 0.0f);
  EXPECT_EQ(EmitPuffTrail(0, kQ, kV, 50), 0);
  EXPECT_EQ(ReadU32(item + 168), 2u);
  EXPECT_EQ(Vec(item + 16), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(ReadU32(item + 216), 50u);
  WriteU32(item + 208, 24);
  // Age 24 is a multiple of 12, so all nine calls add. The head goes from 2 up to 9, then to 0 and
  // 1; it meets the tail at 0 and again at 1, which leaves the tail at 2.
  for (int call = 0; call < 9; ++call) EmitPuffTrail(0, kQ, kV, 50);
  EXPECT_EQ(ReadU32(item + 168), 1u);  // wrapped; the tail pushed on
  EXPECT_EQ(ReadU32(item + 164), 2u);
  // The length by the FPU rules: a denormal square is flushed.
  test::WriteGuestVector(kV, 1e-20f, 0.0f, 0.0f, 0.0f);
  EmitPuffTrail(0, kQ, kV, 50);
  EXPECT_EQ(ReadF32(item + 224), 0.0f);
  for (std::uint32_t w = 0; w < 1; ++w) WriteU32(kArena + 164848, 0xFFFF);
  EXPECT_EQ(EmitPuffTrail(-1, kQ, kV, 50), -1);
  EXPECT_EQ(ReadU32(item + 15 * 240 + 212), 0u);  // nothing written
}

TEST_F(TrailEmittersTest, PuffsTakeAVariantAndModeOneMovesAlongTheVector) {
  WriteF32(0x40FF70, 3.0f);
  // With 0x40FF70 at 3, mode 1 gives (10 + 3, 20 - 6, 30) and keeps w at 1 instead of adding 3 x
  // 7.
  test::WriteGuestVector(kV, 1.0f, -2.0f, 1e-20f, 7.0f);
  struct Case {
    std::int32_t mode;
    float table;
    // The random value times 4, rounded down: 0.99 gives 3, 0.5 gives 2, 0 gives 0.
    std::int32_t variant;
    std::vector<float> position;
  } cases[] = {{0, 0.0f, 0, {10.0f, 20.0f, 30.0f, 1.0f}},
               {1, 0.99f, 3, {13.0f, 14.0f, 30.0f, 1.0f}},
               {2, 0.5f, 2, {10.0f, 20.0f, 30.0f, 1.0f}}};
  std::int32_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WriteF32(0x411998, c.table);
    WriteU32(0x411780, 0);
    EXPECT_EQ(SpawnPuff(4.5f, kP, kV, c.mode), index);
    const std::uint32_t item = kArena + 0x28400 + 48 * static_cast<std::uint32_t>(index++);
    EXPECT_EQ(Vec(item), c.position);
    EXPECT_EQ(Vec(item + 16), Vec(kV));
    EXPECT_EQ(ReadU32(item + 32), 0u);
    EXPECT_EQ(ReadF32(item + 36), 4.5f);
    EXPECT_EQ(ReadU32(item + 40), static_cast<std::uint32_t>(c.variant));
    EXPECT_EQ(ReadU32(item + 44), static_cast<std::uint32_t>(c.mode));
    EXPECT_EQ(RandomIndex(), 1u);
  }
  for (std::uint32_t w = 0; w < 8; ++w) WriteU32(kArena + 177152 + 4 * w, 0xFFFFFFFFu);
  EXPECT_EQ(SpawnPuff(1.0f, kP, kV, 0), -1);
  // Still 1: no random value is drawn once the pool is full.
  EXPECT_EQ(RandomIndex(), 1u);
}

TEST_F(TrailEmittersTest, PointRingsOfThreeAndOfTwelve) {
  // +0x38B30: every call stores a point; the tail follows a full ring.
  const std::uint32_t ring3 = kArena + 0x38B30;
  for (int call = 1; call <= 4; ++call) {
    test::WriteGuestVector(kQ, static_cast<float>(call), 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(EmitPool38B30Effect(call == 1 ? -1 : 0, kQ), 0);
  }
  // Calls 1 to 3 fill slots 0 to 2 and the head wraps to the tail, so the tail goes to 1; call 4
  // overwrites slot 0 and pushes the tail to 2. Slot 1 still holds 2.0 but is outside the ring.
  EXPECT_EQ(ReadU32(ring3 + 56), 1u);
  EXPECT_EQ(ReadU32(ring3 + 52), 2u);
  EXPECT_EQ(ReadU32(ring3 + 68), 4u);
  EXPECT_EQ(ReadF32(ring3), 4.0f);
  EXPECT_EQ(ReadF32(ring3 + 16), 2.0f);
  EXPECT_EQ(ReadF32(ring3 + 32), 3.0f);
  // +0x2E4F0: points only during the first 12 calls, odd counts moving the
  // newest.
  WriteF32(0x40FDB8, 0.0f);
  const std::uint32_t ring12 = kArena + 0x2E4F0;
  for (int call = 1; call <= 20; ++call) {
    test::WriteGuestVector(kQ, static_cast<float>(call), 0.0f, 0.0f, 1.0f);
    test::WriteGuestVector(kV, 0.0f, static_cast<float>(call), 0.0f, 1.0f);
    EXPECT_EQ(SpawnPool2E4F0Effect(call == 1 ? -1 : 0, kQ, kV), 0);
  }
  EXPECT_EQ(ReadU32(ring12 + 244), 20u);
  EXPECT_EQ(ReadU32(ring12 + 200), 6u);
  EXPECT_EQ(ReadU32(ring12 + 196), 0u);
  // Odd calls up to 11 open a slot and even calls up to 12 move it, so slot k ends with x = 2k +
  // 2. From call 13 on the six points stay, while +208 and +224 still follow the arguments.
  for (std::uint32_t slot = 0; slot < 6; ++slot) EXPECT_EQ(ReadF32(ring12 + 16 * slot), 2.0f * slot + 2.0f) << slot;
  EXPECT_EQ(ReadF32(ring12 + 208), 20.0f);
  EXPECT_EQ(ReadF32(ring12 + 224 + 4), 20.0f);
  EXPECT_EQ(ReadU32(ring12 + 260), 12u);
  // Full pools.
  for (std::uint32_t w = 0; w < 2; ++w) WriteU32(kArena + 237360 + 4 * w, 0xFFFFFFFFu);
  WriteU32(kArena + 198384, 0xFFFFFFFFu);
  EXPECT_EQ(EmitPool38B30Effect(-1, kQ), -1);
  EXPECT_EQ(SpawnPool2E4F0Effect(-1, kQ, kV), -1);
}

}  // namespace
}  // namespace trail_emitters_test
}  // namespace tavo::game
