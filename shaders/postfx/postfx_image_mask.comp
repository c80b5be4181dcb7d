#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Image mask: the particles shown only where a placed picture is (by its
// alpha or brightness), between the threshold and the softness, by the
// amount, or only where it is not when inverted. Without an image
// (index -1) the frame passes through.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

#include "../bindless.glsl"
layout(push_constant) uniform ImageMaskPush {
    uint input_index;
    uint output_index;
    int image_index;
    uint sampler_index;
    uint frame;
    uint flags;  // 1 luminance, 2 nearest, 4 invert
    vec2 column_x;
    vec2 column_y;
    vec2 offset;
    float mip;
    float threshold;
    float softness;
    float amount;
} pc;

// The image's frame (a layer of its collection image) at uv; transparent
// outside 0..1. Flag bit 1 reads the nearest texel of the level.
vec4 picture(vec2 uv) {
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return vec4(0.0);
    uint index = uint(pc.image_index);
    if ((pc.flags & 2u) != 0u) {
        int level = int(max(pc.mip, 0.0));
        ivec2 size = textureSize(bindless_collection_images[nonuniformEXT(index)], level).xy;
        ivec2 t = clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1);
        return texelFetch(bindless_collection_images[nonuniformEXT(index)], ivec3(t, int(pc.frame)), level);
    }
    return textureLod(sampler2DArray(bindless_collection_images[nonuniformEXT(index)],
                                     bindless_samplers[nonuniformEXT(pc.sampler_index)]),
                      vec3(uv, float(pc.frame)), pc.mip);
}

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = load_px(pc.input_index, p, size, false);
    if (pc.image_index < 0) {
        store_px(pc.output_index, p, c);
        return;
    }
    vec2 pos = vec2(p) + 0.5;
    vec2 uv = pc.column_x * pos.x + pc.column_y * pos.y + pc.offset;
    vec4 s = picture(uv);
    float m = (pc.flags & 1u) != 0u ? luma(s.rgb) * s.a : s.a;
    m = pc.softness > 0.0 ? clamp((m - pc.threshold) / (pc.softness * (1.0 - pc.threshold) + 1e-5), 0.0, 1.0)
                          : (m > pc.threshold ? 1.0 : 0.0);
    if ((pc.flags & 4u) != 0u) m = 1.0 - m;
    c.a *= mix(1.0, m, pc.amount);
    store_px(pc.output_index, p, c);
}
