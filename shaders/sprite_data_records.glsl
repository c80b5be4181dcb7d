// Records of sprite-data playback as flat 32-bit words: the animation
// manager's shared lists and the per-frame lists of its cycle.
//
// Draw instance (16 words): 0-2 position, 3 scale, 4 sprite count, 5 ribbon
// count, 6 frame count, 7 first sprite, 8 first ribbon, 9 effect, 10 time,
// 11 length, 12 zero, 13 animation flags.
// Recorded sprite (12 words): 0-2 position, 3 stretch, 4-5 orientation,
// 6 size (width low, height high, x 511.984375), 7 direction, 8 colour step,
// 9 colour, 10 image frame (bits 0-14), continuity (15), emitter property
// (16-31), 11 link.
// Emitter property (8 words): 0-1 image handle, 2 ramp, 3 flags, 4 first
// GPU shape, 5 frame count (float), 6-7 extra.
// Ribbon (16 words): 0-2 position, 3 age fraction, 4 width, 5 first segment
// point, 6 state, 7 link, 8-9 orientation, 10 scale, 11 colour word, 12-13
// shade, 14 emitter record (high) and blend (low, x 65535), 15 number.
// Ribbon emitter (17 words): 0 segment count, ...
#extension GL_EXT_nonuniform_qualifier : require

layout(set = 0, binding = 5) readonly buffer WordBuffer { uint words[]; } word_buffers[];
layout(set = 0, binding = 5) buffer OutputBuffer { uint words[]; } output_buffers[];

const uint INSTANCE_WORDS = 16u;
const uint SPRITE_WORDS = 12u;
const uint PROPERTY_WORDS = 8u;
const uint RIBBON_WORDS = 16u;
const uint RIBBON_EMITTER_WORDS = 17u;
const uint NONE = 0xFFFFFFFFu;

uint read_word(uint source, uint at) { return word_buffers[nonuniformEXT(source)].words[at]; }
float read_float(uint source, uint at) { return uintBitsToFloat(read_word(source, at)); }
vec3 read_vec3(uint source, uint at) {
    return vec3(read_float(source, at), read_float(source, at + 1u), read_float(source, at + 2u));
}

// The draw instance whose running total (offsets[d], this instance
// included) first exceeds element i.
uint find_draw_instance(uint offsets, uint count, uint i) {
    uint lo = 0u;
    uint hi = count - 1u;
    while (lo < hi) {
        uint mid = (lo + hi) / 2u;
        if (read_word(offsets, mid) > i) hi = mid;
        else lo = mid + 1u;
    }
    return lo;
}

// The running total before draw instance d.
uint first_of_draw_instance(uint offsets, uint d) { return d == 0u ? 0u : read_word(offsets, d - 1u); }

// Order keys of floats for merging boxes with atomic maxima.
uint order_key(float value) {
    uint bits = floatBitsToUint(value);
    return (bits & 0x80000000u) != 0u ? ~bits : bits | 0x80000000u;
}

// A box of 8 words per draw instance: ~key of the minimum in 0-2, the count
// in 3, the key of the maximum in 4-6.
void merge_box(uint boxes, uint box, vec3 low, vec3 high) {
    uint at = box * 8u;
    for (uint a = 0u; a < 3u; ++a) {
        atomicMax(output_buffers[nonuniformEXT(boxes)].words[at + a], ~order_key(low[a]));
        atomicMax(output_buffers[nonuniformEXT(boxes)].words[at + 4u + a], order_key(high[a]));
    }
    atomicAdd(output_buffers[nonuniformEXT(boxes)].words[at + 3u], 1u);
}

// How far a billboard's corners reach from its centre: its size, the image
// handle of its emitter, and its stretch when aligned to its direction.
float sprite_reach(uint sprites, uint sprite, uint properties) {
    uint size = read_word(sprites, sprite + 6u);
    float width = float(size & 0xFFFFu) / 511.984375;
    float height = float(size >> 16u) / 511.984375;
    uint property = (read_word(sprites, sprite + 10u) >> 16u) * PROPERTY_WORDS;
    vec2 handle = vec2(read_float(properties, property), read_float(properties, property + 1u)) * 2.0 - 1.0;
    float stretch = (read_word(properties, property + 3u) & 3u) == 1u ? 1.0 + read_float(sprites, sprite + 3u) : 1.0;
    vec2 reach = vec2(width * (1.0 + abs(handle.x)), height * (1.0 + abs(handle.y)) * stretch);
    return 0.5 * length(reach);
}
