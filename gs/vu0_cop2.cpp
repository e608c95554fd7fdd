// The COP2 moves between the guest and VU0 registers. Each of the four words
// goes through guest memory on its own, so RAM, the scratchpad and bad
// addresses behave as for any other guest access.
#include <cstdint>

#include "guest_memory.h"
#include "vu0.h"

namespace tavo::render::gs {

void LoadVu0Qword(uint32_t index, uint32_t address) {
  if (index == 0 || index >= 32) return;
  Vu0State& vu = GetVu0State();
  auto& memory = guest::GuestMemory::Instance();
  for (uint32_t c = 0; c < 4; ++c) memory.Read(address + 4 * c, &vu.vf[index][c], 4);
}

void StoreVu0Qword(uint32_t index, uint32_t address) {
  if (index >= 32) return;
  const Vu0State& vu = GetVu0State();
  auto& memory = guest::GuestMemory::Instance();
  for (uint32_t c = 0; c < 4; ++c) memory.Write(address + 4 * c, &vu.vf[index][c], 4);
}

}  // namespace tavo::render::gs
