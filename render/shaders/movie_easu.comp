#version 450
// Edge-adaptive spatial upsampling of one movie frame (FSR 1 EASU), one output
// pixel per invocation. Each output pixel is reconstructed from the 12 source
// texels around it with a Lanczos-like kernel that is stretched along the
// local edge and shortened across it; the result is clamped to the four
// nearest texels so that the negative lobes never ring. Alpha is plain
// bilinear.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D src;
layout(rgba8, set = 0, binding = 1) writeonly uniform image2D dst;

// con0.xy: input/output size ratio, con0.zw: the offset that maps an output
// pixel centre onto the input texel grid (texel centres at whole numbers).
// con1.xy: one input texel in normalised coordinates. con1.zw, con2 and con3
// locate the gather footprints of the tap pattern in normalised coordinates;
// this program fetches the same texels directly, so it needs only con0 and
// the input size.
layout(push_constant) uniform Params {
  vec4 con0;
  vec4 con1;
  vec4 con2;
  vec4 con3;
  ivec2 out_size;
};

ivec2 g_size;  // input size in texels

vec3 Texel(ivec2 p) { return texelFetch(src, clamp(p, ivec2(0), g_size - 1), 0).rgb; }

// Cheap luma (twice the usual scale; only ratios of differences are used).
float Luma(vec3 c) { return c.b * 0.5 + (c.r * 0.5 + c.g); }

// Edge direction and edge strength around one texel of the 2x2 centre quad,
// from its cross of neighbours: n (above), w (left), c (itself), e (right),
// s (below), weighted by that texel's bilinear weight.
void Analyse(inout vec2 dir, inout float len, float weight, float n, float w, float c, float e, float s) {
  // Horizontal: the gradient across the texel against the larger of its
  // one-sided steps; near 1 for a clean edge, near 0 for a thin line or noise.
  float step_x = max(abs(e - c), abs(c - w));
  float grad_x = e - w;
  float edge_x = step_x > 0.0 ? clamp(abs(grad_x) / step_x, 0.0, 1.0) : 0.0;
  dir.x += grad_x * weight;
  len += edge_x * edge_x * weight;

  float step_y = max(abs(s - c), abs(c - n));
  float grad_y = s - n;
  float edge_y = step_y > 0.0 ? clamp(abs(grad_y) / step_y, 0.0, 1.0) : 0.0;
  dir.y += grad_y * weight;
  len += edge_y * edge_y * weight;
}

// One tap of the filter: `off` is the texel's position relative to the
// sample point, rotated into the edge frame and scaled by the anisotropic
// lengths; the kernel is a polynomial approximation of a windowed sinc whose
// negative lobe strength is `lobe`, cut off at `clip`.
void Tap(inout vec3 acc, inout float acc_w, vec2 off, vec2 dir, vec2 len2, float lobe, float clip, vec3 color) {
  vec2 v = vec2(off.x * dir.x + off.y * dir.y, off.x * -dir.y + off.y * dir.x);
  v *= len2;
  float d2 = min(dot(v, v), clip);
  float base = 0.4 * d2 - 1.0;  // window: (25/16)(2/5 x^2 - 1)^2 - (25/16 - 1)
  float lobe_w = lobe * d2 - 1.0;
  base *= base;
  lobe_w *= lobe_w;
  base = 1.5625 * base - 0.5625;
  float w = base * lobe_w;
  acc += color * w;
  acc_w += w;
}

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (p.x >= out_size.x || p.y >= out_size.y) return;
  g_size = textureSize(src, 0);

  vec2 pp = vec2(p) * con0.xy + con0.zw;
  vec2 fp = floor(pp);
  pp -= fp;
  ivec2 f0 = ivec2(fp);

  // The 12 texels:    b c
  //                 e f g h
  //                 i j k l
  //                   n o
  vec3 b = Texel(f0 + ivec2(0, -1)), c = Texel(f0 + ivec2(1, -1));
  vec3 e = Texel(f0 + ivec2(-1, 0)), f = Texel(f0), g = Texel(f0 + ivec2(1, 0)), h = Texel(f0 + ivec2(2, 0));
  vec3 i = Texel(f0 + ivec2(-1, 1)), j = Texel(f0 + ivec2(0, 1)), k = Texel(f0 + ivec2(1, 1)),
       l = Texel(f0 + ivec2(2, 1));
  vec3 n = Texel(f0 + ivec2(0, 2)), o = Texel(f0 + ivec2(1, 2));

  float lb = Luma(b), lc = Luma(c), le = Luma(e), lf = Luma(f), lg = Luma(g), lh = Luma(h);
  float li = Luma(i), lj = Luma(j), lk = Luma(k), ll = Luma(l), ln = Luma(n), lo = Luma(o);

  vec2 dir = vec2(0.0);
  float len = 0.0;
  Analyse(dir, len, (1.0 - pp.x) * (1.0 - pp.y), lb, le, lf, lg, lj);
  Analyse(dir, len, pp.x * (1.0 - pp.y), lc, lf, lg, lh, lk);
  Analyse(dir, len, (1.0 - pp.x) * pp.y, lf, li, lj, lk, ln);
  Analyse(dir, len, pp.x * pp.y, lg, lj, lk, ll, lo);

  // Normalise the direction; a flat neighbourhood takes the x axis.
  float dir_len2 = dot(dir, dir);
  if (dir_len2 < 1.0 / 32768.0) {
    dir = vec2(1.0, 0.0);
  } else {
    dir *= inversesqrt(dir_len2);
  }

  // Edge strength 0..1, squared to favour clear edges.
  len *= 0.5;
  len *= len;
  // Diagonal directions reach further in the square tap footprint.
  float stretch = dot(dir, dir) / max(abs(dir.x), abs(dir.y));
  // Along the edge the kernel widens (up to the stretch), across it it
  // narrows to half; the negative lobe weakens on edges.
  vec2 len2 = vec2(1.0 + (stretch - 1.0) * len, 1.0 - 0.5 * len);
  float lobe = 0.5 + ((1.0 / 4.0 - 0.04) - 0.5) * len;
  float clip = 1.0 / lobe;

  vec3 acc = vec3(0.0);
  float acc_w = 0.0;
  Tap(acc, acc_w, vec2(0.0, -1.0) - pp, dir, len2, lobe, clip, b);
  Tap(acc, acc_w, vec2(1.0, -1.0) - pp, dir, len2, lobe, clip, c);
  Tap(acc, acc_w, vec2(-1.0, 1.0) - pp, dir, len2, lobe, clip, i);
  Tap(acc, acc_w, vec2(0.0, 1.0) - pp, dir, len2, lobe, clip, j);
  Tap(acc, acc_w, vec2(0.0, 0.0) - pp, dir, len2, lobe, clip, f);
  Tap(acc, acc_w, vec2(-1.0, 0.0) - pp, dir, len2, lobe, clip, e);
  Tap(acc, acc_w, vec2(1.0, 1.0) - pp, dir, len2, lobe, clip, k);
  Tap(acc, acc_w, vec2(2.0, 1.0) - pp, dir, len2, lobe, clip, l);
  Tap(acc, acc_w, vec2(2.0, 0.0) - pp, dir, len2, lobe, clip, h);
  Tap(acc, acc_w, vec2(1.0, 0.0) - pp, dir, len2, lobe, clip, g);
  Tap(acc, acc_w, vec2(1.0, 2.0) - pp, dir, len2, lobe, clip, o);
  Tap(acc, acc_w, vec2(0.0, 2.0) - pp, dir, len2, lobe, clip, n);

  // No ringing: stay within the 2x2 texels around the sample point.
  vec3 lo4 = min(min(f, g), min(j, k));
  vec3 hi4 = max(max(f, g), max(j, k));
  vec3 rgb = clamp(acc / acc_w, lo4, hi4);

  float alpha = textureLod(src, (vec2(p) + 0.5) / vec2(out_size), 0.0).a;
  imageStore(dst, p, vec4(rgb, alpha));
}
