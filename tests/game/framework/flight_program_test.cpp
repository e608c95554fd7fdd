// The development program on the synthetic game disc with its flight data
// (synthetic_flight_data.h), written by the disc writer tool, end to end:
// `--mission 2` sends the start-up
// scene's exit into the flight scene with the disc's mission 5, which loads
// the mission and aircraft files, the aircraft's sound bank, shows its title
// card until a scripted cross press ends it, creates and starts the flight
// sub-systems from the loaded files and plays. Its frames go through the GS
// emulation to the Vulkan renderer; the screenshot is checked against the
// colour the disc's sky record gives, the black where nothing is drawn, and
// against its golden picture. State is checked in a RAM dump taken at a fixed entry count
// of the frame render, so nothing depends on how fast the host runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "display.h"
#include "golden_image.h"
#include "synthetic_disc_image.h"
#include "synthetic_flight_data.h"
#include "ram_dump.h"
#include "temp_dir.h"

namespace tavo::test {
namespace {

namespace fs = std::filesystem;

TEST(FlightProgram, MissionOptionPlaysTheDiscsMissionAndDrawsItsSky) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const fs::path user = dir / "user", image = dir / "disc.iso";
  WriteSmallWindowSettings(user, true);
  // The disc as a developer writes it, with the writer tool.
  const ChildResult written = RunProgram({CORVANEL_DISC_WRITER, image.string()}, {}, 120);
  ASSERT_TRUE(written.exited && written.exit_code == 0) << written.output;
  CacheSyntheticDiscDigest(user, image);
  std::string error;

  // Cross presses from before the title card can end (it waits 121 frames)
  // until well after; the dump is taken at the 100th frame render, after the
  // opening (60 frames) in play; the run fast-forwards to shortly before the
  // screenshot.
  const ChildResult run =
      RunProgram({CORVANEL_DEV_PROGRAM, "--user-data", user.string(), "--iso", image.string(), "--mission",
                  std::to_string(kSyntheticCampaignMission), "--pad-script",
                  "250:cross,300:cross,350:cross,400:cross,450:cross,500:cross", "--dump-ram-at", "10BD68:100",
                  "--screenshot-at", "620", "--fast-until", "600", "--exit-at", "640"},
                 {}, 500);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string log = ReadFileText(user / "logs" / "session.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_EQ(log.find("SceneFlight not translated yet"), std::string::npos) << log;
  EXPECT_NE(log.find("stopped after 64"), std::string::npos) << log;

  // In play (step 11) with the disc's mission 5 for one player with
  // aircraft 2; the title card has faded out.
  const RamDump ram{ReadFileBytes(user / "dumps" / "ram_0010BD68_100.bin")};
  ASSERT_GE(ram.bytes.size(), 0x2000000u) << log;
  const std::uint32_t context = ram.U32(0x4104A8), mission = ram.U32(0x4104A4), work = ram.U32(0x4104C4);
  EXPECT_EQ(ram.U16(context + 14), 11u);
  EXPECT_EQ(ram.U8(mission + 39), kSyntheticMissionIds[kSyntheticCampaignMission - 1]);
  EXPECT_EQ(ram.U8(mission + 37), 1u);
  EXPECT_EQ(ram.U8(mission + 0), kSyntheticAircraft);
  EXPECT_EQ(ram.U32(work + 5772) & 2u, 2u) << "the title card ended";
  EXPECT_EQ(ram.F32(work + 5776), 0.0f);
  EXPECT_EQ(ram.U32(work + 5724), 100u) << "simulated frames since the opening began";

  // The mission file's 48 pointers lie inside the loaded file, in order; the
  // aircraft file's 16 likewise.
  for (std::uint32_t k = 1; k < 48; ++k) EXPECT_GT(ram.U32(work + 5780 + 4 * k), ram.U32(work + 5780 + 4 * (k - 1)));
  for (std::uint32_t k = 1; k < 16; ++k) EXPECT_GT(ram.U32(work + 5972 + 4 * k), ram.U32(work + 5972 + 4 * (k - 1)));
  // The mission script block from the disc ran: its start script set the
  // definition's +36/+38 to 1 and 2, the opening-end script to 3 and 4.
  const std::uint32_t definition = ram.U32(0x4104F0);
  EXPECT_EQ(ram.U16(definition + 36), 3u);
  EXPECT_EQ(ram.U16(definition + 38), 4u);
  // The unit file's two units: the player's aircraft (kind 0) and the
  // ground unit (kind 2), both active.
  const std::uint32_t header = ram.U32(0x410640);
  EXPECT_EQ(ram.U32(header), 2u);
  const std::uint32_t player = ram.U32(0x2A1F70), ground = ram.U32(0x2A1F74);
  EXPECT_EQ(ram.U8(player + 84), 0u);
  EXPECT_EQ(ram.U8(ground + 84), 2u);
  EXPECT_EQ(ram.U32(ground + 76) & 0x10000000u, 0x10000000u);
  // The aircraft's bank was loaded: the load state reached its last state.
  EXPECT_EQ(ram.U32(0x2A1938), 8u);
  // Player 0's view (work area +0) in view mode 0, placed from the disc's
  // view data: its first camera at the aircraft plus the aircraft data's
  // eye offset, level, with the disc's projection distance, the near
  // distance the near factor times it and the terrain's far distance.
  EXPECT_EQ(ram.U8(work + 7), 0u);
  EXPECT_EQ(ram.U8(work + 9), 0u);
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(ram.F32(work + 176 + 4 * k), ram.F32(player + 4 * k) + kSyntheticEyeOffset[k]) << k;
    EXPECT_EQ(ram.F32(work + 192 + 4 * k), 0.0f) << k;
  }
  EXPECT_EQ(ram.F32(work + 536), kSyntheticViewProjection);
  EXPECT_EQ(ram.F32(work + 540), kSyntheticViewProjection * kSyntheticViewNearFactor);
  EXPECT_EQ(ram.F32(work + 544), ram.F32(ram.U32(0x410694) + 164));

  // One screenshot near the requested vblank.
  std::vector<fs::path> shots;
  for (const fs::directory_entry& e : fs::directory_iterator(user / "screenshots"))
    if (e.path().filename().string().rfind("native_", 0) == 0) shots.push_back(e.path());
  ASSERT_EQ(shots.size(), 1u);
  Picture picture;
  ASSERT_TRUE(ReadPng(shots[0], picture, error)) << error;
  ASSERT_EQ(picture.width, 512);
  ASSERT_EQ(picture.height, 448);
  // The view looks level along z from the player's aircraft: below the
  // dome's top edge every pixel is the dome's colour, which the disc's sky
  // record gives to every band (flat shading of equal vertex colours: the
  // colour itself); above it black: nothing is drawn there (the player
  // views ask for no viewport clear).
  const Rgb sky{0x40, 0x80, 0xC0};
  const Rgb black{0, 0, 0};
  EXPECT_EQ(PixelAt(picture, 256, 224), sky);
  EXPECT_EQ(PixelAt(picture, 10, 400), sky);
  EXPECT_EQ(PixelAt(picture, 500, 440), sky);
  EXPECT_EQ(PixelAt(picture, 0, 0), black);
  EXPECT_EQ(PixelAt(picture, 256, 40), black);
  EXPECT_TRUE(MatchesGolden(picture, fs::path(CORVANEL_SOURCE_DIR) / "tests/game/framework/golden/flight_frame.png",
                            {2, 64}));
}

TEST(FlightProgram, DiscWriterRefusesAnythingButAnImagePathAndTheTitleSwitch) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {(dir / "a.iso").string(), "--flight"}, {(dir / "a.iso").string(), "--title", "x"}}) {
    std::vector<std::string> argv{CORVANEL_DISC_WRITER};
    argv.insert(argv.end(), args.begin(), args.end());
    const ChildResult run = RunProgram(argv, {}, 60);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exit_code, 2) << run.output;
    EXPECT_NE(run.output.find("usage:"), std::string::npos) << run.output;
  }
  EXPECT_FALSE(fs::exists(dir / "a.iso"));
}

}  // namespace
}  // namespace tavo::test
