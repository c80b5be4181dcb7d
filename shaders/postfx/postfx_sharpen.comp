#version 450
#extension GL_GOOGLE_include_directive : require
// Sharpen: an unsharp mask over a ring of the radius, skipped where the
// local difference stays under the threshold.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform SharpenPush {
    uint input_index;
    uint output_index;
    float amount;
    float radius;
    float threshold;
    uint seamless;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    bool wrap = pc.seamless != 0u;
    vec4 c = load_px(pc.input_index, p, size, wrap);
    vec2 pos = vec2(p) + 0.5;
    vec4 blur = c;
    for (int i = 0; i < 8; ++i) {
        float a = float(i) * 0.78539816;
        blur += load_bilinear_px(pc.input_index, pos + vec2(cos(a), sin(a)) * pc.radius, size, wrap);
    }
    blur /= 9.0;
    vec3 detail = c.rgb - blur.rgb;
    if (abs(luma(detail)) >= pc.threshold) c.rgb = max(c.rgb + detail * pc.amount, vec3(0.0));
    store_px(pc.output_index, p, c);
}
