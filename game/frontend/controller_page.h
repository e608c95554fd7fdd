// The controller page: for player 1 or player 2 the user sets the control
// style, two control-assignment swaps and vibration, and sees what each pad
// button does with a picture of the controller. The page edits a copy of the
// two controller words of the options (a word per player: bit 0 easy
// controls, bits 1 and 2 the swaps, bit 3 vibration) and a copy of the
// program's MODERN/CLASSIC controls style per player from the host settings
// block; confirm writes both back (the words into the options, the style as
// a request to the shell), cancel writes nothing. Switching vibration on
// gives a short test pulse on that player's pad.
//
// Rows: 0 the player, 1 the control style (four cells: NORMAL/EASY x
// MODERN/CLASSIC), 2 and 4 the swaps, 3 vibration.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// ControllerPageWork (864 bytes; its address in guest word 0x41183C).
namespace controller_page_field {
constexpr std::uint32_t kPictureChain = 548;  // sub-file 1: the chain that uploads the controller picture
constexpr std::uint32_t kFade = 576;          // FadeState (level +588)
constexpr std::uint32_t kTrail = 592;         // CursorTrail of the panel
constexpr std::uint32_t kPanel = 652;         // MenuPanel of six items
constexpr std::uint32_t kBox = 752;           // MessageBox of the help text
constexpr std::uint32_t kWords = 788;         // 2 x u16: the page's copy of the controller words
constexpr std::uint32_t kState = 792;         // i32: 0 waiting, 1 active, 2 leaving on confirm, 4 on cancel
constexpr std::uint32_t kJumpKind = 796;      // i16
constexpr std::uint32_t kJumpValue = 798;     // i16
constexpr std::uint32_t kRow = 800;           // i32 current row 0..4
constexpr std::uint32_t kValue = 804;         // i32 value of the current row
constexpr std::uint32_t kRowValues = 808;     // 5 x i32: the player, then rows 1..4 (0 or 1)
constexpr std::uint32_t kAnimations = 828;    // u32: bit e = text animation e running
constexpr std::uint32_t kTimers = 832;        // 6 x f32 animation timers
}  // namespace controller_page_field

constexpr std::uint32_t kControllerRows = 5;
constexpr std::uint32_t kControllerAnimations = 6;

// The page's registered steps.
guest::GuestCallResult* EnterControllerPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadControllerPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunControllerPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// The page's own set-up of its freshly allocated work area: state, music,
// panel, the copies of the words and of the controls style, cursor and the
// text animations. Returns `page`.
std::uint32_t SetupControllerPage(std::uint32_t page);
// One frame of help text, panel, animations and the state machine.
void RunControllerPageLogic(std::uint32_t page);
void HandleControllerInput(std::uint32_t page);
void AdvanceControllerAnimations(std::uint32_t page);
void ClearControllerAnimations(std::uint32_t page);
// Puts the cursor on `column` of `row` and reloads rows 1..4 from the
// selected player's word.
void MoveControllerCursor(std::uint32_t page, std::int32_t row, std::int32_t column);
// The cursor column of a row: the style cell less 2 for row 1, else the
// row's value.
std::int32_t ControllerRowColumn(std::uint32_t page, std::int32_t row);
// The selected player's style cell 0..3: 2 x classic + easy.
std::int32_t ControlStyleIndex(std::uint32_t page);
// The selected player's controls style byte in the page's copy (non-zero
// modern).
std::uint8_t SelectedPlayerStyle(std::uint32_t page);

// Drawing.
void DrawControllerPage(std::uint32_t page);
void DrawControllerFrame(std::uint32_t page);
void DrawControllerPicture(std::uint32_t page);

}  // namespace tavo::game
