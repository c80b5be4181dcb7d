#version 450
#extension GL_GOOGLE_include_directive : require
// Widget lines: each 32-byte instance (start, end, colour, width in world
// units) becomes a screen-aligned quad of six vertices. The width is taken
// at each end's depth and never drawn thinner than 1.5 pixels, so distant
// outlines stay visible and crisp.
#include "bindless.glsl"
#include "widget.glsl"

layout(location = 0) in vec3 in_start;
layout(location = 1) in vec3 in_end;
layout(location = 2) in vec4 in_color;
layout(location = 3) in float in_width;
layout(location = 0) out vec4 out_color;
layout(location = 1) out float out_across;

void main() {
    mat4 view_projection = frame_uniforms[widget.uniform_index].projection * frame_uniforms[widget.uniform_index].view;
    vec2 screen = max(frame_uniforms[widget.uniform_index].screen_size, vec2(1.0));
    vec4 a = view_projection * vec4(in_start, 1.0);
    vec4 b = view_projection * vec4(in_end, 1.0);
    // Keep both ends in front of the camera.
    const float near_w = 1e-3;
    if (a.w < near_w) a = mix(a, b, (near_w - a.w) / max(b.w - a.w, 1e-6));
    if (b.w < near_w) b = mix(b, a, (near_w - b.w) / max(a.w - b.w, 1e-6));
    vec2 sa = a.xy / a.w * screen, sb = b.xy / b.w * screen;
    vec2 dir = sb - sa;
    dir = dot(dir, dir) > 1e-8 ? normalize(dir) : vec2(1, 0);
    const vec2 corners[6] = vec2[](vec2(0, -1), vec2(1, -1), vec2(1, 1), vec2(0, -1), vec2(1, 1), vec2(0, 1));
    vec2 corner = corners[gl_VertexIndex % 6];
    vec4 p = corner.x < 0.5 ? a : b;
    // World width to pixels at this end: the projection's vertical scale
    // over the depth, times half the screen height.
    float focal = abs(frame_uniforms[widget.uniform_index].projection[1][1]);
    float pixels = max(in_width * focal * 0.5 * screen.y / max(p.w, near_w), 1.5);
    vec2 normal = vec2(-dir.y, dir.x) * pixels / screen;
    p.xy += normal * corner.y * p.w;
    gl_Position = p;
    out_color = in_color;
    out_across = corner.y;
}
