#version 450
#extension GL_GOOGLE_include_directive : require
// Adds the up-sampled bloom over the preview (the pipeline blends additively
// onto the copy of the preview the pass starts from).
#include "bindless.glsl"

layout(push_constant) uniform CompositePush {
    uint preview_index;
    uint bloom_index;
    uint sampler_index;
    float bloom_alpha;
} pc;

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_color;

void main() {
    vec4 preview = texture(sampler2D(bindless_images[nonuniformEXT(pc.preview_index)],
                                     bindless_samplers[nonuniformEXT(pc.sampler_index)]), in_uv);
    vec3 bloom = texture(sampler2D(bindless_images[nonuniformEXT(pc.bloom_index)],
                                   bindless_samplers[nonuniformEXT(pc.sampler_index)]), in_uv).rgb;
    out_color = vec4(preview.rgb + bloom * pc.bloom_alpha, preview.a);
}
