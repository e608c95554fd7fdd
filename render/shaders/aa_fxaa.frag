#version 450
// FXAA 3.11, quality path. Where the local luma contrast passes the
// thresholds, finds the edge's orientation, walks along it both ways until
// the luma along the edge leaves the pair's average, and re-samples the
// pixel shifted across the edge by how near it is to the edge's nearer end;
// a sub-pixel term softens single-pixel detail. Luma is computed from the
// colour (the alpha channel holds the frame buffer's own alpha, kept
// unfiltered in the output).
layout(set = 0, binding = 0) uniform sampler2D colour_tex;
layout(location = 0) in vec2 v_uv;  // 0..1 over the image
layout(push_constant) uniform Metrics {
  vec4 metrics;  // 1 / width, 1 / height, width, height
} pc;
layout(location = 0) out vec4 out_colour;

const float kSubpixelQuality = 0.75;
const float kEdgeThreshold = 0.166;
const float kEdgeThresholdMin = 0.0833;
// Distances of the fetches along the edge (the default quality preset); when
// the end is still not found the edge is taken to run on by kGuess.
const int kSteps = 4;
const float kStep[kSteps] = float[](1.0, 1.5, 2.0, 4.0);
const float kGuess = 12.0;

float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

float LumaAt(ivec2 p) {
  const ivec2 last = ivec2(pc.metrics.zw) - 1;
  return Luma(texelFetch(colour_tex, clamp(p, ivec2(0), last), 0).rgb);
}

float LumaBetween(vec2 uv) { return Luma(textureLod(colour_tex, uv, 0.0).rgb); }

void main() {
  const ivec2 p = ivec2(v_uv * pc.metrics.zw);
  const vec2 uv = v_uv;
  const vec4 centre = texelFetch(colour_tex, p, 0);
  const float m = Luma(centre.rgb);
  const float n = LumaAt(p + ivec2(0, -1)), s = LumaAt(p + ivec2(0, 1));
  const float w = LumaAt(p + ivec2(-1, 0)), e = LumaAt(p + ivec2(1, 0));
  const float hi = max(max(max(n, s), max(w, e)), m);
  const float lo = min(min(min(n, s), min(w, e)), m);
  const float range = hi - lo;
  if (range < max(kEdgeThresholdMin, hi * kEdgeThreshold)) {
    out_colour = centre;
    return;
  }
  const float nw = LumaAt(p + ivec2(-1, -1)), ne = LumaAt(p + ivec2(1, -1));
  const float sw = LumaAt(p + ivec2(-1, 1)), se = LumaAt(p + ivec2(1, 1));

  // Sub-pixel aliasing: how far the centre stands from its 3 x 3 low-pass.
  const float low_pass = (2.0 * (n + s + w + e) + (nw + ne + sw + se)) / 12.0;
  float sub = clamp(abs(low_pass - m) / range, 0.0, 1.0);
  sub = (3.0 - 2.0 * sub) * sub * sub;
  const float sub_offset = sub * sub * kSubpixelQuality;

  // Orientation: a horizontal edge changes luma down the column.
  const float across_rows = abs(n + s - 2.0 * m) * 2.0 + abs(ne + se - 2.0 * e) + abs(nw + sw - 2.0 * w);
  const float across_columns = abs(w + e - 2.0 * m) * 2.0 + abs(nw + ne - 2.0 * n) + abs(sw + se - 2.0 * s);
  const bool horizontal = across_rows >= across_columns;

  // The side of the pixel the edge lies on: the neighbour with the larger step.
  const float before = horizontal ? n : w, after = horizontal ? s : e;
  const float step_before = abs(before - m), step_after = abs(after - m);
  const bool toward_before = step_before >= step_after;
  const float gradient = max(step_before, step_after) * 0.25;
  const float pair_average = 0.5 * (m + (toward_before ? before : after));
  float across = horizontal ? pc.metrics.y : pc.metrics.x;
  if (toward_before) across = -across;
  const vec2 along = horizontal ? vec2(pc.metrics.x, 0.0) : vec2(0.0, pc.metrics.y);
  const vec2 on_edge = uv + (horizontal ? vec2(0.0, 0.5 * across) : vec2(0.5 * across, 0.0));

  // Walk both ways until the luma on the edge leaves the pair's average by
  // a quarter of the step.
  vec2 uv_neg = on_edge - along * kStep[0], uv_pos = on_edge + along * kStep[0];
  float end_neg = LumaBetween(uv_neg) - pair_average, end_pos = LumaBetween(uv_pos) - pair_average;
  bool done_neg = abs(end_neg) >= gradient, done_pos = abs(end_pos) >= gradient;
  for (int i = 1; i < kSteps && !(done_neg && done_pos); ++i) {
    if (!done_neg) {
      uv_neg -= along * kStep[i];
      end_neg = LumaBetween(uv_neg) - pair_average;
      done_neg = abs(end_neg) >= gradient;
    }
    if (!done_pos) {
      uv_pos += along * kStep[i];
      end_pos = LumaBetween(uv_pos) - pair_average;
      done_pos = abs(end_pos) >= gradient;
    }
  }
  if (!done_neg) uv_neg -= along * kGuess;
  if (!done_pos) uv_pos += along * kGuess;

  const float dist_neg = horizontal ? uv.x - uv_neg.x : uv.y - uv_neg.y;
  const float dist_pos = horizontal ? uv_pos.x - uv.x : uv_pos.y - uv.y;
  const bool nearer_neg = dist_neg < dist_pos;
  const float dist = min(dist_neg, dist_pos);
  const float span = dist_neg + dist_pos;
  // Only an end whose luma moves the other way from the centre's is the
  // edge's real end.
  const bool centre_below = m - pair_average < 0.0;
  const bool good = ((nearer_neg ? end_neg : end_pos) < 0.0) != centre_below;
  const float edge_offset = good ? 0.5 - dist / span : 0.0;
  const float offset = max(edge_offset, sub_offset);
  const vec2 final_uv = uv + (horizontal ? vec2(0.0, offset * across) : vec2(offset * across, 0.0));
  out_colour = vec4(textureLod(colour_tex, final_uv, 0.0).rgb, centre.a);
}
