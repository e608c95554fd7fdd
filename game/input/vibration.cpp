/*
 * Plays vibration effects for two players, two slots each, with slot state and effect patterns
 * kept in guest memory. StartVibration claims a free slot or refreshes the one already playing
 * that kind. Each call of UpdateVibration turns occupied slots into motor levels, passes them to
 * SetVibrationMotors and frees slots that are done. A kind either walks through a chain of steps
 * or turns one value into a single level. ResetVibration sets the control record pointers that the
 * update and StopAllVibration go through, so it must run first.
 */
#include "input/vibration.h"

#include "guest_memory.h"
#include "input/pad_layer.h"
#include "framework/display.h"
#include "ps2_float.h"
#include "session_log.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuFromDouble;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;

namespace {

// Step value of a free slot. Both the search for a slot and the update test this word, not the
// kind.
constexpr std::uint32_t kNoStep = 0xFFFFFFFFu;

bool ValidPlayer(std::int32_t player) { return player == 0 || player == 1; }

// Bit 0 marks a kind played in steps, bit 1 one whose look-ahead follows the link at step + 12.
// The kind indexes the guest tables unchecked, so callers must pass one that has an entry.
std::uint16_t KindFlags(std::int32_t kind) { return LoadU16(kVibrationKindFlags + 2 * static_cast<std::uint32_t>(kind)); }
std::uint32_t Pattern(std::int32_t kind) { return LoadU32(kVibrationPatterns + 4 * static_cast<std::uint32_t>(kind)); }

float IntToFloat(std::int32_t v) { return FpuFromDouble(static_cast<double>(v)); }

// A refresh of kind 7 turns a distance into a strength: full up to 17.5,
// none from 67.5.
float DistanceStrength(float strength) {
  const float d = FpuMul(strength, LoadF32(kVibrationDistanceScale));
  if (d <= 17.5f) return 1.0f;
  // Linear between the two limits: a scaled distance of 42.5 gives 1 - 25 / 50 = 0.5.
  if (d < 67.5f) return FpuSub(1.0f, FpuDiv(FpuSub(d, 17.5f), 50.0f));
  return 0.0f;
}

// Moves a stepped slot on to its next step; false when the pattern ended.
bool AdvanceStep(std::uint32_t slot) {
  const std::int32_t kind = LoadS32(slot + kSlotKind);
  const std::uint32_t step = LoadU32(slot + kSlotStep);
  const std::uint32_t n = LoadU32(step + 12);
  StoreU32(slot + kSlotStep, n);
  // Set when StartVibration was called again for this kind since the last update.
  const bool refreshed = (LoadU16(slot + kSlotFlags) & 1) != 0;
  const bool leave = (guest::LoadU8(n + 10) & 1) != 0 && !refreshed;
  // The entry after the new step supplies the end level of its ramp. An unrefreshed step with bit
  // 0 in byte 10 looks at the adjacent entry instead of its link, which lets a looping pattern end
  // there.
  const std::uint32_t following = (KindFlags(kind) & 2) && !leave ? LoadU32(n + 12) : n + 16;
  // The entry before the -1 mark is not played in its own right. With A, B, C, -1, the pattern
  // ends on reaching C, whose large level has served as the target of B's ramp.
  if (LoadS32(following) == -1) return false;
  StoreU32(slot + kSlotCounter, 0);
  StoreU16(slot + kSlotSmall, LoadU16(n + 4));
  StoreU16(slot + kSlotDifference, static_cast<std::uint16_t>(LoadS16(following + 6) - LoadS16(n + 6)));
  StoreU16(slot + kSlotRamp, LoadU16(n + 8));
  return true;
}

}  // namespace

void FreeVibrationSlot(std::int32_t player, std::int32_t slot) {
  const std::uint32_t s = VibrationSlot(static_cast<std::uint32_t>(player & 1), static_cast<std::uint32_t>(slot & 1));
  StoreU32(s + kSlotKind, kVibrationFreeKind);
  StoreU32(s + kSlotStep, kNoStep);
  StoreU32(s + kSlotCounter, 0);
  StoreU16(s + kSlotSmall, 0);
  StoreU16(s + kSlotDifference, 0);
  StoreU16(s + kSlotRamp, 1);
  StoreU16(s + kSlotFlags, 0);
  StoreF32(s + kSlotValue, 0.0f);
  StoreF32(s + kSlotStrength, 0.0f);
}

void ResetVibration(std::int32_t player_count) {
  const std::uint32_t main = MainContextAddress();
  for (std::uint32_t p = 0; p < 2; ++p) {
    StoreU32(kVibrationSmallLevels + 4 * p, 0);
    StoreU32(kVibrationLargeLevels + 4 * p, 0);
  }
  StoreU32(kVibrationRecordPointers, main + kControlRecordOffset);
  // A zero pointer makes UpdateVibration and StopAllVibration pass over player 2.
  StoreU32(kVibrationRecordPointers + 4, player_count >= 2 ? main + kControlRecordOffset + 80 : 0);
  for (std::int32_t p = 0; p < 2; ++p)
    for (std::int32_t s = 0; s < 2; ++s) FreeVibrationSlot(p, s);
}

// Returns 1 when the effect was started or refreshed, 0 for a bad player or when both slots are
// busy with other kinds.
std::int32_t StartVibration(std::int32_t player, std::int32_t kind, float value, float strength) {
  if (!ValidPlayer(player)) return 0;
  const auto p = static_cast<std::uint32_t>(player);
  for (std::uint32_t s = 0; s < 2; ++s) {
    const std::uint32_t slot = VibrationSlot(p, s);
    if (LoadU32(slot + kSlotStep) == kNoStep || LoadS32(slot + kSlotKind) != kind) continue;
    // A refresh leaves step and counter alone, so the pattern carries on instead of restarting.
    // The flag lasts until the next update, so a looping effect has to be requested again to be
    // held.
    StoreU16(slot + kSlotFlags, static_cast<std::uint16_t>(LoadU16(slot + kSlotFlags) | 1));
    float updated = strength;
    if (kind == 3) updated = strength < 16.0f ? strength : 16.0f;
    else if (kind == 7) updated = DistanceStrength(strength);
    StoreF32(slot + kSlotStrength, updated);
    return 1;
  }
  std::uint32_t slot = 0;
  for (std::uint32_t s = 0; s < 2 && slot == 0; ++s)
    if (LoadU32(VibrationSlot(p, s) + kSlotStep) == kNoStep) slot = VibrationSlot(p, s);
  if (slot == 0) return 0;
  const std::uint32_t step = Pattern(kind);
  StoreU32(slot + kSlotKind, static_cast<std::uint32_t>(kind));
  StoreF32(slot + kSlotStrength, strength);
  StoreU32(slot + kSlotStep, step);
  StoreU32(slot + kSlotCounter, 0);
  StoreU16(slot + kSlotFlags, 0);
  StoreU16(slot + kSlotRamp, LoadU16(step + 8));
  if (KindFlags(kind) & 1) {
    StoreU16(slot + kSlotSmall, LoadU16(step + 4));
    // The first ramp aims at the adjacent 16-byte entry; later ones are set up by AdvanceStep.
    StoreU16(slot + kSlotDifference, static_cast<std::uint16_t>(LoadS16(step + 16 + 6) - LoadS16(step + 6)));
    StoreF32(slot + kSlotValue, 0.0f);
  } else {
    StoreU16(slot + kSlotSmall, 0);
    StoreU16(slot + kSlotDifference, 0);
    StoreF32(slot + kSlotValue, value);
  }
  return 1;
}

// Returns a bit per player, 1 and 2, for those who had an occupied slot in this call. When both
// slots of a player are in use, slot 1 is handled last and its levels replace those of slot 0.
std::int32_t UpdateVibration() {
  std::int32_t active = 0;
  for (std::uint32_t p = 0; p < 2; ++p) {
    StoreU32(kVibrationSmallLevels + 4 * p, 0);
    StoreU32(kVibrationLargeLevels + 4 * p, 0);
    const std::uint32_t record = LoadU32(kVibrationRecordPointers + 4 * p);
    // A player without a control record (player 2 of a one-player flight)
    // has no motors: its slots are left alone and nothing is written for it.
    if (record == 0) continue;
    for (std::uint32_t s = 0; s < 2; ++s) {
      const std::uint32_t slot = VibrationSlot(p, s);
      const std::uint32_t step = LoadU32(slot + kSlotStep);
      if (step == kNoStep) continue;
      const std::int32_t kind = LoadS32(slot + kSlotKind);
      std::int32_t small = 0, large = 0;
      if (KindFlags(kind) & 1) {
        small = LoadU16(slot + kSlotSmall);
        large = LoadU16(step + 6);
        const std::int32_t frames = LoadS32(step);
        const std::int32_t counter = LoadS32(slot + kSlotCounter);
        if (LoadU16(slot + kSlotRamp) == 1) {
          // Part of the way to the next level: from 100 with a difference of 50, counter 5 of 10
          // frames adds 25. At counter 10 the target itself is reached.
          const float ramp = FpuDiv(FpuMul(IntToFloat(LoadS16(slot + kSlotDifference)), IntToFloat(counter)),
                                    IntToFloat(frames));
          // 32-bit wrap-around as on the console (a step of 0 frames gives
          // the largest float here).
          large = static_cast<std::int32_t>(static_cast<std::uint32_t>(large) +
                                            static_cast<std::uint32_t>(FpuFloatToInt(ramp)));
        }
        bool running = true;
        // The levels above still belong to the old step; a new one shows from the next call. The
        // increment below follows the reset in AdvanceStep, so later steps begin at counter 1 and
        // last their frame count, while the first begins at 0 and lasts one call more.
        if (counter >= frames && !AdvanceStep(slot)) {
          SetVibrationMotors(record, 0, 0);
          FreeVibrationSlot(static_cast<std::int32_t>(p), static_cast<std::int32_t>(s));
          running = false;
        }
        if (running) {
          StoreU32(slot + kSlotCounter, LoadU32(slot + kSlotCounter) + 1);
          StoreU16(slot + kSlotFlags, static_cast<std::uint16_t>(LoadU16(slot + kSlotFlags) & ~1u));
        }
      } else {
        const float v = LoadF32(slot + kSlotValue);
        float start = 0, end = 1, low = 0, span = 1, high = 1;
        if (kind == 0) start = LoadF32(kVibrationKind0Start), end = LoadF32(kVibrationKind0End), low = 40, span = 80, high = 120;
        if (kind == 3) start = 60, end = 300, low = 40, span = 80, high = 120;
        float level = 0;
        if (v < 0) level = 0;
        else if (v < start) level = low;
        else if (v >= end) level = high;
        else level = FpuAdd(low, FpuMul(FpuDiv(span, FpuSub(end, start)), FpuSub(v, start)));
        large = FpuFloatToInt(level);
        // A single-value effect lasts one update, so the caller must start it again to keep it
        // going.
        FreeVibrationSlot(static_cast<std::int32_t>(p), static_cast<std::int32_t>(s));
      }
      const std::int32_t kind_now = LoadS32(slot + kSlotKind);
      if (kind_now == 3 || kind_now == 7 || kind_now == 8 || kind_now == 10)
        large = FpuFloatToInt(FpuMul(IntToFloat(large), LoadF32(slot + kSlotStrength)));
      // Keeps the level between -254 and 254; 255 becomes 0.
      large %= 255;
      StoreU32(kVibrationSmallLevels + 4 * p, static_cast<std::uint32_t>(small));
      StoreU32(kVibrationLargeLevels + 4 * p, static_cast<std::uint32_t>(large));
      // A large level under 48 is sent as 0, though the stored level word keeps it. At strength
      // 0.4 a level of 100 drops to 40 and the large motor stays still.
      SetVibrationMotors(record, small & 0xFF, large >= 48 ? large & 0xFF : 0);
      active |= 1 << p;
    }
  }
  return active;
}

float GetVibrationLevel(std::int32_t player) {
  if (!ValidPlayer(player)) return 0;
  const std::int32_t large = LoadS32(kVibrationLargeLevels + 4 * static_cast<std::uint32_t>(player));
  float level = 0;
  // Maps 72 to 0 and 255 to 1, so 133 gives 61 / 183, a third. Levels under 72 come out negative
  // and are clamped to 0 below.
  if (large != 0) level = FpuDiv(IntToFloat(large - 72), 183.0f);
  else if (LoadU32(kVibrationSmallLevels + 4 * static_cast<std::uint32_t>(player)) != 0)
    level = LoadF32(kVibrationSmallOnlyLevel);
  return level < 0 ? 0.0f : level > 1 ? 1.0f : level;
}

// Slots are freed before the motors are zeroed, so the next update finds nothing to play and
// cannot switch them on again.
void StopAllVibration() {
  for (std::int32_t p = 0; p < 2; ++p)
    for (std::int32_t s = 0; s < 2; ++s) FreeVibrationSlot(p, s);
  for (std::uint32_t p = 0; p < 2; ++p) {
    const std::uint32_t record = LoadU32(kVibrationRecordPointers + 4 * p);
    if (p == 1 && record == 0) continue;
    if (record != 0) SetVibrationMotors(record, 0, 0);
    StoreU32(kVibrationSmallLevels + 4 * p, 0);
    StoreU32(kVibrationLargeLevels + 4 * p, 0);
  }
}

}  // namespace tavo::game
