// Scene-model key-frame evaluation: one frame of a model's animation slots
// sampled, blended and carried through the joint hierarchy and root pose.
#pragma once

#include <cstdint>

namespace tavo::game {

// Game data: the blend threshold of the rotation keys and the angle
// multipliers of blended and of held keys (floats).
constexpr std::uint32_t kSceneKeyBlendThreshold = 0x41000C;
constexpr std::uint32_t kSceneKeyBlendAngleScale = 0x410010;
constexpr std::uint32_t kSceneKeyHeldAngleScale = 0x410014;

// Scratchpad matrices of the playing and of the fading slot, 64 bytes per joint.
constexpr std::uint32_t kSceneSampledMatrices = 0x70000000;
constexpr std::uint32_t kSceneFadingMatrices = 0x70001000;

// Advances the model's animation slots by one frame and computes every
// joint's matrix in world space.
void AnimateSceneModel(std::uint32_t model);

// The local joint matrices of one slot at dst (64 bytes per joint): the
// rotation keys (blended between two keys past the threshold) translated by
// the translation keys. Joints the track block does not cover get the unit
// matrix.
void SampleAnimationSlot(std::uint32_t dst, std::uint32_t state, std::int32_t slot);

// The key interval i with times[i] <= frame < times[i + 1] of a track of
// `count` keys (count + 1 signed 16-bit times at `times`), searched from the
// guess count x frame / total. The frame is clamped into [0, last time); on
// bad data (no keys, total 0, times out of order) the search stays bounded,
// and when it finds no interval the answer is the last key whose time is at
// or below the frame (0 when none).
std::int32_t FindKeyInterval(std::uint32_t times, std::int32_t count, std::int32_t frame, std::int32_t total);

// dst := the rigid matrix nearest a x (1 - t) + b x t: the first vector
// normalised, the second made orthogonal to it and normalised, the third
// their cross product; the translation blended. VU rules; dst may be a or b.
void BlendMatrices(std::uint32_t dst, std::uint32_t a, std::uint32_t b, float t);

}  // namespace tavo::game
