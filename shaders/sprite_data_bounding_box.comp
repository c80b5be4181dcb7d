#version 450
#extension GL_GOOGLE_include_directive : require
// The bounds of each draw instance's sprites (one box per recorded frame
// while a recording is measured): every sprite's placed centre +/- the
// reach of its billboard's corners, merged into its draw instance's box
// (a buffer filled with 0 first).
layout(local_size_x = 256) in;

#include "sprite_data_records.glsl"

layout(push_constant) uniform Push {
    uint draw_instances;
    uint total_sprites;
    uint animated;
    uint offsets_index;
    uint instances_index;
    uint zero;
    uint sprites_index;
    uint shapes_index;
    uint properties_index;
    uint boxes_index;
    uint zero_2[2];
} push;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= push.total_sprites || push.draw_instances == 0u) return;
    uint d = find_draw_instance(push.offsets_index, push.draw_instances, i);
    uint instance = d * INSTANCE_WORDS;
    uint local = i - first_of_draw_instance(push.offsets_index, d);
    uint sprite = (read_word(push.instances_index, instance + 7u) + local) * SPRITE_WORDS;
    float scale = read_float(push.instances_index, instance + 3u);
    vec3 centre = read_vec3(push.instances_index, instance) + read_vec3(push.sprites_index, sprite) * scale;
    float reach = sprite_reach(push.sprites_index, sprite, push.properties_index) * abs(scale);
    merge_box(push.boxes_index, d, centre - vec3(reach), centre + vec3(reach));
}
