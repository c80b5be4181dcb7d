// Graph operations that reach graphs through a library: looking graphs and
// graph sets up, converting a descriptor tree's graphs into easing form and
// the maximum particle life of an emitter.
#include <cmath>

#include "emberloom/library.h"
#include "graphs/graphs_internal.h"
#include "library/paths_internal.h"

namespace {

// Positions of the graphs read here within their sets.
constexpr uint32_t kEffectGlobalLife = 0;
// These positions must agree with the row order of kEmitterLayout and kRibbonLayout in
// graph_sets.cpp, counted from 0. Base life is row 10 and life variation row 19 for particle
// emitters, but rows 7 and 10 for ribbons. A row inserted there without a change here would make
// the life scan read another graph, with no error.
constexpr uint32_t kEmitterBaseLife = 10;
constexpr uint32_t kEmitterVariationLife = 19;
constexpr uint32_t kEmitterFactorLife = 54;
constexpr uint32_t kRibbonBaseLife = 7;
constexpr uint32_t kRibbonVariationLife = 10;

// The life graphs are sampled at this rate when their last frame is 0.
constexpr float kLifeUpdatesPerSecond = 60.0f;
// Frames of over-time graphs end here; the life scan never runs past it.
constexpr float kMaxLifeScanFrame = 20000.0f;

emb_graph_set *set_of(emb_effect_library *library, uint32_t index) {
  return library ? library->graph_sets.at(index) : nullptr;
}

// A null library or set gives null, and the callers take that as "this graph is absent" and leave
// out its term or factor.
const emb_graph *graph_at(const emb_effect_library *library, uint32_t set_index, uint32_t position) {
  const emb_graph_set *set = library ? library->graph_sets.at(set_index) : nullptr;
  return set ? set->graphs.at(position) : nullptr;
}

void update_set_easing(emb_effect_library *library, uint32_t set_index) {
  emb_graph_set *set = set_of(library, set_index);
  if (!set) return;
  for (emb_graph &graph : set->graphs) emb__update_graph_easing(&graph);
}

// A missing graph adds 0 to the sum, so either life graph can stand alone.
float bezier_or_zero(const emb_graph *graph, float t) { return graph ? emb__get_graph_value_bezier(graph, t) : 0.0f; }

}  // namespace

emb_graph *emb__get_graph(emb_effect_library *library, emb_graph_id id) {
  return const_cast<emb_graph *>(graph_at(library, id.set_index, id.index));
}

emb_graph_set *emb__get_library_graph_set(emb_effect_library *library, uint32_t n) { return set_of(library, n); }

void emb__update_graphs_easing(emb_effect_descriptor *descriptor, bool recurse) {
  if (!descriptor) return;
  emb_effect_library *library = descriptor->library;
  // A folder's own graph set is left alone, but its children are visited even when recurse is
  // false. Children are passed true, so once the walk descends it covers the whole subtree.
  const bool folder = descriptor->type == embDescriptorType_folder;
  if (!folder && library) {
    update_set_easing(library, descriptor->core.graph_set_index);
    if (const emb_emitter_properties *properties = emb__get_emitter_properties(descriptor)) {
      // The count is capped at emb_max_forces so that a larger stored value cannot index past the
      // end of the forces array.
      const uint32_t forces = properties->force_count < emb_max_forces ? properties->force_count : emb_max_forces;
      for (uint32_t i = 0; i < forces; ++i) update_set_easing(library, properties->forces[i].graph_set);
    }
  }
  if (recurse || folder)
    for (emb_effect_descriptor *child : descriptor->children) emb__update_graphs_easing(child, true);
}

float emb__get_max_particle_life(const emb_effect_descriptor *descriptor) {
  if (!descriptor) return 0.0f;
  const emb_effect_library *library = descriptor->library;
  uint32_t base_position, variation_position;
  if (descriptor->type == embDescriptorType_emitter) {
    base_position = kEmitterBaseLife;
    variation_position = kEmitterVariationLife;
  } else if (descriptor->type == embDescriptorType_ribbon_emitter) {
    base_position = kRibbonBaseLife;
    variation_position = kRibbonVariationLife;
  } else {
    return 0.0f;
  }
  const uint32_t set = descriptor->core.graph_set_index;
  const emb_graph *base = graph_at(library, set, base_position);
  const emb_graph *variation = graph_at(library, set, variation_position);
  // The global life graph belongs to the parent's set, not the emitter's. Without a parent no
  // global scaling is applied.
  const emb_graph *global_life =
      descriptor->parent ? graph_at(library, descriptor->parent->core.graph_set_index, kEffectGlobalLife) : nullptr;

  const float l1 = base ? emb__get_graph_last_frame(base, kLifeUpdatesPerSecond) : 0.0f;
  const float l2 = variation ? emb__get_graph_last_frame(variation, kLifeUpdatesPerSecond) : 0.0f;
  float life = 0.0f;
  // With any length to scan, the sum of both graphs is sampled frame by frame, because their peaks
  // may fall on different frames and adding the two maxima could overstate the life.
  if (l1 + l2 > 0.0f) {
    float end = l1 > l2 ? l1 : l2;
    if (!(end <= kMaxLifeScanFrame)) end = kMaxLifeScanFrame;
    for (float t = 0.0f; t < end; t += 1.0f) {
      float v = bezier_or_zero(base, t) + bezier_or_zero(variation, t);
      if (global_life) v *= emb__get_graph_value_bezier(global_life, t);
      if (v > life) life = v;
    }
  } else {
    // When neither graph has any length, the first values stand for the whole curve. Base 1000,
    // variation 200 and a global maximum of 1.5 give 1800.
    life =
        (base ? emb__get_graph_first_value(base) : 0.0f) + (variation ? emb__get_graph_first_value(variation) : 0.0f);
    if (global_life) life *= emb__get_graph_max_value(global_life);
  }

  const emb_spawn_controls *controls =
      descriptor->type == embDescriptorType_emitter ? emb__spawn_controls_in(descriptor->library, descriptor) : nullptr;
  // Ribbons never get controls, so the factor graph can scale only a particle emitter's life. Its
  // maximum is used, which keeps the result an upper bound.
  if (controls) {
    if (emb__spawns_from_emitter(controls->emission_type)) {
      const emb_graph *factor = graph_at(library, set, kEmitterFactorLife);
      if (factor) life *= emb__get_graph_max_value(factor);
    }
  }
  return life;
}
