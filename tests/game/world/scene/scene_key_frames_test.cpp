#include "world/scene/scene_key_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "log_lines.h"
#include "reference_matrices.h"
#include "scene_anim_fixture.h"
#include "world/scene/scene_animation.h"

namespace tavo::game {
namespace scene_key_frames_test {
namespace {

namespace ref = test::reference;
using test_scene::Animation;
using test_scene::Key;
using test_scene::Skeleton;
using test_scene::Track;

constexpr std::uint32_t kData = 0x200000;
constexpr std::uint32_t kHead = 0x100000;
constexpr std::uint32_t kTimes = 0x260000;
constexpr std::uint32_t kA = 0x261000, kB = 0x261040, kOut = 0x261080;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The blend of the key-frame code in double precision: linear mix, then the
// first vector normalised, the second made orthogonal and normalised, the
// third their cross product.
ref::Mat Blend(const ref::Mat& a, const ref::Mat& b, double t) {
  ref::Mat m{};
  for (int i = 0; i < 16; ++i) m[i] = a[i] * (1 - t) + b[i] * t;
  auto norm = [](double x, double y, double z) { return 1.0 / std::sqrt(x * x + y * y + z * z); };
  const double n0 = norm(m[0], m[1], m[2]);
  const double r0[3] = {m[0] * n0, m[1] * n0, m[2] * n0};
  const double d = r0[0] * m[4] + r0[1] * m[5] + r0[2] * m[6];
  const double v[3] = {m[4] - r0[0] * d, m[5] - r0[1] * d, m[6] - r0[2] * d};
  const double n1 = norm(v[0], v[1], v[2]);
  const double r1[3] = {v[0] * n1, v[1] * n1, v[2] * n1};
  return {r0[0], r0[1], r0[2], m[3],
          r1[0], r1[1], r1[2], m[7] - m[3] * d,
          r0[1] * r1[2] - r0[2] * r1[1], r0[2] * r1[0] - r0[0] * r1[2], r0[0] * r1[1] - r0[1] * r1[0], 0,
          m[12], m[13], m[14], m[15]};
}

// The rotation of a key: Z first, then Y, then X.
ref::Mat KeyTurn(double x, double y, double z) { return ref::Mul(ref::RotX(x), ref::Mul(ref::RotY(y), ref::RotZ(z))); }

ref::Mat WithTranslation(ref::Mat m, double x, double y, double z) {
  m[12] += x;
  m[13] += y;
  m[14] += z;
  return m;
}

class SceneKeyFrames : public test_scene::SceneAnimTest {
 protected:
  static void WriteMatrix(std::uint32_t at, const ref::Mat& m) {
    for (std::uint32_t i = 0; i < 16; ++i) WriteF32(at + 4 * i, static_cast<float>(m[i]));
  }
  // `moved`: the tolerance of the translation, which carries the turns'
  // error times the lengths below it.
  static void ExpectMatrixNear(std::uint32_t at, const ref::Mat& want, double tolerance, const std::string& what,
                               double moved = 0) {
    for (std::uint32_t i = 0; i < 16; ++i) {
      const double bound = i >= 12 && moved > 0 ? moved : tolerance * std::max(1.0, std::fabs(want[i]));
      EXPECT_NEAR(ReadF32(at + 4 * i), want[i], bound) << what << " element " << i;
    }
  }
  static void WriteTimes(const std::vector<std::int16_t>& times) {
    for (std::size_t i = 0; i < times.size(); ++i) WriteU16(kTimes + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(times[i]));
  }
  // The key multipliers and the blend threshold of the game's data.
  static void WriteKeyConstants(float threshold, float blended, float held) {
    WriteF32(0x41000C, threshold);
    WriteF32(0x410010, blended);
    WriteF32(0x410014, held);
  }
  static std::uint32_t Build(const Skeleton& skeleton, const std::vector<Animation>& anims) {
    WriteAnimData(kData, skeleton, anims);
    MakeHead(kHead);
    SetupSceneAnimState(kHead, kData, 0x100300);
    return ReadU32(kHead + 16);
  }
};

// --- Key search ------------------------------------------------------------------------

TEST_F(SceneKeyFrames, FindKeyIntervalGivesTheIntervalHoldingTheFrame) {
  struct Case {
    std::vector<std::int16_t> times;
    std::int32_t count, frame, total, want;
  };
  const Case cases[] = {
      {{0, 10, 20, 30}, 3, 25, 30, 2},
      {{0, 10, 20, 30}, 3, 0, 30, 0},
      {{0, 10, 20, 30}, 3, 9, 30, 0},
      {{0, 10, 20, 30}, 3, 10, 30, 1},
      {{0, 10, 20, 30}, 3, 29, 30, 2},
      {{0, 2, 3, 30}, 3, 2, 30, 1},      // the first guess (0) is low
      {{0, 27, 28, 30}, 3, 27, 30, 1},   // the first guess (2) is high
      {{0, 30}, 1, 17, 30, 0},
      // Past the end or before the start: clamped into the track.
      {{0, 10, 20, 30}, 3, 30, 30, 2},
      {{0, 10, 20, 30}, 3, 5000, 30, 2},
      {{0, 10, 20, 30}, 3, -4, 30, 0},
      {{0, 10, 29, 30}, 3, 30, 30, 2},  // the last interval is one frame
      {{0, 1, 20, 30}, 3, -4, 30, 0},   // the first interval is one frame
      // Bad data: no keys, a total of 0, equal or unordered times, a first
      // time after the frame.
      {{0, 10, 20, 30}, 0, 5, 30, 0},
      {{0, 10, 20, 30}, -3, 5, 30, 0},
      {{0, 10, 20, 30}, 3, 25, 0, 2},
      {{0, 10, 10, 30}, 3, 10, 30, 2},
      {{0, 10, 10, 30}, 3, 5, 30, 0},
      {{10, 10, 10, 10}, 3, 10, 10, 0},
      {{0, 20, 10, 30}, 3, 15, 30, 0},
      {{5, 10, 20, 30}, 3, 2, 30, 0},
  };
  for (const Case& c : cases) {
    WriteTimes(c.times);
    EXPECT_EQ(FindKeyInterval(kTimes, c.count, c.frame, c.total), c.want)
        << "frame " << c.frame << " count " << c.count << " total " << c.total << " times " << c.times[1];
  }
}

TEST_F(SceneKeyFrames, FindKeyIntervalOverUnevenKeysAndAnyTotal) {
  // Forty keys bunched towards the end, every frame, and totals that make
  // the first guess land anywhere.
  std::vector<std::int16_t> times;
  for (int i = 0; i <= 40; ++i) times.push_back(static_cast<std::int16_t>(i * i * 5));
  WriteTimes(times);
  for (std::int32_t total : {8000, 1, 7, 4000, 30000, -8000}) {
    for (std::int32_t frame = 0; frame < 8000; frame += 7) {
      const std::int32_t got = FindKeyInterval(kTimes, 40, frame, total);
      ASSERT_TRUE(got >= 0 && got < 40) << frame;
      EXPECT_TRUE(times[static_cast<std::size_t>(got)] <= frame && frame < times[static_cast<std::size_t>(got) + 1])
          << "frame " << frame << " total " << total << " -> " << got;
    }
    // With the total of the track (the last time) the search itself finds
    // every interval: it never gives up on good data.
    if (total == 8000) EXPECT_EQ(test::CountLogLines("key times out of order"), 0);
  }
}

// --- Blending -----------------------------------------------------------------------------

TEST_F(SceneKeyFrames, BlendMatricesRebuildsARigidMatrixUnderTheVuRules) {
  const std::uint32_t kDenormal = 0x00400000u;
  struct Case {
    std::vector<std::uint32_t> a;
    float t;
    std::vector<std::uint32_t> want;
  };
  const std::vector<std::uint32_t> b(16, Bits(77.0f));
  const Case cases[] = {
      // t = 0: a re-orthonormalised copy of a. The second vector loses its
      // part along the first; its w drops by the first's w times that part.
      // A denormal is zero to VU0 (plain floats would keep it).
      {{Bits(2.0f), 0, 0, Bits(3.0f), Bits(1.0f), Bits(4.0f), 0, Bits(5.0f), Bits(9.0f), Bits(9.0f), Bits(9.0f),
        Bits(9.0f), kDenormal, Bits(8.0f), Bits(9.0f), Bits(1.0f)},
       0.0f,
       {Bits(1.0f), 0, 0, Bits(3.0f), 0, Bits(1.0f), 0, Bits(2.0f), 0, 0, Bits(1.0f), 0, 0, Bits(8.0f), Bits(9.0f),
        Bits(1.0f)}},
      // The square of 1e30 saturates at the largest float on VU0, so the
      // vector keeps a length (plain floats give infinity and a zero row).
      {{Bits(1e30f), 0, 0, 0, 0, Bits(1.0f), 0, 0, 0, 0, Bits(1.0f), 0, 0, 0, 0, Bits(1.0f)},
       0.0f,
       {0x5149F2CCu, 0, 0, 0, 0, Bits(1.0f), 0, 0, 0, 0, 0x5149F2CCu, 0, 0, 0, 0, Bits(1.0f)}},
  };
  for (const Case& c : cases) {
    WriteWords(kA, c.a);
    WriteWords(kB, b);
    WriteU32(kOut + 64, 0x5A5A5A5Au);  // the word after the matrix stays
    BlendMatrices(kOut, kA, kB, c.t);
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ReadU32(kOut + 4 * i), c.want[i]) << std::hex << c.a[0] << " " << i;
    EXPECT_EQ(ReadU32(kOut + 64), 0x5A5A5A5Au);
  }

  // Two rigid matrices a quarter of the way: the normalised mix. dst may be
  // an operand.
  const ref::Mat a = WithTranslation(ref::Mul(ref::RotZ(0.2), ref::RotX(0.4)), 1, 2, 3);
  const ref::Mat m = WithTranslation(ref::Mul(ref::RotY(0.9), ref::RotZ(-0.3)), 5, -1, 0);
  WriteMatrix(kA, a);
  WriteMatrix(kB, m);
  BlendMatrices(kB, kA, kB, 0.3f);
  ExpectMatrixNear(kB, Blend(a, m, 0.3), 2e-6, "mix");
}

// --- Sampling one slot ----------------------------------------------------------------------

class SampleSlot : public SceneKeyFrames {
 protected:
  // Three joints (joint 0 the root of the others), tracks of 2, 1 and 3
  // translation keys and 3, 1 and 2 rotation keys.
  static Animation Tracks() {
    Animation a;
    a.frames = 30;
    a.total = 30;
    a.root_offset = {100.0f, 200.0f, 300.0f};
    a.translation_scale = 0.5f;
    a.translations = {
        Track{{{0, {2, 4, 6}}, {15, {10, 20, 30}}}, 30},
        Track{{{0, {-8, 0, 8}}}, 30},
        Track{{{0, {1, 1, 1}}, {10, {2, 2, 2}}, {20, {3, 3, 3}}}, 30},
    };
    a.rotations = {
        Track{{{0, {0, 0, 0}}, {10, {0, 0, 1000}}, {20, {1000, 0, 0}}}, 30},
        Track{{{0, {0, 600, 0}}}, 30},
        Track{{{0, {400, 0, 0}}, {15, {0, 0, 0}}}, 30},
    };
    return a;
  }
};

TEST_F(SampleSlot, KeysGiveTranslationsAndHeldOrBlendedTurns) {
  // Past the threshold 0.25 a turn blends keys turned by 0.001 per unit;
  // below it the key holds, turned by 0.002 per unit.
  WriteKeyConstants(0.25f, 0.001f, 0.002f);
  const std::uint32_t s = Build(Skeleton{{-1, 0, 0}}, {Tracks()});
  struct Case {
    float time;
    ref::Mat want[3];
  };
  const Case cases[] = {
      {5.0f,
       {WithTranslation(Blend(KeyTurn(0, 0, 0), KeyTurn(0, 0, 1.0), 0.5), 101, 202, 303),
        WithTranslation(KeyTurn(0, 1.2, 0), -4, 0, 4),  // w = 1/6: held
        WithTranslation(Blend(KeyTurn(0.4, 0, 0), KeyTurn(0, 0, 0), 1.0 / 3.0), 0.5, 0.5, 0.5)}},
      // Frame 9 still takes the first translation and turn keys.
      {9.99f,
       {WithTranslation(Blend(KeyTurn(0, 0, 0), KeyTurn(0, 0, 1.0), 0.999), 101, 202, 303),
        WithTranslation(KeyTurn(0, 0.6, 0), -4, 0, 4),  // w = 1/3: blended with itself
        WithTranslation(Blend(KeyTurn(0.4, 0, 0), KeyTurn(0, 0, 0), 9.99 / 15.0), 0.5, 0.5, 0.5)}},
      // The last key blends towards the first one.
      {25.0f,
       {WithTranslation(Blend(KeyTurn(1.0, 0, 0), KeyTurn(0, 0, 0), 0.5), 105, 210, 315),
        WithTranslation(Blend(KeyTurn(0, 0.6, 0), KeyTurn(0, 0.6, 0), 25.0 / 30.0), -4, 0, 4),
        WithTranslation(Blend(KeyTurn(0, 0, 0), KeyTurn(0.4, 0, 0), 10.0 / 15.0), 1.5, 1.5, 1.5)}},
      // A weight equal to the threshold holds (joint 1: 7.5 of 30).
      {7.5f,
       {WithTranslation(Blend(KeyTurn(0, 0, 0), KeyTurn(0, 0, 1.0), 0.75), 101, 202, 303),
        WithTranslation(KeyTurn(0, 1.2, 0), -4, 0, 4),
        WithTranslation(Blend(KeyTurn(0.4, 0, 0), KeyTurn(0, 0, 0), 0.5), 0.5, 0.5, 0.5)}},
      // At a key: held with the other multiplier.
      {20.0f,
       {WithTranslation(KeyTurn(2.0, 0, 0), 105, 210, 315),
        WithTranslation(Blend(KeyTurn(0, 0.6, 0), KeyTurn(0, 0.6, 0), 20.0 / 30.0), -4, 0, 4),
        WithTranslation(Blend(KeyTurn(0, 0, 0), KeyTurn(0.4, 0, 0), 5.0 / 15.0), 1.5, 1.5, 1.5)}},
  };
  for (const Case& c : cases) {
    WriteF32(Slot(s, 0) + 0, c.time);
    WriteU32(0x70000000 + 3 * 64 + 48, 0x5A5A5A5Au);  // past the tracked joints
    SampleAnimationSlot(0x70000000, s, 0);
    EXPECT_EQ(ReadU32(0x70000000 + 3 * 64 + 48), 0x5A5A5A5Au) << c.time;
    for (std::uint32_t j = 0; j < 3; ++j) {
      ExpectMatrixNear(0x70000000 + 64 * j, c.want[j], 3e-6, "time " + std::to_string(c.time) + " joint " + std::to_string(j));
    }
    // The translations are the keys scaled, plus the root offset for the
    // joint without parent, bit for bit.
    EXPECT_EQ(ReadU32(0x70000000 + 60), Bits(1.0f));
  }
  EXPECT_EQ(ReadU32(0x70000000 + 48), Bits(105.0f));
  EXPECT_EQ(ReadU32(0x70000000 + 64 + 48), Bits(-4.0f));
}

TEST_F(SampleSlot, JointsTheTracksDoNotCoverGetTheUnitMatrix) {
  WriteKeyConstants(0.25f, 0.001f, 0.002f);
  struct Case {
    std::int16_t tracked;  // the track block's joint count
    int sampled;
    const char* log;
  };
  const Case cases[] = {{2, 2, "tracks 2 of 3 joints"}, {65, 0, "65 tracked joints refused"}, {-1, 0, "refused"}};
  for (const Case& c : cases) {
    const std::uint32_t s = Build(Skeleton{{-1, 0, 0}}, {Tracks()});
    WriteU16(kData + 0x1000 + 0x60 + 2, static_cast<std::uint16_t>(c.tracked));
    for (std::uint32_t w = 0; w < 3 * 16; ++w) WriteU32(kOut + 4 * w, 0x5A5A5A5Au);
    WriteF32(Slot(s, 0) + 0, 0.0f);
    SampleAnimationSlot(kOut, s, 0);
    for (int j = 0; j < 3; ++j) {
      const std::uint32_t m = kOut + 64 * static_cast<std::uint32_t>(j);
      if (j < c.sampled) {
        EXPECT_EQ(ReadU32(m + 60), Bits(1.0f)) << c.tracked << " joint " << j;
        EXPECT_NE(ReadU32(m + 48), Bits(0.0f)) << c.tracked << " joint " << j;
        continue;
      }
      for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(ReadU32(m + 4 * i), Bits(i % 5 == 0 ? 1.0f : 0.0f)) << c.tracked << " joint " << j << " " << i;
      }
    }
    EXPECT_GE(test::CountLogLinesEver(c.log), 1) << c.log;
  }
}

TEST_F(SampleSlot, TracksOfNegativeKeyCountHaveNoKeys) {
  WriteKeyConstants(0.25f, 0.001f, 0.002f);
  Animation a;
  a.root_offset = {100.0f, 200.0f, 300.0f};
  a.translations = {Track{{}, 0}};
  a.rotations = {Track{{}, 0}};
  const std::uint32_t s = Build(Skeleton{{-1}}, {a});
  // Both tracks: a key count of -1 (four bytes each, as a track of no keys).
  const std::uint32_t tracks = kData + 0x1000 + 0x60;
  WriteU16(tracks + 24, 0xFFFF);
  WriteU16(tracks + 28, 0xFFFF);
  WriteU16(tracks + 26, 30);
  WriteU16(tracks + 30, 30);
  // What a key would be read from if the counts were taken as one key.
  WriteU16(tracks + 32, 0x4000);
  WriteU16(tracks + 34, 0x4000);
  WriteF32(Slot(s, 0) + 0, 3.0f);
  SampleAnimationSlot(kOut, s, 0);
  const std::vector<float> want = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 200, 300, 1};
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ReadU32(kOut + 4 * i), Bits(want[i])) << i;
}

// --- One frame of animation -----------------------------------------------------------------

class AnimateModel : public SceneKeyFrames {
 protected:
  // One joint turned about z by `turn` radians (a held key) at the origin.
  static Animation Turn(double turn, std::int16_t fade_length = 0) {
    Animation a;
    a.frames = 30;
    a.fade_length = fade_length;
    a.fade_enable = fade_length != 0 ? 1 : 0;
    a.translations = {Track{{{0, {0, 0, 0}}}, 30}};
    a.rotations = {Track{{{0, {0, 0, static_cast<std::int16_t>(turn * 500)}}}, 30}};
    return a;
  }
};

TEST_F(AnimateModel, HierarchyThenRootPose) {
  WriteKeyConstants(2.0f, 0.002f, 0.002f);  // every turn held
  // Joint 0 hangs from joint 2, which comes later in the order, and joint 2
  // from joint 1.
  Animation a;
  a.frames = 30;
  a.root_offset = {0.0f, 3.0f, 0.0f};
  a.translations = {Track{{{0, {1, 0, 0}}}, 30}, Track{{{0, {0, 10, 0}}}, 30}, Track{{{0, {0, 0, 100}}}, 30}};
  a.rotations = {Track{{{0, {0, 0, 0}}}, 30}, Track{{{0, {0, 0, 0}}}, 30}, Track{{{0, {0, 0, 250}}}, 30}};
  const std::uint32_t s = Build(Skeleton{{2, -1, 1}}, {a});
  const std::uint32_t root = ReadU32(s + 12);
  WriteWords(root, {Bits(0.2f), Bits(-0.1f), Bits(0.3f), 0, Bits(7.0f), Bits(8.0f), Bits(9.0f), Bits(1.0f)});
  // Guards: low guest memory and the bytes after the last joint are not the
  // model's and stay as they are.
  const std::uint32_t after = JointAt(s, 3);
  for (std::uint32_t w = 0; w < 64; ++w) {
    WriteU32(4 * w, 0xA5A5A5A5u);
    WriteU32(after + 4 * w, 0xA5A5A5A5u);
  }

  AnimateSceneModel(kHead);
  for (std::uint32_t w = 0; w < 64; ++w) {
    EXPECT_EQ(ReadU32(4 * w), 0xA5A5A5A5u) << "low word " << w;
    EXPECT_EQ(ReadU32(after + 4 * w), 0xA5A5A5A5u) << "word " << w << " after the joints";
  }

  const ref::Mat l0 = ref::Translate(1, 0, 0), l1 = ref::Translate(0, 13, 0);
  const ref::Mat l2 = WithTranslation(ref::RotZ(0.5), 0, 0, 100);
  const ref::Mat w1 = l1, w2 = ref::Mul(w1, l2), w0 = ref::Mul(w2, l0);
  const ref::Mat r = ref::Mul(ref::Translate(7, 8, 9), KeyTurn(0.2, -0.1, 0.3));
  const ref::Mat world[3] = {ref::Mul(r, w0), ref::Mul(r, w1), ref::Mul(r, w2)};
  for (int j = 0; j < 3; ++j) {
    ExpectMatrixNear(JointAt(s, j) + 32, world[j], 3e-6, "joint " + std::to_string(j), 1e-4);
    EXPECT_EQ(ReadU32(JointAt(s, j) + 168), 1u) << j;
  }
  ExpectMatrixNear(root + 32, r, 3e-6, "root");
  EXPECT_EQ(ReadU32(Slot(s, 0) + 0), Bits(1.0f));

  // A pose set by the sequence (mark -1) is kept as it stands.
  constexpr std::uint32_t kAngles = 0x240000, kPosition = 0x240010;
  WriteWords(kAngles, {0, 0, Bits(1.0f), 0});
  WriteWords(kPosition, {Bits(-5.0f), 0, 0, 0});
  SetSceneRootPose(kHead, kAngles, kPosition, 4);
  for (std::uint32_t i = 0; i < 16; ++i) WriteF32(root + 32 + 4 * i, static_cast<float>(i) * 0.5f);
  ref::Mat kept{};
  for (int i = 0; i < 16; ++i) kept[i] = i * 0.5;
  AnimateSceneModel(kHead);
  EXPECT_EQ(ReadU32(root + 168), 0xFFFFFFFFu);
  ExpectMatrixNear(root + 32, kept, 0, "kept root");
  for (int j = 0; j < 3; ++j) {
    const ref::Mat want = ref::Mul(kept, j == 0 ? w0 : j == 1 ? w1 : w2);
    ExpectMatrixNear(JointAt(s, j) + 32, want, 3e-6, "kept root joint " + std::to_string(j), 1e-4);
  }
}

TEST_F(AnimateModel, TimesAdvanceAndEndFlagsFollowTheTimeRule) {
  WriteKeyConstants(2.0f, 0.002f, 0.002f);
  struct Case {
    std::int16_t frames, play_once;
    float time, speed;
    std::uint32_t want;
    std::int16_t flag;
  };
  const Case cases[] = {
      {30, 0, 29.5f, 1.0f, Bits(0.5f), 2},
      {30, 1, 28.5f, 1.0f, Bits(29.0f), 1},
      {30, 0, 10.0f, 1.0f, Bits(11.0f), 0},
      {30, 0, 0.5f, -1.0f, Bits(29.5f), 2},
      // The advance is an FPU add: plain floats give 0x41A139E9.
      {30, 0, 20.0f, std::bit_cast<float>(0x3E1CF44Du), 0x41A139E8u, 0},
  };
  for (const Case& c : cases) {
    Animation a = Turn(0.0);
    a.frames = c.frames;
    a.play_once = c.play_once;
    const std::uint32_t s = Build(Skeleton{{-1}}, {a});
    WriteU16(s + 528, 7);
    WriteF32(Slot(s, 0) + 0, c.time);
    WriteF32(Slot(s, 0) + 8, c.speed);
    AnimateSceneModel(kHead);
    EXPECT_EQ(ReadU32(Slot(s, 0) + 0), c.want) << c.time;
    EXPECT_EQ(ReadS16(s + 528), c.flag) << c.time;
  }

  // The current slot is the first playing one; with none, slot 0.
  const std::uint32_t s = Build(Skeleton{{-1}}, {Turn(0.0)});
  WriteU16(Slot(s, 0) + 46, 0);
  WriteU16(Slot(s, 1) + 46, 3);
  WriteU16(Slot(s, 2) + 46, 1);
  WriteU16(Slot(s, 3) + 46, 1);
  for (int k = 1; k < 4; ++k) {
    WriteU32(Slot(s, k) + 40, ReadU32(Slot(s, 0) + 40));
    WriteF32(Slot(s, k) + 4, 30.0f);
    WriteF32(Slot(s, k) + 8, 1.0f);
    WriteF32(Slot(s, k) + 0, 4.0f);
  }
  AnimateSceneModel(kHead);
  EXPECT_EQ(ReadS16(s + 34), 2);
  EXPECT_EQ(ReadU32(Slot(s, 2) + 0), Bits(5.0f));
  EXPECT_EQ(ReadU32(Slot(s, 1) + 0), Bits(4.0f));
  EXPECT_EQ(ReadU32(Slot(s, 3) + 0), Bits(4.0f));
  for (int k = 1; k < 4; ++k) WriteU16(Slot(s, k) + 46, 0);
  AnimateSceneModel(kHead);
  EXPECT_EQ(ReadS16(s + 34), 0);
  EXPECT_EQ(ReadU32(Slot(s, 0) + 0), Bits(1.0f));

  // Every slot that is not free gets the time rule, table starts included;
  // a free slot keeps its time.
  {
    const std::uint32_t t = Build(Skeleton{{-1}}, {Turn(0.0)});
    WriteF32(Slot(t, 0) + 0, 4.0f);
    for (int k = 1; k < 3; ++k) {
      WriteU32(Slot(t, k) + 40, ReadU32(Slot(t, 0) + 40));
      WriteU16(Slot(t, k) + 44, 0);
      WriteF32(Slot(t, k) + 4, 30.0f);
      WriteF32(Slot(t, k) + 0, 31.5f);
    }
    WriteU16(Slot(t, 1) + 46, 3);
    WriteU16(Slot(t, 2) + 46, 0);
    WriteU16(t + 528, 7);
    AnimateSceneModel(kHead);
    EXPECT_EQ(ReadU32(Slot(t, 0) + 0), Bits(5.0f));
    EXPECT_EQ(ReadU32(Slot(t, 1) + 0), Bits(1.5f));
    EXPECT_EQ(ReadU32(Slot(t, 2) + 0), Bits(31.5f));
    EXPECT_EQ(ReadS16(t + 528), 0);
  }
}

TEST_F(AnimateModel, FadingSlotBlendsInAndRunsOut) {
  WriteKeyConstants(2.0f, 0.002f, 0.002f);
  const std::uint32_t s = Build(Skeleton{{-1}}, {Turn(0.0), Turn(0.8, 4)});
  CrossFadeToAnimation(s, 2);  // slot 0 fades out over 4 frames, slot 1 plays
  ASSERT_EQ(ReadS16(Slot(s, 0) + 46), 2);
  WriteU16(s + 38, 3);  // the frame records the fading slot itself
  const ref::Mat from = KeyTurn(0, 0, 0.8), to = ref::Identity();
  // Weight before each frame: 1, 0.75, 0.5, 0.25 (weight / frames left).
  const float weights[] = {1.0f, 0.75f, 0.5f, 0.25f};
  for (int frame = 0; frame < 4; ++frame) {
    AnimateSceneModel(kHead);
    EXPECT_EQ(ReadS16(s + 34), 1);
    EXPECT_EQ(ReadS16(s + 38), 0);
    ExpectMatrixNear(JointAt(s, 0) + 32, Blend(from, to, weights[frame]), 3e-6, "frame " + std::to_string(frame));
    const float next = frame < 3 ? weights[frame + 1] : 0.0f;
    EXPECT_EQ(ReadU32(Slot(s, 0) + 12), Bits(next)) << frame;
    EXPECT_EQ(ReadU32(Slot(s, 0) + 24), Bits(static_cast<float>(3 - frame))) << frame;
    EXPECT_EQ(ReadU32(Slot(s, 0) + 0), Bits(static_cast<float>(frame + 1))) << frame;
    EXPECT_EQ(ReadS16(Slot(s, 0) + 46), frame < 3 ? 2 : 0) << frame;
  }
  // At the first frame the fading pose is shown as it is.
  // (Checked above: weight 1 gives the identity of animation 1.)

  // Every joint is blended, not only the first: with two joints, both show
  // the fading (still) pose at weight 1 rather than the playing turn.
  {
    Animation still = Turn(0.0), turned = Turn(0.8, 4);
    for (Animation* a : {&still, &turned}) {
      a->translations.push_back(a->translations[0]);
      a->rotations.push_back(a->rotations[0]);
    }
    const std::uint32_t t = Build(Skeleton{{-1, -1}}, {still, turned});
    CrossFadeToAnimation(t, 2);
    ASSERT_EQ(ReadS16(Slot(t, 0) + 46), 2);
    AnimateSceneModel(kHead);
    for (int j = 0; j < 2; ++j) ExpectMatrixNear(JointAt(t, j) + 32, to, 3e-6, "joint " + std::to_string(j));
  }

  // Backwards the frames left run out too; a halted current slot holds the fade.
  struct Case {
    float speed, left_after, weight_after, fading_time_after;
  };
  for (const Case c : {Case{-2.0f, 2.0f, 0.75f, 1.0f}, Case{0.0f, 4.0f, 1.0f, 0.0f}}) {
    const std::uint32_t t = Build(Skeleton{{-1}}, {Turn(0.0), Turn(0.8, 4)});
    CrossFadeToAnimation(t, 2);
    WriteF32(Slot(t, 1) + 8, c.speed);
    AnimateSceneModel(kHead);
    EXPECT_EQ(ReadU32(Slot(t, 0) + 24), Bits(c.left_after)) << c.speed;
    EXPECT_EQ(ReadU32(Slot(t, 0) + 12), Bits(c.weight_after)) << c.speed;
    EXPECT_EQ(ReadU32(Slot(t, 0) + 0), Bits(c.fading_time_after)) << c.speed;
    EXPECT_EQ(ReadS16(Slot(t, 0) + 46), 2) << c.speed;
  }

  // Every joint is blended, not joint 0 alone: joint 1 of the playing slot
  // turns, that of the fading slot does not.
  {
    Animation fading = Turn(0.0), playing = Turn(0.0, 4);
    fading.translations.push_back(Track{{{0, {0, 0, 0}}}, 30});
    fading.rotations.push_back(Track{{{0, {0, 0, 0}}}, 30});
    playing.translations.push_back(Track{{{0, {0, 5, 0}}}, 30});
    playing.rotations.push_back(Track{{{0, {0, 0, 400}}}, 30});
    const std::uint32_t t = Build(Skeleton{{-1, -1}}, {fading, playing});
    CrossFadeToAnimation(t, 2);
    const ref::Mat turned = WithTranslation(KeyTurn(0, 0, 0.8), 0, 5, 0);
    for (int frame = 0; frame < 2; ++frame) {
      AnimateSceneModel(kHead);
      ExpectMatrixNear(JointAt(t, 1) + 32, Blend(turned, ref::Identity(), weights[frame]), 3e-6,
                       "two joints, frame " + std::to_string(frame));
    }
  }
}

TEST_F(AnimateModel, FadingSlotKeepsThePhaseOfItsSyncGroup) {
  WriteKeyConstants(2.0f, 0.002f, 0.002f);
  struct Case {
    std::int16_t fading_group, current_group;
    float fading_time;  // after the frame
  };
  // Same nonzero group: the fading time became 40 x 6 / 30 = 8 before it
  // advanced by 1; otherwise it only advanced.
  for (const Case c : {Case{5, 5, 9.0f}, Case{0, 0, 1.0f}, Case{5, 6, 1.0f}}) {
    Animation a = Turn(0.0), b = Turn(0.8, 4);
    a.frames = 40;
    a.sync_group = c.fading_group;
    b.sync_group = c.current_group;
    const std::uint32_t s = Build(Skeleton{{-1}}, {a, b});
    CrossFadeToAnimation(s, 2);
    WriteF32(Slot(s, 0) + 0, 0.0f);
    WriteF32(Slot(s, 1) + 0, 6.0f);  // 6 of 30 frames
    AnimateSceneModel(kHead);
    EXPECT_EQ(ReadU32(Slot(s, 0) + 0), Bits(c.fading_time)) << c.fading_group << " " << c.current_group;
    EXPECT_EQ(ReadU32(Slot(s, 1) + 0), Bits(7.0f));
  }
}

TEST_F(AnimateModel, BadSkeletonsEndBounded) {
  WriteKeyConstants(2.0f, 0.002f, 0.002f);
  // Joints whose parents form a loop: every joint still gets a matrix.
  std::uint32_t s = Build(Skeleton{{1, 0, -1}}, {Animation{.translations = {Track{{{0, {1, 0, 0}}}, 30}, Track{{{0, {0, 1, 0}}}, 30}, Track{{{0, {0, 0, 1}}}, 30}},
                                                          .rotations = {Track{{{0, {0, 0, 0}}}, 30}, Track{{{0, {0, 0, 0}}}, 30}, Track{{{0, {0, 0, 0}}}, 30}}}});
  AnimateSceneModel(kHead);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(ReadU32(JointAt(s, j) + 168), 1u) << j;
  EXPECT_GE(test::CountLogLinesEver("form a parent loop"), 1);

  // Sixty-four joints, the most a skeleton has: every one is animated.
  Animation wide;
  for (int j = 0; j < 64; ++j) {
    wide.translations.push_back(Track{{{0, {static_cast<std::int16_t>(j), 0, 0}}}, 30});
    wide.rotations.push_back(Track{{{0, {0, 0, 0}}}, 30});
  }
  s = Build(Skeleton{std::vector<std::int16_t>(64, -1)}, {wide});
  for (std::uint32_t w = 8; w < 24; ++w) WriteU32(JointAt(s, 63) + 4 * w, 0x5A5A5A5Au);  // its matrix
  AnimateSceneModel(kHead);
  EXPECT_EQ(ReadU32(JointAt(s, 63) + 32 + 48), Bits(63.0f));
  EXPECT_EQ(ReadU32(JointAt(s, 63) + 168), 1u);

  // A joint count past 64 in the state: no joint is touched.
  s = Build(Skeleton{{-1}}, {Turn(0.3)});
  WriteU16(s + 32, 65);
  for (std::uint32_t w = 0; w < 44; ++w) WriteU32(JointAt(s, 0) + 4 * w, 0x5A5A5A5Au);
  AnimateSceneModel(kHead);
  for (std::uint32_t w = 0; w < 44; ++w) EXPECT_EQ(ReadU32(JointAt(s, 0) + 4 * w), 0x5A5A5A5Au) << w;
}

}  // namespace
}  // namespace scene_key_frames_test
}  // namespace tavo::game
