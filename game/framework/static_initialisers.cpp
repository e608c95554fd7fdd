/*
 * Sets the starting values of some of the game's globals in guest memory. Each function has the
 * guest-call signature, ignores its arguments, stores to fixed addresses if it has anything to
 * set, and returns through Done. None reads the old values first, so calling one again sets its
 * globals afresh.
 */
#include "framework/static_initialisers.h"

#include <cstdint>

#include "guest_libc.h"
#include "guest_memory.h"

namespace tavo::game {

using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::StoreU32;

namespace {
// The value several of the game's global objects start with.
constexpr std::uint32_t kObjectInitWord = 0x18BE8082u;

// Clears the result so that no old return value reaches the caller; the pointer must not be null.
GuestCallResult* Done(GuestCallResult* result) {
  *result = GuestCallResult{};
  return result;
}
}  // namespace

GuestCallResult* func_00100188(GuestCallResult* result, GuestCallArgs*) { return Done(result); }

GuestCallResult* func_001E0A20(GuestCallResult* result, GuestCallArgs*) {
  StoreU32(0x410BB0u, kObjectInitWord);
  return Done(result);
}

GuestCallResult* func_001E94C0(GuestCallResult* result, GuestCallArgs*) {
  StoreU32(0x410BE0u, kObjectInitWord);
  return Done(result);
}

GuestCallResult* func_001FF608(GuestCallResult* result, GuestCallArgs*) {
  // Six words 8 bytes apart, from 0x410BF8 to 0x410C20; the word after each is left alone.
  for (std::uint32_t i = 0; i < 6; ++i) StoreU32(0x410BF8u + 8u * i, kObjectInitWord);
  return Done(result);
}

GuestCallResult* func_00210D88(GuestCallResult* result, GuestCallArgs*) {
  StoreU32(0x410C30u, kObjectInitWord);
  StoreU32(0x410C38u, kObjectInitWord);
  return Done(result);
}

GuestCallResult* func_002124F8(GuestCallResult* result, GuestCallArgs*) {
  StoreU32(0x2BBA0Cu, 64);
  StoreU32(0x2BBA00u, 0);
  StoreU32(0x2BBA08u, 0);
  return Done(result);
}

GuestCallResult* func_00214030(GuestCallResult* result, GuestCallArgs*) {
  StoreU32(0x2BBCC0u, 0);
  StoreU32(0x2BBCCCu, 0);
  StoreU32(0x2BBCE8u, 0);
  StoreU32(0x2BBCF4u, 0);
  return Done(result);
}

GuestCallResult* func_002596F8(GuestCallResult* result, GuestCallArgs*) {
  // Separate statements fix the order of the three draws.
  const auto a = static_cast<std::int32_t>(sce::GuestRandom());
  const auto b = static_cast<std::int32_t>(sce::GuestRandom());
  const auto c = static_cast<std::int32_t>(sce::GuestRandom());
  // For non-negative draws the three ranges are 900 to 1079, 16 to 31 and 180 to 299; a draw of
  // 500 gives 1040 here.
  StoreU32(0x4BE0B0u, static_cast<std::uint32_t>(a % 180 + 900));
  StoreU32(0x4BE0B4u, static_cast<std::uint32_t>(b % 16 + 16));
  StoreU32(0x4BE0B8u, static_cast<std::uint32_t>(c % 120 + 180));
  StoreU32(0x4BE0BCu, 0);
  return Done(result);
}

}  // namespace tavo::game
