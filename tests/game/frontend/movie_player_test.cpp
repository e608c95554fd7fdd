// The movie player over the game's CD queue (a fake drive holding a
// synthetic movie file), the real MPEG library decoding real MPEG-2
// streams, the DMA library sending the upload chain, SIF DMA into IOP RAM
// and the sound driver client: every picture of every chunk shown, the
// column strips' packets against hand values, the PCM ring refilled half by
// half, the skip and end paths, damaged streams and out-of-range disc values.
#include "frontend/movie_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "../framework/fake_cd_drive.h"
#include "../sound/sound_fixture.h"
#include "dma.h"
#include "framework/cd_loader.h"
#include "game_thread_run.h"
#include "gif_decoder.h"
#include "gs_capture_fixture.h"
#include "gs_frame_state.h"
#include "log_lines.h"
#include "mpeg.h"
#include "movie_file_builder.h"
#include "mpeg2_stream.h"
#include "ps2_float.h"
#include "sce_runtime.h"
#include "sound/sound.h"

namespace tavo::game {
namespace movie_player_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kRequest = 0x500100;
constexpr std::uint32_t kPairWord = 0x500200;
constexpr std::uint32_t kWorkArea = 0x1000000;
constexpr std::uint32_t kRing = 0x100000;  // IOP RAM
constexpr std::uint32_t kLsn = 4000;
constexpr std::int32_t kMovie = 5;
constexpr std::uint32_t kEntry = 0x2BBA10 + 20 * 5;
constexpr std::uint32_t kSoundBlock = 0x2BBCB8;

// A picture's luma level tells chunk and picture apart; chroma is grey.
std::uint8_t Luma(int chunk, int picture) { return static_cast<std::uint8_t>(40 + 24 * chunk + 6 * picture); }
// The red byte a picture of that luma decodes to.
std::uint8_t Red(int chunk, int picture) {
  std::uint8_t px[4];
  sce::ConvertMpegPixel(Luma(chunk, picture), 128, 128, px);
  return px[0];
}
std::uint8_t SoundByte(int chunk, int block) { return static_cast<std::uint8_t>(0x10 * (chunk + 1) + block + 1); }

std::vector<std::uint8_t> Stream(int chunk, int pictures, int width = 64, int height = 32) {
  return test::MakeMpeg2IntraStream(width, height, pictures, [chunk](int frame, int plane, int, int) {
    return plane == 0 ? Luma(chunk, frame) : std::uint8_t{128};
  });
}

// Where the n-th picture start code (00 00 01 00) of a stream begins.
std::size_t PictureStart(const std::vector<std::uint8_t>& s, int n) {
  for (std::size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0 && n-- == 0) return i;
  return s.size();
}

using TestChunk = test::MovieChunk;

struct FrameOut {
  std::int32_t r = 0;
  std::vector<std::uint8_t> gif;
  std::uint32_t state_after = 0;
};

class MoviePlayer : public test::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    test::StartGsCapture();
    StartDriver();
    InitCdLoader(0x29F180u, 0x29C980u, 0x29D180u);
    WriteU32(0x4104A8, kContext);
    WriteU32(0x4104A4, kMission);
    WriteU32(kMission + 32, kRequest);
    WriteU32(0x410E90, kPairWord);
    WriteU32(kPairWord, 0);
    WriteU32(0x353BF8, kRing);  // stream channel 0's ring
    // The movie table entry: CD file 9, with sound, no music or track.
    WriteWords(kEntry, {9, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu});
    WriteU32(0x2BCBA8 + 8 * 9 + 4, kLsn);
    WriteF32(0x40FF80, 0.0f);  // the sound starts at its level at once
    WriteF32(0x40FF84, 0.25f);
    WriteF32(0x40FF88, 0.5f);
    WriteF32(0x40FF8C, 0.75f);
    WriteF32(0x40FF90, 0.25f);
    WriteF32(0x40FF94, 1.0f);
    WriteF32(0x40FF98, 1.0f);
    WriteF32(0x40FF9C, 24575.0f);
    WriteF32(0x40FFA0, 1.0f / 60);
    double drain = 2.0;
    std::uint64_t bits;
    std::memcpy(&bits, &drain, 8);
    WriteU64(0x405A30, bits);
    sce::SceRuntime::Instance().movie_frame_copy = 0;
    ASSERT_NE(ReadU32(0x4117FC), 0u) << "the sound driver's control block";
  }
  void TearDown() override {
    StoreMovieClosed();
    SoundLayerTest::TearDown();
  }
  static void StoreMovieClosed() { guest::StoreU32(0x410C60, 0); }

  // The movie file: the header sector, then the chunks on sector boundaries;
  // each chunk's sound blocks follow its video, 16-byte aligned.
  void PlantMovie(const std::vector<TestChunk>& chunks) {
    movie_file_ = test::MakeMovieFile(chunks, SoundByte);
    drive_.PutBytes(kLsn, movie_file_);
  }

  // No movie music yet, every stream channel unmarked and without a fade, an
  // empty music queue; the pair word as given and the entry's music entry and
  // track (of stream file 2).
  void StartMusicCase(std::uint32_t pair_word, std::uint32_t music, std::uint32_t track) {
    WriteU32(0x410C58, 0);
    WriteU32(kPairWord, pair_word);
    WriteWords(kEntry, {9, 0, music, 2, track});
    for (std::uint32_t ch = 0; ch < 6; ++ch) {
      WriteU32(0x353BF8 + 148 * ch + 88, 0);
      WriteU16(0x353BF8 + 148 * ch + 100, 0);
    }
    WriteU32(0x42CEAC, 0);  // the music queue: read, write, count
    WriteU32(0x42CEB0, 0);
    WriteU32(0x42CEB4, 0);
  }

  void Open(std::int32_t x = 0, std::int32_t y = 0) {
    WriteU32(kRequest + 0, static_cast<std::uint32_t>(kMovie));
    WriteU32(kRequest + 4, static_cast<std::uint32_t>(x));
    WriteU32(kRequest + 8, static_cast<std::uint32_t>(y));
    WriteU32(kRequest + 28, kWorkArea);
    WriteU32(kRequest + 32, 0);
    OpenMovie(kRequest);
  }
  static std::int32_t ReadS32(std::uint32_t a) { return static_cast<std::int32_t>(ReadU32(a)); }
  static std::uint32_t Player() { return ReadU32(0x410C60); }
  static std::uint32_t State() { return ReadU32(Player() + 144); }
  // The driver's report of the ring half that plays.
  static void PlayingHalf(std::uint32_t half) { WriteU32(ReadU32(0x4117FC) + 48, half); }

  // One frame: the CD loader's service, then the player's step.
  FrameOut Frame(std::int32_t skip = 0, int services = 4) {
    for (int i = 0; i < services; ++i) ServiceCdLoader();
    sce::GsFrameState& gs = sce::GsFrameState::Instance();
    gs.current_gif.clear();
    FrameOut out;
    out.r = MovieStep(kRequest, skip);
    out.gif = gs.current_gif;
    out.state_after = Player() != 0 ? State() : 99;
    return out;
  }
  // Frames until the player reaches `state` (or ends).
  void RunUntilState(std::uint32_t state, int most = 60) {
    for (int i = 0; i < most && Player() != 0 && State() != state; ++i) ASSERT_EQ(Frame().r, 0);
    ASSERT_NE(Player(), 0u);
    ASSERT_EQ(State(), state);
  }

  // The red byte of the first uploaded pixel of a frame's GIF list, or -1.
  static int ShownPicture(const std::vector<std::uint8_t>& gif) {
    for (const test::GifRecord& r : test::DecodeGifList(gif))
      if (r.kind == test::GifRecord::kImage && r.image_bytes >= 4) return gif[r.offset];
    return -1;
  }

  // Frames until the movie ends: the pictures shown (runs of one picture
  // collapsed) and the result.
  std::pair<std::vector<int>, std::int32_t> PlayToEnd(int most = 200) {
    std::vector<int> shown;
    for (int i = 0; i < most; ++i) {
      const FrameOut f = Frame();
      const int p = ShownPicture(f.gif);
      if (p >= 0 && (shown.empty() || shown.back() != p)) shown.push_back(p);
      if (f.r != 0) return {shown, f.r};
    }
    return {shown, 0};
  }

  static std::vector<std::uint8_t> Ring(std::uint32_t half) {
    const std::uint8_t* p = sce::IopRam::Instance().Data() + kRing + 0x4000 * half;
    return {p, p + 0x4000};
  }
  static bool RingHalfIs(std::uint32_t half, std::uint8_t value) {
    const std::vector<std::uint8_t> bytes = Ring(half);
    return std::all_of(bytes.begin(), bytes.end(), [value](std::uint8_t b) { return b == value; });
  }

  // Where the command ends that was queued for the sound driver `back`
  // bytes before the end of the send buffer.
  static std::uint32_t QueuedCommand(std::uint32_t back) {
    const std::uint32_t control = ReadU32(0x4117FC);
    return ReadU32(control + 4 + 4 * ReadU32(control + 28)) + ReadU32(control + 20) - back;
  }
  static std::uint32_t QueuedBytes() { return ReadU32(ReadU32(0x4117FC) + 20); }
  // The left and right levels of a PCM input volume command on core 0.
  static std::pair<int, int> PcmVolume(std::uint32_t command) {
    EXPECT_EQ(ReadU32(command), 13u) << "a PCM input volume";
    EXPECT_EQ(ReadU8(command + 4), 0) << "core 0";
    return {static_cast<std::int16_t>(ReadU16(command + 6)), static_cast<std::int16_t>(ReadU16(command + 8))};
  }

  test::FakeCdDrive drive_;
  std::vector<std::uint8_t> movie_file_;
};

// Three chunks of three pictures each, chunks starting with a sequence
// header: every picture is shown, in order, and the movie ends with 1; the
// request counts the pictures shown and the player is closed. The chunk
// sizes end 2047 bytes into a sector, which is not read: sizes are taken in
// whole sectors, rounded down.
TEST_F(MoviePlayer, EveryPictureOfEveryChunkIsShownInOrder) {
  PlantMovie({{Stream(0, 3)}, {Stream(1, 3)}, {Stream(2, 3)}});
  std::uint32_t size0 = 0, size1 = 0;
  std::memcpy(&size0, movie_file_.data(), 4);         // the header's word
  std::memcpy(&size1, movie_file_.data() + 2048, 4);  // chunk 0's next-chunk size
  const std::uint32_t stated0 = size0 + 2047, stated1 = size1 + 2047;
  std::memcpy(movie_file_.data(), &stated0, 4);
  std::memcpy(movie_file_.data() + 2048, &stated1, 4);
  drive_.PutBytes(kLsn, movie_file_);
  Open();
  ASSERT_NE(Player(), 0u);
  EXPECT_EQ(ReadU32(0x410C64), 8960u);
  EXPECT_EQ(ReadU32(0x410C54), kLsn);
  int drawn = 0;
  std::vector<int> shown;
  std::int32_t r = 0;
  for (int i = 0; i < 200 && r == 0; ++i) {
    const FrameOut f = Frame();
    r = f.r;
    const int p = ShownPicture(f.gif);
    if (p >= 0) ++drawn;
    if (p >= 0 && (shown.empty() || shown.back() != p)) shown.push_back(p);
    if (r == 0) EXPECT_EQ(ReadU32(kRequest + 24), static_cast<std::uint32_t>(drawn));
  }
  EXPECT_EQ(r, 1);
  std::vector<int> expected;
  for (int c = 0; c < 3; ++c)
    for (int p = 0; p < 3; ++p) expected.push_back(Red(c, p));
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(Player(), 0u);
  EXPECT_EQ(MovieStep(kRequest, 0), -1) << "no movie open";
  EXPECT_EQ(sce::GsFrameState::Instance().bad_chains, 0u);
  // The reads: the header sector, then each chunk at the sector after the previous one.
  ASSERT_GE(drive_.reads.size(), 4u);
  EXPECT_EQ(drive_.reads[0].lsn, kLsn);
  EXPECT_EQ(drive_.reads[0].count, 1u);
  EXPECT_EQ(drive_.reads[1].lsn, kLsn + 1);
  EXPECT_EQ(drive_.reads[1].count, size0 / 2048);
  EXPECT_EQ(drive_.reads[2].lsn, kLsn + 1 + drive_.reads[1].count);
  EXPECT_EQ(drive_.reads[2].count, size1 / 2048);
  EXPECT_EQ(drive_.reads[3].lsn, drive_.reads[2].lsn + drive_.reads[2].count);
}

// One frame's upload chain for a 64 x 32 picture at offset (3, -2): the
// set-up, then per column the transfer into the strip texture at block 8960,
// the column's 16 x 32 pixels from the picture buffer, and its sprite. In
// 12.4 fixed point X0 = (3 + (640 - 64) / 2 + 16 i) * 16 + 0x6C00 =
// 32304 + 256 i and Y0 = (-2 + (448 - 32) / 2) * 16 + 0x7200 = 32480.
TEST_F(MoviePlayer, ThePictureIsUploadedAndDrawnInColumnStrips) {
  PlantMovie({{Stream(0, 2)}, {Stream(1, 2)}});
  Open(3, -2);
  FrameOut f;
  for (int i = 0; i < 20 && ShownPicture(f.gif) < 0; ++i) f = Frame();
  ASSERT_EQ(ShownPicture(f.gif), Red(0, 0));
  const std::uint32_t picture = ReadU32(Player() + 92);
  EXPECT_EQ(picture, kWorkArea + 16576 + 2 * 0x180000 + 0x13B800);
  // The chain is built in the packet buffer behind the picture buffer: a cnt
  // tag over the set-up, the first column's transfer registers and its image
  // tag (4 + 5 + 1 quadwords).
  EXPECT_EQ(ReadU32(Player() + 96), picture + 0x118000);
  EXPECT_EQ(ReadU64(picture + 0x118000), 0x10000000ull | 10);

  std::vector<std::pair<std::uint32_t, std::uint64_t>> expected = {
      {0x47, 13}, {0x42, 0x8000000044ull}, {0x14, 0}};
  for (std::uint64_t i = 0; i < 4; ++i) {
    const std::uint64_t x0 = 32304 + 256 * i, y0 = 32480;
    test::Append(expected, {{0x50, 0x0001230000010000ull},  // destination 8960, width 1; source width 1
                      {0x51, 0},
                      {0x52, 16 | 32ull << 32},
                      {0x53, 0},
                      {0x3F, 0},
                      {0x06, 8960 | 0x20000006A8004000ull},
                      {0x00, 0x156},
                      {0x01, 0x80808080u},
                      {0x03, 0},
                      {0x05, x0 | y0 << 16},
                      {0x03, 256 | 512ull << 16},
                      {0x05, (x0 + 256) | (y0 + 512) << 16}});
  }
  const std::vector<test::GifRecord> records = test::DecodeGifList(f.gif);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> writes = test::GifRegisterWrites(records);
  for (auto& w : writes)
    if (w.first == 0x3F) w.second = 0;
  EXPECT_EQ(writes, expected);

  // The images: 32 rows of 16 pixels per column, column i from picture + 2048 i
  // (two macroblocks of 1024 bytes per column).
  std::vector<const test::GifRecord*> images;
  for (const auto& r : records)
    if (r.kind == test::GifRecord::kImage) images.push_back(&r);
  ASSERT_EQ(images.size(), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(images[i]->image_bytes, 2048u);
    const std::vector<std::uint8_t> column = ReadBytes(picture + 2048 * i, 2048);
    EXPECT_TRUE(std::equal(column.begin(), column.end(), f.gif.begin() + static_cast<std::ptrdiff_t>(images[i]->offset)))
        << i;
  }
  // Only the last tag ends the packet among the set-up and transfer tags; each
  // sprite's register list carries the end bit.
  int eop_tags = 0;
  for (const auto& r : records)
    if (r.kind == test::GifRecord::kTag && r.eop) {
      ++eop_tags;
      EXPECT_EQ(r.flg, 1u);
      EXPECT_EQ(r.nreg, 5u);
      EXPECT_EQ(r.regs, 0x53531u);
    }
  EXPECT_EQ(eop_tags, 4);
  EXPECT_EQ(sce::GsFrameState::Instance().bad_chains, 0u);
  // The end tag counts the last sprite's quadwords and no more: 4 of set-up,
  // then per column 5 + 1 + 128 of transfer and 4 + 1 + 3 of sprite.
  EXPECT_EQ(f.gif.size(), (4u + 4u * (5 + 1 + 128 + 4 + 1 + 3)) * 16);
}

// A caller's picture buffer is used as it is and none is taken from the
// work area; a 640 x 448 picture fills the screen from (0, 0) in 40 strips,
// each from its own column of macroblocks (every macroblock a level of its own).
TEST_F(MoviePlayer, AFullScreenPictureInACallersBufferStartsAtTheScreenCorner) {
  const std::vector<std::uint8_t> blocks = test::MakeMpeg2IntraStream(640, 448, 1, [](int, int plane, int bx, int by) {
    return plane == 0 ? static_cast<std::uint8_t>(16 + ((bx / 2) * 7 + (by / 2) * 3) % 200) : std::uint8_t{128};
  });
  PlantMovie({{blocks}, {Stream(1, 1, 640, 448)}});
  WriteU32(kRequest + 0, static_cast<std::uint32_t>(kMovie));
  WriteU32(kRequest + 4, 0);
  WriteU32(kRequest + 8, 0);
  WriteU32(kRequest + 28, kWorkArea);
  WriteU32(kRequest + 32, 0x1800000);
  OpenMovie(kRequest);
  EXPECT_EQ(ReadU32(Player() + 92), 0x1800000u);
  EXPECT_EQ(ReadU32(Player() + 96), kWorkArea + 16576 + 2 * 0x180000 + 0x13B800) << "no picture block taken";
  FrameOut f;
  for (int i = 0; i < 20 && ShownPicture(f.gif) < 0; ++i) f = Frame();
  const std::vector<test::GifRecord> records = test::DecodeGifList(f.gif);
  std::vector<std::uint64_t> xyz;
  for (const auto& w : test::GifRegisterWrites(records))
    if (w.first == 0x05) xyz.push_back(w.second);
  ASSERT_EQ(xyz.size(), 80u);
  // Column 39's strip comes from its 28 macroblocks at picture + 39 * 28 * 1024.
  const std::uint32_t picture = 0x1800000;
  const test::GifRecord* last = nullptr;
  for (const auto& r : records)
    if (r.kind == test::GifRecord::kImage) last = &r;
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(last->image_bytes, 28u * 1024u);
  const std::vector<std::uint8_t> column = ReadBytes(picture + 39 * 28 * 1024, 28 * 1024);
  EXPECT_TRUE(std::equal(column.begin(), column.end(), f.gif.begin() + static_cast<std::ptrdiff_t>(last->offset)));
  EXPECT_EQ(xyz[0], 0x6C00u | 0x7200ull << 16);
  EXPECT_EQ(xyz[1], (0x6C00u + 256) | (0x7200ull + 448 * 16) << 16);
  EXPECT_EQ(xyz[78], (0x6C00u + 39 * 256) | 0x7200ull << 16);
  EXPECT_EQ(test::CountLogLines("more columns"), 0) << "40 columns of 28 macroblocks fill the buffer exactly";
}

// Pictures of odd sizes shorter than one macroblock row: the centring
// truncates ((640 - w) / 2, (448 - h) / 2), w / 16 strips are drawn (one for
// a width of 31, whose sprite alone ends the packet), and with h / 16 = 0
// macroblock rows per column every strip takes its 4 * h quadwords from the
// start of the picture buffer.
TEST_F(MoviePlayer, APictureShorterThanAMacroblockRowIsCentredAndDrawnFromItsStart) {
  const struct {
    int w, h;
    std::uint64_t x0, y0;  // 12.4: ((640 - w) / 2) * 16 + 0x6C00, ((448 - h) / 2) * 16 + 0x7200
  } cases[] = {{49, 7, 295 * 16 + 0x6C00, 220 * 16 + 0x7200}, {31, 1, 304 * 16 + 0x6C00, 223 * 16 + 0x7200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    PlantMovie({{Stream(0, 2, c.w, c.h)}, {Stream(1, 2, c.w, c.h)}});
    Open();
    FrameOut f;
    for (int i = 0; i < 20 && ShownPicture(f.gif) < 0; ++i) f = Frame();
    ASSERT_EQ(ShownPicture(f.gif), Red(0, 0));
    const std::uint32_t picture = ReadU32(Player() + 92);
    const std::vector<std::uint8_t> start = ReadBytes(picture, 64 * static_cast<std::uint32_t>(c.h));
    const std::vector<test::GifRecord> records = test::DecodeGifList(f.gif);
    int images = 0, eop_tags = 0;
    for (const auto& r : records) {
      if (r.kind == test::GifRecord::kImage) {
        ++images;
        ASSERT_EQ(r.image_bytes, start.size());
        EXPECT_TRUE(std::equal(start.begin(), start.end(), f.gif.begin() + static_cast<std::ptrdiff_t>(r.offset)));
      }
      if (r.kind == test::GifRecord::kTag && r.eop) {
        ++eop_tags;
        EXPECT_EQ(r.flg, 1u) << "only the sprites' register lists end the packet";
      }
    }
    EXPECT_EQ(images, c.w / 16);
    EXPECT_EQ(eop_tags, c.w / 16);
    std::vector<std::uint64_t> xyz, trxreg;
    for (const auto& w : test::GifRegisterWrites(records)) {
      if (w.first == 0x05) xyz.push_back(w.second);
      if (w.first == 0x52) trxreg.push_back(w.second);
    }
    ASSERT_EQ(xyz.size(), 2u * static_cast<std::size_t>(c.w / 16));
    for (std::size_t i = 0; i < xyz.size() / 2; ++i) {
      EXPECT_EQ(trxreg[i], 16 | static_cast<std::uint64_t>(c.h) << 32);
      EXPECT_EQ(xyz[2 * i], (c.x0 + 256 * i) | c.y0 << 16);
      EXPECT_EQ(xyz[2 * i + 1], (c.x0 + 256 * i + 256) | (c.y0 + 16 * static_cast<std::uint64_t>(c.h)) << 16);
    }
    StoreMovieClosed();
  }
}

// The sound: blocks 0 and 1 of the first chunk fill both ring halves and the
// PCM input starts over both; each time the driver reports that the other
// half plays, the next block goes into the half that does not: the rest of
// the chunk, then the next chunk's first block, and in the last chunk
// silence once its blocks are used up.
TEST_F(MoviePlayer, TheSoundRingIsRefilledHalfByHalf) {
  PlantMovie({{Stream(0, 6), 3}, {Stream(1, 6), 2}});
  Open();
  PlayingHalf(0);
  RunUntilState(3);
  EXPECT_TRUE(RingHalfIs(0, SoundByte(0, 0)));
  EXPECT_TRUE(RingHalfIs(1, SoundByte(0, 1)));
  EXPECT_EQ(ReadU32(kSoundBlock + 4), 1u) << "PCM input running";
  EXPECT_EQ(ReadU32(kSoundBlock + 8), kRing);
  EXPECT_EQ(ReadU32(kSoundBlock + 12), 0x4000u);
  // The PCM input starts over both halves: the last command queued is the
  // SPU transfer from the ring to SPU address 0 of 2 x 0x4000 bytes.
  const std::uint32_t command = QueuedCommand(20);
  EXPECT_EQ(ReadU32(command + 0), 10u) << "an SPU transfer";
  EXPECT_EQ(ReadU32(command + 4), kRing);
  EXPECT_EQ(ReadU32(command + 8), 0u);
  EXPECT_EQ(ReadU32(command + 12), 0x8000u);
  EXPECT_EQ(ReadU32(kSoundBlock + 36), ReadU32(command + 16)) << "the SPU transfer's id";
  EXPECT_EQ(ReadU32(kSoundBlock + 0), 24575u) << "full level at once";

  const struct {
    std::uint32_t playing;
    std::uint8_t half0, half1;
  } steps[] = {
      {1, SoundByte(0, 2), SoundByte(0, 1)},  // half 1 plays: the chunk's block 2 into half 0
      {1, SoundByte(0, 2), SoundByte(0, 1)},  // still half 1: nothing new
      {0, SoundByte(0, 2), SoundByte(1, 0)},  // the first chunk is used up: the second one's block 0
      {1, SoundByte(1, 1), SoundByte(1, 0)},  // then its block 1
  };
  for (const auto& s : steps) {
    PlayingHalf(s.playing);
    ASSERT_EQ(Frame().r, 0);
    ASSERT_EQ(State(), 3u);
    EXPECT_TRUE(RingHalfIs(0, s.half0)) << s.playing;
    EXPECT_TRUE(RingHalfIs(1, s.half1)) << s.playing;
  }
  // The last chunk plays: its two blocks are used, silence follows.
  RunUntilState(4);
  PlayingHalf(0);
  ASSERT_EQ(Frame().r, 0);
  EXPECT_TRUE(RingHalfIs(0, SoundByte(1, 1)));
  EXPECT_TRUE(RingHalfIs(1, 0));
  const auto [shown, r] = PlayToEnd();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(ReadU32(kSoundBlock + 4), 0u) << "the PCM input is stopped";
  EXPECT_EQ(ReadU32(kSoundBlock + 12), 0u) << "the sound has ended";
}

// A chunk's sound offset counts rounded down to a multiple of 16: an offset
// 15 bytes past its blocks still sends them whole.
TEST_F(MoviePlayer, TheSoundOffsetIsRoundedDownTo16) {
  PlantMovie({{Stream(0, 6), 3}, {Stream(1, 6), 2}});
  std::vector<std::uint8_t> file = movie_file_;
  std::uint32_t offset;
  std::memcpy(&offset, file.data() + 2048 + 8, 4);
  offset += 15;
  std::memcpy(file.data() + 2048 + 8, &offset, 4);
  drive_.PutBytes(kLsn, file);
  Open();
  PlayingHalf(0);
  RunUntilState(3);
  EXPECT_TRUE(RingHalfIs(0, SoundByte(0, 0)));
  EXPECT_TRUE(RingHalfIs(1, SoundByte(0, 1)));
}

// A movie without sound never sends a block nor starts the PCM input.
TEST_F(MoviePlayer, AMovieWithoutSoundLeavesTheRingAlone) {
  WriteU32(kEntry + 4, 1);
  PlantMovie({{Stream(0, 2), 2}, {Stream(1, 2), 2}});
  // Sound fields that would pass the read buffers are never looked at.
  std::uint32_t chunk0_size;
  std::memcpy(&chunk0_size, movie_file_.data(), 4);
  std::vector<std::uint8_t> file = movie_file_;
  const std::uint32_t past_end = 0x180000;
  for (const std::uint32_t chunk : {2048u, 2048 + chunk0_size}) std::memcpy(file.data() + chunk + 8, &past_end, 4);
  drive_.PutBytes(kLsn, file);
  std::memset(sce::IopRam::Instance().Data() + kRing, 0xEE, 0x8000);
  Open();
  EXPECT_EQ(ReadU32(kRequest + 12), 1u);
  EXPECT_EQ(ReadF32(kRequest + 16), 0.0f);
  PlayingHalf(1);
  const auto [shown, r] = PlayToEnd();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(shown.size(), 4u);
  EXPECT_TRUE(RingHalfIs(0, 0xEE));
  EXPECT_TRUE(RingHalfIs(1, 0xEE));
  EXPECT_EQ(ReadU32(kSoundBlock + 4), 0u);
  EXPECT_EQ(ReadU32(kSoundBlock + 8), 0u);
}

// Without a ring in stream channel 0 no block is sent and the PCM input
// is not started; the movie's pictures still play to the end.
TEST_F(MoviePlayer, WithoutARingTheMoviePlaysWithoutItsSound) {
  WriteU32(0x353BF8, 0);
  PlantMovie({{Stream(0, 2), 2}, {Stream(1, 2), 2}});
  Open();
  PlayingHalf(1);
  RunUntilState(3);
  EXPECT_EQ(ReadU32(kSoundBlock + 4), 0u) << "the PCM input not started";
  EXPECT_EQ(ReadU32(kSoundBlock + 8), 0u);
  const auto [shown, r] = PlayToEnd();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(shown, (std::vector<int>{Red(0, 1), Red(1, 0), Red(1, 1)})) << "after the first, shown as playback began";
}

// Skips: in states 0-2 the movie ends at once with -1 and draws nothing; in
// the playing state a fade of 0 leaves the playing states in the frame of the
// skip (nothing more is drawn), a longer fade keeps drawing until the ending
// timer (0.25 a frame in state 3, 0.125 in state 4) reaches it, and the level
// fades to 0 over it.
TEST_F(MoviePlayer, SkipsEndTheMovieWithMinusOneAndDrawNoMore) {
  const struct {
    const char* name;
    std::uint32_t state;  // the state the skip arrives in
    float fade;
    int frames_drawn_from_skip;
    int frames_to_end;  // from the skip's frame on
    bool no_sound = false;
  } cases[] = {
      {"header read", 0, 1.0f, 0, 1},
      {"chunk 0 read", 1, 1.0f, 0, 1},
      {"decoder start", 2, 1.0f, 0, 1},
      // The skip's frame ends the playing state; three drain frames (1.0 a
      // frame until past 2.0), then the close: 5 frames.
      {"playing, no fade", 3, 0.0f, 0, 5},
      // One more frame drawn before the ending timer (0.25 a frame) reaches 0.5.
      {"playing, fade of two frames", 3, 0.5f, 1, 6},
      {"playing without sound, fade of two frames", 3, 0.5f, 1, 6, true},
      // The last chunk's ending step (0.125) is not the playing state's:
      // three more frames drawn before the timer reaches 0.5.
      {"last chunk without sound, fade of four frames", 4, 0.5f, 3, 8, true},
      {"last chunk, fade of four frames", 4, 0.5f, 3, 8},
  };
  WriteF32(0x40FF90, 0.125f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kEntry + 4, c.no_sound ? 1 : 0);
    WriteU32(kSoundBlock + 20, 0);
    WriteF32(kSoundBlock + 32, 0.0f);
    PlantMovie({{Stream(0, 6), 2}, {Stream(1, 6), 2}});
    Open();
    PlayingHalf(0);
    if (c.state >= 3) {
      RunUntilState(c.state);
      ASSERT_EQ(Frame().r, 0);  // a picture is up
    } else {
      for (int i = 0; i < 10 && State() != c.state; ++i) Frame();
      ASSERT_EQ(State(), c.state);
    }
    WriteF32(kRequest + 20, c.fade);
    int drawn = 0, frames = 0;
    std::int32_t r = 0;
    for (; frames < 30 && r == 0; ++frames) {
      const FrameOut f = Frame(1);
      r = f.r;
      if (f.gif.empty()) continue;
      ++drawn;
      // While the fade runs the strips stay opaque: RGBAQ alpha 128.
      for (const auto& w : test::GifRegisterWrites(test::DecodeGifList(f.gif)))
        if (w.first == 0x01) EXPECT_EQ(w.second, 0x80808080u);
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(drawn, c.frames_drawn_from_skip);
    EXPECT_EQ(frames, c.frames_to_end);
    if (c.state >= 3 && c.fade > 0.0f) {
      // The level fades to 0 over the skip's time: always in state 3, in
      // state 4 only for a movie with sound.
      const bool fades = c.state == 3 || !c.no_sound;
      EXPECT_EQ(ReadF32(kSoundBlock + 32), fades ? 0.5f : 0.0f);
      if (fades) EXPECT_EQ(ReadU32(kSoundBlock + 24), 0u) << "faded to level 0";
    }
    EXPECT_EQ(Player(), 0u);
    EXPECT_EQ(ReadU32(0x410C58), 0u);
    // The closed player's record stays in the work area: state 7, ending.
    EXPECT_EQ(ReadU32(kWorkArea + 144), 7u);
    EXPECT_EQ(ReadU32(kWorkArea + 160), 1u);
  }
}

// A PCM input transfer still running while the header or the first chunk is
// read in (states 1 and 2) is stopped, with an SPU transfer of zeros, and
// the movie goes on to play.
TEST_F(MoviePlayer, AStillRunningPcmInputIsStoppedBeforePlaybackStarts) {
  const std::uint32_t control = ReadU32(0x4117FC);
  for (const std::uint32_t state : {1u, 2u}) {
    SCOPED_TRACE(state);
    PlantMovie({{Stream(0, 2), 2}, {Stream(1, 2), 2}});
    Open();
    PlayingHalf(0);
    for (int i = 0; i < 20 && State() != state; ++i) ASSERT_EQ(Frame().r, 0);
    ASSERT_EQ(State(), state);
    WriteU32(kSoundBlock + 4, 1);
    WriteU32(kSoundBlock + 36, 0);
    const std::uint32_t before = ReadU32(control + 20);
    ASSERT_EQ(Frame(0, 0).r, 0);
    EXPECT_EQ(ReadU32(kSoundBlock + 4), 0u);
    EXPECT_EQ(ReadU32(control + 20), before + 20) << "one SPU transfer queued";
    EXPECT_NE(ReadU32(kSoundBlock + 36), 0u) << "its id kept";
    RunUntilState(3);
    EXPECT_EQ(ReadU32(kSoundBlock + 4), 1u) << "the movie's own sound runs";
    const auto [shown, r] = PlayToEnd();
    EXPECT_EQ(r, 1);
  }
}

// The frame in which a skip's fade ends leaves the playing state: in the
// playing state its work ends there, the half due is left for the drain; in
// the last chunk it still refills that half (the chunk's next block).
TEST_F(MoviePlayer, TheFrameThatEndsAFadeRefillsTheRingOnlyInTheLastChunk) {
  for (const std::uint32_t state : {3u, 4u}) {
    SCOPED_TRACE(state);
    PlantMovie({{Stream(0, 6), 3}, {Stream(1, 6), 3}});
    Open();
    PlayingHalf(0);
    RunUntilState(state);
    ASSERT_EQ(ReadU32(Player() + 120), 1u) << "the first chunk's sound plays";
    ASSERT_EQ(ReadU32(Player() + 116), 1u);
    WriteF32(kRequest + 20, 0.0f);
    PlayingHalf(1);  // half 0 is due
    ASSERT_EQ(Frame(1).r, 0);
    ASSERT_EQ(State(), 5u);
    EXPECT_TRUE(RingHalfIs(0, state == 3 ? SoundByte(0, 0) : SoundByte(0, 2)));
  }
}

// A later chunk whose video passes its buffer, met first by the video (the
// sound still in the chunk before, or no sound): the movie ends as a skip
// does, after the first chunk's pictures.
TEST_F(MoviePlayer, ALaterChunkOutOfRangeMetByTheVideoEndsTheMovieAsASkip) {
  for (const bool sound : {true, false}) {
    SCOPED_TRACE(sound);
    WriteU32(kEntry + 4, sound ? 0 : 1);
    PlantMovie({{Stream(0, 2), 4}, {Stream(1, 2), 2}});
    std::uint32_t chunk0_size;
    std::memcpy(&chunk0_size, movie_file_.data(), 4);
    std::vector<std::uint8_t> file = movie_file_;
    const std::uint32_t past = 0x7FFFFFFF;
    std::memcpy(file.data() + 2048 + chunk0_size + 4, &past, 4);
    drive_.PutBytes(kLsn, file);
    Open();
    PlayingHalf(0);  // the ring is not refilled: the sound stays in the first chunk
    const auto [shown, r] = PlayToEnd();
    EXPECT_EQ(r, -1);
    EXPECT_EQ(shown, (std::vector<int>{Red(0, 0), Red(0, 1)}));
    EXPECT_EQ(Player(), 0u);
  }
}

// Every way into the drain while a skip's long fade still runs starts the
// drain's timer from 0: the end of the last chunk's video, the next chunk
// late for the video, or late for the sound. The drain then takes its three
// frames (1.0 a frame until past 2.0), filling each half due with silence,
// and the close one more.
TEST_F(MoviePlayer, TheDrainStartsItsTimerFromZeroWhileAFadeRuns) {
  const struct {
    const char* name;
    std::vector<TestChunk> chunks;
    std::uint32_t state;
    bool sound_late;
  } cases[] = {
      {"last chunk's video ends", {{Stream(0, 3), 2}}, 4, false},
      {"next chunk late for the video", {{Stream(0, 2), 2}, {Stream(1, 2), 2}}, 3, false},
      {"next chunk late for the sound", {{Stream(0, 6), 2}, {Stream(1, 2), 2}}, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlantMovie(c.chunks);
    Open();
    PlayingHalf(0);
    RunUntilState(c.state);
    WriteF32(kRequest + 20, 10.0f);
    ASSERT_EQ(Frame(1, 0).r, 0);
    ASSERT_GT(ReadF32(Player() + 164), 0.0f) << "the fade runs";
    if (c.sound_late) PlayingHalf(1);
    for (int i = 0; i < 20 && State() != 5; ++i) ASSERT_EQ(Frame(1, 0).r, 0);
    ASSERT_EQ(State(), 5u);
    EXPECT_EQ(ReadF32(Player() + 164), 0.0f);
    int frames = 0;
    std::int32_t r = 0;
    for (; frames < 20 && r == 0; ++frames) {
      // In the drain's first two frames the half next to fill is due.
      if (frames < 2) PlayingHalf(ReadU32(Player() + 112) ^ 1);
      r = Frame().r;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(frames, 4);
    EXPECT_TRUE(RingHalfIs(0, 0) && RingHalfIs(1, 0)) << "the drain fills the ring with silence";
  }
}

// The close after the drain: with the PCM input still running and the
// driver's half query valid it waits while its timer (1.0 a frame) is below
// 2.0; otherwise it closes at once. Either way the sound's half size becomes
// 0 and a movie that played to its end answers 1.
TEST_F(MoviePlayer, TheCloseWaitsForARunningPcmInputUntilItsTimerReachesTwo) {
  const struct {
    const char* name;
    bool running;
    std::uint32_t half;
    int frames;
  } cases[] = {
      {"PCM input stopped", false, 0, 1},
      {"PCM input still running", true, 0, 2},
      {"running, half query not valid", true, 0xFFFFFFFFu, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlantMovie({{Stream(0, 2), 2}});
    Open();
    PlayingHalf(0);
    RunUntilState(6, 80);
    if (c.running) WriteU32(kSoundBlock + 4, 1);
    PlayingHalf(c.half);
    int frames = 0;
    std::int32_t r = 0;
    for (; frames < 10 && r == 0; ++frames) r = Frame().r;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(ReadU32(kSoundBlock + 12), 0u);
  }
}

// A CD queue full when the player queues its next read: the header, the
// first chunk, the next chunk as the decoder starts, or the chunk after at a
// chunk switch. The movie ends as a skip does (-1) with one log line, also
// while other reads wait in the queue.
TEST_F(MoviePlayer, AFullCdQueueEndsTheMovieAsASkip) {
  const struct {
    const char* name;
    std::uint32_t state;  // the state whose read finds the queue full
    bool at_switch;       // playing, up to the switch to chunk 1
  } cases[] = {
      {"header", 0, false},
      {"first chunk", 1, false},
      {"next chunk at the decoder's start", 2, false},
      {"chunk after at the switch", 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlantMovie({{Stream(0, 2), 2}, {Stream(1, 2), 2}, {Stream(2, 2), 2}});
    Open();
    PlayingHalf(0);
    for (int i = 0; i < 20 && State() != c.state; ++i) ASSERT_EQ(Frame().r, 0);
    ASSERT_EQ(State(), c.state);
    // The reads in flight end first, then other reads fill the queue.
    for (int i = 0; i < 50 && GetCdQueueDoneTicket(0) < ReadU32(Player() + 140); ++i) ServiceCdLoader();
    ASSERT_GE(GetCdQueueDoneTicket(0), ReadU32(Player() + 140));
    const std::uint32_t ticket = ReadU32(Player() + 140);
    int queued = 0;
    while (queued < 100 && QueueCdRead(0, static_cast<std::int32_t>(kLsn), 0, 0x1F00000, 0, 1, -1) != 0xFFFFFFFFu)
      ++queued;
    ASSERT_LT(queued, 100);
    std::int32_t r = 0;
    bool switched = false;
    for (int i = 0; i < 60 && r == 0; ++i) {
      r = Frame(0, 0).r;
      if (r == 0 && ReadU32(Player() + 104) == 0) switched = true;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(switched, c.at_switch) << "the video reached chunk 1 first";
    EXPECT_EQ(ReadU32(kWorkArea + 140), ticket) << "no ticket taken from the full queue";
    EXPECT_EQ(Player(), 0u);
    // The queue drains for the next case.
    for (int i = 0; i < 400; ++i) ServiceCdLoader();
  }
  EXPECT_EQ(test::CountLogLines("the CD queue is full"), 1);
}

// A chunk cut in the middle of a picture loses that picture; the next chunk
// plays on. A chunk of garbage shows nothing and the movie still ends.
TEST_F(MoviePlayer, ACutOrDamagedChunkLosesItsPicturesAndTheMovieGoesOn) {
  std::vector<std::uint8_t> cut = Stream(0, 3);
  cut.resize(PictureStart(cut, 2) + 40);
  std::vector<std::uint8_t> garbage(3000);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const struct {
    const char* name;
    std::vector<TestChunk> chunks;
    std::vector<int> shown;
  } cases[] = {
      {"cut in picture 2", {{cut}, {Stream(1, 3)}}, {Red(0, 0), Red(0, 1), Red(1, 0), Red(1, 1), Red(1, 2)}},
      {"garbage in the middle", {{Stream(0, 2)}, {garbage}, {Stream(2, 2)}}, {Red(0, 0), Red(0, 1), Red(2, 0), Red(2, 1)}},
      {"garbage at the end", {{Stream(0, 2)}, {garbage}}, {Red(0, 0), Red(0, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlantMovie(c.chunks);
    Open();
    const auto [shown, r] = PlayToEnd();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(shown, c.shown);
  }
}

// A movie of one chunk plays it as the last one.
TEST_F(MoviePlayer, AMovieOfOneChunkPlaysAndEnds) {
  PlantMovie({{Stream(0, 3)}});
  Open();
  const auto [shown, r] = PlayToEnd();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(shown, (std::vector<int>{Red(0, 0), Red(0, 1), Red(0, 2)}));
  EXPECT_EQ(drive_.reads.size(), 2u) << "the header and the one chunk";
}

// A chunk whose next chunk's read has not finished when its video ends: the
// movie ends (1) with the level fading to 0 over the float at 0x40FF8C.
TEST_F(MoviePlayer, ALateChunkEndsTheMovieWithAFade) {
  PlantMovie({{Stream(0, 2), 2}, {Stream(1, 2), 2}});
  Open();
  PlayingHalf(0);
  RunUntilState(3);
  std::vector<int> shown;
  std::int32_t r = 0;
  // The disc does not answer until the player has given up on the chunk.
  for (int i = 0; i < 40 && r == 0 && State() == 3; ++i) {
    const FrameOut f = Frame(0, 0);
    r = f.r;
    shown.push_back(ShownPicture(f.gif));
  }
  ASSERT_EQ(State(), 5u);
  EXPECT_EQ(ReadU32(kSoundBlock + 20), 1u) << "the level fades";
  EXPECT_EQ(ReadF32(kSoundBlock + 32), 0.75f);
  EXPECT_EQ(ReadS32(kSoundBlock + 24), 0);
  EXPECT_EQ(shown.back(), -1) << "nothing drawn once the movie ends";
  // The drain still waits for the read in flight before the work area goes.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Frame(0, 0).r, 0);
  EXPECT_EQ(State(), 5u);
  for (int i = 0; i < 40 && r == 0; ++i) r = Frame().r;
  EXPECT_EQ(r, 1);
  EXPECT_EQ(Player(), 0u);
}

// The sound's next chunk not read when the current one's blocks are used
// up: silence goes into the ring, the movie ends with the level fading to 0
// over the float at 0x40FF88.
TEST_F(MoviePlayer, ALateChunkForTheSoundEndsTheMovieWithSilence) {
  PlantMovie({{Stream(0, 6), 2}, {Stream(1, 2), 2}});
  Open();
  PlayingHalf(0);
  RunUntilState(3);
  PlayingHalf(1);  // half 1 plays: half 0 wants the chunk's block 2, which it lacks
  ASSERT_EQ(Frame(0, 0).r, 0);
  EXPECT_EQ(State(), 5u);
  EXPECT_TRUE(RingHalfIs(0, 0)) << "silence";
  EXPECT_TRUE(RingHalfIs(1, SoundByte(0, 1)));
  EXPECT_EQ(ReadU32(kSoundBlock + 20), 1u);
  EXPECT_EQ(ReadF32(kSoundBlock + 32), 0.5f);
  std::int32_t r = 0;
  for (int i = 0; i < 20 && r == 0; ++i) r = Frame().r;
  EXPECT_EQ(r, 1);
}

// Out-of-range values from the disc end the movie as a skip does (-1), with
// one log line, and never hang.
struct BadValue {
  const char* name;
  std::int32_t movie;             // the request's movie number
  std::uint32_t address_in_file;  // byte of the movie file to overwrite, or ~0 for the table
  std::uint32_t value;
  const char* log;
};

class MoviePlayerBadValues : public MoviePlayer, public ::testing::WithParamInterface<BadValue> {};

TEST_P(MoviePlayerBadValues, EndTheMovieWithOneLogLine) {
  const BadValue& c = GetParam();
  PlantMovie({{Stream(0, 2), 2}, {Stream(1, 2), 2}, {Stream(2, 2), 2}});
  std::uint32_t chunk0_size;
  std::memcpy(&chunk0_size, movie_file_.data(), 4);
  const std::uint32_t chunk1 = 2048 + chunk0_size;
  if (c.address_in_file == 0xFFFFFFFFu) {
    WriteU32(kEntry + 0, c.value);
  } else {
    const std::uint32_t at = c.address_in_file >= 0x10000000 ? chunk1 + (c.address_in_file & 0xFF) : c.address_in_file;
    std::vector<std::uint8_t> file = movie_file_;
    std::memcpy(file.data() + at, &c.value, 4);
    drive_.PutBytes(kLsn, file);
  }
  WriteU32(kRequest + 0, static_cast<std::uint32_t>(c.movie));
  WriteU32(kRequest + 28, kWorkArea);
  WriteU32(kRequest + 12, 2);  // left by an earlier movie
  WriteF32(kRequest + 16, 0.5f);
  WriteF32(kRequest + 20, 2.5f);
  WriteU32(kRequest + 24, 9);
  OpenMovie(kRequest);
  // A movie refused at the open has no sound; the others have their entry's.
  const bool refused = std::string(c.log) == "outside the movie table";
  EXPECT_EQ(ReadU32(kRequest + 12), refused ? 1u : 0u);
  EXPECT_EQ(ReadF32(kRequest + 16), refused ? 0.0f : 1.0f);
  EXPECT_EQ(ReadF32(kRequest + 20), 0.0f);
  EXPECT_EQ(ReadU32(kRequest + 24), 0u);
  PlayingHalf(0);
  std::int32_t r = 0;
  for (int i = 0; i < 60 && r == 0; ++i) {
    PlayingHalf(static_cast<std::uint32_t>(i & 1));
    r = Frame().r;
  }
  EXPECT_EQ(r, -1);
  EXPECT_EQ(Player(), 0u);
  EXPECT_EQ(test::CountLogLines(c.log), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Disc, MoviePlayerBadValues,
    ::testing::Values(BadValue{"movie number past the table", 34, 0xFFFFFFFFu, 9, "outside the movie table"},
                      BadValue{"negative movie number", -1, 0xFFFFFFFFu, 9, "outside the movie table"},
                      BadValue{"file id past the file table", 5, 0xFFFFFFFFu, 57, "outside the movie table"},
                      BadValue{"negative file id", 5, 0xFFFFFFFFu, 0xFFFFFFFFu, "outside the movie table"},
                      BadValue{"first chunk larger than its buffer", 5, 0, 0x180800, "read buffer"},
                      BadValue{"next chunk larger than its buffer", 5, 2048, 0x180800, "read buffer"},
                      BadValue{"video longer than the buffer", 5, 2048 + 4, 0x17FFF1, "read buffer"},
                      BadValue{"sound past the buffer", 5, 2048 + 12, 0x180000, "read buffer"},
                      BadValue{"a later chunk's video past the buffer", 5, 0x10000004, 0x7FFFFFFF,
                               "read buffer"}),
    [](const ::testing::TestParamInfo<BadValue>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The level: refused outside 0..1; set at once with no time (level x the
// scale at 0x40FF9C, truncated to an integer); otherwise a fade whose step
// mixes level and target, ((duration - elapsed) x level + elapsed x target)
// / duration, with the FPU's operations.
TEST_F(MoviePlayer, SoundLevelAndFadeFollowTheFpuRules) {
  EXPECT_EQ(SetMovieSoundLevel(1.5f, 0.0f, kSoundBlock), -1);
  EXPECT_EQ(SetMovieSoundLevel(-0.25f, 0.0f, kSoundBlock), -1);
  ASSERT_EQ(SetMovieSoundLevel(0.5f, 0.0f, kSoundBlock), 0);
  EXPECT_EQ(ReadS32(kSoundBlock + 0), 12287) << "0.5 x 24575 = 12287.5, truncated";
  EXPECT_EQ(ReadS32(kSoundBlock + 24), 12287);
  EXPECT_EQ(ReadU32(kSoundBlock + 20), 0u);
  // The PCM input gets 0.5 x 255 = 127.5 as a byte, 127, on both sides.
  EXPECT_EQ(PcmVolume(QueuedCommand(12)), std::make_pair(Curve(127), Curve(127)));

  // One step from level 16777215 toward 3 at elapsed 0.3 of 1.0 s:
  // (1 - 0.3) x 16777215 = 11744050 (rounded), 0.3 x 3 = 0.90000004; the
  // FPU add drops the small operand's bits below the large one's last place
  // and gives 11744050, where plain single precision rounds up to 11744051.
  WriteU32(kSoundBlock + 0, 16777215);
  WriteU32(kSoundBlock + 24, 3);
  WriteU32(kSoundBlock + 20, 1);
  WriteF32(kSoundBlock + 28, 0.3f);
  WriteF32(kSoundBlock + 32, 1.0f);
  StepMovieSoundFade();
  EXPECT_EQ(ReadS32(kSoundBlock + 0), 11744050);
  EXPECT_EQ(ReadU32(kSoundBlock + 20), 1u);
  // Elapsed grows by the float at 0x40FFA0 (1/60): 0.3 + 0.016666668 with
  // the FPU's alignment.
  EXPECT_EQ(ReadF32(kSoundBlock + 28), guest::FpuAdd(0.3f, 1.0f / 60));

  // A whole fade from 0x5FFF toward 0 over 0.05 s: it moves down step by
  // step, then past its duration it ends at its target.
  ASSERT_EQ(SetMovieSoundLevel(1.0f, 0.0f, kSoundBlock), 0);
  ASSERT_EQ(SetMovieSoundLevel(0.0f, 0.05f, kSoundBlock), 0);
  EXPECT_EQ(ReadU32(kSoundBlock + 20), 1u);
  EXPECT_EQ(ReadS32(kSoundBlock + 24), 0);
  EXPECT_EQ(ReadS32(kSoundBlock + 0), 24575) << "no change before the first step";
  std::vector<std::int32_t> levels;
  std::vector<std::pair<int, int>> volumes;
  for (int i = 0; i < 10 && ReadU32(kSoundBlock + 20) != 0; ++i) {
    const std::uint32_t before = QueuedBytes();
    StepMovieSoundFade();
    levels.push_back(ReadS32(kSoundBlock + 0));
    if (QueuedBytes() != before) volumes.push_back(PcmVolume(QueuedCommand(12)));
  }
  // Each mixing step sends level x 255 / 0x5FFF to the PCM input: 255,
  // 16383 x 255 / 24575 = 169.996 and 5460 x 255 / 24575 = 56.65, truncated;
  // the step that ends the fade sends nothing.
  EXPECT_EQ(volumes, (std::vector<std::pair<int, int>>{
                         {Curve(255), Curve(255)}, {Curve(169), Curve(169)}, {Curve(56), Curve(56)}}));
  EXPECT_EQ(ReadU32(kSoundBlock + 20), 0u) << "the fade ends";
  // Elapsed 0: unchanged; 1/60 of 0.05: two thirds of the level stay
  // (16383.33); 2/60: 0.05 - 0.033333335 = 0.016666665 of 0.05 of 16383 is
  // 5460.99, truncated; then elapsed (three FPU adds of 1/60) is past 0.05:
  // done, at the target.
  EXPECT_EQ(levels, (std::vector<std::int32_t>{24575, 16383, 5460, 0}));

  // Elapsed equal to the duration still mixes (to the target); only past it
  // does the fade end.
  WriteU32(kSoundBlock + 0, 1000);
  WriteU32(kSoundBlock + 24, 200);
  WriteU32(kSoundBlock + 20, 1);
  WriteF32(kSoundBlock + 28, 0.5f);
  WriteF32(kSoundBlock + 32, 0.5f);
  StepMovieSoundFade();
  EXPECT_EQ(ReadS32(kSoundBlock + 0), 200);
  EXPECT_EQ(ReadU32(kSoundBlock + 20), 1u);
  WriteU32(kSoundBlock + 0, 1000);
  StepMovieSoundFade();
  EXPECT_EQ(ReadU32(kSoundBlock + 20), 0u);
  EXPECT_EQ(ReadS32(kSoundBlock + 0), 200) << "the fade ends at its target";

  // A running fade is finished first: its target becomes the level.
  ASSERT_EQ(SetMovieSoundLevel(0.5f, 2.0f, kSoundBlock), 0);
  ASSERT_EQ(SetMovieSoundLevel(1.0f, 2.0f, kSoundBlock), 0);
  EXPECT_EQ(ReadS32(kSoundBlock + 0), 12287);
  EXPECT_EQ(ReadS32(kSoundBlock + 24), 24575);
  // A level set at once ends the running fade.
  ASSERT_EQ(SetMovieSoundLevel(0.0f, 0.0f, kSoundBlock), 0);
  EXPECT_EQ(ReadU32(kSoundBlock + 20), 0u);
  EXPECT_EQ(ReadS32(kSoundBlock + 0), 0);
}

// The reset at game start clears both sound blocks, sets EE timer 0 to count
// horizontal blanks and forgets the movie music.
TEST_F(MoviePlayer, ResetClearsBothSoundBlocks) {
  for (std::uint32_t a = 0x2BBCB8; a < 0x2BBD08; a += 4) WriteU32(a, 0x11111111);
  WriteU32(0x410C58, 2);
  const std::uint32_t before = QueuedBytes();
  ResetMoviePlayers();
  // The PCM input's volume set to 0 once per block.
  ASSERT_EQ(QueuedBytes(), before + 24);
  for (const std::uint32_t back : {24u, 12u}) EXPECT_EQ(PcmVolume(QueuedCommand(back)), std::make_pair(0, 0));
  for (const std::uint32_t block : {0x2BBCB8u, 0x2BBCE0u}) {
    for (std::uint32_t f = 0; f <= 20; f += 4) EXPECT_EQ(ReadU32(block + f), 0u) << f;
    EXPECT_EQ(ReadU32(block + 24), 0x11111111u) << "left as it was";
  }
  EXPECT_EQ(ReadU32(0x410C58), 0u);
  EXPECT_EQ(sce::EeRegisters::Instance().Peek(0x10000010), 131u);
}

// The music started with a movie: on channel p (bit 0 of the word that
// 0x410E90 points at) and the track on channel 2 for p = 1. Both channels are
// marked (+88); once playback has begun they are handed over at full level
// and unmarked; a movie that ends before that stops them. A movie of one
// chunk begins its playback in the last-chunk state.
TEST_F(MoviePlayer, MusicStartedWithTheMovieOutlivesItOnlyOncePlaybackBegan) {
  const struct {
    const char* name;
    bool skip_early;
    std::vector<TestChunk> chunks;
    std::uint32_t playing_state;
  } cases[] = {
      {"ended before playback", true, {{Stream(0, 4), 2}, {Stream(1, 2), 2}}, 3},
      {"played", false, {{Stream(0, 4), 2}, {Stream(1, 2), 2}}, 3},
      {"one chunk played", false, {{Stream(0, 4), 2}}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool skip_early = c.skip_early;
    StartMusicCase(3, 7, 3);  // p = 1; music entry 7, track 3 of stream file 2
    PlantMovie(c.chunks);
    Open();
    EXPECT_EQ(ReadU32(0x410C58), 1u);
    EXPECT_EQ(ReadU32(0x353BF8 + 148 * 1 + 88), 1u);
    EXPECT_EQ(ReadU32(0x353BF8 + 148 * 2 + 88), 1u);
    EXPECT_EQ(ReadU32(0x353BF8 + 148 * 4 + 88), 0u);
    // Queued: stop 1 and play entry 7 on 1, stop 2 and play track (2, 3) on 2.
    ASSERT_EQ(ReadU32(0x42CEB4), 4u);
    EXPECT_EQ(ReadU8(0x42CEBC + 8 * 1 + 0), 1);
    EXPECT_EQ(ReadU8(0x42CEBC + 8 * 1 + 1), 1);
    EXPECT_EQ(ReadU16(0x42CEBC + 8 * 1 + 2), 7);
    EXPECT_EQ(ReadU8(0x42CEBC + 8 * 3 + 0), 2);
    EXPECT_EQ(ReadU8(0x42CEBC + 8 * 3 + 1), 0);
    EXPECT_EQ(ReadU16(0x42CEBC + 8 * 3 + 2), 2);
    EXPECT_EQ(ReadU16(0x42CEBC + 8 * 3 + 4), 3);
    if (skip_early) {
      Frame();
      EXPECT_EQ(Frame(1).r, -1);
      EXPECT_EQ(ReadU32(0x410C58), 0u);
      EXPECT_EQ(ReadU32(0x353BF8 + 148 * 1 + 88), 0u);
      EXPECT_EQ(ReadU32(0x353BF8 + 148 * 2 + 88), 0u);
      // Each channel stopped with its bit.
      ASSERT_EQ(ReadU32(0x42CEB4), 6u);
      EXPECT_EQ(ReadU8(0x42CEBC + 8 * 4 + 0), 1u << 1);
      EXPECT_EQ(ReadU8(0x42CEBC + 8 * 4 + 1), 3);
      EXPECT_EQ(ReadU8(0x42CEBC + 8 * 5 + 0), 1u << 2);
      EXPECT_EQ(ReadU8(0x42CEBC + 8 * 5 + 1), 3);
      continue;
    }
    RunUntilState(c.playing_state);
    EXPECT_EQ(ReadU32(0x410C58), 2u) << "playback reached";
    EXPECT_EQ(ReadU32(0x353BF8 + 148 * 1 + 88), 1u);
    ASSERT_EQ(Frame().r, 0);
    EXPECT_EQ(ReadU32(0x410C58), 0u);
    for (const std::uint32_t ch : {1u, 2u}) {
      EXPECT_EQ(ReadU32(0x353BF8 + 148 * ch + 88), 0u) << ch;
      EXPECT_EQ(ReadU16(0x353BF8 + 148 * ch + 100), 1) << ch;  // fade mode 1 at once
      EXPECT_EQ(ReadU32(0x353BF8 + 148 * ch + 108), 255u) << ch;
      EXPECT_EQ(ReadU32(0x353BF8 + 148 * ch + 112), 255u) << ch;
    }
    const auto [shown, r] = PlayToEnd();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ReadU32(0x42CEB4), 4u) << "nothing stopped after the hand-over";
  }
}

// With p = 0 the track plays on channel 4; a movie that starts only its music
// or only its track marks, stops or hands over that one channel and leaves
// the pair's other channel alone.
TEST_F(MoviePlayer, MusicOrTrackAloneUsesItsOwnChannelOfPairZero) {
  const struct {
    const char* name;
    std::uint32_t music, track;
    std::uint32_t channel;
    bool skip_early;
  } cases[] = {
      {"track alone, ended before playback", 0xFFFFFFFFu, 3, 4, true},
      {"track alone, played", 0xFFFFFFFFu, 3, 4, false},
      {"music alone, ended before playback", 7, 0xFFFFFFFFu, 0, true},
      {"music alone, played", 7, 0xFFFFFFFFu, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartMusicCase(2, c.music, c.track);  // p = 0
    PlantMovie({{Stream(0, 4), 2}, {Stream(1, 2), 2}});
    Open();
    EXPECT_EQ(ReadU32(0x410C58), 1u);
    for (std::uint32_t ch = 0; ch < 6; ++ch)
      EXPECT_EQ(ReadU32(0x353BF8 + 148 * ch + 88), ch == c.channel ? 1u : 0u) << ch;
    ASSERT_EQ(ReadU32(0x42CEB4), 2u) << "one stop and one play";
    EXPECT_EQ(ReadU8(0x42CEBC + 8 * 1 + 0), c.channel);
    if (c.skip_early) {
      Frame();
      EXPECT_EQ(Frame(1).r, -1);
      EXPECT_EQ(ReadU32(0x353BF8 + 148 * c.channel + 88), 0u);
      ASSERT_EQ(ReadU32(0x42CEB4), 3u) << "one channel stopped";
      EXPECT_EQ(ReadU8(0x42CEBC + 8 * 2 + 0), 1u << c.channel);
      EXPECT_EQ(ReadU8(0x42CEBC + 8 * 2 + 1), 3);
      continue;
    }
    RunUntilState(3);
    ASSERT_EQ(Frame().r, 0);
    EXPECT_EQ(ReadU32(0x410C58), 0u);
    for (std::uint32_t ch = 0; ch < 6; ++ch) {
      EXPECT_EQ(ReadU32(0x353BF8 + 148 * ch + 88), 0u) << ch;
      EXPECT_EQ(ReadU16(0x353BF8 + 148 * ch + 100), ch == c.channel ? 1 : 0) << ch;
    }
    EXPECT_EQ(ReadU32(0x353BF8 + 148 * c.channel + 108), 255u);
    EXPECT_EQ(ReadU32(0x353BF8 + 148 * c.channel + 112), 255u);
    EXPECT_EQ(PlayToEnd().second, 1);
    EXPECT_EQ(ReadU32(0x42CEB4), 2u) << "nothing stopped after the hand-over";
  }
}

// Fading the movie's streams out touches stream channels 2 to 5 only: each
// fades to silence over the time given and stops (mode 2); the music pair's
// channels 0 and 1 are left as they were.
TEST_F(MoviePlayer, FadingOutTheMovieStreamsLeavesTheMusicPairAlone) {
  for (std::uint32_t ch = 0; ch < 6; ++ch) {
    WriteU16(0x353BF8 + 148 * ch + 100, 0);
    WriteF32(0x353BF8 + 148 * ch + 104, 0.0f);
    WriteU32(0x353BF8 + 148 * ch + 108, 0x77);
    WriteU32(0x353BF8 + 148 * ch + 112, 0x77);
  }
  FadeOutMovieStreams(0.75f);
  for (std::uint32_t ch = 0; ch < 6; ++ch) {
    const bool faded = ch >= 2;
    EXPECT_EQ(ReadU16(0x353BF8 + 148 * ch + 100), faded ? 2 : 0) << ch;
    EXPECT_EQ(ReadF32(0x353BF8 + 148 * ch + 104), faded ? 0.75f : 0.0f) << ch;
    EXPECT_EQ(ReadU32(0x353BF8 + 148 * ch + 108), faded ? 0u : 0x77u) << ch;
    EXPECT_EQ(ReadU32(0x353BF8 + 148 * ch + 112), faded ? 0u : 0x77u) << ch;
  }
}

// The movie scene, step by step on the game thread: the still display, the
// play display with the movie opened, frames paced by EE timer 0 (300
// horizontal blanks: past one field's poll budget, so with the main loop's
// own wait two fields per frame) with the frame pages swapped, a skip from port 0's button 0x800,
// and the end step back to the saved scene.
TEST_F(MoviePlayer, TheMovieSceneRunsTheMovieAndReturns) {
  WriteU32(0x411788, 0x800000);  // arena base, size, used, marks
  WriteU32(0x411784, 0x800000);
  WriteU32(0x41178C, 0);
  WriteU8(0x411794, 0);
  WriteU64(kContext + 160, 0x1FFull | 0x5000000000ull);
  WriteU64(kContext + 224, 0x100000000ull - 1);
  WriteU64(kContext + 352, 0);
  WriteU16(kContext + 14, 0);
  PlantMovie({{Stream(0, 6), 2}, {Stream(1, 6), 2}});
  WriteU32(kRequest + 0, static_cast<std::uint32_t>(kMovie));
  WriteU32(kRequest + 4, 0);
  WriteU32(kRequest + 8, 0);
  WriteU32(kRequest + 24, 5);  // pictures shown by an earlier movie
  for (std::uint32_t b = 120; b <= 124; ++b) WriteU8(kContext + b, 0x55);
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  auto page = [](std::uint32_t f) { return ReadU64(kContext + f) & 0x1FF; };

  SceneMovie(&result, &args);
  EXPECT_EQ(ReadU32(kRequest + 28), 0x800000u);
  EXPECT_EQ(ReadU32(kRequest + 24), 0u);
  EXPECT_EQ(ReadU16(kContext + 14), 1);
  EXPECT_EQ(ReadU16(kContext + 112), 640);
  EXPECT_EQ(ReadU16(kContext + 118), 448);
  for (std::uint32_t b = 120; b <= 124; ++b) EXPECT_EQ(ReadU8(kContext + b), 0) << b;
  EXPECT_EQ(ReadU8(kContext + 125), 49);
  EXPECT_EQ(ReadU8(kContext + 126), 1);
  EXPECT_EQ(ReadU8(kContext + 127), 2);
  EXPECT_EQ(ReadU16(kContext + 140), 0x8100);
  EXPECT_EQ(page(160), 0u);
  EXPECT_EQ(ReadU64(kContext + 208), 10ull << 16) << "FBW 640 / 64, PSM 0, page 0";
  EXPECT_EQ(ReadU64(kContext + 336), 10ull << 16);
  // Z writes masked (bit 32) over the ZBUF the display set-up wrote: PSM 49,
  // page 280 behind the two 640 x 448 buffers of 140 pages.
  EXPECT_EQ(ReadU64(kContext + 224), 0x131000118ull);
  EXPECT_EQ(ReadU64(kContext + 352), 0x131000118ull);

  // Not interlaced: the wait for the even field gives up after two fields.
  EXPECT_EQ(test::RunOnGameThread([&] { SceneMovie(&result, &args); }), 2);
  EXPECT_EQ(ReadU16(kContext + 14), 2);
  EXPECT_EQ(ReadU8(0x411794), 1) << "an arena mark pushed";
  EXPECT_EQ(ReadU16(kContext + 140), 0xC000);
  EXPECT_EQ(ReadU8(kContext + 127), 0);
  EXPECT_EQ(ReadU64(kContext + 208), 10ull << 16 | 140);
  EXPECT_EQ(sce::EeRegisters::Instance().Peek(0x10000010), 131u);
  ASSERT_NE(Player(), 0u);
  EXPECT_EQ(Player(), 0x800000u);

  int frames = 0, drawn = 0;
  std::uint64_t displayed = page(160);
  for (; frames < 40 && ReadU16(kContext + 14) == 2; ++frames) {
    for (int i = 0; i < 4; ++i) ServiceCdLoader();
    if (frames == 3) WriteU32(kContext + 536, 0xFFFFF7FFu);  // every button but the skip
    if (frames == 5) WriteU32(kContext + 536, 0x800);        // skip pressed
    if (frames == 6) WriteU32(kContext + 536, 0);
    // With the main loop's own vertical sync at the frame's end a movie
    // frame takes two fields; the step itself ends once timer 0 has counted
    // 300 horizontal blanks from 0.
    std::uint32_t timer = 0;
    ASSERT_EQ(test::RunOnGameThread([&] {
                SceneMovie(&result, &args);
                timer = sce::EeRegisters::Instance().TimerCount();
                sce::WaitVblankField(0);
              }),
              2)
        << frames;
    // It stops at the first read that reaches 300; a read and a spent poll
    // move the count by one each.
    EXPECT_GE(timer, 300u) << frames;
    EXPECT_LE(timer, 301u) << frames;
    EXPECT_EQ(ReadU32(kRequest + 12) & 2, frames < 5 ? 0u : 2u) << frames;
    drawn = std::max(drawn, static_cast<int>(ReadU32(kRequest + 24)));
    // The pages swap every frame: the one shown is the one not drawn into.
    EXPECT_NE(page(160), displayed) << frames;
    displayed = page(160);
    EXPECT_EQ(page(208), displayed == 140 ? 0u : 140u) << frames;
    EXPECT_EQ(page(336), page(208)) << frames;
  }
  EXPECT_EQ(ReadU16(kContext + 14), 3);
  EXPECT_EQ(ReadU32(kRequest + 12) & 2, 2u) << "the skip request";
  EXPECT_EQ(ReadF32(kRequest + 20), 1.0f);
  EXPECT_GT(drawn, 3) << "pictures shown before the skip";
  EXPECT_LT(drawn, 12) << "the skip (a 1 s fade) ended the movie before its 12 pictures";
  EXPECT_EQ(Player(), 0u);

  WriteU32(kRequest + 32, 0x1234);
  SceneMovie(&result, &args);
  EXPECT_EQ(ReadU32(kRequest + 32), 0u);
  EXPECT_EQ(ReadU32(kRequest + 12), 0u);
  EXPECT_EQ(ReadU16(kContext + 140), 0x200);
  EXPECT_EQ(ReadU8(0x411794), 0) << "the mark popped";
  EXPECT_EQ(ReadU32(kContext + 4), 0x40u) << "back to the saved scene and step";
}

// The menu's entry scene: the mission number of list 0's first entry, then
// the menu scene with destination 4.
TEST_F(MoviePlayer, TheMenuEntrySceneStartsTheMenu) {
  WriteU16(0x406E08, 3);  // list 0: 3 entries from index 4
  WriteU16(0x406E08 + 2, 4);
  WriteU16(0x384800 + 2 * 4, 17);
  WriteU8(kMission + 39, 0);
  guest::GuestCallArgs args{};
  guest::GuestCallResult result{};
  SceneMenuEntry(&result, &args);
  EXPECT_EQ(ReadU8(kMission + 39), 17);
  EXPECT_EQ(ReadU16(0x410E7C), 4);
  EXPECT_EQ(ReadU16(kContext + 12), 4);
  EXPECT_EQ(ReadU32(kContext + 4) & 1, 1u);
}

// The menu movie page's frame end: the frame pages swap, EE timer 0 (cleared
// by ClearMovieTimer) is waited for until 280 with the poll budget, and the
// frame counter +40 goes up by one.
TEST_F(MoviePlayer, TheMenuMovieFrameEndSwapsPacesAndCounts) {
  WriteU64(kContext + 160, 140);
  WriteU64(kContext + 208, 0);
  WriteU32(kContext + 40, 7);
  sce::WriteEeRegisterByIndex(0, 200);
  ClearMovieTimer();
  EXPECT_EQ(sce::EeRegisters::Instance().TimerCount(), 0u);
  EXPECT_EQ(test::RunOnGameThread([] { EndMovieFrame(); }), 1);
  EXPECT_EQ(ReadU64(kContext + 160) & 0x1FF, 0u);
  EXPECT_EQ(ReadU64(kContext + 208) & 0x1FF, 140u);
  EXPECT_EQ(ReadU32(kContext + 40), 8u);
  EXPECT_GE(sce::EeRegisters::Instance().TimerCount(), 280u);
  // With the timer one short of 280 one read reaches it: no wait at all.
  sce::WriteEeRegisterByIndex(0, 279);
  EXPECT_EQ(test::RunOnGameThread([] { EndMovieFrame(); }), 0);
  EXPECT_EQ(sce::EeRegisters::Instance().TimerCount(), 280u);
  EXPECT_EQ(ReadU64(kContext + 160) & 0x1FF, 140u);
}

// The frame set-up writes the page fields whole and leaves the rest of the
// words alone: display page 0 over whatever page field +160 held, Z writes
// masked in both ZBUF images, and both FRAME images rebuilt from the draw
// width (FBW 630 / 64 = 9, truncated), the PSM byte +124 and the draw page.
TEST_F(MoviePlayer, TheFrameSetUpReplacesThePageFieldsAndMasksZWrites) {
  WriteU64(kContext + 160, 0x5000000E00ull | 0x1FF);
  WriteU64(kContext + 224, 0x12345678ull);
  WriteU64(kContext + 352, 0xC000000000000118ull);
  WriteU64(kContext + 208, ~0ull);
  WriteU64(kContext + 336, ~0ull);
  WriteU16(kContext + 112, 630);
  WriteU8(kContext + 124, 1);
  SetupMovieFrame(140);
  EXPECT_EQ(ReadU64(kContext + 160), 0x5000000E00ull);
  EXPECT_EQ(ReadU64(kContext + 224), 0x112345678ull);
  EXPECT_EQ(ReadU64(kContext + 352), 0xC000000100000118ull);
  EXPECT_EQ(ReadU64(kContext + 208), 9ull << 16 | 1ull << 24 | 140);
  EXPECT_EQ(ReadU64(kContext + 336), 9ull << 16 | 1ull << 24 | 140);
}

// The frame swap looks at the displayed page field whole: only page 140
// (whatever the bits above it) shows page 0 next and draws into 140; any
// other page shows 140 and draws into 0. The page fields are replaced and
// the bits above them kept, in the display word and both FRAME images.
TEST_F(MoviePlayer, TheFrameSwapComparesAndReplacesWholePageFields) {
  const struct {
    std::uint64_t shown, shown_next, drawn_next;
  } cases[] = {{140, 0, 140}, {0x200 | 140, 0x200, 140}, {0, 140, 0}, {141, 140, 0}, {0x1FF, 140, 0}};
  for (const auto& c : cases) {
    WriteU64(kContext + 160, 0x5000000000ull | c.shown);
    WriteU64(kContext + 208, 0xA0000E00ull | 0x1FF);
    WriteU64(kContext + 336, 0xB0000E00ull | 0x1FF);
    sce::WriteEeRegisterByIndex(0, 279);  // the pacing wait reads 280 at once
    EXPECT_EQ(test::RunOnGameThread([] { EndMovieFrame(); }), 0);
    EXPECT_EQ(ReadU64(kContext + 160), 0x5000000000ull | c.shown_next) << c.shown;
    EXPECT_EQ(ReadU64(kContext + 208), 0xA0000E00ull | c.drawn_next) << c.shown;
    EXPECT_EQ(ReadU64(kContext + 336), 0xB0000E00ull | c.drawn_next) << c.shown;
  }
}

// On an interlaced display the open waits for the even field: one field when
// the next is even, two when it is odd.
TEST_F(MoviePlayer, TheOpenWaitsForTheEvenFieldOfAnInterlacedDisplay) {
  WriteU16(0x3FAAA0, 1);  // interlaced
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  for (const int fields : {1, 2}) {
    // The field parity is the vertical-sync count's bit 0: the next field is
    // even when the count is odd now.
    const bool next_even = (game.VblankCount() & 1) != 0;
    if (next_even != (fields == 1)) ASSERT_EQ(test::RunOnGameThread([] { sce::WaitVblankField(0); }), 1);
    EXPECT_EQ(test::RunOnGameThread([] { WaitMovieEvenField(); }), fields);
  }
  WriteU16(0x3FAAA0, 0);
}

// The first and the last entry of the 34-entry movie table open a movie, as
// do the first and the last of the 57 files; the open sets the request's
// no-sound flag, level, skip fade and pictures shown afresh.
TEST_F(MoviePlayer, TheTablesFirstAndLastEntriesOpen) {
  const struct {
    std::uint32_t movie, file;
  } cases[] = {{0, 0}, {33, 56}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.movie);
    WriteWords(0x2BBA10 + 20 * c.movie, {c.file, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu});
    WriteU32(0x2BCBA8 + 8 * c.file + 4, kLsn);
    WriteU32(kRequest + 0, c.movie);
    WriteU32(kRequest + 12, 2);
    WriteF32(kRequest + 16, 0.5f);
    WriteF32(kRequest + 20, 2.5f);
    WriteU32(kRequest + 24, 9);
    WriteU32(kRequest + 28, kWorkArea);
    WriteU32(0x410C54, 0);
    OpenMovie(kRequest);
    EXPECT_EQ(Player(), kWorkArea);
    EXPECT_EQ(ReadU32(0x410C54), kLsn);
    EXPECT_EQ(ReadU32(kRequest + 12), 0u);
    EXPECT_EQ(ReadF32(kRequest + 16), 1.0f);
    EXPECT_EQ(ReadF32(kRequest + 20), 0.0f);
    EXPECT_EQ(ReadU32(kRequest + 24), 0u);
    EXPECT_EQ(test::CountLogLines("outside the movie table"), 0);
  }
}

// A chunk's sizes are bounded by its read buffer: the next chunk's size,
// the video after the 16-byte head, and the sound range (its offset rounded
// down to 16) counting the blocks always sent from it: the first chunk's
// first two, a later chunk's first one. Sizes reaching exactly the buffer's
// end play.
TEST_F(MoviePlayer, AChunksSizesMayReachTheEndOfItsBuffer) {
  struct Write {
    std::uint32_t field, value;
  };
  const struct {
    const char* name;
    bool first;
    std::vector<Write> writes;
    std::int32_t result;
  } cases[] = {
      {"next size fills the buffer", true, {{0, 0x180000}}, 1},
      {"video fills the buffer", true, {{4, 0x180000 - 16}}, 1},
      {"one block: two counted, ending at the end", true, {{8, 0x180000 - 0x8000}, {12, 0x4000}}, 1},
      {"one line further", true, {{8, 0x180000 - 0x8000 + 16}, {12, 0x4000}}, -1},
      {"offset rounded down to 16", true, {{8, 0x180000 - 0x8000 + 15}, {12, 0x4000}}, 1},
      {"three blocks ending at the end", true, {{8, 0x180000 - 0xC000}, {12, 0xC000}}, 1},
      {"three blocks one line further", true, {{8, 0x180000 - 0xC000 + 16}, {12, 0xC000}}, -1},
      {"later chunk: one block ending at the end", false, {{8, 0x180000 - 0x4000}, {12, 0x4000}}, 1},
      {"later chunk: one line further", false, {{8, 0x180000 - 0x4000 + 16}, {12, 0x4000}}, -1},
      {"later chunk without blocks: block 0 still sent", false, {{8, 0x180000 - 0x4000}, {12, 0}}, 1},
      {"later chunk without blocks, one line further", false, {{8, 0x180000 - 0x4000 + 16}, {12, 0}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlantMovie({{Stream(0, 2), 2}, {Stream(1, 2), 2}});
    std::uint32_t chunk0_size;
    std::memcpy(&chunk0_size, movie_file_.data(), 4);
    const std::uint32_t chunk = c.first ? 2048 : 2048 + chunk0_size;
    std::vector<std::uint8_t> file = movie_file_;
    for (const Write& w : c.writes) std::memcpy(file.data() + chunk + w.field, &w.value, 4);
    drive_.PutBytes(kLsn, file);
    Open();
    PlayingHalf(0);
    std::int32_t r = 0;
    for (int i = 0; i < 400 && r == 0; ++i) {
      // The driver moves on a half every other frame: the sound reaches the
      // second chunk.
      PlayingHalf(static_cast<std::uint32_t>(i / 2 & 1));
      r = Frame().r;
    }
    EXPECT_EQ(r, c.result);
  }
  // The header's first-chunk size may fill its buffer too (a movie of one
  // chunk, read with the zero sectors after it).
  PlantMovie({{Stream(0, 2), 2}});
  std::vector<std::uint8_t> file = movie_file_;
  const std::uint32_t whole = 0x180000;
  std::memcpy(file.data(), &whole, 4);
  drive_.PutBytes(kLsn, file);
  Open();
  const auto [shown, r] = PlayToEnd();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(shown, (std::vector<int>{Red(0, 0), Red(0, 1)}));
  EXPECT_EQ(drive_.reads.back().count, 0x180000u / 2048);
}

// A chunk whose sound range passes its buffer, met by the sound before any
// of its blocks is sent: read over the chunk whose sound still plays (the
// video a chunk ahead), or reached by the sound before the video (block 0
// past the end). The block due is silence and the movie ends as a skip does.
TEST_F(MoviePlayer, AChunksSoundIsCheckedBeforeItsBlocksAreSent) {
  const struct {
    const char* name;
    std::vector<TestChunk> chunks;
    int damaged;
    std::uint32_t offset, bytes;
    bool video_ahead;
  } cases[] = {
      {"read under the playing sound", {{Stream(0, 1), 4}, {Stream(1, 6), 2}, {Stream(2, 2), 2}}, 2, 0x180000, 0xC000,
       true},
      {"reached by the sound first", {{Stream(0, 6), 2}, {Stream(1, 2), 2}}, 1, 0x180000 - 0x4000 + 16, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlantMovie(c.chunks);
    // The damaged chunk's place: each chunk's size is in the one before.
    std::uint32_t at = 2048, size;
    std::memcpy(&size, movie_file_.data(), 4);
    for (int k = 0; k < c.damaged; ++k) {
      std::uint32_t next;
      std::memcpy(&next, movie_file_.data() + at, 4);
      at += size;
      size = next;
    }
    std::vector<std::uint8_t> file = movie_file_;
    std::memcpy(file.data() + at + 8, &c.offset, 4);
    std::memcpy(file.data() + at + 12, &c.bytes, 4);
    drive_.PutBytes(kLsn, file);
    Open();
    PlayingHalf(0);
    RunUntilState(3);
    if (c.video_ahead) {
      // The first chunk's one picture ends its video: the second chunk's
      // plays and the third is read into buffer B, where the sound is at
      // its block 1.
      for (int i = 0; i < 20 && ReadU32(Player() + 104) != 0; ++i) ASSERT_EQ(Frame().r, 0);
      ASSERT_EQ(ReadU32(Player() + 104), 0u);
    }
    ASSERT_EQ(Frame().r, 0);
    ASSERT_EQ(State(), 3u);
    ASSERT_EQ(ReadU32(Player() + 120), 1u) << "the sound still plays from buffer B";
    ASSERT_EQ(ReadU32(Player() + 104), c.video_ahead ? 0u : 1u);
    ASSERT_EQ(ReadU32(ReadU32(Player() + 4 * (c.damaged & 1 ? 0 : 1)) + 8), c.offset) << "the damaged chunk is in";
    PlayingHalf(1);  // half 0 wants the next block
    ASSERT_EQ(Frame().r, 0);
    EXPECT_EQ(State(), 5u);
    EXPECT_TRUE(RingHalfIs(0, 0)) << "silence";
    std::int32_t r = 0;
    for (int i = 0; i < 40 && r == 0; ++i) r = Frame().r;
    EXPECT_EQ(r, -1);
  }
}

// A picture taller than the picture buffer's 1120 macroblocks allow for its
// width: only the columns the decoder wrote are uploaded, 1120 / 64 = 17
// columns of a 640 x 1024 picture, with one log line.
TEST_F(MoviePlayer, OnlyTheColumnsThePictureBufferHoldsAreDrawn) {
  PlantMovie({{Stream(0, 1, 640, 1024)}, {Stream(1, 1, 640, 1024)}});
  Open();
  FrameOut f;
  for (int i = 0; i < 20 && ShownPicture(f.gif) < 0; ++i) f = Frame();
  const std::uint32_t picture = ReadU32(Player() + 92);
  int images = 0;
  for (const auto& r : test::DecodeGifList(f.gif))
    if (r.kind == test::GifRecord::kImage) {
      EXPECT_EQ(r.image_bytes, 64u * 1024u);
      ++images;
    }
  EXPECT_EQ(images, 17);
  EXPECT_LE(17u * 64u, 1120u);
  EXPECT_NE(picture, 0u);
  EXPECT_EQ(test::CountLogLines("more columns than the picture or packet buffer holds"), 1);
}

// The sound block's own operations: a block is sent by SIF DMA to the ring
// (half 1 one half size further) and refused without a ring; the PCM input
// is stopped with an SPU transfer of all zeros only while it runs; the half
// size takes the ring address of stream channel 0 unless it is 0.
TEST_F(MoviePlayer, SoundBlockSendsStopsAndSizes) {
  const std::uint32_t control = ReadU32(0x4117FC);
  auto queued = [control] { return ReadU32(control + 20); };  // the send buffer's write offset
  auto send_buffer = [control] { return ReadU32(control + 4 + 4 * ReadU32(control + 28)); };
  WriteBytes(0x600000, std::vector<std::uint8_t>(0x4000, 0x5C));
  std::memset(sce::IopRam::Instance().Data() + kRing, 0, 0x8000);

  EXPECT_EQ(SendMovieSoundBlock(kSoundBlock, 0x600000, 0), -1) << "no ring yet";
  EXPECT_TRUE(RingHalfIs(0, 0));
  SetMovieSoundHalfSize(kSoundBlock, 0);
  EXPECT_EQ(ReadU32(kSoundBlock + 8), 0u) << "size 0 leaves the ring address";
  SetMovieSoundHalfSize(kSoundBlock, 0x4000);
  EXPECT_EQ(ReadU32(kSoundBlock + 8), kRing);
  EXPECT_EQ(ReadU32(kSoundBlock + 12), 0x4000u);
  ASSERT_EQ(SendMovieSoundBlock(kSoundBlock, 0x600000, 1), 0);
  EXPECT_TRUE(RingHalfIs(0, 0));
  EXPECT_TRUE(RingHalfIs(1, 0x5C));
  EXPECT_NE(ReadU32(kSoundBlock + 16), 0u) << "the transfer's id";

  const std::uint32_t before = queued();
  StopMovieSound(kSoundBlock);
  EXPECT_EQ(queued(), before) << "nothing runs: nothing queued";
  WriteU32(kSoundBlock + 4, 1);
  StopMovieSound(kSoundBlock);
  ASSERT_EQ(queued(), before + 20);
  const std::uint32_t command = send_buffer() + before;
  EXPECT_EQ(ReadU32(command + 0), 10u) << "an SPU transfer";
  EXPECT_EQ(ReadU32(command + 4), 0u);
  EXPECT_EQ(ReadU32(command + 8), 0u);
  EXPECT_EQ(ReadU32(command + 12), 0u);
  EXPECT_EQ(ReadU32(kSoundBlock + 36), ReadU32(command + 16)) << "its id kept";
  EXPECT_EQ(ReadU32(kSoundBlock + 4), 0u);
}

// The skip request goes to the MissionContext's movie request; the request's
// end clears its picture buffer and flags and restores the reverb.
TEST_F(MoviePlayer, SkipRequestAndRequestEnd) {
  WriteU32(kRequest + 12, 1);
  RequestMovieSkip(0.75f);
  EXPECT_EQ(ReadU32(kRequest + 12), 3u);
  EXPECT_EQ(ReadF32(kRequest + 20), 0.75f);
  WriteU32(kRequest + 32, 0x1800000);
  const std::uint32_t control = ReadU32(0x4117FC);
  const std::uint32_t before = ReadU32(control + 20);
  EndMovieRequest(kRequest);
  EXPECT_EQ(ReadU32(kRequest + 32), 0u);
  EXPECT_EQ(ReadU32(kRequest + 12), 0u);
  EXPECT_GT(ReadU32(control + 20), before) << "the reverb set-up queued";
}

}  // namespace
}  // namespace movie_player_test
}  // namespace tavo::game
