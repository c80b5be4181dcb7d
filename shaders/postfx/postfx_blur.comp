#version 450
#extension GL_GOOGLE_include_directive : require
// Gaussian blur in two separable passes (0 horizontal, 1 vertical) over
// `radius` pixels, colours weighted by alpha.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform BlurPush {
    uint input_index;
    uint output_index;
    uint sub_pass;
    int radius;
    uint seamless;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    bool wrap = pc.seamless != 0u;
    int r = clamp(pc.radius, 0, 256);
    if (r == 0) {
        store_px(pc.output_index, p, load_px(pc.input_index, p, size, wrap));
        return;
    }
    ivec2 axis = pc.sub_pass == 0u ? ivec2(1, 0) : ivec2(0, 1);
    float sigma = max(float(r) * 0.5, 0.5);
    float k = -0.5 / (sigma * sigma);
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int i = -r; i <= r; ++i) {
        float w = exp(float(i * i) * k);
        vec4 c = load_px(pc.input_index, p + axis * i, size, wrap);
        sum += vec4(c.rgb * c.a, c.a) * w;
        weights += w;
    }
    sum /= weights;
    store_px(pc.output_index, p, sum.a > 1e-6 ? vec4(sum.rgb / sum.a, sum.a) : vec4(0.0));
}
