// The start-up scene over guest memory, run frame by frame through the scene
// manager on the game thread, with a temporary folder card under the real
// card library and the game's disc loader on a test drive that holds a
// synthetic start-up archive (a message table of 17 one-glyph lines and two
// splash images). The player's answers are written into the menu-button word
// as the pad layer would.
#include "saving/startup_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "card_frames.h"
#include "dma_walker.h"
#include "../framework/fake_cd_drive.h"
#include "framework/arena.h"
#include "framework/camera_setup.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/menu_page.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "framework/text_window.h"
#include "gs_capture_fixture.h"
#include "framework/title_page.h"
#include "memory_card_folder.h"
#include "played_effects.h"
#include "ps2_float.h"
#include "saving/memory_card_layer.h"
#include "saving/save_manager.h"
#include "synthetic_font.h"
#include "translated_registry.h"

namespace tavo::game {
namespace startup_scene_test {
namespace {

namespace fs = std::filesystem;
namespace sf = startup_field;

constexpr std::uint32_t kContext = kMainContextBlock;
constexpr std::uint32_t kMission = 0x340000u;
constexpr std::uint32_t kCdState = 0x29F180u;
constexpr std::uint32_t kTocBuffer = 0x29C980u;
constexpr std::uint32_t kScratch = 0x600000u;
constexpr std::uint32_t kStartupSector = 10;
constexpr std::uint32_t kLines = 17;
constexpr std::uint32_t kSplashWidths[2] = {8, 16}, kSplashHeights[2] = {4, 8};
constexpr std::uint32_t kStepFunctions[kStartupStepCount] = {0x00260E80u, 0x00260FC0u, 0x00260FE8u, 0x00261100u,
                                                             0x00261128u, 0x002611A0u, 0x002611D8u, 0x00261378u,
                                                             0x00261398u, 0x002613D0u};

// A texture file: flags word without a CLUT, the header, 32-bit pixels.
std::uint32_t WriteTexture(std::uint32_t at, std::uint32_t width, std::uint32_t height) {
  guest::StoreU32(at + 4, 0);
  guest::StoreU16(at + 16 + 12, static_cast<std::uint16_t>(width));
  guest::StoreU16(at + 16 + 14, static_cast<std::uint16_t>(height));
  return at + 32 + 4 * width * height;
}
// An 8-bit indexed texture file (width x height a multiple of 16) with its
// 256-colour CLUT (16 x 16, 32-bit) after the pixels.
std::uint32_t WriteIndexedTexture(std::uint32_t at, std::uint32_t width, std::uint32_t height) {
  guest::StoreU32(at + 4, 1);
  guest::StoreU8(at + 16 + 3, 0x13);
  guest::StoreU16(at + 16 + 12, static_cast<std::uint16_t>(width));
  guest::StoreU16(at + 16 + 14, static_cast<std::uint16_t>(height));
  const std::uint32_t clut = at + 32 + width * height;
  guest::StoreU16(clut + 12, 16);
  guest::StoreU16(clut + 14, 16);
  return clut + 16 + 1024;
}
// An archive of `count` entries at `at`; `fill(i, address)` writes entry i
// and returns the address after it.
template <typename Fill>
std::uint32_t WriteArchive(std::uint32_t at, std::uint32_t count, Fill fill) {
  guest::StoreU32(at, count);
  std::uint32_t next = at + 4 + 4 * count;
  next = (next + 15) & ~15u;
  for (std::uint32_t i = 0; i < count; ++i) {
    guest::StoreU32(at + 4 + 4 * i, next - at);
    next = (fill(i, next) + 15) & ~15u;
  }
  return next;
}

enum class Card { kSave, kNew, kNone, kFolderOnly, kUnformatted, kNearlyFull, kJustEnough, kSaveOnAFullCard };

class StartupScene : public test::CardFrames {
 protected:
  void SetUp() override {
    CardFrames::SetUp();
    InitMemoryCardLayer(GetMemoryCardWork());
    test::WriteSyntheticFont(test::SyntheticFont{});
    effects_.Prepare();
    guest::SetMissionOverride({});
    WriteU32(kMainContextPointerWord, kContext);
    WriteU32(kMissionContextWord, kMission);
    WriteU32(kSceneTable + 4 * kSceneStartup, 0x002613F0u);
    for (std::uint32_t i = 0; i < kStartupStepCount; ++i) WriteU32(kStartupStepTable + 4 * i, kStepFunctions[i]);
    WriteU16(kContext + scene_field::kScene, kSceneStartup);
    WriteU32(kArenaSizeWord, 0xE00000);
    WriteU32(kArenaBaseWord, 0x1000000);
    SetPacketPointer(0x1E00000);
    // The disc: the data archive (CD file 0) at sector 5000, member 333 the
    // start-up archive: messages, their layout, the window's three textures
    // and the two splash images.
    InitCdLoader(kCdState, kTocBuffer, 0x29D180u);
    WriteU32(kCdFileTable + 4, 5000);
    const std::uint32_t end = WriteArchive(kScratch, 4, [](std::uint32_t i, std::uint32_t at) -> std::uint32_t {
      if (i == 0) {
        std::vector<std::vector<std::uint16_t>> messages;
        for (std::uint16_t m = 0; m < kLines; ++m) messages.push_back({static_cast<std::uint16_t>(40 + m), 0xFFFF});
        return test::WriteMessageFile(at, "go18", messages);
      }
      if (i == 1) {  // the layout: line n shows message n
        guest::StoreU32(at, 0x20);
        guest::StoreU16(at + 4, kLines);
        guest::StoreU8(at + 7, 255);
        const std::uint32_t lists = 0x20 + 8 * kLines;
        for (std::uint32_t n = 0; n < kLines; ++n) {
          guest::StoreU32(at + 0x20 + 8 * n, lists + 8 * n);
          guest::StoreU16(at + 0x20 + 8 * n + 4, 1);
          guest::StoreU16(at + lists + 8 * n + 4, static_cast<std::uint16_t>(n));
        }
        return at + lists + 8 * kLines;
      }
      if (i == 2) return WriteArchive(at, 3, [](std::uint32_t, std::uint32_t t) { return WriteTexture(t, 8, 8); });
      return WriteArchive(at, 2, [](std::uint32_t k, std::uint32_t t) {
        return WriteIndexedTexture(t, kSplashWidths[k], kSplashHeights[k]);
      });
    });
    const std::uint32_t size = end - kScratch;
    drive_.PutBytes(5000 + kStartupSector, ReadBytes(kScratch, size));
    Memory().Fill(kScratch, 0, size);
    WriteU32(TocBlockAddress(0) + 8 * kStartupArchiveFile, kStartupSector);
    WriteU32(TocBlockAddress(0) + 8 * kStartupArchiveFile + 4, size);
  }
  void TearDown() override {
    guest::SetMissionOverride({});
    CardFrames::TearDown();
  }

  void PrepareCard(Card kind) {
    switch (kind) {
      case Card::kSave:
        ASSERT_EQ(card_->MakeFolder(test::kSaveFolder, 1000), sce::kCardOk);
        ASSERT_EQ(card_->WriteFile(test::kSaveFolder + "/" + test::kSaveFolder, std::vector<std::uint8_t>(64, 1), 1000),
                  sce::kCardOk);
        break;
      case Card::kFolderOnly:
        ASSERT_EQ(card_->MakeFolder(test::kSaveFolder, 1000), sce::kCardOk);
        break;
      case Card::kSaveOnAFullCard: {
        // A save, and too little room left for another.
        PrepareCard(Card::kSave);
        ASSERT_EQ(card_->MakeFolder("BADATA-SYSTEM", 1000), sce::kCardOk);
        const int free_now = card_->FreeClusters();
        ASSERT_EQ(card_->WriteFile("BADATA-SYSTEM/DATA",
                                  std::vector<std::uint8_t>(std::size_t(free_now - 1 - 10) * 1024, 2), 1000),
                  sce::kCardOk);
        ASSERT_EQ(card_->FreeClusters(), 10);
        break;
      }
      case Card::kNone:
        RemoveCard();
        break;
      case Card::kUnformatted:
        test::WriteFileText(blank_dir_ / "_pcsx2_superblock", "not a card");
        blank_ = sce::MakeMemoryCardFolder(blank_dir_.path(), false);
        UseCard(blank_.get());
        break;
      case Card::kNearlyFull:
      case Card::kJustEnough: {
        // The system folder's file leaves 74 free clusters, one short of a
        // save, or exactly the 75 a save needs.
        const int left = kind == Card::kNearlyFull ? 74 : 75;
        ASSERT_EQ(card_->MakeFolder("BADATA-SYSTEM", 1000), sce::kCardOk);
        const int free_now = card_->FreeClusters();
        ASSERT_EQ(card_->WriteFile("BADATA-SYSTEM/DATA",
                                  std::vector<std::uint8_t>(std::size_t(free_now - 1 - left) * 1024, 2), 1000),
                  sce::kCardOk);
        ASSERT_EQ(card_->FreeClusters(), left);
        break;
      }
      case Card::kNew:
        break;
    }
  }

  // One pass of the main loop as far as the scene sees it.
  static void Frame(std::uint32_t pressed) {
    const std::uint32_t pair = kContext + packet_field::kBufferPair;
    if (guest::LoadU32(pair) != 0) SetPacketPointer(SwapPacketBuffers(pair));
    guest::StoreU32(kContext + 692, pressed);
    for (int i = 0; i < 4; ++i) ServiceCdLoader();
    RunSceneFrame();
    guest::StoreU32(kContext + 40, guest::LoadU32(kContext + 40) + 1);
  }
  static std::uint16_t Scene() { return ReadU16(kContext + scene_field::kScene); }
  static std::uint16_t Step() { return ReadU16(kContext + scene_field::kStep); }
  static std::uint32_t Work() { return ReadU32(kStartupWorkWord); }
  static std::uint32_t Window() { return ReadU32(kStartupTextWindowWord); }
  static bool LineShown() {
    return Window() != 0 && (ReadU8(Window() + text_window_field::kFlags) & kWindowShown) != 0;
  }
  static bool LineTyped() { return LineShown() && (ReadU8(Window() + text_window_field::kComplete) & 1u) != 0; }

  // What a run showed: the message lines in the order they came up, the
  // splash images drawn, and the frames each splash index was on screen.
  struct Run {
    std::vector<int> lines;
    int splashes = 0;
    int frames = 0;
    int first_splash_frames = 0, second_splash_frames = 0;
  };
  // Runs the scene until it leaves (or `limit` frames); `confirm` answers
  // each typed-out line with a confirm press; `pressed` is held otherwise.
  Run RunScene(int limit, bool confirm, std::uint32_t pressed = 0) {
    Run run;
    int last_line = -1;
    int last_splash = -1;
    for (; run.frames < limit && Scene() == kSceneStartup; ++run.frames) {
      std::uint32_t buttons = pressed;
      if (Step() == 7 && LineShown()) {
        const int line = ReadU8(Window() + text_window_field::kLine);
        if (line != last_line) run.lines.push_back(line);
        last_line = line;
        if (confirm && LineTyped()) buttons |= 0x10;
      }
      if (Step() == 9) {
        const int splash = ReadU8(Work() + sf::kSplash);
        if (splash != last_splash) ++run.splashes;
        last_splash = splash;
        (splash == 0 ? run.first_splash_frames : run.second_splash_frames)++;
      }
      RunFrames(1, [buttons] { Frame(buttons); });
    }
    return run;
  }

  test::FakeCdDrive drive_;
  test::PlayedEffects effects_;
  test::TempDir blank_dir_{"card"};
  std::unique_ptr<sce::MemoryCardFolder> blank_;
};

// The card decides the exit: with save data (on the card, or an HDD save)
// the second splash and the title; without it the first mission. Missing,
// damaged or foreign cards show their message and the continue prompt first;
// a card holding a save needs no room for another. The development override
// replaces both exits with the chosen mission (mission 37 with its own first
// byte).
struct CardCase {
  const char* name;
  Card card;
  bool hdd_save;
  bool skip_check;  // main context flag 0x80000
  guest::MissionOverride override_value;
  std::vector<int> lines;
  int splashes;
  std::uint16_t scene;  // 4 title, 2 flight
  std::uint8_t mission, mode, flag42;
};
const CardCase kCardCases[] = {
    {"SaveOnTheCard", Card::kSave, false, false, {}, {}, 2, 4, 0, 0, 0},
    {"NewCard", Card::kNew, false, false, {}, {}, 1, 2, kFirstMission, 0, 0},
    {"NoCard", Card::kNone, false, false, {}, {1, 3}, 1, 2, kFirstMission, 0, 0},
    {"SaveFolderWithoutItsMainFile", Card::kFolderOnly, false, false, {}, {16, 3}, 2, 4, 0, 0, 0},
    {"UnformattedCard", Card::kUnformatted, false, false, {}, {}, 1, 2, kFirstMission, 0, 0},
    {"TooLittleFreeSpace", Card::kNearlyFull, false, false, {}, {2, 3}, 1, 2, kFirstMission, 0, 0},
    {"JustEnoughFreeSpace", Card::kJustEnough, false, false, {}, {}, 1, 2, kFirstMission, 0, 0},
    {"SaveOnAFullCard", Card::kSaveOnAFullCard, false, false, {}, {}, 2, 4, 0, 0, 0},
    {"HddSaveAndNewCard", Card::kNew, true, false, {}, {}, 2, 4, 0, 0, 0},
    {"NoCardCheckSkipped", Card::kNone, false, true, {}, {}, 1, 2, kFirstMission, 0, 0},
    {"OverrideNewCard", Card::kNew, false, false, {1, 0, 12, 0}, {}, 1, 2, 12, 1, 1},
    {"OverrideSaveOnTheCard", Card::kSave, false, false, {1, 0, 12, 0}, {}, 2, 2, 12, 1, 1},
    {"OverrideFreeModeFirstMission", Card::kNew, false, false, {1, 0, 35, 1}, {}, 1, 2, kFirstMission, 2, 0},
    {"OverrideMissionThirtySeven", Card::kNew, false, false, {1, 0, 37, 0}, {}, 1, 2, 37, 1, 1},
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class StartupCards : public StartupScene, public ::testing::WithParamInterface<CardCase> {};

TEST_P(StartupCards, TheCardDecidesTheMessagesAndTheExit) {
  const CardCase& c = GetParam();
  PrepareCard(c.card);
  if (c.hdd_save) WriteU8(kSaveManager + save_manager::kHddSavePresent, 1);
  if (c.skip_check) WriteU32(kContext + scene_field::kFlags, kFlagSkipCardCheck);
  guest::SetMissionOverride(c.override_value);
  const Run run = RunScene(3000, true);
  EXPECT_EQ(run.lines, c.lines);
  EXPECT_EQ(run.splashes, c.splashes);
  EXPECT_EQ(ReadU32(kContext + scene_field::kFlags) & kFlagStartupRan, kFlagStartupRan);
  ASSERT_EQ(Scene(), c.scene);
  if (c.scene == 4) {
    EXPECT_EQ(ReadU16(kMenuDestination), 0u);
    EXPECT_EQ(ReadU32(kTitleCycle), 0u);
    return;
  }
  EXPECT_EQ(ReadU8(kMission + 39), c.mission);
  EXPECT_EQ(ReadU8(kMission + 42), c.flag42);
  if (c.mission == kFirstMission) {
    EXPECT_EQ(ReadU8(kMission + 0), 17u);
  }
  if (c.mission == 37) {
    EXPECT_EQ(ReadU8(kMission + 0), 23u);
  }
  if (c.override_value.set != 0) {
    EXPECT_EQ(ReadU8(kMission + 41), c.mode);
    EXPECT_EQ(ReadU16(kGameOptions + 2), 2u);
    EXPECT_EQ(ReadU32(kTitleCycle), 0u);
  } else {
    EXPECT_EQ(ReadU8(kMission + 37), 1u);
    EXPECT_EQ(ReadU32(kTitleCycle), 1u);
  }
}
INSTANTIATE_TEST_SUITE_P(Cards, StartupCards, ::testing::ValuesIn(kCardCases),
                         [](const ::testing::TestParamInfo<CardCase>& info) { return info.param.name; });

// The development override with a campaign mission: the campaign selection
// (+0) takes it and the mission number comes from the campaign list (list
// 0), or in free mode from list 2 with mode 2; a mission id of its own wins
// over both. Without a campaign mission the selection keeps what it held.
// The selections +6, +8 and +10 become 2, 0 and 0 whatever they held (every
// aircraft unlocked here, so nothing else resets them) and the mission
// context takes them; mission 35 then has its own first byte 17. The bytes
// around the mission context's fields keep what they held.
TEST_F(StartupScene, TheOverridePicksItsMissionFromTheCampaignLists) {
  for (std::uint32_t at = 0x2A0320; at < 0x2A0350; ++at) WriteU8(at, 0xFF);  // the unlock masks
  WriteU16(0x406E08 + 0, 5);   // list 0: five missions from index 0
  WriteU16(0x406E08 + 2, 0);
  WriteU16(0x406E08 + 8, 5);   // list 2: five missions from index 10
  WriteU16(0x406E08 + 10, 10);
  for (std::uint32_t i = 0; i < 16; ++i) WriteU16(0x384800 + 2 * i, static_cast<std::uint16_t>(100 + i));
  struct Case {
    const char* name;
    guest::MissionOverride o;
    std::uint16_t selection;
    std::uint8_t mission, mode, first, flag42;
  };
  const Case cases[] = {
      {"campaign", {1, 3, -1, 0}, 3, 102, 1, 2, 1},
      {"free mode", {1, 3, -1, 1}, 3, 112, 2, 2, 1},
      {"free mode with its own mission", {1, 3, 36, 1}, 3, 36, 2, 2, 1},
      {"no campaign mission", {1, 0, -1, 0}, 4, 103, 1, 2, 1},
      {"first campaign mission", {1, 1, -1, 0}, 1, 100, 1, 2, 1},
      {"free mode, first campaign mission", {1, 1, -1, 1}, 1, 110, 2, 2, 1},
      {"mission id 0", {1, 3, 0, 0}, 3, 0, 1, 2, 1},
      {"mission 35", {1, 0, 35, 0}, 4, 35, 1, 17, 0},
      {"free mode, no campaign mission", {1, 0, -1, 1}, 4, 103, 2, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU16(kGameOptions + 0, 4);
    WriteU16(kGameOptions + 4, 0xABCD);
    WriteU16(kGameOptions + 6, 5);
    WriteU16(kGameOptions + 8, 1);
    WriteU16(kGameOptions + 10, 2);
    Memory().Fill(kMission - 4, 0xEE, 48);
    WriteU16(kContext + scene_field::kNextScene, 0);
    WriteU32(0x410E98, 1);  // the title cycle
    guest::SetMissionOverride(c.o);
    EXPECT_TRUE(ApplyMissionOverride());
    EXPECT_EQ(ReadU16(kGameOptions + 0), c.selection);
    EXPECT_EQ(ReadU16(kGameOptions + 6), 2u);
    EXPECT_EQ(ReadU16(kGameOptions + 8), 0u);
    EXPECT_EQ(ReadU16(kGameOptions + 10), 0u);
    EXPECT_EQ(ReadU16(kGameOptions + 4), 0xABCDu);
    EXPECT_EQ(ReadU32(0x410E98), 0u);
    EXPECT_EQ(ReadU8(kMission + 0), c.first);
    EXPECT_EQ(ReadU8(kMission + 1), 0u);
    EXPECT_EQ(ReadU8(kMission + 3), 0u);
    EXPECT_EQ(ReadU8(kMission + 39), c.mission);
    EXPECT_EQ(ReadU8(kMission + 41), c.mode);
    EXPECT_EQ(ReadU8(kMission + 42), c.flag42);
    for (const std::uint32_t at : {kMission - 3, kMission - 1, kMission + 2, kMission + 4}) EXPECT_EQ(ReadU8(at), 0xEEu) << at;
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextScene), 2u);
  }
}

// The card's evaluation over the port-0 card record (0x3F7940 + 64): card
// type +1160, free clusters +1164, status +1172, entry count +1176. Save
// data (bit 14) is a card entry count other than 0 or an HDD save byte of
// exactly 1; then a missing or foreign card (state 2, bit 15), no card
// behind a PS2 card's slot (status -11: state 2, bit 6), an unformatted card
// or a save found (bit 16: state 0), too little room (state 1) in that
// order; an entry count of -1 is state 12 unless a later rule decides. Main
// context flag 0x80000 skips the judging unless a warning selector is set.
TEST_F(StartupScene, TheCardEvaluationFollowsItsRulesInOrder) {
  constexpr std::uint32_t w = 0x360000, card = 0x3F7940 + 64;
  struct Case {
    const char* name;
    std::int32_t type, free, status, entries;
    std::uint8_t hdd;
    std::uint32_t flags, context_flags;
    std::uint8_t state;
    std::uint32_t flags_after;
  };
  const Case cases[] = {
      {"good card with a save", 2, 100, 0, 1, 0, 0x10000, 0, 0, 0x14000},
      {"good card, no save", 2, 75, 0, 0, 0, 0x4000, 0, 0, 0},
      {"one cluster short", 2, 74, 0, 0, 0, 0, 0, 1, 0},
      {"no card", 0, 100, 0, 0, 0, 0, 0, 2, 0x8000},
      {"foreign card", 1, 100, 0, 0, 0, 0, 0, 2, 0x8000},
      {"card gone", 2, 100, -11, 0, 0, 0, 0, 2, 0x40},
      {"unformatted and full", 2, 0, -2, 0, 0, 0, 0, 0, 0},
      {"a save on a full card", 2, 0, 0, 1, 0, 0x10000, 0, 0, 0x14000},
      {"folder without its file", 2, 100, 0, -1, 0, 0, 0, 12, 0x4000},
      {"folder without its file, full card", 2, 10, 0, -1, 0, 0, 0, 1, 0x4000},
      {"folder without its file, no card", 0, 100, 0, -1, 0, 0, 0, 2, 0xC000},
      {"HDD save", 2, 100, 0, 0, 1, 0, 0, 0, 0x4000},
      {"HDD save byte 2", 2, 100, 0, 0, 2, 0, 0, 0, 0},
      {"check skipped", 0, 0, 0, 0, 0, 0, 0x80000, 0, 0},
      {"check skipped, a warning selector set", 0, 0, 0, 0, 0, 0x100000, 0x80000, 2, 0x108000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(card + 1160, static_cast<std::uint32_t>(c.type));
    WriteU32(card + 1164, static_cast<std::uint32_t>(c.free));
    WriteU32(card + 1172, static_cast<std::uint32_t>(c.status));
    WriteU32(card + 1176, static_cast<std::uint32_t>(c.entries));
    WriteU8(0x4BE0C0 + 534, c.hdd);
    WriteU32(kContext + 0, c.context_flags);
    WriteU32(w + 496, c.flags);
    WriteU8(w + 510, 9);
    EvaluateStartupCard(w);
    EXPECT_EQ(ReadU8(w + 510), c.state);
    EXPECT_EQ(ReadU32(w + 496), c.flags_after);
  }
}

// Leaving the card messages: with status bits 0x70 set, notice 1 shows the
// notice (state 7, line 8) and a state of 0 stays put; otherwise the
// fade-out starts (state 9, counter 0, bit 0 cleared, bit 2 set) unless one
// is already running.
TEST_F(StartupScene, TheLeaveCheckShowsTheNoticeOrFadesOut) {
  PrepareCard(Card::kNew);
  for (int i = 0; i < 60 && Step() < 5; ++i) RunFrames(1, [] { Frame(0); });
  ASSERT_EQ(Step(), 5);
  const std::uint32_t w = Work();
  struct Case {
    const char* name;
    std::uint8_t status_bits, notice, state;
    std::uint32_t flags;
    std::uint8_t state_after;
    std::uint32_t flags_after, counter_after, line_after;
  };
  const Case cases[] = {
      {"notice", 0x40, 1, 0, 0x1, 7, 0x1, 33, 8},
      {"status bits, state 0", 0x10, 0, 0, 0x1, 0, 0x1, 33, 5},
      {"status bits, state 6", 0x20, 0, 6, 0x1, 9, 0x4, 0, 5},
      {"no status bits", 0x8F, 1, 0, 0x1, 9, 0x4, 0, 5},
      {"already fading out", 0, 0, 6, 0x5, 6, 0x5, 33, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU8(0x4BE0C0 + 16, c.status_bits);
    WriteU8(0x4BE0C0 + 17305, c.notice);
    WriteU8(w + 510, c.state);
    WriteU32(w + 496, c.flags);
    WriteU32(w + 500, 33);
    WriteU32(w + 488, 5);
    StartupLeaveCheck(w);
    EXPECT_EQ(ReadU8(w + 510), c.state_after);
    EXPECT_EQ(ReadU32(w + 496), c.flags_after);
    EXPECT_EQ(ReadU32(w + 500), c.counter_after);
    EXPECT_EQ(ReadU32(w + 488), c.line_after);
  }
}

// Back at the continue prompt asks again ("really?", line 4); back there
// evaluates the card anew and shows its message again.
TEST_F(StartupScene, BackWalksThePromptAndReevaluatesTheCard) {
  PrepareCard(Card::kNone);
  std::vector<int> lines;
  const std::uint32_t answers[] = {0x10, 0x20, 0x20, 0x10, 0x10};
  std::size_t next = 0;
  int last = -1;
  for (int i = 0; i < 3000 && Scene() == kSceneStartup; ++i) {
    std::uint32_t buttons = 0;
    if (Step() == 7 && LineShown()) {
      const int line = ReadU8(Window() + text_window_field::kLine);
      if (line != last) lines.push_back(line);
      last = line;
      if (LineTyped() && next < std::size(answers)) buttons = answers[next++];
    }
    RunFrames(1, [buttons] { Frame(buttons); });
  }
  // No card (1), confirm: prompt (3), back: "really?" (4), back: no card (1)
  // again, confirm: prompt (3), confirm: leave.
  EXPECT_EQ(lines, (std::vector<int>{1, 3, 4, 1, 3}));
  EXPECT_EQ(Scene(), 2);
}

// Step 6 probes the card first and searches its save folder only after the
// probe answered: the search bit (0x80) comes up in the frame the probe
// succeeds and stays up while the search runs; the hand-over clears it with
// bits 8 and 9 and leaves the found save (bit 16) for step 7.
TEST_F(StartupScene, StepSixProbesTheCardBeforeSearchingForTheSave) {
  PrepareCard(Card::kSave);
  for (int i = 0; i < 60 && Step() < 6; ++i) RunFrames(1, [] { Frame(0); });
  ASSERT_EQ(Step(), 6);
  std::vector<std::uint32_t> phases;
  for (int i = 0; i < 400 && Step() == 6; ++i) {
    RunFrames(1, [] { Frame(0); });
    const std::uint32_t phase = ReadU32(Work() + 496) & 0x380u;
    if (Step() == 6 && (phases.empty() || phases.back() != phase)) phases.push_back(phase);
  }
  EXPECT_EQ(phases, (std::vector<std::uint32_t>{0, 0x80}));
  ASSERT_NE(Step(), 6);
  EXPECT_EQ(ReadU32(Work() + 496) & 0x10380u, 0x10000u);
}

// A card put in while the no-card message shows is probed again: step 6
// stays on screen with line 0 for the full 120 frames, then the new card's
// save leads to the title without a message.
TEST_F(StartupScene, ACardInsertedDuringTheMessagesIsProbedAgain) {
  PrepareCard(Card::kNone);
  int frames = 0;
  for (; frames < 400 && !(Step() == 7 && (ReadU32(Work() + sf::kFlags) & kStartupAwaitCard)); ++frames) RunFrames(1, [] { Frame(0); });
  ASSERT_EQ(Step(), 7);
  ASSERT_EQ(ReadU8(Window() + text_window_field::kLine), 1u);
  ASSERT_EQ(card_->MakeFolder(test::kSaveFolder, 1000), sce::kCardOk);
  ASSERT_EQ(card_->WriteFile(test::kSaveFolder + "/" + test::kSaveFolder, std::vector<std::uint8_t>(64, 1), 1000),
            sce::kCardOk);
  UseCard(card_.get());
  for (frames = 0; frames < 100 && Step() == 7; ++frames) RunFrames(1, [] { Frame(0); });
  ASSERT_EQ(Step(), 6);
  EXPECT_EQ(ReadU8(Window() + text_window_field::kLine), 0u);
  EXPECT_NE(ReadU32(Work() + sf::kFlags) & kStartupReprobe, 0u);
  int probing = 0;
  for (; probing < 400 && Step() == 6; ++probing) RunFrames(1, [] { Frame(0); });
  EXPECT_GE(probing, 120);
  // Back in the messages only the probe's line is up, and the scene goes on.
  const Run run = RunScene(3000, false);
  EXPECT_EQ(run.lines, std::vector<int>{0});
  EXPECT_EQ(run.splashes, 2);
  EXPECT_EQ(Scene(), 4);
}

// A card pulled out while its message shows: the no-card message comes up in
// its place, and the prompt flow goes on from there. The save folder seen
// before still counts as save data.
TEST_F(StartupScene, ACardPulledOutDuringTheMessagesShowsTheNoCardMessage) {
  PrepareCard(Card::kFolderOnly);
  for (int i = 0; i < 400 && !(Step() == 7 && LineTyped()); ++i) RunFrames(1, [] { Frame(0); });
  ASSERT_TRUE(Step() == 7 && LineTyped());
  ASSERT_EQ(ReadU8(Window() + text_window_field::kLine), 16u);
  RemoveCard();
  for (int i = 0; i < 100 && ReadU8(Window() + text_window_field::kLine) == 16; ++i) RunFrames(1, [] { Frame(0); });
  EXPECT_EQ(ReadU8(Window() + text_window_field::kLine), 1u);
  EXPECT_EQ(ReadU8(Work() + sf::kCardState), 2u);
  const Run run = RunScene(3000, true);
  EXPECT_EQ(run.lines, (std::vector<int>{1, 3}));
  EXPECT_EQ(run.splashes, 2);
  EXPECT_EQ(Scene(), 4);
}

// The save manager's HDD notice: with its status bits set, a usable card
// does not leave at once but shows the notice (line 8) and, once confirmed,
// its second line (line 9); the next confirm fades out to the splash.
TEST_F(StartupScene, TheHddNoticeIsShownBeforeLeaving) {
  PrepareCard(Card::kNew);
  WriteU8(0x4BE0C0 + 16, 0x10);
  WriteU8(0x4BE0C0 + 17305, 1);
  const Run run = RunScene(3000, true);
  EXPECT_EQ(run.lines, (std::vector<int>{8, 9}));
  EXPECT_EQ(run.splashes, 1);
  EXPECT_EQ(Scene(), 2);
}

// With the status bits set and a notice byte other than 0 and 1, a usable
// card leads nowhere: step 7 neither leaves nor shows a message.
TEST_F(StartupScene, AnUnknownHddNoticeHoldsTheMessages) {
  PrepareCard(Card::kNew);
  WriteU8(0x4BE0C0 + 16, 0x10);
  WriteU8(0x4BE0C0 + 17305, 2);
  const Run run = RunScene(600, true);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(Scene(), kSceneStartup);
  EXPECT_EQ(Step(), 7);
}

// A usable card and no HDD notice: the frame of step 7 that evaluates the
// card asks for step 8 at once, without the messages' fade-out.
TEST_F(StartupScene, AUsableCardWithoutANoticeLeavesInTheEvaluatingFrame) {
  PrepareCard(Card::kNew);
  for (int i = 0; i < 3000 && Step() != 7; ++i) RunFrames(1, [] { Frame(0); });
  ASSERT_EQ(Step(), 7);
  RunFrames(1, [] { Frame(0); });
  EXPECT_EQ(Step(), 8);
  EXPECT_EQ(ReadF32(Work() + 492), 0.0f);
}

// Only the status bits 0x70 call for the notice: bit 0 alone leaves at once.
TEST_F(StartupScene, StatusBitsOutsideTheMaskShowNoNotice) {
  PrepareCard(Card::kNew);
  WriteU8(0x4BE0C0 + 16, 0x0F);
  WriteU8(0x4BE0C0 + 17305, 1);
  const Run run = RunScene(3000, true);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(Scene(), 2);
}

// Splashes: 60 frames in, 120 held, 60 out. A confirm cuts the second
// image's hold short, not the first one's. The splash is the texture's
// natural size at its fixed place.
TEST_F(StartupScene, ConfirmCutsOnlyTheSecondSplashShort) {
  PrepareCard(Card::kSave);
  const Run run = RunScene(3000, false, 0x40);
  EXPECT_EQ(Scene(), 4);
  EXPECT_EQ(run.splashes, 2);
  EXPECT_GE(run.first_splash_frames, 240);
  EXPECT_LT(run.second_splash_frames, 130);
}

// A bank the sound layer refuses (here no sound service is bound) does not
// hold the splash: the scene goes on and the bank is not marked loaded. The
// shared bank is loaded once: a later start-up scene skips the load when the
// main context says it is in.
TEST_F(StartupScene, TheSoundBankLoadNeverHoldsTheSplashForGood) {
  PrepareCard(Card::kNew);
  const Run refused = RunScene(3000, false);
  EXPECT_EQ(Scene(), 2);
  EXPECT_GE(refused.first_splash_frames, 240);
  EXPECT_LT(refused.first_splash_frames, 250);
  EXPECT_EQ(ReadU32(kContext + scene_field::kFlags) & kFlagSoundBankLoaded, 0u);
}

// The first image's hold lasts until the bank's list has loaded, however
// long the disc takes.
TEST_F(StartupScene, TheHoldWaitsForTheSoundBank) {
  PrepareCard(Card::kNew);
  for (int i = 0; i < 400 && Step() != 8; ++i) RunFrames(1, [] { Frame(0); });
  ASSERT_EQ(Step(), 8);
  drive_.never_finishes = true;  // the bank list's read does not come back
  for (int i = 0; i < 600; ++i) RunFrames(1, [] { Frame(0); });
  EXPECT_EQ(Scene(), kSceneStartup);
  EXPECT_EQ(Step(), 9);
  EXPECT_EQ(ReadU32(Work() + sf::kFlags) & (kStartupHold | kStartupBankReady), kStartupHold);
  EXPECT_EQ(ReadU32(Work() + sf::kCounter), 120u);
  drive_.never_finishes = false;
  drive_.stuck = false;
  RunScene(600, false);
  EXPECT_EQ(Scene(), 2);
}

// With a sound service bound, the shared bank's samples (bank 10, entry 1
// of TOC block 1) load behind the first image: its hold lasts until their
// transfer to sound RAM is reported done, however long that takes; then the
// bank is ready and marked loaded in the main context (0x400000). Step 8
// starts on the first image and both finished stages put the load index
// (+508) back to 0, whatever the work block held.
TEST_F(StartupScene, TheHoldWaitsForTheBankSamplesThenMarksTheBankLoaded) {
  PrepareCard(Card::kNew);
  // The bank list (CD file 357): one bank, id 10, 0x800 bytes of samples.
  std::vector<std::uint8_t> list(32, 0);
  list[0] = 1;
  list[4] = 8;
  list[8 + 4] = 10;
  list[8 + 13] = 0x08;
  drive_.PutBytes(5000 + 40, list);
  WriteU32(TocBlockAddress(0) + 8 * 357, 40);
  WriteU32(TocBlockAddress(0) + 8 * 357 + 4, 32);
  WriteU32(TocBlockAddress(1) + 8 * 1 + 4, 0x800);
  WriteU32(0x410D08, 0x1DFFF0);  // the reverb area's start, past the bank
  // The driver's control block (0x33E558): bound, its send buffers in place,
  // and no transfer reported done after the one numbered 1.
  constexpr std::uint32_t kControl = 0x33E558;
  WriteU32(0x4117FC, kControl);
  WriteU32(kControl + 4, 0x425000);
  WriteU32(kControl + 8, 0x425000 + 9216);
  WriteU32(kControl + 40, 1);
  WriteU32(kControl + 44, 1);
  WriteU32(kControl + 88, 1);
  for (int i = 0; i < 400 && Step() != 8; ++i) RunFrames(1, [] { Frame(0); });
  ASSERT_EQ(Step(), 8);
  WriteU8(Work() + 508, 0x5A);
  WriteU8(Work() + 509, 1);
  RunFrames(1, [] { Frame(0); });
  ASSERT_EQ(Step(), 9);
  EXPECT_EQ(ReadU8(Work() + 508), 0u);
  EXPECT_EQ(ReadU8(Work() + 509), 0u);
  WriteU8(Work() + 508, 0x5A);
  for (int i = 0; i < 100 && !(ReadU32(Work() + sf::kFlags) & 0x1000u); ++i) RunFrames(1, [] { Frame(0); });
  ASSERT_EQ(ReadU32(Work() + sf::kFlags) & 0xC00u, 0x400u);  // the list in, the samples loading
  EXPECT_EQ(ReadU8(Work() + 508), 0u);
  for (int i = 0; i < 600; ++i) RunFrames(1, [] { Frame(0); });
  EXPECT_EQ(Step(), 9);
  EXPECT_EQ(ReadU32(Work() + sf::kFlags) & 0x3402u, 0x1402u);  // holding, the samples still loading
  EXPECT_EQ(ReadU32(Work() + sf::kCounter), 120u);
  EXPECT_EQ(ReadU32(kContext + scene_field::kFlags) & 0x400000u, 0u);
  WriteU8(Work() + 508, 0x5A);
  WriteU32(kControl + 44, 0xFFFFFFFFu);  // every transfer done
  for (int i = 0; i < 10 && !(ReadU32(Work() + sf::kFlags) & 0x2000u); ++i) RunFrames(1, [] { Frame(0); });
  EXPECT_EQ(ReadU32(Work() + sf::kFlags) & 0x3400u, 0x2000u);
  EXPECT_EQ(ReadU8(Work() + 508), 0u);
  EXPECT_EQ(ReadU32(kContext + scene_field::kFlags) & 0x400000u, 0x400000u);
  RunScene(600, false);
  EXPECT_EQ(Scene(), 2);
}

// Step 7 takes a card change only from a frame in which the probe answered:
// with the poll off (bit 5) a card type of 0 is not a card pulled out, and a
// card type of 2 while waiting for a card (bit 6) is not a card put in.
TEST_F(StartupScene, WithoutAProbeAnswerStepSevenTakesNoCardChange) {
  PrepareCard(Card::kNone);
  for (int i = 0; i < 400 && !(Step() == 7 && (ReadU32(Work() + sf::kFlags) & kStartupAwaitCard)); ++i)
    RunFrames(1, [] { Frame(0); });
  ASSERT_EQ(Step(), 7);
  const std::uint32_t w = Work(), card = 0x3F7940 + 64;
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::int32_t type;
  };
  for (const Case& c : {Case{"no card seen, none waited for", 0x20, 0}, Case{"a card seen, one waited for", 0x60, 2}}) {
    SCOPED_TRACE(c.name);
    WriteU32(w + sf::kFlags, c.flags);
    WriteU8(w + sf::kCardState, 6);
    WriteU32(w + sf::kLine, 3);
    WriteU32(card + 1160, static_cast<std::uint32_t>(c.type));
    RunFrames(1, [] { Frame(0); });
    EXPECT_EQ(Step(), 7);
    EXPECT_EQ(ReadU32(w + sf::kFlags), c.flags);
    EXPECT_EQ(ReadU8(w + sf::kCardState), 6u);
    EXPECT_EQ(ReadU32(w + sf::kLine), 3u);
  }
}

TEST_F(StartupScene, ALaterStartupSceneSkipsTheLoadedBank) {
  PrepareCard(Card::kNew);
  WriteU32(kContext + scene_field::kFlags, kFlagSoundBankLoaded);
  const std::size_t reads = drive_.reads.size();
  RunScene(3000, false);
  EXPECT_EQ(Scene(), 2);
  // Only the start-up archive was read: no bank list.
  EXPECT_EQ(drive_.reads.size(), reads + 1);
}

// The scene's data as the steps set it up: the two splash textures at the
// shared GS addresses, the message window loaded with the archive's layout.
TEST_F(StartupScene, SetsUpTheSplashTexturesAndTheMessageWindow) {
  PrepareCard(Card::kNew);
  // Whatever the display fields held before, step 0 sets them.
  for (std::uint32_t at = 112; at < 128; ++at) WriteU8(kContext + at, 0xA5);
  WriteU16(kContext + 140, 0x0001);
  // Stream channel 0's fade: whatever it held, step 0 sets an immediate
  // fade (mode 1, no time) to full volume on both sides.
  const std::uint32_t stream = StreamChannelAddress(0);
  WriteU16(stream + stream_field::kFadeMode, 7);
  WriteF32(stream + stream_field::kFadeTime, 5.0f);
  WriteU32(stream + stream_field::kTargetLeft, 3);
  WriteU32(stream + stream_field::kTargetRight, 4);
  // Step 0 draws from the second packet buffer first.
  RunFrames(1, [] { Frame(0); });
  EXPECT_EQ(ReadU32(kContext + 72), 1u);
  EXPECT_EQ(ReadU32(kContext + 56), ReadU32(kContext + 68));
  // The steps follow one another without one left out.
  std::vector<std::uint16_t> steps{0};
  for (int i = 0; i < 60 && Step() < 5; ++i) {
    if (Step() != steps.back()) steps.push_back(Step());
    RunFrames(1, [] { Frame(0); });
  }
  ASSERT_EQ(Step(), 5);
  EXPECT_EQ(steps, (std::vector<std::uint16_t>{0, 1, 2, 3, 4}));
  const std::uint32_t w = Work();
  EXPECT_EQ(ReadU16(stream + stream_field::kFadeMode), 1u);
  EXPECT_EQ(ReadF32(stream + stream_field::kFadeTime), 0.0f);
  EXPECT_EQ(ReadU32(stream + stream_field::kTargetLeft), 255u);
  EXPECT_EQ(ReadU32(stream + stream_field::kTargetRight), 255u);
  // The arena in allocation order, 16-byte aligned: the 528-byte work block,
  // texture records A and B (40 bytes), the text window (88 bytes), the two
  // packet buffers. The work block's flags start at 0; the window has the
  // scene's colour style 1.
  EXPECT_EQ(w, 0x1000000u);  // the arena's first block
  EXPECT_EQ(w % 16, 0u);
  EXPECT_EQ(ReadU32(w + sf::kSplashA), w + 528);
  EXPECT_EQ(ReadU32(w + sf::kSplashB), w + 528 + 48);
  EXPECT_EQ(Window(), w + 528 + 96);
  EXPECT_EQ(ReadU32(kContext + 64), Window() + 96);
  EXPECT_EQ(ReadU32(w + 496), 0u);
  EXPECT_EQ(ReadU32(Window() + text_window_field::kColour), 0x80E8E8E8u);
  // The camera at +16 is the default camera.
  constexpr std::uint32_t kReference = 0x700000;
  InitCamera(kReference);
  EXPECT_EQ(ReadBytes(w + 16, 448), ReadBytes(kReference, 448));
  // The window's messages come from the archive's entry 0 (all 17 of them)
  // and its glow, side-bar and marker images from entry 2.
  EXPECT_EQ(ReadU8(Window() + text_window_field::kDrawnIds), kLines);
  const std::uint32_t archive = ReadU32(w + 0);
  const std::uint32_t images_from = archive + ReadU32(archive + 4 + 4 * 2), images_to = archive + ReadU32(archive + 4 + 4 * 3);
  for (const std::uint32_t field : {64u, 68u, 72u}) {
    const std::uint32_t record = ReadU32(Window() + field);
    ASSERT_NE(record, 0u) << field;
    const std::uint32_t data = ReadU32(record + texture_field::kData);
    EXPECT_GE(data, images_from) << field;
    EXPECT_LT(data, images_to) << field;
  }
  for (int k = 0; k < 2; ++k) {
    const std::uint32_t record = ReadU32(w + (k == 0 ? sf::kSplashA : sf::kSplashB));
    const std::uint32_t header = ReadU32(record + texture_field::kHeader);
    EXPECT_EQ(ReadU16(header + texture_header::kWidth), kSplashWidths[k]);
    EXPECT_EQ(ReadU16(header + texture_header::kHeight), kSplashHeights[k]);
    EXPECT_EQ(MakeTex0(record) & 0x3FFF, 9472u);
    // Both palettes go to the same GS address too.
    const std::uint32_t clut = ReadU32(record + 8);
    ASSERT_NE(clut, 0u);
    EXPECT_EQ(ReadU16(clut + 0), 0x3800u);
  }
  EXPECT_EQ(ReadU8(Window() + text_window_field::kFlags) & kWindowLoaded, kWindowLoaded);
  EXPECT_EQ(ReadU16(ReadU32(Window() + text_window_field::kLayout) + 4), kLines);
  EXPECT_EQ(ReadU16(kContext + 112), 640u);
  EXPECT_EQ(ReadU16(kContext + 114), 448u);
  EXPECT_EQ(ReadU32(kContext + 116), 0x00E00280u);
  EXPECT_EQ(ReadU32(kContext + 120), 0u);
  EXPECT_EQ(ReadU8(kContext + 124), 0u);
  EXPECT_EQ(ReadU8(kContext + 125), 58u);
  EXPECT_EQ(ReadU8(kContext + 126), 3u);
  EXPECT_EQ(ReadU8(kContext + 127), 0u);
  EXPECT_EQ(ReadU16(kContext + 140) & 0x8001u, 0x8001u);
  // The packet buffer pair (+64): two buffers of 0x40000 quadwords each.
  EXPECT_EQ(ReadU32(kContext + 68) - ReadU32(kContext + 64), 0x400000u);
}

// The second image fades in from black as the first did: its first frame at
// level 1.0, then 1 - 1/60.
TEST_F(StartupScene, TheSecondSplashFadesInFromBlack) {
  PrepareCard(Card::kSave);
  std::vector<float> second;
  for (int i = 0; i < 3000 && Scene() == kSceneStartup && second.size() < 3; ++i) {
    const bool on_second = Step() == 9 && ReadU8(Work() + 509) == 1;
    RunFrames(1, [] { Frame(0); });
    if (on_second) second.push_back(ReadF32(Work() + 492));
  }
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0], 1.0f);
  EXPECT_EQ(second[1], guest::FpuSub(1.0f, guest::FpuDiv(1.0f, 60.0f)));
  EXPECT_EQ(second[2], guest::FpuSub(1.0f, guest::FpuDiv(2.0f, 60.0f)));
}

// The messages' fade-out hands over to the splash only in a frame in which
// the card probe answered: with the poll off (flag bit 5) the screen stays
// black in step 7; with it on again the scene goes on.
TEST_F(StartupScene, TheMessagesLeaveOnlyInAFrameTheProbeAnswered) {
  PrepareCard(Card::kNone);
  for (int i = 0; i < 3000 && !(Step() == 7 && (ReadU32(Work() + 496) & 0x4u)); ++i) {
    const std::uint32_t buttons = Step() == 7 && LineTyped() ? 0x10 : 0;
    RunFrames(1, [buttons] { Frame(buttons); });
  }
  ASSERT_EQ(Step(), 7);
  WriteU32(Work() + 496, ReadU32(Work() + 496) | 0x20);
  for (int i = 0; i < 30; ++i) RunFrames(1, [] { Frame(0); });
  EXPECT_EQ(Step(), 7);
  EXPECT_EQ(ReadF32(Work() + 492), 1.0f);
  WriteU32(Work() + 496, ReadU32(Work() + 496) & ~0x20u);
  for (int i = 0; i < 100 && Step() == 7; ++i) RunFrames(1, [] { Frame(0); });
  EXPECT_EQ(Step(), 8);
}

// The fades, frame by frame. The card messages fade out over two frames
// (level 0, then 1/60) before the screen is black; a splash fades in as
// 1 - n / 60 (the FPU's subtraction) over 60 frames, holds at 0, and fades
// out as n / 60 to 1.0.
TEST_F(StartupScene, TheFadesStepFrameByFrame) {
  PrepareCard(Card::kNone);
  std::vector<float> messages, splash;
  for (int i = 0; i < 3000 && Scene() == kSceneStartup; ++i) {
    const std::uint16_t step = Step();
    std::uint32_t buttons = 0;
    if (step == 7 && LineTyped()) buttons = 0x10;
    RunFrames(1, [buttons] { Frame(buttons); });
    if (step == 7) messages.push_back(ReadF32(Work() + 492));
    if (step == 9 && ReadU8(Work() + 509) == 0) splash.push_back(ReadF32(Work() + 492));
  }
  ASSERT_EQ(Scene(), 2);
  // The messages: unfaded, one frame at 1/60, then black.
  const auto first_faded = std::find_if(messages.begin(), messages.end(), [](float v) { return v != 0.0f; });
  ASSERT_NE(first_faded, messages.end());
  EXPECT_EQ(*first_faded, 1.0f / 60.0f);
  EXPECT_TRUE(std::all_of(first_faded + 1, messages.end(), [](float v) { return v == 1.0f; }));
  // The splash: 60 frames fading in (counter 0-59), the frame that starts
  // the hold (its counter reaching 1), 119 more to 120, the frame that starts
  // the fade-out (level 0), 59 more to 59/60 and the last at 1.0: 241.
  ASSERT_EQ(splash.size(), 241u);
  bool differs_from_plain = false;
  for (int n = 0; n < 60; ++n) {
    const float level = guest::FpuSub(1.0f, guest::FpuDiv(static_cast<float>(n), 60.0f));
    EXPECT_EQ(splash[static_cast<std::size_t>(n)], level) << n;
    differs_from_plain = differs_from_plain || level != 1.0f - static_cast<float>(n) / 60.0f;
  }
  EXPECT_TRUE(differs_from_plain);
  const std::size_t out = splash.size() - 60;
  for (std::size_t i = 60; i < out; ++i) EXPECT_EQ(splash[i], 0.0f) << i;
  for (int n = 1; n < 60; ++n) EXPECT_EQ(splash[out + static_cast<std::size_t>(n) - 1], static_cast<float>(n) / 60.0f) << n;
  EXPECT_EQ(splash.back(), 1.0f);
}

// Over the card messages the fade level (+492) is drawn every frame as a
// darkening sprite over the camera's viewport (+16), in the scene's one-slot
// ordering table (+464): level 0.5 is 127 of 255, blend factor 64.
TEST_F(StartupScene, TheMessagesDrawTheFadeOverTheViewport) {
  PrepareCard(Card::kNone);
  for (int i = 0; i < 3000 && !(Step() == 7 && LineShown()); ++i) RunFrames(1, [] { Frame(0); });
  ASSERT_EQ(Step(), 7);
  ASSERT_EQ(ReadU32(Work() + 496) & 0x4u, 0u);  // not fading out: the level stays as written
  WriteF32(Work() + 492, 0.5f);
  WriteU16(Work() + 16 + 392, 2000);
  WriteU16(Work() + 16 + 394, 1900);
  WriteU16(Work() + 16 + 396, 96);
  WriteU16(Work() + 16 + 398, 80);
  RunFrames(1, [] { Frame(0); });
  EXPECT_EQ(ReadU32(Work() + 464 + 8), 1u);  // one slot
  const auto writes = test::GifRegisterWrites(test::WalkOrderingTable(Work() + 464).GifRecords());
  const auto alpha = std::find(writes.begin(), writes.end(),
                               std::pair<std::uint32_t, std::uint64_t>{0x42, 0x64 | std::uint64_t{64} << 32});
  ASSERT_NE(alpha, writes.end());
  // The message line is drawn into the same table, under the fade.
  EXPECT_NE(std::find(writes.begin(), alpha, std::pair<std::uint32_t, std::uint64_t>{0x48, 0x30003}), alpha);
  std::int32_t min_x = 1 << 20, max_x = -1, min_y = 1 << 20, max_y = -1;
  for (auto it = alpha; it != writes.end(); ++it) {
    if (it->first == 0x01) { EXPECT_EQ(it->second & 0xFFFFFFFFu, 0x80000000u); }
    if (it->first != 0x05 && it->first != 0x0D) continue;  // XYZ2, XYZ3
    const std::int32_t x = static_cast<std::int32_t>(it->second & 0xFFFF), y = static_cast<std::int32_t>((it->second >> 16) & 0xFFFF);
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  EXPECT_EQ(min_x, 2000 * 16);
  EXPECT_EQ(max_x, (2000 + 96) * 16);
  EXPECT_EQ(min_y, 1900 * 16);
  EXPECT_EQ(max_y, (1900 + 80) * 16);
}

// Only the menu's confirm (0x10, 0x40) and back (0x20) bits answer a message:
// every other bit pressed leaves the no-card message up; 0x40 alone confirms.
TEST_F(StartupScene, OnlyConfirmAndBackAnswerTheMessages) {
  PrepareCard(Card::kNone);
  for (int i = 0; i < 400 && !(Step() == 7 && LineTyped()); ++i) RunFrames(1, [] { Frame(0); });
  ASSERT_TRUE(Step() == 7 && LineTyped());
  for (int i = 0; i < 30; ++i) RunFrames(1, [] { Frame(~0x70u); });
  EXPECT_EQ(ReadU8(Window() + text_window_field::kLine), 1u);
  EXPECT_EQ(ReadU8(Work() + sf::kCardState), 2u);
  RunFrames(1, [] { Frame(0x40); });
  EXPECT_EQ(ReadU8(Window() + text_window_field::kLine), 3u);
  EXPECT_EQ(ReadU8(Work() + sf::kCardState), 6u);
}

// Step 6 hands over to the messages in a frame in which the probe answered
// once its counter has reached 120: an answer at 119 does not, an answer at
// 120 does (bits 8 and 9 cleared, bit 4 set, the counter back to 0, step 7
// next); a frame without an answer only counts on. The probe's answer here
// shows as the search bit (0x80) it raises.
TEST_F(StartupScene, StepSixHandsOverOnAProbeAnswerFromItsHundredTwentiethFrame) {
  PrepareCard(Card::kNew);
  constexpr std::uint32_t w = 0x360000;
  WriteU32(kStartupWorkWord, w);
  auto probe_frame = [this](std::uint32_t counter) {
    WriteU32(w + 496, 0x200);
    WriteU32(w + 500, counter);
    WriteU16(kContext + 16, 0xFFFF);
    RunFrames(1, [] {
      guest::GuestCallResult result{};
      guest::GuestCallArgs args{};
      ProbeStartupCard(&result, &args);
    });
  };
  int answers = 0;
  for (int i = 0; i < 40; ++i) {
    probe_frame(119);
    if (ReadU32(w + 496) & 0x80u) ++answers;
    EXPECT_EQ(ReadU32(w + 496) & ~0x80u, 0x200u) << i;
    EXPECT_EQ(ReadU32(w + 500), 120u) << i;
    EXPECT_EQ(ReadU16(kContext + 16), 0xFFFFu) << i;
  }
  EXPECT_GE(answers, 2);
  int frames = 0;
  for (; frames < 40; ++frames) {
    probe_frame(120);
    if (ReadU32(w + 496) != 0x200u) break;
    EXPECT_EQ(ReadU32(w + 500), 121u);
  }
  ASSERT_LT(frames, 40);
  EXPECT_EQ(ReadU32(w + 496), 0x90u);
  EXPECT_EQ(ReadU32(w + 500), 0u);
  EXPECT_EQ(ReadU16(kContext + 16), 7u);
}

// The player's answer to a typed-out line, by card state. Confirm (0x10):
// the states of the continue prompt (1-4 and 10-12) go to the prompt (state
// 6, line 3, bit 15 cleared), 6 runs the leave check (here: state 9 and the
// fade-out), 7 goes to the notice's second line (state 8, line 9), 8 starts
// the fade-out; back (0x20): the prompt states as with confirm, 5
// evaluates the card anew (bit 4), 6 asks again (state 5, line 4). Other
// states ignore both.
TEST_F(StartupScene, TheAnswerToALineDependsOnTheCardState) {
  PrepareCard(Card::kNone);
  for (int i = 0; i < 400 && !(Step() == 7 && LineTyped()); ++i) RunFrames(1, [] { Frame(0); });
  ASSERT_TRUE(Step() == 7 && LineTyped());
  const std::uint32_t w = Work();
  struct Case {
    std::uint32_t pressed;
    std::uint8_t state, state_after;
    std::uint32_t flags_after, line_after;
  };
  // Before each answer: waiting for a card (bit 6), no PS2 card (bit 15),
  // the splash bit 0 that a fade-out clears.
  constexpr std::uint32_t kConfirm = 0x10, kBack = 0x20, kBefore = 0x8041, kPrompt = 0x41, kFading = 0x8044;
  std::vector<Case> cases;
  for (const std::uint8_t state : {1, 2, 3, 4, 10, 11, 12}) {
    cases.push_back({kConfirm, state, 6, kPrompt, 3});
    cases.push_back({kBack, state, 6, kPrompt, 3});
  }
  for (const std::uint8_t state : {0, 5, 9, 13}) cases.push_back({kConfirm, state, state, kBefore, 1});
  for (const std::uint8_t state : {0, 7, 8, 9, 13}) cases.push_back({kBack, state, state, kBefore, 1});
  cases.push_back({kConfirm, 6, 9, kFading, 1});
  cases.push_back({kConfirm, 7, 8, kBefore, 9});
  cases.push_back({kConfirm, 8, 8, kFading, 1});
  cases.push_back({kBack, 5, 5, kBefore | 0x10, 1});
  cases.push_back({kBack, 6, 5, kBefore, 4});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pressed " << c.pressed << " state " << int{c.state});
    WriteU8(w + sf::kCardState, c.state);
    WriteU32(w + sf::kFlags, kBefore);
    WriteU32(w + sf::kLine, 1);
    WriteU8(Window() + text_window_field::kComplete, 1);
    RunFrames(1, [&c] { Frame(c.pressed); });
    EXPECT_EQ(ReadU8(w + sf::kCardState), c.state_after);
    EXPECT_EQ(ReadU32(w + sf::kFlags), c.flags_after);
    EXPECT_EQ(ReadU32(w + sf::kLine), c.line_after);
  }
}

// The shared bank's list (CD file 357 of the data archive) is read into the
// list buffer at 0x4C35C0 while the first splash shows.
TEST_F(StartupScene, TheBankListIsReadIntoItsBuffer) {
  PrepareCard(Card::kNew);
  std::vector<std::uint8_t> list(32, 0);
  list[4] = 8;  // no banks; the headers start after the two words
  for (std::uint8_t i = 8; i < 32; ++i) list[i] = static_cast<std::uint8_t>(0xC0 + i);
  drive_.PutBytes(5000 + 40, list);
  WriteU32(TocBlockAddress(0) + 8 * 357, 40);
  WriteU32(TocBlockAddress(0) + 8 * 357 + 4, 32);
  RunScene(3000, false);
  EXPECT_EQ(Scene(), 2);
  EXPECT_EQ(ReadBytes(0x4C35C0, 32), list);
}

// The first mission's exit without save data: the mission context's bytes
// +0 = 17, +1 = 0, +3 = 0, +37 = 1 (one player), +39 = 35, +42 = 0; the
// bytes between them keep what they held.
TEST_F(StartupScene, TheFirstMissionExitWritesItsMissionBytes) {
  PrepareCard(Card::kNew);
  Memory().Fill(kMission - 4, 0xEE, 52);
  RunScene(3000, false);
  ASSERT_EQ(Scene(), 2);
  const std::pair<std::uint32_t, std::uint8_t> expected[] = {{0, 17}, {1, 0}, {3, 0}, {37, 1}, {39, 35}, {42, 0},
                                                             {2, 0xEE}, {4, 0xEE}, {38, 0xEE}, {40, 0xEE}, {43, 0xEE}};
  for (const auto& [offset, value] : expected) EXPECT_EQ(ReadU8(kMission + offset), value) << offset;
  EXPECT_EQ(ReadU8(kMission - 1), 0xEEu);
}

// The splash drawing: the image uploaded, the depth test set, and one
// textured sprite at its natural size: the first image 31 pixels left of
// and 169 below the second one's place.
class StartupSplashDrawing : public test::GsCaptureFixture {
 protected:
  static constexpr std::uint32_t kWork = 0x360000u;
  void SetUp() override {
    GsCaptureFixture::SetUp();
    WriteU32(kMainContextPointerWord, kContext);
    SetPacketPointer(0x800000u);
    WriteU32(kStartupWorkWord, kWork);
    for (std::uint32_t k = 0; k < 2; ++k) {
      const std::uint32_t data = 0x370000u + 0x1000u * k, record = 0x380000u + 64 * k;
      WriteTexture(data, kSplashWidths[k], kSplashHeights[k]);
      InitTextureRecord(record, data);
      SetTextureVramAddresses(record, 9472, 0x3800);
      WriteU32(kWork + (k == 0 ? sf::kSplashA : sf::kSplashB), record);
    }
    WriteU16(kWork + sf::kCamera + camera_field::kViewportWidth, 640);
    WriteU16(kWork + sf::kCamera + camera_field::kViewportHeight, 448);
    // Holding, the bank ready.
    WriteU32(kWork + sf::kFlags, kStartupHold | kStartupBankReady);
  }
  // The register writes of one frame of the splash step.
  static std::vector<std::pair<std::uint32_t, std::uint64_t>> Send() {
    ClearSent();
    guest::GuestCallResult result{};
    guest::GuestCallArgs args{};
    RunStartupSplash(&result, &args);
    KickPacketList(1, kContext + packet_field::kVif1List, 1);
    return SentRegisterWrites();
  }
  // The sprite's six registers as the splash step sends them.
  static std::vector<std::pair<std::uint32_t, std::uint64_t>> Sprite() {
    const auto writes = Send();
    for (std::size_t i = 0; i + 5 < writes.size(); ++i) {
      if (writes[i].first == 0x00 && writes[i].second == 0x116) return {writes.begin() + i, writes.begin() + i + 6};
    }
    return {};
  }
  static bool Sent(std::uint32_t reg, std::uint64_t value) {
    for (const auto& write : SentRegisterWrites())
      if (write.first == reg && write.second == value) return true;
    return false;
  }
};

TEST_F(StartupSplashDrawing, DrawsEachImageAtItsPlace) {
  struct Case {
    std::uint8_t index;
    std::int32_t x, y;
  };
  for (const Case& c : {Case{0, 2258 - 320 - 31, 2048 - 224 + 169}, Case{1, 2258 - 320, 2048 - 224}}) {
    SCOPED_TRACE(c.index);
    WriteU8(kWork + sf::kSplash, c.index);
    const std::int32_t w = static_cast<std::int32_t>(kSplashWidths[c.index]);
    const std::int32_t h = static_cast<std::int32_t>(kSplashHeights[c.index]);
    const auto sprite = Sprite();
    ASSERT_EQ(sprite.size(), 6u);
    EXPECT_TRUE(Sent(0x47, 0x30003));  // TEST_1
    // The image's TEX0 goes to the sprite's context 1.
    EXPECT_TRUE(Sent(0x06, MakeTex0(ReadU32(kWork + (c.index == 0 ? sf::kSplashA : sf::kSplashB)))));
    const std::vector<std::pair<std::uint32_t, std::uint64_t>> expected = {
        {0x00, 0x116},
        {0x01, 0x3F80000080808080ull},
        {0x03, UvWord(8, 8)},
        {0x04, XyWord(16 * c.x, 16 * c.y)},
        {0x03, UvWord(static_cast<std::uint32_t>(16 * w + 8), static_cast<std::uint32_t>(16 * h + 8))},
        {0x04, XyWord(16 * (c.x + w), 16 * (c.y + h))}};
    EXPECT_EQ(sprite, expected);
  }
}


// The splash's packets as the VIF takes them: each DIRECT passes exactly the
// quadwords its tag sends, nothing goes through VU1 (only NOP, FLUSH and
// DIRECT codes), and the depth-test A+D packet and the sprite's REGLIST
// packet (one loop of six registers) each end their GIF packet.
TEST_F(StartupSplashDrawing, ThePacketsGoWholeAndStraightToTheGs) {
  for (const std::uint8_t index : {0, 1}) {
    SCOPED_TRACE(int{index});
    WriteU8(kWork + sf::kSplash, index);
    guest::GuestCallResult result{};
    guest::GuestCallArgs args{};
    RunStartupSplash(&result, &args);
    const test::DmaWalk walk = test::WalkOrderingTable(kWork + 464);
    ASSERT_TRUE(walk.clean) << walk.problem;
    for (const test::VifCode& code : walk.codes) {
      EXPECT_TRUE(code.command == 0x00 || code.command == 0x11 || code.command == 0x50) << std::hex << code.word;
      if (code.command == 0x50) EXPECT_EQ(code.gif_bytes, 16u * walk.tags[code.tag].qwc) << std::hex << code.address;
    }
    const auto records = walk.GifRecords();
    int checked = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const test::GifRecord& r = records[i];
      if (r.kind != test::GifRecord::kTag) continue;
      const bool depth = i + 1 < records.size() && records[i + 1].kind == test::GifRecord::kRegister &&
                         records[i + 1].reg == 0x47 && records[i + 1].value == 0x30003;
      if (depth || r.flg == 1) {
        EXPECT_EQ(r.nloop, 1u);
        EXPECT_TRUE(r.eop);
        if (r.flg == 1) EXPECT_EQ(r.nreg, 6u);
        ++checked;
      }
    }
    EXPECT_EQ(checked, 2);
  }
}

// A bank whose samples the sound layer refuses (no service bound here) ends
// the load as a finished one does: the bank ready (bit 13), the load bits 10
// and 12 cleared, the load index (+508) back to 0; the main context does not
// mark it loaded, and the bytes before the block keep what they held.
TEST_F(StartupSplashDrawing, ARefusedBankEndsTheLoadWithoutMarkingItLoaded) {
  Memory().Fill(kWork - 512, 0xEE, 512);
  WriteU32(kWork + sf::kFlags, 0x1400 | kStartupHold);
  WriteU8(kWork + 508, 0x5A);
  Send();
  EXPECT_EQ(ReadU32(kWork + sf::kFlags), 0x2000u | kStartupHold);
  EXPECT_EQ(ReadU8(kWork + 508), 0u);
  EXPECT_EQ(ReadU32(kContext + scene_field::kFlags) & 0x400000u, 0u);
  EXPECT_EQ(ReadBytes(kWork - 512, 512), std::vector<std::uint8_t>(512, 0xEE));
}

// Over the splash the fade level (+492) darkens the camera's viewport (+16),
// after the image: level 0.5 is 127 of 255, blend factor 64.
TEST_F(StartupSplashDrawing, TheFadeDarkensTheViewportOverTheImage) {
  WriteU8(kWork + sf::kSplash, 1);
  WriteF32(kWork + sf::kFade, 0.5f);
  WriteU16(kWork + 16 + 392, 2000);
  WriteU16(kWork + 16 + 394, 1900);
  WriteU16(kWork + 16 + 396, 96);
  WriteU16(kWork + 16 + 398, 80);
  const auto writes = Send();
  const auto image = std::find(writes.begin(), writes.end(), std::pair<std::uint32_t, std::uint64_t>{0x00, 0x116});
  ASSERT_NE(image, writes.end());
  const auto alpha =
      std::find(image, writes.end(), std::pair<std::uint32_t, std::uint64_t>{0x42, 0x64 | std::uint64_t{64} << 32});
  ASSERT_NE(alpha, writes.end());
  std::uint32_t min_x = 0xFFFF, max_x = 0, min_y = 0xFFFF, max_y = 0;
  for (auto it = alpha; it != writes.end(); ++it) {
    if (it->first == 0x01) EXPECT_EQ(it->second & 0xFFFFFFFFu, 0x80000000u);
    if (it->first != 0x05 && it->first != 0x0D) continue;  // XYZ2, XYZ3
    const auto x = static_cast<std::uint32_t>(it->second & 0xFFFF), y = static_cast<std::uint32_t>((it->second >> 16) & 0xFFFF);
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  EXPECT_EQ(min_x, 2000u * 16);
  EXPECT_EQ(max_x, (2000u + 96) * 16);
  EXPECT_EQ(min_y, 1900u * 16);
  EXPECT_EQ(max_y, (1900u + 80) * 16);
}

}  // namespace
}  // namespace startup_scene_test
}  // namespace tavo::game
