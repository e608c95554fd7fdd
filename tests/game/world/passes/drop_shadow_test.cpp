#include "world/models/drop_shadow.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "guest_math_tables.h"
#include "log_lines.h"
#include "passes_fixture.h"
#include "terrain_builder.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {
namespace drop_shadow_test {
namespace {

using namespace test_passes;

constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kPosition = 0x4C6000u, kAngles = 0x4C6010u, kLight = 0x4C6020u;
constexpr float kGroundY = -5120.0f;  // height byte 64
constexpr float kX = 10540.0f, kZ = -15684.0f;

void WriteIdentity(std::uint32_t at) {
  for (std::uint32_t k = 0; k < 16; ++k) guest::StoreF32(at + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
}

class DropShadow : public PassesFixture {
 protected:
  void SetUp() override {
    PassesFixture::SetUp();
    terrain_.emplace();
    WriteU32(0x411784, 0x400000);  // work arena for the draw state's tables
    WriteU32(0x411788, 0x1400000);
    WriteU32(0x41178C, 0);
    terrain_->FillHeights(0, 64);
    terrain_->SetCurrentArea(0);
    BuildTerrainDrawState(terrain_->DrawState());
    NewTable();
    WriteIdentity(kCamera + 224);
    WriteIdentity(kCamera + 288);
    WriteF32(kCamera + 360, 10.0f);
    // The prebuilt set-up packet: two quadwords of VIF NOPs.
    WriteU16(0x298AC0, 2);
    SetVector(kPosition, {kX, -6000.0f, kZ, 1.0f});
    SetVector(kLight, {0.0f, -1.0f, 0.0f, 0.0f});
  }
  static void SetVector(std::uint32_t at, const std::vector<float>& v) {
    for (std::uint32_t k = 0; k < 4; ++k) WriteF32(at + 4 * k, v[k]);
  }
  static std::int32_t Draw(std::int32_t masked = 0) {
    return DrawModelDropShadow(HandModel::kInstance, kCamera, kTable, 8, kPosition, kAngles, kLight, masked);
  }
  // The two matrices of each joint upload (UNPACK of 8 quadwords to 0).
  static std::vector<std::vector<float>> UploadedMatrices(const test::DmaWalk& walk) {
    std::vector<std::vector<float>> out;
    for (const auto& c : walk.codes) {
      if (!c.IsUnpack() || c.UnpackAddress() != 0 || c.payload.size() != 32) continue;
      for (int m = 0; m < 2; ++m) {
        std::vector<float> matrix;
        for (int k = 0; k < 16; ++k) matrix.push_back(std::bit_cast<float>(c.payload[16 * m + k]));
        out.push_back(matrix);
      }
    }
    return out;
  }
  std::optional<test::TerrainBuilder> terrain_;
};

// The shadow starts with the prebuilt packet and a test that passes only
// where the frame's alpha bit 7 is 0, writes alpha alone without depth, and
// gives the frame and Z buffer back at its end.
TEST_F(DropShadow, SetsAndRestoresTheAlphaOnlyState) {
  HandModel::Write({0});
  struct Case {
    std::int32_t masked;
    std::uint64_t frame, zbuf;  // the main context's FRAME_1 and ZBUF_1
  };
  // Every bit of the lower words set: the shadow keeps each of them and
  // replaces only the upper words.
  for (const Case c : {Case{0, kCtxFrame, kCtxZbuf}, Case{1, kCtxFrame, kCtxZbuf},
                       Case{0, 0xA5A5A5A5FFFFFFFFull, 0x5A5A5A5AFFFFFFFFull}}) {
    const std::int32_t masked = c.masked;
    WriteU64(kContext + 208, c.frame);
    WriteU64(kContext + 224, c.zbuf);
    NewTable();
    ASSERT_EQ(Draw(masked), 1);
    const test::DmaWalk walk = Walk();
    std::vector<std::vector<std::uint32_t>> refs;
    for (const auto& t : walk.tags)
      if (t.id == 3) refs.push_back({t.addr, t.qwc});
    EXPECT_EQ(refs, (std::vector<std::vector<std::uint32_t>>{{0x298AD0, 2}}));
    std::vector<std::pair<std::uint32_t, bool>> tags;
    for (const auto& r : walk.GifRecords())
      if (r.kind == test::GifRecord::kTag) tags.push_back({r.nloop, r.eop});
    EXPECT_EQ(tags, (std::vector<std::pair<std::uint32_t, bool>>{{4, true}, {2, true}}));
    EXPECT_EQ(test::GifRegisterWrites(walk.GifRecords()),
              (Writes{{kTest1, masked ? 0x54003u : 0x34003u},
                      {kAlpha1, 0},
                      {kFrame1, (c.frame & 0xFFFFFFFF) | 0x00FFFFFFull << 32},
                      {kZbuf1, (c.zbuf & 0xFFFFFFFF) | 1ull << 32},
                      {kFrame1, c.frame},
                      {kZbuf1, c.zbuf}}));
  }
}

// Hidden joints (flag bit 0) and joints with flag bit 1 add nothing; the
// others upload their code, call their set-up packet, upload both matrices
// once per VU1 buffer and the two templates, then call their vertices. A
// model with every joint hidden still emits the set-up and the close.
TEST_F(DropShadow, DrawsEachVisibleJoint) {
  HandModel::Write({0, 1, 2, 0}, {false, false, false, true});
  ASSERT_EQ(Draw(), 1);
  test::DmaWalk walk = Walk();
  EXPECT_EQ(CalledAddresses(walk), (std::vector<std::uint32_t>{HandModel::SetupPacket(0), HandModel::VertexPacket(0),
                                                               HandModel::SetupPacket(3), HandModel::VertexPacket(3)}));
  // Per joint: code twice, matrices twice, templates at 0x15 and 0x16.
  std::vector<std::uint32_t> unpack_addresses, mscal_count{0};
  std::vector<std::uint32_t> second_template_prims;
  for (const auto& c : walk.codes) {
    if (c.IsUnpack()) {
      EXPECT_TRUE(c.UnpackAddsTops());
      unpack_addresses.push_back(c.UnpackAddress());
      if (c.UnpackAddress() == 0x16) second_template_prims.push_back((c.payload.at(1) >> 15) & 0x7FF);
      if (c.UnpackAddress() == 0x15) {
        // {NLOOP 0, no EOP, PRE, PRIM 0x85, PACKED, NREG 3; ST, RGBAQ, XYZF2}
        const std::uint64_t low = 1ull << 46 | 0x85ull << 47 | 3ull << 60;
        EXPECT_EQ(c.payload, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(low),
                                                         static_cast<std::uint32_t>(low >> 32), 0x412, 0}));
      }
    }
    if (c.command == 0x14) ++mscal_count[0];
  }
  EXPECT_EQ(unpack_addresses, (std::vector<std::uint32_t>{0x1D, 0x1D, 0, 0, 0x15, 0x16, 0x1D, 0x1D, 0, 0, 0x15, 0x16}));
  EXPECT_EQ(mscal_count[0], 8u);
  EXPECT_EQ(second_template_prims, (std::vector<std::uint32_t>{0x84, 0x85}));  // strips, then the fan mesh

  NewTable();
  HandModel::Write({1, 2});
  ASSERT_EQ(Draw(), 1);
  walk = Walk();
  EXPECT_TRUE(CalledAddresses(walk).empty());
  EXPECT_EQ(test::GifRegisterWrites(walk.GifRecords()).size(), 6u);
}

// The VIF codes in order (NOPs left out): the state goes after a FLUSH;
// per visible joint the element code and a program start for each VU1
// buffer, the matrices and a program start for each, the two templates;
// the close flushes again before giving the state back.
TEST_F(DropShadow, SendsItsVifCodesInOrder) {
  HandModel::Write({0, 1});  // joint 1 hidden
  // Packet memory holds an earlier frame's bytes: a code byte the shadow
  // leaves out shows.
  for (std::uint32_t i = 0; i < 0x4000; i += 4) WriteU32(kPackets + i, 0xEEEEEEEEu);
  NewTable();
  ASSERT_EQ(Draw(), 1);
  constexpr std::uint32_t kDirect = 0x50, kFlush = 0x11, kMscal = 0x14, kV4_32 = 0x6C, kV4_8 = 0x6E;
  std::vector<std::uint32_t> commands;
  for (const auto& c : Walk().codes)
    if (c.command != 0) commands.push_back(c.command);
  EXPECT_EQ(commands, (std::vector<std::uint32_t>{kFlush, kDirect, kV4_8, kMscal, kV4_8, kMscal, kV4_32, kMscal, kV4_32,
                                                  kMscal, kV4_32, kV4_32, kFlush, kDirect}));
}

// Bit 3 of the mesh's flag byte alone chooses the fan: a mesh with every
// other bit set (translucent bit 0 among them) is drawn as a strip.
TEST_F(DropShadow, OnlyMeshFlagBit3MakesAFan) {
  struct Case {
    std::uint8_t mesh_flags;
    std::uint32_t prim;
  };
  for (const Case c : {Case{0xF7, 0x84}, Case{0x01, 0x84}, Case{0x08, 0x85}, Case{0xFF, 0x85}}) {
    SCOPED_TRACE(testing::Message() << "mesh flags 0x" << std::hex << int{c.mesh_flags});
    NewTable();
    HandModel::Write({0});
    WriteU8(0x4D3000u + 12, c.mesh_flags);  // joint 0's MeshHeader +12
    ASSERT_EQ(Draw(), 1);
    std::vector<std::uint32_t> prims;
    for (const auto& code : Walk().codes)
      if (code.IsUnpack() && code.UnpackAddress() == 0x16) prims.push_back((code.payload.at(1) >> 15) & 0x7FF);
    EXPECT_EQ(prims, (std::vector<std::uint32_t>{c.prim}));
  }
}

// The joint count is held to the 1024 joints models are built with: 1024
// itself passes without a warning, more are cut with one.
TEST_F(DropShadow, JointCountIsBounded) {
  HandModel::Write(std::vector<std::uint32_t>(1024, 1));  // every joint hidden
  ASSERT_EQ(Draw(), 1);
  EXPECT_EQ(test::CountLogLines("joints (instance"), 0);
  NewTable();
  HandModel::WriteBeyondJointBound();
  ASSERT_EQ(Draw(), 1);
  EXPECT_TRUE(CalledAddresses(Walk()).empty());
  EXPECT_EQ(test::CountLogLines("DrawModelDropShadow: 1100 joints"), 1);
}

// The element code's third byte is 17 plus the truncated projection
// distance / 64.
TEST_F(DropShadow, ElementCodeFromTheProjectionDistance) {
  HandModel::Write({0});
  struct Case {
    float distance;
    std::uint32_t code;
  };
  for (const Case c : {Case{0.0f, 17}, Case{63.9f, 17}, Case{64.0f, 18}, Case{200.0f, 20}}) {
    NewTable();
    WriteF32(kCamera + 360, c.distance);
    ASSERT_EQ(Draw(), 1);
    std::vector<std::uint32_t> codes;
    for (const auto& v : Walk().codes)
      if (v.IsUnpack() && v.UnpackAddress() == 0x1D) codes.push_back(v.payload.at(0));
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{c.code << 16 | 0x100, c.code << 16 | 0x100})) << c.distance;
  }
}

// The uploaded matrices flatten the model onto a plane along the light: the
// model space sits at the ground point the light ray from the model meets,
// and the plane parameter b (game data) puts the plane at model y = 1 / b.
// A model point p is first turned by the model's angles (about z, then x,
// then y: u = Ry Rx Rz p), then lands on hit + u - L (b u.y - 1) / (b L.y),
// and the camera's world-to-screen and world-to-clip matrices take that
// point last. Each joint's matrices take its own world matrix: joint 3's
// points sit 300 further along x. The turned cases tell the flattening of
// the turned model from the turning of the flattened one, and the camera's
// matrices applied last from ones applied first.
TEST_F(DropShadow, FlattensTheModelOntoItsPlaneAlongTheLight) {
  using Matrix = std::array<float, 16>;  // four columns
  constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Scaled and moved; turned a quarter about z, stretched in z and moved.
  constexpr Matrix kScreen{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0.5f, 0, 10, 20, 30, 1};
  constexpr Matrix kClip{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 5, -7, 1, 1};
  struct Case {
    const char* name;
    std::array<float, 3> light, angles;
    Matrix screen, clip;
  } cases[] = {
      {"straight down", {0.0f, -1.0f, 0.0f}, {0, 0, 0}, kIdentity, kIdentity},
      {"slanted", {0.6f, -0.8f, 0.0f}, {0, 0, 0}, kIdentity, kIdentity},
      {"banked", {0.0f, -1.0f, 0.0f}, {0, 0, 0.7f}, kIdentity, kIdentity},
      {"pitched", {0.6f, -0.8f, 0.0f}, {0.3f, 0, 0}, kIdentity, kIdentity},
      {"banked, pitched and turned", {0.6f, -0.8f, 0.0f}, {0.3f, 0.5f, 0.7f}, kScreen, kClip},
  };
  HandModel::Write({0, 1, 1, 0});
  test::WriteSeriesCoefficients();
  constexpr float kPlane = 0.0625f;
  WriteF32(0x40E510, kPlane);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewTable();
    SetVector(kLight, {c.light[0], c.light[1], c.light[2], 0.0f});
    SetVector(kAngles, {c.angles[0], c.angles[1], c.angles[2], 0.0f});
    for (std::uint32_t k = 0; k < 16; ++k) {
      WriteF32(kCamera + 224 + 4 * k, c.screen[k]);
      WriteF32(kCamera + 288 + 4 * k, c.clip[k]);
    }
    ASSERT_EQ(Draw(), 1);
    const auto matrices = UploadedMatrices(Walk());
    ASSERT_EQ(matrices.size(), 8u);  // screen and clip, once per VU1 buffer, for joints 0 and 3
    const auto& light = c.light;
    // The ray from the model (y -6000) against the +y-down ground at -5120.
    const double s = (kGroundY - -6000.0) / -light[1];
    const double hit[3] = {kX - s * light[0], kGroundY, kZ - s * light[2]};
    const double sx = std::sin(c.angles[0]), cx = std::cos(c.angles[0]), sy = std::sin(c.angles[1]),
                 cy = std::cos(c.angles[1]), sz = std::sin(c.angles[2]), cz = std::cos(c.angles[2]);
    for (std::size_t mi = 0; mi < matrices.size(); ++mi) {
      const auto& m = matrices[mi];
      const Matrix& camera = mi % 2 == 0 ? c.screen : c.clip;
      const float joint_x = mi < 4 ? 0.0f : 300.0f;
      for (const auto& model_point : {std::vector<float>{0, 0, 0}, std::vector<float>{30, -200, 10},
                                      std::vector<float>{-50, 40, 70}}) {
        // Turned about z, then x, then y.
        const double p0[3] = {model_point[0] + joint_x, model_point[1], model_point[2]};
        const double p1[3] = {cz * p0[0] - sz * p0[1], sz * p0[0] + cz * p0[1], p0[2]};
        const double p2[3] = {p1[0], cx * p1[1] - sx * p1[2], sx * p1[1] + cx * p1[2]};
        const double u[3] = {cy * p2[0] + sy * p2[2], p2[1], -sy * p2[0] + cy * p2[2]};
        const double k = (kPlane * u[1] - 1.0) / (kPlane * light[1]);
        double world[4] = {0, 0, 0, 1};
        for (int row = 0; row < 3; ++row) world[row] = hit[row] + u[row] - light[row] * k;
        std::vector<double> q(4), want(4);
        for (int row = 0; row < 4; ++row) {
          q[row] = m[row] * model_point[0] + m[4 + row] * model_point[1] + m[8 + row] * model_point[2] + m[12 + row];
          for (int col = 0; col < 4; ++col) want[row] += camera[4 * col + row] * world[col];
        }
        for (int row = 0; row < 3; ++row)
          EXPECT_NEAR(q[row] / q[3], want[row], 0.05) << "matrix " << mi << " row " << row << " point y " << p0[1];
      }
    }
  }
}

// A model more than 8192 units above the ground along the light: no hit, no
// packet, result 0.
TEST_F(DropShadow, NoGroundWithinReachDrawsNothing) {
  HandModel::Write({0});
  SetVector(kPosition, {kX, kGroundY - 8300.0f, kZ, 1.0f});
  const std::uint32_t before = PacketPointer();
  EXPECT_EQ(Draw(), 0);
  EXPECT_EQ(PacketPointer(), before);
  const test::DmaWalk walk = Walk();
  for (const auto& t : walk.tags) EXPECT_NE(t.id, 3u);  // not even the prebuilt packet
  EXPECT_TRUE(walk.gif.empty());
}

}  // namespace
}  // namespace drop_shadow_test
}  // namespace tavo::game
