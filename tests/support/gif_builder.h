// Builds GIF packet byte lists for tests: tags in PACKED, REGLIST and IMAGE
// mode, their data, and short forms for register writes and uploads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tavo::test {

// The 128-bit GIF tag as two little-endian 64-bit halves.
struct GifTagWords {
  uint64_t lo = 0;
  uint64_t hi = 0;
};

enum GifFlg : uint32_t { kGifPacked = 0, kGifReglist = 1, kGifImage = 2 };

// PACKED descriptor codes.
enum GifDescriptor : uint8_t {
  kGifPrim = 0x0,
  kGifRgbaq = 0x1,
  kGifSt = 0x2,
  kGifUv = 0x3,
  kGifXyzf2 = 0x4,
  kGifXyz2 = 0x5,
  kGifTex0_1 = 0x6,
  kGifTex0_2 = 0x7,
  kGifClamp1 = 0x8,
  kGifClamp2 = 0x9,
  kGifFog = 0xA,
  kGifXyzf3 = 0xC,
  kGifXyz3 = 0xD,
  kGifAd = 0xE,
  kGifNop = 0xF,
};

// `regs` holds NREG descriptors (16 descriptors are written as NREG 0).
GifTagWords MakeGifTag(uint32_t nloop, uint32_t flg, std::initializer_list<uint8_t> regs, bool eop = false,
                       int prim = -1);

class GifBuilder {
 public:
  GifBuilder& Tag(uint32_t nloop, uint32_t flg, std::initializer_list<uint8_t> regs, bool eop = false, int prim = -1);
  GifBuilder& Raw(const GifTagWords& words);
  GifBuilder& Qword(uint64_t lo, uint64_t hi);
  GifBuilder& Dword(uint64_t value);  // REGLIST data
  GifBuilder& Bytes(const void* data, std::size_t size);

  // PACKED data for one descriptor.
  GifBuilder& PackedRgbaq(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  GifBuilder& PackedSt(float s, float t, float q);
  GifBuilder& PackedUv(uint32_t u, uint32_t v);  // 1/16 texel units
  GifBuilder& PackedXyz(uint32_t x, uint32_t y, uint32_t z, bool adc = false);  // 1/16 pixel units
  GifBuilder& PackedXyzf(uint32_t x, uint32_t y, uint32_t z, uint32_t f, bool adc = false);
  GifBuilder& PackedAd(uint32_t reg, uint64_t value);

  // One PACKED A+D tag writing the registers in order.
  GifBuilder& SetRegisters(std::initializer_list<std::pair<uint32_t, uint64_t>> writes);
  // BITBLTBUF, TRXPOS, TRXREG and TRXDIR 0, then the data as IMAGE tags of
  // at most `chunk` bytes each (padded to whole quadwords).
  GifBuilder& Upload(uint32_t dbp, uint32_t dbw, uint32_t dpsm, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                     const std::vector<uint8_t>& data, std::size_t chunk = 0x7FFF0);
  // IMAGE tag(s) carrying `data` (padded to whole quadwords).
  GifBuilder& Image(const std::vector<uint8_t>& data);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Register values built from their fields.
uint64_t GsBitbltbuf(uint32_t sbp, uint32_t sbw, uint32_t spsm, uint32_t dbp, uint32_t dbw, uint32_t dpsm);
uint64_t GsTrxpos(uint32_t ssax, uint32_t ssay, uint32_t dsax, uint32_t dsay);
uint64_t GsTrxreg(uint32_t rrw, uint32_t rrh);
uint64_t GsTex0(uint32_t tbp, uint32_t tbw, uint32_t psm, uint32_t tw, uint32_t th, uint32_t tcc, uint32_t tfx,
                uint32_t cbp = 0, uint32_t cpsm = 0, uint32_t csm = 0, uint32_t csa = 0, uint32_t cld = 0);
uint64_t GsFrame(uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t fbmsk = 0);
uint64_t GsScissor(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1);
uint64_t GsXyz(uint32_t x, uint32_t y, uint32_t z);  // XYZ2 register, 1/16 pixel units
uint64_t GsRgbaq(uint8_t r, uint8_t g, uint8_t b, uint8_t a, float q = 1.0f);
uint64_t GsUv(uint32_t u, uint32_t v);
uint64_t GsTexa(uint32_t ta0, uint32_t aem, uint32_t ta1);
uint64_t GsPrim(uint32_t type, uint32_t iip = 0, uint32_t tme = 0, uint32_t fst = 0, uint32_t ctxt = 0,
                uint32_t abe = 0, uint32_t fge = 0);

}  // namespace tavo::test
