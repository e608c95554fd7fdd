/*
 * Builds one GS packet holding the stars of a view and links it into slot 11 of the ordering
 * table. The GS state goes in first, then a list tag is set aside and each star that passes the
 * height, screen and fade tests appends a 48-byte record behind it. The tag is filled in last,
 * once the number of stars is known. Positions come from the sky's random table and the sprite
 * depth from the sky state, so both have to be in place before the call. The start of the
 * scratchpad is overwritten with the matrix, view point and colours.
 */
#include "world/sky/star_field.h"

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"
#include "world/models/shade_overlay.h"
#include "world/sky/screen_overlays.h"
#include "world/sky/sky_colours.h"
#include "world/sky/sky_pass.h"
#include "world/sky/triangle_clipping.h"

namespace tavo::game {

using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU64;
using guest::VuAdd;
using guest::VuFloatToFixed4;
using guest::VuMul;
namespace sc = star_scratch;

namespace {

// With a half width of 32768, the cube spans depths 24576 .. 90112 along the view axis when it is
// seen face on.
constexpr float kCubeCentre = 57344.0f;
constexpr std::uint32_t kStarSlot = 11;
// Six 8-byte registers, so a record is three whole quadwords and the list ends aligned for any
// number of stars.
constexpr std::uint32_t kStarRecordBytes = 48;

constexpr std::uint64_t kTestDepthGequal = 0x5000Cull;  // no alpha test, depth test GEQUAL
constexpr std::uint64_t kZbufNoWrite = 0x1310000A8ull;  // block 168, 24-bit Z, not written
constexpr std::uint64_t kStarTex0 = 0x2007EA02A9B0A100ull;  // block 0x2100, PSMT8H, CLUT at 0x3F50
constexpr std::uint64_t kStarPrim = 0x356;  // sprite, textured, blended, UV, context 2
constexpr std::uint64_t kStarUv0 = 0x80408;    // (64.5, 0.5)
constexpr std::uint64_t kStarUv1 = 0x1F805F8;  // (95.5, 31.5)
constexpr std::uint64_t kStarListTag = 0x6400000000008000ull;  // REGLIST, six registers, EOP
constexpr std::uint64_t kStarListRegs = 0x535310;                // PRIM RGBAQ UV XYZ2 UV XYZ2
constexpr std::uint32_t kFaintStar = 0x00080808u;

// The GS vertex fields hold 16 bits of 12.4 position, so a value outside 0 .. 0xFFFF would spill
// into its neighbour when packed.
bool OnScreen(std::int32_t fixed) { return fixed >= 0 && fixed <= 0xFFFF; }

// A coordinate of the cube: the view point's integer part plus the entry's
// offset, wrapped to 16 bits and centred (the sum wraps at 32 bits).
float CubeCoordinate(std::int32_t view, std::int16_t offset) {
  // For a view of 100000 and an offset of 5000 the sum 105000 wraps to 39464, which gives 6696.
  // Seen from the view point a star keeps a fixed offset while the camera turns, until it wraps to
  // the opposite face of the cube.
  const std::uint32_t sum = static_cast<std::uint32_t>(view) + static_cast<std::uint32_t>(std::int32_t{offset});
  return static_cast<float>(static_cast<std::int32_t>(sum & 0xFFFFu) - 32768);
}

// The colour group of star k and its entry in the group.
std::uint32_t ColourIndex(std::int32_t k) {
  // Low star numbers pick the early groups: 0 .. 4, 5 .. 18, 19 .. 70 and the rest. Within a
  // group, numbers with bit 2 set share entry 0, so star 11 gets index 7 (group 1, entry 3) and
  // star 22 gets index 8 (group 2, entry 0).
  const std::uint32_t group = k < 5 ? 0u : k < 19 ? 1u : k <= 70 ? 2u : 3u;
  const std::uint32_t entry = (k & 4) != 0 ? 0u : static_cast<std::uint32_t>(k & 3);
  return 4 * group + entry;
}

}  // namespace

void DrawStarField(float strength, std::uint32_t camera, std::uint32_t table, std::int32_t star_count) {
  if (strength <= 0.0f || star_count < 1) return;
  const float a = strength > 1.0f ? 1.0f : strength;
  std::int32_t m = star_count;
  if (m > kMaxStars) {
    LogOnce("world:star-count", platform::kLogWarn, "game", "DrawStarField: %d stars asked, %d drawn", star_count,
            kMaxStars);
    // The random table's blob entries start at 400, so a larger count would place stars from
    // those.
    m = kMaxStars;
  }

  const std::uint32_t p = PacketPointer();
  const std::uint32_t l = WriteViewContext2EnvPacket(p + 16, camera);
  GifWriter w{l};
  w.AdTag(3, false);
  w.Ad(gs_reg::kTest2, kTestDepthGequal);
  w.Ad(gs_reg::kZbuf2, kZbufNoWrite);
  // The fixed alpha sits in the upper word, where 128 stands for 1.0: a strength of 0.5 gives 64.
  // The low byte selects source x fixed alpha + destination.
  w.Ad(gs_reg::kAlpha2, static_cast<std::uint64_t>(static_cast<std::uint32_t>(FpuFloatToInt(FpuMul(a, 128.0f)))) << 32 |
                            0x68u);
  StoreU64(w.at, 0x2400000000008001ull);  // REGLIST, NLOOP 1, EOP: TEX0_2, CLAMP_2
  StoreU64(w.at + 8, 0x97);
  StoreU64(w.at + 16, kStarTex0);
  StoreU64(w.at + 24, 0);  // repeat
  // Space for the list's tag is skipped here, because its loop count is known only after the loop.
  const std::uint32_t list_tag = w.at + 32;

  // The camera's rotation, then the view point 57344 units ahead of it; the
  // star matrix maps the cube around that point to the screen.
  const std::uint32_t s = guest::kScratchpadBase;
  const std::uint32_t matrix = s + sc::kMatrix, view = s + sc::kViewPoint;
  sce::MakeUnitMatrix(matrix);
  RotateMatrixZXY(matrix, matrix, camera + camera_field::kAngles);
  StoreVector4(view, Vector4{0.0f, 0.0f, 0.0f, 1.0f});
  StoreF32(view + 8, -kCubeCentre);
  // The rotation has to turn the view point before the translation is added to the same matrix.
  // Inverting the result then maps the cube into camera space, and the screen matrix is applied
  // last.
  sce::TransformVector(view, matrix, view);
  sce::TranslateMatrix(matrix, matrix, view);
  sce::InvertRigidMatrix(matrix, matrix);
  sce::MultiplyMatrix(matrix, camera + camera_field::kScreen, matrix);

  for (std::uint32_t i = 0; i < 4; ++i) CopyVector4(s + sc::kColours + 16 * i, kStarColourTable + 16 * i);
  const float sx = LoadF32(camera + camera_field::kScaleX), sy = LoadF32(camera + camera_field::kScaleY);
  StoreF32(s + sc::kStar, sx);
  StoreF32(s + sc::kStar + 4, sy);
  const float vy = LoadF32(view + 4);
  // Only the integer parts take part in the 16-bit wrap; the height test below uses the unrounded
  // vy.
  const std::int32_t ox = FpuFloatToInt(LoadF32(view)), oy = FpuFloatToInt(vy), oz = FpuFloatToInt(LoadF32(view + 8));
  StoreU32(s + sc::kViewPointInt, static_cast<std::uint32_t>(ox));
  StoreU32(s + sc::kViewPointInt + 4, static_cast<std::uint32_t>(oy));
  StoreU32(s + sc::kViewPointInt + 8, static_cast<std::uint32_t>(oz));
  StoreVector4(s + sc::kStar, Vector4{0.0f, 0.0f, 0.0f, 1.0f});

  const Matrix4 star_matrix = LoadMatrix4(matrix);
  const std::uint32_t random = LoadU32(kSkyRandomTableWord);
  const std::uint64_t sky_depth = std::uint64_t{LoadU32(LoadU32(kSkyStateWord) + sky_state::kDepth)} << 32;
  const float height_fade = LoadF32(kStarHeightFade), depth_fade = LoadF32(kStarDepthFade);
  const float size_step = LoadF32(kStarSizeStep);
  std::uint32_t q = list_tag + 16;
  std::uint32_t stars = 0;
  for (std::int32_t k = 0; k < m; ++k) {
    const std::uint32_t e = random + 8 * static_cast<std::uint32_t>(k);
    const float y = CubeCoordinate(oy, LoadS16(e + 2));
    const float x = CubeCoordinate(ox, LoadS16(e));
    const float z = CubeCoordinate(oz, LoadS16(e + 4));
    StoreVector4(s + sc::kStar, Vector4{x, y, z, 1.0f});
    // Height above the view point: negative is above (y grows downward).
    const float h = FpuSub(y, vy);
    // Stars less than 4096 units above the view point are dropped. From there to 16384 the fade is
    // proportional to h, and higher up it is 1. As h is negative here, the ramp is positive only
    // with a negative factor in the game data.
    if (h > -4096.0f) continue;
    const float fe = h > -16384.0f ? FpuMul(h, height_fade) : 1.0f;

    Vector4 screen;
    TransformVector4(screen, star_matrix, Vector4{x, y, z, 1.0f});
    const float sx_w = screen[0], sy_w = screen[1], w_clip = screen[3];
    // 1 / W, the largest float with W's sign when W is 0.
    const float inv = guest::VuDiv(1.0f, w_clip);
    const float px = VuMul(sx_w, inv), py = VuMul(sy_w, inv);
    if (VuFloatToFixed4(w_clip) < 0 || !OnScreen(VuFloatToFixed4(px)) || !OnScreen(VuFloatToFixed4(py))) continue;

    const float distance = FpuSub(w_clip, kCubeCentre);
    // The fade is 1 at the cube centre's depth and falls linearly both towards the viewer and away
    // from it.
    const float df = FpuSub(1.0f, FpuMul(distance < 0.0f ? -distance : distance, depth_fade));
    const float ap = FpuMul(df, fe);
    if (ap <= 0.0f) continue;

    // The low three bits of the star number give eight sizes, the largest being 8 for k = 0, 8, 16
    // and so on. The height fade shrinks the star as well as dimming it.
    const float size = FpuMul(FpuSub(8.0f, FpuMul(static_cast<float>(k & 7), size_step)), fe);
    const float hx = VuMul(size, sx), hy = VuMul(size, sy);
    const std::int32_t x0 = VuFloatToFixed4(VuAdd(px, -hx)), y0 = VuFloatToFixed4(VuAdd(py, -hy));
    const std::int32_t x1 = VuFloatToFixed4(VuAdd(hx, px)), y1 = VuFloatToFixed4(VuAdd(hy, py));
    // A star whose sprite crosses the coordinate range is dropped whole instead of being cut.
    if (!OnScreen(x0) || !OnScreen(y0) || !OnScreen(x1) || !OnScreen(y1)) continue;

    const std::uint32_t colour = LoadU32(s + sc::kColours + 4 * ColourIndex(k));
    // 4096 stands for a full fade, so 0.5 becomes 2048.
    const auto fade = static_cast<std::int16_t>(FpuFloatToInt(FpuMul(ap, 4096.0f)));
    const std::uint32_t rgba = LerpColorWord(fade, kFaintStar, colour);
    StoreU64(q, kStarPrim);
    StoreU64(q + 8, rgba);
    StoreU64(q + 16, kStarUv0);
    // The first corner carries no Z, as the GS takes a sprite's depth from its second vertex.
    StoreU64(q + 24, XyWord(x0, y0));
    StoreU64(q + 32, kStarUv1);
    StoreU64(q + 40, sky_depth | XyWord(x1, y1));
    q += kStarRecordBytes;
    ++stars;
  }
  if (stars < 1) return;

  // The star count goes into the tag's 15-bit loop field, which the limit of 400 keeps clear of
  // the end-of-packet bit.
  StoreU64(list_tag, kStarListTag | stars);
  StoreU64(list_tag + 8, kStarListRegs);
  OtInsertPacket(table, kStarSlot, p, CloseDirectPacket(p, q));
}

}  // namespace tavo::game
