/*
 * Moves one formation item a frame further, working directly on the guest record whose field
 * offsets stand below. Running burst timers and the age go up first, then the distance of each
 * member to member 0 is measured against a wanted distance, and only then are positions changed.
 * Member 0 leads: the others share its velocity, scaled by depth, and add their own burst
 * velocities. A timer of 0 means no burst on that axis, and a positive one counts the frames of
 * the running burst.
 */
#include "effects/formation_effects.h"

#include <array>
#include <cmath>

#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU16;
using guest::StoreF32;

namespace {

// Byte offsets in the item. Positions, velocities and timers are arrays of 24 records of 16 bytes
// (24 x 16 = 384), and the depths are 24 packed floats, so raising kMaxMembers would make the
// arrays overlap.
constexpr std::uint32_t kPositions = 0;
constexpr std::uint32_t kVelocities = 384;
constexpr std::uint32_t kTimers = 768;
constexpr std::uint32_t kAxis = 1152;
constexpr std::uint32_t kDepths = 1168;
constexpr std::uint32_t kMemberCount = 1264;
constexpr std::uint32_t kAge = 1268;
constexpr std::uint32_t kPhase = 1272;
constexpr std::int32_t kMaxMembers = 24;

constexpr std::uint32_t kRandomVectors = 0x2B91C0u;  // 128 x (x, y, z, 1.0)
constexpr std::uint32_t kWobble = 0x2B90BCu;         // 16 floats
constexpr std::uint32_t kBurstGains = 0x40FBE0u;     // K0..K2
constexpr std::uint32_t kLeaderDrift = 0x40FBECu;    // k1..k3

// Address of component k of member i: the timer of member 2 on axis 1 lies at item + 768 + 32 + 4
// = item + 804.
std::uint32_t Member(std::uint32_t item, std::uint32_t field, std::int32_t i, std::uint32_t k) {
  return item + field + 16 * static_cast<std::uint32_t>(i) + 4 * k;
}
// The mask wraps the index into the 128 vectors, so phase + i may run past 127.
float RandomVector(std::uint32_t j, std::uint32_t k) { return LoadF32(kRandomVectors + 16 * (j & 0x7Fu) + 4 * k); }
float Wobble(std::uint32_t j) { return LoadF32(kWobble + 4 * (j & 15u)); }
void AddTo(std::uint32_t address, float value) { StoreF32(address, FpuAdd(LoadF32(address), value)); }

}  // namespace

std::int32_t UpdatePool61F00(std::uint32_t item) {
  std::int32_t n = LoadS32(item + kMemberCount);
  if (n > kMaxMembers) {
    // The item holds 24 members; a larger count would run past it.
    LogOnce("effect:UpdatePool61F00-member-count", platform::kLogWarn, "game",
            "UpdatePool61F00: member count %d above the item's 24; 24 are moved", n);
    n = kMaxMembers;
  }
  const float age = FpuAdd(LoadF32(item + kAge), 1.0f);
  StoreF32(item + kAge, age);
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::uint32_t timer = Member(item, kTimers, i, k);
      // Idle timers stay at exactly 0, which the burst start below tests for.
      if (LoadF32(timer) > 0.0f) AddTo(timer, 1.0f);
    }
  }
  if (age >= 2400.0f) return 1;

  // The formation as it stands before anything moves.
  std::array<float, 3 * kMaxMembers> distance{};
  // Both arrays are filled before the move loop because that loop moves member 0 first; measuring
  // there would compare the others with a leader already one step ahead.
  std::array<float, 3 * kMaxMembers> wanted{};
  const std::uint32_t phase = LoadU16(item + kPhase);
  const float s0 = LoadF32(item + kDepths);
  for (std::int32_t i = 0; i < n; ++i) {
    const float si = LoadF32(item + kDepths + 4 * static_cast<std::uint32_t>(i));
    for (std::uint32_t k = 0; k < 3; ++k) {
      distance[3 * i + k] =
          std::fabs(FpuSub(LoadF32(Member(item, kPositions, 0, k)), LoadF32(Member(item, kPositions, i, k))));
      // With s0 = 10, si = 5 and an axis component of 1, the member belongs 5 x 28 = 140 from the
      // leader before the random spread is added.
      const float along_axis = FpuSub(s0, si) * 28.0f * LoadF32(item + kAxis + 4 * k);
      const float spread = FpuSub(RandomVector(phase, k), RandomVector(phase + static_cast<std::uint32_t>(i), k)) * 320.0f;
      wanted[3 * i + k] = std::fabs(FpuAdd(along_axis, spread));
    }
  }

  const float vx = LoadF32(item + kVelocities + 0);
  const float vy = LoadF32(item + kVelocities + 4);
  const float vz = LoadF32(item + kVelocities + 8);
  for (std::int32_t i = 0; i < n; ++i) {
    const float si = LoadF32(item + kDepths + 4 * static_cast<std::uint32_t>(i));
    float acc[3] = {0.0f, 0.0f, 0.0f};
    if (i >= 1) {
      // Bursts start when a member strays more than 8 times its wanted distance.
      for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t timer = Member(item, kTimers, i, k);
        // A wanted distance of 50 starts a burst only beyond 400, and a running burst is not
        // restarted.
        if (LoadF32(timer) == 0.0f && wanted[3 * i + k] * 8.0f < distance[3 * i + k]) {
          StoreF32(timer, 1.0f);
          // The gap keeps its sign, so the burst velocity takes its direction from it; the
          // leader's position read here already includes this frame's move.
          const float gap = FpuSub(LoadF32(Member(item, kPositions, 0, k)), LoadF32(Member(item, kPositions, i, k)));
          StoreF32(Member(item, kVelocities, i, k), gap * LoadF32(kBurstGains + 4 * k));
        }
      }
      // Each running burst ramps up, holds and ramps down.
      for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t timer = Member(item, kTimers, i, k);
        const float t = LoadF32(timer);
        if (!(t > 0.0f)) continue;
        const float v = LoadF32(Member(item, kVelocities, i, k));
        // The ramp down lasts scaled + 120 frames from 400. With si = s0 / 2, scaled is 60, the
        // ramp takes 180 frames, and the factor reaches 0 at 580, just where the burst is ended
        // below.
        const float scaled = si * 120.0f / s0;
        if (t < 60.0f) {
          acc[k] = t * v / 60.0f;
        } else if (t <= 400.0f) {
          acc[k] = v;
        } else {
          acc[k] = FpuSub(1.0f, FpuSub(t, 400.0f) / FpuAdd(scaled, 120.0f)) * v;
        }
        if (FpuAdd(scaled, 520.0f) <= t) {
          StoreF32(timer, 0.0f);
          StoreF32(Member(item, kVelocities, i, k), 0.0f);
        }
      }
    }
    // Drift with the leader's velocity and sway.
    const float m = FpuAdd(s0, si) * 0.5f / s0;
    // The leader gets m = 1, while a member of half its depth gets 0.75. The sway (-vz, vx) is
    // perpendicular to the horizontal velocity, and its strength depends on the member's index,
    // not on the age.
    const auto u = static_cast<std::uint32_t>(i);
    const float s = FpuAdd(Wobble(u), Wobble(u + 6)) * 0.5f;
    const std::uint32_t px = Member(item, kPositions, i, 0);
    const std::uint32_t py = Member(item, kPositions, i, 1);
    const std::uint32_t pz = Member(item, kPositions, i, 2);
    AddTo(px, FpuAdd(m * vx, s * -vz));
    AddTo(py, m * vy);
    AddTo(pz, FpuAdd(m * vz, s * vx));
    if (i == 0) {
      const float k1 = LoadF32(kLeaderDrift);
      AddTo(px, vz * k1);
      AddTo(pz, vx * k1);
      StoreF32(py, FpuSub(LoadF32(py), LoadF32(kLeaderDrift + 4)));
      if (age > 1800.0f) {
        // Grows from 0 at age 1800 to the full third drift constant at 2400; at age 2100 it is
        // half of it.
        const float d = FpuSub(age, 1800.0f) / 600.0f * LoadF32(kLeaderDrift + 8);
        StoreF32(py, FpuSub(LoadF32(py), 1.0f));
        AddTo(pz, d * vx);
        AddTo(px, vz * d);
      }
    } else {
      AddTo(px, acc[0]);
      AddTo(py, acc[1]);
      AddTo(pz, acc[2]);
    }
    // Upper bound for y, applied after all moves: a member with si = 5 is held at -550 or below.
    const float limit = FpuSub(-500.0f, si * 10.0f);
    if (limit < LoadF32(py)) StoreF32(py, limit);
  }
  return 0;
}

}  // namespace tavo::game
