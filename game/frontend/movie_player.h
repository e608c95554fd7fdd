// The full-screen movie player. A movie file is a header sector and a chain
// of chunks, each with a piece of MPEG-2 video and blocks of PCM sound. The
// player reads the chunks into two alternating buffers through the CD queue,
// feeds their video to the MPEG library, uploads every decoded picture to GS
// memory in 16-pixel column strips and draws each strip as a sprite, and
// sends the sound 16 KiB at a time by SIF DMA into a two-half ring in IOP
// RAM that the sound driver plays through the SPU2 PCM input. The movie
// scene, the menu movie page and the briefing pages all drive it.
//
// Everything lives in guest memory at the game's own addresses and runs on
// the game thread. Nothing here is noexcept: the pacing waits can reach the
// vertical-sync wait.
#pragma once

#include <cstdint>

#include "translated_registry.h"

namespace tavo::game {

// Guest words of the player.
constexpr std::uint32_t kMoviePlayerWord = 0x410C60u;    // current player state, 0 when none is open
constexpr std::uint32_t kMovieTextureWord = 0x410C64u;   // GS block of the column-strip texture
constexpr std::uint32_t kMovieMusicStateWord = 0x410C58u;  // 0 none, 1 started with the movie, 2 playback reached
constexpr std::uint32_t kMovieFileSectorWord = 0x410C54u;
constexpr std::uint32_t kMusicPairWord = 0x410E90u;      // address of the word whose bit 0 picks the channel pair
constexpr std::uint32_t kMovieTable = 0x2BBA10u;         // 20-byte MovieTableEntry records
constexpr std::uint32_t kMovieTableEntryBytes = 20;
// The table ends where the movie sound block begins.
constexpr std::uint32_t kMovieTableEntries = 34;
constexpr std::uint32_t kMovieSoundBlock = 0x2BBCB8u;    // MovieSoundState (40 bytes)
constexpr std::uint32_t kMovieSoundBlock2 = 0x2BBCE0u;   // a second one, only ever reset
constexpr std::uint32_t kMovieTextureBlock = 8960;

// Guest constants of the player (frame steps, fade times, the level scale).
namespace movie_const {
constexpr std::uint32_t kStartFade = 0x40FF80u;      // f32: level fade when the sound starts
constexpr std::uint32_t kPlayStep = 0x40FF84u;       // f32: ending timer step in state 3
constexpr std::uint32_t kLateSoundFade = 0x40FF88u;  // f32: fade when the sound's next chunk is late
constexpr std::uint32_t kLateVideoFade = 0x40FF8Cu;  // f32: fade when the video's next chunk is late
constexpr std::uint32_t kLastStep = 0x40FF90u;       // f32: ending timer step in state 4
constexpr std::uint32_t kDrainStep = 0x40FF94u;      // f32: timer step while draining
constexpr std::uint32_t kCloseStep = 0x40FF98u;      // f32: timer step while the ring plays out
constexpr std::uint32_t kLevelScale = 0x40FF9Cu;     // f32: level 1.0 in PCM volume units
constexpr std::uint32_t kFadeStep = 0x40FFA0u;       // f32: sound fade step per frame
constexpr std::uint32_t kDrainTime = 0x405A30u;      // f64: drain time
}  // namespace movie_const

// MovieRequest (the record whose address is MissionContext +32).
namespace movie_request {
constexpr std::uint32_t kMovie = 0;
constexpr std::uint32_t kX = 4;
constexpr std::uint32_t kY = 8;
constexpr std::uint32_t kFlags = 12;  // bit 0 no sound, bit 1 skip requested
constexpr std::uint32_t kLevel = 16;  // f32
constexpr std::uint32_t kSkipFade = 20;  // f32 seconds
constexpr std::uint32_t kShown = 24;
constexpr std::uint32_t kWorkArea = 28;
constexpr std::uint32_t kPicture = 32;
constexpr std::uint32_t kNoSoundFlag = 1, kSkipFlag = 2;
}  // namespace movie_request

// MovieTableEntry.
namespace movie_entry {
constexpr std::uint32_t kFile = 0, kNoSound = 4, kMusic = 8, kStreamFile = 12, kTrack = 16;
}  // namespace movie_entry

// MoviePlayerState (16576 bytes, the first block of the work area).
namespace movie_field {
constexpr std::uint32_t kBufferA = 0, kBufferB = 4, kChunks = 8;  // chunk k at +8 + 4k
constexpr std::uint32_t kMpeg = 16;  // 72-byte MPEG context
constexpr std::uint32_t kDecoderWork = 88, kPicture = 92, kPackets = 96;
constexpr std::uint32_t kVideoChunk = 104, kNextSector = 108, kNextHalf = 112, kLastBlock = 116;
constexpr std::uint32_t kSoundChunk = 120, kFirstSector = 124, kLevel = 128, kNoSound = 132;
constexpr std::uint32_t kReadBase = 136, kTicket = 140, kState = 144, kShown = 148;
constexpr std::uint32_t kX = 152, kY = 156, kEnding = 160, kEndTimer = 164, kEndDuration = 168;
constexpr std::uint32_t kSkipFade = 172;
constexpr std::uint32_t kSilence = 192;  // 0x4000 zero bytes
constexpr std::uint32_t kSize = 16576;
}  // namespace movie_field

// MovieSoundState (40 bytes).
namespace movie_sound {
constexpr std::uint32_t kLevel = 0, kRunning = 4, kRing = 8, kHalfSize = 12, kDmaId = 16;
constexpr std::uint32_t kFading = 20, kTarget = 24, kElapsed = 28, kDuration = 32, kSpuId = 36;
}  // namespace movie_sound

// Sizes of the work-area blocks.
constexpr std::uint32_t kMovieWorkAreaBytes = 0x600000;
constexpr std::uint32_t kMovieReadBufferBytes = 0x180000;
constexpr std::uint32_t kMovieDecoderWorkBytes = 0x13B800;
constexpr std::uint32_t kMoviePictureBytes = 0x118000;
constexpr std::uint32_t kMoviePacketBytes = 0x20000;
constexpr std::uint32_t kMovieSoundHalfBytes = 0x4000;
constexpr std::int32_t kMovieMacroblocks = 1120;

// Registered scene handlers.
guest::GuestCallResult* SceneMovie(guest::GuestCallResult* result, guest::GuestCallArgs* args);
guest::GuestCallResult* SceneMenuEntry(guest::GuestCallResult* result, guest::GuestCallArgs* args);

void OpenMovie(std::uint32_t request);
// One frame: 0 playing, 1 finished, -1 skipped, aborted or no movie open.
std::int32_t MovieStep(std::uint32_t request, std::int32_t skip);
void StepMovieSoundFade();
std::int32_t SetMovieSoundLevel(float level, float seconds, std::uint32_t block);
std::int32_t SendMovieSoundBlock(std::uint32_t block, std::uint32_t source, std::int32_t half);
void StopMovieSound(std::uint32_t block);
void SetMovieSoundHalfSize(std::uint32_t block, std::int32_t size);
void ResetMoviePlayers();
void EndMovieRequest(std::uint32_t request);
// Asks the open movie (the MissionContext's request) to end with a sound
// fade of that many seconds.
void RequestMovieSkip(float seconds);

// The display of the movie scene: a 640 x 448 picture with the clear mode
// and display-control flags given, then the display environment.
void SetMovieSceneDisplay(std::uint8_t clear_mode, std::uint16_t flags);
// Frame set-up: display page 0, draw into `page`, depth writes masked.
void SetupMovieFrame(std::uint32_t page);
// Waits for the even field; a display that is not interlaced has none, so
// two fields are the most it waits.
void WaitMovieEvenField();

// The menu movie page's frame helpers, shared with the briefing pages.
void EndMovieFrame();
void ClearMovieTimer();
void FadeOutMovieStreams(float seconds);

}  // namespace tavo::game
