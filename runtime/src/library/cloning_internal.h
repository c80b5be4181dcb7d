// Internal view of cloning and record copying, and of the effect timing and
// capacity estimates.
//
// Cloning. A clone is made into a fresh descriptor of the source's type and
// filled from the source: byte copy first (name, path, flags, settings),
// then every record the descriptor names is taken afresh in the target
// library and filled from the source's. Children follow in order, attached to
// the clone with the editing operations (fresh uids); folder children are
// not cloned. The root of a clone is left unattached: uid 0, no position, and
// the caller attaches it (emb__add_library_effect, emb__add_emitter_to_effect,
// ...) and refreshes what depends on it (lookup data, paired-emitter marks).
//
// A clone into another library gets, whatever the options say, its own graph
// sets, its own copy of the source's preview camera and sprite-data settings
// (none when the source has none), its spawn map copied into the target when
// the target lacks it, a colour ramp row of the target (shared with an equal
// ramp already there) and the target's image with the same hash as its image
// binding (none when the target does not hold it: emb__update_library_shapes
// rebinds it once the image is there). Nothing of the clone refers to the
// source library afterwards, so the source may be freed first.
//
// Failures: the clone operations return null when the source is not a
// descriptor, the target not a library or the descriptor could not be
// created. A record that cannot be had when memory runs out is left out of
// the clone (its index EMB_NO_INDEX) rather than shared with the source; a
// child that cannot be attached is freed. The clone is then incomplete but
// consistent, and freeing it releases exactly what it took.
//
// Nothing here takes a lock: edit libraries only while no stage update reads
// them.
#pragma once

#include <cstdint>

#include "emberloom/library.h"

// ---------------------------------------------------------------------------
// Cloning descriptor trees

// A new descriptor of the source's type cloned from the source into the
// target library (emb__clone_descriptor) with its children attached to it;
// the clone itself is not attached. Null on failure (see above).
emb_effect_descriptor *emb__clone_effect_simple(emb_effect_descriptor *source, emb_effect_library *target,
                                                uint32_t flags);
// As emb__clone_effect_simple, then the clone's Other Emitter and Spawn on
// Ribbon children are pointed at the clone's own siblings
// (emb__relink_paired_emitters). The clone's root path is made unique and
// indexed in the target's path index for that.
emb_effect_descriptor *emb__clone_effect_relink(emb_effect_descriptor *source, emb_effect_library *target,
                                                uint32_t flags);

// Clones source into destination, a fresh descriptor of the source's type
// (its own children storage is released first), in the target library with
// the options (emb_clone_flags). The destination's parent stays the source's
// parent when the target is the source's library (so that derived values see
// the same effect above), and is cleared when it is another library.
void emb__clone_descriptor(emb_effect_descriptor *source, emb_effect_descriptor *destination,
                           emb_effect_library *target, uint32_t flags);

// One link of an emitter to the sibling it spawns from.
struct emb_paired_emitter {
  emb_effect_descriptor *emitter;  // Other Emitter or Spawn on Ribbon child
  emb_effect_descriptor *paired;  // the descriptor its paired emitter hash names
};

// For an effect: every child whose spawn controls have emission type 7 or 8,
// a paired emitter hash that is not 0 and that the library's path index
// holds, as (child, indexed descriptor). Nothing for other descriptors.
// False when the vector could not grow.
bool emb__collect_paired_emitters(emb_effect_descriptor *effect, emb_vector<emb_paired_emitter> *pairs);

// Points the clone's children at the clone's own siblings: for each pair of
// the source (emb__collect_paired_emitters) whose paired descriptor is a
// child of the source, the clone's child at the emitter's position gets the
// path hash of the clone's child at the paired descriptor's position. Before
// that the clone's root path is made unique (emb__make_root_path_unique) and
// its children reindexed. Nothing when the source has no pairs.
void emb__relink_paired_emitters(emb_effect_descriptor *source, emb_effect_descriptor *clone);

// ---------------------------------------------------------------------------
// Record clones (also used by the edit history to snapshot single records):
// a slot of the kind taken in the target library (emb__allocate_*), the
// source record copied into it; the new index, or EMB_NO_INDEX when the
// source index names no record or memory ran out (the target then keeps no
// half-made record).

uint32_t emb__clone_spawn_controls(emb_effect_library *source_library, uint32_t index, emb_effect_library *target);
// Every force below the force count that has a graph set gets a new graph
// set of the same kind in the target, copied from the source's (a force
// whose set could not be had has none); slots at and above the count have
// none.
uint32_t emb__clone_emitter_properties(emb_effect_library *source_library, uint32_t index, emb_effect_library *target);
uint32_t emb__clone_ribbon_properties(emb_effect_library *source_library, uint32_t index, emb_effect_library *target);
uint32_t emb__clone_particle_properties(emb_effect_library *source_library, uint32_t index, emb_effect_library *target);
// A new graph set of the source set's kind in the target, copied from it
// (emb__copy_graph_set).
uint32_t emb__clone_graph_set(emb_effect_library *source_library, uint32_t index, emb_effect_library *target);
// A new emitter path in the target with the source path's settings and
// nodes (emb__copy_path), prepared for sampling (emb__build_path_nodes).
uint32_t emb__clone_emitter_path(emb_effect_library *source_library, uint32_t index, emb_effect_library *target);

// ---------------------------------------------------------------------------
// Record copies within one library

// Copies the source's forces over the destination's: destination slots at
// and above the source's force count lose their graph sets and are reset
// (zero, no graph set, flags 1, direction (1, 0, 0)); each slot below the
// count gets the source slot's 22 words, and then a graph set of its own
// holding a copy of the source's (the destination's previous set is reused,
// else a force set of kind 4 is taken), or none when the source slot has
// none. The destination's force count becomes the source's. False when a
// graph set could not be had (that slot then has none).
bool emb__copy_forces(emb_effect_library *library, const emb_emitter_properties *source,
                      emb_emitter_properties *destination);
// emb__copy_forces, then every other word of the record.
bool emb__copy_emitter_properties(emb_effect_library *library, const emb_emitter_properties *source,
                                  emb_emitter_properties *destination);

// ---------------------------------------------------------------------------
// Graphs, graph sets, paths and buffers

// Replaces the destination's nodes with copies of the source's, in order
// (the destination's node buckets are kept, emptied), then copies the next
// node id, the oscillator settings and type, the easing type and the four-lane
// constants. With copy_type the value range class, the graph type and all
// graph flags are copied too; without it the destination keeps them, except
// the Bezier (bit 0) and oscillator (bit 1) flags, which always come from the
// source. Nothing when source and destination are the same graph. False when
// node storage ran out (the destination then holds the nodes that fitted).
bool emb__copy_graph(const emb_graph *source, emb_graph *destination, bool copy_type);

// Nothing when both are the same set; else every graph (up to the shorter
// set's count) as emb__copy_graph with copy_type, then the colour
// interpolation mode and the settings word. The ramp slot word is not copied.
bool emb__copy_graph_set(const emb_graph_set *source, emb_graph_set *destination);

// Replaces the nodes of the destination's three colour graphs ("overtime_red",
// "overtime_green", "overtime_blue": positions 31 to 33 in a particle
// emitter's set, 13 to 15 in the others, chosen by each descriptor type) with
// copies of the source's. Only nodes are copied; the destination's next node
// id is raised past the copied ids.
bool emb__copy_color_graphs(const emb_graph_set *source, emb_graph_set *destination, uint32_t source_type,
                            uint32_t destination_type);
// The same for three arbitrary graphs; a null graph on either side is skipped.
bool emb__copy_three_graphs(const emb_graph *const source[3], emb_graph *const destination[3]);

// Copies every setting of the path (the fields before its node list) and
// replaces its node list with a copy of the source's; the derived arrays
// (length table, sampling points) and the generation word are not touched.
bool emb__copy_path(const emb_emitter_path *source, emb_emitter_path *destination);

// Copies a structure-of-arrays buffer's description (sizes, counts,
// capacity, block size, alignment, spare count, owner and data pointers) and
// its stream list into fresh storage of at least 8 entries. No data is
// allocated: the destination describes the source's data block, which stays
// the source's to free. The destination's old stream list is released; its
// old data block is not (free it first when it owns one). False when the
// stream list could not be allocated (the destination is then unchanged).
bool emb__copy_soa_layout(emb_soa_buffer *destination, const emb_soa_buffer *source);

// Byte buffers (a growable array of bytes with 16-byte aligned storage, like a
// library's file path). Setting one: when its capacity is below the length its
// storage is replaced by a zeroed 16-byte aligned block of the length; the
// bytes are copied and the size becomes the length. The bytes may lie inside
// the destination. False when the block could not be allocated (the buffer is
// then unchanged).
bool emb__set_byte_buffer(emb_vector<char> *destination, const void *bytes, uint32_t length);
bool emb__set_byte_buffer(emb_vector<uint8_t> *destination, const void *bytes, uint32_t length);
bool emb__copy_byte_buffer(emb_vector<char> *destination, const emb_vector<char> *source);
bool emb__copy_byte_buffer(emb_vector<uint8_t> *destination, const emb_vector<uint8_t> *source);

// ---------------------------------------------------------------------------
// Effect timing and capacity estimates
//
// Graph reads: a graph's first value is its first node's value (0 without
// nodes); its maximum emb__get_graph_max_value; its value at t the Bezier
// sampling emb__get_graph_value_bezier; its span the last node's frame, or
// 1000 / 60 ms for several nodes whose last frame is 0, and 0 without nodes.
// "The parent effect" is the descriptor's parent when that is an effect;
// without one its factors are left out.

// Life span of a particle or ribbon emitter's particles in ms (0 for other
// descriptors): with span = the longer span of "base_life" and
// "variation_life", the largest (base + variation life) x the parent's
// "global_life" sampled at every node frame of the three graphs up to span
// when span > 0; else (first base + first variation life) x the maximum of
// the parent's "global_life". An Other Emitter or Spawn on Ribbon particle
// emitter multiplies it by the maximum of its "factor_life".
float emb__get_emitter_life_span(const emb_effect_descriptor *descriptor);

// Most particles the emitter has alive at once, at least 1 (0 only for a
// descriptor that is not an emitter). depth is 0 from outside; a source
// emitter (Other Emitter, Spawn on Ribbon) is followed while depth is at most
// 3, so the chain A -> B -> ... is cut at the descriptor estimated at depth 4,
// which counts as having no source.
uint32_t emb__estimate_emitter_particles(const emb_effect_descriptor *descriptor, uint32_t depth);

// Whether the effect ends: false when one of its visible emitter or ribbon
// children spawns forever (a "single" emitter without a shot limit; any other
// emitter whose last amounts add to more than 0, unless it spawns from
// another emitter or is a Path emitter whose path cycles end).
bool emb__is_finite_effect(const emb_effect_descriptor *effect);
// Whether a particle emitter stops spawning: false for "single" without a
// shot limit; else true for "single" or when its last amounts add to 0 or less.
bool emb__is_finite_emitter(const emb_effect_descriptor *emitter);

// Time in ms at which the last particle of a finite effect has died, sampling
// its amount graphs every step ms (at least 1) up to their span (at most
// 600000 ms); 0 for an endless effect.
// Emitters that spawn from a sibling end their maximum particle life after
// their source (core.max_particle_life, a derived value: refresh it with
// emb__update_emitter_max_life first).
float emb__get_effect_lifetime(const emb_effect_descriptor *effect, float step);

// The largest "loop_length" of the descriptor and its subtree.
float emb__get_max_loop_length(const emb_effect_descriptor *descriptor);

// Whether an emitter instance has no spawning left to do: true when the
// instance state has any of bits 0x20008 or the emission type is 7 or 8; else
// false when "single" (property flag 0x4) is set, a spawn is pending, the
// spawn interval is running, or either amount graph has not ended at zero by
// the time; else true.
bool emb__spawning_has_ended(uint32_t instance_state, uint32_t property_flags, uint32_t emission_type,
                             float pending_spawn, float spawn_interval, float time, const emb_graph *base_amount,
                             const emb_graph *variation_amount);
// True for a missing or empty graph, or when its last node's frame is at most
// the time and its value is 0 or less.
bool emb__graph_ended_at_zero(const emb_graph *graph, float time);

// ---------------------------------------------------------------------------
// Spawn services of the simulation that the estimates share. The stage's
// spawn amount and the capacity estimate count grid points with the same
// function, so a GPU emitter's ring holds every point a shot spawns.

// Table level of an icosphere emitter: min(trunc(grid_rows), 5); a negative
// or NaN setting gives 5.
uint32_t emb__icosphere_level(float grid_rows);
// Point count of the level's table (the built count, else the count the
// level will have).
uint32_t emb__icosphere_point_count(uint32_t level);

// Spawn points of a grid emission of an emitter with these property and
// emitter flags, with "grid_rows", "grid_columns" and "grid_depth" each raised
// to at least 1: Area "fill_area" rows x columns x depth, "area_open_ends"
// depth (2 columns + 2 rows - 4), else (2 depth + 2 rows - 4)(columns - 2) +
// 2 depth rows; Line columns; Ellipse and Disc rows; Cylinder rows x columns;
// Icosphere the point count of emb__icosphere_level(grid_rows); Bitmap
// emb__spawn_map_point_count (all points with "fill_area", else the edge
// points; 0 without the map); any other type, or no controls, the fallback.
float emb__grid_emission_point_count(const emb_effect_library *library, uint32_t property_flags, uint32_t emitter_flags,
                                     const emb_spawn_controls *controls, float fallback);
// The same with the descriptor's flags (none without a descriptor).
float emb__get_emission_point_count(const emb_effect_library *library, const emb_effect_descriptor *emitter,
                                    const emb_spawn_controls *controls, float fallback);

// Updates per second an emitter is sized for: the parent effect's sizing
// update rate when above 0, else the runtime's (60 without a context).
float emb__get_emitter_update_rate(const emb_effect_descriptor *emitter);

// When a Path emitter's path cycles have all run, in ms. paths =
// max("maximum_active_paths", 1), cycles = "maximum_path_cycles", count =
// min(paths, cycles); path k (0-based) runs (cycles + paths - k - 1) / paths
// cycles and starts at k x "path_rotation_stagger". With "spawn_on_grid" and
// without "grid_spawn_random" the spawns are counted step by step: the total
// grows per step by global_amount(t + delay) x ("base_amount"(t) + (1 when
// "variation_amount"(t) > 0)) x step / (paths x 1000), and path k is done once
// the total since its start reaches its cycles x ("path_node_count" - 3) x
// "grid_rows"; the result is the time at which every path is done, or the last
// time before the next step would pass 600000 ms. Otherwise the largest
// cycles(k) x "path_rotation_lifetime" + k x "path_rotation_stagger" (0 when
// count is 0). global_amount may be null (factor 1).
float emb__get_path_emitter_end_time(const emb_effect_descriptor *emitter, const emb_emitter_path *path, float step,
                                     float delay, const emb_graph *global_amount);
