// The sky's shared data and the sky pass of one view: the current sky
// description (SkyRecord, game data of the terrain area), the per-frame sky
// state (SkyState), the 256 x 256 sky grid and the table of random cloud and
// blob entries, and DrawSky, which runs the sky layers a record asks for in
// their binding order (later layers read what earlier ones leave in the
// state).
#pragma once

#include <cstdint>

namespace tavo::game {

// Guest words holding the addresses of the sky records.
constexpr std::uint32_t kSkyStateWord = 0x4104D0u;
constexpr std::uint32_t kSkyRecordWord = 0x4104D4u;
constexpr std::uint32_t kSkyRandomTableWord = 0x4104E8u;
constexpr std::uint32_t kSkyGridWord = 0x4104ECu;

namespace sky_record {
constexpr std::uint32_t kFlags = 4;             // u32, kSky* below
constexpr std::uint32_t kFogStart = 8;          // f32
constexpr std::uint32_t kSkyDistance = 12;      // f32, also the fog end
constexpr std::uint32_t kLowHeight = 16;        // f32
constexpr std::uint32_t kHighHeight = 20;       // f32
constexpr std::uint32_t kLowHaze = 72;          // u32: last-but-one word of the low band block
constexpr std::uint32_t kCloudSeed = 128;       // u16
constexpr std::uint32_t kStarCount = 130;       // u16
constexpr std::uint32_t kStarStrength = 132;    // f32
constexpr std::uint32_t kLayerFlags = 192;      // u32, kSkyLayer* below
constexpr std::uint32_t kDeckHeight = 200;      // f32
constexpr std::uint32_t kDriftX = 208;          // f32
constexpr std::uint32_t kDriftZ = 212;          // f32
constexpr std::uint32_t kBlobSeed = 306;        // u16
constexpr std::uint32_t kCloudDeck = 320;       // the deck's fields (world/sky/cloud_deck.h)
}  // namespace sky_record

constexpr std::uint32_t kSkySun = 0x1;
constexpr std::uint32_t kSkySunOverlay = 0x2;
constexpr std::uint32_t kSkyHaze = 0x4;
constexpr std::uint32_t kSkyStars = 0x8;
constexpr std::uint32_t kSkyBody = 0x10;
constexpr std::uint32_t kSkyGlare = 0x800;
constexpr std::uint32_t kSkyLayerCloudDeck = 0x1;
constexpr std::uint32_t kSkyLayerClouds = 0x2;
constexpr std::uint32_t kSkyLayerCloudShadow = 0x4;
constexpr std::uint32_t kSkyLayerDrift = 0x8;

namespace sky_state {
constexpr std::uint32_t kFlash = 0;          // u32, bit 0: lightning flash this frame
constexpr std::uint32_t kHazeColour = 4;     // u32
constexpr std::uint32_t kDepth = 8;          // s32 GS Z of the sky, at least 8
constexpr std::uint32_t kSunGlare = 12;      // f32
constexpr std::uint32_t kCleared16 = 16;     // u32
constexpr std::uint32_t kHeightFactor = 20;  // f32 0..1
constexpr std::uint32_t kGlareLevels = 24;   // s16
constexpr std::uint32_t kGlareStrength = 28; // f32
constexpr std::uint32_t kDriftX = 32;        // f32
constexpr std::uint32_t kCleared36 = 36;     // u32
constexpr std::uint32_t kDriftZ = 40;        // f32
constexpr std::uint32_t kCleared44 = 44;     // u32
constexpr std::uint32_t kCentreX = 48;       // f32
constexpr std::uint32_t kCentreY = 52;       // f32
constexpr std::uint32_t kHalfWidth = 56;     // f32
constexpr std::uint32_t kHalfHeight = 60;    // f32
constexpr std::uint32_t kSize = 64;
}  // namespace sky_state

// SkyRandomTable: 400 cloud entries, then 128 blob entries, 8 bytes each.
constexpr std::uint32_t kSkyCloudEntries = 400;
constexpr std::uint32_t kSkyBlobEntries = 128;
constexpr std::uint32_t kSkyBlobTable = 3200;
constexpr std::uint32_t kSkyRandomTableSize = 4224;

std::uint32_t InitSky();
void ResetSky();
void ApplyMissionSkySettings(std::uint32_t mission);
void FillSkyRandomTable(std::uint32_t record);
std::uint32_t GetSkyRecord();
void UpdateSkyViewState(std::uint32_t state, std::uint32_t camera);
void DrawSky(std::uint32_t camera, std::uint32_t table);

}  // namespace tavo::game
