/*
 * Writes animation channel values and hide bits into the arrays of model instances in guest
 * memory, and applies the same changes to a player's variant instances of a model set. A set
 * function finds the player's instance array, steps through it by kModelInstanceSize and hands
 * over to an instance function, which picks out the joints concerned. Dirty, channel-hide and
 * group-hide bits share one flag word per joint, so changes are made by read, modify and write. No
 * matrix is computed here: the lookups copy whatever the last joint update left.
 */
#include "world/models/model_channels.h"

#include <string>

#include "framework/ai_helpers.h"
#include "guest_memory.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/model_defs.h"
#include "world/models/model_sets.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;

namespace {

namespace inst = model_instance_field;
namespace def_f = model_def_field;
namespace set_f = model_set_field;
namespace proj_f = projectile_set_field;

// Variant instances of one aircraft lie this far apart.
constexpr std::uint32_t kVariantSearchSecond = 4;

std::uint32_t JointCount(std::uint32_t instance) {
  return LoadU32(LoadU32(instance + inst::kDef) + def_f::kJointCount);
}

// The channel values and the definition must exist and the channel must be
// below the channel count (compared signed, as the game does).
bool ChannelInRange(std::uint32_t instance, std::int32_t channel) {
  const std::uint32_t def = LoadU32(instance + inst::kDef);
  // InitModelInstance allocates no value array for a model with one channel, so such a model ends
  // here too: a set does nothing and a get yields 0. With a count of 6, channels 0 to 5 pass.
  if (LoadU32(instance + inst::kChannelValues) == 0 || def == 0) return false;
  return channel < LoadS32(def + def_f::kChannelCount);
}

// An instance built without arena room has no joint arrays; its flag words
// would be written at guest 0.
bool HasJointArrays(std::uint32_t instance, const char* what) {
  // One field stands for the whole group, because InitModelInstance clears the array addresses
  // together when an allocation fails.
  if (LoadU32(instance + inst::kJointFlags) != 0) return true;
  LogOnce(std::string("models:instance-without-arrays:") + what, platform::kLogWarn, "game",
          "%s: model instance at 0x%08X has no joint arrays (built without arena room); left alone", what, instance);
  return false;
}

std::uint32_t PlayerWord(std::uint32_t record, std::uint32_t field, std::int32_t player) {
  return LoadU32(LoadU32(record + field) + 4 * static_cast<std::uint32_t>(player));
}

std::uint32_t VariantCount(std::uint32_t model_set, std::int32_t player) {
  return LoadU8(LoadU32(model_set + set_f::kVariantCounts) + static_cast<std::uint32_t>(player));
}

// Looks for the first joint of `instance` driven by the channel; copies its
// world matrix to dest.
bool CopyChannelJointMatrix(std::uint32_t instance, std::uint32_t dest, std::int32_t channel) {
  const std::uint32_t joints = JointCount(instance);
  const std::uint32_t channels = LoadU32(instance + inst::kJointChannels);
  // Joints are numbered parent before children, so the match found is the first in depth-first
  // order. The same index serves both arrays; joint 3 has its matrix at +192.
  for (std::uint32_t i = 0; i < joints; ++i) {
    if (LoadS32(channels + 4 * i) != channel) continue;
    sce::CopyMatrix(dest, LoadU32(instance + inst::kWorldMatrices) + 64 * i);
    return true;
  }
  return false;
}

}  // namespace

void SetInstanceChannel(float value, std::uint32_t instance, std::int32_t channel) {
  if (!ChannelInRange(instance, channel)) return;
  const std::uint32_t slot = LoadU32(instance + inst::kChannelValues) + 4 * static_cast<std::uint32_t>(channel);
  // An unchanged value marks no joint dirty and so causes no update. -0 equals +0, so the sign
  // already stored stays.
  if (LoadF32(slot) == value) return;  // NaN never equals, so it always marks
  StoreF32(slot, value);
  const std::uint32_t flags = LoadU32(instance + inst::kJointFlags);
  const std::uint32_t channels = LoadU32(instance + inst::kJointChannels);
  const std::uint32_t joints = JointCount(instance);
  for (std::uint32_t i = 0; i < joints; ++i)
    if (LoadS32(channels + 4 * i) == channel) StoreU32(flags + 4 * i, LoadU32(flags + 4 * i) | kJointDirty);
}

float GetInstanceChannel(std::uint32_t instance, std::int32_t channel) {
  // A refused channel reads 0, the same as a channel set to 0; one not yet set reads 0.5, its
  // start value from InitModelInstance.
  if (!ChannelInRange(instance, channel)) return 0.0f;
  return LoadF32(LoadU32(instance + inst::kChannelValues) + 4 * static_cast<std::uint32_t>(channel));
}

void SetChannelJointsHidden(std::uint32_t instance, std::int32_t channel, std::int32_t hide) {
  if (hide != 0 && hide != 1) return;
  // ChannelInRange is not asked, because hiding needs the joint channels and not the values; so it
  // works on a one-channel model too.
  if (!HasJointArrays(instance, "SetChannelJointsHidden")) return;
  const std::uint32_t flags = LoadU32(instance + inst::kJointFlags);
  const std::uint32_t channels = LoadU32(instance + inst::kJointChannels);
  const std::uint32_t joints = JointCount(instance);
  for (std::uint32_t i = 0; i < joints; ++i) {
    if (LoadS32(channels + 4 * i) != channel) continue;
    const std::uint32_t word = LoadU32(flags + 4 * i);
    StoreU32(flags + 4 * i, hide == 1 ? word | kJointHiddenByChannel : word & ~kJointHiddenByChannel);
  }
}

void SetNodeGroupsHidden(std::uint32_t instance, std::uint32_t groups) {
  if (!HasJointArrays(instance, "SetNodeGroupsHidden")) return;
  const std::uint32_t flags = LoadU32(instance + inst::kJointFlags);
  const std::uint32_t joint_array = LoadU32(LoadU32(instance + inst::kDef) + def_f::kJoints);
  const std::uint32_t joints = JointCount(instance);
  // Each call rewrites the group bit of every joint, so groups 0 lifts the hiding again. The
  // channel-hide bit is separate, and clearing one leaves the other in force.
  for (std::uint32_t i = 0; i < joints; ++i) {
    const std::uint32_t node = LoadU32(joint_array + kModelJointSize * i + model_joint_field::kNode);
    const std::uint8_t node_flags = LoadU8(node + model_node_field::kFlags);
    // Node flags 0x30 are hidden by groups 1 through the first test and by groups 2 through the
    // second; a node with neither flag gets its bit cleared.
    const bool hidden = ((node_flags & 0x10) != 0 && (groups & 1) != 0) || ((node_flags & 0x20) != 0 && (groups & 2) != 0);
    const std::uint32_t word = LoadU32(flags + 4 * i);
    StoreU32(flags + 4 * i, hidden ? word | kJointHiddenByGroup : word & ~kJointHiddenByGroup);
  }
}

void SetModelSetChannel(float value, std::uint32_t model_set, std::int32_t player, std::int32_t channel) {
  const std::uint32_t instances = PlayerWord(model_set, set_f::kInstances, player);
  if (instances == 0) return;
  const std::uint32_t count = VariantCount(model_set, player);
  for (std::uint32_t i = 0; i < count; ++i) SetInstanceChannel(value, instances + kModelInstanceSize * i, channel);
}

// Takes the arguments of SetModelSetChannel in another order, with the value last.
void SetFlightModelChannel(std::int32_t channel, std::int32_t player, float value) {
  SetModelSetChannel(value, LoadU32(kFlightModelSetWord), player, channel);
}

void SetModelJointsHidden(std::uint32_t model_set, std::int32_t player, std::int32_t channel, std::int32_t hide) {
  const std::uint32_t instances = PlayerWord(model_set, set_f::kInstances, player);
  const std::uint32_t count = VariantCount(model_set, player);
  for (std::uint32_t i = 0; i < count; ++i) SetChannelJointsHidden(instances + kModelInstanceSize * i, channel, hide);
}

void GetModelSetJointMatrix(std::uint32_t model_set, std::uint32_t dest, std::int32_t channel, std::int32_t player) {
  const std::uint32_t instances = PlayerWord(model_set, set_f::kInstances, player);
  if (instances == 0) {
    // The game would search an instance at guest 0.
    LogOnce("models:joint-matrix-no-aircraft", platform::kLogWarn, "game",
            "GetModelSetJointMatrix: player %d has no aircraft; the matrix is left unchanged", player);
    return;
  }
  const std::uint32_t searched = model_set + set_f::kSearched + 4 * static_cast<std::uint32_t>(player);
  // Recorded before the search, so the word names the instance last looked at even when nothing is
  // found.
  StoreU32(searched, instances);
  if (CopyChannelJointMatrix(instances, dest, channel)) return;
  // kVariantSearchSecond serves as an index: a player with 5 variants has one at index 4, while
  // with 4 variants that address lies past the last one.
  if (VariantCount(model_set, player) <= kVariantSearchSecond) return;
  const std::uint32_t fifth = instances + kModelInstanceSize * kVariantSearchSecond;
  StoreU32(searched, fifth);
  CopyChannelJointMatrix(fifth, dest, channel);
}

void GetFlightJointMatrix(std::uint32_t dest, std::int32_t player, std::int32_t channel) {
  GetModelSetJointMatrix(LoadU32(kFlightModelSetWord), dest, channel, player);
}

void SetModelSetLight(std::uint32_t model_set, std::int32_t player, std::uint32_t direction, std::uint32_t colour) {
  const std::uint32_t p = static_cast<std::uint32_t>(player);
  // direction is a guest address whose 16 bytes are copied, whereas colour is the word itself.
  // Player 1's entries lie 16 and 4 bytes after player 0's.
  CopyGuestQuadword(model_set + set_f::kLightDirection + 16 * p, direction);
  StoreU32(model_set + set_f::kLightColour + 4 * p, colour);
}

void SetWeaponModelVisible(std::uint32_t projectile_set, std::int32_t player, std::int32_t table, std::int32_t slot,
                           std::uint32_t value) {
  std::uint32_t field = 0;
  if (table == kFixedWeaponTable)
    field = proj_f::kFixedWeaponWords;
  else if (table == kPylonWeaponTable)
    field = proj_f::kPylonWeaponWords;
  else
    return;
  const std::uint32_t record = PlayerWord(projectile_set, field, player);
  if (record == 0) {
    // The loader leaves the address 0 when the work arena had no room; the
    // game would write the word into low guest memory.
    LogOnce("models:weapon-display-record-absent", platform::kLogWarn, "game",
            "SetWeaponModelVisible: player %d has no weapon display record for table %d; the word is dropped",
            player, table);
    return;
  }
  // slot is not tested, so the caller must keep it within the chosen table. The word is stored as
  // given: 2 counts as drawn for a pylon weapon but not for a fixed one.
  StoreU32(record + 4 * static_cast<std::uint32_t>(slot), value);
}

}  // namespace tavo::game
