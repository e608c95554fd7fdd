// Positional sound: pan law, event rings, player one-shots, contact sounds and
// the extra looping sound.
#include "sound/positional_sound.h"

#include <bit>
#include <climits>
#include <cmath>

#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/sound.h"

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
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU32;
namespace pa = positional_addr;
namespace ev = sound_event;

namespace {

// Word 0 is the next write index, the words at +4, +8 and +12 are the level divisors of the three
// distance bands, and the one at +16 is the delay divisor.
constexpr std::uint32_t kRingHeaderBytes = 32;
// The 72-byte sound request lies at the start of the record and the event's own fields begin at
// +80, so restarting the sound never overwrites them.
constexpr std::uint32_t kEventBytes = 128;
// The ring lists' counts come from guest data; a ring never holds more events
// than this (as the reset of the rings bounds them).
constexpr std::uint32_t kMaxEvents = 256;
constexpr std::int32_t kEventRange = 30000;
// A 16-byte header whose first word is the count, then 8 entries of 32 bytes: 16 + 8 * 32 = 272.
constexpr std::uint32_t kPlayerListBytes = 272;
constexpr std::uint32_t kPlayerListEntries = 8;
constexpr std::uint32_t kContactSlots = 3;

// Integer division of game values as the console's divide gives it; a
// division by 0 (a trap there) is logged once under `key` and refused.
bool Divide(std::int32_t a, std::int32_t b, std::int32_t* quotient, const char* key, const char* what) {
  if (b == 0) {
    LogOnce(key, platform::kLogWarn, "game", "%s: division by 0 (a trap on the PS2): skipped", what);
    return false;
  }
  *quotient = (a == INT_MIN && b == -1) ? INT_MIN : a / b;
  return true;
}

// The truncation of a double product toward zero, saturated at the int range.
std::int32_t TruncateDouble(double x) {
  // NaN has to be caught before the cast, which is undefined for it and for values outside the int
  // range.
  if (std::isnan(x) || x <= -2147483648.0) return INT_MIN;
  if (x >= 2147483648.0) return INT_MAX;
  return static_cast<std::int32_t>(x);
}

double LoadF64(std::uint32_t address) { return std::bit_cast<double>(LoadU64(address)); }

std::int32_t Truncate(float x) { return FpuFloatToInt(x); }

// The magnitudes of both sides' levels of a source at `position` heard by the
// listener, written as floats to out and out + 4.
void PannedLevels(std::uint32_t position, std::uint32_t listener, std::int32_t level, std::int32_t base,
                  std::uint32_t out) {
  // The two outputs first hold the pan factors and are then overwritten by the levels, so each
  // factor is read back before its own slot is stored.
  BearingToPan(SourceBearing(position, listener, listener + 16), out, out + 4);
  StoreF32(out, std::fabs(PanLevel(LoadF32(out), level, base)));
  StoreF32(out + 4, std::fabs(PanLevel(LoadF32(out + 4), level, base)));
}

// The ring of an event kind: 1 for kinds 3-5, 2 for 15-18, 0 for the others.
std::uint32_t RingOfKind(std::uint32_t kind) {
  if (kind >= 3 && kind <= 5) return 1;
  if (kind >= 15) return 2;
  return 0;
}

// Plays one event whose delay ran out.
void PlayEvent(std::uint32_t ring, std::uint32_t record, std::uint32_t listener) {
  // Each event has its own request inside its record, so the pitch shift below reaches this
  // event's voice and not another's.
  const std::uint32_t request = record + ev::kRequest;
  const std::uint32_t kind = LoadU32(record + ev::kKind);
  const std::uint32_t entry = pa::kEventKinds + 16u * kind;
  const std::int32_t distance = LoadS32(record + ev::kDistance);
  std::int32_t bank, sound, level, base;
  if (kind == 11) {
    bank = LoadU8(entry + 1);
    sound = LoadU8(entry + 4);
    level = 255;
    base = 65;
  } else {
    // Picks the distance band and the distance into it. With limits of 1000 and 4000, a distance
    // of 900 is band 0 at 900, 1500 is band 1 at 500 and 4000 is band 2 at 0. The band selects the
    // bank, the sound and the divisor; only band 1 uses the wider base of 80.
    std::uint32_t band = 0;
    std::int32_t band_distance = distance;
    base = 65;
    const std::int32_t band1 = LoadS32(entry + 8), band2 = LoadS32(entry + 12);
    if (distance >= band1 && distance < band2) {
      band = 1;
      base = 80;
      // Subtracted as unsigned because the limit comes from guest data and a signed overflow would
      // be undefined.
      band_distance = static_cast<std::int32_t>(static_cast<std::uint32_t>(distance) - static_cast<std::uint32_t>(band1));
    } else if (distance >= band1) {
      band = 2;
      band_distance = static_cast<std::int32_t>(static_cast<std::uint32_t>(distance) - static_cast<std::uint32_t>(band2));
    }
    bank = LoadU8(entry + band);
    sound = LoadU8(entry + 3 + band);
    std::int32_t q = 0;
    if (!Divide(band_distance, LoadS32(ring + 4 + 4 * band), &q, "sound:event-band-divisor-zero",
                "PlaySoundEvents band level")) {
      // The event is retired although nothing played; left in state 2 it would come back here on
      // every later pass.
      StoreU32(record + ev::kState, 1);
      return;
    }
    // Falls by 1 per divisor unit: 3000 into the band with a divisor of 20 gives 255 - 150 = 105.
    // It may go negative; PanLevel gives 0 once level + base is no longer positive.
    level = static_cast<std::int32_t>(255u - static_cast<std::uint32_t>(q));
  }
  GuestFrame levels(16);
  PannedLevels(record + ev::kPosition, listener, level, base, levels.at(0));
  if (StartSe(bank, sound, Truncate(LoadF32(levels.at(0))), Truncate(LoadF32(levels.at(4))), request, 255) != -1) {
    // Farther sounds play lower, 128 steps to a note: a distance of 3000 shifts by -300 steps, two
    // notes down and a further 44 fine steps. Kind 11 has no distance stored for it, so it keeps
    // its base pitch.
    ShiftSePitch(request, kind == 11 ? 0 : -(distance / 10), 0);
  }
  StoreU32(record + ev::kState, 1);
}

}  // namespace

// The sign of the factor picks the side of 0, and base pushes the result further that way. Level
// 100 with base 65 gives 50 + 65 = 115 for a factor of 0.5 and -115 for -0.5. A factor of exactly
// 0 takes the negative branch and gives -base.
float PanLevel(float factor, std::int32_t level, std::int32_t base) {
  if (WrapAdd(level, base) <= 0) return 0.0f;
  float p = FpuMul(static_cast<float>(level), factor);
  if (factor > 0.0f) {
    p = FpuAdd(p, static_cast<float>(base));
    if (p > 255.0f) return 255.0f;
    if (p < 0.0f) return 0.0f;
  } else {
    p = FpuSub(p, static_cast<float>(base));
    if (p < -255.0f) return -255.0f;
    if (p > 0.0f) return 0.0f;
  }
  return p;
}

void PositionalLevels(float distance, std::uint32_t left_out, std::uint32_t right_out, float range,
                      std::int32_t base, std::uint32_t source, std::uint32_t listener, std::uint32_t angles) {
  // A distance of 5000 with a range of 50 gives 255 - 100 = 155.
  const std::int32_t level = FpuFloatToInt(FpuSub(255.0f, FpuDiv(distance, range)));
  // The pan factors land in the two outputs and are replaced by the levels.
  BearingToPan(SourceBearing(source, listener, angles), left_out, right_out);
  StoreF32(left_out, std::fabs(PanLevel(LoadF32(left_out), level, base)));
  StoreF32(right_out, std::fabs(PanLevel(LoadF32(right_out), level, base)));
}

// Only the low byte of the kind counts. The slot at the write index is reused whatever its state,
// so when events arrive faster than they play, the oldest one in the ring is replaced.
std::uint32_t QueueSoundEvent(std::uint32_t kind, std::uint32_t position) {
  kind &= 0xFFu;
  if (kind > 18) return 0;
  static constexpr std::uint32_t kRings[3] = {pa::kRing0, pa::kRing1, pa::kRing2};
  // These must agree with the guest tables PlaySoundEvents walks. Ring 0 spans 32 + 8 * 128 = 1056
  // bytes, exactly the gap to ring 1, so a slot 8 would land on ring 1's header.
  static constexpr std::uint32_t kCapacities[3] = {8, 2, 8};
  const std::uint32_t r = RingOfKind(kind);
  const std::uint32_t ring = kRings[r];
  std::uint32_t index = LoadU32(ring);
  if (index >= kCapacities[r]) {
    LogOnce("sound:event-ring-index", platform::kLogWarn, "game",
            "QueueSoundEvent: write index %u of ring %u is past its %u events: the event goes to slot 0", index, r,
            kCapacities[r]);
    index = 0;
  }
  const std::uint32_t record = ring + kRingHeaderBytes + kEventBytes * index;
  StoreU32(record + ev::kKind, kind);
  // A placeholder: state 0 makes PlaySoundEvents compute the real delay before it counts down.
  StoreS32(record + ev::kDelay, -99);
  StoreU32(record + ev::kState, 0);
  CopyGuestBytes(record + ev::kPosition, position, 16);
  StoreU32(ring, index + 1 >= kCapacities[r] ? 0 : index + 1);
  return 1;
}

// A record goes from state 0 (new) to 2 (counting down) to 1 (finished). Distance and delay are
// fixed on the first pass, but the pan is taken from the listener's place when the sound starts.
void PlaySoundEvents(std::uint32_t listener) {
  for (std::uint32_t r = 0; r < 3; ++r) {
    const std::uint32_t ring = LoadU32(pa::kRingAddresses + 4 * r);
    std::uint32_t count = LoadU32(pa::kRingCapacities + 4 * r);
    if (count > kMaxEvents) {
      LogOnce("sound:event-play-count", platform::kLogWarn, "game",
              "PlaySoundEvents: ring %u counts %u events: only the first %u are played", r, count, kMaxEvents);
      count = kMaxEvents;
    }
    for (std::uint32_t j = 0; j < count; ++j) {
      const std::uint32_t record = ring + kRingHeaderBytes + kEventBytes * j;
      const std::uint32_t state = LoadU32(record + ev::kState);
      if (state == 0) {
        const std::int32_t distance = Truncate(Distance3(record + ev::kPosition, listener));
        if (LoadU32(record + ev::kKind) == 11) {
          // Kind 11 skips the range check and the delay, and so starts in this same pass.
          StoreS32(record + ev::kDelay, 0);
        } else if (distance > kEventRange) {
          StoreU32(record + ev::kState, 1);
          continue;
        } else {
          StoreS32(record + ev::kDistance, distance);
          const std::int32_t divisor = LoadS32(ring + 16);
          // No divisor: no delay (distances are 0-30000, so the quotient is plain).
          StoreS32(record + ev::kDelay, divisor == 0 ? 0 : distance / divisor);
        }
        StoreU32(record + ev::kState, 2);
      } else if (state != 2) {
        continue;
      }
      // The countdown runs in the pass that set the delay, and the sound starts below 0: a delay
      // of 0 plays at once, a delay of 3 on the fourth pass.
      const std::int32_t delay = static_cast<std::int32_t>(static_cast<std::uint32_t>(LoadS32(record + ev::kDelay)) - 1u);
      StoreS32(record + ev::kDelay, delay);
      if (delay < 0) PlayEvent(ring, record, listener);
    }
  }
}

// Bit 0 of the request's first word picks the player. The words at +4 and +8 pick one of three
// bank and sound pairs of a kind, and the position is at +16. The count is raised only after the
// entry is filled.
std::uint32_t QueuePlayerSound(std::uint32_t request) {
  const std::uint32_t list = pa::kPlayerLists + kPlayerListBytes * (LoadU32(request) & 1u);
  const std::uint32_t count = LoadU32(list);
  if (count >= kPlayerListEntries) return 0;
  const std::uint32_t pair = pa::kPlayerSoundPairs + 12u * LoadU32(request + 4) + 4u * LoadU32(request + 8);
  const std::uint32_t entry = list + 16 + 32 * count;
  guest::StoreU16(entry, guest::LoadU16(pair));
  guest::StoreU16(entry + 2, guest::LoadU16(pair + 2));
  CopyGuestBytes(entry + 16, request + 16, 16);
  StoreU32(list, count + 1);
  return 1;
}

// All entries start through one shared request, so after the loop it describes only the last
// sound. With range and base both 50, levels reach 0 from a distance of 15250 on, where 255 - 305
// + 50 is 0.
void PlayPlayerSounds(std::uint32_t player, std::uint32_t listener) {
  const std::uint32_t list = pa::kPlayerLists + kPlayerListBytes * player;
  std::uint32_t count = LoadU32(list);
  if (count > kPlayerListEntries) {
    LogOnce("sound:player-list-count", platform::kLogWarn, "game",
            "PlayPlayerSounds: list of player %u counts %u sounds: only the first %u are played", player, count,
            kPlayerListEntries);
    count = kPlayerListEntries;
  }
  GuestFrame levels(16);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t entry = list + 16 + 32 * k;
    const std::uint32_t position = entry + 16;
    PositionalLevels(Distance3(position, listener), levels.at(0), levels.at(4), 50.0f, 50, position, listener,
                     listener + 16);
    StartSe(LoadS16(entry), LoadS16(entry + 2), Truncate(LoadF32(levels.at(0))), Truncate(LoadF32(levels.at(4))),
            pa::kPlayerRequest, 255);
  }
  StoreU32(list, 0);
}

// The first two sources get slots 0 and 1; every later one shares slot 2 and replaces the source
// there. Only a slot in state 0 is armed, so one already started (state 2) is not started again
// until ClearLoopSounds. The first source also supplies the reference vector.
void AddLoopSound(std::uint32_t source) {
  const std::uint32_t count = LoadU32(pa::kContactCount);
  const std::uint32_t slot = count < 2 ? count : 2;
  if (count == 0) CopyGuestBytes(pa::kContactReference, source + 16, 16);
  if (LoadU32(pa::kContactStates + 4 * slot) == 0) StoreU32(pa::kContactStates + 4 * slot, 1);
  StoreU32(source + 4, slot);
  StoreU32(pa::kContactSources + 4 * slot, source);
  StoreU32(pa::kContactCount, count + 1);
}

// Resets the bookkeeping only; no voice is keyed off here.
void ClearLoopSounds() {
  StoreU32(pa::kContactCount, 0);
  for (std::uint32_t s = 0; s < kContactSlots; ++s) StoreU32(pa::kContactStates + 4 * s, 0);
}

void ResetLoopSounds() { ClearLoopSounds(); }

// Starts each armed slot once, as two sounds of its kind, then marks it 2. Both go through the
// same request, so each pitch shift must follow its own StartSe and precede the next one.
void UpdateLoopSounds(std::uint32_t listener, std::uint32_t selector) {
  const std::uint32_t request = pa::kContactRequest;
  GuestFrame levels(16);
  for (std::uint32_t slot = 0; slot < kContactSlots; ++slot) {
    if (LoadU32(pa::kContactStates + 4 * slot) != 1) continue;
    const std::uint32_t source = LoadU32(pa::kContactSources + 4 * slot);
    const std::uint32_t kind = pa::kContactKinds + 20u * LoadU32(source);
    const std::uint32_t position = source + 32;
    const std::int32_t level = Truncate(FpuSub(255.0f, FpuDiv(Distance3(position, listener), 20.0f)));
    PannedLevels(position, listener, level, LoadS32(kind + 4), levels.at(0));
    const float left = LoadF32(levels.at(0)), right = LoadF32(levels.at(4));
    const std::int32_t n = LoadS32(kind + 8 + 4 * (selector & 1u));
    const std::int32_t bank = LoadS8(kind);
    if (slot == 0) {
      StartSe(bank, LoadU8(kind + 1), Truncate(left), Truncate(right), request, 255);
      // The selected n counts whole notes of 128 steps, and the source adds its own float offset
      // in steps.
      const float steps = FpuAdd(LoadF32(source + 20), static_cast<float>(WrapMul(n, 128)));
      ShiftSePitch(request, Truncate(steps), 0);
    } else {
      StartSe(bank, LoadU8(kind + 1), TruncateDouble(static_cast<double>(left) * LoadF64(pa::kContactFactor1)),
              TruncateDouble(static_cast<double>(right) * LoadF64(pa::kContactFactor2)), request, 255);
    }
    StartSe(bank, LoadU8(kind + 2), Truncate(left), Truncate(right), request, 255);
    // The second sound sits 12 notes below n and one more per slot: n = 0 in slot 1 gives -13
    // notes, or -1664 steps.
    ShiftSePitch(request, WrapMul(128, WrapAdd(n, -static_cast<std::int32_t>(slot) - 12)), 0);
    StoreU32(pa::kContactStates + 4 * slot, 2);
  }
}

void SelectExtraLoopSound(std::uint32_t entry) {
  StoreU32(pa::kExtraEntry, entry);
  StoreF32(pa::kExtraReference, 0.0f);
  StoreU32(pa::kExtraState, 0);
}

// State 0 captures the reference value, state 1 waits for a nonzero start, and state 2 only
// adjusts the levels of the running sound. A start in the capturing call begins at level 0, since
// value and reference are then equal.
void UpdateExtraLoopSound(std::uint32_t value_record, std::uint32_t start, std::uint32_t factor_index) {
  std::uint32_t state = LoadU32(pa::kExtraState);
  if (state == 0) {
    StoreF32(pa::kExtraReference, LoadF32(value_record + 4));
    StoreU32(pa::kExtraState, 1);
    state = 1;
  }
  if (state != 1 && state != 2) return;
  // A rise of 1.0 over the reference is full level; 0.5 gives 127.5, which a factor of 1 truncates
  // to 127. Values below the reference are silent.
  float level = FpuMul(FpuSub(LoadF32(value_record + 4), LoadF32(pa::kExtraReference)), 255.0f);
  if (level > 255.0f) level = 255.0f;
  if (level < 0.0f) level = 0.0f;
  const std::int32_t l = Truncate(FpuMul(level, LoadF32(pa::kExtraFactors + 4 * factor_index)));
  if (state == 1) {
    if (start == 0) return;
    const std::uint32_t entry = pa::kExtraEntries + 8 * LoadU32(pa::kExtraEntry);
    StartSe(LoadS16(entry), LoadS16(entry + 4), l, l, pa::kExtraRequest, 255);
    StoreU32(pa::kExtraState, 2);
  } else {
    ChangeSeLevels(l, l, pa::kExtraRequest);
  }
}

// The state word is left as it is; SelectExtraLoopSound puts it back to 0, which a new start
// needs.
std::int32_t StopExtraLoopSound() { return KeyOffRequest(pa::kExtraRequest); }

}  // namespace tavo::game
