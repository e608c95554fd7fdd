// The options page: a main list of seven items (screen position,
// brightness, four on/off options and GRAPHICS), four on/off lists for the
// flag bits of the option byte +20, a screen-position sub-page, a
// brightness sub-page with a calibration chart, and the host's graphics
// page. Every change is written into the live options and applied at once;
// back on a sub-page or an on/off list puts back the value it had when it
// was opened.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// OptionsPageWork (1840 bytes; its address in guest word 0x411834).
namespace options_page_field {
constexpr std::uint32_t kFade = 560;    // FadeState (level +572)
constexpr std::uint32_t kTrail = 576;   // CursorTrail of the sub-pages
constexpr std::uint32_t kPanel = 636;   // MenuPanel of the sub-pages
constexpr std::uint32_t kLists = 736;   // MenuListSet: the main list and the four on/off lists
constexpr std::uint32_t kBox = 1768;    // MessageBox of the help text
constexpr std::uint32_t kMode = 1804;   // i32: 0 main list, 1 screen position, 2 brightness, 3 graphics
constexpr std::uint32_t kState = 1808;  // i32, see below
constexpr std::uint32_t kJumpKind = 1812, kJumpValue = 1814;  // i16 each
constexpr std::uint32_t kOffsetX = 1816, kOffsetY = 1820;     // i32 working screen offsets
constexpr std::uint32_t kEntryOffsetX = 1824, kEntryOffsetY = 1828;
constexpr std::uint32_t kLevel = 1832, kEntryLevel = 1836;    // i32 brightness
}  // namespace options_page_field

// States (+1808): the main list waits, is active, fades out toward a
// sub-page (2 screen position, 3 brightness, 6 graphics) or toward the menu
// jump (5); a sub-page opens (0), is active (1) and closes (4).
namespace options_page_state {
constexpr std::int32_t kWaiting = 0, kActive = 1, kToScreenPosition = 2, kToBrightness = 3;
constexpr std::int32_t kClosing = 4, kLeaving = 5, kToGraphics = 6;
}  // namespace options_page_state

// The page's registered steps.
guest::GuestCallResult* EnterOptionsPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadOptionsPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunOptionsPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// The Enter step's work: the page's work area, exit jump, music, main list
// and archive.
void SetupOptionsPage();
// Mode 0 (the lists rebuilt from the live options), 1 or 2 (the sub-page's
// panel opened on the values in effect), or 3 (the graphics page).
void EnterOptionMode(std::uint32_t page, std::int32_t mode);

// One frame of each mode's input and states.
void RunOptionList(std::uint32_t page);
void RunScreenPositionPage(std::uint32_t page);
void RunBrightnessPage(std::uint32_t page);
// Leaving a sub-page: confirm keeps the working values, back puts back
// those at the sub-page's entry; both close the panel.
void CommitOptionSubPage(std::uint32_t page);
void RevertOptionSubPage(std::uint32_t page);
// Opening list k (1..4) on its stored entry, and closing it with its cursor
// stored as the entry.
void OpenOptionList(std::uint32_t page, std::uint32_t k);
void CloseOptionList(std::uint32_t page, std::uint32_t k);
void MoveBrightnessCursor(std::uint32_t page, std::int32_t level);
void UpdateOptionHelpText(std::uint32_t page);

// Drawing.
void DrawOptionsPage(std::uint32_t page);
void DrawScreenFrame(std::uint32_t page);
void DrawBrightnessPage(std::uint32_t page);
void DrawBrightnessChart(float alpha, std::uint32_t table, std::uint32_t slot, std::uint32_t page);
// The 3 x 4 grey patches of the chart (white, mid grey, black rows);
// returns the address after them.
std::uint32_t WriteGreyPatchPacket(std::uint32_t p);

}  // namespace tavo::game
