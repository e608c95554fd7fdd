// The USB flight-stick client against a small test server that answers
// under the stick server's id with the reply a test sets.
#include <gtest/gtest.h>

#include <atomic>

#include "game_input_fixture.h"
#include "game_runtime.h"
#include "log_lines.h"
#include "input/pad_layer.h"
#include "input/usb_joy.h"
#include "dma.h"
#include "sce_runtime.h"

namespace tavo::game {
namespace {

using test::TestUsbReply;

class UsbJoyTest : public test::GameInputFixture {
 protected:
  // Sets a field of stick `stick` (0 or 1): offset as the reply lays it out.
  static void SetStick(int stick, int offset, std::uint32_t value) { TestUsbReply()[(8 + 40 * stick + offset) / 4] = value; }
  // The neutral reply with no Triangle or Square pressure (whose 128 reads
  // as pressed).
  static void QuietReply() {
    TestUsbReply() = test::NeutralUsbReply();
    for (int stick = 0; stick < 2; ++stick) SetStick(stick, 24, 0), SetStick(stick, 28, 0);
  }
  std::uint8_t Data(int stick, int n) { return ReadU8(kUsbJoyRecord + 20 * stick + 1 + n); }
};

TEST_F(UsbJoyTest, BindsOnceAndANeutralReplyReportsNoStick) {
  EXPECT_EQ(BindUsbJoyClient(), 0);
  EXPECT_NE(ReadU32(kUsbJoyServerWord), 0u);
  EXPECT_EQ(ReadUsbJoy(kUsbJoyRecord), 0);
  EXPECT_EQ(test::TestUsbCalls(), 1);
  EXPECT_EQ(ReadU8(kUsbJoyRecord + 1), 0xFF);
  EXPECT_EQ(ReadU8(kUsbJoyRecord + 21), 0xFF);
  EXPECT_EQ(ReadU8(kUsbJoyRecord + 2), 0xFF);
  EXPECT_EQ(ReadU8(kUsbJoyRecord + 22), 0xFF);
}

TEST_F(UsbJoyTest, WithoutTheServerTheGameThreadWaitsForVerticalSyncForGood) {
  sce::SceRuntime::Instance().rpc_services.clear();
  static std::atomic<bool> bound{false};
  bound = false;
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  game.Start([] {
    BindUsbJoyClient();
    bound = true;
    for (;;) sce::EndFrameAndWaitVsync();
  });
  for (int tick = 0; tick < 5; ++tick) EXPECT_TRUE(game.Advance(1)) << "the main thread goes on";
  EXPECT_FALSE(bound.load());
  EXPECT_EQ(ReadU32(kUsbJoyServerWord), 0u);
  EXPECT_EQ(test::CountLogLines("BindUsbJoyClient: the USB stick server cannot be bound"), 1);
  game.Stop();
  EXPECT_FALSE(bound.load());
}

TEST_F(UsbJoyTest, AxesRockersAndButtonsUnpackIntoPadData) {
  struct Case {
    int field;      // reply offset inside the stick
    std::uint32_t value;
    int data;       // pad data byte
    int expected;
  };
  const Case axes[] = {
      {0, 16, 6, 0},   {0, 128, 6, 128}, {0, 239, 6, 255}, {4, 15, 7, 0},    {4, 240, 7, 255},
      {16, 31, 4, 0},  {16, 128, 4, 128}, {16, 224, 4, 255}, {20, 100, 5, 91},
      {24, 62, 12, 0}, {24, 100, 12, 118}, {28, 144, 15, 255},
  };
  for (const Case& c : axes) {
    TestUsbReply() = test::NeutralUsbReply();
    SetStick(1, c.field, c.value);
    BindUsbJoyClient();
    ReadUsbJoy(kUsbJoyRecord);
    EXPECT_EQ(Data(1, c.data), c.expected) << "field " << c.field << " value " << c.value;
  }

  struct RockerCase {
    std::uint32_t value;
    int l1, r1;
    std::uint8_t b2;
  };
  const RockerCase rockers[] = {{128, 0, 0, 0xFF}, {255, 0, 255, 0xF7}, {0, 255, 0, 0xFB}, {200, 0, 166, 0xF7}};
  for (const RockerCase& c : rockers) {
    QuietReply();
    SetStick(0, 12, c.value);  // upper rocker: L1/R1
    ReadUsbJoy(kUsbJoyRecord);
    EXPECT_EQ(Data(0, 16), c.l1) << c.value;
    EXPECT_EQ(Data(0, 17), c.r1) << c.value;
    EXPECT_EQ(Data(0, 3), c.b2) << c.value;
  }

  QuietReply();
  SetStick(0, 32, 0xFF & ~0x20);  // d-pad right pressed
  SetStick(0, 36, 0xFF & ~0x40);  // Cross pressed
  SetStick(0, 24, 100);           // Triangle pressure: pressed
  ReadUsbJoy(kUsbJoyRecord);
  EXPECT_EQ(Data(0, 8), 255);
  EXPECT_EQ(Data(0, 9), 0);
  EXPECT_EQ(Data(0, 14), 255);
  EXPECT_EQ(Data(0, 2), 0xDF);
  EXPECT_EQ(Data(0, 3), 0xFF & ~0x40 & ~0x10);
}

TEST_F(UsbJoyTest, APresentStickDrivesItsPortAsAFlightStick) {
  pads_[0].connected = 1;
  PadInit();
  QuietReply();
  TestUsbReply()[0] = 1;  // stick 1 present: it drives port 2
  SetStick(0, 36, 0xFF & ~0x40);
  SetStick(0, 8, 255);  // lower rocker: R2 full
  PadUpdate();
  const std::uint32_t block1 = kPadBlocks + 100;
  EXPECT_EQ(ReadU32(block1 + 8), 99u);
  EXPECT_EQ(ReadU8(block1 + 57), 0xFF);
  EXPECT_EQ(ReadU32(test::kTestMainContext + 608), kPadTypeFlightStick);
  EXPECT_EQ(ReadU8(block1 + 59), 0xFF & ~0x40 & ~0x02);
  EXPECT_EQ(ReadU8(block1 + 75), (255 - 32) * 255 / 223) << "R2 pressure reshaped";
  EXPECT_NE(ReadU32(kPadBlocks + 8), 99u) << "port 1 still identifies its controller";
}

}  // namespace
}  // namespace tavo::game
