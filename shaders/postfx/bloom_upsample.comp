#version 450
#extension GL_GOOGLE_include_directive : require
// Glow, up chain: one level as the mean of the smaller up level (a 3 x 3
// tent) and the down level of that size, so that every width of the chain
// lends its share of light.
#include "postfx_common.glsl"
#include "bloom_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(push_constant) uniform UpPush {
    uint output_index;
    uint smaller_index;
    uint down_index;
    uint sampler_index;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 texel = 1.0 / vec2(size);
    vec2 uv = (vec2(p) + 0.5) * texel;
    vec3 tent = read_level(pc.smaller_index, pc.sampler_index, uv) * 4.0;
    tent += (read_level(pc.smaller_index, pc.sampler_index, uv + vec2(texel.x, 0)) +
             read_level(pc.smaller_index, pc.sampler_index, uv - vec2(texel.x, 0)) +
             read_level(pc.smaller_index, pc.sampler_index, uv + vec2(0, texel.y)) +
             read_level(pc.smaller_index, pc.sampler_index, uv - vec2(0, texel.y))) * 2.0;
    tent += read_level(pc.smaller_index, pc.sampler_index, uv + texel) +
            read_level(pc.smaller_index, pc.sampler_index, uv - texel) +
            read_level(pc.smaller_index, pc.sampler_index, uv + vec2(texel.x, -texel.y)) +
            read_level(pc.smaller_index, pc.sampler_index, uv + vec2(-texel.x, texel.y));
    vec3 down = read_level(pc.down_index, pc.sampler_index, uv);
    store_px(pc.output_index, p, vec4((tent / 16.0 + down) * 0.5, 1.0));
}
