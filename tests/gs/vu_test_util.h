// Small helpers for the VIF/VU tests: filling VU1 memory by quadword and
// reading the GIF bytes a program kicked.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vu1_memory.h"

namespace tavo::render::gs::test {

inline std::unique_ptr<Vu1Memory> NewVu1Memory(uint32_t tops = 0) {
  auto m = std::make_unique<Vu1Memory>();
  std::memset(m.get(), 0, sizeof(Vu1Memory));
  m->tops = tops;
  return m;
}

inline void SetWords(Vu1Memory& m, uint32_t q, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  Vu1Word(m, q, 0) = x;
  Vu1Word(m, q, 1) = y;
  Vu1Word(m, q, 2) = z;
  Vu1Word(m, q, 3) = w;
}
inline void SetInts(Vu1Memory& m, uint32_t q, int32_t x, int32_t y, int32_t z, int32_t w) {
  SetWords(m, q, static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z),
           static_cast<uint32_t>(w));
}
inline void SetFloats(Vu1Memory& m, uint32_t q, float x, float y, float z, float w) {
  SetWords(m, q, FloatToBits(x), FloatToBits(y), FloatToBits(z), FloatToBits(w));
}
// Four column quadwords of a diagonal matrix, plus optional extra column 3.
inline void SetDiagonal(Vu1Memory& m, uint32_t q, float a, float b, float c, float d) {
  SetFloats(m, q + 0, a, 0, 0, 0);
  SetFloats(m, q + 1, 0, b, 0, 0);
  SetFloats(m, q + 2, 0, 0, c, 0);
  SetFloats(m, q + 3, 0, 0, 0, d);
}

// A GIF tag's low 64 bits.
inline uint64_t GifTagLow(uint32_t nloop, bool eop, uint32_t flg, uint32_t nreg, bool pre = false,
                          uint32_t prim = 0) {
  return static_cast<uint64_t>(nloop & 0x7FFF) | (eop ? 1ull << 15 : 0) | (pre ? 1ull << 46 : 0) |
         (static_cast<uint64_t>(prim & 0x7FF) << 47) | (static_cast<uint64_t>(flg & 3) << 58) |
         (static_cast<uint64_t>(nreg & 15) << 60);
}
inline void SetTag(Vu1Memory& m, uint32_t q, uint64_t low, uint64_t regs) {
  SetWords(m, q, static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32), static_cast<uint32_t>(regs),
           static_cast<uint32_t>(regs >> 32));
}

// Word `word` of quadword `q` of a GIF byte list.
inline uint32_t GifWord(const std::vector<uint8_t>& gif, std::size_t q, int word) {
  uint32_t v;
  std::memcpy(&v, gif.data() + q * 16 + static_cast<std::size_t>(word) * 4, 4);
  return v;
}
inline int32_t GifInt(const std::vector<uint8_t>& gif, std::size_t q, int word) {
  return static_cast<int32_t>(GifWord(gif, q, word));
}
inline float GifFloat(const std::vector<uint8_t>& gif, std::size_t q, int word) {
  return BitsToFloat(GifWord(gif, q, word));
}

}  // namespace tavo::render::gs::test
