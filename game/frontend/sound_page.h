// The sound page: the sound output (stereo or mono) and the levels of the
// four volume groups. The page edits a copy of the eight sound bytes of the
// game options and applies the copy to the sound layer at every change, so
// each setting is heard at once; confirm stores the copy, cancel applies the
// stored options again.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// SoundPageWork (816 bytes; its address in guest word 0x411840).
namespace sound_page_field {
constexpr std::uint32_t kFade = 560;       // FadeState (level +572)
constexpr std::uint32_t kSettings = 576;   // working copy: u32 output word (bit 0 mono), 4 level bytes
constexpr std::uint32_t kTrail = 584;      // the panel's CursorTrail
constexpr std::uint32_t kBox = 644;        // MessageBox of the help text
constexpr std::uint32_t kState = 680;      // i32: 0 waiting, 1 active, 2 leaving after confirm, 4 after cancel
constexpr std::uint32_t kJumpKind = 684;   // i16
constexpr std::uint32_t kJumpValue = 686;  // i16
constexpr std::uint32_t kPanel = 688;      // MenuPanel
constexpr std::uint32_t kRow = 788;        // i32 0..4
constexpr std::uint32_t kOutput = 792;     // i32: 1 stereo, 0 mono
constexpr std::uint32_t kLevels = 796;     // 4 x i32 0..15
}  // namespace sound_page_field

// The page's registered steps.
guest::GuestCallResult* EnterSoundPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadSoundPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunSoundPage(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// Allocates and sets up the page; returns it.
std::uint32_t SetupSoundPage();
// One frame of the page's input and states.
void RunSoundPageLogic(std::uint32_t page);
// The rows' values into the working copy, which is applied to the sound
// layer, and the cursor target onto the current row's cell.
void ApplySoundPageValues(std::uint32_t page);
// The output word and the four level bytes.
void CopySoundSettings(std::uint32_t destination, std::uint32_t source);
void RefreshSoundCursor(std::uint32_t page);
void DrawSoundLabels(std::uint32_t page);
void DrawSoundCells(std::uint32_t page);

}  // namespace tavo::game
