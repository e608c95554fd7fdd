// Hangar ownership and trading. For each of the 21 aircraft the campaign
// keeps the 2-bit state of its three colour variants and three special
// weapons in six 64-bit words (words 0-2 the colours, 3-5 the weapons; entry
// i at bits 2i+1..2i): 0 not shown, 1 shown only, 2 on offer, 3 owned. The
// records keep them in aircraft order, the hangar page works on them in the
// order of its list. A points total pays for the trades; the page keeps a
// working copy of it with a check word, and writes the points and words back
// only while the two agree.
#pragma once

#include <cstdint>

namespace tavo::game {

// Ownership states.
constexpr std::uint32_t kOwnershipHidden = 0;
constexpr std::uint32_t kOwnershipShown = 1;
constexpr std::uint32_t kOwnershipOnOffer = 2;
constexpr std::uint32_t kOwnershipOwned = 3;

constexpr std::uint32_t kOwnershipWordCount = 6;
// The hangar list: 21 u16 aircraft numbers by list position.
constexpr std::uint32_t kHangarListOrder = 0x39DA50u;
// Aircraft records (60 bytes, by aircraft index): +8 s16 list position,
// +36 + 4c colour prices, +48 + 4w special-weapon prices (s32).
constexpr std::uint32_t kHangarAircraftRecords = 0x39DA80u;
constexpr std::uint32_t kHangarAircraftRecordBytes = 60;

// HangarWork fields these functions read.
namespace hangar_work {
constexpr std::uint32_t kPosition = 232;      // s32, selected list position
constexpr std::uint32_t kWeaponMasks = 200;   // 3 x u64
}  // namespace hangar_work

// Trade actions: the confirm table's negative ones and the money panel's
// preview modes.
constexpr std::int32_t kBuyColour = -1, kBuyColourPreview = 3;
constexpr std::int32_t kBuyWeapon = -2, kBuyWeaponPreview = 6;
constexpr std::int32_t kSellColour = -3, kSellColourPreview = 4;
constexpr std::int32_t kSellWeapon = -4, kSellWeaponPreview = 7;

// The six words at `from` (aircraft order) into list order at `to`, and back.
void OwnershipToListOrder(std::uint32_t from, std::uint32_t to);
void OwnershipToAircraftOrder(std::uint32_t from, std::uint32_t to);

// Six u64 masks at `masks` (colours 0-2, then weapons 0-2) from the six
// list-order words at `words`: bit e set when entry e has the state the kind
// selects (1: on offer; 3: owned colours and weapons on offer; else owned).
void BuildOwnershipMasks(std::int32_t kind, std::uint32_t words, std::uint32_t masks);

// The points change of a trade at list position `position` of the list-order
// words (negative: a payment, positive: a refund, 0: no trade); with commit
// non-zero the words are changed too.
std::int32_t ComputeTradeAmount(std::uint32_t words, std::int32_t action, std::int32_t position,
                                std::int32_t aircraft_index, std::int32_t colour, std::int32_t weapon,
                                std::int32_t points, std::int32_t commit);

// 32, 48 or 60 by how many special weapons the selected position offers
// (none, one, more).
std::int32_t GetWeaponGuideBits(std::uint32_t work);

// The check word kept beside the hangar's working copy of the points.
std::int32_t PointsCheckWord(std::int32_t points);
bool PointsCheckMatches(std::int32_t points, std::int32_t check);

}  // namespace tavo::game
