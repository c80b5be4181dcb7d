#version 450
#extension GL_GOOGLE_include_directive : require
// Alpha levels: alpha remapped from the black to the white point, then a
// gamma (the falloff) and the opacity.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform AlphaLevelsPush {
    uint input_index;
    uint output_index;
    float black;
    float white;
    float falloff;
    float opacity;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = load_px(pc.input_index, p, size, false);
    float range = pc.white - pc.black;
    float a = range > 1e-5 ? clamp((c.a - pc.black) / range, 0.0, 1.0) : step(pc.black, c.a);
    c.a = pow(a, pc.falloff) * pc.opacity;
    store_px(pc.output_index, p, c);
}
