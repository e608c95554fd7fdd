/*
 * Checks which pad state is published for a tick when it comes from a button script, live devices,
 * an input log or a PCSX2 recording, and that a recorded log plays back the same. The fixture
 * tests configure one source, publish a tick and then read the result for port index 0 or 1. Input
 * files are built byte by byte here, so the tests pin the file layouts without relying on the code
 * that writes them. Button words are active low: a cleared bit is a held button and 0xFFFF means
 * none. Log checks mostly compare counts taken before and after a call, because lines from earlier
 * steps may still be in the log.
 */
#include "pad_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "sce_runtime.h"
#include "session_log.h"
#include "temp_dir.h"
#include "translated_registry.h"

namespace tavo::platform {
namespace pad_source_test {
namespace {

// Counts matching lines, not matches: each line adds 0 or 1, so a line holding the text twice
// still counts once.
int CountLog(const std::string& text) {
  int n = 0;
  for (const std::string& line : RecentLogLines(kLogRingLines)) n += line.find(text) != std::string::npos;
  return n;
}

// Binary mode keeps Windows from turning a 0x0A byte into two bytes, which would shift every
// offset after it. The stream closes on return, so the file can be opened by a reader straight
// after the call.
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An input-log record made by hand: port 1 with `mode` and `buttons`, the
// first axis byte set to `axis`; port 2 not connected.
void AppendLogRecord(std::vector<std::uint8_t>& file, std::uint64_t tick, std::uint8_t mode, std::uint16_t buttons,
                     std::uint8_t axis) {
  // 46 bytes are an 8-byte tick and two 19-byte pads: mode at 0, buttons at 1, four axes at 3 and
  // twelve pressures at 7. Port 1 therefore starts at 8 and port 2 at 27.
  std::uint8_t r[46] = {};
  // The tick is stored lowest byte first: 300 becomes 0x2C, 0x01 and six zeros.
  for (int i = 0; i < 8; ++i) r[i] = static_cast<std::uint8_t>(tick >> (8 * i));
  r[8] = mode;
  r[9] = static_cast<std::uint8_t>(buttons);
  r[10] = static_cast<std::uint8_t>(buttons >> 8);
  r[11] = axis;
  r[12] = r[13] = r[14] = 0x7F;
  // Port 2 gets released buttons and centred axes, while its mode byte r[27] stays 0, which is
  // what makes it read as not connected.
  r[28] = r[29] = 0xFF;
  r[30] = r[31] = r[32] = r[33] = 0x7F;
  file.insert(file.end(), r, r + 46);
}

// A .p2m2 of `frames` frames; frame i has port 1 buttons 0xFFFF ^ (i + 1) and
// its first pressure byte i.
std::vector<std::uint8_t> MakeP2m2(std::uint32_t frames, std::uint8_t version = 1, bool save_state = false,
                                   std::uint32_t announced = UINT32_MAX) {
  // The header takes 570 bytes, so frame 0 starts at offset 570. Fields that are not set below
  // stay zero.
  std::vector<std::uint8_t> file(570, 0);
  file[0] = version;
  // Copies the 11 characters without a terminator; the zero fill behind them ends the name.
  std::memcpy(&file[306], "FLIGHT TEST", 11);
  // UINT32_MAX stands for "not given" and makes the header announce the real count. Another value
  // lets the header disagree with the frames that follow.
  const std::uint32_t total = announced == UINT32_MAX ? frames : announced;
  for (int i = 0; i < 4; ++i) file[561 + i] = static_cast<std::uint8_t>(total >> (8 * i));
  file[569] = save_state ? 1 : 0;
  for (std::uint32_t f = 0; f < frames; ++f) {
    std::uint8_t frame[36] = {};
    // Frame 0 gives 0xFFFE and frame 99 gives 0xFF9B. Since f + 1 is not zero in these short
    // files, a played frame can't be mistaken for the neutral 0xFFFF.
    const std::uint16_t buttons = static_cast<std::uint16_t>(0xFFFF ^ (f + 1));
    frame[0] = static_cast<std::uint8_t>(buttons);
    frame[1] = static_cast<std::uint8_t>(buttons >> 8);
    frame[2] = frame[3] = frame[4] = frame[5] = 0x7F;
    frame[6] = static_cast<std::uint8_t>(f);
    // The second half of the 36 bytes, from 18 on, is port 2; only its buttons are set to
    // released.
    frame[18] = frame[19] = 0xFF;
    file.insert(file.end(), frame, frame + 36);
  }
  return file;
}

class PadSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_.Reset();
    source_.SetDevices(nullptr);
    // Only the root is filled in. Input recordings go to the "inputs" folder below it.
    paths_.root = dir_.path();
  }
  void TearDown() override { source_.Reset(); }

  // Declared first so that it is destroyed last: the folder outlives the source, which may have a
  // recording open in it.
  tavo::test::TempDir dir_{"corvanel-pads"};
  Paths paths_;
  PadSource source_;
};

TEST(PadScript, ReadsGoodItemsInOrderAndWarnsAboutTheRest) {
  const int before_bad = CountLog("--pad-script: cannot read 'nocolon'");
  const int before_unknown = CountLog("--pad-script: cannot read '30:Cross'");
  // The entries keep the order of the text, with 5 and 7 after 20, and are not sorted by tick.
  // "30:Cross" is refused because button names are case-sensitive.
  const auto entries = ParsePadScript("10:cross,nocolon,20:start,30:Cross,5:select,7:square");
  ASSERT_EQ(entries.size(), 4u);
  // The masks have the pressed bit set, the reverse of the published word: 1 << 14 here is
  // published as 0xBFFF.
  const std::pair<std::uint64_t, std::uint16_t> expected[] = {{10, 1 << 14}, {20, 1 << 3}, {5, 1 << 0}, {7, 1 << 15}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].tick, expected[i].first) << i;
    EXPECT_EQ(entries[i].button_mask, expected[i].second) << i;
  }
  EXPECT_EQ(CountLog("--pad-script: cannot read 'nocolon'"), before_bad + 1);
  EXPECT_EQ(CountLog("--pad-script: cannot read '30:Cross'"), before_unknown + 1);
}

// A tick too large for 64 bits would wrap round to an early tick and press
// the button at the start of the run: the item is refused instead.
TEST(PadScript, TicksBeyondSixtyFourBitsAreNotRead) {
  const std::string too_large = "18446744073709551616:cross";  // 2^64
  // This is 2^64 times 100000, so wrapped arithmetic would give tick 0 for it, just as for 2^64
  // itself. A check that only catches an overflow by one digit would not be enough.
  const std::string far_too_large = "1844674407370955161600000:up";
  const int before = CountLog("--pad-script: cannot read '" + too_large + "'");
  const int before_far = CountLog("--pad-script: cannot read '" + far_too_large + "'");
  // The first item is 2^64 - 1, the largest tick that fits, and has to be accepted right beside
  // the first one that is refused.
  const auto entries = ParsePadScript("18446744073709551615:start," + too_large + "," + far_too_large + ",3:l1");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].tick, UINT64_MAX);
  EXPECT_EQ(entries[0].button_mask, 1u << 3);
  EXPECT_EQ(entries[1].tick, 3u);
  EXPECT_EQ(CountLog("--pad-script: cannot read '" + too_large + "'"), before + 1);
  EXPECT_EQ(CountLog("--pad-script: cannot read '" + far_too_large + "'"), before_far + 1);
}

TEST_F(PadSourceTest, ScriptPressesEachButtonForSixTicksOverNeutralPads) {
  CommandLine cl;
  cl.pad_script = "10:cross,20:start";
  source_.Configure(cl, paths_);
  EXPECT_FALSE(source_.IsLive());
  // A press at tick 10 covers ticks 10 to 15 and is gone at 16; the one at 20 lasts until 25. The
  // rows sit on both sides of each edge.
  struct Case {
    std::uint64_t tick;
    std::uint16_t buttons;
  } cases[] = {{0, 0xFFFF}, {9, 0xFFFF},  {10, 0xBFFF}, {15, 0xBFFF}, {16, 0xFFFF},
               {19, 0xFFFF}, {20, 0xFFF7}, {25, 0xFFF7}, {26, 0xFFFF}};
  for (const Case& c : cases) {
    source_.Publish(c.tick);
    EXPECT_EQ(source_.Published(0).buttons, c.buttons) << "tick " << c.tick;
    // With nothing pressed at tick 0 the pad is still unconnected there, but at the later ticks it
    // is connected even while neutral.
    EXPECT_EQ(source_.Published(0).connected, c.tick == 0 ? 0 : 1) << "tick " << c.tick;
    EXPECT_EQ(source_.Published(1).connected, 0) << "tick " << c.tick;
  }
}

TEST_F(PadSourceTest, LivePadsCopyTheDevicesWithShoulderSwapPerPortAndScriptOnTop) {
  platform::PadState devices[2];
  devices[0].connected = 1;
  devices[0].buttons = static_cast<std::uint16_t>(0xFFFF & ~(1 << 10));  // L1 held
  devices[0].pressure[8] = 200;                                           // L1 pressure
  devices[0].digital_square = 1;
  devices[1].connected = 1;
  devices[1].buttons = static_cast<std::uint16_t>(0xFFFF & ~(1 << 9));  // R2 held
  devices[1].pressure[11] = 90;
  source_.SetDevices(devices);
  EXPECT_TRUE(source_.IsLive());

  source_.Publish(1);
  EXPECT_EQ(source_.Published(0).buttons, devices[0].buttons);
  EXPECT_EQ(source_.Published(1).buttons, devices[1].buttons);
  EXPECT_EQ(guest::GetPadExtraFlags()[0], 1);
  EXPECT_EQ(guest::GetPadExtraFlags()[1], 0);

  // The swap moves the button bit and its pressure together: bit 10 goes to bit 8, and the 200 in
  // pressure[8] goes to pressure[10], leaving 0 behind. It is set for port 1 only.
  source_.SetControlScheme(0, true);
  source_.Publish(2);
  EXPECT_EQ(source_.Published(0).buttons, 0xFFFF & ~(1 << 8));  // L1 became L2
  EXPECT_EQ(source_.Published(0).pressure[10], 200);
  EXPECT_EQ(source_.Published(0).pressure[8], 0);
  EXPECT_EQ(source_.Published(1).buttons, devices[1].buttons);  // port 2 keeps the classic scheme
}

TEST_F(PadSourceTest, InputLogReplayTakesTheLastRecordAtOrBeforeTheTick) {
  // The header is eight bytes, the magic "TVOI" and the version 1, and the first record follows
  // directly.
  std::vector<std::uint8_t> file = {'T', 'V', 'O', 'I', 1, 0, 0, 0};
  AppendLogRecord(file, 100, 1, 0xFFFE, 0x10);
  AppendLogRecord(file, 105, 3, 0xFFFD, 0x20);
  AppendLogRecord(file, 105, 1, 0xFFFB, 0x30);  // same tick: replaces the one before
  file.push_back(0x55);                          // a short last record is ignored
  WriteBytes(dir_ / "in.tvoi", file);
  CommandLine cl;
  cl.replay_input = (dir_ / "in.tvoi").string();
  source_.Configure(cl, paths_);
  EXPECT_FALSE(source_.IsLive());
  EXPECT_GE(CountLog("ticks (live devices ignored)"), 1);

  // Before the first record the pad is neutral but connected. Tick 104 still holds the record of
  // 100, and 105 takes the later of its two records. Tick 5000 keeps the last record, as an input
  // log has no end after which the pads go neutral.
  struct Case {
    std::uint64_t tick;
    std::uint8_t mode;
    std::uint16_t buttons;
    std::uint8_t axis;
  } cases[] = {{0, 1, 0xFFFF, 0x7F}, {99, 1, 0xFFFF, 0x7F}, {100, 1, 0xFFFE, 0x10},
               {104, 1, 0xFFFE, 0x10}, {105, 1, 0xFFFB, 0x30}, {5000, 1, 0xFFFB, 0x30}};
  for (const Case& c : cases) {
    source_.Publish(c.tick);
    EXPECT_EQ(source_.Published(0).connected, c.mode) << c.tick;
    EXPECT_EQ(source_.Published(0).buttons, c.buttons) << c.tick;
    EXPECT_EQ(source_.Published(0).axes[0], c.axis) << c.tick;
    EXPECT_EQ(source_.Published(1).connected, 0) << c.tick;
  }
}

TEST_F(PadSourceTest, UnreadableReplaysLeaveTheLivePadsInUse) {
  std::vector<std::uint8_t> wrong_version = {'T', 'V', 'O', 'I', 2, 0, 0, 0};
  // A complete record follows the header, so the version is the only reason to refuse this file.
  AppendLogRecord(wrong_version, 1, 1, 0, 0);
  WriteBytes(dir_ / "v2.tvoi", wrong_version);
  // One byte short of the 570-byte header. The fill value 1 also makes the version byte valid, so
  // only the length can be at fault.
  WriteBytes(dir_ / "short.p2m2", std::vector<std::uint8_t>(569, 1));
  WriteBytes(dir_ / "v2.p2m2", MakeP2m2(3, 2));
  struct Case {
    std::string input_log, p2m2, message;
  } cases[] = {
      {(dir_ / "v2.tvoi").string(), "", "cannot read the input log " + (dir_ / "v2.tvoi").string()},
      {(dir_ / "none.tvoi").string(), "", "cannot read the input log " + (dir_ / "none.tvoi").string()},
      {"", (dir_ / "none.p2m2").string(), ": cannot open the file"},
      {"", (dir_ / "short.p2m2").string(), ": file shorter than the header"},
      {"", (dir_ / "v2.p2m2").string(), ": file version 2 (only version 1 is supported)"},
  };
  for (const Case& c : cases) {
    // Drops what the previous case configured, so that IsLive() below answers for this file alone.
    source_.Reset();
    CommandLine cl;
    cl.replay_input = c.input_log;
    cl.replay_p2m2 = c.p2m2;
    const int before = CountLog(c.message);
    source_.Configure(cl, paths_);
    EXPECT_TRUE(source_.IsLive()) << c.message;
    EXPECT_EQ(CountLog(c.message), before + 1) << c.message;
  }
}

TEST_F(PadSourceTest, RecordingReplayFollowsTheOffsetAndEndsOnceWithNeutralPads) {
  WriteBytes(dir_ / "rec.p2m2", MakeP2m2(100, 1, true));
  struct Case {
    std::int32_t offset;
    std::uint64_t tick;
    std::uint16_t buttons;  // port 1; 0xFFFF for neutral
    int ended_lines;        // "ended" lines of this run after this tick
  };
  // The frame played is tick + offset. With -5, tick 104 plays frame 99, the last of 100, and tick
  // 105 asks for frame 100, which ends the recording. The ticks jump, so the frame has to follow
  // from the tick and not from the number of Publish calls.
  const std::vector<std::vector<Case>> runs = {
      // Offset -5: ticks 1 to 4 neutral without the end line, tick 5 plays frame 0.
      {{-5, 1, 0xFFFF, 0}, {-5, 4, 0xFFFF, 0}, {-5, 5, 0xFFFE, 0}, {-5, 104, 0xFFFF ^ 100, 0}, {-5, 105, 0xFFFF, 1},
       {-5, 106, 0xFFFF, 1}},
      // Offset 0: tick 0 never plays frame 0; tick 99 gets the last frame, tick 100 ends it once.
      {{0, 0, 0xFFFF, 0}, {0, 1, 0xFFFF ^ 2, 0}, {0, 99, 0xFFFF ^ 100, 0}, {0, 100, 0xFFFF, 1}, {0, 150, 0xFFFF, 1}},
  };
  for (const auto& run : runs) {
    source_.Reset();
    CommandLine cl;
    cl.replay_p2m2 = (dir_ / "rec.p2m2").string();
    cl.p2m2_offset = run.front().offset;
    const int saved_state_notes = CountLog("game 'FLIGHT TEST', offset " + std::to_string(cl.p2m2_offset) +
                                           " (starts from a save state: not supported, input only)");
    source_.Configure(cl, paths_);
    EXPECT_EQ(CountLog("game 'FLIGHT TEST', offset " + std::to_string(cl.p2m2_offset) +
                       " (starts from a save state: not supported, input only)"),
              saved_state_notes + 1);
    // Taken again for each run, because the end line of the run before is still counted.
    const int ended_before = CountLog("PCSX2 recording ended at tick");
    for (const Case& c : run) {
      source_.Publish(c.tick);
      EXPECT_EQ(source_.Published(0).buttons, c.buttons) << "offset " << c.offset << " tick " << c.tick;
      EXPECT_EQ(source_.Published(0).connected, 1);  // replays publish port 1 connected, neutral or not
      EXPECT_EQ(source_.Published(1).connected, 0);
      EXPECT_EQ(CountLog("PCSX2 recording ended at tick"), ended_before + c.ended_lines)
          << "offset " << c.offset << " tick " << c.tick;
    }
  }
}

TEST_F(PadSourceTest, RecordingAnnouncingMoreFramesThanItHoldsIsCut) {
  // The header announces 50 frames but only 2 follow; the count has to come from the data, or
  // frame 2 would be read past the end.
  WriteBytes(dir_ / "cut.p2m2", MakeP2m2(2, 1, false, 50));
  Pcsx2Recording rec;
  std::string error;
  ASSERT_TRUE(rec.Load(dir_ / "cut.p2m2", error));
  EXPECT_EQ(rec.FrameCount(), 2u);
  EXPECT_EQ(rec.GameName(), "FLIGHT TEST");
  PadPair pair;
  EXPECT_TRUE(rec.FrameAt(1, pair));
  EXPECT_EQ(pair.first.pressure[0], 1);
  EXPECT_FALSE(rec.FrameAt(2, pair));
}

TEST_F(PadSourceTest, RecordedInputLogHoldsWhatWasPublishedAndReplaysIt) {
  platform::PadState devices[2];
  devices[0].connected = 1;
  devices[0].digital_square = 1;
  devices[0].buttons = static_cast<std::uint16_t>(0xFFFF & ~(1 << 11));  // R1
  devices[0].pressure[9] = 77;
  source_.SetDevices(devices);
  // The swap is on while recording, so the log has to hold the state after it: R1 on the device is
  // stored as R2.
  source_.SetControlScheme(0, true);
  CommandLine cl;
  cl.record_input = true;
  source_.Configure(cl, paths_);
  std::vector<platform::PadState> published;
  for (std::uint64_t tick = 0; tick <= 3; ++tick) {
    // Changed after SetDevices and still seen by the next Publish: the source reads the caller's
    // array each time, so the array has to stay alive while ticks are published.
    devices[0].axes[2] = static_cast<std::uint8_t>(tick * 10);
    source_.Publish(tick);
    // Tick 0 is kept as well, so that an index into this list equals the tick.
    published.push_back(source_.Published(0));
  }
  // Ends the log before it is read back, so that the size check sees all the records.
  source_.StopRecording();

  const auto file = tavo::test::ReadFileBytes(dir_ / "inputs" / "input.tvoi");
  ASSERT_EQ(file.size(), 8u + 3u * 46u);  // tick 0 is not recorded
  EXPECT_EQ(std::memcmp(file.data(), "TVOI\x01\0\0\0", 8), 0);
  EXPECT_EQ(file[8], 1);                                     // first record: tick 1
  // Bit 0 is the connection and bit 1 the digital-square flag, so both together give 3.
  EXPECT_EQ(file[8 + 8], 3);                                 // connected with the digital-square flag
  EXPECT_EQ(file[8 + 9] | (file[8 + 10] << 8), 0xFFFF & ~(1 << 9));  // swapped: R2
  EXPECT_EQ(file[8 + 11 + 2], 10);                           // left X of tick 1

  source_.Reset();
  CommandLine replay;
  replay.replay_input = (dir_ / "inputs" / "input.tvoi").string();
  source_.Configure(replay, paths_);
  for (std::uint64_t tick = 1; tick <= 3; ++tick) {
    source_.Publish(tick);
    // The logged state is already swapped, so equality also shows that the replay does not apply
    // the swap a second time.
    EXPECT_TRUE(source_.Published(0) == published[tick]) << tick;
  }
}

TEST_F(PadSourceTest, RecordingIntoAnUnwritableFolderIsLoggedAndTheRunGoesOn) {
  // A plain file in the folder's place makes creating it fail whatever rights the user running the
  // tests has.
  WriteBytes(dir_ / "inputs", {1});  // a file where the folder should be
  const int before = CountLog("cannot write the input log");
  CommandLine cl;
  cl.record_input = true;
  source_.Configure(cl, paths_);
  EXPECT_EQ(CountLog("cannot write the input log"), before + 1);
  source_.Publish(1);
  EXPECT_TRUE(source_.IsLive());
}

TEST_F(PadSourceTest, InstalledSourceAnswersThePadCallbackForPortAndOne) {
  CommandLine cl;
  cl.pad_script = "0:circle";
  source_.Configure(cl, paths_);
  InstallPadSource(source_);
  auto& callback = sce::SceRuntime::Instance().pad_callback;
  ASSERT_TRUE(callback);
  EXPECT_EQ(callback(0).buttons, 0xFFFF & ~(1 << 13));  // tick 0 published at install
  EXPECT_EQ(callback(0).connected, 1);
  EXPECT_EQ(callback(3).connected, 0);  // port 3 & 1: port 1
  // The runtime is shared by the whole process and outlives this fixture's source, so the callback
  // must not stay installed after the test.
  callback = nullptr;
}

}  // namespace
}  // namespace pad_source_test
}  // namespace tavo::platform
