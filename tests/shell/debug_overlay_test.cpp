// What the debug overlay shows and how it reads its inputs, without a GPU:
// symbols.csv, the go-to field, the UI scale, the frame-rate counter, the
// Scene, Memory and Input panels' texts over synthetic guest memory, and the
// toggle key set-up.
#include "debug_overlay.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstring>

#include "bounded_call.h"
#include "child_process.h"
#include "guest_memory.h"
#include "renderer.h"
#include "session_log.h"
#include "temp_dir.h"
#include "translated_registry.h"

namespace tavo::platform {
namespace debug_overlay_test {
namespace {

// Checks the overlay's text builders and input readers by giving them made-up data and comparing
// the exact result. Symbol tests write a symbols.csv into a temporary folder and load it through a
// DebugOverlay; tests of guest data store values at the fixed addresses that the panels read and
// then ask for the lines. Guest memory, the log and the ring of scene requests are shared by the
// whole process, so the fixture clears the first, and tests of the other two compare counts taken
// before and after.
int CountLog(const std::string& text) {
  int n = 0;
  for (const std::string& line : RecentLogLines(kLogRingLines)) n += line.find(text) != std::string::npos;
  return n;
}

// Clearing on both sides keeps a test from seeing earlier stores and from leaving its own behind.
// The panel tests rely on the zeroed state, where the context pointers are null.
class GuestMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { guest::GuestMemory::Instance().Clear(); }
  void TearDown() override { guest::GuestMemory::Instance().Clear(); }
};

// Addresses are hexadecimal with or without 0x, and columns after the name are ignored. Lines
// lacking a comma, a name or a readable address are dropped, and the rest come back in order of
// address: 1F0 first, although it stands second in the text.
TEST(SymbolsCsv, KeepsGoodLinesSortedAndSkipsTheRest) {
  const std::string text =
      "address,name,size\n"
      "0x00200100,UpdateFlight,40\r\n"
      "1F0,BootEntry\n"
      "\n"
      "no comma here\n"
      "XYZ,NotAnAddress\n"
      "300,\n"
      "-5,Negative\n"
      "00100000,MainLoop,extra,more\n";
  const auto symbols = ParseSymbolsCsv(text);
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_EQ(symbols[0].address, 0x1F0u);
  EXPECT_EQ(symbols[0].name, "BootEntry");
  EXPECT_EQ(symbols[1].address, 0x100000u);
  EXPECT_EQ(symbols[1].name, "MainLoop");
  EXPECT_EQ(symbols[2].address, 0x200100u);
  EXPECT_EQ(symbols[2].name, "UpdateFlight");
  // The first line counts as the header whatever it holds, so a file without one loses its first
  // symbol.
  EXPECT_TRUE(ParseSymbolsCsv("0x100,OnlyAHeader\n").empty());
}

TEST(SymbolsCsv, LoadedFromTheFolderOrNothingWhenMissing) {
  tavo::test::TempDir dir("corvanel-symbols");
  DebugOverlay overlay;
  overlay.LoadSymbolsFrom(dir.path());
  EXPECT_TRUE(overlay.symbols().empty());
  tavo::test::WriteFileText(dir / "symbols.csv", "address,name\n29F380,MainContextData\n");
  overlay.LoadSymbolsFrom(dir.path());
  ASSERT_EQ(overlay.symbols().size(), 1u);
  EXPECT_EQ(overlay.symbols()[0].address, 0x29F380u);
}

// A FIFO under the name counts as missing, at once: loading the symbols runs
// with a time limit, so that a load that waits fails instead of hanging.
TEST(SymbolsCsv, AFifoCountsAsMissing) {
  if (const char* reason = tavo::test::NoFifoReason()) GTEST_SKIP() << reason;
  tavo::test::TempDir dir("corvanel-symbols");
  ASSERT_TRUE(tavo::test::MakeFifo(dir / "symbols.csv"));
  const std::filesystem::path folder = dir.path();
  // The lambda uses its own overlay and a copy of the folder path, so a load still waiting when
  // the limit runs out touches no local of this test.
  const std::optional<std::size_t> count = tavo::test::CallWithin<std::size_t>([folder] {
    DebugOverlay overlay;
    overlay.LoadSymbolsFrom(folder);
    return overlay.symbols().size();
  });
  ASSERT_TRUE(count) << "the load waited on the FIFO";
  EXPECT_EQ(*count, 0u);
}

// A symbols.csv above 16 MiB is not read: the overlay has no symbols, as
// when the file is missing.
TEST(SymbolsCsv, FileAboveTheSizeBoundCountsAsMissing) {
  tavo::test::TempDir dir("corvanel-symbols");
  const std::string lines = "address,name\n29F380,MainContextData\n";
  const std::size_t bound = 16u << 20;
  DebugOverlay overlay;
  // Blank lines add no symbols, so the padding changes only the size, here to exactly 16777216
  // bytes.
  tavo::test::WriteFileText(dir / "symbols.csv", lines + std::string(bound - lines.size(), '\n'));
  overlay.LoadSymbolsFrom(dir.path());
  EXPECT_EQ(overlay.symbols().size(), 1u) << "exactly 16 MiB is read";
  tavo::test::WriteFileText(dir / "symbols.csv", lines + std::string(bound + 1 - lines.size(), '\n'));
  // The second load must also drop the symbol kept from the first.
  overlay.LoadSymbolsFrom(dir.path());
  EXPECT_TRUE(overlay.symbols().empty());
}

TEST(MemoryGoTo, HexTextOrExactSymbolNameElseNotFound) {
  tavo::test::TempDir dir("corvanel-symbols");
  tavo::test::WriteFileText(dir / "symbols.csv", "address,name\n123457,Target\n");
  DebugOverlay overlay;
  EXPECT_EQ(overlay.view_address(), 0x29F380u);
  overlay.LoadSymbolsFrom(dir.path());
  struct Case {
    const char* text;
    std::uint32_t view, marked;
    const char* error;
  } cases[] = {
      {"1f0", 0x1F0, 0x1F0, ""},
      {"0x29F380", 0x29F380, 0x29F380, ""},
      {"Target", 0x123450, 0x123457, ""},
      {"target", 0x123450, 0x123457, "not found"},  // names match exactly; the view stays
      {"12 34", 0x123450, 0x123457, "not found"},
      {"100000000", 0x123450, 0x123457, "not found"},  // wider than an address
  };
  // The cases share one overlay and depend on their order. The view starts at a 16-byte row while
  // the mark keeps the exact address: Target at 0x123457 gives the view 0x123450. The failing
  // entries expect both to stay there.
  for (const Case& c : cases) {
    overlay.GoTo(c.text);
    EXPECT_EQ(overlay.view_address(), c.view) << c.text;
    EXPECT_EQ(overlay.marked_address(), c.marked) << c.text;
    EXPECT_EQ(overlay.goto_error(), c.error) << c.text;
  }
}

TEST(OverlayUiScale, QuarterStepsOfTheWindowHeightNeverBelowOne) {
  // The scale is the height divided by 1080, rounded down to a quarter and held at 1 or more: 1440
  // gives 1.33 and so 1.25, and 1619 falls just short of 1.5. Quarters are exact in a float, so
  // EXPECT_EQ can compare them.
  const std::pair<int, float> cases[] = {{2160, 2.0f}, {1440, 1.25f}, {720, 1.0f}, {1080, 1.0f},
                                         {1619, 1.25f}, {1620, 1.5f}, {0, 1.0f},   {-1, 1.0f}};
  for (const auto& [height, scale] : cases) EXPECT_EQ(OverlayUiScale(height), scale) << height;
}

TEST(FrameCounter, AveragesTheNewestEntriesUpToHalfASecond) {
  std::array<float, kFrameTimeCount> ring{};
  EXPECT_EQ(CounterAverageMs(ring, 0), 0.0);
  // 30 steady frames of 16.7 ms are the newest; older frames were slow.
  ring.fill(100.0f);
  // next is the slot after the newest entry, so the steady frames fill slots 44 down to 15. Thirty
  // times 16.7 is 501 ms, which reaches the half second before a 100 ms frame is counted.
  const int next = 45;
  for (int k = 1; k <= 30; ++k) ring[(next - k + kFrameTimeCount) % kFrameTimeCount] = 16.7f;
  EXPECT_NEAR(CounterAverageMs(ring, next), 16.7, 1e-4);
  EXPECT_EQ(std::string(std::to_string(static_cast<int>(1000.0 / CounterAverageMs(ring, next) + 0.5))), "60");
  // Fewer entries than half a second: stops at the first empty entry.
  std::array<float, kFrameTimeCount> few{};
  few[0] = 10.0f;
  few[1] = 20.0f;
  EXPECT_DOUBLE_EQ(CounterAverageMs(few, 2), 15.0);
  // Wrapping round the ring from index 0.
  std::array<float, kFrameTimeCount> wrap{};
  // With next at 0 the newest entry is the last slot; the zero before it ends the average.
  wrap[kFrameTimeCount - 1] = 40.0f;
  EXPECT_DOUBLE_EQ(CounterAverageMs(wrap, 0), 40.0);
}

TEST_F(GuestMemoryTest, PeeksReadRamScratchpadAndMirrorsWithoutReportingAnythingElse) {
  guest::StoreU32(0x1000, 0xA1B2C3D4);
  std::memcpy(guest::GuestMemory::Instance().Scratchpad() + 0x10, "\x34\x12", 2);
  const int reports = CountLog("no RAM/scratchpad/hardware there");
  // The second argument is what a peek returns when it cannot read the address. It differs from
  // the stored data, so the result shows which of the two came back.
  EXPECT_EQ(PeekGuestWord(0x1000, 7), 0xA1B2C3D4u);
  EXPECT_EQ(PeekGuestWord(0x20001000, 7), 0xA1B2C3D4u);  // uncached mirror
  EXPECT_EQ(PeekGuestHalf(0x70000010, 7), 0x1234u);
  EXPECT_EQ(PeekGuestByte(0x1003, 7), 0xA1u);
  EXPECT_EQ(PeekGuestWord(0x1FFFFFE, 7), 7u);  // straddles the end of RAM
  EXPECT_EQ(PeekGuestWord(0x50000000, 9), 9u);
  EXPECT_EQ(PeekGuestHalf(0x70003FFF, 5), 5u);
  EXPECT_EQ(CountLog("no RAM/scratchpad/hardware there"), reports);
}

TEST_F(GuestMemoryTest, SceneLinesFollowTheMainContext) {
  EXPECT_EQ(SceneLines(), std::vector<std::string>{"MainContext not set up yet"});
  const std::uint32_t ctx = 0x100000;
  // The word at 0x4104A8 points to the main context; while it is zero, SceneLines gives the single
  // line expected above. The five scene and sub-state numbers differ from each other, so swapped
  // offsets would show in the text.
  guest::StoreU32(0x4104A8, ctx);
  guest::StoreU32(ctx + 0, 0x80800);
  guest::StoreU32(ctx + 4, 5);
  guest::StoreU16(ctx + 8, 2);
  guest::StoreU16(ctx + 10, 4);
  guest::StoreU16(ctx + 12, 5);
  guest::StoreU16(ctx + 14, 3);
  guest::StoreU16(ctx + 16, 1);
  guest::StoreU32(ctx + 40, 1000);
  guest::StoreU32(ctx + 44, 990);
  guest::StoreU32(ctx + 48, 20);
  guest::StoreU32(ctx + 52, 19);
  const std::vector<std::string> expected = {"Scene 2: SceneFlight",
                                             "Sub-state 3   prev scene 4",
                                             "Next scene 5 / sub 1   req 00000005",
                                             "Flags 00080800",
                                             "frame_count 1000   unpaused 990",
                                             "scene_frame 20   unpaused 19"};
  EXPECT_EQ(SceneLines(), expected);
  guest::StoreU16(ctx + 8, 9);
  // The mission line appears only once the word at 0x4104A4 is set; the list above, with that word
  // zero, has none.
  guest::StoreU32(0x4104A4, 0x120000);
  guest::StoreU8(0x120000 + 0x27, 0x1C);
  const auto lines = SceneLines();
  EXPECT_EQ(lines.front(), "Scene 9: ?");
  EXPECT_EQ(lines.back(), "Mission id (game+0x27): 0x1C (28)");
}

TEST(SceneRequests, NewestFirstAndAtMostTheRing) {
  const std::uint64_t before = guest::GetSceneRequestRing().count;
  // Seventy requests overrun the ring of 64. The newest, i = 69, is odd and so a RequestSubState
  // of 169 at 5069; the last row kept is i = 6, at 5006, while the count still grows by 70.
  for (std::uint32_t i = 0; i < 70; ++i) guest::SceneRequestHook(static_cast<std::uint8_t>(i & 1), 100 + i, 6, 5000 + i);
  const auto rows = SceneRequestRows();
  ASSERT_EQ(rows.size(), 64u);
  EXPECT_EQ(guest::GetSceneRequestRing().count, before + 70);
  const std::array<std::string, 4> newest = {"0", "5069", "6", "RequestSubState(169)"};
  const std::array<std::string, 4> next = {"0", "5068", "6", "RequestScene(168)"};
  EXPECT_EQ(rows[0], newest);
  EXPECT_EQ(rows[1], next);
  EXPECT_EQ(rows[63][1], "5006");
}

TEST_F(GuestMemoryTest, MemoryRowsByModeAndSymbolNotes) {
  std::uint8_t* ram = guest::GuestMemory::Instance().Ram();
  // The literal is split after \x01 because a hex escape would go on through the letters ABCDEF.
  // The ending zero fills the sixteenth byte, and it and the 01 are shown as dots.
  const char text[16] = "Hi!\x01" "ABCDEFGHIJK";
  std::memcpy(ram + 0x1F0, text, 16);
  EXPECT_EQ(MemoryRowText(0x1F0, 0),
            "000001F0  48 69 21 01 41 42 43 44 45 46 47 48 49 4A 4B 00 Hi!.ABCDEFGHIJK.");
  guest::StoreU32(0x200, 0xDEADBEEF);
  EXPECT_EQ(MemoryRowText(0x200, 1), "00000200  DEADBEEF  00000000  00000000  00000000  ");
  guest::StoreF32(0x210, 1.5f);
  guest::StoreF32(0x21C, -0.25f);
  EXPECT_EQ(MemoryRowText(0x210, 2), "00000210             1.5              0              0          -0.25 ");
  EXPECT_EQ(MemoryRowText(0x50000000, 0), "50000000  -- not RAM/scratchpad --");
  EXPECT_EQ(MemoryRowText(0x70003FF0, 1).substr(0, 20), "70003FF0  00000000  ");

  const auto symbols = ParseSymbolsCsv("a,n\n1000,First\n1008,Second\n");
  struct Case {
    std::uint32_t row;
    std::string note;
    bool starts;
  } cases[] = {{0xFF0, "", false},
               {0x1000, "Second @00001008", true},  // the nearest symbol at or below the row's last byte
               {0x1010, "Second+8", false},
               {0x10FF8, "Second+FFF0", false},
               {0x11008, "", false}};  // 0x10000 bytes past it: no note
  for (const Case& c : cases) {
    // Set to the opposite of the expected value, so the check passes only if RowSymbolText writes
    // starts, also when it has no note to give.
    bool starts = !c.starts;
    EXPECT_EQ(RowSymbolText(symbols, c.row, starts), c.note) << std::hex << c.row;
    EXPECT_EQ(starts, c.starts) << std::hex << c.row;
  }
}

TEST_F(GuestMemoryTest, InputLinesDescribeDevicesAndTheGamesPadType) {
  // With no device name set, port 0 reads as the keyboard and port 1 as no gamepad. Stick axes
  // left unset show 7F.
  OverlayPortInfo keyboard;
  keyboard.buttons = 0xBFFF;
  keyboard.lx = 0x10;
  keyboard.ry = 0xF0;
  std::vector<std::string> lines = InputPortLines(0, keyboard);
  const std::vector<std::string> expected_keyboard = {"Port 1: keyboard", "  buttons BFFF  L 10 7F  R 7F F0",
                                                      "  game pad type 0 (?)"};
  EXPECT_EQ(lines, expected_keyboard);
  EXPECT_EQ(InputPortLines(1, OverlayPortInfo{})[0], "Port 2: no gamepad");

  guest::StoreU32(0x4104A8, 0x100000);
  guest::StoreU32(0x100000 + 528, 5);
  // The pad types of the two ports lie 80 bytes apart in the main context. They come from guest
  // memory and not from the port info, so a port can name a device and still say not connected.
  guest::StoreU32(0x100000 + 528 + 80, 128);
  OverlayPortInfo pad;
  pad.device_name = "Test Pad";
  pad.pressure_buttons = 12;
  pad.map_button = true;
  pad.digital_map = true;
  lines = InputPortLines(0, pad);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Port 1: Test Pad");
  EXPECT_EQ(lines[1], "  pressure-sensitive buttons: 12");
  EXPECT_EQ(lines[3], "  map button: each press steps the map (digital)");
  EXPECT_EQ(lines[4], "  game pad type 5 (DualShock 2, pressure mode)");
  pad.pressure_buttons = 0;
  pad.digital_map = false;
  lines = InputPortLines(1, pad);
  EXPECT_EQ(lines[1], "  pressure: triggers only (other buttons 0 or 255)");
  EXPECT_EQ(lines[3], "  map button: held, zoom by pressure");
  EXPECT_EQ(lines[4], "  game pad type 128 (not connected)");
}

TEST(OverlayToggle, KeyNamesBecomeScancodesAndUnknownNamesFallBack) {
  render::Renderer renderer;  // never set up: both switches stay off
  struct Case {
    std::string setting;
    std::string text;
    int scancode;
    bool warns;
  } cases[] = {
      {"key:F1", "key:F1", SDL_SCANCODE_F1, false},
      {"key:NoSuchKey", "\\", 0, true},
      {"", "\\", 0, false},
      {"key:", "\\", 0, true},  // an empty key name is unknown too
      {"#", "#", 0, false},
  };
  for (const Case& c : cases) {
    DebugOverlay overlay;
    DebugSettings settings;
    settings.overlay_toggle = c.setting;
    const int warnings = CountLog("unknown overlay toggle key '" + c.setting + "'; using '\\'");
    std::string error;
    // Apply can take a null window here because both switches are off, yet it still settles the
    // toggle. The prefix key: selects a key by name and gives a scancode; the plain text # is kept
    // with scancode 0. An empty setting falls back without a warning.
    EXPECT_TRUE(overlay.Apply(settings, nullptr, renderer, error)) << c.setting;
    EXPECT_FALSE(overlay.ready());
    EXPECT_EQ(overlay.toggle_text(), c.text) << c.setting;
    EXPECT_EQ(overlay.toggle_scancode(), c.scancode) << c.setting;
    EXPECT_EQ(CountLog("unknown overlay toggle key '" + c.setting + "'; using '\\'"), warnings + (c.warns ? 1 : 0));
  }
}

}  // namespace
}  // namespace debug_overlay_test
}  // namespace tavo::platform
