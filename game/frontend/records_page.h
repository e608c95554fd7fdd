// The records page: the campaign's totals (play time and two further sums)
// and a ranking of the aircraft and colours by the sorties flown with each,
// five to a page, each with its picture, its count and its share of all
// sorties as a bar and a percentage. It only reads the records block; the
// ranking is built once when the page is entered.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

constexpr std::uint32_t kRecordsPageWord = 0x411838u;
constexpr std::uint32_t kRecordsPageBytes = 1344;
constexpr std::uint32_t kRecordsArchiveFile = 183;

// RecordsPageWork (1344 bytes).
namespace records_page_field {
constexpr std::uint32_t kTable = 0;
constexpr std::uint32_t kQueue = 16;
constexpr std::uint32_t kPictureChain = 544;  // sub-file 0: uploads the aircraft pictures
constexpr std::uint32_t kFade = 560;          // FadeState (level +572)
constexpr std::uint32_t kFadeLevel = 572;
constexpr std::uint32_t kTrail = 576;         // CursorTrail of the panel
constexpr std::uint32_t kPanel = 636;         // MenuPanel of 8 items
constexpr std::uint32_t kState = 736;         // i32: 0 waiting, 1 active, 4 leaving
constexpr std::uint32_t kJumpKind = 740, kJumpValue = 742;  // i16
constexpr std::uint32_t kPageCount = 744;     // i32, at least 1
constexpr std::uint32_t kPage = 748;          // i32 current page
constexpr std::uint32_t kPlayTime = 752;      // u32 frames
constexpr std::uint32_t kTotalA = 756, kTotalB = 760;  // u32
constexpr std::uint32_t kSorties = 764;       // i32 sortie total
constexpr std::uint32_t kEntries = 768;       // i32
constexpr std::uint32_t kCounts = 772;        // i32 per entry (-1: only shown in that colour)
constexpr std::uint32_t kKeys = 1032;         // i16 per entry: aircraft index x 16 + colour
constexpr std::uint32_t kShares = 1162;       // i16 per entry, 0.01 percent
constexpr std::uint32_t kTargetFills = 1292;  // f32 per row
constexpr std::uint32_t kShownFills = 1312;   // f32 per row
constexpr std::uint32_t kRowMask = 1336;      // u32
}  // namespace records_page_field

constexpr std::uint32_t kRecordsRows = 5;
constexpr std::uint32_t kMaxRankingEntries = 63;  // 21 aircraft in 3 colours
constexpr std::uint32_t kMaxRecordsPages = 13;

guest::GuestCallResult* EnterRecordsPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadRecordsPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunRecordsPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// Allocates (after a spare block of 16 to 256 bytes chosen by the frame
// counter) and fills the page; returns it.
std::uint32_t SetupRecordsPage();
// The ranking of every aircraft and colour not hidden in the colour masks
// at `masks` (three 64-bit words), with the totals and sortie counters at
// `totals` (records +56 on), sorted by count, into the page.
void BuildAircraftRanking(std::uint32_t page, std::uint32_t masks, std::uint32_t totals);
void ShowRecordsPage(std::uint32_t page, std::int32_t index);
void RunRecordsPageLogic(std::uint32_t page);
void DrawRecordsPage(std::uint32_t page);
void DrawRecordsText(std::uint32_t table, std::uint32_t slot, std::uint32_t page);
void DrawRankingBars(std::uint32_t table, std::uint32_t slot, std::uint32_t page, std::uint32_t mask);

}  // namespace tavo::game
