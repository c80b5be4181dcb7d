// Stage set-up shared by the stage benchmarks: descriptors hung into a
// library with their transform graphs, and the small empty stage of the
// update round-trip benchmarks.
#pragma once

#include "emberloom.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "library/library_internal.h"
#include "library/records_internal.h"

// A new enabled descriptor of `type` named `name`, with its own uid and
// transform graphs, added under `parent` (or as a root of `library`).
inline emb_effect_descriptor *attach(emb_effect_library *library, emb_effect_descriptor *parent,
                                     emb_descriptor_type type, const char *name) {
  emb_effect_descriptor *d = emb_CreateEffectDescriptor(type);
  d->name.Set(name);
  d->library = library;
  d->uid = uint32_t(++library->next_uid);
  d->property_flags |= embPropertyFlag_enabled;
  d->core.transform_graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_transform);
  if (parent) {
    parent->children.push_back(d);
    d->parent = parent;
  } else {
    library->roots.push_back(d);
  }
  emb__init_transform_graphs(d, true);
  return d;
}

// A stage of 16 effects and 64 sprites per layer with nothing in it, or null
// when it could not be made.
inline emb_stage *create_empty_stage() {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.max_effects = 16;
  info.sprites_per_layer = 64;
  return emb_CreateStage(&info);
}
