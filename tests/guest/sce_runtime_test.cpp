/*
 * Checks the emulated EE registers and the small runtime helpers by what guest code can observe.
 * Register state sits in one process-wide object that the first fixture attaches to guest memory,
 * so a word written by register number or through a DMA channel helper can be read back at its
 * guest address, and the other way round. Writing a channel's control word can run a transfer
 * inside the write itself. The remaining tests cover guest strings, stubbed calls and bounds in
 * IOP RAM.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "sce_runtime.h"
#include "vif_handlers.h"

namespace tavo::sce {
namespace sce_runtime_test {
namespace {

using test::CountLogLines;

std::vector<std::uint32_t> g_vif0_calls;
// The returned address differs from the one received, so a test can tell that the handler's result
// was stored: 0x00100000 comes back as 0x00100040.
std::uint32_t RecordVif0(std::uint32_t tag_address) {
  g_vif0_calls.push_back(tag_address);
  return tag_address + 0x40;
}

// The register object outlives each test, so teardown takes its ranges out of guest memory and
// clears the handlers before the base fixture is torn down.
class EeRegistersTest : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    AttachEeRegisters(EeRegisters::Instance(), Memory());
    g_vif0_calls.clear();
  }
  void TearDown() override {
    Memory().RemoveHardwareRanges(&EeRegisters::Instance());
    SetVifHandlers({});
    GuestMemoryFixture::TearDown();
  }
  EeRegisters& Registers() { return EeRegisters::Instance(); }
};

TEST_F(EeRegistersTest, TimerAdvancesOnWordReadsOnly) {
  // The timer keeps the low 16 bits, so 0x12345 is stored as 0x2345. Each word read then returns
  // the count after its own step.
  WriteEeRegisterByIndex(0, 0x12345);
  EXPECT_EQ(Registers().TimerCount(), 0x2345u);
  EXPECT_EQ(ReadU32(0x10000000u), 0x2346u);  // through guest memory
  EXPECT_EQ(ReadEeRegisterByIndex(0), 0x2347u);
  EXPECT_EQ(Registers().Polls(), 2u);
  // A 2-byte read is a plain image read.
  EXPECT_EQ(ReadU16(0x10000000u), 0u);
  EXPECT_EQ(Registers().TimerCount(), 0x2347u);
  // The count wraps at 16 bits.
  WriteU32(0x10000000u, 0xFFFF);
  EXPECT_EQ(ReadU32(0x10000000u), 0u);
  // Other registers are plain words; unknown numbers address 0x1000F000.
  WriteEeRegisterByIndex(1, 131);
  EXPECT_EQ(ReadU32(0x10000010u), 131u);
  WriteEeRegisterByIndex(42, 7);
  EXPECT_EQ(ReadU32(0x1000F000u), 7u);
}

TEST_F(EeRegistersTest, PollBudgetLimitsAFieldAndVblankCatchesUp) {
  for (int i = 0; i < 100; ++i) ReadEeRegisterByIndex(0);
  // The 100 reads come out of a field of 262 polls, so the vblank adds the missing 162.
  const std::uint32_t before = Registers().TimerCount();
  Registers().OnVblank(1);  // odd count: next budget 262
  EXPECT_EQ(Registers().TimerCount(), before + 162);
  EXPECT_EQ(Registers().PollBudget(), 262u);

  int spent = 0;
  while (Registers().SpendPoll()) ++spent;
  EXPECT_EQ(spent, 261);
  ReadEeRegisterByIndex(0);  // reads still count, beyond the budget
  // Taken after the read above, because that read moves the timer itself.
  const std::uint32_t count = Registers().TimerCount();
  Registers().OnVblank(2);  // overspent: no catch-up; even count: 263
  EXPECT_EQ(Registers().TimerCount(), count);
  EXPECT_EQ(Registers().PollBudget(), 263u);
  EXPECT_EQ(Registers().Polls(), 0u);
}

TEST_F(EeRegistersTest, Vif0ChannelStartRunsTheTransferAtOnce) {
  SetVifHandlers({nullptr, nullptr, RecordVif0});
  WriteDmaChannelTadr(0x10008000u, 0x00100000u);
  WriteDmaChannelQwc(0x10008000u, 5);
  // This write comes last: bit 0x100 starts the transfer during the store, and the handler is
  // given the tag address set before it.
  WriteDmaChannelChcr(0x10008000u, 0x100);
  ASSERT_EQ(g_vif0_calls, std::vector<std::uint32_t>({0x00100000u}));
  EXPECT_EQ(ReadDmaChannelChcr(0x10008000u), 0u);
  EXPECT_EQ(ReadU32(0x10008020u), 0u);
  EXPECT_EQ(ReadU32(0x10008030u), 0x00100040u);

  // Without STR, or on another channel, nothing runs.
  WriteDmaChannelChcr(0x10008000u, 0x1);
  WriteDmaChannelChcr(0x10009000u, 0x100);
  EXPECT_EQ(g_vif0_calls.size(), 1u);
  EXPECT_EQ(ReadDmaChannelChcr(0x10009000u), 0x100u);
  // A translated store straight to the register starts it too.
  WriteU32(0x10008000u, 0x101);
  EXPECT_EQ(g_vif0_calls.size(), 2u);
}

TEST_F(EeRegistersTest, DmaChannelBasesOutsideTheChannelBlockAreIgnored) {
  // In turn: inside the first channel, below the block, past its channels, and a valid base
  // without its high bits.
  const std::uint32_t bad_bases[] = {0x10008010u, 0x10007C00u, 0x1000E000u, 0x00008000u};
  for (std::uint32_t base : bad_bases) {
    // A nonzero word here exposes a bad base that is folded onto this channel, since its read
    // would not give 0.
    Registers().Poke(0x10008000u, 0xAAAA);
    WriteDmaChannelChcr(base, 0x100);
    WriteDmaChannelQwc(base, 1);
    WriteDmaChannelTadr(base, 1);
    EXPECT_EQ(ReadDmaChannelChcr(base), 0u) << std::hex << base;
  }
  EXPECT_EQ(Registers().Peek(0x1000E000u), 0u);
  EXPECT_EQ(Registers().Peek(0x10008020u), 0u);
}

TEST_F(EeRegistersTest, Vif0StandInLogsOnceAndLeavesTheTagAddress) {
  WriteDmaChannelTadr(0x10008000u, 0x00200000u);
  WriteDmaChannelChcr(0x10008000u, 0x100);
  WriteDmaChannelChcr(0x10008000u, 0x100);
  EXPECT_EQ(ReadU32(0x10008030u), 0x00200000u);
  EXPECT_EQ(test::CountLogLinesEver("VIF0 emulation not installed"), 1);
}

class SceFunctionsTest : public test::GuestMemoryFixture {};

TEST_F(SceFunctionsTest, ReadGuestStringStopsAtNulMaxOrUnmappedMemory) {
  WriteString(0x1000, "cdrom0:\\IRX\\SIO2MAN.IRX;1");
  EXPECT_EQ(ReadGuestString(0x1000, 4096), "cdrom0:\\IRX\\SIO2MAN.IRX;1");
  EXPECT_EQ(ReadGuestString(0x1000, 6), "cdrom0");
  // These four bytes fill RAM up to 0x01FFFFFF with no NUL, so the end of memory stops the read
  // long before the limit of 100.
  WriteBytes(0x01FFFFFC, {'a', 'b', 'c', 'd'});  // runs off the end of RAM
  EXPECT_EQ(ReadGuestString(0x01FFFFFC, 100), "abcd");
  EXPECT_EQ(ReadGuestString(0xC0000000u, 100), "");
}

TEST_F(SceFunctionsTest, StubsWarnOncePerNameAndFail) {
  EXPECT_EQ(sceOpen(0x1000, 1), -1);
  EXPECT_EQ(sceOpen(), -1);
  EXPECT_EQ(WaitSema(3), -1);
  EXPECT_EQ(test::CountLogLinesEver("sceOpen: not implemented (stub returns an error)"), 1);
  EXPECT_EQ(test::CountLogLinesEver("WaitSema: not implemented (stub returns an error)"), 1);
}

TEST(IopRam, FetchRejectsRangesPastTheEndWithoutWrapping) {
  const auto fetch = MakeIopRamFetch();
  std::uint8_t* base = IopRam::Instance().Data();
  // A range may end exactly at 0x200000, and an empty one may start there, giving a non-null
  // pointer one past the data. In the wrapping case 0x10 + 0xFFFFFFF8 is 8 in 32 bits, which a
  // plain comparison of the sum would accept.
  struct Case {
    std::uint32_t address, size;
    bool inside;
  } cases[] = {
      {0, 0x200000u, true},           {0x1FFFF0u, 16, true},     {0x1FFFF0u, 32, false},
      {0x200000u, 0, true},           {0x200000u, 1, false},     {0xFFFFFFF0u, 0x20, false},  // sum wraps to 0x10
      {0x10, 0xFFFFFFF8u, false},     {0x100, 0x200001u, false},
  };
  for (const Case& c : cases) {
    const std::uint8_t* p = fetch(c.address, c.size);
    if (c.inside) {
      EXPECT_EQ(p, base + c.address) << std::hex << c.address << " " << c.size;
    } else {
      EXPECT_EQ(p, nullptr) << std::hex << c.address << " " << c.size;
    }
  }
}

}  // namespace
}  // namespace sce_runtime_test
}  // namespace tavo::sce
