#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "guest_memory.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "platform.h"

namespace tavo::guest {

// Functions that make one invalid access each through a different accessor
// path. They have external linkage (the test program exports its symbols) so
// the report's first frame can be matched to them (test::FunctionStartOf), are
// never inlined and use the result after the access, so the access is not a
// tail call.
namespace access_paths {
[[gnu::noinline]] std::uint32_t PointerPastRamEnd() {
  return LoadAt<std::uint32_t>(GuestMemory::Instance().HostPointer(0x01FFFFFDu, 4));
}
[[gnu::noinline]] std::uint32_t PointerPastScratchpad() {
  return LoadAt<std::uint32_t>(GuestMemory::Instance().HostPointer(0x70003FFEu, 4));
}
[[gnu::noinline]] std::uint32_t BytePointerNowhere() { return *GuestBytePointer(0xC0020000u); }
[[gnu::noinline]] std::uint32_t ReadNowhere() {
  std::uint32_t value = 1;
  GuestMemory::Instance().Read(0xC0030000u, &value, 4);
  return value;
}
[[gnu::noinline]] std::uint32_t WriteNowhere() {
  std::uint32_t value = 5;
  GuestMemory::Instance().Write(0xC0040000u, &value, 4);
  return value - 5;
}
[[gnu::noinline]] std::uint32_t FillNowhere() {
  volatile std::uint32_t after = 0;
  GuestMemory::Instance().Fill(0xC0050000u, 0x11, 4);
  return after;
}
}  // namespace access_paths

namespace {

using test::CountLogLines;

// A register block that remembers every access and serves reads from a
// small image.
class RecordingHandler : public HardwareHandler {
 public:
  struct Access {
    bool write;
    std::uint32_t address;
    std::uint32_t size;
  };
  void Read(std::uint32_t address, void* destination, std::uint32_t size) override {
    accesses.push_back({false, address, size});
    std::memcpy(destination, image.data() + (address - 0x10000000u), size);
  }
  void Write(std::uint32_t address, const void* source, std::uint32_t size) override {
    accesses.push_back({true, address, size});
    std::memcpy(image.data() + (address - 0x10000000u), source, size);
  }
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(0x10000, 0);
  std::vector<Access> accesses;
};

class GuestMemoryTest : public test::GuestMemoryFixture {
 protected:
  void TearDown() override {
    Memory().RemoveHardwareRanges(&handler_);
    GuestMemoryFixture::TearDown();
  }
  void MapHandler() { Memory().AddHardwareRange(0x10000000u, 0x10000u, &handler_); }
  RecordingHandler handler_;
};

enum class Region { kRam, kScratchpad, kNone };

struct DecodeCase {
  std::uint32_t address;
  std::uint32_t size;
  Region region;
  std::uint32_t offset;
};

TEST_F(GuestMemoryTest, DecodesAddressesToRamScratchpadOrNothing) {
  const DecodeCase cases[] = {
      {0x00000000u, 4, Region::kRam, 0},
      {0x01FFFFFCu, 4, Region::kRam, 0x01FFFFFCu},       // last RAM word
      {0x01FFFFFDu, 4, Region::kNone, 0},                // crosses the end of RAM
      {0x01FFFFFFu, 1, Region::kRam, 0x01FFFFFFu},
      {0x02000000u, 1, Region::kNone, 0},                // segment 0 beyond RAM
      {0x10000000u, 4, Region::kNone, 0},                // hardware: never a host pointer
      {0x20001000u, 4, Region::kRam, 0x1000},            // mirrors with bits 25-27 clear
      {0x30001000u, 4, Region::kRam, 0x1000},
      {0x21FFFFFCu, 4, Region::kRam, 0x01FFFFFCu},
      {0x22001000u, 4, Region::kNone, 0},                // bit 25 set
      {0x80001000u, 4, Region::kRam, 0x1000},            // segments 0x8-0xB
      {0xA0001000u, 4, Region::kRam, 0x1000},
      {0xA1FFFFFCu, 4, Region::kRam, 0x01FFFFFCu},
      {0xB0001000u, 4, Region::kNone, 0},                // physical 0x10001000: hardware only
      {0x81FFFFFEu, 4, Region::kNone, 0},                // mirror access crossing RAM's end
      {0xC0001000u, 4, Region::kNone, 0},
      {0x40001000u, 4, Region::kNone, 0},
      {0x70000000u, 4, Region::kScratchpad, 0},
      {0x70003FFCu, 4, Region::kScratchpad, 0x3FFC},     // last scratchpad word
      {0x70003FFEu, 4, Region::kNone, 0},                // crosses the end, no mirror tried
      {0x70004000u, 4, Region::kNone, 0},
      {0xFFFFFFFCu, 8, Region::kNone, 0},                // address + size wraps in 32 bits
      {0x00000010u, 0xFFFFFFF8u, Region::kNone, 0},      // huge size must not wrap into a fit
      {0x70000010u, 0xFFFFFFF8u, Region::kNone, 0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << c.address << " size 0x" << c.size);
    std::uint8_t* p = Memory().TryHostPointer(c.address, c.size);
    switch (c.region) {
      case Region::kRam: EXPECT_EQ(p, Memory().Ram() + c.offset); break;
      case Region::kScratchpad: EXPECT_EQ(p, Memory().Scratchpad() + c.offset); break;
      case Region::kNone: EXPECT_EQ(p, nullptr); break;
    }
  }
}

TEST_F(GuestMemoryTest, InvalidPointerGivesZeroedBufferAndReportsOncePerPage) {
  StoreU32(0x01FFFFFCu, 0xDEADBEEFu);
  std::uint8_t* bad = Memory().HostPointer(0x01FFFFFDu, 4);
  ASSERT_NE(bad, nullptr);
  EXPECT_NE(bad, Memory().Ram() + 0x01FFFFFDu);
  EXPECT_EQ(LoadAt<std::uint32_t>(bad), 0u);
  // Writes into the buffer are not seen by the game, and the next use is zeroed again.
  StoreAt<std::uint32_t>(bad, 0x12345678u);
  EXPECT_EQ(LoadU32(0x01FFFFFCu), 0xDEADBEEFu);
  EXPECT_EQ(LoadAt<std::uint32_t>(Memory().HostPointer(0x01FFFFFEu, 4)), 0u);

  EXPECT_EQ(CountLogLines("invalid access (read or write) of 4 bytes at guest address 0x01FFFFFD"), 1);
  // The second access in page 0x01FF was not logged.
  EXPECT_EQ(CountLogLines("at guest address 0x01FFFFFE"), 0);

  Memory().Clear();
  Memory().HostPointer(0x01FFFFFEu, 4);
  EXPECT_EQ(CountLogLines("at guest address 0x01FFFFFE"), 1);
}

// Each accessor path's report must list the code that made the access
// first, not guest memory's own frames.
TEST_F(GuestMemoryTest, ReportBackTraceStartsAtTheAccessingFunction) {
  struct Case {
    const char* what;
    std::uint32_t (*touch)();
    const char* address_text;
  } cases[] = {
      {"pointer past the end of RAM", access_paths::PointerPastRamEnd, "0x01FFFFFD"},
      {"pointer past the scratchpad", access_paths::PointerPastScratchpad, "0x70003FFE"},
      {"byte pointer", access_paths::BytePointerNowhere, "0xC0020000"},
      {"copying read", access_paths::ReadNowhere, "0xC0030000"},
      {"copying write", access_paths::WriteNowhere, "0xC0040000"},
      {"fill", access_paths::FillNowhere, "0xC0050000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.touch(), 0u);
    std::vector<std::string> stacks;
    for (const std::string& line : test::LogLinesSinceMark()) {
      const std::size_t from = line.find("not logged) from ");
      if (line.find(std::string("at guest address ") + c.address_text) != std::string::npos &&
          from != std::string::npos) {
        stacks.push_back(line.substr(from + 17));
      }
    }
    ASSERT_EQ(stacks.size(), 1u);
    const std::string& stack = stacks[0];
    EXPECT_LE(stack.size(), 255u);
    const std::size_t frames = static_cast<std::size_t>(std::count(stack.begin(), stack.end(), ' ')) + 1;
    EXPECT_LE(frames, 6u) << stack;
    // The first location ("module+0xoffset") lies in the function that touched the memory.
    const std::string first = stack.substr(0, stack.find(' '));
    const std::size_t plus = first.rfind("+0x");
    ASSERT_NE(plus, std::string::npos) << stack;
    const void* touch = reinterpret_cast<const void*>(c.touch);
    std::uintptr_t base = 0;
    char module[4096] = {};
    ASSERT_TRUE(platform::FindModule(touch, base, module, sizeof module));
    // The test program's own file ("guest_memory_test", with ".exe" on Windows).
    EXPECT_EQ(first.substr(0, plus), std::filesystem::path(module).filename().string()) << stack;
    EXPECT_EQ(std::filesystem::path(module).stem().string(), "guest_memory_test") << stack;
    const std::uintptr_t offset = std::stoull(first.substr(plus + 3), nullptr, 16);
    const void* start = test::FunctionStartOf(reinterpret_cast<const void*>(base + offset));
    ASSERT_NE(start, nullptr) << stack;
    EXPECT_EQ(start, test::FunctionStartOf(touch)) << stack;
  }
}

TEST_F(GuestMemoryTest, EachThreadHasItsOwnBadAccessBuffer) {
  std::uint8_t* mine = Memory().HostPointer(0xC0000000u, 4);
  std::uint8_t* other = nullptr;
  std::thread([&] { other = Memory().HostPointer(0xC0000000u, 4); }).join();
  EXPECT_NE(mine, other);
  EXPECT_EQ(Memory().HostPointer(0xC0010000u, 4), mine);
}

TEST_F(GuestMemoryTest, CopyingAccessesReachHardwareThatPointersNeverReach) {
  MapHandler();
  WriteU32(0x10000100u, 0xCAFEF00Du);  // fixture writes go through GuestMemory::Write
  ASSERT_EQ(handler_.accesses.size(), 1u);
  EXPECT_TRUE(handler_.accesses[0].write);
  EXPECT_EQ(handler_.accesses[0].address, 0x10000100u);
  // The 0xB segment decodes to the same physical register.
  EXPECT_EQ(ReadU32(0xB0000100u), 0xCAFEF00Du);
  EXPECT_EQ(handler_.accesses.back().address, 0x10000100u);
  EXPECT_EQ(Memory().TryHostPointer(0x10000100u, 4), nullptr);

  // Eight bytes crossing the end of the 64 KiB range are invalid as a whole.
  const std::size_t before = handler_.accesses.size();
  std::uint8_t buffer[8];
  std::memset(buffer, 0xEE, sizeof buffer);
  Memory().Read(0x1000FFFCu, buffer, 8);
  EXPECT_EQ(handler_.accesses.size(), before);
  for (std::uint8_t b : buffer) EXPECT_EQ(b, 0);
  EXPECT_EQ(CountLogLines("invalid read of 8 bytes at guest address 0x1000FFFC"), 1);
}

TEST_F(GuestMemoryTest, EarlierRangeWinsAndNullHandlerEndsTheSearch) {
  RecordingHandler later;
  Memory().AddHardwareRange(0x10000000u, 0x100u, nullptr);
  MapHandler();
  Memory().AddHardwareRange(0x10000000u, 0x10000u, &later);
  std::uint32_t value = 1;
  Memory().Read(0x10000010u, &value, 4);  // inside the null range: invalid
  EXPECT_EQ(value, 0u);
  Memory().Read(0x10000200u, &value, 4);  // beyond it: the first full range
  EXPECT_EQ(handler_.accesses.size(), 1u);
  EXPECT_TRUE(later.accesses.empty());
  Memory().RemoveHardwareRanges(nullptr);
  Memory().RemoveHardwareRanges(&later);
}

TEST_F(GuestMemoryTest, InvalidWritesAreDroppedAndReadsGiveZeros) {
  WriteU32(0xC0000000u, 0x11111111u);
  EXPECT_EQ(ReadU32(0xC0000000u), 0u);
  EXPECT_EQ(CountLogLines("invalid write of 4 bytes at guest address 0xC0000000"), 1);
  EXPECT_EQ(CountLogLines("invalid read of 4 bytes at guest address 0xC0000000"), 0);  // same page
}

TEST_F(GuestMemoryTest, FillAcrossTheEndOfRamSetsWhatFitsAndReportsTheFirstBadByte) {
  Memory().Fill(0x01FFFFFEu, 0xAA, 4);
  EXPECT_EQ(Memory().Ram()[0x01FFFFFE], 0xAA);
  EXPECT_EQ(Memory().Ram()[0x01FFFFFF], 0xAA);
  EXPECT_EQ(CountLogLines("invalid write of 1 bytes at guest address 0x02000000"), 1);
  EXPECT_EQ(CountLogLines("at guest address 0x02000001"), 0);

  MapHandler();
  Memory().Fill(0x10000020u, 0x5C, 3);  // hardware gets one byte at a time
  ASSERT_EQ(handler_.accesses.size(), 3u);
  EXPECT_EQ(handler_.accesses[2].address, 0x10000022u);
  EXPECT_EQ(handler_.accesses[2].size, 1u);
  EXPECT_EQ(handler_.image[0x22], 0x5C);

  Memory().Fill(0x00001000u, 0x77, 0);
  EXPECT_EQ(Memory().Ram()[0x1000], 0);
}

TEST_F(GuestMemoryTest, LoadsAndStoresAreLittleEndianAtAnyAlignment) {
  StoreU32(0x00000101u, 0x04030201u);
  EXPECT_EQ(LoadU8(0x00000101u), 0x01);
  EXPECT_EQ(LoadU16(0x00000102u), 0x0302);
  EXPECT_EQ(LoadS8(0x00000104u), 4);
  StoreU16(0x00000200u, 0xFFFEu);
  EXPECT_EQ(LoadS16(0x00000200u), -2);
  StoreU64(0x70000008u, 0x1122334455667788ull);
  EXPECT_EQ(LoadU32(0x7000000Cu), 0x11223344u);
  StoreF32(0x20000300u, 1.5f);
  EXPECT_EQ(LoadU32(0x00000300u), 0x3FC00000u);
}

}  // namespace
}  // namespace tavo::guest
