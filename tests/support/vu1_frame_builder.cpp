/*
 * Encodes quadword buffers as VIF1 code streams and feeds them to a private VIF1 emulation that
 * writes its GIF output and call capture into the builder's members. The scene helpers compose
 * buffers by quadword index. Their results go to Call, which fills the current half of the double
 * buffer and starts the program, while constants go to absolute addresses. Program identity and
 * constants must be sent before the calls that use them.
 */
#include "vu1_frame_builder.h"

#include <algorithm>
#include <cmath>

#include "vu1_memory.h"
#include "vu1_programs.h"

namespace tavo::test {
namespace {

constexpr std::uint32_t kBase = 0x100;
constexpr std::uint32_t kOffset = 0x100;
constexpr std::uint32_t kMinimumBufferQuadwords = 33;  // reaches TOPS + 32, where the header address is taken

// `imm` is not masked, so it must fit 16 bits or it spills into NUM. Code(0x6C, 33, 0x8000) gives
// 0x6C218000.
std::uint32_t Code(std::uint32_t command, std::uint32_t num = 0, std::uint32_t imm = 0) {
  return (command << 24) | ((num & 0xFF) << 16) | imm;
}
// UNPACK V4-32 of `num` quadwords to `address` (relative to TOPS with `flg`).
std::uint32_t UnpackV4(std::uint32_t num, std::uint32_t address, bool flg) {
  return Code(0x6C, num, (flg ? 0x8000u : 0u) | (address & 0x3FF));
}
std::uint32_t F(float f) { return gs::FloatToBits(f); }
std::uint32_t I(std::int32_t i) { return static_cast<std::uint32_t>(i); }

void SetQuad(std::vector<std::uint32_t>& words, std::uint32_t q, std::uint32_t x, std::uint32_t y, std::uint32_t z,
             std::uint32_t w) {
  // Growth fills with zeros, so quadwords can be set in any order and skipped ones read as zero:
  // setting 23 after a matrix at 0 leaves 4-22 zero.
  if (words.size() < (q + 1) * 4) words.resize((q + 1) * 4, 0);
  words[q * 4 + 0] = x;
  words[q * 4 + 1] = y;
  words[q * 4 + 2] = z;
  words[q * 4 + 3] = w;
}
void SetMatrix(std::vector<std::uint32_t>& words, std::uint32_t q, const VuMatrix& m) {
  for (std::uint32_t k = 0; k < 4; ++k)
    SetQuad(words, q + k, F(m.m[4 * k]), F(m.m[4 * k + 1]), F(m.m[4 * k + 2]), F(m.m[4 * k + 3]));
}
// A GIF tag: NLOOP, EOP, PRE with PRIM, FLG PACKED, NREG and the register descriptors.
void SetTag(std::vector<std::uint32_t>& words, std::uint32_t q, std::uint32_t nloop, bool eop, int prim,
            std::uint32_t nreg, std::uint64_t regs) {
  // A negative `prim` leaves PRE and PRIM clear. The side quad's tag (NLOOP 1, prim 6, NREG 5)
  // becomes the words 1, 0x50034000, 0x55551, 0.
  const std::uint64_t low = (nloop & 0x7FFF) | (eop ? 1ull << 15 : 0) |
                            (prim >= 0 ? (1ull << 46) | (static_cast<std::uint64_t>(prim) << 47) : 0) |
                            (static_cast<std::uint64_t>(nreg & 15) << 60);
  SetQuad(words, q, static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(low >> 32),
          static_cast<std::uint32_t>(regs), static_cast<std::uint32_t>(regs >> 32));
}

}  // namespace

Vu1FrameBuilder::Vu1FrameBuilder() : vif_(std::make_unique<gs::Vif1State>()) {
  vif_->gif_output = &gif_;
  vif_->capture = &capture_;
  // BASE goes before OFFSET, because OFFSET also reloads TOPS from BASE; the first call therefore
  // fills 0x100. STCYCL 1/1 makes UNPACK write consecutive quadwords.
  Feed({Code(0x03, 0, kBase), Code(0x02, 0, kOffset), Code(0x01, 0, 0x0101)}, 0);
}

void Vu1FrameBuilder::Feed(const std::vector<std::uint32_t>& words, std::uint32_t address) {
  vif_->Feed(words.data(), words.size(), address);
}

void Vu1FrameBuilder::Constants(std::uint32_t quadword, const std::vector<std::uint32_t>& words) {
  // The division drops a trailing partial quadword. NUM has 8 bits, so a block must hold 1 to 255
  // quadwords for the count to match its data.
  const std::uint32_t quadwords = static_cast<std::uint32_t>(words.size() / 4);
  std::vector<std::uint32_t> stream = {UnpackV4(quadwords, quadword, false)};
  stream.insert(stream.end(), words.begin(), words.begin() + quadwords * 4);
  Feed(stream, 0);
}

// MPG with NUM 1 loads one 64-bit instruction, the two zero words. The code word is placed 4 bytes
// early so that the instruction itself lies at `address`.
void Vu1FrameBuilder::Microcode(std::uint32_t address) { Feed({Code(0x4A, 1, 0), 0, 0}, address - 4); }

void Vu1FrameBuilder::Call(const std::vector<std::uint32_t>& buffer, std::uint32_t header_address,
                           std::uint32_t start) {
  std::vector<std::uint32_t> payload = buffer;
  // Only short buffers are padded; longer ones keep their size. A full 55-vertex buffer has 32 + 4
  // * 55 = 252 quadwords, which fits both NUM and the 0x100 between the two halves.
  payload.resize(std::max<std::size_t>(payload.size(), kMinimumBufferQuadwords * 4), 0);
  const std::uint32_t quadwords = static_cast<std::uint32_t>(payload.size() / 4);
  std::vector<std::uint32_t> stream = {UnpackV4(quadwords, 0, true)};
  stream.insert(stream.end(), payload.begin(), payload.end());
  // The code word sits in front of its payload, so the payload's guest
  // address is the header address.
  Feed(stream, header_address - 4);
  // MSCAL comes after the payload because it also swaps the double buffer: the next call's UNPACK
  // then lands in the other half.
  Feed({Code(0x14, 0, start)}, 0);
}

// `quadwords` counts the tag itself, so it must be at least 1: 4 gives NLOOP 3 and three data
// quadwords.
void Vu1FrameBuilder::Filler(std::uint32_t quadwords) {
  // One GIF tag with NOP descriptors and EOP, then its data.
  const std::uint64_t low = ((quadwords - 1) & 0x7FFF) | (1ull << 15) | (1ull << 60);
  std::vector<std::uint32_t> stream = {Code(0x50, 0, quadwords), static_cast<std::uint32_t>(low),
                                       static_cast<std::uint32_t>(low >> 32), 0xF, 0};
  for (std::uint32_t q = 1; q < quadwords; ++q) stream.insert(stream.end(), {q, 0, 0, 0});
  Feed(stream, 0);
}

void Vu1FrameBuilder::Mark() {
  gs::GifSideRecord mark;
  // The position is a byte offset into the GIF list, so a mark belongs before whatever is fed
  // after it.
  mark.position = static_cast<std::uint32_t>(gif_.size());
  mark.kind = 1;
  mark.x1 = 639;
  mark.y1 = 447;
  marks_.push_back(mark);
}

VuMatrix VuMatrix::Translation(float x, float y, float z) {
  VuMatrix m;
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

VuMatrix VuMatrix::RotationZ(float degrees) {
  const double a = degrees * 3.14159265358979323846 / 180.0;
  VuMatrix m;
  m.m[0] = static_cast<float>(std::cos(a));
  m.m[1] = static_cast<float>(std::sin(a));
  // Column 1 is (-sin, cos), so positive angles turn +x towards +y: at 90 degrees (1, 0) goes to
  // about (0, 1).
  m.m[4] = -m.m[1];
  m.m[5] = m.m[0];
  return m;
}

void VolumeConstants(Vu1FrameBuilder& frame) {
  // Index q here ends up at address 32 + q. Indices 4-11 are never set and go out as zeros.
  std::vector<std::uint32_t> c;
  SetMatrix(c, 0, VuMatrix());             // 32-35 Mv
  SetQuad(c, 12, F(0), F(0), F(1), F(0));  // 44 l
  SetQuad(c, 13, F(0), F(0), F(0), F(0));  // 45 d: no offset
  SetTag(c, 14, 1, false, 6, 5, 0x55551);  // 46 side quad
  SetTag(c, 15, 1, false, 3, 4, 0x5551);   // 47 cap
  SetTag(c, 16, 0, true, -1, 1, 0);        // 48 end
  SetQuad(c, 17, 0, 0, 0, 0);              // 49 face selector 0
  frame.Microcode(gs::kVu1VolumeProgram);
  frame.Constants(32, c);
}

std::vector<std::uint32_t> VolumeBuffer(const VuMatrix& mt, int vertices) {
  std::vector<std::uint32_t> b;
  SetMatrix(b, 0, mt);
  SetQuad(b, 23, I(vertices), 0, 0, 0);
  for (int i = 0; i < vertices; ++i) {
    const std::uint32_t slot = 32 + 4 * static_cast<std::uint32_t>(i);
    SetQuad(b, slot + 3, 0, 0, 0, 0);
    // The vertices zigzag to form a strip: (100, 100), (100, 110), (110, 100), (110, 110) and so
    // on.
    SetQuad(b, slot + 2, F(100.0f + 10.0f * static_cast<float>(i / 2)), F(100.0f + 10.0f * static_cast<float>(i % 2)),
            F(0), F(1));
  }
  return b;
}

VuMatrix ModelScreenMatrix(float x, float y) {
  VuMatrix m;
  m.m[0] = 500;
  m.m[5] = 500;
  // Column 2 adds 2048 z to x and y and puts z into w, so the centre stays at 2048 after the
  // divide. As w is z + 1, the shift `x` shrinks with depth: at z = 10000 it takes 10001 to move a
  // vertex by one unit.
  m.m[8] = 2048, m.m[9] = 2048, m.m[10] = 1, m.m[11] = 1;
  m.m[12] = x, m.m[13] = y, m.m[14] = 0, m.m[15] = 1;
  return m;
}

std::vector<std::uint32_t> ModelBuffer(const VuMatrix& m0, const VuMatrix& m8, int vertices) {
  std::vector<std::uint32_t> b;
  SetMatrix(b, 0, m0);
  VuMatrix m4;  // clip test: (x, y, z, z), everything far inside
  // Row 3 now picks z instead of the constant 1. The vertices below have |x| up to 2000 and |y| up
  // to 1500 against a w of at least 10000.
  m4.m[11] = 1;
  m4.m[15] = 0;
  SetMatrix(b, 4, m4);
  SetMatrix(b, 8, m8);
  SetQuad(b, 12, F(0.5f), 0, 0, 0);
  SetQuad(b, 13, 0, F(0.5f), 0, 0);
  SetQuad(b, 14, 0, 0, F(0.5f), 0);
  SetQuad(b, 15, 0, 0, 0, 0);
  SetMatrix(b, 16, VuMatrix());
  SetQuad(b, 20, F(0.2f), F(0.2f), F(0.2f), 0);
  // NLOOP stays 0 in these templates. The descriptors are read from the low nibble up: ST, RGBAQ,
  // XYZF2.
  for (std::uint32_t q : {21u, 22u, 25u, 31u}) SetTag(b, q, 0, false, 4, 3, 0x412);
  SetTag(b, 26, 0, false, -1, 1, 0xE);
  SetQuad(b, 23, I(vertices), 0, 0, 0);
  SetQuad(b, 29, 0, 0, 0, 0);
  SetQuad(b, 30, F(20000), F(0.01f), 0, 0);
  for (int i = 0; i < vertices; ++i) {
    const std::uint32_t v = 32 + 4 * static_cast<std::uint32_t>(i);
    // Steps of 0.3 radians around an ellipse, with odd vertices 300 deeper: vertex 0 is (2000, 0,
    // 10000), vertex 1 about (1911, 443, 10300).
    const float a = static_cast<float>(i) * 0.3f;
    SetQuad(b, v + 0, I(i * 256), 4096, 4096, 0);
    SetQuad(b, v + 1, 128, 100, 90, 128);
    SetQuad(b, v + 2, F(std::cos(a) * 2000.0f), F(std::sin(a) * 1500.0f),
            F(10000.0f + static_cast<float>(i % 2) * 300.0f), F(1));
    SetQuad(b, v + 3, 0, 4096, 0, 0);
  }
  return b;
}

std::vector<std::uint32_t> GridBuffer(const VuMatrix& m0, float origin_x, float origin_z, int vertices) {
  std::vector<std::uint32_t> b;
  SetMatrix(b, 0, m0);
  SetMatrix(b, 4, VuMatrix());
  SetQuad(b, 12, F(origin_x), F(0), F(origin_z), 0);
  SetQuad(b, 13, F(0), F(0), 0, 0);
  SetQuad(b, 14, F(0), F(0), F(0), 0);
  SetTag(b, 15, 2, false, -1, 1, 0xE);   // A+D tag for the next two quadwords
  SetQuad(b, 19, 0, 0, 0x3F, 0);         // TEXFLUSH
  SetQuad(b, 16, 0, 0, 0x3F, 0);         // TEXFLUSH
  SetTag(b, 17, 0, false, 4, 3, 0x412);  // first pass: words 1-3 used
  SetTag(b, 18, 0, false, 4, 3, 0x412);  // second pass
  SetQuad(b, 20, 0, 0, 0, 0);
  SetQuad(b, 22, 0, 0, 0, 0);            // first pass only
  SetQuad(b, 23, I(vertices), 4, 0, 0);  // plain mode
  SetQuad(b, 30, F(20000), F(0.01f), 0, 0);
  for (int i = 0; i < vertices; ++i) {
    const std::uint32_t v = 32 + 4 * static_cast<std::uint32_t>(i);
    SetQuad(b, v + 0, I(16 * i), 0, 1, 1);
    SetQuad(b, v + 1, 128, 128, 128, 128);
    // Positions are integers here, not floats as in the model buffer: vertex 4 gets (1, 0, 1).
    SetQuad(b, v + 2, I(i % 3), I(i % 2), I(i / 3), 1);
    SetQuad(b, v + 3, 0, 0, 1, 1);
  }
  return b;
}

}  // namespace tavo::test
