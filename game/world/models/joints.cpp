/*
 * Poses a model's joint tree and writes the VIF1 packets that draw it. UpdateJointMatrices walks
 * the tree depth first, combines keys and rest pose into a local matrix for each joint it
 * recomputes and stores world and rotation matrices in the instance's arrays. BuildJointPackets
 * later reads those arrays, joins them with the camera and the model's placement, and emits a
 * fixed-size block per visible joint. The update therefore has to come first, and a full one is
 * needed before a dirty-only one can rely on the stored matrices.
 */
#include "world/models/joints.h"

#include <cstring>
#include <string>

#include "framework/ai_helpers.h"
#include "framework/guest_frame.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/key_frames.h"
#include "world/models/matrix_routines.h"
#include "world/models/model_defs.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU8;
using guest::VuAdd;
using guest::VuMul;

namespace {

namespace def_f = model_def_field;
namespace joint_f = model_joint_field;
namespace inst = model_instance_field;

constexpr std::uint32_t kDmaCall = 0x50000000u;
constexpr std::uint32_t kMscal0 = 0x14000000u;
// The joint's control word: one V4-8 vector to VU1 address 29 (double-buffer relative).
constexpr std::uint32_t kControlTag = 0x10000001u;
constexpr std::uint32_t kControlUnpack = 0x6E01C01Du;
// The matrix block: cnt 13, UNPACK V4-32 of 12 quadwords to VU1 address 0.
constexpr std::uint32_t kMatrixTag = 0x1000000Du;
constexpr std::uint32_t kMatrixUnpack = 0x6C0C8000u;
// The four GIF tag templates: cnt 1 each, UNPACK V4-32 of one quadword to
// VU1 addresses 21, 31, 22 and 25.
constexpr std::uint32_t kTemplateTag = 0x10000001u;
constexpr std::uint32_t kTemplateUnpack[4] = {0x6C01C015u, 0x6C01C01Fu, 0x6C01C016u, 0x6C01C019u};
// GIF tag word 1: PRE, NREG 3 (and, second, alpha blending and context 2);
// the PRIM value goes at bit 15. Word 2: the registers ST, RGBAQ, XYZF2.
constexpr std::uint32_t kTemplateWord = 0x30004000u;
constexpr std::uint32_t kTemplateWordBlended = 0x31204000u;
constexpr std::uint32_t kTemplateRegisters = 0x412u;

// One tag, 12 matrix quadwords, one MSCAL quadword and four templates of two quadwords: 1 + 12 + 1
// + 8 = 22.
constexpr std::uint32_t kMatrixBlockQuadwords = 22;

// The joint flag array stands for the whole set of arrays: if its pointer is 0, callers must not
// touch any of them. Logged once per calling function.
bool InstanceUsable(std::uint32_t instance, const char* what) {
  if (LoadU32(instance + inst::kJointFlags) != 0) return true;
  LogOnce(std::string("models:instance-without-arrays:") + what, platform::kLogWarn, "game",
          "%s: model instance at 0x%08X has no joint arrays (built without arena room); left alone", what,
          instance);
  return false;
}

void Quadword(std::uint32_t* words, std::uint32_t index, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2,
              std::uint32_t w3) {
  words[4 * index] = w0;
  words[4 * index + 1] = w1;
  words[4 * index + 2] = w2;
  words[4 * index + 3] = w3;
}

}  // namespace

// Writes the pure rotation to `rotation` and the same rotation with translation to `local`. The
// order of the three products sets the rotation order, so they cannot be swapped.
void BuildJointLocalMatrices(std::uint32_t local, std::uint32_t rotation, std::uint32_t angles,
                             std::uint32_t translation) {
  Vector4 sines{}, cosines{};
  SinCosSeries(LoadVector4(angles), sines, cosines);
  const auto c = [&](int axis) { return VuMul(cosines[axis], 1.0f); };
  const auto s = [&](int axis) { return VuMul(sines[axis], 1.0f); };
  const auto minus_s = [&](int axis) { return VuMul(sines[axis], -1.0f); };
  // Column by column; M = Rz Ry Rx turns a vector about X first, then Y, then Z.
  const Matrix4 rz = {c(2), s(2), 0, 0, minus_s(2), c(2), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const Matrix4 ry = {c(1), 0, minus_s(1), 0, 0, 1, 0, 0, s(1), 0, c(1), 0, 0, 0, 0, 1};
  const Matrix4 rx = {1, 0, 0, 0, 0, c(0), s(0), 0, 0, minus_s(0), c(0), 0, 0, 0, 0, 1};
  Matrix4 m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  PostMultiplyMatrix(m, rz);
  PostMultiplyMatrix(m, ry);
  PostMultiplyMatrix(m, rx);
  StoreMatrix4(rotation, m);
  const Vector4 t = LoadVector4(translation);
  // Elements 12 to 14 are the translation column. The w of the input is left out, so it cannot
  // disturb the matrix's last element.
  for (int k = 0; k < 3; ++k) m[12 + k] = VuAdd(m[12 + k], t[k]);
  StoreMatrix4(local, m);
}

// `counter` points to the index of the joint to visit and on return holds the last index visited.
// Joints must therefore be stored parent first, each subtree in one run: a root with two children,
// the first of which has one child, is visited as 0, 1, 2, 3, where 3 is the second child.
void UpdateJointMatrices(std::uint32_t instance, std::uint32_t counter, std::uint32_t parent_world,
                         std::uint32_t parent_rotation, std::uint32_t flags) {
  if (!InstanceUsable(instance, "UpdateJointMatrices")) return;
  const std::uint32_t def = LoadU32(instance + inst::kDef);
  const std::uint32_t joints = LoadU32(def + def_f::kJointCount);
  const std::uint32_t d = LoadU32(counter);
  if (d >= joints) {
    LogOnce("models:joint-past-count", platform::kLogWarn, "game",
            "UpdateJointMatrices: joint %u of a model of %u joints (instance 0x%08X); not updated", d, joints,
            instance);
    return;
  }

  GuestFrame frame(224);
  const std::uint32_t origin = frame.at(0), axis = frame.at(16), angles = frame.at(32), translation = frame.at(48);
  const std::uint32_t local = frame.at(64), local_rotation = frame.at(128);
  StoreF32(origin + 12, 1.0f);
  StoreF32(axis + 8, 1.0f);

  const std::uint32_t j = LoadU32(def + def_f::kJoints) + kModelJointSize * d;
  const std::uint32_t node = LoadU32(j + joint_f::kNode);
  const std::uint32_t selector = LoadU32(instance + inst::kSelectors) + d;
  // Flips on each visit, also for joints that are not recomputed below.
  StoreU8(selector, LoadU8(selector) ^ 1);

  bool recompute = true;
  // Older versions and calls without the dirty-only flag recompute each joint. Otherwise a dirty
  // joint clears its bit and passes kJointUpdateSubtreeDirty down by value, so its descendants
  // follow but its siblings do not. In a chain 0, 1, 2 with only 1 dirty, joint 0 keeps its
  // matrices while 1 and 2 are rebuilt.
  if (LoadS32(instance + inst::kVersion) >= kChildTableVersion && (flags & kJointUpdateDirtyOnly)) {
    const std::uint32_t flag_word = LoadU32(instance + inst::kJointFlags) + 4 * d;
    if (LoadU32(flag_word) & kJointDirty) {
      StoreU32(flag_word, LoadU32(flag_word) & ~kJointDirty);
      flags |= kJointUpdateSubtreeDirty;
    } else if ((flags & kJointUpdateSubtreeDirty) == 0) {
      recompute = false;
    }
    // Overrides the decision above for this joint alone; the subtree flag still reaches its
    // children.
    if ((LoadU8(node + model_node_field::kFlags) & 1) == 0) recompute = false;
  }

  const std::uint32_t world = LoadU32(instance + inst::kWorldMatrices) + 64 * d;
  const std::uint32_t rotation = LoadU32(instance + inst::kRotationMatrices) + 64 * d;
  if (recompute) {
    // The keys work on copies in the frame, so the node's rest pose survives, and a channel
    // without keys can fall back on it.
    CopyGuestQuadword(angles, node + model_node_field::kRestAngles);
    CopyGuestQuadword(translation, node + model_node_field::kRestTranslation);
    InterpolateJointKeys(instance, d, angles, translation);
    BuildJointLocalMatrices(local, local_rotation, angles, translation);
    // The parent stands on the left, so a vertex passes through the joint's own transform first.
    // Rotations are chained separately to keep translation out of them.
    MultiplyMatrix4x4(rotation, parent_rotation, local_rotation);
    MultiplyMatrix4x4(world, parent_world, local);
    InterpolateVertexKeys(instance, d);
    // `origin` has w = 1 and so picks up the translation, giving the joint's position; `axis` goes
    // through the rotation only.
    sce::TransformVector(LoadU32(instance + inst::kOrigins) + 16 * d, world, origin);
    sce::TransformVector(LoadU32(instance + inst::kAxes) + 16 * d, rotation, axis);
  }

  const std::uint32_t children = LoadU32(j + joint_f::kChildCount);
  // The walk goes on even when this joint was skipped, since a child may be dirty; it then builds
  // on the matrices stored earlier. The second condition keeps a child count that is too large
  // from running past the arrays.
  for (std::uint32_t k = 0; k < children && LoadU32(counter) + 1 < joints; ++k) {
    StoreU32(counter, LoadU32(counter) + 1);
    UpdateJointMatrices(instance, counter, world, rotation, flags);
  }
}

// Returns the address after the last quadword written, or `packet` unchanged when the instance has
// no arrays. The caller provides room for kJointPacketQuadwords per drawn joint, plus one quadword
// for the set-up call.
std::uint32_t BuildJointPackets(std::uint32_t instance, std::uint32_t packet, std::uint32_t camera,
                                std::uint32_t world, std::uint32_t rotation, std::uint32_t flags) {
  if (!InstanceUsable(instance, "BuildJointPackets")) return packet;
  const std::uint32_t def = LoadU32(instance + inst::kDef);
  const std::uint32_t joints = LoadU32(def + def_f::kJointCount);
  const std::uint32_t joint_array = LoadU32(def + def_f::kJoints);
  const std::uint32_t flag_words = LoadU32(instance + inst::kJointFlags);
  const std::uint32_t worlds = LoadU32(instance + inst::kWorldMatrices);
  const std::uint32_t rotations = LoadU32(instance + inst::kRotationMatrices);
  const std::uint32_t current = LoadU32(instance + inst::kCurrentPackets);

  const std::int32_t z = guest::FpuFloatToInt(LoadF32(camera + joint_camera_field::kFocalLength)) / 64 + 17;
  GuestFrame frame(128);
  const std::uint32_t screen = frame.at(0), clip = frame.at(64);
  // Joint matrices are in model space, so placement is folded in once here rather than per joint.
  MultiplyMatrix4x4(screen, camera + joint_camera_field::kWorldToScreen, world);
  MultiplyMatrix4x4(clip, camera + joint_camera_field::kWorldToClip, world);

  const std::uint32_t pass = flags & kJointPassMask;
  if (pass == 0 && (flags & kJointPacketNoSetup) == 0) {
    StoreU32(packet, kDmaCall);
    StoreU32(packet + 4, LoadU32(def + def_f::kSetupPacket));
    StoreU32(packet + 8, 0);
    StoreU32(packet + 12, 0);
    packet += 16;
  }

  // Bit 0 marks pass 2, bit 8 the control flag, and z sits in the third byte. A focal length of
  // 512 gives z = 25, so pass 2 with the flag set yields 0x190101.
  const std::uint32_t control = (pass == 2 ? 1u : 0u) | ((flags & kJointPacketControlBit) ? 0x100u : 0u) |
                                static_cast<std::uint32_t>(z) << 16;
  std::uint32_t words[4 * kJointPacketQuadwords] = {};
  for (std::uint32_t i = 0; i < joints; ++i) {
    if (LoadU32(flag_words + 4 * i) & (kJointHiddenByChannel | kJointHiddenByGroup)) continue;
    const std::uint32_t j = joint_array + kModelJointSize * i;
    const bool translucent_joint = (LoadU32(j + joint_f::kFlags) & kJointTranslucent) != 0;
    // Pass 0 takes the joints without kJointTranslucent, the other passes those with it.
    if (translucent_joint != (pass != 0)) continue;

    const std::uint32_t mesh_flags = LoadU32(LoadU32(j + joint_f::kMeshHeader) + mesh_header_field::kFlags);
    const bool translucent = (mesh_flags & 1) != 0;
    // PRIM bits: 0x3D is a fan with Gouraud shading, texture and fog, 0x05 a bare fan, and 0x40
    // adds blending. The mask 0x6D removes texture, so 0x7D becomes 0x6D.
    const std::uint32_t p0 = (translucent ? 0x40u : 0u) | ((flags & kJointPacketFlat) ? 0x05u : 0x3Du);
    const std::uint32_t p1 = (flags & kJointPacketUntextured) ? (p0 & 0x6Du) : p0;
    // Same attributes with the primitive type replaced. A plain opaque mesh goes from 0x3D to 0x38
    // and then to 0x3C, a strip; with mesh flag 8 it ends as 0x3D, a fan.
    const std::uint32_t p2 = ((translucent ? (p1 | 0x40u) : (p1 & ~0x240u)) & ~7u) | ((mesh_flags & 8) ? 5u : 4u);

    Quadword(words, 0, kControlTag, 0, kControlUnpack, control);
    Quadword(words, 1, 0, 0, 0, kMscal0);
    Quadword(words, 2, kControlTag, 0, kControlUnpack, control);
    Quadword(words, 3, 0, 0, 0, kMscal0);
    Quadword(words, 4, kDmaCall, LoadU32(j + joint_f::kMeshSetup), 0, 0);
    for (std::uint32_t copy = 0; copy < 2; ++copy) {
      const std::uint32_t b = 5 + kMatrixBlockQuadwords * copy;
      Quadword(words, b, kMatrixTag, 0, 0, kMatrixUnpack);
      Quadword(words, b + 13, 0, 0, 0, kMscal0);
      // Paired with kTemplateUnpack: addresses 21 and 31 get p1, 22 and 25 get p2. The second of
      // each pair uses context 2, which is why ALPHA_2 controls its blending.
      const std::uint32_t prims[4] = {p1, p1, p2, p2};
      const std::uint32_t kinds[4] = {kTemplateWord, kTemplateWordBlended, kTemplateWord, kTemplateWordBlended};
      for (std::uint32_t t = 0; t < 4; ++t) {
        Quadword(words, b + 14 + 2 * t, kTemplateTag, 0, 0, kTemplateUnpack[t]);
        Quadword(words, b + 15 + 2 * t, 0, prims[t] << 15 | kinds[t], kTemplateRegisters, 0);
      }
    }
    Quadword(words, kJointPacketQuadwords - 1, kDmaCall, LoadU32(current + 4 * i), 0, 0);

    // The three matrices go into the first block and are copied to the second.
    const std::uint32_t block = packet + 16 * 6;
    // Must precede the matrix products: `words` holds zeros in the matrix slots and would wipe
    // them out if written later. Quadwords 0 to 4 are the lead-in and 5 is the block's tag, so the
    // matrices start at 6.
    guest::GuestMemory::Instance().Write(packet, words, sizeof words);
    MultiplyMatrix4x4(block, screen, worlds + 64 * i);
    MultiplyMatrix4x4(block + 64, clip, worlds + 64 * i);
    // Uses the rotation-only chain, so directions are turned but not moved.
    MultiplyMatrix4x4(block + 128, rotation, rotations + 64 * i);
    std::uint8_t matrices[192];
    guest::GuestMemory::Instance().Read(block, matrices, sizeof matrices);
    // 22 quadwords further on is quadword 28, the matrix slot of the second block, which feeds the
    // other half of the double buffer.
    guest::GuestMemory::Instance().Write(block + 16 * kMatrixBlockQuadwords, matrices, sizeof matrices);
    packet += 16 * kJointPacketQuadwords;
  }
  return packet;
}

}  // namespace tavo::game
