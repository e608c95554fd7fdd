/*
 * Picks a camera for the hangar from the page mode and the state of the view, and moves the guest
 * look-at record toward it. ChooseHangarCamera selects the type, advances the clock and calls
 * UpdateHangarCamera, which computes an eye and target from the clock or passes control to the
 * free-look functions. Vectors are built in guest stack frames because the vector routines take
 * guest addresses. The motion is eased per call from what the look-at record already holds, so
 * that record must keep its contents between calls.
 */
#include "frontend/hangar_camera.h"

#include <cmath>

#include "framework/display.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/menu_2d.h"
#include "frontend/hangar_page.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::VuMul;
namespace hf = hangar_field;
namespace vw = hangar_view_field;
namespace hc = hangar_camera;
namespace la = look_at_field;

namespace {

// Float constants of the game's data.
constexpr std::uint32_t kFreeLookEyeKeep = 0x4101E4u;
constexpr std::uint32_t kFreeLookTargetKeep = 0x4101E8u;
constexpr std::uint32_t kObstacleAFalloff = 0x4101ECu;
constexpr std::uint32_t kObstacleBRadius = 0x4101F0u;
constexpr std::uint32_t kObstacleBFalloff = 0x4101F4u;
constexpr std::uint32_t kDriftRate = 0x4101F8u;
constexpr std::uint32_t kDriftPeriod = 0x4101FCu;
constexpr std::uint32_t kDriftTurn = 0x410200u;
constexpr std::uint32_t kDriftZ = 0x410204u;
constexpr std::uint32_t kDriftX = 0x410208u;
constexpr std::uint32_t kDriftY = 0x41020Cu;
constexpr std::uint32_t kOrbitRate = 0x410210u;
constexpr std::uint32_t kOrbitPhase0 = 0x410214u;
constexpr std::uint32_t kOrbitPhase1 = 0x410218u;
constexpr std::uint32_t kOrbitTurn1 = 0x41021Cu;
constexpr std::uint32_t kOrbitXFromX1 = 0x410220u;
constexpr std::uint32_t kOrbitXFromZ1 = 0x410224u;
constexpr std::uint32_t kOrbitZ1 = 0x410228u;
constexpr std::uint32_t kOrbitPhase2 = 0x41022Cu;
constexpr std::uint32_t kOrbitTurn = 0x410230u;
constexpr std::uint32_t kPartRate = 0x410234u;
constexpr std::uint32_t kPartPhase = 0x410238u;
constexpr std::uint32_t kPartTurn = 0x41023Cu;
constexpr std::uint32_t kEyeKeep = 0x410240u;
constexpr std::uint32_t kTargetKeep = 0x410244u;
constexpr std::uint32_t kFovKeep = 0x410248u;
constexpr std::uint32_t kClockStep = 0x41024Cu;

// Tables of the game's data: four target points (free look from the list,
// then special-weapon parts 0..2), the two free-look boxes (low, high) and
// the two obstacle points.
constexpr std::uint32_t kTargets = 0x39DF70u;
constexpr std::uint32_t kListBoxLow = 0x39DFC0u, kListBoxHigh = 0x39DFD0u;
constexpr std::uint32_t kWeaponBoxLow = 0x39DFE0u, kWeaponBoxHigh = 0x39DFF0u;
// Obstacle B lies inside the target table: it is entry 2, the point of special-weapon part 1.
// Changing that entry moves both.
constexpr std::uint32_t kObstacleA = 0x39DFB0u, kObstacleB = 0x39DF90u;

// Free-look input: the sticks' byte differences, cubed, times these.
constexpr float kSideScale = 7.7195045e-6f;   // bits 0x37018305
// A full difference of 255 cubes to 16581375, which gives about 128 units sideways or forwards per
// update and half of that, about 64, vertically.
constexpr float kUpScale = 3.8597523e-6f;     // bits 0x36818305

// Input records of the players in the main context.
constexpr std::uint32_t kInputRecords = 528, kInputRecordBytes = 80;

constexpr float kFov = 920.0f, kEntryFov = 2000.0f;

void StoreVector(std::uint32_t v, float x, float y, float z, float w = 1.0f) {
  StoreF32(v, x);
  StoreF32(v + 4, y);
  StoreF32(v + 8, z);
  StoreF32(v + 12, w);
}
void CopyVector(std::uint32_t to, std::uint32_t from) {
  for (std::uint32_t i = 0; i < 16; i += 4) StoreF32(to + i, LoadF32(from + i));
}
// Rounding down keeps the result from 0 up to 1 for negative input too: -0.25 gives 0.75.
float Frac(float u) { return FpuSub(u, std::floor(u)); }
float Cos(float x) { return sce::GuestCosine(x); }
float Sin(float x) { return sce::GuestSine(x); }

// The eye of the list modes' orbit of colour variant v at clock x.
void ListOrbitEye(std::uint32_t eye, float x, std::int32_t v) {
  const float k = FpuAdd(FpuMul(x, LoadF32(kOrbitRate)), 0.25f);
  // Variant 1 computes an ellipse of 680 by 1000, moved by 240 in z, and then mixes both
  // coordinates into x, which slants the path.
  if (v == 1) {
    const float s = FpuMul(Frac(FpuAdd(k, LoadF32(kOrbitPhase1))), LoadF32(kOrbitTurn1));
    const float ox = FpuMul(Cos(s), 680.0f);
    const float oz = FpuAdd(FpuMul(Sin(s), 1000.0f), 240.0f);
    StoreVector(eye, FpuAdd(FpuMul(ox, LoadF32(kOrbitXFromX1)), FpuMul(oz, LoadF32(kOrbitXFromZ1))), -700.0f,
                FpuMul(oz, LoadF32(kOrbitZ1)));
  } else if (v == 0 || v == 2) {
    // Variants 0 and 2 share the ellipse and differ in phase and height.
    const float s = FpuMul(Frac(FpuAdd(k, LoadF32(v == 0 ? kOrbitPhase0 : kOrbitPhase2))), LoadF32(kOrbitTurn));
    StoreVector(eye, FpuMul(Cos(s), 680.0f), v == 0 ? -64.0f : -400.0f, FpuAdd(FpuMul(Sin(s), 1000.0f), 240.0f));
  } else {
    // Another variant gets a fixed eye point instead of an orbit.
    StoreVector(eye, 680.0f, -64.0f, 1000.0f);
  }
}

// The player's analog input of one axis: a byte difference of the record.
float Axis(std::uint32_t record, std::uint32_t plus, std::uint32_t minus, float scale) {
  // The difference runs from -255 to 255. Cubing keeps its sign and makes small movements fine:
  // 128 gives about 16 units on the side scale, where 255 gives about 128.
  const std::int32_t v = static_cast<std::int32_t>(LoadU8(record + plus)) - static_cast<std::int32_t>(LoadU8(record + minus));
  // At most 255 cubed: exact in a float.
  return VuMul(static_cast<float>(v * v * v), scale);
}

}  // namespace

// Modes 0 to 4 show the list orbit, 5 to 7 a weapon part, 8 and 9 free look. The waiting camera is
// used for other modes and as long as the view does not show the chosen aircraft.
void ChooseHangarCamera(std::uint32_t look_at, std::uint32_t work) {
  const std::int32_t previous = LoadS32(work + hf::kCameraType);
  const std::uint32_t view = LoadU32(kHangarViewWord);
  const std::uint32_t mode = LoadU16(work + hf::kMode);
  const bool shows_choice = LoadS32(view + vw::kState) < 3 &&
                            LoadS32(view + vw::kShownAircraft) == LoadS16(work + hf::kAircraftIndex) + 1;
  std::int32_t type = hc::kWaiting;
  std::int32_t snap = 0;
  if (shows_choice && mode <= 4) {
    type = hc::kList;
    if (previous != hc::kList) snap = 1;
    // Coming from a weapon part, the clock runs on, so the list orbit resumes at its current
    // phase; from other types it starts again.
    if (previous < hc::kList || previous > hc::kWeaponPart + 2) StoreF32(work + hf::kCameraClock, 0.0f);
  } else if (shows_choice && mode <= 7) {
    std::int32_t weapon = LoadS16(work + hf::kWeapon);
    if (weapon < 0 || weapon > 2) {
      LogOnce("frontend:hangar-camera-weapon", platform::kLogWarn, "game",
              "hangar special weapon %d has no part: the camera orbits part 0", weapon);
      weapon = 0;
    }
    type = hc::kWeaponPart + weapon;
    // A change from one part to another is eased; coming from another type the camera jumps.
    if (previous < hc::kWeaponPart || previous > hc::kWeaponPart + 2) snap = 1;
  } else if (shows_choice && mode == 8) {
    type = hc::kFreeLookList;
    // For the free-look types `snap` is not a flag but the number of the target point: 0 here, and
    // 1 to 3 for weapons 0 to 2 below.
    snap = 0;
  } else if (shows_choice && mode == 9) {
    type = hc::kFreeLookWeapon;
    snap = LoadS16(work + hf::kWeapon) + 1;
  } else {
    // Set on each waiting tick; this function does not clear it again.
    StoreS32(view + vw::kHideShadows, 1);
    type = hc::kWaiting;
    snap = previous != hc::kWaiting ? 1 : 0;
  }
  StoreS32(work + hf::kCameraType, type);
  const float clock = FpuAdd(LoadF32(work + hf::kCameraClock), LoadF32(kClockStep));
  // The clock advances in all modes, after a possible reset, so a restarted orbit begins one step
  // in.
  StoreF32(work + hf::kCameraClock, clock);
  UpdateHangarCamera(clock, look_at, type, snap);
}

// Computes the wanted eye, target and projection for a type, then either copies them or eases
// toward them. Free look returns early, since it has already written the look-at record and leaves
// the projection alone.
void UpdateHangarCamera(float time, std::uint32_t look_at, std::int32_t type, std::int32_t snap) {
  StoreF32(look_at + la::kRoll, 0.0f);
  StoreF32(look_at + la::kOffsetX, 0.0f);
  StoreF32(look_at + la::kOffsetY, 0.0f);
  GuestFrame frame(32);
  const std::uint32_t eye = frame.at(0), target = frame.at(16);
  StoreVector(eye, 0.0f, 0.0f, 0.0f);
  StoreVector(target, 0.0f, 0.0f, 0.0f);
  float fov = kFov;
  if (type == hc::kWaiting) {
    const float period = LoadF32(kDriftPeriod);
    float d = std::fmod(FpuMul(time, LoadF32(kDriftRate)), period);
    // Past the turning point the drift is mirrored, so the camera goes back: a remainder of 0.75
    // of the period becomes 0.25 of it.
    if (d > LoadF32(kDriftTurn)) d = FpuSub(period, d);
    StoreVector(eye, LoadF32(kDriftX), LoadF32(kDriftY), FpuAdd(d, LoadF32(kDriftZ)));
    StoreVector(target, -200.0f, -700.0f, 270.0f);
    // A negative clock selects the entry value of 2000; from zero on it is 920.
    fov = time < 0.0f ? kEntryFov : kFov;
  } else if (type == hc::kList) {
    ListOrbitEye(eye, time, LoadS32(LoadU32(kHangarViewWord) + vw::kColour));
    StoreVector(target, 0.0f, -160.0f, 240.0f);
  } else if (type >= hc::kWeaponPart && type <= hc::kWeaponPart + 2) {
    const float m = FpuAdd(FpuMul(time, LoadF32(kPartRate)), LoadF32(kPartPhase));
    const float w = FpuMul(FpuSub(m, std::floor(m)), LoadF32(kPartTurn));
    // Parts 0, 1 and 2 are centred at x = 350, 230 and 110.
    const float cx = static_cast<float>(-120 * (type - hc::kWeaponPart) + 350);
    StoreVector(target, cx, -10.0f, 1200.0f);
    StoreVector(eye, FpuAdd(cx, FpuMul(Cos(w), 200.0f)), -120.0f, FpuAdd(FpuMul(Sin(w), 300.0f), 1200.0f));
  } else if (type == hc::kFreeLookList) {
    // The mask keeps the number within the table's four entries.
    UpdateFreeLookCamera(look_at, static_cast<std::uint32_t>(snap) & 3u);
    ClampVector4(look_at + la::kEye, kListBoxLow, kListBoxHigh);
    return;
  } else if (type == hc::kFreeLookWeapon) {
    UpdateFreeLookCamera(look_at, static_cast<std::uint32_t>(snap) & 3u);
    ConstrainFreeLookCamera(look_at);
    return;
  }
  if (snap != 0) {
    CopyVector(look_at + la::kEye, eye);
    CopyVector(look_at + la::kTarget, target);
    StoreF32(look_at + la::kProjection, fov);
    return;
  }
  // The old position keeps the share given by the constant and the new one supplies the rest: a
  // share of 0.9 would close a tenth of the gap per call. The speed therefore depends on how often
  // this runs.
  sce::InterpolateVectors(look_at + la::kEye, look_at + la::kEye, eye, LoadF32(kEyeKeep));
  sce::InterpolateVectors(look_at + la::kTarget, look_at + la::kTarget, target, LoadF32(kTargetKeep));
  StoreF32(look_at + la::kProjection, EaseToward(LoadF32(look_at + la::kProjection), fov, LoadF32(kFovKeep)));
}

// Moves a copy of the eye by the player's input, relative to the camera's heading, and eases the
// real eye toward that copy.
void UpdateFreeLookCamera(std::uint32_t look_at, std::uint32_t target) {
  if (target > 3) {
    LogOnce("frontend:hangar-free-look-target", platform::kLogWarn, "game",
            "hangar free-look target %u is past the table: target 0 is used", target);
    target = 0;
  }
  const std::uint32_t t = kTargets + 16 * target;
  GuestFrame frame(camera_field::kSize + 128);
  // The frame holds the camera, a 64-byte matrix and four 16-byte vectors, which makes up the 128
  // extra bytes.
  const std::uint32_t camera = frame.at(0), matrix = frame.at(camera_field::kSize);
  const std::uint32_t eye = frame.at(camera_field::kSize + 64), reference = eye + 16;
  const std::uint32_t move = eye + 32, moved = eye + 48;
  CopyVector(eye, look_at + la::kEye);

  const std::uint32_t work = LoadU32(kHangarWorkWord);
  std::uint32_t player = LoadU16(work + hf::kPlayer);
  if (player > 1) {
    LogOnce("frontend:hangar-free-look-player", platform::kLogWarn, "game",
            "hangar player %u has no input record: player 0's is read", player);
    player = 0;
  }
  const std::uint32_t input = MainContextAddress() + kInputRecords + kInputRecordBytes * player;
  const float ix = Axis(input, 44, 43, kSideScale);
  const float iy = Axis(input, 47, 46, kUpScale);
  float iz = Axis(input, 25, 26, kSideScale);

  CameraLookAt(camera, look_at);
  // The heading is taken from the look-at record before the eye moves.
  const float yaw = LoadF32(camera + camera_field::kAngles + 4);

  float limit = 200.0f;
  // A copy, because target 0 measures its distance from z = 160 while the camera still looks at
  // the unchanged table point.
  CopyVector(reference, t);
  if (target == 0) {
    StoreF32(reference + 8, 160.0f);
    limit = 740.0f;
  }
  const float a = DistanceXZ(eye, reference);
  // Positive iz counts as approaching. At distance 250 with limit 200, an input of 128 is cut to
  // 50. If the eye is already nearer, say at 180, iz becomes -20 and backs it away.
  if (limit > FpuSub(a, iz)) iz = FpuSub(a, limit);

  sce::MakeUnitMatrix(matrix);
  // Turned by the yaw alone, so looking up or down does not tilt the movement.
  sce::RotateMatrixY(matrix, matrix, yaw);
  StoreVector(move, ix, iy, iz, 0.0f);
  sce::TransformVector(moved, matrix, move);
  for (std::uint32_t i = 0; i < 12; i += 4) StoreF32(eye + i, FpuAdd(LoadF32(eye + i), LoadF32(moved + i)));

  sce::InterpolateVectors(look_at + la::kEye, look_at + la::kEye, eye, LoadF32(kFreeLookEyeKeep));
  sce::InterpolateVectors(look_at + la::kTarget, look_at + la::kTarget, t, LoadF32(kFreeLookTargetKeep));
  // Keeps both points at w = 1, whatever the interpolation has left there.
  StoreF32(look_at + la::kEye + 12, 1.0f);
  StoreF32(look_at + la::kTarget + 12, 1.0f);
}

// Keeps the eye inside the weapon box and then holds its y down near two obstacles. Each limit can
// just lower y, so where both apply the lower one stands.
void ConstrainFreeLookCamera(std::uint32_t look_at) {
  const std::uint32_t eye = look_at + la::kEye;
  ClampVector4(eye, kWeaponBoxLow, kWeaponBoxHigh);
  const float a = DistanceXZ(kObstacleA, eye);
  if (a < 740.0f) {
    // Within 592 the full limit of -340 holds; from there to 740 it shrinks with distance. At 666
    // it is -340 x (1 - 74 x the falloff).
    const float g = a > 592.0f ? FpuSub(1.0f, FpuMul(FpuSub(a, 592.0f), LoadF32(kObstacleAFalloff))) : 1.0f;
    StoreF32(eye + 4, std::fmin(LoadF32(eye + 4), FpuMul(-340.0f, g)));
  }
  const float b = DistanceXZ(kObstacleB, eye);
  if (b < 400.0f) {
    const float over = FpuSub(b, LoadF32(kObstacleBRadius));
    // The same scheme with -86, full up to the radius from the game's data and fading until 400.
    const float g = over > 0.0f ? FpuSub(1.0f, FpuMul(over, LoadF32(kObstacleBFalloff))) : 1.0f;
    StoreF32(eye + 4, std::fmin(LoadF32(eye + 4), FpuMul(-86.0f, g)));
  }
  StoreF32(eye + 12, 1.0f);
}

}  // namespace tavo::game
