#version 450
// SMAA edge detection on luma: marks the edge on the left (red) and on top
// (green) of each pixel where the luma step to that neighbour passes the
// threshold and is not much weaker than the strongest step around it (local
// contrast adaptation, so a faint edge beside a strong one is left alone).
// Pixels without an edge are discarded: the render pass cleared them to 0.
layout(set = 0, binding = 0) uniform sampler2D colour_tex;
layout(location = 0) in vec2 v_uv;  // 0..1 over the image
layout(push_constant) uniform Metrics {
  vec4 metrics;  // 1 / width, 1 / height, width, height
} pc;
layout(location = 0) out vec2 out_edges;

const float kThreshold = 0.1;
const float kContrastAdaptation = 2.0;
const vec3 kLumaWeights = vec3(0.2126, 0.7152, 0.0722);

float LumaAt(ivec2 p) {
  const ivec2 last = ivec2(pc.metrics.zw) - 1;
  return dot(texelFetch(colour_tex, clamp(p, ivec2(0), last), 0).rgb, kLumaWeights);
}

void main() {
  const ivec2 p = ivec2(v_uv * pc.metrics.zw);
  const float l = LumaAt(p);
  const vec2 before = vec2(LumaAt(p + ivec2(-1, 0)), LumaAt(p + ivec2(0, -1)));
  const vec2 step_before = abs(l - before);
  vec2 edges = step(kThreshold, step_before);
  if (edges.x + edges.y == 0.0) discard;

  const vec2 after = vec2(LumaAt(p + ivec2(1, 0)), LumaAt(p + ivec2(0, 1)));
  const vec2 two_before = vec2(LumaAt(p + ivec2(-2, 0)), LumaAt(p + ivec2(0, -2)));
  const vec2 strongest2 = max(max(step_before, abs(l - after)), abs(before - two_before));
  const float strongest = max(strongest2.x, strongest2.y);
  edges *= step(strongest, kContrastAdaptation * step_before);
  out_edges = edges;
}
