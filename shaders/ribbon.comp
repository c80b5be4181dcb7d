#version 450
#extension GL_GOOGLE_include_directive : require
// Builds the camera-facing strip of every ribbon of one batch: four 32-byte
// vertices per segment point (left edge, centre, right edge, and the centre
// again for the runtime's fourth slot) and twelve 32-bit indexes, two quads,
// between neighbouring points of the same ribbon.
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 256) in;

#include "ribbon_batch.glsl"

// 16-byte segment point: the path position relative to its ribbon.
layout(set = 0, binding = 5) readonly buffer SegmentBuffer { vec4 points[]; } segment_buffers[];
// 48-byte ribbon record: start (3 floats), age fraction and width (half) in
// word 3, rotation quaternion (4 x snorm16) in words 4-5, the first segment
// point and the alive flag in word 6, colour in word 8,
// overall scale (half) in word 11.
layout(set = 0, binding = 5) readonly buffer RibbonBuffer { uint words[]; } ribbon_buffers[];
struct RibbonVertex {
    float x, y, z;
    uint color;
    float u, v;
    uint image;
    uint spare;
};
layout(set = 0, binding = 5) writeonly buffer VertexBuffer { RibbonVertex vertices[]; } vertex_buffers[];
layout(set = 0, binding = 5) writeonly buffer IndexBuffer { uint indexes[]; } index_buffers[];

const uint VERTICES_PER_POINT = 4u;
const uint INDEXES_PER_GAP = 12u;
const float ACROSS[4] = float[](1.0, 0.0, -1.0, 0.0);
const float V[4] = float[](0.0, 0.5, 1.0, 0.5);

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
    uint color = ribbon_buffers[batch.instances_index].words[r + 8u];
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
    uint v0 = batch.vertex_offset + segment * VERTICES_PER_POINT;
    for (uint k = 0u; k < VERTICES_PER_POINT; ++k) {
        vec3 p = point.xyz + side * ACROSS[k];
        vertex_buffers[batch.vertices_index].vertices[v0 + k] = RibbonVertex(p.x, p.y, p.z, color == 0u ? 0xFFFFFFFFu : color, u, V[k], 0u, 0u);
    }
    if (along + 1u < spr) {
        uint i0 = batch.index_offset + (ribbon * (spr - 1u) + along) * INDEXES_PER_GAP;
        uint n0 = v0 + VERTICES_PER_POINT;
        uint idx[12] = uint[](v0, v0 + 1u, n0, v0 + 1u, n0 + 1u, n0,
                              v0 + 1u, v0 + 2u, n0 + 1u, v0 + 2u, n0 + 2u, n0 + 1u);
        for (uint k = 0u; k < INDEXES_PER_GAP; ++k) index_buffers[batch.indexes_index].indexes[i0 + k] = idx[k];
    }
}
