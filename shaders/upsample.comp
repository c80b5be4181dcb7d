#version 450
#extension GL_GOOGLE_include_directive : require
// One step of the bloom's up-sample chain: a 3 x 3 tent of the smaller
// up-sampled level added to the down-sampled level of this size.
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

vec3 smaller(vec2 uv) { return load_bilinear(pc.smaller_index, uv); }

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.destination_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 texel = 1.0 / vec2(size);
    vec2 uv = (vec2(p) + 0.5) * texel;
    vec3 tent = smaller(uv) * 4.0;
    tent += (smaller(uv + vec2(texel.x, 0)) + smaller(uv - vec2(texel.x, 0)) + smaller(uv + vec2(0, texel.y)) +
             smaller(uv - vec2(0, texel.y))) * 2.0;
    tent += smaller(uv + texel) + smaller(uv - texel) + smaller(uv + vec2(texel.x, -texel.y)) +
            smaller(uv + vec2(-texel.x, texel.y));
    vec3 down = load_bilinear(pc.down_index, uv);
    imageStore(storage_images[nonuniformEXT(pc.destination_index)], p, vec4(down + tent / 16.0, 1.0));
}
