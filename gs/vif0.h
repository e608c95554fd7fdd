// VIF0 DMA: the game fills VU0 data memory and uploads program S through DMA
// channel 0. A write of the channel's control register with STR set runs the
// whole transfer at once through RunVif0Dma. Only what the game sends is
// supported: the refe, cnt, ref and end tags, MPG and the V3-16 and V4-8
// unpacks.
#pragma once

#include <cstdint>

#include "vu0.h"

namespace tavo::render::gs {

// Walks the chain starting at `tag_address` into the process-wide VU0 and
// returns the address the channel's tag address register receives.
uint32_t RunVif0Dma(uint32_t tag_address);
uint32_t RunVif0Dma(Vu0State& vu, uint32_t tag_address);

}  // namespace tavo::render::gs
