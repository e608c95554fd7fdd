// The development program on the title disc (title_disc.h): the boot's
// request enters the menus, the title loads its archive from the disc and
// runs, and the captured tick holds its pattern overlay and logo. The disc's
// menu masks let a scripted pad confirm through the pad layer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "display.h"
#include "framework/scene_manager.h"
#include "gif_decoder.h"
#include "synthetic_boot_disc.h"
#include "temp_dir.h"
#include "title_disc.h"

namespace tavo::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPatternTex0 = 0x2007D02511407E80ull;
constexpr std::uint64_t kLogoTex0 = kTitleLogoTex0;  // this disc's logo sprite

TEST(TitleProgram, TheMenusEnterTheTitlePageWhichLoadsFromTheDiscAndDraws) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const fs::path user = dir / "user", image = dir / "disc.iso";
  ASSERT_TRUE(PrepareTitleRun(user, image));

  // The run fast-forwards (ticks unpaced, few frames drawn) up to shortly
  // before the captured tick: the checks read the game's output, not pictures.
  const ChildResult run = RunProgram({CORVANEL_DEV_PROGRAM, "--user-data", user.string(), "--iso", image.string(),
                                      "--exit-at", "400", "--dump-dma-at", "380", "--fast-until", "370"},
                                     {}, 300);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string log = ReadFileText(user / "logs" / "session.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_EQ(log.find("SceneStartup not translated yet"), std::string::npos) << log;
  EXPECT_EQ(log.find("MenuEnterPage not translated yet"), std::string::npos) << log;

  // The captured tick: the title's pattern overlay and its logo sprite.
  const std::vector<std::uint8_t> gif = ReadFileBytes(user / "dumps" / "gif_000380.bin");
  ASSERT_FALSE(gif.empty()) << log;
  bool pattern = false, logo = false;
  for (const auto& [reg, value] : GifRegisterWrites(DecodeGifList(gif))) {
    pattern = pattern || (reg == 0x07 && value == kPatternTex0);
    logo = logo || (reg == 0x07 && value == kLogoTex0);
  }
  EXPECT_TRUE(pattern) << log;
  EXPECT_TRUE(logo) << log;
}

// Start, pressed once the title's clock has passed two seconds, brings up the
// menu; a second press confirms the first item, which opens list 1. The
// state is read from a RAM dump taken at a fixed entry of the title's
// per-frame step, so it does not depend on how fast the host runs (the run
// fast-forwards to just before its end). A pad
// script makes this a validation run: the menu has no QUIT GAME item then,
// and the run ends at its exit vblank.
TEST(TitleProgram, AScriptedPadWalksThePressStartScreenIntoTheMenu) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const fs::path user = dir / "user", image = dir / "disc.iso";
  ASSERT_TRUE(PrepareTitleRun(user, image));

  const ChildResult run =
      RunProgram({CORVANEL_DEV_PROGRAM, "--user-data", user.string(), "--iso", image.string(), "--exit-at", "600",
                  "--fast-until", "590", "--pad-script", "300:start,400:start", "--dump-ram-at", "22DF00:450"},
                 {}, 300);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string log = ReadFileText(user / "logs" / "session.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_NE(log.find("pads from the pad script only"), std::string::npos) << log;
  EXPECT_NE(log.find("QUIT GAME in the main menu and save texts for a computer: off (validation run)"),
            std::string::npos)
      << log;

  const std::vector<std::uint8_t> ram = ReadFileBytes(user / "dumps" / "ram_0022DF00_450.bin");
  ASSERT_GE(ram.size(), 0x2000000u) << log;
  auto u32 = [&](std::uint32_t address) {
    std::uint32_t value = 0;
    if (address <= ram.size() - 4) std::memcpy(&value, ram.data() + address, 4);
    return value;
  };
  const std::uint32_t work = u32(0x411810u);
  ASSERT_NE(work, 0u) << log;
  EXPECT_EQ(u32(work + 1660), 6u) << "title state";
  EXPECT_EQ(u32(work + 592), 1u) << "current list";
}

}  // namespace
}  // namespace tavo::test
