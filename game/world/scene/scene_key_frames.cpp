/*
 * Plays a scene model's animation and leaves every joint's world matrix in guest memory. The slot
 * in state 1 is sampled into scratchpad matrices and, when a slot is in state 2, blended with that
 * slot's matrices by its weight. Only then do the slot times advance, so a call shows the stored
 * time and prepares the next one; a second call in a frame would move the animation twice. The
 * sampled matrices are finally copied to the joints, multiplied down the parent chains and placed
 * by the root.
 */
#include "world/scene/scene_key_frames.h"

#include <array>

#include "framework/guest_frame.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "translated_registry.h"
#include "vu0_math.h"
#include "world/scene/scene_animation.h"
#include "world/scene/scene_records.h"

namespace tavo::game {

namespace {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::VuAdd;
using guest::VuDiv;
using guest::VuMul;
using guest::VuSqrt;
using guest::VuSub;

namespace st = scene_anim_state_field;
namespace sl = scene_anim_slot_field;
namespace jf = scene_joint_field;
namespace tb = scene_track_block_field;

// Four vectors of four floats. At 64 joints an array fills 0x1000 bytes, exactly the distance
// between the two scratchpad arrays, so a higher joint limit would run one into the other.
constexpr std::uint32_t kMatrixSize = 64;

// The state's joint count, bounded by the 64 joint matrices.
std::int32_t JointCount(std::uint32_t state) {
  // An impossible count is refused outright rather than cut: 65 gives 0, not 64, and every loop
  // over the joints then does nothing.
  const std::int32_t count = LoadS16(state + st::kJointCount);
  if (count >= 0 && count <= kMaxSceneJoints) return count;
  LogOnce("scene:joint-count-state", platform::kLogWarn, "game",
          "scene animation state holds %d joints: none animated", count);
  return 0;
}

// The lowest slot index wins when several share the state; -1 means that none has it.
std::int32_t FirstSlotInState(std::uint32_t state, std::int16_t slot_state) {
  for (std::int32_t k = 0; k < kSceneAnimSlotCount; ++k) {
    if (LoadS16(SceneAnimSlot(state, k) + sl::kState) == slot_state) return k;
  }
  return -1;
}

using Vec = std::array<float, 4>;

Vec LoadVec(std::uint32_t a) { return {LoadF32(a), LoadF32(a + 4), LoadF32(a + 8), LoadF32(a + 12)}; }
void StoreVec(std::uint32_t a, const Vec& v) {
  for (std::uint32_t i = 0; i < 4; ++i) StoreF32(a + 4 * i, v[i]);
}

// Adds x and y first and z last; keep this order, as float sums can differ in their last bits when
// regrouped.
float Dot3(const Vec& a, const Vec& b) { return VuAdd(VuAdd(VuMul(a[0], b[0]), VuMul(a[1], b[1])), VuMul(a[2], b[2])); }

// xyz scaled by 1 / sqrt(x^2 + y^2 + z^2); w as given.
Vec Normalised(const Vec& v, float w) {
  const float inverse = VuDiv(1.0f, VuSqrt(Dot3(v, v)));
  return {VuMul(v[0], inverse), VuMul(v[1], inverse), VuMul(v[2], inverse), w};
}

// A track: key count, count + 1 times, then the keys of three values.
struct TrackView {
  // All values are 16 bits wide. A track of 3 keys has four times at offset 2, its keys at offset
  // 10 and the next track at offset 28. An empty track still holds one time and takes 4 bytes.
  std::uint32_t at;
  std::int32_t keys;  // 0 for a count below 0
  std::uint32_t times() const { return at + 2; }
  std::uint32_t key(std::int32_t k) const {
    return at + 4 + 2 * static_cast<std::uint32_t>(keys) + 6 * static_cast<std::uint32_t>(k);
  }
  std::uint32_t next() const { return at + 4 + 8 * static_cast<std::uint32_t>(keys); }
};

// Reading a negative count as 0 also fixes how far next() moves, so the walk steps over 4 bytes
// instead of going backwards.
TrackView ReadTrack(std::uint32_t at) {
  std::int32_t keys = LoadS16(at);
  if (keys < 0) {
    LogOnce("scene:track-keys", platform::kLogWarn, "game", "scene animation track of %d keys read as empty", keys);
    keys = 0;
  }
  return {at, keys};
}

// The unit matrix turned by a key's three values times the multiplier.
void KeyRotation(std::uint32_t dst, std::uint32_t key, float multiplier, std::uint32_t angles) {
  // The angles go through a quadword of guest memory supplied by the caller, since the rotation
  // helper takes an address. Its contents are overwritten on each call.
  for (std::uint32_t c = 0; c < 3; ++c) {
    StoreF32(angles + 4 * c, VuMul(guest::VuIntToFloat(LoadS16(key + 2 * c)), multiplier));
  }
  StoreF32(angles + 12, 0.0f);
  sce::MakeUnitMatrix(dst);
  sce::RotateMatrixByAngles(dst, dst, angles);
}

}  // namespace

std::int32_t FindKeyInterval(std::uint32_t times, std::int32_t count, std::int32_t frame, std::int32_t total) {
  if (count <= 0) return 0;
  auto time_at = [times](std::int32_t i) -> std::int32_t { return LoadS16(times + 2 * static_cast<std::uint32_t>(i)); };
  // The time behind the last key marks the end of the track. The lower clamp comes second, so an
  // end of 0, which turns the frame into -1, still yields frame 0.
  const std::int32_t end = time_at(count);
  if (frame >= end) frame = end - 1;
  if (frame < 0) frame = 0;

  std::int32_t guess = 0;
  if (total != 0) {
    // Assumes evenly spread keys. With times 0, 20, 22, 24, 40, frame 21 and a total of 40, the
    // guess is 4 x 21 / 40 = 2. Key 2 starts at 22, so hi becomes 2 and the next guess is 21 x 2 /
    // 22 = 1, whose interval 20 to 22 fits.
    guess = count * frame / total;
  } else {
    LogOnce("scene:key-total", platform::kLogWarn, "game", "scene animation track block of 0 frames");
  }
  // The search starts as if the first key were at time 0 and the end at total. Data that breaks
  // this can push the guess out of range, which ends the loop and leaves the answer to the scan.
  std::int32_t lo = 0, lo_time = 0, hi = count, hi_time = total;
  // An interpolation search narrows [lo, hi) each step; data out of order
  // can stall it, so it is bounded and then falls back to a plain scan.
  for (std::int32_t step = 0; step <= count && guess >= lo && guess < hi; ++step) {
    const std::int32_t t = time_at(guess);
    if (frame < t) {
      hi = guess;
      hi_time = t;
    } else if (frame < time_at(guess + 1)) {
      return guess;
    } else {
      lo = guess + 1;
      lo_time = time_at(lo);
    }
    // Equal times at both ends would make the next line divide by zero.
    if (hi_time == lo_time) break;
    guess = lo + (frame - lo_time) * (hi - lo) / (hi_time - lo_time);
  }
  LogOnce("scene:key-search", platform::kLogWarn, "game",
          "scene animation key times out of order or not covering frame %d", frame);
  std::int32_t found = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // Does not stop at the first later time, so in an unordered list the highest matching index
    // wins.
    if (time_at(i) <= frame) found = i;
  }
  return found;
}

// All sixteen values are computed into locals before the first store, which is what allows dst to
// be one of the inputs.
void BlendMatrices(std::uint32_t dst, std::uint32_t a, std::uint32_t b, float t) {
  const float u = VuSub(1.0f, t);
  std::array<Vec, 4> m;
  for (std::uint32_t c = 0; c < 4; ++c) {
    const Vec va = LoadVec(a + 16 * c), vb = LoadVec(b + 16 * c);
    for (std::uint32_t i = 0; i < 4; ++i) m[c][i] = VuAdd(VuMul(va[i], u), VuMul(vb[i], t));
  }
  const Vec r0 = Normalised(m[0], m[0][3]);
  const float d = Dot3(r0, m[1]);
  // Removes the part of the second vector that lies along the first. With r0 = (1, 0, 0) and a
  // blended (0.6, 0.8, 0), d is 0.6, which leaves (0, 0.8, 0) and, normalised, (0, 1, 0).
  const Vec r1 = Normalised({VuSub(m[1][0], VuMul(r0[0], d)), VuSub(m[1][1], VuMul(r0[1], d)),
                             VuSub(m[1][2], VuMul(r0[2], d)), 0.0f},
                            VuSub(m[1][3], VuMul(m[0][3], d)));
  // The blended third vector is dropped. The product of two unit vectors at right angles already
  // has unit length, so it needs no normalising.
  const Vec r2 = {VuSub(VuMul(r0[1], r1[2]), VuMul(r1[1], r0[2])), VuSub(VuMul(r0[2], r1[0]), VuMul(r1[2], r0[0])),
                  VuSub(VuMul(r0[0], r1[1]), VuMul(r1[0], r0[1])), 0.0f};
  StoreVec(dst + 0, r0);
  StoreVec(dst + 16, r1);
  StoreVec(dst + 32, r2);
  StoreVec(dst + 48, m[3]);
}

// The track block stores one translation track per tracked joint, followed by one rotation track
// per tracked joint. Tracks vary in length and have no index, so p must pass through all of the
// first group to find the second.
void SampleAnimationSlot(std::uint32_t dst, std::uint32_t state, std::int32_t slot_index) {
  const std::uint32_t slot = SceneAnimSlot(state, slot_index);
  const std::uint32_t block = LoadU32(slot + sl::kAnimBlock);
  const std::uint32_t tracks = block + LoadU32(block + scene_anim_block_field::kTrackBlock);
  const float time = LoadF32(slot + sl::kTime);
  // Keys are looked up by whole frames, while the blend weight further down uses the time with its
  // fraction.
  const auto frame = static_cast<std::int16_t>(guest::FpuFloatToInt(time));
  const std::int32_t total = LoadS16(tracks + tb::kTotalFrames);
  const std::int32_t joints = JointCount(state);
  std::int32_t tracked = LoadS16(tracks + tb::kTrackedJoints);
  // The scratch area and the matrix arrays have room for kMaxSceneJoints entries. Refusing the
  // count leaves no tracks to read, so every joint gets the unit matrix.
  if (tracked < 0 || tracked > kMaxSceneJoints) {
    LogOnce("scene:tracked-joints", platform::kLogWarn, "game",
            "scene animation of %d tracked joints refused (at most %d)", tracked, kMaxSceneJoints);
    tracked = 0;
  }
  if (tracked < joints) {
    LogOnce("scene:untracked-joints", platform::kLogWarn, "game",
            "scene animation tracks %d of %d joints: the others keep the unit matrix", tracked, joints);
  }

  // Room for one angle vector, two matrices to blend between and one translation per joint. The
  // translations are kept there because the rotation matrices do not exist yet when they are read.
  GuestFrame scratch(16 + 2 * kMatrixSize + 16 * kMaxSceneJoints);
  const std::uint32_t angles = scratch.at(0);
  const std::uint32_t from = scratch.at(16), to = scratch.at(16 + kMatrixSize);
  auto translation = [&](std::int32_t i) { return scratch.at(16 + 2 * kMatrixSize + 16 * static_cast<std::uint32_t>(i)); };

  const float scale = LoadF32(tracks + tb::kTranslationScale);
  const Vec root_offset = {LoadF32(tracks + tb::kRootOffset), LoadF32(tracks + tb::kRootOffset + 4),
                           LoadF32(tracks + tb::kRootOffset + 8), 0.0f};
  const std::uint32_t parents = LoadU32(state + st::kJointTable) + scene_joint_table_field::kParents;
  std::uint32_t p = tracks + tb::kTracks;
  for (std::int32_t i = 0; i < tracked; ++i) {
    const TrackView track = ReadTrack(p);
    p = track.next();
    Vec v = {0.0f, 0.0f, 0.0f, 1.0f};
    if (track.keys > 0) {
      const std::uint32_t key = track.key(FindKeyInterval(track.times(), track.keys, frame, total));
      // Translations hold the value of the key at or before the frame; unlike rotations they are
      // not blended between keys.
      for (std::uint32_t c = 0; c < 3; ++c) v[c] = VuMul(guest::VuIntToFloat(LoadS16(key + 2 * c)), scale);
    }
    // A negative parent index marks a joint at the top of the hierarchy. The root offset is added
    // after the scaling, so the translation scale does not affect it.
    if (LoadS16(parents + 2 * static_cast<std::uint32_t>(i)) < 0) {
      for (std::uint32_t c = 0; c < 3; ++c) v[c] = VuAdd(v[c], root_offset[c]);
    }
    StoreVec(translation(i), v);
  }

  const float threshold = LoadF32(kSceneKeyBlendThreshold);
  for (std::int32_t i = 0; i < tracked; ++i) {
    const TrackView track = ReadTrack(p);
    p = track.next();
    const std::uint32_t out = dst + kMatrixSize * static_cast<std::uint32_t>(i);
    if (track.keys <= 0) {
      sce::MakeUnitMatrix(out);
      continue;
    }
    const std::int32_t k = FindKeyInterval(track.times(), track.keys, frame, total);
    const float t0 = static_cast<float>(LoadS16(track.times() + 2 * static_cast<std::uint32_t>(k)));
    // The entry after the last key is the end time, so t1 exists even when k is the last key.
    const float t1 = static_cast<float>(LoadS16(track.times() + 2 * static_cast<std::uint32_t>(k) + 2));
    const float span = FpuSub(t1, t0);
    // Keys of one time have no span to blend over: the first one holds.
    const float w = span != 0.0f ? FpuDiv(FpuSub(time, t0), span) : 0.0f;
    // At or below the threshold the earlier key alone is used. Blended and held keys read separate
    // angle multipliers, so a change to one does not reach the other.
    if (w > threshold) {
      const float multiplier = LoadF32(kSceneKeyBlendAngleScale);
      KeyRotation(from, track.key(k), multiplier, angles);
      // The last key blends towards key 0, which closes a looping animation. A track of one key
      // blends with itself.
      KeyRotation(to, track.key(k + 1 < track.keys ? k + 1 : 0), multiplier, angles);
      BlendMatrices(out, from, to, w);
    } else {
      KeyRotation(out, track.key(k), LoadF32(kSceneKeyHeldAngleScale), angles);
    }
  }
  // Runs as a loop of its own, so joints that left the rotation loop early with a unit matrix
  // still get their translation.
  for (std::int32_t i = 0; i < tracked; ++i) {
    const std::uint32_t out = dst + kMatrixSize * static_cast<std::uint32_t>(i);
    sce::TranslateMatrix(out, out, translation(i));
  }
  for (std::int32_t i = tracked; i < joints; ++i) sce::MakeUnitMatrix(dst + kMatrixSize * static_cast<std::uint32_t>(i));
}

void AnimateSceneModel(std::uint32_t model) {
  const std::uint32_t s = LoadU32(model + scene_model_field::kAnimState);
  // A model without a skeleton has no animation state to advance.
  if (s == 0) return;
  const std::int32_t joints = JointCount(s);

  // Without a slot in state 1, slot 0 is played. The choice is stored in the state on every call.
  std::int32_t current = FirstSlotInState(s, 1);
  if (current < 0) current = 0;
  StoreU16(s + st::kCurrentSlot, static_cast<std::uint16_t>(current));
  const std::uint32_t cur = SceneAnimSlot(s, current);
  const std::int32_t fading = FirstSlotInState(s, 2);
  const std::uint32_t fad = fading >= 0 ? SceneAnimSlot(s, fading) : 0;
  if (fading >= 0) {
    StoreU16(s + st::kFadingSlot, static_cast<std::uint16_t>(fading));
    const std::int16_t group = LoadS16(cur + sl::kSyncGroup);
    // Slots of the same non-zero sync group keep in step: the fading one is moved to the same
    // fraction of its own length. With the current slot at 15 of 30 and a fading length of 40, its
    // time becomes 20. This must precede the sampling to show in this frame.
    if (group != 0 && group == LoadS16(fad + sl::kSyncGroup)) {
      StoreF32(fad + sl::kTime,
               FpuMul(LoadF32(fad + sl::kLength), FpuDiv(LoadF32(cur + sl::kTime), LoadF32(cur + sl::kLength))));
    }
  }

  SampleAnimationSlot(kSceneSampledMatrices, s, current);
  if (fading >= 0) {
    SampleAnimationSlot(kSceneFadingMatrices, s, fading);
    const float weight = LoadF32(fad + sl::kWeight);
    for (std::int32_t j = 0; j < joints; ++j) {
      const std::uint32_t a = kSceneSampledMatrices + kMatrixSize * static_cast<std::uint32_t>(j);
      // The weight is the fading slot's share: 1 shows only the fading animation, 0 only the
      // current one. The result replaces the sampled matrix in place.
      BlendMatrices(a, a, kSceneFadingMatrices + kMatrixSize * static_cast<std::uint32_t>(j), weight);
    }
  }

  const float speed = LoadF32(cur + sl::kSpeed);
  StoreF32(cur + sl::kTime, FpuAdd(LoadF32(cur + sl::kTime), speed));
  if (fading >= 0) {
    // At speed 0 the fade stands still along with the animation.
    if (speed != 0.0f) {
      StoreF32(fad + sl::kTime, FpuAdd(LoadF32(fad + sl::kTime), LoadF32(fad + sl::kSpeed)));
      const float weight = LoadF32(fad + sl::kWeight);
      // Divides by the frames still left, so the count may be lowered only afterwards. At speed 1
      // a weight of 1 over 4 frames goes 0.75, 0.5, 0.25, 0, an even fall.
      StoreF32(fad + sl::kWeight, FpuSub(weight, FpuDiv(weight, LoadF32(fad + sl::kFadeFrames))));
      const float left = LoadF32(fad + sl::kFadeFrames);
      // Either sign of speed shortens the fade: a speed of -1 is added, so the count still drops
      // by 1.
      StoreF32(fad + sl::kFadeFrames, speed > 0.0f ? FpuSub(left, speed) : FpuAdd(left, speed));
    }
    // Frees the slot by setting state 0. It stands outside the speed test, so a fade with no
    // frames left ends even while the animation is paused.
    if (LoadF32(fad + sl::kFadeFrames) <= 0.0f) StoreU16(fad + sl::kState, 0);
  }

  // Handles the slots by state, 1 before 2 before 3, whatever their index. The state is read again
  // in each round, and a slot just freed above matches none of them.
  for (std::int16_t group = 1; group <= 3; ++group) {
    for (std::int32_t k = 0; k < kSceneAnimSlotCount; ++k) {
      if (LoadS16(SceneAnimSlot(s, k) + sl::kState) != group) continue;
      // Cleared before each slot's rule, so the flag left by one slot is not carried into the next
      // call.
      StoreU16(s + st::kEndFlag, 0);
      ApplySlotTimeRule(s, k);
    }
  }

  // Local matrices into the joints, then each joint after its parents: the
  // walk up a joint's parents stops at a done joint or one without parent,
  // and the collected chain is multiplied from its top down.
  const std::uint32_t joint0 = LoadU32(s + st::kJoints);
  auto joint = [joint0](std::int32_t j) { return joint0 + kSceneJointSize * static_cast<std::uint32_t>(j); };
  for (std::int32_t j = 0; j < joints; ++j) {
    sce::CopyMatrix(joint(j) + jf::kMatrix, kSceneSampledMatrices + kMatrixSize * static_cast<std::uint32_t>(j));
    // Mark 0 means that the joint still holds its local matrix, and 1 that its parents are already
    // included. Resetting all marks first is needed, or joints finished in the last frame would be
    // skipped.
    StoreS32(joint(j) + jf::kMark, 0);
  }
  std::array<std::uint32_t, kMaxSceneJoints> chain{};
  for (std::int32_t j = 0; j < joints; ++j) {
    std::int32_t depth = 0;
    std::uint32_t reached = joint(j);
    while (LoadS32(reached + jf::kMark) != 1) {
      const std::uint32_t parent = LoadU32(reached + jf::kParent);
      // The depth test also keeps the chain array from overflowing, as it has no more than
      // kMaxSceneJoints entries. A joint without a parent needs no product, so it is only marked
      // as done.
      if (parent == 0 || depth == joints) {
        if (parent != 0) {
          // Every joint collected and still no root: the parents form a loop.
          LogOnce("scene:joint-loop", platform::kLogWarn, "game",
                  "scene model joints form a parent loop: broken at one joint");
        }
        StoreS32(reached + jf::kMark, 1);
        break;
      }
      chain[static_cast<std::size_t>(depth++)] = reached;
      reached = parent;
    }
    std::uint32_t above = reached;
    while (depth > 0) {
      // Takes the collected joints in reverse, parents first. If joint 3 hangs on 1 and 1 on 0,
      // the chain is 3, 1; joint 1 is multiplied by 0, then 3 by the finished 1. The mark stops a
      // shared parent from being multiplied twice.
      const std::uint32_t below = chain[static_cast<std::size_t>(--depth)];
      sce::MultiplyMatrix(below + jf::kMatrix, above + jf::kMatrix, below + jf::kMatrix);
      StoreS32(below + jf::kMark, 1);
      above = below;
    }
  }

  const std::uint32_t root = LoadU32(s + st::kRootJoint);
  // A mark of -1 keeps the matrix the root already holds; otherwise it is rebuilt from its angles
  // and position. Rotating before translating keeps the position itself from being turned.
  if (LoadS32(root + jf::kMark) != -1) {
    sce::MakeUnitMatrix(root + jf::kMatrix);
    sce::RotateMatrixByAngles(root + jf::kMatrix, root + jf::kMatrix, root + jf::kAngles);
    sce::TranslateMatrix(root + jf::kMatrix, root + jf::kMatrix, root + jf::kPosition);
  }
  // The root is applied last, once per joint. Applied before the hierarchy was resolved, it would
  // reach child joints a second time through their parents.
  for (std::int32_t j = 0; j < joints; ++j) {
    sce::MultiplyMatrix(joint(j) + jf::kMatrix, root + jf::kMatrix, joint(j) + jf::kMatrix);
  }
}

}  // namespace tavo::game
