// The GIF capture dump tool: summary and texture files of a small capture.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gif_builder.h"
#include "gif_dump.h"
#include "gs_state.h"
#include "temp_dir.h"

namespace tavo::tools {
namespace gifdump_test {
namespace {

using render::gs::kPsmCt32;
namespace reg = render::gs;

TEST(GifDump, WritesTheDrawSummaryAndTheDecodedTextures) {
  // Red is the texel's index, 0 to 15, so no two texels are alike and a misplaced one fails the
  // byte comparison at the end.
  std::vector<uint8_t> texels;
  for (uint32_t i = 0; i < 4 * 4; ++i)
    for (uint8_t b : {static_cast<uint8_t>(i), uint8_t{0x10}, uint8_t{0x20}, uint8_t{0x80}}) texels.push_back(b);
  test::GifBuilder b;
  b.Upload(0x400, 1, kPsmCt32, 0, 0, 4, 4, texels);
  // TEX0 repeats the upload's base 0x400, width 1 and format; its size fields are log2, so 2 and 2
  // give 4 x 4. Each UV precedes its XYZ2 because the XYZ2 write is what queues the vertex with
  // the current UV, and the second one completes the sprite. UVs carry four fraction bits: 3 * 16
  // is texel 3.
  b.SetRegisters({{reg::kRegFrame1, test::GsFrame(0x100, 4, kPsmCt32)},
                  {reg::kRegScissor1, test::GsScissor(0, 255, 0, 255)},
                  {reg::kRegTex0_1, test::GsTex0(0x400, 1, kPsmCt32, 2, 2, 1, 0)},
                  {reg::kRegPrim, test::GsPrim(6, 0, 1, 1, 0, 1)},
                  {reg::kRegUv, test::GsUv(0, 0)},
                  {reg::kRegXyz2, test::GsXyz(0, 0, 0)},
                  {reg::kRegUv, test::GsUv(3 * 16, 3 * 16)},
                  {reg::kRegXyz2, test::GsXyz(64, 64, 0)}});
  test::TempDir dir("gifdump");
  std::ostringstream summary;
  const GifDumpResult result = DumpGifList(b.bytes(), dir.path(), summary);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.draws, 1u);
  EXPECT_EQ(result.vertices, 2u);
  // Fatal, since the steps below need a file to open.
  ASSERT_EQ(result.textures_written, 1u);
  EXPECT_NE(summary.str().find("draw 0: sprites, 2 vertices"), std::string::npos) << summary.str();

  std::filesystem::path pam;
  // Keeps the last entry visited, which is unambiguous only while the dump leaves a single file in
  // the directory.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) pam = entry.path();
  EXPECT_NE(pam.filename().string().find("_4x4.pam"), std::string::npos);
  const std::string text = test::ReadFileText(pam);
  const std::string header = "P7\nWIDTH 4\nHEIGHT 4\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  // Must hold before the header offset is applied to the text below; the body is 16 texels of 4
  // bytes, 64 in all.
  ASSERT_EQ(text.size(), header.size() + texels.size());
  EXPECT_EQ(text.substr(0, header.size()), header);
  // Alpha is expected back as the stored 0x80, not scaled up to MAXVAL.
  EXPECT_EQ(std::vector<uint8_t>(text.begin() + static_cast<std::ptrdiff_t>(header.size()), text.end()), texels);
}

}  // namespace
}  // namespace gifdump_test
}  // namespace tavo::tools
