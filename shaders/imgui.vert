#version 450
// Toolkit vertices (20 bytes) to clip space by the pushed scale and
// translation; the image layer rides along as the third texture coordinate.
layout(location = 0) in vec2 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;

layout(push_constant) uniform imgui_push {
    vec4 transform;
    uint texture_index;
    uint sampler_index;
    uint layer;
} pc;

layout(location = 0) out vec4 out_color;
layout(location = 1) out vec3 out_uv;

void main() {
    gl_Position = vec4(in_position * pc.transform.xy + pc.transform.zw, 0.0, 1.0);
    out_color = in_color;
    out_uv = vec3(in_uv, float(pc.layer));
}
