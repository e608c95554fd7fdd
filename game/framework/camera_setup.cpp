/*
 * Sets up camera records and archive indexes, both kept in guest memory and reached through guest
 * addresses. InitCamera writes the defaults and ends by calling SetCameraViewport with the draw
 * buffer's size, so the main context must hold that size first. The camera setters store their
 * inputs and raise bit 0 of the record's flags. On the archive side, OpenArchive fills the record
 * that GetArchiveEntry follows to a sub-file.
 */
#include "framework/camera_setup.h"

#include "framework/display.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"

namespace tavo::game {

using namespace camera_field;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU64;

namespace {

constexpr std::uint64_t kScissor1Register = 0x40, kScissor2Register = 0x41;

void SetScaleFromViewport(std::uint32_t cam) { StoreU32(cam + kFlags, LoadU32(cam + kFlags) | 1u); }

}  // namespace

void InitCamera(std::uint32_t cam) {
  StoreF32(cam + kPosition, 0.0f);
  StoreF32(cam + kPosition + 4, 0.0f);
  StoreF32(cam + kPosition + 8, 0.0f);
  StoreF32(cam + kPosition + 12, 1.0f);
  for (std::uint32_t i = 0; i < 4; ++i) StoreU32(cam + kAngles + 4 * i, 0);
  // Cleared ahead of SetScaleFromViewport, which ORs bit 0 in and keeps the other bits: the record
  // leaves InitCamera with flags equal to 1.
  StoreU32(cam + kFlags, 0);
  for (std::uint32_t m : {kView, kScreen, kClip, kWorldScreen, kWorldClip}) sce::MakeUnitMatrix(cam + m);
  StoreF32(cam + kFar, LoadF32(kCameraDefaultFar));
  StoreF32(cam + kViewWidth, 640.0f);
  StoreF32(cam + kViewHeight, 480.0f);
  StoreF32(cam + kProjection, 512.0f);
  StoreF32(cam + kNear, 1.0f);
  SetScaleFromViewport(cam);
  const std::uint32_t ctx = MainContextAddress();
  SetCameraViewport(1.0f, LoadF32(kCameraDefaultDepthNear), cam, 0, 0, LoadU16(ctx + display_field::kDrawWidth),
                    LoadU16(ctx + display_field::kDrawHeight));
  // Just the register-address half of each scissor pair is filled in; the data half at +0 is not
  // touched here.
  StoreU64(cam + kScissor2 + 8, kScissor2Register);
  StoreU64(cam + kScissor1 + 8, kScissor1Register);
}

void SetCameraProjection(float view_width, float view_height, float projection, float near_distance,
                         float far_distance, std::uint32_t cam) {
  StoreF32(cam + kViewWidth, view_width);
  StoreF32(cam + kViewHeight, view_height);
  StoreF32(cam + kProjection, projection);
  StoreF32(cam + kNear, near_distance);
  StoreF32(cam + kFar, far_distance);
  SetScaleFromViewport(cam);
}

void SetCameraViewport(float depth_far, float depth_near, std::uint32_t cam, std::int32_t x, std::int32_t y,
                       std::int32_t width, std::int32_t height) {
  guest::StoreU16(cam + kViewportX, static_cast<std::uint16_t>(x));
  guest::StoreU16(cam + kViewportY, static_cast<std::uint16_t>(y));
  guest::StoreU16(cam + kViewportWidth, static_cast<std::uint16_t>(width));
  guest::StoreU16(cam + kViewportHeight, static_cast<std::uint16_t>(height));
  StoreF32(cam + kDepthFar, depth_far);
  StoreF32(cam + kDepthNear, depth_near);
  SetScaleFromViewport(cam);
  // The centre in primitive coordinates: the draw environment's offset
  // (2048 - size / 2) plus the middle of the viewport (integer halves).
  const std::uint32_t ctx = MainContextAddress();
  const float draw_w = static_cast<float>(LoadU16(ctx + display_field::kDrawWidth));
  const float draw_h = static_cast<float>(LoadU16(ctx + display_field::kDrawHeight));
  // With a 640-wide draw buffer, x 320 and width 320 give 2048 - 320 + 480 = 2208. The 64-bit sum
  // keeps a large x plus half the width from overflowing.
  StoreF32(cam + kCentreX, guest::FpuAdd(guest::FpuSub(2048.0f, draw_w * 0.5f), static_cast<float>(std::int64_t{x} + (width >> 1))));
  StoreF32(cam + kCentreY,
           guest::FpuAdd(guest::FpuSub(2048.0f, draw_h * 0.5f), static_cast<float>(std::int64_t{y} + (height >> 1))));
}

// The record holds guest addresses into the data, so the loaded file must stay in place while the
// record is in use.
void OpenArchive(std::uint32_t record, std::uint32_t data) {
  StoreU32(record, LoadU32(data));
  StoreU32(record + 4, data);
  StoreU32(record + 8, data + 4);
}

// Bounding the count first keeps 4 * count from wrapping: 0x40000001 would otherwise shrink to 4
// bytes and pass. An empty table is accepted whatever its address.
bool ArchiveOffsetsInGuest(std::uint32_t offsets, std::uint32_t count) {
  if (count == 0) return true;
  return count <= (guest::kGuestRamSize - 4) / 4 &&
         guest::GuestMemory::Instance().TryHostPointer(offsets, 4 * count) != nullptr;
}

std::uint32_t GetArchiveEntry(std::uint32_t record, std::uint32_t index) {
  // Every read goes through guest memory, so a bad count or offset from the
  // disc cannot reach outside it; it is only worth a report.
  const std::uint32_t count = LoadU32(record);
  if (index >= count)
    LogOnce("archive:entry-past-count", platform::kLogWarn, "game",
            "GetArchiveEntry: entry %u of an archive of %u entries at 0x%08X", index, count, LoadU32(record + 4));
  // With data at 0x500000, index 2 reads its offset at 0x50000C; an offset of 0x40 then gives
  // 0x500040.
  return LoadU32(record + 4) + LoadU32(LoadU32(record + 8) + 4 * index);
}

}  // namespace tavo::game
