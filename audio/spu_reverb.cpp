// The cores' reverb: the presets read from the console's sound library
// module on the player's disc, the mode and depth commands, and the reverb
// network that runs over a work area at the top of each core's sound RAM.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "spu_mixer.h"

namespace tavo::platform::audio {

namespace {

// Where LIBSD.IRX keeps its ten 68-byte presets; a file must be longer than
// the threshold to be read.
constexpr std::size_t kPresetOffset = 16932;
constexpr std::size_t kPresetStride = 68;
constexpr std::size_t kPresetMinimumExclusive = 17611;

// Half-band filter for the network's down- and up-sampling: 39 taps. The
// histories hold 16-bit values (every store is clamped), so the taps are
// summed as 16-bit pairs: the total stays below 47526 x 32768 in magnitude
// and is exact in 32 bits.
// Taps 0-37 in five rows of eight, read from history offsets 0, 8, 16, 24
// and 30 (the last row's first two weights 0: taps 30 and 31 are in the row
// before). Tap 38, weight -1, is always the entry stored just before the
// filter runs: its value is passed in rather than read back (a wide read of
// a value just stored waits for the store).
constexpr int kRowStart[5] = {0, 8, 16, 24, 30};
alignas(16) constexpr std::int16_t kHalfBandRows[5][8] = {
    {-1, 0, 2, 0, -10, 0, 35, 0},        {-103, 0, 266, 0, -616, 0, 1332, 0}, {-2960, 0, 10246, 16384, 10246, 0, -2960, 0},
    {1332, 0, -616, 0, 266, 0, -103, 0}, {0, 0, 35, 0, -10, 0, 2, 0}};
constexpr std::int32_t kLastTap = -1;

__m128i RowSums(const std::int32_t* history) {
  __m128i sum = _mm_setzero_si128();
  for (int row = 0; row < 5; ++row) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(history + kRowStart[row]));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(history + kRowStart[row] + 4));
    const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(kHalfBandRows[row]));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_packs_epi32(low, high), weights));
  }
  return sum;
}

// The filter over history[0..38], where history[38] is `newest`.
std::int64_t Filter(const std::int32_t* history, std::int32_t newest) {
  __m128i sum = RowSums(history);
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum) + kLastTap * newest;
}

// The same over two histories at once.
void FilterPair(const std::int32_t* a, std::int32_t newest_a, const std::int32_t* b, std::int32_t newest_b,
                std::int64_t& out_a, std::int64_t& out_b) {
  const __m128i sum_a = RowSums(a), sum_b = RowSums(b);
  // Both totals at once: lanes 0-1 of `both` for a, 2-3 for b.
  const __m128i both = _mm_add_epi32(_mm_unpacklo_epi64(sum_a, sum_b), _mm_unpackhi_epi64(sum_a, sum_b));
  const __m128i total = _mm_add_epi32(both, _mm_shuffle_epi32(both, _MM_SHUFFLE(2, 3, 0, 1)));
  out_a = _mm_cvtsi128_si32(total) + kLastTap * newest_a;
  out_b = _mm_cvtsi128_si32(_mm_unpackhi_epi64(total, total)) + kLastTap * newest_b;
}

// The full 39-tap filter of n steps over straight 16-bit histories: step f
// reads history(f)[0..38] (and a zero weight on history(f)[39]). Four steps'
// rows are summed at once.
alignas(16) constexpr std::int16_t kHalfBandTaps[5][8] = {
    {-1, 0, 2, 0, -10, 0, 35, 0},     {-103, 0, 266, 0, -616, 0, 1332, 0}, {-2960, 0, 10246, 16384, 10246, 0, -2960, 0},
    {1332, 0, -616, 0, 266, 0, -103, 0}, {35, 0, -10, 0, 2, 0, -1, 0}};

inline __m128i StepRows(const std::int16_t* h) {
  __m128i sum = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(kHalfBandTaps[0])));
#pragma GCC unroll 4
  for (int row = 1; row < 5; ++row)
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 8 * row)),
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(kHalfBandTaps[row]))));
  return sum;
}

// out[f] for f < n rounded up to four (the caller's arrays have room).
template <typename History>
void FilterSteps(History history, std::uint32_t n, std::int32_t* out) {
  for (std::uint32_t f = 0; f < n; f += 4) {
    const __m128i a = StepRows(history(f)), b = StepRows(history(f + 1));
    const __m128i c = StepRows(history(f + 2)), d = StepRows(history(f + 3));
    // Lanes (a0 + a2, b0 + b2, a1 + a3, b1 + b3), likewise c and d, then the
    // four totals.
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    _mm_store_si128(reinterpret_cast<__m128i*>(out + f),
                    _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd)));
  }
}

std::int32_t Clamp16(std::int64_t v);

// Both outputs of n steps from the up-sampling histories up[side][t] (t: the
// step's newest entry is before + f; room for 16 entries past n), into
// out_left[f], out_right[f] (room for n rounded up to eight).
//
// Every step stores its output in its own side's history and a zero in the
// other's, so once the entries before the chunk follow that pattern too (as
// they do unless a history was written from outside), half of each window
// is zeros: a step's own side sees its side's entries under the even taps
// only, and the other side sees one entry, under the centre tap (16384 x v
// >> 14 = v). The own side's sum then runs over one parity of the entries,
// 20 taps in three rows. Otherwise the full filter runs on both sides.
template <std::size_t N>
void UpSample(const std::int16_t (&up)[2][N], std::uint32_t before, int side0, std::uint32_t n,
              std::int16_t* out_left, std::int16_t* out_right) {
  // Entry t's other side is 1 - ((side0 + t) & 1): eight entries at a time
  // from an even t, so the same lanes every time. The last eight run past
  // `before` into the chunk's first steps (or the zeros after them), which
  // follow the pattern.
  const __m128i other_is_right = side0 == 0 ? _mm_set1_epi32(0x0000FFFF) : _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
  __m128i others = _mm_setzero_si128();
  for (std::uint32_t t = 0; t < before; t += 8) {
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&up[0][t]));
    const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&up[1][t]));
    others = _mm_or_si128(others, _mm_or_si128(_mm_and_si128(other_is_right, right), _mm_andnot_si128(other_is_right, left)));
  }
  const bool alternate = _mm_movemask_epi8(_mm_cmpeq_epi16(others, _mm_setzero_si128())) == 0xFFFF;
  if (!alternate) {
    alignas(16) std::int32_t left[N], right[N];
    FilterSteps([&](std::uint32_t f) { return &up[0][before + f - 38]; }, n, left);
    FilterSteps([&](std::uint32_t f) { return &up[1][before + f - 38]; }, n, right);
    for (std::uint32_t f = 0; f < n; ++f) {
      out_left[f] = static_cast<std::int16_t>(Clamp16(left[f] >> 14));
      out_right[f] = static_cast<std::int16_t>(Clamp16(right[f] >> 14));
    }
    return;
  }
  // Each entry's one possibly non-zero side (the other holds 0), and the
  // entries split by parity.
  const std::uint32_t first = before - 38;
  const std::uint32_t n8 = (n + 7) & ~7u;
  alignas(16) std::int16_t merged[N];
  alignas(16) std::int16_t parity[2][N / 2 + 16] = {};
  const std::uint32_t entries = std::min<std::uint32_t>(static_cast<std::uint32_t>(N) & ~15u, 38 + n8 + 16);
  for (std::uint32_t t = 0; t < entries; t += 16) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&up[0][first + t])),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(&up[1][first + t])));
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&up[0][first + t + 8])),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(&up[1][first + t + 8])));
    _mm_store_si128(reinterpret_cast<__m128i*>(merged + t), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(merged + t + 8), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(parity[0] + t / 2),
                    _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(parity[1] + t / 2),
                    _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)));
  }
  // The even taps F[0], F[2], ..., F[38].
  alignas(16) static constexpr std::int16_t kEvenTaps[3][8] = {{-1, 2, -10, 35, -103, 266, -616, 1332},
                                                               {-2960, 10246, 10246, -2960, 1332, -616, 266, -103},
                                                               {35, -10, 2, -1, 0, 0, 0, 0}};
  auto rows = [&](const std::int16_t* h) {
    __m128i sum = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(kEvenTaps[0])));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 8)),
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(kEvenTaps[1]))));
    return _mm_add_epi32(sum, _mm_madd_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(h + 16)),
                                             _mm_load_si128(reinterpret_cast<const __m128i*>(kEvenTaps[2]))));
  };
  // Lanes of the steps whose own side is the left.
  const __m128i own_left = side0 == 0 ? _mm_set1_epi32(0x0000FFFF) : _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
  for (std::uint32_t f = 0; f < n8; f += 8) {
    // Step f + u reads entries f + u + 2j of the parity of f + u: in
    // parity[(f + u) & 1] from (f + u) / 2.
    __m128i own[2];
    for (int half = 0; half < 2; ++half) {
      const std::uint32_t g = f + 4 * static_cast<std::uint32_t>(half);
      const __m128i a = rows(parity[0] + g / 2), b = rows(parity[1] + g / 2);
      const __m128i c = rows(parity[0] + g / 2 + 1), d = rows(parity[1] + g / 2 + 1);
      const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
      const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
      own[half] = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd)), 14);
    }
    const __m128i mine = _mm_packs_epi32(own[0], own[1]);  // clamped
    const __m128i other = _mm_loadu_si128(reinterpret_cast<const __m128i*>(merged + f + 19));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_left + f),
                     _mm_or_si128(_mm_and_si128(own_left, mine), _mm_andnot_si128(own_left, other)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_right + f),
                     _mm_or_si128(_mm_andnot_si128(own_left, mine), _mm_and_si128(own_left, other)));
  }
}

// Register indices of a preset.
enum : int {
  kApf1Offset = 0, kApf2Offset = 1, kReflectionVolume = 2, kCombVolume1 = 3, kWallVolume = 7,
  kApf1Volume = 8, kApf2Volume = 9, kSameReflect = 10, kComb1 = 12, kComb2 = 14, kSameSource = 16,
  kCrossReflect = 18, kComb3 = 20, kComb4 = 22, kCrossSource = 24, kApf1 = 26, kApf2 = 28, kInputVolume = 30,
};

std::int32_t Clamp16(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

}  // namespace

bool SpuMixer::LoadReverbPresets(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() <= kPresetMinimumExclusive) return false;
  for (std::size_t p = 0; p < 10; ++p) {
    for (std::size_t r = 0; r < 32; ++r) {
      const std::size_t at = kPresetOffset + kPresetStride * p + 2 * r;
      presets_[p][r] = static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    }
  }
  presets_loaded_ = presets_[1][0] == 125 && presets_[1][1] == 91 ? 1 : 0;
  return presets_loaded_ != 0;
}

void SpuMixer::SetReverbMode(int core, std::uint32_t mode, std::uint32_t start, std::uint32_t end) {
  if (mode > 9) return;
  SpuReverbCore& rc = reverb_[core & 1];
  rc.presets_loaded = presets_loaded_;
  rc.mode = mode;
  std::memcpy(rc.registers, presets_[mode], sizeof(rc.registers));
  start &= kSoundRamMask;
  rc.work_start = start / 2;
  rc.depth_left = rc.depth_right = 0;
  end &= kSoundRamMask;
  rc.position = 0;
  if (end < start) {
    rc.work_size = 0;
  } else {
    const std::uint32_t d = end - start + 1;
    rc.work_size = d / 2;
    if (d >= 2) std::memset(ram_.get() + start, 0, d & ~1u);  // start + d <= 2 MiB
  }
  std::memset(rc.down, 0, sizeof(rc.down));
  std::memset(rc.up, 0, sizeof(rc.up));
}

void SpuMixer::SetReverbDepth(int core, std::int16_t left, std::int16_t right) {
  SpuReverbCore& rc = reverb_[core & 1];
  rc.depth_set = 1;
  rc.depth_left = left;
  rc.depth_right = right;
}

SpuReverbOutput SpuMixer::RunReverb(SpuReverbCore& rc, std::int32_t in_left, std::int32_t in_right) {
  const std::uint32_t i = rc.history_index & 63;
  const std::uint32_t k = (i + 26) & 63;
  const int side = rc.phase & 1;
  const std::int64_t size = rc.work_size;
  // Work-area offsets in 16-bit units, wrapped into the area; the byte
  // address wraps at 2 MiB.
  auto address = [&](std::int64_t offset) -> std::uint32_t {
    std::int64_t at = std::int64_t{rc.position} + offset;
    if (static_cast<std::uint64_t>(at) >= static_cast<std::uint64_t>(size)) {  // the division only when the tap wraps
      at = size > 0 ? at % size : 0;
      if (at < 0) at += size;
    }
    return (2 * (rc.work_start + static_cast<std::uint32_t>(at))) & kSoundRamMask;
  };
  auto read = [&](std::int64_t offset) -> std::int64_t { return ReadRam16(address(offset)); };
  auto reg = [&](int index) -> std::int64_t { return 4 * std::int64_t{rc.registers[index]}; };
  auto vol = [&](int index) -> std::int64_t { return static_cast<std::int16_t>(rc.registers[index]); };

  // 1-2. Down-sample this side's input.
  // (k + 38 is i or i + 64: the entry just stored is the filter's tap 38.)
  const std::int32_t down_left = Clamp16(in_left), down_right = Clamp16(in_right);
  rc.down[0][i] = rc.down[0][i + 64] = down_left;
  rc.down[1][i] = rc.down[1][i + 64] = down_right;
  const std::int64_t x = Filter(&rc.down[side][k], side == 0 ? down_left : down_right);
  const std::int64_t in = std::int64_t{Clamp16(x >> 15)} * vol(kInputVolume + side) >> 15;

  // 3. This side's taps; the cross reflection reads the other side's source.
  const std::int64_t same = reg(kSameReflect + side), same_source = reg(kSameSource + side);
  const std::int64_t cross = reg(kCrossReflect + side), cross_source = reg(kCrossSource + (1 - side));
  const std::int64_t apf1 = reg(kApf1 + side), apf1_source = apf1 - reg(kApf1Offset);
  const std::int64_t apf2 = reg(kApf2 + side), apf2_source = apf2 - reg(kApf2Offset);
  const std::int64_t wall = vol(kWallVolume), reflection_volume = vol(kReflectionVolume);

  // 4-8. All reads first; intermediate sums are 64-bit so loud input clips
  // at the stores instead of wrapping.
  const std::int64_t same_prev = read(same - 1), cross_prev = read(cross - 1);
  const std::int64_t reflection =
      (((in + (read(same_source) * wall >> 15) - same_prev) * reflection_volume) >> 15) + same_prev;
  const std::int64_t crossed =
      (((in + (read(cross_source) * wall >> 15) - cross_prev) * reflection_volume) >> 15) + cross_prev;
  std::int64_t out = (read(reg(kComb1 + side)) * vol(kCombVolume1) >> 15) +
                     (read(reg(kComb2 + side)) * vol(kCombVolume1 + 1) >> 15) +
                     (read(reg(kComb3 + side)) * vol(kCombVolume1 + 2) >> 15) +
                     (read(reg(kComb4 + side)) * vol(kCombVolume1 + 3) >> 15);
  const std::int64_t apf1_in = read(apf1_source);
  const std::int64_t a1 = out - (apf1_in * vol(kApf1Volume) >> 15);
  out = apf1_in + (a1 * vol(kApf1Volume) >> 15);
  const std::int64_t apf2_in = read(apf2_source);
  const std::int64_t a2 = out - (apf2_in * vol(kApf2Volume) >> 15);
  out = apf2_in + (a2 * vol(kApf2Volume) >> 15);

  // 9. The stores.
  WriteRam16(address(same), static_cast<std::int32_t>(Clamp16(reflection)));
  WriteRam16(address(cross), static_cast<std::int32_t>(Clamp16(crossed)));
  WriteRam16(address(apf1), static_cast<std::int32_t>(Clamp16(a1)));
  WriteRam16(address(apf2), static_cast<std::int32_t>(Clamp16(a2)));

  // 10-11. Up-sample: this side's output, a zero for the other side.
  const std::int32_t o = Clamp16(out);
  rc.up[side][i] = rc.up[side][i + 64] = o;
  rc.up[1 - side][i] = rc.up[1 - side][i + 64] = 0;
  std::int64_t ul, ur;
  FilterPair(&rc.up[0][k], side == 0 ? o : 0, &rc.up[1][k], side == 1 ? o : 0, ul, ur);
  SpuReverbOutput result;
  result.left = static_cast<std::int16_t>(Clamp16(ul >> 14));
  result.right = static_cast<std::int16_t>(Clamp16(ur >> 14));

  // 12. Advance.
  rc.history_index = (i + 1) & 63;
  if (side == 1 && size > 0) rc.position = static_cast<std::uint32_t>((std::int64_t{rc.position} + 1) % size);
  rc.phase = static_cast<std::uint8_t>(side ^ 1);
  return result;
}

// The chunk's reverb in three passes. The down-sampling filter depends only
// on the inputs, so it runs over every step first; the network runs step by
// step (each step reads what earlier ones stored); the up-sampling filter
// does not feed back into the network, so it runs over every step last.
// The filters work on straight 16-bit copies of the histories: the 38
// entries before the chunk, then one per step. The network's taps are
// taken modulo the area once per chunk, so a step's address is one add and
// one compare. Results, stores and the state left behind are RunReverb's;
// a state RunReverb alone handles (a position outside the area, an area
// past the end of sound RAM) takes it step by step.
void SpuMixer::RunReverbChunk(SpuReverbCore& rc, const std::int32_t* in_left, const std::int32_t* in_right,
                              std::uint32_t n, std::int16_t* out_left, std::int16_t* out_right) {
  const std::uint32_t size = rc.work_size;
  if (size == 0 || rc.position >= size || std::uint64_t{rc.work_start} + size > kSoundRamSize / 2 || n > kChunkFrames) {
    for (std::uint32_t f = 0; f < n; ++f) {
      const SpuReverbOutput o = RunReverb(rc, in_left[f], in_right[f]);
      out_left[f] = o.left;
      out_right[f] = o.right;
    }
    return;
  }
  constexpr std::uint32_t kBefore = 38;
  // Two sides' histories: the 38 entries before the chunk, the chunk's, and
  // zeros past the last step's (the filters read up to eight steps past n).
  constexpr std::uint32_t kHistory = kBefore + kChunkFrames + 16;
  alignas(16) std::int16_t down[2][kHistory];
  alignas(16) std::int16_t up[2][kHistory];
  const std::uint32_t i0 = rc.history_index & 63;
  const std::uint32_t k0 = (i0 + 26) & 63;
  const int side0 = rc.phase & 1;
  const std::uint32_t n8 = (n + 7) & ~7u;
  auto pack8 = [](const std::int32_t* from, std::int16_t* to) {
    // Eight 32-bit values saturated to 16 bits, as Clamp16 does.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4))));
  };
  for (int s = 0; s < 2; ++s) {
    // The 40 entries from k0 (k0 + 39 < 128; entries 38 and 39 are
    // overwritten below). The filters read the histories saturated to 16
    // bits.
    for (std::uint32_t t = 0; t < 40; t += 8) {
      pack8(rc.down[s] + k0 + t, down[s] + t);
      pack8(rc.up[s] + k0 + t, up[s] + t);
    }
  }
  // The inputs (the rows hold a whole chunk, so eight at a time).
  for (std::uint32_t f = 0; f < n8; f += 8) {
    pack8(in_left + f, down[0] + kBefore + f);
    pack8(in_right + f, down[1] + kBefore + f);
  }
  for (int s = 0; s < 2; ++s)
    for (std::uint32_t t = kBefore + n; t < kHistory; ++t) down[s][t] = up[s][t] = 0;

  // Pass 1: each step's filtered input, from its own side's history (n
  // rounded up to eight).
  alignas(16) std::int32_t filtered[kChunkFrames + 8];
  FilterSteps([&](std::uint32_t f) { return &down[(side0 + f) & 1][f]; }, n8, filtered);

  // Pass 2: the network. Tap offsets per side, taken modulo the area.
  auto modulo = [&](std::int64_t offset) -> std::uint32_t {
    const std::int64_t m = offset % std::int64_t{size};
    return static_cast<std::uint32_t>(m < 0 ? m + size : m);
  };
  auto reg = [&](int index) -> std::int64_t { return 4 * std::int64_t{rc.registers[index]}; };
  auto vol = [&](int index) -> std::int64_t { return static_cast<std::int16_t>(rc.registers[index]); };
  // Per side, the reads (previous same-side reflection, previous cross
  // reflection, the two sources, the four combs, the two all-pass sources)
  // and the stores (same-side and cross reflection, the two all-passes).
  enum : int { kReadSamePrevious, kReadCrossPrevious, kReadSameSource, kReadCrossSource, kReadComb1, kReadComb2,
               kReadComb3, kReadComb4, kReadApf1Source, kReadApf2Source, kStoreSame, kStoreCross, kStoreApf1,
               kStoreApf2, kTapCount };
  std::uint32_t tap[2][kTapCount];
  std::int64_t input_volume[2];
  for (int s = 0; s < 2; ++s) {
    std::uint32_t* t = tap[s];
    const std::int64_t same = reg(kSameReflect + s), cross = reg(kCrossReflect + s);
    const std::int64_t apf1 = reg(kApf1 + s), apf2 = reg(kApf2 + s);
    t[kReadSamePrevious] = modulo(same - 1);
    t[kReadCrossPrevious] = modulo(cross - 1);
    t[kReadSameSource] = modulo(reg(kSameSource + s));
    t[kReadCrossSource] = modulo(reg(kCrossSource + (1 - s)));
    t[kReadComb1] = modulo(reg(kComb1 + s));
    t[kReadComb2] = modulo(reg(kComb2 + s));
    t[kReadComb3] = modulo(reg(kComb3 + s));
    t[kReadComb4] = modulo(reg(kComb4 + s));
    t[kReadApf1Source] = modulo(apf1 - reg(kApf1Offset));
    t[kReadApf2Source] = modulo(apf2 - reg(kApf2Offset));
    t[kStoreSame] = modulo(same);
    t[kStoreCross] = modulo(cross);
    t[kStoreApf1] = modulo(apf1);
    t[kStoreApf2] = modulo(apf2);
    input_volume[s] = vol(kInputVolume + s);
  }
  // Each step's input to the network: the filtered sample, clamped, times
  // its side's input volume, eight steps at a time (steps 0, 2, 4, 6 of
  // each eight are on side0). The clamp is the 16-bit pack; the product of
  // two 16-bit values is exact in madd's 32 bits.
  {
    const __m128i volumes = _mm_setr_epi32(static_cast<std::uint16_t>(input_volume[side0]),
                                           static_cast<std::uint16_t>(input_volume[1 - side0]),
                                           static_cast<std::uint16_t>(input_volume[side0]),
                                           static_cast<std::uint16_t>(input_volume[1 - side0]));
    const __m128i zero = _mm_setzero_si128();
    for (std::uint32_t g = 0; g < n8; g += 8) {
      __m128i* const at = reinterpret_cast<__m128i*>(filtered + g);
      const __m128i clamped = _mm_packs_epi32(_mm_srai_epi32(_mm_load_si128(at), 15), _mm_srai_epi32(_mm_load_si128(at + 1), 15));
      _mm_store_si128(at, _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(clamped, zero), volumes), 15));
      _mm_store_si128(at + 1, _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(clamped, zero), volumes), 15));
    }
  }
  const std::int64_t wall = vol(kWallVolume), reflection_volume = vol(kReflectionVolume);
  const std::int64_t comb_volume[4] = {vol(kCombVolume1), vol(kCombVolume1 + 1), vol(kCombVolume1 + 2),
                                       vol(kCombVolume1 + 3)};
  const std::int64_t apf1_volume = vol(kApf1Volume), apf2_volume = vol(kApf2Volume);
  // The area lies inside sound RAM (checked above): no wrap at 2 MiB. The
  // steps go in stretches of positions over which no tap wraps around the
  // end of the area; within one, a tap is a fixed byte distance from the
  // position's byte.
  std::uint8_t* const area = ram_.get() + 2 * std::size_t{rc.work_start};
  std::uint32_t position = rc.position;
  std::ptrdiff_t distance[2][kTapCount];
  std::uint32_t f = 0;
  auto step = [&](auto side_constant, std::uint8_t* at) {
    constexpr int side = decltype(side_constant)::value;
    const std::ptrdiff_t* d = distance[side];
    auto read = [&](int t) -> std::int64_t {
      std::int16_t v;
      std::memcpy(&v, at + d[t], sizeof(v));
      return v;
    };
    auto write = [&](int t, std::int64_t value) {
      const std::int16_t v = static_cast<std::int16_t>(Clamp16(value));
      std::memcpy(at + d[t], &v, sizeof(v));
    };
    const std::int64_t in = filtered[f];
    const std::int64_t same_prev = read(kReadSamePrevious), cross_prev = read(kReadCrossPrevious);
    const std::int64_t reflection =
        (((in + (read(kReadSameSource) * wall >> 15) - same_prev) * reflection_volume) >> 15) + same_prev;
    const std::int64_t crossed =
        (((in + (read(kReadCrossSource) * wall >> 15) - cross_prev) * reflection_volume) >> 15) + cross_prev;
    std::int64_t out = (read(kReadComb1) * comb_volume[0] >> 15) + (read(kReadComb2) * comb_volume[1] >> 15) +
                       (read(kReadComb3) * comb_volume[2] >> 15) + (read(kReadComb4) * comb_volume[3] >> 15);
    const std::int64_t apf1_in = read(kReadApf1Source);
    const std::int64_t a1 = out - (apf1_in * apf1_volume >> 15);
    out = apf1_in + (a1 * apf1_volume >> 15);
    const std::int64_t apf2_in = read(kReadApf2Source);
    const std::int64_t a2 = out - (apf2_in * apf2_volume >> 15);
    out = apf2_in + (a2 * apf2_volume >> 15);
    write(kStoreSame, reflection);
    write(kStoreCross, crossed);
    write(kStoreApf1, a1);
    write(kStoreApf2, a2);
    up[side][kBefore + f] = static_cast<std::int16_t>(Clamp16(out));
    up[1 - side][kBefore + f] = 0;
    ++f;
  };
  using Left = std::integral_constant<int, 0>;
  using Right = std::integral_constant<int, 1>;
  while (f < n) {
    // The stretch ends where the position reaches the end of the area or
    // a tap reaches it.
    std::uint32_t end = size;
    for (int s = 0; s < 2; ++s) {
      for (int t = 0; t < kTapCount; ++t) {
        const std::uint32_t to_end = size - tap[s][t];  // 1..size
        const bool wrapped = position >= to_end;
        if (!wrapped && to_end < end) end = to_end;
        distance[s][t] = 2 * (static_cast<std::ptrdiff_t>(tap[s][t]) - (wrapped ? std::ptrdiff_t{size} : 0));
      }
    }
    std::uint8_t* at = area + 2 * std::size_t{position};
    if (((side0 + f) & 1) == 1) {
      step(Right{}, at);
      at += 2;
      ++position;
    }
    if (position != end) {
      // Whole positions, left then right, while the stretch and the chunk
      // last; then at most a left step of the chunk's last position.
      const std::uint32_t pairs = std::min((n - f) / 2, end - position);
      for (std::uint32_t k = 0; k < pairs; ++k, at += 2) {
        step(Left{}, at);
        step(Right{}, at);
      }
      position += pairs;
      if (position != end && f < n) step(Left{}, at);
    }
    if (position == size) position = 0;
  }
  rc.position = position;

  // Pass 3: both sides' outputs at every step.
  UpSample(up, kBefore, side0, n, out_left, out_right);

  // The state RunReverb leaves: the histories' entries (each at i and
  // i + 64), the index, the phase and the position.
  // Only the last 64 steps' entries remain; they are stored a run of the
  // ring at a time, eight entries at once.
  f = n > 64 ? n - 64 : 0;
  while (f < n) {
    const std::uint32_t i = (i0 + f) & 63;
    const std::uint32_t run = std::min(n - f, 64 - i);
    for (int s = 0; s < 2; ++s) {
      auto store = [&](std::int32_t (&history)[128], const std::int16_t* from) {
        std::uint32_t k = 0;
        for (; k + 8 <= run; k += 8) {
          const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
          const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(eight, eight), 16);
          const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(eight, eight), 16);
          for (std::uint32_t copy : {i + k, i + k + 64}) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&history[copy]), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&history[copy + 4]), high);
          }
        }
        for (; k < run; ++k) history[i + k] = history[i + k + 64] = from[k];
      };
      store(rc.down[s], &down[s][kBefore + f]);
      store(rc.up[s], &up[s][kBefore + f]);
    }
    f += run;
  }
  rc.history_index = (i0 + n) & 63;
  rc.phase = static_cast<std::uint8_t>((side0 + n) & 1);
}

}  // namespace tavo::platform::audio
