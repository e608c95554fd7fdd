// Display models: the single lit models the hangar and aircraft-select pages
// show outside the flight scene. A DisplayModel is a 208-byte guest record
// (the pages keep arrays of them) holding a ModelInstance, its world and
// rotation matrices, its texture and a type that picks one of three prepared
// GS set-up packets of the game's data and the passes the model is drawn in.
//
// A page loads a model (InitDisplayModel, then SetupDisplayModel), places it
// every frame (PlaceDisplayModel or SetDisplayModelMatrices), sets its
// channels, recomputes its joints and draws it into its ordering table:
// SendDisplayModelSetup, the lighting and view packets of the lighting
// block, SendDisplayModelTexture, DrawDisplayModel.
#pragma once

#include <cstdint>

namespace tavo::game {

// DisplayModel (208 bytes).
namespace display_model_field {
constexpr std::uint32_t kSize = 0;             // u32: 100.0 at init, then the instance's size word
constexpr std::uint32_t kTriangles = 4;        // u32: the instance's triangle count
constexpr std::uint32_t kJointCount = 8;       // u32: the definition's joint count
constexpr std::uint32_t kWorldMatrix = 16;     // 64 bytes
constexpr std::uint32_t kRotationMatrix = 80;  // 64 bytes
constexpr std::uint32_t kInstance = 144;       // u32 ModelInstance, 0 = none
constexpr std::uint32_t kUnused148 = 148;
constexpr std::uint32_t kSetupPacket = 152;    // u32 prepared GS set-up packet, 0 = none
constexpr std::uint32_t kType = 156;           // u32: 0, 1 or 2
constexpr std::uint32_t kTexture = 160;        // u32 TextureRecord, 0 = none
constexpr std::uint32_t kUnused164 = 164;
constexpr std::uint32_t kUnused168 = 168;
constexpr std::uint32_t kAlpha = 172;          // byte: the fixed alpha of the type-2 additive passes
constexpr std::uint32_t kFlags = 176;          // u32: bit 0 joint packets without the control byte
constexpr std::uint32_t kZero180 = 180;
constexpr std::uint32_t kDrawPsm = 184;        // u32: copy of the main context's draw pixel format byte
constexpr std::uint32_t kZPsm = 192;           // u32: copy of the main context's depth format byte
}  // namespace display_model_field
constexpr std::uint32_t kDisplayModelSize = 208;

// Game data: the prepared GS set-up packets of types 0, 1 and 2 (a 16-bit
// quadword count at +0, the data from +16).
constexpr std::uint32_t kDisplaySetupPacketType0 = 0x298AC0u;
constexpr std::uint32_t kDisplaySetupPacketType1 = 0x297C00u;
constexpr std::uint32_t kDisplaySetupPacketType2 = 0x299820u;

constexpr std::uint32_t kDisplayModelAdditiveType = 2;

void InitDisplayModel(std::uint32_t model, std::int32_t type);
// Builds the model's definition and instance from `model_data` and its
// texture record from `texture_data` in the work arena; a 0 leaves that part
// out.
void SetupDisplayModel(std::uint32_t model, std::uint32_t model_data, std::uint32_t texture_data);
// The GS bases (64-word blocks) of the model's texture and CLUT.
void SetDisplayModelTextureWords(std::uint32_t model, std::uint32_t texture_base, std::uint32_t clut_base);
// rotation := the angles' rotation (Y, X, Z order); world := rotation moved
// to the position.
void PlaceDisplayModel(std::uint32_t model, std::uint32_t angles, std::uint32_t position);
void SetDisplayModelMatrices(std::uint32_t model, std::uint32_t rotation, std::uint32_t world);
void SetDisplayModelChannel(float value, std::uint32_t model, std::int32_t channel);
// Dirty-only joint update under a unit parent.
void UpdateDisplayModelJoints(std::uint32_t model);
// Links a DMA reference to the type's prepared set-up packet.
void SendDisplayModelSetup(std::uint32_t model, std::uint32_t table, std::uint32_t slot);
// flags bit 0: upload the image (and CLUT) too.
void SendDisplayModelTexture(std::uint32_t model, std::uint32_t table, std::uint32_t slot, std::uint32_t flags);
// `effect_table` is not used by the model's own packet.
void DrawDisplayModel(std::uint32_t model, std::uint32_t camera, std::uint32_t table, std::uint32_t slot,
                      std::uint32_t effect_table);

}  // namespace tavo::game
