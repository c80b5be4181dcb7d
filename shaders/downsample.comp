#version 450
#extension GL_GOOGLE_include_directive : require
// One step of the bloom's down-sample chain: a 13-tap filter of the level
// above into this level; the first step keeps only what is brighter than
// the threshold, with a soft knee. The first step samples the preview
// (source_is_storage 0); later steps read the level above as a storage
// image (1).
#include "bindless.glsl"
#include "bloom.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(push_constant) uniform DownPush {
    uint destination_index;
    uint source_index;
    uint source_is_storage;
    uint sampler_index;
    float threshold;
    float knee;
} pc;

vec3 tap(vec2 uv) {
    if (pc.source_is_storage != 0u) return load_bilinear(pc.source_index, uv);
    return texture(sampler2D(bindless_images[nonuniformEXT(pc.source_index)],
                             bindless_samplers[nonuniformEXT(pc.sampler_index)]), uv).rgb;
}

vec3 prefilter(vec3 c) {
    if (pc.threshold <= 0.0) return c;
    float brightness = max(c.r, max(c.g, c.b));
    float knee = max(pc.threshold * pc.knee, 1e-5);
    float soft = clamp(brightness - pc.threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee);
    float contribution = max(soft, brightness - pc.threshold) / max(brightness, 1e-5);
    return c * contribution;
}

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.destination_index)]);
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
    imageStore(storage_images[nonuniformEXT(pc.destination_index)], p, vec4(prefilter(colour), 1.0));
}
