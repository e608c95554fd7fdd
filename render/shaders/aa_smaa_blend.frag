#version 450
// SMAA neighbourhood blending: each pixel mixes towards the neighbour its
// blending weights point at (left or right when the weights of its vertical
// edges are the larger, else up or down), using one bilinear fetch per side.
// The alpha channel is the input's at this pixel, unfiltered: GS frame
// buffers keep alpha that later draws test and blend with.
layout(set = 0, binding = 0) uniform sampler2D colour_tex;
layout(set = 0, binding = 1) uniform sampler2D weights_tex;
layout(location = 0) in vec2 v_uv;  // 0..1 over the image
layout(push_constant) uniform Metrics {
  vec4 metrics;  // 1 / width, 1 / height, width, height
} pc;
layout(location = 0) out vec4 out_colour;

vec4 WeightsAt(ivec2 p) {
  const ivec2 last = ivec2(pc.metrics.zw) - 1;
  return texelFetch(weights_tex, clamp(p, ivec2(0), last), 0);
}

void main() {
  const ivec2 p = ivec2(v_uv * pc.metrics.zw);
  const vec2 uv = v_uv;
  const vec4 centre = texelFetch(colour_tex, p, 0);
  const vec4 own = WeightsAt(p);
  // How far this pixel takes from the right, from below, from the left and
  // from above: the right and lower neighbours hold the weights of the edges
  // they share with it.
  const float from_right = WeightsAt(p + ivec2(1, 0)).a;
  const float from_below = WeightsAt(p + ivec2(0, 1)).g;
  const float from_left = own.b;
  const float from_above = own.r;
  if (from_right + from_below + from_left + from_above < 1e-5) {
    out_colour = centre;
    return;
  }
  vec2 toward_a, toward_b;
  vec2 share;
  if (max(from_right, from_left) > max(from_below, from_above)) {
    toward_a = vec2(from_right * pc.metrics.x, 0.0);
    toward_b = vec2(-from_left * pc.metrics.x, 0.0);
    share = vec2(from_right, from_left);
  } else {
    toward_a = vec2(0.0, from_below * pc.metrics.y);
    toward_b = vec2(0.0, -from_above * pc.metrics.y);
    share = vec2(from_below, from_above);
  }
  share /= share.x + share.y;
  const vec3 colour = share.x * textureLod(colour_tex, uv + toward_a, 0.0).rgb +
                      share.y * textureLod(colour_tex, uv + toward_b, 0.0).rgb;
  out_colour = vec4(colour, centre.a);
}
