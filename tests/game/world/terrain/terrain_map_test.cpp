#include "world/terrain/terrain_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "log_lines.h"
#include "terrain_fixture.h"
#include "world/terrain/terrain_collision.h"

namespace tavo::game {
namespace terrain_map_test {
namespace {

using V4 = std::array<float, 4>;
using test::TerrainJoint;
using test::TerrainMesh;
using test::TerrainStrip;

constexpr std::uint32_t kMatrix = 0x100000, kOut = 0x110000;
constexpr V4 kP0{1, 2, 3, 1}, kP1{5, 2, 3, 1}, kP2{1, 7, 3, 1}, kP3{4, 6, 11, 1}, kP4{-3, 9, 2, 1};

class TerrainMap : public test_terrain::TerrainFixture {
 protected:
  void WriteMatrix(std::uint32_t at, const test::TerrainMatrix& m) {
    for (std::uint32_t i = 0; i < 16; ++i) WriteF32(at + 4 * i, m[i]);
  }
  V4 Vertex(std::uint32_t triangle, std::uint32_t k) {
    const std::uint32_t at = kOut + 64 * triangle + 16 * k;
    return {ReadF32(at), ReadF32(at + 4), ReadF32(at + 8), ReadF32(at + 12)};
  }
  // The draw state's per-mesh byte / word of area a at table offset `table`.
  std::uint32_t MeshWord(std::uint32_t table, std::uint32_t a, std::uint32_t m) {
    return ReadU32(ReadU32(terrain_->DrawState() + table + 4 * a) + 4 * m);
  }
  std::uint8_t MeshByte(std::uint32_t table, std::uint32_t a, std::uint32_t m) {
    return ReadU8(ReadU32(terrain_->DrawState() + table + 4 * a) + m);
  }
  // Instance i of mesh m of area a: its cell and its triangle list.
  std::pair<std::uint32_t, std::uint32_t> InstanceCell(std::uint32_t a, std::uint32_t m, std::uint32_t i) {
    return {ReadU8(MeshWord(0x703C, a, m) + i), ReadU8(MeshWord(0x7044, a, m) + i)};
  }
  std::uint32_t InstanceList(std::uint32_t a, std::uint32_t m, std::uint32_t i) {
    return ReadU32(MeshWord(0x7020, a, m) + 4 * i);
  }
  static TerrainMesh OneTriangle(float top = 0.0f) {
    TerrainMesh mesh;
    mesh.top = top;
    mesh.joints.push_back({test::kTerrainIdentity, {{{{0, -50, 0, 1}, {1000, -50, 0, 1}, {0, -50, 1000, 1}}}}});
    return mesh;
  }
};

// Strips become triangles (P(k-2), P(k-1), P(k)); the winding byte 1 swaps
// the last two of every triangle (no alternation along the strip) and so
// turns the normal round.
TEST_F(TerrainMap, StripsBecomeTrianglesInTheirWinding) {
  struct Case {
    std::uint8_t winding;
    std::array<std::array<V4, 3>, 3> triangles;
  };
  const Case cases[] = {
      {0, {{{kP0, kP1, kP2}, {kP1, kP2, kP3}, {kP2, kP3, kP4}}}},
      {1, {{{kP0, kP2, kP1}, {kP1, kP3, kP2}, {kP2, kP4, kP3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.winding));
    TerrainMesh mesh;
    mesh.joints.push_back({test::kTerrainIdentity, {TerrainStrip{{kP0, kP1, kP2, kP3, kP4}, c.winding}}});
    const std::uint32_t m = terrain_->AddMesh(0, mesh);
    WriteMatrix(kMatrix, test::kTerrainIdentity);
    ASSERT_EQ(BuildMeshTriangles(terrain_->MeshInstance(0, m), kOut, kMatrix), 3u);
    for (std::uint32_t t = 0; t < 3; ++t) {
      for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(Vertex(t, k), c.triangles[t][k]) << t << "/" << k;
      // The unit normal of (v2 - v1) x (v0 - v1).
      const V4 a = Vertex(t, 0), b = Vertex(t, 1), d = Vertex(t, 2);
      const double ux = d[0] - b[0], uy = d[1] - b[1], uz = d[2] - b[2];
      const double vx = a[0] - b[0], vy = a[1] - b[1], vz = a[2] - b[2];
      const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
      const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
      const V4 n = Vertex(t, 3);
      EXPECT_NEAR(n[0], nx / length, 1e-6);
      EXPECT_NEAR(n[1], ny / length, 1e-6);
      EXPECT_NEAR(n[2], nz / length, 1e-6);
    }
  }
}

// Every joint walks its own packet chain under its own matrix, placed by the
// given matrix (applied after the joint's); strips of fewer than three
// vertices (qwc 1 gives none at all) add nothing, and the next batch still
// follows 16 qwc + 96 bytes on.
TEST_F(TerrainMap, JointsArePlacedByTheirMatricesAndShortStripsAddNothing) {
  // Joint 0: a quarter turn about y (x -> -z, z -> x); joint 1: scale 2.
  const test::TerrainMatrix turn = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  const test::TerrainMatrix twice = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  TerrainMesh mesh;
  mesh.joints.push_back({turn,
                         {TerrainStrip{{}, 0, true, 1}, TerrainStrip{{kP0, kP1}}, TerrainStrip{{kP0, kP1, kP2}}}});
  mesh.joints.push_back({twice, {TerrainStrip{{kP2, kP3, kP4}, 1}}});
  const std::uint32_t m = terrain_->AddMesh(0, mesh);
  // Placement: a translation by (100, 200, 300).
  WriteMatrix(kMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 200, 300, 1});
  ASSERT_EQ(BuildMeshTriangles(terrain_->MeshInstance(0, m), kOut, kMatrix), 2u);
  const auto turned = [](const V4& p) { return V4{p[2] + 100, p[1] + 200, -p[0] + 300, 1}; };
  const auto doubled = [](const V4& p) { return V4{2 * p[0] + 100, 2 * p[1] + 200, 2 * p[2] + 300, 1}; };
  EXPECT_EQ(Vertex(0, 0), turned(kP0));
  EXPECT_EQ(Vertex(0, 1), turned(kP1));
  EXPECT_EQ(Vertex(0, 2), turned(kP2));
  EXPECT_EQ(Vertex(1, 0), doubled(kP2));
  EXPECT_EQ(Vertex(1, 1), doubled(kP4));
  EXPECT_EQ(Vertex(1, 2), doubled(kP3));
  EXPECT_EQ(CountMeshTriangles(terrain_->MeshInstance(0, m)), 2u);
}

// The strip's vertex count comes from its qwc, (4 qwc - 4) / 9, also when the
// batch carries more padding than it needs: qwc 12 holds 4 vertices behind
// eight padding words, read from 16 qwc + 12 - 24 n bytes on. Every bit of
// the positions reaches the triangles (values with low mantissa bits set).
TEST_F(TerrainMap, VertexCountFollowsTheQuadwordCount) {
  const V4 q0{1.1f, 2.3f, 3.7f, 1}, q1{5.3f, 2.9f, 3.1f, 1}, q2{1.7f, 7.1f, 3.3f, 1}, q3{4.9f, 6.1f, 11.3f, 1};
  TerrainMesh mesh;
  mesh.joints.push_back({test::kTerrainIdentity, {TerrainStrip{{q0, q1, q2, q3}, 0, true, 12}}});
  const std::uint32_t m = terrain_->AddMesh(0, mesh);
  WriteMatrix(kMatrix, test::kTerrainIdentity);
  ASSERT_EQ(BuildMeshTriangles(terrain_->MeshInstance(0, m), kOut, kMatrix), 2u);
  const std::array<std::array<V4, 3>, 2> want = {{{q0, q1, q2}, {q1, q2, q3}}};
  for (std::uint32_t t = 0; t < 2; ++t) {
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(Vertex(t, k), want[t][k]) << t << "/" << k;
  }
  EXPECT_EQ(CountMeshTriangles(terrain_->MeshInstance(0, m)), 2u);
}

// The draw state: per area with the flag, the meshes' instance counts and
// triangle counts, and the instances numbered block column first, then
// block row, column and row inside the block; each instance's triangles are
// the mesh placed at its cell's minimum corner on y = 0.
TEST_F(TerrainMap, InstancesAreNumberedInScanOrderAndPlacedAtTheirCells) {
  const std::uint32_t a = terrain_->AddMesh(0, OneTriangle());
  const std::uint32_t unused = terrain_->AddMesh(0, OneTriangle());
  const std::uint32_t b = terrain_->AddMesh(0, OneTriangle());
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cells_a = {{20, 40}, {20, 5}, {3, 200}, {21, 5}, {20, 6}};
  for (const auto& [x, z] : cells_a) terrain_->SetObject(0, x, z, static_cast<std::uint8_t>(a));
  terrain_->SetObject(0, 255, 255, static_cast<std::uint8_t>(b));
  BuildDrawState();

  EXPECT_EQ(MeshByte(0x7034, 0, a), 5u);
  EXPECT_EQ(MeshByte(0x7034, 0, unused), 0u);
  EXPECT_EQ(MeshByte(0x7034, 0, b), 1u);
  EXPECT_EQ(MeshByte(0x7054, 0, a), 1u);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> order = {{3, 200}, {20, 5}, {20, 6}, {21, 5}, {20, 40}};
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(InstanceCell(0, a, i), order[i]);
    const std::uint32_t list = InstanceList(0, a, i);
    EXPECT_EQ(list % 16, 0u);
    const float x = static_cast<float>((static_cast<std::int32_t>(order[i].first) - 128) * 2048);
    const float z = static_cast<float>((static_cast<std::int32_t>(order[i].second) - 128) * 2048);
    EXPECT_EQ(ReadF32(list + 0), x);
    EXPECT_EQ(ReadF32(list + 4), -50.0f);
    EXPECT_EQ(ReadF32(list + 8), z);
    EXPECT_EQ(ReadF32(list + 16), x + 1000.0f);
    EXPECT_EQ(ReadF32(list + 40), z + 1000.0f);
  }
  EXPECT_EQ(InstanceCell(0, b, 0), (std::pair<std::uint32_t, std::uint32_t>{255, 255}));
  // The register block points at area 0's tables (area 0 is current).
  const std::uint32_t ds = terrain_->DrawState();
  EXPECT_EQ(ReadU32(ds + 0x7000), 3u);
  EXPECT_EQ(ReadU32(ds + 0x702C), 3u);
  EXPECT_EQ(ReadU32(ds + 0x7028), ReadU32(ds + 0x7020));
  EXPECT_EQ(ReadU32(ds + 0x7030), ReadU32(ds + 0x7034));
  EXPECT_EQ(ReadU32(ds + 0x704C), ReadU32(ds + 0x703C));
  EXPECT_EQ(ReadU32(ds + 0x7050), ReadU32(ds + 0x7044));
  EXPECT_EQ(ReadU32(ds + 0x705C), ReadU32(ds + 0x7054));
}

// Both areas get their tables; the register block follows the current area
// whenever it is reloaded, word for word from the area record.
TEST_F(TerrainMap, RegistersFollowTheCurrentArea) {
  terrain_->AddMesh(0, OneTriangle());
  terrain_->AddMesh(1, OneTriangle());
  terrain_->AddMesh(1, OneTriangle());
  terrain_->SetObject(0, 10, 10, 0);
  terrain_->SetObject(1, 11, 12, 1);
  terrain_->SetObject(1, 13, 14, 1);
  for (std::uint32_t a = 0; a < 2; ++a) {
    const std::uint32_t area = terrain_->Area(a);
    WriteU32(area + 60, 0x5000 + a);  // texture lists
    WriteU32(area + 76, 7 + a);       // texture list count
  }
  terrain_->SetCurrentArea(1);
  BuildDrawState();
  const std::uint32_t ds = terrain_->DrawState();
  for (const std::uint32_t a : {1u, 0u, 1u}) {
    SCOPED_TRACE(a);
    terrain_->SetCurrentArea(a);
    LoadTerrainAreaRegisters(ds);
    const std::uint32_t area = terrain_->Area(a);
    EXPECT_EQ(ReadU32(ds + 0x7000), ReadU32(area + 72));
    EXPECT_EQ(ReadU32(ds + 0x702C), ReadU32(area + 72));
    EXPECT_EQ(ReadU32(ds + 0x7018), ReadU32(area + 48));
    EXPECT_EQ(ReadU32(ds + 0x700C), 7 + a);
    EXPECT_EQ(ReadU32(ds + 0x7014), ReadU32(area + 52));
    EXPECT_EQ(ReadU32(ds + 0x7004), ReadU32(area + 56));
    EXPECT_EQ(ReadU32(ds + 0x7010), 0x5000 + a);
    EXPECT_EQ(ReadU32(ds + 0x705C), ReadU32(ds + 0x7054 + 4 * a));
    EXPECT_EQ(ReadU32(ds + 0x704C), ReadU32(ds + 0x703C + 4 * a));
    EXPECT_EQ(ReadU32(ds + 0x7028), ReadU32(ds + 0x7020 + 4 * a));
    EXPECT_EQ(ReadU32(ds + 0x7050), ReadU32(ds + 0x7044 + 4 * a));
    EXPECT_EQ(ReadU32(ds + 0x7030), ReadU32(ds + 0x7034 + 4 * a));
  }
  EXPECT_NE(ReadU32(ds + 0x7020), ReadU32(ds + 0x7024));
  EXPECT_EQ(MeshByte(0x7034, 1, 1), 2u);
  EXPECT_EQ(MeshByte(0x7034, 0, 0), 1u);
  // Segment tests see the current area's objects: area 1's mesh 1 stands in
  // (13, 14), area 0 has nothing there.
  constexpr std::uint32_t kStart = 0x120000, kEnd = 0x120010;
  const float x = (13 - 128) * 2048 + 100.0f, z = (14 - 128) * 2048 + 100.0f;
  WriteF32(kStart, x);
  WriteF32(kStart + 4, -500);
  WriteF32(kStart + 8, z);
  WriteF32(kEnd, x);
  WriteF32(kEnd + 4, 500);
  WriteF32(kEnd + 8, z);
  EXPECT_EQ(TestSegmentCellObject(ds, 0x120020, kStart, kEnd, 13, 14, 0x120030, 0x120040), 1);
  terrain_->SetCurrentArea(0);
  LoadTerrainAreaRegisters(ds);
  EXPECT_EQ(TestSegmentCellObject(ds, 0x120020, kStart, kEnd, 13, 14, 0x120030, 0x120040), 0);
}

// An area without the flag gets no tables: its per-area words stay as they
// were, and nothing is taken from the arena for it.
TEST_F(TerrainMap, AreasWithoutTheFlagGetNoTables) {
  terrain_->AddMesh(1, OneTriangle());
  terrain_->SetObject(1, 1, 1, 0);
  terrain_->SetAreaFlags(1, 0xFE);
  const std::uint32_t ds = terrain_->DrawState();
  for (const std::uint32_t table : {0x7024u, 0x7038u, 0x7040u, 0x7048u, 0x7058u}) WriteU32(ds + table, 0xC0FFEE);
  terrain_->SetAreaFlags(0, 0);
  WriteU8(terrain_->Area(0) + 296, 0xFF);  // the flags byte of a third record, past the two
  BuildDrawState();
  for (const std::uint32_t table : {0x7024u, 0x7038u, 0x7040u, 0x7048u, 0x7058u}) {
    EXPECT_EQ(ReadU32(ds + table), 0xC0FFEEu) << table;
  }
  EXPECT_EQ(ReadU32(0x41178C), 0u);
}

// A cell byte of 255 is never an instance, also with 256 meshes (mesh 255
// exists but cannot be named); a mesh in no cell gets no instances.
TEST_F(TerrainMap, EmptyCellsAreNeverCounted) {
  terrain_->SetMeshCount(0, 256);
  terrain_->SetObject(0, 9, 9, 254);
  BuildDrawState();
  EXPECT_EQ(MeshByte(0x7034, 0, 255), 0u);
  EXPECT_EQ(MeshByte(0x7034, 0, 254), 1u);
  EXPECT_EQ(MeshByte(0x7034, 0, 0), 0u);
  EXPECT_EQ(InstanceCell(0, 254, 0), (std::pair<std::uint32_t, std::uint32_t>{9, 9}));
}

// Faults in the data: a byte naming a mesh past the count is no object, a
// mesh in more than 255 cells keeps its first 255 instances in scan order
// (the count is a byte), and both are reported once.
TEST_F(TerrainMap, BadObjectBytesAndTooManyInstancesAreBounded) {
  const std::uint32_t m = terrain_->AddMesh(0, OneTriangle());
  terrain_->SetObject(0, 50, 50, 1);  // one past the count
  for (std::uint32_t i = 0; i < 300; ++i) terrain_->SetObject(0, 100 + i / 16, 16 + i % 16, static_cast<std::uint8_t>(m));
  BuildDrawState();
  EXPECT_EQ(MeshByte(0x7034, 0, m), 255u);
  // Scan order: column 100.. first; the 255th instance is (115, 30), the
  // 256th would have been (115, 31).
  EXPECT_EQ(InstanceCell(0, m, 0), (std::pair<std::uint32_t, std::uint32_t>{100, 16}));
  EXPECT_EQ(InstanceCell(0, m, 254), (std::pair<std::uint32_t, std::uint32_t>{115, 30}));
  EXPECT_EQ(test::CountLogLines("past the area's mesh count"), 1);
  EXPECT_EQ(test::CountLogLines("stands in 300 cells"), 1);
  // A cell past the 255th has no object to hit.
  constexpr std::uint32_t kStart = 0x120000, kEnd = 0x120010;
  for (const auto& [cx, cz, hit] : {std::array<std::int32_t, 3>{115, 30, 1}, {115, 31, 0}, {118, 27, 0}}) {
    const float x = static_cast<float>((cx - 128) * 2048 + 100), z = static_cast<float>((cz - 128) * 2048 + 100);
    WriteF32(kStart, x);
    WriteF32(kStart + 4, -500);
    WriteF32(kStart + 8, z);
    WriteF32(kEnd, x);
    WriteF32(kEnd + 4, 500);
    WriteF32(kEnd + 8, z);
    EXPECT_EQ(TestSegmentCellObject(terrain_->DrawState(), 0x120020, kStart, kEnd, cx, cz, 0x120030, 0x120040), hit)
        << cx << ", " << cz;
  }
}

// The triangle count byte of the format (ModelInstance +72) and the strips
// can disagree. Each list holds the larger of the two, so no list runs into
// the next; the draw state keeps the byte, records past the built triangles
// are cleared (a zero normal is never hit), and the object test reads no more
// than the byte.
TEST_F(TerrainMap, TriangleCountMismatchesStayInsideTheirLists) {
  constexpr std::uint32_t kStart = 0x120000, kEnd = 0x120010;
  // Two stacked squares: triangles 0, 1 at y = -400, triangles 2, 3 at y = -100.
  TerrainMesh mesh;
  mesh.top = 1000.0f;
  mesh.joints.push_back({test::kTerrainIdentity,
                         {TerrainStrip{{{0, -400, 0, 1}, {2000, -400, 0, 1}, {0, -400, 2000, 1}, {2000, -400, 2000, 1}}},
                          TerrainStrip{{{0, -100, 0, 1}, {2000, -100, 0, 1}, {0, -100, 2000, 1}, {2000, -100, 2000, 1}}}}});
  struct Case {
    std::int32_t byte;
    float hit_y;
  };
  // The mismatch is reported once: the first case agrees, the others do not.
  for (const Case& c : {Case{4, -100.0f}, Case{2, -400.0f}, Case{9, -100.0f}}) {
    SCOPED_TRACE(c.byte);
    SetUp();
    mesh.triangle_count = c.byte;
    const std::uint32_t m = terrain_->AddMesh(0, mesh);
    terrain_->SetObject(0, 40, 41, static_cast<std::uint8_t>(m));
    terrain_->SetObject(0, 42, 41, static_cast<std::uint8_t>(m));
    // Poison the arena: uncleared memory must not look like triangles.
    for (std::uint32_t i = 0; i < 0x4000; i += 4) WriteU32(test_terrain::kArenaBase + i, 0x3F800000);
    BuildDrawState();
    EXPECT_EQ(MeshByte(0x7054, 0, m), static_cast<std::uint32_t>(c.byte));
    const std::uint32_t first = InstanceList(0, m, 0), second = InstanceList(0, m, 1);
    EXPECT_GE(second - first, 64u * std::max<std::uint32_t>(4, static_cast<std::uint32_t>(c.byte)));
    // The second list's first triangle is intact (the first list did not run into it).
    EXPECT_EQ(ReadF32(second + 4), -400.0f);
    for (std::uint32_t t = 4; t < static_cast<std::uint32_t>(c.byte); ++t) {
      EXPECT_EQ(ReadU32(first + 64 * t + 48), 0u);
      EXPECT_EQ(ReadU32(first + 64 * t + 52), 0u);
      EXPECT_EQ(ReadU32(first + 64 * t + 56), 0u);
    }
    // From below the lower square upward: the byte decides which square the
    // test can reach.
    const float x = (40 - 128) * 2048 + 700.0f, z = (41 - 128) * 2048 + 300.0f;
    WriteF32(kStart, x);
    WriteF32(kStart + 4, 300);
    WriteF32(kStart + 8, z);
    WriteF32(kEnd, x);
    WriteF32(kEnd + 4, -900);
    WriteF32(kEnd + 8, z);
    ASSERT_EQ(TestSegmentCellObject(terrain_->DrawState(), 0x120020, kStart, kEnd, 40, 41, 0x120030, 0x120040), 1);
    EXPECT_EQ(ReadF32(0x120024), c.hit_y);
    EXPECT_EQ(test::CountLogLines("strip triangles but a triangle count"), c.byte == 4 ? 0 : 1);
  }
}

// An exhausted arena gives 0, which is never used as an address: the build
// stops where the room ends, the instances that got a list are the ones
// counted, and an error is logged once.
TEST_F(TerrainMap, AnExhaustedArenaStopsTheBuild) {
  const std::uint32_t m = terrain_->AddMesh(0, OneTriangle(100.0f));
  for (std::uint32_t i = 0; i < 3; ++i) terrain_->SetObject(0, 60 + i, 60, static_cast<std::uint8_t>(m));
  // Room for the mesh tables (4 + 1 + 1 + 4 + 4 bytes, aligned), the
  // instance arrays (12 + 3 + 3) and one 64-byte list.
  SetArena(0x30 + 0x20 + 64);
  terrain_->SetAreaFlags(1, 0);
  BuildDrawState();
  EXPECT_EQ(MeshByte(0x7034, 0, m), 1u);
  EXPECT_NE(InstanceList(0, m, 0), 0u);
  EXPECT_EQ(test::CountLogLines("the work arena has no room"), 1);
  // No room at all: the area keeps no tables and nothing is written at 0.
  SetUp();
  terrain_->AddMesh(0, OneTriangle());
  terrain_->SetObject(0, 1, 1, 0);
  SetArena(2);
  WriteU32(terrain_->DrawState() + 0x7020, 0xC0FFEE);
  WriteU32(0, 0xA5A5A5A5);
  BuildDrawState();
  EXPECT_EQ(ReadU32(terrain_->DrawState() + 0x7020), 0xC0FFEEu);
  EXPECT_EQ(ReadU32(0), 0xA5A5A5A5u);
  EXPECT_EQ(test::CountLogLines("the work arena has no room"), 2);  // one more, for the mesh tables
}

// Damaged meshes: a batch without its MSCNT word keeps the plain winding, a
// packet chain without its end stops within guest memory, a joint count
// past what guest memory can hold gives no triangles; each is reported.
TEST_F(TerrainMap, DamagedMeshPacketsAreBounded) {
  TerrainMesh mesh;
  mesh.joints.push_back({test::kTerrainIdentity, {TerrainStrip{{kP0, kP1, kP2}, 1, false}}});
  const std::uint32_t m = terrain_->AddMesh(0, mesh);
  WriteMatrix(kMatrix, test::kTerrainIdentity);
  ASSERT_EQ(BuildMeshTriangles(terrain_->MeshInstance(0, m), kOut, kMatrix), 1u);
  EXPECT_EQ(Vertex(0, 1), kP1);
  EXPECT_EQ(test::CountLogLines("has no MSCNT word"), 1);

  // A chain that never ends: one batch of qwc 0xFFFF (29126 vertices) near
  // the end of RAM, whose successor lies past it.
  const std::uint32_t instance = terrain_->MeshInstance(0, m);
  WriteU32(ReadU32(instance + 44), 0x1F00000);
  WriteU32(0x1F00000, 0x1000FFFF);
  EXPECT_EQ(CountMeshTriangles(instance), 29124u);
  EXPECT_EQ(test::CountLogLines("has no end within guest memory"), 1);

  // A chain of empty batches (zeroed memory, 96 bytes each) runs 2 MiB at
  // most per joint: a strip just past that is never reached, a strip just
  // before it is.
  for (const auto& [offset, triangles] : {std::pair{0x200040u, 0u}, std::pair{0x1FFEC0u, 2u}}) {
    WriteU32(ReadU32(instance + 44), 0x400000);
    WriteU32(0x400000 + offset, 0x1000000A);  // qwc 10: four vertices, two triangles
    EXPECT_EQ(CountMeshTriangles(instance), triangles) << std::hex << offset;
    WriteU32(0x400000 + offset, 0);
  }
  EXPECT_EQ(test::CountLogLinesEver("has no end within 131072 quadwords"), 1);

  WriteU32(ReadU32(instance + 48) + 8, 0x10000000);
  EXPECT_EQ(CountMeshTriangles(instance), 0u);
  EXPECT_EQ(BuildMeshTriangles(instance, kOut, kMatrix), 0u);
  EXPECT_EQ(test::CountLogLines("more than guest memory can hold"), 1);
}

}  // namespace
}  // namespace terrain_map_test
}  // namespace tavo::game
