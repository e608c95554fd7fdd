// The menu movie page: a movie played inside the menu scene, with subtitles
// under the picture, that jumps to a menu destination when it ends. Which
// movie plays and where the page goes afterwards follow the menu step at
// which the page is entered and the interlude page's choice. Its four steps
// are enter, wait (the subtitle file and the streams, then the movie opens),
// play (one movie frame with the subtitles, the optional 16:9 stretch and
// the softening pass) and end.
//
// Also the small operations with which the briefing pages play their
// briefing movies through the same player.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// MenuMovieWork (688 bytes; its address in guest word 0x411824).
namespace menu_movie_field {
constexpr std::uint32_t kTable = 0;           // one-slot ordering table
constexpr std::uint32_t kPacketList = 16;     // the page's own packet list
constexpr std::uint32_t kQueue = 32;          // FileLoadQueue
constexpr std::uint32_t kSubtitleFile = 560;  // the loaded subtitle message file
constexpr std::uint32_t kFade = 576;          // FadeState (level +588)
constexpr std::uint32_t kBox = 592;           // MessageBox; its +8 is the subtitle's visibility
constexpr std::uint32_t kSkipState = 628;     // 0 not yet allowed, 1 allowed, 2 skipping
constexpr std::uint32_t kJumpKind = 632;
constexpr std::uint32_t kDestination = 636;
constexpr std::uint32_t kDisplayMode = 640;   // 0 plain, 1 4:3, 2 16:9
constexpr std::uint32_t kChoice = 644;
constexpr std::uint32_t kFrames = 648;
constexpr std::uint32_t kHasSubtitles = 660;
constexpr std::uint32_t kSubtitle = 664;       // index of the current subtitle
constexpr std::uint32_t kSubtitleCount = 668;
constexpr std::uint32_t kSubtitleTable = 672;  // 12-byte entries: id, start, duration
constexpr std::uint32_t kSize = 688;
}  // namespace menu_movie_field

constexpr std::uint32_t kMenuMovieWorkWord = 0x411824u;

// The page's registered steps.
guest::GuestCallResult* MenuMovieEnter(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* MenuMovieWait(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* MenuMoviePlay(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* MenuMovieEnd(guest::GuestCallResult* result, guest::GuestCallArgs* args);

// The page work for an entry at menu step `step`; returns its address.
std::uint32_t CreateMenuMovieWork(std::uint32_t step);
// The movie table's number for a movie choice.
std::int32_t MenuMovieNumber(std::int32_t choice);
// The play frame's parts: the frame counter, the subtitle and the skip
// input; the subtitle alone at movie time `t`; the overlay.
void MenuMovieInput(std::uint32_t work);
void UpdateMenuMovieSubtitle(std::uint32_t work, float t);
void MenuMovieDraw(std::uint32_t work);
// The subtitle's lines (at most 3) from their glyph textures into slot 0 of
// the page's table: centred, each glyph over two shadows.
void DrawMenuMovieSubtitles(std::uint32_t work);

// Shared with the briefing pages.
void SetMovieStillDisplay();
void SetMoviePlayDisplay();
void RestoreMenuDisplay();
void OpenBriefingMovie(std::int32_t movie, std::int32_t x, std::int32_t y);
// One movie frame: non-zero once the movie has ended (its request is then closed).
std::int32_t StepBriefingMovie();
// 1 once the player has shut down.
std::int32_t FinishBriefingMovie();
// Blends the frame being drawn with itself shifted half a pixel across and a
// line down, by `strength` (the blend's fixed factor, 128 = all of the shift).
void SoftenFrame(std::uint32_t table, std::uint32_t slot, std::int32_t strength);

}  // namespace tavo::game
