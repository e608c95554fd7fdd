// The HDD I/O thread's handlers one by one, over the system-library stubs
// that refuse every file-system and semaphore call: which calls each handler
// makes before it gives up, and the paths it builds from the game's formats
// (synthetic format strings at their guest addresses).
#include "saving/hdd_library.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hdd_request_fixture.h"

namespace hdd_library_test {

namespace {

using tavo::test::HddRequestFixture;
using Stubs = std::set<std::string>;

class HddHandlerTest : public HddRequestFixture {};

}  // namespace

// Each handler asks the file system only what its operation needs, and a
// refusal ends it: a failed open is not closed, a failed directory open is
// neither read nor closed, the device check's first refused query makes no
// second one, and a failed semaphore wait reaches none of the work behind
// it (the I/O thread serves no request, the power-off thread powers nothing
// off). The descriptor handlers make no call at all for a negative
// descriptor (+8), and report status -1; the position-keeping transfers
// have no such test and pass any descriptor on. Reads and writes reach the
// read and the write.
TEST_F(HddHandlerTest, EachHandlerCallsOnlyWhatItsOperationNeeds) {
  struct Case {
    std::uint32_t address;
    std::int32_t descriptor;
    Stubs stubs;
    std::int64_t result = -1;
    std::uint32_t status = 1;
  };
  const std::uint32_t kRefused = 0xFFFFFFFFu;
  const Case cases[] = {
      {0x0025BF70, 3, {"WaitSema"}, 0, 0x66},
      {0x0025C108, 3, {"WaitSema"}, 0, 0x66},
      {0x0025C178, 3, {"iSignalSema"}, -1, 0x66},
      {0x0025C340, 3, {"sceOpen"}},
      {0x0025C3A0, 3, {"sceIoctl2"}},
      {0x0025C410, 3, {"sceOpen"}},
      {0x0025C7E0, 3, {"sceRemove"}},
      {0x0025C838, 3, {"sceGetstat"}, 0},
      {0x0025C888, 3, {"sceOpen"}},
      {0x0025C8E8, 3, {"sceClose"}},
      {0x0025C8E8, -1, {}, -1, kRefused},
      {0x0025C948, 3, {"sceDopen"}},
      {0x0025CA50, 3, {"sceDevctl"}, 1, 0},
      {0x0025CB00, 3, {"sceDopen"}},
      {0x0025CB50, 3, {"sceDclose"}},
      {0x0025CB50, -1, {}, -1, kRefused},
      {0x0025CBB0, 3, {"sceDread"}},
      {0x0025CBB0, -1, {}, -1, kRefused},
      {0x0025CC20, 3, {"sceRead"}},
      {0x0025CC20, -1, {}, -1, kRefused},
      {0x0025CC90, 3, {"sceWrite"}},
      {0x0025CC90, -1, {}, -1, kRefused},
      {0x0025CD00, 3, {"sceLseek"}},
      {0x0025CD00, -1, {}, -1, kRefused},
      {0x0025CD70, 3, {"sceDevctl"}},
      {0x0025CF08, 3, {}, -1, 0x66},
      {0x0025D838, 3, {"sceRead"}},
      {0x0025D838, -1, {"sceRead"}},
      {0x0025D8A0, 3, {"sceWrite"}},
      {0x0025D8A0, -1, {"sceWrite"}},
  };
  // A request the I/O thread would serve if its wait returned: code 3 of a
  // handler table whose entry 3 opens a file.
  WriteU32(0x3F6A78 + 4 * 3, 0x0025C340);
  WriteU32(kChannel + 16396, kRequest);
  WriteU32(kChannel + 16412, 0x1000000);  // room for the sized file's 0x100000 bytes
  WriteU32(kChannel + 16416, 0x80000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " descriptor " << std::dec << c.descriptor);
    WriteU32(kRequest + 0, 3);
    WriteU32(kRequest + 4, 0x66);
    WriteU32(kRequest + 8, static_cast<std::uint32_t>(c.descriptor));
    WriteU32(kRequest + 20, 0x100000);
    EXPECT_EQ(Call(c.address), c.result);
    EXPECT_EQ(stubs_, c.stubs);
    EXPECT_EQ(ReadU32(kRequest + 4), c.status);
  }
}

// The sized file's handler with a path table index at +12 names its file
// from the table (format 0x411690 with the channel's device name and the
// string whose address is at 0x3F6A60 + 4 x index) into +52 and copies that
// path to +308, whatever its first piece's size; a refused size names
// nothing. Index 0 (the word +12 alone, whatever the descriptor before it)
// names it from the request's strings.
TEST_F(HddHandlerTest, TheSizedFileWithATableIndexNamesItFromTheTable) {
  tavo::test::WriteHddPathFormats(kChannel);
  tavo::test::WriteHddPathTable(4);
  WriteU32(kChannel + 16412, 5000);
  WriteU32(kChannel + 16420, 1000);
  struct Case {
    std::uint32_t index, wanted, piece, status;
    const char* path;
    const char* copy = path;
  };
  const Case cases[] = {
      {1, 3999, 0x80000, 1, "hdd0:#T1"},  {2, 3999, 0x200000, 1, "hdd0:#T2"}, {3, 3999, 0x40000, 1, "hdd0:#T3"},
      {2, 4000, 0x80000, 28, ""},         {2, 3999, 0x3FFFF, 28, ""},
      {0, 3999, 0x80000, 1, "hdd0:|A|C|D|256|E", "hdd0:|B|C|D|256|E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " wanted " << c.wanted << " piece " << c.piece);
    Memory().Fill(kRequest, 0, 1024);
    WriteRequestStrings();
    WriteU32(kRequest + 8, 0xFFFFFFFFu);
    WriteU32(kRequest + 12, c.index);
    WriteU32(kRequest + 20, c.wanted);
    WriteU32(kChannel + 16416, c.piece);
    EXPECT_EQ(Call(0x0025C410), -1);
    EXPECT_EQ(ReadU32(kRequest + 4), c.status);
    EXPECT_EQ(ReadString(kRequest + 52), c.path);
    EXPECT_EQ(ReadString(kRequest + 308), c.copy);
    EXPECT_EQ(stubs_, c.status == 28 ? Stubs{} : Stubs{"sceOpen"});
  }
}

}  // namespace hdd_library_test
