// Clipping of triangles on the CPU for the effect draws that write their own
// packets, and the vector store the drawing code shares.
#pragma once

#include <cstdint>

#include "world/models/matrix_routines.h"

namespace tavo::game {

// Writes the four words of v at the guest address.
void StoreVector4(std::uint32_t address, const Vector4& v);

}  // namespace tavo::game
