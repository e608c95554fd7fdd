#include "world/sky/triangle_clipping.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "guest_memory_fixture.h"

namespace tavo::game {
namespace triangle_clipping_test {
namespace {

constexpr std::uint32_t kMatrix = 0x100000, kFade = 0x100100;
constexpr std::uint32_t kA = 0x104000, kB = 0x104030, kP = 0x104060;
constexpr std::uint32_t kOut = 0x105000, kRecords = 0x106000;

using V = std::array<float, 4>;
using Bits4 = std::array<std::uint32_t, 4>;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float F(std::uint32_t b) { return std::bit_cast<float>(b); }
Bits4 B4(const V& v) { return {Bits(v[0]), Bits(v[1]), Bits(v[2]), Bits(v[3])}; }

struct Vertex {
  V a, b, p;
  bool operator==(const Vertex&) const = default;
};

class TriangleClipping : public test::GuestMemoryFixture {
 protected:
  static void WriteV(std::uint32_t address, const V& v) {
    for (std::uint32_t i = 0; i < 4; ++i) WriteF32(address + 4 * i, v[i]);
  }
  static V ReadV(std::uint32_t address) {
    return {ReadF32(address), ReadF32(address + 4), ReadF32(address + 8), ReadF32(address + 12)};
  }
  static void WriteMatrix(const std::array<float, 16>& m) {
    for (std::uint32_t i = 0; i < 16; ++i) WriteF32(kMatrix + 4 * i, m[i]);
  }
  static void WriteTriangle(const std::array<Vertex, 3>& t) {
    for (std::uint32_t i = 0; i < 3; ++i) {
      WriteV(kA + 16 * i, t[i].a);
      WriteV(kB + 16 * i, t[i].b);
      WriteV(kP + 16 * i, t[i].p);
    }
  }
  static std::vector<Vertex> ReadRecords(std::int32_t n) {
    std::vector<Vertex> out;
    for (std::int32_t k = 0; k < n; ++k) {
      const std::uint32_t r = kOut + 48 * static_cast<std::uint32_t>(k);
      out.push_back({ReadV(r), ReadV(r + 16), ReadV(r + 32)});
    }
    return out;
  }
  static std::int32_t Clip() { return ClipTriangle(kOut, kMatrix, kA, kB, kP); }
};

constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Clip x is twice the input x: positions must come back in the input space.
constexpr std::array<float, 16> kDoubleX{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The polygon as a cycle: true when `got` is `want` started at some vertex.
bool SameCycle(const std::vector<Vertex>& got, const std::vector<Vertex>& want) {
  if (got.size() != want.size()) return false;
  for (std::size_t start = 0; start < want.size(); ++start) {
    bool same = true;
    for (std::size_t k = 0; k < want.size() && same; ++k) same = got[k] == want[(start + k) % want.size()];
    if (same) return true;
  }
  return false;
}

TEST_F(TriangleClipping, TriangleInsideComesBackUnchanged) {
  WriteMatrix(kDoubleX);
  // Attribute words the VU rules would flush, and vertices on the x+ plane
  // (2 x 0.5 = w), the y- plane and the z+ plane: the outcode counts them
  // as inside.
  const std::array<Vertex, 3> on_planes{{{{F(0x00000001), 1, 2, 3}, {F(0x7F800000), 5, 6, 7}, {0.5f, 0, 0, 1}},
                                         {{8, 9, 10, 11}, {12, 13, 14, 15}, {0, -1, -0.25f, 1}},
                                         {{16, 17, 18, 19}, {20, 21, 22, F(0x80000001)}, {-0.25f, -0.5f, 1, 1}}}};
  // The outcode compares with |w|: a negative w does not put them outside.
  const std::array<Vertex, 3> negative_w{{{{1, 1, 1, 1}, {2, 2, 2, 2}, {0.25f, 0.5f, -0.5f, -1}},
                                          {{3, 3, 3, 3}, {4, 4, 4, 4}, {-0.25f, 0, 0.5f, -1}},
                                          {{5, 5, 5, 5}, {6, 6, 6, 6}, {0, -0.5f, 0, -1}}}};
  for (const auto& t : {on_planes, negative_w}) {
    WriteTriangle(t);
    WriteU32(kOut + 3 * 48, 0xDEADBEEF);
    ASSERT_EQ(Clip(), 3);
    EXPECT_EQ(ReadU32(kOut + 3 * 48), 0xDEADBEEFu);
    for (std::int32_t k = 0; k < 3; ++k) {
      const std::uint32_t r = kOut + 48 * static_cast<std::uint32_t>(k);
      EXPECT_EQ(B4(ReadV(r)), B4(t[k].a)) << k;
      EXPECT_EQ(B4(ReadV(r + 16)), B4(t[k].b)) << k;
      EXPECT_EQ(B4(ReadV(r + 32)), B4(t[k].p)) << k;
    }
  }
}

TEST_F(TriangleClipping, TriangleBeyondOnePlaneIsRejectedWithoutOutput) {
  WriteMatrix(kIdentity);
  for (int axis = 0; axis < 3; ++axis) {
    for (const float s : {1.0f, -1.0f}) {
      SCOPED_TRACE(testing::Message() << "axis " << axis << " sign " << s);
      std::array<Vertex, 3> t{};
      const float offsets[3][2] = {{0, 0}, {0.5f, 0}, {0, 0.5f}};
      for (int i = 0; i < 3; ++i) {
        t[i].p = {0, 0, 0, 1};
        t[i].p[axis] = s * (2.0f + static_cast<float>(i));
        t[i].p[(axis + 1) % 3] = offsets[i][0];
        t[i].p[(axis + 2) % 3] = offsets[i][1];
      }
      WriteTriangle(t);
      WriteU32(kOut, 0xDEADBEEF);
      EXPECT_EQ(Clip(), 0);
      EXPECT_EQ(ReadU32(kOut), 0xDEADBEEFu);
    }
  }
  // Corners beyond different planes with nothing inside: x+ cuts it to
  // x <= 1, where all of it lies beyond y+.
  WriteTriangle({{{{}, {}, {2, 0.5f, 0, 1}}, {{}, {}, {0.5f, 2, 0, 1}}, {{}, {}, {2, 2, 0, 1}}}});
  EXPECT_EQ(Clip(), 0);
}

// A triangle is rejected only when one plane has all three corners beyond
// it: with two corners beyond a plane (any two) it is clipped to a smaller
// triangle, and with its corners beyond different planes it can still
// cross the volume and is clipped into it.
TEST_F(TriangleClipping, CornersBeyondPlanesAreClippedUnlessAllBeyondOne) {
  WriteMatrix(kIdentity);
  for (int plane = 0; plane < 6; ++plane) {
    const int axis = plane / 2;
    const float s = plane % 2 == 0 ? 1.0f : -1.0f;
    for (int inside = 0; inside < 3; ++inside) {
      SCOPED_TRACE(testing::Message() << "plane " << plane << " inside corner " << inside);
      std::array<Vertex, 3> t{};
      for (int i = 0, beyond = 0; i < 3; ++i) {
        t[i].p = {0, 0, 0, 1};
        if (i == inside) continue;
        t[i].p[axis] = 2 * s;
        t[i].p[(axis + 1 + beyond++) % 3] = 0.5f;
      }
      WriteTriangle(t);
      EXPECT_EQ(Clip(), 3);
    }
  }
  for (int p = 0; p < 6; ++p) {
    for (int q = 0; q < 6; ++q) {
      for (int lone = 0; lone < 3 && p != q; ++lone) {
        SCOPED_TRACE(testing::Message() << "corner " << lone << " beyond plane " << p << ", two beyond plane " << q);
        const int pa = p / 2, qa = q / 2;
        const float ps = p % 2 == 0 ? 1.0f : -1.0f, qs = q % 2 == 0 ? 1.0f : -1.0f;
        int ra = (qa + 1) % 3;
        if (ra == pa) ra = (ra + 1) % 3;
        const int first = (lone + 1) % 3, second = (lone + 2) % 3;
        std::array<Vertex, 3> t{};
        for (auto& v : t) v.p = {0, 0, 0, 1};
        t[lone].p[pa] = 1.5f * ps;
        t[first].p[qa] = 1.5f * qs;
        t[first].p[ra] = 0.5f;
        t[second].p[qa] = 1.5f * qs;
        t[second].p[ra] = -0.5f;
        WriteTriangle(t);
        const std::int32_t n = Clip();
        EXPECT_GE(n, 3);
        for (const Vertex& v : ReadRecords(n)) {
          for (int i = 0; i < 3; ++i) EXPECT_LE(std::fabs(v.p[i]), 1.0f + 1e-6f);
        }
      }
    }
  }
}

// One corner beyond x+: the two edges to it are cut half-way (clip x is
// 2x). The walk starts with the edge from the last vertex to the first, so
// each plane puts its input's last vertex first: after x+ the order is
// P2, P0, X01, X21, and the five planes that keep everything turn it
// five more places.
TEST_F(TriangleClipping, CornerBeyondOnePlaneGivesFourVerticesInWalkOrder) {
  WriteMatrix(kDoubleX);
  const Vertex p0{{0, 0, 1, 0}, {10, 20, 30, 40}, {0, 0, 0, 1}};
  const Vertex p1{{4, 8, 1, 2}, {30, 40, 50, 60}, {1, 0, 0, 1}};
  const Vertex p2{{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0.25f, 0, 1}};
  WriteTriangle({p0, p1, p2});
  const Vertex x01{{2, 4, 1, 1}, {20, 30, 40, 50}, {0.5f, 0, 0, 1}};
  const Vertex x21{{2.5f, 4.5f, 1, 1.5f}, {15, 20, 25, 30}, {0.5f, 0.125f, 0, 1}};
  WriteU32(kOut + 4 * 48, 0xDEADBEEF);  // nothing is written past the last record
  ASSERT_EQ(Clip(), 4);
  EXPECT_EQ(ReadRecords(4), (std::vector<Vertex>{x21, p2, p0, x01}));
  EXPECT_EQ(ReadU32(kOut + 4 * 48), 0xDEADBEEFu);

  // Two corners beyond it: P0 and the cuts of its two edges, X01 and Y
  // (P0 to Q2 half-way).
  const Vertex q2{{1, 1, 1, 1}, {0, 0, 0, 0}, {1, 0.5f, 0, 1}};
  WriteTriangle({p0, p1, q2});
  const Vertex y{{0.5f, 0.5f, 1, 0.5f}, {5, 10, 15, 20}, {0.5f, 0.25f, 0, 1}};
  ASSERT_EQ(Clip(), 3);
  EXPECT_EQ(ReadRecords(3), (std::vector<Vertex>{p0, x01, y}));
}

// The cut point is interpolated from the inside vertex toward the outside
// one with t = |d(I) / (d(O) - d(I))|: here d = -1 and 0.5, t = 2/3 rounded
// up (0x3F2AAAAB), so 1 -> 2 gives 1 + 1 x t = 0x3FD55556 and 0 -> 10 gives
// 10 t = 0x40D55556; from the outside vertex (t' = 1/3) they would round to
// 0x3FD55555 and 0x40D55555.
TEST_F(TriangleClipping, CutPointIsInterpolatedFromTheInsideVertex) {
  WriteMatrix(kIdentity);
  const Vertex p0{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
  const Vertex p1{{2, 10, 0, 0}, {10, 2, 0, 0}, {1.5f, 0, 0, 1}};
  const Vertex p2{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0.5f, 0, 1}};
  WriteTriangle({p0, p1, p2});
  ASSERT_EQ(Clip(), 4);
  // Records: X21, P2, P0, X01 (see the walk order above).
  for (const std::uint32_t record : {kOut, kOut + 144}) {
    SCOPED_TRACE(record);
    EXPECT_EQ(B4(ReadV(record)), (Bits4{0x3FD55556, 0x40D55556, 0, 0}));
    EXPECT_EQ(B4(ReadV(record + 16)), (Bits4{0x40D55556, 0x3FD55556, 0, 0}));
    EXPECT_EQ(ReadF32(record + 32), 1.0f);
  }
}

TEST_F(TriangleClipping, EachPlaneCutsItsOwnCorner) {
  WriteMatrix(kIdentity);
  for (int axis = 0; axis < 3; ++axis) {
    for (const float s : {1.0f, -1.0f}) {
      SCOPED_TRACE(testing::Message() << "axis " << axis << " sign " << s);
      const int next = (axis + 1) % 3;
      Vertex p0{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
      Vertex p1{{8, 0, 0, 0}, {0, 16, 0, 0}, {0, 0, 0, 1}};
      Vertex p2{{0, 4, 0, 0}, {0, 0, 32, 0}, {0, 0, 0, 1}};
      p1.p[axis] = 2 * s;
      p2.p[next] = 0.5f;
      WriteTriangle({p0, p1, p2});
      Vertex x01{{4, 0, 0, 0}, {0, 8, 0, 0}, {0, 0, 0, 1}};
      Vertex x21{{4, 2, 0, 0}, {0, 8, 16, 0}, {0, 0, 0, 1}};
      x01.p[axis] = s;
      x21.p[axis] = s;
      x21.p[next] = 0.25f;
      ASSERT_EQ(Clip(), 4);
      EXPECT_TRUE(SameCycle(ReadRecords(4), {p0, x01, x21, p2}));
    }
  }
}

// A vertex on a plane (difference +0) counts as outside while clipping: the
// edges to it are cut at t = 1, so it comes back twice.
TEST_F(TriangleClipping, VertexOnAPlaneIsOutsideWhileClipping) {
  WriteMatrix(kIdentity);
  const Vertex p0{{1, 0, 0, 0}, {}, {1, 0, 0, 1}};
  const Vertex p1{{0, 0, 0, 0}, {}, {0, 0, 0, 1}};
  const Vertex p2{{0, 2, 0, 0}, {}, {0, 2, 0, 1}};
  WriteTriangle({p0, p1, p2});
  // After x+: P2, P0, P0, P1; y+ cuts the edges to P2 at y = 1.
  const Vertex q1{{0, 1, 0, 0}, {}, {0, 1, 0, 1}};
  const Vertex q2{{0.5f, 1, 0, 0}, {}, {0.5f, 1, 0, 1}};
  ASSERT_EQ(Clip(), 5);
  EXPECT_EQ(ReadRecords(5), (std::vector<Vertex>{q1, q2, p0, p0, p1}));
}

// A triangle across the plane x + y + z = 0 whose edges each cut one corner
// of the cube's hexagonal cross-section: all six planes cut it, nine
// vertices, all inside the volume, the attributes cut with the position.
TEST_F(TriangleClipping, SixCutsGiveNineVertices) {
  WriteMatrix(kIdentity);
  const V a{1.5f, -1.5f, 0, 1}, b{0, 1.5f, -1.5f, 1}, c{-1.5f, 0, 1.5f, 1};
  WriteTriangle({{{a, {a[0] * 2, 0, 0, 0}, a}, {b, {b[0] * 2, 0, 0, 0}, b}, {c, {c[0] * 2, 0, 0, 0}, c}}});
  ASSERT_EQ(Clip(), 9);
  for (const Vertex& v : ReadRecords(9)) {
    for (int i = 0; i < 3; ++i) EXPECT_LE(std::fabs(v.p[i]), 1.0f + 1e-6f);
    EXPECT_NEAR(v.p[0] + v.p[1] + v.p[2], 0.0f, 1e-6f);
    EXPECT_EQ(v.p[3], 1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(v.a[i], v.p[i], 1e-6f);
    EXPECT_NEAR(v.b[0], 2 * v.p[0], 1e-6f);
  }
}

TEST_F(TriangleClipping, FanVerticesProjectAndFade) {
  // p = (2x, 3y, z + 4w, z): w' is the input z.
  WriteMatrix({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 1, 0, 0, 4, 0});
  const auto write_record = [](std::uint32_t k, const V& a, const V& b, const V& p) {
    WriteV(kRecords + 48 * k, a);
    WriteV(kRecords + 48 * k + 16, b);
    WriteV(kRecords + 48 * k + 32, p);
  };
  // w' 4: r 0.25.
  write_record(0, {8, 12, 1, 2}, {10.7f, -3.2f, 300.9f, 77}, {1, 2, 4, 1});
  // w' 1; a denormal S is flushed, colours saturate and truncate.
  write_record(1, {F(0x00400000), 1.5f, -2, 0}, {3e9f, -3e9f, -7.9f, 0}, {-3, 1, 1, 1});
  // w' 0: 1 / w' is the largest float and the products saturate.
  write_record(2, {1, 0, -1, 0.5f}, {0, 0, 0, 0}, {1, 0, 0, 1});
  struct Want {
    Bits4 st;
    std::array<std::int32_t, 3> rgb;
    std::array<std::int32_t, 3> xyz;
    float w;
  };
  const Want want[] = {
      {{0x40000000, 0x40400000, 0x3E800000, 0x3F000000}, {10, -3, 300}, {8, 24, 32}, 4},
      {{0x00000000, 0x3FC00000, 0xC0000000, 0}, {INT32_MAX, INT32_MIN, -7}, {-96, 48, 80}, 1},
      {{0x7F7FFFFF, 0, 0xFF7FFFFF, 0x7EFFFFFF}, {0, 0, 0}, {INT32_MAX, 0, INT32_MAX}, 0},
  };
  struct FadeCase {
    const char* name;
    V params;                          // base, scale, depth factor, limit
    std::array<std::int32_t, 3> alpha;  // per record
    std::array<std::int32_t, 3> fog;
  };
  const FadeCase fades[] = {
      // 2 x (1 + 0.5 w'): 6, 3, 2.
      {"below the limit", {1, 2, 0.5f, 50}, {6, 3, 2}, {96, 48, 32}},
      {"limited", {1, 2, 0.5f, 2.5f}, {2, 2, 2}, {40, 40, 32}},
      // 2 x (-3 + 0.5 w'): -2, -5, -6: alpha 0, fog not clamped.
      {"negative", {-3, 2, 0.5f, 50}, {0, 0, 0}, {-32, -80, -96}},
      // 2 x (1.45 + 0.5 w'): 6.9, 3.9, 2.9: alpha and fog truncated.
      {"truncated", {1.45f, 2, 0.5f, 50}, {6, 3, 2}, {110, 62, 46}},
  };
  for (const FadeCase& f : fades) {
    SCOPED_TRACE(f.name);
    WriteV(kFade, f.params);
    ASSERT_EQ(WriteClippedFanVertices(kOut, kRecords, kMatrix, kFade, 3), kOut + 144);
    for (std::uint32_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      const std::uint32_t at = kOut + 48 * k;
      EXPECT_EQ((Bits4{ReadU32(at), ReadU32(at + 4), ReadU32(at + 8), ReadU32(at + 12)}), want[k].st);
      for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<std::int32_t>(ReadU32(at + 16 + 4 * i)), want[k].rgb[i]) << i;
        EXPECT_EQ(static_cast<std::int32_t>(ReadU32(at + 32 + 4 * i)), want[k].xyz[i]) << i;
      }
      EXPECT_EQ(static_cast<std::int32_t>(ReadU32(at + 28)), f.alpha[k]);
      EXPECT_EQ(static_cast<std::int32_t>(ReadU32(at + 44)), f.fog[k]);
    }
  }
  WriteU32(kOut + 0x1000, 0xDEADBEEF);
  EXPECT_EQ(WriteClippedFanVertices(kOut + 0x1000, kRecords, kMatrix, kFade, 0), kOut + 0x1000);
  EXPECT_EQ(ReadU32(kOut + 0x1000), 0xDEADBEEFu);
}

}  // namespace
}  // namespace triangle_clipping_test
}  // namespace tavo::game
