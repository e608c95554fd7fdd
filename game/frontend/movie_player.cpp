/*
 * Plays a movie from disc one frame step at a time. The stream comes in chunks that each tell the
 * size of the next; two buffers take turns, one being decoded while the other fills, and a chunk's
 * sound goes block by block into a ring of two halves. OpenMovie must come first: it starts the
 * music and lays out the player in the request's work area. MovieStep then walks the player
 * through opening, playing, draining and closing, until a nonzero result releases the player word.
 * The sound block lives outside the player, so it is stopped separately.
 */
#include "frontend/movie_player.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dma.h"
#include "framework/arena.h"
#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/menu_page.h"
#include "framework/scene_manager.h"
#include "guest_memory.h"
#include "mpeg.h"
#include "ps2_float.h"
#include "ps2_int.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "sif_rpc.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreF32;
using guest::StoreS32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::WrapAdd;
using guest::WrapMul;
using guest::WrapSub;
namespace mf = movie_field;
namespace mr = movie_request;
namespace ms = movie_sound;

namespace {

constexpr std::uint32_t kSectorBytes = 2048;
constexpr std::uint32_t kCdStreamQueue = 0;
constexpr std::uint32_t kChannelMarkField = 88;  // stream channel record: started by the movie
constexpr std::uint32_t kSifPolls = 10000;
constexpr std::uint32_t kGifChannel = 2;
constexpr std::uint32_t kTimerCount = 0, kTimerMode = 1;
// Mode 131 is count enable with the horizontal blank as clock, so timer 0 counts scan lines.
constexpr std::uint32_t kTimerHblankCounting = 131;
// An NTSC field has about 262 lines, so a wait for 300 reaches into the second field.
constexpr std::uint32_t kMovieFrameHblanks = 300;
constexpr std::uint32_t kMenuMovieFrameHblanks = 280;
constexpr std::uint32_t kMenuMovieFrameHook = 0x238870u;
// Chunk header words.
constexpr std::uint32_t kChunkNextSize = 0, kChunkVideoBytes = 4, kChunkSoundOffset = 8, kChunkSoundBytes = 12;
constexpr std::uint32_t kChunkVideo = 16;

// Display fields the movie scene sets.
constexpr std::uint32_t kMovieDisplayWidth = 640, kMovieDisplayHeight = 448;
constexpr std::uint16_t kStillDisplayFlags = 0x8100, kPlayDisplayFlags = 0xC000, kEndDisplayFlags = 0x200;
// 640 x 448 pixels at 32 bits fill 10 x 14 pages of 64 x 32, so page 140 is the first one behind
// the frame buffer at page 0.
constexpr std::uint32_t kFramePage = 140;
constexpr std::uint32_t kNewlyPressedPort0 = 536;  // word of port 0's input record
constexpr std::uint32_t kSkipButton = 0x800;

// The picture upload.
constexpr std::uint64_t kTex0Strip = 0x20000006A8004000ull;
constexpr std::uint64_t kAlphaFix128 = 0x8000000044ull;  // Cs, Cd, As, Cd, FIX 128
// Alpha test "greater than 0", keep on failure: a pixel of alpha 0 leaves the frame untouched.
constexpr std::uint64_t kTestMovie = 13;
constexpr std::uint32_t kStripPrim = 0x156;
constexpr std::uint32_t kImagePiece = 0x7FFF;  // most quadwords of one IMAGE transfer
// In 1/16 pixels: 0x6C00 is 1728 = 2048 - 320 and 0x7200 is 1824 = 2048 - 224, the top left corner
// of a 640 x 448 picture centred on 2048.
constexpr std::uint32_t kScreenX = 0x6C00, kScreenY = 0x7200;
constexpr std::uint64_t kDmaCnt = 0x10000000ull, kDmaEnd = 0x70000000ull, kDmaRefs = 0x40000000ull;

std::uint32_t Player() { return LoadU32(kMoviePlayerWord); }
// Only the low bit of the index counts, so a running index alternates between the two buffers.
std::uint32_t Chunk(std::uint32_t player, std::uint32_t k) { return LoadU32(player + mf::kChunks + 4 * (k & 1u)); }
bool HasSound(std::uint32_t player) { return LoadS32(player + mf::kNoSound) == 0; }
float ConstF32(std::uint32_t address) { return LoadF32(address); }

std::uint32_t MovieRequestRecord() { return LoadU32(LoadU32(kMissionContextWord) + 32); }

// The movie table entry of a movie number, or 0 when the number lies outside the table.
std::uint32_t MovieEntry(std::int32_t movie) {
  if (movie < 0 || static_cast<std::uint32_t>(movie) >= kMovieTableEntries) return 0;
  return kMovieTable + kMovieTableEntryBytes * static_cast<std::uint32_t>(movie);
}

// Only the newest ticket is kept, so this speaks for the last read queued; the next one is queued
// after this one is seen done.
bool ReadDone(std::uint32_t player) { return GetCdQueueDoneTicket(kCdStreamQueue) >= LoadU32(player + mf::kTicket); }

// Queues `bytes` (whole sectors, truncated) at the next sector into `buffer`
// and advances the next sector; false when the queue is full.
bool QueueChunkRead(std::uint32_t player, std::uint32_t buffer, std::uint32_t bytes) {
  // The queue takes a start sector and an offset from it, so the offset next - base grows with
  // each read while base stays at the movie's first sector.
  const std::uint32_t base = LoadU32(player + mf::kReadBase);
  const std::uint32_t next = LoadU32(player + mf::kNextSector);
  const std::uint32_t sectors = bytes / kSectorBytes;
  const std::uint32_t ticket =
      QueueCdRead(kCdStreamQueue, static_cast<std::int32_t>(base), 0, buffer, next - base, sectors, -1);
  if (ticket == 0xFFFFFFFFu) {
    LogOnce("movie:queue-full", platform::kLogWarn, "game", "movie: the CD queue is full; the movie ends");
    return false;
  }
  StoreU32(player + mf::kTicket, ticket);
  StoreU32(player + mf::kNextSector, next + sectors);
  return true;
}

// A chunk whose sizes stay inside its read buffer. `sent_blocks` sound blocks
// are sent from the chunk whatever its sound length says (two from the first
// chunk, one from a later one, none without sound), so they count too.
bool ChunkInRange(std::uint32_t chunk, std::uint32_t sent_blocks) {
  // The sums are 64 bits wide, so that an offset near 4 GB cannot wrap around and pass the test.
  // The next size is checked here because it becomes the length of a read into the other buffer.
  const std::uint64_t next = LoadU32(chunk + kChunkNextSize);
  const std::uint64_t video = LoadU32(chunk + kChunkVideoBytes);
  bool ok = next <= kMovieReadBufferBytes && video <= kMovieReadBufferBytes - kChunkVideo;
  if (sent_blocks != 0) {
    const std::uint64_t blocks = LoadU32(chunk + kChunkSoundBytes) / kMovieSoundHalfBytes;
    const std::uint64_t end =
        (LoadU32(chunk + kChunkSoundOffset) & ~15u) + std::max<std::uint64_t>(blocks, sent_blocks) * kMovieSoundHalfBytes;
    ok = ok && end <= kMovieReadBufferBytes;
  }
  if (!ok)
    LogOnce("movie:chunk-range", platform::kLogWarn, "game",
            "movie: a chunk's sizes pass its read buffer (next %u, video %u); the movie ends",
            static_cast<unsigned>(next), static_cast<unsigned>(video));
  return ok;
}

std::uint32_t SoundBlockAddress(std::uint32_t chunk, std::uint32_t k) {
  // Block 0 starts at the chunk's sound offset; the sum is rounded down to the 16-byte step of a
  // DMA transfer. An offset of 1000 starts block 0 at 992.
  return chunk + ((k * kMovieSoundHalfBytes + LoadU32(chunk + kChunkSoundOffset)) & ~15u);
}
std::uint32_t SoundBlockCount(std::uint32_t chunk) { return LoadU32(chunk + kChunkSoundBytes) / kMovieSoundHalfBytes; }

// Ends the movie from states 0-2: no picture, the player leaves as on a skip.
std::int32_t LeaveBeforePlaying(std::uint32_t player) {
  StoreU32(player + mf::kEnding, 1);
  StoreU32(player + mf::kState, 7);
  return -1;
}

// Ends the movie from the playing states as a skip without fade does: the
// drain still waits for the read in flight before the work area goes.
void EndWhilePlaying(std::uint32_t player) {
  StoreU32(player + mf::kEnding, 1);
  StoreF32(player + mf::kEndTimer, 0.0f);
  StoreF32(player + mf::kEndDuration, 0.0f);
  StoreU32(player + mf::kState, 5);
}

void SendSoundAndToggle(std::uint32_t player, std::uint32_t source) {
  // The send goes to the half kept in kNextHalf, which flips 0, 1, 0 with each block, so one call
  // per due half keeps the ring in step.
  const std::int32_t half = LoadS32(player + mf::kNextHalf);
  SendMovieSoundBlock(kMovieSoundBlock, source, half);
  StoreS32(player + mf::kNextHalf, half ^ 1);
}

// The sound ring's half to refill, or -1 when none is due.
std::int32_t HalfDue(std::uint32_t player) {
  // Callers look only at the sign. The half written is kNextHalf, and it is free once the reported
  // half differs from it: with 1 reported and 0 next, half 0 gets refilled.
  if (!HasSound(player) || LoadS32(kMovieSoundBlock + ms::kRunning) == 0) return -1;
  const auto reported = static_cast<std::int32_t>(GetPcmInputHalf());
  if (reported < 0 || reported == LoadS32(player + mf::kNextHalf)) return -1;
  return reported;
}

void StartDecoderAndSound(std::uint32_t player) {
  // Buffer A held the header sector, so the first real chunk lies in buffer B, index 1, and the
  // read of the chunk after it goes to index 0.
  const std::uint32_t chunk = Chunk(player, 1);
  const std::uint32_t ctx = player + mf::kMpeg;
  sce::sceMpegCreate(ctx, LoadU32(player + mf::kDecoderWork), kMovieDecoderWorkBytes);
  sce::SetMpegData(ctx, chunk + kChunkVideo, static_cast<std::int32_t>(LoadU32(chunk + kChunkVideoBytes)));
  StoreU32(player + mf::kVideoChunk, 1);
  const std::uint32_t next_size = LoadU32(chunk + kChunkNextSize);
  if (next_size == 0) {
    // A movie of one chunk: it is also the last.
    StoreU32(player + mf::kState, 4);
  } else if (!QueueChunkRead(player, Chunk(player, 0), next_size)) {
    EndWhilePlaying(player);
  }
  if (HasSound(player)) {
    const std::uint32_t block = kMovieSoundBlock;
    // This has to precede the first send: it fetches the ring's address, and without a ring
    // SendMovieSoundBlock sends nothing.
    SetMovieSoundHalfSize(block, static_cast<std::int32_t>(kMovieSoundHalfBytes));
    SendMovieSoundBlock(block, SoundBlockAddress(chunk, 0), 0);
    StoreU32(player + mf::kNextHalf, 0);
    // A wait on the IOP: one vertical sync per try that finds it busy.
    for (std::uint32_t poll = 0; poll < kSifPolls; ++poll) {
      // A negative status means the transfer has ended. After 10000 tries playback goes on all the
      // same.
      if (sce::SifDmaStatus(LoadS32(block + ms::kDmaId)) < 0) break;
      sce::WaitVblankField(0);
    }
    StoreU32(block + ms::kDmaId, 0);
    SetMovieSoundLevel(LoadF32(player + mf::kLevel), ConstF32(movie_const::kStartFade), block);
    // The ring is started after the wait for half 0, and only if it is not running already; the
    // transfer covers both halves.
    if (LoadU32(block + ms::kRing) != 0 && LoadU32(block + ms::kHalfSize) != 0 && LoadU32(block + ms::kRunning) == 0) {
      const std::int32_t id = QueueSpuTransfer(LoadU32(block + ms::kRing), 0, 2 * kMovieSoundHalfBytes);
      StoreS32(block + ms::kSpuId, id);
      StoreU32(block + ms::kRunning, 1);
    }
    SendMovieSoundBlock(block, SoundBlockAddress(chunk, 1), 1);
  }
  StoreU32(player + mf::kSoundChunk, 1);
  // Blocks 0 and 1 have gone out, so the next refill sends block 2, and it goes into half 0.
  StoreU32(player + mf::kLastBlock, 1);
}

// States 0-2: the header, chunk 0, then the decoder and the sound.
std::int32_t StepOpening(std::uint32_t player, std::uint32_t state, bool skip) {
  if (state == 0) {
    // Nothing has been queued yet, so a skip can leave at once.
    if (skip) return LeaveBeforePlaying(player);
    StopMovieSound(kMovieSoundBlock);
    const std::uint32_t first = LoadU32(player + mf::kFirstSector);
    StoreU32(player + mf::kReadBase, first);
    StoreU32(player + mf::kNextSector, first);
    if (!QueueChunkRead(player, LoadU32(player + mf::kBufferA), kSectorBytes)) return LeaveBeforePlaying(player);
    StoreU32(player + mf::kState, 1);
    return 0;
  }
  if (LoadS32(kMovieSoundBlock + ms::kRunning) != 0) StopMovieSound(kMovieSoundBlock);
  // A skip is only noted here. Leaving waits until the read is done, since the disc would
  // otherwise still write into buffers of a work area that is given up.
  if (skip) StoreU32(player + mf::kEnding, 1);
  if (!ReadDone(player)) return 0;
  if (state == 2 && LoadS32(kMovieSoundBlock + ms::kRunning) != 0) return 0;
  if (LoadU32(player + mf::kEnding) != 0) return LeaveBeforePlaying(player);
  if (state == 1) {
    const std::uint32_t size = LoadU32(LoadU32(player + mf::kBufferA));
    if (size > kMovieReadBufferBytes) {
      LogOnce("movie:header-range", platform::kLogWarn, "game",
              "movie: the first chunk's size %u passes its read buffer; the movie ends", static_cast<unsigned>(size));
      return LeaveBeforePlaying(player);
    }
    if (!QueueChunkRead(player, LoadU32(player + mf::kBufferB), size)) return LeaveBeforePlaying(player);
    StoreU32(player + mf::kState, 2);
    return 0;
  }
  if (!ChunkInRange(Chunk(player, 1), HasSound(player) ? 2 : 0)) return LeaveBeforePlaying(player);
  // The state is set before the start, because the start may raise it: to 4 for a movie of one
  // chunk or to 5 when the next read cannot be queued.
  StoreU32(player + mf::kState, 3);
  StartDecoderAndSound(player);
  return 0;
}

// States 3 and 4.
std::int32_t StepPlaying(std::uint32_t player, std::uint32_t state, bool skip) {
  const bool sound = HasSound(player);
  // The ending flag makes this run once: a second skip cannot restart the timer or the sound fade.
  if (skip && LoadU32(player + mf::kEnding) == 0) {
    StoreU32(player + mf::kEnding, 1);
    StoreF32(player + mf::kEndTimer, 0.0f);
    const float duration = LoadF32(player + mf::kSkipFade);
    StoreF32(player + mf::kEndDuration, duration);
    if (state == 3 || sound) SetMovieSoundLevel(0.0f, duration, kMovieSoundBlock);
  }
  if (LoadU32(player + mf::kEnding) != 0) {
    const float step = ConstF32(state == 3 ? movie_const::kPlayStep : movie_const::kLastStep);
    const float timer = FpuAdd(LoadF32(player + mf::kEndTimer), step);
    StoreF32(player + mf::kEndTimer, timer);
    // State 3 leaves at once, while state 4 goes on to the refill below, so the ring still gets
    // its half in this frame.
    if (timer >= LoadF32(player + mf::kEndDuration)) {
      StoreF32(player + mf::kEndTimer, 0.0f);
      StoreU32(player + mf::kState, 5);
      if (state == 3) return 0;
    }
  }

  // Sound refill.
  if (HalfDue(player) >= 0) {
    // Sound and video keep their own chunk index, since the sound of a chunk may still play when
    // the decoder has moved on.
    const std::uint32_t chunk = Chunk(player, LoadU32(player + mf::kSoundChunk));
    const std::uint32_t next_block = LoadU32(player + mf::kLastBlock) + 1;
    std::uint32_t source;
    if (!ChunkInRange(chunk, 1)) {
      // The video runs a chunk ahead and the next chunk was read over the
      // one whose sound plays: its sizes are new and not yet checked.
      source = player + mf::kSilence;
      EndWhilePlaying(player);
    } else if (next_block < SoundBlockCount(chunk)) {
      // With 4 blocks in the chunk and block 2 sent last, block 3 follows; after block 3 the count
      // is reached and one of the cases below decides.
      source = SoundBlockAddress(chunk, next_block);
      StoreU32(player + mf::kLastBlock, next_block);
    } else if (state == 4) {
      // State 4 has no further chunk, so silence fills the ring until the video ends.
      source = player + mf::kSilence;
    } else if (!ReadDone(player)) {
      // The next chunk is late: the movie does not stall for it but ends, with silence in the ring
      // and the rest of the sound faded out.
      source = player + mf::kSilence;
      StoreF32(player + mf::kEndTimer, 0.0f);
      StoreU32(player + mf::kState, 5);
      SetMovieSoundLevel(0.0f, ConstF32(movie_const::kLateSoundFade), kMovieSoundBlock);
    } else {
      const std::uint32_t other = LoadU32(player + mf::kSoundChunk) ^ 1u;
      const std::uint32_t next_chunk = Chunk(player, other);
      if (!ChunkInRange(next_chunk, 1)) {
        source = player + mf::kSilence;
        EndWhilePlaying(player);
      } else {
        source = SoundBlockAddress(next_chunk, 0);
        StoreU32(player + mf::kSoundChunk, other);
        StoreU32(player + mf::kLastBlock, 0);
      }
    }
    SendSoundAndToggle(player, source);
  }

  // End of the chunk's video.
  const std::uint32_t now = LoadU32(player + mf::kState);
  // The state was read again because the skip or the refill above may have moved it to 5; then
  // none of the branches fits and the drain takes over in the next step.
  if (sce::IsMpegStreamEnded(player + mf::kMpeg) != 0) {
    if (now == 4) {
      StoreF32(player + mf::kEndTimer, 0.0f);
      StoreU32(player + mf::kState, 5);
    } else if (now == 3 && !ReadDone(player)) {
      // As with the sound, a chunk still unread when the video needs it ends the movie.
      StoreF32(player + mf::kEndTimer, 0.0f);
      StoreU32(player + mf::kState, 5);
      SetMovieSoundLevel(0.0f, ConstF32(movie_const::kLateVideoFade), kMovieSoundBlock);
    } else if (now == 3) {
      const std::uint32_t current = LoadU32(player + mf::kVideoChunk) ^ 1u;
      const std::uint32_t chunk = Chunk(player, current);
      if (!ChunkInRange(chunk, sound ? 1 : 0)) {
        EndWhilePlaying(player);
        return 0;
      }
      StoreU32(player + mf::kVideoChunk, current);
      const std::uint32_t ctx = player + mf::kMpeg;
      // The decoder has reached the end of its data; it is reset before it gets the data of the
      // next chunk.
      sce::ResetMpegContext(ctx);
      sce::SetMpegData(ctx, chunk + kChunkVideo, static_cast<std::int32_t>(LoadU32(chunk + kChunkVideoBytes)));
      // The buffer just decoded is free for video again, so the following chunk is read into it;
      // size 0 marks the current one as the last.
      const std::uint32_t next_size = LoadU32(chunk + kChunkNextSize);
      if (next_size == 0) {
        StoreU32(player + mf::kState, 4);
      } else if (!QueueChunkRead(player, Chunk(player, current ^ 1u), next_size)) {
        EndWhilePlaying(player);
      }
    }
  }
  return 0;
}

std::int32_t StepDrain(std::uint32_t player) {
  // The ring keeps running during the drain, so due halves are overwritten with silence; the last
  // sound would otherwise repeat.
  if (HalfDue(player) >= 0) SendSoundAndToggle(player, player + mf::kSilence);
  const float timer = FpuAdd(LoadF32(player + mf::kEndTimer), ConstF32(movie_const::kDrainStep));
  StoreF32(player + mf::kEndTimer, timer);
  const double drain = std::bit_cast<double>(LoadU64(movie_const::kDrainTime));
  // The longer of the two waits decides: the drain time has to pass and the last queued read has
  // to be done, however late it comes.
  if (!(static_cast<double>(timer) > drain) || !ReadDone(player)) return 0;
  StopMovieSound(kMovieSoundBlock);
  StoreF32(player + mf::kEndTimer, 0.0f);
  StoreU32(player + mf::kState, 6);
  return 0;
}

std::int32_t StepClosing(std::uint32_t player) {
  if (HasSound(player)) {
    const float timer = FpuAdd(LoadF32(player + mf::kEndTimer), ConstF32(movie_const::kCloseStep));
    StoreF32(player + mf::kEndTimer, timer);
    if (LoadS32(kMovieSoundBlock + ms::kRunning) != 0 && static_cast<std::int32_t>(GetPcmInputHalf()) >= 0 &&
        timer < 2.0f)
      return 0;
    SetMovieSoundHalfSize(kMovieSoundBlock, 0);
  }
  StoreU32(player + mf::kState, 7);
  // -1 stands for a skip or a chunk that could not be used or queued; 1 for a movie that ran out,
  // which includes one whose next chunk came late.
  return LoadU32(player + mf::kEnding) != 0 ? -1 : 1;
}

std::int32_t RunPlayback(std::uint32_t player, bool skip) {
  const std::uint32_t state = LoadU32(player + mf::kState);
  switch (state) {
    case 0:
    case 1:
    case 2:
      return StepOpening(player, state, skip);
    case 3:
    case 4:
      return StepPlaying(player, state, skip);
    case 5:
      return StepDrain(player);
    case 6:
      return StepClosing(player);
    default:
      return 1;
  }
}

// The picture upload chain: per column the strip's transfer into the texture
// and its sprite.
void UploadAndDrawPicture(std::uint32_t player) {
  const std::uint32_t ctx = player + mf::kMpeg;
  const std::uint32_t picture = LoadU32(player + mf::kPicture);
  sce::GetMpegPicture(ctx, picture, kMovieMacroblocks);
  const std::int32_t w = LoadS32(ctx + 0);
  const std::int32_t h = LoadS32(ctx + 4);
  const std::uint64_t alpha =
      LoadU32(player + mf::kEnding) != 0 && LoadF32(player + mf::kEndDuration) <= 0.0f ? 0 : 128;
  const std::uint64_t texture = LoadU32(kMovieTextureWord);

  const std::int32_t rows = h / 16;
  // A column is 16 pixels wide at 4 bytes each, so a line takes 4 quadwords: 448 lines make 1792,
  // which fits one IMAGE piece.
  const std::uint32_t image_qwc = h > 0 ? 4u * static_cast<std::uint32_t>(h) : 0;
  const std::uint32_t pieces = (image_qwc + kImagePiece - 1) / kImagePiece;
  std::int32_t columns = w / 16;
  // Only the columns whose macroblocks the decoder can have written, and only
  // as many as the packet buffer holds.
  const std::int32_t written = rows > 0 ? kMovieMacroblocks / rows : kMovieMacroblocks;
  // Each piece costs three quadwords: the IMAGE tag, the refs tag and the next cnt tag. With one
  // piece a column is counted as 17. The 8 taken off below cover the chain's opening.
  const std::uint32_t per_column = 1 + 5 + 3 * pieces + 4 + 4;
  const auto fitting = static_cast<std::int32_t>((kMoviePacketBytes / 16 - 8) / per_column);
  if (columns > written || columns > fitting) {
    LogOnce("movie:picture-size", platform::kLogWarn, "game",
            "movie: a %d x %d picture has more columns than the picture or packet buffer holds; the rest is not drawn",
            w, h);
    columns = std::min(written, fitting);
  }
  if (columns < 0) columns = 0;

  const std::uint32_t packets = LoadU32(player + mf::kPackets);
  // The picture is centred in 640 x 448 and then moved by the player's x and y: a width of 320
  // starts at 160.
  const std::int32_t x_base = WrapAdd(LoadS32(player + mf::kX), (640 - w) / 2);
  const std::int32_t y0 = WrapAdd(WrapMul(WrapAdd(LoadS32(player + mf::kY), (448 - h) / 2), 16), kScreenY);

  std::uint32_t tag = packets;  // the open cnt tag
  GifWriter g{packets + 16};
  // The cnt tag's length is known only when its run ends, so its place is left open and filled in
  // here: the quadwords between the tag and the write position, without the tag itself.
  auto close_cnt = [&](std::uint64_t id) {
    const std::uint64_t qwc = (g.at - tag - 16) / 16;
    StoreU64(tag, id | qwc);
    StoreU64(tag + 8, 0);
  };
  // With no column to follow, this packet has to carry the end mark itself.
  g.AdTag(3, columns == 0);
  g.Ad(gs_reg::kTest1, kTestMovie);
  g.Ad(gs_reg::kAlpha1, kAlphaFix128);
  g.Ad(gs_reg::kTex1_1, 0);
  for (std::int32_t i = 0; i < columns; ++i) {
    g.AdTag(4, false);
    g.Ad(gs_reg::kBitbltbuf, std::uint64_t{1} << 16 | texture << 32 | std::uint64_t{1} << 48);
    g.Ad(gs_reg::kTrxpos, 0);
    g.Ad(gs_reg::kTrxreg, 16 | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(h)) & 0xFFF) << 32);
    g.Ad(gs_reg::kTrxdir, 0);
    // The picture is read in columns of macroblocks, top to bottom, 16 x 16 x 4 = 1024 bytes each.
    // At 28 rows column 2 starts 57344 bytes in.
    std::uint32_t source = picture + static_cast<std::uint32_t>(i) * static_cast<std::uint32_t>(rows) * 1024u;
    for (std::uint32_t left = image_qwc; left > 0;) {
      const std::uint32_t piece = left > kImagePiece ? kImagePiece : left;
      g.Tag(piece, false, kGifImage, 0, 0);
      close_cnt(kDmaCnt);
      // The pixels are not copied into the packet: the refs tag makes the DMA fetch them from the
      // picture buffer, right after the IMAGE tag that ends the cnt run.
      StoreU64(g.at, kDmaRefs | piece | std::uint64_t{source & 0x7FFFFFF0u} << 32);
      StoreU64(g.at + 8, 0);
      tag = g.at + 16;
      g.at = tag + 16;
      source += 16 * piece;
      left -= piece;
    }
    g.AdTag(3, false);
    // The columns share one texture address, so the texture cache must be flushed or the sprite
    // could show texels of the column before.
    g.Ad(gs_reg::kTexflush, 0);
    g.Ad(gs_reg::kTex0_1, texture | kTex0Strip);
    g.Ad(gs_reg::kPrim, kStripPrim);
    // Lowest digit first: RGBAQ, then UV and XYZ2 for each corner. Five 64-bit words leave half a
    // quadword, which Align fills.
    g.Tag(1, true, kGifRegList, 5, 0x53531);
    const std::int32_t x0 = WrapAdd(WrapMul(WrapAdd(x_base, 16 * i), 16), kScreenX);
    g.Word(128 | 128 << 8 | 128 << 16 | alpha << 24);
    g.Word(UvWord(0, 0));
    g.Word(XyWord(x0, y0));
    g.Word(UvWord(16 * 16, static_cast<std::uint32_t>(h) * 16));
    g.Word(XyWord(WrapAdd(x0, 256), WrapAdd(y0, WrapMul(h, 16))));
    g.Align();
  }
  close_cnt(kDmaEnd);
  // Bit 29 selects the uncached view of memory on the EE; the DMA controller takes the address
  // without it.
  sce::SendDmaChain(sce::GetDmaChannel(kGifChannel), packets & 0xDFFFFFFFu);
  StoreU32(player + mf::kShown, LoadU32(player + mf::kShown) + 1);
}

// Stops every channel whose music or track the movie started and still marks.
void StopMovieMusic(std::uint32_t request) {
  const std::uint32_t entry = MovieEntry(LoadS32(request + mr::kMovie));
  const std::uint32_t p = LoadU32(LoadU32(kMusicPairWord)) & 1u;
  StoreU32(kMovieMusicStateWord, 0);
  if (entry == 0) return;
  // Music pair 0 uses channels 0 and 4, pair 1 uses channels 1 and 2, the same choice as OpenMovie
  // makes.
  const std::uint32_t channels[2] = {p, p != 0 ? 2u : 4u};
  const bool started[2] = {LoadS32(entry + movie_entry::kMusic) != -1, LoadS32(entry + movie_entry::kTrack) != -1};
  for (int k = 0; k < 2; ++k) {
    const std::uint32_t record = StreamChannelAddress(channels[k]);
    // HandOverMovieMusic clears the mark, so music that has been handed over is not stopped here
    // when the movie ends.
    if (!started[k] || LoadU32(record + kChannelMarkField) == 0) continue;
    StoreU32(record + kChannelMarkField, 0);
    StopStreams(1u << channels[k]);
  }
}

// Playback has begun: the music started with the movie outlives it.
void HandOverMovieMusic(std::uint32_t request) {
  const std::uint32_t entry = MovieEntry(LoadS32(request + mr::kMovie));
  const std::uint32_t p = LoadU32(LoadU32(kMusicPairWord)) & 1u;
  if (entry != 0) {
    const std::uint32_t channels[2] = {p, p != 0 ? 2u : 4u};
    const bool started[2] = {LoadS32(entry + movie_entry::kMusic) != -1, LoadS32(entry + movie_entry::kTrack) != -1};
    for (int k = 0; k < 2; ++k) {
      if (!started[k]) continue;
      StoreU32(StreamChannelAddress(channels[k]) + kChannelMarkField, 0);
      SetStreamFade(0.0f, static_cast<std::int32_t>(channels[k]), 255, 255, 1);
    }
  }
  StoreU32(kMovieMusicStateWord, 0);
}

void SetDrawPage(std::uint32_t mc, std::uint32_t page) {
  // These are the FRAME values of both drawing contexts; the low 9 bits are the page, and the rest
  // stays.
  for (const std::uint32_t f : {display_field::kDrawFrame1, std::uint32_t{336}})
    StoreU64(mc + f, (LoadU64(mc + f) & ~std::uint64_t{0x1FF}) | page);
}

void SwapMovieFrames() {
  const std::uint32_t mc = MainContextAddress();
  const std::uint64_t dispfb = LoadU64(mc + display_field::kDispfb);
  // The page shown and the page drawn to are set apart: with page 0 on display, this shows page
  // 140 and draws into page 0.
  const bool showing_back = (dispfb & 0x1FF) == kFramePage;
  StoreU64(mc + display_field::kDispfb, (dispfb & ~std::uint64_t{0x1FF}) | (showing_back ? 0 : kFramePage));
  SetDrawPage(mc, showing_back ? kFramePage : 0);
}

// Busy-waits on EE timer 0 until it reaches `count`, one poll budget unit per poll.
void WaitTimer0(std::uint32_t count) {
  while (sce::ReadEeRegisterByIndex(kTimerCount) < count) sce::SpendPollBudget();
}

}  // namespace

// Display of the movie scene: a 640 x 448 picture, the clear mode and the
// display-control flags given.
void SetMovieSceneDisplay(std::uint8_t clear_mode, std::uint16_t flags) {
  const std::uint32_t mc = MainContextAddress();
  StoreU16(mc + display_field::kDrawWidth, kMovieDisplayWidth);
  StoreU16(mc + display_field::kDrawHeight, kMovieDisplayHeight);
  StoreU16(mc + display_field::kDisplayWidth, kMovieDisplayWidth);
  StoreU16(mc + display_field::kDisplayHeight, kMovieDisplayHeight);
  for (std::uint32_t b = 120; b <= 124; ++b) guest::StoreU8(mc + b, 0);
  guest::StoreU8(mc + display_field::kZPsm, 49);
  guest::StoreU8(mc + display_field::kDepthTest, 1);
  guest::StoreU8(mc + display_field::kClearMode, clear_mode);
  StoreU16(mc + display_field::kFlags, flags);
  SetupDisplayEnv();
}

// Frame set-up: display page 0, the given draw page, depth writes masked.
void SetupMovieFrame(std::uint32_t page) {
  const std::uint32_t mc = MainContextAddress();
  StoreU64(mc + display_field::kDispfb, LoadU64(mc + display_field::kDispfb) & ~std::uint64_t{0x1FF});
  for (const std::uint32_t z : {display_field::kDrawZbuf1, std::uint32_t{352}})
    StoreU64(mc + z, LoadU64(mc + z) | std::uint64_t{1} << 32);
  // The width is in units of 64 pixels, 640 giving 10. It comes from the display fields, so
  // SetMovieSceneDisplay has to run first.
  const std::uint64_t fbw = (LoadU16(mc + display_field::kDrawWidth) / 64u) & 0x3Fu;
  const std::uint64_t psm = guest::LoadU8(mc + display_field::kDrawPsm) & 0x3Fu;
  const std::uint64_t frame = fbw << 16 | psm << 24 | (page & 0x1FFu);
  StoreU64(mc + display_field::kDrawFrame1, frame);
  StoreU64(mc + 336, frame);
}

// Waits for the even field; a display that is not interlaced has none, so
// two fields are the most it waits.
void WaitMovieEvenField() {
  for (int tries = 0; tries < 2; ++tries)
    if (sce::WaitVblankField(0) == 0) return;
}

void OpenMovie(std::uint32_t request) {
  const std::int32_t movie = LoadS32(request + mr::kMovie);
  const std::uint32_t entry = MovieEntry(movie);
  const std::int32_t file = entry != 0 ? LoadS32(entry + movie_entry::kFile) : -1;
  if (entry == 0 || file < 0 || static_cast<std::uint32_t>(file) >= kCdFileCount) {
    LogOnce("movie:entry-range", platform::kLogWarn, "game", "movie %d: outside the movie table or its file table; not played",
            movie);
    StoreU32(request + mr::kFlags, mr::kNoSoundFlag);
    StoreF32(request + mr::kLevel, 0.0f);
    StoreF32(request + mr::kSkipFade, 0.0f);
    StoreU32(request + mr::kShown, 0);
    // A player word of 0 makes the next MovieStep return -1, so a movie that cannot be opened ends
    // in the normal way.
    StoreU32(kMoviePlayerWord, 0);
    return;
  }
  const std::uint32_t no_sound = LoadU32(entry + movie_entry::kNoSound);
  // The flags are replaced, not added to, so a skip requested before the movie opened has no
  // effect.
  StoreU32(request + mr::kFlags, no_sound);
  StoreF32(request + mr::kLevel, no_sound == 0 ? 1.0f : 0.0f);
  StoreF32(request + mr::kSkipFade, 0.0f);
  StoreU32(request + mr::kShown, 0);

  if (LoadU32(kMovieMusicStateWord) == 0) {
    const std::uint32_t p = LoadU32(LoadU32(kMusicPairWord)) & 1u;
    const std::int32_t music = LoadS32(entry + movie_entry::kMusic);
    if (music != -1) {
      // The mark is set before the music starts; it is what lets StopMovieMusic find the channel
      // if the movie ends early.
      StoreU32(StreamChannelAddress(p) + kChannelMarkField, 1);
      PlayMusic(static_cast<std::int32_t>(p), static_cast<std::uint32_t>(music));
      StoreU32(kMovieMusicStateWord, 1);
    }
    const std::int32_t track = LoadS32(entry + movie_entry::kTrack);
    if (track != -1) {
      const std::uint32_t channel = p != 0 ? 2 : 4;
      StoreU32(StreamChannelAddress(channel) + kChannelMarkField, 1);
      PlayStreamTrack(static_cast<std::int32_t>(channel), LoadU32(entry + movie_entry::kStreamFile),
                      static_cast<std::uint32_t>(track));
      StoreU32(kMovieMusicStateWord, 1);
    }
  }
  const std::uint32_t location = static_cast<std::uint32_t>(GetCdFileLocation(static_cast<std::uint32_t>(file)));
  StoreU32(kMovieFileSectorWord, location);

  // The work-area allocator: 64-byte aligned blocks in order, 0 once one
  // would pass the area.
  const std::uint32_t base = LoadU32(request + mr::kWorkArea);
  std::uint32_t used = 0;
  auto alloc = [&](std::uint32_t n) -> std::uint32_t {
    if (std::uint64_t{used} + n > kMovieWorkAreaBytes) return 0;
    const std::uint32_t at = base + used;
    // A block of 100 bytes at offset 0 moves the next one to 128. The rounding keeps blocks
    // aligned only if the base itself is aligned to 64, which SceneMovie asks of the arena.
    used = (used + n + 63u) & ~63u;
    return at;
  };
  const std::uint32_t player = alloc(mf::kSize);
  StoreU32(kMoviePlayerWord, player);
  if (player != 0) {
    guest::GuestMemory::Instance().Fill(player, 0, mf::kSize);
    const std::uint32_t a = alloc(kMovieReadBufferBytes);
    const std::uint32_t b = alloc(kMovieReadBufferBytes);
    StoreU32(player + mf::kBufferA, a);
    StoreU32(player + mf::kBufferB, b);
    StoreU32(player + mf::kChunks, a);
    StoreU32(player + mf::kChunks + 4, b);
    StoreU32(player + mf::kDecoderWork, alloc(kMovieDecoderWorkBytes));
    const std::uint32_t given = LoadU32(request + mr::kPicture);
    StoreU32(player + mf::kPicture, given != 0 ? given : alloc(kMoviePictureBytes));
    StoreU32(player + mf::kPackets, alloc(kMoviePacketBytes));
    StoreS32(player + mf::kX, LoadS32(request + mr::kX));
    StoreS32(player + mf::kY, LoadS32(request + mr::kY));
    StoreF32(player + mf::kLevel, LoadF32(request + mr::kLevel));
    StoreU32(player + mf::kNoSound, LoadU32(request + mr::kFlags) & 1u);
    StoreU32(player + mf::kFirstSector, location);
    StoreS32(player + mf::kReadBase, -1);
  }
  StoreU32(kMovieTextureWord, kMovieTextureBlock);
  ClearReverbDepths();
}

std::int32_t MovieStep(std::uint32_t request, std::int32_t skip) {
  const std::uint32_t player = Player();
  if (player == 0) return -1;
  // Copied on each step before playback runs, so that a skip pressed in this frame already uses
  // its own fade time.
  StoreF32(player + mf::kSkipFade, LoadF32(request + mr::kSkipFade));
  const std::int32_t r = RunPlayback(player, skip != 0);
  // Read after the step: a movie that starts playing in this step draws at once, one that has gone
  // to the drain no longer does.
  const std::uint32_t state = LoadU32(player + mf::kState);
  if (state == 3 || state == 4) UploadAndDrawPicture(player);
  if (r != 0) {
    StoreU32(kMoviePlayerWord, 0);
    StopMovieMusic(request);
    return r;
  }
  StoreU32(request + mr::kShown, LoadU32(player + mf::kShown));
  const std::uint32_t music = LoadU32(kMovieMusicStateWord);
  // A movie of one chunk starts its playback in state 4, never passing 3.
  if (music == 1 && (state == 3 || state == 4)) {
    StoreU32(kMovieMusicStateWord, 2);
  } else if (music == 2) {
    HandOverMovieMusic(request);
  }
  return 0;
}

void StepMovieSoundFade() {
  const std::uint32_t block = kMovieSoundBlock;
  if (LoadU32(block + ms::kFading) == 0) return;
  const float elapsed = LoadF32(block + ms::kElapsed);
  const float duration = LoadF32(block + ms::kDuration);
  if (elapsed > duration) {
    StoreU32(block + ms::kFading, 0);
    StoreU32(block + ms::kLevel, LoadU32(block + ms::kTarget));
  } else {
    const auto level = static_cast<float>(LoadS32(block + ms::kLevel));
    const auto target = static_cast<float>(LoadS32(block + ms::kTarget));
    // Each step mixes from the level stored by the step before, not from the level at the start,
    // so the fade runs ahead of a straight line. From 0 to 100 over 1 second, a step at 0.5 gives
    // 50 and the next at 0.75 gives 87.
    const float mixed = FpuDiv(FpuAdd(FpuMul(FpuSub(duration, elapsed), level), FpuMul(elapsed, target)), duration);
    const std::int32_t value = FpuFloatToInt(mixed);
    StoreS32(block + ms::kLevel, value);
    // A level of 0x5FFF gives volume 255.
    const std::int32_t v = WrapMul(value, 255) / 0x5FFF;
    SetPcmInputVolume(0, v, v);
  }
  StoreF32(block + ms::kElapsed, FpuAdd(elapsed, ConstF32(movie_const::kFadeStep)));
}

std::int32_t SetMovieSoundLevel(float level, float seconds, std::uint32_t block) {
  // Written so that NaN fails the test too.
  if (!(level >= 0.0f && level <= 1.0f)) return -1;
  // A new fade starts from the target of the one it replaces, not from the level reached.
  if (LoadU32(block + ms::kFading) != 0) {
    StoreU32(block + ms::kLevel, LoadU32(block + ms::kTarget));
    StoreU32(block + ms::kFading, 0);
  }
  const std::int32_t target = FpuFloatToInt(FpuMul(level, ConstF32(movie_const::kLevelScale)));
  StoreS32(block + ms::kTarget, target);
  if (seconds <= 0.0f) {
    StoreS32(block + ms::kLevel, target);
    const auto b = static_cast<std::uint8_t>(FpuFloatToInt(FpuMul(level, 255.0f)));
    SetPcmInputVolume(0, b, b);
  } else {
    StoreU32(block + ms::kFading, 1);
    StoreF32(block + ms::kElapsed, 0.0f);
    StoreF32(block + ms::kDuration, seconds);
  }
  return 0;
}

std::int32_t SendMovieSoundBlock(std::uint32_t block, std::uint32_t source, std::int32_t half) {
  const std::uint32_t ring = LoadU32(block + ms::kRing);
  if (ring == 0) return -1;
  const std::uint32_t size = LoadU32(block + ms::kHalfSize);
  GuestFrame transfer(16);
  StoreU32(transfer.at(0), source);
  StoreU32(transfer.at(4), half == 1 ? ring + size : ring);
  StoreU32(transfer.at(8), size);
  StoreU32(transfer.at(12), 0);
  StoreS32(block + ms::kDmaId, sce::sceSifSetDma(transfer.at(0), 1));
  return 0;
}

void StopMovieSound(std::uint32_t block) {
  if (LoadU32(block + ms::kRunning) == 0) return;
  StoreS32(block + ms::kSpuId, QueueSpuTransfer(0, 0, 0));
  StoreU32(block + ms::kRunning, 0);
}

void SetMovieSoundHalfSize(std::uint32_t block, std::int32_t size) {
  StoreS32(block + ms::kHalfSize, size);
  // The ring address is the first word of stream channel 0's record. Size 0 leaves the old address
  // in place.
  if (size != 0) StoreU32(block + ms::kRing, LoadU32(StreamChannelAddress(0)));
}

void ResetMoviePlayers() {
  for (const std::uint32_t block : {kMovieSoundBlock, kMovieSoundBlock2}) {
    SetPcmInputVolume(0, 0, 0);
    for (const std::uint32_t f : {ms::kLevel, ms::kRunning, ms::kRing, ms::kHalfSize, ms::kDmaId, ms::kFading})
      StoreU32(block + f, 0);
  }
  sce::WriteEeRegisterByIndex(kTimerMode, kTimerHblankCounting);
  StoreU32(kMovieMusicStateWord, 0);
}

void EndMovieRequest(std::uint32_t request) {
  StoreU32(request + mr::kPicture, 0);
  StoreU32(request + mr::kFlags, 0);
  InitReverb();
}

void RequestMovieSkip(float seconds) {
  const std::uint32_t request = MovieRequestRecord();
  StoreF32(request + mr::kSkipFade, seconds);
  StoreU32(request + mr::kFlags, LoadU32(request + mr::kFlags) | mr::kSkipFlag);
}

void EndMovieFrame() {
  guest::EntryCountHook(kMenuMovieFrameHook);
  SwapMovieFrames();
  // ClearMovieTimer must have run earlier in the frame; a count still above 280 would end the wait
  // at once.
  WaitTimer0(kMenuMovieFrameHblanks);
  const std::uint32_t counter = MainContextAddress() + scene_field::kFrameCount;
  StoreU32(counter, LoadU32(counter) + 1);
}

void ClearMovieTimer() { sce::WriteEeRegisterByIndex(kTimerCount, 0); }

void FadeOutMovieStreams(float seconds) {
  for (std::int32_t channel = 2; channel <= 5; ++channel) SetStreamFade(seconds, channel, 0, 0, 2);
}

guest::GuestCallResult* SceneMovie(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  const std::uint32_t mc = MainContextAddress();
  const std::uint32_t request = MovieRequestRecord();
  if ((LoadU32(mc + kNewlyPressedPort0) & kSkipButton) != 0) RequestMovieSkip(1.0f);
  const std::uint16_t step = LoadU16(mc + scene_field::kStep);
  switch (step) {
    case 0:
      StoreU32(request + mr::kWorkArea, ArenaAlloc(kMovieWorkAreaBytes, 64));
      StoreU32(request + mr::kShown, 0);
      SetMovieSceneDisplay(2, kStillDisplayFlags);
      StoreU16(mc + scene_field::kStep, static_cast<std::uint16_t>(step + 1));
      SetupMovieFrame(0);
      break;
    case 1:
      ArenaPushMark();
      sce::WriteEeRegisterByIndex(kTimerMode, kTimerHblankCounting);
      SetMovieSceneDisplay(0, kPlayDisplayFlags);
      SetupMovieFrame(kFramePage);
      OpenMovie(request);
      WaitMovieEvenField();
      StoreU16(mc + scene_field::kStep, static_cast<std::uint16_t>(step + 1));
      break;
    case 2: {
      // The count runs from here, so the time the decoder takes is part of the 300 lines and not
      // added to them.
      sce::WriteEeRegisterByIndex(kTimerCount, 0);
      const std::int32_t r = MovieStep(request, static_cast<std::int32_t>((LoadU32(request + mr::kFlags) >> 1) & 1u));
      StepMovieSoundFade();
      WaitTimer0(kMovieFrameHblanks);
      // The frames are still swapped when the movie ends, and step 3 cleans up on the next call.
      if (r != 0) StoreU16(mc + scene_field::kStep, static_cast<std::uint16_t>(step + 1));
      SwapMovieFrames();
      break;
    }
    case 3:
      EndMovieRequest(request);
      StoreU16(mc + display_field::kFlags, kEndDisplayFlags);
      ArenaPopMark();
      SetSceneRequestFlags(kRequestReturn);
      break;
    default:
      break;
  }
  return result;
}

guest::GuestCallResult* SceneMenuEntry(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  // The same lookup as on the title page, here with the fixed arguments 0 and 1, and stored before
  // the jump so that the target page finds it.
  guest::StoreU8(LoadU32(kMissionContextWord) + 39, static_cast<std::uint8_t>(LookupMissionNumber(0, 1)));
  GotoMenuPage(4);
  return result;
}

}  // namespace tavo::game
