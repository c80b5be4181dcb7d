#version 450
#extension GL_GOOGLE_include_directive : require
// The bounds of each draw instance's ribbons: every segment point of a
// drawn ribbon placed as the ribbon geometry places it (start + rotated
// point x scale) +/- half the ribbon's width, merged into the box of the
// ribbon's draw instance (a buffer filled with 0 first). The draw instance
// is found in the running ribbon offsets.
layout(local_size_x = 256) in;

#include "sprite_data_records.glsl"

layout(push_constant) uniform Push {
    uint total_ribbons;
    uint instances_index;
    uint ribbons_index;
    uint segments_index;
    uint ribbon_emitters_index;
    uint boxes_index;
    uint ribbon_offsets_index;
} push;

// v rotated by the unit quaternion q (x, y, z, w).
vec3 rotate(vec4 q, vec3 v) { return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v); }

void main() {
    uint j = gl_GlobalInvocationID.x;
    if (j >= push.total_ribbons) return;
    uint offsets = uint(word_buffers[nonuniformEXT(push.ribbon_offsets_index)].words.length());
    uint d = 0u;
    while (d + 1u < offsets && read_word(push.ribbon_offsets_index, d) <= j) ++d;
    uint instance = d * INSTANCE_WORDS;
    uint local = j - first_of_draw_instance(push.ribbon_offsets_index, d);
    uint r = (read_word(push.instances_index, instance + 8u) + local) * RIBBON_WORDS;
    uint first = read_word(push.ribbons_index, r + 5u);
    if (first == NONE) return;
    uint emitter = read_word(push.ribbons_index, r + 14u) >> 16u;
    uint points = max(read_word(push.ribbon_emitters_index, emitter * RIBBON_EMITTER_WORDS), 1u);
    uint available = uint(word_buffers[nonuniformEXT(push.segments_index)].words.length()) / 4u;
    if (first >= available) return;
    points = min(points, available - first);

    vec3 origin = read_vec3(push.instances_index, instance);
    float scale = read_float(push.instances_index, instance + 3u);
    vec3 start = read_vec3(push.ribbons_index, r);
    float overall = read_float(push.ribbons_index, r + 10u);
    if (!(overall > 0.0)) overall = 1.0;
    vec4 q = vec4(unpackSnorm2x16(read_word(push.ribbons_index, r + 8u)),
                  unpackSnorm2x16(read_word(push.ribbons_index, r + 9u)));
    if (dot(q, q) < 1e-6) q = vec4(0, 0, 0, 1);
    q = normalize(q);
    float half_width = 0.5 * abs(read_float(push.ribbons_index, r + 4u) * overall * scale);
    vec3 low = vec3(3.0e38);
    vec3 high = vec3(-3.0e38);
    for (uint k = 0u; k < points; ++k) {
        vec3 local_point = read_vec3(push.segments_index, (first + k) * 4u);
        vec3 p = origin + (start + rotate(q, local_point) * overall) * scale;
        low = min(low, p - vec3(half_width));
        high = max(high, p + vec3(half_width));
    }
    merge_box(push.boxes_index, d, low, high);
}
