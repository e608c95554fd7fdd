/*
 * Checks the drawing packets that move a window of a sky grid texture into a shadow target, by
 * writing guest memory, calling the builder and decoding what it left there. The fixture lays out
 * the context, camera, sky state and area records behind fixed global pointers, so it must run
 * before either entry point is called. Two tests build the sprite alone and compare its GIF tags
 * and register writes. The last runs the whole pass and walks the ordering table, which also
 * covers the call into the grid file and the restored frame registers.
 */
#include "world/sky/cloud_shadow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_memory_fixture.h"

namespace tavo::game {
namespace cloud_shadow_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kState = 0x4C3000u;
constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kTable = 0x4C5000u;
constexpr std::uint32_t kMap = 0x4C8000u;
constexpr std::uint32_t kAreas = 0x4C8400u;
constexpr std::uint32_t kEnvironments = 0x4C8800u;
constexpr std::uint32_t kWork = 0x4CA000u;
constexpr std::uint32_t kGridFile = 0x4E0000u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kTableTags = 0x900000u;
constexpr std::uint32_t kSprite = 0x880000u;

// Each value repeats its register's number (0x4C4C for register 0x4C), so a restore that mixes two
// of them up shows in the comparison.
constexpr std::uint64_t kFrame = 0x4C4C, kZbuf = 0x4E4E, kXyoffset = 0x1818, kTest = 0x4747, kScissor = 0x4040;
constexpr std::uint32_t kColour = 0x80405060u;

// The sprite's register writes for a window base (U, V) in 1/16 texel: the
// shadow target bound, the grid texture, then the sprite whose UVs span the
// window.
Writes SpriteWrites(std::uint32_t u, std::uint32_t v) {
  // The UVs span 0x400, or 64 texels, centred 256 texels past the base: base 0x800 gives 0x1600 to
  // 0x1A00. The first corner goes to 0x0D, which queues a vertex without drawing, and the second
  // to 0x05, which draws. The corners are (0, 256) and (256, 0), so the lower V lands at the
  // larger y.
  return {{0x4C, 0x40128},
          {0x4E, 0x1310000A8},
          {0x47, 0x30000},
          {0x18, 0},
          {0x40, 0xFF000000FF0000},
          {0x14, 0x60},
          {0x08, 0},
          {0x06, 0x2007010621312980},
          {0x01, kColour},
          {0x03, (u + 0xE00) | std::uint64_t{v + 0xE00} << 16},
          {0x0D, 0x10000000},
          {0x03, (u + 0x1200) | std::uint64_t{v + 0x1200} << 16},
          {0x05, 0x1000}};
}

class CloudShadow : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    WriteU32(0x4104D0u, kState);
    WriteU32(0x410694u, kMap);
    WriteU32(0x4104C4u, kWork);
    WriteU32(kContext + 56, kPackets);
    // Each register is a 16-byte pair, the value first and the register number 8 bytes on, the
    // form that a packed address-and-data write takes. The scissor pair comes from the camera
    // instead.
    const std::pair<std::uint32_t, std::uint64_t> pairs[] = {
        {208, kFrame}, {224, kZbuf}, {240, kXyoffset}, {272, kTest}};
    const std::uint64_t regs[] = {0x4C, 0x4E, 0x18, 0x47};
    for (std::size_t i = 0; i < 4; ++i) {
      WriteU64(kContext + pairs[i].first, pairs[i].second);
      WriteU64(kContext + pairs[i].first + 8, regs[i]);
    }
    WriteU64(kCamera + 416, kScissor);
    WriteU64(kCamera + 424, 0x40);
    // Area 1 is the current one; each area's environment record has its own
    // shadow colour at +44.
    WriteU32(kMap, kAreas);
    WriteU32(kMap + 4, 1);
    // Area records are 100 bytes apart. Area 0 gets a different colour, so a pass that ignored the
    // current index would fail the colour check.
    WriteU32(kAreas + 84, kEnvironments);
    WriteU32(kAreas + 100 + 84, kEnvironments + 0x100);
    WriteU32(kEnvironments + 44, 0x11111111u);
    WriteU32(kEnvironments + 0x100 + 44, kColour);
    // The sky grid file: its upload returns at once.
    WriteU32(kWork + 5884, kGridFile);
    // Tag id 6 is a DMA return with no data, so control goes straight back to the caller's chain.
    WriteWords(kGridFile, {0x60000000u, 0, 0, 0});
  }

  struct Sprite {
    std::vector<test::GifRecord> tags;
    Writes writes;
  };
  static Sprite Build(float x, float z, float drift_x, float drift_z) {
    WriteF32(kCamera, x);
    WriteF32(kCamera + 8, z);
    WriteF32(kState + 32, drift_x);
    WriteF32(kState + 40, drift_z);
    // The 208 bytes are three 16-byte tags, six 16-byte register writes (96), three 8-byte values
    // padded to 32, and four more 8-byte values (32).
    EXPECT_EQ(BuildCloudShadowSprite(kSprite, kCamera, kState + 32, kColour), kSprite + 208);
    Sprite s;
    const std::vector<test::GifRecord> records = test::DecodeGifList(ReadBytes(kSprite, 208));
    for (const test::GifRecord& r : records) {
      if (r.kind == test::GifRecord::kTag) s.tags.push_back(r);
    }
    s.writes = test::GifRegisterWrites(records);
    return s;
  }
};

TEST_F(CloudShadow, TheSpriteDrawsTheGridIntoTheShadowTarget) {
  const Sprite s = Build(100.0f, -100.0f, 0.0f, 0.0f);
  ASSERT_EQ(s.tags.size(), 3u);
  EXPECT_EQ(s.tags[0].nloop, 6u);
  EXPECT_FALSE(s.tags[0].eop);
  EXPECT_TRUE(s.tags[0].pre);
  // 0x116 is a sprite (6) with texturing (0x10) and UV coordinates (0x100).
  EXPECT_EQ(s.tags[0].prim, 0x116u);
  EXPECT_EQ(s.tags[0].flg, 0u);
  EXPECT_EQ(s.tags[1].flg, 1u);
  EXPECT_EQ(s.tags[1].nreg, 3u);
  EXPECT_EQ(s.tags[1].regs, 0x168u);
  EXPECT_FALSE(s.tags[1].eop);
  EXPECT_EQ(s.tags[2].flg, 1u);
  EXPECT_EQ(s.tags[2].nreg, 4u);
  EXPECT_EQ(s.tags[2].regs, 0x53D3u);
  // No sprite tag ends the GIF packet, because the pass appends the frame restore to the same
  // transfer.
  EXPECT_FALSE(s.tags[2].eop);
  EXPECT_EQ(s.writes, SpriteWrites(0x800, 0x800));
}

TEST_F(CloudShadow, TheWindowFollowsTheCameraCellAndTheDrift) {
  struct Case {
    const char* name;
    float x, z, drift_x, drift_z;
    std::uint32_t u, v;
  };
  // A cell is 2048 units and moves the base by one texel, 16 steps. The quotient is truncated
  // toward zero and lowered by one for negative input, so x -100 gives 128 + 0 - 1 = 127 and x
  // -2048 gives 128 - 1 - 1 = 126, where a plain floor would give 127. V follows the same rule on
  // -z.
  const Case cases[] = {
      {"x 100: column 128", 100.0f, -100.0f, 0.0f, 0.0f, 16 * 128, 16 * 128},
      {"x -100: column 127", -100.0f, -100.0f, 0.0f, 0.0f, 16 * 127, 16 * 128},
      {"x -2048: column 126", -2048.0f, -100.0f, 0.0f, 0.0f, 16 * 126, 16 * 128},
      {"x 2047.9: column 128", 2047.9f, -100.0f, 0.0f, 0.0f, 16 * 128, 16 * 128},
      {"x 2048: column 129", 2048.0f, -100.0f, 0.0f, 0.0f, 16 * 129, 16 * 128},
      {"z 100: row 127", 100.0f, 100.0f, 0.0f, 0.0f, 16 * 128, 16 * 127},
      {"z 0: row 128", 100.0f, 0.0f, 0.0f, 0.0f, 16 * 128, 16 * 128},
      {"z 2048: row 126", 100.0f, 2048.0f, 0.0f, 0.0f, 16 * 128, 16 * 126},
      {"z -4096: row 130", 100.0f, -4096.0f, 0.0f, 0.0f, 16 * 128, 16 * 130},
      // Drift offsets move the window by 1/16 texel per 128 units, toward
      // zero below that; z drift lowers V.
      {"drift 128", 100.0f, -100.0f, 128.0f, 128.0f, 16 * 128 + 1, 16 * 128 - 1},
      {"drift 127", 100.0f, -100.0f, 127.0f, 127.9f, 16 * 128, 16 * 128},
      {"drift -127", 100.0f, -100.0f, -127.0f, -127.9f, 16 * 128, 16 * 128},
      {"drift -128", 100.0f, -100.0f, -128.0f, -128.0f, 16 * 128 - 1, 16 * 128 + 1},
      {"drift 1000", 100.0f, -100.0f, 1000.0f, -1000.0f, 16 * 128 + 7, 16 * 128 + 7},
      // Column -2 wraps to 0xFE0 within the 12-bit base.
      {"wrap", -264192.0f, -100.0f, 0.0f, 0.0f, 0xFE0, 16 * 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Build(c.x, c.z, c.drift_x, c.drift_z).writes, SpriteWrites(c.u, c.v));
  }
}

TEST_F(CloudShadow, ThePassCallsTheGridUploadAndRestoresTheFrameInSlotThree) {
  // The packet pointer is moved away while the table is created and then set to kPackets, so the
  // size check below counts only what the pass itself writes.
  WriteU32(kContext + 56, kTableTags);
  OtCreate(kTable, 16);
  WriteU32(kContext + 56, kPackets);
  WriteF32(kCamera, -100.0f);
  WriteF32(kCamera + 8, 100.0f);
  // The sky state's drift offsets (x 256, z -384) move the window; the words
  // before them are not the offsets.
  WriteF32(kState + 32, 256.0f);
  WriteF32(kState + 40, -384.0f);
  // Taken as drift, 1024 would shift the window by 8 steps; the real offsets shift it by 256 / 128
  // = 2 and 384 / 128 = 3.
  WriteF32(kState, 1024.0f);
  WriteF32(kState + 8, 1024.0f);
  DrawCloudShadowTexture(kCamera, kTable);
  // The call tag, the DIRECT packet of 208 + 112 bytes and its next tag.
  EXPECT_EQ(ReadU32(kContext + 56), kPackets + 16 + 16 + 320 + 16);
  // The low word holds id 5, a call, with a zero quadword count; the target address is in the high
  // word.
  EXPECT_EQ(ReadU64(kPackets), 0x50000000u | std::uint64_t{kGridFile} << 32);

  const test::DmaWalk walk = test::WalkOrderingTable(kTable);
  ASSERT_TRUE(walk.clean) << walk.problem;
  // Table tags are 16 bytes apart, so slot n's tag is at slots + 16 * n.
  const std::uint32_t slots = ReadU32(kTable);
  std::vector<std::uint32_t> order;  // 3: slot 3's tag, 4: slot 4's, 5: the call, 6: the return
  for (const test::WalkedTag& t : walk.tags) {
    if (t.address == slots + 48) order.push_back(3);
    if (t.address == slots + 64) order.push_back(4);
    if (t.id == 5) {
      EXPECT_EQ(t.addr, kGridFile);
      order.push_back(5);
    }
    if (t.address == kGridFile) order.push_back(6);
  }
  // The grid file is entered and left between slots 3 and 4, so the chain must resume after the
  // call and still reach the later slots.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 5, 6, 4}));

  // The sprite, then the frame's context 1 back.
  Writes expected = SpriteWrites(16 * 127 + 2, 16 * 127 + 3);
  // Register 0x3F flushes the texture cache, which must happen before a freshly drawn target is
  // sampled as a texture.
  test::Append(expected,
               Writes{{0x3F, 0}, {0x4C, kFrame}, {0x4E, kZbuf}, {0x47, kTest}, {0x40, kScissor}, {0x18, kXyoffset}});
  EXPECT_EQ(test::GifRegisterWrites(walk.GifRecords()), expected);
  const std::vector<test::GifRecord> records = walk.GifRecords();
  std::vector<test::GifRecord> tags;
  for (const test::GifRecord& r : records) {
    if (r.kind == test::GifRecord::kTag) tags.push_back(r);
  }
  // Three tags belong to the sprite and the fourth to the restore, whose six writes close the
  // packet.
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[3].nloop, 6u);
  EXPECT_TRUE(tags[3].eop);
  EXPECT_EQ(tags[3].flg, 0u);
}

}  // namespace
}  // namespace cloud_shadow_test
}  // namespace tavo::game
