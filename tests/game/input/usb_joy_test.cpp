// The USB flight-stick client against a small test server that answers
// under the stick server's id with the reply a test sets.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <vector>

#include "game_input_fixture.h"
#include "game_runtime.h"
#include "log_lines.h"
#include "input/pad_layer.h"
#include "input/usb_joy.h"
#include "dma.h"
#include "sce_runtime.h"

namespace tavo::game {
namespace usb_joy_test {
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
  std::uint8_t Data(int stick, int n) { return ReadU8(0x4121A8 + 20 * stick + 1 + n); }
};

TEST_F(UsbJoyTest, BindsOnceAndANeutralReplyReportsNoStick) {
  EXPECT_EQ(BindUsbJoyClient(), 0);
  EXPECT_NE(ReadU32(0x420424), 0u);
  EXPECT_EQ(ReadUsbJoy(0x4121A8), 0);
  EXPECT_EQ(test::TestUsbCalls(), 1);
  EXPECT_EQ(ReadU8(0x4121A8 + 1), 0xFF);
  EXPECT_EQ(ReadU8(0x4121A8 + 21), 0xFF);
  EXPECT_EQ(ReadU8(0x4121A8 + 2), 0xFF);
  EXPECT_EQ(ReadU8(0x4121A8 + 22), 0xFF);
  EXPECT_EQ(test::CountLogLines("RPC end function"), 0) << "the call has no end function";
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
  EXPECT_EQ(ReadU32(0x420424), 0u);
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
      // Values where a constant of a formula off by one changes the result
      // (the formula's own result at the lower bounds is 0).
      {16, 32, 4, 0},  {16, 79, 4, 62},  {4, 43, 7, 30},   {24, 63, 12, 0},  {28, 68, 15, 15},
  };
  for (const Case& c : axes) {
    TestUsbReply() = test::NeutralUsbReply();
    SetStick(1, c.field, c.value);
    BindUsbJoyClient();
    ReadUsbJoy(0x4121A8);
    EXPECT_EQ(Data(1, c.data), c.expected) << "field " << c.field << " value " << c.value;
  }

  struct RockerCase {
    std::uint32_t value;
    int low, high;  // the pressures of the negative and the positive side
    bool low_pressed, high_pressed;
  };
  // J = 126, 127 and 129 for 126, 127 and 129: only J below 127 presses the
  // negative side and only J above 128 the positive one.
  const RockerCase rockers[] = {{128, 0, 0, false, false},  {255, 0, 255, false, true}, {0, 255, 0, true, false},
                                {200, 0, 166, false, true}, {126, 2, 0, true, false},   {127, 0, 0, false, false},
                                {129, 0, 2, false, true}};
  // Each rocker of each stick: its reply field, its two pressure bytes and
  // its two bits of b2 (the upper rocker L1 bit 2 and R1 bit 3, the lower
  // one L2 bit 0 and R2 bit 1).
  struct Rocker {
    int field, low_data, high_data;
    std::uint8_t low_bit, high_bit;
  };
  for (int stick = 0; stick < 2; ++stick) {
    for (const Rocker& rocker : {Rocker{12, 16, 17, 0x04, 0x08}, Rocker{8, 18, 19, 0x01, 0x02}}) {
      for (const RockerCase& c : rockers) {
        SCOPED_TRACE(testing::Message() << "stick " << stick << " field " << rocker.field << " value " << c.value);
        QuietReply();
        SetStick(stick, rocker.field, c.value);
        ReadUsbJoy(0x4121A8);
        EXPECT_EQ(Data(stick, rocker.low_data), c.low);
        EXPECT_EQ(Data(stick, rocker.high_data), c.high);
        EXPECT_EQ(Data(stick, 3), 0xFF & ~(c.low_pressed ? rocker.low_bit : 0) & ~(c.high_pressed ? rocker.high_bit : 0));
      }
    }
  }

  QuietReply();
  SetStick(0, 32, 0xFF & ~0x20);  // d-pad right pressed
  SetStick(0, 36, 0xFF & ~0x40);  // Cross pressed
  SetStick(0, 24, 100);           // Triangle pressure: pressed
  ReadUsbJoy(0x4121A8);
  EXPECT_EQ(Data(0, 8), 255);
  EXPECT_EQ(Data(0, 9), 0);
  EXPECT_EQ(Data(0, 14), 255);
  EXPECT_EQ(Data(0, 2), 0xDF);
  EXPECT_EQ(Data(0, 3), 0xFF & ~0x40 & ~0x10);
  // Left alone pressed: bit 7 of b1 clear, every other bit set.
  SetStick(0, 32, 0x7F);
  ReadUsbJoy(0x4121A8);
  EXPECT_EQ(Data(0, 9), 255);
  EXPECT_EQ(Data(0, 8), 0);
}

// A whole reply into the whole record at 0x4121A8: both sticks, every field,
// values on the edges of each formula, and only the low byte of each reply
// word read (the upper bytes carry 0xA5A5A5). Expected bytes worked out by
// hand from the unpacking rules.
TEST_F(UsbJoyTest, AWholeReplyUnpacksIntoTheWholeRecord) {
  std::array<std::uint32_t, 32>& r = TestUsbReply();
  const auto word = [&](int offset, std::uint32_t low) { r[static_cast<std::size_t>(offset / 4)] = 0xA5A5A500u | low; };
  word(0, 0x02);  // stick 2 present only
  word(4, 0x77);
  // Stick 1 (reply +8..+44).
  word(8, 100);    // left X: (100 x 4702 - 75232) >> 12 = 96
  word(12, 200);   // left Y: 211
  word(16, 200);   // lower rocker: J = 211, R2 = 166
  word(20, 100);   // upper rocker: J = 96, L1 = 254 - 192 = 62
  word(24, 50);    // right X: (50 x 5489 - 175648) >> 12 = 24
  word(28, 224);   // right Y: 255 (the formula would give 257)
  word(32, 64);    // Triangle: (64 x 13107 - 825741) >> 12 = 3, pressed
  word(36, 144);   // Square: 255 (the formula would give 259), pressed
  word(40, 0x5A);  // b1: Right and Left pressed (bits 5, 7 clear), Up and Down not
  word(44, 0xDF);  // b2: Circle pressed (bit 5 clear), Cross not
  // Stick 2 (reply +48..+84).
  word(48, 240);   // left X: 255 (the formula would give 257)
  word(52, 17);    // left Y: 1
  word(56, 255);   // lower rocker: J = 255, R2 = 255
  word(60, 0);     // upper rocker: J = 0, L1 = 255
  word(64, 31);    // right X: 0 (the formula would give -2)
  word(68, 128);   // right Y: 128
  word(72, 62);    // Triangle: 0 (the formula would give -4)
  word(76, 0);     // Square: 0
  word(80, 0xA5);  // b1: Up and Down pressed (bits 4, 6 clear)
  word(84, 0xBF);  // b2: Cross pressed (bit 6 clear)
  for (std::uint32_t at = 0x4121A0; at < 0x4121D8; ++at) WriteU8(at, 0x5A);
  BindUsbJoyClient();
  ReadUsbJoy(0x4121A8);
  // Data bytes 2..19: b1, b2, right X, right Y, left X, left Y, pressures
  // Right, Left, Up, Down, Triangle, Circle, Cross, Square, L1, R1, L2, R2.
  // b2 of stick 1: 0xDF, Triangle clears bit 4, Square bit 7, L1 bit 2, R2
  // bit 1: 0x49. Of stick 2: 0xBF, L1 bit 2, R2 bit 1: 0xB9.
  const std::vector<std::uint8_t> expected = {
      0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,                              // before the record
      0x77, 0xFF, 0xFF,                                                            // +0, presence, mode
      0x5A, 0x49, 24, 255, 96, 211, 255, 255, 0, 0, 3, 255, 0, 255, 62, 0, 0, 166,  // stick 1 data 2..19
      0x00, 0xFF,                                                                  // stick 2 presence, mode
      0xA5, 0xB9, 0, 128, 255, 1, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 0, 255,    // stick 2 data 2..19
      0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};                                   // up to the pad blocks
  EXPECT_EQ(ReadBytes(0x4121A0, 0x38), expected);
}

TEST_F(UsbJoyTest, APresentStickDrivesItsPortAsAFlightStick) {
  pads_[0].connected = 1;
  PadInit();
  QuietReply();
  TestUsbReply()[0] = 1;  // stick 1 present: it drives port 2
  SetStick(0, 36, 0xFF & ~0x40);
  SetStick(0, 8, 255);  // lower rocker: R2 full
  WriteU32(0x4121D8 + 100 + 4, 0x5A5A5A5A);  // the slot word is set to 0, not left
  PadUpdate();
  const std::uint32_t block1 = 0x4121D8 + 100;
  EXPECT_EQ(ReadU32(block1 + 8), 99u);
  EXPECT_EQ(ReadU8(block1 + 57), 0xFF);
  EXPECT_EQ(ReadU32(test::kTestMainContext + 608), 6u);
  EXPECT_EQ(ReadU8(block1 + 59), 0xFF & ~0x40 & ~0x02);
  EXPECT_EQ(ReadU8(block1 + 75), (255 - 32) * 255 / 223) << "R2 pressure reshaped";
  // The rest of port 1's block (0x4121D8 + 100): port 1, slot 0, identity 7,
  // the stick's mode byte as the last and the previous mode, status 0, and
  // the 18 data bytes of stick 1's record (0x4121A8 + 3), reshaped in place.
  EXPECT_EQ(ReadU32(0x4121D8 + 100 + 0), 1u);
  EXPECT_EQ(ReadU32(0x4121D8 + 100 + 4), 0u);
  EXPECT_EQ(ReadU32(0x4121D8 + 100 + 12), 7u);
  EXPECT_EQ(ReadU32(0x4121D8 + 100 + 16), 0xFFu);
  EXPECT_EQ(ReadU32(0x4121D8 + 100 + 20), 0xFFu);
  EXPECT_EQ(ReadU8(0x4121D8 + 100 + 56), 0);
  EXPECT_EQ(ReadBytes(0x4121D8 + 100 + 58, 18), ReadBytes(0x4121A8 + 3, 18));
  EXPECT_EQ(ReadBytes(0x4121D8 + 100 + 76, 12), std::vector<std::uint8_t>(12, 255)) << "only 18 bytes taken";
  EXPECT_EQ(ReadU8(0x4121A8 + 20), (255 - 32) * 255 / 223);
  // Lower rocker 141: J = 143, R2 pressure 2 x (143 - 128) = 30, below the
  // 32 that the reshaping maps to 0.
  SetStick(0, 8, 141);
  PadUpdate();
  EXPECT_EQ(ReadU8(block1 + 75), 0);
  EXPECT_EQ(ReadU8(block1 + 59), 0xFF & ~0x40 & ~0x02) << "R2 still pressed (J above 128)";
  // Lower rocker 104: J = 101, L2 pressure 254 - 202 = 52, reshaped to
  // (52 - 32) x 255 / 223 = 22.
  SetStick(0, 8, 104);
  PadUpdate();
  EXPECT_EQ(ReadU8(block1 + 74), 22);
  EXPECT_EQ(ReadU8(block1 + 75), 0);
  EXPECT_NE(ReadU32(0x4121D8 + 8), 99u) << "port 1 still identifies its controller";

  // Stick 2 takes port 0 over from its analog controller: the mode byte of
  // stick 2's record (0x4121BC + 2) replaces the controller's, and its data
  // bytes (from 0x4121BC + 3; Up pressed in the first button byte) follow.
  TestUsbReply()[0] = 3;  // both sticks: stick 1 goes on driving port 2
  SetStick(1, 32, 0xFF & ~0x10);
  WriteU8(0x4121D8 + 24 + 1, 0x5A);  // the controller's mode byte in the read
  WriteU8(0x4121D8 + 56 + 1, 0x5A);  // and in its copy
  PadUpdate();
  EXPECT_EQ(ReadU32(0x4121D8 + 8), 99u);
  EXPECT_EQ(ReadU32(0x4121D8 + 12), 7u);
  EXPECT_EQ(ReadU32(0x4121D8 + 16), 0xFFu);
  EXPECT_EQ(ReadU8(0x4121D8 + 56), 0);
  EXPECT_EQ(ReadU8(0x4121D8 + 57), 0xFF);
  EXPECT_EQ(ReadU8(0x4121D8 + 58), 0xFF & ~0x10);
  EXPECT_EQ(ReadBytes(0x4121D8 + 58, 18), ReadBytes(0x4121BC + 3, 18));
  // Stick 1's 18 bytes end where stick 2's record starts: its presence byte
  // (0x4121BC + 1, now 0) does not reach port 2's block.
  EXPECT_EQ(ReadU8(0x4121BC + 1), 0);
  EXPECT_EQ(ReadBytes(0x4121D8 + 100 + 76, 12), std::vector<std::uint8_t>(12, 255));
}

}  // namespace
}  // namespace usb_joy_test
}  // namespace tavo::game
