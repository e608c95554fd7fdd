// What the game produced for the screen since the main thread last took it:
// one GIF byte list per tick with its marks and frame-interpolation data, the
// GS display registers, the current movie frame, the step capture and the DMA
// statistics. Filled on the game thread; the main thread takes the closed
// ticks while the game thread is parked and hands emptied buffers back, so
// steady play allocates nothing per frame.
#pragma once

#include <cstdint>
#include <vector>

namespace tavo::sce {

// One VU1 program start recorded while frame interpolation is on; the frame
// interpolator runs it again on blended matrices.
struct Vu1CallRecord {
  std::uint32_t gif_offset;           // GIF list size before the program ran
  std::uint32_t gif_bytes;            // bytes the program appended
  std::uint32_t microcode_address;    // identity of the program
  std::uint32_t start;
  std::uint32_t tops;
  std::uint32_t itop;
  std::uint32_t header_data_address;
  std::uint32_t word_offset;          // capture words before this record's memory
  std::uint32_t buffer_quadwords;
};
static_assert(sizeof(Vu1CallRecord) == 36);

// The frame-interpolation data of one tick.
struct Vu1CallCapture {
  std::vector<Vu1CallRecord> calls;
  std::vector<std::uint32_t> words;
  void Clear() {
    calls.clear();
    words.clear();
  }
};

enum GifListMarkKind : std::uint8_t { kMarkMovieUpload = 0, kMarkViewRectangle = 1 };

struct GifListMark {
  std::uint32_t offset = 0;  // byte position in the tick's GIF list
  std::uint32_t size = 0;
  std::uint32_t guest_address = 0;
  std::uint8_t kind = 0;
  std::int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // view rectangles
};
static_assert(sizeof(GifListMark) == 24);

struct MovieFrame {
  std::uint64_t serial = 0;  // 0 while there is none
  std::uint32_t guest_address = 0;
  std::uint32_t byte_count = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

constexpr int kDmaChannels = 10;
constexpr std::size_t kSpareGifListLimit = 4;
constexpr std::size_t kSpareCaptureLimit = 3;
constexpr std::size_t kSpareMarkListLimit = 4;

class GsFrameState {
 public:
  static GsFrameState& Instance();

  std::uint64_t chain_count[kDmaChannels] = {};
  std::uint64_t quadword_total[kDmaChannels] = {};
  std::uint64_t last_frame_gif_quadwords = 0;
  std::uint64_t last_frame_vif1_quadwords = 0;
  std::uint64_t frame_gif_quadwords = 0;
  std::uint64_t frame_vif1_quadwords = 0;
  std::uint64_t bad_chains = 0;
  std::uint64_t vif1_nanoseconds = 0;
  // PMODE, SMODE2, DISPFB, DISPLAY, BGCOLOR.
  std::uint64_t display[5] = {};

  std::vector<std::uint8_t> current_gif;
  std::vector<std::vector<std::uint8_t>> closed_gif;
  std::vector<std::vector<std::uint8_t>> spare_gif;
  std::vector<GifListMark> current_marks;
  std::vector<std::vector<GifListMark>> closed_marks;
  std::vector<std::vector<GifListMark>> spare_marks;

  MovieFrame movie;
  std::uint8_t frame_interpolation = 0;
  Vu1CallCapture current_capture;
  std::vector<Vu1CallCapture> closed_captures;
  std::vector<Vu1CallCapture> spare_captures;

  std::uint8_t step_capture = 0;
  std::vector<std::uint32_t> capture_buffer;  // (guest address, word) pairs of VIF1 data

  // Game thread, at the end of a guest frame: the tick's list, marks and
  // interpolation data join the closed ones; the next tick starts on spares.
  void CloseTick();

  // Main thread, while the game thread is parked: moves the closed ticks out
  // (appending to the given arrays, in tick order).
  void TakeClosedTicks(std::vector<std::vector<std::uint8_t>>& gif_lists,
                       std::vector<std::vector<GifListMark>>& marks, std::vector<Vu1CallCapture>& captures);
  // Main thread: hands spent buffers back for reuse (at most 4 lists, 4 mark
  // arrays and 3 captures are kept).
  void RecycleGifList(std::vector<std::uint8_t>&& list);
  void RecycleMarks(std::vector<GifListMark>&& marks);
  void RecycleCapture(Vu1CallCapture&& capture);
};

}  // namespace tavo::sce
