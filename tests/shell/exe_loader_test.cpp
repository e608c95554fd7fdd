/*
 * Builds small ELF images in memory and checks what the loader puts into guest memory, what it
 * reports and what it refuses. GoodSpec describes an image the loader accepts, and most cases
 * change one part of it, so a refusal can be traced to that change. ElfTest passes the bytes
 * straight to LoadElfSegments. GameLoadTest wraps them in an ISO image and goes through the file
 * lookup, the SHA-1 comparison and the entry/gp check as well, for which the expected digest has
 * to be set before the load. Results come back through the fixtures' result struct and error text,
 * through guest memory and through the session log.
 */
#include <gtest/gtest.h>

#include <functional>

#include "disc_verify.h"
#include "elf_builder.h"
#include "exe_loader.h"
#include "guest_memory_fixture.h"
#include "iso_builder.h"
#include "session_log.h"
#include "sha1.h"
#include "temp_dir.h"
#include "translated_registry.h"

namespace tavo::platform {
namespace exe_loader_test {
namespace {

using test::ElfSectionSpec;
using test::ElfSegmentSpec;
using test::ElfLayout;

// Byte i is (seed + i) mod 256, so Bytes(0x300, 1) runs 1 to 255, then 0, 1 and on. The segments
// use different seeds, which makes swapped or shifted data show up in a comparison.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i);
  return v;
}

// The layout the supported executable has: entry, a code and a data segment,
// a zero-filled section and .reginfo with gp.
ElfLayout GoodSpec() {
  ElfLayout s;
  s.entry = kGameEntry;
  // A memory size of 0 makes the builder use the data size, here 0x300. A literal 0 would be
  // refused, because a file size above the memory size is an error (see RefusedFiles).
  s.segments.push_back({1, 0x00100000, 0, Bytes(0x300, 1)});
  s.segments.push_back({1, 0x00200000, 0x1000, Bytes(0x100, 2)});  // 0xF00 bytes of bss
  s.segments.push_back({4, 0x00300000, 0, Bytes(8, 3)});           // PT_NOTE: skipped
  ElfSectionSpec bss;
  // Type 8 is SHT_NOBITS and flags 3 are SHF_WRITE | SHF_ALLOC: the section takes up memory but
  // has no bytes in the file, so the loader must clear the range itself.
  bss.type = 8;
  bss.flags = 3;
  bss.addr = 0x00400000;
  bss.size = 0x200;
  s.sections.push_back(bss);
  // Tests rely on this order: sections[0] is the zero-filled one, sections[1] is .reginfo, and
  // pop_back() removes .reginfo.
  s.sections.push_back(test::RegInfoSection(kGameGp));
  return s;
}

class ElfTest : public test::GuestMemoryFixture {
 protected:
  bool Load(const std::vector<std::uint8_t>& bytes) {
    // Cleared so that a message from an earlier load in the same test cannot satisfy a later
    // check.
    error_.clear();
    return LoadElfSegments(bytes, Memory(), exe_, error_);
  }
  LoadedExecutable exe_;
  std::string error_;
};

TEST_F(ElfTest, LoadsSegmentsZeroFillsAndReadsGp) {
  // Both ranges start out non-zero, so zeros read back later prove that the loader wrote them.
  Memory().Fill(0x00200000, 0xAA, 0x1000);
  Memory().Fill(0x00400000, 0xBB, 0x200);
  ASSERT_TRUE(Load(test::BuildElf(GoodSpec()))) << error_;
  EXPECT_EQ(exe_.entry, kGameEntry);
  EXPECT_EQ(exe_.gp, kGameGp);
  ASSERT_EQ(exe_.segments.size(), 2u);
  EXPECT_EQ(exe_.segments[1].address, 0x00200000u);
  EXPECT_EQ(exe_.segments[1].file_bytes, 0x100u);
  EXPECT_EQ(exe_.segments[1].memory_bytes, 0x1000u);
  EXPECT_EQ(ReadBytes(0x00100000, 0x300), Bytes(0x300, 1));
  EXPECT_EQ(ReadBytes(0x00200000, 0x100), Bytes(0x100, 2));
  EXPECT_EQ(ReadBytes(0x00200100, 0xF00), std::vector<std::uint8_t>(0xF00, 0));
  EXPECT_EQ(ReadBytes(0x00400000, 0x200), std::vector<std::uint8_t>(0x200, 0));
  EXPECT_EQ(ReadU8(0x00300000), 0) << "only PT_LOAD segments are loaded";
  ASSERT_EQ(exe_.zeroed.size(), 1u);
  EXPECT_EQ(exe_.zeroed[0].address, 0x00400000u);
  EXPECT_EQ(exe_.zeroed[0].bytes, 0x200u);
}

// Tries both sides of the limits. RAM ends at 0x02000000, so 0x01FFF000 + 0x1000 just fits and one
// more byte does not; the block at 0x70000000 holds 0x4000 bytes. 0xFFFFFFF0 + 0x20 wraps to 0x10
// in 32 bits and must not pass for a low address.
TEST_F(ElfTest, WhereSegmentsMayGo) {
  struct Case {
    std::uint32_t vaddr, memsz;
    bool loads;
  };
  const Case cases[] = {
      {0x70000000, 0x4000, true},  {0x70000000, 0x4001, false}, {0x01FFF000, 0x1000, true},
      {0x01FFF000, 0x1001, false}, {0x80100000, 0x10, true},    {0x10000000, 0x10, false},
      {0xFFFFFFF0, 0x20, false},
  };
  for (const Case& c : cases) {
    ElfLayout s = GoodSpec();
    s.segments = {{1, c.vaddr, c.memsz, Bytes(0x10, 9)}};
    EXPECT_EQ(Load(test::BuildElf(s)), c.loads) << HexAddressText(c.vaddr) << " +" << c.memsz;
    if (!c.loads) {
      EXPECT_EQ(error_, "segment 0 at " + HexAddressText(c.vaddr) + " is not in guest RAM");
    }
  }
  // 0x80100000 refers to the same RAM as 0x00100000, so the data of that case is read back at the
  // lower address.
  EXPECT_EQ(ReadBytes(0x00100000, 0x10), Bytes(0x10, 9)) << "the segment-0x8 alias loads into RAM";
}

TEST_F(ElfTest, RefusedFiles) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::string error;
  };
  // Rebuilds the whole image from a changed layout, for changes that move other parts of the file.
  // The remaining cases patch bytes in place.
  auto spec_with = [](auto change) {
    ElfLayout s = GoodSpec();
    change(s);
    return test::BuildElf(s);
  };
  // Patch offsets follow the ELF32 layout: a 52-byte header, then 32-byte program headers with
  // p_offset at +4, p_filesz at +16 and p_memsz at +20. So 52 + 32 + 16 is p_filesz of segment 1.
  // Where p_filesz is raised, p_memsz is raised with it; otherwise the file-size-above-memory-size
  // rule, which gives the same message, could be what refuses the file.
  const Case cases[] = {
      {"short", [](auto& b) { b.resize(51); }, "not a 32-bit little-endian ELF file"},
      {"magic", [](auto& b) { b[1] = 'e'; }, "not a 32-bit little-endian ELF file"},
      {"64-bit", [](auto& b) { b[4] = 2; }, "not a 32-bit little-endian ELF file"},
      {"big-endian", [](auto& b) { b[5] = 2; }, "not a 32-bit little-endian ELF file"},
      {"machine", [](auto& b) { test::PutLe16(b, 18, 3); }, "unexpected ELF header (machine 3)"},
      {"phentsize 28", [&](auto& b) { b = spec_with([](ElfLayout& s) { s.phentsize = 28; }); },
       "unexpected ELF header (machine 8)"},
      {"shentsize 36", [](auto& b) { test::PutLe16(b, 46, 36); }, "unexpected ELF header (machine 8)"},
      {"program headers past the end", [](auto& b) { test::PutLe16(b, 44, 200); }, "truncated program header table"},
      // e_phoff + the 24 header bytes read wraps to 8 in 32 bits.
      {"wrapping e_phoff", [](auto& b) { test::PutLe32(b, 28, 0xFFFFFFF0); }, "truncated program header table"},
      {"segment past the end", [](auto& b) { test::PutLe32(b, 52 + 32 + 16, 0x10000); test::PutLe32(b, 52 + 32 + 20, 0x10000); },
       "segment 1 lies outside the file"},
      // p_offset + p_filesz wraps to 0x10 in 32 bits.
      {"wrapping p_offset", [](auto& b) { test::PutLe32(b, 52 + 4, 0xFFFFFFF0); test::PutLe32(b, 52 + 16, 0x20); test::PutLe32(b, 52 + 20, 0x20); },
       "segment 0 lies outside the file"},
      {"filesz above memsz", [](auto& b) { test::PutLe32(b, 52 + 20, 0x2FF); }, "segment 0 lies outside the file"},
      {"no PT_LOAD", [&](auto& b) { b = spec_with([](ElfLayout& s) { s.segments = {{4, 0x100000, 0, {1}}}; }); },
       "no loadable segments"},
      {"no program headers", [&](auto& b) { b = spec_with([](ElfLayout& s) { s.segments.clear(); }); },
       "no loadable segments"},
  };
  for (const Case& c : cases) {
    // A fresh image for each case, since the damage is done in place.
    std::vector<std::uint8_t> b = test::BuildElf(GoodSpec());
    c.damage(b);
    EXPECT_FALSE(Load(b)) << c.what;
    EXPECT_EQ(error_, c.error) << c.what;
  }
}

// The load fails for want of a loadable segment, yet gp is set and the section is cleared. A
// failed load can therefore leave changes in both the result and guest memory.
TEST_F(ElfTest, SectionsWithoutSegmentsAreStillScanned) {
  Memory().Fill(0x00400000, 0xBB, 0x200);
  ElfLayout s = GoodSpec();
  s.segments.clear();
  EXPECT_FALSE(Load(test::BuildElf(s)));
  EXPECT_EQ(exe_.gp, kGameGp);
  EXPECT_EQ(ReadU8(0x00400000), 0);
}

TEST_F(ElfTest, SectionEdgeCases) {
  ElfLayout s = GoodSpec();
  s.sections[0].addr = 0x10000000;  // outside guest memory: skipped silently
  ElfSectionSpec short_reginfo = test::RegInfoSection(0x1234);
  // The gp value is the last word of the 24-byte register info, at offset 20, so 20 bytes end just
  // before it.
  short_reginfo.data.resize(20);
  s.sections[1] = short_reginfo;
  ASSERT_TRUE(Load(test::BuildElf(s))) << error_;
  EXPECT_TRUE(exe_.zeroed.empty());
  EXPECT_EQ(exe_.gp, 0u) << "a 20-byte .reginfo holds no gp";

  s = GoodSpec();
  s.sections.push_back(test::RegInfoSection(0x5555));
  ASSERT_TRUE(Load(test::BuildElf(s)));
  EXPECT_EQ(exe_.gp, 0x5555u) << "a later .reginfo wins";

  // sh_offset + 24 wraps in 32 bits: the section is ignored, not read.
  std::vector<std::uint8_t> b = test::BuildElf(GoodSpec());
  // 52 + 3 * 32 + 40 = 188: the ELF header, three program headers and the section header of the
  // zero-filled section. It must change if GoodSpec gains a segment or puts a section before
  // .reginfo. sh_offset is at +16 in a section header.
  const std::size_t reginfo_header = 52 + 3 * 32 + 40;
  test::PutLe32(b, reginfo_header + 16, 0xFFFFFFF0);
  ASSERT_TRUE(Load(b));
  // The previous load left 0x5555 here, so this also shows that gp does not carry over from one
  // load to the next.
  EXPECT_EQ(exe_.gp, 0u);
  // Section headers past the end stop the scan without an error.
  b = test::BuildElf(GoodSpec());
  // Offset 32 is e_shoff, the file position of the section headers.
  test::PutLe32(b, 32, 0xFFFFFFF0);
  ASSERT_TRUE(Load(b));
  EXPECT_TRUE(exe_.zeroed.empty());
}

TEST_F(ElfTest, OverlappingSegmentsLoadInOrder) {
  ElfLayout s = GoodSpec();
  // The second segment covers 0x00100010 to 0x0010002F and so replaces the last 16 bytes of the
  // first.
  s.segments = {{1, 0x00100000, 0x20, Bytes(0x20, 1)}, {1, 0x00100010, 0, Bytes(0x20, 100)}};
  ASSERT_TRUE(Load(test::BuildElf(s)));
  EXPECT_EQ(ReadBytes(0x00100000, 0x10), Bytes(0x10, 1));
  EXPECT_EQ(ReadBytes(0x00100010, 0x20), Bytes(0x20, 100));
}

class GameLoadTest : public test::GuestMemoryFixture {
 protected:
  void MakeDisc(const std::vector<std::uint8_t>& exe_bytes, const std::string& name = kGameExecutableName) {
    std::string error;
    ASSERT_TRUE(test::BuildIsoImage(tmp_ / "d.iso", "PLAYSTATION", "MERIDOVAN07", {{name, exe_bytes}}, error)) << error;
    image_ = MakeIsoImage();
    image_->Open(tmp_ / "d.iso");
  }
  void TearDown() override {
    // The expected digests are set outside the fixture and outlive a test; one left behind would
    // get the next test's executable refused.
    SetExpectedDigestsForTesting("", "");
    test::GuestMemoryFixture::TearDown();
  }
  // Looks at the latest 20 log lines, so call it soon after the load being checked.
  bool LogHas(const std::string& text) {
    for (const std::string& l : RecentLogLines(20))
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  test::TempDir tmp_;
  // Declared after tmp_, so the image is destroyed before the folder that holds its file.
  std::unique_ptr<IsoImage> image_;
  LoadedExecutable exe_;
  std::string error_;
};

TEST_F(GameLoadTest, VerifiedLoadLogsWhatItLoaded) {
  std::vector<std::uint8_t> elf = test::BuildElf(GoodSpec());
  const std::string digest = Sha1Hex(elf.data(), elf.size());
  SetExpectedDigestsForTesting("", digest);
  MakeDisc(elf);
  // No part of GoodSpec reaches this address, so a zero here can come only from the clearing.
  WriteU32(0x01000000, 0xDEADBEEF);
  guest::SetGuestStackPointer(0x1000);
  ASSERT_TRUE(LoadGameIntoGuestMemory(image_->filesystem(), Memory(), false, exe_, error_)) << error_;
  EXPECT_EQ(exe_.sha1, digest);
  EXPECT_EQ(ReadU32(0x01000000), 0u) << "guest memory is cleared first";
  EXPECT_EQ(guest::GetGuestStackPointer(), 0x01FFED60u);
  EXPECT_TRUE(LogHas("segment 0x00200000: 256 bytes from the file, 4096 in memory"));
  EXPECT_TRUE(LogHas("zeroed 0x00400000 (+0x200)"));
  EXPECT_TRUE(LogHas("KDPR_614.37 loaded: entry 0x00100008, gp 0x004159F0, SHA-1 " + digest + ", guest sp 0x01FFED60"));
}

TEST_F(GameLoadTest, ChangedExecutableIsRefusedBeforeCopying) {
  std::vector<std::uint8_t> elf = test::BuildElf(GoodSpec());
  // As long as a SHA-1 in hex, so the comparison fails on its content and not on its length.
  const std::string other(40, 'c');
  SetExpectedDigestsForTesting("", other);
  MakeDisc(elf);
  EXPECT_FALSE(LoadGameIntoGuestMemory(image_->filesystem(), Memory(), false, exe_, error_));
  EXPECT_EQ(error_, "KDPR_614.37 has SHA-1 " + Sha1Hex(elf.data(), elf.size()) + " (expected " + other + ")");
  EXPECT_EQ(ReadU8(0x00100000), 0) << "nothing may be copied before the check";
  EXPECT_TRUE(LogHas("ERROR loader     KDPR_614.37 has SHA-1"));

  // With true as the third argument, the same mismatch is logged and the load goes on.
  ASSERT_TRUE(LoadGameExecutable(image_->filesystem(), Memory(), true, exe_, error_));
  EXPECT_TRUE(LogHas("differs from the supported version (continuing: unverified image)"));
  EXPECT_EQ(ReadBytes(0x00100000, 4), Bytes(4, 1));
}

TEST_F(GameLoadTest, LayoutCheck) {
  ElfLayout s = GoodSpec();
  s.entry = 0x00100010;
  s.sections.pop_back();  // no .reginfo: gp 0
  std::vector<std::uint8_t> elf = test::BuildElf(s);
  // The digest matches the altered file, so the load gets past the digest comparison and fails on
  // the layout.
  SetExpectedDigestsForTesting("", Sha1Hex(elf.data(), elf.size()));
  MakeDisc(elf);
  const std::string layout = "entry 0x00100010 / gp 0x00000000 (expected 0x00100008 / 0x004159F0)";
  EXPECT_FALSE(LoadGameExecutable(image_->filesystem(), Memory(), false, exe_, error_));
  EXPECT_EQ(error_, "unexpected executable layout: " + layout);
  EXPECT_TRUE(LoadGameExecutable(image_->filesystem(), Memory(), true, exe_, error_));
  EXPECT_TRUE(LogHas("unexpected executable layout: " + layout));
}

// Without an expected digest, the load succeeds even though unverified images are not allowed by
// the argument; the log line is what tells the two situations apart.
TEST_F(GameLoadTest, BuildWithoutDigestLoadsUnverified) {
  MakeDisc(test::BuildElf(GoodSpec()));
  ASSERT_TRUE(LoadGameExecutable(image_->filesystem(), Memory(), false, exe_, error_)) << error_;
  EXPECT_TRUE(LogHas("not compared: this build has no expected digest of the executable (unverified image)"));
}

TEST_F(GameLoadTest, MissingExecutable) {
  MakeDisc({1, 2, 3}, "OTHER.BIN");
  // Allowing an unverified image does not excuse a missing one.
  EXPECT_FALSE(LoadGameExecutable(image_->filesystem(), Memory(), true, exe_, error_));
  EXPECT_EQ(error_, "KDPR_614.37 was not found on the disc image");
  MakeDisc({1, 2, 3}, "KDPR_614.37/INSIDE.BIN");  // a folder of that name
  EXPECT_FALSE(LoadGameExecutable(image_->filesystem(), Memory(), true, exe_, error_));
  EXPECT_EQ(error_, "KDPR_614.37 was not found on the disc image");
}

TEST_F(GameLoadTest, UnreadableExecutable) {
  MakeDisc(test::BuildElf(GoodSpec()));
  const std::int64_t rec = test::FindRecordOffset(tmp_ / "d.iso", "KDPR_614.37;1");
  ASSERT_GE(rec, 0);
  // In an ISO 9660 directory record the little-endian start sector is at offset 2. Sector
  // 0x7FFFFF00 times 2048 bytes is about 4 TiB, far past the end of the image, so the name is
  // still found but its data cannot be read.
  test::PatchFile(tmp_ / "d.iso", rec + 2, test::Le32Bytes(0x7FFFFF00));
  // Opened anew so that the lookup works from the patched record.
  image_ = MakeIsoImage();
  image_->Open(tmp_ / "d.iso");
  EXPECT_FALSE(LoadGameExecutable(image_->filesystem(), Memory(), true, exe_, error_));
  EXPECT_EQ(error_, "cannot read KDPR_614.37 from the disc image");
}

}  // namespace
}  // namespace exe_loader_test
}  // namespace tavo::platform
