// Renderer logic that needs no GPU: result names, version text, letterboxing,
// the colour-scale rounding, pipelines.bin checks and writing, GPU timing
// arithmetic and report, statistics report, settings handling and the render
// worker's hand-off.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "bounded_call.h"
#include "child_process.h"
#include "gif_builder.h"
#include "gpu_timer.h"
#include "iso_builder.h"
#include "pipeline_cache.h"
#include "render_stats.h"
#include "render_worker.h"
#include "renderer.h"
#include "session_log.h"
#include "temp_dir.h"

namespace tavo::render {
namespace render_logic_test {
namespace {

// Codes without a name sit between named ones (3, -5 and -8), so a lookup that ran on into its
// neighbour would show. Unknown codes of either sign give the same text, "VK_ERROR_(other)".
TEST(VulkanText, ResultNamesAndVersions) {
  struct Case {
    int value;
    const char* name;
  } cases[] = {{0, "VK_SUCCESS"},
               {1, "VK_NOT_READY"},
               {2, "VK_TIMEOUT"},
               {3, "VK_ERROR_(other)"},
               {1000001003, "VK_SUBOPTIMAL_KHR"},
               {-1, "VK_ERROR_OUT_OF_HOST_MEMORY"},
               {-2, "VK_ERROR_OUT_OF_DEVICE_MEMORY"},
               {-3, "VK_ERROR_INITIALIZATION_FAILED"},
               {-4, "VK_ERROR_DEVICE_LOST"},
               {-5, "VK_ERROR_(other)"},
               {-6, "VK_ERROR_LAYER_NOT_PRESENT"},
               {-7, "VK_ERROR_EXTENSION_NOT_PRESENT"},
               {-8, "VK_ERROR_(other)"},
               {-9, "VK_ERROR_INCOMPATIBLE_DRIVER"},
               {-1000001004, "VK_ERROR_OUT_OF_DATE_KHR"},
               {-1000000000, "VK_ERROR_SURFACE_LOST_KHR"}};
  for (const auto& c : cases) EXPECT_EQ(VkResultName(static_cast<VkResult>(c.value)), c.name) << c.value;

  // The patch number is in the low 12 bits, the minor number in the next 10 and the major number
  // from bit 22. 0x00402000 is 1 << 22 plus 2 << 12, hence 1.2.0.
  EXPECT_EQ(VulkanVersionText(0x00402000), "1.2.0");
  EXPECT_EQ(VulkanVersionText(VK_MAKE_API_VERSION(0, 1, 1, 0)), "1.1.0");
  EXPECT_EQ(VulkanVersionText(VK_MAKE_API_VERSION(0, 1, 3, 239)), "1.3.239");
  // All bits set gives each field its maximum: 7 bits for the major number (127), 10 for the minor
  // (1023) and 12 for the patch (4095). The three variant bits at the top must not leak into the
  // major number.
  EXPECT_EQ(VulkanVersionText(0xFFFFFFFFu), "127.1023.4095");
}

TEST(VulkanText, DebugMessagesGoToTheSessionLog) {
  // Counts log lines that contain the text, one per line however often it occurs there. The log is
  // shared with whatever else runs in this process, so the message texts have to be unique to this
  // test.
  auto count = [](const std::string& text) {
    int n = 0;
    for (const auto& line : platform::RecentLogLines(platform::kLogRingLines)) n += line.find(text) != std::string::npos;
    return n;
  };
  VkDebugUtilsMessengerCallbackDataEXT data{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
  const auto kError = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  const auto kWarning = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
  const auto kInfo = VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT;
  // Errors every time; warnings once per message id (or text); info never.
  data.pMessageIdName = "VUID-test-error";
  data.pMessage = "debug test: an error";
  // VK_FALSE tells Vulkan to carry on with the call that caused the message; VK_TRUE would ask for
  // it to be aborted.
  EXPECT_EQ(OnVulkanDebugMessage(kError, 0, &data, nullptr), VK_FALSE);
  EXPECT_EQ(OnVulkanDebugMessage(kError, 0, &data, nullptr), VK_FALSE);
  data.pMessageIdName = "VUID-test-warning";
  data.pMessage = "debug test: first warning";
  OnVulkanDebugMessage(kWarning, 0, &data, nullptr);
  // The id is kept and the text changed, to show that the id decides what counts as a repeat: this
  // text must not reach the log.
  data.pMessage = "debug test: the same id, other text";
  OnVulkanDebugMessage(kWarning, 0, &data, nullptr);
  // With a null id the text is the key instead, so the two identical calls below leave one line.
  data.pMessageIdName = nullptr;
  data.pMessage = "debug test: a warning without id";
  OnVulkanDebugMessage(kWarning, 0, &data, nullptr);
  OnVulkanDebugMessage(kWarning, 0, &data, nullptr);
  data.pMessage = "debug test: info";
  OnVulkanDebugMessage(kInfo, 0, &data, nullptr);
  // The level, the padding and the "vulkan" tag are matched as well, so a change to the log's
  // column layout breaks these two counts.
  EXPECT_EQ(count("ERROR vulkan     debug test: an error"), 2);
  EXPECT_EQ(count("WARN  vulkan     debug test: first warning"), 1);
  EXPECT_EQ(count("debug test: the same id, other text"), 0);
  EXPECT_EQ(count("debug test: a warning without id"), 1);
  EXPECT_EQ(count("debug test: info"), 0);
}

// A size or ratio term that is zero or negative gives an empty Rect instead of a division by zero.
// A normal case: 1280 x 1024 at 16:9 is limited by its width, so the height is 1280 * 9 / 16 = 720
// and y is (1024 - 720) / 2 = 152.
TEST(FitAspectTest, LetterboxesCentred) {
  struct Case {
    int a, b, c, d;
    Rect want;
  } cases[] = {
      {1920, 1080, 4, 3, {240, 0, 1440, 1080}},
      {1280, 1024, 16, 9, {0, 152, 1280, 720}},
      {1024, 768, 4, 3, {0, 0, 1024, 768}},
      {643, 481, 4, 3, {1, 0, 641, 481}},    // odd, wider: 4*481/3 = 641 (rounded down), x = 1
      {641, 479, 16, 9, {0, 59, 641, 360}},  // odd, taller: 641*9/16 = 360, y = (479-360)/2 = 59
      {0, 480, 4, 3, {}},
      {640, -1, 4, 3, {}},
      {640, 480, 0, 3, {}},
      {640, 480, 4, -3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "x" << c.b << " " << c.c << ":" << c.d);
    Rect r = FitAspect(c.a, c.b, c.c, c.d);
    EXPECT_EQ(r, c.want) << r.x << "," << r.y << " " << r.width << "x" << r.height;
  }
  // The 64-bit product: a huge area does not overflow.
  Rect big = FitAspect(2000000000, 2000000000, 16, 9);
  // 2,000,000,000 fits a 32-bit int, but times 9 it is 18,000,000,000, which does not. Divided by
  // 16 that gives the height 1,125,000,000.
  EXPECT_EQ(big.width, 2000000000);
  EXPECT_EQ(big.height, 1125000000);
}

TEST(ColourScale, MatchesTheOutputShaderRounding) {
  // A scale of 1 must return the value unchanged at both ends of the range, so the small amount
  // added before rounding down may not lift a whole number to the next.
  EXPECT_EQ(ScaleChannel(0, 1.0f), 0);
  EXPECT_EQ(ScaleChannel(200, 1.0f), 200);
  EXPECT_EQ(ScaleChannel(255, 1.0f), 255);
  EXPECT_EQ(ScaleChannel(200, 2.0f), 255);  // limited
  EXPECT_EQ(ScaleChannel(201, 0.5f), 100);  // floor
  EXPECT_EQ(ScaleChannel(100, 0.3f), 30);   // 29.99999 + 0.001 still reaches 30
}

// A header as the driver writes it, for vendor 0x1234, device 0x5678.
std::vector<uint8_t> CacheFile(size_t size) {
  // Bytes past the header are filler. The header writes below are not bounds-checked, so size must
  // be at least 32.
  std::vector<uint8_t> b(size, 0xAB);
  auto put = [&](size_t at, uint32_t v) {
    // Least significant byte first, the order Vulkan sets for this header: 0x1234 is stored as 34
    // 12 00 00.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // The header is 32 bytes: four 4-byte fields (length, version, vendor, device) and the 16-byte
  // UUID at offset 16.
  put(0, 32);
  put(4, 1);
  put(8, 0x1234);
  put(12, 0x5678);
  // The UUID is 0 to 15, the same bytes the header test passes as the device's own.
  for (int i = 0; i < 16; ++i) b[16 + i] = static_cast<uint8_t>(i);
  return b;
}

TEST(PipelineCacheHeader, AcceptsOnlyThisDevicesHeader) {
  uint8_t uuid[16];
  for (int i = 0; i < 16; ++i) uuid[i] = static_cast<uint8_t>(i);
  struct Case {
    const char* name;
    size_t size;
    size_t patch_at;  // SIZE_MAX: none
    uint8_t value;
    bool ok;
  } cases[] = {
      {"valid", 100, SIZE_MAX, 0, true},
      {"header only", 32, SIZE_MAX, 0, true},
      {"31 bytes", 31, SIZE_MAX, 0, false},
      {"header size 16", 100, 0, 16, false},
      {"header size beyond the file", 40, 0, 41, false},
      {"header version 2", 100, 4, 2, false},
      {"other vendor", 100, 8, 0x35, false},
      {"other device", 100, 12, 0x79, false},
      {"other uuid", 100, 31, 0xEE, false},
  };
  for (const auto& c : cases) {
    // CacheFile needs room for the whole header, so a shorter case is built at 32 bytes and then
    // cut. The 31-byte case loses the last UUID byte.
    auto b = CacheFile(std::max<size_t>(c.size, 32));
    b.resize(c.size);
    // One byte is enough to spoil a field: 0x35 at offset 8 turns vendor 0x1234 into 0x1235, and
    // 0xEE at offset 31 replaces the last UUID byte, 15. This also shows that the UUID is compared
    // to its end.
    if (c.patch_at != SIZE_MAX) b[c.patch_at] = c.value;
    EXPECT_EQ(CheckPipelineCacheHeader(b.data(), b.size(), 0x1234, 0x5678, uuid), c.ok) << c.name;
  }
  auto b = CacheFile(64);
  // Both calls must be refused from the pointer and the length alone. The second claims more than
  // the limit for a buffer of 64 bytes, so a check that trusted the length could read past its
  // end.
  EXPECT_FALSE(CheckPipelineCacheHeader(nullptr, 64, 0x1234, 0x5678, uuid));
  EXPECT_FALSE(CheckPipelineCacheHeader(b.data(), kPipelineCacheMaxBytes + 1, 0x1234, 0x5678, uuid));
}

TEST(PipelineCacheFile, ReadsOnlyFilesOfOneByteTo64MiB) {
  test::TempDir dir;
  std::vector<uint8_t> bytes{1, 2, 3};
  // The vector starts with three bytes, so the check after this shows that a failed read clears
  // what the caller passed in.
  EXPECT_FALSE(ReadWholeFile(dir / "missing.bin", bytes));
  EXPECT_TRUE(bytes.empty());

  test::WriteFileText(dir / "empty.bin", "");
  EXPECT_FALSE(ReadWholeFile(dir / "empty.bin", bytes));

  test::WriteFileText(dir / "small.bin", "abc");
  ASSERT_TRUE(ReadWholeFile(dir / "small.bin", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));

  // Sparse, so the test does not write 64 MiB.
  test::WriteFileText(dir / "limit.bin", "");
  ASSERT_TRUE(test::ResizeFile(dir / "limit.bin", kPipelineCacheMaxBytes));
  // The limit is inclusive: exactly kPipelineCacheMaxBytes is read, and one byte more is refused
  // below.
  EXPECT_TRUE(ReadWholeFile(dir / "limit.bin", bytes));
  EXPECT_EQ(bytes.size(), kPipelineCacheMaxBytes);
  ASSERT_TRUE(test::ResizeFile(dir / "limit.bin", kPipelineCacheMaxBytes + 1));
  EXPECT_FALSE(ReadWholeFile(dir / "limit.bin", bytes));
  // The vector still held the full-size read from above, so this shows that the refusal for size
  // clears it too.
  EXPECT_TRUE(bytes.empty());
}

TEST(PipelineCacheFile, WritesThroughATemporaryFile) {
  test::TempDir dir;
  const auto path = dir / "pipelines.bin";
  std::string error;
  // A stale temporary file from an earlier crash is truncated and reused.
  test::WriteFileText(dir / "pipelines.bin.tmp", std::string(1000, 'x'));
  test::WriteFileText(path, "old contents");
  ASSERT_TRUE(WriteFileReplacing(path, {'n', 'e', 'w'}, error)) << error;
  // The exact match shows the truncation: three bytes written over the stale 1,000 without it
  // would leave 997 x's behind them.
  EXPECT_EQ(test::ReadFileText(path), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "pipelines.bin.tmp"));

  // A folder in the way of the target: refused before a temporary file is
  // made.
  std::filesystem::create_directories(dir / "blocked.bin" / "child");
  EXPECT_FALSE(WriteFileReplacing(dir / "blocked.bin", {'x'}, error));
  // rfind with position 0 tests for a prefix. What follows the colon is left open, so the test
  // does not depend on the wording of the reason.
  EXPECT_EQ(error.rfind("cannot replace " + (dir / "blocked.bin").string() + ": ", 0), 0u) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "blocked.bin.tmp"));
}

// A FIFO under the cache's name, or under the temporary name a save goes
// through, is neither read nor written, and nothing waits on it. The calls
// run with a time limit, so that one that waits fails instead of hanging the
// test.
TEST(PipelineCacheFile, AFifoIsRefusedAtOnce) {
  if (const char* reason = test::NoFifoReason()) GTEST_SKIP() << reason;
  struct Case {
    const char* fifo;
    const char* error;  // of the save; PATH: the FIFO's
  };
  const Case cases[] = {
      {"pipelines.bin", "cannot replace PATH: not a regular file"},
      {"pipelines.bin.tmp", "cannot write PATH: not a regular file"},
  };
  // In the second row pipelines.bin does not exist, so the read fails because the file is missing
  // and the save is what meets the FIFO. In the first row both calls meet it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    test::TempDir dir;
    const auto path = dir / "pipelines.bin";
    const auto fifo = dir / c.fifo;
    ASSERT_TRUE(test::MakeFifo(fifo));
    // The path is captured by value, so a call still waiting when the limit passes uses nothing
    // that belongs to this scope. An empty optional means that the limit passed.
    const std::optional<std::string> outcome = test::CallWithin<std::string>([path] {
      std::vector<uint8_t> bytes{1};
      const bool read = ReadWholeFile(path, bytes);
      std::string error;
      const bool written = WriteFileReplacing(path, {'x'}, error);
      // Both results travel back in one string. Bytes left in the vector count as "read" even when
      // the function returned false, because a refused read must clear them.
      return std::string(read || !bytes.empty() ? "read" : "not read") + ", " + (written ? "written" : error);
    });
    ASSERT_TRUE(outcome) << "the cache waited on the FIFO";
    std::string expected = c.error;
    // PATH becomes the FIFO's own path, so for the second row the error has to name the temporary
    // file and not the target.
    expected.replace(expected.find("PATH"), 4, fifo.string());
    EXPECT_EQ(*outcome, "not read, " + expected);
    // The refused save must leave the FIFO in place, neither replaced by a regular file nor
    // removed as a stale temporary one.
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
  }
}

TEST(PipelineCacheFile, AFolderThatRefusesNewFilesKeepsTheOldCache) {
  if (const char* reason = test::NoReadOnlyFolderReason()) GTEST_SKIP() << reason;
  test::TempDir dir;
  const auto path = dir / "pipelines.bin";
  test::WriteFileText(path, "new");
  std::string error;
  // The old permissions are kept so that the folder can be restored below; without write
  // permission its entries could not be deleted when the test cleans up.
  const auto writable = std::filesystem::status(dir.path()).permissions();
  std::filesystem::permissions(dir.path(), writable & ~std::filesystem::perms::owner_write);
  // EXPECT and not ASSERT, since an early return here would skip restoring the permissions.
  EXPECT_FALSE(WriteFileReplacing(path, {'x'}, error));
  EXPECT_EQ(error.rfind("cannot write " + (dir / "pipelines.bin.tmp").string() + ": ", 0), 0u) << error;
  std::filesystem::permissions(dir.path(), writable);
  EXPECT_EQ(test::ReadFileText(path), "new");
}

TEST(GpuTiming, MaskPeriodAndWrap) {
  // 64 bits is a case of its own: shifting a 64-bit value by 64 is undefined in C++, so (1 <<
  // bits) - 1 cannot produce this mask.
  EXPECT_EQ(GpuTimer::MaskForValidBits(64), ~0ull);
  EXPECT_EQ(GpuTimer::MaskForValidBits(36), (1ull << 36) - 1);
  GpuTimer t;
  // The arguments are 10 ns per tick, a 36-bit mask and no section timing.
  t.ConfigureForTesting(10.0, GpuTimer::MaskForValidBits(36), false);
  // A 36-bit counter that wrapped between the two stamps still measures.
  const uint64_t start = (1ull << 36) - 100;
  const uint64_t end = 400;  // 500 ticks later
  // The unsigned subtraction wraps to 500 - 2^36 modulo 2^64, and the 36-bit mask reduces that to
  // 500 ticks, or 0.005 ms.
  EXPECT_DOUBLE_EQ(t.TicksToMs(end - start), 500 * 10.0 / 1e6);
  // A counter that went backwards counts as 0.
  EXPECT_DOUBLE_EQ(t.TicksToMs(start - end), 0.0);
}

TEST(GpuTiming, AccumulatesFramesSectionsAndTargets) {
  GpuTimer t;
  t.ConfigureForTesting(1000.0, ~0ull, true);  // 1 tick = 1 microsecond
  // Frame 1: GS draws; texture work 1 ms, two passes on target 0x20 (FBP 0x20,
  // 32-bit), one on a CT16 target, then the output pass.
  GpuTimer::Slot s;
  // sections, labels and the stamps run in parallel: stamp i is the end of section i, whose time
  // is the difference from stamp i - 1. The frame-start entry supplies the first stamp and has no
  // time of its own.
  s.has_gs_draws = true;
  s.sections = {kGpuFrameStartSection, kSectionTextureWork, kSectionDraws, kSectionDraws, kSectionDraws,
                kSectionOutputPass};
  // A target key holds FBP in bits 0 to 8, FBW in bits 9 to 14 and the format class from bit 15.
  // This one reads back as "FBP 0x40 FBW 10 CT16" in the report.
  const uint32_t ct16 = (2u << 15) | (10u << 9) | 0x40;
  // Each label is a target key and a number of draws. The two passes on 0x20 must merge into one
  // entry: 3 ms + 1 ms = 4 ms, 2 passes and 5 + 7 = 12 draws.
  s.labels = {{0, 0}, {0, 0}, {0x20, 5}, {0x20, 7}, {ct16, 1}, {0, 0}};
  s.count = 6;
  const uint64_t r1[] = {0, 1000, 4000, 5000, 5500, 6000};
  t.Accumulate(s, r1);
  // Frame 2: no GS draws, 2 ms.
  GpuTimer::Slot e;
  e.sections = {kGpuFrameStartSection, kSectionOutputPass};
  e.labels = {{0, 0}, {0, 0}};
  e.count = 2;
  // The first stamp is not 0, so the frame's 2 ms has to come from the difference and not from the
  // last stamp.
  const uint64_t r2[] = {100, 2100};
  t.Accumulate(e, r2);
  EXPECT_EQ(t.frames_resolved(), 2u);
  EXPECT_DOUBLE_EQ(t.last_frame_ms(), 2.0);

  auto lines = t.ReportLines();
  ASSERT_EQ(lines.size(), 3u);
  // 6 ms is the average over the one frame with GS draws; over both frames it is (6 + 2) / 2 = 4
  // ms.
  EXPECT_EQ(lines[0].second,
            "GPU time per frame (timestamps): 6.00 ms on average over 1 frames with GS draws (4.00 ms over all 2 "
            "presented), slowest 6.00 ms");
  // Sections come slowest first and are averaged over frames with GS draws. Frame 2's output pass
  // of 2 ms is therefore left out and the figure stays at 0.50 ms.
  EXPECT_EQ(lines[1].second,
            "GPU time per frame with GS draws by section (ms, sections per frame): draws 4.50 ms (3.0), texture work "
            "1.00 ms (1.0), output pass 0.50 ms (1.0)");
  EXPECT_EQ(lines[2].second,
            "GPU time of the draws by target (per frame with GS draws): FBP 0x20 FBW 0 32-bit 4.00 ms (2.0 passes, "
            "12.0 draws), FBP 0x40 FBW 10 CT16 0.50 ms (1.0 passes, 1.0 draws)");
}

// Nine targets in one frame: the report names the eight slowest, slowest
// first, whatever their keys' order, each with its format's name (16-bit
// for a class other than CT16 and CT16S); the fastest is left out.
TEST(GpuTiming, TheReportNamesTheEightSlowestTargets) {
  GpuTimer t;
  t.ConfigureForTesting(1000.0, ~0ull, true);  // 1 tick = 1 microsecond
  // The keys probe the borders between the fields: (63 << 9) | 0x1FF fills all 15 bits below the
  // format class and must still be 32-bit, while 1 << 15 is class 1 with FBP and FBW both 0.
  const struct {
    uint32_t key, draws;
    uint64_t microseconds;
  } passes[] = {
      {0x001, 1, 500},
      {0x002, 2, 5000},
      {(10u << 15) | 0x003, 3, 7000},
      {1u << 15, 5, 3000},  // 0x8000: the first key past the 32-bit ones
      {(2u << 15) | (8u << 9) | 0x006, 6, 9000},
      {0x007, 7, 1000},
      {(63u << 9) | 0x1FF, 8, 2000},
      {0x008, 9, 4000},
      {0x009, 10, 6000},
  };
  GpuTimer::Slot s;
  s.has_gs_draws = true;
  s.sections = {kGpuFrameStartSection};
  s.labels = {{0, 0}};
  std::vector<uint64_t> results{0};
  for (const auto& p : passes) {
    s.sections.push_back(kSectionDraws);
    s.labels.push_back({p.key, p.draws});
    // Stamps are a running sum, so each pass lasts exactly its own microseconds: 0, 500, 5500,
    // 12500 and so on.
    results.push_back(results.back() + p.microseconds);
  }
  s.count = static_cast<uint32_t>(results.size());
  t.Accumulate(s, results.data());
  const auto lines = t.ReportLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].second,
            "GPU time of the draws by target (per frame with GS draws): "
            "FBP 0x6 FBW 8 CT16 9.00 ms (1.0 passes, 6.0 draws), "
            "FBP 0x3 FBW 0 CT16S 7.00 ms (1.0 passes, 3.0 draws), "
            "FBP 0x9 FBW 0 32-bit 6.00 ms (1.0 passes, 10.0 draws), "
            "FBP 0x2 FBW 0 32-bit 5.00 ms (1.0 passes, 2.0 draws), "
            "FBP 0x8 FBW 0 32-bit 4.00 ms (1.0 passes, 9.0 draws), "
            "FBP 0x0 FBW 0 16-bit 3.00 ms (1.0 passes, 5.0 draws), "
            "FBP 0x1FF FBW 63 32-bit 2.00 ms (1.0 passes, 8.0 draws), "
            "FBP 0x7 FBW 0 32-bit 1.00 ms (1.0 passes, 7.0 draws)");
}

// Without section timing, or without a frame with GS draws, the report is
// the frame line alone; without GS draws n = 1 in the averages.
TEST(GpuTiming, WithoutSectionTimingOrGsDrawsOnlyTheFrameLine) {
  EXPECT_TRUE(GpuTimer().ReportLines().empty());  // nothing resolved: no output
  const struct {
    bool section_timing, gs_draws;
    const char* line;
  } cases[] = {
      {false, false,
       "GPU time per frame (timestamps): 0.00 ms on average over 0 frames with GS draws (3.00 ms over all 1 "
       "presented), slowest 3.00 ms"},
      {false, true,
       "GPU time per frame (timestamps): 3.00 ms on average over 1 frames with GS draws (3.00 ms over all 1 "
       "presented), slowest 3.00 ms"},
      {true, false,
       "GPU time per frame (timestamps): 0.00 ms on average over 0 frames with GS draws (3.00 ms over all 1 "
       "presented), slowest 3.00 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "section timing " << c.section_timing << ", GS draws " << c.gs_draws);
    GpuTimer t;
    // One tick is 1 ns, so the last stamp of 3,000,000 is 3 ms. The three cases feed the same
    // sections and stamps, a labelled draw section among them, so the two flags alone decide what
    // is reported.
    t.ConfigureForTesting(1.0, ~0ull, c.section_timing);
    GpuTimer::Slot s;
    s.has_gs_draws = c.gs_draws;
    s.sections = {kGpuFrameStartSection, kSectionDraws, kSectionOutputPass};
    s.labels = {{0, 0}, {0x20, 4}, {0, 0}};
    s.count = 3;
    const uint64_t r[] = {0, 1000000, 3000000};
    t.Accumulate(s, r);
    const auto lines = t.ReportLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, c.line);
  }
  // 12 is the last section with a name. The indexes just past either end must give "?" and not
  // read outside the names.
  EXPECT_STREQ(GpuSectionName(12), "output pass");
  EXPECT_STREQ(GpuSectionName(13), "?");
  EXPECT_STREQ(GpuSectionName(-1), "?");
}

TEST(RendererStatistics, ReportLines) {
  RendererStats s;
  // A fence wait also counts one presented frame. This call and the later one of 3.0 make the 2
  // frames and the (1 + 3) / 2 = 2.00 ms of the last line.
  s.AddFenceWait(1.0);
  EXPECT_TRUE(s.ReportLines().empty());  // no frame with GS draws: no lines

  // GS processing time gathers here until a frame is recorded. AddGsFrame then adds it to gs_ms
  // and sets it back to 0, so that it is not counted again for the next frame.
  s.gs_accumulator_ms = 3.0;
  GsTextureCounters tc;
  tc.textures_drawn = 10;
  tc.gpu_decoded = 2;
  tc.cpu_uploaded = 1;
  tc.memory_updates = 4;
  tc.bytes_uploaded = 4096;
  s.AddGsFrame(2.0, tc);
  EXPECT_DOUBLE_EQ(s.gs_ms, 3.0);
  EXPECT_DOUBLE_EQ(s.gs_accumulator_ms, 0.0);
  GsDrawStats ds;
  ds.render_passes = 3;
  ds.barriers = 5;
  ds.copies = 3;
  // The totals agree with the counts by kind below: 1 + 1 + 1 copies, and 0.25 + 0.50 + 1.50 =
  // 2.25 Mpixels.
  ds.copied_pixels = 2250000;
  ds.draw_calls = 40;
  ds.pipeline_binds = 6;
  ds.parameter_updates = 7;
  ds.texture_binds = 8;
  ds.depth_state_changes = 9;
  ds.copies_by_kind[0] = 1;  // kind 0 has its name too
  ds.pixels_by_kind[0] = 250000;
  ds.copies_by_kind[1] = 1;
  ds.pixels_by_kind[1] = 500000;
  // Kinds 2 to 5 stay at zero and must not appear in the line, which names just the kinds that had
  // copies.
  ds.copies_by_kind[6] = 1;
  ds.pixels_by_kind[6] = 1500000;
  s.AddDrawStats(ds);
  s.AddFenceWait(3.0);

  auto lines = s.ReportLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].second,
            "1 frames drawn; per frame on average: GS processing 3.00 ms, recording 2.00 ms, 10.0 textures drawn, 2.00 "
            "decoded on the GPU, 1.00 uploaded from the CPU, 4.00 GPU memory updates, 4 KiB uploaded");
  EXPECT_EQ(lines[1].second,
            "GPU work per frame on average: 3.0 render passes, 5.0 pipeline barriers, 3.0 frame-buffer copies (2.25 "
            "Mpixels)");
  EXPECT_EQ(lines[2].second,
            "draw state per frame on average: 40.0 draw calls, 6.0 pipeline binds, 9.0 depth state changes, 7.0 "
            "parameter updates, 8.0 texture binds");
  EXPECT_EQ(lines[3].second,
            "frame-buffer copies per frame by kind: frame as texture 1.0 (0.25 Mpixels), field copy 1.0 (0.50 Mpixels), "
            "anti-aliasing 1.0 (1.50 Mpixels)");
  EXPECT_EQ(lines[4].second, "2 frames presented; waiting for the GPU 2.00 ms per frame on average");

  // The line on blended copies appears once there is something to count. It goes in before the
  // line on presented frames, which moves from index 4 to 5.
  s.blended_processed = 3;
  s.blended_reused = 4;
  lines = s.ReportLines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4].second, "blended copies: 3 processed, 4 reused from the copy before (new vertices)");
}

TEST(RendererSettings, ScaleLimitsAndVsyncChange) {
  Renderer r;  // settings are taken without a device
  struct Case {
    int32_t in, want;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {3, 3}, {8, 8}, {9, 8}, {1000, 8}};
  platform::PresentationSettings p;
  for (const auto& c : cases) {
    p.internal_scale = c.in;
    r.ApplySettings(p);
    // The limits are 1 and 8. The movie factor and the published size must follow the limited
    // value, not the requested one, or they would disagree with the size actually rendered.
    EXPECT_EQ(r.internal_scale(), c.want) << c.in;
    EXPECT_EQ(r.movie_upscale_factor(), c.want) << c.in;
    EXPECT_EQ(r.published_render_size().internal_scale, c.want) << c.in;
  }
  // Scale changes alone must not ask for a new swapchain. A V-sync change does, because Vulkan
  // fixes the present mode when the swapchain is created.
  EXPECT_FALSE(r.swapchain_out_of_date());
  p.vsync = !p.vsync;
  r.ApplySettings(p);
  EXPECT_TRUE(r.swapchain_out_of_date());
  EXPECT_EQ(r.presentation(), p);

  // A locked movie factor stays when the scale changes.
  r.SetMovieUpscaleOverride(0);
  // The factor was 8 from the last case. An override of 0 is raised to 1, the smallest factor, and
  // then holds against the scale of 4 set below.
  EXPECT_EQ(r.movie_upscale_factor(), 1);
  p.internal_scale = 4;
  r.ApplySettings(p);
  EXPECT_EQ(r.internal_scale(), 4);
  EXPECT_EQ(r.movie_upscale_factor(), 1);
}

// One GIF tag in PACKED mode: PRIM = sprite, two XYZ2 vertices.
std::vector<uint8_t> SpritePacket() {
  // 48 bytes are three quadwords: the tag and one for each vertex. Whatever is not written below
  // stays 0, Z included.
  std::vector<uint8_t> b(48, 0);
  auto put64 = [&](size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const uint64_t tag = 1u /*NLOOP*/ | (1ull << 15) /*EOP*/ | (1ull << 46) /*PRE*/ | (6ull << 47) /*sprite*/ |
                       (2ull << 60) /*NREG*/;
  put64(0, tag);
  // Each register takes 4 bits and 5 is XYZ2. With NLOOP 1 and NREG 2, the tag covers exactly the
  // two quadwords that follow.
  put64(8, 0x55);  // XYZ2, XYZ2
  // X is in the low 32 bits and Y in the high 32, both with 4 fraction bits, so 100 is stored as
  // 1600. The sprite runs from (100, 50) to (300, 200).
  put64(16, (100ull << 4) | ((50ull << 4) << 32));
  put64(32, (300ull << 4) | ((200ull << 4) << 32));
  return b;
}

TEST(RendererFrameInputs, PacketBuffersComeBackForReuseAndMovieFramesSwap) {
  Renderer r;
  std::vector<std::vector<uint8_t>> lists(6, std::vector<uint8_t>(64, 7));
  std::vector<MarkList> marks(2);
  std::vector<std::vector<uint8_t>> recycled(1);
  r.ProcessPacketLists(lists, marks, recycled);
  EXPECT_TRUE(lists.empty());
  EXPECT_TRUE(marks.empty());
  ASSERT_EQ(recycled.size(), 4u);  // at most 4, the first lists first
  // The loop starts at 1 because entry 0 is the empty buffer the caller already had, which has no
  // storage. It counts towards the limit of 4, so three of the six lists are kept.
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(recycled[i].empty());
    EXPECT_GE(recycled[i].capacity(), 64u);  // storage kept for the game thread
  }

  // The lists went through the GS emulation: a sprite packet becomes a draw in
  // the frame's draw list, and its marks are consumed with it.
  std::vector<std::vector<uint8_t>> sprite(1, SpritePacket());
  std::vector<MarkList> sprite_marks(1);
  sprite_marks[0].push_back(gs::GifSideRecord{});
  sprite_marks[0][0].kind = 1;  // a view mark at the list's start
  r.ProcessPacketLists(sprite, sprite_marks, recycled);
  ASSERT_GE(r.frame_draws().draws.size(), 2u);  // the mark draw, then the sprite
  // The mark's draw brings no vertices; these two are the sprite's corners.
  EXPECT_EQ(r.frame_draws().vertices.size(), 2u);
  EXPECT_GT(r.gs_state().ParsedLists(), 0u);

  std::vector<uint8_t> pixels(16, 1);
  r.SetMovieFrame(5, 0x100000, 16, 2, 2, pixels);
  EXPECT_TRUE(pixels.empty());  // swapped with the renderer's empty buffer
  std::vector<uint8_t> again(16, 2);
  r.SetMovieFrame(5, 0x100000, 16, 2, 2, again);  // same id: not taken
  EXPECT_EQ(again.size(), 16u);
  std::vector<uint8_t> next(16, 3);
  r.SetMovieFrame(6, 0x100000, 16, 2, 2, next);
  // The bytes are the 1s of frame 5 and not the 2s, which confirms that the repeated id above left
  // the renderer's buffer alone.
  EXPECT_EQ(next, std::vector<uint8_t>(16, 1));  // the previous frame's bytes come back
  std::vector<uint8_t> none;
  int32_t w = 0, h = 0;
  EXPECT_FALSE(r.ReadbackMovieFrame(none, w, h));  // nothing upscaled
}

// A gouraud triangle strip of 4 vertices moved right by `dx` pixels; a TCC
// bit in TEX0 changes the list's structure (not only its vertices).
std::vector<uint8_t> BlendedStrip(uint32_t dx, bool tcc = false) {
  test::GifBuilder b;
  b.SetRegisters({{gs::kRegPrim, test::GsPrim(4, 1)},
                  {gs::kRegTex0_1, test::GsTex0(0x2000, 1, gs::kPsmCt32, 4, 4, tcc ? 1 : 0, 0)}});
  b.Tag(4, test::kGifPacked, {test::kGifRgbaq, test::kGifXyzf2});
  const uint32_t xs[4] = {0, 0, 32, 32}, ys[4] = {0, 32, 0, 32};
  for (int i = 0; i < 4; ++i) {
    // The red value depends on dx and on the vertex, so a moved strip differs in colour as well as
    // position. Reuse that updated positions alone would fail the comparison.
    b.PackedRgbaq(static_cast<uint8_t>(0x40 + dx + i), 0x40, 0x20, 0x80);
    b.PackedXyzf((xs[i] + dx) * 16, ys[i] * 16, 1000, 0);
  }
  return b.bytes();
}

std::vector<uint8_t> GsSetUpList() {
  test::GifBuilder b;
  // FBW counts in units of 64 pixels, so 10 is 640, the width the scissor covers. The list sets
  // registers and draws nothing.
  b.SetRegisters({{gs::kRegFrame1, test::GsFrame(0, 10, gs::kPsmCt32)},
                  {gs::kRegScissor1, test::GsScissor(0, 639, 0, 447)},
                  {gs::kRegXyOffset1, 0}});
  return b.bytes();
}

TEST(RendererFrameInputs, BlendedListsOfOneGenerationReuseTheCachedDraws) {
  Renderer r;
  std::vector<std::vector<uint8_t>> recycled;
  auto real_lists = [&](std::vector<uint8_t> bytes) {
    std::vector<std::vector<uint8_t>> lists(1, std::move(bytes));
    std::vector<MarkList> marks;
    r.ProcessPacketLists(lists, marks, recycled);
  };
  real_lists(GsSetUpList());
  // What a full parse of each list gives, on a GS state of its own that
  // parsed the same lists in the same order.
  gs::GsState reference;
  auto parse = [&](const std::vector<uint8_t>& bytes) {
    reference.ProcessGifPackets(bytes.data(), bytes.size());
    gs::DrawList list;
    reference.TakeDraws(list);
    return list;
  };
  // The result is dropped on purpose: the call is there for the registers it leaves in the
  // reference state, which the strips do not set themselves.
  parse(GsSetUpList());

  struct Case {
    const char* name;
    uint32_t dx;
    bool tcc;
    uint64_t generation;
    bool real_list_before;  // a tick's own list processed first
    uint64_t processed, reused;
  } cases[] = {
      {"first blended list", 0, false, 1, false, 1, 0},
      {"moved vertices, same generation", 7, false, 1, false, 1, 1},
      {"moved again", 3, false, 1, false, 1, 2},
      {"new generation", 5, false, 2, false, 2, 2},
      {"other structure, same generation", 5, true, 2, false, 3, 2},
      {"same generation after a real list", 9, true, 2, true, 4, 2},
      {"and then reused again", 2, true, 2, false, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Any real list makes the cached draws unusable, even with the same generation and structure,
    // since it may have changed the registers they were built from. Both GS states get the list,
    // to stay in step.
    if (c.real_list_before) {
      real_lists(GsSetUpList());
      parse(GsSetUpList());
    }
    const std::vector<uint8_t> bytes = BlendedStrip(c.dx, c.tcc);
    // Nothing takes the draws between the cases, so the renderer's list keeps growing. These sizes
    // mark where this case's part begins.
    const size_t draws_before = r.frame_draws().draws.size();
    const size_t vertices_before = r.frame_draws().vertices.size();
    r.ProcessInterpolatedPackets(bytes, {}, c.generation);
    EXPECT_EQ(r.stats().blended_processed, c.processed);
    EXPECT_EQ(r.stats().blended_reused, c.reused);

    const gs::DrawList want = parse(bytes);
    const gs::DrawList& got = r.frame_draws();
    // A reused list must append as many draws and vertices as a full parse would; reuse saves the
    // processing, not the output.
    ASSERT_EQ(got.draws.size() - draws_before, want.draws.size());
    ASSERT_EQ(got.vertices.size() - vertices_before, want.vertices.size());
    ASSERT_FALSE(want.vertices.empty());
    // The reference list is emptied for each parse and counts its vertices from 0. In the
    // renderer's list the same draw must be shifted by the vertices that were there before.
    for (size_t i = 0; i < want.draws.size(); ++i)
      EXPECT_EQ(got.draws[draws_before + i].first_vertex, want.draws[i].first_vertex + vertices_before);
    for (size_t i = 0; i < want.vertices.size(); ++i)
      EXPECT_TRUE(gs::VertexRecordsEqual(got.vertices[vertices_before + i], want.vertices[i])) << "vertex " << i;
  }
  EXPECT_GT(r.stats().gs_accumulator_ms, 0.0);
}

FrameJob JobWithFrame(uint64_t frame) {
  FrameJob j;
  j.frame_number = frame;
  j.ticks.resize(1);
  j.ticks[0].packet_lists.assign(2, std::vector<uint8_t>(8, 1));
  return j;
}

TEST(RenderWorkerTest, StopBeforeStartGivesADefaultJob) {
  RenderWorker w;
  FrameJob j = w.Stop();
  EXPECT_EQ(j.aspect_x, 4);
  EXPECT_EQ(j.aspect_y, 3);
  EXPECT_TRUE(j.ticks.empty());
  EXPECT_FALSE(j.movie.has_value());
  EXPECT_FALSE(j.gpu_lost);
  EXPECT_EQ(j.frame_number, 0u);
}

TEST(RenderWorkerTest, SubmitHandsBackThePreviousJobAfterItRan) {
  RenderWorker w;
  std::atomic<int> running{0};
  std::atomic<bool> release{false};
  // A plain vector is enough: the worker thread writes it, and the test reads it after Stop has
  // ended that thread.
  std::vector<uint64_t> seen;
  w.Start([&](FrameJob& job) {
    running = 1;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seen.push_back(job.frame_number);
    // A lost device is reported in the job itself, so the submitting thread learns of it from the
    // job that its next Submit returns.
    job.gpu_lost = job.frame_number == 1;
    if (job.gpu_lost) job.gpu_lost_reason = "vkQueueSubmit: VK_ERROR_DEVICE_LOST";
    for (auto& t : job.ticks)
      for (auto& l : t.packet_lists) job.spare_buffers.push_back(std::move(l));
    job.ticks.clear();
  });
  w.Start([&](FrameJob&) { seen.push_back(999); });  // ignored

  FrameJob first = JobWithFrame(1);
  // Submit exchanges jobs: it takes this one and returns the one that ran before. The first call
  // has none to return, so the default job with frame number 0 comes back.
  FrameJob back = w.Submit(first);
  EXPECT_TRUE(first.ticks.empty());  // moved into the worker
  EXPECT_EQ(back.frame_number, 0u);  // the default job

  while (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> submitted{false};
  FrameJob result;
  // The second Submit has to wait for job 1, which is held until release is set, so it needs a
  // thread of its own; called here it would never return.
  std::thread main_thread([&] {
    FrameJob second = JobWithFrame(2);
    result = w.Submit(second);
    submitted = true;
  });
  // Gives a Submit that does not wait the time to return and be noticed. A thread that starts late
  // cannot make the check below fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(submitted);  // waits while job 1 runs
  // Must come before the join, or the worker, the submitting thread and this one would wait for
  // each other. It stays true, so job 2 runs straight through.
  release = true;
  main_thread.join();
  EXPECT_EQ(result.frame_number, 1u);
  EXPECT_TRUE(result.gpu_lost);
  EXPECT_EQ(result.gpu_lost_reason, "vkQueueSubmit: VK_ERROR_DEVICE_LOST");
  // The two packet lists from JobWithFrame, handed back so that their storage can be used again.
  EXPECT_EQ(result.spare_buffers.size(), 2u);

  // Stop right after a submit: job 2 runs before the thread ends, and comes back.
  FrameJob last = w.Stop();
  EXPECT_EQ(last.frame_number, 2u);
  EXPECT_FALSE(last.gpu_lost);
  // Both jobs ran once and in order, and without a 999 the callback of the second Start never ran.
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2}));
}

TEST(FrameJobTest, MovingLeavesTheSourceEmpty) {
  FrameJob a = JobWithFrame(7);
  a.movie = MovieFrame{3, 0x1000, 4, 1, 1, {1, 2, 3, 4}};
  a.presentation = platform::PresentationSettings{};
  a.spare_buffers.resize(2);
  a.interpolation_records.resize(1);
  // A default move would not pass: a std::optional that was moved from still has a value. The
  // movie and presentation members must be reset in the source, or a job reused after the move
  // would deliver them again.
  FrameJob b(std::move(a));
  EXPECT_EQ(b.frame_number, 7u);
  ASSERT_TRUE(b.movie.has_value());
  EXPECT_EQ(b.movie->pixels.size(), 4u);
  EXPECT_TRUE(b.presentation.has_value());
  EXPECT_TRUE(a.ticks.empty());
  EXPECT_FALSE(a.movie.has_value());
  EXPECT_FALSE(a.presentation.has_value());
  EXPECT_TRUE(a.spare_buffers.empty());
  EXPECT_TRUE(a.interpolation_records.empty());
}

}  // namespace
}  // namespace render_logic_test
}  // namespace tavo::render
