// The interlude page: a row of twelve small windows, one per entry, each with
// a number and a running time; the chosen entry's picture grows in above the
// row and cross-fades when the choice moves. Confirming leaves for the menu
// movie page with the choice in the main context; cancelling goes back to the
// sub-page the page came from.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// InterludeWork (816 bytes; its address in guest word 0x411848).
namespace interlude_field {
constexpr std::uint32_t kPictureChain = 548;  // sub-file 1: GS set-up chain of the pictures
constexpr std::uint32_t kFade = 576;          // FadeState (level +588)
constexpr std::uint32_t kTrail = 592;         // CursorTrail, the panel's line set
constexpr std::uint32_t kPanel = 652;         // MenuPanel of three items
constexpr std::uint32_t kBox = 752;           // MessageBox of the help text
constexpr std::uint32_t kState = 788;         // i32 0..5
constexpr std::uint32_t kJumpKind = 792;      // i16
constexpr std::uint32_t kJumpValue = 794;     // i16
constexpr std::uint32_t kSelection = 796;     // i32 0..11
constexpr std::uint32_t kShown = 800;         // i32 entry whose picture is shown, -1 none
constexpr std::uint32_t kPictureLevel = 804;  // f32 0..1
}  // namespace interlude_field

constexpr std::uint32_t kInterludeEntries = 12;

// The page's registered steps.
guest::GuestCallResult* EnterInterludePage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadInterludePage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunInterludePage(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// Sets up the freshly allocated work area: the background's flag and mask,
// the state, fade and leaving jump, the panel and the remembered entry.
void CreateInterludeWork(std::uint32_t page);
// Selects entry `n` (0 when not below 12) and moves the cursor under it.
void SelectInterludeEntry(std::uint32_t page, std::uint32_t n);
// One frame of input and states.
void InterludeInput(std::uint32_t page);
// The shown picture's level: up toward 1 while the selected picture rests
// (cursor still, no left or right held), down to 0 otherwise; at 0, with the
// cursor still and no button held, the selection's picture takes its place.
void InterludePictureFade(std::uint32_t page);
// The shown picture at `level`, growing from its top-left corner.
void DrawInterludePicture(float level, std::uint32_t table, std::uint32_t slot, std::uint32_t page,
                          std::uint32_t entry);
// The three rows of windows, typed out by the panel's timers, and the box
// around the selected entry.
void DrawInterludeTexts(std::uint32_t page);

}  // namespace tavo::game
