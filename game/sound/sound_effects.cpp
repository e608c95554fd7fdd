// Sound-effect voices and requests: a 72-byte request record turned into
// key-on commands on one of the 48 voices, the voice table that tells which
// request owns which voice, the random spread of pitch, volume and pan, the
// pan law, the sixteen volume categories with their four user groups, and the
// resets of the positional-sound lists.
#include <algorithm>
#include <vector>

#include "framework/maths.h"
#include "framework/menu_page.h"
#include "frontend/game_options.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sound/sound.h"
#include "translated_registry.h"
#include "vu0_math.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace sa = sound_addr;

namespace {

// Voice numbers are not checked here, so a caller must keep them below kSoundVoices or it reaches
// past the table.
std::uint32_t VoiceRecord(std::uint32_t voice) { return sa::kVoiceRecords + kSoundRequestBytes * voice; }

// Layers being started below the current sound start (game thread only).
constexpr std::uint32_t kMaxLayerChain = 48;
// LayerStart raises and lowers this count. It bounds the recursion of StartSePanned, which would
// not end on a sound whose layers lead back to itself.
std::uint32_t g_layer_depth = 0;

// A zero-filled request record on the guest stack for the scope's lifetime.
class StackRequest {
 public:
  // 80 bytes hold the 72-byte record, rounded up to a multiple of 16.
  StackRequest() { guest::GuestStackPush(&frame_, 80); }
  ~StackRequest() { guest::GuestStackPop(&frame_); }
  // A copy would pop the same guest stack frame a second time.
  StackRequest(const StackRequest&) = delete;
  StackRequest& operator=(const StackRequest&) = delete;
  std::uint32_t Address() const { return frame_.address; }

 private:
  guest::GuestStackFrame frame_;
};

// The note packing: a note in 1/128 semitone into key (high byte) and fine.
std::uint16_t PackNote(std::int32_t note) {
  std::uint16_t n = static_cast<std::uint16_t>(note);
  if (n & 0x8000u) n = 0;
  std::uint16_t v = static_cast<std::uint16_t>(((n & 0xFF80u) * 2u) | (n & 0x7Fu));
  if (static_cast<std::int16_t>(v) > 0x7F00) v = 0x7F00;
  return v;
}

void StorePackedNote(std::uint32_t key_address, std::int32_t note) {
  const std::uint16_t v = PackNote(note);
  StoreU8(key_address, static_cast<std::uint8_t>((v >> 8) & 0x7Fu));
  StoreU8(key_address + 1, static_cast<std::uint8_t>(v & 0xFFu));
}

// The voice groups of the category table of the program: group 0 drives the
// music channels, groups 1-3 the effect categories.
constexpr std::int32_t kGroupCategories[4][5] = {{3, -1}, {0, 1, 4, 5, -1}, {2, 7, -1}, {6, -1}};

// Signed remainder with the dividend's sign (the divisor is never 0 here).
std::int32_t Remainder(std::int32_t a, std::int32_t b) { return a % b; }

}  // namespace

// Rotates the low 15 bits right by one and flips bit 7 when the bit that fell out was 1: 0x0001
// becomes 0x4000 ^ 0x0080 = 0x4080. The result stays within 0 to 0x7FFF, so remainders taken from
// it are not negative. A state of 0 yields 0 again, so the word needs a non-zero start value.
std::uint32_t NextSoundRandom() {
  const std::uint32_t w = LoadU16(sa::kRandomWord);
  const std::uint32_t next = ((w >> 1) | ((w & 1u) << 14)) ^ ((w & 1u) << 7);
  StoreU16(sa::kRandomWord, static_cast<std::uint16_t>(next));
  return next & 0xFFFFu;
}

// Curve 0 scales linearly, with 255 as full volume. Other curves look up the magnitude, capped at
// 255, and put a negative volume's sign back through the negative divisor. The linear branch does
// not cap the volume. The product is formed in 64 bits so that it can't overflow before the
// division.
std::int32_t ApplyVolumeCurve(std::uint32_t curve, std::int32_t level, std::int32_t volume) {
  std::int64_t result;
  if (curve == 0)
    result = std::int64_t{level} * volume / 255;
  else if (volume >= 0)
    result = std::int64_t{level} * VolumeCurveValue(std::min(volume, 255)) / 0x7FFF;
  else
    result = std::int64_t{level} * VolumeCurveValue(std::min(-volume, 255)) / -0x7FFF;
  return static_cast<std::int32_t>(result);
}

// The two sides read the same table from opposite ends: left takes entry 127 - |pan|, right takes
// entry |pan|. Negative pans also invert one side: left from -1 to -63, right from -64 to -127.
// For pan -64, left is the volume times entry 63 and right is minus the volume times entry 64,
// both shifted down by 14.
void PanVolumes(std::int32_t volume, std::int32_t pan, std::uint32_t request) {
  const std::int32_t e = std::clamp(volume, -0x4000, 0x3FFF);
  std::int32_t p = static_cast<std::int8_t>(pan);
  // The magnitude of -128 would be 128, and 127 - 128 would index before the table.
  if (p == -128) p = 127;
  const std::int32_t a = p < 0 ? -p : p;
  std::int32_t left = (e * LoadS16(sa::kPanTable + 2u * static_cast<std::uint32_t>(127 - a))) >> 14;
  std::int32_t right = (e * LoadS16(sa::kPanTable + 2u * static_cast<std::uint32_t>(a))) >> 14;
  if (p >= -63 && p <= -1) left = -left;
  if (p >= -127 && p <= -64) right = -right;
  StoreS16(request + 44, left);
  StoreS16(request + 46, right);
}

// Unpacks key and fine into 1/128 semitones, adds and packs again: 0x3C05 plus 128 gives 0x3D05,
// one key higher. A sum with bit 15 set, as after going below zero, returns 0.
std::uint32_t AddToNote(std::uint32_t note, std::int32_t delta) {
  // A delta from game data may be huge: the sum wraps as on the console.
  const std::int32_t n = WrapAdd(static_cast<std::int32_t>((((note >> 8) * 128u) & 0x7FFFu) | (note & 0x7Fu)), delta);
  if (static_cast<std::uint32_t>(n) & 0x8000u) return 0;
  return PackNote(n);
}

// The level is taken as an unsigned byte and the delta as a signed one, so a delta of 0xF6 lowers
// the level by 10.
std::int32_t ClampVolumeAdd(std::int32_t level, std::int32_t delta) {
  return std::clamp(static_cast<std::int32_t>(static_cast<std::uint8_t>(level)) + static_cast<std::int8_t>(delta), 0,
                    127);
}

// Bit 0 marks an inverted left side and bit 1 an inverted right side. StartSePanned keeps the
// result at request + 20, where SetRequestVolume compares it.
std::uint32_t VolumeSignBits(std::int32_t left, std::int32_t right) {
  return (left < 0 ? 1u : 0u) | (right < 0 ? 2u : 0u);
}

// The value is a factor, with 1.0 as full volume, that StartSePanned multiplies into the requested
// volume. The category is not range-checked.
void SetCategoryVolume(float value, std::uint32_t category) { StoreF32(sa::kCategoryVolumes + 4u * category, value); }
float GetCategoryVolume(std::uint32_t category) { return LoadF32(sa::kCategoryVolumes + 4u * category); }

// Shifts the note at parameters + 26 in place by a random amount, so a second call on the same
// record shifts it again. The range at + 30 is in hundredths of a semitone: 50 gives 50 * 128 /
// 100 = 64 units, hence a shift of 0 to 63. Bit 0 of the flags at + 11 draws the direction at
// random; otherwise the sign of the range decides it.
void func_0021AB30(std::uint32_t parameters) {
  const std::int32_t q = LoadS16(parameters + 30);
  if (q == 0) return;
  const std::uint32_t random = NextSoundRandom();
  const std::int16_t range = static_cast<std::int16_t>(q * 128 / 100);
  if (range == 0) {
    LogOnce("sound:pitch-range-zero", platform::kLogWarn, "game",
            "func_0021AB30: pitch range 0 (division trap on the PS2)");
    return;
  }
  // The random value is not negative, so the remainder is 0 to |range| - 1 even for a negative
  // range. The direction is applied separately below.
  const std::int32_t r = Remainder(static_cast<std::int32_t>(random), range);
  const bool up = (LoadU8(parameters + 11) & 1u) ? (NextSoundRandom() & 1u) != 0 : range > 0;
  const std::int32_t n = LoadU8(parameters + 26) * 128 + LoadU8(parameters + 27) + (up ? r : -r);
  StorePackedNote(parameters + 26, n);
}

// Returns an offset of magnitude 0 to |q| - 1. With flag bit 1 a second random draw picks the
// sign, otherwise q's own sign does. A spread of 0 draws nothing and leaves the random sequence
// where it was.
std::int32_t RandomVolumeOffset(std::uint32_t parameters) {
  const std::int32_t q = LoadS8(parameters + 17);
  if (q == 0) return 0;
  const std::int32_t r = Remainder(static_cast<std::int32_t>(NextSoundRandom()), q);
  if (LoadU8(parameters + 11) & 2u) return (NextSoundRandom() & 1u) ? r : -r;
  return q < 0 ? -r : r;
}

// Fills the 48 parameter bytes of a request from the bank's sound table. The destination is
// request + 24, so the index and group the caller put there are overwritten and must be read
// beforehand. Returns -1 without touching the destination when the bank is not loaded or the index
// is not below the bank's sound count.
std::int32_t LookupSound(std::int32_t bank, std::int32_t index, std::uint32_t destination) {
  const std::uint32_t count = std::min(LoadU32(sa::kBankCount), kBankSlots);
  for (std::uint32_t a = 0; a < count; ++a) {
    if (LoadS16(sa::kBankIds + 2u * a) != static_cast<std::int16_t>(bank)) continue;
    const std::uint32_t h = LoadU32(sa::kBankHeaders + 4u * a);
    if (static_cast<std::uint32_t>(static_cast<std::uint16_t>(index)) >= LoadU16(h + 8)) return -1;
    CopyGuestBytes(destination, h + 16 + 48u * static_cast<std::uint16_t>(index), 48);
    // Offsets below are the request's minus 24.
    const std::int32_t n = ((LoadU8(destination + 24) + LoadS8(destination + 28)) & 0xFF) * 128 +
                           LoadU8(destination + 25) + LoadS8(destination + 29);
    StorePackedNote(destination + 26, n);
    // The sound's data offset becomes an address by adding the base address of its bank.
    StoreU32(destination + 40, LoadU32(sa::kBankAddresses + 4u * a) + LoadU32(destination + 44));
    return 0;
  }
  return -1;
}

// Picks a voice from the range of the parameters' group and marks it 3, reserved. A free voice
// wins if the scan meets it before the group's limit of busy voices. Otherwise a busy voice of the
// lowest priority is taken over, provided the new priority is at least as high. The record still
// describes the old owner until the caller stores the new request.
std::int32_t AllocateVoice(std::uint32_t parameters) {
  const std::uint32_t g = sa::kVoiceGroups + 4u * LoadU8(parameters + 2);
  const std::uint32_t first = LoadU8(g + 0);
  const std::uint32_t last = std::min<std::uint32_t>(LoadU8(g + 1), kSoundVoices - 1);
  const std::uint32_t most = LoadU8(g + 2);
  const std::uint32_t priority = LoadU8(parameters + 3);
  std::vector<std::uint32_t> busy;
  for (std::uint32_t j = first; j <= last; ++j) {
    const std::uint8_t state = LoadU8(sa::kVoiceStates + j);
    if (state == 0) {
      StoreU8(sa::kVoiceStates + j, 3);
      return static_cast<std::int32_t>(j);
    }
    if (state == 1 || state == 3 || state == 4) {
      busy.push_back(j);
      // Stopping here enforces the group's limit: with a limit of 2 and the first two voices busy,
      // one of those is taken over even if the third is free. A limit of 0 is not matched, since
      // the list already holds an entry, and so sets no limit.
      if (busy.size() == most) break;
    }
  }
  if (busy.empty()) return -1;
  std::uint32_t lowest = 0xFFu;
  for (std::uint32_t j : busy) lowest = std::min<std::uint32_t>(lowest, LoadU8(VoiceRecord(j) + 27));
  // An equal priority may still take over a voice; a lower one gets none.
  if (priority < lowest) return -1;
  std::vector<std::uint32_t> ties;
  for (std::uint32_t j : busy)
    if (LoadU8(VoiceRecord(j) + 27) == lowest) ties.push_back(j);
  // Request ids rise with each start, so the smallest id is the oldest sound. Bit 0 of record byte
  // 28 marks a looping sound.
  auto oldest = [&](bool only_non_looping) -> std::int32_t {
    std::int32_t best = -1;
    for (std::uint32_t j : ties) {
      if (only_non_looping && (LoadU8(VoiceRecord(j) + 28) & 1u)) continue;
      if (best < 0 || LoadU32(VoiceRecord(j) + 4) < LoadU32(VoiceRecord(static_cast<std::uint32_t>(best)) + 4))
        best = static_cast<std::int32_t>(j);
    }
    return best;
  };
  std::int32_t taken = static_cast<std::int32_t>(ties.front());
  if (ties.size() > 1) {
    // One-shot sounds go first, as a loop that was cut would stay silent. If all the candidates
    // loop, the oldest of them is taken.
    taken = oldest(true);
    if (taken < 0) taken = oldest(false);
  }
  StoreU8(sa::kVoiceStates + static_cast<std::uint32_t>(taken), 3);
  return taken;
}

// Looks up the sound, gives the request a new id and finds it a voice. The id is stored before the
// voice is sought, so a request that fails for want of a voice still carries one.
std::int32_t StartSoundRequest(std::uint32_t request) {
  const std::uint8_t caller_group = LoadU8(request + 26);
  if (LookupSound(LoadS16(request + 12), LoadS16(request + 24), request + 24) == -1) return -1;
  // The lookup has replaced the group with the sound's own. A caller's group below 0x80 is put
  // back; 255 leaves the sound's own in force.
  if (caller_group < 0x80) StoreU8(request + 26, caller_group);
  // Id 0 means no request in the checks of UpdateSoundRequest and PrepareSoundRequest, so it must
  // not be given out.
  std::uint32_t id = LoadU32(sa::kRequestIdCounter) + 1u;
  if (id == 0) {
    // The counter wrapped: the busy voices are renumbered from 1 in the
    // order of their old ids.
    std::vector<std::uint32_t> busy;
    for (std::uint32_t v = 0; v < kSoundVoices; ++v)
      if (LoadU8(sa::kVoiceStates + v) != 0) busy.push_back(v);
    std::stable_sort(busy.begin(), busy.end(), [](std::uint32_t a, std::uint32_t b) {
      return LoadU32(VoiceRecord(a) + 4) < LoadU32(VoiceRecord(b) + 4);
    });
    for (std::size_t i = 0; i < busy.size(); ++i) StoreU32(VoiceRecord(busy[i]) + 4, static_cast<std::uint32_t>(i + 1));
    id = static_cast<std::uint32_t>(busy.size()) + 1u;
  }
  StoreU32(sa::kRequestIdCounter, id);
  StoreU32(request + 4, id);
  // A request that already names a valid voice keeps it without any allocation. StartSePanned
  // writes 255 there to ask for one.
  if (LoadU8(request + 14) < kSoundVoices) return 0;
  const std::int32_t voice = AllocateVoice(request + 24);
  if (voice < 0 || voice >= static_cast<std::int32_t>(kSoundVoices)) return -1;
  StoreU8(request + 14, static_cast<std::uint8_t>(voice));
  return 0;
}

// The stored id makes this request the voice's owner: later updates and key-offs are compared
// against it.
void StoreVoiceRequest(std::uint32_t request) {
  const std::uint32_t voice = LoadU8(request + 14);
  if (voice >= kSoundVoices) return;  // no voice record to keep it in
  CopyGuestBytes(VoiceRecord(voice), request, kSoundRequestBytes);
}

std::int32_t KeyOnRequest(std::uint32_t request) {
  // The pitch spread has to come before the request is stored and queued, so that both carry the
  // shifted note.
  func_0021AB30(request + 24);
  {
    guest::GuestStackFrame frame;
    guest::GuestStackPush(&frame, 16);
    // Bit 1 of the sound's flags chooses between commands 8 and 9, sent for this voice ahead of
    // the request itself.
    StoreU32(frame.address, (LoadU8(request + 28) & 2u) ? 8u : 9u);
    StoreU8(frame.address + 5, LoadU8(request + 14));
    QueueSoundCommand16(frame.address);
    guest::GuestStackPop(&frame);
  }
  StoreVoiceRequest(request);
  return QueueSoundRequest(request);
}

// Merges the flagged fields into the voice's record, then copies the whole record back, so the
// caller queues a complete request. Flag 1 selects the volumes, 2 the halfword at 56 and 4 the
// note. An unflagged field the caller changed is lost in the copy back.
std::int32_t UpdateSoundRequest(std::uint32_t request) {
  const std::int32_t voice = LoadS8(request + 14);
  if (voice < 0 || voice >= static_cast<std::int32_t>(kSoundVoices)) return -1;
  const std::uint32_t record = VoiceRecord(static_cast<std::uint32_t>(voice));
  const std::uint32_t flags = LoadU32(request + 16);
  // The id must match the record, or the voice has passed to another sound and the update would
  // hit that one. Flag 0x4000 skips the check to address a voice whoever owns it.
  if (!(flags & 0x4000u)) {
    const std::uint32_t id = LoadU32(request + 4);
    if (id == 0 || id != LoadU32(record + 4)) return -1;
  }
  StoreU32(record + 0, LoadU32(request + 0));
  StoreU32(record + 16, flags);
  if (flags & 1u) {
    StoreU16(record + 44, LoadU16(request + 44));
    StoreU16(record + 46, LoadU16(request + 46));
  }
  if (flags & 2u) StoreU16(record + 56, LoadU16(request + 56));
  if (flags & 4u) {
    StoreU8(record + 50, LoadU8(request + 50));
    StoreU8(record + 51, LoadU8(request + 51));
  }
  CopyGuestBytes(request, record, kSoundRequestBytes);
  return 0;
}

// Does the bookkeeping for a request type but sends nothing: after a result of 1 the caller still
// has to queue the request. Type 1 starts a sound, 2 updates it, 3 finds a new voice without a new
// lookup or id, and 4 keys it off. Other types are accepted with no further work.
std::int32_t PrepareSoundRequest(std::uint32_t type, std::uint32_t request) {
  StoreU32(request + 0, type);
  switch (type) {
    case 1:
      return StartSoundRequest(request) == -1 ? -1 : 1;
    case 2:
      return UpdateSoundRequest(request) == -1 ? -1 : 1;
    case 3: {
      const std::int32_t voice = AllocateVoice(request + 24);
      if (voice < 0 || voice >= static_cast<std::int32_t>(kSoundVoices)) return -1;
      StoreU8(request + 14, static_cast<std::uint8_t>(voice));
      return 1;
    }
    case 4: {
      const std::uint32_t id = LoadU32(request + 4);
      const std::uint32_t voice = LoadU8(request + 14);
      if (id == 0 || voice >= kSoundVoices) return -1;
      const std::uint32_t record = VoiceRecord(voice);
      if (LoadU32(record + 4) != id && !(LoadU32(request + 16) & 0x4000u)) return -1;
      // A voice still reserved is freed at once; other states are left as they are. Clearing byte
      // 28 drops the loop flag, so AllocateVoice no longer spares the voice.
      if (LoadU8(sa::kVoiceStates + voice) == 3) StoreU8(sa::kVoiceStates + voice, 0);
      StoreU8(record + 28, 0);
      return 1;
    }
    default:
      return 1;
  }
}

// Starts the request on a newly allocated voice with its present id and parameters, so the bank is
// not searched and the random spreads are not applied again.
std::int32_t RestartSoundRequest(std::uint32_t request) {
  if (PrepareSoundRequest(3, request) == -1) return -1;
  StoreVoiceRequest(request);
  QueueSoundRequest(request);
  return 0;
}

std::int32_t StopSoundRequest(std::uint32_t request) {
  // Clears flag 0x4000 too, so the key-off goes through only if this request still owns the voice.
  StoreU32(request + 16, 0);
  if (PrepareSoundRequest(4, request) == -1) return -1;
  QueueSoundRequest(request);
  return 1;
}

// Takes the same steps as StopSoundRequest, but reports success as 0 instead of 1.
std::int32_t KeyOffRequest(std::uint32_t request) {
  StoreU32(request + 16, 0);
  if (PrepareSoundRequest(4, request) == -1) return -1;
  QueueSoundRequest(request);
  return 0;
}

// Each mask covers 24 voices: voice 30 is bit 6 of the high mask. Voices in state 3 are freed
// whether or not their bit is set, while the flags at byte 28 are cleared just for the voices
// named.
std::int32_t KeyOffVoiceMasks(std::uint32_t low_mask, std::uint32_t high_mask) {
  for (std::uint32_t v = 0; v < kSoundVoices; ++v) {
    if (LoadU8(sa::kVoiceStates + v) == 3) StoreU8(sa::kVoiceStates + v, 0);
    const std::uint32_t mask = v < 24 ? low_mask : high_mask;
    if ((mask >> (v % 24)) & 1u) StoreU8(VoiceRecord(v) + 28, 0);
  }
  guest::GuestStackFrame frame;
  guest::GuestStackPush(&frame, 16);
  StoreU32(frame.address + 0, 5);
  StoreU32(frame.address + 4, low_mask);
  StoreU32(frame.address + 8, high_mask);
  QueueSoundCommand12(frame.address);
  guest::GuestStackPop(&frame);
  return 0;
}

// The masks cover voices 0 to 23 and 24 to 41. Voices 42 to 47 get no key-off from this command.
void StopAllSoundEffects() { KeyOffVoiceMasks(0xFFFFFFu, 0x3FFFFu); }

std::int32_t FindVoiceRequest(std::uint32_t id, std::uint32_t destination) {
  if (LoadU32(destination + 4) == 0) return -1;
  for (std::uint32_t v = 0; v < kSoundVoices; ++v) {
    if (LoadU32(VoiceRecord(v) + 4) != id) continue;
    CopyGuestBytes(destination, VoiceRecord(v), kSoundRequestBytes);
    return 0;
  }
  return -1;
}

std::int32_t SetRequestVolume(std::int32_t left, std::int32_t right, std::uint32_t request) {
  StoreS16(request + 44, left);
  StoreS16(request + 46, right);
  const std::uint32_t signs = right < 0 ? 2u : 0u;
  if (signs != LoadU32(request + 20) && (LoadU8(request + 28) & 1u)) {
    // A looping sound changes its phase on a new voice; the old one is keyed off.
    StoreU32(request + 20, signs);
    // The copy must be taken before the allocation, which overwrites the voice number in the
    // request. It keeps the old voice and its id, and so can key that voice off afterwards, even
    // when no new voice was found.
    StackRequest copy;
    CopyGuestBytes(copy.Address(), request, kSoundRequestBytes);
    if (PrepareSoundRequest(3, request) != -1) {
      StoreVoiceRequest(request);
      QueueSoundRequest(request);
    }
    StoreU32(copy.Address() + 16, 0);
    if (PrepareSoundRequest(4, copy.Address()) != -1) QueueSoundRequest(copy.Address());
  } else {
    StoreU32(request + 20, signs);
    // Flag 1 limits the update to the two volumes; the rest is read back from the voice's record.
    StoreU32(request + 16, 1);
    StoreU32(request + 0, 2);
    if (UpdateSoundRequest(request) == -1) return -1;
    QueueSoundRequest(request);
  }
  const std::uint32_t layer = LoadU32(request + 8);
  if (layer != 0) {
    StackRequest found;
    if (FindVoiceRequest(layer, found.Address()) == 0) SetRequestVolume(left, right, found.Address());
  }
  return 0;
}

// Sets the volumes of a voice without knowing its request. Flags 0x4001 stand for skipping the id
// check and updating the volumes; the remaining fields come from the voice's record. The levels go
// through the volume curve before they scale the volume.
std::int32_t SetVoiceVolume(std::int32_t voice, std::int32_t volume, std::int32_t left_level,
                            std::int32_t right_level) {
  StackRequest r;
  const std::uint32_t a = r.Address();
  StoreU8(a + 14, static_cast<std::uint8_t>(voice));
  StoreS16(a + 46, volume * VolumeCurveValue(right_level) / 0x7FFF);
  StoreU32(a + 16, 0x4001);
  StoreS16(a + 44, volume * VolumeCurveValue(left_level) / 0x7FFF);
  StoreU32(a + 0, 2);
  if (UpdateSoundRequest(a) == -1) return -1;
  QueueSoundRequest(a);
  return 0;
}

// Starts a sound, then works out its volume and pan from the parameters the lookup filled in, keys
// it on and starts its layer, if it has one. Volume 255 is full scale. Returns -1 only if this
// sound itself can't start; a failed layer does not change the result.
std::int32_t StartSePanned(std::int32_t bank, std::int32_t index, std::int32_t volume, std::int32_t pan,
                           std::uint32_t request, std::uint32_t group) {
  StoreS16(request + 24, index);
  StoreS16(request + 12, bank);
  StoreU8(request + 26, static_cast<std::uint8_t>(group));
  StoreU32(request + 8, 0);
  StoreU8(request + 14, 255);
  StoreU32(request + 0, 1);
  if (StartSoundRequest(request) == -1) return -1;

  const std::uint8_t random_flags = LoadU8(request + 35);
  std::int32_t r = 0;
  const std::int32_t q = LoadS8(request + 41);
  if (q != 0) {
    // The remainder sets the size of the offset. Flag bit 1 leaves its sign to a second draw;
    // without it a negative spread lowers the level.
    r = Remainder(static_cast<std::int32_t>(NextSoundRandom()), q);
    if ((random_flags & 2u) ? (NextSoundRandom() & 1u) == 0 : q < 0) r = -r;
  }
  const std::int32_t level = std::clamp(LoadU8(request + 42) + r, 0, 127);
  StoreS16(request + 42, level);

  const float scaled = guest::FpuMul(static_cast<float>(volume), GetCategoryVolume(LoadU8(request + 40)));
  const std::int32_t b = static_cast<std::int16_t>(guest::FpuFloatToInt(scaled));
  // The factor 129 widens the 7-bit level to 14 bits: 127 * 129 = 16383, the upper limit
  // PanVolumes accepts. With curve 0 and volume 255 that value passes unchanged.
  const std::int32_t v = ApplyVolumeCurve(LoadU8(request + 32), level * 129, b);

  std::int32_t e = 0;
  const std::int32_t d = LoadS8(request + 34);
  if (d != 0) {
    e = Remainder(static_cast<std::int32_t>(NextSoundRandom()), d);
    if ((random_flags & 4u) ? (NextSoundRandom() & 1u) == 0 : d < 0) e = -e;
  }
  std::int32_t p = static_cast<std::int16_t>(e + LoadS8(request + 33) + static_cast<std::int32_t>(pan));
  // Pan runs in a circle of 254 steps, so a sum beyond one end comes back at the other: 200
  // becomes -54 and -200 becomes 54. The result lies within -127 to 127.
  p %= 254;
  if (p > 127) p -= 254;
  if (p < -127) p += 254;

  PanVolumes(v, p, request);
  // Records the phase the voice starts with, against which SetRequestVolume later detects a
  // change.
  StoreU32(request + 20, VolumeSignBits(LoadS16(request + 44), LoadS16(request + 46)));
  KeyOnRequest(request);

  // A negative index means no layer. The layer starts by the same call with the caller's volume,
  // pan and group, and may have a layer of its own.
  const std::int32_t layer = LoadS16(request + 30);
  if (layer >= 0) {
    const LayerStart step(bank, index);
    if (step.allowed()) {
      StackRequest layered;
      // The layer's id, also when its start failed: 0 (the fresh record's)
      // when the sound was not found, the id given out when no voice was.
      StartSePanned(bank, layer, volume, pan, layered.Address(), group);
      StoreU32(request + 8, LoadU32(layered.Address() + 4));
    }
  }
  return 0;
}

// The limit is tested before counting, and a refused start is not counted. The destructor
// therefore lowers the depth just for starts that raised it.
LayerStart::LayerStart(std::int32_t bank, std::int32_t sound) : allowed_(g_layer_depth < kMaxLayerChain) {
  if (allowed_) {
    ++g_layer_depth;
  } else {
    LogOnce("sound:layer-chain", platform::kLogWarn, "game",
            "the layer chain of sound %d of bank %d is longer than %u layers: cut there", sound, bank, kMaxLayerChain);
  }
}

LayerStart::~LayerStart() {
  if (allowed_) --g_layer_depth;
}

// Group 255 keeps the group from the sound's own parameters.
std::int32_t StartSeCentered(std::int32_t bank, std::int32_t index, std::uint32_t request) {
  return StartSePanned(bank, index, 255, 0, request, 255);
}

// Uses one shared record, which the next call overwrites. A caller that wants to change or stop
// the sound later needs a request of its own.
std::int32_t PlaySoundEffect(std::int32_t bank, std::int32_t index) {
  return StartSePanned(bank, index, 255, 0, sa::kSharedRequest, 255) == -1 ? -1 : 1;
}

// Multiplies the group's level into each category's base level and caps it at 255: base 200 at
// level 0.5 gives 100, at 1.5 it gives 255. Categories 2 and 3 also drive stream channels, 2 to 5
// and 0 to 1 respectively. Category 3 sets no category volume. Groups from 4 up are ignored.
void SetVolumeGroup(float level, std::uint32_t group) {
  if (group >= 4) return;
  StoreF32(sa::kGroupLevels + 4u * group, level);
  for (const std::int32_t category : kGroupCategories[group]) {
    if (category < 0) break;
    const auto b = static_cast<std::uint32_t>(category);
    const float h = std::min(guest::FpuMul(level, LoadF32(sa::kCategoryBaseLevels + 4u * b)), 255.0f);
    StoreF32(sa::kCategoryLevels + 4u * b, h);
    if (b == 2 || b == 3) {
      const std::int32_t user = guest::FpuFloatToInt(h);
      const std::uint32_t from = b == 2 ? 2 : 0, to = b == 2 ? 6 : 2;
      for (std::uint32_t c = from; c < to; ++c) {
        // The user levels are set before the channel's own levels are read and handed to
        // SetStreamFade.
        SetStreamUserLevels(c, user, user);
        const std::uint32_t ch = StreamChannelAddress(c);
        SetStreamFade(0.0f, static_cast<std::int32_t>(c), guest::LoadS32(ch + stream_field::kLevelLeft),
                      guest::LoadS32(ch + stream_field::kLevelRight), 1);
      }
      if (b == 2) SetCategoryVolume(guest::FpuDiv(h, 255.0f), 2);
    } else {
      SetCategoryVolume(guest::FpuDiv(h, 255.0f), b);
    }
  }
}

// The order matters: base levels first, then all groups at 1.0, and the stored options last, since
// the group loop would overwrite them. Categories 8 to 15 belong to no group and get their volume
// from the first loop alone.
void InitSoundVolumes() {
  for (std::uint32_t i = 0; i < 16; ++i)
    SetCategoryVolume(i == 3 ? 0.0f : guest::FpuDiv(LoadF32(sa::kCategoryBaseLevels + 4u * i), 255.0f), i);
  for (std::uint32_t c = 0; c < kStreamChannelCount; ++c) {
    const std::int32_t user = guest::FpuFloatToInt(LoadF32(sa::kCategoryBaseLevels + 4u * (c < 2 ? 3u : 2u)));
    SetStreamUserLevels(c, user, user);
    const std::uint32_t ch = StreamChannelAddress(c);
    SetStreamFade(0.0f, static_cast<std::int32_t>(c), guest::LoadS32(ch + stream_field::kLevelLeft),
                  guest::LoadS32(ch + stream_field::kLevelRight), 1);
  }
  for (std::uint32_t g = 0; g < 4; ++g) StoreF32(sa::kGroupLevels + 4u * g, 1.0f);
  for (std::uint32_t g = 0; g < 4; ++g) SetVolumeGroup(1.0f, g);
  // Then the stored options' output mode and group levels.
  ApplySoundSettings(kGameOptions + game_options::kSound);
}

// Takes the offset from b to a, turns it back by the given angles into b's own frame, and returns
// the angle from its local x and z. Height does not enter the final step. The frame holds two
// 16-byte vectors and two 64-byte matrices, 160 bytes in all.
float SourceBearing(std::uint32_t a, std::uint32_t b, std::uint32_t angles) {
  guest::GuestStackFrame frame;
  guest::GuestStackPush(&frame, 160);
  const std::uint32_t d = frame.address, v = frame.address + 16, r = frame.address + 32, m = frame.address + 96;
  for (std::uint32_t i = 0; i < 4; ++i)
    StoreF32(d + 4 * i, guest::FpuSub(LoadF32(a + 4 * i), LoadF32(b + 4 * i)));
  sce::MakeUnitMatrix(r);
  RotateMatrixZXY(r, r, angles);
  sce::InvertRigidMatrix(m, r);
  sce::TransformVector(v, m, d);
  const float bearing = sce::GuestArcTangent2(LoadF32(v + 0), LoadF32(v + 8));
  guest::GuestStackPop(&frame);
  return bearing;
}

// Writes the sine and cosine of half the angle past c, so the squares of the two outputs add up to
// about 1. The signs flip at separate thresholds: out1 above f, out2 above c.
void BearingToPan(float x, std::uint32_t out1, std::uint32_t out2) {
  const float c = LoadF32(0x40FFB8u), f = LoadF32(0x40FFBCu);
  const float h = guest::FpuMul(guest::FpuSub(x, c), 0.5f);
  const float s = sce::GuestSine(h), k = sce::GuestCosine(h);
  StoreF32(out1, x > f ? -s : s);
  StoreF32(out2, x > c ? -k : k);
}

void StopSoundEvents() {
  // The list counts come from guest data; a list never holds more events
  // than this.
  constexpr std::uint32_t kMaxEvents = 256;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t list = LoadU32(0x34E630u + 4u * i);
    std::uint32_t count = LoadU32(0x34E620u + 4u * i);
    if (count > kMaxEvents) {
      LogOnce("sound:event-list-count", platform::kLogWarn, "game",
              "StopSoundEvents: event list %u counts %u events: only the first %u are stopped", i, count, kMaxEvents);
      count = kMaxEvents;
    }
    // The count was read from a separate table, so emptying the list here does not shorten the
    // loop below.
    StoreU32(list, 0);
    for (std::uint32_t j = 0; j < count; ++j) {
      const std::uint32_t e = list + 128u * j;
      StoreU32(e + 136, 1);
      // The event's request begins at e + 32, so this clears its flags. The key-off then needs a
      // matching id, and an event whose voice has passed to another sound leaves that one alone.
      StoreU32(e + 48, 0);
      if (PrepareSoundRequest(4, e + 32) != -1) QueueSoundRequest(e + 32);
    }
  }
}

void ResetSoundEvents() {
  // Pairs of address and value. None of the addresses falls in the count and list tables that
  // StopSoundEvents reads next.
  constexpr std::uint32_t kParameters[][2] = {
      {0x34EB9Cu, 15},  {0x34EFC0u, 80},   {0x34E780u, 80},   {0x34EBA0u, 0},  {0x34EFB4u, 100}, {0x34EFB8u, 1000},
      {0x34EFBCu, 3000}, {0x34E774u, 100}, {0x34E778u, 1000}, {0x34E77Cu, 3000}, {0x34EB94u, 15}, {0x34EB98u, 15}};
  for (const auto& [address, value] : kParameters) StoreU32(address, value);
  StopSoundEvents();
}

// Clears just the two words; no key-off is sent, so the voices stay as they are.
void ClearPlayerSoundLists() {
  StoreU32(0x351E50u, 0);
  StoreU32(0x351F60u, 0);
}

// Resets two blocks of 4128 bytes. The highest offset written is 0xCE6 + 3 * 272 = 4118, so each
// pass stays inside its own block.
void ResetPlayerEmitterBlocks() {
  for (std::uint32_t p = 0; p < 2; ++p) {
    const std::uint32_t b = 0x42AA10u + 4128u * p;
    StoreS16(b, -1);
    StoreS16(b + 2, 0);
    for (std::uint32_t j = 0; j < 4; ++j) {
      StoreU32(b + 304u * j + 0x254, 0xFFFFFFFFu);
      StoreU8(b + 304u * j + 0x25C, 1);
      // Three words 80 bytes apart are cleared in each of these entries, and again in the 272-byte
      // entries below; the five entries between them have one.
      StoreU32(b + 304u * j + 0x134, 0);
      StoreU32(b + 304u * j + 0x184, 0);
      StoreU32(b + 304u * j + 0x1D4, 0);
    }
    for (std::uint32_t j = 0; j < 5; ++j) {
      StoreU32(b + 304u * j + 0x714, 0xFFFFFFFFu);
      StoreU8(b + 304u * j + 0x71C, 1);
      StoreU32(b + 304u * j + 0x644, 0);
    }
    for (std::uint32_t j = 0; j < 4; ++j) {
      StoreS16(b + 272u * j + 0xCE4, 0);
      StoreS16(b + 272u * j + 0xCE6, 0);
      StoreU32(b + 272u * j + 0xBE4, 0);
      StoreU32(b + 272u * j + 0xC34, 0);
      StoreU32(b + 272u * j + 0xC84, 0);
    }
    StoreU32(b + 0xE4, 0);
    StoreU32(b + 0x54, 0);
    StoreU32(b + 0x9C, 0);
  }
  // These three values are shared by both blocks and so are set once, after the loop.
  StoreU32(0x410D24u, 16);
  StoreU32(0x410D28u, 5);
  StoreU32(0x410D20u, 600);
}

}  // namespace tavo::game
