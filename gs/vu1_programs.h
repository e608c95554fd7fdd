// The VU1 microprograms the game uploads, each replaced by a host rewrite.
// A program is identified by the guest address its micro-memory slot 0 was
// uploaded from; `RunVu1Program` maps (address, start) to a rewrite and runs
// it in the VU floating-point mode. The rewrites keep no state between calls,
// so several threads may run them at once on their own memory blocks.
#pragma once

#include <cstdint>

#include "vu1_memory.h"

namespace tavo::render::gs {

constexpr uint32_t kVu1ModelProgramVariant0 = 0x00298AD8;
constexpr uint32_t kVu1ModelProgramVariant1 = 0x00299838;
constexpr uint32_t kVu1ModelProgramVariant2 = 0x00297C18;
constexpr uint32_t kVu1ModelProgramVariant3 = 0x0029B108;
constexpr uint32_t kVu1VolumeProgram = 0x0029A948;
constexpr uint32_t kVu1GridProgram = 0x00402208;

// Runs the rewrite for `start` of the program uploaded from
// `microcode_address` on `memory` (its TOPS and ITOP words give the buffer),
// appending what it kicks to `gif`. Returns false when no rewrite exists; then
// nothing is appended and `start_left` is unchanged. On success `start_left`
// receives the start a following MSCNT continues at.
bool RunVu1Program(Vu1Memory& memory, uint32_t microcode_address, uint32_t start, GifByteList& gif,
                   uint32_t& start_left);

// The model program; variant 0-3 (see the addresses above).
void RunVu1ModelProgram(Vu1Memory& memory, int variant, GifByteList& gif);
void RunVu1VolumeProgram(Vu1Memory& memory, GifByteList& gif);
void RunVu1GridProgram(Vu1Memory& memory, GifByteList& gif);

}  // namespace tavo::render::gs
