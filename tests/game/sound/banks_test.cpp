// The bank table and the sample loader over the game's CD queues (a fake
// drive whose reads into IOP RAM the test delivers) and the real SOUND
// service writing the chunks into the mixer's sound RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../framework/fake_cd_drive.h"
#include "framework/cd_loader.h"
#include "log_lines.h"
#include "sce_runtime.h"
#include "sound/sound.h"
#include "sound_fixture.h"

namespace tavo::game {
namespace banks_test {
namespace {

constexpr std::uint32_t kHeader = 0x500000;
constexpr std::uint32_t kBankDataLsn = 2000;
constexpr std::uint32_t kTransferArea = 0x100000;  // IOP RAM
constexpr std::uint32_t kFirstBank = 0x5A10;

class BanksTest : public test::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    InitCdLoader(0x29F180u, 0x29C980u, 0x29D180u);
    WriteU32(kCdFileTable + 8 * 1 + 4, kBankDataLsn);
    StartDriver();
    SetSoundDriverInitWord(kTransferArea);
    ResetBankSampleLoader();
  }

  // TOC block 1 entry `e`: the bank data at `sector` of CD file 1, `size` bytes.
  void PlantTocEntry(std::uint32_t e, std::uint32_t sector, std::uint32_t size) {
    WriteU32(TocBlockAddress(1) + 8 * e, sector);
    WriteU32(TocBlockAddress(1) + 8 * e + 4, size);
  }

  // The drive's reads into IOP RAM, delivered from `disc` (bytes from
  // kBankDataLsn on).
  void Deliver(std::size_t* delivered, const std::vector<std::uint8_t>& disc) {
    for (; *delivered < drive_.reads.size(); ++*delivered) {
      const test::FakeCdRead& read = drive_.reads[*delivered];
      ASSERT_TRUE(read.to_iop);
      std::uint8_t* iop = sce::IopRam::Instance().Range(read.destination, 2048 * read.count);
      ASSERT_NE(iop, nullptr);
      const std::size_t from = 2048 * std::size_t{read.lsn - kBankDataLsn};
      for (std::size_t i = 0; i < 2048 * std::size_t{read.count}; ++i)
        iop[i] = from + i < disc.size() ? disc[from + i] : 0;
    }
  }

  // Runs frames until LoadBankSamples gives a non-zero result; the frames
  // run the loader, the driver's exchange and the CD service in this order.
  std::int32_t Load(std::uint32_t id, std::uint32_t entry, const std::vector<std::uint8_t>& disc, int* frames) {
    std::size_t delivered = 0;
    for (*frames = 1; *frames < 400; ++*frames) {
      const std::int32_t r = LoadBankSamples(id, entry);
      UpdateSoundDriver();
      ServiceCdLoader();
      Deliver(&delivered, disc);
      if (r != 0) return r;
    }
    return 0;
  }

  test::FakeCdDrive drive_;
};

TEST_F(BanksTest, BanksArePackedFromTheEndOfTheStreamBuffersUpToTheReverbArea) {
  PlantBank(kHeader, 3, 1, 0x1000);
  PlantBank(kHeader + 0x100, 4, 1, 0x2000);
  PlantBank(kHeader + 0x200, 5, 1, 0x1E0000);
  EXPECT_EQ(RegisterBankAt(-1, kHeader), 0);
  EXPECT_EQ(ReadU32(0x33E214), kFirstBank);
  EXPECT_EQ(RegisterBankAt(-1, kHeader + 0x100), 0);
  EXPECT_EQ(ReadU32(0x33E214 + 4), kFirstBank + 0x1000);
  EXPECT_EQ(ReadU32(0x411800), kFirstBank + 0x3000);
  EXPECT_EQ(GetBankId(1), 4u);
  // One that would pass the reverb area is refused; its slot stays written
  // but is not counted.
  EXPECT_EQ(RegisterBankAt(-1, kHeader + 0x200), -1);
  EXPECT_EQ(GetBankCount(), 2u);
  EXPECT_EQ(GetBankId(2), 5u);
  EXPECT_EQ(RegisterBank(40, kHeader, 0), -1) << "past the 32 slots";
  // A size word whose end passes 4 GiB is refused too, not wrapped to an
  // address below the reverb area.
  PlantBank(kHeader + 0x300, 7, 1, 0xFFFFF000u);
  EXPECT_EQ(RegisterBankAt(-1, kHeader + 0x300), -1);
  EXPECT_EQ(GetBankCount(), 2u);
  EXPECT_EQ(ReadU32(0x411800), kFirstBank + 0x3000);

  EXPECT_EQ(UnregisterBanksFrom(3), -1);
  EXPECT_EQ(GetBankCount(), 2u);
  EXPECT_EQ(UnregisterBanksFrom(1), 0);
  EXPECT_EQ(ReadU32(0x411800), kFirstBank + 0x1000);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(0x33E298 + 2)), -1);
  EXPECT_EQ(UnregisterBanksFrom(0), 0);
  EXPECT_EQ(ReadU32(0x411800), ReadU32(0x410D04));
}

// The bank table at its guest words (count 0x33E190, headers 0x33E194 + 4a,
// sound-RAM addresses 0x33E214 + 4a, ids 0x33E298 + 2a; end of used sound
// RAM 0x411800, reverb start 0x410D08) at its bounds: an address given is
// taken as is, a bank may end exactly where the reverb area starts, slot 31
// is the last, and unregistering from the count itself changes nothing.
TEST_F(BanksTest, TheBankTableAtItsBounds) {
  WriteU32(0x410D08, 0x1DFFF0);
  PlantBank(kHeader, 3, 1, 0x1000);
  EXPECT_EQ(RegisterBank(0, kHeader, 0x8000), 0);
  EXPECT_EQ(ReadU32(0x33E194), kHeader);
  EXPECT_EQ(ReadU32(0x33E214), 0x8000u);
  EXPECT_EQ(ReadU16(0x33E298), 3);
  EXPECT_EQ(ReadU32(0x411800), 0x9000u);

  PlantBank(kHeader + 0x100, 4, 1, 0x1DFFF0 - 0x9000);
  EXPECT_EQ(RegisterBank(1, kHeader + 0x100, 0), 0);
  EXPECT_EQ(ReadU32(0x33E214 + 4), 0x9000u);
  EXPECT_EQ(ReadU32(0x411800), 0x1DFFF0u);
  PlantBank(kHeader + 0x200, 5, 1, 0x1DFFF0 - 0x9000 + 1);
  EXPECT_EQ(RegisterBank(1, kHeader + 0x200, 0), -1) << "one byte into the reverb area";
  EXPECT_EQ(ReadU16(0x33E298 + 2), 5) << "the refused slot keeps what was written";
  EXPECT_EQ(ReadU32(0x33E194 + 4), kHeader + 0x200);
  EXPECT_EQ(ReadU32(0x411800), 0x1DFFF0u);
  EXPECT_EQ(ReadU32(0x33E190), 2u);

  EXPECT_EQ(RegisterBank(32, kHeader, 0x8000), -1) << "past the 32 slots";
  EXPECT_EQ(RegisterBank(31, kHeader, 0x8000), 0);
  EXPECT_EQ(ReadU32(0x33E190), 32u);
  EXPECT_EQ(ReadU32(0x33E194 + 4 * 31), kHeader);
  EXPECT_EQ(ReadU32(0x33E214 + 4 * 31), 0x8000u);
  EXPECT_EQ(ReadU16(0x33E298 + 2 * 31), 3);
  EXPECT_EQ(UnregisterBanksFrom(32), -1);
  EXPECT_EQ(ReadU32(0x33E190), 32u);
  EXPECT_EQ(ReadU32(0x411800), 0x1DFFF0u);

  EXPECT_EQ(UnregisterBanksFrom(1), 0);
  EXPECT_EQ(ReadU32(0x33E190), 1u);
  EXPECT_EQ(ReadU32(0x411800), 0x9000u) << "the end of slot 0";
  for (std::uint32_t a = 1; a < 32; ++a) {
    EXPECT_EQ(ReadU32(0x33E214 + 4 * a), 0u) << a;
    EXPECT_EQ(ReadU16(0x33E298 + 2 * a), 0xFFFF) << a;
  }
  EXPECT_EQ(ReadU32(0x33E214), 0x8000u);
  EXPECT_EQ(ReadU16(0x33E298), 3);

  // RegisterBankAt with slot 0 replaces slot 0 (only a negative slot means
  // the next free one).
  PlantBank(kHeader + 0x300, 6, 1, 0x100);
  EXPECT_EQ(RegisterBankAt(0, kHeader + 0x300), 0);
  EXPECT_EQ(ReadU16(0x33E298), 6);
  EXPECT_EQ(ReadU32(0x33E214), 0x5A10u);
  EXPECT_EQ(ReadU32(0x33E190), 1u);
  // Unregistering clears the counted slots only: a refused slot past the
  // count keeps what was written.
  PlantBank(kHeader + 0x400, 5, 1, 0x1E0000);
  EXPECT_EQ(RegisterBank(1, kHeader + 0x400, 0), -1);
  EXPECT_EQ(UnregisterBanksFrom(0), 0);
  EXPECT_EQ(ReadU16(0x33E298), 0xFFFF);
  EXPECT_EQ(ReadU16(0x33E298 + 2), 5);
  EXPECT_EQ(ReadU32(0x33E190), 0u);
}

// The list (loaded at 0x34F600) of three banks, each placed at the end of
// the one before: 0x5A10, + 0x800, + 0x400. The loader's state word
// (0x351600): 0 or 1 starts the load, 2 waits for the file, 0 when done;
// any other state (the sample loader's) is left alone.
TEST_F(BanksTest, ABankListRegistersItsBanksOneAfterAnother) {
  const std::uint32_t list = GetSoundBankListBuffer();
  EXPECT_EQ(list, 0x34F600u);
  WriteU32(kTocBlocks + 8 * 356, 40);
  WriteU32(kTocBlocks + 8 * 356 + 4, 2048);
  std::vector<std::uint8_t> file(2048, 0);
  const std::uint32_t words[] = {3, 16, 300, 600};
  std::memcpy(file.data(), words, sizeof words);
  auto put_header = [&](std::uint32_t at, std::uint16_t id, std::uint32_t size) {
    std::memcpy(&file[at + 4], &id, 2);
    std::memcpy(&file[at + 12], &size, 4);
  };
  put_header(16, 20, 0x800);
  put_header(300, 21, 0x400);
  put_header(600, 22, 0x100);
  WriteU32(kCdFileTable + 4, 1000);  // the data archive
  drive_.PutBytes(1040, file);

  WriteU32(0x351600, 5);
  EXPECT_EQ(LoadSoundBanks(356, list), 0);
  EXPECT_EQ(ReadU32(0x351600), 5u);
  auto load = [&](std::uint32_t from_state) {
    WriteU32(0x351600, from_state);
    EXPECT_EQ(LoadSoundBanks(356, list), 0);
    EXPECT_EQ(ReadU32(0x351600), 2u);
    EXPECT_EQ(LoadSoundBanks(356, list), 0) << "the file is not in yet";
    EXPECT_EQ(GetBankCount(), 0u);
    int frames = 0;
    std::int32_t done = 0;
    while ((done = LoadSoundBanks(356, list)) == 0 && frames < 20) {
      ServiceCdLoader();
      ++frames;
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ReadU32(0x351600), 0u);
  };
  load(1);
  EXPECT_EQ(GetBankCount(), 3u);
  UnregisterBanksFrom(0);
  load(0);
  ASSERT_EQ(GetBankCount(), 3u);
  EXPECT_EQ(ReadU32(0x33E194), list + 16);
  EXPECT_EQ(ReadU32(0x33E194 + 8), list + 600);
  EXPECT_EQ(ReadU32(0x33E214), kFirstBank);
  EXPECT_EQ(ReadU32(0x33E214 + 4), kFirstBank + 0x800);
  EXPECT_EQ(ReadU32(0x33E214 + 8), kFirstBank + 0xC00);
  EXPECT_EQ(ReadU32(0x411800), kFirstBank + 0xD00);
  EXPECT_EQ(GetBankId(1), 21u);
  EXPECT_EQ(GetBankId(2), 22u);
  EXPECT_EQ(ReadU32(0x33E558 + 24), list + 16);
  // Unregistering from slot 2 ends the used sound RAM at the end of slot 1.
  EXPECT_EQ(UnregisterBanksFrom(2), 0);
  EXPECT_EQ(ReadU32(0x411800), kFirstBank + 0xC00);
}

TEST_F(BanksTest, SamplesLoadInChunksThroughAlternatingAreasIntoSoundRam) {
  struct Case {
    std::uint32_t size;
    std::vector<std::uint32_t> sectors;
  } cases[] = {
      {0x30000, {96}}, {0x30001, {96, 1}}, {0x2FFFF, {96}}, {1, {1}}, {2048, {2}}, {0x70000, {96, 96, 33}},
      {0x31FFF, {96, 4}},  // a last chunk of 0x1FFF bytes: 3 sectors and a part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bank of 0x" << std::hex << c.size << " bytes");
    drive_.reads.clear();
    UnregisterBanksFrom(0);
    PlantBank(kHeader, 0, 1, c.size);
    ASSERT_EQ(RegisterBank(0, kHeader, 0), 0);
    PlantTocEntry(0, 5, c.size);
    std::vector<std::uint8_t> disc(2048 * 5 + c.size + 4096);
    for (std::size_t i = 0; i < disc.size(); ++i) disc[i] = static_cast<std::uint8_t>(i * 13 + c.size + (i >> 11));
    int frames = 0;
    ASSERT_EQ(Load(0, 0, disc, &frames), 1);
    ASSERT_EQ(drive_.reads.size(), c.sectors.size());
    for (std::size_t k = 0; k < c.sectors.size(); ++k) {
      EXPECT_EQ(drive_.reads[k].count, c.sectors[k]) << "chunk " << k;
      EXPECT_EQ(drive_.reads[k].lsn, kBankDataLsn + 5 + 96 * k) << "chunk " << k;
      EXPECT_EQ(drive_.reads[k].destination, kTransferArea + (k % 2) * 0x30000) << "chunk " << k;
    }
    const std::uint8_t* ram = mixer_->Ram();
    EXPECT_TRUE(std::equal(ram + kFirstBank, ram + kFirstBank + c.size, disc.begin() + 2048 * 5));
    EXPECT_EQ(ram[kFirstBank + c.size], 0) << "nothing past the bank";
    // Each chunk waits for its read (three CD services) and then for its
    // transfer to be reported in the reply of the exchange after it.
    EXPECT_GE(frames, static_cast<int>(c.sectors.size()) * 5);
    EXPECT_EQ(ReadU32(0x351600), 0u);
    std::memset(const_cast<std::uint8_t*>(ram) + kFirstBank, 0, c.size);
  }
}

// The sample loader's words at their guest addresses, which other game code
// shares: state 0x351600, ticket +4, the two areas +8 and +12, the current
// area +16, destination +20, area index +24, chunk +28, sectors +32, bytes
// sent +36, sector offset +40, total +44, transfer id +48. The transfer id
// is the one the control block (0x33E558) reports issued at +40. The
// bank is the one in slot 1 (0x5A10 + the 0x100 bytes of slot 0's).
TEST_F(BanksTest, TheSampleLoadersWordsAtTheirGuestAddresses) {
  auto words = [&] {
    std::vector<std::uint32_t> w;
    for (std::uint32_t a = 0x351600; a <= 0x351630; a += 4) w.push_back(ReadU32(a));
    return w;
  };
  // The reset over the words of an earlier load: state, ticket and area
  // index 0, the areas from the driver init word (control block +36).
  constexpr std::uint32_t x = 0x5A5A5A5Au;
  for (std::uint32_t a = 0x351600; a <= 0x351630; a += 4) WriteU32(a, x);
  ResetBankSampleLoader();
  EXPECT_EQ(words(), (std::vector<std::uint32_t>{0, 0, kTransferArea, kTransferArea + 0x30000, x, x, 0, x, x, x, x,
                                                 x, x}));
  // The bank-list loader's state is not the sample loader's: 0, nothing done.
  WriteU32(0x351600, 2);
  EXPECT_EQ(LoadBankSamples(0x0102, 0), 0);
  EXPECT_EQ(ReadU32(0x351600), 2u);
  WriteU32(0x351600, 0);

  PlantBank(kHeader, 0x0304, 1, 0x100);
  ASSERT_EQ(RegisterBank(0, kHeader, 0), 0);
  PlantBank(kHeader + 0x100, 0x0102, 1, 0x70000);
  ASSERT_EQ(RegisterBank(1, kHeader + 0x100, 0), 0);
  PlantTocEntry(0, 5, 0x70000);
  const std::vector<std::uint8_t> disc(2048 * 5 + 0x70000, 0x5C);
  ASSERT_EQ(LoadBankSamples(0x0102, 0), 0);
  const std::uint32_t ticket = ReadU32(0x351604);
  EXPECT_NE(ticket, 0u);
  EXPECT_EQ(words(), (std::vector<std::uint32_t>{4, ticket, kTransferArea, kTransferArea + 0x30000, kTransferArea,
                                                 0x5B10, 0, 0x30000, 96, 0, 5, 0x70000, x}));
  // Until the first chunk's transfer is reported: then the second chunk is
  // read into the other area, for the sound RAM after the first. A transfer
  // the send buffer has no room for is tried again at a later call.
  std::size_t delivered = 0;
  std::uint32_t transfer = 0;
  bool refused = false;
  for (int frame = 0; frame < 40 && ReadU32(0x351624) == 0; ++frame) {
    if (!refused && ReadU32(0x351600) == 4 && GetCdQueueDoneTicket(1) >= ticket) {
      const std::uint32_t offset = ReadU32(0x33E558 + 20);
      WriteU32(0x33E558 + 20, 9216 - 60);
      EXPECT_EQ(LoadBankSamples(0x0102, 0), 0);
      EXPECT_EQ(ReadU32(0x351600), 4u);
      EXPECT_EQ(ReadU32(0x351630), x);
      WriteU32(0x33E558 + 20, offset);
      refused = true;
    }
    LoadBankSamples(0x0102, 0);
    if (ReadU32(0x351600) == 5) transfer = ReadU32(0x351630);
    if (ReadU32(0x351600) == 5) {
      EXPECT_EQ(transfer, ReadU32(0x33E558 + 40));
    }
    UpdateSoundDriver();
    ServiceCdLoader();
    Deliver(&delivered, disc);
  }
  ASSERT_NE(transfer, 0u);
  EXPECT_TRUE(refused);
  const std::uint32_t second_ticket = ReadU32(0x351604);
  EXPECT_GT(second_ticket, ticket);
  EXPECT_EQ(words(), (std::vector<std::uint32_t>{4, second_ticket, kTransferArea, kTransferArea + 0x30000,
                                                 kTransferArea + 0x30000, 0x5B10 + 0x30000, 1, 0x30000, 96, 0x30000,
                                                 5 + 96, 0x70000, transfer}));
}

// A bank without a slot (a wrong id, or a bank RegisterBank refused), or one
// whose data would pass the end of sound RAM, is not loaded: nothing is
// read or transferred, the caller hears of it and the log says it once.
TEST_F(BanksTest, SamplesOfABankWithoutASlotAreRefusedInsteadOfWrappingOverSoundRam) {
  PlantBank(kHeader, 0, 1, 16);
  ASSERT_EQ(RegisterBank(0, kHeader, 0), 0);
  PlantBank(kHeader + 0x100, 6, 1, 0x1F0000);
  ASSERT_EQ(RegisterBankAt(-1, kHeader + 0x100), -1);
  PlantTocEntry(0, 5, 0x20000);
  PlantTocEntry(1, 5, 0x1FF000);
  std::vector<std::uint8_t> disc(2048 * 5 + 0x200000, 0xAB);
  struct Case {
    const char* what;
    std::uint32_t id, entry;
  } cases[] = {{"a wrong id", 9, 0}, {"a refused bank", 6, 0}, {"data past sound RAM", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int frames = 0;
    EXPECT_EQ(Load(c.id, c.entry, disc, &frames), -1);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(ReadU32(0x351600), 0u);
    for (int i = 0; i < 5; ++i) UpdateSoundDriver();
  }
  EXPECT_TRUE(drive_.reads.empty());
  EXPECT_EQ(ReadU32(0x33E558 + 40), 1u) << "no transfer was issued";
  const std::uint8_t* ram = mixer_->Ram();
  EXPECT_TRUE(std::all_of(ram, ram + 0x200000, [](std::uint8_t b) { return b != 0xAB; }));
  EXPECT_EQ(test::CountLogLinesEver("LoadBankSamples: bank"), 1) << "once per run";
}

// A bank may end at the last byte of the 2 MiB of sound RAM (with no reverb
// area above it), and not one byte further.
TEST_F(BanksTest, SamplesLoadUpToTheEndOfSoundRam) {
  WriteU32(0x410D08, 0x200000);
  PlantBank(kHeader, 1, 1, 0x800);
  ASSERT_EQ(RegisterBank(0, kHeader, 0x200000 - 0x800), 0);
  PlantTocEntry(0, 5, 0x800);
  // A bank's read takes a sector more than its size: sectors 5 and 6.
  std::vector<std::uint8_t> disc(2048 * 7);
  for (std::size_t i = 0; i < disc.size(); ++i) disc[i] = static_cast<std::uint8_t>(i * 7 + 1);
  int frames = 0;
  ASSERT_EQ(Load(1, 0, disc, &frames), 1);
  const std::uint8_t* ram = mixer_->Ram();
  EXPECT_TRUE(std::equal(ram + 0x200000 - 0x800, ram + 0x200000, disc.begin() + 2048 * 5));

  PlantTocEntry(1, 5, 0x801);
  EXPECT_EQ(Load(1, 1, disc, &frames), -1) << "one byte past the end of sound RAM";
  EXPECT_EQ(frames, 1);
}

// Without the SOUND service (its bind found nothing) no transfer is ever
// reported done: the load is refused at once instead of waiting for good,
// so the boot goes on without the bank.
TEST_F(BanksTest, SamplesAreRefusedWithoutTheSoundServiceInsteadOfWaitingForGood) {
  PlantBank(kHeader, 0, 1, 0x1000);
  ASSERT_EQ(RegisterBank(0, kHeader, 0), 0);
  PlantTocEntry(0, 5, 0x1000);
  // What a bind that found no service leaves in the client record: calls on
  // it fail as they do without the service.
  WriteU32(0x33E558 + 52 + 16, 0);
  WriteU32(0x33E558 + 88, 0);
  std::vector<std::uint8_t> disc(2048 * 5 + 0x1000, 0xAB);
  int frames = 0;
  EXPECT_EQ(Load(0, 0, disc, &frames), -1);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(ReadU32(0x351600), 0u);
  EXPECT_TRUE(drive_.reads.empty()) << "nothing read for a transfer that cannot be made";
  EXPECT_EQ(test::CountLogLinesEver("LoadBankSamples: no SOUND service"), 1);
}

}  // namespace
}  // namespace banks_test
}  // namespace tavo::game
