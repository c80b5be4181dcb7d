// Fixture of the cloning and estimate tests: descriptor trees built the way
// the editor builds them (attach operations, records taken from the library,
// graph sets set up with their default nodes), on the lookup fixture's fresh
// runtime context per test.
#pragma once

#include "runtime/lookup/lookup_fixture.h"

#include <cstring>

#include "graphs/graph_sets_internal.h"
#include "library/cloning_internal.h"
#include "library/editing_internal.h"
#include "library/paths_internal.h"
#include "library/records_internal.h"

class CloneFixture : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    library = emb_CreateLibrary();
    ASSERT_NE(library, nullptr);
  }
  void TearDown() override {
    emb_FreeLibrary(other);
    emb_FreeLibrary(library);
    LookupTest::TearDown();
  }

  emb_effect_library *library = nullptr;
  emb_effect_library *other = nullptr;  // a second library, made by the tests that need one

  // A root effect with its graph sets (default nodes), spawn controls, a
  // preview camera and sprite-data settings.
  static emb_effect_descriptor *NewEffect(emb_effect_library *lib, const char *name) {
    emb_effect_descriptor *e = emb__add_library_effect(lib, Make(embDescriptorType_effect, name));
    EXPECT_NE(e, nullptr);
    EXPECT_NE(emb__add_effect_graphs(lib, e), nullptr);
    EXPECT_TRUE(emb__init_effect_graphs(e, true));
    e->core.transform_graph_set_index = emb__add_transform_graphs(lib);
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    e->core.spawn_controls_index = emb__allocate_spawn_controls(lib);
    EXPECT_NE(emb__add_effect_camera_settings(lib, e), EMB_NO_INDEX);
    EXPECT_NE(emb__add_sprite_data_settings(lib, e), EMB_NO_INDEX);
    return e;
  }

  // A sub-effect: shares its root effect's graph set, has its own transform.
  static emb_effect_descriptor *NewSubEffect(emb_effect_descriptor *parent, const char *name) {
    emb_effect_library *lib = parent->library;
    emb_effect_descriptor *e = emb__add_sub_effect(parent, Make(embDescriptorType_effect, name));
    EXPECT_NE(e, nullptr);
    EXPECT_NE(emb__add_effect_graphs(lib, e), nullptr);
    e->core.transform_graph_set_index = emb__add_transform_graphs(lib);
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    e->core.spawn_controls_index = emb__allocate_spawn_controls(lib);
    return e;
  }

  // A particle emitter with every record it can own and `forces` Wind forces.
  static emb_effect_descriptor *NewEmitter(emb_effect_descriptor *effect, const char *name, uint32_t forces = 0) {
    emb_effect_library *lib = effect->library;
    emb_effect_descriptor *d = Make(embDescriptorType_emitter, name);
    d->core.properties_index = emb__allocate_emitter_properties(lib);
    d->core.spawn_controls_index = emb__allocate_spawn_controls(lib);
    d->core.particle_properties_index = emb__allocate_particle_properties(lib);
    d->core.graph_set_index = emb__allocate_graph_set(lib, embGraphSetKind_emitter);
    d->core.transform_graph_set_index = emb__add_transform_graphs(lib);
    d->core.path_index = emb__add_emitter_path(lib);
    emb__build_path_nodes(lib->emitter_paths.at(d->core.path_index));
    d = emb__add_emitter_to_effect(effect, d, embDescriptorType_emitter);
    EXPECT_NE(d, nullptr);
    EXPECT_TRUE(emb__init_emitter_graphs(d, true));
    EXPECT_TRUE(emb__init_transform_graphs(d, true));
    emb__update_graphs_easing(d, false);
    for (uint32_t i = 0; i < forces; ++i) EXPECT_NE(emb__add_force(d, embForceKind_wind), nullptr);
    emb__update_emitter_max_life(d);
    return d;
  }

  // A ribbon emitter with spawn controls, ribbon properties, graph sets, a
  // path and a morph path.
  static emb_effect_descriptor *NewRibbon(emb_effect_descriptor *effect, const char *name) {
    emb_effect_library *lib = effect->library;
    emb_effect_descriptor *d = Make(embDescriptorType_ribbon_emitter, name);
    d->core.properties_index = emb__allocate_ribbon_properties(lib);
    d->core.spawn_controls_index = emb__allocate_spawn_controls(lib);
    d->core.graph_set_index = emb__allocate_graph_set(lib, embGraphSetKind_ribbon_emitter);
    d->core.transform_graph_set_index = emb__add_transform_graphs(lib);
    d->core.path_index = emb__add_emitter_path(lib);
    d->core.morph_path_index = emb__add_emitter_path(lib);
    d = emb__add_emitter_to_effect(effect, d, embDescriptorType_ribbon_emitter);
    EXPECT_NE(d, nullptr);
    EXPECT_TRUE(emb__init_ribbon_graphs(d, true));
    EXPECT_TRUE(emb__init_transform_graphs(d, true));
    emb__update_graphs_easing(d, false);
    emb__update_emitter_max_life(d);
    return d;
  }

  static emb_graph_set &Set(const emb_effect_descriptor *d) { return SetOf(d); }
  static emb_graph &TransformGraph(const emb_effect_descriptor *d, uint32_t position) {
    return d->library->graph_sets.data[d->core.transform_graph_set_index].graphs.data[position];
  }
  static emb_graph &Graph(const emb_effect_descriptor *d, uint32_t position) { return GraphOf(d, position); }

  // Makes the emitter spawn from `source` with the emission type (7 or 8);
  // a null source leaves it unpaired.
  static void PairWith(emb_effect_descriptor *emitter, uint32_t emission, const emb_effect_descriptor *source) {
    emb_spawn_controls &c = ControlsOf(emitter);
    c.emission_type = emission;
    c.paired_emitter_hash = source ? source->path_hash : 0;
  }

  static bool SameNodes(const emb_graph &a, const emb_graph &b) {
    if (a.nodes.size != b.nodes.size) return false;
    for (uint32_t n = 0; n < a.nodes.size; ++n)
      if (std::memcmp(&a.nodes[n], &b.nodes[n], sizeof(emb_graph_node)) != 0) return false;
    return true;
  }
  // Every graph of the two sets has the same nodes, type and class.
  static bool SameGraphs(const emb_graph_set &a, const emb_graph_set &b) {
    if (a.graphs.size != b.graphs.size || a.owner_kind != b.owner_kind) return false;
    for (uint32_t g = 0; g < a.graphs.size; ++g) {
      const emb_graph &x = a.graphs.data[g], &y = b.graphs.data[g];
      if (!SameNodes(x, y) || x.type != y.type || x.value_range_class != y.value_range_class || x.flags != y.flags ||
          x.easing_type != y.easing_type)
        return false;
    }
    return true;
  }
};
