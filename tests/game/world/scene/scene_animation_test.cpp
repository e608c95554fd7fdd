#include "world/scene/scene_animation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "log_lines.h"
#include "scene_anim_fixture.h"

namespace tavo::game {
namespace scene_animation_test {
namespace {

using test_scene::AnimLayout;
using test_scene::Animation;
using test_scene::Skeleton;

constexpr std::uint32_t kData = 0x200000;
constexpr std::uint32_t kHead = 0x100000;
constexpr std::uint32_t kSub = 0x101000;
constexpr std::uint32_t kFree = 0x100308;  // not 16-byte aligned on purpose

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

class SceneAnimState : public test_scene::SceneAnimTest {
 protected:
  // Slot words the starters must overwrite or keep: garbage in every slot.
  static void DirtySlots(std::uint32_t state) {
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t slot = Slot(state, k);
      for (std::uint32_t w = 0; w < 56; w += 4) WriteU32(slot + w, 0x5A5A5A5Au);
    }
  }
};

// --- Building the state -------------------------------------------------------------

TEST_F(SceneAnimState, HeadBuildsSkeletonAndPlaysAnimationOne) {
  // Joint 0 names joint 2 (later in the order) as its parent.
  const AnimLayout l = WriteAnimData(kData, Skeleton{{2, -1, 1}}, {Animation{.frames = 30, .sync_group = 4}, Animation{}});
  MakeHead(kHead);
  // What the area holds before: the builder must set every slot state.
  const std::uint32_t s = 0x100310;
  DirtySlots(s);

  const std::uint32_t used = SetupSceneAnimState(kHead, kData, kFree);

  EXPECT_EQ(ReadU32(kHead + 16), s);
  EXPECT_EQ(used, s + 544 + 176 + 176 * 3 - kFree);
  EXPECT_EQ(ReadU32(s + 0), kData);
  EXPECT_EQ(ReadU32(s + 4), Bits(1.0f));
  EXPECT_EQ(ReadS16(s + 8), 1);
  EXPECT_EQ(ReadS16(s + 10), 3);
  EXPECT_EQ(ReadU32(s + 12), s + 544);  // root joint
  EXPECT_EQ(ReadU32(s + 16), s + 544 + 176);
  EXPECT_EQ(ReadU32(s + 20), l.joint_table);
  EXPECT_EQ(ReadU32(s + 24), l.joint_table + 0x200);
  EXPECT_EQ(ReadU32(s + 28), l.joint_table + 0x300);
  EXPECT_EQ(ReadS16(s + 32), 3);
  EXPECT_EQ(ReadS16(s + 34), 0);

  // Parents: joint 0 -> joint 2, joint 1 none, joint 2 -> joint 1.
  const std::uint32_t j0 = s + 544 + 176;
  EXPECT_EQ(ReadU32(j0 + 164), j0 + 2 * 176);
  EXPECT_EQ(ReadU32(j0 + 176 + 164), 0u);
  EXPECT_EQ(ReadU32(j0 + 2 * 176 + 164), j0 + 176);

  // The root pose starts at the origin, unturned.
  const std::uint32_t root = s + 544;
  const std::vector<float> pose = {0, 0, 0, 0, 0, 0, 0, 1.0f};
  for (std::uint32_t k = 0; k < 8; ++k) EXPECT_EQ(ReadU32(root + 4 * k), Bits(pose[k])) << k;

  // Slot 0 plays animation 1 from time 0 at speed 1 and full weight.
  const std::uint32_t slot = Slot(s, 0);
  EXPECT_EQ(ReadU32(slot + 0), Bits(0.0f));
  EXPECT_EQ(ReadU32(slot + 4), Bits(30.0f));
  EXPECT_EQ(ReadU32(slot + 8), Bits(1.0f));
  EXPECT_EQ(ReadU32(slot + 12), Bits(1.0f));
  EXPECT_EQ(ReadU64(slot + 32), ~std::uint64_t{0});
  EXPECT_EQ(ReadU32(slot + 40), l.blocks[1]);
  EXPECT_EQ(ReadS16(slot + 44), 0);
  EXPECT_EQ(ReadS16(slot + 46), 1);
  EXPECT_EQ(ReadS16(slot + 48), 4);
  EXPECT_EQ(ReadS16(slot + 50), 0);
  EXPECT_EQ(ReadS16(slot + 52), 0);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(ReadS16(Slot(s, k) + 46), 0) << k;
}

TEST_F(SceneAnimState, SubModelsShareOrOwnStateAndPoseThroughTheHeadsRoot) {
  WriteAnimData(kData, Skeleton{{-1, 0}}, {Animation{}});
  constexpr std::uint32_t kNoSkeleton = 0x210000;
  constexpr std::uint32_t kOwnData = 0x220000;
  WriteU32(kNoSkeleton, 0);
  WriteAnimData(kOwnData, Skeleton{{-1}}, {Animation{.frames = 12}});
  MakeHead(kHead);
  SetupSceneAnimState(kHead, kData, 0x100300);
  const std::uint32_t head_state = ReadU32(kHead + 16);
  const std::uint32_t head_root = ReadU32(head_state + 12);

  // A sub-model without a skeleton takes the head's state and uses no room.
  WriteU32(kSub + 204, kHead);
  EXPECT_EQ(SetupSceneAnimState(kSub, kNoSkeleton, 0x101300), 0u);
  EXPECT_EQ(ReadU32(kSub + 16), head_state);

  // One with its own skeleton builds its own state but poses through the
  // head's root joint, which is set back to the origin.
  WriteF32(head_root + 0, 0.7f);
  WriteF32(head_root + 20, 5.0f);
  constexpr std::uint32_t kSub2 = 0x102000;
  WriteU32(kSub2 + 204, kHead);
  const std::uint32_t used = SetupSceneAnimState(kSub2, kOwnData, 0x102300);
  const std::uint32_t own = ReadU32(kSub2 + 16);
  EXPECT_EQ(own, 0x102300u);
  EXPECT_EQ(used, 544u + 176 + 176);
  EXPECT_EQ(ReadU32(own + 12), head_root);
  EXPECT_EQ(ReadU32(head_root + 0), Bits(0.0f));
  EXPECT_EQ(ReadU32(head_root + 20), Bits(0.0f));
  EXPECT_EQ(ReadU32(Slot(own, 0) + 4), Bits(12.0f));
}

TEST_F(SceneAnimState, SlotLengthFromFrameCountAndPlayOnce) {
  struct Case {
    std::int16_t frames, play_once, sync;
    float length;
    std::int16_t sync_kept;
  };
  const Case cases[] = {
      {30, 0, 3, 30.0f, 3},     // loops over every frame
      {30, 1, 3, 29.0f, 3},     // played once: holds the last frame
      {1, 1, 3, 0.0f, 0},       // nothing to play: length 0, sync dropped
      {0, 0, 3, 0.0f, 0},
      {-7, 0, 3, 0.0f, 0},
      {-7, 1, 3, 0.0f, 0},
      {32767, 1, -2, 32766.0f, -2},
  };
  for (const Case& c : cases) {
    WriteAnimData(kData, Skeleton{{-1}}, {Animation{.frames = c.frames, .play_once = c.play_once, .sync_group = c.sync}});
    MakeHead(kHead);
    SetupSceneAnimState(kHead, kData, 0x100300);
    const std::uint32_t slot = Slot(ReadU32(kHead + 16), 0);
    EXPECT_EQ(ReadU32(slot + 4), Bits(c.length)) << c.frames << " " << c.play_once;
    EXPECT_EQ(ReadS16(slot + 44), c.play_once) << c.frames;
    EXPECT_EQ(ReadS16(slot + 48), c.sync_kept) << c.frames << " " << c.play_once;
  }
}

TEST_F(SceneAnimState, SkeletonsBeyondSixtyFourJointsAndStrayParentsAreRefused) {
  struct Case {
    std::int16_t count;
    std::int16_t kept;
  };
  const Case cases[] = {{64, 64}, {65, 0}, {-1, 0}, {0x7FFF, 0}};
  for (const Case& c : cases) {
    std::vector<std::int16_t> parents(64, -1);
    WriteAnimData(kData, Skeleton{parents, c.count}, {Animation{}});
    MakeHead(kHead);
    const std::uint32_t used = SetupSceneAnimState(kHead, kData, 0x100300);
    const std::uint32_t s = ReadU32(kHead + 16);
    EXPECT_EQ(ReadS16(s + 32), c.kept) << c.count;
    EXPECT_EQ(used, 544u + 176 + 176 * static_cast<std::uint32_t>(c.kept)) << c.count;
  }
  EXPECT_GE(test::CountLogLinesEver("65 joints refused"), 1);

  // A parent index outside the skeleton links no parent (and no address
  // outside the joint area); -1 is the ordinary root.
  WriteAnimData(kData, Skeleton{{-1, 3, -2, 0, 2}}, {Animation{}});
  SetupSceneAnimState(kHead, kData, 0x100300);
  const std::uint32_t s = ReadU32(kHead + 16);
  const std::uint32_t j0 = ReadU32(s + 16);
  const std::uint32_t want[] = {0, j0 + 3 * 176, 0, j0, j0 + 2 * 176};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadU32(JointAt(s, i) + 164), want[i]) << i;
  // Five joints: 3 is in range for joint 1; -2 is not a parent.
  EXPECT_GE(test::CountLogLinesEver("names parent -2"), 1);
}

TEST_F(SceneAnimState, StartNowFreesEveryOtherSlot) {
  const AnimLayout l = WriteAnimData(kData, Skeleton{{-1}},
                                     {Animation{}, Animation{.frames = 16, .play_once = 1, .sync_group = 2}});
  MakeHead(kHead);
  SetupSceneAnimState(kHead, kData, 0x100300);
  const std::uint32_t s = ReadU32(kHead + 16);
  for (int k = 0; k < 4; ++k) WriteU16(Slot(s, k) + 46, static_cast<std::uint16_t>(k + 1));
  WriteU16(s + 34, 3);
  WriteF32(Slot(s, 0) + 0, 9.0f);
  WriteF32(Slot(s, 0) + 8, 2.0f);
  WriteF32(Slot(s, 0) + 12, 0.25f);
  WriteU16(Slot(s, 0) + 50, 7);
  WriteU16(Slot(s, 0) + 52, 9);

  StartAnimationNow(s, 2);

  EXPECT_EQ(ReadS16(s + 8), 2);
  EXPECT_EQ(ReadS16(s + 34), 0);
  const std::uint32_t slot = Slot(s, 0);
  EXPECT_EQ(ReadS16(slot + 46), 1);
  EXPECT_EQ(ReadU32(slot + 40), l.blocks[2]);
  EXPECT_EQ(ReadU32(slot + 0), Bits(0.0f));
  EXPECT_EQ(ReadU32(slot + 4), Bits(15.0f));
  EXPECT_EQ(ReadU32(slot + 8), Bits(1.0f));
  EXPECT_EQ(ReadU32(slot + 12), Bits(1.0f));
  EXPECT_EQ(ReadS16(slot + 44), 1);
  EXPECT_EQ(ReadS16(slot + 48), 2);
  EXPECT_EQ(ReadS16(slot + 50), 0);
  EXPECT_EQ(ReadS16(slot + 52), 0);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(ReadS16(Slot(s, k) + 46), 0) << k;
}

}  // namespace
}  // namespace scene_animation_test
}  // namespace tavo::game
