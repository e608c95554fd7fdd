// The development program on the whole synthetic game disc
// (synthetic_front_end_data.h), end to end through the menus: a scripted pad
// walks from the title page into the pages that lead to a mission. State is
// read from RAM dumps taken at fixed entry counts of the pages' run steps, so
// nothing depends on how fast the host runs; each page's screenshot is
// compared with its golden picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "display.h"
#include "golden_image.h"
#include "ram_dump.h"
#include "synthetic_disc_image.h"
#include "synthetic_front_end_data.h"
#include "temp_dir.h"

namespace tavo::test {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  fs::path user;
  std::string log;
  bool ok = false;
};

// Writes the game disc and runs the development program on it with `args`.
ProgramRun RunOnGameDisc(const TempDir& dir, const std::vector<std::string>& args) {
  ProgramRun out;
  out.user = dir / "user";
  const fs::path image = dir / "disc.iso";
  WriteSmallWindowSettings(out.user, true);
  std::string error;
  if (!WriteSyntheticDiscImage(MakeSyntheticGameDisc(), image, error)) {
    ADD_FAILURE() << error;
    return out;
  }
  CacheSyntheticDiscDigest(out.user, image);
  std::vector<std::string> argv{CORVANEL_DEV_PROGRAM, "--user-data", out.user.string(), "--iso", image.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const ChildResult run = RunProgram(argv, {}, 500);
  out.log = ReadFileText(out.user / "logs" / "session.log");
  EXPECT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(out.log.find("ERROR"), std::string::npos) << out.log;
  EXPECT_EQ(out.log.find("not translated yet"), std::string::npos) << out.log;
  out.ok = run.exited && run.exit_code == 0;
  return out;
}

RamDump Dump(const ProgramRun& run, const char* name) {
  RamDump ram{ReadFileBytes(run.user / "dumps" / name)};
  EXPECT_GE(ram.bytes.size(), 0x2000000u) << name << "\n" << run.log;
  return ram;
}

// The run's screenshots, oldest first.
std::vector<fs::path> Screenshots(const ProgramRun& run) {
  std::set<fs::path> shots;
  if (fs::exists(run.user / "screenshots"))
    for (const fs::directory_entry& e : fs::directory_iterator(run.user / "screenshots"))
      if (e.path().filename().string().rfind("native_", 0) == 0) shots.insert(e.path());
  return {shots.begin(), shots.end()};
}

// The run's one screenshot, compared with its golden picture; empty when
// there is none to read.
Picture ShotAgainstGolden(const ProgramRun& run, const char* golden, const GoldenTolerance& tolerance = {2, 64}) {
  Picture picture;
  const std::vector<fs::path> shots = Screenshots(run);
  EXPECT_EQ(shots.size(), 1u) << run.log;
  std::string error;
  if (shots.size() != 1 || !ReadPng(shots[0], picture, error)) {
    ADD_FAILURE() << error;
    return {};
  }
  EXPECT_TRUE(MatchesGolden(picture, fs::path(CORVANEL_SOURCE_DIR) / "tests/game/frontend/golden" / golden, tolerance));
  return picture;
}

constexpr std::uint32_t kMainContextWord = 0x4104A8u;

// A run with `pad` that dumps RAM at the `count`-th entry of the translated
// function at `function` and takes one screenshot at vblank `shot`, fast
// until just before it.
struct PageRun {
  ProgramRun run;
  RamDump ram;
  // The menu or flight scene's current step in the dump.
  std::uint32_t Step() const { return ram.U16(ram.U32(kMainContextWord) + 14); }
};

PageRun RunToDump(const TempDir& dir, const std::string& pad, std::uint32_t function, std::uint32_t count,
                  std::uint32_t shot) {
  char at[32], name[48];
  std::snprintf(at, sizeof at, "%X:%u", function, count);
  std::snprintf(name, sizeof name, "ram_%08X_%u.bin", function, count);
  PageRun out;
  out.run = RunOnGameDisc(dir, {"--pad-script", pad, "--dump-ram-at", at, "--screenshot-at", std::to_string(shot),
                                "--fast-until", std::to_string(shot - 10), "--exit-at", std::to_string(shot + 10)});
  if (out.run.ok) out.ram = Dump(out.run, name);
  return out;
}
constexpr std::uint32_t kGameOptions = 0x2A15B8u;

// The campaign's first mission in play: the flight scene's step, campaign
// mission 1 in campaign mode with aircraft 2 in its second colour and the
// title card wanted, and the sky of the flight's golden picture.
void ExpectTheCampaignMissionInPlay(const PageRun& page) {
  ASSERT_TRUE(page.run.ok);
  const RamDump& ram = page.ram;
  EXPECT_EQ(page.Step(), 11u) << "in play";
  const std::uint32_t mission = ram.U32(0x4104A4u);
  EXPECT_EQ(ram.U8(mission + 39), 4u) << "campaign mission 1";
  EXPECT_EQ(ram.U8(mission + 41), 1u) << "campaign mode";
  EXPECT_EQ(ram.U8(mission + 0), 2u) << "aircraft 2";
  EXPECT_EQ(ram.U8(mission + 1), 1u) << "its second colour";
  EXPECT_EQ(ram.U8(mission + 42), 1u) << "title card wanted";
  const Picture picture = ShotAgainstGolden(page.run, "program_flight.png");
  ASSERT_GT(picture.width, 0);
  EXPECT_EQ(PixelAt(picture, 256, 300), (Rgb{0x40, 0x80, 0xC0}));
}

// Start on the press-start screen brings up the title menu, cross opens its
// first sub-list and cross again starts a new campaign: the whole menu fades
// out and comes back on the campaign menu, entered at step 24 with its list
// 3 open, loaded from archive 177 and choosing.
TEST(FrontEndProgram, ANewCampaignFromTheTitleMenuOpensTheCampaignMenu) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const PageRun page = RunToDump(dir, "300:start,400:cross,450:cross", 0x230FC8, 60, 620);
  ASSERT_TRUE(page.run.ok);
  const RamDump& ram = page.ram;
  EXPECT_EQ(page.Step(), 26u) << "the campaign menu's run step";
  EXPECT_EQ(ram.U16(kGameOptions), 1u) << "a new campaign starts at mission 1";
  const std::uint32_t work = ram.U32(0x411818u);
  ASSERT_NE(work, 0u);
  EXPECT_EQ(ram.U32(work + 1644), 1u) << "choosing";
  EXPECT_EQ(ram.U32(work + 576), 3u) << "list 3 current";
  EXPECT_NE(ram.U32(work + 544), 0u) << "the message file loaded";

  ShotAgainstGolden(page.run, "program_campaign_menu.png");
}

// On the campaign menu triangle closes list 3 and cross takes the main
// list's remembered item 1, the campaign's next mission (destination 3): the
// mission title page loads the card of campaign mission 1 from archive 187
// and shows it; no press ends it, so it leaves after five seconds for the
// first mission's hangar (destination 31), entered at step 27. One run looks
// at the title card, a second (with the same pad) at the hangar.
// A third run confirms in the hangar: the mission starts with its title card.
constexpr const char* kCampaignPad = "300:start,400:cross,450:cross,650:triangle,700:cross";

TEST(FrontEndProgram, TheCampaignsNextMissionShowsItsTitleCard) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const PageRun page = RunToDump(dir, kCampaignPad, 0x230790, 100, 990);
  ASSERT_TRUE(page.run.ok);
  const RamDump& ram = page.ram;
  EXPECT_EQ(page.Step(), 16u) << "the mission title's run step";
  EXPECT_EQ(ram.U8(ram.U32(0x4104A4u) + 39), 4u) << "campaign mission 1's id";
  const std::uint32_t work = ram.U32(0x411814u);
  ASSERT_NE(work, 0u);
  EXPECT_EQ(ram.U32(work + 596), 0u) << "campaign index 0";
  EXPECT_NE(ram.U32(work + 544), 0u) << "the card's chain loaded";
  EXPECT_EQ(ram.U32(work + 576), 1u) << "card shown";
  EXPECT_EQ(ram.F32(work + 592), 1.0f) << "card fully up";
  // The card: the uploaded picture's colour, modulated by the neutral vertex
  // colour and the full level, inside its rectangle; black around it.
  const Picture picture = ShotAgainstGolden(page.run, "program_mission_title.png");
  ASSERT_GT(picture.width, 0);
  EXPECT_EQ(PixelAt(picture, 320, 224), (Rgb{0xE0, 0xC0, 0x30}));
  EXPECT_EQ(PixelAt(picture, 200, 170), (Rgb{0xE0, 0xC0, 0x30}));
  EXPECT_EQ(PixelAt(picture, 180, 224), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(picture, 320, 300), (Rgb{0, 0, 0}));
}

TEST(FrontEndProgram, TheFirstMissionsTitleCardLeavesForItsHangar) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  // Up on the hangar's ownership grid picks the aircraft's next colour.
  const PageRun page = RunToDump(dir, std::string(kCampaignPad) + ",2000:up", 0x235AB8, 1000, 2150);
  ASSERT_TRUE(page.run.ok);
  const RamDump& ram = page.ram;
  EXPECT_EQ(page.Step(), 36u) << "the hangar's run step";
  const std::uint32_t mission = ram.U32(0x4104A4u);
  EXPECT_EQ(ram.U8(mission + 39), 4u) << "entered at 27: campaign mission 1";
  EXPECT_EQ(ram.U8(mission + 41), 1u);
  const std::uint32_t view = ram.U32(0x410EDCu);
  ASSERT_NE(view, 0u);
  EXPECT_NE(ram.U32(view + 544), 0u) << "archive 205's message file";
  EXPECT_NE(ram.U32(view + 564), 0u) << "aircraft 2's archive";
  const std::uint32_t work = ram.U32(0x411048u);
  ASSERT_NE(work, 0u);
  EXPECT_EQ(ram.U16(work + 162), 0u) << "the aircraft list";
  EXPECT_EQ(ram.U16(work + 236), 1u) << "aircraft 2";
  EXPECT_EQ(ram.U16(work + 238), 1u) << "the next colour";
  // The view clears to its dark grey; the synthetic aircraft has no model.
  const Picture picture = ShotAgainstGolden(page.run, "program_hangar.png");
  ASSERT_GT(picture.width, 0);
  EXPECT_EQ(PixelAt(picture, 320, 224), (Rgb{0x10, 0x10, 0x10}));
}

// Cross in the hangar, with the aircraft in its second colour, starts the
// mission with its title card (jump kind 3): the flight scene loads campaign
// mission 1 and the aircraft's file for that colour, the title card ends on
// cross, and the mission plays. (In the first colour the first mission is
// flown as the starting aircraft's own mission, 37, whose flight goes
// through a step that is not translated yet.)
TEST(FrontEndProgram, TheHangarsConfirmStartsTheCampaignMission) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const PageRun page = RunToDump(
      dir, std::string(kCampaignPad) + ",2000:up,2100:cross,2500:cross,2600:cross,2700:cross,2800:cross", 0x10BD68, 100,
      3150);
  ASSERT_NO_FATAL_FAILURE(ExpectTheCampaignMissionInPlay(page));
  const RamDump& ram = page.ram;
  EXPECT_EQ(ram.U8(ram.U32(0x4104A4u) + 37), 1u);
  const std::uint32_t work = ram.U32(0x4104C4u);
  EXPECT_EQ(ram.U32(work + 5772) & 2u, 2u) << "the title card ended";
  // The aircraft file of that colour: its 16 pointers in order.
  for (std::uint32_t k = 1; k < 16; ++k) EXPECT_GT(ram.U32(work + 5972 + 4 * k), ram.U32(work + 5972 + 4 * (k - 1)));
  EXPECT_EQ(ram.U32(0x2A1938u), 8u) << "the aircraft's bank loaded";
}

// On the campaign menu triangle closes list 3, up moves to the main list's
// item 0 (destination 6, the briefing entered at step 17) and cross takes
// it: the briefing loads archive 273 for campaign mission 1 and plays its
// movie, the title windows and the first text page over it.
constexpr const char* kBriefingPad = "300:start,400:cross,450:cross,650:triangle,680:up,700:cross";

TEST(FrontEndProgram, TheCampaignMenuOpensTheBriefingMovie) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const PageRun page = RunToDump(dir, kBriefingPad, 0x238380, 60, 900);
  ASSERT_TRUE(page.run.ok);
  const RamDump& ram = page.ram;
  EXPECT_EQ(page.Step(), 20u) << "the briefing movie's step";
  const std::uint32_t work = ram.U32(0x411820u);
  ASSERT_NE(work, 0u);
  EXPECT_EQ(ram.U32(work + 1368), 1u) << "leaves to a sub-page";
  EXPECT_EQ(ram.U32(work + 1372), 23u) << "entered at step 17";
  EXPECT_EQ(ram.U32(work + 1376), 0u) << "campaign mission 1";
  EXPECT_EQ(ram.U32(work + 1380), 59u) << "the frames before the 60th";
  EXPECT_EQ(ram.U32(work + 1364), 1u) << "watching";
  EXPECT_EQ(ram.U32(work + 1388), 2u) << "two text pages";
  EXPECT_NE(ram.U32(work + 560), 0u) << "the message file";
  EXPECT_NE(ram.U32(work + 564), 0u) << "the map data";
  const std::uint32_t request = ram.U32(ram.U32(0x4104A4u) + 32);
  EXPECT_EQ(ram.U32(request + 0), 13u) << "campaign mission 1's movie";
  EXPECT_GT(ram.U32(request + 24), 0u) << "pictures shown";
  // The 64 x 32 movie picture in the middle of the black page: luma 150
  // with neutral chroma is grey 1.164 x (150 - 16) = 156. The softened
  // frame lands a fraction of a line higher or lower with the field the
  // screenshot meets, so the top and bottom rows of every shape may differ
  // from the golden picture's.
  const Picture picture = ShotAgainstGolden(page.run, "program_briefing.png", {2, 700});
  ASSERT_GT(picture.width, 0);
  EXPECT_EQ(PixelAt(picture, 320, 224), (Rgb{156, 156, 156}));
  EXPECT_EQ(PixelAt(picture, 291, 211), (Rgb{156, 156, 156}));
  EXPECT_EQ(PixelAt(picture, 280, 224), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(picture, 320, 300), (Rgb{0, 0, 0}));
}

// The movie ends by itself and the briefing map comes up: the relief of
// the flat map seen from the mission's one view, the data panel and the
// mini-map, the map text typing.
TEST(FrontEndProgram, TheBriefingMovieEndsOnItsMap) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const PageRun page = RunToDump(dir, kBriefingPad, 0x238440, 150, 1600);
  ASSERT_TRUE(page.run.ok);
  const RamDump& ram = page.ram;
  EXPECT_EQ(page.Step(), 22u) << "the briefing map's step";
  const std::uint32_t work = ram.U32(0x411820u);
  ASSERT_NE(work, 0u);
  EXPECT_EQ(ram.U32(work + 1364), 4u) << "interactive";
  EXPECT_EQ(ram.U32(work + 1444), 1u) << "one view";
  EXPECT_EQ(ram.U32(work + 1440), 0u) << "the first view";
  EXPECT_EQ(ram.F32(work + 1420), 60.0f);
  EXPECT_EQ(ram.F32(work + 1424), 120.0f);
  EXPECT_EQ(ram.U32(work + 1120), ram.U32(work + 564) + 112) << "the height map";
  EXPECT_EQ(ram.U32(work + 1124), ram.U32(work + 564) + 65744) << "the colour table";
  // The mini-map: the cursor's lines cross at the view's centre (0, 0),
  // 1408 / 16 = 88 and 4304 / 16 = 269 pixels; the view's rectangle, the
  // width 262144 / 256 / 16 = 64 pixels wide and 262144 x 15 / 4096 / 16 = 60
  // high, is centred there.
  const Picture picture = ShotAgainstGolden(page.run, "program_briefing_map.png");
  ASSERT_GT(picture.width, 0);
  const Rgb black{0, 0, 0};
  struct Line {
    int x, y;
    bool drawn;
  };
  const Line lines[] = {{88, 100, true},  {87, 100, false}, {89, 100, false}, {300, 269, true}, {300, 268, false},
                        {300, 270, false}, {56, 260, true},  {57, 260, false}, {120, 260, true}, {119, 260, false},
                        {100, 239, true},  {100, 240, false}, {100, 299, true}, {100, 298, false}};
  for (const Line& l : lines)
    EXPECT_EQ(PixelAt(picture, l.x, l.y) == black, !l.drawn) << l.x << ", " << l.y;
}

// Cross on the map's last view closes the briefing, which leaves to step
// 23, the mission title page on the game disc; its card leads to the first
// mission's hangar, whose confirm (with the aircraft's second colour) starts
// the campaign mission, as from the campaign menu's next mission.
TEST(FrontEndProgram, TheBriefingLeadsThroughTheHangarIntoTheMission) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const PageRun page = RunToDump(
      dir, std::string(kBriefingPad) + ",1600:cross,2900:up,3000:cross,3400:cross,3500:cross,3600:cross,3700:cross",
      0x10BD68, 100, 4050);
  ASSERT_NO_FATAL_FAILURE(ExpectTheCampaignMissionInPlay(page));
}

// Title menu item 6 (the third enabled item of a new game's main list) opens
// the mission select page at step 67: the free-flight strip, whose map flies
// in. Cross once its panel is open asks for confirmation, cross again starts
// the entry's mission (list 2's entries name mission 4) without a title card;
// the flight scene loads it and plays. One run looks at the page, a second
// (with the same pad) at the flight.
// The page runs from vblank 489; its map's fly-in ends around its 210th run
// step (the last key time, 3.5 s, at 1/60 s a step), the card having opened
// in its last half second. From then until the first cross the page is
// still: the screenshot falls there, far from both ends, because the frame a
// screenshot shows while the page moves depends on how the host split its
// passes.
constexpr const char* kMissionSelectPad = "300:start,400:down,420:down,450:cross,900:cross,960:cross";

TEST(FrontEndProgram, TheMissionSelectStripShowsItsMap) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const PageRun page = RunToDump(dir, kMissionSelectPad, 0x23C708, 300, 820);
  ASSERT_TRUE(page.run.ok);
  const RamDump& ram = page.ram;
  EXPECT_EQ(page.Step(), 73u) << "the mission select's run step";
  const std::uint32_t work = ram.U32(0x41182Cu);
  ASSERT_NE(work, 0u);
  EXPECT_EQ(ram.U32(work + 1840), 2u) << "list kind 2";
  EXPECT_EQ(ram.U32(work + 1844), 1u) << "choosing";
  EXPECT_EQ(ram.U32(work + 1884), 1u) << "confirmation asked for";
  EXPECT_EQ(ram.U32(work + 1860), 4u) << "the kind's four entries";
  EXPECT_NE(ram.U32(work + 548), 0u) << "the pictures' chain loaded";
  EXPECT_EQ(ram.U32(work + 1876), 7u) << "the fly-in over";
  EXPECT_EQ(ram.F32(work + 1864), 1.0f) << "the card fully open";
  // The map at rest: twice its size, entry 0's anchor (2000, 1500) at the
  // strip's cursor (5152 - 160 x 4 + 128 = 4640, 3152), so its top left
  // corner at (4640 - 2 x 2000, 3152 - 2 x 1500) / 16 = (40, 9.5): texel
  // rows start on pixel row 10, two pixels a texel. The corner's 8 x 8
  // texel checker squares are CLUT entries 1 and 2, the rest of the map
  // entry 0; left of and above the map the page is black.
  const Picture picture = ShotAgainstGolden(page.run, "program_mission_select.png");
  ASSERT_GT(picture.width, 0);
  const Rgb map{0x00, 0x20, 0x60}, one{0xE0, 0x80, 0x20}, two{0xC0, 0xC0, 0xC0}, black{0, 0, 0};
  const HandPixel pixels[] = {
      {"square (0, 0)", 48, 17, one},   {"square (1, 0)", 64, 17, two}, {"square (0, 1)", 48, 33, two},
      {"square (7, 3)", 160, 65, one},  {"square (7, 2)", 160, 49, two}, {"past the corner", 184, 17, map},
      {"below the corner", 48, 90, map}, {"behind the card", 500, 300, map}, {"left of the map", 20, 300, black},
      {"above the map", 300, 5, black},
  };
  ExpectHandPixels(picture, pixels);
}

TEST(FrontEndProgram, TheMissionSelectStripStartsAFreeFlight) {
  CORVANEL_REQUIRE_DISPLAY();
  TempDir dir;
  const PageRun page = RunToDump(dir, kMissionSelectPad, 0x10BD68, 100, 1400);
  ASSERT_TRUE(page.run.ok);
  const RamDump& ram = page.ram;
  EXPECT_EQ(page.Step(), 11u) << "in play";
  const std::uint32_t mission = ram.U32(0x4104A4u);
  EXPECT_EQ(ram.U8(mission + 39), 4u);
  EXPECT_EQ(ram.U8(mission + 41), 2u) << "free flight";
  EXPECT_EQ(ram.U8(mission + 37), 1u);
  EXPECT_EQ(ram.U8(mission + 0), 2u);
  EXPECT_EQ(ram.U8(mission + 42), 0u) << "no title card";
  // The stopped menu music let the aircraft's sound bank load.
  EXPECT_EQ(ram.U32(0x2A1938u), 8u);
  // Below the dome's top edge the view is the colour the disc's sky record
  // gives every band.
  const Picture picture = ShotAgainstGolden(page.run, "program_flight.png");
  ASSERT_GT(picture.width, 0);
  EXPECT_EQ(PixelAt(picture, 256, 300), (Rgb{0x40, 0x80, 0xC0}));
}

// The game disc's guest data become the executable's segments: no two may
// share an address, or one would silently overwrite the other.
TEST(FrontEndProgram, TheGameDiscsGuestDataDoNotOverlap) {
  std::vector<GuestRegion> regions = MakeSyntheticGameDisc().guest_data;
  std::sort(regions.begin(), regions.end(),
            [](const GuestRegion& a, const GuestRegion& b) { return a.address < b.address; });
  for (std::size_t i = 1; i < regions.size(); ++i) {
    EXPECT_LE(regions[i - 1].address + regions[i - 1].bytes.size(), regions[i].address)
        << std::hex << regions[i - 1].address << " and " << regions[i].address;
  }
}

}  // namespace
}  // namespace tavo::test
