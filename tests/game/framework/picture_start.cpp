/*
 * Decodes a GIF list and checks its opening tags by position and NLOOP: the copy's register block,
 * the draw environment, then the clear block.
 */
#include "picture_start.h"

#include <gtest/gtest.h>

#include "gif_decoder.h"

namespace tavo::test {

void ExpectPictureStart(const std::vector<std::uint8_t>& list) {
  const std::vector<GifRecord> records = DecodeGifList(list);
  std::vector<GifRecord> tags;
  for (const GifRecord& r : records)
    if (r.kind == GifRecord::kTag) tags.push_back(r);
  ASSERT_GE(tags.size(), 4u);
  EXPECT_EQ(tags[0].offset, 0u);
  EXPECT_EQ(tags[0].nloop, 8u);  // the copy's register block: FRAME_1 ... TEXFLUSH
  EXPECT_TRUE(tags[0].pre);
  EXPECT_EQ(tags[0].prim, 0x116u);
  // Without a 13-loop tag, env ends at tags.size(), at least 4, so the limit of 3 below fails
  // before tags[env] is read.
  std::size_t env = 1;
  while (env < tags.size() && tags[env].nloop != 13) ++env;
  ASSERT_LE(env, 3u) << "the draw environment follows the copy's two or three blocks";
  ASSERT_LT(env + 1, tags.size());
  EXPECT_EQ(tags[env + 1].nloop, 6u);  // the clear block
  // The draw environment's first registers: FRAME_1, ZBUF_1, XYOFFSET_1.
  std::vector<std::uint32_t> registers;
  // Comparing offsets skips the copy's registers, and the size test keeps just the first three
  // after the tag.
  for (const GifRecord& r : records)
    if (r.kind == GifRecord::kRegister && r.offset > tags[env].offset && registers.size() < 3)
      registers.push_back(r.reg);
  EXPECT_EQ(registers, (std::vector<std::uint32_t>{0x4C, 0x4E, 0x18}));
}

}  // namespace tavo::test
