/*
 * Plays the animations of scene models out of guest memory. SetupSceneAnimState lays out a state
 * with its joints behind it and starts animation 1; a head model has to be set up before its
 * sub-models, which borrow its root joint. Later starts pass the checks of StarterState, then one
 * of three starters claims a free slot, fills it through BeginSceneAnimSlot and makes it the
 * current slot. A slot's state word ties these together: 0 free, 1 playing, 2 fading out, 3
 * started from the transition table. Times set from outside go to the current slot and are brought
 * into range by ApplySlotTimeRule.
 */
#include "world/scene/scene_animation.h"

#include <cmath>

#include "guest_memory.h"
#include "guest_libc.h"
#include "vu0_math.h"
#include "ps2_float.h"
#include "session_log.h"
#include "world/scene/scene_models.h"
#include "world/scene/scene_records.h"

namespace tavo::game {

namespace {

using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;

namespace ad = scene_anim_data_field;
namespace ab = scene_anim_block_field;
namespace jt = scene_joint_table_field;
namespace st = scene_anim_state_field;
namespace sl = scene_anim_slot_field;
namespace jf = scene_joint_field;

// Takes a 32-bit value so that callers can pass computed numbers; the low 16 bits are kept, so -1
// is stored as 0xFFFF and LoadS16 reads it back as -1.
void StoreS16(std::uint32_t address, std::int32_t value) {
  StoreU16(address, static_cast<std::uint16_t>(value));
}

void StoreVector(std::uint32_t address, float x, float y, float z, float w) {
  StoreF32(address + 0, x);
  StoreF32(address + 4, y);
  StoreF32(address + 8, z);
  StoreF32(address + 12, w);
}

// Entry offsets of the SceneAnimData: the low two bits are not part of them.
std::uint32_t SceneAnimEntryOffset(std::uint32_t anim_data, std::int32_t entry) {
  return LoadU32(anim_data + ad::kEntries + 4u * static_cast<std::uint32_t>(entry)) & ~3u;
}

// The game's message for a start of an animation that does not exist.
constexpr std::uint32_t kMissingAnimationMessage = 0x406AE0;

// A slot number kept in the state (current or fading slot), or -1 when the
// word holds none of the four slots.
std::int32_t StoredSlot(std::uint32_t state, std::uint32_t field) {
  // The number is read from guest memory and goes on to form a slot address, so a value outside 0
  // to 3 would lead to reads and writes beyond the four slots. Callers take -1 as "no such slot"
  // and skip the step.
  const std::int32_t k = LoadS16(state + field);
  if (k >= 0 && k < kSceneAnimSlotCount) return k;
  LogOnce("scene:slot-index", platform::kLogWarn, "game", "scene animation state names slot %d: ignored", k);
  return -1;
}

// The lowest matching slot wins. The starters search for state 0, so they must free old slots
// first; -1 means that none matched.
std::int32_t FirstSlotInState(std::uint32_t state, std::int16_t slot_state) {
  for (std::int32_t k = 0; k < kSceneAnimSlotCount; ++k) {
    if (LoadS16(SceneAnimSlot(state, k) + sl::kState) == slot_state) return k;
  }
  return -1;
}

// +52 of a new slot: the data's value plus 2, or 0 for 0.
std::int32_t SlotWordFrom(std::int16_t value) { return value != 0 ? value + 2 : 0; }

// A fade or table value: negative means a quarter of the slot's length.
float QuarterOrValue(std::int16_t value, float length) {
  // With a length of 40, a value of -1 gives 10 and so does -7, since the size of a negative
  // number does not matter; a value of 8 gives 8.
  return value < 0 ? guest::FpuMul(length, 0.25f) : static_cast<float>(value);
}

// A new slot keeps the phase of `other` when both share a nonzero sync group.
void SyncPhase(std::uint32_t slot, std::int32_t other_index, std::uint32_t state) {
  if (other_index < 0) return;
  const std::uint32_t other = SceneAnimSlot(state, other_index);
  const std::int16_t group = LoadS16(slot + sl::kSyncGroup);
  // A matching nonzero group also guards the division below: BeginSceneAnimSlot clears the group
  // of a slot whose length is 0.
  if (group == 0 || group != LoadS16(other + sl::kSyncGroup)) return;
  const float phase = guest::FpuDiv(LoadF32(other + sl::kTime), LoadF32(other + sl::kLength));
  // Example: the other slot at time 10 of 40 has phase 0.25, so a new slot of length 20 starts at
  // time 5 instead of 0.
  StoreF32(slot + sl::kTime, guest::FpuMul(phase, LoadF32(slot + sl::kLength)));
}

// Entry 0 holds the joint table, so animations count from 1. An entry with the same offset as its
// successor has no data between the two and counts as missing.
bool AnimationExists(std::uint32_t state, std::int32_t n) {
  // Entries past the data's count are not animations of this model.
  if (n <= 0 || n >= LoadS16(state + st::kEntryCount)) return false;
  const std::uint32_t anim_data = LoadU32(state + st::kAnimData);
  return SceneAnimEntryOffset(anim_data, n) != SceneAnimEntryOffset(anim_data, n + 1);
}

// The checks the three starters share: the state of the visible sub-model
// when the model has joints and animation n exists, else 0 (the game's
// message printed when the animation is missing).
std::uint32_t StarterState(std::uint32_t model, std::int32_t n) {
  const std::uint32_t visible = FindVisibleSubModel(model);
  if (visible == 0) return 0;
  const std::uint32_t own_state = LoadU32(model + scene_model_field::kAnimState);
  // The joint count is taken from the model passed in, while the slots to be changed belong to the
  // visible sub-model. A skeleton refused by InitSceneJoints has a stored count of 0 and ends here
  // too, without the message.
  if (own_state == 0 || LoadS16(own_state + st::kJointCount) == 0) return 0;
  const std::uint32_t state = LoadU32(visible + scene_model_field::kAnimState);
  if (state == 0) return 0;
  if (!AnimationExists(state, n)) {
    sce::printf(kMissingAnimationMessage, nullptr, 0);
    return 0;
  }
  return state;
}

// The registered calls hand back this cleared result whether or not an animation was started, so a
// caller cannot tell the two apart from it.
guest::GuestCallResult* ReturnZero(guest::GuestCallResult* result) {
  *result = guest::GuestCallResult{};
  return result;
}

// Wraps of one time rule before the rest is reduced at once: a time far past
// the length (or one the subtraction no longer changes) would take the loop
// too long or forever.
constexpr int kWrapSteps = 1 << 16;

// Needs a length above 0. fmod keeps the sign of the time, hence the added length: -45 over 20
// leaves -5, which becomes 15.
float ReduceIntoLength(float time, float length) {
  double r = std::fmod(static_cast<double>(time), static_cast<double>(length));
  if (r < 0.0) r += static_cast<double>(length);
  return static_cast<float>(r);
}

}  // namespace

// Plain address arithmetic without a range check: the slot must already be 0 to 3, which
// StoredSlot ensures for numbers read from the state.
std::uint32_t SceneAnimSlot(std::uint32_t state, std::int32_t slot) {
  return state + st::kSlots + kSceneAnimSlotSize * static_cast<std::uint32_t>(slot);
}

std::uint32_t SceneAnimBlock(std::uint32_t state, std::int32_t n) {
  const std::uint32_t anim_data = LoadU32(state + st::kAnimData);
  return anim_data + SceneAnimEntryOffset(anim_data, n);
}

// State, weight, fade enable and slot word are left untouched; each starter sets them after this
// call, because they differ by kind of start.
void BeginSceneAnimSlot(std::uint32_t slot, std::uint32_t block, std::int16_t play_once, std::int16_t sync_group) {
  StoreU64(slot + sl::kAllOnes, ~std::uint64_t{0});
  StoreF32(slot + sl::kSpeed, 1.0f);
  StoreU32(slot + sl::kAnimBlock, block);
  StoreS16(slot + sl::kPlayOnce, play_once);
  float length = static_cast<float>(LoadS16(block + ab::kFrameCount));
  // A 30-frame block loops over a length of 30 but has length 29 when played once, so the clamped
  // time comes to rest on 29.
  if (play_once != 0) length = guest::FpuSub(length, 1.0f);
  // Reached for example by a one-frame block played once, 1 - 1 = 0. The sync group goes as well,
  // because SyncPhase divides by the length of the other slot.
  if (length <= 0.0f) {
    length = 0.0f;
    sync_group = 0;
  }
  StoreS16(slot + sl::kSyncGroup, sync_group);
  StoreF32(slot + sl::kLength, length);
  StoreF32(slot + sl::kTime, 0.0f);
}

void InitSceneJoints(std::uint32_t state, std::uint32_t joint_table, std::uint32_t joint_area) {
  // The table stores offsets from its own start; the state keeps full addresses.
  StoreU32(state + st::kJointBlock, joint_table + LoadU32(joint_table + jt::kJointBlock));
  StoreU32(state + st::kPivots, joint_table + LoadU32(joint_table + jt::kPivots));
  StoreF32(state + st::kOne, 1.0f);
  std::int32_t count = LoadS16(joint_table + jt::kJointCount);
  if (count < 0 || count > kMaxSceneJoints) {
    LogOnce("scene:joint-count", platform::kLogWarn, "game",
            "scene model skeleton of %d joints refused (at most %d)", count, kMaxSceneJoints);
    // With 0 joints the linking loop below does nothing, the size returned by SetupSceneAnimState
    // covers the root alone, and StarterState turns down later starts on this model.
    count = 0;
  }
  StoreS16(state + st::kJointCount, count);
  StoreU32(state + st::kJointTable, joint_table);
  for (std::int32_t k = 0; k < kSceneAnimSlotCount; ++k) StoreS16(SceneAnimSlot(state, k) + sl::kState, 0);
  StoreU32(state + st::kRootJoint, joint_area);
  // The first record of the area is the root joint, so joint 0 begins one record later.
  const std::uint32_t joint0 = joint_area + kSceneJointSize;
  StoreU32(state + st::kJoints, joint0);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t parent = LoadS16(joint_table + jt::kParents + 2u * static_cast<std::uint32_t>(i));
    std::uint32_t parent_joint = 0;
    if (parent >= 0 && parent < count) {
      parent_joint = joint0 + kSceneJointSize * static_cast<std::uint32_t>(parent);
    } else if (parent != -1) {
      LogOnce("scene:joint-parent", platform::kLogWarn, "game",
              "scene model joint %d names parent %d outside its %d joints: taken as without parent", i, parent,
              count);
    }
    // Links are joint addresses, not numbers, and 0 means no parent. Both -1 and a number outside
    // the skeleton end up as 0.
    StoreU32(joint0 + kSceneJointSize * static_cast<std::uint32_t>(i) + jf::kParent, parent_joint);
  }
}

std::uint32_t SetupSceneAnimState(std::uint32_t model, std::uint32_t anim_data, std::uint32_t free_address) {
  const std::uint32_t head = LoadU32(model + scene_model_field::kHead);
  if (LoadU32(anim_data) == 0) {
    // Without a skeleton of its own the model shares the head's state, so animation changes made
    // through either one affect both. No memory is used, hence the 0 returned.
    StoreU32(model + scene_model_field::kAnimState, LoadU32(head + scene_model_field::kAnimState));
    return 0;
  }
  const std::uint32_t s = (free_address + 15u) & ~15u;
  // Must come before the head's state is read below: when the model is itself the head, that read
  // has to find this new state.
  StoreU32(model + scene_model_field::kAnimState, s);
  StoreS16(s + st::kAnimation, 1);
  StoreU32(s + st::kAnimData, anim_data);
  StoreS16(s + st::kEntryCount, static_cast<std::int16_t>(guest::LoadU16(anim_data + ad::kEntryCount)));
  // Entry 0 of the animation data is the joint table. The joint records follow directly behind the
  // state, which is the layout the returned size counts on.
  InitSceneJoints(s, anim_data + SceneAnimEntryOffset(anim_data, 0), s + kSceneAnimStateSize);

  // Every sub-model poses through the head's root joint; for the head that is
  // the one just built.
  const std::uint32_t root = LoadU32(LoadU32(head + scene_model_field::kAnimState) + st::kRootJoint);
  // Replaces the root that InitSceneJoints just set. A sub-model's own root record stays reserved
  // in its area, but the state no longer points to it.
  StoreU32(s + st::kRootJoint, root);
  StoreVector(root + jf::kAngles, 0.0f, 0.0f, 0.0f, 0.0f);
  StoreVector(root + jf::kPosition, 0.0f, 0.0f, 0.0f, 1.0f);

  // Comes after the data address is stored and the slots are freed, since the start looks up its
  // block through the state.
  StartAnimationNow(s, 1);
  const std::uint32_t joints = static_cast<std::uint32_t>(LoadS16(s + st::kJointCount));
  // Includes the alignment gap. Example: free_address 0x1004 puts the state at 0x1010, so with 10
  // joints the result is 12 bytes of gap, the state, and 11 records of 176 bytes.
  return s + kSceneAnimStateSize + kSceneJointSize + kSceneJointSize * joints - free_address;
}

void StartAnimationNow(std::uint32_t state, std::int32_t n) {
  StoreS16(state + st::kAnimation, n);
  // Frees all four slots, including a fade in progress and a table start, so slot 0 is certain to
  // be available.
  for (std::int32_t k = 0; k < kSceneAnimSlotCount; ++k) StoreS16(SceneAnimSlot(state, k) + sl::kState, 0);
  const std::uint32_t block = SceneAnimBlock(state, n);
  const std::uint32_t slot = SceneAnimSlot(state, 0);
  BeginSceneAnimSlot(slot, block, LoadS16(block + ab::kPlayOnce), LoadS16(block + ab::kSyncGroup));
  StoreS16(slot + sl::kState, 1);
  StoreS16(slot + sl::kFadeEnable, 0);
  StoreS16(slot + sl::kSlotWord, 0);
  // Full weight from the first frame, where the other two starters begin at 0.
  StoreF32(slot + sl::kWeight, 1.0f);
  StoreS16(state + st::kCurrentSlot, 0);
}

void CrossFadeToAnimation(std::uint32_t state, std::int32_t n) {
  StoreS16(state + st::kAnimation, n);
  const std::uint32_t block = SceneAnimBlock(state, n);
  const std::int16_t fade_length = LoadS16(block + ab::kFadeLength);
  const std::int16_t fade_enable = LoadS16(block + ab::kFadeEnable);
  // Both values must be nonzero for the old animation to fade; otherwise its slot is freed at
  // once.
  const bool fades = fade_length != 0 && fade_enable != 0;
  for (std::int32_t k = 0; k < kSceneAnimSlotCount; ++k) {
    const std::uint32_t slot = SceneAnimSlot(state, k);
    const std::int16_t slot_state = LoadS16(slot + sl::kState);
    if (slot_state == 1) {
      if (fades) {
        // The state was read before this change, so the slot is not caught by the branch for
        // fading slots further down and survives this pass.
        StoreS16(slot + sl::kState, 2);
        StoreF32(slot + sl::kWeight, 1.0f);
        StoreS16(slot + sl::kFadeEnable, 0);
        const std::int16_t word = LoadS16(slot + sl::kSlotWord);
        // Undoes the 2 added at the start: a data value of 1 is kept as 3 while the slot plays and
        // becomes 1 when it starts to fade out.
        if (word > 2) StoreS16(slot + sl::kSlotWord, word - 2);
        StoreS16(state + st::kFadingSlot, k);
      } else {
        StoreS16(slot + sl::kState, 0);
      }
    } else if (slot_state == 2) {
      // A second cross-fade cuts the older one short. Slots in state 3 match neither branch and
      // carry on.
      StoreS16(slot + sl::kState, 0);
    }
  }

  // Searched after the loop so that slots just freed can be used again. Example: slot 0 plays and
  // slot 1 fades; slot 0 turns to fading, slot 1 is freed and takes the new animation.
  const std::int32_t k = FirstSlotInState(state, 0);
  if (k < 0) {
    LogOnce("scene:no-free-slot", platform::kLogWarn, "game",
            "scene animation %d not started: no free slot", n);
    return;
  }
  const std::uint32_t slot = SceneAnimSlot(state, k);
  BeginSceneAnimSlot(slot, block, LoadS16(block + ab::kPlayOnce), LoadS16(block + ab::kSyncGroup));
  StoreS16(slot + sl::kState, 1);
  StoreF32(slot + sl::kWeight, 0.0f);
  StoreS16(slot + sl::kFadeEnable, fade_enable);
  StoreS16(slot + sl::kSlotWord, SlotWordFrom(LoadS16(block + ab::kSlotWord)));

  const std::int32_t fading = StoredSlot(state, st::kFadingSlot);
  if (fading >= 0) {
    // The fade time is written to the outgoing slot but may depend on the new animation's length,
    // so the new slot has to be filled in first.
    StoreF32(SceneAnimSlot(state, fading) + sl::kFadeFrames,
             QuarterOrValue(fade_length, LoadF32(slot + sl::kLength)));
  }
  // Runs after BeginSceneAnimSlot, which sets the length and sync group needed here and would
  // otherwise reset the time to 0 again.
  SyncPhase(slot, fading, state);
  StoreS16(state + st::kCurrentSlot, k);
}

void StartTableAnimation(std::uint32_t state, std::int32_t n) {
  for (std::int32_t k = 0; k < kSceneAnimSlotCount; ++k) {
    const std::uint32_t slot = SceneAnimSlot(state, k);
    // Slots in state 1 or 2 are kept, so a table start runs alongside the animation already
    // playing or fading.
    if (LoadS16(slot + sl::kState) == 3) StoreS16(slot + sl::kState, 0);
  }
  const std::uint32_t entry = LoadU32(state + st::kTransitions) + kSceneTransitionSize * static_cast<std::uint32_t>(n);
  const std::int32_t k = FirstSlotInState(state, 0);
  if (k < 0) {
    LogOnce("scene:no-free-slot", platform::kLogWarn, "game",
            "scene animation %d not started: no free slot", n);
    return;
  }
  namespace te = scene_transition_field;
  // Here n picks a table entry, and the entry names the animation; that animation's number is what
  // the state records.
  const std::int16_t animation = LoadS16(entry + te::kAnimation);
  StoreS16(state + st::kAnimation, animation);
  const std::uint32_t slot = SceneAnimSlot(state, k);
  // Play-once flag and sync group come from the table entry, not from the block as in the other
  // starters, so one block can loop in one transition and play once in another.
  BeginSceneAnimSlot(slot, SceneAnimBlock(state, animation), LoadS16(entry + te::kPlayOnce),
                     LoadS16(entry + te::kSyncGroup));
  // State 3 does not count as playing in ApplySlotTimeRule, so this slot raises no end flag.
  StoreS16(slot + sl::kState, 3);
  StoreF32(slot + sl::kTableOne, 1.0f);
  StoreF32(slot + sl::kWeight, 0.0f);
  StoreS16(slot + sl::kFadeEnable, LoadS16(entry + te::kFadeEnable));
  StoreS16(slot + sl::kSlotWord, SlotWordFrom(LoadS16(entry + te::kSlotWord)));
  const float length = LoadF32(slot + sl::kLength);
  StoreF32(slot + sl::kValue20, QuarterOrValue(LoadS16(entry + te::kValue20), length));
  StoreF32(slot + sl::kFadeFrames, QuarterOrValue(LoadS16(entry + te::kValue24), length));
  // Has to read the current slot before the next line replaces it, or the new slot would be
  // compared with itself.
  SyncPhase(slot, StoredSlot(state, st::kCurrentSlot), state);
  StoreS16(state + st::kCurrentSlot, k);
}

void StartSceneModelAnimation(std::uint32_t model, std::int32_t n) {
  if (const std::uint32_t state = StarterState(model, n); state != 0) StartAnimationNow(state, n);
}

guest::GuestCallResult* func_00222050(guest::GuestCallResult* result, guest::GuestCallArgs* args) {
  const auto model = static_cast<std::uint32_t>(args->slot[0]);
  const auto n = static_cast<std::int32_t>(args->slot[1]);
  if (const std::uint32_t state = StarterState(model, n); state != 0) CrossFadeToAnimation(state, n);
  return ReturnZero(result);
}

guest::GuestCallResult* func_00222100(guest::GuestCallResult* result, guest::GuestCallArgs* args) {
  const auto model = static_cast<std::uint32_t>(args->slot[0]);
  const auto n = static_cast<std::int32_t>(args->slot[1]);
  if (const std::uint32_t state = StarterState(model, n); state != 0) StartTableAnimation(state, n);
  return ReturnZero(result);
}

void SetSceneRootPose(std::uint32_t model, std::uint32_t angles, std::uint32_t position, std::int32_t order) {
  // A model that was not created, or one without a skeleton, has no root
  // joint to pose.
  const std::uint32_t state = model != 0 ? LoadU32(model + scene_model_field::kAnimState) : 0;
  if (state == 0) return;
  // For a sub-model this is the head's root joint, so posing one of them poses the whole family.
  const std::uint32_t root = LoadU32(state + st::kRootJoint);
  if (root == 0) return;
  StoreVector(root + jf::kAngles, LoadF32(angles + 0), LoadF32(angles + 4), LoadF32(angles + 8), 0.0f);
  StoreVector(root + jf::kPosition, LoadF32(position + 0), LoadF32(position + 4), LoadF32(position + 8), 1.0f);
  StoreU32(root + jf::kMark, static_cast<std::uint32_t>(-1));
  const float x = LoadF32(root + jf::kAngles + 0);
  const float y = LoadF32(root + jf::kAngles + 4);
  const float z = LoadF32(root + jf::kAngles + 8);
  const std::uint32_t m = root + jf::kMatrix;
  using Turn = void (*)(std::uint32_t, std::uint32_t, float);
  struct Order {
    Turn first, second, third;
    int a, b, c;  // angle of each turn: 0 x, 1 y, 2 z
  };
  // Indexed by the order number. Row 0 is not used, since order 0 takes the RotateMatrixByAngles
  // path, but it keeps the other rows at their numbers.
  static constexpr Order kOrders[] = {
      {sce::RotateMatrixZ, sce::RotateMatrixY, sce::RotateMatrixX, 2, 1, 0},
      {sce::RotateMatrixZ, sce::RotateMatrixX, sce::RotateMatrixY, 2, 0, 1},
      {sce::RotateMatrixY, sce::RotateMatrixZ, sce::RotateMatrixX, 1, 2, 0},
      {sce::RotateMatrixY, sce::RotateMatrixX, sce::RotateMatrixZ, 1, 0, 2},
      {sce::RotateMatrixX, sce::RotateMatrixZ, sce::RotateMatrixY, 0, 2, 1},
      {sce::RotateMatrixX, sce::RotateMatrixY, sce::RotateMatrixZ, 0, 1, 2},
  };
  // With any other order the angles, position and mark are already stored, while the matrix keeps
  // its previous contents.
  if (order < 0 || order > 5) return;
  // The turns below multiply onto the matrix, so without this reset they would add to the previous
  // pose.
  sce::MakeUnitMatrix(m);
  if (order == 0) {
    sce::RotateMatrixByAngles(m, m, root + jf::kAngles);
  } else {
    const Order& o = kOrders[order];
    const float angle[3] = {x, y, z};
    // Example: order 3 turns about Y by angle[1], then about X by angle[0], then about Z by
    // angle[2].
    o.first(m, m, angle[o.a]);
    o.second(m, m, angle[o.b]);
    o.third(m, m, angle[o.c]);
  }
  // Moved last, because a turn applied afterwards would swing the position around the origin as
  // well.
  sce::TranslateMatrix(m, m, root + jf::kPosition);
}

void SetSceneModelAnimationTime(std::uint32_t model, float time) {
  const std::uint32_t visible = FindVisibleSubModel(model);
  if (visible == 0) return;
  const std::uint32_t state = LoadU32(visible + scene_model_field::kAnimState);
  if (state == 0) return;
  const std::int32_t k = StoredSlot(state, st::kCurrentSlot);
  if (k < 0) return;
  // Stored unchecked, since the rule reads the time back from the slot: 50 on a loop of length 20
  // ends up as 10.
  StoreF32(SceneAnimSlot(state, k) + sl::kTime, time);
  ApplySlotTimeRule(state, k);
}

void ApplySlotTimeRule(std::uint32_t state, std::int32_t k) {
  const std::uint32_t slot = SceneAnimSlot(state, k);
  float time = LoadF32(slot + sl::kTime);
  const float length = LoadF32(slot + sl::kLength);
  const bool playing = LoadS16(slot + sl::kState) == 1;
  if (LoadS16(slot + sl::kPlayOnce) != 0) {
    if (time < 0.0f) time = 0.0f;
    // Equality counts as the end, so a slot resting on its last frame sets the flag again at each
    // call. Example: time 35 with length 29 becomes 29.
    if (time >= length) {
      time = length;
      if (playing) StoreS16(state + st::kEndFlag, 1);
    }
  } else if (!(length > 0.0f)) {
    // A loop needs a length to wrap by: nothing to play, the time stays 0.
    if (time != 0.0f) {
      LogOnce("scene:loop-length", platform::kLogWarn, "game",
              "scene animation slot loops over a length of %g: time kept at 0", static_cast<double>(length));
    }
    time = 0.0f;
  } else {
    bool wrapped = false;
    for (int step = 0; time >= length; ++step) {
      const float next = guest::FpuSub(time, length);
      // Normally one length is taken off per step, 50 to 30 to 10 for a length of 20. At a time of
      // 1e9 a length of 1 is lost in rounding, next equals time, and the remainder is computed
      // directly.
      time = (step >= kWrapSteps || next == time) ? ReduceIntoLength(time, length) : next;
      wrapped = true;
    }
    for (int step = 0; time < 0.0f; ++step) {
      const float next = guest::FpuAdd(time, length);
      // The same for times before the start, as when playing backwards: -5 with a length of 20
      // becomes 15.
      time = (step >= kWrapSteps || next == time) ? ReduceIntoLength(time, length) : next;
      wrapped = true;
    }
    // Several wraps in one call, in either direction, set the flag once. Nothing here resets it to
    // 0.
    if (wrapped && playing) StoreS16(state + st::kEndFlag, 2);
  }
  StoreF32(slot + sl::kTime, time);
}

}  // namespace tavo::game
