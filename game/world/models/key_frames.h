// Key-frame animation of a model instance's joints. Each joint is driven by
// one animation channel whose value (normally 0 to 1) picks a point on the
// joint's key time line, in percent (s = value x 100). Joint key frames give
// the joint's translation and rotation angles; vertex key frames give its
// mesh, interpolated into one of the joint's two private packet buffers,
// which then serves as its vertex packet. Both run from the joint matrix
// update for every joint it recomputes.
#pragma once

#include <cstdint>

namespace tavo::game {

// The first word and the fourth of the tag quadword of an interpolated batch
// (a DMA cnt with a VIF STCYCL of cycle 4, write 1).
constexpr std::uint32_t kVertexBatchTag = 0x10000000u;
constexpr std::uint32_t kVertexBatchStcycl = 0x01000104u;

// `angles` and `translation` are guest vectors holding the node's rest pose;
// both are overwritten with the key-frame pose (w = 1.0) when the joint has
// joint key frames and the instance has channel values.
void InterpolateJointKeys(std::uint32_t instance, std::uint32_t joint, std::uint32_t angles,
                          std::uint32_t translation);
// For a joint with vertex key frames: fills its next packet buffer and makes
// it the joint's current packet.
void InterpolateVertexKeys(std::uint32_t instance, std::uint32_t joint);

}  // namespace tavo::game
