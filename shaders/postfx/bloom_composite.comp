#version 450
#extension GL_GOOGLE_include_directive : require
// Glow, last stage: the bloom's light added over the frame by the
// intensity; where the frame is transparent the light brings its own alpha.
#include "postfx_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(push_constant) uniform CompositePush {
    uint input_index;
    uint bloom_index;
    uint output_index;
    float intensity;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = load_px(pc.input_index, p, size, false);
    vec3 bloom = max(imageLoad(storage_images[nonuniformEXT(pc.bloom_index)], p).rgb, vec3(0.0)) * pc.intensity;
    vec3 light = c.rgb * c.a + bloom;
    float a = clamp(c.a + max(bloom.r, max(bloom.g, bloom.b)) * (1.0 - c.a), 0.0, 1.0);
    store_px(pc.output_index, p, a > 1e-6 ? vec4(light / a, a) : vec4(0.0));
}
