/*
 * Stands in for the console's DMA, vertical sync and display setup. SendDmaChain walks a tag chain
 * in guest memory and passes the data on at once: VIF1 data goes to the VIF handlers, GIF data is
 * appended to the current GIF list. EndFrameAndWaitVsync closes that list with its marks and
 * capture as one tick and waits for the next vblank. Both sides meet in the GsFrameState
 * singleton, whose spare lists let finished buffers be used again.
 */
#include "dma.h"

#include <chrono>
#include <cstring>

#include "game_runtime.h"
#include "gs_frame_state.h"
#include "guest_memory.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "translated_registry.h"
#include "vif_handlers.h"

namespace tavo::sce {

using guest::GuestMemory;

// --- GsFrameState ---------------------------------------------------------------------

GsFrameState& GsFrameState::Instance() {
  static GsFrameState state;
  return state;
}

namespace {

// Closes one of the tick's buffers and starts the next tick on the top spare
// (emptied), or on the moved-from buffer when there is none.
template <typename T, typename Empty>
void CloseOntoSpare(std::vector<T>& closed, T& current, std::vector<T>& spare, Empty empty) {
  // After the move current is only in a valid, unspecified state, so it is emptied below even when
  // no spare replaces it.
  closed.push_back(std::move(current));
  if (!spare.empty()) {
    current = std::move(spare.back());
    spare.pop_back();
  }
  empty(current);
}

}  // namespace

// The three lists are closed together, so entries at the same index belong to the same tick.
// Closing one alone would pair marks with the wrong GIF data.
void GsFrameState::CloseTick() {
  CloseOntoSpare(closed_gif, current_gif, spare_gif, [](auto& list) { list.clear(); });
  CloseOntoSpare(closed_marks, current_marks, spare_marks, [](auto& marks) { marks.clear(); });
  CloseOntoSpare(closed_captures, current_capture, spare_captures, [](auto& capture) { capture.Clear(); });
}

void GsFrameState::TakeClosedTicks(std::vector<std::vector<std::uint8_t>>& gif_lists,
                                   std::vector<std::vector<GifListMark>>& marks,
                                   std::vector<Vu1CallCapture>& captures) {
  for (auto& list : closed_gif) gif_lists.push_back(std::move(list));
  for (auto& list : closed_marks) marks.push_back(std::move(list));
  for (auto& capture : closed_captures) captures.push_back(std::move(capture));
  // The moved-from elements still count as entries, so without the clears the next call would hand
  // them out again as empty ticks.
  closed_gif.clear();
  closed_marks.clear();
  closed_captures.clear();
}

void GsFrameState::RecycleGifList(std::vector<std::uint8_t>&& list) {
  // Above the limit the list is not moved from and stays with the caller. Below it, clearing keeps
  // the capacity, which saves the next tick from growing its buffer again.
  if (spare_gif.size() >= kSpareGifListLimit) return;
  list.clear();
  spare_gif.push_back(std::move(list));
}

void GsFrameState::RecycleMarks(std::vector<GifListMark>&& marks) {
  if (spare_marks.size() >= kSpareMarkListLimit) return;
  marks.clear();
  spare_marks.push_back(std::move(marks));
}

void GsFrameState::RecycleCapture(Vu1CallCapture&& capture) {
  if (spare_captures.size() >= kSpareCaptureLimit) return;
  capture.Clear();
  spare_captures.push_back(std::move(capture));
}

// --- DMA channels -------------------------------------------------------------------------

namespace {

enum DmaTagId : std::uint32_t { kRefe = 0, kCnt = 1, kNext = 2, kRef = 3, kRefs = 4, kCall = 5, kRet = 6, kEnd = 7 };
constexpr std::uint32_t kVif1Channel = 1;
constexpr std::uint32_t kGifChannel = 2;
constexpr std::uint32_t kChcrTte = 0x40u;
constexpr std::uint32_t kChcrStr = 0x100u;

// Whether the VIF1 chain being walked transfers its tags' upper words.
bool g_vif1_tte = false;
int g_last_field_parity = 1;

// Guest data goes to the VIF1 emulation as bytes; it reads the words with memcpy.
void FeedWords(const std::uint8_t* data, std::size_t word_count, std::uint32_t guest_address) {
  GetVifHandlers().feed_vif1(data, word_count, guest_address);
}

void FeedWord(std::uint32_t word, std::uint32_t guest_address) {
  std::uint8_t bytes[4];
  guest::StoreAt(bytes, word);
  FeedWords(bytes, 1, guest_address);
}

// The buffer is a flat run of address and word pairs, so both pushes must stay together.
void CaptureWord(std::uint32_t address, std::uint32_t word) {
  std::vector<std::uint32_t>& buffer = GsFrameState::Instance().capture_buffer;
  buffer.push_back(address);
  buffer.push_back(word);
}

}  // namespace

std::uint32_t GetDmaChannel(std::uint32_t n) { return n < kDmaChannels ? guest::LoadU32(kDmaChannelTable + 4 * n) : 0; }

std::int32_t ResetDmaChannels(std::int32_t mode) {
  // Modes other than 1 change nothing and still report success.
  if (mode != 1) return 0;
  EeRegisters& registers = EeRegisters::Instance();
  for (std::uint32_t n = 0; n < kDmaChannels; ++n) {
    const std::uint32_t base = GetDmaChannel(n);
    if (base == 0) continue;
    // Clears nine registers per channel, 16 bytes apart, from offset 0 to 128.
    for (std::uint32_t offset = 0; offset <= 128; offset += 16) registers.Poke(base + offset, 0);
  }
  registers.Poke(0x1000E000u, 1);  // D_CTRL
  registers.Poke(0x1000E010u, 0);  // D_STAT
  registers.Poke(0x1000E020u, 0);  // D_PCR
  registers.Poke(0x1000E030u, 0);  // D_SQWC
  return 0;
}

std::int32_t SyncDmaChannel(std::uint32_t base, std::int32_t mode) {
  const std::uint32_t chcr = ReadDmaChannelChcr(base);
  // Mode 1 only reports whether the start bit is set and leaves it alone.
  if (mode == 1) return (chcr & kChcrStr) ? 1 : 0;
  // Transfers have always completed: a started channel is simply stopped.
  if (chcr & kChcrStr) EeRegisters::Instance().Poke(base, chcr & ~kChcrStr);
  return 0;
}

void SendVif1Tag(std::uint32_t tag_address) {
  GsFrameState& state = GsFrameState::Instance();
  for (const guest::ViewPacketMark& mark : guest::GetViewPacketMarks().previous) {
    // The mask ignores the top four address bits and the low four, so 0x20001230 and 0x00001230
    // name the same packet.
    if ((mark.packet_address & 0x0FFFFFF0u) == (tag_address & 0x0FFFFFF0u)) {
      GifListMark out;
      // The offset is taken before this tag's data reaches the list, so the mark applies to what
      // follows it. Marks are added whether or not the tag words are transferred.
      out.offset = static_cast<std::uint32_t>(state.current_gif.size());
      out.kind = kMarkViewRectangle;
      out.x0 = mark.x0;
      out.y0 = mark.y0;
      out.x1 = mark.x1;
      out.y1 = mark.y1;
      state.current_marks.push_back(out);
    }
  }
  if (!g_vif1_tte) return;
  // With TTE set, the upper two words of the tag reach the VIF ahead of the tag's data.
  for (std::uint32_t address : {tag_address + 8, tag_address + 12}) {
    const std::uint32_t word = guest::LoadU32(address);
    if (state.step_capture) CaptureWord(address, word);
    FeedWord(word, address);
  }
}

void SendVif1Data(std::uint32_t guest_address, std::uint32_t qwc) {
  if (qwc == 0) return;
  GsFrameState& state = GsFrameState::Instance();
  GuestMemory& memory = GuestMemory::Instance();
  const std::uint32_t count = 4 * qwc;
  if (state.step_capture) {
    // The capture is taken up front, so it is the same for both ways of feeding the data below.
    for (std::uint32_t i = 0; i < count; ++i) CaptureWord(guest_address + 4 * i, guest::LoadU32(guest_address + 4 * i));
  }
  if (const std::uint8_t* p = memory.TryHostPointer(guest_address, 16 * qwc)) {
    FeedWords(p, count, guest_address);  // the whole range in one call
    return;
  }
  // No host pointer for the range: word by word, each bad word reported by
  // guest memory and read as zeros.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t address = guest_address + 4 * i;
    FeedWord(guest::LoadAt<std::uint32_t>(memory.HostPointer(address, 4)), address);
  }
}

void AppendGifData(std::uint32_t guest_address, std::uint32_t qwc) {
  const std::uint32_t size = 16 * qwc;
  const std::uint8_t* p = GuestMemory::Instance().TryHostPointer(guest_address, size);
  // A range without a host pointer is dropped: no bytes and no mark are added.
  if (!p) return;
  GsFrameState& state = GsFrameState::Instance();
  const MovieFrame& movie = state.movie;
  // Only the start address is tested against the movie frame. The sum is taken in 64 bits so that
  // a frame near the top of the address space cannot wrap to a small end.
  if (SceRuntime::Instance().movie_frame_copy && movie.serial != 0 && guest_address >= movie.guest_address &&
      std::uint64_t{guest_address} < std::uint64_t{movie.guest_address} + movie.byte_count) {
    GifListMark mark;
    mark.offset = static_cast<std::uint32_t>(state.current_gif.size());
    mark.size = size;
    mark.guest_address = guest_address;
    mark.kind = kMarkMovieUpload;
    state.current_marks.push_back(mark);
  }
  // This comes after the mark, whose offset must be the list size before the bytes are added.
  state.current_gif.insert(state.current_gif.end(), p, p + size);
}

// Walks the chain to its end before returning, sending each tag's data before its id decides where
// the next tag is. Returns -1 only when base is no known channel; a chain that ends badly still
// returns 0, and what it sent stays sent.
std::int32_t SendDmaChain(std::uint32_t base, std::uint32_t tag_address) {
  std::uint32_t channel = kDmaChannels;
  for (std::uint32_t n = 0; n < kDmaChannels; ++n) {
    if (GetDmaChannel(n) == base) {
      channel = n;
      break;
    }
  }
  if (channel == kDmaChannels) return -1;

  GsFrameState& state = GsFrameState::Instance();
  GuestMemory& memory = GuestMemory::Instance();
  const auto started = std::chrono::steady_clock::now();
  if (channel == kVif1Channel) {
    // TTE is read once here and holds for the whole chain; SendVif1Tag uses it for every tag.
    g_vif1_tte = (ReadDmaChannelChcr(base) & kChcrTte) != 0;
    GetVifHandlers().begin_vif1_chain(&state.current_gif,
                                      state.frame_interpolation ? &state.current_capture : nullptr);
  }

  std::uint32_t stack[2];
  int depth = 0;
  std::uint64_t quadwords = 0;
  bool clean = false;
  std::uint32_t t = tag_address & 0x7FFFFFF0u;
  // The limit stops a chain that loops back on itself. The walk then ends with clean still false
  // and is counted as bad.
  for (std::uint32_t walked = 0; walked < kDmaTagLimit; ++walked) {
    std::uint64_t tag;
    memory.Read(t, &tag, 8);
    // For the tag 0x0012340030000002, qwc is 2, id is 3 (ref) and addr is 0x00123400. The 32 bytes
    // are read from addr and the next tag is at t + 16.
    const std::uint32_t qwc = static_cast<std::uint32_t>(tag & 0xFFFFu);
    const std::uint32_t id = static_cast<std::uint32_t>(tag >> 28) & 7u;
    const std::uint32_t addr = static_cast<std::uint32_t>(tag >> 32) & 0x7FFFFFF0u;
    const std::uint32_t after_data = t + 16 + 16 * qwc;
    quadwords += qwc;

    // These three ids take their data from addr; for the others it follows the tag directly.
    const bool data_at_addr = id == kRefe || id == kRef || id == kRefs;
    const std::uint32_t data = data_at_addr ? addr : t + 16;
    if (channel == kVif1Channel) {
      SendVif1Tag(t);
      SendVif1Data(data, qwc);
    } else if (channel == kGifChannel) {
      AppendGifData(data, qwc);
    }

    bool done = false;
    switch (id) {
      case kRefe:
      case kEnd:
        // The last tag's data has already been sent above, so ending here loses nothing.
        clean = done = true;
        break;
      case kCnt:
        t = after_data;
        break;
      case kNext:
        t = addr;
        break;
      case kRef:
      case kRefs:
        // The data lies elsewhere, so the next tag directly follows this one and after_data would
        // skip too far.
        t += 16;
        break;
      case kCall:
        if (depth == 2) {
          done = true;  // a third call level: not clean
        } else {
          // The matching ret resumes behind the call tag's inline data, not at the call tag
          // itself.
          stack[depth++] = after_data;
          t = addr;
        }
        break;
      case kRet:
        if (depth == 0) {
          // A ret with no open call is a regular end of the chain.
          clean = done = true;
        } else {
          t = stack[--depth];
        }
        break;
    }
    if (done) break;
  }

  if (!clean) {
    ++state.bad_chains;
    LogOnce("dma:badchain", platform::kLogWarn, "dma", "DMA chain on channel %u did not end cleanly (counted only)",
            channel);
  }
  // The totals include chains that ended badly, up to the tag where the walk stopped.
  state.chain_count[channel] += 1;
  state.quadword_total[channel] += quadwords;
  if (channel == kGifChannel) state.frame_gif_quadwords += quadwords;
  if (channel == kVif1Channel) {
    state.frame_vif1_quadwords += quadwords;
    state.vif1_nanoseconds += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
  }
  return 0;
}

void SetGsDisplayRegisters(std::uint32_t guest_address) {
  // Reads the five 64-bit values in the order sceGsSetDefDispEnv writes them: PMODE, SMODE2,
  // DISPFB, DISPLAY, BGCOLOR.
  GuestMemory::Instance().Read(guest_address, GsFrameState::Instance().display, sizeof(std::uint64_t) * 5);
}

// --- Vertical sync ----------------------------------------------------------------------------

int EndFrameAndWaitVsync() {
  GsFrameState& state = GsFrameState::Instance();
  SceRuntime& runtime = SceRuntime::Instance();
  GameRuntime& game = GameRuntime::Instance();

  state.last_frame_gif_quadwords = state.frame_gif_quadwords;
  state.last_frame_vif1_quadwords = state.frame_vif1_quadwords;
  state.frame_gif_quadwords = 0;
  state.frame_vif1_quadwords = 0;

  // This has to run before CloseTick, which moves current_gif away; the callback would otherwise
  // get an empty list.
  if (state.step_capture) {
    state.step_capture = 0;
    if (runtime.step_capture_callback) {
      runtime.step_capture_callback(game.VblankCount(), state.capture_buffer, state.current_gif);
    }
    state.capture_buffer.clear();
  }

  state.CloseTick();
  // The tick is already closed here, so the callback can take it from the closed lists.
  if (runtime.vblank_callback) runtime.vblank_callback();

  // When this throws, the tick has been closed but the parity and the vblank registers keep their
  // old values.
  const int parity = game.WaitVsync();  // parks here; throws GameStop on a stop request
  g_last_field_parity = parity;
  const std::uint64_t vblank = game.VblankCount();
  EeRegisters::Instance().OnVblank(vblank);
  // Arms the capture for the tick that starts now; it is delivered at the next call of this
  // function.
  if (runtime.step_capture_vblank != 0 && runtime.step_capture_vblank == vblank) state.step_capture = 1;
  return parity;
}

int WaitVblankField(std::int32_t) {
  EndFrameAndWaitVsync();
  // The real field parity is returned only when the stored interlace value is 1; otherwise the
  // answer is 1.
  return guest::LoadU16(kDisplayModeGlobals) == 1 ? g_last_field_parity : 1;
}

void SpendPollBudget() {
  // Once the budget is used up, a guest loop that polls a register is made to wait for a vblank,
  // so time moves on for it.
  if (!EeRegisters::Instance().SpendPoll()) EndFrameAndWaitVsync();
}

// --- Display environment -------------------------------------------------------------------------

std::int32_t ResetGraphics(std::int32_t mode, std::int32_t interlace, std::int32_t video_mode, std::int32_t field) {
  if (mode != 0 && mode != 5) return 0;
  guest::StoreU16(kDisplayModeGlobals + 0, static_cast<std::uint16_t>(interlace));
  guest::StoreU16(kDisplayModeGlobals + 2, static_cast<std::uint16_t>(video_mode));
  guest::StoreU16(kDisplayModeGlobals + 4, field != 0 ? 1 : 0);
  guest::StoreU16(kDisplayModeGlobals + 6, 27);
  // Mode 5 stores the same display mode but leaves these two words as they are.
  if (mode == 0) {
    guest::StoreU32(kDisplayModeGlobals + 8, 0);
    guest::StoreU32(kDisplayModeGlobals + 12, 0);
  }
  return 0;
}

void sceGsSetDefDispEnv(std::uint32_t env_address, std::int32_t psm, std::int32_t w, std::int32_t h, std::int32_t dx,
                        std::int32_t dy) {
  const std::uint16_t interlace = guest::LoadU16(kDisplayModeGlobals + 0);
  const std::uint16_t video_mode = guest::LoadU16(kDisplayModeGlobals + 2);
  const std::uint16_t field = guest::LoadU16(kDisplayModeGlobals + 4);

  guest::StoreU64(env_address + 0, 0x66);  // PMODE
  // An interlace of 0 gives 2; otherwise a nonzero field gives 3 and a zero field 1.
  guest::StoreU64(env_address + 8, interlace == 0 ? 2 : (field ? 3 : 1));  // SMODE2
  // The width is stored in units of 64 pixels, rounded up: w = 640 with psm 0 gives 10 << 9, or
  // 0x1400.
  const std::uint32_t dispfb =
      ((static_cast<std::uint32_t>(psm << 6) & 0x3FFu) | (((static_cast<std::uint32_t>(w) + 63u) >> 6) & 0x3Fu)) << 9;
  guest::StoreU64(env_address + 16, dispfb);
  if (video_mode == 2 || video_mode == 3) {
    if (w == 0) {
      // The magnification divides by the width: an empty display leaves
      // DISPLAY as it was. Negative widths follow the formula like any other.
      LogOnce("sce:dispenv-width", platform::kLogWarn, "sce", "sceGsSetDefDispEnv: width %d (display left as it was)",
              w);
    } else {
      const bool ntsc = video_mode == 2;
      // The smallest whole factor that stretches a positive width to at least 2560: 640 gives 4
      // and a display width of 2560, 500 gives 6 and 3000.
      const std::int64_t m = (static_cast<std::int64_t>(w) + 2559) / w;
      const std::int64_t display_width = m * w;
      const std::uint64_t display_x = static_cast<std::uint64_t>(m * dx + (ntsc ? 636 : 656)) & 0xFFFu;
      const std::uint64_t display_y =
          static_cast<std::uint64_t>(dy + (interlace == 1 ? (ntsc ? 50 : 72) : (ntsc ? 25 : 36))) & 0xFFFu;
      // Interlaced output with field set doubles the height, so h = 224 becomes 448.
      const std::int64_t display_height = (interlace == 1 && field) ? 2 * static_cast<std::int64_t>(h) : h;
      // The magnification, width and height fields hold their value minus one, so a factor of 4 is
      // stored as 3.
      const std::uint64_t display = display_x | display_y << 12 | static_cast<std::uint64_t>(m - 1) << 23 |
                                    static_cast<std::uint64_t>(display_width - 1) << 32 |
                                    static_cast<std::uint64_t>(display_height - 1) << 44;
      guest::StoreU64(env_address + 24, display);
    }
  } else {
    // DISPLAY is left unwritten here, while the other four registers are still set.
    Log(platform::kLogWarn, "sce", "sceGsSetDefDispEnv: unsupported display mode %d", video_mode);
  }
  guest::StoreU64(env_address + 32, 0);  // BGCOLOR
}

}  // namespace tavo::sce
