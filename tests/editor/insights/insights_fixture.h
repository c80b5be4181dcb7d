// Test fixture of the insights tests: a fresh runtime and library per test,
// descriptors built with the records and default graphs a new item gets, graph
// editing helpers, and a context whose note flags and hues the tests set.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "insights/insights.h"
#include "insights/insights_internal.h"
#include "library/library_internal.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"
#include "support/runtime_fixture.h"

// Owns all that a test builds, so that tests can create items, graphs and streams without freeing
// them. Items belong to the library, while streams, images and loose graphs are kept in the
// private lists and released in the order that TearDown and the destructors need.
class InsightsTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    library = emb_CreateLibrary();
    ASSERT_NE(library, nullptr);
    context.library = library;
    // The callbacks capture nothing and get the fixture back through this pointer.
    context.user = this;
    // The maps are read at the time of the call, so a test can change a hue or flag between two
    // builds. An item without an entry counts as 0.
    context.item_hue = [](void *user, const emb_effect_descriptor *d) {
      auto *self = static_cast<InsightsTest *>(user);
      auto it = self->hues.find(d);
      return it == self->hues.end() ? 0.0f : it->second;
    };
    context.effect_note_flags = [](void *user, const emb_effect_descriptor *d) {
      auto *self = static_cast<InsightsTest *>(user);
      auto it = self->effect_notes.find(d);
      return it == self->effect_notes.end() ? 0u : it->second;
    };
    context.emitter_note_flags = [](void *user, const emb_effect_descriptor *d) {
      auto *self = static_cast<InsightsTest *>(user);
      auto it = self->emitter_notes.find(d);
      return it == self->emitter_notes.end() ? 0u : it->second;
    };
    context.force_note_flags = [](void *user, const emb_effect_descriptor *d, uint32_t force) {
      auto *self = static_cast<InsightsTest *>(user);
      auto it = self->force_notes.find({d, force});
      return it == self->force_notes.end() ? 0u : it->second;
    };
  }
  void TearDown() override {
    for (emb_stream *s : streams_) s->Destroy();
    for (emb_stream *s : streams_) delete s;
    streams_.clear();
    graphs_.clear();
    // The images belong to the fixture, so the pointers are taken off the items while the items
    // still exist. The images themselves go later, with the fixture's members.
    for (emb_effect_descriptor *d : shaped_) d->shape = nullptr;
    emb_FreeLibrary(library);
    RuntimeTest::TearDown();
  }

  // ---- items ---------------------------------------------------------------

  emb_effect_descriptor *Attach(emb_effect_descriptor *parent, emb_descriptor_type type, const char *name) {
    // Builds the bare item and links it into the tree; the Add functions then fill in the records
    // its type needs.
    emb_effect_descriptor *d = emb_CreateEffectDescriptor(type);
    EXPECT_NE(d, nullptr);
    d->name.Set(name);
    d->library = library;
    d->uid = uint32_t(++library->next_uid);
    if (parent) {
      parent->children.push_back(d);
      d->parent = parent;
      // Must follow the push, so that the new child is part of the renumbering.
      emb__reindex_children(parent);
    } else {
      library->roots.push_back(d);
      emb__reindex_library(library);
    }
    // Brings the paths up to date after each item, so a link such as Fx/One can be resolved as
    // soon as the item is there.
    emb__update_library_path_index(library);
    return d;
  }

  emb_effect_descriptor *AddFolder(const char *name) { return Attach(nullptr, embDescriptorType_folder, name); }

  emb_effect_descriptor *AddEffect(const char *name, emb_effect_descriptor *parent = nullptr) {
    emb_effect_descriptor *e = Attach(parent, embDescriptorType_effect, name);
    // The graph sets have to be allocated before the init calls below, which fill the sets that
    // these indices point to.
    e->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_effect);
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    EXPECT_TRUE(emb__init_effect_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    return e;
  }

  emb_effect_descriptor *AddEmitter(emb_effect_descriptor *parent, const char *name) {
    emb_effect_descriptor *e = Attach(parent, embDescriptorType_emitter, name);
    e->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_emitter);
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    e->core.properties_index = emb__allocate_emitter_properties(library);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    e->core.particle_properties_index = emb__allocate_particle_properties(library);
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    // Centres the image handle, which the sprite test then changes for one axis.
    Particle(e)->image_handle_x = Particle(e)->image_handle_y = 0.5f;
    return e;
  }

  emb_effect_descriptor *AddRibbon(emb_effect_descriptor *parent, const char *name) {
    emb_effect_descriptor *e = Attach(parent, embDescriptorType_ribbon_emitter, name);
    e->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_ribbon_emitter);
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    // The index refers to the ribbon properties and no particle properties are allocated, so Props
    // and Particle must not be used on a ribbon; Ribbon takes their place.
    e->core.properties_index = emb__allocate_ribbon_properties(library);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    EXPECT_TRUE(emb__init_ribbon_graphs(e, true));
    Ribbon(e)->ribbon_segment_count = 128;  // what the editor gives a new ribbon
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    return e;
  }

  uint32_t AddForce(emb_effect_descriptor *emitter, uint32_t kind) {
    emb_emitter_properties *p = Props(emitter);
    uint32_t k = p->force_count++;
    // The defaults go in first, so that the kind and the enabled flag written after them hold
    // whatever the defaults contain.
    emb__apply_force_defaults(&p->forces[k], kind);
    p->forces[k].kind = kind;
    p->forces[k].flags |= embForceFlag_enabled;
    return k;
  }

  emb_emitter_path *AddPath(emb_effect_descriptor *d) {
    d->core.path_index = emb__add_emitter_path(library);
    return emb__get_descriptor_path(d);
  }

  // For emitters only: the index is looked up in the list of emitter properties, and a ribbon's
  // index belongs to another one.
  emb_emitter_properties *Props(emb_effect_descriptor *d) {
    return library->emitter_properties.at(d->core.properties_index);
  }
  emb_ribbon_properties *Ribbon(emb_effect_descriptor *d) { return emb__get_ribbon_properties(d); }
  emb_spawn_controls *Spawn(emb_effect_descriptor *d) { return emb__get_spawn_controls(d); }
  emb_particle_properties *Particle(emb_effect_descriptor *d) {
    return library->particle_properties.at(d->core.particle_properties_index);
  }

  // Gives the item a test-owned image (taken off again before the library is freed).
  void SetImage(emb_effect_descriptor *d, const char *name, float frames) {
    // Held by unique_ptr, so the address given to the item stays valid when the list grows.
    images_.emplace_back(new emb_image_data{});
    images_.back()->file_name.Set(name);
    images_.back()->frame_count = frames;
    d->shape = images_.back().get();
    shaped_.push_back(d);
  }

  // ---- graphs ----------------------------------------------------------------

  emb_graph *Graph(emb_effect_descriptor *d, uint32_t position) {
    return const_cast<emb_graph *>(emb_editor::DescriptorGraph(d, position));
  }
  emb_graph *Transform(emb_effect_descriptor *d, uint32_t position) {
    return const_cast<emb_graph *>(emb_editor::DescriptorTransformGraph(d, position));
  }

  // Replaces the graph's nodes by (frame i, values[i]) with flat handles.
  static void SetNodes(emb_graph *graph, std::vector<float> values, float step = 1.0f) {
    // The assertions return from the function, which is why it has to be void; after a failure the
    // test itself runs on.
    ASSERT_NE(graph, nullptr);
    // The old nodes must go first, as a library graph already has its default nodes and the new
    // ones would be added behind them.
    emb__remove_graph_nodes(graph);
    for (size_t i = 0; i < values.size(); ++i) {
      emb_graph_node node = {};
      // Values {50, 0} with a step of 2000 give nodes at frames 0 and 2000; the default step of 1
      // gives 0, 1, 2 and so on.
      node.frame = float(i) * step;
      node.value = values[i];
      // Both handles sit on the node itself, so they don't bend the curve.
      node.left_x = node.right_x = node.frame;
      node.left_y = node.right_y = values[i];
      node.index = uint32_t(i);
      node.id = uint32_t(i);
      ASSERT_NE(graph->nodes.push_back(node), nullptr);
    }
  }

  // A stand-alone graph for the phrase builders, freed at the end of the test.
  emb_graph *MakeGraph(std::vector<float> values, float step = 1.0f) {
    graphs_.emplace_back(new emb_graph{});
    emb_graph *g = graphs_.back().get();
    emb__init_graph(g, emb_graph_node_bucket_size);
    g->easing_type = embEasingType_linear;  // as a library graph starts
    SetNodes(g, values, step);
    return g;
  }

  // ---- output ----------------------------------------------------------------

  emb_stream *NewStream() {
    streams_.push_back(new emb_stream{});
    return streams_.back();
  }
  static std::string Text(const emb_stream *s) {
    // A stream that was never written has no data and gives an empty string, which lets tests
    // compare it without a check of their own.
    return s->data && s->size > 0 ? std::string(s->data, size_t(emb_editor::StreamTextLength(s))) : std::string();
  }
  std::string Build(const emb_effect_descriptor *d) {
    // The stream lives until TearDown, but the caller gets a copy of the text and need not care
    // about it.
    emb_stream *s = NewStream();
    emb_editor::BuildInsights(context, s, d);
    return Text(s);
  }

  // Frees the nodes of a graph before the graph itself. The unique_ptr alone would delete only the
  // struct.
  struct GraphHolder {
    std::unique_ptr<emb_graph> graph;
    explicit GraphHolder(emb_graph *g) : graph(g) {}
    // A moved-from holder is left with a null pointer, so its destructor skips the free and the
    // nodes are released once, even when the vector moves its holders to grow.
    GraphHolder(GraphHolder &&) = default;
    ~GraphHolder() {
      if (graph) emb__free_graph(graph.get());
    }
    emb_graph *get() { return graph.get(); }
  };

  emb_effect_library *library = nullptr;
  emb_editor::InsightsContext context;
  std::map<const emb_effect_descriptor *, float> hues;
  std::map<const emb_effect_descriptor *, uint32_t> effect_notes;
  std::map<const emb_effect_descriptor *, uint32_t> emitter_notes;
  // Keyed by the item and the slot that AddForce returned.
  std::map<std::pair<const emb_effect_descriptor *, uint32_t>, uint32_t> force_notes;

 private:
  std::vector<emb_stream *> streams_;
  std::vector<GraphHolder> graphs_;
  std::vector<std::unique_ptr<emb_image_data>> images_;
  // Items that were given an image, remembered so that TearDown can clear their shape. The
  // pointers don't own the items.
  std::vector<emb_effect_descriptor *> shaped_;
};
