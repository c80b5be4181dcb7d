#version 450
#extension GL_GOOGLE_include_directive : require
// Glow, down chain: one level from the level above with a 13-tap filter.
#include "postfx_common.glsl"
#include "bloom_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(push_constant) uniform DownPush {
    uint output_index;
    uint source_index;
    uint sampler_index;
} pc;

vec3 tap(vec2 uv) { return read_level(pc.source_index, pc.sampler_index, uv); }

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 texel = 1.0 / vec2(size);
    vec2 uv = (vec2(p) + 0.5) * texel;
    vec2 h = texel * 0.5;
    vec3 a = tap(uv + vec2(-2, -2) * h), b = tap(uv + vec2(0, -2) * h), c = tap(uv + vec2(2, -2) * h);
    vec3 d = tap(uv + vec2(-1, -1) * h), e = tap(uv + vec2(1, -1) * h);
    vec3 f = tap(uv + vec2(-2, 0) * h), g = tap(uv), i = tap(uv + vec2(2, 0) * h);
    vec3 j = tap(uv + vec2(-1, 1) * h), k = tap(uv + vec2(1, 1) * h);
    vec3 l = tap(uv + vec2(-2, 2) * h), m = tap(uv + vec2(0, 2) * h), n = tap(uv + vec2(2, 2) * h);
    vec3 colour = (d + e + j + k) * 0.125 + (a + c + l + n) * 0.03125 + (b + f + i + m) * 0.0625 + g * 0.125;
    store_px(pc.output_index, p, vec4(colour, 1.0));
}
