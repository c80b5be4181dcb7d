#version 450
#extension GL_GOOGLE_include_directive : require
// Ribbon strips: the ribbon's image (bindless index + 1, 0 for none) or a
// soft edge across the strip, premultiplied.
#include "bindless.glsl"
#include "ribbon_batch.glsl"

layout(location = 0) in vec2 in_uv;
layout(location = 1) in vec4 in_color;
layout(location = 2) flat in uint in_image;

layout(location = 0) out vec4 out_color;

void main() {
    vec4 c = in_color;
    if (in_image != 0u) {
        c *= texture(sampler2D(bindless_images[nonuniformEXT(in_image - 1u)], bindless_samplers[nonuniformEXT(batch.sampler_index)]), in_uv);
    } else {
        float across = abs(in_uv.y * 2.0 - 1.0);
        c.a *= 1.0 - across * across;
    }
    out_color = vec4(c.rgb * c.a, c.a);
}
