/*
 * Appends GIF tags and their data to one growing byte vector, and packs GS register fields into
 * 64-bit values. Tags and PACKED data go through Qword and Dword down to Bytes, while
 * SetRegisters, Image and Upload write a tag together with its data. With a bare Tag the caller
 * must supply as much data as its loop count and descriptors promise, as nothing here compares the
 * two. The Gs functions keep no state; their results serve as A+D values or REGLIST data.
 */
#include "gif_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavo::test {

// Two loops of descriptors 1 and 5 in PACKED mode with EOP set give lo 0x2000000000008002 and hi
// 0x51.
GifTagWords MakeGifTag(uint32_t nloop, uint32_t flg, std::initializer_list<uint8_t> regs, bool eop, int prim) {
  GifTagWords t;
  t.lo = (nloop & 0x7FFF) | (eop ? 1ull << 15 : 0) | static_cast<uint64_t>(flg & 3) << 58 |
         static_cast<uint64_t>(regs.size() & 0xF) << 60;
  // PRIM 0 is a valid value, so a negative number means "none" and leaves the PRE bit clear.
  if (prim >= 0) t.lo |= 1ull << 46 | (static_cast<uint64_t>(prim) & 0x7FF) << 47;
  int k = 0;
  // The first descriptor takes the lowest four bits, which is the order the GIF reads them in: {1,
  // 2, 5} becomes 0x521.
  for (uint8_t r : regs) t.hi |= static_cast<uint64_t>(r & 0xF) << (4 * k++);
  return t;
}

GifBuilder& GifBuilder::Tag(uint32_t nloop, uint32_t flg, std::initializer_list<uint8_t> regs, bool eop, int prim) {
  return Raw(MakeGifTag(nloop, flg, regs, eop, prim));
}

GifBuilder& GifBuilder::Raw(const GifTagWords& words) { return Qword(words.lo, words.hi); }

GifBuilder& GifBuilder::Qword(uint64_t lo, uint64_t hi) {
  Dword(lo);
  return Dword(hi);
}

// Copies the value as it lies in host memory, which is the GIF's byte order on a little-endian
// host.
GifBuilder& GifBuilder::Dword(uint64_t value) { return Bytes(&value, 8); }

GifBuilder& GifBuilder::Bytes(const void* data, std::size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
  return *this;
}

// This format has no room for Q; the GIF uses the one from the latest ST data, so PackedSt goes
// first where Q matters.
GifBuilder& GifBuilder::PackedRgbaq(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return Qword(r | static_cast<uint64_t>(g) << 32, b | static_cast<uint64_t>(a) << 32);
}

GifBuilder& GifBuilder::PackedSt(float s, float t, float q) {
  return Qword(std::bit_cast<uint32_t>(s) | static_cast<uint64_t>(std::bit_cast<uint32_t>(t)) << 32,
               std::bit_cast<uint32_t>(q));
}

GifBuilder& GifBuilder::PackedUv(uint32_t u, uint32_t v) { return Qword(u | static_cast<uint64_t>(v) << 32, 0); }

// ADC is bit 111 of the quadword, hence bit 47 of the upper half. When set, the vertex enters the
// queue without drawing a primitive.
GifBuilder& GifBuilder::PackedXyz(uint32_t x, uint32_t y, uint32_t z, bool adc) {
  return Qword(x | static_cast<uint64_t>(y) << 32, z | (adc ? 1ull << 47 : 0));
}

// Z and fog sit at other places than in the XYZF register: z 1 and f 2 make the upper half
// 0x2000000010.
GifBuilder& GifBuilder::PackedXyzf(uint32_t x, uint32_t y, uint32_t z, uint32_t f, bool adc) {
  return Qword(x | static_cast<uint64_t>(y) << 32,
               static_cast<uint64_t>(z & 0xFFFFFF) << 4 | static_cast<uint64_t>(f & 0xFF) << 36 |
                   (adc ? 1ull << 47 : 0));
}

GifBuilder& GifBuilder::PackedAd(uint32_t reg, uint64_t value) { return Qword(value, reg & 0x7F); }

// One descriptor per loop makes the loop count equal the number of writes. EOP stays clear, so
// later tags continue the same packet.
GifBuilder& GifBuilder::SetRegisters(std::initializer_list<std::pair<uint32_t, uint64_t>> writes) {
  Tag(static_cast<uint32_t>(writes.size()), kGifPacked, {kGifAd});
  for (const auto& [reg, value] : writes) PackedAd(reg, value);
  return *this;
}

// TRXDIR (0x53) has to be written last, because that write starts the transfer with the other
// three registers as they stand.
GifBuilder& GifBuilder::Upload(uint32_t dbp, uint32_t dbw, uint32_t dpsm, uint32_t x, uint32_t y, uint32_t w,
                               uint32_t h, const std::vector<uint8_t>& data, std::size_t chunk) {
  SetRegisters({{0x50, GsBitbltbuf(0, 0, 0, dbp, dbw, dpsm)},
                {0x51, GsTrxpos(0, 0, x, y)},
                {0x52, GsTrxreg(w, h)},
                {0x53, 0}});
  // Rounds down to whole quadwords, but at least one, so that only the last piece can need
  // padding: 100 bytes with chunk 40 go out as 32, 32, 32 and 4 bytes. The default chunk is 0x7FFF
  // quadwords, the largest loop count a tag holds.
  chunk = std::max<std::size_t>(16, chunk / 16 * 16);
  for (std::size_t at = 0; at < data.size(); at += chunk)
    Image(std::vector<uint8_t>(data.begin() + at, data.begin() + std::min(data.size(), at + chunk)));
  return *this;
}

// Writes a single tag, so the data may be at most 0x7FFF0 bytes; Upload splits longer data. 20
// bytes become two quadwords ending in 12 zero bytes.
GifBuilder& GifBuilder::Image(const std::vector<uint8_t>& data) {
  const std::size_t qwords = (data.size() + 15) / 16;
  Tag(static_cast<uint32_t>(qwords), kGifImage, {});
  Bytes(data.data(), data.size());
  bytes_.resize(bytes_.size() + (qwords * 16 - data.size()), 0);
  return *this;
}

// Each field is masked so that an oversized value cannot spill into its neighbour, and widened
// before the shift because the upper fields lie beyond 32 bits.
uint64_t GsBitbltbuf(uint32_t sbp, uint32_t sbw, uint32_t spsm, uint32_t dbp, uint32_t dbw, uint32_t dpsm) {
  return (sbp & 0x3FFF) | static_cast<uint64_t>(sbw & 0x3F) << 16 | static_cast<uint64_t>(spsm & 0x3F) << 24 |
         static_cast<uint64_t>(dbp & 0x3FFF) << 32 | static_cast<uint64_t>(dbw & 0x3F) << 48 |
         static_cast<uint64_t>(dpsm & 0x3F) << 56;
}

uint64_t GsTrxpos(uint32_t ssax, uint32_t ssay, uint32_t dsax, uint32_t dsay) {
  return (ssax & 0x7FF) | static_cast<uint64_t>(ssay & 0x7FF) << 16 | static_cast<uint64_t>(dsax & 0x7FF) << 32 |
         static_cast<uint64_t>(dsay & 0x7FF) << 48;
}

uint64_t GsTrxreg(uint32_t rrw, uint32_t rrh) { return (rrw & 0xFFF) | static_cast<uint64_t>(rrh & 0xFFF) << 32; }

// TH straddles the two 32-bit halves (bits 30 to 33), so it too needs the 64-bit shift: th 8 sets
// bit 33.
uint64_t GsTex0(uint32_t tbp, uint32_t tbw, uint32_t psm, uint32_t tw, uint32_t th, uint32_t tcc, uint32_t tfx,
                uint32_t cbp, uint32_t cpsm, uint32_t csm, uint32_t csa, uint32_t cld) {
  return (tbp & 0x3FFF) | static_cast<uint64_t>(tbw & 0x3F) << 14 | static_cast<uint64_t>(psm & 0x3F) << 20 |
         static_cast<uint64_t>(tw & 0xF) << 26 | static_cast<uint64_t>(th & 0xF) << 30 |
         static_cast<uint64_t>(tcc & 1) << 34 | static_cast<uint64_t>(tfx & 3) << 35 |
         static_cast<uint64_t>(cbp & 0x3FFF) << 37 | static_cast<uint64_t>(cpsm & 0xF) << 51 |
         static_cast<uint64_t>(csm & 1) << 55 | static_cast<uint64_t>(csa & 0x1F) << 56 |
         static_cast<uint64_t>(cld & 7) << 61;
}

// Set bits in `fbmsk` protect the matching frame buffer bits from being written, so the default 0
// writes them all.
uint64_t GsFrame(uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t fbmsk) {
  return (fbp & 0x1FF) | static_cast<uint64_t>(fbw & 0x3F) << 16 | static_cast<uint64_t>(psm & 0x3F) << 24 |
         static_cast<uint64_t>(fbmsk) << 32;
}

// Both x bounds come before the y bounds, and the upper ones are inclusive: a 640 x 448 area is 0,
// 639, 0, 447.
uint64_t GsScissor(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
  return (x0 & 0x7FF) | static_cast<uint64_t>(x1 & 0x7FF) << 16 | static_cast<uint64_t>(y0 & 0x7FF) << 32 |
         static_cast<uint64_t>(y1 & 0x7FF) << 48;
}

uint64_t GsXyz(uint32_t x, uint32_t y, uint32_t z) {
  return (x & 0xFFFF) | static_cast<uint64_t>(y & 0xFFFF) << 16 | static_cast<uint64_t>(z) << 32;
}

uint64_t GsRgbaq(uint8_t r, uint8_t g, uint8_t b, uint8_t a, float q) {
  return r | static_cast<uint64_t>(g) << 8 | static_cast<uint64_t>(b) << 16 | static_cast<uint64_t>(a) << 24 |
         static_cast<uint64_t>(std::bit_cast<uint32_t>(q)) << 32;
}

uint64_t GsUv(uint32_t u, uint32_t v) { return (u & 0x3FFF) | static_cast<uint64_t>(v & 0x3FFF) << 16; }

uint64_t GsTexa(uint32_t ta0, uint32_t aem, uint32_t ta1) {
  return (ta0 & 0xFF) | static_cast<uint64_t>(aem & 1) << 15 | static_cast<uint64_t>(ta1 & 0xFF) << 32;
}

// The parameters are not in bit order, and bits 7 (AA1) and 10 (FIX) stay zero. Type 3 with `iip`
// and `abe` gives 3 + 8 + 64 = 0x4B.
uint64_t GsPrim(uint32_t type, uint32_t iip, uint32_t tme, uint32_t fst, uint32_t ctxt, uint32_t abe, uint32_t fge) {
  return (type & 7) | (iip & 1) << 3 | (tme & 1) << 4 | (fge & 1) << 5 | (abe & 1) << 6 | (fst & 1) << 8 |
         (ctxt & 1) << 9;
}

}  // namespace tavo::test
