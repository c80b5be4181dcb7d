#version 450
#extension GL_GOOGLE_include_directive : require
// Alpha dither: alpha cut to 0 or 1 at the threshold, the cut spread into
// a 4 x 4 Bayer stipple by the dither amount.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform AlphaDitherPush {
    uint input_index;
    uint output_index;
    float threshold;
    float dither;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = load_px(pc.input_index, p, size, false);
    float cut = mix(pc.threshold, bayer4(p), pc.dither);
    c.a = c.a >= cut && c.a > 0.0 ? 1.0 : 0.0;
    store_px(pc.output_index, p, c);
}
