#include "mpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <new>
#include <set>
#include <string>

extern "C" {
#include <mpeg2dec/mpeg2.h>
}

#include "child_process.h"
#include "guest_memory_fixture.h"
#include "gs_frame_state.h"
#include "mpeg2_stream.h"
#include "sce_runtime.h"

namespace mpeg_test {

using namespace tavo::sce;

namespace {

constexpr std::uint32_t kCtx = 0x100000;
constexpr std::uint32_t kWork = 0x100100;
constexpr std::uint32_t kWorkSize = 1292288;
constexpr std::uint32_t kStream = 0x400000;
constexpr std::uint32_t kOut = 0x800000;

// Every block a different flat level, changing per frame.
std::uint8_t Level(int frame, int plane, int bx, int by) {
  if (plane == 0) return static_cast<std::uint8_t>(16 + (bx * 7 + by * 13 + frame * 5) % 220);
  if (plane == 1) return static_cast<std::uint8_t>(98 + (bx * 11 + frame) % 60);
  return static_cast<std::uint8_t>(98 + (by * 9 + frame * 3) % 60);
}

// The RGBA the library must produce for pixel (x, y) of a frame.
std::array<std::uint8_t, 4> Expected(int frame, int x, int y) {
  std::array<std::uint8_t, 4> px{};
  ConvertMpegPixel(Level(frame, 0, x / 8, y / 8), Level(frame, 1, x / 16, y / 16), Level(frame, 2, x / 16, y / 16),
                   px.data());
  return px;
}

class MpegLibrary : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    SceRuntime::Instance().movie_frame_copy = 0;
  }
  void TearDown() override {
    SceRuntime::Instance().movie_frame_copy = 0;
    GuestMemoryFixture::TearDown();
  }
  void Feed(std::uint32_t ctx, const std::vector<std::uint8_t>& stream) {
    WriteBytes(kStream, stream);
    SetMpegData(ctx, kStream, static_cast<std::int32_t>(stream.size()));
  }
  std::array<std::uint8_t, 4> OutPixel(int k, int r, int c) {
    std::array<std::uint8_t, 4> px{};
    Memory().Read(kOut + 1024 * k + 4 * (r * 16 + c), px.data(), 4);
    return px;
  }
};

}  // namespace

TEST(MpegConversion, YCbCrToRgba) {
  struct Case {
    int y, cb, cr;
    std::array<std::uint8_t, 4> rgba;
  };
  const Case cases[] = {
      {16, 128, 128, {0, 0, 0, 0x80}},        // black
      {235, 128, 128, {255, 255, 255, 0x80}},  // white: l = 509, (0 + 1 + 509) >> 1
      {0, 128, 128, {0, 0, 0, 0x80}},          // below black clamps to l = 0
      {235, 128, 240, {255, 164, 255, 0x80}},  // R clamps high
      {16, 16, 128, {0, 44, 0, 0x80}},         // B clamps low (arithmetic shift of a negative)
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, 4> px{};
    ConvertMpegPixel(c.y, c.cb, c.cr, px.data());
    EXPECT_EQ(px, c.rgba) << c.y << " " << c.cb << " " << c.cr;
  }
}

TEST_F(MpegLibrary, CreateChecksTheWorkAreaAndSetsUpTheContext) {
  struct Case {
    std::uint32_t work, size;
    bool ok;
  };
  const Case cases[] = {{0x2000, 280, true}, {0x2000, 279, false}, {0x2001, 281, false}, {0x2001, 283, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.work + c.size);
    WriteU32(kCtx + 64, 0xDEAD);
    EXPECT_EQ(sceMpegCreate(kCtx, c.work, c.size), c.ok ? kCtx : 0u);
    EXPECT_EQ(ReadU32(kCtx + 64), c.ok ? 0x2004u - (c.work == 0x2000 ? 4 : 0) : 0xDEADu);
  }
  ASSERT_EQ(sceMpegCreate(kCtx, kWork, kWorkSize), kCtx);
  EXPECT_EQ(ReadU64(kCtx + 16), ~0ull);
  EXPECT_EQ(ReadU64(kCtx + 24), ~0ull);
  EXPECT_EQ(ReadU64(kCtx + 32), 0ull);
  EXPECT_EQ(ReadU64(kCtx + 40), ~0ull);
  EXPECT_EQ(ReadU64(kCtx + 48), ~0ull);
  EXPECT_EQ(ReadU64(kCtx + 56), 0ull);
  EXPECT_EQ(IsMpegStreamEnded(kCtx), 0u);
}

TEST_F(MpegLibrary, DecodesPicturesIntoColumnOrderedMacroblocks) {
  const auto stream = tavo::test::MakeMpeg2IntraStream(640, 448, 3, Level);
  ASSERT_EQ(sceMpegCreate(kCtx, kWork, kWorkSize), kCtx);
  Feed(kCtx, stream);
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(GetMpegPicture(kCtx, kOut, 1120), 1120);
    EXPECT_EQ(ReadU32(kCtx + 0), 640u);
    EXPECT_EQ(ReadU32(kCtx + 4), 448u);
    EXPECT_EQ(ReadU32(kCtx + 8), static_cast<std::uint32_t>(frame + 1));
    // Macroblock k = column * 28 + row; spot-check corners of a few.
    for (int k : {0, 1, 27, 28, 29, 500, 1119}) {
      const int mx = k / 28, my = k % 28;
      for (auto [r, c] : {std::pair{0, 0}, std::pair{0, 15}, std::pair{9, 3}, std::pair{15, 15}})
        EXPECT_EQ(OutPixel(k, r, c), Expected(frame, mx * 16 + c, my * 16 + r)) << k << " " << r << " " << c;
    }
  }
  EXPECT_EQ(IsMpegStreamEnded(kCtx), 0u);
  // The last picture, then the end of the stream.
  int more = 0, last = 0;
  while ((last = GetMpegPicture(kCtx, kOut, 1120)) > 0) ++more;
  EXPECT_EQ(more, 1);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(IsMpegStreamEnded(kCtx), 1u);
  ResetMpegContext(kCtx);
  EXPECT_EQ(IsMpegStreamEnded(kCtx), 0u);
  EXPECT_EQ(ReadU32(kCtx + 8), 0u);
}

// Pictures predicted from others: a movie's P and B pictures are decoded
// out of display order (each P before the B pictures shown ahead of it), and
// every one comes out once, in display order, with its reference's pixels
// where a macroblock is predicted. The stream (coded "IPBB", 48x32: rows of
// three macroblocks) holds each kind of predicted macroblock: P intra,
// forward and skipped; B from both references (the average rounded up),
// forward, backward and intra.
TEST_F(MpegLibrary, PredictedPicturesComeOutInDisplayOrder) {
  const std::string types = "IPBB";
  // A block's level in coded picture f, from the kinds of macroblock the
  // stream uses (column + row picks the kind).
  std::function<int(int, int, int, int)> level_in = [&](int f, int plane, int bx, int by) -> int {
    const int mx = plane == 0 ? bx / 2 : bx, my = plane == 0 ? by / 2 : by;
    if (types[f] == 'I') return Level(f, plane, bx, by);
    if (types[f] == 'P') return (mx + my) % 3 == 0 ? Level(f, plane, bx, by) : level_in(0, plane, bx, by);
    switch ((mx + my) % 4) {
      case 0: return (level_in(0, plane, bx, by) + level_in(1, plane, bx, by) + 1) / 2;
      case 1: return level_in(0, plane, bx, by);
      case 2: return level_in(1, plane, bx, by);
      default: return Level(f, plane, bx, by);
    }
  };
  ASSERT_EQ(sceMpegCreate(kCtx, kWork, kWorkSize), kCtx);
  Feed(kCtx, tavo::test::MakeMpeg2Stream(48, 32, types, Level));
  const int shown[] = {0, 2, 3, 1};  // coded pictures in display order
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(GetMpegPicture(kCtx, kOut, 1120), 6);
    EXPECT_EQ(ReadU32(kCtx + 8), static_cast<std::uint32_t>(n + 1));
    for (int k = 0; k < 6; ++k) {
      const int x = k / 2 * 16, y = k % 2 * 16;  // macroblocks column by column
      for (auto [r, c] : {std::pair{0, 0}, std::pair{5, 12}, std::pair{15, 15}}) {
        std::array<std::uint8_t, 4> want{};
        const int f = shown[n], px = x + c, py = y + r;
        ConvertMpegPixel(level_in(f, 0, px / 8, py / 8), level_in(f, 1, px / 16, py / 16),
                         level_in(f, 2, px / 16, py / 16), want.data());
        EXPECT_EQ(OutPixel(k, r, c), want) << "macroblock " << k << " row " << r << " column " << c;
      }
    }
  }
  // The last P picture is shown at the sequence's end, which ends the stream.
  EXPECT_EQ(IsMpegStreamEnded(kCtx), 1u);
  EXPECT_EQ(GetMpegPicture(kCtx, kOut, 1120), -1);
}

TEST_F(MpegLibrary, LimitStopsTheMacroblocksAndTheMovieFrameCopy) {
  SceRuntime::Instance().movie_frame_copy = 1;
  const std::uint64_t serial = GsFrameState::Instance().movie.serial;
  ASSERT_EQ(sceMpegCreate(kCtx, kWork, kWorkSize), kCtx);
  Feed(kCtx, tavo::test::MakeMpeg2IntraStream(640, 448, 1, Level));
  Memory().Fill(kOut, 0xAB, 1024 * 101);
  ASSERT_EQ(GetMpegPicture(kCtx, kOut, 100), 100);
  // Three full columns of 28 and the top 16 of the fourth.
  EXPECT_EQ(OutPixel(99, 0, 0), Expected(0, 3 * 16, 15 * 16));
  EXPECT_EQ(ReadU8(kOut + 1024 * 100), 0xAB);
  const auto& movie = GsFrameState::Instance().movie;
  EXPECT_EQ(movie.serial, serial + 1);
  EXPECT_EQ(movie.guest_address, kOut);
  EXPECT_EQ(movie.byte_count, 102400u);
  ASSERT_EQ(movie.rgba.size(), 640u * 448u * 4u);
  auto frame_px = [&](int x, int y) {
    std::array<std::uint8_t, 4> px{};
    std::copy_n(movie.rgba.begin() + 4 * (y * 640 + x), 4, px.begin());
    return px;
  };
  EXPECT_EQ(frame_px(63, 255), Expected(0, 63, 255));                    // converted
  EXPECT_EQ(frame_px(63, 256), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));  // past the limit
}

TEST_F(MpegLibrary, NarrowPictureRepeatsItsLastColumnOnlyInTheMacroblocks) {
  SceRuntime::Instance().movie_frame_copy = 1;
  ASSERT_EQ(sceMpegCreate(kCtx, kWork, kWorkSize), kCtx);
  Feed(kCtx, tavo::test::MakeMpeg2IntraStream(100, 40, 1, Level));
  ASSERT_EQ(GetMpegPicture(kCtx, kOut, 1120), 7 * 3);
  EXPECT_EQ(ReadU32(kCtx + 0), 100u);
  EXPECT_EQ(ReadU32(kCtx + 4), 40u);
  const int last_column = 6 * 3;  // k of column 6, row 0
  for (int c = 4; c < 16; ++c) EXPECT_EQ(OutPixel(last_column, 2, c), Expected(0, 99, 2)) << c;
  EXPECT_EQ(OutPixel(last_column + 2, 15, 0), Expected(0, 96, 39));  // rows repeat row 39
  const auto& movie = GsFrameState::Instance().movie;
  ASSERT_EQ(movie.rgba.size(), 100u * 40u * 4u);
  EXPECT_EQ(movie.rgba[4 * (39 * 100 + 99) + 3], 0x80);
  EXPECT_EQ(movie.rgba[4 * (2 * 100 + 96) + 0], Expected(0, 96, 2)[0]);
}

TEST_F(MpegLibrary, DataRunningOutEndsTheStream) {
  ASSERT_EQ(sceMpegCreate(kCtx, kWork, kWorkSize), kCtx);
  EXPECT_EQ(GetMpegPicture(kCtx, kOut, 1120), -1);  // nothing set
  EXPECT_EQ(IsMpegStreamEnded(kCtx), 1u);
  ResetMpegContext(kCtx);
  // Only the second part set before the picture request reaches the decoder.
  Feed(kCtx, std::vector<std::uint8_t>(5000, 0x55));
  // Two pictures and no end: the second never completes.
  Feed(kCtx, tavo::test::MakeMpeg2IntraStream(64, 32, 2, Level, /*end_code=*/false));
  EXPECT_EQ(GetMpegPicture(kCtx, kOut, 1120), 8);
  EXPECT_EQ(OutPixel(0, 0, 0), Expected(0, 0, 0));
  EXPECT_EQ(GetMpegPicture(kCtx, kOut, 1120), -1);
  EXPECT_EQ(IsMpegStreamEnded(kCtx), 1u);
}

TEST_F(MpegLibrary, ANewContextEndsTheOldDecoder) {
  constexpr std::uint32_t kOther = 0x180000;
  ASSERT_EQ(sceMpegCreate(kCtx, kWork, kWorkSize), kCtx);
  ASSERT_EQ(sceMpegCreate(kOther, kWork + 0x40000, 4096), kOther);
  Feed(kCtx, tavo::test::MakeMpeg2IntraStream(64, 32, 1, Level));
  EXPECT_EQ(GetMpegPicture(kCtx, kOut, 1120), -1);
  Feed(kOther, tavo::test::MakeMpeg2IntraStream(64, 32, 1, Level));
  EXPECT_EQ(GetMpegPicture(kOther, kOut, 1120), 8);
}

namespace {

// libmpeg2's own allocations, counted through its allocation hooks. The hooks stay for the rest of the process
// (blocks from them must go back through them), so they are installed in a child process only.
std::set<void*>* g_blocks = nullptr;
bool g_exiting = false;
constexpr int kAllClosedAtExit = 42;
constexpr std::align_val_t kBlockAlignment{64};  // libmpeg2's own blocks are aligned so

void* CountingMalloc(unsigned size, mpeg2_alloc_t) {
  void* p = ::operator new(std::size_t{size} + 64u, kBlockAlignment, std::nothrow);
  if (p) g_blocks->insert(p);
  return p;
}

int CountingFree(void* p) {
  if (!g_blocks->erase(p)) return 0;  // made before the hooks: libmpeg2 frees it itself
  ::operator delete(p, kBlockAlignment);
  if (g_exiting && g_blocks->empty()) std::_Exit(kAllClosedAtExit);
  return 1;
}

}  // namespace

// A new context closes the old decoder, and the decoder still open at exit is closed then: every block libmpeg2
// allocated is given back.
TEST_F(MpegLibrary, DecodersAreClosedByANewContextAndAtExit) {
  constexpr std::uint32_t kOther = 0x180000;
  const auto stream = tavo::test::MakeMpeg2IntraStream(64, 32, 1, Level);
  std::fflush(nullptr);
  const auto result = tavo::test::RunInChild([&] {
    g_blocks = new std::set<void*>;
    mpeg2_malloc_hooks(CountingMalloc, CountingFree);
    if (sceMpegCreate(kCtx, kWork, kWorkSize) != kCtx) std::_Exit(2);
    const std::size_t fresh_decoder = g_blocks->size();
    if (fresh_decoder == 0) std::_Exit(3);
    Feed(kCtx, stream);
    if (GetMpegPicture(kCtx, kOut, 1120) != 8) std::_Exit(4);
    ResetMpegContext(kCtx);  // a reset keeps the decoder
    if (g_blocks->size() <= fresh_decoder) std::_Exit(5);
    if (sceMpegCreate(kOther, kWork, kWorkSize) != kOther) std::_Exit(6);
    if (g_blocks->size() != fresh_decoder) std::_Exit(7);  // only the new decoder's blocks are left
    Feed(kOther, stream);
    if (GetMpegPicture(kOther, kOut, 1120) != 8) std::_Exit(8);
    g_exiting = true;
    std::exit(0);  // the free hook ends the process once the last block is given back
  });
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, kAllClosedAtExit);
}

// A picture header that the decoder gives up on leaves a frame no picture
// was decoded into, which the stream's end hands out as the picture to show:
// that is no picture. Its planes are null in a fresh decoder, or left over
// from the freed memory of an earlier decoder (the first case decodes a movie
// before, then starts a new context). The stream: an MPEG-1 sequence header
// of 48x32, a group of pictures, an intra picture header with no slices, the
// end code.
TEST_F(MpegLibrary, AnEndAfterAPictureWithoutSlicesGivesNoPicture) {
  const std::vector<std::uint8_t> stream = {
      0x00, 0x00, 0x01, 0xB3, 0x03, 0x00, 0x20, 0x14, 0xFF, 0xFF, 0xE3, 0x80,  // sequence header
      0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40,                          // group of pictures
      0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8,                          // picture header (I)
      0x00, 0x00, 0x01, 0xB7,                                                  // sequence end
  };
  for (const bool earlier_movie : {true, false}) {
    SCOPED_TRACE(earlier_movie ? "after an earlier movie" : "in a fresh decoder");
    if (earlier_movie) {
      ASSERT_EQ(sceMpegCreate(kCtx, kWork, kWorkSize), kCtx);
      Feed(kCtx, tavo::test::MakeMpeg2IntraStream(48, 32, 3, Level));
      while (GetMpegPicture(kCtx, kOut, 1120) > 0) {
      }
    }
    SceRuntime::Instance().movie_frame_copy = 1;
    MovieFrame& copy = GsFrameState::Instance().movie;
    copy = MovieFrame{};
    ASSERT_EQ(sceMpegCreate(kCtx, kWork, kWorkSize), kCtx);
    Feed(kCtx, stream);
    Memory().Fill(kOut, 0xEE, 6 * 1024);
    EXPECT_EQ(GetMpegPicture(kCtx, kOut, 1120), 0) << "the end, with no picture";
    EXPECT_EQ(IsMpegStreamEnded(kCtx), 1u);
    EXPECT_EQ(ReadU32(kCtx + 8), 0u) << "no picture counted";
    EXPECT_EQ(ReadU8(kOut), 0xEE) << "no macroblock written";
    EXPECT_EQ(copy.serial, 0u) << "no movie frame handed to the renderer";
    SceRuntime::Instance().movie_frame_copy = 0;
  }
}

// The picture size comes from the stream's header: a movie wider than 4096
// pixels (MPEG-2's size extension allows 16383) is not played, where the
// decoder's frames and the renderer's copy of each picture used to be sized
// from it (up to a gigabyte). The stream ends at its sequence header.
TEST_F(MpegLibrary, AStreamLargerThanAnyMovieIsNotPlayed) {
  std::vector<std::uint8_t> stream = tavo::test::MakeMpeg2IntraStream(48, 32, 2, Level);
  ASSERT_EQ(stream[12], 0x00);
  ASSERT_EQ(stream[15], 0xB5) << "the sequence extension follows the sequence header";
  stream[17] |= 0x01;  // horizontal size extension 2: 48 + 2 x 4096 = 8240 pixels
  SceRuntime::Instance().movie_frame_copy = 1;
  MovieFrame& copy = GsFrameState::Instance().movie;
  copy = MovieFrame{};
  ASSERT_EQ(sceMpegCreate(kCtx, kWork, kWorkSize), kCtx);
  Feed(kCtx, stream);
  EXPECT_EQ(GetMpegPicture(kCtx, kOut, 1120), -1);
  EXPECT_EQ(IsMpegStreamEnded(kCtx), 1u);
  EXPECT_EQ(GetMpegPicture(kCtx, kOut, 1120), -1) << "still ended";
  EXPECT_EQ(ReadU32(kCtx + 8), 0u) << "no picture counted";
  EXPECT_EQ(copy.serial, 0u);
  EXPECT_TRUE(copy.rgba.empty());
  // A reset and a stream of a movie's size play again.
  ResetMpegContext(kCtx);
  Feed(kCtx, tavo::test::MakeMpeg2IntraStream(48, 32, 1, Level));
  EXPECT_EQ(GetMpegPicture(kCtx, kOut, 1120), 6);
}

// A field picture in a sequence one macroblock row high: the decoder takes
// the field as 8 rows and its row bound underflows, so it wrote the field's
// slices past the 16-row frame buffers (heap corruption, found by fuzzing).
// Such a stream is not played; a frame picture of that size and field
// pictures of a 32-row sequence still are.
TEST_F(MpegLibrary, FieldPicturesOfAOneRowSequenceAreNotPlayed) {
  struct Case {
    int height;
    bool field;
    bool refused;
  };
  // The refused stream comes last: the reset below plays again after a refusal.
  for (const Case c : {Case{16, false, false}, Case{32, true, false}, Case{16, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.height << " rows, " << (c.field ? "field" : "frame") << " pictures");
    std::vector<std::uint8_t> stream = tavo::test::MakeMpeg2IntraStream(48, c.height, 2, Level);
    // The picture coding extensions: 00 00 01 B5 8F FF F3, the low two bits
    // of the last byte the picture structure (3 a frame, 1 the top field).
    int extensions = 0;
    for (std::size_t i = 0; i + 6 < stream.size(); ++i) {
      if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB5 && stream[i + 4] == 0x8F) {
        ASSERT_EQ(stream[i + 6], 0xF3);
        if (c.field) stream[i + 6] = 0xF1;
        ++extensions;
      }
    }
    ASSERT_EQ(extensions, 2);
    ASSERT_EQ(sceMpegCreate(kCtx, kWork, kWorkSize), kCtx);
    Feed(kCtx, stream);
    Memory().Fill(kOut, 0xEE, 6 * 1024);
    const std::int32_t first = GetMpegPicture(kCtx, kOut, 1120);
    if (c.refused) {
      EXPECT_EQ(first, -1);
      EXPECT_EQ(IsMpegStreamEnded(kCtx), 1u);
      EXPECT_EQ(GetMpegPicture(kCtx, kOut, 1120), -1) << "still ended";
      EXPECT_EQ(ReadU32(kCtx + 8), 0u) << "no picture counted";
      EXPECT_EQ(ReadU8(kOut), 0xEE) << "no macroblock written";
    } else {
      EXPECT_EQ(first, 3 * (c.height / 16)) << "a picture of 3 x " << c.height / 16 << " macroblocks";
      EXPECT_EQ(ReadU32(kCtx + 8), 1u);
    }
  }
  // A reset lifts the refusal: a movie-sized stream plays again.
  ResetMpegContext(kCtx);
  Feed(kCtx, tavo::test::MakeMpeg2IntraStream(48, 32, 1, Level));
  EXPECT_EQ(GetMpegPicture(kCtx, kOut, 1120), 6);
}

}  // namespace mpeg_test
