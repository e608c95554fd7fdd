/*
 * Converts the six ownership words between aircraft order and list order, turns them into masks,
 * prices and carries out trades on them, and makes the check word for the points. The helpers at
 * the top do the bit arithmetic on one entry. A trade first checks its indexes, then the entry's
 * state, and changes the words only when it is committed, so a preview and a commit take the same
 * path. A committed trade changes only the words: the caller applies the returned amount to the
 * points.
 */
#include "frontend/hangar_trading.h"

#include "guest_memory.h"
#include "ps2_int.h"
#include "session_log.h"

namespace tavo::game {

using guest::LoadS16;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU64;
using guest::StoreU64;

namespace {

// At two bits each, 21 entries fill bits 0 to 41 of a word.
constexpr std::uint32_t kEntries = 21;
// A 64-bit word holds 32 entries: positions from 32 on have no bits.
constexpr std::uint32_t kEntriesPerWord = 32;
constexpr std::uint32_t kColourPrices = 36;
constexpr std::uint32_t kWeaponPrices = 48;
constexpr std::uint32_t kListPosition = 8;
// The starting aircraft (index 1) keeps its colour 0.
constexpr std::int32_t kStartingAircraft = 1;

// The value 0x6D2B mixes set and clear bits in both bytes: a copy of the
// points never agrees with them, and a zeroed check word only with the
// points 0x6D2B.
constexpr std::uint32_t kPointsCheckConstant = 0x6D2Bu;

std::uint32_t Word(std::uint32_t words, std::uint32_t k) { return words + 8 * k; }

// The entry must be below 32, since a shift by 64 or more is undefined. Entry 5 is read from bits
// 11..10.
std::uint32_t StateAt(std::uint32_t words, std::uint32_t k, std::uint32_t entry) {
  return static_cast<std::uint32_t>(LoadU64(Word(words, k)) >> (2 * entry)) & 3u;
}

// The state is not masked here: a value above 3 would spill into the next entry.
void SetStateAt(std::uint32_t words, std::uint32_t k, std::uint32_t entry, std::uint32_t state) {
  const std::uint32_t address = Word(words, k);
  const std::uint64_t cleared = LoadU64(address) & ~(std::uint64_t{3} << (2 * entry));
  StoreU64(address, cleared | std::uint64_t{state} << (2 * entry));
}

std::uint32_t AircraftRecord(std::int32_t index) {
  return kHangarAircraftRecords + kHangarAircraftRecordBytes * static_cast<std::uint32_t>(index);
}

// `table` is a byte offset in the record. The weapon prices directly follow the three colour
// prices, so slot 4 from offset 36 is byte 52, the same as weapon 1 from offset 48.
std::int32_t Price(std::int32_t index, std::uint32_t table, std::uint32_t slot) {
  return LoadS32(AircraftRecord(index) + table + 4 * slot);
}

// One step of a trade on word k: the state must be `from`; with commit it
// becomes `to`.
bool Change(std::uint32_t words, std::uint32_t k, std::uint32_t entry, std::uint32_t from, std::uint32_t to,
            bool commit) {
  if (StateAt(words, k, entry) != from) return false;
  if (commit) SetStateAt(words, k, entry, to);
  return true;
}

}  // namespace

// Each word is read whole before its result is stored, so `from` and `to` may be the same block.
// The mask of 31 keeps the shift within the word whatever position the record holds.
void OwnershipToListOrder(std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t k = 0; k < kOwnershipWordCount; ++k) {
    const std::uint64_t source = LoadU64(Word(from, k));
    std::uint64_t result = 0;
    for (std::uint32_t i = 0; i < kEntries; ++i) {
      const std::uint32_t position = static_cast<std::uint32_t>(LoadS16(AircraftRecord(static_cast<std::int32_t>(i)) +
                                                                        kListPosition)) & 31u;
      result |= ((source >> (2 * i)) & 3u) << (2 * position);
    }
    StoreU64(Word(to, k), result);
  }
}

void OwnershipToAircraftOrder(std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t k = 0; k < kOwnershipWordCount; ++k) {
    const std::uint64_t source = LoadU64(Word(from, k));
    std::uint64_t result = 0;
    for (std::uint32_t position = 0; position < kEntries; ++position) {
      const std::uint32_t aircraft = LoadU16(kHangarListOrder + 2 * position);
      // The list holds numbers from 1, so aircraft 1 goes to bits 1..0. A 0 would wrap around in
      // the subtraction below. A dropped aircraft ends with state 0, as the result starts empty.
      if (aircraft < 1 || aircraft > kEntries) {
        platform::LogOnce("frontend:hangar-list-aircraft", platform::kLogWarn, "game",
                          "hangar list position %u holds aircraft %u: its ownership bits are dropped", position,
                          aircraft);
        continue;
      }
      result |= ((source >> (2 * position)) & 3u) << (2 * (aircraft - 1));
    }
    StoreU64(Word(to, k), result);
  }
}

void BuildOwnershipMasks(std::int32_t kind, std::uint32_t words, std::uint32_t masks) {
  for (std::uint32_t k = 0; k < kOwnershipWordCount; ++k) {
    std::uint32_t wanted = kOwnershipOwned;
    // Kind 3 changes over at word 3: colours look for owned, weapons for on offer.
    if (kind == 1 || (kind == 3 && k >= 3)) wanted = kOwnershipOnOffer;
    std::uint32_t mask = 0;
    for (std::uint32_t e = 0; e < kEntries; ++e)
      if (StateAt(words, k, e) == wanted) mask |= 1u << e;
    StoreU64(Word(masks, k), mask);
  }
}

std::int32_t ComputeTradeAmount(std::uint32_t words, std::int32_t action, std::int32_t position,
                                std::int32_t aircraft_index, std::int32_t colour, std::int32_t weapon,
                                std::int32_t points, std::int32_t commit) {
  if (position < 0 || position >= static_cast<std::int32_t>(kEntriesPerWord)) return 0;
  // The prices come from the aircraft's record: an index past the 21 records
  // would read them from whatever lies around the table.
  if (aircraft_index < 0 || aircraft_index >= static_cast<std::int32_t>(kEntries)) {
    platform::LogOnce("frontend:trade-aircraft", platform::kLogWarn, "game",
                      "a trade at aircraft index %d names no aircraft record: no trade", aircraft_index);
    return 0;
  }
  const auto p = static_cast<std::uint32_t>(position);
  const bool write = commit != 0;
  const std::int32_t a = aircraft_index;

  const bool buy_colour = action == kBuyColour || action == kBuyColourPreview;
  const bool buy_weapon = action == kBuyWeapon || action == kBuyWeaponPreview;
  if (buy_colour || buy_weapon) {
    const std::int32_t slot = buy_colour ? colour : weapon;
    if (slot < 0 || slot > 2) return 0;
    // Buying handles colours and weapons as one run of six: weapon 1 gives k = 4, which selects
    // both its word and its price.
    const std::uint32_t k = static_cast<std::uint32_t>(slot) + (buy_colour ? 0u : 3u);
    const std::int32_t price = Price(a, kColourPrices, k);
    if (StateAt(words, k, p) != kOwnershipOnOffer) return 0;
    if (write) {
      // Only a commit compares the points with the price; a preview returns the cost even when
      // they fall short.
      if (points < price) return 0;
      SetStateAt(words, k, p, kOwnershipOwned);
    }
    return guest::WrapSub(0, price);
  }

  if (action == kSellColour || action == kSellColourPreview) {
    if (colour < 0 || colour > 2) return 0;
    if (a == kStartingAircraft && colour == 0) return 0;
    const auto c = static_cast<std::uint32_t>(colour);
    std::int32_t amount = Price(a, kColourPrices, c);
    if (!Change(words, c, p, kOwnershipOwned, kOwnershipOnOffer, write)) return 0;
    // The other two colours are tested, not the sold one: a preview has left that one owned, so
    // testing it would give another amount than the commit. Colour 1 looks at 2 and 0.
    if (StateAt(words, (c + 1) % 3, p) == kOwnershipOwned || StateAt(words, (c + 2) % 3, p) == kOwnershipOwned)
      return amount;
    // The last owned variant: special weapons 1 and 2 go with it.
    for (const std::uint32_t w : {1u, 2u})
      if (Change(words, 3 + w, p, kOwnershipOwned, kOwnershipOnOffer, write))
        amount = guest::WrapAdd(amount, Price(a, kWeaponPrices, w));
    return amount;
  }

  if (action == kSellWeapon || action == kSellWeaponPreview) {
    // Weapon 0 cannot be sold, neither here nor along with the last colour.
    if (weapon < 1 || weapon > 2) return 0;
    const auto w = static_cast<std::uint32_t>(weapon);
    if (!Change(words, 3 + w, p, kOwnershipOwned, kOwnershipOnOffer, write)) return 0;
    return Price(a, kWeaponPrices, w);
  }
  return 0;
}

std::int32_t GetWeaponGuideBits(std::uint32_t work) {
  const std::int32_t position = LoadS32(work + hangar_work::kPosition);
  std::uint32_t count = 0;
  // The limit of 64 keeps the shift inside the mask word; outside it the count stays 0 and the
  // result is 32.
  if (position >= 0 && position < 64) {
    for (std::uint32_t w = 0; w < 3; ++w)
      count += static_cast<std::uint32_t>(LoadU64(work + hangar_work::kWeaponMasks + 8 * w) >> position) & 1u;
  }
  if (count == 0) return 32;
  return count == 1 ? 48 : 60;
}

// The exclusive or makes 1000 points (0x3E8) into 0x6EC3. A change to only one of the two values
// breaks the match.
std::int32_t PointsCheckWord(std::int32_t points) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(points) ^ kPointsCheckConstant);
}

bool PointsCheckMatches(std::int32_t points, std::int32_t check) { return check == PointsCheckWord(points); }

}  // namespace tavo::game
