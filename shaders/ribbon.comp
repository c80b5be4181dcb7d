#version 450
#extension GL_GOOGLE_include_directive : require
// Builds the camera-facing triangle strip of every ribbon of one batch: two
// 32-byte vertices per segment point, six 32-bit indexes between
// neighbouring points of the same ribbon.
#extension GL_EXT_nonuniform_qualifier : require
layout(local_size_x = 256) in;

#include "ribbon_batch.glsl"

// 16-byte segment point: position and width.
layout(set = 0, binding = 5) readonly buffer SegmentBuffer { vec4 points[]; } segment_buffers[];
struct RibbonVertex {
    float x, y, z;
    uint color;
    float u, v;
    uint image;
    uint spare;
};
layout(set = 0, binding = 5) writeonly buffer VertexBuffer { RibbonVertex vertices[]; } vertex_buffers[];
layout(set = 0, binding = 5) writeonly buffer IndexBuffer { uint indexes[]; } index_buffers[];

void main() {
    uint spr = max(batch.segments_per_ribbon, 1u);
    uint segment = gl_GlobalInvocationID.x;
    if (segment >= batch.ribbon_count * spr) return;
    uint ribbon = segment / spr;
    uint along = segment % spr;
    uint base = batch.segment_offset + ribbon * spr;

    vec4 point = segment_buffers[batch.segments_index].points[base + along];
    vec3 before = segment_buffers[batch.segments_index].points[base + (along > 0u ? along - 1u : along)].xyz;
    vec3 after = segment_buffers[batch.segments_index].points[base + min(along + 1u, spr - 1u)].xyz;
    vec3 tangent = after - before;
    if (dot(tangent, tangent) < 1e-12) tangent = vec3(1, 0, 0);
    vec3 to_camera = batch.camera_position - point.xyz;
    vec3 side = cross(normalize(tangent), to_camera);
    if (dot(side, side) < 1e-12) side = vec3(0, 1, 0);
    side = normalize(side) * (point.w * 0.5);

    float u = spr > 1u ? float(along) / float(spr - 1u) : 0.0;
    uint v0 = batch.vertex_offset + segment * 2u;
    RibbonVertex a = RibbonVertex(point.x + side.x, point.y + side.y, point.z + side.z, 0xFFFFFFFFu, u, 0.0, 0u, 0u);
    RibbonVertex b = RibbonVertex(point.x - side.x, point.y - side.y, point.z - side.z, 0xFFFFFFFFu, u, 1.0, 0u, 0u);
    vertex_buffers[batch.vertices_index].vertices[v0] = a;
    vertex_buffers[batch.vertices_index].vertices[v0 + 1u] = b;

    if (along + 1u < spr) {
        uint i0 = batch.index_offset + (ribbon * (spr - 1u) + along) * 6u;
        uint idx[6] = uint[](v0, v0 + 1u, v0 + 2u, v0 + 1u, v0 + 3u, v0 + 2u);
        for (uint k = 0u; k < 6u; ++k) index_buffers[batch.indexes_index].indexes[i0 + k] = idx[k];
    }
}
