// Vector unit 0 in micro mode, as the game's model drawing code uses it: the
// register file and data memory, the COP2 moves the translated code calls
// (lqc2, sqc2, ctc2, vcallms) and host rewrites of the three routines of the
// one microprogram the game uploads ("program S"). Game thread only.
#pragma once

#include <cstdint>

namespace tavo::render::gs {

constexpr uint32_t kVu0DataQuadwords = 256;
// Guest address the game uploads program S from.
constexpr uint32_t kVu0ProgramSAddress = 0x0029C210;

struct Vu0State {
  Vu0State();
  void Reset();

  // VF registers as raw words (x, y, z, w); lqc2 stores bits unchanged.
  uint32_t vf[32][4];
  uint32_t acc[4];
  float i;  // scale register
  float q;  // last reciprocal of the position routine
  uint16_t vi[16];
  uint32_t data[kVu0DataQuadwords * 4];
  bool program_s;
};

// The process-wide VU0, kept for the whole run.
Vu0State& GetVu0State();

// lqc2: VF[index] = the four guest words at `address`. Index 0 does nothing.
void LoadVu0Qword(uint32_t index, uint32_t address);
// sqc2: writes VF[index] (VF0 included) to the four guest words at `address`.
void StoreVu0Qword(uint32_t index, uint32_t address);
// ctc2: VI[index] = low 16 bits of `value`; index 0 does nothing.
void SetVu0IntRegister(uint32_t index, uint32_t value);
// vcallms: runs the routine of program S at `entry` in the VU float mode.
void CallVu0Microprogram(uint32_t entry);

// The same on a given state (the functions above use the process-wide one).
void CallVu0Microprogram(Vu0State& vu, uint32_t entry);

}  // namespace tavo::render::gs
