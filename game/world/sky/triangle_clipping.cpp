#include "world/sky/triangle_clipping.h"

#include "guest_memory.h"

namespace tavo::game {

void StoreVector4(std::uint32_t address, const Vector4& v) {
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreF32(address + 4 * i, v[i]);
}

}  // namespace tavo::game
