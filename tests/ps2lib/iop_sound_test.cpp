// The SOUND and USBJOY services driven the way the game drives them: a
// guest-side client in guest RAM binds through the SIF RPC replacement,
// moves sample data into IOP RAM with SIF DMA and sends its frame's command
// list; the replies come back into guest RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "guest_memory_fixture.h"
#include "iop_services.h"
#include "log_lines.h"
#include "sce_runtime.h"
#include "sif_rpc.h"
#include "spu_mixer.h"
#include "synthetic_reverb_presets.h"

namespace tavo::platform::iop {
namespace iop_sound_test {
namespace {

using audio::SpuMixer;

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The 72-byte voice commands 1-4.
struct VoiceCommand {
  std::uint32_t number = 1;
  std::uint32_t request = 0;
  std::uint8_t voice = 0;
  std::uint32_t change_flags = 0;
  std::uint16_t adsr1 = 0x00FF, adsr2 = 0x1FC0;
  std::int16_t left = 0x3FFF, right = 0x3FFF;
  std::uint8_t root_key = 60, root_fine = 0, key = 60;
  std::int8_t fine = 0;
  std::uint16_t raw_pitch = 0;
  std::uint16_t rate = 48000;
  std::uint32_t start = 0;
};

std::vector<std::uint8_t> Bytes(const VoiceCommand& c) {
  std::vector<std::uint8_t> b(72, 0);
  Put32(b, 0, c.number);
  Put32(b, 4, c.request);
  b[14] = c.voice;
  Put32(b, 16, c.change_flags);
  Put16(b, 36, c.adsr1);
  Put16(b, 38, c.adsr2);
  Put16(b, 44, static_cast<std::uint16_t>(c.left));
  Put16(b, 46, static_cast<std::uint16_t>(c.right));
  b[48] = c.root_key, b[49] = c.root_fine, b[50] = c.key, b[51] = static_cast<std::uint8_t>(c.fine);
  Put16(b, 56, c.raw_pitch);
  Put16(b, 58, c.rate);
  Put32(b, 64, c.start);
  return b;
}

// A short command: its number, then (offset, byte values) pieces.
std::vector<std::uint8_t> Short(std::uint32_t number, std::size_t size, std::vector<std::pair<std::size_t, std::uint32_t>> words = {},
                                std::vector<std::pair<std::size_t, std::uint8_t>> bytes = {}) {
  std::vector<std::uint8_t> b(size, 0);
  Put32(b, 0, number);
  for (auto [at, v] : words) {
    if (at + 4 <= size)
      Put32(b, at, v);
    else
      Put16(b, at, static_cast<std::uint16_t>(v));
  }
  for (auto [at, v] : bytes) b[at] = v;
  return b;
}
std::vector<std::uint8_t> Transfer(std::uint32_t iop, std::uint32_t spu, std::uint32_t size, std::uint32_t id) {
  return Short(10, 20, {{4, iop}, {8, spu}, {12, size}, {16, id}});
}
std::vector<std::uint8_t> ReverbMode(std::uint8_t core, std::uint32_t mode) { return Short(6, 16, {{8, mode}}, {{4, core}}); }

// One ADPCM block (filter 0, shift 12) with the given flags.
std::vector<std::uint8_t> Block(std::uint8_t flags) {
  std::vector<std::uint8_t> b(16, 0x11);
  b[0] = 0x0C;
  b[1] = flags;
  return b;
}

// The game side: a client record, a send buffer and a receive area in
// guest RAM, SIF DMA for sample data.
class GuestSoundClient {
 public:
  static constexpr std::uint32_t kClient = 0x100000, kSend = 0x110000, kReceive = 0x120000, kDmaData = 0x130000,
                                 kDmaRecord = 0x140000;

  bool Bind() {
    // As the game does: bind until the server word is set.
    for (;;) {
      std::uint32_t server_word = 0;
      Memory().Read(kClient + 36, &server_word, 4);
      if (server_word != 0) return true;
      if (sce::BindRpcClient(kClient, kSoundServerId, 0) != 0) return false;
    }
  }
  std::vector<std::uint8_t> Reset() {
    EXPECT_EQ(sce::CallRpc(kClient, 0, 0, 0, 0, kReceive, 1536, 0, 0), 0);
    return Reply();
  }
  // Sends the commands as one list (count first) and returns the reply.
  std::vector<std::uint8_t> Send(const std::vector<std::vector<std::uint8_t>>& commands, std::int32_t count = -1) {
    std::vector<std::uint8_t> list(4, 0);
    Put32(list, 0, count < 0 ? static_cast<std::uint32_t>(commands.size()) : static_cast<std::uint32_t>(count));
    for (const auto& c : commands) list.insert(list.end(), c.begin(), c.end());
    Memory().Write(kSend, list.data(), static_cast<std::uint32_t>(list.size()));
    EXPECT_EQ(sce::CallRpc(kClient, 1, 0, kSend, static_cast<std::int32_t>(list.size()), kReceive, 1536, 0, 0), 0);
    return Reply();
  }
  // Copies bytes from guest RAM into IOP RAM, as the game's sample loader does.
  void Upload(std::uint32_t iop_address, const std::vector<std::uint8_t>& bytes) {
    Memory().Write(kDmaData, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const std::uint32_t record[4] = {kDmaData, iop_address, static_cast<std::uint32_t>(bytes.size()), 0};
    Memory().Write(kDmaRecord, record, sizeof(record));
    EXPECT_GE(sce::sceSifSetDma(kDmaRecord, 1), 1);
  }

 private:
  static guest::GuestMemory& Memory() { return guest::GuestMemory::Instance(); }
  static std::vector<std::uint8_t> Reply() {
    std::vector<std::uint8_t> r(1536);
    Memory().Read(kReceive, r.data(), 1536);
    return r;
  }
};

std::uint32_t R32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

class SoundServiceTest : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    test::MarkLog();
    std::memset(sce::IopRam::Instance().Data(), 0, sce::IopRam::kSize);
    Install(&mixer);
  }
  void TearDown() override {
    sce::SceRuntime::Instance().rpc_services.clear();
    GuestMemoryFixture::TearDown();
  }
  void Install(SpuMixer* with) {
    auto& services = sce::SceRuntime::Instance().rpc_services;
    services.clear();
    services.push_back(MakeSoundService(with, sce::MakeIopRamFetch()));
    services.push_back(MakeUsbJoyService());
    WriteU32(GuestSoundClient::kClient + 36, 0);
    ASSERT_TRUE(client.Bind());
  }
  void Mix(std::uint32_t frames) {
    std::vector<std::int16_t> out(2 * frames);
    mixer.Mix(out.data(), frames);
  }

  SpuMixer mixer;
  GuestSoundClient client;
};

TEST_F(SoundServiceTest, AnEmptyListAnswersWithTheTwoTrailingRecords) {
  const std::vector<std::uint8_t> r = client.Send({});
  EXPECT_EQ(R32(r, 0), 2u);
  EXPECT_EQ(R32(r, 4), 10u);
  EXPECT_EQ(R32(r, 8), 0u);
  EXPECT_EQ(R32(r, 12), 0u);
  EXPECT_EQ(R32(r, 16), 15u);
  EXPECT_EQ(R32(r, 20), 0u);
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 24, r.begin() + 72), std::vector<std::uint8_t>(48, 0));
}

// (Each command is followed by one whose effect is checked, so a command
// read with a wrong size stops the list where it shows.)
TEST_F(SoundServiceTest, VoiceAndReverbCommandsGetRecordsEvenWhenIgnored) {
  const std::vector<std::uint8_t> r = client.Send({
      Short(5, 12, {{4, 1}}),
      Bytes({.number = 1, .request = 0xA1B2C3D4u, .voice = 3}),
      Short(12, 12),
      Transfer(0, 0, 0, 3),
      Short(14, 8, {{4, 1}}),
      Bytes({.number = 4, .request = 0xBBBB, .voice = 60}),  // no such voice
      ReverbMode(2, 1),                                      // no such core
      Short(7, 16, {{12, 0x1000}, {14, 0x2000}}, {{4, 0}}),
      Short(11, 12, {{6, 0x3000}, {8, 0x3000}}, {{4, 0}}),
      Short(13, 12, {{6, 0x1000}, {8, 0x0800}}, {{4, 0}}),
      Short(8, 16, {}, {{5, 1}}),
      Short(9, 16, {}, {{5, 1}}),
  });
  ASSERT_EQ(R32(r, 0), 8u);  // six records and the two trailing ones
  const std::uint32_t numbers[] = {1, 4, 6, 7, 8, 9};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(R32(r, 4 + 12 * static_cast<std::size_t>(i)), numbers[i]) << i;
  EXPECT_EQ(R32(r, 8), 0xA1B2C3D4u);  // the request id, all four bytes
  EXPECT_EQ(r[12], 3);
  EXPECT_EQ(r[13], 1);
  EXPECT_EQ(R32(r, 20), 0xBBBBu);
  EXPECT_EQ(r[24], 60);
  EXPECT_EQ(R32(r, 32), 0x1DFFF0u);  // the lower work-area start, unchanged
  EXPECT_EQ(r[36], 1);
  EXPECT_EQ(R32(r, 76), 10u);
  EXPECT_EQ(R32(r, 88), 15u);
  EXPECT_EQ(R32(r, 92), 1u);  // the output mode
  EXPECT_EQ(r[96 + 3], 1);    // voice 3 keyed on
  EXPECT_EQ(mixer.ReverbCore(0).depth_left, 0x1000);
  EXPECT_EQ(mixer.ReverbCore(0).depth_right, 0x2000);
  EXPECT_EQ(mixer.PcmInput().volume_left, 0x1000);
  EXPECT_EQ(mixer.PcmInput().volume_right, 0x0800);
  // Core 1's depths; core 2 does nothing.
  client.Send({Short(7, 16, {{12, 0x0800}, {14, 0x0400}}, {{4, 1}}), Short(7, 16, {{12, 0x0100}}, {{4, 2}})});
  EXPECT_EQ(mixer.ReverbCore(1).depth_left, 0x0800);
  EXPECT_EQ(mixer.ReverbCore(1).depth_right, 0x0400);
  EXPECT_EQ(mixer.ReverbCore(0).depth_left, 0x1000);
}

// The 1536-byte reply holds at most 127 command records (the last at 1516);
// the trailing fields after them are each written only where they fit
// wholly, and the 48 status bytes only when all of them fit. What is not
// written keeps the bytes of the earlier reply.
TEST_F(SoundServiceTest, RecordsAndTrailingFieldsAreWrittenOnlyWhereTheyFitInTheReply) {
  client.Upload(0x80000, std::vector<std::uint8_t>(16, 0x5A));
  client.Send({Transfer(0x80000, 0x6000, 16, 0x77), Short(14, 8, {{4, 1}})});
  const std::vector<std::vector<std::uint8_t>> filling(130, Short(8, 16));
  struct Case {
    std::uint32_t commands, records;
  };
  const Case cases[] = {{122, 122}, {123, 123}, {125, 125}, {126, 126}, {127, 127}, {140, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    // A reply full of records: word 8 at +0 and byte 1 at +8 of every
    // twelve bytes from 4 on.
    const std::vector<std::uint8_t> before = client.Send(filling);
    ASSERT_EQ(R32(before, 0), 129u);
    const std::vector<std::uint8_t> r = client.Send(std::vector<std::vector<std::uint8_t>>(c.commands, Short(8, 16)));
    EXPECT_EQ(R32(r, 0), c.records + 2);
    std::vector<std::uint8_t> expected = before;
    expected[0] = static_cast<std::uint8_t>(c.records + 2);
    const std::size_t w = 4 + 12 * std::size_t{c.records};
    const std::pair<std::size_t, std::uint32_t> fields[] = {{0, 10}, {4, 0x77}, {8, 0}, {12, 15}, {16, 1}};
    for (const auto& [at, value] : fields)
      if (w + at + 4 <= 1536) Put32(expected, w + at, value);
    if (w + 68 <= 1536) std::fill(expected.begin() + static_cast<std::ptrdiff_t>(w + 20),
                                  expected.begin() + static_cast<std::ptrdiff_t>(w + 68), 0);
    for (std::size_t i = 0; i < 1536; ++i) ASSERT_EQ(r[i], expected[i]) << "byte " << i;
  }
}

TEST_F(SoundServiceTest, TransfersCompleteAtOnceAndTheirIdsArriveOneCallLater) {
  const std::vector<std::uint8_t> sample = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  client.Upload(0x80000, sample);
  std::vector<std::uint8_t> r = client.Send({Transfer(0x80000, 0x6000, 16, 7)});
  EXPECT_EQ(R32(r, 8), 0u);
  EXPECT_EQ(std::vector<std::uint8_t>(mixer.Ram() + 0x6000, mixer.Ram() + 0x6010), sample);
  EXPECT_EQ(R32(client.Send({}), 8), 7u);
  EXPECT_EQ(R32(client.Send({}), 8), 7u);  // repeated while nothing new is sent

  // An empty transfer after a real one in the same list keeps the real
  // one's id pending.
  client.Send({Transfer(0x80000, 0x6100, 16, 9), Transfer(0, 0, 0, 10)});
  EXPECT_EQ(R32(client.Send({}), 8), 9u);
  // An empty transfer alone is never reported.
  client.Send({Transfer(0, 0, 0, 11)});
  EXPECT_EQ(R32(client.Send({}), 8), 9u);

  // A source beyond IOP RAM (or wrapping past 4 GiB) writes nothing but is reported.
  client.Send({Transfer(0x1FFFF8, 0x6200, 16, 12), Transfer(0xFFFFFFF8u, 0x6300, 16, 13)});
  EXPECT_EQ(R32(client.Send({}), 8), 13u);
  EXPECT_EQ(mixer.Ram()[0x6200], 0);
  EXPECT_EQ(mixer.Ram()[0x6300], 0);
  // A destination across the end of sound RAM wraps to its start.
  client.Send({Transfer(0x80000, 0x1FFFF8, 16, 14)});
  EXPECT_EQ(mixer.Ram()[0x1FFFF8], 1);
  EXPECT_EQ(mixer.Ram()[0x1FFFFF], 8);
  EXPECT_EQ(mixer.Ram()[0], 9);
  EXPECT_EQ(mixer.Ram()[7], 16);
}

TEST_F(SoundServiceTest, KeyOnVolumesMonoModeAndVoiceStatus) {
  client.Upload(0x80000, Block(1));  // one block, end without repeat
  client.Upload(0x80010, Block(3));  // one block, end and repeat
  client.Send({Transfer(0x80000, 0x7000, 32, 1)});
  std::vector<std::uint8_t> r = client.Send({
      Bytes({.number = 1, .voice = 5, .left = 0x7FFF, .right = -0x8000, .start = 0x7000}),
      Bytes({.number = 3, .voice = 6, .start = 0x7010}),
      Bytes({.number = 1, .voice = 7, .start = 0x7010}),
  });
  EXPECT_EQ(mixer.Voice(5).volume_left, 0x3FFF);
  EXPECT_EQ(mixer.Voice(5).volume_right, -0x3FFF);
  EXPECT_EQ(r[4 + 36 + 20 + 5], 1);
  EXPECT_EQ(r[4 + 36 + 20 + 6], 1);
  client.Send({Bytes({.number = 1, .voice = 4, .left = -0x8000, .right = 0x7FFF, .start = 0x7000})});
  EXPECT_EQ(mixer.Voice(4).volume_left, -0x3FFF);
  EXPECT_EQ(mixer.Voice(4).volume_right, 0x3FFF);
  EXPECT_EQ(mixer.Voice(5).pitch, 4096);
  EXPECT_EQ(mixer.Voice(5).current_address, 0x7000u);
  EXPECT_EQ(mixer.Voice(5).adsr1, 0x00FF);
  EXPECT_EQ(mixer.Voice(5).adsr2, 0x1FC0);

  Mix(40);  // past the end blocks
  r = client.Send({Bytes({.number = 4, .voice = 7})});
  EXPECT_EQ(r[4 + 12 + 20 + 5], 0);  // ended: end flag, phase off
  EXPECT_EQ(r[4 + 12 + 20 + 6], 4);  // looping past its end flag
  EXPECT_EQ(r[4 + 12 + 20 + 7], 4);  // released, still audible
  Mix(2);                            // the release (rate 0) ends
  r = client.Send({});
  EXPECT_EQ(r[24 + 7], 0);

  // Mono: both sides get the mean, truncated toward zero.
  client.Send({Short(14, 8, {{4, 2}})});
  client.Send({Bytes({.number = 1, .voice = 8, .left = 0x3FFF, .right = 0}),
               Bytes({.number = 1, .voice = 9, .left = -0x3FFF, .right = 0x2}),
               Bytes({.number = 1, .voice = 10, .root_key = 60, .key = 60, .rate = 44100})});
  EXPECT_EQ(mixer.Voice(8).volume_left, 0x1FFF);
  EXPECT_EQ(mixer.Voice(8).volume_right, 0x1FFF);
  EXPECT_EQ(mixer.Voice(9).volume_left, -0x1FFE);
  EXPECT_EQ(mixer.Voice(10).pitch, 3763);
  // Command 2: volume, then the raw pitch, then the notes' pitch over it.
  client.Send({Bytes({.number = 2, .voice = 8, .change_flags = 3, .left = 0x100, .right = 0x300, .raw_pitch = 0x1234}),
               Bytes({.number = 2, .voice = 9, .change_flags = 6, .key = 72, .raw_pitch = 0x1234})});
  EXPECT_EQ(mixer.Voice(8).volume_left, 0x200);
  EXPECT_EQ(mixer.Voice(8).pitch, 0x1234);
  EXPECT_EQ(mixer.Voice(9).pitch, 8192);
  EXPECT_EQ(mixer.Voice(9).volume_left, -0x1FFE);
  // Each flag alone changes only its own field.
  client.Send({Bytes({.number = 2, .voice = 10, .change_flags = 2, .key = 72, .raw_pitch = 0x800}),
               Bytes({.number = 2, .voice = 10, .change_flags = 1, .left = 0x100, .right = 0x300, .key = 72,
                      .raw_pitch = 0x1234})});
  EXPECT_EQ(mixer.Voice(10).pitch, 0x800);
  EXPECT_EQ(mixer.Voice(10).volume_left, 0x200);
  EXPECT_EQ(mixer.Voice(10).volume_right, 0x200);

  // Command 5: key-off by masks (voices 0, 8 and 23 in the low word, 24 + 1
  // and 24 + 23 in the high), after command 4 for voice 10. The busy bytes
  // are cleared: not yet mixed, the released voices have no level and
  // report 0; the others are still keyed on (1).
  std::vector<std::vector<std::uint8_t>> key_ons;
  for (std::uint8_t v : {0, 1, 22, 23, 24, 25, 46, 47}) key_ons.push_back(Bytes({.number = 1, .voice = v, .start = 0x7010}));
  client.Send(key_ons);
  r = client.Send({Bytes({.number = 4, .voice = 10}), Short(5, 12, {{4, 1u | 1u << 8 | 1u << 23}, {8, 1u << 1 | 1u << 23}})});
  for (int v : {0, 1, 8, 9, 10, 22, 23, 24, 25, 46, 47}) {
    const bool released = v == 0 || v == 8 || v == 10 || v == 23 || v == 25 || v == 47;
    EXPECT_EQ(mixer.Voice(v).phase, released ? audio::kPhaseRelease : audio::kPhaseAttack) << v;
    EXPECT_EQ(r[4 + 12 + 20 + static_cast<std::size_t>(v)], released ? 0 : 1) << v;
  }
}

// Command 11 sets the master volumes of core (byte +4) & 1: core 3 is core 1,
// which leaves a voice of core 0 sounding; core 2 is core 0: a side (+6 left,
// +8 right) at 0 silences that side of the output.
TEST_F(SoundServiceTest, MasterVolumeCommandsTakeTheCoresLowBit) {
  std::vector<std::uint8_t> loud_block(16, 0x77);  // shift 0, looping on itself
  loud_block[0] = 0x00;
  loud_block[1] = 3;
  client.Upload(0x80000, loud_block);
  client.Send({Transfer(0x80000, 0x7000, 16, 1), Bytes({.number = 1, .voice = 3, .start = 0x7000})});
  client.Send({Short(11, 12, {{6, 0}, {8, 0}}, {{4, 3}})});
  std::vector<std::int16_t> core_one_off(2 * 64);
  mixer.Mix(core_one_off.data(), 64);
  EXPECT_TRUE(std::any_of(core_one_off.begin(), core_one_off.end(), [](std::int16_t v) { return v != 0; }));
  // (Non-zero bytes beside the two words, and in the command 12 before it,
  // which must not be read.)
  auto sides = [&](std::int16_t left, std::int16_t right) {
    client.Send({Short(12, 12, {}, {{6, 0x34}, {7, 0x12}}),
                 Short(11, 12, {{6, static_cast<std::uint16_t>(left)}, {8, static_cast<std::uint16_t>(right)}},
                       {{4, 2}, {5, 0x7F}, {10, 0x7F}})});
    std::vector<std::int16_t> out(2 * 64);
    mixer.Mix(out.data(), 64);
    std::array<bool, 2> sounding = {false, false};
    for (std::size_t i = 0; i < out.size(); ++i) sounding[i % 2] = sounding[i % 2] || out[i] != 0;
    return sounding;
  };
  EXPECT_EQ(sides(0, 0x3FFF), (std::array<bool, 2>{false, true}));
  EXPECT_EQ(sides(0x3FFF, 0), (std::array<bool, 2>{true, false}));
}

TEST_F(SoundServiceTest, ReverbModesPlaceTheWorkAreaAtTheTopOfTheCore) {
  std::vector<std::uint8_t> presets(17612, 0);
  presets[16932 + 68] = 125;
  presets[16932 + 70] = 91;
  ASSERT_TRUE(mixer.LoadReverbPresets(presets));
  std::vector<std::uint8_t> r = client.Send({ReverbMode(1, 2)});
  EXPECT_EQ(R32(r, 8), 0x1DFFF0u);
  EXPECT_EQ(mixer.ReverbCore(1).work_start, 0x1FE0C0u / 2);
  EXPECT_EQ(mixer.ReverbCore(1).work_size, 0xFA0u);
  r = client.Send({ReverbMode(0, 2), ReverbMode(0, 10)});
  EXPECT_EQ(R32(r, 8), 0x1DE0C0u);
  EXPECT_EQ(R32(r, 20), 0x1DE0C0u);  // mode 10 changes nothing
  EXPECT_EQ(mixer.ReverbCore(0).mode, 2u);
  EXPECT_EQ(mixer.ReverbCore(0).work_start, 0x1DE0C0u / 2);
  EXPECT_EQ(mixer.ReverbCore(0).work_size, 0xFA0u);  // up to 0x1DFFFF

  // Modes 7 and 8 warn once for the run and are still set.
  client.Send({ReverbMode(0, 7), ReverbMode(1, 8)});
  EXPECT_EQ(mixer.ReverbCore(0).mode, 7u);
  EXPECT_EQ(mixer.ReverbCore(1).mode, 8u);
  EXPECT_EQ(test::CountLogLinesEver("SOUND: reverb mode 7: echo delay and feedback not modelled"), 1);
  EXPECT_EQ(test::CountLogLinesEver("echo delay and feedback not modelled"), 1);

  // fno 0 puts the starts back, clears the busy bytes and counts 2. Voice 2
  // has passed its attack; voice 3's slow attack (rate 0x40: a step of 7
  // every 32 samples) is still rising.
  client.Send({Bytes({.number = 1, .voice = 2}), Bytes({.number = 1, .voice = 3, .adsr1 = 0x40FF})});
  Mix(3);
  ASSERT_EQ(mixer.Voice(3).phase, audio::kPhaseAttack);
  ASSERT_NE(mixer.Voice(3).level, 0);
  r = client.Reset();
  EXPECT_EQ(R32(r, 0), 2u);
  r = client.Send({ReverbMode(5, 1)});
  EXPECT_EQ(R32(r, 8), 0x1DFFF0u);
  EXPECT_EQ(r[4 + 12 + 20 + 2], 4);  // busy cleared, but the voice still sounds
  EXPECT_EQ(r[4 + 12 + 20 + 3], 4);
}

// Each reverb mode's work area, in units of 8 bytes (2, 1240, 1000, 2312,
// 3580, 5564, 7896, 12296, 12296, 1920 for modes 0-9), ends at 0x1DFFFF on
// core 0: the start, (end - units x 8 + 2) with bit 0 cleared, is the lower
// of the two cores' starts in the reply record (+4), core 1's staying at
// 0x1FFFF0 above it.
TEST_F(SoundServiceTest, EveryReverbModesWorkAreaSizeSetsItsStart) {
  const std::uint32_t units[10] = {2, 1240, 1000, 2312, 3580, 5564, 7896, 12296, 12296, 1920};
  for (std::uint32_t mode = 0; mode < 10; ++mode) {
    const std::vector<std::uint8_t> r = client.Send({ReverbMode(0, mode)});
    EXPECT_EQ(R32(r, 4), 6u);
    EXPECT_EQ(R32(r, 8), (0x1DFFFFu - units[mode] * 8 + 2) & ~1u) << "mode " << mode;
  }
  // Core 1's area ends at 0x1FFFFF; its start (always above core 0's, so
  // never the one reported) goes to the mixer, which keeps it in words.
  for (std::uint32_t mode : {1u, 7u, 9u}) {
    client.Send({ReverbMode(1, mode)});
    EXPECT_EQ(mixer.ReverbCore(1).work_start, ((0x1FFFFFu - units[mode] * 8 + 2) & ~1u) / 2) << "mode " << mode;
  }
}

TEST_F(SoundServiceTest, UnknownCommandsAndFunctionsWarnOnceAndStopTheList) {
  std::vector<std::uint8_t> r = client.Send(
      {Bytes({.number = 1, .voice = 2}), Short(15, 8), Bytes({.number = 1, .voice = 3})});
  EXPECT_EQ(R32(r, 0), 3u);
  EXPECT_EQ(mixer.Voice(2).phase, audio::kPhaseAttack);
  EXPECT_EQ(mixer.Voice(3).phase, audio::kPhaseOff);
  client.Send({Short(15, 8)});
  EXPECT_EQ(test::CountLogLinesEver("SOUND command: fno 15 not implemented (accepted)"), 1);

  // A list shorter than its count, or cut inside a command, ends there.
  std::vector<std::uint8_t> cut = Bytes({.number = 1, .voice = 4});
  cut.resize(40);
  r = client.Send({Bytes({.number = 1, .voice = 11}), cut}, 5);
  EXPECT_EQ(R32(r, 0), 3u);
  EXPECT_EQ(mixer.Voice(11).phase, audio::kPhaseAttack);
  EXPECT_EQ(mixer.Voice(4).phase, audio::kPhaseOff);
  // One longer than its count ends at the count.
  r = client.Send({Bytes({.number = 1, .voice = 12}), Bytes({.number = 1, .voice = 13})}, 1);
  EXPECT_EQ(R32(r, 0), 3u);
  EXPECT_EQ(mixer.Voice(12).phase, audio::kPhaseAttack);
  EXPECT_EQ(mixer.Voice(13).phase, audio::kPhaseOff);

  // Another function number: a warning, and the receive area is left alone.
  WriteU32(GuestSoundClient::kReceive, 0x12345678u);
  EXPECT_EQ(sce::CallRpc(GuestSoundClient::kClient, 5, 0, 0, 0, GuestSoundClient::kReceive, 16, 0, 0), 0);
  EXPECT_EQ(ReadU32(GuestSoundClient::kReceive), 0x12345678u);
  EXPECT_EQ(test::CountLogLinesEver("SOUND: fno 5 not implemented (accepted)"), 1);
}

TEST_F(SoundServiceTest, PcmInputHalfFlagFollowsTheReadPosition) {
  std::vector<std::uint8_t> r = client.Send({Transfer(0x90000, 0, 2048, 20), Short(13, 12, {{6, 0x7FFF}}, {{4, 1}})});
  EXPECT_EQ(mixer.PcmInput().active, 1);
  EXPECT_EQ(mixer.PcmInput().size, 2048u);
  EXPECT_EQ(mixer.PcmInput().volume_left, 0);  // core 1: ignored
  EXPECT_EQ(R32(r, 12), 0u);
  Mix(255);
  EXPECT_EQ(R32(client.Send({}), 12), 0u);
  Mix(1);  // read position 1024: half the buffer
  r = client.Send({});
  EXPECT_EQ(R32(r, 12), 1u);
  EXPECT_EQ(R32(r, 8), 20u);
  r = client.Send({Transfer(0, 0, 2048, 21)});  // stops the input
  EXPECT_EQ(mixer.PcmInput().active, 0);
  EXPECT_EQ(R32(r, 12), 0u);
  // A source but no size stops it too.
  client.Send({Transfer(0x90000, 0, 2048, 22)});
  ASSERT_EQ(mixer.PcmInput().active, 1);
  client.Send({Transfer(0x90000, 0, 0, 23)});
  EXPECT_EQ(mixer.PcmInput().active, 0);
  // A 1-byte stream is still handed to the mixer (which keeps its address
  // and a size of whole 1024-byte pieces: none, so it stays off).
  client.Send({Transfer(0x90000, 0, 2048, 24)});
  client.Send({Transfer(0x94000, 0, 1, 25)});
  EXPECT_EQ(mixer.PcmInput().address, 0x94000u);
  EXPECT_EQ(mixer.PcmInput().size, 0u);
  EXPECT_EQ(mixer.PcmInput().active, 0);
  // An input the mixer shows active with a size of 0 is not half read.
  mixer.PcmInput().active = 1;
  EXPECT_EQ(R32(client.Send({}), 12), 0u);
}

// Commands 8 and 9 turn a voice's reverb send on and off: the voice sent to
// a running reverb sounds different from the same voice kept dry, and the
// later of the two commands in a list holds.
TEST(SoundServiceReverbSend, CommandsEightAndNineTurnTheVoicesSendOnAndOff) {
  const std::vector<std::uint8_t> presets =
      test::SyntheticReverbPresets([i = 0u]() mutable { return 0x40 + i++ % 0x80; });
  auto mix_after = [&](const std::vector<std::uint32_t>& sends) {
    auto mixer = std::make_unique<SpuMixer>();
    EXPECT_TRUE(mixer->LoadReverbPresets(presets));
    std::vector<std::uint8_t> block(16, 0x77);  // loud (shift 0), looping on itself
    block[0] = 0x00;
    block[1] = 3;
    mixer->WriteRam(0x7000, block.data(), 16);
    std::vector<std::vector<std::uint8_t>> commands = {
        ReverbMode(0, 1), Short(7, 16, {{12, 0x3000}, {14, 0x3000}}, {{4, 0}}),
        Bytes({.number = 1, .voice = 3, .start = 0x7000})};
    for (std::uint32_t c : sends) commands.push_back(Short(c, 16, {}, {{5, 3}}));
    std::vector<std::uint8_t> list(4, 0);
    Put32(list, 0, static_cast<std::uint32_t>(commands.size()));
    for (const auto& c : commands) list.insert(list.end(), c.begin(), c.end());
    std::vector<std::uint8_t> reply(1536);
    MakeSoundService(mixer.get(), IopRamFetch{})
        ->Call(1, list.data(), static_cast<std::uint32_t>(list.size()), reply.data(), 1536);
    EXPECT_EQ(R32(reply, 0), 5 + sends.size());  // a record per command and the two trailing ones
    std::vector<std::int16_t> out(2 * 4000);
    mixer->Mix(out.data(), 4000);
    return out;
  };
  const std::vector<std::int16_t> dry = mix_after({});
  ASSERT_TRUE(std::any_of(dry.begin(), dry.end(), [](std::int16_t v) { return v != 0; }));
  const std::vector<std::int16_t> sent = mix_after({8});
  EXPECT_NE(sent, dry);
  EXPECT_EQ(mix_after({9}), dry);
  EXPECT_EQ(mix_after({8, 9}), dry);
  EXPECT_EQ(mix_after({9, 8}), sent);
}

TEST_F(SoundServiceTest, WithoutAMixerOnlyTheBookkeepingRuns) {
  Install(nullptr);
  std::vector<std::uint8_t> r = client.Send({Bytes({.number = 1, .voice = 1}), ReverbMode(1, 2), Transfer(4, 8, 16, 5)});
  EXPECT_EQ(R32(r, 0), 4u);
  EXPECT_EQ(R32(r, 20), 0x1DFFF0u);
  EXPECT_EQ(r[28 + 20 + 1], 1);
  EXPECT_EQ(R32(r, 28 + 8), 0u);  // no PCM input without a mixer: not half read
  EXPECT_EQ(mixer.Voice(1).phase, audio::kPhaseOff);
  r = client.Send({ReverbMode(0, 2)});
  EXPECT_EQ(R32(r, 8), 0x1DE0C0u);
  EXPECT_EQ(R32(r, 20), 5u);
  EXPECT_EQ(r[36 + 1], 1);
  r = client.Send({Bytes({.number = 2, .voice = 1, .change_flags = 7}), Short(7, 16, {{12, 0x1000}}, {{4, 0}}),
                   Short(11, 12, {{6, 0x1000}}, {{4, 0}}), Short(13, 12, {{6, 0x1000}}, {{4, 0}})});
  EXPECT_EQ(R32(r, 0), 4u);
  EXPECT_EQ(R32(r, 4), 2u);
  EXPECT_EQ(R32(r, 16), 7u);
  // A PCM transfer leaves the half flag of record 10 at 0 too.
  client.Send({Transfer(0x90000, 0, 2048, 6)});
  EXPECT_EQ(R32(client.Send({}), 12), 0u);
}

TEST(PitchFromNotes, SemitonesAndRateScaleFromOneSamplePerFrame) {
  struct Case {
    int root_key, root_fine, key, fine, rate, pitch;
  };
  const Case cases[] = {
      {60, 0, 60, 0, 48000, 4096},  {60, 0, 60, 0, 44100, 3763},  {60, 0, 72, 0, 48000, 8192},
      {60, 0, 48, 0, 44100, 1881},  {60, 0, 60, 64, 48000, 4216}, {60, 64, 60, 0, 48000, 3979},
      {60, 0, 84, 0, 48000, 16383}, {60, 0, 60, 0, 0, 0},         {60, 0, 60, -128, 48000, 3866},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PitchFromNotes(c.root_key, c.root_fine, c.key, c.fine, c.rate), c.pitch)
        << c.root_key << " " << c.root_fine << " " << c.key << " " << c.fine << " " << c.rate;
}

TEST_F(SoundServiceTest, UsbJoyAnswersANeutralStickInTheAskedSize) {
  const std::uint32_t client_address = 0x150000, area = 0x160000;
  ASSERT_EQ(sce::BindRpcClient(client_address, kUsbJoyServerId, 0), 0);
  // (32: the word at +28 just fits; 43: the word at +40 does not fit
  // wholly, and its three bytes inside stay 0.)
  for (std::uint32_t size : {32u, 40u, 43u, 128u}) {
    SCOPED_TRACE(size);
    WriteBytes(area, std::vector<std::uint8_t>(132, 0xEE));
    ASSERT_EQ(sce::CallRpc(client_address, 2, 0, 0, 0, area, static_cast<std::int32_t>(size), 0, 0), 0);
    std::vector<std::uint32_t> expected(size / 4, 0);
    for (std::uint32_t at : {8u, 12u, 16u, 20u, 24u, 28u, 48u, 52u, 56u, 60u, 64u, 68u})
      if (at + 4 <= size) expected[at / 4] = 128;
    for (std::uint32_t at : {40u, 44u, 80u, 84u})
      if (at + 4 <= size) expected[at / 4] = 255;
    for (std::uint32_t w = 0; w < size / 4; ++w) EXPECT_EQ(ReadU32(area + 4 * w), expected[w]) << "word " << w;
    for (std::uint32_t b = size / 4 * 4; b < size; ++b) EXPECT_EQ(ReadU8(area + b), 0) << "byte " << b;
    EXPECT_EQ(ReadU8(area + size), 0xEE);
  }
  WriteU32(area, 0xEEEEEEEEu);
  ASSERT_EQ(sce::CallRpc(client_address, 1, 0, 0, 0, area, 16, 0, 0), 0);
  EXPECT_EQ(ReadU32(area), 0xEEEEEEEEu);  // left as it was
  EXPECT_EQ(test::CountLogLinesEver("USBJOY: fno 1 not implemented (accepted)"), 1);
}

}  // namespace
}  // namespace iop_sound_test
}  // namespace tavo::platform::iop
