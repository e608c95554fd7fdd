// The sky's colours: the facing factor of a view against the sun's yaw, the
// haze colour seen in a view direction (blended from the current SkyRecord
// by height and facing), a direction vector from two angles, and the nine
// colours of the sky dome (zenith, bands, horizon, haze and the lower cap)
// with their fog fade, altitude darkening, glare brightening and lightning
// flicker. The dome colours live in the scratchpad, where the dome and the
// passes after it read them.
#pragma once

#include <array>
#include <cstdint>

namespace tavo::game {

// Scratchpad: the dome colours C0..C8 (RGBA words; C6 the haze colour) and
// the working copy of the band colour block with its 16 work bytes.
constexpr std::uint32_t kSkyDomeColours = 0x7000043Cu;
constexpr std::uint32_t kSkyDomeColourCount = 9;
constexpr std::uint32_t kSkyBandBlockCopy = 0x700007A0u;
constexpr std::uint32_t kSkyBandBlockBytes = 48;

namespace sky_record {
constexpr std::uint32_t kLowBand = 32;        // band colour block for low viewers (12 words)
constexpr std::uint32_t kHighBand = 80;       // band colour block for high viewers
constexpr std::uint32_t kLowHazeFar = 76;     // u32: the other end of the low block's haze pair
constexpr std::uint32_t kHighHaze = 120;      // u32: the high block's haze pair
constexpr std::uint32_t kHighHazeFar = 124;
constexpr std::uint32_t kDomeParams = 128;    // the dome's parameters start here (same as kCloudSeed)
}  // namespace sky_record

// Offsets from the dome parameters (SkyRecord +128).
namespace sky_dome_params {
constexpr std::uint32_t kColour7 = 8;      // u32 x 2: the two ends of C7
constexpr std::uint32_t kColour8 = 16;     // u32
constexpr std::uint32_t kTopHeight = 24;   // f32
constexpr std::uint32_t kHorizonTop = 28;  // f32
constexpr std::uint32_t kBandsAt0 = 32;    // 4 x f32: band boundaries at facing factor 0
constexpr std::uint32_t kBandsAt1 = 48;    // 4 x f32: band boundaries at facing factor 1
}  // namespace sky_dome_params

// How far the view angles (x, y, z floats at `angles`) face the reference
// yaw: 0..1, 1 facing it.
float SkyFacingFactor(float yaw0, std::uint32_t angles);
// The haze colour of the current SkyRecord seen with those angles by a
// viewer at y (height -y).
std::uint32_t SkyColourAt(std::uint32_t angles, float yaw0, float y);
// The unit direction of angle a about X then b about Y, stored at out.
void AnglesToDirection(std::uint32_t out, float a, float b);

// The band colour block for a viewer at height v: the record's low or high
// block, or between the thresholds the two blended, written at `out`.
void SelectSkyBandBlock(std::uint32_t record, float v, std::uint32_t out);
// C0..C8 at `colours` for facing factor f and viewer height v, from the band
// block copy at `block` and the dome parameters at `params`.
void ComputeSkyDomeColours(float f, float v, std::uint32_t colours, std::uint32_t block, std::uint32_t params);
// Adds the offsets (R, G, B, A) to every byte of C0..C4 at `colours`, then
// with `scale` multiplies by x, each step clamped to 0..255.
void OffsetSkyColours(std::uint32_t colours, const std::array<float, 4>& offsets, bool scale, float x);
// Byte-wise a + ((f x (b - a)) >> 12), clamped to 0..255; f in 1/4096.
std::uint32_t LerpColorWord(std::int16_t f, std::uint32_t a, std::uint32_t b);

}  // namespace tavo::game
