#include "spu_mixer.h"

#include <emmintrin.h>
#if CORVANEL_MIXER_WIDE
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

namespace tavo::platform::audio {

namespace {

constexpr std::int32_t kFilter[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

std::int16_t Clamp16(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

bool ValidVoice(int voice) { return voice >= 0 && voice < kVoiceCount; }

#if CORVANEL_MIXER_WIDE
bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
#endif

// A new mixer takes its AVX2 loops where the processor has AVX2.
std::uint8_t WideByDefault() {
#if CORVANEL_MIXER_WIDE
  return CpuHasAvx2() ? 1 : 0;
#else
  return 0;
#endif
}

// A 16-byte ADPCM block's 32 nibble places (the header's two bytes give the
// first four, unused), low nibble first, eight to a vector: each nibble in
// the top of an s16, shifted down arithmetically by the block's shift.
inline void PlaceNibbles(const std::uint8_t* block, int shift, __m128i out[4]) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i low_mask = _mm_set1_epi8(0x0F);
  const __m128i low = _mm_and_si128(bytes, low_mask);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low_mask);
  const __m128i first = _mm_unpacklo_epi8(low, high), second = _mm_unpackhi_epi8(low, high);
  const __m128i zero = _mm_setzero_si128();
  const __m128i count = _mm_cvtsi32_si128(shift);
  auto place = [&](__m128i eight) { return _mm_sra_epi16(_mm_slli_epi16(eight, 4), count); };
  out[0] = place(_mm_unpacklo_epi8(zero, first));
  out[1] = place(_mm_unpackhi_epi8(zero, first));
  out[2] = place(_mm_unpacklo_epi8(zero, second));
  out[3] = place(_mm_unpackhi_epi8(zero, second));
}

}  // namespace

SpuMixer& SpuMixer::Instance() {
  static SpuMixer mixer;
  return mixer;
}

SpuMixer::SpuMixer()
    : ram_(std::make_unique<std::uint8_t[]>(kSoundRamSize)),
      ring_(std::make_unique<std::int16_t[]>(std::size_t{kRingFrames} * 2)) {
  wide_ = WideByDefault();
}

void SpuMixer::Reset() {
  std::memset(ram_.get(), 0, kSoundRamSize);
  std::fill(std::begin(voices_), std::end(voices_), SpuVoice{});
  std::fill(std::begin(reverb_send_), std::end(reverb_send_), std::uint8_t{0});
  std::memset(presets_, 0, sizeof presets_);
  presets_loaded_ = 0;
  std::fill(std::begin(reverb_), std::end(reverb_), SpuReverbCore{});
  for (auto& core : master_) core[0] = core[1] = kInitialMasterVolume;
  carry_ = 0;
  irq_address_[0] = irq_address_[1] = 0;
  irq_enabled_[0] = irq_enabled_[1] = 0;
  irq_callback_ = nullptr;
  pcm_ = SpuPcmInput{};
  {
    std::lock_guard<std::mutex> lock(ring_mutex_);
    ring_read_ = ring_count_ = 0;
    underruns_ = drops_ = 0;
  }
  capture_enabled_ = 0;
  capture_.clear();
  // The block cache, as the first Mix makes it. Its entries are checked
  // against sound RAM at every use, so what it held changes no sample; it is
  // cleared all the same, so that every run from a reset goes through the
  // same hits and misses as on a new mixer.
  if (work_) ::new (static_cast<void*>(work_.get())) ChunkWork();
  wide_ = WideByDefault();
}

void SpuMixer::SetWideVectors(bool on) {
#if CORVANEL_MIXER_WIDE
  wide_ = on && CpuHasAvx2() ? 1 : 0;
#else
  (void)on;
#endif
}

// --- Voices ---------------------------------------------------------------------------

void SpuMixer::KeyOn(int voice, const SpuKeyOn& p) {
  if (!ValidVoice(voice)) return;
  SpuVoice& v = voices_[voice];
  v = SpuVoice{};
  v.phase = kPhaseAttack;
  v.current_address = v.loop_address = p.start_address & 0x1FFFF0u;
  v.pitch = p.pitch;
  v.adsr1 = p.adsr1;
  v.adsr2 = p.adsr2;
  v.volume_left = p.volume_left;
  v.volume_right = p.volume_right;
  v.sample_index = 29;
}

void SpuMixer::KeyOff(int voice) {
  if (!ValidVoice(voice)) return;
  SpuVoice& v = voices_[voice];
  if (v.phase == kPhaseOff) return;
  v.phase = kPhaseRelease;
  v.key_off = 1;
  v.wait = 0;
}

void SpuMixer::SetVolume(int voice, std::int16_t left, std::int16_t right) {
  if (!ValidVoice(voice)) return;
  voices_[voice].volume_left = left;
  voices_[voice].volume_right = right;
}

void SpuMixer::SetPitch(int voice, std::uint16_t pitch) {
  if (ValidVoice(voice)) voices_[voice].pitch = pitch;
}

void SpuMixer::SetReverbSend(int voice, std::uint8_t on) {
  if (ValidVoice(voice)) reverb_send_[voice] = on;
}

void SpuMixer::SetMasterVolume(int core, std::int16_t left, std::int16_t right) {
  master_[core & 1][0] = left;
  master_[core & 1][1] = right;
}

std::uint32_t SpuMixer::WriteRam(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t size) {
  if (bytes == nullptr || size == 0) return size;
  // Only the last 2 MiB of a longer block survive the wrap-around.
  std::uint32_t skip = size > kSoundRamSize ? size - kSoundRamSize : 0;
  std::uint32_t at = (address + skip) & kSoundRamMask;
  std::uint32_t left = size - skip;
  const std::uint8_t* from = bytes + skip;
  while (left > 0) {
    const std::uint32_t run = std::min(left, kSoundRamSize - at);
    std::memcpy(ram_.get() + at, from, run);
    from += run;
    left -= run;
    at = 0;
  }
  return size;
}

void SpuMixer::StartPcmInput(platform::iop::IopRamFetch fetch, std::uint32_t address, std::uint32_t size) {
  pcm_.fetch = std::move(fetch);
  pcm_.address = address;
  pcm_.size = size & ~0x3FFu;
  pcm_.position = 0;
  pcm_.active = size > 1023 ? 1 : 0;
}

void SpuMixer::SetInterrupt(int core, std::uint32_t address, bool enabled) {
  irq_address_[core & 1] = address;
  irq_enabled_[core & 1] = enabled ? 1 : 0;
}

// --- ADPCM and envelope ---------------------------------------------------------------

void SpuMixer::DecodeBlock(SpuVoice& v) {
  const std::uint8_t* block = ram_.get() + (v.current_address & 0x1FFFF0u);
  const int shift = std::min(block[0] & 0x0F, 12);
  const int filter = std::min((block[0] >> 4) & 7, 4);
  if (block[1] & 4) v.loop_address = v.current_address;
  // The nibbles first, eight at a time, each in the top of an s16 and
  // shifted down (low nibble first; the header's two bytes give the first
  // four, unused); then the prediction, which chains every sample to the
  // two before it.
  alignas(16) std::int16_t nibbles[32];
  {
    __m128i placed[4];
    PlaceNibbles(block, shift, placed);
    __m128i* to = reinterpret_cast<__m128i*>(nibbles);
    for (int i = 0; i < 4; ++i) _mm_store_si128(to + i, placed[i]);
  }
  const std::int16_t* raw = nibbles + 4;
  std::int16_t decoded[28];
  std::int32_t s1 = v.history1, s2 = v.history2;
  if (filter == 0) {
    // No prediction: (0 + 0 + 32) / 64 is 0, and the nibble is within 16 bits.
    std::memcpy(decoded, raw, sizeof(decoded));
    s1 = raw[27];
    s2 = raw[26];
  } else {
    const std::int32_t f0 = kFilter[filter][0], f1 = kFilter[filter][1];
    for (int n = 0; n < 28; ++n) {
      const std::int32_t prediction = (f0 * s1 + f1 * s2 + 32) / 64;
      const std::int32_t sample = std::clamp(raw[n] + prediction, -32768, 32767);
      s2 = s1;
      s1 = sample;
      decoded[n] = static_cast<std::int16_t>(sample);
    }
  }
  std::memcpy(v.decoded, decoded, sizeof(decoded));
  v.history1 = s1;
  v.history2 = s2;
  v.sample_index = 0;
}

void SpuMixer::StepEnvelope(SpuVoice& v) { StepEnvelopeOf(v); }

// One frame of the envelope of anything with the voice's envelope fields.
template <typename Envelope>
void SpuMixer::StepEnvelopeOf(Envelope& v) {
  int rate = 0, step = 0;
  bool exponential = false, decreasing = false;
  switch (v.phase) {
    case kPhaseAttack:
      rate = (v.adsr1 >> 8) & 0x7F;
      step = (v.adsr1 >> 8) & 3;
      exponential = (v.adsr1 & 0x8000) != 0;
      break;
    case kPhaseDecay:
      rate = 4 * ((v.adsr1 >> 4) & 0xF);
      exponential = decreasing = true;
      break;
    case kPhaseSustain:
      rate = (v.adsr2 >> 6) & 0x7F;
      step = (v.adsr2 >> 6) & 3;
      decreasing = (v.adsr2 & 0x4000) != 0;
      exponential = (v.adsr2 & 0x8000) != 0;
      break;
    case kPhaseRelease:
      rate = 4 * (v.adsr2 & 0x1F);
      decreasing = true;
      exponential = (v.adsr2 & 0x20) != 0;
      break;
    default:
      return;
  }
  if (v.wait != 0) {
    --v.wait;
    return;
  }
  const int shift = std::max(0, rate / 4 - 11);
  std::int32_t cycles = 1 << shift;
  std::int32_t delta = (decreasing ? step - 8 : 7 - step) * (1 << std::max(0, 11 - rate / 4));
  if (exponential) {
    if (decreasing)
      delta = delta * v.level >> 15;
    else if (v.level > 0x6000)
      cycles = 4 << shift;
  }
  v.wait = cycles - 1;
  v.level = std::clamp(v.level + delta, 0, 0x7FFF);
  switch (v.phase) {
    case kPhaseAttack:
      if (v.level >= 0x7FFF) v.phase = kPhaseDecay;
      break;
    case kPhaseDecay:
      if (v.level <= ((v.adsr1 & 0xF) + 1) * 0x800) v.phase = kPhaseSustain;
      break;
    case kPhaseRelease:
      if (v.level <= 0) v.phase = kPhaseOff;
      break;
    default:
      break;
  }
}

// --- Mixing ---------------------------------------------------------------------------

bool SpuMixer::ReverbRuns(int core) const {
  const SpuReverbCore& rc = reverb_[core & 1];
  return rc.presets_loaded && rc.depth_set && rc.mode != 0 && rc.work_size != 0;
}

// Whether the 16-byte block at the address shares a byte with the work area
// of a core whose reverb runs (and so writes sound RAM every frame).
// (The areas are taken at the start of each chunk, see WatchReverbAreas.)
bool SpuMixer::InRunningReverbArea(std::uint32_t block_address) const {
  // Each core's area, widened by the 15 bytes before it, as one range: an
  // empty range for a core whose reverb does not run.
  return ((block_address - watched_base_[0]) & kSoundRamMask) < watched_length_[0] ||
         ((block_address - watched_base_[1]) & kSoundRamMask) < watched_length_[1];
}

void SpuMixer::WatchReverbAreas() {
  for (int c = 0; c < 2; ++c) {
    const bool runs = ReverbRuns(c);
    // A block at a shares a byte with the area [base, base + length) when
    // a - base is below the length or within 15 bytes below 0, modulo 2 MiB.
    watched_base_[c] = runs ? (2 * reverb_[c].work_start - 15) & kSoundRamMask : 0;
    watched_length_[c] = runs ? 2 * reverb_[c].work_size + 15 : 0;
  }
}

// Steps 3-5 of a frame once the voices are summed: the reverbs, the PCM
// input and the output sample pair.
void SpuMixer::FinishFrame(std::int64_t (&dry)[2][2], const std::int64_t (&reverb_in)[2][2], std::int16_t* out) {
  for (int c = 0; c < 2; ++c) {
    if (!ReverbRuns(c)) continue;
    SpuReverbCore& rc = reverb_[c];
    const std::int32_t in_l = static_cast<std::int32_t>(std::clamp<std::int64_t>(reverb_in[c][0], INT32_MIN, INT32_MAX));
    const std::int32_t in_r = static_cast<std::int32_t>(std::clamp<std::int64_t>(reverb_in[c][1], INT32_MIN, INT32_MAX));
    const SpuReverbOutput o = RunReverb(rc, in_l, in_r);
    dry[c][0] += std::int32_t{o.left} * rc.depth_left >> 15;
    dry[c][1] += std::int32_t{o.right} * rc.depth_right >> 15;
  }
  FinishOutput(dry, out);
}

// Steps 4-5 of a frame: the PCM input and the output sample pair.
void SpuMixer::FinishOutput(std::int64_t (&dry)[2][2], std::int16_t* out) {
  if (pcm_.active && pcm_.fetch) {
    const std::uint32_t p = pcm_.position;
    const std::uint64_t at = std::uint64_t{pcm_.address} + (p >> 10) * 1024u + ((p >> 2) & 0xFFu) * 2u;
    if (at + 512 + 2 <= 0xFFFFFFFFull) {
      const std::uint8_t* left = pcm_.fetch(static_cast<std::uint32_t>(at), 2);
      const std::uint8_t* right = pcm_.fetch(static_cast<std::uint32_t>(at + 512), 2);
      if (left && right) {
        const std::int32_t ls = static_cast<std::int16_t>(left[0] | (left[1] << 8));
        const std::int32_t rs = static_cast<std::int16_t>(right[0] | (right[1] << 8));
        dry[0][0] += ls * pcm_.volume_left >> 15;
        dry[0][1] += rs * pcm_.volume_right >> 15;
      }
    }
    pcm_.position = p + 4;
    if (pcm_.position >= pcm_.size) pcm_.position = 0;
  }
  for (int side = 0; side < 2; ++side) {
    const std::int64_t mixed = (dry[0][side] * master_[0][side] >> 14) + (dry[1][side] * master_[1][side] >> 14);
    out[side] = Clamp16(mixed);
  }
}

void SpuMixer::MixFrameByFrame(std::int16_t* out, std::uint32_t frames) {
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    // Sums are 64-bit: a handful of loud voices times the master volume
    // passes 32 bits, and the mix must clip rather than wrap.
    std::int64_t dry[2][2] = {}, reverb_in[2][2] = {};
    bool hit[2] = {};
    for (int index = 0; index < kVoiceCount; ++index) {
      SpuVoice& v = voices_[index];
      if (v.phase == kPhaseOff) continue;
      const int c = index >= kVoicesPerCore ? 1 : 0;
      v.pitch_counter += std::min<std::uint32_t>(v.pitch, 0x3FFF);
      while (v.pitch_counter >= 4096 && v.phase != kPhaseOff) {
        v.pitch_counter -= 4096;
        v.previous = v.current;
        if (v.sample_index >= 28) {
          if (v.sample_index == 28) {
            const std::uint8_t flags = ram_[(v.current_address + 1) & kSoundRamMask];
            if (flags & 1) {
              v.end_flag = 1;
              if (flags & 2) {
                v.current_address = v.loop_address;
              } else {
                v.phase = kPhaseOff;
                v.level = 0;
                break;
              }
            } else {
              v.current_address = (v.current_address + 16) & kSoundRamMask;
            }
          }
          DecodeBlock(v);
          if (irq_enabled_[c] && irq_address_[c] == v.current_address) hit[c] = true;
        }
        v.current = v.decoded[v.sample_index++];
      }
      if (v.phase == kPhaseOff) continue;
      StepEnvelope(v);
      std::int32_t s = v.previous + ((v.current - v.previous) * static_cast<std::int32_t>(v.pitch_counter & 0xFFF) >> 12);
      s = s * v.level >> 15;
      const std::int32_t l = s * v.volume_left >> 14;
      const std::int32_t r = s * v.volume_right >> 14;
      dry[c][0] += l;
      dry[c][1] += r;
      if (reverb_send_[index] == 1) {
        reverb_in[c][0] += l;
        reverb_in[c][1] += r;
      }
    }
    FinishFrame(dry, reverb_in, out + 2 * frame);
    for (int c = 0; c < 2; ++c) {
      if (hit[c] && irq_enabled_[c] && irq_callback_) irq_callback_(c);
    }
  }
}

// The envelope over up to n frames from the voice's present state, each
// frame's level written out; the envelope does not depend on the samples.
// Returns the frames it went through: fewer than n when a release ends, the
// last of them the frame it ended in.
std::uint32_t SpuMixer::StepEnvelopeOver(EnvelopeState& v, std::uint32_t n, std::int16_t* level_of) {
  std::uint32_t f = 0;
  while (f < n) {
    if (v.wait != 0) {
      // Constant while it waits.
      const std::uint32_t run_of = std::min<std::uint32_t>(static_cast<std::uint32_t>(v.wait), n - f);
      const __m128i level8 = _mm_set1_epi16(static_cast<std::int16_t>(v.level));  // 0..0x7FFF
      std::uint32_t k = f;
      for (; k + 8 <= f + run_of; k += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(level_of + k), level8);
      for (; k < f + run_of; ++k) level_of[k] = static_cast<std::int16_t>(v.level);
      v.wait -= static_cast<std::int32_t>(run_of);
      f += run_of;
    } else {
      StepEnvelopeOf(v);
      level_of[f++] = static_cast<std::int16_t>(v.level);
      if (v.phase == kPhaseOff) break;
    }
  }
  return f;
}

// The first of a voice's three steps over a chunk: the source samples the
// voice takes over the frames are lined up, without decoding them. Sample j
// (counting from 1) is taken in the first frame f with pitch counter +
// (f + 1) x step >= j x 4096, so every block's decode and flag reading has a
// known frame, at which the interrupt and the reverb cut apply as they do
// frame by frame: a block decode at the interrupt address cuts the chunk
// after that frame, since the callback may rewrite sound RAM for the frames
// after it; so does a block in a running reverb's work area at a later frame
// of the chunk (the reverb writes sound RAM every frame), before that frame.
// `limit` is lowered to the cut; the plan's record of the frames the voice
// went through tells the caller whether it went past it. The envelope comes
// first: a release that ends in the chunk ends the voice's frames, before
// the blocks it would otherwise read.
void SpuMixer::PlanVoice(int index, std::uint32_t& limit, ChunkWork& work) {
  VoicePlan& plan = work.plan[index];
  // (The block addresses are written before they are read.)
  plan.frames = plan.frames_run = plan.start = plan.taken = plan.blocks = plan.first_block = 0;
  plan.hit_frame = -1;
  plan.stops = 0;
  plan.constant_level = -1;
  SpuVoice& v = voices_[index];
  if (v.phase == kPhaseOff) return;
  std::int16_t* const line = work.line[index];
  std::int16_t* const level_of = work.level_of[index];
  const int c = index >= kVoicesPerCore ? 1 : 0;
  const std::uint32_t step = std::min<std::uint32_t>(v.pitch, 0x3FFF);
  const std::uint32_t start = v.pitch_counter;  // below 4096
  const bool irq = irq_enabled_[c] != 0;
  const std::uint32_t irq_address = irq_address_[c];
  const bool watch_reverb = watched_length_[0] != 0 || watched_length_[1] != 0;
  // The frame in which sample j is taken.
  // (j is at most 513 and the counter below 4096: 32 bits suffice.)
  auto frame_of = [&](std::uint32_t j) -> std::uint32_t { return (j * 4096 - start + step - 1) / step - 1; };
  auto samples_by = [&](std::uint32_t frames) -> std::uint32_t { return (start + frames * step) >> 12; };

  // A voice whose envelope waits through the whole chunk keeps its level:
  // the eight-frame loop takes it as one value instead of a row.
  const bool constant_level = wide_ != 0 && v.wait >= 0 && static_cast<std::uint32_t>(v.wait) >= limit;
  EnvelopeState envelope = EnvelopeState::Of(v);
  std::uint32_t envelope_frames = limit;
  if (!constant_level) envelope_frames = StepEnvelopeOver(envelope, limit, level_of);

  line[0] = v.previous;
  line[1] = v.current;
  std::int32_t index_in_block = v.sample_index;
  std::uint32_t taken = 0;
  std::uint32_t frames = envelope_frames;  // frames that output a sample
  std::uint32_t wanted = samples_by(frames);
  bool stops = false;
  bool current_clear = false;  // the current block was listed in this chunk outside the areas
  std::uint32_t blocks = 0, first_block = 0;
  while (taken < wanted) {
    const std::uint32_t j = taken + 1;
    if (index_in_block >= 28) {
      // The frame of this block's reading (a division: only when it matters).
      auto cut_before = [&](std::uint32_t address) {
        return watch_reverb && InRunningReverbArea(address) && frame_of(j) > 0;
      };
      // (A block listed in this chunk outside the areas needs no second
      // look when its flags are read.)
      // The chunk ends before the frame of sample j. Above pitch 4096 that
      // frame also takes samples before j: they belong to the next chunk, so
      // the voice is left as the frame-by-frame mix leaves it after the
      // frame before (the interrupt callback may look at it, or change its
      // pitch, between the chunks).
      auto cut_here = [&] {
        limit = frames = frame_of(j);
        const std::uint32_t keep = samples_by(frames);
        index_in_block -= static_cast<std::int32_t>(taken - keep);
        taken = keep;
      };
      if (index_in_block == 28) {
        if (!current_clear && cut_before(v.current_address)) {
          cut_here();
          break;
        }
        const std::uint32_t old_address = v.current_address;
        const std::uint8_t old_end = v.end_flag;
        const std::uint8_t flags = ram_[(v.current_address + 1) & kSoundRamMask];
        if (flags & 1) {
          v.end_flag = 1;
          if (!(flags & 2)) {
            // The voice stops in that frame, having taken sample j - 1 last.
            stops = true;
            frames = frame_of(j);
            break;
          }
          v.current_address = v.loop_address;
        } else {
          v.current_address = (v.current_address + 16) & kSoundRamMask;
        }
        if (cut_before(v.current_address)) {
          v.current_address = old_address;
          v.end_flag = old_end;
          cut_here();
          break;
        }
      } else if (cut_before(v.current_address)) {
        cut_here();
        break;
      }
      current_clear = !(watch_reverb && InRunningReverbArea(v.current_address));
      // The decode itself comes later, for every voice at once; its flag
      // byte's loop bit applies now.
      const std::uint32_t block = v.current_address & 0x1FFFF0u;
      if (ram_[block + 1] & 4) v.loop_address = v.current_address;
      if (blocks == 0) first_block = taken + 2;
      plan.block_address[blocks++] = block;
      index_in_block = 0;
      if (irq && irq_address == v.current_address) {
        const std::uint32_t f = frame_of(j);
        plan.hit_frame = static_cast<std::int32_t>(f);
        if (f + 1 < limit) limit = f + 1;
        if (f + 1 < frames) {
          frames = f + 1;
          wanted = samples_by(frames);
        }
      }
    }
    // Whole runs of the block at once; those of the block decoded before
    // the chunk now, the others as they are decoded.
    const std::uint32_t count = std::min<std::uint32_t>(wanted - taken, static_cast<std::uint32_t>(28 - index_in_block));
    if (blocks == 0) std::memcpy(line + taken + 2, v.decoded + index_in_block, count * sizeof(std::int16_t));
    index_in_block += static_cast<std::int32_t>(count);
    taken += count;
  }
  if (constant_level) {
    envelope.wait = v.wait - static_cast<std::int32_t>(frames);
  } else {
    if (frames != envelope_frames) {  // cut or stopped before the envelope's last frame
      envelope = EnvelopeState::Of(v);
      StepEnvelopeOver(envelope, frames, level_of);
    }
    // The last group of four (or eight) frames reads levels past `frames`:
    // zeros.
    std::fill(level_of + frames, level_of + ((frames + 7) & ~7u), std::int16_t{0});
  }
  plan.constant_level = constant_level ? v.level : -1;
  plan.frames = frames;
  plan.blocks = blocks;
  plan.first_block = first_block;
  plan.start = start;
  plan.taken = taken;
  plan.stops = stops ? 1 : 0;
  v.wait = envelope.wait;
  v.sample_index = index_in_block;
  if (stops) {
    // Sample j is taken in frame `frames`, where the voice stops.
    v.phase = kPhaseOff;
    v.level = 0;
    v.pitch_counter = start + (frames + 1) * step - (taken + 1) * 4096;
    plan.frames_run = frames + 1;
  } else {
    v.phase = envelope.phase;
    v.level = envelope.level;
    v.pitch_counter = start + frames * step - taken * 4096;
    plan.frames_run = frames;
  }
}

namespace {

// Eight voices' ADPCM prediction at once, a voice per 16-bit lane: the
// (f0, f1) pairs of lanes 0-3 and 4-7, the lanes' last two samples and
// their shifted nibbles. (f0 x s1 + f1 x s2 + 32) / 64 truncates toward
// zero; the 16-bit pack saturates as the clamp does.
struct DecodeLanes {
  __m128i low_pairs, high_pairs;  // (f0, f1) of each lane
  __m128i s1, s2;
};

inline __m128i PredictStep(DecodeLanes& d, __m128i raw) {
  const __m128i rounding = _mm_set1_epi32(32);
  auto divide = [](__m128i x) {
    // x / 64 toward zero: add 63 to negative values before the shift.
    return _mm_srai_epi32(_mm_add_epi32(x, _mm_srli_epi32(_mm_srai_epi32(x, 31), 26)), 6);
  };
  const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(d.s1, d.s2), d.low_pairs);
  const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(d.s1, d.s2), d.high_pairs);
  const __m128i raw_low = _mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16);
  const __m128i raw_high = _mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16);
  const __m128i sample = _mm_packs_epi32(_mm_add_epi32(divide(_mm_add_epi32(low, rounding)), raw_low),
                                         _mm_add_epi32(divide(_mm_add_epi32(high, rounding)), raw_high));
  d.s2 = d.s1;
  d.s1 = sample;
  return sample;
}

// The 28 samples of a block in each lane of G groups of eight lanes (at
// most three, so that their states stay in registers), by nibble position
// 4-31, in place: the chains are independent, so one group's step runs
// while the others wait on their last samples.
template <int G>
void PredictBlock(__m128i (*column)[32], const __m128i (*pairs)[2], std::int16_t* s1, std::int16_t* s2) {
  DecodeLanes d[G];
  for (int g = 0; g < G; ++g) {
    d[g].low_pairs = pairs[g][0];
    d[g].high_pairs = pairs[g][1];
    d[g].s1 = _mm_load_si128(reinterpret_cast<const __m128i*>(s1 + 8 * g));
    d[g].s2 = _mm_load_si128(reinterpret_cast<const __m128i*>(s2 + 8 * g));
  }
#pragma GCC unroll 28
  for (int k = 4; k < 32; ++k) {
#pragma GCC unroll 3
    for (int g = 0; g < G; ++g) column[g][k] = PredictStep(d[g], column[g][k]);
  }
  for (int g = 0; g < G; ++g) {
    _mm_store_si128(reinterpret_cast<__m128i*>(s1 + 8 * g), d[g].s1);
    _mm_store_si128(reinterpret_cast<__m128i*>(s2 + 8 * g), d[g].s2);
  }
}

// Eight blocks' data nibbles by position (4-31, as in PlaceNibbles): for
// position k a vector of the eight blocks' k-th shifted nibbles, and the
// blocks' filter coefficients as PredictStep takes them. The bytes are
// turned into columns first, byte b of every block in one half of a vector;
// then each nibble goes to the top of an s16, is sign-extended and is
// multiplied by the lane's 2^(12 - shift), which equals shifting the nibble
// in the top bits right by `shift` (the bits shifted out are zeros). An
// all-zero block gives zero nibbles and filter 0.
inline void PlaceNibbleColumns(const __m128i (&block)[8], __m128i* out, __m128i (&pairs)[2]) {
  const __m128i t0 = _mm_unpacklo_epi8(block[0], block[1]), t1 = _mm_unpackhi_epi8(block[0], block[1]);
  const __m128i t2 = _mm_unpacklo_epi8(block[2], block[3]), t3 = _mm_unpackhi_epi8(block[2], block[3]);
  const __m128i t4 = _mm_unpacklo_epi8(block[4], block[5]), t5 = _mm_unpackhi_epi8(block[4], block[5]);
  const __m128i t6 = _mm_unpacklo_epi8(block[6], block[7]), t7 = _mm_unpackhi_epi8(block[6], block[7]);
  // Bytes 0-3, 4-7, 8-11, 12-15 of blocks 0-3, then of blocks 4-7.
  const __m128i u0 = _mm_unpacklo_epi16(t0, t2), u1 = _mm_unpackhi_epi16(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi16(t1, t3), u3 = _mm_unpackhi_epi16(t1, t3);
  const __m128i u4 = _mm_unpacklo_epi16(t4, t6), u5 = _mm_unpackhi_epi16(t4, t6);
  const __m128i u6 = _mm_unpacklo_epi16(t5, t7), u7 = _mm_unpackhi_epi16(t5, t7);
  // Column pair m: byte 2m of the eight blocks, then byte 2m + 1 (the
  // header, m = 0, is not needed).
  const __m128i pair[8] = {_mm_setzero_si128(),       _mm_unpackhi_epi32(u0, u4), _mm_unpacklo_epi32(u1, u5),
                           _mm_unpackhi_epi32(u1, u5), _mm_unpacklo_epi32(u2, u6), _mm_unpackhi_epi32(u2, u6),
                           _mm_unpacklo_epi32(u3, u7), _mm_unpackhi_epi32(u3, u7)};
  const __m128i zero = _mm_setzero_si128();
  // The header byte of each block: shift and filter, each capped as in
  // DecodeBlock.
  const __m128i header = _mm_unpacklo_epi8(_mm_unpacklo_epi32(u0, u4), zero);
  const __m128i shift = _mm_min_epi16(_mm_and_si128(header, _mm_set1_epi16(0x0F)), _mm_set1_epi16(12));
  const __m128i filter = _mm_min_epi16(_mm_and_si128(_mm_srli_epi16(header, 4), _mm_set1_epi16(7)), _mm_set1_epi16(4));
  // 2^(12 - shift) as the float whose exponent field is 127 + 12 - shift,
  // converted back to an integer (exactly: a power of two up to 4096).
  const __m128i exponent = _mm_sub_epi16(_mm_set1_epi16(127 + 12), shift);
  auto power_of_two = [](__m128i biased_exponent) {
    return _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(biased_exponent, 23)));
  };
  const __m128i scale = _mm_packs_epi32(power_of_two(_mm_unpacklo_epi16(exponent, zero)),
                                        power_of_two(_mm_unpackhi_epi16(exponent, zero)));
  // (f0, f1) of each lane: filters 1-4 picked by comparison, filter 0 is (0, 0).
  __m128i f0 = zero, f1 = zero;
  for (int k = 1; k < 5; ++k) {
    const __m128i is_k = _mm_cmpeq_epi16(filter, _mm_set1_epi16(static_cast<std::int16_t>(k)));
    f0 = _mm_or_si128(f0, _mm_and_si128(is_k, _mm_set1_epi16(static_cast<std::int16_t>(kFilter[k][0]))));
    f1 = _mm_or_si128(f1, _mm_and_si128(is_k, _mm_set1_epi16(static_cast<std::int16_t>(kFilter[k][1]))));
  }
  pairs[0] = _mm_unpacklo_epi16(f0, f1);
  pairs[1] = _mm_unpackhi_epi16(f0, f1);
  const __m128i top = _mm_set1_epi8(static_cast<char>(0xF0));
  auto place = [&](__m128i in_high_bytes) { return _mm_mullo_epi16(_mm_srai_epi16(in_high_bytes, 12), scale); };
  for (int m = 1; m < 8; ++m) {
    const __m128i low = _mm_and_si128(_mm_slli_epi16(pair[m], 4), top);  // low nibbles, moved up
    const __m128i high = _mm_and_si128(pair[m], top);
    out[4 * m] = place(_mm_unpacklo_epi8(zero, low));
    out[4 * m + 1] = place(_mm_unpacklo_epi8(zero, high));
    out[4 * m + 2] = place(_mm_unpackhi_epi8(zero, low));
    out[4 * m + 3] = place(_mm_unpackhi_epi8(zero, high));
  }
}

// Rows of eight 16-bit values turned into columns.
inline void Transpose8(__m128i (&r)[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace

namespace {

// A block's set in the cache of decoded blocks: by its address alone, so
// that a voice's next lookups need not wait for its last block's samples
// (a block meets few histories: a sample's start is decoded from silence at
// key-on and from the loop's end after). Neighbouring blocks take
// neighbouring sets.
inline std::uint32_t CacheSet(std::uint32_t address, std::uint32_t bits) { return (address >> 4) & ((1u << bits) - 1); }

}  // namespace

// The second step: every block the plans list, decoded into the voices'
// lines. A voice's blocks chain through its history, so they go in order.
// Each voice first takes what it can from the cache of decoded blocks, in
// order, up to its first block not there; its blocks from that one on are
// decoded. The voices are independent, so they are decoded side by side, a
// voice per lane, the voices with the most blocks left first (a lane idles
// once its voice has none left), and every block decoded goes into the cache.
void SpuMixer::DecodePlannedBlocks(ChunkWork& work) {
  alignas(16) std::int16_t s1[kVoiceCount] = {}, s2[kVoiceCount] = {};
  // Each voice's first block to decode, where its samples go and its history.
  std::uint32_t from_block[kVoiceCount];
  std::int16_t* to_of[kVoiceCount];
  std::int16_t h1_of[kVoiceCount], h2_of[kVoiceCount];
  std::uint32_t left_of[kVoiceCount];
  int first_of[kChunkBlocks + 1] = {};
  for (int i = 0; i < kVoiceCount; ++i) {
    const VoicePlan& plan = work.plan[i];
    left_of[i] = 0;
    if (plan.blocks == 0) continue;
    SpuVoice& v = voices_[i];
    std::int16_t h1 = static_cast<std::int16_t>(v.history1), h2 = static_cast<std::int16_t>(v.history2);
    std::int16_t* to = work.line[i] + plan.first_block;
    std::uint32_t r = 0;
    for (; r < plan.blocks; ++r) {
      const std::uint32_t address = plan.block_address[r];
      const CachedBlock* const set = work.cache[CacheSet(address, kCacheSetBits)];
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ram_.get() + address));
      auto holds = [&](const CachedBlock& entry) {
        const __m128i same = _mm_cmpeq_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(entry.bytes)));
        return _mm_movemask_epi8(same) == 0xFFFF && entry.history1 == h1 && entry.history2 == h2;
      };
      const CachedBlock* const found = holds(set[0]) ? &set[0] : holds(set[1]) ? &set[1] : nullptr;
      if (found == nullptr) break;
      const CachedBlock& entry = *found;
      std::memcpy(to, entry.samples, sizeof(entry.samples));
      to += 28;
      h1 = entry.samples[27];
      h2 = entry.samples[26];
    }
    if (r == plan.blocks) {
      // Every block from the cache: the last one is the voice's block now.
      std::memcpy(v.decoded, to - 28, sizeof(v.decoded));
      v.history1 = h1;
      v.history2 = h2;
      continue;
    }
    from_block[i] = r;
    to_of[i] = to;
    h1_of[i] = h1;
    h2_of[i] = h2;
    left_of[i] = plan.blocks - r;
    ++first_of[left_of[i]];
  }
  // The voices with blocks left, the most first and in voice order among
  // equals (a counting sort: at most kChunkBlocks blocks each).
  int order[kVoiceCount];
  int n = 0;
  for (std::uint32_t b = kChunkBlocks; b > 0; --b) {
    const int count = first_of[b];
    first_of[b] = n;
    n += count;
  }
  if (n == 0) return;
  for (int i = 0; i < kVoiceCount; ++i) {
    const std::uint32_t b = left_of[i];
    if (b != 0) order[first_of[b]++] = i;
  }
  // By group of eight lanes: the (f0, f1) pairs of lanes 0-3 and 4-7, and
  // by nibble position (0-3: the header, unused) the shifted nibbles, then
  // in their place the samples.
  __m128i pairs[kVoiceCount / 8][2];
  __m128i column[kVoiceCount / 8][32];
  // Each lane's blocks and where its next block's samples go.
  const std::uint32_t* addresses[kVoiceCount];
  std::int16_t* to[kVoiceCount];
  std::uint32_t lane_blocks[kVoiceCount];
  for (int l = 0; l < n; ++l) {
    const int i = order[l];
    s1[l] = h1_of[i];
    s2[l] = h2_of[i];
    addresses[l] = work.plan[i].block_address + from_block[i];
    to[l] = to_of[i];
    lane_blocks[l] = left_of[i];
  }
  int lanes = n;
  const std::uint32_t rounds = lane_blocks[0];
  for (std::uint32_t r = 0; r < rounds; ++r) {
    while (lane_blocks[lanes - 1] <= r) --lanes;
    const int groups = (lanes + 7) / 8;
    for (int g = 0; g < groups; ++g) {
      __m128i blocks[8];
      for (int e = 0; e < 8; ++e) {
        const int l = 8 * g + e;
        blocks[e] = l < lanes ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(ram_.get() + addresses[l][r]))
                              : _mm_setzero_si128();
      }
      PlaceNibbleColumns(blocks, column[g], pairs[g]);
    }
    // The histories each lane's block is decoded from, for the cache.
    alignas(16) std::int16_t before1[kVoiceCount], before2[kVoiceCount];
    std::memcpy(before1, s1, sizeof(before1));
    std::memcpy(before2, s2, sizeof(before2));
    // The groups three at a time, side by side.
    int g0 = 0;
    for (; g0 + 3 <= groups; g0 += 3) PredictBlock<3>(column + g0, pairs + g0, s1 + 8 * g0, s2 + 8 * g0);
    if (groups - g0 == 2) {
      PredictBlock<2>(column + g0, pairs + g0, s1 + 8 * g0, s2 + 8 * g0);
    } else if (groups - g0 == 1) {
      PredictBlock<1>(column + g0, pairs + g0, s1 + 8 * g0, s2 + 8 * g0);
    }
    // Back to a row of samples per lane, into the lines and the cache.
    for (int g = 0; g < groups; ++g) {
      __m128i out[4][8];
      for (int m = 0; m < 4; ++m) {
        for (int t = 0; t < 8; ++t) out[m][t] = column[g][8 * m + t];
        Transpose8(out[m]);
      }
      for (int e = 0; e < 8 && 8 * g + e < lanes; ++e) {
        const int l = 8 * g + e;
        std::int16_t* const at = to[l];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_srli_si128(out[0][e], 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4), out[1][e]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), out[2][e]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 20), out[3][e]);
        to[l] = at + 28;
        const std::uint32_t address = addresses[l][r];
        // (Lanes that decoded the same block from the same history this
        // round leave one entry.)
        CachedBlock* const set = work.cache[CacheSet(address, kCacheSetBits)];
        if (std::memcmp(set[0].bytes, ram_.get() + address, sizeof(set[0].bytes)) != 0 ||
            set[0].history1 != before1[l] || set[0].history2 != before2[l]) {
          set[1] = set[0];
          CachedBlock& entry = set[0];
          std::memcpy(entry.bytes, ram_.get() + address, sizeof(entry.bytes));
          entry.history1 = before1[l];
          entry.history2 = before2[l];
          std::memcpy(entry.samples, at, sizeof(entry.samples));
        }
        if (lane_blocks[l] == r + 1) {
          SpuVoice& v = voices_[order[l]];
          std::memcpy(v.decoded, at, sizeof(v.decoded));
          v.history1 = s1[l];
          v.history2 = s2[l];
        }
      }
    }
  }
}

#if CORVANEL_MIXER_WIDE
namespace {

// RenderVoice's frames eight at a time with AVX2: the same products and
// shifts in eight lanes. A group of four frames reads from its first
// frame's sample j on: up to (4095 + 3 x step) >> 12 samples on, at most 6
// for steps up to 8192 and 12 for steps up to 0x3FFF. So each half of the
// vector picks its four frames' (previous, current) pairs with a byte
// shuffle from the sixteen bytes at its first j, and above 8192 also from
// the sixteen after them (an index of 16 or more picks from those, below
// 16 from the first: the shuffle gives 0 for an index with its top bit
// set). (No lambdas: they would not take the function's target.)
// With kConstantLevel the level is `level` in every frame up to `frames`
// and 0 after, instead of level_of's row.
template <bool kTwoWindows, bool kConstantLevel>
__attribute__((target("avx2"))) void RenderFramesWide(const std::int16_t* line, const std::int16_t* level_of,
                                                      std::int32_t level, std::uint32_t start, std::uint32_t step,
                                                      std::uint32_t frames,
                                                      std::int16_t volume_left, std::int16_t volume_right,
                                                      std::int32_t* to_left, std::int32_t* to_right) {
  const __m256i left_volume = _mm256_set1_epi32(static_cast<std::uint16_t>(volume_left));
  const __m256i right_volume = _mm256_set1_epi32(static_cast<std::uint16_t>(volume_right));
  const __m256i fraction_mask = _mm256_set1_epi32(0xFFF);
  const __m256i whole = _mm256_set1_epi32(4096);
  const __m256i step8 = _mm256_set1_epi32(static_cast<std::int32_t>(8 * step));
  // Byte 0 of each 32-bit lane into all four of its bytes, then the four
  // bytes of a pair from there.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,
                                          0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
  const __m256i pair_bytes = _mm256_set1_epi32(0x03020100);
  const __m256i fifteen = _mm256_set1_epi8(15), sixteen = _mm256_set1_epi8(16);
  // Counter + (f + 1) x step for eight frames; below 2^22.
  __m256i counter = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(start)),
                                     _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(step)),
                                                        _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8)));
  std::uint32_t first = start + step;  // frame f's counter
  const __m256i constant_level = _mm256_set1_epi32(level);
  const __m256i frame_count = _mm256_set1_epi32(static_cast<std::int32_t>(frames));
  __m256i frame_index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i eight = _mm256_set1_epi32(8);
  for (std::uint32_t f = 0; f < frames; f += 8, first += 8 * step, counter = _mm256_add_epi32(counter, step8)) {
    const __m256i j = _mm256_srli_epi32(counter, 12);
    // Each frame's j from its group's first, as byte offsets.
    const __m256i offset = _mm256_slli_epi32(_mm256_sub_epi32(j, _mm256_shuffle_epi32(j, 0)), 1);
    const __m256i picks = _mm256_add_epi32(_mm256_shuffle_epi8(offset, spread), pair_bytes);
    const std::int16_t* const low_at = line + (first >> 12);
    const std::int16_t* const high_at = line + ((first + 4 * step) >> 12);
    __m256i pairs = _mm256_shuffle_epi8(
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low_at))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(high_at)), 1),
        kTwoWindows ? _mm256_or_si256(picks, _mm256_cmpgt_epi8(picks, fifteen)) : picks);
    if constexpr (kTwoWindows) {
      const __m256i later = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low_at + 8))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(high_at + 8)), 1);
      pairs = _mm256_or_si256(pairs, _mm256_shuffle_epi8(later, _mm256_sub_epi8(picks, sixteen)));
    }
    const __m256i fraction = _mm256_and_si256(counter, fraction_mask);
    const __m256i weights = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(fraction, 16), fraction), whole);
    __m256i level8;
    if constexpr (kConstantLevel) {
      level8 = _mm256_and_si256(constant_level, _mm256_cmpgt_epi32(frame_count, frame_index));
      frame_index = _mm256_add_epi32(frame_index, eight);
    } else {
      level8 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(level_of + f)));
    }
    const __m256i sample = _mm256_srai_epi32(_mm256_madd_epi16(pairs, weights), 12);
    const __m256i scaled = _mm256_srai_epi32(_mm256_madd_epi16(sample, level8), 15);
    const __m256i l = _mm256_srai_epi32(_mm256_madd_epi16(scaled, left_volume), 14);
    const __m256i r = _mm256_srai_epi32(_mm256_madd_epi16(scaled, right_volume), 14);
    __m256i* const left_at = reinterpret_cast<__m256i*>(to_left + f);
    __m256i* const right_at = reinterpret_cast<__m256i*>(to_right + f);
    _mm256_storeu_si256(left_at, _mm256_add_epi32(_mm256_loadu_si256(left_at), l));
    _mm256_storeu_si256(right_at, _mm256_add_epi32(_mm256_loadu_si256(right_at), r));
  }
}


// The chunk's output frames four at a time with AVX2, for frames without
// the PCM input: each core's dry sum (its two rows and its reverb output
// times the depth, below 2^21 in magnitude: 24 voices of at most 65534
// each and a reverb term within 2^15) times the master volume and divided
// by 2^14, rounded down, in doubles: the product is below 2^37, so it and
// its quotient by a power of two are exact, and the floor is exact. The
// two cores' results are added in 32 bits and saturated to 16 by the pack.
__attribute__((target("avx2"))) void FinishFramesWide(const std::int32_t (*row)[128], const std::int16_t (*wet)[2][128],
                                                      const std::int32_t (&depth)[2][2],
                                                      const std::int32_t (&master)[2][2], std::uint32_t count,
                                                      std::int16_t* to) {
  __m128i depth_of[2][2];
  __m256d scale_of[2][2];
  for (int c = 0; c < 2; ++c) {
    for (int side = 0; side < 2; ++side) {
      depth_of[c][side] = _mm_set1_epi32(static_cast<std::uint16_t>(depth[c][side]));
      scale_of[c][side] = _mm256_set1_pd(master[c][side] / 16384.0);
    }
  }
  const __m128i zero = _mm_setzero_si128();
  for (std::uint32_t f = 0; f + 4 <= count; f += 4) {
    __m128i side_sum[2];
    for (int side = 0; side < 2; ++side) {
      __m128i total = zero;
      for (int c = 0; c < 2; ++c) {
        const __m128i rows = _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(row[2 * c + side] + f)),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(row[4 + 2 * c + side] + f)));
        const __m128i wet4 = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wet[c][side] + f)), zero);
        const __m128i dry = _mm_add_epi32(rows, _mm_srai_epi32(_mm_madd_epi16(wet4, depth_of[c][side]), 15));
        const __m256d scaled = _mm256_floor_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(dry), scale_of[c][side]));
        total = _mm_add_epi32(total, _mm256_cvttpd_epi32(scaled));
      }
      side_sum[side] = total;
    }
    const __m128i out = _mm_packs_epi32(_mm_unpacklo_epi32(side_sum[0], side_sum[1]),
                                        _mm_unpackhi_epi32(side_sum[0], side_sum[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * f), out);
  }
}

}  // namespace
#endif

// The last step: the frames' output. Each frame interpolates between the
// two samples its counter falls between, four frames at a time (eight with
// AVX2, see RenderFramesWide). The
// products are exact in 32 bits: the interpolation as one weighted sum of
// the two samples (below), then the 16-bit sample times the level, then
// times each volume.
void SpuMixer::RenderVoice(int index, ChunkWork& work) {
  const VoicePlan& plan = work.plan[index];
  SpuVoice& v = voices_[index];
  if (plan.frames_run == 0) return;
  std::int16_t* const line = work.line[index];
  const std::uint32_t taken = plan.taken, frames = plan.frames;
  if (plan.stops) {
    v.previous = v.current = line[taken + 1];
  } else {
    v.previous = line[taken];
    v.current = line[taken + 1];
  }
  if (frames == 0) return;
  const std::int16_t* const level_of = work.level_of[index];
  const int c = index >= kVoicesPerCore ? 1 : 0;
  const std::uint32_t step = std::min<std::uint32_t>(v.pitch, 0x3FFF);
  const std::uint32_t start = plan.start;
  // The samples the last group of four (or eight) reads past `frames` are
  // zeros.
  std::fill(line + taken + 2, line + taken + 34, std::int16_t{0});
  const bool send = reverb_send_[index] == 1;
  // A voice that feeds the reverb adds to the reverb rows only, which count
  // towards the dry sums too.
  // (The right row follows the left one.)
  std::int32_t* const to_left = work.sums.row[(send ? 4 : 0) + 2 * c];
#if CORVANEL_MIXER_WIDE
  if (wide_) {
    const std::int32_t level = plan.constant_level;
    auto render = [&](auto two_windows, auto constant) {
      RenderFramesWide<decltype(two_windows)::value, decltype(constant)::value>(
          line, level_of, level, start, step, frames, v.volume_left, v.volume_right, to_left, to_left + kChunkFrames);
    };
    using Yes = std::true_type;
    using No = std::false_type;
    if (step <= 8192) {
      level >= 0 ? render(No{}, Yes{}) : render(No{}, No{});
    } else {
      level >= 0 ? render(Yes{}, Yes{}) : render(Yes{}, No{});
    }
    return;
  }
#endif
  const __m128i zero = _mm_setzero_si128();
  const __m128i volume_left = _mm_set1_epi32(static_cast<std::uint16_t>(v.volume_left));
  const __m128i volume_right = _mm_set1_epi32(static_cast<std::uint16_t>(v.volume_right));
  const __m128i fraction_mask = _mm_set1_epi32(0xFFF);
  const __m128i whole = _mm_set1_epi32(4096);
  const __m128i step4 = _mm_set1_epi32(static_cast<std::int32_t>(4 * step));
  // Counter + (f + 1) x step for four frames; below 2^22.
  __m128i counter = _mm_setr_epi32(static_cast<std::int32_t>(start + step), static_cast<std::int32_t>(start + 2 * step),
                                   static_cast<std::int32_t>(start + 3 * step), static_cast<std::int32_t>(start + 4 * step));
  // Frames past `frames` in the last group have level 0 and add 0.
  std::int32_t* left_at = to_left;
  std::int32_t* const left_end = to_left + frames;
  const std::int16_t* level_at = level_of;
  static_assert(sizeof(ChunkSums::row[0]) == kChunkFrames * sizeof(std::int32_t));
#pragma GCC unroll 2
  for (; left_at < left_end; left_at += 4, level_at += 4, counter = _mm_add_epi32(counter, step4)) {
    // Each frame's (previous, current) pair in one 32-bit lane: line[j],
    // line[j + 1] with j = counter >> 12, below 2^10, so each frame's j is
    // the low half of its lane.
    const __m128i j = _mm_srli_epi32(counter, 12);
    auto pair = [&](int at) {
      std::int32_t both;
      std::memcpy(&both, line + at, sizeof(both));
      return _mm_cvtsi32_si128(both);
    };
    const __m128i pairs =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(_mm_extract_epi16(j, 0)), pair(_mm_extract_epi16(j, 2))),
                           _mm_unpacklo_epi32(pair(_mm_extract_epi16(j, 4)), pair(_mm_extract_epi16(j, 6))));
    const __m128i fraction32 = _mm_and_si128(counter, fraction_mask);
    // (4096 - fraction, fraction) in each lane's two halves: previous x
    // 4096 is a multiple of 4096, so (previous x (4096 - fraction) +
    // current x fraction) >> 12 is previous + ((current - previous) x
    // fraction >> 12); the products and their sum stay below 2^28.
    const __m128i weights = _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(fraction32, 16), fraction32), whole);
    const __m128i level4 = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(level_at)), zero);
    const __m128i sample = _mm_srai_epi32(_mm_madd_epi16(pairs, weights), 12);  // within 16 bits
    const __m128i scaled = _mm_srai_epi32(_mm_madd_epi16(sample, level4), 15);           // within 16 bits
    const __m128i l = _mm_srai_epi32(_mm_madd_epi16(scaled, volume_left), 14);
    const __m128i r = _mm_srai_epi32(_mm_madd_epi16(scaled, volume_right), 14);
    auto add = [](std::int32_t* to, __m128i value) {
      __m128i* at = reinterpret_cast<__m128i*>(to);
      _mm_store_si128(at, _mm_add_epi32(_mm_load_si128(at), value));
    };
    add(left_at, l);
    add(left_at + kChunkFrames, r);
  }
}

// The voices are mixed a chunk of frames at a time, each voice over the
// whole chunk before the next, then the chunk's frames are finished one by
// one. Sums of whole numbers do not depend on their order, so this gives the
// frame-by-frame samples exactly, as long as nothing a voice reads changes
// inside the chunk: the chunk is cut at an interrupt and before a block the
// reverb may have written, and the voices planned past the cut are put back
// and planned again up to it before anything is decoded or mixed.
void SpuMixer::Mix(std::int16_t* out, std::uint32_t frames) {
  if (!work_) work_ = std::make_unique<ChunkWork>();
  ChunkWork& work = *work_;
  ChunkSums& sums = work.sums;
  std::uint32_t done = 0;
  while (done < frames) {
    const std::uint32_t chunk = std::min(frames - done, kChunkFrames);
    std::uint32_t limit = chunk;
    WatchReverbAreas();
    const bool may_cut = irq_enabled_[0] || irq_enabled_[1] || watched_length_[0] != 0 || watched_length_[1] != 0;
    if (may_cut)
      for (int i = 0; i < kVoiceCount; ++i) work.saved[i].Take(voices_[i]);
    for (int i = 0; i < kVoiceCount; ++i) PlanVoice(i, limit, work);
    if (limit < chunk) {
      for (int i = 0; i < kVoiceCount; ++i) {
        if (work.plan[i].frames_run <= limit) continue;
        work.saved[i].PutBack(voices_[i]);
        std::uint32_t again = limit;
        PlanVoice(i, again, work);
      }
    }
    DecodePlannedBlocks(work);
    for (auto& row : sums.row) std::memset(row, 0, sizeof(row[0]) * ((limit + 3) & ~3u));
    for (int i = 0; i < kVoiceCount; ++i) RenderVoice(i, work);
    bool hit[2] = {};
    for (int i = 0; i < kVoiceCount; ++i)
      if (work.plan[i].hit_frame == static_cast<std::int32_t>(limit) - 1) hit[i >= kVoicesPerCore ? 1 : 0] = true;
    // The reverbs over the chunk (their inputs are the reverb rows, sums
    // within 32 bits), then each frame's PCM input and output.
    bool runs[2];
    for (int c = 0; c < 2; ++c) {
      runs[c] = ReverbRuns(c);
      if (runs[c]) RunReverbChunk(reverb_[c], sums.row[4 + 2 * c], sums.row[5 + 2 * c], limit, work.wet[c][0], work.wet[c][1]);
    }
    if (!(pcm_.active && pcm_.fetch)) {
      // Without the PCM input a frame is its sums, the reverb outputs
      // times the depths (0 for a core whose reverb does not run) and the
      // master volumes.
      std::int32_t depth[2][2], master[2][2];
      for (int c = 0; c < 2; ++c) {
        depth[c][0] = runs[c] ? reverb_[c].depth_left : 0;
        depth[c][1] = runs[c] ? reverb_[c].depth_right : 0;
        master[c][0] = master_[c][0];
        master[c][1] = master_[c][1];
      }
      std::int16_t* const to = out + 2 * done;
      std::uint32_t f = 0;
#if CORVANEL_MIXER_WIDE
      if (wide_) {
        FinishFramesWide(sums.row, work.wet, depth, master, limit, to);
        f = limit & ~3u;
      }
#endif
      for (; f < limit; ++f) {
        for (int side = 0; side < 2; ++side) {
          const std::int64_t dry0 = std::int64_t{sums.row[side][f]} + sums.row[4 + side][f] +
                                    (std::int32_t{work.wet[0][side][f]} * depth[0][side] >> 15);
          const std::int64_t dry1 = std::int64_t{sums.row[2 + side][f]} + sums.row[6 + side][f] +
                                    (std::int32_t{work.wet[1][side][f]} * depth[1][side] >> 15);
          to[2 * f + side] = Clamp16((dry0 * master[0][side] >> 14) + (dry1 * master[1][side] >> 14));
        }
      }
    } else {
      for (std::uint32_t f = 0; f < limit; ++f) {
        std::int64_t dry[2][2];
        for (int c = 0; c < 2; ++c) {
          for (int side = 0; side < 2; ++side) {
            dry[c][side] = std::int64_t{sums.row[2 * c + side][f]} + sums.row[4 + 2 * c + side][f];
            if (runs[c]) {
              const std::int32_t depth = side == 0 ? reverb_[c].depth_left : reverb_[c].depth_right;
              dry[c][side] += std::int32_t{work.wet[c][side][f]} * depth >> 15;
            }
          }
        }
        FinishOutput(dry, out + 2 * (done + f));
      }
    }
    for (int c = 0; c < 2; ++c) {
      if (hit[c] && irq_enabled_[c] && irq_callback_) irq_callback_(c);
    }
    done += limit;
  }
}

void SpuMixer::Tick() {
  const std::uint32_t total = carry_ + 4004;
  const std::uint32_t n = total / 5;
  carry_ = total % 5;
  tick_buffer_.assign(std::size_t{n} * 2, 0);
  Mix(tick_buffer_.data(), n);
  if (capture_enabled_) capture_.insert(capture_.end(), tick_buffer_.begin(), tick_buffer_.end());
  std::lock_guard<std::mutex> lock(ring_mutex_);
  for (std::uint32_t f = 0; f < n; ++f) {
    if (ring_count_ == kRingFrames) {
      ring_read_ = (ring_read_ + 1) % kRingFrames;
      --ring_count_;
      ++drops_;
    }
    const std::uint32_t at = (ring_read_ + ring_count_) % kRingFrames;
    ring_[2 * at] = tick_buffer_[2 * f];
    ring_[2 * at + 1] = tick_buffer_[2 * f + 1];
    ++ring_count_;
  }
}

void SpuMixer::Pull(std::int16_t* out, std::uint32_t frames) {
  std::lock_guard<std::mutex> lock(ring_mutex_);
  for (std::uint32_t f = 0; f < frames; ++f) {
    if (ring_count_ > 0) {
      out[2 * f] = ring_[2 * ring_read_];
      out[2 * f + 1] = ring_[2 * ring_read_ + 1];
      ring_read_ = (ring_read_ + 1) % kRingFrames;
      --ring_count_;
    } else {
      out[2 * f] = out[2 * f + 1] = 0;
      ++underruns_;
    }
  }
}

void SpuMixer::ClearOutput() {
  std::lock_guard<std::mutex> lock(ring_mutex_);
  ring_read_ = 0;
  ring_count_ = 0;
}

std::uint64_t SpuMixer::Underruns() const {
  std::lock_guard<std::mutex> lock(ring_mutex_);
  return underruns_;
}

std::uint64_t SpuMixer::Drops() const {
  std::lock_guard<std::mutex> lock(ring_mutex_);
  return drops_;
}

std::uint32_t SpuMixer::QueuedFrames() const {
  std::lock_guard<std::mutex> lock(ring_mutex_);
  return ring_count_;
}

}  // namespace tavo::platform::audio
