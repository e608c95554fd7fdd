/*
 * Advances the flight's units by one frame, working directly on guest-memory records.
 * UpdateAllUnits drops last frame's temporary flags and turns recorded hits into damage and
 * deaths, then measures the units against the players, which sets range flags and fills the
 * counters that the message checks read. Units left active and in range then get the update of
 * their kind, so the relation pass has to run before it. The passes communicate mainly through the
 * unit flag word, the header's counter bytes and the players' aircraft state, so moving one pass
 * changes what the later ones see.
 */
#include "world/terrain/unit_update.h"

#include "aircraft/player/player_count.h"
#include "aircraft/player/player_update.h"
#include "aircraft/stand_ins.h"
#include "flight/mission_phases.h"
#include "flight/event_callbacks.h"
#include "flight/pause_menu.h"
#include "flight/stand_ins.h"
#include "flight/unit_spawning.h"
#include "flight/view_fades.h"
#include "framework/ai_helpers.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/menu_stand_ins.h"
#include "framework/scene_manager.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "hud/stand_ins.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/sound.h"
#include "vu0_math.h"
#include "world/terrain/unit_models.h"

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
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace u = unit_field;
namespace f = unit_flag;
namespace hdr = unit_header_field;
namespace ac = aircraft_state_field;

// Words of the flight's other records.
constexpr std::uint32_t kWorkAreaFadeLevels = 5744;
constexpr std::uint32_t kMissionStateFlags = 32;
constexpr std::uint32_t kMissionStateTime = 36;
constexpr std::uint32_t kMissionStateMarkedKills = 124;
constexpr std::uint32_t kMissionDefinitionFlags = 16;
constexpr std::uint32_t kSpeakerPointsToAnnounce = 128;
constexpr std::uint32_t kSpeakerCurrent = 131;
constexpr std::uint32_t kTriggerPointCount = 128;

// Mission context bytes.
constexpr std::uint32_t kContextMission = 39;
constexpr std::uint32_t kContextDifficulty = 40;
constexpr std::uint32_t kContextMode = 41;
constexpr std::uint32_t kFrozenMode = 3;

// Mission-state flags.
constexpr std::uint32_t kStateSecondScripts = 0x4;
constexpr std::uint32_t kStatePlayerLost = 0x4000;
constexpr std::uint32_t kStateNoType18Damage = 0x80000;
constexpr std::uint32_t kStateMission18Done = 0x10000000;

constexpr std::uint32_t kKindPlayer = 0, kKindAi = 1, kKindGround = 2;
// Ordinary damage is subtracted only from 1 to 9998 hit points, so a unit holding 9999 does not
// wear down.
constexpr std::int32_t kInvulnerable = 9999;
// The box sizes are half extents: a unit is in the far box when its offset on each axis lies
// strictly between -65536 and 65536.
constexpr float kFarBox = 65536.0f, kNearBox = 32768.0f, kCloseDistance = 16384.0f;
// Larger than the longest distance measured inside the near box (about 56756, at a corner), so an
// unmeasured unit compares as farther than a measured one.
constexpr float kUnmeasuredDistance = 262144.0f;
constexpr std::int32_t kSpeakerCode = 49;

std::uint32_t UnitAt(std::uint32_t index) { return LoadU32(kUnitPointerTable + 4 * index); }
std::uint32_t Header() { return LoadU32(kUnitTableHeaderWord); }
std::uint32_t MissionState() { return LoadU32(kMissionStateWord); }
std::uint32_t MissionStateFlags() { return LoadU32(MissionState() + kMissionStateFlags); }
// Adds bits and leaves the others as they are; nothing in this helper can clear a mission flag.
void SetMissionStateFlags(std::uint32_t bits) {
  StoreU32(MissionState() + kMissionStateFlags, MissionStateFlags() | bits);
}
bool FlyingStep() {
  const std::uint32_t step = GetSceneStep();
  return step == 10 || step == 11;
}
std::uint32_t Mission() { return GetMissionContextByte(kContextMission); }
bool Frozen() { return GetMissionContextByte(kContextMode) == kFrozenMode; }

// The unit count of the header, bounded to what a unit index can name.
std::uint32_t UnitCount() {
  const std::uint32_t count = LoadU32(Header() + hdr::kCount);
  if (count > kMaxUnits) {
    LogOnce("units:count", platform::kLogWarn, "game", "Unit table holds %u units; only the first %u are updated",
            count, kMaxUnits);
    return kMaxUnits;
  }
  return count;
}

bool IsPlayerIndex(std::uint32_t index) { return index < GetPlayerCount(); }

// Reads and writes the word in memory, so a copy of the flags taken before this call is stale
// afterwards and has to be loaded again.
void SetFlags(std::uint32_t unit, std::uint32_t bits) { StoreU32(unit + u::kFlags, LoadU32(unit + u::kFlags) | bits); }
void ClearFlags(std::uint32_t unit, std::uint32_t bits) {
  StoreU32(unit + u::kFlags, LoadU32(unit + u::kFlags) & ~bits);
}
// The low two bits hold the side; the radio candidates below treat 0 as having no side.
std::uint32_t Side(std::uint32_t unit) { return LoadU32(unit + u::kStaticFlags) & 3u; }

// Both limits are exclusive, and the negated test also rejects a NaN component.
bool StrictlyInside(std::uint32_t d, float half) {
  for (std::uint32_t k = 0; k < 3; ++k) {
    const float c = LoadF32(d + 4 * k);
    if (!(c > -half && c < half)) return false;
  }
  return true;
}

// Step 2: the frozen mode stops computer-controlled aircraft and makes the
// ground units invulnerable.
void FreezeUnits(std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t unit = UnitAt(i);
    const std::uint32_t kind = LoadU8(unit + u::kKind);
    if (kind == kKindAi) {
      // Both bits belong to the persistent flags, so they stay cleared after UpdateAllUnits masks
      // the word, and the aircraft then gets neither damage nor its own update.
      ClearFlags(unit, f::kHasModel | f::kActive);
    } else if (kind == kKindGround) {
      StoreU8(unit + u::kModeByte, 0);
      StoreU16(unit + u::kHitPoints, kInvulnerable);
      // These two bits choose the target counter in MeasureNearUnit, so a frozen ground unit is
      // counted in none of them.
      StoreU32(unit + u::kStaticFlags, LoadU32(unit + u::kStaticFlags) & ~0x3000000u);
    }
  }
}

// Step 4: a dead player of a two-player game comes back once its view has
// faded out.
void RespawnFadedPlayers() {
  // The caller makes sure there are two players and at least two units, because the loop reads
  // unit pointers 0 and 1 unconditionally.
  const std::uint32_t work = LoadU32(kFlightWorkAreaWord);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::uint32_t unit = UnitAt(i);
    if (LoadU32(unit + u::kFlags) & f::kAlive) continue;
    // UpdateUnitDamage sets the fade target to 1.0 on death. The player stays dead until the level
    // is exactly 1.0, so the jump to the spawn point happens behind a full fade.
    if (!(LoadF32(work + kWorkAreaFadeLevels + 4 * i) == 1.0f)) continue;
    PlaceUnitAtSpawn(unit);
    const std::uint32_t state = LoadU32(unit + u::kAircraft);
    for (std::uint32_t k = 0; k < 16; k += 4) StoreU32(state + k, 0);
    StoreU32(state + 312, 0);
    StoreU32(state + 316, 0);
    StoreU32(state + ac::kPendingDamage, 0);
    StoreU32(state + ac::kStateFlags, LoadU32(state + ac::kStateFlags) | 0x800040u);
    SetFlags(unit, f::kHasModel | f::kActive | f::kAlive);
    // Clears the hits of the old life, both the half already handled and the half still
    // collecting, so they do not carry over to the new one.
    StoreU32(unit + u::kHits, 0);
    StoreU16(unit + u::kHitPoints, static_cast<std::uint16_t>(GetScaledUnitStat(LoadU8(unit + u::kType))));
    // The opposite of the fade requested on death: the target goes back to 0.0 now that the unit
    // has been placed again.
    SetPlayerFadeTarget(0.0f, 0.5f, i);
    SetPlayerFlightSoundActive(i, 1);
  }
}

// Candidates found for one player in step 5.
struct Candidates {
  std::int32_t ahead = -1;      // A: aircraft with a side near player 0
  std::int32_t near = -1;       // N: aircraft with a side near the player
  std::int32_t announced = -1;  // T: the announced type near the player
  std::int32_t in_box = -1;     // O: the announced type in the player's box
};

// The relation of unit j to the player, inside the player's 32768 box.
void MeasureNearUnit(std::uint32_t i, std::uint32_t player, std::uint32_t view, std::uint32_t j, std::uint32_t unit,
                     std::uint32_t d, std::uint32_t rel, Candidates& c) {
  const std::uint32_t header = Header();
  const std::uint32_t flags_static = LoadU32(unit + u::kStaticFlags);
  const std::uint32_t kind = LoadU8(unit + u::kKind);
  // Indices 0 and 1 are skipped so that a player slot is not taken for the announced unit.
  const bool announced_type = j >= 2 && LoadU8(unit + u::kType) == LoadU8(header + hdr::kAnnouncedType);
  const float distance = VectorLength(d);
  StoreF32(rel + 4, distance);
  // The box is wider than the sphere: offsets of 30000, 30000 and 0 pass the box test but give a
  // distance of about 42426, so that unit is in the near box without being near.
  if (distance < kNearBox) {
    SetFlags(unit, f::kNear);
    if (kind == kKindAi && Side(unit) != 0) c.near = static_cast<std::int32_t>(j);
    if (announced_type) c.announced = static_cast<std::int32_t>(j);
    if (i == 0) {
      if (LoadU32(unit + u::kFlags) & f::kAlive) {
        // Byte 0 or 1 counts units with 0x1000000 and byte 2 or 3 those with 0x2000000; the odd
        // byte of a pair is for units not on player 0's side. A living opponent with 0x2000000
        // thus raises byte 3. With at most 255 units a byte cannot wrap.
        const std::uint32_t other = Side(unit) == Side(player) ? 0 : 1;
        std::uint32_t counter = 0;
        if (flags_static & 0x1000000u) {
          counter = header + hdr::kTargetCounters + other;
        } else if (flags_static & 0x2000000u) {
          counter = header + hdr::kTargetCounters + 2 + other;
        }
        if (counter != 0) StoreU8(counter, static_cast<std::uint8_t>(LoadU8(counter) + 1));
      }
      if (kind == kKindAi && Side(unit) != 0) c.ahead = static_cast<std::int32_t>(j);
    }
  }
  if (distance < kCloseDistance) SetFlags(unit, f::kClose);
  if (Mission() == 10 && (MissionStateFlags() & kStateSecondScripts) == 0 && LoadU8(unit + u::kType) == 115 &&
      (LoadU32(unit + u::kFlags) & f::kAlive) && distance < kNearBox) {
    const std::uint32_t state = LoadU32(player + u::kAircraft);
    // RelateUnitsToPlayers clears this bit before the units are visited, so it tells whether a
    // living unit of this type is near in the current frame.
    StoreU32(state + ac::kStateFlags, LoadU32(state + ac::kStateFlags) | 0x4000000u);
  }

  GuestFrame frame(16);
  sce::TransformVector(frame.at(0), view, d);
  // In the player's own axes z points along the nose, so z divided by the length is the cosine of
  // the angle off the nose. An offset of (3000, 0, 4000) has length 5000 and gives 0.8. The player
  // measured against itself has length 0 and takes 1.0 instead of dividing by zero.
  const float cosine = distance == 0.0f ? 1.0f : FpuDiv(LoadF32(frame.at(8)), distance);
  StoreF32(rel + 8, cosine);
  if (LoadF32(kAheadCosine) < cosine) SetFlags(unit, f::kAhead);

  // Loaded again because the near and ahead bits may have been set a few lines above.
  const std::uint32_t flags = LoadU32(unit + u::kFlags);
  if (kind == kKindAi && Side(unit) != Side(player) && (flags & f::kNear) && (flags & f::kAhead)) {
    // The heading difference is brought back into range by at most one correction in each
    // direction before it is compared with the band, whose ends are exclusive.
    float h = FpuSub(LoadF32(unit + u::kHeading), LoadF32(player + u::kHeading));
    if (h > LoadF32(kHeadingWrapAbove)) h = FpuSub(h, LoadF32(kHeadingWrapDown));
    if (h < LoadF32(kHeadingWrapBelow)) h = FpuAdd(h, LoadF32(kHeadingWrapUp));
    if (LoadF32(kHeadingCloseLow) < h && h < LoadF32(kHeadingCloseHigh))
      SetFlags(unit, f::kEnemyAhead | (i == 0 ? 0x20000u : 0x40000u));
  }
}

// Step 5.2 for one unit.
void RelateUnit(std::uint32_t i, std::uint32_t player, std::uint32_t view, std::uint32_t j, Candidates& c) {
  // An entry is 12 bytes: box bits, distance and cosine. It is reset before the active test, so an
  // inactive unit shows the defaults and not last frame's values.
  const std::uint32_t rel = LoadU32(kUnitRelationWords + 4 * i) + 12 * j;
  StoreU32(rel + 0, 0);
  StoreF32(rel + 4, kUnmeasuredDistance);
  StoreF32(rel + 8, -1.0f);
  const std::uint32_t unit = UnitAt(j);
  if ((LoadU32(unit + u::kFlags) & f::kActive) == 0) return;

  // Two static bits choose when a unit counts as in range: 0 inside the far box, 0x2000 inside the
  // near box, 0x1000 at whatever distance. With 0x3000 only the destroyed flag brings it into
  // range here.
  const std::uint32_t range = LoadU32(unit + u::kStaticFlags) & 0x3000u;
  if (range == 0x1000u) SetFlags(unit, f::kClose | f::kInRange);
  // A unit killed earlier in this frame still has to reach UpdateUnitsByKind, which skips units
  // that are out of range.
  if (LoadU32(unit + u::kFlags) & f::kDestroyed) SetFlags(unit, f::kInRange);

  GuestFrame frame(16);
  const std::uint32_t d = frame.at(0);
  sce::SubtractVectors(d, unit + u::kPosition, player + u::kPosition);
  if (StrictlyInside(d, kFarBox)) {
    SetFlags(unit, f::kInFarBox);
    // Bit 1 records the far box and bit 2 the near box, so a unit in the near box has 3.
    StoreU32(rel, LoadU32(rel) | 1u);
    if (range == 0) SetFlags(unit, f::kInRange);
    if (j >= 2 && LoadU8(unit + u::kType) == LoadU8(Header() + hdr::kAnnouncedType))
      c.in_box = static_cast<std::int32_t>(j);
    if (StrictlyInside(d, kNearBox)) {
      SetFlags(unit, f::kInNearBox);
      StoreU32(rel, LoadU32(rel) | 2u);
      if (range == 0x2000u) SetFlags(unit, f::kInRange);
      MeasureNearUnit(i, player, view, j, unit, d, rel, c);
    }
    return;
  }
  // Far units of side 1 may leave the mission.
  if ((MissionStateFlags() & kStateSecondScripts) && (LoadU32(unit + u::kFlags) & 0x4000000u) && Side(unit) == 1 &&
      (LoadU32(LoadU32(kMissionDefinitionWord) + kMissionDefinitionFlags) & 4u) &&
      (LoadU8(unit + u::kKind) == kKindAi || LoadU8(unit + u::kSubType) == 7)) {
    ClearFlags(unit, f::kHasModel | f::kActive);
  }
}

// Step 5.3: the proximity radio calls of one player.
void QueueProximityCalls(std::uint32_t player, const Candidates& c) {
  const std::uint32_t state = LoadU32(player + u::kAircraft);
  const std::uint32_t speaker = LoadU8(LoadU32(kSpeakerZoneBlockWord) + kSpeakerCurrent);
  std::uint32_t flags = LoadU8(state + ac::kRadioFlags);
  GuestFrame frame(16);
  const auto queue = [&](std::uint32_t set, std::int32_t category, std::int32_t code, std::int32_t first) {
    flags |= set;
    // The latch is stored before the message is queued, so the call counts as made whatever
    // QueueChanceMessage decides.
    StoreU8(state + ac::kRadioFlags, static_cast<std::uint8_t>(flags));
    QueueChanceMessage(category, code, static_cast<std::int32_t>(speaker), kSpeakerCode, 0, first);
  };
  if (c.near >= 0) {
    const std::int32_t code = GetBearingCode(UnitAt(static_cast<std::uint32_t>(c.near)), player, frame.at(0), 0);
    // Starting from 0, the first frame with a near unit stores 0xC0 and queues the opening call,
    // and the second stores 0xE0 and queues the follow-up. After that it stays silent until no
    // unit is near, which drops the byte to 0xC0; the next approach queues the follow-up form
    // again.
    if ((flags & 0x80) == 0) {
      queue(0xC0, 1, code, 1);
    } else if ((flags & 0x20) == 0) {
      queue(0x20, 1, code, 0);
    }
  } else {
    flags &= ~0x20u;
    StoreU8(state + ac::kRadioFlags, static_cast<std::uint8_t>(flags));
    if (c.ahead >= 0) {
      const std::int32_t code = GetBearingCode(UnitAt(static_cast<std::uint32_t>(c.ahead)), player, frame.at(0), 1);
      if ((flags & 0x40) == 0) {
        queue(0x40, 0, code, 1);
      } else if ((flags & 0x10) == 0) {
        queue(0x10, 0, code, 0);
      }
    } else {
      flags &= ~0x30u;
      StoreU8(state + ac::kRadioFlags, static_cast<std::uint8_t>(flags));
    }
  }

  const std::uint32_t header = Header();
  if (c.in_box >= 0) StoreU8(header + hdr::kAnnouncements, LoadU8(header + hdr::kAnnouncements) | 1u);
  // Bit 2 is set together with the announcement, also in missions that have no message, so a unit
  // that stays near does not repeat it in later frames.
  if (c.announced >= 0 && (LoadU8(header + hdr::kAnnouncements) & 2u) == 0) {
    StoreU8(header + hdr::kAnnouncements, LoadU8(header + hdr::kAnnouncements) | 2u);
    switch (Mission()) {
      case 16: QueueRandomMessageId(4, 1, 0); break;
      case 14: QueueRandomMessageId(20, 1, 0); break;
      case 15: QueueRandomMessageId(6, 1, 0); break;
      default: break;
    }
  }
}

// Step 5: every unit's relation to each player.
void RelateUnitsToPlayers(std::uint32_t count) {
  const std::uint32_t header = Header();
  // The counters describe a single frame. They are zeroed here, raised by player 0's pass and read
  // afterwards by RunMessageChecks.
  for (std::uint32_t k = 0; k < 4; ++k) StoreU8(header + hdr::kTargetCounters + k, 0);
  // The relation arrays exist for two players.
  std::uint32_t players = GetPlayerCount();
  if (players > 2) {
    LogOnce("units:player-count", platform::kLogWarn, "game", "Player count %u; units related to two players",
            players);
    players = 2;
  }
  // Keeps the player index inside the unit table, since players are the first units in it.
  if (players > count) players = count;
  for (std::uint32_t i = 0; i < players; ++i) {
    const std::uint32_t player = UnitAt(i);
    GuestFrame frame(64);
    const std::uint32_t view = frame.at(0);
    // Inverting the player's rotation gives a matrix that turns world directions into the player's
    // axes. It needs no translation because the offsets it is applied to are already relative to
    // the player.
    sce::MakeUnitMatrix(view);
    RotateMatrixZXY(view, view, player + u::kAngles);
    sce::InvertRigidMatrix(view, view);
    Candidates c;
    const std::uint32_t state = LoadU32(player + u::kAircraft);
    StoreU32(state + ac::kStateFlags, LoadU32(state + ac::kStateFlags) & ~0x4000000u);
    for (std::uint32_t j = 0; j < count; ++j) RelateUnit(i, player, view, j, c);
    // Skips the radio calls alone; the relations above are still needed to decide which units get
    // updated.
    if (GetFlightMode() != 0 || Frozen()) continue;
    QueueProximityCalls(player, c);
  }
}

// Step 6: the mission's messages.
void RunMessageChecks(std::uint32_t count) {
  if (GetFlightMode() != 0 || Frozen() || GetSceneStep() != 11) return;
  const std::uint32_t speaker_block = LoadU32(kSpeakerZoneBlockWord);
  if (LoadU8(speaker_block + kSpeakerPointsToAnnounce) != 0) AnnounceNearestPoint();
  if (LoadU32(LoadU32(kTriggerPointBlockWord) + kTriggerPointCount) != 0) CheckMessageTriggerPoints();

  const std::uint32_t header = Header();
  const bool second = (MissionStateFlags() & kStateSecondScripts) != 0;
  const std::uint32_t mission = Mission();
  std::uint32_t m = 0;
  if (mission == 16) {
    bool any_alive = false;
    std::uint32_t watched = LoadU8(header + hdr::kWatchedCount);
    // The byte after the three indices is the count itself, so a larger count would read it as a
    // unit index.
    if (watched > 3) watched = 3;  // the three bytes +128..+130
    for (std::uint32_t k = 0; k < watched; ++k) {
      const std::uint32_t index = LoadU8(header + hdr::kWatched + k);
      if (index >= count) continue;
      if (LoadU32(UnitAt(index) + u::kFlags) & f::kAlive) any_alive = true;
    }
    // Mission 16 gives 5 or 6 before the second scripts and 9 or 10 after them, the higher number
    // while a watched unit lives. Other missions give 5 or 9, the same as mission 16 with none
    // alive.
    m = (second ? 8u : 4u) + (any_alive ? 2u : 1u);
  } else {
    m = second ? 9u : 5u;
  }
  if (mission == 7 && second) {
    const std::uint32_t time = LoadU32(MissionState() + kMissionStateTime);
    // The two special cases add high bits, which leaves the small script number in the low bits
    // intact. Both ends of the time window are included.
    if (time >= 19200 && time <= 20400) m += 0x20000000u;
  }
  if (mission == 15 && LoadU8(LoadU32(UnitAt(0) + u::kAircraft) + ac::kMission15Flag) == 3) m += 0x40000000u;
  // The counters are passed as bytes 0, 2, 1, 3, which puts the two for player 0's own side first
  // and the two for the others last.
  QueueRandomMessage(static_cast<std::int32_t>(LoadU8(speaker_block + kSpeakerCurrent)),
                     LoadU8(header + hdr::kTargetCounters + 0), LoadU8(header + hdr::kTargetCounters + 2),
                     LoadU8(header + hdr::kTargetCounters + 1), LoadU8(header + hdr::kTargetCounters + 3), m);
}

// Step 8: each unit's own update and the death it reports.
void UpdateUnitsByKind(std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t unit = UnitAt(i);
    const std::uint32_t flags = LoadU32(unit + u::kFlags);
    // The in-range bit is not persistent, so it has to have been set again in this frame by
    // RelateUnit.
    if ((flags & f::kActive) == 0 || (flags & f::kInRange) == 0) continue;
    switch (LoadU8(unit + u::kKind)) {
      case kKindAi: UpdateAiAircraft(i); break;
      case kKindPlayer: UpdatePlayerAircraft(i); break;
      case kKindGround: UpdateGroundUnit(i); break;
      default: break;
    }
    // The flags are loaded again because the unit's own update may have changed them.
    if (LoadU32(unit + u::kFlags) & f::kDeathReported) {
      ClearFlags(unit, f::kDeathReported);
      const std::uint32_t action = LoadU8(unit + u::kDeathAction);
      // 254 takes the unit out through the destroyed branch below, 255 leaves it as it is, and
      // other values switch it to variant 1 and its model channel.
      if (action == 254) {
        ClearFlags(unit, f::kHasModel);
        SetFlags(unit, f::kDestroyedThisFrame);
      } else if (action != 255) {
        StoreU8(unit + u::kVariant, 1);
        SetUnitModelChannel(0.0f, LoadU32(kUnitModelTableWord), LoadU8(unit + u::kSpawnIndex), 1);
      }
    }
    // Also handles the removal requested just above, so both steps happen in one frame. Without
    // the active bit the unit is skipped until a respawn brings it back.
    if (LoadU32(unit + u::kFlags) & f::kDestroyedThisFrame) {
      ClearFlags(unit, f::kDestroyedThisFrame);
      if (CanUnitRespawn(i)) SetFlags(unit, f::kWaitingRespawn);
      ClearFlags(unit, f::kHasModel | f::kActive);
    }
  }
}

}  // namespace

void UpdateAllUnits() {
  const std::uint32_t count = UnitCount();
  // Needs its own loop: a unit may target one with a lower or a higher index, so the counters must
  // all be zero before the first UpdateUnitDamage adds to them.
  for (std::uint32_t i = 0; i < count; ++i) StoreU8(UnitAt(i) + u::kTargetedBy, 0);
  if (Frozen()) FreezeUnits(count);

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t unit = UnitAt(i);
    StoreU16(unit + u::kFrameWord, 0);
    // Keeps the top eight bits, such as active, alive and waiting for respawn. Box, near, in-range
    // and destroyed bits are dropped and have to be earned again in this frame.
    StoreU32(unit + u::kFlags, LoadU32(unit + u::kFlags) & f::kPersistent);
    if (LoadU32(unit + u::kFlags) & f::kWaitingRespawn) {
      // Zero means the wait is not over, and the unit takes no damage in the meantime.
      if (TickUnitRespawn(i) == 0) continue;
      ClearFlags(unit, f::kWaitingRespawn);
    }
    if (LoadU32(unit + u::kFlags) & f::kActive) UpdateUnitDamage(i, unit);
  }

  if (GetPlayerCount() == 2 && count >= 2) RespawnFadedPlayers();
  RelateUnitsToPlayers(count);
  RunMessageChecks(count);

  switch (Mission()) {
    case 8: CheckUnitTriggerPoints(); break;
    case 10: TickMission10Timers(); break;
    case 15: RunMission15Sequence(); break;
    case 18:
      if ((MissionStateFlags() & kStateMission18Done) == 0) UpdateMission18();
      break;
    default: break;
  }

  // Comes after the relation pass, which sets the in-range bit, and before the joint matrices, so
  // that a model channel changed by a death is set when they are built.
  UpdateUnitsByKind(count);
  UpdateUnitJointMatrices(LoadU32(kUnitModelTableWord));
}

// Turns the hits recorded on a unit into lost hit points and handles its death once.
// UpdateAllUnits calls it for active units, after the targeted-by counters have been cleared.
void UpdateUnitDamage(std::uint32_t index, std::uint32_t unit) {
  const std::uint32_t count = UnitCount();
  const std::uint32_t kind = LoadU8(unit + u::kKind);
  if (kind == kKindAi) {
    const std::uint32_t target = LoadU8(unit + u::kTarget);
    if (target != kNoUnit) {
      if (target < count) {
        const std::uint32_t t = UnitAt(target);
        StoreU8(t + u::kTargetedBy, static_cast<std::uint8_t>(LoadU8(t + u::kTargetedBy) + 1));
      } else {
        LogOnce("units:target-index", platform::kLogWarn, "game", "Unit %u targets unit %u of %u; not counted",
                index, target, count);
      }
    }
  }

  // Hits are collected in the low half and tested in the high half. A recorded 0x1 becomes 0x10000
  // now and is shifted out next frame, so it hurts once, while the emptied low half collects new
  // hits.
  const std::uint32_t hits = LoadU32(unit + u::kHits) << 16;
  StoreU32(unit + u::kHits, hits);
  if (LoadS16(unit + u::kHitPoints) > 0) SetFlags(unit, f::kAlive);

  // An attacker index past the table counts as none.
  std::uint32_t attacker = LoadU8(unit + u::kAttacker);
  if (attacker != kNoUnit && attacker >= count) {
    LogOnce("units:attacker-index", platform::kLogWarn, "game", "Unit %u was hit by unit %u of %u; taken as none",
            index, attacker, count);
    attacker = kNoUnit;
  }
  const bool player_attacker = attacker != kNoUnit && IsPlayerIndex(attacker);

  std::int32_t damage = 0;
  if (hits & 0x10000u) {
    damage = player_attacker ? 5 : 1 + FpuFloatToInt(FpuMul(RandomTableFloat(), LoadF32(kHitDamageScale)));
  }
  if (hits & 0x20000u) {
    // The stronger value applies to player 0 alone, on difficulty 0 in flight mode 0. Hit kinds
    // add up: a player's 0x10000 and 0x40000 together cost 5 + 100 = 105.
    const bool full = GetMissionContextByte(kContextDifficulty) == 0 && GetFlightMode() == 0 && attacker == 0;
    damage += full ? 100 : 40;
  }
  if (hits & 0x40000u) damage += 100;
  if (hits & 0x80000u) damage += 20;
  if (hits & 0x200000u) damage += 200;
  // Units with one of these static bits can be worn down by players only. The 0x400000 hit below
  // does not go through the damage sum and is not affected.
  if ((LoadU32(unit + u::kStaticFlags) & 0x8C000000u) && !player_attacker) damage = 0;
  if ((MissionStateFlags() & kStateNoType18Damage) && index >= 2 && LoadU8(unit + u::kType) == 18) damage = 0;

  std::int32_t hp = LoadS16(unit + u::kHitPoints);
  // The result may be negative: 50 hit points less 105 give -55, which reads back as a signed
  // value and reaches the death branch below, where it is set to 0.
  if (hp >= 1 && hp <= kInvulnerable - 1) hp -= damage;
  StoreU16(unit + u::kHitPoints, static_cast<std::uint16_t>(hp));

  const bool alive = (LoadU32(unit + u::kFlags) & f::kAlive) != 0;
  const bool counts_for_player = GetFlightMode() == 0 && !Frozen();
  if (kind != kKindPlayer) {
    // This hit ignores the remaining hit points, even 9999. Among units that are not players it
    // affects type 178 alone.
    if ((hits & 0x400000u) && LoadU8(unit + u::kType) == 178) {
      StoreU16(unit + u::kHitPoints, 0);
      PlaySoundEffect(0, 2);
    }
  } else {
    if (hits & 0x400000u) {
      StoreU16(unit + u::kHitPoints, 0);
      if (counts_for_player) SetMissionStateFlags(kStatePlayerLost);
    }
    if (hits & 0x800000u) {
      const std::uint32_t state = LoadU32(unit + u::kAircraft);
      // Pending damage is taken off directly, without the 1 to 9998 test, and is then cleared so
      // that it is not charged again.
      const std::int32_t left = LoadS16(unit + u::kHitPoints) - static_cast<std::int32_t>(LoadU16(state + ac::kPendingDamage));
      StoreU16(unit + u::kHitPoints, static_cast<std::uint16_t>(left));
      StoreU32(state + ac::kPendingDamage, 0);
      if (alive && static_cast<std::int16_t>(left) <= 0 && counts_for_player) SetMissionStateFlags(kStatePlayerLost);
    }
    if (!alive) return;
  }

  // Clearing the alive flag below, with hit points at 0, keeps a dead unit from entering this
  // branch again in the next frame.
  if (!alive || LoadS16(unit + u::kHitPoints) > 0) return;
  StoreU16(unit + u::kHitPoints, 0);
  ClearFlags(unit, f::kAlive);
  SetFlags(unit, f::kDestroyed);
  if (LoadU32(unit + u::kStaticFlags) & 0x80000000u) {
    const std::uint32_t kills = MissionState() + kMissionStateMarkedKills;
    StoreU8(kills, static_cast<std::uint8_t>(LoadU8(kills) + 1));
  }
  RunUnitEventScripts(unit);

  const bool victim_player = IsPlayerIndex(index);
  if (attacker != kNoUnit) {
    const std::uint32_t by = UnitAt(attacker);
    const auto credit_score = [&] {
      StoreU16(by + u::kScore, static_cast<std::uint16_t>(LoadU16(by + u::kScore) + LoadU16(unit + u::kScoreValue)));
    };
    // Score goes to an attacker of whatever kind for the four ordinary hit bits while flying, but
    // the kill entry is for players. A downed player is scored separately at the end.
    if ((hits & 0xF0000u) && FlyingStep() && LoadU8(unit + u::kSubType) != 8 && !victim_player) {
      credit_score();
      if (player_attacker) CreditUnitKill(unit, index, by);
    }
    if (LoadU8(unit + u::kType) == 178 && (hits & 0x400000u)) {
      credit_score();
      CreditUnitKill(unit, index, by);
    }
  }
  if (Mission() == 11 && LoadU8(unit + u::kType) == 65) {
    const std::uint32_t watched = Header() + hdr::kWatchedCount;
    StoreU8(watched, static_cast<std::uint8_t>(LoadU8(watched) - 1));
  }

  if (GetPlayerCount() == 2 && index < 2 && kind == kKindPlayer) {
    const std::uint32_t other = 1 - index;
    if (FlyingStep()) {
      const std::uint32_t o = UnitAt(other);
      // The opponent gets 100 points whoever caused the loss, and the fade started below is what
      // RespawnFadedPlayers waits for.
      StoreU16(o + u::kScore, static_cast<std::uint16_t>(LoadU16(o + u::kScore) + 100));
      PushPlayerHudEvent(other, index);
    }
    SetPlayerFadeTarget(1.0f, 3.0f, index);
  }
}

// Call it after the score has been added, because the time log stores the attacker's score as it
// stands now. A victim worth no points produces no HUD event.
void CreditUnitKill(std::uint32_t victim, std::uint32_t victim_index, std::uint32_t attacker) {
  if (LoadU8(attacker + u::kKind) != kKindPlayer) return;
  if (LoadU16(victim + u::kScoreValue) != 0) PushPlayerHudEvent(LoadU8(victim + u::kAttacker), victim_index);
  if (GetFlightMode() == 1)
    AppendTimeLogEntry(LoadU32(MissionState() + kMissionStateTime), LoadU16(attacker + u::kScore));
}

// The angle comes from the x and z offsets alone. Height and the heading of `from` play no part,
// so the code describes a direction in the world and not one relative to the nose.
std::int32_t GetBearingCode(std::uint32_t target, std::uint32_t from, std::uint32_t scratch, std::int32_t mode) {
  sce::SubtractVectors(scratch, target + u::kPosition, from + u::kPosition);
  float a = sce::GuestArcTangent2(LoadF32(scratch + 0), LoadF32(scratch + 8));
  const float turn = LoadF32(mode == 1 ? kBearingTurn1 : kBearingTurn0);
  if (a > turn) {
    a = FpuSub(a, turn);
  } else if (a < 0.0f) {
    a = FpuAdd(a, turn);
  }
  if (mode == 1 && a < 0.0f) a = FpuAdd(a, LoadF32(kBearingExtra1));
  const std::int32_t code = FpuFloatToInt(FpuMul(a, LoadF32(mode == 1 ? kBearingScale1 : kBearingScale0)));
  // A result of 0 is reported as 36, so callers do not get 0.
  return code == 0 ? 36 : code;
}

}  // namespace tavo::game
