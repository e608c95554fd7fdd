#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dma.h"
#include "game_runtime.h"
#include "gs_frame_state.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "sce_runtime.h"
#include "translated_registry.h"
#include "vif_handlers.h"

namespace tavo::sce {
namespace dma_test {
namespace {

using test::CountLogLines;

constexpr std::uint32_t kVif0Base = 0x10008000u, kVif1Base = 0x10009000u, kGifBase = 0x1000A000u;

// A recording VIF1 stand-in: keeps every word with its guest address and,
// like the real emulation, appends to the GIF list it was pointed at (one
// byte per word fed, so marks can be checked against list positions).
struct FedWord {
  std::uint32_t word, address;
  bool operator==(const FedWord&) const = default;
};
std::vector<FedWord> g_fed;
std::vector<std::size_t> g_feed_calls;  // words per call
std::vector<std::uint8_t>* g_gif_out = nullptr;
Vu1CallCapture* g_capture_out = nullptr;
int g_chains_begun = 0;

void BeginChain(std::vector<std::uint8_t>* gif, Vu1CallCapture* capture) {
  g_gif_out = gif;
  g_capture_out = capture;
  ++g_chains_begun;
}
void Feed(const std::uint8_t* data, std::size_t count, std::uint32_t address) {
  g_feed_calls.push_back(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t w;
    std::memcpy(&w, data + 4 * i, 4);
    g_fed.push_back({w, address ? address + 4 * static_cast<std::uint32_t>(i) : 0});
    if (g_gif_out) g_gif_out->push_back(0xEE);
  }
}

// A DMA tag quadword: QWC, ID, ADDR and two VIF words.
std::vector<std::uint32_t> Tag(std::uint32_t qwc, std::uint32_t id, std::uint32_t addr, std::uint32_t vif0 = 0,
                               std::uint32_t vif1 = 0) {
  return {qwc | id << 28, addr, vif0, vif1};
}
enum : std::uint32_t { kRefe = 0, kCnt = 1, kNext = 2, kRef = 3, kRefs = 4, kCall = 5, kRet = 6, kEnd = 7 };

class DmaTest : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    AttachEeRegisters(EeRegisters::Instance(), Memory());
    // The game's channel table: VIF0, VIF1, GIF, then the rest.
    const std::uint32_t bases[10] = {kVif0Base,   kVif1Base,   kGifBase,    0x1000B000u, 0x1000B400u,
                                     0x1000C000u, 0x1000C400u, 0x1000C800u, 0x1000D000u, 0x1000D400u};
    for (int i = 0; i < 10; ++i) WriteU32(kDmaChannelTable + 4 * i, bases[i]);
    SetVifHandlers({BeginChain, Feed, nullptr});
    g_fed.clear();
    g_feed_calls.clear();
    g_gif_out = nullptr;
    g_capture_out = nullptr;
    g_chains_begun = 0;
    GsFrameState& s = State();
    s = GsFrameState{};
    guest::GetViewPacketMarks().previous.clear();
    SceRuntime::Instance().movie_frame_copy = 0;
  }
  void TearDown() override {
    SetVifHandlers({});
    Memory().RemoveHardwareRanges(&EeRegisters::Instance());
    GuestMemoryFixture::TearDown();
  }
  static GsFrameState& State() { return GsFrameState::Instance(); }
  // Writes consecutive quadwords from `address`.
  static void Put(std::uint32_t address, const std::vector<std::vector<std::uint32_t>>& quadwords) {
    for (const auto& q : quadwords) {
      WriteWords(address, q);
      address += 16;
    }
  }
  static std::vector<std::uint32_t> Data(std::uint32_t seed) { return {seed, seed + 1, seed + 2, seed + 3}; }
  static std::vector<std::uint32_t> GifWords() {
    const auto& gif = State().current_gif;
    std::vector<std::uint32_t> words(gif.size() / 4);
    std::memcpy(words.data(), gif.data(), words.size() * 4);
    return words;
  }
};

TEST_F(DmaTest, GifChainAppendsEachRangeInWalkOrder) {
  // cnt(2) -> next(1) to 0x3000 -> ref(1) of 0x4000 -> refs(1) of 0x4010 ->
  // call(1) to 0x5000 [cnt(1), ret(0)] -> refe(1) of 0x4020.
  Put(0x1000, {Tag(2, kCnt, 0), Data(0x10), Data(0x20), Tag(1, kNext, 0x3000), Data(0x30)});
  Put(0x3000, {Tag(1, kRef, 0x4000), Tag(1, kRefs, 0x4010), Tag(1, kCall, 0x5000), Data(0x60),
               Tag(1, kRefe, 0x4020)});
  Put(0x4000, {Data(0x40), Data(0x50), Data(0x90)});
  Put(0x5000, {Tag(1, kCnt, 0), Data(0x70), Tag(0, kRet, 0)});
  EXPECT_EQ(SendDmaChain(kGifBase, 0x1000), 0);

  std::vector<std::uint32_t> expected;
  for (std::uint32_t seed : {0x10u, 0x20u, 0x30u, 0x40u, 0x50u, 0x60u, 0x70u, 0x90u}) {
    for (std::uint32_t w : Data(seed)) expected.push_back(w);
  }
  EXPECT_EQ(GifWords(), expected);
  EXPECT_EQ(State().chain_count[2], 1u);
  EXPECT_EQ(State().quadword_total[2], 8u);  // the QWC fields of all walked tags
  EXPECT_EQ(State().frame_gif_quadwords, 8u);
  EXPECT_EQ(State().bad_chains, 0u);
  EXPECT_TRUE(g_fed.empty());
}

TEST_F(DmaTest, ChainEndsAndFaults) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::uint32_t>> chain;  // quadwords at 0x1000
    std::uint32_t gif_quadwords;
    bool clean;
  } cases[] = {
      {"cnt then end", {Tag(2, kCnt, 0), Data(1), Data(2), Tag(0, kEnd, 0)}, 2, true},
      {"end carries data", {Tag(1, kEnd, 0), Data(1)}, 1, true},
      {"ret on an empty stack", {Tag(1, kRet, 0), Data(1)}, 1, true},
      {"three call levels", {Tag(0, kCall, 0x1010), Tag(0, kCall, 0x1020), Tag(0, kCall, 0x1030), Tag(0, kEnd, 0)},
       0, false},
      {"endless next", {Tag(0, kNext, 0x1000)}, 0, false},
  };
  std::uint64_t bad = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Memory().Clear();
    for (int i = 0; i < 10; ++i) WriteU32(kDmaChannelTable + 4 * i, i == 2 ? kGifBase : 0x1000B000u + 0x400u * i);
    State().current_gif.clear();
    Put(0x1000, c.chain);
    EXPECT_EQ(SendDmaChain(kGifBase, 0x1000), 0);
    EXPECT_EQ(State().current_gif.size(), 16u * c.gif_quadwords);
    if (!c.clean) ++bad;
    EXPECT_EQ(State().bad_chains, bad);
  }
  EXPECT_EQ(test::CountLogLinesEver("DMA chain on channel 2 did not end cleanly (counted only)"), 1);
  EXPECT_EQ(State().chain_count[2], 5u);
}

TEST_F(DmaTest, UnknownBaseSendsNothingAndOtherChannelsOnlyWalk) {
  Put(0x1000, {Tag(1, kEnd, 0), Data(1)});
  EXPECT_EQ(SendDmaChain(0x1000E000u, 0x1000), -1);
  EXPECT_EQ(SendDmaChain(0x1000D400u, 0x1000), 0);  // channel 9
  EXPECT_EQ(State().chain_count[9], 1u);
  EXPECT_EQ(State().quadword_total[9], 1u);
  EXPECT_TRUE(State().current_gif.empty());
  EXPECT_TRUE(g_fed.empty());
  EXPECT_EQ(State().frame_gif_quadwords, 0u);
}

TEST_F(DmaTest, GifDataWithoutHostPointerIsDroppedSilently) {
  Put(0x1000, {Tag(2, kRefe, 0x01FFFFF0u)});  // the range runs past the end of RAM
  EXPECT_EQ(SendDmaChain(kGifBase, 0x1000), 0);
  EXPECT_TRUE(State().current_gif.empty());
  EXPECT_EQ(CountLogLines("invalid"), 0);
}

TEST_F(DmaTest, Vif1ChainFeedsTagWordsOnlyWithTteAndDataInOneCall) {
  Put(0x2000, {Tag(2, kCnt, 0, 0xAAAA0001u, 0xBBBB0002u), Data(0x10), Data(0x20), Tag(0, kEnd, 0, 0xCC, 0xDD)});
  WriteDmaChannelChcr(kVif1Base, 0x40);  // TTE
  EXPECT_EQ(SendDmaChain(kVif1Base, 0x2000), 0);
  EXPECT_EQ(g_chains_begun, 1);
  EXPECT_EQ(g_gif_out, &State().current_gif);
  EXPECT_EQ(g_capture_out, nullptr);  // frame interpolation off
  const std::vector<FedWord> expected = {
      {0xAAAA0001u, 0x2008}, {0xBBBB0002u, 0x200C}, {0x10, 0x2010}, {0x11, 0x2014}, {0x12, 0x2018}, {0x13, 0x201C},
      {0x20, 0x2020},        {0x21, 0x2024},        {0x22, 0x2028}, {0x23, 0x202C}, {0xCC, 0x2038}, {0xDD, 0x203C}};
  EXPECT_EQ(g_fed, expected);
  EXPECT_EQ(g_feed_calls, std::vector<std::size_t>({1, 1, 8, 1, 1}));
  EXPECT_EQ(State().frame_vif1_quadwords, 2u);

  g_fed.clear();
  WriteDmaChannelChcr(kVif1Base, 0);  // TTE clear: the tags' upper words stay behind
  State().frame_interpolation = 1;
  EXPECT_EQ(SendDmaChain(kVif1Base, 0x2000), 0);
  EXPECT_EQ(g_fed.size(), 8u);
  EXPECT_EQ(g_fed.front(), (FedWord{0x10, 0x2010}));
  EXPECT_EQ(g_capture_out, &State().current_capture);
}

TEST_F(DmaTest, Vif1DataWithoutHostPointerIsFedAsLoggedZeros) {
  Put(0x2000, {Tag(1, kRefe, 0x40000000u)});
  EXPECT_EQ(SendDmaChain(kVif1Base, 0x2000), 0);
  ASSERT_EQ(g_fed.size(), 4u);
  EXPECT_EQ(g_feed_calls, std::vector<std::size_t>({1, 1, 1, 1}));
  EXPECT_EQ(g_fed[3], (FedWord{0, 0x4000000Cu}));
  EXPECT_EQ(CountLogLines("at guest address 0x40000000"), 1);
}

TEST_F(DmaTest, MarksViewPacketsAndMovieUploadsAtTheirListPositions) {
  // The previous frame drew a view whose packet is the second VIF1 tag (given
  // through a mirror address: only bits 4-27 are compared).
  guest::GetViewPacketMarks().previous.push_back({0x20002020u, 10, 20, 330, 250});
  Put(0x2000, {Tag(1, kCnt, 0), Data(1), Tag(0, kEnd, 0)});
  SendDmaChain(kVif1Base, 0x2000);
  ASSERT_EQ(State().current_marks.size(), 1u);
  const GifListMark& view = State().current_marks[0];
  EXPECT_EQ(view.kind, kMarkViewRectangle);
  EXPECT_EQ(view.offset, 4u);  // after the four words of the first tag's data
  EXPECT_EQ(view.size, 0u);
  EXPECT_EQ(view.x0, 10);
  EXPECT_EQ(view.y1, 250);

  // Movie uploads are marked only while the copy flag is on and a frame exists.
  State().movie.serial = 3;
  State().movie.guest_address = 0x6000;
  State().movie.byte_count = 0x20;
  Put(0x3000, {Tag(1, kRef, 0x6010), Tag(1, kRef, 0x6020), Tag(1, kRefe, 0x5FF0)});
  SendDmaChain(kGifBase, 0x3000);
  EXPECT_EQ(State().current_marks.size(), 1u);
  SceRuntime::Instance().movie_frame_copy = 1;
  const std::uint32_t before = static_cast<std::uint32_t>(State().current_gif.size());
  SendDmaChain(kGifBase, 0x3000);
  SceRuntime::Instance().movie_frame_copy = 0;
  ASSERT_EQ(State().current_marks.size(), 2u);
  const GifListMark& movie = State().current_marks[1];
  EXPECT_EQ(movie.kind, kMarkMovieUpload);
  EXPECT_EQ(movie.offset, before);
  EXPECT_EQ(movie.size, 16u);
  EXPECT_EQ(movie.guest_address, 0x6010u);
}

TEST_F(DmaTest, ChannelResetAndSync) {
  EeRegisters& registers = EeRegisters::Instance();
  registers.Poke(kGifBase, 0x104);
  registers.Poke(kGifBase + 128, 9);
  registers.Poke(kGifBase + 132, 9);
  registers.Poke(0x1000E000u, 0);
  WriteU32(kDmaChannelTable + 4 * 3, 0xFFFFFFF0u);  // a base outside the block is not touched
  EXPECT_EQ(ResetDmaChannels(2), 0);
  EXPECT_EQ(registers.Peek(kGifBase), 0x104u);
  EXPECT_EQ(ResetDmaChannels(1), 0);
  EXPECT_EQ(registers.Peek(kGifBase), 0u);
  EXPECT_EQ(registers.Peek(kGifBase + 128), 0u);
  EXPECT_EQ(registers.Peek(kGifBase + 132), 9u);
  EXPECT_EQ(registers.Peek(0x1000E000u), 1u);

  registers.Poke(kGifBase, 0x145);
  EXPECT_EQ(SyncDmaChannel(kGifBase, 1), 1);
  EXPECT_EQ(SyncDmaChannel(kGifBase, 0), 0);
  EXPECT_EQ(registers.Peek(kGifBase), 0x45u);
  EXPECT_EQ(SyncDmaChannel(kGifBase, 1), 0);
  EXPECT_EQ(GetDmaChannel(2), kGifBase);
  EXPECT_EQ(GetDmaChannel(10), 0u);
}

struct DispEnvCase {
  const char* what;
  std::int32_t interlace, video_mode, field;
  std::int32_t psm, w, h, dx, dy;
  std::uint64_t smode2, dispfb, display;
};

TEST_F(DmaTest, DefaultDisplayEnvironmentFromTheDisplayMode) {
  auto display = [](std::uint64_t dx, std::uint64_t dy, std::uint64_t magh, std::uint64_t dw, std::uint64_t dh) {
    return dx | dy << 12 | magh << 23 | dw << 32 | dh << 44;
  };
  const DispEnvCase cases[] = {
      {"NTSC interlaced frame", 1, 2, 1, 0, 640, 224, 0, 0, 3, (10u << 9), display(636, 50, 3, 2559, 447)},
      {"NTSC interlaced field", 1, 2, 0, 2, 640, 224, 4, 2, 1, ((128u | 10u) << 9), display(652, 52, 3, 2559, 223)},
      {"NTSC progressive", 0, 2, 0, 0, 512, 448, 0, 0, 2, (8u << 9), display(636, 25, 4, 2559, 447)},
      {"PAL interlaced", 1, 3, 1, 0, 640, 256, 0, 0, 3, (10u << 9), display(656, 72, 3, 2559, 511)},
      {"PAL progressive", 0, 3, 0, 0, 640, 256, 0, 0, 2, (10u << 9), display(656, 36, 3, 2559, 255)},
  };
  for (const DispEnvCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGraphics(0, c.interlace, c.video_mode, c.field);
    sceGsSetDefDispEnv(0x7000, c.psm, c.w, c.h, c.dx, c.dy);
    EXPECT_EQ(ReadU64(0x7000), 0x66u);
    EXPECT_EQ(ReadU64(0x7008), c.smode2);
    EXPECT_EQ(ReadU64(0x7010), c.dispfb);
    EXPECT_EQ(ReadU64(0x7018), c.display);
    EXPECT_EQ(ReadU64(0x7020), 0u);
  }
  EXPECT_EQ(ReadU16(kDisplayModeGlobals + 6), 27u);

  // An unsupported video mode warns on every call and leaves DISPLAY alone.
  ResetGraphics(5, 1, 1, 1);
  WriteU64(0x7018, 0x1234);
  sceGsSetDefDispEnv(0x7000, 0, 640, 224, 0, 0);
  sceGsSetDefDispEnv(0x7000, 0, 640, 224, 0, 0);
  EXPECT_EQ(ReadU64(0x7018), 0x1234u);
  EXPECT_EQ(CountLogLines("sceGsSetDefDispEnv: unsupported display mode 1"), 2);
  // A zero width would divide by zero: DISPLAY stays, with one warning.
  ResetGraphics(5, 1, 2, 1);
  sceGsSetDefDispEnv(0x7000, 0, 0, 224, 0, 0);
  EXPECT_EQ(ReadU64(0x7018), 0x1234u);
  EXPECT_EQ(test::CountLogLinesEver("sceGsSetDefDispEnv: width 0 (display left as it was)"), 1);
  // A negative width is no special case: l = 2495, m = 2495 / -64 = -38
  // (truncated), DW = 2432; m - 1 = -39 sign-fills everything from bit 23 up,
  // DW and DH included.
  sceGsSetDefDispEnv(0x7000, 0, -64, 224, 0, 0);
  EXPECT_EQ(ReadU64(0x7010), 0x3Fu << 9);
  EXPECT_EQ(ReadU64(0x7018), 0xFFFFFFFFEC83227Cull);  // 636 | 50 << 12 | (u64)-39 << 23

  // Mode 0 clears the two words, mode 5 keeps them, other modes change nothing.
  WriteU32(kDisplayModeGlobals + 8, 5);
  ResetGraphics(5, 0, 2, 0);
  EXPECT_EQ(ReadU32(kDisplayModeGlobals + 8), 5u);
  ResetGraphics(3, 1, 3, 1);
  EXPECT_EQ(ReadU16(kDisplayModeGlobals + 2), 2u);
  ResetGraphics(0, 0, 2, 0);
  EXPECT_EQ(ReadU32(kDisplayModeGlobals + 8), 0u);

  WriteWords(0x7100, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0});
  SetGsDisplayRegisters(0x7100);
  EXPECT_EQ(State().display[0], 1u);
  EXPECT_EQ(State().display[4], 5u);
}

// The game side of the frame loop on the game thread: each frame sends one
// GIF chain and ends with the vertical-sync wait.
TEST_F(DmaTest, FramesCloseTheirListsAndRecycledBuffersAreReused) {
  Put(0x1000, {Tag(1, kEnd, 0), Data(0x77)});
  int vblank_callbacks = 0;
  SceRuntime& sce = SceRuntime::Instance();
  sce.vblank_callback = [&] { ++vblank_callbacks; };
  std::vector<std::uint64_t> captured_at;
  std::vector<std::size_t> captured_words;
  sce.step_capture_callback = [&](std::uint64_t vblank, const std::vector<std::uint32_t>& vif1,
                                  const std::vector<std::uint8_t>&) {
    captured_at.push_back(vblank);
    captured_words.push_back(vif1.size());
  };
  GameRuntime& game = GameRuntime::Instance();
  sce.step_capture_vblank = game.VblankCount() + 2;
  // A view drawn by the VIF1 packet: every tick gets one mark.
  guest::GetViewPacketMarks().previous.push_back({0x2000u, 0, 0, 320, 240});
  std::vector<int> parities;
  game.Start([&] {
    for (;;) {
      SendDmaChain(kGifBase, 0x1000);
      Put(0x2000, {Tag(1, kEnd, 0), Data(0x55)});
      SendDmaChain(kVif1Base, 0x2000);
      WriteU16(kDisplayModeGlobals, 0);
      parities.push_back(WaitVblankField(0));
    }
  });
  EXPECT_EQ(vblank_callbacks, 1);
  std::vector<std::vector<std::uint8_t>> lists;
  std::vector<std::vector<GifListMark>> marks;
  std::vector<Vu1CallCapture> captures;
  State().TakeClosedTicks(lists, marks, captures);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].size(), 16u + 4u);  // GIF quadword, then one byte per VIF1 word from the stand-in
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].size(), 1u);
  EXPECT_EQ(captures.size(), 1u);
  EXPECT_EQ(State().last_frame_gif_quadwords, 1u);
  EXPECT_EQ(State().frame_gif_quadwords, 0u);

  const std::uint64_t boot_vblank = game.VblankCount();
  // Spent lists and mark arrays come back; the ticks after run on their storage.
  const std::uint8_t* recycled = lists[0].data();
  const GifListMark* recycled_marks = marks[0].data();
  State().RecycleGifList(std::move(lists[0]));
  State().RecycleMarks(std::move(marks[0]));
  ASSERT_TRUE(game.Advance(1));  // this tick closes onto the spare
  ASSERT_TRUE(game.Advance(1));  // and the next one runs on it
  State().TakeClosedTicks(lists, marks, captures);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[2].data(), recycled);
  EXPECT_EQ(lists[2].size(), 20u);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[2].data(), recycled_marks);
  EXPECT_EQ(marks[2].size(), 1u);

  ASSERT_TRUE(game.Advance(1));
  EXPECT_EQ(vblank_callbacks, 4);
  // The frame run after the armed vblank was captured: its four VIF1 words.
  ASSERT_EQ(captured_at.size(), 1u);
  EXPECT_EQ(captured_at[0], boot_vblank + 2);
  EXPECT_EQ(captured_words[0], 8u);
  EXPECT_EQ(parities, std::vector<int>({1, 1, 1}));  // not interlaced
  game.Stop();

  for (int i = 0; i < 6; ++i) State().RecycleGifList(std::vector<std::uint8_t>(8));
  EXPECT_EQ(State().spare_gif.size(), kSpareGifListLimit);
  for (int i = 0; i < 6; ++i) State().RecycleMarks(std::vector<GifListMark>(2));
  EXPECT_EQ(State().spare_marks.size(), kSpareMarkListLimit);
  for (int i = 0; i < 6; ++i) State().RecycleCapture(Vu1CallCapture{});
  EXPECT_EQ(State().spare_captures.size(), kSpareCaptureLimit);
  sce.vblank_callback = nullptr;
  sce.step_capture_callback = nullptr;
  sce.step_capture_vblank = 0;
}

TEST_F(DmaTest, InterlacedFieldWaitReturnsTheParity) {
  GameRuntime& game = GameRuntime::Instance();
  std::vector<int> parities;
  WriteU16(kDisplayModeGlobals, 1);
  game.Start([&] {
    for (;;) parities.push_back(WaitVblankField(0));
  });
  const std::uint64_t first = game.VblankCount() + 1;
  ASSERT_TRUE(game.Advance(2));
  game.Stop();
  EXPECT_EQ(parities, std::vector<int>({static_cast<int>(first & 1), static_cast<int>((first + 1) & 1)}));
}

}  // namespace
}  // namespace dma_test
}  // namespace tavo::sce
