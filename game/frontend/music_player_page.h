// The music player page: a grid of 36 cells (two rows of 18), one per music
// track of the game. Confirm plays the track under the cursor through the
// menu music slots; each track plays for the length its table entry gives
// and then fades out; the stop button fades it out at once.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// MusicTrackRecord (12 bytes, 36 records at guest 0x3AF6A0, index = column
// + 18 x row): +0 title text address, +4 u32 play length in frames, +8 i16
// menu music track.
constexpr std::uint32_t kMusicTrackRecords = 0x3AF6A0u;
constexpr std::uint32_t kMusicTrackCount = 36;

// MusicPlayerWork (816 bytes; its address in guest word 0x411844).
namespace music_player_field {
constexpr std::uint32_t kFade = 560;       // FadeState (level +572)
constexpr std::uint32_t kTrail = 576;      // the panel's CursorTrail
constexpr std::uint32_t kPanel = 636;      // MenuPanel
constexpr std::uint32_t kBox = 736;        // MessageBox of the help text
constexpr std::uint32_t kState = 772;      // i32: 0 waiting, 1 active, 4 leaving
constexpr std::uint32_t kJumpKind = 776;   // i16
constexpr std::uint32_t kJumpValue = 778;  // i16
constexpr std::uint32_t kColumn = 780;     // i32 0..17
constexpr std::uint32_t kRow = 784;        // i32 0..1
constexpr std::uint32_t kTrack = 788;      // i32 track index under the cursor
constexpr std::uint32_t kPlaying = 792;    // i32
constexpr std::uint32_t kPlayingTrack = 796;
constexpr std::uint32_t kFrames = 800;     // i32 frames played
constexpr std::uint32_t kLength = 804;     // i32 play length of the playing track
}  // namespace music_player_field

// The page's registered steps.
guest::GuestCallResult* EnterBgmPlayer(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* LoadBgmPlayer(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* RunBgmPlayer(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// Allocates and sets up the page; returns it.
std::uint32_t SetupMusicPlayer();
// One frame of the page's states, the playing track's time and the input.
void RunMusicPlayerLogic(std::uint32_t page);
// Confirm, stop and the cursor moves, while the panel is ready.
void HandleMusicPlayerInput(std::uint32_t page);
// The cursor target and the track index from the column and row.
void MoveMusicCursor(std::uint32_t page);
void DrawMusicPlayer(std::uint32_t table, std::uint32_t slot, std::uint32_t page);

}  // namespace tavo::game
