/*
 * Builds the packets that draw weapon models, either hanging on a player's aircraft or in flight.
 * A drawer finds the owner's array of model pairs and returns early when there is nothing to draw;
 * the projectile drawers also test the position against the camera's view volume. Matrices and
 * vectors live in a GuestFrame because the maths and packet routines take guest addresses.
 * Lighting is linked first, then BeginPacket opens a packet, the write address `at` passes from
 * one writer to the next, and EndPacket links the result into the slot.
 */
#include "world/models/weapon_models.h"

#include <string>

#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/joints.h"
#include "world/models/lighting_block.h"
#include "world/models/model_channels.h"
#include "world/models/model_defs.h"
#include "world/models/model_sets.h"
#include "world/render/terrain_cells.h"
#include "world/sky/clip_tests.h"
#include "world/terrain/terrain_map.h"
#include "world/terrain/unit_update.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS32;
using guest::LoadS8;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU32;
using guest::StoreU64;

namespace {

namespace proj_f = projectile_set_field;

constexpr std::uint32_t kWeaponSlot = 9;
// Flags handed to BuildJointPackets: 12 is binary 1100 and 8 is 1000, so a projectile at clip
// depth 1024 or more loses the bit of value 4.
constexpr std::uint32_t kJointFlags = 12;
constexpr std::uint32_t kFarFlags = 8;
constexpr std::uint32_t kViewUnitIndex = 6, kViewMode = 7, kViewCamera = 176, kViewSecondCamera = 624;
constexpr std::uint32_t kSecondCameraBit = 0x80;
constexpr std::uint32_t kAircraftTypeRecord = 272;
// Indexed by weapon group, in step with the channels below: group 1 reads its pylon count from
// byte 9 of the type record and places its weapons on joint channels 58, 59 and on.
constexpr std::uint32_t kPylonCountBytes[3] = {5, 9, 13};
constexpr std::int32_t kPylonChannels[3] = {52, 58, 62};
constexpr std::int32_t kFixedWeaponChannel = 50;
constexpr float kFarWeaponDistance = 2048.0f;
constexpr float kClipScale = -32.0f;
constexpr float kLowDetailDepth = 512.0f, kNearDepth = 1024.0f;

// Writes one quadword, lowest word first. In a GS register write, w0 and w1 hold the 64-bit value
// and w2 the register number.
void PutWords(std::uint32_t at, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
  StoreU32(at, w0);
  StoreU32(at + 4, w1);
  StoreU32(at + 8, w2);
  StoreU32(at + 12, w3);
}
// DMA counts in quadwords, so a packet's end moves up to a multiple of 16: 0x1004 becomes 0x1010,
// while 0x1010 stays.
std::uint32_t RoundUp16(std::uint32_t a) { return (a + 15) & ~15u; }

// Goes through two levels: the field holds the address of an array with one word per player. The
// player number is not checked here, so callers must have limited it to 0 or 1.
std::uint32_t PlayerWord(std::uint32_t set, std::uint32_t field, std::uint32_t player) {
  return LoadU32(LoadU32(set + field) + 4 * player);
}

// Pair `index` of the owner's weapon pairs (owner 0 or 1) or, for any other
// owner, of the common projectiles; 0 when the set has no such array or
// fewer than one pair.
std::uint32_t PairArray(std::uint32_t set, std::uint32_t owner, const char* what) {
  const bool player = owner <= 1;
  const std::uint32_t array = player ? PlayerWord(set, proj_f::kWeaponInstancePairs, owner)
                                     : LoadU32(set + proj_f::kInstancePairs);
  const std::int32_t count = player ? static_cast<std::int32_t>(PlayerWord(set, proj_f::kWeaponCounts, owner))
                                    : LoadS32(set + proj_f::kCount);
  // The count is signed, so a negative one is refused like 0. The log key ends in the caller's
  // name, which gives each drawer its own warning.
  if (array != 0 && count >= 1) return array;
  LogOnce(std::string("weapons:no-model-pairs:") + what, platform::kLogWarn, "game",
          "%s: owner %u has no weapon model pairs (array 0x%08X, %d pairs); not drawn", what, owner, array, count);
  return 0;
}

// The pair's word is the address of two instances lying one after the other; level 0 gives the
// first, level 1 the second. A level above 1 would run past the pair.
std::uint32_t PairInstance(std::uint32_t array, std::uint32_t pair, std::uint32_t level) {
  return LoadU32(array + 4 * pair) + kModelInstanceSize * level;
}

// Clip test against a volume widened by 32 units; false when the point is
// outside. `w` gets the point's clip depth.
bool ProjectileInView(std::uint32_t camera, std::uint32_t clip, std::uint32_t result, std::uint32_t position) {
  // The point test works on the matrix loaded just before it, so the three calls must keep this
  // order. The far limit is the terrain map's far distance.
  BuildClipViewMatrix(kClipScale, LoadF32(LoadU32(kTerrainMapWord) + terrain_map::kFarDistance), clip, camera);
  LoadClipTestMatrix(clip);
  return ClipTestPoint(position, result) != 1;
}

// M := the rotation by the angles, translated to the position; R := the rotation.
void PlaceProjectile(std::uint32_t model, std::uint32_t rotation, std::uint32_t angles, std::uint32_t position) {
  // The angles are multiplied onto the matrix passed in, so it has to start as the unit matrix.
  // The translation goes into `model` alone, leaving `rotation` free of it.
  sce::MakeUnitMatrix(rotation);
  RotateMatrixZXY(rotation, rotation, angles);
  sce::TranslateMatrix(model, rotation, position);
}

}  // namespace

// Draws the fixed weapons from pair 0 and the pylon weapons of `group` from pair group + 1. Each
// model's matrix is the aircraft's matrix times the joint's matrix from the flight model set.
void DrawPlayerWeaponModels(std::uint32_t set, std::uint32_t view, std::uint32_t table, std::uint32_t group,
                            std::uint32_t far) {
  const std::uint32_t p = LoadU8(view + kViewUnitIndex);
  // The per-player arrays read below are indexed by this number, so a view of another unit must
  // stop here.
  if (p > 1) {
    LogOnce("weapons:viewer-not-player", platform::kLogWarn, "game",
            "DrawPlayerWeaponModels: view of unit %u, which is no player; not drawn", p);
    return;
  }
  const std::uint32_t pairs = PairArray(set, p, "DrawPlayerWeaponModels");
  if (pairs == 0) return;
  const bool cockpit = (LoadU8(view + kViewMode) & kSecondCameraBit) != 0;
  const std::uint32_t camera = view + (cockpit ? kViewSecondCamera : kViewCamera);
  GuestFrame frame(224);
  const std::uint32_t joint = frame.at(0), aircraft = frame.at(64), rotation = frame.at(128),
                      origin = frame.at(192), point = frame.at(208);
  const std::uint32_t model_set = LoadU32(kFlightModelSetWord);

  BuildLightingPackets(LoadU32(kFlightLightingBlockWord), camera, table, kWeaponSlot, 0);
  std::uint32_t at = BeginPacket();
  // DMA tag for three quadwords, then a GIF tag (0x8002: two loops, end of packet) and two
  // register writes. Adding a write changes the DMA count, the DIRECT count, the loop count and
  // the 64 bytes added to `at`.
  PutWords(at, 0x10000003u, 0, kVifNop, VifDirect(3));
  PutWords(at + 16, 0x8002, 0x10000000u, 14, 0);
  PutWords(at + 32, 0, 0, 0x42, 0);  // ALPHA_1 := 0
  PutWords(at + 48, 0, 0, 0x08, 0);  // CLAMP_1 := 0
  at += 64;

  const std::uint32_t unit = LoadU32(kUnitPointerTable + 4 * p);
  sce::MakeUnitMatrix(rotation);
  RotateMatrixZXY(rotation, rotation, unit + unit_field::kAngles);
  // With the second camera the aircraft matrix keeps its rotation but no position, so the weapons
  // are placed around the origin instead of at the unit's place in the world.
  if (cockpit)
    sce::CopyMatrix(aircraft, rotation);
  else
    sce::TranslateMatrix(aircraft, rotation, unit + unit_field::kPosition);
  at = WriteTextureStatePacket(set + proj_f::kTexture, at);
  // 0x3F800000 is 1.0, which makes this the point (0, 0, 0, 1); transformed by a joint matrix it
  // yields the joint's position.
  PutWords(origin, 0, 0, 0, 0x3F800000u);

  // Carried out of the loop: the pylon weapons use the level left by the last fixed weapon drawn,
  // or 0 when none was drawn.
  std::uint32_t level = 0;
  const std::uint32_t fixed = PlayerWord(set, proj_f::kFixedWeaponWords, p);
  for (std::uint32_t k = 0; k < kFixedWeaponModels; ++k) {
    if (LoadU32(fixed + 4 * k) != 1) continue;
    level = far;
    GetModelSetJointMatrix(model_set, joint, kFixedWeaponChannel + static_cast<std::int32_t>(k),
                           static_cast<std::int32_t>(p));
    sce::MultiplyMatrix(joint, aircraft, joint);
    sce::TransformVector(point, joint, origin);
    if (Distance3(point, origin) > kFarWeaponDistance) level = 1;
    at = BuildJointPackets(PairInstance(pairs, 0, level), at, camera, joint, joint, kJointFlags);
  }

  const std::int32_t count = static_cast<std::int32_t>(PlayerWord(set, proj_f::kWeaponCounts, p));
  // Pair 0 belongs to the fixed weapons, so a count of 3 leaves groups 0 and 1. The test against 3
  // also bounds the two group tables and keeps the signed cast from turning negative.
  if (group < 3 && static_cast<std::int32_t>(group) < count - 1 && count > 1) {
    const std::uint32_t type = LoadU32(LoadU32(unit + unit_field::kAircraft) + kAircraftTypeRecord);
    // The count is a signed byte: a negative one makes the loop below run zero times, and a large
    // one is cut to the display words available.
    std::int32_t n = LoadS8(type + kPylonCountBytes[group]);
    if (n > static_cast<std::int32_t>(kPylonWeapons)) {
      LogOnce("weapons:pylon-count", platform::kLogWarn, "game",
              "DrawPlayerWeaponModels: %d pylons in weapon group %u, the display record has %u", n, group,
              kPylonWeapons);
      n = static_cast<std::int32_t>(kPylonWeapons);
    }
    const std::uint32_t shown = PlayerWord(set, proj_f::kPylonWeaponWords, p);
    for (std::int32_t i = 0; i < n; ++i) {
      if (LoadU32(shown + 4 * static_cast<std::uint32_t>(i)) == 0) continue;
      GetModelSetJointMatrix(model_set, joint, kPylonChannels[group] + i, static_cast<std::int32_t>(p));
      sce::MultiplyMatrix(joint, aircraft, joint);
      at = BuildJointPackets(PairInstance(pairs, group + 1, level), at, camera, joint, joint, kJointFlags);
    }
  }
  EndPacket(table, kWeaponSlot, RoundUp16(at));
}

void DrawProjectileModel(std::uint32_t set, std::uint32_t camera, std::uint32_t table, std::uint32_t angles,
                         std::uint32_t position, std::uint32_t owner, std::uint32_t low) {
  const std::uint32_t pairs = PairArray(set, owner, "DrawProjectileModel");
  if (pairs == 0) return;
  GuestFrame frame(208);
  const std::uint32_t clip = frame.at(0), model = frame.at(64), rotation = frame.at(128), result = frame.at(192);
  // Tested before the lighting is built, so a projectile out of view adds nothing to the slot. The
  // test leaves the clip-space point in `result`, whose fourth word is the depth.
  if (!ProjectileInView(camera, clip, result, position)) return;
  const float w = LoadF32(result + 12);
  BuildLightingPackets(LoadU32(kFlightLightingBlockWord), camera, table, kWeaponSlot, 0);
  std::uint32_t at = BeginPacket();
  PutWords(at, 0x10000002u, 0, kVifNop, VifDirect(2));
  PutWords(at + 16, 0x8001, 0x10000000u, 14, 0);
  PutWords(at + 32, 0, 0, 0x3B, 0);  // TEXA := 0
  at = WriteTextureStatePacket(set + proj_f::kTexture, at + 48);
  PlaceProjectile(model, rotation, angles, position);
  // Beyond depth 512 the second model is used whatever the caller asks. Depth 600 gives level 1
  // with flags 12; depth 1500 gives level 1 with flags 8.
  const std::uint32_t level = w > kLowDetailDepth ? 1 : low;
  at = BuildJointPackets(PairInstance(pairs, 0, level), at, camera, model, rotation,
                         w < kNearDepth ? kJointFlags : kFarFlags);
  EndPacket(table, kWeaponSlot, RoundUp16(at));
}

// Draws from pair group + 1 of a player's own array; the common projectiles have no groups. The
// detail level is the caller's `low` at every depth, and depth changes just the flags.
void DrawSpecialWeaponProjectile(std::uint32_t set, std::uint32_t camera, std::uint32_t table,
                                 std::uint32_t angles, std::uint32_t position, std::uint32_t owner,
                                 std::uint32_t low, std::uint32_t group) {
  if (owner > 1) {
    LogOnce("weapons:special-owner", platform::kLogWarn, "game",
            "DrawSpecialWeaponProjectile: owner %u is no player; not drawn", owner);
    return;
  }
  const std::int32_t count = static_cast<std::int32_t>(PlayerWord(set, proj_f::kWeaponCounts, owner));
  // The test for fewer than 2 comes first because count - 1 is cast to unsigned: a count of 0
  // would become 0xFFFFFFFF and let every smaller group through.
  if (count < 2 || group >= static_cast<std::uint32_t>(count - 1)) return;
  const std::uint32_t pairs = PairArray(set, owner, "DrawSpecialWeaponProjectile");
  if (pairs == 0) return;
  GuestFrame frame(208);
  const std::uint32_t clip = frame.at(0), model = frame.at(64), rotation = frame.at(128), result = frame.at(192);
  if (!ProjectileInView(camera, clip, result, position)) return;
  const float w = LoadF32(result + 12);
  BuildLightingPackets(LoadU32(kFlightLightingBlockWord), camera, table, kWeaponSlot, 0);
  std::uint32_t at = WriteTextureStatePacket(set + proj_f::kTexture, BeginPacket());
  PlaceProjectile(model, rotation, angles, position);
  at = BuildJointPackets(PairInstance(pairs, group + 1, low), at, camera, model, rotation,
                         w < kNearDepth ? kJointFlags : kFarFlags);
  EndPacket(table, kWeaponSlot, RoundUp16(at));
}

}  // namespace tavo::game
