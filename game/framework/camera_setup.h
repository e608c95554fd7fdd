// Set-up of a camera record (defaults, projection, viewport in the draw
// buffer; the record's layout and per-frame update are in maths.h) and the
// archive record, the 12-byte index over a loaded archive file:
//   +0 u32 entry count, +4 u32 archive data, +8 u32 its offset table.
// The archive data as loaded from the disc is a u32 count followed by one
// u32 byte offset (from the data's start) per entry.
#pragma once

#include <cstdint>

namespace tavo::game {

// Far distance and near-plane screen depth defaults of the executable's data.
constexpr std::uint32_t kCameraDefaultFar = 0x40DA08u;
constexpr std::uint32_t kCameraDefaultDepthNear = 0x40DA0Cu;

void InitCamera(std::uint32_t camera);
void SetCameraProjection(float view_width, float view_height, float projection, float near_distance,
                         float far_distance, std::uint32_t camera);
void SetCameraViewport(float depth_far, float depth_near, std::uint32_t camera, std::int32_t x, std::int32_t y,
                       std::int32_t width, std::int32_t height);

void OpenArchive(std::uint32_t record, std::uint32_t data);
// Data address plus the entry's offset; the index is not checked against the
// count (an index past it is reported once).
std::uint32_t GetArchiveEntry(std::uint32_t record, std::uint32_t index);
// Whether an offset table of `count` entries (a count read from the disc)
// starting at guest address `offsets` lies wholly in guest memory; loaders
// test it before the count sizes an allocation or a loop.
bool ArchiveOffsetsInGuest(std::uint32_t offsets, std::uint32_t count);

}  // namespace tavo::game
