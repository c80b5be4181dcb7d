// Test fixture of the effect-library tests: a fresh runtime context per test
// whose shutdown must report a clean leak check, and helpers that build
// descriptor trees and records the way the attach and record operations do.
#pragma once

#include <gtest/gtest.h>

#include "support/runtime_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "containers/containers_internal.h"
#include "context/context_internal.h"
#include "graphs/graphs_internal.h"
#include "library/library_internal.h"

class LibraryTest : public RuntimeTest {
 public:
  static constexpr size_t kFirstPool = size_t(16) << 20;
  LibraryTest() : RuntimeTest(kFirstPool) { require_clean_shutdown = true; }

  // ---- trees ------------------------------------------------------------

  static emb_effect_descriptor *Make(emb_descriptor_type type, const char *name) {
    emb_effect_descriptor *d = emb_CreateEffectDescriptor(type);
    EXPECT_NE(d, nullptr);
    if (d) d->name.Set(name);
    return d;
  }

  // Attaches a root as the attach operations do: library, next uid, appended,
  // reindexed, path index rebuilt.
  static emb_effect_descriptor *AddRoot(emb_effect_library *library, emb_descriptor_type type, const char *name) {
    emb_effect_descriptor *d = Make(type, name);
    d->library = library;
    d->uid = uint32_t(++library->next_uid);
    library->roots.push_back(d);
    emb__reindex_library(library);
    emb__update_library_path_index(library);
    return d;
  }

  static emb_effect_descriptor *AddChild(emb_effect_descriptor *parent, emb_descriptor_type type, const char *name) {
    emb_effect_library *library = parent->library;
    emb_effect_descriptor *d = Make(type, name);
    d->library = library;
    d->uid = uint32_t(++library->next_uid);
    parent->children.push_back(d);
    emb__reindex_children(parent);
    emb__update_library_path_index(library);
    return d;
  }

  static std::string PathOf(const emb_effect_descriptor *d) { return std::string(d->path.data); }

  // ---- records ----------------------------------------------------------

  // A graph set of `graphs` graphs, each with `nodes` nodes.
  static uint32_t AddGraphSet(emb_effect_library *library, uint32_t kind, uint32_t graphs, uint32_t nodes) {
    emb_graph_set *set = library->graph_sets.emplace_zeroed();
    EXPECT_NE(set, nullptr);
    set->owner_kind = kind;
    set->graphs.alignment = 16;
    EXPECT_TRUE(set->graphs.resize(graphs));
    for (emb_graph &graph : set->graphs) {
      emb__init_graph(&graph,
                      kind == embGraphSetKind_force ? emb_force_graph_node_bucket_size : emb_graph_node_bucket_size);
      for (uint32_t n = 0; n < nodes; ++n) {
        emb_graph_node node = {};
        node.frame = float(n);
        node.value = 1.0f;
        node.index = n;
        EXPECT_NE(graph.nodes.push_back(node), nullptr);
      }
    }
    return library->graph_sets.size - 1;
  }

  static uint32_t AddSpawnControls(emb_effect_library *library) {
    EXPECT_NE(library->spawn_controls.emplace_zeroed(), nullptr);
    library->spawn_controls.back().spawn_amount = 1;
    return library->spawn_controls.size - 1;
  }

  static uint32_t AddEmitterProperties(emb_effect_library *library, uint32_t forces) {
    emb_emitter_properties *p = library->emitter_properties.emplace_zeroed();
    EXPECT_NE(p, nullptr);
    for (emb_force &force : p->forces) emb__reset_force(&force);
    p->angle_setting = 194;
    uint32_t index = library->emitter_properties.size - 1;
    for (uint32_t i = 0; i < forces; ++i) {
      uint32_t set = AddGraphSet(library, embGraphSetKind_force, 1, 2);
      emb_emitter_properties &record = library->emitter_properties.data[index];
      record.forces[i].graph_set = set;
      record.forces[i].strength = 5.0f;
      record.force_count = i + 1;
    }
    return index;
  }

  static uint32_t AddParticleProperties(emb_effect_library *library) {
    emb_particle_properties *p = library->particle_properties.emplace_zeroed();
    EXPECT_NE(p, nullptr);
    p->image_handle_x = 0.5f;
    return library->particle_properties.size - 1;
  }

  static uint32_t AddRibbonProperties(emb_effect_library *library) {
    emb_ribbon_properties *p = library->ribbon_properties.emplace_zeroed();
    EXPECT_NE(p, nullptr);
    p->ribbon_noise_frequency = 4.0f;
    return library->ribbon_properties.size - 1;
  }

  // A path with `nodes` control nodes, a length table and built sampling points.
  static uint32_t AddPath(emb_effect_library *library, uint32_t nodes) {
    emb_emitter_path blank = {};
    emb__reset_soa_buffer(&blank.points);
    emb_emitter_path *path = library->emitter_paths.push_back(blank);
    EXPECT_NE(path, nullptr);
    for (uint32_t i = 0; i < nodes; ++i) path->nodes.push_back(emb_path_node{0.0f, 0.25f * float(i), 0.0f});
    path->node_count = int32_t(nodes);
    path->length_table.resize(16 * nodes, 0.0f);
    for (uint32_t s = 0; s < 4; ++s)
      EXPECT_TRUE(emb__add_soa_stream(&path->points, sizeof(float), s * sizeof(float *)));
    EXPECT_TRUE(emb__finish_soa_buffer(&path->points, path->point_streams, nodes, 16, 0));
    return library->emitter_paths.size - 1;
  }

  // An effect with a graph set, a transform set, spawn controls and a camera.
  static emb_effect_descriptor *AddFullEffect(emb_effect_library *library, const char *name) {
    emb_effect_descriptor *e = AddRoot(library, embDescriptorType_effect, name);
    e->core.graph_set_index = AddGraphSet(library, embGraphSetKind_effect, 17, 1);
    e->core.transform_graph_set_index = AddGraphSet(library, embGraphSetKind_transform, 6, 1);
    e->core.spawn_controls_index = AddSpawnControls(library);
    return e;
  }

  // A particle emitter with every record it can own.
  static emb_effect_descriptor *AddFullEmitter(emb_effect_descriptor *parent, const char *name, uint32_t forces = 2) {
    emb_effect_library *library = parent->library;
    emb_effect_descriptor *e = AddChild(parent, embDescriptorType_emitter, name);
    e->core.graph_set_index = AddGraphSet(library, embGraphSetKind_emitter, 58, 2);
    e->core.transform_graph_set_index = AddGraphSet(library, embGraphSetKind_transform, 6, 1);
    e->core.properties_index = AddEmitterProperties(library, forces);
    e->core.spawn_controls_index = AddSpawnControls(library);
    e->core.particle_properties_index = AddParticleProperties(library);
    e->core.path_index = AddPath(library, 8);
    return e;
  }

  static emb_effect_descriptor *AddFullRibbon(emb_effect_descriptor *parent, const char *name) {
    emb_effect_library *library = parent->library;
    emb_effect_descriptor *r = AddChild(parent, embDescriptorType_ribbon_emitter, name);
    r->core.graph_set_index = AddGraphSet(library, embGraphSetKind_ribbon_emitter, 41, 2);
    r->core.properties_index = AddRibbonProperties(library);
    r->core.spawn_controls_index = AddSpawnControls(library);
    r->core.path_index = AddPath(library, 6);
    r->core.morph_path_index = AddPath(library, 6);
    return r;
  }

  // ---- a descriptor's records in its library ---------------------------

  static emb_spawn_controls &ControlsOf(const emb_effect_descriptor *d) {
    return d->library->spawn_controls.data[d->core.spawn_controls_index];
  }
  static emb_emitter_properties &PropertiesOf(const emb_effect_descriptor *d) {
    return d->library->emitter_properties.data[d->core.properties_index];
  }
  static emb_particle_properties &ParticleOf(const emb_effect_descriptor *d) {
    return d->library->particle_properties.data[d->core.particle_properties_index];
  }

  static bool Contains(const emb_vector<uint32_t> &list, uint32_t value) {
    for (uint32_t v : list)
      if (v == value) return true;
    return false;
  }
  static uint32_t CountOf(const emb_vector<uint32_t> &list, uint32_t value) {
    uint32_t n = 0;
    for (uint32_t v : list) n += v == value;
    return n;
  }
};

// A fixture (the library fixture or one built on it) that also holds one
// library, made before and freed after each test.
template <typename Base>
class WithLibrary : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    library = emb_CreateLibrary();
    ASSERT_NE(library, nullptr);
  }
  void TearDown() override {
    if (library) emb_FreeLibrary(library);
    library = nullptr;
    Base::TearDown();
  }

  emb_effect_library *library = nullptr;
};
