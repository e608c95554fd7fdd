#version 450
// Draws the native render target into the letterbox rectangle of the swapchain
// image, with the "sharp" (integer prescale, then bilinear at texel borders) or
// "smooth" (bilinear) filter, then applies the colour scale on 0-255 steps.
layout(location = 0) in vec2 v_uv;
layout(set = 0, binding = 0) uniform sampler2D u_source;
layout(push_constant) uniform Params {
  vec2 source_size;
  vec2 output_size;
  int filter_mode;
  int pad0;
  int pad1;
  int pad2;
  vec4 color_scale;
};
layout(location = 0) out vec4 o_color;

void main() {
  vec4 c;
  if (filter_mode == 0) {
    vec2 prescale = max(floor(output_size / source_size), vec2(1.0));
    vec2 texel = v_uv * source_size;
    vec2 texel_floor = floor(texel);
    vec2 frac_part = texel - texel_floor;
    vec2 region = 0.5 - 0.5 / prescale;
    vec2 centre_dist = frac_part - 0.5;
    vec2 f = (centre_dist - clamp(centre_dist, -region, region)) * prescale + 0.5;
    c = texture(u_source, (texel_floor + f) / source_size);
  } else {
    c = texture(u_source, v_uv);
  }
  c.rgb = min(floor(c.rgb * 255.0 * color_scale.rgb + 0.001) / 255.0, vec3(1.0));
  o_color = c;
}
