// Derived state of a library's emitters: what the loaders compute once after
// a load and the editor after each edit that can change it (graph easing
// data, colour ramp ids and shape indexes, control flags, maximum particle
// life and the marks of emitters that others spawn from).
#include "lookup/lookup_internal.h"

#include "graphs/graphs_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"

namespace {

// Positions in a particle emitter's graph set.
constexpr uint32_t kBasePitchSpin = 16;  // then yaw 17, roll 18
constexpr uint32_t kVariationPitchSpin = 26;  // then yaw 27, roll 28
constexpr uint32_t kOvertimePitchSpin = 45;  // then yaw 46, roll 47
// Axis numbers are offsets from the pitch positions above: 0 pitch, 1 yaw, 2 roll, so the roll
// axis reads graphs 18, 28 and 47. The three graphs of each group must stay consecutive for this
// to hold.
constexpr uint32_t kRollAxis = 2;
constexpr uint32_t kOvertimeVelocity = 41;
constexpr uint32_t kOvertimeStretch = 48;

// Selects the low two bits of the particle flags; emb__update_emitter_flags compares the result
// with 1 and 3 to choose between the two spin flags.
constexpr uint32_t kBillboardOptionMask = 0x3;

// A null set gives a null graph, which max_value counts as 0, so the flag tests below need no
// check of their own for emitters without a graph set.
const emb_graph *graph_at(const emb_graph_set *set, uint32_t position) {
  return set ? set->graphs.at(position) : nullptr;
}

float max_value(const emb_graph *graph) { return graph ? emb__get_graph_max_value(graph) : 0.0f; }

// (base + variation) x over-time spin of one axis, from the graphs' maxima.
float spin_of_axis(const emb_graph_set *set, uint32_t axis) {
  // With maxima of 2 for base, 1 for variation and 0.5 over time this gives (2 + 1) x 0.5 = 1.5.
  // An over-time maximum of 0 gives 0 whatever the other two hold. Callers only test the result
  // against 0.
  return (max_value(graph_at(set, kBasePitchSpin + axis)) + max_value(graph_at(set, kVariationPitchSpin + axis))) *
         max_value(graph_at(set, kOvertimePitchSpin + axis));
}

// The algorithm numbers do not follow the order of the flag bits (1 is white, 0x4, while 2 is
// simplex, 0x1), so they are mapped case by case. An unlisted number adds no noise bit.
uint32_t noise_force_bit(uint32_t algorithm) {
  switch (algorithm) {
    case 1: return embControlFlag_noise_white;
    case 2: return embControlFlag_noise_simplex;
    case 3: return embControlFlag_noise_curl;
    case 4: return embControlFlag_noise_value;
    default: return 0;
  }
}

uint32_t force_flags(const emb_emitter_properties *properties) {
  if (!properties) return 0;
  uint32_t flags = 0;
  // The stored count is capped at the array's capacity so that the loop cannot index past forces.
  const uint32_t count = properties->force_count < emb_max_forces ? properties->force_count : emb_max_forces;
  for (uint32_t i = 0; i < count; ++i) {
    const emb_force &force = properties->forces[i];
    // A force with bit 0 clear counts for nothing: it sets neither the general forces bit nor a
    // noise bit.
    if (!(force.flags & 1)) continue;
    flags |= embControlFlag_forces;
    if (force.kind == embForceKind_noise) flags |= noise_force_bit(force.noise_algorithm);
  }
  return flags;
}

// The descriptor the spawn controls' paired emitter hash names in the path
// index, or null.
emb_effect_descriptor *paired_descriptor(const emb_effect_library *library, const emb_spawn_controls *controls) {
  if (!library || !controls) return nullptr;
  emb_effect_descriptor *const *found = library->path_index.Find(controls->paired_emitter_hash);
  // Find returns a pointer to the map's entry, so it is tested before it is dereferenced; the
  // entry itself must then pass the descriptor check.
  return found && emb__is_descriptor(*found) ? *found : nullptr;
}

// An emitter without spawn controls counts as a point emitter, the same default
// emb__update_emitter_flags uses.
uint32_t emission_type_of(emb_effect_descriptor *d) {
  const emb_spawn_controls *controls = emb__get_spawn_controls(d);
  return controls ? controls->emission_type : embEmissionType_point;
}

}  // namespace

// ---------------------------------------------------------------------------
// After a load

bool emb__prepare_library_after_load(emb_effect_library *library) {
  if (!library) return false;
  for (emb_graph_set &set : library->graph_sets) {
    for (emb_graph &graph : set.graphs) {
      graph.flags |= embGraphFlag_multi_node;
      // Blend factor graphs get easing data only; the other easing types get oscillator data as
      // well, and the remaining graph types only the flag set above.
      if (graph.type == embGraphType_overtime_blendfactor) {
        emb__update_graph_easing(&graph);
      } else if (emb__is_easing_graph_type(graph.type)) {
        emb__update_graph_easing(&graph);
        emb__update_graph_oscillator(&graph);
      }
    }
  }
  // The ramps come first because the GPU index refresh reads the slot word each set receives here.
  // The refresh runs even when this fails, since sets without a row then hold slot word 0.
  const bool ramps = emb__rebuild_color_ramps(library);
  emb__refresh_library_gpu_indexes(library);
  return ramps;
}

// Appends without clearing the list, so on failure it keeps what was added up to that point.
bool emb__collect_library_effects(emb_effect_library *library, emb_vector<emb_effect_descriptor *> *out) {
  if (!library || !out) return false;
  for (emb_effect_descriptor *root : library->roots)
    if (!out->push_back(root)) return false;
  for (emb_effect_template *effect_template : library->templates) {
    emb_effect_descriptor *d = effect_template ? emb__effect_template_descriptor(effect_template) : nullptr;
    if (d && !out->push_back(d)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// GPU indexes

void emb__refresh_library_gpu_indexes(emb_effect_library *library) {
  if (!library) return;
  // The visitor is called for folders and effects too; emb__update_emitter_gpu_indexes returns
  // early for whatever is not a particle emitter.
  emb__visit_library_descriptors(library, emb__update_emitter_gpu_indexes);
}

// Goes one level deep: descriptors below the children are not reached.
void emb__update_effect_gpu_indexes(emb_effect_descriptor *effect) {
  if (!emb__is_descriptor(effect)) return;
  for (emb_effect_descriptor *child : effect->children)
    if (emb__is_descriptor(child)) emb__update_emitter_gpu_indexes(child);
}

void emb__update_emitter_gpu_indexes(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor) || descriptor->type != embDescriptorType_emitter || !descriptor->library) return;
  emb_particle_properties *properties = emb__get_particle_properties(descriptor);
  if (!properties) return;
  const emb_graph_set *set = emb__get_descriptor_graph_set(descriptor);
  const uint32_t slot = set ? uint32_t(set->color_ramp_id) : 0;
  // Packs page and row and drops the owner bit: slot word 0x80020005 has page 2 and row 5 and
  // becomes 0x205. An emitter without a graph set gets id 0.
  properties->color_ramp_id = emb__color_ramp_id_of_slot(slot);
  // Called last because it advances the properties version, which thereby also covers the ramp id
  // stored just above.
  emb__update_emitter_shape_index(descriptor);
}

void emb__update_emitter_shape_index(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor) || descriptor->type != embDescriptorType_emitter || !descriptor->library) return;
  emb_effect_library *library = descriptor->library;
  emb_particle_properties *properties = emb__get_particle_properties(descriptor);
  if (!properties) return;
  properties->shape_index = descriptor->shape ? descriptor->shape->first_gpu_shape : 0;
  // Advances on each call that gets this far, even when the stored index did not change.
  emb__bump_version(&library->properties_version);
}

// ---------------------------------------------------------------------------
// Control flags, maximum life, paired emitters

uint32_t emb__update_emitter_flags(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor) || descriptor->type != embDescriptorType_emitter) return 0;
  emb_effect_library *library = descriptor->library;
  const emb_emitter_properties *properties = emb__get_emitter_properties(descriptor);
  const emb_spawn_controls *controls = emb__get_spawn_controls(descriptor);
  const emb_particle_properties *particle = emb__get_particle_properties(descriptor);
  const uint32_t emission = controls ? controls->emission_type : embEmissionType_point;

  // What GPU emitters cannot do is switched off; they spawn at user spawn
  // locations of their effect.
  emb__sanitise_gpu_emitter(descriptor);
  if (emission == embEmissionType_other_emitter) descriptor->property_flags &= ~embPropertyFlag_relative_position;

  // The word is built up from zero and replaces the old one at the end, so bits whose condition no
  // longer holds disappear.
  uint32_t flags = force_flags(properties);

  if (emission == embEmissionType_path) {
    flags |= embControlFlag_path;
    const emb_emitter_path *path = emb__get_descriptor_path(descriptor);
    if (path && (path->rotation_range != 0.0f || path->rotation_pitch != 0.0f || path->rotation_yaw != 0.0f))
      flags |= embControlFlag_path_rotation;
  }

  if (emission == embEmissionType_spawn_on_ribbon) {
    const emb_effect_descriptor *paired = paired_descriptor(library, controls);
    // Emission on a ribbon gets its flag only if the paired hash resolves to a ribbon emitter; an
    // unresolved hash or another type leaves it clear.
    if (paired && paired->type == embDescriptorType_ribbon_emitter) flags |= embControlFlag_spawn_on_ribbon;
  }

  const bool line_or_path = emission == embEmissionType_line || emission == embEmissionType_path;
  if ((descriptor->emitter_flags & embEmitterFlag_edge_traversal) && line_or_path) {
    flags |= embControlFlag_edge_traversal;
    // Missing properties count as end behaviour 0, which loops. Values other than 0 and 1 set
    // neither the kill nor the loop bit.
    const uint32_t end = properties ? properties->end_behaviour : 0;
    if (end == 1) flags |= embControlFlag_edge_kill;
    if (end == 0) flags |= embControlFlag_edge_loop;
  }

  const emb_graph_set *set = emb__get_descriptor_graph_set(descriptor);
  if (max_value(graph_at(set, kOvertimeStretch)) != 0.0f) flags |= embControlFlag_stretch;

  if (emission == embEmissionType_line) {
    const emb_graph *velocity = graph_at(set, kOvertimeVelocity);
    bool moving = false;
    // Looks at node values instead of the maximum, so nodes of 0 and -1 count as moving although
    // their maximum is 0. A missing or empty graph is static, and a line emitter always gets
    // exactly one of the two bits.
    if (velocity)
      for (uint32_t n = 0; n < velocity->nodes.size && !moving; ++n) moving = velocity->nodes[n].value != 0.0f;
    flags |= moving ? embControlFlag_line_moving : embControlFlag_line_static;
  }

  if ((descriptor->emitter_flags & embEmitterFlag_use_path_as_trajectory) && line_or_path)
    flags |= embControlFlag_path_trajectory;

  const uint32_t billboard = particle ? particle->flags & kBillboardOptionMask : 0;
  // Options 1 and 3 set the 3D bit when any axis spins. The other options look at roll alone, so
  // pitch or yaw spin sets nothing there; missing particle properties count as option 0.
  if (billboard == 1 || billboard == 3) {
    for (uint32_t axis = 0; axis < 3; ++axis)
      if (spin_of_axis(set, axis) != 0.0f) flags |= embControlFlag_spin_3d;
  } else if (spin_of_axis(set, kRollAxis) != 0.0f) {
    flags |= embControlFlag_spin_roll;
  }

  descriptor->control_flags = flags;
  return flags;
}

float emb__update_emitter_max_life(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor) || !emb__is_emitter(descriptor)) return 0.0f;
  descriptor->core.max_particle_life = emb__get_max_particle_life(descriptor);
  return descriptor->core.max_particle_life;
}

void emb__update_paired_emitters(emb_effect_descriptor *effect) {
  if (!emb__is_descriptor(effect)) return;
  // Clearing needs a pass of its own. In a single loop, a child that marks a later sibling as its
  // source would have that mark wiped when the loop reached the sibling.
  for (emb_effect_descriptor *child : effect->children)
    if (emb__is_descriptor(child)) child->property_flags &= ~embPropertyFlag_spawn_location_source;
  for (emb_effect_descriptor *child : effect->children) {
    if (!emb__is_descriptor(child)) continue;
    if (!emb__spawns_from_emitter(emission_type_of(child))) continue;
    // Several children may name the same source, as setting the bit again changes nothing. A child
    // whose hash finds no descriptor marks nothing.
    if (emb_effect_descriptor *source = paired_descriptor(child->library, emb__get_spawn_controls(child)))
      source->property_flags |= embPropertyFlag_spawn_location_source;
  }
}
