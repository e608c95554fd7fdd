// Joint matrices and joint packets of a model instance. UpdateJointMatrices
// walks the node tree from a joint down, composing each joint's local
// transform (rest pose or key-frame pose) with its parent's into the
// instance's world and rotation matrices, and runs the key-frame animation
// of every joint it recomputes; in its dirty-only mode (models of version
// 180 on) only joints whose channel changed, and their marked descendants,
// are recomputed. BuildJointPackets turns an instance into VU1 work for one
// pass: per visible joint a 50-quadword packet with its matrices, a control
// word and four GIF tag templates for both VU1 buffers, and a DMA call of the
// joint's vertex packet.
#pragma once

#include <cstdint>

namespace tavo::game {

// The camera record words BuildJointPackets reads.
namespace joint_camera_field {
constexpr std::uint32_t kWorldToScreen = 224;  // 4x4 matrix
constexpr std::uint32_t kWorldToClip = 288;    // 4x4 matrix
constexpr std::uint32_t kFocalLength = 360;    // float
}  // namespace joint_camera_field

// Flags of UpdateJointMatrices.
constexpr std::uint32_t kJointUpdateDirtyOnly = 1;
constexpr std::uint32_t kJointUpdateSubtreeDirty = 0x10000;  // set for a dirty joint's subtree

// Flags of BuildJointPackets.
constexpr std::uint32_t kJointPassMask = 3;           // 0 opaque joints, 1-3 translucent joints
constexpr std::uint32_t kJointPacketControlBit = 4;   // byte 1 of the control word
constexpr std::uint32_t kJointPacketNoSetup = 8;      // pass 0 without the model's set-up call
constexpr std::uint32_t kJointPacketFlat = 0x20;      // flat primitives
constexpr std::uint32_t kJointPacketUntextured = 0x40;

constexpr std::uint32_t kJointPacketQuadwords = 50;

// `counter` is a guest word holding the joint to start with; it is left at
// the last joint visited. `world` and `rotation` are the parent's matrices.
void UpdateJointMatrices(std::uint32_t instance, std::uint32_t counter, std::uint32_t world, std::uint32_t rotation,
                         std::uint32_t flags);
// local := Rz Ry Rx with the translation added; rotation := Rz Ry Rx.
void BuildJointLocalMatrices(std::uint32_t local, std::uint32_t rotation, std::uint32_t angles,
                             std::uint32_t translation);
// Writes from `packet` on; returns the address after the last quadword.
std::uint32_t BuildJointPackets(std::uint32_t instance, std::uint32_t packet, std::uint32_t camera,
                                std::uint32_t world, std::uint32_t rotation, std::uint32_t flags);

}  // namespace tavo::game
