#version 450
// SMAA blending weight calculation. For each pixel with an edge on top
// (green) or on the left (red) it finds the line of edges the pixel lies on:
// first as a diagonal staircase, then, if none, as a horizontal line (top
// edge) and a vertical line (left edge). The distances to the line's ends and
// the crossing edges found there give, through AreaTex, how much of the pixel
// lies across the revectorised silhouette:
//   red   - this pixel takes from the pixel above,
//   green - the pixel above takes from this one,
//   blue  - this pixel takes from the pixel on the left,
//   alpha - the pixel on the left takes from this one.
// Line ends are found with bilinear fetches that read four edges at once
// (two pixels per step); SearchTex turns the last fetch into the pixels of
// that pair still on the line. Corners where the crossing edge runs on are
// kept partly sharp. Settings of SMAA's high-quality preset.
layout(set = 0, binding = 0) uniform sampler2D edges_tex;   // linear
layout(set = 0, binding = 1) uniform sampler2D area_tex;    // linear
layout(set = 0, binding = 2) uniform sampler2D search_tex;  // nearest
layout(location = 0) in vec2 v_uv;  // 0..1 over the image
layout(push_constant) uniform Metrics {
  vec4 metrics;  // 1 / width, 1 / height, width, height
} pc;
layout(location = 0) out vec4 out_weights;

const float kMaxSearchSteps = 16.0;
const int kMaxSearchStepsDiag = 8;
const float kCornerRounding = 25.0;
const float kOrthoCell = 16.0;
const float kDiagCell = 20.0;
const vec2 kAreaTexSize = vec2(160.0, 560.0);
const vec2 kSearchTexSize = vec2(64.0, 16.0);

// The edges of one pixel (clamped to the image).
vec2 EdgesAt(ivec2 p) {
  const ivec2 last = ivec2(pc.metrics.zw) - 1;
  return texelFetch(edges_tex, clamp(p, ivec2(0), last), 0).rg;
}

// A bilinear fetch at a position in pixels.
vec2 EdgesBetween(vec2 px) { return textureLod(edges_tex, px * pc.metrics.xy, 0.0).rg; }

// From the last fetch of a search, (crossing value, line value): the pixels
// of the fetched pair still on the line.
float PairPixels(vec2 crossing_line, bool rightwards) {
  const vec2 texel = vec2(crossing_line.x * 32.0 + (rightwards ? 33.5 : 0.5), 32.5 - crossing_line.y * 32.0);
  return textureLod(search_tex, texel / kSearchTexSize, 0.0).r * (255.0 / 127.0);
}

// Searches along a line of top edges; each fetch sits a quarter pixel before
// the pair's near pixel and an eighth above its row, so both top edges of the
// pair and the crossing (left) edges beside them show in one value. The walk
// goes on while both top edges are there and no crossing edge. Each returns
// the centre of the line's last pixel.
float LineEndLeft(vec2 c) {
  vec2 pos = c + vec2(-0.25, -0.125);
  const float limit = pos.x - 2.0 * kMaxSearchSteps;
  vec2 e = vec2(0.0, 1.0);
  while (pos.x > limit && e.g > 0.8281 && e.r == 0.0) {
    e = EdgesBetween(pos);
    pos.x -= 2.0;
  }
  return pos.x + 3.25 - PairPixels(e, false);
}

float LineEndRight(vec2 c) {
  vec2 pos = c + vec2(1.25, -0.125);
  const float limit = pos.x + 2.0 * kMaxSearchSteps;
  vec2 e = vec2(0.0, 1.0);
  while (pos.x < limit && e.g > 0.8281 && e.r == 0.0) {
    e = EdgesBetween(pos);
    pos.x += 2.0;
  }
  return pos.x - 3.25 + PairPixels(e, true);
}

// The same along a column of left edges, with the top edges crossing.
float LineEndUp(vec2 c) {
  vec2 pos = c + vec2(-0.125, -0.25);
  const float limit = pos.y - 2.0 * kMaxSearchSteps;
  vec2 e = vec2(1.0, 0.0);
  while (pos.y > limit && e.r > 0.8281 && e.g == 0.0) {
    e = EdgesBetween(pos);
    pos.y -= 2.0;
  }
  return pos.y + 3.25 - PairPixels(e.gr, false);
}

float LineEndDown(vec2 c) {
  vec2 pos = c + vec2(-0.125, 1.25);
  const float limit = pos.y + 2.0 * kMaxSearchSteps;
  vec2 e = vec2(1.0, 0.0);
  while (pos.y < limit && e.r > 0.8281 && e.g == 0.0) {
    e = EdgesBetween(pos);
    pos.y += 2.0;
  }
  return pos.y - 3.25 + PairPixels(e.gr, true);
}

// Orthogonal areas: the crossing edges at the ends were fetched a quarter
// pixel towards the far side, so 0, 0.25, 0.75 and 1 tell none, far, near and
// both; the distances are stored square-root compressed.
vec2 AreaOrtho(vec2 distance, float end1, float end2) {
  const vec2 texel = kOrthoCell * round(4.0 * vec2(end1, end2)) + sqrt(distance) + 0.5;
  return textureLod(area_tex, texel / kAreaTexSize, 0.0).rg;
}

vec2 AreaDiag(vec2 distance, vec2 ends) {
  const vec2 texel = vec2(80.0, 0.0) + kDiagCell * ends + distance + 0.5;
  return textureLod(area_tex, texel / kAreaTexSize, 0.0).rg;
}

// Keeps real corners: when the crossing edge at the nearer end of the line
// runs on past the next pixel, only the corner rounding share of the blend
// on that side is kept (both ends share it when the pixel is in the middle).
vec2 CornerRounding(vec2 d) {
  const vec2 nearer = step(d.xy, d.yx);
  return (1.0 - kCornerRounding / 100.0) * nearer / (nearer.x + nearer.y);
}

void KeepCornersAlongRow(inout vec2 w, ivec2 left_end, ivec2 right_end, vec2 d) {
  const vec2 r = CornerRounding(d);
  vec2 f = vec2(1.0);
  f.x -= r.x * EdgesAt(left_end + ivec2(0, 1)).r + r.y * EdgesAt(right_end + ivec2(1, 1)).r;
  f.y -= r.x * EdgesAt(left_end + ivec2(0, -2)).r + r.y * EdgesAt(right_end + ivec2(1, -2)).r;
  w *= clamp(f, 0.0, 1.0);
}

void KeepCornersAlongColumn(inout vec2 w, ivec2 top_end, ivec2 bottom_end, vec2 d) {
  const vec2 r = CornerRounding(d);
  vec2 f = vec2(1.0);
  f.x -= r.x * EdgesAt(top_end + ivec2(1, 0)).g + r.y * EdgesAt(bottom_end + ivec2(1, 1)).g;
  f.y -= r.x * EdgesAt(top_end + ivec2(-2, 0)).g + r.y * EdgesAt(bottom_end + ivec2(-2, 1)).g;
  w *= clamp(f, 0.0, 1.0);
}

// Walks from p along `dir` while every pixel carries both edges of the
// staircase: left and top for "/" lines, top and right (`mirrored`) for "\"
// lines. Returns (pixels walked, 1 when the walk ran out of steps first) and
// the edges where it stopped (x: the vertical one, y: the top one).
vec2 WalkDiagonal(ivec2 p, ivec2 dir, bool mirrored, out vec2 last) {
  int steps = -1;
  float both = 1.0;
  last = vec2(0.0);
  while (steps < kMaxSearchStepsDiag - 1 && both > 0.9) {
    ++steps;
    const ivec2 q = p + (steps + 1) * dir;
    last = mirrored ? vec2(EdgesAt(q + ivec2(1, 0)).r, EdgesAt(q).g) : EdgesAt(q);
    both = 0.5 * (last.x + last.y);
  }
  return vec2(float(steps), both > 0.9 ? 1.0 : 0.0);
}

// Weights of a diagonal line through p (zero when there is none of at least
// four pixels). Each end's code is 2 * (the line turns horizontal) + (the
// line turns vertical); an end the walk did not reach counts as unknown (0).
vec2 DiagonalWeights(ivec2 p, vec2 e) {
  vec2 w = vec2(0.0);
  vec2 last;
  // "/": down-left from p only when p has its left edge; an end pixel with
  // just its top edge still belongs to the line.
  vec2 lower = vec2(0.0);
  if (e.r > 0.0) {
    lower = WalkDiagonal(p, ivec2(-1, 1), false, last);
    lower.x += float(last.y > 0.9);
  }
  vec2 upper = WalkDiagonal(p, ivec2(1, -1), false, last);
  if (lower.x + upper.x > 2.0) {
    const ivec2 lo = p + int(lower.x) * ivec2(-1, 1);
    const ivec2 hi = p + int(upper.x) * ivec2(1, -1);
    vec2 ends = vec2(2.0 * EdgesAt(lo + ivec2(-1, 0)).g + EdgesAt(lo).r,
                     2.0 * EdgesAt(hi + ivec2(1, 0)).g + EdgesAt(hi + ivec2(1, -1)).r);
    ends *= 1.0 - vec2(lower.y, upper.y);
    w += AreaDiag(vec2(lower.x, upper.x), ends);
  }
  // "\": the mirror image, down-right only when p has an edge on its right.
  lower = vec2(0.0);
  if (EdgesAt(p + ivec2(1, 0)).r > 0.0) {
    lower = WalkDiagonal(p, ivec2(1, 1), true, last);
    lower.x += float(last.y > 0.9);
  }
  upper = WalkDiagonal(p, ivec2(-1, -1), true, last);
  if (lower.x + upper.x > 2.0) {
    const ivec2 lo = p + int(lower.x) * ivec2(1, 1);
    const ivec2 hi = p + int(upper.x) * ivec2(-1, -1);
    const vec2 lo_right = EdgesAt(lo + ivec2(1, 0));
    vec2 ends = vec2(2.0 * lo_right.g + lo_right.r, 2.0 * EdgesAt(hi + ivec2(-1, 0)).g + EdgesAt(hi + ivec2(0, -1)).r);
    ends *= 1.0 - vec2(lower.y, upper.y);
    w += AreaDiag(vec2(lower.x, upper.x), ends);
  }
  return w;
}

void main() {
  const ivec2 p = ivec2(v_uv * pc.metrics.zw);
  const vec2 c = vec2(p) + 0.5;
  vec4 w = vec4(0.0);
  vec2 e = EdgesAt(p);
  if (e.g > 0.0) {
    w.rg = DiagonalWeights(p, e);
    if (w.r + w.g == 0.0) {
      const float left_x = LineEndLeft(c), right_x = LineEndRight(c);
      const vec2 d = abs(round(vec2(left_x, right_x) - c.x));
      const float end1 = EdgesBetween(vec2(left_x, c.y - 0.25)).r;
      const float end2 = EdgesBetween(vec2(right_x + 1.0, c.y - 0.25)).r;
      w.rg = AreaOrtho(d, end1, end2);
      KeepCornersAlongRow(w.rg, ivec2(int(floor(left_x)), p.y), ivec2(int(floor(right_x)), p.y), d);
    } else {
      e.r = 0.0;  // a diagonal was found: no vertical line through p
    }
  }
  if (e.r > 0.0) {
    const float top_y = LineEndUp(c), bottom_y = LineEndDown(c);
    const vec2 d = abs(round(vec2(top_y, bottom_y) - c.y));
    const float end1 = EdgesBetween(vec2(c.x - 0.25, top_y)).g;
    const float end2 = EdgesBetween(vec2(c.x - 0.25, bottom_y + 1.0)).g;
    w.ba = AreaOrtho(d, end1, end2);
    KeepCornersAlongColumn(w.ba, ivec2(p.x, int(floor(top_y))), ivec2(p.x, int(floor(bottom_y))), d);
  }
  out_weights = w;
}
