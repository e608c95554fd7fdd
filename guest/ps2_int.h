// The console's 32-bit integer arithmetic: adds, subtractions, products and
// left shifts of words wrap at 32 bits. Translated code uses these where a
// value from game data or the guest could take a host int32 operation past
// its range, which C++ leaves undefined.
#pragma once

#include <cstdint>

namespace tavo::guest {

inline std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapShiftLeft(std::int32_t a, std::uint32_t n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (n & 31u));
}

}  // namespace tavo::guest
