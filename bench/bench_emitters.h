// An emitter set up as the editor adds one: its records, emitter and
// transform graph sets with default nodes and a prepared path, attached to
// an effect. Shared by the library benchmarks.
#pragma once

#include "emberloom.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "library/editing_internal.h"
#include "library/paths_internal.h"
#include "library/records_internal.h"

inline emb_effect_descriptor *attach_editor_emitter(emb_effect_descriptor *effect, const char *name) {
  emb_effect_library *library = effect->library;
  emb_effect_descriptor *d = emb_CreateEffectDescriptor(embDescriptorType_emitter);
  d->name.Set(name);
  d->core.properties_index = emb__allocate_emitter_properties(library);
  d->core.spawn_controls_index = emb__allocate_spawn_controls(library);
  d->core.particle_properties_index = emb__allocate_particle_properties(library);
  d->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_emitter);
  d->core.transform_graph_set_index = emb__add_transform_graphs(library);
  d->core.path_index = emb__add_emitter_path(library);
  emb__build_path_nodes(library->emitter_paths.at(d->core.path_index));
  d = emb__add_emitter_to_effect(effect, d, embDescriptorType_emitter);
  emb__init_emitter_graphs(d, true);
  emb__init_transform_graphs(d, true);
  return d;
}
