#version 450
#extension GL_GOOGLE_include_directive : require
// Colour balance: lift raises the darks, gain scales the lights and gamma
// bends the mids, per channel.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform BalancePush {
    uint input_index;
    uint output_index;
    float lift[3];
    float gamma[3];
    float gain[3];
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = load_px(pc.input_index, p, size, false);
    for (int i = 0; i < 3; ++i) {
        float x = max(c[i] * pc.gain[i] + pc.lift[i] * (1.0 - c[i]), 0.0);
        c[i] = pow(x, 1.0 / max(pc.gamma[i], 1e-3));
    }
    store_px(pc.output_index, p, c);
}
