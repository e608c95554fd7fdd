// The flight frame render pass: once per frame it sets up the ordering tables
// of every player view (the 16-slot main table with its terrain page, area
// and effect tables spliced in, the 2D table with the HUD table), links them
// into the frame's packet list and hands each drawing pass the table it
// fills; it draws nothing itself. The tables come from a pool of 16 records
// in the flight work area, taken afresh every frame.
#pragma once

#include <cstdint>

namespace tavo::game {

// The flight work area (its address is the guest word 0x4104C4): the fields
// the render pass reads and writes.
namespace flight_field {
constexpr std::uint32_t kViewSize = 1088;       // PlayerView records from +0
constexpr std::uint32_t kTablePool = 5440;      // 16 ordering-table records of 16 bytes
constexpr std::uint32_t kTablePoolRecords = 16;
constexpr std::uint32_t kTablePoolRecordSize = 16;
constexpr std::uint32_t kOwnTable = 5696;       // the work area's own 4-slot table
constexpr std::uint32_t kViewCount = 5712;      // s8
constexpr std::uint32_t kPoolIndex = 5713;      // s8
constexpr std::uint32_t kFlightMode = 5715;     // u8
constexpr std::uint32_t kEffectFrames = 5728;   // u32
constexpr std::uint32_t kFadeLevels = 5744;     // f32 per view
constexpr std::uint32_t kSequenceRunning = 5768;  // u32, 1 while an in-flight sequence runs
constexpr std::uint32_t kSceneClamp = 6120;     // u64 CLAMP_1 value of the 3D scene
constexpr std::uint32_t kViewScissor = 6144;    // u64 SCISSOR of the view being drawn
}  // namespace flight_field

// PlayerView fields.
namespace view_field {
constexpr std::uint32_t kFlags = 0;        // u32, kView* below
constexpr std::uint32_t kPlayer = 5;       // u8
constexpr std::uint32_t kCamera = 176;     // CameraRecord
}  // namespace view_field

constexpr std::uint32_t kViewActive = 0x80000000u;
constexpr std::uint32_t kViewClear = 0x40000000u;
constexpr std::uint32_t kViewScene = 0x1;
constexpr std::uint32_t kViewHud = 0x2;
constexpr std::uint32_t kViewMessages = 0x4;
constexpr std::uint32_t kViewMessageWindow = 0x8;

void RenderFlightFrame();
// The next record of the pool, or 0 when all 16 are taken (logged once).
std::uint32_t TakeFrameOrderingTable();
void SetViewScissor(std::uint32_t camera, std::uint32_t table);
void ResetFullScreenScissor(std::uint32_t table);
void ClearViewport(std::uint32_t camera, std::uint32_t table);

}  // namespace tavo::game
