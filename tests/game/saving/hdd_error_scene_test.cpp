#include "saving/hdd_error_scene.h"

#include <gtest/gtest.h>

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/menu_page.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "guest_memory_fixture.h"
#include "saving/save_manager.h"
#include "synthetic_font.h"
#include "translated_registry.h"

using namespace tavo::game;
namespace hw = tavo::game::hdd_window;

namespace {

constexpr std::uint32_t kContext = kMainContextBlock;
constexpr std::uint32_t kReturnWord = 0x520000;

class HddErrorScene : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(kMainContextPointerWord, kContext);
    WriteU32(kArenaBaseWord, 0x800000);
    WriteU32(kArenaSizeWord, 0x800000);
    tavo::test::WriteSyntheticFont(tavo::test::SyntheticFont{});
    // The scene's message archive (synthetic): a message file of two
    // messages and a line list with one line showing both.
    const std::uint32_t a = kHddErrorMessages;
    const std::uint32_t file = a + 0x40;
    const std::uint32_t layout_end =
        tavo::test::WriteMessageFile(file, "go18", {{40, 41, 42, 0xFFFF}, {50, 51, 52, 53, 0xFFFF}});
    const std::uint32_t layout = (layout_end + 15) & ~15u;
    WriteWords(a, {2, 0x40, layout - a});
    WriteU32(layout, 0x20);
    WriteU16(layout + 4, 1);
    WriteU8(layout + 7, 255);
    WriteWords(layout + 0x20, {0x40, 2});
    WriteU16(layout + 0x40 + 4, 0);
    WriteU16(layout + 0x48 + 4, 1);
    // The scene's step table.
    WriteWords(kHddErrorStepTable, {0x00261428, 0x00261530});
    WriteU32(kHddErrorSceneReturnPointer, kReturnWord);
  }
  static void Frame(std::uint32_t pressed) {
    WriteU32(kContext + 692, pressed);
    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    tavo::guest::CallTranslatedIndirect(&result, 0x00261680, &args);  // SceneHddError
    WriteU16(kContext + scene_field::kStep, ReadU16(kContext + scene_field::kNextStep));
  }
};

}  // namespace

// Entered from a scene, the message types itself out one glyph per frame;
// confirming while it still types requests the interrupted scene at once
// (the menu at its page 1).
TEST_F(HddErrorScene, ShowsItsMessageAndReturnsToItsScene) {
  struct Case {
    std::uint16_t scene;
    std::uint16_t destination;
  };
  for (const Case c : {Case{4, 1}, Case{2, 0xFFFF}}) {
    SCOPED_TRACE(c.scene);
    WriteU32(kArenaUsedWord, 0);
    WriteU16(kMenuDestination, 0xFFFF);
    WriteU16(kContext + scene_field::kScene, c.scene);
    WriteU16(kContext + scene_field::kStep, 0);
    EnterHddErrorScene();
    EXPECT_EQ(ReadU32(kReturnWord), c.scene);
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextScene), kSceneHddError);

    Frame(0);  // set-up: requests step 1
    EXPECT_EQ(ReadU16(kContext + scene_field::kStep), 1);
    const std::uint32_t window = ReadU32(kHddTextWindowWord);
    EXPECT_EQ(ReadU8(window + hw::kMessageCount), 2);
    EXPECT_EQ(ReadU16(ReadU32(ReadU32(window + hw::kList)) + 6), 7);  // the line's glyphs
    Frame(0);  // first frame of step 1: display and window start
    EXPECT_EQ(ReadU16(kContext + 112), 640);
    EXPECT_EQ(ReadU8(window + hw::kFlags) & 3, 3);
    for (int i = 1; i <= 3; ++i) {
      Frame(0);
      EXPECT_EQ(ReadU16(window + hw::kRevealed), i);
    }
    WriteU16(kContext + scene_field::kNextScene, kSceneHddError);
    Frame(0x10);
    EXPECT_EQ(ReadU16(kContext + scene_field::kNextScene), c.scene);
    EXPECT_EQ(ReadU16(kMenuDestination), c.destination);
  }
}
