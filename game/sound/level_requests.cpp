// Sound requests with explicit left and right levels (signed: a negative
// level plays that side phase-inverted) and pitches as a note and fine step,
// used by the positional and flight sound layers, and the small entry points
// that play a sound once.
#include <algorithm>

#include "guest_memory.h"
#include "ps2_float.h"
#include "sound/sound.h"
#include "translated_registry.h"

namespace tavo::game {

using guest::LoadS16;
using guest::LoadS8;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU32;
using guest::StoreU8;
namespace sa = sound_addr;

namespace {

class StackRecord {
 public:
  StackRecord() { guest::GuestStackPush(&frame_, 80); }
  ~StackRecord() { guest::GuestStackPop(&frame_); }
  StackRecord(const StackRecord&) = delete;
  StackRecord& operator=(const StackRecord&) = delete;
  std::uint32_t Address() const { return frame_.address; }

 private:
  guest::GuestStackFrame frame_;
};

// One side's voice volume from a level: the category volume times the level,
// as 16 bits, through the request's volume curve at its sound volume.
std::int32_t SideVolume(std::uint32_t request, std::int32_t level) {
  const float scaled = guest::FpuMul(GetCategoryVolume(LoadU8(request + 40)), static_cast<float>(level));
  const std::int32_t l = static_cast<std::int16_t>(guest::FpuFloatToInt(scaled));
  return ApplyVolumeCurve(LoadU8(request + 32), LoadS16(request + 42) * 129, l);
}

// Writes +44 and +46; returns the phase bits.
std::uint32_t WriteSideVolumes(std::uint32_t request, std::int32_t left, std::int32_t right) {
  const std::int32_t l = SideVolume(request, static_cast<std::int16_t>(left));
  const std::int32_t r = SideVolume(request, static_cast<std::int16_t>(right));
  StoreS16(request + 44, l);
  StoreS16(request + 46, r);
  return VolumeSignBits(static_cast<std::int16_t>(l), static_cast<std::int16_t>(r));
}

// The layer request `layer` (the +8 the request had before its change: the
// change copies the voice record, which never holds it, over the request),
// copied from its voice record into `found`; false when its voice went to
// another request. The request keeps naming its layer.
bool FindLayer(std::uint32_t request, std::uint32_t layer, std::uint32_t found) {
  StoreU32(request + 8, layer);
  if (layer == 0) return false;
  StoreU32(found + 4, layer);
  return FindVoiceRequest(layer, found) == 0;
}

}  // namespace

std::int32_t StartSe(std::int32_t bank, std::int32_t sound, std::int32_t left, std::int32_t right,
                     std::uint32_t request, std::uint32_t group) {
  StoreS16(request + 24, sound);
  StoreS16(request + 12, bank);
  StoreU8(request + 26, static_cast<std::uint8_t>(group));
  StoreU32(request + 8, 0);
  StoreU8(request + 14, 255);
  if (PrepareSoundRequest(1, request) == -1) return -1;
  StoreS16(request + 42, ClampVolumeAdd(LoadU8(request + 42), RandomVolumeOffset(request + 24)));
  StoreU32(request + 20, WriteSideVolumes(request, left, right));
  KeyOnRequest(request);
  if (LoadS16(request + 30) >= 0) {
    const LayerStart step(bank, sound);
    if (step.allowed()) {
      StackRecord layer;
      // The layer's id, also when its start failed: 0 (the fresh record's)
      // when the sound was not found, the id given out when no voice was.
      StartSe(bank, LoadS16(request + 30), left, right, layer.Address(), group);
      StoreU32(request + 8, LoadU32(layer.Address() + 4));
    }
  }
  return 0;
}

std::int32_t ChangeSeLevels(std::int32_t left, std::int32_t right, std::uint32_t request) {
  const std::uint32_t layer_id = LoadU32(request + 8);
  const std::uint32_t phase = WriteSideVolumes(request, left, right);
  if (phase != LoadU32(request + 20) && (LoadU8(request + 28) & 1u)) {
    StoreU32(request + 20, phase);
    StackRecord old;
    CopyGuestBytes(old.Address(), request, kSoundRequestBytes);
    RestartSoundRequest(request);
    KeyOffRequest(old.Address());
  } else {
    StoreU32(request + 20, phase);
    StoreU32(request + 16, 1);
    if (PrepareSoundRequest(2, request) == -1) return -1;
    QueueSoundRequest(request);
  }
  StackRecord layer;
  if (FindLayer(request, layer_id, layer.Address())) ChangeSeLevels(left, right, layer.Address());
  return 0;
}

std::int32_t ChangeSePitch(std::int32_t note, std::int32_t fine, std::uint32_t request) {
  const std::uint32_t layer_id = LoadU32(request + 8);
  StoreU8(request + 51, static_cast<std::uint8_t>(fine));
  StoreU8(request + 50, static_cast<std::uint8_t>(note));
  StoreU32(request + 16, 4);
  if (PrepareSoundRequest(2, request) == -1) return -1;
  QueueSoundRequest(request);
  StackRecord layer;
  if (FindLayer(request, layer_id, layer.Address())) ChangeSePitch(note, fine, layer.Address());
  return 0;
}

void ShiftSePitch(std::uint32_t request, std::int32_t steps, std::int32_t from_current) {
  std::int32_t note = from_current != 0 ? LoadU8(request + 50) : LoadU8(request + 48);
  const std::int32_t fine = from_current != 0 ? LoadS8(request + 51) : LoadU8(request + 49);
  // The steps come from game floats that may be huge: the sum and the
  // negation wrap as the console's integer unit does.
  const std::int32_t a = WrapAdd(fine, steps);
  std::int32_t carried;
  if (a >= 128) {
    note += a >> 7;
    carried = a % 128;
  } else if (a < -128) {
    const std::int32_t x = a + 127;  // negative: floor division by 128
    note += (x - 127) / 128;
    carried = -static_cast<std::int32_t>((0u - static_cast<std::uint32_t>(a)) % 128u);
  } else {
    carried = a;
  }
  ChangeSePitch(std::clamp(note, 0, 127), carried, request);
}

std::int32_t PlaySe(std::int32_t bank, std::int32_t sound, std::int32_t left, std::int32_t right) {
  return StartSe(bank, sound, left, right, sa::kPlaySeRequest, 255) == -1 ? -1 : 1;
}

std::int32_t PlaySoundEffectOn(std::int32_t bank, std::int32_t sound, std::uint32_t request) {
  return StartSeCentered(bank, sound, request) == -1 ? -1 : 1;
}

void PlayListedSound(std::uint32_t index) {
  const std::uint32_t entry = sa::kListedSounds + 2u * index;
  StackRecord temporary;
  StartSe(LoadU8(entry), LoadU8(entry + 1), 255, 255, temporary.Address(), 255);
}

}  // namespace tavo::game
