#version 450
#extension GL_GOOGLE_include_directive : require
// One step of the bloom's up-sample chain: a 3 x 3 tent of the smaller
// up-sampled level added to the down-sampled level of the smaller size
// (bilinear).
// Both inputs are levels written by earlier compute passes, read as storage
// images.
#include "bindless.glsl"
#include "bloom.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(push_constant) uniform UpPush {
    uint destination_index;
    uint smaller_index;
    uint down_index;
    uint sampler_index;
    uint zero0;
    uint zero1;
} pc;

// A texel of the smaller level, clamped to its edges.
vec3 smaller_texel(ivec2 p, ivec2 size) {
    return imageLoad(storage_images[nonuniformEXT(pc.smaller_index)], clamp(p, ivec2(0), size - 1)).rgb;
}

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.destination_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 texel = 1.0 / vec2(size);
    vec2 uv = (vec2(p) + 0.5) * texel;
    // The 3 x 3 tent over the smaller level's texels around this pixel's
    // position there (nine loads: the full-size level is the costly one).
    ivec2 small_size = imageSize(storage_images[nonuniformEXT(pc.smaller_index)]);
    ivec2 c = ivec2(uv * vec2(small_size));
    vec3 tent = smaller_texel(c, small_size) * 4.0;
    tent += (smaller_texel(c + ivec2(1, 0), small_size) + smaller_texel(c - ivec2(1, 0), small_size) +
             smaller_texel(c + ivec2(0, 1), small_size) + smaller_texel(c - ivec2(0, 1), small_size)) * 2.0;
    tent += smaller_texel(c + ivec2(1, 1), small_size) + smaller_texel(c - ivec2(1, 1), small_size) +
            smaller_texel(c + ivec2(1, -1), small_size) + smaller_texel(c + ivec2(-1, 1), small_size);
    vec3 down = load_bilinear(pc.down_index, uv);
    imageStore(storage_images[nonuniformEXT(pc.destination_index)], p, vec4(down + tent / 16.0, 1.0));
}
