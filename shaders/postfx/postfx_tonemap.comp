#version 450
#extension GL_GOOGLE_include_directive : require
// Tonemap: extended Reinhard per channel, the white point maps to 1 and
// brighter values roll off; alpha is kept.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform TonemapPush {
    uint input_index;
    uint output_index;
    float white_point;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = load_px(pc.input_index, p, size, false);
    vec3 x = max(c.rgb, vec3(0.0));
    float w2 = pc.white_point * pc.white_point;
    c.rgb = min(x * (1.0 + x / w2) / (1.0 + x), vec3(1.0));
    store_px(pc.output_index, p, c);
}
