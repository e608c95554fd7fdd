#include "world/sky/clip_tests.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "guest_memory_fixture.h"

namespace tavo::game {
namespace clip_tests_test {
namespace {

constexpr std::uint32_t kMatrix = 0x100000;
constexpr std::uint32_t kPointA = 0x100100;
constexpr std::uint32_t kPointB = 0x100110;
constexpr std::uint32_t kOut = 0x100200;
constexpr float kMax = 3.4028235e38f;

class ClipTests : public test::GuestMemoryFixture {
 protected:
  static void PutVector(std::uint32_t at, float x, float y, float z, float w) {
    WriteF32(at, x);
    WriteF32(at + 4, y);
    WriteF32(at + 8, z);
    WriteF32(at + 12, w);
  }
  static void LoadIdentity() {
    for (std::uint32_t k = 0; k < 16; ++k) WriteF32(kMatrix + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
    LoadClipTestMatrix(kMatrix);
  }
  static std::vector<std::uint32_t> Out() {
    return {ReadU32(kOut), ReadU32(kOut + 4), ReadU32(kOut + 8), ReadU32(kOut + 12)};
  }
  static std::vector<std::uint32_t> Bits(float x, float y, float z, float w) {
    return {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(z),
            std::bit_cast<std::uint32_t>(w)};
  }
};

TEST_F(ClipTests, PointsOnTheFacesAreInsideAndBeyondAnyFaceOutside) {
  LoadIdentity();
  struct Case {
    float x, y, z, w;
    std::int32_t outside;
  };
  const Case cases[] = {
      {1.0f, -1.0f, 1.0f, 1.0f, 0},          // on three faces
      {-2.0f, 2.0f, -2.0f, -2.0f, 0},        // negative w: compared with |w|
      {0.0f, 0.0f, 0.0f, 0.0f, 0},           // w = 0 and the point at the origin
      {1e-30f, 0.0f, 0.0f, 0.0f, 1},         // w = 0 with any other coordinate
      {1.0000001f, 0.0f, 0.0f, 1.0f, 1},     {-1.0000001f, 0.0f, 0.0f, 1.0f, 1},
      {0.0f, 1.0000001f, 0.0f, 1.0f, 1},     {0.0f, -1.0000001f, 0.0f, 1.0f, 1},
      {0.0f, 0.0f, 1.0000001f, 1.0f, 1},     {0.0f, 0.0f, -1.0000001f, 1.0f, 1},
      {0.5f, 0.5f, 0.5f, -0.75f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z << " " << c.w);
    PutVector(kPointA, c.x, c.y, c.z, c.w);
    EXPECT_EQ(ClipTestPoint(kPointA, kOut), c.outside);
    EXPECT_EQ(Out(), Bits(c.x, c.y, c.z, c.w));
  }
}

TEST_F(ClipTests, TheTransformKeepsTheVuRulesAndTheLoadedCopy) {
  // Column 0 times x overflows: the VU gives the largest float (plain
  // arithmetic infinity); a denormal column entry counts as zero (plain
  // arithmetic keeps it).
  for (std::uint32_t k = 0; k < 16; ++k) WriteF32(kMatrix + 4 * k, 0.0f);
  WriteF32(kMatrix + 0, 3.0e38f);       // c0.x
  WriteF32(kMatrix + 4, 1e-39f);        // c0.y, denormal
  WriteF32(kMatrix + 48 + 12, 1.0f);    // c3.w
  WriteF32(kMatrix + 48 + 8, 1.0f);     // c3.z
  LoadClipTestMatrix(kMatrix);
  // The registers hold a copy: changing the guest matrix after the load
  // changes nothing.
  WriteF32(kMatrix + 48 + 12, 1e20f);
  PutVector(kPointA, 2.0f, 0.0f, 0.0f, 1.0f);
  PutVector(kPointB, 2.0f, 1e30f, 0.0f, 1.0f);
  EXPECT_EQ(ClipTestPoint(kPointA, kOut), 1);
  EXPECT_EQ(Out(), Bits(kMax, 0.0f, 1.0f, 1.0f));
  EXPECT_EQ(ClipTestPoint(kPointB, kOut), 1);
  EXPECT_EQ(Out(), Bits(kMax, 0.0f, 1.0f, 1.0f));
}

TEST_F(ClipTests, SegmentsReportEachEndAndStoreTheNearerTransform) {
  LoadIdentity();
  struct Case {
    float aw, ax, bw, bx;
    std::int32_t result;
    bool stores_a;
  };
  const Case cases[] = {
      {1.0f, 0.5f, 2.0f, 0.5f, 0, true},     // a nearer
      {2.0f, 0.5f, 1.0f, 0.5f, 0, false},    // b nearer
      {1.5f, 0.5f, 1.5f, 0.25f, 0, true},    // equal w: a
      {1.0f, 0.5f, 1.0f, 3.0f, 1, true},     // b outside: bit 0
      {1.0f, -3.0f, 2.0f, 0.5f, 2, true},    // a outside: bit 1
      {4.0f, 5.0f, 1.0f, -3.0f, 3, false},   // both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.aw << " " << c.bw);
    PutVector(kPointA, c.ax, 0.0f, 0.0f, c.aw);
    PutVector(kPointB, c.bx, 0.0f, 0.0f, c.bw);
    EXPECT_EQ(ClipTestSegment(kPointA, kPointB, kOut), c.result);
    EXPECT_EQ(Out(), c.stores_a ? Bits(c.ax, 0.0f, 0.0f, c.aw) : Bits(c.bx, 0.0f, 0.0f, c.bw));
  }
}

TEST_F(ClipTests, TestsUseTheMatrixLoadedLast) {
  LoadIdentity();
  PutVector(kPointA, 3.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(ClipTestPoint(kPointA, kOut), 1);
  // A second matrix that scales w by 4 takes the point inside.
  WriteF32(kMatrix + 60, 4.0f);
  LoadClipTestMatrix(kMatrix);
  EXPECT_EQ(ClipTestPoint(kPointA, kOut), 0);
  EXPECT_EQ(Out(), Bits(3.0f, 0.0f, 0.0f, 4.0f));
  EXPECT_EQ(ClipTestSegment(kPointA, kPointA, kOut), 0);
}

}  // namespace
}  // namespace clip_tests_test
}  // namespace tavo::game
