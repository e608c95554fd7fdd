#include "world/sky/cloud_billboards.h"

#include <cmath>

#include "flight/flight_work_area.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"
#include "world/sky/sky_grid.h"
#include "world/sky/sky_pass.h"
#include "world/sky/triangle_clipping.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::FpuUnsignedToFloat;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::VuAdd;
using guest::VuDiv;
using guest::VuFloatToFixed4;
using guest::VuMul;
using guest::VuSqrt;
namespace sc = cloud_billboard_scratch;
namespace cb = cloud_billboard;
namespace cr = cloud_billboard_record;

namespace {

constexpr float kWindowDistance = 73728.0f;  // the window's centre ahead of the camera
constexpr float kFarLimit = 139264.0f;       // the window's far edge
constexpr float kNearDepth = 2048.0f;        // nearer billboards are never drawn
constexpr float kNearFadeEnd = 12288.0f;
constexpr float kFullFade = 128.0f;
constexpr float kSizeUnit = 2304.0f;
constexpr std::uint32_t kZFloor = 16;        // above the sky depth
constexpr std::uint32_t kZCeiling = 0xFFFFFFu;
constexpr std::uint64_t kFullUvs = 0x07F807F800080008ull;  // (0.5, 0.5) and (127.5, 127.5)
constexpr std::uint32_t kPuffBlock = 0x2400;
constexpr std::uint32_t kPuffBlockStep = 0x100;
constexpr std::uint32_t kBillboardColour = 0x808080u;

constexpr std::uint32_t kBillboardPrim = 0x156;  // sprite, textured, blended, UV, context 1
constexpr std::uint64_t kBillboardAlpha = 0x44;  // (source - destination) x source alpha + destination
constexpr std::uint64_t kBillboardTex1 = 0x60;   // bilinear
constexpr std::uint64_t kBillboardTest = 0x7000D;  // alpha GREATER than 0, depth GREATER
constexpr std::uint64_t kBillboardZbuf = 0x1310000A8ull;  // block 168, 24-bit Z, not written
constexpr std::uint64_t kPuffTex0 = 0x6A8008000ull;  // width 128, PSMCT32, 128 x 128, RGBA, MODULATE

// The 12.4 fixed value of a screen coordinate, kept in its 16-bit field.
std::uint32_t Fixed16(float f) { return static_cast<std::uint32_t>(VuFloatToFixed4(f)) & 0xFFFFu; }

// A pattern coordinate: the origin's integer part plus twice the entry's
// offset, wrapped to the 131072-unit square and centred.
float PatternCoordinate(std::int32_t origin, std::int16_t offset) {
  const std::int32_t sum = guest::WrapAdd(origin, 2 * std::int32_t{offset});
  return static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) & 0x1FFFFu) - 0x10000);
}

// A clipped corner's texture coordinate: the coordinates `a` (at `pa`) and
// `b` (at `pb`) weighted for the cut at `edge`, FPU rules, saturated and
// kept in 16 bits.
std::uint16_t CutCoordinate(std::uint32_t a, std::uint32_t b, float pa, float pb, float edge) {
  const float sum = FpuAdd(FpuMul(static_cast<float>(a), FpuSub(edge, pb)),
                           FpuMul(static_cast<float>(b), FpuSub(pa, edge)));
  return static_cast<std::uint16_t>(FpuFloatToInt(FpuDiv(sum, FpuSub(pa, pb))));
}

// Swaps two billboards through the scratchpad's swap buffer.
void SwapBillboards(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t swap = guest::kScratchpadBase + sc::kSwap;
  for (std::uint32_t i = 0; i < cb::kSize; i += 8) StoreU64(swap + i, LoadU64(a + i));
  for (std::uint32_t i = 0; i < cb::kSize; i += 8) StoreU64(a + i, LoadU64(b + i));
  for (std::uint32_t i = 0; i < cb::kSize; i += 8) StoreU64(b + i, LoadU64(swap + i));
}

// The next gap of the comb sort: the gap times the shrink factor, 0 made 1
// and 9 or 10 made 11. A shrink factor from the data that would not shrink
// the gap (or would make it negative) is taken as one step down.
std::int32_t NextGap(std::int32_t gap, float shrink) {
  std::int32_t next = FpuFloatToInt(static_cast<float>(gap) * shrink);
  if (next == 0) next = 1;
  if (next == 9 || next == 10) next = 11;
  if (next < 1 || (next > 1 && next >= gap)) {
    LogOnce("world:cloud-sort-shrink", platform::kLogWarn, "game",
            "DrawCloudBillboards: sort shrink factor %g does not shrink the gap; stepping down by one",
            static_cast<double>(shrink));
    next = gap > 1 ? gap - 1 : 1;
  }
  return next;
}

// Sorts the `count` billboards at `base` by distance, farthest first, with a
// comb sort; equal keys are never swapped.
void SortBillboards(std::uint32_t base, std::int32_t count) {
  const float shrink = LoadF32(kCloudSortShrink);
  std::int32_t gap = count;
  for (;;) {
    gap = NextGap(gap, shrink);
    bool swapped = false;
    for (std::int32_t k = 0; k + gap < count; ++k) {
      const std::uint32_t a = base + cb::kSize * static_cast<std::uint32_t>(k);
      const std::uint32_t b = base + cb::kSize * static_cast<std::uint32_t>(k + gap);
      if (LoadF32(b + cb::kDistance) > LoadF32(a + cb::kDistance)) {
        SwapBillboards(a, b);
        swapped = true;
      }
    }
    if (!swapped && gap < 2) return;
  }
}

}  // namespace

std::uint32_t DrawCloudBillboards(std::uint32_t packet, std::uint32_t camera, std::uint32_t entries,
                                  std::uint32_t flags, std::uint32_t mask) {
  const std::uint32_t record = flags - cr::kLayerFlags;
  const auto field = [entries](std::uint32_t offset) { return entries + (offset - cr::kPuffEntries); };
  std::uint32_t n = LoadU16(field(cr::kCount));
  if (n == 0) return packet;
  if (n > kMaxCloudBillboards) {
    LogOnce("world:cloud-billboard-count", platform::kLogWarn, "game", "DrawCloudBillboards: %u billboards asked, %u drawn",
            n, kMaxCloudBillboards);
    n = kMaxCloudBillboards;
  }
  const std::uint32_t s = guest::kScratchpadBase;
  const std::uint32_t matrix = s + sc::kMatrix, window = s + sc::kWindowOffset, origin = s + sc::kOrigin;

  // The window offset o ahead of the camera, and the matrix that takes a
  // point given relative to the pattern origin to the screen.
  SetIdentityMatrix(s + sc::kUnit);
  RotateMatrixZXY(matrix, s + sc::kUnit, camera + camera_field::kAngles);
  StoreVector4(s + sc::kPoint, Vector4{0.0f, 0.0f, -kWindowDistance, 1.0f});
  sce::TransformVector(window, matrix, s + sc::kPoint);
  sce::TranslateMatrix(matrix, matrix, window);
  sce::InvertRigidMatrix(matrix, matrix);
  MultiplyMatrix4x4(matrix, camera + camera_field::kScreen, matrix);

  const float cam_x = LoadF32(camera + camera_field::kPosition);
  const float cam_y = LoadF32(camera + camera_field::kPosition + 4);
  const float cam_z = LoadF32(camera + camera_field::kPosition + 8);
  const float o_x = LoadF32(window), o_y = LoadF32(window + 4), o_z = LoadF32(window + 8);
  StoreF32(origin, FpuSub(o_x, cam_x));
  StoreF32(origin + 4, FpuAdd(o_y, FpuSub(-cam_y, LoadF32(record + cr::kCloudHeight))));
  StoreF32(origin + 8, FpuSub(o_z, cam_z));
  const std::uint32_t state = LoadU32(kSkyStateWord);
  StoreU32(s + sc::kDriftX, LoadU32(state + sky_state::kDriftX));
  StoreU32(s + sc::kDriftZ, LoadU32(state + sky_state::kDriftZ));

  // The wind's drift of the pattern.
  const std::uint32_t frames = LoadU32(LoadU32(kFlightWorkAreaWord) + flight_area::kFrameClock);
  const float f = FpuUnsignedToFloat(frames) * LoadF32(kCloudDriftPerFrame);
  StoreF32(origin, FpuAdd(LoadF32(origin), f * LoadF32(record + cr::kDriftX)));
  StoreF32(origin + 8, FpuAdd(LoadF32(origin + 8), f * LoadF32(record + cr::kDriftZ)));

  const float threshold =
      FpuAdd(static_cast<float>(LoadU16(field(cr::kDensity))) * LoadF32(kCloudThresholdScale), 12.0f);
  const float sky_distance = LoadF32(record + cr::kSkyDistance);
  const float far = sky_distance < kFarLimit ? sky_distance : kFarLimit;
  const float half = far * 0.5f;
  const float rate = FpuDiv(256.0f, far);
  const std::uint32_t zmin = LoadU32(state + sky_state::kDepth) + kZFloor;

  const float scale = LoadF32(camera + camera_field::kProjection) * LoadF32(kCloudScreenScale);
  StoreF32(s + sc::kScreenScaleX, scale * LoadF32(camera + camera_field::kScaleX));
  StoreF32(s + sc::kScreenScaleY, scale * LoadF32(camera + camera_field::kScaleY));
  const float hw = static_cast<float>(LoadS16(camera + camera_field::kViewportWidth) / 2);
  const float hh = static_cast<float>(LoadS16(camera + camera_field::kViewportHeight) / 2);
  const float centre_x = LoadF32(camera + camera_field::kCentreX);
  const float centre_y = LoadF32(camera + camera_field::kCentreY);
  const std::uint32_t clip = s + sc::kClip;
  StoreF32(clip, FpuSub(centre_x, hw));
  StoreF32(clip + 4, FpuSub(centre_y, hh));
  StoreF32(clip + 8, FpuAdd(centre_x, hw));
  StoreF32(clip + 12, FpuAdd(centre_y, hh));

  const float near_rate = LoadF32(kCloudNearFadeRate);
  const float height_scale = LoadF32(field(cr::kHeightScale));
  const float size_scale = LoadF32(field(cr::kSizeScale));
  const float drift_x = LoadF32(s + sc::kDriftX), drift_z = LoadF32(s + sc::kDriftZ);
  const float grid_x = FpuSub(cam_x, o_x), grid_z = FpuSub(cam_z, o_z);
  const std::uint32_t table = LoadU32(kSkyRandomTableWord);
  const std::uint32_t base = s + sc::kRecords;
  std::uint32_t r = base;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t entry = table + 8 * i;
    const auto lift = static_cast<std::int32_t>(LoadU16(entry + 2) & 0xFFFu) - 2048;
    const std::int32_t ox = FpuFloatToInt(LoadF32(origin));
    const std::int32_t oz = FpuFloatToInt(LoadF32(origin + 8));
    const float x = PatternCoordinate(ox, LoadS16(entry));
    const float y = FpuSub(LoadF32(origin + 4), static_cast<float>(lift) * height_scale);
    const float z = PatternCoordinate(oz, LoadS16(entry + 4));
    StoreVector4(s + sc::kPoint, Vector4{x, y, z, 1.0f});
    StoreU64(r + cb::kUv0, kFullUvs);
    const float size = static_cast<float>(LoadS16(entry + 6)) * kSizeUnit * size_scale;
    const float depth = ProjectCloudBillboard(s + sc::kPoint, r, clip, zmin, size);
    if (!(depth > kNearDepth && depth <= far)) continue;

    float fade = kFullFade;
    if (depth < kNearFadeEnd) {
      fade = FpuSub(depth, kNearDepth) * near_rate;
      if (threshold > fade) continue;
    }
    if (depth > half) {
      // Nearer than the near fade's end only when the sky distance is short:
      // the far fade then replaces the near one.
      fade = FpuSub(kFullFade, FpuSub(depth, half) * rate);
      if (threshold > fade) continue;
    }
    // The grid position is the billboard's world position plus the drift.
    const float gx = FpuAdd(FpuAdd(grid_x, x), drift_x);
    const float gz = FpuAdd(FpuAdd(grid_z, z), drift_z);
    const float opacity = InterpolateSkyGrid(gx, gz) * fade;
    if (threshold > opacity) continue;
    StoreU32(r + cb::kBlock, (mask & i) * kPuffBlockStep + kPuffBlock);
    StoreU32(r + cb::kRgbaq, static_cast<std::uint32_t>(FpuFloatToInt(opacity)) << 24 | kBillboardColour);
    r += cb::kSize;
  }
  const auto kept = static_cast<std::int32_t>((r - base) / cb::kSize);
  if (kept == 0) return packet;
  SortBillboards(base, kept);

  GifWriter w{packet};
  w.AdTag(4, false, kBillboardPrim, true);
  w.Ad(gs_reg::kAlpha1, kBillboardAlpha);
  w.Ad(gs_reg::kTex1_1, kBillboardTex1);
  w.Ad(gs_reg::kTest1, kBillboardTest);
  w.Ad(gs_reg::kZbuf1, kBillboardZbuf);
  std::uint32_t q = w.at;
  for (std::uint32_t b = base; b < r; b += cb::kSize) {
    GifWriter t{q};
    t.Tag(1, true, kGifRegList, 2, gs_reg::kTex0_1 | gs_reg::kRgbaq << 4);
    t.Word(LoadU32(b + cb::kBlock) | kPuffTex0);
    t.Word(LoadU32(b + cb::kRgbaq));
    q = WriteTexturedSpriteStrips(t.at, LoadU32(b + cb::kXy0), LoadU64(b + cb::kXy1), LoadU32(b + cb::kUv0),
                                  LoadU32(b + cb::kUv1));
  }
  return q;
}

float ProjectCloudBillboard(std::uint32_t point, std::uint32_t record, std::uint32_t clip, std::uint32_t zmin,
                            float size) {
  const std::uint32_t s = guest::kScratchpadBase;
  const Vector4 p = LoadVector4(point);
  const Vector4 o = LoadVector4(s + sc::kWindowOffset);
  const float dx = VuAdd(p[0], -o[0]), dy = VuAdd(p[1], -o[1]), dz = VuAdd(p[2], -o[2]);
  StoreF32(record + cb::kDistance, VuSqrt(VuAdd(VuAdd(VuMul(dx, dx), VuMul(dy, dy)), VuMul(dz, dz))));

  Vector4 v;
  TransformVector4(v, LoadMatrix4(s + sc::kMatrix), p);
  const float w = v[3];
  const float q = VuDiv(1.0f, w);
  const float sx = VuMul(v[0], q), sy = VuMul(v[1], q), sz = VuMul(v[2], q);
  if (sz <= 0.0f) return -1.0f;

  const float h = VuMul(size, q);
  const float ex = VuMul(LoadF32(s + sc::kScreenScaleX), h), ey = VuMul(LoadF32(s + sc::kScreenScaleY), h);
  float x0 = VuAdd(sx, -ex), y0 = VuAdd(sy, -ey), x1 = VuAdd(sx, ex), y1 = VuAdd(sy, ey);
  const float min_x = LoadF32(clip), min_y = LoadF32(clip + 4);
  const float max_x = LoadF32(clip + 8), max_y = LoadF32(clip + 12);
  if (VuAdd(x1, -min_x) <= 0.0f || VuAdd(y1, -min_y) <= 0.0f || VuAdd(max_x, -x0) <= 0.0f ||
      VuAdd(max_y, -y0) <= 0.0f) {
    return -1.0f;
  }

  // Cut to the rectangle, each texture coordinate moved in proportion; the
  // far edges use the near edges' values after their own cuts.
  const std::uint32_t u0 = record + cb::kUv0, v0 = u0 + 2, u1 = record + cb::kUv1, v1 = u1 + 2;
  if (min_x > x0) {
    StoreU16(u0, CutCoordinate(LoadU16(u0), LoadU16(u1), x0, x1, min_x));
    x0 = min_x;
  }
  if (min_y > y0) {
    StoreU16(v0, CutCoordinate(LoadU16(v0), LoadU16(v1), y0, y1, min_y));
    y0 = min_y;
  }
  if (x1 > max_x) {
    StoreU16(u1, CutCoordinate(LoadU16(u0), LoadU16(u1), x0, x1, max_x));
    x1 = max_x;
  }
  if (y1 > max_y) {
    StoreU16(v1, CutCoordinate(LoadU16(v0), LoadU16(v1), y0, y1, max_y));
    y1 = max_y;
  }

  StoreU32(record + cb::kXy0, Fixed16(x0) | Fixed16(y0) << 16);
  StoreU32(record + cb::kXy1, Fixed16(x1) | Fixed16(y1) << 16);
  std::uint32_t z = static_cast<std::uint32_t>(VuFloatToFixed4(sz)) >> 3;
  if (z < zmin) z = zmin;
  if (z > kZCeiling) z = kZCeiling;
  StoreU32(record + cb::kZ, z);
  return w;
}

}  // namespace tavo::game
