// The glow's level reads: sampled levels through a sampler (wrapping or
// clamped), or, when the sampler word is 0xFFFFFFFF (clamped) or 0xFFFFFFFE
// (wrapped), storage levels read with a bilinear load.
#include "../bindless.glsl"

vec3 read_level(uint index, uint sampler_index, vec2 uv) {
    if (sampler_index >= 0xFFFFFFFEu) {
        ivec2 size = imageSize(storage_images[nonuniformEXT(index)]);
        bool wrap = sampler_index == 0xFFFFFFFEu;
        vec2 q = uv * vec2(size) - 0.5;
        ivec2 i = ivec2(floor(q));
        vec2 f = q - vec2(i);
        vec3 a = load_px(index, i, size, wrap).rgb, b = load_px(index, i + ivec2(1, 0), size, wrap).rgb;
        vec3 c = load_px(index, i + ivec2(0, 1), size, wrap).rgb, d = load_px(index, i + ivec2(1, 1), size, wrap).rgb;
        return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
    }
    return textureLod(sampler2D(bindless_images[nonuniformEXT(index)], bindless_samplers[nonuniformEXT(sampler_index)]),
                      uv, 0.0).rgb;
}
