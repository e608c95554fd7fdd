#version 450
// Copies a Z buffer into another one: each fragment takes the source depth at
// the middle of the scaled source pixel its texel coordinates name, times the
// ratio of the two Z formats. Only depth is written.
layout(location = 0) in vec4 v_color;
layout(location = 1) noperspective in vec3 v_tex;
layout(location = 2) in float v_fog;

layout(push_constant) uniform Params {
  layout(offset = 0) vec2 target_size;
  layout(offset = 8) int src_scale;
  layout(offset = 12) float ratio;
  layout(offset = 16) ivec2 src_size;
};

layout(set = 0, binding = 0) uniform sampler2D src_depth;

void main() {
  // The vertex program's colour and fog are declared so the stages match; a
  // vertex never carries these values.
  if (v_fog < -1.0e30 && v_color.r < -1.0e30) discard;
  ivec2 p = ivec2(floor(v_tex.xy)) * src_scale + src_scale / 2;
  p = clamp(p, ivec2(0), src_size - 1);
  gl_FragDepth = clamp(texelFetch(src_depth, p, 0).r * ratio, 0.0, 1.0);
}
