// The development program end to end on a synthetic disc whose executable
// carries the tables the boot reads and whose files hold a table of contents,
// archive 0 and the music table: GameMain runs its start-up steps into the
// main loop, the boot scene requests the start-up scene, which runs (its
// card check and splashes are followed to their exits by the start-up
// program test), the captured tick starts a picture, and --exit-at ends the
// run with exit code 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "display.h"
#include "picture_start.h"
#include "synthetic_boot_disc.h"
#include "synthetic_disc_image.h"
#include "temp_dir.h"

namespace tavo::test {
namespace {

namespace fs = std::filesystem;

TEST(BootProgram, TheTranslatedBootRunsIntoTheStartupSceneAndExitsCleanly) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const fs::path user = dir / "user";
  WriteSmallWindowSettings(user, true);
  const SyntheticBootDisc disc = MakeSyntheticBootDisc();
  const fs::path image = dir / "disc.iso";
  std::string error;
  ASSERT_TRUE(WriteSyntheticDiscImage(disc, image, error)) << error;
  CacheSyntheticDiscDigest(user, image);

  // Fast-forward (ticks unpaced, few frames drawn) up to shortly before the
  // captured tick: the checks read the log and the tick's packets.
  const ChildResult run = RunProgram({CORVANEL_DEV_PROGRAM, "--user-data", user.string(), "--iso", image.string(),
                                      "--exit-at", "180", "--dump-dma-at", "150", "--fast-until", "140"},
                                     {}, 300);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;

  // The start-up steps in their order, the main loop, the boot scene's
  // steps and the start-up scene it requests.
  std::vector<std::string> order;
  for (const std::string& path : disc.module_paths) order.push_back("IOP module " + path + " replaced by the port");
  order.push_back("boot reached the first vsync wait");
  order.push_back("step capture at vblank 150");
  order.push_back("stopped after");
  order.push_back("clean exit");
  const std::string log = ReadFileText(user / "logs" / "session.log");
  std::size_t at = 0;
  for (const std::string& needle : order) {
    const std::size_t found = log.find(needle, at);
    ASSERT_NE(found, std::string::npos) << "missing (in order): " << needle << "\n--- log ---\n" << log;
    at = found + needle.size();
  }
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_EQ(log.find("SceneStartup not translated yet"), std::string::npos) << log;
  EXPECT_EQ(log.find("file not found"), std::string::npos) << "every file of the table is on the disc";

  // The captured tick of the main loop starts with the display copy and the
  // draw environment.
  const std::vector<std::uint8_t> gif = ReadFileBytes(user / "dumps" / "gif_000150.bin");
  ASSERT_FALSE(gif.empty());
  ExpectPictureStart(gif);
}

}  // namespace
}  // namespace tavo::test
