// Attribute graphs: value range classes, node editing, clamps, automatic
// handles and the Bezier constraint of class 35.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphs/graphs_internal.h"

namespace {

// Weights and segment fractions, as 32-bit floats.
constexpr float kThird = 0.33333334f;
// With handles at one and two thirds of a segment's frames, the Bezier's frame runs linearly with
// t, so equal steps of t are equal steps in frame.
constexpr float kTwoThirds = 0.6666667f;
constexpr float kHalf = 0.5f;
// How far a class-35 segment may stray outside the value range.
constexpr float kSegmentTolerance = 0.0001f;
// Coefficients of the derivative below this magnitude count as zero.
constexpr float kCoefficientEpsilon = 0.000001f;
// Each step halves the interval, so 24 steps narrow it to about one part in 16.7 million, near the
// precision of a 32-bit float.
constexpr int kBisectionSteps = 24;

// Both ends belong to the range.
struct value_range {
  float min_value;
  float max_value;
};

// Value bounds of classes 0 to 40.
constexpr value_range kValueRanges[emb_graph_value_range_class_count] = {
    {0, 20},       {1, 1},        {-20, 20},     {-1080, 1080}, {0, 360},        {0, 360},      {0, 4000},
    {-4000, 4000}, {0, 100000},   {0, 1000000},  {0, 10000},    {-10000, 10000}, {0, 20000},    {0, 10000},
    {-2000, 2000}, {0, 2000},     {0, 22.5f},    {0, 200},      {0, 20},         {0, 255},      {-20, 20},
    {-20, 20},     {-20, 20},     {-4320, 4320}, {-1080, 1080}, {0, 1},          {0, 20},       {0, 20},
    {0, 10},       {-4320, 4320}, {-1000, 1000}, {-1000, 1000}, {0, 1},          {-100, 100},   {-1, 1},
    {0, 1},        {0, 20},       {-1000, 1000}, {0, 1},        {0, 1},          {-1000, 1000},
};

constexpr float kOverTimeMaxFrame = 20000.0f;
constexpr float kOverLifeMaxFrame = 1.0f;

value_range class_values(uint32_t c) {
  if (c < emb_graph_value_range_class_count) return kValueRanges[c];
  return {0, 20};
}

float class_max_frame(uint32_t c) {
  // A class past the end of the table gets the over-time limit here and the values 0 to 20 in
  // class_values.
  if (c >= emb_first_lifetime_value_range_class && c < emb_graph_value_range_class_count) return kOverLifeMaxFrame;
  return kOverTimeMaxFrame;
}

// Clamps v into [lo, hi]; NaN becomes lo, so a clamped number is always in range.
float clampf(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return v;
}

bool is_easing_graph(const emb_graph *graph) { return emb__is_easing_graph_type(graph->type); }

bool is_curved(const emb_graph_node &node) { return (node.flags & embGraphNodeFlag_curved) != 0; }

// The index is not checked here; callers compare it with the node count first.
emb_graph_node &node_at(emb_graph *graph, uint32_t n) { return graph->nodes[n]; }
const emb_graph_node &node_at(const emb_graph *graph, uint32_t n) { return graph->nodes[n]; }

// node - (node - p) * w, for frame and value alike.
void towards(const emb_graph_node &node, float px, float py, float w, float *x, float *y) {
  *x = node.frame - (node.frame - px) * w;
  *y = node.value - (node.value - py) * w;
}

// Tests against the range of the node values, not the wider one that handles may use, because it
// is the drawn curve that has to stay inside.
bool segment_valid(const emb_graph *graph, float s, float c1, float c2, float e) {
  value_range r = class_values(graph->value_range_class);
  return emb__is_bezier_segment_valid(s, c1, c2, e, r.min_value, r.max_value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and release

void emb__init_graph(emb_graph *graph, uint32_t bucket_size) {
  // Overwrites the node storage without releasing it, so a graph that already holds nodes must be
  // freed before it is set up again.
  std::memset(static_cast<void *>(graph), 0, sizeof(*graph));
  graph->nodes.bucket_size = bucket_size ? bucket_size : emb_graph_node_bucket_size;
}

void emb__free_graph(emb_graph *graph) {
  if (!graph) return;
  graph->nodes.free();
}

// next_node_id is left alone, so nodes added afterwards do not reuse the ids of the removed ones.
void emb__remove_graph_nodes(emb_graph *graph) { graph->nodes.free(); }

// ---------------------------------------------------------------------------
// Value range classes

emb_graph_point emb__get_min_graph_values(uint32_t value_range_class) {
  return {0.0f, class_values(value_range_class).min_value};
}

emb_graph_point emb__get_max_graph_values(uint32_t value_range_class) {
  return {class_max_frame(value_range_class), class_values(value_range_class).max_value};
}

emb_graph_point emb__get_min_curve_values(uint32_t value_range_class) {
  emb_graph_point p = emb__get_min_graph_values(value_range_class);
  // Handles of this class may lie outside the node range, between -1.5 and 2.5, so that a curve
  // can bend more steeply. The Bezier constraint then keeps the curve itself in range.
  if (value_range_class == emb_curve_limited_value_range_class) p.value = -1.5f;
  return p;
}

emb_graph_point emb__get_max_curve_values(uint32_t value_range_class) {
  emb_graph_point p = emb__get_max_graph_values(value_range_class);
  if (value_range_class == emb_curve_limited_value_range_class) p.value = 2.5f;
  return p;
}

// Decides whether the Bezier constraint is needed at all. A cubic Bezier stays within the span of
// its four control values, so where handles and nodes share one range, clamping the handles is
// enough.
bool emb__get_graph_curve_range_differs(uint32_t value_range_class) {
  emb_graph_point lo = emb__get_min_graph_values(value_range_class);
  emb_graph_point hi = emb__get_max_graph_values(value_range_class);
  emb_graph_point clo = emb__get_min_curve_values(value_range_class);
  emb_graph_point chi = emb__get_max_curve_values(value_range_class);
  return lo.value != clo.value || hi.value != chi.value || lo.frame != clo.frame || hi.frame != chi.frame;
}

// ---------------------------------------------------------------------------
// Node access

uint32_t emb__get_graph_node_count(const emb_graph *graph) { return graph->nodes.size; }

emb_graph_node *emb__get_graph_node(emb_graph *graph, uint32_t n) { return graph->nodes.at(n); }

const emb_graph_node *emb__get_graph_node(const emb_graph *graph, uint32_t n) {
  return n < graph->nodes.size ? &graph->nodes[n] : nullptr;
}

emb_graph_node *emb__find_graph_node_by_id(emb_graph *graph, uint32_t id) {
  for (uint32_t i = 0; i < graph->nodes.size; ++i)
    if (node_at(graph, i).id == id) return &node_at(graph, i);
  return nullptr;
}

// UINT32_MAX is what the editing functions test for to turn away a node that is not in the graph.
uint32_t emb__get_graph_node_position(const emb_graph *graph, const emb_graph_node *node) {
  return node ? graph->nodes.index_of(node) : UINT32_MAX;
}

// ---------------------------------------------------------------------------
// Clamps

void emb__clamp_node_to_range(const emb_graph *graph, emb_graph_node *node) {
  emb_graph_point lo = emb__get_min_graph_values(graph->value_range_class);
  emb_graph_point hi = emb__get_max_graph_values(graph->value_range_class);
  node->value = clampf(node->value, lo.value, hi.value);
  node->frame = clampf(node->frame, lo.frame, hi.frame);
}

void emb__clamp_left_handle(emb_graph *graph, uint32_t n) {
  if (n >= graph->nodes.size) return;
  emb_graph_node &node = node_at(graph, n);
  node.left_y = clampf(node.left_y, emb__get_min_curve_values(graph->value_range_class).value,
                       emb__get_max_curve_values(graph->value_range_class).value);
  if (n > 0) {
    const emb_graph_node &previous = node_at(graph, n - 1);
    // The handle's frame is derived, not kept: with the previous node at 0 and this one at 30 it
    // lands at 20. The first node has no segment on this side and keeps its left_x.
    node.left_x = previous.frame + (node.frame - previous.frame) * kTwoThirds;
  }
}

void emb__clamp_right_handle(emb_graph *graph, uint32_t n) {
  if (n >= graph->nodes.size) return;
  emb_graph_node &node = node_at(graph, n);
  node.right_y = clampf(node.right_y, emb__get_min_curve_values(graph->value_range_class).value,
                        emb__get_max_curve_values(graph->value_range_class).value);
  if (n + 1 < graph->nodes.size) {
    const emb_graph_node &next = node_at(graph, n + 1);
    // The mirror of the left side: from a node at 0 towards one at 30 the handle lands at 10. The
    // last node keeps its right_x.
    node.right_x = node.frame + (next.frame - node.frame) * kThird;
  }
}

void emb__clamp_node_within_neighbours(const emb_graph *graph, uint32_t n, float *x, float *y) {
  emb_graph_point lo = emb__get_min_curve_values(graph->value_range_class);
  emb_graph_point hi = emb__get_max_curve_values(graph->value_range_class);
  *y = clampf(*y, lo.value, hi.value);
  *x = clampf(*x, lo.frame, hi.frame);
  // Also accepts n equal to the node count, a place just behind the last node, which has a left
  // neighbour only.
  if (n + 1 < graph->nodes.size && *x > node_at(graph, n + 1).frame) *x = node_at(graph, n + 1).frame;
  if (n > 0 && n <= graph->nodes.size && *x < node_at(graph, n - 1).frame) *x = node_at(graph, n - 1).frame;
}

void emb__clamp_graph_nodes(emb_graph *graph) {
  const uint32_t count = graph->nodes.size;
  // Nodes first, so that the handles below see their neighbours' final frames
  // (clamping is monotonic, so the order of the nodes is kept).
  for (uint32_t i = 0; i < count; ++i) emb__clamp_node_to_range(graph, &node_at(graph, i));
  for (uint32_t i = 0; i < count; ++i) {
    emb_graph_node &node = node_at(graph, i);
    if (node.flags & embGraphNodeFlag_curve) {
      // Where a segment lies on the handle's side, the frame found here is replaced by the handle
      // clamps below. For the outer handles of the two end nodes it is the frame that stays.
      emb__clamp_node_within_neighbours(graph, i, &node.left_x, &node.left_y);
      emb__clamp_node_within_neighbours(graph, i, &node.right_x, &node.right_y);
      emb__clamp_left_handle(graph, i);
      emb__clamp_right_handle(graph, i);
    } else {
      // Without the flag both handles collapse onto the node's own point.
      node.left_x = node.right_x = node.frame;
      node.left_y = node.right_y = node.value;
    }
  }
  // Comes last because it judges whole segments and needs the final values of nodes and handles.
  emb__constrain_segments(graph);
}

void emb__clamp_graph_handles(emb_graph *graph) {
  for (uint32_t i = 0; i < graph->nodes.size; ++i) {
    emb__clamp_left_handle(graph, i);
    emb__clamp_right_handle(graph, i);
  }
}

// ---------------------------------------------------------------------------
// Order and automatic handles

bool emb__sort_graph_nodes(emb_graph *graph) {
  bool moved = false;
  const uint32_t count = graph->nodes.size;
  for (uint32_t i = 1; i < count; ++i) {
    // A copy, because the shifts below overwrite the node's slot. Frames 0, 30, 10 hold 10, move
    // 30 up and put 10 at position 1.
    emb_graph_node held = node_at(graph, i);
    uint32_t j = i;
    // The strict comparison stops at an equal frame, so nodes with the same frame keep their
    // order.
    while (j > 0 && node_at(graph, j - 1).frame > held.frame) {
      node_at(graph, j) = node_at(graph, j - 1);
      --j;
    }
    if (j != i) {
      node_at(graph, j) = held;
      moved = true;
    }
  }
  // When true, pointers into the graph may now show a different node, since nodes are copied
  // between slots.
  return moved;
}

void emb__place_auto_handles(emb_graph *graph, uint32_t n) {
  const uint32_t count = graph->nodes.size;
  if (n >= count) return;
  emb_graph_node &node = node_at(graph, n);
  if (count == 1) {
    node.left_x = node.right_x = node.frame;
    node.left_y = node.right_y = node.value;
    return;
  }
  if (n + 1 < count) {
    // An uncurved neighbour pulls the handle a third of the way to its point, a curved one half of
    // the way to its facing handle. From a node at 0, a neighbour at 30 gives frame 10, and so
    // does a curved neighbour's handle at 20.
    const emb_graph_node &next = node_at(graph, n + 1);
    if (is_curved(next))
      towards(node, next.left_x, next.left_y, kHalf, &node.right_x, &node.right_y);
    else
      towards(node, next.frame, next.value, kThird, &node.right_x, &node.right_y);
  }
  if (n > 0) {
    const emb_graph_node &previous = node_at(graph, n - 1);
    if (is_curved(previous))
      towards(node, previous.right_x, previous.right_y, kHalf, &node.left_x, &node.left_y);
    else
      towards(node, previous.frame, previous.value, kThird, &node.left_x, &node.left_y);
  }
}

void emb__renumber_graph_nodes(emb_graph *graph) {
  // In easing graphs the handles stay as given and only the indices are renewed.
  const bool automatic = !is_easing_graph(graph);
  for (uint32_t i = 0; i < graph->nodes.size; ++i) {
    emb_graph_node &node = node_at(graph, i);
    node.index = i;
    // Placement reads a neighbour's handles only when that neighbour is curved, and this loop does
    // not change curved nodes. The result therefore does not depend on the order of the loop.
    if (automatic && !is_curved(node)) emb__place_auto_handles(graph, i);
  }
}

// ---------------------------------------------------------------------------
// Adding, moving and removing nodes

emb_graph_node *emb__add_graph_node_values(emb_graph *graph, float frame, float value, uint32_t node_flags,
                                           float left_x, float left_y, float right_x, float right_y) {
  emb_graph_node node = {
      frame, value, left_x, left_y, right_x, right_y, node_flags, 0, static_cast<uint32_t>(graph->next_node_id)};
  // The first node starts the curve, so the frame passed in is ignored for it.
  if (graph->nodes.size == 0) node.frame = 0.0f;
  emb__clamp_node_to_range(graph, &node);
  // A failed append leaves the id counter and the existing nodes as they were.
  if (!graph->nodes.push_back(node)) return nullptr;
  ++graph->next_node_id;
  emb__sort_graph_nodes(graph);
  emb__renumber_graph_nodes(graph);
  // After sorting, the appended slot may hold another node, so the new one is looked up by its id.
  return emb__find_graph_node_by_id(graph, node.id);
}

emb_graph_node *emb__add_graph_node(emb_graph *graph, const emb_graph_node *prepared) {
  // Compares exactly and refuses a second node at the same frame. Unlike
  // emb__add_graph_node_values, this function does not clamp the prepared node.
  for (uint32_t i = 0; i < graph->nodes.size; ++i)
    if (node_at(graph, i).frame == prepared->frame) return nullptr;
  emb_graph_node node = *prepared;
  node.id = static_cast<uint32_t>(graph->next_node_id);
  if (!graph->nodes.push_back(node)) return nullptr;
  ++graph->next_node_id;
  emb__sort_graph_nodes(graph);
  emb__renumber_graph_nodes(graph);
  return emb__find_graph_node_by_id(graph, node.id);
}

emb_graph_node *emb__insert_graph_node(emb_graph *graph, float frame, float value) {
  emb_graph_node node = {frame, value, frame, value, frame, value, 0, 0, static_cast<uint32_t>(graph->next_node_id)};
  const uint32_t count = graph->nodes.size;
  if (count == 0) node.frame = 0.0f;
  emb__clamp_node_to_range(graph, &node);
  // Steps past nodes at the same frame as well, which is where appending and sorting would leave
  // the new node. No sort is needed afterwards.
  uint32_t position = 0;
  while (position < count && !(node_at(graph, position).frame > node.frame)) ++position;
  if (!graph->nodes.insert(position, node)) return nullptr;
  ++graph->next_node_id;
  emb__renumber_graph_nodes(graph);
  return emb__find_graph_node_by_id(graph, node.id);
}

bool emb__remove_graph_node(emb_graph *graph, emb_graph_node *node) {
  if (emb__get_graph_node_position(graph, node) == UINT32_MAX) return false;
  if (!graph->nodes.erase(node)) return false;
  if (graph->nodes.size == 0) return true;
  // The curve starts at the class's first frame whichever node went.
  node_at(graph, 0).frame = emb__get_min_graph_values(graph->value_range_class).frame;
  // Automatic handles are placed first, then clamped, and the constraint sees the result; each
  // step works on what the one before it wrote.
  emb__renumber_graph_nodes(graph);
  emb__clamp_graph_handles(graph);
  emb__constrain_segments(graph);
  return true;
}

// frame and value are both input and output: they come back as the clamped numbers actually
// stored. The result is true only when the node order changed, so false is no sign of failure.
bool emb__set_graph_node(emb_graph *graph, emb_graph_node *node, float *frame, float *value) {
  const uint32_t old_position = emb__get_graph_node_position(graph, node);
  if (old_position == UINT32_MAX) return false;
  const float old_frame = node->frame;
  const float old_value = node->value;
  node->frame = *frame;
  node->value = *value;
  // Whatever was asked for, the first node stays at the class's first frame: moving it to frame 5
  // puts it back at 0.
  node_at(graph, 0).frame = emb__get_min_graph_values(graph->value_range_class).frame;
  emb__clamp_node_to_range(graph, node);
  const bool curved = is_curved(*node);
  if (curved) {
    // Taken after the clamp, so the handles shift by what the node really moved. With a range of 0
    // to 20, going from 18 to a requested 25 moves them by 2, not 7.
    const float delta_frame = node->frame - old_frame;
    const float delta_value = node->value - old_value;
    node->left_x += delta_frame;
    node->right_x += delta_frame;
    node->left_y += delta_value;
    node->right_y += delta_value;
    // Runs over the whole graph because the neighbours' handle frames are derived from this node's
    // frame too.
    emb__clamp_graph_handles(graph);
  }
  *frame = node->frame;
  *value = node->value;

  // The outputs are written before this call because a sort can put another node into the slot
  // that node points to.
  if (!emb__sort_graph_nodes(graph)) {
    if (!curved && (graph->flags & embGraphFlag_multi_node)) emb__place_auto_handles(graph, old_position);
    return false;
  }
  emb__renumber_graph_nodes(graph);
  // The moved node has left this position, so the check reads the flags of the node that stands
  // here now.
  if (!is_curved(node_at(graph, old_position))) emb__place_auto_handles(graph, old_position);
  return true;
}

void emb__set_graph_node_handle(emb_graph *graph, emb_graph_node *node, uint32_t side, float *x, float *y) {
  const uint32_t n = emb__get_graph_node_position(graph, node);
  if (n == UINT32_MAX) return;
  if (side == embGraphHandle_left) {
    // Kept as the starting point for the constraint, which searches between the old and the
    // requested value.
    const float old_value = node->left_y;
    // A left handle may not pass its own node. The clamp below derives the frame anew when there
    // is a previous node, so this cap lasts only on the first one.
    node->left_x = *x > node->frame ? node->frame : *x;
    node->left_y = *y;
    emb__clamp_left_handle(graph, n);
    emb__constrain_node_handle(graph, n, side, old_value);
    *x = node->left_x;
    *y = node->left_y;
  } else {
    const float old_value = node->right_y;
    node->right_x = *x < node->frame ? node->frame : *x;
    node->right_y = *y;
    emb__clamp_right_handle(graph, n);
    emb__constrain_node_handle(graph, n, embGraphHandle_right, old_value);
    *x = node->right_x;
    *y = node->right_y;
  }
}

void emb__settle_graph_node(emb_graph *graph, emb_graph_node *node) {
  const uint32_t n = emb__get_graph_node_position(graph, node);
  if (n == UINT32_MAX) return;
  // Automatic handles of the neighbours point at this node, so they are placed again along with
  // its own. Curved nodes keep the handles they were given.
  if (n > 0 && !is_curved(node_at(graph, n - 1))) emb__place_auto_handles(graph, n - 1);
  if (n + 1 < graph->nodes.size && !is_curved(node_at(graph, n + 1))) emb__place_auto_handles(graph, n + 1);
  if (!is_curved(*node)) emb__place_auto_handles(graph, n);
}

// Only the flag changes; the handles stay where they are and from now on automatic placement
// leaves them alone.
bool emb__set_graph_node_curved(emb_graph_node *node) {
  node->flags |= embGraphNodeFlag_curved;
  return true;
}

uint32_t emb__node_is_curved(const emb_graph_node *node) { return is_curved(*node) ? 1u : 0u; }

// ---------------------------------------------------------------------------
// Clearing

void emb__clear_to_constant(emb_graph *graph, float value) {
  emb__remove_graph_nodes(graph);
  // Adding to the emptied graph puts the node at frame 0 and clamps the value to the class.
  // Outside easing graphs the zero handles are then replaced by the node's own point.
  emb__add_graph_node_values(graph, 0.0f, value, 0, 0.0f, 0.0f, 0.0f, 0.0f);
}

void emb__clear_to_zero(emb_graph *graph) {
  // The flags and all four oscillator numbers are reset before the update call, so that it works
  // from the cleared state.
  graph->flags &= ~(embGraphFlag_bezier | embGraphFlag_oscillator);
  graph->oscillator_frequency = 0.0f;
  graph->oscillator_amplitude = 0.0f;
  graph->oscillator_offset_x = 0.0f;
  graph->oscillator_offset_y = 0.0f;
  emb__update_graph_oscillator(graph);
  // Zeroes the first two nodes and the two handles between them, which makes the values of the
  // first segment flat at 0.
  if (graph->nodes.size > 0) {
    node_at(graph, 0).value = 0.0f;
    node_at(graph, 0).right_y = 0.0f;
  }
  if (graph->nodes.size > 1) {
    node_at(graph, 1).value = 0.0f;
    node_at(graph, 1).left_y = 0.0f;
  }
}

// ---------------------------------------------------------------------------
// Bezier constraint

bool emb__is_bezier_segment_valid(float start, float control1, float control2, float end, float min_value,
                                  float max_value) {
  const float lo = min_value - kSegmentTolerance;
  const float hi = max_value + kSegmentTolerance;
  // NaN fails both comparisons and so counts as outside.
  auto inside = [&](float v) { return v >= lo && v <= hi; };
  if (!inside(start) || !inside(end)) return false;
  // The derivative divided by 3, as a t^2 + b t + c.
  const float p0 = control1 - start, p1 = control2 - control1, p2 = end - control2;
  // Extremes of the curve lie at its ends or where the derivative is zero. For 0, 1.2, 1.2, 0 this
  // gives a = 0, b = -2.4 and c = 1.2, so t = 0.5 and the value 0.9, which is inside a range of 0
  // to 1.
  const float a = p0 - 2.0f * p1 + p2;
  const float b = 2.0f * (p1 - p0);
  const float c = p0;
  float roots[2];
  int root_count = 0;
  // Without a squared term there is at most one root. When b vanishes too, the derivative is
  // constant and the ends, already checked, are the extremes.
  if (std::fabs(a) < kCoefficientEpsilon) {
    if (std::fabs(b) >= kCoefficientEpsilon) roots[root_count++] = -c / b;
  } else {
    const float discriminant = b * b - 4.0f * a * c;
    // A negative discriminant means no real root: the value only rises or only falls along the
    // segment, and the ends decide.
    if (discriminant >= 0.0f) {
      const float root = std::sqrt(discriminant);
      roots[root_count++] = (-b + root) / (2.0f * a);
      roots[root_count++] = (-b - root) / (2.0f * a);
    } else if (!(discriminant < 0.0f)) {
      return false;  // NaN in the handles
    }
  }
  for (int i = 0; i < root_count; ++i) {
    const float t = roots[i];
    // Turning points outside 0 to 1 are not on the drawn segment and cannot make it invalid.
    if (t > 0.0f && t < 1.0f && !inside(emb__bezier_value(start, control1, control2, end, t))) return false;
  }
  return true;
}

// Pulls both handles of the segment from node n to the next one towards the straight line between
// the nodes, by one common factor, just far enough for the curve to fit the range.
void emb__constrain_segment_handles(emb_graph *graph, uint32_t n) {
  if (!emb__get_graph_curve_range_differs(graph->value_range_class)) return;
  if (n + 1 >= graph->nodes.size) return;
  emb_graph_node &a = node_at(graph, n);
  emb_graph_node &b = node_at(graph, n + 1);
  const float s = a.value, e = b.value;
  // A segment that already fits is left exactly as it is.
  if (segment_valid(graph, s, a.right_y, b.left_y, e)) return;
  // Handles on these two points make the segment a straight line, which stays in range whenever
  // both nodes do. That gives the search a valid start.
  const float line1 = s + (e - s) * kThird;
  const float line2 = s + (e - s) * kTwoThirds;
  const float reach1 = a.right_y - line1;
  const float reach2 = b.left_y - line2;
  // A factor of 0 is the straight line and 1 the handles as they stand, just found invalid.
  float valid = 0.0f, invalid = 1.0f;
  for (int step = 0; step < kBisectionSteps; ++step) {
    // The first try is half the reach; if that fits the next is 0.75, otherwise 0.25.
    const float mid = (valid + invalid) * 0.5f;
    if (segment_valid(graph, s, line1 + reach1 * mid, line2 + reach2 * mid, e))
      valid = mid;
    else
      invalid = mid;
  }
  // Uses the largest factor that passed, not the last one tried. When a node value itself is out
  // of range nothing passes and the handles end on the line.
  a.right_y = line1 + reach1 * valid;
  b.left_y = line2 + reach2 * valid;
}

void emb__constrain_segments(emb_graph *graph) {
  if (!emb__get_graph_curve_range_differs(graph->value_range_class)) return;
  // A segment owns its left node's right_y and its right node's left_y, so fixing one does not
  // disturb the next. Writing i + 1 keeps the test correct for an empty graph.
  for (uint32_t i = 0; i + 1 < graph->nodes.size; ++i) emb__constrain_segment_handles(graph, i);
}

// Limits a handle that has just been moved: it goes as far from old_value towards the new value as
// the search finds valid, while the handle at the other end of the segment stays put.
void emb__constrain_node_handle(emb_graph *graph, uint32_t n, uint32_t side, float old_value) {
  if (!emb__get_graph_curve_range_differs(graph->value_range_class)) return;
  const uint32_t count = graph->nodes.size;
  uint32_t first;
  float *handle;
  if (side == embGraphHandle_left) {
    // The first node has no segment on its left, so there is nothing to constrain.
    if (n == 0 || n >= count) return;
    first = n - 1;
    handle = &node_at(graph, n).left_y;
  } else {
    if (n + 1 >= count) return;
    first = n;
    handle = &node_at(graph, n).right_y;
  }
  emb_graph_node &a = node_at(graph, first);
  emb_graph_node &b = node_at(graph, first + 1);
  auto valid_now = [&]() { return segment_valid(graph, a.value, a.right_y, b.left_y, b.value); };
  if (valid_now()) return;
  // The new value is saved before the old one is tried in its place.
  const float new_value = *handle;
  *handle = old_value;
  // The old value does not fit either, so there is no valid start for a search on this handle
  // alone. The new value goes back and both handles are drawn in together.
  if (!valid_now()) {
    *handle = new_value;
    emb__constrain_segment_handles(graph, first);
    return;
  }
  // With an old value of 1 and a new one of 2.5, the first try is 1.75. The search works the same
  // when the handle moves downwards.
  float valid = old_value, invalid = new_value;
  for (int step = 0; step < kBisectionSteps; ++step) {
    const float mid = (valid + invalid) * 0.5f;
    *handle = mid;
    if (valid_now())
      valid = mid;
    else
      invalid = mid;
  }
  *handle = valid;
}

// ---------------------------------------------------------------------------
// Queries

emb_graph_node *emb__get_graph_first_node(emb_graph *graph) { return graph->nodes.at(0); }

emb_graph_node *emb__get_graph_last_node(emb_graph *graph) {
  return graph->nodes.size ? graph->nodes.at(graph->nodes.size - 1) : nullptr;
}

float emb__get_graph_first_value(const emb_graph *graph) { return graph->nodes.size ? node_at(graph, 0).value : 0.0f; }

float emb__get_graph_last_value(const emb_graph *graph) {
  return graph->nodes.size ? node_at(graph, graph->nodes.size - 1).value : 0.0f;
}

float emb__get_graph_value_of_node(const emb_graph *graph, uint32_t n) {
  return n < graph->nodes.size ? node_at(graph, n).value : 0.0f;
}

float emb__get_graph_last_frame(const emb_graph *graph, float updates_per_second) {
  const uint32_t count = graph->nodes.size;
  if (count == 0) return 0.0f;
  const float last = node_at(graph, count - 1).frame;
  // Several nodes that all end at frame 0 would give no length at all, so the length of one update
  // in milliseconds is returned: 20 at 50 updates per second.
  if (count >= 2 && last == 0.0f) return 1000.0f / updates_per_second;
  return last;
}

float emb__get_graph_max_value(const emb_graph *graph) {
  const uint32_t count = graph->nodes.size;
  if (count == 0) return 0.0f;
  // Constant easing holds the first node's value, so later nodes do not count.
  if (is_easing_graph(graph) && graph->easing_type == embEasingType_constant) return node_at(graph, 0).value;
  // Starts far below the minimum of every value class. A NaN value loses the comparison and is
  // skipped.
  float result = -2147483648.0f;
  for (uint32_t i = 0; i < count; ++i)
    if (node_at(graph, i).value > result) result = node_at(graph, i).value;
  return result;
}

uint32_t emb__get_graph_edit_refresh_kind(uint32_t graph_type, bool transform) {
  // Tested before the table, so with transform set a transform type gives 1 whatever its own case
  // says.
  if (transform && emb__is_transform_graph_type(graph_type)) return 1;
  switch (graph_type) {
    case 0:
    case 1: return 3;
    case 12:
    case 53:
    case 55:
    case 59:
    case 60:
    case 61:
    case 62:
    case 64:
    case 65:
    case 67:
    case 73:
    case 74:
    case 86: return 1;
    case 51:
    case 52:
    case 56:
    case 57:
    case 58:
    case 75:
    case 76:
    case 77:
    case 78:
    case 79:
    case 80:
    case 81:
    case 82:
    case 83:
    case 84:
    case 87:
    case 88:
    case 89: return 0;
    default: return 4;
  }
}

// ---------------------------------------------------------------------------
// Batched adds of the text reader

namespace {

struct ordered_node {
  emb_graph_node node;
  uint32_t order;  // position in the graph before settling: settled nodes, then reading order
  bool dropped;
};

// Frame order, ties in reading order: within a run of frames that are not
// NaN this is the order the insertion sort of emb__sort_graph_nodes leaves.
bool frame_before(const ordered_node &a, const ordered_node &b) {
  // NaN frames must be kept out by the callers: NaN would seem equal to every frame, which breaks
  // the consistent order that std::sort requires.
  if (a.node.frame < b.node.frame) return true;
  if (b.node.frame < a.node.frame) return false;
  return a.order < b.order;
}

// Marks the appended nodes that emb__add_graph_node would have refused: a
// frame equal to that of a node already in the graph or appended earlier.
// NaN frames equal nothing.
bool mark_repeated_frames(emb_vector<ordered_node> *all, uint32_t settled) {
  // A sorted copy brings equal frames next to each other, so repeats are found without comparing
  // every pair of nodes.
  emb_vector<ordered_node> sorted = {};
  if (!sorted.reserve(all->size)) return false;
  for (const ordered_node &n : *all)
    if (!std::isnan(n.node.frame)) sorted.push_back(n);
  std::sort(sorted.begin(), sorted.end(), frame_before);
  for (uint32_t i = 1; i < sorted.size; ++i) {
    uint32_t first = i - 1;
    while (i < sorted.size && sorted.data[i].node.frame == sorted.data[first].node.frame) {
      // order is still the node's index in all, because dropped nodes are taken out only later.
      // With 0, 10 settled and 10, 20, 20 appended, orders 2 and 4 are dropped; settled nodes
      // never are.
      if (sorted.data[i].order >= settled) all->data[sorted.data[i].order].dropped = true;
      ++i;
    }
  }
  sorted.free();
  return true;
}

// Sorts each run between NaN frames on its own: the insertion sort never
// moves a node past a NaN frame, nor the NaN node itself.
void sort_between_nans(emb_vector<ordered_node> *kept) {
  uint32_t start = 0;
  // Runs one step past the end so that the last run is sorted too. Frames 20, 10, NaN, 5, 3 become
  // 10, 20, NaN, 3, 5.
  for (uint32_t i = 0; i <= kept->size; ++i) {
    if (i < kept->size && !std::isnan(kept->data[i].node.frame)) continue;
    std::sort(kept->data + start, kept->data + i, frame_before);
    start = i + 1;
  }
}

// Settles the nodes appended behind the first `settled` ones.
bool settle_graph(emb_graph *graph, uint32_t settled, int32_t first_id) {
  const uint32_t count = graph->nodes.size;
  if (settled >= count) return true;
  emb_vector<ordered_node> all = {};
  bool ok = all.reserve(count);
  for (uint32_t i = 0; ok && i < count; ++i) all.push_back(ordered_node{node_at(graph, i), i, false});
  ok = ok && mark_repeated_frames(&all, settled);
  if (!ok) {
    all.free();
    // On a failed allocation the appended nodes are cut off and the id counter goes back, so the
    // graph is as it was before the batch.
    graph->nodes.size = settled;
    graph->nodes.trim();
    graph->next_node_id = first_id;
    return false;
  }
  // Ids in reading order, as one add after another hands them out.
  uint32_t kept = 0;
  // Ids given while appending are handed out again without gaps for refused nodes: from 7, with
  // the second of three dropped, the others get 7 and 8.
  int32_t id = first_id;
  for (uint32_t i = 0; i < all.size; ++i) {
    ordered_node n = all.data[i];
    if (n.dropped) continue;
    if (n.order >= settled) n.node.id = static_cast<uint32_t>(id++);
    // Compacts in place. kept never passes i, so no node is overwritten before it has been read.
    all.data[kept++] = n;
  }
  all.size = kept;
  graph->next_node_id = id;
  sort_between_nans(&all);
  for (uint32_t i = 0; i < kept; ++i) node_at(graph, i) = all.data[i].node;
  graph->nodes.size = kept;
  graph->nodes.trim();
  all.free();
  emb__renumber_graph_nodes(graph);
  // An end node has no neighbour on its outer side, so that handle keeps what
  // it held, except on the node that was once alone in the graph: added one
  // at a time it got both handles on its own point then.
  if (settled == 0 && kept > 1 && !is_easing_graph(graph)) {
    for (uint32_t end : {0u, kept - 1}) {
      emb_graph_node &node = node_at(graph, end);
      // With nothing settled before, first_id belongs to the first node read, which is never
      // dropped as a repeat. Only that node was ever alone, and only if it ends up at one end does
      // an outer handle need setting.
      if (node.id != static_cast<uint32_t>(first_id) || is_curved(node)) continue;
      if (end == 0)
        node.left_x = node.frame, node.left_y = node.value;
      else
        node.right_x = node.frame, node.right_y = node.value;
    }
  }
  return true;
}

}  // namespace

// Appends a node without sorting or checking for repeats. Until emb__settle_graph_node_batch runs,
// the graph's order, indices and automatic handles are not up to date.
bool emb__batch_graph_node(emb_graph_node_batch *batch, emb_graph *graph, const emb_graph_node *node) {
  if (!batch || !graph || !node) return false;
  emb_graph_node_batch::pending *entry = nullptr;
  // The graph used last is tried first, so a run of nodes for the same graph needs no search.
  if (batch->last < batch->graphs.size && batch->graphs.data[batch->last].graph == graph) {
    entry = &batch->graphs.data[batch->last];
  } else {
    for (uint32_t i = 0; i < batch->graphs.size && !entry; ++i)
      if (batch->graphs.data[i].graph == graph) {
        entry = &batch->graphs.data[i];
        batch->last = i;
      }
    if (!entry) {
      // Records the node count and next id before the first append; settling uses them to tell old
      // nodes from new ones and to roll back.
      emb_graph_node_batch::pending added = {graph, graph->nodes.size, graph->next_node_id};
      entry = batch->graphs.push_back(added);
      if (!entry) return false;
      batch->last = batch->graphs.size - 1;
    }
  }
  emb_graph_node appended = *node;
  // A provisional id, since settling numbers the appended nodes again once repeats are gone.
  appended.id = static_cast<uint32_t>(graph->next_node_id);
  if (!graph->nodes.push_back(appended)) return false;
  ++graph->next_node_id;
  return true;
}

bool emb__settle_graph_node_batch(emb_graph_node_batch *batch) {
  if (!batch) return true;
  bool ok = true;
  // Each graph is settled even after an earlier one has failed, because settle_graph stands before
  // the && and is always called.
  for (const emb_graph_node_batch::pending &entry : batch->graphs)
    ok = settle_graph(entry.graph, entry.settled, entry.first_id) && ok;
  batch->graphs.clear();
  batch->last = 0;
  return ok;
}

// Releases only the list of waiting graphs and does not settle them, so settle first if nodes have
// been appended.
void emb__free_graph_node_batch(emb_graph_node_batch *batch) {
  if (!batch) return;
  batch->graphs.free();
  batch->last = 0;
}
