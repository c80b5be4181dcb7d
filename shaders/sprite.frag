#version 450
#extension GL_GOOGLE_include_directive : require
// Particle quads: the particle image through the bindless set, tinted by the
// colour ramp and the instance's intensity and alpha. The result is
// premultiplied, its alpha scaled by the ramp's blend factor; additive
// emitters write alpha 0, so the premultiplied blend adds them.
#include "bindless.glsl"
#include "particle_records.glsl"

layout(push_constant) uniform SpritePush {
    uint lookup_index;
    uint image_data_index;
    uint properties_index;
    uint sampler_index;
    uint previous_instances_index;
    uint interpolation_bits;
    uint uniform_index;
    uint color_ramp;  // colour-ramp texture's bindless index + 1 (binding 3); 0: none
} push;

layout(location = 0) in vec2 in_uv;
layout(location = 1) in vec4 in_color;
layout(location = 2) flat in uint in_image_index;
layout(location = 3) flat in uint in_flags;
layout(location = 4) flat in uint in_ramp_layer;
layout(location = 5) in vec2 in_ramp_uv;

layout(location = 0) out vec4 out_color;

void main() {
    vec4 texel = texture(sampler2D(bindless_images[nonuniformEXT(in_image_index)], bindless_samplers[nonuniformEXT(push.sampler_index)]), in_uv);
    vec4 ramp = vec4(1.0);
    if (push.color_ramp != 0u)
        ramp = texture(sampler2DArray(bindless_collection_images[nonuniformEXT(push.color_ramp - 1u)], bindless_samplers[nonuniformEXT(push.sampler_index)]), vec3(in_ramp_uv, float(in_ramp_layer)));
    // The ramp holds the colour (brightness included) in rgb and the blend
    // factor in alpha: 0 adds the sprite's light, 1 covers what is behind.
    float opacity = texel.a * in_color.a;
    vec4 c = vec4(texel.rgb * ramp.rgb * in_color.rgb * opacity, opacity * ramp.a);
    if ((in_flags & PROPERTY_ADDITIVE) != 0u) c.a = 0.0;
    out_color = c;
}
