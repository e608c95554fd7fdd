// The cloud blob texture: the soft white spot, 64 x 64 pixels at GS block
// 0x2800 with its shape in alpha, that the cloud puffs are painted with. It
// is rebuilt at the start of every cloud layer pass from the blob image
// (block 0x1F40) and the erosion image (block 0x1F80) the sky upload left in
// GS memory: two turned copies of the blob image, each eroded twice by the
// scrolling erosion image, cross-faded by the camera's pitch, after which the
// green channel is moved into alpha and the colour made white.
#pragma once

#include <cstdint>

namespace tavo::game {

// CloudPassScratch: the scratchpad work block of the cloud layer pass
// (offsets from the scratchpad's start). Each sub-pass owns it while it runs;
// these are the words the blob texture uses.
namespace cloud_pass_scratch {
constexpr std::uint32_t kBlobVector = 0x00;         // f32 x 4: (0, -1, 0, 1) and its transform
constexpr std::uint32_t kBlobPart1Rotation = 0x10;  // 4 x 4 f32 (first the camera rotation)
constexpr std::uint32_t kBlobPart0Rotation = 0x50;  // 4 x 4 f32
// Per part i (0, 1) at + kBlobPartStride x i: the blob image's TEX0_1 value
// and the part's colour (RGBA, zero-extended).
constexpr std::uint32_t kBlobTex0 = 0xD0;    // u64
constexpr std::uint32_t kBlobColour = 0xD8;  // u64
constexpr std::uint32_t kBlobPartStride = 0x10;
// Per part i at + kBlobCornerStride x i: four corners, 8 bytes each, as XYZ
// values (X bits 0-15, Y bits 16-31, 12.4 fixed; Z 0).
constexpr std::uint32_t kBlobCorners = 0xF0;
constexpr std::uint32_t kBlobCornerStride = 0x20;
}  // namespace cloud_pass_scratch

// Game data read by the blob texture: four corner offsets (x, y float
// pairs), the angle per frame of the slow turn, the one-step wrap of each
// part's angle (upper bound, the step taken off above it, lower bound, the
// step added below it) and the angle per frame of the erosion's breathing.
constexpr std::uint32_t kCloudBlobCorners = 0x2A1B28u;
constexpr std::uint32_t kCloudBlobTurnRate = 0x40DC3Cu;
constexpr std::uint32_t kCloudBlobRollUpper = 0x40DC40u;
constexpr std::uint32_t kCloudBlobRollUpperStep = 0x40DC44u;
constexpr std::uint32_t kCloudBlobRollLower = 0x40DC48u;
constexpr std::uint32_t kCloudBlobRollLowerStep = 0x40DC4Cu;
constexpr std::uint32_t kCloudBlobTiltUpper = 0x40DC50u;
constexpr std::uint32_t kCloudBlobTiltUpperStep = 0x40DC54u;
constexpr std::uint32_t kCloudBlobTiltLower = 0x40DC58u;
constexpr std::uint32_t kCloudBlobTiltLowerStep = 0x40DC5Cu;
constexpr std::uint32_t kCloudBlobBreathRate = 0x40DC60u;

// Writes the GS data that rebuilds the blob texture for the camera record at
// `packet` (inside the cloud layer's DIRECT transfer) and returns the address
// after it. Part 0 (level views) turns against the camera's roll, part 1
// (views up or down) by where the view's down axis points; both also turn
// slowly with the flight's frame counter. Leaves context 1 on the blob
// target and context 2 as the texture's build set it.
std::uint32_t BuildCloudBlobTexture(std::uint32_t packet, std::uint32_t camera);

}  // namespace tavo::game
