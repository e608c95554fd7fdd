#include "world/scene/scene_models.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "log_lines.h"
#include "scene_anim_fixture.h"
#include "world/scene/scene_part_packets.h"

namespace tavo::game {
namespace scene_models_test {
namespace {

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

constexpr std::uint32_t kPool = 0x1000000;
constexpr std::uint32_t kData = 0x200000;
constexpr std::uint8_t kPoolFill = 0xA5;
constexpr std::uint32_t kFill32 = 0xA5A5A5A5;

struct PartDesc {
  std::int16_t kind = 0;
  std::int16_t strips = 3;
  std::int16_t word8 = 8, batches = 10, vertices = 12, word14 = 14;
  std::uint32_t strip_list = 0x400, uv_table = 0x500, positions = 0x600, normals = 0x700, skin_batches = 0x800;
  std::uint64_t tex0 = 0x0123456789ABCDEFull;
};

struct SubModel {
  std::vector<PartDesc> parts;
  float position_scale = 0.125f;
  int joints = -1;                 // -1: no skeleton (SceneAnimData word 0)
  std::uint32_t chain_word = 0;    // first word of the set-up chain block
  std::uint32_t extra_word = 0;    // first word of the extra block
  std::uint32_t entry_count = 5;   // the header's entry count (a flag block only above 4)
  std::uint32_t flag_valid = 0;    // first word of the PartFlagBlock
  std::vector<std::int8_t> env_flags;
};

// Where the data of sub-model i lies; its part table, set-up chain, extra
// block, flag block and SceneAnimData at fixed offsets in it.
constexpr std::uint32_t SubData(std::uint32_t i) { return kData + 0x1000 + 0x8000 * i; }
constexpr std::uint32_t PartTable(std::uint32_t i) { return SubData(i) + 0x100; }
constexpr std::uint32_t Chain(std::uint32_t i) { return SubData(i) + 0xC00; }
constexpr std::uint32_t Extra(std::uint32_t i) { return SubData(i) + 0xD00; }
constexpr std::uint32_t Flags(std::uint32_t i) { return SubData(i) + 0xE00; }
constexpr std::uint32_t Anim(std::uint32_t i) { return SubData(i) + 0x2000; }

class SceneModels : public test_scene::SceneAnimTest {
 protected:
  void SetUp() override {
    SceneAnimTest::SetUp();
    WriteU32(0x410D50, kPool);
    // The pool and what follows its 255 pages hold what the last sequence left.
    Memory().Fill(kPool, kPoolFill, 0x101000);
    // Scene default matrices and the fog colour.
    for (std::uint32_t i = 0; i < 16; ++i) {
      WriteU32(0x365FC0 + 4 * i, 0x11000000 + i);
      WriteU32(0x366000 + 4 * i, 0x22000000 + i);
    }
    WriteU32(0x410D70, 0x00C0FFEE);
  }

  static std::int16_t S16(std::uint32_t a) { return static_cast<std::int16_t>(ReadU16(a)); }
  static std::uint32_t Part(std::uint32_t model, std::uint32_t i) { return ReadU32(model + 196) + 352 * i; }
  static std::vector<std::uint32_t> Words(std::uint32_t a, std::uint32_t count) {
    std::vector<std::uint32_t> w(count);
    for (std::uint32_t i = 0; i < count; ++i) w[i] = ReadU32(a + 4 * i);
    return w;
  }
  static std::vector<std::uint8_t> PageMap() { return ReadBytes(0x366040, 512); }

  // A SceneModelData of these sub-models at `at` (table offsets carry low
  // bits, which the reader drops).
  static void WriteModelData(std::uint32_t at, const std::vector<SubModel>& subs, std::uint32_t first = 0) {
    std::vector<std::uint32_t> slots(subs.size());
    for (std::uint32_t i = 0; i < subs.size(); ++i) slots[i] = first + i;
    WriteModelData(at, subs, slots);
  }
  // Sub-model i in the data slot slots[i].
  static void WriteModelData(std::uint32_t at, const std::vector<SubModel>& subs, const std::vector<std::uint32_t>& slots) {
    WriteU32(at, static_cast<std::uint32_t>(subs.size()));
    for (std::uint32_t i = 0; i < subs.size(); ++i) {
      const std::uint32_t k = slots[i];
      WriteU32(at + 4 + 4 * i, (SubData(k) - at) | (i % 4));
      WriteSubModel(k, subs[i]);
    }
  }
  static void WriteSubModel(std::uint32_t k, const SubModel& s) {
    const std::uint32_t sub = SubData(k);
    WriteWords(sub, {s.entry_count, 0x100 | 1, 0xC00 | 2, 0xD00 | 3, 0x2000, 0xE00 | 1});
    const std::uint32_t t = PartTable(k);
    WriteU16(t + 2, static_cast<std::uint16_t>(s.parts.size()));
    WriteF32(t + 8, s.position_scale);
    for (std::uint32_t i = 0; i < s.parts.size(); ++i) {
      const PartDesc& p = s.parts[i];
      const std::uint32_t d = t + 16 + 48 * i;
      WriteU16(d + 0, static_cast<std::uint16_t>(p.kind));
      WriteU16(d + 4, static_cast<std::uint16_t>(p.strips));
      WriteU16(d + 8, static_cast<std::uint16_t>(p.word8));
      WriteU16(d + 10, static_cast<std::uint16_t>(p.batches));
      WriteU16(d + 12, static_cast<std::uint16_t>(p.vertices));
      WriteU16(d + 14, static_cast<std::uint16_t>(p.word14));
      // Stream offsets are used whole: low bits set on purpose.
      WriteWords(d + 16, {p.strip_list, p.uv_table, p.positions, p.normals, p.skin_batches});
      WriteU64(d + 40, p.tex0);
    }
    WriteU32(Chain(k), s.chain_word);
    WriteU32(Extra(k), s.extra_word);
    WriteU32(Extra(k) + 12, 0x12121212);
    WriteU32(Flags(k), s.flag_valid);
    for (std::uint32_t i = 0; i < s.env_flags.size(); ++i) WriteU8(Flags(k) + 80 + i, static_cast<std::uint8_t>(s.env_flags[i]));
    if (s.joints < 0) {
      WriteU32(Anim(k), 0);
    } else {
      WriteAnimData(Anim(k), test_scene::Skeleton{std::vector<std::int16_t>(static_cast<std::size_t>(s.joints), -1)},
                    {test_scene::Animation{}});
    }
  }
  // One head of `parts` parts, with or without a skeleton.
  static std::uint32_t Create(std::uint32_t parts, int joints = -1, std::uint32_t at = kData) {
    SubModel s;
    s.parts.resize(parts);
    s.joints = joints;
    WriteModelData(at, {s}, (at - kData) / 0x40000 * 16);
    return CreateSceneModel(at);
  }
};

// --- The pool -----------------------------------------------------------------------

TEST_F(SceneModels, ModelsTakeTheFirstFreeRunAndMarkItsPagesCountingDown) {
  // 11 parts: 240 + 3872 bytes and a root joint: 2 pages; none: 960 bytes, 1 page.
  EXPECT_EQ(Create(11), kPool);
  EXPECT_EQ(Create(0, -1, kData + 0x40000), kPool + 0x2000);
  std::vector<std::uint8_t> map(512, 0);
  map[0] = 2, map[1] = 1, map[2] = 1;
  EXPECT_EQ(PageMap(), map);

  // Exactly 4096 bytes (a head of 11 joints and five empty sub-models) fit one page.
  SubModel head, empty;
  head.joints = 11;
  WriteModelData(kData + 0x80000, {head, empty, empty, empty, empty, empty}, 32);
  EXPECT_EQ(CreateSceneModel(kData + 0x80000), kPool + 0x3000);
  // One joint more needs a second page.
  head.joints = 12;
  WriteModelData(kData + 0x80000, {head, empty, empty, empty, empty, empty}, 32);
  EXPECT_EQ(CreateSceneModel(kData + 0x80000), kPool + 0x4000);
  map[3] = 1, map[4] = 2, map[5] = 1;
  EXPECT_EQ(PageMap(), map);

  // After a reset the pool starts again at page 0.
  ResetSceneModelPool();
  EXPECT_EQ(PageMap(), std::vector<std::uint8_t>(512, 0));
  EXPECT_EQ(Create(0), kPool);
}

TEST_F(SceneModels, PageCountsFollowTheModelsBytesToTheByte) {
  // Sizes: a head with a skeleton of J joints takes its parts, 784 bytes and
  // 176 (J + 1); without one 960 bytes; a further sub-model without a
  // skeleton its parts and 240; the shared extra block 32.
  SubModel empty, other_extra;
  other_extra.extra_word = 7;  // only the head's extra block counts
  auto head = [](int joints, std::uint32_t parts = 0, std::uint32_t extra = 0) {
    SubModel s;
    s.joints = joints;
    s.parts.resize(parts);
    s.extra_word = extra;
    return s;
  };
  struct Case {
    std::vector<SubModel> subs;
    std::uint8_t pages;
  };
  const Case cases[] = {
      {{head(11), other_extra, empty, empty, empty, empty}, 1},  // 4096
      {{head(12), empty, empty, empty, empty, empty}, 2},        // 4272
      {{head(4, 0, 9), empty, empty, empty, empty, empty, empty, empty, empty, empty, empty}, 1},  // 4064 + 32
      {{head(2), empty, head(9)}, 1},   // 4096 with the third sub-model's state at an odd quadword
      {{head(0, 1)}, 1},                // a skeleton of no joints: 1312
      {{head(-1, 8)}, 1},               // no skeleton: 3776
      {{head(-1, 9)}, 2},               // 4128
  };
  for (const Case& c : cases) {
    ResetSceneModelPool();
    WriteModelData(kData, c.subs);
    ASSERT_EQ(CreateSceneModel(kData), kPool) << c.subs.size();
    EXPECT_EQ(ReadU8(0x366040), c.pages) << c.subs.size();
    EXPECT_EQ(ReadU8(0x366040 + c.pages), 0) << c.subs.size();
    // A head without a skeleton points at no animation state.
    if (c.subs[0].joints < 0) EXPECT_EQ(ReadU32(kPool + 16), 0u);
  }

  // A model of exactly the pool's 255 pages (a head of one joint and 2962
  // parts, three empty sub-models) is made; one more sub-model is too many.
  SubModel big = head(1, 2962);
  ResetSceneModelPool();
  WriteModelData(kData, {big, empty, empty, empty}, std::vector<std::uint32_t>{100, 0, 1, 2});
  ASSERT_EQ(CreateSceneModel(kData), kPool);
  EXPECT_EQ(ReadU8(0x366040), 255);
  EXPECT_EQ(ReadU8(0x366040 + 254), 1);
  EXPECT_EQ(ReadU8(0x366040 + 255), 0);
  ResetSceneModelPool();
  WriteModelData(kData, {big, empty, empty, empty, empty}, std::vector<std::uint32_t>{100, 0, 1, 2, 3});
  EXPECT_EQ(CreateSceneModel(kData), 0u);
  EXPECT_EQ(PageMap(), std::vector<std::uint8_t>(512, 0));
}

TEST_F(SceneModels, PartsOfAnUnalignedModelStartAtTheNextQuadword) {
  WriteU16(0x300002, 2);
  for (const std::uint32_t model : {0x400000u, 0x400001u, 0x400008u, 0x40000Fu}) {
    Memory().Fill(0x400000, kPoolFill, 0x1000);
    const std::uint32_t parts = (model + 240 + 15) & ~15u;
    EXPECT_EQ(SetupSceneModelParts(model, 0x300000), parts + 2 * 352 - model) << std::hex << model;
    EXPECT_EQ(ReadU32(model + 196), parts);
    EXPECT_EQ(ReadU32(model + 160), 2u);
    // Nothing past the header's four scale words and the two parts.
    EXPECT_EQ(ReadU32(model + 12), Bits(1.0f));
    EXPECT_EQ(ReadU32(model + 16), kFill32);
    EXPECT_EQ(Words(parts + 2 * 352, 88), std::vector<std::uint32_t>(88, kFill32));
  }
}

TEST_F(SceneModels, AFragmentedPoolGivesTheFirstRunLongEnough) {
  struct Case {
    std::vector<std::uint8_t> used;  // map bytes from page 0
    std::uint32_t parts;             // 11: 2 pages, 23: 3 pages
    std::uint32_t page;
  };
  const Case cases[] = {
      {{1, 0, 1, 0, 0, 1}, 11, 3},         // a run of one is skipped
      {{1, 0, 1, 0, 0, 1}, 23, 6},         // ends of runs at used pages
      {{0, 0, 7, 0, 0, 0}, 23, 3},         // a used page of any value ends a run
      {{3, 2, 1, 0, 0, 0, 0}, 11, 3},
      {{0, 0, 0}, 23, 0},
  };
  for (const Case& c : cases) {
    ResetSceneModelPool();
    for (std::uint32_t p = 0; p < c.used.size(); ++p) WriteU8(0x366040 + p, c.used[p]);
    const std::uint32_t pages = c.parts == 11 ? 2 : 3;
    EXPECT_EQ(Create(c.parts), kPool + 0x1000 * c.page) << c.parts << " parts at page " << c.page;
    std::vector<std::uint8_t> want(512, 0);
    std::copy(c.used.begin(), c.used.end(), want.begin());
    for (std::uint32_t k = 0; k < pages; ++k) want[c.page + k] = static_cast<std::uint8_t>(pages - k);
    EXPECT_EQ(PageMap(), want) << c.page;
  }
}

TEST_F(SceneModels, NoRunInsideThePoolBlockGivesZeroAndTouchesNothing) {
  test::MarkLog();
  // Pages 0..251 taken: three pages are left inside the block; the map's
  // entries past page 254 are no pages of the pool.
  for (std::uint32_t p = 0; p < 252; ++p) WriteU8(0x366040 + p, 1);
  const std::vector<std::uint8_t> before = PageMap();
  EXPECT_EQ(Create(35), 0u);  // four pages
  EXPECT_EQ(PageMap(), before);
  EXPECT_EQ(ReadU32(kPool + 252 * 0x1000), kFill32);
  EXPECT_EQ(ReadU32(kPool + 255 * 0x1000), kFill32);
  EXPECT_EQ(test::CountLogLines("scene pool: no run of 4 free pages"), 1);

  EXPECT_EQ(Create(23), kPool + 252 * 0x1000);  // three pages fit
  EXPECT_EQ(ReadU8(0x366040 + 254), 1);
  // Now full: even one page is refused.
  EXPECT_EQ(Create(0), 0u);
  EXPECT_EQ(ReadU8(0x366040 + 255), 0);
  EXPECT_EQ(ReadU32(kPool + 255 * 0x1000), kFill32);
}

TEST_F(SceneModels, DataBeyondTheLimitsIsRefusedWithoutTakingPages) {
  test::MarkLog();
  struct Case {
    std::vector<SubModel> subs;
    const char* log;
  };
  SubModel too_many_joints, huge, skeleton, plain;
  too_many_joints.joints = 65;
  huge.parts.resize(3000);  // over 1 MiB of parts
  skeleton.joints = 2;
  const Case cases[] = {
      {{too_many_joints}, "has 65 joints (at most 64)"},
      {{skeleton, too_many_joints}, "has 65 joints (at most 64)"},
      {{huge}, "needs more than the scene pool's 255 pages"},
      {{plain, skeleton}, "has a skeleton but the head has none"},
      {{}, "has no sub-model"},
  };
  for (const Case& c : cases) {
    WriteModelData(kData, c.subs);
    EXPECT_EQ(CreateSceneModel(kData), 0u) << c.log;
    EXPECT_EQ(PageMap(), std::vector<std::uint8_t>(512, 0)) << c.log;
    EXPECT_EQ(test::CountLogLines(c.log), 1) << c.log;
  }
  // A negative joint count written into the joint table (logged once above).
  SubModel head;
  head.joints = 1;
  WriteModelData(kData, {head});
  WriteU16(Anim(0) + 0x100, 0xFFFE);
  EXPECT_EQ(CreateSceneModel(kData), 0u);
  EXPECT_EQ(PageMap(), std::vector<std::uint8_t>(512, 0));
  // 64 joints are accepted.
  head.joints = 64;
  WriteModelData(kData, {head});
  EXPECT_EQ(CreateSceneModel(kData), kPool);
}

// --- Creation -----------------------------------------------------------------------

TEST_F(SceneModels, OneSubModelIsAListOfItselfWithTheDefaults) {
  SubModel s;
  s.parts.resize(2);
  s.joints = 3;
  s.position_scale = 0.375f;
  s.chain_word = 0;   // the head keeps its chain block whatever its first word
  s.extra_word = 0;
  s.entry_count = 5;
  s.flag_valid = 1;
  s.env_flags = {0, -3};
  WriteModelData(kData, {s});
  const std::uint32_t m = CreateSceneModel(kData);
  ASSERT_EQ(m, kPool);

  EXPECT_EQ(ReadU32(m + 200), 0u);
  EXPECT_EQ(ReadU32(m + 204), m);
  EXPECT_EQ(ReadU32(m + 212), 1u);
  EXPECT_EQ(ReadU32(m + 216), 1u);
  EXPECT_EQ(S16(m + 220), 0);
  EXPECT_EQ(S16(m + 222), 1);
  EXPECT_EQ(Words(m + 224, 4), (std::vector<std::uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(Words(m + 0, 4), (std::vector<std::uint32_t>(4, Bits(1.0f))));
  EXPECT_EQ(ReadU32(m + 160), 2u);
  EXPECT_EQ(ReadU32(m + 164), Chain(0));
  EXPECT_EQ(ReadU32(m + 172), Extra(0));
  EXPECT_EQ(ReadU32(m + 184), Flags(0));
  EXPECT_EQ(ReadU32(m + 192), Bits(0.375f));
  EXPECT_EQ(ReadU32(m + 196), m + 240);
  // The scene's default light matrices, copied.
  for (std::uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(ReadU32(m + 32 + 4 * i), 0x22000000 + i);
    EXPECT_EQ(ReadU32(m + 96 + 4 * i), 0x11000000 + i);
  }
  // The animation state follows the parts; the model takes one page.
  EXPECT_EQ(ReadU32(m + 16), m + 240 + 2 * 352);
  EXPECT_EQ(ReadU32(ReadU32(m + 16) + 12), m + 944 + 544);
  EXPECT_EQ(PageMap()[0], 1);
  EXPECT_EQ(PageMap()[1], 0);
  // Environment flags as signed bytes.
  EXPECT_EQ(S16(Part(m, 0) + 338), 0);
  EXPECT_EQ(S16(Part(m, 1) + 338), -3);
}

TEST_F(SceneModels, PartEntriesTakeTheDescriptorFieldsOfTheirKind) {
  // Kinds 0, 1, 3 and one of no known kind, each with its own values.
  SubModel s;
  for (std::int16_t k : {0, 1, 3, 2}) {
    PartDesc p;
    p.kind = k;
    p.strips = static_cast<std::int16_t>(-100 - k);  // copied as an unsigned halfword
    p.word8 = static_cast<std::int16_t>(800 + k);
    p.batches = static_cast<std::int16_t>(1000 + k);
    p.vertices = static_cast<std::int16_t>(1200 + k);
    p.word14 = static_cast<std::int16_t>(1400 + k);
    p.strip_list = 0x401 + k, p.uv_table = 0x502 + k, p.positions = 0x603 + k, p.normals = 0x705 + k;
    p.skin_batches = 0x807 + k;
    p.tex0 = 0x1000000000000000ull * static_cast<std::uint64_t>(k + 1) + 0x1E00;
    s.parts.push_back(p);
  }
  s.entry_count = 4;  // no flag block entry, even with a valid block
  s.flag_valid = 1;
  s.env_flags = {1, 1, 1, 1};
  WriteModelData(kData, {s});
  const std::uint32_t m = CreateSceneModel(kData);
  ASSERT_NE(m, 0u);
  const std::uint32_t t = PartTable(0);
  EXPECT_EQ(ReadU32(m + 184), 0u);

  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint32_t part = Part(m, i);
    const std::int16_t k = s.parts[i].kind;
    SCOPED_TRACE(k);
    // Every entry, whatever its kind.
    EXPECT_EQ(ReadU32(part + 316), 0u);
    EXPECT_EQ(S16(part + 334), 0);
    EXPECT_EQ(S16(part + 338), 0);
    EXPECT_EQ(S16(part + 336), 7);
    if (k == 2) {
      // Left as the pool held it.
      for (const std::uint32_t off : {256u, 260u, 264u, 268u, 272u, 276u, 296u, 300u}) {
        EXPECT_EQ(ReadU32(part + off), kFill32) << off;
      }
      for (const std::uint32_t off : {320u, 322u, 324u, 326u, 328u, 330u}) EXPECT_EQ(ReadU16(part + off), 0xA5A5) << off;
      continue;
    }
    EXPECT_EQ(S16(part + 320), k);
    EXPECT_EQ(ReadU16(part + 330), static_cast<std::uint16_t>(-100 - k));
    EXPECT_EQ(S16(part + 328), 800 + k);
    EXPECT_EQ(S16(part + 324), 1200 + k);
    EXPECT_EQ(S16(part + 326), 1400 + k);
    EXPECT_EQ(ReadU32(part + 300), t + 0x401 + k);
    EXPECT_EQ(ReadU32(part + 296), t + 0x502 + k);
    EXPECT_EQ(ReadU32(part + 272), t + 0x603 + k);
    EXPECT_EQ(ReadU32(part + 276), t + 0x705 + k);
    EXPECT_EQ(ReadU32(part + 268), t);
    EXPECT_EQ(ReadU64(part + 256), s.parts[i].tex0);
    if (k == 0) {
      EXPECT_EQ(ReadU16(part + 322), 0xA5A5);
      EXPECT_EQ(ReadU32(part + 264), kFill32);
    } else {
      EXPECT_EQ(S16(part + 322), 1000 + k);
      EXPECT_EQ(ReadU32(part + 264), t + 0x807 + k);
    }
  }
}

TEST_F(SceneModels, PartGsPacketsCarryTheTextureAndTheFogColour) {
  SubModel s;
  s.parts.resize(2);
  s.parts[0].tex0 = 0xFEDCBA9876543210ull;
  s.parts[1].tex0 = 0x0000000200001E00ull;
  WriteModelData(kData, {s});
  const std::uint32_t m = CreateSceneModel(kData);
  ASSERT_NE(m, 0u);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint32_t i = 0; i < 2; ++i) {
      const std::uint64_t tex0 = ReadU64(Part(m, i) + 256);
      const std::uint32_t fog = ReadU32(0x410D70);
      EXPECT_EQ(Words(Part(m, i), 28),
                (std::vector<std::uint32_t>{
                    6, 0x10000000, 0x0E, 0,                                       // NLOOP 6, NREG 1, A+D
                    static_cast<std::uint32_t>(tex0), static_cast<std::uint32_t>(tex0 >> 32), 0x07, 0,  // TEX0_2
                    0x60, 0, 0x15, 0,                                             // TEX1_2
                    0x515AD, 0, 0x48, 0,                                          // TEST_2
                    0x44, 0x7F, 0x43, 0,                                          // ALPHA_2
                    0, 0, 0x09, 0,                                                // CLAMP_2
                    fog, kFill32, 0x3D, 0}))                                      // FOGCOL: the colour word only
          << "pass " << pass << " part " << i;
      EXPECT_EQ(S16(Part(m, i) + 336), 7);
    }
    // A reset takes the current fog colour and texture words.
    WriteU32(0x410D70, 0x00102030);
    WriteU64(Part(m, 1) + 256, 0x5555666677778888ull);
    WriteU16(Part(m, 0) + 336, 0);
    ResetSceneModelParts(m);
  }
}

TEST_F(SceneModels, ThreeSubModelsShareTheHeadAndItsExtraBlock) {
  SubModel head, second, third;
  head.parts.resize(2);
  head.joints = 3;
  head.chain_word = 0x70000000;
  head.extra_word = 9;
  head.entry_count = 5;
  head.flag_valid = 1;
  head.env_flags = {5, 0};
  second.parts.resize(1);           // no skeleton: the head's state
  second.chain_word = 0;            // the head's chain
  second.extra_word = 0;            // no extra block of its own
  second.entry_count = 6;
  second.flag_valid = 0;            // a flag block that does not count
  second.env_flags = {4};
  third.parts.resize(1);
  third.joints = 2;
  third.chain_word = 0x30000000;
  third.extra_word = 1;
  third.entry_count = 5;
  third.flag_valid = 0x100;
  third.env_flags = {-128};
  WriteModelData(kData, {head, second, third});
  // Bytes at low guest addresses that a sub-model without a flag block must not read.
  for (std::uint32_t a = 0; a < 96; ++a) WriteU8(a, 0x11);
  const std::uint32_t m = CreateSceneModel(kData);
  ASSERT_EQ(m, kPool);

  // Head: 240 + 2 parts, then its state of 3 joints; the second sub-model:
  // 240 + 1 part; the third: 240 + 1 part and a state of 2 joints; then the
  // 32-byte shared block: 4480 bytes, two pages.
  const std::uint32_t sub1 = m + 944 + 544 + 176 + 3 * 176;
  const std::uint32_t sub2 = sub1 + 240 + 352;
  const std::uint32_t shared = sub2 + 240 + 352 + 544 + 176 + 2 * 176;
  EXPECT_EQ(shared, m + 4448);
  EXPECT_EQ(PageMap()[0], 2);
  EXPECT_EQ(PageMap()[1], 1);
  EXPECT_EQ(PageMap()[2], 0);

  EXPECT_EQ(ReadU32(m + 200), sub1);
  EXPECT_EQ(ReadU32(sub1 + 200), sub2);
  EXPECT_EQ(ReadU32(sub2 + 200), 0u);
  for (const std::uint32_t x : {m, sub1, sub2}) {
    EXPECT_EQ(ReadU32(x + 204), m);
    EXPECT_EQ(ReadU32(x + 224), shared);
    EXPECT_EQ(ReadU32(x + 196), x + 240);
  }
  EXPECT_EQ((std::vector<std::uint32_t>{ReadU32(m + 212), ReadU32(sub1 + 212), ReadU32(sub2 + 212)}),
            (std::vector<std::uint32_t>{1, 2, 4}));
  // Animation states: the second shares the head's, the third has its own.
  EXPECT_EQ(ReadU32(m + 16), m + 944);
  EXPECT_EQ(ReadU32(sub1 + 16), m + 944);
  EXPECT_EQ(ReadU32(sub2 + 16), sub2 + 592);
  // Set-up chains, extra blocks and flag blocks by their first words.
  EXPECT_EQ(ReadU32(m + 164), Chain(0));
  EXPECT_EQ(ReadU32(sub1 + 164), Chain(0));
  EXPECT_EQ(ReadU32(sub2 + 164), Chain(2));
  EXPECT_EQ(ReadU32(m + 172), Extra(0));
  EXPECT_EQ(ReadU32(sub1 + 172), 0u);
  EXPECT_EQ(ReadU32(sub2 + 172), Extra(2));
  EXPECT_EQ(ReadU32(m + 184), Flags(0));
  EXPECT_EQ(ReadU32(sub1 + 184), 0u);
  EXPECT_EQ(ReadU32(sub2 + 184), Flags(2));
  EXPECT_EQ(S16(Part(m, 0) + 338), 5);
  EXPECT_EQ(S16(Part(m, 1) + 338), 0);
  EXPECT_EQ(S16(Part(sub1, 0) + 338), 0);
  EXPECT_EQ(S16(Part(sub2, 0) + 338), -128);
  // The shared block: its first 8 bytes and word +8 cleared, +12 as it was.
  EXPECT_EQ(Words(shared, 4), (std::vector<std::uint32_t>{0, 0, 0, kFill32}));
  // Only the head holds the display mask, frozen flag and shadow words.
  EXPECT_EQ(ReadU32(sub1 + 216), kFill32);
  EXPECT_EQ(ReadU32(sub1 + 228), kFill32);
}

TEST_F(SceneModels, MaskBitsRotateAfterTheThirtySecondSubModel) {
  std::vector<SubModel> subs(34);
  WriteModelData(kData, subs);
  std::uint32_t m = CreateSceneModel(kData);
  ASSERT_EQ(m, kPool);
  std::vector<std::uint32_t> masks;
  for (std::uint32_t x = m; x != 0; x = ReadU32(x + 200)) masks.push_back(ReadU32(x + 212));
  ASSERT_EQ(masks.size(), 34u);
  EXPECT_EQ(masks[1], 2u);
  EXPECT_EQ(masks[31], 0x80000000u);
  EXPECT_EQ(masks[32], 1u);
  EXPECT_EQ(masks[33], 2u);
  // Nothing is written past the last sub-model.
  std::uint32_t last = m;
  while (ReadU32(last + 200) != 0) last = ReadU32(last + 200);
  EXPECT_EQ(Words(last + 240, 128), std::vector<std::uint32_t>(128, kFill32));
}

// --- The list -----------------------------------------------------------------------

TEST_F(SceneModels, TheVisibleSubModelIsTheFirstWhoseBitIsInTheHeadsDisplayMask) {
  WriteModelData(kData, {SubModel{}, SubModel{}, SubModel{}});
  const std::uint32_t m = CreateSceneModel(kData);
  ASSERT_NE(m, 0u);
  const std::uint32_t sub1 = ReadU32(m + 200), sub2 = ReadU32(sub1 + 200);
  struct Case {
    std::uint32_t shown, want;
  };
  for (const Case& c : {Case{1, m}, Case{2, sub1}, Case{3, m}, Case{4, sub2}, Case{6, sub1}, Case{0, 0}, Case{8, 0},
                        Case{0xFFFFFFF8, 0}}) {
    WriteU32(m + 216, c.shown);
    // Asked through any sub-model, the head's mask decides.
    for (const std::uint32_t x : {m, sub1, sub2}) EXPECT_EQ(FindVisibleSubModel(x), c.want) << c.shown;
  }
  // A sub-model's mask with two bits needs both.
  WriteU32(sub1 + 212, 6);
  WriteU32(m + 216, 2);
  EXPECT_EQ(FindVisibleSubModel(m), 0u);
  WriteU32(m + 216, 7);
  EXPECT_EQ(FindVisibleSubModel(sub2), m);
  WriteU32(m + 216, 6);
  EXPECT_EQ(FindVisibleSubModel(sub2), sub1);
  EXPECT_EQ(FindVisibleSubModel(0), 0u);
}

TEST_F(SceneModels, NoModelIsBuiltFromDataAtAddressZero) {
  WriteModelData(kData, {SubModel{}});
  const std::uint32_t m = CreateSceneModel(kData);
  ASSERT_NE(m, 0u);
  WriteU32(m + 228, kFill32);
  // Guest address 0 holds a model's data that would build: "no data" still
  // means no drop-shadow model, and no page is taken.
  WriteModelData(0, {SubModel{}}, 20);
  const std::vector<std::uint8_t> map = PageMap();
  AttachChildModel(m, 0);
  EXPECT_EQ(ReadU32(m + 228), 0u);
  EXPECT_EQ(PageMap(), map);
  EXPECT_EQ(ReadU32(kPool + 0x1000 + 204), kFill32);
  // Nor is a model at 0 one with parts, whatever guest address 0 holds.
  WriteU32(160, 2);
  WriteU32(196, 0x300800);
  Memory().Fill(0x300800, kPoolFill, 2 * 352);
  ResetSceneModelParts(0);
  EXPECT_EQ(ReadBytes(0x300800, 2 * 352), std::vector<std::uint8_t>(2 * 352, kPoolFill));
}

TEST_F(SceneModels, SettersActOnTheWholeListOrTheModel) {
  WriteModelData(kData, {SubModel{}, SubModel{}, SubModel{}});
  const std::uint32_t m = CreateSceneModel(kData);
  ASSERT_NE(m, 0u);
  const std::uint32_t sub1 = ReadU32(m + 200), sub2 = ReadU32(sub1 + 200);
  for (std::uint32_t i = 0; i < 16; ++i) {
    WriteU32(0x300000 + 4 * i, 0x33000000 + i);
    WriteU32(0x300040 + 4 * i, 0x44000000 + i);
  }
  SetModelListLightMatrix(m, 0x300000);
  for (const std::uint32_t x : {m, sub1, sub2}) {
    EXPECT_EQ(ReadU32(x + 96), 0x33000000u);
    EXPECT_EQ(ReadU32(x + 156), 0x3300000Fu);
    EXPECT_EQ(ReadU32(x + 32), 0x22000000u);
  }
  SetModelListLightColorMatrix(m, 0x300040);
  for (const std::uint32_t x : {m, sub1, sub2}) {
    EXPECT_EQ(ReadU32(x + 32), 0x44000000u);
    EXPECT_EQ(ReadU32(x + 92), 0x4400000Fu);
    EXPECT_EQ(ReadU32(x + 96), 0x33000000u);
  }
  // From a later sub-model only the rest of the list.
  SetModelListLightMatrix(sub1, 0x300040);
  EXPECT_EQ(ReadU32(m + 96), 0x33000000u);
  EXPECT_EQ(ReadU32(sub1 + 96), 0x44000000u);
  EXPECT_EQ(ReadU32(sub2 + 96), 0x44000000u);

  SetModelShadowOffset(m, -12.5f);
  EXPECT_EQ(ReadF32(m + 236), -12.5f);

  // A drop-shadow model comes from its own pages; no data, no model.
  WriteModelData(kData + 0x40000, {SubModel{}}, 16);
  AttachChildModel(m, kData + 0x40000);
  EXPECT_EQ(ReadU32(m + 228), kPool + 0x1000);
  EXPECT_EQ(ReadU32(kPool + 0x1000 + 204), kPool + 0x1000);
  const std::vector<std::uint8_t> map = PageMap();
  AttachChildModel(m, 0);
  EXPECT_EQ(ReadU32(m + 228), 0u);
  EXPECT_EQ(PageMap(), map);

  // A list whose last link leads back to the head (overwritten by the
  // sequence's data) still ends.
  WriteU32(sub2 + 200, m);
  SetModelListLightColorMatrix(m, 0x300000);
  EXPECT_EQ(ReadU32(sub2 + 32), 0x33000000u);
  WriteU32(m + 216, 8);
  EXPECT_EQ(FindVisibleSubModel(m), 0u);

  // A model that was never created (0) is left alone.
  AttachChildModel(0, kData + 0x40000);
  SetModelShadowOffset(0, 3.0f);
  SetModelListLightMatrix(0, 0x300000);
  SetModelListLightColorMatrix(0, 0x300000);
  ResetSceneModelParts(0);
  EXPECT_EQ(PageMap(), map);
  EXPECT_EQ(Words(0, 64), std::vector<std::uint32_t>(64, 0));
}

}  // namespace
}  // namespace scene_models_test
}  // namespace tavo::game
