#version 450
// Debug overlay vertices (24 bytes): pixel position, texture coordinate,
// colour and the glyph's layer in the 8 x 8 font image.
layout(location = 0) in vec2 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;
layout(location = 3) in uint in_glyph;

layout(push_constant) uniform OverlayPush {
    vec4 transform;   // 2 / width, 2 / height, -1, -1
    uint font_index;
    uint sampler_index;
} pc;

layout(location = 0) out vec4 out_color;
layout(location = 1) out vec3 out_uv;

void main() {
    gl_Position = vec4(in_position * pc.transform.xy + pc.transform.zw, 0.0, 1.0);
    out_color = in_color;
    out_uv = vec3(in_uv, float(in_glyph));
}
