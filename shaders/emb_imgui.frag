#version 450
#extension GL_GOOGLE_include_directive : require
// The shape preview: the selected emitter's image (a layer of a collection
// image) tinted by a colour gradient across its life, drawn over a
// full-screen triangle. 56-byte push block.
#include "bindless.glsl"

layout(push_constant) uniform ShapePush {
    uint image_index;
    uint sampler_index;
    uint layer;
    float intensity;
    vec4 uv_rect;         // u, v, width, height of the image's area
    vec4 tint;
    uint ramp_index;      // bindless image index + 1 of a colour ramp, 0: none
    float ramp_row;
} pc;

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_color;

void main() {
    vec2 uv = pc.uv_rect.xy + in_uv * max(pc.uv_rect.zw, vec2(0.0));
    if (pc.uv_rect.z <= 0.0 || pc.uv_rect.w <= 0.0) uv = in_uv;
    vec4 texel = texture(sampler2DArray(bindless_collection_images[nonuniformEXT(pc.image_index)],
                                        bindless_samplers[nonuniformEXT(pc.sampler_index)]), vec3(uv, float(pc.layer)));
    vec4 ramp = vec4(1.0);
    if (pc.ramp_index != 0u)
        ramp = texture(sampler2D(bindless_images[nonuniformEXT(pc.ramp_index - 1u)],
                                 bindless_samplers[nonuniformEXT(pc.sampler_index)]), vec2(in_uv.x, pc.ramp_row));
    vec4 c = texel * pc.tint * ramp;
    out_color = vec4(c.rgb * c.a * pc.intensity, c.a);
}
