// VU0: the COP2 moves, the program S routines and VIF0 DMA chains, against
// values worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "guest_memory_fixture.h"
#include "session_log.h"
#include "vif0.h"
#include "vu0.h"
#include "vu1_memory.h"

namespace tavo::render::gs {
namespace vu0_vif0_test {
namespace {

// Checks the VU0 register moves, the program S entry points and the VIF0 DMA walker against
// hand-computed results. The Vu0Test cases work on the one state returned by GetVu0State(): they
// load registers and data quadwords, set program_s themselves, call an entry and read back VF, VI
// and Q. The Vif0Test cases build tag chains in guest memory and run them into a state of their
// own, where an accepted MPG is what sets program_s. Rejected input is checked through the log, by
// counting the lines in the recent-line ring that contain a given text.
int CountLogLines(const std::string& text) {
  int n = 0;
  for (const std::string& line : platform::RecentLogLines(platform::kLogRingLines)) {
    if (line.find(text) != std::string::npos) ++n;
  }
  return n;
}

class Vu0Test : public ::tavo::test::GuestMemoryFixture {
 protected:
  // The VU0 state outlives a single test, so it is reset here. Otherwise registers, and above all
  // program_s, would carry over and the test that expects calls to be refused would depend on test
  // order.
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    vu().Reset();
  }
  static Vu0State& vu() { return GetVu0State(); }
  static void SetVf(int k, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    for (int c = 0; c < 4; ++c) vu().vf[k][c] = FloatToBits(v[c]);
  }
  // Fills the four registers k to k + 3, one matrix row each, so SetIdentity(16) overwrites VF16
  // to VF19. Tests that need a different last row must set VF19 afterwards.
  static void SetIdentity(int k) {
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) vu().vf[k + c][r] = FloatToBits(r == c ? 1.0f : 0.0f);
    }
  }
  // q is a quadword index and is not wrapped here, so callers must keep it inside data memory; 255
  // is the highest used.
  static void SetData(uint32_t q, int32_t x, int32_t y, int32_t z, int32_t w) {
    const int32_t v[4] = {x, y, z, w};
    for (int c = 0; c < 4; ++c) vu().data[q * 4 + static_cast<uint32_t>(c)] = static_cast<uint32_t>(v[c]);
  }
  // The routines leave converted fixed-point integers in the same registers that hold floats. This
  // reads the raw word as signed, where BitsToFloat would give a meaningless value.
  static int32_t VfInt(int k, int c) { return static_cast<int32_t>(vu().vf[k][c]); }
};

TEST_F(Vu0Test, CopTwoMovesCopyWordsUnchangedAndSkipRegisterZero) {
  // The second word is a NaN pattern and the third is all ones. A move that passed through float
  // arithmetic could alter them, so the checks compare raw words.
  WriteWords(0x1000, {0x3F800000, 0x7FC00001, 0xFFFFFFFF, 0x12345678});
  LoadVu0Qword(5, 0x1000);
  EXPECT_EQ(vu().vf[5][1], 0x7FC00001u);
  EXPECT_EQ(vu().vf[5][3], 0x12345678u);
  StoreVu0Qword(5, 0x70000100);  // scratchpad
  EXPECT_EQ(ReadU32(0x70000104), 0x7FC00001u);
  EXPECT_EQ(ReadU32(0x7000010C), 0x12345678u);

  // The load into VF0 must have no effect: the store that follows still writes the constant (0, 0,
  // 0, 1.0), not the words at 0x1000.
  LoadVu0Qword(0, 0x1000);
  StoreVu0Qword(0, 0x2000);
  EXPECT_EQ(ReadU32(0x2000), 0u);
  EXPECT_EQ(ReadU32(0x2008), 0u);
  EXPECT_EQ(ReadU32(0x200C), 0x3F800000u);

  // A bad guest address reads zeros (guest memory logs it).
  LoadVu0Qword(6, 0xC0001000);
  EXPECT_EQ(vu().vf[6][0], 0u);

  // VI registers hold 16 bits, so 0x12345 keeps only 0x2345; register 0 stays 0 whatever is
  // written.
  SetVu0IntRegister(1, 0x12345);
  EXPECT_EQ(vu().vi[1], 0x2345);
  SetVu0IntRegister(0, 7);
  EXPECT_EQ(vu().vi[0], 0);
}

TEST_F(Vu0Test, CallsWithoutProgramSOrOutsideItsEntriesAreLoggedOnceAndChangeNothing) {
  SetVf(1, 1, 2, 3, 4);
  vu().vi[1] = 9;
  // The count is taken as a difference with an upper bound of 1, so the check holds whether or not
  // the message was already logged earlier in the process.
  const int before_noprog = CountLogLines("without program S");
  CallVu0Microprogram(0);
  CallVu0Microprogram(0);
  EXPECT_LE(CountLogLines("without program S") - before_noprog, 1);
  EXPECT_GE(CountLogLines("VU0: vcallms 0x0 without program S"), 1);
  EXPECT_EQ(vu().vi[1], 9);
  EXPECT_EQ(BitsToFloat(vu().vf[1][0]), 1.0f);

  vu().program_s = true;
  CallVu0Microprogram(4);
  // The second bad entry must leave no line of its own: the message is limited to once for this
  // kind of error, not once per address.
  CallVu0Microprogram(5);
  EXPECT_EQ(CountLogLines("VU0: vcallms 0x4 is not an entry of program S"), 1);
  EXPECT_EQ(CountLogLines("VU0: vcallms 0x5 is not an entry of program S"), 0);
  EXPECT_EQ(vu().vi[1], 9);
}

TEST_F(Vu0Test, PositionRoutineProjectsFogsAndTestsTheScreen) {
  vu().program_s = true;
  // VF10.x scales the integer position, so the data (4, 8, -2) becomes (2, 4, -1).
  SetVf(10, 0.5f, 0, 0, 0);
  SetIdentity(16);
  SetVf(19, 0, 0, 0, 2);            // p.w = 2
  SetVf(7, 200, 10, 3, 100);        // fog: (100 - w) x 3 within [10, 200]
  vu().vi[4] = 0xFFFF;
  vu().vi[5] = 0xD0;
  struct Case {
    float screen_x;
    bool outside;
  };
  // The projected x is 1, so a limit of 640 accepts the vertex and a limit of 0.5 rejects it.
  // Rejection shows up twice: the fog word becomes -1 instead of 200 x 16 = 3200, and VI6 loses
  // bit 0x80.
  for (const Case& c : {Case{640, false}, Case{0.5f, true}}) {
    SetVf(9, c.screen_x, 480, 0, 1000);
    SetData(255, 4, 8, -2, 0);
    vu().vi[1] = 255;
    CallVu0Microprogram(0);
    // v = (2, 4, -1, 1), p = (2, 4, -1, 2), Q = 0.5: (1, 2, -0.5); fog 294 -> 200.
    EXPECT_EQ(vu().vi[1], 256) << "reads quadword 255, then wraps to 0";
    EXPECT_EQ(vu().q, 0.5f);
    EXPECT_EQ(BitsToFloat(vu().vf[6][1]), 2.0f);
    EXPECT_EQ(VfInt(1, 0), 16);
    EXPECT_EQ(VfInt(1, 1), 32);
    EXPECT_EQ(VfInt(1, 2), -8);
    EXPECT_EQ(VfInt(1, 3), c.outside ? -1 : 200 * 16) << c.screen_x;
    EXPECT_EQ(vu().vi[6], c.outside ? 0x50 : 0xD0);
  }

  // p.w = 0: Q is the largest float and the coordinates saturate.
  SetVf(19, 0, 0, 0, 0);
  // With Q at the largest float, x = 4 x 0.5 x Q and y = -8 x 0.5 x Q go beyond the integer range
  // in opposite directions, which covers both saturation limits.
  SetData(0, 4, -8, 0, 0);
  vu().vi[1] = 0;
  CallVu0Microprogram(0);
  EXPECT_EQ(vu().q, 3.4028235e38f);
  EXPECT_EQ(vu().vf[3][0], 0x7FFFFFFFu);
  EXPECT_EQ(vu().vf[3][1], 0x80000000u);
}

TEST_F(Vu0Test, PositionEntryTwoBlendsFourMatricesByColourWeights) {
  vu().program_s = true;
  SetVf(10, 1, 0, 0, 0);
  // M16 = identity, M20 = 2 x identity, M24 and M28 zero.
  SetIdentity(16);
  // Only M20 is written here. M24 and M28 are zero because of the reset in SetUp, so a weight
  // applied to them would add nothing.
  for (int k = 20; k < 24; ++k) SetVf(k, 0, 0, 0, 0);
  SetVf(20, 2, 0, 0, 0);
  SetVf(21, 0, 2, 0, 0);
  SetVf(22, 0, 0, 2, 0);
  SetVf(23, 0, 0, 0, 2);
  SetVf(7, 1000, -1000, 0, 0);
  SetVf(9, 1000, 1000, 0, 1000);
  SetData(3, 10, 20, 30, 0);
  SetData(7, 255, 255, 0, 0);  // weights (1, 1, 0, 0) after x 1/255
  vu().vi[1] = 3;
  vu().vi[3] = 7;
  CallVu0Microprogram(2);
  // I = 1/255 rounded toward zero, so 255 x I is just below 1.
  EXPECT_EQ(FloatToBits(vu().i), 0x3B808080u);
  const float w = BitsToFloat(vu().vf[2][0]);
  EXPECT_LT(w, 1.0f);
  // p = (1 + 2) x w x (10, 20, 30, 1); Q = 1 / p.w; x = p.x Q.
  EXPECT_EQ(vu().vi[1], 4);
  EXPECT_EQ(vu().vi[3], 8);
  // The weight cancels in x, 30w / 3w = 10, but not in p.w, which is 3w and so slightly under 3.
  // Hence the tolerances.
  EXPECT_NEAR(BitsToFloat(vu().vf[6][0]), 10.0f, 1e-4f);
  EXPECT_NEAR(BitsToFloat(vu().vf[6][3]), 3.0f, 1e-5f);
}

TEST_F(Vu0Test, ColourRoutineLightsOnlyNormalsFacingTheLight) {
  vu().program_s = true;
  SetIdentity(16);
  SetVf(11, 2, 3, 100, 1);
  SetVf(12, 0, 0, 0, 0);
  SetVf(13, 1, 1, 1, 0);
  SetVf(14, 0, 0, 0, 0);
  SetVf(15, 10, 50, 0.5f, 64);
  struct Case {
    int32_t normal_y;
    int32_t expected[4];
  };
  // Facing away: l = 0, colour = VF11 x VF15 with x, y, z at most VF11.z and
  // w at least VF11.z. Facing: l.y = 1 adds VF13.
  const Case cases[] = {{-4096, {20, 100, 50, 100}}, {4096, {22, 100, 100, 100}}};
  for (const Case& c : cases) {
    // 4096 stands for 1.0, so the normal is (-1, -1, -1) or (-1, 1, -1). Facing gives x = 2 x (10
    // + 1) = 22, y = 3 x 51 = 153 limited to 100, z = 100 x 1.5 limited to 100, and w = 64 raised
    // to 100.
    SetData(0, -4096, c.normal_y, -4096, 0);
    vu().vi[1] = 0;
    CallVu0Microprogram(8);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(VfInt(1, k), c.expected[k]) << c.normal_y << " component " << k;
  }
}

TEST_F(Vu0Test, CoordinateRoutineScalesAndStoresFixedPoint) {
  vu().program_s = true;
  SetIdentity(16);
  SetVf(9, 0, 0, 8, 0);
  // x, y and z are integers with 4096 as 1.0, but w is taken as float bits, which is why an
  // infinity pattern can be placed there.
  SetData(0, 4096, 8192, 0, static_cast<int32_t>(0x7F800000));  // w infinity: the largest float
  vu().vi[1] = 0;
  CallVu0Microprogram(16);
  // v = (1, 2, 0, max); VF1 = 8 x (v + 1) at 4 fraction bits.
  EXPECT_EQ(VfInt(1, 0), 256);
  EXPECT_EQ(VfInt(1, 1), 384);
  EXPECT_EQ(VfInt(1, 2), 128);
  EXPECT_EQ(vu().vf[1][3], 0x7FFFFFFFu);
}

TEST_F(Vu0Test, EntriesOfThreeStreamsBlendTwoInputsAndAdvanceEveryPointer) {
  vu().program_s = true;
  SetIdentity(16);
  // VI1 and VI2 point at the two blended inputs a and b, and VI3 at the weights. Distinct start
  // values make a pointer that is not advanced, or is mixed up with another, show in the checks.
  auto run = [&](uint32_t entry) {
    vu().vi[1] = 10;
    vu().vi[2] = 20;
    vu().vi[3] = 30;
    CallVu0Microprogram(entry);
    EXPECT_EQ(vu().vi[1], 11) << entry;
    EXPECT_EQ(vu().vi[2], 21) << entry;
    EXPECT_EQ(vu().vi[3], 31) << entry;
  };

  // Position 6: VF1 = b x VF10.w + a x VF10.z = (11, 22, 33); weight 1 on M16.
  SetVf(10, 1, 0, 1, 1);
  vu().i = 1.0f;
  SetVf(9, 1000, 1000, 0, 1000);
  SetData(10, 1, 2, 3, 0);
  SetData(20, 10, 20, 30, 0);
  SetData(30, 1, 0, 0, 0);
  run(6);
  EXPECT_EQ(VfInt(1, 0), 11 * 16);
  EXPECT_EQ(VfInt(1, 1), 22 * 16);
  EXPECT_EQ(VfInt(1, 2), 33 * 16);

  // Colour 14: the third matrix is built from VF20, VF21, VF25 and VF26 (VF24
  // unused), with n.y taken twice. n = (1, 1, 0); weight 2 on that matrix.
  SetVf(10, 0, 2, 1, 1);
  SetData(10, 4096, 0, 0, 0);
  SetData(20, 0, 4096, 0, 0);
  SetData(30, 0, 0, 1, 0);
  SetVf(20, 1, 0, 0, 0);
  SetVf(21, 0, 10, 0, 0);
  // The large values are a trap: if VF24 took part, x and y would hit the limit of 255 instead of
  // giving 2 and 20. With n.z = 0, the 200 in z can only come from VF25 multiplied by n.y: 2 x 1 x
  // 100.
  SetVf(24, 1000, 1000, 1000, 1000);
  SetVf(25, 0, 0, 100, 0);
  SetVf(26, 0, 0, 0, 0);
  SetVf(11, 1, 1, 255, 1);
  SetVf(12, 1, 0, 0, 0);
  SetVf(13, 0, 1, 0, 0);
  SetVf(14, 0, 0, 1, 0);
  SetVf(15, 0, 0, 0, 0);
  run(14);
  EXPECT_EQ(VfInt(1, 0), 2);
  EXPECT_EQ(VfInt(1, 1), 20);
  EXPECT_EQ(VfInt(1, 2), 255) << "255 x 200 limited to VF11.z";
  EXPECT_EQ(VfInt(1, 3), 255) << "w raised to VF11.z";

  // Coordinate 22: v = (1, 1, 0, a.w = 2); weight 1 on (M16 x v.xyz, v.w + row w).
  SetIdentity(16);
  SetVf(10, 0, 1, 1, 1);
  SetVf(9, 0, 0, 4, 0);
  SetData(10, 4096, 0, 0, static_cast<int32_t>(FloatToBits(2.0f)));
  SetData(20, 0, 4096, 0, 0);
  SetData(30, 1, 0, 0, 0);
  run(22);
  // Each component is 4 x (v + 1) in sixteenths: x = 4 x 2 x 16 = 128, z = 4 x 1 x 16 = 64, and w
  // = 4 x 3 x 16 = 192.
  EXPECT_EQ(VfInt(1, 0), 8 * 16);
  EXPECT_EQ(VfInt(1, 1), 8 * 16);
  EXPECT_EQ(VfInt(1, 2), 4 * 16);
  EXPECT_EQ(VfInt(1, 3), 12 * 16);
}

class Vif0Test : public ::tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    vu_.Reset();
  }
  // Writes one DMA tag quadword. The last two words are VIF codes that run before the tag's
  // payload, so an UNPACK placed in vif1 takes its data from the payload that follows.
  static void Tag(uint32_t address, uint32_t id, uint32_t qwc, uint32_t addr, uint32_t vif0, uint32_t vif1) {
    WriteWords(address, {(id << 28) | qwc, addr, vif0, vif1});
  }
  int32_t Data(uint32_t q, int c) const { return static_cast<int32_t>(vu_.data[q * 4 + static_cast<uint32_t>(c)]); }
  Vu0State vu_;
};

TEST_F(Vif0Test, UnpackV3SixteenTakesTheFollowingHalfwordAsW) {
  struct Case {
    uint32_t num;
    bool usn;
    int32_t q11_w;
    int32_t q12_w;
    int32_t q10_y;
  };
  const Case cases[] = {
      {3, false, 7, 0x1234, -2},
      {2, false, 0, 0, -2},  // 12 bytes: the second element has no halfword after it
      {3, true, 7, 0x1234, 0xFFFE},
  };
  for (const Case& c : cases) {
    // Without this reset, quadword 0x12 written by the three-element case would still be there
    // when the two-element case expects it to be 0.
    vu_.Reset();
    const uint32_t unpack = 0x69000000u | (c.num << 16) | (c.usn ? 0x4000u : 0) | 0x10;
    Tag(0x1000, 1, 2, 0, 0, unpack);
    // Elements (1, -2, 3), (4, 5, -6), (7, 8, 9), then the halfword 0x1234.
    const uint16_t h[10] = {1, 0xFFFE, 3, 4, 5, 0xFFFA, 7, 8, 9, 0x1234};
    std::vector<uint8_t> bytes(32, 0);
    for (int k = 0; k < 10; ++k) {
      bytes[2 * static_cast<std::size_t>(k)] = static_cast<uint8_t>(h[k]);
      bytes[2 * static_cast<std::size_t>(k) + 1] = static_cast<uint8_t>(h[k] >> 8);
    }
    // Two elements use exactly 12 bytes, and the words after them are read as VIF codes. Zeros are
    // NOPs; leftover halfwords would be run as commands.
    if (c.num == 2) std::fill(bytes.begin() + 12, bytes.end(), 0);
    WriteBytes(0x1010, bytes);
    Tag(0x1030, 7, 0, 0, 0, 0);
    EXPECT_EQ(RunVif0Dma(vu_, 0x1000), 0x1040u);
    EXPECT_EQ(Data(0x10, 0), 1);
    EXPECT_EQ(Data(0x10, 1), c.q10_y);
    EXPECT_EQ(Data(0x10, 3), 4) << "w of an element is the next element's x";
    EXPECT_EQ(Data(0x11, 2), c.usn ? 0xFFFA : -6);
    EXPECT_EQ(Data(0x11, 3), c.q11_w) << c.num;
    EXPECT_EQ(Data(0x12, 3), c.q12_w) << c.num;
    if (c.num == 2) {
      EXPECT_EQ(Data(0x12, 0), 0);
    }
  }
}

TEST_F(Vif0Test, UnpackV4EightSignAndZeroExtends) {
  Tag(0x1000, 1, 1, 0, 0, 0x6E0200FE);  // V4-8, NUM 2, ADDR 0xFE: wraps to 0
  // Bytes are taken lowest first: 01, FF, 80, 7F give 1, -1, -128, 127 when sign-extended. The
  // same word with USN set gives 0xFF and 0x80 for the middle two.
  WriteWords(0x1010, {0x7F80FF01, 0x00000002, 0, 0});
  Tag(0x1020, 1, 1, 0, 0, 0x6E014005);  // USN, NUM 1, ADDR 5
  WriteWords(0x1030, {0x7F80FF01, 0, 0, 0});
  Tag(0x1040, 7, 0, 0, 0, 0);
  EXPECT_EQ(RunVif0Dma(vu_, 0x1000), 0x1050u);
  EXPECT_EQ(Data(0xFE, 0), 1);
  EXPECT_EQ(Data(0xFE, 1), -1);
  EXPECT_EQ(Data(0xFE, 2), -128);
  EXPECT_EQ(Data(0xFE, 3), 127);
  EXPECT_EQ(Data(0xFF, 0), 2);
  EXPECT_EQ(Data(5, 1), 0xFF);
  EXPECT_EQ(Data(5, 2), 0x80);
}

TEST_F(Vif0Test, MpgOfProgramSSetsTheFlag) {
  // ref tag: 8 instructions (4 quadwords) at the program's guest address.
  Tag(0x1000, 3, 4, kVu0ProgramSAddress, 0, 0x4A080000);
  Tag(0x1010, 7, 0, 0, 0, 0);
  EXPECT_EQ(RunVif0Dma(vu_, 0x1000), 0x1020u);
  EXPECT_TRUE(vu_.program_s);

  Vu0State other;
  // No instruction words are written for either upload, so what tells program S apart is the
  // source address in the tag, not the contents.
  Tag(0x1000, 3, 4, 0x00300000, 0, 0x4A080000);
  RunVif0Dma(other, 0x1000);
  EXPECT_FALSE(other.program_s);
  EXPECT_EQ(CountLogLines("VIF0: MPG from 0x00300000 is not program S"), 1);
}

TEST_F(Vif0Test, TagsDecideWhereTheWalkGoesAndWhereItStops) {
  struct Case {
    const char* name;
    uint32_t id;
    uint32_t qwc;
    uint32_t start;
    uint32_t expected;
  };
  // The result is the address after the last tag, plus its payload when that lies inline: 0x2000 +
  // 16 + 3 x 16 = 0x2040. For refe the data is elsewhere, so only the 16 tag bytes count. An
  // unsupported id stops on the tag itself.
  const Case cases[] = {
      {"end, QWC 0", 7, 0, 0x2000, 0x2010},
      {"end, QWC 3", 7, 3, 0x2000, 0x2040},
      {"refe", 0, 1, 0x2000, 0x2010},
      {"next: not supported", 2, 0, 0x2000, 0x2000},
      {"end in the scratchpad", 7, 1, 0x80000100, 0x70000120},
  };
  for (const Case& c : cases) {
    // Bit 31 of the start address selects the scratchpad, so the tag has to be written at the
    // matching 0x70000000 address, with the offset cut to a quadword within 16 KB.
    const uint32_t tag_at = c.start & 0x80000000u ? 0x70000000u | (c.start & 0x3FF0) : c.start;
    Tag(tag_at, c.id, c.qwc, 0x3000, 0, 0);
    EXPECT_EQ(RunVif0Dma(vu_, c.start), c.expected) << c.name;
  }
  EXPECT_GE(CountLogLines("VIF0: DMA tag id 2 not supported"), 1);
}

TEST_F(Vif0Test, AChainWithoutEndStopsAfter4096Tags) {
  // 4100 tags are more than the limit of 4096, so the walk stops at the limit while still on valid
  // tags, and returns the address of the first one not run.
  for (uint32_t k = 0; k < 4100; ++k) Tag(0x10000 + 16 * k, 1, 0, 0, 0, 0);
  EXPECT_EQ(RunVif0Dma(vu_, 0x10000), 0x10000u + 4096u * 16);
  EXPECT_EQ(CountLogLines("VIF0: DMA chain too long"), 1);
}

TEST_F(Vif0Test, UnsupportedCodesAreSkipped) {
  // A STCYCL and an UNPACK V4-32 are not supported; the following words are
  // read as codes again, so the V4-8 unpack after them still lands.
  Tag(0x1000, 1, 2, 0, 0x01000404, 0x6C010000);
  // Had the rejected V4-32 consumed its one quadword of data, it would have swallowed this UNPACK.
  // Landing 0x04030201 in quadword 3, with w = 4, shows that only the code word is skipped.
  WriteWords(0x1010, {0x6E010003, 0x04030201, 0, 0, 0, 0, 0, 0});
  Tag(0x1030, 7, 0, 0, 0, 0);
  RunVif0Dma(vu_, 0x1000);
  EXPECT_EQ(Data(3, 3), 4);
  EXPECT_GE(CountLogLines("VIF0: unsupported VIF code 0x01000404"), 1);
  EXPECT_GE(CountLogLines("VIF0: unsupported UNPACK format 0xC"), 1);
}

}  // namespace
}  // namespace vu0_vif0_test
}  // namespace tavo::render::gs
