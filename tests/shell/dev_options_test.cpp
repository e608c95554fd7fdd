/*
 * Runs the development switches of the shell one at a time and checks what each leaves behind:
 * files under a temporary dumps folder, lines in the session log, or state in the guest and
 * renderer objects. A typical test fills a CommandLine and a Paths by hand, calls the option's
 * function, then reads the result back. Guest memory, the overrides, the allocation observer and
 * the log ring outlive a single test. Tests therefore reset what they changed, and where a log
 * line must be new they compare counts taken before and after the call.
 */
#include "dev_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "frame_job_executor.h"
#include "renderer.h"
#include "guest_memory.h"
#include "memory_card_folder.h"
#include "session_log.h"
#include "temp_dir.h"
#include "translated_registry.h"

namespace tavo::platform {
namespace dev_options_test {
namespace {

// Counts matching lines, not matches, so a line holding the text twice adds one. Lines from
// earlier tests in the same process may still be in the ring, which is why callers needing an
// exact number take a count first.
int CountLog(const std::string& text) {
  int n = 0;
  for (const std::string& line : RecentLogLines(kLogRingLines)) n += line.find(text) != std::string::npos;
  return n;
}

// Lowest byte first, with no bounds check: the caller must know that four bytes exist at the
// offset. The top byte is widened to unsigned before its shift, since a value of 0x80 or more
// shifted by 24 would not fit a signed int.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

TEST(DevOptions, RamDumpHoldsRamThenScratchpadAndReportsUnwritableFiles) {
  tavo::test::TempDir dir("corvanel-dev");
  Paths paths;
  paths.root = dir.path();
  guest::GuestMemory& memory = guest::GuestMemory::Instance();
  memory.Clear();
  memory.Ram()[0] = 0x11;
  memory.Ram()[guest::kGuestRamSize - 1] = 0x22;
  memory.Scratchpad()[0] = 0x33;
  DumpGuestRam(paths, "ram_after_load.bin");
  const auto file = tavo::test::ReadFileBytes(dir / "dumps" / "ram_after_load.bin");
  // 32 MiB of RAM plus 16 KiB of scratchpad, written as plain numbers so that the file layout is
  // checked apart from the program's own constant. It must be an ASSERT, because the lines below
  // index up to the first scratchpad byte.
  ASSERT_EQ(file.size(), 33554432u + 16384u);
  EXPECT_EQ(file[0], 0x11);
  EXPECT_EQ(file[guest::kGuestRamSize - 1], 0x22);
  EXPECT_EQ(file[guest::kGuestRamSize], 0x33);
  EXPECT_GE(CountLog("guest RAM dumped to " + (dir / "dumps" / "ram_after_load.bin").string() + " (vblank "), 1);

  std::filesystem::create_directories(dir / "dumps" / "blocked.bin");  // a folder where the file should be
  const int before = CountLog("cannot write " + (dir / "dumps" / "blocked.bin").string());
  DumpGuestRam(paths, "blocked.bin");
  EXPECT_EQ(CountLog("cannot write " + (dir / "dumps" / "blocked.bin").string()), before + 1);
  memory.Clear();
}

TEST(DevOptions, EntryDumpNameKeepsTheCountAsGiven) {
  // The address is padded to eight upper-case hex digits, while the count is plain decimal: 12
  // stays 12, not C.
  EXPECT_EQ(EntryDumpName(0x1A2B3C, 0), "ram_001A2B3C_0.bin");
  EXPECT_EQ(EntryDumpName(0xFFFFFFFF, 12), "ram_FFFFFFFF_12.bin");
}

TEST(DevOptions, WaveFileHeaderAndEvenDataSize) {
  struct Case {
    std::size_t bytes;
    // An odd last byte is dropped, so 7 becomes 6. The cut is to a multiple of two, not to a whole
    // 4-byte stereo frame.
    std::uint32_t data_size;
  } cases[] = {{384000, 384000}, {7, 6}, {0, 0}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> samples(c.bytes, 0x5A);
    const auto wav = BuildWaveFile(samples.data(), samples.size());
    ASSERT_EQ(wav.size(), 44u + c.data_size) << c.bytes;
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    // The RIFF size leaves out its own first 8 bytes: 44 + 384000 - 8 = 384036.
    EXPECT_EQ(Le32(wav, 4), c.data_size + 36);
    EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(Le32(wav, 16), 16u);
    EXPECT_EQ(Le32(wav, 20), 1u | (2u << 16));  // PCM, 2 channels
    EXPECT_EQ(Le32(wav, 24), 48000u);
    // Bytes per second: 48000 frames of 2 channels at 2 bytes each.
    EXPECT_EQ(Le32(wav, 28), 192000u);
    // Two 16-bit fields read as one word: the low half is the 4-byte frame, the high half the 16
    // bits per sample.
    EXPECT_EQ(Le32(wav, 32), 4u | (16u << 16));
    EXPECT_EQ(std::memcmp(wav.data() + 36, "data", 4), 0);
    EXPECT_EQ(Le32(wav, 40), c.data_size);
  }
}

TEST(DevOptions, AllocationLogWritesHeaderAndOneLinePerAllocationUntilClosed) {
  tavo::test::TempDir dir("corvanel-dev");
  Paths paths;
  paths.root = dir.path();
  ASSERT_TRUE(OpenAllocationLog(paths));
  ASSERT_EQ(guest::GetAllocationObserver(), &LogArenaAllocation);
  // Called through the installed pointer, as an allocation would reach it. In the expected text
  // only the address is padded.
  guest::GetAllocationObserver()(0x1F2000, 0x340, 0x40, 0xABCDEF);
  CloseAllocationLog();
  EXPECT_EQ(guest::GetAllocationObserver(), nullptr);
  LogArenaAllocation(1, 2, 3, 4);  // after closing: nothing
  EXPECT_EQ(tavo::test::ReadFileText(dir / "dumps" / "allocs.txt"),
            "# vblank address size align caller_rva\n0 001F2000 340 40 ABCDEF\n");

  std::filesystem::remove(dir / "dumps" / "allocs.txt");
  std::filesystem::create_directories(dir / "dumps" / "allocs.txt");  // a folder cannot be opened as the log
  const int before = CountLog("cannot write the allocation log");
  EXPECT_FALSE(OpenAllocationLog(paths));
  EXPECT_EQ(CountLog("cannot write the allocation log"), before + 1);
}

TEST(DevOptions, MissionOverrideOnlyWhenAMissionIsChosen) {
  struct Case {
    std::int32_t mission, mission_id;
    bool free_mode;
    // Expected value of the override's set field. The third row shows that a mission id alone is
    // enough, with the campaign mission left at 0.
    std::int32_t set;
    const char* line;
  } cases[] = {
      {0, -1, false, 0, nullptr},
      {3, -1, false, 1, "--mission: campaign mission 3, mission id -1, campaign mode"},
      {0, 12, true, 1, "--mission: campaign mission 0, mission id 12, free mode"},
  };
  for (const Case& c : cases) {
    guest::SetMissionOverride({});
    CommandLine cl;
    cl.mission = c.mission;
    cl.mission_id = c.mission_id;
    cl.mission_mode = c.free_mode;
    // Given in every row, the first included, because the fill byte must be applied even when no
    // mission is chosen.
    cl.heap_fill = 0xCD;
    const int lines = CountLog("--mission:");
    ApplyGameOverrides(cl);
    EXPECT_EQ(guest::GetMissionOverride().set, c.set);
    EXPECT_EQ(CountLog("--mission:"), lines + (c.line ? 1 : 0));
    if (c.line) {
      EXPECT_GE(CountLog(c.line), 1);
      EXPECT_EQ(guest::GetMissionOverride().campaign_mission, c.mission);
      EXPECT_EQ(guest::GetMissionOverride().mission_id, c.mission_id);
      EXPECT_EQ(guest::GetMissionOverride().free_mode, c.free_mode ? 1 : 0);
    }
    EXPECT_EQ(guest::GetArenaFillByte(), 0xCD);
  }
  guest::SetMissionOverride({});
  guest::SetArenaFillByte(-1);
}

TEST(DevOptions, EntryCountHookDumpsAtTheArmedEntry) {
  tavo::test::TempDir dir("corvanel-dev");
  Paths paths;
  paths.root = dir.path();
  CommandLine cl;
  cl.dump_ram_at = 0x100200;
  cl.dump_ram_at_count = 0;  // counts as the first entry
  ArmRamDumpHooks(cl, paths);
  // One call is enough to trigger the dump, yet the file name keeps the 0 that was asked for.
  guest::EntryCountHook(0x100200);
  EXPECT_TRUE(std::filesystem::exists(dir / "dumps" / "ram_00100200_0.bin"));
}

TEST(DevOptions, MemoryCardOptionsChooseNoCardOrTheGivenFolder) {
  tavo::test::TempDir dir("corvanel-dev");
  ASSERT_EQ(sce::MakeMemoryCardFolder(dir / "formatted", false)->Format(), 0);
  std::filesystem::create_directories(dir / "junk");
  tavo::test::WriteFileText(dir / "junk" / "_pcsx2_superblock", "not a card");
  struct Case {
    bool none;
    std::string folder;
    // The function's return value, separate from has_card: true with no card means the command
    // line settled on having none, while false means it gave no choice.
    bool decided;
    bool has_card;
    std::string line;
  } cases[] = {
      {false, "", false, false, ""},
      {true, (dir / "formatted").string(), true, false, "memory card: none (--no-memcard)"},
      {false, (dir / "missing").string(), true, true, "memory card: " + (dir / "missing").string() + " (no card)"},
      {false, (dir / "formatted").string(), true, true,
       "memory card: " + (dir / "formatted").string() + " (formatted)"},
      {false, (dir / "junk").string(), true, true, "memory card: " + (dir / "junk").string() + " (unformatted)"},
  };
  for (const Case& c : cases) {
    CommandLine cl;
    cl.no_memcard = c.none;
    cl.memcard = c.folder;
    std::unique_ptr<sce::MemoryCardFolder> card;
    // An empty search text would match every line, so the row without a message skips the count.
    const int before = c.line.empty() ? 0 : CountLog(c.line);
    EXPECT_EQ(ChooseDevelopmentMemoryCard(cl, card), c.decided) << c.line;
    EXPECT_EQ(card != nullptr, c.has_card) << c.line;
    if (!c.line.empty()) {
      EXPECT_EQ(CountLog(c.line), before + 1);
    }
  }
}

TEST(DevOptions, ValidationRunFlags) {
  CommandLine plain, script, card, none;
  script.pad_script = "1:x";
  card.memcard = "cards";
  none.no_memcard = true;
  EXPECT_FALSE(IsValidationRunForSettings(plain));
  EXPECT_TRUE(IsValidationRunForSettings(script));
  EXPECT_TRUE(IsValidationRunForSettings(card));
  EXPECT_TRUE(IsValidationRunForSettings(none));
  // A script whose items were all unreadable leaves the pad source live.
  EXPECT_FALSE(IsValidationRunForGame(script, true));
  // The second argument decides here, not the script text. The next line shows that no_memcard
  // makes it a validation run even when that argument is true.
  EXPECT_TRUE(IsValidationRunForGame(plain, false));
  EXPECT_TRUE(IsValidationRunForGame(none, true));
}

TEST(DevOptions, HashLogOpensInDumpsOnlyWhenAskedAndFailsVisibly) {
  tavo::test::TempDir dir("corvanel-dev");
  Paths paths;
  paths.root = dir.path();
  HashLog log;
  CommandLine off;
  EXPECT_FALSE(OpenHashLog(off, paths, log));
  EXPECT_FALSE(std::filesystem::exists(dir / "dumps" / "hashes.tvoh"));
  CommandLine on;
  on.hash_log = true;
  ASSERT_TRUE(OpenHashLog(on, paths, log));
  AppendHashLog(log, 9);
  // Closed before the size is read from disk, so the length covers the finished file: 16 + 4120 =
  // 4136 bytes after one append.
  log.Close();
  EXPECT_EQ(std::filesystem::file_size(dir / "dumps" / "hashes.tvoh"), 16u + 4120u);

  Paths blocked;
  blocked.root = dir / "dumps" / "hashes.tvoh";  // a file where the root's folder would be
  const int before = CountLog("cannot write the RAM hash log");
  EXPECT_FALSE(OpenHashLog(on, blocked, log));
  EXPECT_EQ(CountLog("cannot write the RAM hash log"), before + 1);
}

TEST(TextureDecodeOptions, SetTheDecodeModeAndTheCheck) {
  struct Case {
    bool verify, cpu;
    // Verifying takes precedence: with both switches on the mode is 2, not the 0 that the CPU
    // switch gives alone.
    int mode;
  } cases[] = {{false, false, 1}, {false, true, 0}, {true, false, 2}, {true, true, 2}};
  for (const Case& c : cases) {
    render::Renderer renderer;  // not started: only its GS state and back end flags
    renderer.SetTextureDecodeMode(1);
    CommandLine cl;
    cl.verify_texture_decode = c.verify;
    cl.cpu_texture_decode = c.cpu;
    ApplyTextureDecodeOptions(cl, renderer);
    EXPECT_EQ(renderer.gs_state().TextureDecodeMode(), c.mode);
    // The back end's flag has to agree with the mode held in the GS state, so both are checked for
    // each row.
    EXPECT_EQ(renderer.gs_renderer().verify_decodes(), c.mode == 2);
  }
}

}  // namespace
}  // namespace dev_options_test
}  // namespace tavo::platform
