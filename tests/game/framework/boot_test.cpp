// The game's top level over guest memory: the random table against the
// generator worked by hand, the static initialisers at their registered
// addresses, the mission context, the main loop's end-of-frame flags and
// picture start, and GameMain run on the game thread over a synthetic disc
// from its start-up steps into the main loop and the start-up scene.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dma.h"
#include "fake_cd_drive.h"
#include "framework/arena.h"
#include "framework/boot.h"
#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "game_runtime.h"
#include "gs_frame_state.h"
#include "guest_libc.h"
#include "guest_memory_fixture.h"
#include "iop_services.h"
#include "log_lines.h"
#include "picture_start.h"
#include "iop_services.h"
#include "sce_runtime.h"
#include "synthetic_boot_disc.h"
#include "translated_registry.h"

namespace tavo::game {
namespace boot_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380u;

// The guest generator worked by hand: state x 1103515245 + 12345, bits 0-30.
struct HandRandom {
  std::uint32_t state;
  std::uint32_t Next() {
    state = state * 1103515245u + 12345u;
    return state & 0x7FFFFFFFu;
  }
};

std::vector<std::vector<std::uint8_t>> TakeGifLists() {
  std::vector<std::vector<std::uint8_t>> lists;
  std::vector<std::vector<sce::GifListMark>> marks;
  std::vector<sce::Vu1CallCapture> captures;
  sce::GsFrameState::Instance().TakeClosedTicks(lists, marks, captures);
  return lists;
}

class BootTest : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    test::MarkLog();
    sce::AttachEeRegisters(sce::EeRegisters::Instance(), Memory());
    TakeGifLists();
    // The game binds the SOUND and VAG services at start-up.
    auto& services = sce::SceRuntime::Instance().rpc_services;
    services.clear();
    services.push_back(platform::iop::MakeSoundService(nullptr, sce::MakeIopRamFetch()));
    services.push_back(platform::iop::MakeVagService(nullptr, sce::MakeIopRamFetch()));
  }
  void TearDown() override {
    sce::GameRuntime::Instance().Stop();
    sce::SceRuntime::Instance().rpc_services.clear();
    TakeGifLists();
    GuestMemoryFixture::TearDown();
  }
};

TEST_F(BootTest, TheRandomTableFollowsTheSeededGenerator) {
  for (int run = 0; run < 2; ++run) {
    sce::SeedGuestRandom(1);
    sce::SeedGuestRandom(123456789);
    WriteU32(0x411998u + 4 * 512, 0xFFFFFFFFu);  // the word after the table
    FillRandomTable();
    EXPECT_EQ(ReadU32(0x411998u + 4 * 512), 0xFFFFFFFFu);
    HandRandom random{123456789};
    for (std::uint32_t i = 0; i < 512; ++i) {
      // A value below 2^31 rounds to 24 bits; the scale by 2^-31 is exact.
      const float expected = std::ldexp(static_cast<float>(random.Next()), -31);
      ASSERT_EQ(ReadF32(0x411998u + 4 * i), expected) << "entry " << i << " of run " << run;
    }
  }
}

// The three random words over several seeds, so that each remainder's
// divisor and offset show (one seed can hit a value where two divisors agree).
TEST_F(BootTest, TheRandomInitialiserTakesThreeRemainders) {
  for (const std::uint32_t seed : {1u, 77u, 123456789u, 0xDEADBEEFu}) {
    SCOPED_TRACE(seed);
    sce::SeedGuestRandom(seed);
    HandRandom random{seed};
    const auto a = static_cast<std::int32_t>(random.Next()), b = static_cast<std::int32_t>(random.Next()),
               c = static_cast<std::int32_t>(random.Next());
    guest::GuestCallArgs args{};
    guest::GuestCallResult result{};
    guest::CallTranslatedIndirect(&result, 0x002596F8u, &args);
    EXPECT_EQ(ReadU32(0x4BE0B0u), static_cast<std::uint32_t>(a % 180 + 900));
    EXPECT_EQ(ReadU32(0x4BE0B4u), static_cast<std::uint32_t>(b % 16 + 16));
    EXPECT_EQ(ReadU32(0x4BE0B8u), static_cast<std::uint32_t>(c % 120 + 180));
  }
}

TEST_F(BootTest, StaticInitialisersStoreTheirValuesAtTheirAddresses) {
  sce::SeedGuestRandom(77);
  HandRandom random{77};
  const std::int32_t a = static_cast<std::int32_t>(random.Next()), b = static_cast<std::int32_t>(random.Next()),
                     c = static_cast<std::int32_t>(random.Next());
  // The words around the zeroed ones hold 0xFF bytes: only the named words change.
  guest::GuestMemory::Instance().Fill(0x2BB9FCu, 0xFF, 0x18);
  guest::GuestMemory::Instance().Fill(0x2BBCBCu, 0xFF, 0x40);
  guest::GuestMemory::Instance().Fill(0x4BE0ACu, 0xFF, 0x18);
  for (std::uint32_t address : {0x00100188u, 0x001E0A20u, 0x001E94C0u, 0x001FF608u, 0x00210D88u, 0x002124F8u,
                                0x00214030u, 0x002596F8u}) {
    guest::GuestCallArgs args{};
    guest::GuestCallResult result{{5, 5}};
    guest::CallTranslatedIndirect(&result, address, &args);
    EXPECT_EQ(result.value[0], 0u);
    EXPECT_EQ(result.value[1], 0u);
  }
  for (std::uint32_t address : {0x410BB0u, 0x410BE0u, 0x410BF8u, 0x410C00u, 0x410C08u, 0x410C10u, 0x410C18u,
                                0x410C20u, 0x410C30u, 0x410C38u})
    EXPECT_EQ(ReadU32(address), 0x18BE8082u) << std::hex << address;
  EXPECT_EQ(ReadU32(0x410C28u), 0u);  // between the two groups
  for (std::uint32_t address = 0x2BB9FCu; address < 0x2BBA14u; address += 4) {
    const std::uint32_t expected = address == 0x2BBA0Cu ? 64u : (address == 0x2BBA00u || address == 0x2BBA08u) ? 0u : 0xFFFFFFFFu;
    EXPECT_EQ(ReadU32(address), expected) << std::hex << address;
  }
  for (std::uint32_t address = 0x2BBCBCu; address < 0x2BBCFCu; address += 4) {
    const bool zeroed = address == 0x2BBCC0u || address == 0x2BBCCCu || address == 0x2BBCE8u || address == 0x2BBCF4u;
    EXPECT_EQ(ReadU32(address), zeroed ? 0u : 0xFFFFFFFFu) << std::hex << address;
  }
  EXPECT_EQ(ReadU32(0x4BE0ACu), 0xFFFFFFFFu);
  EXPECT_EQ(ReadU32(0x4BE0BCu), 0u);
  EXPECT_EQ(ReadU32(0x4BE0C0u), 0xFFFFFFFFu);
  EXPECT_EQ(ReadU32(0x4BE0B0u), static_cast<std::uint32_t>(a % 180 + 900));
  EXPECT_EQ(ReadU32(0x4BE0B4u), static_cast<std::uint32_t>(b % 16 + 16));
  EXPECT_EQ(ReadU32(0x4BE0B8u), static_cast<std::uint32_t>(c % 120 + 180));
  EXPECT_EQ(test::CountLogLines("not translated yet"), 0);
}

TEST_F(BootTest, TheMissionContextStartsWithTwoPlayersAndItsDefaults) {
  // Every byte it sets starts as 0xFF, so a zero it writes shows.
  guest::GuestMemory::Instance().Fill(0x29F350u, 0xFF, 0x30);
  guest::GuestMemory::Instance().Fill(0x2BBC90u, 0xFF, 36);
  InitMissionContext();
  EXPECT_EQ(ReadU32(0x4104A4u), 0x29F350u);
  EXPECT_EQ(ReadBytes(0x29F350u, 4), (std::vector<std::uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(ReadBytes(0x29F350u + 16, 4), (std::vector<std::uint8_t>{2, 0, 1, 0}));
  EXPECT_EQ(ReadU32(0x29F350u + 32), 0x2BBC90u);
  for (std::uint32_t offset : {0u, 4u, 8u, 32u}) EXPECT_EQ(ReadU32(0x2BBC90u + offset), 0u) << offset;
  EXPECT_EQ(ReadU32(0x2BBC90u + 12), 0xFFFFFFFFu);  // the block's other words are not the game's to set here
  // +36..+45; the two bytes after them are left alone.
  EXPECT_EQ(ReadBytes(0x29F350u + 36, 12), (std::vector<std::uint8_t>{0, 1, 0, 1, 2, 1, 0, 0, 0, 0, 0xFF, 0xFF}));
}

// The main loop alone, with a test scene that sets the main context's flags
// once; the loop's end of frame then turns them over.
constexpr std::uint32_t kFlagScene = 0x00ABC200u;
std::uint32_t g_flags_to_set = 0;
bool g_set_flags = false;
guest::GuestCallResult* FlagScene(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  *result = guest::GuestCallResult{};
  if (g_set_flags) guest::StoreU32(MainContextAddress() + 0, g_flags_to_set);
  g_set_flags = false;
  return result;
}

class MainLoopTest : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    static const bool registered = (guest::RegisterTranslatedFunction(kFlagScene, &FlagScene, "FlagScene"), true);
    (void)registered;
    for (const test::GuestRegion& region : test::MakeSyntheticBootDisc().guest_data)
      WriteBytes(region.address, region.bytes);
    WriteU32(0x4104A8u, kContext);
    WriteU32(0x29FDA0u, kFlagScene);
    InitCdLoader(0x29F180u, 0x29C980u, 0x29D180u);
    InitDisplay();
    g_set_flags = false;
    sce::GameRuntime::Instance().Start([] {
      for (;;) RunMainLoopPass();
    });
  }
  test::FakeCdDrive drive_;
};

TEST_F(MainLoopTest, TheFrameEndTurnsOverTheOneFrameFlags) {
  struct Case {
    std::uint32_t set, after;
  } cases[] = {
      {0x800 | 0x200, 0x800},  // a scene change clears 0x2700: no pause follows
      {0x800 | 0x2000 | 0x400 | 0x100 | 0x1, 0x801},
      {0x400 | 0x2000 | 0x200 | 0x100, 0x100},  // 0x2500 cleared, then 0x200 becomes 0x100
      {0x400 | 0x2000 | 0x100 | 0x1, 0x1},     // 0x2500 cleared; without 0x200 no pause follows
      {0x200, 0x100},
      {0x100 | 0x2000, 0x100 | 0x2000},
  };
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.set);
    ASSERT_TRUE(game.Advance(1));  // the last case's result no longer matters
    g_flags_to_set = c.set;
    g_set_flags = true;
    ASSERT_TRUE(game.Advance(1));  // the scene sets the flags and waits for vertical sync
    const std::uint32_t frames = ReadU32(kContext + 40);
    const std::uint32_t unpaused = ReadU32(kContext + 44);
    ASSERT_TRUE(game.Advance(1));  // this pass's end turns them over
    EXPECT_EQ(ReadU32(kContext + 0), c.after);
    EXPECT_EQ(ReadU32(kContext + 40), frames + 1);
    EXPECT_EQ(ReadU32(kContext + 44) - unpaused, (c.set & 0x100) ? 0u : 1u);
  }
}

TEST_F(MainLoopTest, EveryTickAfterTheFirstStartsWithTheDisplayCopyAndTheDrawEnvironment) {
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(game.Advance(1));
  const std::vector<std::vector<std::uint8_t>> lists = TakeGifLists();
  ASSERT_EQ(lists.size(), 5u);
  EXPECT_TRUE(lists[0].empty()) << "the first pass kicks empty packet lists and has flipped nothing yet";
  for (std::size_t i = 1; i < lists.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "tick " << i);
    test::ExpectPictureStart(lists[i]);
  }
}

// GameMain on the game thread over the synthetic disc in a fake drive.
class GameMainTest : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    disc_ = test::MakeSyntheticBootDisc();
    // The pad layer's start waits for the USB flight-stick service.
    sce::SceRuntime::Instance().rpc_services.push_back(platform::iop::MakeUsbJoyService());
    for (const test::GuestRegion& region : disc_.guest_data) WriteBytes(region.address, region.bytes);
    for (std::size_t i = 0; i < disc_.files.size(); ++i) {
      const auto location = static_cast<std::uint32_t>(1000 + 10 * i);
      drive_.files[disc_.files[i].path] = location;
      drive_.PutBytes(location, disc_.files[i].data);
    }
  }
  void TearDown() override {
    sce::GameRuntime::Instance().Stop();
    sce::SceRuntime::Instance().rpc_services.clear();
    ArenaRelease();  // the guest heap outlives the test
    BootTest::TearDown();
  }
  test::SyntheticBootDisc disc_;
  test::FakeCdDrive drive_;
};

TEST_F(GameMainTest, RunsItsStartUpIntoTheMainLoopAndTheBootSceneRequestsTheStartupScene) {
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  game.Start(&GameThreadEntry);
  std::vector<std::vector<std::uint8_t>> lists;
  int ticks = 0;
  while (ReadU16(kContext + 8) != 6 && ticks < 200) {
    ASSERT_TRUE(game.Advance(1));
    ++ticks;
  }
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(game.Advance(1));
  for (std::vector<std::uint8_t>& list : TakeGifLists()) lists.push_back(std::move(list));
  ASSERT_EQ(ReadU16(kContext + 8), 6) << "after " << ticks << " ticks";
  EXPECT_EQ(ReadU16(kContext + 10), 0);
  EXPECT_GE(ReadU32(kContext + 40), 8u);

  // Start-up: constructors, modules in order, the file table, the start-up
  // entry's sub-files, the random table.
  EXPECT_EQ(ReadU32(0x2BBA0Cu), 64u);
  EXPECT_EQ(ReadU32(0x4104A8u), kContext);
  EXPECT_EQ(ReadU32(0x4104A4u), 0x29F350u);
  for (std::uint32_t i = 0; i < 57; ++i)
    ASSERT_EQ(ReadU32(0x2BCBA8u + 8 * i + 4), 1000 + 10 * i) << "file " << i;
  ASSERT_FALSE(drive_.reads.empty());
  EXPECT_EQ(drive_.reads[0].lsn, 1020u);  // file 2: the archive's table of contents
  EXPECT_EQ(drive_.reads[0].count, 2u);
  EXPECT_EQ(drive_.reads[0].destination, TocBlockAddress(0));
  ASSERT_GE(drive_.reads.size(), 4u);
  const std::uint32_t startup_block = drive_.reads[1].destination;
  EXPECT_EQ(drive_.reads[1].lsn, 1000u);  // member 0 at sector 0 of file 0
  EXPECT_EQ(startup_block % 64, 0u);
  EXPECT_EQ(ReadU32(kContext + 2576), startup_block + disc_.startup_offsets[0]);
  EXPECT_EQ(ReadU32(kContext + 2576 + 4), startup_block + disc_.startup_offsets[1]);
  EXPECT_EQ(ReadU32(kContext + 2576 + 8), 0u);
  EXPECT_EQ(drive_.reads[2].lsn, 1002u);  // member 358, the music table
  EXPECT_EQ(drive_.reads[2].destination, 0x354B40u);
  EXPECT_EQ(drive_.reads[3].lsn, 1030u);  // the boot scene: file 3, the sound data's table of contents
  EXPECT_EQ(drive_.reads[3].destination, TocBlockAddress(1));
  HandRandom random{123456789};
  EXPECT_EQ(ReadF32(0x411998u), std::ldexp(static_cast<float>(random.Next()), -31));

  // (The order of the stand-in services is checked on the program's log end
  // to end: they log once per process.)
  for (const std::string& line : test::LogLinesSinceMark()) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

  // Each main-loop tick after the first starts a picture.
  std::size_t pictures = 0;
  for (const std::vector<std::uint8_t>& list : lists) {
    if (list.empty()) continue;
    test::ExpectPictureStart(list);
    ++pictures;
  }
  EXPECT_GE(pictures, 8u);
}

// The start-up before its first wait for the disc: the main context's fields
// zeroed (and the bytes between them not), the scene-changed flag, the DMA
// registers reset, and the 16:9 default as the option byte's bit 0.
TEST_F(GameMainTest, TheStartUpSetsTheMainContextTheDmaRegistersAndThe16To9Default) {
  const std::uint8_t kept = guest::GetGameAdaptationFlags()->flags[0];
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "16:9 default" : "4:3 default");
    guest::GetGameAdaptationFlags()->flags[0] = wide ? 1 : 0;
    guest::GuestMemory::Instance().Fill(kContext, 0xFF, 64);
    WriteU8(0x2A15CCu, 0);  // the option flags as the settings' defaults leave them
    WriteU32(0x411780u, 77);   // the random table's read index
    sce::EeRegisters::Instance().Poke(0x1000E000u, 0x30);   // D_CTRL
    sce::EeRegisters::Instance().Poke(0x1000E030u, 0x1234);  // D_SQWC
    sce::GameRuntime& game = sce::GameRuntime::Instance();
    game.Start(&GameThreadEntry);  // parked in the first wait for the disc
    // Zeroed, but 0x800 (the display set-up) and the 16:9 flag 0x10000,
    // which the applied options take from the option byte's bit 0.
    EXPECT_EQ(ReadU32(kContext + 0) & ~0x800u, wide ? 0x10000u : 0u);
    EXPECT_EQ(ReadBytes(kContext + 4, 12), std::vector<std::uint8_t>(12, 0));
    EXPECT_EQ(ReadBytes(kContext + 16, 8), std::vector<std::uint8_t>(8, 0xFF));
    EXPECT_EQ(ReadBytes(kContext + 24, 24), std::vector<std::uint8_t>(24, 0));
    EXPECT_EQ(ReadBytes(kContext + 48, 8), std::vector<std::uint8_t>(8, 0xFF));
    EXPECT_EQ(ReadU8(0x2A15CCu), wide ? 1 : 0);
    EXPECT_EQ(ReadU32(0x411780u), 0u);
    EXPECT_EQ(sce::EeRegisters::Instance().Peek(0x1000E030u), 0u);
    for (int i = 0; i < 60 && ReadU16(kContext + 8) != 6; ++i) ASSERT_TRUE(game.Advance(1));
    EXPECT_EQ(ReadU16(kContext + 8), 6);
    // D_CTRL 1 from the reset, then without the memory FIFO drain bits.
    EXPECT_EQ(sce::EeRegisters::Instance().Peek(0x1000E000u), 1u);
    game.Stop();
    ArenaRelease();
    drive_.reads.clear();
  }
  guest::GetGameAdaptationFlags()->flags[0] = kept;
}

// A file missing from the disc is searched again once per frame: the game
// thread keeps parking at vertical sync, and the boot goes on once the file
// can be found.
TEST_F(GameMainTest, AMissingFileIsSearchedAgainEveryFrame) {
  const std::string missing = disc_.files[5].path;
  drive_.files.erase(missing);
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  game.Start(&GameThreadEntry);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(game.Advance(1));
  EXPECT_EQ(ReadU32(0x2BCBA8u + 8 * 4 + 4), 1040u);
  EXPECT_EQ(ReadU32(0x2BCBA8u + 8 * 5 + 4), 0u);
  EXPECT_TRUE(drive_.reads.empty());
  EXPECT_EQ(test::CountLogLinesEver("printf: file not found: " + missing), 1);
  drive_.files[missing] = 1050;
  for (int i = 0; i < 60 && ReadU16(kContext + 8) != 6; ++i)
    ASSERT_TRUE(game.Advance(1));
  EXPECT_EQ(ReadU32(0x2BCBA8u + 8 * 5 + 4), 1050u);
  EXPECT_EQ(ReadU16(kContext + 8), 6);
}

// A file the disc search finds at sector 0 is searched again, as the game
// does, but the wait is reported once instead of passing in silence.
TEST_F(GameMainTest, AFileFoundAtSectorZeroIsReportedAndSearchedAgain) {
  const std::string path = disc_.files[7].path;
  drive_.files[path] = 0;
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  game.Start(&GameThreadEntry);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(game.Advance(1));
  EXPECT_EQ(ReadU32(0x2BCBA8u + 8 * 6 + 4), 1060u);
  EXPECT_EQ(ReadU32(0x2BCBA8u + 8 * 7 + 4), 0u);
  EXPECT_EQ(test::CountLogLinesEver("CD file " + path + " found at sector 0: searched again every frame"), 1);
  drive_.files[path] = 1070;
  for (int i = 0; i < 60 && ReadU16(kContext + 8) != 6; ++i)
    ASSERT_TRUE(game.Advance(1));
  EXPECT_EQ(ReadU32(0x2BCBA8u + 8 * 7 + 4), 1070u);
  EXPECT_EQ(ReadU16(kContext + 8), 6);
}

// The start-up entry's count comes from the disc: the main context keeps at
// most four sub-file addresses, and what lies behind it (the scene table) is
// untouched.
TEST_F(GameMainTest, TheStartupEntryCountIsBoundedByTheMainContext) {
  std::vector<std::uint8_t> archive = disc_.files[0].data;
  archive[0] = 9;  // nine offsets claimed
  for (std::uint32_t i = 0; i < 9; ++i) archive[4 + 4 * i] = static_cast<std::uint8_t>(16 + 4 * i);
  drive_.PutBytes(1000, archive);
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  game.Start(&GameThreadEntry);
  for (int i = 0; i < 60 && ReadU16(kContext + 8) != 6; ++i)
    ASSERT_TRUE(game.Advance(1));
  EXPECT_EQ(ReadU16(kContext + 8), 6);
  const std::uint32_t block = drive_.reads[1].destination;
  for (std::uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(ReadU32(kContext + 2576 + 4 * i), block + 16 + 4 * i);
  EXPECT_EQ(ReadU32(0x29FDA0u), 0x001008B0u);
  EXPECT_EQ(test::CountLogLinesEver("start-up archive entry lists 9 files: the main context keeps the first 4"), 1);
}

// An offset from the disc that points past the start-up entry's block (one
// sector here) is kept as the game keeps it and reported once.
TEST_F(GameMainTest, AStartupFileOffsetPastItsBlockIsReported) {
  std::vector<std::uint8_t> archive = disc_.files[0].data;
  archive[8] = 0x00, archive[9] = 0x08;  // the second file at offset 2048
  drive_.PutBytes(1000, archive);
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  game.Start(&GameThreadEntry);
  for (int i = 0; i < 60 && ReadU16(kContext + 8) != 6; ++i)
    ASSERT_TRUE(game.Advance(1));
  EXPECT_EQ(ReadU16(kContext + 8), 6);
  const std::uint32_t block = drive_.reads[1].destination;
  EXPECT_EQ(ReadU32(kContext + 2576), block + 16);
  EXPECT_EQ(ReadU32(kContext + 2576 + 4), block + 2048);
  EXPECT_EQ(test::CountLogLinesEver("start-up archive entry: file 1 at offset 2048 lies past the entry's 2048 bytes"),
            1);
}

// The start-up entry's size comes from the disc's table of contents: one the
// work arena cannot hold is not read (its read would have gone to guest
// address 0 and over the game's data); the boot goes on without its
// sub-files.
TEST_F(GameMainTest, AStartupEntryTooLargeForTheArenaIsNotRead) {
  std::vector<std::uint8_t> toc = disc_.files[2].data;
  toc[4] = 0x00, toc[5] = 0xF0, toc[6] = 0xFF, toc[7] = 0x7F;  // member 0: 0x7FFFF000 bytes
  drive_.PutBytes(1020, toc);
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  game.Start(&GameThreadEntry);
  for (int i = 0; i < 60 && ReadU16(kContext + 8) != 6; ++i)
    ASSERT_TRUE(game.Advance(1));
  EXPECT_EQ(ReadU16(kContext + 8), 6);
  // (Member 356, the sound bank list, has an empty entry on this disc: its
  // read starts at sector 0 of the archive too, into the bank-list buffer.)
  for (const test::FakeCdRead& read : drive_.reads)
    EXPECT_FALSE(read.lsn == 1000u && read.destination != 0x34F600u) << "member 0 was read";
  EXPECT_EQ(ReadU32(0x29FDA0u), 0x001008B0u);
  for (std::uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(ReadU32(kContext + 2576 + 4 * i), 0u);
  EXPECT_EQ(test::CountLogLinesEver("archive member 0 of 2147479552 bytes does not fit in the work arena: not loaded"),
            1);
}

}  // namespace
}  // namespace boot_test
}  // namespace tavo::game
