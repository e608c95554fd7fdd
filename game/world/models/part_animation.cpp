/*
 * Drives the moving parts of the two players' aircraft from lists of data entries in guest memory.
 * AnimateAircraftParts turns each entry's terms into a target between 0 and 1, moves the stored
 * channel values towards it and hands them to the flight models. UpdatePlayerModelJoints and
 * ResetModelJointMatrices then refresh joint matrices from identity placements. The stored channel
 * values are the state kept between calls, so the entry's rate is a step per call.
 */
#include "world/models/part_animation.h"

#include <cmath>

#include "framework/ai_helpers.h"
#include "framework/guest_frame.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "world/models/joints.h"
#include "world/models/matrix_routines.h"
#include "world/models/model_channels.h"
#include "world/models/model_defs.h"
#include "world/models/model_sets.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::FpuUnsignedToFloat;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;

namespace {

namespace entry_f = part_entry_field;
namespace term_f = part_term_field;
namespace set_f = model_set_field;

constexpr std::uint32_t kUnitPositionY = 4, kUnitYaw = 20, kUnitAircraft = 68;
constexpr std::uint32_t kWorkAreaPartLists = 5984;  // + 64 per player
constexpr std::uint32_t kGuestRamEnd = 0x2000000u;

constexpr std::int32_t kKindEnd = 0, kKindAccumulate = 7, kKindAltitude = 8, kKindHeading = 9;
// These kinds take no input of their own and close the term list. Kind 0 leaves the computed
// target in charge, while 7, 8 and 9 also tell AnimateAircraftParts to take the value from
// elsewhere.
bool EndsTerms(std::int32_t kind) {
  return kind == kKindEnd || kind == kKindAccumulate || kind == kKindAltitude || kind == kKindHeading;
}

// The AircraftState float an input kind reads; 0 for a kind without input.
std::uint32_t InputOffset(std::int32_t kind) {
  switch (kind) {
    case 1: return 592;
    case 2: return 600;
    case 3: return 596;
    case 4: return 584;
    case 5: return 588;
    case 6: return 604;
    case 10: return 576;
    // RunTerm takes 0 as "no input" and uses the entry's base value instead.
    default: return 0;
  }
}

float Clamp01(float x) {
  // A NaN fails both comparisons and comes back unchanged.
  if (x < 0.0f) return 0.0f;
  if (x > 1.0f) return 1.0f;
  return x;
}

// One term: maps its input into the output range and combines it into j.
float RunTerm(std::uint32_t term, std::uint32_t state, float base, float j) {
  const std::uint32_t input = InputOffset(LoadS16(term + term_f::kKind));
  float x = input != 0 ? LoadF32(state + input) : base;
  const float a = LoadF32(term + term_f::kInLow), b = LoadF32(term + term_f::kInHigh);
  // Equal bounds pass the raw input through; the FPU's zero divisor (also for
  // bounds that differ only below the smallest normal) gives the signed largest float.
  if (a != b) x = FpuDiv(FpuSub(x, a), FpuSub(b, a));
  x = Clamp01(x);
  const float y0 = LoadF32(term + term_f::kOutLow), y1 = LoadF32(term + term_f::kOutHigh);
  float z = FpuAdd(y0, FpuMul(FpuSub(y1, y0), x));
  if (z > 1.0f) z = 1.0f;
  const std::uint32_t op = LoadU16(term + term_f::kOp);
  // Operations 0 and 1 replace j, 2 keeps the larger value, 3 the smaller and 4 the one farther
  // from the middle 0.5. A number above 6 leaves j as it was.
  if (op <= 6) {
    if (z < 0.0f) z = 0.0f;
    switch (op) {
      case 0:
      case 1: j = z; break;
      case 2: j = z > j ? z : j; break;
      case 3: j = z < j ? z : j; break;
      case 4:
        if (std::fabs(FpuSub(z, 0.5f)) > std::fabs(FpuSub(j, 0.5f))) j = z;
        break;
      case 5: {
        // Adds both deviations from the base: base 0.5, j 0.7 and z 0.6 give 0.8.
        const float sum = FpuSub(FpuAdd(j, z), base);
        j = sum < 1.0f ? sum : 1.0f;
        break;
      }
      // Operation 6 scales the deviation of j from the base: base 0.5, j 0.9 and z 0.25 give 0.6.
      default: j = FpuAdd(base, FpuMul(FpuSub(j, base), z)); break;
    }
  }
  return Clamp01(j);
}

// N + step, then reduced by 1 while above 1. The console's loop never ends
// from 2^24 on (N - 1 rounds back to N); below that each step is exact, so
// the loop's end is N - (ceil(N) - 1). From 2^24 on, and for NaN, the value
// restarts the cycle at 0.
float Accumulate(float n, float step) {
  n = FpuAdd(n, step);
  if (std::isnan(n) || n >= 16777216.0f) {
    LogOnce("models:part-accumulator", platform::kLogWarn, "game",
            "Part animation: accumulating channel value %g cannot be reduced; restarted at 0",
            static_cast<double>(n));
    return 0.0f;
  }
  if (!(n > 1.0f)) return n;
  // Whole values end at 1, not 0: 2.25 becomes 0.25, but 2.0 becomes 1.0. Values of 1 or less,
  // negative ones included, have already returned unchanged.
  const double whole = std::ceil(static_cast<double>(n)) - 1.0;
  return static_cast<float>(static_cast<double>(n) - whole);
}

// The player's unit +68, or 0 for an index that is not a player's.
std::uint32_t PlayerAircraft(std::uint32_t player) {
  return LoadU32(LoadU32(kUnitTable + 4 * player) + kUnitAircraft);
}

}  // namespace

void AnimateAircraftParts(std::uint32_t p, std::uint32_t immediate) {
  if (p > 1) {
    LogOnce("models:part-player", platform::kLogWarn, "game", "AnimateAircraftParts: player %u; nothing animated", p);
    return;
  }
  const std::uint32_t unit = LoadU32(kUnitTable + 4 * p);
  const std::uint32_t state = PlayerAircraft(p);

  // Height is negative Y, so -16384 gives 0.25. Anything below zero height or above 65536 is held
  // at the ends of the range.
  float altitude = FpuMul(LoadF32(unit + kUnitPositionY), -1.0f / 65536.0f);
  if (altitude > 1.0f) altitude = 1.0f;
  if (altitude < 0.0f) altitude = 0.0f;

  float heading = FpuDiv(FpuAdd(LoadF32(unit + kUnitYaw), LoadF32(kPartHeadingOffset)), LoadF32(kPartHeadingScale));
  // One correction is enough for values from -1 to 2: 1.25 becomes 0.25 and -0.25 becomes 0.75.
  if (heading > 1.0f) heading = FpuSub(heading, 1.0f);
  if (heading < 0.0f) heading = FpuAdd(heading, 1.0f);

  const std::uint32_t list = LoadU32(LoadU32(kFlightWorkAreaWord) + kWorkAreaPartLists + 64 * p);
  std::int32_t count = LoadS32(list + part_list_field::kCount);
  // The entries must lie in guest RAM.
  const std::uint32_t room = list < kGuestRamEnd ? (kGuestRamEnd - list - part_list_field::kEntries) / kPartEntrySize : 0;
  if (count > 0 && static_cast<std::uint32_t>(count) > room) {
    LogOnce("models:part-entries", platform::kLogWarn, "game",
            "Part animation list at 0x%08X claims %d entries; %u fit in guest memory", list, count, room);
    count = static_cast<std::int32_t>(room);
  }

  // One bit per channel already handled in this call. The first entry that names a channel wins,
  // and later entries for it are skipped, so the order of the list is a priority.
  std::uint32_t written = 0;
  const bool mode2 = GetFlightMode() == 2;
  for (std::int32_t e = 0; e < count; ++e) {
    const std::uint32_t entry = list + part_list_field::kEntries + kPartEntrySize * static_cast<std::uint32_t>(e);
    const std::int32_t outputs = LoadS8(entry + entry_f::kOutputCount);
    // An entry without outputs ends the list, even before `count` is reached.
    if (outputs == 0) break;
    const float base = LoadF32(entry + entry_f::kBase);
    const float rate = LoadF32(entry + entry_f::kRate);

    float j = base;
    // If the first term already closes the list, the target is simply the base value.
    std::int32_t rule = LoadS16(entry + entry_f::kTerms + term_f::kKind);
    if (!EndsTerms(rule)) {
      for (std::uint32_t t = 0;; ++t) {
        const std::uint32_t term = entry + entry_f::kTerms + kPartTermSize * t;
        j = RunTerm(term, state, base, j);
        if (t + 1 == kPartTermCount) {
          // With every term slot in use there is no closing term. The rule is then the last term's
          // own input kind, which matches none of the special rules below, so the channel moves to
          // the target as under kind 0.
          rule = LoadS16(term + term_f::kKind);
          break;
        }
        const std::int32_t next = LoadS16(term + kPartTermSize + term_f::kKind);
        if (EndsTerms(next)) {
          rule = next;
          break;
        }
      }
    }

    // The output bytes +1.. end where V0 begins.
    const std::int32_t listed = outputs < static_cast<std::int32_t>(kPartMaxOutputs) ? outputs : kPartMaxOutputs;
    for (std::int32_t o = 0; o < listed; ++o) {
      const std::uint32_t ch = LoadU8(entry + entry_f::kOutputs + static_cast<std::uint32_t>(o));
      const std::uint32_t bit = 1u << (ch & 31u);
      if (written & bit) continue;
      written |= bit;
      if (ch >= kPartChannelLimit) {
        LogOnce("models:part-channel", platform::kLogWarn, "game",
                "Part animation channel %u lies past the aircraft state; not animated", ch);
        continue;
      }
      const std::uint32_t slot = state + kAircraftChannelValues + 4 * ch;
      float n = LoadF32(slot);
      if (rule == kKindAccumulate) {
        // The target j is ignored here: the channel runs on by `rate` at each call and wraps, as
        // for a part that keeps turning.
        n = Accumulate(n, rate);
      } else if (rule == kKindHeading) {
        n = heading;
      } else if (rule == kKindAltitude) {
        n = altitude;
      } else if (immediate == 1) {
        n = j;
      } else {
        // Moves at most `rate` towards the target. From 0.2 to 0.5 at a rate of 0.1 the value
        // becomes 0.3, and from 0.45 it lands on 0.5 without overshooting.
        const float d = FpuSub(j, n);
        if (d > rate) {
          n = FpuAdd(n, rate);
        } else if (d < -rate) {
          n = FpuSub(n, rate);
        } else {
          n = FpuAdd(n, d);
        }
      }
      StoreF32(slot, n);
      // In flight mode 2, channel 15 is still stored in the aircraft state but is not passed on to
      // the model.
      if (mode2 && ch == 15) continue;
      const auto player = static_cast<std::int32_t>(p);
      SetFlightModelChannel(static_cast<std::int32_t>(ch), player, n);
      // Channels 66 and 67 have no entry handling of their own here. They are sent along with 9
      // and 10, with values read from separate fields of the aircraft state.
      if (ch == 9) SetFlightModelChannel(66, player, LoadF32(state + kAircraftChannel66Source));
      if (ch == 10) SetFlightModelChannel(67, player, LoadF32(state + kAircraftChannel67Source));
    }
  }
}

void UpdatePlayerModelJoints(std::uint32_t model_set) {
  GuestFrame frame(144);
  const std::uint32_t world = frame.at(0), rotation = frame.at(64), counter = frame.at(128);
  SetIdentityMatrix(world);
  SetIdentityMatrix(rotation);
  for (std::uint32_t p = 0; p < 2; ++p) {
    const std::uint32_t instances = LoadU32(LoadU32(model_set + set_f::kInstances) + 4 * p);
    // Also skips the player's collision models, which are updated only for a player with
    // instances.
    if (instances == 0) continue;
    const std::uint32_t variants = LoadU8(LoadU32(model_set + set_f::kVariantCounts) + p);
    for (std::uint32_t v = 0; v < variants; ++v) {
      // The counter is passed by address, so it is set back to 0 before each model's joints are
      // walked.
      StoreU32(counter, 0);
      UpdateJointMatrices(instances + kModelInstanceSize * v, counter, world, rotation, kJointUpdateDirtyOnly);
    }
    // A player without collision models has none to update.
    const std::uint32_t collision = LoadU32(LoadU32(model_set + set_f::kCollisionInstances) + 4 * p);
    if (collision == 0) continue;
    for (std::uint32_t k = 0; k < 3; ++k) {
      StoreU32(counter, 0);
      UpdateJointMatrices(collision + kModelInstanceSize * k, counter, world, rotation, kJointUpdateDirtyOnly);
    }
  }
}

void ResetModelJointMatrices(std::uint32_t model_set, std::uint32_t player) {
  GuestFrame frame(144);
  const std::uint32_t world = frame.at(0), rotation = frame.at(64), counter = frame.at(128);
  SetIdentityMatrix(world);
  SetIdentityMatrix(rotation);
  if (player > 1) return;
  const std::uint32_t instances = LoadU32(LoadU32(model_set + set_f::kInstances) + 4 * player);
  // Touches only the fifth variant, at index 4, so a player with four variants or fewer has
  // nothing to update.
  if (instances == 0 || LoadU8(LoadU32(model_set + set_f::kVariantCounts) + player) <= 4) return;
  StoreU32(counter, 0);
  UpdateJointMatrices(instances + 4 * kModelInstanceSize, counter, world, rotation, kJointUpdateDirtyOnly);
}

}  // namespace tavo::game
