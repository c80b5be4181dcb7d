#version 450
#extension GL_GOOGLE_include_directive : require
// Expands this frame's draw instances of an animation manager into one
// 48-byte ribbon record per drawn ribbon, in the layout the ribbon geometry
// shader reads: world start (3 floats), half age fraction and width, the
// orientation (4 x snorm16), first segment point, ribbon emitter record,
// colour word, two shade words, half overall scale (recorded x instance)
// and blend.
layout(local_size_x = 128) in;

#include "sprite_data_records.glsl"

layout(push_constant) uniform Push {
    uint draw_instances;
    uint total_ribbons;
    uint ribbon_offsets_index;
    uint instances_index;
    uint ribbons_index;
    uint output_index;
    uint ribbon_emitters_index;
    uint shapes_index;
} push;

void main() {
    uint j = gl_GlobalInvocationID.x;
    if (j >= push.total_ribbons || push.draw_instances == 0u) return;
    uint d = find_draw_instance(push.ribbon_offsets_index, push.draw_instances, j);
    uint instance = d * INSTANCE_WORDS;
    uint local = j - first_of_draw_instance(push.ribbon_offsets_index, d);
    uint r = (read_word(push.instances_index, instance + 8u) + local) * RIBBON_WORDS;

    vec3 origin = read_vec3(push.instances_index, instance);
    float scale = read_float(push.instances_index, instance + 3u);
    vec3 start = origin + read_vec3(push.ribbons_index, r) * scale;
    uint emitter_blend = read_word(push.ribbons_index, r + 14u);
    float blend = float(emitter_blend & 0xFFFFu) / 65535.0;
    float overall = read_float(push.ribbons_index, r + 10u) * scale;

    uint out_at = j * 12u;
    uint o = push.output_index;
    output_buffers[o].words[out_at + 0u] = floatBitsToUint(start.x);
    output_buffers[o].words[out_at + 1u] = floatBitsToUint(start.y);
    output_buffers[o].words[out_at + 2u] = floatBitsToUint(start.z);
    output_buffers[o].words[out_at + 3u] =
        packHalf2x16(vec2(read_float(push.ribbons_index, r + 3u), read_float(push.ribbons_index, r + 4u)));
    output_buffers[o].words[out_at + 4u] = read_word(push.ribbons_index, r + 8u);
    output_buffers[o].words[out_at + 5u] = read_word(push.ribbons_index, r + 9u);
    output_buffers[o].words[out_at + 6u] = read_word(push.ribbons_index, r + 5u);
    output_buffers[o].words[out_at + 7u] = emitter_blend >> 16u;
    output_buffers[o].words[out_at + 8u] = read_word(push.ribbons_index, r + 11u);
    output_buffers[o].words[out_at + 9u] = read_word(push.ribbons_index, r + 12u);
    output_buffers[o].words[out_at + 10u] = read_word(push.ribbons_index, r + 13u);
    output_buffers[o].words[out_at + 11u] = packHalf2x16(vec2(overall, blend));
}
