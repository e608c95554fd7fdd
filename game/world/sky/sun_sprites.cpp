/*
 * Draws the sky's textured body and the sun, which consists of a glow sprite and a turning glare
 * quad. Each starts from a direction given by pitch and yaw, which is projected to packed 12.4
 * positions and tested against the viewport before any packet is written. The sun path also works
 * out a glare factor from the distance to the screen centre and leaves it in the sky state. The
 * functions share a scratchpad layout, so the clip rectangle, sun scale and glow corners have to
 * be stored before the helpers that read them run. Body and glow go into slot 11, the glare into
 * slot 15.
 */
#include "world/sky/sun_sprites.h"

#include <cmath>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"
#include "world/sky/screen_overlays.h"
#include "world/sky/sky_pass.h"
#include "world/sky/sun_visibility.h"
#include "world/sky/triangle_clipping.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU64;
using guest::VuDiv;
using guest::VuFloatToFixed4;
using guest::VuMul;
using guest::WrapAdd;
using guest::WrapMul;
using guest::WrapShiftLeft;
using guest::WrapSub;
namespace sc = sky_sprite_scratch;

namespace {

constexpr std::uint32_t kSpriteSlot = 11, kGlareSlot = 15;
constexpr std::uint64_t kSkyFrame = 0xFF00000000080000ull;  // base 0, width 512, alpha not written
constexpr std::uint64_t kSkyZbuf = 0x1310000A8ull;           // block 168, 24-bit Z, not written
constexpr std::uint64_t kTestGequal = 0x50000ull;
constexpr std::uint64_t kTestAlways = 0x30000ull;
// The strip type is set by this tag, and the UV and XYZ2 pairs of a later tag supply its vertices.
// No other PRIM write may come between them.
constexpr std::uint64_t kStripTag = 0x11AA400000000004ull;  // NLOOP 4, PRIM 0x354 (textured blended strip, context 2)
constexpr std::uint64_t kBodyTex0 = 0x2007EA86A9B0A100ull;   // block 0x2100, PSMT8H, CLUT 0x3F54
constexpr std::uint64_t kGlareTex0 = 0x20064006A9B0A000ull;  // block 0x2000, PSMT8H, CLUT 0x3200 (the measure)
constexpr std::uint64_t kGlowTex0 = 0x2007E902A9B0A000ull;   // block 0x2000, PSMT8H, colour only, CLUT 0x3F48
constexpr float kSunDistance = 65536.0f;

// Each edge owns a 16-bit lane. When the codes of several points are combined with AND, a lane
// survives only if all of the points lie beyond that edge.
constexpr std::uint64_t kLeftCode = 0x000000000000FFFFull;
constexpr std::uint64_t kRightCode = 0x00000000FFFF0000ull;
constexpr std::uint64_t kTopCode = 0x0000FFFF00000000ull;
constexpr std::uint64_t kBottomCode = 0xFFFF000000000000ull;

struct Rect {
  std::int32_t left, top, right, bottom;
};

Rect LoadRect(std::uint32_t at) {
  // Without a rectangle no edge can reject a point that is already within the GS range.
  if (at == 0) return {0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
  return {static_cast<std::int32_t>(LoadU32(at)), static_cast<std::int32_t>(LoadU32(at + 4)),
          static_cast<std::int32_t>(LoadU32(at + 8)), static_cast<std::int32_t>(LoadU32(at + 12))};
}

std::uint64_t OutCode(std::int32_t x, std::int32_t y, const Rect& r) {
  std::uint64_t code = 0;
  // The edges themselves count as inside.
  if (x < r.left) code |= kLeftCode;
  if (x > r.right) code |= kRightCode;
  if (y < r.top) code |= kTopCode;
  if (y > r.bottom) code |= kBottomCode;
  return code;
}

bool InGsRange(std::int32_t v) { return v >= 0 && v <= 0xFFFF; }

std::uint32_t XyWordOf(std::int32_t x, std::int32_t y) {
  // x has to lie within 0 .. 0xFFFF, as higher bits would mix into y.
  return static_cast<std::uint32_t>(WrapShiftLeft(y, 16)) | static_cast<std::uint32_t>(x);
}

std::uint32_t SkyDepth() { return LoadU32(LoadU32(kSkyStateWord) + sky_state::kDepth); }

// The four A+D writes of a strip pass: frame, depth, test and blend.
void WriteStripState(std::uint32_t at, std::uint64_t test, std::uint64_t alpha) {
  // Writes 80 bytes, one tag and four entries, so callers go on at their address + 80.
  GifWriter w{at};
  StoreU64(w.at, kStripTag);
  StoreU64(w.at + 8, gs_reg::kAd);
  w.at += 16;
  w.Ad(gs_reg::kFrame2, kSkyFrame);
  w.Ad(gs_reg::kZbuf2, kSkyZbuf);
  w.Ad(gs_reg::kTest2, test);
  w.Ad(gs_reg::kAlpha2, alpha);
}

}  // namespace

// Stores the viewport as left, top, right and bottom in 12.4 units. A centre of 2048 and a width
// of 512 give left 28672 and right 36848: the right and bottom edges are one pixel further in,
// because the tests treat them as inside.
void SetupSkySpriteClip(std::uint32_t scratch, std::uint32_t camera) {
  const std::int32_t cx = FpuFloatToInt(LoadF32(camera + camera_field::kCentreX));
  const std::int32_t cy = FpuFloatToInt(LoadF32(camera + camera_field::kCentreY));
  // An odd size is rounded down to even so that half of it is a whole number of pixels.
  const std::int32_t w = LoadS16(camera + camera_field::kViewportWidth) & ~1;
  const std::int32_t h = LoadS16(camera + camera_field::kViewportHeight) & ~1;
  const std::uint32_t r = scratch + sc::kRect;
  StoreU32(r, static_cast<std::uint32_t>(WrapSub(WrapMul(16, cx), WrapMul(8, w))));
  StoreU32(r + 4, static_cast<std::uint32_t>(WrapSub(WrapMul(16, cy), WrapMul(8, h))));
  StoreU32(r + 8, static_cast<std::uint32_t>(WrapSub(WrapAdd(WrapMul(16, cx), WrapMul(8, w)), 16)));
  StoreU32(r + 12, static_cast<std::uint32_t>(WrapSub(WrapAdd(WrapMul(16, cy), WrapMul(8, h)), 16)));
}

// Builds the matrix from a sky direction to the screen. A point on the Z axis is turned by roll,
// pitch and yaw in that order, then by the view and finally taken through the screen matrix.
void BuildSkyDirectionMatrix(std::uint32_t out, std::uint32_t camera, float pitch, float yaw, float roll) {
  SetIdentityMatrix(out);
  sce::RotateMatrixZ(out, out, roll);
  sce::RotateMatrixX(out, out, pitch);
  sce::RotateMatrixY(out, out, yaw);
  MultiplyMatrix4x4(out, camera + camera_field::kView, out);
  // Only the view's rotation: the direction lies at infinity.
  StoreVector4(out + 48, Vector4{0.0f, 0.0f, 0.0f, 1.0f});
  // This has to follow the reset of the translation, which would otherwise wipe out the screen
  // matrix's own.
  MultiplyMatrix4x4(out, camera + camera_field::kScreen, out);
}

// Writes one packed position per point and returns the AND of their edge codes. 0 means the points
// are not all beyond one edge, and another value that they are. -1 means no points, or one behind
// the viewer or off the GS range; `out` then holds only the points before the failing one. A
// normal rectangle cannot yield -1 from the codes, since no point is both left and right of it.
std::int64_t ProjectSkyPoints(std::int32_t count, std::uint32_t out, std::uint32_t points, std::uint32_t matrix,
                              std::uint32_t rect) {
  if (count <= 0) return -1;
  const Rect r = LoadRect(rect);
  const Matrix4 m = LoadMatrix4(matrix);
  // All ones is the neutral start for the AND below.
  std::uint64_t result = ~0ull;
  for (std::int32_t i = 0; i < count; ++i) {
    const auto offset = 16 * static_cast<std::uint32_t>(i);
    Vector4 p;
    TransformVector4(p, m, LoadVector4(points + offset));
    // 1 / W, the largest float with W's sign when W is 0.
    const float inv = VuDiv(1.0f, p[3]);
    const std::int32_t sx = VuFloatToFixed4(VuMul(p[0], inv)), sy = VuFloatToFixed4(VuMul(p[1], inv));
    if (VuFloatToFixed4(p[3]) < 0 || !InGsRange(sx) || !InGsRange(sy)) return -1;
    StoreU32(out + 4 * static_cast<std::uint32_t>(i), XyWordOf(sx, sy));
    result &= OutCode(sx, sy, r);
  }
  return static_cast<std::int64_t>(result);
}

// Writes a tag and 16 bytes per vertex, so four vertices take 80 bytes, and returns the end. A
// negative count is treated as 0 and leaves a tag with an empty loop. All vertices share the depth
// z.
std::uint32_t WriteUvXyzList(std::uint32_t packet, std::int32_t count, std::uint32_t xy, std::uint32_t uv,
                             std::uint32_t z) {
  const std::uint32_t n = count > 0 ? static_cast<std::uint32_t>(count) : 0u;
  StoreU64(packet, n | 0x2400000000008000ull);  // REGLIST, EOP, two registers
  StoreU64(packet + 8, 0x53);                    // UV, XYZ2
  for (std::uint32_t i = 0; i < n; ++i) {
    StoreU64(packet + 16 + 16 * i, LoadU32(uv + 4 * i));
    StoreU64(packet + 24 + 16 * i, std::uint64_t{z} << 32 | LoadU32(xy + 4 * i));
  }
  return packet + 16 + 16 * n;
}

// Draws the body as a four-point strip facing the given direction. The rectangle and the direction
// matrix in the scratchpad have to be set up before the projection.
void DrawSkyBodySprite(float pitch, float yaw, std::uint32_t camera, std::uint32_t table) {
  const std::uint32_t s = guest::kScratchpadBase;
  SetupSkySpriteClip(s, camera);
  BuildSkyDirectionMatrix(s + sc::kDirection, camera, pitch, yaw, 0.0f);
  const float size = LoadF32(kSkyBodySize);
  // Only X and Y are scaled, so the quad keeps its distance and a larger size widens it on the
  // screen.
  SetScaleMatrix(size, size, 1.0f, s + sc::kQuadMatrix);
  MultiplyMatrix4x4(s + sc::kQuadMatrix, s + sc::kDirection, s + sc::kQuadMatrix);
  // Drawn unless all four corners lie beyond one edge or one is off the GS
  // range (behind the viewer).
  if (ProjectSkyPoints(4, s + sc::kXy, kSkyQuadPoints, s + sc::kQuadMatrix, s + sc::kRect) != 0) return;

  const std::uint32_t p = PacketPointer();
  const std::uint32_t e = WriteViewContext2EnvPacket(p + 16, camera);
  // With the GEQUAL test, pixels whose stored Z is greater than the sky depth stay in front of the
  // body.
  WriteStripState(e, kTestGequal, 0x44);  // (source - destination) x source alpha + destination
  GifWriter w{e + 80};
  w.Tag(1, false, kGifRegList, 2, 0x17);  // TEX0_2, RGBAQ
  w.Word(kBodyTex0);
  w.Word(0x80808080u);
  // The 112 bytes before the list are the strip state's 80, one tag and two 8-byte words.
  const std::uint32_t end = WriteUvXyzList(e + 112, 4, s + sc::kXy, kSkyBodyUvs, SkyDepth());
  OtInsertPacket(table, kSpriteSlot, p, CloseDirectPacket(p, end));
}

// Projects the sun, draws its glow, updates the glare factor of the sky state and then draws the
// glare quad. A sun outside the widened rectangle but within the GS range draws nothing and still
// updates the factor.
void DrawSunSprites(float pitch, float yaw, std::uint32_t camera, std::uint32_t table) {
  const std::uint32_t s = guest::kScratchpadBase;
  SetupSkySpriteClip(s, camera);

  // The sun's size follows the field of view; its margins widen the view
  // rectangle so that a sun just outside still glows into it.
  const float fov = LoadF32(camera + camera_field::kProjection);
  // The size factor is 1 when the projection value equals the base and changes linearly around it.
  const float g = FpuAdd(FpuSub(fov, LoadF32(kSunSizeBase)) * LoadF32(kSunSizeSlope) * LoadF32(kSunSizeScale), 1.0f);
  const float scale_x = g * LoadF32(camera + camera_field::kScaleX);
  const float scale_y = g * LoadF32(camera + camera_field::kScaleY);
  StoreF32(s + sc::kSunScale, scale_x);
  StoreF32(s + sc::kSunScale + 4, scale_y);
  const std::int32_t mx = FpuFloatToInt(scale_x * LoadF32(kSunMargin));
  const std::int32_t my = FpuFloatToInt(scale_y * LoadF32(kSunMargin));
  const Rect view = LoadRect(s + sc::kRect);
  // A left edge of 28672 and a margin of 320, or 20 pixels, give a widened edge of 28352.
  StoreU32(s + sc::kWideRect, static_cast<std::uint32_t>(WrapSub(view.left, mx)));
  StoreU32(s + sc::kWideRect + 4, static_cast<std::uint32_t>(WrapSub(view.top, my)));
  StoreU32(s + sc::kWideRect + 8, static_cast<std::uint32_t>(WrapAdd(view.right, mx)));
  StoreU32(s + sc::kWideRect + 12, static_cast<std::uint32_t>(WrapAdd(view.bottom, my)));

  BuildSkyDirectionMatrix(s + sc::kDirection, camera, pitch, yaw, 0.0f);
  StoreVector4(s + sc::kSunPoint, Vector4{0.0f, 0.0f, kSunDistance, 1.0f});
  // For a single point the result is its own edge code, so 0 means inside the widened rectangle
  // and any value but -1 still has a valid position.
  const std::int64_t rc = ProjectSkyPoints(1, s + sc::kXy, s + sc::kSunPoint, s + sc::kDirection, s + sc::kWideRect);
  if (rc == -1) return;

  // The position is taken out of kXy here because the corners of the glare quad overwrite that
  // field later.
  const std::uint32_t xy = LoadU32(s + sc::kXy);
  const auto x = static_cast<std::int32_t>(xy & 0xFFFFu), y = static_cast<std::int32_t>(xy >> 16);
  const std::uint32_t depth = SkyDepth();
  StoreU32(s + sc::kSunX, static_cast<std::uint32_t>(x));
  StoreU32(s + sc::kSunY, static_cast<std::uint32_t>(y));
  StoreU32(s + sc::kMarginX, static_cast<std::uint32_t>(mx));
  StoreU32(s + sc::kMarginY, static_cast<std::uint32_t>(my));
  StoreU64(s + sc::kSkyDepth, static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(depth)}));
  // The glow reaches four margins to each side of the sun: with a margin of 320 units that is 80
  // pixels. Depth goes only into the second corner, the one the GS uses for a sprite.
  StoreU64(s + sc::kGlowCorner0, XyWordOf(WrapSub(x, WrapMul(4, mx)), WrapSub(y, WrapMul(4, my))));
  StoreU64(s + sc::kGlowCorner1,
           std::uint64_t{depth} << 32 | XyWordOf(WrapAdd(x, WrapMul(4, mx)), WrapAdd(y, WrapMul(4, my))));

  // Colour and strength: dimmed (0x200) or hazy (0x400) suns fade in with
  // the viewer's height.
  const std::uint32_t flags = LoadU32(GetSkyRecord() + sky_record::kFlags);
  std::uint32_t colour = 0x80808080u;
  float strength = 1.0f;
  if ((flags & 0x600u) != 0) {
    // The fade is complete at a height factor of 0.8; at 0.4 the weight is 0.5.
    const float h = LoadF32(LoadU32(kSkyStateWord) + sky_state::kHeightFactor) * 1.25f;
    const float wt = h < 1.0f ? h : 1.0f;
    // Flag 0x200 wins when both flags are set. Strength runs from the base value at weight 0 to
    // base plus slope at weight 1.
    if ((flags & 0x200u) != 0) {
      colour = static_cast<std::uint32_t>(LerpColor(wt, 0x80202020u, 0x80808080u));
      strength = FpuAdd(LoadF32(kSunDimSlope) * wt, LoadF32(kSunDimBase));
    } else {
      colour = static_cast<std::uint32_t>(LerpColor(wt, 0x80383838u, 0x80808080u));
      strength = FpuAdd(LoadF32(kSunHazeSlope) * wt, LoadF32(kSunHazeBase));
    }
  }
  if (rc == 0) DrawSunGlowSprite(table, kSpriteSlot, camera, s, colour);

  // The glare factor falls with the sun's distance from the screen centre.
  const float fx = FpuFromDouble(x), fy = FpuFromDouble(y);
  // The distance is the sum of the horizontal and vertical parts in 12.4 units, which is why the
  // centre, held in pixels, is multiplied by 16.
  const float d = FpuAdd(std::fabs(FpuSub(fx, 16.0f * LoadF32(camera + camera_field::kCentreX))),
                         std::fabs(FpuSub(fy, 16.0f * LoadF32(camera + camera_field::kCentreY))));
  float a = FpuSub(1.0f, FpuDiv(d * LoadF32(kSunGlareFalloff), fov)) * strength;
  // Leaving here keeps the glare value already in the sky state.
  if (a <= 0.0f) return;
  if (a > 1.0f) a = 1.0f;
  // Flag 0x100 keeps the factor out of the sky state but does not stop the glare quad below.
  if ((flags & 0x100u) == 0) StoreF32(LoadU32(kSkyStateWord) + sky_state::kSunGlare, a);
  if (rc != 0) return;

  // The glare quad turns as the sun moves across the screen.
  const float r = FpuFromDouble(WrapAdd(x, WrapMul(2, y))) * LoadF32(kSunAngleScale);
  // Only the fraction of r counts, so r = 3.25 gives a quarter of the angle range before the two
  // offsets are taken off. The angle jumps back each time r passes a whole number.
  const float angle = FpuSub(FpuSub(FpuSub(r, std::floor(r)) * LoadF32(kSunAngleRange), LoadF32(kSunAngleOffset)),
                             LoadF32(kSunAngleOffset2));
  if (ProjectSunGlareQuad(s, fx, fy, a, LoadF32(kSunGlareSize), angle) != 0) return;

  const std::uint32_t p = PacketPointer();
  // The margins are passed less a quarter, so 320 becomes 240. This part is written first in the
  // packet, and the glare's own state follows at the address it returns.
  const std::uint32_t e1 = BuildSunVisibilityClut(p + 16, camera, s, WrapSub(mx, mx >> 2), WrapSub(my, my >> 2), colour);
  const std::uint32_t e2 = WriteViewContext2EnvPacket(e1, camera);
  // Unlike the glow, the glare ignores the stored depth and covers whatever lies in front of the
  // sun.
  WriteStripState(e2, kTestAlways, 0x48);  // source x source alpha + destination
  GifWriter w{e2 + 80};
  w.Tag(1, true, kGifRegList, 2, 0x17);  // TEX0_2, RGBAQ
  w.Word(kGlareTex0);
  // The mask keeps bits above the colour out of the Q half of the register.
  w.Word(LerpColor(a, 0x80303030u, 0x80404040u) & 0xFFFFFFFFu);
  const std::uint32_t end = WriteUvXyzList(e2 + 112, 4, s + sc::kXy, kSunGlareUvs, depth);
  OtInsertPacket(table, kGlareSlot, p, CloseDirectPacket(p, end));
}

// Places the glare quad around (x, y) and returns the same kinds of result as ProjectSkyPoints.
// The sun scale and the clip rectangle have to be in the scratchpad already.
std::int64_t ProjectSunGlareQuad(std::uint32_t scratch, float x, float y, float strength, float size, float angle) {
  // The factor on `size` runs from 9 for a faint glare to 13 at strength 1, before each axis is
  // capped on its own.
  const float f = FpuAdd(4.0f * strength, 9.0f) * size;
  const float cap = LoadF32(kSunGlareCap);
  const float fx = f * LoadF32(scratch + sc::kSunScale), fy = f * LoadF32(scratch + sc::kSunScale + 4);
  const float sx = cap < fx ? cap : fx, sy = cap < fy ? cap : fy;
  const std::uint32_t m = scratch + sc::kQuadMatrix, scale = scratch + sc::kGlareScale;
  SetIdentityMatrix(m);
  sce::RotateMatrixZ(m, m, angle);
  SetScaleMatrix(sx, sy, 0.0f, scale);
  // The quad is turned first and scaled afterwards along the screen axes, so the differing X and Y
  // scales do not turn with it. The centre is written in after this step, as scaling would move
  // it.
  MultiplyMatrix4x4(m, scale, m);
  StoreF32(m + 48, x);
  StoreF32(m + 52, y);

  const Matrix4 mm = LoadMatrix4(m);
  const Rect r = LoadRect(scratch + sc::kRect);
  std::uint64_t result = ~0ull;
  for (std::uint32_t i = 0; i < 4; ++i) {
    Vector4 p;
    TransformVector4(p, mm, LoadVector4(kSkyQuadPoints + 16 * i));
    // Already in 12.4 units.
    const std::int32_t ix = FpuFloatToInt(p[0]), iy = FpuFloatToInt(p[1]);
    if (!InGsRange(ix) || !InGsRange(iy)) return -1;
    StoreU32(scratch + sc::kXy + 4 * i, XyWordOf(ix, iy));
    result &= OutCode(ix, iy, r);
  }
  return static_cast<std::int64_t>(result);
}

// Draws the glow between the two corners that DrawSunSprites stored in the scratchpad, so it may
// run only after them. The colour carries the dimming for height.
void DrawSunGlowSprite(std::uint32_t table, std::uint32_t slot, std::uint32_t camera, std::uint32_t scratch,
                       std::uint32_t colour) {
  const std::uint32_t p = PacketPointer();
  const std::uint32_t e = WriteViewContext2EnvPacket(p + 16, camera);
  GifWriter w{e};
  // This tag with its five entries takes 96 bytes and the tag and two words after it 32, which is
  // the 128 skipped before the strips.
  w.AdTag(5, true);
  w.Ad(gs_reg::kFrame2, kSkyFrame);
  w.Ad(gs_reg::kZbuf2, kSkyZbuf);
  w.Ad(gs_reg::kTest2, kTestGequal);
  w.Ad(gs_reg::kAlpha2, 0x48);  // additive
  w.Ad(gs_reg::kTex0_2, kGlowTex0);
  w.Tag(1, true, kGifRegList, 2, 0x10);  // PRIM, RGBAQ
  w.Word(0x356);  // sprite, textured, blended, UV, context 2
  w.Word(colour);
  // Texels 0.5 .. 127.5 between the two corners.
  const std::uint32_t end = WriteTexturedSpriteStrips(e + 128, LoadU64(scratch + sc::kGlowCorner0),
                                                      LoadU64(scratch + sc::kGlowCorner1), 0x80008, 0x7F807F8);
  OtInsertPacket(table, slot, p, CloseDirectPacket(p, end));
}

}  // namespace tavo::game
