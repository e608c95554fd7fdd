// Scene-model animation state: skeleton and joints, the four animation slots
// and their starters, the root pose and the slot time rule.
#pragma once

#include <cstdint>

namespace tavo::game {

// Builds the animation state of a sub-model at the first 16-byte boundary at
// or after free_address and starts animation 1; returns the bytes used from
// free_address (0 when the data has no skeleton: the model takes the head's).
std::uint32_t SetupSceneAnimState(std::uint32_t model, std::uint32_t anim_data,
                                  std::uint32_t free_address);

// Fills the state's skeleton words from the joint table, frees the four
// slots and links the joints (root at joint_area, joint i at +176 (i + 1))
// to their parents. A skeleton of more than 64 joints (or a negative count)
// is refused: the state gets no joints.
void InitSceneJoints(std::uint32_t state, std::uint32_t joint_table, std::uint32_t joint_area);

// Slot k of a state, and the animation block of animation n (entry n of the
// state's SceneAnimData; the low two bits of the offset ignored).
std::uint32_t SceneAnimSlot(std::uint32_t state, std::int32_t slot);
std::uint32_t SceneAnimBlock(std::uint32_t state, std::int32_t n);

// The slot set-up every start shares: speed 1.0, time 0, the block, its
// play-once flag and sync group as given, the length from the block's frame
// count (one less when played once; 0 at least, which also clears the sync
// group).
void BeginSceneAnimSlot(std::uint32_t slot, std::uint32_t block, std::int16_t play_once, std::int16_t sync_group);

// Plays animation n at once in slot 0; the other slots are freed.
void StartAnimationNow(std::uint32_t state, std::int32_t n);

}  // namespace tavo::game
