#include "mpeg.h"

#include <inttypes.h>
#include <stdint.h>

extern "C" {
#include <mpeg2dec/mpeg2.h>
}

#include <map>
#include <set>
#include <memory>

#include "guest_memory.h"
#include "gs_frame_state.h"
#include "sce_runtime.h"
#include "session_log.h"

namespace tavo::sce {

namespace {

using guest::GuestMemory;

constexpr std::uint32_t kMinWorkArea = 280;
// The largest picture side a movie may have (the MPEG-1 limit, and the
// movie upscaler's): the decoder's frames and the renderer's copy are sized
// from the stream's header.
constexpr unsigned kMaxMovieSide = 4096;

// Owns one libmpeg2 decoder and closes it when it goes: when a new context replaces the decoder states and when
// the decoder map is destroyed at process exit (the game thread has been joined by then).
struct DecoderCloser {
  void operator()(mpeg2dec_t* decoder) const { mpeg2_close(decoder); }
};
using MpegDecoderHandle = std::unique_ptr<mpeg2dec_t, DecoderCloser>;

struct MpegDecoderState {
  MpegDecoderHandle decoder;
  std::vector<std::uint8_t> pending;
  bool fed = false;
  // The frames a picture was decoded into since the sequence began: only
  // these are shown (see GetMpegPicture).
  std::set<const mpeg2_fbuf_t*> decoded;
  // A sequence larger than any movie, or one macroblock row high with field
  // pictures (see GetMpegPicture): the stream is treated as ended until the
  // context is reset.
  bool refused = false;
};

using MpegDecoderMap = std::map<std::uint32_t, MpegDecoderState>;

MpegDecoderMap& DecoderMap() {
  static MpegDecoderMap map;
  return map;
}

MpegDecoderState& StateFor(std::uint32_t ctx) { return DecoderMap()[ctx]; }

void SetEndWord(std::uint32_t ctx, std::uint32_t value) {
  const std::uint32_t work = guest::LoadU32(ctx + 64);
  if (work != 0) guest::StoreU32(work, value);
}

// Host pointer for a whole guest range: RAM, the scratchpad or a RAM mirror.
std::uint8_t* MappedRange(std::uint32_t address, std::uint32_t size) {
  GuestMemory& mem = GuestMemory::Instance();
  if (std::uint8_t* p = mem.TryHostPointer(address, size)) return p;
  return mem.RamPointer(address, size);
}

}  // namespace

std::uint32_t sceMpegCreate(std::uint32_t ctx, std::uint32_t work, std::uint32_t size) {
  const std::uint32_t a = (work + 3) & ~3u;
  if (work + size - a < kMinWorkArea) {
    LogOnce("mpeg:work", platform::kLogError, "mpeg", "sceMpegCreate: work area too small");
    return 0;
  }
  guest::StoreU32(ctx + 64, a);
  guest::StoreU32(ctx + 0, 0);
  guest::StoreU32(ctx + 4, 0);
  guest::StoreU32(ctx + 8, 0);
  guest::StoreU64(ctx + 16, ~0ull);
  guest::StoreU64(ctx + 24, ~0ull);
  guest::StoreU64(ctx + 32, 0);
  guest::StoreU64(ctx + 40, ~0ull);
  guest::StoreU64(ctx + 48, ~0ull);
  guest::StoreU64(ctx + 56, 0);
  // Only one context exists at a time: a new one closes every other decoder.
  DecoderMap().clear();
  MpegDecoderState& state = StateFor(ctx);
  mpeg2_accel(0);
  state.decoder.reset(mpeg2_init());
  if (a != 0) guest::StoreU32(a, 0);
  return ctx;
}

void SetMpegData(std::uint32_t ctx, std::uint32_t data, std::int32_t size) {
  MpegDecoderState& state = StateFor(ctx);
  state.pending.clear();
  if (size > 0) {
    if (const std::uint8_t* p = MappedRange(data, static_cast<std::uint32_t>(size)))
      state.pending.assign(p, p + size);
  }
  state.fed = false;
}

std::int32_t GetMpegPicture(std::uint32_t ctx, std::uint32_t out, std::int32_t limit) {
  MpegDecoderState& state = StateFor(ctx);
  if (!state.decoder) return -1;
  if (state.refused) {
    SetEndWord(ctx, 1);
    return -1;
  }
  if (!state.fed) {
    // The decoder keeps pointers into the buffer it was given: it always gets
    // the current one (possibly empty), never one already replaced.
    static std::uint8_t empty = 0;
    std::uint8_t* begin = state.pending.empty() ? &empty : state.pending.data();
    mpeg2_buffer(state.decoder.get(), begin, begin + state.pending.size());
    state.fed = true;
  }
  const mpeg2_info_t* info = mpeg2_info(state.decoder.get());
  for (;;) {
    const mpeg2_state_t parsed = mpeg2_parse(state.decoder.get());
    switch (parsed) {
      case STATE_BUFFER:
        SetEndWord(ctx, 1);
        return -1;
      case STATE_INVALID:
      case STATE_INVALID_END:
        LogOnce("mpeg:invalid", platform::kLogWarn, "mpeg", "MPEG-2 stream error");
        continue;
      case STATE_SEQUENCE:
        state.decoded.clear();
        if (info->sequence->width > kMaxMovieSide || info->sequence->height > kMaxMovieSide) {
          LogOnce("mpeg:size", platform::kLogWarn, "mpeg", "MPEG stream of %ux%u pixels: larger than any movie, not played",
                  info->sequence->width, info->sequence->height);
          state.refused = true;
          SetEndWord(ctx, 1);
          return -1;
        }
        continue;
      case STATE_PICTURE:
      case STATE_PICTURE_2ND: {
        // A picture's header and extension are read, its slices not yet. A
        // field picture in a sequence one macroblock row high: the decoder
        // takes its field as 8 rows and its row bound underflows, so its
        // slices would be written past the 16-row frame. No movie is that
        // small: the stream is not played, as a sequence larger than any
        // movie is not.
        const mpeg2_picture_t* picture = parsed == STATE_PICTURE ? info->current_picture : info->current_picture_2nd;
        if (info->sequence && info->sequence->height < 32 && picture && picture->nb_fields == 1) {
          LogOnce("mpeg:field", platform::kLogWarn, "mpeg",
                  "MPEG stream of %ux%u pixels with field pictures: not played", info->sequence->width,
                  info->sequence->height);
          state.refused = true;
          SetEndWord(ctx, 1);
          return -1;
        }
        continue;
      }
      case STATE_SLICE_1ST:
        if (info->current_fbuf) state.decoded.insert(info->current_fbuf);
        continue;
      case STATE_SLICE:
      case STATE_END:
        if (parsed == STATE_SLICE && info->current_fbuf) state.decoded.insert(info->current_fbuf);
        // The stream's end names a frame to show even when no picture was
        // decoded into it (a picture header the decoder gave up on): its
        // planes are null or left over from freed memory. Only a frame that
        // a picture of this sequence was decoded into is a picture.
        if (info->sequence && info->display_fbuf && state.decoded.count(info->display_fbuf) != 0) {
          const mpeg2_sequence_t& seq = *info->sequence;
          MpegPlanes planes;
          planes.width = seq.picture_width;
          planes.height = seq.picture_height;
          planes.stride = seq.width;
          planes.chroma_stride = seq.chroma_width;
          planes.y = info->display_fbuf->buf[0];
          planes.cb = info->display_fbuf->buf[1];
          planes.cr = info->display_fbuf->buf[2];
          // The renderer's movie upscaler wants a full-frame copy of each picture.
          MovieFrame* copy = SceRuntime::Instance().movie_frame_copy ? &GsFrameState::Instance().movie : nullptr;
          const int count = ConvertMpegPicture(
              planes, limit, [&](int k) { return MappedRange(out + 1024u * static_cast<std::uint32_t>(k), 1024); },
              copy);
          if (copy) {
            copy->serial += 1;
            copy->guest_address = out;
          }
          guest::StoreU32(ctx + 0, planes.width);
          guest::StoreU32(ctx + 4, planes.height);
          guest::StoreU32(ctx + 8, guest::LoadU32(ctx + 8) + 1);
          if (parsed == STATE_END) SetEndWord(ctx, 1);
          return count;
        }
        if (parsed == STATE_END) {
          SetEndWord(ctx, 1);
          return 0;
        }
        continue;
      default:
        continue;
    }
  }
}

std::uint32_t IsMpegStreamEnded(std::uint32_t ctx) {
  const std::uint32_t work = guest::LoadU32(ctx + 64);
  return work == 0 ? 0 : guest::LoadU32(work);
}

void ResetMpegContext(std::uint32_t ctx) {
  MpegDecoderState& state = StateFor(ctx);
  if (state.decoder) mpeg2_reset(state.decoder.get(), 0);
  state.decoded.clear();
  state.refused = false;
  state.pending.clear();
  state.fed = false;
  guest::StoreU32(ctx + 8, 0);
  SetEndWord(ctx, 0);
}

}  // namespace tavo::sce
