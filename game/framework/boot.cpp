#include "framework/boot.h"

#include <utility>

#include "dma.h"
#include "framework/arena.h"
#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "frontend/game_options.h"
#include "frontend/movie_player.h"
#include "saving/memory_card_layer.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "input/pad_layer.h"
#include "ps2_float.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "sif_rpc.h"
#include "sound/sound.h"
#include "translated_registry.h"

namespace tavo::game {

using guest::LoadU32;
using guest::StoreU32;
using guest::StoreU8;

namespace {

std::uint32_t Context(std::uint32_t offset) { return MainContextAddress() + offset; }

// One frame of waiting for the CD loader: a service step, then the frame's
// vertical-sync wait.
void ServiceOneFrame() {
  ServiceCdLoader();
  sce::WaitVblankField(0);
}

void WaitForArchiveFile() {
  while (!IsArchiveFileLoaded()) ServiceOneFrame();
}

// The start-up archive entry begins with a count and a table of offsets; the
// main context keeps the addresses of its first sub-files. An offset from the
// disc that points past the entry's block is kept as the game keeps it (every
// later read goes through guest memory) and reported once.
void StoreStartupFiles(std::uint32_t block, std::uint32_t block_bytes) {
  const auto count = static_cast<std::int32_t>(LoadU32(block));
  std::int32_t kept = count;
  if (count > static_cast<std::int32_t>(kStartupFileCount)) {
    LogOnce("boot:startup-files", platform::kLogWarn, "game",
            "start-up archive entry lists %d files: the main context keeps the first %u", count, kStartupFileCount);
    kept = static_cast<std::int32_t>(kStartupFileCount);
  }
  for (std::int32_t i = 0; i < kept; ++i) {
    const auto at = static_cast<std::uint32_t>(i);
    const std::uint32_t offset = LoadU32(block + 4u + 4u * at);
    if (offset >= block_bytes)
      LogOnce("boot:startup-file-offset", platform::kLogWarn, "game",
              "start-up archive entry: file %d at offset %u lies past the entry's %u bytes", i, offset, block_bytes);
    StoreU32(Context(scene_field::kStartupFiles + 4u * at), block + offset);
  }
}

}  // namespace

void InitMissionContext() {
  const std::uint32_t m = kMissionContextBlock;
  StoreU32(kMissionContextPointerWord, m);
  for (std::uint32_t player = 0; player < 2; ++player) {
    StoreU8(m + 16u * player + 0, 2);
    StoreU8(m + 16u * player + 1, 0);
    StoreU8(m + 16u * player + 2, static_cast<std::uint8_t>(player));
    StoreU8(m + 16u * player + 3, 0);
  }
  constexpr std::uint32_t kPlayerBlock = 0x2BBC90u;
  StoreU32(m + 32, kPlayerBlock);
  StoreU32(kPlayerBlock + 0, 0);
  StoreU32(kPlayerBlock + 4, 0);
  StoreU32(kPlayerBlock + 8, 0);
  StoreU32(kPlayerBlock + 32, 0);
  constexpr std::uint8_t kBytes[10] = {0, 1, 0, 1, 2, 1, 0, 0, 0, 0};  // +36..+45
  for (std::uint32_t i = 0; i < 10; ++i) StoreU8(m + 36 + i, kBytes[i]);
}

void FillRandomTable() {
  for (std::uint32_t i = 0; i < kRandomTableEntries; ++i) {
    const auto r = static_cast<std::int32_t>(sce::GuestRandom());
    const float x = guest::FpuFlushDenormal(guest::FpuFromDouble(static_cast<double>(r)));
    guest::StoreF32(kRandomTable + 4u * i, guest::FpuFromDouble(static_cast<double>(x) * 4.656612873077393e-10));
  }
}

void RunGameStartup() {
  // 1. The executable's global constructors.
  sce::RunGlobalConstructors();

  // 2. The main context: flags, request and scene fields, packets.
  StoreU32(kMainContextBlock, 0);
  StoreU32(kMainContextPointerWord, kMainContextBlock);
  guest::GuestMemory::Instance().Fill(Context(scene_field::kRequestFlags), 0, 12);
  guest::GuestMemory::Instance().Fill(Context(scene_field::kSceneWork), 0, 24);
  ClearPacketBufferPair(Context(packet_field::kBufferPair));
  ClearPacketList(Context(packet_field::kGifList));
  ClearPacketList(Context(packet_field::kVif1List));

  // 3. The console's IOP reset, synchronisation and CD initialisation calls
  // have no effect here and are left out.

  // 4. IOP modules, in the table's order. The port's loader always succeeds;
  // a failed load would be tried again in the next frame.
  for (const std::uint32_t path : kIopModulePaths)
    while (sce::LoadIopModule(path) < 0) sce::WaitVblankField(0);

  // 5-8. DMA, work arena, mission context, settings, random generator.
  sce::ResetDmaChannels(1);
  ArenaInit();
  InitMissionContext();
  ResetGameSettings();
  if (guest::GetGameAdaptationFlags()->flags[0] != 0)
    StoreU8(kOptionFlagByte, static_cast<std::uint8_t>(guest::LoadU8(kOptionFlagByte) | 1u));
  sce::SeedGuestRandom(1);
  sce::SeedGuestRandom(123456789);

  // 9-10. The random table and its read index.
  FillRandomTable();
  StoreU32(kRandomTableIndex, 0);

  // 11-12. CD loader, memory-card layer.
  InitCdLoader(kCdLoaderState, kCdTocBuffer, kCdLoaderThird);
  ResolveCdFileTable();
  InitMemoryCardLayer(GetMemoryCardWork());

  // 13. Sound driver and streams.
  while (InitSoundDriver() == 0) {
  }
  InitStreams();
  ResetMusicQueue();
  SetSoundDriverInitWord(LoadU32(kSoundDriverInitWord));
  ResetSoundEvents();
  ClearPlayerSoundLists();
  InitSoundVolumes();
  InitReverb();

  // 14-16. Movie players, options, display.
  ResetMoviePlayers();
  ApplyOptionSettings();
  StoreU32(Context(scene_field::kFlags), LoadU32(Context(scene_field::kFlags)) | kFlagSceneChanged);
  InitDisplay();

  // 17. The data archive's table of contents: two sectors of CD file 2.
  const std::uint32_t toc_ticket = QueueCdRead(1, GetCdFileLocation(2), 0, TocBlockAddress(0), 0, 2, -1);
  while (GetCdQueueDoneTicket(1) < toc_ticket) ServiceOneFrame();

  // 18-19. The start-up archive entry and its sub-files.
  // (A block the arena could not give was not loaded: nothing to wait for,
  // and the main context keeps no sub-files.)
  const std::uint32_t startup_block = ArenaAllocLoad(0);
  if (startup_block != 0) {
    WaitForArchiveFile();
    StoreStartupFiles(startup_block, ArchiveFileLoadSize(0));
  }

  // 20. Music streams and their header table.
  for (std::uint32_t i = 0; i < kStreamFiles; ++i) SetStreamFileSector(i, GetStreamFileLocation(i));
  LoadArchiveFile(kStreamHeaderMember, GetStreamHeaderAddress());
  WaitForArchiveFile();
  BuildStreamFileTable();

  // 21. Pads, DMA control; everything allocated so far stays for the run.
  PadInit();
  InitDmaControl();
  ArenaSaveTop();

  // 22. Start on an odd field.
  while (sce::WaitVblankField(0) == 0) {
  }
}

void RunMainLoopPass() {
  // 1. This frame's view-packet marks start empty; the last frame's are kept.
  guest::ViewPacketMarks& marks = guest::GetViewPacketMarks();
  std::swap(marks.current, marks.previous);
  marks.current.clear();

  // 2-3. Send the packets built in the previous pass; switch packet buffers.
  KickPacketList(1, Context(packet_field::kVif1List), 1);
  KickPacketList(2, Context(packet_field::kGifList), 0);
  StoreU32(Context(packet_field::kPacketPointer), SwapPacketBuffers(Context(packet_field::kBufferPair)));

  // 4-6. Pads, sound, the current scene.
  if (!(LoadU32(Context(scene_field::kFlags)) & kFlagNoPads)) PadUpdate();
  UpdateSoundDriver();
  UpdateStreams();
  RunSceneFrame();

  // 7. The pass's one vertical-sync wait, then the picture flip.
  const std::uint32_t field = WaitFrameVsync();
  sce::WriteEeRegisterByIndex(0, 0);
  FlipFrame(static_cast<std::int32_t>(field));

  // 8. Frame counters and the flags that last one frame.
  const std::uint32_t context = MainContextAddress();
  std::uint32_t flags = LoadU32(context + scene_field::kFlags);
  StoreU32(context + scene_field::kFrameCount, LoadU32(context + scene_field::kFrameCount) + 1u);
  if (!(flags & kFlagPaused))
    StoreU32(context + scene_field::kUnpausedFrames, LoadU32(context + scene_field::kUnpausedFrames) + 1u);
  if (flags & kFlagSceneChanged) {
    flags &= ~0x2700u;
  } else {
    if (flags & kFlagClear2500) flags &= ~0x2500u;
    if (flags & kFlagPauseNext) flags = (flags & ~kFlagPauseNext) | kFlagPaused;
  }
  StoreU32(context + scene_field::kFlags, flags);

  // 9. The CD loader's step of this frame.
  ServiceCdLoader();
}

std::int32_t GameMain() {
  RunGameStartup();
  // RunSceneFrame always returns 0: the loop ends only when the thread is
  // stopped (the vertical-sync wait throws) or the guest kernel's Exit ends it.
  for (;;) RunMainLoopPass();
}

void GameThreadEntry() {
  guest::SetGuestStackPointer(guest::kGuestStackStart);
  sce::Exit(GameMain());
}

}  // namespace tavo::game
