#version 450
#extension GL_GOOGLE_include_directive : require
// Palette: each colour mapped to the nearest swatch (or, using all colours,
// to the swatches by luminance across the range), ordered dither between the
// two nearest, blended by the amount.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform PalettePush {
    uint input_index;
    uint output_index;
    uint count;
    uint use_all;
    float amount;
    float dither;
    float range_low;
    float range_high;
    uint colours[16];
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = load_px(pc.input_index, p, size, false);
    uint n = min(pc.count, 16u);
    if (n == 0u) {
        store_px(pc.output_index, p, c);
        return;
    }
    vec3 first, second;
    float blend;
    if (pc.use_all != 0u) {
        float span = max(pc.range_high - pc.range_low, 1e-5);
        float x = clamp((luma(c.rgb) - pc.range_low) / span, 0.0, 1.0) * float(n - 1u);
        uint j = uint(floor(x));
        first = unpack_colour(pc.colours[j]).rgb;
        second = unpack_colour(pc.colours[min(j + 1u, n - 1u)]).rgb;
        blend = x - float(j);
    } else {
        float best = 1e30, next = 1e30;
        first = second = unpack_colour(pc.colours[0]).rgb;
        for (uint i = 0u; i < n; ++i) {
            vec3 s = unpack_colour(pc.colours[i]).rgb;
            float d = dot(s - c.rgb, s - c.rgb);
            if (d < best) {
                next = best;
                second = first;
                best = d;
                first = s;
            } else if (d < next) {
                next = d;
                second = s;
            }
        }
        float a = sqrt(best), b = sqrt(next);
        blend = a + b > 1e-6 ? a / (a + b) : 0.0;
    }
    vec3 mapped;
    if (pc.use_all != 0u)
        mapped = (pc.dither > 0.0 && blend * pc.dither > bayer4(p) * pc.dither) ? second : (blend > 0.5 && pc.dither <= 0.0 ? second : first);
    else
        mapped = (pc.dither > 0.0 && blend > bayer4(p) * (1.0 - 0.5 * pc.dither) + 0.5 * (1.0 - pc.dither)) ? second : first;
    c.rgb = mix(c.rgb, mapped, pc.amount);
    store_px(pc.output_index, p, c);
}
