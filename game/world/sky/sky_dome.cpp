/*
 * Draws the sky dome for one view and, when the record asks for it, blended haze copies of its
 * horizon band. The work passes in stages through one scratchpad block at s: the view setup leaves
 * the matrices, facing factor and window there, the colour routines add C0..C8, and the profile
 * turns these into a radius, height and colour per row. The packet writers then load a row's
 * transform into g_row, project the ring through it and join it to the row before. The stages must
 * keep this order, since the later ones read what the earlier ones stored.
 */
#include "world/sky/sky_dome.h"

#include <cmath>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"
#include "world/sky/sky_colours.h"
#include "world/sky/sky_pass.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FloatBits;
using guest::FloatFromBits;
using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSqrt;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU64;
using guest::VuAdd;
using guest::VuDiv;
using guest::VuFloatToFixed4;
using guest::VuMadd;
using guest::VuMul;
namespace sc = sky_dome_scratch;
namespace dp = sky_dome_params;

namespace {

// Game data: the yaw wrap of the dome (upper threshold and its step, lower
// threshold and its step), the altitude scale and the horizon rows' factors.
constexpr std::uint32_t kYawWrapAbove = 0x40DBE4u;
constexpr std::uint32_t kYawWrapDown = 0x40DBE8u;
constexpr std::uint32_t kYawWrapBelow = 0x40DBECu;
constexpr std::uint32_t kYawWrapUp = 0x40DBF0u;
constexpr std::uint32_t kAltitudeFactor = 0x40DBF4u;
constexpr std::uint32_t kHorizonFactor = 0x40DC18u;
constexpr std::uint32_t kLowerCapFactor = 0x40DC1Cu;
constexpr std::uint32_t kLowerCapOffset = 0x40DC20u;

// The ring is stored at this size and the profile's radii and heights are fractions of it. Up is
// negative y, so a row height of 0.25 lies at y = -16384 in the dome's frame.
constexpr float kDomeRadius = 65536.0f;
constexpr float kInverseDomeRadius = 1.0f / 65536.0f;
constexpr std::uint32_t kMapFogEnd = terrain_map::kFarDistance;
// Rows 0 to 7 are the upper cap, 8 to 14 the height bands, 15 to 19 the horizon band and 20 to 28
// the lower cap. BuildSkyDomeProfile fills them with a running count, so a change to its row
// counts must be carried over to these numbers.
constexpr std::uint32_t kPoleTop = 0, kPoleBottom = 28, kLastUpperRow = 14;
constexpr std::uint32_t kHazeFirstRow = 14, kHazeLastRow = 20, kHazeLayers = 8;
constexpr std::uint64_t kAllEntries = 0x1FFFFFFFFull;

constexpr std::uint64_t kDomeZbuf = 0x310000A8ull;      // block 0xA8, 24-bit Z, written
constexpr std::uint64_t kHazeZbuf = 0x1310000A8ull;     // the same buffer, Z not written
constexpr std::uint64_t kTestAlways = 0x30000ull;
constexpr std::uint64_t kTestGreater = 0x70000ull;
constexpr std::uint64_t kHazeFrame = 0xFF00000000080000ull;  // base 0, 512 wide, alpha kept
constexpr std::uint64_t kFrame1 = 0x4C;
constexpr std::uint64_t kStripPrim = 12;  // triangle strip, Gouraud
// REGLIST format with eight registers per loop; the loop count is left 0 and WriteSkyDomeBandStrip
// ORs in the number of quads.
constexpr std::uint64_t kStripTag = 0x8400000000008000ull;
// Read from the low nibble up: colour and XYZ3 twice, then colour and XYZ2 twice. XYZ3 queues a
// vertex without drawing, so the first two vertices of a quad start afresh; otherwise the quads on
// both sides of a skipped one would be joined by stray triangles.
constexpr std::uint64_t kStripRegs = 0x5151D1D1ull;

// The working registers: the row transform and the screen window.
struct RowTransform {
  float col[4][4];
  float window[4];
};
// LoadSkyDomeRowTransform fills this and ProjectSkyDomeVertex reads it, so a vertex is projected
// with whichever row was loaded last.
RowTransform g_row{};

void LoadWindow(std::uint32_t s) {
  for (std::uint32_t i = 0; i < 4; ++i) g_row.window[i] = LoadF32(s + sc::kWindow + 4 * i);
}

std::uint32_t Entry(std::uint32_t buffer, std::uint32_t i) { return buffer + 8 * i; }

// Even and odd rows alternate between two buffers, so the previous row is still intact while the
// current one is projected: row 15 fills the second buffer and leaves row 14 in the first.
std::uint32_t RowBuffer(std::uint32_t buffers, std::uint32_t row) { return buffers + sc::kRowBufferBytes * (row & 1u); }

void Tag(GifWriter& w, std::uint64_t low, std::uint64_t regs) {
  StoreU64(w.at, low);
  StoreU64(w.at + 8, regs);
  w.at += 16;
}

void CopyContextPair(GifWriter& w, std::uint32_t field) {
  const std::uint32_t ctx = MainContextAddress();
  StoreU64(w.at, LoadU64(ctx + field));
  StoreU64(w.at + 8, LoadU64(ctx + field + 8));
  w.at += 16;
}

void StoreVector(std::uint32_t at, float x, float y, float z, float w) {
  StoreF32(at, x);
  StoreF32(at + 4, y);
  StoreF32(at + 8, z);
  StoreF32(at + 12, w);
}

void StoreRow(std::uint32_t s, std::uint32_t row, float radius, float height, std::uint32_t colour) {
  StoreF32(s + sc::kProfile + 8 * row, radius);
  StoreF32(s + sc::kProfile + 8 * row + 4, height);
  StoreU32(s + sc::kRowColours + 4 * row, colour);
}

std::uint32_t Lerp32(float t, std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint32_t>(LerpColor(t, a, b));
}

// Z belongs in the upper half of a GS vertex word, so the result can be ORed with the XY word in
// the lower half.
std::uint64_t HighZ(std::int32_t z) { return std::uint64_t{static_cast<std::uint32_t>(z)} << 32; }

}  // namespace

// The matrices start as the dome's own frame and are inverted and joined to the camera's screen
// matrix at the end. The work vector is reused for the angles, the view direction and the
// translation in turn, so these steps can't be swapped.
void SetupSkyDomeView(std::uint32_t s, std::uint32_t /*buffers*/, std::uint32_t camera) {
  for (std::uint32_t i = 0; i < kSkyDomeRingVertices; ++i) {
    const std::uint32_t pair = kSkyDomeRingTable + 8 * i;
    StoreVector(s + sc::kRing + 16 * i, FpuMul(LoadF32(pair), kDomeRadius), -kDomeRadius,
                FpuMul(LoadF32(pair + 4), kDomeRadius), 1.0f);
  }
  const std::uint32_t d = s + sc::kMatrix, work = s + sc::kWork;
  SetIdentityMatrix(d);
  // The camera's angles with the yaw taken from the sun's, wrapped once.
  for (std::uint32_t i = 0; i < 16; i += 4) StoreU32(work + i, LoadU32(camera + camera_field::kAngles + i));
  // With the direction angle taken away, the facing factor depends on the view relative to that
  // direction and not on the world yaw.
  float yaw = FpuSub(LoadF32(work + 4), LoadF32(LoadU32(kTerrainMapWord) + terrain_map::kDirectionAngleY));
  if (yaw > LoadF32(kYawWrapAbove)) {
    yaw = FpuSub(yaw, LoadF32(kYawWrapDown));
  } else if (yaw < LoadF32(kYawWrapBelow)) {
    yaw = FpuAdd(yaw, LoadF32(kYawWrapUp));
  }
  StoreF32(work + 4, yaw);
  RotateMatrixZXY(d, d, work);
  // Copied before the altitude translation is applied, so this matrix keeps the rotation alone.
  sce::CopyMatrix(s + sc::kRotation, d);

  StoreVector(work, 0.0f, 0.0f, -1.0f, 0.0f);
  sce::TransformVector(work, d, work);
  // The rotated z lies between -1 and 1 and is mapped to 0..1: -1 gives 0, 0 gives 0.5 and 1 gives
  // 1.
  StoreF32(s + sc::kFacing, FpuMul(FpuAdd(LoadF32(work + 8), 1.0f), 0.5f));

  const float y = LoadF32(camera + camera_field::kPosition + 4);
  const float t = FpuMul(FloatFromBits(FloatBits(y) ^ 0x80000000u), LoadF32(kAltitudeFactor));
  const float r = FpuSqrt(t);
  // Up to a root of 65536 the quotient is at least 1 and is capped, and the dome stays centred on
  // the viewer. Above that it shrinks: a root of 131072 gives 0.5 and a translation by half of y.
  float b = FpuDiv(kDomeRadius, r);
  if (b > 1.0f) b = 1.0f;
  if (r > kDomeRadius) {
    StoreVector(work, 0.0f, FpuMul(b, y), 0.0f, 1.0f);
    sce::TranslateMatrix(d, d, work);
  }
  StoreF32(s + sc::kAltitudeScale, b);
  StoreF32(s + sc::kAltitudeRoot, r);
  StoreF32(s + sc::kViewerY, y);
  StoreU32(s + sc::kProfileShift, LoadU32(work + 4));

  for (const std::uint32_t m : {d, s + sc::kRotation}) {
    // The rigid inverse holds only for a rotation with a translation, which is why the rows'
    // radius and height scales are applied later, in LoadSkyDomeRowTransform.
    sce::InvertRigidMatrix(m, m);
    MultiplyMatrix4x4(m, camera + camera_field::kScreen, m);
  }
  const std::uint32_t state = LoadU32(kSkyStateWord);
  // These four words come from the sky state, so UpdateSkyViewState must already have run for this
  // camera.
  for (std::uint32_t i = 0; i < 16; i += 4) StoreU32(s + sc::kWindow + i, LoadU32(state + sky_state::kCentreX + i));
}

void BuildSkyDomeProfile(std::uint32_t s, std::uint32_t /*buffers*/, std::uint32_t params, float f) {
  const std::uint32_t v = s + sc::kWork;
  // Factor 1 yields kBandsAt1 and factor 0 kBandsAt0. V0 to V2 are heights, while V3 is the point
  // in the lower cap where its colour blend changes over.
  sce::InterpolateVectors(v, params + dp::kBandsAt1, params + dp::kBandsAt0, f);
  const float v0 = LoadF32(v), v1 = LoadF32(v + 4), v2 = LoadF32(v + 8), v3 = LoadF32(v + 12);
  const auto colour = [s](std::uint32_t k) { return LoadU32(s + sc::kColours + 4 * k); };
  const auto table_x = [](std::uint32_t k) { return LoadF32(kSkyDomeRingTable + 8 * k); };
  const auto table_y = [](std::uint32_t k) { return LoadF32(kSkyDomeRingTable + 8 * k + 4); };
  const float top = LoadF32(params + dp::kTopHeight);
  const float horizon_top = LoadF32(params + dp::kHorizonTop);

  std::uint32_t row = 0;
  for (std::uint32_t k = 0; k < 8; ++k, ++row) {
    StoreRow(s, row, table_x(k), FpuAdd(top, FpuMul(0.5f, table_y(k))), Lerp32(table_y(k), colour(1), colour(0)));
  }
  // The three height bands: from (height, colour) toward the next by u.
  struct Band {
    float from, to;
    std::uint32_t colour_from, colour_to, rows;
  };
  // The first two bands stop at u = 0.5 because their end is the next band's first row. The third
  // has an extra row at u = 1, which closes the bands at V2.
  const Band bands[] = {{top, v0, 1, 2, 2}, {v0, v1, 2, 3, 2}, {v1, v2, 3, 4, 3}};
  for (const Band& band : bands) {
    float u = 0.0f;
    for (std::uint32_t i = 0; i < band.rows; ++i, ++row) {
      StoreRow(s, row, 1.0f, FpuAdd(band.from, FpuMul(FpuSub(band.to, band.from), u)),
               Lerp32(u, colour(band.colour_from), colour(band.colour_to)));
      u = FpuAdd(u, 0.5f);
    }
  }
  // The horizon band, shaped by the fog end distance and the viewer's height.
  const float viewer_y = LoadF32(s + sc::kViewerY);
  const float shift = FpuMul(LoadF32(s + sc::kProfileShift), kInverseDomeRadius);
  // The fog end as a fraction of the dome radius. It divides below, so the distance must not be
  // zero.
  const float n = FpuMul(LoadF32(LoadU32(kTerrainMapWord) + kMapFogEnd), kInverseDomeRadius);
  const float e = FpuDiv(FpuSub(FpuMul(viewer_y, LoadF32(kHorizonFactor)), shift), n);
  float u = 0.0f;
  for (std::uint32_t i = 0; i < 5; ++i, ++row) {
    // The radius narrows from 1 to 1 - n / 2 over the five rows. With a fog end of 32768, n is 0.5
    // and the last row has radius 0.75, while the height goes from the horizon top to e.
    StoreRow(s, row, FpuSub(1.0f, FpuMul(FpuMul(0.5f, n), u)),
             FpuAdd(horizon_top, FpuMul(FpuSub(e, horizon_top), u)), Lerp32(u, colour(5), colour(6)));
    u = FpuAdd(u, 0.25f);
  }
  // The lower cap.
  const float b = FpuSub(FpuDiv(FpuSub(FpuMul(FpuMul(n, viewer_y), LoadF32(kLowerCapFactor)), shift), n),
                         LoadF32(kLowerCapOffset));
  for (std::uint32_t k = 0; k < 9; ++k, ++row) {
    const float x = table_x(k);
    // C6 blends to C7 up to V3 and C7 to C8 beyond it. With V3 = 0.4, x = 0.2 is halfway through
    // the first blend and x = 0.7 halfway through the second.
    const std::uint32_t c = x <= v3 ? Lerp32(FpuDiv(x, v3), colour(6), colour(7))
                                    : Lerp32(FpuDiv(FpuSub(x, v3), FpuSub(1.0f, v3)), colour(7), colour(8));
    StoreRow(s, row, FpuMul(FpuMul(table_y(k), 0.5f), n), FpuSub(b, FpuMul(0.25f, x)), c);
  }
}

// Scaling the matrix columns equals scaling the vertex first, so the one stored ring can serve for
// the 29 rows. The translation column is left as it is, or the dome's centre would move with the
// row.
void LoadSkyDomeRowTransform(std::uint32_t s, std::uint32_t row) {
  const float radius = LoadF32(s + sc::kProfile + 8 * row);
  const float height = LoadF32(s + sc::kProfile + 8 * row + 4);
  const float scales[4] = {radius, height, radius, 1.0f};
  for (std::uint32_t c = 0; c < 4; ++c) {
    for (std::uint32_t i = 0; i < 4; ++i) {
      const float value = LoadF32(s + sc::kMatrix + 16 * c + 4 * i);
      g_row.col[c][i] = c == 3 ? value : VuMul(value, scales[c]);
    }
  }
  LoadWindow(s);
}

std::int32_t ProjectSkyDomeVertex(std::uint32_t out, std::uint32_t vertex) {
  float v[4];
  for (std::uint32_t i = 0; i < 4; ++i) v[i] = LoadF32(vertex + 4 * i);
  float q[4];
  guest::VuApplyMatrix(q, g_row.col[0], g_row.col[1], g_row.col[2], g_row.col[3], v);
  // The direction's w, without the translation column: behind the viewer
  // when not positive.
  const float w = VuMadd(VuMadd(VuMul(g_row.col[0][3], v[0]), g_row.col[1][3], v[1]), g_row.col[2][3], v[2]);
  // Returns before anything is written, so the XY word at out keeps its old contents; callers must
  // go by the code.
  if (w <= 0.0f) return -1;
  const float r = VuDiv(1.0f, q[3]);
  const float x = VuMul(q[0], r), y = VuMul(q[1], r);
  StoreU32(out, static_cast<std::uint32_t>(static_cast<std::uint16_t>(VuFloatToFixed4(y))) << 16 |
                    static_cast<std::uint16_t>(VuFloatToFixed4(x)));
  // Inside this range the 12.4 coordinates fit their 16 bits: 4095.9375 becomes 65535, while 4096
  // would wrap to 0.
  if (x <= 0.0f || y <= 0.0f || x >= 4096.0f || y >= 4096.0f) return -1;
  const float dx = VuAdd(x, -g_row.window[0]), dy = VuAdd(y, -g_row.window[1]);
  const float half_w = std::fabs(g_row.window[2]), half_h = std::fabs(g_row.window[3]);
  // A vertex outside the window but within the GS range is still drawable and gets one bit per
  // edge it is beyond; 0 means inside the window.
  std::int32_t code = 0;
  if (dy > half_h) code |= 0x04;
  if (dy < -half_h) code |= 0x08;
  if (dx > half_w) code |= 0x40;
  if (dx < -half_w) code |= 0x80;
  return code;
}

std::uint64_t ProjectSkyDomeRing(std::uint32_t ring, std::uint32_t buffer) {
  std::uint64_t mask = 0;
  for (std::uint32_t i = 0; i < kSkyDomeRingVertices; ++i) {
    const std::int32_t code = ProjectSkyDomeVertex(Entry(buffer, i), ring + 16 * i);
    // A code of -1 is stored with all bits set and would look outside every edge, so the mask has
    // to rule such entries out before codes are compared.
    StoreU32(Entry(buffer, i) + 4, static_cast<std::uint32_t>(code));
    if (code >= 0) mask |= 1ull << i;
  }
  StoreU64(Entry(buffer, kSkyDomeRingVertices), LoadU64(Entry(buffer, 0)));
  // Bit 32 repeats bit 0 for the entry that closes the ring. The mask is 64 bits wide, so the
  // shift doesn't lose it.
  return mask | (mask & 1u) << kSkyDomeRingVertices;
}

// The 16 bytes at p are kept for the tag, which is written last because the number of quads is
// known only then. With no quads p is returned unchanged and the reserved bytes are free again.
std::uint32_t WriteSkyDomeBandStrip(std::uint32_t p, std::uint64_t mask, std::uint32_t prev, std::uint32_t cur,
                                    std::uint32_t colours, std::uint64_t z_prev, std::uint64_t z_cur) {
  const std::uint64_t prev_colour = LoadU32(colours), cur_colour = LoadU32(colours + 4);
  GifWriter w{p + 16};
  std::uint64_t quads = 0;
  // Quad j needs entries j and j + 1, so two neighbouring bits must be set. For mask 1011 in
  // binary only quad 0 passes, and the loop ends once the mask has shrunk to 1.
  for (std::uint32_t j = 0; j < kSkyDomeRingVertices && mask >= 2; ++j, mask >>= 1) {
    if ((mask & 3u) != 3u) continue;
    // A bit left after the AND means the four corners lie beyond the same edge. Codes 0x40, 0x44,
    // 0x40 and 0x48 leave 0x40 and the quad is dropped; a mix of 0x40 and 0x80 leaves 0 and it is
    // kept, as it may cross the window.
    const std::uint32_t common = LoadU32(Entry(prev, j) + 4) & LoadU32(Entry(prev, j + 1) + 4) &
                                 LoadU32(Entry(cur, j) + 4) & LoadU32(Entry(cur, j + 1) + 4);
    if (common != 0) continue;
    w.Word(prev_colour);
    w.Word(LoadU32(Entry(prev, j)) | z_prev);
    w.Word(prev_colour);
    w.Word(LoadU32(Entry(prev, j + 1)) | z_prev);
    w.Word(cur_colour);
    w.Word(LoadU32(Entry(cur, j)) | z_cur);
    w.Word(cur_colour);
    w.Word(LoadU32(Entry(cur, j + 1)) | z_cur);
    ++quads;
  }
  if (quads == 0) return p;
  StoreU64(p, quads | kStripTag);
  StoreU64(p + 8, kStripRegs);
  return w.at;
}

std::uint32_t WriteSkyDomePacket(std::uint32_t p, std::uint32_t s, std::uint32_t buffers, std::int32_t z) {
  GifWriter w{p};
  Tag(w, 0x1000000000000002ull, gs_reg::kAd);
  w.Ad(gs_reg::kZbuf1, kDomeZbuf);
  w.Ad(gs_reg::kTest1, kTestAlways);
  LoadWindow(s);
  std::uint64_t prev_mask = 0;
  std::int32_t prev_z = 0;
  for (std::uint32_t i = 0; i < kSkyDomeRows; ++i) {
    const std::uint32_t buffer = RowBuffer(buffers, i);
    LoadSkyDomeRowTransform(s, i);
    std::uint64_t mask;
    // A pole is a single point: ring vertex 0 is projected once and copied to the other entries,
    // so the strip writer can treat it as an ordinary row. If it can't be drawn, the zero mask
    // drops the adjoining band.
    if (i == kPoleTop || i == kPoleBottom) {
      const std::int32_t code = ProjectSkyDomeVertex(buffer, s + sc::kRing);
      StoreU32(buffer + 4, static_cast<std::uint32_t>(code));
      mask = 0;
      if (code >= 0) {
        for (std::uint32_t e = 1; e <= kSkyDomeRingVertices; ++e) StoreU64(Entry(buffer, e), LoadU64(buffer));
        mask = kAllEntries;
      }
    } else {
      mask = ProjectSkyDomeRing(s + sc::kRing, buffer);
    }
    // The upper rows lie 8 Z steps behind the rest. UpdateSkyViewState keeps the depth at 8 or
    // more, so this doesn't go below zero.
    const std::int32_t row_z = i <= kLastUpperRow ? z - 8 : z;
    if (i > 0 && (mask & prev_mask) != 0) {
      Tag(w, 0x1400000000000001ull, 0);
      w.Word(kStripPrim);
      // Padding: the tag announces one 8-byte register, and the next tag must start on a 16-byte
      // boundary.
      w.Word(0);
      w.at = WriteSkyDomeBandStrip(w.at, mask & prev_mask, RowBuffer(buffers, i - 1), buffer,
                                   s + sc::kRowColours + 4 * (i - 1), HighZ(prev_z), HighZ(row_z));
    }
    prev_mask = mask;
    prev_z = row_z;
  }
  return w.at;
}

// The dome pass has overwritten the row buffers, so rows 14 to 20 are projected again. Their six
// bands are drawn eight times at different depths, tested against the Z buffer but not written to
// it.
std::uint32_t WriteSkyHazeLayers(std::uint32_t p, std::uint32_t s, std::uint32_t buffers, std::uint32_t camera) {
  GifWriter w{p};
  Tag(w, 0x1000000000008004ull, gs_reg::kAd);
  w.Ad(gs_reg::kZbuf1, kHazeZbuf);
  w.Ad(gs_reg::kTest1, kTestGreater);
  w.Ad(gs_reg::kAlpha1, 0x44);
  w.Ad(kFrame1, kHazeFrame);
  LoadWindow(s);
  const std::uint32_t record = GetSkyRecord();
  const float far = LoadF32(record + sky_record::kSkyDistance);
  const float near = LoadF32(record + sky_record::kFogStart);
  const float span = FpuSub(far, near);
  // With a span of 4096 or more the step is 512, so the layers run from 4096 to 512 units short of
  // the sky distance.
  const float step = FpuMul(span < 4096.0f ? span : 4096.0f, 0.125f);
  const float m22 = LoadF32(camera + camera_field::kScreen + 32 + 8);
  const float m32 = LoadF32(camera + camera_field::kScreen + 48 + 8);
  std::uint64_t prev_mask = 0;
  for (std::uint32_t i = kHazeFirstRow; i <= kHazeLastRow; ++i) {
    LoadSkyDomeRowTransform(s, i);
    const std::uint64_t mask = ProjectSkyDomeRing(s + sc::kRing, RowBuffer(buffers, i));
    if (i > kHazeFirstRow && (mask & prev_mask) != 0) {
      float depth = FpuSub(far, 4096.0f);
      for (std::uint32_t k = 0; k < kHazeLayers; ++k) {
        Tag(w, 0x1026400000008001ull, gs_reg::kAd);
        // The fixed blend factor counts 128 as full: it rises from 16 (one eighth) at the first
        // layer to 72 at the last.
        w.Ad(gs_reg::kAlpha1, std::uint64_t{16 + 8 * k} << 32 | 0x64);
        // The same depth formula as in UpdateSkyViewState, so a layer's Z can be compared with the
        // sky's.
        const std::uint64_t z = HighZ(FpuFloatToInt(FpuAdd(FpuDiv(m32, depth), m22)));
        w.at = WriteSkyDomeBandStrip(w.at, mask & prev_mask, RowBuffer(buffers, i - 1), RowBuffer(buffers, i),
                                     s + sc::kRowColours + 4 * (i - 1), z, z);
        depth = FpuAdd(depth, step);
      }
    }
    prev_mask = mask;
  }
  return w.at;
}

void DrawSkyDome(std::uint32_t camera, std::uint32_t table) {
  const std::uint32_t s = sc::kBase, buffers = s + sc::kRowBuffers;
  const std::uint32_t record = GetSkyRecord();
  const std::uint32_t state = LoadU32(kSkyStateWord);
  SetupSkyDomeView(s, buffers, camera);
  const float f = LoadF32(s + sc::kFacing);
  const float v = FloatFromBits(LoadU32(camera + camera_field::kPosition + 4) ^ 0x80000000u);
  SelectSkyBandBlock(record, v, s + sc::kBandBlock);
  ComputeSkyDomeColours(f, v, s + sc::kColours, s + sc::kBandBlock, record + sky_record::kDomeParams);
  BuildSkyDomeProfile(s, buffers, record + sky_record::kDomeParams, f);
  // Word 6 of the dome colours is the haze colour; its alpha byte is masked off before it is kept
  // in the sky state.
  StoreU32(state + sky_state::kHazeColour, LoadU32(s + sc::kColours + 24) & 0xFFFFFFu);

  const std::uint32_t ctx = MainContextAddress();
  std::uint32_t start = LoadU32(ctx + packet_field::kPacketPointer);
  GifWriter w{WriteSkyDomePacket(start + 16, s, buffers, static_cast<std::int32_t>(LoadU32(state + sky_state::kDepth)))};
  // Puts back the context's Z buffer and test settings, which the dome packet replaced.
  Tag(w, 0x1000000000008002ull, gs_reg::kAd);
  CopyContextPair(w, display_field::kDrawZbuf1);
  CopyContextPair(w, display_field::kDrawTest1);
  OtInsertPacket(table, 1, start, CloseDirectPacket(start, w.at));

  if ((LoadU32(record + sky_record::kFlags) & kSkyHaze) == 0) return;
  // Read again, because the dome packet now occupies the memory at the earlier start.
  start = LoadU32(ctx + packet_field::kPacketPointer);
  w.at = WriteSkyHazeLayers(start + 16, s, buffers, camera);
  Tag(w, 0x1000000000008003ull, gs_reg::kAd);
  CopyContextPair(w, display_field::kDrawZbuf1);
  CopyContextPair(w, display_field::kDrawTest1);
  // The haze packet also changed the frame register, so three pairs are restored here instead of
  // two.
  CopyContextPair(w, display_field::kDrawFrame1);
  OtInsertPacket(table, 5, start, CloseDirectPacket(start, w.at));
}

}  // namespace tavo::game
