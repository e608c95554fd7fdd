// SHA-1 compression with the x86 SHA extensions. Each group of four rounds
// takes one 128-bit slice of the message schedule; the schedule for groups 4
// and up is built from the four slices before it.
#include "sha1.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace tavo::platform {

bool Sha1HardwareAvailable() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  const bool sha = (b >> 29) & 1;
  __cpuid(1, a, b, c, d);
  const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
  return sha && ssse3 && sse41;
}

#define TAVO_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace {

// Four rounds with the round function of group `g` (0..19): `e` carries the
// E value (plus the schedule) into the rounds, `prev` keeps A for the next
// group's E.
template <int F>
TAVO_SHA_TARGET inline __m128i Rounds(__m128i abcd, __m128i e) {
  return _mm_sha1rnds4_epu32(abcd, e, F);
}

}  // namespace

TAVO_SHA_TARGET void Sha1CompressHardware(std::uint32_t state[5], const std::uint8_t* data, std::size_t block_count) {
  const __m128i kByteSwap = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

  for (; block_count > 0; --block_count, data += 64) {
    const __m128i abcd_save = abcd;
    const __m128i e_save = e0;
    __m128i w[4];
    __m128i e = e0;
    __m128i a_before = abcd;

#define TAVO_GROUP(g, f)                                                                                     \
  do {                                                                                                       \
    if ((g) < 4) {                                                                                           \
      w[(g) & 3] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * (g))), kByteSwap); \
    } else {                                                                                                 \
      w[(g) & 3] = _mm_sha1msg2_epu32(                                                                       \
          _mm_xor_si128(_mm_sha1msg1_epu32(w[(g) & 3], w[((g) + 1) & 3]), w[((g) + 2) & 3]), w[((g) + 3) & 3]); \
    }                                                                                                        \
    e = (g) == 0 ? _mm_add_epi32(e0, w[0]) : _mm_sha1nexte_epu32(a_before, w[(g) & 3]);                    \
    a_before = abcd;                                                                                         \
    abcd = Rounds<f>(abcd, e);                                                                               \
  } while (0)

    TAVO_GROUP(0, 0);  TAVO_GROUP(1, 0);  TAVO_GROUP(2, 0);  TAVO_GROUP(3, 0);  TAVO_GROUP(4, 0);
    TAVO_GROUP(5, 1);  TAVO_GROUP(6, 1);  TAVO_GROUP(7, 1);  TAVO_GROUP(8, 1);  TAVO_GROUP(9, 1);
    TAVO_GROUP(10, 2); TAVO_GROUP(11, 2); TAVO_GROUP(12, 2); TAVO_GROUP(13, 2); TAVO_GROUP(14, 2);
    TAVO_GROUP(15, 3); TAVO_GROUP(16, 3); TAVO_GROUP(17, 3); TAVO_GROUP(18, 3); TAVO_GROUP(19, 3);
#undef TAVO_GROUP

    // E of the next block: the saved E plus A rotated, taken from the state
    // before the last group.
    e0 = _mm_sha1nexte_epu32(a_before, e_save);
    abcd = _mm_add_epi32(abcd, abcd_save);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace tavo::platform

#else

namespace tavo::platform {
bool Sha1HardwareAvailable() { return false; }
void Sha1CompressHardware(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t block_count) {
  Sha1CompressPortable(state, blocks, block_count);
}
}  // namespace tavo::platform

#endif
