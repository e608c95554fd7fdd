// Scene-model animation state: skeleton and joints, the four animation slots
// and their starters, the root pose and the slot time rule.
#pragma once

#include <cstdint>

#include "translated_registry.h"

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

// Cross-fades to animation n: a playing slot fades out over the animation's
// fade length when it has one (or is dropped), a new slot plays from weight 0.
void CrossFadeToAnimation(std::uint32_t state, std::int32_t n);

// Starts transition entry n of the state's transition table (state +300) in
// a slot of its own (state 3), freeing the slot of the previous table start.
void StartTableAnimation(std::uint32_t state, std::int32_t n);

// The starters of the sequence code and of the game's registered calls: on
// the visible sub-model, when the model has joints and animation n exists;
// otherwise the game's message and nothing changes.
void StartSceneModelAnimation(std::uint32_t model, std::int32_t n);
// Guest arguments: scene model, animation number; cross-fade.
guest::GuestCallResult* func_00222050(guest::GuestCallResult* result, guest::GuestCallArgs* args);
// Guest arguments: scene model, transition entry number; table start.
guest::GuestCallResult* func_00222100(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// The model's root pose: angles and position copied from the guest vectors,
// the matrix turned in the given order (0 Z-Y-X as RotateMatrixByAngles,
// 1 Z-X-Y, 2 Y-Z-X, 3 Y-X-Z, 4 X-Z-Y, 5 X-Y-Z, first turn first) and moved to
// the position; marked as set so that the frame's animation keeps it.
void SetSceneRootPose(std::uint32_t model, std::uint32_t angles, std::uint32_t position, std::int32_t order);

// Sets the current slot's time of the visible sub-model and applies the time
// rule to it.
void SetSceneModelAnimationTime(std::uint32_t model, float time);

// The time rule of one slot: play-once slots clamp to [0, length] (end flag 1
// at the end), looping slots wrap into [0, length) (end flag 2); the flags
// only for a playing slot. A looping slot of length 0 or less keeps time 0.
void ApplySlotTimeRule(std::uint32_t state, std::int32_t slot);

}  // namespace tavo::game
