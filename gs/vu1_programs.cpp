/*
 * Turns a microcode address into a program and, for the model program, a variant, then runs the
 * matching rewrite under the VU float mode. An unknown address or an unsupported volume start
 * returns false before memory, gif or start_left is touched. Start 0 succeeds without running
 * anything.
 */
#include "vu1_programs.h"

#include "vu_float_mode.h"

namespace tavo::render::gs {

namespace {

enum class Program { kNone, kModel, kVolume, kGrid };

Program Identify(uint32_t address, int* variant) {
  switch (address) {
    case kVu1ModelProgramVariant0: *variant = 0; return Program::kModel;
    case kVu1ModelProgramVariant1: *variant = 1; return Program::kModel;
    case kVu1ModelProgramVariant2: *variant = 2; return Program::kModel;
    case kVu1ModelProgramVariant3: *variant = 3; return Program::kModel;
    case kVu1VolumeProgram: return Program::kVolume;
    case kVu1GridProgram: return Program::kGrid;
    default: return Program::kNone;
  }
}

}  // namespace

bool RunVu1Program(Vu1Memory& memory, uint32_t microcode_address, uint32_t start, GifByteList& gif,
                   uint32_t& start_left) {
  int variant = 0;
  const Program program = Identify(microcode_address, &variant);
  if (program == Program::kNone) return false;
  // Start 0 of every known program is its initialisation entry, which sets up
  // nothing the rewrites need.
  if (start == 0) {
    start_left = 2;
    return true;
  }
  // Only the volume program checks its start; the model and grid programs accept every nonzero
  // value.
  if (program == Program::kVolume && start != 2 && start != 222) return false;

  ScopedVuFloatMode mode;
  switch (program) {
    case Program::kModel: RunVu1ModelProgram(memory, variant, gif); break;
    case Program::kVolume: RunVu1VolumeProgram(memory, gif); break;
    case Program::kGrid: RunVu1GridProgram(memory, gif); break;
    case Program::kNone: break;
  }
  // The destructor calls this too, but it acts only once, so the second call does nothing.
  mode.RestoreFloatMode();
  start_left = program == Program::kVolume ? 222 : 2;
  return true;
}

}  // namespace tavo::render::gs
