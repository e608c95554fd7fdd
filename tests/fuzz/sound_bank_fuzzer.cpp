// Sound bank lists and bank headers come from the disc. The input gives, in
// order: one byte of choices, two entries of the sample table of contents
// ({sector, size}, 16 bytes), four sounds to play (bank and index, 4 bytes),
// then the bank list file as the disc holds it: a count, one offset per bank
// from the file's start, and the bank headers (id at +4, sound count at +8,
// sample size at +12, then the sounds' parameters). The list is loaded as the
// game loads it (through the CD loader over a drive of the harness's own),
// its banks registered in sound RAM, one bank's samples loaded through the
// real SOUND service, and the sounds played and mixed. Besides not crashing:
// every registered bank lies below the reverb area, the sample loader always
// finishes (loaded or refused) and never sends a bank past the end of sound
// RAM, and the list's load ends.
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

namespace {

constexpr std::uint32_t kArchiveLsn = 5000;
constexpr std::uint32_t kBankDataLsn = 9000;
constexpr std::uint32_t kReverbStart = 0x1DFFF0;
// The list buffer holds 6 KiB and the load reads whole sectors behind it.
constexpr std::size_t kMaxList = 4096;

constexpr std::uint32_t kGameData = 0x290000;
constexpr std::uint32_t kGameDataBytes = 0x2A0000;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The game's tables the sound layer reads, with synthetic values, and voice
// groups of several shapes.
void PlantSoundData() {
  test::PlantSyntheticSoundTables();
  for (std::uint32_t g = 0; g < 16; ++g) {
    guest::StoreU8(sa::kVoiceGroups + 4 * g + 0, static_cast<std::uint8_t>(g % 4 * 6));
    guest::StoreU8(sa::kVoiceGroups + 4 * g + 1, static_cast<std::uint8_t>(g % 4 * 6 + 5 + g));
    guest::StoreU8(sa::kVoiceGroups + 4 * g + 2, static_cast<std::uint8_t>(g % 3));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 21 || size - 21 > kMaxList) return 0;
  const std::uint8_t choices = data[0];
  const std::uint8_t* toc = data + 1;
  const std::uint8_t* plays = data + 17;
  const std::vector<std::uint8_t> list(data + 21, data + size);

  // The game's data the harness and the sound layer use lie in one range
  // (CD loader, file table, sound layer, tables of contents): cleared per
  // input, far quicker than all of guest RAM.
  guest::GuestMemory::Instance().Fill(kGameData, 0, kGameDataBytes);
  std::memset(sce::IopRam::Instance().Data(), 0, sce::IopRam::kSize);
  // One mixer for the process, put back as new for each input: allocating
  // its sound RAM afresh took most of each input's time.
  static const auto mixer = std::make_unique<platform::audio::SpuMixer>();
  mixer->Reset();
  auto& services = sce::SceRuntime::Instance().rpc_services;
  services.clear();
  services.push_back(platform::iop::MakeSoundService(mixer.get(), sce::MakeIopRamFetch()));
  services.push_back(platform::iop::MakeVagService(mixer.get(), sce::MakeIopRamFetch()));
  PlantSoundData();

  test::FakeCdDrive drive;
  drive.PutBytes(kArchiveLsn, list);
  InitCdLoader(0x29F180u, 0x29C980u, 0x29D180u);
  guest::StoreU32(kCdFileTable + 4, kArchiveLsn);       // file 0: the data archive
  guest::StoreU32(kCdFileTable + 8 + 4, kBankDataLsn);  // file 1: the bank samples
  guest::StoreU32(TocBlockAddress(0) + 0, 0);
  guest::StoreU32(TocBlockAddress(0) + 4, static_cast<std::uint32_t>(list.size()));
  for (std::uint32_t i = 0; i < 4; ++i) guest::StoreU32(TocBlockAddress(1) + 4 * i, Le32(toc + 4 * i));

  // The driver starts as the game's main function starts it.
  int tries = 0;
  while (InitSoundDriver() != 1 && tries < 8) ++tries;
  Check(tries < 8);

  // The list: loaded, then its banks registered.
  const std::uint32_t buffer = GetSoundBankListBuffer();
  int frames = 0;
  while (LoadSoundBanks(0, buffer) != 1) {
    Check(++frames < 32);
    ServiceCdLoader();
  }
  const std::uint32_t count = GetBankCount();
  Check(count <= 32);
  for (std::uint32_t slot = 0; slot < count; ++slot) {
    const std::uint64_t end = std::uint64_t{guest::LoadU32(sa::kBankAddresses + 4 * slot)} +
                              guest::LoadU32(guest::LoadU32(sa::kBankHeaders + 4 * slot) + 12);
    Check(end <= kReverbStart);
  }

  // One bank's samples, as the game loads them frame by frame.
  ResetBankSampleLoader();
  const std::uint32_t bank_id = count > 0 ? GetBankId(choices % count) : choices;
  const std::uint32_t toc_entry = (choices >> 7) & 1u;
  std::int32_t loaded = 0;
  for (frames = 0; frames < 400 && loaded == 0; ++frames) {
    loaded = LoadBankSamples(bank_id, toc_entry);
    ServiceCdLoader();
    UpdateSoundDriver();
  }
  Check(loaded != 0);
  for (const test::FakeCdRead& read : drive.reads) Check(read.count <= 97);

  // The sounds, played and mixed for a few frames.
  for (int i = 0; i < 4; ++i) PlaySoundEffect(plays[i] % 40, plays[i] >> 3);
  std::vector<std::int16_t> samples(2 * 800);
  for (int frame = 0; frame < 3; ++frame) {
    UpdateSoundDriver();
    mixer->Mix(samples.data(), 800);
  }
  StopAllSoundEffects();
  UpdateSoundDriver();
  services.clear();
  return 0;
}
