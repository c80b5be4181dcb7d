// Internal helpers of the path tools: node vector arithmetic, the weighted
// fall-off around a selection, node list replacement and the write-back of
// built positions into control nodes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "paths/path_tools.h"
#include "viewport/viewport_internal.h"

namespace emb_editor {

inline emb_vec3 NodeVec(const emb_path_node &n) { return {n.x, n.y, n.z}; }
inline emb_path_node VecNode(emb_vec3 v) { return {v.x, v.y, v.z}; }
inline emb_vec3 NodeAt(const emb_emitter_path *path, int32_t i) { return NodeVec(path->nodes.data[i]); }
inline void SetNode(emb_emitter_path *path, int32_t i, emb_vec3 v) { path->nodes.data[i] = VecNode(v); }
inline emb_vec3 PathOffset(const emb_emitter_path *path) { return {path->handle_x, path->handle_y, path->handle_z}; }
inline int32_t NodeListSize(const emb_emitter_path *path) { return static_cast<int32_t>(path->nodes.size); }

// (3 - 2e) e^2, the smooth fall-off of the weighted tools.
inline float SmoothWeight(float e) { return (3.0f - 2.0f * e) * e * e; }
// Fall-off factor e of a node at distance d in nodes from the selection with
// influence k: 1 - d / k (0 or below: outside the influence).
inline float FalloffOf(int32_t d, int32_t k) {
  return k > 0 ? 1.0f - static_cast<float>(d) / static_cast<float>(k) : 0.0f;
}
// Distance in nodes of index i from [lo, hi] (0 inside).
inline int32_t DistanceToRange(int32_t i, int32_t lo, int32_t hi) { return i < lo ? lo - i : (i > hi ? i - hi : 0); }

// Replaces the path's node list with `nodes`; false (path unchanged) when
// memory runs out.
bool ReplaceNodes(emb_emitter_path *path, const std::vector<emb_path_node> &nodes);
std::vector<emb_path_node> CopyNodes(const emb_emitter_path *path);

// Every control node becomes its built position minus the path offset.
void WriteBackBuiltPositions(emb_emitter_path *path);

// Rodrigues' rotation of v about the unit axis by theta.
emb_vec3 RotateAboutAxis(emb_vec3 v, emb_vec3 axis, float theta);
// The rotation turning unit vector from onto unit vector to, applied to v;
// v unchanged when the two are (anti)parallel within 1e-8.
emb_vec3 TurnOnto(emb_vec3 v, emb_vec3 from, emb_vec3 to);

// Normalised when longer than 1e-8, else unchanged.
emb_vec3 UnitOrKeep(emb_vec3 v);

// The selected range mapped to built indices, lo <= hi.
void SelectionBuiltRange(const PathTools &tools, const emb_emitter_path *path, int32_t *lo, int32_t *hi);

// The world pivot of a local one.
emb_vec3 WorldPivot(const PathContext &context, emb_vec3 local);

}  // namespace emb_editor
