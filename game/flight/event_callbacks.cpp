/*
 * Handles menu callbacks, entry and exit hooks for numbered flight steps, point lists that trigger
 * messages, and a time log, working on state held in guest memory through Load and Store helpers.
 * The callbacks mostly start a pause action or change an option bit. EnterStep20 saves unit state
 * and places the player at a trial start, and ResumeAfterStep27 undoes this, with flag bits in the
 * mission state linking the steps. The Add functions fill bounded lists; the Announce and Check
 * functions compare them with unit positions, queue messages and record what has been used.
 */
#include "flight/event_callbacks.h"

#include <cstdint>

#include "aircraft/player/aircraft_motion.h"
#include "aircraft/player/ground_queries.h"
#include "aircraft/stand_ins.h"
#include "camera/stand_ins.h"
#include "camera/views/player_views.h"
#include "flight/flight_blocks.h"
#include "flight/flight_work_area.h"
#include "flight/mission_phases.h"
#include "flight/pause_menu.h"
#include "flight/timed_trials.h"
#include "flight/unit_spawning.h"
#include "flight/view_fades.h"
#include "framework/arena.h"
#include "framework/display.h"
#include "framework/flight_overlay.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/scene_manager.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "hud/stand_ins.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/positional_sound.h"
#include "sound/sound.h"
#include "vu0_math.h"
#include "world/models/matrix_routines.h"
#include "world/models/model_channels.h"
#include "world/models/world_routines.h"
#include "world/render/world_state.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace sw = special_word;

// These three are addresses of words that hold pointers, not addresses of the structures.
// Context(), Definition() and State() load the pointer on each call, so a base kept in a local
// goes stale if the word is rewritten.
constexpr std::uint32_t kMissionContextWord = 0x4104A4u;
constexpr std::uint32_t kDefinitionWord = 0x4104F0u;
constexpr std::uint32_t kStateWord = 0x4104F4u;

// MissionContext bytes.
constexpr std::uint32_t kMissionNumber = 39;
constexpr std::uint32_t kDifficulty = 40;

// MissionDefinition: reference point (x, y, z, w) and the restart z.
constexpr std::uint32_t kReferencePoint = 0;
constexpr std::uint32_t kRestartZ = 28;

// MissionState.
constexpr std::uint32_t kStateFlags = 32;
constexpr std::uint32_t kStateTimeLimit = 56;
constexpr std::uint32_t kStateMusic = 128;
constexpr std::uint32_t kStateHalf134 = 134;
// Set on the first entry to step 20 and cleared by ResumeAfterStep27. While it is set, the saved
// unit flags and hit points belong to the flight before the trials and must not be overwritten.
constexpr std::uint32_t kStateFirstTrial = 0x10000000u;
constexpr std::uint32_t kStateTrialLimitOff = 0x40000000u;
// Group A or B is chosen from the player's unit type in EnterStep20 and then read by the
// placement, loop sound and music choices until ResumeAfterStep27 clears both.
constexpr std::uint32_t kStateGroupA = 0x2000000u;
constexpr std::uint32_t kStateGroupB = 0x1000000u;
constexpr std::uint32_t kStateFlag200 = 0x200u;
constexpr std::uint32_t kStatePhaseB = 0x4u;

// UnitRecord.
constexpr std::uint32_t kUnitAngles = 16;
constexpr std::uint32_t kUnitVelocity = 32;
constexpr std::uint32_t kUnitAircraft = 68;
constexpr std::uint32_t kUnitDefinitionFlags = 72;
constexpr std::uint32_t kUnitStateFlags = 76;
constexpr std::uint32_t kUnitFlags80 = 80;
constexpr std::uint32_t kUnitHitPoints = 94;
constexpr std::uint32_t kUnitRef = 98;
constexpr std::uint32_t kUnitType = 105;
constexpr std::uint32_t kUnitActive = 0x10000000u;

// AircraftState.
constexpr std::uint32_t kAircraftSavedPosition = 128;
constexpr std::uint32_t kAircraftWeaponByte = 329;
constexpr std::uint32_t kAircraftSpecialSlot = 370;
constexpr std::uint32_t kAircraftFlags = 392;
constexpr std::uint32_t kAircraftByte393 = 393;
constexpr std::uint32_t kAircraftMode = 640;

// Float constants of the game's data.
constexpr std::uint32_t kTrialZ = 0x40EBD8u;
// Like its neighbours, this is the address of a float, so it has to go through LoadF32, or through
// LoadU32 when the bits are copied unchanged.
constexpr std::uint32_t kRestartSpeed = 0x40EBD4u;
constexpr std::uint32_t kPlaceDistance = 0x40EBDCu;
constexpr std::uint32_t kGroupAHeading = 0x40EBE0u;
constexpr std::uint32_t kSpreadA2 = 0x40EBE4u;
constexpr std::uint32_t kSpreadA3 = 0x40EBE8u;
constexpr std::uint32_t kSpreadB2 = 0x40EBECu;
constexpr std::uint32_t kSpreadB3 = 0x40EBF0u;
constexpr std::uint32_t kPlacePitch = 0x40EBF4u;
constexpr std::uint32_t kPlaceSpeed = 0x40EBF8u;
// Addresses of the upper limits, in the same order as kBands, so index k has to mean the same band
// in both arrays.
constexpr std::uint32_t kBandLimits[6] = {0x40EC18u, 0x40EC1Cu, 0x40EC20u, 0x40EC24u, 0x40EC2Cu, 0x40EC34u};
// The last three bands also need the distance above a lower float.
constexpr std::uint32_t kFirstBandWithFloor = 3;
constexpr std::uint32_t kBandFloors[3] = {0x40EC28u, 0x40EC30u, 0x40EC38u};
constexpr std::uint32_t kBearingOffset = 0x40EC3Cu;
constexpr std::uint32_t kBearingTurn = 0x40EC40u;
constexpr std::uint32_t kBearingScale = 0x40EC44u;
constexpr std::uint32_t kWeaponSwitchTime = 0x40EC54u;

// Distance bands of the nearest-point announcement, nearest first.
struct Band {
  // done is the bit that tells whether this band was already used for a point. mask holds that bit
  // and the bits of the farther bands: using the band with done 0x08 sets 0x0F, so 0x04, 0x02 and
  // 0x01 are used up too and a player who moves away again hears no farther call.
  std::uint32_t done, mask;
  // The number passed on to QueueCountMessage. AnnounceNearestPoint uses 0 to mean that no band
  // matched, so an entry here must not be 0.
  std::int32_t distance;
};
constexpr Band kBands[6] = {{0x20, 0x3F, 2}, {0x10, 0x1F, 4}, {0x08, 0x0F, 8},
                            {0x04, 0x07, 12}, {0x02, 0x03, 20}, {0x01, 0x01, 30}};

// Stored as the shown kind when the player is inside no point's radius.
constexpr std::int32_t kKindNone = 30;
// Points of this kind still count for the inside test and the shown kind but get no distance
// announcement.
constexpr std::int32_t kKindSilent = 29;
// Starting value of the nearest-distance searches. A point at this distance or beyond is treated
// as if it were not in the list.
constexpr float kFarAway = 524288.0f;

// Unit indices are bytes; the unit table has no more entries than that.
constexpr std::uint32_t kUnitLimit = 255;

std::uint32_t Context() { return LoadU32(kMissionContextWord); }
std::uint32_t Definition() { return LoadU32(kDefinitionWord); }
std::uint32_t State() { return LoadU32(kStateWord); }
std::uint32_t Work() { return LoadU32(kFlightWorkAreaWord); }
std::uint32_t Main() { return MainContextAddress(); }
// The table holds 4-byte pointers to unit records, and the index is not checked here, so callers
// must stay below UnitCount() or check it themselves.
std::uint32_t UnitAt(std::uint32_t index) { return LoadU32(0x2A1F70u + 4 * index); }
std::uint32_t PlayerUnit() { return UnitAt(0); }
std::uint32_t PlayerAircraft() { return LoadU32(PlayerUnit() + kUnitAircraft); }
std::uint32_t TerrainSlot() { return LoadU32(sw::kTerrainMapSlot); }
std::uint32_t Overlay() { return LoadU32(sw::kFlightOverlay); }

void SetBits(std::uint32_t address, std::uint32_t bits) { StoreU32(address, LoadU32(address) | bits); }
void ClearBits(std::uint32_t address, std::uint32_t bits) { StoreU32(address, LoadU32(address) & ~bits); }

// Caps the count from the table header at 255, so a corrupt header cannot send the unit loops far
// past the table. The warning is logged once, while the cap applies on each call.
std::uint32_t UnitCount() {
  const std::uint32_t count = LoadU32(LoadU32(0x410640u));
  if (count > kUnitLimit) {
    LogOnce("flight:special-unit-count", platform::kLogWarn, "game",
            "Unit table header counts %u units; the step hooks walk the first %u", count, kUnitLimit);
    return kUnitLimit;
  }
  return count;
}

GuestCallResult* Return(GuestCallResult* result, std::int32_t value) {
  *result = GuestCallResult{};
  // The value is sign-extended to the full 64-bit register, so -1 becomes 0xFFFFFFFFFFFFFFFF and
  // not 0x00000000FFFFFFFF.
  result->value[0] = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
  return result;
}

std::int32_t Argument(const GuestCallArgs* args) { return static_cast<std::int32_t>(args->slot[0]); }

// A set callback's pending pause action with both views fading to black.
void StartPauseAction(std::int32_t action) {
  StoreU32(GetPauseMenuState() + 12, static_cast<std::uint32_t>(action));
  SetPlayerFadeTarget(1.0f, 1.0f, 0);
  SetPlayerFadeTarget(1.0f, 1.0f, 1);
}

// As above, with the music of channel 0 faded out and stopped.
void StartPauseActionWithMusicFade(std::int32_t action) {
  StartPauseAction(action);
  SetStreamFade(0.5f, 0, 0, 0, 2);
}

// Velocity = (identity rotated Z, X, Y by the unit's angles) * velocity.
void RotateUnitVelocity(std::uint32_t unit) {
  // The matrix is scratch space of 64 bytes, sixteen floats, in a guest frame that ends with this
  // function. The velocity is transformed in place, so callers first store it unrotated, with the
  // speed on z, and set the angles; a second call would turn it twice.
  GuestFrame frame(64);
  const std::uint32_t m = frame.at(0);
  sce::MakeUnitMatrix(m);
  sce::RotateMatrixZ(m, m, LoadF32(unit + kUnitAngles + 8));
  sce::RotateMatrixX(m, m, LoadF32(unit + kUnitAngles + 0));
  sce::RotateMatrixY(m, m, LoadF32(unit + kUnitAngles + 4));
  sce::TransformVector(unit + kUnitVelocity, m, unit + kUnitVelocity);
}

// The offsets are in bytes, and one 32-bit word is cleared at each.
void ClearWords(std::uint32_t base, std::initializer_list<std::uint32_t> offsets) {
  for (const std::uint32_t o : offsets) StoreU32(base + o, 0);
}

// A point list's count word, bounded to the points the list holds.
std::uint32_t BoundedCount(std::int64_t count, std::uint32_t capacity, const char* key, const char* list) {
  // A count out of range gives 0 instead of the capacity, because a bad count says nothing about
  // which entries are valid. The 64-bit parameter lets callers pass a signed word, so a negative
  // count is caught here and not read as a huge positive one.
  if (count < 0 || count > capacity) {
    LogOnce(key, platform::kLogWarn, "game", "%s counts %lld points; it holds %u, so none is checked", list,
            static_cast<long long>(count), capacity);
    return 0;
  }
  return static_cast<std::uint32_t>(count);
}

}  // namespace

// --- Registered callbacks -----------------------------------------------------------------------

GuestCallResult* func_0017D938(GuestCallResult* result, GuestCallArgs*) {
  SetBits(Main() + scene_field::kFlags, kFlagClear2500);
  PauseStream(0, 0);
  return Return(result, 0);
}

GuestCallResult* func_0017D958(GuestCallResult* result, GuestCallArgs*) {
  // Starts the action without touching the music, unlike the callbacks that go through
  // StartPauseActionWithMusicFade.
  StartPauseAction(2);
  return Return(result, 0);
}

GuestCallResult* func_0017D9A8(GuestCallResult* result, GuestCallArgs* args) {
  // Only argument 0 starts the action; other values leave the state as it is and still return 0.
  if (Argument(args) == 0) StartPauseActionWithMusicFade(3);
  return Return(result, 0);
}

GuestCallResult* func_0017DA28(GuestCallResult* result, GuestCallArgs* args) {
  if (Argument(args) == 0) StartPauseActionWithMusicFade(1);
  return Return(result, 0);
}

GuestCallResult* func_0017DAA8(GuestCallResult* result, GuestCallArgs* args) {
  // The setting is bit 1 of a shared options byte, so the other seven bits are kept. func_0017DAD8
  // reads the same bit back as 0 or 1.
  const std::uint8_t options = LoadU8(sw::kOptionsByte);
  StoreU8(sw::kOptionsByte, Argument(args) != 0 ? static_cast<std::uint8_t>(options | 2u)
                                                 : static_cast<std::uint8_t>(options & ~2u));
  return Return(result, 0);
}

GuestCallResult* func_0017DAD8(GuestCallResult* result, GuestCallArgs*) {
  return Return(result, (LoadU8(sw::kOptionsByte) >> 1) & 1);
}

GuestCallResult* func_0017DAF0(GuestCallResult* result, GuestCallArgs* args) {
  // Uses bit 0x20000 of the main context's flag word as an on/off setting; func_0017DB28 is the
  // matching reader.
  if (Argument(args) != 0) {
    SetBits(Main() + scene_field::kFlags, 0x20000u);
  } else {
    ClearBits(Main() + scene_field::kFlags, 0x20000u);
  }
  return Return(result, 0);
}

GuestCallResult* func_0017DB28(GuestCallResult* result, GuestCallArgs*) {
  return Return(result, (LoadU32(Main() + scene_field::kFlags) & 0x20000u) != 0 ? 1 : 0);
}

GuestCallResult* func_0017DB40(GuestCallResult* result, GuestCallArgs* args) {
  if (Argument(args) == 0) StartPauseActionWithMusicFade(4);
  return Return(result, 0);
}

GuestCallResult* func_0017DBC0(GuestCallResult* result, GuestCallArgs* args) {
  if (Argument(args) == 0) RequestSceneStep(25);
  return Return(result, 0);
}

GuestCallResult* func_0017DBD8(GuestCallResult* result, GuestCallArgs*) {
  // The slot is set from the chosen entry before SelectSpecialWeapon runs on the aircraft. With an
  // entry of 3 or more the slot is left alone, but the selection, the sound and the three stores
  // at 620 to 628 still happen.
  const std::uint32_t aircraft = PlayerAircraft();
  const std::uint32_t entry = LoadU32(pause_word::kSelectedWeapon);
  if (entry < 3) {
    SetSpecialWeaponSlot(aircraft, LoadU32(pause_word::kWeaponSlots + 4 * entry));
  } else {
    LogOnce("flight:special-weapon-entry", platform::kLogWarn, "game",
            "Selected special-weapon entry %u is outside the 3-slot table; the slot is left as it is", entry);
  }
  SelectSpecialWeapon(aircraft);
  PlaySoundEffect(10, 44);
  StoreU32(aircraft + 628, 0);
  StoreU32(aircraft + 620, LoadU32(kWeaponSwitchTime));
  StoreU32(aircraft + 624, 0);
  return Return(result, 0);
}

GuestCallResult* func_0017DC48(GuestCallResult* result, GuestCallArgs*) {
  return Return(result, static_cast<std::int32_t>(FindCurrentSpecialWeaponEntry()));
}

// --- Replay start -------------------------------------------------------------------------------

void AllocViewTargetSlots() {
  StoreU32(sw::kViewTargetSlots, ArenaAlloc(32, 4));
  ResetViewTargetSlots();
}

// --- Step hooks ---------------------------------------------------------------------------------

// The mission-end step's entry is the mission phases' own.
void EnterStep12() { EnterMissionEndStep(); }

void EnterStep20() {
  // The save happens on the first entry only. On a repeat the unit flags have already been altered
  // and the hit points may have dropped, so saving again would lose the values that the restart
  // needs.
  const std::uint32_t state = State(), unit = PlayerUnit();
  if (!(LoadU32(state + kStateFlags) & kStateFirstTrial)) {
    SetBits(state + kStateFlags, kStateFirstTrial);
    SaveUnitActiveFlags();
    StoreU16(sw::kSavedHitPoints, LoadU16(unit + kUnitHitPoints));
  }
  // The limit is written again on each entry, so a repeated trial starts with the full value;
  // EnterStep25 replaces it with 3600.
  StoreU32(state + kStateTimeLimit, 10800);
  ClearBits(state + kStateFlags, kStateTrialLimitOff);

  // Overwrites the mission definition's reference point. This and the group bit must be in place
  // before PlacePlayerForStep20 below, which reads both to work out the start position.
  const std::uint32_t point = Definition() + kReferencePoint;
  switch (LoadU8(unit + kUnitType)) {
    case 2: case 4: case 8: case 14: case 21:
      SetBits(state + kStateFlags, kStateGroupA);
      StoreF32(point + 0, 1024.0f);
      StoreF32(point + 4, -95.5f);
      StoreU32(point + 8, LoadU32(kTrialZ));
      break;
    default:
      SetBits(state + kStateFlags, kStateGroupB);
      StoreF32(point + 0, 14464.0f);
      StoreF32(point + 4, -960.0f);
      StoreF32(point + 8, 8192.0f);
      break;
  }
  StoreF32(point + 12, 1.0f);

  const std::uint32_t slot = TerrainSlot();
  StoreU32(slot + 4, 1);
  SelectAreaSky(slot, 1);
  SetModelSetEnabled(LoadU32(sw::kFlightModelSet), 1);
  // Relies on the hit points saved above as well as on the reference point and group bit.
  PlacePlayerForStep20();
  SetPlayerFlightSoundActive(0, 0);
  StopAllSoundEffects();
  SetStreamFade(5.0f, 0, 0, 0, 2);
  ClearLoopSounds();
  StopVibrationAndMessages();
  SetBits(Work() + flight_area::kFlags, kFlightSnapViews);
  ResetWeaponPools();
  ResetWeaponTracker(0);
  ResetWeaponTracker(1);
  ResetHudMessageSlots();
  SetOverlayCaption(Overlay(), 1, 1);
}

void SaveUnitActiveFlags() {
  // Call this only while the trial flag is clear. It copies the player's position, whose x
  // RestartPlayerFlight uses later, then saves and replaces the state flags of the other units.
  const std::uint32_t unit = PlayerUnit(), aircraft = PlayerAircraft();
  for (std::uint32_t w = 0; w < 16; w += 4) StoreU32(aircraft + kAircraftSavedPosition + w, LoadU32(unit + w));
  StoreU8(unit + kUnitRef, 255);
  StoreU8(aircraft + kAircraftByte393, 0);
  const std::uint32_t count = UnitCount();
  // Units 0 and 1 are left out here and in the restoring loop of RestartPlayerFlight. Saved flags
  // are stored by unit index, so the first two words of the save table stay unused by this code.
  for (std::uint32_t i = 2; i < count; ++i) {
    const std::uint32_t other = UnitAt(i);
    const std::uint32_t saved = LoadU32(other + kUnitStateFlags);
    StoreU32(sw::kSavedUnitFlags + 4 * i, saved);
    const std::uint32_t definition = LoadU32(other + kUnitDefinitionFlags);
    // A unit without definition bit 0x400 gets flags of 0 and so is no longer active. One with the
    // bit keeps its flags and is made active: saved flags 0x5 become 0x10000005, or 0x30000005 if
    // definition bit 0x20000000 is set as well.
    std::uint32_t flags = 0;
    if (definition & 0x400u) flags = saved | ((definition & 0x20000000u) ? 0x30000000u : 0x10000000u);
    StoreU32(other + kUnitStateFlags, flags);
  }
}

void PlacePlayerForStep20() {
  // Puts the player at a set distance from the reference point, with a random offset at higher
  // difficulty, then resets the aircraft, its model channels, alerts and replay ring. The hit
  // points come from the value saved at first entry, so a retry does not carry damage over.
  const std::uint32_t unit = PlayerUnit(), aircraft = PlayerAircraft();
  StoreU16(unit + kUnitHitPoints, LoadU16(sw::kSavedHitPoints));
  SetBits(aircraft + kAircraftFlags, 0x800000u);
  StoreU32(unit + kUnitFlags80, 0);
  // Includes 0x10000000, the active bit that CheckUnitTriggerPoints tests.
  SetBits(unit + kUnitStateFlags, 0x31000000u);
  StoreU32(aircraft + 724, 0);
  StoreU32(aircraft + 712, 0xFFFFFFFFu);
  StoreU32(aircraft + 708, 0xFFFFFFFFu);
  ClearAircraftCounters(aircraft);

  const std::uint32_t context = Context();
  // For mission 3 with this state bit set, difficulty 2 gets no random offset. Difficulty 3 and
  // above gets one regardless.
  const bool late_goal = LoadU8(context + kMissionNumber) == 3 && (LoadU32(State() + kStateFlags) & kStatePhaseB);
  const float distance = LoadF32(kPlaceDistance);
  const std::uint32_t difficulty = LoadU8(context + kDifficulty);
  // h = base + (2r - 1) * degrees * K / 180; l = -drop * r'.
  float h = 0.0f, l = 0.0f;
  // Draws two table values, one for the direction and one for the height. With r = 0.75 and 10
  // degrees, (2 * 0.75 - 1) * 10 gives 5, which is multiplied by the loaded constant and divided
  // by 180; r = 0.5 gives no turn. Since h and l are captured by reference, a case that skips the
  // call leaves l at 0.
  const auto spread = [&](float base, float degrees, std::uint32_t k, float drop) {
    const float r = RandomTableFloat();
    const float t = FpuMul(FpuMul(FpuSub(FpuMul(2.0f, r), 1.0f), degrees), LoadF32(k));
    h = FpuAdd(base, FpuDiv(t, 180.0f));
    l = FpuMul(drop, RandomTableFloat());
  };
  // Clears the angles first, because the group A branch then writes the heading into the second
  // one.
  for (std::uint32_t w = 0; w < 16; w += 4) StoreU32(unit + kUnitAngles + w, 0);
  if (LoadU32(State() + kStateFlags) & kStateGroupA) {
    const float h0 = LoadF32(kGroupAHeading);
    // The unit faces the base heading, while the spread changes only h, which is used for its
    // position. A random offset therefore moves the start point around the reference without
    // turning the aircraft.
    StoreF32(unit + kUnitAngles + 4, h0);
    h = h0;
    if (difficulty == 2 && !late_goal) {
      spread(h0, 10.0f, kSpreadA2, -1024.0f);
    } else if (difficulty >= 3) {
      spread(h0, 20.0f, kSpreadA3, -2048.0f);
    }
  } else if (difficulty == 2 && !late_goal) {
    spread(0.0f, 15.0f, kSpreadB2, -1024.0f);
  } else if (difficulty >= 3) {
    spread(0.0f, 30.0f, kSpreadB3, -2048.0f);
  }

  const std::uint32_t p = Definition() + kReferencePoint;
  // The offset is sin(h) times the distance on x and cos(h) times the distance on z, so h = 0
  // leaves x at the reference and moves z by the full distance. Height uses the sine of a fixed
  // pitch plus the random l.
  StoreF32(unit + 0, FpuAdd(LoadF32(p + 0), FpuMul(sce::GuestSine(h), distance)));
  StoreF32(unit + 4, FpuAdd(FpuAdd(LoadF32(p + 4), FpuMul(sce::GuestSine(LoadF32(kPlacePitch)), distance)), l));
  StoreF32(unit + 8, FpuAdd(LoadF32(p + 8), FpuMul(sce::GuestCosine(h), distance)));
  StoreF32(unit + 12, 1.0f);
  StoreU32(unit + kUnitVelocity + 0, 0);
  StoreU32(unit + kUnitVelocity + 4, 0);
  // The speed goes on z alone, the unrotated form that RotateUnitVelocity below expects.
  StoreU32(unit + kUnitVelocity + 8, LoadU32(kPlaceSpeed));
  StoreU32(unit + kUnitVelocity + 12, 0);

  ClearWords(aircraft, {0, 4, 8, 12, 308, 312, 316, 320, 324});
  for (const std::uint32_t b : {348u, 356u, 378u, 646u, 647u, 648u}) StoreU8(aircraft + b, 0);
  for (const std::int32_t channel : {32, 33, 34}) SetFlightModelChannel(channel, 0, 0.0f);
  // Picks the block of model channels to reset from the special slot: 52 to 55 by default, 58 to
  // 63 for slot 1, and 62 to 65 for slot 2, which keeps the count of 4.
  std::int32_t first = 52, count = 4;
  switch (LoadU8(aircraft + kAircraftSpecialSlot)) {
    case 1: first = 58; count = 6; break;
    case 2: first = 62; break;
    default: break;
  }
  for (std::int32_t c = 0; c < count; ++c) SetFlightModelChannel(first + c, 0, 0.0f);

  // Must come after both the angles and the velocity are written, since it reads the one to turn
  // the other.
  RotateUnitVelocity(unit);
  ResetAircraftPartSequence(0);
  SetBits(aircraft + kAircraftFlags, 0x10000000u);
  StoreU8(aircraft + kAircraftMode, 1);
  ClearPlayerAlerts();
  RewindReplayRing();
}

void ResumeAfterStep27() {
  // Reverses what EnterStep20 switched on, such as the terrain slot's mode word, the sky and the
  // model set, then restarts the flight and brings the music back.
  const std::uint32_t slot = TerrainSlot(), aircraft = PlayerAircraft(), state = State();
  StoreU32(slot + 4, 0);
  SelectAreaSky(slot, 0);
  ClearBits(aircraft + kAircraftFlags, 0x10000000u);
  ResetAircraftPartSequence(0);
  StoreU32(aircraft + 708, 0xFFFFFFFFu);
  StoreU32(aircraft + 712, 0xFFFFFFFFu);
  StoreU32(aircraft + 588, 0);
  ClearAircraftCounters(aircraft);
  SetModelSetEnabled(LoadU32(sw::kFlightModelSet), 0);
  SetViewFocusPoint(Work(), aircraft + 48);
  StopExtraLoopSound();
  // A stored value of -1 means there is no track to resume; the stream fade below is set either
  // way.
  const std::int32_t music = LoadS32(state + kStateMusic);
  if (music != -1) PlayMusic(0, static_cast<std::uint32_t>(music));
  SetStreamFade(1.0f, 0, 255, 255, 1);
  StopVibrationAndMessages();
  if (LoadU16(state + kStateHalf134) != 0) SetBits(state + kStateFlags, kStateFlag200);
  RestartPlayerFlight();
  // Clearing the trial flag lets the next EnterStep20 save fresh values. The group bits go with
  // it, so that a later choice cannot leave both groups set.
  ClearBits(state + kStateFlags, kStateFirstTrial | kStateGroupA | kStateGroupB);
  SetBits(Work() + flight_area::kFlags, kFlightSnapViews);
  ResetHudMessageSlots();
  RewindReplayRing();
}

void RestartPlayerFlight() {
  // Builds the restart position from three sources: x from the position saved before the trials, y
  // from the restart record and z from the mission definition. It then sets level flight along z
  // and gives the other units their saved flags back.
  const std::uint32_t unit = PlayerUnit(), aircraft = PlayerAircraft();
  const float x = LoadF32(aircraft + kAircraftSavedPosition);
  float y = LoadF32(LoadU32(LoadU32(sw::kRestartRecordWord) + 4) + 8);
  const float z = LoadF32(Definition() + kRestartZ);
  StoreF32(unit + 0, x);
  StoreF32(unit + 4, y);
  StoreF32(unit + 8, z);
  StoreF32(unit + 12, 1.0f);
  SetBits(aircraft + kAircraftFlags, 0x800000u);

  {
    GuestFrame frame(16);
    const std::uint32_t sample = frame.at(0);
    // Starting at 0 means that samples above 0 have no effect, so the final y is at most -4096.
    float lowest = 0.0f;
    // Samples a grid of 3 by 4 points, 2048 apart: x from -2048 to +2048 and z from -2048 to +4096
    // around the restart point. The extra row reaches further along positive z, the direction of
    // the restart velocity.
    for (std::int32_t i = -1; i <= 1; ++i) {
      for (std::int32_t j = -1; j <= 2; ++j) {
        StoreF32(sample + 0, FpuAdd(x, static_cast<float>(2048 * i)));
        StoreF32(sample + 4, 0.0f);
        StoreF32(sample + 8, FpuAdd(z, static_cast<float>(2048 * j)));
        StoreF32(sample + 12, 1.0f);
        const float height = CoarseTerrainHeightAt(TerrainSlot(), sample);
        if (height < lowest) lowest = height;
      }
    }
    // Keeps y at least 4096 below the smallest sample in value. With a smallest sample of -1500
    // the limit is -5596: a record y of -3000 is changed to -5596, while -7000 is already past it
    // and stays.
    const float floor = FpuSub(lowest, 4096.0f);
    if (floor < y) y = floor;
  }
  StoreF32(unit + 4, y);

  for (std::uint32_t w = 0; w < 16; w += 4) StoreU32(unit + kUnitAngles + w, 0);
  StoreU32(unit + kUnitVelocity + 12, 0);
  StoreU32(unit + kUnitVelocity + 8, LoadU32(kRestartSpeed));
  StoreU32(unit + kUnitVelocity + 0, 0);
  StoreU32(unit + kUnitVelocity + 4, 0);
  ClearWords(aircraft, {0, 4, 8, 12, 308, 312, 316});
  // The angles were just cleared, so this turns the velocity by nothing; changing the restart
  // angles above would make it matter.
  RotateUnitVelocity(unit);

  const std::uint32_t count = UnitCount();
  // Covers the same index range as SaveUnitActiveFlags, which must have run before this, or the
  // flags written here are whatever the save table held.
  for (std::uint32_t i = 2; i < count; ++i) {
    StoreU32(UnitAt(i) + kUnitStateFlags, LoadU32(sw::kSavedUnitFlags + 4 * i));
  }
}

void EnterStep25() {
  StoreU32(State() + kStateTimeLimit, 3600);
  PlaceAircraftAtStartPoint();
  SetPlayerFlightSoundActive(0, 0);
  StopAllSoundEffects();
  // Depends on the group bit chosen in EnterStep20: sound 0 for group A, otherwise 1.
  SelectExtraLoopSound((LoadU32(State() + kStateFlags) & kStateGroupA) ? 0 : 1);
  StopVibrationAndMessages();
  ClearPlayerAlerts();
  ResetHudMessageSlots();
  SetOverlayCaption(Overlay(), 1, 1);
}

void EnterStep29() {
  // Saves the weapon byte and the volume of category 6 before changing them; LeaveStep29 puts both
  // back, so the two hooks have to run as a pair.
  PlaceAircraftAtStartPoint();
  BuildSpecialWeaponList();
  const std::uint32_t aircraft = PlayerAircraft();
  StoreU8(sw::kSavedWeaponByte, LoadU8(aircraft + kAircraftWeaponByte));
  StoreU8(aircraft + kAircraftWeaponByte, 1);
  const std::uint32_t start = LoadU32(sw::kStartRecordWord) + 32;
  for (std::uint32_t w = 0; w < 16; w += 4) StoreU32(aircraft + 80 + w, LoadU32(start + w));
  // Sets the fade to its full level at once, so the target of 0 on the next line brings view 0 up
  // out of black.
  StoreF32(Work() + flight_area::kFadeLevel, 1.0f);
  SetPlayerFadeTarget(0.0f, 0.5f, 0);
  const float volume = GetCategoryVolume(6);
  // The unscaled volume is saved before the reduction. A volume of 0.8 plays at 0.2 during the
  // step and returns to 0.8 on leaving.
  StoreF32(sw::kSavedCategoryVolume, volume);
  SetCategoryVolume(FpuMul(volume, 0.25f), 6);
  PlayMusic(0, (LoadU32(State() + kStateFlags) & kStateGroupB) ? 64 : 63);
  SetStreamFade(0.5f, 0, 255, 255, 1);
  StopVibrationAndMessages();
  SetBits(Work() + flight_area::kFlags, kFlightSnapViews);
  SetOverlayCaption(Overlay(), 255, 0);
}

void LeaveStep18() { LeaveReplay(); }

void LeaveStep29() {
  // Needs the values stored by EnterStep29; run without it, this would write back old contents of
  // the save words.
  StoreU8(PlayerAircraft() + kAircraftWeaponByte, LoadU8(sw::kSavedWeaponByte));
  SetCategoryVolume(LoadF32(sw::kSavedCategoryVolume), 6);
  SetStreamFade(2.0f, 0, 0, 0, 2);
}

// --- Point lists --------------------------------------------------------------------------------

void AddNearestPoint(float x, float z, float radius, std::uint32_t kind, std::uint32_t flags) {
  // Adds to the list read by AnnounceNearestPoint. The count is a single byte here, unlike in the
  // other lists, and a point that does not fit is dropped without a log entry.
  const std::uint32_t list = LoadU32(block_word::kNearestPoints);
  const std::uint32_t n = LoadU8(list + map_point::kCount);
  if (n >= map_point::kCapacity) return;
  const std::uint32_t p = list + map_point::kStride * n;
  StoreF32(p + 0, x);
  StoreF32(p + 4, 0.0f);
  StoreF32(p + 8, z);
  StoreF32(p + 12, 1.0f);
  StoreF32(p + map_point::kRadius, radius);
  StoreU32(p + map_point::kKind, kind);
  // Only bit 0 of the argument is used, and it selects measuring from the rim of the radius. The
  // word is written whole, so the six band bits start clear and the point can be announced at each
  // band.
  StoreU32(p + map_point::kFlags, (flags & 1u) ? map_point::kFromRadius : 0u);
  StoreU8(list + map_point::kCount, static_cast<std::uint8_t>(n + 1));
}

void AddMessagePoint(float x, float z, float radius, std::uint32_t message) {
  const std::uint32_t list = LoadU32(block_word::kMessagePoints);
  const std::int32_t n = LoadS32(list + map_point::kCount);
  if (n >= static_cast<std::int32_t>(map_point::kCapacity)) return;
  // The count is a signed word, so a negative value passes the capacity test above and would give
  // an address far outside the list.
  if (n < 0) {
    LogOnce("flight:message-point-add", platform::kLogWarn, "game",
            "Message point list counts %d points; the point is not added", n);
    return;
  }
  const std::uint32_t p = list + map_point::kStride * static_cast<std::uint32_t>(n);
  StoreF32(p + 0, x);
  StoreF32(p + 4, 0.0f);
  StoreF32(p + 8, z);
  StoreF32(p + 12, 1.0f);
  StoreF32(p + map_point::kRadius, radius);
  StoreU32(p + map_point::kKind, message);
  StoreU32(list + map_point::kCount, static_cast<std::uint32_t>(n + 1));
}

void AddRoutePoint(float x, float z, float radius, std::uint32_t message) {
  const std::uint32_t list = LoadU32(block_word::kRoutePoints);
  const std::uint32_t n = LoadU32(list + route_point::kCount);
  // The comparison is unsigned, so a negative count looks huge and is refused along with a full
  // list.
  if (n >= route_point::kCapacity) return;
  const std::uint32_t p = list + route_point::kStride * n;
  StoreF32(p + 0, x);
  StoreF32(p + 4, 0.0f);
  StoreF32(p + 8, z);
  StoreF32(p + route_point::kRadius, radius);
  // Messages sit in an array of their own, with one word per point, and the index n has to match
  // the point's. The unit trigger list is laid out in the same way.
  StoreU32(list + route_point::kMessages + 4 * n, message);
  StoreU32(list + route_point::kCount, n + 1);
}

void AddUnitTriggerPoint(float x, float z, float radius, std::uint32_t message) {
  const std::uint32_t list = LoadU32(block_word::kUnitTriggers);
  const std::uint32_t n = LoadU32(list + trigger_point::kCount);
  if (n >= trigger_point::kCapacity) return;
  const std::uint32_t p = list + trigger_point::kStride * n;
  StoreF32(p + 0, x);
  StoreF32(p + 4, 0.0f);
  StoreF32(p + 8, z);
  StoreF32(p + trigger_point::kRadius, radius);
  StoreU32(list + trigger_point::kMessages + 4 * n, message);
  StoreU32(list + trigger_point::kCount, n + 1);
}

void SetMessageStateBit(std::int32_t bit) {
  // Shifting a 32-bit value by 32 or more is undefined in C++, so the bit number wraps: 33 sets
  // bit 1.
  SetBits(sw::kMessageState, 1u << (static_cast<std::uint32_t>(bit) & 31u));
}

void ApplyMessageStateBits() {
  const std::uint32_t bits = LoadU32(sw::kMessageState);
  if (bits != 0) SetMessageStateBits(bits);
}

// --- Point checks -------------------------------------------------------------------------------

void AnnounceNearestPoint() {
  // Runs two searches over the list. The nearest point of any kind decides the inside flag and the
  // shown kind; the nearest point that is not silent decides the distance announcement. They can
  // be different points.
  const std::uint32_t list = LoadU32(block_word::kNearestPoints);
  const std::uint32_t player = PlayerUnit();
  const std::uint32_t count = BoundedCount(LoadU8(list + map_point::kCount), map_point::kCapacity,
                                           "flight:nearest-point-count", "Nearest-point list");
  std::int32_t b = -1, c = -1;
  float e = kFarAway, dc = kFarAway;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t p = list + map_point::kStride * i;
    const float d = DistanceXZ(p, player);
    // The strict comparison keeps the earlier point when two are equally near.
    if (d < e) {
      b = static_cast<std::int32_t>(i);
      e = d;
    }
    if (LoadS32(p + map_point::kKind) != kKindSilent && d < dc) {
      c = static_cast<std::int32_t>(i);
      dc = d;
    }
  }
  // Reached when the list is empty or its points are too far away. The inside bit and the shown
  // kind must still be reset, or the last point would go on showing.
  if (b < 0) {
    StoreU8(list + map_point::kInside, static_cast<std::uint8_t>(LoadU8(list + map_point::kInside) & ~1u));
    StoreU8(list + map_point::kShownKind, kKindNone);
    return;
  }
  StoreU8(list + map_point::kNearest, static_cast<std::uint8_t>(b));
  const std::uint32_t nearest = list + map_point::kStride * static_cast<std::uint32_t>(b);
  if (e < LoadF32(nearest + map_point::kRadius)) {
    StoreU8(list + map_point::kInside, static_cast<std::uint8_t>(LoadU8(list + map_point::kInside) | 1u));
    StoreU8(list + map_point::kShownKind, static_cast<std::uint8_t>(LoadU32(nearest + map_point::kKind)));
    // Entering the radius marks the six bands as used, so this point gets no distance calls now or
    // when the player flies out again.
    SetBits(nearest + map_point::kFlags, 0x3Fu);
  } else {
    StoreU8(list + map_point::kInside, static_cast<std::uint8_t>(LoadU8(list + map_point::kInside) & ~1u));
    StoreU8(list + map_point::kShownKind, kKindNone);
  }

  if (c < 0) return;
  const std::uint32_t point = list + map_point::kStride * static_cast<std::uint32_t>(c);
  const std::int32_t kind = LoadS32(point + map_point::kKind);
  // Kind 29 was already left out of this search, so this turns away kinds of 30 and above.
  if (kind >= kKindSilent) return;
  const std::uint32_t flags_at = point + map_point::kFlags;
  // Measures from the rim instead of the centre: at 5000 from the centre with a radius of 1500,
  // the bands are compared with 3500.
  if (LoadU32(flags_at) & map_point::kFromRadius) dc = FpuSub(dc, LoadF32(point + map_point::kRadius));

  std::int32_t distance = 0;
  for (std::uint32_t k = 0; k < 6; ++k) {
    // Takes the first, and so nearest, band whose limit lies above the distance.
    if (!(dc < LoadF32(kBandLimits[k]))) continue;
    if (LoadU32(flags_at) & kBands[k].done) return;
    // The band is marked before the floor is tested. A point first met in one of the last three
    // bands at or below its floor therefore uses that band up in silence, and the next call comes
    // only when a nearer band is reached.
    SetBits(flags_at, kBands[k].mask);
    if (k >= kFirstBandWithFloor && !(dc > LoadF32(kBandFloors[k - kFirstBandWithFloor]))) return;
    distance = kBands[k].distance;
    break;
  }
  if (distance == 0) return;

  GuestFrame frame(16);
  const std::uint32_t v = frame.at(0);
  // Point minus player, so the angle is the direction from the player to the point, taken from x
  // and z with height ignored.
  sce::SubtractVectors(v, point, player);
  float angle = FpuSub(sce::GuestArcTangent2(LoadF32(v + 0), LoadF32(v + 8)), LoadF32(kBearingOffset));
  // Brings a negative angle round by one turn before it is scaled to a whole number.
  if (angle < 0.0f) angle = FpuAdd(angle, LoadF32(kBearingTurn));
  std::int32_t bearing = FpuFloatToInt(FpuMul(angle, LoadF32(kBearingScale)));
  // A direction that converts to 0 is passed on as 36.
  if (bearing == 0) bearing = 36;
  QueueCountMessage(kind, bearing, distance);
}

void CheckMessageTriggerPoints() {
  const std::uint32_t list = LoadU32(block_word::kMessagePoints);
  const std::uint32_t player = PlayerUnit();
  const std::uint32_t count = BoundedCount(LoadS32(list + map_point::kCount), map_point::kCapacity,
                                           "flight:message-point-count", "Message point list");
  for (std::uint32_t i = 0; i < count; ++i) {
    // One bit per point in a single word makes a message play once. It also means that a point
    // index must stay below 32.
    if (LoadU32(list + map_point::kFired) & (1u << i)) continue;
    const std::uint32_t p = list + map_point::kStride * i;
    if (LoadF32(p + map_point::kRadius) > DistanceXZ(player, p)) {
      QueueRandomMessageId(LoadS32(p + map_point::kKind), 1, 0);
      SetBits(list + map_point::kFired, 1u << i);
    }
  }
}

void CheckRouteCheckpoint(std::uint32_t unit_index) {
  const std::uint32_t list = LoadU32(block_word::kRoutePoints);
  const std::uint32_t count = BoundedCount(LoadS32(list + route_point::kCount), route_point::kCapacity,
                                           "flight:route-point-count", "Route point list");
  const std::uint32_t next = LoadU32(list + route_point::kNext);
  // Covers an empty list as well as a finished route. Points count strictly in order: flying
  // through point 3 does nothing while next is 2.
  if (next >= count) return;
  if (unit_index >= kUnitLimit) {
    LogOnce("flight:route-unit", platform::kLogWarn, "game",
            "Route checkpoint asked for unit %u, outside the unit table", unit_index);
    return;
  }
  const std::uint32_t p = list + route_point::kStride * next;
  if (LoadF32(p + route_point::kRadius) > DistanceXZ(UnitAt(unit_index), p)) {
    QueueRandomMessageId(LoadS32(list + route_point::kMessages + 4 * next), 1, 0);
    StoreU32(list + route_point::kNext, next + 1);
  }
}

void CheckUnitTriggerPoints() {
  // Spreads the work over frames by testing one trigger against one unit in 32 per call.
  const std::uint32_t list = LoadU32(block_word::kUnitTriggers);
  const std::uint32_t count = BoundedCount(LoadS32(list + trigger_point::kCount), trigger_point::kCapacity,
                                           "flight:unit-trigger-count", "Unit trigger list");
  // Also prevents a division by zero in the modulo below.
  if (count == 0) return;
  const std::uint32_t frame = LoadU32(Work() + flight_area::kSimFrames);
  // Frame 70 with 3 triggers gives 70 / 32 % 3 = 2 and a first unit of 70 % 32 = 6, followed by
  // 38, 70 and so on. One trigger meets the whole unit table over 32 frames, and the cycle through
  // 3 triggers takes 96. It relies on being called on successive frames.
  const std::uint32_t k = frame / 32 % count;
  if (LoadU32(list + trigger_point::kFired) & (1u << k)) return;
  const std::uint32_t p = list + trigger_point::kStride * k;
  const std::uint32_t units = UnitCount();
  for (std::uint32_t i = frame % 32; i < units; i += 32) {
    const std::uint32_t unit = UnitAt(i);
    if (!(LoadU32(unit + kUnitStateFlags) & kUnitActive) || LoadU8(unit + kUnitType) != 96) continue;
    if (DistanceXZ(unit, p) < LoadF32(p + trigger_point::kRadius)) {
      QueueRandomMessageId(LoadS32(list + trigger_point::kMessages + 4 * k), 1, 0);
      SetBits(list + trigger_point::kFired, 1u << k);
    }
  }
}

// --- Time log -----------------------------------------------------------------------------------

void AppendTimeLogEntry(std::uint32_t time, std::uint32_t value) {
  // Entries are 4 bytes: a 16-bit half time, then a 16-bit value. When the log is full, new
  // entries are dropped.
  const std::int32_t n = LoadS32(time_log::kWriteCount);
  const std::int32_t capacity = LoadS32(time_log::kCapacity);
  if (n >= capacity) return;
  StoreU32(time_log::kWriteCount, static_cast<std::uint32_t>(n + 1));
  const std::uint32_t log = LoadU32(time_log::kWrittenLog);
  const std::uint32_t entry = log + 4 * static_cast<std::uint32_t>(n);
  // Halving doubles the span that fits in 16 bits, at the cost of the lowest bit: times 1200 and
  // 1201 are both stored as 600.
  StoreU16(entry, static_cast<std::uint16_t>(static_cast<std::int32_t>(time) / 2));
  StoreU16(entry + 2, static_cast<std::uint16_t>(value));
  // Writes an end mark after the newest entry, which the next append overwrites. Its time of 65535
  // lies beyond the halved time of a normal read, so ReadTimeLogAt keeps returning the last real
  // value. The final slot has no room for a mark after it.
  if (n + 1 < capacity) {
    StoreU16(entry + 4, 0xFFFF);
    StoreU16(entry + 6, 0xFFFF);
  }
}

std::uint32_t ReadTimeLogAt(std::uint32_t time) {
  // The cursor names the next entry to come due and moves forward by at most one per call, so
  // times should rise from call to call. With entries (10, 5) and (20, 7), time 18 returns 0, time
  // 20 returns 5 and advances, and time 30 still returns 5.
  const std::int32_t c = LoadS32(time_log::kReadCursor);
  const std::uint32_t log = LoadU32(time_log::kReadLog);
  const std::uint32_t entry = log + 4 * static_cast<std::uint32_t>(c);
  if (static_cast<std::int32_t>(time) / 2 < static_cast<std::int32_t>(LoadU16(entry))) {
    // The halfword just before this entry is the value of the previous one. Entry 0 has no
    // predecessor, so the result is 0 until its time comes.
    return c == 0 ? 0 : LoadU16(entry - 2);
  }
  // Stops at the last slot so that later reads stay inside the log; from then on that slot's value
  // is returned repeatedly.
  if (c < LoadS32(time_log::kCapacity) - 1) StoreU32(time_log::kReadCursor, static_cast<std::uint32_t>(c + 1));
  return LoadU16(entry + 2);
}

}  // namespace tavo::game
