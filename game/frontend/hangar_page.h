// The hangar and aircraft select page: one page for nine menu steps, on which
// a player picks the aircraft, its colour variant and its special weapon for
// a mission (or for the second player), or spends and refunds the campaign's
// points on colour variants and special weapons. The step it is entered on
// gives its mode, the availability of its lists and where confirm and back
// lead. The page runs over its 3D view (which loads the page's files and
// holds its help box); modes change through a closing and an opening panel
// animation; leaving fades the view and the menu out, writes the choice into
// the mission context, the game options and (with the points' check word
// intact) the records, and jumps.
#pragma once

#include <cstdint>

#include "frontend/hangar_view.h"
#include "translated_registry.h"

namespace tavo::game {

// HangarWork (368 bytes; its address in guest word 0x411048).
namespace hangar_field {
constexpr std::uint32_t kTrail = 0;             // CursorTrail of the selection cursor
constexpr std::uint32_t kAircraftOrderWords = 64;  // 6 x u64, the records' order
constexpr std::uint32_t kListOrderWords = 112;     // 6 x u64, the list's order
constexpr std::uint32_t kPlayer = 160;          // u16
constexpr std::uint32_t kMode = 162;            // u16, 0..9
constexpr std::uint32_t kNextMode = 164;        // u16; 10 leave with confirm, 11 leave with back
constexpr std::uint32_t kFreeLookReturn = 166;  // u16, 0 or 5
constexpr std::uint32_t kConfirmKind = 168, kConfirmValue = 170;  // u16 each
constexpr std::uint32_t kBackKind = 172, kBackValue = 174;        // u16 each
constexpr std::uint32_t kColourMasks = 176;     // 3 x u64
constexpr std::uint32_t kWeaponMasks = 200;     // 3 x u64
constexpr std::uint32_t kMaskKind = 224;        // s32
constexpr std::uint32_t kPosition = 232;        // s32
constexpr std::uint32_t kAircraftIndex = 236;   // s16
constexpr std::uint32_t kColour = 238;          // s16
constexpr std::uint32_t kWeapon = 240;          // s16
constexpr std::uint32_t kPopRectCount = 242;    // s16
constexpr std::uint32_t kWeaponCount = 246;     // s16
constexpr std::uint32_t kPanelFlags = 248;      // u16
constexpr std::uint32_t kAnimation = 250;       // u16
constexpr std::uint32_t kClocks = 252;          // 4 x f32
constexpr std::uint32_t kBodyClock = 260;       // f32, the third clock
constexpr std::uint32_t kGauges = 268;          // 6 x f32
constexpr std::uint32_t kPopRectValues = 292;   // 8 x f32
constexpr std::uint32_t kPopRectList = 324;     // u32: 8 PopRects of 16 bytes
constexpr std::uint32_t kPoints = 328;          // s32
constexpr std::uint32_t kTradeWaiting = 332;    // s32
constexpr std::uint32_t kIconBits = 336;        // s32
constexpr std::uint32_t kNothingAvailable = 340;  // s32
constexpr std::uint32_t kVisibility = 344;      // f32
constexpr std::uint32_t kBrowseFrames = 348;    // s32
constexpr std::uint32_t kCameraType = 352;      // s32
constexpr std::uint32_t kCameraClock = 356;     // f32
constexpr std::uint32_t kPointsCheck = 360;     // s32
constexpr std::uint32_t kSize = 368;
}  // namespace hangar_field

constexpr std::uint32_t kHangarWorkWord = 0x411048u;
constexpr std::uint32_t kHangarViewWord = 0x410EDCu;

// Modes past the list (5..7 the special weapons, 8 and 9 free look) and the
// two leaving marks of the next mode.
constexpr std::uint32_t kHangarLeaveConfirm = 10, kHangarLeaveBack = 11;

// Change bits of a selection: aircraft, colour, special weapon.
constexpr std::uint32_t kHangarAircraftChanged = 1, kHangarColourChanged = 2, kHangarWeaponChanged = 4;

// The page's registered steps and their bodies.
guest::GuestCallResult* HangarEnter(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* AircraftSelectRun(guest::GuestCallResult* result, guest::GuestCallArgs* args);
void EnterHangarPage();
void RunHangarPage();

void InitHangarPage(std::uint32_t work, std::int32_t player, std::int32_t aircraft, std::int32_t colour);
void SetHangarModeFromStep(std::uint32_t work);
void UpdateHangarPage(std::uint32_t work);
void HangarHandleInput(std::uint32_t work);
// Confirm: a trade (the mode's confirm action is negative) or a move to the
// next mode when the choice is available.
void HangarConfirm(std::uint32_t work);
void HangarMoveInList(std::uint32_t work, std::uint32_t repeat, std::uint32_t held);
void HangarMoveInWeapons(std::uint32_t work, std::uint32_t repeat);
std::uint32_t ValidateAircraftChoice(std::uint32_t work);
std::uint32_t ValidateWeaponChoice(std::uint32_t work);
void ApplyHangarSelectionChange(std::uint32_t work, std::uint32_t bits);
void MoveHangarCursor(std::uint32_t work, std::uint32_t mode, std::int32_t position, std::int32_t colour,
                      std::int32_t weapon);
void StartHangarTransition(std::uint32_t work, std::int32_t kind);
void EnterHangarMode(std::uint32_t work);
// The indices of the set bits among the lowest `count` (at most 64) bits of
// `bits`, in rising order, as bytes at `list` (none written when it is 0).
// Returns how many there are.
std::uint32_t ListSetBits(std::uint32_t list, std::uint32_t count, std::uint64_t bits);
// The first word of the aircraft's aux record: its special-weapon count.
std::uint32_t GetAircraftWeaponCount(std::uint32_t aircraft);
void CommitHangarSelection(std::uint32_t work);
void UpdateHangarHelpText(std::uint32_t view, std::uint32_t work);
std::int32_t HangarWeaponMessage(std::uint32_t work, std::uint32_t table);

}  // namespace tavo::game
