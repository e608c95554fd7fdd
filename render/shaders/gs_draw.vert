#version 450
// The GS draw vertex program: GS pixel positions to clip space over the whole
// target image; colour, texture coordinates and fog passed on.
layout(location = 0) in vec3 in_pos;
layout(location = 1) in uvec4 in_color;
layout(location = 2) in vec3 in_tex;
layout(location = 3) in float in_fog;

// Only the first member of the draw constants is read here; the depth-copy
// pipeline shares this program with its smaller constant block.
layout(push_constant) uniform Params {
  vec2 target_size;
};

layout(location = 0) out vec4 v_color;
layout(location = 1) noperspective out vec3 v_tex;
layout(location = 2) out float v_fog;

void main() {
  vec2 p = (in_pos.xy + 0.5) / target_size * 2.0 - 1.0;
  gl_Position = vec4(p, in_pos.z, 1.0);
  v_color = vec4(in_color);
  v_tex = in_tex;
  v_fog = in_fog;
}
