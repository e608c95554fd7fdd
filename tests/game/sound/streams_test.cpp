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
#include "dma.h"
#include "framework/cd_loader.h"
#include "game_runtime.h"
#include "log_lines.h"
#include "ps2_float.h"
#include "sce_runtime.h"
#include "sound/sound.h"
#include "sound_fixture.h"

namespace tavo::game {
namespace streams_test {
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
  // Stream file 1: CD file 5 at sector 5000, its block at 0x354B40 + 0x200,
  // its track 1 three sectors in (volumes 200 left, 100 right).
  void PlantSecondStreamFile() {
    WriteU32(0x354680 + 4, 5);
    WriteU32(0x2BCBA8 + 8 * 5 + 4, 5000);
    WriteU32(0x354B40 + 8, 0x200);
    WriteWords(0x354B44 + 0x200 + 24, {3, 0x8000, 1, 0x75A, 200, 100});
    SetStreamFileSector(1, GetStreamFileLocation(1));
    BuildStreamFileTable();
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
  } cases[] = {{0x18000, 2}, {0x10000 + 100, 2}, {0x8000, 1},
               // One byte past a part needs a 33rd sector; a track of exactly
               // one part or two parts needs no read beyond them.
               {0x10001, 2}, {0x10000, 1}, {0x20000, 2}};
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
  // Only the word at +36 tells a bound client: the bytes beside it are not read.
  WriteU32(0x353F94 + 32, 0xFF000000u);
  WriteU32(0x353F94 + 40, 0x000000FFu);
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
      // No command of the game is numbered 2: such an entry (written into
      // the empty queue by hand: command byte +1, write index 0x42CEB0,
      // count) is dropped and the pass goes on to the stop behind it.
      {"an unknown command is dropped and the pass goes on",
       {3},
       [] {
         WriteU8(0x42CEBCu + 0, 1);
         WriteU8(0x42CEBCu + 1, 2);
         WriteU32(0x42CEB0u, 1);
         WriteU32(0x42CEB4u, 1);
         StopStreams(1u << 3);
       },
       0, 0xFF},
      // Channel 4's first read is done (loading flag +80 set, ticket +64 0):
      // the music entry starts and is used up, and the pass ends there.
      {"a started music entry ends the pass",
       {},
       [] {
         WriteU32(0x353BF8u + 148u * 4 + 80, 1);
         WriteU32(0x353BF8u + 148u * 4 + 64, 0);
         PlayMusic(4, 0);
         StopStreams(1u << 5);
       },
       1, 3},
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
  PlantSecondStreamFile();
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

// A play or music command for a channel outside 0-5 would write past the six
// channel records (into the client block at 0x353F70, or below channel 0):
// it is dropped with one log line, reads nothing and the queue goes on.
TEST_F(StreamsTest, APlayForAChannelOutsideTheSixIsDroppedAndReadsNothing) {
  PlantTrack(0, 0, 0x8000, 1, 0x75A);
  PlantMusicEntry(2, 0, -1);
  struct Case {
    const char* what;
    std::int32_t channel;
    bool music;
  } cases[] = {{"a track on channel 6", 6, false},
               {"a track on channel -1", -1, false},
               {"music on channel 6", 6, true},
               {"music on channel -1", -1, true}};
  const std::size_t reads_before = drive_.reads.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.music ? PlayMusic(c.channel, 2) : PlayStreamTrack(c.channel, 0, 0), 1);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(ReadU32(0x42CEB4u), 0u) << "the stop and the play are both used up";
    EXPECT_EQ(drive_.reads.size(), reads_before) << "nothing read";
    for (std::uint32_t ch = 0; ch < 6; ++ch) EXPECT_EQ(Field(ch, 52), 1u) << "channel " << ch << " stays idle";
  }
  EXPECT_EQ(test::CountLogLinesEver("UpdateStreams: music command for channel"), 1) << "once per run";
  // Channel 0 is one of the six: its play starts reading.
  ASSERT_EQ(PlayStreamTrack(0, 0, 0), 1);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_GT(drive_.reads.size(), reads_before);
}

// A music entry (16 bytes at 0x3546DC + 16e: +0 stream file, +4 track, +8
// successor) starts the file and track it names, and the channel shows the
// entry (+72) and the track (+68).
TEST_F(StreamsTest, AMusicEntryReadsTheFileAndTrackItNames) {
  PlantSecondStreamFile();
  WriteWords(0x3546DC + 16 * 7, {1, 1, 0xFFFFFFFFu, 0});
  const std::size_t reads_before = drive_.reads.size();
  ASSERT_EQ(PlayMusic(4, 7), 1);
  int frames = 0;
  for (; frames < 30; ++frames) {
    Frame();
    if (ReadU32(0x353BF8u + 148u * 4 + 80) == 0 && ReadU32(0x353BF8u + 148u * 4 + 52) != 1) break;
  }
  ASSERT_LT(frames, 30) << "the entry never started";
  ASSERT_GT(drive_.reads.size(), reads_before);
  EXPECT_EQ(drive_.reads[reads_before].lsn, 5000u + 3);
  EXPECT_EQ(ReadU32(0x353BF8u + 148u * 4 + 68), 1u);
  EXPECT_EQ(ReadU32(0x353BF8u + 148u * 4 + 72), 7u);
  EXPECT_EQ(ReadU32(0x353BF8u + 148u * 4 + 92), 200u) << "the track's left volume";
  EXPECT_EQ(ReadU32(0x353BF8u + 148u * 4 + 96), 100u) << "the track's right volume";
}

// A music entry with a successor chains into it: when the service reports
// another part (word 36 + 4 x slot of the last reply) for a channel whose
// track is all read (state 64), the channel takes the successor (+8 of the
// entry at 0x3546DC + 16e) into +76, raises its slot's chain flag
// (0x353BE8 + 4 x slot) and begins reading the successor's track into the
// part after the reported one; once that read is done the successor starts
// and the flag is down again.
TEST_F(StreamsTest, AMusicEntryChainsIntoItsSuccessorWhenTheServiceMovesOn) {
  PlantTrack(0, 8, 0x8000, 1, 0x75A);
  PlantTrack(1, 40, 0x8000, 1, 0x75A);
  PlantMusicEntry(0, 0, 1);
  PlantMusicEntry(1, 1, -1);
  SetField(2, 52, 64);
  SetField(2, 72, 0);
  SetField(2, 16, 0);
  const std::uint32_t reply = 0x42CC90u + 256u * ReadU32(0x353F8Cu);
  WriteU32(reply + 36 + 4 * 2, 1);
  WriteU32(reply + 20 + 4 * 2, 0);  // slot 2 is not idle
  const std::size_t reads = drive_.reads.size();
  UpdateStreamChannels();
  EXPECT_EQ(Field(2, 76), 1u) << "the successor";
  EXPECT_EQ(ReadU32(0x353BE8 + 4 * 2), 1u) << "the slot's chain flag";
  EXPECT_EQ(Field(2, 72), 1u) << "the successor is the channel's entry";
  EXPECT_EQ(Field(2, 68), 1u) << "its track";
  EXPECT_EQ(Field(2, 80), 1u) << "loading";
  for (int i = 0; i < 4 && drive_.reads.size() == reads; ++i) ServiceCdLoader();
  ASSERT_EQ(drive_.reads.size(), reads + 1);
  EXPECT_EQ(drive_.reads.back().lsn, kStreamLsn + 40);
  EXPECT_EQ(drive_.reads.back().destination, 0x8DBC0u + 0x10000 * 2) << "the part after the reported one";
  for (int i = 0; i < 4; ++i) ServiceCdLoader();
  ASSERT_GE(GetCdQueueDoneTicket(0), Field(2, 64));
  UpdateStreamChannels();
  EXPECT_EQ(ReadU32(0x353BE8 + 4 * 2), 0u) << "the successor started";
  EXPECT_EQ(Field(2, 80), 0u);
  EXPECT_EQ(Field(2, 52), 64u) << "its track fits one part";

  // A raised chain flag without a successor (+76 = -1) starts nothing.
  WriteU32(0x353BE8 + 4 * 2, 1);
  SetField(2, 76, 0xFFFFFFFFu);
  const std::size_t reads_after = drive_.reads.size();
  UpdateStreamChannels();
  for (int i = 0; i < 4; ++i) ServiceCdLoader();
  EXPECT_EQ(drive_.reads.size(), reads_after);
  EXPECT_EQ(Field(2, 80), 0u);
  EXPECT_EQ(ReadU32(0x353BE8 + 4 * 2), 1u);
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

// The client's start-up: B = word 0 of the init reply (the VAG service's
// 0x8DA40) + 384; each channel's three part addresses (+0, +4, +8 of its
// record at 0x353BF8 + 148c) step by its part size (+48: 0x20000 for
// channels 0-1, 0x10000 for 2-5) from B plus its offset; the voices come
// from the list (+20); the six pan records (+14 the SOUND voice 24 + the
// channel's voice, the right ones one further) get their fixed volumes.
TEST_F(StreamsTest, TheClientStartUpLaysOutThePartsVoicesAndPanRecords) {
  constexpr std::uint32_t kB = 0x8DA40 + 384;
  struct Channel {
    std::uint32_t first_part, part_size, voice;
  } channels[] = {{kB, 0x20000, 18},           {kB + 0x60000, 0x20000, 20}, {kB, 0x10000, 22},
                  {kB + 0x30000, 0x10000, 23}, {kB + 0x60000, 0x10000, 22}, {kB + 0x90000, 0x10000, 23}};
  for (std::uint32_t c = 0; c < 6; ++c) {
    SCOPED_TRACE(c);
    const std::uint32_t a = 0x353BF8 + 148 * c;
    for (std::uint32_t p = 0; p < 3; ++p)
      EXPECT_EQ(ReadU32(a + 4 * p), channels[c].first_part + p * channels[c].part_size) << "part " << p;
    EXPECT_EQ(ReadU32(a + 48), channels[c].part_size);
    EXPECT_EQ(ReadU32(a + 20), channels[c].voice);
    EXPECT_EQ(ReadU32(a + 68), 0xFFFFFFFFu);
    EXPECT_EQ(ReadU32(a + 72), 0xFFFFFFFFu);
    EXPECT_EQ(ReadU32(a + 76), 0xFFFFFFFFu);
    EXPECT_EQ(ReadU32(a + 52), 1u);
    EXPECT_EQ(ReadU32(a + 132), 255u);
    EXPECT_EQ(ReadU32(a + 136), 255u);
  }
  EXPECT_EQ(ReadU32(0x410D34), 1u);
  struct Pan {
    std::uint32_t record;
    std::uint8_t voice;
    std::int16_t left, right;
  } pans[] = {{0x353FC0, 42, 0x3FFF, 0}, {0x354008, 43, 0, 0x3FFF}, {0x354050, 44, 0x3FFF, 0},
              {0x354098, 45, 0, 0x3FFF}, {0x3540E0, 46, 0x3FFF, 0x3FFF}, {0x354170, 47, 0x3FFF, 0x3FFF}};
  for (const Pan& p : pans) {
    SCOPED_TRACE(testing::Message() << std::hex << p.record);
    EXPECT_EQ(ReadU8(p.record + 14), p.voice);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(p.record + 44)), p.left);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(p.record + 46)), p.right);
  }
}

// The start-up sets every channel's state and the client block over
// whatever they held before: the reported and previous parts (0 and 2), the
// reading words, the fade (time 0.0, mode 0, targets), the levels and the
// output levels 0, the track, entry and successor -1, idle, and the user
// levels 255.
TEST_F(StreamsTest, TheClientStartUpSetsTheChannelsAndTheClientBlockOverOldContents) {
  for (std::uint32_t a = 0x353BF8; a < 0x353F94; a += 4) WriteU32(a, 0xA5A5A5A5u);
  WriteU32(0x410D34, 0);
  WriteU32(0x42CA90 + 16, 0xA5A5A5A5u);
  ASSERT_EQ(InitStreamClient(0x42CA90, 0x42CC90, kVoiceList), 0);
  // The init call carries the voices of channels 0-3 as words 0-3 of send
  // block 0, and nothing after them; the client block is laid out from the
  // two bases.
  for (std::uint32_t c = 0; c < 4; ++c) EXPECT_EQ(ReadU32(0x42CA90 + 4 * c), ReadU32(kVoiceList + 4 * c)) << c;
  EXPECT_EQ(ReadU32(0x42CA90 + 16), 0xA5A5A5A5u);
  const std::pair<std::uint32_t, std::uint32_t> block[] = {
      {0x353F70, 0},        {0x353F74, 8},        {0x353F78, 0x42CA90}, {0x353F7C, 0x42CB90}, {0x353F80, 0x42CC90},
      {0x353F84, 0x42CD90}, {0x353F88, 0},        {0x353F8C, 1},        {0x353F90, 0}};
  for (const auto& [address, value] : block) EXPECT_EQ(ReadU32(address), value) << std::hex << address;
  ASSERT_EQ(InitStreamClient(0x42CA90, 0x42CC90, kVoiceList), 1);
  EXPECT_EQ(ReadU32(0x353F88), 1u) << "the current index flips";
  EXPECT_EQ(ReadU32(0x353F8C), 0u) << "the init reply is the last reply";
  const std::pair<std::uint32_t, std::uint32_t> words[] = {
      {12, 0},  {16, 2},  {28, 0},  {36, 0},  {52, 1},  {68, 0xFFFFFFFFu}, {72, 0xFFFFFFFFu}, {76, 0xFFFFFFFFu},
      {80, 0},  {84, 0},  {92, 0},  {96, 0},  {104, 0}, {108, 0},          {112, 0},          {124, 0},
      {128, 0}, {132, 255}, {136, 255}, {140, 0}, {144, 0}};
  for (std::uint32_t c = 0; c < 6; ++c) {
    SCOPED_TRACE(c);
    for (const auto& [offset, value] : words) EXPECT_EQ(Field(c, offset), value) << "+" << offset;
    EXPECT_EQ(ReadU16(0x353BF8 + 148 * c + 100), 0) << "the fade mode";
  }
}

// InitStreams hands the client the start-up voice list 18, 20, 22, 23, 22,
// 23 (channel 0 first, +20 of each record) and retries, a frame apart,
// until the client is up.
TEST_F(StreamsTest, TheStartUpGivesTheChannelsTheirVoices) {
  WriteU32(0x410D34, 0);
  WriteU32(0x353C8C, 0);
  for (std::uint32_t c = 0; c < 6; ++c) SetField(c, 20, 0xEE);
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  bool done = false;
  game.Start([&] {
    InitStreams();
    done = true;
    for (;;) sce::WaitVblankField(0);
  });
  for (int i = 0; i < 5 && !done; ++i)
    if (!game.Advance(1)) break;
  game.Stop();
  ASSERT_TRUE(done);
  EXPECT_EQ(ReadU32(0x410D34), 1u);
  // The second call, the one that answers 1, laid out the parts (channel
  // 1's first part at 0x353C8C: B = 0x8DA40 + 384, plus 0x60000) and
  // flipped the current index 0x353F88.
  EXPECT_EQ(ReadU32(0x353C8C), 0x8DA40u + 384 + 0x60000);
  EXPECT_EQ(ReadU32(0x353F88), 1u);
  const std::uint32_t voices[6] = {18, 20, 22, 23, 22, 23};
  for (std::uint32_t c = 0; c < 6; ++c) EXPECT_EQ(Field(c, 20), voices[c]) << c;
}

// A music entry starts on a channel only when the channels sharing its ring
// buffer are idle too: 0 with 2 and 3, 1 with 4 and 5, 2 and 3 with 0, 4 and
// 5 with 1. A start begins by reading (the loading flag +80 set).
TEST_F(StreamsTest, AMusicEntryWaitsForTheChannelsSharingItsBuffer) {
  PlantTrack(0, 0, 0x8000, 1, 0x75A);
  PlantMusicEntry(0, 0, -1);
  struct Case {
    std::uint32_t channel, busy;
    bool starts;
  } cases[] = {{0, 2, false}, {0, 3, false}, {0, 1, true},  {0, 4, true},  {1, 4, false}, {1, 5, false},
               {1, 0, true},  {1, 2, true},  {2, 0, false}, {2, 3, true},  {2, 1, true},  {3, 0, false},
               {3, 2, true},  {4, 1, false}, {4, 0, true},  {4, 5, true},  {5, 1, false}, {5, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " with " << c.busy << " busy");
    ClearMusicQueue();
    for (std::uint32_t ch = 0; ch < 6; ++ch) {
      SetField(ch, 52, ch == c.busy ? 32 : 1);
      SetField(ch, 80, 0);
    }
    WriteU32(0x410D3C, 0);
    ASSERT_EQ(PlayMusic(static_cast<std::int32_t>(c.channel), 0), 1);
    UpdateStreams();
    EXPECT_EQ(Field(c.channel, 80), c.starts ? 1u : 0u);
    EXPECT_EQ(ReadU32(0x410D3C), c.starts ? 1u : 0u) << "the start pending flag";
    EXPECT_EQ(ReadU32(0x42CEB4), 1u) << "the play stays queued until its start completes";
  }
}

// A stop of everything codes its time as seconds / the guest float at
// 0x40FFF0 (0.125 here) into +2 of a command-4 entry, +4 = 255, and leaves
// the entry's channel byte alone; the restore waits for every channel to be
// idle and then fades each to 255 over code x the float at 0x40FFF4 (0.125
// here), unpausing it (+88).
TEST_F(StreamsTest, AStopOfEverythingCodesItsTimeAndRestoresTheLevelsOnceIdle) {
  WriteF32(0x40FFF0, 0.125f);
  WriteF32(0x40FFF4, 0.125f);
  WriteU8(0x42CEBC + 8 * 1, 0x5A);  // the channel byte of the second entry
  StopAllStreams(3.0f);
  EXPECT_EQ(ReadU32(0x42CEB4), 2u);
  EXPECT_EQ(ReadU8(0x42CEBC + 0), 0x3F);
  EXPECT_EQ(ReadU8(0x42CEBC + 1), 3);
  EXPECT_EQ(ReadU8(0x42CEBC + 8 + 0), 0x5A);
  EXPECT_EQ(ReadU8(0x42CEBC + 8 + 1), 4);
  EXPECT_EQ(ReadU16(0x42CEBC + 8 + 2), 24);
  EXPECT_EQ(ReadU16(0x42CEBC + 8 + 4), 255);

  SetField(5, 52, 32);
  for (std::uint32_t ch = 0; ch < 6; ++ch) SetField(ch, 88, 1);
  UpdateStreams();  // the stop of channel 5
  UpdateStreams();  // the restore waits: channel 5 is stopping, not idle
  EXPECT_EQ(ReadU32(0x42CEB4), 1u);
  EXPECT_EQ(Field(0, 88), 1u);
  SetField(5, 52, 1);
  SetField(5, 56, 0);
  UpdateStreams();
  EXPECT_EQ(ReadU32(0x42CEB4), 0u);
  for (std::uint32_t ch = 0; ch < 6; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(Field(ch, 88), 0u);
    EXPECT_EQ(Field(ch, 108), 255u);
    EXPECT_EQ(Field(ch, 112), 255u);
  }
  // Channel 5's fade was stepped once in the same frame; channel 4's too.
  EXPECT_EQ(ReadF32(0x353BF8 + 148 * 4 + 104), guest::FpuSub(3.0f, 1.0f / 60.0f));
}

// The queue's reset (state 0 at 0x42CEB8, as ResetMusicQueue leaves it):
// the next update empties the queue, sets 0x42CE90 and the six words
// 0x42CE94-0x42CEA8 to 1 and the state to 1.
TEST_F(StreamsTest, TheFirstUpdateAfterAResetEmptiesTheQueue) {
  for (std::uint32_t a = 0x42CE8C; a <= 0x42CEB4; a += 4) WriteU32(a, 9);
  ResetMusicQueue();
  EXPECT_EQ(ReadU32(0x42CEB8), 0u);
  UpdateStreams();
  EXPECT_EQ(ReadU32(0x42CE8C), 9u);
  for (std::uint32_t a = 0x42CE90; a <= 0x42CEA8; a += 4) EXPECT_EQ(ReadU32(a), 1u) << std::hex << a;
  for (std::uint32_t a : {0x42CEACu, 0x42CEB0u, 0x42CEB4u}) EXPECT_EQ(ReadU32(a), 0u) << std::hex << a;
  EXPECT_EQ(ReadU32(0x42CEB8), 1u);
}

// A frame's send block (0x42CA90 + 256 x the current index 0x353F88) holds
// 20-byte commands from +8: command, channel, the channel's length (+40),
// channel count (+24) and pitch word (+60); a thirteenth does not fit.
TEST_F(StreamsTest, AFrameCarriesTwelveStreamCommands) {
  SetField(3, 40, 0x1234);
  SetField(3, 24, 1);
  SetField(3, 60, 0x75A);
  const std::uint32_t block = 0x42CA90 + 256 * ReadU32(0x353F88);
  for (std::uint32_t i = 0; i < 12; ++i) ASSERT_EQ(QueueStreamCommand(3, 1 + i % 4), 1) << i;
  EXPECT_EQ(QueueStreamCommand(3, 1), -1);
  EXPECT_EQ(ReadU32(0x353F70), 12u);
  EXPECT_EQ(ReadU32(0x353F74), 8u + 12 * 20);
  for (std::uint32_t i = 0; i < 12; ++i) {
    const std::uint32_t at = block + 8 + 20 * i;
    EXPECT_EQ(ReadU32(at + 0), 1 + i % 4) << i;
    EXPECT_EQ(ReadU32(at + 4), 3u) << i;
    EXPECT_EQ(ReadU32(at + 8), 0x1234u) << i;
    EXPECT_EQ(ReadU32(at + 12), 1u) << i;
    EXPECT_EQ(ReadU32(at + 16), 0x75Au) << i;
  }
}

// The feed mask sent each frame (word 1 of the block, kept at 0x353F90):
// channel c's bit is set once disc queue 0 has done its ticket (+64),
// cleared while it is paused (+88), and a paused channel also clears bit 4
// (channels 0-2), 5 (3), 2 (4) or 2 and 3 (5); later channels set their own
// bits again, so only channels 4's and 5's extra clears last.
// Queue 0 has done ticket 7 (word +32 of the loader's state at 0x29F180): a
// waiting channel's ticket is 8, the others' 7. Queue 1's done ticket (+36,
// 0x80000000 from the start) is past both and must not count.
TEST_F(StreamsTest, TheFeedMaskFollowsTheTicketsAndPausedChannels) {
  struct Case {
    std::int32_t paused;          // -1 none
    std::int32_t waiting;         // a channel whose read is not done, -1 none
    std::uint32_t mask;
  } cases[] = {{-1, -1, 0x3F}, {0, -1, 0x3E}, {1, -1, 0x3D}, {2, -1, 0x3B}, {3, -1, 0x37},
               {4, -1, 0x2B},  {5, -1, 0x13},  {-1, 1, 0x3D}, {-1, 5, 0x1F}};
  WriteU32(0x29F180 + 32, 7);
  ASSERT_EQ(ReadU32(0x29F180 + 36), 0x80000000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "paused " << c.paused << ", waiting " << c.waiting);
    for (std::uint32_t ch = 0; ch < 6; ++ch) {
      SetField(ch, 64, static_cast<std::int32_t>(ch) == c.waiting ? 8 : 7);
      SetField(ch, 88, static_cast<std::int32_t>(ch) == c.paused ? 1 : 0);
    }
    SendStreamCommands();
    EXPECT_EQ(ReadU32(0x353F90), c.mask);
    EXPECT_EQ(ReadU32(0x42CA90 + 256 * ReadU32(0x353F8C) + 4), c.mask);
  }
}

// Stream file i's 12-byte record at 0x365B40 + 12i: +0 its sector, +4 its
// block (0x354B40 + word i+1 of the header), +8 its track table (4 bytes
// into the block). A stream file of 21 or more is not set, and the words
// after the 21 records are left alone.
TEST_F(StreamsTest, TheStreamFileTableFollowsTheHeaderOffsets) {
  WriteU32(0x354B40 + 4 * 21, 0x2000);  // stream file 20's block
  WriteU32(0x354B40 + 4 * 22, 0x3000);
  WriteU32(0x365B40 + 12 * 21 + 4, 0xA5A5A5A5u);
  WriteU32(0x365B40 + 12 * 21 + 8, 0xA5A5A5A5u);
  BuildStreamFileTable();
  EXPECT_EQ(ReadU32(0x365B40 + 12 * 21 + 4), 0xA5A5A5A5u);
  EXPECT_EQ(ReadU32(0x365B40 + 12 * 21 + 8), 0xA5A5A5A5u);
  EXPECT_EQ(ReadU32(0x365B40 + 4), 0x354B40u + 0x100);
  EXPECT_EQ(ReadU32(0x365B40 + 8), 0x354B44u + 0x100);
  EXPECT_EQ(ReadU32(0x365B40 + 12 * 20 + 4), 0x354B40u + 0x2000);
  EXPECT_EQ(ReadU32(0x365B40 + 12 * 20 + 8), 0x354B44u + 0x2000);
  SetStreamFileSector(20, 777);
  EXPECT_EQ(ReadU32(0x365B40 + 12 * 20), 777u);
  WriteU32(0x365B40 + 12 * 21, 5);
  SetStreamFileSector(21, 888);
  EXPECT_EQ(ReadU32(0x365B40 + 12 * 21), 5u);
  EXPECT_EQ(GetStreamHeaderAddress(), 0x354B40u);
  EXPECT_EQ(GetStreamFileLocation(0), kStreamLsn);
  EXPECT_EQ(GetStreamTrackLength(0, 2), 0u);
  PlantTrack(2, 0, 0x4321, 1, 0x75A);
  EXPECT_EQ(GetStreamTrackLength(0, 2), 0x4321u);
}

// A start reads the track's first part into the part the slot reported
// (+12; an index past 2 is taken as 0), or the one after it (2 wraps to 0)
// when a chained start already filled that one (+84 = 1): channel 2's parts
// are 0x8DBC0 + 0x10000 x i.
// Its state: 8 when the part holds the whole track, else 128 when the music
// entry played before (+72) has a successor, else 2.
TEST_F(StreamsTest, AStartReadsIntoTheReportedPartOrTheNextWhenChained) {
  disc_.assign(2048 * 200, 0x11);
  PlantTrack(0, 4, 0x30000, 1, 0x75A);
  PlantTrack(1, 4, 0x8000, 1, 0x75A);
  PlantMusicEntry(0, 0, 1);
  PlantMusicEntry(1, 0, -1);
  struct Case {
    std::uint32_t reported, chained;
    std::uint32_t track;
    std::int32_t previous_entry;
    std::uint32_t part, state;
  } cases[] = {
      {0, 0, 0, -1, 0, 2}, {1, 0, 0, -1, 1, 2}, {2, 0, 0, -1, 2, 2}, {0, 1, 0, -1, 1, 2},
      {1, 1, 0, -1, 2, 2}, {2, 1, 0, -1, 0, 2}, {0, 0, 0, 0, 0, 128}, {0, 0, 0, 1, 0, 2},
      {0, 0, 1, 0, 0, 8},
      // A part index past the three parts is read as part 0.
      {3, 0, 0, -1, 0, 2}, {7, 1, 0, -1, 1, 2},
  };
  std::uint16_t fade_mode = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "part " << c.reported << ", chained " << c.chained << ", track " << c.track
                                    << " after entry " << c.previous_entry);
    // The start re-arms the fade so the track's volumes reach the voices:
    // the fade mode (u16 +100) is kept, or 1 when none was armed.
    fade_mode = fade_mode == 0 ? 2 : 0;
    WriteU16(0x353BF8 + 148 * 2 + 100, fade_mode);
    WriteF32(0x353BF8 + 148 * 2 + 104, 0.5f);
    SetField(2, 108, 40);
    SetField(2, 112, 50);
    SetField(2, 12, c.reported);
    SetField(2, 84, c.chained);
    SetField(2, 80, 0);
    SetField(2, 72, static_cast<std::uint32_t>(c.previous_entry));
    const std::size_t reads = drive_.reads.size();
    EXPECT_EQ(StartStreamChannel(2, 0, c.track, 5), 0);
    EXPECT_EQ(Field(2, 52), c.state);
    EXPECT_EQ(Field(2, 72), 5u);
    EXPECT_EQ(Field(2, 80), 1u);
    // +28 the track's first sector (0 once one part holds it all), +32 its
    // offset in the file, +60 its pitch word.
    EXPECT_EQ(Field(2, 28), c.state == 8 ? 0u : kStreamLsn + 4);
    EXPECT_EQ(Field(2, 32), 4u);
    EXPECT_EQ(Field(2, 60), 0x75Au);
    EXPECT_EQ(ReadU16(0x353BF8 + 148 * 2 + 100), fade_mode != 0 ? fade_mode : 1);
    EXPECT_EQ(ReadF32(0x353BF8 + 148 * 2 + 104), 0.5f) << "the fade's own time";
    EXPECT_EQ(Field(2, 108), 40u) << "and its own targets";
    EXPECT_EQ(Field(2, 112), 50u);
    for (int i = 0; i < 4 && drive_.reads.size() == reads; ++i) ServiceCdLoader();
    ASSERT_EQ(drive_.reads.size(), reads + 1);
    EXPECT_EQ(drive_.reads.back().destination, 0x8DBC0u + 0x10000 * c.part);
    EXPECT_EQ(drive_.reads.back().lsn, kStreamLsn + 4);
    EXPECT_EQ(drive_.reads.back().count, 32u);
    for (int i = 0; i < 4; ++i) ServiceCdLoader();
  }
}

// A queued play clears the channel's chained-part flag (+84) before it
// starts, so a flag left from an earlier chained start does not move its
// first read to the next part: both a track and a music entry read into the
// reported part (+12).
TEST_F(StreamsTest, AQueuedPlayReadsIntoTheReportedPartEvenAfterAChainedStart) {
  disc_.assign(2048 * 200, 0x11);
  PlantTrack(1, 4, 0x8000, 1, 0x75A);
  PlantMusicEntry(1, 1, -1);
  struct Case {
    const char* what;
    bool music;
    std::uint32_t channel, part_one;  // part 1 of the channel's ring
  } cases[] = {{"a music entry on channel 2", true, 2, 0x8DBC0u + 0x10000u},
               {"a track on channel 3", false, 3, 0x8DBC0u + 0x40000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetField(c.channel, 12, 1);
    SetField(c.channel, 84, 1);
    const std::size_t reads = drive_.reads.size();
    ASSERT_EQ(c.music ? PlayMusic(static_cast<std::int32_t>(c.channel), 1)
                      : PlayStreamTrack(static_cast<std::int32_t>(c.channel), 0, 1),
              1);
    UpdateStreams();  // the queue pass runs before the reply's part is taken
    EXPECT_EQ(Field(c.channel, 84), 0u);
    EXPECT_EQ(Field(c.channel, 80), 1u) << "loading";
    for (int i = 0; i < 4 && drive_.reads.size() == reads; ++i) ServiceCdLoader();
    ASSERT_EQ(drive_.reads.size(), reads + 1);
    EXPECT_EQ(drive_.reads.back().destination, c.part_one);
    for (int i = 0; i < 20 && ReadU32(0x42CEB4u) != 0; ++i) Frame();  // the start completes
    ASSERT_EQ(ReadU32(0x42CEB4u), 0u);
  }
}

// The restore of the levels waits until every channel is idle, channel 0
// included.
TEST_F(StreamsTest, TheRestoreOfTheLevelsWaitsWhileChannelZeroPlays) {
  WriteU32(0x353BF8u + 52, 32);
  StopAllStreams(0.0f);
  UpdateStreams();  // the stop of everything ends the pass at busy channel 0
  ASSERT_EQ(ReadU32(0x42CEB4u), 1u);
  WriteU32(0x353BF8u + 52, 32);  // channel 0 plays on
  WriteU32(0x353BF8u + 56, 0);
  UpdateStreams();
  EXPECT_EQ(ReadU32(0x42CEB4u), 1u) << "the restore waits";
  EXPECT_EQ(ReadU8(0x42CEBCu + 8u * ReadU32(0x42CEACu) + 1), 4);
  // Once it is idle the restore goes through, over the six channels only.
  WriteU32(0x353BF8u + 52, 1);
  WriteU32(0x353F70u + 88, 0x5A5A5A5Au);
  UpdateStreams();
  EXPECT_EQ(ReadU32(0x42CEB4u), 0u);
  EXPECT_EQ(ReadU32(0x353F70u + 88), 0x5A5A5A5Au) << "nothing written past channel 5's record";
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

// A play queues a stop of its own channel's bit (1 << channel in the mask
// byte +0) and then the play itself: command 0 with the stream file (+2)
// and track (+4), or command 1 with the music entry (+2). On a full queue
// the stop already fails and the play returns -1 without queueing.
TEST_F(StreamsTest, APlayQueuesAStopOfItsOwnChannelFirst) {
  struct Case {
    std::int32_t channel;
    bool music;
    std::uint8_t mask;
  } cases[] = {{0, false, 0x01}, {2, true, 0x04}, {5, false, 0x20}, {5, true, 0x20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << (c.music ? " music" : " track"));
    ClearMusicQueue();
    ASSERT_EQ(c.music ? PlayMusic(c.channel, 7) : PlayStreamTrack(c.channel, 3, 9), 1);
    EXPECT_EQ(ReadU32(0x42CEB4), 2u);
    EXPECT_EQ(ReadU8(0x42CEBC + 0), c.mask);
    EXPECT_EQ(ReadU8(0x42CEBC + 1), 3);
    EXPECT_EQ(ReadU8(0x42CEBC + 8 + 0), c.channel);
    EXPECT_EQ(ReadU8(0x42CEBC + 8 + 1), c.music ? 1 : 0);
    EXPECT_EQ(ReadU16(0x42CEBC + 8 + 2), c.music ? 7 : 3);
    if (!c.music) EXPECT_EQ(ReadU16(0x42CEBC + 8 + 4), 9);
  }
  ClearMusicQueue();
  for (int i = 0; i < 31; ++i) ASSERT_EQ(StopStreams(1), 1) << i;
  EXPECT_EQ(PlayMusic(1, 0), -1);
  EXPECT_EQ(PlayStreamTrack(1, 0, 0), -1);
  EXPECT_EQ(ReadU32(0x42CEB4), 31u);
}

// The read and write indices (0x42CEAC, 0x42CEB0) step through the 32
// entries of 8 bytes at 0x42CEBC and wrap from 31 to 0; an index the guest
// left past the last entry is taken as 0. Two stops of busy channel 3 are
// queued and one pass uses up the first.
TEST_F(StreamsTest, TheQueueIndicesWrapAtThirtyTwoEntries) {
  struct Case {
    std::uint32_t start, first, second, write_after, read_after;
  } cases[] = {{30, 30, 31, 0, 31}, {31, 31, 0, 1, 0}, {32, 0, 1, 2, 1}, {0x80000000u, 0, 1, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "indices at " << c.start);
    ClearMusicQueue();
    WriteU32(0x42CEAC, c.start);
    WriteU32(0x42CEB0, c.start);
    for (std::uint32_t i = 0; i < 32; ++i) WriteU16(0x42CEBC + 8 * i, 0);
    for (std::uint32_t ch = 0; ch < 6; ++ch) SetField(ch, 52, ch == 3 ? 32 : 1);
    ASSERT_EQ(StopStreams(1u << 3), 1);
    ASSERT_EQ(StopStreams(1u << 3), 1);
    EXPECT_EQ(ReadU32(0x42CEB0), c.write_after);
    for (std::uint32_t e : {c.first, c.second}) {
      EXPECT_EQ(ReadU8(0x42CEBC + 8 * e + 0), 8) << "entry " << e;
      EXPECT_EQ(ReadU8(0x42CEBC + 8 * e + 1), 3) << "entry " << e;
    }
    UpdateStreams();
    EXPECT_EQ(ReadU32(0x42CEAC), c.read_after);
    EXPECT_EQ(ReadU32(0x42CEB4), 1u);
  }
}

// A pass still running (state 2 at 0x42CEB8) over a queue emptied by
// ClearMusicQueue uses up the entry at index 0 without taking the count
// below 0, and the queue is idle again (state 1).
TEST_F(StreamsTest, AnEntryUsedUpAfterTheQueueWasClearedLeavesTheCountAtZero) {
  PlantTrack(0, 0, 0x8000, 1, 0x75A);
  PlantMusicEntry(0, 0, -1);
  SetField(2, 52, 32);  // channel 2 plays: channel 0's music waits
  ASSERT_EQ(PlayMusic(0, 0), 1);
  UpdateStreams();
  ASSERT_EQ(ReadU32(0x42CEB8), 2u);
  ASSERT_EQ(ReadU32(0x42CEB4), 1u);
  ClearMusicQueue();
  SetField(2, 52, 32);
  UpdateStreams();  // entry 0 is the stop of idle channel 0
  EXPECT_EQ(ReadU32(0x42CEB4), 0u);
  EXPECT_EQ(ReadU32(0x42CEB8), 1u);
  EXPECT_EQ(ReadU32(0x42CEAC), 1u);
}

// Arming a fade stores the mode (u16 +100), the time (+104; a negative time
// becomes 0, while -0.0 is not negative and stays as it is) and the targets
// (+108, +112) clamped to 0-255. A channel outside 0-5 is ignored (its
// record would lie over the client block at 0x353F70 or below channel 0)
// and the call still returns 1.
TEST_F(StreamsTest, ArmingAFadeClampsItsTimeAndTargets) {
  struct Case {
    float seconds;
    std::int32_t left, right, mode;
    std::uint32_t time_bits, target_left, target_right;
  } cases[] = {{-1.0f, 300, -5, 1, 0x00000000u, 255, 0},
               {0.25f, -5, 300, 2, 0x3E800000u, 0, 255},
               {-0.0f, 256, 255, 1, 0x80000000u, 255, 255},
               {0.0f, 0, -1, 2, 0x00000000u, 0, 0}};
  const std::uint32_t c4 = 0x353BF8 + 148 * 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " " << c.left << " " << c.right);
    WriteU32(c4 + 104, 0x12345678u);
    EXPECT_EQ(SetStreamFade(c.seconds, 4, c.left, c.right, c.mode), 1);
    EXPECT_EQ(ReadU16(c4 + 100), c.mode);
    EXPECT_EQ(ReadU32(c4 + 104), c.time_bits);
    EXPECT_EQ(ReadU32(c4 + 108), c.target_left);
    EXPECT_EQ(ReadU32(c4 + 112), c.target_right);
  }
  const std::vector<std::uint8_t> before = ReadBytes(0x353BF8 - 148, 148 * 8 + 0x100);
  for (std::int32_t channel : {-1, 6, 7}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(SetStreamFade(1.0f, channel, 100, 100, 2), 1);
    EXPECT_EQ(ReadBytes(0x353BF8 - 148, 148 * 8 + 0x100), before);
  }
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

  // A fade over a second moves a sixtieth of the way per frame, truncated
  // toward zero in either direction.
  SetStreamFade(1.0f, 1, 255, 255, 1);
  UpdateStreams();
  EXPECT_EQ(Field(1, 124), 4u);
  EXPECT_EQ(ReadF32(0x353BF8 + 148 * 1 + 104), guest::FpuSub(1.0f, 1.0f / 60.0f));
  SetField(2, 124, 200);
  SetField(2, 128, 120);
  SetStreamFade(1.0f, 2, 0, 0, 1);
  StepStreamFade(2);
  EXPECT_EQ(Field(2, 124), 197u) << "200 - 200/60, truncated";
  EXPECT_EQ(Field(2, 128), 118u) << "each side from its own level: 120 - 120/60";
  // The time left is an FPU subtract, which first drops the smaller
  // operand's low bits by the exponent difference: 1.0 less a step of
  // 0x3EFFFFFF (the guest float at 0x40FFEC; exponents 2 apart, its bit 0
  // dropped) is 0x3F000001, where plain single precision gives 0x3F000000.
  WriteU32(0x40FFEC, 0x3EFFFFFF);
  SetStreamFade(1.0f, 4, 0, 0, 1);
  StepStreamFade(4);
  EXPECT_EQ(ReadU32(0x353BF8 + 148 * 4 + 104), 0x3F000001u);
  WriteF32(0x40FFEC, 1.0f / 60.0f);

  // A mode-2 fade stops its channel when it ends.
  const std::uint32_t queued = ReadU32(0x42CEB4);
  SetStreamFade(0.0f, 3, 0, 0, 2);
  UpdateStreamChannels();
  EXPECT_EQ(ReadU32(0x42CEB4), queued + 1);
  const std::uint32_t entry = 0x42CEBC + 8 * ((ReadU32(0x42CEB0) + 31) % 32);
  EXPECT_EQ(ReadU8(entry + 1), 3);
  EXPECT_EQ(ReadU8(entry), 1 << 3);
}

// The output level of a side is user level (+132/+136) x track volume
// (+92/+96) x level / 65025, at most 255 (+140/+144); a fade whose time is
// at the guest threshold (0x40FFE8, 0.001 here) ends at once.
// A fade step sends each channel's output levels (user x track x level /
// 65025, truncated, within 0-255) to its own voices: channels 0 and 1 are
// stereo (two voices, a side each), channels 2-5 mono (one voice, both
// sides at 0x3FFF). Each side moves toward its own target.
TEST_F(StreamsTest, AFadeStepSendsEachChannelsOwnLevelsToItsVoices) {
  // Mono channel 2 (voice 46): left 254 x 128 x 2 = 65024, below 65025, so
  // 0; right 255 x 255 x 255 / 65025 = 255.
  SetField(2, 132, 254);
  SetField(2, 92, 128);
  SetField(2, 136, 255);
  SetField(2, 96, 255);
  SetStreamFade(0.0f, 2, 2, 255, 1);
  StepStreamFade(2);
  EXPECT_EQ(Field(2, 140), 0u);
  EXPECT_EQ(Field(2, 144), 255u);
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->Voice(46).volume_left, 0x3FFF * Curve(0) / 0x7FFF);
  EXPECT_EQ(mixer_->Voice(46).volume_right, 0x3FFF * Curve(255) / 0x7FFF);
  // Stereo channel 1 (voices 44 and 45).
  SetField(1, 92, 255);
  SetField(1, 96, 255);
  SetStreamFade(0.0f, 1, 200, 100, 1);
  StepStreamFade(1);
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->Voice(44).volume_left, 0x3FFF * Curve(200) / 0x7FFF);
  EXPECT_EQ(mixer_->Voice(44).volume_right, 0);
  EXPECT_EQ(mixer_->Voice(45).volume_left, 0);
  EXPECT_EQ(mixer_->Voice(45).volume_right, 0x3FFF * Curve(100) / 0x7FFF);
  // 120 toward a right target of 60 over a second: 119.
  SetField(2, 124, 200);
  SetField(2, 128, 120);
  SetStreamFade(1.0f, 2, 0, 60, 1);
  StepStreamFade(2);
  EXPECT_EQ(Field(2, 128), 119u);
}

TEST_F(StreamsTest, OutputLevelsScaleByUserAndTrackVolumeAndStopAt255) {
  struct Case {
    std::uint32_t user, track, level, output;
    float time;
  } cases[] = {{255, 255, 200, 200, 0.0f}, {128, 200, 255, 128 * 200 * 255 / 65025, 0.0f},
               {510, 255, 255, 255, 0.0f}, {255, 255, 100, 100, 0.001f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.user << " x " << c.track << " x " << c.level);
    SetField(3, 132, c.user);
    SetField(3, 136, c.user);
    SetField(3, 92, c.track);
    SetField(3, 96, c.track);
    SetStreamFade(c.time, 3, static_cast<std::int32_t>(c.level), static_cast<std::int32_t>(c.level), 1);
    StepStreamFade(3);
    EXPECT_EQ(Field(3, 124), c.level);
    EXPECT_EQ(Field(3, 140), c.output);
    EXPECT_EQ(Field(3, 144), c.output);
    EXPECT_EQ(ReadU16(0x353BF8 + 148 * 3 + 100), 0);
  }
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
  EXPECT_EQ(ReadU16(0x353BF8 + 100), 1) << "a plain fade: the channel is not stopped at its end";
  PauseStream(0, 0);
  EXPECT_EQ(ReadF32(0x353BF8 + 104), 1.5f);
  EXPECT_EQ(Field(0, 108), 200u);
  EXPECT_EQ(Field(0, 112), 100u);
  EXPECT_EQ(ReadU16(0x353BF8 + 100), 1) << "no fade was armed: the way back is a plain fade";

  // A paused value other than 0 and 1 is only stored.
  PauseStream(0, 2);
  EXPECT_EQ(Field(0, 88), 2u);
  EXPECT_EQ(ReadF32(0x353BF8 + 104), 1.5f);
  EXPECT_EQ(Field(0, 108), 200u);

  PauseStream(0, 1);
  PauseStream(0, 1);  // the fade to silence is armed: its targets are saved
  PauseStream(0, 0);
  EXPECT_EQ(Field(0, 108), 0u);
  EXPECT_EQ(Field(0, 112), 0u);

  // An armed fade's targets and mode are what the way back takes up.
  SetStreamFade(3.0f, 0, 50, 60, 2);
  PauseStream(0, 1);
  PauseStream(0, 0);
  EXPECT_EQ(Field(0, 108), 50u);
  EXPECT_EQ(Field(0, 112), 60u);
  EXPECT_EQ(ReadU16(0x353BF8 + 100), 2);
}

// An ending channel (flags +56 bit 0) becomes idle once its slot's state
// word in the last reply (word 20 + 4 x slot) has bit 0 set: flags 0, state
// 1, entry, successor and track -1, output levels 0, chained-part and
// loading flags 0, the slot's chain flag (0x353BE8 + 4 x slot) down. A
// channel not ending, or a slot not idle, keeps all of it; the other
// channel of the slot keeps its own.
TEST_F(StreamsTest, AnEndingChannelIsResetOnceItsSlotReportsIdle) {
  struct Case {
    std::uint32_t flags, slot_word;
    bool reset;
  } cases[] = {{1, 0x21, true}, {3, 1, true}, {1, 0x20, false}, {2, 1, false}};
  const std::uint32_t reply = 0x42CC90u + 256u * ReadU32(0x353F8Cu);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", slot word 0x" << std::hex << c.slot_word);
    WriteU32(reply + 20 + 4 * 3, c.slot_word);
    WriteU32(reply + 36 + 4 * 3, 1);
    for (std::uint32_t ch : {3u, 5u}) {
      SetField(ch, 16, 1);  // the part the slot reported before: no part change
      SetField(ch, 52, 64);
      SetField(ch, 64, 0xFFFFFFF0u);  // a read not done: no chained start completes
      SetField(ch, 68, 9);
      SetField(ch, 72, 5);
      SetField(ch, 76, 7);
      SetField(ch, 80, 1);
      SetField(ch, 84, 1);
      SetField(ch, 140, 100);
      SetField(ch, 144, 90);
    }
    SetField(3, 56, c.flags);
    SetField(5, 56, 0);
    WriteU32(0x353BE8 + 4 * 3, 1);
    UpdateStreamChannels();
    const std::uint32_t after[] = {Field(3, 56), Field(3, 52), Field(3, 72), Field(3, 76),  Field(3, 68),
                                   Field(3, 140), Field(3, 144), Field(3, 84), Field(3, 80), ReadU32(0x353BE8 + 4 * 3)};
    const std::uint32_t reset[] = {0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0, 0};
    const std::uint32_t kept[] = {c.flags, 64, 5, 7, 9, 100, 90, 1, 1, 1};
    for (std::size_t i = 0; i < std::size(after); ++i) EXPECT_EQ(after[i], c.reset ? reset[i] : kept[i]) << i;
    const std::uint32_t partner[] = {Field(5, 56), Field(5, 52), Field(5, 72), Field(5, 76), Field(5, 68),
                                     Field(5, 140), Field(5, 144), Field(5, 84), Field(5, 80)};
    const std::uint32_t partner_kept[] = {0, 64, 5, 7, 9, 100, 90, 1, 1};
    for (std::size_t i = 0; i < std::size(partner); ++i) EXPECT_EQ(partner[i], partner_kept[i]) << "channel 5, " << i;
  }
}

// When the slot moves on to another part, a playing channel (state 32) with
// sectors left (+28 nonzero) refills the part it left: a read of +48 / 2048
// sectors from +28 + +36 into that part's address (channel 2's parts are
// 0x8DBC0 + 0x10000 x i; a part index past 2 from the reply is taken as 0),
// ticket +64 from disc queue 0, and +36 grows by as much. Once +36 reaches the
// track's sectors, +40 x +24 rounded up to whole sectors, it queues command 4
// into the send block, and the channel is fully read: state 64, +28 and +36
// 0. A part already filled by a chained start (+84 = 1) is not read again.
TEST_F(StreamsTest, APlayingChannelRefillsThePartTheServiceLeft) {
  struct Case {
    const char* what;
    std::uint32_t state, sector, read, length, count, chained, part;
    bool refill;
    std::uint32_t read_after, state_after;
  } cases[] = {
      {"part 1, more to read", 32, 5000, 16, 0x30000, 1, 0, 1, true, 48, 32},
      {"part 0", 32, 5000, 16, 0x30000, 1, 0, 0, true, 48, 32},
      {"part 2", 32, 5000, 16, 0x30000, 1, 0, 2, true, 48, 32},
      {"a reported part past 2 reads into part 0", 32, 5000, 16, 0x30000, 1, 0, 3, true, 48, 32},
      {"the last sectors", 32, 5000, 16, 0x18000, 1, 0, 1, true, 0, 64},
      {"one byte past 32 sectors rounds up", 32, 5000, 0, 0x10001, 1, 0, 1, true, 32, 32},
      {"exactly 32 sectors", 32, 5000, 0, 0x10000, 1, 0, 1, true, 0, 64},
      {"two channels double the sectors", 32, 5000, 0, 0xC000, 2, 0, 1, true, 32, 32},
      {"filled by a chained start", 32, 5000, 16, 0x30000, 1, 1, 1, false, 16, 32},
      {"everything read", 32, 0, 16, 0x30000, 1, 0, 1, false, 16, 32},
      {"not playing", 2, 5000, 16, 0x30000, 1, 0, 1, false, 16, 2},
  };
  const std::uint32_t reply = 0x42CC90u + 256u * ReadU32(0x353F8Cu);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU32(reply + 20 + 4 * 2, 0);
    WriteU32(reply + 36 + 4 * 2, c.part);
    SetField(2, 16, c.part == 1 ? 0 : 1);
    SetField(2, 52, c.state);
    SetField(2, 56, 0);
    SetField(2, 28, c.sector);
    SetField(2, 36, c.read);
    SetField(2, 40, c.length);
    SetField(2, 24, c.count);
    SetField(2, 84, c.chained);
    SetField(2, 72, 0xFFFFFFFFu);
    const std::uint32_t commands = ReadU32(0x353F70);
    const std::size_t reads = drive_.reads.size();
    UpdateStreamChannels();
    for (int i = 0; i < 4 && drive_.reads.size() == reads; ++i) ServiceCdLoader();
    EXPECT_EQ(Field(2, 36), c.read_after);
    EXPECT_EQ(Field(2, 52) & 0x7F, c.state_after);
    EXPECT_EQ(Field(2, 84), 0u);
    if (c.refill) {
      ASSERT_EQ(drive_.reads.size(), reads + 1);
      EXPECT_EQ(drive_.reads.back().lsn, 5000u + c.read);
      EXPECT_EQ(drive_.reads.back().count, 32u);
      EXPECT_EQ(drive_.reads.back().destination, 0x8DBC0u + 0x10000 * (c.part > 2 ? 0 : c.part));
      EXPECT_TRUE(drive_.reads.back().to_iop);
      for (int i = 0; i < 4; ++i) ServiceCdLoader();
      EXPECT_EQ(Field(2, 64), GetCdQueueDoneTicket(0)) << "the refill's ticket is disc queue 0's";
    } else {
      EXPECT_EQ(drive_.reads.size(), reads);
    }
    const bool ended = c.state_after == 64;
    EXPECT_EQ(Field(2, 28), ended ? 0u : c.sector);
    ASSERT_EQ(ReadU32(0x353F70), commands + (ended ? 1 : 0));
    if (ended) {
      const std::uint32_t at = 0x42CA90 + 256 * ReadU32(0x353F88) + 8 + 20 * commands;
      EXPECT_EQ(ReadU32(at), 4u);
      EXPECT_EQ(ReadU32(at + 4), 2u);
    }
    for (int i = 0; i < 4; ++i) ServiceCdLoader();
  }
}

// A pending chained start (the slot's chain flag at 0x353BE8 + 4 x slot up,
// a successor in +76) completes once disc queue 0 has done its read (+64):
// command 1 (or 2 when the first part held the whole track, state 8) goes
// into the send block, the state becomes 32 (or 64), the flag comes down and
// +76 is -1. A channel that was marked ending meanwhile (flags +56 bit 0)
// also gets bit 0x40 in its state.
TEST_F(StreamsTest, AChainedStartThatCompletesOnAnEndingChannelMarksItsState) {
  struct Case {
    std::uint32_t flags, state, command, state_after;
  } cases[] = {{0, 128, 1, 32}, {1, 128, 1, 0x60}, {2, 128, 1, 32}, {1, 8, 2, 64}, {0, 8, 2, 64}};
  PlantMusicEntry(1, 1, -1);
  const std::uint32_t reply = 0x42CC90u + 256u * ReadU32(0x353F8Cu);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", state " << c.state);
    WriteU32(reply + 20 + 4 * 2, 0);  // slot 2 is not idle
    WriteU32(reply + 36 + 4 * 2, 1);
    SetField(2, 16, 1);
    SetField(2, 52, c.state);
    SetField(2, 56, c.flags);
    SetField(2, 64, 0);
    SetField(2, 76, 1);
    SetField(2, 80, 1);
    WriteU32(0x353BE8 + 4 * 2, 1);
    const std::uint32_t commands = ReadU32(0x353F70);
    UpdateStreamChannels();
    EXPECT_EQ(Field(2, 52), c.state_after);
    EXPECT_EQ(ReadU32(0x353BE8 + 4 * 2), 0u);
    EXPECT_EQ(Field(2, 76), 0xFFFFFFFFu);
    EXPECT_EQ(Field(2, 80), 0u);
    ASSERT_EQ(ReadU32(0x353F70), commands + 1);
    const std::uint32_t at = 0x42CA90 + 256 * ReadU32(0x353F88) + 8 + 20 * commands;
    EXPECT_EQ(ReadU32(at), c.command);
    EXPECT_EQ(ReadU32(at + 4), 2u);
  }
}

// When the service moves on to another part, a channel whose state has any
// of the bits 0xD8 (8, 64, 128) looks up the successor of its music entry
// (+8 of the entry at 0x3546DC + 16 x +72): with one it takes it into +76,
// raises the slot's chain flag (0x353BE8 + 4 x slot), sets +84 and begins
// loading it (the load clears the flags); without one (or with no entry) it is marked ending (flags +56
// bit 0). An ending channel whose chain flag is down looks up nothing.
TEST_F(StreamsTest, TheServiceMovingOnChainsIntoTheSuccessorOrMarksTheChannelEnding) {
  disc_.assign(2048 * 200, 0x11);
  PlantTrack(1, 4, 0x30000, 1, 0x75A);
  PlantMusicEntry(0, 0, 1);
  PlantMusicEntry(1, 1, -1);
  struct Case {
    std::uint32_t state, flags, chain;
    std::int32_t entry;
    bool chains;
    std::uint32_t flags_after;
  } cases[] = {
      {64, 0, 0, 0, true, 0},     {8, 0, 0, 0, true, 0},      {128, 0, 0, 0, true, 0},
      {64, 1, 1, 0, true, 0},     {64, 2, 0, 0, true, 0},     {64, 1, 0, 0, false, 1},
      {64, 0, 0, 1, false, 1},    {64, 0, 0, -1, false, 1},   {2, 0, 0, 0, false, 0},
      {1, 0, 0, -1, false, 0},    {32, 0, 0, 0, false, 0},
  };
  const std::uint32_t reply = 0x42CC90u + 256u * ReadU32(0x353F8Cu);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << ", flags " << c.flags << ", chain flag " << c.chain
                                    << ", entry " << c.entry);
    WriteU32(reply + 20 + 4 * 2, 0);  // slot 2 is not idle
    WriteU32(reply + 36 + 4 * 2, 1);
    SetField(2, 16, 0);
    SetField(2, 28, 0);
    SetField(2, 52, c.state);
    SetField(2, 56, c.flags);
    SetField(2, 72, static_cast<std::uint32_t>(c.entry));
    SetField(2, 76, 0xFFFFFFFFu);
    SetField(2, 80, 0);
    SetField(2, 84, 0);
    WriteU32(0x353BE8 + 4 * 2, c.chain);
    UpdateStreamChannels();
    EXPECT_EQ(Field(2, 56), c.flags_after);
    EXPECT_EQ(Field(2, 76), c.chains ? 1u : 0xFFFFFFFFu);
    EXPECT_EQ(ReadU32(0x353BE8 + 4 * 2), c.chains ? 1u : c.chain);
    EXPECT_EQ(Field(2, 84), c.chains ? 1u : 0u);
    EXPECT_EQ(Field(2, 80), c.chains ? 1u : 0u) << "loading the successor";
    if (!c.chains) EXPECT_EQ(Field(2, 52), c.state);
    for (int i = 0; i < 8; ++i) ServiceCdLoader();
  }
  // While the channel's own first read is still outstanding (a short track,
  // state 8, loading) the chained start waits in state 128.
  SetField(2, 16, 0);
  SetField(2, 52, 8);
  SetField(2, 56, 0);
  SetField(2, 64, 0xFFFFFFF0u);
  SetField(2, 72, 0);
  SetField(2, 80, 1);
  WriteU32(0x353BE8 + 4 * 2, 0);
  UpdateStreamChannels();
  EXPECT_EQ(Field(2, 52), 128u);
  EXPECT_EQ(Field(2, 76), 1u);
  EXPECT_EQ(ReadU32(0x353BE8 + 4 * 2), 1u);
  EXPECT_EQ(Field(2, 80), 1u);
}

// The user levels of a channel are +132 (left) and +136 (right) of its
// record; the level getter writes the current levels +124 and +128 to the
// two guest words it is given. Each touches its own channel only.
TEST_F(StreamsTest, UserLevelsAndTheLevelGetterUseTheChannelsOwnWords) {
  SetStreamUserLevels(4, 30, 200);
  EXPECT_EQ(ReadU32(0x353BF8 + 148 * 4 + 132), 30u);
  EXPECT_EQ(ReadU32(0x353BF8 + 148 * 4 + 136), 200u);
  EXPECT_EQ(ReadU32(0x353BF8 + 148 * 3 + 136), 255u);
  EXPECT_EQ(ReadU32(0x353BF8 + 148 * 5 + 132), 255u);
  WriteU32(0x353BF8 + 148 * 3 + 124, 77);
  WriteU32(0x353BF8 + 148 * 3 + 128, 66);
  WriteU32(0x353BF8 + 148 * 4 + 124, 11);
  GetStreamLevels(3, 0x520100, 0x520104);
  EXPECT_EQ(ReadU32(0x520100), 77u);
  EXPECT_EQ(ReadU32(0x520104), 66u);
}

// A start takes its track's words into the channel record: +28 the stream
// file's sector + the track's +0 (0 again once one part holds it all), +32
// the track's +0, +36 the sectors read so far, +40 its length, +24 its
// channel count, +60 its pitch word, +92/+96 its volumes; the played count
// +44 and the flags +56 start at 0. The armed fade is taken up again so the
// new volumes reach the voices: its time and targets stay, mode 0 becomes 1.
TEST_F(StreamsTest, AStartTakesItsTracksWordsIntoTheChannel) {
  disc_.assign(2048 * 200, 0x11);
  struct Case {
    std::uint32_t length, count, sector_after, read_after, state;
    std::uint16_t mode, mode_after;
  } cases[] = {{0x30000, 2, kStreamLsn + 6, 32, 2, 0, 1}, {0x8000, 2, 0, 32, 8, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length 0x" << std::hex << c.length);
    WriteWords(kTrackTable + 24 * 3, {6, c.length, c.count, 0x1234, 200, 100});
    SetField(2, 44, 5);
    SetField(2, 56, 1);
    SetField(2, 36, 99);
    SetField(2, 72, 0xFFFFFFFFu);
    SetField(2, 80, 0);
    SetField(2, 84, 0);
    WriteF32(0x353BF8 + 148 * 2 + 104, 2.0f);
    SetField(2, 108, 40);
    SetField(2, 112, 30);
    WriteU16(0x353BF8 + 148 * 2 + 100, c.mode);
    ASSERT_EQ(StartStreamChannel(2, 0, 3, -1), 0);
    const std::pair<std::uint32_t, std::uint32_t> words[] = {
        {28, c.sector_after}, {32, 6},       {36, c.read_after}, {40, c.length}, {24, c.count}, {60, 0x1234},
        {92, 200},            {96, 100},     {44, 0},            {56, 0},        {52, c.state}, {108, 40},
        {112, 30},            {68, 3},       {72, 0xFFFFFFFFu}};
    for (const auto& [offset, value] : words) EXPECT_EQ(Field(2, offset), value) << "+" << offset;
    EXPECT_EQ(ReadF32(0x353BF8 + 148 * 2 + 104), 2.0f);
    EXPECT_EQ(ReadU16(0x353BF8 + 148 * 2 + 100), c.mode_after);
    for (int i = 0; i < 8; ++i) ServiceCdLoader();
  }
}

// A start clears its channel's bit in the feed mask (0x353F90) while its
// first read is outstanding and sets it once the read is done; the other
// bits stay.
TEST_F(StreamsTest, AStartTakesItsChannelOutOfTheFeedMaskUntilItsReadIsDone) {
  disc_.assign(2048 * 200, 0x11);
  WriteWords(kTrackTable + 24 * 3, {6, 0x30000, 1, 0x75A, 255, 255});
  for (std::uint32_t c : {2u, 5u}) {
    SCOPED_TRACE(c);
    SetField(c, 80, 0);
    WriteU32(0x353F90, 0x3F);
    ASSERT_EQ(StartStreamChannel(c, 0, 3, -1), 0);
    EXPECT_EQ(ReadU32(0x353F90), 0x3Fu & ~(1u << c));
    for (int i = 0; i < 8; ++i) ServiceCdLoader();
    ASSERT_EQ(StartStreamChannel(c, 0, 3, -1), 1);
    EXPECT_EQ(ReadU32(0x353F90), 0x3Fu);
  }
}

}  // namespace
}  // namespace streams_test
}  // namespace tavo::game
