/*
 * Checks joint matrices and the drawing packets built from them, all kept in guest memory. The
 * matrix tests load a small synthetic tree, write parent matrices and a start index, run the
 * update and compare the stored results with products worked out on the host. The packet tests
 * build a DMA chain, close it with an end tag, walk it and compare its tags, VIF codes and
 * payloads. Matrices are column-major, with the translation in elements 12 to 14. Selectors and
 * flag words persist between updates, so within a test the order of calls decides what is
 * expected.
 */
#include "world/models/joints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "dma_walker.h"
#include "models_fixture.h"

namespace tavo::game {
namespace joints_test {
namespace {

using test::ModelLayout;
using test::SyntheticModel;

float FromBits(std::uint32_t b) { return std::bit_cast<float>(b); }

// In and out: the joint an update starts from, then the last joint it visited. It has to be
// written again before each update.
constexpr std::uint32_t kCounter = 0x1E0100;
constexpr std::uint32_t kParentWorld = 0x1E0200, kParentRotation = 0x1E0240;
// Matrices take 0x40 bytes and vectors 0x10, so these four areas lie back to back without
// overlapping.
constexpr std::uint32_t kLocal = 0x1E0300, kLocalRotation = 0x1E0340, kAngles = 0x1E0380, kTranslation = 0x1E0390;
constexpr double kHalfPi = 1.5707963267948966;

// Absolute tolerance for expected values up to 1 in size, relative above that: with 1e-5, an
// expected 0 allows 1e-5 and an expected 100 allows 1e-3.
void ExpectMatrixNear(const std::array<float, 16>& got, const Mat& want, double tolerance) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0, std::fabs(want[i]))) << "element " << i;
}
// Column-major product: row r of column c is element 4 * c + r. A vector with w = 0 leaves out
// column 3, so it shows the rotation alone.
std::array<double, 4> Apply(const std::array<float, 16>& m, std::array<double, 4> v) {
  std::array<double, 4> out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r] += m[4 * c + r] * v[c];
  return out;
}
// Lets matrices read back from guest memory enter the products that make up an expected value.
Mat FromFloats(const std::array<float, 16>& f) {
  Mat m{};
  for (int i = 0; i < 16; ++i) m[i] = f[i];
  return m;
}

// --- Local matrices -------------------------------------------------------------------

class JointMatrices : public ModelsTest {};

// Quarter turns send one axis exactly onto another, so a wrong sign or a wrong order of the axes
// changes the result by a whole unit instead of hiding in the tolerance.
TEST_F(JointMatrices, LocalMatricesTurnAboutXThenYThenZ) {
  struct Case {
    std::array<float, 3> angles;
    std::array<double, 4> in, out;
  };
  const float half_pi = static_cast<float>(kHalfPi);
  const Case cases[] = {
      {{half_pi, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
      {{0, 0, half_pi}, {1, 0, 0, 0}, {0, 1, 0, 0}},
      {{0, half_pi, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}},
      // X first, then Z: (0, 1, 0) -> (0, 0, 1) stays; then (1, 0, 0) -> (0, 1, 0) after X leaves it.
      {{half_pi, 0, half_pi}, {1, 0, 0, 0}, {0, 1, 0, 0}},
      {{half_pi, 0, half_pi}, {0, 1, 0, 0}, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    WriteVector(kAngles, {c.angles[0], c.angles[1], c.angles[2], 0.0f});
    WriteVector(kTranslation, {0.0f, 0.0f, 0.0f, 1.0f});
    BuildJointLocalMatrices(kLocal, kLocalRotation, kAngles, kTranslation);
    const std::array<double, 4> got = Apply(ReadMatrix(kLocalRotation), c.in);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.out[k], 1e-5) << k;
  }

  // Any angles: Rz Ry Rx, the translation in column 3 of the local matrix only.
  WriteVector(kAngles, {0.3f, -0.7f, 1.1f, 9.0f});
  // The fourth components are 9 here and in the angles; the expected matrices are built from three
  // components each, so a w that leaked into the result would show.
  WriteVector(kTranslation, {5.0f, -6.0f, 7.0f, 9.0f});
  BuildJointLocalMatrices(kLocal, kLocalRotation, kAngles, kTranslation);
  const std::array<double, 3> angles = {0.3f, -0.7f, 1.1f};
  ExpectMatrixNear(ReadMatrix(kLocal), Local(angles, {5, -6, 7}), 1e-5);
  ExpectMatrixNear(ReadMatrix(kLocalRotation), Local(angles, {0, 0, 0}), 1e-5);
  const std::array<float, 16> rotation = ReadMatrix(kLocalRotation);
  // Exact comparison: column 3 of the rotation matrix must hold no trace of the translation, not
  // even one within the tolerance above.
  EXPECT_EQ((std::array<float, 4>{rotation[12], rotation[13], rotation[14], rotation[15]}),
            (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));

  // The translation is added under the VU rules: a denormal becomes 0
  // (plain arithmetic keeps it).
  WriteVector(kAngles, {0.0f, 0.0f, 0.0f, 0.0f});
  // Bits 0x00400000 have a zero exponent and a nonzero mantissa, which makes x a denormal.
  WriteVector(kTranslation, {FromBits(0x00400000), 2.0f, 3.0f, 1.0f});
  BuildJointLocalMatrices(kLocal, kLocalRotation, kAngles, kTranslation);
  // Byte 48 is element 12, the x of the translation. Comparing the bits also rejects a negative
  // zero, which a float comparison would accept.
  EXPECT_EQ(ReadU32(kLocal + 48), 0u);
  EXPECT_EQ(ReadF32(kLocal + 52), 2.0f);
  EXPECT_EQ(ReadF32(kLocal + 60), 1.0f);
}

// --- Matrix updates -------------------------------------------------------------------

// Root 0 with children A (with child A1) and B, each with a rest pose of its own.
SyntheticModel PosedTree(std::int32_t version = 180) {
  SyntheticModel recipe;
  recipe.version = version;
  recipe.nodes = {MeshNode(), MeshNode(), MeshNode(), MeshNode()};
  // Indices run depth first (0, A = 1, A1 = 2, B = 3), the order in which an update advances its
  // counter.
  recipe.nodes[0].children = {1, 3};
  recipe.nodes[1].children = {2};
  for (std::size_t i = 0; i < 4; ++i) {
    // Each joint gets a pose of its own, so using another joint's data shows up: joint 1 has k =
    // 2, hence translation (2, -4, 1) and angles (0.2, -0.4, 0.6).
    const float k = static_cast<float>(i + 1);
    recipe.nodes[i].translation = {k, -2.0f * k, 0.5f * k, 1.0f};
    recipe.nodes[i].angles = {0.1f * k, -0.2f * k, 0.3f * k, 0.0f};
  }
  return recipe;
}

// Without the translation this is the factor by which rotation matrices compose; with it, the
// factor for world matrices.
Mat NodeLocal(const SyntheticModel& recipe, std::size_t i, bool with_translation = true) {
  const auto& n = recipe.nodes[i];
  return Local({n.angles[0], n.angles[1], n.angles[2]},
               with_translation ? std::array<double, 3>{n.translation[0], n.translation[1], n.translation[2]}
                                : std::array<double, 3>{0, 0, 0});
}

TEST_F(JointMatrices, WorldAndRotationMatricesComposeDownTheTree) {
  const SyntheticModel recipe = PosedTree();
  Load(recipe);
  const Mat parent_rotation = RotY(0.4);
  // The parent's world matrix holds the same turn as its rotation matrix plus an offset, so a
  // joint that took the wrong one of the two would end up displaced.
  const Mat parent_world = Mul(Translate(100, 0, -50), parent_rotation);
  WriteMatrix(kParentWorld, ToFloats(parent_world));
  WriteMatrix(kParentRotation, ToFloats(parent_rotation));
  WriteU32(kCounter, 0);
  UpdateJointMatrices(kInstance, kCounter, kParentWorld, kParentRotation, 0);
  EXPECT_EQ(ReadU32(kCounter), 3u);  // the last joint visited

  // A parent's index is below its children's, so one forward pass over the joints finds the
  // parent's expected matrices ready.
  const int parent[4] = {-1, 0, 1, 0};
  Mat world[4], rotation[4];
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    world[i] = Mul(parent[i] < 0 ? parent_world : world[parent[i]], NodeLocal(recipe, i));
    rotation[i] = Mul(parent[i] < 0 ? parent_rotation : rotation[parent[i]], NodeLocal(recipe, i, false));
    ExpectMatrixNear(ReadMatrix(World(i)), world[i], 1e-5);
    ExpectMatrixNear(ReadMatrix(Rotation(i)), rotation[i], 1e-5);
    // Origin: the world matrix's column 3; axis: the rotation's column 2.
    const std::array<float, 16> w = ReadMatrix(World(i)), r = ReadMatrix(Rotation(i));
    // Origin and axis are compared exactly, since they are copies of matrix columns and not
    // results of a second calculation.
    EXPECT_EQ(ReadVector(Origin(i)), (std::array<float, 4>{w[12], w[13], w[14], w[15]}));
    EXPECT_EQ(ReadVector(Axis(i)), (std::array<float, 4>{r[8], r[9], r[10], r[11]}));
  }

  // From joint A: A and A1 only, the counter left at A1.
  WriteMatrix(kParentWorld, ToFloats(Identity()));
  WriteMatrix(kParentRotation, ToFloats(Identity()));
  // Starting at 1 makes joint A the top of the update: it composes with the parent matrices passed
  // in, here identities, and not with the stored matrices of joint 0.
  WriteU32(kCounter, 1);
  UpdateJointMatrices(kInstance, kCounter, kParentWorld, kParentRotation, 0);
  EXPECT_EQ(ReadU32(kCounter), 2u);
  ExpectMatrixNear(ReadMatrix(World(1)), NodeLocal(recipe, 1), 1e-5);
  ExpectMatrixNear(ReadMatrix(World(2)), Mul(NodeLocal(recipe, 1), NodeLocal(recipe, 2)), 1e-5);
  // Joints 3 and 0 lie outside the subtree of A and must keep what the first update gave them.
  ExpectMatrixNear(ReadMatrix(World(3)), world[3], 1e-5);
  ExpectMatrixNear(ReadMatrix(World(0)), world[0], 1e-5);
  EXPECT_EQ(Selector(0), 0u);  // toggled by the first update only
  // Selectors are 1 after loading. The first update turned all four to 0, and the second turned
  // those of A and A1 back to 1.
  EXPECT_EQ(Selector(1), 1u);
  EXPECT_EQ(Selector(2), 1u);
  EXPECT_EQ(Selector(3), 0u);
}

// Index 4 is one past the last of four joints. The call must leave matrices, counter and selectors
// as they were and write one log line.
TEST_F(JointMatrices, AStartJointPastTheJointCountUpdatesNothing) {
  Load(PosedTree());
  // Four matrices of 16 floats, 64 bytes each.
  const std::vector<std::uint8_t> before = ReadBytes(World(0), 4 * 64);
  WriteMatrix(kParentWorld, ToFloats(Translate(5, 5, 5)));
  WriteMatrix(kParentRotation, ToFloats(Identity()));
  WriteU32(kCounter, 4);
  UpdateJointMatrices(kInstance, kCounter, kParentWorld, kParentRotation, 0);
  EXPECT_EQ(ReadBytes(World(0), 4 * 64), before);
  EXPECT_EQ(ReadU32(kCounter), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Selector(i), 1u);
  EXPECT_EQ(test::CountLogLinesEver("UpdateJointMatrices: joint 4 of a model of 4 joints"), 1);
}

// Here 3e38 times 10 gives 3e39, above the float limit of about 3.4e38. The result must be the
// largest finite float, 0x7F7FFFFF, and the origin must carry the same value as the matrix column
// it comes from.
TEST_F(JointMatrices, ProductsSaturateUnderTheVuRules) {
  SyntheticModel recipe;
  recipe.nodes = {MeshNode()};
  recipe.nodes[0].translation = {10.0f, 0.0f, 0.0f, 1.0f};
  Load(recipe);
  std::array<float, 16> parent = ToFloats(Identity());
  parent[0] = 3e38f;  // x scaled past the float range by the joint's translation
  WriteMatrix(kParentWorld, parent);
  WriteMatrix(kParentRotation, ToFloats(Identity()));
  WriteU32(kCounter, 0);
  UpdateJointMatrices(kInstance, kCounter, kParentWorld, kParentRotation, 0);
  EXPECT_EQ(ReadU32(World(0) + 48), 0x7F7FFFFFu);  // plain arithmetic: infinity
  EXPECT_EQ(ReadU32(Origin(0)), 0x7F7FFFFFu);
}

// From version 180 on, a dirty-only update recomputes a joint if its node has flag bit 0 and the
// joint itself or an ancestor is dirty. With joint 3 dirty and node 4 unmarked, joints 3 and 5 are
// recomputed. A dirty root passes its state down even when it is unmarked itself and so keeps its
// own matrix.
TEST_F(JointMatrices, DirtyOnlyUpdatesRecomputeMarkedJointsBelowADirtyOne) {
  // Tree 0 {1 {2}, 3 {4, 5}}; node flag bit 0 set on every node but those listed.
  struct Case {
    const char* name;
    std::int32_t version;
    std::set<std::uint32_t> dirty, unmarked, recomputed;
  };
  const Case cases[] = {
      {"one dirty joint", 180, {3}, {4}, {3, 5}},
      {"a dirty unmarked root", 180, {0}, {0, 4}, {1, 2, 3, 5}},
      {"two dirty joints", 180, {1, 3}, {4}, {1, 2, 3, 5}},
      {"a dirty unmarked leaf", 180, {2}, {2, 4}, {}},
      {"nothing dirty", 180, {}, {}, {}},
      {"before version 180 every joint", 179, {3}, {4}, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case loads another model, so the arena is set up afresh first.
    SetArena(kArenaBase, kArenaSize);
    SyntheticModel recipe;
    recipe.version = c.version;
    recipe.nodes.assign(6, MeshNode());
    recipe.nodes[0].children = {1, 3};
    recipe.nodes[1].children = {2};
    recipe.nodes[3].children = {4, 5};
    for (std::uint32_t i = 0; i < 6; ++i) {
      recipe.nodes[i].translation = {static_cast<float>(i + 1), 0.0f, 0.0f, 1.0f};
      recipe.nodes[i].flags = c.unmarked.count(i) ? 0 : 1;
    }
    const ModelLayout layout = Load(recipe);
    // New rest translations, seen only by the joints recomputed.
    for (std::uint32_t i = 0; i < 6; ++i) WriteF32(kData + layout.node[i], 100.0f + static_cast<float>(i + 1));
    // World x of each joint before the update, the value a skipped joint must still have.
    std::vector<float> before(6);
    for (std::uint32_t i = 0; i < 6; ++i) {
      before[i] = ReadF32(World(i) + 48);
      // Bit 2 marks a joint dirty. Joint 3 also carries bit 1, to show that clearing the dirty bit
      // leaves its neighbours alone.
      WriteU32(FlagWord(i), (c.dirty.count(i) ? 4u : 0u) | (i == 3 ? 2u : 0u));
    }
    WriteMatrix(kParentWorld, ToFloats(Identity()));
    WriteMatrix(kParentRotation, ToFloats(Identity()));
    WriteU32(kCounter, 0);
    // The last argument, 1, asks for a dirty-only update; the other matrix tests pass 0 and
    // recompute every joint visited.
    UpdateJointMatrices(kInstance, kCounter, kParentWorld, kParentRotation, 1);
    // Skipped joints are still visited, so the counter reaches the last joint even when nothing is
    // recomputed.
    EXPECT_EQ(ReadU32(kCounter), 5u);

    const int parent[6] = {-1, 0, 1, 0, 3, 3};
    for (std::uint32_t i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      const float x = ReadF32(World(i) + 48);
      if (c.recomputed.count(i)) {
        // A recomputed joint builds on its parent's stored matrix, whether that is new or old.
        // With joint 3 dirty, its x is the old x of joint 0 plus 104, and joint 5 then adds 106 to
        // that new value.
        const float from = parent[i] < 0 ? 0.0f : ReadF32(World(static_cast<std::uint32_t>(parent[i])) + 48);
        EXPECT_EQ(x, from + 100.0f + static_cast<float>(i + 1));
      } else {
        EXPECT_EQ(x, before[i]);
      }
      // Every selector toggled; dirty bits cleared from version 180 on, other bits kept.
      EXPECT_EQ(Selector(i), 0u);
      // Before version 180 the dirty state is neither used nor cleared: all six joints are
      // recomputed and bit 2 stays set.
      const bool stays_dirty = c.version < 180 && c.dirty.count(i);
      EXPECT_EQ(ReadU32(FlagWord(i)), (stays_dirty ? 4u : 0u) | (i == 3 ? 2u : 0u));
    }
  }
}

// A joint with vertex frames has two packet buffers. The selector turns on each visit, but a
// buffer is filled, and becomes the current packet, only when the joint is recomputed; selector
// and current packet can therefore disagree after a skipped visit.
TEST_F(JointMatrices, RecomputedVertexJointsFillAlternateBuffers) {
  SyntheticModel recipe;
  recipe.version = 180;
  recipe.nodes = {MeshNode(2)};
  // Without this mark the dirty-only update at the end would skip the joint.
  recipe.nodes[0].flags = 1;
  test::VertexFrame frame{recipe.nodes[0].mesh};
  recipe.nodes[0].vertex_keys = {{0, 0}};
  recipe.nodes[0].vertex_frames = {frame};
  Load(recipe);
  const std::uint32_t buffers[2] = {Buffer(0, 0), Buffer(1, 0)};
  EXPECT_NE(buffers[0], buffers[1]);
  // After loading, selector 1 and buffer 1 are current, so the first update goes to buffer 0.
  EXPECT_EQ(CurrentPacket(0), buffers[1]);
  const auto update = [&](std::uint32_t flags) {
    WriteMatrix(kParentWorld, ToFloats(Identity()));
    WriteMatrix(kParentRotation, ToFloats(Identity()));
    WriteU32(kCounter, 0);
    UpdateJointMatrices(kInstance, kCounter, kParentWorld, kParentRotation, flags);
  };
  update(0);
  EXPECT_EQ(CurrentPacket(0), buffers[0]);
  // The buffer starts with a DMA tag: id 1 in bits 28 to 30 and 6 quadwords of data following.
  EXPECT_EQ(ReadU32(buffers[0]), 0x10000006u);
  update(0);
  EXPECT_EQ(CurrentPacket(0), buffers[1]);
  // A dirty-only visit that does not recompute still turns the selector...
  update(1);
  EXPECT_EQ(Selector(0), 0u);
  EXPECT_EQ(CurrentPacket(0), buffers[1]);
  // ...so the next recomputation writes buffer 1 again.
  WriteU32(FlagWord(0), 4);
  // The skipped visit left the selector at 0, so this one turns it to 1 and fills buffer 1, which
  // was already current. Two recomputations in a row thus land in the same buffer.
  update(1);
  EXPECT_EQ(Selector(0), 1u);
  EXPECT_EQ(CurrentPacket(0), buffers[1]);
}

// --- Joint packets ------------------------------------------------------------------------

constexpr std::uint32_t kPacket = 0x300000, kCamera = 0x1D0000;
constexpr std::uint32_t kWorldArg = 0x1E0400, kRotationArg = 0x1E0440;

// Loads four joints that cover both mesh flags the packets depend on, bit 0 for translucent and
// bit 3 for fans, and gives the camera and scene matrices distinct values, so that swapped factors
// change the products.
class JointPackets : public ModelsTest {
 protected:
  ModelLayout layout;
  Mat camera_screen = Mul(Translate(2048, 2048, 0), RotX(0.2));
  Mat camera_clip = Mul(Translate(0, 0, 1), RotY(-0.3));
  Mat world = Mul(Translate(1, 2, 3), RotY(0.5));
  Mat rotation = RotY(0.5);

  // Joints: 0 opaque, 1 translucent, 2 opaque with fans, 3 translucent with fans.
  void SetUp() override {
    ModelsTest::SetUp();
    SyntheticModel recipe;
    recipe.nodes = {MeshNode(), MeshNode(), MeshNode(), MeshNode()};
    recipe.nodes[0].children = {1, 2, 3};
    recipe.nodes[1].mesh_flags = 1;
    recipe.nodes[2].mesh_flags = 8;
    recipe.nodes[3].mesh_flags = 9;
    // Different angles per joint keep one joint's matrices from passing for another's.
    for (std::size_t i = 1; i < 4; ++i) recipe.nodes[i].angles = {0.1f * static_cast<float>(i), 0.2f, 0.0f, 0.0f};
    layout = Load(recipe);
    // The camera's two matrices are 64 bytes apart, at 224 and 288; the focal length is the float
    // at 360.
    WriteMatrix(kCamera + 224, ToFloats(camera_screen));
    WriteMatrix(kCamera + 288, ToFloats(camera_clip));
    WriteF32(kCamera + 360, 1000.0f);
    WriteMatrix(kWorldArg, ToFloats(world));
    WriteMatrix(kRotationArg, ToFloats(rotation));
  }
  // Returns the end of the built data. The closing tag lies just past it and is not part of the
  // sizes the tests compare.
  std::uint32_t Build(std::uint32_t flags) {
    const std::uint32_t end = BuildJointPackets(kInstance, kPacket, kCamera, kWorldArg, kRotationArg, flags);
    WriteWords(end, {0x70000000u, 0, 0, 0});  // a DMA end tag closes the chain for the walk
    return end;
  }
  // The VIF codes of one joint packet (the called chains' codes left out).
  static std::vector<test::VifCode> CodesIn(const test::DmaWalk& walk, std::uint32_t start) {
    // The walk also follows calls into mesh data elsewhere in memory. The half-open range of 800
    // bytes from start keeps the codes of this joint's packet and drops those and the neighbouring
    // packets.
    std::vector<test::VifCode> codes;
    for (const test::VifCode& code : walk.codes)
      if (code.address >= start && code.address < start + 800) codes.push_back(code);
    return codes;
  }
  // The packet's joints in order, from its DMA calls of vertex packets.
  std::vector<std::uint32_t> DrawnJoints(const test::DmaWalk& walk) const {
    // Set-up calls have id 5 as well, but their targets match no joint's current vertex packet, so
    // they add nothing.
    std::vector<std::uint32_t> joints;
    for (const test::WalkedTag& tag : walk.tags) {
      if (tag.id != 5) continue;
      for (std::uint32_t i = 0; i < 4; ++i)
        if (tag.addr == CurrentPacket(i)) joints.push_back(i);
    }
    return joints;
  }
};

TEST_F(JointPackets, OpaquePassCallsTheSetUpAndDrawsEachOpaqueJoint) {
  const std::uint32_t end = Build(0);
  // One 16-byte tag for the set-up call, then 800 bytes for each of the two opaque joints: 1616
  // bytes.
  EXPECT_EQ(end, kPacket + 16 + 2 * 800);
  const test::DmaWalk walk = test::WalkDmaChain(kPacket);
  ASSERT_TRUE(walk.clean) << walk.problem;
  EXPECT_EQ(DrawnJoints(walk), (std::vector<std::uint32_t>{0, 2}));
  ASSERT_GE(walk.tags.size(), 2u);
  EXPECT_EQ(walk.tags[0].id, 5u);  // the model's set-up call
  EXPECT_EQ(walk.tags[0].addr, kData + layout.setup_packet);
  EXPECT_EQ(walk.tags[0].address, kPacket);

  for (std::uint32_t n = 0; n < 2; ++n) {
    // Packets are packed in drawing order, not by joint index: the second one belongs to joint 2,
    // as joint 1 is translucent.
    const std::uint32_t joint = n == 0 ? 0 : 2;
    SCOPED_TRACE(joint);
    const std::uint32_t start = kPacket + 16 + 800 * n;
    // The tags of the 50 quadwords: control twice, set-up call, two matrix
    // blocks, vertex packet call.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tags;  // (id, qwc) of the tags inside the packet
    std::vector<std::uint32_t> calls;
    for (const test::WalkedTag& tag : walk.tags) {
      if (tag.address < start || tag.address >= start + 800) continue;
      tags.push_back({tag.id, tag.qwc});
      if (tag.id == 5) calls.push_back(tag.addr);
    }
    // In quadwords, a block takes 14 for the matrices and 2 for each of four templates, tags
    // included: 22. Two blocks, two control transfers of 2 and two call tags give 44 + 4 + 2 = 50,
    // the 800 bytes of a packet.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> block = {{1, 13}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {{1, 1}, {1, 1}, {5, 0}};
    want.insert(want.end(), block.begin(), block.end());
    want.insert(want.end(), block.begin(), block.end());
    want.push_back({5, 0});
    EXPECT_EQ(tags, want);
    // The mesh's set-up has to be called before its vertex packet, so the order of the calls
    // matters too.
    EXPECT_EQ(calls, (std::vector<std::uint32_t>{kData + layout.mesh_setup[joint], kData + layout.mesh_packet[joint]}));

    const std::vector<test::VifCode> codes = CodesIn(walk, start);
    // UNPACKs and MSCALs in order: control (V4-8 to 29) and MSCAL twice;
    // per block the matrices (V4-32, 12 to 0), MSCAL and four templates.
    std::vector<std::uint32_t> unpacks, mscals;
    for (const test::VifCode& code : codes) {
      if (code.IsUnpack()) unpacks.push_back(code.word);
      if (code.command == 0x14) mscals.push_back(code.immediate);
    }
    // The low ten bits are the destination: 0 for the matrices, then 0x15, 0x1F, 0x16 and 0x19,
    // that is 21, 31, 22 and 25 for the templates. The byte below the command is the number of
    // quadwords, 12 for the matrices and 1 for a template.
    const std::vector<std::uint32_t> block_codes = {0x6C0C8000u, 0x6C01C015u, 0x6C01C01Fu, 0x6C01C016u, 0x6C01C019u};
    std::vector<std::uint32_t> want_codes = {0x6E01C01Du, 0x6E01C01Du};
    want_codes.insert(want_codes.end(), block_codes.begin(), block_codes.end());
    want_codes.insert(want_codes.end(), block_codes.begin(), block_codes.end());
    EXPECT_EQ(unpacks, want_codes);
    // Two runs after the control words and one after the matrices of each block, all at address 0.
    EXPECT_EQ(mscals, (std::vector<std::uint32_t>{0, 0, 0, 0}));

    // The matrices: S x W, C x W, N x R, the same in both blocks.
    const Mat s = Mul(camera_screen, world), clip = Mul(camera_clip, world);
    // The joint's matrices are read from guest memory, so this checks the packet's products apart
    // from the update that made them. The third product takes no camera matrix.
    const Mat expected[3] = {Mul(s, FromFloats(ReadMatrix(World(joint)))),
                             Mul(clip, FromFloats(ReadMatrix(World(joint)))),
                             Mul(rotation, FromFloats(ReadMatrix(Rotation(joint))))};
    std::vector<std::vector<std::uint32_t>> payloads;
    for (const test::VifCode& code : codes)
      if (code.word == 0x6C0C8000u) payloads.push_back(code.payload);
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0], payloads[1]);
    // Twelve quadwords of four words hold three matrices of 16 words.
    ASSERT_EQ(payloads[0].size(), 48u);
    for (int m = 0; m < 3; ++m) {
      std::array<float, 16> got{};
      for (int i = 0; i < 16; ++i) got[i] = FromBits(payloads[0][16 * m + i]);
      ExpectMatrixNear(got, expected[m], 1e-5);
    }
  }
}

TEST_F(JointPackets, PrimitiveTemplatesFollowTheMeshAndPassFlags) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t joint;
    // GS primitive bits: the low three are the type (4 strip, 5 fan), 8 is Gouraud, 0x10 texture,
    // 0x20 fog and 0x40 alpha blending. So 0x3D is 5 + 8 + 0x10 + 0x20. Pass flag 0x20 removes
    // Gouraud, texture and fog together, leaving 0x05, while 0x40 removes texture alone, leaving
    // 0x2D. The second value has type 4 for meshes without the fan flag and 5 for those with it.
    std::uint32_t p1, p2;
  };
  const Case cases[] = {
      {0x00, 0, 0x3D, 0x3C},  // Gouraud, textured, fogged triangles; strips
      {0x00, 2, 0x3D, 0x3D},  // fans
      {0x20, 0, 0x05, 0x04},  // flat
      {0x40, 2, 0x2D, 0x2D},  // untextured, fans
      {0x60, 0, 0x05, 0x04},  // flat and untextured
      {0x01, 1, 0x7D, 0x7C},  // translucent: alpha blending in all four
      {0x41, 3, 0x6D, 0x6D},  // translucent, untextured, fans
      {0x23, 1, 0x45, 0x44},  // translucent, flat
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " joint " << c.joint);
    Build(c.flags);
    const test::DmaWalk walk = test::WalkDmaChain(kPacket);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const std::vector<std::uint32_t> drawn = DrawnJoints(walk);
    // The joint's place in drawing order, which locates its packet. Joint 3 in a translucent pass
    // has n = 1, and as no set-up call precedes the packets there, it starts at kPacket + 800. A
    // joint that was not drawn gives n equal to the size, which the assertion stops.
    const auto n = static_cast<std::uint32_t>(std::find(drawn.begin(), drawn.end(), c.joint) - drawn.begin());
    ASSERT_LT(n, drawn.size());
    const std::uint32_t start = kPacket + ((c.flags & 3) == 0 ? 16u : 0u) + 800 * n;
    std::vector<std::vector<std::uint32_t>> templates;
    for (const test::VifCode& code : CodesIn(walk, start)) {
      const std::uint32_t address = code.UnpackAddress();
      // Both blocks send their templates in the order 21, 31, 22, 25, so template t of a copy is
      // found at 4 * copy + t.
      if (code.IsUnpack() && (address == 21 || address == 31 || address == 22 || address == 25))
        templates.push_back(code.payload);
    }
    ASSERT_EQ(templates.size(), 8u);
    // The first three words of a GIF tag. The primitive sits at bit 15 of the second word, so 0x3D
    // gives 0x301EC000 in the first template. The extra 0x01200000 in the second and fourth sets
    // primitive bits 6 and 9, alpha blending and the second drawing context, whatever the mesh
    // asks for.
    const std::uint32_t want[4][3] = {{0, c.p1 << 15 | 0x30004000u, 0x412},
                                      {0, c.p1 << 15 | 0x31204000u, 0x412},
                                      {0, c.p2 << 15 | 0x30004000u, 0x412},
                                      {0, c.p2 << 15 | 0x31204000u, 0x412}};
    for (int copy = 0; copy < 2; ++copy)
      for (int t = 0; t < 4; ++t)
        EXPECT_EQ((std::vector<std::uint32_t>(templates[4 * copy + t].begin(), templates[4 * copy + t].begin() + 3)),
                  (std::vector<std::uint32_t>(want[t], want[t] + 3)))
            << copy << " " << t;
  }
}

TEST_F(JointPackets, ControlWordCarriesPassFlagAndDepthFromTheFocalLength) {
  struct Case {
    float focal;
    std::uint32_t flags;
    // The upper half is the focal length cut to an integer, divided by 64, plus 17: 1000 / 64 =
    // 15, giving 32. Values beyond the integer range are clamped before the division, and just the
    // low 16 bits of the sum are kept.
    std::uint32_t word;
  };
  const Case cases[] = {
      {1000.0f, 0, 32u << 16},
      {-100.0f, 0, 16u << 16},           // -1 + 17: truncation toward zero
      {63.9f, 0, 17u << 16},
      {-127.9f, 0, 16u << 16},           // -127 / 64 = -1
      {3e9f, 0, 0x0010u << 16},          // 0x7FFFFFFF / 64 + 17, low 16 bits
      {-3e9f, 0, 0x0011u << 16},         // 0x80000000 / 64 + 17, low 16 bits
      {1000.0f, 4, 32u << 16 | 0x100},   // flags bit 2: byte 1
      {1000.0f, 2, 32u << 16 | 1},       // pass 2: byte 0
      {1000.0f, 7, 32u << 16 | 0x100},   // pass 3: byte 0 stays 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focal);
    // The depth is taken from the camera when the packets are built, so the focal length must be
    // stored first.
    WriteF32(kCamera + 360, c.focal);
    Build(c.flags);
    const test::DmaWalk walk = test::WalkDmaChain(kPacket);
    ASSERT_TRUE(walk.clean) << walk.problem;
    std::vector<std::uint32_t> words;
    for (const test::VifCode& code : walk.codes)
      if (code.word == 0x6E01C01Du) words.push_back(code.payload.at(0));
    ASSERT_EQ(words.size(), 4u);  // two joints, two copies each
    for (std::uint32_t w : words) EXPECT_EQ(w, c.word);
  }
}

// Flag bits 0 and 1 each hide a joint; bits 2 and 3 do not. The set-up call depends on the pass
// and on flag 8, not on the joints: with all opaque joints hidden pass 0 still emits its 16 bytes,
// while an empty translucent pass emits nothing.
TEST_F(JointPackets, PassesAndHiddenJointsChooseWhatIsDrawn) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uint32_t hidden[4];  // flag words of the joints
    bool setup;
    std::vector<std::uint32_t> joints;
  };
  const Case cases[] = {
      {"pass 0", 0, {0, 0, 0, 0}, true, {0, 2}},
      {"pass 0 without the set-up call", 8, {0, 0, 0, 0}, false, {0, 2}},
      {"pass 1", 1, {0, 0, 0, 0}, false, {1, 3}},
      {"pass 2", 2, {0, 0, 0, 0}, false, {1, 3}},
      {"pass 3", 3, {0, 0, 0, 0}, false, {1, 3}},
      {"hidden by channel and by group", 0, {1, 0, 2, 0}, true, {}},
      {"dirty and empty joints are drawn", 0, {4, 0, 8, 0}, true, {0, 2}},
      {"hidden translucent joint", 1, {0, 3, 0, 0}, false, {3}},
      {"all hidden, translucent pass", 1, {1, 1, 2, 2}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All four words are written for each case, so no hidden joint carries over from the one
    // before.
    for (std::uint32_t i = 0; i < 4; ++i) WriteU32(FlagWord(i), c.hidden[i]);
    const std::uint32_t end = Build(c.flags);
    EXPECT_EQ(end, kPacket + (c.setup ? 16u : 0u) + 800 * static_cast<std::uint32_t>(c.joints.size()));
    const test::DmaWalk walk = test::WalkDmaChain(kPacket);
    ASSERT_TRUE(walk.clean) << walk.problem;
    EXPECT_EQ(DrawnJoints(walk), c.joints);
    // A joint packet begins with a tag of id 1, so a call to the model's set-up in first place can
    // only be the set-up call itself.
    const bool first_is_setup = !walk.tags.empty() && walk.tags[0].id == 5 && walk.tags[0].addr == kData + layout.setup_packet;
    EXPECT_EQ(first_is_setup, c.setup);
  }
}

TEST_F(JointPackets, SceneMatricesAreProductsUnderTheVuRules) {
  // The camera's screen matrix scales x past the float range: the VU
  // product saturates at the largest float (plain arithmetic: infinity).
  std::array<float, 16> screen = ToFloats(Identity());
  screen[0] = 3e38f;
  WriteMatrix(kCamera + 224, screen);
  WriteMatrix(kWorldArg, ToFloats(Translate(10, 0, 0)));
  // With an identity here the first payload matrix of joint 0 is the screen and world product
  // unchanged: element 0 stays 3e38, and element 12 would be 3e38 times 10.
  WriteMatrix(World(0), ToFloats(Identity()));
  Build(0);
  const test::DmaWalk walk = test::WalkDmaChain(kPacket);
  ASSERT_TRUE(walk.clean) << walk.problem;
  for (const test::VifCode& code : walk.codes) {
    // The first match belongs to joint 0, which is drawn first. The loop stops there because joint
    // 2 still has its own turned matrix and other values.
    if (code.word != 0x6C0C8000u) continue;
    EXPECT_EQ(code.payload.at(12), 0x7F7FFFFFu);  // S x W column 3, x
    EXPECT_EQ(FromBits(code.payload.at(0)), 3e38f);
    break;
  }
}

}  // namespace
}  // namespace joints_test
}  // namespace tavo::game
