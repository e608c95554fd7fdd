// Expansion of stored texel values to RGBA8 (red in bits 0-7, alpha in bits
// 24-31), shared by texture decoding and the CPU sprite copy.
#pragma once

#include <cstdint>

namespace tavo::render::gs {

// TEXA fields as the texture decode uses them.
struct TexaFields {
  uint32_t ta0 = 0;
  uint32_t ta1 = 0;
  bool aem = false;
};

inline TexaFields SplitTexa(uint64_t texa) {
  return TexaFields{static_cast<uint32_t>(texa & 0xFF), static_cast<uint32_t>((texa >> 32) & 0xFF),
                    ((texa >> 15) & 1) != 0};
}

// A 16-bit colour: 5 bits per channel shifted up by 3; alpha TA1 when bit 15
// is set, else 0 for black with AEM, else TA0.
inline uint32_t ExpandCt16(uint32_t raw, const TexaFields& t) {
  const uint32_t alpha = (raw & 0x8000) ? t.ta1 : ((t.aem && (raw & 0x7FFF) == 0) ? 0u : t.ta0);
  return ((raw & 0x1F) << 3) | (((raw >> 5) & 0x1F) << 11) | (((raw >> 10) & 0x1F) << 19) | alpha << 24;
}

// A 24-bit colour: alpha TA0, or 0 for black with AEM.
inline uint32_t ExpandCt24(uint32_t raw, const TexaFields& t) {
  raw &= 0xFFFFFFu;
  return raw | ((t.aem && raw == 0) ? 0u : t.ta0 << 24);
}

}  // namespace tavo::render::gs
