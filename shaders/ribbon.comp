#version 450
#extension GL_GOOGLE_include_directive : require
// Builds the camera-facing strip of every ribbon of one batch: four 32-byte
// vertices per segment point (left edge, centre, right edge, and the centre
// again for the runtime's fourth slot) and twelve 32-bit indexes, two quads,
// between neighbouring points of the same ribbon.
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 256) in;

#include "particle_records.glsl"
#include "ribbon_batch.glsl"

// 16-byte segment point: the path position relative to its ribbon.
layout(set = 0, binding = 5) readonly buffer SegmentBuffer { vec4 points[]; } segment_buffers[];
// 48-byte ribbon record: start (3 floats), age fraction (u16) and width
// (half) in word 3, rotation quaternion (4 x snorm16) in words 4-5, the first
// segment point and the alive flag in word 6, the ribbon number and its
// emitter's record slot (low 16 bits) in word 7, the colour word (ramp row in
// bits 16-23, image frame in bits 0-12) in word 8, overall scale (half) in
// word 11.
layout(set = 0, binding = 5) readonly buffer RibbonBuffer { uint words[]; } ribbon_buffers[];
// 416-byte ribbon emitter record: the first easing record of the emitter in
// the lookup data in word 2, its image's first shape record + 1 in word 71.
layout(set = 0, binding = 5) readonly buffer EmitterBuffer { uint words[]; } emitter_buffers[];
// 48-byte easing records of the global lookup data: start, first control,
// second control and end value; oscillator frequency, amplitude, offset x and
// y; easing type; flags (bit 0 Bezier, bit 1 oscillator); two spare words.
struct EasingRecord {
    vec4 points;
    vec4 oscillator;
    uint type;
    uint flags;
    uint spare[2];
};
layout(set = 0, binding = 5) readonly buffer LookupBuffer { EasingRecord records[]; } lookup_buffers[];

// color: intensity and alpha (two halves); u, v: the image's texture
// coordinates, or along and across the strip without an image; image: the
// bindless image index + 1, 0 for none; ramp: ramp position (unorm16, low)
// and ramp row (high 16 bits).
struct RibbonVertex {
    float x, y, z;
    uint color;
    float u, v;
    uint image;
    uint ramp;
};
layout(set = 0, binding = 5) writeonly buffer VertexBuffer { RibbonVertex vertices[]; } vertex_buffers[];
layout(set = 0, binding = 5) writeonly buffer IndexBuffer { uint indexes[]; } index_buffers[];

const uint VERTICES_PER_POINT = 4u;
const uint INDEXES_PER_GAP = 12u;
const float ACROSS[4] = float[](1.0, 0.0, -1.0, 0.0);
const float V[4] = float[](0.0, 0.5, 1.0, 0.5);

const uint NONE = 0xFFFFFFFFu;
const uint EMITTER_WORDS = 104u;
// Easing records of a ribbon emitter, in the order of its graph set.
const uint EASE_LIFE_INTENSITY = 0u;
const uint EASE_LIFE_ALPHA = 2u;
const uint EASE_LIFE_GRADIENT = 3u;
const uint EASE_LENGTH_INTENSITY = 14u;
const uint EASE_LENGTH_ALPHA = 16u;
const uint EASE_LENGTH_GRADIENT = 17u;
const uint RIBBON_EASE_RECORDS = 23u;

// The easing curves as the runtime samples them.
float ease(uint type, float x) {
    if (type == 0u) return 0.0;
    if (type == 4u) return x * x * x;
    if (type == 5u) { float u = 1.0 - x; return 1.0 - u * u * u; }
    if (type == 6u) {
        if (x < 0.5) return 4.0 * x * x * x;
        float u = 2.0 - 2.0 * x;
        return 1.0 - u * u * u * 0.5;
    }
    if (type == 17u) return (3.0 - 2.0 * x) * x * x;
    if (type == 18u) {
        if (x < 0.5) return (2.0 - 2.0 * x) * x;
        float d = x - 0.5;
        return 2.0 * d * d + 0.5;
    }
    return x;
}

// One easing record sampled at x in [0, 1]; `fallback` when the emitter has
// no lookup records or the graph has no nodes (a record of zeros).
float sample_easing(uint first, uint record, float x, float fallback) {
    if (first == NONE) return fallback;
    EasingRecord g = lookup_buffers[batch.compute_lookup_index].records[first + record];
    vec4 p = g.points;
    if (p == vec4(0.0)) return fallback;
    float e = ease(g.type, clamp(x, 0.0, 1.0));
    float value;
    if ((g.flags & 1u) != 0u) {
        float u = 1.0 - e;
        value = u * u * u * p.x + 3.0 * u * u * e * p.y + 3.0 * u * e * e * p.z + e * e * e * p.w;
    } else {
        value = p.x + (p.w - p.x) * e;
    }
    vec4 o = g.oscillator;
    if (g.type != 0u && (g.flags & 2u) != 0u && o.y != 0.0 && o.x != 0.0)
        value *= sin((e + o.z) * o.x * 6.28318) * o.y + 0.5 + o.w;
    return value;
}

// The emitter's first easing record, or NONE when the lookup data is not
// bound or does not hold the emitter's records.
uint emitter_lookup(uint emitter_slot) {
    if (batch.compute_lookup_index == NONE || batch.emitter_index == NONE) return NONE;
    uint e = (batch.emitter_offset + emitter_slot) * EMITTER_WORDS;
    if (e + EMITTER_WORDS > uint(emitter_buffers[batch.emitter_index].words.length())) return NONE;
    uint first = emitter_buffers[batch.emitter_index].words[e + 2u];
    uint records = uint(lookup_buffers[batch.compute_lookup_index].records.length());
    if (first == NONE || first > records || records - first < RIBBON_EASE_RECORDS) return NONE;
    return first;
}

// The emitter's image: its first shape record + 1, 0 for none.
uint emitter_shape(uint emitter_slot) {
    if (batch.emitter_index == NONE) return 0u;
    uint e = (batch.emitter_offset + emitter_slot) * EMITTER_WORDS;
    if (e + EMITTER_WORDS > uint(emitter_buffers[batch.emitter_index].words.length())) return 0u;
    return emitter_buffers[batch.emitter_index].words[e + 71u] & 0xFFFFu;
}

// The area of the image's animation frame that the strip's (along, across)
// spans: texture coordinates = xy + (along, across) * zw; image is left 0
// without an image. With runtime shapes (image mode 1) a shape record holds
// the image's area (u, v, width, height) and its bindless image index,
// frames are cells of that area, and image = index + 1. With the editor's
// shapes (mode 2) every frame has a record of its own with its rectangle
// (left, top, right, bottom) and (collection image << 16) | layer in the host
// value, and image = that word + 1. A record whose image index lies past
// the image binding (one of the other kind, or a damaged one) leaves the
// strip without an image: the draw never samples outside the binding.
vec4 image_area(uint shape_plus_one, uint frame, out uint image) {
    image = 0u;
    vec4 whole = vec4(0.0, 0.0, 1.0, 1.0);
    if (shape_plus_one == 0u || batch.image_data_index == NONE || batch.image_mode == 0u || batch.image_mode > 2u)
        return whole;
    uint records = uint(shape_buffers[batch.image_data_index].records.length());
    uint shape_index = shape_plus_one - 1u;
    if (shape_index >= records) return whole;
    ShapeRecord shape = shape_buffers[batch.image_data_index].records[shape_index];
    uint frames = max(uint(shape.frame_count), 1u);
    if (batch.image_mode == 2u) {
        uint own = shape_index + frame % frames;
        if (own < records) shape = shape_buffers[batch.image_data_index].records[own];
        if ((shape.host_value >> 16) < batch.image_slots) image = shape.host_value + 1u;
        return vec4(shape.uv_rect.xy, shape.uv_rect.zw - shape.uv_rect.xy);
    }
    if (shape.image_index < batch.image_slots) image = shape.image_index + 1u;
    vec2 frame_size = vec2(shape.frame_width, shape.frame_height);
    if (frames < 2u || !(frame_size.x > 0.0)) return shape.uv_rect;
    uint columns = max(uint(1.0 / frame_size.x + 0.5), 1u);
    frame = frame % frames;
    vec2 size = frame_size * shape.uv_rect.zw;
    return vec4(shape.uv_rect.xy + vec2(frame % columns, frame / columns) * size, size);
}

// v rotated by the unit quaternion q (x, y, z, w).
vec3 rotate(vec4 q, vec3 v) { return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v); }

void main() {
    uint spr = max(batch.segments_per_ribbon, 1u);
    uint segment = gl_GlobalInvocationID.x;
    if (segment >= batch.ribbon_count * spr) return;
    uint ribbon = segment / spr;
    uint along = segment % spr;
    uint r = (batch.instance_offset + ribbon) * 12u;
    // The ribbon's points start at its record's path point (low 24 bits of
    // word 6) within the bucket: ribbons on one cached path share them.
    uint base = batch.segment_offset + (ribbon_buffers[batch.instances_index].words[r + 6u] & 0xFFFFFFu);
    vec3 start = vec3(uintBitsToFloat(ribbon_buffers[batch.instances_index].words[r]),
                      uintBitsToFloat(ribbon_buffers[batch.instances_index].words[r + 1u]),
                      uintBitsToFloat(ribbon_buffers[batch.instances_index].words[r + 2u]));
    float width = unpackHalf2x16(ribbon_buffers[batch.instances_index].words[r + 3u]).y;
    vec4 q = vec4(unpackSnorm2x16(ribbon_buffers[batch.instances_index].words[r + 4u]),
                  unpackSnorm2x16(ribbon_buffers[batch.instances_index].words[r + 5u]));
    uint color_word = ribbon_buffers[batch.instances_index].words[r + 8u];
    float age = float(ribbon_buffers[batch.instances_index].words[r + 3u] & 0xFFFFu) / 65535.0;
    uint emitter_slot = ribbon_buffers[batch.instances_index].words[r + 7u] & 0xFFFFu;
    float scale = unpackHalf2x16(ribbon_buffers[batch.instances_index].words[r + 11u]).x;
    if (!(scale > 0.0)) scale = 1.0;
    if (dot(q, q) < 1e-6) q = vec4(0, 0, 0, 1);
    q = normalize(q);

    vec3 local = segment_buffers[batch.segments_index].points[base + along].xyz;
    vec4 point = vec4(start + rotate(q, local) * scale, width * scale);
    vec3 before = start + rotate(q, segment_buffers[batch.segments_index].points[base + (along > 0u ? along - 1u : along)].xyz) * scale;
    vec3 after = start + rotate(q, segment_buffers[batch.segments_index].points[base + min(along + 1u, spr - 1u)].xyz) * scale;
    vec3 tangent = after - before;
    if (dot(tangent, tangent) < 1e-12) tangent = vec3(1, 0, 0);
    vec3 to_camera = batch.camera_position - point.xyz;
    if (dot(to_camera, to_camera) < 1e-12) to_camera = vec3(0, 0, 1);
    vec3 side = cross(normalize(tangent), to_camera);
    if (dot(side, side) < 1e-12) side = cross(normalize(tangent), vec3(0, 0, 1));
    if (dot(side, side) < 1e-12) side = vec3(0, 1, 0);
    side = normalize(side) * (max(point.w, 0.0) * 0.5);

    float u = spr > 1u ? float(along) / float(spr - 1u) : 0.0;

    // Colour: intensity and alpha over life times over length; the ramp runs
    // along the strip, moved by the two gradient maps.
    uint first = emitter_lookup(emitter_slot);
    float intensity = sample_easing(first, EASE_LIFE_INTENSITY, age, 1.0) *
                      sample_easing(first, EASE_LENGTH_INTENSITY, u, 1.0);
    float alpha = sample_easing(first, EASE_LIFE_ALPHA, age, 1.0) * sample_easing(first, EASE_LENGTH_ALPHA, u, 1.0);
    float ramp_position = clamp(u + sample_easing(first, EASE_LIFE_GRADIENT, age, 0.0) +
                                sample_easing(first, EASE_LENGTH_GRADIENT, u, 0.0), 0.0, 1.0);
    uint color = packHalf2x16(vec2(max(intensity, 0.0), clamp(alpha, 0.0, 1.0)));
    uint image;
    vec4 area = image_area(emitter_shape(emitter_slot), color_word & 0x1FFFu, image);
    uint ramp = uint(ramp_position * 65535.0 + 0.5) | (color_word >> 16 & 0xFFu) << 16;

    uint v0 = batch.vertex_offset + segment * VERTICES_PER_POINT;
    for (uint k = 0u; k < VERTICES_PER_POINT; ++k) {
        vec3 p = point.xyz + side * ACROSS[k];
        vec2 uv = area.xy + vec2(u, V[k]) * area.zw;
        vertex_buffers[batch.vertices_index].vertices[v0 + k] = RibbonVertex(p.x, p.y, p.z, color, uv.x, uv.y, image, ramp);
    }
    if (along + 1u < spr) {
        uint i0 = batch.index_offset + (ribbon * (spr - 1u) + along) * INDEXES_PER_GAP;
        uint n0 = v0 + VERTICES_PER_POINT;
        uint idx[12] = uint[](v0, v0 + 1u, n0, v0 + 1u, n0 + 1u, n0,
                              v0 + 1u, v0 + 2u, n0 + 1u, v0 + 2u, n0 + 2u, n0 + 1u);
        for (uint k = 0u; k < INDEXES_PER_GAP; ++k) index_buffers[batch.indexes_index].indexes[i0 + k] = idx[k];
    }
}
