// The flight sound channels over the real SOUND service and mixer: set-up and
// start, the channel levels and pitches by engine value and airspeed, the
// player modes, the engine swing one-shot, voice take-over, the wind, reverb
// depth and proximity sounds, and the silence when the sound stops.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/guest_frame.h"
#include "guest_math_tables.h"
#include "iop_services.h"
#include "log_lines.h"
#include "sound/flight_sound.h"
#include "sound/positional_sound.h"
#include "sound/sound.h"
#include "sound_fixture.h"
#include "spu_mixer.h"

namespace tavo::game {
namespace flight_channels_test {
namespace {

// Banks: 10 (slot 0, at 0x5A10 in sound RAM), 6 (slot 1, at 0x7A10) and the
// aircraft's bank 12 (slot 2, at 0x9A10, registered by the flight loader's
// call), 0x2000 bytes each; sound n starts 32 n into its bank.
constexpr std::uint32_t kBank10 = 0x500000, kBank6 = 0x504000, kAircraftBank = 0x508000;
constexpr std::uint32_t kBlock0 = 0x510000, kBlock1 = 0x510200;  // the aircraft sound table blocks

std::int16_t MixVolume(std::int32_t level) { return static_cast<std::int16_t>(127 * 129 * level / 255); }
int Pitch(int note, int fine) { return platform::iop::PitchFromNotes(60, 0, note, fine, 48000); }
std::uint32_t Channel(std::uint32_t player, std::uint32_t channel) { return 0x423880 + 792 * player + 72 * channel; }

class FlightSoundTest : public test::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    StartDriver();
    // Banks 10 and 6 give their sounds voice group 2 (voices as group 0's):
    // the wind and proximity sounds start with group 255, which keeps it.
    PlantVoiceGroup(2, 0, 23, 0);
    PlantBank(kBank10, 10, 164, 0x2000, 2);
    PlantBank(kBank6, 6, 156, 0x2000, 2);
    PlantBank(kAircraftBank, 12, 11, 0x2000);
    ASSERT_EQ(RegisterBank(0, kBank10, 0), 0);
    ASSERT_EQ(RegisterBank(1, kBank6, 0), 0);
    // Channel j plays sound j.
    for (std::uint32_t j = 0; j < 11; ++j) WriteU16(0x33D4C0 + 2 * j, static_cast<std::uint16_t>(j));
    // Level tables (channels 0-4): entry k = 40 k up to 240. Pitch tables:
    // channel 0 entry k = 100 k, channel 4 entry k = -50 k.
    for (std::uint32_t block : {kBlock0, kBlock1}) {
      for (std::uint32_t c = 0; c < 5; ++c)
        for (std::uint32_t k = 0; k < 18; ++k) WriteU8(block + 18 * c + k, static_cast<std::uint8_t>(k <= 6 ? 40 * k : 240));
      for (std::uint32_t k = 0; k < 18; ++k) {
        WriteU16(block + 90 + 2 * k, static_cast<std::uint16_t>(100 * k));
        WriteU16(block + 90 + 36 * 4 + 2 * k, static_cast<std::uint16_t>(-50 * static_cast<int>(k)));
      }
    }
  }
  // The mix tables: one player, player 0 and player 1 of two; 3 bytes per
  // channel, one per parameter-slot mode.
  static void MixTable(std::uint32_t table, std::uint8_t mode0, std::uint8_t mode2) {
    for (std::uint32_t j = 0; j < 9; ++j) WriteBytes(table + 3 * j, {mode0, 0, mode2});
  }
  // The flight start: sources with their masks, the aircraft bank, set-up,
  // start.
  void StartFlight(std::uint32_t players, std::uint32_t mask) {
    SetFlightSoundSource(0, 1, mask);
    RegisterPlayerSoundBank(0, kBlock0, kAircraftBank);
    if (players == 2) {
      SetFlightSoundSource(1, 2, mask);
      RegisterPlayerSoundBank(1, kBlock1, kAircraftBank);
    }
    SetupFlightSound(players);
    StartFlightSound();
  }
  static void Slot(std::uint32_t player, std::uint8_t mode, float engine, float airspeed) {
    const std::uint32_t slot = 0x423EB0 + 80 * player;
    WriteU8(slot, mode);
    WriteF32(slot + 4, engine);
    WriteF32(slot + 8, airspeed);
  }
  static void WriteF64(std::uint32_t at, double value) { WriteU64(at, std::bit_cast<std::uint64_t>(value)); }
  static int VoiceOf(std::uint32_t player, std::uint32_t channel) { return ReadU8(Channel(player, channel) + 14); }
  void Flush() {
    UpdateSoundDriver();
    UpdateSoundDriver();
  }
};

TEST_F(FlightSoundTest, SetUpCopiesThePlayersSourcesAndStartTurnsTheChannelsOn) {
  for (std::uint32_t a = 0x410C88; a < 0x410CC8; a += 4) WriteU32(a, 0x55);
  for (std::uint32_t p = 0; p < 2; ++p) {
    WriteU32(0x33D7C0 + 192 * p + 4, 0x77000077);   // wind request id
    WriteU32(0x33D7C0 + 192 * p + 84, 0x78000078);  // proximity request id
    WriteU32(0x33D7C0 + 192 * p + 156, 9);
    WriteU32(0x33D7C0 + 192 * p + 180, 0xB);
    WriteF32(0x33D7C0 + 192 * p + 184, 2.5f);
  }
  WriteU32(0x33D858, 1);
  SetFlightSoundSource(0, 1, 0x1FF);
  SetFlightSoundSource(1, 2, 0x12345);
  EXPECT_EQ(ReadU32(0x33D7C0 + 160), 1u);
  EXPECT_EQ(ReadU32(0x33D7C0 + 164), 0x1FFu);
  EXPECT_EQ(ReadU32(0x33D880 + 160), 2u);
  RegisterPlayerSoundBank(0, kBlock0, kAircraftBank);
  RegisterPlayerSoundBank(1, kBlock1, kBank6);
  EXPECT_EQ(ReadU32(0x33D7C0 + 176), kBlock0);
  EXPECT_EQ(ReadU32(0x33D7C0 + 168), 2u) << "the next free bank slot";
  EXPECT_EQ(ReadU32(0x33D880 + 168), 3u);
  EXPECT_EQ(GetBankId(2), 12u);
  EXPECT_EQ(GetBankId(3), 6u);
  WriteU8(kBlock1 + 269, 0xEE);

  SetupFlightSound(2);
  EXPECT_EQ(ReadU16(0x410CF0), 100);
  EXPECT_EQ(ReadU16(0x410CF2), 100);
  EXPECT_EQ(ReadU16(0x410CF4), 256);
  EXPECT_EQ(ReadU16(0x410CF6), 100);
  EXPECT_EQ(ReadU32(0x410CDC), 1u) << "two players, both heard";
  EXPECT_EQ(ReadU32(0x33D858), 0u);
  EXPECT_EQ(ReadU32(0x410CD8), 0u);
  for (std::uint32_t a = 0x410C88; a < 0x410CC8; a += 4) EXPECT_EQ(ReadU32(a), 0u) << std::hex << a;
  EXPECT_EQ(ReadU32(0x410CC8), 2u);
  EXPECT_EQ(ReadU32(0x410CCC), 3u);
  EXPECT_EQ(ReadU16(0x4117F8), 0x1FF);
  EXPECT_EQ(ReadU16(0x4117FA), 0x2345);
  EXPECT_EQ(ReadU8(0x423F50 + 18 * 2 + 3), 120);
  EXPECT_EQ(ReadU8(0x423F50 + 270 + 269), 0xEE);
  for (std::uint32_t p = 0; p < 2; ++p) {
    const std::uint32_t record = 0x33D7C0 + 192 * p;
    EXPECT_EQ(ReadU32(record + 4), 0u);
    EXPECT_EQ(ReadU32(record + 84), 0u);
    EXPECT_EQ(ReadU32(record + 156), 0u);
    EXPECT_EQ(ReadU32(record + 180), 0u);
    EXPECT_EQ(ReadF32(record + 184), 0.0f);
    for (std::uint32_t j = 0; j < 11; ++j) EXPECT_EQ(ReadU8(Channel(p, j) + 14), 255) << p << " " << j;
  }

  for (std::uint32_t p = 0; p < 2; ++p) {
    WriteU32(0x33D7C0 + 192 * p + 180, 0xB);
    WriteF32(0x33D7C0 + 192 * p + 184, 2.5f);
  }
  StartFlightSound();
  EXPECT_EQ(ReadU32(0x33D858), 1u);
  EXPECT_EQ(ReadU32(0x410CD8), 1u);
  for (std::uint32_t p = 0; p < 2; ++p) {
    EXPECT_EQ(ReadU32(0x33D7C0 + 192 * p + 180), 0u) << p;
    EXPECT_EQ(ReadF32(0x33D7C0 + 192 * p + 184), 0.0f) << p;
  }
  EXPECT_EQ(ReadU16(0x410CD0), 12);
  EXPECT_EQ(ReadU16(0x410CD4), 6);
  Flush();
  EXPECT_EQ(mixer_->ReverbCore(0).mode, 3u);

  // One player: mode 0, player 1's table block and bank id left alone.
  WriteU8(0x423F50 + 270 + 269, 0x11);
  WriteU16(0x410CD4, 0x99);
  SetupFlightSound(1);
  EXPECT_EQ(ReadU32(0x410CDC), 0u);
  EXPECT_EQ(ReadU8(0x423F50 + 270 + 269), 0x11);
  StartFlightSound();
  EXPECT_EQ(ReadU16(0x410CD4), 0x99);
  // Mode 3 (only player 1 heard) takes player 1's bank id too (slot 3's, 6);
  // a mode past 3 does not.
  struct ModeCase {
    std::uint32_t mode;
    std::uint16_t bank_id;
  } modes[] = {{3, 6}, {4, 0x99}};
  // The start clears the two players' flags and angles only: the words where
  // a third record's would lie are no flight sound's.
  WriteU32(0x33D7C0 + 384 + 180, 0xB);
  WriteF32(0x33D7C0 + 384 + 184, 2.5f);
  for (const ModeCase& m : modes) {
    WriteU16(0x410CD4, 0x99);
    SetFlightSoundMode(m.mode);
    StartFlightSound();
    EXPECT_EQ(ReadU16(0x410CD4), m.bank_id) << m.mode;
  }
  EXPECT_EQ(ReadU32(0x33D7C0 + 384 + 180), 0xBu);
  EXPECT_EQ(ReadF32(0x33D7C0 + 384 + 184), 2.5f);
  // Player indices past the two players are refused.
  SetFlightSoundSource(2, 1, 1);
  EXPECT_EQ(ReadU32(0x33D7C0 + 384 + 160), 0u);
  EXPECT_EQ(test::CountLogLines("past the two players"), 1);
}

// The set-up marks every channel not playing before it stops the playing
// ones, so a channel still sounding at set-up is forgotten, not keyed off;
// it touches nothing past the two players' eleven channels (the parameter
// slots follow them).
TEST_F(FlightSoundTest, SetUpForgetsTheChannelsVoicesWithoutKeyingThemOff) {
  StartFlight(2, 0xFFFF);
  const int voice0 = static_cast<int>(StartFlightChannel(0, 0, 50));
  const int voice1 = static_cast<int>(StartFlightChannel(1, 10, 50));
  ASSERT_NE(voice0, 255);
  ASSERT_NE(voice1, 255);
  ASSERT_NE(voice0, voice1);
  Flush();
  WriteU8(0x423EB0 + 14, 0x5A);
  // The wind and proximity requests are stopped too: a stop clears a
  // request's flags word (+16) even when, as here with their ids cleared
  // just before, it has no voice to key off.
  for (std::uint32_t p = 0; p < 2; ++p) {
    WriteU32(0x33D7C0 + 192 * p + 16, 0x4000);
    WriteU32(0x33D7C0 + 192 * p + 80 + 16, 0x4000);
  }
  SetupFlightSound(2);
  Flush();
  for (std::uint32_t p = 0; p < 2; ++p) {
    EXPECT_EQ(ReadU32(0x33D7C0 + 192 * p + 16), 0u) << p;
    EXPECT_EQ(ReadU32(0x33D7C0 + 192 * p + 80 + 16), 0u) << p;
  }
  EXPECT_EQ(mixer_->Voice(voice0).key_off, 0);
  EXPECT_EQ(mixer_->Voice(voice1).key_off, 0);
  for (std::uint32_t p = 0; p < 2; ++p)
    for (std::uint32_t j = 0; j < 11; ++j) EXPECT_EQ(VoiceOf(p, j), 255) << p << " " << j;
  EXPECT_EQ(ReadU8(0x423EB0 + 14), 0x5A);
}

// One player: the channels 0-8 of the mask follow the engine value and the
// airspeed. The first frame starts them, the second changes them in place.
TEST_F(FlightSoundTest, ChannelLevelsAndPitchesFollowTheEngineValueAndAirspeed) {
  MixTable(0x33D448, 50, 100);
  // The bytes after channel 8's entry are no channel's: channels 9 and 10
  // are not mixed whatever lies there.
  WriteBytes(0x33D448 + 27, {100, 100, 100, 100, 100, 100});
  // Sound 0 has a fine offset of 10, sound 4 a note offset of 2.
  WriteU8(kAircraftBank + 16 + 53 - 24, 10);
  WriteU8(kAircraftBank + 16 + 48 * 4 + 52 - 24, 2);
  StartFlight(1, 0xFFFF);
  // Mode 0 mixes player 0 alone, whatever player 1's mask.
  WriteU16(0x4117FA, 0xFFFF);
  struct Frame {
    std::uint8_t mode;
    float engine, airspeed;
    // Levels and pitches (note, fine) of channels 0-6; channel 7 never
    // plays.
    std::int32_t level[7];
    int note[7], fine[7];
  } frames[] = {
      // 0.35 x 10 = 3.5: entries 3 and 4 with frac 0.5, so level a = 120 +
      // 40 x 0.5 = 140 %, at a mix of 50: 70 % = 178. Channel 5: 50 % = 127;
      // channel 6: 50 % of the airspeed's 60 % = 30 % = 76, pitched 256 x 60
      // / 100 = 153 fine steps up. Channel 0: 300 + 100 x 0.5 = 350, plus the
      // sound's fine offset 10; channel 4: -150 - 25 = -175 from note 62.
      {0, 0.35f, 60.0f, {178, 178, 178, 178, 178, 127, 76}, {62, 60, 60, 60, 60, 60, 61}, {104, 0, 0, 0, 81, 0, 25}},
      // Mode byte 2 (mix 100), 0.5 (entry 5: 200 %, 510 kept to 8 bits:
      // 254), airspeed 150 (no cut): channels 3, 5 and 6 five fine steps
      // lower, channel 6 plus 384.
      {2, 0.5f, 150.0f, {254, 254, 254, 254, 254, 255, 255}, {63, 60, 60, 59, 60, 59, 62}, {126, 0, 0, 123, 6, 123, 123}},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.engine);
    Slot(0, f.mode, f.engine, f.airspeed);
    WriteU32(0x423EB0 + 28, 0xAB);
    WriteU32(0x423EB0 + 32, 0xCD);
    UpdateFlightSoundChannels();
    Flush();
    for (std::uint32_t j = 0; j < 7; ++j) {
      SCOPED_TRACE(j);
      const int voice = VoiceOf(0, j);
      ASSERT_NE(voice, 255);
      EXPECT_EQ(mixer_->Voice(voice).volume_left, MixVolume(f.level[j]));
      EXPECT_EQ(mixer_->Voice(voice).volume_right, MixVolume(f.level[j]));
      EXPECT_EQ(mixer_->Voice(voice).pitch, Pitch(f.note[j], f.fine[j]));
    }
    EXPECT_EQ(VoiceOf(0, 7), 255);
    EXPECT_EQ(VoiceOf(0, 8), 255) << "the one-shot is not armed";
    EXPECT_EQ(VoiceOf(0, 9), 255);
    EXPECT_EQ(VoiceOf(0, 10), 255);
    EXPECT_EQ(ReadU32(0x410CE0), 0xABu);
    EXPECT_EQ(ReadU32(0x410CE8), 0xCDu);
    EXPECT_EQ(VoiceOf(1, 0), 255);
    EXPECT_EQ(ReadU32(0x410CE4), 0u);
  }
  // Channels 5 and 6 play from bank 10, the others from the aircraft's.
  EXPECT_EQ(mixer_->Voice(VoiceOf(0, 5)).current_address, 0x5A10u + 32 * 5);
  EXPECT_EQ(mixer_->Voice(VoiceOf(0, 6)).current_address, 0x5A10u + 32 * 6);
  EXPECT_EQ(mixer_->Voice(VoiceOf(0, 2)).current_address, 0x9A10u + 32 * 2);

  // A channel outside the mask is left alone; a level of 0 stops a channel,
  // a positive one starts it again on a new voice.
  const int voice1 = VoiceOf(0, 1);
  WriteU16(0x4117F8, 0xFFFD);
  WriteU8(0x33D448 + 3 * 2 + 2, 0);  // channel 2's mix
  UpdateFlightSoundChannels();
  Flush();
  EXPECT_EQ(VoiceOf(0, 1), voice1);
  EXPECT_EQ(mixer_->Voice(voice1).key_off, 0);
  EXPECT_EQ(VoiceOf(0, 2), 255);
  WriteU8(0x33D448 + 3 * 2 + 2, 100);
  UpdateFlightSoundChannels();
  EXPECT_NE(VoiceOf(0, 2), 255);

  // Nothing runs while the active flag or the channels-on flag is clear, or
  // in a mode above 3.
  for (auto [active, on, mode] : {std::tuple{0u, 1u, 0u}, {1u, 0u, 0u}, {1u, 1u, 4u}}) {
    WriteU32(0x33D858, active);
    WriteU32(0x410CD8, on);
    WriteU32(0x410CDC, mode);
    WriteU32(0x410CE0, 0);
    UpdateFlightSoundChannels();
    EXPECT_EQ(ReadU32(0x410CE0), 0u) << active << on << mode;
  }
}

// A channel's pitch change counts from its sound's own note (base note 60
// plus note offset 1) and base fine (5): channel 3 in slot mode 2, 5 fine
// steps lower, plays note 61, fine 0.
TEST_F(FlightSoundTest, AChannelsPitchCountsFromItsOwnNoteAndFine) {
  MixTable(0x33D448, 100, 100);
  WriteU8(kAircraftBank + 16 + 48 * 3 + 49 - 24, 5);
  WriteU8(kAircraftBank + 16 + 48 * 3 + 52 - 24, 1);
  StartFlight(1, 1u << 3);
  Slot(0, 2, 0.25f, 0.0f);
  UpdateFlightSoundChannels();
  Flush();
  const int voice = VoiceOf(0, 3);
  ASSERT_NE(voice, 255);
  EXPECT_EQ(ReadU8(Channel(0, 3) + 50), 61);
  EXPECT_EQ(ReadU8(Channel(0, 3) + 51), 0);
  EXPECT_EQ(mixer_->Voice(voice).pitch, platform::iop::PitchFromNotes(60, 5, 61, 0, 48000));
}

// A pitch step of a single fine step is still a change: channel 0's pitch
// table entries 2 and 3 (engine 0.25: i = 2, frac 0.5) give f = entry 2 plus
// the truncated half of the step, and each row moves the pitch from the last
// row's, so a step that were skipped would leave the last row's pitch.
TEST_F(FlightSoundTest, APitchStepOfOneFineStepChangesThePitch) {
  MixTable(0x33D448, 100, 100);
  StartFlight(1, 1u << 0);
  Slot(0, 0, 0.25f, 0.0f);
  struct Step {
    std::int16_t entry2, entry3;
    int note, fine;
  } steps[] = {
      {-1, -1, 59, 127},  // one step down crosses into the note below
      {1, 1, 60, 1},      // one step up from the base note 60
      {5, 5, 60, 5},
      {0, 3, 60, 1},      // 0 + 1.5 truncated
      {-1, -1, 59, 127},
      {2, -1, 60, 1},     // 2 - 1.5 truncated towards zero: 2 - 1
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.entry2 << " " << s.entry3);
    // The player's own table block (copied at set-up) is the one read.
    WriteU16(0x423F50 + 90 + 2 * 2, static_cast<std::uint16_t>(s.entry2));
    WriteU16(0x423F50 + 90 + 2 * 3, static_cast<std::uint16_t>(s.entry3));
    UpdateFlightSoundChannels();
    Flush();
    const int voice = VoiceOf(0, 0);
    ASSERT_NE(voice, 255);
    EXPECT_EQ(ReadU8(Channel(0, 0) + 50), s.note);
    EXPECT_EQ(ReadU8(Channel(0, 0) + 51), s.fine);
    EXPECT_EQ(mixer_->Voice(voice).pitch, Pitch(s.note, s.fine));
  }
}

// Two players: mode 1 hears both (player 1 through its own mix table), mode 2
// player 0 only, mode 3 player 1 only; a silenced player's channels stop.
TEST_F(FlightSoundTest, TheModesDecideWhichPlayerIsHeard) {
  MixTable(0x33D470, 100, 100);
  MixTable(0x33D498, 50, 50);
  // A silenced player reads no table at all: the bytes at the start of
  // guest memory are not zero.
  for (std::uint32_t a = 0; a < 32; ++a) WriteU8(a, 100);
  StartFlight(2, 0x3);
  Slot(0, 0, 0.25f, 0.0f);  // entry 2.5: 80 + 20 = 100 %
  Slot(1, 0, 0.25f, 0.0f);
  struct Step {
    std::uint32_t mode;
    bool heard0, heard1;
  } steps[] = {{1, true, true}, {2, true, false}, {3, false, true}, {1, true, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mode);
    std::vector<int> before = {VoiceOf(0, 0), VoiceOf(1, 0)};
    SetFlightSoundMode(s.mode);
    UpdateFlightSoundChannels();
    Flush();
    const bool heard[2] = {s.heard0, s.heard1};
    for (std::uint32_t p = 0; p < 2; ++p) {
      for (std::uint32_t j = 0; j < 2; ++j) {
        const int voice = VoiceOf(p, j);
        if (!heard[p]) {
          EXPECT_EQ(voice, 255) << p;
          continue;
        }
        ASSERT_NE(voice, 255) << p;
        EXPECT_EQ(mixer_->Voice(voice).volume_left, MixVolume(p == 0 ? 255 : 127)) << p;
      }
      if (!heard[p] && before[p] != 255) { EXPECT_EQ(mixer_->Voice(before[p]).key_off, 1) << p; }
    }
  }
}

// After its channels each handled player's slot words +32 and +28 are kept
// at 0x410CE8[p] and 0x410CE0[p]; a player not handled (player 1 in mode 0,
// any third player) writes nothing, so the words past them (the airspeed
// constants from 0x410CF0) stay as the game data left them.
TEST_F(FlightSoundTest, OnlyTheHandledPlayersKeepTheirSlotWords) {
  StartFlight(2, 0);
  for (std::uint32_t p = 0; p < 2; ++p) {
    WriteU32(0x423EB0 + 80 * p + 32, 0x1110u + p);
    WriteU32(0x423EB0 + 80 * p + 28, 0x2220u + p);
  }
  struct Case {
    std::uint32_t mode;
    bool player1;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    for (std::uint32_t at = 0x410CE0; at < 0x410CF8; at += 4) WriteU32(at, 0xA5A50000u + at);
    SetFlightSoundMode(c.mode);
    UpdateFlightSoundChannels();
    EXPECT_EQ(ReadU32(0x410CE8), 0x1110u);
    EXPECT_EQ(ReadU32(0x410CE0), 0x2220u);
    EXPECT_EQ(ReadU32(0x410CEC), c.player1 ? 0x1111u : 0xA5A50000u + 0x410CEC);
    EXPECT_EQ(ReadU32(0x410CE4), c.player1 ? 0x2221u : 0xA5A50000u + 0x410CE4);
    for (std::uint32_t at = 0x410CF0; at < 0x410CF8; at += 4) EXPECT_EQ(ReadU32(at), 0xA5A50000u + at) << at;
  }
}

// The one-shot of channel 8: rise threshold 0.7, fall threshold 0.3, low
// bound 0.2, high bound 0.8 (doubles: the float 0.2 lies above the low bound,
// the float 0.7 below the rise threshold).
TEST_F(FlightSoundTest, AnEngineSwingAfterAHeldStatePlaysTheOneShot) {
  WriteF64(0x4068A8, 0.7);
  WriteF64(0x4068B0, 0.3);
  WriteF64(0x4068B8, 0.2);
  WriteF64(0x4068C0, 0.8);
  MixTable(0x33D448, 100, 100);
  StartFlight(1, 0x100);
  auto frames = [&](float engine, int count) {
    Slot(0, 0, engine, 0.0f);
    for (int n = 0; n < count; ++n) UpdateFlightSoundChannels();
  };
  frames(0.2f, 5);
  EXPECT_EQ(ReadU32(0x410C90), 0u);
  frames(0.1f, 299);
  EXPECT_EQ(ReadU32(0x410C90), 299u);
  EXPECT_EQ(ReadU32(0x410CA0), 0u);
  frames(0.5f, 1);  // between the bounds: both counters reset
  EXPECT_EQ(ReadU32(0x410C90), 0u);
  frames(0.1f, 300);
  EXPECT_EQ(ReadU32(0x410CA0), 1u) << "armed after 300 frames";
  EXPECT_EQ(ReadU32(0x410C90), 0u);
  frames(0.7f, 5);  // armed: waits for the rise
  EXPECT_EQ(VoiceOf(0, 8), 255);
  frames(0.75f, 1);
  ASSERT_NE(VoiceOf(0, 8), 255);
  EXPECT_EQ(ReadU32(0x410C88), 480u);
  EXPECT_EQ(ReadU32(0x410CA0), 0u);
  Flush();
  EXPECT_EQ(mixer_->Voice(VoiceOf(0, 8)).current_address, 0x9A10u + 32 * 8);
  // Held high: the cooldown blocks the arming until it has run out.
  frames(0.9f, 479);
  EXPECT_EQ(ReadU32(0x410C88), 1u);
  EXPECT_EQ(ReadU32(0x410CA8), 0u);
  EXPECT_EQ(ReadU32(0x410C98), 479u);
  frames(0.9f, 1);
  EXPECT_EQ(ReadU32(0x410CA8), 1u);
  EXPECT_EQ(ReadU32(0x410C98), 0u);
  const std::uint32_t id = ReadU32(Channel(0, 8) + 4);
  frames(0.3f, 1);
  EXPECT_EQ(ReadU32(Channel(0, 8) + 4), id) << "not below the fall threshold";
  frames(0.25f, 1);
  EXPECT_NE(ReadU32(Channel(0, 8) + 4), id);
  EXPECT_EQ(ReadU32(0x410CA8), 0u);
  EXPECT_EQ(ReadU32(0x410C88), 480u);
  ClearFlightSoundTimers(0);
  for (std::uint32_t a = 0x410C88; a < 0x410CC8; a += 8) EXPECT_EQ(ReadU32(a), 0u);
  frames(0.5f, 1);
  EXPECT_EQ(ReadU32(0x410C88), 0u) << "the cooldown stops at 0";
  // Counters at the top of their range wrap to the most negative count (the
  // console's add) and, being below 300, arm nothing.
  WriteU32(0x410C90, 0x7FFFFFFF);
  frames(0.1f, 1);
  EXPECT_EQ(ReadU32(0x410C90), 0x80000000u);
  EXPECT_EQ(ReadU32(0x410CA0), 0u);
  WriteU32(0x410C98, 0x7FFFFFFF);
  frames(0.9f, 1);
  EXPECT_EQ(ReadU32(0x410C98), 0x80000000u);
  EXPECT_EQ(ReadU32(0x410C90), 0u);
  EXPECT_EQ(ReadU32(0x410CA8), 0u);
}

// The one-shot's bounds at equality, with doubles a float holds exactly
// (rise 0.75, fall 0.25, low bound 0.125, high bound 0.875): a value at a
// bound counts as held there, and an armed state waits for a value strictly
// above the rise (below the fall) threshold.
TEST_F(FlightSoundTest, TheOneShotBoundsHoldAtEquality) {
  WriteF64(0x4068A8, 0.75);
  WriteF64(0x4068B0, 0.25);
  WriteF64(0x4068B8, 0.125);
  WriteF64(0x4068C0, 0.875);
  MixTable(0x33D448, 100, 100);
  StartFlight(1, 0x100);
  auto frames = [&](float engine, int count) {
    Slot(0, 0, engine, 0.0f);
    for (int n = 0; n < count; ++n) UpdateFlightSoundChannels();
  };
  frames(0.125f, 300);
  EXPECT_EQ(ReadU32(0x410CA0), 1u) << "held at the low bound";
  frames(0.75f, 1);
  EXPECT_EQ(VoiceOf(0, 8), 255) << "at the rise threshold";
  EXPECT_EQ(ReadU32(0x410CA0), 1u);
  frames(0.8f, 1);
  EXPECT_NE(VoiceOf(0, 8), 255);
  EXPECT_EQ(ReadU32(0x410CA0), 0u);
  // The playing one-shot follows its channel's level: a mix of 50 gives
  // 127.
  WriteU8(0x33D448 + 24, 50);
  frames(0.5f, 1);
  Flush();
  EXPECT_EQ(mixer_->Voice(VoiceOf(0, 8)).volume_left, MixVolume(127));
  WriteU8(0x33D448 + 24, 100);
  ClearFlightSoundTimers(0);
  frames(0.875f, 300);
  EXPECT_EQ(ReadU32(0x410CA8), 1u) << "held at the high bound";
  const std::uint32_t id = ReadU32(Channel(0, 8) + 4);
  frames(0.25f, 1);
  EXPECT_EQ(ReadU32(Channel(0, 8) + 4), id) << "at the fall threshold";
  EXPECT_EQ(ReadU32(0x410CA8), 1u);
  frames(0.2f, 1);
  EXPECT_NE(ReadU32(Channel(0, 8) + 4), id);
  EXPECT_EQ(ReadU32(0x410CA8), 0u);
  // After that play (cooldown 480) a value held low counts on, but arms
  // only once the cooldown has run out: not at the 479th frame (cooldown 1),
  // at the 480th.
  frames(0.125f, 479);
  EXPECT_EQ(ReadU32(0x410C88), 1u);
  EXPECT_EQ(ReadU32(0x410C90), 479u);
  EXPECT_EQ(ReadU32(0x410CA0), 0u);
  frames(0.125f, 1);
  EXPECT_EQ(ReadU32(0x410CA0), 1u);
  EXPECT_EQ(ReadU32(0x410C90), 0u);
  // Held high from a fresh start: the 300th frame arms, not the 299th.
  ClearFlightSoundTimers(0);
  frames(0.875f, 299);
  EXPECT_EQ(ReadU32(0x410C98), 299u);
  EXPECT_EQ(ReadU32(0x410CA8), 0u);
  frames(0.875f, 1);
  EXPECT_EQ(ReadU32(0x410CA8), 1u);
  // Between the bounds both counters restart from 0, the high one too.
  ClearFlightSoundTimers(0);
  frames(0.875f, 5);
  ASSERT_EQ(ReadU32(0x410C98), 5u);
  frames(0.5f, 1);
  EXPECT_EQ(ReadU32(0x410C98), 0u);
  EXPECT_EQ(ReadU32(0x410C90), 0u);
}

TEST_F(FlightSoundTest, AStartedChannelTakesItsVoiceFromTheOtherChannels) {
  StartFlight(1, 0xFFFF);
  // Channels 0, 3 and 9 pretend to hold voices 0, 0 and 5; player 1's
  // channel 0 (right after player 0's channels) holds voice 0 too.
  WriteU8(Channel(0, 0) + 14, 0);
  WriteU8(Channel(0, 3) + 14, 0);
  WriteU8(Channel(0, 9) + 14, 5);
  WriteU8(Channel(1, 0) + 14, 0);
  // Percent 0x132: its low 8 bits, 50, give level 127.
  EXPECT_EQ(StartFlightChannel(0, 1, 0x132), 0u);
  EXPECT_EQ(VoiceOf(0, 1), 0);
  EXPECT_EQ(VoiceOf(0, 0), 255);
  EXPECT_EQ(VoiceOf(0, 3), 255);
  EXPECT_EQ(VoiceOf(0, 9), 5);
  EXPECT_EQ(VoiceOf(1, 0), 0) << "another player's channel keeps its voice";
  Flush();
  EXPECT_EQ(mixer_->Voice(0).volume_left, MixVolume(127));
  EXPECT_EQ(StopFlightChannel(0, 1), 0);
  Flush();
  EXPECT_EQ(mixer_->Voice(0).key_off, 1);
  // Percent 0x233: 51, level 51 x 255 / 100 = 130. Channel 5 plays from bank
  // 10 with group 255, which keeps its sounds' voice group 2 (here voices
  // 12-23).
  PlantVoiceGroup(2, 12, 23, 0);
  const std::uint32_t voice = StartFlightChannel(0, 5, 0x233);
  EXPECT_GE(voice, 12u);
  EXPECT_LE(voice, 23u);
  Flush();
  EXPECT_EQ(mixer_->Voice(static_cast<int>(voice)).volume_left, MixVolume(130));
  // Channel numbers past the eleven are refused.
  EXPECT_EQ(StartFlightChannel(0, 11, 50), 255u);
  EXPECT_EQ(StopFlightChannel(1, 11), -1);
  EXPECT_EQ(test::CountLogLines("past the 11 channels"), 1);
  // So are players past the two, whatever the channel: channel 5 of a third
  // player (bank 10, which would start) is neither started nor keyed off.
  EXPECT_EQ(StartFlightChannel(2, 5, 50), 255u);
  EXPECT_EQ(ReadU16(Channel(2, 5) + 24), 0) << "no request filled past the players";
  EXPECT_EQ(StopFlightChannel(2, 5), -1);
  EXPECT_EQ(test::CountLogLines("StartFlightChannel: player 2 is past the two players"), 1);
}

// UpdatePlayerEngineSound: the slot copy with the engine limit, the wind from
// the velocity in the aircraft's frame and the roll rate, the reverb depth
// from the altitude, the proximity sound of missions 6, 9 and 10.
TEST_F(FlightSoundTest, TheEngineRecordDrivesWindReverbAndProximity) {
  test::WriteGuestMathTables(0x530100);
  test::WriteFittedVu0SineCoefficients();
  WriteF64(0x4068C8, 2.0);
  WriteF32(0x40FFA4, 1.5f);
  WriteF32(0x40FFA8, 3.14159265f);
  WriteF32(0x40FFAC, 6.2831853f);
  WriteF32(0x40FFB0, -3.14159265f);
  WriteF32(0x40FFB4, 6.2831853f);
  WriteU32(0x4068D0 + 8, 0x4000);  // kind 1: maximum depth, height scale 1000
  WriteF32(0x4068D0 + 12, 1000.0f);
  WriteU32(0x4104A4, 0x29F350);
  WriteU8(0x29F350 + 39, 6);
  StartFlight(1, 0);
  constexpr std::uint32_t kParams = 0x420610;
  WriteU32(kParams, 0);
  WriteU32(kParams + 4, 1);
  WriteU32(kParams + 8, 6400);  // a target of 100
  WriteF32(kParams + 16 + 4, 3.0f);
  WriteF32(kParams + 16 + 12, 500.0f);
  // Velocity (6, 8, 20): in the frame of a roll alone its x-y length stays
  // 10, so w = 10 x 255 / 40 + 20 / 2 = 73.75.
  WriteF32(kParams + 64, 6.0f);
  WriteF32(kParams + 68, 8.0f);
  WriteF32(kParams + 72, 20.0f);
  WriteF32(kParams + 88, 0.1f);
  UpdatePlayerEngineSound(kParams);
  EXPECT_EQ(ReadF32(0x423EB0 + 4), 1.5f) << "limited";
  EXPECT_EQ(ReadF32(0x423EB0 + 12), 500.0f);
  EXPECT_EQ(ReadU32(0x33D7C0 + 180), 1u | 8u) << "wind seen once, proximity started";
  EXPECT_EQ(ReadF32(0x33D7C0 + 184), 0.1f);
  EXPECT_EQ(ReadF32(0x33D7C0 + 188), 8.0f);
  Flush();
  EXPECT_EQ(mixer_->ReverbCore(0).depth_left, 24576) << "1500 x 0x4000 / 1000";
  EXPECT_EQ(mixer_->ReverbCore(0).depth_right, 24576);
  const int proximity = ReadU8(0x33D7C0 + 80 + 14);
  EXPECT_EQ(mixer_->Voice(proximity).current_address, 0x5A10u + 32 * 163);
  EXPECT_EQ(mixer_->Voice(proximity).volume_left, MixVolume(8));
  EXPECT_EQ(ReadU8(0x33D7C0 + 80 + 26), 2) << "the sound's own voice group";

  // The wind starts at the second call: the roll of 0.01 x 300 = 3 gives
  // 2 x (73.75 - 3) and 2 x (73.75 + 3); the angle steps past -pi and pi are
  // brought back by 2 pi.
  struct Roll {
    float angle;
    std::int32_t left, right;
  } rolls[] = {{0.11f, 141, 153}, {3.1f, 0, 255}, {-3.1f, 97, 197}, {3.1f, 197, 97}};
  for (const Roll& r : rolls) {
    SCOPED_TRACE(r.angle);
    WriteF32(kParams + 88, r.angle);
    UpdatePlayerEngineSound(kParams);
    EXPECT_EQ(ReadF32(0x33D7C0 + 184), r.angle);
    Flush();
    const int wind = ReadU8(0x33D7C0 + 14);
    EXPECT_EQ(mixer_->Voice(wind).volume_left, MixVolume(r.left));
    EXPECT_EQ(mixer_->Voice(wind).volume_right, MixVolume(r.right));
    EXPECT_EQ(mixer_->Voice(wind).current_address, 0x7A10u + 32 * 155);
    EXPECT_EQ(ReadU8(0x33D7C0 + 26), 2) << "the sound's own voice group";
  }
  EXPECT_EQ(ReadU32(0x33D7C0 + 180), 1u | 2u | 8u);

  // The proximity level rose by 8 at each call (40 now), up to 104, then
  // falls by 1 towards the target.
  std::vector<float> levels;
  for (int n = 0; n < 10; ++n) {
    UpdatePlayerEngineSound(kParams);
    levels.push_back(ReadF32(0x33D7C0 + 188));
  }
  EXPECT_EQ(levels, (std::vector<float>{48, 56, 64, 72, 80, 88, 96, 104, 103, 102}));
  Flush();
  EXPECT_EQ(mixer_->Voice(proximity).volume_left, MixVolume(102));
  // It settles on the target, 6400 / 64 = 100, and stays there.
  for (int n = 0; n < 5; ++n) UpdatePlayerEngineSound(kParams);
  EXPECT_EQ(ReadF32(0x33D7C0 + 188), 100.0f);
  // Clamped at 255; outside missions 6, 9 and 10 nothing moves.
  WriteU32(kParams + 8, 0x10000);
  for (int n = 0; n < 30; ++n) UpdatePlayerEngineSound(kParams);
  EXPECT_EQ(ReadF32(0x33D7C0 + 188), 255.0f);
  WriteU8(0x29F350 + 39, 7);
  WriteU32(kParams + 8, 0);
  UpdatePlayerEngineSound(kParams);
  EXPECT_EQ(ReadF32(0x33D7C0 + 188), 255.0f);
  for (std::uint8_t mission : {9, 10, 11}) {
    WriteU8(0x29F350 + 39, mission);
    WriteF32(0x33D7C0 + 188, 50.0f);
    UpdatePlayerEngineSound(kParams);
    EXPECT_EQ(ReadF32(0x33D7C0 + 188), mission == 11 ? 50.0f : 49.0f) << int{mission};
  }

  // Reverb depths: clamped to 0-0x7FFF; a tiny negative altitude is lost to
  // the FPU add's alignment (the VU family would give 16383).
  struct Depth {
    float altitude;
    std::int16_t depth;
  } depths[] = {{2000.0f, 0x7FFF}, {1000.0f, 0x7FFF} /* 0x8000 */, {-2000.0f, 0}, {-0x1p-20f, 16384}};
  for (const Depth& d : depths) {
    WriteF32(kParams + 16 + 12, d.altitude);
    UpdatePlayerEngineSound(kParams);
    Flush();
    EXPECT_EQ(mixer_->ReverbCore(0).depth_left, d.depth) << d.altitude;
  }
  // A player past the two is refused.
  WriteU32(kParams, 2);
  UpdatePlayerEngineSound(kParams);
  EXPECT_EQ(test::CountLogLines("UpdatePlayerEngineSound: player 2"), 1);
}

// The wind's record and its two calls per case: the first (or a repeated
// angle) gives a roll rate of 0, so the levels are 2 w on both sides.
class WindTest : public FlightSoundTest {
 protected:
  static constexpr std::uint32_t kParams = 0x420610;
  void SetUp() override {
    FlightSoundTest::SetUp();
    test::WriteGuestMathTables(0x530100);
    test::WriteFittedVu0SineCoefficients();
    WriteU32(0x4068D0 + 8, 0x4000);  // kind 1's reverb entry
    WriteF32(0x4068D0 + 12, 1000.0f);
    StartFlight(1, 0);
    WriteU32(kParams, 0);
    WriteU32(kParams + 4, 1);
    // Velocity (3, 4, 10): unrotated, w = 5 x 255 / 40 + 10 / 2 = 36.875.
    WriteF32(kParams + 64, 3.0f);
    WriteF32(kParams + 68, 4.0f);
    WriteF32(kParams + 72, 10.0f);
  }
  void Angles(float x, float y, float z) {
    WriteF32(kParams + 80, x);
    WriteF32(kParams + 84, y);
    WriteF32(kParams + 88, z);
  }
  void ExpectWind(std::int32_t left, std::int32_t right) {
    Flush();
    const int wind = ReadU8(0x33D7C0 + 14);
    ASSERT_NE(wind, 255);
    EXPECT_EQ(mixer_->Voice(wind).volume_left, MixVolume(left));
    EXPECT_EQ(mixer_->Voice(wind).volume_right, MixVolume(right));
  }
};

// The velocity is turned into the aircraft's frame by all three angles: a
// half turn about the first or second axis turns (3, 4, 10) into a vector
// with x-y length 5 and a third component of -10 (w = 31.875 - 5 = 26.875,
// level 53 a side), whichever way the turn goes; a turn about the third axis
// keeps both (w = 36.875, level 73). The rotation's scratch stays inside the
// wind's own guest stack frame: the caller's frame just above keeps its
// bytes.
TEST_F(WindTest, TheWindHearsTheVelocityInTheAircraftsFrame) {
  constexpr float kPi = 3.14159265f;
  struct Case {
    float x, y, z;
    std::int32_t level;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, 73}, {kPi, 0.0f, 0.0f, 53}, {0.0f, 0.0f, kPi, 73}, {0.0f, kPi, 0.0f, 53}, {0.0f, 0.0f, 0.0f, 73},
  };
  GuestFrame caller(64);
  Memory().Fill(caller.at(0), 0x5A, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    Angles(c.x, c.y, c.z);
    UpdatePlayerEngineSound(kParams);
    UpdatePlayerEngineSound(kParams);
    ExpectWind(c.level, c.level);
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_EQ(ReadU8(caller.at(i)), 0x5A) << "caller's byte " << i;
  }
}

// Both adds of w follow the FPU rules, whose operand alignment drops the
// smaller operand's low bits; an add that rounds the exact sum gives a level
// one higher in each case.
// - x^2 + y^2 of (7, 0x3B4D1512): 49 + 9.79e-6 gives 0x42440002 (exact sum
//   rounded: 0x42440003), so the root x 255 / 40 is 0x42328001 (0x42328002)
//   and with z / 2 = 0.37499237, w is 0x4233FFFF just below 45 (45).
// - w of (8, 0, -(2^-18 + 2^-23)): 51 - (2^-19 + 2^-24) is aligned to the tie
//   51 - 2^-19, which rounds to even: 51 (exact sum rounded: 51 - 2^-18).
TEST_F(WindTest, TheWindLevelAddsByTheFpuRules) {
  struct Case {
    const char* name;
    std::uint32_t x, y, z;  // float bits
    std::int32_t level;
  } cases[] = {
      {"x^2 + y^2", 0x40E00000, 0x3B4D1512, 0x3F3FFF00, 89},
      {"root term + z / 2", 0x41000000, 0x00000000, 0xB6840000, 102},
  };
  Angles(0.0f, 0.0f, 0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kParams + 64, c.x);
    WriteU32(kParams + 68, c.y);
    WriteU32(kParams + 72, c.z);
    UpdatePlayerEngineSound(kParams);
    UpdatePlayerEngineSound(kParams);
    ExpectWind(c.level, c.level);
  }
}

// The roll step is brought back only past its bounds: a step exactly at the
// upper (0.03125) or lower (-0.03125) bound is kept; past them the upper
// step (0.0625) is taken off, the lower step (0.125) added. The roll x 300
// moves w = 36.875 down on the left and up on the right.
TEST_F(WindTest, TheRollStepIsWrappedOnlyPastItsBounds) {
  WriteF32(0x40FFA8, 0.03125f);
  WriteF32(0x40FFAC, 0.0625f);
  WriteF32(0x40FFB0, -0.03125f);
  WriteF32(0x40FFB4, 0.125f);
  Angles(0.0f, 0.0f, 0.0f);
  UpdatePlayerEngineSound(kParams);
  struct Roll {
    float angle;
    std::int32_t left, right;
  } rolls[] = {
      {0.03125f, 55, 92},  // +0.03125 kept: roll 9.375, 2 x 27.5 and 2 x 46.25
      {0.0f, 92, 55},      // -0.03125 kept
      {0.0625f, 73, 73},   // +0.0625 - 0.0625 = 0
      {0.0f, 36, 111},     // -0.0625 + 0.125 = 0.0625: roll 18.75
  };
  for (const Roll& r : rolls) {
    SCOPED_TRACE(r.angle);
    WriteF32(kParams + 88, r.angle);
    UpdatePlayerEngineSound(kParams);
    ExpectWind(r.left, r.right);
  }
}

// Stopping the flight sound (every player inactive) silences every channel,
// the wind and the proximity sound, and the mixer keeps them silent.
TEST_F(FlightSoundTest, StoppingTheFlightSoundSilencesEveryChannel) {
  MixTable(0x33D470, 100, 100);
  MixTable(0x33D498, 100, 100);
  StartFlight(2, 0x7F);
  Slot(0, 0, 0.25f, 50.0f);
  Slot(1, 0, 0.25f, 50.0f);
  UpdateFlightSoundChannels();
  StartSe(6, 155, 100, 100, 0x33D7C0, 255);
  StartSe(10, 163, 100, 100, 0x33D7C0 + 80, 255);
  std::vector<int> voices;
  for (std::uint32_t p = 0; p < 2; ++p)
    for (std::uint32_t j = 0; j < 7; ++j) voices.push_back(VoiceOf(p, j));
  voices.push_back(ReadU8(0x33D7C0 + 14));
  voices.push_back(ReadU8(0x33D7C0 + 80 + 14));
  Flush();
  for (int v : voices) ASSERT_EQ(mixer_->Voice(v).key_off, 0) << v;
  // The parameter slots follow the two players' channels: the stop writes
  // nothing there.
  WriteU8(0x423EB0 + 14, 0x5A);
  StopFlightSound();
  EXPECT_EQ(ReadU8(0x423EB0 + 14), 0x5A);
  EXPECT_EQ(test::CountLogLines("past the two players"), 0);
  EXPECT_EQ(ReadU32(0x33D858), 0u);
  EXPECT_EQ(ReadU32(0x410CD8), 0u);
  for (std::uint32_t p = 0; p < 2; ++p)
    for (std::uint32_t j = 0; j < 11; ++j) EXPECT_EQ(VoiceOf(p, j), 255);
  UpdateFlightSoundChannels();
  Flush();
  for (int v : voices) EXPECT_EQ(mixer_->Voice(v).key_off, 1) << v;
  for (std::uint32_t p = 0; p < 2; ++p)
    for (std::uint32_t j = 0; j < 11; ++j) EXPECT_EQ(VoiceOf(p, j), 255);
  std::vector<std::int16_t> out(2 * 256);
  mixer_->Mix(out.data(), 256);
  mixer_->Mix(out.data(), 256);
  EXPECT_EQ(out, std::vector<std::int16_t>(2 * 256, 0));
}

// The whole path into the mixer's output: an engine channel of player 0
// (channel 0 at 0.25: 100 %, level 255 on both sides, 250 fine steps up) and
// a one-shot 5000 to the listener's right (255 - 5000 / 50 = 155: 55 on the
// left, 204 on the right) come out as the same samples keyed by hand.
TEST_F(FlightSoundTest, AnEngineChannelAndAOneShotMixAtTheirLevelsOnTheirSides) {
  test::WriteGuestMathTables(0x530100);
  test::WriteFittedVu0SineCoefficients();
  WriteF32(0x40FFB8, 1.5f);
  WriteF32(0x40FFBC, -1.5f);
  // A synthetic sample: a ramp of ADPCM blocks (filter 0, shift 4), the last
  // one ending the sound, at the engine sound (0x9A10) and at sound 1 of
  // bank 10 (0x5A30).
  std::vector<std::uint8_t> sample(64, 0);
  for (int b = 0; b < 2; ++b) {
    sample[16 * b] = 0x04;
    for (int i = 2; i < 16; ++i) sample[16 * b + i] = static_cast<std::uint8_t>(0x11 * ((i + 3 * b) % 8));
  }
  sample[17] = 1;
  mixer_->WriteRam(0x9A10, sample.data(), 32);
  mixer_->WriteRam(0x5A30, sample.data(), 32);
  MixTable(0x33D448, 100, 100);
  StartFlight(1, 0x1);
  Slot(0, 0, 0.25f, 0.0f);
  UpdateFlightSoundChannels();
  ASSERT_EQ(VoiceOf(0, 0), 0);
  constexpr std::uint32_t kListener = 0x520000, kRequest = 0x520300;
  WriteWords(kListener, {0, 0, 0, 0, 0, 0, 0, 0});
  WriteU16(0x351D80, 10);
  WriteU16(0x351D82, 1);
  WriteWords(kRequest, {0, 0, 0, 0});
  WriteF32(kRequest + 16, 5000.0f);
  ASSERT_EQ(QueuePlayerSound(kRequest), 1u);
  PlayPlayerSounds(0, kListener);
  Flush();

  platform::audio::SpuMixer twin;
  twin.WriteRam(0x9A10, sample.data(), 32);
  twin.WriteRam(0x5A30, sample.data(), 32);
  platform::audio::SpuKeyOn engine;
  engine.start_address = 0x9A10;
  engine.pitch = static_cast<std::uint16_t>(Pitch(61, 122));
  engine.adsr1 = 0x000F;
  engine.adsr2 = 0x1FC0;
  engine.volume_left = engine.volume_right = MixVolume(255);
  twin.KeyOn(0, engine);
  platform::audio::SpuKeyOn shot = engine;
  shot.start_address = 0x5A30;
  shot.pitch = 4096;
  shot.volume_left = MixVolume(55);
  shot.volume_right = MixVolume(204);
  twin.KeyOn(1, shot);

  std::vector<std::int16_t> played(2 * 64), expected(2 * 64);
  mixer_->Mix(played.data(), 64);
  twin.Mix(expected.data(), 64);
  EXPECT_EQ(played, expected);
  // The engine is centred, so the one-shot from the right leaves the right
  // side louder.
  long left = 0, right = 0;
  for (int n = 0; n < 64; ++n) {
    left += std::abs(played[2 * n]);
    right += std::abs(played[2 * n + 1]);
  }
  EXPECT_GT(right, left);
  EXPECT_NE(played, std::vector<std::int16_t>(2 * 64, 0));
}

}  // namespace
}  // namespace flight_channels_test
}  // namespace tavo::game
