// The VAG stream header (the stream files' track tables) and the streams
// themselves come from the disc. The input gives, in order: the header's
// length (2 bytes, up to 16 KiB), six plays (channel, stream file, track or
// music entry; bit 7 of the channel byte plays a music entry instead of a
// track), four music entries of the game's data (16 bytes each: unused, track,
// successor, unused), then the header (per stream file an offset at +4 + 4i,
// the track table 4 bytes behind it: sector, length, channels, pitch, left
// and right volume per track), and the rest is the stream data the drive
// delivers. The stream client runs as in the game, frame by frame, over the
// real VAG and SOUND services and the mixer, reading the disc through the CD
// loader. Besides not crashing: every disc read lands inside IOP RAM and the
// reads of a frame stay few.
//
// A channel's played count (+44) is not checked against its length (+40):
// it is a copy of its service slot's count from the last reply, not a count
// of the channel's own. Channels 2 and 4 share slot 2 (3 and 5 slot 3), so a
// channel queued behind its partner's long track shows that track's count
// beside its own short length (the seed played_past_the_length: channel 4,
// length 255, shows slot 2's count of channel 2's 19200-byte track). A slot
// that goes straight into a queued play (a chained music entry) reports its
// count past the old total, rounded up to its half buffer, while the channel
// already holds the new track's length; and the reply is a frame old.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fake_cd_drive.h"
#include "framework/cd_loader.h"
#include "guest_memory.h"
#include "iop_services.h"
#include "sce_runtime.h"
#include "sound/sound.h"
#include "spu_mixer.h"
#include "synthetic_sound_tables.h"

using namespace tavo;
using namespace tavo::game;
namespace sa = sound_addr;
namespace sf = stream_field;

namespace {

constexpr std::uint32_t kStreamLsn = 3000;
constexpr std::uint32_t kVoiceList = 0x520000;
constexpr std::size_t kMaxHeader = 0x4000;
constexpr std::size_t kMaxStream = 0x40000;
constexpr int kFrames = 90;

constexpr std::uint32_t kGameData = 0x290000;
constexpr std::uint32_t kGameDataBytes = 0x2A0000;

void Check(bool ok) {
  if (!ok) std::abort();
}

void PlantSoundData() { test::PlantSyntheticSoundTables(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kFixed = 2 + 6 * 3 + 4 * 16;
  if (size < kFixed) return 0;
  const std::size_t header_bytes = std::min<std::size_t>((data[0] | data[1] << 8) % (kMaxHeader + 1), size - kFixed);
  const std::uint8_t* plays = data + 2;
  const std::uint8_t* music = data + 20;
  const std::uint8_t* header = data + kFixed;
  const std::uint8_t* stream = header + header_bytes;
  const std::size_t stream_bytes = std::min(kMaxStream, size - kFixed - header_bytes);

  // The game's data the harness and the sound layer use lie in one range
  // (CD loader, file table, sound layer, tables of contents): cleared per
  // input, far quicker than all of guest RAM.
  guest::GuestMemory::Instance().Fill(kGameData, 0, kGameDataBytes);
  std::memset(sce::IopRam::Instance().Data(), 0, sce::IopRam::kSize);
  // One mixer for the process, put back as new for each input: allocating
  // its sound RAM afresh took a large part of each input's time.
  static const auto mixer = std::make_unique<platform::audio::SpuMixer>();
  mixer->Reset();
  auto& services = sce::SceRuntime::Instance().rpc_services;
  services.clear();
  services.push_back(platform::iop::MakeSoundService(mixer.get(), sce::MakeIopRamFetch()));
  services.push_back(platform::iop::MakeVagService(mixer.get(), sce::MakeIopRamFetch()));
  PlantSoundData();

  test::FakeCdDrive drive;
  InitCdLoader(0x29F180u, 0x29C980u, 0x29D180u);
  for (std::uint32_t f = 0; f < kStreamFileCount; ++f) guest::StoreU32(sa::kStreamFileCdIds + 4 * f, 4 + f % 3);
  for (std::uint32_t id = 4; id < 7; ++id) guest::StoreU32(kCdFileTable + 8 * id + 4, kStreamLsn + 16 * (id - 4));
  if (header_bytes > 0)
    guest::GuestMemory::Instance().Write(sa::kStreamHeader, header, static_cast<std::uint32_t>(header_bytes));
  guest::GuestMemory::Instance().Write(sa::kMusicEntries, music, 4 * 16);

  int tries = 0;
  while (InitSoundDriver() != 1 && tries < 8) ++tries;
  Check(tries < 8);
  guest::StoreU32(kVoiceList + 0, 18);
  guest::StoreU32(kVoiceList + 4, 20);
  guest::StoreU32(kVoiceList + 8, 22);
  guest::StoreU32(kVoiceList + 12, 23);
  guest::StoreU32(kVoiceList + 16, 22);
  guest::StoreU32(kVoiceList + 20, 23);
  tries = 0;
  while (InitStreamClient(sa::kStreamSendBlocks, sa::kStreamReceiveBlocks, kVoiceList) != 1 && tries < 8) ++tries;
  Check(tries < 8);
  ResetMusicQueue();
  for (std::uint32_t f = 0; f < kStreamFileCount; ++f) SetStreamFileSector(f, GetStreamFileLocation(f));
  BuildStreamFileTable();

  std::size_t delivered = 0;
  std::vector<std::int16_t> samples(2 * 800);
  for (int frame = 0; frame < kFrames; ++frame) {
    if (frame >= 1 && frame <= 6) {
      const std::uint8_t* p = plays + 3 * (frame - 1);
      if (p[0] & 0x80) {
        PlayMusic(static_cast<std::int32_t>(p[0] & 7), p[2] % 4);
      } else {
        PlayStreamTrack(static_cast<std::int32_t>(p[0] % 6), p[1], p[2]);
      }
    }
    if (frame == kFrames / 2 && (plays[0] & 0x40)) StopStreams(0x3F);
    UpdateSoundDriver();
    UpdateStreams();
    ServiceCdLoader();
    Check(drive.reads.size() - delivered <= 2);
    for (; delivered < drive.reads.size(); ++delivered) {
      const test::FakeCdRead& read = drive.reads[delivered];
      std::uint8_t* iop = sce::IopRam::Instance().Range(read.destination, 2048 * read.count);
      Check(iop != nullptr);
      // The stream's bytes at the sectors read, zeros past its end.
      const std::size_t bytes = 2048 * std::size_t{read.count};
      const std::size_t from = 2048 * std::size_t{read.lsn - kStreamLsn};
      const std::size_t have = from < stream_bytes ? std::min(bytes, stream_bytes - from) : 0;
      if (have > 0) std::memcpy(iop, stream + from, have);
      std::memset(iop + have, 0, bytes - have);
    }
    mixer->Mix(samples.data(), 800);
  }
  services.clear();
  return 0;
}
