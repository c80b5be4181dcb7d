#version 450
#extension GL_GOOGLE_include_directive : require
// Luma fade: dim pixels fade out, fully at the threshold, over the
// falloff band above it, by the strength.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform LumaFadePush {
    uint input_index;
    uint output_index;
    float threshold;
    float falloff;
    float strength;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = load_px(pc.input_index, p, size, false);
    float l = luma(c.rgb);
    float keep = pc.falloff > 0.0 ? clamp((l - pc.threshold) / pc.falloff, 0.0, 1.0) : (l > pc.threshold ? 1.0 : 0.0);
    c.a *= mix(1.0, keep, pc.strength);
    store_px(pc.output_index, p, c);
}
