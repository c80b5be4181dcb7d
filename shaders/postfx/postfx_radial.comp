#version 450
#extension GL_GOOGLE_include_directive : require
// Radial blur: a trail toward the centre, a fraction of the distance long,
// weighted along its length by the falloff table (uniform to tapered).
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform RadialPush {
    uint input_index;
    uint output_index;
    uint samples;  // most taps along the trail
    uint weight_count;
    float center_x;
    float center_y;
    float trail_length;
    float weights[16];
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 pos = vec2(p) + 0.5;
    vec2 centre = vec2(pc.center_x, pc.center_y) * vec2(size);
    vec2 trail = (centre - pos) * pc.trail_length;
    int n = int(clamp(ceil(length(trail)) + 1.0, 1.0, float(max(pc.samples, 1u))));
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = 0; i < n; ++i) {
        float t = n > 1 ? float(i) / float(n - 1) : 0.0;
        float x = t * float(max(pc.weight_count, 1u) - 1u);
        int j = int(floor(x));
        int k = min(j + 1, int(pc.weight_count) - 1);
        float w = mix(pc.weights[j], pc.weights[k], x - float(j));
        vec4 c = load_bilinear_px(pc.input_index, pos + trail * t, size, false);
        sum += vec4(c.rgb * c.a, c.a) * w;
        total += w;
    }
    sum /= max(total, 1e-6);
    store_px(pc.output_index, p, sum.a > 1e-6 ? vec4(sum.rgb / sum.a, sum.a) : vec4(0.0));
}
