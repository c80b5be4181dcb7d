#version 450
#extension GL_GOOGLE_include_directive : require
// Chromatic aberration: red and blue read from either side along the
// direction from the centre, the split growing to the offset at the edge.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform AberrationPush {
    uint input_index;
    uint output_index;
    float offset;
    float center_x;
    float center_y;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 pos = vec2(p) + 0.5;
    vec2 d = (pos - vec2(pc.center_x, pc.center_y) * vec2(size)) / half_diagonal(size);
    vec2 shift = d * pc.offset;
    vec4 r = load_bilinear_px(pc.input_index, pos + shift, size, false);
    vec4 g = load_px(pc.input_index, p, size, false);
    vec4 b = load_bilinear_px(pc.input_index, pos - shift, size, false);
    float a = max(r.a, max(g.a, b.a));
    vec3 light = vec3(r.r * r.a, g.g * g.a, b.b * b.a);
    store_px(pc.output_index, p, a > 1e-6 ? vec4(light / a, a) : vec4(0.0));
}
