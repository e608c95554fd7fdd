// The cloud billboards of the cloud layer: the 400 cloud entries of the sky's
// random table lie on a 131072-unit square pattern that repeats in x and z at
// the cloud height and drifts with the wind; the window of it in use is
// centred 73728 units ahead of the camera. Each entry becomes a camera-facing
// sprite showing one puff texture, with an opacity from the sky grid's density
// at its world position, faded in near the camera and out towards the far
// limit; the kept billboards are sorted far to near and drawn with an alpha
// and a depth test through GS context 1.
#pragma once

#include <cstdint>

namespace tavo::game {

// Scratchpad layout while the billboards are placed (offsets from the
// scratchpad's start).
namespace cloud_billboard_scratch {
constexpr std::uint32_t kPoint = 0x00;         // f32 x 4: the billboard being placed (x, y, z, 1)
constexpr std::uint32_t kMatrix = 0x10;        // 4 x 4 f32: pattern coordinates to the screen
constexpr std::uint32_t kUnit = 0x50;          // 4 x 4 f32: a unit matrix
constexpr std::uint32_t kOrigin = 0x90;        // f32 x 3: pattern origin relative to the camera
constexpr std::uint32_t kWindowOffset = 0xA0;  // f32 x 4: window centre relative to the camera
constexpr std::uint32_t kScreenScaleX = 0xB0;  // f32
constexpr std::uint32_t kScreenScaleY = 0xB4;  // f32
constexpr std::uint32_t kClip = 0xC0;          // f32 x 4: minimum x, y, maximum x, y
constexpr std::uint32_t kRecords = 0xD0;       // CloudBillboard x 400
constexpr std::uint32_t kSwap = 0x32D0;        // one CloudBillboard while the sort swaps
constexpr std::uint32_t kDriftX = 0x32F0;      // f32: copy of the sky state's drift offsets
constexpr std::uint32_t kDriftZ = 0x32F4;      // f32
}  // namespace cloud_billboard_scratch

// CloudBillboard: one kept billboard (32 bytes).
namespace cloud_billboard {
constexpr std::uint32_t kDistance = 0;  // f32: distance from the camera, the sort key
constexpr std::uint32_t kRgbaq = 4;     // u32: 0x808080 with the opacity in bits 24-31
constexpr std::uint32_t kUv0 = 8;       // u16 U, u16 V of the first corner, 1/16 texel
constexpr std::uint32_t kUv1 = 12;      // u16 U, u16 V of the second corner
constexpr std::uint32_t kXy0 = 16;      // u32: first corner X (bits 0-15), Y (16-31), 12.4
constexpr std::uint32_t kBlock = 20;    // u32: GS block of the puff texture
constexpr std::uint32_t kXy1 = 24;      // u32: second corner, as kXy0
constexpr std::uint32_t kZ = 28;        // u32: Z of the sprite
constexpr std::uint32_t kSize = 32;
}  // namespace cloud_billboard

// The billboards' fields of the sky record (offsets from the record).
namespace cloud_billboard_record {
constexpr std::uint32_t kSkyDistance = 12;    // f32
constexpr std::uint32_t kLayerFlags = 192;    // u32, the `flags` argument
constexpr std::uint32_t kCloudHeight = 196;   // f32: the cloud field's y is its negation
constexpr std::uint32_t kDriftX = 208;        // f32: drift per frame unit along x
constexpr std::uint32_t kDriftZ = 212;        // f32
constexpr std::uint32_t kPuffEntries = 224;   // the `entries` argument
constexpr std::uint32_t kDensity = 300;       // u16: alpha threshold
constexpr std::uint32_t kCount = 304;         // u16
constexpr std::uint32_t kSizeScale = 308;     // f32
constexpr std::uint32_t kHeightScale = 312;   // f32
}  // namespace cloud_billboard_record

// Game data read by the billboards: the drift per frame, the density
// threshold scale, the screen scale, the near fade rate and the sort's
// shrink factor.
constexpr std::uint32_t kCloudDriftPerFrame = 0x40DC7Cu;
constexpr std::uint32_t kCloudThresholdScale = 0x40DC80u;
constexpr std::uint32_t kCloudScreenScale = 0x40DC84u;
constexpr std::uint32_t kCloudNearFadeRate = 0x40DC88u;
constexpr std::uint32_t kCloudSortShrink = 0x40DC8Cu;

constexpr std::uint32_t kMaxCloudBillboards = 400;

// Places, sorts and writes the billboards at `packet` for the camera record;
// `entries` and `flags` are the sky record's +224 and +192, `mask` picks the
// puff texture of entry i as i AND mask (1 or 3). Returns the address after
// what it wrote, or `packet` when no billboard is kept.
std::uint32_t DrawCloudBillboards(std::uint32_t packet, std::uint32_t camera, std::uint32_t entries,
                                  std::uint32_t flags, std::uint32_t mask);

// Projects the billboard point at `point` into the CloudBillboard at `record`
// with the matrix, window offset and screen scale of the scratchpad, clips it
// to the rectangle at `clip` (moving its UVs) and sets its corners and its Z
// (at least `zmin`, at most 0xFFFFFF). Returns the view depth W, or -1.0 when
// the point is behind the camera or the sprite lies wholly off the rectangle
// (then only the distance is written).
float ProjectCloudBillboard(std::uint32_t point, std::uint32_t record, std::uint32_t clip, std::uint32_t zmin,
                            float size);

}  // namespace tavo::game
