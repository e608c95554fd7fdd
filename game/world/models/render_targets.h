// Whole-rectangle sprite passes through GS drawing context 2 into and out of
// off-screen buffers: a flat fill, a half-size alpha copy, a doubled
// additive copy and a darkening composite onto the frame. The own aircraft's
// shadow chains them. Each builds one packet at the main context's packet
// pointer and ends it in the given slot of the given table. Blocks are GS
// addresses in 64-word blocks, sizes in pixels; sprites are strips 64
// destination pixels wide (32 for the half-size copy).
#pragma once

#include <cstdint>

namespace tavo::game {

// At `packet` writes a DMA cnt tag of n quadwords with VIF FLUSH and DIRECT
// n, then a GIF tag of n - 1 A+D pairs with EOP; advances `packet` by 32.
void WriteDirectAdHeader(std::uint32_t& packet, std::uint32_t n);

// Fills the w x h rectangle at `base` with `colour` (RGBA, Q = 1.0) through
// primitive `prim`; `mask` is FRAME_2's FBMSK.
void FillRenderTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t base, std::int32_t w, std::int32_t h,
                      std::uint32_t mask, std::uint32_t prim, std::uint32_t colour);

// Copies the alpha of the w x h buffer at `source` at half size into
// `target`, point-sampled.
void DownsampleAlphaToTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t source, std::int32_t w,
                             std::int32_t h, std::uint32_t target);

// Draws the w x h buffer at `source` doubled into `target`, shifted by
// (du, dv) sixteenths of a texel, filtered bilinearly and added with the
// fixed alpha.
void BlendUpscaledTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t source, std::int32_t w,
                         std::int32_t h, std::uint32_t target, std::uint32_t fixed_alpha, std::int32_t du,
                         std::int32_t dv);

// Darkens the w x h frame at `frame` by the alpha of the buffer at `source`
// modulated by `colour`; `masked` non-zero limits it to the pixels whose
// destination alpha bit 7 is set.
void DarkenFrameByTarget(std::uint32_t table, std::uint32_t slot, std::uint32_t frame, std::int32_t w,
                         std::int32_t h, std::uint32_t source, std::uint32_t colour, std::int32_t masked);

}  // namespace tavo::game
