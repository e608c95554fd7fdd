#version 450
// Decodes one source rectangle of a GS texture from the GPU copy of GS local
// memory into an RGBA8 image, through the per-page address tables.
layout(local_size_x = 8, local_size_y = 8) in;

layout(std430, set = 0, binding = 0) readonly buffer LocalMemory { uint mem[]; };
layout(std430, set = 0, binding = 1) readonly buffer Tables { uint tables[]; };
layout(std430, set = 0, binding = 2) readonly buffer Clut { uint clut[]; };
layout(rgba8, set = 0, binding = 3) writeonly uniform image2D dst;

layout(push_constant) uniform Params {
  uint psm, bp, bw, su, sv, w, h, dx, dy, texa;
};

uint ReadByte(uint a) {
  a &= 0x3FFFFFu;
  return (mem[a >> 2] >> ((a & 3u) * 8u)) & 0xFFu;
}
uint ReadHalf(uint a) {
  a &= 0x3FFFFEu;
  return (mem[a >> 2] >> ((a & 2u) * 8u)) & 0xFFFFu;
}
uint ReadWord(uint a) { return mem[(a & 0x3FFFFCu) >> 2]; }

void main() {
  uvec2 g = gl_GlobalInvocationID.xy;
  if (g.x >= w || g.y >= h) return;
  uint x = su + g.x, y = sv + g.y;
  uint ta0 = texa & 0xFFu, ta1 = (texa >> 16) & 0xFFu;
  bool aem = (texa & 0x8000u) != 0u;
  uint c;
  if (psm == 0x13u) {
    uint page = (x >> 7) + (y >> 6) * (bw >> 1);
    uint v = ReadByte((bp + page * 32u) * 256u + tables[10240u + (y & 63u) * 128u + (x & 127u)]);
    c = clut[v];
  } else if (psm == 0x14u) {
    uint page = (x >> 7) + (y >> 7) * (bw >> 1);
    uint n = (bp + page * 32u) * 512u + tables[18432u + (y & 127u) * 128u + (x & 127u)];
    uint v = (ReadByte(n >> 1) >> (4u * (n & 1u))) & 15u;
    c = clut[v];
  } else if (psm == 0x02u || psm == 0x0Au) {
    uint page = (x >> 6) + (y >> 6) * bw;
    uint base = psm == 0x0Au ? 6144u : 2048u;
    uint p = ReadHalf((bp + page * 32u) * 256u + 2u * tables[base + (y & 63u) * 64u + (x & 63u)]);
    uint a = (p & 0x8000u) != 0u ? ta1 : ta0;
    if (aem && (p & 0x7FFFu) == 0u) a = 0u;
    c = ((p & 31u) << 3) | (((p >> 5) & 31u) << 11) | (((p >> 10) & 31u) << 19) | (a << 24);
  } else {
    uint page = (x >> 6) + (y >> 5) * bw;
    uint word = ReadWord((bp + page * 32u) * 256u + 4u * tables[(y & 31u) * 64u + (x & 63u)]);
    if (psm == 0x1Bu) c = clut[word >> 24];
    else if (psm == 0x24u) c = clut[(word >> 24) & 15u];
    else if (psm == 0x2Cu) c = clut[word >> 28];
    else if (psm == 0x01u) {
      uint rgb = word & 0xFFFFFFu;
      c = rgb | ((aem && rgb == 0u) ? 0u : ta0 << 24);
    } else if (psm >= 0x30u) c = 0u;
    else c = word;
  }
  imageStore(dst, ivec2(dx + g.x, dy + g.y), unpackUnorm4x8(c));
}
