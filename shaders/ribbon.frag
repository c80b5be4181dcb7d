#version 450
#extension GL_GOOGLE_include_directive : require
// Ribbon strips: intensity and alpha from the compute, tinted by the colour
// ramp (layer 0 of the ramp texture, when one is bound), then the ribbon's
// image (+ 1, 0 for none: a bindless image, or with image mode 2 the
// editor's (collection image << 16) | layer) or a soft edge across the strip.
// The result is premultiplied for the premultiplied-alpha blend, its alpha
// scaled by the ramp's blend factor.
#include "bindless.glsl"
#include "ribbon_batch.glsl"

layout(location = 0) in vec2 in_uv;
layout(location = 1) in vec4 in_color;
layout(location = 2) flat in uint in_image;
layout(location = 3) in vec2 in_ramp_uv;

layout(location = 0) out vec4 out_color;

void main() {
    vec4 c = in_color;
    // The ramp holds the colour in rgb and the blend factor in alpha (0
    // additive, 1 alpha-blended), which scales only the written alpha, as
    // for the sprites.
    float blend = 1.0;
    if (batch.color_ramp_index != 0u) {
        vec4 ramp = texture(sampler2DArray(bindless_collection_images[nonuniformEXT(batch.color_ramp_index - 1u)],
                                           bindless_samplers[nonuniformEXT(batch.sampler_index)]),
                            vec3(in_ramp_uv, 0.0));
        c.rgb *= ramp.rgb;
        blend = ramp.a;
    }
    if (in_image != 0u && batch.image_mode == 2u) {
        uint layered = in_image - 1u;
        c *= texture(sampler2DArray(bindless_collection_images[nonuniformEXT(layered >> 16)], bindless_samplers[nonuniformEXT(batch.sampler_index)]),
                     vec3(in_uv, float(layered & 0xFFFFu)));
    } else if (in_image != 0u) {
        c *= texture(sampler2D(bindless_images[nonuniformEXT(in_image - 1u)], bindless_samplers[nonuniformEXT(batch.sampler_index)]), in_uv);
    } else {
        float across = abs(in_uv.y * 2.0 - 1.0);
        c.a *= 1.0 - across * across;
    }
    c = clamp(c, vec4(0.0), vec4(vec3(65504.0), 1.0));
    out_color = vec4(c.rgb * c.a, c.a * blend);
}
