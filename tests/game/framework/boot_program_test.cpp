// The development program end to end on a synthetic disc whose executable
// carries the tables the boot reads and whose files hold a table of contents,
// archive 0 and the music table: GameMain runs its start-up steps into the
// main loop, the boot scene requests the start-up scene, the captured tick
// starts a picture, and --exit-at ends the run with exit code 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "display.h"
#include "elf_builder.h"
#include "exe_loader.h"
#include "iso_builder.h"
#include "iso_image.h"
#include "picture_start.h"
#include "synthetic_boot_disc.h"
#include "temp_dir.h"

namespace tavo::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Executable(const SyntheticBootDisc& disc) {
  ElfLayout layout;
  layout.entry = platform::kGameEntry;
  layout.segments.push_back({1, 0x00100000u, 0x100, std::vector<std::uint8_t>(64, 0x11)});
  for (const GuestRegion& region : disc.guest_data) layout.segments.push_back({1, region.address, 0, region.bytes});
  layout.sections.push_back(RegInfoSection(platform::kGameGp));
  return BuildElf(layout);
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BootProgram, TheTranslatedBootRunsIntoTheStartupSceneAndExitsCleanly) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const fs::path user = dir / "user";
  fs::create_directories(user);
  // A small window keeps lavapipe quick.
  WriteFileText(user / "settings.json", R"({"version": 2, "presentation": {"window_mode": "windowed",
      "window_width": 320, "window_height": 240, "vsync": false, "frame_cap": 240}})");

  const SyntheticBootDisc disc = MakeSyntheticBootDisc();
  std::vector<IsoFileSpec> files{{"IRX/LIBSD.IRX", std::vector<std::uint8_t>(256, 7)},
                                 {platform::kGameExecutableName, Executable(disc)}};
  for (const SyntheticDiscFile& file : disc.files) files.push_back({file.iso_path, file.data});
  const fs::path image = dir / "disc.iso";
  std::string error;
  ASSERT_TRUE(BuildIsoImage(image, platform::kSupportedSystemId, platform::kSupportedVolumeId, files, error)) << error;
  ASSERT_TRUE(ResizeFile(image, platform::kSupportedImageSize));

  const ChildResult run = RunProgram({CORVANEL_DEV_PROGRAM, "--user-data", user.string(), "--iso", image.string(),
                                      "--exit-at", "180", "--dump-dma-at", "150"},
                                     {}, 300);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;

  // The start-up steps in their order, the main loop, the boot scene's
  // steps and the start-up scene it requests.
  std::vector<std::string> order;
  for (const std::string& path : disc.module_paths) order.push_back("IOP module " + path + " replaced by the port");
  // The stream start-up waits one vertical sync between its init call and
  // the reading of its reply, so the first wait comes before the movie players.
  order.push_back("boot reached the first vsync wait");
  for (const char* name : {"ResetMoviePlayers", "ApplyOptionSettings"})
    order.push_back(std::string(name) + ": stand-in until the ");
  order.push_back("SceneStartup not translated yet");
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
  EXPECT_EQ(log.find("file not found"), std::string::npos) << "every file of the table is on the disc";

  // The captured tick of the main loop starts with the display copy and the
  // draw environment.
  const std::vector<std::uint8_t> gif = ReadBytes(user / "dumps" / "gif_000150.bin");
  ASSERT_FALSE(gif.empty());
  ExpectPictureStart(gif);
}

}  // namespace
}  // namespace tavo::test
