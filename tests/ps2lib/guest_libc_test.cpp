/*
 * Checks the guest's C library functions: heap, printf family, random numbers, strings, and the
 * start-up run of global constructors. A case writes its input into guest memory at fixed
 * addresses, calls the function with guest addresses, and compares the result and the bytes or
 * words left behind. Printf arguments travel as a list of 64-bit words, from which each conversion
 * takes what it needs. The heap and the log belong to the whole process, so the heap case must
 * give back all it takes, and log checks use differences or allow for earlier lines.
 */
#include "guest_libc.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "session_log.h"
#include "translated_registry.h"

namespace guest_libc_test {

using namespace tavo::sce;

namespace {

constexpr std::uint32_t kFormat = 0x10000;
constexpr std::uint32_t kText = 0x20000;
constexpr std::uint32_t kDest = 0x30000;
constexpr std::uint32_t kReentRecord = 0x50000;

// A floating-point argument is passed as the raw bits of the double in one 64-bit word.
std::uint64_t DoubleWord(double d) { return std::bit_cast<std::uint64_t>(d); }

class GuestLibc : public tavo::test::GuestMemoryFixture {
 protected:
  // An empty list goes in as a null pointer with count 0, so missing arguments must be recognised
  // by the count before a word is read.
  std::string Format(const std::string& format, const std::vector<std::uint64_t>& words) {
    WriteString(kFormat, format);
    return FormatGuestPrintf(kFormat, words.empty() ? nullptr : words.data(), static_cast<std::uint32_t>(words.size()));
  }
};

}  // namespace

// The heap is process-wide and never reset: this test leaves it as it found it.
TEST_F(GuestLibc, HeapAllocatesFirstFitAndCoalesces) {
  GuestHeap& heap = GuestHeap::Instance();
  // The exact addresses below hold only for an untouched heap with a single free block, so
  // anything else stops the test.
  ASSERT_TRUE(heap.allocated.empty());
  ASSERT_EQ(heap.free_blocks.size(), 1u);

  const std::uint32_t a = tavo::sce::malloc(0);
  EXPECT_EQ(a, 0x4CC760u);
  // A block starts 8 bytes before the returned address, here at 0x4CC758, and the word 4 bytes
  // before it holds the block size with bit 0 set: 16 | 1 = 0x11. The free space then begins 16
  // bytes on, at 0x4CC768.
  EXPECT_EQ(ReadU32(0x4CC75C), 0x11u);
  EXPECT_EQ(heap.free_blocks, (std::map<std::uint32_t, std::uint32_t>{{0x4CC768, 0x1A318A0}}));
  struct Size {
    std::uint32_t request, block;
  };
  std::vector<std::uint32_t> more;
  // The block is the request plus 4 bytes, rounded up to 16: 12 + 4 fits 16, 13 + 4 = 17 needs 32,
  // 28 + 4 fits 32, and 29 + 4 = 33 needs 48.
  for (const Size s : {Size{12, 16}, Size{13, 32}, Size{28, 32}, Size{29, 48}}) {
    const std::uint32_t p = tavo::sce::malloc(s.request);
    EXPECT_EQ(p % 16, 0u);
    EXPECT_EQ(heap.allocated.at(p - 8), s.block) << s.request;
    EXPECT_EQ(ReadU32(p - 4), s.block | 1u);
    more.push_back(p);
  }
  EXPECT_EQ(tavo::sce::malloc(0x7FFFFFF1), 0u);
  EXPECT_EQ(tavo::sce::malloc(0x7FFFFFF0), 0u);  // larger than the heap

  // Free the middle, then the first: one free entry covers both.
  const std::uint32_t b = more[1], c = more[2];
  tavo::sce::free(b);
  tavo::sce::free(more[0]);
  EXPECT_EQ(heap.free_blocks.count(more[0] - 8), 1u);
  EXPECT_EQ(heap.free_blocks.at(more[0] - 8), 16u + 32u);
  // First fit: the lowest free block that fits, not the latest freed.
  tavo::sce::free(c);
  // Needs a 32-byte block. The 16 bytes first held by more[0] would be too small alone, so getting
  // that address back also depends on the merge with its neighbours.
  const std::uint32_t again = tavo::sce::malloc(20);
  EXPECT_EQ(again, more[0]);

  const int before = tavo::test::CountLogLines("not a malloc block");
  tavo::sce::free(again + 8);  // inside a block
  // b now lies 16 bytes into the block just handed out again, so its address no longer starts an
  // allocated block.
  tavo::sce::free(b);          // already freed
  EXPECT_EQ(tavo::test::CountLogLines("not a malloc block") - before, 2);
  char line[48];
  std::snprintf(line, sizeof line, "free(0x%08X): not a malloc block", b);
  EXPECT_GE(tavo::test::CountLogLines(line), 1);

  tavo::sce::free(0);
  tavo::sce::free(again);
  tavo::sce::free(more[3]);
  tavo::sce::free(a);
  EXPECT_TRUE(heap.allocated.empty());
  // Merging in both directions must leave one block with the original start and size; otherwise a
  // repeat in the same process fails at its first checks.
  EXPECT_EQ(heap.free_blocks, (std::map<std::uint32_t, std::uint32_t>{{kGuestHeapStart, kGuestHeapSize}}));
}

TEST_F(GuestLibc, PrintfConversions) {
  WriteString(kText, "guest text");
  std::string long_text(600, 'x');
  WriteString(kText + 0x1000, long_text);
  struct Case {
    std::string format;
    std::vector<std::uint64_t> words;
    std::string text;
  };
  // Without ll or lq an integer uses the low 32 bits of its word: 0xFFFFFFFF gives -1 for %d but
  // 4294967295 for %lld. %c keeps the low byte, so 0x141 prints A. A width of -4 from '*'
  // left-justifies in 4 columns. An unknown conversion is copied through, and one cut off by the
  // end of the format gives nothing.
  const Case cases[] = {
      {"%d", {0x00000000FFFFFFFFull}, "-1"},
      {"%lld", {0x00000000FFFFFFFFull}, "4294967295"},
      {"%u", {0xFFFFFFFF80000000ull}, "2147483648"},
      {"%x/%X/%o", {0xABCDEF12345ull, 255, 8}, "def12345/FF/10"},
      {"%llx", {0xABCDEF12345ull}, "abcdef12345"},
      {"%hd %ld %qd %lqd", {0xFFFFFFFFull, 5, 0xFFFFFFFFull, 0xFFFFFFFFull}, "-1 5 -1 4294967295"},
      {"%5.2f", {DoubleWord(3.14159)}, " 3.14"},
      {"%e|%G", {DoubleWord(1500.0), DoubleWord(0.0001)}, "1.500000e+03|0.0001"},
      {"%*d|", {static_cast<std::uint64_t>(-4), 7}, "7   |"},
      {"%.*s", {3, kText}, "gue"},
      {"%-12s|%c", {kText, 0x141}, "guest text  |A"},
      {"%p", {0x1234ABCDull | (7ull << 32)}, "0x1234abcd"},
      {"%08.3f", {DoubleWord(-2.5)}, "-002.500"},
      {"100%%", {}, "100%"},
      {"%y", {}, "%y"},
      {"%-5%", {}, "%"},
      {"abc%", {}, "abc"},
      {"abc%-8", {}, "abc"},
      {"%d %d %s|", {9}, "9 0 |"},  // missing arguments read as 0
      {"%s", {kText + 0x1000}, std::string(511, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.words), c.text) << c.format;
}

// Widths and precisions up to 0x7FFFFFFF (from '*' arguments or the format's digits): the first 511 characters
// are those of the whole formatting, found without formatting gigabytes.
TEST_F(GuestLibc, PrintfHugeWidthsAndPrecisionsKeepTheVisibleText) {
  WriteString(kText, std::string(600, 'x'));
  constexpr std::uint64_t kMax = 0x7FFFFFFF;
  constexpr std::uint64_t kBig = 0x70000000;
  auto neg = [](std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)); };
  const std::string spaces(511, ' '), zeros(511, '0');
  struct Case {
    std::string format;
    std::vector<std::uint64_t> words;
    std::string text;
  };
  // The 511 limit applies to one conversion, so the | after it still appears as character 512.
  // With width kBig + 100 and precision kBig, 100 spaces come first and 411 zeros fill the rest.
  // Precision kMax - 15 leaves room for sign, point and exponent within INT_MAX, while kMax does
  // not. In "%.*9d" the argument's digits run on into the 9: 2147483649, just above INT_MAX.
  const Case cases[] = {
      {"%*d|", {kMax, 7}, spaces + "|"},
      {"%-*d|", {kMax, 7}, "7" + spaces.substr(1) + "|"},
      {"%*d|", {neg(-0x7FFFFFFF), 7}, "7" + spaces.substr(1) + "|"},  // a negative '*' width left-justifies
      {"%0*d|", {kMax, neg(-7)}, "-" + zeros.substr(1) + "|"},
      {"%2147483647d|", {7}, spaces + "|"},
      {"%*c|", {kMax, 'A'}, spaces + "|"},
      {"%.*d|", {kMax, 7}, zeros + "|"},
      {"%#.*x|", {kBig, 0xAB}, "0x" + zeros.substr(2) + "|"},
      // The padding before a long text shows as far as it goes.
      {"%*.*d|", {kBig + 100, kBig, 7}, std::string(100, ' ') + zeros.substr(100) + "|"},
      {"%.*f|", {kMax - 15, DoubleWord(1.5)}, "1.5" + zeros.substr(3) + "|"},
      {"%.*e|", {kMax - 15, DoubleWord(-1.5)}, "-1.5" + zeros.substr(4) + "|"},
      {"%*.*f|", {kMax, kMax - 255, DoubleWord(1.5)}, std::string(253, ' ') + "1.5" + zeros.substr(256) + "|"},
      // Texts whose length stops growing with the precision keep their padding.
      {"%*.*f|", {300, kMax, DoubleWord(INFINITY)}, std::string(297, ' ') + "inf|"},
      {"%.*g|", {kMax, DoubleWord(0.1)}, "0.1000000000000000055511151231257827021181583404541015625|"},
      {"%-*.*g|", {100, kMax, DoubleWord(0.5)}, "0.5" + std::string(97, ' ') + "|"},
      {"%#.*g|", {kMax - 15, DoubleWord(0.5)}, "0.5" + zeros.substr(3) + "|"},
      {"%*.*s|", {700, kMax, kText}, std::string(100, ' ') + std::string(411, 'x') + "|"},
      {"%-*.*s|", {kMax, kMax, kText}, std::string(511, 'x') + "|"},
      // What the host C library refuses (a number above INT_MAX, a result over INT_MAX characters) gives nothing.
      {"%.2147483648s|", {kText}, "|"},
      {"%.*9d|", {214748364, 7}, "|"},
      {"%+.*d|", {kMax, 7}, "|"},
      {"%.*f|", {kMax, DoubleWord(1.5)}, "|"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.words), c.text) << c.format;
}

// Just above the bound where bounding starts, the host can still format in full: both agree.
TEST_F(GuestLibc, PrintfBoundedFormattingMatchesTheHostJustAboveTheBound) {
  struct Spec {
    const char* guest;
    const char* host;
    std::uint64_t value;
  };
  // The integer values go to the host as long long, hence the added ll. They are sign-extended
  // from 32 bits first, so an octal value with bit 31 set would not match the guest's 32-bit view.
  const Spec specs[] = {
      {"%*.*d", "%*.*lld", 0xFFFFFF85},  // -123
      {"%#*.*o", "%#*.*llo", 0777},
      {"%+0*.*f", "%+0*.*f", DoubleWord(-2.0 / 3.0)},
      {"%*.*e", "%*.*e", DoubleWord(6.02e23)},
      {"% *.*g", "% *.*g", DoubleWord(1e-300)},
      {"%#*.*G", "%#*.*G", DoubleWord(0.999999)},
      {"%*.*f", "%*.*f", DoubleWord(NAN)},
  };
  struct Size {
    int width, precision;
  };
  // The pairs move the edge between padding and digits. For -123 at 4400 and 4200, the sign and
  // 4200 digits leave 199 spaces, so the visible 511 characters hold both; at 5000 and 4200 they
  // are all spaces.
  const Size sizes[] = {{5000, 4200}, {4400, 4200}, {-5000, 4300}, {9000, 10}, {100, 6000}, {6300, 6000}, {0, 0}};
  std::vector<char> host(1 << 16);
  for (const Spec& spec : specs) {
    for (const Size size : sizes) {
      const std::uint64_t words[] = {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.precision),
                                     spec.value};
      WriteString(kFormat, spec.guest);
      const std::string got = FormatGuestPrintf(kFormat, words, 3);
      int n;
      if (std::string_view(spec.host).ends_with('d') || std::string_view(spec.host).ends_with('o'))
        n = std::snprintf(host.data(), host.size(), spec.host, size.width, size.precision,
                          static_cast<long long>(static_cast<std::int32_t>(spec.value)));
      else
        n = std::snprintf(host.data(), host.size(), spec.host, size.width, size.precision,
                          std::bit_cast<double>(spec.value));
      ASSERT_GT(n, 0);
      // snprintf returns the full length even when it cuts, so this proves the reference text is
      // complete.
      ASSERT_LT(static_cast<std::size_t>(n), host.size());
      EXPECT_EQ(got, std::string(host.data(), std::min(n, 511)))
          << spec.guest << " width " << size.width << " precision " << size.precision;
    }
  }
}

TEST_F(GuestLibc, PrintfLogsEachFormatAddressOnceAndSprintfWritesTheText) {
  constexpr std::uint32_t kOnce = 0x12340;
  WriteString(kOnce, "done\r\n");
  // The count includes the \r\n that the log line leaves out: 4 + 2 = 6.
  EXPECT_EQ(printf(kOnce, nullptr, 0), 6u);
  EXPECT_EQ(printf(kOnce, nullptr, 0), 6u);
  EXPECT_EQ(tavo::test::CountLogLinesEver("printf: done"), 1);
  // The process's one line may be far back in the ring when the test repeats.
  int trimmed = 0;
  for (const auto& line : tavo::platform::RecentLogLines(tavo::platform::kLogRingLines))
    if (line.ends_with("printf: done")) ++trimmed;
  EXPECT_EQ(trimmed, 1) << "the line break is trimmed";

  WriteString(kFormat, "%s-%03d");
  WriteString(kText, "SAVE");
  const std::uint64_t words[] = {kText, 7};
  Memory().Fill(kDest, 0xEE, 16);
  EXPECT_EQ(FormatGuestString(kDest, kFormat, words, 2), 8u);
  // SAVE-007 is 8 characters; the zero after it is the terminator, and the surviving 0xEE shows
  // that nothing further was written.
  EXPECT_EQ(ReadBytes(kDest, 10), (std::vector<std::uint8_t>{'S', 'A', 'V', 'E', '-', '0', '0', '7', 0, 0xEE}));
}

TEST_F(GuestLibc, RandomIsTheLinearCongruentialGenerator) {
  // The generator finds its record through the pointer stored here and keeps its state 88 bytes
  // into it.
  WriteU32(0x401D74, kReentRecord);
  SeedGuestRandom(1);
  EXPECT_EQ(ReadU32(kReentRecord + 88), 1u);
  EXPECT_EQ(GuestRandom(), 1103527590u);
  // From seed 1 the first step gives 1103515245 + 12345. The state keeps all 32 bits and wraps on
  // overflow, but a call returns only the low 31, so the stored word must be compared unmasked.
  std::uint32_t state = 1103527590u;  // bit 31 of the state was clear
  for (int i = 0; i < 100; ++i) {
    state = state * 1103515245u + 12345u;
    ASSERT_EQ(GuestRandom(), state & 0x7FFFFFFFu);
  }
  EXPECT_EQ(ReadU32(kReentRecord + 88), state);
}

TEST_F(GuestLibc, StringsAndFill) {
  WriteString(kText, "abc");
  WriteString(kText + 0x100, "de");
  EXPECT_EQ(GuestStringLength(kText), 3u);
  EXPECT_EQ(AppendGuestString(kText, kText + 0x100), kText);
  EXPECT_EQ(ReadBytes(kText, 6), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 0}));
  EXPECT_EQ(CopyGuestString(kDest, kText), kDest);
  EXPECT_EQ(CompareGuestStrings(kDest, kText), 0);
  EXPECT_EQ(FindGuestChar(kText, 'd'), kText + 3);
  EXPECT_EQ(FindGuestChar(kText, 0), kText + 5);
  EXPECT_EQ(FindGuestChar(kText, 'z'), 0u);
  WriteString(kText + 0x200, "a");
  // Bytes compare as unsigned: the terminator 0 against 0xFF gives -255, where signed characters
  // would give 1.
  WriteBytes(kText + 0x300, {'a', 0xFF, 0});
  EXPECT_EQ(CompareGuestStrings(kText + 0x200, kText + 0x300), -255);
  EXPECT_EQ(CompareGuestStrings(kText + 0x300, kText + 0x200), 255);
  // Only the low byte of 0x1A5 is used. The sixth byte checked below is the terminator left by the
  // copy above.
  EXPECT_EQ(FillGuestMemory(kDest, 0x1A5, 5), kDest);
  EXPECT_EQ(ReadBytes(kDest, 6), (std::vector<std::uint8_t>{0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0}));
  // The scratchpad is guest memory like RAM.
  WriteString(0x70000100, "pad");
  EXPECT_EQ(GuestStringLength(0x70000100), 3u);
}

namespace {
std::vector<int> g_constructor_calls;
template <int N>
tavo::guest::GuestCallResult* Constructor(tavo::guest::GuestCallResult* r, tavo::guest::GuestCallArgs*) {
  g_constructor_calls.push_back(N);
  return r;
}
}  // namespace

TEST_F(GuestLibc, GlobalConstructorsRunOnceLastFirst) {
  tavo::guest::RegisterTranslatedFunction(0x00F00010, &Constructor<1>, "test_ctor_1");
  tavo::guest::RegisterTranslatedFunction(0x00F00020, &Constructor<2>, "test_ctor_2");
  tavo::guest::RegisterTranslatedFunction(0x00F00030, &Constructor<3>, "test_ctor_3");
  struct Case {
    std::vector<std::uint32_t> list;
    std::vector<int> calls;
  };
  // The first word is the number of entries, run from the last to the first. With 0xFFFFFFFF the
  // entries are counted up to the zero word instead, so the one after the zero never runs.
  const Case cases[] = {
      {{3, 0x00F00010, 0x00F00020, 0x00F00030}, {3, 2, 1}},
      {{0xFFFFFFFF, 0x00F00010, 0x00F00030, 0, 0x00F00020}, {3, 1}},  // ended by a zero word
  };
  for (const auto& c : cases) {
    g_constructor_calls.clear();
    // This guest word marks the constructors as run. Clearing it lets the next case start afresh;
    // the second call below must then add nothing to the list.
    WriteU32(0x4CC56C, 0);
    WriteWords(0x29F308, c.list);
    RunGlobalConstructors();
    RunGlobalConstructors();
    EXPECT_EQ(g_constructor_calls, c.calls);
    EXPECT_NE(ReadU32(0x4CC56C), 0u);
  }
}

}  // namespace guest_libc_test
