#version 450
#extension GL_GOOGLE_include_directive : require
// White mask: every covered pixel white, alpha stretched around 0.5 by the
// contrast factor (1 keeps it).
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform WhiteMaskPush {
    uint input_index;
    uint output_index;
    float contrast;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    float a = clamp(load_px(pc.input_index, p, size, false).a, 0.0, 1.0);
    a = clamp((a - 0.5) * pc.contrast + 0.5, 0.0, 1.0);
    store_px(pc.output_index, p, a > 0.0 ? vec4(1.0, 1.0, 1.0, a) : vec4(0.0));
}
