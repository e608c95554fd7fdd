// The cloud puff textures the cloud billboards show: two or four 128 x 128
// PSMCT32 textures at GS blocks 0x2400 + 0x100 k, rebuilt every cloud layer
// pass. Each is a cloud of 32 blob sprites (the blob texture at block 0x2800)
// projected as the current camera sees it, its accumulated green scaled by
// the sky's cloud density moved into alpha, its colour replaced by the base
// cloud colour and lit through its own half-size silhouette: once shifted
// towards the sun in the lit colour, once away from it in the shade colour.
// SetUpCloudPuffView prepares what the puffs of one pass share.
#pragma once

#include <cstdint>

namespace tavo::game {

// CloudPassScratch (see world/sky/cloud_blob.h): the words the puff view
// set-up leaves for the puff textures.
namespace cloud_pass_scratch {
constexpr std::uint32_t kPuffVector = 0;       // f32 x 4, temporary
constexpr std::uint32_t kPuffMatrix = 16;      // 4 x 4 f32: puff view, then light rotation, then blob matrix
constexpr std::uint32_t kPuffProjection = 80;  // 4 x 4 f32: screen projection x puff view
constexpr std::uint32_t kSunDirection = 144;   // f32 x 4 in camera space
constexpr std::uint32_t kLitRectangle = 160;   // u64 x 2: XYZ of its corners (Z 0)
constexpr std::uint32_t kShadeRectangle = 176; // u64 x 2
constexpr std::uint32_t kBaseColour = 192;     // u32 RGBA
constexpr std::uint32_t kLitColour = 196;      // u32: lit RGB, alpha from the light
constexpr std::uint32_t kShadeColour = 200;    // u32: shade RGB, alpha from the light
constexpr std::uint32_t kPuffDensity = 204;    // u32 RGBAQ word: (density / 2) << 8
}  // namespace cloud_pass_scratch

// A puff entry (16 bytes, the sky record's +224 + 16 k): the blob cloud's
// scale along x, y and z and the blob size factor. The set-up reads the sky
// record's cloud colours and density through the first entry.
namespace cloud_puff_entry {
constexpr std::uint32_t kScaleX = 0;       // f32
constexpr std::uint32_t kScaleY = 4;       // f32
constexpr std::uint32_t kScaleZ = 8;       // f32
constexpr std::uint32_t kBlobSize = 12;    // f32
constexpr std::uint32_t kShadeColour = 68; // u32 (sky record +292)
constexpr std::uint32_t kLitColour = 72;   // u32 (sky record +296)
constexpr std::uint32_t kDensity = 76;     // u16 (sky record +300)
}  // namespace cloud_puff_entry

// A blob entry (8 bytes, 32 per puff in the sky's random table): signed
// 16-bit position x, y, z and size.
namespace cloud_blob_entry {
constexpr std::uint32_t kX = 0;
constexpr std::uint32_t kY = 2;
constexpr std::uint32_t kZ = 4;
constexpr std::uint32_t kSize = 6;
constexpr std::uint32_t kBytes = 8;
}  // namespace cloud_blob_entry

constexpr std::uint32_t kCloudPuffBlobs = 32;

// Game data: the blob colour weight per unit, the lightning flash strength
// per random unit, the offset and scale of the base-colour weight, the lit
// alpha scale and the shade alpha offset.
constexpr std::uint32_t kCloudBlobColourScale = 0x40DC38u;
constexpr std::uint32_t kCloudFlashScale = 0x40DC64u;
constexpr std::uint32_t kCloudBaseWeightOffset = 0x40DC68u;
constexpr std::uint32_t kCloudBaseWeightScale = 0x40DC6Cu;
constexpr std::uint32_t kCloudLitAlphaScale = 0x40DC70u;
constexpr std::uint32_t kCloudShadeAlphaOffset = 0x40DC74u;

// The puff view and projection for the camera record, the sun direction in
// camera space, the base, lit and shade colours, the density word and the
// two lighting rectangles, in the scratchpad at `scratch`; `entries` is the
// sky record's first puff entry. While the sky's lightning flash is on and
// the game is not paused, the lit colour brightens and the shade colour
// darkens by a random amount (one draw from the guest's rand()).
void SetUpCloudPuffView(std::uint32_t scratch, std::uint32_t camera, std::uint32_t entries);

// Rebuilds the puff texture at GS block `block` from the 32 blob entries at
// `blobs` and the puff entry at `entry`, with the set-up left at `scratch`;
// ends by pointing context 1 back at the frame (depth test ALWAYS, no depth
// writes). Returns the address after what it wrote.
std::uint32_t DrawCloudPuffTexture(std::uint32_t packet, std::uint32_t scratch, std::uint32_t block,
                                   std::uint32_t blobs, std::uint32_t entry, std::uint32_t camera);

// The 32 blob sprites of a puff, projected by the matrix at `matrix` (blob
// coordinates to the puff target) and sized by `size_factor`. Returns the
// address after them.
std::uint32_t DrawCloudPuffBlobs(float size_factor, std::uint32_t packet, std::uint32_t matrix,
                                 std::uint32_t blobs);

// The lighting of the puff at `block`: the half-size silhouette mask at
// block 0x2900, the base colour under the puff's alpha, then the lit and
// shade overlays whose alpha is not zero. Returns the address after it.
std::uint32_t LightCloudPuffTexture(std::uint32_t packet, std::uint32_t scratch, std::uint32_t block);

}  // namespace tavo::game
