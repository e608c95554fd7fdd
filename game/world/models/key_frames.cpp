/*
 * Poses a model instance's joints from their animation channels. Both entry points reach the
 * joint's record through the instance, scale its channel value by 100 to a point on a key time
 * line, pick the one or two keys around that point and write the result to guest memory: a pose
 * into two caller vectors, or mesh batches into one of the joint's two packet buffers. No state is
 * kept here; everything lies in the guest records. Data that fails a check is logged and falls
 * back to the rest pose, to the value 0.5 or to a packet that ends early.
 */
#include "world/models/key_frames.h"

#include <algorithm>
#include <string>

#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "world/models/model_defs.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadS32;
using guest::LoadS8;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
using guest::VuAdd;
using guest::VuMul;

namespace {

namespace def_f = model_def_field;
namespace joint_f = model_joint_field;
namespace inst = model_instance_field;

// `joint` is used as a plain index into the model's joint array, so it must name a joint of this
// model.
std::uint32_t JointRecord(std::uint32_t instance, std::uint32_t joint) {
  return LoadU32(LoadU32(instance + inst::kDef) + def_f::kJoints) + kModelJointSize * joint;
}

// The channel that drives the joint, or -1 when its index lies outside the
// instance's channel values (reported once).
std::int32_t JointChannel(std::uint32_t instance, std::uint32_t joint, const char* what) {
  const std::int32_t channel = LoadS32(LoadU32(instance + inst::kJointChannels) + 4 * joint);
  const std::uint32_t channels = LoadU32(LoadU32(instance + inst::kDef) + def_f::kChannelCount);
  if (channel >= 0 && static_cast<std::uint32_t>(channel) < channels) return channel;
  // The log key includes `what`, so joint keys and vertex keys are reported separately. Their
  // fallbacks differ too: the former leave the rest pose, the latter use 0.5.
  LogOnce(std::string("models:channel-out-of-range:") + what, platform::kLogWarn, "game",
          "%s: model instance at 0x%08X: joint %u uses channel %d of %u; read as no channel value", what, instance,
          joint, channel, channels);
  return -1;
}

// A key count from the model data: at least one key and within the bound.
bool KeyCountUsable(std::int32_t count, std::uint32_t header, const char* what) {
  // The lower bound of 1 is what lets callers read key 0 and key n - 1 without a further test.
  if (count >= 1 && count <= kMaxKeyCount) return true;
  LogOnce(std::string("models:key-count:") + what, platform::kLogWarn, "game",
          "%s key header at 0x%08X has %d keys; read as no keys", what, header, count);
  return false;
}

// VU lerp of joint keys: (y - x) f + x.
float LerpVu(float x, float y, float f) { return VuAdd(VuMul(VuAdd(y, -x), f), x); }

// FPU lerp of vertex elements: (b - a) f + a.
float LerpFpu(float a, float b, float f) { return FpuAdd(FpuMul(FpuSub(b, a), f), a); }
// The unsigned result carries the integer's two's-complement bits, so a caller can narrow it: -3
// becomes 0xFFFFFFFD, and its low half 0xFFFD reads back as -3.
std::uint32_t LerpInteger(float a, float b, float f) {
  return static_cast<std::uint32_t>(guest::FpuFloatToInt(LerpFpu(a, b, f)));
}

// Moves raw words rather than floats, so copied values and VIF codes keep their exact bits.
void CopyWords(std::uint32_t dst, std::uint32_t src, std::uint32_t words) {
  for (std::uint32_t i = 0; i < words; ++i) StoreU32(dst + 4 * i, LoadU32(src + 4 * i));
}

// Closes a vertex packet. Written straight at the start of a buffer, it makes a packet without
// batches, which is how the failure paths below draw nothing.
void StoreEndQuadword(std::uint32_t at) {
  StoreU32(at, kMeshPacketEnd);
  StoreU32(at + 4, 0);
  StoreU32(at + 8, 0);
  StoreU32(at + 12, 0);
}

// One batch of vertex data interpolated between two key frames: padding
// zeros, then the four arrays each behind its UNPACK code, read at the same
// offsets in both frames. `vertices` was checked against the batch's size.
void InterpolateBatch(std::uint32_t out, std::uint32_t a, std::uint32_t b, std::uint32_t position,
                      std::uint32_t vertices, float f) {
  // Reads both frames as signed 16-bit values and keeps the low 16 bits of the blend.
  const auto element16 = [&](std::uint32_t at) {
    StoreU16(out + at, static_cast<std::uint16_t>(LerpInteger(LoadS16(a + at), LoadS16(b + at), f)));
  };
  // One running offset serves the output and both frames, so the arrays must be handled in exactly
  // this order and each loop must advance by its full element size.
  std::uint32_t p = position;
  const auto code = [&] {
    StoreU32(out + p, LoadU32(a + p));
    p += 4;
  };
  code();
  for (std::uint32_t v = 0; v < vertices; ++v, p += 8) {
    element16(p);
    element16(p + 2);
    // The second word of each 8-byte element is not blended; it comes from the first frame
    // whatever f is. The last word of the float elements and the last halfword of the final array
    // are treated the same way.
    StoreU32(out + p + 4, LoadU32(a + p + 4));
  }
  code();
  for (std::uint32_t v = 0; v < vertices; ++v, p += 4) {
    for (std::uint32_t k = 0; k < 4; ++k)
      StoreU8(out + p + k, static_cast<std::uint8_t>(LerpInteger(LoadU8(a + p + k), LoadU8(b + p + k), f)));
  }
  code();
  for (std::uint32_t v = 0; v < vertices; ++v, p += 16) {
    for (std::uint32_t k = 0; k < 12; k += 4) StoreF32(out + p + k, LerpFpu(LoadF32(a + p + k), LoadF32(b + p + k), f));
    StoreU32(out + p + 12, LoadU32(a + p + 12));
  }
  code();
  for (std::uint32_t v = 0; v < vertices; ++v, p += 8) {
    element16(p);
    element16(p + 2);
    element16(p + 4);
    StoreU16(out + p + 6, guest::LoadU16(a + p + 6));
  }
}

}  // namespace

void InterpolateJointKeys(std::uint32_t instance, std::uint32_t joint, std::uint32_t angles,
                          std::uint32_t translation) {
  const std::uint32_t j = JointRecord(instance, joint);
  const std::uint32_t header = LoadU32(j + joint_f::kJointKeyHeader);
  const std::uint32_t values = LoadU32(instance + inst::kChannelValues);
  // This and the returns below leave both vectors untouched, so the caller's rest pose stands,
  // including its w.
  if (header == 0 || values == 0) return;
  const std::int32_t channel = JointChannel(instance, joint, "InterpolateJointKeys");
  if (channel < 0) return;
  float s = FpuMul(LoadF32(values + 4 * static_cast<std::uint32_t>(channel)), 100.0f);
  // A channel may overshoot its normal range: 1.2 gives 120 and is held at 100, -0.1 is held at 0.
  s = std::min(100.0f, std::max(0.0f, s));

  const std::int32_t n = LoadS32(header + joint_key_header_field::kCount);
  if (!KeyCountUsable(n, header, "Joint")) return;
  const std::uint32_t times = LoadU32(j + joint_f::kKeyTimes);
  const std::uint32_t keys = LoadU32(j + joint_f::kKeys);
  const auto time = [&](std::int32_t e) { return static_cast<float>(LoadS8(times + static_cast<std::uint32_t>(e))); };
  // A key is six floats: translation at +0, rotation angles at +12.
  const auto key = [&](std::int32_t e) { return keys + kJointKeySize * static_cast<std::uint32_t>(e); };

  std::int32_t e = 0;
  // Points at or outside the first and last key times hold that key's pose, so a single key always
  // ends up here or in the next branch.
  if (s <= time(0)) {
    e = 0;
  } else if (s >= time(n - 1)) {
    e = n - 1;
  } else {
    // Keeps the last key whose time is not above s. With equal neighbouring times the later key
    // wins, so time(e + 1) is greater than time(e) and the divisor below cannot be zero.
    for (std::int32_t k = 0; k < n; ++k) {
      if (s >= time(k)) e = k;
    }
    // s lies below the last key's time, so e + 1 is a key.
    const std::uint32_t t0 = times + static_cast<std::uint32_t>(e);
    // With times 0, 40, 100 and a channel value of 0.55, s is 55, e is 1 and f = (55 - 40) / (100
    // - 40) = 0.25.
    const float f = FpuDiv(FpuSub(s, time(e)), static_cast<float>(LoadS8(t0 + 1) - LoadS8(t0)));
    const std::uint32_t a = key(e), b = key(e + 1);
    // Angles are blended component by component, passing through the numbers between the two keys
    // rather than turning the shorter way round.
    for (std::uint32_t k = 0; k < 3; ++k) {
      StoreF32(angles + 4 * k, LerpVu(LoadF32(a + 12 + 4 * k), LoadF32(b + 12 + 4 * k), f));
      StoreF32(translation + 4 * k, LerpVu(LoadF32(a + 4 * k), LoadF32(b + 4 * k), f));
    }
    StoreF32(angles + 12, 1.0f);
    StoreF32(translation + 12, 1.0f);
    return;
  }
  // Reached for the end keys only; their pose is copied bit for bit, with no arithmetic.
  const std::uint32_t a = key(e);
  CopyWords(angles, a + 12, 3);
  CopyWords(translation, a, 3);
  StoreF32(angles + 12, 1.0f);
  StoreF32(translation + 12, 1.0f);
}

void InterpolateVertexKeys(std::uint32_t instance, std::uint32_t joint) {
  const std::uint32_t j = JointRecord(instance, joint);
  if ((LoadU32(j + joint_f::kFlags) & kJointHasVertexKeys) == 0) return;
  const std::uint32_t selectors = LoadU32(instance + inst::kSelectors);
  if (selectors == 0) return;  // an instance left without its arrays

  // A model with vertex key frames is expected to have channel values; one
  // without reads the value the channels start at.
  float value = 0.5f;
  const std::uint32_t values = LoadU32(instance + inst::kChannelValues);
  if (values == 0) {
    LogOnce("models:vertex-keys-no-channels", platform::kLogWarn, "game",
            "Model instance at 0x%08X has vertex key frames but no channel values; read as 0.5", instance);
  } else if (const std::int32_t channel = JointChannel(instance, joint, "InterpolateVertexKeys"); channel >= 0) {
    value = LoadF32(values + 4 * static_cast<std::uint32_t>(channel));
  }
  // Not clamped as for joint keys: the tests against the first and last key times below catch
  // values outside the time line.
  const float s = FpuMul(value, 100.0f);

  // The selector byte is only read here. Zero picks the joint's buffer from the first table, any
  // other value from the second.
  const std::uint32_t buffers =
      LoadU32(instance + (LoadU8(selectors + joint) == 0 ? inst::kPackets0 : inst::kPackets1));
  const std::uint32_t out = LoadU32(buffers + 4 * joint);
  // The buffer becomes current before its contents are checked, so each exit from here on has to
  // leave an end quadword in it.
  StoreU32(LoadU32(instance + inst::kCurrentPackets) + 4 * joint, out);

  const std::uint32_t header = LoadU32(j + joint_f::kVertexKeys);
  const std::int32_t n = LoadS32(header + vertex_key_header_field::kCount);
  if (!KeyCountUsable(n, header, "Vertex")) {
    StoreEndQuadword(out);
    return;
  }
  const std::uint32_t table = LoadU32(j + joint_f::kVertexKeyTable);
  // A table entry is 8 bytes: an unsigned time, then the index of a vertex frame.
  const auto time = [&](std::int32_t i) { return LoadU32(table + 8 * static_cast<std::uint32_t>(i)); };
  const auto time_float = [&](std::int32_t i) { return guest::FpuUnsignedToFloat(time(i)); };
  // `second` stays -1 when one frame is enough; the code below then copies that frame instead of
  // blending.
  std::int32_t first = 0, second = -1;
  float f = 0.0f;
  if (s <= time_float(0)) {
    first = 0;
  } else if (s >= time_float(n - 1)) {
    first = n - 1;
  } else {
    std::int32_t i = 1;
    while (!(s < time_float(i))) ++i;  // ends at n - 1 at the latest
    first = i - 1;
    second = i;
    // With times 0, 30, 100 and s = 65, the loop stops at i = 2 and f = (65 - 30) / (100 - 30) =
    // 0.5. The loop passed key i - 1 and stopped before key i, so the difference is above zero.
    f = FpuDiv(FpuSub(s, time_float(i - 1)), guest::FpuUnsignedToFloat(time(i) - time(i - 1)));
  }

  const std::uint32_t frame_count = LoadU32(j + joint_f::kFrameCount);
  const std::uint32_t frames = LoadU32(j + joint_f::kVertexFrames);
  std::uint32_t frame[2] = {0, 0};
  for (int k = 0; k < (second < 0 ? 1 : 2); ++k) {
    const std::uint32_t index = LoadU32(table + 8 * static_cast<std::uint32_t>(k == 0 ? first : second) + 4);
    if (index >= frame_count) {
      LogOnce("models:vertex-frame-index", platform::kLogWarn, "game",
              "Vertex key table at 0x%08X names frame %u of %u; the joint is drawn without vertices", table, index,
              frame_count);
      StoreEndQuadword(out);
      return;
    }
    frame[k] = LoadU32(frames + 4 * index);
  }

  // Batch by batch in step through the frame(s) and the joint's MeshPacket,
  // whose batches the frames must match; the packet's scanned size bounds
  // the walk and so the output, which is never longer than the packet.
  const std::uint32_t packet_quadwords = LoadU32(j + joint_f::kPacketQuadwords);
  std::uint32_t mesh = LoadU32(j + joint_f::kMeshPacket);
  // The frame's first quadword starts with the batch count; batches follow at +16. With a single
  // frame, f1 is advanced but not read.
  std::uint32_t f0 = frame[0] + 16, f1 = frame[1] + 16, at = out, used = 0;
  const std::int32_t batches = LoadS32(frame[0]);
  for (std::int32_t batch = 0; batch < batches; ++batch) {
    const std::uint32_t q = LoadU32(f0 + 4);
    const std::uint32_t tag = LoadU32(mesh);
    // A batch fills q + 6 quadwords: its tag, q of data and five copied from the MeshPacket. The
    // seventh in the test reserves room for the end quadword after the loop.
    if (tag == kMeshPacketEnd || (tag & 0xFFFF) != q || used + q + 7 > packet_quadwords) {
      LogOnce("models:vertex-batch-size", platform::kLogWarn, "game",
              "Vertex key frame at 0x%08X: batch %d (%u quadwords) does not match the MeshPacket at 0x%08X; "
              "the packet ends there",
              frame[0], batch, q, LoadU32(j + joint_f::kMeshPacket));
      break;
    }
    // Words left after the four UNPACK codes. A vertex takes nine of them (2 + 1 + 4 + 2), and the
    // remainder is padding in front: q = 12 gives w = 44, room for 4 vertices and 8 words of
    // padding, so the first code lies at byte 32.
    const std::int32_t w = 4 * static_cast<std::int32_t>(q) - 4;
    const std::int32_t padding = w - 9 * (w / 9);
    // An empty batch (q = 0) makes w and the padding -4; the max keeps the offset from going
    // negative.
    const std::uint32_t position = 4 * static_cast<std::uint32_t>(std::max(padding, 0));
    // Bits 16-23 of the first UNPACK code, its element count.
    const std::uint32_t vertices = LoadU8(f0 + 16 + position + 2);
    // The count steers writes only when two frames are blended; a single frame is copied by its
    // quadword count.
    if (second >= 0 && static_cast<std::int32_t>(vertices) > w / 9) {
      LogOnce("models:vertex-batch-num", platform::kLogWarn, "game",
              "Vertex key frame at 0x%08X: batch %d declares %u vertices in %u quadwords; the packet ends there",
              frame[0], batch, vertices, q);
      break;
    }
    StoreU32(at, kVertexBatchTag | q);
    StoreU32(at + 4, 0);
    StoreU32(at + 8, 0);
    StoreU32(at + 12, kVertexBatchStcycl);
    if (second < 0) {
      CopyWords(at + 16, f0 + 16, 4 * q);
    } else {
      for (std::int32_t k = 0; k < padding; ++k) StoreU32(at + 16 + 4 * static_cast<std::uint32_t>(k), 0);
      InterpolateBatch(at + 16, f0 + 16, f1 + 16, position, vertices, f);
    }
    // The five quadwords that close the batch are not animated and come from the joint's own
    // MeshPacket.
    CopyWords(at + 16 + 16 * q, mesh + 16 + 16 * q, 20);
    const std::uint32_t step = 16 + 16 * q + 80;
    at += step;
    f0 += step;
    f1 += step;
    mesh += step;
    used += q + 6;
  }
  // Also reached after a break, so batches already written are kept and the packet still ends
  // properly.
  StoreEndQuadword(at);
}

}  // namespace tavo::game
