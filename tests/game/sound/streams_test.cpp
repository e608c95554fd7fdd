// The stream client over the game's CD queues (a fake drive whose reads into
// IOP RAM the test delivers), the real VAG and SOUND services and the mixer:
// a synthetic ADPCM track streamed to its end, the music queue and its
// partner rule, fades and pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "../framework/fake_cd_drive.h"
#include "framework/cd_loader.h"
#include "log_lines.h"
#include "ps2_float.h"
#include "sce_runtime.h"
#include "sound/sound.h"
#include "sound_fixture.h"

namespace tavo::game {
namespace {


constexpr std::uint32_t kStreamLsn = 3000;
constexpr std::uint32_t kVoiceList = 0x520000;
constexpr std::uint32_t kTrackTable = 0x354B40 + 4 + 0x100;

class StreamsTest : public test::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    InitCdLoader(0x29F180u, 0x29C980u, 0x29D180u);
    WriteU32(0x354680, 4);  // stream file 0 is CD file 4
    WriteU32(0x2BCBA8 + 8 * 4 + 4, kStreamLsn);
    WriteU32(0x354B40 + 4, 0x100);  // stream file 0's block
    StartDriver();
    WriteWords(kVoiceList, {18, 20, 22, 23, 22, 23});
    ASSERT_EQ(InitStreamClient(0x42CA90, 0x42CC90, kVoiceList), 0);
    ASSERT_EQ(InitStreamClient(0x42CA90, 0x42CC90, kVoiceList), 1);
    ResetMusicQueue();
    SetStreamFileSector(0, GetStreamFileLocation(0));
    BuildStreamFileTable();
    Frame();  // the first update resets the queue: entries queued before it are dropped
  }

  // Track t of stream file 0.
  void PlantTrack(std::uint32_t t, std::uint32_t sector, std::uint32_t length, std::uint32_t channels,
                  std::uint32_t pitch, std::uint32_t volume = 255) {
    WriteWords(kTrackTable + 24 * t, {sector, length, channels, pitch, volume, volume});
  }
  void PlantMusicEntry(std::uint32_t e, std::uint32_t track, std::int32_t successor) {
    WriteWords(0x3546DC + 16 * e, {0, track, static_cast<std::uint32_t>(successor), 0});
  }
  // A word of channel c's 148-byte record at 0x353BF8 + 148c: +12 the
  // reported part, +52 the state, +72 the music entry, +80 the loading
  // flag, +88 paused, +108/+112 the fade targets, +116/+120 the saved
  // levels, +124/+128 the current levels, +144 the right output level.
  std::uint32_t Field(std::uint32_t channel, std::uint32_t offset) { return ReadU32(0x353BF8 + 148 * channel + offset); }
  void SetField(std::uint32_t channel, std::uint32_t offset, std::uint32_t v) {
    WriteU32(0x353BF8 + 148 * channel + offset, v);
  }

  // One frame of the main loop's sound and disc work, then the mixer's
  // output of one frame (800 samples) into `out` when given.
  void Frame(std::vector<std::int16_t>* out = nullptr) {
    UpdateSoundDriver();
    UpdateStreams();
    ServiceCdLoader();
    for (; delivered_ < drive_.reads.size(); ++delivered_) {
      const test::FakeCdRead& read = drive_.reads[delivered_];
      std::uint8_t* iop = sce::IopRam::Instance().Range(read.destination, 2048 * read.count);
      ASSERT_NE(iop, nullptr);
      for (std::size_t i = 0; i < 2048 * std::size_t{read.count}; ++i) {
        const std::size_t at = 2048 * std::size_t{read.lsn - kStreamLsn} + i;
        iop[i] = at < disc_.size() ? disc_[at] : 0;
      }
    }
    std::vector<std::int16_t> samples(2 * 800);
    mixer_->Mix(samples.data(), 800);
    if (out) *out = std::move(samples);
  }

  test::FakeCdDrive drive_;
  std::size_t delivered_ = 0;
  std::vector<std::uint8_t> disc_;
};

bool Silent(const std::vector<std::int16_t>& s) {
  return std::all_of(s.begin(), s.end(), [](std::int16_t v) { return v == 0; });
}

// A mono track on channel 2 streams through slot 2 to its end: the first
// part is read at the start, the rest when the service moves on to the next
// part, and the channel is idle and silent once the slot has played it all.
// A track that is a little longer than a part is read to its end as well:
// the first read and the refills count its sectors rounded up.
TEST_F(StreamsTest, AMonoTrackStreamsThroughItsSlotToItsEndAndFallsSilent) {
  struct Case {
    std::uint32_t length;
    std::uint32_t reads;
  } cases[] = {{0x18000, 2}, {0x10000 + 100, 2}, {0x8000, 1}};
  std::uint32_t track = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "track of 0x" << std::hex << c.length << " bytes");
    disc_.assign(2048 * 8 + c.length + 0x20000, 0);
    for (std::size_t i = 0; i < disc_.size(); i += 16) {
      disc_[i] = 0x00;  // filter 0, shift 0
      for (std::size_t k = 2; k < 16 && i + k < disc_.size(); ++k) disc_[i + k] = static_cast<std::uint8_t>(0x35 + i / 16);
    }
    PlantTrack(track, 8, c.length, 1, 0x75A);
    SetStreamFade(0.0f, 2, 255, 255, 1);
    const std::size_t reads_before = drive_.reads.size();
    ASSERT_EQ(PlayStreamTrack(2, 0, track), 1);

    std::set<std::uint32_t> states, parts;
    bool heard = false;
    int frames = 0;
    std::vector<std::int16_t> out;
    while (frames < 2000) {
      Frame(&out);
      ++frames;
      states.insert(Field(2, 52));
      parts.insert(Field(2, 12));
      heard = heard || !Silent(out);
      if (Field(2, 52) == 1 && frames > 10) break;
    }
    EXPECT_EQ(Field(2, 52), 1u) << "idle again after " << frames << " frames";
    EXPECT_TRUE(heard);
    EXPECT_GE(parts.size(), 2u) << "the service moved on through the parts";
    ASSERT_EQ(drive_.reads.size() - reads_before, c.reads);
    const test::FakeCdRead& first = drive_.reads[reads_before];
    EXPECT_EQ(first.lsn, kStreamLsn + 8);
    EXPECT_EQ(first.count, 32u);
    EXPECT_TRUE(first.to_iop);
    if (c.reads == 2) {
      EXPECT_EQ(drive_.reads[reads_before + 1].lsn, kStreamLsn + 8 + 32) << "the rest of the track";
      EXPECT_TRUE(states.count(32) && states.count(64));
    } else {
      EXPECT_TRUE(states.count(64)) << "a track within one part starts as fully read";
    }
    for (int i = 0; i < 8; ++i) Frame(&out);
    EXPECT_TRUE(Silent(out)) << "silence after the end";
    ++track;
  }
}

// The music queue: a play entry whose channels are busy waits behind the
// stop that was queued with it, and starts once they are idle.
TEST_F(StreamsTest, APlayBehindAStopWaitsForItsChannelsAndThenStarts) {
  disc_.assign(2048 * 200, 0x11);
  PlantTrack(0, 0, 0x30000, 2, 0xEB4);
  PlantMusicEntry(0, 0, -1);
  SetField(2, 52, 32);  // channel 2 plays: it shares channel 0's buffer
  ASSERT_EQ(PlayMusic(0, 0), 1);
  for (int i = 0; i < 6; ++i) {
    Frame();
    SetField(2, 52, 32);
  }
  EXPECT_EQ(Field(0, 52), 1u) << "channel 0 waits";
  EXPECT_EQ(ReadU32(0x42CEB4), 1u) << "the stop is used up, the play waits";
  EXPECT_EQ(ReadU32(0x42CEB8), 2u);

  SetField(2, 52, 1);
  int frames = 0;
  while (Field(0, 52) != 32 && frames < 20) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(Field(0, 52), 32u) << "the play started once channels 0, 2 and 3 were idle";
  EXPECT_EQ(Field(0, 72), 0u);
  EXPECT_EQ(ReadU32(0x42CEB4), 0u);
  EXPECT_EQ(ReadU32(0x42CEB8), 1u);
  EXPECT_EQ(ReadU32(0x410D3C), 0u);

  // With its channels idle, a stop and a play are both handled in one frame.
  StopAllStreams(0.0f);
  for (int i = 0; i < 30 && Field(0, 52) != 1; ++i) Frame();
  ASSERT_EQ(Field(0, 52), 1u);
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_EQ(PlayMusic(0, 0), 1);
  Frame();
  EXPECT_EQ(Field(0, 80), 1u) << "the play began loading in the stop's frame";
}

// Without the VAG service (its bind found nothing) a play is used up without
// starting: its channel stays idle and the queue does not block behind it,
// so a later stop of everything goes through as well.
TEST_F(StreamsTest, WithoutTheVagServicePlaysAreUsedUpAndTheChannelsStayIdle) {
  disc_.assign(2048 * 200, 0x11);
  PlantTrack(0, 0, 0x30000, 2, 0xEB4);
  PlantMusicEntry(0, 0, -1);
  // What a bind that found no service leaves in the client record: calls on
  // it fail as they do without the service.
  WriteU32(0x353F94 + 16, 0);
  WriteU32(0x353F94 + 36, 0);
  const std::size_t reads_before = drive_.reads.size();
  ASSERT_EQ(PlayMusic(0, 0), 1);
  ASSERT_EQ(PlayStreamTrack(2, 0, 0), 1);
  for (int i = 0; i < 10; ++i) Frame();
  for (std::uint32_t c : {0u, 2u}) EXPECT_EQ(Field(c, 52), 1u) << c;
  EXPECT_EQ(drive_.reads.size(), reads_before) << "nothing read for a channel that cannot play";
  EXPECT_EQ(ReadU32(0x42CEB4), 0u);
  StopAllStreams(0.0f);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(ReadU32(0x42CEB4), 0u) << "the stop of everything went through";
  EXPECT_EQ(ReadU32(0x42CEB8), 1u);
}

// One queue pass ends once it has stopped a busy channel, started or tried a
// play, or restored the levels; a stop of idle channels costs nothing and
// the pass goes on. The queue words are read at their guest addresses:
// count 0x42CEB4, entries of 8 bytes from 0x42CEBC at the read index
// 0x42CEAC; a channel's state is +52 of its 148-byte record at 0x353BF8.
TEST_F(StreamsTest, AQueuePassEndsAtAStopOfABusyChannelAPlayOrARestore) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> busy;  // channels playing when the pass runs
    std::function<void()> queue;
    std::uint32_t left;          // entries left after one pass
    std::uint8_t next_command;   // the entry at the read index then (0xFF: none left)
  };
  const Case cases[] = {
      {"two stops of busy channels 2 and 3", {2, 3}, [] { StopStreams(1u << 2); StopStreams(1u << 3); }, 1, 3},
      {"a stop of idle channel 2 goes on to the stop of busy channel 3",
       {3},
       [] { StopStreams(1u << 2); StopStreams(1u << 3); StopStreams(1u << 3); },
       1, 3},
      {"a play is tried and ends the pass", {}, [] { PlayStreamTrack(4, 0, 0); StopStreams(1u << 5); }, 2, 0},
      {"a restore of the levels ends the pass", {}, [] { StopAllStreams(0.0f); StopStreams(1u << 5); }, 1, 3},
      // Bits 6 and 7 name no channel: nothing is stopped (the words after the
      // six channel records belong to the client block) and the pass goes on.
      {"a stop of bits 6 and 7 costs nothing", {3}, [] { StopStreams(0xC0); StopStreams(1u << 3); }, 0, 0xFF},
  };
  PlantTrack(0, 0, 0x8000, 1, 0x75A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearMusicQueue();
    for (std::uint32_t ch = 0; ch < 6; ++ch) WriteU32(0x353BF8u + 148u * ch + 52, 1);
    for (std::uint32_t ch : c.busy) WriteU32(0x353BF8u + 148u * ch + 52, 32);
    c.queue();
    UpdateStreams();
    EXPECT_EQ(ReadU32(0x42CEB4u), c.left);
    if (c.next_command != 0xFF) {
      EXPECT_EQ(ReadU8(0x42CEBCu + 8u * ReadU32(0x42CEACu) + 1), c.next_command);
    }
  }

  // What the stop does to busy channel 2: VAG command 3 for it in the block
  // sent this frame (at 0x42CA90 + 256 x the last-reply index 0x353F8C: count,
  // feed mask, then the command and its channel), its disc reading (+28,
  // +32, +36), output levels (+140, +144) and fade mode (u16 +100) cleared.
  ClearMusicQueue();
  const std::uint32_t ch2 = 0x353BF8u + 148u * 2;
  WriteU32(ch2 + 52, 32);
  for (std::uint32_t f : {28u, 32u, 36u, 140u, 144u}) WriteU32(ch2 + f, 77);
  WriteU16(ch2 + 100, 1);
  StopStreams(1u << 2);
  UpdateStreams();
  const std::uint32_t sent = 0x42CA90u + 256u * ReadU32(0x353F8Cu);
  EXPECT_EQ(ReadU32(sent + 0), 1u);
  EXPECT_EQ(ReadU32(sent + 8), 3u);
  EXPECT_EQ(ReadU32(sent + 12), 2u);
  for (std::uint32_t f : {28u, 32u, 36u, 140u, 144u}) EXPECT_EQ(ReadU32(ch2 + f), 0u) << "+" << f;
  EXPECT_EQ(ReadU16(ch2 + 100), 0);
}

// A play of a track that has started is used up and still ends its pass:
// the stop queued behind it waits for the next frame. The play names its
// stream file at +2 and its track at +4 of the entry: track 1 of stream file
// 1 (CD file 5 at sector 5000, its block at 0x200 in the stream header
// 0x354B40) is read from sector 5000 + 3.
TEST_F(StreamsTest, AStartedPlayEndsItsPassAndReadsItsOwnFileAndTrack) {
  WriteU32(0x354680 + 4, 5);
  WriteU32(0x2BCBA8 + 8 * 5 + 4, 5000);
  WriteU32(0x354B40 + 8, 0x200);
  WriteWords(0x354B44 + 0x200 + 24, {3, 0x8000, 1, 0x75A, 255, 255});
  SetStreamFileSector(1, GetStreamFileLocation(1));
  BuildStreamFileTable();
  const std::size_t reads_before = drive_.reads.size();
  ASSERT_EQ(PlayStreamTrack(2, 1, 1), 1);
  ASSERT_EQ(StopStreams(1u << 3), 1);
  int frames = 0;
  for (; frames < 30; ++frames) {
    WriteU32(0x353BF8u + 148u * 3 + 52, 32);  // channel 3 plays
    Frame();
    if (ReadU32(0x353BF8u + 148u * 2 + 80) == 0 && ReadU32(0x353BF8u + 148u * 2 + 52) != 1) break;
  }
  ASSERT_LT(frames, 30) << "the play never started";
  ASSERT_GT(drive_.reads.size(), reads_before);
  EXPECT_EQ(drive_.reads[reads_before].lsn, 5000u + 3);
  EXPECT_EQ(ReadU32(0x353BF8u + 148u * 2 + 68), 1u) << "the track played";
  EXPECT_EQ(ReadU32(0x353BF8u + 148u * 2 + 72), 0xFFFFFFFFu) << "a plain track plays no music entry";
  EXPECT_EQ(ReadU32(0x42CEB4u), 1u) << "the stop behind the started play waits";
  EXPECT_EQ(ReadU8(0x42CEBCu + 8u * ReadU32(0x42CEACu) + 1), 3);
}

// A channel's played count (+44 of its 148-byte record at 0x353BF8) is its
// service slot's count from the last reply (word 4 + 4 x slot of the receive
// block 0x42CC90 + 256 x the last-reply index 0x353F8C), not a count of its
// own: channels 2 and 4 both show slot 2's, channels 3 and 5 slot 3's, so a
// channel queued behind its partner's long track shows more than its own
// length.
TEST_F(StreamsTest, EachChannelShowsItsSlotsPlayedCount) {
  const std::uint32_t reply = 0x42CC90u + 256u * ReadU32(0x353F8Cu);
  const std::uint32_t counts[4] = {0x1100, 0x2200, 0x4B00, 0x0180};
  for (std::uint32_t s = 0; s < 4; ++s) {
    WriteU32(reply + 4 + 4 * s, counts[s]);
    WriteU32(reply + 20 + 4 * s, 0x20);
    WriteU32(reply + 36 + 4 * s, 2);  // the part each channel saw last
  }
  WriteU32(0x353BF8u + 148u * 4 + 40, 255);  // channel 4's own track is short
  UpdateStreamChannels();
  const std::uint32_t slot_of[6] = {0, 1, 2, 3, 2, 3};
  for (std::uint32_t c = 0; c < 6; ++c) EXPECT_EQ(ReadU32(0x353BF8u + 148u * c + 44), counts[slot_of[c]]) << c;
}

TEST_F(StreamsTest, TheQueueHoldsThirtyOneEntries) {
  for (int i = 0; i < 31; ++i) ASSERT_EQ(StopStreams(1), 1) << i;
  EXPECT_EQ(StopStreams(1), -1);
  EXPECT_EQ(PlayStreamTrack(0, 0, 0), -1);
  ClearMusicQueue();
  for (int i = 0; i < 15; ++i) ASSERT_EQ(PlayMusic(1, 0), 1);
  EXPECT_EQ(PlayMusic(1, 0), -1) << "its stop took the last place";
  EXPECT_EQ(ReadU32(0x42CEB4), 31u);
}

TEST_F(StreamsTest, FadesReachTheVoicesAndAModeTwoFadeStopsItsChannel) {
  const std::uint32_t c0 = 0x353BF8;  // channel 0
  WriteU32(c0 + 92, 255);
  WriteU32(c0 + 96, 255);
  EXPECT_EQ(SetStreamFade(-1.0f, 0, 300, -5, 1), 1);
  EXPECT_EQ(ReadF32(c0 + 104), 0.0f);
  EXPECT_EQ(Field(0, 108), 255u);
  EXPECT_EQ(Field(0, 112), 0u);

  // A fade of time 0 reaches its targets at the next frame; each side of a
  // stereo channel goes to its own voice.
  SetStreamFade(0.0f, 0, 200, 100, 1);
  Frame();
  EXPECT_EQ(Field(0, 124), 200u);
  EXPECT_EQ(Field(0, 144), 100u);
  EXPECT_EQ(ReadU16(c0 + 100), 0);
  Frame();
  EXPECT_EQ(mixer_->Voice(42).volume_left, 0x3FFF * Curve(200) / 0x7FFF);
  EXPECT_EQ(mixer_->Voice(42).volume_right, 0);
  EXPECT_EQ(mixer_->Voice(43).volume_left, 0);
  EXPECT_EQ(mixer_->Voice(43).volume_right, 0x3FFF * Curve(100) / 0x7FFF);

  // In mono output both voices get the average, each on its own side.
  WriteU32(0x410CFC, 2);
  SetStreamFade(0.0f, 0, 200, 100, 1);
  UpdateStreams();
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->Voice(42).volume_left, 0x3FFF * Curve(150) / 0x7FFF);
  EXPECT_EQ(mixer_->Voice(43).volume_right, 0x3FFF * Curve(150) / 0x7FFF);
  EXPECT_EQ(mixer_->Voice(43).volume_left, 0);
  WriteU32(0x410CFC, 1);

  // A fade over a second moves a sixtieth of the way per frame.
  SetStreamFade(1.0f, 1, 255, 255, 1);
  UpdateStreams();
  EXPECT_EQ(Field(1, 124), 4u);
  EXPECT_EQ(ReadF32(0x353BF8 + 148 * 1 + 104), guest::FpuSub(1.0f, 1.0f / 60.0f));

  // A mode-2 fade stops its channel when it ends.
  const std::uint32_t queued = ReadU32(0x42CEB4);
  SetStreamFade(0.0f, 3, 0, 0, 2);
  UpdateStreamChannels();
  EXPECT_EQ(ReadU32(0x42CEB4), queued + 1);
  const std::uint32_t entry = 0x42CEBC + 8 * ((ReadU32(0x42CEB0) + 31) % 32);
  EXPECT_EQ(ReadU8(entry + 1), 3);
  EXPECT_EQ(ReadU8(entry), 1 << 3);
}

TEST_F(StreamsTest, PauseFadesOutAndBackAndAPauseOfAPausedChannelStaysSilent) {
  SetField(0, 124, 200);
  SetField(0, 128, 100);
  PauseStream(0, 1);
  EXPECT_EQ(Field(0, 88), 1u);
  EXPECT_EQ(Field(0, 116), 200u);
  EXPECT_EQ(Field(0, 120), 100u);
  EXPECT_EQ(ReadF32(0x353BF8 + 104), 0.5f);
  EXPECT_EQ(Field(0, 108), 0u);
  PauseStream(0, 0);
  EXPECT_EQ(ReadF32(0x353BF8 + 104), 1.5f);
  EXPECT_EQ(Field(0, 108), 200u);
  EXPECT_EQ(Field(0, 112), 100u);

  PauseStream(0, 1);
  PauseStream(0, 1);  // the fade to silence is armed: its targets are saved
  PauseStream(0, 0);
  EXPECT_EQ(Field(0, 108), 0u);
  EXPECT_EQ(Field(0, 112), 0u);
}

}  // namespace
}  // namespace tavo::game
