/*
 * Stores start values and settings directly into guest records, with no state of its own.
 */
#include "world/models/world_routines.h"

#include "guest_memory.h"
#include "ps2_int.h"
#include "session_log.h"
#include "world/models/model_sets.h"

namespace tavo::game {

using guest::LoadU32;
using guest::StoreU32;

namespace {
constexpr std::int32_t kSeedFactor = 60969;
constexpr std::uint32_t kEffectsOffBit = 1;  // ModelSet +64 bit 0
}  // namespace

void SeedFromIndex(std::uint32_t dest, std::int32_t n) {
  // Index 0 gives 1 and index 2 gives 121939. Index 100000 passes 32 bits and wraps to 1801932705,
  // which the Wrap helpers do without signed overflow.
  StoreU32(dest, static_cast<std::uint32_t>(guest::WrapAdd(guest::WrapMul(n, kSeedFactor), 1)));
}

std::uint32_t InitRequestRecord(std::uint32_t record, std::uint32_t value) {
  StoreU32(record + 12, value);
  StoreU32(record + 0, 0);
  StoreU32(record + 8, 0);
  return record;
}

void SetModelSetEntry(std::uint32_t model_set, std::int32_t player, std::uint32_t value) {
  // The two words lie side by side, so another player number would write over a neighbouring
  // field.
  if (player != 0 && player != 1) {
    LogOnce("models:model-set-entry-player", platform::kLogWarn, "game",
            "SetModelSetEntry: player %d; the model set holds the words of players 0 and 1 only, nothing written",
            player);
    return;
  }
  StoreU32(model_set + model_set_field::kSecondLightColour + 4 * static_cast<std::uint32_t>(player), value);
}

void SetModelSetEnabled(std::uint32_t model_set, std::uint32_t flag) {
  const std::uint32_t word = LoadU32(model_set + model_set_field::kFlags);
  // The stored bit means off, hence the inversion: flag 1 turns a word of 5 into 4, flag 0 turns 4
  // into 5.
  StoreU32(model_set + model_set_field::kFlags, flag != 0 ? word & ~kEffectsOffBit : word | kEffectsOffBit);
}

}  // namespace tavo::game
