// Graph sets: the layouts of the five set kinds, setting sets up, default
// nodes, filling in the graphs a load left empty, and the forces of a particle
// emitter as far as their graph sets go.
//
// Set-up (emb__init_*_graphs) gives every position of a set its value range
// class and graph type; the library text reader runs it without nodes before
// it reads node lines, the editor's "New Effect" with nodes for a new effect
// and its transform. After a load emb__init_missing_graphs gives default nodes
// to every graph that is still empty. Like the rest of the library data model
// nothing here takes a lock.
#pragma once

#include <cstdint>

#include "emberloom/library.h"

// ---------------------------------------------------------------------------
// Layouts

// One position of a set layout.
struct emb_graph_layout_entry {
  uint32_t type;  // emb_graph_type stored at the position
  uint32_t setup_class;  // value range class that set-up gives the graph
  uint32_t default_class;  // class the graph ends with when it receives default nodes
  float default_value;  // start value of the default nodes
};

// The layout of a set kind (emb_graph_set_kind) and its graph count, or null
// and 0 for a kind without one.
const emb_graph_layout_entry *emb__get_graph_set_layout(uint32_t owner_kind, uint32_t *count);

// ---------------------------------------------------------------------------
// Default nodes

// The one place that gives a graph defaults. The easing type becomes Linear,
// every node is removed and the class is stored; with make_nodes the class's
// default nodes follow, clamped to that class:
//   class 22      (0, 0), then (1, 1) with the curve flag, left handle (0, 1),
//                 right handle (1, 1), curved; the start value is ignored
//   28 and 39     (0, 0) and (1, 1); the start value is ignored
//   34, 36 to 38  (0, v) and (1, v)
//   35            a hump: (0, 0) and (1, 0), both curve and curved, with inner
//                 handles at value 4/3, peaking at exactly 1 half-way; the
//                 graph's Bezier flag is set
//   every other   (0, v)
// Last, the graph is put in the form its type asks for (emb__update_graph_easing):
// easing graphs (55..93, 100) in two-node form, every other graph gets the
// multi-node flag and the Linear easing type. False when node storage ran out
// (the graph then holds the nodes that could be stored).
bool emb__reset_graph(emb_graph *graph, float start_value, uint32_t value_range_class, bool make_nodes);

// The curve editor's reset: removes every node and, with make_nodes, makes the
// default nodes of the class as above, except that class 28 gets the single
// node (0, v). Neither the class, the easing type nor the flags are changed
// (only the class-35 hump sets the Bezier flag); the graph's own class clamps
// the nodes. False when node storage ran out.
bool emb__reset_graph_nodes(emb_graph *graph, float start_value, uint32_t value_range_class, bool make_nodes);

// ---------------------------------------------------------------------------
// Set-up

// Sets up every position of a set with the layout of the kind: emb__reset_graph
// with the position's set-up class and default value, then the graph type is
// stored (so the reset's last step still sees the graph's previous type: in a
// new set every graph gets the multi-node flag and the Linear easing type, and
// easing graphs are converted later). False when the kind has no layout, the
// set has fewer graphs than the layout, or node storage ran out.
bool emb__init_set_graphs(emb_graph_set *set, uint32_t owner_kind, bool make_nodes);

// emb__init_set_graphs on the descriptor's main set (effect, particle emitter
// or ribbon emitter layout) or on its transform set. False when the descriptor
// is not one of that type, has no library or no such set.
bool emb__init_effect_graphs(emb_effect_descriptor *effect, bool make_nodes);
bool emb__init_emitter_graphs(emb_effect_descriptor *emitter, bool make_nodes);
bool emb__init_ribbon_graphs(emb_effect_descriptor *ribbon, bool make_nodes);
bool emb__init_transform_graphs(emb_effect_descriptor *descriptor, bool make_nodes);

// Sets up the graph of force graph set set_index: "force_wave" (type 100),
// class 21, easing type Constant, Bezier and oscillator flags cleared; with
// make_nodes the nodes (0, 1) and (1, 1), both curved, in two-node form with
// its four-lane constants. Nothing when the library has no such set.
void emb__init_force_graph(emb_effect_library *library, uint32_t set_index, bool make_nodes);

// After a load: default nodes for every graph of the descriptor that has none
// (main set by the descriptor's type with each position's final class,
// transform set, and each force of a particle emitter whose graph set exists,
// as emb__init_force_graph with nodes). Folders have no graphs. False when node
// storage ran out.
bool emb__init_missing_graphs(emb_effect_descriptor *descriptor);

// ---------------------------------------------------------------------------
// Forces of a particle emitter

// Force slot n of the emitter (n = 0..7). While n is at or beyond the force
// count a Wind force is added (emb__add_force) and its graph set up without
// nodes, for the node lines that follow. properties is the emitter's own
// emitter-properties record (null takes it from the descriptor). Null when n
// is above 7, the descriptor is not a particle emitter with that record, or a
// force could not be added (the forces added before stay).
emb_force *emb__get_force(emb_effect_descriptor *emitter, emb_emitter_properties *properties, uint32_t n);

// Releases the graph set of every force of a particle emitter, resets all
// eight force slots (emb__reset_force) and sets the force count to 0. Nothing
// for other descriptors.
void emb__clear_emitter_forces(emb_effect_descriptor *emitter);
