#version 450
#extension GL_GOOGLE_include_directive : require
// Expands this frame's draw instances of an animation manager into the
// 48-byte billboard instances the playback pass draws: instance i is the
// recorded sprite of its draw instance's frame, placed and scaled by that
// instance. The link is cleared (no interpolation with a previous buffer);
// with animated images the image frame wraps into its emitter's frame count.
layout(local_size_x = 128) in;

#include "sprite_data_records.glsl"

layout(push_constant) uniform Push {
    uint draw_instances;
    uint total_sprites;
    uint animated;
    uint offsets_index;
    uint instances_index;
    uint billboards_index;
    uint sprites_index;
    uint shapes_index;
    uint properties_index;
    uint zero[3];
} push;

uint scaled_size(uint value, float scale) { return uint(clamp(float(value) * scale + 0.5, 0.0, 65535.0)); }

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= push.total_sprites || push.draw_instances == 0u) return;
    uint d = find_draw_instance(push.offsets_index, push.draw_instances, i);
    uint instance = d * INSTANCE_WORDS;
    uint local = i - first_of_draw_instance(push.offsets_index, d);
    uint sprite = (read_word(push.instances_index, instance + 7u) + local) * SPRITE_WORDS;

    vec3 origin = read_vec3(push.instances_index, instance);
    float scale = read_float(push.instances_index, instance + 3u);
    vec3 position = origin + read_vec3(push.sprites_index, sprite) * scale;
    float stretch = read_float(push.sprites_index, sprite + 3u) * scale;
    uint size = read_word(push.sprites_index, sprite + 6u);
    uint image = read_word(push.sprites_index, sprite + 10u);
    uint frame = image & 0x7FFFu;
    if (push.animated != 0u) {
        uint property = (image >> 16u) * PROPERTY_WORDS;
        uint frames = uint(max(read_float(push.properties_index, property + 5u), 1.0));
        frame = frame % frames;
    }

    uint out_at = i * SPRITE_WORDS;
    uint o = push.billboards_index;
    output_buffers[o].words[out_at + 0u] = floatBitsToUint(position.x);
    output_buffers[o].words[out_at + 1u] = floatBitsToUint(position.y);
    output_buffers[o].words[out_at + 2u] = floatBitsToUint(position.z);
    output_buffers[o].words[out_at + 3u] = floatBitsToUint(stretch);
    output_buffers[o].words[out_at + 4u] = read_word(push.sprites_index, sprite + 4u);
    output_buffers[o].words[out_at + 5u] = read_word(push.sprites_index, sprite + 5u);
    output_buffers[o].words[out_at + 6u] = scaled_size(size & 0xFFFFu, scale) | scaled_size(size >> 16u, scale) << 16u;
    output_buffers[o].words[out_at + 7u] = read_word(push.sprites_index, sprite + 7u);
    output_buffers[o].words[out_at + 8u] = read_word(push.sprites_index, sprite + 8u);
    output_buffers[o].words[out_at + 9u] = read_word(push.sprites_index, sprite + 9u);
    output_buffers[o].words[out_at + 10u] = (image & 0xFFFF0000u) | frame;
    output_buffers[o].words[out_at + 11u] = NONE;
}
