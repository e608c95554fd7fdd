/*
 * Models the GS's 4 MiB local memory, turning pixel coordinates into its swizzled byte layout for
 * reads, writes and host uploads. Bit rules build lookup tables at compile time; Address combines
 * them into a byte address, and the rectangle readers use the same tables a block at a time.
 * Writes that change memory go through MarkBlockDirty, which raises the block's version and puts
 * the block on the dirty list that TakeDirtyBlocks drains. WriteTransfer uses those versions to
 * skip or replay an upload it has already seen, so a change to memory that bypassed MarkBlockDirty
 * would leave its cache wrong. An upload may arrive in chunks: the pixel count returned by one
 * call is the `done` of the next.
 */
#include "gs_local_memory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace tavo::render::gs {
namespace {

// Formats in one family place their pixels identically and differ just in which bits of the
// addressed unit they use. The two 16-bit families share the layout inside a block but order the
// blocks of a page differently.
enum Family { kFamilyNone, kFamilyCt32, kFamilyCt16, kFamilyCt16S, kFamilyT8, kFamilyT4 };

// T8H, T4HL and T4HH belong with the 32-bit formats because their indices sit in the top byte of a
// 32-bit word. An unknown format gives kFamilyNone, which the callers turn into a zero read or an
// ignored write.
Family FamilyOf(uint32_t psm) {
  switch (psm) {
    case kPsmCt32:
    case kPsmCt24:
    case kPsmT8H:
    case kPsmT4HL:
    case kPsmT4HH:
    case kPsmZ32:
    case kPsmZ24:
      return kFamilyCt32;
    case kPsmCt16:
    case kPsmZ16:
      return kFamilyCt16;
    case kPsmCt16S:
    case kPsmZ16S:
      return kFamilyCt16S;
    case kPsmT8:
      return kFamilyT8;
    case kPsmT4:
      return kFamilyT4;
    default:
      return kFamilyNone;
  }
}

constexpr uint32_t Bit(uint32_t v, int k) { return (v >> k) & 1u; }

// The layout tables, generated from the bit rules of the GS's arrangements.
struct Tables {
  uint8_t block_ct32[4][8];   // [block row][block column], also T8
  uint8_t block_ct16[8][4];   // also T4
  uint8_t block_ct16s[8][4];
  uint8_t word_ct32[4][8];    // word in a half block
  uint8_t half_ct16[4][16];   // halfword in a half block
  uint8_t byte_t8[8][16];     // byte in a half block
  uint8_t nibble_t4[8][32];   // nibble in a half block
  // Byte offset (nibble offset for T4) of each pixel inside its block.
  uint16_t in_block_ct32[8][8];
  // Serves both 16-bit families, since they differ in block order alone.
  uint16_t in_block_ct16[8][16];
  uint16_t in_block_t8[16][16];
  uint16_t in_block_t4[16][32];
};

// The order of the loops matters: the in_block tables at the end are built from the word, half,
// byte and nibble tables, which must be filled first.
constexpr Tables MakeTables() {
  Tables t{};
  // Each table entry interleaves coordinate bits. For block row 1, column 3 the sum is 1 + 2 + 4 +
  // 0 + 0 = 7, so that block is the eighth of its page.
  for (uint32_t by = 0; by < 4; ++by)
    for (uint32_t bx = 0; bx < 8; ++bx)
      t.block_ct32[by][bx] =
          static_cast<uint8_t>(Bit(bx, 0) + 2 * Bit(by, 0) + 4 * Bit(bx, 1) + 8 * Bit(by, 1) + 16 * Bit(bx, 2));
  for (uint32_t by = 0; by < 8; ++by)
    for (uint32_t bx = 0; bx < 4; ++bx) {
      // Blocks of 16-bit pages are wider than tall, so the page has 8 rows of 4 and the row bit
      // comes first. Row 4, column 1 gives 2 + 16 = 18.
      t.block_ct16[by][bx] =
          static_cast<uint8_t>(Bit(by, 0) + 2 * Bit(bx, 0) + 4 * Bit(by, 1) + 8 * Bit(bx, 1) + 16 * Bit(by, 2));
      // Same inputs as above with the upper bits in another order: row 4, column 3 gives 2 + 4 +
      // 16 = 22.
      t.block_ct16s[by][bx] =
          static_cast<uint8_t>(Bit(by, 0) + 2 * Bit(bx, 0) + 4 * Bit(by, 2) + 8 * Bit(by, 1) + 16 * Bit(bx, 1));
    }
  // Row 1, column 2 gives 2 + 4 = 6, the seventh word of the half block. Bit 1 of the result is
  // the row, so two pixels of one row alternate with two of the next.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      t.word_ct32[y][x] = static_cast<uint8_t>(Bit(x, 0) + 2 * Bit(y, 0) + 4 * Bit(x, 1) + 8 * Bit(x, 2) + 16 * Bit(y, 1));
  // Bit 0 comes from bit 3 of x, so pixels 0 and 8 of a row are the two halves of one 32-bit word,
  // while pixel 1 is at halfword 2.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      t.half_ct16[y][x] = static_cast<uint8_t>(Bit(x, 3) + 2 * Bit(x, 0) + 4 * Bit(y, 0) + 8 * Bit(x, 1) +
                                               16 * Bit(x, 2) + 32 * Bit(y, 1));
  // The exclusive-or shifts some row pairs by four columns. In row 2, column 4 the terms for bits
  // 2 and 1 cancel and the result is byte 1, next to byte 0, which holds column 0 of row 0.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      t.byte_t8[y][x] = static_cast<uint8_t>(Bit(y, 1) + 2 * Bit(x, 3) + 4 * Bit(x, 0) + 8 * Bit(y, 0) +
                                             16 * Bit(x, 1) + 32 * (Bit(x, 2) ^ Bit(y, 1) ^ Bit(y, 2)) +
                                             64 * Bit(y, 2));
  // Follows the T8 rule with one more column bit. Column 4 of row 2 comes to nibble 1, the high
  // half of the byte whose low half is column 0 of row 0; the pairwise T4 reader depends on this.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 32; ++x)
      t.nibble_t4[y][x] = static_cast<uint8_t>(Bit(y, 1) + 2 * Bit(x, 3) + 4 * Bit(x, 4) + 8 * Bit(x, 0) +
                                               16 * Bit(y, 0) + 32 * Bit(x, 1) +
                                               64 * (Bit(x, 2) ^ Bit(y, 1) ^ Bit(y, 2)) + 128 * Bit(y, 2));
  // A block is two half blocks of 128 bytes, the second holding the lower rows. Row 5, column 2 is
  // word 32 + 6 = 38, so byte 152.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      t.in_block_ct32[y][x] = static_cast<uint16_t>(4 * (32 * ((y / 4) % 2) + t.word_ct32[y % 4][x]));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      t.in_block_ct16[y][x] = static_cast<uint16_t>(2 * (64 * ((y / 4) % 2) + t.half_ct16[y % 4][x]));
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      t.in_block_t8[y][x] = static_cast<uint16_t>(128 * ((y / 8) % 2) + t.byte_t8[y % 8][x]);
  // Stays in nibbles, up to 256 + 255 = 511, because a byte offset could not tell the two pixels
  // of a byte apart. Users halve it and keep the low bit.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x)
      t.in_block_t4[y][x] = static_cast<uint16_t>(256 * ((y / 8) % 2) + t.nibble_t4[y % 8][x]);
  return t;
}

// Being constexpr lets the entries serve as template constants in the unrolled readers and be
// tested by static_assert.
constexpr Tables kTables = MakeTables();

// The rows of the block tables as the GS documents them, checked at compile
// time against the bit rules above.
static_assert(kTables.block_ct32[1][3] == 7 && kTables.block_ct32[3][7] == 31 && kTables.block_ct32[2][4] == 24);
static_assert(kTables.block_ct16[1][2] == 9 && kTables.block_ct16[7][3] == 31 && kTables.block_ct16[4][1] == 18);
static_assert(kTables.block_ct16s[2][2] == 24 && kTables.block_ct16s[4][3] == 22 && kTables.block_ct16s[7][0] == 13);

// memcpy avoids alignment and aliasing rules on the raw bytes. The value comes out in host byte
// order.
inline uint32_t LoadWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t LoadHalf(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void StoreHalf(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Address of a pixel with the family already known (x, y below 65536).
inline uint32_t Address(Family family, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t* nibble) {
  // Page first, then block, then place in the block. For a 32-bit format with bp 0, bw 10 and
  // pixel (70, 40): page 1 * 10 + 1 = 11, block 32 * 11 + 2 = 354, in-block offset 48, so address
  // 354 * 256 + 48 = 90672.
  uint32_t address = 0;
  switch (family) {
    case kFamilyCt32: {
      const uint32_t page = (y / 32) * bw + x / 64;
      const uint32_t block = bp + 32 * page + kTables.block_ct32[(y / 8) % 4][(x / 8) % 8];
      address = 256 * block + kTables.in_block_ct32[y % 8][x % 8];
      break;
    }
    case kFamilyCt16:
    case kFamilyCt16S: {
      const uint32_t page = (y / 64) * bw + x / 64;
      const uint32_t table = family == kFamilyCt16 ? kTables.block_ct16[(y / 8) % 8][(x / 16) % 4]
                                                   : kTables.block_ct16s[(y / 8) % 8][(x / 16) % 4];
      address = 256 * (bp + 32 * page + table) + kTables.in_block_ct16[y % 8][x % 16];
      break;
    }
    case kFamilyT8: {
      // bw counts units of 64 pixels but a T8 or T4 page is 128 wide, hence the halving. It rounds
      // down, so an odd bw of 5 gives 2 pages per row.
      const uint32_t page = (y / 64) * (bw / 2) + x / 128;
      const uint32_t block = bp + 32 * page + kTables.block_ct32[(y / 16) % 4][(x / 16) % 8];
      address = 256 * block + kTables.in_block_t8[y % 16][x % 16];
      break;
    }
    case kFamilyT4: {
      const uint32_t page = (y / 128) * (bw / 2) + x / 128;
      const uint32_t block = bp + 32 * page + kTables.block_ct16[(y / 16) % 8][(x / 32) % 4];
      const uint32_t n = kTables.in_block_t4[y % 16][x % 32];
      address = 256 * block + n / 2;
      // Written for T4 alone; callers that read the nibble set it to 0 beforehand. A null pointer
      // is allowed for callers that need just the byte or block.
      if (nibble) *nibble = n % 2;
      break;
    }
    case kFamilyNone:
      return 0;
  }
  // Unsigned arithmetic wraps modulo 2^32, a multiple of 4 MiB, so the mask
  // gives the true address modulo 4 MiB.
  return address & kGsAddressMask;
}

// Expects an address already masked and computed for the same format.
inline uint32_t ReadAt(const uint8_t* mem, uint32_t psm, uint32_t address, uint32_t nibble) {
  switch (psm) {
    case kPsmCt32:
    case kPsmZ32:
      return LoadWord(mem + address);
    case kPsmCt24:
    case kPsmZ24:
      return LoadWord(mem + address) & 0xFFFFFFu;
    case kPsmCt16:
    case kPsmCt16S:
    case kPsmZ16:
    case kPsmZ16S:
      return LoadHalf(mem + address);
    case kPsmT8:
      return mem[address];
    case kPsmT4:
      return nibble ? mem[address] >> 4 : mem[address] & 0xFu;
    case kPsmT8H:
      // The address is that of the whole 32-bit word, a multiple of 4, so its top byte at +3 is
      // still within memory.
      return mem[address + 3];
    case kPsmT4HL:
      return mem[address + 3] & 0xFu;
    case kPsmT4HH:
      return mem[address + 3] >> 4;
    default:
      return 0;
  }
}

}  // namespace

// Counts the bits a pixel carries, not the room it takes: T8H gives 8 although its pixels are 32
// bits apart. Zero marks an unknown format and must be tested before dividing by the result.
uint32_t PsmBitsPerPixel(uint32_t psm) {
  switch (psm) {
    case kPsmCt32:
    case kPsmZ32:
      return 32;
    case kPsmCt24:
    case kPsmZ24:
      return 24;
    case kPsmCt16:
    case kPsmCt16S:
    case kPsmZ16:
    case kPsmZ16S:
      return 16;
    case kPsmT8:
    case kPsmT8H:
      return 8;
    case kPsmT4:
    case kPsmT4HL:
    case kPsmT4HH:
      return 4;
    default:
      return 0;
  }
}

// Width times height times stored size comes to 256 bytes for each family, for example 8 * 8 * 4
// or 32 * 16 / 2. Unknown formats fall back to 8, so dividing by the result is possible for them
// too.
uint32_t PsmBlockWidth(uint32_t psm) {
  switch (FamilyOf(psm)) {
    case kFamilyCt16:
    case kFamilyCt16S:
    case kFamilyT8:
      return 16;
    case kFamilyT4:
      return 32;
    default:
      return 8;
  }
}

uint32_t PsmBlockHeight(uint32_t psm) {
  switch (FamilyOf(psm)) {
    case kFamilyT8:
    case kFamilyT4:
      return 16;
    default:
      return 8;
  }
}

// Clears the nibble first because Address leaves it alone outside T4. An unknown format returns 0,
// which is also the address of a real pixel, so the result cannot be used to detect one.
uint32_t SwizzleGsAddress(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t* nibble) {
  if (nibble) *nibble = 0;
  return Address(FamilyOf(psm), bp, bw, x & 0xFFFFu, y & 0xFFFFu, nibble);
}

// Versions and dirty flags have one entry per block and start at zero, so the initial zeroed
// contents are not reported as a change.
GsLocalMemory::GsLocalMemory()
    : bytes_(std::make_unique<Storage>()), versions_(kGsBlockCount, 0), dirty_flags_(kGsBlockCount, 0) {
  std::memset(bytes_->data, 0, sizeof(bytes_->data));
}

// Coordinates wrap at 65536 here, unlike the transfer paths, which wrap at 2048.
uint32_t GsLocalMemory::ReadPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const {
  const Family family = FamilyOf(psm);
  if (family == kFamilyNone) return 0;
  uint32_t nibble = 0;
  const uint32_t address = Address(family, bp, bw, x & 0xFFFFu, y & 0xFFFFu, &nibble);
  return ReadAt(bytes_->data, psm, address, nibble);
}

namespace {

// Block geometry of a family in pixels.
constexpr uint32_t BlockWidthOf(Family f) { return f == kFamilyCt32 ? 8 : f == kFamilyT4 ? 32 : 16; }
// These two are the constexpr counterparts of PsmBlockWidth and PsmBlockHeight, usable as template
// arguments. For real families the two pairs must agree.
constexpr uint32_t BlockHeightOf(Family f) { return f == kFamilyT8 || f == kFamilyT4 ? 16 : 8; }

// The in-block offset row of a family: bytes, or nibbles for T4.
constexpr const uint16_t* InBlockRow(Family f, uint32_t row) {
  // The default branch stands for T4, so kFamilyNone must not be passed in.
  switch (f) {
    case kFamilyCt32:
      return kTables.in_block_ct32[row];
    case kFamilyCt16:
    case kFamilyCt16S:
      return kTables.in_block_ct16[row];
    case kFamilyT8:
      return kTables.in_block_t8[row];
    default:
      return kTables.in_block_t4[row];
  }
}

// Offset of pixel (row, column) of a block, as a compile-time constant.
template <Family F, std::size_t R, std::size_t C>
constexpr uint32_t kBlockPixelOffset = InBlockRow(F, R)[C];

// Raw reads of the indexed modes go through this identity lookup, so that a
// raw read and a palette lookup share one loop.
constexpr std::array<uint32_t, 256> MakeIdentity() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) t[i] = i;
  return t;
}
constexpr std::array<uint32_t, 256> kIdentity = MakeIdentity();

// A whole block into rows `stride` apart, every pixel's offset a constant:
// no address arithmetic and no table reads at run time. Unrolled a row at a
// time (compilers limit the length of one fold).
template <Family F, std::size_t R, typename Load, std::size_t... C>
inline void ReadWholeBlockRow(const uint8_t* block, uint32_t* line, const Load& load, std::index_sequence<C...>) {
  ((line[C] = load(block, kBlockPixelOffset<F, R, C>)), ...);
}

template <Family F, typename Load, std::size_t... R>
inline void ReadWholeBlock(const uint8_t* block, uint32_t* dst, std::size_t stride, const Load& load,
                           std::index_sequence<R...>) {
  (ReadWholeBlockRow<F, R>(block, dst + R * stride, load, std::make_index_sequence<BlockWidthOf(F)>{}), ...);
}

// A whole PSMCT32 block. Each 16 bytes hold two pixels of an even row and
// the same two of the row below; two rows are four such units, 16 bytes
// apart, and the next row pair starts 64 bytes on (rows 4-7: 128 bytes on).
inline void ReadWholeBlockCt32(const uint8_t* block, uint32_t* dst, std::size_t stride) {
#if defined(__SSE2__) || defined(_M_X64)
  // Pair 3 reads from 64 + 128 = byte 192 and fills rows 6 and 7, matching the table, where row 6,
  // column 0 is word 48.
  for (uint32_t pair = 0; pair < 4; ++pair) {
    const uint8_t* src = block + (pair & 1) * 64 + (pair >> 1) * 128;
    // The aligned load needs an address that is a multiple of 16. The block offset is a multiple
    // of 256, so this comes down to the alignment of the storage itself. The output has no such
    // demand and uses unaligned stores.
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(src + 32));
    const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(src + 48));
    uint32_t* even = dst + 2 * pair * stride;
    uint32_t* odd = even + stride;
    // The low halves of a and b are words 0, 1 and 4, 5, which the word table gives as columns 0
    // to 3 of the even row. The high halves, words 2, 3 and 6, 7, are the same columns of the odd
    // row.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(even), _mm_unpacklo_epi64(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(even + 4), _mm_unpacklo_epi64(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(odd), _mm_unpackhi_epi64(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + 4), _mm_unpackhi_epi64(c, d));
  }
#else
  ReadWholeBlock<kFamilyCt32>(
      block, dst, stride, [](const uint8_t* b, uint32_t o) { return LoadWord(b + o); },
      std::make_index_sequence<8>{});
#endif
}

// Pixel (row * 16 + column) of a PSMT8 block held by byte `offset`.
constexpr uint32_t T8PixelAt(uint32_t offset) {
  // Inverts the T8 table by search. The cost is paid in constant evaluation, and 256, one past the
  // last pixel, reports an offset that was not found.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      if (kTables.in_block_t8[y][x] == offset) return y * 16 + x;
  return 256;
}

// In a PSMT8 block, byte j (j < 4) of the 8-byte word at 8q, q with bit 1
// clear, is a pixel at a column that is a multiple of 4, byte j + 4 the pixel
// right of it, and the same two bytes of the word 16 bytes on the next two
// pixels: two words give four neighbouring pixels of each of four rows.
constexpr bool T8WordsHoldQuads() {
  for (uint32_t q = 0; q < 32; ++q) {
    // Words with bit 1 set are covered as the partner 16 bytes on. The 16 remaining values of q,
    // with 4 bytes each, account for 64 groups of four pixels, the full 256.
    if (q & 2) continue;
    for (uint32_t j = 0; j < 4; ++j) {
      // For q 0 and j 1, bytes 1, 5, 17 and 21 must be pixels 36, 37, 38 and 39, that is columns 4
      // to 7 of row 2.
      const uint32_t p = T8PixelAt(8 * q + j);
      if (p % 4 != 0 || T8PixelAt(8 * q + j + 4) != p + 1 || T8PixelAt(8 * q + 16 + j) != p + 2 ||
          T8PixelAt(8 * q + 16 + j + 4) != p + 3)
        return false;
    }
  }
  return true;
}
static_assert(T8WordsHoldQuads());

// A whole PSMT8 block through the palette `t`, four pixels at a time: the
// indices come out of two 8-byte loads by shifts, and each group of four is
// one store at a constant offset (with SSE2 the four palette reads load
// straight into one vector register).
template <std::size_t Q, std::size_t J>
inline void ReadT8Quad(uint64_t first, uint64_t second, uint32_t* dst, std::size_t stride, const uint32_t* t) {
  // Q 0, J 1 gives pixel 36, so the group is stored at row 2, column 4. Its indices are then taken
  // from the words by shifts of 8 and 40, which relies on a little-endian host.
  constexpr uint32_t kPixel = T8PixelAt(8 * Q + J);
  uint32_t* out = dst + kPixel / 16 * stride + kPixel % 16;
  const uint32_t a = t[(first >> (8 * J)) & 0xFF], b = t[(first >> (8 * J + 32)) & 0xFF];
  const uint32_t c = t[(second >> (8 * J)) & 0xFF], d = t[(second >> (8 * J + 32)) & 0xFF];
#if defined(__SSE2__) || defined(_M_X64)
  const auto vector = [](uint32_t v) { return _mm_cvtsi32_si128(static_cast<int>(v)); };
  const __m128i ab = _mm_unpacklo_epi32(vector(a), vector(b));
  const __m128i cd = _mm_unpacklo_epi32(vector(c), vector(d));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(ab, cd));
#else
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
#endif
}

template <std::size_t Q>
inline void ReadT8Words(const uint8_t* block, uint32_t* dst, std::size_t stride, const uint32_t* t) {
  uint64_t first, second;
  // Q has bit 1 clear and is at most 29, so the second word ends at 232 + 16 + 8 = 256, exactly
  // the end of the block.
  std::memcpy(&first, block + 8 * Q, 8);
  std::memcpy(&second, block + 8 * Q + 16, 8);
  ReadT8Quad<Q, 0>(first, second, dst, stride, t);
  ReadT8Quad<Q, 1>(first, second, dst, stride, t);
  ReadT8Quad<Q, 2>(first, second, dst, stride, t);
  ReadT8Quad<Q, 3>(first, second, dst, stride, t);
}

// K runs from 0 to 15 and is spread to skip the partner words: K 5 becomes 5 / 2 * 4 + 1 = 9.
template <std::size_t... K>
inline void ReadWholeBlockT8(const uint8_t* block, uint32_t* dst, std::size_t stride, const uint32_t* t,
                             std::index_sequence<K...>) {
  // Words 0, 1, 4, 5, 8, 9, ...: those with bit 1 clear.
  (ReadT8Words<K / 2 * 4 + K % 2>(block, dst, stride, t), ...);
}

// In a PSMT4 block the two nibbles of a byte are pixel (x, y), y with bit 1
// clear, in the low nibble and pixel (x ^ 4, y + 2) in the high one.
constexpr bool T4BytesPairRows() {
  for (uint32_t y = 0; y < 16; ++y) {
    // Rows with bit 1 set are checked as the y + 2 partner. The low nibble's offset must be even
    // so that adding 1 stays in the same byte.
    if (y & 2) continue;
    for (uint32_t x = 0; x < 32; ++x)
      if (kTables.in_block_t4[y][x] % 2 != 0 || kTables.in_block_t4[y + 2][x ^ 4] != kTables.in_block_t4[y][x] + 1)
        return false;
  }
  return true;
}
static_assert(T4BytesPairRows());

// A whole PSMT4 block through a table of the values of both nibbles of each
// byte value (`pairs`, low nibble's value in bits 0-31): one table read per
// byte gives a pixel of row y and one of row y + 2, each byte's offset a
// constant. Four bytes give pixels 4g to 4g + 3 of row y and, their high
// nibbles, those of group g ^ 1 of row y + 2, each group one store.
template <std::size_t R, std::size_t G>
inline void ReadT4Group(const uint8_t* block, uint32_t* low, uint32_t* high, const uint64_t* pairs) {
  // Halving loses nothing because the offsets in these rows are even, as asserted above. For R 0,
  // G 1 the bytes are 32, 36, 48 and 52; their low nibbles are columns 4 to 7 of row 0 and their
  // high ones columns 0 to 3 of row 2.
  constexpr uint32_t kByte[4] = {kTables.in_block_t4[R][4 * G] / 2u, kTables.in_block_t4[R][4 * G + 1] / 2u,
                                 kTables.in_block_t4[R][4 * G + 2] / 2u, kTables.in_block_t4[R][4 * G + 3] / 2u};
#if defined(__SSE2__) || defined(_M_X64)
  // _mm_set_epi64x takes the upper half first, so byte 1 is named before byte 0. The casts to
  // float vectors just reinterpret bits to reach the two-source shuffle; no arithmetic touches the
  // values.
  const __m128 first = _mm_castsi128_ps(_mm_set_epi64x(static_cast<long long>(pairs[block[kByte[1]]]),
                                                       static_cast<long long>(pairs[block[kByte[0]]])));
  const __m128 second = _mm_castsi128_ps(_mm_set_epi64x(static_cast<long long>(pairs[block[kByte[3]]]),
                                                        static_cast<long long>(pairs[block[kByte[2]]])));
  // Selects elements 0 and 2 of both vectors, the low-nibble values, in column order. The shuffle
  // below takes elements 1 and 3, the high-nibble values.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(low + 4 * G),
                   _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(high + 4 * (G ^ 1)),
                   _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))));
#else
  for (uint32_t i = 0; i < 4; ++i) {
    const uint64_t pair = pairs[block[kByte[i]]];
    low[4 * G + i] = static_cast<uint32_t>(pair);
    high[4 * (G ^ 1) + i] = static_cast<uint32_t>(pair >> 32);
  }
#endif
}

template <std::size_t R, std::size_t... G>
inline void ReadT4PairRow(const uint8_t* block, uint32_t* dst, std::size_t stride, const uint64_t* pairs,
                          std::index_sequence<G...>) {
  uint32_t* low = dst + R * stride;
  uint32_t* high = low + 2 * stride;
  (ReadT4Group<R, G>(block, low, high, pairs), ...);
}

inline void ReadWholeBlockT4Pairs(const uint8_t* block, uint32_t* dst, std::size_t stride, const uint64_t* pairs) {
  constexpr auto kColumns = std::make_index_sequence<8>{};  // groups of four
  // The rows named are those with bit 1 clear. Each call also fills the row two below, so eight
  // calls complete all sixteen rows.
  ReadT4PairRow<0>(block, dst, stride, pairs, kColumns);
  ReadT4PairRow<1>(block, dst, stride, pairs, kColumns);
  ReadT4PairRow<4>(block, dst, stride, pairs, kColumns);
  ReadT4PairRow<5>(block, dst, stride, pairs, kColumns);
  ReadT4PairRow<8>(block, dst, stride, pairs, kColumns);
  ReadT4PairRow<9>(block, dst, stride, pairs, kColumns);
  ReadT4PairRow<12>(block, dst, stride, pairs, kColumns);
  ReadT4PairRow<13>(block, dst, stride, pairs, kColumns);
}

// Reads a rectangle a block at a time: the block's base address is computed
// once per block; a block wholly inside the rectangle goes through the
// unrolled whole-block reader, the rest pixel by pixel through the offset
// table. A block never crosses the 4 MiB boundary (its base is masked and
// 256-aligned) nor the 16-bit coordinate wrap (65536 is a multiple of every
// block size), so nothing inside a block needs a range check.
template <Family F, typename Load, typename Whole>
void ReadBlocks(const uint8_t* mem, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                uint32_t* out, std::size_t stride, const Load& load, const Whole& whole) {
  constexpr uint32_t kW = BlockWidthOf(F);
  constexpr uint32_t kH = BlockHeightOf(F);
  uint32_t row = 0;
  // Splits at block edges in both directions. In T8, x 10 and w 40 are handled as runs of 6, 16,
  // 16 and 2 columns, of which the middle two may use the whole-block reader.
  while (row < h) {
    const uint32_t py = (y + row) & 0xFFFFu;
    const uint32_t by = py % kH;
    const uint32_t rows = std::min(kH - by, h - row);
    uint32_t* band = out + static_cast<std::size_t>(row) * stride;
    uint32_t col = 0;
    while (col < w) {
      // The wrap applies to the source coordinate; the output position keeps counting from the
      // unwrapped column.
      const uint32_t px = (x + col) & 0xFFFFu;
      const uint32_t bx = px % kW;
      const uint32_t cols = std::min(kW - bx, w - col);
      // Asks for the block's top-left pixel, whose in-block offset is 0, so no nibble is needed
      // even for T4.
      const uint8_t* block = mem + (Address(F, bp, bw, px - bx, py - by, nullptr) & ~0xFFu);
      uint32_t* dst = band + col;
      if (rows == kH && cols == kW) {
        whole(block, dst, stride);
      } else {
        for (uint32_t r = 0; r < rows; ++r) {
          // Starting the offset row at bx lets the column loop count from 0. For T4 these are
          // nibble offsets, which its loader splits itself.
          const uint16_t* offsets = InBlockRow(F, by + r) + bx;
          uint32_t* line = dst + static_cast<std::size_t>(r) * stride;
          for (uint32_t c = 0; c < cols; ++c) line[c] = load(block, offsets[c]);
        }
      }
      col += cols;
    }
    row += rows;
  }
}

template <Family F, typename Load>
void ReadBlocks(const uint8_t* mem, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                uint32_t* out, std::size_t stride, const Load& load) {
  // Formats without a special block reader get the generic unrolled one, built from the same
  // loader as the partial blocks, so both give equal values.
  ReadBlocks<F>(mem, bp, bw, x, y, w, h, out, stride, load, [&load](const uint8_t* block, uint32_t* dst, std::size_t s) {
    ReadWholeBlock<F>(block, dst, s, load, std::make_index_sequence<BlockHeightOf(F)>{});
  });
}

}  // namespace

void GsLocalMemory::ReadRect(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w,
                             uint32_t h, uint32_t* out) const {
  // Rows are packed without gaps and indices come back raw, since no palette is passed.
  ReadRect(psm, bp, bw, x, y, w, h, out, w, nullptr);
}

// `stride` counts 32-bit elements, not bytes, and output between w and stride is left untouched.
// The palette affects indexed formats and is ignored for the others. It needs 256 entries for T8
// and T8H and 16 for the 4-bit formats.
void GsLocalMemory::ReadRect(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w,
                             uint32_t h, uint32_t* out, std::size_t stride, const uint32_t* lut) const {
  const uint8_t* mem = bytes_->data;
  const uint32_t* t = lut ? lut : kIdentity.data();
  switch (psm) {
    case kPsmCt32:
    case kPsmZ32:
      ReadBlocks<kFamilyCt32>(
          mem, bp, bw, x, y, w, h, out, stride, [](const uint8_t* b, uint32_t o) { return LoadWord(b + o); },
          ReadWholeBlockCt32);
      break;
    case kPsmCt24:
    case kPsmZ24:
      // The top byte is masked off because it does not belong to a 24-bit pixel and may hold T8H
      // or T4HL/T4HH indices.
      ReadBlocks<kFamilyCt32>(mem, bp, bw, x, y, w, h, out, stride,
                              [](const uint8_t* b, uint32_t o) { return LoadWord(b + o) & 0xFFFFFFu; });
      break;
    case kPsmT8H:
      ReadBlocks<kFamilyCt32>(mem, bp, bw, x, y, w, h, out, stride,
                              [t](const uint8_t* b, uint32_t o) { return t[b[o + 3]]; });
      break;
    case kPsmT4HL:
      ReadBlocks<kFamilyCt32>(mem, bp, bw, x, y, w, h, out, stride,
                              [t](const uint8_t* b, uint32_t o) { return t[b[o + 3] & 0xFu]; });
      break;
    case kPsmT4HH:
      ReadBlocks<kFamilyCt32>(mem, bp, bw, x, y, w, h, out, stride,
                              [t](const uint8_t* b, uint32_t o) { return t[b[o + 3] >> 4]; });
      break;
    case kPsmCt16:
    case kPsmZ16:
      // Values are widened with zeros, not expanded to a 32-bit colour.
      ReadBlocks<kFamilyCt16>(mem, bp, bw, x, y, w, h, out, stride,
                              [](const uint8_t* b, uint32_t o) { return uint32_t{LoadHalf(b + o)}; });
      break;
    case kPsmCt16S:
    case kPsmZ16S:
      ReadBlocks<kFamilyCt16S>(mem, bp, bw, x, y, w, h, out, stride,
                               [](const uint8_t* b, uint32_t o) { return uint32_t{LoadHalf(b + o)}; });
      break;
    case kPsmT8:
      ReadBlocks<kFamilyT8>(
          mem, bp, bw, x, y, w, h, out, stride, [t](const uint8_t* b, uint32_t o) { return t[b[o]]; },
          [t](const uint8_t* block, uint32_t* dst, std::size_t s) {
            ReadWholeBlockT8(block, dst, s, t, std::make_index_sequence<16>{});
          });
      break;
    case kPsmT4: {
      const auto load = [t](const uint8_t* b, uint32_t n) { return t[(b[n / 2] >> (4 * (n & 1))) & 0xFu]; };
      // Rectangles of a few blocks or more read whole blocks through the
      // byte-pair table; making it costs about as much as reading a block.
      if (static_cast<uint64_t>(w) * h < 4096) {
        ReadBlocks<kFamilyT4>(mem, bp, bw, x, y, w, h, out, stride, load);
        break;
      }
      uint64_t pairs[256];
      // For byte 0x5A the low 32 bits hold t[10] and the high 32 bits t[5].
      for (uint32_t b = 0; b < 256; ++b) pairs[b] = t[b & 0xF] | uint64_t{t[b >> 4]} << 32;
      ReadBlocks<kFamilyT4>(mem, bp, bw, x, y, w, h, out, stride, load,
                            [&pairs](const uint8_t* block, uint32_t* dst, std::size_t s) {
                              ReadWholeBlockT4Pairs(block, dst, s, pairs);
                            });
      break;
    }
    default:
      // An unknown format still fills the rectangle, with zeros, so the caller does not see stale
      // output.
      for (uint32_t row = 0; row < h; ++row) std::fill_n(out + static_cast<std::size_t>(row) * stride, w, 0u);
      break;
  }
}

// Marks the block dirty if the stored bits really change; writing the same value again leaves
// versions and the dirty list as they were.
void GsLocalMemory::WritePixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
  const Family family = FamilyOf(psm);
  if (family == kFamilyNone) return;
  uint32_t nibble = 0;
  const uint32_t address = Address(family, bp, bw, x & 0xFFFFu, y & 0xFFFFu, &nibble);
  uint8_t* mem = bytes_->data;
  bool changed = false;
  switch (psm) {
    case kPsmCt32:
    case kPsmZ32:
      changed = LoadWord(mem + address) != value;
      if (changed) StoreWord(mem + address, value);
      break;
    case kPsmCt24:
    case kPsmZ24: {
      const uint32_t old = LoadWord(mem + address);
      // Keeps the top byte: old 0x80112233 with value 0xFF445566 becomes 0x80445566. Indices
      // stored there by the T8H and T4H formats survive.
      const uint32_t merged = (old & 0xFF000000u) | (value & 0xFFFFFFu);
      changed = merged != old;
      if (changed) StoreWord(mem + address, merged);
      break;
    }
    case kPsmCt16:
    case kPsmCt16S:
    case kPsmZ16:
    case kPsmZ16S:
      changed = LoadHalf(mem + address) != static_cast<uint16_t>(value);
      if (changed) StoreHalf(mem + address, static_cast<uint16_t>(value));
      break;
    case kPsmT8:
      changed = mem[address] != static_cast<uint8_t>(value);
      if (changed) mem[address] = static_cast<uint8_t>(value);
      break;
    case kPsmT4: {
      const uint8_t old = mem[address];
      // The other pixel of the byte is kept. With old 0x3C and value 5, the high nibble gives 0x5C
      // and the low one 0x35.
      const uint8_t merged = nibble ? static_cast<uint8_t>((old & 0x0F) | ((value & 0xF) << 4))
                                    : static_cast<uint8_t>((old & 0xF0) | (value & 0xF));
      changed = merged != old;
      mem[address] = merged;
      break;
    }
    case kPsmT8H:
      changed = mem[address + 3] != static_cast<uint8_t>(value);
      if (changed) mem[address + 3] = static_cast<uint8_t>(value);
      break;
    case kPsmT4HL:
    case kPsmT4HH: {
      const uint8_t old = mem[address + 3];
      const uint8_t merged = psm == kPsmT4HH ? static_cast<uint8_t>((old & 0x0F) | ((value & 0xF) << 4))
                                             : static_cast<uint8_t>((old & 0xF0) | (value & 0xF));
      changed = merged != old;
      mem[address + 3] = merged;
      break;
    }
    default:
      break;
  }
  if (changed) MarkBlockDirty(address);
}

// Accepts the address of a byte anywhere in the block. The version goes up on each call, while the
// block is listed once until the list is taken.
void GsLocalMemory::MarkBlockDirty(uint32_t address) {
  const uint32_t block = (address / kGsBlockBytes) % kGsBlockCount;
  ++versions_[block];
  ++change_counter_;
  if (!dirty_flags_[block]) {
    dirty_flags_[block] = 1;
    dirty_list_.push_back(block);
  }
}

// Swapping hands over the list and leaves an empty one. The flags must be cleared with it, or
// later changes to these blocks would not be listed again. Versions are not reset, so the transfer
// cache is unaffected.
std::vector<uint32_t> GsLocalMemory::TakeDirtyBlocks() {
  std::vector<uint32_t> taken;
  taken.swap(dirty_list_);
  for (uint32_t block : taken) dirty_flags_[block] = 0;
  // The list is in order of first change; sorting gives ascending block numbers, without
  // duplicates thanks to the flags.
  std::sort(taken.begin(), taken.end());
  return taken;
}

// Appends to both vectors in step, so address i belongs to version i, and keeps what they already
// held. A block touched by several rectangles appears once for each.
void GsLocalMemory::CollectRectBlocks(uint32_t psm, std::span<const GsRect> rectangles,
                                      std::vector<uint32_t>& addresses, std::vector<uint32_t>& versions) const {
  const uint32_t bw_px = PsmBlockWidth(psm);
  const uint32_t bh_px = PsmBlockHeight(psm);
  std::size_t blocks = 0;
  // Counts the blocks touched, including partial ones. With width 16, x 10 and w 40 it is (10 + 40
  // + 15) / 16 = 4, the same columns 0, 16, 32 and 48 that the loop below visits.
  for (const GsRect& r : rectangles)
    blocks += static_cast<std::size_t>((static_cast<uint64_t>(r.x % bw_px) + r.w + bw_px - 1) / bw_px *
                                       ((static_cast<uint64_t>(r.y % bh_px) + r.h + bh_px - 1) / bh_px));
  addresses.reserve(addresses.size() + blocks);
  versions.reserve(versions.size() + blocks);
  for (const GsRect& r : rectangles) {
    // 64-bit sums keep x + w from wrapping; coordinates past 65535 are wrapped later by
    // SwizzleGsAddress.
    const uint64_t right = static_cast<uint64_t>(r.x) + r.w;
    const uint64_t bottom = static_cast<uint64_t>(r.y) + r.h;
    for (uint64_t row = r.y / bh_px * bh_px; row < bottom; row += bh_px) {
      for (uint64_t col = r.x / bw_px * bw_px; col < right; col += bw_px) {
        // The loops step over block corners, so this is the block's base address.
        const uint32_t address =
            SwizzleGsAddress(psm, r.bp, r.bw, static_cast<uint32_t>(col), static_cast<uint32_t>(row));
        addresses.push_back(address);
        versions.push_back(versions_[address / kGsBlockBytes]);
      }
    }
  }
}

// ---- Host-to-local transfers ----------------------------------------------

bool GsLocalMemory::TransferKey::operator==(const TransferKey& o) const {
  return std::memcmp(v, o.v, sizeof(v)) == 0;
}

std::size_t GsLocalMemory::TransferKeyHash::operator()(const TransferKey& k) const {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t value : k.v) {
    // Xor followed by a multiply makes the result depend on position as well as value, so keys
    // with x and y exchanged normally hash differently.
    h ^= value;
    h *= 0x100000001B3ull;
  }
  return static_cast<std::size_t>(h);
}

namespace {

// Segment width of the cached write paths (0: per pixel, not cached).
uint32_t SegmentWidth(uint32_t psm) {
  switch (psm) {
    case kPsmCt32:
    case kPsmZ32:
      return 8;
    case kPsmCt16:
    case kPsmCt16S:
    case kPsmT8:
    case kPsmZ16:
    case kPsmZ16S:
      return 16;
    case kPsmT4:
      return 32;
    default:
      return 0;
  }
}

// Value of linear pixel k of a chunk.
inline uint32_t LinearPixel(const uint8_t* data, uint32_t bits, std::size_t k) {
  switch (bits) {
    case 4:
      return (data[k / 2] >> (4 * (k % 2))) & 0xFu;
    case 8:
      return data[k];
    case 16:
      return LoadHalf(data + 2 * k);
    case 24:
      return data[3 * k] | (data[3 * k + 1] << 8) | (static_cast<uint32_t>(data[3 * k + 2]) << 16);
    default:
      return LoadWord(data + 4 * k);
  }
}

// Stores a value at the in-block position of a cached-path format.
inline void StoreInBlock(uint8_t* block, uint32_t bits, uint32_t offset, uint32_t value) {
  switch (bits) {
    case 4: {
      uint8_t& b = block[offset / 2];
      b = (offset & 1) ? static_cast<uint8_t>((b & 0x0F) | (value << 4)) : static_cast<uint8_t>((b & 0xF0) | value);
      break;
    }
    case 8:
      block[offset] = static_cast<uint8_t>(value);
      break;
    case 16:
      StoreHalf(block + offset, static_cast<uint16_t>(value));
      break;
    default:
      StoreWord(block + offset, value);
      break;
  }
}

// Gives the low part of what Address computes, for a block whose base is already known.
// Coordinates are reduced here, so they may be relative to the page or to the block.
inline uint32_t InBlockOffset(uint32_t psm, uint32_t x, uint32_t y) {
  switch (FamilyOf(psm)) {
    case kFamilyCt32:
      return kTables.in_block_ct32[y % 8][x % 8];
    case kFamilyCt16:
    case kFamilyCt16S:
      return kTables.in_block_ct16[y % 8][x % 16];
    case kFamilyT8:
      return kTables.in_block_t8[y % 16][x % 16];
    case kFamilyT4:
      return kTables.in_block_t4[y % 16][x % 32];  // in nibbles
    default:
      return 0;
  }
}

}  // namespace

// Builds the swizzled image of one block from linear rows. The caller must ensure that the chunk
// contains the whole block, as nothing is checked here; in return each pixel of the 256 bytes is
// written.
void GsLocalMemory::AssembleBlock(uint32_t psm, const uint8_t* data, uint32_t row_pixels, uint32_t px,
                                  uint32_t py, uint8_t* out) const {
  // (px, py): the block's top-left pixel relative to the chunk's first pixel.
  const uint32_t bits = PsmBitsPerPixel(psm);
  const uint32_t bw_px = PsmBlockWidth(psm);
  const uint32_t bh_px = PsmBlockHeight(psm);
  for (uint32_t j = 0; j < bh_px; ++j) {
    // With rows of 64 pixels and the block at (16, 8), its second line starts at pixel 9 * 64 + 16
    // = 592 of the chunk.
    const std::size_t line = static_cast<std::size_t>(py + j) * row_pixels + px;
    for (uint32_t i = 0; i < bw_px; ++i)
      StoreInBlock(out, bits, InBlockOffset(psm, i, j), LinearPixel(data, bits, line + i));
  }
}

// Continues a transfer at pixel `done` and returns the new count. The caller has already ruled out
// zero w and zero bits, both of which are divisors here.
uint32_t GsLocalMemory::WritePerPixel(uint32_t bp, uint32_t bw, uint32_t psm, uint32_t x, uint32_t y, uint32_t w,
                                      uint32_t h, uint32_t done, const uint8_t* data, std::size_t size) {
  const uint32_t bits = PsmBitsPerPixel(psm);
  // Rounds down to whole pixels: 10 bytes of 24-bit data are 3 pixels and the tenth byte is not
  // used.
  const uint64_t pixels = static_cast<uint64_t>(size) * 8 / bits;
  const uint64_t total = static_cast<uint64_t>(w) * h;
  // The position is recovered from the count alone: done 130 with w 64 resumes at column 2 of row
  // 2.
  uint32_t column = done % w;
  uint64_t row = done / w;
  for (uint64_t k = 0; k < pixels && done < total; ++k) {
    WritePixel(psm, bp, bw, static_cast<uint32_t>((x + column) % 2048), static_cast<uint32_t>((y + row) % 2048),
               LinearPixel(data, bits, k));
    ++done;
    if (++column == w) {
      column = 0;
      ++row;
    }
  }
  return done;
}

// Tries the cheapest route first: nothing if memory still holds this upload, then copying saved
// block images, then block assembly, then runs within a block. All routes return the same new
// pixel count.
uint32_t GsLocalMemory::WriteTransfer(uint32_t bp, uint32_t bw, uint32_t psm, uint32_t x, uint32_t y, uint32_t w,
                                      uint32_t h, uint32_t done, const uint8_t* data, std::size_t size) {
  const uint32_t bits = PsmBitsPerPixel(psm);
  // An unknown format or empty rectangle makes no progress. Testing here also protects the
  // divisions by bits and w below.
  if (bits == 0 || w == 0 || h == 0) return done;
  const uint32_t segment = SegmentWidth(psm);
  if (segment == 0) return WritePerPixel(bp, bw, psm, x, y, w, h, done, data, size);

  const uint64_t total = static_cast<uint64_t>(w) * h;  // below 2^24
  const uint64_t chunk_pixels = static_cast<uint64_t>(size) * 8 / bits;

  // Bounds the cache by dropping everything at once. This has to precede the lookup, since
  // clearing would invalidate the `entry` reference.
  if (transfer_cache_.size() > 4096) transfer_cache_.clear();
  const TransferKey key{{bp, bw, psm, x, y, w, h, done, static_cast<uint32_t>(size)}};
  // A new key creates an empty entry. `done` and the size are part of the key, so each chunk of a
  // longer upload has its own entry.
  TransferEntry& entry = transfer_cache_[key];

  // The key does not cover the data, so the bytes are compared in full. A new entry holds no bytes
  // and can match just an empty chunk, which then returns `done` unchanged.
  if (entry.bytes.size() == size && (size == 0 || std::memcmp(entry.bytes.data(), data, size) == 0)) {
    const uint32_t result = done < total ? static_cast<uint32_t>(std::min<uint64_t>(done + chunk_pixels, total)) : done;
    bool current = true;
    // Versions were recorded after the entry's last write. If none has moved, no block it touched
    // has changed and the memory already holds the result.
    for (const auto& [block, version] : entry.blocks)
      if (versions_[block] != version) current = false;
    if (current) return result;
    // Images are stored by the whole-block route alone. An entry from the run-based route has
    // blocks but no images, fails this test and is written again below.
    if (entry.images.size() == entry.blocks.size() * kGsBlockBytes) {
      for (std::size_t i = 0; i < entry.blocks.size(); ++i) {
        auto& [block, version] = entry.blocks[i];
        uint8_t* mem = bytes_->data + static_cast<std::size_t>(block) * kGsBlockBytes;
        const uint8_t* image = entry.images.data() + i * kGsBlockBytes;
        // A moved version does not prove different contents, so the bytes are compared before
        // copying, which avoids marking an unchanged block dirty.
        if (versions_[block] != version && std::memcmp(mem, image, kGsBlockBytes) != 0) {
          std::memcpy(mem, image, kGsBlockBytes);
          MarkBlockDirty(block * kGsBlockBytes);
        }
      }
      // Done after all copies because a block can be listed twice, for instance when bw is
      // narrower than the rectangle and rows of pages overlap. Both entries must get the final
      // version for the next upload to match.
      for (auto& [block, version] : entry.blocks) version = versions_[block];
      return result;
    }
  }

  // Reached with a new entry, with different bytes or with stale blocks and no images; what was
  // recorded no longer applies.
  entry.blocks.clear();
  entry.images.clear();
  // Pixels this call will write; data beyond the end of the rectangle is ignored.
  const uint64_t j = done < total ? std::min<uint64_t>(total - done, chunk_pixels) : 0;
  const uint32_t block_h = PsmBlockHeight(psm);
  const uint64_t band = static_cast<uint64_t>(w) * block_h;

  // Whole blocks can be built just when the chunk starts and ends on a row of blocks, the
  // rectangle is block-aligned and nothing wraps at 2048. For a 32-bit format with w 64 a band is
  // 512 pixels, so a 4096-byte chunk is two bands and qualifies.
  if (j > 0 && done % band == 0 && j % band == 0 && x % segment == 0 && y % block_h == 0 && w % segment == 0 &&
      h % block_h == 0 && x + w <= 2048 && y + h <= 2048) {
    const uint32_t first_row = static_cast<uint32_t>(done / w);
    const uint32_t rows = static_cast<uint32_t>(j / w);
    uint8_t assembled[kGsBlockBytes];
    for (uint32_t row = first_row; row < first_row + rows; row += block_h) {
      for (uint32_t column = 0; column < w; column += segment) {
        // Storing a 4-bit pixel reads the byte it merges into, so the buffer needs defined
        // contents.
        std::memset(assembled, 0, sizeof(assembled));
        // The row is made relative to the chunk, whose data begins at first_row, while the address
        // below uses the row within the rectangle.
        AssembleBlock(psm, data, w, column, row - first_row, assembled);
        const uint32_t address = SwizzleGsAddress(psm, bp, bw, x + column, y + row) & ~0xFFu;
        uint8_t* mem = bytes_->data + address;
        if (std::memcmp(mem, assembled, kGsBlockBytes) != 0) {
          std::memcpy(mem, assembled, kGsBlockBytes);
          MarkBlockDirty(address);
        }
        // The version is a placeholder, filled in at the end once all writes have happened.
        entry.blocks.emplace_back(address / kGsBlockBytes, 0);
        // Images go in the same order as the blocks, so image i starts at i * kGsBlockBytes, as
        // the replay above expects.
        entry.images.insert(entry.images.end(), assembled, assembled + kGsBlockBytes);
      }
    }
    done += static_cast<uint32_t>(j);
  } else {
    uint32_t column = done % w;
    uint64_t row = done / w;
    uint64_t k = 0;  // pixel index inside the chunk
    while (k < chunk_pixels && done < total) {
      const uint32_t px = static_cast<uint32_t>((x + column) % 2048);
      const uint32_t py = static_cast<uint32_t>((y + row) % 2048);
      // The run ends at the first of block edge, end of row, wrap at 2048, end of chunk and end of
      // rectangle. Each limit is at least 1 here, so the loop always advances. In T8, px 10 with
      // plenty left gives a run of 6.
      const uint64_t count = std::min<uint64_t>({segment - px % segment, w - column, 2048u - px, chunk_pixels - k,
                                                 total - done});
      const uint32_t block_address = SwizzleGsAddress(psm, bp, bw, px, py) & ~0xFFu;
      const uint32_t block = block_address / kGsBlockBytes;
      // Drops consecutive repeats. A block met again on a later row is listed again, which costs
      // space but does no harm, as all its entries get the same version.
      if (entry.blocks.empty() || entry.blocks.back().first != block) entry.blocks.emplace_back(block, 0);
      uint8_t* mem = bytes_->data + block_address;
      // Gathers the changes of the run so that the block is marked at most once for it, not once
      // per pixel.
      bool changed = false;
      for (uint64_t i = 0; i < count; ++i) {
        const uint32_t offset = InBlockOffset(psm, px + static_cast<uint32_t>(i), py);
        const uint32_t value = LinearPixel(data, bits, k + i);
        switch (bits) {
          case 4: {
            // `b` refers to the byte in memory, so two neighbouring nibbles written in one run
            // each see the other's latest value.
            uint8_t& b = mem[offset / 2];
            const uint8_t merged = (offset & 1) ? static_cast<uint8_t>((b & 0x0F) | (value << 4))
                                                : static_cast<uint8_t>((b & 0xF0) | value);
            changed |= merged != b;
            b = merged;
            break;
          }
          case 8:
            changed |= mem[offset] != static_cast<uint8_t>(value);
            mem[offset] = static_cast<uint8_t>(value);
            break;
          case 16:
            changed |= LoadHalf(mem + offset) != static_cast<uint16_t>(value);
            StoreHalf(mem + offset, static_cast<uint16_t>(value));
            break;
          default:
            changed |= LoadWord(mem + offset) != value;
            StoreWord(mem + offset, value);
            break;
        }
      }
      if (changed) MarkBlockDirty(block_address);
      k += count;
      done += static_cast<uint32_t>(count);
      column += static_cast<uint32_t>(count);
      // Equality is enough: the run length was limited to w - column, so the column cannot go past
      // w.
      if (column == w) {
        column = 0;
        ++row;
      }
    }
  }

  // Must follow the last MarkBlockDirty of this call; versions taken earlier would be outdated by
  // the upload's own writes and the next identical upload would not be skipped.
  for (auto& [block, version] : entry.blocks) version = versions_[block];
  // Keeps a copy for the comparison above, so the caller may reuse its buffer after the call.
  entry.bytes.assign(data, data + size);
  return done;
}

}  // namespace tavo::render::gs
