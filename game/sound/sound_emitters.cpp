// Sound emitters and listeners: slot binding, the unit and missile emitters,
// the engine rumble and layers of the two nearest units, fly-bys and the
// Doppler pitch.
#include "sound/sound_emitters.h"

#include <algorithm>
#include <array>

#include "flight/flight_frame.h"
#include "flight/flight_work_area.h"
#include "flight/unit_records.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/menu_page.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/positional_sound.h"
#include "sound/sound.h"
#include "translated_registry.h"
#include "vu0_math.h"
#include "world/terrain/terrain_height.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace ea = emitter_addr;
namespace eb = emitter_block;
namespace es = emitter_slot;
namespace er = engine_record;
namespace src = emitter_source;
namespace lf = listener_field;

// Shared by the unit loops here and by BindEmitterSlots, which keeps its working arrays at
// kMissileSlotCount entries for both groups. The missile count must therefore stay the larger of
// the two, or those arrays need a new size.
constexpr std::uint32_t kUnitSlotCount = 4;
constexpr std::uint32_t kMissileSlotCount = 5;
constexpr std::uint32_t kEngineRecordCount = 4;
constexpr std::uint32_t kMissileCount = 32;
constexpr std::uint32_t kPlayers = 2;
// Marks an empty slot or a descriptor without a source. It goes into guest words as 0xFFFFFFFF, so
// it has to be read back with a signed load to compare equal.
constexpr std::int32_t kNone = -1;

// Flight fields this layer reads.
constexpr std::uint32_t kMissionStateWord = 0x4104F4u;
constexpr std::uint32_t kMissionFlagsOffset = 32;
constexpr std::uint32_t kMissionFlagHighGround = 0x1000000u;
constexpr std::uint32_t kMissionFlagLowGround = 0x2000000u;
constexpr std::uint32_t kMissionFlagAircraftSounds = 0x10000000u;
constexpr std::uint32_t kStepOffset = 14;  // MainContext current step (u16)
constexpr std::uint32_t kReplayStep = 17;
constexpr std::uint32_t kUnitPlayerFlag = 0x1000000u;  // unit +76
constexpr std::uint32_t kListenerPreviousPositions = 96;  // unit table header, 16 per player
// Each player's 20 bytes are five pointers to source descriptors, one per missile slot.
// UpdateSoundListeners fills the descriptors and hands the list to BindEmitterSlots.
constexpr std::uint32_t kMissileDescriptors = 36;         // 20 per player
constexpr std::uint32_t kViewCameraVector = 176;          // flight work area: view 0's camera
// Missiles of the weapon area.
constexpr std::uint32_t kWeaponAreaWord = 0x4106ACu;
constexpr std::uint32_t kMissiles = 0x4000;
constexpr std::uint32_t kMissileBytes = 96;
// One bit per missile: bit j set means record j, at kMissiles + 96 * j, is in use.
constexpr std::uint32_t kMissilesUsed = 35368;
constexpr std::uint32_t kMissileAngles = 16;
constexpr std::uint32_t kMissileVelocity = 32;
constexpr std::uint32_t kMissileOwner = 88;
constexpr std::uint32_t kMissileFlags = 92;
// The players' flight sound records: the aircraft's bank id at +172.
constexpr std::uint32_t kFlightSoundRecords = 0x33D7C0u;
constexpr std::uint32_t kFlightSoundRecordBytes = 192;
constexpr std::uint32_t kAircraftBank = 172;
// Kind record fields.
constexpr std::uint32_t kKindBank = 0, kKindSound = 2, kKindScale = 4, kKindBase = 8, kKindBehind = 12,
                        kKindFront = 16;
constexpr std::uint32_t kLayerABank = 20, kLayerASound = 22, kLayerAScale = 24, kLayerABase = 28,
                        kLayerAFront = 32, kLayerABehind = 36;
constexpr std::uint32_t kLayerBBank = 40, kLayerBSound = 42, kLayerBScale = 44, kLayerBBase = 48,
                        kLayerBBehind = 52, kLayerBFront = 56;
constexpr std::uint32_t kFlyByAlternation = 60;  // two s16
constexpr std::uint32_t kRumbleScale = 64, kRumbleBase = 68;
// Two fly-by sets lie back to back in a kind record: a radius, then three band records. The first
// set's bands start at 76 and take 3 * 40 bytes, which ends at 196, where the second radius sits.
constexpr std::uint32_t kFlyByRadius[2] = {72, 196};
constexpr std::uint32_t kFlyByBands[2] = {76, 200};
constexpr std::uint32_t kBandBytes = 40;
// Fly-by band record fields.
constexpr std::uint32_t kBandBank = 0, kBandSounds = 2, kBandRange = 8, kBandScales = 12, kBandBase = 24,
                        kBandThresholds = 28;
// One past the last variant, so it must not be used as an index: a scale at 12 + 4 * 3 would be
// the base at 24, and a threshold at 28 + 4 * 3 lies beyond the 40-byte band.
constexpr std::uint32_t kNoVariant = 3;
// Player aircraft kinds of the replay step.
constexpr std::uint32_t kKindPlayerAircraft = 10;
constexpr std::uint32_t kKindPlayerOther = 1;

std::uint32_t Block(std::uint32_t player) { return ea::kBlocks + ea::kBlockBytes * player; }
std::uint32_t UnitSlot(std::uint32_t block, std::uint32_t i) {
  return block + eb::kUnitSlots + eb::kSlotBytes * i;
}
std::uint32_t MissileSlot(std::uint32_t block, std::uint32_t i) {
  return block + eb::kMissileSlots + eb::kSlotBytes * i;
}
std::uint32_t EngineRecord(std::uint32_t block, std::uint32_t i) {
  return block + eb::kEngineRecords + eb::kEngineBytes * i;
}
std::uint32_t Header() { return LoadU32(kUnitTableHeaderAddressWord); }
std::uint32_t MissionFlags() { return LoadU32(LoadU32(kMissionStateWord) + kMissionFlagsOffset); }
bool InReplayStep() { return LoadU16(GetMainContextAddress() + kStepOffset) == kReplayStep; }
std::int32_t AircraftBank(std::uint32_t player) {
  return LoadS32(kFlightSoundRecords + kFlightSoundRecordBytes * player + kAircraftBank);
}

// Float levels go to the requests truncated toward zero.
std::int32_t Level(float level) { return FpuFloatToInt(level); }
float Clamp(float x, float low, float high) { return x < low ? low : (x > high ? high : x); }

// A guest record of `size` bytes lies wholly in guest RAM.
bool InRam(std::uint32_t address, std::uint32_t size) {
  // The sum is formed in 64 bits so that an address near the top of the 32-bit range cannot wrap
  // round and pass the check.
  return address < guest::kGuestRamSize && std::uint64_t{address} + size <= guest::kGuestRamSize;
}

// The signed left and right levels of `level` panned by a bearing, through
// the two pan factors.
struct Sides {
  float left;
  float right;
};
// The pan factors come back through guest memory, hence the small guest frame. The magnitude flag
// folds negative levels to positive ones; the rumble asks for that, while the body and both engine
// layers keep the sign.
Sides PannedLevels(float bearing, std::int32_t level, std::int32_t base, bool magnitude) {
  GuestFrame f(16);
  BearingToPan(bearing, f.at(0), f.at(4));
  Sides s{PanLevel(LoadF32(f.at(0)), level, base), PanLevel(LoadF32(f.at(4)), level, base)};
  if (magnitude) {
    s.left = s.left < 0.0f ? -s.left : s.left;
    s.right = s.right < 0.0f ? -s.right : s.right;
  }
  return s;
}

Sides Positional(float distance, float range, std::int32_t base, std::uint32_t position, std::uint32_t listener) {
  GuestFrame f(16);
  PositionalLevels(distance, f.at(0), f.at(4), range, base, position, LoadU32(listener + lf::kPosition),
                   LoadU32(listener + lf::kAngles));
  return {LoadF32(f.at(0)), LoadF32(f.at(4))};
}

// The forward speed of a source: its velocity in its own frame (identity
// rotated by its angles, inverted), the third component.
float ForwardSpeed(std::uint32_t slot) {
  const std::uint32_t m = ea::kMatrixScratch, v = ea::kVectorScratch;
  sce::MakeUnitMatrix(m);
  RotateMatrixZXY(m, m, slot + es::kAngles);
  sce::InvertRigidMatrix(m, m);
  sce::TransformVector(v, m, slot + es::kVelocity);
  return LoadF32(v + 8);
}

// 1536 - 64 B clamped to 0..1536: the fine steps the aircraft's low speed
// takes off its sounds' pitch.
std::int32_t SlowPitchDrop(float forward_speed) {
  return Level(Clamp(FpuSub(1536.0f, FpuMul(64.0f, forward_speed)), 0.0f, 1536.0f));
}

// The two fly-by sounds of a unit slot.
void UpdateFlyBys(std::uint32_t slot, std::uint32_t kind_index, std::uint32_t kind, float facing, float distance,
                  std::uint32_t listener, std::uint32_t view) {
  // The band records are not in order of angle: 0 is below the low limit, 1 above the high limit
  // and 2 the range between, both limits included.
  const std::uint32_t band_index =
      facing < LoadF32(ea::kFacingBandLow) ? 0u : (facing > LoadF32(ea::kFacingBandHigh) ? 1u : 2u);
  const float speed = VectorLength(slot + es::kVelocity);
  const float previous = LoadF32(slot + es::kPreviousDistance);
  // Positive while the unit closes in, negative while it recedes, in distance units per update.
  const float approach = FpuSub(previous, distance);
  for (std::uint32_t k = 0; k < 2; ++k) {
    const std::uint32_t request = slot + es::kFlyBy + 80 * k;
    const std::uint32_t state_at = slot + es::kFlyByState + k;
    const std::uint32_t band = kind + kFlyByBands[k] + kBandBytes * band_index;
    std::uint32_t variant = kNoVariant;
    // Kinds 11 and 12 get no variant below a speed of 6, whatever their approach; the other kinds
    // go straight to the threshold tests.
    if ((kind_index != 11 && kind_index != 12) || !(speed < 6.0f)) {
      // The three thresholds must rise. With 2, 4 and 8, an approach of 1 gives no variant, 3
      // gives variant 0, 5 gives variant 1 and 8 or more gives variant 2.
      if (!(approach < LoadF32(band + kBandThresholds))) {
        if (speed < LoadF32(ea::kFlyByMinimumSpeed)) {
          variant = kNoVariant;
        } else if (approach < LoadF32(band + kBandThresholds + 4)) {
          variant = 0;
        } else if (approach < LoadF32(band + kBandThresholds + 8)) {
          variant = 1;
        } else {
          variant = 2;
        }
      }
    }
    // The variant's pitch: its scale per 128 fine steps of approach beyond
    // its threshold. Without a variant the last pitch is kept (the game would
    // read a scale and a threshold from the words beside the band record).
    const auto shift_pitch = [&] {
      if (variant == kNoVariant) return;
      // With a threshold of 4, an approach of 6 and a scale of 640, the pitch moves by 2 * 640 /
      // 128 = 10 fine steps.
      const float over = FpuSub(approach, LoadF32(band + kBandThresholds + 4 * variant));
      const float scale = FpuDiv(LoadF32(band + kBandScales + 4 * variant), 128.0f);
      ShiftSePitch(request, Level(FpuMul(over, scale)), 0);
    };
    const std::uint8_t state = LoadU8(state_at);
    if (state == 1) {
      const Sides s = Positional(distance, static_cast<float>(LoadS32(band + kBandRange)),
                                 LoadS32(band + kBandBase), slot + es::kPosition, listener);
      shift_pitch();
      // A result of -1 ends the fly-by: state 2 keeps it from sounding again until the slot is
      // restarted.
      if (ChangeSeLevels(Level(s.left), Level(s.right), request) == -1) StoreU8(state_at, 2);
    } else if (state == 0) {
      const float radius = LoadF32(kind + kFlyByRadius[k]);
      // The start needs a crossing: inside the radius now and outside it at the last update. Views
      // 17 and 21 waive the second half, so a unit that is already inside starts as well. Skipping
      // here leaves the state at 0, and the test is repeated at the next update.
      if (!(distance <= radius) || !(previous > radius || view == 17 || view == 21)) continue;
      // A crossing without a variant still uses up the fly-by, so speeding up later inside the
      // radius does not set it off.
      if (variant == kNoVariant) {
        StoreU8(state_at, 2);
        continue;
      }
      const Sides s = Positional(distance, static_cast<float>(LoadS32(band + kBandRange)),
                                 LoadS32(band + kBandBase), slot + es::kPosition, listener);
      std::int32_t sound = LoadU16(band + kBandSounds + 2 * variant);
      const std::uint32_t alternation = kind + kFlyByAlternation + 2 * k;
      const std::int32_t alt = LoadS16(alternation);
      // The word flips between 0 and 1, so successive starts take the variant's sound and the one
      // after it in turn. A negative word switches this off. It lives in the kind record, so units
      // of the same kind share the turn.
      if (alt >= 0) {
        sound += alt;
        StoreS16(alternation, alt == 0 ? 1 : 0);
      }
      StopSoundRequest(request);
      StartSe(LoadS16(band + kBandBank), sound, Level(s.left), Level(s.right), request, 255);
      shift_pitch();
      StoreU8(state_at, 1);
    }
  }
}

// The engine records used this frame ordered by distance, nearest first: a
// record moves behind a later one only when it is strictly farther.
std::array<std::uint32_t, kEngineRecordCount> NearestRecords(std::uint32_t block, std::uint32_t used) {
  std::array<std::uint32_t, kEngineRecordCount> order{};
  for (std::uint32_t i = 0; i < kEngineRecordCount; ++i) order[i] = EngineRecord(block, i);
  for (std::uint32_t i = 0; i < used; ++i)
    for (std::uint32_t j = i + 1; j < used; ++j)
      if (LoadF32(order[i] + er::kDistance) > LoadF32(order[j] + er::kDistance)) std::swap(order[i], order[j]);
  return order;
}

// The distant rumble and the two engine layers of the two nearest units.
void UpdateEngineSounds(std::uint32_t block, std::uint32_t used) {
  const auto order = NearestRecords(block, used);
  const std::uint32_t heard = std::min<std::uint32_t>(used, 2);
  for (std::uint32_t i = 0; i < kEngineRecordCount; ++i) {
    const std::uint32_t rec = order[i];
    if (i < heard) {
      const std::uint32_t kind = LoadU32(rec + er::kKindRecord);
      const float distance = LoadF32(rec + er::kDistance);
      const float bearing = LoadF32(rec + er::kPanAngle);
      // The level falls in a straight line from 255: with a scale of 20, a distance of 1000 gives
      // 255 - 50 = 205.
      const std::int32_t level = Level(FpuSub(255.0f, FpuDiv(distance, LoadF32(kind + kRumbleScale))));
      const Sides s = PannedLevels(bearing, level, LoadS32(kind + kRumbleBase), true);
      if (LoadS16(rec + er::kRumbleStarted) != 0) {
        ChangeSeLevels(Level(s.left), Level(s.right), rec + er::kRumble);
      } else {
        StopSoundRequest(rec + er::kRumble);
        StartSe(10, 125, Level(s.left), Level(s.right), rec + er::kRumble, 255);
        StoreS16(rec + er::kRumbleStarted, 1);
      }
      // One note, 128 fine steps, lower for each 1000 units of distance: 2500 units give -320.
      ShiftSePitch(rec + er::kRumble, -Level(FpuMul(FpuDiv(distance, 1000.0f), 128.0f)), 0);
    } else {
      StopSoundRequest(rec + er::kRumble);
      StoreS16(rec + er::kRumbleStarted, 0);
    }
  }
  const float layer_scale = LoadF32(ea::kLayerFacingScale);
  for (std::uint32_t i = 0; i < kEngineRecordCount; ++i) {
    const std::uint32_t rec = order[i];
    if (i >= heard) {
      StopSoundRequest(rec + er::kLayerA);
      StopSoundRequest(rec + er::kLayerB);
      StoreS16(rec + er::kLayersStarted, 0);
      continue;
    }
    const std::uint32_t kind = LoadU32(rec + er::kKindRecord);
    const float distance = LoadF32(rec + er::kDistance);
    const float facing = LoadF32(rec + er::kFacing);
    const float bearing = LoadF32(rec + er::kPanAngle);
    const float a_front = LoadF32(kind + kLayerAFront), a_behind = LoadF32(kind + kLayerABehind);
    // A straight blend over the facing angle: 0, where the unit points away from the listener,
    // gives the behind factor and layer_scale gives the front one. With behind 0.5 and front 1,
    // half of layer_scale gives 0.75. Equal factors skip the arithmetic and are used exactly as
    // stored.
    const float a_factor =
        a_front == a_behind
            ? a_front
            : FpuAdd(a_behind, FpuDiv(FpuMul(FpuSub(a_front, a_behind), facing), layer_scale));
    const std::int32_t a_level =
        Level(FpuMul(FpuSub(255.0f, FpuDiv(distance, LoadF32(kind + kLayerAScale))), a_factor));
    const float b_behind = LoadF32(kind + kLayerBBehind), b_front = LoadF32(kind + kLayerBFront);
    // The same blend as for layer A, worked from the front end. The two forms can round
    // differently, so merging them could alter the levels.
    const float b_factor =
        b_behind == b_front
            ? b_behind
            : FpuAdd(b_front,
                     FpuDiv(FpuMul(FpuSub(b_behind, b_front), FpuSub(layer_scale, facing)), layer_scale));
    const std::int32_t b_level =
        Level(FpuMul(FpuSub(255.0f, FpuDiv(distance, LoadF32(kind + kLayerBScale))), b_factor));
    const Sides a = PannedLevels(bearing, a_level, LoadS32(kind + kLayerABase), false);
    const Sides b = PannedLevels(bearing, b_level, LoadS32(kind + kLayerBBase), false);
    // One fine step lower for each 10 units of distance, so 1280 units make a full note.
    const std::int32_t drop = -Level(FpuDiv(distance, 10.0f));
    if (LoadS16(rec + er::kLayersStarted) != 0) {
      // The Doppler shift starts from the pitch the request holds, so it runs before the distance
      // drop. Both are left out when the level change returns -1.
      if (ChangeSeLevels(Level(a.left), Level(a.right), rec + er::kLayerA) != -1) {
        ApplyDopplerPitch(FpuSub(LoadF32(rec + er::kPreviousDistance), distance), rec + er::kLayerA);
        ShiftSePitch(rec + er::kLayerA, drop, 1);
      }
      ChangeSeLevels(Level(b.left), Level(b.right), rec + er::kLayerB);
      // The game lowers layer A's pitch a second time here (layer B keeps
      // its pitch).
      ShiftSePitch(rec + er::kLayerA, drop, 1);
    } else {
      // Starting sets levels only; the Doppler shift and the distance drop first come in at the
      // next update, through the branch above.
      StartSe(LoadS16(kind + kLayerABank), LoadS16(kind + kLayerASound), Level(a.left), Level(a.right),
              rec + er::kLayerA, 255);
      StartSe(LoadS16(kind + kLayerBBank), LoadS16(kind + kLayerBSound), Level(b.left), Level(b.right),
              rec + er::kLayerB, 255);
      StoreS16(rec + er::kLayersStarted, 1);
    }
  }
}

// The player aircraft's own sounds of the replay step, on a continuing slot:
// low altitude, slowing down, cockpit, body and reverb depth.
void UpdatePlayerAircraftSlot(std::uint32_t block, std::uint32_t slot, std::uint32_t player, float forward_speed,
                              float distance, Sides body, std::uint32_t view, bool& reverb_done) {
  const std::uint32_t flags = MissionFlags();
  const bool high_ground = (flags & kMissionFlagHighGround) != 0;
  // Heights grow downward along the second axis: the height below is negative above the ground,
  // and taking the minimum with -960 or -96 raises the ground to at least that altitude.
  float ground = GetTerrainHeight(LoadU32(kTerrainMapWord), slot + es::kPosition);
  if (high_ground) ground = std::min(ground, -960.0f);
  if (flags & kMissionFlagLowGround) ground = std::min(ground, -96.0f);
  const float height = FpuSub(LoadF32(slot + es::kPosition + 4), ground);
  const std::uint32_t remembered_at = block + eb::kRememberedSpeed + 4 * (player & 1u);
  const float remembered = LoadF32(remembered_at);
  const std::int32_t bank = AircraftBank(player);
  if (flags & kMissionFlagAircraftSounds) {
    // Full up to 1000 units above the ground and gone at 1100; an altitude of 1050 gives 0.5.
    const float low = Clamp(FpuSub(1.0f, FpuDiv(FpuSub(-height, 1000.0f), 100.0f)), 0.0f, 1.0f);
    // Grows as the aircraft slows: 0 from a speed of 12, 0.5 at 8, 1 at 4. It has no upper limit
    // of its own and reaches 1.5 at standstill, so the products below are clamped to 255.
    const float slow = std::max(0.0f, FpuSub(1.0f, FpuMul(FpuSub(forward_speed, 4.0f), 0.125f)));
    ChangeSeLevels(Level(Clamp(FpuMul(FpuMul(slow, body.left), low), 0.0f, 255.0f)),
                   Level(Clamp(FpuMul(FpuMul(slow, body.right), low), 0.0f, 255.0f)), block + eb::kLowAltitude);
    // At a speed of 8 the drop of 1024 cancels the raise and the pitch is unshifted; at 24 it is
    // eight notes up, at standstill four notes down.
    ShiftSePitch(block + eb::kLowAltitude, 1024 - SlowPitchDrop(forward_speed), 0);
    const float slow_speed = LoadF32(ea::kSlowSpeed);
    const bool near_ground = height > -30.0f;
    // Sounds once, at the update in which the speed falls below the limit, and only if the
    // aircraft is then less than 30 units up. A fall below the limit higher up is not made good
    // later, because the remembered speed moves on regardless.
    if (forward_speed < slow_speed && !(remembered < slow_speed) && near_ground)
      StartSe(bank, 7, Level(body.left), Level(body.right), sound_addr::kPlaySeRequest, 255);
    const float threshold = high_ground ? 11.0f : 10.0f;
    // Unlike the test above, this one is latched: falling below the threshold arms it, and it
    // waits until the aircraft is near the ground or the speed is back at the threshold. The armed
    // word lies outside the emitter blocks, so both players share it.
    if (!(forward_speed < threshold)) {
      StoreU32(ea::kSpeedChangeArmed, 0);
    } else if (!(remembered < threshold)) {
      StoreU32(ea::kSpeedChangeArmed, 1);
    }
    if (LoadU32(ea::kSpeedChangeArmed) != 0 && near_ground) {
      StartSe(10, high_ground ? 148 : 147, Level(body.left), Level(body.right), block + eb::kSpeedChange, 255);
      ShiftSePitch(block + eb::kSpeedChange, high_ground ? 0 : 300, 0);
      StoreU32(ea::kSpeedChangeArmed, 0);
    }
    // Near the ground the body sound sinks with speed, to 0.75 at a speed of 5 and to half at
    // standstill. This comes after the one-shot sounds so that they start at the full body levels.
    if (forward_speed < 10.0f && near_ground) {
      const float f = FpuAdd(0.5f, FpuDiv(FpuMul(0.5f, forward_speed), 10.0f));
      body.left = FpuMul(body.left, f);
      body.right = FpuMul(body.right, f);
    }
  }
  // Outside views 1 and 19 the cockpit sound is set to level 0 and not stopped, so it can be
  // brought back by a level change alone.
  const std::int32_t cockpit = (view == 1 || view == 19) ? 200 : 0;
  ChangeSeLevels(cockpit, cockpit, block + eb::kCockpit);
  if (ChangeSeLevels(Level(body.left), Level(body.right), slot + es::kBody) != -1) {
    ApplyDopplerPitch(FpuSub(LoadF32(slot + es::kPreviousDistance), distance), slot + es::kBody);
    if (!reverb_done) {
      const float k8 = LoadF32(ea::kReverbHeightOffset), k9 = LoadF32(ea::kReverbHeightFactor);
      // On the ground the depth equals the height factor; it falls in a straight line to 0 at an
      // altitude equal to the height offset and is held at 0 above that.
      const std::int32_t depth = Level(Clamp(FpuDiv(FpuMul(FpuAdd(height, k8), k9), k8), 0.0f, 32767.0f));
      SetReverbDepth(0, depth, depth);
      reverb_done = true;
    }
  }
  // Stored last, because both speed tests above compare this update's speed with the previous one.
  StoreF32(remembered_at, forward_speed);
}

// Works from the vectors that BindEmitterSlots copied into the slots. Each occupied slot also
// fills one engine record, and only after the loop, when all distances are known, can
// UpdateEngineSounds pick the nearest two.
void UpdateUnitEmitters(std::uint32_t block, std::uint32_t listener) {
  const std::uint32_t flags = LoadU32(listener + lf::kFlags);
  const std::uint32_t view = flags & 0x7Fu;
  const bool replay = InReplayStep();
  // A changed view restarts every occupied slot, as does bit 7 of the listener's flags in the
  // replay step. The block's id still holds the previous update's view because UpdateSoundEmitters
  // writes it after this call.
  const bool restart =
      LoadS16(block + eb::kListenerId) != static_cast<std::int32_t>(view) || (replay && (flags & 0x80u) != 0);
  // Distances are taken from this point, while facing and bearing use the listener's position and
  // angles, so the two addresses must not be swapped or merged.
  const std::uint32_t hearing = LoadU32(listener + lf::kDistancePosition);
  std::uint32_t used = 0;
  bool player_bound = false;
  bool reverb_done = false;
  for (std::uint32_t i = 0; i < kUnitSlotCount; ++i) {
    const std::uint32_t slot = UnitSlot(block, i);
    const std::int32_t source = LoadS32(slot + es::kSource);
    if (source == kNone) {
      StopSoundRequest(slot + es::kBody);
      continue;
    }
    // Sources 0 and 1 count as players only in the replay step; elsewhere they use the kind stored
    // in the slot, like any other unit.
    const bool player_slot = replay && source >= 0 && source < static_cast<std::int32_t>(kPlayers);
    const std::uint32_t player = static_cast<std::uint32_t>(source);
    std::uint32_t kind_index;
    if (player_slot) {
      const std::uint16_t mask = LoadU16(block + eb::kPlayerMask);
      if (LoadU32(UnitRecordAt(player) + unit_rec::kFlagsB) & kUnitPlayerFlag) {
        StoreU16(block + eb::kPlayerMask, static_cast<std::uint16_t>(mask & ~(1u << player)));
        kind_index = kKindPlayerAircraft;
        const std::uint32_t record = ea::kKinds + ea::kKindBytes * kind_index;
        // Written before the record is read below, so that this slot's body start uses the bank of
        // its own aircraft. The record is shared, so a second player slot overwrites it.
        StoreS16(record + kKindBank, AircraftBank(player));
        StoreS16(record + kLayerABank, AircraftBank(player));
      } else {
        StoreU16(block + eb::kPlayerMask, static_cast<std::uint16_t>(mask | (1u << player)));
        kind_index = kKindPlayerOther;
      }
      player_bound = true;
    } else {
      kind_index = LoadU32(slot + es::kKind);
    }
    const std::uint32_t kind = ea::kKinds + ea::kKindBytes * kind_index;

    float scale = LoadF32(kind + kKindScale);
    // Doubling the scale halves the loss over distance: with a scale of 10, a distance of 1000
    // gives 205 instead of 155.
    if (replay) scale = FpuMul(scale, 2.0f);
    const float distance = Distance3(slot + es::kPosition, hearing);
    const float facing = SourceFacingAngle(LoadU32(listener + lf::kPosition), LoadU32(listener + lf::kAngles),
                                           slot + es::kPosition, slot + es::kAngles);
    const float bearing =
        SourceBearing(slot + es::kPosition, LoadU32(listener + lf::kPosition), LoadU32(listener + lf::kAngles));
    const float forward_speed = player_slot ? ForwardSpeed(slot) : 0.0f;
    const float previous = LoadF32(slot + es::kPreviousDistance);

    // Records are numbered by occupied slot, without gaps: if slot 0 is empty, slot 1 fills record
    // 0. UpdateEngineSounds relies on the first `used` records being the valid ones.
    const std::uint32_t rec = EngineRecord(block, used++);
    StoreU32(rec + er::kSource, static_cast<std::uint32_t>(source));
    StoreF32(rec + er::kPanAngle, bearing);
    StoreF32(rec + er::kFacing, facing);
    StoreF32(rec + er::kDistance, distance);
    StoreF32(rec + er::kPreviousDistance, previous);
    StoreF32(rec + er::kForwardSpeed, forward_speed);
    StoreU32(rec + er::kKindRecord, kind);

    const float level0 = FpuSub(255.0f, FpuDiv(distance, scale));
    const float behind = LoadF32(kind + kKindBehind), front = LoadF32(kind + kKindFront);
    float w = behind;
    if (behind != front) {
      const float k = LoadF32(ea::kFacingScale);
      // Gives the behind weight at a facing of 0 and the front weight at a facing of k, with a
      // straight blend between them.
      w = FpuAdd(front, FpuDiv(FpuMul(FpuSub(behind, front), FpuSub(k, facing)), k));
    }
    const std::int32_t level = Level(FpuMul(level0, w));
    const Sides body = PannedLevels(bearing, level, LoadS32(kind + kKindBase), false);

    // The new mark is set and cleared by BindEmitterSlots, not here, so a slot goes on restarting
    // at each update until the next binding finds its source again.
    if (!restart && LoadU8(slot + es::kNew) == 0) {
      if (!player_slot) {
        if (ChangeSeLevels(Level(body.left), Level(body.right), slot + es::kBody) != -1)
          ApplyDopplerPitch(FpuSub(previous, distance), slot + es::kBody);
      } else {
        UpdatePlayerAircraftSlot(block, slot, player, forward_speed, distance, body, view, reverb_done);
      }
      UpdateFlyBys(slot, kind_index, kind, facing, distance, listener, view);
    } else {
      StopSoundRequest(slot + es::kBody);
      StartSe(LoadU8(kind + kKindBank), LoadU8(kind + kKindSound), Level(body.left), Level(body.right),
              slot + es::kBody, 255);
      if (player_slot) {
        const std::int32_t bank = AircraftBank(player);
        if (MissionFlags() & kMissionFlagAircraftSounds) {
          // Low-altitude and cockpit sounds start silent; UpdatePlayerAircraftSlot raises their
          // levels from the next update on.
          StartSe(bank, 0, 0, 0, block + eb::kLowAltitude, 255);
          ShiftSePitch(slot + es::kBody, -SlowPitchDrop(forward_speed), 0);
        }
        StartSe(bank, 8, 0, 0, block + eb::kCockpit, 255);
        // Seeds the speed memory, so that the first continuing update does not take an old value
        // for a fall through one of the speed limits.
        StoreF32(block + eb::kRememberedSpeed + 4 * (player & 1u), forward_speed);
      }
      StoreU8(slot + es::kFlyByState, 0);
      StoreU8(slot + es::kFlyByState + 1, 0);
      // Clearing both flags makes the UpdateEngineSounds call at the end of this update start the
      // record's sounds, if it is among the nearest two, where it would otherwise only change
      // their levels.
      StoreS16(rec + er::kRumbleStarted, 0);
      StoreS16(rec + er::kLayersStarted, 0);
    }
    // Comes after the Doppler shift and the fly-bys, which both need the distance of the last
    // update.
    StoreF32(slot + es::kPreviousDistance, distance);
  }
  // No player slot was found in this pass, so nothing else would bring the cockpit sound down.
  if (!player_bound) StopSoundRequest(block + eb::kCockpit);
  UpdateEngineSounds(block, used);
}

// A missile slot has a single sound with the same three states as a unit's fly-by. It is set off
// by the distance falling through kMissileNear between two updates.
void UpdateMissileEmitters(std::uint32_t block, std::uint32_t listener) {
  const bool restart_request = (LoadU32(listener + lf::kFlags) & 0x80u) != 0;
  const std::uint32_t hearing = LoadU32(listener + lf::kDistancePosition);
  const float near = LoadF32(ea::kMissileNear);
  for (std::uint32_t i = 0; i < kMissileSlotCount; ++i) {
    const std::uint32_t slot = MissileSlot(block, i);
    if (LoadS32(slot + es::kSource) == kNone) continue;
    const float distance = Distance3(slot + es::kPosition, hearing);
    const float previous = LoadF32(slot + es::kPreviousDistance);
    const std::uint32_t request = slot + es::kFlyBy;
    // A new slot under a restart request only gets its state back to 0 here; the start is left to
    // a later update, when the stored distance gives the crossing test a basis.
    if (LoadU8(slot + es::kNew) != 0 && restart_request) {
      StoreU8(slot + es::kFlyByState, 0);
    } else if (distance < near && previous > near) {
      const Sides s = Positional(distance, 30.0f, 80, slot + es::kPosition, listener);
      const std::uint8_t state = LoadU8(slot + es::kFlyByState);
      if (state == 1) {
        ChangeSeLevels(Level(s.left), Level(s.right), request);
      } else if (state == 0) {
        StartSe(10, 25, Level(s.left), Level(s.right), request, 255);
        StoreU8(slot + es::kFlyByState, 1);
      }
    } else if (previous < LoadF32(ea::kMissileEnd)) {
      StopSoundRequest(request);
      StoreU8(slot + es::kFlyByState, 2);
    }
    StoreF32(slot + es::kPreviousDistance, distance);
  }
}

}  // namespace

// Matches a list of source descriptors to fixed slots so that a continuing sound stays on its
// request. With slots holding 3, 7, none, none and a list of 7, 9, none, none, source 7 stays in
// slot 1, 9 becomes new in slot 0 and the empty entries clear slots 2 and 3. Group 0 is units,
// group 1 missiles; another group changes nothing and still returns 1.
std::int32_t BindEmitterSlots(std::uint32_t block, std::uint32_t list, std::uint32_t group) {
  std::uint32_t count, first, table_size;
  if (group == 0) {
    count = kUnitSlotCount;
    first = eb::kUnitSlots;
    table_size = kUnitRecordCount;
  } else if (group == 1) {
    count = kMissileSlotCount;
    first = eb::kMissileSlots;
    table_size = kMissileCount;
  } else {
    return 1;
  }
  // The two tables are working marks for one call, shared by both groups and all blocks. They must
  // be cleared first, or slots taken in an earlier call would look occupied.
  for (std::uint32_t k = 0; k < kMissileSlotCount; ++k) {
    StoreU32(ea::kSourceToSlot + 4 * k, 0);
    StoreU32(ea::kSlotToSource + 4 * k, 0);
  }
  // The descriptors come from the HUD and the listener update; one outside
  // guest RAM, or naming a source outside its table, counts as no source.
  std::array<std::uint32_t, kMissileSlotCount> descriptors{};
  std::array<std::int32_t, kMissileSlotCount> sources{};
  for (std::uint32_t k = 0; k < count; ++k) {
    descriptors[k] = LoadU32(list + 4 * k);
    sources[k] = kNone;
    if (!InRam(descriptors[k], 20)) {
      LogOnce("sound:emitter-descriptor", platform::kLogWarn, "game",
              "BindEmitterSlots: descriptor 0x%08X lies outside guest RAM (no source)", descriptors[k]);
      // Zero tells the second pass that there is no descriptor to read a kind from.
      descriptors[k] = 0;
      continue;
    }
    const std::int32_t index = LoadS32(descriptors[k] + src::kIndex);
    if (index != kNone && (index < 0 || static_cast<std::uint32_t>(index) >= table_size)) {
      LogOnce("sound:emitter-source", platform::kLogWarn, "game",
              "BindEmitterSlots: source %d outside its table of %u (no source)", index, table_size);
      continue;
    }
    sources[k] = index;
  }
  const auto slot_at = [&](std::uint32_t s) { return block + first + eb::kSlotBytes * s; };
  const auto copy_vectors = [&](std::uint32_t d, std::uint32_t slot) {
    CopyGuestBytes(slot + es::kVelocity, LoadU32(d + src::kVelocity), 16);
    CopyGuestBytes(slot + es::kAngles, LoadU32(d + src::kAngles), 16);
    CopyGuestBytes(slot + es::kPosition, LoadU32(d + src::kPosition), 16);
  };
  // Sources already bound keep their slots.
  for (std::uint32_t k = 0; k < count; ++k) {
    if (sources[k] == kNone) continue;
    for (std::uint32_t s = 0; s < count; ++s) {
      const std::uint32_t slot = slot_at(s);
      if (LoadS32(slot + es::kSource) != sources[k]) continue;
      StoreU32(ea::kSourceToSlot + 4 * k, 1);
      StoreU32(ea::kSlotToSource + 4 * s, 1);
      // Only the mark and the vectors are refreshed; the slot's kind stays the one it was bound
      // with.
      StoreU8(slot + es::kNew, 0);
      copy_vectors(descriptors[k], slot);
      break;
    }
  }
  // The others take the first free slots, as new ones.
  for (std::uint32_t k = 0; k < count; ++k) {
    if (LoadU32(ea::kSourceToSlot + 4 * k) != 0) continue;
    for (std::uint32_t s = 0; s < count; ++s) {
      if (LoadU32(ea::kSlotToSource + 4 * s) != 0) continue;
      const std::uint32_t slot = slot_at(s);
      StoreU32(ea::kSourceToSlot + 4 * k, 1);
      StoreU32(ea::kSlotToSource + 4 * s, 1);
      StoreU8(slot + es::kNew, 1);
      StoreU32(slot + es::kSource, static_cast<std::uint32_t>(sources[k]));
      StoreU32(slot + es::kKind, descriptors[k] != 0 ? LoadU32(descriptors[k] + src::kKind) : 0);
      // An emptied slot keeps its old vectors, so readers must check the source first.
      if (sources[k] != kNone) copy_vectors(descriptors[k], slot);
      break;
    }
  }
  return 1;
}

// Binds the unit slots only. The list must hold four descriptor pointers; the missile slots are
// bound from UpdateSoundListeners.
std::int32_t AssignEmitters(std::uint32_t player, std::uint32_t list) {
  if (player >= kPlayers) {
    LogOnce("sound:emitter-player", platform::kLogWarn, "game", "AssignEmitters: player %u has no emitter block",
            player);
    return 1;
  }
  return BindEmitterSlots(Block(player), list, 0);
}

// For each player it settles the hearing position, finds the five nearest missiles in flight,
// writes them into the player's descriptors and binds those to the missile slots.
void UpdateSoundListeners() {
  const std::uint32_t header = Header();
  const std::uint32_t weapons = LoadU32(kWeaponAreaWord);
  // Limited to two because there are only two emitter blocks, whatever count the mission context
  // gives.
  const std::uint32_t players = std::min<std::uint32_t>(LoadU8(LoadU32(kMissionContextWord) + 37), kPlayers);
  const bool replay = InReplayStep();
  GuestFrame f(176);
  const std::uint32_t position = f.at(0), velocity = f.at(16), distances = f.at(32), indices = f.at(64);
  for (std::uint32_t p = 0; p < players; ++p) {
    std::uint32_t skipped_owner;
    if (replay) {
      const std::uint32_t previous = header + kListenerPreviousPositions + 16 * p;
      CopyGuestBytes(position, GetFlightWorkAreaAddress() + kViewCameraVector, 16);
      // In the replay step the velocity is the camera's movement since the last call, so the
      // subtraction has to come before the stored position is replaced.
      for (std::uint32_t c = 0; c < 4; ++c)
        StoreF32(velocity + 4 * c, FpuSub(LoadF32(position + 4 * c), LoadF32(previous + 4 * c)));
      CopyGuestBytes(previous, position, 16);
      // Matches neither player index, so the missiles of both players stay in the search.
      skipped_owner = 255;
    } else {
      const std::uint32_t unit = UnitRecordAt(p);
      CopyGuestBytes(position, unit + unit_rec::kPosition, 16);
      CopyGuestBytes(velocity, unit + unit_rec::kVelocity, 16);
      // A player's own missiles are left out of that player's search.
      skipped_owner = p;
    }
    for (std::uint32_t i = 0; i < kMissileSlotCount; ++i) {
      // The starting value is also the hearing limit: a missile at 262144 units or more never gets
      // into the list.
      StoreF32(distances + 4 * i, 262144.0f);
      StoreU32(indices + 4 * i, static_cast<std::uint32_t>(kNone));
    }
    const std::uint32_t used = LoadU32(weapons + kMissilesUsed);
    for (std::uint32_t j = 0; j < kMissileCount; ++j) {
      const std::uint32_t missile = weapons + kMissiles + kMissileBytes * j;
      if (!(used & (1u << j)) || (LoadU8(missile + kMissileFlags) & 1u) ||
          LoadU8(missile + kMissileOwner) == skipped_owner)
        continue;
      const float d = Distance3(missile, position);
      for (std::uint32_t i = 0; i < kMissileSlotCount; ++i) {
        // Strictly nearer, so at equal distance the missile with the lower index stays ahead.
        if (!(d < LoadF32(distances + 4 * i))) continue;
        // Shifts from the end so that no entry is overwritten before it is moved; the farthest one
        // drops out. A missile at 200 entering 100, 300, 500 gives 100, 200, 300, 500.
        for (std::uint32_t m = kMissileSlotCount - 1; m > i; --m) {
          StoreF32(distances + 4 * m, LoadF32(distances + 4 * (m - 1)));
          StoreU32(indices + 4 * m, LoadU32(indices + 4 * (m - 1)));
        }
        StoreF32(distances + 4 * i, d);
        StoreU32(indices + 4 * i, j);
        break;
      }
    }
    const std::uint32_t list = header + kMissileDescriptors + 20 * p;
    for (std::uint32_t i = 0; i < kMissileSlotCount; ++i) {
      const std::uint32_t d = LoadU32(list + 4 * i);
      if (!InRam(d, 20)) continue;  // BindEmitterSlots logs it
      const std::int32_t index = LoadS32(indices + 4 * i);
      // Written even when it is kNone, since that is what makes the binding below empty the slot.
      // The descriptor's pointers are then left as they were.
      StoreU32(d + src::kIndex, static_cast<std::uint32_t>(index));
      if (index == kNone) continue;
      const std::uint32_t missile = weapons + kMissiles + kMissileBytes * static_cast<std::uint32_t>(index);
      // The descriptor holds an address, not a copy; BindEmitterSlots copies the 16 bytes into the
      // slot before this pass ends.
      StoreU32(d + src::kPosition, missile);
      sce::AddVectors(ea::kVectorScratch, velocity, missile + kMissileVelocity);
      StoreU32(d + src::kVelocity, ea::kVectorScratch);
      StoreU32(d + src::kAngles, missile + kMissileAngles);
    }
    // Called even if no missile was found, so that slots from the previous call are released.
    BindEmitterSlots(Block(p), list, 1);
  }
}

// Entry point for one listener per call. Slots should be bound before it runs, as it takes
// sources, positions and new marks as it finds them.
void UpdateSoundEmitters(std::uint32_t listener) {
  const std::uint32_t player = LoadU32(listener + lf::kPlayer);
  if (player >= kPlayers) {
    LogOnce("sound:emitter-listener", platform::kLogWarn, "game",
            "UpdateSoundEmitters: listener 0x%08X names player %u (no emitter block)", listener, player);
    return;
  }
  const std::uint32_t block = Block(player);
  StoreU32(listener + lf::kBlock, block);
  UpdateUnitEmitters(block, listener);
  UpdateMissileEmitters(block, listener);
  // Kept until both updates are done, because UpdateUnitEmitters detects a change of view by
  // comparing against the old value.
  StoreS16(block + eb::kListenerId, static_cast<std::int32_t>(LoadU32(listener + lf::kFlags) & 0x7Fu));
}

// Stops the requests of both blocks, used or not, and empties the unit slots. The next binding
// then finds no match, marks the units as new and so has their sounds started from the beginning.
void ResetSeChannels() {
  for (std::uint32_t p = 0; p < kPlayers; ++p) {
    const std::uint32_t block = Block(p);
    for (std::uint32_t i = 0; i < kUnitSlotCount; ++i) {
      const std::uint32_t slot = UnitSlot(block, i);
      StopSoundRequest(slot + es::kBody);
      StopSoundRequest(slot + es::kFlyBy);
      StopSoundRequest(slot + es::kFlyBy + 80);
    }
    for (std::uint32_t i = 0; i < kEngineRecordCount; ++i) {
      const std::uint32_t rec = EngineRecord(block, i);
      StopSoundRequest(rec + er::kRumble);
      StopSoundRequest(rec + er::kLayerA);
      StopSoundRequest(rec + er::kLayerB);
    }
    for (std::uint32_t i = 0; i < kMissileSlotCount; ++i) StopSoundRequest(MissileSlot(block, i) + es::kFlyBy);
    StopSoundRequest(block + eb::kLowAltitude);
    StopSoundRequest(block + eb::kSpeedChange);
    StopSoundRequest(block + eb::kCockpit);
    for (std::uint32_t i = 0; i < kUnitSlotCount; ++i)
      StoreU32(UnitSlot(block, i) + es::kSource, static_cast<std::uint32_t>(kNone));
  }
}

// Returns the angle between the source's forward axis and the line from listener to source: 0 when
// the source points straight away from the listener, pi when it points straight at it. The blends
// of levels and the choice of fly-by band depend on this direction.
float SourceFacingAngle(std::uint32_t listener_position, std::uint32_t listener_angles,
                        std::uint32_t source_position, std::uint32_t source_angles) {
  (void)listener_angles;
  GuestFrame f(112);
  const std::uint32_t m = f.at(0), axis = f.at(64), forward = f.at(80);
  // Only the third component is written; the axis is a pure forward vector only as long as the
  // frame's other words read as zero.
  StoreF32(axis + 8, 1.0f);
  sce::MakeUnitMatrix(m);
  RotateMatrixZXY(m, m, source_angles);
  sce::TransformVector(forward, m, axis);
  const float dx = FpuSub(LoadF32(source_position), LoadF32(listener_position));
  const float dy = FpuSub(LoadF32(source_position + 4), LoadF32(listener_position + 4));
  const float dz = FpuSub(LoadF32(source_position + 8), LoadF32(listener_position + 8));
  const float dot =
      FpuAdd(FpuAdd(FpuMul(dx, LoadF32(forward)), FpuMul(dy, LoadF32(forward + 4))), FpuMul(dz, LoadF32(forward + 8)));
  const float length = guest::FpuSqrt(FpuAdd(FpuAdd(FpuMul(dx, dx), FpuMul(dy, dy)), FpuMul(dz, dz)));
  return sce::GuestArcCosine(FpuDiv(dot, length));
}

// Adds p * v * 60 / divisor to the request's pitch p, so the shift grows with the pitch number
// itself as well as with the approach. With p = 7680 (note 60), v = 10 and a divisor of 34000, the
// result is 7815.5, cut to 7815: note 61, fine step 7.
void ApplyDopplerPitch(float approach, std::uint32_t request) {
  // The request's pitch in fine steps, packed and clamped as every note.
  const std::int32_t note = ((LoadU8(request + 48) + LoadS8(request + 52)) & 0xFF) * 128 + LoadU8(request + 49) +
                            LoadS8(request + 53);
  const std::uint32_t packed = AddToNote(0, note);
  // Unpacks the note from bits 8 to 14 and the fine step from bits 0 to 6, giving one running
  // count of fine steps.
  const float p = static_cast<float>(((packed >> 8) & 0x7Fu) * 128u + (packed & 0x7Fu));
  const float cap = static_cast<float>(LoadS32(ea::kApproachCap));
  // The cap limits closing speeds only; a receding source has a negative approach, which passes
  // through unchanged and lowers the pitch when the divisor is positive.
  const float v = approach < cap ? approach : cap;
  // The divisor is 340 times the two words, an integer product as the game
  // forms it.
  const std::uint32_t product = 340u * LoadU32(ea::kDopplerFactorA) * LoadU32(ea::kDopplerFactorB);
  // The product is formed unsigned, so an overflow wraps instead of being undefined, and is then
  // read as a signed number; from 2^31 upward the divisor would be negative.
  const float divisor = static_cast<float>(static_cast<std::int32_t>(product));
  const float shifted = FpuAdd(p, FpuDiv(FpuMul(FpuMul(p, v), 60.0f), divisor));
  // A pitch above note 127 wraps to a low note, a negative one to a high
  // note, as the game's masks give it.
  const std::int32_t fine_steps = FpuFloatToInt(shifted);
  ChangeSePitch((fine_steps >> 7) & 0x7F, fine_steps & 0x7F, request);
}

}  // namespace tavo::game
