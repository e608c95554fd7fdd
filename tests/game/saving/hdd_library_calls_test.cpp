// The HDD I/O thread's request handlers from the seek on (0x0025CC20 ...
// 0x0025DF68), called directly. Every file-system call they make is a library
// stub that warns once under its own name and refuses (-1), so the warnings
// name the file-system functions a handler asked, and the stack buffers it
// handed them are still where its frames were.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "hdd_request_fixture.h"
#include "translated_registry.h"

namespace hdd_library_calls_test {

namespace {

constexpr std::uint32_t kRefused = 0xFFFFFFFFu;

class HddLibraryCallsTest : public tavo::test::HddRequestFixture {
 protected:
  // The handler's result; sp_ is the stack pointer it started from, and
  // every frame it pushed is popped again.
  std::int64_t CallAt(std::uint32_t address) {
    sp_ = tavo::guest::GetGuestStackPointer();
    const std::int64_t result = Call(address);
    EXPECT_EQ(tavo::guest::GetGuestStackPointer(), sp_) << "every frame popped";
    return result;
  }
  std::uint32_t sp_ = 0;
};

}  // namespace

// Which file-system function each handler asks, and that a refusal ends it:
// status +4 = 1 (the negated -1) and result -1, nothing asked after it. The
// descriptor handlers of the first family (read, write, seek on +8) ask
// nothing when the descriptor is negative (status -1); the request-file
// transfers, seek, close and directory close ask whatever the descriptor.
// 0x0025CF08 asks nothing and leaves the status.
TEST_F(HddLibraryCallsTest, EachHandlerAsksItsFileSystemFunctionAndStopsAtTheRefusal) {
  struct Case {
    std::uint32_t address;
    std::int32_t descriptor;
    std::set<std::string> asked;
    std::int64_t result = -1;
    std::uint32_t status = 1;
  };
  const Case cases[] = {
      {0x0025CC20, 3, {"sceRead"}},
      {0x0025CC20, -1, {}, -1, kRefused},
      {0x0025CC90, 0, {"sceWrite"}},
      {0x0025CC90, -1, {}, -1, kRefused},
      {0x0025CD00, 3, {"sceLseek"}},
      {0x0025CD00, -1, {}, -1, kRefused},
      {0x0025CD70, 3, {"sceDevctl"}},
      {0x0025CF08, 3, {}, -1, 0x104},
      {0x0025CF10, 3, {"sceDopen"}},
      {0x0025D2A8, 3, {"sceMount"}},
      {0x0025D488, 3, {"sceUmount"}},
      {0x0025D4E8, 3, {"sceFormat"}},
      {0x0025D5B8, 3, {"sceSync"}},
      {0x0025D618, 3, {"sceGetstat"}},
      {0x0025D668, 3, {"sceChstat"}},
      {0x0025D6B8, 3, {"sceOpen"}},
      {0x0025D788, -1, {"sceClose"}},
      {0x0025D7E0, -1, {"sceLseek"}},
      {0x0025D838, -1, {"sceRead"}},
      {0x0025D8A0, -1, {"sceWrite"}},
      {0x0025D908, 3, {"sceRemove"}},
      {0x0025D950, 3, {"sceRename"}},
      {0x0025D9A0, 3, {"sceIoctl2"}},
      {0x0025DA30, 3, {"sceDopen"}},
      {0x0025DA80, -1, {"sceDclose"}},
      {0x0025DAD0, 3, {"sceMkdir"}},
      {0x0025DB78, 3, {"sceRmdir"}},
      {0x0025DBC0, 3, {"sceDread"}},
      {0x0025DC20, 3, {"sceDopen"}},  // -1 is not "no such entry" (-2): no folder is made
      {0x0025DF68, 3, {"sceMount"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << std::dec << " descriptor " << c.descriptor);
    Memory().Fill(kRequest, 0, 1024);
    WriteU32(kRequest + 4, 0x104);
    WriteU32(kRequest + 8, static_cast<std::uint32_t>(c.descriptor));
    WriteU32(kRequest + 28, 0x203);  // open flags with 0x200: no mode is set on a refused open
    EXPECT_EQ(CallAt(c.address), c.result);
    EXPECT_EQ(stubs_, c.asked);
    EXPECT_EQ(ReadU32(kRequest + 4), c.status);
  }
}

// The names and words the handlers build on their stack for the file system:
// the partition name (format 0x4116C8 with +12) of the mount, unmount, sync
// and folder count; the format's word (+20); the reserve size (+16 rounded up
// to a multiple of 512); the save folder's path (format 0x40A918 with +12 and
// the string at 0x40A928). Each is the handler's first frame, just below the
// stack pointer it started from.
TEST_F(HddLibraryCallsTest, StackBuffersHoldWhatTheFileSystemIsHanded) {
  WriteString(0x4116C8, "pfs%d:");
  WriteString(0x40A918, "pfs%d:%s");
  WriteString(0x40A928, "/SAVE");
  struct Case {
    std::uint32_t address;
    std::uint32_t at, value;  // a request word
    std::uint32_t frame;      // the frame's size
    const char* text;         // the frame's text, or null for its first word
    std::uint32_t word = 0;
  };
  const Case cases[] = {
      {0x0025D2A8, 12, 7, 16, "pfs7:"},
      {0x0025D488, 12, 12, 16, "pfs12:"},
      {0x0025D5B8, 12, 3, 16, "pfs3:"},
      {0x0025DF68, 12, 5, 16, "pfs5:"},
      {0x0025DC20, 12, 9, 256, "pfs9:/SAVE"},
      {0x0025D4E8, 20, 0x12345678, 16, nullptr, 0x12345678},
      {0x0025D9A0, 16, 0, 16, nullptr, 0},
      {0x0025D9A0, 16, 1, 16, nullptr, 512},
      {0x0025D9A0, 16, 512, 16, nullptr, 512},
      {0x0025D9A0, 16, 513, 16, nullptr, 1024},
      {0x0025D9A0, 16, 0x12345601, 16, nullptr, 0x12345800},
      {0x0025D9A0, 16, 0xFFFFFE01, 16, nullptr, 0},  // the word wraps as the console's does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " +" << std::dec << c.at << " = " << c.value);
    Memory().Fill(kRequest, 0, 1024);
    WriteU32(kRequest + 8, 3);
    WriteU32(kRequest + c.at, c.value);
    CallAt(c.address);
    const std::uint32_t frame = sp_ - c.frame;
    if (c.text)
      EXPECT_EQ(ReadString(frame), c.text);
    else
      EXPECT_EQ(ReadU32(frame), c.word);
  }
}

}  // namespace hdd_library_calls_test
