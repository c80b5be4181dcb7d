#version 450
#extension GL_GOOGLE_include_directive : require
// Glow, first stage: the light of each pixel (colour by alpha) above the
// threshold, with a soft knee, into level 0 of the down chain.
#include "postfx_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(push_constant) uniform PrefilterPush {
    uint input_index;
    uint output_index;
    float threshold;
    float knee;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    ivec2 in_size = imageSize(storage_images[nonuniformEXT(pc.input_index)]);
    vec4 c = load_px(pc.input_index, p, in_size, false);
    vec3 light = max(c.rgb, vec3(0.0)) * clamp(c.a, 0.0, 1.0);
    float brightness = max(light.r, max(light.g, light.b));
    float knee = max(pc.threshold * pc.knee, 1e-5);
    float soft = clamp(brightness - pc.threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee);
    float contribution = max(soft, brightness - pc.threshold) / max(brightness, 1e-5);
    store_px(pc.output_index, p, vec4(light * max(contribution, 0.0), 1.0));
}
