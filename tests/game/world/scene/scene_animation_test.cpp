#include "world/scene/scene_animation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "log_lines.h"
#include "ps2_float.h"
#include "reference_matrices.h"
#include "scene_anim_fixture.h"
#include "translated_registry.h"
#include "world/scene/scene_key_frames.h"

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
float FromBits(std::uint32_t b) { return std::bit_cast<float>(b); }

class SceneAnimState : public test_scene::SceneAnimTest {
 protected:
  // Slot words the starters must overwrite or keep: garbage in every slot.
  static void DirtySlots(std::uint32_t state) {
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t slot = Slot(state, k);
      for (std::uint32_t w = 0; w < 56; w += 4) WriteU32(slot + w, 0x5A5A5A5Au);
    }
  }
  // A shown head with a two-joint skeleton and the given animations; its state.
  static std::uint32_t Build(const std::vector<Animation>& anims, const std::vector<int>& missing = {}) {
    WriteAnimData(kData, Skeleton{{-1, 0}}, anims, missing);
    MakeHead(kHead);
    SetupSceneAnimState(kHead, kData, 0x100300);
    return ReadU32(kHead + 16);
  }
  static void SetSlot(std::uint32_t state, int k, std::int16_t slot_state, float time, float length) {
    WriteU16(Slot(state, k) + 46, static_cast<std::uint16_t>(slot_state));
    WriteF32(Slot(state, k) + 0, time);
    WriteF32(Slot(state, k) + 4, length);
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

TEST_F(SceneAnimState, StateStartsAtTheNextSixteenByteBoundaryAndKeepsToItsBytes) {
  struct Case {
    std::uint32_t free, state;
  };
  const Case cases[] = {{0x100300, 0x100300}, {0x100301, 0x100310}, {0x100308, 0x100310}, {0x10030F, 0x100310}};
  // Around the room: a pattern the builder must leave where it does not build.
  constexpr std::uint32_t kFrom = 0x1002C0, kTo = 0x100C00;
  WriteAnimData(kData, Skeleton{{-1, 0}}, {Animation{}});
  for (const Case& c : cases) {
    WriteBytes(kFrom, std::vector<std::uint8_t>(kTo - kFrom, 0xA5));
    MakeHead(kHead);
    const std::uint32_t used = SetupSceneAnimState(kHead, kData, c.free);
    EXPECT_EQ(ReadU32(kHead + 16), c.state) << std::hex << c.free;
    EXPECT_EQ(used, c.state + 544 + 176 + 176 * 2 - c.free) << std::hex << c.free;
    EXPECT_EQ(ReadBytes(kFrom, c.free - kFrom), std::vector<std::uint8_t>(c.free - kFrom, 0xA5)) << std::hex << c.free;
    const std::uint32_t end = c.free + used;
    EXPECT_EQ(ReadBytes(end, kTo - end), std::vector<std::uint8_t>(kTo - end, 0xA5)) << std::hex << c.free;
  }
}

TEST_F(SceneAnimState, JointInitWritesTheSkeletonWordsAndFreesTheSlots) {
  const AnimLayout l = WriteAnimData(kData, Skeleton{{-1, 0, 1}}, {Animation{}});
  // State and joint area apart, both inside one patterned span.
  constexpr std::uint32_t kState = 0x100400, kArea = 0x100800, kFrom = 0x1003C0, kTo = 0x100C00;
  WriteBytes(kFrom, std::vector<std::uint8_t>(kTo - kFrom, 0x5A));
  std::vector<std::uint8_t> want = ReadBytes(kFrom, kTo - kFrom);
  auto put16 = [&](std::uint32_t at, std::uint16_t v) {
    want[at - kFrom] = static_cast<std::uint8_t>(v);
    want[at - kFrom + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::uint32_t at, std::uint32_t v) {
    put16(at, static_cast<std::uint16_t>(v));
    put16(at + 2, static_cast<std::uint16_t>(v >> 16));
  };
  put32(kState + 4, Bits(1.0f));
  put32(kState + 12, kArea);
  put32(kState + 16, kArea + 176);
  put32(kState + 20, l.joint_table);
  put32(kState + 24, l.joint_table + 0x200);
  put32(kState + 28, l.joint_table + 0x300);
  put16(kState + 32, 3);
  for (std::uint32_t k = 0; k < 4; ++k) put16(kState + 304 + 56 * k + 46, 0);
  const std::uint32_t j0 = kArea + 176;
  put32(j0 + 164, 0);
  put32(j0 + 176 + 164, j0);
  put32(j0 + 2 * 176 + 164, j0 + 176);

  InitSceneJoints(kState, l.joint_table, kArea);

  const std::vector<std::uint8_t> got = ReadBytes(kFrom, kTo - kFrom);
  const auto first = static_cast<std::uint32_t>(std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
  EXPECT_EQ(first, got.size()) << "first difference at 0x" << std::hex << kFrom + first;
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
  WriteAnimData(kData, Skeleton{{-1, 3, -2, 0, 2, 5, 4}}, {Animation{}});
  SetupSceneAnimState(kHead, kData, 0x100300);
  const std::uint32_t s = ReadU32(kHead + 16);
  const std::uint32_t j0 = ReadU32(s + 16);
  const std::uint32_t want[] = {0, j0 + 3 * 176, 0, j0, j0 + 2 * 176, j0 + 5 * 176, j0 + 4 * 176};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ReadU32(JointAt(s, i) + 164), want[i]) << i;
  // The last joint (6) may be a parent; the index 7 would be past them.
  WriteAnimData(kData, Skeleton{{-1, 7, 6, -1, -1, -1, -1}}, {Animation{}});
  SetupSceneAnimState(kHead, kData, 0x100300);
  EXPECT_EQ(ReadU32(JointAt(s, 1) + 164), 0u);
  EXPECT_EQ(ReadU32(JointAt(s, 2) + 164), j0 + 6 * 176);
  // -2 is not a parent.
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

// --- The time rule -------------------------------------------------------------------

TEST_F(SceneAnimState, TimeRuleClampsPlayOnceAndWrapsLoops) {
  struct Case {
    std::int16_t play_once, slot_state;
    float length;
    std::uint32_t time, want;
    std::int16_t flag;  // 7: left as it was
  };
  const Case cases[] = {
      {0, 1, 30.0f, Bits(31.5f), Bits(1.5f), 2},
      {1, 1, 29.0f, Bits(31.5f), Bits(29.0f), 1},
      {1, 1, 29.0f, Bits(29.0f), Bits(29.0f), 1},
      {1, 1, 29.0f, Bits(28.5f), Bits(28.5f), 7},
      {1, 1, 29.0f, Bits(-4.0f), Bits(0.0f), 7},
      {1, 1, 0.0f, Bits(5.0f), Bits(0.0f), 1},
      {0, 1, 30.0f, Bits(30.0f), Bits(0.0f), 2},
      {0, 1, 30.0f, Bits(29.75f), Bits(29.75f), 7},
      {0, 1, 30.0f, Bits(95.0f), Bits(5.0f), 2},
      {0, 1, 30.0f, Bits(-0.5f), Bits(29.5f), 2},
      {0, 1, 30.0f, Bits(-61.0f), Bits(29.0f), 2},
      // The add aligns the smaller operand by cutting its low bits first:
      // plain single precision gives 0x41EE7245.
      {0, 1, 30.0f, 0xBE46DD61u, 0x41EE7246u, 2},
      // Only a playing slot raises the end flag.
      {1, 2, 29.0f, Bits(31.5f), Bits(29.0f), 7},
      {0, 2, 30.0f, Bits(31.5f), Bits(1.5f), 7},
      {0, 3, 30.0f, Bits(-0.5f), Bits(29.5f), 7},
      // A loop of length 0 has nothing to wrap by: the time stays 0.
      {0, 1, 0.0f, Bits(5.0f), Bits(0.0f), 7},
      {0, 1, 0.0f, Bits(-5.0f), Bits(0.0f), 7},
  };
  const std::uint32_t s = Build({Animation{}});
  for (const Case& c : cases) {
    WriteU16(s + 528, 7);
    WriteU16(Slot(s, 2) + 44, static_cast<std::uint16_t>(c.play_once));
    SetSlot(s, 2, c.slot_state, FromBits(c.time), c.length);
    ApplySlotTimeRule(s, 2);
    EXPECT_EQ(ReadU32(Slot(s, 2) + 0), c.want) << std::hex << c.time << " once " << c.play_once;
    EXPECT_EQ(ReadS16(s + 528), c.flag) << std::hex << c.time << " once " << c.play_once;
    EXPECT_EQ(ReadU32(Slot(s, 2) + 4), Bits(c.length));
  }
}

TEST_F(SceneAnimState, TimeRuleEndsOnTimesFarOutsideTheLoop) {
  // The subtraction no longer changes such times: the wrap must still end
  // inside [0, length).
  const std::uint32_t s = Build({Animation{}});
  for (std::uint32_t time : {Bits(1e30f), Bits(-1e30f), 0x7F7FFFFFu, 0x7F800000u, 0xFF800000u, Bits(3.0e7f)}) {
    WriteU16(s + 528, 0);
    WriteU16(Slot(s, 0) + 44, 0);
    SetSlot(s, 0, 1, FromBits(time), 30.0f);
    ApplySlotTimeRule(s, 0);
    const float got = ReadF32(Slot(s, 0) + 0);
    EXPECT_TRUE(got >= 0.0f && got < 30.0f) << std::hex << time << " -> " << got;
    EXPECT_EQ(ReadS16(s + 528), 2) << std::hex << time;
  }

  // 40000 wraps of the longest loop a frame count gives: each subtraction
  // rounds at this size (the exact remainder would be 16320), and the time
  // ends where the FPU steps take it.
  const float length = 32767.0f, time = FromBits(0x4E9C3F47u);
  float want = time;
  while (want >= length) want = guest::FpuSub(want, length);
  WriteU16(s + 528, 0);
  SetSlot(s, 0, 1, time, length);
  ApplySlotTimeRule(s, 0);
  EXPECT_EQ(ReadU32(Slot(s, 0) + 0), Bits(want)) << ReadF32(Slot(s, 0) + 0) << " against " << want;
  EXPECT_EQ(ReadS16(s + 528), 2);
}

TEST_F(SceneAnimState, SetTimeActsOnTheVisibleSubModelsCurrentSlot) {
  const std::uint32_t head_state = Build({Animation{}});
  // A second sub-model with its own skeleton, shown instead of the head.
  constexpr std::uint32_t kOwnData = 0x220000;
  WriteAnimData(kOwnData, Skeleton{{-1}}, {Animation{.frames = 30}});
  WriteU32(kSub + 204, kHead);
  WriteU32(kSub + 212, 2);
  WriteU32(kHead + 200, kSub);
  SetupSceneAnimState(kSub, kOwnData, 0x101300);
  const std::uint32_t s = ReadU32(kSub + 16);
  WriteU32(kHead + 216, 2);
  WriteU16(s + 34, 2);
  SetSlot(s, 2, 1, 0.0f, 30.0f);
  WriteU16(Slot(s, 2) + 44, 0);
  WriteU16(s + 528, 0);

  SetSceneModelAnimationTime(kHead, 31.5f);

  EXPECT_EQ(ReadU32(Slot(s, 2) + 0), Bits(1.5f));
  EXPECT_EQ(ReadS16(s + 528), 2);
  EXPECT_EQ(ReadU32(Slot(head_state, 0) + 0), Bits(0.0f));
  EXPECT_EQ(ReadU32(Slot(s, 0) + 0), Bits(0.0f));

  // Nothing shown: nothing changes.
  WriteU32(kHead + 216, 4);
  SetSceneModelAnimationTime(kHead, 12.0f);
  EXPECT_EQ(ReadU32(Slot(s, 2) + 0), Bits(1.5f));

  // A current-slot word that names none of the four slots: nothing written.
  WriteU32(kHead + 216, 2);
  for (std::int16_t word : {4, -1, 0x7FFF}) {
    WriteU16(s + 34, static_cast<std::uint16_t>(word));
    const std::vector<std::uint8_t> before = ReadBytes(s - 256, 544 + 256 + 2 * 176);
    SetSceneModelAnimationTime(kHead, 12.0f);
    EXPECT_EQ(ReadBytes(s - 256, 544 + 256 + 2 * 176), before) << word;
  }

  // Slot 0 is a current slot like the others.
  WriteU16(s + 34, 0);
  SetSlot(s, 0, 1, 0.0f, 30.0f);
  WriteU16(Slot(s, 0) + 44, 0);
  SetSceneModelAnimationTime(kHead, 12.0f);
  EXPECT_EQ(ReadU32(Slot(s, 0) + 0), Bits(12.0f));
}

// --- Cross-fades and table starts ------------------------------------------------------

TEST_F(SceneAnimState, CrossFadeFadesOrDropsThePlayingSlot) {
  const std::uint32_t s = Build({
      Animation{.frames = 40, .sync_group = 3},
      Animation{.frames = 30, .sync_group = 3, .fade_length = 8, .fade_enable = 1, .word82 = 5},
      Animation{.frames = 30, .fade_length = 0, .fade_enable = 1},
      Animation{.frames = 30, .fade_length = -1, .fade_enable = 6},
      Animation{.frames = 30, .fade_length = 8, .fade_enable = 0},
      Animation{.frames = 12, .play_once = 1, .sync_group = 5, .fade_length = 8, .fade_enable = 1},
  });
  const std::uint32_t blocks = kData + 0x1000;  // animation e at + 0x1000 (e - 1)
  WriteF32(Slot(s, 0) + 0, 10.0f);
  WriteU16(Slot(s, 0) + 52, 5);

  // A fade: the playing slot fades out, the new one keeps its phase.
  CrossFadeToAnimation(s, 2);
  EXPECT_EQ(ReadS16(s + 8), 2);
  EXPECT_EQ(ReadS16(Slot(s, 0) + 46), 2);
  EXPECT_EQ(ReadU32(Slot(s, 0) + 12), Bits(1.0f));
  EXPECT_EQ(ReadS16(Slot(s, 0) + 50), 0);
  EXPECT_EQ(ReadS16(Slot(s, 0) + 52), 3);
  EXPECT_EQ(ReadU32(Slot(s, 0) + 24), Bits(8.0f));
  EXPECT_EQ(ReadS16(s + 38), 0);
  EXPECT_EQ(ReadS16(Slot(s, 1) + 46), 1);
  EXPECT_EQ(ReadU32(Slot(s, 1) + 40), blocks + 0x1000);
  EXPECT_EQ(ReadU32(Slot(s, 1) + 12), Bits(0.0f));
  EXPECT_EQ(ReadS16(Slot(s, 1) + 50), 1);
  EXPECT_EQ(ReadS16(Slot(s, 1) + 52), 7);
  EXPECT_EQ(ReadU32(Slot(s, 1) + 0), Bits(7.5f));  // 10 / 40 x 30
  EXPECT_EQ(ReadS16(s + 34), 1);

  // The next fade frees the fading slot; a negative fade length is a quarter
  // of the new length; no common sync group, no phase.
  WriteF32(Slot(s, 1) + 0, 3.0f);
  CrossFadeToAnimation(s, 4);
  EXPECT_EQ(ReadS16(Slot(s, 0) + 46), 1);
  EXPECT_EQ(ReadU32(Slot(s, 0) + 40), blocks + 0x3000);
  EXPECT_EQ(ReadS16(Slot(s, 0) + 50), 6);
  EXPECT_EQ(ReadS16(Slot(s, 0) + 52), 0);
  EXPECT_EQ(ReadU32(Slot(s, 0) + 0), Bits(0.0f));
  EXPECT_EQ(ReadS16(Slot(s, 1) + 46), 2);
  EXPECT_EQ(ReadS16(Slot(s, 1) + 50), 0);
  EXPECT_EQ(ReadS16(Slot(s, 1) + 52), 5);
  EXPECT_EQ(ReadU32(Slot(s, 1) + 24), Bits(7.5f));
  EXPECT_EQ(ReadS16(s + 38), 1);
  EXPECT_EQ(ReadS16(s + 34), 0);

  // Fade length 0, or fading not enabled: the old slots are dropped at once
  // and no slot fades; the slot recorded before gets the (zero) fade length.
  struct Case {
    int n;
    float recorded_fade;
  };
  for (const Case c : {Case{3, 0.0f}, Case{5, 8.0f}}) {
    CrossFadeToAnimation(s, 2);  // slot 0 fading, slot 1 playing
    WriteU16(Slot(s, 1) + 52, 2);
    CrossFadeToAnimation(s, c.n);
    for (int k = 0; k < 4; ++k) EXPECT_NE(ReadS16(Slot(s, k) + 46), 2) << c.n << " slot " << k;
    EXPECT_EQ(ReadS16(Slot(s, 0) + 46), 1) << c.n;
    EXPECT_EQ(ReadU32(Slot(s, 0) + 40), blocks + 0x1000 * static_cast<std::uint32_t>(c.n - 1)) << c.n;
    EXPECT_EQ(ReadS16(Slot(s, 1) + 46), 0) << c.n;
    EXPECT_EQ(ReadS16(Slot(s, 1) + 52), 2) << c.n;
    EXPECT_EQ(ReadU32(Slot(s, 0) + 24 + 56 * static_cast<std::uint32_t>(ReadS16(s + 38))), Bits(c.recorded_fade))
        << c.n;
  }

  // A word above 2 is reduced by 2 when its slot starts to fade; 2 or less
  // is kept.
  struct Word {
    std::int16_t before, after;
  };
  for (const Word w : {Word{2, 2}, Word{3, 1}}) {
    const int playing = ReadS16(s + 34);
    ASSERT_EQ(ReadS16(Slot(s, playing) + 46), 1);
    WriteU16(Slot(s, playing) + 52, static_cast<std::uint16_t>(w.before));
    CrossFadeToAnimation(s, 2);
    ASSERT_EQ(ReadS16(Slot(s, playing) + 46), 2);
    EXPECT_EQ(ReadS16(Slot(s, playing) + 52), w.after) << w.before;
  }

  // A play-once animation: its flag and sync group from its block, one frame
  // less to play.
  CrossFadeToAnimation(s, 6);
  const std::uint32_t once = Slot(s, ReadS16(s + 34));
  EXPECT_EQ(ReadU32(once + 40), blocks + 0x5000);
  EXPECT_EQ(ReadS16(once + 44), 1);
  EXPECT_EQ(ReadS16(once + 48), 5);
  EXPECT_EQ(ReadU32(once + 4), Bits(11.0f));
}

TEST_F(SceneAnimState, CrossFadePhaseFollowsTheFadingSlotOfTheSameGroup) {
  struct Case {
    std::int16_t old_group, new_group;
    int old_slot;
    float want;
  };
  const Case cases[] = {
      {3, 3, 2, 7.5f}, {3, 3, 0, 7.5f}, {0, 0, 2, 0.0f}, {3, 4, 2, 0.0f}, {-3, -3, 3, 7.5f},
  };
  for (const Case& c : cases) {
    const std::uint32_t s = Build({Animation{.frames = 40, .sync_group = c.old_group},
                                   Animation{.frames = 30, .sync_group = c.new_group, .fade_length = 8, .fade_enable = 1}});
    // Move the playing slot (10 of 40 frames) to the case's slot.
    const std::vector<std::uint8_t> playing = ReadBytes(Slot(s, 0), 56);
    WriteU16(Slot(s, 0) + 46, 0);
    WriteBytes(Slot(s, c.old_slot), playing);
    WriteF32(Slot(s, c.old_slot) + 0, 10.0f);
    CrossFadeToAnimation(s, 2);
    const int k = ReadS16(s + 34);
    EXPECT_EQ(k, c.old_slot == 0 ? 1 : 0);
    EXPECT_EQ(ReadS16(s + 38), c.old_slot);
    EXPECT_EQ(ReadU32(Slot(s, k) + 0), Bits(c.want)) << c.old_group << " " << c.new_group << " " << c.old_slot;
  }
}

TEST_F(SceneAnimState, CrossFadePhaseUsesTheFpuRules) {
  // A denormal time is zero to the console: the new slot starts at 0, where
  // plain floats would give a tiny nonzero phase.
  const std::uint32_t s = Build({Animation{.frames = 40, .sync_group = 3},
                                 Animation{.frames = 30, .sync_group = 3, .fade_length = 8, .fade_enable = 1}});
  WriteU32(Slot(s, 0) + 0, 0x00400000u);
  CrossFadeToAnimation(s, 2);
  EXPECT_EQ(ReadU32(Slot(s, 1) + 0), 0u);
}

TEST_F(SceneAnimState, CrossFadeKeepsTableSlotsAndNeedsAFreeSlot) {
  const std::uint32_t s = Build({Animation{}, Animation{.fade_length = 8, .fade_enable = 1}});
  for (int k = 0; k < 3; ++k) WriteU16(Slot(s, k) + 46, 3);
  WriteU16(Slot(s, 3) + 46, 1);
  WriteU16(s + 34, 3);
  CrossFadeToAnimation(s, 2);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ReadS16(Slot(s, k) + 46), 3) << k;
  EXPECT_EQ(ReadS16(Slot(s, 3) + 46), 2);
  EXPECT_EQ(ReadS16(s + 34), 3);
  EXPECT_EQ(test::CountLogLines("not started: no free slot"), 1);
}

TEST_F(SceneAnimState, StartsWalkTheFourSlotsOnly) {
  // The halfword where a fifth slot's state would lie (+304 + 4 x 56 + 46,
  // inside the joint area after the state) holds a slot state of each kind.
  const std::uint32_t s = Build({Animation{}, Animation{.fade_length = 8, .fade_enable = 1}});
  WriteU32(s + 300, 0x230000);
  WriteU16(0x230000 + 24, 1);  // entry 1 starts animation 1
  for (const std::int16_t value : {1, 2, 3}) {
    WriteU16(s + 574, static_cast<std::uint16_t>(value));
    CrossFadeToAnimation(s, 2);
    StartTableAnimation(s, 1);
    EXPECT_EQ(ReadS16(s + 574), value);
    const int fading = ReadS16(s + 38);
    EXPECT_TRUE(fading >= 0 && fading < 4) << value << ": fading slot " << fading;
  }
}

TEST_F(SceneAnimState, TableStartTakesItsValuesFromTheTransitionEntry) {
  const std::uint32_t s = Build({Animation{.frames = 40, .sync_group = 3}, Animation{.frames = 30}});
  constexpr std::uint32_t kTable = 0x230000;
  WriteU32(s + 300, kTable);
  // Entry 2: animation 2 played once, sync 3, +6 a quarter, +8 6, +10 4, +12 7.
  const std::vector<std::int16_t> entry2 = {2, 1, 3, -1, 6, 4, 7};
  // Entry 3: animation 1 looping, no sync, +6 5, +8 a quarter, +12 0.
  const std::vector<std::int16_t> entry3 = {1, 0, 0, 5, -2, 0, 0};
  for (std::uint32_t i = 0; i < 7; ++i) {
    WriteU16(kTable + 48 + 2 * i, static_cast<std::uint16_t>(entry2[i]));
    WriteU16(kTable + 72 + 2 * i, static_cast<std::uint16_t>(entry3[i]));
  }
  WriteF32(Slot(s, 0) + 0, 10.0f);
  WriteU16(Slot(s, 2) + 46, 3);  // an earlier table start

  StartTableAnimation(s, 2);
  EXPECT_EQ(ReadS16(s + 8), 2);
  EXPECT_EQ(ReadS16(Slot(s, 2) + 46), 0);
  EXPECT_EQ(ReadS16(Slot(s, 0) + 46), 1);
  const std::uint32_t t = Slot(s, 1);
  EXPECT_EQ(ReadS16(t + 46), 3);
  EXPECT_EQ(ReadU32(t + 40), kData + 0x2000);
  EXPECT_EQ(ReadS16(t + 44), 1);
  EXPECT_EQ(ReadS16(t + 48), 3);
  EXPECT_EQ(ReadU32(t + 4), Bits(29.0f));
  EXPECT_EQ(ReadU32(t + 16), Bits(1.0f));
  EXPECT_EQ(ReadU32(t + 12), Bits(0.0f));
  EXPECT_EQ(ReadU32(t + 20), Bits(7.25f));
  EXPECT_EQ(ReadU32(t + 24), Bits(6.0f));
  EXPECT_EQ(ReadS16(t + 50), 4);
  EXPECT_EQ(ReadS16(t + 52), 9);
  EXPECT_EQ(ReadU32(t + 0), Bits(7.25f));  // 10 / 40 x 29, against the current slot
  EXPECT_EQ(ReadS16(s + 34), 1);

  StartTableAnimation(s, 3);
  EXPECT_EQ(ReadS16(s + 8), 1);
  EXPECT_EQ(ReadS16(t + 46), 3);
  EXPECT_EQ(ReadU32(t + 40), kData + 0x1000);
  EXPECT_EQ(ReadS16(t + 44), 0);
  EXPECT_EQ(ReadS16(t + 48), 0);
  EXPECT_EQ(ReadU32(t + 4), Bits(40.0f));
  EXPECT_EQ(ReadU32(t + 20), Bits(5.0f));
  EXPECT_EQ(ReadU32(t + 24), Bits(10.0f));
  EXPECT_EQ(ReadS16(t + 52), 0);
  EXPECT_EQ(ReadU32(t + 0), Bits(0.0f));
  EXPECT_EQ(ReadS16(Slot(s, 0) + 46), 1);

  // Slot 0 is freed and taken like the others.
  WriteU16(Slot(s, 0) + 46, 3);
  StartTableAnimation(s, 3);
  EXPECT_EQ(ReadS16(s + 34), 0);
  EXPECT_EQ(ReadS16(Slot(s, 0) + 46), 3);
  EXPECT_EQ(ReadU32(Slot(s, 0) + 40), kData + 0x1000);
  EXPECT_EQ(ReadS16(t + 46), 0);
}

// --- The starters' checks --------------------------------------------------------------

TEST_F(SceneAnimState, StartersActOnlyOnAnimationsThatExist) {
  enum Kind { kNow, kFade, kTable };
  struct Case {
    Kind kind;
    std::int32_t n;
    bool starts;
    std::int16_t animation;  // current animation after a start
    std::int16_t slot_state;
  };
  const Case cases[] = {
      {kNow, 3, true, 3, 1},
      {kNow, 1, true, 1, 1},
      {kNow, 0, false, 0, 0},
      {kNow, 2, false, 0, 0},   // its offset equals the next one's
      {kNow, 4, false, 0, 0},   // past the data's entries
      {kNow, -1, false, 0, 0},
      {kFade, 3, true, 3, 1},
      {kFade, 2, false, 0, 0},
      {kTable, 3, true, 1, 3},  // entry 3 starts animation 1
      {kTable, 2, false, 0, 0}, // animation 2 is missing, whatever entry 2 holds
      {kTable, 0, false, 0, 0},
  };
  WriteString(0x406AE0, "no such animation\n");
  for (const Case& c : cases) {
    const std::uint32_t s = Build({Animation{}, Animation{}, Animation{.frames = 12}}, {2});
    WriteU32(s + 300, 0x230000);
    WriteU16(0x230000 + 48, 3);
    WriteU16(0x230000 + 72, 1);
    WriteF32(Slot(s, 0) + 0, 5.0f);  // a start sets the time back to 0
    const std::vector<std::uint8_t> before = ReadBytes(s, 544);
    const std::vector<std::uint8_t> low = ReadBytes(0, 0x1000);
    guest::GuestCallResult result{{0xDEADu, 0xBEEFu}};
    guest::GuestCallArgs args{};
    args.slot[0] = kHead;
    args.slot[1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(c.n));
    switch (c.kind) {
      case kNow:
        StartSceneModelAnimation(kHead, c.n);
        break;
      case kFade:
        guest::CallTranslatedIndirect(&result, 0x00222050, &args);
        break;
      case kTable:
        guest::CallTranslatedIndirect(&result, 0x00222100, &args);
        break;
    }
    if (c.kind != kNow) {
      EXPECT_EQ(result.value[0], 0u) << c.n;
      EXPECT_EQ(result.value[1], 0u) << c.n;
    }
    if (!c.starts) {
      EXPECT_EQ(ReadBytes(s, 544), before) << c.kind << " " << c.n;
      EXPECT_EQ(ReadBytes(0, 0x1000), low) << c.kind << " " << c.n;
      continue;
    }
    EXPECT_EQ(ReadS16(s + 8), c.animation) << c.kind;
    const int k = ReadS16(s + 34);
    EXPECT_EQ(ReadS16(Slot(s, k) + 46), c.slot_state) << c.kind;
    EXPECT_EQ(ReadU32(Slot(s, k) + 40), kData + 0x1000 * static_cast<std::uint32_t>(c.animation)) << c.kind;
    EXPECT_EQ(ReadU32(Slot(s, k) + 0), Bits(0.0f)) << c.kind << " " << c.n;
  }
  EXPECT_GE(test::CountLogLines("printf: no such animation"), 1);
}

TEST_F(SceneAnimState, StartersNeedAShownSubModelAndJoints) {
  WriteString(0x406AE0, "no such animation\n");
  // A model shows no sub-model: nothing changes, no message.
  std::uint32_t s = Build({Animation{}, Animation{}});
  WriteU32(kHead + 216, 2);
  std::vector<std::uint8_t> before = ReadBytes(s, 544);
  StartSceneModelAnimation(kHead, 2);
  StartSceneModelAnimation(kHead, 9);
  guest::GuestCallArgs args{};
  args.slot[0] = kHead;
  args.slot[1] = 2;
  guest::GuestCallResult result{};
  func_00222050(&result, &args);
  func_00222100(&result, &args);
  EXPECT_EQ(ReadBytes(s, 544), before);
  EXPECT_EQ(ReadBytes(0, 0x1000), std::vector<std::uint8_t>(0x1000, 0));

  // A model whose state has no joints: the same.
  WriteAnimData(kData, Skeleton{{}}, {Animation{}, Animation{}});
  MakeHead(kHead);
  SetupSceneAnimState(kHead, kData, 0x100300);
  s = ReadU32(kHead + 16);
  before = ReadBytes(s, 544);
  StartSceneModelAnimation(kHead, 2);
  StartSceneModelAnimation(kHead, 9);
  EXPECT_EQ(ReadBytes(s, 544), before);
  EXPECT_EQ(test::CountLogLines("no such animation"), 0);

  // A shown second sub-model with its own state is the one started; the
  // head's state (whose joints count) stays.
  s = Build({Animation{}, Animation{}});
  constexpr std::uint32_t kOwnData = 0x220000;
  WriteAnimData(kOwnData, Skeleton{{-1}}, {Animation{}, Animation{.frames = 20}});
  WriteU32(kSub + 204, kHead);
  WriteU32(kSub + 212, 2);
  WriteU32(kHead + 200, kSub);
  SetupSceneAnimState(kSub, kOwnData, 0x101300);
  WriteU32(kHead + 216, 2);
  before = ReadBytes(s, 544);
  StartSceneModelAnimation(kHead, 2);
  EXPECT_EQ(ReadBytes(s, 544), before);
  EXPECT_EQ(ReadS16(ReadU32(kSub + 16) + 8), 2);
  EXPECT_EQ(ReadU32(Slot(ReadU32(kSub + 16), 0) + 4), Bits(20.0f));
}

TEST_F(SceneAnimState, AModelWithoutAStateIsLeftAlone) {
  // A head without a skeleton holds no state (0). Low guest memory holds what
  // would pass for one: a joint count at +32, an entry count at +10 whose
  // table words differ and a root joint at +12, so following the 0 would
  // start, pose and advance slots there; and what would pass for a model at
  // 0: a state word at +16 whose root word is set.
  MakeHead(kHead);
  WriteU32(kHead + 16, 0);
  WriteU16(10, 3);
  WriteU32(12, 0x200);
  WriteU32(16, 0x100);
  WriteU32(0x100 + 12, 0x300);
  WriteU16(32, 1);
  const std::vector<std::uint8_t> low = ReadBytes(0, 0x1000);
  StartSceneModelAnimation(kHead, 1);
  guest::GuestCallArgs args{};
  args.slot[0] = kHead;
  args.slot[1] = 1;
  guest::GuestCallResult result{};
  func_00222050(&result, &args);
  func_00222100(&result, &args);
  constexpr std::uint32_t kAngles = 0x240000, kPosition = 0x240010;
  WriteWords(kAngles, {Bits(0.3f), Bits(-0.7f), Bits(1.1f), 0});
  WriteWords(kPosition, {Bits(5.0f), Bits(-6.0f), Bits(7.0f), 0});
  for (const std::uint32_t model : {kHead, 0u}) SetSceneRootPose(model, kAngles, kPosition, 0);
  SetSceneModelAnimationTime(kHead, 5.0f);
  AnimateSceneModel(kHead);
  EXPECT_EQ(ReadBytes(0, 0x1000), low);

  // The joints are those of the given model's state, the start is on the
  // shown sub-model's: a head without a state leaves the shown sub-model's
  // own state alone, and a shown sub-model without a state is left alone.
  const std::uint32_t head_state = Build({Animation{}, Animation{}});
  constexpr std::uint32_t kOwnData = 0x220000;
  WriteAnimData(kOwnData, Skeleton{{-1}}, {Animation{}, Animation{}});
  WriteU32(kSub + 204, kHead);
  WriteU32(kSub + 212, 2);
  WriteU32(kHead + 200, kSub);
  SetupSceneAnimState(kSub, kOwnData, 0x101300);
  WriteU32(kHead + 216, 2);
  const std::uint32_t own = ReadU32(kSub + 16);
  struct Case {
    std::uint32_t head_word, sub_word, kept;
  };
  for (const Case& c : {Case{0, own, own}, Case{head_state, 0, head_state}}) {
    WriteU32(kHead + 16, c.head_word);
    WriteU32(kSub + 16, c.sub_word);
    WriteF32(Slot(c.kept, 0) + 0, 5.0f);  // a start would set it back to 0
    const std::vector<std::uint8_t> before = ReadBytes(c.kept, 544);
    StartSceneModelAnimation(kHead, 1);
    func_00222050(&result, &args);
    func_00222100(&result, &args);
    EXPECT_EQ(ReadBytes(c.kept, 544), before) << std::hex << c.head_word;
    EXPECT_EQ(ReadBytes(0, 0x1000), low) << std::hex << c.head_word;
  }

  // A state without a root joint has no pose to set.
  WriteU32(head_state + 12, 0);
  SetSceneRootPose(kHead, kAngles, kPosition, 0);
  EXPECT_EQ(ReadBytes(0, 0x1000), low);
}

// --- Root pose ----------------------------------------------------------------------------

TEST_F(SceneAnimState, RootPoseTurnsInEachOrderThenMoves) {
  namespace ref = test::reference;
  const std::uint32_t s = Build({Animation{}});
  const std::uint32_t root = ReadU32(s + 12);
  constexpr std::uint32_t kAngles = 0x240000, kPosition = 0x240010;
  const double x = 0.3, y = -0.7, z = 1.1;
  WriteWords(kAngles, {Bits(0.3f), Bits(-0.7f), Bits(1.1f), Bits(9.0f)});
  WriteWords(kPosition, {Bits(5.0f), Bits(-6.0f), Bits(7.0f), Bits(9.0f)});
  // First turn applied first: the matrix is T x third x second x first.
  const ref::Mat X = ref::RotX(x), Y = ref::RotY(y), Z = ref::RotZ(z);
  const ref::Mat turns[6] = {
      ref::Mul(X, ref::Mul(Y, Z)), ref::Mul(Y, ref::Mul(X, Z)), ref::Mul(X, ref::Mul(Z, Y)),
      ref::Mul(Z, ref::Mul(X, Y)), ref::Mul(Y, ref::Mul(Z, X)), ref::Mul(Z, ref::Mul(Y, X)),
  };
  for (int order = 0; order < 6; ++order) {
    WriteU32(root + 168, 0);
    SetSceneRootPose(kHead, kAngles, kPosition, order);
    const ref::Mat want = ref::Mul(ref::Translate(5, -6, 7), turns[order]);
    for (std::uint32_t i = 0; i < 16; ++i) {
      EXPECT_NEAR(ReadF32(root + 32 + 4 * i), want[i], 2e-6 * std::max(1.0, std::fabs(want[i])))
          << "order " << order << " element " << i;
    }
    EXPECT_EQ(ReadU32(root + 12), Bits(0.0f));
    EXPECT_EQ(ReadU32(root + 28), Bits(1.0f));
    EXPECT_EQ(ReadU32(root + 168), 0xFFFFFFFFu);
  }

  // Another order takes the pose but leaves the matrix as it was.
  for (int order : {6, -1}) {
    for (std::uint32_t i = 0; i < 16; ++i) WriteU32(root + 32 + 4 * i, 0x11110000u + i);
    WriteU32(root + 168, 0);
    WriteF32(kAngles, 0.25f * static_cast<float>(order));
    SetSceneRootPose(kHead, kAngles, kPosition, order);
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ReadU32(root + 32 + 4 * i), 0x11110000u + i) << order;
    EXPECT_EQ(ReadU32(root + 0), Bits(0.25f * static_cast<float>(order)));
    EXPECT_EQ(ReadU32(root + 16), Bits(5.0f));
    EXPECT_EQ(ReadU32(root + 168), 0xFFFFFFFFu);
  }
}

}  // namespace
}  // namespace scene_animation_test
}  // namespace tavo::game
