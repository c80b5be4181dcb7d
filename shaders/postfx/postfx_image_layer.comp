#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Image layer: a placed picture, tinted, behind the particles or in front
// of them (normal or additive). Without an image (index -1) the frame
// passes through.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

#include "../bindless.glsl"
layout(push_constant) uniform ImageLayerPush {
    uint input_index;
    uint output_index;
    int image_index;
    uint sampler_index;
    uint frame;
    uint flags;  // 1 in front, 2 nearest, 4 additive, 8 automatic light
    vec2 column_x;
    vec2 column_y;
    vec2 offset;
    float mip;
    float opacity;
    float light;
    float tint[3];
    int rendered_index;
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
    s.rgb *= vec3(pc.tint[0], pc.tint[1], pc.tint[2]);
    s.a *= pc.opacity;
    vec4 result;
    if ((pc.flags & 1u) != 0u) {
        result = (pc.flags & 4u) != 0u ? vec4(c.rgb + s.rgb * s.a / max(c.a, 1e-3), c.a) : over(s, c);
        if ((pc.flags & 4u) != 0u && c.a <= 1e-3) result = vec4(s.rgb, s.a);
    } else {
        float light = pc.light;
        if ((pc.flags & 8u) != 0u && pc.rendered_index >= 0) {
            vec4 r = load_px(uint(pc.rendered_index), p, size, false);
            light = clamp(luma(r.rgb) - r.a * 0.5 + 0.5, 0.0, 1.0);
        }
        vec4 covered = over(c, s);
        vec4 added = vec4(s.rgb * s.a + c.rgb * c.a, max(s.a, c.a));
        added.rgb = added.a > 1e-6 ? added.rgb / added.a : vec3(0.0);
        result = mix(covered, added, light);
    }
    store_px(pc.output_index, p, result);
}
