/*
 * Chooses one view per player each frame, fills that player's guest view record and derives its
 * two cameras from it. SetupPlayerViews first resets the record and the projections, then one
 * branch of UpdatePlayerViews writes eye, target, offsets and projection, and the cameras are
 * placed, limited and given their matrices, in that order. The setters copy vectors into the
 * record and mark most of them in a dirty byte. Weapon trackers, which must be created before use,
 * hold the missile or guided weapon that the weapon view follows, until its used bit clears.
 */
#include "camera/views/player_views.h"

#include <algorithm>

#include "aircraft/player/aircraft_state.h"
#include "aircraft/player/player_count.h"
#include "aircraft/player/scene_accessors.h"
#include "camera/stand_ins.h"
#include "camera/views/view_placement.h"
#include "flight/flight_work_area.h"
#include "flight/mission_blocks.h"
#include "flight/unit_records.h"
#include "framework/arena.h"
#include "framework/camera_setup.h"
#include "framework/display.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/scene_manager.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/shade_overlay.h"
#include "world/terrain/terrain_collision.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFromDouble;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace pv = player_view;
namespace wt = weapon_tracker;
namespace af = aircraft_field;
namespace cf = camera_field;

namespace {

// Guest floats of the executable's data.
constexpr std::uint32_t kWideViewWidth = 0x40DAA0u;
constexpr std::uint32_t kSplitProjection = 0x40DAA4u;
constexpr std::uint32_t kSplitDepthNear = 0x40DAA8u;
constexpr std::uint32_t kFullProjection = 0x40DAACu;
constexpr std::uint32_t kFullDepthNear = 0x40DAB0u;
constexpr std::uint32_t kBaseProjection = 0x40DAB4u;
constexpr std::uint32_t kCrashPitch = 0x40DAB8u;
constexpr std::uint32_t kCrashProjection = 0x40DABCu;
constexpr std::uint32_t kIntroProjection = 0x40DAC0u;  // the wide-screen value follows
constexpr std::uint32_t kMode2Projection = 0x40DAC8u;  // the wide-screen value follows
constexpr std::uint32_t kTargetZoomScale = 0x40DAD0u;
constexpr std::uint32_t kNearFactor = 0x40DAD4u;
constexpr std::uint32_t kNearFactorKind2 = 0x40DAD8u;
constexpr std::uint32_t kCrashTurnStep = 0x40DA94u;
constexpr std::uint32_t kCrashTurnUpper = 0x40DA98u;
constexpr std::uint32_t kCrashTurnWrap = 0x40DA9Cu;
// Guest tables of the showcase, intro and preset views.
constexpr std::uint32_t kShowcaseEye = 0x2A16E0u;
constexpr std::uint32_t kShowcaseTarget = 0x2A16F0u;
constexpr std::uint32_t kIntroVariants = 0x2A1700u;  // 3 x (angle x, angle y, height divisor)
constexpr std::uint32_t kPresetEyes = 0x2A1730u;
constexpr std::uint32_t kPresetTargets = 0x2A17C0u;
constexpr std::uint32_t kPresetProjections = 0x2A1850u;

constexpr float kMaxProjection = 4096.0f;
// Negative because height grows toward negative y here; used as a factor on all three axes, it
// makes the probe run outward and upward.
constexpr float kCrashProbe = -16384.0f;
constexpr std::uint32_t kMaxPlayers = 2;

// The unit holds the view (Unit +76); the MissionState flags of the
// showcase and the preset sets.
constexpr std::uint32_t kUnitHoldsView = 0x1000000u;
constexpr std::uint32_t kMissionShowcase = 0x100000u;
constexpr std::uint32_t kMissionPresetSet = 0x2000000u;
constexpr std::uint32_t kMissionPresetSetB = 0x4000000u;

// The WeaponArea's missile and guided-weapon records and used-slot words.
constexpr std::uint32_t kWeaponAreaWord = 0x4106ACu;
// The spacing leaves room for 32 missile records: 32 x 96 = 0xC00, which ends exactly where the
// guided records start. That matches the 32 bits of the used word.
constexpr std::uint32_t kMissileRecords = 0x4000, kMissileRecordSize = 96;
constexpr std::uint32_t kGuidedRecords = 0x4C00, kGuidedRecordSize = 128, kGuidedState = 90;
constexpr std::uint32_t kMissilesUsed = 0x8A28, kGuidedUsed = 0x8A2C;

void OrU32(std::uint32_t at, std::uint32_t bits) { StoreU32(at, LoadU32(at) | bits); }
void ClearU32(std::uint32_t at, std::uint32_t bits) { StoreU32(at, LoadU32(at) & ~bits); }
bool WideScreen() { return LoadU32(MainContextAddress() + scene_field::kFlags) & kFlagWidePicture; }
std::uint32_t ViewAt(std::uint32_t index) {
  return GetFlightWorkAreaAddress() + flight_area::kViews + pv::kSize * index;
}
std::uint32_t TrackerOf(std::uint32_t player) { return LoadU32(kWeaponTrackerWords + 4 * player); }

// Both cameras get the same projection distance, since the near distances and matrices are later
// computed for each from its own copy.
void SetProjections(std::uint32_t view, float projection) {
  StoreF32(view + pv::kCamera + cf::kProjection, projection);
  StoreF32(view + pv::kSecondCamera + cf::kProjection, projection);
}

// The player count bounded by the two players the views and trackers serve.
std::uint32_t ViewPlayers() {
  const std::uint32_t count = GetPlayerCount();
  if (count <= kMaxPlayers) return count;
  LogOnce("views:player-count", platform::kLogWarn, "game", "SetupPlayerViews: player count %u cut to %u", count,
          kMaxPlayers);
  return kMaxPlayers;
}

// Counts the crash and showcase frames.
void CountFrame(std::uint32_t view) {
  StoreU32(view + pv::kCounter, static_cast<std::uint32_t>(LoadS32(view + pv::kCounter) + 1));
}

// The view kinds other than the aircraft views start from a clean record.
void ClearForFixedView(std::uint32_t view, std::uint8_t state, std::uint8_t kind) {
  // Clearing the dirty byte drops the bits of earlier setters, so SetViewTarget and the offset
  // setters must come after this call. SetViewEye marks no bit and its vectors are not touched
  // here, so it may come before.
  StoreU8(view + pv::kDirty, 0);
  ClearU32(view + pv::kFlags, view_flag::kAircraftOnly);
  StoreU8(view + pv::kState, state);
  StoreU8(view + pv::kKind, kind);
  StoreF32(view + pv::kRoll, 0.0f);
  StoreF32(view + pv::kBlend, 0.0f);
}

// a. The wreck seen from an eye that climbs and recedes along the chosen
// direction, or straight above it when no direction was free.
float ShowCrash(std::uint32_t view, std::uint32_t unit, std::uint32_t frame) {
  const std::uint32_t eye = frame, angles = frame + 16, target = frame + 32;
  ClearU32(view + pv::kFlags, view_flag::kAircraftOnly | view_flag::kSmoothing);
  StoreF32(view + pv::kRoll, 0.0f);
  StoreU8(view + pv::kShotKind, 5);
  StoreU8(view + pv::kKind, 1);
  StoreU8(view + pv::kState, 4);
  StoreU8(view + pv::kDirty, 0);
  // With the counter at 0 the eye starts 2048 units up; at 150 it is at -4096 and at 600 at
  // -10240.
  const float h = FpuSub(-2048.0f, FpuFromDouble(LoadS32(view + pv::kCounter)) * 8192.0f / 600.0f);
  ZeroVector4(eye);
  ZeroVector4(angles);
  // FindCrashViewDirection stores 0 to 3 for a free direction and leaves 255 when all four probes
  // hit terrain, which leads to the view from above.
  if (LoadU8(view + pv::kCrashDirection) > 3) {
    StoreF32(eye + 4, h);
    StoreF32(eye + 8, -1.0f);
    sce::AddVectors(eye, unit + unit_rec::kPosition, eye);
    StoreF32(angles, LoadF32(kCrashPitch));
    SetViewEye(view, eye, angles);
  } else {
    const float direction = LoadF32(view + pv::kOrbitAngle);
    // Sine, height and cosine all carry the same negative h, just as the probe in
    // FindCrashViewDirection carries kCrashProbe, so the eye travels along the tested line. It
    // reaches the probe's length of 16384 after 1050 counted frames, if the wreck has not moved
    // since the probe.
    StoreF32(eye, sce::GuestSine(direction) * h);
    StoreF32(eye + 4, h);
    StoreF32(eye + 8, sce::GuestCosine(direction) * h);
    sce::AddVectors(eye, unit + unit_rec::kPosition, eye);
    SetViewEye(view, eye, angles);
    // Aims 60 velocity steps ahead of the wreck instead of at its centre, so the view leads its
    // motion.
    sce::MultiplyVectorByScalar(target, unit + unit_rec::kVelocity, 60.0f);
    sce::AddVectors(target, unit + unit_rec::kPosition, target);
    SetViewTarget(view, target);
  }
  const float g = LoadF32(kCrashProjection);
  StoreF32(view + pv::kRoll, 0.0f);
  SetProjections(view, g);
  const bool paused = LoadU32(MainContextAddress() + scene_field::kFlags) & kFlagPaused;
  // A pause freezes the climb, except in scene step 12, where the count goes on even while paused.
  if (!paused || GetSceneStep() == 12) CountFrame(view);
  return g;
}

// b. The mission-end showcase: a fixed target, an eye rising 20 units per
// counted frame.
void ShowShowcase(std::uint32_t view, float g, std::uint32_t frame) {
  const std::uint32_t eye = frame, angles = frame + 16;
  ClearForFixedView(view, 4, 0);
  CopyVector4(eye, kShowcaseEye);
  // Minus y is up: after 30 counted frames the eye is 600 units above its table position.
  StoreF32(eye + 4, FpuAdd(LoadF32(eye + 4), FpuFromDouble(LoadS32(view + pv::kCounter)) * -20.0f));
  ZeroVector4(angles);
  SetViewEye(view, eye, angles);
  SetViewTarget(view, kShowcaseTarget);
  SetProjections(view, g);
  // Outside step 12 the counter stands still, and with it the eye.
  if (GetSceneStep() == 12) CountFrame(view);
}

// c. The intro views: the aircraft's mode-2 offsets with the height scaled
// down by one of three variants.
float ShowIntro(std::uint32_t view, std::uint32_t unit, std::uint32_t aircraft, std::uint32_t frame) {
  const std::uint32_t offset = frame, look = frame + 16, angle_offset = frame + 32;
  StoreU8(view + pv::kDirty, 0);
  SetViewEye(view, unit + unit_rec::kPosition, unit + unit_rec::kAngles);
  ClearForFixedView(view, 2, 0x83);
  // The phase clock picks the 12-byte entry: a clock of 7 gives 7 % 3 = 1, the entry at
  // kIntroVariants + 12.
  const std::uint32_t entry = kIntroVariants + 12 * (LoadU32(GetMissionState() + mission_state::kPhaseClock) % 3);
  const float divisor = LoadF32(entry + 8);
  CopyVector4(offset, aircraft + af::kEyeOffsetMode2);
  StoreF32(offset + 4, FpuDiv(LoadF32(offset + 4), divisor));
  SetViewEyeOffset(view, offset);
  CopyVector4(look, aircraft + af::kLookAroundVector);
  // Scaled by the same divisor as the eye offset above, so eye and look vector keep their height
  // ratio. The scaled vector also serves as the focus point.
  StoreF32(look + 4, FpuDiv(LoadF32(look + 4), divisor));
  SetViewLookAngles(view, look, aircraft + af::kLookAnglesMode2);
  SetViewFocusPoint(view, look);
  ZeroVector4(angle_offset);
  StoreF32(angle_offset, LoadF32(entry));
  StoreF32(angle_offset + 4, LoadF32(entry + 4));
  SetViewAngleOffset(view, angle_offset);
  const float g = LoadF32(kIntroProjection + (WideScreen() ? 4 : 0));
  SetProjections(view, g);
  return g;
}

// d. One of nine preset eye and target pairs.
void ShowPreset(std::uint32_t view, std::uint32_t frame) {
  const std::uint32_t mission = GetMissionState();
  const std::uint32_t flags = LoadU32(mission + mission_state::kFlags);
  // The clock gives 0 to 2 and the flags shift it to another group of three. With a clock of 4, no
  // flag gives pair 1, kMissionPresetSet alone gives 7, and both flags give 4. kMissionPresetSetB
  // has no effect by itself.
  std::uint32_t r = LoadU32(mission + mission_state::kPhaseClock) % 3;
  if (flags & kMissionPresetSet) r += (flags & kMissionPresetSetB) ? 3 : 6;
  ClearForFixedView(view, 2, 3);
  ZeroVector4(frame);
  SetViewEye(view, kPresetEyes + 16 * r, frame);
  SetViewTarget(view, kPresetTargets + 16 * r);
  SetProjections(view, LoadF32(kPresetProjections + 4 * r));
}

// e. The weapon-follow view of the tracked missile or guided weapon.
void ShowWeapon(std::uint32_t view, std::uint32_t player, std::uint32_t aircraft) {
  // Kind 3 stays when neither slot below is taken; no new eye is written by this function in that
  // case.
  StoreU8(view + pv::kKind, 3);
  const std::uint32_t own = TrackerOf(player) + wt::kFlags;
  if (LoadU32(aircraft + af::kStateFlags) & aircraft_flag::kWeaponViewFirstFrame) {
    OrU32(own, tracker_flag::kFirstFrame);
  } else {
    ClearU32(own, tracker_flag::kFirstFrame);
  }
  // SetupPlayerViews stored the loop index in kPlayer earlier in the frame, so this is the same
  // tracker whose first-frame bit was just set or cleared.
  const std::uint32_t tracker = TrackerOf(LoadU8(view + pv::kPlayer));
  const std::uint8_t kind = GetFlightMode() == 2 ? 65 : 67;
  // The slot has to be tested as well as the flag, because UpdateWeaponTrackers sets the slot to
  // -1 when the weapon is gone but leaves kGuided set.
  if ((LoadU32(tracker + wt::kFlags) & tracker_flag::kGuided) && LoadS32(tracker + wt::kGuidedSlot) != -1) {
    StoreU8(view + pv::kKind, kind);
    UpdateGuidedWeaponView(view);
  } else if (LoadS32(tracker + wt::kMissileSlot) != -1) {
    StoreU8(view + pv::kKind, kind);
    UpdateMissileView(view);
  }
  // These writes follow the weapon view's update on purpose of order: whatever it left in the
  // state, blend and angle offset is replaced here.
  ClearU32(view + pv::kFlags, view_flag::kAircraftOnly);
  StoreU8(view + pv::kState, 3);
  StoreF32(view + pv::kBlend, 0.0f);
  ZeroVector4(view + pv::kAngleOffset);
}

// f. The aircraft views of the three view modes, with the zoom toward the
// look-at target.
float ShowAircraft(std::uint32_t view, std::uint32_t unit, std::uint32_t aircraft, float g) {
  // Starts the frame without dirty bits; the setters below add back the ones this view mode needs.
  // Mode 2 marks look angles too, the other modes do not.
  StoreU8(view + pv::kDirty, 0);
  SetViewEye(view, unit + unit_rec::kPosition, unit + unit_rec::kAngles);
  const std::uint32_t mode = LoadU8(aircraft + af::kViewMode);
  if (mode == 2) {
    StoreU8(view + pv::kState, 2);
    StoreU8(view + pv::kKind, 0x83);
    g = LoadF32(kMode2Projection + (WideScreen() ? 4 : 0));
    SetViewEyeOffset(view, aircraft + af::kEyeOffsetMode2);
    SetViewLookAngles(view, aircraft + af::kLookAroundVector, aircraft + af::kLookAnglesMode2);
  } else {
    StoreU8(view + pv::kState, mode == 1 ? 1 : 0);
    StoreU8(view + pv::kKind, mode == 1 ? 0x82 : 0);
    SetViewEyeOffset(view, aircraft + af::kEyeOffset);
  }
  SetViewAngleOffset(view, aircraft + af::kViewAngleOffset);
  const std::uint32_t state = aircraft + af::kStateFlags;
  // The change bit is consumed once: on the frame after a switch smoothing is not requested here,
  // and from the next frame on it is.
  if (LoadU32(state) & aircraft_flag::kViewChanged) {
    ClearU32(state, aircraft_flag::kViewChanged);
  } else {
    OrU32(view + pv::kFlags, view_flag::kSmoothing);
  }
  const float zoom = LoadF32(aircraft + af::kViewZoom);
  float projection = g;
  if (LoadU32(state) & aircraft_flag::kLookAtTarget) {
    SetViewTarget(view, aircraft + af::kLookAtPoint);
    const std::uint32_t target = GetUnitByIndex(LoadU8(aircraft + af::kLookTarget));
    // The wanted projection grows with the distance to the target, capped at 4096. The line after
    // keeps it from falling below g, so zooming cannot widen the view.
    const float s = std::min(kMaxProjection, Distance3(unit, target) * LoadF32(kTargetZoomScale));
    const float f = std::max(g, s);
    // Blends from g to f by the zoom: g = 512, f = 2048 and zoom 0.5 give 1536 x 0.5 + 512 = 1280.
    // Without a target the same blend runs toward 4096.
    projection = FpuAdd(FpuSub(f, g) * zoom, g);
  } else if (zoom > 0.0f) {
    projection = FpuAdd(FpuSub(kMaxProjection, g) * zoom, g);
  }
  SetProjections(view, std::min(projection, kMaxProjection));
  // Returns the unzoomed value, which LimitZoom needs as its lower bound.
  return g;
}

// 5. The zoom never reaches past half the distance to the terrain ahead,
// nor below the base projection distance.
void LimitZoom(std::uint32_t view, float g, std::uint32_t frame) {
  // Needs the camera position and angles that PlaceViewCameras has written. The probe is twice the
  // projection long, so a miss means half the terrain distance ahead is no smaller than the
  // current projection and nothing has to change.
  const std::uint32_t camera = view + pv::kCamera;
  const std::uint32_t probe = frame, end = frame + 16, hit = frame + 32, local = frame + 80;
  ZeroVector4(probe);
  StoreF32(probe + 8, 2.0f * LoadF32(camera + cf::kProjection));
  RotateVectorByAngles(probe, camera + cf::kAngles, probe);
  sce::AddVectors(end, camera + cf::kPosition, probe);
  if (!IntersectSegmentTerrain(GetTerrainMap(), hit, hit + 16, camera + cf::kPosition, end, hit + 32)) return;
  sce::SubtractVectors(local, hit, camera + cf::kPosition);
  // Turning the hit into the camera's frame makes its z the depth along the view axis.
  RotateIntoFrame(local, camera + cf::kAngles, local);
  // With g = 512, terrain at depth 1200 gives a projection of 600; at depth 800 half would be 400,
  // so g wins.
  SetProjections(view, std::max(g, LoadF32(local + 8) * 0.5f));
}

}  // namespace

void SetupPlayerViews() {
  const std::uint32_t main = MainContextAddress();
  const float width = WideScreen() ? LoadF32(kWideViewWidth) : 640.0f;
  const std::uint32_t players = ViewPlayers();
  // Stores the unbounded player count, while the loop below runs over the count cut to two.
  StoreU8(GetFlightWorkAreaAddress() + flight_area::kActiveViews, static_cast<std::uint8_t>(GetPlayerCount()));
  // The far distance comes from the terrain map's record, so the map pointer must be set before
  // views are set up.
  const float far_distance = LoadF32(GetTerrainMap() + 164);
  const std::uint32_t screen_width = LoadU16(main + display_field::kDrawWidth);
  const std::uint32_t screen_height = LoadU16(main + display_field::kDrawHeight);
  for (std::uint32_t i = 0; i < players; ++i) {
    const std::uint32_t view = ViewAt(i);
    const std::uint32_t camera = view + pv::kCamera;
    StoreU8(view + pv::kKind, 0);
    StoreU8(view + pv::kShotKind, 0);
    StoreU8(view + pv::kViewIndex, static_cast<std::uint8_t>(i));
    StoreU8(view + pv::kPlayer, static_cast<std::uint8_t>(i));
    // Overwrites the whole flag word every frame, so bits that a view adds later do not carry
    // over.
    StoreU32(view + pv::kFlags, view_flag::kSetUp);
    // The split depends on this mission byte and not on the player count. Each half takes its own
    // strip: a draw width of 640 puts player 0 at x = 0 and player 1 at x = 320.
    if (ReadMissionContextByte(mission_byte::kTwoPlayerMarker) == 1) {
      const std::uint32_t half = screen_width >> 1;
      // The near distance is a sixteenth of the second camera's projection, as left by the
      // previous frame (512 gives 32). It has to be read before the copy below writes to that
      // camera.
      SetCameraProjection(width / 2.0f, 480.0f, LoadF32(kSplitProjection),
                          LoadF32(view + pv::kSecondCamera + cf::kProjection) * 0.0625f, far_distance, camera);
      SetCameraViewport(1.0f, LoadF32(kSplitDepthNear), camera, static_cast<std::int32_t>(half * i), 0,
                        static_cast<std::int32_t>(half), static_cast<std::int32_t>(screen_height));
    } else {
      SetCameraProjection(width, 480.0f, LoadF32(kFullProjection), 1.0f, far_distance, camera);
      SetCameraViewport(1.0f, LoadF32(kFullDepthNear), camera, 0, 0, static_cast<std::int32_t>(screen_width),
                        static_cast<std::int32_t>(screen_height));
    }
    CopyCameraProjection(view + pv::kSecondCamera, camera);
    CopyCameraViewport(view + pv::kSecondCamera, camera);
  }
}

void UpdatePlayerViews() {
  SetupPlayerViews();
  StoreU8(GetFlightWorkAreaAddress() + flight_area::kActiveViews, static_cast<std::uint8_t>(GetPlayerCount()));
  GuestFrame frame(160);
  const std::uint32_t players = ViewPlayers();
  for (std::uint32_t i = 0; i < players; ++i) {
    const std::uint32_t unit = GetUnitByIndex(i);
    const std::uint32_t aircraft = LoadU32(unit + unit_rec::kKindBlock);
    const std::uint32_t view = ViewAt(i);
    const std::uint32_t step = GetSceneStep();
    // The showcase, preset and weapon views leave g at this base value; the crash, intro and
    // aircraft views return their own. Either way it becomes the floor for LimitZoom.
    float g = LoadF32(kBaseProjection);
    // The order of the tests is the priority: a unit that no longer holds the view gets the crash
    // view even during the showcase or the intro, and a weapon view gives way to all the
    // scene-step views.
    if (!(LoadU32(unit + unit_rec::kFlagsB) & kUnitHoldsView)) {
      g = ShowCrash(view, unit, frame.at(0));
    } else if (GetMissionStateFlags() & kMissionShowcase) {
      ShowShowcase(view, g, frame.at(0));
    } else if (step == 20 || step == 27) {
      g = ShowIntro(view, unit, aircraft, frame.at(0));
    } else if (step == 25) {
      ShowPreset(view, frame.at(0));
    } else if (LoadU32(aircraft + af::kStateFlags) & aircraft_flag::kWeaponView) {
      ShowWeapon(view, i, aircraft);
    } else {
      g = ShowAircraft(view, unit, aircraft, g);
    }
    PlaceViewCameras(view);
    // Must run between placing the cameras and computing the near distances, since it reads the
    // placed camera and may lower the projection that the near distances are built from.
    if (LoadF32(aircraft + af::kViewZoom) > 0.0f) LimitZoom(view, g, frame.at(0));
    // Masking with 3 singles out view mode 1: its kind 0x82 gives 2, while 0x83 gives 3 and 65
    // gives 1.
    const float near_factor = LoadF32((LoadU8(view + pv::kKind) & 3) == 2 ? kNearFactorKind2 : kNearFactor);
    const std::uint32_t c1 = view + pv::kCamera, c2 = view + pv::kSecondCamera;
    StoreF32(c2 + cf::kNear, near_factor * LoadF32(c2 + cf::kProjection));
    StoreF32(c1 + cf::kNear, near_factor * LoadF32(c1 + cf::kProjection));
    // Comes last because the matrices must see the final projection and near distance.
    ComputeCameraMatrices(c2);
    ComputeCameraMatrices(c1);
  }
}

void InitPlayerView(std::uint32_t view) {
  StoreU32(view + pv::kFlags, 0);
  // This loop, the fill below and the word loop at the end clear ranges between two named fields,
  // so they depend on the record's field order. A field moved into or out of a range changes what
  // is cleared.
  for (std::uint32_t b = pv::kShotKind; b <= pv::kDirty; ++b) StoreU8(view + b, 0);
  StoreU8(view + pv::kFocusByte, 0);
  StoreF32(view + pv::kRoll, 0.0f);
  guest::GuestMemory::Instance().Fill(view + pv::kEye, 0, pv::kBlend - pv::kEye);
  ZeroVector4(view + pv::kFocusPoint);
  InitCamera(view + pv::kCamera);
  InitCamera(view + pv::kSecondCamera);
  for (std::uint32_t w = pv::kCounter; w <= pv::kOrbitValue2; w += 4) StoreU32(view + w, 0);
}

// Marks no dirty bit, unlike the offset and target setters.
void SetViewEye(std::uint32_t view, std::uint32_t point, std::uint32_t angles) {
  CopyVector4(view + pv::kEye, point);
  CopyVector4(view + pv::kEyeAngles, angles);
}

namespace {
// The vector is copied into the record, so callers may pass scratch memory that they reuse
// afterwards. The bit is added to those already set.
void SetDirtyVector(std::uint32_t view, std::uint32_t field, std::uint32_t v, std::uint8_t bit) {
  CopyVector4(view + field, v);
  StoreU8(view + pv::kDirty, static_cast<std::uint8_t>(LoadU8(view + pv::kDirty) | bit));
}
}  // namespace

void SetViewEyeOffset(std::uint32_t view, std::uint32_t v) {
  SetDirtyVector(view, pv::kEyeOffset, v, view_dirty::kEyeOffset);
}

void SetViewAngleOffset(std::uint32_t view, std::uint32_t v) {
  SetDirtyVector(view, pv::kAngleOffset, v, view_dirty::kAngleOffset);
}

// One bit covers both vectors, so they are handed over together.
void SetViewLookAngles(std::uint32_t view, std::uint32_t a, std::uint32_t b) {
  CopyVector4(view + pv::kLookAround, a);
  SetDirtyVector(view, pv::kLookAngles, b, view_dirty::kLookAngles);
}

void SetViewTarget(std::uint32_t view, std::uint32_t point) {
  SetDirtyVector(view, pv::kTarget, point, view_dirty::kTarget);
}

// Replaces the whole byte instead of adding bits, so marks made earlier in the frame are lost.
void SetViewDirtyBits(std::uint32_t view, std::uint32_t bits) {
  StoreU8(view + pv::kDirty, static_cast<std::uint8_t>(bits));
}

void SetViewFocusPoint(std::uint32_t view, std::uint32_t point) {
  CopyVector4(view + pv::kFocusPoint, point);
  StoreU8(view + pv::kFocusByte, 0);
}

// Shares its fields with the crash view: ShowCrash reads the angle as its direction and the count
// as the start of its climb.
void SetViewOrbit(float angle, float value, float value2, std::uint32_t view, std::int32_t count) {
  StoreF32(view + pv::kOrbitAngle, angle);
  StoreF32(view + pv::kOrbitValue, value);
  StoreF32(view + pv::kOrbitValue2, value2);
  StoreU32(view + pv::kCounter, static_cast<std::uint32_t>(count));
}

void FindCrashViewDirection(float angle, std::uint32_t player) {
  GuestFrame frame(80);
  const std::uint32_t end = frame.at(0), hit = frame.at(16);
  const std::uint32_t view = ViewAt(player);
  const std::uint32_t position = GetUnitByIndex(player) + unit_rec::kPosition;
  // Stays at 255 if no probe is free.
  StoreU8(view + pv::kCrashDirection, 255);
  for (std::uint32_t i = 0; i < 4; ++i) {
    StoreF32(end, sce::GuestSine(angle) * kCrashProbe);
    StoreF32(end + 4, kCrashProbe);
    StoreF32(end + 8, sce::GuestCosine(angle) * kCrashProbe);
    StoreF32(end + 12, 0.0f);
    sce::AddVectors(end, position, end);
    // A direction counts as free when the segment from the wreck to the probe's end meets no
    // terrain; the first such one ends the search.
    if (!IntersectSegmentTerrain(GetTerrainMap(), hit, hit + 16, position, end, hit + 32)) {
      StoreU8(view + pv::kCrashDirection, static_cast<std::uint8_t>(i));
      break;
    }
    angle = FpuAdd(angle, LoadF32(kCrashTurnStep));
    // Brings the angle back into range after each step, so four turns from any starting angle in
    // range stay in range.
    if (angle > LoadF32(kCrashTurnUpper)) angle = FpuSub(angle, LoadF32(kCrashTurnWrap));
  }
  // After a break the angle is the free direction; otherwise it has been turned four times, and
  // ShowCrash ignores it because of the 255. The zero count starts the climb afresh.
  SetViewOrbit(angle, 0.0f, 0.0f, view, 0);
}

void CopyCameraProjection(std::uint32_t destination, std::uint32_t source) {
  // Copies by offset, which needs the fields from kViewWidth to kFar to lie together as words; the
  // viewport copy below does the same with halfwords.
  for (std::uint32_t w = cf::kViewWidth; w <= cf::kFar; w += 4) StoreU32(destination + w, LoadU32(source + w));
  StoreU32(destination + cf::kFlags, LoadU32(source + cf::kFlags));
}

void CopyCameraViewport(std::uint32_t destination, std::uint32_t source) {
  for (std::uint32_t h = cf::kViewportX; h <= cf::kViewportHeight; h += 2) {
    StoreU16(destination + h, LoadU16(source + h));
  }
  for (const std::uint32_t w : {cf::kDepthFar, cf::kDepthNear, cf::kCentreX, cf::kCentreY, cf::kFlags}) {
    StoreU32(destination + w, LoadU32(source + w));
  }
}

void CreateWeaponTrackers() {
  for (std::uint32_t p = 0; p < kWeaponTrackerCount; ++p) {
    // The address has to be stored before the reset, which finds the tracker through this word.
    StoreU32(kWeaponTrackerWords + 4 * p, ArenaAlloc(wt::kSize, 4));
    ResetWeaponTracker(p);
  }
}

void ResetWeaponTracker(std::uint32_t player) {
  const std::uint32_t tracker = TrackerOf(player);
  // All ones is -1, the mark for no weapon; 0 would be a valid slot.
  StoreU32(tracker + wt::kGuidedSlot, 0xFFFFFFFFu);
  StoreU32(tracker + wt::kFrames, 0);
  StoreU32(tracker + wt::kMissileSlot, 0xFFFFFFFFu);
  StoreU32(tracker + wt::kMissile, 0);
  StoreU32(tracker + wt::kGuided, 0);
  StoreU32(tracker + wt::kFlags, 0);
}

void StartWeaponTracking(std::uint32_t player, std::int32_t kind, std::int32_t slot) {
  const std::uint32_t tracker = TrackerOf(player);
  const std::uint32_t flags = tracker + wt::kFlags;
  const bool replay = GetSceneStep() == 17;
  // In step 17 a running track is kept, so later launches do not pull the view away until that
  // weapon is gone.
  if (replay && (LoadU32(flags) & tracker_flag::kActive)) return;
  const std::uint32_t area = LoadU32(kWeaponAreaWord);
  const std::uint32_t index = static_cast<std::uint32_t>(slot);
  if (kind == 0) {
    StoreU32(flags, (LoadU32(flags) & ~tracker_flag::kGuided) | tracker_flag::kActive);
    StoreU32(tracker + wt::kMissileSlot, index);
    // Slot 2 gives area + 0x4000 + 192 = area + 0x40C0.
    StoreU32(tracker + wt::kMissile, area + kMissileRecords + kMissileRecordSize * index);
  } else if (kind == 1) {
    const std::uint32_t record = area + kGuidedRecords + kGuidedRecordSize * index;
    // Tested before anything is stored, so a refused weapon leaves the tracker exactly as it was.
    if (LoadU8(record + kGuidedState) == 16) return;
    StoreU32(tracker + wt::kGuidedSlot, index);
    OrU32(flags, tracker_flag::kActive | tracker_flag::kGuided);
    StoreU32(tracker + wt::kGuided, record);
  }
  if (replay) {
    if (kind == 0 || kind == 1) {
      OrU32(flags, tracker_flag::kFirstFrame);
    } else {
      ClearU32(flags, tracker_flag::kFirstFrame);
    }
  }
  // Also reached for other kinds, which restart the frame count but change no slot.
  StoreU32(tracker + wt::kFrames, 0);
}

void UpdateWeaponTrackers() {
  const std::uint32_t area = LoadU32(kWeaponAreaWord);
  for (std::uint32_t p = 0; p < kWeaponTrackerCount; ++p) {
    const std::uint32_t tracker = TrackerOf(p);
    const std::uint32_t flags = tracker + wt::kFlags;
    if (!(LoadU32(flags) & tracker_flag::kActive)) continue;
    if (LoadU32(flags) & tracker_flag::kGuided) {
      const std::uint32_t slot = LoadU32(tracker + wt::kGuidedSlot);
      // Slot 5 tests bit 5 of the used word. The mask keeps the shift within 32 bits, as a larger
      // shift is undefined in C++.
      if (!((LoadU32(area + kGuidedUsed) >> (slot & 31u)) & 1u)) {
        ClearU32(flags, tracker_flag::kActive);
        StoreU32(tracker + wt::kGuidedSlot, 0xFFFFFFFFu);
        StoreU32(tracker + wt::kGuided, 0);
      }
    } else {
      const std::uint32_t slot = LoadU32(tracker + wt::kMissileSlot);
      // Here the range test guards the shift, so a slot of -1 is skipped and the tracker stays
      // active.
      if (slot < 32 && !((LoadU32(area + kMissilesUsed) >> slot) & 1u)) {
        ClearU32(flags, tracker_flag::kActive);
        StoreU32(tracker + wt::kMissileSlot, 0xFFFFFFFFu);
        StoreU32(tracker + wt::kMissile, 0);
      }
    }
    // Still counts on the frame that releases the weapon; from the next one the inactive tracker
    // is skipped and its count stands.
    StoreU32(tracker + wt::kFrames, static_cast<std::uint32_t>(LoadS32(tracker + wt::kFrames) + 1));
  }
}

// Goes by the player byte in the view, so SetupPlayerViews must have filled it.
std::uint32_t GetViewWeaponTracker(std::uint32_t view) { return TrackerOf(LoadU8(view + pv::kPlayer)); }

}  // namespace tavo::game
