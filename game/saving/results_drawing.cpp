/*
 * Draws the results screen: a 3D replay map and a 2D panel of figures, each built as GS packets
 * inserted into an ordering table. The camera must be updated first, because the map functions
 * test points with its world-to-clip matrix and project them with its world-to-screen matrix. They
 * share one packet class, which turns depth testing and depth writes on around their primitives
 * and masks the writes again. The panel and its decorations read the scene state and the snapshot,
 * and compare the scene timer with start times, so their parts appear one after another.
 */
#include "saving/results_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "framework/camera_setup.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/menu_2d.h"
#include "framework/menu_page.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "framework/text_window.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "framework/guest_frame.h"
#include "saving/mission_records.h"
#include "saving/results_scene.h"
#include "session_log.h"
#include "sound/sound.h"
#include "vu0_math.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;
using guest::VuDiv;
using guest::VuMul;
namespace rs = results_state;
namespace ru = replay_unit;
namespace rd = results_data;
namespace rt = results_text;
namespace cf = camera_field;
namespace tw = text_window_field;

namespace {

// The bits of 1.0 in the upper half of an RGBAQ word, where Q lives. Colours are OR-ed into the
// lower half.
constexpr std::uint64_t kQ1 = std::uint64_t{0x3F800000u} << 32;
constexpr std::uint64_t kTestMapDepth = 0x50000;  // depth test greater-or-equal
// Bit 16 enables the depth test and bits 17-18 select the method: 0x50000 holds method 2, greater
// or equal, while 0x30000 holds method 1, which passes every pixel.
constexpr std::uint64_t kTestPlain = 0x30000;
// The mask bit of the ZBUF register: while it is set, drawing leaves the depth buffer unchanged.
constexpr std::uint64_t kZbufNoWrite = 1ull << 32;
constexpr std::uint32_t kGridCell = 2048;
// Gives 2 x 32 = 64 lattice points a side, from 32 cells below the focus cell to 31 above it.
constexpr std::int32_t kGridHalf = 32;
constexpr std::uint64_t kGridRgb = 0x181818u;

// GS primitives of the map and the decorations.
constexpr std::uint32_t kPrimLine = 0x01, kPrimTriangle = 0x03, kPrimStrip = 0x04, kPrimGouraudStrip = 0x0C;
// Bits 0-2 hold the primitive type, bit 3 Gouraud shading, bit 6 blending and bit 9 the second
// context. So 0x49 is a shaded, blended line, and 0x242 a blended line strip in context 2.
constexpr std::uint32_t kPrimSprite = 0x06, kPrimAlphaLine = 0x49, kPrimDecorationLine = 0x242;
// 0x68 selects source colour times the fixed factor plus destination, and the factor 0x80 counts
// as 1.0: the line's colour is added to the picture.
constexpr std::uint64_t kDecorationAlpha = 0x8000000068ull;
// XYZF2: the viewport clear's corners also set the fog value (0).
constexpr std::uint64_t kXyzf2 = 0x04;

// Pairs joining corners 0-3 to corners 4-7 round the box. The first pair is repeated to close the
// ring; even places hold corners 0-3, which is how the caller chooses the colour.
constexpr std::array<std::uint32_t, 10> kBoxSides = {0, 4, 1, 5, 3, 7, 2, 6, 0, 4};
// Pairs joining triangle 0-2 to triangle 3-5. Six vertices give two sides; the pair 0, 3 is not
// repeated, so the third stays open.
constexpr std::array<std::uint32_t, 6> kIconSides = {0, 3, 1, 4, 2, 5};
// The four corners of a trail section, with the first repeated to close the tube.
constexpr std::array<std::uint32_t, 5> kTubeOrder = {0, 1, 2, 3, 0};

std::uint32_t Context() { return MainContextAddress(); }
std::uint32_t State() { return LoadU32(kResultsStateWord); }
std::uint8_t Flags() { return LoadU8(State() + rs::kFlags); }
bool MapShown() { return Flags() & kResultsReplayShown; }

struct Vec4 {
  float v[4];
};
Vec4 LoadVec(std::uint32_t a) { return {{LoadF32(a), LoadF32(a + 4), LoadF32(a + 8), LoadF32(a + 12)}}; }
void StoreVec(std::uint32_t a, const Vec4& v) {
  for (std::uint32_t i = 0; i < 4; ++i) StoreF32(a + 4 * i, v.v[i]);
}
void CopyVector(std::uint32_t dst, std::uint32_t src) { StoreVec(dst, LoadVec(src)); }

// The matrix at `m` times the point, with the VU0 multiply-add rules.
Vec4 Apply(std::uint32_t m, const Vec4& p) {
  Vec4 r{};
  // Columns lie 16 bytes apart and the translation is the last one, scaled by p's fourth
  // component. A point must therefore carry 1 there to be moved fully.
  for (std::uint32_t i = 0; i < 4; ++i) {
    r.v[i] = guest::VuMadd(guest::VuMadd(guest::VuMadd(VuMul(LoadF32(m + 4 * i), p.v[0]), LoadF32(m + 16 + 4 * i), p.v[1]),
                                         LoadF32(m + 32 + 4 * i), p.v[2]),
                           LoadF32(m + 48 + 4 * i), p.v[3]);
  }
  return r;
}

// Inside the camera's visibility box: clip x, y and z within |w|.
bool Visible(std::uint32_t camera, const Vec4& p) {
  // Nothing is clipped to the edge: grid lines, icon bodies and trail pieces are dropped whole
  // when one of their points fails, while boxes and hit markers test their centre alone.
  const Vec4 c = Apply(camera + cf::kWorldClip, p);
  const float w = std::fabs(c.v[3]);
  return std::fabs(c.v[0]) <= w && std::fabs(c.v[1]) <= w && std::fabs(c.v[2]) <= w;
}

// The GS vertex of a point: projected, divided by w, in 12.4 fixed point.
struct Projected {
  std::uint64_t xyz;
  // Kept undivided for the grid, which fades its lines by it.
  float w;
};
Projected Project(std::uint32_t camera, const Vec4& p) {
  const Vec4 s = Apply(camera + cf::kWorldScreen, p);
  const float q = VuDiv(1.0f, s.v[3]);
  const std::int32_t x = guest::VuFloatToFixed4(VuMul(s.v[0], q));
  const std::int32_t y = guest::VuFloatToFixed4(VuMul(s.v[1], q));
  const std::int32_t z = guest::VuFloatToFixed4(VuMul(s.v[2], q));
  // x and y stay in 12.4 form, so 2048.5 is stored as 32776, and the mask wraps whatever lies
  // outside 0 to 4095.9375. z is shifted back by 4 because the GS takes whole depth units.
  const std::uint64_t xyz = std::uint64_t{static_cast<std::uint32_t>(x) & 0xFFFFu} |
                            std::uint64_t{static_cast<std::uint32_t>(y) & 0xFFFFu} << 16 |
                            std::uint64_t{static_cast<std::uint32_t>(z >> 4)} << 32;
  return {xyz, s.v[3]};
}

// The fourth components are not added: a sum of 1 and 1 would double the matrix's translation in
// Apply.
Vec4 Translated(const Vec4& corner, const Vec4& position) {
  return {{guest::VuAdd(corner.v[0], position.v[0]), guest::VuAdd(corner.v[1], position.v[1]),
           guest::VuAdd(corner.v[2], position.v[2]), 1.0f}};
}

// A map packet: the depth test on and the draw's Z buffer, the primitives,
// then the plain test and the Z buffer with its writes masked again.
class MapPacket {
 public:
  // Writing begins 16 bytes past the packet pointer, and the writer keeps its own position from
  // there. No other packet may be started before Close.
  explicit MapPacket(std::uint64_t alpha = 0, bool with_alpha = false) : start_(PacketPointer()), g_{start_ + 16} {
    const std::uint32_t ctx = Context();
    // The count must match the register writes that follow: two, or three with the blend setting.
    g_.AdTag(with_alpha ? 3 : 2, false);
    g_.Ad(gs_reg::kTest1, kTestMapDepth);
    // The context keeps a register's value first and its address 8 bytes later, while Ad takes the
    // address first.
    g_.Ad(LoadU64(ctx + display_field::kDrawZbuf1 + 8), LoadU64(ctx + display_field::kDrawZbuf1));
    if (with_alpha) g_.Ad(gs_reg::kAlpha1, alpha);
  }
  GifWriter& gif() { return g_; }
  // One primitive: PRIM set by the tag, then colour and vertex pairs.
  void Primitive(std::uint32_t prim, std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> vertices) {
    // A vertex is one loop of two 64-bit words, so three vertices take 48 bytes. The data remains
    // a multiple of 16 for any count and needs no padding.
    g_.Tag(static_cast<std::uint32_t>(vertices.size()), false, kGifRegList, 2,
           gs_reg::kRgbaq | gs_reg::kXyz2 << 4, prim, true);
    for (const auto& [colour, xyz] : vertices) {
      g_.Word(colour);
      g_.Word(xyz);
    }
  }
  // Same layout as Primitive, for vertex lists that are filled in a loop and so cannot be written
  // as a braced list.
  template <typename Vertices>
  void PrimitiveOf(std::uint32_t prim, const Vertices& vertices) {
    g_.Tag(static_cast<std::uint32_t>(vertices.size()), false, kGifRegList, 2,
           gs_reg::kRgbaq | gs_reg::kXyz2 << 4, prim, true);
    for (const auto& [colour, xyz] : vertices) {
      g_.Word(colour);
      g_.Word(xyz);
    }
  }
  // Must be called even when no primitive was added, as the packet enters the table here. The
  // blend setting is not put back, so a later blended draw has to set its own.
  void Close(std::uint32_t table) {
    const std::uint32_t ctx = Context();
    g_.AdTag(2, true);
    g_.Ad(gs_reg::kTest1, kTestPlain);
    g_.Ad(LoadU64(ctx + display_field::kDrawZbuf1 + 8), LoadU64(ctx + display_field::kDrawZbuf1) | kZbufNoWrite);
    OtInsertPacket(table, 0, start_, CloseDirectPacket(start_, g_.at));
  }

 private:
  std::uint32_t start_;
  GifWriter g_;
};

// The colour pair of a unit: players 1 and 2 by index, the others by side.
std::uint32_t ColourPair(std::uint32_t index, std::uint32_t side) {
  if (index == 0) return rd::kPlayer1Colours;
  if (index == 1) return rd::kPlayer2Colours;
  // A pair is two 64-bit colours, 16 bytes. The side is a two-bit value, so 3 is possible and
  // shares the third pair with 2.
  return rd::kSideColours + 16 * std::min<std::uint32_t>(side, 2);
}

// --- Panel helpers ---

// Text drawing of the panel: a window of the given scale (characters shown).
void Text(float scale, std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t text) {
  DrawMenuText(scale, x, y, style, text);
}

// One 256-byte guest buffer serves every call, so a returned address holds its text until the next
// call. Draw the text before formatting another.
class Formatter {
 public:
  Formatter() : frame_(256) {}
  std::uint32_t operator()(std::uint32_t format, std::initializer_list<std::uint64_t> args) {
    sce::FormatGuestString(frame_.at(0), format, args.begin(), static_cast<std::uint32_t>(args.size()));
    return frame_.at(0);
  }
  std::uint32_t buffer() const { return frame_.at(0); }

 private:
  GuestFrame frame_;
};

// Sign-extends to the 64-bit argument the formatter takes, so a negative number of points stays
// negative.
std::uint64_t Word(std::int64_t v) { return static_cast<std::uint64_t>(v); }

void TallyRow(Formatter& fmt, float s, std::int32_t y, std::uint32_t label, std::uint32_t count, std::uint32_t score) {
  Text(s, 4784, y, 3, label);
  Text(s, 6528, y, 3, fmt(rt::kCountFormat, {count}));
  Text(s, 8736, y, 6, fmt(rt::kScoreFormat, {score}));
}

std::uint32_t EntryCount(std::uint32_t entry) { return LoadU8(entry + kTallyCount); }
std::uint32_t EntryScore(std::uint32_t entry) { return LoadU16(entry + kTallyScore); }

void SideTallies(Formatter& fmt, float s, std::int32_t y, std::uint32_t side, std::uint32_t label) {
  const std::uint32_t tally = LoadU32(State() + rs::kSideTallies) + kSideTallySize * side;
  const std::uint32_t block = LoadU32(tally);
  // The rows have fixed places 320, 640 and 960 below y, and one whose score is 0 is left out
  // without moving the others up. Ground and naval share the second row.
  const auto entry = [&](std::uint32_t e) { return block + kTallyEntrySize * e; };
  if (EntryScore(entry(kTallyAircraft)) != 0) {
    TallyRow(fmt, s, y + 320, rt::kAircraftLabel, EntryCount(entry(kTallyAircraft)), EntryScore(entry(kTallyAircraft)));
  }
  const std::uint32_t surface = EntryScore(entry(kTallyGround)) + EntryScore(entry(kTallyNaval));
  if (surface != 0) {
    TallyRow(fmt, s, y + 640, rt::kGroundLabel, EntryCount(entry(kTallyGround)) + EntryCount(entry(kTallyNaval)),
             surface);
  }
  if (EntryScore(entry(kTallyPlayers)) != 0) {
    TallyRow(fmt, s, y + 960, label, EntryCount(entry(kTallyPlayers)), EntryScore(entry(kTallyPlayers)));
  }
  Text(s, 4784, y + 1344, 3, rt::kTotalLabel);
  // Taken from the side's stored total, not summed from the rows above, and drawn even when none
  // of them is.
  Text(s, 8736, y + 1344, 6, fmt(rt::kScoreFormat, {LoadU16(tally + kSideTallyTotal)}));
}

// The prefix text drawn left of a number, 12 units further left for each of
// its characters.
void NumberPrefix(Formatter& fmt, float s, std::int32_t x, std::int32_t y, std::int32_t value) {
  // Formats the number just to measure it. Here x is in whole units and the text position in
  // sixteenths: x 265 with four characters gives (265 - 48) * 16 = 3472.
  const std::uint32_t length = sce::GuestStringLength(fmt(rt::kPrefixMeasureFormat, {Word(value)}));
  Text(s, (x - 12 * static_cast<std::int32_t>(std::min<std::uint32_t>(length, 0x10000))) * 16, y, 3, rt::kPrefixText);
}

// At 60 frames a second, rounded down: 1 frame gives 1, 30 give 50 and 59 give 98, the largest
// result.
std::uint32_t Hundredths(std::uint32_t frames) { return frames % 60 * 100 / 60; }

void DrawTimes(Formatter& fmt, float e) {
  const std::uint32_t snapshot = ResultsSnapshotAddress();
  const std::uint32_t total = LoadU32(snapshot + results_snapshot::kMissionTime);
  const std::uint32_t first = LoadU32(snapshot + results_snapshot::kFirstPartTime);
  const std::uint32_t second = LoadU32(snapshot + results_snapshot::kSecondPartTime);
  std::uint32_t shown_total = total, shown_first = first, shown_second = second;
  // While counting, a running time of 6 frames per tick fills the first part and then the second.
  // With parts of 1800 and 1200 and a total of 3000, tick 400 gives 2400: the first part stands at
  // 1800 and the second at 600. Once the total is reached, the stored second part is shown.
  if (Flags() & kResultsCounting) {
    const std::uint32_t r = static_cast<std::uint32_t>(6 * LoadS32(State() + rs::kTick));
    shown_total = std::min(r, total);
    shown_first = std::min({r, total, first});
    shown_second = r >= total ? second : (r > first ? r - first : 0);
  }
  const std::uint32_t buffer = fmt.buffer();
  Text(e, 768, 5120, 3, rt::kMissionTimeLabel);
  FormatFrameTime(buffer, shown_total, 0);
  Text(e, 3088, 5120, 3, buffer);
  Text(e, 768, 4480, 3, rt::kFirstPartLabel);
  FormatFrameTime(buffer, shown_first, 0);
  Text(e, 3088, 4480, 3, buffer);
  Text(e, 768, 4800, 3, rt::kSecondPartLabel);
  if (LoadU8(snapshot + results_snapshot::kEndFlags) & 1u) {
    // Rounding down can leave the two parts one hundredth short of the total. Parts of 10 frames
    // each show 16 and 16, but 20 frames show 33, so the second part is raised to 17. The final
    // times are compared even while the shown ones are still counting.
    const std::uint32_t extra = (Hundredths(first) + Hundredths(second)) % 10 != Hundredths(total) % 10 ? 1 : 0;
    FormatFrameTime(buffer, shown_second, extra);
    Text(e, 3088, 4800, 3, buffer);
  } else {
    Text(e, 3824, 4800, 3, rt::kBlank);
  }
}

}  // namespace

// --- Camera ------------------------------------------------------------------------------------

void UpdateResultsCamera(std::uint32_t camera) {
  // Runs before the fields below are written, so that it cannot replace them.
  InitCamera(camera);
  const std::uint32_t state = State();
  if (ResultsUnitCount() > 0) {
    // Unit 1 is followed only when the state asks for it and at least two units exist; otherwise
    // unit 0 is.
    const std::uint32_t followed = LoadU8(state + rs::kFollowed) == 1 && ResultsUnitCount() > 1 ? 1 : 0;
    CopyVector(state + rs::kFocus, ReplayUnitAddress(followed) + ru::kInterpolated);
  } else {
    StoreVec(state + rs::kFocus, {{0.0f, 0.0f, 0.0f, 1.0f}});
  }
  CopyVector(camera + cf::kAngles, rd::kCameraAngles);
  GuestFrame frame(16);
  // Flipping the sign bit negates the distance, giving an offset of (0, 0, -distance). Turned by
  // the camera's angles and added to the focus, it sets the camera's position.
  StoreVec(frame.at(0), {{0.0f, 0.0f, guest::FloatFromBits(guest::FloatBits(LoadF32(rd::kCameraDistance)) ^ 0x80000000u),
                          1.0f}});
  AddRotatedOffset(camera + cf::kPosition, state + rs::kFocus, camera + cf::kAngles, frame.at(0));
  // Comes last because it reads the angles and position stored above.
  ComputeResultsCameraMatrices(camera);
}

void ComputeResultsCameraMatrices(std::uint32_t cam) {
  using namespace camera_field;
  const std::uint32_t view = cam + kView;
  // The view matrix is first built as the camera's own placement and then inverted. The rigid
  // inverse holds because only a rotation and a translation went in.
  sce::MakeUnitMatrix(view);
  RotateMatrixZXY(view, view, cam + kAngles);
  sce::TranslateMatrix(view, view, cam + kPosition);
  sce::InvertRigidMatrix(view, view);

  const std::int16_t vx = LoadS16(cam + kViewportX), vy = LoadS16(cam + kViewportY);
  const std::int16_t vw = LoadS16(cam + kViewportWidth), vh = LoadS16(cam + kViewportHeight);
  // With the flag clear, the scales already in the camera record are used as they stand.
  if (LoadU32(cam + kFlags) & 1u) {
    StoreF32(cam + kScaleX, static_cast<float>(vw) / LoadF32(cam + kViewWidth));
    StoreF32(cam + kScaleY, static_cast<float>(vh) / LoadF32(cam + kViewHeight));
  }
  sce::MakeUnitMatrix(cam + kScreen);
  sce::BuildScreenProjectionMatrix(cam + kScreen, LoadF32(cam + kProjection), LoadF32(cam + kScaleX),
                                   LoadF32(cam + kScaleY), LoadF32(cam + kCentreX), LoadF32(cam + kCentreY),
                                   LoadF32(cam + kDepthFar), LoadF32(cam + kDepthNear), LoadF32(cam + kNear),
                                   FpuMul(LoadF32(cam + kFar), LoadF32(rd::kFarFactor)));
  // Twice the aspect sizes: the visibility box reaches twice the screen.
  MakeProjectionMatrix(cam + kClip, FpuMul(LoadF32(cam + kViewWidth), 2.0f), FpuMul(LoadF32(cam + kViewHeight), 2.0f),
                       LoadF32(cam + kProjection), LoadF32(cam + kNear), LoadF32(cam + kFar));
  // Both products need the finished view matrix, and they are what Visible and Project read.
  sce::MultiplyMatrix(cam + kWorldScreen, cam + kScreen, view);
  sce::MultiplyMatrix(cam + kWorldClip, cam + kClip, view);
  const auto wide = [](std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); };
  // The scissor bounds are inclusive, hence the - 1: a viewport at 0 and 640 wide covers 0 to 639.
  const std::uint64_t scissor = wide(vx) | wide(vx + vw - 1) << 16 | wide(vy) << 32 | wide(vy + vh - 1) << 48;
  StoreU64(cam + kScissor1, scissor);
  StoreU64(cam + kScissor2, scissor);
}

// --- Map -----------------------------------------------------------------------------------------

void ClearResultsViewport(std::uint32_t camera, std::uint32_t table) {
  const std::uint32_t ctx = Context();
  const std::uint32_t start = PacketPointer();
  GifWriter g{start + 16};
  // Five settings: the four kept in the context, value first and address after, then the test.
  g.AdTag(5, false);
  for (const std::uint32_t offset : {208u, 224u, 256u, 240u}) g.Ad(LoadU64(ctx + offset + 8), LoadU64(ctx + offset));
  g.Ad(gs_reg::kTest1, kTestPlain);
  // The rectangle has the viewport's size and is centred on the projection centre, in the GS
  // coordinates that the projected points also use.
  const float cx = LoadF32(camera + cf::kCentreX), cy = LoadF32(camera + cf::kCentreY);
  const float hw = FpuDiv(static_cast<float>(LoadS16(camera + cf::kViewportWidth)), 2.0f);
  const float hh = FpuDiv(static_cast<float>(LoadS16(camera + cf::kViewportHeight)), 2.0f);
  const auto fixed = [](float v) { return static_cast<std::int64_t>(FpuFloatToInt(FpuMul(v, 16.0f))); };
  g.Tag(1, false, kGifRegList, 4, gs_reg::kPrim | gs_reg::kRgbaq << 4 | kXyzf2 << 8 | kXyzf2 << 12);
  g.Word(kPrimSprite);
  // No colour bits are set, so the sprite is black; the always-pass test lets it overwrite
  // whatever the viewport held.
  g.Word(kQ1);
  g.Word(XyWord(fixed(FpuSub(cx, hw)), fixed(FpuSub(cy, hh))));
  g.Word(XyWord(fixed(FpuAdd(cx, hw)), fixed(FpuAdd(cy, hh))));
  g.AdTag(1, true);
  // Depth writes are masked again for what is drawn next, as MapPacket does when it closes.
  g.Ad(LoadU64(ctx + display_field::kDrawZbuf1 + 8), LoadU64(ctx + display_field::kDrawZbuf1) | kZbufNoWrite);
  OtInsertPacket(table, 0, start, CloseDirectPacket(start, g.at));
}

// Joins each visible lattice point to its left neighbour and to the point in the previous row, so
// an edge is drawn once, from its later end.
void DrawResultsGrid(std::uint32_t camera, std::uint32_t table) {
  if (!MapShown()) return;
  const std::uint32_t focus = State() + rs::kFocus;
  // The focus may be any float (a unit never shown keeps stale arena
  // bytes): its cell is converted as the console converts, saturating, and
  // the lattice indices round it are 64-bit so no end of the range wraps.
  const auto cell = [](float v) -> std::int64_t {
    return FpuFloatToInt(std::floor(FpuDiv(v, static_cast<float>(kGridCell))));
  };
  // A focus x of 5000 lies in cell 2, so the columns run from -30 to 33. Rounding down keeps cells
  // of equal width on both sides of zero.
  const std::int64_t cx = cell(LoadF32(focus)), cz = cell(LoadF32(focus + 8));
  const float c0 = LoadF32(rd::kGridFadeStart), c1 = LoadF32(rd::kGridFadeScale);
  // 0x48 adds the line's colour scaled by its own alpha, so alpha 0 draws nothing visible.
  MapPacket packet(0x48, true);
  struct Point {
    bool visible = false;
    std::uint64_t colour = 0, xyz = 0;
  };
  // Starts with all points invisible, so the first row draws no lines towards a row before it.
  std::array<Point, 2 * kGridHalf> previous_row{}, row{};
  for (std::int64_t j = cz - kGridHalf; j < cz + kGridHalf; ++j) {
    Point left{};
    for (std::int64_t i = cx - kGridHalf; i < cx + kGridHalf; ++i) {
      const std::size_t k = static_cast<std::size_t>(i - (cx - kGridHalf));
      const Vec4 p{{static_cast<float>(kGridCell) * static_cast<float>(i), 0.0f,
                    static_cast<float>(kGridCell) * static_cast<float>(j), 1.0f}};
      Point point{};
      if (Visible(camera, p)) {
        const Projected s = Project(camera, p);
        // With a positive scale, the strength falls as w grows. It is held between 0 and 128,
        // which the GS counts as 1.0.
        const std::int32_t alpha = std::clamp(FpuFloatToInt(FpuMul(FpuSub(c0, s.w), c1)), 0, 128);
        point = {true, kGridRgb | std::uint64_t{static_cast<std::uint32_t>(alpha)} << 24 | kQ1, s.xyz};
        if (left.visible) packet.Primitive(kPrimAlphaLine, {{left.colour, left.xyz}, {point.colour, point.xyz}});
        const Point& above = previous_row[k];
        if (above.visible) packet.Primitive(kPrimAlphaLine, {{above.colour, above.xyz}, {point.colour, point.xyz}});
      }
      // Invisible points are stored too, so that no later point is joined across the gap.
      row[k] = point;
      left = point;
    }
    previous_row = row;
  }
  packet.Close(table);
}

void DrawUnitBoxes(std::uint32_t camera, std::uint32_t table) {
  if (!MapShown()) return;
  MapPacket packet;
  for (std::uint32_t i = 0; i < ResultsUnitCount(); ++i) {
    const std::uint32_t u = ReplayUnitAddress(i);
    // Takes units that are present, fixed and not removed. DrawUnitIcons requires the fixed flag
    // to be clear, so a unit is never drawn by both.
    if ((LoadU8(u + ru::kFlags) & (kUnitPresent | kUnitFixed | kUnitRemoved)) != (kUnitPresent | kUnitFixed)) continue;
    const std::uint32_t entry = ResultsSnapshotUnit(i);
    // Snapshot positions are stored divided by 8 in 16 bits; multiplying restores them in steps of
    // 8, from -262144 to 262136.
    const Vec4 position{{static_cast<float>(LoadS16(entry + snapshot_unit::kStartX) * 8),
                         static_cast<float>(LoadS16(entry + snapshot_unit::kStartY) * 8),
                         static_cast<float>(LoadS16(entry + snapshot_unit::kStartZ) * 8), 1.0f}};
    if (!Visible(camera, position)) continue;
    std::array<std::uint64_t, 8> corner{};
    for (std::uint32_t c = 0; c < 8; ++c) {
      corner[c] = Project(camera, Translated(LoadVec(rd::kBoxCorners + 16 * c), position)).xyz;
    }
    const std::uint32_t pair = ColourPair(i, LoadU8(entry + snapshot_unit::kSide));
    const std::uint64_t a = LoadU64(pair), b = LoadU64(pair + 8);
    // One face in the first colour. The face of corners 4-7 has no strip of its own; the sides
    // below fade towards it in the second colour.
    packet.Primitive(kPrimStrip, {{a, corner[0]}, {a, corner[1]}, {a, corner[2]}, {a, corner[3]}});
    std::array<std::pair<std::uint64_t, std::uint64_t>, kBoxSides.size()> sides{};
    for (std::size_t k = 0; k < kBoxSides.size(); ++k) sides[k] = {k % 2 == 0 ? a : b, corner[kBoxSides[k]]};
    packet.PrimitiveOf(kPrimGouraudStrip, sides);
  }
  packet.Close(table);
}

void DrawUnitIcons(std::uint32_t camera, std::uint32_t table) {
  if (!MapShown()) return;
  MapPacket packet;
  for (std::uint32_t i = 0; i < ResultsUnitCount(); ++i) {
    const std::uint32_t u = ReplayUnitAddress(i);
    // Skips the whole unit, trail included, before its matrix is used.
    if (LoadU8(u + ru::kShown) == kUnitNotShown) continue;
    if ((LoadU8(u + ru::kFlags) & (kUnitPresent | kUnitFixed)) != kUnitPresent) continue;
    const std::uint32_t pair = ColourPair(i, LoadU8(u + ru::kSide));
    const std::uint64_t a = LoadU64(pair), b = LoadU64(pair + 8);

    std::array<std::uint64_t, 6> corner{};
    bool all = true;
    // Stops at the first corner outside the view. The body is then left out, but the trail below
    // is still drawn.
    for (std::uint32_t c = 0; c < 6 && all; ++c) {
      const Vec4 p = Apply(u + ru::kWorld, LoadVec(rd::kIconCorners + 16 * c));
      all = Visible(camera, p);
      if (all) corner[c] = Project(camera, p).xyz;
    }
    if (all) {
      packet.Primitive(kPrimTriangle, {{a, corner[0]}, {a, corner[1]}, {a, corner[2]}});
      packet.Primitive(kPrimTriangle, {{b, corner[3]}, {b, corner[4]}, {b, corner[5]}});
      std::array<std::pair<std::uint64_t, std::uint64_t>, kIconSides.size()> sides{};
      for (std::size_t k = 0; k < kIconSides.size(); ++k) sides[k] = {k % 2 == 0 ? a : b, corner[kIconSides[k]]};
      packet.PrimitiveOf(kPrimGouraudStrip, sides);
    }

    // The trail, newest sample first.
    const std::uint32_t trail = LoadU32(u + ru::kTrail);
    // The remainders keep both ring positions inside the sample array, whatever the stored values
    // are.
    const std::uint32_t head = LoadU16(trail + kTrailHead) % kTrailSamples;
    const std::uint32_t tail = LoadU16(trail + kTrailTail) % kTrailSamples;
    std::array<std::uint64_t, 4> before{};
    bool before_visible = false;
    // Steps backwards and stops before the tail sample, so equal head and tail mean an empty
    // trail. Adding kTrailSamples - 1 instead of subtracting 1 avoids unsigned wrap at sample 0.
    for (std::uint32_t s = head; s != tail; s = (s + kTrailSamples - 1) % kTrailSamples) {
      const std::uint32_t sample = trail + kTrailSampleSize * s;
      std::array<std::uint64_t, 4> now{};
      bool visible = true;
      for (std::uint32_t k = 0; k < 4 && visible; ++k) {
        const Vec4 p = LoadVec(sample + 16 * k);
        visible = Visible(camera, p);
        if (visible) now[k] = Project(camera, p).xyz;
      }
      // A piece of tube needs two neighbouring samples in full view. After a hidden one, the next
      // visible sample draws nothing and just becomes the new start.
      if (visible && before_visible) {
        std::array<std::pair<std::uint64_t, std::uint64_t>, 2 * kTubeOrder.size()> tube{};
        for (std::size_t k = 0; k < kTubeOrder.size(); ++k) {
          const std::uint32_t edge = kTubeOrder[k];
          // Corners 0 and 1 take the first colour and 2 and 3 the second, which shades the tube
          // across two of its sides.
          const std::uint64_t colour = edge == 2 || edge == 3 ? b : a;
          tube[2 * k] = {colour, before[edge]};
          tube[2 * k + 1] = {colour, now[edge]};
        }
        packet.PrimitiveOf(kPrimGouraudStrip, tube);
      }
      before = now;
      before_visible = visible;
    }
  }
  packet.Close(table);
}

void DrawHitMarkers(std::uint32_t camera, std::uint32_t table) {
  if (!MapShown()) return;
  MapPacket packet;
  const std::uint64_t colour = LoadU64(rd::kMarkerColour);
  for (std::uint32_t i = 0; i < ResultsUnitCount(); ++i) {
    const std::uint32_t u = ReplayUnitAddress(i);
    if (!(LoadU8(u + ru::kFlags) & kUnitMarker)) continue;
    // The event number is clamped to the marker array: a negative one reads marker 0 and one past
    // the end reads the last.
    const std::uint32_t index = static_cast<std::uint32_t>(
        std::clamp<std::int32_t>(LoadS32(u + ru::kEvent), 0, static_cast<std::int32_t>(kMaxUnitEvents) - 1));
    const Vec4 position = LoadVec(LoadU32(u + ru::kMarkers) + kMarkerSize * index + kMarkerPosition);
    if (!Visible(camera, position)) continue;
    std::array<std::uint64_t, 4> end{};
    for (std::uint32_t k = 0; k < 4; ++k) {
      end[k] = Project(camera, Translated(LoadVec(rd::kCrossEnds + 16 * k), position)).xyz;
    }
    // The ends are paired 0 with 3 and 1 with 2 to form the two strokes of the cross.
    packet.Primitive(kPrimLine, {{colour, end[0]}, {colour, end[3]}});
    packet.Primitive(kPrimLine, {{colour, end[1]}, {colour, end[2]}});
  }
  packet.Close(table);
}

// --- Panel ---------------------------------------------------------------------------------------

void DrawResultsPanel(std::uint32_t, std::uint32_t table) {
  const std::uint32_t state = State();
  // Returns before Begin2DFrame, so the begin and end calls stay paired.
  if (Flags() & (kResultsLeaving | kResultsPanelHidden)) return;
  const float timer = LoadF32(state + rs::kTimer);
  // The three values are the numbers of characters to show, growing by ten per unit of the timer
  // from different delays. At timer 2.5, e is 5, so texts drawn with e show five characters.
  const float e = FpuMul(FpuSub(timer, 2.0f), 10.0f);
  const float f = FpuMul(FpuSub(timer, LoadF32(rd::kPanelDelayF)), 10.0f);
  const float h = FpuMul(FpuSub(timer, LoadF32(rd::kPanelDelayH)), 10.0f);
  const std::uint32_t snapshot = ResultsSnapshotAddress();
  const std::uint32_t mode = LoadU8(state + rs::kMode);
  const std::uint32_t index = LoadU8(snapshot + results_snapshot::kDataIndex);
  const std::uint32_t score = LoadU16(state + rs::kScore);
  const std::uint32_t par = LoadU32(snapshot + results_snapshot::kScoreThresholds);
  const std::uint32_t grade = LoadU8(state + rs::kGrade);
  Formatter fmt;

  Begin2DFrame(table, 0);
  if (mode == kResultsTwoPlayer) {
    Text(e, 768, 1168, 3, rt::kTwoPlayerTitle);
    Text(f, 4784, 1168, 3, rt::kPlayer1Heading);
    SideTallies(fmt, f, 1168, 0, rt::kPlayer1Label);
    Text(h, 4784, 3088, 3, rt::kPlayer2Heading);
    SideTallies(fmt, h, 3088, 1, rt::kPlayer2Label);
  } else {
    const std::uint32_t list = LoadU32(state + rs::kAircraftList);
    // The stored count is limited to the list's room, so the loop cannot read past it.
    const std::uint32_t n = std::min<std::uint32_t>(LoadU8(state + rs::kAircraftCount), kAircraftListEntries);
    for (std::uint32_t i = 0; i < n && LoadU32(k2DPassTable) != 0; ++i) {
      const std::uint32_t entry = list + kTallyEntrySize * i;
      // A scale of 1024 is longer than a row, so these rows appear whole instead of being typed
      // out. Entry 2 stands at 1168 + 640 = 1808.
      TallyRow(fmt, 1024.0f, static_cast<std::int32_t>(1168 + 320 * i),
               LoadU32(rd::kUnitNames + 4 * LoadU8(entry + kTallyNameIndex)), EntryCount(entry), EntryScore(entry));
    }
    // Two steps: the first word of side 0's tally holds the address of its entries. Outside
    // two-player mode no other side is shown.
    const std::uint32_t block = LoadU32(LoadU32(state + rs::kSideTallies));
    const std::uint32_t ground = block + kTallyEntrySize * kTallyGround;
    const std::uint32_t naval = block + kTallyEntrySize * kTallyNaval;
    if (EntryScore(ground) != 0) TallyRow(fmt, f, 3728, rt::kGroundLabel, EntryCount(ground), EntryScore(ground));
    if (EntryScore(naval) != 0) TallyRow(fmt, f, 4048, rt::kNavalLabel, EntryCount(naval), EntryScore(naval));
    Text(f, 4784, 4480, 3, rt::kTotalLabel);
    Text(f, 8544, 4480, 6, fmt(rt::kPanelScoreFormat, {score}));

    if (mode == kResultsCampaign) {
      const std::int32_t points = LoadS32(state + rs::kPoints);
      Text(e, 768, 1168, 3, fmt(rt::kMissionTitleFormat, {index}));
      Text(e, 768, 1488, 3, rt::kScoreLabel);
      Text(e, 2736, 1488, 6, fmt(rt::kScoreParFormat, {score, par}));
      Text(e, 768, 1808, 3, rt::kPointsLabel);
      NumberPrefix(fmt, e, 265, 1808, points);
      Text(e, 2928, 1808, 6, fmt(rt::kPointsFormat, {Word(points)}));
      Text(e, 768, 2128, 3, LoadU32(rd::kGradeLabels + 4 * grade));
      // Stays 0 for grade 0, whose bonus row is left out; the sums below still use it.
      std::int32_t bonus = 0;
      if (grade != 0) {
        const std::uint32_t difficulty = LoadU8(LoadU32(kMissionContextWord) + mission_context::kDifficulty);
        // Difficulty 2 with grade 3 reads the entry at +22; a stored 15 would give 1500 points.
        bonus = 100 * guest::LoadS16(kGradeBonusTable + 8 * difficulty + 2 * grade);
        Text(e, 768, 2448, 3, rt::kBonusLabel);
        NumberPrefix(fmt, e, 265, 2448, bonus);
        Text(e, 2928, 2448, 6, fmt(rt::kPointsFormat, {Word(bonus)}));
      }
      const std::int32_t earned = bonus + points;
      Text(f, 4784, 4800, 3, rt::kMissionPointsLabel);
      NumberPrefix(fmt, f, 580, 4800, earned);
      Text(f, 7968, 4800, 6, fmt(rt::kPointsFormat, {Word(earned)}));
      // Summed in 64 bits so the cap is tested before anything can overflow. After it, the
      // narrowing for the prefix cannot lose a large total.
      std::int64_t total = std::int64_t{earned} + LoadS32(state + rs::kPointsBefore);
      if (total >= 1000000000) total = kCampaignPointsLimit;
      Text(f, 4784, 5120, 3, rt::kCampaignTotalLabel);
      NumberPrefix(fmt, f, 580, 5120, static_cast<std::int32_t>(total));
      Text(f, 7776, 5120, 6, fmt(rt::kTotalPointsFormat, {Word(total)}));
    } else {
      std::uint32_t target = par;
      // Special missions 1 to 3 show the snapshot's first threshold, 4 and 5 use fixed figures and
      // any other index shows 0. A free mission keeps the threshold.
      if (mode == kResultsSpecialMission) target = index == 4 ? 2400 : index == 5 ? 750 : (index >= 1 && index <= 3) ? par : 0;
      Text(e, 768, 1168, 3,
           fmt(mode == kResultsSpecialMission ? rt::kSpecialTitleFormat : rt::kMissionTitleFormat, {index}));
      Text(e, 768, 1488, 3, rt::kScoreLabel);
      Text(e, 2736, 1488, 6, fmt(rt::kScoreParFormat, {score, target}));
      Text(e, 768, 1808, 3, rt::kPointsLabel);
      // Modes other than the campaign keep the points labels but show a blank in place of each
      // figure.
      Text(e, 3824, 1808, 6, rt::kBlank);
      Text(e, 768, 2128, 3, LoadU32(rd::kGradeLabels + 4 * grade));
      Text(f, 4784, 4800, 3, rt::kPointsLabel);
      Text(f, 8864, 4800, 6, rt::kBlank);
      Text(f, 4784, 5120, 3, rt::kCampaignTotalLabel);
      Text(f, 8864, 5120, 6, rt::kBlank);
    }
  }
  DrawTimes(fmt, e);
  End2DFrame();
}

void FormatFrameTime(std::uint32_t buffer, std::uint32_t frames, std::uint32_t extra) {
  // 5430 frames become 1, 30 and 50. The extra hundredth cannot reach 100, because Hundredths
  // gives 98 at most and DrawTimes adds at most 1.
  const std::uint64_t words[3] = {frames / 3600, frames % 3600 / 60, Hundredths(frames) + extra};
  sce::FormatGuestString(buffer, rt::kTimeFormat, words, 3);
}

void DrawResultsDecorations(std::uint32_t, std::uint32_t table) {
  // Unlike the panel, the decorations go on being drawn while the scene is leaving.
  if (Flags() & kResultsPanelHidden) return;
  const std::uint32_t state = State();
  const std::uint32_t mode = LoadU8(state + rs::kMode);
  // The table holds one 12-byte entry per mode, 0 to 3; a higher mode would read beyond them.
  if (mode > 3) {
    LogOnce("results:decoration-mode", platform::kLogWarn, "game",
            "results: no decorations for results mode %u (none drawn)", mode);
    return;
  }
  const std::uint32_t entry = LoadU32(state + rs::kDecorations) + 12 * mode;
  const std::uint32_t rects = LoadU32(entry), lines = LoadU32(entry + 4);
  const std::uint32_t rect_count = LoadU8(entry + 8), line_count = LoadU8(entry + 9);
  const float timer = LoadF32(state + rs::kTimer);
  {
    // One float per rectangle. The count is a byte, so 255 at most, and 256 places are enough.
    GuestFrame values(4 * 256);
    for (std::uint32_t i = 0; i < rect_count; ++i) {
      // The time since the rectangle's own start, which is negative while it still has to wait.
      StoreF32(values.at(4 * i), FpuSub(timer, LoadF32(rects + kPopRectSize * i + 12)));
    }
    DrawPopRects(table, 0, static_cast<std::int32_t>(rect_count), rects, values.at(0));
  }
  const std::uint32_t start = PacketPointer();
  // The environment packet goes first, and the writer continues at the address it returns.
  GifWriter g{Write2DEnvPacketSized(start + 16, 640, 448)};
  g.AdTag(1, false);
  // Set for context 2, which the decoration lines select in their primitive word.
  g.Ad(gs_reg::kAlpha2, kDecorationAlpha);
  for (std::uint32_t i = 0; i < line_count; ++i) {
    const std::uint32_t line = lines + 24 * i;
    // Lines appear whole once the timer reaches their start time; equality already counts.
    if (FpuSub(timer, LoadF32(line + 20)) < 0.0f) continue;
    g.Tag(1, false, kGifRegList, 4, gs_reg::kPrim | gs_reg::kRgbaq << 4 | gs_reg::kXyz2 << 8 | gs_reg::kXyz2 << 12);
    g.Word(kPrimDecorationLine);
    g.Word(LoadU64(line + 16));
    g.Word(XyWord(LoadU16(line), LoadU16(line + 4)));
    g.Word(XyWord(LoadU16(line + 8), LoadU16(line + 12)));
  }
  g.AdTag(1, true);
  // A closing tag with a write that does nothing, so the packet ends properly even when no line
  // was due.
  g.Ad(gs_reg::kNop, 0);
  OtInsertPacket(table, 0, start, CloseDirectPacket(start, g.at));
}

void StartResultsVoice(std::uint32_t w) {
  // Needs a window that has drawn something and may advance; otherwise it is left untouched and no
  // voice starts.
  if (LoadU8(w + tw::kDrawnIds) == 0 || !(LoadU8(w + tw::kFlags) & kWindowAdvances)) return;
  StoreU8(w + tw::kFlags, static_cast<std::uint8_t>(LoadU8(w + tw::kFlags) | kWindowShown));
  for (const std::uint32_t field : {tw::kClock, tw::kLineFrames, tw::kCounter, tw::kCleared, tw::kFrames}) {
    // The window's clocks and counters restart from 0 even when no voice follows.
    StoreU16(w + field, 0);
  }
  const std::uint32_t line = LoadU8(w + tw::kLayoutByte);
  if (line != 255 && LoadU32(rd::kVoiceSwitch) == 1 && line != 18) {
    SetStreamFade(0.0f, 4, 255, 255, 1);
    PlayStreamTrack(4, 1, 2735 + 2 * line);
  }
}

}  // namespace tavo::game
