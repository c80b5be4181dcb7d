// Test fixture of the property-table tests: a fresh runtime and library per
// test, an editor object whose tables are built, descriptors made with the
// records a new item gets, and selection helpers that register items the
// way the library tree does.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/editor.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"
#include "properties/availability.h"
#include "properties/properties_internal.h"
#include "properties/property_tables.h"
#include "support/runtime_fixture.h"

// Builds a library of descriptors by hand beneath an editor, so that tests can look up property
// rows and run availability tests against known data. The Add helpers for effects, emitters and
// ribbons go through Attach, which links a descriptor into the library tree and the editor's
// registry, then allocate its records and set up their graphs. The record getters take the same
// descriptor, so a record can be changed once its Add helper has returned. The selection helpers
// write to the editor's selection, which resolves through the registry that Attach fills.
class PropertiesTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    library = emb_CreateLibrary();
    ASSERT_NE(library, nullptr);
    editor = std::make_unique<emb_editor::Editor>();
    // The selection points into the same Editor object, which therefore has to stay at its heap
    // address until TearDown.
    editor->selection.registry = &editor->descriptors;
    emb_editor::BuildPropertyTables(*editor);
    emb_editor::BuildDisabledReasons(*editor);
  }
  void TearDown() override {
    // Tables, selection pointers and registry entries go first, then the editor, and the library
    // after them, so the editor never outlives the descriptors it refers to.
    emb_editor::FreePropertyTables(*editor);
    editor->selection.ForgetPointers();
    editor->descriptors.Clear();
    editor.reset();
    emb_FreeLibrary(library);
    RuntimeTest::TearDown();
  }

  // A null parent makes the descriptor a root of the library; otherwise it goes last among the
  // parent's children.
  emb_effect_descriptor *Attach(emb_effect_descriptor *parent, emb_descriptor_type type, const char *name) {
    emb_effect_descriptor *d = emb_CreateEffectDescriptor(type);
    EXPECT_NE(d, nullptr);
    d->name.Set(name);
    d->library = library;
    // The counter is raised before it is read: from 4 it becomes 5, and the descriptor gets 5.
    d->uid = uint32_t(++library->next_uid);
    d->editor_id = ++next_editor_id_;
    if (parent) {
      parent->children.push_back(d);
      d->parent = parent;
      emb__reindex_children(parent);
    } else {
      library->roots.push_back(d);
      emb__reindex_library(library);
    }
    // The path index is updated once the name and the place in the tree are set.
    emb__update_library_path_index(library);
    editor->descriptors.Add(d);
    return d;
  }

  emb_effect_descriptor *AddEffect(const char *name = "effect") {
    emb_effect_descriptor *e = Attach(nullptr, embDescriptorType_effect, name);
    // The graph set indices have to be stored before the init calls below, which receive only the
    // descriptor.
    e->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_effect);
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    EXPECT_TRUE(emb__init_effect_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    return e;
  }

  emb_effect_descriptor *AddEmitter(emb_effect_descriptor *parent, uint32_t emission_type = embEmissionType_point) {
    emb_effect_descriptor *e = Attach(parent, embDescriptorType_emitter, "emitter");
    e->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_emitter);
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    e->core.properties_index = emb__allocate_emitter_properties(library);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    e->core.particle_properties_index = emb__allocate_particle_properties(library);
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    Spawn(e)->emission_type = emission_type;
    return e;
  }

  // Here properties_index comes from the ribbon allocator, so these descriptors go with Ribbon()
  // rather than Props(). No particle properties are allocated for them.
  emb_effect_descriptor *AddRibbon(emb_effect_descriptor *parent, uint32_t emission_type = embEmissionType_point) {
    emb_effect_descriptor *e = Attach(parent, embDescriptorType_ribbon_emitter, "ribbon");
    e->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_ribbon_emitter);
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    e->core.properties_index = emb__allocate_ribbon_properties(library);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    EXPECT_TRUE(emb__init_ribbon_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    Spawn(e)->emission_type = emission_type;
    return e;
  }

  // A second call on the same descriptor replaces its path index.
  emb_emitter_path *AddPath(emb_effect_descriptor *d) {
    d->core.path_index = emb__add_emitter_path(library);
    return emb__get_descriptor_path(d);
  }

  uint32_t AddForce(emb_effect_descriptor *emitter, uint32_t kind, uint32_t space = 0) {
    emb_emitter_properties *p = Props(emitter);
    // The new force takes the slot at the old count: with two forces present it gets index 2 and
    // the count becomes 3.
    uint32_t k = p->force_count++;
    emb__apply_force_defaults(&p->forces[k], kind);
    // Kind and space are written after the defaults, so the defaults cannot overwrite them.
    p->forces[k].kind = kind;
    p->forces[k].space = space;
    return k;
  }

  emb_emitter_properties *Props(emb_effect_descriptor *d) { return emb__get_emitter_properties(d); }
  emb_spawn_controls *Spawn(emb_effect_descriptor *d) { return emb__get_spawn_controls(d); }
  emb_ribbon_properties *Ribbon(emb_effect_descriptor *d) { return emb__get_ribbon_properties(d); }
  emb_particle_properties *Particle(emb_effect_descriptor *d) { return emb__get_particle_properties(d); }
  void SetBillboard(emb_effect_descriptor *d, uint32_t option) {
    // Replaces the two lowest bits and keeps the rest: flags 13 with option 2 give 12 | 2 = 14. An
    // option above 3 would also set higher flags.
    Particle(d)->flags = (Particle(d)->flags & ~3u) | option;
  }

  // Selection as the library tree leaves it.
  void SelectEffect(emb_effect_descriptor *e) {
    editor->selection.current_effect.Set(e);
    editor->selection.selected_emitter.Clear();
    editor->selection.selected_ribbon.Clear();
  }
  void SelectEmitter(emb_effect_descriptor *effect, emb_effect_descriptor *emitter) {
    // This has to come first, because it clears both the emitter and the ribbon slot; afterwards
    // just one of them is filled, by type.
    SelectEffect(effect);
    if (emitter->type == embDescriptorType_ribbon_emitter)
      editor->selection.selected_ribbon.Set(emitter);
    else
      editor->selection.selected_emitter.Set(emitter);
  }

  // Runs an availability test the way the Properties window does.
  bool Test(emb_editor::PropertyAvailabilityTest test, emb_effect_descriptor *emitter,
            emb_emitter_path *path = nullptr) {
    // The path is not looked up from the emitter; a test that needs one passes the result of
    // AddPath.
    return test(editor.get(), nullptr, emitter, path);
  }

  // Gives null for a key the tables do not hold.
  const emb_editor::PropertyRow *Row(const char *key) {
    const emb_editor::PropertyLocation *location = emb_editor::FindPropertyLocation(*editor, key);
    return location ? emb_editor::PropertyRowAt(*editor, *location) : nullptr;
  }

  emb_effect_library *library = nullptr;
  std::unique_ptr<emb_editor::Editor> editor;

 private:
  // Raised before use, so the first id in each test is 1.
  uint64_t next_editor_id_ = 0;
};
