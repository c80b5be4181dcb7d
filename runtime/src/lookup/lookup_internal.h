// Internal view of the lookup data, the colour ramps and the derived state of
// emitters: what the loaders call once after a load, and what the editor
// calls after the edits that change derived values. Nothing is recomputed
// lazily: derived values are stale after an edit until the matching call runs.
//
// None of these take locks; run them only while no stage update reads the
// library (after a load, or on the editor's thread between updates).
#pragma once

#include <cstdint>

#include "emberloom/lookup.h"
#include "library/library_internal.h"

// ---------------------------------------------------------------------------
// Colour-ramp slot words

inline constexpr uint32_t emb_color_ramp_owned_bit = 0x80000000u;

// Page of a slot word (bits 16 to 30) and row within the page (bits 0 to 7).
constexpr uint32_t emb__color_ramp_slot_page(uint32_t slot) { return (slot >> 16) & 0x7FFFu; }
constexpr uint32_t emb__color_ramp_slot_row(uint32_t slot) { return slot & 0xFFu; }
// The slot word of ramp row n (counted from 0 in order of allocation), owner
// bit clear.
constexpr uint32_t emb__color_ramp_slot_of_row(uint32_t n) { return ((n >> 8) & 0x7FFFu) << 16 | (n & 0xFFu); }
// The colour ramp id that particle properties hold: (page << 8) | row.
constexpr uint32_t emb__color_ramp_id_of_slot(uint32_t slot) {
  return emb__color_ramp_slot_page(slot) << 8 | emb__color_ramp_slot_row(slot);
}

// Positions of the graphs a ramp is built from, by owner kind of the set.
inline constexpr uint32_t emb_emitter_ramp_positions[5] = {31, 32, 33, 34, 39};  // red, green, blue, alpha, brightness
inline constexpr uint32_t emb_ribbon_ramp_positions[5] = {13, 14, 15, 16, 21};

// Colour interpolation modes ("color_interpolation_mode"); any other value
// builds as Linear SRGB.
enum : uint32_t {
  embColorInterpolation_linear_srgb = 0,  // "Linear SRGB": straight lines between the stored values
  embColorInterpolation_oklch = 1,  // "OKLCH": blended in Oklab between key times
  embColorInterpolation_hsl = 2,  // "HSL": blended in HSL, hue along the shorter arc
  embColorInterpolation_linear_rgb = 3,  // "Linear RGB": straight lines in linear light
};

// Key times of the Oklab and HSL modes closer than this count as one key.
inline constexpr float emb_color_ramp_key_epsilon = 0.0001f;
// At most this many key times are used; later distinct ones are ignored.
inline constexpr uint32_t emb_color_ramp_max_keys = 256;

// ---------------------------------------------------------------------------
// Colour ramps

// Writes one ramp row of a particle or ribbon emitter's set (other sets are
// left alone): texels 0 to 254 sample the colour graphs at t = k / 256 in the
// set's interpolation mode, times the brightness graph, with the alpha graph;
// texel 255 holds the graphs' last values. Texels are half floats (RGBA).
// Missing graphs count as empty. Usable as the colour-ramp page store's writer.
void emb__build_color_ramp(emb_graph_set *set, emb_color_ramp *ramp, uint32_t row);

// XXH64 (seed 0) of the set's interpolation mode, its colour node frames and
// values and the alpha and brightness graphs' flags and nodes: sets with equal
// hashes can share a ramp row.
uint64_t emb__hash_color_graphs(const emb_graph_set *set);

// Frees every ramp page and rebuilds the ramps of every particle and ribbon
// emitter set, equal colour graphs sharing one row (owner bit clear); the ramp
// map, the release list and the per-page versions are rebuilt and the colour
// ramp version advances. False when memory ran out: sets that got no row then
// have slot word 0 (row 0).
bool emb__rebuild_color_ramps(emb_effect_library *library);

// Gives the set a row of its own and fills it: refills the row it owns, else
// takes a released row (last released first) or a new one and stores it with
// the owner bit. The colour ramp version advances and the row's page version
// is stamped with it. True when a row was newly taken; false also when memory
// ran out (the set then keeps its slot word).
bool emb__update_graph_set_color_ramp(emb_effect_library *library, emb_graph_set *set);
// The same for the library's set with that index (false for a bad index).
bool emb__update_graphset_lookup(emb_effect_library *library, uint32_t set_index);
// emb__update_graph_set_color_ramp for the main set of every particle and
// ribbon emitter child of an effect. False for other descriptors and effects
// without children; true when any row was newly taken.
bool emb__refresh_descriptor_color_ramps(emb_effect_descriptor *effect);

// ---------------------------------------------------------------------------
// Global lookup data

// The easing record of one graph.
emb_easing_lookup_record *emb__get_easing_lookup_record(emb_easing_lookup_record *out, const emb_graph *graph);

// Rebuilds the whole table from every live library (roots, then template
// effects), handing out packed lookup slots; the version advances. False when
// memory ran out (the table then ends with the last emitter that fitted).
bool emb__update_global_lookup_data();
// Rewrites one particle or ribbon emitter's records in place (the version
// advances), or rebuilds the whole table when its slot lies outside it.
bool emb__update_emitter_lookup_data(emb_effect_descriptor *descriptor);

// Lookup slots queued for release by freed descriptors (the runtime's list;
// cleared by every rebuild, which hands out all slots anew).
const emb_vector<uint32_t> *emb__released_lookup_slots();

// ---------------------------------------------------------------------------
// Derived state after load and edit

// After a load: every graph refreshed (easing data, oscillator lanes), colour
// ramps rebuilt and every emitter's GPU indexes refreshed. False when the
// ramps could not all be built.
bool emb__prepare_library_after_load(emb_effect_library *library);

// Colour ramp id and shape index of every emitter of the library's roots and
// template effects.
void emb__refresh_library_gpu_indexes(emb_effect_library *library);
// The same for the direct emitter children of an effect.
void emb__update_effect_gpu_indexes(emb_effect_descriptor *effect);
// The same for one particle emitter with particle properties (others: nothing).
void emb__update_emitter_gpu_indexes(emb_effect_descriptor *descriptor);
// Stores the first GPU shape of the emitter's image (0 without one) in its
// particle properties; the properties version advances.
void emb__update_emitter_shape_index(emb_effect_descriptor *descriptor);

// Control flags of a particle emitter (embControlFlag_*), after applying the
// limits of GPU emitters and of Other Emitter emission. Returns the flags (0
// for other descriptors, which are left alone).
uint32_t emb__update_emitter_flags(emb_effect_descriptor *descriptor);
// Stores and returns the emitter's maximum particle life (ms).
float emb__update_emitter_max_life(emb_effect_descriptor *descriptor);
// Clears "spawn_location_source" on every child of the effect, then sets it on
// each descriptor that an Other Emitter or Spawn on Ribbon child spawns from.
void emb__update_paired_emitters(emb_effect_descriptor *effect);

// Appends every root of the library, then the copied effect of every template
// that has one. False when the vector could not grow.
bool emb__collect_library_effects(emb_effect_library *library, emb_vector<emb_effect_descriptor *> *out);

// The subtree below d, depth-first and recursively: the walk of what did not
// fit on the stack of emb__visit_descriptor_trees.
template <typename Visit>
void emb__visit_subtree(emb_effect_descriptor *d, Visit &visit) {
  visit(d);
  for (emb_effect_descriptor *child : d->children)
    if (emb__is_descriptor(child)) emb__visit_subtree(child, visit);
}

// Visits every live descriptor of the listed trees depth-first from an
// explicit stack: the listed descriptors and each descriptor's children are
// pushed in order, the last pushed is visited first. Should the stack not
// grow, the subtree that did not fit is visited recursively instead.
template <typename Visit>
void emb__visit_descriptor_trees(emb_effect_descriptor *const *list, uint32_t count, Visit visit) {
  emb_vector<emb_effect_descriptor *> stack = {};
  for (uint32_t i = 0; i < count; ++i) {
    if (!emb__is_descriptor(list[i])) continue;
    if (!stack.push_back(list[i])) emb__visit_subtree(list[i], visit);
  }
  while (stack.size) {
    emb_effect_descriptor *d = stack.back();
    stack.pop_back();
    visit(d);
    for (emb_effect_descriptor *child : d->children) {
      if (!emb__is_descriptor(child)) continue;
      if (!stack.push_back(child)) emb__visit_subtree(child, visit);
    }
  }
  stack.free();
}

// Every live descriptor of the library's roots and of its templates' effects
// (see emb__collect_library_effects); the roots' trees alone when memory ran
// out for that list.
template <typename Visit>
void emb__visit_library_descriptors(emb_effect_library *library, Visit visit) {
  emb_vector<emb_effect_descriptor *> list = {};
  if (emb__collect_library_effects(library, &list)) {
    emb__visit_descriptor_trees(list.data, list.size, visit);
  } else {
    emb__visit_descriptor_trees(library->roots.data, library->roots.size, visit);
  }
  list.free();
}

// Control flags (emb_effect_descriptor::control_flags).
enum : uint32_t {
  embControlFlag_noise_simplex = 0x1,
  embControlFlag_noise_curl = 0x2,
  embControlFlag_noise_white = 0x4,
  embControlFlag_path = 0x10,
  embControlFlag_path_rotation = 0x20,
  embControlFlag_edge_traversal = 0x40,
  embControlFlag_edge_kill = 0x80,
  embControlFlag_edge_loop = 0x100,
  embControlFlag_stretch = 0x200,
  embControlFlag_spawn_on_ribbon = 0x400,
  embControlFlag_spin_3d = 0x800,
  embControlFlag_spin_roll = 0x1000,
  embControlFlag_path_trajectory = 0x2000,
  embControlFlag_line_static = 0x4000,
  embControlFlag_line_moving = 0x8000,
  embControlFlag_noise_value = 0x10000,
  embControlFlag_forces = 0x20000,
};
// Any noise or motion randomness kind.
inline constexpr uint32_t embControlFlag_noise_kinds =
    embControlFlag_noise_simplex | embControlFlag_noise_curl | embControlFlag_noise_white | embControlFlag_noise_value;

// ---------------------------------------------------------------------------
// Provided by other areas

// The copied effect of a template, or null when it has none (defined with the
// templates, beside library loading).
emb_effect_descriptor *emb__effect_template_descriptor(const emb_effect_template *effect_template);
