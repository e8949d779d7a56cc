#version 450
// The overlays' vertices: Dear ImGui's positions in display units, mapped to clip
// space by a scale and a translation (push constants), y down as the display's.
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(push_constant) uniform Transform {
  vec2 scale;
  vec2 translate;
} transform;
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv;
void main() {
  v_color = a_color;
  v_uv = a_uv;
  gl_Position = vec4(a_position * transform.scale + transform.translate, 0.0, 1.0);
}
