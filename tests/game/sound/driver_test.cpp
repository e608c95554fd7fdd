// The SOUND driver client over the real SOUND service: the exchange and its
// reply walk, the send buffer's limits, the voice states taken from the
// reply, the master volume command, and the start-up without a service.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "child_process.h"
#include "dma.h"
#include "game_runtime.h"
#include "log_lines.h"
#include "sce_runtime.h"
#include "sound/sound.h"
#include "sound_fixture.h"

namespace tavo::game {
namespace driver_test {
namespace {

class DriverTest : public test::SoundLayerTest {
 protected:
  std::uint32_t Control() { return ReadU32(0x4117FC); }
  std::uint32_t WriteOffset() { return ReadU32(Control() + 20); }
  std::uint32_t QueuedCount() { return ReadU32(Control() + 0); }
};

TEST_F(DriverTest, StartsOnceAndExchangesEveryFrameWithTheRepliesReadAFrameLater) {
  StartDriver();
  EXPECT_EQ(Control(), 0x33E558u);
  EXPECT_NE(ReadU32(0x33E558 + 88), 0u);
  EXPECT_EQ(ReadU32(0x425000 + 4), 0u) << "the first message carries the init word";

  // An empty frame still exchanges a count of 0 and gets records 10 and 15.
  WriteU32(0x410CFC, 99);
  EXPECT_EQ(UpdateSoundDriver(), 1);
  EXPECT_EQ(ReadU32(0x410D0C), 1u);
  EXPECT_EQ(ReadU32(0x425000), 0u);
  EXPECT_EQ(ReadU32(0x429800 + 4), 10u);
  EXPECT_EQ(ReadU32(0x429800 + 16), 15u);
  EXPECT_EQ(ReadU32(0x410CFC), 99u) << "the reply is read at the next frame";

  // A reverb mode and an output mode: their echoes come in the next reply.
  InitReverb();
  SetSoundOutputMode(2);
  EXPECT_EQ(QueuedCount(), 3u);
  UpdateSoundDriver();
  EXPECT_EQ(ReadU32(0x410CFC), 0u);
  UpdateSoundDriver();
  EXPECT_EQ(ReadU32(0x410CFC), 2u);
  // The lowest work-area start of both cores: core 0 keeps its default.
  EXPECT_EQ(ReadU32(0x410D08), 0x1DFFF0u);
  EXPECT_EQ(mixer_->ReverbCore(1).mode, 2u);
  EXPECT_EQ(mixer_->ReverbCore(1).depth_left, 10000);
}

TEST_F(DriverTest, TheSendBufferRefusesWhatDoesNotFitForTheFrame) {
  StartDriver();
  std::uint32_t request = 0x500000;
  WriteU32(request, 4);  // a stop of voice 0
  for (int i = 0; i < 127; ++i) ASSERT_EQ(QueueSoundRequest(request), 1) << i;
  EXPECT_EQ(WriteOffset(), 4u + 127 * 72);
  EXPECT_EQ(QueueSoundRequest(request), -1) << "the 128th request";
  EXPECT_EQ(QueueSpuTransfer(0x1000, 0x5A10, 16), -1) << "refused with 64 bytes left";
  SetMasterVolumeLevels(1, 255, 255);
  EXPECT_EQ(WriteOffset(), 4u + 127 * 72 + 12) << "a 12-byte command still fits";
  EXPECT_EQ(QueuedCount(), 128u);

  // With 60 bytes left the transfer is refused although it takes 20.
  UpdateSoundDriver();
  WriteU32(Control() + 20, 9216 - 60);
  EXPECT_EQ(QueueSpuTransfer(0x1000, 0x5A10, 16), -1);
  WriteU32(Control() + 20, 9216 - 71);
  EXPECT_EQ(QueueSpuTransfer(0x1000, 0x5A10, 16), -1);
  WriteU32(Control() + 20, 9216 - 72);
  EXPECT_EQ(QueueSpuTransfer(0x1000, 0x5A10, 16), 2) << "ids follow the last one issued (1 at start)";

  // A command that ends exactly at the buffer's end (9216 bytes) fits; the
  // write offset is control block (0x33E558) +20.
  struct Fit {
    std::uint32_t size;
    std::function<std::int32_t()> queue;
  } fits[] = {
      {12, [&] { return QueueSoundCommand12(request); }},
      {16, [&] { return QueueSoundCommand16(request); }},
      {72, [&] { return QueueSoundRequest(request); }},
  };
  for (const Fit& f : fits) {
    SCOPED_TRACE(f.size);
    WriteU32(0x33E558 + 20, 9216 - f.size + 1);
    EXPECT_EQ(f.queue(), -1);
    WriteU32(0x33E558 + 20, 9216 - f.size);
    EXPECT_EQ(f.queue(), 1);
    EXPECT_EQ(ReadU32(0x33E558 + 20), 9216u);
  }
  WriteU32(0x33E558 + 20, 9216 - 7);
  SetSoundOutputMode(1);
  EXPECT_EQ(ReadU32(0x33E558 + 20), 9216u - 7) << "the output mode needs 8 bytes";
  WriteU32(0x33E558 + 20, 9216 - 8);
  SetSoundOutputMode(1);
  EXPECT_EQ(ReadU32(0x33E558 + 20), 9216u);
}

// The commands that are not about single voices, read back from send
// buffer 0 (0x425000: the count word, then the commands from +4), over a
// volume curve whose levels all differ (level k at 0x42A6E6 - 2k).
TEST_F(DriverTest, CommandsAreBuiltIntoTheSendBufferWithTheirFields) {
  StartDriver();
  auto curve = [](std::int32_t k) { return static_cast<std::int16_t>(3 + 7 * k); };
  for (std::int32_t k = 0; k < 256; ++k) WriteU16(0x42A6E6 - 2 * static_cast<std::uint32_t>(k), curve(k));
  // Levels outside 0..255 read the table's ends, nothing beside it.
  WriteU16(0x42A6E6 - 2 * 256, 0x1111);
  WriteU16(0x42A6E6 + 2, 0x2222);
  EXPECT_EQ(VolumeCurveValue(256), curve(255));
  EXPECT_EQ(VolumeCurveValue(-1), curve(0));
  SetPcmInputVolume(1, 0, 255);
  SetPcmInputVolume(0, -255, 300);
  SetReverbMode(1, 5);
  SetReverbDepth(0, -3, 12345);
  SetSoundOutputMode(2);
  EXPECT_EQ(QueueSpuTransfer(0x12340, 0x5A10, 0x800), 2);
  EXPECT_EQ(ReadU32(0x33E558 + 40), 2u) << "the last transfer id issued";
  EXPECT_EQ(ReadU32(0x33E558 + 20), 88u);
  EXPECT_EQ(ReadU32(0x33E558 + 0), 6u);
  auto s16 = [&](std::uint32_t a) { return static_cast<std::int16_t>(ReadU16(a)); };
  constexpr std::uint32_t b = 0x425000;
  // PCM input volumes: the curve values unscaled, a level of 0 is C(0).
  EXPECT_EQ(ReadU32(b + 4), 13u);
  EXPECT_EQ(ReadU8(b + 8), 1);
  EXPECT_EQ(s16(b + 10), curve(0));
  EXPECT_EQ(s16(b + 12), curve(255));
  EXPECT_EQ(ReadU32(b + 16), 13u);
  EXPECT_EQ(ReadU8(b + 20), 0);
  EXPECT_EQ(s16(b + 22), -curve(255));
  EXPECT_EQ(s16(b + 24), curve(255));
  // Master volume: C(v) x 0x3FFF / 0x7FFF, truncated toward zero (C(1) = 10
  // gives 4 where a divisor of 0x7FFE would give 5); a level of 0 is C(0).
  MakeMasterVolumeCommand(1, 0, -1, 0x500000);
  EXPECT_EQ(s16(0x500000 + 6), 1);
  EXPECT_EQ(s16(0x500000 + 8), -4);
  MakeMasterVolumeCommand(1, 1, 0, 0x500000);
  EXPECT_EQ(s16(0x500000 + 6), 4);
  // Reverb mode: 16 bytes, the mode at +8.
  EXPECT_EQ(ReadU32(b + 28), 6u);
  EXPECT_EQ(ReadU8(b + 32), 1);
  EXPECT_EQ(ReadU32(b + 36), 5u);
  // Reverb depth: 16 bytes, the sides at +12 and +14.
  EXPECT_EQ(ReadU32(b + 44), 7u);
  EXPECT_EQ(ReadU8(b + 48), 0);
  EXPECT_EQ(s16(b + 56), -3);
  EXPECT_EQ(s16(b + 58), 12345);
  // Output mode: 8 bytes.
  EXPECT_EQ(ReadU32(b + 60), 14u);
  EXPECT_EQ(ReadU32(b + 64), 2u);
  // Transfer: 20 bytes.
  EXPECT_EQ(ReadU32(b + 68), 10u);
  EXPECT_EQ(ReadU32(b + 72), 0x12340u);
  EXPECT_EQ(ReadU32(b + 76), 0x5A10u);
  EXPECT_EQ(ReadU32(b + 80), 0x800u);
  EXPECT_EQ(ReadU32(b + 84), 2u);
  // The exchange writes the count into word 0 and starts buffer 1 empty.
  UpdateSoundDriver();
  EXPECT_EQ(ReadU32(b), 6u);
  EXPECT_EQ(ReadU32(0x33E558 + 28), 1u);
  EXPECT_EQ(ReadU32(0x33E558 + 32), 0u);
  EXPECT_EQ(ReadU32(0x33E558 + 20), 4u);
  EXPECT_EQ(ReadU32(0x33E558 + 0), 0u);

  // Into send buffer 1 (0x427400): the depths of both cores cleared, then
  // the start-up reverb: mode 2 and depth 10000 on both sides of core 1.
  constexpr std::uint32_t b1 = 0x427400;
  for (std::uint32_t a = b1 + 4; a < b1 + 4 + 64; a += 4) WriteU32(a, 0xA5A5A5A5u);
  ClearReverbDepths();
  InitReverb();
  std::vector<std::uint32_t> words;
  for (std::uint32_t i = 0; i < 16; ++i) words.push_back(ReadU32(b1 + 4 + 4 * i));
  EXPECT_EQ(words, (std::vector<std::uint32_t>{7, 0, 0, 0, 7, 1, 0, 0, 6, 1, 2, 0, 7, 1, 0, 10000u | (10000u << 16)}));

  // The next exchange sends buffer 1 and makes buffer 0 current again.
  UpdateSoundDriver();
  EXPECT_EQ(ReadU32(b1), 4u);
  EXPECT_EQ(ReadU32(0x33E558 + 28), 0u);
  EXPECT_EQ(ReadU32(0x33E558 + 32), 1u);

  // The PCM half, the init word and the volume curve's 512 bytes at their
  // places.
  WriteU32(0x33E558 + 48, 1);
  EXPECT_EQ(GetPcmInputHalf(), 1u);
  SetSoundDriverInitWord(0x1234);
  EXPECT_EQ(ReadU32(0x33E558 + 36), 0x1234u);
  for (std::uint32_t i = 0; i < 514; ++i) WriteU8(0x500100 + i, static_cast<std::uint8_t>(i * 7 + 1));
  WriteU8(0x42A4E8 + 512, 0xEE);
  LoadVolumeCurve(0x500100);
  for (std::uint32_t i = 0; i < 512; ++i) ASSERT_EQ(ReadU8(0x42A4E8 + i), static_cast<std::uint8_t>(i * 7 + 1)) << i;
  EXPECT_EQ(ReadU8(0x42A4E8 + 512), 0xEE);
}

// The first InitSoundDriver sets up the sound tables over what was there:
// each of the 48 voice records (0x424250 + 72 v) names its voice at +14,
// every voice state (0x424FD0 + v) is free, the 16 category volumes
// (0x42CA50) are 1.0, the end of the banks' sound RAM (0x411800) is the
// first bank address (0x410D04), no bank is registered (count 0x33E190, ids
// 0x33E298 of -1, addresses 0x33E214 of 0). Later calls leave them alone.
TEST_F(DriverTest, TheFirstInitSetsUpTheSoundTables) {
  for (std::uint32_t v = 0; v < 48; ++v) {
    WriteU8(0x424250 + 72 * v + 14, 0xEE);
    WriteU8(0x424FD0 + v, 4);
  }
  for (std::uint32_t c = 0; c < 17; ++c) WriteF32(0x42CA50 + 4 * c, 0.25f);
  for (std::uint32_t a = 0; a < 33; ++a) {
    WriteU16(0x33E298 + 2 * a, 7);
    WriteU32(0x33E214 + 4 * a, 0x9000);
  }
  WriteU32(0x33E190, 5);
  WriteU32(0x410D04, 0x6000);
  ASSERT_EQ(InitSoundDriver(), 0);
  EXPECT_EQ(ReadU32(0x410D10), 1u);
  for (std::uint32_t v = 0; v < 48; ++v) {
    EXPECT_EQ(ReadU8(0x424250 + 72 * v + 14), v) << v;
    EXPECT_EQ(ReadU8(0x424FD0 + v), 0) << v;
  }
  for (std::uint32_t c = 0; c < 16; ++c) EXPECT_EQ(ReadF32(0x42CA50 + 4 * c), 1.0f) << c;
  EXPECT_EQ(ReadF32(0x42CA50 + 64), 0.25f);
  EXPECT_EQ(ReadU32(0x411800), 0x6000u);
  EXPECT_EQ(ReadU32(0x33E190), 0u);
  for (std::uint32_t a = 0; a < 32; ++a) {
    EXPECT_EQ(ReadU16(0x33E298 + 2 * a), 0xFFFF) << a;
    EXPECT_EQ(ReadU32(0x33E214 + 4 * a), 0u) << a;
  }
  EXPECT_EQ(ReadU16(0x33E298 + 64), 7) << "nothing past the 32 slots";

  WriteU8(0x424FD0 + 3, 1);
  WriteF32(0x42CA50 + 8, 0.5f);
  WriteU32(0x33E190, 2);
  EXPECT_EQ(InitSoundDriver(), 1);
  EXPECT_EQ(ReadU8(0x424FD0 + 3), 1);
  EXPECT_EQ(ReadF32(0x42CA50 + 8), 0.5f);
  EXPECT_EQ(ReadU32(0x33E190), 2u);
}

// The start writes every field of the control block (0x33E558) over what
// was there, the block's address into 0x4117FC and the init word into the
// first message; the state word 0x410CF8 makes it happen once.
TEST_F(DriverTest, TheStartSetsEveryFieldOfTheControlBlock) {
  for (std::uint32_t a = 0x33E558; a < 0x33E558 + 52; a += 4) WriteU32(a, 0x5A5A5A5Au);
  WriteU32(0x425000, 0x5A5A5A5Au);
  WriteU32(0x429800, 0x5A5A5A5Au);
  ASSERT_EQ(StartSoundDriver(0x33E558, 0x425000, 0x429800, 0x33E5B8, 0x1C0000), 0);
  EXPECT_EQ(ReadU32(0x4117FC), 0x33E558u);
  EXPECT_EQ(ReadU32(0x410CF8), 1u);
  std::vector<std::uint32_t> fields;
  for (std::uint32_t a = 0x33E558; a < 0x33E558 + 52; a += 4) fields.push_back(ReadU32(a));
  EXPECT_EQ(fields, (std::vector<std::uint32_t>{0, 0x425000, 0x425000 + 9216, 0x429800, 0x429800 + 1536, 4, 0x33E5B8,
                                                0, 1, 0x1C0000, 1, 1, 0}));
  EXPECT_NE(ReadU32(0x33E558 + 88), 0u) << "bound";
  EXPECT_EQ(ReadU32(0x425000), 0u) << "the first message's count";
  EXPECT_EQ(ReadU32(0x429800), 2u) << "the reset's reply in receive buffer 0: two records";
  EXPECT_EQ(ReadU32(0x425000 + 4), 0x1C0000u) << "the first message carries the init word";
  EXPECT_EQ(StartSoundDriver(0x33E558, 0x425000, 0x429800, 0x33E5B8, 0), 1);
  EXPECT_EQ(ReadU32(0x33E558 + 36), 0x1C0000u);
}

// The reply walk (reply in receive buffer 0 at 0x429800: the count, then
// 12-byte records): records 1-4 and 7-9 are skipped, 6 gives the reverb
// start (0x410D08), 10 the transfer done (control block 0x33E558 +44) and
// the PCM half (+48), 15 the voice states and the output mode (0x410CFC)
// and ends the walk; any other kind is counted but not skipped.
TEST_F(DriverTest, TheReplyWalkFilesEachRecordKind) {
  StartDriver();
  UpdateSoundDriver();  // the reply to read is in receive buffer 0
  auto read = [&](std::uint32_t count) {
    WriteU32(0x429800, count);
    WriteU32(0x410D0C, 1);
    WriteU32(0x33E558 + 32, 0);
    WriteU32(0x410D08, 0x1DFFF0);
    WriteU32(0x33E558 + 44, 1);
    WriteU32(0x33E558 + 48, 0);
    WriteU32(0x410CFC, 99);
    UpdateSoundDriver();
  };
  auto walk = [&](std::uint32_t count, const std::vector<std::uint32_t>& kinds) {
    for (std::uint32_t i = 0; i < kinds.size(); ++i)
      WriteWords(0x429800 + 4 + 12 * i, {kinds[i], 0x100 * (i + 1), i + 1});
    read(count);
  };
  // Records 6 and 10 past every skipped kind, then 15.
  walk(10, {1, 2, 3, 4, 7, 8, 9, 6, 10, 15});
  EXPECT_EQ(ReadU32(0x410D08), 0x800u);
  EXPECT_EQ(ReadU32(0x33E558 + 44), 0x900u);
  EXPECT_EQ(ReadU32(0x33E558 + 48), 9u);
  EXPECT_EQ(ReadU32(0x410CFC), 0xA00u);
  // Record 15 is the last: the count does not walk past it.
  walk(3, {15, 6, 10});
  EXPECT_EQ(ReadU32(0x410CFC), 0x100u);
  EXPECT_EQ(ReadU32(0x410D08), 0x1DFFF0u);
  EXPECT_EQ(ReadU32(0x33E558 + 44), 1u);
  // Kinds that are not known hold the walk where they are.
  for (std::uint32_t kind : {0u, 5u, 11u, 14u, 16u}) {
    SCOPED_TRACE(kind);
    walk(2, {kind, 6});
    EXPECT_EQ(ReadU32(0x410D08), 0x1DFFF0u);
  }
  // The count is bounded by the 128 records the 1536-byte buffer holds: the
  // 128th is read, a record right after them (in receive buffer 1) is not.
  for (std::uint32_t i = 0; i < 127; ++i) WriteWords(0x429800 + 4 + 12 * i, {1, 0, 0});
  WriteWords(0x429800 + 4 + 12 * 127, {6, 0x5555, 0});
  WriteWords(0x429800 + 4 + 12 * 128, {6, 0x4444, 0});
  read(1000);
  EXPECT_EQ(ReadU32(0x410D08), 0x5555u);

  // An exchange that fails (the client at control block +52 unbound: its
  // server word +16 cleared) leaves no reply pending after the walk.
  WriteU32(0x33E558 + 52 + 16, 0);
  read(0);
  EXPECT_EQ(ReadU32(0x410D0C), 0u);
}

TEST_F(DriverTest, TheReplysVoiceStatesKeepReservedVoicesAndLoopingOnes) {
  StartDriver();
  UpdateSoundDriver();  // the reply to read is in receive buffer 0
  const std::uint32_t reply = 0x429800;
  WriteWords(reply, {1, 15, 1});
  struct Case {
    std::uint8_t before, reported, flags, after;
  } cases[] = {
      {3, 1, 0, 1},
      {3, 0, 0, 3},  // reserved this frame: the reply predates its key-on
      {1, 0, 0, 0},
      {0, 4, 1, 1},  // looping and still audible after release
      {1, 4, 0, 4},
      {1, 0, 1, 1},
  };
  for (std::uint32_t v = 0; v < std::size(cases); ++v) {
    WriteU8(0x424FD0 + v, cases[v].before);
    WriteU8(reply + 12 + v, cases[v].reported);
    WriteU8(0x424250 + 72 * v + 28, cases[v].flags);
  }
  WriteU32(0x410D0C, 1);
  WriteU32(Control() + 32, 0);
  UpdateSoundDriver();
  for (std::uint32_t v = 0; v < std::size(cases); ++v)
    EXPECT_EQ(ReadU8(0x424FD0 + v), cases[v].after) << "voice " << v;
}

TEST_F(DriverTest, MasterVolumeAndPcmInputFollowTheVolumeCurve) {
  WriteU16(0x42A6E6 - 2 * 255, 0x7FFF);
  constexpr std::uint32_t kCommand = 0x500000;
  struct Case {
    std::int32_t left, right;
    std::int16_t wrote_left, wrote_right;
  } cases[] = {
      {255, -255, 0x3FFF, -0x3FFF},
      {400, -400, 0x3FFF, -0x3FFF},  // levels past 255 count as 255
      {100, 0, static_cast<std::int16_t>(Curve(100) * 0x3FFF / 0x7FFF), 0},
  };
  for (const Case& c : cases) {
    MakeMasterVolumeCommand(1, c.left, c.right, kCommand);
    EXPECT_EQ(ReadU32(kCommand), 11u);
    EXPECT_EQ(ReadU8(kCommand + 4), 1);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kCommand + 6)), c.wrote_left) << c.left;
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kCommand + 8)), c.wrote_right) << c.right;
  }
  StartDriver();
  SetMasterVolumeLevels(0, 255, -100);
  SetPcmInputVolume(0, 200, -10);
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->PcmInput().volume_left, Curve(200));
  EXPECT_EQ(mixer_->PcmInput().volume_right, -Curve(10));
}

// Without the SOUND and VAG services the start-up neither spins nor hangs
// the main loop's ticks: every failed bind ends the frame, and after a
// bounded number of frames the game goes on silent. Run in a child so that a
// start-up that never returns fails on the time limit.
TEST_F(DriverTest, WithoutTheServicesTheStartUpEndsEachTryInAFrameAndGoesOnSilent) {
  const test::ChildResult child = test::RunInChild(
      [] {
        sce::SceRuntime::Instance().rpc_services.clear();
        sce::GameRuntime& game = sce::GameRuntime::Instance();
        static bool done = false;
        game.Start([] {
          while (InitSoundDriver() == 0) {
          }
          InitStreams();
          UpdateSoundDriver();
          UpdateStreams();
          done = true;
          for (;;) sce::WaitVblankField(0);
        });
        int ticks = 0;
        while (!done && ticks < 10 * static_cast<int>(kSoundBindFrames)) {
          if (!game.Advance(1)) _exit(3);
          ++ticks;
        }
        const bool silent = test::CountLogLines("the SOUND service did not answer") == 1 &&
                            test::CountLogLines("the VAG service did not answer") == 1 &&
                            guest::LoadU32(0x410D0C) == 0 && guest::LoadU32(0x410CF8) == 1;
        // Each service's tries take one frame each (the last try does not
        // wait), and the stream start-up one more frame between its calls.
        const bool bounded = ticks == 2 * static_cast<int>(kSoundBindFrames - 1) + 1;
        game.Stop();
        _exit(!done ? 4 : !silent ? 5 : !bounded ? 6 : 0);
      },
      60);
  EXPECT_FALSE(child.timed_out) << "the start-up spun without ending its frames";
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 0) << "3: game thread ended, 4: not done, 5: not silent, 6: frames not bounded";
}

}  // namespace
}  // namespace driver_test
}  // namespace tavo::game
