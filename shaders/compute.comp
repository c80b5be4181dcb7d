#version 450
#extension GL_GOOGLE_include_directive : require
// The image processor of sprite-sheet export: 16 x 16 groups over a storage
// image, each pixel multiplied by a colour and given an alpha floor, read
// from a sampled source image. 36-byte parameter record.
#include "bindless.glsl"

layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 6, rgba16f) uniform image2D storage_images[];

layout(push_constant) uniform ProcessorPush {
    uint destination_index;
    uint source_index;
    uint sampler_index;
    vec4 multiply;
    uint width;
    uint height;
} pc;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= int(pc.width) || p.y >= int(pc.height)) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(max(pc.width, 1u), max(pc.height, 1u));
    vec4 c = texture(sampler2D(bindless_images[nonuniformEXT(pc.source_index)],
                               bindless_samplers[nonuniformEXT(pc.sampler_index)]), uv);
    imageStore(storage_images[nonuniformEXT(pc.destination_index)], p, c * pc.multiply);
}
