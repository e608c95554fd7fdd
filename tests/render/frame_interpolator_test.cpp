// The frame interpolator on frames built through the real VIF1 emulation and
// VU1 program rewrites: pairing, the screen-jump and rotation tests, the
// blend, the splice with its mark shifts, the workers, and records that do
// not fit their frame.
#include "frame_interpolator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gif_decoder.h"
#include "thread_starts.h"
#include "vu1_frame_builder.h"
#include "vu1_programs.h"

namespace tavo::render {
namespace frame_interpolator_test {
namespace {

using test::Vu1FrameBuilder;
using test::VuMatrix;

constexpr uint32_t kHeader = 0x00500000;

// The lit, clipping model and the clipping and blending grids read the
// header quadwords the plain ones leave alone (the clip matrix, the light
// colours, the blend factor and centre).
enum class Program { kVolume, kModel, kGrid, kLitClippingModel, kClippingGrid, kBlendingGrid };

struct CallSpec {
  Program program = Program::kVolume;
  float x = 0;                // screen translation
  uint32_t header = kHeader;  // guest address of the buffer (part of the pairing key)
  float turn = 0;             // degrees about z: the volume's model matrix, the model's normal matrix
  float scale = 500;          // model: screen matrix x scale
};

void AddCall(Vu1FrameBuilder& f, const CallSpec& c) {
  switch (c.program) {
    case Program::kVolume: {
      test::VolumeConstants(f);
      VuMatrix mt = VuMatrix::RotationZ(c.turn);
      mt.m[12] = c.x;
      f.Call(test::VolumeBuffer(mt, 3), c.header);
      break;
    }
    case Program::kModel: {
      f.Microcode(0x00298AD8);
      VuMatrix m0 = test::ModelScreenMatrix(c.x);
      m0.m[0] = c.scale;
      f.Call(test::ModelBuffer(m0, VuMatrix::RotationZ(c.turn), 6), c.header);
      break;
    }
    case Program::kLitClippingModel: {
      // The variant that lights, with lighting and clipping on; the clip
      // matrix gives w = z / 2 (every corner near), z / 4 and 4 x, so some
      // triangles cross x = w; normals (0.5, 0.5, 0.5) take every light
      // colour in.
      f.Microcode(0x00297C18);
      VuMatrix m0 = test::ModelScreenMatrix(c.x);
      m0.m[0] = c.scale;
      std::vector<uint32_t> b = test::ModelBuffer(m0, VuMatrix::RotationZ(c.turn), 6);
      b[23 * 4 + 1] = 2;  // flags: lighting
      b[29 * 4 + 1] = 1;  // clipping on
      b[4 * 4 + 0] = std::bit_cast<uint32_t>(4.0f);
      b[6 * 4 + 2] = std::bit_cast<uint32_t>(0.25f);
      b[7 * 4 + 0] = std::bit_cast<uint32_t>(1000.0f);  // and x + 1000 (a moved column 3 moves the cuts)
      b[6 * 4 + 3] = std::bit_cast<uint32_t>(0.5f);
      for (uint32_t v = 0; v < 6; ++v)
        for (uint32_t i = 0; i < 3; ++i) b[(32 + 4 * v + 3) * 4 + i] = 2048;
      f.Call(b, c.header);
      break;
    }
    case Program::kGrid:
      f.Microcode(0x00402208);
      f.Call(test::GridBuffer(VuMatrix::Translation(c.x, 0), 0, 0, 6), c.header);
      break;
    case Program::kClippingGrid: {
      // Clipped triangles; the clip matrix maps the grid to x in
      // {-0.8, 0.2, 1.2}, y and z in {-0.5, 0.5}, w = 1: the column x = 2
      // lies outside.
      f.Microcode(0x00402208);
      std::vector<uint32_t> b = test::GridBuffer(VuMatrix::Translation(c.x, 0), 0, 0, 6);
      b[23 * 4 + 1] = 1;
      const float m4[16] = {1 / 1024.0f, 0, 0, 0, 0, 1 / 80.0f, 0, 0, 0, 0, 1 / 1024.0f, 0, -0.8f, 0.5f, -0.5f, 1};
      for (uint32_t i = 0; i < 16; ++i) b[4 * 4 + i] = std::bit_cast<uint32_t>(m4[i]);
      f.Call(b, c.header);
      break;
    }
    case Program::kBlendingGrid: {
      // A blended 9-vertex patch: factor 2e-7 x the squared distance from
      // (1000, 0, 1000), between 0 and 1 for every even vertex.
      f.Microcode(0x00402208);
      std::vector<uint32_t> b = test::GridBuffer(VuMatrix::Translation(c.x, 0), 0, 0, 9);
      b[23 * 4 + 1] = 0;
      b[13 * 4 + 0] = std::bit_cast<uint32_t>(2e-7f);
      b[14 * 4 + 0] = std::bit_cast<uint32_t>(1000.0f);
      b[14 * 4 + 2] = std::bit_cast<uint32_t>(1000.0f);
      f.Call(b, c.header);
      break;
    }
  }
}

// Filler and a mark, then each call followed by filler, then a closing mark.
void Fill(Vu1FrameBuilder& f, const std::vector<CallSpec>& calls) {
  f.Filler(3);
  f.Mark();
  for (const CallSpec& c : calls) {
    AddCall(f, c);
    f.Filler(2);
  }
  f.Mark();
}

// The calls alone: the first at the list's first byte, each one starting
// where the one before ends, the last ending at the list's end.
void FillBackToBack(Vu1FrameBuilder& f, const std::vector<CallSpec>& calls) {
  for (const CallSpec& c : calls) AddCall(f, c);
}

// Hands the frame to the interpolator, keeping the builder's own capture.
void Capture(FrameInterpolator& fi, Vu1FrameBuilder& f) {
  gs::Vu1CallCapture copy = f.capture();
  fi.Capture(f.gif(), f.marks(), copy);
}

std::vector<uint32_t> Positions(const std::vector<gs::GifSideRecord>& marks) {
  std::vector<uint32_t> p;
  for (const auto& m : marks) p.push_back(m.position);
  return p;
}

// The x of every XYZ2 item, in pixels x 16.
std::vector<int32_t> VertexX(const std::vector<uint8_t>& gif) {
  std::vector<int32_t> xs;
  for (const test::GifRecord& r : test::DecodeGifList(gif))
    if (r.kind == test::GifRecord::kPacked && r.descriptor == 5) xs.push_back(static_cast<int32_t>(r.lo));
  return xs;
}

TEST(FrameInterpolator, WorkerCountFollowsTheHostThreads) {
  const struct {
    unsigned threads;
    int workers;
  } cases[] = {{0, 0}, {1, 0}, {4, 0}, {5, 2}, {6, 3}, {7, 3}, {64, 3}};
  for (const auto& c : cases) EXPECT_EQ(FrameInterpolator::WorkerCountFor(c.threads), c.workers) << c.threads;
  FrameInterpolator three(3), many(9), none(-1);
  EXPECT_EQ(three.worker_count(), 3);
  EXPECT_EQ(many.worker_count(), 3);
  EXPECT_EQ(none.worker_count(), 0);
}

// A worker's stack overflow must still leave a crash report: each worker
// holds the crash handler's stack and is named for the report.
TEST(FrameInterpolator, WorkersHaveTheCrashHandlersStackAndANumberedName) {
  test::ThreadStartRecorder started;
  { FrameInterpolator three(3); }
  EXPECT_EQ(started.Started(), (std::vector<std::string>{"interpolation 1 (crash stack)", "interpolation 2 (crash stack)",
                                                         "interpolation 3 (crash stack)"}));
}

TEST(FrameInterpolator, BlendsTheMatricesAndReproducesEitherFrameAtTheEnds) {
  Vu1FrameBuilder previous, current, halfway;
  Fill(previous, {{Program::kVolume, 0}});
  Fill(current, {{Program::kVolume, 32}});
  Fill(halfway, {{Program::kVolume, 16}});
  ASSERT_EQ(current.capture().calls.size(), 1u);
  ASSERT_EQ(previous.gif().size(), current.gif().size());

  FrameInterpolator fi(0);
  std::vector<uint8_t> out;
  std::vector<gs::GifSideRecord> marks;
  EXPECT_FALSE(fi.Build(0.5, out, marks));  // no frame yet
  Capture(fi, previous);
  EXPECT_FALSE(fi.Build(0.5, out, marks));  // one frame only
  Capture(fi, current);
  ASSERT_EQ(fi.current().match, std::vector<int32_t>{0});

  // The factor is clamped to 0..1: the ends give the current and previous
  // frames bit for bit.
  const struct {
    double factor;
    Vu1FrameBuilder* expected;
  } cases[] = {{0.5, &halfway}, {1.0, &current}, {1.7, &current}, {0.0, &previous}, {-0.2, &previous}};
  for (const auto& c : cases) {
    out.assign(3, 0xAA);
    ASSERT_TRUE(fi.Build(c.factor, out, marks)) << c.factor;
    EXPECT_EQ(out, c.expected->gif()) << c.factor;
    EXPECT_EQ(Positions(marks), Positions(current.marks())) << c.factor;
    EXPECT_EQ(fi.interpolated_calls(), 1) << c.factor;
  }

  // The halfway vertices lie at x = 100 + 16 and 110 + 16 pixels.
  ASSERT_TRUE(fi.Build(0.5, out, marks));
  const std::vector<int32_t> xs = VertexX(out);
  ASSERT_FALSE(xs.empty());
  for (int32_t x : xs) EXPECT_TRUE(x == 116 * 16 || x == 126 * 16) << x;
}

// A call may start at the list's first byte, right where the call before it
// ends, and end at the list's last byte: each such call is still rebuilt.
TEST(FrameInterpolator, CallsThatTouchEachOtherAndTheListsEndsAreAllRebuilt) {
  const std::vector<CallSpec> previous_calls = {
      {Program::kVolume, 0}, {Program::kVolume, 0, kHeader + 0x400}, {Program::kModel, 0, kHeader + 0x800}};
  const std::vector<CallSpec> current_calls = {
      {Program::kVolume, 32}, {Program::kVolume, 64, kHeader + 0x400}, {Program::kModel, 100, kHeader + 0x800}};
  const std::vector<CallSpec> halfway_calls = {
      {Program::kVolume, 16}, {Program::kVolume, 32, kHeader + 0x400}, {Program::kModel, 50, kHeader + 0x800}};
  Vu1FrameBuilder previous, current, halfway;
  FillBackToBack(previous, previous_calls);
  FillBackToBack(current, current_calls);
  FillBackToBack(halfway, halfway_calls);
  const std::vector<gs::Vu1CallRecord>& calls = current.capture().calls;
  ASSERT_EQ(calls.size(), 3u);
  ASSERT_EQ(calls[0].gif_offset, 0u);
  ASSERT_GT(calls[0].gif_bytes, 0u);
  ASSERT_EQ(calls[1].gif_offset, calls[0].gif_offset + calls[0].gif_bytes);
  ASSERT_EQ(calls[2].gif_offset, calls[1].gif_offset + calls[1].gif_bytes);
  ASSERT_EQ(calls[2].gif_offset + calls[2].gif_bytes, current.gif().size());
  ASSERT_NE(current.gif(), halfway.gif());

  FrameInterpolator fi(0);
  Capture(fi, previous);
  Capture(fi, current);
  ASSERT_EQ(fi.current().match, (std::vector<int32_t>{0, 1, 2}));
  std::vector<uint8_t> out;
  std::vector<gs::GifSideRecord> marks;
  ASSERT_TRUE(fi.Build(0.5, out, marks));
  EXPECT_EQ(fi.interpolated_calls(), 3);
  EXPECT_EQ(out, halfway.gif());
}

TEST(FrameInterpolator, UnpairedCallsKeepTheCurrentPacketsAndAGridJumpBuildsNothing) {
  struct Case {
    const char* name;
    std::vector<CallSpec> previous, current, expected;  // expected: the frame the blend at 0.5 gives
    std::vector<int32_t> match;
    bool jump;
  };
  const Case cases[] = {
      {"model moving 100 units is blended",
       {{Program::kVolume, 0}, {Program::kModel, 0, kHeader + 0x400}},
       {{Program::kVolume, 32}, {Program::kModel, 100, kHeader + 0x400}},
       {{Program::kVolume, 16}, {Program::kModel, 50, kHeader + 0x400}},
       {0, 1},
       false},
      {"model jumping 200 units keeps its packets",
       {{Program::kVolume, 0}, {Program::kModel, 0, kHeader + 0x400}},
       {{Program::kVolume, 32}, {Program::kModel, 200, kHeader + 0x400}},
       {{Program::kVolume, 16}, {Program::kModel, 200, kHeader + 0x400}},
       {0, -1},
       false},
      {"another header address is another object",
       {{Program::kVolume, 0}, {Program::kModel, 0, kHeader + 0x400}},
       {{Program::kVolume, 32}, {Program::kModel, 100, kHeader + 0x800}},
       {{Program::kVolume, 16}, {Program::kModel, 100, kHeader + 0x800}},
       {0, -1},
       false},
      {"grid moving 100 units is blended",
       {{Program::kGrid, 0}, {Program::kVolume, 0}},
       {{Program::kGrid, 100}, {Program::kVolume, 32}},
       {{Program::kGrid, 50}, {Program::kVolume, 16}},
       {0, 1},
       false},
      {"grid jumping 200 units is a cut",
       {{Program::kGrid, 0}, {Program::kVolume, 0}},
       {{Program::kGrid, 200}, {Program::kVolume, 32}},
       {},
       {-1, 1},
       true},
  };
  for (const Case& c : cases) {
    Vu1FrameBuilder previous, current;
    Fill(previous, c.previous);
    Fill(current, c.current);
    FrameInterpolator fi(0);
    Capture(fi, previous);
    Capture(fi, current);
    EXPECT_EQ(fi.current().match, c.match) << c.name;
    EXPECT_EQ(fi.jump(), c.jump) << c.name;
    std::vector<uint8_t> out;
    std::vector<gs::GifSideRecord> marks;
    const bool built = fi.Build(0.5, out, marks);
    EXPECT_EQ(built, !c.jump) << c.name;
    if (c.jump) {
      EXPECT_TRUE(out.empty()) << c.name;
      continue;
    }
    Vu1FrameBuilder expected;
    Fill(expected, c.expected);
    EXPECT_EQ(out, expected.gif()) << c.name;
    EXPECT_EQ(Positions(marks), Positions(expected.marks())) << c.name;
  }
}

// The screen-jump test on hand-made calls of 16 buffer quadwords, the column
// matrix M in input words 0-15: the ground grid projects (X, 0, Z, 1) with X
// and Z from input words 48 and 50, the other programs the origin; with
// w = X M[3] + Z M[11] + M[15], the point lands at ((X M[0] + Z M[8] + M[12]) / w,
// (X M[1] + Z M[9] + M[13]) / w). Farther than 160 between the frames: not
// paired (and for the grid, no blended frame at all). A w at or below 1e-6
// or a coordinate that is not finite passes the test.
TEST(FrameInterpolator, ScreenJumpProjectsThroughTheWholeMatrix) {
  using Matrix = std::array<float, 16>;
  auto capture = [](uint32_t program, const Matrix& m, float x, float z) {
    gs::Vu1CallCapture c;
    c.words.assign(256 + 16 * 4, 0);
    for (int i = 0; i < 16; ++i) c.words[256 + i] = std::bit_cast<uint32_t>(m[i]);
    c.words[256 + 48] = std::bit_cast<uint32_t>(x);
    c.words[256 + 50] = std::bit_cast<uint32_t>(z);
    c.calls.push_back({0, 32, program, 0, 0, 0, 0x00500000, 0, 16});
    return c;
  };
  // Grid: X 10, Z 20 and w = 10 x 0.1 + 20 x 0.05 + 1 = 3 in both frames.
  Matrix grid{};
  grid[0] = 2, grid[8] = 3, grid[12] = 5, grid[3] = 0.1f, grid[11] = 0.05f, grid[15] = 1;
  auto with = [](Matrix m, std::initializer_list<std::pair<int, float>> set) {
    for (auto [i, v] : set) m[i] = v;
    return m;
  };
  Matrix origin{};
  origin[15] = 1;
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    uint32_t program;
    Matrix previous, current;
    int32_t match;
    bool jump;
  } cases[] = {
      // x: (20 + 60 + 5) / 3 = 28.3 now; before (-80 - 40 + 675) / 3 = 185: 156.7 apart.
      {"grid, x 156.7 apart", 0x00402208, with(grid, {{0, -8}, {8, -2}, {12, 675}}), grid, 0, false},
      {"grid, x 163.3 apart", 0x00402208, with(grid, {{0, -8}, {8, -2}, {12, 695}}), grid, -1, true},
      // y: 0 now; before (-100 - 100 + 670) / 3 = 156.7.
      {"grid, y 156.7 apart", 0x00402208, with(grid, {{1, -10}, {9, -5}, {13, 670}}), grid, 0, false},
      {"grid, y 163.3 apart", 0x00402208, with(grid, {{1, -10}, {9, -5}, {13, 690}}), grid, -1, true},
      // A model: the origin only, so M[0] and M[8] (and X, Z) play no part.
      {"model, 150 apart", 0x00297C18, with(origin, {{0, -20}, {8, -20}}), with(origin, {{12, 150}}), 0, false},
      {"model, 170 apart", 0x00297C18, origin, with(origin, {{12, 170}}), -1, false},
      {"model, w divides", 0x00297C18, origin, with(origin, {{12, 300}, {15, 2}}), 0, false},
      {"model, w at the minimum", 0x00297C18, with(origin, {{12, 1000}}), with(origin, {{15, 1e-6f}}), 0, false},
      {"model, not finite", 0x00297C18, origin, with(origin, {{12, inf}}), 0, false},
      {"another program is never paired", 0x00300000, origin, origin, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameInterpolator fi(0);
    const std::vector<uint8_t> gif(64, 0);
    gs::Vu1CallCapture previous = capture(c.program, c.previous, 10, 20);
    gs::Vu1CallCapture current = capture(c.program, c.current, 10, 20);
    fi.Capture(gif, {}, previous);
    fi.Capture(gif, {}, current);
    ASSERT_EQ(fi.current().match.size(), 1u);
    EXPECT_EQ(fi.current().match[0], c.match);
    EXPECT_EQ(fi.jump(), c.jump);
  }
}

// The rotation test compares the x, y, z words of three axis columns,
// quadwords 8-10 of a model's input (0-2 for the single-matrix program): a
// column turned by more than about 25 degrees (cosine below 0.906) blends
// only the translations. Its w word, and the fourth column, play no part.
TEST(FrameInterpolator, RotationLooksAtThreeAxisColumns) {
  const float r24 = 24.0f * 3.14159265f / 180.0f, r26 = 26.0f * 3.14159265f / 180.0f;
  struct Case {
    const char* what;
    uint32_t program;
    uint32_t quadword;
    std::array<float, 4> column;
    uint8_t rotated;
  } cases[] = {
      {"third column turned 26 degrees", 0x00297C18, 10, {std::sin(r26), 0, std::cos(r26), 0}, 1},
      {"third column turned 24 degrees", 0x00297C18, 10, {std::sin(r24), 0, std::cos(r24), 0}, 0},
      {"first column's w word", 0x00297C18, 8, {1, 0, 0, 9}, 0},
      {"fourth column reversed", 0x00297C18, 11, {-5, 0, 0, 0}, 0},
      {"single-matrix program, its first column", 0x0029A948, 0, {std::cos(r26), std::sin(r26), 0, 0}, 1},
      {"single-matrix program, its third column", 0x0029A948, 2, {std::sin(r26), 0, std::cos(r26), 0}, 1},
      {"single-matrix program, quadword 10", 0x0029A948, 10, {std::sin(r26), 0, std::cos(r26), 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto capture = [&](bool turned) {
      gs::Vu1CallCapture cap;
      cap.words.assign(256 + 16 * 4, 0);
      auto set = [&](uint32_t q, std::array<float, 4> v) {
        for (uint32_t i = 0; i < 4; ++i) cap.words[256 + q * 4 + i] = std::bit_cast<uint32_t>(v[i]);
      };
      const uint32_t base = c.program == 0x0029A948 ? 0 : 8;
      set(base, {1, 0, 0, 0});
      set(base + 1, {0, 1, 0, 0});
      set(base + 2, {0, 0, 1, 0});
      set(base + 3, {5, 0, 0, 1});
      if (base != 0) set(3, {0, 0, 0, 1});  // the model's leading matrix: w = 1
      if (turned) set(c.quadword, c.column);
      cap.calls.push_back({0, 32, c.program, 0, 0, 0, 0x00500000, 0, 16});
      return cap;
    };
    FrameInterpolator fi(0);
    const std::vector<uint8_t> gif(64, 0);
    gs::Vu1CallCapture previous = capture(false), current = capture(true);
    fi.Capture(gif, {}, previous);
    fi.Capture(gif, {}, current);
    ASSERT_EQ(fi.current().match.size(), 1u);
    EXPECT_EQ(fi.current().match[0], 0);
    EXPECT_EQ(fi.current().rotated[0], c.rotated);
  }
}

// A call is used only when its whole buffer lies in the capture: 256 words of
// VU1 memory and then 4 words per buffer quadword, up to the 1024 quadwords
// of VU1 memory.
TEST(FrameInterpolator, CallsAreUsedOnlyWithTheirWholeBufferCaptured) {
  struct Case {
    uint32_t quadwords;
    int missing_words;
    int32_t match;
  } cases[] = {{16, 0, 0}, {16, 1, -1}, {1024, 0, 0}, {1025, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quadwords << " quadwords, " << c.missing_words << " words missing");
    auto capture = [&] {
      gs::Vu1CallCapture cap;
      cap.words.assign(256 + c.quadwords * 4 - c.missing_words, 0);
      cap.words[256 + 15] = std::bit_cast<uint32_t>(1.0f);  // w = 1
      cap.calls.push_back({0, 32, 0x00297C18, 0, 0, 0, 0x00500000, 0, c.quadwords});
      return cap;
    };
    FrameInterpolator fi(0);
    const std::vector<uint8_t> gif(64, 0);
    gs::Vu1CallCapture previous = capture(), current = capture();
    fi.Capture(gif, {}, previous);
    fi.Capture(gif, {}, current);
    ASSERT_EQ(fi.current().match.size(), 1u);
    EXPECT_EQ(fi.current().match[0], c.match);
  }
}

// Ground-grid calls of at least 24 buffer quadwords are told apart by their
// grid origin (input words 48 and 50) and the low 16 bits of word 92, not by
// the header address: a call pairs with the previous call of the same origin
// even when another one's matrix is nearer. Grid calls of 23 quadwords (their
// words 48-95 captured all the same) key by the header address like any other
// call, so the nearer matrix wins.
TEST(FrameInterpolator, GridCallsPairByTheirOrigin) {
  struct Grid {
    float x, m0;
    uint32_t word92;
  };
  auto capture = [](std::initializer_list<Grid> grids, uint32_t quadwords) {
    gs::Vu1CallCapture cap;
    uint32_t offset = 0;
    for (const Grid& g : grids) {
      cap.words.resize(offset + 256 + 24 * 4, 0);
      uint32_t* in = &cap.words[offset + 256];
      in[0] = std::bit_cast<uint32_t>(g.m0);
      in[15] = std::bit_cast<uint32_t>(1.0f);
      in[48] = std::bit_cast<uint32_t>(g.x);
      in[92] = g.word92;
      cap.calls.push_back({0, 16, 0x00402208, 0, 0, 0, 0x00500000, offset, quadwords});
      offset = static_cast<uint32_t>(cap.words.size());
    }
    return cap;
  };
  struct Case {
    const char* what;
    uint32_t word92;
    uint32_t quadwords;
    int32_t match;
  } cases[] = {{"same origin", 0x00020005, 24, 0},
               {"word 92 differing above bit 15", 0x00010005, 24, 0},
               {"word 92 differing in bit 0", 0x00020004, 24, -1},
               {"23 quadwords: the header address, the nearer matrix", 0x00020005, 23, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameInterpolator fi(0);
    const std::vector<uint8_t> gif(64, 0);
    gs::Vu1CallCapture previous = capture({{10, 3, 0x00020005}, {20, 0, c.word92}}, c.quadwords);
    gs::Vu1CallCapture current = capture({{10, 0, c.word92}}, c.quadwords);
    fi.Capture(gif, {}, previous);
    fi.Capture(gif, {}, current);
    ASSERT_EQ(fi.current().match.size(), 1u);
    EXPECT_EQ(fi.current().match[0], c.match);
  }
}

// Hand-made captures of model-program calls (0x00297C18) of one header
// address, so of one pairing key, one after the other in the packet list:
// each call's input words are 0 but for w (word 15) = 1 and the words given.
struct HandCall {
  uint32_t quadwords = 16;
  std::vector<std::pair<uint32_t, float>> words;
  uint32_t gif_bytes = 32;
  uint32_t stated_quadwords = 0;  // the record's buffer size when not `quadwords`
};

gs::Vu1CallCapture HandCapture(const std::vector<HandCall>& calls, std::vector<uint8_t>& gif) {
  gs::Vu1CallCapture cap;
  uint32_t at = 0;
  for (const HandCall& c : calls) {
    const uint32_t offset = static_cast<uint32_t>(cap.words.size());
    cap.words.resize(offset + 256 + c.quadwords * 4, 0);
    uint32_t* in = &cap.words[offset + 256];
    if (c.quadwords >= 4) in[15] = std::bit_cast<uint32_t>(1.0f);
    for (auto [w, v] : c.words) in[w] = std::bit_cast<uint32_t>(v);
    const uint32_t stated = c.stated_quadwords ? c.stated_quadwords : c.quadwords;
    cap.calls.push_back({at, c.gif_bytes, 0x00297C18, 0, 0, 0, 0x00500000, offset, stated});
    at += c.gif_bytes;
  }
  gif.assign(at + 16, 0);
  return cap;
}

std::vector<int32_t> HandMatch(const std::vector<HandCall>& previous, const std::vector<HandCall>& current) {
  FrameInterpolator fi(0);
  std::vector<uint8_t> previous_gif, current_gif;
  gs::Vu1CallCapture p = HandCapture(previous, previous_gif), c = HandCapture(current, current_gif);
  fi.Capture(previous_gif, {}, p);
  fi.Capture(current_gif, {}, c);
  return fi.current().match;
}

// Which calls take part in the pairing: only calls that wrote packets, on
// either side; a candidate is looked at only when both calls have more than
// 3 buffer quadwords, and is then used up even when the pair needs the 16
// quadwords neither has; a previous call whose buffer was not captured whole
// is no candidate.
TEST(FrameInterpolator, CallsWithoutPacketsOrWithFewQuadwordsStayOutOfThePairing) {
  const HandCall exact{}, near{16, {{0, 1.0f}}};
  struct Case {
    const char* what;
    std::vector<HandCall> previous, current;
    std::vector<int32_t> match;
  } cases[] = {
      {"a previous call without packets is no candidate", {{16, {}, 0}, near}, {exact}, {1}},
      {"a current call without packets is not paired", {exact}, {{16, {}, 0}, exact}, {-1, 0}},
      {"a previous call of 4 quadwords is taken and used up", {{4}, near}, {exact}, {-1}},
      {"a previous call of 3 quadwords is passed over", {{3}, near}, {exact}, {1}},
      {"a current call of 4 quadwords uses up its candidate", {exact, near}, {{4}, exact}, {-1, 1}},
      {"a current call of 3 quadwords leaves it", {exact, near}, {{3}, exact}, {-1, 0}},
      {"a current call of 15 quadwords uses up its candidate unpaired", {exact}, {{15}}, {-1}},
      {"a previous call of 15 quadwords is taken but not paired", {{15}}, {exact}, {-1}},
      {"a previous call not captured whole is no candidate", {{16, {}, 32, 1025}, near}, {exact}, {1}},
  };
  for (const Case& c : cases) EXPECT_EQ(HandMatch(c.previous, c.current), c.match) << c.what;
}

// The distance is the sum of the absolute differences of input words 0-15
// (the leading matrix), word 0 and word 15 included, word 16 not.
TEST(FrameInterpolator, DistanceSumsTheSixteenWordsOfTheLeadingMatrix) {
  struct Case {
    const char* what;
    std::vector<HandCall> previous;
    int32_t match;
  } cases[] = {
      {"word 0 counts", {{16, {{0, 5.0f}}}, {16, {{1, 3.0f}}}}, 1},
      {"word 15 counts", {{16, {{15, 6.0f}}}, {16, {{14, 3.0f}}}}, 1},
      {"word 16 does not", {{16, {{0, 1.0f}, {16, 10.0f}}}, {16, {{0, 2.0f}}}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HandMatch(c.previous, {HandCall{}}), std::vector<int32_t>{c.match}) << c.what;
}

// After Reset neither frame pairs: one capture later there is still nothing
// to blend, whichever of the two frames it lands in.
TEST(FrameInterpolator, ResetForgetsBothFramesWhateverCameBefore) {
  for (int before = 1; before <= 2; ++before) {
    SCOPED_TRACE(before);
    FrameInterpolator fi(0);
    for (int i = 0; i < before; ++i) {
      Vu1FrameBuilder f;
      Fill(f, {{Program::kVolume, 0}});
      Capture(fi, f);
    }
    fi.Reset();
    Vu1FrameBuilder f;
    Fill(f, {{Program::kVolume, 16}});
    Capture(fi, f);
    std::vector<uint8_t> out;
    std::vector<gs::GifSideRecord> marks;
    EXPECT_FALSE(fi.Build(0.5, out, marks));
    EXPECT_EQ(fi.current().match, std::vector<int32_t>{-1});
  }
}

TEST(FrameInterpolator, AFrameWithNothingToPairBuildsNothing) {
  const struct {
    const char* name;
    std::vector<CallSpec> previous, current;
  } cases[] = {
      {"all calls jumped", {{Program::kModel, 0}}, {{Program::kModel, 300}}},
      {"no call in common", {{Program::kVolume, 0}}, {{Program::kVolume, 0, kHeader + 0x400}}},
      {"no calls at all", {}, {}},
  };
  for (const auto& c : cases) {
    Vu1FrameBuilder previous, current;
    Fill(previous, c.previous);
    Fill(current, c.current);
    FrameInterpolator fi(0);
    Capture(fi, previous);
    Capture(fi, current);
    std::vector<uint8_t> out = {1, 2, 3};
    std::vector<gs::GifSideRecord> marks;
    EXPECT_FALSE(fi.Build(0.5, out, marks)) << c.name;
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3})) << c.name;  // outputs untouched
    EXPECT_EQ(fi.interpolated_calls(), 0) << c.name;
  }
}

TEST(FrameInterpolator, CandidatesAreTheNearestUnusedCallsWithTheSameKey) {
  auto volumes = [](std::initializer_list<float> xs) {
    std::vector<CallSpec> v;
    for (float x : xs) v.push_back({Program::kVolume, x});
    return v;
  };
  const struct {
    const char* name;
    std::vector<CallSpec> previous, current;
    std::vector<int32_t> match;
  } cases[] = {
      {"equal distances take the lower index", volumes({10, 10}), volumes({4}), {0}},
      {"an exact match replaces a nearer one and ends the search", volumes({5, 9, 4, 4}), volumes({4}), {2}},
      {"a used candidate is not taken twice", volumes({0, 100}), volumes({1, 2}), {0, 1}},
      {"exact matches pair in order", volumes({4, 4}), volumes({4, 4}), {0, 1}},
      {"a used candidate inside the window is passed over", volumes({0, 50, 100}), volumes({49, 1, 51}), {1, 0, 2}},
      {"more current calls than candidates", volumes({0}), volumes({1, 1}), {0, -1}},
  };
  for (const auto& c : cases) {
    Vu1FrameBuilder previous, current;
    Fill(previous, c.previous);
    Fill(current, c.current);
    FrameInterpolator fi(0);
    Capture(fi, previous);
    Capture(fi, current);
    EXPECT_EQ(fi.current().match, c.match) << c.name;
  }
}

TEST(FrameInterpolator, TheSearchAmongCallsOfOneKeyIsBounded) {
  // Hundreds of calls under one key (one model drawn many times): each
  // current call looks at the candidates from the first one not yet taken,
  // and at no more than FrameInterpolator::kCandidateWindow of them, so a
  // frame of many such calls cannot make the pairing quadratic.
  constexpr int kGroup = 300;
  static_assert(FrameInterpolator::kCandidateWindow < kGroup);
  constexpr int32_t kLastInWindow = static_cast<int32_t>(FrameInterpolator::kCandidateWindow) - 1;
  auto volumes = [](int first, int count, float offset) {
    std::vector<CallSpec> v;
    for (int i = first; i < first + count; ++i) v.push_back({Program::kVolume, 1000.0f + static_cast<float>(i) + offset});
    return v;
  };
  auto in_order = [](int count) {
    std::vector<int32_t> m;
    for (int i = 0; i < count; ++i) m.push_back(i);
    return m;
  };
  struct Case {
    const char* name;
    std::vector<CallSpec> current;
    std::vector<int32_t> match;
  };
  std::vector<Case> cases = {
      {"a group in the same order pairs one to one", volumes(0, kGroup, 0.1f), in_order(kGroup)},
      // The exact partner lies past the window: the nearest inside it is taken.
      {"the search ends after the window", volumes(kGroup - 1, 1, 0.0f), {kLastInWindow}},
      {"taken candidates do not use up the window", volumes(0, 100, 0.0f), in_order(100)},
  };
  cases[2].current.push_back({Program::kVolume, 1000.0f + static_cast<float>(kGroup - 1)});
  cases[2].match.push_back(kGroup - 1);

  Vu1FrameBuilder previous;
  Fill(previous, volumes(0, kGroup, 0.0f));
  for (const Case& c : cases) {
    Vu1FrameBuilder current;
    Fill(current, c.current);
    FrameInterpolator fi(0);
    Capture(fi, previous);
    Capture(fi, current);
    EXPECT_EQ(fi.current().match, c.match) << c.name;
  }
}

TEST(FrameInterpolator, ACallWithTwelveBufferQuadwordsIsNeverPaired) {
  Vu1FrameBuilder previous, current;
  Fill(previous, {{Program::kVolume, 0}, {Program::kVolume, 0, kHeader + 0x400}});
  Fill(current, {{Program::kVolume, 32}, {Program::kVolume, 32, kHeader + 0x400}});
  current.capture().calls[1].buffer_quadwords = 12;
  FrameInterpolator fi(0);
  Capture(fi, previous);
  Capture(fi, current);
  EXPECT_EQ(fi.current().match, (std::vector<int32_t>{0, -1}));
  std::vector<uint8_t> out;
  std::vector<gs::GifSideRecord> marks;
  ASSERT_TRUE(fi.Build(0.5, out, marks));
  EXPECT_EQ(fi.interpolated_calls(), 1);
  // The second call's packets are those of the current frame.
  const gs::Vu1CallRecord& second = current.capture().calls[1];
  ASSERT_EQ(out.size(), current.gif().size());
  EXPECT_TRUE(std::equal(out.begin() + second.gif_offset, out.end(), current.gif().begin() + second.gif_offset));
}

TEST(FrameInterpolator, ALargeTurnBlendsOnlyTheTranslations) {
  // The model's normal matrix turns; its screen matrix moves 40 units and
  // scales x from 500 to 600 at the same time.
  const struct {
    const char* name;
    float turn;
    bool rotated;
    float blended_scale;  // the screen matrix's x scale in the blended frame
  } cases[] = {
      {"30 degrees", 30, true, 600},
      {"20 degrees", 20, false, 550},
  };
  for (const auto& c : cases) {
    Vu1FrameBuilder previous, current, expected;
    Fill(previous, {{Program::kModel, 0, kHeader, 0, 500}});
    Fill(current, {{Program::kModel, 40, kHeader, c.turn, 600}});
    FrameInterpolator fi(0);
    Capture(fi, previous);
    Capture(fi, current);
    ASSERT_EQ(fi.current().match, std::vector<int32_t>{0}) << c.name;
    EXPECT_EQ(fi.current().rotated, std::vector<uint8_t>{c.rotated}) << c.name;
    std::vector<uint8_t> out;
    std::vector<gs::GifSideRecord> marks;
    ASSERT_TRUE(fi.Build(0.5, out, marks)) << c.name;
    if (!c.rotated) continue;  // the blended normal matrix has no exact reference
    Fill(expected, {{Program::kModel, 20, kHeader, c.turn, c.blended_scale}});
    EXPECT_EQ(out, expected.gif()) << c.name;
  }

  // The volume program tests its model matrix itself; the grid never turns.
  Vu1FrameBuilder previous, current;
  Fill(previous, {{Program::kVolume, 0, kHeader, 0}, {Program::kGrid, 0}});
  Fill(current, {{Program::kVolume, 0, kHeader, 30}, {Program::kGrid, 0}});
  FrameInterpolator fi(0);
  Capture(fi, previous);
  Capture(fi, current);
  EXPECT_EQ(fi.current().match, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(fi.current().rotated, (std::vector<uint8_t>{1, 0}));
}

// The quadwords a rebuild blends, per program, counted from TOPS: the model
// program 0-11, the single-matrix program 0-3, the ground grid 0-7 and 14;
// across a large turn only 3 and 7 (3 alone for the single-matrix program).
// Each case changes one input quadword of the previous frame (every word
// to 1.0625 x + 0.0625, small enough to keep the pair and its turn test as
// they were; the grid's origin words, its pairing key, stay); the blend at 0.5 must equal the program run on the current
// input with that quadword halfway when the quadword is blended, and the
// current frame's packets when it is not.
TEST(FrameInterpolator, EachProgramBlendsItsOwnQuadwords) {
  auto range = [](uint32_t first, uint32_t count) {
    std::vector<uint32_t> r;
    for (uint32_t q = first; q < first + count; ++q) r.push_back(q);
    return r;
  };
  std::vector<uint32_t> grid = range(0, 8);
  grid.push_back(14);
  struct Case {
    const char* name;
    Program program;
    bool turned;
    std::vector<uint32_t> blended;
  } cases[] = {
      {"model", Program::kModel, false, range(0, 12)},
      {"model across a turn", Program::kModel, true, {3, 7}},
      {"single-matrix program", Program::kVolume, false, range(0, 4)},
      {"single-matrix program across a turn", Program::kVolume, true, {3}},
      {"ground grid", Program::kGrid, false, grid},
      {"lit clipping model", Program::kLitClippingModel, false, range(0, 12)},
      {"lit clipping model across a turn", Program::kLitClippingModel, true, {3, 7}},
      {"clipping ground grid", Program::kClippingGrid, false, grid},
      {"blending ground grid", Program::kBlendingGrid, false, grid},
  };
  auto f32 = [](uint32_t bits) { return std::bit_cast<float>(bits); };
  auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  for (const Case& c : cases) {
    const bool is_grid =
        c.program == Program::kGrid || c.program == Program::kClippingGrid || c.program == Program::kBlendingGrid;
    Vu1FrameBuilder frame;
    Fill(frame, {{c.program, 0}});
    ASSERT_EQ(frame.capture().calls.size(), 1u);
    const gs::Vu1CallRecord call = frame.capture().calls[0];
    ASSERT_GE(call.buffer_quadwords, 16u);
    const uint32_t input = call.word_offset + 256;
    for (uint32_t q = 0; q < 16; ++q) {
      SCOPED_TRACE(testing::Message() << c.name << ", quadword " << q);
      gs::Vu1CallCapture current = frame.capture(), previous = frame.capture();
      if (c.turned) {
        // The first axis column turned by 90 degrees about z.
        const uint32_t axis = (c.program == Program::kVolume ? 0 : 8) * 4;
        previous.words[input + axis] = bits(0.0f);
        previous.words[input + axis + 1] = bits(1.0f);
        previous.words[input + axis + 2] = bits(0.0f);
      }
      for (uint32_t i = 0; i < 4; ++i) {
        // The grid's origin (input words 48 and 50) is part of its pairing key.
        if (is_grid && q == 12 && i % 2 == 0) continue;
        uint32_t& w = previous.words[input + q * 4 + i];
        w = bits(1.0625f * f32(w) + 0.0625f);
      }
      gs::Vu1CallCapture halfway = frame.capture();
      // The blend is plain single precision, rounded to nearest; only the
      // rewrite after it runs in the VU mode. Rounded toward zero, the
      // clipping grid's quadword 7 gives other bits.
      for (uint32_t j : c.blended)
        for (uint32_t i = 0; i < 4; ++i) {
          const uint32_t at = input + j * 4 + i;
          halfway.words[at] = bits(0.5f * f32(previous.words[at]) + 0.5f * f32(current.words[at]));
        }

      FrameInterpolator fi(0);
      fi.Capture(frame.gif(), frame.marks(), previous);
      fi.Capture(frame.gif(), frame.marks(), current);
      ASSERT_EQ(fi.current().match, std::vector<int32_t>{0});
      ASSERT_EQ(fi.current().rotated, std::vector<uint8_t>{c.turned});
      std::vector<uint8_t> out, want;
      std::vector<gs::GifSideRecord> marks;
      ASSERT_TRUE(fi.Build(0.5, out, marks));
      // Two equal frames blend to themselves: the program's packets for the
      // halfway input.
      FrameInterpolator reference(0);
      gs::Vu1CallCapture again = halfway;
      reference.Capture(frame.gif(), frame.marks(), halfway);
      reference.Capture(frame.gif(), frame.marks(), again);
      ASSERT_TRUE(reference.Build(0.5, want, marks));
      if (q == 3) {
        EXPECT_NE(want, frame.gif());  // every program draws through the translation
      }
      EXPECT_EQ(out, want);
    }
  }
}

TEST(FrameInterpolator, MarksBehindARebuiltCallMoveByItsGrowth) {
  Vu1FrameBuilder previous, current;
  Fill(previous, {{Program::kVolume, 0}});
  Fill(current, {{Program::kVolume, 32}});
  // The current list holds the call 64 bytes shorter than the rewrite makes
  // it, so the rebuilt call grows by 64.
  gs::Vu1CallRecord& call = current.capture().calls[0];
  ASSERT_GE(call.gif_bytes, 64u);
  std::vector<uint8_t>& gif = current.gif();
  const uint32_t end = call.gif_offset + call.gif_bytes - 64;
  gif.erase(gif.begin() + end, gif.begin() + end + 64);
  call.gif_bytes -= 64;
  current.marks().clear();
  for (uint32_t at : {0u, end - 1, end, end + 16}) {
    gs::GifSideRecord mark;
    mark.position = at;
    mark.kind = 1;
    current.marks().push_back(mark);
  }
  FrameInterpolator fi(0);
  Capture(fi, previous);
  Capture(fi, current);
  std::vector<uint8_t> out;
  std::vector<gs::GifSideRecord> marks;
  ASSERT_TRUE(fi.Build(1.0, out, marks));
  EXPECT_EQ(out.size(), gif.size() + 64);
  EXPECT_EQ(Positions(marks), (std::vector<uint32_t>{0, end - 1, end + 64, end + 80}));
  for (std::size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i].kind, 1) << i;
}

TEST(FrameInterpolator, TheResultIsTheSameWithAndWithoutWorkers) {
  for (int calls : {63, 100, 200}) {
    std::vector<CallSpec> a, b;
    for (int i = 0; i < calls; ++i) {
      const uint32_t header = kHeader + 0x400 * static_cast<uint32_t>(i);
      const Program program = i % 3 == 0 ? Program::kModel : Program::kVolume;
      a.push_back({program, static_cast<float>(i % 7), header, 0, 500});
      b.push_back({program, static_cast<float>(i % 7) + 1.0f + static_cast<float>(i % 5), header,
                   static_cast<float>(i % 4), 500.0f + static_cast<float>(i)});
    }
    Vu1FrameBuilder previous, current;
    Fill(previous, a);
    Fill(current, b);
    std::vector<uint8_t> reference;
    for (int workers : {0, 2, 3}) {
      FrameInterpolator fi(workers);
      Capture(fi, previous);
      Capture(fi, current);
      // Several builds in a row wake the workers again each time.
      for (double factor : {0.81, 0.37}) {
        std::vector<uint8_t> out;
        std::vector<gs::GifSideRecord> marks;
        ASSERT_TRUE(fi.Build(factor, out, marks)) << calls << " calls, " << workers << " workers";
        EXPECT_EQ(fi.interpolated_calls(), calls);
        if (factor != 0.37) continue;
        if (workers == 0) {
          reference = out;
          EXPECT_NE(out, current.gif());
        } else {
          EXPECT_EQ(out, reference) << calls << " calls, " << workers << " workers";
        }
      }
    }
  }
}

TEST(FrameInterpolator, CaptureTakesTheRecordsAndResetForgetsBothFrames) {
  Vu1FrameBuilder previous, current;
  Fill(previous, {{Program::kVolume, 0}});
  Fill(current, {{Program::kVolume, 32}});
  FrameInterpolator fi(0);
  EXPECT_EQ(fi.capture_counter(), 0u);
  gs::Vu1CallCapture taken = previous.capture();
  fi.Capture(previous.gif(), previous.marks(), taken);
  EXPECT_TRUE(taken.calls.empty());
  EXPECT_TRUE(taken.words.empty());
  EXPECT_EQ(fi.current().calls.size(), 1u);
  EXPECT_EQ(fi.current().words, previous.capture().words);
  EXPECT_EQ(fi.capture_counter(), 1u);
  Capture(fi, current);
  EXPECT_EQ(fi.capture_counter(), 2u);
  EXPECT_TRUE(fi.previous().valid);
  EXPECT_EQ(fi.previous().gif, previous.gif());

  std::vector<uint8_t> out;
  std::vector<gs::GifSideRecord> marks;
  ASSERT_TRUE(fi.Build(0.5, out, marks));
  fi.Reset();
  EXPECT_EQ(fi.capture_counter(), 3u);
  EXPECT_FALSE(fi.Build(0.5, out, marks));
  Capture(fi, previous);
  EXPECT_FALSE(fi.Build(0.5, out, marks));  // the frame before the reset is gone
  Capture(fi, current);
  EXPECT_TRUE(fi.Build(0.5, out, marks));
}

TEST(FrameInterpolator, RecordsThatDoNotFitTheirFrameAreLeftAlone) {
  // Two paired calls; each case spoils the second one's record in the
  // current frame, which must then keep its packets (or drop out) without
  // anything read or written outside the arrays.
  struct Case {
    const char* name;
    void (*spoil)(gs::Vu1CallCapture& capture, std::size_t gif_size);
    int32_t second_match;
    int32_t interpolated;
  };
  const Case cases[] = {
      {"words beyond the capture",
       [](gs::Vu1CallCapture& c, std::size_t) { c.calls[1].word_offset = static_cast<uint32_t>(c.words.size()); }, -1,
       1},
      {"more buffer quadwords than VU1 memory",
       [](gs::Vu1CallCapture& c, std::size_t) { c.calls[1].buffer_quadwords = 0xFFFFFFF0u; }, -1, 1},
      {"word offset that wraps", [](gs::Vu1CallCapture& c, std::size_t) { c.calls[1].word_offset = 0xFFFFFF00u; }, -1,
       1},
      {"packets beyond the list",
       [](gs::Vu1CallCapture& c, std::size_t size) { c.calls[1].gif_offset = static_cast<uint32_t>(size); }, 1, 1},
      {"packet length that wraps", [](gs::Vu1CallCapture& c, std::size_t) { c.calls[1].gif_bytes = 0xFFFFFFF0u; }, 1,
       1},
      {"packets overlapping the call before",
       [](gs::Vu1CallCapture& c, std::size_t) { c.calls[1].gif_offset = c.calls[0].gif_offset; }, 1, 1},
  };
  for (const Case& c : cases) {
    Vu1FrameBuilder previous, current;
    Fill(previous, {{Program::kVolume, 0}, {Program::kVolume, 0, kHeader + 0x400}});
    Fill(current, {{Program::kVolume, 32}, {Program::kVolume, 32, kHeader + 0x400}});
    c.spoil(current.capture(), current.gif().size());
    FrameInterpolator fi(0);
    Capture(fi, previous);
    Capture(fi, current);
    EXPECT_EQ(fi.current().match, (std::vector<int32_t>{0, c.second_match})) << c.name;
    std::vector<uint8_t> out;
    std::vector<gs::GifSideRecord> marks;
    ASSERT_TRUE(fi.Build(0.5, out, marks)) << c.name;
    EXPECT_EQ(fi.interpolated_calls(), c.interpolated) << c.name;
    EXPECT_EQ(out.size(), current.gif().size()) << c.name;
  }
}

}  // namespace
}  // namespace frame_interpolator_test
}  // namespace tavo::render
