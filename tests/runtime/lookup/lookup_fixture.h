// Fixture of the lookup-data, colour-ramp and derived-state tests: the
// library fixture's fresh runtime context per test, plus emitters whose graph
// sets carry the graph types of the real set layouts, and helpers to give
// graphs nodes and to read ramp texels back.
#pragma once

#include "runtime/library/library_fixture.h"

#include <cmath>
#include <initializer_list>

#include "lookup/lookup_internal.h"

class LookupTest : public LibraryTest {
 public:
  // Graph types by position of a particle emitter's set (58) and a ribbon
  // emitter's set (41).
  static uint32_t EmitterGraphType(uint32_t position) {
    static const uint32_t kTail[] = {53, 55, 56, 57, 52, 58, 59, 60, 61, 63, 64, 65,
                                     66, 67, 68, 69, 70, 71, 72, 90, 91, 92, 93};
    return position <= 34 ? position + 17 : kTail[position - 35];
  }
  static uint32_t RibbonGraphType(uint32_t position) {
    static const uint32_t kHead[] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 36, 37, 39,
                                     48, 49, 50, 51, 55, 56, 57, 58, 52, 60, 62, 73, 74};
    return position < 26 ? kHead[position] : position - 26 + 75;
  }

  // A set of the owner kind with the layout's graph types and no nodes.
  static uint32_t AddTypedSet(emb_effect_library *library, uint32_t kind) {
    const uint32_t count = kind == embGraphSetKind_emitter ? 58 : kind == embGraphSetKind_ribbon_emitter ? 41 : 17;
    const uint32_t index = AddGraphSet(library, kind, count, 0);
    emb_graph_set &set = library->graph_sets.data[index];
    for (uint32_t p = 0; p < count; ++p) {
      set.graphs.data[p].type = kind == embGraphSetKind_emitter          ? EmitterGraphType(p)
                                : kind == embGraphSetKind_ribbon_emitter ? RibbonGraphType(p)
                                                                         : p;
    }
    return index;
  }

  // A particle emitter with a typed graph set, emitter properties, spawn
  // controls and particle properties.
  static emb_effect_descriptor *AddEmitter(emb_effect_descriptor *parent, const char *name) {
    emb_effect_library *library = parent->library;
    emb_effect_descriptor *e = AddChild(parent, embDescriptorType_emitter, name);
    e->core.graph_set_index = AddTypedSet(library, embGraphSetKind_emitter);
    e->core.properties_index = AddEmitterProperties(library, 0);
    e->core.spawn_controls_index = AddSpawnControls(library);
    e->core.particle_properties_index = AddParticleProperties(library);
    return e;
  }
  static emb_effect_descriptor *AddRibbon(emb_effect_descriptor *parent, const char *name) {
    emb_effect_library *library = parent->library;
    emb_effect_descriptor *r = AddChild(parent, embDescriptorType_ribbon_emitter, name);
    r->core.graph_set_index = AddTypedSet(library, embGraphSetKind_ribbon_emitter);
    r->core.properties_index = AddRibbonProperties(library);
    r->core.spawn_controls_index = AddSpawnControls(library);
    return r;
  }
  static emb_effect_descriptor *AddEffect(emb_effect_library *library, const char *name) {
    emb_effect_descriptor *e = AddRoot(library, embDescriptorType_effect, name);
    e->core.graph_set_index = AddTypedSet(library, embGraphSetKind_effect);
    return e;
  }

  static emb_graph_set &SetOf(const emb_effect_descriptor *d) {
    return d->library->graph_sets.data[d->core.graph_set_index];
  }
  static emb_graph &GraphOf(const emb_effect_descriptor *d, uint32_t position) {
    return SetOf(d).graphs.data[position];
  }

  struct Node {
    float frame, value;
  };
  // Replaces the graph's nodes by straight-line nodes (handles on the thirds
  // of their segments, so Bezier sampling gives the straight lines too).
  static void SetNodes(emb_graph *graph, std::initializer_list<Node> nodes) {
    emb__remove_graph_nodes(graph);
    const Node *list = nodes.begin();
    const uint32_t count = uint32_t(nodes.size());
    for (uint32_t n = 0; n < count; ++n) {
      emb_graph_node node = {};
      node.frame = list[n].frame;
      node.value = list[n].value;
      node.left_x = node.right_x = node.frame;
      node.left_y = node.right_y = node.value;
      if (n > 0) {
        node.left_x = list[n].frame - (list[n].frame - list[n - 1].frame) / 3.0f;
        node.left_y = list[n].value - (list[n].value - list[n - 1].value) / 3.0f;
      }
      if (n + 1 < count) {
        node.right_x = list[n].frame + (list[n + 1].frame - list[n].frame) / 3.0f;
        node.right_y = list[n].value + (list[n + 1].value - list[n].value) / 3.0f;
      }
      node.index = n;
      node.id = uint32_t(graph->next_node_id++);
      ASSERT_NE(graph->nodes.push_back(node), nullptr);
    }
  }
  static void SetConstant(emb_graph *graph, float value) { SetNodes(graph, {{0.0f, value}}); }

  // ---- half floats ------------------------------------------------------

  static float HalfToFloat(uint16_t h) {
    const float sign = (h & 0x8000) ? -1.0f : 1.0f;
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    if (exponent == 0) return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
    return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
  }

  struct Texel {
    float r, g, b, a;
  };
  // Texel k of the row a slot word names.
  static Texel TexelAt(const emb_effect_library *library, uint32_t slot, uint32_t k) {
    const void *row = emb__color_ramp_row(&library->color_ramps, slot & 0x7FFFFFFFu);
    EXPECT_NE(row, nullptr);
    if (!row) return {NAN, NAN, NAN, NAN};
    uint16_t h[4];
    std::memcpy(h, static_cast<const uint8_t *>(row) + k * 8, sizeof h);
    return {HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]), HalfToFloat(h[3])};
  }
  static Texel TexelIn(const emb_color_ramp &page, uint32_t row, uint32_t k) {
    uint16_t h[4];
    std::memcpy(h, static_cast<const uint8_t *>(page.data) + row * page.row_pitch + k * 8, sizeof h);
    return {HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]), HalfToFloat(h[3])};
  }
};
