// Graph sets: the five set layouts, default nodes, set-up, missing graphs after
// a load, the forces' graph sets, and the emitter life setters.
#include "graphs/graph_sets_internal.h"

#include "emberloom/graph_sets.h"
#include "graphs/graphs_internal.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"

namespace {

// Values of the default nodes, as 32-bit floats.
constexpr float kThird = 0.33333334f;
constexpr float kTwoThirds = 0.6666667f;
constexpr float kHumpHandle = 1.3333334f;  // the hump's inner handles: 4/3 peaks at exactly 1 half-way

constexpr uint32_t kLifeClass = 8;
// Shared by kForceLayout and emb__init_force_graph, which passes the class itself instead of
// reading it from the layout.
constexpr uint32_t kForceWaveClass = 21;

constexpr uint32_t kDefaultNode = 0;
constexpr uint32_t kCurveNode = embGraphNodeFlag_curve | embGraphNodeFlag_curved;

using entry = emb_graph_layout_entry;

// Position n holds graph type n; the three spin graphs are over -20..20.
constexpr entry effect_entry(uint32_t n) { return {n, n >= 7 && n <= 9 ? 2u : 0u, n >= 7 && n <= 9 ? 2u : 0u, 1.0f}; }

// Row n describes the graph at position n of an effect's set. Set-up writes the row's type into
// that graph, so order matters here as it does in the other layouts.
constexpr entry kEffectLayout[embEffectGraph_count] = {
    effect_entry(0),  effect_entry(1),  effect_entry(2),  effect_entry(3),  effect_entry(4),  effect_entry(5),
    effect_entry(6),  effect_entry(7),  effect_entry(8),  effect_entry(9),  effect_entry(10), effect_entry(11),
    effect_entry(12), effect_entry(13), effect_entry(14), effect_entry(15), effect_entry(16),
};

constexpr entry kTransformLayout[embTransformGraph_count] = {
    {embGraphType_transform_roll, 3, 3, 0.0f},        {embGraphType_transform_pitch, 3, 3, 0.0f},
    {embGraphType_transform_yaw, 3, 3, 0.0f},         {embGraphType_transform_translate_x, 7, 7, 0.0f},
    {embGraphType_transform_translate_y, 7, 7, 0.0f}, {embGraphType_transform_translate_z, 7, 7, 0.0f},
};

constexpr entry kForceLayout[embForceGraph_count] = {
    {embGraphType_force_wave, kForceWaveClass, kForceWaveClass, 1.0f},
};

// Row order is the order of graphs in a particle emitter's set, and graph_library.cpp finds the
// life graphs by fixed positions in it. The two class columns are equal except for
// overtime_velocity_turbulance: one is used by emb__init_set_graphs, the other when fill_missing
// fills an empty graph.
constexpr entry kEmitterLayout[embEmitterGraph_count] = {
    {embGraphType_property_emission_pitch, 3, 3, 0.0f},
    {embGraphType_property_emission_yaw, 3, 3, 0.0f},
    {embGraphType_property_emission_range, 5, 5, 0.0f},
    {embGraphType_property_splatter, 6, 6, 0.0f},
    {embGraphType_property_emitter_width, 6, 6, 1.0f},
    {embGraphType_property_emitter_height, 6, 6, 1.0f},
    {embGraphType_property_emitter_depth, 6, 6, 1.0f},
    {embGraphType_property_extrusion, 6, 6, 0.0f},
    {embGraphType_property_arc_size, 4, 4, emb_two_pi},
    {embGraphType_property_arc_offset, 4, 4, 0.0f},
    {embGraphType_base_life, 8, 8, 1000.0f},
    {embGraphType_base_amount, 9, 9, 1.0f},
    {embGraphType_base_velocity, 10, 10, 0.0f},
    {embGraphType_base_width, 6, 6, 0.1f},
    {embGraphType_base_height, 6, 6, 0.1f},
    {embGraphType_base_weight, 11, 11, 0.0f},
    {embGraphType_base_pitch_spin, 14, 14, 0.0f},
    {embGraphType_base_yaw_spin, 14, 14, 0.0f},
    {embGraphType_base_roll_spin, 14, 14, 0.0f},
    {embGraphType_variation_life, 8, 8, 0.0f},
    {embGraphType_variation_amount, 9, 9, 0.0f},
    {embGraphType_variation_velocity, 10, 10, 0.0f},
    {embGraphType_variation_width, 6, 6, 0.0f},
    {embGraphType_variation_height, 6, 6, 0.0f},
    {embGraphType_variation_weight, 12, 12, 0.0f},
    {embGraphType_variation_path_trajectory_scale, 0, 0, 0.0f},
    {embGraphType_variation_pitch_spin, 15, 15, 0.0f},
    {embGraphType_variation_yaw_spin, 15, 15, 0.0f},
    {embGraphType_variation_roll_spin, 15, 15, 0.0f},
    {embGraphType_variation_noise_resolution, 13, 13, 300.0f},
    {embGraphType_variation_motion_randomness, 13, 13, 1.0f},
    {embGraphType_overtime_red, 19, 19, 1.0f},
    {embGraphType_overtime_green, 19, 19, 1.0f},
    {embGraphType_overtime_blue, 19, 19, 1.0f},
    {embGraphType_overtime_blendfactor, 25, 25, 0.0f},
    {embGraphType_overtime_velocity_adjuster, 0, 0, 1.0f},
    {embGraphType_overtime_intensity, 27, 27, 1.0f},
    {embGraphType_overtime_alpha_sharpness, 25, 25, 0.0f},
    {embGraphType_overtime_curved_alpha, 25, 25, 1.0f},
    {embGraphType_overtime_heat_response, 27, 27, 1.0f},
    {embGraphType_overtime_gradient_mapper, 28, 28, 0.0f},
    {embGraphType_overtime_velocity, 33, 33, 0.0f},
    {embGraphType_overtime_width, 26, 26, 1.0f},
    {embGraphType_overtime_height, 26, 26, 1.0f},
    {embGraphType_overtime_weight, 22, 22, 0.0f},
    {embGraphType_overtime_pitch_spin, 20, 20, 1.0f},
    {embGraphType_overtime_yaw_spin, 20, 20, 1.0f},
    {embGraphType_overtime_roll_spin, 20, 20, 1.0f},
    {embGraphType_overtime_stretch, 26, 26, 0.0f},
    {embGraphType_overtime_velocity_turbulance, 18, 17, 0.0f},
    {embGraphType_overtime_direction_turbulance, 26, 26, 0.0f},
    {embGraphType_overtime_direction, 23, 23, 0.0f},
    {embGraphType_overtime_noise_resolution, 26, 26, 1.0f},
    {embGraphType_overtime_motion_randomness, 26, 26, 0.0f},
    {embGraphType_factor_life, 26, 26, 1.0f},
    {embGraphType_factor_size, 26, 26, 1.0f},
    {embGraphType_factor_velocity, 26, 26, 1.0f},
    {embGraphType_factor_intensity, 26, 26, 1.0f},
};

// Ribbons have their own order, so a position from the emitter layout must not be used here: base
// life is row 7, not row 10. The class columns differ only in the two uv rows.
constexpr entry kRibbonLayout[embRibbonGraph_count] = {
    {embGraphType_property_splatter, 6, 6, 0.0f},
    {embGraphType_property_emitter_width, 6, 6, 1.0f},
    {embGraphType_property_emitter_height, 6, 6, 1.0f},
    {embGraphType_property_emitter_depth, 6, 6, 1.0f},
    {embGraphType_property_extrusion, 6, 6, 0.0f},
    {embGraphType_property_arc_size, 4, 4, emb_two_pi},
    {embGraphType_property_arc_offset, 4, 4, 0.0f},
    {embGraphType_base_life, 8, 8, 1000.0f},
    {embGraphType_base_amount, 9, 9, 1.0f},
    {embGraphType_base_width, 6, 6, 0.2f},
    {embGraphType_variation_life, 8, 8, 0.0f},
    {embGraphType_variation_amount, 9, 9, 0.0f},
    {embGraphType_variation_width, 6, 6, 0.0f},
    {embGraphType_overtime_red, 19, 19, 1.0f},
    {embGraphType_overtime_green, 19, 19, 1.0f},
    {embGraphType_overtime_blue, 19, 19, 1.0f},
    {embGraphType_overtime_blendfactor, 25, 25, 0.0f},
    {embGraphType_overtime_intensity, 27, 27, 1.0f},
    {embGraphType_overtime_alpha_sharpness, 25, 25, 0.0f},
    {embGraphType_overtime_curved_alpha, 25, 25, 1.0f},
    {embGraphType_overtime_gradient_mapper, 28, 28, 0.0f},
    {embGraphType_overtime_heat_response, 27, 27, 1.0f},
    {embGraphType_overtime_width, 26, 26, 1.0f},
    {embGraphType_overtime_overall_scale, 26, 26, 1.0f},
    {embGraphType_overtime_uv_offset_y, 31, 26, 0.0f},
    {embGraphType_overtime_uv_scale_y, 31, 26, 1.0f},
    {embGraphType_overtime_clip_offset, 40, 40, 0.0f},
    {embGraphType_overtime_clip_size, 25, 25, 1.0f},
    {embGraphType_overtime_morph_amount, 34, 34, 0.0f},
    {embGraphType_overtime_noise_amount, 36, 36, 0.0f},
    {embGraphType_overtime_noise_scroll, 37, 37, 0.0f},
    {embGraphType_overtime_lag_amount, 38, 38, 0.0f},
    {embGraphType_overlength_intensity, 27, 27, 1.0f},
    {embGraphType_overlength_alpha_sharpness, 25, 25, 1.0f},
    {embGraphType_overlength_curved_alpha, 25, 25, 1.0f},
    {embGraphType_overlength_gradient_map, 28, 28, 0.0f},
    {embGraphType_overlength_width, 26, 26, 1.0f},
    {embGraphType_overlength_fixed_angle, 24, 24, 0.0f},
    {embGraphType_overlength_morph_bias, 34, 34, 0.0f},
    {embGraphType_overlength_noise_envelope, 35, 35, 0.0f},
    {embGraphType_overlength_lag_profile, 39, 39, 0.0f},
};

// Adds one node with both handles on it (unless given) and the flags.
bool add_node(emb_graph *graph, float frame, float value, uint32_t flags = kDefaultNode) {
  // Handles that coincide with the node give it no curve of its own. False means that no node was
  // made.
  return emb__add_graph_node_values(graph, frame, value, flags, frame, value, frame, value) != nullptr;
}

bool add_node(emb_graph *graph, float frame, float value, uint32_t flags, float left_x, float left_y, float right_x,
              float right_y) {
  return emb__add_graph_node_values(graph, frame, value, flags, left_x, left_y, right_x, right_y) != nullptr;
}

// The default nodes of class c with start value v (the graph is empty). The
// editor's reset makes a single node for class 28 where set-up makes a ramp.
bool add_default_nodes(emb_graph *graph, float v, uint32_t c, bool editor_reset) {
  // The class alone decides the shape. Classes 22 and 39, and 28 at set-up, run from 0 to 1 and
  // ignore v, as does the hump. The others start from v.
  switch (c) {
    // The second node's left handle sits at (0, 1), straight above the first node, so the curve
    // climbs steeply at first and flattens out towards 1.
    case 22: return add_node(graph, 0.0f, 0.0f) && add_node(graph, 1.0f, 1.0f, kCurveNode, 0.0f, 1.0f, 1.0f, 1.0f);
    case 28:
      if (editor_reset) return add_node(graph, 0.0f, v);
      return add_node(graph, 0.0f, 0.0f) && add_node(graph, 1.0f, 1.0f);
    case 39: return add_node(graph, 0.0f, 0.0f) && add_node(graph, 1.0f, 1.0f);
    case 34:
    case 36:
    case 37:
    // Two nodes of equal value make a flat line over 0..1, unlike the default case, which has a
    // single node.
    case 38: return add_node(graph, 0.0f, v) && add_node(graph, 1.0f, v);
    case emb_curve_limited_value_range_class: {
      // The graph is marked as bezier before its nodes go in. The inner handles at one third and
      // two thirds of the span make the frame advance evenly along the curve, which puts the peak
      // at frame 0.5.
      graph->flags |= embGraphFlag_bezier;
      return add_node(graph, 0.0f, 0.0f, kCurveNode, 0.0f, 0.0f, kThird, kHumpHandle) &&
             add_node(graph, 1.0f, 0.0f, kCurveNode, kTwoThirds, kHumpHandle, 1.0f, 0.0f);
    }
    default: return add_node(graph, 0.0f, v);
  }
}

emb_graph_set *set_of(const emb_effect_descriptor *descriptor, uint32_t index) {
  // The check on the descriptor comes first, since the library pointer is read through it. Callers
  // must still test the result, as the index may name no set.
  if (!emb__is_descriptor(descriptor) || !descriptor->library) return nullptr;
  return emb__get_library_graph_set(descriptor->library, index);
}

uint32_t main_set_kind(uint32_t descriptor_type) {
  switch (descriptor_type) {
    case embDescriptorType_effect: return embGraphSetKind_effect;
    case embDescriptorType_emitter: return embGraphSetKind_emitter;
    case embDescriptorType_ribbon_emitter: return embGraphSetKind_ribbon_emitter;
    // Folders and unknown types end here. emb__init_missing_graphs reads this value as "nothing to
    // fill".
    default: return EMB_NO_INDEX;
  }
}

bool init_main_set(emb_effect_descriptor *descriptor, uint32_t type, bool make_nodes) {
  // The type must match exactly, because a set laid out as another kind would get the wrong type
  // and class at each position. This check also means that main_set_kind below finds a real kind.
  if (!emb__is_descriptor(descriptor) || descriptor->type != type) return false;
  emb_graph_set *set = set_of(descriptor, descriptor->core.graph_set_index);
  return set && emb__init_set_graphs(set, main_set_kind(type), make_nodes);
}

bool is_empty(const emb_graph &graph) { return emb__get_graph_node_count(&graph) == 0; }

// Default nodes for every empty graph of a set laid out as the kind.
bool fill_missing(emb_graph_set *set, uint32_t owner_kind) {
  uint32_t count = 0;
  const entry *layout = emb__get_graph_set_layout(owner_kind, &count);
  // A missing set counts as success here, so a descriptor without a transform set, for instance,
  // does not make the whole fill fail.
  if (!set || !layout) return true;
  // A shorter set is filled as far as it goes, where emb__init_set_graphs would refuse it.
  if (set->graphs.size < count) count = set->graphs.size;
  bool ok = true;
  for (uint32_t i = 0; i < count; ++i) {
    emb_graph &graph = set->graphs.data[i];
    // Graphs that already have nodes keep them, along with their class and easing. The graph's
    // type is not written here, unlike at set-up. A failure is remembered but the remaining graphs
    // are still filled.
    if (is_empty(graph)) ok &= emb__reset_graph(&graph, layout[i].default_value, layout[i].default_class, true);
  }
  return ok;
}

// A live particle emitter's emitter properties, or null.
emb_emitter_properties *own_properties(const emb_effect_descriptor *emitter) {
  return emb__is_descriptor(emitter) ? emb__get_emitter_properties(emitter) : nullptr;
}

// Resets one life graph of a particle or ribbon emitter and refreshes the
// emitter's cached longest life.
float change_life_graph(emb_effect_descriptor *emitter, uint32_t emitter_position, uint32_t ribbon_position,
                        float value) {
  // Shared by the two public life setters. Each passes both positions, because the same graph lies
  // at different places in the emitter and ribbon sets. Any other descriptor type gives 0 and
  // changes nothing.
  if (!emb__is_descriptor(emitter)) return 0.0f;
  uint32_t position;
  if (emitter->type == embDescriptorType_emitter)
    position = emitter_position;
  else if (emitter->type == embDescriptorType_ribbon_emitter)
    position = ribbon_position;
  else
    return 0.0f;
  // The graph's nodes are freed and made anew while stages may sample them.
  emb_library_hold hold(emitter->library);
  emb_graph_set *set = set_of(emitter, emitter->core.graph_set_index);
  // Leaving here keeps the old cached life, so a result of 0 does not mean that the cache now
  // holds 0.
  if (!set || position >= set->graphs.size) return 0.0f;
  // The whole curve is replaced by a single node at frame 0, since the life class takes the
  // default case of add_default_nodes. Earlier keyframes are lost.
  emb__reset_graph(&set->graphs.data[position], value, kLifeClass, true);
  // The life is worked out after the reset and takes in the other life graph and any scaling.
  // Setting a base life of 1000 beside a constant variation of 200, with no global or factor
  // scaling, returns 1200 and not 1000.
  const float life = emb__get_max_particle_life(emitter);
  emitter->core.max_particle_life = life;
  return life;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layouts

const emb_graph_layout_entry *emb__get_graph_set_layout(uint32_t owner_kind, uint32_t *count) {
  const entry *layout = nullptr;
  uint32_t n = 0;
  switch (owner_kind) {
    case embGraphSetKind_effect: layout = kEffectLayout, n = embEffectGraph_count; break;
    case embGraphSetKind_emitter: layout = kEmitterLayout, n = embEmitterGraph_count; break;
    case embGraphSetKind_ribbon_emitter: layout = kRibbonLayout, n = embRibbonGraph_count; break;
    case embGraphSetKind_force: layout = kForceLayout, n = embForceGraph_count; break;
    case embGraphSetKind_transform: layout = kTransformLayout, n = embTransformGraph_count; break;
    default: break;
  }
  // An unknown kind gives a null layout and a count of 0. The count is optional for callers that
  // need only the rows.
  if (count) *count = n;
  return layout;
}

// ---------------------------------------------------------------------------
// Default nodes

bool emb__reset_graph(emb_graph *graph, float start_value, uint32_t value_range_class, bool make_nodes) {
  if (!graph) return false;
  // Set before the easing update at the end, which therefore starts from linear and not from
  // whatever the graph held before.
  graph->easing_type = embEasingType_linear;
  // add_default_nodes expects an empty graph. Without this the old nodes would stay among the new
  // ones.
  emb__remove_graph_nodes(graph);
  // The class goes in before the nodes, so that they are clamped by the class
  // they are made for (a base life of 1000 would not survive the 0..20 of a
  // fresh graph's class 0).
  graph->value_range_class = value_range_class;
  // An empty graph counts as success when no nodes are asked for. The last argument picks the
  // set-up shape, so class 28 becomes a ramp from 0 to 1 here.
  const bool ok = !make_nodes || add_default_nodes(graph, start_value, value_range_class, false);
  // This has to follow the node changes, because the easing form is derived from the nodes the
  // graph now has. It runs even if adding a node failed.
  emb__update_graph_easing(graph);
  return ok;
}

// Changes nodes only. The class argument selects the default shape but is not stored in the graph,
// and neither the easing type nor the easing form is refreshed, so a caller that needs those must
// use emb__reset_graph or update the easing itself.
bool emb__reset_graph_nodes(emb_graph *graph, float start_value, uint32_t value_range_class, bool make_nodes) {
  if (!graph) return false;
  emb__remove_graph_nodes(graph);
  return !make_nodes || add_default_nodes(graph, start_value, value_range_class, true);
}

// ---------------------------------------------------------------------------
// Set-up

bool emb__init_set_graphs(emb_graph_set *set, uint32_t owner_kind, bool make_nodes) {
  uint32_t count = 0;
  const entry *layout = emb__get_graph_set_layout(owner_kind, &count);
  // A set that is too small is refused before any graph is touched. Graphs beyond the layout's
  // count in a larger set are left as they are.
  if (!set || !layout || set->graphs.size < count) return false;
  bool ok = true;
  for (uint32_t i = 0; i < count; ++i) {
    emb_graph &graph = set->graphs.data[i];
    // The result is gathered with &= so that one failed graph does not stop the others from being
    // set up.
    ok &= emb__reset_graph(&graph, layout[i].default_value, layout[i].setup_class, make_nodes);
    // Written after the reset, so the easing update inside the reset still sees the graph's former
    // type. emb__init_force_graph uses the opposite order.
    graph.type = layout[i].type;
  }
  return ok;
}

// This and the two functions below differ only in the type they demand. A descriptor of another
// type, or one without a usable set, gives false and is not changed.
bool emb__init_effect_graphs(emb_effect_descriptor *effect, bool make_nodes) {
  return init_main_set(effect, embDescriptorType_effect, make_nodes);
}

bool emb__init_emitter_graphs(emb_effect_descriptor *emitter, bool make_nodes) {
  return init_main_set(emitter, embDescriptorType_emitter, make_nodes);
}

bool emb__init_ribbon_graphs(emb_effect_descriptor *ribbon, bool make_nodes) {
  return init_main_set(ribbon, embDescriptorType_ribbon_emitter, make_nodes);
}

// Transform graphs live in a set of their own with its own index, and no particular descriptor
// type is required: having the set is enough.
bool emb__init_transform_graphs(emb_effect_descriptor *descriptor, bool make_nodes) {
  if (!emb__is_descriptor(descriptor)) return false;
  emb_graph_set *set = set_of(descriptor, descriptor->core.transform_graph_set_index);
  return set && emb__init_set_graphs(set, embGraphSetKind_transform, make_nodes);
}

void emb__init_force_graph(emb_effect_library *library, uint32_t set_index, bool make_nodes) {
  emb_graph_set *set = emb__get_library_graph_set(library, set_index);
  // Returns without a sign of failure, so a caller that needs to know must look at the graph
  // afterwards, as emb__init_missing_graphs does.
  if (!set || set->graphs.size < embForceGraph_count) return;
  emb_graph *graph = &set->graphs.data[embForceGraph_wave];
  // The type goes in first: the reset then leaves an easing graph without the
  // multi-node flag.
  graph->type = embGraphType_force_wave;
  // No nodes are asked for, because class 21 would get the single default node, while the profile
  // needs the pair added below.
  emb__reset_graph(graph, 1.0f, kForceWaveClass, false);
  // The flags and the easing type are set after the reset, which puts the easing back to linear
  // and would overwrite the constant easing if it ran later.
  graph->flags &= ~(embGraphFlag_bezier | embGraphFlag_oscillator);
  graph->easing_type = embEasingType_constant;
  // Stopping here leaves an empty graph that is ready to receive nodes, which is how
  // emb__get_force uses it.
  if (!make_nodes) return;
  // Nodes of value 1 at frames 0 and 1 make a flat profile. They can be edited into a wave because
  // both ends exist.
  add_node(graph, 0.0f, 1.0f, embGraphNodeFlag_curved);
  add_node(graph, 1.0f, 1.0f, embGraphNodeFlag_curved);
  // The update inside the reset saw an empty graph, so it must run again now that the nodes are
  // there.
  emb__update_graph_easing(graph);
}

// Fills only what is empty: the transform set, then each force's profile, then the main set.
// Because graphs with nodes are skipped, calling it again on a filled descriptor leaves those
// graphs alone.
bool emb__init_missing_graphs(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor)) return false;
  const uint32_t kind = main_set_kind(descriptor->type);
  if (kind == EMB_NO_INDEX) return true;  // folders have no graphs
  if (!descriptor->library) return false;
  emb_effect_library *library = descriptor->library;

  bool ok = fill_missing(emb__get_library_graph_set(library, descriptor->core.transform_graph_set_index),
                         embGraphSetKind_transform);

  if (emb_emitter_properties *properties = own_properties(descriptor)) {
    const uint32_t forces = properties->force_count < emb_max_forces ? properties->force_count : emb_max_forces;
    for (uint32_t i = 0; i < forces; ++i) {
      const uint32_t set_index = properties->forces[i].graph_set;
      emb_graph_set *set = emb__get_library_graph_set(library, set_index);
      // A force without a usable set is passed over and does not count as a failure. A profile
      // that already has nodes is kept.
      if (!set || set->graphs.size < embForceGraph_count || !is_empty(set->graphs.data[embForceGraph_wave])) continue;
      emb__init_force_graph(library, set_index, true);
      // emb__init_force_graph returns nothing, so success is read from whether the graph now has
      // nodes.
      ok &= !is_empty(set->graphs.data[embForceGraph_wave]);
    }
  }

  ok &= fill_missing(emb__get_library_graph_set(library, descriptor->core.graph_set_index), kind);
  return ok;
}

// ---------------------------------------------------------------------------
// Forces

emb_force *emb__get_force(emb_effect_descriptor *emitter, emb_emitter_properties *properties, uint32_t n) {
  if (n >= emb_max_forces) return nullptr;
  emb_emitter_properties *own = own_properties(emitter);
  // The properties argument is optional, but when given it must be the emitter's own block. A
  // mismatched pair is refused, since forces would be added to one and expected in the other.
  if (!own || (properties && properties != own)) return nullptr;
  // Asking for a force beyond the count creates every force up to it: with no forces yet, n = 2
  // adds three. The loop relies on emb__add_force raising force_count. If one addition fails,
  // those already made stay.
  while (own->force_count <= n) {
    emb_force *force = emb__add_force(emitter, embForceKind_wind);
    if (!force) return nullptr;
    // The node lines that follow give the profile its nodes.
    emb__init_force_graph(emitter->library, force->graph_set, false);
  }
  // The pointer leads into the emitter's own array, so emb__clear_emitter_forces resets the force
  // it refers to.
  return &own->forces[n];
}

void emb__clear_emitter_forces(emb_effect_descriptor *emitter) {
  emb_emitter_properties *properties = own_properties(emitter);
  if (!properties) return;
  // Walks the whole array and not just the first force_count entries, so a slot past the count
  // that still holds a graph set is released too.
  for (emb_force &force : properties->forces) {
    // The set is freed while the force still holds its index, before the reset below.
    if (force.graph_set != EMB_NO_INDEX) emb__free_graph_set(emitter->library, force.graph_set);
    emb__reset_force(&force);
  }
  properties->force_count = 0;
}

// ---------------------------------------------------------------------------
// Emitter life

float emb_ChangeEmitterBaseLife(emb_effect_descriptor *emitter, float life) {
  // The result is the emitter's new longest life, not the value passed in, and is also stored in
  // its core. It is 0 if the graph could not be reached.
  return change_life_graph(emitter, embEmitterGraph_base_life, embRibbonGraph_base_life, life);
}

float emb_CollapseEmitterVariationLife(emb_effect_descriptor *emitter, float variation) {
  // Only the variation graph is flattened to the one value. The base life curve keeps its nodes
  // and still counts in the returned longest life.
  return change_life_graph(emitter, embEmitterGraph_variation_life, embRibbonGraph_variation_life, variation);
}
