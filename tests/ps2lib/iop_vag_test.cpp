// The VAG stream service over a real mixer: the stream voices play their
// double buffers and every crossing of slot 1's second voice into the other
// half raises core 1's interrupt, in which the service refills the halves
// from IOP RAM. The tests count those interrupts as the game would see them
// in the status block.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "iop_services.h"
#include "log_lines.h"
#include "spu_mixer.h"

namespace tavo::platform::iop {
namespace iop_vag_test {
namespace {

using audio::SpuMixer;

struct VagCommand {
  std::uint32_t command, channel, total, channels, pitch;
};

class VagServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MarkLog();
    // IOP RAM with a pattern everywhere but the two silent blocks.
    for (std::size_t i = 0; i < iop.size(); ++i) iop[i] = static_cast<std::uint8_t>(1 + (i * 7 + (i >> 8)) % 255);
    std::fill(iop.begin() + 0x8DA40, iop.begin() + 0x8DBC0, 0);
  }

  std::vector<std::uint8_t> Call(std::uint32_t fno, const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> in(4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
      for (int b = 0; b < 4; ++b) in[4 * i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    std::vector<std::uint8_t> out(256, 0xEE);
    vag->Call(fno, in.data(), static_cast<std::uint32_t>(in.size()), out.data(), 256);
    return out;
  }
  std::vector<std::uint8_t> Init(std::vector<std::uint32_t> voices = {18, 20, 22, 23}) { return Call(0, voices); }
  // A new service over a new mixer (the queued records live as long as the
  // service: fno 0 does not reset them).
  void Restart() {
    vag.reset();  // the service goes before the mixer it holds
    mixer = std::make_unique<SpuMixer>();
    vag = MakeVagService(mixer.get(), [this](std::uint32_t a, std::uint32_t size) {
      return std::uint64_t{a} + size <= iop.size() ? iop.data() + a : nullptr;
    });
  }
  std::vector<std::uint8_t> Command(std::uint32_t feed, const std::vector<VagCommand>& commands = {}) {
    std::vector<std::uint32_t> words = {static_cast<std::uint32_t>(commands.size()), feed};
    for (const VagCommand& c : commands) words.insert(words.end(), {c.command, c.channel, c.total, c.channels, c.pitch});
    return Call(1, words);
  }
  // The status block without touching anything: fno 0 after the start.
  std::uint32_t Status(std::uint32_t at) {
    const std::vector<std::uint8_t> s = Call(0, {});
    return std::uint32_t{s[at]} | std::uint32_t{s[at + 1]} << 8 | std::uint32_t{s[at + 2]} << 16 |
           std::uint32_t{s[at + 3]} << 24;
  }
  // Mixes until `n` interrupts have been served (each one moves core 1's
  // interrupt address to the other half).
  bool Interrupts(int n) {
    std::int16_t frame[2];
    for (int i = 0; i < n; ++i) {
      const std::uint32_t before = mixer->InterruptAddress(1);
      int frames = 0;
      while (mixer->InterruptAddress(1) == before) {
        if (++frames > 2000) return false;
        mixer->Mix(frame, 1);
      }
    }
    return true;
  }
  // The half buffer at `address` holds the IOP bytes at `source`, apart
  // from the flag bytes at 1, 17 and size - 15.
  ::testing::AssertionResult HalfHolds(std::uint32_t address, std::uint32_t size, std::uint64_t source) {
    for (std::uint32_t i = 0; i < size; ++i) {
      if (i == 1 || i == 17 || i == size - 15) continue;
      const std::uint8_t want = source == 0 ? 0 : iop[source + i];
      if (mixer->Ram()[address + i] != want)
        return ::testing::AssertionFailure() << "byte " << i << " is " << int{mixer->Ram()[address + i]} << ", not "
                                             << int{want};
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<std::uint8_t> iop = std::vector<std::uint8_t>(0x200000);
  std::unique_ptr<SpuMixer> mixer = std::make_unique<SpuMixer>();
  std::unique_ptr<RpcService> vag = MakeVagService(mixer.get(), [this](std::uint32_t a, std::uint32_t size) {
    return std::uint64_t{a} + size <= iop.size() ? iop.data() + a : nullptr;
  });
};

TEST_F(VagServiceTest, StartPrimesTheHalvesKeysOnTheVoicesAndArmsTheInterrupt) {
  const std::vector<std::uint8_t> marked(0x200000, 0xC3);
  mixer->WriteRam(0, marked.data(), 0x200000);
  const std::vector<std::uint8_t> before = Call(1, {0, 0});
  EXPECT_EQ(before[0], 0);
  EXPECT_EQ(before[80], 0x00);
  EXPECT_EQ(before[81], 0x02);  // 512
  Init();
  EXPECT_EQ(Status(0), 0x8DA40u);
  for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Status(36 + 4 * k), 1u) << k;
  EXPECT_EQ(Status(80), 512u);
  EXPECT_EQ(Status(96), 512u);
  EXPECT_EQ(Status(4), 0u);

  const int voices[] = {42, 43, 44, 45, 46, 47};
  const std::uint32_t starts[] = {0x5010, 0x5210, 0x5410, 0x5610, 0x5810, 0x5910};
  for (int i = 0; i < 6; ++i) {
    const audio::SpuVoice& v = mixer->Voice(voices[i]);
    EXPECT_EQ(v.phase, audio::kPhaseAttack) << voices[i];
    EXPECT_EQ(v.current_address, starts[i]) << voices[i];
    EXPECT_EQ(v.pitch, i < 4 ? 0xEB4 : 0x75A) << voices[i];
    EXPECT_EQ(v.adsr1, 0x00FF);
    EXPECT_EQ(v.adsr2, 0x1FC0);
    EXPECT_EQ(v.volume_left, 0);
  }
  EXPECT_EQ(mixer->InterruptAddress(1), 0x5710u);
  EXPECT_TRUE(mixer->InterruptEnabled(1));
  // Silence with the loop flags: half 0 starts the loop, half 1 ends with
  // end and repeat.
  const std::uint8_t* ram = mixer->Ram();
  EXPECT_EQ(ram[0x5011], 6);
  EXPECT_EQ(ram[0x5021], 2);
  EXPECT_EQ(ram[0x5010 + 241], 2);
  EXPECT_EQ(ram[0x5111], 2);
  EXPECT_EQ(ram[0x5110 + 241], 3);
  EXPECT_EQ(ram[0x5810 + 113], 2);
  EXPECT_EQ(ram[0x5890 + 113], 3);
  EXPECT_TRUE(HalfHolds(0x5710, 256, 0));
  EXPECT_TRUE(HalfHolds(0x5990, 128, 0));
  // Nothing but the ten half buffers (0x5010-0x5A0F) is written, and no
  // voice but the six stream voices is keyed on.
  std::uint32_t outside = 0;
  for (std::uint32_t a = 0; a < 0x200000; ++a)
    if ((a < 0x5010 || a >= 0x5A10) && ram[a] != 0xC3) ++outside;
  EXPECT_EQ(outside, 0u) << "sound-RAM bytes written outside the half buffers";
  for (int v = 0; v < 42; ++v) EXPECT_EQ(mixer->Voice(v).phase, audio::kPhaseOff) << v;

  // A second start changes nothing.
  std::int16_t frames[200];
  mixer->Mix(frames, 100);
  const std::uint32_t playing = mixer->Voice(42).current_address;
  Init({1, 1, 1, 1});
  EXPECT_EQ(mixer->Voice(42).current_address, playing);
  EXPECT_EQ(mixer->Voice(25).phase, audio::kPhaseOff);
  EXPECT_EQ(Status(0), 0x8DA40u);
  // Each interrupt arms the next at the other half of slot 1's channel 1.
  for (std::uint32_t address : {0x5610u, 0x5710u, 0x5610u}) {
    ASSERT_TRUE(Interrupts(1));
    EXPECT_EQ(mixer->InterruptAddress(1), address);
    EXPECT_TRUE(mixer->InterruptEnabled(1));
  }
}

// The interrupt callback the service puts into the mixer holds the service:
// it goes with the service, and the mixer plays on past the armed address
// without it.
TEST_F(VagServiceTest, TheServiceTakesItsInterruptCallbackWithItWhenItGoes) {
  Init();
  ASSERT_TRUE(mixer->HasInterruptCallback());
  ASSERT_TRUE(Interrupts(1));
  const std::uint32_t armed = mixer->InterruptAddress(1);
  vag.reset();
  ASSERT_FALSE(mixer->HasInterruptCallback());
  std::vector<std::int16_t> frames(2 * 2000);
  mixer->Mix(frames.data(), 2000);  // crosses the armed half more than once
  EXPECT_EQ(mixer->InterruptAddress(1), armed) << "nothing served the interrupt";
}

TEST_F(VagServiceTest, FeedBitsApplyBeforeTheCommandsOfTheSameCall) {
  Init();
  mixer->WriteRam(0x5010, std::vector<std::uint8_t>(256, 0x77).data(), 256);
  Command(1, {{1, 0, 0x30000, 2, 0xEB4}});  // the slot is idle when the bits are read
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(20), 0x20u);
  EXPECT_EQ(Status(4), 0u);  // silence written, nothing consumed
  EXPECT_TRUE(HalfHolds(0x5010, 256, 0));
  Command(1);
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(4), 256u);
}

TEST_F(VagServiceTest, AStereoStreamConsumesHalfABufferPerInterruptAcrossItsParts) {
  Init();
  Command(1, {{1, 0, 0x30000, 2, 0xEB4}});
  Command(1);
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(4), 256u);
  EXPECT_EQ(Status(20), 0x20u);
  EXPECT_EQ(Status(36), 0u);  // now reading part 2, part 0 next
  EXPECT_TRUE(HalfHolds(0x5010, 256, 0xCDBC0));         // channel 0
  EXPECT_TRUE(HalfHolds(0x5210, 256, 0xCDBC0 + 2048));  // channel 1, 2048 bytes on
  ASSERT_TRUE(Interrupts(1));
  EXPECT_TRUE(HalfHolds(0x5110, 256, 0xCDBC0 + 256));
  // Across the 2048-byte interleave: position 2048 is at 2 x 2048.
  ASSERT_TRUE(Interrupts(7));
  EXPECT_TRUE(HalfHolds(0x5010, 256, 0xCDBC0 + 4096));
  EXPECT_EQ(Status(4), 9u * 256);

  ASSERT_TRUE(Interrupts(246));
  EXPECT_EQ(Status(4), 255u * 256);
  EXPECT_EQ(Status(36), 0u);
  ASSERT_TRUE(Interrupts(1));  // position 0x10000: the part is used up
  EXPECT_EQ(Status(4), 0x10000u);
  EXPECT_EQ(Status(36), 1u);
  ASSERT_TRUE(Interrupts(1));
  EXPECT_TRUE(HalfHolds(0x5010, 256, 0x8DBC0));

  ASSERT_TRUE(Interrupts(511));  // interrupt 768: the total is reached
  EXPECT_EQ(Status(4), 0u);
  EXPECT_EQ(Status(20), 0x20u);
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(20), 1u);  // idle
  EXPECT_EQ(Status(4), 0u);
}

// A queued play of one channel brings its part addresses; one of two
// channels keeps the slot's own (channel 2's first part, 0x8DBC0).
TEST_F(VagServiceTest, APlayOnChannel4WaitsBehindChannel2AndTakesItsParts) {
  struct Case {
    std::uint32_t channels, part;
  };
  for (const Case c : {Case{1, 0xEDBC0}, Case{2, 0x8DBC0}}) {
    SCOPED_TRACE(c.channels);
    Restart();
    Init();
    Command(0x14, {{1, 2, 256, 1, 0x75A}});
    Command(0x14, {{1, 4, 256, c.channels, 0x75A}});  // slot 2 is busy: queued
    ASSERT_TRUE(Interrupts(1));
    EXPECT_EQ(Status(12), 128u);
    EXPECT_EQ(Status(28), 0x20u);
    EXPECT_TRUE(HalfHolds(0x5810, 128, 0xADBC0));
    ASSERT_TRUE(Interrupts(1));  // channel 2's stream ends; channel 4's takes over
    EXPECT_EQ(Status(12), 256u);
    ASSERT_TRUE(Interrupts(1));
    EXPECT_EQ(Status(12), 128u);
    EXPECT_EQ(Status(28), 0x20u);
    EXPECT_TRUE(HalfHolds(0x5810, 128, c.part));  // the first part
  }
}

TEST_F(VagServiceTest, ABufferedStartBehindAQueuedPlayWaitsForCommand4) {
  for (std::size_t i = 1; i < iop.size(); i += 16) iop[i] = 0;  // no block ends the voices' loops
  Init();
  Command(2, {{2, 1, 0x1000, 2, 0xEB4}});
  Command(2, {{1, 1, 0x1000, 2, 0xEB4}});
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Interrupts(1));
    EXPECT_EQ(Status(24), 0x80u);
    EXPECT_EQ(Status(8), 0u);
  }
  Command(2, {{4, 1, 0, 0, 0}});
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(24), 0x40u);
  EXPECT_EQ(Status(8), 256u);
  // Stop: idle at once; the next interrupt writes silence.
  Command(2, {{3, 1, 0, 0, 0}});
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(24), 1u);
  EXPECT_EQ(Status(8), 0u);
  // A stop clears the played count and the feed state: a command 4 in the
  // same call as a stop of a fed slot plays nothing until a call feeds it,
  // and then counts from 0.
  Command(2);
  Command(2, {{4, 1, 0, 0, 0}});
  Command(2);
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(8), 256u);
  Command(0, {{3, 1, 0, 0, 0}, {4, 1, 0, 0, 0}});
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(24), 0x40u);
  EXPECT_EQ(Status(8), 0u) << "unfed after the stop";
  Command(2);
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(8), 256u) << "played from 0";
}

TEST_F(VagServiceTest, AMonoChannelFedWithoutItsSharedBitEndsWithItsPart) {
  struct Case {
    std::uint32_t channel, feed;
    std::uint32_t played_after;  // at interrupt 513
  };
  // Slot 2 takes bits 2 and 4, slot 3 bits 3 and 5.
  for (const Case c : {Case{2, 0x04, 0}, Case{2, 0x14, 513 * 128}, Case{3, 0x08, 0}, Case{3, 0x28, 513 * 128}}) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " feed " << c.feed);
    Restart();
    Init();
    Command(c.feed, {{1, c.channel, 0x20000, 1, 0x75A}});
    Command(c.feed);
    ASSERT_TRUE(Interrupts(512));
    EXPECT_EQ(Status(4 + 4 * c.channel), 0x10000u);
    ASSERT_TRUE(Interrupts(1));
    EXPECT_EQ(Status(4 + 4 * c.channel), c.played_after);
  }
}

// Slot 1 takes bit 1 alone: a stereo stream on channel 1 fed with only
// that bit keeps its feed state 1 and plays on into its next part.
TEST_F(VagServiceTest, AStereoChannelFedByItsOwnBitAlonePlaysOnPastItsPart) {
  // Slot 1's second voice raises the interrupts: no block of its data may
  // end that voice's loop.
  for (std::size_t i = 1; i < iop.size(); i += 16) iop[i] = 0;
  Init();
  Command(0x02, {{1, 1, 0x30000, 2, 0xEB4}});
  Command(0x02);
  ASSERT_TRUE(Interrupts(256));
  EXPECT_EQ(Status(8), 0x10000u);
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(8), 257u * 256);
}

// A queued play takes over with the queued record's feed state. A call
// sets it to 1 only when it finds the slot already fed (feed state 1) with
// the bit set, and to 0 when it finds the slot fed with the bit clear (the
// slot's own feed state then 2). So the call that first feeds the slot
// leaves it 0; a second fed call makes it 1, and a play that takes over fed
// plays on into its next part; a call without the bit after them makes it 0
// again. Unfed, the play that took over consumes nothing.
TEST_F(VagServiceTest, AQueuedPlayTakesOverWithTheQueuedFeedState) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> feeds;  // the calls after the play was queued
    std::uint32_t first_total;         // of the play that was playing
    bool fed;
  };
  const Case cases[] = {{"one fed call", {1}, 256, false},
                        {"two fed calls", {1, 1}, 256, true},
                        {"two fed calls and one without the bit", {1, 1, 0}, 512, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    Init();
    Command(0, {{1, 0, c.first_total, 2, 0xEB4}});
    Command(0, {{1, 0, 0x30000, 2, 0xEB4}});  // slot 0 is busy: queued
    for (std::uint32_t feed : c.feeds) Command(feed);
    ASSERT_TRUE(Interrupts(static_cast<int>(c.first_total / 256)));  // the queued play takes over
    EXPECT_EQ(Status(4), c.first_total);
    ASSERT_TRUE(Interrupts(1));
    EXPECT_EQ(Status(20), 0x20u);
    EXPECT_EQ(Status(4), c.fed ? 256u : 0u);
    if (c.fed) {
      ASSERT_TRUE(Interrupts(255));
      EXPECT_EQ(Status(4), 0x10000u);
      ASSERT_TRUE(Interrupts(1));
      EXPECT_EQ(Status(4), 257u * 256) << "feed state 1, not 2: on into the next part";
    } else {
      Command(1);
      ASSERT_TRUE(Interrupts(1));
      EXPECT_EQ(Status(4), 256u);
    }
  }
}

TEST_F(VagServiceTest, AHugeChannelCountReadsNothingInsteadOfWrappingIntoIopRam) {
  // 2048 x 0x200000 is 2^32: in 32 bits the second interleave block would
  // land back on the part's start.
  Init();
  Command(1, {{1, 0, 0x30000, 0x200000, 0xEB4}});
  Command(1);
  ASSERT_TRUE(Interrupts(8));
  EXPECT_TRUE(HalfHolds(0x5110, 256, 0xCDBC0 + 7 * 256));
  ASSERT_TRUE(Interrupts(1));  // read position 2048
  EXPECT_TRUE(HalfHolds(0x5010, 256, 0));

  // 0xCDBC0 + 2048 x 0x1FFE64 + 1280 (read position 3328, at interrupt 14)
  // is 2^32 + 192: a fetch of it is refused, where the address wrapped into
  // 32 bits would read IOP RAM from 192.
  Restart();
  Init();
  Command(1, {{1, 0, 0x30000, 0x1FFE64, 0xEB4}});
  Command(1);
  ASSERT_TRUE(Interrupts(14));
  EXPECT_TRUE(HalfHolds(0x5110, 256, 0));
  EXPECT_FALSE(HalfHolds(0x5110, 256, 192)) << "the IOP bytes differ from zeros";
}

TEST_F(VagServiceTest, UnknownCommandsAndFunctionsWarnOnce) {
  Init();
  Command(0, {{9, 0, 0, 0, 0}, {9, 1, 0, 0, 0}, {1, 6, 0x1000, 2, 0xEB4}, {1, 3, 0x1000, 1, 0x75A}});
  EXPECT_EQ(test::CountLogLinesEver("VAG command: fno 9 not implemented (accepted)"), 1);
  EXPECT_EQ(test::CountLogLinesEver("VAG command: fno 0 not implemented (accepted)"), 0)
      << "no command past the count is read";
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(32), 0x20u);  // the play after the unknown ones ran
  // The play on channel 6 went nowhere: not into slot 2's queued record,
  // so slot 2's own short play ends idle.
  Command(0x04, {{1, 6, 0x1000, 1, 0x75A}, {1, 7, 0x1000, 1, 0x75A}, {1, 2, 128, 1, 0x75A}});
  Command(0x04);
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(12), 0u) << "the total reached with no queued play: played back to 0";
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(28), 1u) << "idle after its total";
  // A count beyond the commands sent: the missing ones read as command 0.
  Call(1, {1000, 0});
  EXPECT_EQ(test::CountLogLinesEver("VAG command: fno 0 not implemented (accepted)"), 1);
  const std::vector<std::uint8_t> out = Call(7, {});
  EXPECT_EQ(out, std::vector<std::uint8_t>(256, 0xEE));
  EXPECT_EQ(test::CountLogLinesEver("VAG: fno 7 not implemented (accepted)"), 1);
}

// The silent blocks are whatever IOP RAM holds there: the stereo slots copy
// 256 bytes from 0x8DA40, the mono slots 128 bytes from 0x8DB40, and a stereo
// stream whose pitch word is not 0xEB4 takes the mono block (256 bytes of it).
TEST_F(VagServiceTest, SilenceComesFromTheSilentBlockOfTheSlotsKind) {
  // Flag bytes stay 0 so that no block ends the voices' loops.
  for (std::size_t i = 0x8DA40; i < 0x8DBC0; ++i) iop[i] = i % 16 == 1 ? 0 : static_cast<std::uint8_t>(0x11 + i % 0xE3);
  Init();
  struct Case {
    std::uint32_t half, size, source;
  };
  for (const Case c : {Case{0x5010, 256, 0x8DA40}, Case{0x5110, 256, 0x8DA40}, Case{0x5310, 256, 0x8DA40},
                       Case{0x5410, 256, 0x8DA40}, Case{0x5710, 256, 0x8DA40}, Case{0x5810, 128, 0x8DB40},
                       Case{0x5890, 128, 0x8DB40}, Case{0x5910, 128, 0x8DB40}, Case{0x5990, 128, 0x8DB40}})
    EXPECT_TRUE(HalfHolds(c.half, c.size, c.source)) << std::hex << c.half;

  // Channel 4's play (on slot 2) takes no pitch word and leaves slot 2's
  // silent block as it was; channel 3's takes it, so a mono slot given
  // 0xEB4 takes the stereo block (128 bytes of it).
  Command(0, {{1, 0, 0x30000, 2, 0x75A}, {1, 1, 0x30000, 2, 0xEB4}, {1, 4, 0x30000, 1, 0xEB4},
              {1, 3, 0x30000, 1, 0xEB4}});
  ASSERT_TRUE(Interrupts(1));  // no feed: every slot writes silence into half 0
  EXPECT_TRUE(HalfHolds(0x5810, 128, 0x8DB40));
  EXPECT_TRUE(HalfHolds(0x5910, 128, 0x8DA40));
  EXPECT_TRUE(HalfHolds(0x5010, 256, 0x8DB40));
  EXPECT_TRUE(HalfHolds(0x5210, 256, 0x8DB40));
  EXPECT_TRUE(HalfHolds(0x5410, 256, 0x8DA40));
  EXPECT_TRUE(HalfHolds(0x5610, 256, 0x8DA40));
}

// An idle slot after the start writes silence at the first two interrupts
// and then leaves its halves alone.
TEST_F(VagServiceTest, AnIdleSlotWritesSilenceTwiceAfterTheStartThenNothing) {
  Init();
  const std::vector<std::uint8_t> junk(128, 0x77);
  const bool rewritten[] = {true, true, false, false};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t half = i % 2 == 0 ? 0x5910 : 0x5990;
    mixer->WriteRam(half, junk.data(), 128);
    ASSERT_TRUE(Interrupts(1));
    EXPECT_EQ(mixer->Ram()[half + 5], rewritten[i] ? 0 : 0x77);
  }
}

// Command 4 on an idle slot plays it from the parts fno 0 laid out, from the
// part after the one the start left current; with a total of 0 the slot
// goes idle after one half and moves on to the next part.
TEST_F(VagServiceTest, Command4OnAnIdleSlotReadsThePartsTheStartLaidOut) {
  for (std::size_t i = 1; i < iop.size(); i += 16) iop[i] = 0;  // no block ends the voices' loops
  Init();
  struct Case {
    std::uint32_t slot, half0, half1, size, parts[3];  // parts in the order they are read
  };
  const Case cases[] = {{0, 0x5010, 0x5110, 256, {0xADBC0, 0xCDBC0, 0x8DBC0}},
                        {1, 0x5410, 0x5510, 256, {0x10DBC0, 0x12DBC0, 0xEDBC0}},
                        {2, 0x5810, 0x5890, 128, {0x9DBC0, 0xADBC0, 0x8DBC0}},
                        {3, 0x5910, 0x5990, 128, {0xCDBC0, 0xDDBC0, 0xBDBC0}}};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Command(0x3F, {{4, 0, 0, 0, 0}, {4, 1, 0, 0, 0}, {4, 2, 0, 0, 0}, {4, 3, 0, 0, 0}});
    Command(0x3F);
    ASSERT_TRUE(Interrupts(1));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.slot);
      const std::uint32_t half = round % 2 == 0 ? c.half0 : c.half1;
      EXPECT_TRUE(HalfHolds(half, c.size, c.parts[round]));
      if (c.size == 256) {
        EXPECT_TRUE(HalfHolds(half + 0x200, 256, c.parts[round] + 2048));  // channel 1
      }
      EXPECT_EQ(Status(20 + 4 * c.slot), 0x40u);
      EXPECT_EQ(Status(36 + 4 * c.slot), static_cast<std::uint32_t>(round));
    }
  }
}

// Each channel's parts: channels 0-1 from 0x8DBC0 + channel x 0x60000 in
// steps of 0x20000, channels 2-5 from 0x8DBC0, 0xBDBC0, 0xEDBC0, 0x11DBC0 in
// steps of 0x10000. The first start reads part 2, the start after a stop
// part 0.
TEST_F(VagServiceTest, EachChannelReadsItsOwnParts) {
  for (std::size_t i = 1; i < iop.size(); i += 16) iop[i] = 0;  // no block ends the voices' loops
  Init();
  struct Case {
    std::uint32_t channel, half, size, part;
  };
  const Case first[] = {{0, 0x5010, 256, 0xCDBC0}, {1, 0x5410, 256, 0x12DBC0},
                        {2, 0x5810, 128, 0xADBC0}, {3, 0x5910, 128, 0xDDBC0}};
  const Case second[] = {{0, 0x5110, 256, 0x8DBC0}, {1, 0x5510, 256, 0xEDBC0},
                         {4, 0x5890, 128, 0xEDBC0}, {5, 0x5990, 128, 0x11DBC0}};
  for (const auto* round : {first, second}) {
    std::vector<VagCommand> plays;
    for (int i = 0; i < 4; ++i) {
      const Case& c = round[i];
      plays.push_back({1, c.channel, 0x30000, c.size == 256 ? 2u : 1u, c.size == 256 ? 0xEB4u : 0x75Au});
    }
    Command(0x3F, plays);
    Command(0x3F);
    ASSERT_TRUE(Interrupts(1));
    for (int i = 0; i < 4; ++i) {
      const Case& c = round[i];
      SCOPED_TRACE(c.channel);
      EXPECT_TRUE(HalfHolds(c.half, c.size, c.part));
      if (c.size == 256) {
        EXPECT_TRUE(HalfHolds(c.half + 0x200, 256, c.part + 2048));  // channel 1
      }
    }
    Command(0x3F, {{3, 0, 0, 0, 0}, {3, 1, 0, 0, 0}, {3, 2, 0, 0, 0}, {3, 3, 0, 0, 0}});
  }
  // Channels 4 and 5 as the first plays of their slots read their own
  // third parts, 0xEDBC0 + 0x20000 and 0x11DBC0 + 0x20000.
  Restart();
  Init();
  Command(0x3F, {{1, 4, 0x30000, 1, 0x75A}, {1, 5, 0x30000, 1, 0x75A}});
  Command(0x3F);
  ASSERT_TRUE(Interrupts(1));
  EXPECT_TRUE(HalfHolds(0x5810, 128, 0x10DBC0));
  EXPECT_TRUE(HalfHolds(0x5910, 128, 0x13DBC0));
}

// Only core 1's interrupt refills: a core-0 voice crossing an armed core-0
// address in the same frame leaves the stream alone.
TEST_F(VagServiceTest, ACore0InterruptDoesNotRefill) {
  Init();
  Command(1, {{1, 0, 0x30000, 2, 0xEB4}});
  Command(1);
  audio::SpuKeyOn k;
  k.start_address = 0x5010;
  k.pitch = 0xEB4;
  k.adsr1 = 0x00FF;
  k.adsr2 = 0x1FC0;
  mixer->KeyOn(0, k);
  mixer->SetInterrupt(0, 0x5110, true);
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(4), 256u);
  ASSERT_TRUE(Interrupts(1));
  EXPECT_EQ(Status(4), 512u);
  EXPECT_EQ(mixer->InterruptAddress(0), 0x5110u) << "core 0's interrupt is left as it was set";
  EXPECT_TRUE(mixer->InterruptEnabled(0));
}

// A field is read only when all four of its bytes lie inside the input, and
// all four bytes count.
TEST_F(VagServiceTest, FieldsAreWholeLittleEndianWordsInsideTheInput) {
  const std::uint8_t start[16] = {18, 0, 0, 0, 20, 0, 0, 0, 22, 0, 0, 0, 23, 0, 0, 0};
  vag->Call(0, start, 15, nullptr, 0);  // slot 3's word lacks its last byte: voice 0
  EXPECT_EQ(mixer->Voice(46).phase, audio::kPhaseAttack);
  EXPECT_EQ(mixer->Voice(24).phase, audio::kPhaseAttack);
  EXPECT_EQ(mixer->Voice(47).phase, audio::kPhaseOff);
  Command(0, {{0x01000009, 0, 0, 0, 0}});
  EXPECT_EQ(test::CountLogLinesEver("VAG command: fno 16777225 not implemented (accepted)"), 1);
}

}  // namespace
}  // namespace iop_vag_test
}  // namespace tavo::platform::iop
