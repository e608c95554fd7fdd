// Flight sound channels: engine channels, wind, engine swing one-shot,
// proximity sound and reverb depth per player.
#include "sound/flight_sound.h"

#include <bit>
#include <cmath>

#include "framework/ai_helpers.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/sound.h"
#include "vu0_math.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSqrt;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace fa = flight_sound_addr;
namespace ff = flight_sound_field;

namespace {

// Each frame's flight parameters are turned into levels, pitches and reverb depth for one or two
// players' sounds. The source and bank of a player are registered first, SetupFlightSound copies
// them into the working tables, and StartFlightSound looks up the bank ids and switches the
// channels on. From then on UpdatePlayerEngineSound copies a player's parameters into a slot and
// drives wind, reverb and proximity directly, while UpdateFlightSoundChannels mixes the engine
// channels from that slot. All state lives in guest memory, and a channel's voice byte tells
// whether it is sounding.
constexpr std::uint32_t kPlayers = 2;
constexpr std::uint32_t kRecordBytes = 192;
constexpr std::uint32_t kChannelBytes = 72;
// Eleven channel requests of 72 bytes each.
constexpr std::uint32_t kPlayerChannelBytes = 792;
constexpr std::uint32_t kSlotBytes = 80;
// Five level tables of 18 bytes (90), then five pitch tables of 18 signed 16-bit entries (180).
constexpr std::uint32_t kTableBytes = 270;
// The mixer handles channels 0 to 8 of the eleven. The stop and set-up loops cover all eleven.
constexpr std::uint32_t kMixedChannels = 9;
constexpr std::uint8_t kNoVoice = 255;
// The cooldown after an engine swing sound, counted down once per MixPlayer call.
constexpr std::int32_t kOneShotFrames = 480;
// The counter must exceed this, so a swing is armed on the 300th frame.
constexpr std::int32_t kSwingFrames = 299;

std::uint32_t Record(std::uint32_t player) { return fa::kRecords + kRecordBytes * player; }
std::uint32_t Channel(std::uint32_t player, std::uint32_t channel) {
  return fa::kChannels + kPlayerChannelBytes * player + kChannelBytes * channel;
}
// Byte +14 of a channel request holds its voice number, or 255 when the channel has none.
std::uint32_t Voice(std::uint32_t player, std::uint32_t channel) { return LoadU8(Channel(player, channel) + 14); }
void SetVoice(std::uint32_t player, std::uint32_t channel, std::uint8_t voice) {
  StoreU8(Channel(player, channel) + 14, voice);
}
std::uint32_t Slot(std::uint32_t player) { return fa::kParameterSlots + kSlotBytes * player; }
std::uint32_t Word(std::uint32_t base, std::uint32_t player) { return base + 4 * player; }
std::int32_t S32(std::uint32_t address) { return LoadS32(address); }
double LoadF64(std::uint32_t address) { return std::bit_cast<double>(LoadU64(address)); }
float Clamp255(float x) { return x > 255.0f ? 255.0f : (x < 0.0f ? 0.0f : x); }

// A player index beyond the two players' records is refused (logged once).
bool PlayerInRange(std::uint32_t player, const char* what) {
  if (player < kPlayers) return true;
  LogOnce("sound:flight-player", platform::kLogWarn, "game", "%s: player %u is past the two players: skipped", what,
          player);
  return false;
}

bool ChannelInRange(std::uint32_t player, std::uint32_t channel, const char* what) {
  if (!PlayerInRange(player, what)) return false;
  if (channel < kFlightSoundChannels) return true;
  LogOnce("sound:flight-channel", platform::kLogWarn, "game", "%s: channel %u is past the %u channels: skipped", what,
          channel, kFlightSoundChannels);
  return false;
}

// Stops every playing channel of a player (voice set to none) and its wind
// and proximity requests.
void StopPlayerSounds(std::uint32_t player) {
  for (std::uint32_t j = 0; j < kFlightSoundChannels; ++j) {
    if (Voice(player, j) == kNoVoice) continue;
    // Stopping a channel doesn't touch its voice byte, so each caller sets it to none afterwards.
    StopFlightChannel(player, j);
    SetVoice(player, j, kNoVoice);
  }
  StopSoundRequest(Record(player) + ff::kWindRequest);
  StopSoundRequest(Record(player) + ff::kProximityRequest);
}

// The mix level of channel j of a player in the current mode.
std::int32_t MixLevel(std::uint32_t mode, std::uint32_t player, std::uint32_t j, std::uint32_t slot_mode) {
  std::uint32_t table = 0;
  if (mode == 0) {
    table = fa::kMixOnePlayer;
  } else if (mode == 1) {
    table = player == 0 ? fa::kMixPlayer0 : fa::kMixPlayer1;
  } else if (mode == 2) {
    table = player == 0 ? fa::kMixPlayer0 : 0;
  } else {
    table = player == 0 ? 0 : fa::kMixPlayer1;
  }
  return table == 0 ? 0 : LoadU8(table + 3 * j + slot_mode);
}

// The one-shot of channel 8: an engine value held low (or high) for 300
// frames arms a state; the swing past the rise (fall) threshold plays it.
// The counters live in guest memory and count on while the cooldown runs:
// they wrap as the console's add does.
void EngineSwing(std::uint32_t player, std::int32_t percent) {
  const double v = LoadF32(Slot(player) + 4);
  const std::uint32_t low_armed = Word(fa::kLowArmed, player), high_armed = Word(fa::kHighArmed, player);
  const std::uint32_t low = Word(fa::kLowCounter, player), high = Word(fa::kHighCounter, player);
  const std::uint32_t cooldown = Word(fa::kCooldown, player);
  // While a state is armed the counters stand still and only the matching threshold is watched. A
  // value that stays between the bounds therefore keeps the state armed.
  if (LoadU32(low_armed) != 0) {
    if (v > LoadF64(fa::kRiseThreshold)) {
      StartFlightChannel(player, 8, percent);
      StoreS32(cooldown, kOneShotFrames);
      StoreU32(low_armed, 0);
    }
  } else if (LoadU32(high_armed) != 0) {
    if (v < LoadF64(fa::kFallThreshold)) {
      StartFlightChannel(player, 8, percent);
      StoreS32(cooldown, kOneShotFrames);
      StoreU32(high_armed, 0);
    }
  } else if (v <= LoadF64(fa::kLowBound)) {
    StoreU32(high, 0);
    StoreS32(low, WrapAdd(S32(low), 1));
    // The counter goes on during the cooldown, so a value held low for 300 frames or more by then
    // arms on the first frame the cooldown reaches 0.
    if (S32(low) > kSwingFrames && S32(cooldown) < 1) {
      StoreU32(low, 0);
      StoreU32(low_armed, 1);
    }
  } else if (v >= LoadF64(fa::kHighBound)) {
    StoreU32(low, 0);
    StoreS32(high, WrapAdd(S32(high), 1));
    if (S32(high) > kSwingFrames && S32(cooldown) < 1) {
      StoreU32(high, 0);
      StoreU32(high_armed, 1);
    }
  } else {
    // One frame between the two bounds starts both counts again, so the 300 frames must be
    // consecutive.
    StoreU32(low, 0);
    StoreU32(high, 0);
  }
}

// Entries i and i + 1 of a table, interpolated by frac: entry i plus the
// truncated share of the step to the next.
std::int32_t Interpolate(std::int32_t a, std::int32_t b, float frac) {
  // With entries 40 and 60 and frac 0.5 the result is 40 + 10 = 50. The step is truncated toward
  // zero, so a falling step such as -2.5 adds -2.
  return WrapAdd(a, FpuFloatToInt(FpuMul(static_cast<float>(b - a), frac)));
}

void MixPlayer(std::uint32_t mode, std::uint32_t p) {
  const std::uint32_t cooldown = Word(fa::kCooldown, p);
  // Counted down before the channels are mixed, so EngineSwing sees this frame's value.
  if (S32(cooldown) > 0) StoreS32(cooldown, S32(cooldown) - 1);
  const std::uint32_t slot = Slot(p);
  const std::uint32_t slot_mode = LoadU8(slot);
  const std::uint32_t mask = LoadU16(fa::kChannelMasks + 2 * p);
  const std::uint32_t tables = fa::kTableBlocks + kTableBytes * p;
  const float airspeed = LoadF32(slot + 8);
  // The tables have ten entries per unit of engine value: 0.75 gives x = 7.5, entry 7 and frac
  // 0.5. Entry i + 1 is read as well, so i may be at most 16 in the 18-entry tables.
  const float x = FpuMul(LoadF32(slot + 4), 10.0f);
  const std::int32_t i = FpuFloatToInt(x);
  const float frac = FpuSub(x, static_cast<float>(i));
  const float divisor = static_cast<float>(LoadS16(fa::kDivisor));
  for (std::uint32_t j = 0; j < kMixedChannels; ++j) {
    if ((mask & (1u << j)) == 0) continue;
    const std::uint32_t request = Channel(p, j);
    const std::int32_t e = MixLevel(mode, p, j, slot_mode);
    // Channels 5 to 8 have no level table and start from 100 percent.
    std::int32_t a = 100;
    if (j < 5) {
      const std::uint32_t level_table = tables + 18 * j + static_cast<std::uint32_t>(i);
      a = Interpolate(LoadU8(level_table), LoadU8(level_table + 1), frac);
    }
    // Both factors are percentages: a table level of 50 with a mix level of 80 gives 40.
    std::int32_t b = WrapMul(a, e) / 100;
    if (j == 6) {
      std::int32_t c = 100;
      // Channel 6 fades in with airspeed. With the set-up values (factor, divisor and threshold
      // all 100) airspeed 60 gives 60 percent, and from 100 upwards it stays at full level.
      if (airspeed < static_cast<float>(LoadS16(fa::kSpeedThreshold)))
        c = FpuFloatToInt(FpuDiv(FpuMul(static_cast<float>(LoadS16(fa::kLevelFactor)), airspeed), divisor));
      b = WrapMul(b, c) / 100;
    }
    // Truncation can also bring a small level to 0. The voice is released and marked as none, so
    // the channel starts afresh once its level rises again. For channel 8 this also skips
    // EngineSwing, and its counters stand still.
    if (b == 0) {
      if (Voice(p, j) != kNoVoice) {
        StopFlightChannel(p, j);
        SetVoice(p, j, kNoVoice);
      }
      continue;
    }
    // Percent to the 0 to 255 scale: 40 becomes 102.
    const std::int32_t level = (WrapMul(b, 255) / 100) & 0xFF;
    // Channel 8 is a one-shot, so a missing voice is no reason to start it here. EngineSwing
    // decides that, and this branch only keeps a sounding one at the right level.
    if (j == 8) {
      EngineSwing(p, b);
      if (Voice(p, j) != kNoVoice) ChangeSeLevels(level, level, request);
    } else if (j != 7) {
      if (Voice(p, j) == kNoVoice) {
        StartFlightChannel(p, j, b);
      } else {
        ChangeSeLevels(level, level, request);
      }
    }
    // A start may have ended without a voice, and then there is no pitch to change.
    if (Voice(p, j) == kNoVoice) continue;
    // The pitch offset adds up from several sources. Channel 6 in slot mode 2 at airspeed 50 gets
    // -5 + 256 * 50 / 100 = 123 with the set-up values.
    std::int32_t f = ((j == 3 || j == 5 || j == 6) && slot_mode == 2) ? -5 : 0;
    if (j == 0 || j == 4) {
      const std::uint32_t pitch_table = tables + 90 + 36 * j + 2 * static_cast<std::uint32_t>(i);
      f = WrapAdd(f, Interpolate(LoadS16(pitch_table), LoadS16(pitch_table + 2), frac));
    }
    if (j == 6)
      f = WrapAdd(f, FpuFloatToInt(FpuDiv(FpuMul(static_cast<float>(LoadS16(fa::kPitchFactor)), airspeed), divisor)));
    if (f == 0) continue;
    // The base pitch comes from the request: note at +48 and fine part at +49, with signed
    // corrections at +52 and +53. A note of 60 with correction -2 gives 58, packed as 58 * 256
    // plus the fine part.
    const std::uint32_t note = static_cast<std::uint32_t>(LoadU8(request + 48) + LoadS8(request + 52)) & 0xFFu;
    const std::uint32_t packed = AddToNote((note << 8) | LoadU8(request + 49), WrapAdd(f, LoadS8(request + 53)));
    ChangeSePitch(static_cast<std::int32_t>(packed >> 8), static_cast<std::int32_t>(packed & 0xFFu), request);
  }
  StoreU32(Word(fa::kSlotWord32, p), LoadU32(slot + 32));
  StoreU32(Word(fa::kSlotWord28, p), LoadU32(slot + 28));
}

// The wind sound of a player from the velocity (+64) and angles (+80) of the
// engine sound record.
void UpdateWind(std::uint32_t record, std::uint32_t params) {
  const std::uint32_t flags = LoadU32(record + ff::kFlags);
  const float angle = LoadF32(params + 80 + 8);
  // Flag bit 0 means a previous angle is stored and bit 1 that the wind sound was started. The
  // first call has no angle to compare with, so it only stores one.
  if ((flags & 3u) == 0) {
    StoreU32(record + ff::kFlags, flags | 1u);
    StoreF32(record + ff::kPreviousAngle, angle);
    return;
  }
  GuestFrame frame(144);
  const std::uint32_t r = frame.at(0), m = frame.at(64), v = frame.at(128);
  sce::MakeUnitMatrix(r);
  RotateMatrixZXY(r, r, params + 80);
  // The inverse of the aircraft's rotation brings the velocity into the aircraft's own axes, so
  // the parts along z and across it can be weighted differently below.
  sce::InvertRigidMatrix(m, r);
  sce::TransformVector(v, m, params + 64);
  const float x = LoadF32(v), y = LoadF32(v + 4), z = LoadF32(v + 8);
  // With velocity (3, 4, 20) this is 5 * 255 / 40 + 10 = 41.875.
  const float w = FpuAdd(FpuDiv(FpuMul(FpuSqrt(FpuAdd(FpuMul(x, x), FpuMul(y, y))), 255.0f), 40.0f), FpuMul(z, 0.5f));
  float roll = FpuSub(angle, LoadF32(record + ff::kPreviousAngle));
  // When the angle jumps from one end of its range to the other, the difference is brought back by
  // one step. Otherwise the jump would sound like a violent roll.
  if (roll > LoadF32(fa::kAngleHigh)) {
    roll = FpuSub(roll, LoadF32(fa::kAngleHighStep));
  } else if (roll < LoadF32(fa::kAngleLow)) {
    roll = FpuAdd(roll, LoadF32(fa::kAngleLowStep));
  }
  roll = FpuMul(roll, 300.0f);
  // Rolling shifts the wind between the sides. With w = 41.875 and an angle change of 0.05, roll
  // is 15, left is 53 and right is 113.
  const std::int32_t left = FpuFloatToInt(Clamp255(FpuMul(2.0f, FpuSub(w, roll))));
  const std::int32_t right = FpuFloatToInt(Clamp255(FpuMul(2.0f, FpuAdd(w, roll))));
  if (flags & 2u) {
    ChangeSeLevels(left, right, record + ff::kWindRequest);
  } else {
    StartSe(6, 155, left, right, record + ff::kWindRequest, 255);
    StoreU32(record + ff::kFlags, LoadU32(record + ff::kFlags) | 2u);
  }
  StoreF32(record + ff::kPreviousAngle, angle);
}

// The proximity sound of the missions that have one.
void UpdateProximity(std::uint32_t record, std::uint32_t params) {
  const std::uint32_t mission = GetMissionContextByte(39);
  if (mission != 6 && mission != 9 && mission != 10) return;
  // The level rises by 8 and falls by 1 per call, so the sound comes quickly and fades slowly. An
  // input of 6400 gives target 100: from 0 the level climbs to 104, then steps down to 100 and
  // stays.
  const float target = static_cast<float>(LoadS32(params + 8) / 64);
  float level = LoadF32(record + ff::kProximityLevel);
  if (level < target) {
    level = FpuAdd(level, 8.0f);
  } else if (level > target) {
    level = FpuSub(level, 1.0f);
  }
  level = Clamp255(level);
  StoreF32(record + ff::kProximityLevel, level);
  const std::int32_t l = FpuFloatToInt(level);
  const std::uint32_t request = record + ff::kProximityRequest;
  // Flag bit 3 marks the proximity sound as started, so later calls only change its level.
  if (LoadU32(record + ff::kFlags) & 8u) {
    ChangeSeLevels(l, l, request);
  } else {
    StartSe(10, 163, l, l, request, 255);
    StoreU32(record + ff::kFlags, LoadU32(record + ff::kFlags) | 8u);
  }
}

}  // namespace

// Only recorded here. SetupFlightSound copies the low 16 bits of the mask into the channel masks,
// so this must be called before it.
void SetFlightSoundSource(std::uint32_t player, std::uint32_t aircraft_kind, std::uint32_t mask) {
  if (!PlayerInRange(player, "SetFlightSoundSource")) return;
  StoreU32(Record(player) + ff::kAircraftKind, aircraft_kind);
  StoreU32(Record(player) + ff::kMask, mask);
}

void RegisterPlayerSoundBank(std::uint32_t player, std::uint32_t block, std::uint32_t header) {
  if (!PlayerInRange(player, "RegisterPlayerSoundBank")) return;
  StoreU32(Record(player) + ff::kTableBlock, block);
  // The bank count is read before registering, so it names the next free slot. SetupFlightSound
  // later copies this slot and the table block, so the registration must come first.
  const std::uint32_t slot = GetBankCount();
  StoreU32(Record(player) + ff::kBankSlot, slot);
  RegisterBankAt(static_cast<std::int32_t>(slot), header);
}

void ClearFlightSoundTimers(std::uint32_t player) {
  if (!PlayerInRange(player, "ClearFlightSoundTimers")) return;
  // Eight per-player pairs 8 bytes apart, from the cooldown through the counters and armed states.
  // The next pair is the bank slot, which must survive.
  for (std::uint32_t k = 0; k < 8; ++k) StoreU32(Word(fa::kCooldown + 8 * k, player), 0);
}

void SetupFlightSound(std::uint32_t player_count) {
  StoreU16(fa::kSpeedThreshold, 100);
  StoreU16(fa::kLevelFactor, 100);
  StoreU16(fa::kPitchFactor, 256);
  StoreU16(fa::kDivisor, 100);
  StoreU32(fa::kChannelsOn, 0);
  StoreU32(fa::kMode, player_count == 1 ? 0 : 1);
  for (std::uint32_t p = 0; p < kPlayers; ++p) {
    ClearFlightSoundTimers(p);
    // Marked as none before StopPlayerSounds runs below, so voice numbers left from earlier cause
    // no key-off of a voice that may now play something else.
    for (std::uint32_t j = 0; j < kFlightSoundChannels; ++j) SetVoice(p, j, kNoVoice);
  }
  const std::uint32_t players = player_count == 1 ? 1 : 2;
  for (std::uint32_t p = 0; p < players; ++p) {
    const std::uint32_t record = Record(p);
    StoreU32(record + ff::kCleared, 0);
    StoreU32(Word(fa::kBankSlot, p), LoadU32(record + ff::kBankSlot));
    StoreU16(fa::kChannelMasks + 2 * p, static_cast<std::uint16_t>(LoadU32(record + ff::kMask)));
    CopyGuestBytes(fa::kTableBlocks + kTableBytes * p, LoadU32(record + ff::kTableBlock), kTableBytes);
    StoreU32(record + ff::kWindRequest + 4, 0);
    StoreU32(record + ff::kProximityRequest + 4, 0);
    StoreU32(record + ff::kFlags, 0);
    StoreF32(record + ff::kPreviousAngle, 0.0f);
  }
  // Everything stays silent until StartFlightSound sets both switches again.
  StoreU32(fa::kActive, 0);
  StoreU32(fa::kChannelsOn, 0);
  for (std::uint32_t p = 0; p < kPlayers; ++p) {
    ClearFlightSoundTimers(p);
    StopPlayerSounds(p);
  }
}

void StartFlightSound() {
  StoreU32(fa::kActive, 1);
  StoreU16(Word(fa::kBankId, 0), static_cast<std::uint16_t>(GetBankId(LoadU32(Word(fa::kBankSlot, 0)))));
  const std::uint32_t mode = LoadU32(fa::kMode);
  // Player 1's bank id is looked up only in the two-player modes. In mode 0 that player has no
  // bank of this flight.
  if (mode >= 1 && mode <= 3)
    StoreU16(Word(fa::kBankId, 1), static_cast<std::uint16_t>(GetBankId(LoadU32(Word(fa::kBankSlot, 1)))));
  StoreU32(fa::kChannelsOn, 1);
  SetReverbMode(0, 3);
  for (std::uint32_t p = 0; p < kPlayers; ++p) {
    // Cleared flags make the next update store a fresh angle and start the wind and proximity
    // requests anew.
    StoreU32(Record(p) + ff::kFlags, 0);
    StoreF32(Record(p) + ff::kPreviousAngle, 0.0f);
  }
}

void StopFlightSound() {
  StoreU32(fa::kActive, 0);
  StoreU32(fa::kChannelsOn, 0);
  for (std::uint32_t p = 0; p < kPlayers; ++p) {
    ClearFlightSoundTimers(p);
    StopPlayerSounds(p);
  }
}

void SetFlightSoundMode(std::uint32_t mode) { StoreU32(fa::kMode, mode); }

void UpdateFlightSoundChannels() {
  if (LoadU32(fa::kActive) == 0 || LoadU32(fa::kChannelsOn) == 0) return;
  const std::uint32_t mode = LoadU32(fa::kMode);
  if (mode > 3) return;
  // Modes 2 and 3 still mix both players, because the muted one needs the pass with level 0 to
  // have its voices stopped.
  const std::uint32_t players = mode == 0 ? 1 : 2;
  for (std::uint32_t p = 0; p < players; ++p) MixPlayer(mode, p);
}

void UpdatePlayerEngineSound(std::uint32_t params) {
  const std::uint32_t player = LoadU32(params);
  if (!PlayerInRange(player, "UpdatePlayerEngineSound")) return;
  const std::uint32_t slot = Slot(player);
  CopyGuestBytes(slot, params + 16, kSlotBytes);
  // Caps the engine value before MixPlayer turns it into a table index.
  if (static_cast<double>(LoadF32(slot + 4)) > LoadF64(fa::kEngineLimit))
    StoreF32(slot + 4, LoadF32(fa::kEngineLimitValue));
  const std::uint32_t record = Record(player);
  UpdateWind(record, params);
  const std::uint32_t entry = fa::kReverbEntries + 8 * LoadU32(params + 4);
  const float scale = LoadF32(entry + 4);
  // The depth is base * (1 + altitude / scale): base 8000, scale 2000 and altitude 1000 give
  // 12000.
  const std::int32_t depth = FpuFloatToInt(
      FpuDiv(FpuMul(FpuAdd(LoadF32(slot + 12), scale), static_cast<float>(LoadS32(entry))), scale));
  // SetReverbDepth cuts to 16 bits, so without the upper limit a depth of 40000 would turn into
  // -25536.
  const std::int32_t clamped = depth < 0 ? 0 : (depth > 0x7FFF ? 0x7FFF : depth);
  SetReverbDepth(0, clamped, clamped);
  UpdateProximity(record, params);
}

std::int32_t StopFlightChannel(std::uint32_t player, std::uint32_t channel) {
  if (!ChannelInRange(player, channel, "StopFlightChannel")) return -1;
  return KeyOffRequest(Channel(player, channel));
}

std::uint32_t StartFlightChannel(std::uint32_t player, std::uint32_t channel, std::int32_t percent) {
  if (!ChannelInRange(player, channel, "StartFlightChannel")) return kNoVoice;
  const std::int32_t level = (percent & 0xFF) * 255 / 100;
  // Channels 5 and 6 use the shared bank 10, the others the player's own bank, whose id
  // StartFlightSound has stored.
  const std::int32_t bank = (channel == 5 || channel == 6) ? 10 : LoadS16(Word(fa::kBankId, player));
  const std::uint32_t request = Channel(player, channel);
  StartSe(bank, LoadS16(fa::kChannelSounds + 2 * channel), level, level, request, 255);
  const std::uint32_t voice = Voice(player, channel);
  // If the new voice was taken over from another channel of this player, that channel is marked as
  // having none. Otherwise stopping or mixing it later would act on the sound just started.
  for (std::uint32_t k = 0; k < kFlightSoundChannels; ++k)
    if (k != channel && Voice(player, k) == voice) SetVoice(player, k, kNoVoice);
  return voice;
}

}  // namespace tavo::game
