#version 450
#extension GL_GOOGLE_include_directive : require
// Billboards of sprite-data playback: the recording's image atlas at the
// frame's rectangle, or, before the atlas exists, a soft round dot, in the
// sprite's intensity and alpha. Premultiplied; additive emitters write alpha
// 0 so that the premultiplied blend adds them.
#include "bindless.glsl"
#include "particle_records.glsl"

layout(push_constant) uniform PlaybackPush {
    uint atlas_index;
    uint shapes_index;
    uint properties_index;
    uint sampler_index;
    uint zero_0;
    uint zero_1;
    uint uniform_index;
    float tile_x;
    float tile_y;
} push;

layout(location = 0) in vec2 in_uv;
layout(location = 1) in vec4 in_color;
layout(location = 2) in vec2 in_corner;
layout(location = 3) flat in uint in_flags;

layout(location = 0) out vec4 out_color;

const uint NONE = 0xFFFFFFFFu;

void main() {
    vec4 texel;
    if (push.atlas_index != NONE) {
        texel = texture(sampler2D(bindless_images[nonuniformEXT(push.atlas_index)], bindless_samplers[nonuniformEXT(push.sampler_index)]), in_uv);
    } else {
        float fade = clamp(1.0 - length(in_corner), 0.0, 1.0);
        texel = vec4(1.0, 1.0, 1.0, smoothstep(0.0, 0.35, fade));
    }
    float opacity = texel.a * in_color.a;
    vec4 c = vec4(texel.rgb * in_color.rgb * opacity, opacity);
    if ((in_flags & PROPERTY_ADDITIVE) != 0u) c.a = 0.0;
    out_color = c;
}
