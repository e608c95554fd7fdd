// The results screen on lavapipe: a synthetic mission's results frame, as
// the scene builds it, goes through the DMA path into one GIF list, is drawn
// by the GS back end at internal scale 1 and read back; the picture must
// match the stored one. When it does not, the picture drawn is written next
// to the test (results_screen_actual.png) for inspection.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../../render/gpu_fixture.h"
#include "display.h"
#include "framework/display.h"
#include "framework/packets.h"
#include "png_reader.h"
#include "png_writer.h"
#include "results_fixture.h"
#include "saving/mission_records.h"
#include "saving/results_drawing.h"
#include "saving/results_scene.h"

using namespace tavo::game;

namespace {

using tavo::test::ResultsLogRecord;
using tavo::test::ResultsUnit;

// The renderer half of the test: a window and a renderer on lavapipe under
// the validation layer, opened and closed by the test below.
class GpuSide : public tavo::render::test::RendererGpuTest {
 public:
  void TestBody() override {}
  bool OpenAtScale1() {
    tavo::platform::PresentationSettings p;
    p.internal_scale = 1;
    p.vsync = false;
    return Open(320, 240, p);
  }
  tavo::render::Renderer& renderer() { return *renderer_; }
  void Close() { TearDown(); }
};

// A PNG with its pixels deflated (the stored picture stays small).
bool WriteCompressedPng(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba, int width,
                        int height) {
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(y) * width * 4,
               rgba.begin() + static_cast<std::ptrdiff_t>(y + 1) * width * 4);
  }
  uLongf size = compressBound(raw.size());
  std::vector<std::uint8_t> deflated(size);
  if (compress2(deflated.data(), &size, raw.data(), raw.size(), 9) != Z_OK) return false;
  deflated.resize(size);
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  tavo::platform::AppendBigEndian32(header, static_cast<std::uint32_t>(width));
  tavo::platform::AppendBigEndian32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});
  tavo::platform::AppendPngChunk(file, "IHDR", header);
  tavo::platform::AppendPngChunk(file, "IDAT", deflated);
  tavo::platform::AppendPngChunk(file, "IEND", {});
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

void Append64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
}

// A GIF transfer of `data` (whole quadwords) into GS memory at `block`,
// buffer width 64, in pixel format `psm`, `width` x `height` pixels.
void AppendUpload(std::vector<std::uint8_t>& list, std::uint64_t block, std::uint64_t psm, std::uint64_t width,
                  std::uint64_t height, const std::vector<std::uint8_t>& data) {
  Append64(list, 4 | 1ull << 60);  // A+D, four writes
  Append64(list, 0xE);
  Append64(list, block << 32 | 1ull << 48 | psm << 56);  // BITBLTBUF
  Append64(list, 0x50);
  Append64(list, 0);  // TRXPOS
  Append64(list, 0x51);
  Append64(list, width | height << 32);  // TRXREG
  Append64(list, 0x52);
  Append64(list, 0);  // TRXDIR: host to GS
  Append64(list, 0x53);
  Append64(list, data.size() / 16 | 2ull << 58);  // IMAGE
  Append64(list, 0);
  list.insert(list.end(), data.begin(), data.end());
}

// The menus' pattern tile as the game keeps it in GS memory: 16 x 16
// 4-bit texels at block 0x3E80 (the pattern overlay's TEX0), its left eight
// columns palette entry 1 (grey 0x80), its right eight entry 0 (grey 0x40);
// the 32-bit palette at block 0x3E81.
std::vector<std::uint8_t> PatternTileUpload() {
  std::vector<std::uint8_t> texels;
  for (int row = 0; row < 16; ++row) texels.insert(texels.end(), {0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0});
  std::vector<std::uint8_t> palette(64, 0);
  for (int c = 0; c < 3; ++c) {
    palette[c] = 0x40;
    palette[4 + c] = 0x80;
  }
  palette[3] = palette[7] = 0x80;
  std::vector<std::uint8_t> list;
  AppendUpload(list, 0x3E80, 0x14, 16, 16, texels);
  AppendUpload(list, 0x3E81, 0x00, 8, 2, palette);
  return list;
}

class ResultsGolden : public tavo::test::ResultsFixture {};

TEST_F(ResultsGolden, TheResultsScreenMatchesItsPicture) {
  CORVANEL_REQUIRE_DISPLAY();
  WriteDrawingData();
  // Player 1 flies a curve past a fixed target and a moving enemy it shoots
  // down; the map looks down on it from behind.
  std::vector<ResultsUnit> units(4);
  units[0] = {.type = 5};
  units[1] = {.type = 6};
  units[2] = {.type = 100, .side = 1, .score = 50, .events = {{400, 1}}, .kind = 2};
  units[2].start[0] = 500;
  units[2].start[2] = 700;
  units[3] = {.type = 20, .side = 1, .score = 100, .events = {{75, 1}}};
  WriteMission(units, kResultsCampaign, 3, 600, {50, 150, 300, 400});
  std::vector<std::vector<ResultsLogRecord>> log;
  for (std::int16_t s = 0; s < 6; ++s) {
    log.push_back({ResultsLogRecord{.unit = 0, .position = {static_cast<std::int16_t>(-200 + 100 * s), 0,
                                                            static_cast<std::int16_t>(30 * s * s)},
                                    .direction = {90, 0, 90}},
                   ResultsLogRecord{.unit = 3, .position = {static_cast<std::int16_t>(400 - 60 * s), 60, 900}},
                   ResultsLogRecord{.kind = 17, .unit = 2}});
  }
  WriteLog(log);
  WriteF32(0x3B01B0, 0.7f);
  WriteF32(0x3B01B0 + 4, 0.3f);
  WriteF32(0x4114E4, 9000.0f);
  // Larger boxes, icons and trails, and bright colour pairs.
  for (std::uint32_t c = 0; c < 6; ++c) {
    WriteF32(0x3B00F0 + 16 * c, c % 3 == 0 ? 300.0f : -300.0f);
    WriteF32(0x3B00F0 + 16 * c + 8, static_cast<float>(120 * c) - 300.0f);
  }
  for (std::uint32_t k = 0; k < 4; ++k) {
    WriteF32(0x3B0150 + 16 * k, (k & 1) ? 60.0f : -60.0f);
    WriteF32(0x3B0150 + 16 * k + 4, (k & 2) ? 60.0f : -60.0f);
    WriteF32(0x3B0150 + 16 * k + 8, 0.0f);
  }
  for (std::uint32_t c = 0; c < 8; ++c) {
    WriteF32(0x3B0010 + 16 * c, (c & 1) ? 250.0f : -250.0f);
    WriteF32(0x3B0010 + 16 * c + 4, (c & 4) ? 250.0f : 0.0f);
    WriteF32(0x3B0010 + 16 * c + 8, (c & 2) ? 250.0f : -250.0f);
  }
  WriteU64(0x3B0090, 0x8040C0FFull);
  WriteU64(0x3B0090 + 8, 0x80206080ull);
  WriteU64(0x3B00B0 + 16, 0x80FF8040ull);
  WriteU64(0x3B00B0 + 24, 0x80804020ull);
  WriteF32(0x410400, 1.0f);
  WriteF32(0x410428, 30000.0f);
  WriteF32(0x41042C, 0.01f);
  StartScene();
  WriteF32(ReadU32(0x41157C) + 60, 0.0f);

  // 24 frames of the scene's run step; the last one is drawn.
  const std::uint32_t pair = kContext + packet_field::kBufferPair;
  WriteU16(kContext + 14, 4);
  for (int frame = 0; frame < 24; ++frame) {
    SetPacketPointer(SwapPacketBuffers(pair));
    tavo::guest::GuestCallArgs args{};
    tavo::guest::GuestCallResult result{};
    RunResultsScene(&result, &args);
  }
  ClearSent();
  KickPacketList(1, kContext + packet_field::kVif1List, 1);
  // The pattern tile loaded before, then the draw environment the frame
  // flip sends first.
  std::vector<std::uint8_t> list = PatternTileUpload();
  const std::vector<std::uint8_t> env = ReadBytes(kContext + display_field::kDrawEnv, 16 * display_field::kDrawEnvQuadwords);
  list.insert(list.end(), env.begin(), env.end());
  list.insert(list.end(), SentGif().begin(), SentGif().end());

  GpuSide gpu;
  ASSERT_TRUE(gpu.OpenAtScale1());
  // The draw buffer itself is shown: block 0, 640 pixels wide.
  gpu.renderer().set_display_registers(10ull << 9, ReadU64(kContext + display_field::kDisplay));
  std::vector<std::vector<std::uint8_t>> lists{list};
  std::vector<tavo::render::MarkList> marks;
  std::vector<std::vector<std::uint8_t>> recycled;
  gpu.renderer().ProcessPacketLists(lists, marks, recycled);
  ASSERT_TRUE(gpu.renderer().DrawFrame());
  std::vector<std::uint8_t> pixels;
  std::int32_t width = 0, height = 0;
  ASSERT_TRUE(gpu.renderer().ReadbackNativeTarget(pixels, width, height));
  gpu.Close();
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;  // the picture, not its alpha

  const tavo::test::PngImage golden = tavo::test::ReadPng(CORVANEL_RESULTS_GOLDEN);
  const std::filesystem::path actual = std::filesystem::absolute("results_screen_actual.png");
  bool same = golden.width == static_cast<std::uint32_t>(width) && golden.height == static_cast<std::uint32_t>(height);
  std::size_t off = 0;
  if (same) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      for (std::size_t c = 0; c < 3; ++c) {
        if (pixels[i + c] != golden.rgba[i + c]) {
          ++off;
          break;
        }
      }
    }
    // Lavapipe draws the same picture every run: any pixel off by one unit
    // (a colour rule off by one step) fails. Remake the golden picture after
    // a driver update that moves edges.
    same = off == 0;
  }
  if (!same) WriteCompressedPng(actual, pixels, width, height);
  EXPECT_TRUE(same) << width << " x " << height << " drawn, " << off << " pixels differ from "
                    << CORVANEL_RESULTS_GOLDEN << "; the picture drawn is " << actual;
}

}  // namespace
