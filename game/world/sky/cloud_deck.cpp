/*
 * Draws a layer of level, textured cloud quads, kept at a quarter of the world's scale around a
 * point ahead of the camera. DrawCloudDeck opens the packet and has SetupCloudDeckView fill the
 * scratchpad with the matrix, origin, drift and window. BuildCloudDeckQuads then turns random
 * table entries into quads, passing their corners through ProjectCloudDeckVertex. The scratchpad
 * carries the state between these steps, so the setup must run before the quads are built.
 * Elements that are out of range, faded out, without density or off the screen add nothing to the
 * packet.
 */
#include "world/sky/cloud_deck.h"

#include "flight/flight_work_area.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"
#include "world/models/shade_overlay.h"
#include "world/sky/sky_colours.h"
#include "world/sky/sky_grid.h"
#include "world/sky/sky_pass.h"
#include "world/sky/triangle_clipping.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::FpuSub;
using guest::FpuUnsignedToFloat;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU64;
using guest::VuAdd;
using guest::VuDiv;
using guest::VuFloatToFixed4;
using guest::VuMul;
namespace sc = cloud_deck_scratch;
namespace dr = cloud_deck_record;

namespace {

// Depth, in deck units, of the deck's centre in front of the camera; the setup and the depth fade
// must use the same value.
constexpr float kViewDistance = 43008.0f;
constexpr std::uint32_t kDeckSlot = 11;
// 16 bytes of tag and register list, then 14 registers of 8 bytes: 16 + 112 = 128.
constexpr std::uint32_t kElementBytes = 128;
constexpr std::uint32_t kVertexBytes = 24;

constexpr std::uint64_t kDeckTex0 = 0x2007E88599B05FC0ull;  // block 0x1FC0, PSMT8H 64 x 64, CLUT 0x3F44
constexpr std::uint64_t kDeckTest = 0x5000Dull;  // alpha > 0, keep on failure; depth GEQUAL
constexpr std::uint64_t kDeckZbuf = 0x1310000A8ull;  // block 168, 24-bit Z, not written
constexpr std::uint64_t kElementTag = 0xE400000000008001ull;  // REGLIST, 14 registers, EOP
constexpr std::uint64_t kElementRegs = 0x512512512512F0ull;   // PRIM NOP (ST RGBAQ XYZ2) x 4
constexpr std::uint64_t kElementPrim = 0x5C;  // strip, Gouraud, textured, blended, STQ, context 1

// A deck coordinate: the origin's integer part plus the entry's offset,
// wrapped to 16 bits and centred (the sum wraps at 32 bits).
float DeckCoordinate(float origin, std::int16_t offset) {
  // Origin 1000 with offset -2000 gives -1000, which wraps to 64536 and is centred to 31768. An
  // element leaving one side of the 65536-unit square thus comes back on the other.
  const std::uint32_t sum = static_cast<std::uint32_t>(FpuFloatToInt(origin)) +
                            static_cast<std::uint32_t>(std::int32_t{offset});
  return static_cast<float>(static_cast<std::int32_t>(sum & 0xFFFFu) - 32768);
}

// Whether b - a is not positive, as the vector unit compares.
bool AtMost(float a, float b) { return VuAdd(a, -b) <= 0.0f; }

}  // namespace

// The tag and two register writes fill p + 16 to p + 63, which is why the quads start at p + 64.
// The 16 bytes at p are left for closing the packet.
void DrawCloudDeck(std::uint32_t camera, std::uint32_t table) {
  const std::uint32_t p = PacketPointer();
  const std::uint32_t record = LoadU32(kSkyRecordWord);
  const std::uint32_t scratch = guest::kScratchpadBase;
  GifWriter w{p + 16};
  w.AdTag(2, true);
  w.Ad(gs_reg::kClamp1, 0);  // repeat
  CopyVector4(w.at, camera + camera_field::kScissor1);
  SetupCloudDeckView(scratch, camera, record + sky_record::kLayerFlags);
  const float facing =
      SkyFacingFactor(LoadF32(LoadU32(kTerrainMapWord) + terrain_map::kDirectionAngleY), camera + camera_field::kAngles);
  // Returns p + 64 unchanged when the deck has no elements or no alpha; the packet is still closed
  // and inserted then.
  const std::uint32_t e = BuildCloudDeckQuads(LoadF32(record + sky_record::kDeckHeight), facing, p + 64, scratch,
                                              record + sky_record::kCloudDeck);
  // The depth buffer, tests and offset of the main context back.
  GifWriter r{e};
  r.AdTag(3, true);
  const std::uint32_t ctx = MainContextAddress();
  CopyVector4(r.at, ctx + display_field::kDrawZbuf1);
  CopyVector4(r.at + 16, ctx + display_field::kDrawTest1);
  CopyVector4(r.at + 32, ctx + display_field::kDrawXyoffset1);
  OtInsertPacket(table, kDeckSlot, p, CloseDirectPacket(p, e + 64));
}

// `layer` points at the record's layer flags, not at its start, so the drift fields are read by
// the difference of their offsets.
void SetupCloudDeckView(std::uint32_t scratch, std::uint32_t camera, std::uint32_t layer) {
  const std::uint32_t matrix = scratch + sc::kMatrix, view = scratch + sc::kViewPoint;
  const std::uint32_t origin = scratch + sc::kOrigin, position = scratch + sc::kCameraPosition;
  sce::MakeUnitMatrix(matrix);
  RotateMatrixZXY(matrix, matrix, camera + camera_field::kAngles);
  CopyVector4(position, camera + camera_field::kPosition);
  StoreVector4(view, Vector4{0.0f, 0.0f, -kViewDistance, 1.0f});
  sce::TransformVector(view, matrix, view);
  sce::TranslateMatrix(matrix, matrix, view);
  // The rigid inverse holds only for a rotation with a translation, so it has to come before the
  // screen matrix is multiplied in. The result puts the deck's origin 43008 units straight ahead
  // of the camera.
  sce::InvertRigidMatrix(matrix, matrix);
  sce::MultiplyMatrix(matrix, camera + camera_field::kScreen, matrix);

  // A quarter of the camera's motion, then the drift over time.
  CopyVector4(origin, view);
  // Including the view point makes the elements keep their place in the world while the camera
  // turns, as it cancels the view point's own swing.
  for (std::uint32_t i = 0; i < 12; i += 4) {
    StoreF32(origin + i, FpuAdd(LoadF32(view + i), FpuMul(-LoadF32(position + i), 0.25f)));
  }
  const std::uint32_t frames = LoadU32(LoadU32(kFlightWorkAreaWord) + flight_area::kFrameClock);
  const float t = FpuMul(FpuUnsignedToFloat(frames), LoadF32(kCloudDeckTimeScale));
  StoreF32(origin, FpuAdd(LoadF32(origin), FpuMul(t, LoadF32(layer + (sky_record::kDriftX - sky_record::kLayerFlags)))));
  StoreF32(origin + 8,
           FpuAdd(LoadF32(origin + 8), FpuMul(t, LoadF32(layer + (sky_record::kDriftZ - sky_record::kLayerFlags)))));

  const std::uint32_t state = LoadU32(kSkyStateWord);
  StoreU32(scratch + sc::kSkyDepth, LoadU32(state + sky_state::kDepth));
  StoreU32(scratch + sc::kDriftX, LoadU32(state + sky_state::kDriftX));
  StoreU32(scratch + sc::kDriftZ, LoadU32(state + sky_state::kDriftZ));
  StoreVector4(scratch + sc::kElement, Vector4{0.0f, 0.0f, 0.0f, 1.0f});

  const std::uint32_t window = scratch + sc::kWindow;
  StoreU32(window, LoadU32(camera + camera_field::kCentreX));
  StoreU32(window + 4, LoadU32(camera + camera_field::kCentreY));
  // The halving is done on integers, so an odd size loses its half: 641 gives 320.
  StoreF32(window + 8, static_cast<float>(LoadS16(camera + camera_field::kViewportWidth) / 2));
  StoreF32(window + 12, static_cast<float>(LoadS16(camera + camera_field::kViewportHeight) / 2));
}

// `scratch` must be the scratchpad's base, because ProjectCloudDeckVertex reads the matrix and the
// window from there whatever is passed here.
std::uint32_t BuildCloudDeckQuads(float height, float facing, std::uint32_t packet, std::uint32_t scratch,
                                  std::uint32_t deck) {
  std::int32_t n = LoadU16(deck + dr::kCount);
  const std::uint32_t alpha_scale = LoadU16(deck + dr::kAlphaScale);
  if (n == 0 || alpha_scale == 0) return packet;
  // The cap bounds the packet: at most 96 bytes of register setup plus 128 per element.
  if (n > kMaxCloudDeckElements) {
    LogOnce("world:cloud-deck-count", platform::kLogWarn, "game", "DrawCloudDeck: %d elements asked, %d drawn", n,
            kMaxCloudDeckElements);
    n = kMaxCloudDeckElements;
  }
  const auto below = static_cast<std::uint32_t>(
      LerpColor(facing, LoadU32(deck + dr::kBelowColours), LoadU32(deck + dr::kBelowColours + 4)));
  const auto above = static_cast<std::uint32_t>(
      LerpColor(facing, LoadU32(deck + dr::kAboveColours), LoadU32(deck + dr::kAboveColours + 4)));

  GifWriter w{packet};
  w.AdTag(5, true);
  w.Ad(gs_reg::kAlpha1, 0x44);  // (source - destination) x source alpha + destination
  w.Ad(gs_reg::kTest1, kDeckTest);
  w.Ad(gs_reg::kZbuf1, kDeckZbuf);
  w.Ad(gs_reg::kTex1_1, 0x61);
  w.Ad(gs_reg::kTex0_1, kDeckTex0);

  const std::uint32_t origin = scratch + sc::kWorkOrigin;
  // The height goes into a working copy, so the origin from the setup stays free of it. It is
  // quartered like the camera position.
  CopyVector4(origin, scratch + sc::kOrigin);
  StoreF32(origin + 4, FpuAdd(LoadF32(origin + 4), FpuMul(-height, 0.25f)));

  const float size = LoadF32(deck + dr::kSize);
  // Bit 0 of k picks the x side and bit 1 the z side, giving the zigzag order that a four-vertex
  // triangle strip needs.
  for (std::uint32_t k = 0; k < 4; ++k) {
    StoreF32(scratch + sc::kCorners + 8 * k, FpuFromDouble(((k & 1u) != 0 ? 1.0 : -1.0) * size));
    StoreF32(scratch + sc::kCorners + 8 * k + 4, FpuFromDouble(((k & 2u) != 0 ? 1.0 : -1.0) * size));
  }

  const Matrix4 m = LoadMatrix4(scratch + sc::kMatrix);
  const float ox = LoadF32(origin), oy = LoadF32(origin + 4), oz = LoadF32(origin + 8);
  const float jitter = LoadF32(deck + dr::kHeightJitter);
  const float farthest = LoadF32(kCloudDeckFarthest), nearest = LoadF32(kCloudDeckNearest);
  const float near_slope = LoadF32(kCloudDeckNearSlope), near_level = LoadF32(kCloudDeckNearLevel);
  const float far_slope = LoadF32(kCloudDeckFarSlope), far_level = LoadF32(kCloudDeckFarLevel);
  const std::uint32_t position = scratch + sc::kCameraPosition, view = scratch + sc::kViewPoint;
  const float view_y = LoadF32(view + 4);
  const float drift_x = LoadF32(scratch + sc::kDriftX), drift_z = LoadF32(scratch + sc::kDriftZ);
  const std::uint32_t random = LoadU32(kSkyRandomTableWord);
  std::uint32_t q = w.at;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t entry = random + 8 * static_cast<std::uint32_t>(i);
    const float x = DeckCoordinate(ox, LoadS16(entry));
    const float z = DeckCoordinate(oz, LoadS16(entry + 4));
    // The low 12 bits give a lift from -2048 to 2047 steps of the height jitter; 0x800 means no
    // lift.
    const auto lift = static_cast<std::int32_t>(LoadU16(entry + 2) & 0xFFFu) - 2048;
    const float y = FpuSub(oy, FpuMul(static_cast<float>(lift), jitter));
    StoreVector4(scratch + sc::kElement, Vector4{x, y, z, 1.0f});

    Vector4 screen;
    TransformVector4(screen, m, Vector4{x, y, z, 1.0f});
    const float g = screen[3];
    if (g > farthest || g < nearest) continue;

    // The fade is measured from the deck's centre, with one slope towards the camera and another
    // away from it: depth 40960 gives d = -2048 and takes the near one.
    const float d = FpuSub(g, kViewDistance);
    float f = d < 0.0f ? FpuAdd(near_level, FpuMul(d, near_slope)) : FpuSub(far_level, FpuMul(d, far_slope));
    if (f <= 0.0f) continue;
    if (f > 1.0f) f = 1.0f;

    // Back to world units, four per deck unit, to sample the density. When the camera moves 4
    // units along x, the element's x falls by 1 and the sum stays the same, so a cloud keeps its
    // density as the camera passes.
    const float gx =
        FpuAdd(FpuAdd(LoadF32(position), FpuMul(4.0f, FpuAdd(-LoadF32(view), x))), drift_x);
    const float gz =
        FpuAdd(FpuAdd(LoadF32(position + 8), FpuMul(4.0f, FpuAdd(-LoadF32(view + 8), z))), drift_z);
    const float v = FpuMul(InterpolateSkyGrid(gx, gz), f);
    if (v <= 0.0f) continue;
    const std::int32_t a = FpuFloatToInt(FpuMul(static_cast<float>(alpha_scale), v));
    if (a <= 0) continue;
    // y grows downward: the first pair serves the elements below the viewer.
    const std::uint32_t rgba = (y > view_y ? below : above) | (static_cast<std::uint32_t>(a) & 0xFFu) << 24;

    // Starts with all bits set, so that after four ANDs only an edge that every vertex lies beyond
    // remains. Codes 1, 0x101, 1, 0x101 leave 1 and drop the quad; codes 1 and 2 leave 0 and keep
    // it, since it may span the window.
    std::uint32_t codes = 0xFFFFFFFFu;
    bool dropped = false;
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::uint32_t corner = scratch + sc::kCorners + 8 * k;
      // All corners share y, so the quad lies flat. A size of 0.5 reaches 4096 units to each side
      // in x and 3072 in z.
      StoreVector4(scratch + sc::kVertex, Vector4{VuAdd(x, VuMul(8192.0f, LoadF32(corner))), y,
                                                   VuAdd(z, VuMul(6144.0f, LoadF32(corner + 4))), 1.0f});
      // The record is laid out in GS register order: ST at 0, colour at 8 with Q at 12, XYZ at 16.
      // It can therefore be copied straight into the packet.
      const std::uint32_t record = scratch + sc::kVertices + kVertexBytes * k;
      const std::int32_t r =
          ProjectCloudDeckVertex(record + 16, record, record + 12, scratch + sc::kVertex,
                                 kCloudDeckTexCoords + 32 * (static_cast<std::uint32_t>(i) & 1u) + 8 * k,
                                 scratch + sc::kSkyDepth);
      if (r < 0) {
        dropped = true;
        break;
      }
      StoreU32(record + 8, rgba);
      codes &= static_cast<std::uint32_t>(r);
    }
    // Dropped when a vertex is off the drawing area or all four lie beyond
    // one edge of the window.
    if (dropped || codes != 0) continue;
    // Written only once all four vertices have passed, so a dropped element leaves no partial data
    // and q does not move.
    StoreU64(q, kElementTag);
    StoreU64(q + 8, kElementRegs);
    StoreU64(q + 16, kElementPrim);
    StoreU64(q + 24, 0);
    for (std::uint32_t b = 0; b < 4 * kVertexBytes; b += 8) StoreU64(q + 32 + b, LoadU64(scratch + sc::kVertices + b));
    q += kElementBytes;
  }
  return q;
}

// Returns -1 for a vertex off the drawing area, otherwise a mask of the window edges it lies
// beyond. `st` and `q` may be 0 to skip those outputs; on -1 neither is written, though the XYZ
// already is.
std::int32_t ProjectCloudDeckVertex(std::uint32_t xyz, std::uint32_t st, std::uint32_t q, std::uint32_t vertex,
                                    std::uint32_t st_pair, std::uint32_t z_word) {
  const std::uint32_t scratch = guest::kScratchpadBase;
  Vector4 p;
  TransformVector4(p, LoadMatrix4(scratch + sc::kMatrix), LoadVector4(vertex));
  const float e = VuDiv(1.0f, p[3]);
  const float qv = VuMul(1.0f, e);
  const float px = VuMul(p[0], e), py = VuMul(p[1], e);
  StoreU32(xyz, static_cast<std::uint32_t>(VuFloatToFixed4(py)) << 16 |
                    (static_cast<std::uint32_t>(VuFloatToFixed4(px)) & 0xFFFFu));
  // Each vertex takes the sky's depth instead of its own, so the depth test treats the whole deck
  // as lying at the sky.
  StoreU32(xyz + 4, LoadU32(z_word));
  // Passes only when both coordinates lie strictly between 0 and 4096. At 4096 the 12.4 value
  // would be 65536, which no longer fits its 16 bits.
  if (AtMost(px, 0.0f) || AtMost(py, 0.0f) || AtMost(4096.0f, px) || AtMost(4096.0f, py)) return -1;

  const std::uint32_t window = scratch + sc::kWindow;
  const float dx = VuAdd(px, -LoadF32(window)), dy = VuAdd(py, -LoadF32(window + 4));
  const float half_width = std::fabs(LoadF32(window + 8)), half_height = std::fabs(LoadF32(window + 12));
  std::int32_t code = 0;
  // The comparisons are strict, so a vertex exactly on an edge counts as inside.
  if (dx > half_width) code |= 1;
  if (dx < -half_width) code |= 2;
  if (dy > half_height) code |= 0x100;
  if (dy < -half_height) code |= 0x200;
  if (q != 0) StoreF32(q, qv);
  if (st != 0) {
    // The GS divides S and T by the interpolated Q at each pixel, so both are scaled by the same
    // 1/W for a perspective-correct texture.
    StoreF32(st, VuMul(LoadF32(st_pair), qv));
    StoreF32(st + 4, VuMul(LoadF32(st_pair + 4), qv));
  }
  return code;
}

}  // namespace tavo::game
