// The game's pad layer over guest memory, driven through the pad library
// replacement. Tables (conversion, action, menu masks) are synthetic values
// written by the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "game_input_fixture.h"
#include "input/pad_layer.h"
#include "input/usb_joy.h"
#include "log_lines.h"
#include "pad.h"
#include "sce_runtime.h"
#include "translated_registry.h"

namespace tavo::game {
namespace pad_layer_test {
namespace {

using test::kTestMainContext;

constexpr std::uint32_t kRecord0 = kTestMainContext + 528;
constexpr std::uint32_t kPadRecord0 = kTestMainContext + 720;
constexpr std::uint32_t kMenu0 = kTestMainContext + 688;

std::uint32_t BlockOf(std::uint32_t port) { return 0x4121D8 + 100 * port; }

class PadLayerTest : public test::GameInputFixture {
 protected:
  void SetUp() override {
    GameInputFixture::SetUp();
    pads_[0].connected = 1;
  }
  // A conversion-table entry: kind, curve and source of one input slot.
  void SetSlot(std::uint32_t table, std::uint32_t slot, std::uint8_t kind, std::uint8_t curve, std::uint8_t source) {
    WriteU8(table + 2 * slot, static_cast<std::uint8_t>(kind | (curve << 4)));
    WriteU8(table + 2 * slot + 1, source);
  }
  void RunUntilRunning() {
    PadInit();
    for (int i = 0; i < 12; ++i) PadUpdate();
    ASSERT_EQ(ReadU32(BlockOf(0) + 8), 99u);
  }
};

TEST_F(PadLayerTest, PresentControllerReachesTheRunningStateOneStepPerFrame) {
  PadInit();
  EXPECT_EQ(ReadU32(kRecord0), 128u);
  EXPECT_EQ(ReadBytes(kRecord0 + 52, 4), (std::vector<std::uint8_t>{0, 128, 0, 255}));
  std::vector<std::uint32_t> states;
  std::vector<std::uint32_t> identities, types;
  for (int frame = 0; frame < 12; ++frame) {
    PadUpdate();
    states.push_back(ReadU32(BlockOf(0) + 8));
    identities.push_back(ReadU32(BlockOf(0) + 12));
    types.push_back(ReadU32(kRecord0));
    // State 80 reads the pad and copies the whole read (up to its last
    // byte, 0x5A) to +56, which the conversion of the same frame uses.
    if (frame == 10) {
      EXPECT_EQ(ReadU8(BlockOf(0) + 87), 0x5A);
    }
    EXPECT_EQ(ReadU32(BlockOf(1) + 8), 0u) << "port 2 has no controller";
  }
  EXPECT_EQ(states, (std::vector<std::uint32_t>{40, 41, 42, 0, 70, 71, 72, 76, 77, 80, 99, 99}));
  // Identified first as digital (4, no extended identity to replace it),
  // then, in analog mode, as an analog controller (7).
  EXPECT_EQ(identities, (std::vector<std::uint32_t>{4, 4, 4, 4, 7, 7, 7, 7, 7, 7, 7, 7}));
  EXPECT_EQ(types, (std::vector<std::uint32_t>{128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 5, 5}));
  EXPECT_EQ(ReadU8(BlockOf(0) + 57), 0x79) << "analog with pressure";
  EXPECT_EQ(ReadU32(kRecord0), 5u);
  EXPECT_EQ(ReadU32(kTestMainContext + 608), 128u);

  // Unplugged: back to state 0 and a cleared record; plugged in again: the
  // identification starts over.
  pads_[0].connected = 0;
  PadUpdate();
  EXPECT_EQ(ReadU32(BlockOf(0) + 8), 0u);
  EXPECT_EQ(ReadU32(BlockOf(0) + 12), 7u) << "state 0 asks for no identity while the port is not ready";
  EXPECT_EQ(ReadU32(kRecord0), 128u);
  EXPECT_EQ(ReadU8(kRecord0 + 20 + 16), 128);
  EXPECT_EQ(test::CountLogLinesEver("PollPad: pad library state"), 0) << "states 0 and 6 are no fault";
  EXPECT_EQ(ReadU32(BlockOf(0) + 20), 0x79u) << "the mode of the last read stays while unplugged";
  pads_[0].connected = 1;
  PadUpdate();
  EXPECT_EQ(ReadU32(BlockOf(0) + 8), 70u) << "now identified as an analog controller at once";
  EXPECT_EQ(ReadU32(BlockOf(0) + 20), 0u) << "an identification clears the mode of the read before";
}

// PadInit lays out both port blocks (0x4121D8, 100 bytes apart) whole, and
// clears each player's control record up to its calibration blocks and bytes
// +14 and +15 of its pad record; from memory full of 0x5A, so every byte
// written and every byte left alone shows.
TEST_F(PadLayerTest, InitLaysOutBothBlocksAndClearsThePlayersRecords) {
  for (std::uint32_t at = 0x4121D8; at < 0x4121D8 + 300; ++at) WriteU8(at, 0x5A);
  for (std::uint32_t at = kTestMainContext + 528; at < kTestMainContext + 784; ++at) WriteU8(at, 0x5A);
  // The vibration options (0x2A15D0, a halfword per player, bit 3 = on):
  // player 1 off, player 2 on; applied to the flags (+68 bit 0 = off).
  WriteU16(0x2A15D0, 0);
  WriteU16(0x2A15D0 + 2, 8);
  EXPECT_EQ(PadInit(), 0);
  for (std::uint32_t port = 0; port < 2; ++port) {
    SCOPED_TRACE(port);
    std::vector<std::uint8_t> block(100, 0);
    block[0] = static_cast<std::uint8_t>(port);
    std::fill(block.begin() + 24, block.begin() + 94, 255);
    for (int stick : {28, 29, 30, 31, 60, 61, 62, 63}) block[stick] = 128;
    EXPECT_EQ(ReadBytes(0x4121D8 + 100 * port, 100), block);
    std::vector<std::uint8_t> record(80, 0);
    record[0] = 128;
    for (int s = 0; s < 4; ++s) record[52 + 4 * s + 1] = 128, record[52 + 4 * s + 3] = 255;
    record[68] = port == 0 ? 0x5B : 0x5A;  // motors and timers stopped by the options, +71 left
    record[71] = 0x5A;
    EXPECT_EQ(ReadBytes(kTestMainContext + 528 + 80 * port, 80), record);
    EXPECT_EQ(ReadBytes(kTestMainContext + 720 + 32 * port + 12, 6),
              (std::vector<std::uint8_t>{0x5A, 0x5A, 0, 0, 0x5A, 0x5A}));
  }
  EXPECT_EQ(ReadBytes(kTestMainContext + 688, 32), std::vector<std::uint8_t>(32, 0x5A)) << "menu records untouched";
  EXPECT_EQ(ReadBytes(0x4121D8 + 200, 100), std::vector<std::uint8_t>(100, 0x5A)) << "two ports only";
  EXPECT_EQ(test::CountLogLinesEver("cannot be opened"), 0);
}

// A running port whose mode byte differs from the mode of the read before
// (+20) starts over from state 0 with +20 cleared; a +20 of 0 simply takes
// the mode read.
TEST_F(PadLayerTest, AChangedModeStartsTheIdentificationOver) {
  RunUntilRunning();
  const std::uint32_t block = 0x4121D8;
  WriteU32(block + 20, 0);
  PadUpdate();
  EXPECT_EQ(ReadU32(block + 8), 99u);
  EXPECT_EQ(ReadU32(block + 20), 0x79u);
  WriteU32(block + 20, 0x73);
  PadUpdate();
  EXPECT_EQ(ReadU32(block + 8), 0u);
  EXPECT_EQ(ReadU32(block + 16), 0x79u);
  EXPECT_EQ(ReadU32(block + 20), 0u);
  EXPECT_EQ(ReadU32(kTestMainContext + 528), 128u) << "the record is cleared while not running";
  std::vector<std::uint32_t> states;
  for (int frame = 0; frame < 8; ++frame) {
    PadUpdate();
    states.push_back(ReadU32(block + 8));
  }
  EXPECT_EQ(states, (std::vector<std::uint32_t>{70, 71, 72, 76, 77, 80, 99, 99}));
}

// Port 1 fills player 2's records (control record +608, menu record +704,
// pad record +752, action map 0x29FFC0 + 80) and sends player 2's motors,
// leaving player 1's records as a port without a controller has them.
TEST_F(PadLayerTest, PortTwoFillsPlayerTwosRecords) {
  pads_[0].connected = 0;
  pads_[1].connected = 1;
  pads_[1].buttons = static_cast<std::uint16_t>(~(1u << 4));  // Up: input bit 12
  WriteU32(0x29FEE0, 1u << 12);                                // menu bit 0: Up
  for (std::uint32_t j = 0; j < 32; ++j) WriteU8(0x29FF60 + j, 255);
  WriteU8(0x29FF60 + 12, 5);  // input bit 12: action 5
  PadInit();
  for (int i = 0; i < 12; ++i) PadUpdate();
  ASSERT_EQ(ReadU32(0x4121D8 + 100 + 8), 99u);
  EXPECT_EQ(ReadU32(kTestMainContext + 608), 5u);
  EXPECT_EQ(ReadU32(kTestMainContext + 608 + 4), 1u << 12);
  EXPECT_EQ(ReadU32(kTestMainContext + 704), 1u);
  EXPECT_EQ(ReadU32(0x29FFC0 + 80 + 4 * 5), 1u << 12);
  EXPECT_EQ(ReadU32(kTestMainContext + 752), 1u << 5);
  EXPECT_EQ(ReadU32(kTestMainContext + 528), 128u);
  EXPECT_EQ(ReadU32(kTestMainContext + 688), 0u);
  EXPECT_EQ(ReadU32(kTestMainContext + 720), 0u);

  WriteU8(kTestMainContext + 608 + 68, 0);  // vibration on for player 2
  SetVibrationMotors(kTestMainContext + 608, 1, 77);
  EXPECT_EQ(PadUpdate(), 0);
  EXPECT_EQ(ReadBytes(0x4121D8 + 100 + 94, 2), (std::vector<std::uint8_t>{1, 77}));
  EXPECT_EQ(ReadBytes(0x4121D8 + 94, 2), (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(sce::SceRuntime::Instance().rumble[1], (77 << 8) | 1);
  EXPECT_EQ(ReadU32(kTestMainContext + 608 + 72), 15u) << "one frame of the 16 gone";
}

// A running port's block: identity +12, mode bytes of the last two reads at
// +16 and +20, the pad library's 32-byte read at +24 and the copy the
// conversion works on at +56, whose sticks are squared in place.
TEST_F(PadLayerTest, RunningBlockHoldsIdentityModesTheReadAndItsCopy) {
  pads_[0].buttons = 0xBFFE;  // Select and Cross
  const std::uint8_t axes[4] = {128, 128, 218, 218};  // right stick at rest, left at 45 degrees
  std::copy(std::begin(axes), std::end(axes), pads_[0].axes);
  for (int i = 0; i < 12; ++i) pads_[0].pressure[i] = static_cast<std::uint8_t>(0x10 + i);
  RunUntilRunning();
  PadUpdate();
  const std::uint32_t block = 0x4121D8;
  EXPECT_EQ(ReadU32(block + 12), 7u) << "identified as an analog controller";
  EXPECT_EQ(ReadU32(block + 16), 0x79u);
  EXPECT_EQ(ReadU32(block + 20), 0x79u);
  std::vector<std::uint8_t> read = {0x00, 0x79, 0xFE, 0xBF, 128, 128, 218, 218};
  for (int i = 0; i < 12; ++i) read.push_back(static_cast<std::uint8_t>(0x10 + i));
  read.resize(32, 0);
  read[31] = 0x5A;
  EXPECT_EQ(ReadBytes(block + 24, 32), read);
  std::vector<std::uint8_t> copy = read;
  copy[6] = copy[7] = 255;  // the left stick squared to the corner
  EXPECT_EQ(ReadBytes(block + 56, 32), copy);
  // Past the copy: the actuator alignment sent at state 70, the two motor
  // bytes sent (0) and the four bytes after them, as PadInit left them.
  EXPECT_EQ(ReadBytes(block + 88, 12), (std::vector<std::uint8_t>{0, 1, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0}));
}

// A port that is not running clears its control record: type 128, held,
// pressed, repeat and count 0, the 32 values 0 but the four stick-centre
// slots 16, 19, 22 and 25 at 128, the calibration blocks (0, 128, 0, 255),
// motors and timers 0; the flags byte (+68) and byte +71 stay as they were.
// From a record full of 0x5A, so every byte written and left shows.
TEST_F(PadLayerTest, ANotRunningPortClearsItsControlRecord) {
  const std::uint32_t block = 0x4121D8, record = kTestMainContext + 528;
  for (const std::uint32_t state : {0u, 80u, 100u}) {
    SCOPED_TRACE(state);
    for (std::uint32_t at = record; at < record + 80; ++at) WriteU8(at, 0x5A);
    WriteU32(block + 8, state);
    ConvertPadState(block, record);
    std::vector<std::uint8_t> expected(80, 0);
    expected[0] = 128;
    for (int slot : {16, 19, 22, 25}) expected[20 + slot] = 128;
    for (int s = 0; s < 4; ++s) expected[52 + 4 * s + 1] = 128, expected[52 + 4 * s + 3] = 255;
    expected[68] = 0x5A;
    expected[71] = 0x5A;
    EXPECT_EQ(ReadBytes(record, 80), expected);
  }
}

TEST_F(PadLayerTest, AnalogValuesFollowTheirCurve) {
  struct Case {
    int curve, dz, centre, min, max, raw, expected;
  };
  const Case cases[] = {
      {0, 0, 128, 0, 255, 77, 77},      // one-sided without dead zone: raw byte
      {0, 20, 128, 0, 255, 20, 0},      // inside the dead zone
      {0, 20, 128, 0, 255, 137, 126},   // (137 - 20) x 255 / 235
      {0, 0, 128, 0, 200, 150, 150},    // no dead zone: the raw byte, whatever the maximum
      {0, 1, 128, 0, 200, 150, 190},    // (150 - 1) x 255 / 199
      {1, 10, 128, 0, 255, 125, 0},     // between centre - dead zone and the centre: 0
      {1, 10, 128, 0, 255, 0, 255},     // lower half, full
      {1, 10, 128, 0, 255, 118, 0},     // at the dead zone's edge
      {2, 10, 128, 0, 255, 255, 255},   // upper half, full
      {2, 10, 128, 0, 255, 200, 135},   // (200 - 138) x 255 / 117
      {2, 10, 128, 0, 255, 130, 0},     // above the centre, inside the dead zone
      {3, 0, 128, 0, 255, 255, 255},    // whole axis
      {3, 0, 128, 0, 255, 0, 0},        // 128 + (0 - 128) x 128 / 128
      {3, 8, 128, 0, 255, 125, 128},    // inside the dead zone
      {3, 0, 128, 40, 255, 0, 0},       // raised to the minimum first
      {7, 0, 128, 0, 255, 300, 255},    // unknown curve: the clamped value
      {7, 0, 128, 40, 255, 10, 40},     // and raised to the minimum
      {1, 10, 128, 40, 255, 60, 189},   // (128 - 60 - 10) x 255 / (128 - 10 - 40)
      {2, 10, 128, 0, 200, 170, 131},   // (170 - 138) x 255 / (200 - 138)
      {3, 8, 128, 0, 255, 200, 196},    // 128 + (200 - 8 - 128) x 127 / 119
      {3, 8, 128, 0, 255, 60, 64},      // 128 + (8 + 60 - 128) x 128 / 120
      // The lower branch tests against 128, whatever the centre: with centre
      // 130, 128 is the rest value and 127 already counts.
      {3, 0, 130, 0, 255, 128, 128},
      {3, 0, 130, 0, 255, 127, 126},    // 128 + (127 - 130) x 128 / 130
      {3, 0, 128, 0, 255, 127, 127},    // 128 + (127 - 128) x 128 / 128: an odd byte
      {3, 10, 0, 0, 255, 5, 192},       // 128 + (10 + 5) x 128 / -10 = -64, modulo 256
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConvertAnalogValue(c.curve, c.dz, c.centre, c.min, c.max, c.raw), c.expected)
        << "curve " << c.curve << " raw " << c.raw;
}

TEST_F(PadLayerTest, WholeAxisCurveWithAZeroDivisorGivesTheRestValue) {
  // A pressure source (centre 0, minimum 0) through curve 3 at rest: the
  // lower branch divides by centre - dead zone - minimum = 0. So does a
  // centre of 10 with a dead zone of 10.
  EXPECT_EQ(ConvertAnalogValue(3, 0, 0, 0, 255, 0), 128);
  EXPECT_EQ(test::CountLogLinesEver("ConvertAnalogValue: curve 3 divisor 0 (division trap on the PS2)"), 1);
  EXPECT_EQ(ConvertAnalogValue(3, 10, 10, 0, 255, 5), 128);
  EXPECT_EQ(test::CountLogLinesEver("ConvertAnalogValue: curve 3 divisor 0"), 1);
  EXPECT_EQ(ConvertAnalogValue(3, 0, 0, 0, 255, 100), 177) << "above the centre the upper branch applies";
}

TEST_F(PadLayerTest, LowerHalfCurveWithAZeroDivisorGivesZero) {
  // A calibration block in guest RAM whose minimum (128) lies above its
  // maximum (0): the value stays at the maximum, below centre - dead zone,
  // and the divisor centre - dead zone - minimum is 0.
  EXPECT_EQ(ConvertAnalogValue(1, 0, 128, 128, 0, 50), 0);
  EXPECT_EQ(ConvertAnalogValue(1, 8, 128, 120, 0, 50), 0);
  EXPECT_EQ(test::CountLogLinesEver("ConvertAnalogValue: curve 1 divisor 0 (division trap on the PS2)"), 1);
  EXPECT_EQ(ConvertAnalogValue(1, 0, 128, 100, 0, 50), 1165) << "a divisor of 28 still divides: 128 x 255 / 28";
}

TEST_F(PadLayerTest, SticksOfAnAnalogControllerAreSquared) {
  struct Case {
    std::uint8_t x, y, out_x, out_y;
  };
  const Case cases[] = {
      {255, 128, 255, 128},  // an axis at 128 switches the squaring off
      {160, 128, 160, 128},
      {100, 128, 100, 128},  // either axis at 128, on the low side too
      {128, 100, 128, 100},
      {128, 128, 128, 128},
      {218, 218, 255, 255},  // 45 degrees, radius 127: the corner
      {200, 150, 203, 150},  // radius 75 on the dominant axis
      {10, 40, 0, 33},       // up-left, dx dominates: B = -127 - 1
      // |dx| = |dy|: a tie goes to the y branch. (38, 218): B = r = 127,
      // x = 128 + (-90 x 127) / 90 = 1. (218, 38): B = -128, y = 0 and
      // x = 128 + (90 x -128) / -90 = 256, stored as 0. (38, 38) likewise.
      {38, 218, 1, 255},
      {218, 38, 0, 0},
      {38, 38, 0, 0},
      // One step off the centre on both axes: r = 1, so B = 1 above the
      // centre and -2 below it.
      {129, 129, 129, 129},
      {127, 127, 126, 126},
      {129, 127, 130, 126},
  };
  // Both sticks (right X, Y at +60, +61; left at +62, +63) of analog,
  // pressure and flight-stick modes; digital mode (0x41) leaves them alone.
  for (const std::uint8_t mode : {0x73, 0x79, 0xFF, 0x41}) {
    for (const Case& c : cases) {
      const std::uint32_t block = 0x4121D8;
      WriteU32(block + 8, 99);
      WriteU8(block + 57, mode);
      WriteU8(block + 58, 0xFF), WriteU8(block + 59, 0xFF);
      WriteU8(block + 60, c.x), WriteU8(block + 61, c.y);
      WriteU8(block + 62, c.x), WriteU8(block + 63, c.y);
      ConvertPadState(block, kRecord0);
      const bool squared = mode != 0x41;
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ": " << int(c.x) << "," << int(c.y));
      EXPECT_EQ(ReadU8(block + 60), squared ? c.out_x : c.x);
      EXPECT_EQ(ReadU8(block + 61), squared ? c.out_y : c.y);
      EXPECT_EQ(ReadU8(block + 62), squared ? c.out_x : c.x);
      EXPECT_EQ(ReadU8(block + 63), squared ? c.out_y : c.y);
    }
  }
}

// An analog slot with a bit sets it past its threshold: below 64 or above 192
// for the whole-axis curve 3, above 128 for the others.
TEST_F(PadLayerTest, AnalogSlotBitsSetPastTheirThreshold) {
  struct Case {
    int curve, raw;
    bool bit;
  };
  // Left stick X (source 2) with Y at 128, so no squaring; calibration
  // (0, 128, 0, 255) and dead zone 0: curves 0 and 3 then give the raw value.
  const Case cases[] = {{3, 63, true},   {3, 64, false},  {3, 128, false}, {3, 192, false},
                        {3, 193, true},  {0, 128, false}, {0, 129, true},  {2, 255, true}};
  const std::uint32_t block = 0x4121D8, table = 0x29FE08;  // analog controller's conversion table
  for (const Case& c : cases) {
    WriteU8(table + 2 * 20, static_cast<std::uint8_t>(2 | (c.curve << 4)));
    WriteU8(table + 2 * 20 + 1, 2);
    WriteU8(table + 64 + 2, 0);
    WriteBytes(kRecord0 + 52 + 4 * 2, {0, 128, 0, 255});
    WriteU32(block + 8, 99);
    WriteU8(block + 57, 0x73);
    WriteU8(block + 58, 0xFF), WriteU8(block + 59, 0xFF);
    WriteU8(block + 62, static_cast<std::uint8_t>(c.raw)), WriteU8(block + 63, 128);
    ConvertPadState(block, kRecord0);
    EXPECT_EQ((ReadU32(kRecord0 + 4) >> 20) & 1, c.bit ? 1u : 0u) << "curve " << c.curve << " raw " << c.raw;
  }
}

// One conversion over a whole table: kinds 0 to 3 and the curves, stick
// sources with the record's own calibration block and the table's dead-zone
// byte (table +64) of that source, pressure sources (4 and 15) with neither.
// Bits 16 to 31 of the input word come only from analog slots, so a button
// slot there reads 0.
TEST_F(PadLayerTest, ConversionSlotsReadTheirSourceCalibrationAndDeadZone) {
  const std::uint32_t block = 0x4121D8, table = 0x29FE08;  // analog controller's table
  for (std::uint32_t i = 0; i < 72; ++i) WriteU8(table + i, 0);
  SetSlot(table, 0, 1, 0, 0);   // button bit 0
  SetSlot(table, 1, 1, 0, 0);   // button bit 1
  SetSlot(table, 2, 0, 3, 1);   // kind 0: 0 whatever its curve and source
  SetSlot(table, 16, 2, 3, 1);  // right Y, whole axis, with a bit
  SetSlot(table, 17, 3, 2, 3);  // left Y, upper half, no bit
  SetSlot(table, 18, 2, 1, 3);  // left Y, lower half
  SetSlot(table, 20, 2, 0, 4);  // the first pressure byte (+64)
  SetSlot(table, 21, 2, 0, 15);  // the last pressure byte (+75)
  SetSlot(table, 22, 3, 0, 5);   // pressure 0: nothing raises it
  SetSlot(table, 23, 3, 0, 6);   // pressure 255: nothing lowers it
  SetSlot(table, 24, 3, 2, 13);  // upper half around centre 0 with no dead zone: the byte itself
  SetSlot(table, 25, 3, 0, 2);   // left X, raised to its minimum of 130
  SetSlot(table, 30, 1, 0, 15);  // a button slot past the 16 button bits: 0, whatever its source
  SetSlot(table, 31, 3, 0, 14);  // the last slot: pressure byte +74
  WriteBytes(table + 64, {9, 4, 7, 5});  // dead zones of sources 0..3
  // Calibration blocks; their unused first bytes hold 0x77, which the 32
  // slots (up to +51) never reach.
  const std::vector<std::uint8_t> calibration = {0x77, 128, 0, 255, 0x77, 128, 0,  255,
                                                 0x77, 128, 130, 255, 0x77, 100, 20, 200};
  WriteBytes(kRecord0 + 52, calibration);
  WriteBytes(kRecord0 + 68, {0, 0, 0, 0});
  WriteU32(block + 8, 99);
  WriteU8(block + 57, 0x73);
  // Buttons (Select and L2 pressed), sticks with X at 128 (no squaring),
  // pressures.
  WriteBytes(block + 58, {0xFE, 0xFE, 128, 40, 128, 150, 200, 0, 255, 3, 4, 5, 6, 7, 8, 9, 10, 100});
  ConvertPadState(block, kRecord0);
  std::vector<std::uint8_t> values(32, 0);
  values[0] = 255;
  values[16] = 42;   // 128 + (4 + 40 - 128) x 128 / (128 - 4 - 0)
  values[17] = 120;  // (150 - 100 - 5) x 255 / (200 - 100 - 5)
  values[20] = 200;
  values[21] = 100;
  values[23] = 255;
  values[24] = 9;
  values[25] = 126;  // (130 - 7) x 255 / (255 - 7)
  values[31] = 10;
  EXPECT_EQ(ReadBytes(kRecord0 + 20, 32), values);
  EXPECT_EQ(ReadU32(kRecord0 + 4), 0x00110101u) << "L2, Select, slot 16 below 64, slot 20 above 128";
  EXPECT_EQ(ReadU32(kRecord0), 4u);
  EXPECT_EQ(ReadBytes(kRecord0 + 52, 16), calibration);
}

TEST_F(PadLayerTest, InputSlotsSetValuesAndBits) {
  const std::uint32_t table = 0x29FE50;  // analog with pressure
  SetSlot(table, 6, 1, 0, 0);      // Cross button bit
  SetSlot(table, 20, 2, 3, 2);     // left X, whole axis, with a bit
  SetSlot(table, 21, 3, 0, 10);    // Cross pressure, value only
  WriteU8(table + 64 + 2, 0);      // no dead zone on left X
  pads_[0].buttons = static_cast<std::uint16_t>(~(1u << 14));  // Cross
  pads_[0].axes[2] = 250;
  pads_[0].axes[3] = 128;
  pads_[0].pressure[6] = 200;
  RunUntilRunning();
  const std::uint32_t word = ReadU32(kRecord0 + 4);
  EXPECT_EQ(word, (1u << 6) | (1u << 20));
  EXPECT_EQ(ReadU8(kRecord0 + 20 + 6), 255);
  EXPECT_EQ(ReadU8(kRecord0 + 20 + 20), 128 + (250 - 128) * 127 / 127);
  EXPECT_EQ(ReadU8(kRecord0 + 20 + 21), 200);
}

TEST_F(PadLayerTest, HeldMenuButtonRepeatsFromCount32EveryFourthFrame) {
  WriteU32(0x29FEE0 + 4 * 0, 1u << 12);  // menu up = d-pad up (input bit 12)
  // The last of the 15 masks (0x29FEE0 + 56) counts; the word after them is
  // no mask.
  WriteU32(0x29FEE0 + 56, 1u << 12);
  WriteU32(0x29FEE0 + 60, 0xFFFFFFFFu);
  RunUntilRunning();
  pads_[0].buttons = static_cast<std::uint16_t>(~(1u << 4));  // Up
  std::vector<int> repeats, menu_frames, input_frames;
  for (int frame = 1; frame <= 40; ++frame) {
    PadUpdate();
    if (frame == 1) {
      EXPECT_EQ(ReadU32(kMenu0 + 4), 1u | (1u << 14)) << "newly pressed";
      // A changed word repeats what it newly pressed and starts its count
      // at 0, in the menu record (+12) and in the control record (+16).
      EXPECT_EQ(ReadU32(kMenu0 + 8), 1u | (1u << 14));
      EXPECT_EQ(ReadU32(kMenu0 + 12), 0u);
      EXPECT_EQ(ReadU32(kTestMainContext + 528 + 12), 1u << 12);
      EXPECT_EQ(ReadU32(kTestMainContext + 528 + 16), 0u);
    }
    if (frame > 1 && (ReadU32(kMenu0 + 8) & 1)) {
      repeats.push_back(static_cast<int>(ReadU32(kMenu0 + 12)) - 1);
      menu_frames.push_back(frame);
    }
    if (frame > 1 && (ReadU32(kTestMainContext + 528 + 12) & (1u << 12))) input_frames.push_back(frame);
  }
  EXPECT_EQ(repeats, (std::vector<int>{32, 36}));
  // Frame f after the press finds the count at f - 2: counts 32 and 36 fall
  // on frames 34 and 38, for the menu buttons and the input word alike.
  EXPECT_EQ(menu_frames, (std::vector<int>{34, 38}));
  EXPECT_EQ(input_frames, (std::vector<int>{34, 38}));
}

class ActionMappingTest : public PadLayerTest {
 protected:
  void SetUp() override {
    PadLayerTest::SetUp();
    for (std::uint32_t j = 0; j < 32; ++j) WriteU8(0x29FF60 + j, 255);
    const std::uint32_t table = 0x29FE50;
    SetSlot(table, 0, 1, 0, 0);                 // L2 bit
    SetSlot(table, 7, 1, 0, 0);                 // Square bit
    SetSlot(table, 1, 1, 0, 0);                 // R2 bit
    WriteU8(0x29FF60 + 0, 6);       // L2: tap-or-hold action 6
    WriteU8(0x29FF60 + 7, 2);       // Square: action 2
    WriteU8(0x29FF60 + 1, 0);       // R2: action 0
    RunUntilRunning();
  }
  void Hold(bool l2) { pads_[0].buttons = l2 ? static_cast<std::uint16_t>(~(1u << 8)) : 0xFFFF; }
  void Press(bool l2, bool r2) {
    pads_[0].buttons = static_cast<std::uint16_t>(~((l2 ? 1u << 8 : 0u) | (r2 ? 1u << 9 : 0u)));
  }
};

TEST_F(ActionMappingTest, HoldingActionSixTurnsIntoActionThreeAtFrameFifteen) {
  Hold(true);
  std::vector<int> action3_pressed, action6_pressed;
  for (int frame = 1; frame <= 20; ++frame) {
    PadUpdate();
    const std::uint32_t held = ReadU32(kPadRecord0), pressed = ReadU32(kPadRecord0 + 4);
    if (pressed & (1u << 3)) action3_pressed.push_back(frame);
    if (pressed & (1u << 6)) action6_pressed.push_back(frame);
    EXPECT_EQ((held >> 3) & 1, frame >= 15 ? 1u : 0u) << frame;
  }
  Hold(false);
  PadUpdate();
  EXPECT_EQ(ReadU32(kPadRecord0 + 4) & (1u << 6), 0u) << "a long hold gives no action-6 press";
  EXPECT_EQ(action3_pressed, (std::vector<int>{15}));
  EXPECT_TRUE(action6_pressed.empty());
  EXPECT_EQ(ReadU8(kPadRecord0 + 12 + 1), 0) << "timer cleared";
  EXPECT_EQ(ReadU8(0x29FFC0 + 64 + 12), 0) << "the action-6 slot is the analog source of action 12";
}

// The tap-or-hold edge: held for 14 frames it is still a tap (action 6
// pressed on release); for exactly 15 frames it has become action 3 (pressed
// once at frame 15, held while action 6 is), and its release presses nothing.
TEST_F(ActionMappingTest, ActionSixHeldUpToFourteenFramesIsATapAndFifteenIsAHold) {
  struct Case {
    int frames_held;
    std::vector<int> action6_pressed, action3_pressed, action3_held;
  };
  const Case cases[] = {
      {1, {2}, {}, {}},
      {14, {15}, {}, {}},
      {15, {}, {15}, {15}},
      {16, {}, {15}, {15, 16}},
      {20, {}, {15}, {15, 16, 17, 18, 19, 20}},  // the timer stays at 16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames_held);
    Hold(false);
    PadUpdate();  // released: the hold timer starts from 0
    std::vector<int> action6_pressed, action3_pressed, action3_held;
    for (int frame = 1; frame <= c.frames_held + 3; ++frame) {
      Hold(frame <= c.frames_held);
      PadUpdate();
      const std::uint32_t held = ReadU32(kTestMainContext + 720), pressed = ReadU32(kTestMainContext + 720 + 4);
      if (pressed & (1u << 6)) action6_pressed.push_back(frame);
      if (pressed & (1u << 3)) action3_pressed.push_back(frame);
      if (held & (1u << 3)) action3_held.push_back(frame);
      EXPECT_EQ(ReadU8(kTestMainContext + 720 + 13), frame <= c.frames_held ? std::min(frame, 16) : 0) << frame;
    }
    EXPECT_EQ(action6_pressed, c.action6_pressed);
    EXPECT_EQ(action3_pressed, c.action3_pressed);
    EXPECT_EQ(action3_held, c.action3_held);
  }
}

// Only action 6 (bit 6 of the held actions) is tap-or-hold: action 0 held
// for 20 frames is pressed once and held, with no hold timer and no action
// 3; pressed while action 6 is held, its own press comes through.
TEST_F(ActionMappingTest, OtherActionsPassBesideTheTapOrHoldAction) {
  Press(false, true);
  for (int frame = 1; frame <= 20; ++frame) {
    PadUpdate();
    EXPECT_EQ(ReadU32(kTestMainContext + 720), 1u) << frame;
    EXPECT_EQ(ReadU32(kTestMainContext + 720 + 4), frame == 1 ? 1u : 0u) << frame;
    EXPECT_EQ(ReadU8(kTestMainContext + 720 + 13), 0) << frame;
  }
  Press(false, false);
  PadUpdate();
  Press(true, false);
  PadUpdate();
  EXPECT_EQ(ReadU32(kTestMainContext + 720 + 4), 0u) << "action 6's own press waits for its release";
  Press(true, true);
  PadUpdate();
  EXPECT_EQ(ReadU32(kTestMainContext + 720), 0x41u);
  EXPECT_EQ(ReadU32(kTestMainContext + 720 + 4), 1u);
  EXPECT_EQ(ReadU8(kTestMainContext + 720 + 13), 2);
}

// A release presses action 6 only when action 6 was held the frame before
// with a timer of 1 to 14. PadInit leaves the timer byte (+13) as it found
// it, so a timer without action 6 held, or action 6 held with a timer of 0,
// can meet a release.
TEST_F(ActionMappingTest, ReleaseNeedsActionSixHeldWithATimerOfOneToFourteen) {
  struct Case {
    std::uint32_t previous;
    std::uint8_t timer;
    std::uint32_t pressed;
  };
  for (const Case& c : {Case{0x40, 5, 0x40}, Case{0x01, 5, 0}, Case{0x40, 0, 0}, Case{0x40, 14, 0x40},
                        Case{0x40, 15, 0}}) {
    SCOPED_TRACE(testing::Message() << c.previous << " " << int(c.timer));
    WriteU32(kTestMainContext + 720, c.previous);
    WriteU8(kTestMainContext + 720 + 13, c.timer);
    Press(false, false);
    PadUpdate();
    EXPECT_EQ(ReadU32(kTestMainContext + 720 + 4), c.pressed);
    EXPECT_EQ(ReadU8(kTestMainContext + 720 + 13), 0);
  }
}

TEST_F(ActionMappingTest, TappingActionSixPressesItOnRelease) {
  std::vector<int> action6_pressed;
  for (int frame = 1; frame <= 8; ++frame) {
    Hold(frame <= 5);
    PadUpdate();
    if (ReadU32(kPadRecord0 + 4) & (1u << 6)) action6_pressed.push_back(frame);
    EXPECT_EQ(ReadU32(kPadRecord0 + 4) & (1u << 3), 0u);
  }
  EXPECT_EQ(action6_pressed, (std::vector<int>{6}));
}

// Each controller type maps its inputs through its own action table:
// analog 0x29FF40, pressure and flight stick 0x29FF60, every other type
// (other modes, no controller) 0x29FF20.
TEST_F(PadLayerTest, EachControllerTypeMapsThroughItsActionTable) {
  const std::uint32_t record = kTestMainContext + 528, pad_record = kTestMainContext + 720;
  for (std::uint32_t j = 0; j < 32; ++j) {
    WriteU8(0x29FF20 + j, 255), WriteU8(0x29FF40 + j, 255), WriteU8(0x29FF60 + j, 255);
  }
  WriteU8(0x29FF20, 1), WriteU8(0x29FF40, 2), WriteU8(0x29FF60, 3);  // input bit 0 drives action 1, 2 or 3
  WriteU8(0x29FF40 + 31, 15);                                          // the last slot: input bit 31, action 15
  WriteU8(0x29FF40 + 5, 16), WriteU8(0x29FF40 + 6, 0x90);             // no action 16: ignored
  WriteU8(0x29FF40 + 3, 0x84);                                         // slot 3: action 4's analog source
  WriteU8(0x29FF40 + 7, 6);  // slot 7: a bit of action 6, and the analog source of action 12
  WriteU8(0x29FF40 + 9, 2);  // a second bit of action 2
  WriteU8(0x29FF40 + 10, 0);  // action 0: input bit 10
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{4, 1u << 2}, {5, 1u << 3}, {6, 1u << 3},
                                                           {255, 1u << 1}, {128, 1u << 1}};
  // Each frame rebuilds the player's 80-byte action map in full (16 zero
  // masks before the table adds to them, 16 source bytes 255) and nothing of
  // the next player's map.
  for (std::uint32_t at = 0x29FFC0; at < 0x29FFC0 + 160; ++at) WriteU8(at, 0x5A);
  WriteU32(record, 4);
  WriteU32(record + 4, 0);
  WriteU8(record + 20 + 3, 77);  // slot values: 77 in slot 3, 99 in slot 7
  WriteU8(record + 20 + 7, 99);
  WriteU8(record + 20 + 31, 0x33);
  for (std::uint32_t i = 0; i < 16; ++i) WriteU8(pad_record + 16 + i, 0x5A);
  MapGameActions(record, pad_record, 0x29FFC0, 0);
  std::vector<std::uint8_t> map(64, 0);
  map[1] = 0x04;   // action 0: input bit 10
  map[8] = 1;      // action 2: input bits 0 and 9
  map[9] = 0x02;
  map[24] = 0x80;  // action 6: input bit 7
  map[63] = 0x80;  // action 15: input bit 31
  map.resize(80, 255);
  map[64 + 4] = 3;
  map[64 + 12] = 7;
  EXPECT_EQ(ReadBytes(0x29FFC0, 80), map);
  EXPECT_EQ(ReadU8(pad_record + 16 + 4), 77) << "action 4's analog value";
  EXPECT_EQ(ReadU8(pad_record + 16 + 12), 99) << "action 12's analog value";
  EXPECT_EQ(ReadU8(pad_record + 16 + 2), 0x5A) << "an action without a source keeps its value";
  EXPECT_EQ(ReadBytes(0x29FFC0 + 80, 80), std::vector<std::uint8_t>(80, 0x5A));
  WriteU32(record + 4, 1u << 31);
  MapGameActions(record, pad_record, 0x29FFC0, 0);
  EXPECT_EQ(ReadU32(pad_record), 1u << 15);
  WriteU32(record + 4, (1u << 9) | (1u << 10));
  MapGameActions(record, pad_record, 0x29FFC0, 0);
  EXPECT_EQ(ReadU32(pad_record), (1u << 2) | 1u) << "action 2 by its second bit, action 0";

  for (const auto& [type, actions] : cases) {
    WriteU32(record, type);
    WriteU32(record + 4, 1);  // input bit 0 held
    WriteU32(pad_record, 0);
    MapGameActions(record, pad_record, 0x29FFC0, 0);
    EXPECT_EQ(ReadU32(pad_record), actions) << "type " << type;
  }
}

// A held action repeats when its unchanged-frame count (pad record +12) is
// above 32 and a multiple of 4; the count restarts at 32 when it reaches 128.
TEST_F(ActionMappingTest, HeldActionRepeatsAndItsCountWrapsTo32) {
  pads_[0].buttons = static_cast<std::uint16_t>(~(1u << 15));  // Square: action 2
  std::vector<int> repeats;
  std::vector<int> counts(1, 0);
  for (int frame = 1; frame <= 140; ++frame) {
    PadUpdate();
    const std::uint32_t repeat = ReadU32(kTestMainContext + 720 + 8);
    EXPECT_TRUE(repeat == 0 || repeat == 1u << 2) << "frame " << frame << ": " << repeat;
    if (repeat & (1u << 2)) repeats.push_back(frame);
    counts.push_back(ReadU8(kTestMainContext + 720 + 12));
  }
  // Frame 1 presses (count 0); frame f then starts with the count f - 2.
  ASSERT_FALSE(repeats.empty());
  EXPECT_EQ(repeats.front(), 1) << "the press itself";
  EXPECT_EQ(repeats[1], 38) << "count 36";
  EXPECT_EQ(counts[128], 127);
  EXPECT_EQ(counts[129], 32);
  EXPECT_NE(std::find(repeats.begin(), repeats.end(), 126), repeats.end());
  EXPECT_EQ(std::find(repeats.begin(), repeats.end(), 130), repeats.end()) << "count 32 is not above 32";
  EXPECT_NE(std::find(repeats.begin(), repeats.end(), 134), repeats.end());
}

TEST_F(ActionMappingTest, DigitalSquareAlsoHoldsActionNine) {
  pads_[0].buttons = static_cast<std::uint16_t>(~(1u << 15));  // Square
  guest::GetPadExtraFlags()[0] = 0;
  PadUpdate();
  EXPECT_EQ(ReadU32(kPadRecord0), 1u << 2);
  guest::GetPadExtraFlags()[0] = 1;
  PadUpdate();
  EXPECT_EQ(ReadU32(kPadRecord0), (1u << 2) | (1u << 9));
  guest::GetPadExtraFlags()[0] = 0;

  // Port 1 (player 2) the same, through its own flag; only Square (input
  // bit 7) counts, not L2 (bit 0).
  const std::uint32_t record = kTestMainContext + 528 + 80, pad_record = kTestMainContext + 720 + 32;
  struct Case {
    std::uint32_t input;
    std::uint8_t flag;
    bool action9;
  };
  for (const Case& c : {Case{0x80, 1, true}, Case{0x80, 0, false}, Case{0x01, 1, false}}) {
    WriteU32(record, 5);
    WriteU32(record + 4, c.input);
    guest::GetPadExtraFlags()[1] = c.flag;
    MapGameActions(record, pad_record, 0x29FFC0 + 80, 1);
    EXPECT_EQ((ReadU32(pad_record) >> 9) & 1, c.action9 ? 1u : 0u) << c.input << " " << int(c.flag);
  }
  guest::GetPadExtraFlags()[1] = 0;
}

TEST_F(PadLayerTest, MotorsReachTheRumbleBytesAndRunDownAfterSixteenFrames) {
  WriteU16(0x2A15D0, 8);  // vibration on for player 1
  RunUntilRunning();
  SetVibrationMotors(kRecord0, 1, 200);
  PadUpdate();
  EXPECT_EQ(sce::SceRuntime::Instance().rumble[0], (200 << 8) | 1);
  int frames_on = 1;
  while (sce::SceRuntime::Instance().rumble[0] != 0 && frames_on < 40) {
    PadUpdate();
    ++frames_on;
  }
  EXPECT_EQ(frames_on, 17) << "16 frames of timer, then the motors stop";

  // Vibration off: requests change nothing; a test pulse still runs.
  SetVibrationEnabled(kRecord0, 0, 0);
  SetVibrationMotors(kRecord0, 1, 255);
  EXPECT_EQ(ReadU8(kRecord0 + 69), 0);
  EXPECT_EQ(ReadU8(kRecord0 + 70), 0);
  WriteF32(0x40DA04, 0.5f);
  SetVibrationEnabled(kRecord0, 1, 1);
  EXPECT_EQ(ReadU8(kRecord0 + 68) & 1, 0);
  EXPECT_EQ(ReadU32(kRecord0 + 72), 30u);
  EXPECT_EQ(ReadU8(kRecord0 + 70), 255);
  StartVibrationPulse(0.5f, kTestMainContext + 608);
  PadShutdown();
  EXPECT_EQ(sce::SceRuntime::Instance().rumble[0], 0);
  for (const std::uint32_t record : {kRecord0, kTestMainContext + 608u}) {
    EXPECT_EQ(ReadBytes(record + 69, 2), (std::vector<std::uint8_t>{0, 0})) << record;
    EXPECT_EQ(ReadU32(record + 72), 0u) << record;
    EXPECT_EQ(ReadU32(record + 76), 0u) << record;
  }
}

// ReadPadMode gives the mode byte of a read whose status byte is 0, and 0
// when the read gives nothing (a port not opened: the buffer is left as it
// was) or its status is not 0 (no controller).
TEST_F(PadLayerTest, ReadPadModeNeedsAReadWithStatusZero) {
  const std::uint32_t buffer = 0x4121D8 + 24;
  struct Case {
    const char* what;
    bool open, connected;
    int expected;
  };
  const Case cases[] = {
      {"port not opened", false, true, 0},
      {"no controller", true, false, 0},
      {"digital controller", true, true, 0x41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sce::InitPadLibrary();
    if (c.open) sce::PadPortOpen(0, 0, 0x2A0080);
    pads_[0].connected = c.connected ? 1 : 0;
    WriteBytes(buffer, {0, 0x73});
    EXPECT_EQ(ReadPadMode(0, 0, buffer), c.expected);
  }
}

// A state the machine does not know goes back to 0 (and identification
// starts from there on the next frame).
TEST_F(PadLayerTest, AnUnknownConnectionStateGoesBackToZero) {
  PadInit();
  for (const std::uint32_t state : {1u, 43u, 98u, 100u}) {
    WriteU32(0x4121D8 + 8, state);
    PollPad(0);
    EXPECT_EQ(ReadU32(0x4121D8 + 8), 0u) << state;
  }
}

// The vibration requests on a control record (+0 type, +68 flags, +69
// small motor, +70 large motor, +72 and +76 their frames left), from a
// record whose motors hold other values (2, 200, 9 and 9 frames: a small
// motor of 2, so that both its 0 and its 1 show) and whose flags hold other
// bits (0x06). The vibration test time is the float at 0x40DA04.
TEST_F(PadLayerTest, VibrationRequestsOnTheControlRecord) {
  WriteF32(0x40DA04, 0.75f);
  struct Case {
    const char* what;
    std::uint32_t type;
    std::uint8_t flags;
    std::function<void()> request;
    std::uint8_t flags_after;
    std::vector<int> motors;  // small, large, small frames, large frames
  };
  const std::vector<int> running = {2, 200, 9, 9}, stopped = {0, 0, 0, 0}, test = {1, 255, 45, 45};
  const Case cases[] = {
      {"motors", 5, 0x06, [] { SetVibrationMotors(kRecord0, 7, 300); }, 0x06, {1, 44, 16, 16}},
      {"motors, small off", 4, 0x06, [] { SetVibrationMotors(kRecord0, 0, 100); }, 0x06, {0, 100, 16, 16}},
      {"motors while off", 5, 0x07, [] { SetVibrationMotors(kRecord0, 1, 100); }, 0x07, running},
      {"motors of a flight stick", 6, 0x06, [] { SetVibrationMotors(kRecord0, 1, 100); }, 0x06, running},
      {"pulse", 5, 0x07, [] { StartVibrationPulse(1.25f, kRecord0); }, 0x07, {1, 255, 75, 75}},
      {"pulse of a flight stick", 6, 0x06, [] { StartVibrationPulse(1.25f, kRecord0); }, 0x06, running},
      {"enable", 5, 0x07, [] { SetVibrationEnabled(kRecord0, 1, 0); }, 0x06, stopped},
      {"disable", 5, 0x06, [] { SetVibrationEnabled(kRecord0, 0, 0); }, 0x07, stopped},
      {"disable with the test", 5, 0x06, [] { SetVibrationEnabled(kRecord0, 0, 1); }, 0x07, test},
      {"enable with the test", 4, 0x07, [] { SetVibrationEnabled(kRecord0, 1, 1); }, 0x06, test},
      {"test word 2 is no test", 5, 0x06, [] { SetVibrationEnabled(kRecord0, 1, 2); }, 0x06, stopped},
      {"no test on a flight stick", 6, 0x06, [] { SetVibrationEnabled(kRecord0, 1, 1); }, 0x06, stopped},
      {"stop", 5, 0x06, [] { StopVibrationMotors(kRecord0); }, 0x06, stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU32(kRecord0, c.type);
    WriteU8(kRecord0 + 68, c.flags);
    WriteU8(kRecord0 + 69, 2), WriteU8(kRecord0 + 70, 200);
    WriteU32(kRecord0 + 72, 9), WriteU32(kRecord0 + 76, 9);
    c.request();
    EXPECT_EQ(ReadU8(kRecord0 + 68), c.flags_after);
    EXPECT_EQ((std::vector<int>{ReadU8(kRecord0 + 69), ReadU8(kRecord0 + 70), static_cast<int>(ReadU32(kRecord0 + 72)),
                                static_cast<int>(ReadU32(kRecord0 + 76))}),
              c.motors);
  }
}

}  // namespace
}  // namespace pad_layer_test
}  // namespace tavo::game
