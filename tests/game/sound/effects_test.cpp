// Sound-effect voices and requests over the real SOUND service and mixer:
// a planted bank played through PlaySe against a mixer keyed by hand, voice
// allocation by the group and priority rules, request ownership, the pan law
// and note arithmetic, volume categories and groups, and the requests with
// explicit levels (phase restarts, pitch shifts, layers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "guest_math.h"
#include "guest_math_tables.h"
#include "iop_services.h"
#include "log_lines.h"
#include "sound/sound.h"
#include "sound_fixture.h"
#include "spu_mixer.h"

namespace tavo::game {
namespace effects_test {
namespace {

using platform::audio::SpuKeyOn;
using platform::audio::SpuMixer;

constexpr std::uint32_t kHeader = 0x500000;
constexpr std::uint32_t kRecord = 0x510000;
constexpr std::int16_t kBank = 7;

// Two ADPCM blocks (filter 0, shift 0: each nibble is a sample << 12), the
// second one ending the sound.
std::vector<std::uint8_t> TwoBlocks() {
  std::vector<std::uint8_t> b(32, 0);
  const std::uint8_t nibbles[14] = {0x17, 0x93, 0x2F, 0x00, 0x44, 0xC1, 0x7E, 0x08, 0x80, 0x35, 0xA6, 0x11, 0x6D, 0xF2};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 14; ++i) b[16 * k + 2 + i] = nibbles[(i + 5 * k) % 14];
  b[17] = 1;  // end
  return b;
}

class EffectsTest : public test::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    StartDriver();
  }
  void RegisterPlantedBank(std::uint16_t sounds = 2, std::uint8_t flags = 0) {
    PlantBank(kHeader, kBank, sounds, 64, 0, 10, flags);
    ASSERT_EQ(RegisterBank(0, kHeader, 0), 0);
  }
  std::uint32_t Queued() { return ReadU32(0x33E558); }
  // Voices 4-6 (voice group 1) busy at priority 50, above the planted
  // sounds' 10, and the bank's sound `sound` (request offsets: the header +
  // 16 + 48 n, minus 24) in voice group `group`.
  void PutSoundInGroup(std::uint32_t sound, std::uint8_t group) {
    WriteU8(kHeader + 16 + 48 * sound + 26 - 24, group);
    PlantVoiceGroup(1, 4, 6, 0);
    for (std::uint32_t v = 4; v <= 6; ++v) {
      WriteU8(0x424FD0 + v, 1);
      WriteU8(0x424250 + 72 * v + 27, 50);
    }
  }
  std::uint8_t State(std::uint32_t v) { return ReadU8(0x424FD0 + v); }
};

TEST_F(EffectsTest, PlaySeOfAPlantedBankKeysAVoiceThatMixesAsTheVoiceKeyedByHand) {
  RegisterPlantedBank();
  const std::vector<std::uint8_t> samples = TwoBlocks();
  mixer_->WriteRam(0x5A10, samples.data(), 32);

  EXPECT_EQ(PlaySe(kBank, 0, 255, -100), 1);
  EXPECT_EQ(ReadU8(0x42A450 + 14), 0) << "the first voice of group 0";
  EXPECT_EQ(State(0), 3) << "reserved until a reply reports it";
  EXPECT_EQ(ReadU32(0x42A450 + 20), 2u) << "the right side is phase-inverted";
  UpdateSoundDriver();  // sends the key-on
  UpdateSoundDriver();  // reads its reply
  EXPECT_EQ(State(0), 1);

  // The same sound keyed by hand: the bank's address, the root note at
  // 48 kHz, full volume left and 100/255 of it inverted on the right.
  SpuMixer twin;
  twin.WriteRam(0x5A10, samples.data(), 32);
  SpuKeyOn k;
  k.start_address = 0x5A10;
  k.pitch = 4096;
  k.adsr1 = 0x000F;
  k.adsr2 = 0x1FC0;
  k.volume_left = 127 * 129;
  k.volume_right = static_cast<std::int16_t>(127 * 129 * -100 / 255);
  twin.KeyOn(0, k);
  // The first output frame decodes the bank's first block: with filter 0
  // and shift 0 each nibble is a sample times 4096.
  std::vector<std::int16_t> played(2 * 64), expected(2 * 64);
  mixer_->Mix(played.data(), 1);
  twin.Mix(expected.data(), 1);
  EXPECT_EQ(mixer_->Voice(0).current_address, 0x5A10u);
  for (int n = 0; n < 28; ++n) {
    const int nibble = (samples[2 + n / 2] >> (n % 2 ? 4 : 0)) & 0xF;
    EXPECT_EQ(mixer_->Voice(0).decoded[n], static_cast<std::int16_t>((nibble >= 8 ? nibble - 16 : nibble) * 4096))
        << "sample " << n;
  }
  mixer_->Mix(played.data() + 2, 63);
  twin.Mix(expected.data() + 2, 63);
  EXPECT_EQ(played, expected);
  EXPECT_NE(played, std::vector<std::int16_t>(2 * 64, 0));
}

TEST_F(EffectsTest, VoicesAreAllocatedByTheGroupsBusyLimitPriorityAgeAndLooping) {
  struct Case {
    const char* what;
    std::uint8_t most;
    std::uint8_t states[3], priorities[3], loops[3];
    std::uint32_t ids[3];
    std::int32_t taken;
    std::uint8_t priority = 10;  // the request's
  } cases[] = {
      {"a free voice", 0, {1, 0, 0}, {5, 5, 5}, {0, 0, 0}, {3, 0, 0}, 5},
      {"all busy at a higher priority", 0, {1, 4, 3}, {20, 20, 20}, {0, 0, 0}, {3, 1, 2}, -1},
      {"the oldest non-looping of the lowest", 0, {1, 1, 1}, {5, 5, 5}, {0, 1, 0}, {30, 10, 20}, 6},
      {"the oldest when all loop", 0, {1, 4, 1}, {5, 5, 5}, {1, 1, 1}, {30, 10, 20}, 5},
      {"the lowest priority wins over age", 0, {1, 1, 1}, {6, 5, 7}, {0, 0, 0}, {1, 2, 3}, 5},
      {"the scan stops at the busy limit", 1, {1, 0, 0}, {5, 5, 5}, {0, 0, 0}, {3, 0, 0}, 4},
      {"a busy limit of 2 stops before a free voice", 2, {1, 1, 0}, {5, 5, 5}, {0, 0, 0}, {2, 1, 0}, 5},
      {"the group's last voice is searched", 0, {1, 1, 0}, {5, 5, 5}, {0, 0, 0}, {1, 2, 0}, 6},
      {"a voice in state 2 is neither free nor busy", 0, {2, 1, 1}, {1, 5, 5}, {0, 0, 0}, {1, 30, 20}, 6},
      {"no voice free or busy: none", 0, {2, 2, 2}, {5, 5, 5}, {0, 0, 0}, {1, 2, 3}, -1},
      {"a priority equal to the lowest takes over", 0, {1, 1, 1}, {10, 10, 10}, {0, 0, 0}, {3, 1, 2}, 5},
      {"equal ids: the first of the ties", 0, {1, 1, 1}, {5, 5, 5}, {0, 0, 0}, {7, 7, 7}, 4},
      {"priority 255 all round", 0, {1, 1, 1}, {255, 255, 255}, {0, 0, 0}, {3, 1, 2}, 5, 255},
  };
  PlantVoiceGroup(1, 4, 6, 0);
  constexpr std::uint32_t kParameters = 0x520000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU8(0x33DF10 + 4 + 2, c.most);
    for (std::uint32_t i = 0; i < 3; ++i) {
      WriteU8(0x424FD0 + 4 + i, c.states[i]);
      const std::uint32_t record = 0x424250 + 72 * (4 + i);
      WriteU8(record + 27, c.priorities[i]);
      WriteU8(record + 28, c.loops[i]);
      WriteU32(record + 4, c.ids[i]);
    }
    WriteU8(kParameters + 2, 1);   // group
    WriteU8(kParameters + 3, c.priority);
    EXPECT_EQ(AllocateVoice(kParameters), c.taken);
    if (c.taken >= 0) {
      EXPECT_EQ(State(static_cast<std::uint32_t>(c.taken)), 3);
    }
  }

  // Voice 0 as the oldest of two ties is taken like any other.
  PlantVoiceGroup(2, 0, 1, 0);
  for (std::uint32_t v = 0; v < 2; ++v) {
    WriteU8(0x424FD0 + v, 1);
    WriteU8(0x424250 + 72 * v + 27, 5);
    WriteU8(0x424250 + 72 * v + 28, 0);
    WriteU32(0x424250 + 72 * v + 4, 1 + v);
  }
  WriteU8(kParameters + 2, 2);
  WriteU8(kParameters + 3, 10);
  EXPECT_EQ(AllocateVoice(kParameters), 0);
  // ... also when a looping tie is older still.
  WriteU8(0x424FD0 + 0, 1);
  WriteU8(0x424250 + 72 * 1 + 28, 1);
  WriteU32(0x424250 + 72 * 1 + 4, 0);
  EXPECT_EQ(AllocateVoice(kParameters), 0);

  // A group reaching past the last voice (its last byte is game data, 200
  // here) is searched up to voice 47 and no further: the byte after the 48
  // voice states is not a state, even when it reads as free.
  PlantVoiceGroup(3, 45, 200, 0);
  WriteU8(kParameters + 2, 3);
  WriteU8(kParameters + 3, 10);
  for (std::uint32_t v = 45; v <= 46; ++v) {
    WriteU8(0x424FD0 + v, 1);
    WriteU8(0x424250 + 72 * v + 27, 50);
  }
  WriteU8(0x424FD0 + 47, 0);
  EXPECT_EQ(AllocateVoice(kParameters), 47) << "voice 47 is the group's";
  WriteU8(0x424FD0 + 47, 1);
  WriteU8(0x424250 + 72 * 47 + 27, 50);
  WriteU8(0x424FD0 + 48, 0);
  EXPECT_EQ(AllocateVoice(kParameters), -1) << "all of voices 45-47 busy above the request";
  EXPECT_EQ(ReadU8(0x424FD0 + 48), 0) << "nothing reserved past voice 47";

  // A start that finds no voice queues nothing.
  RegisterPlantedBank();
  WriteU8(kHeader + 16 + 2, 1);  // sound 0 in group 1, which is all busy above it
  for (std::uint32_t i = 0; i < 3; ++i) {
    WriteU8(0x424FD0 + 4 + i, 1);
    WriteU8(0x424250 + 72 * (4 + i) + 27, 50);
  }
  const std::uint32_t before = Queued();
  EXPECT_EQ(PlaySoundEffect(kBank, 0), -1);
  EXPECT_EQ(Queued(), before);
  EXPECT_EQ(PlaySoundEffect(kBank, 2), -1) << "a sound the bank does not hold";
  EXPECT_EQ(PlaySoundEffect(kBank + 1, 0), -1) << "a bank that is not registered";
}

// The request id counter at 0x410D00: when it wraps to 0 the busy voices
// (state not 0) are renumbered 1, 2, ... in the order of their old ids
// (voice record +4), and the new request takes the next number.
TEST_F(EffectsTest, ARequestIdCounterThatWrapsRenumbersTheBusyVoices) {
  RegisterPlantedBank();
  const struct {
    std::uint32_t voice;
    std::uint8_t state;
    std::uint32_t id, renumbered;
  } voices[] = {{2, 1, 50, 3},          {3, 4, 7, 1}, {9, 3, 0xFFFFFFF0u, 5}, {5, 0, 99, 99},
                {0, 1, 60, 4} /* the first voice */, {47, 4, 8, 2} /* the last */};
  for (const auto& v : voices) {
    WriteU8(0x424FD0 + v.voice, v.state);
    WriteU32(0x424250 + 72 * v.voice + 4, v.id);
  }
  WriteU8(0x424FD0 + 48, 1);  // the byte after the 48 states is no voice's
  WriteU32(0x410D00, 0xFFFFFFFFu);
  ASSERT_EQ(StartSeCentered(kBank, 0, kRecord), 0);
  for (const auto& v : voices) EXPECT_EQ(ReadU32(0x424250 + 72 * v.voice + 4), v.renumbered) << "voice " << v.voice;
  EXPECT_EQ(ReadU32(kRecord + 4), 6u);
  EXPECT_EQ(ReadU32(0x410D00), 6u);
  EXPECT_EQ(ReadU8(kRecord + 14), 1) << "the first free voice";
  EXPECT_EQ(ReadU32(0x424250 + 72 * 1 + 4), 6u);
}

// The voice group of a start: the caller's group byte when below 0x80,
// else the sound's own (here group 1, voices 30-31); a voice the caller
// chose (+14 below 48, through PrepareSoundRequest type 1) is kept.
TEST_F(EffectsTest, AStartTakesTheCallersGroupBelow0x80AndTheCallersVoice) {
  RegisterPlantedBank();
  WriteU8(kHeader + 16 + 26 - 24, 1);
  PlantVoiceGroup(1, 30, 31, 0);
  PlantVoiceGroup(0x7F, 40, 41, 0);
  struct Case {
    std::uint8_t group;
    std::uint8_t voice;
  } cases[] = {{0x7F, 40}, {0x80, 30}, {0xFF, 30}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "group " << int{c.group});
    for (std::uint32_t v = 0; v < 48; ++v) WriteU8(0x424FD0 + v, 0);
    ASSERT_EQ(StartSePanned(kBank, 0, 255, 0, kRecord, c.group), 0);
    EXPECT_EQ(ReadU8(kRecord + 14), c.voice);
    EXPECT_EQ(ReadU8(kRecord + 26), c.group < 0x80 ? c.group : 1);
  }
  struct Preset {
    std::uint8_t voice, kept;
  } presets[] = {{5, 5}, {47, 47}, {48, 30}};
  for (const Preset& p : presets) {
    for (const bool prepared : {true, false}) {
      SCOPED_TRACE(testing::Message() << "voice " << int{p.voice} << (prepared ? " (type 1)" : " (start)"));
      for (std::uint32_t v = 0; v < 48; ++v) WriteU8(0x424FD0 + v, 0);
      WriteU32(kRecord + 0, 0);
      WriteU16(kRecord + 12, static_cast<std::uint16_t>(kBank));
      WriteU16(kRecord + 24, 0);
      WriteU8(kRecord + 26, 0xFF);
      WriteU8(kRecord + 14, p.voice);
      if (prepared) {
        ASSERT_EQ(PrepareSoundRequest(1, kRecord), 1);
        EXPECT_EQ(ReadU32(kRecord + 0), 1u);
      } else {
        ASSERT_EQ(StartSoundRequest(kRecord), 0) << "a start gives 0, with or without a voice taken";
      }
      EXPECT_EQ(ReadU8(kRecord + 14), p.kept);
      EXPECT_EQ(State(30), p.voice < 48 ? 0 : 3) << "no voice taken for a chosen one";
    }
  }
}

// StoreVoiceRequest copies the 72-byte request to the record of its voice
// (0x424250 + 72v); a voice byte of 48 or more has no record, and nothing
// is written (0x424250 + 72 x 48 is past the table).
TEST_F(EffectsTest, AStoredRequestGoesToTheRecordOfItsVoiceOnly) {
  for (std::uint32_t i = 0; i < 72; i += 4) WriteU32(kRecord + i, 0xC0DE0000u + i);
  for (const std::uint8_t voice : {47, 48, 255}) {
    SCOPED_TRACE(int{voice});
    for (std::uint32_t a = 0x424250 + 72 * 47; a < 0x424250 + 72 * 49; a += 4) WriteU32(a, 0x5A5A5A5Au);
    WriteU8(kRecord + 14, voice);
    StoreVoiceRequest(kRecord);
    for (std::uint32_t i = 0; i < 72; i += 4) {
      const std::uint32_t stored = ReadU32(kRecord + i);
      EXPECT_EQ(ReadU32(0x424250 + 72 * 47 + i), voice == 47 ? stored : 0x5A5A5A5Au) << "+" << i;
      EXPECT_EQ(ReadU32(0x424250 + 72 * 48 + i), 0x5A5A5A5Au) << "+" << i;
    }
  }
}

// A key-on sends the reverb send command first: 8 (on) when the sound's
// flags (+28) have bit 1, else 9 (off), with the voice at +5; then the
// request. The send buffer is 0x425000 or 0x427400 by the control block's
// current index (+28 of 0x33E558), the commands from +4; the count is the
// control block's +0 until the exchange.
TEST_F(EffectsTest, AKeyOnSendsTheReverbSendByFlagBit1AndThenTheRequest) {
  RegisterPlantedBank();
  struct Case {
    std::uint8_t flags;
    std::uint32_t command;
  } cases[] = {{0, 9}, {1, 9}, {2, 8}, {3, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int{c.flags});
    UpdateSoundDriver();
    UpdateSoundDriver();
    WriteU8(kHeader + 16 + 28 - 24, c.flags);
    ASSERT_EQ(StartSeCentered(kBank, 0, kRecord), 0);
    const std::uint32_t buffer = ReadU32(0x33E558 + 28) == 0 ? 0x425000 : 0x427400;
    EXPECT_EQ(Queued(), 2u);
    EXPECT_EQ(ReadU32(buffer + 4), c.command);
    EXPECT_EQ(ReadU8(buffer + 4 + 5), ReadU8(kRecord + 14));
    EXPECT_EQ(ReadU32(buffer + 20), 1u) << "the request after the 16-byte command";
    EXPECT_EQ(ReadU32(buffer + 20 + 4), ReadU32(kRecord + 4));
  }
}

// RestartSoundRequest: the request on a new voice of its group (type 3),
// stored in that voice's record and queued alone: no reverb-send command and
// no new pitch spread (the random word does not move). 0; or -1 with nothing
// queued when its group has no voice to give.
TEST_F(EffectsTest, ARestartTakesANewVoiceAndQueuesOnlyTheRequest) {
  RegisterPlantedBank();
  WriteU16(kHeader + 16 + 54 - 24, 100);  // a pitch random range: a key-on spreads the pitch
  ASSERT_EQ(StartSeCentered(kBank, 0, kRecord), 0);
  ASSERT_EQ(ReadU8(kRecord + 14), 0);
  UpdateSoundDriver();
  UpdateSoundDriver();
  const std::uint32_t id = ReadU32(kRecord + 4);
  const std::uint8_t key = ReadU8(kRecord + 50), fine = ReadU8(kRecord + 51);
  const std::uint16_t word = ReadU16(0x410D30);
  ASSERT_EQ(Queued(), 0u);
  EXPECT_EQ(RestartSoundRequest(kRecord), 0);
  EXPECT_EQ(ReadU32(kRecord + 0), 3u);
  EXPECT_EQ(ReadU8(kRecord + 14), 1) << "the group's next free voice";
  EXPECT_EQ(State(1), 3);
  EXPECT_EQ(ReadU32(0x424250 + 72 * 1 + 0), 3u);
  EXPECT_EQ(ReadU32(0x424250 + 72 * 1 + 4), id);
  EXPECT_EQ(ReadU8(0x424250 + 72 * 1 + 14), 1);
  EXPECT_EQ(ReadU8(kRecord + 50), key);
  EXPECT_EQ(ReadU8(kRecord + 51), fine);
  EXPECT_EQ(ReadU16(0x410D30), word);
  const std::uint32_t buffer = ReadU32(0x33E558 + 28) == 0 ? 0x425000 : 0x427400;
  EXPECT_EQ(Queued(), 1u);
  EXPECT_EQ(ReadU32(buffer + 4), 3u) << "the request first, no 16-byte command before it";
  EXPECT_EQ(ReadU32(buffer + 4 + 4), id);
  EXPECT_EQ(ReadU8(buffer + 4 + 14), 1);

  // Every voice of group 0 (0-23) busy above the request's priority 10.
  for (std::uint32_t v = 0; v < 24; ++v) {
    WriteU8(0x424FD0 + v, 1);
    WriteU8(0x424250 + 72 * v + 27, 50);
  }
  EXPECT_EQ(RestartSoundRequest(kRecord), -1);
  EXPECT_EQ(ReadU8(kRecord + 14), 1);
  EXPECT_EQ(Queued(), 1u);
}

// A change (type 2) of a request on voice 5 (record 0x424250 + 72 x 5): the
// voice must be 0-47 and, without flag 0x4000, the ids equal and not 0.
// The record takes the type and flags and, by flag, the volumes (1), the
// pitch word (2) or key and fine (4); the record then goes back over the
// request.
TEST_F(EffectsTest, AChangeCopiesTheFlaggedFieldsIntoAnOwnedVoiceRecord) {
  constexpr std::uint32_t kVoice5 = 0x424250 + 72 * 5;
  struct Case {
    const char* what;
    std::uint8_t voice;
    std::uint32_t record_id, id, flags;
    std::int32_t result;
    std::uint16_t volume_left, volume_right, pitch;
    std::uint8_t key, fine;
  } cases[] = {
      {"volumes", 5, 77, 77, 1, 0, 0x0AAA, 0x0BBB, 0x3333, 0x44, 0x55},
      {"pitch word", 5, 77, 77, 2, 0, 0x1111, 0x2222, 0x0CCC, 0x44, 0x55},
      {"key and fine", 5, 77, 77, 4, 0, 0x1111, 0x2222, 0x3333, 0x0D, 0x0E},
      {"no owner check", 5, 77, 99, 0x4001, 0, 0x0AAA, 0x0BBB, 0x3333, 0x44, 0x55},
      {"another owner", 5, 77, 99, 1, -1, 0x1111, 0x2222, 0x3333, 0x44, 0x55},
      {"id 0", 5, 0, 0, 1, -1, 0x1111, 0x2222, 0x3333, 0x44, 0x55},
      {"voice 48", 48, 77, 77, 0x4001, -1, 0x1111, 0x2222, 0x3333, 0x44, 0x55},
      {"voice 255", 255, 77, 77, 0x4001, -1, 0x1111, 0x2222, 0x3333, 0x44, 0x55},
  };
  // Each case directly and as a type-2 preparation (1 for 0).
  for (const Case& c : cases) for (const bool prepared : {false, true}) {
    SCOPED_TRACE(testing::Message() << c.what << (prepared ? " (type 2)" : ""));
    for (std::uint32_t i = 0; i < 72; i += 4) WriteU32(kVoice5 + i, 0);
    WriteU32(kVoice5 + 4, c.record_id);
    WriteU16(kVoice5 + 44, 0x1111);
    WriteU16(kVoice5 + 46, 0x2222);
    WriteU16(kVoice5 + 56, 0x3333);
    WriteU8(kVoice5 + 50, 0x44);
    WriteU8(kVoice5 + 51, 0x55);
    WriteU32(kVoice5 + 64, 0xABCD);
    WriteU32(kRecord + 0, prepared ? 0 : 2);
    WriteU32(kRecord + 4, c.id);
    WriteU8(kRecord + 14, c.voice);
    WriteU32(kRecord + 16, c.flags);
    WriteU16(kRecord + 44, 0x0AAA);
    WriteU16(kRecord + 46, 0x0BBB);
    WriteU16(kRecord + 56, 0x0CCC);
    WriteU8(kRecord + 50, 0x0D);
    WriteU8(kRecord + 51, 0x0E);
    WriteU32(kRecord + 64, 0);
    if (prepared) {
      EXPECT_EQ(PrepareSoundRequest(2, kRecord), c.result == 0 ? 1 : -1);
    } else {
      EXPECT_EQ(UpdateSoundRequest(kRecord), c.result);
    }
    EXPECT_EQ(ReadU16(kVoice5 + 44), c.volume_left);
    EXPECT_EQ(ReadU16(kVoice5 + 46), c.volume_right);
    EXPECT_EQ(ReadU16(kVoice5 + 56), c.pitch);
    EXPECT_EQ(ReadU8(kVoice5 + 50), c.key);
    EXPECT_EQ(ReadU8(kVoice5 + 51), c.fine);
    EXPECT_EQ(ReadU32(kVoice5 + 16), c.result == 0 ? c.flags : 0u);
    EXPECT_EQ(ReadU32(kVoice5 + 0), c.result == 0 ? 2u : 0u);
    EXPECT_EQ(ReadU32(kRecord + 64), c.result == 0 ? 0xABCDu : 0u) << "the record copied back";
  }
}

// A stop (type 4) needs a non-zero id and voice 0-47, and the voice record's
// id or flag 0x4000; it frees a reserved voice (state 3; other states stay)
// and clears the record's flag byte +28. Types 3 and others: below.
TEST_F(EffectsTest, AStopFreesAReservedVoiceOfItsOwnRequestOnly) {
  constexpr std::uint32_t kVoice5 = 0x424250 + 72 * 5;
  struct Case {
    const char* what;
    std::uint32_t id, record_id, flags;
    std::uint8_t voice, state;
    std::int32_t result;
    std::uint8_t state_after, flags_after;
  } cases[] = {
      {"reserved", 77, 77, 0, 5, 3, 1, 0, 0},
      {"playing", 77, 77, 0, 5, 1, 1, 1, 0},
      {"another owner", 77, 99, 0, 5, 3, -1, 3, 1},
      {"another owner, no check", 77, 99, 0x4000, 5, 3, 1, 0, 0},
      {"another owner, flags without 0x4000", 77, 99, 0x3FFF, 5, 3, -1, 3, 1},
      {"id 0", 0, 0, 0x4000, 5, 3, -1, 3, 1},
      {"voice 48", 77, 77, 0x4000, 48, 3, -1, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU8(0x424FD0 + 5, c.state);
    WriteU32(kVoice5 + 4, c.record_id);
    WriteU8(kVoice5 + 28, 1);
    WriteU32(kRecord + 4, c.id);
    WriteU8(kRecord + 14, c.voice);
    WriteU32(kRecord + 16, c.flags);
    EXPECT_EQ(PrepareSoundRequest(4, kRecord), c.result);
    EXPECT_EQ(ReadU32(kRecord + 0), 4u);
    EXPECT_EQ(State(5), c.state_after);
    EXPECT_EQ(ReadU8(kVoice5 + 28), c.flags_after);
  }
  // Stop and key-off clear the change flags first (so 0x4000 does not
  // skip the owner check) and differ in their result.
  WriteU32(kVoice5 + 4, 77);
  for (auto stop : {StopSoundRequest, KeyOffRequest}) {
    WriteU32(kRecord + 4, 77);
    WriteU8(kRecord + 14, 5);
    WriteU32(kRecord + 16, 0xFFFFFFFFu);  // all four bytes of the word
    const std::uint32_t queued = Queued();
    EXPECT_EQ(stop(kRecord), stop == StopSoundRequest ? 1 : 0);
    EXPECT_EQ(ReadU32(kRecord + 16), 0u);
    EXPECT_EQ(ReadU8(kRecord + 14), 5) << "the voice byte stays";
    EXPECT_EQ(Queued(), queued + 1);
    WriteU32(kRecord + 4, 78);
    WriteU32(kRecord + 16, 0xFFFFFFFFu);
    EXPECT_EQ(stop(kRecord), -1);
    EXPECT_EQ(Queued(), queued + 1);
  }
  // Type 3 takes a new voice (group 0: the first free one); a type of no
  // step writes itself and gives 1.
  for (std::uint32_t v = 0; v < 48; ++v) WriteU8(0x424FD0 + v, v < 7 ? 1 : 0);
  WriteU8(kRecord + 26, 0);
  WriteU8(kRecord + 27, 0);
  EXPECT_EQ(PrepareSoundRequest(3, kRecord), 1);
  EXPECT_EQ(ReadU8(kRecord + 14), 7);
  EXPECT_EQ(State(7), 3);
  WriteU8(0x424FD0 + 0, 0);
  EXPECT_EQ(PrepareSoundRequest(3, kRecord), 1);
  EXPECT_EQ(ReadU8(kRecord + 14), 0) << "voice 0 is a voice";
  // The group and priority are the request's +26 and +27: group 1 (voices
  // 30-31, busy at priority 20) is taken over at priority 25, not at 15.
  PlantVoiceGroup(1, 30, 31, 0);
  for (std::uint32_t v = 30; v <= 31; ++v) {
    WriteU8(0x424FD0 + v, 1);
    WriteU8(0x424250 + 72 * v + 27, 20);
    WriteU8(0x424250 + 72 * v + 28, 0);
    WriteU32(0x424250 + 72 * v + 4, 100 - v);
  }
  WriteU16(kRecord + 24, 0);
  WriteU8(kRecord + 26, 1);
  WriteU8(kRecord + 27, 15);
  EXPECT_EQ(PrepareSoundRequest(3, kRecord), -1);
  EXPECT_EQ(ReadU8(kRecord + 14), 0);
  WriteU8(kRecord + 27, 25);
  EXPECT_EQ(PrepareSoundRequest(3, kRecord), 1);
  EXPECT_EQ(ReadU8(kRecord + 14), 31) << "the older of the two";
  EXPECT_EQ(PrepareSoundRequest(5, kRecord), 1);
  EXPECT_EQ(ReadU32(kRecord + 0), 5u);
}

// KeyOffVoiceMasks: every reserved voice (3) is freed; the flag byte +28 of
// the voice records is cleared for voice v below 24 by bit v of the first
// mask, above by bit v - 24 of the second; command 5 carries both masks.
TEST_F(EffectsTest, KeyOffMasksReachVoicesZeroTo23AndThenTheRest) {
  struct Case {
    std::uint32_t low, high;
    std::set<std::uint32_t> cleared;
  } cases[] = {{0x000001, 0x000002, {0, 25}}, {0x800000, 0x000001, {23, 24}}, {0, 0x800000, {47}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.low << "/" << c.high);
    UpdateSoundDriver();
    for (std::uint32_t v = 0; v < 48; ++v) {
      WriteU8(0x424FD0 + v, v % 2 ? 1 : 3);
      WriteU8(0x424250 + 72 * v + 28, 1);
    }
    EXPECT_EQ(KeyOffVoiceMasks(c.low, c.high), 0);
    for (std::uint32_t v = 0; v < 48; ++v) {
      EXPECT_EQ(State(v), v % 2 ? 1 : 0) << v;
      EXPECT_EQ(ReadU8(0x424250 + 72 * v + 28), c.cleared.count(v) ? 0 : 1) << v;
    }
    const std::uint32_t buffer = ReadU32(0x33E558 + 28) == 0 ? 0x425000 : 0x427400;
    EXPECT_EQ(Queued(), 1u);
    EXPECT_EQ(ReadU32(buffer + 4), 5u);
    EXPECT_EQ(ReadU32(buffer + 8), c.low);
    EXPECT_EQ(ReadU32(buffer + 12), c.high);
  }
}

// FindVoiceRequest copies the first voice record holding the id, and finds
// nothing for a destination whose own id word (+4) is 0.
TEST_F(EffectsTest, FindVoiceRequestCopiesTheFirstRecordWithTheId) {
  WriteU32(0x424250 + 72 * 5 + 4, 77);
  WriteU32(0x424250 + 72 * 5 + 64, 0x505);
  WriteU32(0x424250 + 72 * 9 + 4, 77);
  WriteU32(0x424250 + 72 * 9 + 64, 0x909);
  WriteU32(kRecord + 4, 1);
  EXPECT_EQ(FindVoiceRequest(77, kRecord), 0);
  EXPECT_EQ(ReadU32(kRecord + 64), 0x505u);
  EXPECT_EQ(ReadU32(kRecord + 4), 77u);
  WriteU32(kRecord + 64, 0);
  EXPECT_EQ(FindVoiceRequest(78, kRecord), -1);
  EXPECT_EQ(ReadU32(kRecord + 64), 0u);
  WriteU32(kRecord + 4, 0);
  EXPECT_EQ(FindVoiceRequest(77, kRecord), -1);
  EXPECT_EQ(ReadU32(kRecord + 64), 0u);
  // The destination's id word is the whole word (its top byte alone counts),
  // and the table ends at voice 47 (an id past it is no voice's).
  WriteU32(kRecord + 0, 0);
  WriteU32(kRecord + 4, 0x01000000u);
  EXPECT_EQ(FindVoiceRequest(77, kRecord), 0);
  EXPECT_EQ(ReadU32(kRecord + 64), 0x505u);
  WriteU32(0x424250 + 72 * 47 + 4, 4747);
  WriteU32(0x424250 + 72 * 48 + 4, 4848);
  WriteU32(kRecord + 4, 1);
  EXPECT_EQ(FindVoiceRequest(4747, kRecord), 0);
  EXPECT_EQ(ReadU32(kRecord + 4), 4747u);
  EXPECT_EQ(FindVoiceRequest(4848, kRecord), -1);
  EXPECT_EQ(ReadU32(kRecord + 4), 4747u);
}

TEST_F(EffectsTest, AStopThroughASharedRecordReachesOnlyItsLastStart) {
  RegisterPlantedBank();
  EXPECT_EQ(PlaySoundEffect(kBank, 0), 1);
  const std::uint32_t first_id = ReadU32(0x42A400 + 4);
  EXPECT_EQ(PlaySoundEffect(kBank, 1), 1);
  EXPECT_EQ(ReadU32(0x42A400 + 4), first_id + 1);
  EXPECT_EQ(ReadU8(0x42A400 + 14), 1);
  UpdateSoundDriver();
  EXPECT_EQ(StopSoundRequest(0x42A400), 1);
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->Voice(0).key_off, 0) << "the first sound plays on";
  EXPECT_EQ(mixer_->Voice(1).key_off, 1);

  // Once another request of at least its priority takes the voice over, the
  // record's changes and stops fail and send nothing.
  CopyGuestBytes(kRecord, 0x42A400, 72);
  WriteU32(0x424250 + 72 * 1 + 4, 999);
  const std::uint32_t before = Queued();
  EXPECT_EQ(StopSoundRequest(kRecord), -1);
  EXPECT_EQ(SetRequestVolume(100, 100, kRecord), -1);
  EXPECT_EQ(ChangeSeLevels(100, 100, kRecord), -1);
  EXPECT_EQ(ChangeSePitch(61, 0, kRecord), -1);
  EXPECT_EQ(Queued(), before);
}

TEST_F(EffectsTest, StopAllSoundEffectsLeavesTheStreamVoicesPlaying) {
  for (std::uint32_t v = 0; v < 48; ++v) {
    WriteU8(0x424FD0 + v, v % 2 ? 3 : 1);
    WriteU8(0x424250 + 72 * v + 28, 1);
    platform::audio::SpuKeyOn k;
    k.adsr1 = 0x000F;
    k.adsr2 = 0x1FC0;
    mixer_->KeyOn(static_cast<int>(v), k);
  }
  StopAllSoundEffects();
  UpdateSoundDriver();
  for (std::uint32_t v = 0; v < 48; ++v) {
    EXPECT_EQ(State(v), v % 2 ? 0 : 1) << "reserved voices are freed: " << v;
    EXPECT_EQ(ReadU8(0x424250 + 72 * v + 28), v < 42 ? 0 : 1) << v;
    EXPECT_EQ(mixer_->Voice(static_cast<int>(v)).key_off, v < 42 ? 1 : 0) << v;
  }
}

// StartSeCentered and PlaySoundEffect (record 0x42A400) start at volume 255
// and pan 0 with no group of their own: sound 0 here is in group 1 (voices
// 30-31), full level 127, so the volumes are 127 x 129 on the pan table's
// ends (left: entry 127, right: entry 0).
TEST_F(EffectsTest, CentredStartsPlayAtFullVolumeAndPanZeroInTheSoundsGroup) {
  RegisterPlantedBank();
  WriteU8(kHeader + 16 + 26 - 24, 1);
  PlantVoiceGroup(1, 30, 31, 0);
  const std::int32_t left = 127 * 129 * Pan(127) >> 14, right = 127 * 129 * Pan(0) >> 14;
  ASSERT_EQ(StartSeCentered(kBank, 0, kRecord), 0);
  EXPECT_EQ(ReadU8(kRecord + 14), 30);
  EXPECT_EQ(ReadU16(kRecord + 44), left);
  EXPECT_EQ(ReadU16(kRecord + 46), right);
  ASSERT_EQ(PlaySoundEffect(kBank, 0), 1);
  EXPECT_EQ(ReadU8(0x42A400 + 14), 31);
  EXPECT_EQ(ReadU16(0x42A400 + 44), left);
  EXPECT_EQ(ReadU16(0x42A400 + 46), right);
}

// The entry points that play a sound once: PlaySoundEffectOn keys the
// sound centred at full volume through the caller's record; PlayListedSound
// takes bank and sound bytes (unsigned) from the 2-byte entries at 0x410D18
// and plays at levels 255/255 through a record of its own, leaving the
// fixed records at 0x42A400 and 0x42A450 alone.
TEST_F(EffectsTest, PlaySoundEffectOnAndPlayListedSoundKeyTheirSounds) {
  RegisterPlantedBank();                    // bank 7 at 0x5A10, 64 bytes
  PlantBank(0x500800, 200, 2, 64, 1);       // bank 200 right after it, voice group 1
  PlantVoiceGroup(1, 30, 31, 0);
  ASSERT_EQ(RegisterBank(1, 0x500800, 0), 0);

  const std::uint32_t before = Queued();
  EXPECT_EQ(PlaySoundEffectOn(99, 0, kRecord), -1) << "no such bank";
  EXPECT_EQ(Queued(), before);
  EXPECT_EQ(PlaySoundEffectOn(kBank, 1, kRecord), 1);
  EXPECT_NE(ReadU32(kRecord + 4), 0u);
  EXPECT_EQ(ReadU8(kRecord + 14), 0);
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->Voice(0).current_address, 0x5A30u) << "sound 1 of bank 7";
  // Volume 255 at the sound's 127 (linear curve): 127 x 129; pan 0 through
  // the pan table's ends.
  EXPECT_EQ(mixer_->Voice(0).volume_left, (127 * 129 * Pan(127)) >> 14);
  EXPECT_EQ(mixer_->Voice(0).volume_right, (127 * 129 * Pan(0)) >> 14);

  WriteU8(0x410D18 + 2 * 3, 200);
  WriteU8(0x410D18 + 2 * 3 + 1, 1);
  PlayListedSound(3);
  UpdateSoundDriver();
  // The sound's own voice group (the record asks for none: 255).
  EXPECT_EQ(mixer_->Voice(30).current_address, 0x5A50u + 32) << "sound 1 of bank 200";
  EXPECT_EQ(mixer_->Voice(30).volume_left, 127 * 129);
  EXPECT_EQ(mixer_->Voice(30).volume_right, 127 * 129);
  // Levels 255: 127 x 129 x 255 / 255 in the voice record (0x424250 + 72 v).
  EXPECT_EQ(ReadU16(0x424250 + 72 * 30 + 44), 127 * 129);
  EXPECT_EQ(ReadU16(0x424250 + 72 * 30 + 46), 127 * 129);
  for (std::uint32_t a = 0x42A400; a < 0x42A450 + 72; a += 4) EXPECT_EQ(ReadU32(a), 0u) << std::hex << a;

  // PlaySe (record 0x42A450) asks for no group either: the sound's own.
  EXPECT_EQ(PlaySe(200, 0, 255, 255), 1);
  EXPECT_EQ(ReadU8(0x42A450 + 14), 31);
}

// The resets of the positional-event lists and the players' emitter blocks,
// every word at the guest address and offset the flight scene reads.
TEST_F(EffectsTest, TheResetsOfTheEventListsAndEmitterBlocks) {
  RegisterPlantedBank();
  // Three event lists of 2, 1 and 1 events of 128 bytes; the request at +32
  // of each plays, but for list 1's, which never started (no voice: nothing
  // to stop). The words after them (0x34E62C, 0x34E63C) name a fourth list
  // that is not one.
  const std::uint32_t lists[4] = {0x560000, 0x561000, 0x562000, 0x563000};
  const std::uint32_t counts[4] = {2, 1, 1, 1};
  for (std::uint32_t i = 0; i < 4; ++i) {
    WriteU32(0x34E630 + 4 * i, lists[i]);
    WriteU32(0x34E620 + 4 * i, counts[i]);
    for (std::uint32_t a = lists[i]; a < lists[i] + 0x200; a += 4) WriteU32(a, 0xA5A5A5A5u);
    if (i == 1 || i == 3) continue;
    for (std::uint32_t j = 0; j < counts[i]; ++j) ASSERT_EQ(PlaySoundEffectOn(kBank, 0, lists[i] + 128 * j + 32), 1);
  }
  const std::uint32_t parameters[12][2] = {{0x34EB9C, 15},  {0x34EFC0, 80},   {0x34E780, 80},   {0x34EBA0, 0},
                                           {0x34EFB4, 100}, {0x34EFB8, 1000}, {0x34EFBC, 3000}, {0x34E774, 100},
                                           {0x34E778, 1000}, {0x34E77C, 3000}, {0x34EB94, 15},  {0x34EB98, 15}};
  for (const auto& p : parameters) WriteU32(p[0], 0x77777777u);
  UpdateSoundDriver();
  UpdateSoundDriver();
  for (int v = 0; v < 3; ++v) ASSERT_EQ(State(static_cast<std::uint32_t>(v)), 1) << v;

  const std::uint32_t queued = Queued();
  StopSoundEvents();
  EXPECT_EQ(Queued() - queued, 3u) << "a stop for each started event's request";
  for (std::uint32_t a = lists[3]; a < lists[3] + 0x200; a += 4) EXPECT_EQ(ReadU32(a), 0xA5A5A5A5u) << std::hex << a;
  for (const auto& p : parameters) EXPECT_EQ(ReadU32(p[0]), 0x77777777u) << "StopSoundEvents leaves " << std::hex << p[0];
  ResetSoundEvents();
  for (const auto& p : parameters) EXPECT_EQ(ReadU32(p[0]), p[1]) << std::hex << p[0];
  UpdateSoundDriver();
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadU32(lists[i]), 0u);
    for (std::uint32_t j = 0; j < counts[i]; ++j) {
      EXPECT_EQ(ReadU32(lists[i] + 128 * j + 136), 1u) << j;
      EXPECT_EQ(ReadU32(lists[i] + 128 * j + 48), 0u) << j;
    }
    // Past the count nothing is written.
    EXPECT_EQ(ReadU32(lists[i] + 128 * counts[i] + 136), 0xA5A5A5A5u);
  }
  for (int v = 0; v < 3; ++v) EXPECT_EQ(mixer_->Voice(v).key_off, 1) << "the event's sound was stopped: " << v;

  // ClearPlayerSoundLists: two words, nothing beside them.
  for (std::uint32_t a = 0x351E4C; a <= 0x351F64; a += 4) WriteU32(a, 0x11111111u);
  ClearPlayerSoundLists();
  for (std::uint32_t a = 0x351E4C; a <= 0x351F64; a += 4)
    EXPECT_EQ(ReadU32(a), a == 0x351E50 || a == 0x351F60 ? 0u : 0x11111111u) << std::hex << a;

  // ResetPlayerEmitterBlocks over two players' blocks of 4128 bytes from
  // 0x42AA10: every byte it writes and none beside them.
  std::vector<std::uint8_t> expected(2 * 4128 + 64, 0xAB);
  for (std::uint32_t i = 0; i < expected.size(); ++i) WriteU8(0x42AA10 + i, 0xAB);
  auto put = [&](std::uint32_t offset, std::uint32_t bytes, std::uint32_t value) {
    for (std::uint32_t b = 0; b < bytes; ++b) expected[offset + b] = static_cast<std::uint8_t>(value >> (8 * b));
  };
  for (std::uint32_t p = 0; p < 2; ++p) {
    const std::uint32_t b = 4128 * p;
    put(b, 2, 0xFFFF);
    put(b + 2, 2, 0);
    for (std::uint32_t j = 0; j < 4; ++j) {
      put(b + 304 * j + 0x254, 4, 0xFFFFFFFF);
      put(b + 304 * j + 0x25C, 1, 1);
      for (std::uint32_t o : {0x134u, 0x184u, 0x1D4u}) put(b + 304 * j + o, 4, 0);
    }
    for (std::uint32_t j = 0; j < 5; ++j) {
      put(b + 304 * j + 0x714, 4, 0xFFFFFFFF);
      put(b + 304 * j + 0x71C, 1, 1);
      put(b + 304 * j + 0x644, 4, 0);
    }
    for (std::uint32_t j = 0; j < 4; ++j) {
      put(b + 272 * j + 0xCE4, 2, 0);
      put(b + 272 * j + 0xCE6, 2, 0);
      for (std::uint32_t o : {0xBE4u, 0xC34u, 0xC84u}) put(b + 272 * j + o, 4, 0);
    }
    for (std::uint32_t o : {0xE4u, 0x54u, 0x9Cu}) put(b + o, 4, 0);
  }
  for (std::uint32_t a : {0x410D20u, 0x410D24u, 0x410D28u}) WriteU32(a, 0);
  ResetPlayerEmitterBlocks();
  for (std::uint32_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(ReadU8(0x42AA10 + i), expected[i]) << "byte +0x" << std::hex << i;
  EXPECT_EQ(ReadU32(0x410D24), 16u);
  EXPECT_EQ(ReadU32(0x410D28), 5u);
  EXPECT_EQ(ReadU32(0x410D20), 600u);
}

// The event list counts (0x34E620 + 4i) come from guest data: a list never
// holds more than 256 events, so a count above that stops the first 256 (the
// event at 0x34E630's list + 128j is marked done at +136) and no more.
TEST_F(EffectsTest, AnEventListCountAbove256StopsOnlyTheFirst256Events) {
  struct Case {
    std::uint32_t count, stopped;
  } cases[] = {{256, 256}, {257, 256}, {0xFFFFFFFFu, 256}};
  constexpr std::uint32_t kList = 0x560000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    for (std::uint32_t i = 0; i < 3; ++i) {
      WriteU32(0x34E630 + 4 * i, kList);
      WriteU32(0x34E620 + 4 * i, i == 0 ? c.count : 0);
    }
    for (std::uint32_t j = 0; j < 258; ++j) WriteU32(kList + 128 * j + 136, 0xA5A5A5A5u);
    StopSoundEvents();
    for (std::uint32_t j = 0; j < 258; ++j)
      ASSERT_EQ(ReadU32(kList + 128 * j + 136), j < c.stopped ? 1u : 0xA5A5A5A5u) << "event " << j;
    if (c.count == 256) {
      EXPECT_EQ(test::CountLogLinesEver("only the first 256 are stopped"), 0) << "a full list is no fault";
    }
  }
  EXPECT_GE(test::CountLogLinesEver("only the first 256 are stopped"), 1);
}

TEST_F(EffectsTest, PanLawNotesAndVolumeSteps) {
  struct PanCase {
    std::int32_t volume, pan, left, right;
  } pans[] = {
      {0x3FFF, 0, 0x3FFF * Pan(127) >> 14, 0x3FFF * Pan(0) >> 14},
      {0x7FFF, 100, 0x3FFF * Pan(27) >> 14, 0x3FFF * Pan(100) >> 14},   // clamped to 0x3FFF first
      {0x2000, -50, -(0x2000 * Pan(77) >> 14), 0x2000 * Pan(50) >> 14},  // left inverted
      {0x2000, -100, 0x2000 * Pan(27) >> 14, -(0x2000 * Pan(100) >> 14)},
      {0x2000, -128, 0x2000 * Pan(0) >> 14, 0x2000 * Pan(127) >> 14},  // -128 counts as 127
      // The inverted side changes between -63 and -64.
      {0x2000, -1, -(0x2000 * Pan(126) >> 14), 0x2000 * Pan(1) >> 14},
      {0x2000, -63, -(0x2000 * Pan(64) >> 14), 0x2000 * Pan(63) >> 14},
      {0x2000, -64, 0x2000 * Pan(63) >> 14, -(0x2000 * Pan(64) >> 14)},
      {0x2000, -127, 0x2000 * Pan(0) >> 14, -(0x2000 * Pan(127) >> 14)},
  };
  for (const PanCase& p : pans) {
    PanVolumes(p.volume, p.pan, kRecord);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kRecord + 44)), p.left) << "pan " << p.pan;
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kRecord + 46)), p.right) << "pan " << p.pan;
  }
  EXPECT_GT(Pan(100), Pan(27)) << "the synthetic pan table rises";
  // The clamp to -0x4000..0x3FFF, seen through full-scale table ends (pan
  // table at 0x351B50), where one step of the clamp changes the result.
  WriteU16(0x351B50, 0x7FFF);
  WriteU16(0x351B50 + 2 * 127, 0x7FFF);
  for (const PanCase& p : {PanCase{0x7FFF, 0, 0x3FFF * 0x7FFF >> 14, 0x3FFF * 0x7FFF >> 14},
                           PanCase{-0x7FFF, 0, -0x4000 * 0x7FFF >> 14, -0x4000 * 0x7FFF >> 14}}) {
    PanVolumes(p.volume, p.pan, kRecord);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kRecord + 44)), p.left) << "volume " << p.volume;
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kRecord + 46)), p.right) << "volume " << p.volume;
  }
  WriteU16(0x351B50, static_cast<std::uint16_t>(Pan(0)));
  WriteU16(0x351B50 + 2 * 127, static_cast<std::uint16_t>(Pan(127)));

  EXPECT_EQ(AddToNote(0x3C00, 128), 0x3D00u);
  EXPECT_EQ(AddToNote(0x7F00, 1), 0x7F00u);
  EXPECT_EQ(AddToNote(0x0000, -1), 0u);
  EXPECT_EQ(AddToNote(0x3C85, 0), 0x3C05u) << "the fine's bit 7 is dropped";
  EXPECT_EQ(AddToNote(0x3C7F, 1), 0x3D00u) << "the fine carries into the key";
  // A huge delta wraps the 32-bit sum: 7685 + 0x7FFFFFFF keeps the low bits
  // 0x1E04 (key 60, fine 4); 7685 + INT_MIN has bit 15 clear (key 60, fine 5).
  EXPECT_EQ(AddToNote(0x3C05, 0x7FFFFFFF), 0x3C04u);
  EXPECT_EQ(AddToNote(0x3C05, INT32_MIN), 0x3C05u);
  struct Signs {
    std::int32_t left, right;
    std::uint32_t bits;
  } signs[] = {{0, 0, 0}, {1, 1, 0}, {-1, 0, 1}, {0, -1, 2}, {-1, -1, 3}};
  for (const Signs& s : signs) EXPECT_EQ(VolumeSignBits(s.left, s.right), s.bits) << s.left << ", " << s.right;
  EXPECT_EQ(ClampVolumeAdd(120, 20), 127);
  EXPECT_EQ(ClampVolumeAdd(5, -10), 0);

  // A pan of 128 reaching the wrap becomes -126.
  RegisterPlantedBank();
  ASSERT_EQ(StartSePanned(kBank, 0, 255, 128, kRecord, 255), 0);
  PanVolumes(127 * 129, -126, kRecord + 0x100);
  EXPECT_EQ(ReadU16(kRecord + 44), ReadU16(kRecord + 0x100 + 44));
  EXPECT_EQ(ReadU16(kRecord + 46), ReadU16(kRecord + 0x100 + 46));
}

// The random word at 0x410D30 shifts right by one; its old bit 0 goes to
// bit 14 and is XORed into bit 7.
TEST_F(EffectsTest, TheRandomWordStepsByItsShiftRule) {
  struct Case {
    std::uint16_t word, next;
  } cases[] = {{0x1234, 0x091A}, {0x1235, 0x499A}, {0x0101, 0x4000}, {0x0003, 0x4081}};
  for (const Case& c : cases) {
    WriteU16(0x410D30, c.word);
    EXPECT_EQ(NextSoundRandom(), c.next) << std::hex << c.word;
    EXPECT_EQ(ReadU16(0x410D30), c.next) << std::hex << c.word;
  }
}

// The volume curve: linear over 255 with the curve byte 0, else the curve
// entry of min(|volume|, 255) over 0x7FFF, negative for a negative volume
// (also for volume 0 it is the positive side). Entry k at 0x42A6E6 - 2k
// holds 1000 + 100k here, so entry 0 is not 0.
TEST_F(EffectsTest, TheVolumeCurveIsLinearOrTheCurveEntryOfTheClampedVolume) {
  for (std::uint32_t k = 0; k < 256; ++k) WriteU16(0x42A6E6 - 2 * k, static_cast<std::uint16_t>(1000 + 100 * k));
  struct Case {
    std::uint32_t curve;
    std::int32_t volume, result;
  } cases[] = {
      {0, 100, 16383 * 100 / 255},          {0, -100, -(16383 * 100 / 255)},
      {1, 0, 16383 * 1000 / 0x7FFF},        {1, 254, 16383 * 26400 / 0x7FFF},
      {1, 255, 16383 * 26500 / 0x7FFF},     {1, 300, 16383 * 26500 / 0x7FFF},
      {0x80, -1, -(16383 * 1100 / 0x7FFF)}, {0x80, -300, -(16383 * 26500 / 0x7FFF)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ApplyVolumeCurve(c.curve, 16383, c.volume), c.result) << "curve " << c.curve << ", volume " << c.volume;
  // Levels whose products sit at a multiple of 0x7FFF or one short of it,
  // where a divisor one off truncates to another value: 32767 x 26500 /
  // 0x7FFF is 26500; 3375 x 1000 is 103 x 0x7FFF - 1 and 6047 x 1100 is
  // 203 x 0x7FFF - 1.
  struct Level {
    std::int32_t level, volume, result;
  } levels[] = {{32767, 255, 26500}, {32767, -255, -26500}, {3375, 0, 102}, {6047, -1, -202}};
  for (const Level& l : levels)
    EXPECT_EQ(ApplyVolumeCurve(1, l.level, l.volume), l.result) << "level " << l.level << ", volume " << l.volume;
}

// The random pitch offset (parameters = request + 24): range = the pitch
// random range (+54 of the request) x 128 / 100; the random word's next
// value modulo the range (the dividend's sign) is added to the note (key
// +50 x 128 + fine +51), or taken off when the range is negative, or by the
// parity of a second random value when the random flags (+35) have bit 0.
// From the word 0x1234 the values are 0x091A (2330), 0x048D (1165, odd),
// 0x42C6 (even).
TEST_F(EffectsTest, TheRandomPitchOffsetFollowsTheRangeAndTheDirectionFlag) {
  struct Case {
    std::int16_t range;
    std::uint8_t flags;
    std::uint16_t word;
    std::uint8_t key, fine;
    std::uint16_t word_after;
    std::uint8_t fine_before = 0;
  } cases[] = {
      {100, 0, 0x1234, 60, 26, 0x091A},   // range 128: 2330 mod 128 = 26, up
      {100, 0, 0x1234, 60, 36, 0x091A, 10},
      {100, 0, 0x1234, 61, 8, 0x091A, 110},   // 110 + 26 carries into the key
      {-100, 0, 0x1234, 59, 112, 0x091A, 10},  // 7690 - 26
      {1, 0, 0x1234, 60, 10, 0x091A, 10},      // range 1: nothing added
      {-100, 0, 0x1234, 59, 102, 0x091A},  // range -128: 26 down
      {100, 1, 0x091A, 59, 115, 0x42C6},  // 1165 mod 128 = 13, down by the even 0x42C6
      {-100, 1, 0x1234, 60, 26, 0x048D},  // 26, up by the odd 0x048D
      {100, 2, 0x1234, 60, 26, 0x091A},   // bit 1 is the volume's
      {99, 0, 0x1234, 60, 62, 0x091A},    // range 126: 2330 mod 126 = 62
      {0, 1, 0x1234, 60, 0, 0x1234},      // no range: no random value taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "range " << c.range << ", flags " << int{c.flags});
    WriteU16(0x410D30, c.word);
    WriteU16(kRecord + 54, static_cast<std::uint16_t>(c.range));
    WriteU8(kRecord + 35, c.flags);
    WriteU8(kRecord + 50, 60);
    WriteU8(kRecord + 51, c.fine_before);
    WriteU8(kRecord + 52, 0x33);  // the transpose beside the fine plays no part
    func_0021AB30(kRecord + 24);
    EXPECT_EQ(ReadU8(kRecord + 50), c.key);
    EXPECT_EQ(ReadU8(kRecord + 51), c.fine);
    EXPECT_EQ(ReadU16(0x410D30), c.word_after);
  }
  EXPECT_EQ(test::CountLogLinesEver("pitch range 0"), 0) << "a range of 1 is not 0";
}

// The random volume offset: the random value modulo the volume random range
// (+41 of the request), negated for a negative range, or by the parity of a
// second value when the random flags (+35) have bit 1.
TEST_F(EffectsTest, TheRandomVolumeOffsetFollowsTheRangeAndTheDirectionFlag) {
  struct Case {
    std::int8_t range;
    std::uint8_t flags;
    std::uint16_t word;
    std::int32_t offset;
    std::uint16_t word_after;
  } cases[] = {
      {20, 0, 0x1234, 10, 0x091A},  {-20, 0, 0x1234, -10, 0x091A}, {20, 2, 0x1234, 10, 0x048D},
      {20, 2, 0x091A, -5, 0x42C6},  {20, 1, 0x1234, 10, 0x091A},   {0, 2, 0x1234, 0, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "range " << int{c.range} << ", flags " << int{c.flags});
    WriteU16(0x410D30, c.word);
    WriteU8(kRecord + 41, static_cast<std::uint8_t>(c.range));
    WriteU8(kRecord + 35, c.flags);
    EXPECT_EQ(RandomVolumeOffset(kRecord + 24), c.offset);
    EXPECT_EQ(ReadU16(0x410D30), c.word_after);
  }
}

// The note of a looked-up sound: ((root key + transpose) AND 0xFF) x 128 +
// root fine (unsigned) + fine tune (signed), packed: a note with bit 15 set
// is 0; v = (n AND 0xFF80) x 2 OR (n AND 0x7F), at most 0x7F00 when positive
// as s16; key = (v >> 8) AND 0x7F, fine = v AND 0xFF. Request offsets: root
// key +48, root fine +49, transpose +52, fine tune +53, key +50, fine +51.
TEST_F(EffectsTest, ALookedUpSoundsNoteIsTransposedAndPacked) {
  RegisterPlantedBank();
  struct Case {
    std::uint8_t root_key, root_fine;
    std::int8_t transpose, fine_tune;
    std::uint8_t key, fine;
  } cases[] = {
      {60, 0, 2, 5, 62, 5},     {60, 100, 0, 50, 61, 22}, {60, 200, 0, 0, 61, 72},
      {60, 0, 0, -1, 59, 127},  {10, 0, -12, 0, 126, 0},  // key 254: v = 0xFE00, negative
      {0, 0, 0, -5, 0, 0},      // a negative note is 0
      {127, 10, 0, 0, 127, 0},  // 0x7F0A is cut to 0x7F00
      {120, 0, 8, 0, 0, 0},     // key 128: v = 0x8000
  };
  const std::uint32_t sound = kHeader + 16 + 48 * 1 - 24;  // sound 1, request offsets
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.root_key} << "/" << int{c.root_fine} << " + " << int{c.transpose} << "/"
                                    << int{c.fine_tune});
    WriteU8(sound + 48, c.root_key);
    WriteU8(sound + 49, c.root_fine);
    WriteU8(sound + 52, static_cast<std::uint8_t>(c.transpose));
    WriteU8(sound + 53, static_cast<std::uint8_t>(c.fine_tune));
    WriteU8(kRecord + 71, 0xAB);  // the top byte of the sample offset (+68)
    WriteU8(kRecord + 72, 0xCD);  // the byte after the 72-byte record
    ASSERT_EQ(LookupSound(kBank, 1, kRecord + 24), 0);
    EXPECT_EQ(ReadU32(kRecord + 68), 32u) << "the sound's 48 bytes, to the record's end";
    EXPECT_EQ(ReadU8(kRecord + 72), 0xCD) << "and no further";
    EXPECT_EQ(ReadU8(kRecord + 50), c.key);
    EXPECT_EQ(ReadU8(kRecord + 51), c.fine);
    EXPECT_EQ(ReadU32(kRecord + 64), 0x5A10u + 32) << "the bank's address plus the sound's offset";
  }
  // Only the registered slots are searched: the bank count at 0x33E190 is
  // 1, so an id in slot 1 (ids at 0x33E298 + 2a, headers at 0x33E194 + 4a)
  // is not found.
  ASSERT_EQ(ReadU32(0x33E190), 1u);
  WriteU16(0x33E298 + 2, 9);
  WriteU32(0x33E194 + 4, kHeader);
  EXPECT_EQ(LookupSound(9, 1, kRecord + 24), -1);
  WriteU32(0x33E190, 2);
  EXPECT_EQ(LookupSound(9, 1, kRecord + 24), 0);
}

TEST_F(EffectsTest, ARandomPitchRangeOf100SpreadsTheNoteBySemitoneEitherWay) {
  RegisterPlantedBank();
  WriteU16(kHeader + 16 + 54 - 24, 100);  // sound 0: pitch range 1/100 semitone x 100
  WriteU8(kHeader + 16 + 35 - 24, 1);     // random direction
  std::set<int> offsets;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(StartSeCentered(kBank, 0, kRecord), 0);
    const int note = ReadU8(kRecord + 50) * 128 + ReadU8(kRecord + 51);
    const int offset = note - 60 * 128;
    offsets.insert(offset > 0 ? 1 : offset < 0 ? -1 : 0);
    EXPECT_LE(std::abs(offset), 128) << "at most one semitone";
    UpdateSoundDriver();
  }
  EXPECT_TRUE(offsets.count(1) && offsets.count(-1)) << "both directions occur";
}

TEST_F(EffectsTest, VolumeGroupsSetTheirCategoriesAndTheMusicChannelsUserLevels) {
  WriteF32(0x34F540 + 4 * 1, 200.0f);
  WriteF32(0x34F540 + 4 * 3, 100.0f);
  InitSoundVolumes();
  EXPECT_EQ(GetCategoryVolume(3), 0.0f) << "category 3 is the music's";
  EXPECT_EQ(GetCategoryVolume(0), 1.0f);
  EXPECT_EQ(ReadU32(0x353BF8 + 132), 100u);
  EXPECT_EQ(ReadU32(0x353BF8 + 148 * 2 + 136), 255u);

  SetVolumeGroup(0.5f, 1);
  EXPECT_EQ(ReadF32(0x34F5C0 + 4), 0.5f);
  for (std::uint32_t c : {0u, 4u, 5u}) EXPECT_EQ(GetCategoryVolume(c), 0.5f) << c;
  EXPECT_EQ(GetCategoryVolume(1), 100.0f / 255.0f);
  EXPECT_EQ(GetCategoryVolume(2), 1.0f) << "not in group 1";
  SetVolumeGroup(0.5f, 0);
  EXPECT_EQ(ReadU32(0x353BF8 + 148 * 1 + 132), 50u);
  EXPECT_EQ(GetCategoryVolume(3), 0.0f);

  // A sound of a category at half volume starts at half the level.
  RegisterPlantedBank();
  WriteU8(kHeader + 16 + 40 - 24, 2);  // sound 0 in category 2, at full volume
  ASSERT_EQ(StartSePanned(kBank, 0, 255, 0, kRecord, 255), 0);
  const auto full = static_cast<std::int16_t>(ReadU16(kRecord + 44));
  WriteU8(kHeader + 16 + 40 - 24, 4);  // sound 0 in category 4
  ASSERT_EQ(StartSePanned(kBank, 0, 255, 0, kRecord, 255), 0);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kRecord + 44)), (127 * 129 * 127 / 255) * Pan(127) >> 14);
  EXPECT_EQ(full, (127 * 129) * Pan(127) >> 14);
}

// A panned start: the base volume (+42) plus the random volume offset
// (range +41; direction flag bit 1 of +35), clamped to 0-127, times 129 and
// the caller's volume over 255 (linear curve, category volume 1); the pan is
// the caller's plus the pan offset (+33) plus the random pan offset (range
// +34; direction flag bit 2), modulo 254 into -127..127. From the random
// word 0x1234 the values are 2330, 1165 (odd), 17094 (even), 8547 (odd);
// from 0x091A they start at 1165.
TEST_F(EffectsTest, APannedStartSpreadsItsLevelAndPanAndWrapsThePan) {
  RegisterPlantedBank();
  struct Case {
    const char* what;
    std::uint8_t base;
    std::int8_t volume_range, pan_offset, pan_range;
    std::uint8_t flags;
    std::int32_t pan;
    std::uint16_t word;
    std::int32_t level, p;
    std::uint16_t word_after;
  } cases[] = {
      {"volume up by 2330 mod 20", 100, 20, 0, 0, 0, 0, 0x1234, 110, 0, 0x091A},
      {"volume down by the even second value", 100, 20, 0, 0, 2, 0, 0x091A, 95, 0, 0x42C6},
      {"volume down by a negative range", 100, -20, 0, 0, 0, 0, 0x1234, 90, 0, 0x091A},
      {"no volume spread", 100, 0, 0, 0, 0, 0, 0x1234, 100, 0, 0x1234},
      {"the pitch's direction flag (bit 0) is not the volume's", 100, 20, 0, 0, 1, 0, 0x1234, 110, 0, 0x091A},
      {"the pitch's direction flag (bit 0) is not the pan's", 127, 0, 0, 30, 1, 0, 0x1234, 127, 20, 0x091A},
      {"volume clamped to 127", 120, 20, 0, 0, 0, 0, 0x1234, 127, 0, 0x091A},
      {"volume clamped to 0", 5, -20, 0, 0, 0, 0, 0x1234, 0, 0, 0x091A},
      {"pan offset", 127, 0, 10, 0, 0, 20, 0x1234, 127, 30, 0x1234},
      {"pan up by 2330 mod 30", 127, 0, 0, 30, 0, 0, 0x1234, 127, 20, 0x091A},
      {"pan down by a negative range", 127, 0, 0, -30, 0, 0, 0x1234, 127, -20, 0x091A},
      {"pan down by the even second value", 127, 0, 0, 30, 4, 0, 0x091A, 127, -25, 0x42C6},
      {"both spreads, each with its flag", 100, 20, 0, 30, 6, 0, 0x1234, 110, 24, 0x2163},
      {"pan 200 wraps to -54", 127, 0, 0, 0, 0, 200, 0x1234, 127, -54, 0x1234},
      {"pan -200 wraps to 54", 127, 0, 0, 0, 0, -200, 0x1234, 127, 54, 0x1234},
      {"pan 127 stays", 127, 0, 0, 0, 0, 127, 0x1234, 127, 127, 0x1234},
      {"pan -127 stays", 127, 0, 0, 0, 0, -127, 0x1234, 127, -127, 0x1234},
      {"pan -128 wraps to 126", 127, 0, 0, 0, 0, -128, 0x1234, 127, 126, 0x1234},
      {"pan 300 with offset -10 is 36", 127, 0, -10, 0, 0, 300, 0x1234, 127, 36, 0x1234},
  };
  const std::uint32_t sound = kHeader + 16 - 24;  // sound 0, request offsets
  // Curve entry 200 far from 200/255 of full scale: the linear volume of a
  // curve byte of 0 is told from the curve's.
  WriteU16(0x42A6E6 - 2 * 200, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU8(sound + 42, c.base);
    WriteU8(sound + 41, static_cast<std::uint8_t>(c.volume_range));
    WriteU8(sound + 33, static_cast<std::uint8_t>(c.pan_offset));
    WriteU8(sound + 34, static_cast<std::uint8_t>(c.pan_range));
    WriteU8(sound + 35, c.flags);
    WriteU16(0x410D30, c.word);
    WriteU32(kRecord + 8, 0xFFFFFFFFu);
    ASSERT_EQ(StartSePanned(kBank, 0, 200, c.pan, kRecord, 255), 0);
    EXPECT_EQ(ReadU32(kRecord + 8), 0u) << "no layer: no layer's id";
    EXPECT_EQ(ReadU16(kRecord + 42), c.level);
    EXPECT_EQ(ReadU16(0x410D30), c.word_after);
    PanVolumes(c.level * 129 * 200 / 255, c.p, kRecord + 0x100);
    EXPECT_EQ(ReadU16(kRecord + 44), ReadU16(kRecord + 0x100 + 44));
    EXPECT_EQ(ReadU16(kRecord + 46), ReadU16(kRecord + 0x100 + 46));
    // The sign bits (+20): the left side is negative for pans -63 to -1, the
    // right side for -127 to -64 (the one case of level 0 has pan 0).
    EXPECT_EQ(ReadU32(kRecord + 20), c.p >= -63 && c.p <= -1 ? 1u : c.p <= -64 ? 2u : 0u);
    UpdateSoundDriver();
    UpdateSoundDriver();
  }
  // A sound whose curve byte (+32) is not 0: the level times the curve entry
  // of the volume (entry 200, 1000 here) over 0x7FFF.
  WriteU8(sound + 42, 127);
  WriteU8(sound + 41, 0);
  WriteU8(sound + 33, 0);
  WriteU8(sound + 34, 0);
  WriteU8(sound + 35, 0);
  WriteU8(sound + 32, 1);
  ASSERT_EQ(StartSePanned(kBank, 0, 200, 0, kRecord, 255), 0);
  PanVolumes(127 * 129 * 1000 / 0x7FFF, 0, kRecord + 0x100);
  EXPECT_EQ(ReadU16(kRecord + 44), ReadU16(kRecord + 0x100 + 44));
  EXPECT_EQ(ReadU16(kRecord + 46), ReadU16(kRecord + 0x100 + 46));
}

// Volume groups: group level x base level (0x34F540 + 4c), at most 255,
// is the category's effective level (0x34F580 + 4c); over 255 it is the
// category volume (0x42CA50 + 4c), but for category 3, whose level goes to
// the user levels of stream channels 0-1 (record 0x353BF8 + 148c, +132 and
// +136) instead; category 2 goes to channels 2-5 and its volume. Each such
// channel gets a fade of time 0 (+104) to its current levels (+124, +128
// into the targets +108, +112), mode 1 (u16 +100). Groups: 0 = {3}, 1 =
// {0, 1, 4, 5}, 2 = {2, 7}, 3 = {6}; a group of 4 or more does nothing.
TEST_F(EffectsTest, EachVolumeGroupSetsItsOwnCategoriesAndStreamChannels) {
  for (std::uint32_t c = 0; c < 16; ++c) WriteF32(0x34F540 + 4 * c, 200.0f);
  InitSoundVolumes();
  for (std::uint32_t ch = 0; ch < 6; ++ch) {
    WriteU32(0x353BF8 + 148 * ch + 124, 10 + ch);
    WriteU32(0x353BF8 + 148 * ch + 128, 20 + ch);
    WriteU16(0x353BF8 + 148 * ch + 100, 0);
    WriteU32(0x353BF8 + 148 * ch + 132, 7);
  }
  for (std::uint32_t c = 0; c < 16; ++c) WriteF32(0x42CA50 + 4 * c, 0.25f);
  struct Case {
    std::uint32_t group;
    float level;
    std::set<std::uint32_t> categories, channels;
    bool category_volume;  // of the group's categories but 3
  } cases[] = {
      {0, 0.5f, {3}, {0, 1}, false},
      {1, 2.0f, {0, 1, 4, 5}, {}, true},
      {2, 0.5f, {2, 7}, {2, 3, 4, 5}, true},
      {3, 0.25f, {6}, {}, true},
      {4, 0.5f, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "group " << c.group);
    const float h = std::min(c.level * 200.0f, 255.0f);
    SetVolumeGroup(c.level, c.group);
    if (c.group < 4) {
      EXPECT_EQ(ReadF32(0x34F5C0 + 4 * c.group), c.level);
    }
    for (std::uint32_t cat : c.categories) {
      EXPECT_EQ(ReadF32(0x34F580 + 4 * cat), h) << "category " << cat;
      EXPECT_EQ(ReadF32(0x42CA50 + 4 * cat), cat == 3 ? 0.25f : h / 255.0f) << "category " << cat;
    }
    for (std::uint32_t ch : c.channels) {
      const std::uint32_t a = 0x353BF8 + 148 * ch;
      EXPECT_EQ(ReadU32(a + 132), static_cast<std::uint32_t>(h)) << "channel " << ch;
      EXPECT_EQ(ReadU32(a + 136), static_cast<std::uint32_t>(h)) << "channel " << ch;
      EXPECT_EQ(ReadU16(a + 100), 1) << "channel " << ch;
      EXPECT_EQ(ReadU32(a + 108), 10 + ch) << "channel " << ch;
      EXPECT_EQ(ReadU32(a + 112), 20 + ch) << "channel " << ch;
      WriteU32(a + 132, 7);
      WriteU16(a + 100, 0);
    }
    for (std::uint32_t ch = 0; ch < 6; ++ch)
      EXPECT_EQ(ReadU32(0x353BF8 + 148 * ch + 132), 7u) << "channel " << ch << " is not the group's";
    for (std::uint32_t cat = 0; cat < 16; ++cat) {
      if (!c.categories.count(cat)) {
        EXPECT_EQ(ReadF32(0x42CA50 + 4 * cat), 0.25f) << "category " << cat;
      }
      WriteF32(0x42CA50 + 4 * cat, 0.25f);
    }
  }
  EXPECT_EQ(ReadF32(0x34F5C0 + 16), 0.0f) << "no group 4";

  // The start-up: every category volume but 3's is its base level / 255;
  // stream channels 0-1 take category 3's base level, 2-5 category 2's.
  WriteF32(0x34F540 + 4 * 15, 51.0f);
  WriteF32(0x34F540 + 4 * 3, 100.0f);
  WriteF32(0x34F540 + 4 * 2, 150.0f);
  InitSoundVolumes();
  EXPECT_EQ(GetCategoryVolume(15), 0.2f);
  EXPECT_EQ(GetCategoryVolume(8), 200.0f / 255.0f);
  EXPECT_EQ(GetCategoryVolume(3), 0.0f);
  for (std::uint32_t ch = 0; ch < 6; ++ch)
    EXPECT_EQ(ReadU32(0x353BF8 + 148 * ch + 132), ch < 2 ? 100u : 150u) << "channel " << ch;
  // ... and every group at level 1: each category of a group at its base level.
  for (std::uint32_t g = 0; g < 4; ++g) EXPECT_EQ(ReadF32(0x34F5C0 + 4 * g), 1.0f) << "group " << g;
  EXPECT_EQ(ReadF32(0x34F5C0 + 16), 0.0f) << "no group 4";
  EXPECT_EQ(ReadF32(0x34F580 + 4 * 3), 100.0f);
  EXPECT_EQ(ReadF32(0x34F580 + 4 * 2), 150.0f);
  EXPECT_EQ(ReadF32(0x34F580 + 4 * 6), 200.0f);
  EXPECT_EQ(ReadF32(0x34F580 + 4 * 15), 0.0f) << "category 15 is in no group";

  // Base levels above 255: the start-up ends with every group at level 1,
  // so the effective levels and the music channels' user levels are the
  // group rule's min(1 x base, 255), not the base level itself; and the
  // start-up sets the 16 category volumes and not the word after them.
  WriteF32(0x34F540 + 4 * 3, 300.0f);
  WriteF32(0x34F540 + 4 * 2, 510.0f);
  WriteF32(0x34F540 + 4 * 7, 400.0f);
  WriteU32(0x42CA50 + 64, 0x5A5A5A5Au);
  InitSoundVolumes();
  EXPECT_EQ(ReadF32(0x34F580 + 4 * 3), 255.0f);
  EXPECT_EQ(ReadF32(0x34F580 + 4 * 2), 255.0f);
  EXPECT_EQ(ReadF32(0x34F580 + 4 * 7), 255.0f);
  EXPECT_EQ(GetCategoryVolume(2), 1.0f);
  EXPECT_EQ(GetCategoryVolume(7), 1.0f);
  EXPECT_EQ(GetCategoryVolume(3), 0.0f);
  for (std::uint32_t ch = 0; ch < 6; ++ch) {
    EXPECT_EQ(ReadU32(0x353BF8 + 148 * ch + 132), 255u) << "channel " << ch;
    EXPECT_EQ(ReadU32(0x353BF8 + 148 * ch + 136), 255u) << "channel " << ch;
  }
  EXPECT_EQ(ReadU32(0x42CA50 + 64), 0x5A5A5A5Au) << "16 category volumes, no more";
}

// A group level times a base level, and the level over 255, follow the FPU's
// rules: an operand below the smallest normal float counts as zero, a NaN
// result is +0 (the VU's rule would give the largest float, so 255; plain
// arithmetic keeps the NaN or the denormal), and a quotient below the
// smallest normal float is zero. Group 3 is category 6 alone; group 0 is
// category 3, whose level is the user level of stream channels 0-1 (record
// 0x353BF8 + 148c, +132).
TEST_F(EffectsTest, GroupLevelsFollowTheFpusFloatRules) {
  for (std::uint32_t c = 0; c < 16; ++c) WriteF32(0x34F540 + 4 * c, 200.0f);
  InitSoundVolumes();
  struct Case {
    const char* what;
    std::uint32_t group, category;
    std::uint32_t level_bits;  // the group level
    float base;
    std::uint32_t level_after_bits, volume_bits;  // effective level, category volume
  } cases[] = {
      // 0x00000100 is a denormal: the product is +0, not 256 x 2^-149 x 200.
      {"a denormal group level", 3, 6, 0x00000100u, 200.0f, 0x00000000u, 0x00000000u},
      {"a NaN group level", 3, 6, 0x7FC00000u, 200.0f, 0x00000000u, 0x00000000u},
      // 2^-126 x 64 = 2^-120 (0x03800000), over 255 about 2^-128: a denormal, so 0.
      {"a quotient below the smallest float", 3, 6, 0x00800000u, 64.0f, 0x03800000u, 0x00000000u},
      {"a NaN level for the music channels", 0, 3, 0x7FC00000u, 200.0f, 0x00000000u, 0x3E800000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteF32(0x42CA50 + 4 * c.category, 0.25f);
    WriteU32(0x353BF8 + 132, 7);
    WriteF32(0x34F540 + 4 * c.category, c.base);
    float level;
    std::memcpy(&level, &c.level_bits, 4);
    SetVolumeGroup(level, c.group);
    EXPECT_EQ(ReadU32(0x34F580 + 4 * c.category), c.level_after_bits);
    EXPECT_EQ(ReadU32(0x42CA50 + 4 * c.category), c.volume_bits) << "category 3's volume stays 0.25";
    if (c.category == 3) {
      EXPECT_EQ(ReadU32(0x353BF8 + 132), 0u) << "the user level of channel 0";
    }
  }
}

// SetRequestVolume: +44 and +46 take the volumes; a change in place is type
// 2 with change flags 1 (and the voice record copied back over the request,
// its +20 too). The phase bits counted are the right side's only (2): a
// looping sound (+28 bit 0) whose bits differ from +20 restarts on a new
// voice and keys its old voice off.
TEST_F(EffectsTest, SetRequestVolumeCountsTheRightSignAndRestartsALoopOnAChange) {
  RegisterPlantedBank();
  struct Case {
    std::int32_t left, right;
  } cases[] = {{100, 200}, {-100, 200}, {100, -200}, {100, 0}};
  ASSERT_EQ(StartSeCentered(kBank, 0, kRecord), 0);
  const std::uint32_t voice = ReadU8(kRecord + 14);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << ", " << c.right);
    WriteU32(kRecord + 20, 0);
    const std::uint32_t queued = Queued();
    ASSERT_EQ(SetRequestVolume(c.left, c.right, kRecord), 0);
    EXPECT_EQ(ReadU32(kRecord + 16), 1u);
    EXPECT_EQ(ReadU32(kRecord + 0), 2u);
    EXPECT_EQ(ReadU8(kRecord + 14), voice) << "a sound that does not loop changes in place";
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(0x424250 + 72 * voice + 44)), c.left);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(0x424250 + 72 * voice + 46)), c.right);
    EXPECT_EQ(Queued(), queued + 1);
  }

  WriteU8(kHeader + 16 + 28 - 24, 1);  // sound 0 loops
  UpdateSoundDriver();
  UpdateSoundDriver();
  ASSERT_EQ(StartSeCentered(kBank, 0, kRecord), 0);
  const std::uint32_t old_voice = ReadU8(kRecord + 14);
  UpdateSoundDriver();
  UpdateSoundDriver();
  for (const Case& c : {Case{100, 200}, Case{-100, 200}, Case{100, 0}}) {
    ASSERT_EQ(SetRequestVolume(c.left, c.right, kRecord), 0);
    EXPECT_EQ(ReadU8(kRecord + 14), old_voice) << "the same right phase: in place; " << c.left << ", " << c.right;
  }
  const std::uint32_t queued = Queued();
  ASSERT_EQ(SetRequestVolume(100, -200, kRecord), 0);
  const std::uint32_t new_voice = ReadU8(kRecord + 14);
  EXPECT_NE(new_voice, old_voice);
  EXPECT_EQ(ReadU32(kRecord + 20), 2u);
  EXPECT_EQ(Queued(), queued + 2) << "the restart and the old voice's stop";
  EXPECT_EQ(ReadU8(0x424250 + 72 * old_voice + 28), 0) << "the old voice's loop flag is cleared";
  EXPECT_EQ(ReadU8(0x424250 + 72 * new_voice + 28), 1);
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->Voice(static_cast<int>(old_voice)).key_off, 1);
  EXPECT_EQ(mixer_->Voice(static_cast<int>(new_voice)).volume_right, -200);
}

// The phase restart of a looping sound in detail: the old voice's stop goes
// out with change flags 0 and only while that voice is still the request's;
// a restart that finds no voice sends the stop alone; the same negative
// right side (+20 = 2) stays in place; and a change in place that fails
// (the voice taken over) leaves the request with +20, +16 and +0 set.
TEST_F(EffectsTest, APhaseRestartStopsOnlyItsOwnOldVoiceWithNoChangeFlags) {
  RegisterPlantedBank();
  WriteU8(kHeader + 16 + 28 - 24, 1);  // sound 0 loops
  auto record = [](std::uint32_t v) { return 0x424250 + 72 * v; };
  auto buffer = [] { return ReadU32(0x33E558 + 28) == 0 ? 0x425000u : 0x427400u; };
  auto flush = [] {
    UpdateSoundDriver();
    UpdateSoundDriver();
  };
  ASSERT_EQ(StartSeCentered(kBank, 0, kRecord), 0);
  const std::uint32_t id = ReadU32(kRecord + 4);
  const std::uint32_t first = ReadU8(kRecord + 14);
  flush();

  // A restart with every change flag set: the stop of the old voice is sent
  // with none.
  WriteU32(kRecord + 16, 0xFFFFFFFFu);
  ASSERT_EQ(SetRequestVolume(100, -200, kRecord), 0);
  const std::uint32_t second = ReadU8(kRecord + 14);
  EXPECT_NE(second, first);
  ASSERT_EQ(Queued(), 2u);
  EXPECT_EQ(ReadU32(buffer() + 4), 3u) << "the restart";
  EXPECT_EQ(ReadU32(buffer() + 4 + 72 + 0), 4u) << "then the stop";
  EXPECT_EQ(ReadU32(buffer() + 4 + 72 + 4), id);
  EXPECT_EQ(ReadU8(buffer() + 4 + 72 + 14), first);
  EXPECT_EQ(ReadU32(buffer() + 4 + 72 + 16), 0u);
  flush();

  // The right side negative again: no phase change, a change in place.
  ASSERT_EQ(SetRequestVolume(50, -100, kRecord), 0);
  EXPECT_EQ(ReadU8(kRecord + 14), second);
  EXPECT_EQ(ReadU32(kRecord + 20), 2u);
  EXPECT_EQ(Queued(), 1u);
  flush();

  // The old voice taken over by another request: the restart goes out, the
  // stop does not (the other request's sound plays on).
  WriteU32(record(second) + 4, 999);
  ASSERT_EQ(SetRequestVolume(100, 200, kRecord), 0);
  const std::uint32_t third = ReadU8(kRecord + 14);
  EXPECT_NE(third, second);
  EXPECT_EQ(Queued(), 1u);
  EXPECT_EQ(ReadU32(buffer() + 4), 3u);
  EXPECT_EQ(ReadU8(record(second) + 28), 1) << "the other request's loop flag stays";
  flush();

  // No voice for the restart (group 0, voices 0-23, busy above priority 10):
  // only the stop goes out, and the request keeps its voice.
  for (std::uint32_t v = 0; v < 24; ++v) {
    WriteU8(0x424FD0 + v, 1);
    WriteU8(record(v) + 27, 50);
  }
  ASSERT_EQ(SetRequestVolume(100, -200, kRecord), 0);
  EXPECT_EQ(ReadU8(kRecord + 14), third);
  ASSERT_EQ(Queued(), 1u);
  EXPECT_EQ(ReadU32(buffer() + 4), 4u);
  EXPECT_EQ(ReadU8(buffer() + 4 + 14), third);
  flush();

  // A sound that does not loop, its voice taken over: the change in place
  // fails, -1, nothing sent, and the request keeps the new sign bits (0 to
  // 2 here), change flags 1 and type 2.
  WriteU8(kRecord + 28, 0);
  WriteU32(kRecord + 20, 0);
  WriteU32(record(third) + 4, 998);
  EXPECT_EQ(SetRequestVolume(100, -200, kRecord), -1);
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(ReadU32(kRecord + 20), 2u);
  EXPECT_EQ(ReadU32(kRecord + 16), 1u);
  EXPECT_EQ(ReadU32(kRecord + 0), 2u);
  EXPECT_EQ(ReadU16(kRecord + 24), 0) << "the sound index beside it stays";
}

// SetVoiceVolume changes a voice whatever request owns it: the volume times
// the curve value of each level (0x42A6E6 - 2 x level) over 0x7FFF,
// truncated toward zero, with change flags 0x4001.
TEST_F(EffectsTest, SetVoiceVolumeScalesTheLevelsByTheCurveOnAnyOwnersVoice) {
  constexpr std::uint32_t kVoice7 = 0x424250 + 72 * 7;
  WriteU32(kVoice7 + 4, 1234);
  struct Case {
    std::int32_t volume, left, right;
  } cases[] = {{0x3FFF, 200, 100}, {-0x3FFF, 255, 1}, {1000, 0, 128},
               // 0x7FFF x C / 0x7FFF is C itself on both sides (over 0x8000 it would be C - 1).
               {0x7FFF, 100, 200}, {0x7FFF, 200, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(SetVoiceVolume(7, c.volume, c.left, c.right), 0);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kVoice7 + 44)), c.volume * Curve(c.left) / 0x7FFF);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kVoice7 + 46)), c.volume * Curve(c.right) / 0x7FFF);
    EXPECT_EQ(ReadU32(kVoice7 + 16), 0x4001u);
    EXPECT_EQ(ReadU32(kVoice7 + 0), 2u) << "a change";
    EXPECT_EQ(ReadU32(kVoice7 + 4), 1234u) << "the owner stays";
  }
  const std::uint32_t queued = Queued();
  EXPECT_EQ(SetVoiceVolume(48, 0x3FFF, 200, 100), -1);
  EXPECT_EQ(Queued(), queued);
}

TEST_F(EffectsTest, PitchShiftsCarryFineStepsIntoTheNote) {
  struct Case {
    std::int32_t steps, note, fine;
    std::uint8_t base_fine = 0, base_note = 60;
  } cases[] = {{200, 61, 72},     {-200, 59, -72},  {-129, 59, -1},    {-128, 60, -128},
               {-255, 59, -127},  {-256, 58, 0},    {100, 60, 100},    {-10000, 0, -16},
               {28, 61, 0, 100},  {27, 60, 127, 100}, {2000, 127, 80, 0, 120},
               // Steps from huge game floats: 5 + 0x7FFFFFFF wraps to
               // -2147483644 (note far below 0, fine -(2147483644 mod 128));
               // 0 + INT_MIN negates to itself (fine 0).
               {INT32_MAX, 0, -124, 5}, {INT32_MIN, 0, 0}};
  for (const Case& c : cases) {
    WriteU8(kRecord + 48, c.base_note);
    WriteU8(kRecord + 49, c.base_fine);
    ShiftSePitch(kRecord, c.steps, 0);
    EXPECT_EQ(ReadU8(kRecord + 50), c.note) << c.steps;
    EXPECT_EQ(static_cast<std::int8_t>(ReadU8(kRecord + 51)), c.fine) << c.steps;
  }
  // From the current note and fine (+50, +51 signed) instead of the base
  // ones (+48, +49): 62 and -100, shifted by -100, give 61 and -72.
  WriteU8(kRecord + 48, 60);
  WriteU8(kRecord + 49, 0);
  WriteU8(kRecord + 50, 62);
  WriteU8(kRecord + 51, static_cast<std::uint8_t>(-100));
  ShiftSePitch(kRecord, -100, 1);
  EXPECT_EQ(ReadU8(kRecord + 50), 61);
  EXPECT_EQ(static_cast<std::int8_t>(ReadU8(kRecord + 51)), -72);
  // A current fine of -1 and INT_MIN steps wrap to 0x7FFFFFFF: the note
  // clamps at 127, the fine is 127.
  WriteU8(kRecord + 51, static_cast<std::uint8_t>(-1));
  ShiftSePitch(kRecord, INT32_MIN, 1);
  EXPECT_EQ(ReadU8(kRecord + 50), 127);
  EXPECT_EQ(static_cast<std::int8_t>(ReadU8(kRecord + 51)), 127);
}

TEST_F(EffectsTest, ALevelPhaseChangeRestartsALoopingSoundOnANewVoice) {
  RegisterPlantedBank(2, 1);  // looping sounds
  ASSERT_EQ(StartSe(kBank, 0, 200, 200, kRecord, 255), 0);
  EXPECT_EQ(ReadU8(kRecord + 14), 0);
  UpdateSoundDriver();
  UpdateSoundDriver();
  ASSERT_EQ(ChangeSeLevels(-100, 200, kRecord), 0);
  EXPECT_EQ(ReadU32(kRecord + 20), 1u);
  const std::uint32_t voice = ReadU8(kRecord + 14);
  EXPECT_EQ(voice, 1u);
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->Voice(0).key_off, 1) << "the old voice is keyed off";
  EXPECT_EQ(mixer_->Voice(1).key_off, 0);
  EXPECT_EQ(mixer_->Voice(1).volume_left, 127 * 129 * -100 / 255);

  // A change that keeps the phase bits changes the voice in place.
  ASSERT_EQ(ChangeSeLevels(-50, 100, kRecord), 0);
  EXPECT_EQ(ReadU8(kRecord + 14), 1);
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->Voice(1).key_off, 0);
  EXPECT_EQ(mixer_->Voice(1).volume_left, 127 * 129 * -50 / 255);
}

TEST_F(EffectsTest, ALayerStartsWithItsSoundAndFollowsItsLevelsAndPitch) {
  RegisterPlantedBank();
  WriteU16(kHeader + 16 + 30 - 24, 1);  // sound 0 is layered with sound 1
  ASSERT_EQ(StartSe(kBank, 0, 200, 200, kRecord, 255), 0);
  const std::uint32_t layer_id = ReadU32(kRecord + 8);
  ASSERT_NE(layer_id, 0u);
  EXPECT_EQ(ReadU32(0x424250 + 72 * 1 + 4), layer_id) << "the layer took voice 1";
  UpdateSoundDriver();
  EXPECT_EQ(mixer_->Voice(1).volume_left, 127 * 129 * 200 / 255);
  UpdateSoundDriver();

  // A change of levels (in place: the sound does not loop) and of pitch.
  ASSERT_EQ(ChangeSeLevels(-50, 100, kRecord), 0);
  ASSERT_EQ(ChangeSePitch(61, 0, kRecord), 0);
  UpdateSoundDriver();
  for (int v : {0, 1}) {
    EXPECT_EQ(mixer_->Voice(v).volume_left, 127 * 129 * -50 / 255) << v;
    EXPECT_EQ(mixer_->Voice(v).volume_right, 127 * 129 * 100 / 255) << v;
    EXPECT_EQ(mixer_->Voice(v).pitch, platform::iop::PitchFromNotes(60, 0, 61, 0, 48000)) << v;
    EXPECT_EQ(ReadU8(0x424250 + 72 * static_cast<std::uint32_t>(v) + 50), 61) << v;
  }
}

// The side volumes of StartSe and ChangeSeLevels: the level times the volume
// of the sound's category (byte +40; category volumes at 0x42CA50 + 4c),
// then through the volume curve when the curve byte +32 is not 0 (level k's
// entry at 0x42A6E6 - 2k; here a curve far from the linear rule), else
// linear over 255, at the effective volume +42 times 129. A negative level
// keeps its sign and sets its side's phase bit in +20.
TEST_F(EffectsTest, ExplicitLevelsGoThroughTheCategoryVolumeAndTheCurve) {
  RegisterPlantedBank();
  for (std::uint32_t k = 0; k < 256; ++k) WriteU16(0x42A6E6 - 2 * k, static_cast<std::uint16_t>(1000 + 100 * k));
  WriteF32(0x42CA50 + 4 * 5, 0.5f);
  WriteU8(kHeader + 16 + 40 - 24, 5);  // sound 0 in category 5
  struct Case {
    std::uint8_t curve;
    std::int32_t left, right;  // levels
    std::int32_t volume_left, volume_right;
  } cases[] = {
      // Category 5 halves the levels: 100 and -50.
      {0x01, 200, -100, 127 * 129 * (1000 + 100 * 100) / 0x7FFF, -(127 * 129 * (1000 + 100 * 50) / 0x7FFF)},
      {0x80, -100, 200, -(127 * 129 * (1000 + 100 * 50) / 0x7FFF), 127 * 129 * (1000 + 100 * 100) / 0x7FFF},
      {0x00, 200, -100, 127 * 129 * 100 / 255, 127 * 129 * -50 / 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "curve byte " << int{c.curve});
    WriteU8(kHeader + 16 + 32 - 24, c.curve);
    ASSERT_EQ(StartSe(kBank, 0, c.left, c.right, kRecord, 255), 0);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kRecord + 44)), c.volume_left);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kRecord + 46)), c.volume_right);
    EXPECT_EQ(ReadU32(kRecord + 20), c.left < 0 ? 1u : 2u);
    // The change swaps the sides (in place: the sound does not loop).
    ASSERT_EQ(ChangeSeLevels(c.right, c.left, kRecord), 0);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kRecord + 44)), c.volume_right);
    EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kRecord + 46)), c.volume_left);
    UpdateSoundDriver();
  }

  // A change of a record whose voice went to another request fails, and the
  // record keeps what was written before the failure: both sides' volumes
  // and their phase bits.
  WriteU32(0x424250 + 72 * ReadU8(kRecord + 14) + 4, 999);
  EXPECT_EQ(ChangeSeLevels(-200, -200, kRecord), -1);
  EXPECT_EQ(ReadU32(kRecord + 20), 3u);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kRecord + 44)), 127 * 129 * -100 / 255);

  // A volume random range (+41) of -20 with the random word at 0x410D30 at
  // 0x1234: the word advances to 2330, 2330 mod -20 is 10, and a negative
  // range without the random-direction flag takes it off: +42 = 117.
  WriteU8(kHeader + 16 + 41 - 24, static_cast<std::uint8_t>(-20));
  WriteU16(0x410D30, 0x1234);
  ASSERT_EQ(StartSe(kBank, 0, 200, 200, kRecord, 255), 0);
  EXPECT_EQ(ReadU16(kRecord + 42), 117);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(kRecord + 44)), 117 * 129 * 100 / 255);

  // A sound the bank does not hold: -1 and nothing queued, through PlaySe too.
  const std::uint32_t before = Queued();
  EXPECT_EQ(StartSe(kBank, 2, 200, 200, kRecord, 255), -1);
  EXPECT_EQ(PlaySe(kBank, 2, 200, 200), -1);
  EXPECT_EQ(Queued(), before);
}

// How a layer's start ends, for the two starts that start layers.
enum class LayerEnd { kStarted, kNone, kNotFound, kNoVoice };

// The layer sound is the s16 at +30 of the sound (negative: none). Its
// start's request id goes to +8: 0 when the bank does not hold the layer,
// the id it was given when no voice could be had for it; a start without a
// layer clears what +8 held before.
TEST_F(EffectsTest, TheLayerSoundIsTheSigned16BitsAtOffset30) {
  PlantBank(kHeader, kBank, 130, 64);
  ASSERT_EQ(RegisterBank(0, kHeader, 0), 0);
  struct Case {
    const char* what;
    std::uint16_t layer;
    std::uint8_t curve;
    LayerEnd end;
  } cases[] = {
      {"layer 1, curve byte 0x80 behind it", 1, 0x80, LayerEnd::kStarted},
      {"layer 128", 128, 0, LayerEnd::kStarted},
      {"no layer", 0xFFFF, 0, LayerEnd::kNone},
      {"a layer the bank does not hold", 200, 0, LayerEnd::kNotFound},
      {"a layer that finds no voice", 1, 0, LayerEnd::kNoVoice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU16(kHeader + 16 + 30 - 24, c.layer);
    WriteU8(kHeader + 16 + 32 - 24, c.curve);
    if (c.end == LayerEnd::kNoVoice) PutSoundInGroup(1, 1);
    WriteU32(kRecord + 8, 0xFFFFFFFFu);  // left by an earlier start
    const std::uint32_t ids = ReadU32(0x410D00);
    const std::uint32_t queued = Queued();
    ASSERT_EQ(StartSe(kBank, 0, 200, 200, kRecord, 255), 0);
    const bool id_given = c.end == LayerEnd::kStarted || c.end == LayerEnd::kNoVoice;
    EXPECT_EQ(ReadU32(0x410D00) - ids, id_given ? 2u : 1u);
    EXPECT_EQ(ReadU32(kRecord + 8), id_given ? ids + 2 : 0u);
    // A key-on is two commands: the reverb send and the 72-byte request.
    EXPECT_EQ(Queued() - queued, c.end == LayerEnd::kStarted ? 4u : 2u);
    UpdateSoundDriver();
    UpdateSoundDriver();
  }
}

// A panned start starts the sound's layer (the s16 at +30, negative: none)
// at the same volume and pan, in a record of its own, and keeps the layer's
// request id in +8: 0 when the bank does not hold the layer sound, the id it
// was given when no voice could be had for it.
TEST_F(EffectsTest, APannedStartStartsItsLayerAtItsVolumeAndPan) {
  RegisterPlantedBank(3);
  struct Case {
    const char* what;
    std::uint16_t layer;
    LayerEnd end;
  } cases[] = {{"layer 1", 1, LayerEnd::kStarted},
               {"no layer", 0xFFFF, LayerEnd::kNone},
               {"a layer the bank does not hold", 3, LayerEnd::kNotFound},
               {"a layer that finds no voice", 1, LayerEnd::kNoVoice}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU16(kHeader + 16 + 30 - 24, c.layer);
    if (c.end == LayerEnd::kNoVoice) PutSoundInGroup(1, 1);
    const std::uint32_t ids = ReadU32(0x410D00);
    const std::uint32_t queued = Queued();
    ASSERT_EQ(StartSePanned(kBank, 0, 200, 40, kRecord, 255), 0);
    const bool id_given = c.end == LayerEnd::kStarted || c.end == LayerEnd::kNoVoice;
    EXPECT_EQ(ReadU32(0x410D00) - ids, id_given ? 2u : 1u);
    EXPECT_EQ(ReadU32(kRecord + 8), id_given ? ids + 2 : 0u);
    EXPECT_EQ(Queued() - queued, c.end == LayerEnd::kStarted ? 4u : 2u);
    if (c.end == LayerEnd::kStarted) {
      // The layer's voice record (0x424250 + 72 v): sound 1 (its sample 32
      // bytes into the bank at 0x5A10), the sound's volumes.
      const std::uint32_t v = ReadU8(kRecord + 14) + 1;
      EXPECT_EQ(ReadU32(0x424250 + 72 * v + 4), ids + 2);
      EXPECT_EQ(ReadU32(0x424250 + 72 * v + 64), 0x5A10u + 32);
      EXPECT_EQ(ReadU16(0x424250 + 72 * v + 44), ReadU16(kRecord + 44));
      EXPECT_EQ(ReadU16(0x424250 + 72 * v + 46), ReadU16(kRecord + 46));
    }
    UpdateSoundDriver();
    UpdateSoundDriver();
  }
}

// A layer named by request id 1 is followed like any other: only id 0
// names none.
TEST_F(EffectsTest, ALayerOfRequestIdOneFollowsTheLevelChanges) {
  RegisterPlantedBank();
  WriteU32(0x410D00, 0);  // the request id counter
  ASSERT_EQ(StartSe(kBank, 1, 200, 200, kRecord + 0x100, 255), 0);
  ASSERT_EQ(ReadU32(kRecord + 0x100 + 4), 1u);
  const std::uint32_t layer_voice = ReadU8(kRecord + 0x100 + 14);
  ASSERT_EQ(StartSe(kBank, 0, 200, 200, kRecord, 255), 0);
  WriteU32(kRecord + 8, 1);
  ASSERT_EQ(ChangeSeLevels(-50, 100, kRecord), 0);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(0x424250 + 72 * layer_voice + 44)), 127 * 129 * -50 / 255);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(0x424250 + 72 * layer_voice + 46)), 127 * 129 * 100 / 255);
}

// A bank header whose sound layers come back to a sound of their own (a loop
// or any cycle) started layers without end until the guest stack ran out and
// the program stopped, through either start. A chain is cut after one layer
// per voice, logged once; the sound and the layers before the cut play.
TEST_F(EffectsTest, ALayerChainThatComesBackToItsSoundIsCutAfterOneLayerPerVoice) {
  RegisterPlantedBank();
  WriteU16(kHeader + 16 + 30 - 24, 0);  // sound 0 is layered with sound 0
  struct Case {
    const char* start;
    std::function<std::int32_t()> call;
  } cases[] = {
      {"StartSe", [] { return StartSe(kBank, 0, 200, 200, kRecord, 255); }},
      {"StartSeCentered", [] { return StartSeCentered(kBank, 0, kRecord); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const std::uint32_t ids = ReadU32(0x410D00);
    ASSERT_EQ(c.call(), 0);
    EXPECT_EQ(ReadU32(0x410D00) - ids, 49u) << "the sound and 48 layers, one per voice";
    EXPECT_NE(ReadU32(kRecord + 8), 0u) << "the first layer started";
  }
  EXPECT_GE(test::CountLogLinesEver("layer chain"), 1);
}

TEST_F(EffectsTest, TheBearingOfASourceAndItsPanFactors) {
  constexpr std::uint32_t kA = 0x530000, kB = 0x530010, kAngles = 0x530020, kOut = 0x530030;
  test::WriteGuestMathTables(0x530100);
  test::WriteFittedVu0SineCoefficients();  // a rotation by 0 is the identity
  WriteWords(kAngles, {0, 0, 0, 0});
  WriteF32(kB, 5.0f);
  WriteF32(kB + 8, 5.0f);
  struct Case {
    float x, z, bearing;
  } cases[] = {{5.0f, 9.0f, sce::GuestArcTangent2(0.0f, 4.0f)}, {8.0f, 5.0f, sce::GuestArcTangent2(3.0f, 0.0f)}, {5.0f, 1.0f, sce::GuestArcTangent2(0.0f, -4.0f)}};
  for (const Case& c : cases) {
    WriteF32(kA, c.x);
    WriteF32(kA + 8, c.z);
    EXPECT_EQ(SourceBearing(kA, kB, kAngles), c.bearing) << c.x << ", " << c.z;
  }
  // The difference is the FPU's subtract: 1.5 x 2^-44 from 2^-20 (exponents
  // 24 apart) loses its low mantissa bits first, so the difference is
  // 2^-20 - 2^-44 (0x1.fffffep-21); the rounded difference would be the tie's
  // even neighbour 0x1.fffffcp-21. The arc tangent of so small a ratio is
  // the ratio.
  WriteF32(kA, 0x1p-20f);
  WriteF32(kA + 8, 1.0f);
  WriteF32(kB, 0x1.8p-44f);
  WriteF32(kB + 8, 0.0f);
  EXPECT_EQ(SourceBearing(kA, kB, kAngles), sce::GuestArcTangent2(0x1.fffffep-21f, 1.0f));
  EXPECT_NE(sce::GuestArcTangent2(0x1.fffffep-21f, 1.0f), sce::GuestArcTangent2(0x1.fffffcp-21f, 1.0f));

  // The bearing is taken in the listener's frame: a listener turned by pi
  // about Y has x and z of the offset reversed, so a source 4 ahead in the
  // world lies behind it (a bearing of +-pi) and one 4 behind in the world
  // lies ahead (0); a source 4 to the side stays at a quarter turn.
  WriteF32(kAngles + 4, 3.14159265f);
  WriteF32(kB, 5.0f);
  WriteF32(kB + 8, 5.0f);
  struct TurnedCase {
    float x, z, magnitude;  // |bearing|
  } turned[] = {{5.0f, 9.0f, 3.14159265f}, {5.0f, 1.0f, 0.0f}, {9.0f, 5.0f, 1.57079633f}};
  for (const TurnedCase& c : turned) {
    WriteF32(kA, c.x);
    WriteF32(kA + 8, c.z);
    EXPECT_NEAR(std::fabs(SourceBearing(kA, kB, kAngles)), c.magnitude, 0.01f) << c.x << ", " << c.z;
  }

  // The factors change sign past the two guest constants (0.25 and 1
  // here), the angle halved from the first: h = (x - 0.25) x 0.5.
  WriteF32(0x40FFB8u, 0.25f);
  WriteF32(0x40FFBCu, 1.0f);
  struct PanCase {
    float x;
    bool first_negated, second_negated;
  } pans[] = {{-0.5f, false, false}, {0.25f, false, false}, {0.5f, false, true}, {1.0f, false, true}, {1.5f, true, true}};
  for (const PanCase& p : pans) {
    BearingToPan(p.x, kOut, kOut + 4);
    const float h = (p.x - 0.25f) * 0.5f;
    EXPECT_EQ(ReadF32(kOut), p.first_negated ? -sce::GuestSine(h) : sce::GuestSine(h)) << p.x;
    EXPECT_EQ(ReadF32(kOut + 4), p.second_negated ? -sce::GuestCosine(h) : sce::GuestCosine(h)) << p.x;
  }
  // The same FPU subtract in h: x = 2^-20 past c = 1.5 x 2^-44 gives
  // h = (2^-20 - 2^-44) x 0.5 = 0x1.fffffep-22, whose sine is itself.
  WriteF32(0x40FFB8u, 0x1.8p-44f);
  BearingToPan(0x1p-20f, kOut, kOut + 4);
  EXPECT_EQ(ReadF32(kOut), sce::GuestSine(0x1.fffffep-22f));
  EXPECT_NE(sce::GuestSine(0x1.fffffep-22f), sce::GuestSine(0x1.fffffcp-22f));
  EXPECT_EQ(ReadF32(kOut + 4), -sce::GuestCosine(0x1.fffffep-22f)) << "x is past c";
}

}  // namespace
}  // namespace effects_test
}  // namespace tavo::game
