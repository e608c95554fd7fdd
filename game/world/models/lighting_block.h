// LightingBlock: the 256-byte guest record that holds a scene's
// directional lights and ambient colour in the layout the VU1 model program
// expects, together with the DMA/VIF tags that upload them, so that a model
// drawing sends the block unchanged. The flight scene has one (its address is
// the guest word below), the hangar view another.
//
// Colour words are packed RGBA bytes (R in bits 0-7); a byte of 128 is 1.0.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kFlightLightingBlockWord = 0x410688u;

namespace lighting_block_field {
constexpr std::uint32_t kLightVectors = 0;   // + 16k: light k negated, for the CPU side; not uploaded
constexpr std::uint32_t kTexture = 64;       // 40-byte TextureRecord, 0 = none
constexpr std::uint32_t kDirections = 80;    // rows x, y, z, w at +80, +96, +112, +128; word k = light k
constexpr std::uint32_t kColours = 144;      // + 16k: colour of light k, four floats
constexpr std::uint32_t kAmbient = 208;      // four floats
constexpr std::uint32_t kUploadTag = 224;    // cnt 9; NOP; UNPACK of the nine quadwords +80..+223
constexpr std::uint32_t kClosingTag = 240;   // cnt 0; NOP; MSCAL 0
}  // namespace lighting_block_field
constexpr std::uint32_t kLightingBlockSize = 256;
constexpr std::uint32_t kLightSlots = 4;

void InitLightingBlock(std::uint32_t block);
// out := the colour's R, G, B, A bytes as floats, times 1/128.
void ConvertLightColour(std::uint32_t colour, std::uint32_t out);
void SetAmbientLight(std::uint32_t block, std::uint32_t colour);
// `direction` is a guest vector of four floats; slot 0..3.
void SetDirectionalLight(std::uint32_t block, std::uint32_t direction, std::uint32_t colour, std::int32_t slot);
// The block's texture, placed at the two GS addresses (64-word blocks).
void AttachModelTexture(std::uint32_t block, std::uint32_t texture_data, std::uint32_t texture_base,
                        std::uint32_t clut_base);
// The block for both VU1 buffers; with flags bit 0 and a texture, the
// texture's upload and the GS set-up of the additive context-2 pass too.
void BuildLightingPackets(std::uint32_t block, std::uint32_t camera, std::uint32_t table, std::uint32_t slot,
                          std::uint32_t flags);
// The camera's world-to-screen and world-to-clip matrices and one vector for
// both VU1 buffers. The first argument is not read.
void BuildViewMatrixPackets(std::uint32_t unused, std::uint32_t camera, std::uint32_t table, std::uint32_t slot,
                            std::uint32_t vector);

}  // namespace tavo::game
