#include "world/models/key_frames.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "models_fixture.h"

namespace tavo::game {
namespace key_frames_test {
namespace {

using test::JointKey;
using test::MeshBatch;
using test::MeshVertex;
using test::ModelLayout;
using test::SyntheticModel;
using test::VertexFrame;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float FromBits(std::uint32_t b) { return std::bit_cast<float>(b); }

constexpr std::uint32_t kAngles = 0x1E0000, kTranslation = 0x1E0010;
const float kDenormal = FromBits(0x000AE398);

// --- Joint key frames -----------------------------------------------------------

// Root plus joint 1 on channel `channel`, with the given keys: key k has
// translation x 10 (k + 1) and angle x 0.1 (k + 1).
SyntheticModel JointKeyModel(const std::vector<std::int8_t>& times, std::int32_t channel = 1, std::int32_t root_channel = 0) {
  SyntheticModel recipe;
  recipe.nodes = {MeshNode(), MeshNode()};
  recipe.nodes[0].children = {1};
  recipe.nodes[0].channel = root_channel;
  recipe.nodes[1].channel = channel;
  for (std::size_t k = 0; k < times.size(); ++k) {
    const float n = static_cast<float>(k + 1);
    recipe.nodes[1].joint_keys.push_back({times[k], {10.0f * n, 0.0f, -n}, {0.1f * n, 0.0f, 0.0f}});
  }
  return recipe;
}

class JointKeys : public ModelsTest {
 protected:
  // The rest pose the caller hands in.
  void Rest() {
    WriteVector(kAngles, {-1.0f, -2.0f, -3.0f, 0.0f});
    WriteVector(kTranslation, {-4.0f, -5.0f, -6.0f, 0.0f});
  }
  void Interpolate(std::uint32_t joint = 1) {
    Rest();
    InterpolateJointKeys(kInstance, joint, kAngles, kTranslation);
  }
  void ExpectRest() {
    EXPECT_EQ(ReadVector(kAngles), (std::array<float, 4>{-1.0f, -2.0f, -3.0f, 0.0f}));
    EXPECT_EQ(ReadVector(kTranslation), (std::array<float, 4>{-4.0f, -5.0f, -6.0f, 0.0f}));
  }
};

TEST_F(JointKeys, KeySelectionByChannelValue) {
  struct Case {
    const char* name;
    std::vector<std::int8_t> times;
    float value;
    double x;  // expected translation x; keys have 10, 20, 30, 40
  };
  const Case cases[] = {
      {"exactly on an inner key", {0, 50, 100}, 0.5f, 20.0},
      {"midpoint of two keys", {0, 100}, 0.5f, 15.0},
      {"above 1 clamps to the last key", {0, 100}, 1.2f, 20.0},
      {"below 0 clamps to the first key", {0, 100}, -0.1f, 10.0},
      {"time byte 0xF6 is -10", {-10, 90}, 0.4f, 15.0},
      {"between inner keys", {0, 20, 60, 100}, 0.4f, 25.0},
      // s = 40: the scan keeps the last key at or below s (time 30), not the first.
      {"unordered times keep the last match", {0, 50, 30, 100}, 0.4f, 30.0 + 10.0 / 7.0},
      {"one key", {50}, 0.9f, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetArena(kArenaBase, kArenaSize);
    Load(JointKeyModel(c.times));
    SetChannel(1, c.value);
    Interpolate();
    EXPECT_NEAR(ReadF32(kTranslation), c.x, 1e-4);
    EXPECT_NEAR(ReadF32(kTranslation + 8), -c.x / 10.0, 1e-5);
    EXPECT_NEAR(ReadF32(kAngles), c.x / 100.0, 1e-6);
    EXPECT_EQ(ReadF32(kTranslation + 12), 1.0f);
    EXPECT_EQ(ReadF32(kAngles + 12), 1.0f);
  }
}

TEST_F(JointKeys, ChannelZeroDrivesItsJointsLikeAnyOther) {
  Load(JointKeyModel({0, 100}, 0, 1));
  SetChannel(0, 0.25f);
  SetChannel(1, 0.75f);
  Interpolate();
  EXPECT_EQ(ReadF32(kTranslation), 12.5f);
}

TEST_F(JointKeys, InterpolationFollowsTheVuRulesAndKeysAreTakenAsStored) {
  // Keys at 0 and 80, s = 50: f = 0.625. Per component one rule:
  // x 2^24 + 1.25 rounds to 2^24 + 2 (the FPU's aligned add gives 2^24);
  // y a denormal key is flushed (plain arithmetic keeps 0.375 of it);
  // z the difference 6e38 saturates to the largest float (plain: infinity).
  SyntheticModel recipe = JointKeyModel({0, 80});
  recipe.nodes[1].joint_keys[0].translation = {16777216.0f, kDenormal, -3e38f};
  recipe.nodes[1].joint_keys[1].translation = {16777218.0f, 0.0f, 3e38f};
  recipe.nodes[1].joint_keys[0].angles = {16777216.0f, kDenormal, -3e38f};
  recipe.nodes[1].joint_keys[1].angles = {16777218.0f, 0.0f, 3e38f};
  Load(recipe);
  SetChannel(1, 0.5f);
  Interpolate();
  const float z = static_cast<float>(static_cast<double>(static_cast<float>(3.4028234663852886e38 * 0.625)) -
                                     static_cast<double>(3e38f));
  for (const std::uint32_t v : {kTranslation, kAngles}) {
    EXPECT_EQ(ReadF32(v), 16777218.0f);
    EXPECT_EQ(ReadU32(v + 4), 0u);
    EXPECT_EQ(Bits(ReadF32(v + 8)), Bits(z));
  }
  // At s = 0 key 0 is taken without interpolation: its denormal stays.
  SetChannel(1, 0.0f);
  Interpolate();
  EXPECT_EQ(ReadU32(kTranslation + 4), Bits(kDenormal));
  EXPECT_EQ(ReadU32(kAngles + 4), Bits(kDenormal));
  EXPECT_EQ(ReadF32(kTranslation + 8), -3e38f);
}

TEST_F(JointKeys, RestPoseStaysWithoutUsableKeysOrChannel) {
  struct Case {
    const char* name;
    std::int32_t channel;  // the node's channel (0: a model of one channel)
    bool set_count;
    std::uint32_t count;  // written over the key count
    std::uint32_t index;  // the instance's channel index of the joint, when not 1
  };
  const Case cases[] = {
      {"no channel values", 0, false, 0, 1},
      {"key count 0", 1, true, 0, 1},
      {"negative key count", 1, true, 0xFFFFFFFFu, 1},
      {"key count past the bound", 1, true, 0x7FFFFFFFu, 1},
      {"channel index below the values", 1, false, 0, 0xFFFFFFFFu},
      {"channel index past the values", 1, false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetArena(kArenaBase, kArenaSize);
    const ModelLayout layout = Load(JointKeyModel({0, 100}, c.channel));
    if (c.set_count) WriteU32(kData + layout.joint_key_header[1], c.count);
    if (c.index != 1) WriteU32(ReadU32(kInstance + 8) + 4, c.index);
    if (c.channel != 0) SetChannel(1, 0.5f);
    Interpolate();
    ExpectRest();
  }
  EXPECT_EQ(test::CountLogLinesEver("Joint key header at"), 1);
  EXPECT_EQ(test::CountLogLinesEver("InterpolateJointKeys: model instance at"), 1);
  // A joint without key frames in the same model: untouched too.
  Interpolate(0);
  ExpectRest();
}

// --- Vertex key frames ------------------------------------------------------------

// Vertices whose elements show the interpolation rules between frame 0 and
// frame 1 at f = 0.625 (see the expectations below).
MeshVertex Vertex(int frame, int v) {
  MeshVertex x;
  const auto k = static_cast<std::int16_t>(v);
  switch (frame) {
    case 0:
      x.a = {0, 0, 0x1111, static_cast<std::int16_t>(0x2222 + k)};
      x.b = {0, 255, 10, 3};
      x.position = {16777216.0f, 0.0f, 1.0f, FromBits(0x12345678u + static_cast<std::uint32_t>(v))};
      x.d = {0, -1, 100, static_cast<std::int16_t>(7 + k)};
      break;
    case 1:
      x.a = {3, -3, 0x3333, 0x4444};
      x.b = {3, 0, 20, 3};
      x.position = {16777218.0f, kDenormal, 2.0f, FromBits(0x55555555u)};
      x.d = {3, 0, 200, 8};
      break;
    default:
      x.a = {static_cast<std::int16_t>(50 + k), 60, 70, 80};
      x.b = {90, 91, 92, 93};
      x.position = {-5.0f, -6.0f, -7.0f, -8.0f};
      x.d = {1, 2, 3, 4};
      break;
  }
  return x;
}

// Joint 1 (channel 1) has a mesh of two batches, 2 vertices (qwc 6, two
// padding words) and 3 vertices (qwc 8, one padding word), and three frames
// keyed at times 0, 80 and 100.
SyntheticModel VertexKeyModel(std::int32_t channel = 1) {
  SyntheticModel recipe;
  recipe.nodes = {MeshNode(), test::SyntheticNode{}};
  recipe.nodes[0].children = {1};
  test::SyntheticNode& node = recipe.nodes[1];
  node.channel = channel;
  for (const std::size_t vertices : {2u, 3u}) {
    MeshBatch batch;
    for (std::size_t v = 0; v < vertices; ++v) batch.vertices.push_back(Vertex(2, static_cast<int>(v)));
    for (std::uint32_t w = 0; w < 20; ++w) batch.trailer[w] = 0x70000000u + 0x100 * static_cast<std::uint32_t>(vertices) + w;
    node.mesh.push_back(batch);
  }
  for (int f = 0; f < 3; ++f) {
    VertexFrame frame;
    for (const std::size_t vertices : {2u, 3u}) {
      MeshBatch batch;
      batch.padding_word = 0xABCD1234u;
      for (std::size_t v = 0; v < vertices; ++v) batch.vertices.push_back(Vertex(f, static_cast<int>(v)));
      for (std::uint32_t w = 0; w < 20; ++w) batch.trailer[w] = 0x9000u + w;  // never copied
      frame.batches.push_back(batch);
    }
    node.vertex_frames.push_back(frame);
  }
  // Table entries name the frames out of order: entry k uses frame index k.
  node.vertex_keys = {{0, 0}, {80, 1}, {100, 2}};
  return recipe;
}

class VertexKeys : public ModelsTest {
 public:
  ModelLayout layout;

  void LoadModel(std::int32_t channel = 1) {
    SetArena(kArenaBase, kArenaSize);
    layout = Load(VertexKeyModel(channel));
  }
  std::uint32_t FrameBatch(int frame, int batch) const { return kData + layout.frame_batches[1][frame][batch].tag; }

 protected:
  std::uint32_t MeshBatchAt(int batch) const { return kData + layout.mesh_batches[1][batch].tag; }
  static constexpr std::uint32_t kQwc[2] = {6, 8};
  // Output batch offsets: tag, qwc data quadwords, five trailing quadwords.
  static std::uint32_t OutBatch(std::uint32_t out, int batch) { return batch == 0 ? out : out + 16 * (6 + 6); }

  // The output batch's header and trailer, and the end after both batches.
  void ExpectFrame(std::uint32_t out, int batches = 2) {
    for (int b = 0; b < batches; ++b) {
      const std::uint32_t at = OutBatch(out, b);
      EXPECT_EQ(ReadWords(at, 4), (std::vector<std::uint32_t>{0x10000000u | kQwc[b], 0, 0, 0x01000104u})) << b;
      EXPECT_EQ(ReadWords(at + 16 + 16 * kQwc[b], 20), ReadWords(MeshBatchAt(b) + 16 + 16 * kQwc[b], 20)) << b;
    }
    const std::uint32_t end = batches == 0 ? out : OutBatch(out, batches - 1) + 16 * (kQwc[batches - 1] + 6);
    EXPECT_EQ(ReadWords(end, 4), (std::vector<std::uint32_t>{0x60000000u, 0, 0, 0}));
  }
  // Batch data copied from the frame as it stands.
  void ExpectCopy(std::uint32_t out, int frame) {
    ExpectFrame(out);
    for (int b = 0; b < 2; ++b)
      EXPECT_EQ(ReadWords(OutBatch(out, b) + 16, 4 * kQwc[b]), ReadWords(FrameBatch(frame, b) + 16, 4 * kQwc[b]));
  }
};

TEST_F(VertexKeys, KeySelectionCopiesOrInterpolatesFrames) {
  struct Case {
    const char* name;
    float value;
    int copied;  // frame copied unchanged; -1 interpolated
  };
  const Case cases[] = {
      {"at the first key", 0.0f, 0},
      {"below the first key", -0.1f, 0},
      {"at the last key", 1.0f, 2},
      {"beyond the last key, unclamped", 1.2f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadModel();
    SetChannel(1, c.value);
    InterpolateVertexKeys(kInstance, 1);
    const std::uint32_t out = Buffer(1, 1);  // the selector stands at 1 after the first update
    EXPECT_EQ(CurrentPacket(1), out);
    ExpectCopy(out, c.copied);
  }
}

TEST_F(VertexKeys, InterpolatedElementsFollowTheFpuRulesAndTruncate) {
  LoadModel();
  SetChannel(1, 0.5f);  // s = 50 between times 0 and 80: f = 0.625
  WriteU8(ReadU32(kInstance + 32) + 1, 0);
  InterpolateVertexKeys(kInstance, 1);
  const std::uint32_t out = Buffer(0, 1);  // not written before: as the arena left it
  EXPECT_EQ(CurrentPacket(1), out);
  ExpectFrame(out);
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    const std::uint32_t data = OutBatch(out, b) + 16;
    const std::uint32_t padding = b == 0 ? 2 : 1;
    const std::uint32_t vertices = b == 0 ? 2 : 3;
    for (std::uint32_t p = 0; p < padding; ++p) EXPECT_EQ(ReadU32(data + 4 * p), 0u);
    const auto& codes = layout.frame_batches[1][0][b].codes;
    const std::uint32_t frame_data = FrameBatch(0, b) + 16;
    std::uint32_t offset[4];
    for (int k = 0; k < 4; ++k) {
      offset[k] = kData + codes[k] - frame_data;
      EXPECT_EQ(ReadU32(data + offset[k]), ReadU32(kData + codes[k])) << "code " << k;
    }
    for (std::uint32_t v = 0; v < vertices; ++v) {
      SCOPED_TRACE(v);
      const std::uint32_t a1 = data + offset[0] + 4 + 8 * v;
      // 0 -> 3 gives 1.875, stored 1; 0 -> -3 gives -1.875, stored -1
      // (truncation toward zero); bytes 4..7 copied from the first frame.
      EXPECT_EQ(ReadU16(a1), 1u);
      EXPECT_EQ(ReadU16(a1 + 2), 0xFFFFu);
      EXPECT_EQ(ReadU16(a1 + 4), 0x1111u);
      EXPECT_EQ(ReadU16(a1 + 6), 0x2222u + v);
      const std::uint32_t a2 = data + offset[1] + 4 + 4 * v;
      EXPECT_EQ(ReadBytes(a2, 4), (std::vector<std::uint8_t>{1, 95, 16, 3}));
      const std::uint32_t a3 = data + offset[2] + 4 + 16 * v;
      // 2^24 + 1.25: the FPU's aligned add drops the quarter and the tie
      // rounds to 2^24 (VU and plain arithmetic give 2^24 + 2); the
      // denormal is flushed; word 3 copied.
      EXPECT_EQ(ReadF32(a3), 16777216.0f);
      EXPECT_EQ(ReadU32(a3 + 4), 0u);
      EXPECT_EQ(ReadF32(a3 + 8), 1.625f);
      EXPECT_EQ(ReadU32(a3 + 12), 0x12345678u + v);
      const std::uint32_t a4 = data + offset[3] + 4 + 8 * v;
      // -1 -> 0 gives -0.375, stored 0; element 3 copied.
      EXPECT_EQ(ReadWords(a4, 2), (std::vector<std::uint32_t>{1u, 162u | (7u + v) << 16}));
    }
  }
}

TEST_F(VertexKeys, ExactlyOnAnInnerKeyWritesThatFrameInInterpolatedForm) {
  LoadModel();
  SetChannel(1, 0.8f);  // s = 80 = time 1: entries 1 and 2 with f = 0
  InterpolateVertexKeys(kInstance, 1);
  const std::uint32_t out = Buffer(1, 1);
  ExpectFrame(out);
  for (int b = 0; b < 2; ++b) {
    // Frame 1 with its padding zeroed and its denormal flushed.
    std::vector<std::uint32_t> want = ReadWords(FrameBatch(1, b) + 16, 4 * kQwc[b]);
    for (std::uint32_t p = 0; p < (b == 0 ? 2u : 1u); ++p) want[p] = 0;
    const std::uint32_t positions = (kData + layout.frame_batches[1][1][b].codes[2] + 4 - (FrameBatch(1, b) + 16)) / 4;
    for (std::uint32_t v = 0; v < (b == 0 ? 2u : 3u); ++v) {
      ASSERT_EQ(want[positions + 4 * v + 1], Bits(kDenormal));
      want[positions + 4 * v + 1] = 0;
    }
    EXPECT_EQ(ReadWords(OutBatch(out, b) + 16, 4 * kQwc[b]), want) << b;
  }
}

// An interval past the first one divides by its own two times: s = 87.5
// between times 80 and 100 gives f = 7.5 / 20 = 0.375 between frames 1 and 2.
TEST_F(VertexKeys, LaterIntervalsDivideByTheirOwnTimes) {
  LoadModel();
  SetChannel(1, 0.875f);
  InterpolateVertexKeys(kInstance, 1);
  const std::uint32_t out = Buffer(1, 1);
  ExpectFrame(out);
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    const auto& codes = layout.frame_batches[1][1][b].codes;
    const std::uint32_t data = OutBatch(out, b) + 16 - (FrameBatch(1, b) + 16) + kData;
    for (std::uint32_t v = 0; v < (b == 0 ? 2u : 3u); ++v) {
      SCOPED_TRACE(v);
      // Bytes {3, 0, 20, 3} toward {90, 91, 92, 93}, truncated.
      EXPECT_EQ(ReadBytes(data + codes[1] + 4 + 4 * v, 4), (std::vector<std::uint8_t>{35, 34, 47, 36}));
      // Position z 2.0 toward -7.0.
      EXPECT_EQ(ReadF32(data + codes[2] + 4 + 16 * v + 8), -1.375f);
    }
  }
}

// Larger batches: 7 vertices in qwc 17 (one padding word) and 8 in qwc 19
// (none); the vertex data sits behind the padding the batch size leaves.
TEST_F(VertexKeys, PaddingFollowsTheBatchSize) {
  SyntheticModel recipe;
  recipe.nodes = {MeshNode(), test::SyntheticNode{}};
  recipe.nodes[0].children = {1};
  test::SyntheticNode& node = recipe.nodes[1];
  node.channel = 1;
  const std::size_t sizes[2] = {7, 8};
  for (const std::size_t vertices : sizes) {
    MeshBatch batch;
    for (std::size_t v = 0; v < vertices; ++v) batch.vertices.push_back(Vertex(2, static_cast<int>(v)));
    node.mesh.push_back(batch);
  }
  for (int f = 0; f < 2; ++f) {
    VertexFrame frame;
    for (const std::size_t vertices : sizes) {
      MeshBatch batch;
      batch.padding_word = 0xABCD1234u;
      for (std::size_t v = 0; v < vertices; ++v) batch.vertices.push_back(Vertex(f, static_cast<int>(v)));
      frame.batches.push_back(batch);
    }
    node.vertex_frames.push_back(frame);
  }
  node.vertex_keys = {{0, 0}, {100, 1}};
  SetArena(kArenaBase, kArenaSize);
  const ModelLayout l = Load(recipe);
  SetChannel(1, 0.5f);  // f = 0.5
  InterpolateVertexKeys(kInstance, 1);
  const std::uint32_t out = Buffer(1, 1);
  const std::uint32_t qwc[2] = {17, 19};
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    const std::uint32_t at = b == 0 ? out : out + 16 * (qwc[0] + 6);
    EXPECT_EQ(ReadU32(at), 0x10000000u | qwc[b]);
    const std::uint32_t frame_data = kData + l.frame_batches[1][0][b].tag + 16;
    const auto& codes = l.frame_batches[1][0][b].codes;
    if (b == 0) {
      EXPECT_EQ(ReadU32(at + 16), 0u);  // the padding word, zeroed
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ReadU32(at + 16 + kData + codes[k] - frame_data), ReadU32(kData + codes[k])) << k;
    for (std::uint32_t v = 0; v < sizes[b]; ++v) {
      // Position z 1.0 toward 2.0; element 0 of array 1, 0 toward 3.
      EXPECT_EQ(ReadF32(at + 16 + kData + codes[2] - frame_data + 4 + 16 * v + 8), 1.5f) << v;
      EXPECT_EQ(ReadU16(at + 16 + kData + codes[0] - frame_data + 4 + 8 * v), 1u) << v;
    }
  }
  EXPECT_EQ(ReadU32(out + 16 * (qwc[0] + 6 + qwc[1] + 6)), 0x60000000u);
}

TEST_F(VertexKeys, NumZeroWritesPaddingAndTheFourCodesBackToBack) {
  LoadModel();
  const std::uint32_t code = kData + layout.frame_batches[1][0][0].codes[0];
  WriteU8(code + 2, 0);
  SetChannel(1, 0.5f);
  InterpolateVertexKeys(kInstance, 1);
  const std::uint32_t out = Buffer(1, 1);
  ExpectFrame(out);
  // Two padding zeros, then the first code and the three words that follow it in frame 0.
  const std::vector<std::uint32_t> words = ReadWords(out + 16, 6);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(words[2], ReadU32(code));
  EXPECT_EQ((words[2] >> 16) & 0xFF, 0u);
  for (std::uint32_t k = 1; k < 4; ++k) EXPECT_EQ(words[2 + k], ReadU32(code + 4 * k)) << k;
}

TEST_F(VertexKeys, WithoutAChannelValueTheJointReadsOneHalf) {
  struct Case {
    const char* name;
    std::int32_t channel;  // 0: a model of one channel, without channel values
    std::uint32_t index;   // the instance's channel index, when not 1
    const char* log;
  };
  const Case cases[] = {
      {"no channel values", 0, 1, "has vertex key frames but no channel values; read as 0.5"},
      {"channel index below the values", 1, 0xFFFFFFFBu, "InterpolateVertexKeys: model instance at"},
      {"channel index past the values", 1, 2, "InterpolateVertexKeys: model instance at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadModel(c.channel);
    if (c.index != 1) {
      WriteU32(ReadU32(kInstance + 8) + 4, c.index);
      SetChannel(1, 0.0f);  // what the joint would read with its index: frame 0 copied
    }
    InterpolateVertexKeys(kInstance, 1);
    const std::uint32_t out = Buffer(1, 1);
    ExpectFrame(out);
    // s = 50: frames 0 and 1 mixed at f = 0.625.
    const std::uint32_t a1 = out + 16 + 8 + 4;
    EXPECT_EQ(ReadU16(a1), 1u);
    EXPECT_EQ(ReadU16(a1 + 2), 0xFFFFu);
    EXPECT_EQ(test::CountLogLinesEver(c.log), 1);
  }
}

TEST_F(VertexKeys, DamagedKeysAndFramesEndThePacketEarly) {
  struct Case {
    const char* name;
    float value;
    void (*damage)(const VertexKeys&);
    int batches;  // batches written before the end quadword
    const char* log;
  };
  const Case cases[] = {
      {"no keys", 0.5f, [](const VertexKeys& t) { WriteU32(kData + t.layout.vertex_key_header[1], 0); }, 0,
       "Vertex key header at"},
      {"negative key count", 0.5f,
       [](const VertexKeys& t) { WriteU32(kData + t.layout.vertex_key_header[1], 0xFFFFFFFF); }, 0,
       "Vertex key header at"},
      {"frame index past the frames", 0.5f,
       [](const VertexKeys& t) { WriteU32(kData + t.layout.vertex_key_table[1] + 12, 3); }, 0,
       "Vertex key table at"},
      {"frame index past the frames, copied", 1.5f,
       [](const VertexKeys& t) { WriteU32(kData + t.layout.vertex_key_table[1] + 20, 7); }, 0,
       "Vertex key table at"},
      {"more batches than the mesh", 0.0f, [](const VertexKeys& t) { WriteU32(t.FrameBatch(0, 0) - 16, 9); }, 2,
       "does not match the MeshPacket"},
      {"a batch size unlike the mesh's", 0.0f, [](const VertexKeys& t) { WriteU32(t.FrameBatch(0, 1) + 4, 7); }, 1,
       "does not match the MeshPacket"},
      {"more vertices than the batch holds", 0.5f,
       [](const VertexKeys& t) { WriteU8(kData + t.layout.frame_batches[1][0][1].codes[0] + 2, 4); }, 1,
       "declares 4 vertices in 8 quadwords"},
      // A frame copied as it stands is not read by its UNPACK counts.
      {"vertex count of a copied frame", 0.0f,
       [](const VertexKeys& t) { WriteU8(kData + t.layout.frame_batches[1][0][1].codes[0] + 2, 9); }, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadModel();
    c.damage(*this);
    SetChannel(1, c.value);
    InterpolateVertexKeys(kInstance, 1);
    const std::uint32_t out = Buffer(1, 1);
    EXPECT_EQ(CurrentPacket(1), out);
    ExpectFrame(out, c.batches);
    if (c.log) {
      EXPECT_GE(test::CountLogLinesEver(c.log), 1);
    }
  }
}

TEST_F(VertexKeys, AnEndWordInsideTheMeshCutsThePacket) {
  // The mesh's first batch starts its data with 0x60000000 (a padding word):
  // the packet's scanned size is 2 quadwords, shorter than any batch.
  SyntheticModel recipe = VertexKeyModel();
  recipe.nodes[1].mesh[0].padding_word = 0x60000000u;
  layout = Load(recipe);
  EXPECT_EQ(ReadU32(Joint(1) + 28), 2u);
  EXPECT_EQ(ReadU32(kInstance + 72), 1u);  // the root's triangle; joint 1's walk stops at the size
  EXPECT_EQ(ReadU32(FlagWord(1)), 8u);
  EXPECT_EQ(test::CountLogLinesEver("its batches run past its end quadword"), 1);
  SetChannel(1, 0.0f);
  InterpolateVertexKeys(kInstance, 1);
  ExpectFrame(Buffer(1, 1), 0);
  EXPECT_EQ(test::CountLogLinesEver("does not match the MeshPacket"), 1);
}

TEST_F(VertexKeys, JointsWithoutVertexKeysAreLeftAlone) {
  LoadModel();
  const std::uint32_t before = CurrentPacket(0);
  InterpolateVertexKeys(kInstance, 0);
  EXPECT_EQ(CurrentPacket(0), before);
  EXPECT_EQ(before, ReadU32(Joint(0) + 44));
}

}  // namespace
}  // namespace key_frames_test
}  // namespace tavo::game
