/*
 * Walks a GIF byte list from front to back and turns it into flat records, each with its byte
 * offset: a tag first, then the data that tag announces. The layout after a tag depends on its flg
 * field, so a tag read at the wrong place would misplace all that follows. The other functions
 * filter, rebuild or print the records and never look at the bytes again. Input that ends inside
 * an item gives the records read so far and then a kTruncated one.
 */
#include "gif_decoder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace tavo::test {
namespace {

// Copies the bytes because p need not be aligned for a 64-bit read. The value comes out in the
// host's byte order.
uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The mask keeps the index inside the 16 names. Descriptor 0xB has no name and prints as its
// number.
const char* DescriptorName(uint32_t d) {
  static const char* const kNames[16] = {"PRIM",  "RGBAQ",   "ST",    "UV",     "XYZF2", "XYZ2", "TEX0_1", "TEX0_2",
                                         "CLAMP_1", "CLAMP_2", "FOG", "(0x0B)", "XYZF3", "XYZ3", "A+D",    "NOP"};
  return kNames[d & 0xF];
}

}  // namespace

std::vector<GifRecord> DecodeGifList(const uint8_t* data, std::size_t size) {
  std::vector<GifRecord> out;
  std::size_t p = 0;
  // The record marks where the missing item would have begun. In "return truncated(p), out" the
  // comma makes sure the record is added before the list is returned.
  auto truncated = [&](std::size_t at) {
    GifRecord r;
    r.kind = GifRecord::kTruncated;
    r.offset = at;
    out.push_back(r);
  };
  while (p + 16 <= size) {
    GifRecord tag;
    tag.offset = p;
    const uint64_t lo = Load64(data + p);
    tag.regs = Load64(data + p + 8);
    tag.nloop = lo & 0x7FFF;
    tag.eop = (lo >> 15) & 1;
    tag.pre = (lo >> 46) & 1;
    tag.prim = (lo >> 47) & 0x7FF;
    tag.flg = (lo >> 58) & 3;
    tag.nreg = static_cast<uint32_t>(lo >> 60);
    // The field has four bits, so a count of 16 is stored as 0.
    if (tag.nreg == 0) tag.nreg = 16;
    out.push_back(tag);
    p += 16;
    if (tag.flg == 0) {
      // The largest product, 32767 * 16 = 524272, fits easily in 32 bits.
      for (uint32_t i = 0; i < tag.nloop * tag.nreg; ++i) {
        if (p + 16 > size) return truncated(p), out;
        GifRecord r;
        r.offset = p;
        // The descriptors are 4-bit fields used in turn from the low end of regs. With nreg 2 and
        // regs 0x51, items 0 and 2 get 1 (RGBAQ), items 1 and 3 get 5 (XYZ2).
        r.descriptor = (tag.regs >> (4 * (i % tag.nreg))) & 0xF;
        r.lo = Load64(data + p);
        r.hi = Load64(data + p + 8);
        // An A+D item carries its own register address in the high half and the value in the low
        // half.
        if (r.descriptor == 0xE) {
          r.kind = GifRecord::kRegister;
          r.reg = r.hi & 0x7F;
          r.value = r.lo;
        } else {
          r.kind = GifRecord::kPacked;
        }
        out.push_back(r);
        p += 16;
      }
    } else if (tag.flg == 1) {
      // REGLIST items are 8 bytes each and have no address of their own: the descriptor is the
      // register address.
      for (uint32_t i = 0; i < tag.nloop * tag.nreg; ++i) {
        if (p + 8 > size) return truncated(p), out;
        GifRecord r;
        r.kind = GifRecord::kRegister;
        r.offset = p;
        r.descriptor = (tag.regs >> (4 * (i % tag.nreg))) & 0xF;
        r.reg = r.descriptor;
        r.value = Load64(data + p);
        // Descriptors 0xE and 0xF name no register here. Their word gives no record, but p must
        // still step over it.
        if (r.descriptor < 0xE) out.push_back(r);
        p += 8;
      }
      // The data is padded to a multiple of 16 bytes: 3 words take 24 bytes, so 8 more are skipped
      // before the next tag.
      if ((tag.nloop * tag.nreg) % 2) p += 8;
    } else {
      GifRecord r;
      r.kind = GifRecord::kImage;
      r.offset = p;
      // Records only the bytes that are there. With nloop 4 and 40 bytes left, image_bytes is 40
      // instead of 64, and a kTruncated record follows.
      r.image_bytes = std::min<std::size_t>(static_cast<std::size_t>(tag.nloop) * 16, size - p);
      out.push_back(r);
      p += r.image_bytes;
      if (r.image_bytes < static_cast<std::size_t>(tag.nloop) * 16) return truncated(p), out;
    }
  }
  // 1 to 15 bytes left over are too few for a tag.
  if (p < size) truncated(p);
  return out;
}

std::vector<std::pair<uint32_t, uint64_t>> GifRegisterWrites(const std::vector<GifRecord>& records) {
  std::vector<std::pair<uint32_t, uint64_t>> writes;
  for (const GifRecord& r : records)
    if (r.kind == GifRecord::kRegister) writes.emplace_back(r.reg, r.value);
  return writes;
}

GifTagsAndWrites DecodeGifTagsAndWrites(const std::vector<uint8_t>& bytes) {
  GifTagsAndWrites d;
  const std::vector<GifRecord> records = DecodeGifList(bytes);
  for (const GifRecord& r : records) {
    if (r.kind == GifRecord::kTruncated) d.truncated = true;
    if (r.kind == GifRecord::kTag) {
      // Puts each field back at the bit it was read from. Bits 16 to 45 are not kept, so tags that
      // differ only there compare equal. An nreg of 16 shifted by 60 falls off the top and becomes
      // 0 again, as in the packet.
      d.tags.emplace_back(r.nloop | (r.eop ? 0x8000ull : 0) | (r.pre ? 1ull << 46 : 0) | uint64_t{r.prim} << 47 |
                              uint64_t{r.flg} << 58 | uint64_t{r.nreg} << 60,
                          r.regs);
    }
  }
  // Only the value is cleared. The write keeps its place in the list, so a missing or moved flush
  // still shows up in a comparison.
  for (auto [reg, value] : GifRegisterWrites(records)) d.writes.emplace_back(reg, reg == 0x3F ? 0 : value);
  return d;
}

// An address without a name gives "reg"; DescribeGifRecord prints the number beside it, so such
// writes can still be told apart.
const char* GsRegisterName(uint32_t address) {
  switch (address & 0x7F) {
    case 0x00: return "PRIM";
    case 0x01: return "RGBAQ";
    case 0x02: return "ST";
    case 0x03: return "UV";
    case 0x04: return "XYZF2";
    case 0x05: return "XYZ2";
    case 0x06: return "TEX0_1";
    case 0x07: return "TEX0_2";
    case 0x08: return "CLAMP_1";
    case 0x09: return "CLAMP_2";
    case 0x0A: return "FOG";
    case 0x0C: return "XYZF3";
    case 0x0D: return "XYZ3";
    case 0x14: return "TEX1_1";
    case 0x15: return "TEX1_2";
    case 0x16: return "TEX2_1";
    case 0x17: return "TEX2_2";
    case 0x18: return "XYOFFSET_1";
    case 0x19: return "XYOFFSET_2";
    case 0x1A: return "PRMODECONT";
    case 0x1B: return "PRMODE";
    case 0x3B: return "TEXA";
    case 0x40: return "SCISSOR_1";
    case 0x41: return "SCISSOR_2";
    case 0x42: return "ALPHA_1";
    case 0x43: return "ALPHA_2";
    case 0x47: return "TEST_1";
    case 0x48: return "TEST_2";
    case 0x4C: return "FRAME_1";
    case 0x4D: return "FRAME_2";
    case 0x4E: return "ZBUF_1";
    case 0x4F: return "ZBUF_2";
    case 0x50: return "BITBLTBUF";
    case 0x51: return "TRXPOS";
    case 0x52: return "TRXREG";
    case 0x53: return "TRXDIR";
    default: return "reg";
  }
}

// The kind decides which fields mean anything, so each case prints only its own. Text longer than
// the buffer would be cut off by snprintf, not overflow.
std::string DescribeGifRecord(const GifRecord& r) {
  char text[160];
  switch (r.kind) {
    case GifRecord::kTag:
      std::snprintf(text, sizeof(text), "@%zu tag %s nloop %u nreg %u%s%s", r.offset,
                    r.flg == 0 ? "PACKED" : r.flg == 1 ? "REGLIST" : "IMAGE", r.nloop, r.nreg, r.eop ? " eop" : "",
                    r.pre ? " pre" : "");
      break;
    case GifRecord::kPacked:
      std::snprintf(text, sizeof(text), "@%zu %s 0x%016" PRIx64 " 0x%016" PRIx64, r.offset, DescriptorName(r.descriptor),
                    r.hi, r.lo);
      break;
    case GifRecord::kRegister:
      std::snprintf(text, sizeof(text), "@%zu %s (0x%02X) = 0x%016" PRIx64, r.offset, GsRegisterName(r.reg), r.reg,
                    r.value);
      break;
    case GifRecord::kImage:
      std::snprintf(text, sizeof(text), "@%zu IMAGE %zu bytes", r.offset, r.image_bytes);
      break;
    case GifRecord::kTruncated:
      std::snprintf(text, sizeof(text), "@%zu truncated", r.offset);
      break;
  }
  return text;
}

}  // namespace tavo::test
