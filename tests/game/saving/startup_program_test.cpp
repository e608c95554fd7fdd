// The development program end to end on the synthetic boot disc: the boot
// requests scene 6, and the start-up scene probes the memory card, shows its
// splash images while the shared sound bank loads, and leaves. With an empty
// card folder (a new card, no save) it leaves for the first mission, whose
// flight scene starts; with a save on the card it shows the
// second image and leaves for the title, which loads and runs. Each exit is
// checked in a RAM dump taken at a fixed function entry, so nothing depends
// on how fast the host runs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "synthetic_boot_disc.h"
#include "synthetic_disc_image.h"
#include "synthetic_flight_data.h"
#include "card_frames.h"
#include "child_process.h"
#include "display.h"
#include "framework/display.h"
#include "framework/menu_page.h"
#include "framework/scene_manager.h"
#include "memory_card.h"
#include "memory_card_folder.h"
#include "saving/startup_scene.h"
#include "ram_dump.h"
#include "temp_dir.h"

namespace tavo::test {
namespace {

namespace fs = std::filesystem;

RamDump ReadDump(const fs::path& path) { return {ReadFileBytes(path)}; }

ChildResult RunToVblank(const fs::path& user, const fs::path& image, const std::string& exit_at,
                        const std::string& dump_at) {
  // Fast-forward (ticks unpaced, few frames drawn) to just before the end:
  // what is checked is game state, which the pace does not change.
  const std::string fast_until = std::to_string(std::stoi(exit_at) - 10);
  return RunProgram({CORVANEL_DEV_PROGRAM, "--user-data", user.string(), "--iso", image.string(), "--exit-at",
                     exit_at, "--fast-until", fast_until, "--dump-ram-at", dump_at},
                    {}, 500);
}

TEST(StartupProgram, WithAnEmptyCardFolderTheStartupSceneLeavesForTheFirstMission) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const fs::path user = dir / "user", image = dir / "disc.iso";
  WriteSmallWindowSettings(user, true);
  // With the flight data of the first mission, for the flight scene that
  // the exit enters.
  SyntheticBootDisc disc = MakeSyntheticBootDisc();
  SyntheticMission first;
  first.mission_id = 35;
  AddFlightData(disc, first);
  std::string error;
  ASSERT_TRUE(WriteSyntheticDiscImage(disc, image, error)) << error;
  CacheSyntheticDiscDigest(user, image);

  const ChildResult run = RunToVblank(user, image, "360", "260B54:1");
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string log = ReadFileText(user / "logs" / "session.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_EQ(log.find("SceneStartup not translated yet"), std::string::npos) << log;
  EXPECT_NE(log.find("a new one was created"), std::string::npos) << log;
  // The flight scene the start-up scene requested ran: its entry set up its
  // work area and views and switched to the flight display, 512 wide.
  EXPECT_EQ(log.find("SceneFlight not translated yet"), std::string::npos) << log;
  EXPECT_NE(log.find("native image 512x448"), std::string::npos) << log;

  // At the first-mission exit: mission 35 for one player, the bank loaded.
  const RamDump ram = ReadDump(user / "dumps" / "ram_00260B54_1.bin");
  ASSERT_GE(ram.bytes.size(), 0x2000000u) << log;
  const std::uint32_t context = ram.U32(game::kMainContextPointerWord);
  EXPECT_EQ(ram.U16(context + game::scene_field::kScene), game::kSceneStartup);
  EXPECT_EQ(ram.U16(context + game::scene_field::kPreviousScene), 0u);
  const std::uint32_t mission = ram.U32(game::kMissionContextWord);
  EXPECT_EQ(ram.U8(mission + 39), game::kFirstMission);
  EXPECT_EQ(ram.U8(mission + 37), 1u);
  const std::uint32_t flags = ram.U32(context + game::scene_field::kFlags);
  EXPECT_EQ(flags & game::kFlagStartupRan, game::kFlagStartupRan);
  EXPECT_EQ(flags & game::kFlagSoundBankLoaded, game::kFlagSoundBankLoaded) << log;
  const std::uint32_t work = ram.U32(game::kStartupWorkWord);
  EXPECT_EQ(ram.U8(work + game::startup_field::kCardState), 0u) << "a usable card: no message";
}

TEST(StartupProgram, WithASaveOnTheCardTheStartupSceneReachesTheTitlePage) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const fs::path user = dir / "user", image = dir / "disc.iso";
  WriteSmallWindowSettings(user, true);
  SyntheticBootDisc disc = MakeSyntheticBootDisc();
  AddTitleData(disc);
  std::string error;
  ASSERT_TRUE(WriteSyntheticDiscImage(disc, image, error)) << error;
  CacheSyntheticDiscDigest(user, image);
  {
    // The program's card: a formatted folder card holding the save folder
    // with its main file.
    std::unique_ptr<sce::MemoryCardFolder> card = sce::MakeMemoryCardFolder(user / "saves", false);
    ASSERT_EQ(card->Format(), sce::kCardOk);
    ASSERT_EQ(card->MakeFolder(kSaveFolder, 1000), sce::kCardOk);
    ASSERT_EQ(card->WriteFile(kSaveFolder + "/" + kSaveFolder, std::vector<std::uint8_t>(64, 1), 1000), sce::kCardOk);
  }

  const ChildResult run = RunToVblank(user, image, "640", "22DF00:1");
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string log = ReadFileText(user / "logs" / "session.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_EQ(log.find("a new one was created"), std::string::npos) << log;
  EXPECT_EQ(log.find("SceneFlight not translated yet"), std::string::npos) << log;

  // At the title's first frame: the menu scene entered from the start-up
  // scene with destination 0, both splashes shown.
  const RamDump ram = ReadDump(user / "dumps" / "ram_0022DF00_1.bin");
  ASSERT_GE(ram.bytes.size(), 0x2000000u) << log;
  const std::uint32_t context = ram.U32(game::kMainContextPointerWord);
  EXPECT_EQ(ram.U16(context + game::scene_field::kScene), 4u);
  EXPECT_EQ(ram.U16(context + game::scene_field::kPreviousScene), game::kSceneStartup);
  EXPECT_EQ(ram.U16(game::kMenuDestination), 0u);
  EXPECT_EQ(ram.U32(context + game::scene_field::kFlags) & game::kFlagStartupRan, game::kFlagStartupRan);
}

}  // namespace
}  // namespace tavo::test
