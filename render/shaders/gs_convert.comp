#version 450
// Reads a render target's pixels as GS local memory in the target's layout and
// decodes a texture of another format from that memory, so a frame buffer can
// be sampled as, for example, an 8-bit indexed texture. Output at 1x.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D src;
layout(std430, set = 0, binding = 1) readonly buffer Tables { uint tables[]; };
layout(std430, set = 0, binding = 2) readonly buffer Clut { uint clut[]; };
layout(rgba8, set = 0, binding = 3) writeonly uniform image2D dst;

layout(push_constant) uniform Params {
  uint src_psm;
  uint src_fbp;
  uint src_fbw;
  uint dst_psm;
  uint dst_tbp;
  uint dst_tbw;
  ivec2 origin;
  ivec2 size;
  ivec2 src_size;
  uint texa;
  int src_scale;
};

uint FetchByte(uint a) {
  bool wide = src_psm == 0u || src_psm == 1u;
  a &= 0x3FFFFFu;
  uint aligned = wide ? (a & ~3u) : (a & ~1u);
  int page = int(aligned >> 13) - int(src_fbp);
  if (page < 0) return 0u;
  uint per_row = max(src_fbw, 1u);
  uint entry;
  if (wide) entry = tables[34816u + (aligned & 8191u) / 4u];
  else entry = tables[(src_psm == 0x0Au ? 40960u : 36864u) + (aligned & 8191u) / 2u];
  uint page_h = wide ? 32u : 64u;
  ivec2 p = ivec2((uint(page) % per_row) * 64u + (entry & 255u), (uint(page) / per_row) * page_h + (entry >> 8));
  if (p.x >= src_size.x || p.y >= src_size.y) return 0u;
  vec4 v = texelFetch(src, p * src_scale + src_scale / 2, 0);
  uvec4 b = uvec4(round(v * 255.0));
  if (wide) {
    uint word = b.r | (b.g << 8) | (b.b << 16) | (b.a << 24);
    return (word >> ((a & 3u) * 8u)) & 0xFFu;
  }
  uint half_word = (b.r >> 3) | ((b.g >> 3) << 5) | ((b.b >> 3) << 10) | (b.a >= 128u ? 0x8000u : 0u);
  return (half_word >> ((a & 1u) * 8u)) & 0xFFu;
}

uint FetchWord(uint a) {
  return FetchByte(a) | (FetchByte(a + 1u) << 8) | (FetchByte(a + 2u) << 16) | (FetchByte(a + 3u) << 24);
}

void main() {
  ivec2 g = ivec2(gl_GlobalInvocationID.xy);
  if (g.x >= size.x || g.y >= size.y) return;
  ivec2 uvi = origin + g;
  uvec2 uv = uvec2(uvi);
  uvec2 page_size;
  if (dst_psm == 0x02u || dst_psm == 0x0Au) page_size = uvec2(64u, 64u);
  else if (dst_psm == 0x13u) page_size = uvec2(128u, 64u);
  else if (dst_psm == 0x14u) page_size = uvec2(128u, 128u);
  else page_size = uvec2(64u, 32u);
  uint per_row = max(dst_tbw * 64u / page_size.x, 1u);
  uint page = (uv.y / page_size.y) * per_row + uv.x / page_size.x;
  uvec2 pp = uv % page_size;
  uint base = dst_tbp * 256u + page * 8192u;
  uint ta0 = texa & 0xFFu, ta1 = (texa >> 16) & 0xFFu;
  bool aem = (texa & 0x8000u) != 0u;
  uint c;
  if (dst_psm == 0x13u) {
    c = clut[FetchByte(base + tables[10240u + pp.y * 128u + pp.x])];
  } else if (dst_psm == 0x14u) {
    uint n = base * 2u + tables[18432u + pp.y * 128u + pp.x];
    c = clut[(FetchByte(n >> 1) >> (4u * (n & 1u))) & 15u];
  } else if (dst_psm == 0x02u || dst_psm == 0x0Au) {
    uint a = base + 2u * tables[(dst_psm == 0x0Au ? 6144u : 2048u) + pp.y * 64u + pp.x];
    uint p = FetchByte(a) | (FetchByte(a + 1u) << 8);
    uint al = (p & 0x8000u) != 0u ? ta1 : ta0;
    if (aem && (p & 0x7FFFu) == 0u) al = 0u;
    c = ((p & 31u) << 3) | (((p >> 5) & 31u) << 11) | (((p >> 10) & 31u) << 19) | (al << 24);
  } else {
    uint word = FetchWord(base + 4u * tables[pp.y * 64u + pp.x]);
    if (dst_psm == 0x1Bu) c = clut[word >> 24];
    else if (dst_psm == 0x24u) c = clut[(word >> 24) & 15u];
    else if (dst_psm == 0x2Cu) c = clut[word >> 28];
    else if (dst_psm == 0x01u) {
      uint rgb = word & 0xFFFFFFu;
      c = rgb | ((aem && rgb == 0u) ? 0u : ta0 << 24);
    } else c = word;
  }
  imageStore(dst, uvi, unpackUnorm4x8(c));
}
