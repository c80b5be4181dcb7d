// Attribute graph operations shared by the runtime's library code, the
// simulation, the lookup compiler, the text reader and writer, the editor's
// curve views and the tests.
//
// All operations take the graph first. Node pointers stay valid while nodes
// are only edited; adding or removing nodes, and any call that reorders them
// (the result of emb__set_graph_node says so), may move nodes between slots:
// find a node again by its id (emb__find_graph_node_by_id) after such a call.
// No operation fails on out-of-range input: frames, values and handles are
// clamped to the graph's value range class. Only node storage can run out;
// the operations that add a node then return null and leave the graph as it
// was.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "emberloom/graphs.h"
#include "emberloom/noise.h"

struct emb_effect_library;
struct emb_effect_descriptor;
struct emb_graph_set;

// ---------------------------------------------------------------------------
// Set-up and release

// Zero-fills the graph and sets its node bucket size (emb_graph_node_bucket_size,
// or emb_force_graph_node_bucket_size for a force's graph).
void emb__init_graph(emb_graph *graph, uint32_t bucket_size);
// Frees the graph's node storage; the graph is left empty with its settings
// and bucket size.
void emb__free_graph(emb_graph *graph);
// Removes every node (storage is released); settings are kept.
void emb__remove_graph_nodes(emb_graph *graph);

// ---------------------------------------------------------------------------
// Value range classes

// A frame and a value: the corner of a class's bounds.
struct emb_graph_point {
  float frame;
  float value;
};

// Lower and upper frame and value bound of nodes of the class.
emb_graph_point emb__get_min_graph_values(uint32_t value_range_class);
emb_graph_point emb__get_max_graph_values(uint32_t value_range_class);
// Bounds of handles of the class: the node bounds, except class 35, whose
// handle values run from -1.5 to 2.5.
emb_graph_point emb__get_min_curve_values(uint32_t value_range_class);
emb_graph_point emb__get_max_curve_values(uint32_t value_range_class);
// True exactly when the class's handle bounds differ from its node bounds
// (class 35); only then are Bezier segments constrained.
bool emb__get_graph_curve_range_differs(uint32_t value_range_class);

// ---------------------------------------------------------------------------
// Nodes

uint32_t emb__get_graph_node_count(const emb_graph *graph);
// Node n in frame order, or null.
emb_graph_node *emb__get_graph_node(emb_graph *graph, uint32_t n);
const emb_graph_node *emb__get_graph_node(const emb_graph *graph, uint32_t n);
// The node with the id, or null.
emb_graph_node *emb__find_graph_node_by_id(emb_graph *graph, uint32_t id);
// Position of a node of the graph, or 0xFFFFFFFF when it is not one.
uint32_t emb__get_graph_node_position(const emb_graph *graph, const emb_graph_node *node);

// Builds a node with the next id (frame 0 when the graph is empty), clamps it
// to the class, appends it, sorts, renumbers and places automatic handles.
// Returns the node just added, or null when storage ran out.
emb_graph_node *emb__add_graph_node_values(emb_graph *graph, float frame, float value, uint32_t node_flags,
                                           float left_x, float left_y, float right_x, float right_y);
// The text reader's add: drops the node (null) when a node with exactly the
// same frame exists; otherwise appends a copy with the next id, unclamped,
// sorts and renumbers; automatic handles go on every node that is not curved,
// and on none of an easing graph. Returns the stored node.
emb_graph_node *emb__add_graph_node(emb_graph *graph, const emb_graph_node *node);
// Node lines read in bulk: each node is appended as it is read and the graph
// is settled once, when its block of lines ends, so that reading n lines costs
// n log n instead of n squared. The settled graph is the one emb__add_graph_node
// one node at a time would have made: a node whose frame equals an earlier
// one's is dropped, ids follow in reading order, the order is that of the
// insertion sort (nothing moves across a NaN frame), and automatic handles
// are placed once. A graph must be settled before anything else uses it.
struct emb_graph_node_batch {
  struct pending {
    emb_graph *graph;
    uint32_t settled;  // nodes the graph held before its first appended node
    int32_t first_id;  // its next node id then
  };
  emb_vector<pending> graphs;  // graphs with appended nodes
  uint32_t last;  // the graph appended to last
};
// Appends the node to the graph and notes the graph in the batch. False when
// storage ran out (the node is then not added).
bool emb__batch_graph_node(emb_graph_node_batch *batch, emb_graph *graph, const emb_graph_node *node);
// Settles every graph of the batch and empties the batch. False when memory
// ran out for a graph: that graph's appended nodes are dropped.
bool emb__settle_graph_node_batch(emb_graph_node_batch *batch);
// Frees the batch's storage (settle it first).
void emb__free_graph_node_batch(emb_graph_node_batch *batch);
// The curve editor's "Add Node": a node whose handles both sit at the point
// (the node itself at frame 0 in an empty graph), clamped, inserted before the
// first node with a greater frame, then renumbered with automatic handles.
// Returns the new node, or null when storage ran out.
emb_graph_node *emb__insert_graph_node(emb_graph *graph, float frame, float value);
// Removes a node of the graph. The node that becomes first is pinned to frame
// 0, and the remaining nodes are renumbered with automatic handles. False when
// the node is not one of the graph's.
bool emb__remove_graph_node(emb_graph *graph, emb_graph_node *node);

// Moves a node: the first node stays pinned to the class's minimum frame, the
// node is clamped, a curved node carries its handles along. The clamped frame
// and value are written back. True when the move changed the node order (the
// pointer then addresses whichever node now holds the slot).
bool emb__set_graph_node(emb_graph *graph, emb_graph_node *node, float *frame, float *value);

enum : uint32_t {
  embGraphHandle_right = 0,
  embGraphHandle_left = 1,
};
// Sets one handle of a node (side embGraphHandle_left or _right): a left handle
// may not pass its node's frame to the right, a right handle to the left; the
// handle is clamped to the thirds of its segment and the class's curve bounds,
// and (class 35) kept so that its segment stays within the value range. The
// resulting point is written back.
void emb__set_graph_node_handle(emb_graph *graph, emb_graph_node *node, uint32_t side, float *x, float *y);
// After an edit: automatic handles on the node's neighbours and on the node,
// each only when it is not curved.
void emb__settle_graph_node(emb_graph *graph, emb_graph_node *node);

// Marks the node's handles as placed by hand; returns true.
bool emb__set_graph_node_curved(emb_graph_node *node);
// 1 when the node is curved, else 0.
uint32_t emb__node_is_curved(const emb_graph_node *node);

// Clamps a node's value, then its frame, to the class; handles untouched.
void emb__clamp_node_to_range(const emb_graph *graph, emb_graph_node *node);
// Left / right handle clamp of node n: the handle value to the curve bounds,
// the handle frame onto the 2/3 point of the segment from the predecessor (left)
// or the 1/3 point of the segment to the successor (right), when there is one.
void emb__clamp_left_handle(emb_graph *graph, uint32_t n);
void emb__clamp_right_handle(emb_graph *graph, uint32_t n);
// Clamps one handle point of node n: value to the curve bounds, frame to the
// class's frame bounds and between the neighbouring nodes' frames.
void emb__clamp_node_within_neighbours(const emb_graph *graph, uint32_t n, float *x, float *y);
// Clamps every node to the class. Curve nodes keep their handles (clamped);
// other nodes get both handles on themselves. Class 35 segments are then
// constrained.
void emb__clamp_graph_nodes(emb_graph *graph);
// Left and right handle clamp of every node.
void emb__clamp_graph_handles(emb_graph *graph);

// Replaces every node by one clamped node at frame 0 with the value.
void emb__clear_to_constant(emb_graph *graph, float value);
// The curve editor's clear of an easing graph: Bezier and oscillator off,
// oscillator settings 0, both nodes' values (and their inner handle values) 0.
void emb__clear_to_zero(emb_graph *graph);

// Stable insertion sort by frame (a node moves only past nodes with a
// strictly greater frame); true when anything moved.
bool emb__sort_graph_nodes(emb_graph *graph);
// Writes each node's index and, unless the graph is an easing graph, places
// automatic handles on every node that is not curved.
void emb__renumber_graph_nodes(emb_graph *graph);
// Automatic handles of node n: towards the neighbours with weight 1/3, or
// towards a curved neighbour's facing handle with weight 1/2.
void emb__place_auto_handles(emb_graph *graph, uint32_t n);

// ---------------------------------------------------------------------------
// Bezier constraint (class 35)

// One coordinate of the cubic Bezier with values s (start), c1, c2 (controls)
// and e (end) at u in [0, 1], in the runtime's order of operations.
inline float emb__bezier_value(float s, float c1, float c2, float e, float u) {
  const float a = 1.0f - u;
  return a * a * a * s + 3.0f * a * a * u * c1 + 3.0f * a * u * u * c2 + u * u * u * e;
}

// True when the cubic Bezier of the values (start, first control, second
// control, end) stays within [min - 0.0001, max + 0.0001] for u in [0, 1].
bool emb__is_bezier_segment_valid(float start, float control1, float control2, float end, float min_value,
                                  float max_value);
// Pulls the inner handle values of the segment from node n to node n + 1
// towards the straight line until the segment is valid.
void emb__constrain_segment_handles(emb_graph *graph, uint32_t n);
// emb__constrain_segment_handles over every pair of neighbours.
void emb__constrain_segments(emb_graph *graph);
// After one handle of node n changed from old_value: keeps its segment valid by
// bisecting back towards the old value (or constrains the whole segment when
// the old value was not valid either).
void emb__constrain_node_handle(emb_graph *graph, uint32_t n, uint32_t side, float old_value);

// ---------------------------------------------------------------------------
// Queries

emb_graph_node *emb__get_graph_first_node(emb_graph *graph);  // null when empty
emb_graph_node *emb__get_graph_last_node(emb_graph *graph);  // null when empty
float emb__get_graph_first_value(const emb_graph *graph);  // 0 when empty
float emb__get_graph_last_value(const emb_graph *graph);  // 0 when empty
// Value of node n; 0 when there is no such node.
float emb__get_graph_value_of_node(const emb_graph *graph, uint32_t n);
// The last node's frame; 1000 / updates_per_second for a graph of two or more
// nodes whose last node sits at frame 0; 0 for an empty graph.
float emb__get_graph_last_frame(const emb_graph *graph, float updates_per_second);
// The greatest node value (0 for an empty graph); an easing graph whose easing
// type is Constant gives its first node's value.
float emb__get_graph_max_value(const emb_graph *graph);
// Refresh kind of the editor's edit hook for a graph-valued property.
uint32_t emb__get_graph_edit_refresh_kind(uint32_t graph_type, bool transform);

// ---------------------------------------------------------------------------
// Easing

typedef float (*emb_scalar_easing_function)(float x);

float emb__ease_constant(float x);  // 0
float emb__ease_linear(float x);  // x
float emb__ease_in_cubic(float x);  // x^3
float emb__ease_out_cubic(float x);  // 1 - (1 - x)^3
float emb__ease_in_out_cubic(float x);  // x < 0.5: 4x^3, else 1 - (2 - 2x)^3 / 2
float emb__ease_smooth_step(float x);  // (3 - 2x) x^2
float emb__ease_out_in_quadratic(float x);  // x < 0.5: (2 - 2x) x, else 2 (x - 0.5)^2 + 0.5
// Four-lane counterpart of emb__ease_constant: 0 in every lane.
emb_f32x4 emb__ease_constant_wide(const emb_f32x4 *t);

// The one-value easing function of the type (identity for unknown types).
emb_scalar_easing_function emb__get_scalar_easing_function(uint32_t easing_type);
// The four-lane easing function of the type (linear for unknown types).
emb_wide_easing_function emb__get_easing_function(uint32_t easing_type);
// Whether a two-node graph's lanes start and end at one value that a plain
// evaluation (no curve, no oscillation) gives bit for bit for every finite
// easing value: start + (end - start) x e is start + (+/-0) then, which is
// start unless start is -0. Infinities, NaN and denormals (read as 0 with
// denormals flushed) are left to the evaluation. Inline: the kernels ask it
// for every job, and the motion kernel for every group.
inline bool emb__graph_lanes_constant(const emb_graph *graph, float *value) {
  const float start = _mm_cvtss_f32(graph->lanes[embGraphLane_start_value]);
  const float end = _mm_cvtss_f32(graph->lanes[embGraphLane_end_value]);
  uint32_t start_bits, end_bits;
  std::memcpy(&start_bits, &start, sizeof start);
  std::memcpy(&end_bits, &end, sizeof end);
  if (start_bits != end_bits || !(std::isnormal(start) || start_bits == 0)) return false;
  *value = start;
  return true;
}
// Display name of the type; "" for unknown types.
const char *emb__get_graph_easing_name(uint32_t easing_type);

// ---------------------------------------------------------------------------
// Sampling

// True when the graph's oscillator scales its samples: easing type not
// Constant, oscillator flag set, amplitude and frequency not 0.
bool emb__graph_oscillator_applies(const emb_graph *graph);
// sin(phase * 6.28318) * amplitude + 0.5 + offset y.
float emb__graph_oscillation_factor(const emb_graph *graph, float phase);

// Core sampler of multi-node graphs at x (a frame of effect time or a
// normalised age), always through the handles. The oscillator applies when
// time is not 0, with the phase (offset x + time) * frequency taken modulo 1.
// 0 for a graph without nodes. The whole evaluation: the segment search, the
// Bezier and the oscillator.
float emb__sample_graph_segments(const emb_graph *graph, float x, double time);
// emb__sample_graph_segments, with a shortcut for the constant graph that
// most attributes are: one node holds its value at every frame, and without
// an oscillator that could scale it (or at time 0, still) the value is
// returned as it is stored. The result is bit for bit that of the whole
// evaluation. Callers that sample many graphs at one time work out still
// (time == 0.0) once for all of them.
inline float emb__sample_graph_still(const emb_graph *graph, float x, double time, bool still) {
  if (graph->nodes.size == 1 && (!(graph->flags & embGraphFlag_oscillator) || still)) [[likely]]
    return graph->nodes.buckets.data[0]->data[0].value;
  return emb__sample_graph_segments(graph, x, time);
}
inline float emb__sample_graph(const emb_graph *graph, float x, double time) {
  return emb__sample_graph_still(graph, x, time, time == 0.0);
}
// Sampler of a graph in two-node easing form at x in [0, 1].
float emb__sample_easing_graph(const emb_graph *graph, float x);
// The easing sampler on four lanes from the graph's lane constants (the
// kernels' form); equal, lane by lane, to emb__sample_easing_graph once the
// constants are up to date.
emb_f32x4 emb__sample_easing_graph_wide(const emb_graph *graph, emb_f32x4 x);
// Bezier sampling without the oscillator; 0 for a graph without nodes.
float emb__get_graph_value_bezier(const emb_graph *graph, float frame);
// Straight lines between node values; 0 for a graph without nodes.
float emb__get_linear_graph_value(const emb_graph *graph, float frame);
// Straight lines between node values in linear light: the sRGB-encoded node
// values are decoded, interpolated and encoded again.
float emb__get_linear_light_graph_value(const emb_graph *graph, float frame);

// For a graph of two or more nodes writes node 0's value, the two control
// values and node 1's value: the handles when the Bezier flag is set and the
// easing type is not Constant (result 256), else the points one and two
// thirds of the way (result 0). Writes nothing with fewer nodes (result 0).
uint32_t emb__get_easing_handles(const emb_graph *graph, float *start, float *control1, float *control2, float *end);
// Broadcasts the oscillator settings into lane slots 0..3.
void emb__update_graph_oscillator(emb_graph *graph);
// Converts an easing graph into its two-node form and fills its lane
// constants; a multi-node graph only gets the multi-node flag and the Linear
// easing type.
void emb__update_graph_easing(emb_graph *graph);

// The greatest value of A(t) + B(t) (times C(t) when C is given) over
// [0, end], sampled piece by piece between node frames (at most 64 samples a
// piece) and at end; never below 0.
float emb__peak_of_graph_sum(const emb_graph *a, const emb_graph *b, const emb_graph *c, float end);
// Particles a single-shot emitter with a decaying spawn spawns in the window
// (start, end]: amount A spawned by time t as A (1 - (1 - t / decay)^(shape + 1)).
uint32_t emb__single_decay_spawn_count(float amount, float window_start, float window_end, float decay_time,
                                       float shape);

// ---------------------------------------------------------------------------
// Graphs of a library

// The graph an id names (set index, then position in the set), or null when
// the library has no such set or the set no such position.
emb_graph *emb__get_graph(emb_effect_library *library, emb_graph_id id);
// Graph set n of the library, or null.
emb_graph_set *emb__get_library_graph_set(emb_effect_library *library, uint32_t n);
// Converts every graph of the descriptor's main graph set (and, for a particle
// emitter, of its forces' graph sets) into easing form; folders are skipped
// and always walked into, other descriptors only with recurse set.
void emb__update_graphs_easing(emb_effect_descriptor *descriptor, bool recurse);
// Maximum particle life in ms of a particle or ribbon emitter (0 for other
// descriptors): the peak over the life graphs' frames of (base + variation)
// life times the parent effect's global life, times the greatest value of
// "factor_life" for emitters that spawn from other emitters or ribbons.
float emb__get_max_particle_life(const emb_effect_descriptor *descriptor);
