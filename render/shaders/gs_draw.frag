#version 450
// The GS pixel pipeline: texture addressing with the GS wrap modes and
// filtering rules, palettes from a frame buffer, the texture function, fog,
// the alpha test, the destination alpha test, the GS blend equation when the
// fixed-function blend cannot express it, and 16-bit colour reduction. All on
// the GS 0-255 scale (alpha 128 = 1.0). Built twice: with DUAL_SOURCE the
// blend factor goes out as the second blend source.
layout(location = 0) in vec4 v_color;
layout(location = 1) noperspective in vec3 v_tex;
layout(location = 2) in float v_fog;

layout(push_constant) uniform Params {
  layout(offset = 0) vec2 target_size;
  layout(offset = 16) ivec4 rect;
  layout(offset = 32) ivec2 origin;
  layout(offset = 40) ivec2 tex_size;
  layout(offset = 48) ivec4 region;
  layout(offset = 64) int flags;
  layout(offset = 68) int aref;
  layout(offset = 72) float fix;
  layout(offset = 76) int fogcol;
  layout(offset = 80) int tex1;
  layout(offset = 84) int scale;
  layout(offset = 88) int tex_scale;
  layout(offset = 92) int alpha;
};

layout(set = 0, binding = 1) uniform sampler2D feedback;
layout(set = 0, binding = 2) uniform sampler2D dst_copy;
layout(set = 0, binding = 3) uniform sampler2D movie;
layout(set = 0, binding = 4) uniform sampler2D clut_img;
layout(set = 1, binding = 0) uniform sampler2D tex;

layout(location = 0, index = 0) out vec4 o_color;
#ifdef DUAL_SOURCE
layout(location = 0, index = 1) out vec4 o_factor;
#endif

// The flags a pipeline is built without: a draw is drawn only by a pipeline
// whose dropped flags it does not set, so the test below reads the same as
// without them, and the compiler removes the parts of the program those flags
// select.
layout(constant_id = 0) const int kDroppedFlags = 0;

bool Flag(int bit) { return (flags & ~kDroppedFlags & (1 << bit)) != 0; }

vec4 Load(sampler2D s, ivec2 p) { return floor(texelFetch(s, p, 0) * 255.0 + 0.5); }

// This pixel in the destination copy; inside the image when the work images
// could not grow to the target (the copy was clamped to them).
ivec2 DestinationTexel() { return min(ivec2(gl_FragCoord.xy), textureSize(dst_copy, 0) - 1); }

int Wrap(int c, int mode, int size, int mn, int mx) {
  if (mode == 0) return c & (size - 1);
  if (mode == 1) return clamp(c, 0, size - 1);
  if (mode == 2) return clamp(c, mn, mx);
  return (c & mn) | mx;
}

int FloorDiv(int a, int b) {
  int q = a / b;
  if ((a % b) != 0 && ((a < 0) != (b < 0))) q -= 1;
  return q;
}

int WrapScaled(int c, int mode, int size, int mn, int mx, int s) {
  if (mode == 1) return clamp(c, 0, size * s - 1);
  if (mode == 2) return clamp(c, mn * s, mx * s + s - 1);
  int n = FloorDiv(c, s);
  return Wrap(n, mode, size, mn, mx) * s + (c - n * s);
}

// The frame texture's scale: 1 unless the draw says otherwise, so that a
// program built without that flag has no divisions by it.
int FrameTextureScale() { return Flag(11) ? tex_scale : 1; }

vec4 FetchTexel(int x, int y, int k) {
  ivec2 size = max(tex_size >> k, ivec2(1));
  int wu = (flags >> 12) & 3;
  int wv = (flags >> 14) & 3;
  vec4 t = vec4(0.0);
  if (k == 0 && Flag(16)) {
    int xs = WrapScaled(x, wu, size.x, region.x, region.y, FrameTextureScale());
    int ys = WrapScaled(y, wv, size.y, region.z, region.w, FrameTextureScale());
    // The region modes' window (up to 1023 texels, times the scale) can lie
    // beyond the work image the frame buffer was copied into.
    t = Load(feedback, clamp(ivec2(xs, ys), ivec2(0), textureSize(feedback, 0) - 1));
  } else if (Flag(30)) {
    int xw = Wrap(x, wu, size.x, region.x >> k, region.y >> k);
    int yw = Wrap(y, wv, size.y, region.z >> k, region.w >> k);
    if (k == 0) {
      t = Load(tex, clamp(ivec2(xw, yw) - origin, ivec2(0), rect.zw - 1));
    } else {
      int y0 = 0;
      for (int j = 1; j < k; ++j) y0 += max(tex_size.y >> j, 1);
      ivec2 c = clamp(ivec2(xw, yw), ivec2(0), size - 1);
      t = Load(tex, ivec2(rect.z + c.x, y0 + c.y));
    }
  }
  if (Flag(29)) {
    int i = int(t.r);
    int p = (i & 0xE7) | ((i & 8) << 1) | ((i & 16) >> 1);
    t = Load(clut_img, ivec2(p & 15, p >> 4));
  }
  return t;
}

// One texel fetch site only (the taps and the two mip levels are loops): the
// program stays small enough to compile quickly. Their counts are known only
// in a copy built for one tap or four taps of level 0 (without flag 10, or
// with it and without flag 31), where the compiler unrolls them: a software
// device keeps each loop's bookkeeping for every pixel. The loops pass their
// results down a row of variables rather than into an array indexed by the
// loop counter, which a software device would store and load lane by lane.
vec4 Sample(vec2 uv, int k, bool linear) {
  uv /= float(1 << k);
  if (k == 0 && Flag(16)) uv *= float(FrameTextureScale());
  vec2 b = linear ? uv - 0.5 : uv;
  ivec2 i = ivec2(floor(b));
  vec2 f = floor(fract(b) * 16.0) / 16.0;
  // After n taps, t0 holds the last and t3 the first of four.
  vec4 t0 = vec4(0.0), t1 = vec4(0.0), t2 = vec4(0.0), t3 = vec4(0.0);
  int n = linear ? 4 : 1;
  for (int j = 0; j < n; ++j) {
    t3 = t2;
    t2 = t1;
    t1 = t0;
    t0 = FetchTexel(i.x + (j & 1), i.y + (j >> 1), k);
  }
  if (!linear) return t0;
  return floor(mix(mix(t3, t2, f.x), mix(t1, t0, f.x), f.y));
}

void main() {
  vec2 uvc = v_tex.xy;
  if (Flag(26)) {
    vec2 g = gl_FragCoord.xy / float(scale) - 0.5;
    vec2 d = (floor(g + 0.5) - g) * float(scale);
    uvc += dFdx(v_tex.xy) * d.x + dFdy(v_tex.xy) * d.y;
  }
  if (Flag(22)) {
    float a = Load(dst_copy, DestinationTexel()).a;
    if ((a >= 128.0) != Flag(23)) discard;
  }
  vec4 c = floor(v_color + 0.5);

  if (Flag(0)) {
    vec2 uv = Flag(1) ? uvc : uvc / v_tex.z * vec2(tex_size);
    uv = floor(uv * 16.0 + 0.5) / 16.0;
    int mmin = tex1 & 7;
    int m = (tex1 >> 3) & 7;
    bool lcm = ((tex1 >> 6) & 1) != 0;
    int l = (tex1 >> 7) & 3;
    float kf = float(bitfieldExtract(tex1, 9, 12)) / 16.0;
    bool mmag = ((tex1 >> 21) & 1) != 0;
    float q = Flag(1) ? 1.0 : abs(v_tex.z);
    float lod = lcm ? kf : log2(1.0 / max(q, 1e-30)) * float(1 << l) + kf;
    bool min_linear = mmin == 1 || mmin == 4 || mmin == 5;
    vec4 t;
    if (Flag(27)) {
      t = floor(texture(movie, (vec2(rect.xy) + uv) / vec2(rect.zw)) * 255.0 + 0.5);
    } else {
      // Without flag 10 the draw reads one texel of level 0 whatever its
      // LOD (no filter, no mipmaps), and with it but without flag 31 four
      // texels of level 0, as the rules below would give.
      int la = 0, lb = -1;
      float wt = 0.0;
      bool lin = min_linear;
      if (!Flag(10)) {
        lin = false;
      } else if (!Flag(31)) {
        lin = true;  // both filters linear, no mipmap levels to read
      } else if (lod <= 0.0) {
        lin = mmag;
      } else if (mmin >= 2 && m != 0) {
        float lv = min(lod, float(m));
        if (mmin == 2 || mmin == 4) {
          la = int(min(floor(lv + 0.5), float(m)));
        } else {
          int li = int(floor(lv));
          if (li >= m) {
            la = m;
          } else {
            la = li;
            lb = li + 1;
            wt = lv - float(li);
          }
        }
      }
      // Level la, then level lb when there is one.
      vec4 first = vec4(0.0), last = vec4(0.0);
      int levels = lb >= 0 ? 2 : 1;
      for (int j = 0; j < levels; ++j) {
        first = last;
        last = Sample(uv, Flag(10) ? (j == 0 ? la : lb) : 0, lin);
      }
      t = lb >= 0 ? floor(mix(first, last, wt)) : last;
    }
    int tfx = (flags >> 2) & 3;
    bool tcc = Flag(4);
    vec3 rgb;
    float a;
    if (tfx == 1) {
      rgb = t.rgb;
      a = tcc ? t.a : c.a;
    } else {
      rgb = floor(t.rgb * c.rgb / 128.0);
      if (tfx >= 2) rgb += c.a;
      if (tfx == 0) a = tcc ? floor(t.a * c.a / 128.0) : c.a;
      else if (tfx == 2) a = tcc ? t.a + c.a : c.a;
      else a = tcc ? t.a : c.a;
    }
    c = vec4(min(rgb, vec3(255.0)), min(a, 255.0));
  }

  if (Flag(20)) {
    vec3 fc = vec3(float(fogcol & 255), float((fogcol >> 8) & 255), float((fogcol >> 16) & 255));
    c.rgb = floor(mix(fc, c.rgb, clamp(v_fog, 0.0, 255.0) / 255.0));
  }

  if (Flag(6)) {
    int ca = int(c.a);
    int atst = (flags >> 7) & 7;
    bool pass = true;
    if (atst == 0) pass = false;
    else if (atst == 1) pass = true;
    else if (atst == 2) pass = ca < aref;
    else if (atst == 3) pass = ca <= aref;
    else if (atst == 4) pass = ca == aref;
    else if (atst == 5) pass = ca >= aref;
    else if (atst == 6) pass = ca > aref;
    else pass = ca != aref;
    if (pass == Flag(19)) discard;
  }

  float f = Flag(17) ? fix / 128.0 : (Flag(25) ? 1.0 : c.a / 128.0);

  if (Flag(28)) {
    vec4 d = Load(dst_copy, DestinationTexel());
    int sa = alpha & 3, sb = (alpha >> 2) & 3, sc = (alpha >> 4) & 3, sd = (alpha >> 6) & 3;
    vec3 av = sa == 0 ? c.rgb : (sa == 1 ? d.rgb : vec3(0.0));
    vec3 bv = sb == 0 ? c.rgb : (sb == 1 ? d.rgb : vec3(0.0));
    vec3 dv = sd == 0 ? c.rgb : (sd == 1 ? d.rgb : vec3(0.0));
    float cv = sc == 0 ? (Flag(25) ? 128.0 : c.a) : (sc == 1 ? d.a : fix);
    c.rgb = clamp(floor((av - bv) * cv / 128.0) + dv, 0.0, 255.0);
  }

  if (Flag(24)) {
    c.rgb = floor(c.rgb / 8.0) * 8.0;
    c.a = c.a >= 128.0 ? 128.0 : 0.0;
  }

  o_color = vec4(c.rgb / (Flag(18) ? 128.0 : 255.0), c.a / 255.0);
#ifdef DUAL_SOURCE
  o_factor = vec4(f);
#endif
}
