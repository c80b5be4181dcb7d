// Library-item predicates: graph variation tests, emitter spin and speed,
// the enabled noise force and force names.
#include "core/item_predicates.h"

#include "graphs/graphs_internal.h"

namespace emb_editor::core {

namespace {

// Answers questions about graphs, emitters and forces without changing them. The graph tests build
// on each other: GraphVaries looks at easing, oscillator and neighbouring nodes, GraphIsActive
// adds the first node's value, and the emitter tests apply that to graphs picked from a set by
// position. A missing graph travels through as a null pointer and reads as flat and without nodes.
uint32_t NodeCount(const emb_graph *graph) { return graph ? emb__get_graph_node_count(graph) : 0; }

bool OscillatorActive(const emb_graph *graph) {
  return (graph->flags & embGraphFlag_oscillator) && graph->oscillator_amplitude != 0.0f &&
         graph->oscillator_frequency != 0.0f;
}

const emb_graph *At(const emb_graph *graphs, uint32_t count, uint32_t position) {
  return graphs && position < count ? &graphs[position] : nullptr;
}

// The overtime graph is active and so is the base or the variation graph.
bool Spins(const emb_graph *graphs, uint32_t count, uint32_t base, uint32_t variation, uint32_t overtime) {
  return GraphIsActive(At(graphs, count, overtime)) &&
         (GraphIsActive(At(graphs, count, base)) || GraphIsActive(At(graphs, count, variation)));
}

}  // namespace

bool GraphVaries(const emb_graph *graph) {
  // Tested before the oscillator, so constant easing overrides an oscillator that is switched on.
  if (!graph || graph->easing_type == embEasingType_constant) return false;
  if (OscillatorActive(graph)) return true;
  uint32_t count = NodeCount(graph);
  bool curved = (graph->flags & embGraphFlag_bezier) != 0;
  for (uint32_t n = 1; n < count; ++n) {
    const emb_graph_node *a = emb__get_graph_node(graph, n - 1);
    const emb_graph_node *b = emb__get_graph_node(graph, n);
    // != is true for NaN: any difference counts.
    if (a->value != b->value) return true;
    // Only the two handles facing this segment count. Nodes 1 and 1 with a right handle at 1.5
    // still bend the curve between them.
    if (curved && (a->right_y != a->value || b->left_y != b->value)) return true;
  }
  return false;
}

bool GraphIsActive(const emb_graph *graph) {
  // With constant easing only the first node matters: values 0 then 5 are not active.
  return GraphVaries(graph) || (NodeCount(graph) > 0 && emb__get_graph_node(graph, 0)->value != 0.0f);
}

bool GraphIsConstantAt(const emb_graph *graph, float v) {
  if (GraphVaries(graph)) return false;
  // A null or empty graph passes for every v.
  return NodeCount(graph) == 0 || emb__get_graph_node(graph, 0)->value == v;
}

bool GraphIsLineBetween(const emb_graph *graph, float a, float b) {
  // The node count goes first because it also rejects null, which OscillatorActive would
  // dereference.
  if (NodeCount(graph) != 2 || OscillatorActive(graph)) return false;
  return emb__get_graph_node(graph, 0)->value == a && emb__get_graph_node(graph, 1)->value == b;
}

bool GraphOscillates(const emb_graph *graph) {
  return graph && graph->easing_type != embEasingType_constant && OscillatorActive(graph);
}

bool EmitterHasSpin(const emb_graph *graphs, uint32_t count, uint32_t alignment) {
  if (Spins(graphs, count, embEmitterGraph_base_roll_spin, embEmitterGraph_variation_roll_spin,
            embEmitterGraph_overtime_roll_spin))
    return true;
  // Roll spin has already been tested for every alignment. Only the low two bits choose the rest:
  // 5 reads as 1, 6 as 2.
  uint32_t mode = alignment & 3u;
  if (mode != 1 && mode != 3) return false;
  return Spins(graphs, count, embEmitterGraph_base_pitch_spin, embEmitterGraph_variation_pitch_spin,
               embEmitterGraph_overtime_pitch_spin) ||
         Spins(graphs, count, embEmitterGraph_base_yaw_spin, embEmitterGraph_variation_yaw_spin,
               embEmitterGraph_overtime_yaw_spin);
}

bool EmitterHasSpeed(const emb_graph *graphs, uint32_t count) {
  return GraphIsActive(At(graphs, count, embEmitterGraph_overtime_velocity));
}

int32_t FindEnabledNoiseForce(const emb_emitter_properties *properties) {
  if (!properties) return -1;
  // The second bound keeps the index below emb_max_forces even when the stored count is larger.
  for (uint32_t i = 0; i < properties->force_count && i < emb_max_forces; ++i) {
    const emb_force &force = properties->forces[i];
    // Kind 4 is "Noise" in ForceTypeName; the two must stay in step.
    if (force.kind == 4 && (force.flags & 1u)) return int32_t(i);
  }
  return -1;
}

const char *ForceTypeName(uint32_t type) {
  static const char *const kNames[] = {"Wind", "Attract", "Vortex", "Shockwave", "Noise"};
  return type < 5 ? kNames[type] : "Force";
}

const char *ForceSpaceName(uint32_t space) {
  if (space == 1) return "Effect";
  if (space == 2) return "Emitter";
  return "World";
}

}  // namespace emb_editor::core
