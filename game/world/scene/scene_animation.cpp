#include "world/scene/scene_animation.h"

#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "world/scene/scene_records.h"

namespace tavo::game {

namespace {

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

void StoreS16(std::uint32_t address, std::int32_t value) {
  StoreU16(address, static_cast<std::uint16_t>(value));
}

void StoreVector(std::uint32_t address, float x, float y, float z, float w) {
  StoreF32(address + 0, x);
  StoreF32(address + 4, y);
  StoreF32(address + 8, z);
  StoreF32(address + 12, w);
}

}  // namespace

std::uint32_t SceneAnimSlot(std::uint32_t state, std::int32_t slot) {
  return state + st::kSlots + kSceneAnimSlotSize * static_cast<std::uint32_t>(slot);
}

std::uint32_t SceneAnimEntryOffset(std::uint32_t anim_data, std::int32_t entry) {
  return LoadU32(anim_data + ad::kEntries + 4u * static_cast<std::uint32_t>(entry)) & ~3u;
}

std::uint32_t SceneAnimBlock(std::uint32_t state, std::int32_t n) {
  const std::uint32_t anim_data = LoadU32(state + st::kAnimData);
  return anim_data + SceneAnimEntryOffset(anim_data, n);
}

void BeginSceneAnimSlot(std::uint32_t slot, std::uint32_t block, std::int16_t play_once, std::int16_t sync_group) {
  StoreU64(slot + sl::kAllOnes, ~std::uint64_t{0});
  StoreF32(slot + sl::kSpeed, 1.0f);
  StoreU32(slot + sl::kAnimBlock, block);
  StoreS16(slot + sl::kPlayOnce, play_once);
  float length = static_cast<float>(LoadS16(block + ab::kFrameCount));
  if (play_once != 0) length = guest::FpuSub(length, 1.0f);
  if (length <= 0.0f) {
    length = 0.0f;
    sync_group = 0;
  }
  StoreS16(slot + sl::kSyncGroup, sync_group);
  StoreF32(slot + sl::kLength, length);
  StoreF32(slot + sl::kTime, 0.0f);
}

void InitSceneJoints(std::uint32_t state, std::uint32_t joint_table, std::uint32_t joint_area) {
  StoreU32(state + st::kJointBlock, joint_table + LoadU32(joint_table + jt::kJointBlock));
  StoreU32(state + st::kPivots, joint_table + LoadU32(joint_table + jt::kPivots));
  StoreF32(state + st::kOne, 1.0f);
  std::int32_t count = LoadS16(joint_table + jt::kJointCount);
  if (count < 0 || count > kMaxSceneJoints) {
    LogOnce("scene:joint-count", platform::kLogWarn, "game",
            "scene model skeleton of %d joints refused (at most %d)", count, kMaxSceneJoints);
    count = 0;
  }
  StoreS16(state + st::kJointCount, count);
  StoreU32(state + st::kJointTable, joint_table);
  for (std::int32_t k = 0; k < kSceneAnimSlotCount; ++k) StoreS16(SceneAnimSlot(state, k) + sl::kState, 0);
  StoreU32(state + st::kRootJoint, joint_area);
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
    StoreU32(joint0 + kSceneJointSize * static_cast<std::uint32_t>(i) + jf::kParent, parent_joint);
  }
}

std::uint32_t SetupSceneAnimState(std::uint32_t model, std::uint32_t anim_data, std::uint32_t free_address) {
  const std::uint32_t head = LoadU32(model + scene_model_field::kHead);
  if (LoadU32(anim_data) == 0) {
    StoreU32(model + scene_model_field::kAnimState, LoadU32(head + scene_model_field::kAnimState));
    return 0;
  }
  const std::uint32_t s = (free_address + 15u) & ~15u;
  StoreU32(model + scene_model_field::kAnimState, s);
  StoreS16(s + st::kAnimation, 1);
  StoreU32(s + st::kAnimData, anim_data);
  StoreS16(s + st::kEntryCount, static_cast<std::int16_t>(guest::LoadU16(anim_data + ad::kEntryCount)));
  InitSceneJoints(s, anim_data + SceneAnimEntryOffset(anim_data, 0), s + kSceneAnimStateSize);

  // Every sub-model poses through the head's root joint; for the head that is
  // the one just built.
  const std::uint32_t root = LoadU32(LoadU32(head + scene_model_field::kAnimState) + st::kRootJoint);
  StoreU32(s + st::kRootJoint, root);
  StoreVector(root + jf::kAngles, 0.0f, 0.0f, 0.0f, 0.0f);
  StoreVector(root + jf::kPosition, 0.0f, 0.0f, 0.0f, 1.0f);

  StartAnimationNow(s, 1);
  const std::uint32_t joints = static_cast<std::uint32_t>(LoadS16(s + st::kJointCount));
  return s + kSceneAnimStateSize + kSceneJointSize + kSceneJointSize * joints - free_address;
}

void StartAnimationNow(std::uint32_t state, std::int32_t n) {
  StoreS16(state + st::kAnimation, n);
  for (std::int32_t k = 0; k < kSceneAnimSlotCount; ++k) StoreS16(SceneAnimSlot(state, k) + sl::kState, 0);
  const std::uint32_t block = SceneAnimBlock(state, n);
  const std::uint32_t slot = SceneAnimSlot(state, 0);
  BeginSceneAnimSlot(slot, block, LoadS16(block + ab::kPlayOnce), LoadS16(block + ab::kSyncGroup));
  StoreS16(slot + sl::kState, 1);
  StoreS16(slot + sl::kFadeEnable, 0);
  StoreS16(slot + sl::kSlotWord, 0);
  StoreF32(slot + sl::kWeight, 1.0f);
  StoreS16(state + st::kCurrentSlot, 0);
}

}  // namespace tavo::game
